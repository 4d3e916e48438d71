// Disk image loading: both formats and their limits, gzip and zip sources,
// the result codes of broken images, the drive left by a failed load, and the
// user-level load into drives A and B.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "core/settings.h"
#include "storage/catalogue.h"
#include "storage/disk.h"
#include "storage/disk_image.h"
#include "storage/zip_archive.h"
#include "tests/disk_image_builder.h"
#include "userdata/game_files.h"

namespace {

// Checks how disk images are turned into the global drive records, by building images in memory,
// damaging some of them, and comparing what a load leaves behind. Images go through a scratch
// directory to disk_image_load, which works on one drive, or to disk_load, which also sets the
// game name. The two differ on failure: the tests expect disk_image_load to empty the drive but
// keep its head position, and disk_load to leave the drive as it was. Drives and settings are
// global, so the fixture clears and restores them around each test; DiskLoad adds the directories
// for per-game files.
class DiskImage : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The drives are cleared before the test as well as after it, so nothing an earlier test
        // loaded can satisfy a check here.
        disk_drive_clear(DISK_DRIVE_A);
        disk_drive_clear(DISK_DRIVE_B);
        // The copy is taken before any setting changes and before the assertion below. TearDown
        // runs even when SetUp fails, so it needs a valid copy to put back.
        saved_settings = cpc_settings;
        cpc_settings.cpc_reset_load_disk = 0;
        ASSERT_FALSE(dir.path().empty());
    }
    void TearDown() override
    {
        disk_drive_clear(DISK_DRIVE_A);
        disk_drive_clear(DISK_DRIVE_B);
        cpc_settings = saved_settings;
    }

    // Every sector's bytes as the drive holds them.
    static std::vector<uint8_t> sector_bytes(const disk_track& t, int i, size_t length)
    {
        const uint8_t* p = t.sectors[i].data;
        // EXPECT rather than ASSERT, because ASSERT can only be used in functions that return
        // void. The range check ties the sector to its own track's block: a pointer into another
        // buffer fails even if the bytes there match.
        EXPECT_TRUE(p >= t.data && p + length <= t.data + t.size);
        return std::vector<uint8_t>(p, p + length);
    }

    // The head argument is the position the drive must still have: emptying a drive removes the
    // disk but does not move the head. All cylinders of the record are searched, since a
    // track_count of 0 alone would not show a block left behind in one of them.
    static void expect_empty(const disk_drive& d, uint32_t head)
    {
        EXPECT_EQ(d.track_count, 0u);
        EXPECT_EQ(d.current_track, head);
        for (auto& cylinder : d.tracks)
            for (const disk_track& t : cylinder) {
                // ASSERT leaves this helper at the first bad track, and the calling test goes on.
                ASSERT_EQ(t.data, nullptr);
                ASSERT_EQ(t.sector_count, 0u);
            }
    }

    // Each test gets its own fixture object and so its own directory. As a member it is destroyed
    // after TearDown, so the files exist for as long as the drives are in use.
    scratch_dir dir;
    cpc_settings_record saved_settings;
};

TEST_F(DiskImage, standard_double_sided_image_fills_the_drive)
{
    // Each track block is 256 + 9 * 512 = 4864 bytes, which the header stores as 0x00, 0x13 at
    // 0x32 and 0x33.
    test_disk d = test_disk_make(3, 2, 9, 0xC1, 2);
    // Set on one sector only, at index 1 * 2 + 1 = 3 of the track list, so a mix-up of cylinder
    // and side shows in the status checks at the end.
    d.track(1, 1).sectors[4].st1 = 0x20;
    d.track(1, 1).sectors[4].st2 = 0x40;
    std::string path = dir.write("two.dsk", standard_image(d));
    ASSERT_EQ(disk_image_load(path.c_str(), DISK_DRIVE_A), DISK_LOADED);

    const disk_drive& drive = disk_drives[DISK_DRIVE_A];
    EXPECT_EQ(drive.track_count, 3u);
    EXPECT_EQ(drive.double_sided, 1u);
    for (int c = 0; c < 3; ++c)
        for (int s = 0; s < 2; ++s) {
            const disk_track& t = drive.tracks[c][s];
            ASSERT_EQ(t.sector_count, 9u);
            // The size covers sector data only, 4608 bytes; the 256-byte track header is not
            // counted.
            EXPECT_EQ(t.size, 9u * 512u);
            for (int i = 0; i < 9; ++i) {
                const test_sector& want = d.track(c, s).sectors[size_t(i)];
                EXPECT_EQ(t.sectors[i].C, want.C);
                EXPECT_EQ(t.sectors[i].H, want.H);
                EXPECT_EQ(t.sectors[i].R, want.R);
                EXPECT_EQ(t.sectors[i].N, want.N);
                // The fill pattern starts at c * 7 + s * 3 + i * 11, so sectors next to each other
                // in a track differ, and so do the sectors at one index in these six tracks. An
                // offset wrong by one sector or one track cannot pass.
                EXPECT_EQ(sector_bytes(t, i, 512), want.data) << c << "/" << s << "/" << i;
            }
        }
    EXPECT_EQ(drive.tracks[1][1].sectors[4].st1, 0x20);
    EXPECT_EQ(drive.tracks[1][1].sectors[4].st2, 0x40);
}

