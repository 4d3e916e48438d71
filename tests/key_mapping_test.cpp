// Key mapping and hotkeys: the key tables, cpc_key presses with their SHIFT
// and CONTROL rules, the button step (sets, d-pad swap, held keys, the
// one-frame release delay, hotkeys once per press), auto-fire and typed text
// on the virtual clock, the ".kbd" and ".joy" files, and typed text reaching
// BASIC on the real machine.
//
// Buttons are pushed into SDL's queue as the console's joystick events and
// come back through buttons_poll, one per frame, as they would on the
// console. Time moves only through clock_delay_ms on the virtual clock.
#include <gtest/gtest.h>

#include "tests/sdl_headless.h"

#include <SDL/SDL.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/hotkeys.h"
#include "chipset/io.h"
#include "controls/key_mapping.h"
#include "core/frame_requests.h"
#include "core/settings.h"
#include "host/buttons.h"
#include "host/clock.h"
#include "app/script.h"
#include "tests/machine_fixture.h"

namespace {


bool position_down(uint32_t position) { return !(keyboard_matrix[position >> 4] & (1u << (position & 7))); }
bool key_down(cpc_key code) { return position_down(cpc_key_positions[size_t(code)] & 0xFF); }
bool shift_down() { return !(keyboard_matrix[2] & KEY_SHIFT_BIT); }
bool control_down() { return !(keyboard_matrix[2] & KEY_CONTROL_BIT); }
bool matrix_idle()
{
    return std::all_of(std::begin(keyboard_matrix), std::end(keyboard_matrix), [](uint8_t r) { return r == 0xFF; });
}

std::string scratch_file(const std::string& name, const std::string& content)
{
    const char* tmp = std::getenv("TMPDIR");
    const std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/key_mapping_test_" +
                             std::to_string(getpid()) + "_" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

class Controls : public ::testing::Test {
protected:
    void SetUp() override
    {
        headless_sdl_setup();
        if (HasFatalFailure()) return;
        script_clear();
        buttons_reset();
        std::fill(std::begin(keyboard_matrix), std::end(keyboard_matrix), uint8_t(0xFF));
        key_mapping_reset();
        joystick_settings_reset();
        controls_reset();
        ppi_state.keyboard_read = 1;   // the firmware is up: typed text starts at once
        frame_requests.menu_request = 0;
        controls_menu_hook = nullptr;  // no menu waits for a person here
        hotkey_hook = hotkey_run;      // the program's hotkey actions, as program_setup sets them
        cpc_settings.snd_enabled = 0;
        cpc_settings.cpc_view_fps = 0;
    }

    static void push(uint8_t type, int button) { push_joy_button(type, button); }
    static void down(int button) { push(SDL_JOYBUTTONDOWN, button); }
    static void up(int button) { push(SDL_JOYBUTTONUP, button); }
    // One emulated frame's controls step, 20 ms after the previous one.
    static void frame()
    {
        advance_ms(20);
        controls_frame_update();
    }
    static void frames(int n)
    {
        for (int i = 0; i < n; ++i) frame();
    }
};

// ---------------------------------------------------------------- tables

struct key_row_case {
    int code;
    const char* name;
    int row;       // -1: no position
    int bit;
    uint32_t modifiers;
};

const key_row_case key_rows[] = {
    {0, "0", 4, 0, 0},
    {9, "9", 4, 1, 0},
    {10, "A", 8, 5, KEY_NEEDS_SHIFT},
    {35, "Z", 8, 7, KEY_NEEDS_SHIFT},
    {36, "a", 8, 5, 0},
    {61, "z", 8, 7, 0},
    {65, "`", 2, 6, KEY_NEEDS_SHIFT},
    {66, "/", 2, 6, 0},
    {71, "CONTROL", 2, 7, KEY_NEEDS_CONTROL},
    {76, "CPY_UP", 0, 0, KEY_NEEDS_SHIFT},
    {84, "CUR_HOMEBL", 0, 0, KEY_NEEDS_CONTROL},
    {86, "DEL", 9, 7, 0},
    {87, "$", 7, 0, KEY_NEEDS_SHIFT},
    {88, "ENTER", 0, 6, 0},
    {102, "FPERIOD", 0, 7, 0},
    {113, "|", 3, 2, KEY_NEEDS_SHIFT},
    {115, "$", 3, 0, KEY_NEEDS_SHIFT},
    {123, "RSHIFT", 2, 5, KEY_NEEDS_SHIFT},
    {125, "/", 3, 6, 0},
    {126, "SPACE", 5, 7, 0},
    {128, "_", 4, 0, KEY_NEEDS_SHIFT},
    {129, "J0_UP", 9, 0, 0},
    {134, "J0_FIRE2", 9, 5, 0},
    {135, "J1_UP", 6, 0, 0},
    {140, "J1_FIRE2", 6, 5, 0},
    {141, "ES_NTILDE", -1, 0, 0},
    {142, "ES_nTILDE", -1, 0, 0},
    {148, "FR_uGRAVE", -1, 0, 0},
};

TEST_F(Controls, key_table_rows)
{
    for (const key_row_case& c : key_rows) {
        SCOPED_TRACE(c.code);
        EXPECT_STREQ(cpc_key_names[size_t(c.code)], c.name);
        const uint32_t expected = c.row < 0 ? 0xFFu : uint32_t(c.row * 16 + c.bit) | c.modifiers;
        EXPECT_EQ(cpc_key_positions[size_t(c.code)], expected);
    }
    const char* const hotkeys[] = {"C_FPS", "C_JOY", "C_RENDER", "C_LOAD", "C_SAVE",
                                   "C_RESET", "C_AUTOFIRE", "C_INCFIRE", "C_DECFIRE", "C_SCREEN"};
    for (int i = 0; i < 10; ++i) EXPECT_STREQ(cpc_key_names[size_t(149 + i)], hotkeys[i]);
    // Every key of the matrix sits in rows 0..9; 141..148 press nothing.
    for (int code = 0; code <= 140; ++code) EXPECT_LE(cpc_key_positions[size_t(code)] & 0xFF, 0x97u) << code;
    for (int code = 141; code <= 148; ++code) EXPECT_EQ(cpc_key_positions[size_t(code)], 0xFFu) << code;
}

TEST_F(Controls, characters_to_keys)
{
    const struct { int character; cpc_key key; } cases[] = {
        {'0', 0}, {'9', 9}, {'A', 10}, {'Z', 35}, {'a', 36}, {'z', 61}, {'$', 87}, {'.', 102},
        {'\\', 66}, {'/', 125}, {' ', 126}, {'"', 85}, {'_', 128}, {'\n', CPC_KEY_ENTER}, {9, CPC_KEY_DEL},
        {12, 92}, {21, 101}, {26, CPC_KEY_ENTER | KEY_FORCE_CONTROL}, {28, 68}, {-1, 73},
        {-2, CPC_KEY_CUR_DOWN}, {-5, CPC_KEY_CUR_LEFT}, {0, -1}, {'~', -1}, {-6, -1}, {127, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(char_to_cpc_key(int8_t(c.character)), c.key) << c.character;
}

// ---------------------------------------------------------------- cpc_key_event

TEST_F(Controls, key_press_sets_modifiers_the_key_needs)
{
    cpc_key_event(10, 1);   // "A": the a key with SHIFT
    EXPECT_TRUE(key_down(36));
    EXPECT_TRUE(shift_down());
    cpc_key_event(10, 0);
    EXPECT_TRUE(matrix_idle());

    cpc_key_event(CPC_KEY_ENTER | KEY_FORCE_CONTROL, 1);
    EXPECT_TRUE(key_down(CPC_KEY_ENTER));
    EXPECT_TRUE(control_down());
    EXPECT_FALSE(shift_down());
    cpc_key_event(CPC_KEY_ENTER | KEY_FORCE_CONTROL, 0);
    EXPECT_TRUE(matrix_idle());

    cpc_key_event(36 | KEY_FORCE_SHIFT, 1);
    EXPECT_TRUE(key_down(36));
    EXPECT_TRUE(shift_down());
}

TEST_F(Controls, modifiers_follow_the_last_key_but_not_joystick_lines)
{
    cpc_key_event(CPC_KEY_LSHIFT, 1);
    EXPECT_TRUE(shift_down());
    cpc_key_event(CPC_KEY_J0_FIRE1, 1);   // a joystick line leaves SHIFT alone
    EXPECT_TRUE(shift_down());
    cpc_key_event(CPC_KEY_J0_FIRE1, 0);
    EXPECT_TRUE(shift_down());
    cpc_key_event(36, 1);                 // "a" needs no SHIFT: SHIFT goes up
    EXPECT_FALSE(shift_down());
    EXPECT_TRUE(key_down(36));
    keyboard_release_all();
    EXPECT_TRUE(matrix_idle());
}

TEST_F(Controls, codes_that_press_nothing)
{
    const cpc_key codes[] = {-1, -2, -3, -1000, 141, 148, 0x300 | 36, 0x100 | 143, 0x200 | 149,
                             159, 160, 1000, INT32_MAX, INT32_MIN};
    const int32_t fps = cpc_settings.cpc_view_fps;
    for (cpc_key code : codes) {
        cpc_key_event(code, 1);
        cpc_key_event(code, 0);
        EXPECT_TRUE(matrix_idle()) << code;
    }
    EXPECT_EQ(cpc_settings.cpc_view_fps, fps);
}

// ---------------------------------------------------------------- buttons

TEST_F(Controls, press_acts_at_once_and_release_one_frame_later)
{
    down(JOY_BUTTON_Y);
    up(JOY_BUTTON_Y);        // a tap: both events queued before the frame
    frame();                 // takes both: the press acts, the release waits
    EXPECT_TRUE(key_down(CPC_KEY_ENTER));
    frame();
    EXPECT_FALSE(key_down(CPC_KEY_ENTER));
    EXPECT_TRUE(matrix_idle());

    // Held over frames: down from the frame of the press to the frame after the release.
    down(JOY_BUTTON_Y);
    frame();
    EXPECT_TRUE(key_down(CPC_KEY_ENTER));
    up(JOY_BUTTON_Y);
    frame();
    EXPECT_TRUE(key_down(CPC_KEY_ENTER));
    frame();
    EXPECT_FALSE(key_down(CPC_KEY_ENTER));

    // Every event pending at a frame end is taken at once: SDL's queue never fills.
    for (int i = 0; i < 60; ++i) {
        down(i % 2 ? JOY_BUTTON_X : JOY_BUTTON_B);
        up(i % 2 ? JOY_BUTTON_X : JOY_BUTTON_B);
    }
    frame();
    SDL_Event left;
    EXPECT_EQ(SDL_PeepEvents(&left, 1, SDL_PEEKEVENT, SDL_ALLEVENTS), 0);
    frame();
    EXPECT_TRUE(matrix_idle());
}

TEST_F(Controls, dpad_drives_joystick_until_swapped)
{
    down(JOY_BUTTON_UP);
    frame();
    EXPECT_TRUE(key_down(CPC_KEY_J0_UP));
    EXPECT_FALSE(key_down(CPC_KEY_CUR_UP));
    up(JOY_BUTTON_UP);
    frames(2);
    EXPECT_TRUE(matrix_idle());

    cpc_key_event(CPC_KEY_C_JOY, 1);
    EXPECT_EQ(cpc_settings.psp_reverse_analog, 1);
    down(JOY_BUTTON_UP);
    frame();
    EXPECT_TRUE(key_down(CPC_KEY_CUR_UP));
    EXPECT_FALSE(key_down(CPC_KEY_J0_UP));
    cpc_key_event(CPC_KEY_C_JOY, 1);
    EXPECT_EQ(cpc_settings.psp_reverse_analog, 0);
}

TEST_F(Controls, shoulder_sets_and_held_keys)
{
    // LTRIGGER + Y: the L set's C_LOAD (a hotkey, no key); Y alone: ENTER.
    down(JOY_BUTTON_LTRIGGER);
    frame();
    EXPECT_EQ(controls_state.l_mapping_active, 1);
    down(JOY_BUTTON_Y);
    frame();
    EXPECT_EQ(controls_state.button_held_key[4], CPC_KEY_C_LOAD);
    EXPECT_TRUE(matrix_idle());
    // LTRIGGER + A: the L set's C_FPS hotkey acts.
    down(JOY_BUTTON_A);
    frame();
    EXPECT_EQ(cpc_settings.cpc_view_fps, 1);
    up(JOY_BUTTON_A);
    up(JOY_BUTTON_Y);
    frames(3);

    // LTRIGGER held, UP pressed: the L set's CUR_UP; LTRIGGER let go first,
    // then UP: the release is of CUR_UP, and J0_UP is never pressed.
    down(JOY_BUTTON_UP);
    frame();
    EXPECT_TRUE(key_down(CPC_KEY_CUR_UP));
    up(JOY_BUTTON_LTRIGGER);
    frames(2);
    EXPECT_EQ(controls_state.l_mapping_active, 0);
    EXPECT_TRUE(key_down(CPC_KEY_CUR_UP));
    EXPECT_FALSE(key_down(CPC_KEY_J0_UP));
    up(JOY_BUTTON_UP);
    frames(2);
    EXPECT_TRUE(matrix_idle());

    down(JOY_BUTTON_Y);
    frame();
    EXPECT_TRUE(key_down(CPC_KEY_ENTER));

    // RTRIGGER selects the R set and clears L.
    down(JOY_BUTTON_RTRIGGER);
    frame();
    EXPECT_EQ(controls_state.r_mapping_active, 1);
    EXPECT_EQ(controls_state.l_mapping_active, 0);
}

// R+A holds C_REWIND (the R set's A slot) while A is down, whatever R does
// meanwhile; no key goes down, no hotkey action runs. A ".kbd" file that
// names R_A keeps what it says.
TEST_F(Controls, rewind_is_held_on_r_and_a)
{
    ASSERT_EQ(default_key_mapping[2][7], CPC_KEY_C_REWIND);
    int hotkeys_run = 0;
    static int* counter;
    counter = &hotkeys_run;
    hotkey_hook = [](cpc_key) { ++*counter; };
    down(JOY_BUTTON_RTRIGGER);
    frame();
    down(JOY_BUTTON_A);
    frame();
    EXPECT_TRUE(controls_rewind_held());
    up(JOY_BUTTON_RTRIGGER);
    frames(3);
    EXPECT_TRUE(controls_rewind_held()) << "held until A goes up";
    EXPECT_TRUE(matrix_idle());
    up(JOY_BUTTON_A);
    frames(2);
    EXPECT_FALSE(controls_rewind_held());
    EXPECT_EQ(hotkeys_run, 0);
    hotkey_hook = nullptr;

    const std::string path = scratch_file("old.kbd", "R_A=86\n");
    ASSERT_EQ(kbd_file_load(path.c_str()), 0);
    EXPECT_EQ(key_mapping[2][7], CPC_KEY_DEL);
    std::remove(path.c_str());
}

TEST_F(Controls, shift_button_then_lowercase_letter)
{
    key_mapping[0][7] = CPC_KEY_LSHIFT;   // A
    key_mapping[0][5] = 36;               // B types "a"
    down(JOY_BUTTON_A);
    frame();
    EXPECT_TRUE(shift_down());
    down(JOY_BUTTON_B);
    frame();
    EXPECT_TRUE(key_down(36));
    EXPECT_FALSE(shift_down());
}

TEST_F(Controls, hotkeys_act_once_per_press)
{
    key_mapping[0][7] = CPC_KEY_C_INCFIRE;
    key_mapping[0][5] = CPC_KEY_C_DECFIRE;
    ASSERT_EQ(cpc_settings.cpc_auto_fire_period, 10);
    down(JOY_BUTTON_A);
    frames(10);
    EXPECT_EQ(cpc_settings.cpc_auto_fire_period, 11);
    up(JOY_BUTTON_A);
    frames(2);
    down(JOY_BUTTON_A);
    frame();
    EXPECT_EQ(cpc_settings.cpc_auto_fire_period, 12);

    cpc_settings.cpc_auto_fire_period = 19;
    cpc_key_event(CPC_KEY_C_INCFIRE, 1);
    EXPECT_EQ(cpc_settings.cpc_auto_fire_period, 19);
    cpc_settings.cpc_auto_fire_period = 0;
    cpc_key_event(CPC_KEY_C_DECFIRE, 1);
    EXPECT_EQ(cpc_settings.cpc_auto_fire_period, 0);
    cpc_key_event(CPC_KEY_C_DECFIRE, 0);   // releases run nothing
    cpc_key_event(CPC_KEY_C_INCFIRE, 0);
    EXPECT_EQ(cpc_settings.cpc_auto_fire_period, 0);
}

TEST_F(Controls, menu_request_is_taken_once_and_releases_everything)
{
    cpc_key_event(10, 1);
    controls_state.l_mapping_active = 1;
    frame_requests.menu_request = 1;
    down(JOY_BUTTON_Y);
    controls_frame_update();
    EXPECT_EQ(frame_requests.menu_request, 0);
    EXPECT_TRUE(matrix_idle());
    EXPECT_EQ(controls_state.l_mapping_active, 0);
    // The press seen during the menu frame is not replayed afterwards.
    frame();
    EXPECT_FALSE(key_down(CPC_KEY_ENTER));
}

// ---------------------------------------------------------------- auto-fire

// Polls every 5 ms for `ms`, returning the number of presses of `line`.
int fire_presses(cpc_key line, int ms)
{
    int presses = 0;
    bool was = key_down(line);
    for (int t = 0; t < ms; t += 5) {
        advance_ms(5);
        controls_frame_update();
        const bool now = key_down(line);
        presses += now && !was;
        was = now;
    }
    return presses;
}

TEST_F(Controls, auto_fire_period)
{
    const struct { int period; int presses_per_second; } cases[] = {{0, 1}, {9, 5}, {19, 10}};
    for (const auto& c : cases) {
        cpc_settings.cpc_auto_fire_period = c.period;
        auto_fire_set(1);
        // Toggles every 1 / (period + 1) s (a little more, as the test polls
        // every 5 ms); the pulse starts with a release.
        const int presses = fire_presses(CPC_KEY_J0_FIRE1, 2000);
        EXPECT_GE(presses, c.presses_per_second * 2 - 3) << c.period;
        EXPECT_LE(presses, c.presses_per_second * 2) << c.period;
        auto_fire_set(0);
        EXPECT_FALSE(key_down(CPC_KEY_J0_FIRE1));
    }

    // Switching off while the pulse holds fire down releases the line; the
    // second joystick's fire is used when it is active.
    controls_state.active_joystick = 1;
    cpc_settings.cpc_auto_fire_period = 19;
    cpc_key_event(CPC_KEY_C_AUTOFIRE, 1);
    EXPECT_EQ(controls_state.auto_fire_enabled, 1);
    for (int i = 0; i < 100 && !key_down(CPC_KEY_J1_FIRE1); ++i) {
        advance_ms(5);
        controls_frame_update();
    }
    ASSERT_TRUE(key_down(CPC_KEY_J1_FIRE1));
    EXPECT_FALSE(key_down(CPC_KEY_J0_FIRE1));
    cpc_key_event(CPC_KEY_C_AUTOFIRE, 1);
    EXPECT_EQ(controls_state.auto_fire_enabled, 0);
    EXPECT_TRUE(matrix_idle());
}

// ---------------------------------------------------------------- typed text

struct key_span {
    uint32_t position;  // matrix position held
    uint32_t down_ms;   // first frame it was seen down
    uint32_t up_ms;     // first frame it was seen up again
};

// Runs the controls every 5 ms until the text is typed; the keys seen, in order.
std::vector<key_span> typed_keys()
{
    std::vector<key_span> spans;
    uint32_t ms = 0;
    int held = -1;
    for (; ms < 20000 && typed_text_active(); ms += 5) {
        advance_ms(5);
        controls_frame_update();
        int now = -1;
        for (uint32_t p = 0; p < 0xA0; ++p)
            if ((p & 8) == 0 && p != 0x25 && p != 0x27 && position_down(p)) now = int(p);
        if (now != held) {
            if (held >= 0) spans.back().up_ms = ms;
            if (now >= 0) spans.push_back({uint32_t(now), ms, 0});
            held = now;
        }
    }
    return spans;
}

TEST_F(Controls, typed_text_holds_each_key_a_tenth_of_a_second)
{
    down(JOY_BUTTON_Y);   // buttons are not mapped while the text plays
    typed_text_start("abcdefgh\n", 1);
    const std::vector<key_span> spans = typed_keys();
    const char* const text = "abcdefgh\n";
    ASSERT_EQ(spans.size(), 9u);
    for (size_t i = 0; i < spans.size(); ++i) {
        SCOPED_TRACE(i);
        const cpc_key key = char_to_cpc_key(int8_t(text[i]));
        EXPECT_EQ(spans[i].position, cpc_key_positions[size_t(key)] & 0xFF);
        const uint32_t held = spans[i].up_ms - spans[i].down_ms;
        EXPECT_GE(held, 100u);
        EXPECT_LE(held, 110u);
        if (i > 0) {
            const uint32_t gap = spans[i].down_ms - spans[i - 1].up_ms;
            EXPECT_GE(gap, 100u);
            EXPECT_LE(gap, 110u);
        }
    }
    EXPECT_FALSE(shift_down());
    EXPECT_TRUE(matrix_idle());
    // The button held meanwhile acts once the text is done.
    frame();
    EXPECT_TRUE(key_down(CPC_KEY_ENTER));
}

TEST_F(Controls, typed_text_countdown_and_length)
{
    controls_state.key_action_time_us = clock_micros();
    typed_text_start("x", 1);
    const uint32_t first_plain = typed_keys().at(0).down_ms;
    controls_state.key_action_time_us = clock_micros();
    typed_text_start("x", 4);   // three further 0.1 s steps before the key
    const uint32_t first_delayed = typed_keys().at(0).down_ms;
    EXPECT_GE(first_delayed - first_plain, 300u);
    EXPECT_LE(first_delayed - first_plain, 330u);

    // A character with no key costs one step; shifted letters bring SHIFT.
    typed_text_start("A~B", 1);
    const std::vector<key_span> spans = typed_keys();
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_GE(spans[1].down_ms - spans[0].up_ms, 200u);
    EXPECT_LE(spans[1].down_ms - spans[0].up_ms, 220u);

    const std::string long_text(300, 'q');
    typed_text_start(long_text.c_str(), 1);
    EXPECT_EQ(controls_state.typed_length, TYPED_TEXT_SIZE);
}

// Typed text started while the CPC boots waits for the firmware's first read
// of the keyboard, and for no longer than TYPED_TEXT_BOOT_WAIT_US when no
// read comes; a machine that reads it already types at once.
TEST_F(Controls, typed_text_waits_for_the_firmware)
{
    struct wait_case {
        int32_t read_after_ms;  // the firmware's first read; -1: never
        uint32_t first_key_min_ms, first_key_max_ms;
    };
    const wait_case cases[] = {
        {0, 100, 110},       // read already: the first step types
        {870, 870, 990},     // as the firmware after a reset: the step after the read
        {-1, TYPED_TEXT_BOOT_WAIT_US / 1000, TYPED_TEXT_BOOT_WAIT_US / 1000 + 110},
    };
    for (const wait_case& c : cases) {
        SCOPED_TRACE(c.read_after_ms);
        ppi_state.keyboard_read = c.read_after_ms == 0 ? 1 : 0;
        controls_state.key_action_time_us = controls_time_us();
        typed_text_start("ab", 1);
        std::vector<uint32_t> downs;
        bool was_down = false;
        for (uint32_t ms = 5; ms < 10000 && typed_text_active(); ms += 5) {
            advance_ms(5);
            if (c.read_after_ms > 0 && ms >= uint32_t(c.read_after_ms)) ppi_state.keyboard_read = 1;
            controls_frame_update();
            const bool down = key_down(char_to_cpc_key('a')) || key_down(char_to_cpc_key('b'));
            if (down && !was_down) downs.push_back(ms);
            was_down = down;
        }
        ASSERT_EQ(downs.size(), 2u) << "both characters typed";
        EXPECT_GE(downs[0], c.first_key_min_ms);
        EXPECT_LE(downs[0], c.first_key_max_ms);
        EXPECT_GE(downs[1] - downs[0], 200u) << "the rest at the usual pace";
        EXPECT_LE(downs[1] - downs[0], 220u);
    }
}

// ---------------------------------------------------------------- files

TEST_F(Controls, kbd_one_line_gives_defaults_elsewhere)
{
    for (auto& set : key_mapping)
        for (cpc_key& v : set) v = 5;
    const std::string path = scratch_file("one.kbd", "UP=129\n");
    ASSERT_EQ(kbd_file_load(path.c_str()), 0);
    EXPECT_EQ(key_mapping[0][0], 129);
    for (int set = 0; set < 3; ++set)
        for (int slot = 0; slot < 17; ++slot)
            if (set || slot) {
                EXPECT_EQ(key_mapping[set][slot], default_key_mapping[set][slot]) << set << " " << slot;
            }
    std::remove(path.c_str());
}

TEST_F(Controls, kbd_line_rules)
{
    const struct { const char* text; int set; int slot; cpc_key expected; } cases[] = {
        {"up=7\n", 0, 0, 7},                     // names ignore case
        {"l_Y=8\n", 1, 4, 8},
        {"R_JOY_LEFT=-3\n", 2, 16, -3},
        {"UP =7\n", 0, 0, 80},                   // the blank is part of the name
        {" UP=7\n", 0, 0, 80},
        {"#UP=7\n", 0, 0, 80},                   // comment
        {"UP 7\n", 0, 0, 80},                    // no "="
        {"UP=abc\n", 0, 0, 0},                   // not a number: 0
        {"UP=12abc\n", 0, 0, 12},
        {"UP=7\r\n", 0, 0, 7},
        {"UP=7\rDOWN=9\n", 2, 2, 130},           // cut at the carriage return
        {"UP=99999999999999999999\n", 0, 0, INT32_MAX},
        {"UP=-99999999999999999999\n", 0, 0, INT32_MIN},
        {"UP=1=2\n", 0, 0, 1},
        {"UP=5\nUP=6", 0, 0, 6},                 // last line without a line feed
        {"\x01\xff=3\nB=4\n", 0, 5, 4},
    };
    for (const auto& c : cases) {
        const std::string path = scratch_file("rules.kbd", c.text);
        ASSERT_EQ(kbd_file_load(path.c_str()), 0);
        EXPECT_EQ(key_mapping[c.set][c.slot], c.expected) << c.text;
        std::remove(path.c_str());
    }
    // A line of more than 511 characters is read in pieces of 511.
    const std::string path = scratch_file("long.kbd", std::string(511, 'x') + "DOWN=42\n" + std::string(600, 'y') + "\n");
    ASSERT_EQ(kbd_file_load(path.c_str()), 0);
    EXPECT_EQ(key_mapping[0][2], 42);
    std::remove(path.c_str());
}

TEST_F(Controls, kbd_save_load_round_trip_and_missing_file)
{
    key_mapping[0][4] = 0x258;
    key_mapping[1][16] = -1;
    key_mapping[2][0] = 158;
    const std::string path = scratch_file("round.kbd", "");
    ASSERT_EQ(kbd_file_save(path.c_str()), 0);
    cpc_key saved[3][17];
    std::copy(&key_mapping[0][0], &key_mapping[0][0] + 51, &saved[0][0]);
    key_mapping_reset();
    ASSERT_EQ(kbd_file_load(path.c_str()), 0);
    EXPECT_TRUE(std::equal(&saved[0][0], &saved[0][0] + 51, &key_mapping[0][0]));

    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), 51u);
    EXPECT_EQ(lines[0], "UP=80");
    EXPECT_EQ(lines[4], "Y=600");
    EXPECT_EQ(lines[33], "L_JOY_LEFT=-1");
    EXPECT_EQ(lines[50], "R_JOY_LEFT=78");
    std::remove(path.c_str());

    controls_state.r_mapping_active = 1;
    EXPECT_EQ(kbd_file_load("/nonexistent/dir/x.kbd"), 1);
    EXPECT_EQ(key_mapping[0][4], 0x258);       // unchanged
    EXPECT_EQ(controls_state.r_mapping_active, 0);
    EXPECT_EQ(kbd_file_save("/nonexistent/dir/x.kbd"), 1);
}

TEST_F(Controls, hotkeys_restore_and_reset)
{
    for (auto& set : key_mapping)
        for (cpc_key& v : set) v = 36;
    hotkeys_restore();
    EXPECT_EQ(key_mapping[1][4], CPC_KEY_C_LOAD);
    EXPECT_EQ(key_mapping[2][1], CPC_KEY_C_INCFIRE);
    EXPECT_EQ(key_mapping[0][4], 36);
    EXPECT_EQ(key_mapping[1][0], 36);
    key_mapping_reset();
    EXPECT_TRUE(std::equal(&default_key_mapping[0][0], &default_key_mapping[0][0] + 51, &key_mapping[0][0]));
}

TEST_F(Controls, joy_file)
{
    const struct { const char* text; int32_t reverse; int32_t period; } cases[] = {
        {"psp_reverse_analog=1\ncpc_auto_fire_period=3\n", 1, 3},
        {"PSP_REVERSE_ANALOG=257\n", 1, 10},     // a byte; the period keeps its value
        {"cpc_auto_fire_period=25\n", 0, 19},    // kept in 0..19
        {"cpc_auto_fire_period=-4\n", 0, 0},
        {"cpc_auto_fire_period=99999999999999999\n", 0, 19},
        {"cpc_auto_fire_period =3\nactive_joystick=1\n", 0, 10},
    };
    for (const auto& c : cases) {
        joystick_settings_reset();
        const std::string path = scratch_file("opts.joy", c.text);
        ASSERT_EQ(joy_file_load(path.c_str()), 0);
        EXPECT_EQ(cpc_settings.psp_reverse_analog, c.reverse) << c.text;
        EXPECT_EQ(cpc_settings.cpc_auto_fire_period, c.period) << c.text;
        EXPECT_EQ(controls_state.active_joystick, 0);
        std::remove(path.c_str());
    }
    cpc_settings.psp_reverse_analog = 1;
    cpc_settings.cpc_auto_fire_period = 7;
    const std::string path = scratch_file("save.joy", "");
    ASSERT_EQ(joy_file_save(path.c_str()), 0);
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), "psp_reverse_analog=1\ncpc_auto_fire_period=7\n");
    std::remove(path.c_str());
    EXPECT_EQ(joy_file_load("/nonexistent/dir/x.joy"), 1);
    EXPECT_EQ(cpc_settings.cpc_auto_fire_period, 7);
}

