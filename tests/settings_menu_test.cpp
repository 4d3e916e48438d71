// The settings menu driven in process: the change rules of each item (wrap,
// clamp, RAM steps, toggles) as shown and as applied, A against SELECT, the
// side effects of applying, RTRIGGER's defaults, saving, the screen layout,
// values from a file outside the menu's ranges, and a RAM size change that
// resets the running machine only when applied.
//
// Headless SDL on the virtual clock; buttons come from tests/menu_feed.h and
// the screen is read with host_text while the menu shows it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "chipset/crtc.h"
#include "chipset/gate_array.h"
#include "chipset/psg.h"
#include "chipset/render.h"
#include "core/frame_requests.h"
#include "core/machine.h"
#include "core/screen_text.h"
#include "core/settings.h"
#include "host/draw.h"
#include "host/hardware.h"
#include "menus/settings_menu.h"
#include "tests/machine_fixture.h"
#include "tests/menu_feed.h"
#include "tests/menu_run.h"
#include "tests/program_run.h"
#include "userdata/game_files.h"
#include "userdata/settings_file.h"

namespace {

// The render mode a build starts in: "fast" on the handheld, the whole
// picture ("normal") on the desktop.
#if CPC_HANDHELD
constexpr int32_t DEFAULT_RENDER_MODE = 1;
#else
constexpr int32_t DEFAULT_RENDER_MODE = 2;
#endif

// Drives the settings menu with queued button presses and checks three things: the text it draws,
// the values being edited in settings_edit, and the live cpc_settings. A test sets up the
// settings, queues taps and looks, then calls the menu, which consumes the queue until a button
// makes it leave. The screen can therefore only be examined afterwards, through the looks captured
// on the way. The cursor and both sets of values are globals that outlive a menu run. Most tests
// run with no RAM block, while the last one boots a machine to see its memory replaced.
constexpr int VALUE_X = 140;

// y of an item's line: one blank line after the last value ("Save disk changes") and after "Reset settings".
// "Back to Menu" is below the screen's 23 lines until the menu scrolls to it.
int item_y(int item) { return 5 + 10 * (item + (item >= SETTINGS_LOAD) + (item > SETTINGS_RESET)); }

// The colour is part of the compared string, so a row drawn with the right words but in the wrong
// state, selected or not, fails the test.
std::string normal(const std::string& text) { return coloured(128, 128, 255, text); }
std::string highlighted(const std::string& text) { return coloured(0, 255, 255, text); }

class SettingsMenu : public ::testing::Test {
protected:
    // Copied after sdl_startup, so TearDown brings back the settings as start-up left them.
    cpc_settings_record saved_settings;
    // Only the pointer is kept; the RAM block itself is neither copied nor freed by this fixture.
    uint8_t* saved_ram = nullptr;
    // Stays empty until mkdtemp has succeeded, which is how TearDown knows whether there is a
    // directory to remove.
    std::string dir;

    void SetUp() override
    {
        headless_sdl_setup();
        // A failed ASSERT inside headless_sdl_setup returns only from that function, so SetUp has
        // to check for it and stop by itself.
        if (HasFatalFailure()) return;
        ASSERT_EQ(sdl_startup(), 1) << SDL_GetError();
        saved_settings = cpc_settings;
        saved_ram = ram_base;
        ram_base = nullptr;  // no machine: the RAM size is never re-allocated here
        settings_defaults();
        // Both the size in use and the size asked for start at 128, so that no test begins with a
        // RAM change pending from an earlier one.
        cpc_settings.ram_size = settings_requested_ram_size = 128;
        cpc_settings.snd_enabled = 1;
        char pattern[] = "/tmp/settings_menu_test_XXXXXX";
        // mkdtemp writes the final name over the X characters, so the pattern has to be a writable
        // array and not a pointer to a literal.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        ASSERT_EQ(mkdir((dir + "/set").c_str(), 0755), 0);
        // Settings files are written below home_dir, so pointing it here keeps the save test
        // inside the temporary directory.
        std::snprintf(cpc_settings.home_dir, sizeof cpc_settings.home_dir, "%s", dir.c_str());
        game_name_set("");
        menu_feed_start();
    }

    void TearDown() override
    {
        menu_feed_stop();
        if (!dir.empty()) {
            EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
        }
        ram_base = saved_ram;
        cpc_settings = saved_settings;
    }

    // Runs the menu from the given item with the feed queued.
    static void run_from(int item)
    {
        // The menu opens on whatever item this global holds. A test that checks that the cursor is
        // remembered must call settings_menu_run directly, as this line would overwrite it.
        settings_menu_cursor = item;
        EXPECT_EQ(settings_menu_run(), 1);
    }

