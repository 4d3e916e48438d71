// The menu loop shared by every item menu: each of the five item menus draws
// exactly its known screen (every text run, its place and colour), a menu
// with more lines than the screen scrolls so that the highlighted item stays
// in view while its actions and values go on working, and the game's title
// keeps to its own area in every menu whatever the length of the name.
//
// Headless SDL on the virtual clock; buttons come from tests/menu_feed.h and
// the screen is read with host_text while a menu shows it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "chipset/gate_array.h"
#include "controls/key_mapping.h"
#include "core/settings.h"
#include "menus/cheat_menu.h"
#include "menus/disk_explorer.h"
#include "menus/file_manager.h"
#include "menus/item_menu.h"
#include "menus/joystick_menu.h"
#include "menus/keyboard_menu.h"
#include "menus/main_menu.h"
#include "menus/settings_menu.h"
#include "storage/catalogue.h"
#include "tests/menu_feed.h"
#include "userdata/cheats.h"
#include "userdata/game_files.h"
#include "userdata/save_slots.h"
#include "userdata/settings_file.h"

namespace {

// A menu of 30 items with a blank line after item 9: 31 lines, 8 more than fit.
constexpr int LONG_ITEMS = 30;
constexpr int LONG_VALUE_X = 103;  // off the labels' 6-pixel grid: host_text reads labels and values apart
std::string long_labels[LONG_ITEMS];
menu_item long_items[LONG_ITEMS];
int32_t long_cursor, long_top, long_acted;

void long_value(const menu_item& item, char* out, int size) { std::snprintf(out, size_t(size), "v%d", item.arg); }
menu_result long_act(const menu_item& item, menu_press press)
{
    long_acted = item.arg * 10 + press.direction;
    return menu_result::stay;
}
void long_draw();
const menu_screen long_menu = {long_items, LONG_ITEMS, &long_cursor, &long_top, LONG_VALUE_X, long_draw,
                               nullptr, nullptr, nullptr, false};
void long_draw()
{
    screen_fill(0);
    menu_items_draw(long_menu);
}

class Menus : public ::testing::Test {
protected:
    cpc_settings_record saved_settings;
    uint8_t* kept_ram_base = nullptr;
    std::string dir;

    void SetUp() override
    {
        headless_sdl_setup();
        if (HasFatalFailure()) return;
        ASSERT_EQ(sdl_startup(), 1) << SDL_GetError();
        saved_settings = cpc_settings;
        kept_ram_base = ram_base;
        ram_base = nullptr;  // no machine: nothing is re-allocated or searched
        settings_defaults();
        cpc_settings.ram_size = settings_requested_ram_size = 128;
        cpc_settings.snd_enabled = 1;
        cpc_settings.cpc_render_mode = 1;  // "fast", whatever the build's default
        cpc_settings.disk_write_back = 1;  // "yes", whatever the build's default
        cpc_settings.psp_kbd_skin = -1;  // no skin: the skin item shows no name
        char pattern[] = "/tmp/menu_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        std::snprintf(cpc_settings.home_dir, sizeof cpc_settings.home_dir, "%s", dir.c_str());
        std::snprintf(cpc_settings.save_dir, sizeof cpc_settings.save_dir, "%s", dir.c_str());
        game_name_set("");
        key_mapping_reset();
        joystick_settings_reset();
        cheats_clear();
        menu_feed_start();
    }

    void TearDown() override
    {
        menu_feed_stop();
        cheats_clear();
        if (!dir.empty()) {
            EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
        }
        ram_base = kept_ram_base;
        cpc_settings = saved_settings;
        game_name_set("");
    }

