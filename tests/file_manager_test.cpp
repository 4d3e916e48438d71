// The file manager: file kinds, the listing (kinds, hidden names, links,
// the sort with its case folding, signed bytes and two-byte characters, the
// 2048-entry limit, unreadable directories), the browser driven by joystick
// events (window and scrolling, jumps, going up, long paths, the comment line
// and thumbnail, delete with confirmation), the letter search and the loads
// with their results.
//
// Each test runs in a mkdtemp directory that is the program directory, on
// SDL's dummy drivers and the virtual clock. Button steps are fed into SDL's
// queue by the button layer's input source, each one once the queue is empty
// and its delay has passed, so every press is seen by a poll of its own; what
// the browser showed is read back from the screen with host_text.
#include <gtest/gtest.h>

#include "tests/sdl_headless.h"

#include <SDL/SDL.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "chipset/gate_array.h"
#include "controls/key_mapping.h"
#include "core/machine.h"
#include "core/settings.h"
#include "host/buttons.h"
#include "host/clock.h"
#include "host/draw.h"
#include "host/host_text.h"
#include "menus/file_manager.h"
#include "userdata/cheats.h"
#include "userdata/game_files.h"

namespace {

// One scripted step: a button goes down or up, or the test acts (looks at the
// screen, removes a file) at that moment of the run.
struct step {
    enum kind_t : uint8_t { press, release, act } kind;
    int button;                   // JOY_BUTTON_*
    uint32_t after_ms;            // virtual time after the previous step
    std::function<void()> action; // act
};

using steps = std::vector<step>;

steps tap(int button, int times = 1)
{
    steps s;
    for (int i = 0; i < times; ++i) {
        s.push_back({step::press, button, 0, nullptr});
        s.push_back({step::release, button, 0, nullptr});
    }
    return s;
}

steps hold(int button, uint32_t ms) { return {{step::press, button, 0, nullptr}, {step::release, button, ms, nullptr}}; }

steps act(std::function<void()> f) { return {{step::act, 0, 0, std::move(f)}}; }

steps operator+(steps a, const steps& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The feeder run by buttons_poll before it reads SDL's queue.
struct feeder_state {
    steps script;
    size_t next;
    uint32_t due_ms;      // virtual time of the next step
    uint32_t idle_since;  // virtual time the last step was fed
    bool timed_out;       // the script ran out and the browser was still waiting
};
feeder_state feeder;

constexpr uint32_t FEED_START_MS = 20;        // the first step waits for the browser to be up
constexpr uint32_t FEED_TIMEOUT_MS = 60000;   // then A leaves whatever waits

bool sdl_queue_empty()
{
    SDL_PumpEvents();
    SDL_Event e;
    return SDL_PeepEvents(&e, 1, SDL_PEEKEVENT, SDL_ALLEVENTS) == 0;
}

void feed()
{
    const uint32_t now = clock_ticks_ms();
    if (!sdl_queue_empty()) return;
    if (feeder.next < feeder.script.size()) {
        if (int32_t(now - feeder.due_ms) < 0) return;
        const step& s = feeder.script[feeder.next++];
        if (s.kind == step::act) s.action();
        else push_joy_button(s.kind == step::press ? SDL_JOYBUTTONDOWN : SDL_JOYBUTTONUP, s.button);
        if (feeder.next < feeder.script.size()) feeder.due_ms = now + feeder.script[feeder.next].after_ms;
        feeder.idle_since = now;
    } else if (now - feeder.idle_since > FEED_TIMEOUT_MS) {
        feeder.timed_out = true;
        push_joy_button(SDL_JOYBUTTONDOWN, JOY_BUTTON_A);
        push_joy_button(SDL_JOYBUTTONUP, JOY_BUTTON_A);
        feeder.idle_since = now;
    }
}

// One line of host_text: "Y X #RRGGBB TEXT".
struct screen_line {
    int y, x;
    std::string colour, text;
};

std::vector<screen_line> screen_lines()
{
    std::vector<screen_line> lines;
    std::istringstream in(host_text());
    std::string row;
    while (std::getline(in, row)) {
        std::istringstream fields(row);
        screen_line l{};
        fields >> l.y >> l.x >> l.colour;
        std::getline(fields, l.text);
        if (!l.text.empty() && l.text[0] == ' ') l.text.erase(0, 1);
        lines.push_back(l);
    }
    return lines;
}

constexpr int LIST_TOP_Y = 15;     // y of the first name line
constexpr int LINE_PIXELS = 10;
constexpr int COMMENT_TEXT_X = 16; // the comment's first glyph, after its leading blank
constexpr int COMMENT_TEXT_Y = 230;

// What the browser's list area shows.
struct browser_screen {
    std::vector<std::string> names;  // the lines, top to bottom
    std::string highlighted;         // the highlighted name
    int highlighted_line = -1;       // its line, 0..19
    std::string comment;             // the comment line, or empty
    std::vector<screen_line> all;
};

browser_screen screen_read()
{
    browser_screen s;
    s.all = screen_lines();
    const std::string cyan = host_text_colour(0, 255, 255);
    for (const screen_line& l : s.all) {
        if (l.x == 0 && l.y >= LIST_TOP_Y && l.y < LIST_TOP_Y + BROWSER_LINES * LINE_PIXELS) {
            s.names.push_back(l.text);
            if (l.colour == cyan) {
                s.highlighted = l.text;
                s.highlighted_line = (l.y - LIST_TOP_Y) / LINE_PIXELS;
            }
        }
        if (l.y == COMMENT_TEXT_Y && l.x == COMMENT_TEXT_X) s.comment = l.text;
    }
    return s;
}

std::string join(const std::vector<std::string>& v)
{
    std::string out;
    for (const std::string& s : v) out += (out.empty() ? "" : " | ") + s;
    return out;
}

void put(const std::string& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
}

bool exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

class FileManager : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        headless_screen_start();
    }

