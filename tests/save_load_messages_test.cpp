// The menus' save and load messages tell the truth: in the keyboard,
// joystick, settings and cheat menus "File saved !" only when the file was
// written (a failure at any step of the save, injected through the writer's
// test seam, gives "Can't save file !" and leaves the old file), and "File
// loaded !" only when a file was loaded: a file that cannot be read (a FIFO,
// which also must not freeze the menu) gives "Can't load file !" and changes
// nothing; "Load cheat" keeps the slots, so "Save cheat" after it writes them.
//
// In process: headless SDL on the virtual clock, the buttons from
// tests/menu_feed.h, the file manager over a run directory of the test's own
// (the current directory while a test runs).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "chipset/gate_array.h"
#include "controls/key_mapping.h"
#include "controls/virtual_keyboard.h"
#include "core/settings.h"
#include "host/file_write.h"
#include "menus/cheat_menu.h"
#include "menus/file_manager.h"
#include "menus/joystick_menu.h"
#include "menus/keyboard_menu.h"
#include "menus/settings_menu.h"
#include "tests/menu_feed.h"
#include "userdata/cheats.h"
#include "userdata/game_files.h"
#include "userdata/settings_file.h"
#include "tests/test_files.h"

namespace {

constexpr int SLOT_Y = 4;  // mapping slot of the Y button

// The step that fails, once, in the save under way.
file_write_step failing_step;
bool failing_armed;

int fail_once(file_write_step step)
{
    if (!failing_armed || step != failing_step) return 0;
    failing_armed = false;
    return EIO;
}

bool shows(const std::string& screen, int r, int g, int b, const char* text)
{
    return screen.find(coloured(r, g, b, text)) != std::string::npos;
}

// One menu: how to run it, where its load and save items are, its file.
struct menu_row {
    const char* name;
    std::function<void()> run;
    int32_t* cursor;
    int load_item;       // the save item follows it
    const char* dir;     // the file manager's start directory for its files
    const char* saved;   // the current game's file the save writes
    const char* good;    // a file the load takes
    std::function<void()> mark;             // a state a failed load must keep
    std::function<bool()> marked;           // it is still there
};

class SaveLoadMessages : public ::testing::Test {
protected:
    static void SetUpTestSuite() { headless_screen_start(); }

    void SetUp() override
    {
        ASSERT_NE(getcwd(saved_cwd, sizeof saved_cwd), nullptr);
        char pattern[] = "/tmp/save_load_messages_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        for (const char* sub : {"/kbd", "/joy", "/set", "/cht"}) ASSERT_EQ(mkdir((root + sub).c_str(), 0755), 0);
        ASSERT_EQ(chdir(root.c_str()), 0);
        saved_settings = cpc_settings;
        std::snprintf(saved_game, sizeof saved_game, "%s", game_name);
        std::snprintf(cpc_settings.home_dir, sizeof cpc_settings.home_dir, ".");
        std::snprintf(cpc_settings.kbd_dir, sizeof cpc_settings.kbd_dir, "./kbd");
        std::snprintf(game_name, sizeof game_name, "game");
        ram.assign(128 * 1024, 0);
        saved_ram_base = ram_base;
        ram_base = ram.data();
        cpc_settings.ram_size = settings_requested_ram_size = 128;
        cpc_settings.snd_enabled = 0;
        key_mapping_reset();
        joystick_settings_reset();
        controls_reset();
        virtual_keyboard_reset();
        cheats_clear();
        file_manager_reset();
        keyboard_menu_set = KEYBOARD_SET_STANDARD;
    }

    void TearDown() override
    {
        menu_feed_stop();
        file_write_fault = nullptr;
        cheats_clear();
        ram_base = saved_ram_base;
        cpc_settings = saved_settings;
        std::snprintf(game_name, sizeof game_name, "%s", saved_game);
        EXPECT_EQ(chdir(saved_cwd), 0);
        std::system(("rm -rf '" + root + "'").c_str());
    }

    // Runs the menu from item: B on it, and when it opens the file manager,
    // DOWN from ".." to the directory's one file and B; a look at the
    // message, then A leaves. The screen looked at.
    static std::string press_item(const menu_row& row, int item, bool in_file_manager)
    {
        menu_feed_start();
        feed_tap(JOY_BUTTON_B);
        if (in_file_manager) {
            feed_tap(JOY_BUTTON_DOWN);
            feed_tap(JOY_BUTTON_B);
        }
        feed_look();
        feed_tap(JOY_BUTTON_A);
        *row.cursor = item;
        row.run();
        menu_feed_stop();
        return menu_feed.looks.empty() ? std::string() : menu_feed.looks[0];
    }

