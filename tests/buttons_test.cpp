// Button input and the program's clock: console button numbers to mask bits,
// the diagonals, the desktop keyboard and hat, one event per poll, the volume
// key repeat on the virtual clock, the waits, and closing the window.
//
// Runs headless on SDL's dummy drivers: events are pushed into SDL's queue and
// come back through buttons_poll exactly as the console's would.
#include <gtest/gtest.h>

#include "tests/sdl_headless.h"

#include <SDL/SDL.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "host/buttons.h"
#include "host/clock.h"
#include "app/script.h"

namespace {


class Buttons : public ::testing::Test {
protected:
    void SetUp() override
    {
        headless_sdl_setup();
        if (HasFatalFailure()) return;
        script_clear();
        buttons_reset();
        buttons_game_poll = false;
        master_volume = MASTER_VOLUME_INITIAL;
    }

    static void push_joy(uint8_t type, int button) { push_joy_button(type, button); }
    static void down(int button) { push_joy(SDL_JOYBUTTONDOWN, button); }
    static void up(int button) { push_joy(SDL_JOYBUTTONUP, button); }

    static void push_key(uint8_t type, SDLKey key)
    {
        SDL_Event e{};
        e.key.type = type;
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = key;
        ASSERT_EQ(SDL_PushEvent(&e), 0);
    }

    static void push_user_event()
    {
        SDL_Event e{};
        e.type = SDL_USEREVENT;
        ASSERT_EQ(SDL_PushEvent(&e), 0);
    }

    static button_mask poll()
    {
        button_sample s{};
        const int result = buttons_poll(s);
        EXPECT_EQ(result, s.buttons != 0 ? 1 : 0);
        return s.buttons;
    }

    static void pad_button(uint8_t type, int which, int button)
    {
        SDL_Event e{};
        e.jbutton.type = type;
        e.jbutton.which = uint8_t(which);
        e.jbutton.button = uint8_t(button);
        ASSERT_EQ(SDL_PushEvent(&e), 0);
    }
    static void pad_axis(int which, int axis, int value)
    {
        SDL_Event e{};
        e.jaxis.type = SDL_JOYAXISMOTION;
        e.jaxis.which = uint8_t(which);
        e.jaxis.axis = uint8_t(axis);
        e.jaxis.value = int16_t(value);
        ASSERT_EQ(SDL_PushEvent(&e), 0);
    }