    // Returns the value with its colour, so callers compare it with normal() or highlighted() and
    // not with plain text.
    static std::string value_shown(const std::string& screen, int item)
    {
        return screen_item(screen, item_y(item), VALUE_X);
    }
};

// Each row: an item at a value, one button, the value it becomes and shows.
struct change_case {
    int item;
    // Put straight into the settings before the menu opens, so it may be a value the menu's own
    // steps would not reach, such as a clock of 455.
    int32_t start;
    int button;
    // Compared with settings_edit, not with cpc_settings, because the test leaves with A.
    int32_t expected;
    const char* shown;
};

const change_case change_cases[] = {
    {SETTINGS_LIMITER, 0, JOY_BUTTON_LEFT, 60, "60 fps"},      // 0 wraps to 60
    {SETTINGS_LIMITER, 60, JOY_BUTTON_RIGHT, 0, "no"},         // 60 wraps to 0, shown "no"
    {SETTINGS_LIMITER, 50, JOY_BUTTON_X, 49, "49 fps"},        // X decreases
    {SETTINGS_SKIP, 25, JOY_BUTTON_RIGHT, 25, "25"},           // clamped at 25
    {SETTINGS_SKIP, 0, JOY_BUTTON_B, 0, "0"},                  // and at 0
    {SETTINGS_RAM, 128, JOY_BUTTON_LEFT, 128, "128"},          // no step below 128
    {SETTINGS_RAM, 128, JOY_BUTTON_RIGHT, 256, "256"},
    {SETTINGS_RAM, 256, JOY_BUTTON_RIGHT, 576, "576"},
    {SETTINGS_RAM, 576, JOY_BUTTON_RIGHT, 576, "576"},         // no step above 576
    {SETTINGS_RAM, 576, JOY_BUTTON_LEFT, 256, "256"},
    {SETTINGS_RAM, 64, JOY_BUTTON_RIGHT, 128, "128"},          // a 464's 64 KB steps up to 128
    {SETTINGS_RENDER, 2, JOY_BUTTON_RIGHT, 0, "ultra"},        // wraps both ways
    {SETTINGS_RENDER, 0, JOY_BUTTON_LEFT, 2, "normal"},
    {SETTINGS_CLOCK, 800, JOY_BUTTON_RIGHT, 800, "800"},       // clamped at 800
    {SETTINGS_CLOCK, 100, JOY_BUTTON_LEFT, 100, "100"},        // and at 100
    {SETTINGS_CLOCK, 455, JOY_BUTTON_RIGHT, 465, "465"},       // steps of 10 from any value
    {SETTINGS_SPEED, 32, JOY_BUTTON_RIGHT, 32, "32"},
    {SETTINGS_SPEED, 2, JOY_BUTTON_LEFT, 2, "2"},
    {SETTINGS_DISK_STARTUP, 3, JOY_BUTTON_RIGHT, 0, "manual"}, // wraps both ways
    {SETTINGS_DISK_STARTUP, 0, JOY_BUTTON_B, 3, "full"},
    {SETTINGS_SOUND, 1, JOY_BUTTON_RIGHT, 0, "no"},            // toggles, any direction
    {SETTINGS_FPS, 0, JOY_BUTTON_LEFT, 1, "on"},
    {SETTINGS_BORDER, 5, JOY_BUTTON_X, 0, "no"},               // anything but 0 toggles to 0
    {SETTINGS_CENTRE, 1, JOY_BUTTON_RIGHT, 0, "no"},
    {SETTINGS_CENTRE, 0, JOY_BUTTON_LEFT, 1, "yes"},
    {SETTINGS_RESET_ON_LOAD, 0, JOY_BUTTON_B, 1, "yes"},
    {SETTINGS_CRTC_TYPE, 1, JOY_BUTTON_RIGHT, 0, "0 (HD6845S)"},
    {SETTINGS_CRTC_TYPE, 0, JOY_BUTTON_LEFT, 1, "1 (UM6845R)"},
    {SETTINGS_FAST_LOADING, 1, JOY_BUTTON_RIGHT, 0, "no"},
    {SETTINGS_FAST_LOADING, 0, JOY_BUTTON_B, 1, "yes"},
    {SETTINGS_MODEL, 2, JOY_BUTTON_RIGHT, 0, "464"},           // 6128 wraps to 464
    {SETTINGS_MODEL, 0, JOY_BUTTON_RIGHT, 1, "664"},
    {SETTINGS_MODEL, 0, JOY_BUTTON_LEFT, 2, "6128"},           // and back
    {SETTINGS_MODEL, 2, JOY_BUTTON_X, 1, "664"},
    {SETTINGS_FIT, 0, JOY_BUTTON_RIGHT, 1, "fit height"},
    {SETTINGS_FIT, 1, JOY_BUTTON_RIGHT, 0, "off"},         // wraps both ways
    {SETTINGS_FIT, 0, JOY_BUTTON_X, 1, "fit height"},
    {SETTINGS_REWIND, 60, JOY_BUTTON_RIGHT, 70, "70 s"},       // steps of 10
    {SETTINGS_REWIND, 10, JOY_BUTTON_LEFT, 0, "off"},          // 0 is off
    {SETTINGS_REWIND, 0, JOY_BUTTON_B, 0, "off"},              // clamped at 0
    {SETTINGS_REWIND, 300, JOY_BUTTON_RIGHT, 300, "300 s"},    // and at 300
    {SETTINGS_DISK_WRITE_BACK, 0, JOY_BUTTON_RIGHT, 1, "yes"},
    {SETTINGS_DISK_WRITE_BACK, 1, JOY_BUTTON_X, 0, "no"},
};

// The fields the menu edits, compared one by one.
void expect_same_menu_fields(const cpc_settings_record& a, const cpc_settings_record& b)
{
    EXPECT_EQ(a.snd_enabled, b.snd_enabled);
    EXPECT_EQ(a.cpc_view_fps, b.cpc_view_fps);
    EXPECT_EQ(a.cpc_speed_limiter, b.cpc_speed_limiter);
    EXPECT_EQ(a.psp_skip_max_frame, b.psp_skip_max_frame);
    EXPECT_EQ(a.ram_size, b.ram_size);
    EXPECT_EQ(a.cpc_render_mode, b.cpc_render_mode);
    EXPECT_EQ(a.cpc_green, b.cpc_green);
    EXPECT_EQ(a.cpc_display_border, b.cpc_display_border);
    EXPECT_EQ(a.cpc_display_centre, b.cpc_display_centre);
    EXPECT_EQ(a.psp_cpu_clock, b.psp_cpu_clock);
    EXPECT_EQ(a.current_clock_mhz, b.current_clock_mhz);
    EXPECT_EQ(a.speed, b.speed);
    EXPECT_EQ(a.psp_explore_disk, b.psp_explore_disk);
    EXPECT_EQ(a.cpc_reset_load_disk, b.cpc_reset_load_disk);
    EXPECT_EQ(a.cpc_crtc_type, b.cpc_crtc_type);
    EXPECT_EQ(a.fast_loading, b.fast_loading);
    EXPECT_EQ(a.model, b.model);
    EXPECT_EQ(a.cpc_display_fit, b.cpc_display_fit);
    EXPECT_EQ(a.rewind_seconds, b.rewind_seconds);
    EXPECT_EQ(a.disk_write_back, b.disk_write_back);
}

void set_item(int item, int32_t v)
{
    cpc_settings_record& s = cpc_settings;
    switch (item) {
    case SETTINGS_SOUND: s.snd_enabled = v; break;
    case SETTINGS_FPS: s.cpc_view_fps = v; break;
    case SETTINGS_LIMITER: s.cpc_speed_limiter = v; break;
    case SETTINGS_SKIP: s.psp_skip_max_frame = v; break;
    case SETTINGS_RAM: s.ram_size = v; break;
    case SETTINGS_RENDER: render_target_select(v); break;
    case SETTINGS_GREEN: s.cpc_green = v; break;
    case SETTINGS_BORDER: s.cpc_display_border = v; break;
    case SETTINGS_CENTRE: s.cpc_display_centre = v; break;
    case SETTINGS_CLOCK: s.psp_cpu_clock = v; break;
    case SETTINGS_SPEED: s.speed = v; break;
    case SETTINGS_DISK_STARTUP: s.psp_explore_disk = v; break;
    case SETTINGS_RESET_ON_LOAD: s.cpc_reset_load_disk = v; break;
    case SETTINGS_CRTC_TYPE: s.cpc_crtc_type = v; break;
    case SETTINGS_FAST_LOADING: s.fast_loading = v; break;
    case SETTINGS_MODEL: s.model = v; break;
    case SETTINGS_FIT: s.cpc_display_fit = v; break;
    case SETTINGS_REWIND: s.rewind_seconds = v; break;
    case SETTINGS_DISK_WRITE_BACK: s.disk_write_back = v; break;
    }
}

TEST_F(SettingsMenu, EachItemChangesByItsRuleAndAKeepsTheSettings)
{
    for (const change_case& c : change_cases) {
        SCOPED_TRACE("item " + std::to_string(c.item) + " from " + std::to_string(c.start));
        set_item(c.item, c.start);
        // Taken after set_item, so the comparison below sees only what the menu itself changed.
        const cpc_settings_record before = cpc_settings;
        // Drops the previous row's steps and looks; without it the count of looks would grow with
        // each row.
        menu_feed_start();
        feed_tap(c.button);
        feed_look();
        feed_tap(JOY_BUTTON_A);
        run_from(c.item);
        // The edited value is still readable after the menu has returned. For the first row
        // settings_edit holds 60 here while cpc_speed_limiter is still 0.
        EXPECT_EQ(settings_edit[c.item], c.expected);
        // An ASSERT, because the next line indexes looks[0].
        ASSERT_EQ(menu_feed.looks.size(), 1u);
        EXPECT_EQ(value_shown(menu_feed.looks[0], c.item), highlighted(c.shown));
        expect_same_menu_fields(before, cpc_settings);  // A applies nothing
    }
}

TEST_F(SettingsMenu, ScreenLayout)
{
    feed_look();
    feed_tap(JOY_BUTTON_A);
    run_from(SETTINGS_LOAD);
    ASSERT_EQ(menu_feed.looks.size(), 1u);
    const std::string& screen = menu_feed.looks[0];
    EXPECT_EQ(screen_item(screen, item_y(0), 10), normal("Sound enable       :"));
    EXPECT_EQ(value_shown(screen, SETTINGS_SOUND), normal("yes"));
    EXPECT_EQ(value_shown(screen, SETTINGS_FPS), normal("off"));
    EXPECT_EQ(value_shown(screen, SETTINGS_LIMITER), normal("50 fps"));
    EXPECT_EQ(value_shown(screen, SETTINGS_RENDER), normal(DEFAULT_RENDER_MODE == 1 ? "fast" : "normal")) << "the build's default";
    EXPECT_EQ(value_shown(screen, SETTINGS_CENTRE), normal("yes"));
    EXPECT_EQ(value_shown(screen, SETTINGS_CLOCK), normal("450"));
    EXPECT_EQ(value_shown(screen, SETTINGS_DISK_STARTUP), normal("full"));
    EXPECT_EQ(screen_item(screen, item_y(SETTINGS_RESET_ON_LOAD), 10), normal("Reset on startup   :"));
    EXPECT_EQ(screen_item(screen, item_y(SETTINGS_CRTC_TYPE), 10), normal("CRTC type          :"));
    EXPECT_EQ(value_shown(screen, SETTINGS_CRTC_TYPE), normal("1 (UM6845R)"));
    EXPECT_EQ(screen_item(screen, item_y(SETTINGS_FAST_LOADING), 10), normal("Fast loading       :"));
    EXPECT_EQ(value_shown(screen, SETTINGS_FAST_LOADING), normal("yes"));
    EXPECT_EQ(screen_item(screen, item_y(SETTINGS_FIT), 10), normal("Fit picture        :"));
    EXPECT_EQ(value_shown(screen, SETTINGS_FIT), normal("off"));
    EXPECT_EQ(screen_item(screen, item_y(SETTINGS_LOAD), 10), highlighted("Load settings")) << "after a blank line";
    EXPECT_EQ(screen_item(screen, item_y(SETTINGS_RESET), 10), normal("Reset settings"));
    EXPECT_EQ(screen_item(screen, item_y(SETTINGS_REWIND), 10), normal("Rewind             :"));
    EXPECT_EQ(value_shown(screen, SETTINGS_REWIND), normal("60 s"));
    EXPECT_EQ(screen_item(screen, item_y(SETTINGS_DISK_WRITE_BACK), 10), normal("Save disk changes  :"));
    EXPECT_EQ(screen.find("Back to Menu"), std::string::npos) << "below the screen";
    EXPECT_EQ(screen_item(screen, 5, 300 - 6 * 13), coloured(255, 255, 255, "Game: default"));
}

TEST_F(SettingsMenu, UpAndDownWrapAndTheCursorIsKept)
{
    feed_tap(JOY_BUTTON_UP);
    feed_look();
    feed_tap(JOY_BUTTON_A);
    run_from(0);
    EXPECT_EQ(settings_menu_cursor, SETTINGS_BACK);
    ASSERT_EQ(menu_feed.looks.size(), 1u);
    // The menu scrolled: "Back to Menu" is its last line on the screen.
    EXPECT_EQ(screen_item(menu_feed.looks[0], 5 + 10 * 22, 10), highlighted("Back to Menu"));

    menu_feed_start();
    feed_tap(JOY_BUTTON_DOWN);
    feed_tap(JOY_BUTTON_A);
    EXPECT_EQ(settings_menu_run(), 1);
    EXPECT_EQ(settings_menu_cursor, 0) << "from the last item to the first, starting where it was left";
}

TEST_F(SettingsMenu, SelectAppliesWithTheSideEffects)
{
    cpc_settings.speed = 8;
    psg_timing_update();
    const uint64_t cycles_at_8 = snd_cycles_per_sample;
    cpc_settings.speed = 4;
    psg_timing_update();
    cpc_settings.cpc_green = 0;
    palette_build();
    frame_requests.skip_counter = 7;
    cpc_settings.cpc_render_mode = 1;  // "fast": RIGHT gives "normal"
    render_target_select(1);

    feed_tap(JOY_BUTTON_RIGHT);                     // fps on
    feed_tap(JOY_BUTTON_DOWN);
    feed_taps(JOY_BUTTON_LEFT, 20);                 // limiter 30
    feed_tap(JOY_BUTTON_DOWN);
    feed_taps(JOY_BUTTON_RIGHT, 3);                 // skip 3
    feed_taps(JOY_BUTTON_DOWN, 2);
    feed_tap(JOY_BUTTON_RIGHT);                     // render mode normal
    feed_tap(JOY_BUTTON_DOWN);
    feed_tap(JOY_BUTTON_B);                         // green on
    feed_taps(JOY_BUTTON_DOWN, 3);
    feed_taps(JOY_BUTTON_LEFT, 5);                  // clock 400
    feed_tap(JOY_BUTTON_DOWN);
    feed_taps(JOY_BUTTON_RIGHT, 4);                 // speed 8
    feed_taps(JOY_BUTTON_DOWN, 3);
    feed_tap(JOY_BUTTON_RIGHT);                     // CRTC type 0
    feed_taps(JOY_BUTTON_DOWN, 2);                  // past "Fast loading"
    feed_tap(JOY_BUTTON_RIGHT);                     // fit height
    feed_tap(JOY_BUTTON_SELECT);
    crtc_type_set(1);
    run_from(SETTINGS_FPS);

    const cpc_settings_record& s = cpc_settings;
    EXPECT_EQ(s.cpc_view_fps, 1);
    EXPECT_EQ(s.cpc_speed_limiter, 30);
    EXPECT_EQ(s.psp_skip_max_frame, 3);
    EXPECT_EQ(frame_requests.skip_counter, 0);
    EXPECT_EQ(s.cpc_render_mode, 2);
    EXPECT_EQ(render_target, offscreen_surface) << "mode normal draws off-screen";
    EXPECT_EQ(s.cpc_green, 1);
    for (const host_colour& c : sdl_colours) EXPECT_TRUE(c.r == 0 && c.b == 0) << "the palette was rebuilt green";
    EXPECT_EQ(s.psp_cpu_clock, 400);
    EXPECT_EQ(s.current_clock_mhz, 400);
    EXPECT_EQ(pll_clock_mhz, 400) << "the handheld clock was changed";
    EXPECT_EQ(s.speed, 8);
    EXPECT_EQ(snd_cycles_per_sample, cycles_at_8) << "the sound timing follows the tick ratio";
    EXPECT_EQ(s.ram_size, 128);
    EXPECT_EQ(s.cpc_crtc_type, 0);
    EXPECT_EQ(crtc_state.type, CRTC_TYPE_HD6845S) << "the CRTC takes the new type";
    EXPECT_EQ(s.cpc_display_fit, 1);
}

TEST_F(SettingsMenu, FileValuesOutsideTheRangesAreBroughtIn)
{
    cpc_settings.psp_skip_max_frame = -3;
    // The menu clamps 500 to its upper limit of 60, unlike the settings file reader, which
    // replaces a limiter above 60 with 50.
    cpc_settings.cpc_speed_limiter = 500;
    cpc_settings.psp_cpu_clock = 20;
    cpc_settings.psp_explore_disk = 9;  // behaves as 2
    cpc_settings.cpc_crtc_type = 5;     // behaves as 1
    feed_look();
    // No value is changed by a button, so the corrected numbers come from the menu taking the
    // settings in, and SELECT then writes them back.
    feed_tap(JOY_BUTTON_SELECT);
    run_from(SETTINGS_LOAD);
    ASSERT_EQ(menu_feed.looks.size(), 1u);
    EXPECT_EQ(value_shown(menu_feed.looks[0], SETTINGS_SKIP), normal("0"));
    EXPECT_EQ(value_shown(menu_feed.looks[0], SETTINGS_LIMITER), normal("60 fps"));
    EXPECT_EQ(value_shown(menu_feed.looks[0], SETTINGS_DISK_STARTUP), normal("auto"));
    EXPECT_EQ(value_shown(menu_feed.looks[0], SETTINGS_CRTC_TYPE), normal("1 (UM6845R)"));
    EXPECT_EQ(cpc_settings.cpc_crtc_type, 1);
    EXPECT_EQ(cpc_settings.psp_skip_max_frame, 0);
    EXPECT_EQ(cpc_settings.cpc_speed_limiter, 60);
    EXPECT_EQ(cpc_settings.psp_cpu_clock, 100);
    EXPECT_EQ(cpc_settings.current_clock_mhz, 100);
    // Not a clamp to the nearest end: the highest choice is 3, but 9 becomes 2, the value shown as
    // "auto".
    EXPECT_EQ(cpc_settings.psp_explore_disk, 2);
}

TEST_F(SettingsMenu, RtriggerRestoresTheDefaultsAppliesThemAndLeaves)
{
    cpc_settings.cpc_speed_limiter = 10;
    cpc_settings.cpc_view_fps = 1;
    cpc_settings.psp_explore_disk = 0;
    cpc_settings.psp_skip_max_frame = 4;
    cpc_settings.speed = 4;
    psg_timing_update();
    const uint64_t cycles_at_4 = snd_cycles_per_sample;
    cpc_settings.speed = 12;
    psg_timing_update();
    cpc_settings.cpc_render_mode = 0;  // "ultra": the default of either build differs
    render_target_select(0);
    cpc_settings.psp_cpu_clock = 300;
    cpu_clock_apply(300, cpc_settings.current_clock_mhz);

    feed_tap(JOY_BUTTON_RTRIGGER);
    run_from(SETTINGS_SKIP);
    EXPECT_EQ(menu_feed.next, menu_feed.steps.size());
    const cpc_settings_record& s = cpc_settings;
    EXPECT_EQ(s.cpc_speed_limiter, 50);
    EXPECT_EQ(s.cpc_view_fps, 0);
    EXPECT_EQ(s.psp_explore_disk, 3);
    EXPECT_EQ(s.psp_skip_max_frame, 0);
    EXPECT_EQ(s.speed, 4);
    EXPECT_EQ(snd_cycles_per_sample, cycles_at_4) << "the sound timing of the default tick ratio";
    EXPECT_EQ(s.cpc_render_mode, DEFAULT_RENDER_MODE) << "fast on the handheld, normal on the desktop";
    EXPECT_EQ(render_target, DEFAULT_RENDER_MODE == 1 ? screen_surface : offscreen_surface) << "and applied";
    EXPECT_EQ(s.current_clock_mhz, 450);
    EXPECT_EQ(pll_clock_mhz, 450);
    EXPECT_EQ(settings_menu_cursor, SETTINGS_SKIP);
}

TEST_F(SettingsMenu, ResetItemShowsTheDefaultsButAKeepsTheSettings)
{
    cpc_settings.cpc_speed_limiter = 10;
    // On an action line X triggers the action instead of stepping a value down.
    feed_tap(JOY_BUTTON_X);
    feed_look();
    feed_tap(JOY_BUTTON_A);
    run_from(SETTINGS_RESET);
    ASSERT_EQ(menu_feed.looks.size(), 1u);
    EXPECT_EQ(value_shown(menu_feed.looks[0], SETTINGS_LIMITER), normal("50 fps"));
    EXPECT_EQ(settings_edit[SETTINGS_LIMITER], 50);
}

TEST_F(SettingsMenu, SaveAppliesAndWritesTheGamesFile)
{
    game_name_set("Mygame");
    // The difference of the two item numbers is the number of key presses, which holds because the
    // cursor moves through the items in number order.
    feed_taps(JOY_BUTTON_UP, SETTINGS_SAVE - SETTINGS_LIMITER);    // from "Save settings" up to "Speed limiter"
    feed_taps(JOY_BUTTON_RIGHT, 5);                                // 55
    feed_taps(JOY_BUTTON_DOWN, SETTINGS_SAVE - SETTINGS_LIMITER);  // "Save settings"
    feed_tap(JOY_BUTTON_B);
    feed_look();
    // Leaving with A applies nothing, so the 55 found in cpc_settings must have come from the
    // save.
    feed_tap(JOY_BUTTON_A);
    run_from(SETTINGS_SAVE);
    EXPECT_EQ(cpc_settings.cpc_speed_limiter, 55) << "saving applies";
    std::ifstream in(dir + "/set/Mygame.set");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("cpc_speed_limiter=55\n"), std::string::npos) << text.str();
    ASSERT_EQ(menu_feed.looks.size(), 1u);
    // The look was taken after the save, so it also shows that saving keeps the menu open with the
    // cursor in place.
    EXPECT_EQ(screen_item(menu_feed.looks[0], item_y(SETTINGS_SAVE), 10), highlighted("Save settings"));
}

