// The disk explorer: the automatic choice of the command to type (run list,
// CP/M Plus system disks, BAS / no extension / BIN preference, |CPM, the
// menu), the RETURN of psp_explore_disk 3, the run list's reading rules and
// bounds, and the menu's window, buttons and exit chord.
//
// The catalogue is set directly; typed text is read from controls_state.
// Headless SDL on the virtual clock; buttons from tests/menu_feed.h.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "controls/key_mapping.h"
#include "core/settings.h"
#include "host/draw.h"
#include "menus/disk_explorer.h"
#include "menus/main_menu.h"
#include "storage/catalogue.h"
#include "storage/disk.h"
#include "storage/disk_image.h"
#include "tests/disk_image_builder.h"
#include "tests/menu_feed.h"
#include "userdata/game_files.h"

namespace {

// Puts names straight into the catalogue globals, so the explorer's choices can be tested without
// reading a directory from a disk. The whole name table is zeroed first, so no name of an earlier
// case stays behind a shorter list.
void catalogue_set(const std::vector<std::string>& names, int invalid)
{
    std::memset(catalogue_names, 0, sizeof catalogue_names);
    catalogue_count = 0;
    for (const std::string& name : names)
        std::snprintf(catalogue_names[catalogue_count++], CATALOGUE_NAME_SIZE, "%s", name.c_str());
    catalogue_invalid = invalid;
}

// The length bounds the text, so a line feed at its end, which stands for RETURN, is compared too.
std::string typed() { return std::string(controls_state.typed_text, size_t(controls_state.typed_length)); }

// Each load replaces the list: an empty text leaves no entry, which SetUp and TearDown use to
// clear it.
void run_list_set(const std::string& text) { run_list_text_load(text.data(), text.size()); }

class DiskExplorer : public ::testing::Test {
protected:
    int32_t saved_explore = 0;

    void SetUp() override
    {
        headless_sdl_setup();
        // A fatal assertion inside a helper only leaves that helper, so SetUp has to look for it
        // here before starting SDL.
        if (HasFatalFailure()) return;
        ASSERT_EQ(sdl_startup(), 1) << SDL_GetError();
        saved_explore = cpc_settings.psp_explore_disk;
        controls_reset();
        run_list_set("");
        // The name the run list is searched for: "GAME=" and "game=" entries match it in any
        // letter case, "Other=" does not.
        game_name_set("Game");
        catalogue_set({}, 0);
        menu_feed_start();
        disk_explorer_message_hook = main_menu_message;
    }

