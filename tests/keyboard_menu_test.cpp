// The keyboard and joystick menus: a key assigned to a button through the
// virtual keyboard and typed at the BASIC prompt with that button (the real
// program, scripted), and in this process the slot values' range and names,
// storing or dropping the edits, the set-selector copy into the L and R
// sets, "Set Hotkeys", typing into the L set, the saves, the auto-fire
// period's range and switching auto-fire on.
//
// The in-process tests run the menu itself with a script as the button
// layer's input source: the script's presses reach the menu through
// buttons_poll on the virtual clock, and its "hosttext" looks read the host
// screen at a moment of the menu's run.
#include <gtest/gtest.h>

#include "tests/sdl_headless.h"

#include <SDL/SDL.h>
#include <SDL/SDL_image.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "chipset/io.h"
#include "controls/key_mapping.h"
#include "controls/virtual_keyboard.h"
#include "app/script.h"
#include "core/frame_requests.h"
#include "core/settings.h"
#include "host/buttons.h"
#include "host/clock.h"
#include "host/draw.h"
#include "menus/joystick_menu.h"
#include "menus/keyboard_menu.h"
#include "tests/menu_run.h"
#include "userdata/game_files.h"

namespace {

namespace fs = std::filesystem;

const std::string HIGHLIGHT = "#00FFFF";
const std::string NORMAL = "#8482FF";
const std::string YELLOW = "#FFFF00";
const std::string RED = "#FF0000";

constexpr int SLOT_Y = 4;           // mapping slot of the Y button
constexpr int SLOT_LTRIGGER = 10;
constexpr int ITEM_UP = 2;          // keyboard menu items
constexpr int ITEM_Y = 8;
constexpr int ITEM_LTRIGGER = 10;
constexpr int ITEM_SAVE = 18;
constexpr int ITEM_PERIOD = 2;      // joystick menu items
constexpr int ITEM_MODE = 3;
constexpr int ITEM_JOY_SAVE = 5;
constexpr cpc_key KEY_SMALL_A = 36;

#define SKIP_WITHOUT_ROMS() \
    if (!program_run::exists(program_run::roms() + "/cpc6128.rom")) GTEST_SKIP() << "CPC ROMs not found in " << program_run::roms()

// ---------------------------------------------------------------- helpers

// A menu's run in this process driven by a script built step by step, on the program's clock
// from now on.
struct session {
    std::string dir;      // where the looks are written
    std::string script;
    uint32_t now_ms;

    explicit session(const std::string& look_dir) : dir(look_dir), now_ms(clock_ticks_ms() + 100) {}

    session& press(const char* button) { return line(std::string("press ") + button, 0); }
    session& release(const char* button, uint32_t after = 200) { return line(std::string("release ") + button, after); }
    session& tap(const char* button, uint32_t after = 200)
    {
        press(button).wait(50);
        return release(button, after);
    }
    session& taps(const char* button, int n)
    {
        for (int i = 0; i < n; ++i) tap(button);
        return *this;
    }
    session& wait(uint32_t ms)
    {
        now_ms += ms;
        return *this;
    }
    session& look(const std::string& name) { return line("hosttext " + dir + "/" + name + ".host", 10); }