TEST_F(SettingsMenu, BackToMenuApplies)
{
    cpc_settings.cpc_display_border = 1;
    feed_taps(JOY_BUTTON_UP, SETTINGS_BACK - SETTINGS_BORDER);  // from "Back to Menu" to "Display border"
    feed_tap(JOY_BUTTON_RIGHT);
    // As many taps as the border's item number reach item 0, and one more wraps to the last item.
    feed_taps(JOY_BUTTON_UP, SETTINGS_BORDER + 1);              // back to "Back to Menu", wrapping over the top
    feed_tap(JOY_BUTTON_X);
    run_from(SETTINGS_BACK);
    EXPECT_EQ(menu_feed.next, menu_feed.steps.size());
    EXPECT_EQ(cpc_settings.cpc_display_border, 0);
}

// The width and height of a PNG file, from its header.
std::pair<uint32_t, uint32_t> png_size(const std::string& png)
{
    if (png.size() < 24) return {0, 0};
    auto be32 = [&](size_t at) {
        return uint32_t(uint8_t(png[at])) << 24 | uint32_t(uint8_t(png[at + 1])) << 16 |
               uint32_t(uint8_t(png[at + 2])) << 8 | uint32_t(uint8_t(png[at + 3]));
    };
    return {be32(16), be32(20)};
}

