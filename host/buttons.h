// Button input: the console's buttons as a mask of held buttons, with time
// stamps, the two volume keys (handled here, with auto-repeat) and the master
// volume.
//
// The console's buttons arrive as SDL joystick button events numbered 0..18
// by its joystick driver; the four d-pad diagonals (1, 3, 5, 7) are kept in
// private bits and folded into two direction bits each. Events of device
// CONSOLE_EVENT_DEVICE (what the script runner and the tests inject) always
// have that numbering; on the handheld so has device 0. On a desktop every
// joystick device is read as an ordinary game pad (pad buttons 0..7 are A, B,
// X, Y, LTRIGGER, RTRIGGER, SELECT, START, or what "joy/pad.txt" says; the
// hat and the first analogue stick are the d-pad), and the keyboard (see the
// key map in buttons.cpp) stands in for the console's buttons too.
//
// A key counts for the button it stood for when it went down, whatever
// happens before it comes up: Return is START in the game and B in the menus
// (Escape is A there), so the game's polls say so (buttons_game_poll).
//
// buttons_poll takes at most one SDL event per call; before that it calls the
// input source set at start-up (the script runner of a headless run), which
// pushes the events that are due into SDL's queue. buttons_poll_all takes
// every pending event (the game's once-a-frame read). Every consumer reads
// buttons only through these polls and the two waits; nothing else takes
// events from SDL's queue. Time comes from host/clock.h. Closing the window
// (SDL_QUIT) leaves the program with std::exit(0).
//
// SIGTERM and SIGINT leave the same way: the handler (quit_signals_install,
// from main) only sets quit_signal, and buttons_poll and frame_end_handler
// call std::exit(0) once it is set, so the exit handlers run whatever the
// program was doing. The handler does not restart the system call it
// interrupts, and nothing the program opens can wait (host/file_read.h), so
// the next poll comes soon. A second signal before that ends the program at
// once.
//
// master_volume is written here and by the main menu on the main thread and
// read by the audio callback without a lock: one atomic word.
#pragma once
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdlib>

using button_mask = uint32_t;   // bit set: button held; only bits 0..14 are ever reported

// PC keys of the desktop keyboard's key events (key_event_sink), by code.
constexpr uint16_t HOST_KEY_BACKSPACE = 8;
constexpr uint16_t HOST_KEY_TAB = 9;
constexpr uint16_t HOST_KEY_RETURN = 13;
constexpr uint16_t HOST_KEY_ESCAPE = 27;
constexpr uint16_t HOST_KEY_DELETE = 127;
constexpr uint16_t HOST_KEY_KP0 = 256;         // keypad 0..9 are 256..265
constexpr uint16_t HOST_KEY_KP9 = 265;
constexpr uint16_t HOST_KEY_KP_ENTER = 271;
constexpr uint16_t HOST_KEY_UP = 273;
constexpr uint16_t HOST_KEY_DOWN = 274;
constexpr uint16_t HOST_KEY_RIGHT = 275;
constexpr uint16_t HOST_KEY_LEFT = 276;
constexpr uint16_t HOST_KEY_INSERT = 277;
constexpr uint16_t HOST_KEY_HOME = 278;
constexpr uint16_t HOST_KEY_END = 279;
constexpr uint16_t HOST_KEY_PAGEUP = 280;
constexpr uint16_t HOST_KEY_PAGEDOWN = 281;
constexpr uint16_t HOST_KEY_F1 = 282;          // F1..F10 are 282..291
constexpr uint16_t HOST_KEY_F10 = 291;
constexpr uint16_t HOST_KEY_PRINT = 316;
constexpr uint16_t HOST_KEY_CAPSLOCK = 301;
constexpr uint16_t HOST_KEY_RSHIFT = 303;
constexpr uint16_t HOST_KEY_LSHIFT = 304;
constexpr uint16_t HOST_KEY_RCTRL = 305;
constexpr uint16_t HOST_KEY_LCTRL = 306;
constexpr uint16_t HOST_KEY_RALT = 307;
constexpr uint16_t HOST_KEY_LALT = 308;
constexpr uint16_t HOST_KEY_COUNT = 323;       // every key code is below this
constexpr uint16_t HOST_KEY_MOD_SHIFT = 0x0003; // modifier bits: left or right Shift held
constexpr uint16_t HOST_KEY_MOD_CTRL = 0x00C0;  // ... left or right Control held
constexpr uint16_t HOST_KEY_V = 'v';
constexpr uint16_t HOST_KEY_NUMLOCK = 300;     // 300..314: Num Lock, Caps Lock, Scroll Lock,
constexpr uint16_t HOST_KEY_LAST_MODIFIER = 314; // the Shift, Control, Alt, Meta, Super, Mode and Compose keys