    // GoogleTest runs all the tests of one process over the same globals, so the feed, typed text,
    // catalogue, run list and setting are put back here.
    void TearDown() override
    {
        menu_feed_stop();
        controls_reset();
        catalogue_set({}, 0);
        run_list_set("");
        cpc_settings.psp_explore_disk = saved_explore;
    }
};

// One automatic choice: the catalogue, its invalid mark, the run list's text and the setting go
// in, and the whole typed text comes out. The expected text has no closing quote, and ends in a
// line feed only where the setting is 3.
struct auto_run_case {
    const char* about;
    std::vector<std::string> names;
    int invalid;
    const char* run_list;
    int explore;  // psp_explore_disk
    const char* expected;
};

// The kind of file decides before its place in the list: START.BAS wins though it comes third, and
// the order counts only between two of a kind, as ONE.BIN before TWO.BIN. "MENU." is a name with
// an empty extension. README.TXT is none of the three kinds, so with an invalid catalogue the
// choice falls through to |CPM.
const auto_run_case auto_run_cases[] = {
    {"BAS first", {"LOADER.BIN", "MENU.", "START.BAS"}, 0, "", 2, "RUN\"START.BAS"},
    {"then no extension", {"LOADER.BIN", "MENU."}, 0, "", 2, "RUN\"MENU."},
    {"then BIN", {"DATA.DAT", "LOADER.BIN"}, 0, "", 2, "RUN\"LOADER.BIN"},
    {"first of a kind", {"ONE.BIN", "TWO.BIN"}, 0, "", 2, "RUN\"ONE.BIN"},
    {"extension in any case", {"README.TXT", "intro.Bas"}, 0, "", 2, "RUN\"intro.Bas"},
    {"RETURN with 3", {"START.BAS"}, 0, "", 3, "RUN\"START.BAS\n"},
    {"run list before the disk", {"START.BAS"}, 0, "Game=DISC\n", 2, "RUN\"DISC"},
    {"run list with RETURN", {}, 0, "GAME=DISC\n", 3, "RUN\"DISC\n"},
    {"|cpm in any case", {"START.BAS"}, 0, "game=|cpm\n", 2, "|CPM"},
    {"|CPM with RETURN", {}, 0, "game=|Cpm\n", 3, "|CPM\n"},
    {"other game's entry", {"START.BAS"}, 0, "Other=DISC\n", 2, "RUN\"START.BAS"},
    {"invalid catalogue", {}, 1, "", 2, "|CPM"},
    {"nothing to run, invalid", {"README.TXT"}, 1, "", 3, "|CPM\n"},
};

TEST_F(DiskExplorer, AutoRunChoosesTheCommand)
{
    for (const auto_run_case& c : auto_run_cases) {
        SCOPED_TRACE(c.about);
        controls_reset();
        catalogue_set(c.names, c.invalid);
        run_list_set(c.run_list);
        cpc_settings.psp_explore_disk = c.explore;
        // 1 means that a command was typed; 0 is the result when the choice was left to the menu
        // and nothing was picked.
        EXPECT_EQ(disk_auto_run(), 1);
        EXPECT_EQ(typed(), c.expected);
        // The automatic choice starts the countdown at 12, a choice made in the menu at 10.
        EXPECT_EQ(controls_state.typed_countdown, 12);
    }
    EXPECT_TRUE(menu_feed.looks.empty());
}

// |CPM where CP/M can start: a CP/M Plus system disk (boot sector &41 on
// track 0, CP/M Plus's .EMS file) starts CP/M though it holds BASIC tools,
// the run list still first; the same names on a data disk run its BASIC
// program. A catalogue marked invalid types |CPM on a system disk, and opens
// the menu on a data disk, where |CPM could only report a read failure.
TEST_F(DiskExplorer, AutoRunTypesCpmWhereCpmCanStart)
{
    // By the names alone BANKMAN.BAS would be run; only the .EMS file together with first sector
    // &41 turns the choice to |CPM.
    const std::vector<std::string> names = {"C10CPM3.EMS", "BANKMAN.BAS", "PIP.COM", "BANKMAN.BIN"};
    const struct {
        uint8_t first_sector;  // of the disk in drive A
        std::vector<std::string> names;
        int invalid;
        const char* run_list;
        int result;
        const char* expected;
    } cases[] = {
        {0x41, names, 0, "", 1, "|CPM\n"},
        {0x41, names, 0, "game=BANKMAN\n", 1, "RUN\"BANKMAN\n"},
        {0xC1, names, 0, "", 1, "RUN\"BANKMAN.BAS\n"},
        {0x41, {}, 1, "", 1, "|CPM\n"},
        {0xC1, {}, 1, "", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.first_sector) + ": " + c.expected);
        // The image supplies the sector numbers of drive A; the names to choose from come from
        // catalogue_set() below.
        const std::vector<uint8_t> image = standard_image(test_disk_make(3, 1, 9, c.first_sector));
        ASSERT_EQ(disk_image_load_memory(image.data(), image.size(), DISK_DRIVE_A), DISK_LOADED);
        controls_reset();
        catalogue_set(c.names, c.invalid);
        run_list_set(c.run_list);
        cpc_settings.psp_explore_disk = 3;
        // The last case expects 0 without any button fed: its list is empty, so the menu shows its
        // message and returns by itself.
        EXPECT_EQ(disk_auto_run(), c.result);
        EXPECT_EQ(typed(), c.expected);
    }
    // A data disk left in drive A would make the invalid catalogues of the table above open the
    // menu instead of typing |CPM.
    disk_drive_clear(DISK_DRIVE_A);
}

