// The screen-text reader: the text the emulated CPC screen shows, read back
// from video RAM. A test tool and a debugging aid (the script command
// "screentext", and C++ tests).
//
// Every character cell of the displayed screen (from the CRTC's start address,
// R1 columns of CRTC characters and R6 rows, in the gate array's mode: 20, 40
// or 80 text columns) is decoded into pens and matched against the character
// matrix of the loaded system ROM, whatever the two pens are. A cell that
// matches no character reads as a blank when it is one pen, else as "?".
// One line per character row, trailing blanks removed.
#pragma once
#include <string>

std::string screen_text();
// Writes screen_text() to path; false when the file cannot be written.
bool screen_text_write(const char* path);