    // Runs the menu until it leaves; a menu still open well after the
    // script's end fails the whole run rather than hang.
    void run(void (*menu)())
    {
        ASSERT_EQ(script_load_text(script), 0) << script;
        deadline_ms = now_ms + 5000;
        abandon_dir = dir;
        button_event_source = guarded_poll;
        screen_present_hook = script_presented;
        menu();
        button_event_source = nullptr;
        screen_present_hook = nullptr;
        script_clear();
    }
    std::string host(const std::string& name) const { return program_run::read_file(dir + "/" + name + ".host"); }

private:
    session& line(const std::string& text, uint32_t after)
    {
        script += std::to_string(now_ms) + " " + text + "\n";
        now_ms += after;
        return *this;
    }
    static void guarded_poll()
    {
        script_poll();
        if (clock_ticks_ms() <= deadline_ms) return;
        std::fprintf(stderr, "the menu did not leave after its script\n");
        std::error_code ignored;
        fs::remove_all(abandon_dir, ignored);
        std::_Exit(1);
    }
    static inline uint32_t deadline_ms;
    static inline std::string abandon_dir;
};

class ControlMenus : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        headless_screen_start();
        // Each drawing starts from the menu picture, as in a run directory.
        if (help_picture == nullptr) help_picture = IMG_Load(CPC_DATA_DIR "/help.png");
        ASSERT_NE(help_picture, nullptr);
    }

    void SetUp() override
    {
        char pattern[] = "/tmp/keyboard_menu_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        std::snprintf(saved_game, sizeof saved_game, "%s", game_name);
        std::snprintf(saved_kbd_dir, sizeof saved_kbd_dir, "%s", cpc_settings.kbd_dir);
        std::snprintf(saved_home_dir, sizeof saved_home_dir, "%s", cpc_settings.home_dir);
        std::snprintf(game_name, sizeof game_name, "%s", "fractoid");
        std::snprintf(cpc_settings.kbd_dir, sizeof cpc_settings.kbd_dir, "%s", dir.c_str());
        std::snprintf(cpc_settings.home_dir, sizeof cpc_settings.home_dir, "%s", dir.c_str());
        script_clear();
        buttons_reset();
        controls_reset();
        key_mapping_reset();
        joystick_settings_reset();
        virtual_keyboard_reset();
        std::fill(std::begin(keyboard_matrix), std::end(keyboard_matrix), uint8_t(0xFF));
        keyboard_menu_set = KEYBOARD_SET_STANDARD;
        keyboard_menu_cursor = KEYBOARD_MENU_FIRST_CURSOR;
        joystick_menu_cursor = JOYSTICK_MENU_FIRST_CURSOR;
        cpc_settings.snd_enabled = 0;
        frame_requests.menu_request = 0;
        SDL_Event drop;
        while (SDL_PollEvent(&drop)) {
        }
    }

    void TearDown() override
    {
        button_event_source = nullptr;
        screen_present_hook = nullptr;
        script_clear();
        std::snprintf(game_name, sizeof game_name, "%s", saved_game);
        std::snprintf(cpc_settings.kbd_dir, sizeof cpc_settings.kbd_dir, "%s", saved_kbd_dir);
        std::snprintf(cpc_settings.home_dir, sizeof cpc_settings.home_dir, "%s", saved_home_dir);
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    session script() const { return session(dir); }

    std::string dir;
    char saved_game[GAME_NAME_SIZE];
    char saved_kbd_dir[SETTINGS_PATH_MAX];
    char saved_home_dir[SETTINGS_PATH_MAX];
};

using KeyboardMenu = ControlMenus;
using JoystickMenu = ControlMenus;

// ---------------------------------------------------------------- the real program

