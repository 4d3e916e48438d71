// Text editor: files read and written back (wrapping, line ends, TAB, control
// characters, an empty last line), bad input kept within the document's
// limits, the editing operations (insert, new line inside a paragraph, join,
// copy / cut / paste across lines), the keys and keyboard codes, the screen,
// the button repeat, and whole editing sessions driven through SDL joystick
// events on the virtual clock (missing file, one character typed, everything
// deleted, the quit chord).
//
// Every test works in its own mkdtemp directory (home_dir) and removes it.
#include <gtest/gtest.h>

#include "tests/sdl_headless.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "controls/virtual_keyboard.h"
#include "core/settings.h"
#include "host/buttons.h"
#include "host/clock.h"
#include "host/draw.h"
#include "host/font.h"
#include "app/script.h"
#include "menus/text_editor.h"
#include "userdata/game_files.h"

namespace {

editor_document_record& d = editor_document;

// Lines as "text|" for a hard line end and "text+" for a soft one.
std::vector<std::string> lines()
{
    std::vector<std::string> out;
    for (int n = 0; n < d.used_lines; ++n)
        out.push_back(std::string(editor_line_text(n)) + (editor_line_continues(n) ? "+" : "|"));
    return out;
}

// Everything the document promises whatever it read: slots, lengths,
// terminators, no control character but TAB, no soft end on the last line,
// and lines no wider than the wrap width unless the slots ran out.
::testing::AssertionResult document_sane()
{
    if (d.used_lines < 1 || d.used_lines > EDITOR_MAX_LINES)
        return ::testing::AssertionFailure() << "used_lines " << d.used_lines;
    const bool full = d.used_lines == EDITOR_MAX_LINES;
    for (int n = 0; n < EDITOR_MAX_LINES; ++n) {
        const editor_line* l = d.lines[n];
        if (n >= d.used_lines) {
            if (l) return ::testing::AssertionFailure() << "slot " << n << " beyond the document is used";
            continue;
        }
        if (!l) continue;
        if (l->length > l->capacity || l->length > EDITOR_MAX_COLUMNS || l->text[l->length] != 0 ||
            std::strlen(l->text) != l->length)
            return ::testing::AssertionFailure() << "line " << n << " length " << l->length;
        if (l->length > 53 && !(full && n == d.used_lines - 1))
            return ::testing::AssertionFailure() << "line " << n << " is " << l->length << " wide";
        for (int i = 0; i < l->length; ++i) {
            const uint8_t c = uint8_t(l->text[i]);
            if ((c < 0x20 && c != '\t') || c == 0x7F)
                return ::testing::AssertionFailure() << "control " << int(c) << " in line " << n;
        }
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

void select(int start_line, int start_column, int end_line, int end_column)
{
    d.selecting = 1;
    d.sel_start_line = start_line;
    d.sel_start_column = start_column;
    d.sel_end_line = end_line;
    d.sel_end_column = end_column;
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
        std::snprintf(cpc_settings.home_dir, sizeof cpc_settings.home_dir, "%s", dir.c_str());
        std::snprintf(game_name, sizeof game_name, "game");
        comments_available = 0;
        editor_text_load("", 0);
        editor_modified = 0;
    }

    void TearDown() override { std::filesystem::remove_all(dir); }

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
};

TEST_F(TextEditor, FilesLoadAndSaveBack)
{
    const std::string a53(53, 'a');
    const std::string words = "word0000 word0001 word0002 word0003 word0004 word0005 word0006 word0007";
    const struct {
        const char* name;
        std::string file;
        std::vector<std::string> lines;
        std::string saved;
    } cases[] = {
        {"120 characters, no space", std::string(120, 'a'),
         {a53 + "+", a53 + "+", std::string(14, 'a') + "|"}, a53 + " " + a53 + " " + std::string(14, 'a') + "\r\n"},
        {"wrapped at the last space", words + "\r\n",
         {"word0000 word0001 word0002 word0003 word0004 word0005+", "word0006 word0007|"}, words + "\r\n"},
        {"TAB kept", "one\ttwo\r\n\tx\r\n", {"one\ttwo|", "\tx|"}, "one\ttwo\r\n\tx\r\n"},
        {"LF", "a\nb\n", {"a|", "b|"}, "a\r\nb\r\n"},
        {"CR only", "a\rb\rc", {"a|", "b|", "c|"}, "a\r\nb\r\nc\r\n"},
        {"CR before CR LF", "a\r\r\nb", {"a|", "|", "b|"}, "a\r\n\r\nb\r\n"},
        {"empty last line", "a\r\n\r\n", {"a|", "|"}, "a\r\n\r\n"},
        {"control characters", std::string("x\x01y\0z\x7f\xe9\v", 8), {"x y z \xe9 |"}, "x y z \xe9 \r\n"},
        {"full piece then its line end", std::string(2047, 'p') + "\nq", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        load(c.file);
        EXPECT_TRUE(document_sane());
        if (c.lines.empty()) {  // 2047 characters: 38 lines of 53 and 33, then "q"
            ASSERT_EQ(d.used_lines, 40);
            EXPECT_EQ(lines()[38], std::string(33, 'p') + "|");
            EXPECT_EQ(lines()[39], "q|");
            continue;
        }
        EXPECT_EQ(lines(), c.lines);
        EXPECT_EQ(editor_modified, 0);
        EXPECT_EQ(save(), c.saved);
        // Saved text reads back as the same document.
        ASSERT_EQ(editor_load(comment_path().c_str()), EDITOR_OK);
        EXPECT_EQ(lines(), c.lines);
    }
}

TEST_F(TextEditor, BadInputStaysWithinTheLimits)
{
    std::string many_lines;
    for (int i = 0; i < 60000; ++i) many_lines += "line " + std::to_string(i) + "\n";
    std::string binary;
    for (int r = 0; r < 40; ++r)
        for (int b = 0; b < 256; ++b) binary += char(b);
    std::string long_lines;
    for (int i = 0; i < 1000; ++i) long_lines += std::string(3000, char('a' + i % 26)) + "\r\n";

    const struct {
        const char* name;
        std::string file;
        int used_lines;
    } cases[] = {
        {"60000 lines", many_lines, EDITOR_MAX_LINES},
        {"5000 characters", std::string(5000, 'x') + "\n", 96},  // pieces 2047, 2047, 906
        {"no line end", std::string(100000, 'y'), 1905},          // 48 pieces of 2047 (39 lines) + 1744 (33)
        {"binary", binary, -1},
        {"slots run out while wrapping", long_lines, EDITOR_MAX_LINES},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        load(c.file);
        EXPECT_TRUE(document_sane());
        if (c.used_lines > 0) {
            EXPECT_EQ(d.used_lines, c.used_lines);
        }
    }
    load(many_lines);
    EXPECT_STREQ(editor_line_text(49999), "line 49999");
    load(std::string(5000, 'x'));
    for (int n : {38, 77, 95}) EXPECT_FALSE(editor_line_continues(n)) << n;  // each piece is a paragraph
    EXPECT_EQ(editor_line_length(38), 2047 - 38 * 53);
    EXPECT_EQ(editor_line_length(95), 906 - 17 * 53);
}

TEST_F(TextEditor, SavingFollowsTheCommentFileAndKeepsTheOldFileOnFailure)
{
    // An empty document removes the comment file.
    load("ab\r\n");
    comments_available = 1;
    cursor_to(0, 2);
    editor_key(BUTTON_Y);
    editor_key(BUTTON_Y);
    EXPECT_EQ(editor_modified, 1);
    EXPECT_EQ(editor_save(), EDITOR_OK);
    EXPECT_FALSE(exists(comment_path()));
    EXPECT_EQ(comments_available, 0);

    // A file that cannot be written: nothing written, still modified, the flag kept.
    std::snprintf(editor_path, sizeof editor_path, "%s", path("no_dir/x.txt").c_str());
    editor_keyboard_result('x');
    comments_available = 1;
    EXPECT_EQ(editor_save(), EDITOR_WRITE_FAILED);
    EXPECT_EQ(editor_modified, 1);
    EXPECT_EQ(comments_available, 1);

    // Another file (the cheat list) leaves the comment flag alone, written or removed.
    const std::string cheats = path("cheat.txt");
    load("");
    std::snprintf(editor_path, sizeof editor_path, "%s", cheats.c_str());
    comments_available = 0;
    editor_keyboard_result('c');
    EXPECT_EQ(editor_save(), EDITOR_OK);
    EXPECT_EQ(read(cheats), "c\r\n");
    EXPECT_EQ(comments_available, 0);
    comments_available = 1;
    editor_keyboard_result(EDITOR_CODE_CLR);
    EXPECT_EQ(editor_save(), EDITOR_OK);
    EXPECT_FALSE(exists(cheats));
    EXPECT_EQ(comments_available, 1);
    EXPECT_FALSE(exists(cheats + ".tmp"));

    EXPECT_EQ(editor_load(std::string(300, 'n').c_str()), EDITOR_BAD_PATH);
    EXPECT_STREQ(editor_path, cheats.c_str());
    EXPECT_EQ(editor_load(path("missing.txt").c_str()), EDITOR_NO_FILE);
    EXPECT_EQ(lines(), std::vector<std::string>{"|"});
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

TEST_F(TextEditor, TypingWrapsTheParagraphAndTheCursorFollows)
{
    // 53 characters: "aaaa bbbb ... kkk" then typing at the end.
    load("aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkk");
    ASSERT_EQ(editor_line_length(0), 53);
    cursor_to(0, 53);
    editor_keyboard_result('k');
    EXPECT_EQ(lines(), (std::vector<std::string>{"aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj+", "kkkk|"}));
    EXPECT_EQ(d.cursor_line, 1);
    EXPECT_EQ(d.cursor_column, 4);
    // Deleting in the first line pulls the word back up.
    cursor_to(0, 0);
    for (int i = 0; i < 5; ++i) editor_key(BUTTON_A);
    EXPECT_EQ(lines(), (std::vector<std::string>{"bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk|"}));
    EXPECT_EQ(d.cursor_column, 0);
    // A space typed at the end of a full line puts the cursor on the next line.
    load("aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkk");
    cursor_to(0, 53);
    editor_key(BUTTON_B);
    editor_keyboard_result('z');
    EXPECT_EQ(lines(), (std::vector<std::string>{"aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkk+", "z|"}));
    EXPECT_EQ(d.cursor_column, 1);
}

TEST_F(TextEditor, NewLineAndJoinInsideAParagraph)
{
    const std::string text = "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu";
    load(text + "\r\n");
    ASSERT_EQ(lines().size(), 2u);
    // A new line in the first line of a wrapped paragraph ends the line right there.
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
    // At column 0 of a soft-wrapped line the hard end goes to the line above, no empty line.
    cursor_to(1, 0);
    editor_key(BUTTON_X);
    EXPECT_TRUE(document_sane());
    EXPECT_EQ(lines(), (std::vector<std::string>{"alpha beta gamma delta epsilon zeta eta theta iota|",
                                                 "kappa lambda mu nu|"}));
    EXPECT_EQ(d.cursor_line, 1);
    // At column 0 of a paragraph's first line it inserts an empty line.
    editor_key(BUTTON_X);
    EXPECT_EQ(lines()[1], "|");
    EXPECT_EQ(lines()[2], "kappa lambda mu nu|");
    // A at the end of a line joins the next one; CLR empties the line.
    cursor_to(0, 50);
    editor_key(BUTTON_A);
    EXPECT_EQ(lines()[1], "kappa lambda mu nu|");
    editor_keyboard_result(EDITOR_CODE_CLR);
    EXPECT_EQ(lines(), (std::vector<std::string>{"|", "kappa lambda mu nu|"}));
}

TEST_F(TextEditor, CopyCutAndPasteAcrossLines)
{
    load("alpha beta\r\ngamma delta\r\nepsilon\r\n");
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
    EXPECT_EQ(lines(), (std::vector<std::string>{"alpha ilon|"}));
    EXPECT_EQ(d.cursor_line, 0);
    EXPECT_EQ(d.cursor_column, 6);
    EXPECT_EQ(editor_paste(), EDITOR_OK);
    EXPECT_EQ(lines(), (std::vector<std::string>{"alpha beta|", "gamma delta|", "epsilon|"}));
    EXPECT_EQ(d.cursor_line, 2);
    EXPECT_EQ(d.cursor_column, 3);

    // Within one line, both ends inclusive; an end beyond the line stops at its end.
    select(1, 2, 1, 40);
    EXPECT_EQ(editor_cut(), EDITOR_OK);
    EXPECT_EQ(lines()[1], "ga|");
    select(1, 1, 1, 1);  // two equal ends: nothing to copy
    EXPECT_EQ(editor_copy(), EDITOR_NO_SELECTION);
    EXPECT_EQ(editor_paste(), EDITOR_SELECTION_ACTIVE);

    // A soft-wrapped paragraph copied and pasted stays one paragraph.
    const std::string text = "one two three four five six seven eight nine ten eleven twelve";
    load(text + "\r\n");
    select(0, 0, 1, editor_line_length(1) - 1);
    EXPECT_EQ(editor_copy(), EDITOR_OK);
    cursor_to(1, editor_line_length(1));
    editor_key(BUTTON_X);
    EXPECT_EQ(editor_paste(), EDITOR_OK);
    EXPECT_TRUE(document_sane());
    EXPECT_EQ(save(), text + "\r\n" + text + "\r\n");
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
    editor_settings.word_wrap = 1;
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
    for (int i = 0; i < 24; ++i) editor_key(BUTTON_DOWN);
    EXPECT_EQ(d.top_line, 1);
    editor_key(BUTTON_RTRIGGER | BUTTON_DOWN);
    EXPECT_EQ(d.cursor_line, 30);
    EXPECT_EQ(d.top_line, 7);
    editor_key(BUTTON_RTRIGGER | BUTTON_UP);
    EXPECT_EQ(d.cursor_line, 6);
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
    EXPECT_EQ(lines(), (std::vector<std::string>{"l0|", "2|", "l3|"}));
}

TEST_F(TextEditor, KeyboardCodes)
{
    const struct {
        int code;
        int closes;
        std::vector<std::string> lines;
        int line, column;
    } cases[] = {
        {'Q', 0, {"abQc|", "de|"}, 0, 3},
        {EDITOR_CODE_TAB, 0, {"ab\tc|", "de|"}, 0, 3},
        {EDITOR_CODE_DEL, 0, {"ac|", "de|"}, 0, 1},
        {EDITOR_CODE_ENTER, 0, {"ab|", "c|", "de|"}, 1, 0},
        {EDITOR_CODE_CLR, 0, {"|", "de|"}, 0, 0},
        {EDITOR_CODE_CUR_ENDLN, 0, {"abc|", "de|"}, 0, 3},
        {EDITOR_CODE_CUR_HOMEBL, 0, {"abc|", "de|"}, 0, 0},
        {VK_RESULT_MENU, 1, {"abc|", "de|"}, 0, 2},
        {VK_RESULT_CLOSE, 1, {"abc|", "de|"}, 0, 2},
        {0, 0, {"abc|", "de|"}, 0, 2},
        {-90, 0, {"abc|", "de|"}, 0, 2},
        {13, 0, {"abc|", "de|"}, 0, 2},   // F1: nothing in the editor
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

// Whole sessions: text_editor_run on the virtual clock, the buttons pushed by
// a script at times counted from now.
class TextEditorRun : public TextEditor {
protected:
    void SetUp() override
    {
        TextEditor::SetUp();
        if (HasFatalFailure()) return;
        headless_sdl_setup();
        if (HasFatalFailure()) return;
        ASSERT_EQ(sdl_startup(), 1);
        script_clear();
        buttons_reset();
        button_event_source = script_poll;  // as program_setup does
    }
    void TearDown() override
    {
        script_clear();
        button_event_source = nullptr;
        TextEditor::TearDown();
    }

    // Lines "<ms> <command> <button>" with ms counted from now; the session
    // must have ended by the last one.
    void run(const std::string& file, const std::string& script)
    {
        const uint32_t start = clock_ticks_ms() + 20;
        std::istringstream in(script);
        std::ostringstream out;
        uint32_t last = 0;
        for (std::string line; std::getline(in, line);) {
            std::istringstream fields(line);
            uint32_t ms = 0;
            std::string rest;
            fields >> ms;
            std::getline(fields, rest);
            out << start + ms << rest << "\n";
            last = ms;
        }
        out << start + last + 5000 << " quit 3\n";  // a session that does not end fails the test
        const std::string script_file = path("script.txt");
        write(script_file, out.str());
        ASSERT_EQ(script_load_file(script_file.c_str()), 0);
        text_editor_run(file.c_str());
        script_clear();
    }
};

TEST_F(TextEditorRun, MissingFileLeftUntouchedOneCharacterCreatesIt)
{
    run(comment_path(), "0 tap SELECT");
    EXPECT_FALSE(exists(comment_path()));
    EXPECT_EQ(comments_available, 0);

    run(comment_path(), "0 tap B\n200 tap SELECT");
    EXPECT_EQ(read(comment_path()), " \r\n");
    EXPECT_EQ(comments_available, 1);

    // Reopening the same file keeps the document in memory, cursor included.
    write(comment_path(), "changed outside\r\n");
    run(comment_path(), "0 tap B\n200 tap SELECT");
    EXPECT_EQ(read(comment_path()), "  \r\n");
    EXPECT_EQ(d.cursor_column, 2);
}

TEST_F(TextEditorRun, DeletingEverythingRemovesTheCommentFile)
{
    write(comment_path(), "ab\r\n");
    comments_available = 1;
    run(comment_path(),
        "0 press LTRIGGER\n50 tap RIGHT\n200 release LTRIGGER\n"
        "300 tap Y\n450 tap Y\n600 tap SELECT");
    EXPECT_FALSE(exists(comment_path()));
    EXPECT_EQ(comments_available, 0);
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
        run(comment_path(), "0 press RIGHT\n" + std::to_string(c.held_ms) + " release RIGHT\n" +
                                std::to_string(c.held_ms + 100) + " tap SELECT");
        EXPECT_EQ(d.cursor_column, c.moves);
    }
}

TEST_F(TextEditorRun, DrawsTabsSelectionAndCursor)
{
    write(comment_path(), "a\tb\r\n");
    run(comment_path(), "0 tap SELECT");
    editor_settings.background = 2;  // a plain colour, so that inverse cells show
    cursor_to(0, 0);
    editor_key(BUTTON_RTRIGGER | BUTTON_SELECT);
    editor_key(BUTTON_RIGHT);  // selection: "a" and the TAB, ends inclusive
    editor_draw();
    editor_settings.background = 16;
    const uint16_t text = colour_rgb(0, 255, 255), back = colour_rgb(0, 0, 85), black = 0;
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
    EXPECT_TRUE(glyph_pixels_are(0, 'a', back, black));   // selected: inverse
    EXPECT_TRUE(glyph_pixels_are(1, 1, back, black));     // TAB: glyph 1, selected
    EXPECT_TRUE(glyph_pixels_are(2, 'b', text, back));
    for (int y = 0; y < font_height; ++y) EXPECT_EQ(*pixel_address(6, y), text) << y;  // the bar before column 1
}

TEST_F(TextEditorRun, QuitChordEndsTheProgramUnsaved)
{
    EXPECT_EXIT(run(comment_path(), "0 tap B\n200 press LTRIGGER\n220 press RTRIGGER\n240 press START"),
                ::testing::ExitedWithCode(0), "");
    EXPECT_FALSE(exists(comment_path()));
}

}  // namespace