// Extended images place each sector by its own length; a table value of 0
// leaves the track unformatted without reading anything.
TEST_F(DiskImage, extended_image_uses_sector_lengths_and_absent_tracks)
{
    test_disk d = test_disk_make(42, 1, 9);
    test_track& odd = d.track(3);
    // Only the sector list is replaced: the track header still has size code 2 while the sectors
    // have N = 1. The offsets checked below therefore have to come from the stored lengths, not
    // from the track's size code.
    odd.sectors = {test_track_make(3, 0, 3, 0x01, 1).sectors};  // 256-byte sectors
    odd.sectors[1].data.resize(100);                            // short sector
    odd.sectors[2].N = 6;                                       // 8 KB asked, 256 stored
    // The builder writes no bytes for this track and leaves its table entry, byte 52 + 40 = 92, at
    // 0. Track 41 then follows track 39 directly in the file, so a loader that stepped over a
    // block here would misread it.
    d.track(40).present = false;
    std::string path = dir.write("ext.dsk", extended_image(d));
    ASSERT_EQ(disk_image_load(path.c_str(), DISK_DRIVE_A), DISK_LOADED);

    const disk_drive& drive = disk_drives[DISK_DRIVE_A];
    EXPECT_EQ(drive.track_count, 42u);
    EXPECT_EQ(drive.double_sided, 0u);
    const disk_track& t = drive.tracks[3][0];
    ASSERT_EQ(t.sector_count, 3u);
    EXPECT_EQ(t.size, 768u);  // 256 + 100 + 256 rounded up to whole 256-byte units
    EXPECT_EQ(t.sectors[1].data - t.data, 256);
    // 256 + 100: the third sector follows the short one directly, with no padding up to 256 bytes.
    EXPECT_EQ(t.sectors[2].data - t.data, 356);
    EXPECT_EQ(sector_bytes(t, 1, 100), odd.sectors[1].data);
    EXPECT_EQ(sector_bytes(t, 2, 256), odd.sectors[2].data);

    EXPECT_EQ(drive.tracks[40][0].sector_count, 0u);
    EXPECT_EQ(drive.tracks[40][0].data, nullptr);
    EXPECT_EQ(drive.tracks[41][0].sector_count, 9u);
    EXPECT_EQ(sector_bytes(drive.tracks[41][0], 8, 512), d.track(41).sectors[8].data);
}

