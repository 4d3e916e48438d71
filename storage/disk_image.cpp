// Disk image parser and the user-level disk load.
//
// Layout of an image, both formats:
//   disk header   256 bytes: magic (8), text, cylinders @0x30, sides @0x31,
//                 standard: track block length @0x32 (LE16, header included);
//                 extended: one length byte (x 256) per track from @0x34
//   per cylinder, per side (an extended track of length 0 is absent):
//     track header 256 bytes: "Track-Info", size code @0x14, sectors @0x15,
//                  8-byte sector entries from @0x18: C H R N ST1 ST2 LEN16
//     track data   block length - 256 bytes, the sectors back to back
//
// The parser reads through a cursor that refuses any read beyond the bytes
// held, so a truncated file or a table that overruns it gives a result code
// and never a read outside the buffer.
#include "storage/disk_image.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <strings.h>
#include <sys/stat.h>

#include "controls/key_mapping.h"
#include "core/machine.h"
#include "core/settings.h"
#include "storage/catalogue.h"
#include "storage/disk.h"
#include "storage/zip_archive.h"
#include "userdata/cheats.h"
#include "userdata/save_slots.h"
#include "userdata/settings_file.h"

namespace {

constexpr size_t HEADER_SIZE = 256;         // disk header and track header
constexpr size_t HDR_CYLINDERS = 0x30;
constexpr size_t HDR_SIDES = 0x31;
constexpr size_t HDR_TRACK_LENGTH = 0x32;   // standard: LE16 block length
constexpr size_t HDR_TRACK_TABLE = 0x34;    // extended: block lengths / 256
constexpr size_t TRK_SIZE_CODE = 0x14;
constexpr size_t TRK_SECTOR_COUNT = 0x15;
constexpr size_t TRK_SECTOR_INFO = 0x18;
constexpr size_t SECTOR_INFO_SIZE = 8;
constexpr uint8_t EXTENDED_SIDES_MASK = 0x03;

constexpr char MAGIC_STANDARD[] = "MV - CPC";
constexpr char MAGIC_EXTENDED[] = "EXTENDED";
constexpr char MAGIC_TRACK[] = "Track-Info";

constexpr size_t GZIP_CHUNK = 64 * 1024;
constexpr size_t NAME_MAX_LENGTH = 256;     // game names and per-game paths
constexpr int CATALOGUE_CHECK_ABOVE = 20;   // longer lists have their names checked

// Reads from an image held in memory; take() refuses reads past the end.
struct image_cursor {
    const uint8_t* bytes;  // whole image
    size_t size;           // its length
    size_t position;       // next byte to read

    const uint8_t* take(size_t n)
    {
        if (n > size - position) return nullptr;
        const uint8_t* p = bytes + position;
        position += n;
        return p;
    }
};

void drive_free_blocks(disk_drive& d)
{
    for (auto& cylinder : d.tracks)
        for (disk_track& t : cylinder) {
            std::free(t.data);
            t.data = nullptr;
        }
}

// Empties a drive but keeps the head where it is.
void drive_empty(int drive)
{
    uint32_t head = disk_drives[drive].current_track;
    disk_drive_clear(drive);
    disk_drives[drive].current_track = head;
}

// Sector size of a standard image's size code; codes that cannot describe a
// sector inside a 64 KB block are saturated rather than shifted out of range.
uint64_t standard_sector_length(uint8_t code)
{
    return code < 32 ? uint64_t(128) << code : uint64_t(1) << 40;
}

// One track: header, sector list and data block. data_length is the block
// length less the track header (0 gives DISK_BAD_IMAGE after the header
// checks).
int track_read(image_cursor& in, disk_track& track, size_t data_length, bool extended)
{
    const uint8_t* header = in.take(HEADER_SIZE);
    if (!header || std::memcmp(header, MAGIC_TRACK, sizeof MAGIC_TRACK - 1) != 0) return DISK_BAD_IMAGE;
    uint32_t count = header[TRK_SECTOR_COUNT];
    if (count > uint32_t(DISK_MAX_SECTORS)) return DISK_TOO_MANY_SECTORS;
    if (data_length == 0) return DISK_BAD_IMAGE;

    uint8_t* block = static_cast<uint8_t*>(std::malloc(data_length));
    if (!block) return DISK_NO_MEMORY;
    track.data = block;
    track.size = uint32_t(data_length);
    track.sector_count = count;

    uint64_t offset = 0;
    uint64_t common_length = standard_sector_length(header[TRK_SIZE_CODE]);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* info = header + TRK_SECTOR_INFO + i * SECTOR_INFO_SIZE;
        disk_sector& s = track.sectors[i];
        s.C = info[0];
        s.H = info[1];
        s.R = info[2];
        s.N = info[3];
        s.st1 = info[4];
        s.st2 = info[5];
        s.data = offset < data_length ? block + offset : block + data_length;
        offset += extended ? uint64_t(info[6] | info[7] << 8) : common_length;
    }

