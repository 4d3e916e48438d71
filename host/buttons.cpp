// Button input (see buttons.h): SDL events to the held-button mask, the volume
// keys and the master volume.
#include "host/buttons.h"

#include <SDL/SDL.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <iterator>

#include "host/clock.h"
#include "host/draw.h"
#include "host/text_file.h"

// The key codes and modifier bits of key_event_sink are SDL's own.
static_assert(HOST_KEY_BACKSPACE == SDLK_BACKSPACE && HOST_KEY_TAB == SDLK_TAB && HOST_KEY_RETURN == SDLK_RETURN &&
              HOST_KEY_ESCAPE == SDLK_ESCAPE && HOST_KEY_DELETE == SDLK_DELETE && HOST_KEY_KP_ENTER == SDLK_KP_ENTER &&
              HOST_KEY_KP0 == SDLK_KP0 && HOST_KEY_KP9 == SDLK_KP9,
              "host key codes");
static_assert(HOST_KEY_UP == SDLK_UP && HOST_KEY_DOWN == SDLK_DOWN && HOST_KEY_RIGHT == SDLK_RIGHT &&
              HOST_KEY_LEFT == SDLK_LEFT && HOST_KEY_F1 == SDLK_F1 && HOST_KEY_F10 == SDLK_F10 &&
              HOST_KEY_F10 - HOST_KEY_F1 == SDLK_F10 - SDLK_F1, "host key codes");
static_assert(HOST_KEY_CAPSLOCK == SDLK_CAPSLOCK && HOST_KEY_RSHIFT == SDLK_RSHIFT && HOST_KEY_LSHIFT == SDLK_LSHIFT &&
              HOST_KEY_RCTRL == SDLK_RCTRL && HOST_KEY_LCTRL == SDLK_LCTRL && HOST_KEY_RALT == SDLK_RALT &&
              HOST_KEY_LALT == SDLK_LALT && HOST_KEY_COUNT == SDLK_LAST && HOST_KEY_MOD_CTRL == KMOD_CTRL,
              "host key codes");
static_assert(HOST_KEY_INSERT == SDLK_INSERT && HOST_KEY_HOME == SDLK_HOME && HOST_KEY_END == SDLK_END &&
              HOST_KEY_PAGEUP == SDLK_PAGEUP && HOST_KEY_PAGEDOWN == SDLK_PAGEDOWN && HOST_KEY_NUMLOCK == SDLK_NUMLOCK &&
              HOST_KEY_LAST_MODIFIER == SDLK_COMPOSE && HOST_KEY_MOD_SHIFT == KMOD_SHIFT,
              "text field key codes");

static_assert(HOST_KEY_INSERT == SDLK_INSERT && HOST_KEY_END == SDLK_END && HOST_KEY_PRINT == SDLK_PRINT &&
              HOST_KEY_MOD_SHIFT == KMOD_SHIFT && HOST_KEY_V == SDLK_v, "host key codes");

button_state_record button_state;
void (*button_event_source)();
bool keyboard_types_cpc;
bool key_sink_open;
bool (*key_event_sink)(uint16_t, uint16_t, uint16_t, bool);
void (*key_sink_release)();
bool (*text_input_sink)(uint16_t, uint16_t, uint16_t, bool);
bool (*menu_key_sink)(uint16_t, uint16_t);
std::atomic<int32_t> master_volume{MASTER_VOLUME_INITIAL};
bool buttons_game_poll;
void (*screenshot_key_hook)(bool in_game);
button_mask pad_button_map[PAD_BUTTON_MAX];