// The program as it starts: the build's render mode (on the desktop the whole
// picture, "normal"), unless the settings file names another; screenshots of
// the menu and of the game stay 320x240 either way.
TEST(SettingsMenuProgram, StartsInTheBuildsRenderModeUnlessTheFileSaysOtherwise)
{
    if (!program_run::exists(program_run::roms() + "/cpc6128.rom")) GTEST_SKIP() << "CPC ROMs not found";
    struct mode_case {
        const char* settings;
        const char* shown;
    };
    const mode_case cases[] = {
        {"", DEFAULT_RENDER_MODE == 1 ? "fast" : "normal"},
        {"cpc_render_mode=1\n", "fast"},
        {"cpc_render_mode=2\n", "normal"},
    };
    for (const mode_case& c : cases) {
        SCOPED_TRACE(c.settings);
        menu_run m(c.settings);
        m.tap("LTRIGGER").look("settings").screenshot("menu");
        m.tap("A").tap("A", 3000).screenshot("game");
        ASSERT_EQ(m.finish(), 0) << m.output();
        EXPECT_EQ(screen_item(m.host("settings"), item_y(SETTINGS_RENDER), VALUE_X), "#8482FF " + std::string(c.shown))
            << m.host("settings");
        EXPECT_EQ(png_size(m.file("menu.png")), std::make_pair(320u, 240u));
        EXPECT_EQ(png_size(m.file("game.png")), std::make_pair(320u, 240u));
    }
}

