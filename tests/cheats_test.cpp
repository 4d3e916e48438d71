// Cheats: the ".cht" reader's line rules (states, skipped lines, the ten-cheat
// limit, description length), the writer's round trip, cheats_apply on the
// RAM block (modulo the RAM size, enabled cheats only) and a cheat holding a
// byte of a running machine against the program that changes it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "chipset/gate_array.h"
#include "core/settings.h"
#include "userdata/cheats.h"
#include "userdata/game_files.h"
#include "tests/machine_fixture.h"

namespace {

class Cheats : public ::testing::Test {
protected:
    std::string dir;
    char saved_home[SETTINGS_PATH_MAX];
    char saved_game[GAME_NAME_SIZE];

    void SetUp() override
    {
        char pattern[] = "/tmp/cheats_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        mkdir((dir + "/cht").c_str(), 0755);
        std::memcpy(saved_home, cpc_settings.home_dir, sizeof saved_home);
        std::memcpy(saved_game, game_name, sizeof saved_game);
        std::snprintf(cpc_settings.home_dir, sizeof cpc_settings.home_dir, "%s", dir.c_str());
        std::snprintf(game_name, sizeof game_name, "game");
        cheats_clear();
    }

    void TearDown() override
    {
        cheats_clear();
        std::memcpy(cpc_settings.home_dir, saved_home, sizeof saved_home);
        std::memcpy(game_name, saved_game, sizeof saved_game);
        ASSERT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
    }

    void load(const std::string& text)
    {
        const std::string path = dir + "/cht/t.cht";
        std::ofstream(path, std::ios::binary) << text;
        EXPECT_EQ(cheat_file_load(path.c_str()), 0);
    }