namespace {

// Raw state bits beyond the reported mask.
constexpr uint32_t RAW_UP_RIGHT = 0x10000;    // SDL button 7
constexpr uint32_t RAW_UP_LEFT = 0x20000;     // SDL button 1
constexpr uint32_t RAW_DOWN_RIGHT = 0x40000;  // SDL button 5
constexpr uint32_t RAW_DOWN_LEFT = 0x80000;   // SDL button 3
constexpr uint32_t IDLE_POLL_MS = 1;
constexpr SDLKey KEY_MODE_SWITCH = SDLK_F12;  // keys as buttons / keys as the CPC keyboard
constexpr SDLKey KEY_FULL_SCREEN = SDLK_F11;  // full screen / window
constexpr SDLKey KEY_WARP = SDLK_END;         // held: the emulation runs unthrottled
constexpr SDLKey KEY_REWIND = SDLK_HOME;      // held: the machine steps back through its last seconds
constexpr SDLKey KEY_SCREENSHOT = SDLK_PRINT;
constexpr SDLKey KEY_SCREENSHOT_BUTTONS = SDLK_F10;  // the same while the keys stand for buttons

// Raw bit of each SDL joystick button number of the console's driver.
constexpr uint32_t raw_bit_of_joy_button[JOY_BUTTON_COUNT] = {
    BUTTON_UP,           // 0
    RAW_UP_LEFT,         // 1  diagonal
    BUTTON_LEFT,         // 2
    RAW_DOWN_LEFT,       // 3  diagonal
    BUTTON_DOWN,         // 4
    RAW_DOWN_RIGHT,      // 5  diagonal
    BUTTON_RIGHT,        // 6
    RAW_UP_RIGHT,        // 7  diagonal
    BUTTON_SELECT,       // 8
    BUTTON_START,        // 9
    BUTTON_LTRIGGER,     // 10
    BUTTON_RTRIGGER,     // 11
    BUTTON_A,            // 12
    BUTTON_B,            // 13
    BUTTON_X,            // 14
    BUTTON_Y,            // 15
    BUTTON_VOLUME_UP,    // 16
    BUTTON_VOLUME_DOWN,  // 17
    BUTTON_JOY_FIRE,     // 18
};

// A desktop game pad's buttons 0..7 by default.
constexpr button_mask default_pad_buttons[] = {
    BUTTON_A, BUTTON_B, BUTTON_X, BUTTON_Y, BUTTON_LTRIGGER, BUTTON_RTRIGGER, BUTTON_SELECT, BUTTON_START,
};

// Names of joy/pad.txt.
struct pad_name {
    const char* name;
    button_mask button;
};
constexpr pad_name pad_names[] = {
    {"A", BUTTON_A},           {"B", BUTTON_B},         {"X", BUTTON_X},           {"Y", BUTTON_Y},
    {"LTRIGGER", BUTTON_LTRIGGER}, {"RTRIGGER", BUTTON_RTRIGGER}, {"SELECT", BUTTON_SELECT},
    {"START", BUTTON_START},   {"JOY_FIRE", BUTTON_JOY_FIRE}, {"UP", BUTTON_UP},   {"RIGHT", BUTTON_RIGHT},
    {"DOWN", BUTTON_DOWN},     {"LEFT", BUTTON_LEFT},
};

// Desktop keyboard: each key acts as one of the console's joystick buttons.
//
//   key                           button
//   arrow keys, keypad 8 4 6 2    UP LEFT RIGHT DOWN
//   keypad 7 9 1 3                the diagonals UP+LEFT UP+RIGHT DOWN+LEFT DOWN+RIGHT
//   Y  B  X  A                    Y  B  X  A
//   Return                        START in the game, B in the menus
//   Escape                        A in the menus
//   keypad Enter                  START
//   right Shift, Tab, Pause, Menu SELECT
//   Q, Page Up                    LTRIGGER
//   W, Page Down                  RTRIGGER
//   Space                         JOY_FIRE
//   + (also =, keypad +)          VOLUME_UP
//   - (also keypad -)             VOLUME_DOWN
struct key_binding {
    SDLKey key;      // SDL key symbol
    int8_t game;     // console joystick button number it stands for in the game (-1: none)
    int8_t menu;     // ... and in the menus
};

constexpr key_binding key_map[] = {
    {SDLK_UP, JOY_BUTTON_UP, JOY_BUTTON_UP},
    {SDLK_DOWN, JOY_BUTTON_DOWN, JOY_BUTTON_DOWN},
    {SDLK_LEFT, JOY_BUTTON_LEFT, JOY_BUTTON_LEFT},
    {SDLK_RIGHT, JOY_BUTTON_RIGHT, JOY_BUTTON_RIGHT},
    {SDLK_KP8, JOY_BUTTON_UP, JOY_BUTTON_UP},
    {SDLK_KP2, JOY_BUTTON_DOWN, JOY_BUTTON_DOWN},
    {SDLK_KP4, JOY_BUTTON_LEFT, JOY_BUTTON_LEFT},
    {SDLK_KP6, JOY_BUTTON_RIGHT, JOY_BUTTON_RIGHT},
    {SDLK_KP7, JOY_BUTTON_UP_LEFT, JOY_BUTTON_UP_LEFT},
    {SDLK_KP9, JOY_BUTTON_UP_RIGHT, JOY_BUTTON_UP_RIGHT},
    {SDLK_KP1, JOY_BUTTON_DOWN_LEFT, JOY_BUTTON_DOWN_LEFT},
    {SDLK_KP3, JOY_BUTTON_DOWN_RIGHT, JOY_BUTTON_DOWN_RIGHT},
    {SDLK_y, JOY_BUTTON_Y, JOY_BUTTON_Y},
    {SDLK_b, JOY_BUTTON_B, JOY_BUTTON_B},
    {SDLK_x, JOY_BUTTON_X, JOY_BUTTON_X},
    {SDLK_a, JOY_BUTTON_A, JOY_BUTTON_A},
    {SDLK_RETURN, JOY_BUTTON_START, JOY_BUTTON_B},
    {SDLK_ESCAPE, -1, JOY_BUTTON_A},
    {SDLK_KP_ENTER, JOY_BUTTON_START, JOY_BUTTON_START},
    {SDLK_RSHIFT, JOY_BUTTON_SELECT, JOY_BUTTON_SELECT},
    {SDLK_PAUSE, JOY_BUTTON_SELECT, JOY_BUTTON_SELECT},
    {SDLK_MENU, JOY_BUTTON_SELECT, JOY_BUTTON_SELECT},
    {SDLK_TAB, JOY_BUTTON_SELECT, JOY_BUTTON_SELECT},
    {SDLK_q, JOY_BUTTON_LTRIGGER, JOY_BUTTON_LTRIGGER},
    {SDLK_PAGEUP, JOY_BUTTON_LTRIGGER, JOY_BUTTON_LTRIGGER},
    {SDLK_w, JOY_BUTTON_RTRIGGER, JOY_BUTTON_RTRIGGER},
    {SDLK_PAGEDOWN, JOY_BUTTON_RTRIGGER, JOY_BUTTON_RTRIGGER},
    {SDLK_SPACE, JOY_BUTTON_JOY_FIRE, JOY_BUTTON_JOY_FIRE},
    {SDLK_PLUS, JOY_BUTTON_VOLUME_UP, JOY_BUTTON_VOLUME_UP},
    {SDLK_EQUALS, JOY_BUTTON_VOLUME_UP, JOY_BUTTON_VOLUME_UP},
    {SDLK_KP_PLUS, JOY_BUTTON_VOLUME_UP, JOY_BUTTON_VOLUME_UP},
    {SDLK_MINUS, JOY_BUTTON_VOLUME_DOWN, JOY_BUTTON_VOLUME_DOWN},
    {SDLK_KP_MINUS, JOY_BUTTON_VOLUME_DOWN, JOY_BUTTON_VOLUME_DOWN},
};

uint32_t raw_bit(int joy_button)
{
    return (joy_button >= 0 && joy_button < JOY_BUTTON_COUNT) ? raw_bit_of_joy_button[joy_button] : 0;
}

// The raw bit a key sets now: the game's or the menus' button.
uint32_t key_raw_bit(SDLKey key)
{
    for (const key_binding& binding : key_map)
        if (binding.key == key) return raw_bit(buttons_game_poll ? binding.game : binding.menu);
    return 0;
}

// Folds the diagonals into direction bits.
button_mask mask_from_raw(uint32_t raw)
{
    button_mask mask = raw & BUTTON_ALL;
    if (raw & RAW_UP_LEFT) mask |= BUTTON_UP | BUTTON_LEFT;
    if (raw & RAW_UP_RIGHT) mask |= BUTTON_UP | BUTTON_RIGHT;
    if (raw & RAW_DOWN_LEFT) mask |= BUTTON_DOWN | BUTTON_LEFT;
    if (raw & RAW_DOWN_RIGHT) mask |= BUTTON_RIGHT | BUTTON_DOWN;
    return mask;
}

// The keys' raw bits together.
uint32_t keys_raw()
{
    uint32_t raw = 0;
    for (uint32_t bits : button_state.key_bits) raw |= bits;
    return raw;
}

// The pads' buttons, hats and sticks (SDL_HAT_UP/RIGHT/DOWN/LEFT are bits 0..3 as ours).
button_mask pads_mask()
{
    const button_state_record& s = button_state;
    button_mask mask = 0;
    for (int d = 0; d < PAD_DEVICE_MAX; ++d) mask |= s.pad[d] | s.pad_hat[d] | s.pad_stick[d];
    return mask & BUTTON_ALL;
}

button_mask mask_now() { return mask_from_raw(button_state.raw | keys_raw()) | pads_mask(); }

// Held pad button numbers of each desktop pad; their buttons come from
// pad_button_map at each change, so a map changed meanwhile applies at once.
uint32_t pad_pressed[PAD_DEVICE_MAX];

int pad_index(int which) { return which < PAD_DEVICE_MAX ? which : PAD_DEVICE_MAX - 1; }

void pad_buttons_update(int d)
{
    button_mask mask = 0;
    for (int n = 0; n < PAD_BUTTON_MAX; ++n)
        if (pad_pressed[d] & (uint32_t(1) << n)) mask |= pad_button_map[n];
    button_state.pad[d] = mask;
}

// Events of the console's buttons: injected ones, and on the handheld the console's device.
bool console_numbering(int which)
{
#if CPC_HANDHELD
    if (which == 0) return true;
#endif
    return which == CONSOLE_EVENT_DEVICE;
}

void joy_button_update(const SDL_JoyButtonEvent& e, bool down)
{
    if (console_numbering(e.which)) {
        const uint32_t bit = raw_bit(e.button);
        button_state.raw = down ? button_state.raw | bit : button_state.raw & ~bit;
        return;
    }
    if (e.button >= PAD_BUTTON_MAX) return;
    const int d = pad_index(e.which);
    const uint32_t bit = uint32_t(1) << e.button;
    pad_pressed[d] = down ? pad_pressed[d] | bit : pad_pressed[d] & ~bit;
    pad_buttons_update(d);
}

// The first stick (axes 0 and 1) as d-pad directions, outside the dead zone.
void joy_axis_update(const SDL_JoyAxisEvent& e)
{
#if !CPC_HANDHELD
    if (e.axis > 1) return;
    uint8_t& stick = button_state.pad_stick[pad_index(e.which)];
    const uint8_t minus = e.axis == 0 ? SDL_HAT_LEFT : SDL_HAT_UP;
    const uint8_t plus = e.axis == 0 ? SDL_HAT_RIGHT : SDL_HAT_DOWN;
    stick = uint8_t(stick & ~(minus | plus));
    if (e.value < -PAD_AXIS_DEAD_ZONE) stick |= minus;
    else if (e.value > PAD_AXIS_DEAD_ZONE) stick |= plus;
#else
    (void)e;
#endif
}

// The keys that stay SELECT while the keyboard types CPC keys: the menu
// opens in both modes (no CPC key stands for them).
bool select_in_both_modes(SDLKey sym) { return sym == SDLK_PAUSE || sym == SDLK_MENU; }

// A desktop key: full screen, the mode switch, warp, screenshots, the CPC
// keyboard while the game polls in that mode, else the console button it
// stands for.
void key_update(const SDL_KeyboardEvent& key, bool down)
{
    const SDLKey sym = key.keysym.sym;
    if (sym < 0 || sym >= SDLK_LAST) return;
    if (sym == KEY_FULL_SCREEN) {
        if (down) fullscreen_toggle();
        return;
    }
    if (sym == KEY_MODE_SWITCH) {
        if (down) {
            keyboard_types_cpc = !keyboard_types_cpc;
            if (!keyboard_types_cpc && key_sink_release) key_sink_release();
            window_keyboard_mode_show(keyboard_types_cpc);
        }
        return;
    }
    // A text field open in the CPC-keyboard mode (the editor) takes every key
    // but the menu's: its own End and Home too.
    if (keyboard_types_cpc && text_input_sink && !select_in_both_modes(sym) &&
        text_input_sink(uint16_t(sym), key.keysym.unicode, uint16_t(key.keysym.mod), down)) {
        if (!down) button_state.key_bits[sym] = 0;
        return;
    }
    if (sym == KEY_WARP) {
        button_state.warp_key = down;
        return;
    }
    if (sym == KEY_REWIND) {
        button_state.rewind_key = down;
        return;
    }
    const bool to_cpc = keyboard_types_cpc && key_sink_open && key_event_sink && !select_in_both_modes(sym);
    if (sym == KEY_SCREENSHOT || (sym == KEY_SCREENSHOT_BUTTONS && down && !to_cpc)) {
        if (down && screenshot_key_hook) screenshot_key_hook(buttons_game_poll);
        return;
    }
    uint32_t& bits = button_state.key_bits[sym];
    if (!down) {
        bits = 0;
        if (to_cpc) key_event_sink(uint16_t(sym), key.keysym.unicode, uint16_t(key.keysym.mod), false);
        return;
    }
    if (!key_sink_open && menu_key_sink && menu_key_sink(uint16_t(sym), key.keysym.unicode)) {
        button_state.menu_key_taken = true;
        return;
    }
    if (to_cpc && key_event_sink(uint16_t(sym), key.keysym.unicode, uint16_t(key.keysym.mod), true)) return;
    bits = key_raw_bit(sym);
}

void event_update(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_JOYBUTTONDOWN: joy_button_update(event.jbutton, true); break;
    case SDL_JOYBUTTONUP: joy_button_update(event.jbutton, false); break;
    case SDL_KEYDOWN: key_update(event.key, true); break;
    case SDL_KEYUP: key_update(event.key, false); break;
    case SDL_JOYHATMOTION: button_state.pad_hat[pad_index(event.jhat.which)] = uint8_t(event.jhat.value & 0xF); break;
    case SDL_JOYAXISMOTION: joy_axis_update(event.jaxis); break;
    case SDL_QUIT: std::exit(0);
    default: break;
    }
}

