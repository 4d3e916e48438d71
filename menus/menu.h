// The menu conventions every menu screen follows.
//
// A menu is a loop: draw the whole screen, present it, wait for buttons, act.
// Text is drawn with the 6x10 menu font at x = 10, one line every 10 pixels;
// ordinary lines in (128,128,255), the highlighted one in (0,255,255).
// Every menu shows "Game: <game_name>" in white at the top right, cut with
// an ellipsis to the room its first line leaves.
//
// Buttons: a mask (bits 0..14) equal to the last accepted one, held since,
// is ignored until more than 0.4 s passed since it was accepted, then until
// 0.15 s passed since each repeat: a held button repeats after a first delay,
// then every 0.15 s, and an ordinary tap acts once. A button released and
// pressed again acts again at once, however quick the taps (a press that
// came and went between two reads counts once). Some actions forget the last
// accepted mask (the next pass acts again at once). Only a mask of exactly RIGHT, LEFT, B or X alone
// is an action button; combinations are not. Messages are one line drawn over
// the redrawn screen, yellow for success and red for failure or warning, shown
// for one second. Leaving a sub-menu waits for the buttons to be released and
// clears both display buffers.
//
// The item menus share one loop over a table of items (menus/item_menu.h).
//
// The waits sleep a millisecond at a time while nothing happens, so an idle
// menu does not spin a core; on the virtual clock each such sleep advances
// the clock, so a script's timed presses reach a waiting menu.
//
// Entry points: menu_next, menu_poll_next, menu_forget, menu_action_of,
// menu_message, menu_leave, menu_line, text_pad, game_title_draw, menu_rgb.
#pragma once
#include <cstddef>
#include <cstdint>

#include "host/buttons.h"

struct menu_rgb_triple {
    uint8_t r, g, b;  // 0..255 each
};

constexpr menu_rgb_triple MENU_NORMAL{128, 128, 255};     // ordinary lines
constexpr menu_rgb_triple MENU_HIGHLIGHT{0, 255, 255};    // the highlighted line
constexpr menu_rgb_triple MENU_GREEN{0, 255, 0};
constexpr menu_rgb_triple MENU_RED{255, 0, 0};            // failure and warning messages
constexpr menu_rgb_triple MENU_YELLOW{255, 255, 0};       // success messages
constexpr menu_rgb_triple MENU_WHITE{255, 255, 255};      // the game title
constexpr menu_rgb_triple MENU_SLOT_CURRENT{255, 0, 128}; // the current slot or cheat

constexpr int MENU_X = 10;                    // labels start here
constexpr int MENU_LINE_HEIGHT = 10;          // pixels from one line to the next
constexpr int MENU_TOP = 5;                   // y of the first line
constexpr uint32_t MENU_FIRST_REPEAT_US = 400000;  // a held button first repeats after this
constexpr uint32_t MENU_REPEAT_US = 150000;   // ... then this often
constexpr uint32_t MENU_MESSAGE_MS = 1000;    // messages stay this long
constexpr int GAME_TITLE_RIGHT = 300;         // "Game: %s" ends here
constexpr int GAME_TITLE_LEFT = 126;          // where its area starts unless a menu gives one: 29 glyphs

// What a menu's action asks of its loop.
enum class menu_result : uint8_t {
    stay,         // redraw and wait; the last accepted mask is kept
    stay_forget,  // redraw and wait; the last accepted mask is forgotten
    leave,        // leave the menu
    pass,         // a menu's own button handler did not take the mask: the loop's buttons act
};

// The direction of a lone action button: +1 RIGHT, -1 LEFT, 0 B or X.
enum class menu_action : uint8_t { none, right, left, press };

// Repeat state of one menu loop.
struct menu_input {
    button_mask last_mask;  // mask last accepted
    uint32_t last_us;       // time stamp of that acceptance
    bool has_last;          // false: nothing accepted yet, or forgotten
    bool released;          // a button of last_mask went up since it was accepted
    int32_t repeats;        // times last_mask repeated while held
};

uint16_t menu_rgb(menu_rgb_triple c);

// Draws (draw()), presents and waits until a mask is accepted under the
// repeat rule; returns it (bits 0..14, never 0).
button_mask menu_next(menu_input& in, void (*draw)());

// The same for the menus that poll (file manager, keyboard menu): waits
// until the mask differs from the last accepted one (an empty mask counts as
// a change) or the same mask repeats under the rule above, or a PC key went
// to the menu's own key sink (host/buttons.h); returns it, maybe 0.
button_mask menu_poll_next(menu_input& in, void (*draw)());

void menu_forget(menu_input& in);

// After a lone button of chord (the shoulder buttons and START of an exit
// chord) went down: polls until every button of chord is up again. True when
// the whole chord was held at once meanwhile; seen gets every button of it
// that was down. So a chord's buttons may be pressed in any order, and a
// shoulder button's own action waits for its release.
bool menu_chord_wait(button_mask first, button_mask chord, button_mask& seen);

// RIGHT, LEFT, B or X alone, else none.
menu_action menu_action_of(button_mask mask);
// +1, -1 or 0 for right, left, press.
int menu_direction(menu_action action);

// Redraws the screen (draw()), draws text at (x, y) in yellow (ok) or red,
// presents it and waits one second.
void menu_message(void (*draw)(), int x, int y, const char* text, bool ok);
// The same with the text already drawn by the caller: present and wait.
void menu_message_wait();
// A message too long for one line: drawn in a black box at the screen's
// foot, wrapped at blanks over as many lines as it needs (at most
// MENU_NOTICE_LINES), yellow (ok) or red, over what the screen shows.
constexpr int MENU_NOTICE_LINES = 4;
void menu_notice_draw(const char* text, bool ok);
// draw(), the notice, presented, and a wait long enough to read it (one
// second and 60 ms a character, MENU_NOTICE_MAX_MS at most).
constexpr uint32_t MENU_NOTICE_MAX_MS = 6000;
void menu_notice(void (*draw)(), const char* text, bool ok);

// Leaving a sub-menu: buttons released, both display buffers black.
void menu_leave();

// One line of a menu at (x, y) in the ordinary or highlighted colour.
void menu_line(int x, int y, const char* text, bool highlighted);

// text padded with blanks up to width and cut at width, into out (at least
// width + 1 bytes).
void text_pad(char* out, const char* text, int width);

// "Game: <game_name>" in white, right-aligned at x = 300, y = 5, within its
// area from x = left: a title that does not fit is cut to end in "\xE2\x80\xA6"
// (nothing is drawn without room for one glyph). A menu whose first line
// reaches further right than GAME_TITLE_LEFT gives the x after it.
void game_title_draw(int left = GAME_TITLE_LEFT);