// Main menu -> Keyboard; "Y" highlighted; START, DOWN with A picks "u" on the
// virtual keyboard; START hides it; SELECT stores and SELECT returns to the
// game, where tapping Y types "u" at the BASIC prompt. On the way the
// joystick menu opens from the main menu on its "Load joystick" item.
TEST_F(KeyboardMenu, KeyAssignedThroughTheVirtualKeyboardIsTypedByTheButton)
{
    SKIP_WITHOUT_ROMS();
    menu_run m;
    m.taps("DOWN", 7).tap("B").look("menu");        // "Load Snapshot" -> "Keyboard"
    m.taps("UP", 9).tap("START").look("shown");     // "Load Keyboard" -> "Y"
    m.command("press DOWN").wait(100).tap("A").command("release DOWN").wait(200).look("picked");
    m.tap("START").look("hidden");
    m.tap("SELECT").tap("DOWN").tap("B").look("joystick");
    m.tap("A").tap("SELECT", 3000).look("prompt");
    m.tap("Y", 500).look("typed");
    ASSERT_EQ(m.finish(), 0) << m.output();

    EXPECT_EQ(highlighted(m.host("menu"), HIGHLIGHT), "Load Keyboard") << m.host("menu");
    EXPECT_TRUE(host_shows(m.host("menu"), "#00FF00", "Mapping  :"));
    EXPECT_TRUE(host_shows(m.host("menu"), "#00FF00", "standard"));
    EXPECT_TRUE(host_shows(m.host("menu"), NORMAL, "Skin     :"));
    EXPECT_TRUE(host_shows(m.host("menu"), NORMAL, "default")) << "the skin name without its \"/\"";
    EXPECT_NE(m.host("menu").find("185 10 " + HIGHLIGHT + " Load Keyboard"), std::string::npos)
        << "a blank line after JoyRight";
    EXPECT_EQ(highlighted(m.host("shown"), HIGHLIGHT), "Y        :|ENTER") << m.host("shown");
    EXPECT_TRUE(host_shows(m.host("shown"), "#FFFFFF", "abc")) << "the keyboard is drawn over the menu";
    EXPECT_EQ(highlighted(m.host("picked"), HIGHLIGHT), "Y        :|u") << m.host("picked");
    EXPECT_FALSE(host_shows(m.host("hidden"), "#FFFFFF", "abc")) << m.host("hidden");
    EXPECT_EQ(highlighted(m.host("joystick"), HIGHLIGHT), "Load joystick") << m.host("joystick");
    EXPECT_TRUE(host_shows(m.host("joystick"), NORMAL, "player 1"));
    EXPECT_TRUE(host_shows(m.host("joystick"), NORMAL, "11")) << "period 10 shown as 11";

    ASSERT_NE(m.cpc("prompt").find("Ready"), std::string::npos) << m.cpc("prompt");
    EXPECT_EQ(m.cpc("prompt").find("\nu"), std::string::npos) << m.cpc("prompt");
    EXPECT_NE(m.cpc("typed").find("Ready\nu"), std::string::npos) << m.cpc("typed");
}

// The skin item changes the skin at once, wrapping over the run directory's
// two skins ("contrast/", "default/"); leaving with A keeps it.
TEST_F(KeyboardMenu, SkinChangesAtOnceAndWraps)
{
    SKIP_WITHOUT_ROMS();
    menu_run m;
    m.taps("DOWN", 7).tap("B").taps("UP", 17).look("first");   // "Load Keyboard" -> "Skin"
    m.tap("RIGHT").look("next").tap("RIGHT").look("wrapped").tap("B").look("previous");
    m.tap("A").tap("B").look("reopened");
    ASSERT_EQ(m.finish(), 0) << m.output();
    EXPECT_EQ(highlighted(m.host("first"), HIGHLIGHT), "Skin     :|default") << m.host("first");
    EXPECT_EQ(highlighted(m.host("next"), HIGHLIGHT), "Skin     :|contrast") << m.host("next");
    EXPECT_EQ(highlighted(m.host("wrapped"), HIGHLIGHT), "Skin     :|default");
    EXPECT_EQ(highlighted(m.host("previous"), HIGHLIGHT), "Skin     :|contrast");
    EXPECT_EQ(highlighted(m.host("reopened"), HIGHLIGHT), "Skin     :|contrast") << m.host("reopened");
}

// A skin chosen and saved with the settings is the skin of the next start:
// the keyboard menu names it and the virtual keyboard is drawn with it. A
// settings file whose index lies outside the list gives "default/".
TEST_F(KeyboardMenu, SkinSavedInTheSettingsIsShownAtTheNextStart)
{
    SKIP_WITHOUT_ROMS();
    menu_run m;
    m.taps("DOWN", 7).tap("B").tap("START").screenshot("default_drawn").tap("START");  // -> "Keyboard"
    m.taps("UP", 2).tap("RIGHT").look("chosen");                      // "Up" -> "Skin": contrast
    m.tap("START").screenshot("chosen_drawn").tap("START");
    m.tap("SELECT").taps("DOWN", 2).tap("B").tap("DOWN").tap("B", 1200);  // "Settings", "Save settings"
    ASSERT_EQ(m.finish(), 0) << m.output();
    ASSERT_EQ(highlighted(m.host("chosen"), HIGHLIGHT), "Skin     :|contrast") << m.host("chosen");
    ASSERT_NE(m.file("set/default.set").find("psp_kbd_skin=0\n"), std::string::npos) << m.file("set/default.set");

    for (const char* index : {"0", "7"}) {
        SCOPED_TRACE(index);
        if (std::string(index) == "7") {
            std::string settings = m.file("set/default.set");
            settings.replace(settings.find("psp_kbd_skin=0"), 14, "psp_kbd_skin=7");
            std::ofstream(m.dir + "/set/default.set") << settings;
        }
        m.script.clear();
        m.now_ms = 2000;
        m.taps("DOWN", 7).tap("B").look("named").tap("START").screenshot("drawn");
        ASSERT_EQ(m.finish(), 0) << m.output();
        const bool contrast = std::string(index) == "0";
        EXPECT_TRUE(host_shows(m.host("named"), NORMAL, contrast ? "contrast" : "default")) << m.host("named");
        EXPECT_TRUE(m.file("drawn.png") == m.file(contrast ? "chosen_drawn.png" : "default_drawn.png"))
            << "the keyboard drawn with the skin named";
    }
    EXPECT_FALSE(m.file("chosen_drawn.png") == m.file("default_drawn.png")) << "the two skins look different";
}