// One volume key held in `mask`: a step at the press, then the repeat rule.
void volume_key(button_mask key, uint32_t now, void (*step)())
{
    button_state_record& s = button_state;
    if (!(s.volume_held & key)) {
        step();
        s.volume_held |= key;
        s.volume_repeat = 1;
        s.volume_step_us = now;
        return;
    }
    const uint32_t since = now - s.volume_step_us;
    if ((s.volume_repeat == 1 && since > VOLUME_FIRST_REPEAT_US) ||
        (s.volume_repeat >= 2 && since > VOLUME_NEXT_REPEAT_US)) {
        step();
        s.volume_repeat += 1;
        s.volume_step_us = now;
    }
}

}  // namespace

namespace {

int poll(button_sample& sample, bool with_source)
{
    quit_signal_check();  // every wait polls: a quit signal is served from any menu
    sample = {0, 0};
    if (with_source && button_event_source) button_event_source();
    const uint32_t now = clock_micros();
    SDL_Event event;
    button_state.event_taken = SDL_PollEvent(&event) != 0;
    button_state.menu_key_taken = false;
    if (button_state.event_taken) {
        button_state.press_taken = event.type == SDL_JOYBUTTONDOWN || event.type == SDL_KEYDOWN;
        event_update(event);
        button_state.last_mask = mask_now();
    }
    sample = {button_state.last_mask, now};

    if (sample.buttons & BUTTON_VOLUME_DOWN)
        volume_key(BUTTON_VOLUME_DOWN, now, master_volume_step_down);
    else if (sample.buttons & BUTTON_VOLUME_UP)
        volume_key(BUTTON_VOLUME_UP, now, master_volume_step_up);
    else
        button_state.volume_held = 0;

    return sample.buttons != 0 ? 1 : 0;
}

}  // namespace

