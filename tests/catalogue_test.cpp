// Disk catalogue: directories written into data- and system-format images
// built here (40, 42 and 80 tracks, one and two sides), the format fit rule,
// extents and users, images that give no list, and the shared disks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/settings.h"
#include "storage/catalogue.h"
#include "storage/disk.h"
#include "storage/disk_image.h"
#include "tests/disk_image_builder.h"
#include "userdata/game_files.h"

namespace {

struct dir_entry {
    uint8_t user;     // 0xE5: free
    const char* name; // 8 characters, blank padded
    const char* ext;  // 3 characters
    uint8_t extent;   // extent number
};

// An AMSDOS disk (first sector 0xC1 for data, 0x41 for system), 40 tracks
// and one side unless said otherwise, with the sectors interleaved on each
// track and the entries written into the directory (blocks 0 and 1, side 0)
// in order; the rest of it is free.
test_disk amsdos_disk(uint8_t first, const std::vector<dir_entry>& entries, int cylinders = 40, int sides = 1)
{
    test_disk d;
    d.cylinders = cylinders;
    d.sides = sides;
    for (int c = 0; c < cylinders; ++c)
        for (int s = 0; s < sides; ++s) d.tracks.push_back(test_track_make(c, s, 9, first, 2, 5));
    std::vector<uint8_t> directory(2048, 0xE5);
    for (size_t j = 0; j < entries.size(); ++j) {
        uint8_t* e = &directory[j * 32];
        e[0] = entries[j].user;
        std::memcpy(e + 1, entries[j].name, 8);
        std::memcpy(e + 9, entries[j].ext, 3);
        e[12] = entries[j].extent;
        std::memset(e + 13, 0, 19);
    }
    int track = first == 0x41 ? 2 : 0;
    for (int n = 0; n < 4; ++n)
        for (test_sector& s : d.track(track).sectors)
            if (s.R == first + n) s.data.assign(directory.begin() + n * 512, directory.begin() + (n + 1) * 512);
    return d;
}

std::vector<std::string> listed()
{
    std::vector<std::string> names;
    for (int i = 0; i < catalogue_count; ++i) names.push_back(catalogue_names[i]);
    return names;
}

class Catalogue : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(dir.path().empty()); }

    // Reads the disk from a standard and an extended file, a ".dsz" and
    // memory; all four must agree. Returns the result of the first.
    int read_all_ways(const test_disk& d, std::vector<std::string>& names)
    {
        std::vector<uint8_t> standard = standard_image(d), extended = extended_image(d);
        int rc = disk_catalogue_read(dir.write("std.dsk", standard).c_str());
        names = listed();
        EXPECT_EQ(disk_catalogue_read(dir.write("ext.dsk", extended).c_str()), rc);
        EXPECT_EQ(listed(), names);
        EXPECT_EQ(disk_catalogue_read(dir.write_gzip("gz.DSZ", extended).c_str()), rc);
        EXPECT_EQ(listed(), names);
        EXPECT_EQ(disk_catalogue_read_memory(standard.data(), standard.size()), rc);
        EXPECT_EQ(listed(), names);
        return rc;
    }

    scratch_dir dir;
};

TEST_F(Catalogue, data_and_system_disks_list_their_files_in_directory_order)
{
    std::vector<dir_entry> entries = {
        {0, "GAME    ", "BAS", 0},
        {0xE5, "DELETED ", "BIN", 0},
        {0, "GAME    ", "BIN", 0},
        {0, "LOADER  ", "   ", 0},
    };
    for (uint8_t first : {uint8_t(0xC1), uint8_t(0x41)}) {
        SCOPED_TRACE(int(first));
        std::vector<std::string> names;
        ASSERT_EQ(read_all_ways(amsdos_disk(first, entries), names), 0);
        EXPECT_EQ(names, (std::vector<std::string>{"GAME.BAS", "GAME.BIN", "LOADER."}));
    }
}

TEST_F(Catalogue, extents_users_and_attribute_bits)
{
    std::vector<dir_entry> entries = {
        {0, "BIG     ", "BIN", 1},        // extent 1 before extent 0
        {0, "SMALL   ", "BA\xD3", 0},     // attribute bit on the last character: SMALL.BAS
        {0, "BIG     ", "BIN", 0},        // the file is listed here
        {1, "SMALL   ", "BAS", 0},        // same name, other user: listed again
        {0, "BIG     ", "BIN", 2},
        {0, "ONLY    ", "EX1", 3},        // lowest extent present counts as the first
        {0, "ONLY    ", "EX1", 0x83},     // extents compare unsigned
    };
    std::vector<std::string> names;
    ASSERT_EQ(read_all_ways(amsdos_disk(0xC1, entries), names), 0);
    EXPECT_EQ(names, (std::vector<std::string>{"SMALL.BAS", "BIG.BIN", "SMALL.BAS", "ONLY.EX1"}));
}

