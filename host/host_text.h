// The host-screen text reader: the text the 320x240 host screen shows, found
// by matching the 6x10 menu font in any colour over any background. A test
// tool (the script command "hosttext" and C++ tests) that lets a scripted run
// see which menu item is highlighted and which message is red.
//
// Every 6x10 cell of the screen, at every pixel position, is tested against
// every glyph: a glyph is there in colour C when all its set pixels are C and
// none of its clear pixels is. Overlapping finds keep the glyph with the most
// set pixels. Glyphs on the same row (same y) in the same colour whose x
// positions lie on one 6-pixel grid join into a run, the gaps read as blanks.
// Blank glyphs cannot be seen, so trailing blanks never appear.
//
// Each run is one line "Y X #RRGGBB TEXT": the top-left pixel of its first
// glyph, its colour (each channel widened from the screen's bits by bit
// replication, so 255 reads FF and 0 reads 00; upper-case hex) and its text
// (Latin-1 glyphs as UTF-8, the symbols below 32 as "?"); lines top to bottom,
// then left to right.
#pragma once
#include <cstdint>
#include <string>

std::string host_text();
// Writes host_text() to path; false when the file cannot be written.
bool host_text_write(const char* path);
// The "#RRGGBB" that host_text prints for a colour drawn with colour_rgb(r, g, b).
std::string host_text_colour(int r, int g, int b);
