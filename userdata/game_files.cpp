// The game name, the game's own files and the user-level loads (see
// game_files.h).
#include "userdata/game_files.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "controls/key_mapping.h"
#include "core/machine.h"
#include "core/settings.h"
#include "host/draw.h"
#include "host/text_file.h"
#include "storage/catalogue.h"
#include "storage/disk.h"
#include "storage/disk_image.h"
#include "storage/snapshot.h"
#include "storage/tape.h"
#include "storage/zip_archive.h"
#include "userdata/cheats.h"
#include "userdata/disk_changes.h"
#include "userdata/rewind.h"
#include "userdata/save_slots.h"
#include "userdata/settings_file.h"

char game_name[GAME_NAME_SIZE] = "default";
int32_t comments_available;

namespace {

// Room for a directory setting, a game name of up to 255 characters and the fixed folder and
// extension; snprintf cuts anything longer instead of overrunning the buffer.
constexpr size_t PATH_SIZE = 2 * SETTINGS_PATH_MAX + GAME_NAME_SIZE + 16;

using block_ptr = std::unique_ptr<uint8_t, decltype(&std::free)>;

constexpr char SLOT_PREFIX[] = "sav_";
constexpr size_t SLOT_PREFIX_LENGTH = sizeof SLOT_PREFIX - 1;
constexpr char SLOT_DIGIT_LAST = '5';  // "sav_<game>_<d>": d 0..5 marks a slot file

// What a name may still carry after the extension a game is loaded by.
enum class inner_extension {
    kept,     // nothing more goes
    medium,   // a disk image's or a tape's extension goes too
    any,      // any loader extension goes too
};

// The extensions a game is loaded by.
struct loader_extension {
    const char* extension;   // compared without regard to case
    bool medium;             // a disk image's or a tape's own extension
    inner_extension inner;   // what goes after it
};

constexpr loader_extension loader_extensions[] = {
    {".dsk", true,  inner_extension::any},     // a disk image
    {".dsz", true,  inner_extension::any},     // a gzip-compressed disk image
    {".sna", false, inner_extension::kept},    // a snapshot
    {".snz", false, inner_extension::kept},    // a gzip-compressed snapshot
    {".zip", false, inner_extension::medium},  // an archive holding a disk, a snapshot or a tape
    {".cdt", true,  inner_extension::kept},    // a tape: TZX of a CPC
    {".tzx", true,  inner_extension::kept},    // a tape: TZX
    {".csw", true,  inner_extension::kept},    // a tape: a recording as square waves
    {".wav", true,  inner_extension::kept},    // a tape: a recording
};

// The loader extension ending name[0, length), or null.
const loader_extension* extension_at_end(const char* name, size_t length)
{
    for (const loader_extension& row : loader_extensions) {
        const size_t e = std::strlen(row.extension);
        if (length >= e && strncasecmp(name + length - e, row.extension, e) == 0) return &row;
    }
    return nullptr;
}

// Length of name[0, length) without its loader extensions.
size_t without_extensions(const char* name, size_t length)
{
    const loader_extension* outer = extension_at_end(name, length);
    if (!outer) return length;
    length -= std::strlen(outer->extension);
    const loader_extension* inner = extension_at_end(name, length);
    if (inner && (outer->inner == inner_extension::any || (outer->inner == inner_extension::medium && inner->medium)))
        length -= std::strlen(inner->extension);
    return length;
}

bool regular_file(const char* path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// The game's ".kbd" and ".joy" files, each only when it exists.
void controls_files_load()
{
    char path[PATH_SIZE];
    std::snprintf(path, sizeof path, "%s/%s.kbd", cpc_settings.kbd_dir, game_name);
    if (file_exists(path)) kbd_file_load(path);
    std::snprintf(path, sizeof path, "%s/joy/%s.joy", user_config_dir(), game_name);
    if (file_exists(path)) joy_file_load(path);
}

// The game's cheats; a game without a readable file has none.
void cheats_file_load()
{
    char path[PATH_SIZE];
    std::snprintf(path, sizeof path, "%s/cht/%s.cht", cpc_settings.home_dir, game_name);
    cheats_clear();
    cheat_file_load(path);
}

// "<config_dir>/set/<game>.set".
void settings_game_load()
{
    char path[PATH_SIZE];
    std::snprintf(path, sizeof path, "%s/set/%s.set", user_config_dir(), game_name);
    settings_file_load(path);
}

}  // namespace

void game_name_of(const char* text, char (&out)[GAME_NAME_SIZE])
{
    if (!text) text = "";
    const char* slash = std::strrchr(text, '/');
    const char* name = slash ? slash + 1 : text;
    size_t length = without_extensions(name, std::strlen(name));
    if (length >= SLOT_PREFIX_LENGTH && strncasecmp(name, SLOT_PREFIX, SLOT_PREFIX_LENGTH) == 0) {
        const char* last = nullptr;  // last "_" after the prefix
        for (const char* p = name + SLOT_PREFIX_LENGTH; p < name + length; ++p)
            if (*p == '_') last = p;
        if (last && last + 1 < name + length && last[1] >= '0' && last[1] <= SLOT_DIGIT_LAST) {
            name += SLOT_PREFIX_LENGTH;
            length = size_t(last - name);
        }
    }
    if (length > size_t(GAME_NAME_SIZE - 1)) length = GAME_NAME_SIZE - 1;
    std::memmove(out, name, length);  // text may be out itself
    out[length] = 0;
    if (length == 0) std::snprintf(out, GAME_NAME_SIZE, "default");
}

void game_name_set(const char* text)
{
    game_name_of(text, game_name);
    window_title_set(game_name);
    slots_refresh();
    char path[PATH_SIZE];
    comments_available = comment_file_find(game_name, path, sizeof path) ? 1 : 0;
}

bool comment_file_find(const char* game, char* out, size_t size)
{
    if (size == 0) return false;
    char dir[PATH_SIZE];
    std::snprintf(dir, sizeof dir, "%s/txt", cpc_settings.home_dir);
    std::snprintf(out, size, "%s/%s.txt", dir, game);
    // Whatever stands at the exact name is the game's comment (one that is
    // no regular file then says so when it is opened).
    struct stat st;
    if (stat(out, &st) == 0) return true;

    char wanted[GAME_NAME_SIZE + 8];
    std::snprintf(wanted, sizeof wanted, "%s.txt", game);
    std::string best;
    if (DIR* d = opendir(dir)) {
        while (const dirent* e = readdir(d)) {
            if (strcasecmp(e->d_name, wanted) != 0) continue;
            if (!best.empty() && std::strcmp(e->d_name, best.c_str()) >= 0) continue;
            const std::string candidate = std::string(dir) + "/" + e->d_name;
            if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) best = e->d_name;
        }
        closedir(d);
    }
    if (best.empty()) return false;
    std::snprintf(out, size, "%s/%s", dir, best.c_str());
    return true;
}