TEST_F(DiskExplorer, AutoRunWithNothingToRunOpensTheMenu)
{
    catalogue_set({}, 0);
    feed_look();
    EXPECT_EQ(disk_auto_run(), 0) << "an empty list: the menu says so and returns";
    EXPECT_EQ(controls_state.typed_countdown, 0);
    ASSERT_EQ(menu_feed.looks.size(), 1u);
    EXPECT_EQ(screen_item(menu_feed.looks[0], 110, 140), coloured(255, 255, 0, "No file on disk !"))
        << menu_feed.looks[0];

    // A new feed drops the first look, so the count of one below is for the second menu only.
    menu_feed_start();

    // A valid catalogue with names, but none of a kind that can be run: the menu lists them and
    // waits for a button.
    catalogue_set({"README.TXT", "DATA.DAT"}, 0);
    feed_look();
    feed_tap(JOY_BUTTON_SELECT);
    EXPECT_EQ(disk_auto_run(), 0);
    EXPECT_EQ(controls_state.typed_countdown, 0) << "nothing typed";
    ASSERT_EQ(menu_feed.looks.size(), 1u);
    EXPECT_EQ(screen_item(menu_feed.looks[0], 5, 10), coloured(0, 255, 255, "README.TXT"));
}

struct lookup_case {
    const char* about;
    const char* text;
    const char* name;
    const char* expected;  // null: no entry
};

// An empty command is still an entry, unlike a missing one, which gives null. Blanks count on both
// sides of "=": "GAME " and "GAME" are different names, and " two words " keeps both its blanks
// while the CR and what follows are cut.
const lookup_case lookup_cases[] = {
    {"other letter case", "Game=RUN1\n", "GAME", "RUN1"},
    {"a blank before =", "GAME =X\n", "GAME", nullptr},
    {"is part of the name", "GAME =X\n", "GAME ", "X"},
    {"the pair read last wins", "GAME=A\ngame=B\n", "Game", "B"},
    {"# lines skipped", "#GAME=A\n", "GAME", nullptr},
    {"lines without =", "GAME\nGAME A\n", "GAME", nullptr},
    {"no trimming, cut at CR", "GAME= two words \r\nX=Y\n", "GAME", " two words "},
    {"first = splits", "GAME=A=B\n", "GAME", "A=B"},
    {"empty command", "GAME=\n", "GAME", ""},
    {"no line feed at the end", "A=1\nGAME=2", "GAME", "2"},
};

TEST_F(DiskExplorer, RunListLookupRules)
{
    for (const lookup_case& c : lookup_cases) {
        SCOPED_TRACE(c.about);
        run_list_set(c.text);
        const char* found = run_list_lookup(c.name);
        EXPECT_STREQ(found ? found : "(none)", c.expected ? c.expected : "(none)");
    }
}

TEST_F(DiskExplorer, RunListReadsLongLinesInPieces)
{
    // 600 characters of name: the first 511 hold no "=", the rest is a line of its own.
    run_list_set(std::string(600, 'N') + "=CMD\n");
    EXPECT_EQ(run_list_count, 1);
    // 600 - 511 leaves 89 letters before "=CMD", and these become the name.
    EXPECT_STREQ(run_list_lookup(std::string(89, 'N').c_str()), "CMD");
    // A command past the 511th character: cut there; the rest has no "=".
    run_list_set("GAME=" + std::string(600, 'c') + "\n");
    EXPECT_EQ(run_list_count, 1);
    ASSERT_NE(run_list_lookup("GAME"), nullptr);
    // "GAME=" takes 5 of the 511 characters, which leaves 506 for the command; the other 94 form a
    // piece without "=" and are dropped.
    EXPECT_EQ(std::strlen(run_list_lookup("GAME")), 506u);
}

