// Cheats: up to ten bytes of the emulated RAM forced to fixed values, again
// once every frame, so that for example a lives counter never goes down.
//
// A cheat addresses the RAM block itself (ram_base, chipset/gate_array.h),
// not the Z80's view of it, so it reaches every expansion bank whatever the
// memory map shows; the address is taken modulo the RAM size when applied.
//
// Files: "<home_dir>/cht/<game>.cht", one cheat per line, "%d,%x,%x,%s":
// state (1 enabled, other non-zero values disabled), address and value in
// hexadecimal, then the description (at most 24 characters). The reader
// follows the program's text-file rules (lines up to 511 characters, cut at
// the first line feed then carriage return, "#" lines skipped); a line
// without three commas, with a field that is not a number, or with state 0
// is skipped; reading stops at the tenth cheat.
//
// Wiring: frame_end_handler calls cheats_apply once per frame; start-up, the
// disk and snapshot loaders call cheat_file_load with the game's file; the
// cheat menu edits cheat_slots and calls cheat_file_save and cheats_clear.
//
// Entry points: cheat_file_load, cheat_text_load, cheat_file_save,
// cheats_apply, cheats_clear.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int CHEAT_COUNT = 10;            // slots 0..9
constexpr int CHEAT_DESCRIPTION_MAX = 24;  // characters of a description
constexpr uint8_t CHEAT_EMPTY = 0;
constexpr uint8_t CHEAT_ENABLED = 1;
constexpr uint8_t CHEAT_DISABLED = 2;      // any state but 0 and 1 counts as disabled

struct cheat {
    uint8_t state;                                // CHEAT_EMPTY, CHEAT_ENABLED, other: disabled
    uint32_t address;                             // offset into ram_base, 0..0x8FFFF in use
    uint8_t value;                                // byte written at the address
    char description[CHEAT_DESCRIPTION_MAX + 1];  // NUL-terminated
};

extern cheat cheat_slots[CHEAT_COUNT];

// The file's cheats replace the ten slots (those it does not fill become
// empty): 0. A file that cannot be opened (missing, not a regular file)
// changes nothing: 1. (A game's own load empties the slots first, so a game
// without a file has no cheats: userdata/game_files.h.)
int cheat_file_load(const char* path);
// The same reader on text held in memory (the fuzz target).
void cheat_text_load(const char* text, size_t size);
// Writes the non-empty slots to "<home_dir>/cht/<game_name>.cht": 0, or 1
// when the file cannot be created or written (the old one then stays).
int cheat_file_save();
// Every enabled cheat into RAM (once per frame).
void cheats_apply();
// All ten slots empty.
void cheats_clear();