constexpr button_mask BUTTON_UP = 0x0001;
constexpr button_mask BUTTON_RIGHT = 0x0002;
constexpr button_mask BUTTON_DOWN = 0x0004;
constexpr button_mask BUTTON_LEFT = 0x0008;
constexpr button_mask BUTTON_Y = 0x0010;
constexpr button_mask BUTTON_B = 0x0020;
constexpr button_mask BUTTON_X = 0x0040;
constexpr button_mask BUTTON_A = 0x0080;
constexpr button_mask BUTTON_SELECT = 0x0100;
constexpr button_mask BUTTON_START = 0x0200;
constexpr button_mask BUTTON_LTRIGGER = 0x0400;
constexpr button_mask BUTTON_RTRIGGER = 0x0800;
constexpr button_mask BUTTON_JOY_FIRE = 0x1000;
constexpr button_mask BUTTON_VOLUME_UP = 0x2000;
constexpr button_mask BUTTON_VOLUME_DOWN = 0x4000;
constexpr button_mask BUTTON_ALL = 0x7FFF;       // bits 0..14

// SDL joystick button numbers of the console's driver.
constexpr int JOY_BUTTON_UP = 0;
constexpr int JOY_BUTTON_UP_LEFT = 1;
constexpr int JOY_BUTTON_LEFT = 2;
constexpr int JOY_BUTTON_DOWN_LEFT = 3;
constexpr int JOY_BUTTON_DOWN = 4;
constexpr int JOY_BUTTON_DOWN_RIGHT = 5;
constexpr int JOY_BUTTON_RIGHT = 6;
constexpr int JOY_BUTTON_UP_RIGHT = 7;
constexpr int JOY_BUTTON_SELECT = 8;
constexpr int JOY_BUTTON_START = 9;
constexpr int JOY_BUTTON_LTRIGGER = 10;
constexpr int JOY_BUTTON_RTRIGGER = 11;
constexpr int JOY_BUTTON_A = 12;
constexpr int JOY_BUTTON_B = 13;
constexpr int JOY_BUTTON_X = 14;
constexpr int JOY_BUTTON_Y = 15;
constexpr int JOY_BUTTON_VOLUME_UP = 16;
constexpr int JOY_BUTTON_VOLUME_DOWN = 17;
constexpr int JOY_BUTTON_JOY_FIRE = 18;
constexpr int JOY_BUTTON_COUNT = 19;
// The device number of injected events in the console's numbering (scripts,
// tests); no real joystick has it.
constexpr uint8_t CONSOLE_EVENT_DEVICE = 255;

// A desktop game pad: the buttons its numbers 0..PAD_BUTTON_MAX - 1 stand
// for (joy/pad.txt may change them), the d-pad from the hat and the first
// stick, whose dead zone is a third of its range each way.
constexpr int PAD_BUTTON_MAX = 32;      // pad button numbers read at all
constexpr int PAD_DEVICE_MAX = 8;       // pads read at once
constexpr int16_t PAD_AXIS_DEAD_ZONE = 32768 / 3;

// Volume key repeat: first step at once, the second after 0.3 s, then every 0.1 s.
constexpr uint32_t VOLUME_FIRST_REPEAT_US = 300000;
constexpr uint32_t VOLUME_NEXT_REPEAT_US = 100000;
constexpr int32_t MASTER_VOLUME_STEP = 2;
constexpr int32_t MASTER_VOLUME_INITIAL = 50;

struct button_sample {
    button_mask buttons;   // buttons held at this poll (bits 0..14)
    uint32_t time_us;      // microseconds, wrapping at 2^32; compare by 32-bit subtraction
};

struct button_state_record {
    uint32_t raw;             // bits 0..14 as button_mask, 16..19 the diagonals (console buttons and keys)
    button_mask last_mask;    // mask built at the last event
    button_mask volume_held;  // BUTTON_VOLUME_UP / _DOWN while a volume key's press is being repeated
    uint32_t volume_step_us;  // time stamp of the last volume step
    int32_t volume_repeat;    // steps taken by the held volume key so far
    bool event_taken;         // the last poll took an event from SDL's queue
    bool press_taken;         // ... and it was a press
    bool menu_key_taken;      // ... and it was a key press that menu_key_sink took
    uint32_t key_bits[HOST_KEY_COUNT];   // raw bits each key set when it went down
    button_mask pad[PAD_DEVICE_MAX];     // each desktop pad's buttons (hat and stick included)
    uint8_t pad_hat[PAD_DEVICE_MAX];     // its hat, SDL_HAT_* bits
    uint8_t pad_stick[PAD_DEVICE_MAX];   // its stick's directions, as the hat's bits
    bool warp_key;            // End is held (the warp key, in both keyboard modes)
    bool rewind_key;          // Home is held (the rewind key, in both keyboard modes)
};

extern button_state_record button_state;
// Called by buttons_poll before it reads SDL's queue, to push the events that
// are due (the script runner of a headless run). Null: none.
extern void (*button_event_source)();

