// The cheat menu: the user's RAM search through the real program (a byte
// poked in BASIC found, turned into a cheat and held against BASIC), the
// import screen of "cheat.txt" and the exit chord; in process, the match
// list, "Add Cheat" into empty slots and the second RAM bank, the slot
// items, "All", the lone-button rule, the line conversion of the import and
// the cheat-list reader on any content.
#include <gtest/gtest.h>

#include "tests/menu_feed.h"
#include "tests/sdl_headless.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "chipset/gate_array.h"
#include "core/settings.h"
#include "host/draw.h"
#include "host/host_text.h"
#include "menus/cheat_menu.h"
#include "tests/menu_run.h"
#include "userdata/cheat_list.h"
#include "userdata/cheats.h"
#include "userdata/game_files.h"

namespace {

const std::string HIGHLIGHT = "#00FFFF";
const std::string NORMAL = "#8482FF";
const std::string YELLOW = "#FFFF00";
const std::string SLOT_CURRENT = "#FF0084";

#define SKIP_WITHOUT_ROMS() \
    if (!program_run::exists(program_run::roms() + "/cpc6128.rom")) GTEST_SKIP() << "CPC ROMs not found in " << program_run::roms()

constexpr int ITEM_SCAN_OLD = 0;
constexpr int ITEM_ADD_CHEAT = 3;
constexpr int ITEM_SAVE_RAM = 4;
constexpr int ITEM_ENABLE = 5;
constexpr int ITEM_ALL = 6;
constexpr int ITEM_VALUE = 7;
constexpr int ITEM_IMPORT = 8;
constexpr int ITEM_EDIT = 9;
constexpr int ITEM_DELETE = 10;
constexpr int ITEM_BACK = 14;

// In process: a 128 KB RAM block of the test's own, the screen of a headless
// SDL, a fresh home directory, empty slots and list, saved_ram all zeros. The
// program-run tests of the suite use none of it.
class CheatMenu : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        headless_screen_start();
    }

    void SetUp() override
    {
        char pattern[] = "/tmp/cheat_menu_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        mkdir((dir + "/cht").c_str(), 0755);
        std::memcpy(saved_home, cpc_settings.home_dir, sizeof saved_home);
        std::memcpy(saved_game, game_name, sizeof saved_game);
        saved_ram_base = ram_base;
        saved_ram_size = cpc_settings.ram_size;
        std::snprintf(cpc_settings.home_dir, sizeof cpc_settings.home_dir, "%s", pattern);
        std::snprintf(game_name, sizeof game_name, "game");
        ram.assign(128 * 1024, 0);
        ram_base = ram.data();
        cpc_settings.ram_size = 128;
        cheats_clear();
        cheat_list_forget();
        scan_old = 0xA7;
        scan_new = 0x5C;
        poke_value = 0x42;
        cheat_menu_cursor = CHEAT_MENU_FIRST_CURSOR;
        selected_cheat = 0;
        import_cursor = import_top = 0;
        cheat_menu_open();  // saved_ram exists from here on
        ASSERT_NE(saved_ram, nullptr);
        std::memset(saved_ram, 0, SAVED_RAM_SIZE);
        cheat_rescan();
    }

    void TearDown() override
    {
        cheats_clear();
        cheat_list_forget();
        ram_base = saved_ram_base;
        cpc_settings.ram_size = saved_ram_size;
        std::memcpy(cpc_settings.home_dir, saved_home, sizeof saved_home);
        std::memcpy(game_name, saved_game, sizeof saved_game);
        ASSERT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
    }

    // Offsets that held scan_old when the RAM was saved and hold scan_new now.
    void plant(const std::vector<uint32_t>& offsets)
    {
        for (uint32_t o : offsets) {
            saved_ram[o] = scan_old;
            ram[o] = scan_new;
        }
        cheat_rescan();
    }
    static std::string screen()
    {
        cheat_menu_draw();
        return host_text();
    }
    static menu_result press(int item, button_mask mask)
    {
        cheat_menu_cursor = item;
        return cheat_menu_button(mask);
    }
    // The message a one-second message left on the screen, in yellow.
    static bool message_shown(const char* text) { return text_has_line(host_text(), "180 150 " + YELLOW + " " + text); }

    std::string dir;
    std::vector<uint8_t> ram;
    char saved_home[SETTINGS_PATH_MAX];
    char saved_game[GAME_NAME_SIZE];
    uint8_t* saved_ram_base = nullptr;
    int32_t saved_ram_size = 0;
};

