// The disk explorer: starts a program of the disk in drive A by typing its
// command into the emulated keyboard (typed text), either from a menu of the
// disk's catalogue or by an automatic choice; and the run list, the user's
// "<home_dir>/run.txt" naming the command for particular games.
//
// Run list: lines "GAME=COMMAND" read once at start-up by the program's text
// reader (lines of up to 511 characters, longer ones read in pieces; "#"
// lines and lines without "=" skipped; name and command taken as they are,
// with no trimming). The pair read last wins a lookup; names compare without
// regard to case. Storage is fixed: at most RUN_LIST_MAX_PAIRS pairs are kept
// (later lines are ignored), each name and command at most 511 characters.
//
// The menu lists the catalogue in a window of 20 lines; B or X type
// RUN"<name> and return 1, SELECT or A leave with 0, START+LTRIGGER+RTRIGGER
// end the program. Without a file to list (no disk, an empty or unreadable
// catalogue) it says "No file on disk !" over the main menu and returns 0. The automatic choice (disk_auto_run) takes the run list's command
// for the game, else "|CPM" for a CP/M Plus system disk (CP/M's boot sector
// &41 on track 0 and CP/M Plus's ".EMS" system file in the list), else the
// disk's first BAS file, else its first file without extension, else its
// first BIN file; else "|CPM" for a catalogue marked invalid, unless drive
// A's disk has no boot sector (|CPM could only fail there); else the menu.
// With psp_explore_disk 3 the command ends in RETURN.
//
// Wiring: start-up calls run_list_load; the main menu calls
// disk_explorer_menu ("Explore Disk A", "Load Disk A" with psp_explore_disk
// 1), disk_auto_run (psp_explore_disk 2 and 3) and run_list_lookup (its
// command item). The catalogue is storage/catalogue.h's.
//
// Entry points: run_list_load, run_list_file_load, run_list_text_load,
// run_list_lookup, disk_explorer_menu, disk_auto_run, disk_loaded_follow_up (run_list_name and
// run_list_command for tests).
#pragma once
#include <cstddef>

constexpr int RUN_LIST_MAX_PAIRS = 4096;   // pairs kept from run.txt
constexpr int EXPLORER_LINES = 20;         // catalogue entries on the screen

extern int run_list_count;                 // pairs held, 0..RUN_LIST_MAX_PAIRS
extern int explorer_cursor;                // highlighted catalogue entry
extern int explorer_top;                   // entry on the first line

// Reads "<home_dir>/run.txt" (a missing file leaves the list empty).
void run_list_load();
// The list from a file (replacing the one held); a missing file empties it.
void run_list_file_load(const char* path);
// The list from text held in memory (tests and the fuzz target).
void run_list_text_load(const char* text, size_t size);
// The command of the pair read last whose name equals name without regard to
// case, or null.
const char* run_list_lookup(const char* name);
// Pair i (0 <= i < run_list_count) in the order read.
const char* run_list_name(int i);
const char* run_list_command(int i);

// 1 when a command was typed; 0 when the user left (or the catalogue is empty:
// "No file on disk !", said through disk_explorer_message_hook).
int disk_explorer_menu();
// How the explorer says a message, over the menu that opened it: the main
// menu's message box, set at start-up.
extern void (*disk_explorer_message_hook)(const char* text, bool ok);
// 1 when a command was typed, else the result of disk_explorer_menu.
int disk_auto_run();
// What follows a disk loaded into drive A, as psp_explore_disk says: -1 when
// nothing is to follow (0), else the result of disk_explorer_menu (1) or
// disk_auto_run (2, 3). The main menu's "Load Disk A" and a disk named at
// start both use it.
int disk_loaded_follow_up();
