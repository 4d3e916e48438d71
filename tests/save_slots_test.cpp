// Save slots and the game name: the one naming rule as a table, the "sav_"
// rule, the window title,
// the slot records built from the files (times, thumbnails), save, load,
// delete and their failures, temporary files left by a stopped save, the
// C_SAVE / C_LOAD hotkeys, the disk check, and a machine saved to a slot and
// loaded back running on exactly as the one that never stopped.
//
// Every test runs on the real machine (ROMs of ../shared) with save_dir and
// home_dir in a mkdtemp directory.
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app/hotkeys.h"
#include "chipset/gate_array.h"
#include "controls/key_mapping.h"
#include "core/settings.h"
#include "core/z80.h"
#include "host/draw.h"
#include "app/script.h"
#include "storage/disk.h"
#include "storage/snapshot.h"
#include "storage/tape.h"
#include "userdata/save_slots.h"
#include "tests/machine_fixture.h"
#include "userdata/game_files.h"

namespace {

bool exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

uint32_t mtime(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? uint32_t(st.st_mtime) : 0;
}

// Width and height from a PNG's IHDR chunk.
bool png_size(const std::string& path, uint32_t& w, uint32_t& h)
{
    std::ifstream in(path, std::ios::binary);
    uint8_t b[24];
    if (!in.read(reinterpret_cast<char*>(b), sizeof b)) return false;
    w = uint32_t(b[16]) << 24 | uint32_t(b[17]) << 16 | uint32_t(b[18]) << 8 | b[19];
    h = uint32_t(b[20]) << 24 | uint32_t(b[21]) << 16 | uint32_t(b[22]) << 8 | b[23];
    return true;
}

TEST(GameName, sav_rule)
{
    const struct {
        const char* text;
        const char* name;
    } cases[] = {
        {"./save/sav_chase_2.snz", "chase"},      // a slot file names its game
        {"sav_party.dsk", "sav_party"},           // no "_" after the prefix
        {"sav_my_game_7.dsk", "sav_my_game_7"},   // 7 is above 5
        {"SAV_my_game_5", "my_game"},             // prefix in any case; last "_" counts
        {"disk/Sav_x_0.DSK", "x"},
        {"sav_x_3abc", "x"},                      // only the character after "_" is looked at
        {"sav__1.snz", "default"},                // an empty game name
        {"sav_2", "sav_2"},
        {"/a/b/Game Name.DSZ", "Game Name"},
        {"name.with.dots", "name.with.dots"},     // not a loader's extension: kept
        {"archive.zip", "archive"},
        {"dir/", "default"},
        {"", "default"},
    };
    for (const auto& c : cases) {
        game_name_set(c.text);
        EXPECT_STREQ(game_name, c.name) << c.text;
    }
    game_name_set(std::string(300, 'n').c_str());
    EXPECT_EQ(std::strlen(game_name), size_t(GAME_NAME_SIZE - 1));
    game_name_set(nullptr);
    EXPECT_STREQ(game_name, "default");
}

// One rule names the game of every file the loaders take (disks, snapshots,
// tapes, zip archives, whatever the directory) and of a name given as it is, so the
// slots and game files a game already has keep their names.
TEST(GameName, one_rule_for_every_file)
{
    const struct {
        const char* text;
        const char* name;
    } cases[] = {
        {"disk/Chase.dsk", "Chase"},
        {"disk/Chase.DSZ", "Chase"},
        {"disk/Chase.zip", "Chase"},
        {"snap/Chase.sna", "Chase"},
        {"snap/Chase.SNZ", "Chase"},
        {"disk/Chase.dsk.zip", "Chase"},          // an archived disk is the disk's game
        {"disk/Chase.DSK.dsz", "Chase"},          // so is a compressed one
        {"disk/Chase.sna.dsk", "Chase"},          // a disk drops one more loader extension
        {"snap/Chase.sna.zip", "Chase.sna"},      // a zipped snapshot keeps its inner one
        {"snap/Chase.dsk.sna", "Chase.dsk"},      // a snapshot keeps what precedes ".sna"
        {"disk/Chase.sna.zip", "Chase.sna"},      // after ".zip" only a disk's or a tape's extension goes
        {"tape/Chase.cdt", "Chase"},              // tapes: TZX, CSW, WAV
        {"tape/Chase.TZX", "Chase"},
        {"tape/Chase.csw", "Chase"},
        {"tape/Chase.wav", "Chase"},
        {"tape/Chase.cdt.zip", "Chase"},          // a zipped tape is the tape's game
        {"tape/Chase.wav.cdt", "Chase.wav"},      // a tape keeps what precedes its extension
        {"disk/R-Type v1.2.dsk", "R-Type v1.2"},  // other dots are part of the name
        {"Chase.img", "Chase.img"},
        {"the.dir/Chase", "Chase"},               // a dot in a directory is not an extension
        {"./save/sav_chase_2.snz", "chase"},
        {"disk/sav_chase_2.dsk.zip", "chase"},    // the slot rule after the extensions
        {"disk/.dsk", "default"},                 // nothing before the extension
        {"/", "default"},
    };
    for (const auto& c : cases) {
        char name[GAME_NAME_SIZE];
        game_name_of(c.text, name);
        EXPECT_STREQ(name, c.name) << c.text;
        game_name_set(c.text);
        EXPECT_STREQ(game_name, c.name) << c.text;
    }
}

// The window title follows the game name, "default" included.
TEST(GameName, names_the_game_in_the_window_title)
{
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    if (!SDL_WasInit(SDL_INIT_VIDEO)) {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
    }
    const struct {
        const char* text;
        const char* title;
    } cases[] = {
        {"disk/Chase HQ.dsk", "CPC emulator - Chase HQ"},
        {"./save/sav_chase_2.snz", "CPC emulator - chase"},
        {"", "CPC emulator - default"},
    };
    for (const auto& c : cases) {
        game_name_set(c.text);
        char* title = nullptr;
        char* icon = nullptr;
        SDL_WM_GetCaption(&title, &icon);
        ASSERT_NE(title, nullptr) << c.text;
        EXPECT_STREQ(title, c.title);
        EXPECT_STREQ(icon, "CPC emulator");
    }
}

class SaveSlots : public machine_fixture {
protected:
    std::string dir, save;

