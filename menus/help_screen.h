// The help screen: the program's manual "help.txt" (in the program's data,
// host/data_files.h), shown 24 lines at a time from the main menu's "Help"
// item.
//
// The text is read once, at the first opening, by the program's text reader
// with every line kept ("#" lines too): at most HELP_LINES_MAX lines of at
// most 511 characters, a longer line read in pieces of 511, each piece a
// line. A missing file shows the one line "no help file found !". Each screen
// line shows the first 53 characters of a text line in (0,255,255) over the
// menu background. The position (help_top_line) stays between openings.
//
// Buttons (a held one repeats every 0.15 s): UP and DOWN scroll one line,
// LEFT and RIGHT a page of 24, SELECT or A leave; the others do nothing.
//
// Entry points: help_screen_run; help_text_file_load and help_text_load (the
// reader, for tests and the fuzz target).
#pragma once
#include <cstddef>

constexpr int HELP_LINES_MAX = 4096;     // lines kept from help.txt
constexpr int HELP_SCREEN_LINES = 24;    // lines shown at once
constexpr int HELP_LINE_WIDTH = 53;      // characters shown of a line

extern int help_line_count;              // lines held, 0..HELP_LINES_MAX
extern int help_top_line;                // first line shown

// Shows the help text until SELECT or A; 1.
int help_screen_run();
// Reads the help text from path, replacing the one held; a file that cannot
// be opened gives the single line "no help file found !". help_top_line = 0.
void help_text_file_load(const char* path);
// The same from text held in memory.
void help_text_load(const char* text, size_t size);
// Line i (0 <= i < help_line_count).
const char* help_line(int i);