// Types a line into BASIC and waits until it is in: typed text goes in at
// about five characters a second of the script's clock.
void type_line(menu_run& m, const std::string& text)
{
    m.command("type " + text + "\\n").wait(uint32_t(250 * text.size() + 1500));
}

// From the main menu (cursor on "Load Snapshot") into the cheat menu.
void open_cheats_from_main(menu_run& m) { m.taps("DOWN", 6).tap("B", 300); }

// The user's path: a byte poked from BASIC is saved with the first opening,
// changed, found by the search, made a cheat of value 07, and BASIC then reads
// 07 there even after poking another value. The values are computed, and a
// second POKE follows, so that neither lies elsewhere in RAM as well: BASIC
// keeps a literal in its tokenised line and the last value in its workspace,
// and those bytes would match too.
TEST_F(CheatMenu, RamSearchFindsAPokedByteAndTheCheatHoldsIt)
{
    SKIP_WITHOUT_ROMS();
    menu_run m;
    m.tap("SELECT", 3000);  // the menu of the first frame closes; BASIC boots
    type_line(m, "POKE &4000,250+3:POKE &4001,0");  // FD
    m.tap("SELECT", 300);
    open_cheats_from_main(m);
    m.look("first_opening");
    m.tap("A", 300).tap("SELECT", 1000);  // back to the main menu, back to BASIC
    type_line(m, "POKE &4000,5+6:POKE &4001,0");    // 0B
    m.tap("SELECT", 300).tap("B", 300);   // the main menu keeps its cursor on "Cheats"
    m.taps("UP", 11);                      // from "Load cheat" to "Scan Old"
    m.taps("LEFT", 6);                     // 03 -> FD
    m.tap("DOWN").taps("RIGHT", 8);        // Scan New: 03 -> 0B
    m.tap("DOWN").taps("RIGHT", 4);        // Poke Value: 03 -> 07
    m.tap("DOWN").look("searched");
    m.tap("B").look("added");
    m.tap("A", 300).tap("SELECT", 1000);
    type_line(m, "PRINT PEEK(&4000)");
    type_line(m, "POKE &4000,1");
    type_line(m, "PRINT PEEK(&4000)");
    m.look("basic");
    ASSERT_EQ(m.finish(), 0) << m.output();

    EXPECT_EQ(highlighted(m.host("first_opening"), HIGHLIGHT), "Load cheat") << m.host("first_opening");
    EXPECT_TRUE(host_shows(m.host("first_opening"), YELLOW, "Delete :")) << m.host("first_opening");
    // (A lone "-" is too small a mark for the host-text reader: it reads as a blank.)
    EXPECT_TRUE(host_shows(m.host("first_opening"), SLOT_CURRENT, "[ ]         Empty")) << m.host("first_opening");
    const std::string searched = m.host("searched");
    EXPECT_TRUE(host_shows(searched, NORMAL, "FD")) << searched;
    EXPECT_TRUE(host_shows(searched, NORMAL, "0B")) << searched;
    EXPECT_TRUE(host_shows(searched, NORMAL, "07")) << searched;
    EXPECT_EQ(highlighted(searched, HIGHLIGHT), "Add Cheat  :|4000") << searched;
    EXPECT_TRUE(host_shows(m.host("added"), SLOT_CURRENT, "[X] 4000-07 Cheat 4000")) << m.host("added");
    const std::string basic = m.cpc("basic");
    const size_t peek = basic.find("PRINT PEEK(&4000)\n 7\n");
    ASSERT_NE(peek, std::string::npos) << basic;
    // A POKE is undone by the next frame's cheat; a PEEK in a later line sees 7.
    EXPECT_NE(basic.find("POKE &4000,1\nReady\nPRINT PEEK(&4000)\n 7\n", peek), std::string::npos) << basic;
}