    static int stored()
    {
        int n = 0;
        for (const cheat& c : cheat_slots) n += c.state != CHEAT_EMPTY;
        return n;
    }
};

TEST_F(Cheats, enabled_and_disabled_lines)
{
    load("1,a2c4,3,Infinite lives\n2,A2C4,3,Infinite lives\r\n7,8ffff,1ff,\n");
    EXPECT_EQ(cheat_slots[0].state, CHEAT_ENABLED);
    EXPECT_EQ(cheat_slots[0].address, 0xA2C4u);
    EXPECT_EQ(cheat_slots[0].value, 3);
    EXPECT_STREQ(cheat_slots[0].description, "Infinite lives");
    EXPECT_EQ(cheat_slots[1].state, CHEAT_DISABLED);
    EXPECT_EQ(cheat_slots[1].address, 0xA2C4u);
    EXPECT_STREQ(cheat_slots[1].description, "Infinite lives") << "cut at the carriage return";
    EXPECT_EQ(cheat_slots[2].state, 7) << "any other state is kept and counts as disabled";
    EXPECT_EQ(cheat_slots[2].address, 0x8FFFFu);
    EXPECT_EQ(cheat_slots[2].value, 0xFF) << "low 8 bits";
    EXPECT_STREQ(cheat_slots[2].description, "");
    EXPECT_EQ(stored(), 3);
}

TEST_F(Cheats, skipped_lines)
{
    load("0,1000,5,x\n"         // state 0
         "1,1000,5\n"           // two commas
         "#1,1000,5,comment\n"  // comment
         "x,1000,5,a\n"         // state not a number
         "1,zz,5,a\n"           // address not hexadecimal
         "1,1000,,a\n"          // empty value
         "256,1000,5,a\n"       // state whose byte is 0
         "\n"
         " 1,0x20,-1,last, with commas\n");
    EXPECT_EQ(stored(), 1);
    EXPECT_EQ(cheat_slots[0].state, CHEAT_ENABLED);
    EXPECT_EQ(cheat_slots[0].address, 0x20u);
    EXPECT_EQ(cheat_slots[0].value, 0xFF);
    EXPECT_STREQ(cheat_slots[0].description, "last, with commas");
}

TEST_F(Cheats, ten_cheats_at_most_and_24_characters)
{
    std::string text;
    for (int i = 0; i < 12; ++i) text += "1," + std::to_string(i) + ",1,cheat number " + std::to_string(i) + "\n";
    load(text);
    EXPECT_EQ(stored(), 10);
    EXPECT_EQ(cheat_slots[9].address, 9u);
    load("1,1,1," + std::string(30, 'd') + "\n");
    EXPECT_EQ(std::strlen(cheat_slots[0].description), 24u);
    EXPECT_EQ(stored(), 1) << "a load empties every slot first";
}

// A file that cannot be read ("Load cheat" of a file gone, a FIFO, a
// directory) is a failure and changes nothing.
TEST_F(Cheats, unreadable_file_changes_nothing)
{
    load("1,1,1,a\n");
    mkdir((dir + "/dir.cht").c_str(), 0755);
    mkfifo((dir + "/fifo.cht").c_str(), 0644);
    for (const char* name : {"/none.cht", "/dir.cht", "/fifo.cht"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(cheat_file_load((dir + name).c_str()), 1);
        EXPECT_EQ(stored(), 1);
        EXPECT_STREQ(cheat_slots[0].description, "a");
    }
}

// A game's own cheats come with it: one without a file (or with one that
// cannot be read) has none, so another game's cheats never reach it.
TEST_F(Cheats, a_game_without_a_file_has_no_cheats)
{
    load("1,1,1,a\n");
    std::snprintf(game_name, sizeof game_name, "%s", "nocheats");
    game_files_load();
    EXPECT_EQ(stored(), 0);
    load("1,1,1,a\n");
    mkfifo((dir + "/cht/nocheats.cht").c_str(), 0644);
    game_files_load();
    EXPECT_EQ(stored(), 0);
}

// Field by field: the records have padding, and bytes after a description's end.
bool same_cheat(const cheat& a, const cheat& b)
{
    return a.state == b.state && a.address == b.address && a.value == b.value &&
           std::strcmp(a.description, b.description) == 0;
}

TEST_F(Cheats, written_and_read_again)
{
    load("1,a2c4,3,Infinite lives\n2,0,ff,Energy\n");
    cheat_slots[5] = cheat{9, 0x8FFFF, 0x80, "slot five"};
    ASSERT_EQ(cheat_file_save(), 0);
    std::ifstream in(dir + "/cht/game.cht");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "1,a2c4,3,Infinite lives\n2,0,ff,Energy\n9,8ffff,80,slot five\n");

    cheat before[CHEAT_COUNT];
    std::memcpy(before, cheat_slots, sizeof before);
    cheat_file_load((dir + "/cht/game.cht").c_str());
    // Empty slots are not written, so the file packs the cheats from slot 0.
    EXPECT_TRUE(same_cheat(cheat_slots[0], before[0]));
    EXPECT_TRUE(same_cheat(cheat_slots[1], before[1]));
    EXPECT_TRUE(same_cheat(cheat_slots[2], before[5]));
    EXPECT_EQ(stored(), 3);
    cheat_slots[2].state = CHEAT_DISABLED;  // a full save/load round trip keeps every packed slot
    ASSERT_EQ(cheat_file_save(), 0);
    std::memcpy(before, cheat_slots, sizeof before);
    cheat_file_load((dir + "/cht/game.cht").c_str());
    for (int i = 0; i < CHEAT_COUNT; ++i) EXPECT_TRUE(same_cheat(cheat_slots[i], before[i])) << "slot " << i;

    std::snprintf(cpc_settings.home_dir, sizeof cpc_settings.home_dir, "%s/missing", dir.c_str());
    EXPECT_EQ(cheat_file_save(), 1);
}

TEST_F(Cheats, apply_writes_enabled_cheats_modulo_the_ram)
{
    uint8_t* const saved_ram = ram_base;
    const int32_t saved_size = cpc_settings.ram_size;
    std::vector<uint8_t> ram(64 * 1024, 0);
    ram_base = ram.data();
    cpc_settings.ram_size = 64;
    cheat_slots[0] = cheat{CHEAT_ENABLED, 0x1234, 0x55, ""};
    cheat_slots[1] = cheat{CHEAT_DISABLED, 0x1235, 0x66, ""};
    cheat_slots[2] = cheat{CHEAT_ENABLED, 0x8FFFF, 0x77, ""};  // beyond 64 KB: 0xFFFF
    cheat_slots[3] = cheat{3, 0x1236, 0x88, ""};
    cheats_apply();
    EXPECT_EQ(ram[0x1234], 0x55);
    EXPECT_EQ(ram[0x1235], 0);
    EXPECT_EQ(ram[0xFFFF], 0x77);
    EXPECT_EQ(ram[0x1236], 0);
    ram_base = saved_ram;
    cpc_settings.ram_size = saved_size;
}

class CheatsMachine : public machine_fixture {};

// A program that keeps decrementing a byte sees its own value only until the
// cheat is applied at the end of the frame.
TEST_F(CheatsMachine, cheat_holds_a_byte_against_the_program)
{
    SKIP_WITHOUT_ROMS(boot(2));
    run_frames(100);  // BASIC is up
    cheats_clear();
    // At 0x4000: DEC (0x5000) ; JR -5.
    const uint8_t program[] = {0x21, 0x00, 0x50, 0x35, 0x18, 0xFD};
    std::memcpy(ram_base + 0x4000, program, sizeof program);
    ram_base[0x5000] = 0;
    z80_regs.pc = 0x4000;
    cheat_slots[0] = cheat{CHEAT_ENABLED, 0x5000, 0x42, "held"};
    run_frames(1);
    cheats_apply();  // what frame_end_handler does at each frame end
    EXPECT_EQ(ram_base[0x5000], 0x42);
    const uint64_t until = cpu_tstates + 2000;
    cpu_run_until(until);
    EXPECT_NE(ram_base[0x5000], 0x42) << "the program changes the byte within the frame";
    cheats_apply();
    EXPECT_EQ(ram_base[0x5000], 0x42);
    cheats_clear();
}

}  // namespace
