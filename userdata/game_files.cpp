// A game's own files and the user-level loads (see game_files.h).
#include "userdata/game_files.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "controls/key_mapping.h"
#include "core/machine.h"
#include "core/settings.h"
#include "host/text_file.h"
#include "storage/catalogue.h"
#include "storage/disk.h"
#include "storage/disk_image.h"
#include "storage/snapshot.h"
#include "storage/zip_archive.h"
#include "userdata/cheats.h"
#include "userdata/save_slots.h"
#include "userdata/settings_file.h"

namespace {

constexpr size_t PATH_SIZE = 2 * SETTINGS_PATH_MAX + GAME_NAME_SIZE + 16;

using block_ptr = std::unique_ptr<uint8_t, decltype(&std::free)>;

// Base name of the path without its extension.
std::string base_name(const char* path)
{
    std::string name = path;
    const size_t slash = name.find_last_of('/');
    if (slash != std::string::npos) name.erase(0, slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos) name.erase(dot);
    return name;
}

// The game's ".kbd" and ".joy" files, each only when it exists.
void controls_files_load()
{
    char path[PATH_SIZE];
    std::snprintf(path, sizeof path, "%s/%s.kbd", cpc_settings.kbd_dir, game_name);
    if (file_exists(path)) kbd_file_load(path);
    std::snprintf(path, sizeof path, "%s/joy/%s.joy", cpc_settings.home_dir, game_name);
    if (file_exists(path)) joy_file_load(path);
}

void cheats_file_load()
{
    char path[PATH_SIZE];
    std::snprintf(path, sizeof path, "%s/cht/%s.cht", cpc_settings.home_dir, game_name);
    cheat_file_load(path);
}

// "<home_dir>/set/..." and "./set/..." name the same file: home_dir is ".".
void settings_game_load(const char* directory)
{
    char path[PATH_SIZE];
    std::snprintf(path, sizeof path, "%s/set/%s.set", directory, game_name);
    settings_file_load(path);
}

}  // namespace

void game_files_load()
{
    controls_files_load();
    cheats_file_load();
    settings_game_load(".");
}

void settings_startup_load()
{
    game_name_set("");
    settings_defaults();
    joystick_settings_reset();
    key_mapping_reset();
    settings_game_load(cpc_settings.home_dir);
    controls_files_load();
    cheats_file_load();
}

int disk_load(const char* path, char drive_letter, int from_zip)
{
    const int drive = drive_letter == 'A' ? DISK_DRIVE_A : DISK_DRIVE_B;
    // The image is read whole: from the archive's entry, or from the file.
    block_ptr extracted(nullptr, &std::free);
    std::vector<uint8_t> file_bytes;
    const uint8_t* bytes;
    size_t size = 0;
    if (from_zip) {
        const char* entry = zip_find_entry(path, "dsk");
        if (!entry) return DISK_ZIP_FAILED;
        const std::string entry_name = entry;
        extracted.reset(zip_extract_entry(path, entry_name.c_str(), &size));
        if (!extracted) return DISK_ZIP_FAILED;
        bytes = extracted.get();
    } else {
        const int rc = disk_file_read(path, file_bytes);
        if (rc != 0) return rc;
        bytes = file_bytes.data();
        size = file_bytes.size();
    }
    // Only a disk that parsed may reset the machine or replace a drive's disk.
    const int rc = disk_image_stage(bytes, size);
    if (rc != DISK_LOADED) return rc;

    if (drive == DISK_DRIVE_B) {
        disk_image_insert(DISK_DRIVE_B);
        game_name_set(base_name(path).c_str());
        return DISK_LOADED;
    }
    if (cpc_settings.cpc_reset_load_disk) machine_reset();
    disk_image_insert(DISK_DRIVE_A);
    catalogue_invalid = 0;
    if (disk_catalogue_read_drive(disk_drives[DISK_DRIVE_A]) == 0) catalogue_validate();
    game_name_set(base_name(path).c_str());
    game_files_load();
    return DISK_LOADED;
}

int snapshot_load(const char* path, int from_zip)
{
    int rc;
    if (from_zip) {
        const char* entry = zip_find_entry(path, "sna");
        if (!entry) return SNAPSHOT_ZIP_FAILED;
        const std::string entry_name = entry;
        size_t size = 0;
        block_ptr bytes(zip_extract_entry(path, entry_name.c_str(), &size), &std::free);
        if (!bytes) return SNAPSHOT_ZIP_FAILED;
        rc = snapshot_memory_load(bytes.get(), size);
    } else {
        rc = snapshot_file_load(path);
    }
    if (rc != SNAPSHOT_OK) return rc;
    game_name_set(path);
    game_files_load();
    return SNAPSHOT_OK;
}
