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

bool has_line(const std::string& text, const std::string& line)
{
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        if (l == line) return true;
    return false;
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class boot_test : public machine_fixture, public ::testing::WithParamInterface<boot_case> {};

TEST_P(boot_test, reaches_ready_in_process)
{
    const boot_case& c = GetParam();
    SKIP_WITHOUT_ROMS(boot(c.model));
    run_frames(150);
    const std::string screen = text();
    EXPECT_TRUE(has_line(screen, c.banner)) << screen;
    EXPECT_TRUE(has_line(screen, c.basic)) << screen;
    EXPECT_TRUE(has_line(screen, "Ready")) << screen;
}

// The real program, headless on the virtual clock, in a run directory of its own.
TEST_P(boot_test, scripted_program_shows_ready)
{
    const boot_case& c = GetParam();
    const std::string roms = std::string(CPC_SHARED_DIR) + "/roms";
    struct stat st;
    if (stat((roms + "/" + c.rom).c_str(), &st) != 0) GTEST_SKIP() << "CPC ROMs not found in " << roms;

    char dir_template[] = "/tmp/cpc_boot_XXXXXX";
    const std::string dir = mkdtemp(dir_template);
    const std::string setup = "mkdir -p " + dir + "/rom " + dir + "/set && cp " + roms + "/*.rom " + dir + "/rom/";
    ASSERT_EQ(std::system(setup.c_str()), 0);
    std::ofstream(dir + "/set/default.set") << "model=" << c.model << "\nram_size=" << (c.model == 2 ? 128 : 64) << "\n";
    std::ofstream(dir + "/script.txt") << "# boot, then read the screen\n"
                                       << "3000 screentext " << dir << "/screen.txt\n"
                                       << "3000 screenshot " << dir << "/screen.png\n"
                                       << "3100 quit 0\n";
    const std::string run = "cd " + dir + " && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy CPC_CLOCK=virtual "
                            "CPC_SCRIPT=script.txt " CPC_EXECUTABLE " > out.txt 2>&1";
    const int status = std::system(run.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << read_file(dir + "/out.txt");
    const std::string screen = read_file(dir + "/screen.txt");
    EXPECT_TRUE(has_line(screen, c.banner)) << screen;
    EXPECT_TRUE(has_line(screen, c.basic)) << screen;
    EXPECT_TRUE(has_line(screen, "Ready")) << screen;
    EXPECT_EQ(stat((dir + "/screen.png").c_str(), &st), 0);
    std::system(("rm -rf " + dir).c_str());
}

INSTANTIATE_TEST_SUITE_P(models, boot_test, ::testing::ValuesIn(boot_cases),
                         [](const ::testing::TestParamInfo<boot_case>& param) {
                             const int model = param.param.model;
                             return std::string("cpc") + (model == 0 ? "464" : model == 1 ? "664" : "6128");
                         });

// Without the model's ROM the program says which file it looked for, and where.
TEST(program_start_test, missing_system_rom_is_named)
{
    char dir_template[] = "/tmp/cpc_norom_XXXXXX";
    const std::string dir = mkdtemp(dir_template);
    const std::string run = "cd " + dir + " && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy " CPC_EXECUTABLE " > out.txt 2>&1";
    const int status = std::system(run.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string out = read_file(dir + "/out.txt");
    EXPECT_EQ(out, "ERROR: Cannot open the system ROM file cpc6128.rom in the directory ./rom.\n");
    std::system(("rm -rf " + dir).c_str());
}

}  // namespace
