// The one loop of the item menus: main, settings, keyboard, joystick and
// cheats.
//
// An item menu is a table of items (label, what it edits, value, action,
// blank lines after, colour) and a menu_screen record (its cursor, its own
// buttons, what SELECT confirms). menu_run draws the screen and takes its
// buttons until an action leaves: the menu's own buttons (shoulder buttons,
// chords) come first; then a lone RIGHT, LEFT, B or X acts on the
// highlighted item, UP and DOWN move the highlight with wrap-around, A
// leaves, SELECT confirms and leaves, and the menu may take what is left
// (START). Every item action has the one signature menu_item_action.
//
// Layout: one line per item from y = 5, 10 pixels apart, with each item's
// blank lines after it; labels at x = 10, values at the menu's value x in the
// colour of their line (a value may go on over the lines below). A layout of
// more than the screen's 23 lines shows 23 of them: the window follows the
// highlight, moving as little as it can, so a menu may grow at its end
// without a new layout.
//
// The game's title shares the first line, beside what the items show there
// (menu_title_draw).
//
// Entry points: menu_run, menu_button, menu_items_draw, menu_item_y,
// menu_title_draw.
#pragma once
#include <cstdint>

#include "host/buttons.h"
#include "menus/menu.h"

constexpr int MENU_ROWS = 23;  // lines from MENU_TOP that fit on the screen

// The lone action button an item is asked to act on.
struct menu_press {
    int direction;       // +1 RIGHT, -1 LEFT, 0 B or X
    button_mask button;  // the button itself (B and X may act differently)
};

struct menu_item;
// What a lone RIGHT, LEFT, B or X does to an item.
using menu_item_action = menu_result (*)(const menu_item& item, menu_press press);
// Writes a text an item shows (its value, or a label that changes) into out,
// size bytes; in a value "\n" goes on at the same x one line lower.
using menu_item_text = void (*)(const menu_item& item, char* out, int size);

struct menu_item {
    const char* label;                  // drawn as it stands at x = 10
    int arg;                            // what the item edits (a slot, an option, a setting), for value and act
    menu_item_text value;               // the value at the screen's value_x, or null
    int width;                          // each value line padded and cut to this many characters; 0: as written
    menu_item_action act;               // null: the item does nothing
    int blank_after;                    // blank lines that follow the item
    menu_rgb_triple colour = MENU_NORMAL;  // the line's colour when not highlighted
    menu_item_text label_text = nullptr;   // writes the label in place of label (a label that changes)
};

// One item menu: its items, its place in them and its own buttons.
struct menu_screen {
    const menu_item* items;
    int count;
    int32_t* cursor;                 // the highlighted item, kept by the menu between openings
    int32_t* top;                    // first layout line shown, kept with the cursor
    int value_x;                     // values start here
    void (*draw)();                  // the whole screen: background, menu_items_draw, the menu's own parts
    menu_result (*buttons)(button_mask mask);  // tried first; null, or menu_result::pass: not taken
    menu_result (*other_buttons)(button_mask mask);  // a mask nothing else took (keyboard START); null
    void (*confirm)();               // SELECT runs it before leaving (null: SELECT leaves as A does)
    bool polled;                     // wait with menu_poll_next (every change counts, an empty mask too)
};

// Draws and runs the menu until an action or button leaves it. The caller
// does what opening and leaving the screen need.
void menu_run(const menu_screen& m);
// What one accepted mask does (a pass of menu_run's loop).
menu_result menu_button(const menu_screen& m, button_mask mask);
// The items in the window that holds the cursor (moving the window when it
// does not), at x = 10 and value_x, highlighted or in their colour.
void menu_items_draw(const menu_screen& m);
// y of an item's line in the window last drawn: above MENU_TOP or below the
// last line when the item lies outside the window.
int menu_item_y(const menu_screen& m, int item);
// x just after the text on the first line of the window last drawn (labels
// and values without their trailing blanks); MENU_X when the line is empty.
int menu_first_line_end(const menu_screen& m);
// "Game: ..." in the room the window's first line leaves, one glyph apart.
void menu_title_draw(const menu_screen& m);
