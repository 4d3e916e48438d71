// A game's own files, and the user-level loads that fetch them.
//
// Every disk or snapshot the user loads names a game (game_name, from the
// file's base name, see save_slots.h); the game keys its key map, joystick
// options, cheats and settings. This unit loads those files, in the order
// each occasion needs:
//   after a load into drive A or a snapshot load:
//     "<kbd_dir>/<game>.kbd" (when present), "<home_dir>/joy/<game>.joy"
//     (when present), "<home_dir>/cht/<game>.cht", "./set/<game>.set";
//   at start-up, for the game "default":
//     "./set/default.set", then the ".kbd", ".joy" (when present) and ".cht".
//
// The user-level loads (the file manager, the script commands "disk" and
// "snapshot") read and check the whole file first: a disk or snapshot that
// cannot be read leaves the machine, the drives and the game name as they
// were, so a failed load never costs the user the session in progress. Only
// after that may the machine be reset (cpc_reset_load_disk, drive A), the
// disk go into its drive, the game be renamed and its files be loaded.
//
// Entry points: disk_load, snapshot_load, game_files_load,
// settings_startup_load.
#pragma once

// The file manager's disk load: drive_letter 'A' for drive A, anything else
// drive B; from_zip non-zero when path is a zip archive whose first entry
// naming "dsk" holds the image. After a load into drive A the catalogue is
// read and the game's files are loaded; a load into drive B renames the game
// and loads nothing else. A result code of storage/disk_image.h.
int disk_load(const char* path, char drive_letter, int from_zip);

// The file manager's snapshot load: from_zip non-zero when path is a zip
// archive whose first entry naming "sna" holds the snapshot. On success the
// game is named after the path and its files are loaded. A result code of
// storage/snapshot.h.
int snapshot_load(const char* path, int from_zip);

// The current game's own files (mapping, joystick, cheats, settings).
void game_files_load();

// Start-up: the game "default", the settings defaults, the joystick options
// and key mapping reset, then the "default" game's settings, ".kbd", ".joy"
// and ".cht" files.
void settings_startup_load();