    void SetUp() override
    {
        ASSERT_TRUE(clock_is_virtual());
        ASSERT_NE(getcwd(saved_cwd, sizeof saved_cwd), nullptr);
        char pattern[] = "/tmp/file_manager_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        ASSERT_EQ(chdir(root.c_str()), 0);
        for (const char* d : {"disk", "snap", "kbd", "joy", "cht", "set", "save", "txt"}) mkdir(d, 0755);
        saved_settings = cpc_settings;
        saved_ram = ram_base;
        ram_base = nullptr;  // no machine: the settings reader stores ram_size as at start-up
        settings_init();
        std::snprintf(cpc_settings.home_dir, sizeof cpc_settings.home_dir, ".");
        std::snprintf(cpc_settings.save_dir, sizeof cpc_settings.save_dir, "./save");
        std::snprintf(cpc_settings.kbd_dir, sizeof cpc_settings.kbd_dir, "./kbd");
        game_name_set("");
        current_background = nullptr;
        SDL_Event drop;
        while (SDL_PollEvent(&drop)) {
        }
        buttons_reset();
        file_manager_reset();
        button_event_source = feed;
    }

    void TearDown() override
    {
        button_event_source = nullptr;
        buttons_reset();
        key_mapping_reset();
        joystick_settings_reset();
        cheats_clear();
        cpc_settings = saved_settings;
        ram_base = saved_ram;
        game_name_set("");
        ASSERT_EQ(chdir(saved_cwd), 0);
        ASSERT_EQ(std::system(("rm -rf '" + root + "'").c_str()), 0);
    }

    // Runs the file manager for the kind through the steps; leaves with A
    // unless the steps choose. The screen is the browser's last picture.
    int run(file_kind kind, const steps& s, char drive = 'A')
    {
        feeder = {s, 0, clock_ticks_ms() + FEED_START_MS + (s.empty() ? 0 : s[0].after_ms), clock_ticks_ms(), false};
        const int result = file_manager_run(kind, drive);
        EXPECT_FALSE(feeder.timed_out) << "the browser was still waiting when the steps ran out";
        EXPECT_EQ(feeder.next, s.size()) << "steps left unused";
        return result;
    }

    // The browser's screen after the steps, leaving with A.
    browser_screen browse(file_kind kind, const steps& s)
    {
        EXPECT_EQ(run(kind, s + tap(JOY_BUTTON_A)), FILE_MANAGER_LEFT);
        return screen_read();
    }

    char saved_cwd[PATH_MAX];
    std::string root;
    cpc_settings_record saved_settings;
    uint8_t* saved_ram = nullptr;
};

