// Settings files: one ".set" file per game ("<home_dir>/set/<game>.set"),
// lines of key=value with a decimal value, and the settings defaults.
//
// The keys, their defaults and their range rules are rows of the settings
// table (core/settings.h). The reader follows the program's text-file rules
// (host/text_file.h; the rest of a line over 511 characters is dropped; keys
// compared without regard to case, no trimming: "model = 0" names no key),
// stores each known key, then brings every setting into its range (model,
// ram_size, speed, intensity and the playback rate among them) and applies
// the CRTC type (when it differs), the palette (only when cpc_green changed),
// the render target, the sound timing (when speed changed) and the handheld
// clock. Values the machine cannot run with are brought into range as well
// (see settings_file.cpp). A file read never resizes allocated RAM nor
// changes the model of a running machine: the size and the model it asks for
// are left in settings_requested_ram_size and settings_requested_model. The
// writer produces the 19 keys in table order: the 15 classic ones, then
// cpc_crtc_type, cpc_display_centre, fast_loading and cpc_display_fit.
//
// Wiring: the game's files (userdata/game_files.h) are read at start-up and
// after a disk or snapshot load; the settings menu calls
// settings_current_save and settings_defaults; the file manager reads a file
// the user picks with settings_file_load.
//
// Entry points: settings_file_load, settings_text_load, settings_file_save,
// settings_current_save, settings_defaults.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/settings.h"

// Reads path into the settings and applies them: 0. A file that cannot be
// opened (missing, not a regular file) changes nothing: 1.
int settings_file_load(const char* path);
// The same reader on text held in memory (the fuzz target).
void settings_text_load(const char* text, size_t size);
// 0 on success, 1 when the file cannot be created or written (the old one
// is then as it was: host/file_write.h).
int settings_file_save(const char* path);
// settings_file_save on "<home_dir>/set/<game_name>.set".
int settings_current_save();
// Every persisted setting but the keyboard skin back to its default, and
// stereo 16-bit sound; applies the render mode, the palette (when green was
// on), the sound timing (when speed changed), the CRTC type (when it changed)
// and the handheld clock at once.
void settings_defaults();