// The import screen: 22 lines of "cheat.txt" (blank lines dropped), pages of
// 22 with RIGHT and LEFT, B on a line that is no cheat does nothing, B on a
// cheat line imports it into the first empty slot; SELECT or A leave the
// screen (and only it); START+LTRIGGER+RTRIGGER ends the program with status 0.
TEST_F(CheatMenu, ImportScreenPagesImportsAndTheChordEndsTheProgram)
{
    SKIP_WITHOUT_ROMS();
    menu_run m;
    std::string list = "Cheats for the test game\n\n   \n";
    for (int i = 1; i < 30; ++i)
        list += i == 25 ? "3c2f-05 Infinite energy\n" : std::to_string(1000 + i) + "-1 line " + std::to_string(i) + "\n";
    std::ofstream(m.dir + "/cheat.txt") << list;
    open_cheats_from_main(m);
    m.taps("UP", 3).tap("B");                 // "Import : "
    m.tap("X").look("no_cheat");              // the title line converts to nothing
    m.tap("RIGHT").look("page");              // line 22, the window from line 1
    m.tap("RIGHT").look("end");               // fewer than 23 below: the last line
    m.tap("LEFT").taps("DOWN", 18).tap("B", 300).look("imported");
    m.tap("B").tap("SELECT", 300).look("left_import");
    m.tap("B").tap("A", 300).look("left_import_a");
    m.chord({"START", "LTRIGGER", "RTRIGGER"}, 100, "chord").wait(500);
    ASSERT_EQ(m.finish(3), 0) << "the chord left before the script's quit 3\n" << m.output();

    EXPECT_EQ(highlighted(m.host("no_cheat"), HIGHLIGHT), "Cheats for the test game") << m.host("no_cheat");
    EXPECT_TRUE(text_has_line(m.host("no_cheat"), "15 10 " + NORMAL + " 1001-1 line 1")) << m.host("no_cheat");
    EXPECT_TRUE(text_has_line(m.host("page"), "5 10 " + NORMAL + " 1001-1 line 1")) << m.host("page");
    EXPECT_TRUE(text_has_line(m.host("page"), "215 10 " + HIGHLIGHT + " 1022-1 line 22")) << m.host("page");
    EXPECT_TRUE(text_has_line(m.host("end"), "5 10 " + NORMAL + " 1008-1 line 8")) << m.host("end");
    EXPECT_TRUE(text_has_line(m.host("end"), "215 10 " + HIGHLIGHT + " 1029-1 line 29")) << m.host("end");
    EXPECT_TRUE(host_shows(m.host("imported"), SLOT_CURRENT, "[X] 3C2F-05 Infinite energy")) << m.host("imported");
    EXPECT_EQ(highlighted(m.host("imported"), HIGHLIGHT), "Import :") << m.host("imported");
    EXPECT_EQ(highlighted(m.host("left_import"), HIGHLIGHT), "Import :") << "SELECT leaves the import only\n"
                                                                         << m.host("left_import");
    EXPECT_TRUE(host_shows(m.host("left_import"), NORMAL, "[ ]         Empty")) << m.host("left_import");
    EXPECT_EQ(highlighted(m.host("left_import_a"), HIGHLIGHT), "Import :") << "A leaves the import only\n"
                                                                           << m.host("left_import_a");
}

// The exit chord in any order of pressing: a shoulder button first no
// longer opens the keyboard menu or resets the cheats before the chord is
// whole. Alone, LTRIGGER still opens the keyboard menu when it comes up.
TEST_F(CheatMenu, ExitChordInAnyOrderAndAShoulderButtonAlone)
{
    SKIP_WITHOUT_ROMS();
    const std::vector<std::vector<std::string>> orders = {
        {"LTRIGGER", "START", "RTRIGGER"}, {"RTRIGGER", "LTRIGGER", "START"}, {"START", "RTRIGGER", "LTRIGGER"}};
    for (const auto& order : orders) {
        SCOPED_TRACE(order[0]);
        menu_run m;
        open_cheats_from_main(m);
        for (const std::string& button : order) m.command("press " + button).wait(150);
        m.wait(500);
        EXPECT_EQ(m.finish(3), 0) << m.output();
    }
    menu_run m;
    open_cheats_from_main(m);
    m.tap("LTRIGGER", 300).look("keyboard");
    ASSERT_EQ(m.finish(), 0) << m.output();
    EXPECT_TRUE(host_shows(m.host("keyboard"), NORMAL, "Skin     :")) << m.host("keyboard");
}

std::vector<uint32_t> offsets_every_256(int n)
{
    std::vector<uint32_t> v;
    for (int i = 1; i <= n; ++i) v.push_back(uint32_t(0x100 * i));
    return v;
}