TEST_F(DiskExplorer, RunListOfAnyContentStaysInItsBounds)
{
    std::string many;
    for (int i = 0; i < 10000; ++i) many += "N" + std::to_string(i) + "=C" + std::to_string(i) + "\n";
    run_list_set(many);
    EXPECT_EQ(run_list_count, RUN_LIST_MAX_PAIRS);
    // N0 to N4095 are 4096 pairs, so N4095 is the last one kept and N4096 the first one dropped.
    EXPECT_STREQ(run_list_lookup("n4095"), "C4095");
    EXPECT_EQ(run_list_lookup("N4096"), nullptr) << "pairs past the bound are not kept";

    // A fixed seed gives the same bytes in each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::string bytes(200000, '\0');
    // At least a quarter of the bytes are "=", so that many pieces become pairs; the others can be
    // any value, line feeds and zeros included.
    for (char& c : bytes) c = char(random() % 4 == 0 ? '=' : random() % 256);
    run_list_set(bytes);
    EXPECT_GT(run_list_count, 0);
    EXPECT_LE(run_list_count, RUN_LIST_MAX_PAIRS);
    // The results do not matter here, only that lookups among such entries return. A zero byte in
    // a slice ends the name early.
    for (int i = 0; i < 100; ++i) run_list_lookup(bytes.substr(size_t(i) * 7, 5).c_str());
}

TEST_F(DiskExplorer, RunListFromAFile)
{
    // mkdtemp() writes the directory's name over the X's, so this has to be a writable array.
    char pattern[] = "/tmp/disk_explorer_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string path = std::string(pattern) + "/run.txt";
    // Binary mode keeps the CR LF ends as written. The temporary stream closes at the end of the
    // statement, so the file is complete before it is loaded.
    std::ofstream(path, std::ios::binary) << "# games\r\nGame=DISC\r\nOther=|CPM\r\n";
    run_list_file_load(path.c_str());
    EXPECT_EQ(run_list_count, 2);
    EXPECT_STREQ(run_list_lookup("game"), "DISC");
    std::remove(path.c_str());
    run_list_file_load(path.c_str());
    EXPECT_EQ(run_list_count, 0) << "a missing file leaves the list empty";
    rmdir(pattern);
}

// The number in each name is its index in the list, so a name read from the screen tells which
// entry is on that line.
std::vector<std::string> numbered_names(int count)
{
    std::vector<std::string> names;
    char name[CATALOGUE_NAME_SIZE];
    for (int i = 0; i < count; ++i) {
        std::snprintf(name, sizeof name, "FILE%02d.BAS", i);
        names.push_back(name);
    }
    return names;
}

TEST_F(DiskExplorer, HoldingDownMovesAboutSixLinesASecondAndScrollsPastLineTwenty)
{
    catalogue_set(numbered_names(40), 0);
    feed_hold(JOY_BUTTON_DOWN, 2000);
    feed_look();
    feed_tap(JOY_BUTTON_A);
    EXPECT_EQ(disk_explorer_menu(), 0);
    const int after_two_seconds = explorer_cursor;
    EXPECT_GE(after_two_seconds, 12);
    EXPECT_LE(after_two_seconds, 15);
    EXPECT_EQ(explorer_top, 0) << "the highlight is still in the window";

    menu_feed_start();
    feed_hold(JOY_BUTTON_DOWN, 3400);
    feed_look();
    feed_tap(JOY_BUTTON_SELECT);
    EXPECT_EQ(disk_explorer_menu(), 0);
    // Below 20 the window has not moved and the next check would not hold. From there the
    // highlight stays on the last of 20 lines: with the cursor at 21 the window starts at 2.
    ASSERT_GE(explorer_cursor, 20);
    EXPECT_EQ(explorer_top, explorer_cursor - 19);
    ASSERT_EQ(menu_feed.looks.size(), 1u);
    const std::string& screen = menu_feed.looks[0];
    char first[CATALOGUE_NAME_SIZE], last[CATALOGUE_NAME_SIZE];
    std::snprintf(first, sizeof first, "FILE%02d.BAS", explorer_top);
    std::snprintf(last, sizeof last, "FILE%02d.BAS", explorer_cursor);
    EXPECT_EQ(screen_item(screen, 5, 10), coloured(128, 128, 255, first));
    // Lines are 10 apart from 5 on, so the twentieth is at 5 + 19 * 10 = 195.
    EXPECT_EQ(screen_item(screen, 195, 10), coloured(0, 255, 255, last)) << "the highlight on the last line";
}