    static bool queue_empty()
    {
        SDL_PumpEvents();
        SDL_Event e;
        return SDL_PeepEvents(&e, 1, SDL_PEEKEVENT, SDL_ALLEVENTS) == 0;
    }
};

TEST_F(Buttons, EachConsoleButtonNumberSetsItsBits)
{
    struct row { int button; button_mask mask; };
    const row rows[] = {
        {0, BUTTON_UP},           {1, BUTTON_UP | BUTTON_LEFT},     {2, BUTTON_LEFT},
        {3, BUTTON_DOWN | BUTTON_LEFT}, {4, BUTTON_DOWN},           {5, BUTTON_DOWN | BUTTON_RIGHT},
        {6, BUTTON_RIGHT},        {7, BUTTON_UP | BUTTON_RIGHT},    {8, BUTTON_SELECT},
        {9, BUTTON_START},        {10, BUTTON_LTRIGGER},            {11, BUTTON_RTRIGGER},
        {12, BUTTON_A},           {13, BUTTON_B},                   {14, BUTTON_X},
        {15, BUTTON_Y},           {16, BUTTON_VOLUME_UP},           {17, BUTTON_VOLUME_DOWN},
        {18, BUTTON_JOY_FIRE},    {19, 0},                          {200, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.button);
        down(r.button);
        EXPECT_EQ(poll(), r.mask);
        up(r.button);
        EXPECT_EQ(poll(), 0u);
        EXPECT_EQ(button_state.raw, 0u);
    }
}

TEST_F(Buttons, ReleasingADiagonalKeepsADirectionHeldOnItsOwn)
{
    down(JOY_BUTTON_UP);
    down(JOY_BUTTON_UP_LEFT);
    EXPECT_EQ(poll(), BUTTON_UP);
    EXPECT_EQ(poll(), BUTTON_UP | BUTTON_LEFT);
    up(JOY_BUTTON_UP_LEFT);
    EXPECT_EQ(poll(), BUTTON_UP);

    // Two diagonals sharing UP: releasing one leaves the other's pair.
    up(JOY_BUTTON_UP);
    down(JOY_BUTTON_UP_RIGHT);
    down(JOY_BUTTON_UP_LEFT);
    up(JOY_BUTTON_UP_RIGHT);
    for (int i = 0; i < 4; ++i) poll();
    EXPECT_EQ(poll(), BUTTON_UP | BUTTON_LEFT);
    up(JOY_BUTTON_UP_LEFT);
    EXPECT_EQ(poll(), 0u);
}

TEST_F(Buttons, OneEventPerPollAndTheLastMaskRepeatsWithFreshTimes)
{
    down(JOY_BUTTON_A);
    push_user_event();   // consumed, changes nothing
    down(JOY_BUTTON_B);
    button_sample s1{}, s2{}, s3{}, s4{};
    EXPECT_EQ(buttons_poll(s1), 1);
    EXPECT_EQ(s1.buttons, BUTTON_A);
    EXPECT_EQ(buttons_poll(s2), 1);
    EXPECT_EQ(s2.buttons, BUTTON_A);
    EXPECT_EQ(buttons_poll(s3), 1);
    EXPECT_EQ(s3.buttons, BUTTON_A | BUTTON_B);
    EXPECT_TRUE(queue_empty());
    EXPECT_EQ(buttons_poll(s4), 1);   // nothing pending: the previous mask, a new time
    EXPECT_EQ(s4.buttons, BUTTON_A | BUTTON_B);
    EXPECT_GT(s4.time_us - s3.time_us, 0u);
    EXPECT_GT(s3.time_us - s2.time_us, 0u);
}

TEST_F(Buttons, DesktopKeysActAsConsoleButtonsInTheGameAndTheMenus)
{
    struct row { SDLKey key; button_mask game; button_mask menu; };
    const row rows[] = {
        {SDLK_UP, BUTTON_UP, BUTTON_UP},             {SDLK_RIGHT, BUTTON_RIGHT, BUTTON_RIGHT},
        {SDLK_DOWN, BUTTON_DOWN, BUTTON_DOWN},       {SDLK_LEFT, BUTTON_LEFT, BUTTON_LEFT},
        {SDLK_KP7, BUTTON_UP | BUTTON_LEFT, BUTTON_UP | BUTTON_LEFT},
        {SDLK_KP3, BUTTON_DOWN | BUTTON_RIGHT, BUTTON_DOWN | BUTTON_RIGHT},
        {SDLK_y, BUTTON_Y, BUTTON_Y},                {SDLK_b, BUTTON_B, BUTTON_B},
        {SDLK_x, BUTTON_X, BUTTON_X},                {SDLK_a, BUTTON_A, BUTTON_A},
        {SDLK_RETURN, BUTTON_START, BUTTON_B},       {SDLK_KP_ENTER, BUTTON_START, BUTTON_START},
        {SDLK_ESCAPE, 0, BUTTON_A},                  {SDLK_RSHIFT, BUTTON_SELECT, BUTTON_SELECT},
        {SDLK_TAB, BUTTON_SELECT, BUTTON_SELECT},    {SDLK_q, BUTTON_LTRIGGER, BUTTON_LTRIGGER},
        {SDLK_PAGEUP, BUTTON_LTRIGGER, BUTTON_LTRIGGER}, {SDLK_w, BUTTON_RTRIGGER, BUTTON_RTRIGGER},
        {SDLK_PAGEDOWN, BUTTON_RTRIGGER, BUTTON_RTRIGGER}, {SDLK_SPACE, BUTTON_JOY_FIRE, BUTTON_JOY_FIRE},
        {SDLK_F1, 0, 0},                             {SDLK_PAUSE, BUTTON_SELECT, BUTTON_SELECT},
        {SDLK_MENU, BUTTON_SELECT, BUTTON_SELECT},   {SDLK_F11, 0, 0},  // F11: full screen
        {SDLK_END, 0, 0},                            // End: warp
    };
    for (bool game : {true, false}) {
        buttons_game_poll = game;
        for (const row& r : rows) {
            SCOPED_TRACE(std::to_string(r.key) + (game ? " game" : " menu"));
            push_key(SDL_KEYDOWN, r.key);
            EXPECT_EQ(poll(), game ? r.game : r.menu);
            push_key(SDL_KEYUP, r.key);
            EXPECT_EQ(poll(), 0u);
        }
    }
    // A key stays the button it was when it went down: Return pressed in the
    // game (START) and released in a menu lets START go.
    buttons_game_poll = true;
    push_key(SDL_KEYDOWN, SDLK_RETURN);
    EXPECT_EQ(poll(), BUTTON_START);
    buttons_game_poll = false;
    EXPECT_EQ(poll(), BUTTON_START);
    push_key(SDL_KEYUP, SDLK_RETURN);
    EXPECT_EQ(poll(), 0u);
    // Two keys of one button: the button is held until both are up.
    push_key(SDL_KEYDOWN, SDLK_q);
    push_key(SDL_KEYDOWN, SDLK_PAGEUP);
    push_key(SDL_KEYUP, SDLK_q);
    for (int i = 0; i < 3; ++i) poll();
    EXPECT_EQ(poll(), BUTTON_LTRIGGER);
    push_key(SDL_KEYUP, SDLK_PAGEUP);
    EXPECT_EQ(poll(), 0u);
    // End is the warp key while it is held, in both keyboard modes.
    push_key(SDL_KEYDOWN, SDLK_END);
    poll();
    EXPECT_TRUE(buttons_warp_key_held());
    push_key(SDL_KEYUP, SDLK_END);
    poll();
    EXPECT_FALSE(buttons_warp_key_held());
}

// Print Screen asks for a screenshot in the game and in the menus; F10 too
// while the keys are buttons (in the CPC keyboard mode it is the CPC's f0).
TEST_F(Buttons, ScreenshotKeys)
{
    static std::vector<bool> shots;
    shots.clear();
    screenshot_key_hook = [](bool in_game) { shots.push_back(in_game); };
    buttons_game_poll = true;
    push_key(SDL_KEYDOWN, SDLK_PRINT);
    push_key(SDL_KEYUP, SDLK_PRINT);
    buttons_game_poll = false;
    push_key(SDL_KEYDOWN, SDLK_F10);
    push_key(SDL_KEYUP, SDLK_F10);
    for (int i = 0; i < 2; ++i) poll();
    buttons_game_poll = true;
    for (int i = 0; i < 2; ++i) poll();
    screenshot_key_hook = nullptr;
    buttons_game_poll = false;
    EXPECT_EQ(shots, (std::vector<bool>{false, true}));
    EXPECT_EQ(button_state.last_mask, 0u);
}

#if !CPC_HANDHELD
// A desktop game pad: buttons 0..7 are A, B, X, Y, LTRIGGER, RTRIGGER,
// SELECT, START; the hat and the first stick (outside a third of its range)
// are the d-pad; other axes and buttons change nothing.
TEST_F(Buttons, GamePadIsAnOrdinaryPad)
{
    pad_map_reset();
    const button_mask by_number[] = {BUTTON_A, BUTTON_B, BUTTON_X, BUTTON_Y, BUTTON_LTRIGGER,
                                     BUTTON_RTRIGGER, BUTTON_SELECT, BUTTON_START, 0, 0, 0, 0, 0, 0, 0, 0,
                                     0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int n = 0; n < int(std::size(by_number)); ++n) {
        SCOPED_TRACE(n);
        pad_button(SDL_JOYBUTTONDOWN, 0, n);
        EXPECT_EQ(poll(), by_number[n]);
        pad_button(SDL_JOYBUTTONUP, 0, n);
        EXPECT_EQ(poll(), 0u);
    }
    pad_button(SDL_JOYBUTTONDOWN, 0, 255);   // a number far beyond the map
    EXPECT_EQ(poll(), 0u);
    pad_button(SDL_JOYBUTTONUP, 0, 255);
    poll();

    struct axis_row { int axis; int value; button_mask mask; };
    const axis_row axes[] = {
        {0, -32768, BUTTON_LEFT}, {0, 32767, BUTTON_RIGHT}, {1, -20000, BUTTON_UP}, {1, 20000, BUTTON_DOWN},
        {0, -10000, 0},           {1, 10922, 0},            {1, 10923, BUTTON_DOWN}, {2, 32767, 0},
        {19, -32768, 0},          {5, 32767, 0},
    };
    for (const axis_row& a : axes) {
        SCOPED_TRACE(std::to_string(a.axis) + " " + std::to_string(a.value));
        pad_axis(1, a.axis, a.value);
        EXPECT_EQ(poll(), a.mask);
        pad_axis(1, a.axis, 0);
        EXPECT_EQ(poll(), 0u);
    }
    // The stick's two axes at once; the hat and a second pad join them.
    pad_axis(0, 0, 30000);
    pad_axis(0, 1, -30000);
    SDL_Event hat{};
    hat.jhat.type = SDL_JOYHATMOTION;
    hat.jhat.which = 1;
    hat.jhat.value = SDL_HAT_LEFTDOWN;
    ASSERT_EQ(SDL_PushEvent(&hat), 0);
    pad_button(SDL_JOYBUTTONDOWN, 2, 7);
    for (int i = 0; i < 3; ++i) poll();
    EXPECT_EQ(poll(), BUTTON_UP | BUTTON_RIGHT | BUTTON_LEFT | BUTTON_DOWN | BUTTON_START);
    pad_axis(0, 0, 0);
    pad_axis(0, 1, 0);
    hat.jhat.value = SDL_HAT_CENTERED;
    ASSERT_EQ(SDL_PushEvent(&hat), 0);
    pad_button(SDL_JOYBUTTONUP, 2, 7);
    for (int i = 0; i < 3; ++i) poll();
    EXPECT_EQ(poll(), 0u);
}

TEST_F(Buttons, PadFileRenumbersButtons)
{
    char dir_template[] = "/tmp/cpc_pad_XXXXXX";
    const std::string dir = mkdtemp(dir_template);
    const std::string path = dir + "/pad.txt";
    std::FILE* f = std::fopen(path.c_str(), "w");
    std::fputs("# a pad with START on 9\nstart=9\nSELECT=8\nA=1\nB=0\nY=40\nX=-1\nnonsense\nUP=12\n", f);
    std::fclose(f);
    EXPECT_EQ(pad_map_load(path.c_str()), 0);
    struct row { int number; button_mask mask; };
    const row rows[] = {{9, BUTTON_START}, {8, BUTTON_SELECT}, {1, BUTTON_A}, {0, BUTTON_B},
                        {7, 0},            {6, 0},             {2, BUTTON_X}, {3, BUTTON_Y}, {12, BUTTON_UP}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.number);
        pad_button(SDL_JOYBUTTONDOWN, 0, r.number);
        EXPECT_EQ(poll(), r.mask);
        pad_button(SDL_JOYBUTTONUP, 0, r.number);
        EXPECT_EQ(poll(), 0u);
    }
    EXPECT_EQ(pad_map_load((dir + "/none.txt").c_str()), 1);
    EXPECT_EQ(pad_map_load(dir.c_str()), 1);  // a directory is not read
    std::remove(path.c_str());
    rmdir(dir.c_str());
    pad_map_reset();
}
#endif  // the handheld reads its device 0 in the console's numbering