    // The screen a menu shows at its opening (left again with A).
    template <typename Result>
    static std::string opening(Result (*run)())
    {
        menu_feed_start();
        feed_look();
        feed_tap(JOY_BUTTON_A);
        run();
        EXPECT_EQ(menu_feed.looks.size(), 1u);
        return menu_feed.looks.empty() ? "" : menu_feed.looks[0];
    }
};

// Every text run of each item menu at its opening: labels, values, colours
// and blank lines, the game title, and the menus' own panels.
TEST_F(Menus, EachItemMenuDrawsItsScreen)
{
    main_menu_cursor = MAIN_MENU_FIRST_CURSOR;
    command_choice = 0;
    current_save_slot = 1;
    EXPECT_EQ(opening(main_menu_run),
              "5 10 #8482FF Save Screenshot :\n"
              "5 120 #8482FF 0\n"
              "5 222 #FFFFFF Game: default\n"
              "15 10 #8482FF Volume          :\n"
              "15 120 #8482FF 50\n"
              "35 10 #8482FF Load Slot\n"
              "35 105 #8482FF - empty\n"
              "45 10 #8482FF Save Slot\n"
              "45 105 #FF0084 - empty\n"
              "55 10 #8482FF Delete Slot\n"
              "55 105 #8482FF - empty\n"
              "65 10 #00FF00 Help\n"
              "65 105 #8482FF - empty\n"
              "75 105 #8482FF - empty\n"
              "85 10 #8482FF Command : RUN\"\n"
              "95 10 #00FFFF Load Snapshot\n"
              "105 10 #8482FF Load Disk A\n"
              "115 10 #8482FF Explore Disk A\n"
              "125 10 #8482FF Load Disk B\n"
              "135 10 #8482FF Tape\n"
              "145 10 #8482FF New comment\n"
              "155 10 #8482FF Cheats\n"
              "165 10 #8482FF Keyboard\n"
              "175 10 #8482FF Joystick\n"
              "185 10 #8482FF Settings\n"
              "195 10 #8482FF Reset CPC\n"
              "205 10 #8482FF Back to CPC\n"
              "225 10 #FF0000 Exit\n");
    current_save_slot = 0;

    settings_menu_cursor = SETTINGS_LOAD;
    EXPECT_EQ(opening(settings_menu_run),
              "5 10 #8482FF Sound enable       :\n"
              "5 140 #8482FF yes\n"
              "5 222 #FFFFFF Game: default\n"
              "15 10 #8482FF Display fps        :\n"
              "15 140 #8482FF off\n"
              "25 10 #8482FF Speed limiter      :\n"
              "25 140 #8482FF 50 fps\n"
              "35 10 #8482FF Skip frame         :\n"
              "35 140 #8482FF 0\n"
              "45 10 #8482FF Ram size           :\n"
              "45 140 #8482FF 128\n"
              "55 10 #8482FF Render mode        :\n"
              "55 140 #8482FF fast\n"
              "65 10 #8482FF Green color        :\n"
              "65 140 #8482FF no\n"
              "75 10 #8482FF Display border     :\n"
              "75 140 #8482FF yes\n"
              "85 10 #8482FF Centre picture     :\n"
              "85 140 #8482FF yes\n"
              "95 10 #8482FF Clock frequency    :\n"
              "95 140 #8482FF 450\n"
              "105 10 #8482FF Sound tick ratio   :\n"
              "105 140 #8482FF 4\n"
              "115 10 #8482FF Disk startup       :\n"
              "115 140 #8482FF full\n"
              "125 10 #8482FF Reset on startup   :\n"
              "125 140 #8482FF yes\n"
              "135 10 #8482FF CRTC type          :\n"
              "135 140 #8482FF 1 (UM6845R)\n"
              "145 10 #8482FF Fast loading       :\n"
              "145 140 #8482FF yes\n"
              "155 10 #8482FF Fit picture        :\n"
              "155 140 #8482FF off\n"
              "165 10 #8482FF CPC model          :\n"
              "165 140 #8482FF 6128\n"
              "175 10 #8482FF Rewind             :\n"
              "175 140 #8482FF 60 s\n"
              "185 10 #8482FF Save disk changes  :\n"
              "185 140 #8482FF yes\n"
              "205 10 #00FFFF Load settings\n"
              "215 10 #8482FF Save settings\n"
              "225 10 #8482FF Reset settings\n");  // "Back to Menu" below: the menu scrolls to it

    joystick_menu_cursor = JOYSTICK_MENU_FIRST_CURSOR;
    EXPECT_EQ(opening(joystick_menu_run),
              "5 10 #8482FF Active Joystick    :\n"
              "5 140 #8482FF player 1\n"
              "5 222 #FFFFFF Game: default\n"
              "15 10 #8482FF Swap Analog/Cursor :\n"
              "15 140 #8482FF no\n"
              "25 10 #8482FF Auto fire period   :\n"
              "25 140 #8482FF 11\n"
              "35 10 #8482FF Auto fire mode     :\n"
              "35 140 #8482FF no\n"
              "55 10 #00FFFF Load joystick\n"
              "65 10 #8482FF Save joystick\n"
              "75 10 #8482FF Reset joystick\n"
              "95 10 #8482FF Back to Menu\n");

    keyboard_menu_cursor = KEYBOARD_MENU_FIRST_CURSOR;
    keyboard_menu_set = KEYBOARD_SET_STANDARD;
    EXPECT_EQ(opening(keyboard_menu_run),
              "5 10 #8482FF Skin     :\n"
              "5 222 #FFFFFF Game: default\n"
              "15 10 #00FF00 Mapping  :\n"
              "15 80 #00FF00 standard\n"
              "25 10 #8482FF Up       :\n"
              "25 80 #8482FF CUR_UP\n"
              "35 10 #8482FF Down     :\n"
              "35 80 #8482FF CUR_DOWN\n"
              "45 10 #8482FF Left     :\n"
              "45 80 #8482FF CUR_LEFT\n"
              "55 10 #8482FF Right    :\n"
              "55 80 #8482FF CUR_RIGHT\n"
              "65 10 #8482FF X        :\n"
              "65 80 #8482FF J0_FIRE1\n"
              "75 10 #8482FF A        :\n"
              "75 80 #8482FF DEL\n"
              "85 10 #8482FF Y        :\n"
              "85 80 #8482FF ENTER\n"
              "95 10 #8482FF B        :\n"
              "95 80 #8482FF J0_FIRE2\n"
              "105 10 #8482FF LTrigger :\n"
              "105 80 #8482FF L MAPPING\n"
              "115 10 #8482FF RTrigger :\n"
              "115 80 #8482FF R MAPPING\n"
              "125 10 #8482FF JoyFire  :\n"
              "125 80 #8482FF J0_FIRE1\n"
              "135 10 #8482FF JoyUp    :\n"
              "135 80 #8482FF J0_UP\n"
              "145 10 #8482FF JoyDown  :\n"
              "145 80 #8482FF J0_DOWN\n"
              "155 10 #8482FF JoyLeft  :\n"
              "155 80 #8482FF J0_LEFT\n"
              "165 10 #8482FF JoyRight :\n"
              "165 80 #8482FF J0_RIGHT\n"
              "185 10 #00FFFF Load Keyboard\n"
              "195 10 #8482FF Save Keyboard\n"
              "205 10 #8482FF Set Hotkeys\n"
              "215 10 #8482FF Reset Keyboard\n"
              "225 10 #8482FF Back to Menu\n");

    cheat_menu_cursor = CHEAT_MENU_FIRST_CURSOR;
    selected_cheat = 1;
    scan_old = 0x0A;
    scan_new = 0x0B;
    poke_value = 0x3C;
    cheat_slots[0] = cheat{};
    cheat_slots[0].state = CHEAT_ENABLED;
    cheat_slots[0].address = 0x1234;
    cheat_slots[0].value = 0x56;
    std::snprintf(cheat_slots[0].description, sizeof cheat_slots[0].description, "lives");
    std::vector<uint8_t> ram(128 * 1024, 0);  // twelve matches: two lines of them and the count
    ram_base = ram.data();
    cheat_menu_open();
    std::memset(saved_ram, 0, SAVED_RAM_SIZE);
    for (uint32_t i = 0; i < 12; ++i) {
        saved_ram[0x100 + 0x1000 * i] = scan_old;
        ram[0x100 + 0x1000 * i] = scan_new;
    }
    // host_text cannot see a lone "-": the empty slots' "[ ]     -   Empty" reads without it.
    EXPECT_EQ(opening(cheat_menu_run),
              "5 10 #8482FF Scan Old   :\n"
              "5 90 #8482FF 0A\n"
              "5 222 #FFFFFF Game: default\n"
              "15 10 #8482FF Scan New   :\n"
              "15 90 #8482FF 0B\n"
              "25 10 #8482FF Poke Value :\n"
              "25 90 #8482FF 3C\n"
              "35 10 #8482FF Add Cheat  :\n"
              "35 90 #8482FF 0100,1100,2100,3100,4100\n"
              "45 10 #8482FF Save RAM\n"
              "45 90 #8482FF ,5100,6100,7100,8100,9100 ... (12)\n"
              "65 10 #8482FF Enable :\n"
              "65 90 #8482FF [X] 1234-56 lives\n"
              "75 10 #8482FF All    :\n"
              "75 90 #FF0084 [ ]         Empty\n"
              "85 10 #8482FF Value  :\n"
              "85 90 #8482FF [ ]         Empty\n"
              "95 10 #8482FF Import :\n"
              "95 90 #8482FF [ ]         Empty\n"
              "105 10 #8482FF Edit   :\n"
              "105 90 #8482FF [ ]         Empty\n"
              "115 90 #8482FF [ ]         Empty\n"
              "125 10 #FFFF00 Delete :\n"
              "125 90 #8482FF [ ]         Empty\n"
              "135 90 #8482FF [ ]         Empty\n"
              "145 90 #8482FF [ ]         Empty\n"
              "155 90 #8482FF [ ]         Empty\n"
              "175 10 #00FFFF Load cheat\n"
              "185 10 #8482FF Save cheat\n"
              "195 10 #8482FF Reset cheat\n"
              "215 10 #8482FF Back to Menu\n");
    selected_cheat = 0;
    ram_base = nullptr;
}

// One run of a host text: "Y X #RRGGBB TEXT".
struct text_run {
    int y, x;
    std::string colour, text;
};

std::vector<text_run> text_runs(const std::string& host)
{
    std::vector<text_run> runs;
    size_t at = 0;
    while (at < host.size()) {
        const size_t end = host.find('\n', at);
        const std::string line = host.substr(at, end - at);
        at = end == std::string::npos ? host.size() : end + 1;
        text_run r;
        char colour[8] = {};
        int used = 0;
        if (std::sscanf(line.c_str(), "%d %d %7s %n", &r.y, &r.x, colour, &used) < 3) continue;
        r.colour = colour;
        r.text = line.substr(size_t(used));
        runs.push_back(r);
    }
    return runs;
}

int glyphs_of(const std::string& text) { return text_glyph_count(text.c_str()); }

// In every menu that shows the game's title, at every length of the name up
// to the longest (255 bytes), and for names of two-byte characters: the
// title ends at x = 300 on the first line, whole or cut with an ellipsis to
// the same room each time (never half a character), nothing it shares the
// line with reaches into it, and every other text of the screen reads as
// with a one-letter name (no glyph drawn over another).
TEST_F(Menus, TheGameTitleStaysInItsAreaAtEveryNameLength)
{
    std::memset(catalogue_names, 0, sizeof catalogue_names);
    std::snprintf(catalogue_names[0], CATALOGUE_NAME_SIZE, "%s", "LONGNAME.BAS");
    catalogue_count = 1;
    struct screen {
        const char* name;
        std::string (*open)();
    };
    const screen screens[] = {
        {"main", [] { return opening(main_menu_run); }},
        {"settings", [] { return opening(settings_menu_run); }},
        {"joystick", [] { return opening(joystick_menu_run); }},
        {"keyboard", [] { return opening(keyboard_menu_run); }},
        {"cheats", [] { return opening(cheat_menu_run); }},
        {"disk explorer", [] { return opening(disk_explorer_menu); }},
        {"file manager", [] { return opening(+[] { return file_manager_run(FILE_KIND_DISK, 'A'); }); }},
    };
    const std::string white = host_text_colour(255, 255, 255);
    const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (const screen& sc : screens) {
        SCOPED_TRACE(sc.name);
        std::snprintf(game_name, sizeof game_name, "%s", "x");
        std::vector<text_run> reference;
        for (const text_run& r : text_runs(sc.open()))
            if (r.colour != white) reference.push_back(r);
        int room = 0;  // glyphs of the longest title shown whole, and of every cut one
        bool cut_seen[2] = {false, false};  // by kind of name
        // Every length up to past the widest room (47 glyphs), and the longest
        // names; letters, and letters with two-byte characters between them
        // around the cut.
        std::vector<std::pair<int, bool>> names;
        for (int length = 1; length <= 50; ++length) names.push_back({length, false});
        for (int length : {128, GAME_NAME_SIZE - 1}) names.push_back({length, false});
        for (int length = 20; length <= 75; ++length) names.push_back({length, true});
        names.push_back({GAME_NAME_SIZE - 1, true});
        for (const auto& [length, two_byte] : names) {
            std::string name;
            for (int i = 0; int(name.size()) < length; ++i)
                name += two_byte && i % 2 ? std::string("\xC3\xA9") : std::string(1, letters[size_t(i) % letters.size()]);
            if (int(name.size()) > length) continue;  // no half character
            SCOPED_TRACE(std::to_string(length) + (two_byte ? " bytes with \"\xC3\xA9\"" : " letters"));
            std::snprintf(game_name, sizeof game_name, "%s", name.c_str());
            const std::string host = sc.open();
            const std::vector<text_run> runs = text_runs(host);
            std::vector<text_run> others;
            const text_run* title = nullptr;
            for (const text_run& r : runs) {
                if (r.colour == white) {
                    ASSERT_EQ(title, nullptr) << "one title\n" << host;
                    title = &r;
                } else {
                    others.push_back(r);
                }
            }
            ASSERT_NE(title, nullptr) << host;
            EXPECT_EQ(title->y, 5);
            EXPECT_EQ(title->x + 6 * glyphs_of(title->text), 300) << host;
            const std::string whole = "Game: " + name;
            if (title->text == whole) {
                ASSERT_FALSE(cut_seen[two_byte]) << "shown whole after a shorter name was cut\n" << host;
                room = std::max(room, glyphs_of(whole));
            } else {
                cut_seen[two_byte] = true;
                const std::string kept = title->text.substr(0, title->text.size() - 3);
                ASSERT_EQ(title->text.substr(kept.size()), "\xE2\x80\xA6") << host;
                ASSERT_EQ(whole.compare(0, kept.size(), kept), 0) << "a cut of the title\n" << host;
                ASSERT_EQ(glyphs_of(title->text), room) << "cut to the room a whole title had\n" << host;
            }
            for (const text_run& r : others) {
                if (r.y == title->y) {
                    EXPECT_LE(r.x + 6 * glyphs_of(r.text), title->x) << "into the title\n" << host;
                }
            }
            ASSERT_EQ(others.size(), reference.size()) << host;
            for (size_t i = 0; i < others.size(); ++i)
                ASSERT_TRUE(others[i].y == reference[i].y && others[i].x == reference[i].x &&
                            others[i].text == reference[i].text)
                    << "damaged: " << others[i].y << " " << others[i].x << " " << others[i].text << "\n" << host;
        }
        EXPECT_GE(room, 15) << "the title shows more than its first word";
        std::printf("%s: the title holds %d glyphs\n", sc.name, room);
    }
    catalogue_count = 0;
}

// The window follows the highlight down and up, as little as it can, and
// over the wrap; the item under the highlight is the one that acts.
TEST_F(Menus, ALongMenuScrollsWithTheHighlight)
{
    for (int i = 0; i < LONG_ITEMS; ++i) {
        long_labels[i] = "Item " + std::to_string(i);
        long_items[i] = menu_item{long_labels[i].c_str(), i, long_value, 0, long_act, i == 9 ? 1 : 0};
    }
    long_cursor = long_top = 0;
    long_acted = -1;
    feed_look();                       // 0: lines 0..22
    feed_taps(JOY_BUTTON_DOWN, 22);
    feed_look();                       // 1: item 22 on the last line
    feed_taps(JOY_BUTTON_DOWN, 7);
    feed_tap(JOY_BUTTON_RIGHT);
    feed_look();                       // 2: item 29 at the bottom, the window at its end
    feed_taps(JOY_BUTTON_UP, 20);
    feed_look();                       // 3: item 9, the window unmoved
    feed_taps(JOY_BUTTON_UP, 2);
    feed_look();                       // 4: item 7 on the first line
    feed_taps(JOY_BUTTON_UP, 8);
    feed_look();                       // 5: from item 0 over the top to item 29
    feed_tap(JOY_BUTTON_A);
    menu_run(long_menu);
    ASSERT_EQ(menu_feed.looks.size(), 6u);
    const std::string* look = menu_feed.looks.data();
    const std::string normal = host_text_colour(128, 128, 255), high = host_text_colour(0, 255, 255);

    struct window_case {
        int look;
        const char* first;       // the label on the first line (y = 5)
        const char* last;        // on the last line (y = 225)
        int highlight_y;
        const char* highlighted;
    };
    const window_case cases[] = {
        {0, "Item 0", "Item 21", 5, "Item 0"},
        {1, "Item 1", "Item 22", 225, "Item 22"},
        {2, "Item 8", "Item 29", 225, "Item 29"},
        {3, "Item 8", "Item 29", 15, "Item 9"},
        {4, "Item 7", "Item 28", 5, "Item 7"},
        {5, "Item 8", "Item 29", 225, "Item 29"},
    };
    for (const window_case& c : cases) {
        SCOPED_TRACE("look " + std::to_string(c.look) + "\n" + look[c.look]);
        EXPECT_EQ(screen_item(look[c.look], 5, 10).substr(8), c.first);
        EXPECT_EQ(screen_item(look[c.look], 225, 10).substr(8), c.last);
        EXPECT_EQ(screen_item(look[c.look], c.highlight_y, 10), high + " " + c.highlighted);
        EXPECT_EQ(screen_item(look[c.look], c.highlight_y, LONG_VALUE_X), high + " v" + std::string(c.highlighted).substr(5));
        EXPECT_EQ(screen_item(look[c.look], 235, 10), "") << "nothing below the last line";
    }
    EXPECT_EQ(screen_item(look[0], 105, 10), "") << "the blank line after item 9";
    EXPECT_EQ(screen_item(look[0], 115, 10), normal + " Item 10");
    EXPECT_EQ(long_acted, 291) << "RIGHT acted on item 29";
    EXPECT_EQ(long_cursor, 29);
}

}  // namespace