// "CPC model" restarts the CPC as the model chosen, once the menu applies it,
// and "Save settings" keeps it for the next start; a disk whose game's
// settings name another model starts that model.
TEST(SettingsMenuProgram, TheModelLineRestartsTheCpcAsThatModelAndIsSaved)
{
    for (const char* rom : {"cpc464.rom", "cpc664.rom", "cpc6128.rom"})
        if (!program_run::exists(program_run::roms() + "/" + rom)) GTEST_SKIP() << rom << " not found";
    menu_run m;
    m.tap("SELECT", 3000).tap("SELECT");                // BASIC, and the menu again
    m.tap("LTRIGGER").tap("UP").tap("UP").tap("UP").tap("RIGHT").look("chosen");  // "Load settings" -> "CPC model": 464
    m.tap("A").tap("A", 3000).look("unchanged");  // A forgets it
    m.tap("SELECT").tap("LTRIGGER").tap("RIGHT");       // the menu kept its place: 464 again
    m.tap("DOWN").tap("DOWN").tap("DOWN").tap("DOWN").tap("B", 1200);  // "Save settings" applies and saves
    m.tap("A").tap("A", 3000).look("464");
    ASSERT_EQ(m.finish(), 0) << m.output();
    EXPECT_EQ(screen_item(m.host("chosen"), item_y(SETTINGS_MODEL), VALUE_X), "#00FFFF 464") << m.host("chosen");
    EXPECT_TRUE(text_has_line(m.cpc("unchanged"), " BASIC 1.1")) << m.cpc("unchanged");
    EXPECT_NE(m.cpc("unchanged").find("Amstrad 128K Microcomputer"), std::string::npos) << m.cpc("unchanged");
    EXPECT_NE(m.cpc("464").find("(v1)"), std::string::npos) << m.cpc("464");
    EXPECT_TRUE(text_has_line(m.cpc("464"), " BASIC 1.0")) << m.cpc("464");
    EXPECT_EQ(m.file("set/default.set").rfind("model=0\n", 0), 0u) << m.file("set/default.set");

    // The next start is a 464, and the menu says so.
    m.script.clear();
    m.now_ms = 2000;
    m.tap("LTRIGGER").look("menu").tap("A").tap("A", 3000).look("booted");
    ASSERT_EQ(m.finish(), 0) << m.output();
    EXPECT_EQ(screen_item(m.host("menu"), item_y(SETTINGS_MODEL), VALUE_X), "#8482FF 464") << m.host("menu");
    EXPECT_TRUE(text_has_line(m.cpc("booted"), " BASIC 1.0")) << m.cpc("booted");

    // A disk whose game's settings say 664: loaded with the reset, it runs on a 664.
    if (!program_run::exists(program_run::software("fractoid.dsk"))) return;
    std::ofstream(m.dir + "/set/fractoid.set") << "model=1\nram_size=64\n";
    program_run& p = m;
    p.start_menu = false;
    ASSERT_EQ(p.run("100 disk A " + program_run::software("fractoid.dsk") + "\n3500 screentext disk.txt\n3600 quit\n"), 0)
        << p.output();
    EXPECT_NE(p.file("disk.txt").find("(v2)"), std::string::npos) << p.file("disk.txt") << p.output();
}

