// Text editor: files come back byte for byte (a table of files: long lines,
// TABs at every column, every line ending and mixes of them, no final line
// end, NUL and control bytes, bytes 0x80 and above, runs of blanks at wrap
// points, a 1 MB line), edited at the start, the end and in the middle; a
// file opened and left is not written; a 60000-line cheat list through the
// cheat menu's "Edit" and a file over the size bound; failed saves (no txt/
// directory, a read-only file, a full disk or any other step of the writer
// failing) say so and keep the text;
// comment files found by exact name, then without regard to case; the
// selection's contrast on the shipped picture; PC keys in the PC-keyboard
// mode (and console buttons without it); the editing operations, keys,
// keyboard codes, view, selection, button repeat and the quit chord.
//
// Every test works in its own mkdtemp directory (home_dir) and removes it.
#include <gtest/gtest.h>

#include "tests/sdl_headless.h"

#include <SDL/SDL.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/script.h"
#include "chipset/gate_array.h"
#include "controls/virtual_keyboard.h"
#include "core/settings.h"
#include "host/buttons.h"
#include "host/clock.h"
#include "host/draw.h"
#include "host/file_write.h"
#include "host/font.h"
#include "host/host_text.h"
#include "menus/cheat_menu.h"
#include "menus/main_menu.h"
#include "menus/text_editor.h"
#include "userdata/cheat_list.h"
#include "userdata/game_files.h"

namespace {

editor_document_record& d = editor_document;

// Lines as "text|" for a line end and "text+" for a soft one.
std::vector<std::string> lines()
{
    std::vector<std::string> out;
    for (int n = 0; n < d.used_lines; ++n)
        out.push_back(std::string(editor_line_text(n), size_t(editor_line_length(n))) +
                      (editor_line_continues(n) ? "+" : "|"));
    return out;
}

std::string document_bytes()
{
    const size_t size = editor_text(nullptr, 0);
    std::string out(size, '\0');
    editor_text(out.empty() ? nullptr : &out[0], size);
    return out;
}

// Everything the document promises whatever it read: slots, lengths,
// terminators, no soft end on the last line, a line end only on the last
// line of a file line, and lines no wider than the wrap width.
::testing::AssertionResult document_sane()
{
    if (d.used_lines < 1 || d.used_lines > EDITOR_MAX_LINES || d.used_lines > d.line_slots)
        return ::testing::AssertionFailure() << "used_lines " << d.used_lines;
    for (int n = 0; n < d.line_slots; ++n) {
        const editor_line* l = d.lines[n];
        if (n >= d.used_lines) {
            if (l) return ::testing::AssertionFailure() << "slot " << n << " beyond the document is used";
            continue;
        }
        if (!l) return ::testing::AssertionFailure() << "line " << n << " missing";
        if (l->length > l->capacity || l->length > EDITOR_MAX_COLUMNS || l->text[l->length] != 0)
            return ::testing::AssertionFailure() << "line " << n << " length " << l->length;
        if (l->length > 53) return ::testing::AssertionFailure() << "line " << n << " is " << l->length << " wide";
        if (l->continues && l->ending != EDITOR_END_NONE)
            return ::testing::AssertionFailure() << "soft line " << n << " has a line end";
        if (l->continues && l->length == 0)
            return ::testing::AssertionFailure() << "empty soft line " << n;
        if (!l->continues && l->ending == EDITOR_END_NONE && n + 1 < d.used_lines)
            return ::testing::AssertionFailure() << "line " << n << " has no line end but is not the last";
    }
    if (editor_line_continues(d.used_lines - 1)) return ::testing::AssertionFailure() << "last line continues";
    return ::testing::AssertionSuccess();
}

void cursor_to(int line, int column)
{
    d.cursor_line = line;
    d.cursor_column = column;
    d.wanted_column = column;
    d.at_line_end = 0;
}

// The cursor on the byte at offset of the document's text (a line end
// counts as its line's end); returns the offset it stands for.
size_t cursor_to_offset(size_t offset)
{
    static const size_t end_size[] = {0, 1, 1, 2};
    size_t start = 0;
    for (int n = 0; n < d.used_lines; ++n) {
        const size_t length = size_t(editor_line_length(n));
        const size_t end = editor_line_continues(n) ? 0 : end_size[editor_line_ending(n)];
        if (offset < start + length + end || n + 1 == d.used_lines) {
            const size_t column = std::min(offset - start, length);
            cursor_to(n, int(column));
            return start + column;
        }
        start += length + end;
    }
    return 0;
}

void select(int start_line, int start_column, int end_line, int end_column)
{
    d.selecting = 1;
    d.sel_start_line = start_line;
    d.sel_start_column = start_column;
    d.sel_end_line = end_line;
    d.sel_end_column = end_column;
}

struct file_stamp {
    ino_t inode;
    int64_t size;
    timespec modified;
};

file_stamp stamp_of(const std::string& file)
{
    struct stat st{};
    EXPECT_EQ(stat(file.c_str(), &st), 0) << file;
    return {st.st_ino, int64_t(st.st_size), st.st_mtim};
}

class TextEditor : public ::testing::Test {
protected:
    std::string dir;

    void SetUp() override
    {
        char pattern[] = "/tmp/text_editor_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        ASSERT_EQ(mkdir((dir + "/txt").c_str(), 0755), 0);
        std::memcpy(saved_home, cpc_settings.home_dir, sizeof saved_home);
        std::memcpy(saved_game, game_name, sizeof saved_game);
        std::snprintf(cpc_settings.home_dir, sizeof cpc_settings.home_dir, "%s", dir.c_str());
        std::snprintf(game_name, sizeof game_name, "game");
        comments_available = 0;
        editor_text_load("", 0);
        editor_modified = 0;
        editor_clipboard_clear();
    }

    void TearDown() override
    {
        std::memcpy(cpc_settings.home_dir, saved_home, sizeof saved_home);
        std::memcpy(game_name, saved_game, sizeof saved_game);
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
        std::filesystem::remove_all(dir);
    }

    std::string path(const std::string& name) const { return dir + "/" + name; }
    std::string comment_path() const { return path("txt/game.txt"); }
    static void write(const std::string& file, const std::string& bytes)
    {
        std::ofstream(file, std::ios::binary) << bytes;
    }
    static std::string read(const std::string& file)
    {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    static bool exists(const std::string& file)
    {
        struct stat st;
        return stat(file.c_str(), &st) == 0;
    }
    std::vector<std::string> files_in(const std::string& sub) const
    {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(path(sub))) out.push_back(e.path().filename());
        std::sort(out.begin(), out.end());
        return out;
    }
    // Loads bytes through a file, as the editor opens one.
    void load(const std::string& bytes)
    {
        write(comment_path(), bytes);
        ASSERT_EQ(editor_load(comment_path().c_str()), EDITOR_OK);
    }
    std::string save()
    {
        editor_modified = 1;
        EXPECT_EQ(editor_save(), EDITOR_OK);
        return read(editor_path);
    }

