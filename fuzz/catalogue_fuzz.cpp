// libFuzzer target for the disk catalogue reader
// (disk_catalogue_read_memory).
//
// Each input is read as a disk image. The read must return 0 or -1, leave an
// empty list on -1, and on 0 give at most 64 NUL-terminated names no longer
// than NAME.EXT (12 characters). AddressSanitizer catches any read
// outside the image through a track position, a sector offset or a sector
// length.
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
    int rc = disk_catalogue_read_memory(data, size);
    if (rc != 0 && rc != -1) fail("result");
    if (rc != 0 && catalogue_count != 0) fail("failed read left names");
    if (catalogue_count < 0 || catalogue_count > CATALOGUE_MAX_NAMES) fail("count");
    for (int i = 0; i < catalogue_count; ++i) {
        const char* name = catalogue_names[i];
        size_t length = strnlen(name, CATALOGUE_NAME_SIZE);
        if (length >= size_t(CATALOGUE_NAME_SIZE)) fail("name not terminated");
        if (length > 12) fail("name longer than NAME.EXT");
    }
    return 0;
}