// Without the chosen model's ROM the menu says so and the machine runs on
// as it was.
TEST(SettingsMenuProgram, AModelWithoutItsRomIsRefused)
{
    if (!program_run::exists(program_run::roms() + "/cpc6128.rom")) GTEST_SKIP() << "CPC ROMs not found";
    menu_run m;
    m.tap("SELECT", 3000).command("type print 7*6\\n").wait(3000).tap("SELECT");
    m.tap("LTRIGGER").tap("UP").tap("UP").tap("UP").tap("RIGHT").tap("RIGHT").tap("SELECT", 300).look("refused");  // 664
    m.wait(1000).tap("LTRIGGER").look("again").tap("A").tap("A", 1000).look("after");
    const std::string remove = "rm -f " + m.dir + "/rom/cpc664.rom";
    ASSERT_EQ(std::system(remove.c_str()), 0);
    ASSERT_EQ(m.finish(), 0) << m.output();
    EXPECT_TRUE(host_shows(m.host("refused"), "#FF0000", "Can't load cpc664.rom !")) << m.host("refused");
    EXPECT_EQ(screen_item(m.host("again"), item_y(SETTINGS_MODEL), VALUE_X), "#00FFFF 6128") << m.host("again");
    EXPECT_TRUE(text_has_line(m.cpc("after"), " 42")) << "not reset:\n" << m.cpc("after");
}

