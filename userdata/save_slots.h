// Save slots and their thumbnails.
//
// Each game (game_name, userdata/game_files.h) has five slots. A slot file
// names its game, so loading "sav_chase_2.snz" makes the game "chase" again
// and its slots are the ones listed.
//
// Slot n of the current game is two files in cpc_settings.save_dir:
//   sav_<game>_<n>.snz   the machine, a gzip snapshot (storage/snapshot.h)
//   sav_<game>_<n>.png   106x80 thumbnail, every third pixel of every third
//                        row of the off-screen picture
// The save_slots records mirror those files for the main menu: whether the
// snapshot exists, its modification time and the thumbnail, read into one of
// the slot surfaces of host/draw.h. The snapshot writer replaces a slot's file
// only once the new one is complete, so a failed save keeps the old state.
//
// Wiring: game_name_set rebuilds the records (slots_refresh) whenever the
// game changes; the C_LOAD and C_SAVE hotkeys call slot_load_current and
// slot_save_current; the main menu calls slot_snapshot_load, slot_save and
// slot_delete; the script commands "load" and "save" use slot_snapshot_load
// and slot_save_current.
//
// Entry points: slots_refresh, slot_snapshot_load, slot_load_current,
// slot_save, slot_save_current, slot_delete.
#pragma once
#include <cstddef>
#include <cstdint>

#include "host/draw.h"

constexpr int SAVE_SLOT_COUNT = 5;      // slots 0..4 per game
constexpr int SLOT_NO_STATE = -1;       // slot_load_current: the current slot is empty
constexpr int SLOT_BAD_NUMBER = 1;      // a slot number outside 0..4

struct save_slot {
    host_surface* thumbnail; // 106x80 slot picture: thumbnail_surfaces[n], null before the host's start-up
    uint8_t used;            // 1: the slot's snapshot file exists
    uint8_t has_thumbnail;   // 1: thumbnail holds the slot's picture
    uint32_t saved_time;     // modification time of the snapshot file, seconds since the epoch
};

extern save_slot save_slots[SAVE_SLOT_COUNT];
extern int32_t current_save_slot;        // 0..4: slot of the C_LOAD / C_SAVE hotkeys and the menu

// Rebuilds the five records from the current game's files.
void slots_refresh();
// Reads slot n's snapshot: snapshot_file_load's result, SLOT_BAD_NUMBER for n
// outside 0..4. The game name and the per-game files are kept. When the load
// fails because the file has gone, the records are read again (slots_refresh).
// A load empties the rewind ring and writes the disks' changes back
// (userdata/rewind.h, userdata/disk_changes.h).
int slot_snapshot_load(int n);
// slot_snapshot_load(current_save_slot) when that slot is used, else SLOT_NO_STATE.
int slot_load_current();
// Writes the machine into slot n: snapshot_file_save's result (SLOT_BAD_NUMBER
// for n outside 0..4). On success the record takes the file's time and the
// thumbnail is made from offscreen_surface and written beside it. The disks'
// changes are written back too (userdata/disk_changes.h).
int slot_save(int n);
// frame_capture (the last shown picture into offscreen_surface), then slot_save(current_save_slot).
int slot_save_current();
// Removes slot n's files: 0 (also for a used slot whose snapshot file had
// gone already), SLOT_BAD_NUMBER, or -1 when the snapshot file cannot be
// removed (the record is then left as it was).
int slot_delete(int n);
// Paths of slot n's snapshot and thumbnail files for the current game.
void slot_snapshot_path(int n, char* out, size_t size);
void slot_thumbnail_path(int n, char* out, size_t size);
