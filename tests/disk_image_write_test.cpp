// The disk image writer: a disk read from an image and written again gives
// back the same image (standard and extended, weak sectors, unformatted
// tracks, odd IDs and status bytes), a layout the standard format cannot hold
// comes out extended, a track formatted beyond the disk's cylinders is kept,
// the controller's Format track round-trips, and the blank disk is an empty
// data disk.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/machine.h"
#include "core/settings.h"
#include "storage/catalogue.h"
#include "storage/disk.h"
#include "storage/disk_image.h"
#include "storage/disk_image_write.h"
#include "storage/fdc.h"
#include "tests/disk_image_builder.h"

namespace {

class DiskImageWrite : public ::testing::Test {
protected:
    void SetUp() override { disk_drive_clear(DISK_DRIVE_A); }
    void TearDown() override { disk_drive_clear(DISK_DRIVE_A); }

    // The image parsed into drive A, then built again.
    static std::vector<uint8_t> reload_and_build(const std::vector<uint8_t>& image, int* result = nullptr)
    {
        EXPECT_EQ(disk_image_load_memory(image.data(), image.size(), DISK_DRIVE_A), DISK_LOADED);
        std::vector<uint8_t> out;
        const int rc = disk_image_build(disk_drives[DISK_DRIVE_A], out);
        if (result) *result = rc;
        return out;
    }
};

// Everything a drive record holds of its disk, as text, to compare two disks.
std::string disk_summary(const disk_drive& d)
{
    std::string s = "cylinders " + std::to_string(d.track_count) + " sides " + std::to_string(d.double_sided + 1) +
                    (d.extended ? " extended\n" : " standard\n");
    for (uint32_t c = 0; c < DISK_MAX_TRACKS; ++c)
        for (int side = 0; side < 2; ++side) {
            const disk_track& t = d.tracks[c][side];
            if (t.sector_count == 0) continue;
            s += std::to_string(c) + "/" + std::to_string(side) + " N" + std::to_string(t.size_code) + " gap " +
                 std::to_string(t.gap3) + " fill " + std::to_string(t.filler) + ":";
            for (uint32_t i = 0; i < t.sector_count; ++i) {
                const disk_sector& x = t.sectors[i];
                char id[64];
                std::snprintf(id, sizeof id, " %02X%02X%02X%02X/%02X%02X/%u", x.C, x.H, x.R, x.N, x.st1, x.st2,
                              unsigned(x.length));
                s += id;
                uint32_t sum = 0;
                for (uint32_t k = 0; k < x.length && x.data + k < t.data + t.size; ++k) sum = sum * 31 + x.data[k];
                s += "#" + std::to_string(sum);
            }
            s += "\n";
        }
    return s;
}

TEST_F(DiskImageWrite, ImagesWrittenAgainAreTheSameBytes)
{
    struct image_case {
        const char* what;
        test_disk disk;
        bool extended;
    };
    std::vector<image_case> cases;
    cases.push_back({"standard data disk", test_disk_make(40, 1, 9), false});
    cases.push_back({"standard, two sides", test_disk_make(42, 2, 9, 0x41), false});
    {
        // 128-byte sectors: a block length that is no multiple of 256 is kept.
        test_disk d = test_disk_make(3, 1, 3, 0x01, 0);
        cases.push_back({"standard, small sectors", d, false});
    }
    {
        test_disk d = test_disk_make(41, 1, 9);
        d.track(40) = test_track{};  // a header with no sectors: unformatted
        d.track(40).size_code = 2;
        cases.push_back({"standard with an unformatted track", d, false});
    }
    {
        test_disk d = test_disk_make(40, 2, 9);
        d.track(3, 1).present = false;                       // absent: unformatted
        d.track(2, 0).sectors[4].data.resize(3 * 512, 0x5A);  // weak: three copies
        d.track(2, 0).sectors[4].st1 = 0x20;
        d.track(2, 0).sectors[4].st2 = 0x20;
        d.track(5, 0).sectors[0].C = 0xFF;                   // odd IDs
        d.track(5, 0).sectors[1].R = 0x41;
        d.track(5, 0).sectors[2].N = 6;
        d.track(5, 0).sectors[3].st2 = 0x40;                 // deleted data
        d.track(6, 1) = test_track_make(6, 1, 18, 0x01, 1);  // another layout on one track
        d.track(7, 0).sectors.resize(1);                     // a short sector
        d.track(7, 0).sectors[0].data.resize(100);
        cases.push_back({"extended: weak, absent, odd IDs", d, true});
    }
    for (const image_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> image = c.extended ? extended_image(c.disk) : standard_image(c.disk);
        int result = -1;
        const std::vector<uint8_t> again = reload_and_build(image, &result);
        EXPECT_EQ(result, DISK_IMAGE_BUILT);
        EXPECT_TRUE(again == image) << "sizes " << again.size() << " and " << image.size();
        const std::string before = disk_summary(disk_drives[DISK_DRIVE_A]);
        ASSERT_EQ(disk_image_load_memory(again.data(), again.size(), DISK_DRIVE_A), DISK_LOADED);
        EXPECT_EQ(disk_summary(disk_drives[DISK_DRIVE_A]), before);
    }
    // An extended track whose one sector says it stores nothing, in a block
    // of 512 bytes: the block comes back as it was (a track header alone
    // would not load).
    std::vector<uint8_t> image = extended_image(test_disk_make(2, 1, 1));
    image[256 + 0x18 + 6] = 0;
    image[256 + 0x18 + 7] = 0;
    const std::vector<uint8_t> again = reload_and_build(image);
    EXPECT_TRUE(again == image) << "sizes " << again.size() << " and " << image.size();
}

// A standard disk one of whose sectors no longer has the track's size is
// written as an extended image, which keeps it as it is.
TEST_F(DiskImageWrite, AStandardLayoutThatNoLongerFitsIsWrittenExtended)
{
    const std::vector<uint8_t> image = standard_image(test_disk_make(40, 1, 9));
    ASSERT_EQ(disk_image_load_memory(image.data(), image.size(), DISK_DRIVE_A), DISK_LOADED);
    disk_drives[DISK_DRIVE_A].tracks[7][0].sectors[8].length = 256;  // half a sector stored
    const std::string before = disk_summary(disk_drives[DISK_DRIVE_A]);
    std::vector<uint8_t> out;
    EXPECT_EQ(disk_image_build(disk_drives[DISK_DRIVE_A], out), DISK_IMAGE_NOW_EXTENDED);
    ASSERT_GE(out.size(), 256u);
    EXPECT_EQ(std::memcmp(out.data(), "EXTENDED", 8), 0);
    ASSERT_EQ(disk_image_load_memory(out.data(), out.size(), DISK_DRIVE_A), DISK_LOADED);
    std::string after = disk_summary(disk_drives[DISK_DRIVE_A]);
    after.replace(after.find(" extended"), 9, " standard");
    EXPECT_EQ(after, before);
    // No disk, nothing built.
    disk_drive_clear(DISK_DRIVE_A);
    EXPECT_EQ(disk_image_build(disk_drives[DISK_DRIVE_A], out), DISK_IMAGE_NO_DISK);
    EXPECT_TRUE(out.empty());
}

// Format track through the controller's ports on cylinder 41 of a 40-track
// disk, in another layout: the image gets the cylinder, with the IDs, the
// gap and the filler sent.
TEST_F(DiskImageWrite, TheControllersFormatRoundTrips)
{
    std::vector<uint8_t> work(128 * 1024);
    uint8_t* const saved_work = work_buffer;
    work_buffer = work.data();
    const int32_t saved_limit = cpc_settings.max_format_track;
    cpc_settings.max_format_track = 5990;
    const std::vector<uint8_t> image = standard_image(test_disk_make(40, 1, 9));
    ASSERT_EQ(disk_image_load_memory(image.data(), image.size(), DISK_DRIVE_A), DISK_LOADED);
    const uint32_t changes = disk_change_count;
    fdc_reset();
    fdc_motor_write(1);
    for (uint8_t b : {0x0F, 0x00, 41}) fdc_data_write(b);  // seek to cylinder 41
    // Format: 10 sectors of 256 bytes (N = 1), GPL 0x2A, filler 0xAA.
    for (uint8_t b : {0x4D, 0x00, 0x01, 10, 0x2A, 0xAA}) fdc_data_write(b);
    for (int i = 0; i < 10; ++i)
        for (uint8_t b : {uint8_t(41), uint8_t(0), uint8_t(0x10 + (i * 3) % 10), uint8_t(1)}) fdc_data_write(b);
    for (int i = 0; i < 7; ++i) fdc_data_read();  // the result
    work_buffer = saved_work;
    cpc_settings.max_format_track = saved_limit;
    EXPECT_EQ(disk_drives[DISK_DRIVE_A].modified, 1u);
    EXPECT_NE(disk_change_count, changes);

    std::vector<uint8_t> out;
    ASSERT_EQ(disk_image_build(disk_drives[DISK_DRIVE_A], out), DISK_IMAGE_BUILT);
    ASSERT_EQ(disk_image_load_memory(out.data(), out.size(), DISK_DRIVE_A), DISK_LOADED);
    const disk_drive& d = disk_drives[DISK_DRIVE_A];
    EXPECT_EQ(d.track_count, 42u);
    EXPECT_EQ(d.extended, 0) << "the standard format holds it";
    const disk_track& t = d.tracks[41][0];
    ASSERT_EQ(t.sector_count, 10u);
    EXPECT_EQ(t.size_code, 1);
    EXPECT_EQ(t.gap3, 0x2A);
    EXPECT_EQ(t.filler, 0xAA);
    for (uint32_t i = 0; i < 10; ++i) {
        EXPECT_EQ(t.sectors[i].R, 0x10 + (i * 3) % 10) << i;
        EXPECT_EQ(t.sectors[i].data[0], 0xAA) << i;
        EXPECT_EQ(t.sectors[i].data[255], 0xAA) << i;
    }
    EXPECT_EQ(d.tracks[40][0].sector_count, 0u) << "the cylinder between stays unformatted";
    EXPECT_EQ(d.tracks[39][0].sector_count, 9u);
}

TEST_F(DiskImageWrite, TheBlankDiskIsAnEmptyDataDisk)
{
    std::vector<uint8_t> blank;
    disk_image_blank(blank);
    EXPECT_EQ(blank.size(), 256u + 40u * 0x1300u);
    ASSERT_EQ(disk_image_load_memory(blank.data(), blank.size(), DISK_DRIVE_A), DISK_LOADED);
    const disk_drive& d = disk_drives[DISK_DRIVE_A];
    EXPECT_EQ(d.track_count, 40u);
    EXPECT_EQ(d.double_sided, 0u);
    const uint8_t order[] = {0xC1, 0xC6, 0xC2, 0xC7, 0xC3, 0xC8, 0xC4, 0xC9, 0xC5};
    for (uint32_t c = 0; c < 40; ++c) {
        const disk_track& t = d.tracks[c][0];
        ASSERT_EQ(t.sector_count, 9u) << c;
        for (uint32_t i = 0; i < 9; ++i) {
            EXPECT_EQ(t.sectors[i].C, c);
            EXPECT_EQ(t.sectors[i].R, order[i]);
            EXPECT_EQ(t.sectors[i].N, 2);
        }
        for (uint32_t k = 0; k < t.size; ++k) ASSERT_EQ(t.data[k], 0xE5) << c << " " << k;
    }
    EXPECT_EQ(disk_catalogue_read_drive(d), 0);
    EXPECT_EQ(catalogue_count, 0);
    // Written again: the same bytes.
    std::vector<uint8_t> again;
    EXPECT_EQ(disk_image_build(d, again), DISK_IMAGE_BUILT);
    EXPECT_TRUE(again == blank);
}

}  // namespace
