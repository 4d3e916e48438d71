// Key mapping and hotkeys: the console's buttons as CPC keys, joystick lines
// and program actions.
//
// A cpc_key is a signed code: 0..140 press a position of the keyboard matrix
// (joystick 0 is row 9, joystick 1 shares row 6 with keys), 141..148 are named
// but press nothing, 149..160 are hotkeys. C_WARP (159) and C_REWIND (160)
// act while their button is held (the emulation runs unthrottled: app/warp.h;
// the machine steps back through its last seconds: userdata/rewind.h); the
// others act on the press only. 0x100 added to a code 0..142 forces
// SHIFT, 0x200 forces CONTROL. In the mapping sets -1 assigns nothing and -2 /
// -3 make the button select the L / R set while it is held.
//
// Each frame controls_frame_update (called first thing by frame_end_handler)
// takes every pending button event, turns the edges of buttons 0..12 into key events
// through three mapping sets of 17 slots (13 buttons, then the d-pad again as
// joystick directions), releases a key one frame after its button goes up so
// that every key is down for at least one whole frame (a button that went
// down and up between two frame ends too), and drives auto-fire. The
// desktop's keys typing CPC keys (controls/desktop_keys.h) take their step
// there as well.
// While typed text plays it takes over from the buttons and types one
// character every 0.2 s. Whoever types (the menus, the disk explorer, a
// script), the first key waits until the firmware has read the keyboard
// since the last reset (it does from about 0.9 s after it): a key pressed
// while the CPC still boots would be lost.
//
// Files: ".kbd" holds the three sets as NAME=value lines ("UP", "L_UP",
// "R_UP", ...), ".joy" the d-pad swap and the auto-fire period. Both readers
// follow the program's text-file rules (host/text_file.h; a line over 511
// characters is read in pieces; names compared without regard to case, no
// trimming); loaders return 0, or 1 when the file cannot be opened.
//
// The program's actions sit above the controls and are reached through hooks
// that start-up sets: SELECT and frame_requests.menu_request
// (core/frame_requests.h) open the main menu through controls_menu_hook, and
// a hotkey's press runs hotkey_hook (the actions: app/hotkeys.h).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "host/buttons.h"

using cpc_key = int32_t;

constexpr int CPC_KEY_COUNT = 161;            // named codes 0..160
constexpr int CPC_KEY_POSITION_COUNT = 149;   // codes 0..148 have a matrix entry
constexpr int CPC_KEY_LAST_MATRIX = 140;      // codes 0..140 press a matrix position
constexpr int CPC_KEY_LAST_FLAGGABLE = 142;   // highest base a modifier flag may carry
constexpr int CPC_KEY_FIRST_HOTKEY = 149;
constexpr int CPC_KEY_LAST_HOTKEY = 160;

constexpr cpc_key KEY_FORCE_SHIFT = 0x100;    // flag: press with SHIFT
constexpr cpc_key KEY_FORCE_CONTROL = 0x200;  // flag: press with CONTROL

// Meanings of negative values in the mapping sets.
constexpr cpc_key KEY_UNASSIGNED = -1;
constexpr cpc_key KEY_SELECT_L_SET = -2;
constexpr cpc_key KEY_SELECT_R_SET = -3;

// cpc_key_positions entry: bits 0..7 row * 16 + bit (0xFF none), 8 SHIFT, 9 CONTROL.
constexpr uint32_t KEY_POSITION_MASK = 0xFF;
constexpr uint32_t KEY_NO_POSITION = 0xFF;
constexpr uint32_t KEY_NEEDS_SHIFT = 0x100;
constexpr uint32_t KEY_NEEDS_CONTROL = 0x200;