// ---------------------------------------------------------------- in process

// The value runs from -3 to 160 and wraps both ways; the names shown follow
// the value, in the set shown.
TEST_F(KeyboardMenu, ValuesWrapAndAreShownByName)
{
    struct row {
        cpc_key start;
        const char* button;
        cpc_key stored;
        const char* shown;
    };
    const row rows[] = {
        {160, "RIGHT", -3, "R MAPPING"},
        {-3, "LEFT", 160, "C_REWIND"},
        {160, "LEFT", 159, "C_WARP"},
        {-2, "RIGHT", -1, "UNASSIGNED"},
        {-1, "LEFT", -2, "L MAPPING"},
        {0x258, "B", 0x258, "KEY 600"},     // from a file: shown by number, B changes nothing
        {0x258, "LEFT", -3, "R MAPPING"},   // above 160 after the step: wraps
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.shown);
        key_mapping_reset();
        key_mapping[0][SLOT_Y] = r.start;
        keyboard_menu_cursor = ITEM_Y;
        session s = script();
        s.tap(r.button).look("after").tap("SELECT");
        s.run(keyboard_menu_run);
        EXPECT_EQ(key_mapping[0][SLOT_Y], r.stored);
        EXPECT_EQ(highlighted(s.host("after"), HIGHLIGHT), std::string("Y        :|") + r.shown) << s.host("after");
    }
}

// A leaves without storing the edits, SELECT and "Back to Menu" store them.
TEST_F(KeyboardMenu, ALeavesWithoutStoringSelectAndBackStore)
{
    struct row {
        const char* leave;
        int downs_to_back;     // from "Y" to "Back to Menu", then B
        cpc_key stored;
    };
    const row rows[] = {
        {"A", 0, CPC_KEY_ENTER},
        {"SELECT", 0, CPC_KEY_ENTER + 1},
        {"B", 13, CPC_KEY_ENTER + 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.leave);
        key_mapping_reset();
        keyboard_menu_cursor = ITEM_Y;
        session s = script();
        s.tap("RIGHT").taps("DOWN", r.downs_to_back).tap(r.leave);
        s.run(keyboard_menu_run);
        EXPECT_EQ(key_mapping[0][SLOT_Y], r.stored);
    }
}

// A button that selects a set in the normal set selects the same set in the L
// and R sets once stored, so it keeps working while a set is held.
TEST_F(KeyboardMenu, SetSelectorOfTheNormalSetReachesTheOtherSets)
{
    keyboard_menu_cursor = ITEM_LTRIGGER;
    session s = script();
    s.tap("LEFT").look("changed").tap("SELECT");  // L MAPPING -> R MAPPING
    s.run(keyboard_menu_run);
    for (int set = 0; set < MAPPING_SET_COUNT; ++set) EXPECT_EQ(key_mapping[set][SLOT_LTRIGGER], -3) << set;
    EXPECT_EQ(highlighted(s.host("changed"), HIGHLIGHT), "LTrigger :|R MAPPING");
}