// Ten matches at most are listed, five to a line, with the count after them
// once more than nine match.
TEST_F(CheatMenu, MatchListShowsTenAndTheCount)
{
    struct row {
        int count;
        const char* first;   // at the line of "Add Cheat"
        const char* second;  // at the line below, or null
    };
    const row rows[] = {
        {0, "No match", nullptr},
        {1, "0100", nullptr},
        {5, "0100,0200,0300,0400,0500", nullptr},
        {6, "0100,0200,0300,0400,0500", ",0600"},
        {9, "0100,0200,0300,0400,0500", ",0600,0700,0800,0900"},
        {10, "0100,0200,0300,0400,0500", ",0600,0700,0800,0900,0A00 ... (10)"},
        {14, "0100,0200,0300,0400,0500", ",0600,0700,0800,0900,0A00 ... (14)"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.count);
        std::fill(ram.begin(), ram.end(), 0);
        std::memset(saved_ram, 0, SAVED_RAM_SIZE);
        plant(offsets_every_256(r.count));
        EXPECT_EQ(match_count, r.count);
        const std::string host = screen();
        EXPECT_TRUE(text_has_line(host, "35 90 " + NORMAL + " " + r.first)) << host;
        if (r.second)
            EXPECT_TRUE(text_has_line(host, "45 90 " + NORMAL + " " + r.second)) << host;
        else
            EXPECT_EQ(host.find("\n45 90 "), std::string::npos) << host;
    }
}

