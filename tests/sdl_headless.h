// Headless SDL for tests of the host layer: dummy video and audio drivers, a
// 320x240 screen, an empty event queue, and the virtual clock.
#pragma once
#include <gtest/gtest.h>

#include <SDL/SDL.h>
#include <cstdlib>

#include "core/z80.h"
#include "host/buttons.h"
#include "host/clock.h"
#include "host/draw.h"

// The clock's mode is read once, at its first use: select the virtual clock
// before any test runs (this binary's tests all share one process).
inline const bool virtual_clock_selected = [] { return setenv("CPC_CLOCK", "virtual", 1) == 0; }();

inline void headless_sdl_setup()
{
    ASSERT_TRUE(virtual_clock_selected);
    ASSERT_TRUE(clock_is_virtual());
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (!SDL_WasInit(SDL_INIT_VIDEO)) {
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK), 0);
    }
    if (!SDL_GetVideoSurface()) {
        ASSERT_NE(SDL_SetVideoMode(320, 240, 16, 0), nullptr);
    }
    SDL_Event drop;
    while (SDL_PollEvent(&drop)) {
    }
}

// The program's own screen start-up (sdl_startup) on the dummy drivers and
// the virtual clock, once per suite (SetUpTestSuite).
inline void headless_screen_start()
{
    ASSERT_TRUE(virtual_clock_selected);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_EQ(sdl_startup(), 1) << SDL_GetError();
}

// ms of the program's clock and of emulated time, as a frame of that length
// would pass (the controls time typed text and the virtual keyboard by
// emulated time, the menus and buttons by the program's clock).
inline void advance_ms(uint32_t ms)
{
    clock_delay_ms(ms);
    cpu_tstates += uint64_t(ms) * 4000;
}

// Pushes a joystick button event in the console's numbering (the device
// the script runner uses too).
inline void push_joy_button(uint8_t type, int button)
{
    SDL_Event e{};
    e.jbutton.type = type;
    e.jbutton.which = CONSOLE_EVENT_DEVICE;
    e.jbutton.button = uint8_t(button);
    e.jbutton.state = type == SDL_JOYBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    ASSERT_EQ(SDL_PushEvent(&e), 0);
}
