// The main menu: the program's hub, opened at the first emulated frame, by
// SELECT in the game and from the virtual keyboard.
//
// Twenty items, one table row each (label, value shown, action for RIGHT /
// LEFT / B or X): save slots with the slot panel (dates and the current slot's
// thumbnail), snapshots and disks through the file manager, the tape menu,
// the command typed into the machine (RUN" with the run list's name, |CPM,
// CAT), the sub-menus, reset and exit. The emulation and the audio stand still while it is shown;
// on entry the picture last shown is captured so that a slot saved from the
// menu gets the game's picture as its thumbnail. "View comment" / "New
// comment" opens the game's comment file in the text editor.
//
// Wiring: program_setup makes main_menu_run the controls' menu hook
// (controls_menu_hook) and asks for the first opening (menu_request) unless
// CPC_START_MENU=0.
//
// Entry points: main_menu_run, main_menu_draw, main_menu_message,
// menu_file_load, exit_confirm, menu_reset_cpc.
#pragma once
#include <cstdint>

#include "menus/file_manager.h"

constexpr int MAIN_MENU_ITEMS = 20;
constexpr int MAIN_MENU_FIRST_CURSOR = 7;  // "Load Snapshot"
constexpr int COMMAND_COUNT = 3;           // RUN", |CPM, CAT

extern int32_t main_menu_cursor;  // 0..19, the highlighted item, kept between openings
extern int32_t command_choice;    // 0..2 into "RUN\"", "|CPM", "CAT"

// Shows the main menu until the user leaves; 1.
int main_menu_run();
// Draws the whole main-menu screen (not presented).
void main_menu_draw();
// A one-second message over the main menu, yellow (ok) or red.
void main_menu_message(const char* text, bool ok);
// Runs the file manager for a kind of file (1 snapshots, 2 disks) and shows
// the outcome: 1 when a file was loaded, else 0.
int menu_file_load(file_kind kind, char drive_letter);
// "press X to confirm !": X leaves the program (status 0), anything else returns.
void exit_confirm();
// "Reset CPC !", the machine reset, and the game becomes "default" without a
// disk or a tape.
void menu_reset_cpc();
// The text the command item types for the current game and command_choice.
void main_menu_command_text(char* out, int size);
