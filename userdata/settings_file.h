// Settings files: one ".set" file per game ("<home_dir>/set/<game>.set"),
// lines of key=value with a decimal value, and the settings defaults.
//
// The reader follows the program's text-file rules (lines up to 511
// characters, cut at the first line feed then carriage return, "#" lines
// skipped, keys compared without regard to case, no trimming: "model = 0"
// names no key), stores each known key, then brings model, ram_size, speed,
// intensity and the playback rate into range and applies the palette (only
// when cpc_green changed), the render target and the handheld clock. Values
// the machine cannot run with are brought into range as well (see
// settings_file.cpp). The writer produces the 15 keys in table order.
//
// Wiring: program_start calls settings_startup_load; the disk and snapshot
// loaders read the game's file after a load; the settings menu calls
// settings_current_save and settings_defaults; the file manager reads a file
// the user picks with settings_file_load.
//
// Entry points: settings_file_load, settings_text_load, settings_file_save,
// settings_current_save, settings_defaults, settings_startup_load,
// text_line_read.
#pragma once
#include <cstddef>
#include <cstdio>

#include <cstdint>

constexpr int TEXT_FILE_LINE_MAX = 511;  // characters of one line of the program's text files

// ram_size (range-fixed) that the last settings file or settings_defaults
// asked for. Once the RAM is allocated ram_size is its size and a file read
// keeps it: the settings menu applies this value with ram_resize.
extern int32_t settings_requested_ram_size;

// Reads path into the settings and applies them; a file that cannot be opened
// changes nothing. Always 0.
int settings_file_load(const char* path);
// The same reader on text held in memory (the fuzz target).
void settings_text_load(const char* text, size_t size);
// 0 on success, 1 when the file cannot be created or written.
int settings_file_save(const char* path);
// settings_file_save on "<home_dir>/set/<game_name>.set".
int settings_current_save();
// Every persisted setting but the keyboard skin back to its default, and
// stereo 16-bit sound; applies the render mode, the palette (when green was
// on) and the handheld clock at once.
void settings_defaults();
// Start-up: game "default", the defaults, the key mapping and joystick
// options reset, then the "default" game's settings, ".kbd", ".joy" and
// ".cht" files.
void settings_startup_load();

// One line of a text file into line (size bytes, at most size - 1
// characters), cut at its first line feed and then at its first carriage
// return; the rest of a longer line is skipped. False at end of file.
bool text_line_read(std::FILE* f, char* line, size_t size);