// Sector data that would start beyond its block is left at the block's end,
// never past it: sector lengths in an extended image and the size code of a
// standard one at their limits.
TEST_F(DiskImage, sector_offsets_beyond_the_block_stay_at_its_end)
{
    test_disk ext = test_disk_make(1, 1, 3);
    // The block then holds 1 + 512 + 512 = 1025 bytes of data. With the header that is 1281,
    // rounded up to 1536, so the track has 1280 bytes for sectors.
    ext.track(0).sectors[0].data.resize(1);
    std::vector<uint8_t> image = extended_image(ext);
    // Sector entries start at byte 24 of the track header and keep their length in bytes 6 and 7,
    // low byte first. Only this entry changes; the size table still gives the true block length,
    // so the track itself loads.
    image[256 + 24 + 6] = 0xFF;  // first sector claims 65535 bytes
    image[256 + 24 + 7] = 0xFF;
    std::string path = dir.write("long.dsk", image);
    ASSERT_EQ(disk_image_load(path.c_str(), DISK_DRIVE_A), DISK_LOADED);
    const disk_track& t = disk_drives[DISK_DRIVE_A].tracks[0][0];
    EXPECT_EQ(t.sectors[0].data, t.data);
    // The second sector would start at 65535, far past the 1280 bytes present, so it is held at
    // the end. The third adds its own length to an offset already past the end and must stay there
    // too.
    EXPECT_EQ(t.sectors[1].data, t.data + t.size);
    EXPECT_EQ(t.sectors[2].data, t.data + t.size);

    // Code 7 means sectors of 128 << 7 = 16384 bytes against 3 * 512 = 1536 present. 31, 32 and
    // 255 go further, to where a 32-bit shift overflows or its count is out of range; the expected
    // result is the same.
    for (uint8_t code : {uint8_t(7), uint8_t(31), uint8_t(32), uint8_t(255)}) {
        test_disk std_disk = test_disk_make(1, 1, 3);
        std::vector<uint8_t> bytes = standard_image(std_disk);
        bytes[256 + 20] = code;
        path = dir.write("code.dsk", bytes);
        ASSERT_EQ(disk_image_load(path.c_str(), DISK_DRIVE_A), DISK_LOADED) << int(code);
        const disk_track& s = disk_drives[DISK_DRIVE_A].tracks[0][0];
        // The first sector starts at offset 0 whatever the size code says.
        EXPECT_EQ(s.sectors[0].data, s.data);
        for (int i = 1; i < 3; ++i) EXPECT_EQ(s.sectors[i].data, s.data + s.size) << int(code);
    }
}

TEST_F(DiskImage, cylinders_beyond_102_are_ignored)
{
    // One 128-byte sector per track makes each block 256 + 128 = 384 bytes.
    test_disk d = test_disk_make(102, 1, 1, 0xC1, 0);
    d.cylinders = 120;
    std::vector<uint8_t> image = standard_image(d);
    // The 18 blocks for cylinders 102 to 119 are there in length, but have no "Track-Info" mark. A
    // loader that went on to cylinder 102 would find no valid header, so a successful load shows
    // that it stopped.
    image.resize(image.size() + 18 * 384, 0x77);  // the rest of the file: not tracks
    std::string path = dir.write("big.dsk", image);
    ASSERT_EQ(disk_image_load(path.c_str(), DISK_DRIVE_A), DISK_LOADED);
    EXPECT_EQ(disk_drives[DISK_DRIVE_A].track_count, 102u);
    EXPECT_EQ(disk_drives[DISK_DRIVE_A].tracks[101][0].sectors[0].C, 101);
}

TEST_F(DiskImage, zero_cylinders_load_as_no_disk)
{
    // The side count keeps its default of 1, so only the cylinder count is unusual. Both builders
    // then give just the 256-byte disk header.
    test_disk d;
    d.cylinders = 0;
    for (auto& image : {standard_image(d), extended_image(d)}) {
        std::string path = dir.write("none.dsk", image);
        EXPECT_EQ(disk_image_load(path.c_str(), DISK_DRIVE_A), DISK_LOADED);
        EXPECT_EQ(disk_drives[DISK_DRIVE_A].track_count, 0u);
    }
}

TEST_F(DiskImage, extended_side_byte_uses_bits_0_and_1)
{
    test_disk d = test_disk_make(2, 1, 9);
    std::vector<uint8_t> image = extended_image(d);
    // 0x81 & 3 = 1, so the image is single-sided despite the high bit. The "ext 0 sides" case
    // below is the counterpart: 0x80 & 3 = 0 is refused.
    image[0x31] = 0x81;
    std::string path = dir.write("bit7.dsk", image);
    ASSERT_EQ(disk_image_load(path.c_str(), DISK_DRIVE_A), DISK_LOADED);
    EXPECT_EQ(disk_drives[DISK_DRIVE_A].double_sided, 0u);
}

