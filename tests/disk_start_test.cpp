// Disks of every size start their program: AMSDOS data disks of 42 and 80
// tracks and double-sided ones, built here with a BASIC program on them,
// loaded by `cpc FILE` and by "Load Disk A", type RUN" with the program's
// name and the program runs; a CP/M Plus system disk starts CP/M; a data
// disk whose directory is garbage opens the main menu.
//
// The real program, headless on the virtual clock, with the ROMs of
// ../shared (skipped without them); the disks go to a mkdtemp directory.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/disk_image_builder.h"
#include "tests/menu_run.h"

namespace {

#define SKIP_WITHOUT(path) \
    if (!program_run::exists(path)) GTEST_SKIP() << (path) << " not found: skipping"

constexpr const char* GREETING = "A WIDE DISK RUNS";

// A data-format disk (sectors &C1..&C9, interleaved) holding one file,
// HELLO.BAS: a BASIC program in ASCII, one 128-byte record in block 2 (the
// first block after the directory), which AMSDOS loads and BASIC runs.
test_disk hello_disk(int cylinders, int sides)
{
    test_disk d;
    d.cylinders = cylinders;
    d.sides = sides;
    for (int c = 0; c < cylinders; ++c)
        for (int s = 0; s < sides; ++s) d.tracks.push_back(test_track_make(c, s, 9, 0xC1, 2, 5));

    std::vector<uint8_t> directory(2048, 0xE5);
    uint8_t* e = directory.data();
    std::memset(e, 0, 32);
    std::memcpy(e + 1, "HELLO   BAS", 11);
    e[15] = 1;  // records
    e[16] = 2;  // the file's one block
    const std::string program = std::string("10 PRINT \"") + GREETING + "\"\r\n";
    std::vector<uint8_t> block(512, 0x1A);  // Ctrl-Z ends an ASCII file
    std::memcpy(block.data(), program.data(), program.size());

    for (test_sector& sector : d.track(0).sectors) {
        const int n = sector.R - 0xC1;  // logical sector: blocks 0 and 1 are the directory
        if (n < 4) sector.data.assign(directory.begin() + n * 512, directory.begin() + (n + 1) * 512);
        if (n == 4) sector.data = block;
    }
    return d;
}

struct disk_size {
    const char* about;
    int cylinders, sides;
};

const disk_size disk_sizes[] = {
    {"42 tracks", 42, 1},
    {"80 tracks", 80, 1},
    {"double-sided", 40, 2},
};

// A disk put into the run directory's disk/ and loaded with "Load Disk A"
// (the file manager's first file), with the default "Disk startup": what
// the host screen and the CPC screen show ms later.
struct loaded_disk {
    int status;          // the program's exit status
    std::string host;    // host text
    std::string screen;  // CPC screen text
};

loaded_disk load_disk_a(const std::vector<uint8_t>& image, uint32_t ms)
{
    menu_run m;
    if (std::system(("mkdir -p " + m.dir + "/disk").c_str()) != 0) return {-1, "", ""};
    std::FILE* f = std::fopen((m.dir + "/disk/disk.dsk").c_str(), "wb");
    if (!f) return {-1, "", ""};
    std::fwrite(image.data(), 1, image.size(), f);
    std::fclose(f);
    m.tap("DOWN").tap("B");      // "Load Disk A": the file manager
    m.tap("DOWN").tap("B", 20);  // past "..", the disk
    m.wait(ms).look("after");
    const int status = m.finish();
    return {status, m.host("after"), m.cpc("after")};
}

#if !CPC_HANDHELD
// `cpc FILE` with the default "Disk startup" types RUN"HELLO.BAS and ENTER.
TEST(DiskStart, command_line_starts_the_program_of_any_data_disk)
{
    SKIP_WITHOUT(program_run::roms() + "/cpc6128.rom");
    for (const disk_size& size : disk_sizes) {
        SCOPED_TRACE(size.about);
        program_run p;
        p.start_menu = true;
        scratch_dir disks;
        const std::string path = disks.write("hello.dsk", extended_image(hello_disk(size.cylinders, size.sides)));
        ASSERT_EQ(p.run("2000 hosttext start.txt\n9000 screentext screen.txt\n9100 quit\n", "", {path}), 0)
            << p.output();
        const std::string screen = p.file("screen.txt");
        EXPECT_TRUE(text_has_line(screen, "RUN\"HELLO.BAS")) << screen;
        EXPECT_TRUE(text_has_line(screen, GREETING)) << screen;
        EXPECT_EQ(p.file("start.txt").find("Load Snapshot"), std::string::npos) << "the main menu opened";
    }
}
#endif

// "Load Disk A" in the main menu, then the file in the file manager: the
// command is typed once the menu closes.
TEST(DiskStart, load_disk_a_starts_the_program_of_a_42_track_disk)
{
    SKIP_WITHOUT(program_run::roms() + "/cpc6128.rom");
    const loaded_disk run = load_disk_a(standard_image(hello_disk(42, 1)), 8000);
    ASSERT_EQ(run.status, 0);
    EXPECT_TRUE(text_has_line(run.screen, "RUN\"HELLO.BAS")) << run.screen;
    EXPECT_TRUE(text_has_line(run.screen, GREETING)) << run.screen;
    EXPECT_EQ(run.host.find("Load Snapshot"), std::string::npos) << "the menu is still open";
}

// A CP/M Plus system disk of 43 tracks goes to |CPM, not to its BASIC tools.
TEST(DiskStart, a_cpm_plus_system_disk_starts_cpm)
{
    SKIP_WITHOUT(program_run::software("6128sp_1.dsk"));
    SKIP_WITHOUT(program_run::roms() + "/cpc6128.rom");
    const loaded_disk run = load_disk_a(file_bytes(program_run::software("6128sp_1.dsk")), 20000);
    ASSERT_EQ(run.status, 0);
    EXPECT_NE(run.screen.find("CP/M Plus"), std::string::npos) << run.screen;
    EXPECT_TRUE(text_has_line(run.screen, "A>")) << run.screen;
}

// The CRTC demo's 80-track data disk holds a directory of control-character
// names: the list is taken for garbage, and as the disk has no CP/M boot
// sector the main menu stays open (|CPM would only end in "Drive A: read
// fail").
TEST(DiskStart, a_garbage_directory_on_a_data_disk_keeps_the_menu)
{
    SKIP_WITHOUT(program_run::software("crtc.dsk"));
    SKIP_WITHOUT(program_run::roms() + "/cpc6128.rom");
    const loaded_disk run = load_disk_a(file_bytes(program_run::software("crtc.dsk")), 4000);
    ASSERT_EQ(run.status, 0);
    EXPECT_NE(run.host.find("Load Snapshot"), std::string::npos) << run.host;
    EXPECT_EQ(run.screen.find("|CPM"), std::string::npos) << run.screen;
}

}  // namespace
