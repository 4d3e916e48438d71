// The main menu as a user meets it: the real program with scripted buttons,
// checked by the text on the host screen (which item is highlighted, which
// message is shown in which colour) and on the CPC screen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "menus/main_menu.h"
#include "tests/menu_run.h"
#include "userdata/game_files.h"

namespace {

const std::string HIGHLIGHT = "#00FFFF";
const std::string NORMAL = "#8482FF";
const std::string YELLOW = "#FFFF00";
const std::string RED = "#FF0000";
const std::string SLOT_CURRENT = "#FF0084";

#define SKIP_WITHOUT_ROMS() \
    if (!program_run::exists(program_run::roms() + "/cpc6128.rom")) GTEST_SKIP() << "CPC ROMs not found in " << program_run::roms()

TEST(MainMenu, OpensAtTheFirstFrameAndMovesWithRepeatAndWrap)
{
    SKIP_WITHOUT_ROMS();
    menu_run m;
    m.look("first");
    m.hold("DOWN", 1000).look("held");          // one step at once, one after 0.4 s, then every 0.15 s
    m.taps("UP", 12).look("top");
    m.tap("UP").look("wrapped_up");
    m.tap("DOWN").look("wrapped_down");
    m.tap("SELECT", 1000).look("game");
    ASSERT_EQ(m.finish(), 0) << m.output();

    EXPECT_EQ(highlighted(m.host("first"), HIGHLIGHT), "Load Snapshot") << m.host("first");
    EXPECT_TRUE(host_shows(m.host("first"), "#FFFFFF", "Game: default")) << m.host("first");
    EXPECT_TRUE(host_shows(m.host("first"), "#00FF00", "Help"));
    EXPECT_TRUE(host_shows(m.host("first"), RED, "Exit"));
    EXPECT_EQ(highlighted(m.host("held"), HIGHLIGHT), "New comment") << "5 steps in 1 s";
    EXPECT_EQ(highlighted(m.host("top"), HIGHLIGHT), "Save Screenshot :|0");
    EXPECT_EQ(highlighted(m.host("wrapped_up"), HIGHLIGHT), "Exit");
    EXPECT_EQ(highlighted(m.host("wrapped_down"), HIGHLIGHT), "Save Screenshot :|0");
    // SELECT leaves: the menu is gone and BASIC is there.
    EXPECT_EQ(m.host("game").find("Load Snapshot"), std::string::npos) << m.host("game");
    EXPECT_NE(m.cpc("game").find("Ready"), std::string::npos) << m.cpc("game");
}

// Only a lone action button acts: B with X on "Load Slot" shows nothing,
// B alone shows the empty slot's message. RIGHT and LEFT choose the slot.
TEST(MainMenu, ActionButtonsAloneAndTheSlotChoice)
{
    SKIP_WITHOUT_ROMS();
    menu_run m;
    m.taps("UP", 5);  // "Load Slot"
    m.chord({"B", "X"}, 100, "both");
    m.chord({"B"}, 100, "alone").wait(1200);
    m.tap("RIGHT").tap("RIGHT").look("slot2");
    m.tap("LEFT").tap("LEFT").tap("LEFT").look("slot4");
    ASSERT_EQ(m.finish(), 0) << m.output();

    EXPECT_EQ(m.host("both").find("Slot is empty !"), std::string::npos) << m.host("both");
    EXPECT_TRUE(host_shows(m.host("alone"), YELLOW, "Slot is empty !")) << m.host("alone");
    EXPECT_TRUE(host_shows(m.host("slot2"), SLOT_CURRENT, "- empty"));
    EXPECT_NE(m.host("slot2").find("55 105 " + SLOT_CURRENT), std::string::npos) << m.host("slot2");
    EXPECT_NE(m.host("slot4").find("75 105 " + SLOT_CURRENT), std::string::npos) << m.host("slot4");
}

// A slot saved on 5 March at 14:07:09 shows day, month and time.
TEST(MainMenu, SlotPanelShowsTheSaveTime)
{
    SKIP_WITHOUT_ROMS();
    menu_run m;
    ASSERT_EQ(std::system(("mkdir -p " + m.dir + "/save && touch " + m.dir + "/save/sav_default_1.snz && "
                           "TZ=UTC touch -d '2026-03-05 14:07:09' " + m.dir + "/save/sav_default_1.snz").c_str()),
              0);
    m.look("panel");
    ASSERT_EQ(m.finish(), 0) << m.output();
    EXPECT_TRUE(host_shows(m.host("panel"), NORMAL, "- 05/03 14:07:09")) << m.host("panel");
}

// The command typed by the command item for each choice; RUN" takes the game
// name when the run list has no entry and waits for the user's ENTER.
TEST(MainMenu, CommandTexts)
{
    struct row {
        int choice;
        const char* game;
        const char* text;
    };
    const row rows[] = {
        {0, "fractoid", "RUN\"fractoid"},
        {0, "|cpm", "|CPM"},
        {1, "fractoid", "|CPM\n"},
        {2, "fractoid", "CAT\n"},
    };
    char saved[sizeof game_name];
    std::snprintf(saved, sizeof saved, "%s", game_name);
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        command_choice = r.choice;
        std::snprintf(game_name, sizeof game_name, "%s", r.game);
        char text[129];
        main_menu_command_text(text, sizeof text);
        EXPECT_STREQ(text, r.text);
    }
    command_choice = 0;
    std::snprintf(game_name, sizeof game_name, "%s", saved);
}