// Holds a volume key from its press, polling once per virtual millisecond,
// and returns master_volume after each poll (index = ms since the press).
std::vector<int> hold_volume_key(int button, int ms)
{
    SDL_Event e{};
    e.jbutton.type = SDL_JOYBUTTONDOWN;
    e.jbutton.which = CONSOLE_EVENT_DEVICE;
    e.jbutton.button = uint8_t(button);
    SDL_PushEvent(&e);
    std::vector<int> volume;
    button_sample s{};
    for (int t = 0; t <= ms; ++t) {
        buttons_poll(s);
        volume.push_back(master_volume_get());
        clock_delay_ms(1);
    }
    e.jbutton.type = SDL_JOYBUTTONUP;
    SDL_PushEvent(&e);
    buttons_poll(s);
    return volume;
}

TEST_F(Buttons, VolumeKeyStepsAtOnceAfterThreeTenthsThenEveryTenth)
{
    const std::vector<int> v = hold_volume_key(JOY_BUTTON_VOLUME_DOWN, 560);
    EXPECT_EQ(v[0], 48);
    EXPECT_EQ(v[250], 48);
    EXPECT_EQ(v[295], 48);
    EXPECT_EQ(v[305], 46);   // second step just after 0.3 s
    EXPECT_EQ(v[350], 46);
    EXPECT_EQ(v[395], 46);
    EXPECT_EQ(v[405], 44);   // then one every 0.1 s
    EXPECT_EQ(v[450], 44);
    EXPECT_EQ(v[505], 42);
    // A fresh press steps at once again.
    EXPECT_EQ(hold_volume_key(JOY_BUTTON_VOLUME_UP, 0)[0], 44);
    EXPECT_EQ(hold_volume_key(JOY_BUTTON_VOLUME_DOWN, 0)[0], 42);
}