// "type TEXT" in a script starts typed text with countdown 1; \n is ENTER.
TEST_F(Controls, script_type_command)
{
    const std::string path = scratch_file("type.script", "0 type PRINT 6*7\\n\n");
    ASSERT_EQ(script_load_file(path.c_str()), 0);
    script_poll();
    EXPECT_TRUE(typed_text_active());
    EXPECT_EQ(controls_state.typed_countdown, 1);
    EXPECT_EQ(std::string(controls_state.typed_text, size_t(controls_state.typed_length)), "PRINT 6*7\n");
    script_clear();
    std::remove(path.c_str());
}

// A scripted press reaches the controls step only through the button layer's
// input source, as a person's press does.
TEST_F(Controls, ScriptedPressReachesTheMatrixThroughTheInputSource)
{
    const std::string path = scratch_file("press.script", "0 press X\n");
    ASSERT_EQ(script_load_file(path.c_str()), 0);
    std::remove(path.c_str());
    const cpc_key x_key = key_mapping[0][6];  // slot 6: X
    frame();
    EXPECT_FALSE(key_down(x_key)) << "no input source: the script stays silent";
    button_event_source = script_poll;
    frame();
    button_event_source = nullptr;
    script_clear();
    EXPECT_TRUE(key_down(x_key));
}

// ---------------------------------------------------------------- the machine

class TypedTextMachine : public machine_fixture {};

TEST_F(TypedTextMachine, print_at_the_basic_prompt)
{
    SKIP_WITHOUT_ROMS(boot(2));
    run_frames(150);
    ASSERT_NE(text().find("Ready"), std::string::npos) << text();
    controls_reset();
    keyboard_release_all();
    typed_text_start("PRINT 6*7\n", 1);
    // The controls step runs between frames here, 20 ms of clock per frame.
    for (int i = 0; i < 400 && typed_text_active(); ++i) {
        run_frames(1);
        advance_ms(20);
        controls_frame_update();
    }
    EXPECT_FALSE(typed_text_active());
    run_frames(25);

    std::istringstream screen(text());
    std::vector<std::string> lines;
    for (std::string l; std::getline(screen, l);) lines.push_back(l);
    auto command = std::find(lines.begin(), lines.end(), "PRINT 6*7");
    ASSERT_NE(command, lines.end()) << text();
    ASSERT_NE(command + 1, lines.end()) << text();
    EXPECT_EQ(command[1], " 42") << text();
}

}  // namespace
