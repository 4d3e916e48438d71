// The game, its own files, and the user-level loads that fetch them.
//
// Every disk or snapshot the user loads names a game: game_name, "default"
// when none. The game keys every per-game file: settings, key mapping,
// joystick options, cheats, comments and the five save slots
// (userdata/save_slots.h). One rule (game_name_of) derives the name from a
// file's path or from a name:
//   1. the text after the last "/";
//   2. without the extension the file was loaded by (".dsk", ".dsz", ".sna",
//      ".snz", ".zip", the tapes' ".cdt", ".tzx", ".csw", ".wav", any case);
//      a disk's name may carry one more, which goes too: after ".dsk" or
//      ".dsz" any of those, after ".zip" a disk image's or a tape's own.
//      So "Chase.dsk.zip", "Chase.dsk.dsz", "Chase.dsk", "Chase.cdt.zip" and
//      "Chase.cdt" are one game, Chase, while a zipped snapshot
//      "Chase.sna.zip" is the game Chase.sna: the names the save slots and
//      game files of such files carry. Any other extension is part of the
//      name ("R-Type v1.2");
//   3. a slot file names its game: "sav_<game>_<d>" with d 0..5 is <game>
//      (only the character after the last "_" is looked at);
//   4. at most 255 characters; an empty name is "default".
//
// This unit loads the game's files, in the order each occasion needs:
//   after a load into drive A, a snapshot load or a tape load:
//     "<kbd_dir>/<game>.kbd" (when present), "<config_dir>/joy/<game>.joy"
//     (when present), "<home_dir>/cht/<game>.cht", "<config_dir>/set/<game>.set";
//   at start-up, for the game "default":
//     "<config_dir>/set/default.set", then the ".kbd", ".joy" (when present)
//     and ".cht".
//
// The user-level loads (the file manager, the script commands "disk",
// "snapshot" and "tape") read and check the whole file first: a disk,
// snapshot or tape that cannot be read leaves the machine, the drives, the
// tape deck and the game name as they were, so a failed load never costs
// the user the session in progress. Only after that may the machine be reset
// (cpc_reset_load_disk: drive A and tapes), the disk go into its drive, the
// game be renamed and its files be loaded. A
// disk loaded with the reset whose game's settings name another model starts
// the CPC again as that model (when its ROM can be read).
//
// A game's comment file is found one way everywhere (comment_file_find: the
// main menu, the file manager's preview, the text editor): the exact name
// "<home_dir>/txt/<game>.txt" first, else a file of that directory whose name
// matches it without regard to case; an edit goes to the file found.
//
// Entry points: game_name_of, game_name_set, game_name_check_disk,
// comment_file_find, disk_load, snapshot_load, tape_game_load, game_files_load,
// settings_startup_load.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int GAME_NAME_SIZE = 256;  // game_name: at most 255 characters and the NUL

extern char game_name[GAME_NAME_SIZE];  // current game, "default" when none
extern int32_t comments_available;      // 1: the game's comment file exists (comment_file_find)

// The game a path or a name stands for, by the rule above, into out.
void game_name_of(const char* text, char (&out)[GAME_NAME_SIZE]);
// game_name = game_name_of(text) (null counts as empty); then the five slot
// records and comments_available are rebuilt from the files, and the window
// title names the game.
void game_name_set(const char* text);
// With no disk in drive A and no tape in the deck the game becomes "default"
// (a reset keeps the game of the medium still in); otherwise nothing.
void game_name_check_disk();

// The comment file of a game, into out (size bytes): "<home_dir>/txt/<game>.txt"
// when it exists (whatever it is), else the regular file of that directory
// named so without regard to case (the first in byte order when several
// are); true when one was found. Without one, out holds the exact name,
// where a new comment goes.
bool comment_file_find(const char* game, char* out, size_t size);

// The file manager's disk load: drive_letter 'A' for drive A, anything else
// drive B; from_zip non-zero when path is a zip archive whose first entry
// naming "dsk" holds the image. The drives' disks are written back first
// (userdata/disk_changes.h); the image read is the one kept in memory for the
// file after a failed write-back, else for an archive the image its disk was
// saved to beside it ("<archive>.dsk"), else the file's. After a load into
// drive A the catalogue is read and the game's files are loaded; a load into
// drive B renames the game and loads nothing else. A successful load starts
// the rewind ring again (userdata/rewind.h). A result code of
// storage/disk_image.h.
int disk_load(const char* path, char drive_letter, int from_zip);

// The file manager's snapshot load: from_zip non-zero when path is a zip
// archive whose first entry naming "sna" holds the snapshot. On success the
// rewind ring starts again, the disks' changes are written back, the game is
// named after the path and its files are loaded. A result code of
// storage/snapshot.h.
int snapshot_load(const char* path, int from_zip);

// The file manager's tape load (a tape image, or a zip archive holding one:
// storage/tape.h tells them by their bytes): the tape goes into the deck at
// its start with PLAY down, the machine is reset when cpc_reset_load_disk is
// set (which stops the motor), the rewind ring starts again, the game is
// named after the path and its files are loaded. A result code of
// storage/tape.h.
int tape_game_load(const char* path);

// The current game's own files (mapping, joystick, cheats, settings).
void game_files_load();

// Start-up: the game "default", the settings defaults, the joystick options
// and key mapping reset, then the "default" game's settings, ".kbd", ".joy"
// and ".cht" files.
void settings_startup_load();