int buttons_poll(button_sample& sample) { return poll(sample, true); }

int buttons_poll_all(button_sample& sample, button_mask& went_down)
{
    button_mask before = button_state.last_mask;
    poll(sample, true);
    went_down = sample.buttons & ~before;
    for (int i = 1; i < BUTTONS_DRAIN_MAX && button_state.event_taken; ++i) {
        before = sample.buttons;
        poll(sample, false);
        went_down |= sample.buttons & ~before;
    }
    return sample.buttons != 0 ? 1 : 0;
}

bool buttons_poll_queued_alike(button_sample& sample)
{
    SDL_Event next;
    if (!button_state.event_taken || SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_ALLEVENTS) <= 0) return false;
    const bool press = next.type == SDL_JOYBUTTONDOWN || next.type == SDL_KEYDOWN;
    const bool release = next.type == SDL_JOYBUTTONUP || next.type == SDL_KEYUP;
    if (!(press && button_state.press_taken) && !(release && !button_state.press_taken)) return false;
    poll(sample, false);
    return true;
}

int buttons_poll_idle(button_sample& sample)
{
    if (!button_state.event_taken) clock_delay_ms(IDLE_POLL_MS);
    return buttons_poll(sample);
}

void buttons_pause_ms(uint32_t ms)
{
    const uint32_t start = clock_ticks_ms();
    while (clock_ticks_ms() - start < ms) {
        clock_delay_ms(IDLE_POLL_MS);
        if (button_event_source) button_event_source();
    }
}

