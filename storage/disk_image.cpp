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
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "host/file_read.h"
#include "storage/disk.h"
#include "storage/dsk_layout.h"

namespace {

// The disk of a load in progress: parsed here, moved into a drive by
// disk_image_insert. Allocated at the first load and kept.
std::unique_ptr<disk_drive> staged;

using namespace dsk_layout;
constexpr uint8_t EXTENDED_SIDES_MASK = 0x03;

constexpr char MAGIC_STANDARD[] = "MV - CPC";
constexpr char MAGIC_EXTENDED[] = "EXTENDED";
constexpr char MAGIC_TRACK[] = "Track-Info";

constexpr size_t GZIP_CHUNK = 64 * 1024;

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
    track.size_code = header[TRK_SIZE_CODE];
    track.data_rate = header[TRK_DATA_RATE];
    track.recording_mode = header[TRK_RECORDING_MODE];
    track.gap3 = header[TRK_GAP3];
    track.filler = header[TRK_FILLER];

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
        const uint64_t length = extended ? uint64_t(info[6] | info[7] << 8) : common_length;
        s.length = uint32_t(std::min<uint64_t>(length, UINT32_MAX));
        offset += length;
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
    d.extended = extended ? 1 : 0;
    std::memcpy(d.header_text, header, DISK_HEADER_TEXT_SIZE);
    d.standard_track_length = uint16_t(header[HDR_TRACK_LENGTH] | header[HDR_TRACK_LENGTH + 1] << 8);
    return DISK_LOADED;
}

}  // namespace

bool disk_path_is_gzip(const char* path)
{
    const char* dot = std::strrchr(path, '.');
    return dot && strcasecmp(dot, ".dsz") == 0;
}

int disk_file_read(const char* path, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    const int fd = file_open_regular(path);
    if (fd < 0) return DISK_CANNOT_OPEN;
    if (disk_path_is_gzip(path)) {
        gzFile gz = gzdopen(fd, "rb");
        if (!gz) {
            close(fd);
            return DISK_CANNOT_OPEN;
        }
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
    std::FILE* f = fdopen(fd, "rb");
    if (!f) {
        close(fd);
        return DISK_CANNOT_OPEN;
    }
    struct stat st;
    size_t length = fstat(fileno(f), &st) == 0 && st.st_size > 0 ? size_t(st.st_size) : 0;
    bytes.resize(std::min(length, DISK_FILE_MAX));
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    std::fclose(f);
    return 0;
}

int disk_image_stage(const uint8_t* bytes, size_t size)
{
    disk_image_unstage();
    if (!staged) staged.reset(new (std::nothrow) disk_drive{});
    if (!staged) return DISK_NO_MEMORY;
    const int rc = image_parse(bytes, size, *staged);
    if (rc != DISK_LOADED) disk_image_unstage();
    return rc;
}

void disk_image_insert(int drive)
{
    assert(drive == DISK_DRIVE_A || drive == DISK_DRIVE_B);
    assert(staged);
    drive_empty(drive);
    staged->current_track = disk_drives[drive].current_track;
    disk_drives[drive] = *staged;  // the blocks now belong to the drive
    disk_drives[drive].modified = 0;
    *staged = disk_drive{};
    ++disk_change_count;
}

void disk_image_unstage()
{
    if (!staged) return;
    drive_free_blocks(*staged);
    *staged = disk_drive{};
}

const disk_drive* disk_image_staged() { return staged.get(); }

int disk_image_load_memory(const uint8_t* bytes, size_t size, int drive)
{
    assert(drive == DISK_DRIVE_A || drive == DISK_DRIVE_B);
    drive_empty(drive);
    const int rc = disk_image_stage(bytes, size);
    if (rc == DISK_LOADED) disk_image_insert(drive);
    return rc;
}

int disk_image_load(const char* path, int drive)
{
    assert(drive == DISK_DRIVE_A || drive == DISK_DRIVE_B);
    drive_empty(drive);
    std::vector<uint8_t> bytes;
    int rc = disk_file_read(path, bytes);
    if (rc != 0) return rc;
    return disk_image_load_memory(bytes.data(), bytes.size(), drive);
}