    const uint8_t* data = in.take(data_length);
    if (!data) return DISK_BAD_IMAGE;
    std::memcpy(block, data, data_length);
    return DISK_LOADED;
}

int image_parse(const uint8_t* bytes, size_t size, disk_drive& d)
{
    image_cursor in{bytes, size, 0};
    const uint8_t* header = in.take(HEADER_SIZE);
    if (!header) return DISK_BAD_IMAGE;
    bool extended;
    if (std::memcmp(header, MAGIC_STANDARD, 8) == 0)
        extended = false;
    else if (std::memcmp(header, MAGIC_EXTENDED, 8) == 0)
        extended = true;
    else
        return DISK_BAD_IMAGE;

    uint32_t cylinders = header[HDR_CYLINDERS];
    if (cylinders > uint32_t(DISK_MAX_TRACKS)) cylinders = DISK_MAX_TRACKS;
    uint32_t sides = extended ? header[HDR_SIDES] & EXTENDED_SIDES_MASK : header[HDR_SIDES];
    if (sides == 0 || sides > 2) return DISK_BAD_SIDES;
    size_t standard_length = size_t(header[HDR_TRACK_LENGTH] | header[HDR_TRACK_LENGTH + 1] << 8);
    standard_length = standard_length > HEADER_SIZE ? standard_length - HEADER_SIZE : 0;

    for (uint32_t c = 0; c < cylinders; ++c)
        for (uint32_t s = 0; s < sides; ++s) {
            size_t data_length = standard_length;
            if (extended) {
                // 102 cylinders x 2 sides end the table at the header's last byte.
                uint8_t units = header[HDR_TRACK_TABLE + c * sides + s];
                if (units == 0) continue;  // absent: unformatted
                data_length = size_t(units) * 256 - HEADER_SIZE;
            }
            int rc = track_read(in, d.tracks[c][s], data_length, extended);
            if (rc != DISK_LOADED) return rc;
        }
    d.track_count = cylinders;
    d.double_sided = sides - 1;
    return DISK_LOADED;
}

// Base name of the path without its extension.
std::string base_name(const char* path)
{
    std::string name = path;
    size_t slash = name.find_last_of('/');
    if (slash != std::string::npos) name.erase(0, slash + 1);
    size_t dot = name.find_last_of('.');
    if (dot != std::string::npos) name.erase(dot);
    return name;
}

// A long list with a control character in a name is taken for garbage.
void catalogue_check()
{
    if (catalogue_count <= CATALOGUE_CHECK_ABOVE) return;
    for (int i = 0; i < catalogue_count; ++i)
        for (const char* p = catalogue_names[i]; *p; ++p) {
            uint8_t c = uint8_t(*p);
            if (c < 0x20 || c >= 0x80) {
                catalogue_invalid = 1;
                catalogue_count = 0;
                return;
            }
        }
}

// The game's own mapping, joystick, cheat and settings files.

}  // namespace