void buttons_wait_any(button_sample& sample)
{
    while (!buttons_poll_idle(sample)) {
    }
}

void buttons_wait_release(button_sample& sample)
{
    while (buttons_poll_idle(sample)) {
    }
}

void buttons_reset()
{
    button_state = {};
    for (uint32_t& pressed : pad_pressed) pressed = 0;
}

bool buttons_warp_key_held() { return button_state.warp_key; }

bool buttons_rewind_key_held() { return button_state.rewind_key; }

bool buttons_joysticks_open()
{
#if CPC_HANDHELD
    return SDL_JoystickOpen(0) != nullptr;  // the console's buttons
#else
    bool any = false;
    for (int i = 0; i < SDL_NumJoysticks(); ++i) any = SDL_JoystickOpen(i) != nullptr || any;
    return any;
#endif
}

void pad_map_reset()
{
    for (button_mask& b : pad_button_map) b = 0;
    for (size_t n = 0; n < std::size(default_pad_buttons); ++n) pad_button_map[n] = default_pad_buttons[n];
}

namespace {
const bool pad_map_ready = (pad_map_reset(), true);
}  // namespace

int pad_map_load(const char* path)
{
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return 1;  // nothing else is opened: it could block
    text_reader reader;
    if (!text_reader_open(reader, path, long_lines::drop_rest, comment_lines::skip)) return 1;
    pad_map_reset();
    while (char* line = text_reader_next(reader)) {
        char* equals = std::strchr(line, '=');
        if (!equals) continue;
        *equals = '\0';
        char* end = nullptr;
        const long number = std::strtol(equals + 1, &end, 10);
        if (end == equals + 1 || number < 0 || number >= PAD_BUTTON_MAX) continue;
        for (const pad_name& name : pad_names)
            if (strcasecmp(line, name.name) == 0) {
                // The number now stands for this button alone, and the button for this number alone.
                for (button_mask& b : pad_button_map) b &= ~name.button;
                pad_button_map[number] = name.button;
            }
    }
    text_reader_close(reader);
    for (int d = 0; d < PAD_DEVICE_MAX; ++d) pad_buttons_update(d);
    return 0;
}

int master_volume_get()
{
    return master_volume.load(std::memory_order_relaxed);
}

void master_volume_step_down()
{
    const int32_t v = master_volume.load(std::memory_order_relaxed) - MASTER_VOLUME_STEP;
    master_volume.store(v < 0 ? 0 : v, std::memory_order_relaxed);
}

void master_volume_step_up()
{
    const int32_t v = master_volume.load(std::memory_order_relaxed) + MASTER_VOLUME_STEP;
    master_volume.store(v > 100 ? 100 : v, std::memory_order_relaxed);
}

volatile std::sig_atomic_t quit_signal;

namespace {

// Only the flag: the exit itself runs on the main thread, at its next poll.
void quit_signal_handler(int signal_number)
{
    if (quit_signal) {  // the first one was not served: end now, the default way
        ::signal(signal_number, SIG_DFL);
        ::raise(signal_number);
        return;
    }
    quit_signal = signal_number;
}

}  // namespace

void quit_signals_install()
{
    struct sigaction action{};
    action.sa_handler = quit_signal_handler;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a system call that waits (whatever it waits for) is
    // interrupted and returns, so the program reaches its next poll, and the
    // exit, instead of waiting on with the signal only noted.
    action.sa_flags = 0;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}