// Desktop keyboard mode. F12 switches keyboard_types_cpc: off (the default),
// the keys stand in for the console's buttons; on, a key event taken by a
// poll made while key_sink_open is set (the game's own polls) goes to
// key_event_sink (the CPC keyboard), and every other poll still reads the key
// as a button, so the menus work in both modes. Key releases always reach the
// buttons too, so no button stays held across a switch. Pause and Menu are
// SELECT in both modes; F11 switches full screen (draw.h) in both. Leaving
// the mode calls key_sink_release.
extern bool keyboard_types_cpc;
extern bool key_sink_open;
// sym names the PC key (the codes below, SDL 1.2's key symbols, under
// HOST_KEY_COUNT), unicode the character it types (0: none), modifiers the
// modifier keys held (HOST_KEY_MOD_CTRL: a Control key).
extern bool (*key_event_sink)(uint16_t sym, uint16_t unicode, uint16_t modifiers, bool down);
extern void (*key_sink_release)();
// A text field while it runs (the text editor): in the PC-keyboard mode
// every key event goes to it first (before key_event_sink), and a key it
// takes (true) is no console button; the others go on as before. Pause,
// Menu, F11 and F12 keep their meaning. Null: no text field.
extern bool (*text_input_sink)(uint16_t sym, uint16_t unicode, uint16_t modifiers, bool down);
// A menu that reads some PC keys itself (the file manager: Backspace, and
// letters and digits in the CPC-keyboard mode) sets menu_key_sink while it
// runs. A key press outside the game's polls goes to it before it becomes a
// button; when the sink returns true the key is no button, and the poll sets
// button_state.menu_key_taken (menu_poll_next then returns at once). sym and
// unicode as for key_event_sink.
extern bool (*menu_key_sink)(uint16_t sym, uint16_t unicode);
extern std::atomic<int32_t> master_volume;   // 0..100, read by the audio callback
// True while the game polls (the mapping step, typed text, the virtual
// keyboard in the game): Return is START and Escape nothing then, B and A
// in the menus' polls.
extern bool buttons_game_poll;
// Print Screen (and F10 when the keys stand for buttons) went down; in_game
// says whether a game poll took it. Null: nothing.
extern void (*screenshot_key_hook)(bool in_game);
// The button each desktop pad button number stands for (0: none).
extern button_mask pad_button_map[PAD_BUTTON_MAX];

// Consumes at most one pending SDL event; 1 when the reported mask is non-zero.
int buttons_poll(button_sample& sample);
// Consumes every pending SDL event (at most BUTTONS_DRAIN_MAX); went_down
// gets the buttons that went down at any of them (a tap that came and went
// counts), the sample the mask after the last.
constexpr int BUTTONS_DRAIN_MAX = 512;
int buttons_poll_all(button_sample& sample, button_mask& went_down);
// A poll that takes an event only when the last poll took one and the next
// queued event is of the same kind (press after press, release after
// release); the input source is not asked for more. False, and sample
// untouched, else.
bool buttons_poll_queued_alike(button_sample& sample);
// buttons_poll for waiting loops: when the previous poll found no event it
// first sleeps a millisecond (clock_delay_ms), so waiting spins no core and,
// on the virtual clock, time goes on while the program waits.
int buttons_poll_idle(button_sample& sample);
// Waits ms milliseconds, a millisecond at a time, running the input source
// (so a script goes on, and may look at the screen) but taking no event: a
// press during the wait is seen afterwards. Menus show their messages so.
void buttons_pause_ms(uint32_t ms);
// Polls (idle) until a button is held; sample holds the first non-empty mask.
void buttons_wait_any(button_sample& sample);
// Polls (idle) until no button is held.
void buttons_wait_release(button_sample& sample);
// Forgets every held button and the volume repeat (master_volume unchanged).
void buttons_reset();
// Opens the joysticks: the console's (device 0) on the handheld, every
// device on a desktop. False when none was found.
bool buttons_joysticks_open();
// Reads "BUTTON=number" lines (A, B, X, Y, LTRIGGER, RTRIGGER, SELECT,
// START, JOY_FIRE, UP, RIGHT, DOWN, LEFT; names without regard to case) into
// pad_button_map over the defaults; a missing file leaves the defaults, bad
// lines are skipped. 0, or 1 when the file could not be read.
int pad_map_load(const char* path);
void pad_map_reset();
// True while the warp key (End) is held.
bool buttons_warp_key_held();
// True while the rewind key (Home) is held.
bool buttons_rewind_key_held();

int master_volume_get();
void master_volume_step_down();
void master_volume_step_up();

// Non-zero (the signal's number) once SIGTERM or SIGINT has arrived.
extern volatile std::sig_atomic_t quit_signal;
// Installs the handler of SIGTERM and SIGINT.
void quit_signals_install();
// Leaves the program through std::exit(0) when a quit signal has arrived.
inline void quit_signal_check()
{
    if (quit_signal) std::exit(0);
}