// Each of the first k matches, k = the empty slots (1 when none), becomes an
// enabled cheat of poke_value in the first empty slot, or the selected one.
TEST_F(CheatMenu, AddCheatFillsTheEmptySlotsOrTheSelectedOne)
{
    struct row {
        const char* name;
        uint32_t used;          // bit n: slot n holds an old cheat
        int selected;
        int matches;
        button_mask button;
        std::vector<int> filled;  // slots that get match 0, 1, ...
    };
    const row rows[] = {
        {"seven matches, two empty slots", 0x3FF & ~((1u << 2) | (1u << 6)), 0, 7, BUTTON_B, {2, 6}},
        {"three matches, every slot empty", 0, 5, 3, BUTTON_RIGHT, {0, 1, 2}},
        {"no slot empty: the selected one", 0x3FF, 4, 7, BUTTON_X, {4}},
        {"no match", 0x0F, 0, 0, BUTTON_LEFT, {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::fill(ram.begin(), ram.end(), 0);
        std::memset(saved_ram, 0, SAVED_RAM_SIZE);
        cheats_clear();
        for (int i = 0; i < CHEAT_COUNT; ++i)
            if (r.used & (1u << i)) cheat_slots[i] = cheat{CHEAT_DISABLED, uint32_t(0x10 + i), 0x99, "old"};
        selected_cheat = r.selected;
        const std::vector<uint32_t> offsets = offsets_every_256(r.matches);
        plant(offsets);
        EXPECT_EQ(press(ITEM_ADD_CHEAT, r.button), menu_result::stay);
        if (r.matches == 0) { EXPECT_TRUE(message_shown("No address to add !")) << host_text(); }
        for (int i = 0; i < CHEAT_COUNT; ++i) {
            SCOPED_TRACE(i);
            const cheat& c = cheat_slots[i];
            int match = -1;
            for (size_t j = 0; j < r.filled.size(); ++j)
                if (r.filled[j] == i) match = int(j);
            if (match >= 0) {
                char name[16];
                std::snprintf(name, sizeof name, "Cheat %04X", unsigned(offsets[size_t(match)]));
                EXPECT_EQ(c.state, CHEAT_ENABLED);
                EXPECT_EQ(c.address, offsets[size_t(match)]);
                EXPECT_EQ(c.value, 0x42);
                EXPECT_STREQ(c.description, name);
            } else if (r.used & (1u << i)) {
                EXPECT_EQ(c.state, CHEAT_DISABLED);
                EXPECT_EQ(c.address, uint32_t(0x10 + i));
                EXPECT_STREQ(c.description, "old");
            } else {
                EXPECT_EQ(c.state, CHEAT_EMPTY);
            }
        }
    }
}

// A match in the second 64 KB bank: the cheat is named by its five-digit
// offset and writes that very byte of the RAM block.
TEST_F(CheatMenu, MatchInTheSecondBankMakesACheatForThatByte)
{
    plant({0x1A2C4});
    ASSERT_EQ(match_count, 1);
    const std::string before = screen();
    EXPECT_TRUE(text_has_line(before, "35 90 " + NORMAL + " 1A2C4")) << before;
    press(ITEM_ADD_CHEAT, BUTTON_B);
    EXPECT_STREQ(cheat_slots[0].description, "Cheat 1A2C4");
    EXPECT_EQ(cheat_slots[0].address, 0x1A2C4u);
    const std::string after = screen();
    EXPECT_TRUE(text_has_line(after, "65 90 " + SLOT_CURRENT + " [X] 1A2C4-42 Cheat 1A2C4")) << after;
    ram[0x1A2C4] = 0;
    cheats_apply();
    EXPECT_EQ(ram[0x1A2C4], 0x42);
    EXPECT_EQ(ram[0xA2C4], 0) << "the RAM offset, not a Z80 address";
}

// The search bytes step within a byte; every action on the first five items
// rescans; "Save RAM" takes the RAM as it is now.
TEST_F(CheatMenu, SearchBytesWrapAndEveryActionRescans)
{
    scan_old = 0xFF;
    press(ITEM_SCAN_OLD, BUTTON_RIGHT);
    EXPECT_EQ(scan_old, 0x00);
    press(ITEM_SCAN_OLD + 1, BUTTON_LEFT);
    EXPECT_EQ(scan_new, 0x5B);
    poke_value = 0;
    press(ITEM_SCAN_OLD + 2, BUTTON_LEFT);
    EXPECT_EQ(poke_value, 0xFF);

    scan_old = 0;
    scan_new = 0x5C;
    cheat_rescan();
    ram[0x300] = 0x5C;  // changed behind the menu's back: the next action sees it
    for (int item = ITEM_SCAN_OLD; item <= ITEM_ADD_CHEAT; ++item) {
        SCOPED_TRACE(item);
        match_count = -1;
        press(item, BUTTON_X);
        EXPECT_EQ(match_count, 1);
    }
    scan_old = 0x5C;  // after the save the byte held 5C then and holds 5C now
    press(ITEM_SAVE_RAM, BUTTON_B);
    EXPECT_TRUE(message_shown("Ram saved !")) << host_text();
    EXPECT_EQ(match_count, 1);
    EXPECT_EQ(saved_ram[0x300], 0x5C);
}

// "All" gives every cheat the toggled state of the first one.
TEST_F(CheatMenu, AllTogglesEveryCheatFromTheFirstOne)
{
    cheat_slots[1] = cheat{CHEAT_ENABLED, 0x1000, 1, "one"};
    cheat_slots[3] = cheat{CHEAT_DISABLED, 0x3000, 3, "three"};
    cheat_slots[5] = cheat{7, 0x5000, 5, "five"};
    press(ITEM_ALL, BUTTON_B);
    for (int i : {1, 3, 5}) EXPECT_EQ(cheat_slots[i].state, CHEAT_DISABLED) << i;
    EXPECT_EQ(cheat_slots[0].state, CHEAT_EMPTY);
    const std::string host = screen();
    EXPECT_TRUE(text_has_line(host, "75 90 " + NORMAL + " [ ] 1000-01 one")) << host;
    press(ITEM_ALL, BUTTON_RIGHT);
    for (int i : {1, 3, 5}) EXPECT_EQ(cheat_slots[i].state, CHEAT_ENABLED) << i;
    cheats_clear();
    press(ITEM_ALL, BUTTON_X);
    EXPECT_TRUE(message_shown("Cheats are empty !")) << host_text();
}

// Enable, Value and Delete act on the selected slot with B or X; RIGHT and
// LEFT on those items and on Import move the selection, wrapping.
TEST_F(CheatMenu, SlotItemsActOnTheSelectedCheat)
{
    struct row {
        int item;
        button_mask button;
        uint8_t state, value;              // the selected slot (3) before
        uint8_t state_after, value_after;  // and after
        int selected_after;
        const char* message;               // or null
    };
    const row rows[] = {
        {ITEM_ENABLE, BUTTON_B, CHEAT_ENABLED, 5, CHEAT_DISABLED, 5, 3, nullptr},
        {ITEM_ENABLE, BUTTON_X, 7, 5, CHEAT_ENABLED, 5, 3, nullptr},
        {ITEM_ENABLE, BUTTON_B, CHEAT_EMPTY, 0, CHEAT_EMPTY, 0, 3, "Cheat is empty !"},
        {ITEM_VALUE, BUTTON_B, CHEAT_ENABLED, 0xFF, CHEAT_ENABLED, 0x00, 3, nullptr},
        {ITEM_VALUE, BUTTON_X, CHEAT_DISABLED, 0x00, CHEAT_DISABLED, 0xFF, 3, nullptr},
        {ITEM_VALUE, BUTTON_X, CHEAT_EMPTY, 0, CHEAT_EMPTY, 0, 3, "Cheat is empty !"},
        {ITEM_DELETE, BUTTON_X, CHEAT_ENABLED, 5, CHEAT_EMPTY, 0, 3, nullptr},
        {ITEM_DELETE, BUTTON_B, CHEAT_EMPTY, 0, CHEAT_EMPTY, 0, 3, "Cheat is empty !"},
        {ITEM_ENABLE, BUTTON_RIGHT, CHEAT_ENABLED, 5, CHEAT_ENABLED, 5, 4, nullptr},
        {ITEM_VALUE, BUTTON_LEFT, CHEAT_ENABLED, 5, CHEAT_ENABLED, 5, 2, nullptr},
        {ITEM_IMPORT, BUTTON_RIGHT, CHEAT_ENABLED, 5, CHEAT_ENABLED, 5, 4, nullptr},
        {ITEM_DELETE, BUTTON_LEFT, CHEAT_ENABLED, 5, CHEAT_ENABLED, 5, 2, nullptr},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << "item " << r.item << " button " << r.button << " state " << int(r.state));
        cheats_clear();
        selected_cheat = 3;
        if (r.state != CHEAT_EMPTY) cheat_slots[3] = cheat{r.state, 0x1234, r.value, "selected"};
        EXPECT_EQ(press(r.item, r.button), menu_result::stay);
        EXPECT_EQ(cheat_slots[3].state, r.state_after);
        EXPECT_EQ(cheat_slots[3].value, r.value_after);
        EXPECT_EQ(selected_cheat, r.selected_after);
        if (r.message) { EXPECT_TRUE(message_shown(r.message)) << host_text(); }
        if (r.state_after == CHEAT_EMPTY) { EXPECT_EQ(cheat_slots[3].address, 0u) << "every field emptied"; }
    }
    selected_cheat = 9;
    press(ITEM_ENABLE, BUTTON_RIGHT);
    EXPECT_EQ(selected_cheat, 0);
    press(ITEM_DELETE, BUTTON_LEFT);
    EXPECT_EQ(selected_cheat, 9);
    const std::string host = screen();
    EXPECT_TRUE(text_has_line(host, "155 90 " + SLOT_CURRENT + " [ ]         Empty")) << host;
}

// B with X, or any two action buttons, is no action on any item: nothing
// changes and the menu stays.
TEST_F(CheatMenu, TwoActionButtonsTogetherDoNothing)
{
    plant({0x100, 0x200});
    cheat_slots[0] = cheat{CHEAT_ENABLED, 0x1000, 1, "one"};
    cheat_slots[2] = cheat{CHEAT_DISABLED, 0x2000, 2, "two"};
    cheat_list_text_load("1-1 a\n", 6);
    selected_cheat = 2;
    cheat before[CHEAT_COUNT];
    std::memcpy(before, cheat_slots, sizeof before);
    const std::vector<uint8_t> saved_before(saved_ram, saved_ram + SAVED_RAM_SIZE);
    for (button_mask mask : {BUTTON_B | BUTTON_X, BUTTON_LEFT | BUTTON_RIGHT, BUTTON_RIGHT | BUTTON_X}) {
        for (int item = 0; item < CHEAT_MENU_ITEMS; ++item) {
            SCOPED_TRACE(testing::Message() << "item " << item << " mask " << mask);
            EXPECT_EQ(press(item, mask), menu_result::stay);
            EXPECT_EQ(cheat_menu_cursor, item);
            EXPECT_EQ(std::memcmp(before, cheat_slots, sizeof before), 0);
            EXPECT_EQ(scan_old, 0xA7);
            EXPECT_EQ(scan_new, 0x5C);
            EXPECT_EQ(poke_value, 0x42);
            EXPECT_EQ(selected_cheat, 2);
            EXPECT_EQ(cheat_list_count, 1);
        }
    }
    EXPECT_TRUE(std::equal(saved_before.begin(), saved_before.end(), saved_ram));
}

// UP and DOWN wrap over the fifteen items; A, SELECT and "Back to Menu"
// leave; RTRIGGER resets the cheats; LTRIGGER runs the keyboard menu and leaves.
TEST_F(CheatMenu, MovingLeavingAndTheShoulderButtons)
{
    cheat_menu_cursor = 0;
    EXPECT_EQ(cheat_menu_button(BUTTON_UP), menu_result::stay);
    EXPECT_EQ(cheat_menu_cursor, ITEM_BACK);
    EXPECT_EQ(cheat_menu_button(BUTTON_DOWN), menu_result::stay);
    EXPECT_EQ(cheat_menu_cursor, 0);
    EXPECT_EQ(cheat_menu_button(BUTTON_A), menu_result::leave);
    EXPECT_EQ(cheat_menu_button(BUTTON_SELECT), menu_result::leave);
    EXPECT_EQ(press(ITEM_BACK, BUTTON_B), menu_result::leave);
    menu_feed_start();
    feed_tap(JOY_BUTTON_A);  // leaves the keyboard menu LTRIGGER opens
    EXPECT_EQ(cheat_menu_button(BUTTON_LTRIGGER), menu_result::leave);
    menu_feed_stop();

    cheat_slots[4] = cheat{CHEAT_ENABLED, 0x1000, 1, "one"};
    EXPECT_EQ(cheat_menu_button(BUTTON_RTRIGGER), menu_result::stay);
    EXPECT_TRUE(message_shown("Reset cheat !")) << host_text();
    EXPECT_EQ(cheat_slots[4].state, CHEAT_EMPTY);
    cheat_slots[4] = cheat{CHEAT_ENABLED, 0x1000, 1, "one"};
    press(13, BUTTON_X);  // "Reset cheat"
    EXPECT_EQ(cheat_slots[4].state, CHEAT_EMPTY);
}

// The text editor may change "cheat.txt": the list is read again at the next import.
TEST_F(CheatMenu, EditingTheListMakesTheNextImportReadItAgain)
{
    cheat_list_text_load("1-1 a\n2-2 b\n", 12);
    ASSERT_EQ(cheat_list_count, 2);
    menu_feed_start();
    feed_tap(JOY_BUTTON_SELECT);  // leaves the editor
    press(ITEM_EDIT, BUTTON_B);
    menu_feed_stop();
    EXPECT_EQ(cheat_list_count, 0);
}

// "Save cheat" writes the game's file, or says it cannot.
TEST_F(CheatMenu, SaveCheatReportsTheOutcome)
{
    cheat_slots[0] = cheat{CHEAT_ENABLED, 0x3C2F, 5, "Infinite energy"};
    press(12, BUTTON_B);
    EXPECT_TRUE(message_shown("File saved !")) << host_text();
    EXPECT_EQ(program_run::read_file(dir + "/cht/game.cht"), "1,3c2f,5,Infinite energy\n");
    std::snprintf(cpc_settings.home_dir, sizeof cpc_settings.home_dir, "%s/missing", dir.c_str());
    press(12, BUTTON_B);
    EXPECT_TRUE(text_has_line(host_text(), "180 150 #FF0000 Can't save file !")) << host_text();
}

// A line of "cheat.txt" converts when it begins with "%x-%x".
TEST_F(CheatMenu, ImportLineConversion)
{
    struct row {
        const char* line;
        bool converts;
        uint32_t address;
        uint8_t value;
        const char* description;
    };
    const row rows[] = {
        {"3c2f-05 Infinite energy", true, 0x3C2F, 0x05, "Infinite energy"},
        {"3C2F-105   many blanks\tand a tab", true, 0x3C2F, 0x05, "many blanks\tand a tab"},
        {" a2c4-ff", true, 0xA2C4, 0xFF, ""},
        {"123456-1 beyond 576 KB", true, 0x123456 % 0x90000, 0x01, "beyond 576 KB"},
        {"8ffff-0\tTabbed", true, 0x8FFFF, 0x00, "Tabbed"},
        {"1000-2 a description of more than 24 characters", true, 0x1000, 0x02, "a description of more th"},
        {"1000-2-3 dash dash", true, 0x1000, 0x02, "dash dash"},
        {"0x10-0x20 prefixed", true, 0x10, 0x20, "prefixed"},
        {"1000-2 ", true, 0x1000, 0x02, ""},
        {"Infinite lives: 3c2f-05", false, 0, 0, nullptr},
        {"3c2f 05 no dash", false, 0, 0, nullptr},
        {"3c2f-", false, 0, 0, nullptr},
        {"3c2f-zz", false, 0, 0, nullptr},
        {"-", false, 0, 0, nullptr},
        {"", false, 0, 0, nullptr},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.line);
        cheat c{9, 0x77, 0x77, "untouched"};
        EXPECT_EQ(cheat_line_convert(r.line, c), r.converts ? 0 : 1);
        if (!r.converts) {
            EXPECT_STREQ(c.description, "untouched");
            continue;
        }
        EXPECT_EQ(c.state, CHEAT_ENABLED);
        EXPECT_EQ(c.address, r.address);
        EXPECT_EQ(c.value, r.value);
        EXPECT_STREQ(c.description, r.description);
    }
    cheat c{};
    ASSERT_EQ(cheat_line_convert("ffffffffffffffffffffffff-1 huge", c), 0);
    EXPECT_LT(c.address, CHEAT_ADDRESS_LIMIT);
}

