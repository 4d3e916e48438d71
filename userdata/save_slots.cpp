// Save slots and thumbnails (see save_slots.h).
//
// The slot records are rebuilt from the files whenever the game changes
// (game_name_set calls slots_refresh) and kept in step by slot_save and
// slot_delete, so the main menu never has to look at the save directory
// itself. Both files of a slot are written through the atomic writer
// (host/file_write.h), so neither is ever left half-written.
#include "userdata/save_slots.h"

#include <sys/stat.h>

#include <cstdio>

#include "chipset/render.h"
#include "core/settings.h"
#include "host/draw.h"
#include "host/text_file.h"
#include "storage/snapshot.h"
#include "userdata/disk_changes.h"
#include "userdata/game_files.h"
#include "userdata/rewind.h"

save_slot save_slots[SAVE_SLOT_COUNT];
int32_t current_save_slot;

namespace {

constexpr size_t PATH_SIZE = SETTINGS_PATH_MAX + GAME_NAME_SIZE + 32;

bool slot_number_valid(int n) { return n >= 0 && n < SAVE_SLOT_COUNT; }

// Modification time of a file; false when its status cannot be read.
bool file_time(const char* path, uint32_t& seconds)
{
    struct stat st;
    if (stat(path, &st) != 0) return false;
    seconds = uint32_t(st.st_mtime);
    return true;
}

// Slot n's record from its files.
void slot_refresh(int n)
{
    save_slot& slot = save_slots[n];
    slot.thumbnail = thumbnail_surfaces[n];
    slot.used = 0;
    slot.has_thumbnail = 0;
    slot.saved_time = 0;
    char path[PATH_SIZE];
    slot_snapshot_path(n, path, sizeof path);
    if (!file_time(path, slot.saved_time)) return;
    slot.used = 1;
    slot_thumbnail_path(n, path, sizeof path);
    if (file_exists(path) && png_read_into(slot.thumbnail, path)) slot.has_thumbnail = 1;
}

// Writes the thumbnail of slot n; on failure the old picture is removed, so
// the files never show another state's picture.
bool thumbnail_write(int n)
{
    char path[PATH_SIZE];
    slot_thumbnail_path(n, path, sizeof path);
    if (thumbnail_save(save_slots[n].thumbnail, path)) return true;
    std::remove(path);
    return false;
}

}  // namespace

void slot_snapshot_path(int n, char* out, size_t size)
{
    std::snprintf(out, size, "%s/sav_%s_%d.snz", cpc_settings.save_dir, game_name, n);
}

// save_dir is "<home_dir>/save": one pattern names the file for reading and
// for writing.
void slot_thumbnail_path(int n, char* out, size_t size)
{
    std::snprintf(out, size, "%s/sav_%s_%d.png", cpc_settings.save_dir, game_name, n);
}

void slots_refresh()
{
    for (int n = 0; n < SAVE_SLOT_COUNT; ++n) slot_refresh(n);
}

int slot_snapshot_load(int n)
{
    if (!slot_number_valid(n)) return SLOT_BAD_NUMBER;
    char path[PATH_SIZE];
    slot_snapshot_path(n, path, sizeof path);
    const int result = snapshot_file_load(path);
    // A slot whose file has gone (deleted behind the program's back) is listed no more.
    if (result != 0 && !file_exists(path)) slots_refresh();
    if (result == 0) {
        rewind_clear();            // the states before the load are of another run
        disk_changes_write_all();  // the machine was reset: a point where the disks are saved
    }
    return result;
}

int slot_load_current()
{
    if (!slot_number_valid(current_save_slot) || !save_slots[current_save_slot].used) return SLOT_NO_STATE;
    return slot_snapshot_load(current_save_slot);
}

int slot_save(int n)
{
    if (!slot_number_valid(n)) return SLOT_BAD_NUMBER;
    char path[PATH_SIZE];
    slot_snapshot_path(n, path, sizeof path);
    const int result = snapshot_file_save(path);
    disk_changes_write_all();  // the disks as the saved machine knows them
    if (result != SNAPSHOT_OK) return result;
    save_slot& slot = save_slots[n];
    uint32_t seconds;
    if (!file_time(path, seconds)) return result;  // record left as it was
    slot.thumbnail = thumbnail_surfaces[n];
    slot.used = 1;
    slot.saved_time = seconds;
    slot.has_thumbnail = 0;
    if (thumbnail_write(n)) slot.has_thumbnail = 1;
    return result;
}

int slot_save_current()
{
    frame_capture();
    return slot_save(current_save_slot);
}

int slot_delete(int n)
{
    if (!slot_number_valid(n)) return SLOT_BAD_NUMBER;
    char path[PATH_SIZE];
    slot_snapshot_path(n, path, sizeof path);
    save_slot& slot = save_slots[n];
    // A listed slot whose file has gone already is deleted all the same.
    if (std::remove(path) != 0 && (!slot.used || file_exists(path))) return -1;
    slot.used = 0;
    slot.has_thumbnail = 0;
    slot.saved_time = 0;
    slot_thumbnail_path(n, path, sizeof path);
    if (file_exists(path)) std::remove(path);
    return 0;
}
