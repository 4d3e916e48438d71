// The file manager: file kinds, the listing (kinds, hidden names, links,
// the sort with its case folding, signed bytes and two-byte characters, every
// directory and the first 2048 files by name, unreadable directories), the
// browser driven by joystick and PC key events (window and scrolling, jumps,
// going up, long paths, the title, names cut in the middle, the directory
// line and the empty listing's message, the comment line and thumbnail,
// delete with confirmation and the slot records after it, Backspace and
// typed letters), the desktop's whole file system and its directory memory,
// the letter search and the loads with their results; then the real program
// through its menus (a 3,000-file directory; the desktop's directories).
//
// Each test runs in a mkdtemp directory that is the program directory, on
// SDL's dummy drivers and the virtual clock. Button and key steps are fed
// into SDL's queue by the button layer's input source, each one once the
// queue is empty and its delay has passed, so every press is seen by a poll
// of its own; what the browser showed is read back from the screen with
// host_text.
#include <gtest/gtest.h>

#include "tests/menu_run.h"
#include "tests/sdl_headless.h"

#include <SDL/SDL.h>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
#include "userdata/save_slots.h"
#include "tests/test_files.h"

namespace {

// One scripted step: a button goes down or up, or the test acts (looks at the
// screen, removes a file) at that moment of the run.
struct step {
    enum kind_t : uint8_t { press, release, act, key_down, key_up } kind;
    int button;                   // JOY_BUTTON_*; for a key, its SDL key symbol
    uint32_t after_ms;            // virtual time after the previous step
    std::function<void()> action; // act
    uint16_t unicode = 0;         // key_down: the character the key types
};

using steps = std::vector<step>;

steps operator+(steps a, const steps& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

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

// A PC key pressed and released; unicode is the character it types.
steps key(SDLKey sym, uint16_t unicode = 0)
{
    return {{step::key_down, int(sym), 0, nullptr, unicode}, {step::key_up, int(sym), 0, nullptr, 0}};
}

// Typed letters and digits, as the PC keyboard sends them.
steps typed(const std::string& text)
{
    steps s;
    for (char c : text) {
        const char lower = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
        s = s + key(SDLKey(lower), uint16_t(uint8_t(c)));
    }
    return s;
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

void push_key(const step& s)
{
    SDL_Event e{};
    e.key.type = s.kind == step::key_down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = s.kind == step::key_down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = SDLKey(s.button);
    e.key.keysym.unicode = s.unicode;
    ASSERT_EQ(SDL_PushEvent(&e), 0);
}

void feed()
{
    const uint32_t now = clock_ticks_ms();
    if (!sdl_queue_empty()) return;
    if (feeder.next < feeder.script.size()) {
        if (int32_t(now - feeder.due_ms) < 0) return;
        const step& s = feeder.script[feeder.next++];
        if (s.kind == step::act) s.action();
        else if (s.kind == step::key_down || s.kind == step::key_up) push_key(s);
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
constexpr int TITLE_Y = 5;         // the kind being chosen, at x = 0
constexpr int PLACE_Y = 218;       // the directory, or what it has none of, at x = 0

// What the browser's list area shows.
struct browser_screen {
    std::vector<std::string> names;  // the lines, top to bottom
    std::string highlighted;         // the highlighted name
    int highlighted_line = -1;       // its line, 0..19
    std::string comment;             // the comment line, or empty
    std::string title;               // the kind at the top left
    std::string place;               // the line below the list
    std::string place_colour;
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
        if (l.y == TITLE_Y && l.x == 0) s.title = l.text;
        if (l.y == PLACE_Y && l.x == 0) {
            s.place = l.text;
            s.place_colour = l.colour;
        }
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
        keyboard_types_cpc = false;
        file_manager_desktop = false;  // the handheld's relative paths unless a test asks for the desktop's
        file_manager_reset();
        button_event_source = feed;
    }

    void TearDown() override
    {
        button_event_source = nullptr;
        buttons_reset();
        keyboard_types_cpc = false;
        file_manager_desktop = saved_desktop;
        key_mapping_reset();
        joystick_settings_reset();
        cheats_clear();
        cpc_settings = saved_settings;
        ram_base = saved_ram;
        game_name_set("");
        ASSERT_EQ(chdir(saved_cwd), 0);
        file_manager_reset();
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
    bool saved_desktop = file_manager_desktop;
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
        {"a.cdt", FILE_KIND_TAPE},     {"a.TZX", FILE_KIND_TAPE},     {"a.csw", FILE_KIND_TAPE},
        {"a.Wav", FILE_KIND_TAPE},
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
    for (int i = 0; i < listing.count; ++i) names.push_back(listing.entries[size_t(i)].name);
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
            ASSERT_LE(entry_sort(&listing.entries[size_t(i)], &listing.entries[size_t(j)]), 0) << i << " " << j;
    std::set<std::string> listed;
    for (int i = 1; i < listing.count; ++i) listed.insert(listing.entries[size_t(i)].name);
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
    mkdir("tape", 0755);
    for (const char* f : {"a.cdt", "B.WAV", "c.zip", "d.dsk", "e.csw", "f.tzx"}) put(std::string("tape/") + f, "");
    const struct {
        file_kind kind;
        std::vector<std::string> shown;
    } cases[] = {
        // "<new blank disk>" first; 0xC3 is negative: "ü" first; the long name cut in the middle to 28 characters.
        {FILE_KIND_DISK,
         {"<new blank disk>", "..", "sub/", "\xC3\xBC.dsk", "a.dsz", "b.DSK", "c.zip", std::string(13, 'x') + "..." + std::string(8, 'x') + ".dsk"}},
        {FILE_KIND_KBD, {"..", "x.kbd", "Z.KBD"}},  // no zip archives
        {FILE_KIND_SNAPSHOT, {"..", "s.sna", "t.SNZ", "u.zip"}},
        {FILE_KIND_TAPE, {"..", "a.cdt", "B.WAV", "c.zip", "e.csw", "f.tzx"}},  // in tape/
        {FILE_KIND_OTHER, {"..", "sub/", "e.txt", "noext"}},  // the disk directory
    };
    for (const auto& c : cases) {
        const browser_screen s = browse(c.kind, {});
        EXPECT_EQ(s.names, c.shown) << "kind " << int(c.kind) << ": " << join(s.names);
        EXPECT_EQ(s.highlighted, "..") << "the new disk's line is one UP away";
    }
}

TEST_F(FileManager, WindowScrollingJumpsAndGoingUp)
{
    // 67 entries: "<new blank disk>", "..", d00/ .. d29/, f00.dsk .. f34.dsk; the
    // highlight starts on "..".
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
        {"start", {}, "..", 1, "./disk/"},
        {"RIGHT jumps ten", tap(RIGHT), "d09/", 11, "./disk/"},
        {"the window follows", tap(RIGHT, 2), "d19/", 19, "./disk/"},
        {"stops at the last", tap(RIGHT, 7), "f34.dsk", 19, "./disk/"},
        {"DOWN at the last", tap(RIGHT, 7) + tap(DOWN), "f34.dsk", 19, "./disk/"},
        {"LEFT in the window", tap(RIGHT, 7) + tap(LEFT), "f24.dsk", 9, "./disk/"},
        {"LEFT stops at the first", tap(DOWN) + tap(LEFT), "<new blank disk>", 0, "./disk/"},
        {"UP stops at the first", tap(DOWN) + tap(UP, 3), "<new blank disk>", 0, "./disk/"},
        {"held DOWN repeats after 0.4 s, then every 0.15 s", hold(DOWN, 760), "d03/", 5, "./disk/"},
        {"a diagonal is not exactly RIGHT", tap(JOY_BUTTON_DOWN_RIGHT), "d00/", 2, "./disk/"},
        {"RIGHT with LTRIGGER is not exactly RIGHT",
         steps{{step::press, JOY_BUTTON_LTRIGGER, 0, nullptr}} + tap(RIGHT) +
             steps{{step::release, JOY_BUTTON_LTRIGGER, 0, nullptr}},
         "..", 1, "./disk/"},
        {"entering highlights the first", tap(DOWN) + tap(X), "..", 1, "./disk/d00/"},
        {"Y puts the directory left on line 4", tap(RIGHT, 2) + tap(X) + tap(Y), "d19/", 3, "./disk/"},
        {"\"..\" goes up as Y", tap(RIGHT, 2) + tap(X) + tap(X), "d19/", 3, "./disk/"},
        {"up to the top: no \"..\"", tap(Y), "disk/", 2, "./"},
        {"nothing above the top", tap(Y, 2), "disk/", 2, "./"},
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
    const std::vector<std::string> top = {"<new blank disk>", "cht/", "disk/", "joy/", "kbd/", "save/", "set/", "snap/", "txt/"};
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
        {JOY_BUTTON_X, true, {"<new blank disk>", "..", "b.dsk"}},
        {JOY_BUTTON_B, false, {"<new blank disk>", "..", "a.dsk", "b.dsk"}},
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
    // RTRIGGER on a directory, or on the new disk's line, asks nothing.
    file_manager_reset();
    EXPECT_EQ(browse(FILE_KIND_DISK, tap(JOY_BUTTON_RTRIGGER)).names,
              (std::vector<std::string>{"<new blank disk>", "..", "a.dsk", "b.dsk"}));
    file_manager_reset();
    EXPECT_EQ(browse(FILE_KIND_DISK, tap(JOY_BUTTON_UP) + tap(JOY_BUTTON_RTRIGGER)).names,
              (std::vector<std::string>{"<new blank disk>", "..", "a.dsk", "b.dsk"}));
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
        {FILE_KIND_TAPE, "tape/bad.cdt", "not a tape", FILE_MANAGER_FAILED},
        {FILE_KIND_TAPE, "tape/bad.zip", "PK\x03\x04 not a zip", FILE_MANAGER_FAILED},
    };
    mkdir("tape", 0755);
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
    EXPECT_EQ(browse(FILE_KIND_DISK, {}).names, (std::vector<std::string>{"<new blank disk>", "..", "x.dsk"}));
    // Leaving keeps it, wherever the user went; other kinds keep their own.
    browse(FILE_KIND_DISK, tap(JOY_BUTTON_Y, 2));
    EXPECT_STREQ(start_directories[FILE_KIND_DISK], "./disk/sub/");
    EXPECT_STREQ(start_directories[FILE_KIND_OTHER], "./disk/");
    // A remembered directory that is gone gives way to the kind's own.
    ASSERT_EQ(std::system("rm -rf disk/sub"), 0);
    EXPECT_EQ(browse(FILE_KIND_DISK, {}).names, (std::vector<std::string>{"<new blank disk>", ".."}));
    EXPECT_STREQ(browser.dir, "./disk/");
    EXPECT_STREQ(start_directories[FILE_KIND_DISK], "./disk/sub/");  // until a file is chosen elsewhere
    // One that cannot be listed is entered all the same: it lists only "..", and up leads out.
    mkdir("disk/locked", 0);
    std::snprintf(start_directories[FILE_KIND_DISK], BROWSER_DIR_SIZE, "./disk/locked/");
    EXPECT_EQ(browse(FILE_KIND_DISK, {}).names, (std::vector<std::string>{"<new blank disk>", ".."}));
    EXPECT_EQ(browse(FILE_KIND_DISK, tap(X)).highlighted, "locked/");
    chmod("disk/locked", 0755);
}

// 3,000 files and directories read before, among and after them: every
// directory is listed, and the files kept are the first 2,048 by name,
// whatever order the directory gives them in; the end of the list says how
// many more there are.
TEST_F(FileManager, EveryDirectoryAndTheFirst2048FilesByName)
{
    char name[64];
    std::vector<std::string> directories;
    auto directory = [&](const char* n) {
        mkdir((std::string("disk/") + n).c_str(), 0755);
        directories.push_back(std::string(n) + "/");
    };
    directory("zz_first");
    // f0000 .. f2999 created in a scattered order; f1500 .. f1509 are directories.
    for (int k = 0; k < 3000; ++k) {
        const int i = (k * 1237) % 3000;  // 1237 is prime to 3000: every number once
        if (i >= 1500 && i < 1510) {
            std::snprintf(name, sizeof name, "f%04d", i);
            directory(name);
        } else {
            std::snprintf(name, sizeof name, "disk/f%04d.dsk", i);
            put(name, "");
        }
    }
    directory("aa_last");
    std::sort(directories.begin(), directories.end(), [](const std::string& a, const std::string& b) {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    });
    ASSERT_EQ(directory_list("./disk/", FILE_KIND_DISK), 1 + 12 + LISTING_FILE_MAX);
    EXPECT_STREQ(listing.entries[0].name, "..");
    for (size_t i = 0; i < directories.size(); ++i) EXPECT_EQ(listing.entries[1 + i].name, directories[i]) << i;
    // 2990 files: f0000 .. f2999 without the ten directories; the first 2048 are f0000 .. f2057.
    int expected = 0;
    for (int i = 0; i < LISTING_FILE_MAX; ++i, ++expected) {
        if (expected == 1500) expected = 1510;
        std::snprintf(name, sizeof name, "f%04d.dsk", expected);
        ASSERT_STREQ(listing.entries[size_t(13 + i)].name, name) << i;
    }
    EXPECT_EQ(listing.files_not_shown, 2990 - LISTING_FILE_MAX);
    // At the end of the list the browser says so.
    const browser_screen end = browse(FILE_KIND_DISK, tap(JOY_BUTTON_RIGHT, 210));
    EXPECT_EQ(end.highlighted, "f2057.dsk");
    EXPECT_EQ(end.highlighted_line, BROWSER_LINES - 2);
    EXPECT_EQ(end.names.back(), "(942 more files not shown)");
    EXPECT_EQ(browser_cursor, listing.count - 2) << "kept as the directory's own entry, below the new disk's line";
    // The top of the list shows the directories first.
    const browser_screen top = browse(FILE_KIND_DISK, tap(JOY_BUTTON_LEFT, 210));
    EXPECT_EQ(top.names[2], "aa_last/");
    EXPECT_EQ(top.names[13], "zz_first/");
}

// Directories too have a limit, far beyond any real one; the end of the list
// says how many it leaves out.
TEST_F(FileManager, DirectoriesBeyondTheirLimitAreCountedNotListed)
{
    char name[32];
    for (int i = 0; i < LISTING_DIRECTORY_MAX + 6; ++i) {
        std::snprintf(name, sizeof name, "disk/d%05d", i);
        ASSERT_EQ(mkdir(name, 0755), 0);
    }
    put("disk/game.dsk", "");
    ASSERT_EQ(directory_list("./disk/", FILE_KIND_DISK), 1 + LISTING_DIRECTORY_MAX + 1);
    EXPECT_EQ(listing.directories_not_shown, 6);
    EXPECT_STREQ(listing.entries[size_t(listing.count - 1)].name, "game.dsk");
    browser_cursor = listing.count - 1;
    EXPECT_EQ(browse(FILE_KIND_DISK, {}).names.back(), "(6 more directories not shown)");
}

// 2,048 names that compare equal (every case of "abcdefghijk") and 952 that
// sort after them: the cap keeps the equal ones, sorted, each once.
TEST_F(FileManager, FilesThatCompareEqualFillTheCapInOrder)
{
    for (int bits = 0; bits < 2048; ++bits) {
        std::string n = "abcdefghijk.dsk";
        for (int i = 0; i < 11; ++i)
            if (bits & (1 << i)) n[size_t(i)] = char(n[size_t(i)] - 'a' + 'A');
        put("disk/" + n, "");
    }
    char name[32];
    for (int i = 0; i < 952; ++i) {
        std::snprintf(name, sizeof name, "disk/n%03d.dsk", i);
        put(name, "");
    }
    ASSERT_EQ(directory_list("./disk/", FILE_KIND_DISK), 1 + LISTING_FILE_MAX);
    std::set<std::string> unique;
    for (int i = 1; i < listing.count; ++i) {
        unique.insert(listing.entries[size_t(i)].name);
        EXPECT_EQ(strcasecmp(listing.entries[size_t(i)].name, "abcdefghijk.dsk"), 0) << i;
    }
    EXPECT_EQ(unique.size(), size_t(LISTING_FILE_MAX));
    EXPECT_EQ(listing.files_not_shown, 952);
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
        EXPECT_STREQ(listing.entries[0].name, "..") << c.dir;
        EXPECT_EQ(listing.entries[0].is_directory, 1) << c.dir;
    }
    chmod("disk/locked", 0755);
    // An empty "./" lists nothing at all (the disk browser only its new disk's line).
    ASSERT_EQ(std::system(("rm -rf '" + root + "'/*").c_str()), 0);
    EXPECT_EQ(directory_list("./", FILE_KIND_DISK), 0);
    EXPECT_TRUE(browse(FILE_KIND_OTHER, tap(JOY_BUTTON_Y) + tap(JOY_BUTTON_X) + tap(JOY_BUTTON_RTRIGGER)).names.empty());
    EXPECT_EQ(browse(FILE_KIND_DISK, tap(JOY_BUTTON_Y) + tap(JOY_BUTTON_RTRIGGER)).names,
              std::vector<std::string>{"<new blank disk>"});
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
    EXPECT_EQ(s.highlighted, std::string(13, 'd') + "..." + std::string(11, 'd') + "/");  // the 16th, listed but not entered
    browse(FILE_KIND_DISK, down_and_enter + tap(JOY_BUTTON_Y));
    EXPECT_EQ(std::strlen(browser.dir), size_t(7 + 14 * 256));
}

// The top line names what is being chosen; a long name keeps its start and
// its end, so names that differ only at the end look different; the line
// below the list shows the directory.
TEST_F(FileManager, TitleNamesTheKindAndLongNamesKeepTheirEnds)
{
    const struct {
        file_kind kind;
        char drive;
        const char* title;
    } kinds[] = {
        {FILE_KIND_SNAPSHOT, 'A', "Snapshot"}, {FILE_KIND_DISK, 'A', "Disk A"},   {FILE_KIND_DISK, 'B', "Disk B"},
        {FILE_KIND_KBD, 0, "Keyboard"},       {FILE_KIND_JOY, 0, "Joystick"},    {FILE_KIND_CHEATS, 0, "Cheats"},
        {FILE_KIND_SETTINGS, 0, "Settings"},
    };
    for (const auto& k : kinds) {
        EXPECT_EQ(run(k.kind, tap(JOY_BUTTON_A), k.drive), FILE_MANAGER_LEFT);
        const browser_screen s = screen_read();
        EXPECT_EQ(s.title, k.title);
        EXPECT_EQ(s.all.front().colour, host_text_colour(0, 255, 0)) << s.all.front().text;
    }

    const std::string e_acute = "\xC3\xA9";  // one glyph, two bytes
    std::string accents;
    for (int i = 0; i < 30; ++i) accents += e_acute;
    const struct {
        std::string file;
        std::string shown;
    } names[] = {  // in display order
        {accents + ".dsk", accents.substr(0, 26) + "..." + accents.substr(0, 16) + ".dsk"},
        {"Exactly twenty-eight ch.dsk", "Exactly twenty-eight ch.dsk"},     // 27: whole
        {"Exactly twenty-eight cha.dsk", "Exactly twenty-eight cha.dsk"},   // 28: whole
        {"Exactly twenty-eight char.dsk", "Exactly twent...ght char.dsk"},  // 29: cut
        {"Some Long Game Title (Side A).dsk", "Some Long Gam...(Side A).dsk"},
        {"Some Long Game Title (Side B).dsk", "Some Long Gam...(Side B).dsk"},
    };
    for (const auto& n : names) put("disk/" + n.file, "");
    std::vector<std::string> expected{"<new blank disk>", ".."};
    for (const auto& n : names) expected.push_back(n.shown);
    const browser_screen s = browse(FILE_KIND_DISK, tap(JOY_BUTTON_DOWN, 6));
    EXPECT_EQ(s.names, expected) << join(s.names);
    EXPECT_EQ(s.place, "./disk/");
    EXPECT_EQ(s.place_colour, host_text_colour(255, 255, 255));
}

// The end of a path in `width` glyphs, as the line below the list cuts it.
std::string path_end(const std::string& path, size_t width)
{
    return path.size() <= width ? path : "..." + path.substr(path.size() - (width - 3));
}

// A listing without a file of the kind says what it lists and where, in
// yellow below the list; subdirectories and files of other kinds do not count.
TEST_F(FileManager, AnEmptyListingSaysWhatItListsAndWhere)
{
    const std::string yellow = host_text_colour(255, 255, 0);
    const struct {
        file_kind kind;
        const char* place;
    } cases[] = {
        {FILE_KIND_SNAPSHOT, "No snapshots in ./snap/"},      {FILE_KIND_DISK, "No disk images in ./disk/"},
        {FILE_KIND_KBD, "No keyboard files in ./kbd/"},       {FILE_KIND_JOY, "No joystick files in ./joy/"},
        {FILE_KIND_CHEATS, "No cheat files in ./cht/"},       {FILE_KIND_SETTINGS, "No settings files in ./set/"},
    };
    mkdir("disk/sub", 0755);
    put("disk/readme.txt", "");
    put("kbd/a.zip", "");  // zip archives hold disks and snapshots only
    for (const auto& c : cases) {
        const browser_screen s = browse(c.kind, {});
        EXPECT_EQ(s.place, c.place);
        EXPECT_EQ(s.place_colour, yellow) << c.place;
    }
    EXPECT_EQ(browse(FILE_KIND_DISK, {}).names, (std::vector<std::string>{"<new blank disk>", "..", "sub/"}));

    // On the desktop the path is absolute; a long one keeps its end.
    file_manager_desktop = true;
    file_manager_reset();
    const std::string deep = "disk/" + std::string(40, 'q') + "/";
    mkdir(deep.c_str(), 0755);
    std::snprintf(start_directories[FILE_KIND_DISK], BROWSER_DIR_SIZE, "%s/%s", root.c_str(), deep.c_str());
    const std::string prefix = "No disk images in ";
    EXPECT_EQ(browse(FILE_KIND_DISK, {}).place, prefix + path_end(root + "/" + deep, 53 - prefix.size()));
    // With a file the line shows the directory, in white.
    put(deep + "game.dsk", "");
    const browser_screen s = browse(FILE_KIND_DISK, {});
    EXPECT_EQ(s.place, path_end(root + "/" + deep, 53));
    EXPECT_EQ(s.place_colour, host_text_colour(255, 255, 255));
}

// The desktop's file manager starts in the kind's directory of the run
// directory, by its absolute path, and goes up above it to "/".
TEST_F(FileManager, OnTheDesktopFilesComeFromAnywhere)
{
    file_manager_desktop = true;
    file_manager_reset();
    EXPECT_EQ(start_directories[FILE_KIND_DISK], root + "/disk/");
    EXPECT_EQ(start_directories[FILE_KIND_SETTINGS], root + "/set/");
    const std::string run_name = root.substr(root.rfind('/') + 1) + "/";
    const std::string parent = root.substr(0, root.rfind('/') + 1);
    const int Y = JOY_BUTTON_Y;
    const struct {
        steps presses;
        std::string dir;
        std::string highlighted;
    } cases[] = {
        {{}, root + "/disk/", ".."},
        {tap(Y), root + "/", "disk/"},
        {tap(Y, 2), parent, run_name},
        {tap(Y, 2) + tap(JOY_BUTTON_X), root + "/", ".."},  // and back in, as into any directory
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        file_manager_reset();
        const browser_screen s = browse(FILE_KIND_DISK, c.presses);
        EXPECT_EQ(browser.dir, c.dir) << i;
        EXPECT_EQ(s.highlighted, c.highlighted) << i << ": " << join(s.names);
    }
    // Up to the top: "/" has no "..", and nothing is above it.
    int depth = 0;
    for (char ch : root) depth += ch == '/';
    const browser_screen top = browse(FILE_KIND_DISK, tap(Y, depth + 3));
    EXPECT_STREQ(browser.dir, "/");
    ASSERT_FALSE(top.names.empty());
    EXPECT_NE(top.names[0], "..");
    // (Under qemu-arm with a sysroot, "/" may list the sysroot's top instead.)
    const std::string first = root.substr(1, root.find('/', 1));
    if (std::find(top.names.begin(), top.names.end(), first) != top.names.end()) {
        EXPECT_EQ(top.highlighted, first);
    }
    EXPECT_TRUE(top.place == "/" || top.place == "No disk images in /") << top.place;
}

constexpr char MEMORY_FILE[] = "set/directories.txt";
constexpr char MEMORY_HEADER[] = "# The directory the file manager starts in, per kind of file\n";

// The directory of the last choice is kept across runs in set/directories.txt
// on the desktop: one "KIND=path" line for each kind not in its own directory.
TEST_F(FileManager, OnTheDesktopTheLastDirectoriesAreKeptAcrossRuns)
{
    char pattern[] = "/tmp/file_manager_outside_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string outside = pattern;
    ASSERT_EQ(mkdir((outside + "/sub").c_str(), 0755), 0);
    put(outside + "/sub/game.set", "cpc_view_fps=1\n");
    put(MEMORY_FILE, std::string(MEMORY_HEADER) + "settings=" + outside + "/\n");
    file_manager_desktop = true;
    file_manager_reset();  // a new run
    EXPECT_EQ(start_directories[FILE_KIND_SETTINGS], outside + "/");
    EXPECT_EQ(start_directories[FILE_KIND_DISK], root + "/disk/");
    const int DOWN = JOY_BUTTON_DOWN, X = JOY_BUTTON_X;
    EXPECT_EQ(run(FILE_KIND_SETTINGS, tap(DOWN) + tap(X) + tap(DOWN) + tap(X)), FILE_MANAGER_LOADED);
    EXPECT_EQ(read_all(MEMORY_FILE), std::string(MEMORY_HEADER) + "settings=" + outside + "/sub/\n");
    // A disk chosen in the kind's own directory adds no line; one in a subdirectory does.
    mkdir("disk/more", 0755);
    put("disk/a.dsk", "not a disk");
    put("disk/more/b.dsk", "not a disk");
    EXPECT_EQ(run(FILE_KIND_DISK, tap(DOWN, 2) + tap(X)), FILE_MANAGER_FAILED);
    EXPECT_EQ(read_all(MEMORY_FILE), std::string(MEMORY_HEADER) + "settings=" + outside + "/sub/\n");
    EXPECT_EQ(run(FILE_KIND_DISK, tap(JOY_BUTTON_UP, 2) + tap(DOWN) + tap(X) + tap(DOWN) + tap(X)), FILE_MANAGER_FAILED);
    EXPECT_EQ(read_all(MEMORY_FILE), std::string(MEMORY_HEADER) + "disk=" + root + "/disk/more/\nsettings=" +
                                         outside + "/sub/\n");
    file_manager_reset();  // the next run starts there
    EXPECT_EQ(start_directories[FILE_KIND_SETTINGS], outside + "/sub/");
    EXPECT_EQ(start_directories[FILE_KIND_DISK], root + "/disk/more/");
    const browser_screen s = browse(FILE_KIND_SETTINGS, {});
    EXPECT_EQ(s.names, (std::vector<std::string>{"..", "game.set"}));
    // No temporary file is left beside it.
    std::vector<std::string> in_set;
    if (DIR* d = opendir("set")) {
        while (const dirent* e = readdir(d))
            if (e->d_name[0] != '.') in_set.push_back(e->d_name);
        closedir(d);
    }
    EXPECT_EQ(in_set, std::vector<std::string>{"directories.txt"});
    ASSERT_EQ(std::system(("rm -rf '" + outside + "'").c_str()), 0);
}

// What the memory file may hold: only absolute directories of known kinds
// are taken; a remembered directory that has gone gives way to the kind's own.
TEST_F(FileManager, TheDirectoryMemoryTakesOnlyAbsoluteDirectoriesOfKnownKinds)
{
    const std::string own = root + "/disk/";
    const struct {
        std::string content;
        std::string disk;  // the disk kind's start directory afterwards
    } cases[] = {
        {"disk=/a/\n", "/a/"},
        {"DiSk=/a/\r\n", "/a/"},                       // any case; CR LF
        {"disk=/a/\ndisk=/b/\n", "/b/"},               // the last one counts
        {"disk=/a\n", own},                            // no final "/"
        {"disk=a/\n", own},                            // not absolute
        {"#disk=/a/\n", own},
        {"snapshot=/a/\n", own},
        {"tape=/a/\nunknown=/a/\n=/a/\ndisk\n", own},
        {"disk=/" + std::string(600, 'a') + "/\n", own},  // longer than a line: its rest is dropped
        {std::string("\0\xFF=\n\xFE\xFD\n", 7) + "disk=/c/", "/c/"},  // any bytes; no final line feed
        {"", own},
    };
    file_manager_desktop = true;
    for (const auto& c : cases) {
        put(MEMORY_FILE, c.content);
        file_manager_reset();
        EXPECT_EQ(start_directories[FILE_KIND_DISK], c.disk) << c.content;
        EXPECT_EQ(start_directories[FILE_KIND_KBD], root + "/kbd/");
    }
    // "/a/" does not exist: the browser starts in the kind's own directory and keeps the memory.
    put(MEMORY_FILE, "disk=/nonexistent_dir_of_the_test/\n");
    file_manager_reset();
    browse(FILE_KIND_DISK, {});
    EXPECT_EQ(browser.dir, own);
    EXPECT_EQ(start_directories[FILE_KIND_DISK], std::string("/nonexistent_dir_of_the_test/"));
    // No regular file there: nothing is read, and the program does not wait for a writer.
    std::remove(MEMORY_FILE);
    ASSERT_EQ(mkfifo(MEMORY_FILE, 0644), 0);
    file_manager_reset();
    EXPECT_EQ(start_directories[FILE_KIND_DISK], own);
    std::remove(MEMORY_FILE);
    ASSERT_EQ(mkdir(MEMORY_FILE, 0755), 0);
    file_manager_reset();
    EXPECT_EQ(start_directories[FILE_KIND_DISK], own);
}

// The handheld keeps its directories for the run only, under "./".
TEST_F(FileManager, TheHandheldWritesNoDirectoryMemory)
{
    mkdir("disk/sub", 0755);
    put("disk/sub/x.dsk", "not a disk");
    put(MEMORY_FILE, "disk=/tmp/\n");
    file_manager_reset();
    EXPECT_STREQ(start_directories[FILE_KIND_DISK], "./disk/");
    EXPECT_EQ(run(FILE_KIND_DISK, tap(JOY_BUTTON_DOWN) + tap(JOY_BUTTON_X) + tap(JOY_BUTTON_DOWN) + tap(JOY_BUTTON_X)),
              FILE_MANAGER_FAILED);
    EXPECT_STREQ(start_directories[FILE_KIND_DISK], "./disk/sub/");
    EXPECT_EQ(read_all(MEMORY_FILE), "disk=/tmp/\n");
}

// PC keys: Backspace goes up in both keyboard modes; in the CPC-keyboard mode
// a letter or digit jumps to the next name with that initial, wrapping round,
// and the letter keys are no buttons there (but X still confirms a delete).
TEST_F(FileManager, PcKeysGoUpAndJumpToNames)
{
    mkdir("disk/apple", 0755);
    for (const char* f : {"1942.dsk", "banana.dsk", "Berry.dsk", "cherry.dsk"}) put(std::string("disk/") + f, "");
    // 0 "..", 1 apple/, 2 1942.dsk, 3 banana.dsk, 4 Berry.dsk, 5 cherry.dsk
    const struct {
        bool cpc_keyboard;
        steps presses;
        int cursor;
        const char* dir;
    } cases[] = {
        {false, tap(JOY_BUTTON_DOWN) + tap(JOY_BUTTON_X) + key(SDLK_BACKSPACE), 1, "./disk/"},
        {true, tap(JOY_BUTTON_DOWN) + tap(JOY_BUTTON_X) + key(SDLK_BACKSPACE), 1, "./disk/"},
        {true, key(SDLK_BACKSPACE) + key(SDLK_BACKSPACE), 1, "./"},  // nothing above the top
        {true, typed("b"), 3, "./disk/"},
        {true, typed("bb"), 4, "./disk/"},
        {true, typed("bbb"), 3, "./disk/"},  // round again
        {true, typed("B"), 3, "./disk/"},
        {true, typed("cb"), 3, "./disk/"},
        {true, tap(JOY_BUTTON_DOWN, 4) + typed("b"), 3, "./disk/"},  // the next after the highlight
        {true, typed("1a"), 1, "./disk/"},
        {true, typed("xyz"), 0, "./disk/"},  // no such names; X and Y choose and go up no more
        {false, typed("c"), 0, "./disk/"},   // letters jump only in the CPC-keyboard mode
        {false, typed("y"), 1, "./"},        // where Y is Y
        {true, key(SDLK_KP2, '2') + key(SDLK_KP2, '2'), 2, "./disk/"},  // the keypad is the d-pad
    };
    for (const auto& c : cases) {
        file_manager_reset();
        keyboard_types_cpc = c.cpc_keyboard;
        browse(FILE_KIND_DISK, c.presses);
        EXPECT_EQ(browser_cursor, c.cursor) << c.cpc_keyboard << " " << c.presses.size();
        EXPECT_STREQ(browser.dir, c.dir);
    }
    // In the console-button mode "a" is A and leaves.
    keyboard_types_cpc = false;
    EXPECT_EQ(run(FILE_KIND_DISK, typed("a")), FILE_MANAGER_LEFT);
    // In the CPC-keyboard mode the X key confirms a delete.
    keyboard_types_cpc = true;
    file_manager_reset();
    browse(FILE_KIND_DISK, typed("c") + tap(JOY_BUTTON_RTRIGGER) + typed("x"));
    EXPECT_FALSE(exists("disk/cherry.dsk"));
    EXPECT_EQ(menu_key_sink, nullptr) << "the browser gives the keys back";
}

// A save slot whose file the file manager deletes leaves the slot list; so
// does one whose file has gone when it is loaded.
TEST_F(FileManager, ADeletedSlotFileLeavesTheSlotList)
{
    for (int n : {0, 1, 2}) {
        put("save/sav_game_" + std::to_string(n) + ".snz", "not a snapshot");
    }
    game_name_set("game");
    for (int n : {0, 1, 2}) ASSERT_EQ(save_slots[n].used, 1) << n;
    // ./snap/ -> Y: "./" with snap/ highlighted; UP UP: save/; in it "..", sav_game_0, _1, _2.
    const int UP = JOY_BUTTON_UP, DOWN = JOY_BUTTON_DOWN, X = JOY_BUTTON_X;
    const browser_screen s = browse(FILE_KIND_SNAPSHOT, tap(JOY_BUTTON_Y) + tap(UP, 2) + tap(X) + tap(DOWN) +
                                                            tap(JOY_BUTTON_RTRIGGER) + tap(X));
    EXPECT_EQ(s.names, (std::vector<std::string>{"..", "sav_game_1.snz", "sav_game_2.snz"}));
    EXPECT_EQ(save_slots[0].used, 0);
    EXPECT_EQ(save_slots[1].used, 1);
    // Gone behind the program's back: the load fails and the record goes; a
    // file that is there but cannot be read keeps its slot.
    std::remove("save/sav_game_1.snz");
    EXPECT_NE(slot_snapshot_load(1), 0);
    EXPECT_EQ(save_slots[1].used, 0);
    EXPECT_NE(slot_snapshot_load(2), 0);
    EXPECT_EQ(save_slots[2].used, 1);
    // Deleting a slot whose file has gone clears it.
    std::remove("save/sav_game_2.snz");
    EXPECT_EQ(slot_delete(2), 0);
    EXPECT_EQ(save_slots[2].used, 0);
}

// --- through the real program ---

#define SKIP_WITHOUT_ROMS()                                                 \
    if (!program_run::exists(program_run::roms() + "/cpc6128.rom"))         \
    GTEST_SKIP() << program_run::roms() << "/cpc6128.rom not found: skipping"

const std::string HIGHLIGHT = "#00FFFF";
const std::string TITLE_GREEN = "#00FF00";
const std::string PLACE_WHITE = "#FFFFFF";
const std::string NOTE_YELLOW = "#FFFF00";

// A directory of 3,000 disks and some directories through "Load Disk B": the
// kind at the top, every directory at the start, names that differ at their
// ends told apart, and at the end of the list the files it leaves out.
TEST(FileManagerProgram, ABigDirectoryListsEveryDirectoryAndSaysWhatIsLeftOut)
{
    SKIP_WITHOUT_ROMS();
    menu_run m;
    const std::string disk = m.dir + "/disk/";
    char name[64];
    for (int i = 0; i < 2998; ++i) {
        std::snprintf(name, sizeof name, "f%04d.dsk", i);
        std::ofstream(disk + name).put('x');
    }
    for (const char* side : {"A Long Game Title (Side A).dsk", "A Long Game Title (Side B).dsk"})
        std::ofstream(disk + side).put('x');
    for (const char* d : {"zz_games", "b_more", "f1000_dir"}) mkdir((disk + d).c_str(), 0755);
    m.taps("DOWN", 3).tap("B").look("top");   // "Load Snapshot" highlighted first; "Load Disk B"
    m.tap("DOWN", 200).tap("DOWN", 200).tap("DOWN", 200).tap("DOWN", 200).tap("DOWN", 200).look("sides");
    m.hold("RIGHT", 40000).look("end");
    m.tap("A");
    ASSERT_EQ(m.finish(), 0) << m.output();

    const std::string top = m.host("top");
    EXPECT_TRUE(text_has_line(top, "5 0 " + TITLE_GREEN + " Disk B")) << top;
    EXPECT_TRUE(text_has_line(top, "15 0 #8482FF <new blank disk>")) << top;
    EXPECT_TRUE(text_has_line(top, "25 0 " + HIGHLIGHT + " ..")) << top;
    int y = 35;
    for (const char* line : {"b_more/", "f1000_dir/", "zz_games/", "A Long Game T...(Side A).dsk",
                             "A Long Game T...(Side B).dsk", "f0000.dsk"}) {
        EXPECT_TRUE(text_has_line(top, std::to_string(y) + " 0 #8482FF " + line)) << line << "\n" << top;
        y += 10;
    }
    EXPECT_EQ(highlighted(m.host("sides"), HIGHLIGHT), "A Long Game T...(Side B).dsk");
    const std::string end = m.host("end");
    // 3,000 files: the first 2,048 by name are f0000 .. f2045 after the two sides.
    EXPECT_EQ(highlighted(end, HIGHLIGHT), "f2045.dsk") << end;
    EXPECT_TRUE(text_has_line(end, "205 0 " + NOTE_YELLOW + " (952 more files not shown)")) << end;
}

#if !CPC_HANDHELD
// The desktop: "Load Disk A" starts in the run directory's disk/, says that it
// holds no disk, goes up above the run directory, and the next run starts in
// the directory of the last disk chosen.
TEST(FileManagerProgram, OnTheDesktopTheBrowserGoesAnywhereAndRemembers)
{
    SKIP_WITHOUT_ROMS();
    menu_run m;
    ASSERT_EQ(mkdir((m.dir + "/disk/sub").c_str(), 0755), 0);
    std::ofstream(m.dir + "/disk/sub/x.dsk") << "not a disk";
    const std::string run_name = m.dir.substr(m.dir.rfind('/') + 1);
    const std::string parent = m.dir.substr(0, m.dir.rfind('/') + 1);
    m.tap("DOWN").tap("B").look("empty");
    m.tap("Y").tap("Y").look("above");
    m.tap("B").taps("DOWN", 2).tap("B").tap("DOWN").tap("B").look("in_sub");  // back in, disk/, sub/
    m.tap("DOWN").tap("B", 20).look("chosen");
    ASSERT_EQ(m.finish(), 0) << m.output();

    const std::string empty = m.host("empty");
    EXPECT_TRUE(text_has_line(empty, "5 0 " + TITLE_GREEN + " Disk A")) << empty;
    EXPECT_TRUE(host_shows(empty, NOTE_YELLOW, "No disk images in " + m.dir + "/disk/")) << empty;
    const std::string above = m.host("above");
    EXPECT_EQ(highlighted(above, HIGHLIGHT), run_name + "/") << above;
    EXPECT_TRUE(host_shows(above, PLACE_WHITE, parent) || host_shows(above, NOTE_YELLOW, "No disk images in " + parent))
        << above;
    EXPECT_TRUE(host_shows(m.host("in_sub"), PLACE_WHITE, m.dir + "/disk/sub/")) << m.host("in_sub");
    EXPECT_TRUE(host_shows(m.host("chosen"), "#FF0000", "Can't load file !")) << m.host("chosen");
    EXPECT_EQ(m.file("set/directories.txt"),
              "# The directory the file manager starts in, per kind of file\ndisk=" + m.dir + "/disk/sub/\n");

    // The next run starts there.
    m.script.clear();
    m.now_ms = 2000;
    m.tap("DOWN").tap("B").look("next_run").tap("A");
    ASSERT_EQ(m.finish(), 0) << m.output();
    const std::string next = m.host("next_run");
    EXPECT_TRUE(host_shows(next, PLACE_WHITE, m.dir + "/disk/sub/")) << next;
    EXPECT_TRUE(text_has_line(next, "35 0 #8482FF x.dsk")) << next;
}
#endif

}  // namespace