    void SetUp() override
    {
        ok = boot(2);
        char pattern[] = "/tmp/save_slots_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        save = dir + "/save";
        mkdir(save.c_str(), 0755);
        mkdir((dir + "/txt").c_str(), 0755);
        std::snprintf(cpc_settings.home_dir, sizeof cpc_settings.home_dir, "%s", dir.c_str());
        std::snprintf(cpc_settings.save_dir, sizeof cpc_settings.save_dir, "%s", save.c_str());
        current_save_slot = 0;
        game_name_set("game");
    }

    void TearDown() override
    {
        ASSERT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
        std::snprintf(cpc_settings.save_dir, sizeof cpc_settings.save_dir, "./save");
        std::snprintf(cpc_settings.home_dir, sizeof cpc_settings.home_dir, ".");
        game_name_set("");
    }

    std::string slot_file(const char* game, int n, const char* ext) const
    {
        return save + "/sav_" + game + "_" + std::to_string(n) + "." + ext;
    }

    bool ok = false;
};

TEST_F(SaveSlots, save_lists_and_deletes)
{
    SKIP_WITHOUT_ROMS(ok);
    run_frames(50);
    ASSERT_EQ(slot_save(1), SNAPSHOT_OK);
    const std::string snz = slot_file("game", 1, "snz"), png = slot_file("game", 1, "png");
    ASSERT_TRUE(exists(snz));
    ASSERT_TRUE(exists(png));
    EXPECT_FALSE(exists(png + ".tmp"));
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(png_size(png, w, h));
    EXPECT_EQ(w, uint32_t(THUMBNAIL_WIDTH));
    EXPECT_EQ(h, uint32_t(THUMBNAIL_HEIGHT));
    EXPECT_EQ(save_slots[1].used, 1);
    EXPECT_EQ(save_slots[1].has_thumbnail, 1);
    EXPECT_EQ(save_slots[1].saved_time, mtime(snz));
    EXPECT_EQ(save_slots[1].thumbnail, thumbnail_surfaces[1]);

    // The records are rebuilt from the files: slot 1 with its time and
    // picture, slot 2 with a snapshot but an unreadable thumbnail.
    ASSERT_EQ(slot_save(2), SNAPSHOT_OK);
    std::ofstream(slot_file("game", 2, "png")) << "not a png";
    struct utimbuf old_time{1000000, 1000000};
    ASSERT_EQ(utime(snz.c_str(), &old_time), 0);
    game_name_set("elsewhere");
    for (const save_slot& s : save_slots) EXPECT_EQ(s.used, 0);
    game_name_set("game");
    EXPECT_EQ(save_slots[0].used, 0);
    EXPECT_EQ(save_slots[1].used, 1);
    EXPECT_EQ(save_slots[1].saved_time, 1000000u);
    EXPECT_EQ(save_slots[1].has_thumbnail, 1);
    EXPECT_EQ(save_slots[2].used, 1);
    EXPECT_EQ(save_slots[2].has_thumbnail, 0) << "a bad thumbnail leaves the slot usable";

    EXPECT_EQ(slot_delete(1), 0);
    EXPECT_FALSE(exists(snz));
    EXPECT_FALSE(exists(png));
    EXPECT_EQ(save_slots[1].used, 0);
    EXPECT_EQ(save_slots[1].has_thumbnail, 0);
    EXPECT_EQ(save_slots[1].saved_time, 0u);
    EXPECT_NE(slot_delete(1), 0) << "an empty slot cannot be deleted";
    EXPECT_EQ(save_slots[1].used, 0);
    EXPECT_EQ(slot_delete(5), SLOT_BAD_NUMBER);
    EXPECT_EQ(slot_delete(-1), SLOT_BAD_NUMBER);
    EXPECT_EQ(slot_save(5), SLOT_BAD_NUMBER);
    EXPECT_EQ(slot_snapshot_load(5), SLOT_BAD_NUMBER);
    EXPECT_EQ(slot_snapshot_load(4), SNAPSHOT_NOT_FOUND);
}

TEST_F(SaveSlots, saving_again_after_the_files_were_removed)
{
    SKIP_WITHOUT_ROMS(ok);
    ASSERT_EQ(slot_save(3), SNAPSHOT_OK);
    const std::string snz = slot_file("game", 3, "snz"), png = slot_file("game", 3, "png");
    struct utimbuf old_time{1000000, 1000000};
    ASSERT_EQ(utime(snz.c_str(), &old_time), 0);
    game_name_set("game");
    ASSERT_EQ(save_slots[3].saved_time, 1000000u);
    std::remove(snz.c_str());
    std::remove(png.c_str());
    ASSERT_EQ(slot_save(3), SNAPSHOT_OK);
    EXPECT_TRUE(exists(snz));
    EXPECT_TRUE(exists(png));
    EXPECT_EQ(save_slots[3].saved_time, mtime(snz));
    EXPECT_GT(save_slots[3].saved_time, 1000000u);
}

// A save stopped midway leaves its temporary file ("<slot file>.tmp-XXXXXX",
// the snapshot's or the thumbnail's): the next save of that slot clears it;
// other files stay.
TEST_F(SaveSlots, next_save_clears_temporary_files_left_by_a_stopped_save)
{
    SKIP_WITHOUT_ROMS(ok);
    const std::string snz = slot_file("game", 2, "snz");
    const std::string png = slot_file("game", 2, "png");
    const std::string stale[] = {snz + ".tmp-a1B2c3", snz + ".tmp-ZZZZZZ", png + ".tmp-q9W8e7"};
    const std::string kept[] = {snz + ".tmp", snz + ".a1B2c3", snz + ".tmp-a1B2c3d", snz + ".tmp-a1B2c!",
                                slot_file("game", 3, "snz") + ".tmp-a1B2c3", save + "/other.tmp-a1B2c3"};
    for (const std::string& f : stale) std::ofstream(f) << "half a snapshot";
    for (const std::string& f : kept) std::ofstream(f) << "not ours";
    ASSERT_EQ(slot_save(2), SNAPSHOT_OK);
    for (const std::string& f : stale) EXPECT_FALSE(exists(f)) << f;
    for (const std::string& f : kept) EXPECT_TRUE(exists(f)) << f;
    // Nothing else is left beside the slot's two files and the ones above.
    int entries = 0;
    if (DIR* d = opendir(save.c_str())) {
        while (const dirent* e = readdir(d)) entries += e->d_name[0] != '.';
        closedir(d);
    }
    EXPECT_EQ(entries, 2 + int(std::size(kept)));
}

TEST_F(SaveSlots, failed_save_keeps_the_slot)
{
    SKIP_WITHOUT_ROMS(ok);
    ASSERT_EQ(slot_save(0), SNAPSHOT_OK);
    const uint32_t time_before = save_slots[0].saved_time;
    std::snprintf(cpc_settings.save_dir, sizeof cpc_settings.save_dir, "%s/missing", dir.c_str());
    EXPECT_EQ(slot_save(0), SNAPSHOT_WRITE_FAILED);
    EXPECT_EQ(save_slots[0].used, 1);
    EXPECT_EQ(save_slots[0].saved_time, time_before);
    EXPECT_EQ(save_slots[0].has_thumbnail, 1);
}

TEST_F(SaveSlots, a_slot_file_names_its_game)
{
    SKIP_WITHOUT_ROMS(ok);
    game_name_set("chase");
    ASSERT_EQ(slot_save(2), SNAPSHOT_OK);
    game_name_set("other");
    EXPECT_EQ(save_slots[2].used, 0);
    game_name_set(slot_file("chase", 2, "snz").c_str());
    EXPECT_STREQ(game_name, "chase");
    EXPECT_EQ(save_slots[2].used, 1);
    EXPECT_EQ(save_slots[2].has_thumbnail, 1);
    // The next save of the family goes into chase's files.
    ASSERT_EQ(slot_save(4), SNAPSHOT_OK);
    EXPECT_TRUE(exists(slot_file("chase", 4, "snz")));
    // Loading a slot keeps the game.
    EXPECT_EQ(slot_snapshot_load(2), SNAPSHOT_OK);
    EXPECT_STREQ(game_name, "chase");
}

TEST_F(SaveSlots, comments_and_the_disk_or_tape_check)
{
    SKIP_WITHOUT_ROMS(ok);
    EXPECT_EQ(comments_available, 0);
    std::ofstream(dir + "/txt/game.txt") << "notes\n";
    game_name_set("game");
    EXPECT_EQ(comments_available, 1);

    ASSERT_EQ(disk_drives[DISK_DRIVE_A].track_count, 0u);
    game_name_check_disk();
    EXPECT_STREQ(game_name, "default");
    EXPECT_EQ(comments_available, 0);
    game_name_set("game");
    disk_drives[DISK_DRIVE_A].track_count = 40;  // only the count is looked at
    game_name_check_disk();
    EXPECT_STREQ(game_name, "game");
    disk_drives[DISK_DRIVE_A].track_count = 0;
    // A tape in the deck names the game as a disk does.
    const uint8_t tape[] = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20, 0x12, 0xAC, 0x0D, 10, 0};
    ASSERT_EQ(tape_load_memory(tape, sizeof tape), TAPE_LOADED);
    game_name_check_disk();
    EXPECT_STREQ(game_name, "game");
    tape_eject();
    game_name_check_disk();
    EXPECT_STREQ(game_name, "default");
}

