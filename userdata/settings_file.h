// Settings files: one ".set" file per game ("./set/<game>.set"), lines of
// key=value with a decimal value, and the settings defaults.
//
// The reader follows the program's text-file rules (lines up to 511
// characters, cut at the first line feed then carriage return, "#" lines
// skipped, keys compared without regard to case, no trimming), stores each
// known key, then brings model, ram_size, speed, intensity and the playback
// rate into range and applies the palette, the render target and the handheld
// clock. The writer produces the 15 keys in table order.
#pragma once

// Reads path into the settings and applies them; a file that cannot be opened
// changes nothing. Always 0.
int settings_file_load(const char* path);
// 0 on success, 1 when the file cannot be created.
int settings_file_save(const char* path);
// Every persisted setting but the keyboard skin back to its default; applies
// the render mode, the palette and the handheld clock at once.
void settings_defaults();
// Start-up: the defaults, then the "default" game's files.
void settings_startup_load();