TEST_F(Catalogue, a_full_directory_lists_64_names)
{
    std::vector<dir_entry> entries;
    std::vector<std::string> names(64);
    for (int j = 0; j < 64; ++j) {
        names[j] = "FILE" + std::to_string(j / 10) + std::to_string(j % 10) + "  ";
        entries.push_back({0, names[j].c_str(), "DAT", 0});
    }
    std::vector<std::string> list;
    ASSERT_EQ(read_all_ways(amsdos_disk(0xC1, entries), list), 0);
    ASSERT_EQ(list.size(), 64u);
    EXPECT_EQ(list[63], "FILE63.DAT");
}

// The directory is on track 0 side 0 (data) or track 2 side 0 (system)
// whatever the disk's size: 42- and 80-track disks and double-sided ones,
// which the drive reads like any other, list their files too.
TEST_F(Catalogue, disks_of_any_track_and_side_count_list_their_files)
{
    const std::vector<dir_entry> entries = {{0, "GAME    ", "BAS", 0}, {0, "LOADER  ", "BIN", 0}};
    const struct {
        int cylinders, sides;
    } sizes[] = {{42, 1}, {80, 1}, {40, 2}, {80, 2}, {3, 1}};
    for (uint8_t first : {uint8_t(0xC1), uint8_t(0x41)})
        for (const auto& size : sizes) {
            SCOPED_TRACE(std::to_string(first) + ": " + std::to_string(size.cylinders) + " tracks, " +
                         std::to_string(size.sides) + " sides");
            std::vector<std::string> names;
            ASSERT_EQ(read_all_ways(amsdos_disk(first, entries, size.cylinders, size.sides), names), 0);
            EXPECT_EQ(names, (std::vector<std::string>{"GAME.BAS", "LOADER.BIN"}));
        }
    // Side 1 plays no part: another format's IDs there change nothing.
    test_disk mixed = amsdos_disk(0xC1, entries, 40, 2);
    mixed.track(0, 1) = test_track_make(0, 1, 9, 0x41);
    std::vector<std::string> names;
    ASSERT_EQ(read_all_ways(mixed, names), 0);
    EXPECT_EQ(names, (std::vector<std::string>{"GAME.BAS", "LOADER.BIN"}));
    // A system disk too short for its directory track has no list.
    test_disk short_system = amsdos_disk(0x41, entries);
    short_system.cylinders = 2;
    short_system.tracks.resize(2);
    EXPECT_EQ(read_all_ways(short_system, names), -1);
}

// Disks the emulated drive may read but that give no list, and broken files.
struct no_list_case {
    const char* what;
    void (*change)(test_disk&);
};

const no_list_case no_list_cases[] = {
    {"both formats fit", [](test_disk& d) { d.track(0).sectors[3].R = 0x41; }},
    {"8 sectors on track 0", [](test_disk& d) { d.track(0).sectors.pop_back(); }},
    {"directory sector missing", [](test_disk& d) {
         for (test_sector& s : d.track(0).sectors)
             if (s.R == 0xC3) s.R = 0xCA;
     }},
    {"directory sector on head 1", [](test_disk& d) {
         for (test_sector& s : d.track(0).sectors)
             if (s.R == 0xC2) s.H = 1;
     }},
    {"size code 7 on a far track", [](test_disk& d) { d.track(30).size_code = 7; }},
    {"30 sectors declared", [](test_disk& d) { d.track(12).header_sectors = 30; }},
    {"0 sides", [](test_disk& d) { d.sides = 0; }},
};

TEST_F(Catalogue, disks_without_exactly_one_fitting_format_give_no_list)
{
    std::vector<dir_entry> entries = {{0, "GAME    ", "BAS", 0}};
    for (const no_list_case& c : no_list_cases) {
        SCOPED_TRACE(c.what);
        test_disk d = amsdos_disk(0xC1, entries);
        c.change(d);
        std::vector<std::string> names;
        EXPECT_EQ(read_all_ways(d, names), -1);
        EXPECT_TRUE(names.empty());
    }
}