TEST_F(SaveSlots, hotkeys_save_and_load_the_current_slot)
{
    SKIP_WITHOUT_ROMS(ok);
    current_save_slot = 3;
    EXPECT_EQ(slot_load_current(), SLOT_NO_STATE);
    run_frames(20);
    hotkey_run(CPC_KEY_C_SAVE);
    ASSERT_TRUE(exists(slot_file("game", 3, "snz")));
    EXPECT_EQ(save_slots[3].used, 1);
    const uint32_t pc = z80_regs.pc;
    std::vector<uint8_t> ram(ram_base, ram_base + size_t(cpc_settings.ram_size) * 1024);
    run_frames(20);
    hotkey_run(CPC_KEY_C_LOAD);
    EXPECT_EQ(z80_regs.pc, pc);
    EXPECT_EQ(std::memcmp(ram.data(), ram_base, ram.size()), 0);
}

// "save SLOT" and "load SLOT" in a script; a failed load is reported.
TEST_F(SaveSlots, script_commands)
{
    SKIP_WITHOUT_ROMS(ok);
    const std::string script = dir + "/script.txt";
    std::ofstream(script) << "0 save 2\n0 LOAD 2\n0 load 4\n";
    ASSERT_EQ(script_load_file(script.c_str()), 0);
    testing::internal::CaptureStderr();
    run_frames(5);  // the frame step polls the buttons, and with them the script
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_EQ(script_state.next, 3u);
    script_clear();
    EXPECT_TRUE(exists(slot_file("game", 2, "snz")));
    EXPECT_TRUE(exists(slot_file("game", 2, "png")));
    EXPECT_EQ(save_slots[2].used, 1);
    EXPECT_EQ(messages.find("line 1"), std::string::npos) << messages;
    EXPECT_EQ(messages.find("line 2"), std::string::npos) << messages;
    EXPECT_NE(messages.find("line 3: slot 4 not loaded"), std::string::npos) << messages;
}

