// Timed console buttons for in-process menu tests, on the virtual clock.
//
// A test lists what a person would do (tap a button, hold one, look at the
// screen) and then calls the menu function. The feed is the button layer's
// input source (button_event_source): at each poll it pushes the next
// joystick event into SDL's queue once its delay since the previous one has
// passed, so waits in the menu (message seconds) never bunch the presses up.
// A "look" step stores host_text() of the screen the menu is showing.
//
// A menu still waiting after the last step is a test failure; the feed then
// presses SELECT, which leaves every menu these tests drive, so a broken
// menu fails instead of hanging.
#pragma once
#include <gtest/gtest.h>

#include <SDL/SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/buttons.h"
#include "host/clock.h"
#include "host/host_text.h"
#include "tests/sdl_headless.h"

struct menu_feed_step {
    uint32_t delay_ms;  // after the previous step
    uint8_t type;       // SDL_JOYBUTTONDOWN, SDL_JOYBUTTONUP, or 0: look at the screen
    int button;         // JOY_BUTTON_*
};

struct menu_feed_record {
    std::vector<menu_feed_step> steps;
    size_t next = 0;                  // first step not yet done
    uint32_t last_ms = 0;             // clock when the previous step was done
    uint32_t idle_polls = 0;          // polls since the last step
    std::vector<std::string> looks;   // host_text() of each look step
};

inline menu_feed_record menu_feed;

constexpr uint32_t MENU_FEED_GAP_MS = 200;       // between taps: more than the 0.15 s repeat
constexpr uint32_t MENU_FEED_TAP_MS = 40;        // a tap's press
constexpr uint32_t MENU_FEED_STUCK_POLLS = 20000;

inline void menu_feed_poll()
{
    menu_feed_record& f = menu_feed;
    const uint32_t now = clock_ticks_ms();
    if (f.next < f.steps.size()) {
        const menu_feed_step& step = f.steps[f.next];
        if (now - f.last_ms < step.delay_ms) return;
        if (step.type == 0) f.looks.push_back(host_text());
        else push_joy_button(step.type, step.button);
        ++f.next;
        f.last_ms = now;
        f.idle_polls = 0;
        return;
    }
    if (++f.idle_polls > MENU_FEED_STUCK_POLLS) {
        ADD_FAILURE() << "the menu still waits after the last button; leaving it with SELECT";
        push_joy_button(SDL_JOYBUTTONDOWN, JOY_BUTTON_SELECT);
        push_joy_button(SDL_JOYBUTTONUP, JOY_BUTTON_SELECT);
        f.idle_polls = 0;
    }
}

// Empties SDL's queue and the button state and makes the feed the input source.
inline void menu_feed_start()
{
    menu_feed = menu_feed_record{};
    menu_feed.last_ms = clock_ticks_ms();
    SDL_Event drop;
    while (SDL_PollEvent(&drop)) {
    }
    buttons_reset();
    button_event_source = menu_feed_poll;
}

inline void menu_feed_stop() { button_event_source = nullptr; }

inline void feed_tap(int button)
{
    menu_feed.steps.push_back({MENU_FEED_GAP_MS, SDL_JOYBUTTONDOWN, uint8_t(button)});
    menu_feed.steps.push_back({MENU_FEED_TAP_MS, SDL_JOYBUTTONUP, uint8_t(button)});
}

inline void feed_taps(int button, int times)
{
    for (int i = 0; i < times; ++i) feed_tap(button);
}

inline void feed_hold(int button, uint32_t ms)
{
    menu_feed.steps.push_back({MENU_FEED_GAP_MS, SDL_JOYBUTTONDOWN, uint8_t(button)});
    menu_feed.steps.push_back({ms, SDL_JOYBUTTONUP, uint8_t(button)});
}

inline void feed_press(int button) { menu_feed.steps.push_back({MENU_FEED_GAP_MS, SDL_JOYBUTTONDOWN, uint8_t(button)}); }

inline void feed_look() { menu_feed.steps.push_back({MENU_FEED_GAP_MS, 0, 0}); }

// The host_text() line drawn at (x, y), as "#RRGGBB TEXT", or "" when none.
inline std::string screen_item(const std::string& screen, int y, int x)
{
    const std::string key = std::to_string(y) + " " + std::to_string(x) + " ";
    size_t at = 0;
    while (at < screen.size()) {
        const size_t end = screen.find('\n', at);
        const std::string line = screen.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (line.compare(0, key.size(), key) == 0) return line.substr(key.size());
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return "";
}

// "#RRGGBB TEXT" as screen_item gives it for text drawn in (r, g, b).
inline std::string coloured(int r, int g, int b, const std::string& text)
{
    return host_text_colour(r, g, b) + " " + text;
}