// "Set Hotkeys" drops the edits not yet stored and puts back only the default
// hotkeys of the stored mapping; "Reset Keyboard" puts back every default.
TEST_F(KeyboardMenu, SetHotkeysAndResetDropTheEdits)
{
    struct row {
        int ups;               // from "Up" to the item
        const char* message;
        cpc_key up_slot;       // normal set's UP afterwards
        const char* up_shown;
    };
    const row rows[] = {
        {5, "Set Hotkeys !", KEY_SMALL_A, "a"},   // UP is not a hotkey slot: kept
        {4, "Reset Keyboard !", CPC_KEY_CUR_UP, "CUR_UP"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.message);
        key_mapping_reset();
        key_mapping[0][SLOT_UP] = KEY_SMALL_A;
        key_mapping[1][SLOT_Y] = KEY_SMALL_A;    // the L set's Y is C_LOAD by default
        keyboard_menu_cursor = ITEM_UP;
        session s = script();
        s.tap("RIGHT").taps("UP", r.ups).tap("B", 300).look("message").wait(1000).look("after").tap("SELECT");
        s.run(keyboard_menu_run);
        EXPECT_EQ(key_mapping[0][SLOT_UP], r.up_slot) << "the edit (b) is dropped";
        EXPECT_EQ(key_mapping[1][SLOT_Y], CPC_KEY_C_LOAD);
        EXPECT_EQ(key_mapping[0][SLOT_Y], CPC_KEY_ENTER);
        EXPECT_TRUE(host_shows(s.host("message"), RED, r.message)) << s.host("message");
        EXPECT_NE(s.host("after").find("25 80 " + NORMAL + " " + r.up_shown + "\n"), std::string::npos)
            << s.host("after");
    }
}

// RTRIGGER shows the "left" set; with "Up" highlighted the virtual keyboard's
// a (UP-LEFT with A) becomes the L set's UP slot only.
TEST_F(KeyboardMenu, VirtualKeyboardTypesIntoTheShownSet)
{
    keyboard_menu_cursor = ITEM_UP;
    session s = script();
    s.tap("RTRIGGER").look("left").press("START").wait(400).release("START");  // held: it does not close again
    s.press("UP").press("LEFT").wait(100).tap("A").release("LEFT", 0).release("UP").look("typed");
    s.tap("START").tap("SELECT");
    s.run(keyboard_menu_run);
    EXPECT_EQ(key_mapping[1][SLOT_UP], KEY_SMALL_A);
    EXPECT_EQ(key_mapping[0][SLOT_UP], CPC_KEY_CUR_UP);
    EXPECT_EQ(key_mapping[2][SLOT_UP], CPC_KEY_C_WARP);
    EXPECT_EQ(keyboard_menu_set, KEYBOARD_SET_LEFT) << "kept for the next opening";
    EXPECT_TRUE(host_shows(s.host("left"), "#00FF00", "left")) << s.host("left");
    EXPECT_EQ(highlighted(s.host("typed"), HIGHLIGHT), "Up       :|a") << s.host("typed");
}

// The shoulder buttons step the shown set: LTRIGGER standard, right, left;
// RTRIGGER the other way.
TEST_F(KeyboardMenu, ShoulderButtonsStepTheSet)
{
    session s = script();
    s.tap("LTRIGGER").look("l1").tap("LTRIGGER").look("l2").tap("LTRIGGER").look("l3");
    s.tap("RTRIGGER").look("r1").tap("A");
    s.run(keyboard_menu_run);
    const char* expected[][2] = {{"l1", "right"}, {"l2", "left"}, {"l3", "standard"}, {"r1", "left"}};
    for (const auto& e : expected) EXPECT_TRUE(host_shows(s.host(e[0]), "#00FF00", e[1])) << e[0] << s.host(e[0]);
}