// Codes the program refers to by name.
enum cpc_key_code : cpc_key {
    CPC_KEY_CONTROL = 71,
    CPC_KEY_CUR_DOWN = 77,
    CPC_KEY_CUR_LEFT = 78,
    CPC_KEY_CUR_RIGHT = 79,
    CPC_KEY_CUR_UP = 80,
    CPC_KEY_DEL = 86,
    CPC_KEY_ENTER = 88,
    CPC_KEY_ESC = 90,
    CPC_KEY_LSHIFT = 109,
    CPC_KEY_SPACE = 126,
    CPC_KEY_J0_UP = 129,
    CPC_KEY_J0_DOWN = 130,
    CPC_KEY_J0_LEFT = 131,
    CPC_KEY_J0_RIGHT = 132,
    CPC_KEY_J0_FIRE1 = 133,
    CPC_KEY_J0_FIRE2 = 134,
    CPC_KEY_J1_FIRE1 = 139,
    CPC_KEY_J1_FIRE2 = 140,
    CPC_KEY_C_FPS = 149,
    CPC_KEY_C_JOY = 150,
    CPC_KEY_C_RENDER = 151,
    CPC_KEY_C_LOAD = 152,
    CPC_KEY_C_SAVE = 153,
    CPC_KEY_C_RESET = 154,
    CPC_KEY_C_AUTOFIRE = 155,
    CPC_KEY_C_INCFIRE = 156,
    CPC_KEY_C_DECFIRE = 157,
    CPC_KEY_C_SCREEN = 158,
    CPC_KEY_C_WARP = 159,
    CPC_KEY_C_REWIND = 160,
};

// Matrix positions of the two modifiers.
constexpr int KEY_MODIFIER_ROW = 2;
constexpr uint8_t KEY_SHIFT_BIT = 0x20;    // row 2 bit 5
constexpr uint8_t KEY_CONTROL_BIT = 0x80;  // row 2 bit 7

// Mapping sets: 17 slots each, slots 0..12 the buttons of button_mask bits
// 0..12, 13..16 the d-pad as joystick directions.
constexpr int MAPPING_SET_COUNT = 3;       // normal, L, R
constexpr int MAPPING_SLOT_COUNT = 17;
constexpr int BUTTON_SLOT_COUNT = 13;
constexpr int SLOT_UP = 0;
constexpr int SLOT_SELECT = 8;
constexpr int SLOT_START = 9;
constexpr int SLOT_JOY_UP = 13;
constexpr int BUTTON_NAME_SIZE = 20;       // chars per button name, NUL padded
constexpr int BUTTON_NAME_COUNT = MAPPING_SET_COUNT * MAPPING_SLOT_COUNT;

constexpr int TYPED_TEXT_SIZE = 128;       // characters a typed text may hold
constexpr uint32_t TYPED_TEXT_STEP_US = 100000;  // each key down, and each pause, 0.1 s
constexpr uint32_t TYPED_TEXT_BOOT_WAIT_US = 3000000;  // the first key waits at most this long for the firmware
constexpr int AUTO_FIRE_PERIOD_MAX = 19;   // cpc_auto_fire_period is kept in 0..19
constexpr int AUTO_FIRE_PERIOD_DEFAULT = 10;

extern const std::array<const char*, CPC_KEY_COUNT> cpc_key_names;
extern const std::array<uint32_t, CPC_KEY_POSITION_COUNT> cpc_key_positions;
extern const char button_names[BUTTON_NAME_COUNT][BUTTON_NAME_SIZE];
extern const cpc_key default_key_mapping[MAPPING_SET_COUNT][MAPPING_SLOT_COUNT];
extern cpc_key key_mapping[MAPPING_SET_COUNT][MAPPING_SLOT_COUNT];  // normal, L, R

struct char_key_pair {
    cpc_key key;     // key that types the character
    int8_t character;  // character code, signed (negative codes are cursor keys)
};
constexpr int CHAR_KEY_COUNT = 125;
extern const char_key_pair char_key_table[CHAR_KEY_COUNT];

