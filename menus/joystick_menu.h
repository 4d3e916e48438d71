// The joystick menu: edits the joystick options (the active CPC joystick, the
// d-pad swap, the auto-fire period and mode) and loads, saves and resets
// ".joy" files.
//
// Eight items, one table row each (label, the option it edits or none, value
// formatter, action). The menu edits joystick_edit, a copy of the options
// taken at entry; SELECT, "Back to Menu", "Save joystick" and RTRIGGER (which
// first restores the default emulator settings through the settings menu)
// apply it, A leaves without applying. Applying switches auto-fire through
// auto_fire_set only when the mode changed, so a running pulse is not
// restarted by an unchanged mode. The ".joy" file holds the d-pad swap and
// the period; the active joystick and the mode are not stored.
//
// Wiring: the main menu's "Joystick" item calls joystick_menu_run.
//
// Entry points: joystick_menu_run, joystick_menu_draw.
#pragma once
#include <cstdint>

constexpr int JOYSTICK_MENU_ITEMS = 8;
constexpr int JOYSTICK_MENU_FIRST_CURSOR = 4;  // "Load joystick"

struct joystick_edit_record {
    int32_t active_joystick;       // 0 "player 1" (CPC joystick 0), 1 "player 2"
    int32_t psp_reverse_analog;    // non-zero: the d-pad drives the cursor slots
    int32_t cpc_auto_fire_period;  // 0..19, shown as 1..20
    int32_t auto_fire_enabled;     // 1: auto-fire pulses the active FIRE1
};

extern joystick_edit_record joystick_edit;  // the options while the menu is open
extern int32_t joystick_menu_cursor;        // 0..7, the highlighted item; kept between openings

// Shows the joystick menu until the user leaves.
void joystick_menu_run();
// Draws the whole joystick-menu screen (not presented).
void joystick_menu_draw();
