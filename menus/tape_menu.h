// The tape menu, opened by the main menu's "Tape": the cassette deck for the
// user, and the command that starts a tape.
//
// Items: "Load Tape" (the file manager for tapes in "./tape/": ".cdt",
// ".tzx", ".csw", ".wav", or a ".zip" holding one), "Rewind Tape" (back to the
// start, PLAY down), "Tape position" ("block N/M": the block playing and the
// tape's blocks; "no tape" with the deck empty), "Fast loading" (the setting,
// toggled at once), "Back to Menu". A or SELECT go back to the main menu.
// After a load with "Reset on startup" on the machine has just been reset:
// the start command is typed and both menus close, as after "Load Disk A";
// without the reset the tape only goes into the deck (the next side of a
// game that asks for it keeps the game running).
//
// The start command is the firmware's own way to run a tape's first program:
// RUN" and ENTER, then a key for "Press PLAY then any key:". With a disc ROM
// in the machine (a background ROM of slots 0..7 that has the command TAPE:
// AMSDOS, which a 664 or 6128 always has) |TAPE and ENTER come first, which
// turn the firmware's file reads to the cassette. The typing waits, as the
// disk explorer's automatic start does, until the firmware reads the
// keyboard after the reset.
//
// Wiring: the main menu's "Tape" runs tape_menu_run; start-up (a tape named
// on the command line) and the script's "tape" command call tape_start_type.
//
// Entry points: tape_menu_run, tape_start_text, tape_start_type,
// tape_disc_rom_present.
#pragma once
#include <cstddef>
#include <cstdint>

// Item indexes, in screen order.
enum tape_item_index : int {
    TAPE_ITEM_LOAD,
    TAPE_ITEM_REWIND,
    TAPE_ITEM_POSITION,
    TAPE_ITEM_FAST_LOADING,
    TAPE_ITEM_BACK,
    TAPE_ITEM_COUNT,
};

extern int32_t tape_menu_cursor;  // highlighted item, kept between openings

// Shows the menu until the user leaves: 1 when a tape was loaded and its
// start command typed (the main menu closes too), else 0.
int tape_menu_run();
// True when a background ROM of slots 0..7 names the command TAPE.
bool tape_disc_rom_present();
// The start command for the machine as it is, into out (size bytes).
void tape_start_text(char* out, size_t size);
// Types the start command once the firmware reads the keyboard.
void tape_start_type();