// Each broken image gives its code and leaves the drive empty, head kept,
// even when a disk was loaded before.
struct broken_case {
    // Shown by SCOPED_TRACE, to tell which case failed.
    const char* what;
    bool extended;
    // Changes the finished image in place. Lambdas without captures convert to this plain function
    // pointer, so the table needs no std::function.
    void (*damage)(std::vector<uint8_t>&);
    int code;
};

// The offsets hold only for the image of 10 cylinders, 1 side and 9 sectors built in the test
// below. Track n starts at 256 + n * 4864 in both formats, since 4864 is already a multiple of
// 256. So 256 + 5 * 4864 + 21 = 24597 is the sector count of track 5. In the extended cases 0x34 +
// n is track n's table entry in units of 256 bytes: 1 leaves room for the header alone, and 0xFF
// claims 65280 bytes.
const broken_case broken_cases[] = {
    {"no magic", false, [](std::vector<uint8_t>& b) { b[3] = 'x'; }, DISK_BAD_IMAGE},
    {"header cut", false, [](std::vector<uint8_t>& b) { b.resize(200); }, DISK_BAD_IMAGE},
    {"0 sides", false, [](std::vector<uint8_t>& b) { b[0x31] = 0; }, DISK_BAD_SIDES},
    {"3 sides", false, [](std::vector<uint8_t>& b) { b[0x31] = 3; }, DISK_BAD_SIDES},
    {"ext 0 sides", true, [](std::vector<uint8_t>& b) { b[0x31] = 0x80; }, DISK_BAD_SIDES},
    {"ext 3 sides", true, [](std::vector<uint8_t>& b) { b[0x31] = 3; }, DISK_BAD_SIDES},
    {"30 sectors", false, [](std::vector<uint8_t>& b) { b[256 + 5 * 4864 + 21] = 30; }, DISK_TOO_MANY_SECTORS},
    {"ext 30 sectors", true, [](std::vector<uint8_t>& b) { b[256 + 5 * 4864 + 21] = 30; }, DISK_TOO_MANY_SECTORS},
    {"no Track-Info", false, [](std::vector<uint8_t>& b) { b[256 + 2 * 4864] = 't'; }, DISK_BAD_IMAGE},
    {"ext no Track-Info", true, [](std::vector<uint8_t>& b) { b[256 + 7 * 4864 + 9] = '-'; }, DISK_BAD_IMAGE},
    {"last track short", false, [](std::vector<uint8_t>& b) { b.pop_back(); }, DISK_BAD_IMAGE},
    {"ext last track short", true, [](std::vector<uint8_t>& b) { b.resize(b.size() - 300); }, DISK_BAD_IMAGE},
    {"cut in a track header", false, [](std::vector<uint8_t>& b) { b.resize(256 + 4864 + 100); }, DISK_BAD_IMAGE},
    {"track length 256", false, [](std::vector<uint8_t>& b) { b[0x32] = 0; b[0x33] = 1; }, DISK_BAD_IMAGE},
    {"track length 0", false, [](std::vector<uint8_t>& b) { b[0x32] = 0; b[0x33] = 0; }, DISK_BAD_IMAGE},
    {"ext header only", true, [](std::vector<uint8_t>& b) { b[0x34 + 3] = 1; }, DISK_BAD_IMAGE},
    {"ext table past the file", true, [](std::vector<uint8_t>& b) { b[0x34 + 9] = 0xFF; }, DISK_BAD_IMAGE},
};

TEST_F(DiskImage, broken_images_give_their_code_and_an_empty_drive)
{
    std::string good = dir.write("good.dsk", standard_image(test_disk_make(10, 1, 9)));
    for (const broken_case& c : broken_cases) {
        SCOPED_TRACE(c.what);
        // Loaded again for every case, so that the empty drive is the work of the failed load and
        // not left over from the case before.
        ASSERT_EQ(disk_image_load(good.c_str(), DISK_DRIVE_A), DISK_LOADED);
        // Set after the good load and away from 0, so a head that was reset would be noticed.
        disk_drives[DISK_DRIVE_A].current_track = 17;
        // Built afresh each time, because the damage must not add up from case to case.
        test_disk d = test_disk_make(10, 1, 9);
        std::vector<uint8_t> image = c.extended ? extended_image(d) : standard_image(d);
        c.damage(image);
        std::string path = dir.write("bad.dsk", image);
        EXPECT_EQ(disk_image_load(path.c_str(), DISK_DRIVE_A), c.code);
        expect_empty(disk_drives[DISK_DRIVE_A], 17);
    }
    // The drive is already empty here; the new head value is what shows that a file that cannot be
    // opened leaves the position alone.
    disk_drives[DISK_DRIVE_A].current_track = 5;
    EXPECT_EQ(disk_image_load(dir.file("missing.dsk").c_str(), DISK_DRIVE_A), DISK_CANNOT_OPEN);
    expect_empty(disk_drives[DISK_DRIVE_A], 5);
}