    std::vector<menu_row> rows()
    {
        return {
            {"keyboard", [] { keyboard_menu_run(); }, &keyboard_menu_cursor, KEYBOARD_MENU_FIRST_CURSOR, "kbd",
             "kbd/game.kbd", "Y=50\n", [] { key_mapping[0][SLOT_Y] = 77; }, [] { return key_mapping[0][SLOT_Y] == 77; }},
            {"joystick", [] { joystick_menu_run(); }, &joystick_menu_cursor, JOYSTICK_MENU_FIRST_CURSOR, "joy",
             "joy/game.joy", "cpc_auto_fire_period=3\n", [] { cpc_settings.cpc_auto_fire_period = 13; },
             [] { return cpc_settings.cpc_auto_fire_period == 13; }},
            {"settings", [] { settings_menu_run(); }, &settings_menu_cursor, SETTINGS_LOAD, "set", "set/game.set",
             "cpc_speed_limiter=40\n", [] { cpc_settings.cpc_speed_limiter = 33; },
             [] { return cpc_settings.cpc_speed_limiter == 33; }},
            {"cheats", [] { cheat_menu_run(); }, &cheat_menu_cursor, CHEAT_MENU_FIRST_CURSOR, "cht", "cht/game.cht",
             "1,10,2,from the file\n", [] { cheat_slots[0] = cheat{CHEAT_ENABLED, 0x4000, 7, "kept"}; },
             [] { return cheat_slots[0].state == CHEAT_ENABLED && std::strcmp(cheat_slots[0].description, "kept") == 0; }},
        };
    }

    char saved_cwd[4096];
    std::string root;
    std::vector<uint8_t> ram;
    uint8_t* saved_ram_base = nullptr;
    cpc_settings_record saved_settings;
    char saved_game[GAME_NAME_SIZE];
};

// A save that fails at any step says so and keeps the old file; one that
// succeeds says so and writes the file.
TEST_F(SaveLoadMessages, saved_only_when_written)
{
    const file_write_step steps[] = {file_write_step::open, file_write_step::write, file_write_step::sync,
                                     file_write_step::close, file_write_step::rename};
    for (const menu_row& row : rows()) {
        SCOPED_TRACE(row.name);
        for (const file_write_step step : steps) {
            SCOPED_TRACE(int(step));
            write_all(row.saved, "the old file\n");
            row.mark();
            failing_step = step;
            failing_armed = true;
            file_write_fault = fail_once;
            const std::string screen = press_item(row, row.load_item + 1, false);
            file_write_fault = nullptr;
            EXPECT_TRUE(shows(screen, 255, 0, 0, "Can't save file !")) << screen;
            EXPECT_FALSE(shows(screen, 255, 255, 0, "File saved !")) << screen;
            EXPECT_EQ(read_all(row.saved), "the old file\n");
        }
        const std::string screen = press_item(row, row.load_item + 1, false);
        EXPECT_TRUE(shows(screen, 255, 255, 0, "File saved !")) << screen;
        EXPECT_NE(read_all(row.saved), "the old file\n");
    }
}

// A file that cannot be read is no load: "Can't load file !" and the state as
// it was; a readable one is loaded and said so.
TEST_F(SaveLoadMessages, loaded_only_when_read)
{
    for (const menu_row& row : rows()) {
        SCOPED_TRACE(row.name);
        const std::string fifo = std::string(row.dir) + "/pipe." + row.dir;
        ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
        row.mark();
        std::string screen = press_item(row, row.load_item, true);
        EXPECT_TRUE(shows(screen, 255, 0, 0, "Can't load file !")) << screen;
        EXPECT_FALSE(shows(screen, 255, 255, 0, "File loaded !")) << screen;
        EXPECT_TRUE(row.marked());
        unlink(fifo.c_str());

        const std::string good = std::string(row.dir) + "/good." + row.dir;
        write_all(good, row.good);
        screen = press_item(row, row.load_item, true);
        EXPECT_TRUE(shows(screen, 255, 255, 0, "File loaded !")) << screen;
        EXPECT_FALSE(row.marked()) << "the file was loaded";
        unlink(good.c_str());
    }
}

// "Load cheat" of a file that cannot be read keeps the cheats, so the next
// "Save cheat" writes them (it used to write an empty file).
TEST_F(SaveLoadMessages, a_failed_cheat_load_then_a_save_keeps_the_cheats)
{
    const menu_row row = rows()[3];
    ASSERT_EQ(mkfifo("cht/pipe.cht", 0644), 0);
    row.mark();
    press_item(row, row.load_item, true);
    const std::string screen = press_item(row, row.load_item + 1, false);
    EXPECT_TRUE(shows(screen, 255, 255, 0, "File saved !")) << screen;
    EXPECT_EQ(read_all("cht/game.cht"), "1,4000,7,kept\n");
}

}  // namespace