void game_name_check_disk()
{
    if (disk_drives[DISK_DRIVE_A].track_count == 0 && tape_deck.kind == TAPE_KIND_NONE) game_name_set("");
}

void game_files_load()
{
    controls_files_load();
    cheats_file_load();
    settings_game_load();
}

void settings_startup_load()
{
    game_name_set("");
    settings_defaults();
    joystick_settings_reset();
    key_mapping_reset();
    settings_game_load();
    controls_files_load();
    cheats_file_load();
}

int disk_load(const char* path, char drive_letter, int from_zip)
{
    const int drive = drive_letter == 'A' ? DISK_DRIVE_A : DISK_DRIVE_B;
    // The disks in the drives go to their files first: one loaded again has its changes.
    disk_changes_write_all();
    // The image is read whole: what is kept in memory for the file after a
    // failed save, the image a zip archive's disk was saved to beside it,
    // the archive's entry, or the file.
    block_ptr extracted(nullptr, &std::free);
    std::vector<uint8_t> file_bytes;
    const uint8_t* bytes;
    size_t size = 0;
    const std::string target = from_zip ? disk_changes_zip_target(path) : std::string();
    bool unsaved = disk_changes_pending_copy(from_zip ? target : disk_changes_target_of(path), file_bytes);
    if (unsaved) {
        bytes = file_bytes.data();
        size = file_bytes.size();
    } else if (from_zip && regular_file(target.c_str())) {
        const int rc = disk_file_read(target.c_str(), file_bytes);
        if (rc != 0) return rc;
        bytes = file_bytes.data();
        size = file_bytes.size();
    } else if (from_zip) {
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

    rewind_clear();  // a state from before would not match the disk
    if (drive == DISK_DRIVE_B) {
        disk_image_insert(DISK_DRIVE_B);
        disk_source_set(DISK_DRIVE_B, path, from_zip);
        disk_drives[DISK_DRIVE_B].modified = unsaved ? 1 : 0;
        game_name_set(path);
        return DISK_LOADED;
    }
    if (cpc_settings.cpc_reset_load_disk) machine_reset();
    disk_image_insert(DISK_DRIVE_A);
    disk_source_set(DISK_DRIVE_A, path, from_zip);
    disk_drives[DISK_DRIVE_A].modified = unsaved ? 1 : 0;  // still to be saved
    catalogue_invalid = 0;
    if (disk_catalogue_read_drive(disk_drives[DISK_DRIVE_A]) == 0) catalogue_validate();
    game_name_set(path);
    settings_requested_model = cpc_settings.model;
    game_files_load();
    // The game's settings name another model: the CPC, just reset, starts again as that one.
    if (cpc_settings.cpc_reset_load_disk && settings_requested_model != cpc_settings.model)
        machine_model_set(settings_requested_model);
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
    rewind_clear();
    disk_changes_write_all();  // the machine was reset: a point where the disks are saved
    game_name_set(path);
    game_files_load();
    return SNAPSHOT_OK;
}

int tape_game_load(const char* path)
{
    // The deck takes the tape only once the whole image was read.
    const int rc = tape_load(path);
    if (rc != TAPE_LOADED) return rc;
    rewind_clear();  // the states before hold another tape's place
    // The reset stops the motor; the tape stays at its start with PLAY down.
    if (cpc_settings.cpc_reset_load_disk) machine_reset();
    game_name_set(path);
    game_files_load();
    return TAPE_LOADED;
}
