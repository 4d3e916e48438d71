// The desktop's own keyboard as the CPC's keyboard.
//
// On the desktop the PC keyboard normally stands in for the console's buttons
// (host/buttons.h). F12 switches it to typing the CPC keys directly, and back:
// letters, digits and punctuation by the character they type, whatever Shift
// the PC needed (through char_to_cpc_key: ':' is the CPC's unshifted ':' key
// although the PC types it with Shift, '*' is SHIFT with that key), Ctrl with
// a letter CONTROL with it; Return, keypad Enter, Backspace (DEL), Delete
// (CLR), the arrows, Escape, the Shift keys, Control, Tab, Caps Lock, Alt
// (COPY) and F1..F9, F10 (f0) as their CPC keys, with SHIFT and CONTROL as
// the PC's Shift and Ctrl are held. Pause and Menu open the main menu in both
// modes (F11 switches full screen, End warps). Only the game's own polls
// feed the CPC keys; the menus keep reading the keyboard as buttons, and a
// game pad always acts as buttons. A game's ".kbd" mapping is not involved.
//
// Timing, in emulated frames (desktop_keys_frame, once per frame end): a PC
// key's CPC key is held while the PC key is down and for at least
// DESKTOP_KEY_MIN_FRAMES frames, so the firmware's keyboard scan sees it
// whatever the typing speed. A press that comes while a press shorter than
// that is still held (or while the queue is not empty) waits in a queue,
// played in order, one key at a time, each for its minimum; a key that uses
// a matrix position released less than DESKTOP_KEY_GAP_FRAMES ago waits, so
// the firmware sees it come up in between, and one whose SHIFT or CONTROL
// differ from what the last frame had waits a frame with them set (the
// firmware reads the modifiers of a new key from its previous scan). Any typing speed so gives exactly the text typed,
// and a key held for a game (letters as controls) is held as long as on the
// PC. The modifiers follow the newest key held.
//
// Paste: Ctrl+Shift+V and Shift+Insert type the X clipboard's text
// (host/clipboard.h; nothing happens without one) through the same queue:
// new lines as ENTER (CR LF once), TAB as TAB, "£" as the CPC's pound key,
// printable ASCII by its key; anything else (the CPC has no key for it,
// control and binary bytes) is skipped. At most DESKTOP_PASTE_MAX characters
// are typed; a longer clipboard is cut there and a message says so
// (frame_requests.h). Ctrl+V alone is CONTROL+V for the CPC.
//
// Wiring: program_setup makes desktop_key_event the button layer's key sink
// and desktop_keys_release its release; the controls step calls
// desktop_keys_frame every frame and desktop_keys_forget when a menu opens.
//
// Entry points: desktop_key_event, desktop_keys_release, desktop_keys_frame,
// desktop_keys_forget, desktop_text_type, desktop_keys_waiting.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int DESKTOP_KEY_MIN_FRAMES = 2;     // a CPC key is down at least this many frames
constexpr int DESKTOP_KEY_GAP_FRAMES = 2;     // ... and up this many before its position goes down again
constexpr int DESKTOP_PASTE_MAX = 8192;       // characters a paste types at most
constexpr int DESKTOP_QUEUE_SIZE = DESKTOP_PASTE_MAX + 256;  // waiting presses held at most

// One key event while the PC keyboard types CPC keys: presses or releases
// the CPC key the PC key stands for; true when the event is taken.
bool desktop_key_event(uint16_t sym, uint16_t unicode, uint16_t modifiers, bool down);
// Releases every CPC key that a PC key holds and drops the queue (leaving the mode).
void desktop_keys_release();
// Forgets the held keys and the queue without touching the matrix (a menu
// opens: it releases every key itself); the PC keys' releases are then ignored.
void desktop_keys_forget();
// Once per emulated frame: held keys age, those due are released, the next
// waiting press starts.
void desktop_keys_frame();
// Queues the keys that type text (UTF-8, size bytes) as a paste does; the
// number of characters queued (at most DESKTOP_PASTE_MAX).
int desktop_text_type(const char* text, size_t size);
// Presses waiting in the queue.
int desktop_keys_waiting();
