// The cheat menu: edits the ten cheat slots (userdata/cheats.h) and finds the
// RAM byte to freeze with a RAM search.
//
// The search compares a saved copy of the RAM (saved_ram, taken at the first
// opening and by "Save RAM") with the RAM now: the matches are the offsets
// into the RAM block (not Z80 addresses, so every expansion bank is searched)
// that held scan_old then and hold scan_new now; their count and the first
// ten are recomputed at every opening and after every action on the first
// five items. "Add Cheat" turns matches into enabled cheats of poke_value.
// Cheats are also toggled, changed, deleted, imported from the user's list
// "cheat.txt" (userdata/cheat_list.h, through cheat_import's own screen),
// loaded through the file manager and saved to the game's file.
//
// Fifteen items, one table row each (label, value shown, action for RIGHT /
// LEFT / B or X, blank lines after); the ten slots are listed beside items
// 5..10. LTRIGGER opens the keyboard menu and then leaves, RTRIGGER resets
// the cheats, START+LTRIGGER+RTRIGGER ends the program. The emulation stands
// still while the menu is shown; the search bytes, the cursors, the saved RAM
// and the imported list keep their values for the whole run.
//
// Wiring: the main menu's "Cheats" item calls cheat_menu_run.
//
// Entry points: cheat_menu_run, cheat_import; for tests the pieces of the
// loop: cheat_menu_open, cheat_menu_draw, cheat_menu_button, cheat_rescan.
#pragma once
#include <cstdint>

#include "host/buttons.h"
#include "menus/menu.h"

constexpr int CHEAT_MENU_ITEMS = 15;
constexpr int CHEAT_MENU_FIRST_CURSOR = 11;  // "Load cheat"
constexpr int MATCHES_KEPT = 10;             // offsets of the search that are kept and shown
constexpr uint32_t SAVED_RAM_SIZE = 0x90000; // the largest RAM, 576 KB
constexpr uint8_t SEARCH_BYTE_INITIAL = 3;   // scan_old, scan_new, poke_value at start

extern uint8_t* saved_ram;                 // SAVED_RAM_SIZE bytes, null until the first opening
extern uint8_t scan_old;                   // byte the RAM held when it was saved
extern uint8_t scan_new;                   // byte it holds now
extern uint8_t poke_value;                 // value of the cheats "Add Cheat" makes
extern int32_t match_count;                // offsets that match, all of them
extern uint32_t matches[MATCHES_KEPT];     // the first ones, increasing
extern int32_t cheat_menu_cursor;          // 0..14, the highlighted item
extern int32_t selected_cheat;             // 0..9, the slot the cheat items act on
extern int32_t import_cursor;              // highlighted line of the cheat list
extern int32_t import_top;                 // first line of the list on the import screen

// Shows the cheat menu until the user leaves; 1.
int cheat_menu_run();
// The import screen of "cheat.txt": 1 when a line was imported into slot
// (0..9), 0 when the user left with SELECT or A.
int cheat_import(int slot);

// The opening: buttons released, the RAM saved the first time, a rescan.
void cheat_menu_open();
// Draws the whole cheat-menu screen (not presented).
void cheat_menu_draw();
// What one accepted mask does (a pass of the loop).
menu_result cheat_menu_button(button_mask mask);
// match_count and matches from saved_ram and the RAM.
void cheat_rescan();