// The game's own files, all named after game_name.
void game_files_load()
{
    controls_game_load(game_name);  // "%s/%s.kbd" and "%s/joy/%s.joy", when present
    char path[SETTINGS_PATH_MAX + NAME_MAX_LENGTH + 16];
    std::snprintf(path, sizeof path, "%s/cht/%s.cht", cpc_settings.home_dir, game_name);
    cheat_file_load(path);
    std::snprintf(path, sizeof path, "./set/%s.set", game_name);
    settings_file_load(path);
}

bool disk_path_is_gzip(const char* path)
{
    const char* dot = std::strrchr(path, '.');
    return dot && strcasecmp(dot, ".dsz") == 0;
}

int disk_file_read(const char* path, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    if (disk_path_is_gzip(path)) {
        gzFile gz = gzopen(path, "rb");
        if (!gz) return DISK_CANNOT_OPEN;
        while (bytes.size() < DISK_FILE_MAX) {
            size_t old = bytes.size();
            size_t want = std::min(GZIP_CHUNK, DISK_FILE_MAX - old);
            bytes.resize(old + want);
            int got = gzread(gz, bytes.data() + old, unsigned(want));
            bytes.resize(old + (got > 0 ? size_t(got) : 0));
            if (got <= 0 || size_t(got) < want) break;  // end, or a broken stream
        }
        gzclose(gz);
        return 0;
    }
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return DISK_CANNOT_OPEN;
    struct stat st;
    size_t length = fstat(fileno(f), &st) == 0 && st.st_size > 0 ? size_t(st.st_size) : 0;
    bytes.resize(std::min(length, DISK_FILE_MAX));
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    std::fclose(f);
    return 0;
}

int disk_image_load_memory(const uint8_t* bytes, size_t size, int drive)
{
    drive &= 1;
    drive_empty(drive);
    std::unique_ptr<disk_drive> scratch(new (std::nothrow) disk_drive{});
    if (!scratch) return DISK_NO_MEMORY;
    int rc = image_parse(bytes, size, *scratch);
    if (rc != DISK_LOADED) {
        drive_free_blocks(*scratch);
        return rc;
    }
    scratch->current_track = disk_drives[drive].current_track;
    disk_drives[drive] = *scratch;  // the blocks now belong to the drive
    return DISK_LOADED;
}

int disk_image_load(const char* path, int drive)
{
    drive &= 1;
    drive_empty(drive);
    std::vector<uint8_t> bytes;
    int rc = disk_file_read(path, bytes);
    if (rc != 0) return rc;
    return disk_image_load_memory(bytes.data(), bytes.size(), drive);
}

int disk_load(const char* path, char drive_letter, int from_zip)
{
    int drive = drive_letter == 'A' ? DISK_DRIVE_A : DISK_DRIVE_B;
    // Extracted image: loaded and catalogued from memory, nothing written.
    std::unique_ptr<uint8_t, decltype(&std::free)> extracted(nullptr, &std::free);
    size_t extracted_size = 0;
    if (from_zip) {
        const char* entry = zip_find_entry(path, "dsk");
        if (!entry) return DISK_ZIP_FAILED;
        std::string entry_name = entry;
        game_name_set(base_name(path).c_str());
        extracted.reset(zip_extract_entry(path, entry_name.c_str(), &extracted_size));
        if (!extracted) return DISK_ZIP_FAILED;
    } else {
        game_name_set(base_name(path).c_str());
    }
    auto image_load = [&]() {
        return extracted ? disk_image_load_memory(extracted.get(), extracted_size, drive)
                         : disk_image_load(path, drive);
    };
    if (drive == DISK_DRIVE_B) return image_load();

    if (cpc_settings.cpc_reset_load_disk) machine_reset();
    int rc = image_load();
    if (rc != DISK_LOADED) return rc;

    catalogue_invalid = 0;
    int catalogue = extracted ? disk_catalogue_read_memory(extracted.get(), extracted_size)
                              : disk_catalogue_read(path);
    if (catalogue == 0) catalogue_check();
    extracted.reset();

    game_files_load();
    return DISK_LOADED;
}