TEST_F(DiskExplorer, WindowStopsAtTheEndsAndFollowsTheCursorUp)
{
    catalogue_set(numbered_names(40), 0);
    // At about six lines a second this is more than the 39 steps to the last entry, so the cursor
    // has to stop there.
    feed_hold(JOY_BUTTON_DOWN, 8000);
    feed_taps(JOY_BUTTON_UP, 20);
    feed_look();
    feed_tap(JOY_BUTTON_A);
    EXPECT_EQ(disk_explorer_menu(), 0);
    // 39 - 20 = 19, one above the window's first line, so the window moves up by one and shows 19
    // to 38.
    EXPECT_EQ(explorer_cursor, 19);
    EXPECT_EQ(explorer_top, 19) << "UP from 39 with the window at 20..39";
    ASSERT_EQ(menu_feed.looks.size(), 1u);
    EXPECT_EQ(screen_item(menu_feed.looks[0], 5, 10), coloured(0, 255, 255, "FILE19.BAS"));
    EXPECT_EQ(screen_item(menu_feed.looks[0], 195, 10), coloured(128, 128, 255, "FILE38.BAS"));
}

// B chooses as X does, as in every menu.
TEST_F(DiskExplorer, ShortListAndXOrBTypesTheHighlightedName)
{
    for (int button : {JOY_BUTTON_X, JOY_BUTTON_B}) {
        SCOPED_TRACE(button);
        controls_reset();
        catalogue_set({"ONE.BAS", "TWO.BIN", "DISC."}, 0);
        menu_feed_start();
        feed_taps(JOY_BUTTON_DOWN, 5);  // stops on the last entry
        feed_look();
        feed_tap(button);
        EXPECT_EQ(disk_explorer_menu(), 1);
        EXPECT_EQ(typed(), "RUN\"DISC.");
        EXPECT_EQ(controls_state.typed_countdown, 10);
        ASSERT_EQ(menu_feed.looks.size(), 1u);
        const std::string& screen = menu_feed.looks[0];
        EXPECT_EQ(screen_item(screen, 5, 10), coloured(128, 128, 255, "ONE.BAS"));
        // The third entry, at 5 + 2 * 10; five presses of DOWN moved the highlight only two lines.
        EXPECT_EQ(screen_item(screen, 25, 10), coloured(0, 255, 255, "DISC."));
        EXPECT_EQ(screen_item(screen, 35, 10), "") << "nothing below the last entry";
    }
}

TEST_F(DiskExplorer, OtherButtonsDoNothing)
{
    catalogue_set({"ONE.BAS", "TWO.BIN"}, 0);
    for (int button : {JOY_BUTTON_Y, JOY_BUTTON_LEFT, JOY_BUTTON_RIGHT, JOY_BUTTON_START}) feed_tap(button);
    feed_tap(JOY_BUTTON_A);
    EXPECT_EQ(disk_explorer_menu(), 0);
    // If an earlier button had closed the menu, the steps after it would still be waiting in the
    // feed.
    EXPECT_EQ(menu_feed.next, menu_feed.steps.size()) << "A, after the others, left the menu";
    EXPECT_EQ(explorer_cursor, 0);
    EXPECT_EQ(controls_state.typed_countdown, 0);
}

// START, LTRIGGER and RTRIGGER end the program, pressed in any order.
TEST_F(DiskExplorer, StartWithBothTriggersEndsTheProgram)
{
    // In this style GoogleTest starts the test program anew for the child instead of going on from
    // a bare fork, which matters when SDL may have threads running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Each of the three buttons comes first, second and last once.
    const int orders[][3] = {{JOY_BUTTON_START, JOY_BUTTON_LTRIGGER, JOY_BUTTON_RTRIGGER},
                             {JOY_BUTTON_LTRIGGER, JOY_BUTTON_RTRIGGER, JOY_BUTTON_START},
                             {JOY_BUTTON_RTRIGGER, JOY_BUTTON_START, JOY_BUTTON_LTRIGGER}};
    for (const auto& order : orders) {
        SCOPED_TRACE(order[0]);
        // The block runs in the child process. The menu itself has to end it with status 0; should
        // it return, the status is 3 and the check fails.
        EXPECT_EXIT(
            {
                catalogue_set({"ONE.BAS"}, 0);
                menu_feed_start();
                for (int button : order) feed_press(button);
                disk_explorer_menu();
                std::fprintf(stderr, "menu returned\n");
                std::exit(3);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

}  // namespace
