// The whole machine with the real ROMs: each model boots to the BASIC prompt,
// in process and as the real program driven by a script.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>

#include "tests/machine_fixture.h"
#include "tests/program_run.h"

namespace {

struct boot_case {
    int model;
    const char* rom;
    const char* banner;
    const char* basic;
};

const boot_case boot_cases[] = {
    {0, "cpc464.rom", " Amstrad 64K Microcomputer  (v1)", " BASIC 1.0"},
    {1, "cpc664.rom", " Amstrad 64K Microcomputer  (v2)", " BASIC 1.1"},
    {2, "cpc6128.rom", " Amstrad 128K Microcomputer  (v3)", " BASIC 1.1"},
};

class Boot : public machine_fixture, public ::testing::WithParamInterface<boot_case> {};

TEST_P(Boot, reaches_ready_in_process)
{
    const boot_case& c = GetParam();
    SKIP_WITHOUT_ROMS(boot(c.model));
    run_frames(150);
    const std::string screen = text();
    EXPECT_TRUE(text_has_line(screen, c.banner)) << screen;
    EXPECT_TRUE(text_has_line(screen, c.basic)) << screen;
    EXPECT_TRUE(text_has_line(screen, "Ready")) << screen;
}

// The real program, headless on the virtual clock, in a run directory of its own.
TEST_P(Boot, scripted_program_shows_ready)
{
    const boot_case& c = GetParam();
    if (!program_run::exists(program_run::roms() + "/" + c.rom)) GTEST_SKIP() << "CPC ROMs not found in " << program_run::roms();
    program_run p("model=" + std::to_string(c.model) + "\nram_size=" + (c.model == 2 ? "128" : "64") + "\n");
    ASSERT_EQ(p.run("# boot, then read the screen\n3000 screentext screen.txt\n3000 screenshot screen.png\n3100 quit 0\n"), 0)
        << p.output();
    const std::string screen = p.file("screen.txt");
    EXPECT_TRUE(text_has_line(screen, c.banner)) << screen;
    EXPECT_TRUE(text_has_line(screen, c.basic)) << screen;
    EXPECT_TRUE(text_has_line(screen, "Ready")) << screen;
    EXPECT_TRUE(program_run::exists(p.dir + "/screen.png"));
}

INSTANTIATE_TEST_SUITE_P(models, Boot, ::testing::ValuesIn(boot_cases),
                         [](const ::testing::TestParamInfo<boot_case>& param) {
                             const int model = param.param.model;
                             return std::string("cpc") + (model == 0 ? "464" : model == 1 ? "664" : "6128");
                         });

// Without the model's ROM, or with one cut short, the program says which file
// it looked for, and where, and stops; a short expansion ROM is named and its
// slot left empty. Stand-in ROMs of the right sizes do for the rest (bytes
// of 1: ROM type 1, no AMSDOS header, and LD BC,0x0101 to run).
TEST(ProgramStart, missing_or_short_roms_are_named)
{
    constexpr long ABSENT = -1;
    const struct {
        const char* label;
        long system_bytes;  // size of cpc6128.rom, or ABSENT
        long amsdos_bytes;  // size of amsdos.rom, or ABSENT
        int status;
        const char* output;
    } rows[] = {
        {"no system ROM", ABSENT, 16384, 1, "ERROR: Cannot open the system ROM file cpc6128.rom in the directory ./rom.\n"},
        {"short system ROM", 32767, 16384, 1,
         "ERROR: The system ROM file cpc6128.rom in the directory ./rom is too short.\n"},
        {"empty system ROM", 0, 16384, 1,
         "ERROR: The system ROM file cpc6128.rom in the directory ./rom is too short.\n"},
        {"short expansion ROM", 32768, 16383, 0, "ERROR: The amsdos.rom file is too short - clearing ROM slot 7.\n"},
        {"whole ROMs", 32768, 16384, 0, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        program_run p;
        ASSERT_FALSE(p.dir.empty());
        std::system(("rm -f " + p.dir + "/rom/*").c_str());
        const auto stand_in = [&](const char* name, long size) {
            if (size != ABSENT) std::ofstream(p.dir + "/rom/" + name, std::ios::binary) << std::string(size_t(size), '\1');
        };
        stand_in("cpc6128.rom", row.system_bytes);
        stand_in("amsdos.rom", row.amsdos_bytes);
        EXPECT_EQ(p.run("1000 quit\n"), row.status);
        EXPECT_EQ(p.output(), row.output);
    }
}

}  // namespace

namespace {

#if !CPC_HANDHELD  // the desktop window; the console shows the screen itself
// A CPC_SCALE that is no whole factor of a window that fits is said on
// stderr and the default window is used; the program runs on.
TEST(ProgramScale, InvalidFactorsAreReported)
{
    if (!program_run::exists(program_run::roms() + "/cpc6128.rom")) GTEST_SKIP() << "CPC ROMs not found";
    for (const char* value : {"0", "-2", "two", "3x", "99"}) {
        SCOPED_TRACE(value);
        program_run p;
        ASSERT_EQ(p.run("100 quit\n", std::string("CPC_SCALE=") + value), 0) << p.output();
        EXPECT_NE(p.output().find(std::string("CPC_SCALE=") + value + " is not a whole factor"), std::string::npos)
            << p.output();
    }
    program_run p;
    ASSERT_EQ(p.run("100 quit\n", "CPC_SCALE=1"), 0);
    EXPECT_EQ(p.output().find("CPC_SCALE"), std::string::npos) << p.output();
}
#else
// The console has no desktop window: CPC_SCALE is not looked at.
TEST(ProgramScale, TheHandheldIgnoresTheFactor)
{
    if (!program_run::exists(program_run::roms() + "/cpc6128.rom")) GTEST_SKIP() << "CPC ROMs not found";
    program_run p;
    ASSERT_EQ(p.run("100 quit\n", "CPC_SCALE=99"), 0) << p.output();
    EXPECT_EQ(p.output().find("CPC_SCALE"), std::string::npos) << p.output();
}
#endif

}  // namespace
