// Settings files: the reader's key rules (case, no trimming, comments), the
// range rules and their order, the immediate effects (palette only when green
// changes, the render mode always re-applied, the sound timing, the clock),
// the values the machine cannot take, defaults (and the settings table's
// defaults against its own rules), the writer's round trip and the start-up
// order of the "default" game's files.
//
// Files live in a mkdtemp directory that is home_dir; the RAM block is hidden
// (ram_base null) so the reader stores ram_size as it would at start-up,
// except in the test of a running machine.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "chipset/crtc.h"
#include "chipset/gate_array.h"
#include "chipset/psg.h"
#include "chipset/render.h"
#include "controls/key_mapping.h"
#include "core/machine.h"
#include "core/settings.h"
#include "userdata/cheats.h"
#include "userdata/settings_file.h"
#include "userdata/game_files.h"

namespace {

// The render mode a build starts in: "fast" on the handheld, the whole
// picture ("normal") on the desktop.
#if CPC_HANDHELD
constexpr int32_t DEFAULT_RENDER_MODE = 1;
#else
constexpr int32_t DEFAULT_RENDER_MODE = 2;
#endif

class SettingsFile : public ::testing::Test {
protected:
    std::string dir;
    uint8_t* saved_ram = nullptr;
    cpc_settings_record saved_settings;

    void SetUp() override
    {
        saved_settings = cpc_settings;
        saved_ram = ram_base;
        ram_base = nullptr;
        settings_init();
        char pattern[] = "/tmp/settings_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        std::snprintf(cpc_settings.home_dir, sizeof cpc_settings.home_dir, "%s", dir.c_str());
        std::snprintf(cpc_settings.kbd_dir, sizeof cpc_settings.kbd_dir, "%s/kbd", dir.c_str());
        std::snprintf(cpc_settings.save_dir, sizeof cpc_settings.save_dir, "%s/save", dir.c_str());
        for (const char* sub : {"/set", "/kbd", "/joy", "/cht", "/save"}) mkdir((dir + sub).c_str(), 0755);
    }

    void TearDown() override
    {
        ASSERT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
        ram_base = saved_ram;
        cpc_settings = saved_settings;
    }