TEST(FileKind, ByTheLastExtensionInAnyCase)
{
    const struct {
        const char* name;
        file_kind kind;
    } cases[] = {
        {"a.sna", FILE_KIND_SNAPSHOT}, {"A.SNZ", FILE_KIND_SNAPSHOT}, {"a.dsk", FILE_KIND_DISK},
        {"a.DsZ", FILE_KIND_DISK},     {"a.kbd", FILE_KIND_KBD},      {"a.joy", FILE_KIND_JOY},
        {"a.cht", FILE_KIND_CHEATS},   {"a.zip", FILE_KIND_ZIP},      {"a.set", FILE_KIND_SETTINGS},
        {"a.dsk.zip", FILE_KIND_ZIP},  // the last extension counts
        {"a.zip.dsk", FILE_KIND_DISK},
        {"noext", FILE_KIND_OTHER},    {"a.", FILE_KIND_OTHER},       {"a.dskx", FILE_KIND_OTHER},
        {"dsk", FILE_KIND_OTHER},      {".dsk", FILE_KIND_DISK},      {"", FILE_KIND_OTHER},
    };
    for (const auto& c : cases) EXPECT_EQ(file_kind_of(c.name), c.kind) << c.name;
}

std::vector<std::string> listed_names()
{
    std::vector<std::string> names;
    for (int i = 0; i < listing.count; ++i) names.push_back(listing.order[i]->name);
    return names;
}

TEST_F(FileManager, SortPutsDirectoriesFirstFoldsCaseAndSortsHighBytesFirst)
{
    for (const char* d : {"disk/zeta", "disk/Alpha"}) mkdir(d, 0755);
    ASSERT_EQ(symlink("Alpha", "disk/linkdir"), 0);      // a link to a directory is one
    ASSERT_EQ(symlink("nowhere", "disk/dead.dsk"), 0);   // a dangling link is a file
    const char* files[] = {
        "cherry.dsk", "_x.dsk", "apple.dsk", "Banana.DSK",
        "\xE9t.dsk",   // 0xE9: lead of a two-byte character, and negative
        "\x81" "a.dsk", "\x81" "B.dsk",  // the byte after a lead compares unchanged: B before a
        "\x80x.dsk",   // 0x80: not a lead, the lowest signed byte
    };
    for (const char* f : files) put(std::string("disk/") + f, "");
    const std::vector<std::string> expected = {
        "..", "Alpha/", "linkdir/", "zeta/",
        "\x80x.dsk", "\x81" "B.dsk", "\x81" "a.dsk", "\xE9t.dsk",
        "apple.dsk", "Banana.DSK", "cherry.dsk", "dead.dsk",
        "_x.dsk",  // a-z fold to A-Z, which sort before "_"
    };
    ASSERT_EQ(directory_list("./disk/", FILE_KIND_DISK), int(expected.size()));
    EXPECT_EQ(listed_names(), expected);
}

TEST_F(FileManager, AnyBytesInNamesSortIntoOneOrderAndDraw)
{
    // Names of 1..255 random bytes (no "/", NUL or "."), lead bytes at the end included.
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFF; };
    std::set<std::string> names{"\x81", "\xE0", "a\x9F", "A\x81"};
    while (names.size() < 300) {
        std::string name(size_t(next() % 255 + 1), ' ');
        for (char& c : name) {
            do c = char(next() % 255 + 1); while (c == '/' || c == '.');
        }
        names.insert(name);
    }
    for (const std::string& n : names) put("disk/" + n, "");
    ASSERT_EQ(directory_list("./disk/", FILE_KIND_OTHER), int(names.size()) + 1);
    for (int i = 1; i < listing.count; ++i)
        for (int j = i + 1; j < listing.count; ++j)
            ASSERT_LE(entry_sort(listing.order[i], listing.order[j]), 0) << i << " " << j;
    std::set<std::string> listed;
    for (int i = 1; i < listing.count; ++i) listed.insert(listing.order[i]->name);
    EXPECT_EQ(listed, names);
    browse(FILE_KIND_OTHER, tap(JOY_BUTTON_RIGHT, 29) + tap(JOY_BUTTON_DOWN, 15));
    EXPECT_EQ(browser_cursor, int(names.size()));
}

