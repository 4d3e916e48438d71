// The cheat list: the lines of the user's own "cheat.txt" that the cheat
// menu's import screen shows, and the conversion of one chosen line into a
// cheat.
//
// The list holds at most 8192 lines of at most 511 characters, in storage of
// its own (nothing is allocated). The file is read by the program's text-file
// rules (host/text_file.h: cut at the first line feed, then at the first
// carriage return; lines beginning with "#" skipped; the rest of an over-long
// line dropped); empty lines and lines made only of blanks (space, tab) are
// not kept. A file that cannot be opened gives the single line
// "no cheat file found !".
//
// A line converts when it begins with "<address>-<value>", both hexadecimal
// (each may have leading blanks, a sign and a "0x", as the C library reads
// them): the cheat is enabled, its address is the number modulo 0x90000 (the
// largest RAM), its value the number's low byte, its description the text
// after the first blank that follows the first "-", further blanks skipped,
// cut to 24 characters (empty when there is no such blank).
//
// Wiring: the cheat menu's import (menus/cheat_menu.cpp) reads the list at
// its first use, keeps it for the run and converts the line the user picks;
// after the text editor has had "cheat.txt" the menu forgets the list so the
// next import reads the file again.
//
// Entry points: cheat_list_load, cheat_list_text_load, cheat_list_forget,
// cheat_line_convert.
#pragma once
#include <cstddef>
#include <cstdint>

#include "host/text_file.h"
#include "userdata/cheats.h"

constexpr int CHEAT_LIST_LINES_MAX = 8192;       // lines kept from "cheat.txt"
constexpr uint32_t CHEAT_ADDRESS_LIMIT = 0x90000; // imported addresses are taken modulo this (576 KB)
constexpr const char* CHEAT_LIST_MISSING = "no cheat file found !";

extern char cheat_list_lines[CHEAT_LIST_LINES_MAX][TEXT_LINE_MAX + 1];  // NUL-terminated lines
extern int32_t cheat_list_count;  // lines held, 0..CHEAT_LIST_LINES_MAX; 0: not read (or nothing kept)

// Reads the list from a file: 0, or 1 when the file cannot be opened (the
// list is then the single line CHEAT_LIST_MISSING).
int cheat_list_load(const char* path);
// The same reader on text held in memory (tests, the fuzz target).
void cheat_list_text_load(const char* text, size_t size);
// Empties the list, so that the next import reads the file again.
void cheat_list_forget();
// One line into a cheat: 0 and out filled (enabled, address, value,
// description) when it begins with "%x-%x"; 1 and out untouched otherwise.
int cheat_line_convert(const char* line, cheat& out);
