// libFuzzer target for the disk catalogue reader, fed as the program feeds
// it: each input goes through the disk image loader into drive A
// (disk_image_load_memory), and the catalogue is read from the drive's parsed
// tracks (disk_catalogue_read_drive).
//
// The read must return 0 or -1, -1 when the loader refused the image, leave
// an empty list on -1, and on 0 give at most 64 NUL-terminated names no
// longer than NAME.EXT (12 characters); reading the same bytes through the
// loader's staging record (disk_catalogue_read_memory) must give the same
// list. AddressSanitizer catches any read outside a track's block through a
// sector pointer or a sector length.
//
// Seeds: CATALOGUE_FUZZ_WRITE_SEEDS=<dir> ./catalogue_fuzz writes AMSDOS data-
// and system-format disks of a few kilobytes (and the other disk seeds) into
// <dir> and exits.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/disk_seeds.h"
#include "storage/catalogue.h"
#include "storage/disk.h"
#include "storage/disk_image.h"

namespace {

void fail(const char* what)
{
    std::fprintf(stderr, "catalogue_fuzz: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* dir = std::getenv("CATALOGUE_FUZZ_WRITE_SEEDS")) {
        int n = 0;
        for (const auto& image : disk_seeds::all())
            disk_seeds::write(std::string(dir) + "/seed" + std::to_string(n++) + ".dsk", image);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int loaded = disk_image_load_memory(data, size, DISK_DRIVE_A);
    const int rc = disk_catalogue_read_drive(disk_drives[DISK_DRIVE_A]);
    if (rc != 0 && rc != -1) fail("result");
    if (loaded != DISK_LOADED && rc != -1) fail("a list from a refused image");
    if (rc != 0 && catalogue_count != 0) fail("failed read left names");
    if (catalogue_count < 0 || catalogue_count > CATALOGUE_MAX_NAMES) fail("count");
    for (int i = 0; i < catalogue_count; ++i) {
        const char* name = catalogue_names[i];
        size_t length = strnlen(name, CATALOGUE_NAME_SIZE);
        if (length >= size_t(CATALOGUE_NAME_SIZE)) fail("name not terminated");
        if (length > 12) fail("name longer than NAME.EXT");
    }
    static char listed[CATALOGUE_MAX_NAMES][CATALOGUE_NAME_SIZE];
    const int count = catalogue_count;
    std::memcpy(listed, catalogue_names, sizeof listed);
    if (disk_catalogue_read_memory(data, size) != rc || catalogue_count != count)
        fail("the staged image lists otherwise than the drive");
    for (int i = 0; i < count; ++i)
        if (std::strcmp(listed[i], catalogue_names[i]) != 0) fail("the staged image names otherwise than the drive");
    disk_drive_clear(DISK_DRIVE_A);
    return 0;
}
