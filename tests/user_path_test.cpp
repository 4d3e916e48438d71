// A user's whole path with buttons alone, through the real program: the main
// menu at the first frame, a disk picked in the file manager that starts by
// itself (plain and zipped), a snapshot, saving and loading a slot, the
// comment written in the text editor and shown by the file manager, the
// letter search through the virtual keyboard, and a reset.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "tests/menu_run.h"

namespace {

const std::string HIGHLIGHT = "#00FFFF";
const std::string YELLOW = "#FFFF00";
const std::string RED = "#FF0000";
const std::string SLOT_CURRENT = "#FF0084";

bool copy_into(const std::string& from, const std::string& to_dir)
{
    return std::system(("mkdir -p '" + to_dir + "' && cp '" + from + "' '" + to_dir + "/'").c_str()) == 0;
}

#define SKIP_WITHOUT(path) \
    if (!program_run::exists(path)) GTEST_SKIP() << (path) << " not found: skipping"

// "Load Disk A" with the default settings resets the machine, loads the disk
// and types the command that starts its program: the demo runs, no BASIC.
TEST(UserPath, LoadDiskStartsTheProgramByItself)
{
    SKIP_WITHOUT(program_run::software("fractoid.dsk"));
    SKIP_WITHOUT(program_run::roms() + "/cpc6128.rom");
    for (const bool zipped : {false, true}) {
        SCOPED_TRACE(zipped ? "zip" : "dsk");
        menu_run m;
        if (zipped) {
            ASSERT_EQ(std::system(("mkdir -p " + m.dir + "/disk && cd " + m.dir + "/disk && cp " +
                                   program_run::software("fractoid.dsk") + " . && zip -q fractoid.zip fractoid.dsk && "
                                   "rm fractoid.dsk").c_str()),
                      0);
        } else {
            ASSERT_TRUE(copy_into(program_run::software("fractoid.dsk"), m.dir + "/disk"));
        }
        m.look("menu");
        m.tap("DOWN").look("on_disk_a");
        m.tap("B").look("browser");
        m.tap("DOWN").tap("B", 20).look("loaded");
        m.wait(15000).look("running");
        ASSERT_EQ(m.finish(), 0) << m.output();

        EXPECT_EQ(highlighted(m.host("menu"), HIGHLIGHT), "Load Snapshot");
        EXPECT_EQ(highlighted(m.host("on_disk_a"), HIGHLIGHT), "Load Disk A");
        const std::string file = zipped ? "fractoid.zip" : "fractoid.dsk";
        EXPECT_TRUE(text_has_line(m.host("browser"), "15 0 #8482FF <new blank disk>")) << m.host("browser");
        EXPECT_TRUE(text_has_line(m.host("browser"), "25 0 " + HIGHLIGHT + " ..")) << m.host("browser");
        EXPECT_TRUE(host_shows(m.host("browser"), "#8482FF", file)) << m.host("browser");
        EXPECT_TRUE(host_shows(m.host("loaded"), YELLOW, "File loaded !")) << m.host("loaded");
        EXPECT_TRUE(host_shows(m.host("loaded"), "#FFFFFF", "Game: fractoid")) << m.host("loaded");
        const std::string screen = m.cpc("running");
        EXPECT_EQ(screen.find("Ready"), std::string::npos) << screen;
        EXPECT_EQ(screen.find("BASIC 1.1"), std::string::npos) << screen;
        EXPECT_EQ(m.host("running").find("Load Snapshot"), std::string::npos) << "the menu has gone";
    }
}

// A snapshot from the file manager; the state saved into a slot shows its
// time and its thumbnail in the panel and loads back; the reset from the
// menu boots BASIC again.
TEST(UserPath, SnapshotSlotsAndReset)
{
    SKIP_WITHOUT(program_run::software("dtc.sna"));
    SKIP_WITHOUT(program_run::roms() + "/cpc6128.rom");
    menu_run m;
    ASSERT_TRUE(copy_into(program_run::software("dtc.sna"), m.dir + "/snap"));
    m.tap("B").look("browser");         // "Load Snapshot" is highlighted at the start
    m.tap("DOWN").tap("B", 20).look("loaded");
    m.wait(3000).tap("SELECT").look("again");
    m.taps("UP", 4).tap("B", 20).look("saved");
    m.wait(1200).tap("UP").tap("B", 20).look("slot_loaded");
    m.wait(2000).tap("SELECT");
    m.taps("DOWN", 15).look("on_reset").tap("B", 20).look("reset");
    m.wait(4000).look("basic");
    ASSERT_EQ(m.finish(), 0) << m.output();

    EXPECT_TRUE(host_shows(m.host("browser"), "#8482FF", "dtc.sna")) << m.host("browser");
    EXPECT_TRUE(host_shows(m.host("loaded"), YELLOW, "File loaded !")) << m.host("loaded");
    EXPECT_EQ(m.cpc("again").find("Ready"), std::string::npos) << m.cpc("again");
    EXPECT_TRUE(host_shows(m.host("again"), "#FFFFFF", "Game: dtc")) << m.host("again");
    EXPECT_TRUE(host_shows(m.host("saved"), YELLOW, "File saved !")) << m.host("saved");
    EXPECT_TRUE(std::regex_search(m.host("saved"), std::regex("35 105 " + SLOT_CURRENT +
                                                              " - [0-3][0-9]/[01][0-9] [0-2][0-9]:[0-5][0-9]:[0-5][0-9]")))
        << m.host("saved");
    EXPECT_TRUE(program_run::exists(m.dir + "/save/sav_dtc_0.snz"));
    EXPECT_TRUE(program_run::exists(m.dir + "/save/sav_dtc_0.png"));
    EXPECT_TRUE(host_shows(m.host("slot_loaded"), YELLOW, "File loaded !")) << m.host("slot_loaded");
    EXPECT_EQ(highlighted(m.host("on_reset"), HIGHLIGHT), "Reset CPC");
    EXPECT_TRUE(host_shows(m.host("reset"), RED, "Reset CPC !")) << m.host("reset");
    EXPECT_NE(m.cpc("basic").find("Ready"), std::string::npos) << m.cpc("basic");
}

// A comment written with the text editor ("New comment", then typing through
// the virtual keyboard) becomes "View comment", and the file manager shows
// its first line beside the game's file; the letter search of the file
// manager steps through the names with the typed initial.
TEST(UserPath, CommentAndLetterSearch)
{
    SKIP_WITHOUT(program_run::software("dtc.sna"));
    SKIP_WITHOUT(program_run::roms() + "/cpc6128.rom");
    menu_run m;
    ASSERT_TRUE(copy_into(program_run::software("dtc.sna"), m.dir + "/snap"));
    for (const char* name : {"GAME1.SNA", "GAME2.SNA", "HERO.SNA"})
        ASSERT_EQ(std::system(("touch " + m.dir + "/snap/" + name).c_str()), 0);
    m.tap("B").tap("DOWN").tap("B", 1500);    // dtc.sna: the game is "dtc"
    m.tap("SELECT").taps("DOWN", 5).look("new_comment");
    m.tap("B").tap("START");                  // the editor, then its virtual keyboard
    m.command("press UP_RIGHT").tap("A").command("release UP_RIGHT").wait(100);  // "g"
    m.command("press UP").tap("A").command("release UP").wait(100);              // "d"
    m.tap("START").tap("SELECT", 500).look("view_comment");
    m.taps("UP", 5).tap("B").look("browser");  // "Load Snapshot": the highlight is still on dtc.sna
    m.tap("START");
    for (int i = 0; i < 3; ++i) {
        m.command("press UP_RIGHT").tap("A").command("release UP_RIGHT").wait(100);  // "g"
        m.look("search" + std::to_string(i));
    }
    m.tap("START").tap("A");
    ASSERT_EQ(m.finish(), 0) << m.output();

    EXPECT_EQ(highlighted(m.host("new_comment"), HIGHLIGHT), "New comment") << m.host("new_comment");
    EXPECT_EQ(program_run::read_file(m.dir + "/txt/dtc.txt"), "gd\r\n");
    EXPECT_EQ(highlighted(m.host("view_comment"), HIGHLIGHT), "View comment") << m.host("view_comment");
    EXPECT_TRUE(text_has_line(m.host("browser"), "230 16 " + YELLOW + " gd")) << "\" gd \" at x = 10"
                                                                                << m.host("browser");
    EXPECT_EQ(highlighted(m.host("search0"), HIGHLIGHT), "GAME1.SNA") << m.host("search0");
    EXPECT_EQ(highlighted(m.host("search1"), HIGHLIGHT), "GAME2.SNA") << m.host("search1");
    EXPECT_EQ(highlighted(m.host("search2"), HIGHLIGHT), "GAME1.SNA") << m.host("search2");
}

}  // namespace