TEST_F(Buttons, VolumeClampsAndDownWinsWhenBothAreHeld)
{
    master_volume = 1;
    EXPECT_EQ(hold_volume_key(JOY_BUTTON_VOLUME_DOWN, 800).back(), 0);
    master_volume = 99;
    EXPECT_EQ(hold_volume_key(JOY_BUTTON_VOLUME_UP, 800).back(), 100);

    master_volume = 50;
    down(JOY_BUTTON_VOLUME_UP);
    down(JOY_BUTTON_VOLUME_DOWN);
    poll();
    EXPECT_EQ(master_volume_get(), 52);
    poll();
    EXPECT_EQ(master_volume_get(), 50);   // down held as well: down steps, up waits
    EXPECT_EQ(button_state.last_mask, BUTTON_VOLUME_UP | BUTTON_VOLUME_DOWN);

    master_volume_step_up();
    EXPECT_EQ(master_volume_get(), 52);
    master_volume_step_down();
    EXPECT_EQ(master_volume_get(), 50);
}

TEST_F(Buttons, VolumeRepeatSurvivesTheTimeStampWrap)
{
    // Bring the microsecond clock to 0.15 s before its wrap.
    const uint32_t now = clock_micros();
    const uint64_t to_wrap = (uint64_t(1) << 32) - now;
    ASSERT_GT(to_wrap, 200000u);
    clock_delay_ms(uint32_t(to_wrap / 1000 - 150));
    const uint32_t before = clock_micros();
    ASSERT_GT(before, 0xFFF00000u);
    const std::vector<int> v = hold_volume_key(JOY_BUTTON_VOLUME_UP, 360);
    EXPECT_LT(clock_micros(), before);   // wrapped while held
    EXPECT_EQ(v.back(), 54);
}