    char saved_home[SETTINGS_PATH_MAX];
    char saved_game[GAME_NAME_SIZE];
};

// Pseudo-random words and blanks: a text whose breaks fall everywhere.
std::string prose(size_t size, uint32_t seed)
{
    std::string out;
    while (out.size() < size) {
        seed = seed * 1103515245u + 12345u;
        const size_t word = 1 + (seed >> 16) % 11;
        for (size_t i = 0; i < word && out.size() < size; ++i) out += char('a' + (seed >> (i % 8)) % 26);
        if (out.size() < size) out += (seed >> 24) % 9 == 0 ? "  " : (seed >> 24) % 13 == 0 ? "\t" : " ";
    }
    out.resize(size);
    return out;
}

TEST_F(TextEditor, FilesComeBackByteForByteAroundEdits)
{
    std::string tabs;  // a TAB at every column 0..119, so at every wrap point
    for (int column = 0; column < 120; ++column)
        tabs += std::string(size_t(column), 'x') + "\t" + std::string(size_t(130 - column), 'y') + "\n";
    std::string controls;
    for (int b = 0; b < 32; ++b)
        if (b != '\n' && b != '\r') controls += std::string("c") + char(b);
    controls += "\x7f end\r\n";
    std::string high;
    for (int b = 0x80; b < 0x100; ++b) high += char(b);
    const struct {
        const char* name;
        std::string file;
    } cases[] = {
        {"120 characters, no blank", std::string(120, 'a')},
        {"words, CR LF", "word0000 word0001 word0002 word0003 word0004 word0005 word0006 word0007\r\n"},
        {"TAB at every column, LF", tabs},
        {"LF", "a\nb\n"},
        {"CR only", "a\rb\rc"},
        {"CR LF", "one\r\ntwo\r\n\r\n"},
        {"mixed line ends", "lf\ncrlf\r\ncr\rcr then lf\r\rlf\n\n\r\n\rlast"},
        {"no final line end", "the end"},
        {"only line ends", "\n\r\n\r\n\r"},
        {"empty file", ""},
        {"NUL and control bytes", std::string("nul\0inside\0\0", 12) + controls},
        {"bytes 0x80 and above", high + "\n" + high + high},
        {"runs of blanks at wrap points", "a" + std::string(100, ' ') + "b" + std::string(60, ' ') + "\r\n" +
                                              std::string(52, 'c') + "  " + std::string(52, '\t') + "d\r\n"},
        {"prose", prose(5000, 7) + "\n" + prose(3000, 8) + "\r\n"},
        {"a 1 MB line", "first\n" + prose(1 << 20, 9) + "\nlast\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        load(c.file);
        ASSERT_TRUE(document_sane());
        EXPECT_EQ(document_bytes(), c.file);
        EXPECT_EQ(editor_modified, 0);

        // A character in the middle, then taken out again with backspace.
        const size_t at = cursor_to_offset(c.file.size() / 2);
        editor_keyboard_result('M');
        std::string expected = c.file;
        expected.insert(at, "M");
        EXPECT_EQ(document_bytes(), expected);
        EXPECT_TRUE(document_sane());
        editor_key(BUTTON_Y);
        EXPECT_EQ(document_bytes(), c.file);
        EXPECT_TRUE(document_sane());

        // A new first line, and a character at the very end: saved, the rest untouched.
        const size_t lf = c.file.find_first_of("\r\n");
        const std::string first_end = lf == std::string::npos ? "\r\n"
                                      : c.file[lf] == '\n' ? "\n"
                                      : c.file.compare(lf, 2, "\r\n") == 0 ? "\r\n" : "\r";
        cursor_to(0, 0);
        editor_keyboard_result('Z');
        editor_key(BUTTON_X);
        editor_key(BUTTON_LTRIGGER | BUTTON_DOWN);
        editor_key(BUTTON_LTRIGGER | BUTTON_RIGHT);
        editor_keyboard_result('Q');
        EXPECT_TRUE(document_sane());
        const std::string saved = save();
        EXPECT_EQ(saved.size(), c.file.size() + first_end.size() + 2);
        EXPECT_TRUE(saved == "Z" + first_end + c.file + "Q") << saved.substr(0, 200);
        EXPECT_EQ(files_in("txt"), std::vector<std::string>{"game.txt"});  // no temporary file left
    }
}

TEST_F(TextEditor, LongLinesWrapAtWordStartsAndJoinWithNothingAdded)
{
    const std::string a53(53, 'a');
    const struct {
        std::string file;
        std::vector<std::string> lines;
    } cases[] = {
        {std::string(120, 'a'), {a53 + "+", a53 + "+", std::string(14, 'a') + "|"}},
        {"word0000 word0001 word0002 word0003 word0004 word0005 word0006\n",
         {"word0000 word0001 word0002 word0003 word0004 +", "word0005 word0006|", "|"}},
        {"x" + std::string(60, ' ') + "y", {"x" + std::string(52, ' ') + "+", std::string(8, ' ') + "y|"}},
        {"ab\t" + std::string(60, 'c'), {"ab\t+", std::string(53, 'c') + "+", "ccccccc|"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        load(c.file);
        EXPECT_EQ(lines(), c.lines);
    }
    // Re-wrapping (RTRIGGER+A) changes no byte either.
    load(std::string(120, 'a') + "\r\n");
    editor_key(BUTTON_RTRIGGER | BUTTON_A);
    EXPECT_EQ(document_bytes(), std::string(120, 'a') + "\r\n");
    EXPECT_EQ(editor_modified, 0);
}

TEST_F(TextEditor, BadInputStaysWithinTheLimits)
{
    std::string binary;
    for (int r = 0; r < 40; ++r)
        for (int b = 0; b < 256; ++b) binary += char(b);
    std::string many_lines;
    for (int i = 0; i < EDITOR_MAX_LINES + 1; ++i) many_lines += "\n";
    const struct {
        const char* name;
        std::string file;
        int result;
    } cases[] = {
        {"binary", binary, EDITOR_OK},
        {"5000 characters", std::string(5000, 'x') + "\n", EDITOR_OK},
        {"more lines than the document holds", many_lines, EDITOR_TOO_LARGE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(editor_text_load(c.file.data(), c.file.size()), c.result);
        EXPECT_TRUE(document_sane());
        EXPECT_EQ(document_bytes(), c.result == EDITOR_OK ? c.file : "");
    }
    // Read from a file: too large leaves no path to save over it.
    load("keep");
    write(comment_path(), many_lines);
    EXPECT_EQ(editor_load(comment_path().c_str()), EDITOR_TOO_LARGE);
    EXPECT_STREQ(editor_path, "");
    EXPECT_EQ(editor_save(), EDITOR_BAD_PATH);
    EXPECT_EQ(read(comment_path()), many_lines);
    // Over the byte bound, a directory, a FIFO: refused before anything changes.
    load("still here\n");
    write(path("big.txt"), std::string(EDITOR_MAX_FILE_BYTES + 1, 'b'));
    ASSERT_EQ(mkfifo(path("fifo.txt").c_str(), 0644), 0);
    for (const auto& [file, result] : std::vector<std::pair<std::string, int>>{
             {"big.txt", EDITOR_TOO_LARGE}, {"txt", EDITOR_READ_FAILED}, {"fifo.txt", EDITOR_READ_FAILED}}) {
        EXPECT_EQ(editor_load(path(file).c_str()), result) << file;
        EXPECT_STREQ(editor_path, comment_path().c_str());
        EXPECT_EQ(document_bytes(), "still here\n");
    }
    EXPECT_EQ(editor_load(std::string(EDITOR_PATH_SIZE, 'n').c_str()), EDITOR_BAD_PATH);
    EXPECT_EQ(editor_load(path("missing.txt").c_str()), EDITOR_NO_FILE);
    EXPECT_EQ(lines(), std::vector<std::string>{"|"});
}

TEST_F(TextEditor, SavingFollowsTheCommentFileAndKeepsTheOldFileOnFailure)
{
    // An empty document removes the comment file.
    load("ab");
    comments_available = 1;
    cursor_to(0, 2);
    editor_key(BUTTON_Y);
    editor_key(BUTTON_Y);
    EXPECT_EQ(editor_modified, 1);
    EXPECT_EQ(editor_save(), EDITOR_OK);
    EXPECT_FALSE(exists(comment_path()));
    EXPECT_EQ(comments_available, 0);

    // A directory that is not there: nothing written, still modified, the flag kept.
    std::snprintf(editor_path, sizeof editor_path, "%s", path("no_dir/x.txt").c_str());
    editor_keyboard_result('x');
    comments_available = 1;
    EXPECT_EQ(editor_save(), EDITOR_WRITE_FAILED);
    EXPECT_EQ(editor_modified, 1);
    EXPECT_EQ(comments_available, 1);

    // A read-only file stays as it was (root too may not write it here).
    load("old text\n");
    ASSERT_EQ(chmod(comment_path().c_str(), 0444), 0);
    editor_keyboard_result('n');
    EXPECT_EQ(editor_save(), EDITOR_READ_ONLY);
    EXPECT_EQ(read(comment_path()), "old text\n");
    EXPECT_EQ(editor_modified, 1);
    ASSERT_EQ(chmod(comment_path().c_str(), 0640), 0);
    EXPECT_EQ(editor_save(), EDITOR_OK);
    EXPECT_EQ(read(comment_path()), "nold text\n");
    struct stat st{};
    ASSERT_EQ(stat(comment_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "the file keeps its permissions";

    // Through a symbolic link the file it names is written; the link stays.
    ASSERT_EQ(symlink(comment_path().c_str(), path("link.txt").c_str()), 0);
    ASSERT_EQ(editor_load(path("link.txt").c_str()), EDITOR_OK);
    editor_keyboard_result('L');
    EXPECT_EQ(editor_save(), EDITOR_OK);
    EXPECT_EQ(read(comment_path()), "Lnold text\n");
    EXPECT_TRUE(std::filesystem::is_symlink(path("link.txt")));

    // Another file (the cheat list) leaves the comment flag alone, written or removed.
    const std::string cheats = path("cheat.txt");
    load("");
    std::snprintf(editor_path, sizeof editor_path, "%s", cheats.c_str());
    comments_available = 0;
    editor_keyboard_result('c');
    EXPECT_EQ(editor_save(), EDITOR_OK);
    EXPECT_EQ(read(cheats), "c");
    EXPECT_EQ(comments_available, 0);
    comments_available = 1;
    editor_keyboard_result(EDITOR_CODE_CLR);
    EXPECT_EQ(editor_save(), EDITOR_OK);
    EXPECT_FALSE(exists(cheats));
    EXPECT_EQ(comments_available, 1);
}

// A full disk and the other failures a save can meet, at each step of the
// atomic writer: the old file stays whole, no temporary file is left, and
// the text is still there to be saved.
TEST_F(TextEditor, FailedWritesKeepTheOldFile)
{
    const std::string old_text = prose(20000, 3) + "\r\n";
    const struct {
        file_write_step step;
        int error;
    } faults[] = {
        {file_write_step::open, ENOSPC}, {file_write_step::write, ENOSPC}, {file_write_step::sync, EIO},
        {file_write_step::close, EIO},   {file_write_step::rename, EACCES},
    };
    load(old_text);
    editor_keyboard_result('F');
    static file_write_step failing;
    static int error;
    for (const auto& f : faults) {
        SCOPED_TRACE(int(f.step));
        failing = f.step;
        error = f.error;
        file_write_fault = [](file_write_step step) { return step == failing ? error : 0; };
        EXPECT_EQ(editor_save(), EDITOR_WRITE_FAILED);
        file_write_fault = nullptr;
        EXPECT_EQ(read(comment_path()), old_text);
        EXPECT_EQ(files_in("txt"), std::vector<std::string>{"game.txt"});
        EXPECT_EQ(editor_modified, 1);
    }
    EXPECT_EQ(editor_save(), EDITOR_OK);
    EXPECT_EQ(read(comment_path()), "F" + old_text);
}

TEST_F(TextEditor, CommentFileFoundByExactNameThenWithoutCase)
{
    std::snprintf(game_name, sizeof game_name, "ghosts_n_goblins");
    char found[512];
    EXPECT_FALSE(comment_file_find(game_name, found, sizeof found));
    EXPECT_EQ(std::string(found), path("txt/ghosts_n_goblins.txt"));  // where a new one goes

    mkdir(path("txt/Ghosts_N_Goblins.TXT").c_str(), 0755);  // a directory is no comment
    write(path("txt/Ghosts_n_goblins.txt"), "second by byte order\n");
    write(path("txt/GHOSTS_N_GOBLINS.TXT"), "Ghosts comment\r\n");
    EXPECT_TRUE(comment_file_find(game_name, found, sizeof found));
    EXPECT_EQ(std::string(found), path("txt/GHOSTS_N_GOBLINS.TXT"));
    game_name_set("disk/ghosts_n_goblins.dsk");
    EXPECT_EQ(comments_available, 1);

    write(path("txt/ghosts_n_goblins.txt"), "exact\n");
    EXPECT_TRUE(comment_file_find(game_name, found, sizeof found));
    EXPECT_EQ(std::string(found), path("txt/ghosts_n_goblins.txt"));
    std::filesystem::remove(path("txt/ghosts_n_goblins.txt"));

    // An edit of the comment found goes to that file, and no other is made.
    comment_file_find(game_name, found, sizeof found);
    ASSERT_EQ(editor_load(found), EDITOR_OK);
    EXPECT_EQ(document_bytes(), "Ghosts comment\r\n");
    editor_keyboard_result('!');
    EXPECT_EQ(editor_save(), EDITOR_OK);
    EXPECT_EQ(read(path("txt/GHOSTS_N_GOBLINS.TXT")), "!Ghosts comment\r\n");
    EXPECT_EQ(files_in("txt"), (std::vector<std::string>{"GHOSTS_N_GOBLINS.TXT", "Ghosts_N_Goblins.TXT",
                                                         "Ghosts_n_goblins.txt"}));
    EXPECT_EQ(comments_available, 1);
    // Emptied: that file goes, and the flag follows the one still found.
    editor_keyboard_result(EDITOR_CODE_CLR);
    editor_key(BUTTON_A);  // and the line end
    EXPECT_EQ(editor_save(), EDITOR_OK);
    EXPECT_FALSE(exists(path("txt/GHOSTS_N_GOBLINS.TXT")));
    EXPECT_EQ(comments_available, 1);
    std::filesystem::remove(path("txt/Ghosts_n_goblins.txt"));
    game_name_set("ghosts_n_goblins");
    EXPECT_EQ(comments_available, 0);
}

TEST_F(TextEditor, InsertingCharacters)
{
    const struct {
        const char* name;
        int column;
        int32_t code;
        int result;
        const char* line;
    } cases[] = {
        {"inside", 1, 'X', EDITOR_OK, "aXb"},
        {"beyond the end pads", 5, 'X', EDITOR_OK, "ab   X"},
        {"C3 A9 is one Latin-1 character", 2, 0xC3A9, EDITOR_OK, "ab\xe9"},
        {"C2 B0", 0, 0xC2B0, EDITOR_OK, "\xb0" "ab"},
        {"TAB", 0, '\t', EDITOR_OK, "\tab"},
        {"control character", 0, 0x1B, EDITOR_BAD_CHARACTER, "ab"},
        {"DEL character", 0, 0x7F, EDITOR_BAD_CHARACTER, "ab"},
        {"no character", 0, 0x12345, EDITOR_BAD_CHARACTER, "ab"},
        {"negative", 0, -3, EDITOR_BAD_CHARACTER, "ab"},
        {"beyond the last column", EDITOR_MAX_COLUMNS, 'z', EDITOR_BAD_POSITION, "ab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        load("ab");
        EXPECT_EQ(editor_insert_char(0, c.column, c.code), c.result);
        EXPECT_STREQ(editor_line_text(0), c.line);
        EXPECT_EQ(editor_modified, c.result == EDITOR_OK ? 1 : 0);
    }
    load("ab");
    EXPECT_EQ(editor_insert_char(0, EDITOR_MAX_COLUMNS - 1, 'z'), EDITOR_OK);  // the last column
    EXPECT_EQ(editor_line_length(0), EDITOR_MAX_COLUMNS);
    EXPECT_EQ(editor_insert_char(0, 3, 'z'), EDITOR_NO_ROOM);  // a full line takes nothing
    EXPECT_EQ(editor_insert_char(1, 0, 'z'), EDITOR_BAD_POSITION);
}

TEST_F(TextEditor, TypingWrapsTheLineAndTheCursorFollows)
{
    // 53 characters: "aaaa bbbb ... kkk" then typing at the end.
    load("aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkk");
    ASSERT_EQ(editor_line_length(0), 53);
    cursor_to(0, 53);
    editor_keyboard_result('k');
    EXPECT_EQ(lines(), (std::vector<std::string>{"aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj +", "kkkk|"}));
    EXPECT_EQ(d.cursor_line, 1);
    EXPECT_EQ(d.cursor_column, 4);
    // Deleting in the first line pulls the word back up.
    cursor_to(0, 0);
    for (int i = 0; i < 5; ++i) editor_key(BUTTON_A);
    EXPECT_EQ(lines(), (std::vector<std::string>{"bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk|"}));
    EXPECT_EQ(d.cursor_column, 0);
    // Backspace at the start of a soft-wrapped line takes the character before it.
    load(std::string(60, 'w'));
    cursor_to(1, 0);
    editor_key(BUTTON_Y);
    EXPECT_EQ(document_bytes(), std::string(59, 'w'));
    EXPECT_EQ(lines(), (std::vector<std::string>{std::string(53, 'w') + "+", "wwwwww|"}));
    EXPECT_EQ(d.cursor_line, 0);
    EXPECT_EQ(d.cursor_column, 52);
    // Delete at the end of a soft line takes the first character of the next.
    cursor_to(0, 53);
    editor_key(BUTTON_A);
    EXPECT_EQ(document_bytes(), std::string(58, 'w'));
    // RIGHT and LEFT step over the position two soft-wrapped lines share.
    cursor_to(0, 52);
    editor_key(BUTTON_RIGHT);
    EXPECT_EQ(d.cursor_line, 1);
    EXPECT_EQ(d.cursor_column, 0);
    editor_key(BUTTON_LEFT);
    EXPECT_EQ(d.cursor_line, 0);
    EXPECT_EQ(d.cursor_column, 52);
}

TEST_F(TextEditor, NewLineAndJoinInsideALongLine)
{
    const std::string text = "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu";
    load(text + "\r\n");
    ASSERT_EQ(lines().size(), 3u);
    // A new line in the first screen line of a wrapped line ends the line right there.
    cursor_to(0, 11);  // before "gamma"
    editor_key(BUTTON_X);
    EXPECT_EQ(lines()[0], "alpha beta |");
    EXPECT_EQ(d.cursor_line, 1);
    EXPECT_EQ(d.cursor_column, 0);
    EXPECT_EQ(save(), "alpha beta \r\ngamma delta epsilon zeta eta theta iota kappa lambda mu nu\r\n");
    // Backspace at column 0 joins it back.
    editor_key(BUTTON_Y);
    EXPECT_EQ(save(), text + "\r\n");
    EXPECT_EQ(d.cursor_line, 0);
    EXPECT_EQ(d.cursor_column, 11);
    // At column 0 of a soft-wrapped line the line end goes after the line above, no empty line.
    cursor_to(1, 0);
    editor_key(BUTTON_X);
    EXPECT_TRUE(document_sane());
    EXPECT_EQ(lines(), (std::vector<std::string>{"alpha beta gamma delta epsilon zeta eta theta iota |",
                                                 "kappa lambda mu nu|", "|"}));
    EXPECT_EQ(d.cursor_line, 1);
    // At column 0 of a file line's first screen line it inserts an empty line.
    editor_key(BUTTON_X);
    EXPECT_EQ(lines()[1], "|");
    EXPECT_EQ(lines()[2], "kappa lambda mu nu|");
    // A at the end of a line joins the next one; CLR empties the line.
    cursor_to(0, 51);
    editor_key(BUTTON_A);
    EXPECT_EQ(lines()[1], "kappa lambda mu nu|");
    editor_keyboard_result(EDITOR_CODE_CLR);
    EXPECT_EQ(lines(), (std::vector<std::string>{"|", "kappa lambda mu nu|", "|"}));
    EXPECT_EQ(save(), "\r\nkappa lambda mu nu\r\n");
}

TEST_F(TextEditor, CopyCutAndPasteAcrossLines)
{
    load("alpha beta\r\ngamma delta\nepsilon\r\n");
    select(0, 6, 2, 2);
    EXPECT_EQ(editor_copy(), EDITOR_OK);
    EXPECT_EQ(d.selecting, 0);
    ASSERT_EQ(clipboard.count, 3);
    EXPECT_STREQ(clipboard.head->line.text, "beta");
    EXPECT_STREQ(clipboard.head->next->line.text, "gamma delta");
    EXPECT_STREQ(clipboard.tail->line.text, "eps");
    EXPECT_EQ(editor_modified, 0);

    select(0, 6, 2, 2);
    EXPECT_EQ(editor_cut(), EDITOR_OK);
    EXPECT_EQ(lines(), (std::vector<std::string>{"alpha ilon|", "|"}));
    EXPECT_EQ(d.cursor_line, 0);
    EXPECT_EQ(d.cursor_column, 6);
    EXPECT_EQ(editor_paste(), EDITOR_OK);
    EXPECT_EQ(document_bytes(), "alpha beta\r\ngamma delta\nepsilon\r\n");  // each copied line end comes back
    EXPECT_EQ(d.cursor_line, 2);
    EXPECT_EQ(d.cursor_column, 3);

    // Within one line, both ends inclusive; an end beyond the line stops at its end.
    select(1, 2, 1, 40);
    EXPECT_EQ(editor_cut(), EDITOR_OK);
    EXPECT_EQ(lines()[1], "ga|");
    select(1, 1, 1, 1);  // two equal ends: nothing to copy
    EXPECT_EQ(editor_copy(), EDITOR_NO_SELECTION);
    EXPECT_EQ(editor_paste(), EDITOR_SELECTION_ACTIVE);

    // A long line copied whole and pasted comes back byte for byte, NUL and all.
    const std::string text = prose(400, 5) + std::string("\0\x01", 2) + "end";
    load(text + "\n");
    select(0, 0, d.used_lines - 2, editor_line_length(d.used_lines - 2) - 1);
    EXPECT_EQ(editor_copy(), EDITOR_OK);
    cursor_to(d.used_lines - 1, 0);
    EXPECT_EQ(editor_paste(), EDITOR_OK);
    EXPECT_TRUE(document_sane());
    EXPECT_EQ(save(), text + "\n" + text);

    // 300 KB copied into the middle of itself: one pass over the text, the bytes exact.
    const std::string big = std::string(150000, 'q') + prose(150000, 6);
    load(big);
    select(0, 0, d.used_lines - 1, editor_line_length(d.used_lines - 1) - 1);
    EXPECT_EQ(editor_copy(), EDITOR_OK);
    const size_t at = cursor_to_offset(100007);
    EXPECT_EQ(editor_paste(), EDITOR_OK);
    EXPECT_TRUE(document_sane());
    EXPECT_TRUE(document_bytes() == big.substr(0, at) + big + big.substr(at));
    editor_keyboard_result('P');  // the cursor is at the end of what was pasted
    EXPECT_TRUE(document_bytes() == big.substr(0, at) + big + "P" + big.substr(at));
}

TEST_F(TextEditor, CursorKeys)
{
    load("first line here\r\nab\r\nthird line, longer\r\n\r\nlast");
    const struct {
        button_mask mask;
        int line, column;
    } steps[] = {
        {BUTTON_RIGHT, 0, 1},
        {BUTTON_RTRIGGER | BUTTON_RIGHT, 0, 6},     // word right: to "line"
        {BUTTON_RTRIGGER | BUTTON_RIGHT, 0, 11},
        {BUTTON_DOWN, 1, 2},                         // shorter line: its end
        {BUTTON_DOWN, 2, 11},                        // back to the wanted column
        {BUTTON_RTRIGGER | BUTTON_LEFT, 2, 6},       // word left: to "line,"
        {BUTTON_LTRIGGER | BUTTON_B, 2, 18},         // line end
        {BUTTON_UP, 1, 2},                           // line ends from here on
        {BUTTON_UP, 0, 15},
        {BUTTON_LEFT, 0, 14},                        // a horizontal move forgets the line end
        {BUTTON_LTRIGGER | BUTTON_A, 0, 0},          // line start
        {BUTTON_LEFT, 0, 0},                         // nothing before the document start
        {BUTTON_LTRIGGER | BUTTON_X, 4, 0},          // last line
        {BUTTON_LEFT, 3, 0},                         // across the line end
        {BUTTON_LEFT, 2, 18},
        {BUTTON_RIGHT, 3, 0},
        {BUTTON_RTRIGGER | BUTTON_UP, 0, 0},         // page up stops at the first line
        {BUTTON_RTRIGGER | BUTTON_DOWN, 4, 0},
        {BUTTON_LTRIGGER | BUTTON_UP, 0, 0},         // document start
        {BUTTON_RTRIGGER | BUTTON_LTRIGGER | BUTTON_DOWN, 4, 0},  // RTRIGGER is tested first
    };
    int i = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(i++);
        EXPECT_EQ(editor_key(s.mask), EDITOR_STAY);
        EXPECT_EQ(d.cursor_line, s.line);
        EXPECT_EQ(d.cursor_column, s.column);
    }
    EXPECT_EQ(editor_modified, 0);
    EXPECT_EQ(editor_key(BUTTON_START | BUTTON_LTRIGGER | BUTTON_RTRIGGER), EDITOR_QUIT);
    EXPECT_EQ(editor_key(BUTTON_START | BUTTON_RTRIGGER), EDITOR_KEYBOARD);
    EXPECT_EQ(editor_key(BUTTON_SELECT), EDITOR_LEAVE);
    EXPECT_EQ(editor_key(BUTTON_RTRIGGER | BUTTON_SELECT), EDITOR_STAY);  // selection on
    EXPECT_EQ(d.selecting, 1);
}

TEST_F(TextEditor, ViewFollowsTheCursor)
{
    // Lines wider than the screen only exist without word wrap.
    editor_settings.word_wrap = 0;
    std::string file = std::string(200, 'w') + "\r\n";
    for (int i = 0; i < 30; ++i) file += "line\r\n";
    load(file);
    editor_key(BUTTON_LTRIGGER | BUTTON_RIGHT);
    EXPECT_EQ(d.cursor_column, 200);
    EXPECT_EQ(d.left_column, 200 - 53);  // column 53 of the view is still shown
    editor_key(BUTTON_LEFT);
    EXPECT_EQ(d.left_column, 147);
    for (int i = 0; i < 148; ++i) editor_key(BUTTON_LEFT);
    EXPECT_EQ(d.cursor_column, 51);
    EXPECT_EQ(d.left_column, 147 - 53 / 3 * 6);  // back by 17 columns each time it leaves
    editor_key(BUTTON_LTRIGGER | BUTTON_A);
    EXPECT_EQ(d.left_column, 0);
    editor_settings.word_wrap = 1;
    for (int i = 0; i < 24; ++i) editor_key(BUTTON_DOWN);
    EXPECT_EQ(d.top_line, 1);
    editor_key(BUTTON_RTRIGGER | BUTTON_DOWN);
    EXPECT_EQ(d.cursor_line, 31);
    EXPECT_EQ(d.top_line, 8);
    editor_key(BUTTON_RTRIGGER | BUTTON_UP);
    EXPECT_EQ(d.cursor_line, 7);
    EXPECT_EQ(d.top_line, 0);  // the view pages with the cursor, not above the first line
}

TEST_F(TextEditor, SelectionFollowsTheCursor)
{
    load("l0\r\nl1\r\nl2\r\nl3\r\n");
    cursor_to(0, 1);
    editor_key(BUTTON_RTRIGGER | BUTTON_SELECT);
    editor_key(BUTTON_DOWN);
    editor_key(BUTTON_DOWN);
    EXPECT_EQ(d.sel_end_line, 2);
    editor_key(BUTTON_UP);  // onto the line before the end, the start above: the end follows
    EXPECT_EQ(d.sel_end_line, 1);
    EXPECT_EQ(d.sel_end_column, 1);
    editor_key(BUTTON_LTRIGGER | BUTTON_UP);  // before the start: it becomes the start
    EXPECT_EQ(d.sel_start_column, 0);
    editor_key(BUTTON_RTRIGGER | BUTTON_Y);
    ASSERT_EQ(clipboard.count, 2);
    EXPECT_STREQ(clipboard.head->line.text, "l0");
    EXPECT_STREQ(clipboard.tail->line.text, "l1");
    EXPECT_EQ(d.selecting, 0);
    // With a selection, A cuts it.
    select(1, 0, 2, 0);
    editor_key(BUTTON_A);
    EXPECT_EQ(lines(), (std::vector<std::string>{"l0|", "2|", "l3|", "|"}));
}

TEST_F(TextEditor, KeyboardCodes)
{
    const struct {
        int code;
        int closes;
        std::vector<std::string> lines;
        int line, column;
    } cases[] = {
        {'Q', 0, {"abQc|", "de|", "|"}, 0, 3},
        {EDITOR_CODE_TAB, 0, {"ab\tc|", "de|", "|"}, 0, 3},
        {EDITOR_CODE_DEL, 0, {"ac|", "de|", "|"}, 0, 1},
        {EDITOR_CODE_ENTER, 0, {"ab|", "c|", "de|", "|"}, 1, 0},
        {EDITOR_CODE_CLR, 0, {"|", "de|", "|"}, 0, 0},
        {EDITOR_CODE_CUR_ENDLN, 0, {"abc|", "de|", "|"}, 0, 3},
        {EDITOR_CODE_CUR_HOMEBL, 0, {"abc|", "de|", "|"}, 0, 0},
        {VK_RESULT_MENU, 1, {"abc|", "de|", "|"}, 0, 2},
        {VK_RESULT_CLOSE, 1, {"abc|", "de|", "|"}, 0, 2},
        {0, 0, {"abc|", "de|", "|"}, 0, 2},
        {-90, 0, {"abc|", "de|", "|"}, 0, 2},
        {13, 0, {"abc|", "de|", "|"}, 0, 2},   // F1: nothing in the editor
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        load("abc\r\nde\r\n");
        cursor_to(0, 2);
        EXPECT_EQ(editor_keyboard_result(c.code), c.closes);
        EXPECT_EQ(lines(), c.lines);
        EXPECT_EQ(d.cursor_line, c.line);
        EXPECT_EQ(d.cursor_column, c.column);
    }
    // After the line-end code UP and DOWN stay at line ends.
    cursor_to(1, 0);
    editor_keyboard_result(EDITOR_CODE_CUR_ENDLN);
    editor_key(BUTTON_UP);
    EXPECT_EQ(d.cursor_column, 3);
}

TEST_F(TextEditor, PcKeysEditMoveSelectAndUseTheClipboard)
{
    constexpr uint16_t SHIFT = HOST_KEY_MOD_SHIFT, CTRL = HOST_KEY_MOD_CTRL;
    load("abcdef\r\nsecond\r\n");
    const struct {
        uint16_t sym, unicode, modifiers;
        const char* text;  // the document after the key
        int line, column;
    } keys[] = {
        {HOST_KEY_END, 0, 0, "abcdef\r\nsecond\r\n", 0, 6},
        {'x', 'X', SHIFT, "abcdefX\r\nsecond\r\n", 0, 7},
        {HOST_KEY_HOME, 0, 0, "abcdefX\r\nsecond\r\n", 0, 0},
        {HOST_KEY_RIGHT, 0, SHIFT, "abcdefX\r\nsecond\r\n", 0, 1},    // selection from 0 ...
        {HOST_KEY_RIGHT, 0, SHIFT, "abcdefX\r\nsecond\r\n", 0, 2},    // ... to 2, both ends in
        {'c', 3, CTRL, "abcdefX\r\nsecond\r\n", 0, 2},
        {HOST_KEY_DOWN, 0, 0, "abcdefX\r\nsecond\r\n", 1, 2},
        {'v', 22, CTRL, "abcdefX\r\nseabccond\r\n", 1, 5},
        {HOST_KEY_BACKSPACE, 8, 0, "", 1, 4},
        {HOST_KEY_DELETE, 127, 0, "", 1, 4},
        {HOST_KEY_RETURN, 13, 0, "", 2, 0},
        {HOST_KEY_TAB, 9, 0, "", 2, 1},
        {HOST_KEY_UP, 0, 0, "", 1, 1},
        {HOST_KEY_LEFT, 0, 0, "", 1, 0},
        {HOST_KEY_LEFT, 0, 0, "", 0, 7},
        {HOST_KEY_HOME, 0, CTRL, "", 0, 0},
        {HOST_KEY_RIGHT, 0, SHIFT, "", 0, 1},
        {'x', 24, CTRL, "", 0, 0},                                     // cut "ab"
        {HOST_KEY_END, 0, CTRL, "", 3, 0},
        {0xE9, 0xE9, 0, "", 3, 1},                                     // a Latin-1 character
        {0x20AC, 0x20AC, 0, "", 3, 1},                                 // beyond Latin-1: nothing
        {HOST_KEY_LSHIFT, 0, SHIFT, "", 3, 1},                         // Shift alone: nothing
    };
    int i = 0;
    for (const auto& k : keys) {
        SCOPED_TRACE(i++);
        EXPECT_TRUE(editor_pc_key_taken(k.sym, k.unicode, k.modifiers));
        EXPECT_EQ(editor_pc_key(k.sym, k.unicode, k.modifiers), EDITOR_STAY);
        if (k.text[0] != 0) {
            EXPECT_EQ(document_bytes(), k.text);
        }
        EXPECT_EQ(d.cursor_line, k.line);
        EXPECT_EQ(d.cursor_column, k.column);
    }
    EXPECT_EQ(document_bytes(), "cdefX\r\nseab\r\n\tond\r\n\xe9");
    EXPECT_EQ(editor_pc_key(HOST_KEY_ESCAPE, 27, 0), EDITOR_LEAVE);
    // The keys without a use in the editor stay console buttons.
    EXPECT_FALSE(editor_pc_key_taken(HOST_KEY_F1, 0, 0));
    EXPECT_FALSE(editor_pc_key_taken(256 + 8, 0, 0));  // keypad 8 without Num Lock: UP
    EXPECT_FALSE(editor_pc_key_taken(HOST_KEY_F1, 0, CTRL));
}

TEST(TextEditorRepeat, NewMasksAtOnceHeldEvery150MsThenEvery10Ms)
{
    editor_repeat_state r{};
    editor_repeat_start(r, 0, 1000);
    const struct {
        button_mask mask;
        uint32_t ms;   // after the start
        bool due;
    } polls[] = {
        {0, 100, false},     {0, 150, true},      {0, 299, false},    {0, 300, true},     // a redraw every 150 ms
        {BUTTON_RIGHT, 301, true},                                                     // a new mask: at once
        {BUTTON_RIGHT, 450, false}, {BUTTON_RIGHT, 451, true},                          // 150 ms after its press
        {BUTTON_RIGHT, 600, false}, {BUTTON_RIGHT, 601, true},
        {BUTTON_RIGHT, 602, false}, {BUTTON_RIGHT, 610, false}, {BUTTON_RIGHT, 611, true}, // held over 300 ms
        {BUTTON_RIGHT, 620, false}, {BUTTON_RIGHT, 621, true},  {BUTTON_RIGHT, 631, true},
        {BUTTON_RIGHT | BUTTON_B, 632, true}, {BUTTON_RIGHT | BUTTON_B, 700, false},     // changed: slow again
        {0, 701, true},      {0, 850, false},     {0, 851, true},
    };
    for (const auto& p : polls) {
        SCOPED_TRACE(p.ms);
        EXPECT_EQ(editor_repeat_due(r, p.mask, 1000 + p.ms * 1000), p.due);
    }
    // Time stamps wrap at 32 bits.
    editor_repeat_start(r, BUTTON_UP, 0xFFFFFFFFu - 100000);
    EXPECT_FALSE(editor_repeat_due(r, BUTTON_UP, 20000));
    EXPECT_TRUE(editor_repeat_due(r, BUTTON_UP, 50000));
}

// Whole sessions on the virtual clock: console buttons and PC keys pushed
// into SDL's queue by the button layer's input source, each after its delay
// since the one before, and looks at the screen.
struct feed_step {
    uint32_t delay_ms;
    SDL_Event event;  // type 0: look at the screen
};

struct feed_record {
    std::vector<feed_step> steps;
    size_t next = 0;
    uint32_t last_ms = 0;
    uint32_t idle = 0;
    std::vector<std::string> looks;
};
feed_record feed;

constexpr uint32_t FEED_GAP_MS = 200;
constexpr uint32_t FEED_TAP_MS = 40;

void feed_poll()
{
    const uint32_t now = clock_ticks_ms();
    if (feed.next < feed.steps.size()) {
        feed_step& step = feed.steps[feed.next];
        if (now - feed.last_ms < step.delay_ms) return;
        if (step.event.type == 0) feed.looks.push_back(host_text());
        else SDL_PushEvent(&step.event);
        ++feed.next;
        feed.last_ms = now;
        feed.idle = 0;
        return;
    }
    if (++feed.idle > 20000) {  // still in the editor after the last step: leave it
        ADD_FAILURE() << "the editor still runs after the last step";
        keyboard_types_cpc = false;
        push_joy_button(SDL_JOYBUTTONDOWN, JOY_BUTTON_SELECT);
        push_joy_button(SDL_JOYBUTTONUP, JOY_BUTTON_SELECT);
        feed.idle = 0;
    }
}

void button(int joy_button, uint32_t hold_ms = FEED_TAP_MS, uint32_t gap_ms = FEED_GAP_MS)
{
    SDL_Event e{};
    e.jbutton.type = SDL_JOYBUTTONDOWN;
    e.jbutton.which = CONSOLE_EVENT_DEVICE;  // the console's numbering
    e.jbutton.button = uint8_t(joy_button);
    e.jbutton.state = SDL_PRESSED;
    feed.steps.push_back({gap_ms, e});
    e.jbutton.type = SDL_JOYBUTTONUP;
    e.jbutton.state = SDL_RELEASED;
    feed.steps.push_back({hold_ms, e});
}

void key(SDLKey sym, uint16_t unicode, SDLMod mod = KMOD_NONE, uint32_t hold_ms = FEED_TAP_MS)
{
    SDL_Event e{};
    e.key.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = sym;
    e.key.keysym.unicode = unicode;
    e.key.keysym.mod = mod;
    feed.steps.push_back({FEED_TAP_MS, e});
    e.key.type = SDL_KEYUP;
    e.key.state = SDL_RELEASED;
    e.key.keysym.unicode = 0;
    feed.steps.push_back({hold_ms, e});
}

void keys(const std::string& text)
{
    for (char c : text) {
        const bool upper = c >= 'A' && c <= 'Z';
        key(SDLKey(upper ? c - 'A' + 'a' : c), uint16_t(uint8_t(c)), upper ? KMOD_LSHIFT : KMOD_NONE);
    }
}

void look() { feed.steps.push_back({FEED_GAP_MS, SDL_Event{}}); }

class TextEditorRun : public TextEditor {
protected:
    void SetUp() override
    {
        TextEditor::SetUp();
        if (HasFatalFailure()) return;
        headless_sdl_setup();
        if (HasFatalFailure()) return;
        ASSERT_EQ(sdl_startup(), 1);
        feed = feed_record{};
        feed.last_ms = clock_ticks_ms();
        buttons_reset();
        button_event_source = feed_poll;
    }
    void TearDown() override
    {
        button_event_source = nullptr;
        keyboard_types_cpc = false;
        TextEditor::TearDown();
    }
    // Runs the editor on file through the steps listed so far.
    void run(const std::string& file)
    {
        feed.next = 0;
        feed.looks.clear();
        feed.last_ms = clock_ticks_ms();
        text_editor_run(file.c_str());
        EXPECT_EQ(feed.next, feed.steps.size()) << "the editor left before the last step";
        EXPECT_TRUE(text_input_sink == nullptr);
        feed.steps.clear();
    }
};

bool shows(const std::string& screen, const std::string& line)
{
    return ("\n" + screen).find("\n" + line + "\n") != std::string::npos;
}

TEST_F(TextEditorRun, MissingFileLeftUntouchedOneCharacterCreatesIt)
{
    button(JOY_BUTTON_SELECT);
    run(comment_path());
    EXPECT_FALSE(exists(comment_path()));
    EXPECT_EQ(comments_available, 0);

    button(JOY_BUTTON_B);
    button(JOY_BUTTON_SELECT);
    run(comment_path());
    EXPECT_EQ(read(comment_path()), " \r\n");  // a new file's line has a line end
    EXPECT_EQ(comments_available, 1);

    // Reopening the same, unchanged file keeps the document and its cursor.
    button(JOY_BUTTON_B);
    button(JOY_BUTTON_SELECT);
    run(comment_path());
    EXPECT_EQ(read(comment_path()), "  \r\n");
    EXPECT_EQ(d.cursor_column, 2);
    // A file changed since is read again.
    write(comment_path(), "changed outside\r\n");
    button(JOY_BUTTON_B);
    button(JOY_BUTTON_SELECT);
    run(comment_path());
    EXPECT_EQ(read(comment_path()), " changed outside\r\n");
}

TEST_F(TextEditorRun, OpenedMovedAroundAndLeftIsNotWritten)
{
    const std::string text = "a line\nanother\r\n" + std::string(200, 'x') + "\rlast";
    write(comment_path(), text);
    const file_stamp before = stamp_of(comment_path());
    usleep(20000);  // a write now would show in the time stamp
    for (int b : {JOY_BUTTON_RIGHT, JOY_BUTTON_DOWN, JOY_BUTTON_DOWN, JOY_BUTTON_LEFT, JOY_BUTTON_UP})
        button(b);
    button(JOY_BUTTON_START);  // the keyboard, and closed again with SELECT
    button(JOY_BUTTON_SELECT);
    button(JOY_BUTTON_SELECT);
    run(comment_path());
    const file_stamp after = stamp_of(comment_path());
    EXPECT_EQ(after.inode, before.inode);
    EXPECT_EQ(after.size, before.size);
    EXPECT_EQ(after.modified.tv_sec, before.modified.tv_sec);
    EXPECT_EQ(after.modified.tv_nsec, before.modified.tv_nsec);
    EXPECT_EQ(read(comment_path()), text);
}

TEST_F(TextEditorRun, DeletingEverythingRemovesTheCommentFile)
{
    write(comment_path(), "ab");
    comments_available = 1;
    SDL_Event e{};
    e.jbutton.type = SDL_JOYBUTTONDOWN;
    e.jbutton.which = CONSOLE_EVENT_DEVICE;  // the console's numbering
    e.jbutton.button = JOY_BUTTON_LTRIGGER;
    feed.steps.push_back({FEED_GAP_MS, e});
    button(JOY_BUTTON_RIGHT, FEED_TAP_MS, 50);
    e.jbutton.type = SDL_JOYBUTTONUP;
    feed.steps.push_back({150, e});
    button(JOY_BUTTON_Y);
    button(JOY_BUTTON_Y);
    button(JOY_BUTTON_SELECT);
    run(comment_path());
    EXPECT_FALSE(exists(comment_path()));
    EXPECT_EQ(comments_available, 0);
}

TEST_F(TextEditorRun, FailedSaveSaysSoStaysAndKeepsTheText)
{
    const std::string red = host_text_colour(255, 0, 0);
    const std::string message = "110 109 " + red + " Can't save file !";
    const struct {
        const char* name;
        bool read_only;  // else: no txt/ directory
    } cases[] = {{"no txt/ directory", false}, {"read-only file", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.read_only) {
            mkdir(path("txt").c_str(), 0755);
            write(comment_path(), "read only\n");
            chmod(comment_path().c_str(), 0444);
        } else {
            std::filesystem::remove_all(path("txt"));
        }
        editor_path[0] = 0;
        button(JOY_BUTTON_B);
        button(JOY_BUTTON_SELECT);
        feed.steps.push_back({300, SDL_Event{}});  // during the message
        button(JOY_BUTTON_B, FEED_TAP_MS, 1000);  // still editing
        look();
        button(JOY_BUTTON_SELECT);  // tries again, says so again, and leaves
        run(comment_path());
        ASSERT_EQ(feed.looks.size(), 2u);
        EXPECT_TRUE(shows(feed.looks[0], message)) << feed.looks[0];
        EXPECT_FALSE(shows(feed.looks[1], message)) << feed.looks[1];
        EXPECT_EQ(editor_modified, 1);
        EXPECT_EQ(document_bytes(), c.read_only ? "  read only\n" : "  \r\n");
        EXPECT_EQ(c.read_only ? read(comment_path()) : "", c.read_only ? "read only\n" : "");
        EXPECT_EQ(exists(path("txt")), c.read_only);

        // Once the file can be written, the kept text is saved at the next leave.
        mkdir(path("txt").c_str(), 0755);
        if (c.read_only) chmod(comment_path().c_str(), 0644);
        button(JOY_BUTTON_SELECT);
        run(comment_path());
        EXPECT_EQ(read(comment_path()), c.read_only ? "  read only\n" : "  \r\n");
        EXPECT_EQ(editor_modified, 0);
    }
}

TEST_F(TextEditorRun, SixtyThousandLineCheatListThroughTheCheatMenu)
{
    std::string list;
    for (int i = 0; i < 60000; ++i) list += std::to_string(1000 + i % 9000) + "-05 cheat number " + std::to_string(i) + "\n";
    const std::string cheats = path("cheat.txt");
    write(cheats, list);
    std::vector<uint8_t> ram(128 * 1024, 0);
    uint8_t* const saved_base = ram_base;
    const int32_t saved_size = cpc_settings.ram_size;
    ram_base = ram.data();
    cpc_settings.ram_size = 128;
    cheat_menu_open();
    cheat_menu_cursor = 9;  // "Edit"
    // To the last line and a space at its start; the file ends in a line end,
    // so that is the empty line after the last cheat.
    SDL_Event e{};
    e.jbutton.type = SDL_JOYBUTTONDOWN;
    e.jbutton.which = CONSOLE_EVENT_DEVICE;  // the console's numbering
    e.jbutton.button = JOY_BUTTON_LTRIGGER;
    feed.steps.push_back({FEED_GAP_MS, e});
    button(JOY_BUTTON_DOWN, FEED_TAP_MS, 50);
    e.jbutton.type = SDL_JOYBUTTONUP;
    feed.steps.push_back({150, e});
    button(JOY_BUTTON_UP);
    button(JOY_BUTTON_B);
    button(JOY_BUTTON_SELECT);
    feed.last_ms = clock_ticks_ms();
    cheat_menu_button(BUTTON_B);
    EXPECT_EQ(feed.next, feed.steps.size());
    feed.steps.clear();
    ram_base = saved_base;
    cpc_settings.ram_size = saved_size;
    cheat_list_forget();

    const size_t last_start = list.rfind('\n', list.size() - 2) + 1;
    const std::string expected = list.substr(0, last_start) + " " + list.substr(last_start);
    const std::string saved = read(cheats);
    EXPECT_EQ(saved.size(), list.size() + 1);
    EXPECT_TRUE(saved == expected) << saved.substr(saved.size() - 80);
    EXPECT_EQ(std::count(saved.begin(), saved.end(), '\n'), 60000);
}

TEST_F(TextEditorRun, FileOverTheBoundIsNotOpenedNorWritten)
{
    const std::string big(EDITOR_MAX_FILE_BYTES + 10, 'B');
    write(comment_path(), big);
    const file_stamp before = stamp_of(comment_path());
    feed.steps.push_back({300, SDL_Event{}});
    run(comment_path());  // the message, then back without a button
    ASSERT_EQ(feed.looks.size(), 1u);
    const std::string message = "File too large to edit !";
    const int x = (320 - int(message.size()) * 6) / 2;
    EXPECT_TRUE(shows(feed.looks[0], "110 " + std::to_string(x) + " " + host_text_colour(255, 0, 0) + " " + message))
        << feed.looks[0];
    EXPECT_EQ(stamp_of(comment_path()).modified.tv_nsec, before.modified.tv_nsec);
    EXPECT_EQ(read(comment_path()).size(), big.size());
    EXPECT_STRNE(editor_path, comment_path().c_str());
}

TEST_F(TextEditorRun, HoldingRightMovesOnceThenEvery150MsThenFaster)
{
    const struct {
        int held_ms;
        int moves;
    } cases[] = {
        {100, 1},
        {200, 2},   // 0, 150
        {290, 2},
        {305, 3},   // and 300
        {355, 8},   // then every 10 ms: 310 .. 350
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.held_ms);
        write(comment_path(), std::string(50, 'r') + "\r\n");
        editor_path[0] = 0;  // read the file again
        button(JOY_BUTTON_RIGHT, uint32_t(c.held_ms));
        button(JOY_BUTTON_SELECT, FEED_TAP_MS, 100);
        run(comment_path());
        EXPECT_EQ(d.cursor_column, c.moves);
    }
}

TEST_F(TextEditorRun, PcKeysTypeInThePcKeyboardModeOnly)
{
    write(comment_path(), "first\r\n");
    keyboard_types_cpc = true;
    key(SDLK_END, 0);
    keys(" Line: 1;");
    key(SDLK_RETURN, 13);
    keys("bye");
    key(SDLK_BACKSPACE, 8);
    key(SDLK_HOME, 0);
    key(SDLK_RIGHT, 0, KMOD_LSHIFT);     // "by" selected, both ends in
    key(SDLK_c, 3, KMOD_LCTRL);
    key(SDLK_END, 0);
    key(SDLK_v, 22, KMOD_LCTRL);
    key(SDLK_LEFT, 0, KMOD_NONE, 590);   // held: at once, then at 400, 440, 480, 520 and 560 ms
    keys("#");
    key(SDLK_RSHIFT, 0, KMOD_RSHIFT);    // right Shift is SELECT among the buttons: here only a Shift
    key(SDLK_ESCAPE, 27, KMOD_NONE, 0);  // saves and leaves (the release comes after)
    run(comment_path());
    EXPECT_EQ(read(comment_path()), "first Line: 1#;\r\nbyby\r\n");

    // Without the mode the keys are console buttons as before: b is B (a blank).
    keyboard_types_cpc = false;
    key(SDLK_b, 'b');
    key(SDLK_TAB, 9);  // SELECT
    run(comment_path());
    EXPECT_EQ(read(comment_path()), "first Line: 1# ;\r\nbyby\r\n");
}

TEST_F(TextEditorRun, SelectionIsClearlyVisibleOnTheShippedPicture)
{
    host_surface* const saved_picture = help_picture;
    help_picture = picture_load_for_screen(CPC_DATA_DIR "/help.png");
    ASSERT_NE(help_picture, nullptr) << CPC_DATA_DIR "/help.png";
    // Lines over the whole screen, the middle of them selected.
    std::string text;
    for (int i = 0; i < 24; ++i) text += prose(53, uint32_t(i)) + "\n";
    load(text);
    cursor_to(0, 0);
    editor_draw();
    std::vector<uint16_t> picture_only;  // the picture with the unselected text
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) picture_only.push_back(*pixel_address(x, y));
    select(2, 0, 21, 52);
    editor_draw();
    const SDL_PixelFormat* format = SDL_GetVideoSurface()->format;
    const auto luminance = [&](uint16_t pixel) {
        Uint8 rgb[3];
        SDL_GetRGB(pixel, format, &rgb[0], &rgb[1], &rgb[2]);
        double l[3];
        for (int i = 0; i < 3; ++i) {
            const double c = rgb[i] / 255.0;
            l[i] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        }
        return 0.2126 * l[0] + 0.7152 * l[1] + 0.0722 * l[2];
    };
    const auto contrast = [&](uint16_t a, uint16_t b) {
        const double la = luminance(a), lb = luminance(b);
        return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
    };
    double lowest_text = 100, lowest_block = 100;
    int cells = 0;
    for (int row = 2; row <= 21; ++row)
        for (int column = 0; column < 53; ++column) {
            const uint8_t glyph = uint8_t(editor_line_text(row)[column]);
            if (glyph == ' ' || glyph == '\t') continue;
            ++cells;
            std::vector<uint16_t> set, clear;
            for (int gy = 0; gy < font_height; ++gy)
                for (int gx = 0; gx < font_width; ++gx) {
                    const int x = 1 + 6 * column + gx, y = 10 * row + gy;
                    const uint16_t pixel = *pixel_address(x, y);
                    if (font_glyphs[glyph * font_height + gy] & (1 << (font_width - 1 - gx))) {
                        set.push_back(pixel);
                    } else {
                        clear.push_back(pixel);
                        lowest_block = std::min(lowest_block, contrast(pixel, picture_only[size_t(y * 320 + x)]));
                    }
                }
            for (uint16_t a : {set.front(), set.back()})
                for (uint16_t b : {clear.front(), clear.back()}) lowest_text = std::min(lowest_text, contrast(a, b));
            EXPECT_EQ(std::count(set.begin(), set.end(), set.front()), long(set.size()));
            EXPECT_EQ(std::count(clear.begin(), clear.end(), clear.front()), long(clear.size()));
        }
    surface_free(help_picture);
    help_picture = saved_picture;
    ASSERT_GT(cells, 500);
    EXPECT_GE(lowest_text, 4.5) << "selected characters against their cells";
    EXPECT_GE(lowest_block, 3.0) << "selected cells against the picture around them";
}

// The main menu's item follows the comment found without regard to case,
// and the editor opened on it edits that file.
TEST_F(TextEditorRun, MainMenuItemAndEditorFindTheCommentByCase)
{
    write(path("txt/GHOSTS_N_GOBLINS.TXT"), "Ghosts comment\r\n");
    game_name_set("disk/ghosts_n_goblins.dsk");
    main_menu_draw();
    EXPECT_NE(host_text().find(" View comment\n"), std::string::npos) << host_text();
    char found[512];
    ASSERT_TRUE(comment_file_find(game_name, found, sizeof found));
    button(JOY_BUTTON_B);
    button(JOY_BUTTON_SELECT);
    run(found);
    EXPECT_EQ(read(path("txt/GHOSTS_N_GOBLINS.TXT")), " Ghosts comment\r\n");
    EXPECT_EQ(files_in("txt"), std::vector<std::string>{"GHOSTS_N_GOBLINS.TXT"});
    game_name_set("disk/other.dsk");
    main_menu_draw();
    EXPECT_NE(host_text().find(" New comment\n"), std::string::npos) << host_text();
}

TEST_F(TextEditorRun, DrawsTabsSelectionAndCursor)
{
    write(comment_path(), "a\tb\r\n");
    button(JOY_BUTTON_SELECT);
    run(comment_path());
    editor_settings.background = 2;  // a plain colour
    cursor_to(0, 0);
    editor_key(BUTTON_RTRIGGER | BUTTON_SELECT);
    editor_key(BUTTON_RIGHT);  // selection: "a" and the TAB, ends inclusive
    editor_draw();
    editor_settings.background = 16;
    const uint16_t text = colour_rgb(0, 255, 255), back = colour_rgb(0, 0, 85);
    const uint16_t selected_text = colour_rgb(0, 0, 85), selected_back = colour_rgb(255, 255, 85);
    const auto glyph_pixels_are = [&](int column, uint8_t glyph, uint16_t set, uint16_t clear) {
        for (int row = 0; row < font_height; ++row)
            for (int c = 0; c < font_width; ++c) {
                const bool on = font_glyphs[glyph * font_height + row] & (1 << (font_width - 1 - c));
                const int x = 1 + 6 * column + c;
                if (x == 6 * d.cursor_column) continue;  // the cursor bar's pixel column
                if (*pixel_address(x, row) != (on ? set : clear)) return false;
            }
        return true;
    };
    EXPECT_TRUE(glyph_pixels_are(0, 'a', selected_text, selected_back));
    EXPECT_TRUE(glyph_pixels_are(1, 1, selected_text, selected_back));  // TAB: glyph 1, selected
    EXPECT_TRUE(glyph_pixels_are(2, 'b', text, back));
    for (int y = 0; y < font_height; ++y) EXPECT_EQ(*pixel_address(6, y), text) << y;  // the bar before column 1
}

// START+LTRIGGER+RTRIGGER in any order of pressing: START first does not
// open the keyboard while the chord may still come.
TEST_F(TextEditorRun, QuitChordEndsTheProgramUnsaved)
{
    const int orders[][3] = {{JOY_BUTTON_LTRIGGER, JOY_BUTTON_RTRIGGER, JOY_BUTTON_START},
                             {JOY_BUTTON_START, JOY_BUTTON_LTRIGGER, JOY_BUTTON_RTRIGGER},
                             {JOY_BUTTON_RTRIGGER, JOY_BUTTON_START, JOY_BUTTON_LTRIGGER}};
    for (const auto& order : orders) {
        EXPECT_EXIT(
            {
                button(JOY_BUTTON_B);
                SDL_Event e{};
                e.jbutton.type = SDL_JOYBUTTONDOWN;
                e.jbutton.which = CONSOLE_EVENT_DEVICE;  // the console's numbering
                for (int b : order) {
                    e.jbutton.button = uint8_t(b);
                    feed.steps.push_back({50, e});
                }
                run(comment_path());
            },
            ::testing::ExitedWithCode(0), "")
            << "pressed " << order[0] << ", " << order[1] << ", " << order[2];
        EXPECT_FALSE(exists(comment_path()));
    }
}

}  // namespace
