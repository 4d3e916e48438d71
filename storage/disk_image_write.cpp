// Disk image writer (see disk_image_write.h).
//
// Layout written, both formats (the reader's, storage/disk_image.cpp):
//   disk header  256 bytes: signature and creator (0x00-0x2F), cylinders
//                @0x30, sides @0x31; standard: the track block length @0x32
//                (LE16, header included); extended: one length byte (x 256)
//                per track from @0x34, 0 for an unformatted one
//   per cylinder, per side (an extended unformatted track is left out):
//     track header 256 bytes: "Track-Info\r\n", cylinder @0x10, side @0x11,
//                  data rate @0x12, recording mode @0x13, size code @0x14,
//                  sectors @0x15, GAP#3 @0x16, filler @0x17, 8-byte sector
//                  entries from @0x18: C H R N ST1 ST2 LEN16 (0 in a standard image)
//     track data   the sectors back to back, then what the track's block held
//                  after them, padded: standard to the block length,
//                  extended to a multiple of 256 (at least one)
// A sector's bytes are taken from its data pointer up to its track's block
// end; bytes a short image never held are written as 0.
#include "storage/disk_image_write.h"

#include <algorithm>
#include <cstring>

#include "storage/disk.h"
#include "storage/dsk_layout.h"

namespace {

using namespace dsk_layout;
constexpr size_t EXTENDED_TRACK_MAX = 255 * 256;  // a track block, header included, in the length table
constexpr size_t STANDARD_TRACK_MAX = 0xFFFF;     // the 16-bit block length

constexpr char STANDARD_TEXT[] = "MV - CPCEMU Disk-File\r\nDisk-Info\r\n";
constexpr char EXTENDED_TEXT[] = "EXTENDED CPC DSK File\r\nDisk-Info\r\n";
constexpr char TRACK_TEXT[] = "Track-Info\r\n";
constexpr char CREATOR[] = "CPC emulator";
static_assert(sizeof STANDARD_TEXT - 1 == HDR_CREATOR && sizeof EXTENDED_TEXT - 1 == HDR_CREATOR,
              "the creator follows the signature text");

// Physical order of the blank disk's sector IDs.
constexpr uint8_t BLANK_ORDER[BLANK_DISK_SECTORS] = {0xC1, 0xC6, 0xC2, 0xC7, 0xC3, 0xC8, 0xC4, 0xC9, 0xC5};

uint32_t count_of(const disk_track& t)
{
    return t.sector_count < uint32_t(DISK_MAX_SECTORS) ? t.sector_count : uint32_t(DISK_MAX_SECTORS);
}

// Cylinders to write: the disk's own, and any the program formatted beyond them.
uint32_t cylinders_of(const disk_drive& d, uint32_t sides)
{
    uint32_t n = std::min(d.track_count, uint32_t(DISK_MAX_TRACKS));
    for (uint32_t c = n; c < uint32_t(DISK_MAX_TRACKS); ++c)
        for (uint32_t s = 0; s < sides; ++s)
            if (count_of(d.tracks[c][s]) > 0) n = c + 1;
    return n;
}

uint64_t standard_sector_length(uint8_t code) { return code < 32 ? uint64_t(128) << code : uint64_t(1) << 40; }

// The block length (header included) a standard image of the disk needs, or
// 0 when its layout does not fit the format.
size_t standard_track_length(const disk_drive& d, uint32_t cylinders, uint32_t sides)
{
    uint64_t need = 0;
    for (uint32_t c = 0; c < cylinders; ++c)
        for (uint32_t s = 0; s < sides; ++s) {
            const disk_track& t = d.tracks[c][s];
            const uint32_t count = count_of(t);
            const uint64_t length = standard_sector_length(t.size_code);
            for (uint32_t i = 0; i < count; ++i)
                if (t.sectors[i].length != length) return 0;
            need = std::max(need, count * length);
        }
    // The image's own block length while its tracks fit it; else the longest
    // track's, in whole 256-byte units.
    const uint64_t own = d.extended ? 0 : d.standard_track_length;
    uint64_t block = own;
    if (own <= HEADER_SIZE || own < HEADER_SIZE + need) {
        block = std::max<uint64_t>(HEADER_SIZE + need, HEADER_SIZE + 256);  // a block with no data would not read back
        block = (block + 255) / 256 * 256;
    }
    return block <= STANDARD_TRACK_MAX ? size_t(block) : 0;
}

// Appends n bytes of the sector (as many as its track's block holds from its
// data pointer, then zeros).
void sector_bytes_put(std::vector<uint8_t>& out, const disk_track& t, const disk_sector& s, size_t n)
{
    const size_t at = out.size();
    out.resize(at + n, 0);
    if (!t.data || !s.data || s.data < t.data || s.data > t.data + t.size) return;
    const size_t available = size_t(t.data + t.size - s.data);
    std::memcpy(&out[at], s.data, std::min(n, available));
}

void track_header_put(std::vector<uint8_t>& out, const disk_track& t, uint32_t c, uint32_t side, bool extended)
{
    const size_t at = out.size();
    out.resize(at + HEADER_SIZE, 0);
    uint8_t* h = &out[at];
    std::memcpy(h, TRACK_TEXT, sizeof TRACK_TEXT - 1);
    h[TRK_CYLINDER] = uint8_t(c);
    h[TRK_SIDE] = uint8_t(side);
    h[TRK_DATA_RATE] = t.data_rate;
    h[TRK_RECORDING_MODE] = t.recording_mode;
    h[TRK_SIZE_CODE] = t.size_code;
    const uint32_t count = count_of(t);
    h[TRK_SECTOR_COUNT] = uint8_t(count);
    h[TRK_GAP3] = t.gap3;
    h[TRK_FILLER] = t.filler;
    for (uint32_t i = 0; i < count; ++i) {
        const disk_sector& s = t.sectors[i];
        uint8_t* e = h + TRK_SECTOR_INFO + i * SECTOR_INFO_SIZE;
        e[0] = s.C;
        e[1] = s.H;
        e[2] = s.R;
        e[3] = s.N;
        e[4] = s.st1;
        e[5] = s.st2;
        if (extended) {
            const uint32_t length = std::min<uint32_t>(s.length, 0xFFFF);
            e[6] = uint8_t(length);
            e[7] = uint8_t(length >> 8);
        }
    }
}

void disk_header_put(std::vector<uint8_t>& out, const disk_drive& d, bool extended, uint32_t cylinders,
                     uint32_t sides)
{
    out.assign(HEADER_SIZE, 0);
    if (bool(d.extended) == extended) {
        std::memcpy(out.data(), d.header_text, DISK_HEADER_TEXT_SIZE);
    } else {
        const char* text = extended ? EXTENDED_TEXT : STANDARD_TEXT;
        std::memcpy(out.data(), text, HDR_CREATOR);
        std::memcpy(&out[HDR_CREATOR], d.header_text + HDR_CREATOR, DISK_HEADER_TEXT_SIZE - HDR_CREATOR);
    }
    out[HDR_CYLINDERS] = uint8_t(cylinders);
    out[HDR_SIDES] = uint8_t(sides);
}

void standard_build(const disk_drive& d, uint32_t cylinders, uint32_t sides, size_t block, std::vector<uint8_t>& out)
{
    disk_header_put(out, d, false, cylinders, sides);
    out[HDR_TRACK_LENGTH] = uint8_t(block);
    out[HDR_TRACK_LENGTH + 1] = uint8_t(block >> 8);
    for (uint32_t c = 0; c < cylinders; ++c)
        for (uint32_t s = 0; s < sides; ++s) {
            const disk_track& t = d.tracks[c][s];
            track_header_put(out, t, c, s, false);
            const size_t end = out.size() + block - HEADER_SIZE;
            const uint32_t count = count_of(t);
            for (uint32_t i = 0; i < count; ++i) sector_bytes_put(out, t, t.sectors[i], t.sectors[i].length);
            // What the block holds after its sectors, as it came; then zeros.
            if (t.data && out.size() < end) {
                size_t used = 0;
                for (uint32_t i = 0; i < count; ++i) used += t.sectors[i].length;
                const size_t rest = used < t.size ? std::min(size_t(t.size) - used, end - out.size()) : 0;
                out.insert(out.end(), t.data + used, t.data + used + rest);
            }
            out.resize(end, 0);
        }
}

void extended_build(const disk_drive& d, uint32_t cylinders, uint32_t sides, std::vector<uint8_t>& out)
{
    disk_header_put(out, d, true, cylinders, sides);
    for (uint32_t c = 0; c < cylinders; ++c)
        for (uint32_t s = 0; s < sides; ++s) {
            const disk_track& t = d.tracks[c][s];
            const uint32_t count = count_of(t);
            if (count == 0) continue;  // unformatted: absent from the table
            const size_t start = out.size();
            track_header_put(out, t, c, s, true);
            size_t used = 0;
            for (uint32_t i = 0; i < count; ++i) {
                const uint32_t length = std::min<uint32_t>(t.sectors[i].length, 0xFFFF);
                sector_bytes_put(out, t, t.sectors[i], length);
                used += length;
            }
            // What the block holds after its sectors, as it came.
            if (t.data && used < t.size) out.insert(out.end(), t.data + used, t.data + t.size);
            size_t length = (out.size() - start + 255) / 256 * 256;
            if (length <= HEADER_SIZE) length = HEADER_SIZE + 256;  // a track header alone would not read back
            if (length > EXTENDED_TRACK_MAX) length = EXTENDED_TRACK_MAX;  // more than any image can describe
            out.resize(start + length, 0);
            out[HDR_TRACK_TABLE + c * sides + s] = uint8_t(length / 256);
        }
}

}  // namespace