TEST(MainMenu, CommandItemTypesIntoTheMachine)
{
    SKIP_WITHOUT_ROMS();
    menu_run m;
    m.tap("SELECT", 3000).tap("SELECT");  // back to BASIC, which boots to Ready, and into the menu again
    m.tap("UP").tap("RIGHT").tap("RIGHT").look("cat_chosen");  // "Command : CAT"
    m.tap("B", 3000).look("typed");
    ASSERT_EQ(m.finish(), 0) << m.output();
    EXPECT_EQ(highlighted(m.host("cat_chosen"), HIGHLIGHT), "Command : CAT") << m.host("cat_chosen");
    EXPECT_NE(m.cpc("typed").find("CAT\n"), std::string::npos) << m.cpc("typed");
    EXPECT_NE(m.cpc("typed").find("Drive A: disc missing"), std::string::npos) << m.cpc("typed");
}

// The command item right after a reset, while the CPC still boots: from the
// start menu (opened at the first frame) and after "Load Disk A" with "Reset
// on startup" on. The text waits for the firmware and comes out whole.
TEST(MainMenu, CommandItemAfterAResetTypesExactlyItsText)
{
    SKIP_WITHOUT_ROMS();
    struct command_case {
        const char* about;
        const char* settings;
        bool load_disk;      // "Load Disk A" with fractoid.dsk first (the machine is reset)
        int rights;          // RIGHT presses on the item: 0 RUN", 2 CAT
        const char* line;    // the line the CPC shows
        const char* reply;   // and a line BASIC answers with, or null
    };
    const command_case cases[] = {
        {"RUN\" from the start menu", "", false, 0, "RUN\"default", nullptr},
        {"CAT from the start menu", "", false, 2, "CAT", "Drive A: disc missing"},
        {"RUN\" after loading a disk", "psp_explore_disk=0\n", true, 0, "RUN\"fractoid", nullptr},
    };
    for (const command_case& c : cases) {
        SCOPED_TRACE(c.about);
        if (c.load_disk && !program_run::exists(program_run::software("fractoid.dsk"))) continue;
        menu_run m(c.settings);
        if (c.load_disk) {
            ASSERT_EQ(std::system(("mkdir -p " + m.dir + "/disk && cp " + program_run::software("fractoid.dsk") + " " +
                                   m.dir + "/disk/").c_str()),
                      0);
            m.tap("DOWN").tap("B");           // "Load Disk A": the file manager
            m.tap("DOWN").tap("B", 1200);     // past "..", the disk; "File loaded !"
            m.tap("UP");                      // "Explore Disk A", then the command
        }
        m.tap("UP").taps("RIGHT", c.rights).tap("B", 6000).look("typed");
        ASSERT_EQ(m.finish(), 0) << m.output();
        const std::string screen = m.cpc("typed");
        EXPECT_TRUE(text_has_line(screen, c.line)) << screen;
        if (c.reply) {
            EXPECT_TRUE(text_has_line(screen, c.reply)) << screen;
        }
        EXPECT_EQ(screen.find("Syntax error"), std::string::npos) << screen;
    }
}

// "Explore Disk A" without a disk says so, then the menu goes on.
TEST(MainMenu, ExploreDiskAWithoutADiskSaysSo)
{
    SKIP_WITHOUT_ROMS();
    menu_run m;
    m.tap("DOWN").tap("DOWN").tap("B", 300).look("message");
    m.wait(1000).look("after");
    ASSERT_EQ(m.finish(), 0) << m.output();
    EXPECT_TRUE(host_shows(m.host("message"), YELLOW, "No file on disk !")) << m.host("message");
    EXPECT_EQ(m.host("after").find("No file on disk !"), std::string::npos) << m.host("after");
    EXPECT_EQ(highlighted(m.host("after"), HIGHLIGHT), "Explore Disk A") << m.host("after");
}

// "Exit" asks for X: another button returns to the menu, X leaves with 0.
TEST(MainMenu, ExitAsksForX)
{
    SKIP_WITHOUT_ROMS();
    menu_run m;
    m.taps("UP", 8);  // from "Load Snapshot" over the top to "Exit"
    m.tap("B").look("asked");
    m.tap("A").look("returned");
    m.tap("X").tap("X").wait(500);
    ASSERT_EQ(m.finish(3), 0) << "X left before the script's quit 3\n" << m.output();
    EXPECT_TRUE(host_shows(m.host("asked"), RED, "press X to confirm !")) << m.host("asked");
    EXPECT_EQ(m.host("returned").find("press X"), std::string::npos) << m.host("returned");
    EXPECT_EQ(highlighted(m.host("returned"), HIGHLIGHT), "Exit");
}

// RIGHT held on "Volume" steps at every pass; the value is shown.
TEST(MainMenu, VolumeSteps)
{
    SKIP_WITHOUT_ROMS();
    menu_run m;
    m.taps("UP", 6).tap("RIGHT").tap("RIGHT").look("up");
    m.tap("LEFT").look("down");
    ASSERT_EQ(m.finish(), 0) << m.output();
    EXPECT_TRUE(host_shows(m.host("up"), HIGHLIGHT, "54")) << m.host("up");
    EXPECT_TRUE(host_shows(m.host("down"), HIGHLIGHT, "52")) << m.host("down");
}

}  // namespace