// A program that keeps changing the screen (the refresh register into screen
// memory) with the firmware's interrupts running: saved, run on, loaded back
// and run on again, it gives the same RAM and the same picture.
TEST_F(SaveSlots, slot_round_trip_is_exact)
{
    SKIP_WITHOUT_ROMS(ok);
    run_frames(100);  // BASIC is up
    // 0x4000: LD HL,0xC000; loop: LD A,R; ADD A,(HL); LD (HL),A; INC HL;
    // SET 7,H; SET 6,H; JR loop
    const uint8_t program[] = {0x21, 0x00, 0xC0, 0xED, 0x5F, 0x86, 0x77, 0x23,
                               0xCB, 0xFC, 0xCB, 0xF4, 0x18, 0xF5};
    std::memcpy(ram_base + 0x4000, program, sizeof program);
    z80_regs.pc = 0x4000;
    run_frames(7);
    const int frames = 25;
    const size_t ram_bytes = size_t(cpc_settings.ram_size) * 1024;
    const std::vector<uint8_t> ram_at_save(ram_base, ram_base + ram_bytes);
    ASSERT_EQ(slot_save(0), SNAPSHOT_OK);
    run_frames(frames);
    const std::vector<uint8_t> ram(ram_base, ram_base + ram_bytes);
    ASSERT_NE(ram, ram_at_save) << "the program must be changing memory";
    const auto* pixels = static_cast<const uint8_t*>(screen_surface->pixels);
    const size_t screen_bytes = size_t(screen_surface->pitch) * screen_surface->h;
    const std::vector<uint8_t> screen(pixels, pixels + screen_bytes);

    ASSERT_EQ(slot_snapshot_load(0), SNAPSHOT_OK);
    run_frames(frames);
    ASSERT_EQ(size_t(cpc_settings.ram_size) * 1024, ram_bytes);
    size_t ram_diff = 0, screen_diff = 0;
    for (size_t i = 0; i < ram_bytes; ++i) ram_diff += ram[i] != ram_base[i];
    for (size_t i = 0; i < screen_bytes; ++i) screen_diff += screen[i] != pixels[i];
    EXPECT_EQ(ram_diff, 0u) << "RAM bytes that differ";
    EXPECT_EQ(screen_diff, 0u) << "screen bytes that differ";
}

}  // namespace