    std::string write(const std::string& name, const std::string& text)
    {
        const std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    void load(const std::string& text) { settings_file_load(write("set/t.set", text).c_str()); }
};

TEST_F(SettingsFile, keys_are_case_insensitive_and_not_trimmed)
{
    load("MODEL=0\n");
    EXPECT_EQ(cpc_settings.model, 0);
    load("model = 1\nmodel =1\n model=1\n");
    EXPECT_EQ(cpc_settings.model, 0) << "a blank around the key makes it match nothing";
    load("# model=1\nmodel\nSnd_Volume=  -7xyz\r\ncpc_view_fps=\npsp_skip_max_frame=3\rjunk\n");
    EXPECT_EQ(cpc_settings.model, 0);
    EXPECT_EQ(cpc_settings.snd_volume, -7) << "leading blanks and a sign, stops at the first non-digit";
    EXPECT_EQ(cpc_settings.cpc_view_fps, 0) << "no digits read as 0";
    EXPECT_EQ(cpc_settings.psp_skip_max_frame, 3) << "the line is cut at the carriage return";
}

TEST_F(SettingsFile, an_overlong_line_is_one_line)
{
    // 600 characters of a value, then "model=0" on the same line: the tail of
    // the line must not be read as a line of its own.
    load("snd_volume=5" + std::string(600, ' ') + "\nspeed=8" + std::string(600, 'x') + "model=0\n");
    EXPECT_EQ(cpc_settings.snd_volume, 5);
    EXPECT_EQ(cpc_settings.speed, 8);
    EXPECT_EQ(cpc_settings.model, 2);
}

TEST_F(SettingsFile, range_rules)
{
    struct range_case {
        const char* text;   // file contents
        int32_t model, ram_size, speed, playback_rate;
    };
    const range_case cases[] = {
        {"model=2\nram_size=64\n", 2, 128, 4, 2},      // the 6128 minimum
        {"ram_size=64\nmodel=2\n", 2, 128, 4, 2},      // order in the file does not matter
        {"model=0\nram_size=64\n", 0, 64, 4, 2},
        {"model=2\nram_size=1000\n", 2, 576, 4, 2},    // 576 limit, even for the 6128
        {"model=7\n", 2, 128, 4, 2},
        {"model=-1\n", 2, 128, 4, 2},                  // no ROM for a negative model
        {"model=1\nram_size=100\n", 1, 64, 4, 2},      // whole 64 KB banks
        {"model=0\nram_size=0\n", 0, 64, 4, 2},        // at least one bank
        {"model=1\nram_size=-500\n", 1, 64, 4, 2},
        {"model=2\nram_size=300\n", 2, 256, 4, 2},
        {"speed=1\n", 2, 128, 4, 2},
        {"speed=2\n", 2, 128, 2, 2},
        {"speed=32\n", 2, 128, 32, 2},
        {"speed=33\n", 2, 128, 4, 2},
        {"snd_playback_rate=3\n", 2, 128, 4, 3},
        {"snd_playback_rate=4\n", 2, 128, 4, 3},
        {"snd_playback_rate=9\n", 2, 128, 4, 3},
        {"snd_playback_rate=-2\n", 2, 128, 4, 0},
    };
    for (const range_case& c : cases) {
        settings_init();
        std::snprintf(cpc_settings.home_dir, sizeof cpc_settings.home_dir, "%s", dir.c_str());
        load(c.text);
        EXPECT_EQ(cpc_settings.model, c.model) << c.text;
        EXPECT_EQ(cpc_settings.ram_size, c.ram_size) << c.text;
        EXPECT_EQ(cpc_settings.speed, c.speed) << c.text;
        EXPECT_EQ(cpc_settings.snd_playback_rate, c.playback_rate) << c.text;
    }
}

// Values the frame pacing cannot run with: a negative skip count would never
// present a frame, a limiter beyond 60 (or negative) is no frame rate.
TEST_F(SettingsFile, pacing_values_are_brought_into_range)
{
    struct pacing_case {
        const char* text;
        int32_t limiter, skip;
    };
    const pacing_case cases[] = {
        {"cpc_speed_limiter=0\npsp_skip_max_frame=0\n", 0, 0},
        {"cpc_speed_limiter=60\npsp_skip_max_frame=25\n", 60, 25},
        {"cpc_speed_limiter=61\npsp_skip_max_frame=26\n", 50, 25},
        {"cpc_speed_limiter=-1\npsp_skip_max_frame=-1\n", 50, 0},
        {"cpc_speed_limiter=100000\npsp_skip_max_frame=-2147483648\n", 50, 0},
    };
    for (const pacing_case& c : cases) {
        load(c.text);
        EXPECT_EQ(cpc_settings.cpc_speed_limiter, c.limiter) << c.text;
        EXPECT_EQ(cpc_settings.psp_skip_max_frame, c.skip) << c.text;
    }
}

TEST_F(SettingsFile, intensity_and_render_mode_are_brought_into_range)
{
    cpc_settings.intensity = 3;
    load("cpc_render_mode=2\n");
    EXPECT_EQ(cpc_settings.intensity, 10);
    EXPECT_EQ(cpc_settings.cpc_render_mode, 2);
    cpc_settings.intensity = 15;
    load("cpc_render_mode=7\n");
    EXPECT_EQ(cpc_settings.intensity, 15);
    EXPECT_EQ(cpc_settings.cpc_render_mode, 2);
    load("cpc_render_mode=256\n");  // kept in a byte: 0
    EXPECT_EQ(cpc_settings.cpc_render_mode, 0);
}

// The CRTC type: 0 or 1, anything else the default 1; a file without the key
// keeps the type in use; a change reaches the running CRTC at once.
TEST_F(SettingsFile, crtc_type_is_0_or_1_and_applied)
{
    const crtc_registers saved_crtc = crtc_state;
    struct type_case {
        const char* text;
        int32_t type;
    };
    const type_case cases[] = {
        {"cpc_crtc_type=0\n", 0}, {"snd_volume=3\n", 0}, {"cpc_crtc_type=1\n", 1}, {"cpc_crtc_type=0\n", 0},
        {"cpc_crtc_type=2\n", 1}, {"cpc_crtc_type=0\n", 0}, {"cpc_crtc_type=-1\n", 1}, {"cpc_crtc_type=x\n", 0},
    };
    for (const type_case& c : cases) {
        load(c.text);
        EXPECT_EQ(cpc_settings.cpc_crtc_type, c.type) << c.text;
        EXPECT_EQ(crtc_state.type, c.type) << c.text;
    }
    settings_defaults();
    EXPECT_EQ(cpc_settings.cpc_crtc_type, 1);
    EXPECT_EQ(crtc_state.type, 1);
    crtc_state = saved_crtc;
}

// "Fit picture": 0 or 1, anything else the default 0.
TEST_F(SettingsFile, display_fit_is_0_or_1)
{
    struct fit_case {
        const char* text;
        int32_t fit;
    };
    const fit_case cases[] = {
        {"cpc_display_fit=1\n", 1}, {"snd_volume=3\n", 1}, {"cpc_display_fit=0\n", 0},
        {"cpc_display_fit=2\n", 0}, {"cpc_display_fit=1\n", 1}, {"cpc_display_fit=-1\n", 0},
    };
    for (const fit_case& c : cases) {
        load(c.text);
        EXPECT_EQ(cpc_settings.cpc_display_fit, c.fit) << c.text;
    }
    load("cpc_display_fit=1\n");
    settings_defaults();
    EXPECT_EQ(cpc_settings.cpc_display_fit, 0);
}

TEST_F(SettingsFile, palette_rebuilt_only_when_green_changes)
{
    cpc_settings.cpc_green = 1;
    palette_build();
    const uint32_t green_white = host_colours[11];
    host_colours[11] = 0xDEADBEEF;
    load("cpc_green=1\n");
    EXPECT_EQ(host_colours[11], 0xDEADBEEFu) << "green already on: no rebuild";
    load("CPC_GREEN=0\n");
    EXPECT_EQ(cpc_settings.cpc_green, 0);
    EXPECT_NE(host_colours[11], 0xDEADBEEFu);
    EXPECT_NE(host_colours[11], green_white);
}

TEST_F(SettingsFile, comment_only_file_reapplies_render_mode)
{
    const cpc_settings_record before = cpc_settings;
    render_cursor.window_offset = 1234;  // render_target_select puts the window back to 0
    load("# nothing\n#model=0\n");
    EXPECT_EQ(render_cursor.window_offset, 0u);
    EXPECT_EQ(cpc_settings.model, before.model);
    EXPECT_EQ(cpc_settings.ram_size, before.ram_size);
    EXPECT_EQ(cpc_settings.cpc_render_mode, before.cpc_render_mode);
}

// A file that cannot be read (gone, a directory, a FIFO) is a failure and
// changes nothing.
TEST_F(SettingsFile, unreadable_file_changes_nothing)
{
    render_cursor.window_offset = 1234;
    cpc_settings.model = 0;
    mkdir((dir + "/set/dir.set").c_str(), 0755);
    mkfifo((dir + "/set/fifo.set").c_str(), 0644);
    for (const char* name : {"/set/none.set", "/set/dir.set", "/set/fifo.set"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(settings_file_load((dir + name).c_str()), 1);
        EXPECT_EQ(cpc_settings.model, 0);
        EXPECT_EQ(render_cursor.window_offset, 1234u);
    }
}

TEST_F(SettingsFile, clock_applied_when_it_differs)
{
    load("psp_cpu_clock=533\n");
    EXPECT_EQ(cpc_settings.current_clock_mhz, 533);
    load("psp_cpu_clock=40\n");  // out of the handheld's range: not set, but remembered
    EXPECT_EQ(cpc_settings.current_clock_mhz, 40);
}

// The sound timing follows a new tick ratio at once, from a file and from the
// defaults; snd_cycles_per_sample is compared with a fresh computation.
TEST_F(SettingsFile, sound_timing_follows_a_changed_speed)
{
    auto timing_for = [](int32_t speed) {
        const int32_t kept = cpc_settings.speed;
        cpc_settings.speed = speed;
        psg_timing_update();
        const uint64_t cycles = snd_cycles_per_sample;
        cpc_settings.speed = kept;
        psg_timing_update();
        return cycles;
    };
    load("speed=4\n");
    load("speed=9\n");
    EXPECT_EQ(snd_cycles_per_sample, timing_for(9));
    settings_defaults();
    EXPECT_EQ(snd_cycles_per_sample, timing_for(4));
}

TEST_F(SettingsFile, save_and_read_back_reproduces_every_value)
{
    const char* expected =
        "model=1\nram_size=192\nspeed=9\ncpc_speed_limiter=60\ncpc_view_fps=1\ncpc_green=1\n"
        "snd_playback_rate=0\nsnd_volume=33\npsp_cpu_clock=533\npsp_skip_max_frame=2\n"
        "cpc_render_mode=2\ncpc_display_border=0\npsp_explore_disk=1\ncpc_reset_load_disk=0\n"
        "psp_kbd_skin=4\ncpc_crtc_type=0\ncpc_display_centre=0\nfast_loading=0\ncpc_display_fit=1\n"
        "rewind_seconds=120\ndisk_write_back=0\n";
    load(expected);
    std::snprintf(game_name, sizeof game_name, "roundtrip");
    ASSERT_EQ(settings_current_save(), 0);
    std::ifstream in(dir + "/set/roundtrip.set");
    std::stringstream written;
    written << in.rdbuf();
    EXPECT_EQ(written.str(), expected) << "21 lines in table order";

    settings_defaults();
    cpc_settings.psp_kbd_skin = 0;
    settings_file_load((dir + "/set/roundtrip.set").c_str());
    ASSERT_EQ(settings_file_save((dir + "/set/again.set").c_str()), 0);
    std::ifstream again(dir + "/set/again.set");
    std::stringstream reread;
    reread << again.rdbuf();
    EXPECT_EQ(reread.str(), expected);

    EXPECT_EQ(settings_file_save((dir + "/no/such/dir.set").c_str()), 1);
}

TEST_F(SettingsFile, defaults_keep_the_keyboard_skin)
{
    load("model=0\nram_size=576\nspeed=9\ncpc_green=1\ncpc_render_mode=2\npsp_kbd_skin=3\nsnd_volume=1\n");
    cpc_settings.snd_stereo = cpc_settings.snd_16bit = 0;
    settings_defaults();
    EXPECT_EQ(cpc_settings.model, 2);
    EXPECT_EQ(cpc_settings.ram_size, 128);
    EXPECT_EQ(cpc_settings.speed, 4);
    EXPECT_EQ(cpc_settings.cpc_green, 0);
    EXPECT_EQ(cpc_settings.cpc_render_mode, DEFAULT_RENDER_MODE) << "fast on the handheld, normal on the desktop";
    EXPECT_EQ(cpc_settings.snd_volume, 80);
    EXPECT_EQ(cpc_settings.psp_explore_disk, 3);
    EXPECT_EQ(cpc_settings.current_clock_mhz, 450);
    EXPECT_EQ(cpc_settings.psp_kbd_skin, 3);
    EXPECT_EQ(cpc_settings.snd_stereo, 1);
    EXPECT_EQ(cpc_settings.snd_16bit, 1);
}

// Every row's default lies in its range and passes the reader's and the
// menu's range rules unchanged, and so do the RAM sizes the menu offers: a
// default that a rule would change is a fault of the settings table.
TEST_F(SettingsFile, every_default_survives_the_range_rules)
{
    int32_t values[SETTING_COUNT];
    for (int i = 0; i < SETTING_COUNT; ++i) values[i] = setting_default(setting_rows[i]);
    for (int i = 0; i < SETTING_COUNT; ++i) {
        const setting_row& row = setting_rows[i];
        SCOPED_TRACE(row.key ? row.key : row.label ? row.label : "row " + std::to_string(i));
        const int32_t v = values[i];
        EXPECT_GE(v, row.range.min);
        EXPECT_LE(v, row.range.max);
        EXPECT_EQ(setting_fix(i, row.file_rule, v, values), v);
        EXPECT_EQ(setting_fix(i, row.menu_rule, v, values), v);
        for (const int32_t* c = row.choices; c && *c; ++c) EXPECT_EQ(setting_fix(i, row.file_rule, *c, values), *c);
        if (row.label) {
            EXPECT_GT(row.width, 0);
        }
    }
}

// Once the RAM block exists, ram_size is its size: a file read keeps it (the
// machine would otherwise clear or map memory it does not have) and records
// what it asked for; so with the model, whose ROM is the one in use.
TEST_F(SettingsFile, allocated_ram_keeps_its_size_and_the_running_model)
{
    uint8_t block[64];
    ram_base = block;
    cpc_settings.ram_size = 128;
    cpc_settings.model = 2;
    load("ram_size=576\nmodel=0\n");
    EXPECT_EQ(cpc_settings.ram_size, 128);
    EXPECT_EQ(settings_requested_ram_size, 576);
    EXPECT_EQ(cpc_settings.model, 2) << "the model whose ROM runs";
    EXPECT_EQ(settings_requested_model, 0);
    settings_defaults();
    EXPECT_EQ(cpc_settings.ram_size, 128);
    EXPECT_EQ(settings_requested_ram_size, 128);
    EXPECT_EQ(settings_requested_model, 2);
    ram_base = nullptr;
    load("model=1\n");
    EXPECT_EQ(cpc_settings.model, 1) << "before the machine is set up the file's model is the one to load";
}

TEST_F(SettingsFile, startup_reads_the_default_game_files_after_the_defaults)
{
    write("set/default.set", "snd_volume=12\n");
    write("kbd/default.kbd", "Y=126\n");
    write("joy/default.joy", "cpc_auto_fire_period=3\n");
    write("cht/default.cht", "1,10,5,lives\n");
    std::snprintf(game_name, sizeof game_name, "other");
    cpc_settings.speed = 9;
    key_mapping[0][5] = 1;
    settings_startup_load();
    EXPECT_STREQ(game_name, "default");
    EXPECT_EQ(cpc_settings.speed, 4) << "defaults";
    EXPECT_EQ(cpc_settings.snd_volume, 12) << "then the file";
    EXPECT_EQ(key_mapping[0][4], CPC_KEY_SPACE);
    EXPECT_EQ(key_mapping[0][5], default_key_mapping[0][5]) << "mapping reset before the file";
    EXPECT_EQ(cpc_settings.cpc_auto_fire_period, 3);
    EXPECT_EQ(cheat_slots[0].state, CHEAT_ENABLED);
    EXPECT_EQ(cheat_slots[0].address, 0x10u);

    // A game without its own files keeps the mapping and options in effect.
    std::snprintf(game_name, sizeof game_name, "other");
    game_files_load();
    EXPECT_EQ(key_mapping[0][4], CPC_KEY_SPACE);
    EXPECT_EQ(cpc_settings.cpc_auto_fire_period, 3);
    EXPECT_EQ(cheat_slots[0].state, CHEAT_EMPTY) << "the cheat file is always tried";

    // Without the files: the cheats are emptied, the rest keeps its defaults.
    for (const char* f : {"/set/default.set", "/kbd/default.kbd", "/joy/default.joy", "/cht/default.cht"})
        std::remove((dir + f).c_str());
    settings_startup_load();
    EXPECT_EQ(cpc_settings.snd_volume, 80);
    EXPECT_EQ(key_mapping[0][4], default_key_mapping[0][4]);
    EXPECT_EQ(cheat_slots[0].state, CHEAT_EMPTY);
    key_mapping_reset();
    cheats_clear();
}

}  // namespace