// The running machine: a new RAM size re-allocates the RAM and resets the
// machine only when the menu applies it.
class SettingsMenuMachine : public machine_fixture {
protected:
    void TearDown() override { menu_feed_stop(); }
};

TEST_F(SettingsMenuMachine, RamSizeChangeResetsTheMachineOnlyWhenApplied)
{
    SKIP_WITHOUT_ROMS(boot(2));
    run_frames(150);
    ASSERT_TRUE(text_has_line(text(), "Ready")) << text();
    constexpr size_t MARK = 0x4000;  // untouched by BASIC at the prompt
    // Any non-zero byte would do as a mark, since newly allocated RAM reads 0 here.
    ram_base[MARK] = 0xA5;

    menu_feed_start();
    feed_tap(JOY_BUTTON_RIGHT);
    feed_tap(JOY_BUTTON_A);
    settings_menu_cursor = SETTINGS_RAM;
    settings_menu_run();
    // The edited size was 256 when A was pressed, but neither the setting nor the memory followed
    // it.
    EXPECT_EQ(cpc_settings.ram_size, 128);
    EXPECT_EQ(ram_base[MARK], 0xA5) << "A left the machine alone";

    menu_feed_start();
    feed_tap(JOY_BUTTON_RIGHT);
    feed_tap(JOY_BUTTON_SELECT);
    // The cursor is still on the RAM item from the first run. One step must give 256 again: had
    // the abandoned edit been kept, RIGHT would have gone from 256 to 576.
    settings_menu_run();
    menu_feed_stop();
    EXPECT_EQ(cpc_settings.ram_size, 256);
    EXPECT_EQ(ram_base[MARK], 0) << "the new RAM starts cleared";
    run_frames(150);
    EXPECT_TRUE(text_has_line(text(), "Ready")) << "the machine was reset and boots again:\n" << text();
    // Puts the RAM back to 128 KB, the size this test started from, since the block outlives the
    // menu run.
    ram_resize(128);
}

}  // namespace
