// libFuzzer target for the zip layer (zip_find_entry, zip_extract_entry) and
// what the disk loader does with an extracted entry.
//
// minizip reads archives from files, so each input is written to one scratch
// file (created once with mkstemp under TMPDIR, removed at exit). The disk
// and snapshot searches run on it; a found disk entry is extracted, loaded
// into drive A from memory and catalogued from the drive, then freed.
// AddressSanitizer and LeakSanitizer watch the archive handles, the growing
// extraction block and the loaders.
//
// Seeds: ZIP_FUZZ_WRITE_SEEDS=<dir> ./zip_fuzz writes archives (deflated and
// stored disk entries, a directory entry, a snapshot-named entry) into <dir>
// and exits.
#include <minizip/zip.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/disk_seeds.h"
#include "storage/catalogue.h"
#include "storage/disk.h"
#include "storage/disk_image.h"
#include "storage/zip_archive.h"

namespace {

std::string scratch_path;

void scratch_remove()
{
    if (!scratch_path.empty()) unlink(scratch_path.c_str());
}

void seed_zip(const std::string& path, const std::vector<std::pair<std::string, std::vector<uint8_t>>>& entries,
              int method)
{
    zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    if (!zip) return;
    for (const auto& e : entries) {
        zip_fileinfo info{};
        zipOpenNewFileInZip(zip, e.first.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method,
                            method ? Z_DEFAULT_COMPRESSION : 0);
        zipWriteInFileInZip(zip, e.second.data(), unsigned(e.second.size()));
        zipCloseFileInZip(zip);
    }
    zipClose(zip, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* dir = std::getenv("ZIP_FUZZ_WRITE_SEEDS")) {
        std::string d = dir;
        std::vector<uint8_t> text = {'h', 'i'};
        seed_zip(d + "/deflated.zip", {{"README.TXT", text}, {"GAME.DSK", disk_seeds::amsdos_small(0xC1)}},
                 Z_DEFLATED);
        seed_zip(d + "/stored.zip", {{"DIR/", {}}, {"Game.dsk", disk_seeds::extended_small()}}, 0);
        seed_zip(d + "/snapshot.zip", {{"SAVES/GAME.SNA", text}, {"std.dsk", disk_seeds::standard_small()}},
                 Z_DEFLATED);
        std::exit(0);
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zip_fuzz_XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    int fd = mkstemp(buffer.data());
    if (fd < 0) {
        std::perror("zip_fuzz: mkstemp");
        std::exit(1);
    }
    close(fd);
    scratch_path = buffer.data();
    std::atexit(scratch_remove);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::FILE* f = std::fopen(scratch_path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    zip_find_entry(scratch_path.c_str(), "sna");
    const char* found = zip_find_entry(scratch_path.c_str(), "dsk");
    if (!found) return 0;
    std::string entry = found;
    size_t length = 0;
    uint8_t* bytes = zip_extract_entry(scratch_path.c_str(), entry.c_str(), &length);
    if (bytes) {
        disk_image_load_memory(bytes, length, DISK_DRIVE_A);
        disk_catalogue_read_drive(disk_drives[DISK_DRIVE_A]);
        std::free(bytes);
    }
    disk_drive_clear(DISK_DRIVE_A);
    return 0;
}
