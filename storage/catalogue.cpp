// Disk catalogue reader: format choice, block reads and the directory walk.
//
// Logical sector n of a format lies on track (reserved + n / 9), side 0, as
// the sector with ID R = first + n % 9 and H = 0; block b is logical sectors
// 2b and 2b + 1. Directory entry (32 bytes):
//   0 user (0xE5 free) | 1-8 name | 9-11 extension | 12 extent | 13-31 unused here
// Bit 7 of the name and extension characters holds attributes and is removed.
#include "storage/catalogue.h"

#include <cstring>
#include <vector>

#include "storage/disk_image.h"

char catalogue_names[CATALOGUE_MAX_NAMES][CATALOGUE_NAME_SIZE];
int catalogue_count;
int catalogue_invalid;

namespace {

constexpr int CATALOGUE_CHECK_ABOVE = 20;  // longer lists have their names checked

struct disk_format {
    const char* name;           // format name
    uint8_t first_sector;       // R of the first sector of a track, both sides
    uint32_t sectors_per_track; // sectors per track
    uint32_t tracks;            // tracks per side
    uint32_t sides;             // sides
    uint32_t sector_size;       // bytes per sector
    uint32_t records_per_track; // 128-byte records per track
    uint32_t block_shift;       // block size = 128 << block_shift
    uint32_t block_mask;        // records per block - 1
    uint32_t extent_mask;       // logical extents per directory entry - 1
    uint32_t max_block;         // highest block number
    uint32_t max_entry;         // highest directory entry number
    uint8_t allocation[2];      // directory allocation bits
    uint32_t check_size;        // check vector size
    uint32_t reserved_tracks;   // tracks before block 0
    uint8_t head;               // H expected in the sector IDs
};

constexpr disk_format formats[] = {
    // name     first spt trk sd  size rec sh msk exm  dsm drm  alloc        cks off head
    {"data",    0xC1, 9,  40, 1,  512, 36, 3, 7,  0,   179, 63, {0xC0, 0x00}, 16, 0,  0},
    {"system",  0x41, 9,  40, 1,  512, 36, 3, 7,  0,   170, 63, {0xC0, 0x00}, 16, 2,  0},
};

constexpr size_t HEADER_SIZE = 256;
constexpr size_t HDR_TRACKS = 0x30;
constexpr size_t HDR_SIDES = 0x31;
constexpr size_t HDR_TRACK_LENGTH = 0x32;
constexpr size_t HDR_TRACK_TABLE = 0x34;
constexpr size_t TRK_SIZE_CODE = 0x14;
constexpr size_t TRK_SECTOR_COUNT = 0x15;
constexpr size_t TRK_SECTOR_INFO = 0x18;
constexpr size_t SECTOR_INFO_SIZE = 8;
constexpr uint32_t MAX_SECTOR_COUNT = 29;  // the header holds 29 entries
constexpr uint32_t MAX_SIZE_CODE = 6;

constexpr size_t BLOCK_SIZE = 1024;
constexpr size_t ENTRY_SIZE = 32;
constexpr size_t DIRECTORY_BLOCKS = CATALOGUE_MAX_NAMES * ENTRY_SIZE / BLOCK_SIZE;  // 2
constexpr uint8_t FREE_ENTRY = 0xE5;
constexpr int NAME_LENGTH = 8;
constexpr int EXTENSION_LENGTH = 3;

// One directory entry as the list needs it.
struct directory_entry {
    uint8_t user;                   // user number, FREE_ENTRY when free
    uint8_t extent;                 // extent number
    char name[CATALOGUE_NAME_SIZE]; // NAME.EXT
};

// The image and its geometry.
struct disk_view {
    const uint8_t* bytes;     // whole image
    size_t size;              // its length
    bool extended;            // "EXTENDED" rather than "MV - CPC"
    uint32_t tracks;          // header byte 0x30
    uint32_t sides;           // header byte 0x31
    size_t standard_length;   // standard image: every track block's length
    std::vector<size_t> offsets;  // by track index t * sides + s: block start, 0 when absent
    std::vector<size_t> lengths;  // block length
};

// Track positions; false when a track table runs past the header or a block
// past the file.
bool geometry_read(disk_view& v)
{
    const uint8_t* h = v.bytes;
    v.extended = std::memcmp(h, "EXTENDED", 8) == 0;
    if (!v.extended && std::memcmp(h, "MV - CPC", 8) != 0) return false;
    v.tracks = h[HDR_TRACKS];
    v.sides = h[HDR_SIDES];
    if (v.tracks == 0 || v.sides == 0) return false;
    v.standard_length = size_t(h[HDR_TRACK_LENGTH] | h[HDR_TRACK_LENGTH + 1] << 8);
    size_t count = size_t(v.tracks) * v.sides;
    if (v.extended && HDR_TRACK_TABLE + count > HEADER_SIZE) return false;
    v.offsets.assign(count, 0);
    v.lengths.assign(count, 0);
    size_t position = HEADER_SIZE;
    for (size_t i = 0; i < count; ++i) {
        size_t length = v.extended ? size_t(h[HDR_TRACK_TABLE + i]) * 256 : v.standard_length;
        if (length == 0 && v.extended) continue;  // absent track
        if (length < HEADER_SIZE || position > v.size || length > v.size - position) return false;
        const uint8_t* t = v.bytes + position;
        if (t[TRK_SECTOR_COUNT] > MAX_SECTOR_COUNT || t[TRK_SIZE_CODE] > MAX_SIZE_CODE) return false;
        v.offsets[i] = position;
        v.lengths[i] = length;
        position += length;
    }
    return true;
}

// Track header of track 0 side 0, or nullptr when it is absent.
const uint8_t* track_header(const disk_view& v, size_t index)
{
    if (index >= v.offsets.size() || v.lengths[index] == 0) return nullptr;
    return v.bytes + v.offsets[index];
}

const disk_format* format_choose(const disk_view& v)
{
    const uint8_t* t = track_header(v, 0);
    if (!t) return nullptr;
    const disk_format* chosen = nullptr;
    int fits = 0;
    for (const disk_format& f : formats) {
        if (t[TRK_SECTOR_COUNT] != f.sectors_per_track || v.sides != f.sides || v.tracks != f.tracks) continue;
        for (uint32_t i = 0; i < t[TRK_SECTOR_COUNT]; ++i)
            if (t[TRK_SECTOR_INFO + i * SECTOR_INFO_SIZE + 2] == f.first_sector) {
                chosen = &f;
                ++fits;
                break;
            }
    }
    return fits == 1 ? chosen : nullptr;
}

// Copies logical sector n (format sector size) to out; false when it is missing.
bool sector_read(const disk_view& v, const disk_format& f, uint32_t n, uint8_t* out)
{
    size_t index = size_t(f.reserved_tracks + n / f.sectors_per_track) * v.sides;  // side 0
    const uint8_t* t = track_header(v, index);
    if (!t) return false;
    uint8_t wanted = uint8_t(f.first_sector + n % f.sectors_per_track);
    size_t offset = HEADER_SIZE;
    for (uint32_t i = 0; i < t[TRK_SECTOR_COUNT]; ++i) {
        const uint8_t* info = t + TRK_SECTOR_INFO + i * SECTOR_INFO_SIZE;
        if (info[2] == wanted && info[1] == f.head) {
            if (offset > v.lengths[index] || f.sector_size > v.lengths[index] - offset) return false;
            std::memcpy(out, t + offset, f.sector_size);
            return true;
        }
        offset += v.extended ? size_t(info[6] | info[7] << 8) : size_t(128) << t[TRK_SIZE_CODE];
    }
    return false;
}

// NAME.EXT from the 8 + 3 characters (bit 7 already removed).
void name_format(const uint8_t* name, const uint8_t* extension, char* out)
{
    int n = NAME_LENGTH, e = EXTENSION_LENGTH;
    while (n > 0 && name[n - 1] == ' ') --n;
    while (e > 0 && extension[e - 1] == ' ') --e;
    char* p = out;
    for (int i = 0; i < n; ++i) *p++ = char(name[i]);
    *p++ = '.';
    for (int i = 0; i < e; ++i) *p++ = char(extension[i]);
    *p = 0;
}

int catalogue_read(const uint8_t* bytes, size_t size)
{
    if (size < HEADER_SIZE) return -1;
    disk_view v{bytes, size, false, 0, 0, 0, {}, {}};
    if (!geometry_read(v)) return -1;
    const disk_format* f = format_choose(v);
    if (!f) return -1;

    uint8_t directory[DIRECTORY_BLOCKS * BLOCK_SIZE];
    uint32_t sectors = uint32_t(sizeof directory / f->sector_size);
    for (uint32_t n = 0; n < sectors; ++n)
        if (!sector_read(v, *f, n, directory + n * f->sector_size)) return -1;

    directory_entry entries[CATALOGUE_MAX_NAMES];
    for (int j = 0; j < CATALOGUE_MAX_NAMES; ++j) {
        const uint8_t* e = directory + j * ENTRY_SIZE;
        uint8_t name[NAME_LENGTH], extension[EXTENSION_LENGTH];
        for (int i = 0; i < NAME_LENGTH; ++i) name[i] = e[1 + i] & 0x7F;
        for (int i = 0; i < EXTENSION_LENGTH; ++i) extension[i] = e[9 + i] & 0x7F;
        entries[j].user = e[0];
        entries[j].extent = e[12];
        name_format(name, extension, entries[j].name);
    }

    // A file's first entry has the lowest extent number of all its entries
    // (the earliest of equal ones).
    int count = 0;
    for (int j = 0; j < CATALOGUE_MAX_NAMES; ++j) {
        const directory_entry& a = entries[j];
        if (a.user == FREE_ENTRY) continue;
        bool first = true;
        for (int k = 0; k < CATALOGUE_MAX_NAMES && first; ++k) {
            const directory_entry& b = entries[k];
            if (k == j || b.user != a.user || std::strcmp(a.name, b.name) != 0) continue;
            if (b.extent < a.extent || (b.extent == a.extent && k < j)) first = false;
        }
        if (first) std::memcpy(catalogue_names[count++], a.name, CATALOGUE_NAME_SIZE);
    }
    catalogue_count = count;
    return 0;
}

}  // namespace

int disk_catalogue_read_memory(const uint8_t* bytes, size_t size)
{
    catalogue_count = 0;
    std::memset(catalogue_names, 0, sizeof catalogue_names);
    return catalogue_read(bytes, size);
}

int disk_catalogue_read(const char* path)
{
    catalogue_count = 0;
    std::memset(catalogue_names, 0, sizeof catalogue_names);
    std::vector<uint8_t> bytes;
    if (disk_file_read(path, bytes) != 0) return -1;
    return catalogue_read(bytes.data(), bytes.size());
}

void catalogue_validate()
{
    if (catalogue_count <= CATALOGUE_CHECK_ABOVE) return;
    for (int i = 0; i < catalogue_count; ++i)
        for (const char* p = catalogue_names[i]; *p; ++p) {
            const uint8_t c = uint8_t(*p);
            if (c < 0x20 || c >= 0x80) {
                catalogue_invalid = 1;
                catalogue_count = 0;
                return;
            }
        }
}
