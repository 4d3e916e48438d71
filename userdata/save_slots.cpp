// Save slots, thumbnails and the game name (see save_slots.h).
//
// The slot records are rebuilt from the files whenever the game changes
// (game_name_set) and kept in step by slot_save and slot_delete, so the main
// menu never has to look at the save directory itself. The snapshot writer
// already writes through a temporary file and a rename; the thumbnail goes the
// same way, so neither file of a slot is ever left half-written.
#include "userdata/save_slots.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "chipset/render.h"
#include "core/settings.h"
#include "host/draw.h"
#include "host/text_file.h"
#include "storage/disk.h"
#include "storage/snapshot.h"

save_slot save_slots[SAVE_SLOT_COUNT];
char game_name[GAME_NAME_SIZE] = "default";
int32_t comments_available;
int32_t current_save_slot;

namespace {

constexpr char SLOT_PREFIX[] = "sav_";
constexpr size_t SLOT_PREFIX_LENGTH = sizeof SLOT_PREFIX - 1;
constexpr char SLOT_DIGIT_LAST = '5';  // "sav_<game>_<d>": d 0..5 marks a slot file
constexpr size_t PATH_SIZE = SETTINGS_PATH_MAX + GAME_NAME_SIZE + 32;

// Extensions of the files a game is loaded from; dropped from a game name.
constexpr const char* game_file_extensions[] = {".dsk", ".dsz", ".sna", ".snz", ".zip"};

bool slot_number_valid(int n) { return n >= 0 && n < SAVE_SLOT_COUNT; }

// Modification time of a file; false when its status cannot be read.
bool file_time(const char* path, uint32_t& seconds)
{
    struct stat st;
    if (stat(path, &st) != 0) return false;
    seconds = uint32_t(st.st_mtime);
    return true;
}


// The game a base name (no directory, no extension) stands for.
void game_name_from(const char* base, size_t length)
{
    const char* name = base;
    if (length >= SLOT_PREFIX_LENGTH && strncasecmp(base, SLOT_PREFIX, SLOT_PREFIX_LENGTH) == 0) {
        const char* last = nullptr;  // last "_" after the prefix
        for (const char* p = base + SLOT_PREFIX_LENGTH; p < base + length; ++p)
            if (*p == '_') last = p;
        if (last && last + 1 < base + length && last[1] >= '0' && last[1] <= SLOT_DIGIT_LAST) {
            name = base + SLOT_PREFIX_LENGTH;
            length = size_t(last - name);
        }
    }
    if (length > GAME_NAME_SIZE - 1) length = GAME_NAME_SIZE - 1;
    std::memcpy(game_name, name, length);
    game_name[length] = 0;
    if (length == 0) std::snprintf(game_name, sizeof game_name, "default");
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

// Writes the thumbnail of slot n through a temporary file; on failure the old
// picture is removed too, so the files never show another state's picture.
bool thumbnail_write(int n)
{
    char path[PATH_SIZE], temporary[PATH_SIZE + 8];
    slot_thumbnail_path(n, path, sizeof path);
    std::snprintf(temporary, sizeof temporary, "%s.tmp", path);
    if (thumbnail_save(save_slots[n].thumbnail, temporary) && std::rename(temporary, path) == 0) return true;
    std::remove(temporary);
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

void game_name_set(const char* text)
{
    if (!text) text = "";
    const char* slash = std::strrchr(text, '/');
    const char* base = slash ? slash + 1 : text;
    size_t length = std::strlen(base);
    for (const char* extension : game_file_extensions) {
        const size_t e = std::strlen(extension);
        if (length > e && strcasecmp(base + length - e, extension) == 0) {
            length -= e;
            break;
        }
    }
    game_name_from(base, length);
    window_title_set(game_name);

    for (int n = 0; n < SAVE_SLOT_COUNT; ++n) slot_refresh(n);
    char path[PATH_SIZE];
    std::snprintf(path, sizeof path, "%s/txt/%s.txt", cpc_settings.home_dir, game_name);
    comments_available = file_exists(path) ? 1 : 0;
}

void game_name_check_disk()
{
    if (disk_drives[DISK_DRIVE_A].track_count == 0) game_name_set("");
}

int slot_snapshot_load(int n)
{
    if (!slot_number_valid(n)) return SLOT_BAD_NUMBER;
    char path[PATH_SIZE];
    slot_snapshot_path(n, path, sizeof path);
    return snapshot_file_load(path);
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
    if (std::remove(path) != 0) return -1;
    save_slot& slot = save_slots[n];
    slot.used = 0;
    slot.has_thumbnail = 0;
    slot.saved_time = 0;
    slot_thumbnail_path(n, path, sizeof path);
    if (file_exists(path)) std::remove(path);
    return 0;
}