TEST_F(FileManager, ListsByKindSkippingHiddenNames)
{
    const std::string long_name = std::string(251, 'x') + ".dsk";  // 255 bytes
    for (const char* d : {"disk/sub", "disk/.hidden"}) mkdir(d, 0755);
    for (const std::string& f : {std::string(".h.dsk"), std::string("b.DSK"), std::string("a.dsz"),
                                 std::string("c.zip"), std::string("d.sna"), std::string("e.txt"),
                                 std::string("noext"), std::string("\xC3\xBC.dsk"), long_name})
        put("disk/" + f, "");
    for (const char* f : {"x.kbd", "y.zip", "Z.KBD", "w.joy"}) put(std::string("kbd/") + f, "");
    for (const char* f : {"s.sna", "t.SNZ", "u.zip", "v.dsk"}) put(std::string("snap/") + f, "");
    const struct {
        file_kind kind;
        std::vector<std::string> shown;
    } cases[] = {
        // 0xC3 is negative: "ü" first; the long name cut to 28 characters.
        {FILE_KIND_DISK, {"..", "sub/", "\xC3\xBC.dsk", "a.dsz", "b.DSK", "c.zip", std::string(28, 'x')}},
        {FILE_KIND_KBD, {"..", "x.kbd", "Z.KBD"}},  // no zip archives
        {FILE_KIND_SNAPSHOT, {"..", "s.sna", "t.SNZ", "u.zip"}},
        {FILE_KIND_OTHER, {"..", "sub/", "e.txt", "noext"}},  // the disk directory
    };
    for (const auto& c : cases) {
        const browser_screen s = browse(c.kind, {});
        EXPECT_EQ(s.names, c.shown) << "kind " << int(c.kind) << ": " << join(s.names);
        EXPECT_EQ(s.highlighted, "..");
    }
}

TEST_F(FileManager, WindowScrollingJumpsAndGoingUp)
{
    // 66 entries: "..", d00/ .. d29/, f00.dsk .. f34.dsk.
    char name[32];
    for (int i = 0; i < 30; ++i) {
        std::snprintf(name, sizeof name, "disk/d%02d", i);
        mkdir(name, 0755);
    }
    for (int i = 0; i < 35; ++i) {
        std::snprintf(name, sizeof name, "disk/f%02d.dsk", i);
        put(name, "");
    }
    const int RIGHT = JOY_BUTTON_RIGHT, LEFT = JOY_BUTTON_LEFT, UP = JOY_BUTTON_UP, DOWN = JOY_BUTTON_DOWN;
    const int X = JOY_BUTTON_X, Y = JOY_BUTTON_Y;
    const struct {
        const char* what;
        steps presses;
        const char* highlighted;
        int line;
        const char* dir;
    } cases[] = {
        {"start", {}, "..", 0, "./disk/"},
        {"RIGHT jumps ten", tap(RIGHT), "d09/", 10, "./disk/"},
        {"the window follows", tap(RIGHT, 2), "d19/", 19, "./disk/"},
        {"stops at the last", tap(RIGHT, 7), "f34.dsk", 19, "./disk/"},
        {"DOWN at the last", tap(RIGHT, 7) + tap(DOWN), "f34.dsk", 19, "./disk/"},
        {"LEFT in the window", tap(RIGHT, 7) + tap(LEFT), "f24.dsk", 9, "./disk/"},
        {"LEFT stops at the first", tap(DOWN) + tap(LEFT), "..", 0, "./disk/"},
        {"UP stops at the first", tap(DOWN) + tap(UP, 2), "..", 0, "./disk/"},
        {"held DOWN repeats after 0.4 s, then every 0.15 s", hold(DOWN, 760), "d03/", 4, "./disk/"},
        {"a diagonal is not exactly RIGHT", tap(JOY_BUTTON_DOWN_RIGHT), "d00/", 1, "./disk/"},
        {"RIGHT with LTRIGGER is not exactly RIGHT",
         steps{{step::press, JOY_BUTTON_LTRIGGER, 0, nullptr}} + tap(RIGHT) +
             steps{{step::release, JOY_BUTTON_LTRIGGER, 0, nullptr}},
         "..", 0, "./disk/"},
        {"entering highlights the first", tap(DOWN) + tap(X), "..", 0, "./disk/d00/"},
        {"Y puts the directory left on line 4", tap(RIGHT, 2) + tap(X) + tap(Y), "d19/", 3, "./disk/"},
        {"\"..\" goes up as Y", tap(RIGHT, 2) + tap(X) + tap(X), "d19/", 3, "./disk/"},
        {"up to the top: no \"..\"", tap(Y), "disk/", 1, "./"},
        {"nothing above the top", tap(Y, 2), "disk/", 1, "./"},
    };
    for (const auto& c : cases) {
        file_manager_reset();
        const browser_screen s = browse(FILE_KIND_DISK, c.presses);
        EXPECT_EQ(s.highlighted, c.highlighted) << c.what << ": " << join(s.names);
        EXPECT_EQ(s.highlighted_line, c.line) << c.what;
        EXPECT_STREQ(browser.dir, c.dir) << c.what;
        EXPECT_LE(s.names.size(), size_t(BROWSER_LINES)) << c.what;
    }
    // The top directory: the program's directories, sorted, without "..".
    const std::vector<std::string> top = {"cht/", "disk/", "joy/", "kbd/", "save/", "set/", "snap/", "txt/"};
    EXPECT_EQ(browse(FILE_KIND_DISK, tap(Y)).names, top);
}