namespace {

// The virtual keyboard in the game: START shows it, the d-pad and a face
// button choose a character, RTRIGGER shifts, and the character reaches the
// BASIC prompt; START hides it again.
TEST(UserPath, VirtualKeyboardTypesAtThePrompt)
{
    SKIP_WITHOUT(program_run::roms() + "/cpc6128.rom");
    program_run p;
    std::string script = "3000 tap START\n3300 press UP_RIGHT\n3500 tap Y\n3700 release UP_RIGHT\n";
    script += "4000 press RTRIGGER\n4100 press UP_RIGHT\n4300 tap Y\n4500 release UP_RIGHT\n4600 release RTRIGGER\n";
    script += "4800 hosttext shown.txt\n5000 tap START\n5500 hosttext hidden.txt\n6000 screentext screen.txt\n6100 quit\n";
    ASSERT_EQ(p.run(script), 0) << p.output();
    EXPECT_NE(p.file("screen.txt").find("Ready\n!*"), std::string::npos) << p.file("screen.txt");
    EXPECT_NE(p.file("shown.txt").find(" SPC"), std::string::npos) << "the keyboard's labels\n" << p.file("shown.txt");
    EXPECT_EQ(p.file("hidden.txt").find(" SPC"), std::string::npos) << p.file("hidden.txt");
}

}  // namespace
