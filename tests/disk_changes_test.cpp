// Disk changes kept. In process: a written disk goes back to its file (plain,
// gzip, beside its zip archive) with the original kept once as ".orig"; a
// disk only read or with the setting off is never written; a directory or
// image that cannot be written, or a full card, leaves the file as it was and
// keeps the changes in memory; a layout the standard format cannot hold is
// written extended and said so; blank disks are made beside, never over,
// other files. Through the real program: SAVE "HELLO" survives loading
// another disk and the first again (and not with the setting off), the
// image written loads with the right catalogue, a disk in a zip archive is
// saved beside it and preferred at its next load (the file manager says so),
// a read-only directory gives "Can't save disk !" and keeps the changes for
// the session, and a FORMAT through the firmware's disc call on a new blank
// disk from the file manager round-trips.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/settings.h"
#include "host/file_write.h"
#include "storage/catalogue.h"
#include "storage/disk.h"
#include "storage/disk_image.h"
#include "tests/disk_image_builder.h"
#include "tests/menu_run.h"
#include "tests/program_run.h"
#include "userdata/disk_changes.h"

namespace {

void write_file(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

class DiskChanges : public ::testing::Test {
protected:
    scratch_dir dir;
    std::vector<uint8_t> original;
    int32_t saved_setting = 0;

    void SetUp() override
    {
        saved_setting = cpc_settings.disk_write_back;
        cpc_settings.disk_write_back = 1;
        disk_changes_reset();
        disk_drive_clear(DISK_DRIVE_A);
        original = standard_image(test_disk_make(40, 1, 9));
    }
    void TearDown() override
    {
        file_write_fault = nullptr;
        disk_drive_clear(DISK_DRIVE_A);
        disk_changes_reset();
        cpc_settings.disk_write_back = saved_setting;
    }

    // The image at path into drive A, as the user-level load leaves it.
    static void insert(const std::string& path, bool from_zip = false, const std::vector<uint8_t>* bytes = nullptr)
    {
        std::vector<uint8_t> read;
        if (!bytes) {
            ASSERT_EQ(disk_file_read(path.c_str(), read), 0);
            bytes = &read;
        }
        ASSERT_EQ(disk_image_load_memory(bytes->data(), bytes->size(), DISK_DRIVE_A), DISK_LOADED);
        disk_source_set(DISK_DRIVE_A, path.c_str(), from_zip);
    }
    // What the CPC does when it writes: a byte of cylinder 2's first sector, the disk marked.
    static void cpc_writes(uint8_t value)
    {
        disk_drives[DISK_DRIVE_A].tracks[2][0].sectors[0].data[7] = value;
        disk_drives[DISK_DRIVE_A].modified = 1;
    }
    static uint8_t byte_in(const std::string& path)
    {
        std::vector<uint8_t> bytes;
        if (disk_file_read(path.c_str(), bytes) != 0) return 0;
        if (disk_image_load_memory(bytes.data(), bytes.size(), DISK_DRIVE_B) != DISK_LOADED) return 0;
        const uint8_t b = disk_drives[DISK_DRIVE_B].tracks[2][0].sectors[0].data[7];
        disk_drive_clear(DISK_DRIVE_B);
        return b;
    }
};

TEST_F(DiskChanges, AWrittenDiskGoesBackToItsFileAndKeepsItsOriginalOnce)
{
    const std::string path = dir.write("game.dsk", original);
    insert(path);
    EXPECT_EQ(disk_changes_write(DISK_DRIVE_A), DISK_CHANGES_SAVED);
    EXPECT_TRUE(file_bytes(path) == original) << "only read: not written";
    EXPECT_FALSE(program_run::exists(path + ".orig"));

    cpc_writes(0x42);
    EXPECT_EQ(disk_changes_write_all(), DISK_CHANGES_SAVED);
    EXPECT_EQ(disk_drives[DISK_DRIVE_A].modified, 0u);
    EXPECT_EQ(byte_in(path), 0x42);
    EXPECT_TRUE(file_bytes(path + ".orig") == original);
    EXPECT_EQ(file_bytes(path).size(), original.size()) << "the same layout";
    EXPECT_EQ(disk_changes_message(), nullptr);

    cpc_writes(0x43);
    EXPECT_EQ(disk_changes_write(DISK_DRIVE_A), DISK_CHANGES_SAVED);
    EXPECT_EQ(byte_in(path), 0x43);
    EXPECT_TRUE(file_bytes(path + ".orig") == original) << "never overwritten";

    // The setting off: the changes stay in memory only.
    cpc_settings.disk_write_back = 0;
    cpc_writes(0x44);
    EXPECT_EQ(disk_changes_write(DISK_DRIVE_A), DISK_CHANGES_SAVED);
    EXPECT_EQ(byte_in(path), 0x43);
}

TEST_F(DiskChanges, GzipImagesAndZipArchivesAreWrittenTheirWay)
{
    // A ".dsz" is written gzip-compressed.
    const std::string dsz = dir.write_gzip("game.dsz", original);
    insert(dsz);
    cpc_writes(0x51);
    EXPECT_EQ(disk_changes_write(DISK_DRIVE_A), DISK_CHANGES_SAVED);
    const std::vector<uint8_t> written = file_bytes(dsz);
    ASSERT_GE(written.size(), 2u);
    EXPECT_EQ(written[0], 0x1F);
    EXPECT_EQ(written[1], 0x8B);
    EXPECT_EQ(byte_in(dsz), 0x51);
    EXPECT_TRUE(program_run::exists(dsz + ".orig"));

    // A disk from an archive goes beside it; the archive stays as it was.
    const std::string zip = dir.write_zip("game.zip", {{"GAME.DSK", original}});
    const std::vector<uint8_t> archive = file_bytes(zip);
    insert(zip, true, &original);
    cpc_writes(0x52);
    EXPECT_EQ(disk_changes_write(DISK_DRIVE_A), DISK_CHANGES_SAVED);
    EXPECT_TRUE(file_bytes(zip) == archive);
    EXPECT_EQ(disk_changes_zip_target(zip.c_str()), dir.file("game.zip.dsk"));
    EXPECT_EQ(byte_in(dir.file("game.zip.dsk")), 0x52);
    EXPECT_FALSE(program_run::exists(dir.file("game.zip.dsk.orig")));
}

int full_card(file_write_step step) { return step == file_write_step::write ? ENOSPC : 0; }

// Nowhere to write: the file as it was, the message, the changes kept in
// memory (a load of the same file takes them) until a write succeeds.
TEST_F(DiskChanges, AFileThatCannotBeWrittenKeepsTheChangesInMemory)
{
    const struct {
        const char* what;
        void (*spoil)(const std::string& path, const std::string& dir);
        void (*mend)(const std::string& path, const std::string& dir);
    } cases[] = {
        {"read-only directory", [](const std::string&, const std::string& d) { chmod(d.c_str(), 0555); },
         [](const std::string&, const std::string& d) { chmod(d.c_str(), 0755); }},
        {"read-only image", [](const std::string& p, const std::string&) { chmod(p.c_str(), 0444); },
         [](const std::string& p, const std::string&) { chmod(p.c_str(), 0644); }},
        {"full card", [](const std::string&, const std::string&) { file_write_fault = full_card; },
         [](const std::string&, const std::string&) { file_write_fault = nullptr; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        disk_changes_reset();
        const std::string sub = dir.file(std::string("d") + std::to_string(&c - cases));
        ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
        const std::string path = sub + "/game.dsk";
        write_file(path, original);
        insert(path);
        cpc_writes(0x61);
        c.spoil(path, sub);
        EXPECT_EQ(disk_changes_write(DISK_DRIVE_A), DISK_CHANGES_FAILED);
        EXPECT_STREQ(disk_changes_message(), "Can't save disk !");
        EXPECT_EQ(disk_changes_message(), nullptr) << "taken";
        c.mend(path, sub);
        EXPECT_TRUE(file_bytes(path) == original);
        EXPECT_FALSE(program_run::exists(path + ".orig"));
        EXPECT_EQ(disk_drives[DISK_DRIVE_A].modified, 1u);
        // Another disk goes in; the changes wait in memory for the file.
        disk_drive_clear(DISK_DRIVE_A);
        std::vector<uint8_t> kept;
        ASSERT_TRUE(disk_changes_pending_copy(disk_changes_target_of(path.c_str()), kept));
        insert(path, false, &kept);
        EXPECT_EQ(disk_drives[DISK_DRIVE_A].tracks[2][0].sectors[0].data[7], 0x61);
        disk_drives[DISK_DRIVE_A].modified = 1;  // as the user-level load marks it
        // Writable again: saved, and no longer kept.
        EXPECT_EQ(disk_changes_write(DISK_DRIVE_A), DISK_CHANGES_SAVED);
        EXPECT_EQ(byte_in(path), 0x61);
        EXPECT_TRUE(file_bytes(path + ".orig") == original);
        EXPECT_FALSE(disk_changes_pending_copy(disk_changes_target_of(path.c_str()), kept));
    }
}

// A sector stored with another length than its track's: the standard image
// cannot hold it, so the disk is written extended, and said to be.
TEST_F(DiskChanges, ALayoutTheStandardFormatCannotHoldIsWrittenExtended)
{
    const std::string path = dir.write("game.dsk", original);
    insert(path);
    cpc_writes(0x71);
    disk_drives[DISK_DRIVE_A].tracks[3][0].sectors[1].length = 300;
    EXPECT_EQ(disk_changes_write(DISK_DRIVE_A), DISK_CHANGES_EXTENDED);
    EXPECT_STREQ(disk_changes_message(), "Disk saved as extended !");
    EXPECT_EQ(std::memcmp(file_bytes(path).data(), "EXTENDED", 8), 0);
    EXPECT_EQ(byte_in(path), 0x71);
    EXPECT_TRUE(file_bytes(path + ".orig") == original);
    // Written again, it stays a valid extended image.
    cpc_writes(0x72);
    EXPECT_EQ(disk_changes_write(DISK_DRIVE_A), DISK_CHANGES_SAVED);
    EXPECT_EQ(std::memcmp(file_bytes(path).data(), "EXTENDED", 8), 0);
    EXPECT_EQ(byte_in(path), 0x72);
}

TEST_F(DiskChanges, BlankDisksAreMadeBesideOtherFilesNeverOverThem)
{
    char made[512];
    ASSERT_EQ(disk_blank_new(dir.path().c_str(), made, sizeof made), 0);
    EXPECT_EQ(std::string(made), dir.path() + "/new_1.dsk");
    ASSERT_EQ(disk_blank_new((dir.path() + "/").c_str(), made, sizeof made), 0);
    EXPECT_EQ(std::string(made), dir.path() + "/new_2.dsk");
    std::vector<uint8_t> blank;
    ASSERT_EQ(disk_file_read(made, blank), 0);
    EXPECT_EQ(disk_image_load_memory(blank.data(), blank.size(), DISK_DRIVE_A), DISK_LOADED);
    EXPECT_EQ(disk_drives[DISK_DRIVE_A].track_count, 40u);

    const std::string other = dir.write("mine.dsk", original);
    EXPECT_EQ(disk_blank_create(other.c_str()), EEXIST);
    EXPECT_TRUE(file_bytes(other) == original);
    ASSERT_EQ(disk_blank_create(dir.file("z.dsz").c_str()), 0);
    EXPECT_EQ(file_bytes(dir.file("z.dsz"))[0], 0x1F) << "gzip";

    // A new disk's first change keeps no ".orig" of a blank disk.
    insert(made);
    cpc_writes(0x81);
    EXPECT_EQ(disk_changes_write(DISK_DRIVE_A), DISK_CHANGES_SAVED);
    EXPECT_EQ(byte_in(made), 0x81);
    EXPECT_FALSE(program_run::exists(std::string(made) + ".orig"));

    const std::string locked = dir.file("locked");
    ASSERT_EQ(mkdir(locked.c_str(), 0555), 0);
    EXPECT_NE(disk_blank_new(locked.c_str(), made, sizeof made), 0);
    EXPECT_FALSE(program_run::exists(locked + "/new_1.dsk"));
}

// ---- through the real program ----

#define SKIP_WITHOUT(path) \
    if (!program_run::exists(path)) GTEST_SKIP() << (path) << " not found: skipping"

// A run directory with two disks of ../shared in disk/, writable.
struct disks_run : program_run {
    explicit disks_run(const std::string& settings) : program_run(settings)
    {
        for (const char* name : {"fractoid.dsk", "sphere.dsk"})
            std::system(("cp '" + software(name) + "' '" + dir + "/disk/' && chmod 644 '" + dir + "/disk/" + name +
                         "'").c_str());
    }
    std::string disk(const char* name) const { return dir + "/disk/" + name; }
};

// The catalogue the project reads from an image file.
std::string catalogue_of(const std::string& path)
{
    if (disk_catalogue_read(path.c_str()) != 0) return "(unreadable)";
    std::string names;
    for (int i = 0; i < catalogue_count; ++i) names += std::string(catalogue_names[i]) + " ";
    return names;
}

// SAVE "HELLO" on a disk, another disk loaded, the first again: CAT lists
// HELLO.BAS with the setting on, not with it off.
TEST(DiskChangesProgram, ASavedFileSurvivesLoadingAnotherDisk)
{
    SKIP_WITHOUT(program_run::roms() + "/cpc6128.rom");
    SKIP_WITHOUT(program_run::software("fractoid.dsk"));
    SKIP_WITHOUT(program_run::software("sphere.dsk"));
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "on" : "off");
        disks_run p(std::string("disk_write_back=") + (keep ? "1" : "0") + "\n");
        const std::string script = "100 disk A disk/fractoid.dsk\n"
                                   "3000 type SAVE\"HELLO\"\\n\n"
                                   "8000 disk A disk/sphere.dsk\n"
                                   "10000 type CAT\\n\n"
                                   "13000 disk A disk/fractoid.dsk\n"
                                   "15000 type CAT\\n\n"
                                   "18000 screentext cat.txt\n"
                                   "18100 quit\n";
        ASSERT_EQ(p.run(script), 0) << p.output();
        const std::string cat = p.file("cat.txt");
        EXPECT_NE(cat.find("FRACTOID.BIN"), std::string::npos) << cat;
        EXPECT_EQ(cat.find("HELLO   .BAS") != std::string::npos, keep) << cat;
        EXPECT_TRUE(file_bytes(p.disk("sphere.dsk")) == file_bytes(program_run::software("sphere.dsk")))
            << "only read: not written";
        EXPECT_FALSE(program_run::exists(p.disk("sphere.dsk.orig")));
        if (keep) {
            EXPECT_TRUE(file_bytes(p.disk("fractoid.dsk.orig")) == file_bytes(program_run::software("fractoid.dsk")));
            EXPECT_EQ(catalogue_of(p.disk("fractoid.dsk")), "FRACTOID.BIN HELLO.BAS ");
        } else {
            EXPECT_TRUE(file_bytes(p.disk("fractoid.dsk")) == file_bytes(program_run::software("fractoid.dsk")));
            EXPECT_FALSE(program_run::exists(p.disk("fractoid.dsk.orig")));
        }
        EXPECT_EQ(p.output().find("cannot"), std::string::npos) << p.output();
    }
}

// A disk from a zip archive: saved beside it as "<archive>.dsk", which the
// next load of the archive takes; the file manager says so on its comment
// line.
TEST(DiskChangesProgram, AZippedDiskIsSavedBesideItsArchive)
{
    SKIP_WITHOUT(program_run::roms() + "/cpc6128.rom");
    SKIP_WITHOUT(program_run::software("fractoid.dsk"));
    if (std::system("zip -v > /dev/null 2>&1") != 0) GTEST_SKIP() << "zip not available";
    disks_run p("disk_write_back=1\n");
    ASSERT_EQ(std::system(("cd '" + p.dir + "/disk' && zip -q f.zip fractoid.dsk && rm fractoid.dsk").c_str()), 0);
    const std::vector<uint8_t> archive = file_bytes(p.disk("f.zip"));
    const std::string script = "100 disk A disk/f.zip\n"
                               "3000 type SAVE\"HELLO\"\\n\n"
                               "8000 disk A disk/sphere.dsk\n"
                               "10000 disk A disk/f.zip\n"
                               "12000 type CAT\\n\n"
                               "15000 screentext cat.txt\n"
                               "15100 quit\n";
    ASSERT_EQ(p.run(script), 0) << p.output();
    EXPECT_NE(p.file("cat.txt").find("HELLO   .BAS"), std::string::npos) << p.file("cat.txt");
    EXPECT_TRUE(file_bytes(p.disk("f.zip")) == archive) << "the archive is never rewritten";
    EXPECT_EQ(catalogue_of(p.disk("f.zip.dsk")), "FRACTOID.BIN HELLO.BAS ");
    EXPECT_FALSE(program_run::exists(p.disk("f.zip.dsk.orig")));

    // The file manager: "Load Disk A", the archive highlighted.
    menu_run m("disk_write_back=1\n");
    ASSERT_EQ(std::system(("cp '" + p.disk("f.zip") + "' '" + p.disk("f.zip.dsk") + "' '" + m.dir + "/disk/'").c_str()),
              0);
    m.tap("DOWN").tap("B").tap("DOWN").look("browser").tap("A").tap("A");
    ASSERT_EQ(m.finish(), 0) << m.output();
    EXPECT_EQ(highlighted(m.host("browser"), "#00FFFF"), "f.zip") << m.host("browser");
    EXPECT_TRUE(host_shows(m.host("browser"), "#FFFF00", "Changes saved in f.zip.dsk")) << m.host("browser");
}

// A read-only directory: the menu says "Can't save disk !" when another disk
// is loaded, the image stays as it was, the changes come back with the disk
// in the same session, and the end of the program says they are lost.
TEST(DiskChangesProgram, AReadOnlyDirectoryKeepsTheChangesForTheSession)
{
    SKIP_WITHOUT(program_run::roms() + "/cpc6128.rom");
    SKIP_WITHOUT(program_run::software("fractoid.dsk"));
    SKIP_WITHOUT(program_run::software("sphere.dsk"));
    menu_run m("disk_write_back=1\npsp_explore_disk=0\n");
    ASSERT_EQ(std::system(("mkdir '" + m.dir + "/disk/ro' && cp '" + program_run::software("fractoid.dsk") + "' '" +
                           program_run::software("sphere.dsk") + "' '" + m.dir + "/disk/ro/' && chmod 644 '" + m.dir +
                           "/disk/ro/'*.dsk && chmod 555 '" + m.dir + "/disk/ro'").c_str()),
              0);
    m.tap("A", 300).command("disk A disk/ro/fractoid.dsk").wait(3000);
    m.command("type SAVE\"HELLO\"\\n").wait(5000);
    // "Load Disk A": into ro/, sphere.dsk (new disk, "..", fractoid, sphere).
    m.tap("SELECT").tap("DOWN").tap("B").tap("DOWN").tap("B").tap("DOWN").tap("DOWN").tap("B", 1500).look("saying");
    m.wait(1000).tap("A", 300).command("disk A disk/ro/fractoid.dsk").wait(1000).command("type CAT\\n").wait(4000).look("cat");
    m.separate_stderr = true;
    const int status = m.finish();
    std::system(("chmod 755 '" + m.dir + "/disk/ro'").c_str());
    ASSERT_EQ(status, 0) << m.output();
    EXPECT_TRUE(host_shows(m.host("saying"), "#FF0000", "Can't save disk !")) << m.host("saying");
    EXPECT_NE(m.cpc("cat").find("HELLO   .BAS"), std::string::npos) << m.cpc("cat");
    EXPECT_TRUE(file_bytes(m.dir + "/disk/ro/fractoid.dsk") == file_bytes(program_run::software("fractoid.dsk")));
    EXPECT_FALSE(program_run::exists(m.dir + "/disk/ro/fractoid.dsk.orig"));
    const std::string err = m.file("err.txt");
    EXPECT_NE(err.find("cannot save the changes to disk A in '"), std::string::npos) << err;
    EXPECT_NE(err.find("fractoid.dsk' are lost: Permission denied"), std::string::npos) << err;
}

// "<new blank disk>" in the file manager, then a FORMAT through the
// firmware's disc call (AMSDOS's BIOS "format track", &86, found with KL FIND
// COMMAND and called with RST &18) of cylinder 40, beyond the blank disk's
// 40, with its sectors in order; then a SAVE. The image written at the end
// holds the new cylinder as formatted and the saved file.
TEST(DiskChangesProgram, AFormatByTheFirmwareRoundTripsOnANewBlankDisk)
{
    SKIP_WITHOUT(program_run::roms() + "/cpc6128.rom");
    SKIP_WITHOUT(program_run::roms() + "/amsdos.rom");
    menu_run m("disk_write_back=1\npsp_explore_disk=0\n");
    m.tap("DOWN").tap("B").tap("UP").look("browser").tap("B", 500).look("loaded").tap("A", 300);
    // The routine: HL = "\x86", KL FIND COMMAND, then FORMAT with HL = the
    // headers, D = cylinder 40, E = drive A.
    m.command("type CAT\\n").wait(3000);
    m.command("type 10 FOR I=0 TO 24:READ A:POKE &9000+I,A:NEXT:POKE &9040,&86\\n").wait(18000);
    m.command("type 20 FOR S=0 TO 8:POKE &9060+S*4,40:POKE &9061+S*4,0:POKE &9062+S*4,&C1+S:POKE &9063+S*4,2:NEXT\\n")
        .wait(23000);
    m.command("type 30 CALL &9000:PRINT \"FORMATTED\"\\n").wait(9000);
    m.command("type 50 DATA &21,&40,&90,&CD,&D4,&BC,&D0,&22,&50,&90,&79,&32,&52,&90\\n").wait(16000);
    m.command("type 60 DATA &21,&60,&90,&16,&28,&1E,&00,&DF,&50,&90,&C9\\n").wait(14000);
    m.command("type RUN\\n").wait(5000);
    m.command("type SAVE\"FORMAT\"\\n").wait(5000).look("done");
    ASSERT_EQ(m.finish(), 0) << m.output();
    EXPECT_EQ(highlighted(m.host("browser"), "#00FFFF"), "<new blank disk>") << m.host("browser");
    EXPECT_TRUE(host_shows(m.host("loaded"), "#FFFF00", "File loaded !")) << m.host("loaded");
    EXPECT_TRUE(text_has_line(m.cpc("done"), "FORMATTED")) << m.cpc("done");

    const std::string path = m.dir + "/disk/new_1.dsk";
    std::vector<uint8_t> bytes;
    ASSERT_EQ(disk_file_read(path.c_str(), bytes), 0);
    ASSERT_EQ(disk_image_load_memory(bytes.data(), bytes.size(), DISK_DRIVE_A), DISK_LOADED);
    const disk_drive& d = disk_drives[DISK_DRIVE_A];
    EXPECT_EQ(d.track_count, 41u);
    const disk_track& t = d.tracks[40][0];
    ASSERT_EQ(t.sector_count, 9u);
    for (uint32_t i = 0; i < 9; ++i) {
        EXPECT_EQ(t.sectors[i].C, 40);
        EXPECT_EQ(t.sectors[i].R, 0xC1 + i) << "in order, as formatted";
        EXPECT_EQ(t.sectors[i].N, 2);
    }
    EXPECT_EQ(t.sectors[0].data[0], 0xE5) << "the firmware's filler";
    EXPECT_EQ(d.tracks[39][0].sectors[1].R, 0xC6) << "the blank disk's own cylinders as they were";
    EXPECT_EQ(catalogue_of(path), "FORMAT.BAS ");
    EXPECT_FALSE(program_run::exists(path + ".orig")) << "a new disk has no original to keep";
    disk_drive_clear(DISK_DRIVE_A);
}

#if !CPC_HANDHELD
// "cpc --new-disk PATH": the blank disk made and in drive A; never over a file.
TEST(DiskChangesProgram, TheCommandLineMakesANewDisk)
{
    SKIP_WITHOUT(program_run::roms() + "/cpc6128.rom");
    program_run p("psp_explore_disk=0\n");
    p.separate_stderr = true;
    ASSERT_EQ(p.run("3000 type CAT\\n\n6000 screentext cat.txt\n6100 quit\n", "", {"--new-disk", "disk/mine.dsk"}), 0)
        << p.file("err.txt");
    EXPECT_NE(p.file("cat.txt").find("178K free"), std::string::npos) << p.file("cat.txt");
    const std::vector<uint8_t> made = file_bytes(p.dir + "/disk/mine.dsk");
    EXPECT_EQ(made.size(), 256u + 40u * 0x1300u);
    EXPECT_EQ(p.run("100 quit\n", "", {"--new-disk", "disk/mine.dsk"}), 1);
    EXPECT_EQ(p.file("err.txt"), "cpc: cannot make the new disk 'disk/mine.dsk': a file of that name exists\n");
    EXPECT_TRUE(file_bytes(p.dir + "/disk/mine.dsk") == made);
}
#endif

}  // namespace
