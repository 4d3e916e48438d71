// The keyboard menu: shows and changes the three mapping sets slot by slot,
// picks the virtual keyboard's skin, and loads, saves and resets ".kbd" files.
//
// Twenty-two items, one table row each (label, the slot it edits or none,
// value formatter, action): the skin, the set shown ("standard", "left",
// "right"), the fifteen button slots the user may change (SELECT and START
// keep their fixed actions and have no item), then load, save, the hotkeys,
// reset and back. The menu edits mapping_edit, a copy of key_mapping taken
// at entry; SELECT and "Back to Menu" store it, A leaves without storing.
// The skin is the exception: it changes at once. A slot value runs from -3
// ("R MAPPING") to 158 and wraps; START shows the virtual keyboard over the
// menu and the character picked there becomes the highlighted slot's key.
// Whenever the edits are stored, saved or the shown set changes, a button
// that selects a set in the normal set selects it in the L and R sets too
// (keyboard_mode_keys_copy), so it keeps doing so while a set is held.
//
// The menu polls (menu_poll_next) instead of waiting for a press, so that the
// virtual keyboard sees every release it needs between two characters.
//
// Wiring: the main menu's "Keyboard" item calls keyboard_menu_run.
//
// Entry points: keyboard_menu_run, keyboard_menu_draw, keyboard_mode_keys_copy.
#pragma once
#include <cstdint>

#include "controls/key_mapping.h"

constexpr int KEYBOARD_MENU_ITEMS = 22;
constexpr int KEYBOARD_MENU_FIRST_CURSOR = 17;  // "Load Keyboard"

// keyboard_menu_set: the set shown and edited.
constexpr int32_t KEYBOARD_SET_STANDARD = -1;   // the normal set
constexpr int32_t KEYBOARD_SET_LEFT = -2;       // the L set
constexpr int32_t KEYBOARD_SET_RIGHT = -3;      // the R set

extern cpc_key mapping_edit[MAPPING_SET_COUNT][MAPPING_SLOT_COUNT];  // normal, L, R while the menu is open
extern int32_t keyboard_menu_set;     // -1 standard, -2 left, -3 right; kept between openings
extern int32_t keyboard_menu_cursor;  // 0..21, the highlighted item; kept between openings

// Shows the keyboard menu until the user leaves.
void keyboard_menu_run();
// Draws the whole keyboard-menu screen (not presented).
void keyboard_menu_draw();
// Every slot whose value in the edited normal set is -2 or -3 gets that value
// in the edited L and R sets.
void keyboard_mode_keys_copy();
