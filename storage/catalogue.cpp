// Disk catalogue reader: format choice, block reads and the directory walk,
// over a disk the image loader parsed.
//
// Logical sector n of a format lies on track (reserved + n / 9), side 0, as
// the sector with ID R = first + n % 9 and H = 0; block b is logical sectors
// 2b and 2b + 1. Directory entry (32 bytes):
//   0 user (0xE5 free) | 1-8 name | 9-11 extension | 12 extent | 13-31 unused here
// Bit 7 of the name and extension characters holds attributes and is removed.
#include "storage/catalogue.h"

#include <cstring>
#include <vector>

#include "storage/disk.h"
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
    uint32_t tracks;            // tracks per side (of the standard disk; not part of the fit)
    uint32_t sides;             // sides (likewise)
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

constexpr uint8_t MAX_SIZE_CODE = 6;  // a track whose size code is above this gives no list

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

uint32_t side_count(const disk_drive& d) { return d.double_sided ? 2 : 1; }

// True when every track of the disk has a size code the formats know.
bool size_codes_valid(const disk_drive& d)
{
    for (uint32_t c = 0; c < d.track_count && c < uint32_t(DISK_MAX_TRACKS); ++c)
        for (uint32_t s = 0; s < side_count(d); ++s)
            if (d.tracks[c][s].size_code > MAX_SIZE_CODE) return false;
    return true;
}

// The format whose sector IDs and sector count track 0 side 0 has, when
// exactly one fits. The directory lies on side 0 at the start of the disk, so
// the disk's track and side counts do not matter: 42- and 80-track and
// double-sided disks are read like 40-track single-sided ones.
const disk_format* format_choose(const disk_drive& d)
{
    const disk_track& t = d.tracks[0][0];
    const disk_format* chosen = nullptr;
    int fits = 0;
    for (const disk_format& f : formats) {
        if (t.sector_count != f.sectors_per_track) continue;
        for (uint32_t i = 0; i < t.sector_count; ++i)
            if (t.sectors[i].R == f.first_sector) {
                chosen = &f;
                ++fits;
                break;
            }
    }
    return fits == 1 ? chosen : nullptr;
}

// Copies logical sector n (format sector size) to out; false when it is
// missing or its bytes run past the track's data block.
bool sector_read(const disk_drive& d, const disk_format& f, uint32_t n, uint8_t* out)
{
    const uint32_t cylinder = f.reserved_tracks + n / f.sectors_per_track;
    if (cylinder >= d.track_count || cylinder >= uint32_t(DISK_MAX_TRACKS)) return false;
    const disk_track& t = d.tracks[cylinder][0];
    const uint8_t wanted = uint8_t(f.first_sector + n % f.sectors_per_track);
    const uint32_t count = t.sector_count < uint32_t(DISK_MAX_SECTORS) ? t.sector_count : uint32_t(DISK_MAX_SECTORS);
    for (uint32_t i = 0; i < count; ++i) {
        const disk_sector& s = t.sectors[i];
        if (s.R != wanted || s.H != f.head) continue;
        if (!t.data || s.data < t.data || s.data > t.data + t.size) return false;
        if (f.sector_size > size_t(t.data + t.size - s.data)) return false;
        std::memcpy(out, s.data, f.sector_size);
        return true;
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

int catalogue_read(const disk_drive& d)
{
    if (d.track_count == 0 || !size_codes_valid(d)) return -1;
    const disk_format* f = format_choose(d);
    if (!f) return -1;

    uint8_t directory[DIRECTORY_BLOCKS * BLOCK_SIZE];
    uint32_t sectors = uint32_t(sizeof directory / f->sector_size);
    for (uint32_t n = 0; n < sectors; ++n)
        if (!sector_read(d, *f, n, directory + n * f->sector_size)) return -1;

    directory_entry entries[CATALOGUE_MAX_NAMES] = {};  // names NUL-padded: the list is copied whole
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

void list_clear()
{
    catalogue_count = 0;
    std::memset(catalogue_names, 0, sizeof catalogue_names);
}

}  // namespace

int disk_catalogue_read_drive(const disk_drive& disk)
{
    list_clear();
    return catalogue_read(disk);
}

int disk_catalogue_read_memory(const uint8_t* bytes, size_t size)
{
    list_clear();
    if (disk_image_stage(bytes, size) != DISK_LOADED) return -1;
    const disk_drive* staged = disk_image_staged();
    const int rc = staged ? catalogue_read(*staged) : -1;
    disk_image_unstage();
    return rc;
}

int disk_catalogue_read(const char* path)
{
    list_clear();
    std::vector<uint8_t> bytes;
    if (disk_file_read(path, bytes) != 0) return -1;
    return disk_catalogue_read_memory(bytes.data(), bytes.size());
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