TEST_F(DiskImage, dsz_in_any_case_is_read_through_gzip)
{
    test_disk d = test_disk_make(4, 1, 9);
    std::vector<uint8_t> image = extended_image(d);
    std::string gz = dir.write_gzip("GAME.DSZ", image);
    ASSERT_EQ(disk_image_load(gz.c_str(), DISK_DRIVE_B), DISK_LOADED);
    EXPECT_EQ(disk_drives[DISK_DRIVE_B].track_count, 4u);
    EXPECT_EQ(sector_bytes(disk_drives[DISK_DRIVE_B].tracks[3][0], 8, 512), d.track(3).sectors[8].data);

    // The same compressed bytes under a ".dsk" name are read as they are: the name, not the
    // content, selects gzip. They do not start with a disk header, so the image is refused, and
    // the disk loaded into B above is gone.
    std::string wrong = dir.write_gzip("game.dsk", image);
    EXPECT_EQ(disk_image_load(wrong.c_str(), DISK_DRIVE_B), DISK_BAD_IMAGE);
    expect_empty(disk_drives[DISK_DRIVE_B], 0);

    // A truncated gzip stream is a short image.
    std::vector<uint8_t> compressed = file_bytes(gz);
    // Half the stream unpacks to fewer bytes than the size table asks for. The mixed-case ending
    // also checks a third spelling.
    compressed.resize(compressed.size() / 2);
    std::string cut = dir.write("cut.Dsz", compressed);
    EXPECT_EQ(disk_image_load(cut.c_str(), DISK_DRIVE_B), DISK_BAD_IMAGE);
}

// The user-level load: a joystick file for the game changes the auto-fire
// period, so it shows whether the per-game files were loaded.
class DiskLoad : public DiskImage {
protected:
    void SetUp() override
    {
        // The base runs first because it saves the settings; changes made before that would be
        // saved as the originals and outlive the test.
        DiskImage::SetUp();
        std::snprintf(cpc_settings.home_dir, sizeof cpc_settings.home_dir, "%s", dir.path().c_str());
        std::snprintf(cpc_settings.kbd_dir, sizeof cpc_settings.kbd_dir, "%s/kbd", dir.path().c_str());
        // dir.write does not create directories, so this one must exist before joy_file is called.
        mkdir(dir.file("joy").c_str(), 0755);
        // The starting value, different from the 7 that joy_file writes: 3 after a load means that
        // no joystick file was applied.
        cpc_settings.cpc_auto_fire_period = 3;
    }
    // Takes the name the loader is expected to derive, without directory or ending. The file is
    // picked up only if the loader arrives at exactly this name.
    void joy_file(const std::string& game)
    {
        std::string text = "cpc_auto_fire_period=7\n";
        dir.write("joy/" + game + ".joy", std::vector<uint8_t>(text.begin(), text.end()));
    }
};

TEST_F(DiskLoad, drive_b_loads_no_per_game_files)
{
    joy_file("cpc_disk_test_game");
    std::string path = dir.write("cpc_disk_test_game.dsk", standard_image(test_disk_make(40, 1, 9)));
    ASSERT_EQ(disk_load(path.c_str(), 'B', 0), DISK_LOADED);
    EXPECT_EQ(disk_drives[DISK_DRIVE_B].track_count, 40u);
    EXPECT_EQ(disk_drives[DISK_DRIVE_A].track_count, 0u);
    // The joystick file exists and matches, yet B leaves the period alone. The load of the same
    // path into A below gives 7, which shows that the file was readable all along.
    EXPECT_EQ(cpc_settings.cpc_auto_fire_period, 3);

    ASSERT_EQ(disk_load(path.c_str(), 'A', 0), DISK_LOADED);
    EXPECT_EQ(disk_drives[DISK_DRIVE_A].track_count, 40u);
    EXPECT_EQ(cpc_settings.cpc_auto_fire_period, 7);
}