TEST_F(FileManager, LetterSearchStepsThroughARunAndWraps)
{
    for (const char* f : {"GAME1.DSK", "GAME2.DSK", "HERO.DSK"}) put(std::string("disk/") + f, "");
    ASSERT_EQ(directory_list("./disk/", FILE_KIND_DISK), 4);  // "..", GAME1, GAME2, HERO
    const struct {
        const char* letters;
        std::vector<int> cursor;  // after each letter
        std::vector<int> found;
    } cases[] = {
        {"ggg", {1, 2, 1}, {1, 1, 1}},
        {"Gg", {1, 2}, {1, 1}},      // case does not matter
        {"gh", {1, 3}, {1, 1}},
        {"ghg", {1, 3, 1}, {1, 1, 1}},
        {"gzgg", {1, 1, 1, 2}, {1, 0, 1, 1}},  // not found: nothing moves, the search ends
        {".", {0}, {1}},
    };
    for (const auto& c : cases) {
        file_manager_reset();
        for (size_t i = 0; c.letters[i]; ++i) {
            EXPECT_EQ(browser_letter_search(c.letters[i]), c.found[i]) << c.letters << " #" << i;
            EXPECT_EQ(browser_cursor, c.cursor[i]) << c.letters << " #" << i;
        }
    }
}

TEST_F(FileManager, CommentLineAndThumbnailOfTheHighlightedFile)
{
    mkdir("disk/sub", 0755);
    for (const char* f : {"GAME1.DSK", "GAME2.DSK", "plain.dsk"}) put(std::string("disk/") + f, "");
    const std::string long_line = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";  // 62
    put("txt/game1.txt", long_line + "\nsecond line\n");
    put("txt/GAME2.TXT", "Short one\r\nnext\n");
    put("txt/plain.txt.bak", "not a comment");
    mkdir("txt/sub.txt", 0755);  // a directory is no comment file
    const uint16_t red = colour_rgb(255, 0, 0);
    SDL_Surface* picture = thumbnail_surfaces[0];
    SDL_FillRect(picture, nullptr, red);
    ASSERT_EQ(png_write(picture, "save/sav_game1_0.png"), 1);
    ASSERT_EQ(png_write(picture, "save/sav_plain.png"), 1);  // no slot number: not indexed

    const int DOWN = JOY_BUTTON_DOWN;
    const struct {
        int downs;
        std::string comment;
        bool thumbnail;
    } cases[] = {
        {1, "", false},                          // sub/: a directory has neither
        {2, long_line.substr(0, 49), true},      // 49 characters framed by blanks
        {3, "Short one", false},                 // cut at "\r"
        {4, "", false},
    };
    for (const auto& c : cases) {
        file_manager_reset();
        const browser_screen s = browse(FILE_KIND_DISK, tap(DOWN, c.downs));
        EXPECT_EQ(s.comment, c.comment) << c.downs;
        EXPECT_EQ(*pixel_address(185, 140) == red, c.thumbnail) << c.downs;
    }
}

