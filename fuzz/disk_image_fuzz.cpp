// libFuzzer target for the disk image loader (disk_image_load_memory), with
// the disc controller reading the disk it built.
//
// Each input is loaded into drive A. A failed load must leave the drive empty
// with the head where it was; a successful one must give a grid of tracks
// whose sector data pointers all lie inside (or at the end of) their block.
// Every block is then read whole (AddressSanitizer checks its length), and the
// controller runs Read ID and a one-sector Read data on each track of side 0,
// so that sector lengths and pointers an image chose reach the transfer code.
// A disk that loaded is written again (storage/disk_image_write.h) and the
// image written must load into drive B with the same tracks, sector IDs,
// status bytes and (when kept in its own format) sector lengths.
// LeakSanitizer catches blocks a failed load forgot to free.
//
// Seeds: DISK_IMAGE_FUZZ_WRITE_SEEDS=<dir> ./disk_image_fuzz writes small standard,
// extended and AMSDOS images into <dir> and exits.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/disk_seeds.h"
#include "storage/disk.h"
#include "storage/disk_image.h"
#include "storage/disk_image_write.h"
#include "storage/fdc.h"

#include <vector>

namespace {

constexpr uint32_t HEAD = 7;
constexpr int MAX_TRANSFER = 70000;  // bytes drained from one command

void fail(const char* what)
{
    std::fprintf(stderr, "disk_image_fuzz: %s\n", what);
    std::abort();
}

// Sends a command and drains its execution and result phases.
void fdc_command(std::initializer_list<uint8_t> bytes)
{
    for (uint8_t b : bytes) fdc_data_write(b);
    for (int i = 0; i < MAX_TRANSFER && fdc_state.phase == FDC_PHASE_EXECUTION; ++i) {
        fdc_main_status();
        fdc_data_read();
    }
    for (int i = 0; i < 16 && fdc_state.phase == FDC_PHASE_RESULT; ++i) fdc_data_read();
}

// The disk written and read back into drive B: the same disk.
void written_again(const disk_drive& d)
{
    std::vector<uint8_t> image;
    const int built = disk_image_build(d, image);
    if (built == DISK_IMAGE_NO_DISK) fail("a disk built nothing");
    if (disk_image_load_memory(image.data(), image.size(), DISK_DRIVE_B) != DISK_LOADED) fail("written image unreadable");
    const disk_drive& e = disk_drives[DISK_DRIVE_B];
    if (e.track_count != d.track_count || e.double_sided != d.double_sided) fail("written geometry differs");
    for (int c = 0; c < DISK_MAX_TRACKS; ++c)
        for (int side = 0; side < 2; ++side) {
            const disk_track& a = d.tracks[c][side];
            const disk_track& b = e.tracks[c][side];
            if (a.sector_count != b.sector_count) fail("written sector count differs");
            if (a.sector_count && a.size_code != b.size_code) fail("written size code differs");
            for (uint32_t i = 0; i < a.sector_count; ++i) {
                const disk_sector& x = a.sectors[i];
                const disk_sector& y = b.sectors[i];
                if (x.C != y.C || x.H != y.H || x.R != y.R || x.N != y.N || x.st1 != y.st1 || x.st2 != y.st2)
                    fail("written sector ID differs");
                if (built == DISK_IMAGE_BUILT && x.length != y.length) fail("written sector length differs");
            }
        }
    disk_drive_clear(DISK_DRIVE_B);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* dir = std::getenv("DISK_IMAGE_FUZZ_WRITE_SEEDS")) {
        int n = 0;
        for (const auto& image : disk_seeds::all())
            disk_seeds::write(std::string(dir) + "/seed" + std::to_string(n++) + ".dsk", image);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    disk_drive& d = disk_drives[DISK_DRIVE_A];
    d.current_track = HEAD;
    int rc = disk_image_load_memory(data, size, DISK_DRIVE_A);
    if (d.current_track != HEAD) fail("head moved");
    if (d.track_count > uint32_t(DISK_MAX_TRACKS)) fail("too many tracks");
    if (rc != DISK_LOADED && d.track_count != 0) fail("failed load left a disk");

    volatile uint32_t sum = 0;
    for (auto& cylinder : d.tracks)
        for (disk_track& t : cylinder) {
            if (rc != DISK_LOADED && (t.data || t.sector_count)) fail("failed load left a track");
            if (t.sector_count > uint32_t(DISK_MAX_SECTORS)) fail("too many sectors");
            if (!t.data && t.size) fail("size without a block");
            for (uint32_t i = 0; i < t.size; ++i) sum = sum + t.data[i];
            for (uint32_t i = 0; i < t.sector_count; ++i) {
                const uint8_t* p = t.sectors[i].data;
                if (p < t.data || p > t.data + t.size) fail("sector data outside its block");
            }
        }

    if (rc == DISK_LOADED && d.track_count) written_again(d);

    if (rc == DISK_LOADED && d.track_count) {
        fdc_reset();
        fdc_motor_write(1);
        fdc_command({0x08});
        fdc_command({0x08});
        uint32_t tracks = d.track_count < 12 ? d.track_count : 12;
        for (uint32_t c = 0; c < tracks; ++c) {
            fdc_command({0x0F, 0x00, uint8_t(c)});
            fdc_command({0x08});
            const disk_track& t = d.tracks[c][0];
            fdc_command({0x4A, 0x00});
            if (t.sector_count) {
                const disk_sector& s = t.sectors[t.sector_count - 1];
                fdc_command({0x46, 0x00, s.C, s.H, s.R, s.N, s.R, 0x2A, 0xFF});
                fdc_command({0x42, 0x00, s.C, s.H, 1, s.N, 2, 0x2A, 0xFF});
            }
        }
        fdc_motor_write(0);
    }
    disk_drive_clear(DISK_DRIVE_A);
    return 0;
}