// Every line the list keeps is within the reader's limits.
void expect_list_within_limits()
{
    ASSERT_GE(cheat_list_count, 0);
    ASSERT_LE(cheat_list_count, CHEAT_LIST_LINES_MAX);
    for (int i = 0; i < cheat_list_count; ++i) {
        const char* line = cheat_list_lines[i];
        const size_t n = strnlen(line, sizeof cheat_list_lines[i]);
        ASSERT_LE(n, size_t(TEXT_LINE_MAX)) << i;
        ASSERT_EQ(std::strpbrk(line, "\n\r"), nullptr) << i;
        ASSERT_NE(line[0], '#') << i;
        ASSERT_NE(std::strspn(line, " \t"), n) << "a line of blanks only, " << i;
    }
}

// "cheat.txt" of any content loads within its limits: 8192 lines of at most
// 511 characters; the memory reader (the fuzz target's) gives the same list.
TEST_F(CheatMenu, CheatListOfAnyContentLoadsWithinItsLimits)
{
    std::string binary;
    uint32_t seed = 12345;
    for (int i = 0; i < 70000; ++i) {
        seed = seed * 1103515245u + 12345u;
        binary += char(seed >> 16);
    }
    std::string many;
    for (int i = 0; i < 60000; ++i) many += "line " + std::to_string(i) + "\n";
    const std::string long_lines = std::string(5000, 'a') + "\n" + std::string(5000, 'b') + "\n" + std::string(5000, 'c');
    struct row {
        const char* name;
        std::string text;
        int count;          // -1: only the limits are checked
        int index;          // a line to look at
        std::string line;   // what it holds
    };
    const row rows[] = {
        {"binary", binary, -1, 0, ""},
        {"60000 lines", many, CHEAT_LIST_LINES_MAX, CHEAT_LIST_LINES_MAX - 1, "line 8191"},
        {"5000-character lines", long_lines, 3, 2, std::string(TEXT_LINE_MAX, 'c')},
        {"no line end", "3c2f-05 x" + std::string(2000, 'y'), 1, 0, "3c2f-05 x" + std::string(TEXT_LINE_MAX - 9, 'y')},
        {"carriage returns only", "1-1 a\r2-2 b\r3-3 c", 1, 0, "1-1 a"},
        {"blank and comment lines", "\n \n\t \n#1-1 c\nkept\r\n", 1, 0, "kept"},
        {"empty", "", 0, 0, ""},
    };
    const std::string path = dir + "/cheat.txt";
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << r.text;
        EXPECT_EQ(cheat_list_load(path.c_str()), 0);
        expect_list_within_limits();
        if (r.count >= 0) {
            EXPECT_EQ(cheat_list_count, r.count);
            if (r.count > 0) { EXPECT_EQ(cheat_list_lines[r.index], r.line); }
        } else {
            EXPECT_GT(cheat_list_count, 0);
        }
        std::vector<std::string> from_file(cheat_list_lines, cheat_list_lines + cheat_list_count);
        cheat_list_text_load(r.text.data(), r.text.size());
        EXPECT_EQ(std::vector<std::string>(cheat_list_lines, cheat_list_lines + cheat_list_count), from_file);
    }
    EXPECT_EQ(cheat_list_load((dir + "/none.txt").c_str()), 1);
    ASSERT_EQ(cheat_list_count, 1);
    EXPECT_STREQ(cheat_list_lines[0], "no cheat file found !");
}

}  // namespace