TEST_F(FileManager, DeleteAfterConfirmation)
{
    const struct {
        int answer;
        bool removed;
        std::vector<std::string> shown;
    } cases[] = {
        {JOY_BUTTON_X, true, {"..", "b.dsk"}},
        {JOY_BUTTON_B, false, {"..", "a.dsk", "b.dsk"}},
    };
    for (const auto& c : cases) {
        put("disk/a.dsk", "");
        put("disk/b.dsk", "");
        file_manager_reset();
        browser_screen asked;
        const steps s = tap(JOY_BUTTON_DOWN) + steps{{step::press, JOY_BUTTON_RTRIGGER, 0, nullptr}} +
                        act([&] { asked = screen_read(); }) + steps{{step::release, JOY_BUTTON_RTRIGGER, 0, nullptr}} +
                        tap(c.answer);
        const browser_screen after = browse(FILE_KIND_DISK, s);
        const std::string red = host_text_colour(255, 0, 0);
        int questions = 0;
        for (const screen_line& l : asked.all)
            questions += (l.y == 70 && l.x == 190 && l.colour == red && l.text == "Delete a file") +
                         (l.y == 80 && l.x == 170 && l.colour == red && l.text == "press X to confirm !");
        EXPECT_EQ(questions, 2);
        EXPECT_EQ(exists("disk/a.dsk"), !c.removed);
        EXPECT_EQ(after.names, c.shown) << join(after.names);
    }
    // RTRIGGER on a directory asks nothing.
    file_manager_reset();
    EXPECT_EQ(browse(FILE_KIND_DISK, tap(JOY_BUTTON_RTRIGGER)).names,
              (std::vector<std::string>{"..", "a.dsk", "b.dsk"}));
}

TEST_F(FileManager, ChosenFileGoesToTheLoaderOfItsKind)
{
    const struct {
        file_kind kind;
        const char* path;
        const char* content;
        int result;
    } cases[] = {
        {FILE_KIND_SETTINGS, "set/game.set", "cpc_view_fps=1\n", FILE_MANAGER_LOADED},
        {FILE_KIND_KBD, "kbd/k.kbd", "", FILE_MANAGER_LOADED},
        {FILE_KIND_JOY, "joy/j.joy", "", FILE_MANAGER_LOADED},
        {FILE_KIND_CHEATS, "cht/c.cht", "1,10,5,lives\n", FILE_MANAGER_LOADED},
        {FILE_KIND_DISK, "disk/bad.dsk", "not a disk", FILE_MANAGER_FAILED},
        {FILE_KIND_DISK, "disk/bad.zip", "not a zip", FILE_MANAGER_FAILED},
        {FILE_KIND_SNAPSHOT, "snap/bad.sna", "not a snapshot", FILE_MANAGER_FAILED},
    };
    for (const auto& c : cases) {
        put(c.path, c.content);
        file_manager_reset();
        EXPECT_EQ(run(c.kind, tap(JOY_BUTTON_DOWN) + tap(JOY_BUTTON_X)), c.result) << c.path;
        std::remove(c.path);
    }
    EXPECT_EQ(cpc_settings.cpc_view_fps, 1);
    EXPECT_EQ(cheat_slots[0].state, CHEAT_ENABLED);

    // Removed between the listing and the choice: it cannot be examined.
    put("set/gone.set", "");
    file_manager_reset();
    EXPECT_EQ(run(FILE_KIND_SETTINGS, tap(JOY_BUTTON_DOWN) + act([] { std::remove("set/gone.set"); }) +
                                          tap(JOY_BUTTON_X)),
              FILE_MANAGER_FAILED);
    EXPECT_EQ(run(FILE_KIND_SETTINGS, tap(JOY_BUTTON_SELECT)), FILE_MANAGER_LEFT);
}

TEST_F(FileManager, RemembersTheDirectoryOfTheLastChoicePerKind)
{
    mkdir("disk/sub", 0755);
    put("disk/sub/x.dsk", "not a disk");
    const int DOWN = JOY_BUTTON_DOWN, X = JOY_BUTTON_X;
    EXPECT_EQ(run(FILE_KIND_DISK, tap(DOWN) + tap(X) + tap(DOWN) + tap(X)), FILE_MANAGER_FAILED);
    EXPECT_STREQ(start_directories[FILE_KIND_DISK], "./disk/sub/");
    EXPECT_EQ(browse(FILE_KIND_DISK, {}).names, (std::vector<std::string>{"..", "x.dsk"}));
    // Leaving keeps it, wherever the user went; other kinds keep their own.
    browse(FILE_KIND_DISK, tap(JOY_BUTTON_Y, 2));
    EXPECT_STREQ(start_directories[FILE_KIND_DISK], "./disk/sub/");
    EXPECT_STREQ(start_directories[FILE_KIND_OTHER], "./disk/");
    // A remembered directory that is gone lists only "..", and up leads out.
    ASSERT_EQ(std::system("rm -rf disk/sub"), 0);
    EXPECT_EQ(browse(FILE_KIND_DISK, {}).names, std::vector<std::string>{".."});
    EXPECT_EQ(browse(FILE_KIND_DISK, tap(X)).highlighted, "..");
    EXPECT_STREQ(browser.dir, "./disk/");
}