namespace {

// The button repeat of every menu: taps however quick each act once (a press
// that came and went between two reads counts), a held button acts at once,
// again after 0.4 s, then every 0.15 s, so an ordinary tap of 0.15 s moves
// one line. The same for the menus that poll (file manager, keyboard menu).
TEST_F(Menus, QuickTapsCountAndAHeldButtonWaitsBeforeRepeating)
{
    for (int i = 0; i < LONG_ITEMS; ++i) {
        long_labels[i] = "Item " + std::to_string(i);
        long_items[i] = menu_item{long_labels[i].c_str(), i, long_value, 0, long_act, 0};
    }
    struct repeat_case {
        const char* name;
        uint32_t press_ms, period_ms;  // each press, and from one press to the next
        int presses;
        int moves;
    };
    const repeat_case cases[] = {
        {"10 taps at 120 ms", 40, 120, 10, 10},
        {"10 taps at 60 ms", 20, 60, 10, 10},
        {"a tap of 0.15 s", 150, 300, 1, 1},
        {"held 0.35 s", 350, 500, 1, 1},
        {"held 0.62 s: at once, 0.4 s, 0.55 s", 620, 800, 1, 3},
    };
    for (bool polled : {false, true}) {
        const menu_screen screen = {long_items, LONG_ITEMS, &long_cursor, &long_top, LONG_VALUE_X, long_draw,
                                    nullptr, nullptr, nullptr, polled};
        for (const repeat_case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (polled ? ", polled" : ""));
            long_cursor = long_top = 0;
            menu_feed_start();
            for (int i = 0; i < c.presses; ++i) {
                menu_feed.steps.push_back({c.period_ms - c.press_ms, SDL_JOYBUTTONDOWN, JOY_BUTTON_DOWN});
                menu_feed.steps.push_back({c.press_ms, SDL_JOYBUTTONUP, JOY_BUTTON_DOWN});
            }
            feed_tap(JOY_BUTTON_A);
            menu_run(screen);
            EXPECT_EQ(long_cursor, c.moves);
        }
    }
}

}  // namespace