TEST_F(Catalogue, broken_files_give_no_list)
{
    std::vector<uint8_t> good = standard_image(amsdos_disk(0xC1, {{0, "GAME    ", "BAS", 0}}));
    ASSERT_EQ(disk_catalogue_read_memory(good.data(), good.size()), 0);
    ASSERT_EQ(catalogue_count, 1);

    std::vector<uint8_t> cut(good.begin(), good.end() - 1);  // last track short
    EXPECT_EQ(disk_catalogue_read_memory(cut.data(), cut.size()), -1);
    EXPECT_EQ(catalogue_count, 0);
    EXPECT_EQ(disk_catalogue_read_memory(good.data(), 255), -1);
    std::vector<uint8_t> magic = good;
    magic[0] = 'm';
    EXPECT_EQ(disk_catalogue_read_memory(magic.data(), magic.size()), -1);
    std::vector<uint8_t> short_tracks = good;
    short_tracks[0x32] = 0xFF;  // common length below a track header
    short_tracks[0x33] = 0;
    EXPECT_EQ(disk_catalogue_read_memory(short_tracks.data(), short_tracks.size()), -1);
    EXPECT_EQ(disk_catalogue_read(dir.file("absent.dsk").c_str()), -1);

    // Extended: a directory track absent from the file, a table running past
    // the header (a geometry of 255 x 255 tracks).
    test_disk absent = amsdos_disk(0xC1, {{0, "GAME    ", "BAS", 0}});
    absent.track(0).present = false;
    std::vector<uint8_t> ext = extended_image(absent);
    EXPECT_EQ(disk_catalogue_read_memory(ext.data(), ext.size()), -1);
    ext = extended_image(amsdos_disk(0xC1, {}));
    ext[0x30] = 0xFF;
    ext[0x31] = 0xFF;
    EXPECT_EQ(disk_catalogue_read_memory(ext.data(), ext.size()), -1);
    // A directory sector stored last on its track with only 100 bytes: its
    // 512 bytes would run past the track block.
    test_disk short_sector = amsdos_disk(0xC1, {{0, "GAME    ", "BAS", 0}});
    std::vector<test_sector>& list = short_sector.track(0).sectors;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].R == 0xC4) {
            test_sector last = list[i];
            last.data.resize(100);
            list.erase(list.begin() + long(i));
            list.push_back(last);
            break;
        }
    ext = extended_image(short_sector);
    EXPECT_EQ(disk_catalogue_read_memory(ext.data(), ext.size()), -1);
}

// disk_load marks a long list with control characters as garbage.
TEST_F(Catalogue, disk_load_flags_long_lists_with_control_characters)
{
    cpc_settings_record saved = cpc_settings;
    cpc_settings.cpc_reset_load_disk = 0;
    std::snprintf(cpc_settings.home_dir, sizeof cpc_settings.home_dir, "%s", dir.path().c_str());
    std::vector<std::string> names(21);
    for (int j = 0; j < 21; ++j) names[j] = "F" + std::to_string(j / 10) + std::to_string(j % 10) + "     ";
    names[5][2] = '\x01';
    for (int count : {20, 21}) {
        std::vector<dir_entry> entries;
        for (int j = 0; j < count; ++j) entries.push_back({0, names[j].c_str(), "BIN", 0});
        std::string path = dir.write("garbage.dsk", standard_image(amsdos_disk(0xC1, entries)));
        catalogue_invalid = 1;
        ASSERT_EQ(disk_load(path.c_str(), 'A', 0), DISK_LOADED);
        SCOPED_TRACE(count);
        EXPECT_EQ(catalogue_invalid, count > 20 ? 1 : 0);
        EXPECT_EQ(catalogue_count, count > 20 ? 0 : count);
    }
    disk_drive_clear(DISK_DRIVE_A);
    cpc_settings = saved;
}

struct shared_case {
    const char* file;
    std::vector<std::string> names;  // empty: no list
};

TEST_F(Catalogue, shared_disks)
{
    const shared_case cases[] = {
        {"fractoid.dsk", {"FRACTOID.BIN"}},
        {"foursome.dsk", {"FOURSOME."}},
        {"sphere.dsk", {"SPHERE.BIN", "SPHERE.BK4", "SPHERE.BK5", "SPHERE.BK6", "SPHERE.BK7", "NEED128K.DTC",
                        "SPHERE.BAS"}},
        {"wolfenstrad.dsk", {"MAIN.BIN", "RUNSEQ1.BIN", "RUNSEQ2.BIN", "WOLF.BIN", "-WOLF.BAS"}},  // 42 tracks
        {"dtc_cpc.dsk", {"-DTC."}},                                                          // 42 tracks
        {"6128sp_1.dsk", {"C10CPM3.EMS", "BANKMAN.BAS", "PROFILE.ENG", "SUBMIT.COM", "SETKEYS.COM", "KEYS.CCP",
                          "LANGUAGE.COM", "SET24X80.COM", "PALETTE.COM", "SETSIO.COM", "SETLST.COM", "DISCKIT3.COM",
                          "DATE.COM", "DEVICE.COM", "DIR.COM", "ED.COM", "ERASE.COM", "GET.COM", "PIP.COM", "PUT.COM",
                          "RENAME.COM", "SHOW.COM", "TYPE.COM", "SET.COM", "SETDEF.COM", "AMSDOS.COM", "BANKMAN.BIN",
                          "KEYS.WP"}},  // CP/M Plus, system format, 43 tracks
    };
    int tested = 0;
    for (const shared_case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string path = std::string(CPC_SHARED_DIR) + "/software/" + c.file;
        std::vector<uint8_t> bytes = file_bytes(path);
        if (bytes.empty()) continue;
        ++tested;
        EXPECT_EQ(disk_catalogue_read(path.c_str()), c.names.empty() ? -1 : 0);
        EXPECT_EQ(listed(), c.names);
        EXPECT_EQ(disk_catalogue_read(dir.write_gzip("shared.dsz", bytes).c_str()), c.names.empty() ? -1 : 0);
        EXPECT_EQ(listed(), c.names);
    }
    if (tested == 0) GTEST_SKIP() << "no disk images in " CPC_SHARED_DIR "/software";
}

}  // namespace