TEST_F(FileManager, ListingStopsAt2048EntriesAndStaysSorted)
{
    // 2048 names that compare equal (every case of "abcdefghijk") and 952 others.
    for (int bits = 0; bits < 2048; ++bits) {
        std::string name = "abcdefghijk.dsk";
        for (int i = 0; i < 11; ++i)
            if (bits & (1 << i)) name[size_t(i)] = char(name[size_t(i)] - 'a' + 'A');
        put("disk/" + name, "");
    }
    char name[32];
    for (int i = 0; i < 952; ++i) {
        std::snprintf(name, sizeof name, "disk/n%03d.dsk", i);
        put(name, "");
    }
    ASSERT_EQ(directory_list("./disk/", FILE_KIND_DISK), LISTING_MAX);
    EXPECT_STREQ(listing.order[0]->name, "..");
    std::set<std::string> unique;
    for (int i = 0; i < listing.count; ++i) unique.insert(listing.order[i]->name);
    EXPECT_EQ(unique.size(), size_t(LISTING_MAX));
    for (int i = 1; i + 1 < listing.count; ++i)
        ASSERT_LE(entry_sort(listing.order[i], listing.order[i + 1]), 0) << i;
    // The browser's jumps stop at the last of them.
    EXPECT_EQ(browse(FILE_KIND_DISK, tap(JOY_BUTTON_RIGHT, 210)).highlighted_line, BROWSER_LINES - 1);
    EXPECT_EQ(browser_cursor, LISTING_MAX - 1);
}

TEST_F(FileManager, UnreadableDirectoriesListOnlyTheParent)
{
    put("disk/file.dsk", "");
    mkdir("disk/locked", 0);
    const struct {
        const char* dir;
        int count;
    } cases[] = {
        {"./missing/", 1},
        {"./disk/file.dsk/", 1},  // not a directory
        {"./disk/locked/", 1},    // unreadable; empty when the tests run as root
    };
    for (const auto& c : cases) {
        EXPECT_EQ(directory_list(c.dir, FILE_KIND_DISK), c.count) << c.dir;
        EXPECT_STREQ(listing.order[0]->name, "..") << c.dir;
        EXPECT_EQ(listing.order[0]->is_directory, 1) << c.dir;
    }
    chmod("disk/locked", 0755);
    // An empty "./" lists nothing at all.
    ASSERT_EQ(std::system(("rm -rf '" + root + "'/*").c_str()), 0);
    EXPECT_EQ(directory_list("./", FILE_KIND_DISK), 0);
    EXPECT_TRUE(browse(FILE_KIND_DISK, tap(JOY_BUTTON_Y) + tap(JOY_BUTTON_X) + tap(JOY_BUTTON_RTRIGGER)).names.empty());
}

TEST_F(FileManager, DirectoriesTooDeepForThePathAreNotEntered)
{
    // 16 nested directories with 255-byte names; "./disk/" and 15 of them
    // (7 + 15 * 256 bytes) fit in a path, the 16th would not.
    const std::string name(255, 'd');
    ASSERT_EQ(chdir("disk"), 0);
    for (int level = 0; level < 16; ++level) {
        ASSERT_EQ(mkdir(name.c_str(), 0755), 0);
        ASSERT_EQ(chdir(name.c_str()), 0);
    }
    ASSERT_EQ(chdir(root.c_str()), 0);
    steps down_and_enter;
    for (int level = 0; level < 17; ++level) down_and_enter = down_and_enter + tap(JOY_BUTTON_DOWN) + tap(JOY_BUTTON_X);
    const browser_screen s = browse(FILE_KIND_DISK, down_and_enter);
    EXPECT_EQ(std::strlen(browser.dir), size_t(7 + 15 * 256));
    EXPECT_EQ(s.highlighted, std::string(28, 'd'));  // the 16th, listed but not entered
    browse(FILE_KIND_DISK, down_and_enter + tap(JOY_BUTTON_Y));
    EXPECT_EQ(std::strlen(browser.dir), size_t(7 + 14 * 256));
}

}  // namespace