TEST_F(Buttons, WaitAnyReturnsTheFirstMaskAndWaitReleaseDrainsTheBurst)
{
    push_user_event();
    down(JOY_BUTTON_B);
    down(JOY_BUTTON_A);
    button_sample s{};
    buttons_wait_any(s);
    EXPECT_EQ(s.buttons, BUTTON_B);

    up(JOY_BUTTON_B);
    up(JOY_BUTTON_A);
    buttons_wait_release(s);
    EXPECT_EQ(s.buttons, 0u);
    EXPECT_TRUE(queue_empty());
}

TEST_F(Buttons, ClosingTheWindowExitsThroughTheNormalPath)
{
    EXPECT_EXIT(
        {
            std::atexit([] { std::fputs("atexit handler ran\n", stderr); });
            SDL_Event e{};
            e.type = SDL_QUIT;
            SDL_PushEvent(&e);
            button_sample s{};
            buttons_poll(s);
            std::exit(9);   // not reached
        },
        ::testing::ExitedWithCode(0), "atexit handler ran");
}

TEST(Clock, VirtualTimeMovesOnlyWithReadsAndDelays)
{
    ASSERT_TRUE(virtual_clock_selected);
    ASSERT_TRUE(clock_is_virtual());
    const uint32_t a = clock_micros();
    const uint32_t b = clock_micros();
    EXPECT_EQ(b - a, 1u);
    clock_delay_ms(5);
    EXPECT_EQ(clock_micros() - b, 5001u);

    // A busy wait on the millisecond clock ends, after a fixed number of reads.
    const uint32_t start = clock_ticks_ms();
    int reads = 0;
    while (clock_ticks_ms() < start + 20) ++reads;
    EXPECT_GE(reads, 1900);
    EXPECT_LE(reads, 2000);
}

}  // namespace