// The disk loader names the game by the one rule, plain, compressed and
// zipped, in either drive, and the game's own files under that name are the
// ones read.
TEST_F(DiskLoad, names_the_game_by_its_file)
{
    const std::vector<uint8_t> image = standard_image(test_disk_make(40, 1, 9));
    joy_file("Chase");
    // The cases cover one ending, two endings, the archive's name used instead of the entry's, a
    // "sav_" prefix with a "_1" suffix taken off, and a name whose inner dot must survive.
    const struct {
        std::string path;
        // Passed on as the last argument of disk_load: 1 makes it treat the path as an archive.
        int from_zip;
        const char* game;
    } cases[] = {
        {dir.write("Chase.dsk", image), 0, "Chase"},
        {dir.write_gzip("Chase.dsk.DSZ", image), 0, "Chase"},
        {dir.write_zip("Chase.dsk.zip", {{"CHASE.DSK", image}}), 1, "Chase"},
        {dir.write("sav_Chase_1.dsk", image), 0, "Chase"},
        {dir.write("R-Type v1.2.dsk", image), 0, "R-Type v1.2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Put back each round, since the load into A in the round before may have left 7.
        cpc_settings.cpc_auto_fire_period = 3;
        ASSERT_EQ(disk_load(c.path.c_str(), 'B', c.from_zip), DISK_LOADED);
        EXPECT_STREQ(game_name, c.game);
        ASSERT_EQ(disk_load(c.path.c_str(), 'A', c.from_zip), DISK_LOADED);
        EXPECT_STREQ(game_name, c.game);
        // "R-Type v1.2" has no joystick file, so its period stays at 3.
        EXPECT_EQ(cpc_settings.cpc_auto_fire_period, std::strcmp(c.game, "Chase") == 0 ? 7 : 3);
    }
}

// A disk that does not load leaves the user's session alone: the disk in the
// drive, the head, the game name and its files, and (with the reset setting
// on) the machine.
TEST_F(DiskLoad, failed_load_changes_nothing)
{
    // 7 cylinders, against 40 in the broken image, so the track counts at the end tell which disk
    // is in the drive.
    std::string good = dir.write("good.dsk", standard_image(test_disk_make(7, 1, 9)));
    ASSERT_EQ(disk_load(good.c_str(), 'A', 0), DISK_LOADED);
    ASSERT_EQ(disk_load(good.c_str(), 'B', 0), DISK_LOADED);
    disk_drives[DISK_DRIVE_A].current_track = 39;
    joy_file("broken");
    // Switched on only after the two good loads, which are the ones that could ask for a reset.
    cpc_settings.cpc_reset_load_disk = 1;  // a reset would need a machine: none is set up here
    std::vector<uint8_t> image = standard_image(test_disk_make(40, 1, 9));
    // The sector count of the first track. A 256-byte track header has room for (256 - 24) / 8 =
    // 29 sector entries, so 30 is the first count that cannot fit.
    image[256 + 21] = 30;
    std::string broken = dir.write("broken.dsk", image);
    for (char drive : {'A', 'B'}) {
        SCOPED_TRACE(drive);
        EXPECT_EQ(disk_load(broken.c_str(), drive, 0), DISK_TOO_MANY_SECTORS);
        EXPECT_EQ(disk_load(dir.file("missing.dsk").c_str(), drive, 0), DISK_CANNOT_OPEN);
        EXPECT_STREQ(game_name, "good");
    }
    EXPECT_EQ(disk_drives[DISK_DRIVE_A].track_count, 7u);
    EXPECT_EQ(disk_drives[DISK_DRIVE_A].current_track, 39u);
    EXPECT_EQ(disk_drives[DISK_DRIVE_B].track_count, 7u);
    EXPECT_EQ(cpc_settings.cpc_auto_fire_period, 3);
}

TEST_F(DiskLoad, zip_loads_its_first_disk_entry_from_memory)
{
    test_disk d = test_disk_make(40, 1, 9);
    std::vector<uint8_t> image = extended_image(d);
    std::string text = "not a disk";
    // The disk is neither the first entry nor the only match. OTHER.DSK has 2 cylinders, so taking
    // the wrong one would show in the track count.
    std::string zip = dir.write_zip("zipgame.zip", {{"README.TXT", {text.begin(), text.end()}},
                                                    {"GAME.DSK", image},
                                                    {"OTHER.DSK", standard_image(test_disk_make(2, 1, 9))}});
    joy_file("zipgame");
    ASSERT_EQ(disk_load(zip.c_str(), 'A', 1), DISK_LOADED);
    EXPECT_EQ(disk_drives[DISK_DRIVE_A].track_count, 40u);
    EXPECT_EQ(sector_bytes(disk_drives[DISK_DRIVE_A].tracks[39][0], 0, 512), d.track(39).sectors[0].data);
    EXPECT_EQ(cpc_settings.cpc_auto_fire_period, 7);  // named after the archive
    // Nothing was written beside the archive.
    EXPECT_EQ(std::system(("test $(ls '" + dir.path() + "' | wc -l) -eq 2").c_str()), 0);
}

TEST_F(DiskLoad, zip_without_a_disk_entry_leaves_the_drives_alone)
{
    std::string path = dir.write("keep.dsk", standard_image(test_disk_make(7, 1, 9)));
    ASSERT_EQ(disk_image_load(path.c_str(), DISK_DRIVE_A), DISK_LOADED);
    // Like the 7 cylinders, a mark to recognise the earlier state by.
    disk_drives[DISK_DRIVE_A].current_track = 4;
    std::string text = "hello";
    std::string zip = dir.write_zip("nodisk.zip", {{"README.TXT", {text.begin(), text.end()}}});
    EXPECT_EQ(disk_load(zip.c_str(), 'A', 1), DISK_ZIP_FAILED);
    // An archive that does not exist gives the same code as one without a disk.
    EXPECT_EQ(disk_load(dir.file("absent.zip").c_str(), 'A', 1), DISK_ZIP_FAILED);
    EXPECT_EQ(disk_drives[DISK_DRIVE_A].track_count, 7u);
    EXPECT_EQ(disk_drives[DISK_DRIVE_A].current_track, 4u);

    // A matching name that is not an image reaches the image parser, and fails there.
    std::string tool = dir.write_zip("tool.zip", {{"MYDSKTOOL.TXT", {text.begin(), text.end()}}});
    EXPECT_EQ(disk_load(tool.c_str(), 'A', 1), DISK_BAD_IMAGE);
    EXPECT_EQ(disk_drives[DISK_DRIVE_A].track_count, 7u);
}

TEST_F(DiskImage, zip_entry_search_and_extraction)
{
    std::vector<uint8_t> sna(1000, 0x5A), dsk(3000, 0xD5);
    std::string zip = dir.write_zip("mixed.zip", {{"SAVES/GAME.SNA", sna}, {"GAME.DSK", dsk}, {"DIR/", {}}});
    // Each returned name is compared before the next search, so the test does not depend on it
    // outliving another call.
    const char* entry = zip_find_entry(zip.c_str(), "dsk");
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry, "GAME.DSK");
    entry = zip_find_entry(zip.c_str(), "sna");
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry, "SAVES/GAME.SNA");
    // The dot separates the words and one match is enough: no entry contains "txt", but "Dsk"
    // finds GAME.DSK with case ignored.
    EXPECT_STREQ(zip_find_entry(zip.c_str(), "txt.Dsk"), "GAME.DSK");  // several words
    EXPECT_EQ(zip_find_entry(zip.c_str(), "png"), nullptr);

    // The path without its ".zip" ending opens the archive.
    std::string bare = zip.substr(0, zip.size() - 4);
    size_t length = 0;
    // The caller owns the returned buffer and releases it with std::free; its size comes back
    // through length.
    uint8_t* bytes = zip_extract_entry(bare.c_str(), "SAVES/GAME.SNA", &length);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + length), sna);
    std::free(bytes);

    // A directory entry has no bytes to give and returns null, just like a name that is not in the
    // archive.
    EXPECT_EQ(zip_extract_entry(zip.c_str(), "DIR/", &length), nullptr);
    EXPECT_EQ(zip_extract_entry(zip.c_str(), "NOPE.DSK", &length), nullptr);

    // A valid archive without entries, then a file that is no archive at all: the search answers
    // null for both.
    std::string empty = dir.write_zip("empty.zip", {});
    EXPECT_EQ(zip_find_entry(empty.c_str(), "dsk"), nullptr);
    std::string junk = dir.write("junk.zip", std::vector<uint8_t>(100, 'P'));
    EXPECT_EQ(zip_find_entry(junk.c_str(), "dsk"), nullptr);
}