struct controls_state_record {
    int32_t l_mapping_active;                    // 1 while the L set is selected
    int32_t r_mapping_active;                    // 1 while the R set is selected
    cpc_key button_held_key[MAPPING_SLOT_COUNT]; // key the last press of each slot pressed
    button_sample previous;                      // last sample the edge detector saw
    uint8_t press_flag[BUTTON_SLOT_COUNT];       // 1: a press of the slot is to be acted on
    uint8_t release_flag[BUTTON_SLOT_COUNT];     // 1: a release of the slot is to be acted on
    uint8_t release_pending;                     // 1: apply the release flags next frame
    // Joystick options not stored in cpc_settings (the d-pad swap and the
    // auto-fire period are its psp_reverse_analog and cpc_auto_fire_period).
    int32_t active_joystick;                     // 0 CPC joystick 0, 1 joystick 1
    int32_t auto_fire_enabled;                   // 1: auto-fire pulses the active FIRE1
    int32_t auto_fire_pressed;                   // 1: the pulse holds the fire line down
    int32_t auto_fire_started;                   // 0 until the first toggle since switch-on
    uint32_t auto_fire_toggle_us;                // time of the last toggle, starts at -1
    // Typed text.
    char typed_text[TYPED_TEXT_SIZE];            // characters still to type, from position 0
    int32_t typed_length;                        // characters in typed_text
    int32_t typed_position;                      // next character to type
    int32_t typed_countdown;                     // 0: off; N: N - 1 pauses before the first key
    int32_t typed_key_down;                      // 1 while typed_key is held
    cpc_key typed_key;                           // key of the character being typed
    uint32_t key_action_time_us;                 // last typed-text or virtual-keyboard key action
    uint32_t typed_start_us;                     // when the typed text was started
    int32_t warp_held;                           // 1 while a button mapped to C_WARP is held
    int32_t rewind_held;                         // 1 while a button mapped to C_REWIND is held
};

extern controls_state_record controls_state;
// The emulated time in microseconds, wrapping at 32 bits: typed text, the
// auto-fire pulse and the virtual keyboard's key hold are timed by it, so the
// CPC sees the same key timing whatever the host's speed (with the speed
// limiter off too).
uint32_t controls_time_us();
constexpr uint64_t TSTATES_PER_US = 4;
// Runs the main menu (SELECT, menu_request); set at start-up. Null: none.
extern void (*controls_menu_hook)();
// The virtual keyboard (controls/virtual_keyboard.h) is up: the buttons go to
// it, through controls_keyboard_hook (its step, set at start-up; it also
// opens the keyboard on START). Written by the virtual keyboard.
extern bool virtual_keyboard_shown;
extern void (*controls_keyboard_hook)();
// Runs a hotkey's action: a press of a code above 148 without a modifier
// flag but C_WARP and C_REWIND (149..158 are the named hotkeys); set at
// start-up. Null: none.
extern void (*hotkey_hook)(cpc_key code);

// Per frame, from frame_end_handler.
void controls_frame_update();
// Presses (pressed != 0) or releases one cpc_key, or runs a hotkey on a press.
void cpc_key_event(cpc_key code, int pressed);
// Releases every position a cpc_key can press, and SHIFT and CONTROL.
void keyboard_release_all();
// SHIFT and CONTROL alone, down or up (a key that needs them pressed later).
void keyboard_modifiers_set(bool shift, bool control);
// The key that types a character, or -1.
cpc_key char_to_cpc_key(int8_t character);
// Types text (at most 128 characters) after countdown - 1 pauses of 0.1 s,
// and not before the firmware reads the keyboard (at most
// TYPED_TEXT_BOOT_WAIT_US after the start).
void typed_text_start(const char* text, int countdown);
// One frame of typed text (called by controls_frame_update while it plays).
void typed_text_step();
// 1 while typed text plays.
int typed_text_active();
// True while a button mapped to C_WARP is held.
bool controls_warp_held();
// True while a button mapped to C_REWIND is held.
bool controls_rewind_held();
void auto_fire_set(int on);
// All three sets back to the defaults.
void key_mapping_reset();
// Hotkey slots of every set back to their default hotkeys; the rest unchanged.
void hotkeys_restore();
void joystick_settings_reset();
// Forgets held keys, edge state and typed text (start-up and tests).
void controls_reset();
// The ".kbd" and ".joy" files: 0 on success, 1 when the file cannot be
// opened (a load then changes nothing) or a save cannot be completed (the
// old file then stays as it was: host/file_write.h).
int kbd_file_load(const char* path);
int kbd_file_save(const char* path);
int joy_file_load(const char* path);
int joy_file_save(const char* path);
// The same readers on text held in memory (the fuzz targets).
void kbd_text_load(const char* text, size_t size);
void joy_text_load(const char* text, size_t size);
