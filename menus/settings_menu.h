// The settings menu: the emulator options of cpc_settings that the user may
// change (sound, frame display and pacing, RAM size, render mode, monitor
// colour, border, picture centring, handheld clock, sound timing, what follows a disk load,
// the CRTC type, fast loading, fitting a tall picture, the CPC model), and
// loading, saving and resetting them for the current game.
//
// The menu edits a working copy, settings_edit, one value per option item;
// nothing changes in the emulation until settings_apply copies it into
// cpc_settings with its side effects (palette, render target, sound timing,
// RAM re-allocation with a machine reset, CRTC type, handheld clock, the
// model's ROM with a machine reset: "Can't load <rom> !" when the model's ROM
// cannot be read, and the model stays). That happens when
// the user leaves with SELECT, "Back to Menu" or RTRIGGER, or saves; A leaves
// and drops the edits. The option items are rows of the settings table
// (core/settings.h: label, value names, range, step, width, effect); the
// menu lists which rows it shows and in what order, then its four action
// items. The cursor starts on "Load settings" and keeps its place for the
// run. A menu longer than the screen scrolls (menus/item_menu.h), so new
// items need no new layout.
//
// Values read from a settings file that the menu's steps could never produce
// (a skip of -1, a limiter of 500, a clock of 20 MHz) are brought into the
// item's range when the working copy is taken, so what is shown is what is
// applied.
//
// Wiring: the main menu runs settings_menu_run ("Settings" and LTRIGGER); the
// joystick menu's RTRIGGER runs settings_menu_reset. "Load settings" goes
// through the file manager (kind 7).
//
// Entry points: settings_menu_run, settings_menu_reset, settings_apply.
#pragma once
#include <cstdint>

// Items, in screen order.
enum settings_item_index : int {
    SETTINGS_SOUND,          // "Sound enable"
    SETTINGS_FPS,            // "Display fps"
    SETTINGS_LIMITER,        // "Speed limiter"
    SETTINGS_SKIP,           // "Skip frame"
    SETTINGS_RAM,            // "Ram size"
    SETTINGS_RENDER,         // "Render mode"
    SETTINGS_GREEN,          // "Green color"
    SETTINGS_BORDER,         // "Display border"
    SETTINGS_CENTRE,         // "Centre picture"
    SETTINGS_CLOCK,          // "Clock frequency"
    SETTINGS_SPEED,          // "Sound tick ratio"
    SETTINGS_DISK_STARTUP,   // "Disk startup"
    SETTINGS_RESET_ON_LOAD,  // "Reset on startup"
    SETTINGS_CRTC_TYPE,      // "CRTC type"
    SETTINGS_FAST_LOADING,   // "Fast loading"
    SETTINGS_FIT,            // "Fit picture"
    SETTINGS_MODEL,          // "CPC model"
    SETTINGS_REWIND,         // "Rewind"
    SETTINGS_DISK_WRITE_BACK,  // "Save disk changes"
    SETTINGS_LOAD,           // "Load settings"
    SETTINGS_SAVE,           // "Save settings"
    SETTINGS_RESET,          // "Reset settings"
    SETTINGS_BACK,           // "Back to Menu"
    SETTINGS_ITEM_COUNT,
};
constexpr int SETTINGS_VALUE_COUNT = SETTINGS_LOAD;  // items before "Load settings" carry a value

extern int32_t settings_edit[SETTINGS_VALUE_COUNT];  // the working copy, by item
extern int32_t settings_menu_cursor;                 // highlighted item; starts at SETTINGS_LOAD

// Shows the menu until the user leaves; 1.
int settings_menu_run();
// Copies settings_edit into cpc_settings and performs the side effects.
void settings_apply();
// Shows "Reset Settings !" over the menu, restores the default settings and
// takes them into settings_edit (applied only when the user leaves or saves).
void settings_menu_reset();