// The shared disks load into the same drive records and the same catalogue
// from the plain file, a ".dsz" and a ".zip" made here.
TEST_F(DiskImage, shared_disks_load_identically_from_dsz_and_zip)
{
    const char* names[] = {"fractoid.dsk", "foursome.dsk", "sphere.dsk", "wolfenstrad.dsk", "6128sp_1.dsk"};
    int tested = 0;
    for (const char* name : names) {
        SCOPED_TRACE(name);
        std::string plain = std::string(CPC_SHARED_DIR) + "/software/" + name;
        std::vector<uint8_t> bytes = file_bytes(plain);
        // An image that is absent or empty is passed over; the test as a whole is skipped only
        // when none of them could be read.
        if (bytes.empty()) continue;
        ++tested;
        std::string gz = dir.write_gzip("copy.dsz", bytes);
        // The entry keeps the original name, whose "dsk" is what the search inside the archive
        // goes by.
        std::string zip = dir.write_zip("copy.zip", {{name, bytes}});

        // Index 0 is the plain file and the reference for the other two: 1 is the gzip copy, 2 the
        // zip.
        struct loaded {
            std::vector<uint8_t> layout;  // geometry, sector IDs and every block's bytes
            std::vector<std::string> catalogue;
        } results[3];
        for (int source = 0; source < 3; ++source) {
            if (source == 2) {
                ASSERT_EQ(disk_load(zip.c_str(), 'A', 1), DISK_LOADED);
            } else {
                ASSERT_EQ(disk_load(source == 0 ? plain.c_str() : gz.c_str(), 'A', 0), DISK_LOADED);
            }
            const disk_drive& d = disk_drives[DISK_DRIVE_A];
            // Without this, three loads that all left an empty drive would compare as equal.
            ASSERT_GT(d.track_count, 0u);
            std::vector<uint8_t>& out = results[source].layout;
            out.push_back(uint8_t(d.track_count));
            out.push_back(uint8_t(d.double_sided));
            for (uint32_t c = 0; c < d.track_count; ++c)
                for (const disk_track& t : d.tracks[c]) {
                    out.push_back(uint8_t(t.sector_count));
                    for (uint32_t i = 0; i < t.sector_count; ++i) {
                        const disk_sector& s = t.sectors[i];
                        // The data pointer is stored as an offset into its track, since the
                        // addresses may differ from one load to the next. Its low 16 bits are
                        // kept, low byte first: offset 512 becomes 0, 2.
                        out.insert(out.end(), {s.C, s.H, s.R, s.N, s.st1, s.st2,
                                               uint8_t(s.data - t.data), uint8_t((s.data - t.data) >> 8)});
                    }
                    // An unformatted track has no block and adds only its sector count of 0.
                    if (t.data) out.insert(out.end(), t.data, t.data + t.size);
                }
            // Nothing in this test builds the catalogue; it is compared as disk_load left it.
            for (int i = 0; i < catalogue_count; ++i) results[source].catalogue.push_back(catalogue_names[i]);
        }
        EXPECT_EQ(results[1].layout, results[0].layout);
        EXPECT_EQ(results[2].layout, results[0].layout);
        EXPECT_EQ(results[1].catalogue, results[0].catalogue);
        EXPECT_EQ(results[2].catalogue, results[0].catalogue);
    }
    if (tested == 0) GTEST_SKIP() << "no disk images in " CPC_SHARED_DIR "/software";
}

}  // namespace