// "Save Keyboard" stores and writes "<kbd_dir>/<game>.kbd"; a missing
// directory is reported in red.
TEST_F(KeyboardMenu, SaveWritesTheGamesFile)
{
    for (bool ok : {true, false}) {
        SCOPED_TRACE(ok);
        const std::string kbd = dir + (ok ? "" : "/missing");
        std::snprintf(cpc_settings.kbd_dir, sizeof cpc_settings.kbd_dir, "%s", kbd.c_str());
        key_mapping_reset();
        keyboard_menu_cursor = ITEM_Y;
        session s = script();
        s.tap("RIGHT").taps("DOWN", ITEM_SAVE - ITEM_Y).tap("B", 300).look("saved").wait(1000).tap("A");
        s.run(keyboard_menu_run);
        EXPECT_EQ(key_mapping[0][SLOT_Y], CPC_KEY_ENTER + 1) << "saving stores";
        EXPECT_TRUE(host_shows(s.host("saved"), ok ? YELLOW : RED, ok ? "File saved !" : "Can't save file !"))
            << s.host("saved");
        const std::string file = program_run::read_file(kbd + "/fractoid.kbd");
        EXPECT_EQ(file.find("Y=89\n") != std::string::npos, ok) << file;
    }
}

// The period is shown as 1..20 and stays within it.
TEST_F(JoystickMenu, AutoFirePeriodRange)
{
    struct row {
        int32_t start;
        const char* button;
        const char* shown_first;
        const char* shown_second;
        int32_t stored;
    };
    const row rows[] = {
        {18, "RIGHT", "20", "20", 19},
        {1, "LEFT", "1", "1", 0},
        {1, "X", "1", "1", 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.button);
        cpc_settings.cpc_auto_fire_period = r.start;
        joystick_menu_cursor = ITEM_PERIOD;
        session s = script();
        s.tap(r.button).look("first").tap(r.button).look("second").tap("SELECT");
        s.run(joystick_menu_run);
        EXPECT_EQ(cpc_settings.cpc_auto_fire_period, r.stored);
        EXPECT_EQ(highlighted(s.host("first"), HIGHLIGHT), std::string("Auto fire period   :|") + r.shown_first);
        EXPECT_EQ(highlighted(s.host("second"), HIGHLIGHT), std::string("Auto fire period   :|") + r.shown_second);
    }
}

// "Auto fire mode" switched to yes: SELECT starts the fire pulse, A leaves it off.
TEST_F(JoystickMenu, AutoFireModeAppliedBySelectOnly)
{
    for (const char* leave : {"SELECT", "A"}) {
        SCOPED_TRACE(leave);
        joystick_settings_reset();
        controls_reset();
        std::fill(std::begin(keyboard_matrix), std::end(keyboard_matrix), uint8_t(0xFF));
        joystick_menu_cursor = ITEM_MODE;
        session s = script();
        s.tap("RIGHT").look("yes").tap(leave);
        s.run(joystick_menu_run);
        EXPECT_TRUE(host_shows(s.host("yes"), HIGHLIGHT, "yes")) << s.host("yes");
        bool fire_seen = false;
        for (int frame = 0; frame < 100; ++frame) {   // 2 s at period 10: a toggle every 0.09 s
            advance_ms(20);
            controls_frame_update();
            fire_seen = fire_seen || !(keyboard_matrix[9] & 0x10);  // J0_FIRE1
        }
        EXPECT_EQ(fire_seen, std::string(leave) == "SELECT");
        EXPECT_EQ(controls_state.auto_fire_enabled, std::string(leave) == "SELECT" ? 1 : 0);
    }
}

// "Save joystick" applies and writes "<home_dir>/joy/<game>.joy".
TEST_F(JoystickMenu, SaveAppliesAndWritesTheGamesFile)
{
    for (bool ok : {true, false}) {
        SCOPED_TRACE(ok);
        if (ok) fs::create_directory(dir + "/joy");
        else fs::remove_all(dir + "/joy");
        joystick_settings_reset();
        joystick_menu_cursor = 1;   // "Swap Analog/Cursor"
        session s = script();
        s.tap("B").taps("DOWN", ITEM_JOY_SAVE - 1).tap("B", 300).look("saved").wait(1000).tap("A");
        s.run(joystick_menu_run);
        EXPECT_EQ(cpc_settings.psp_reverse_analog, 1) << "saving applies, A after it keeps it";
        EXPECT_TRUE(host_shows(s.host("saved"), ok ? YELLOW : RED, ok ? "File saved !" : "Can't save file !"))
            << s.host("saved");
        EXPECT_EQ(program_run::read_file(dir + "/joy/fractoid.joy"),
                  ok ? "psp_reverse_analog=1\ncpc_auto_fire_period=10\n" : "");
    }
}

}  // namespace