int disk_image_build(const disk_drive& d, std::vector<uint8_t>& out)
{
    out.clear();
    if (d.track_count == 0) return DISK_IMAGE_NO_DISK;
    const uint32_t sides = d.double_sided ? 2 : 1;
    const uint32_t cylinders = cylinders_of(d, sides);
    if (!d.extended) {
        const size_t block = standard_track_length(d, cylinders, sides);
        if (block != 0) {
            standard_build(d, cylinders, sides, block, out);
            return DISK_IMAGE_BUILT;
        }
    }
    extended_build(d, cylinders, sides, out);
    return d.extended ? DISK_IMAGE_BUILT : DISK_IMAGE_NOW_EXTENDED;
}

void disk_image_blank(std::vector<uint8_t>& out)
{
    constexpr size_t sector = size_t(128) << BLANK_DISK_SIZE_CODE;
    constexpr size_t block = HEADER_SIZE + BLANK_DISK_SECTORS * sector;  // 0x1300
    out.assign(HEADER_SIZE, 0);
    std::memcpy(out.data(), STANDARD_TEXT, sizeof STANDARD_TEXT - 1);
    std::memcpy(&out[HDR_CREATOR], CREATOR, sizeof CREATOR - 1);
    out[HDR_CYLINDERS] = BLANK_DISK_CYLINDERS;
    out[HDR_SIDES] = 1;
    out[HDR_TRACK_LENGTH] = uint8_t(block);
    out[HDR_TRACK_LENGTH + 1] = uint8_t(block >> 8);
    for (int c = 0; c < BLANK_DISK_CYLINDERS; ++c) {
        const size_t at = out.size();
        out.resize(at + block, BLANK_DISK_FILLER);
        uint8_t* h = &out[at];
        std::memset(h, 0, HEADER_SIZE);
        std::memcpy(h, TRACK_TEXT, sizeof TRACK_TEXT - 1);
        h[TRK_CYLINDER] = uint8_t(c);
        h[TRK_SIZE_CODE] = BLANK_DISK_SIZE_CODE;
        h[TRK_SECTOR_COUNT] = BLANK_DISK_SECTORS;
        h[TRK_GAP3] = BLANK_DISK_GAP3;
        h[TRK_FILLER] = BLANK_DISK_FILLER;
        for (int i = 0; i < BLANK_DISK_SECTORS; ++i) {
            uint8_t* e = h + TRK_SECTOR_INFO + size_t(i) * SECTOR_INFO_SIZE;
            e[0] = uint8_t(c);
            e[2] = BLANK_ORDER[i];
            e[3] = BLANK_DISK_SIZE_CODE;
        }
    }
}
