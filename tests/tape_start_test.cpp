// Tapes for the user, through the real program (headless, on the virtual
// clock, with the ROMs of ../shared; skipped without them): `cpc game.cdt`
// (and a CSW, a WAV, a zip) on the 6128 and the 464 types the start command
// the machine needs and the firmware loads and runs the BASIC program that
// tests/tape_writer.h makes, with the same screen with fast loading as
// without; "Tape" in the main menu: "Load Tape", "Rewind Tape", the position
// line and the "Fast loading" setting; the script's "tape"; and a save slot
// saved and loaded with a tape in the deck.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "chipset/gate_array.h"
#include "menus/tape_menu.h"
#include "tests/menu_run.h"
#include "tests/tape_writer.h"

namespace {

using namespace tape_writer;

#define SKIP_WITHOUT_ROMS()                                                   \
    if (!program_run::exists(program_run::roms() + "/cpc6128.rom") ||         \
        !program_run::exists(program_run::roms() + "/cpc464.rom"))            \
    GTEST_SKIP() << "CPC ROMs not found in " << program_run::roms() << ": skipping"

constexpr const char* GREETING = "HELLO FROM TAPE";
const std::string HIGHLIGHT = "#00FFFF";
const std::string NORMAL = "#8482FF";
const std::string YELLOW = "#FFFF00";
const std::string RED = "#FF0000";

cpc_file hello() { return basic_print_file("HELLO", GREETING); }
std::vector<uint8_t> hello_cdt() { return tzx_turbo_file(hello(), ZERO_1000_BAUD); }

// Writes bytes to dir/name; true on success.
bool put(const std::string& dir, const std::string& name, const std::vector<uint8_t>& bytes)
{
    if (std::system(("mkdir -p '" + dir + "'").c_str()) != 0) return false;
    std::FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

size_t count_of(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The start command has |TAPE first only where a background ROM of slots
// 0..7 names the command TAPE; the ROM's name table is read within its 16 KB
// whatever it holds.
TEST(TapeStart, disc_rom_found_by_its_command_table)
{
    std::vector<uint8_t*> kept(rom_slots, rom_slots + 16);
    for (int slot = 0; slot < 16; ++slot) rom_slots[slot] = nullptr;
    std::vector<uint8_t> rom(16 * 1024, 0);
    // A background ROM whose table at &C010 names "DISC", "TAPE.IN" and "TAPE".
    auto table = [&rom](uint16_t at, std::vector<std::string> names) {
        rom[0] = 1;
        rom[4] = uint8_t(at);
        rom[5] = uint8_t(at >> 8);
        size_t p = at - 0xC000u;
        for (const std::string& n : names) {
            for (size_t i = 0; i < n.size(); ++i) rom[p++] = uint8_t(n[i] | (i + 1 == n.size() ? 0x80 : 0));
        }
        rom[p] = 0;
    };
    const struct {
        const char* about;
        std::vector<std::string> names;
        int slot;
        uint8_t type;
        bool found;
    } cases[] = {
        {"AMSDOS's names", {"DISC", "TAPE.IN", "TAPE"}, 7, 1, true},
        {"in slot 0", {"TAPE"}, 0, 1, true},
        {"only longer and shorter names", {"TAPE.IN", "TAP", "XTAPE"}, 7, 1, false},
        {"a foreground ROM", {"TAPE"}, 7, 0, false},
        {"slot 8: not started by the firmware", {"TAPE"}, 8, 1, false},
    };
    char text[32];
    for (const auto& c : cases) {
        std::fill(rom.begin(), rom.end(), 0);
        table(0xC010, c.names);
        rom[0] = c.type;
        rom_slots[c.slot] = rom.data();
        EXPECT_EQ(tape_disc_rom_present(), c.found) << c.about;
        tape_start_text(text, sizeof text);
        EXPECT_STREQ(text, c.found ? "|TAPE\nRUN\"\n " : "RUN\"\n ") << c.about;
        rom_slots[c.slot] = nullptr;
    }
    // A table that runs to the ROM's end without a last character or a 0,
    // and one that points below the ROM: nothing found, nothing read outside.
    std::fill(rom.begin(), rom.end(), 'T');
    rom[0] = 1;
    rom[4] = 0xF0;
    rom[5] = 0xFF;
    rom_slots[7] = rom.data();
    EXPECT_FALSE(tape_disc_rom_present());
    rom[5] = 0x80;
    EXPECT_FALSE(tape_disc_rom_present());
    std::copy(kept.begin(), kept.end(), rom_slots);
}

#if !CPC_HANDHELD
bool zip_available() { return std::system("zip -v > /dev/null 2>&1") == 0; }

// `cpc FILE` with a tape: no start menu, the start command typed (|TAPE first
// where a disc ROM is in the machine), the program loaded and run, the game
// named after the file; fast loading on and off leave the same screen.
TEST(TapeStart, command_line_loads_and_runs_the_tape)
{
    SKIP_WITHOUT_ROMS();
    const std::vector<uint32_t> pulses = file_pulses(hello(), 667);  // 2000 baud in CPC T-states
    struct Case {
        const char* about;
        const char* settings;
        bool disc_rom;     // amsdos.rom in rom/
        const char* file;  // in the run directory
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"6128", "", true, "hello.cdt", hello_cdt()},
        {"464 with AMSDOS", "model=0\n", true, "hello.cdt", hello_cdt()},
        {"464 without a disc ROM", "model=0\n", false, "hello.cdt", hello_cdt()},
        {"6128, a CSW", "", true, "hello.csw", csw_file(pulses, 44100, 2, true)},
        {"464, a WAV", "model=0\n", true, "hello.wav", wav_file(pulses, 44100, false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.about);
        std::string screens[2];
        for (int fast = 0; fast < 2; ++fast) {
            SCOPED_TRACE(fast ? "fast loading" : "real speed");
            program_run p(std::string(c.settings) + "fast_loading=" + std::to_string(fast) + "\n");
            p.start_menu = true;
            p.separate_stderr = true;
            ASSERT_TRUE(put(p.dir, c.file, c.bytes));
            if (!c.disc_rom) {
                ASSERT_EQ(std::remove((p.dir + "/rom/amsdos.rom").c_str()), 0);
            }
            ASSERT_EQ(p.run("2000 hosttext start.txt\n7000 screentext early.txt\n40000 screentext screen.txt\n"
                            "40000 save 0\n40100 quit\n",
                            "", {c.file}),
                      0)
                << p.file("err.txt");
            // The program's clock is the virtual one: fast loading leaves it
            // behind the emulated time, real speed keeps them together.
            EXPECT_EQ(text_has_line(p.file("early.txt"), GREETING), fast == 1) << p.file("early.txt");
            screens[fast] = p.file("screen.txt");
            EXPECT_TRUE(text_has_line(screens[fast], GREETING)) << screens[fast];
            EXPECT_TRUE(text_has_line(screens[fast], "Press PLAY then any key:")) << screens[fast];
            EXPECT_EQ(text_has_line(screens[fast], "|TAPE"), c.disc_rom) << screens[fast];
            EXPECT_EQ(p.file("start.txt").find("Load Snapshot"), std::string::npos) << "the start menu opened";
            EXPECT_TRUE(program_run::exists(p.dir + "/save/sav_hello_0.snz")) << "the game is not 'hello'";
        }
        EXPECT_EQ(screens[0], screens[1]) << "fast loading changed the result";
    }
}

// A zip holding the tape (and a text) is a tape too; so is a zipped CDT's
// game name that of the tape.
TEST(TapeStart, command_line_takes_a_zipped_tape)
{
    SKIP_WITHOUT_ROMS();
    if (!zip_available()) GTEST_SKIP() << "zip not available";
    program_run p;
    p.start_menu = true;
    ASSERT_TRUE(put(p.dir, "HELLO.CDT", hello_cdt()));
    ASSERT_TRUE(put(p.dir, "README.TXT", {'h', 'i'}));
    ASSERT_EQ(std::system(("cd '" + p.dir + "' && zip -q hello.cdt.zip README.TXT HELLO.CDT").c_str()), 0);
    ASSERT_EQ(p.run("20000 screentext screen.txt\n20000 save 1\n20100 quit\n", "", {"hello.cdt.zip"}), 0)
        << p.output();
    EXPECT_TRUE(text_has_line(p.file("screen.txt"), GREETING)) << p.file("screen.txt");
    EXPECT_TRUE(program_run::exists(p.dir + "/save/sav_hello_1.snz")) << "the game is not 'hello'";
}
#endif

// From the main menu: "Tape" opens the tape menu; "Rewind Tape" without a
// tape says so; "Load Tape" lists the tapes and zips of tape/ (no disk),
// loads the chosen one, types the start command and closes both menus; the
// program runs. Back in the tape menu the position is the last block, and
// "Rewind Tape" winds back to the first. "Fast loading" is the setting the
// settings menu shows.
TEST(TapeStart, load_tape_rewind_and_the_position_from_the_menu)
{
    SKIP_WITHOUT_ROMS();
    menu_run m;
    ASSERT_TRUE(put(m.dir + "/tape", "hello.cdt", hello_cdt()));
    for (const char* other : {"other.dsk", "more.zip", "side_b.wav"}) ASSERT_TRUE(put(m.dir + "/tape", other, {0}));
    m.taps("DOWN", 4).look("main").tap("B").look("tape_menu");   // "Load Snapshot" -> "Tape"
    m.tap("DOWN").tap("B", 300).look("no_tape").wait(1000);      // "Rewind Tape"
    m.tap("UP").tap("B").look("browser");                        // "Load Tape"
    m.tap("DOWN").tap("B", 300).look("loaded");                  // past "..": hello.cdt
    m.wait(20000).look("ran");
    m.tap("SELECT").tap("B").look("after_load");                 // the main menu's cursor is on "Tape"
    m.tap("DOWN").tap("B", 300).look("rewound").wait(1000);
    m.taps("DOWN", 2).tap("RIGHT").look("toggled");
    m.tap("A").taps("DOWN", 5).tap("B").look("settings");        // "Tape" -> "Settings"
    m.tap("A").tap("SELECT");
    ASSERT_EQ(m.finish(), 0) << m.output();

    EXPECT_EQ(highlighted(m.host("main"), HIGHLIGHT), "Tape") << m.host("main");
    EXPECT_TRUE(text_has_line(m.host("main"), "135 10 " + HIGHLIGHT + " Tape")) << "where the blank line was";
    const std::string menu = m.host("tape_menu");
    EXPECT_EQ(highlighted(menu, HIGHLIGHT), "Load Tape") << menu;
    EXPECT_TRUE(text_has_line(menu, "15 10 " + NORMAL + " Rewind Tape")) << menu;
    EXPECT_TRUE(text_has_line(menu, "25 10 " + NORMAL + " Tape position      :")) << menu;
    EXPECT_TRUE(text_has_line(menu, "25 140 " + NORMAL + " no tape")) << menu;
    EXPECT_TRUE(text_has_line(menu, "45 10 " + NORMAL + " Fast loading       :")) << menu;
    EXPECT_TRUE(text_has_line(menu, "45 140 " + NORMAL + " yes")) << menu;
    EXPECT_TRUE(text_has_line(menu, "65 10 " + NORMAL + " Back to Menu")) << menu;
    EXPECT_TRUE(host_shows(m.host("no_tape"), RED, "No tape !")) << m.host("no_tape");

    const std::string browser = m.host("browser");
    EXPECT_TRUE(host_shows(browser, NORMAL, "hello.cdt")) << browser;
    EXPECT_TRUE(host_shows(browser, NORMAL, "more.zip")) << browser;
    EXPECT_TRUE(host_shows(browser, NORMAL, "side_b.wav")) << browser;
    EXPECT_EQ(browser.find("other.dsk"), std::string::npos) << browser;

    EXPECT_TRUE(host_shows(m.host("loaded"), YELLOW, "File loaded !")) << m.host("loaded");
    EXPECT_TRUE(host_shows(m.host("loaded"), "#FFFFFF", "Game: hello")) << m.host("loaded");
    EXPECT_EQ(m.host("ran").find("Load Tape"), std::string::npos) << "the menus are still open";
    EXPECT_TRUE(text_has_line(m.cpc("ran"), "|TAPE")) << m.cpc("ran");
    EXPECT_TRUE(text_has_line(m.cpc("ran"), GREETING)) << m.cpc("ran");

    EXPECT_TRUE(text_has_line(m.host("after_load"), "25 140 " + NORMAL + " block 2/2")) << m.host("after_load");
    EXPECT_TRUE(host_shows(m.host("rewound"), YELLOW, "Tape rewound !")) << m.host("rewound");
    EXPECT_TRUE(text_has_line(m.host("rewound"), "25 140 " + NORMAL + " block 1/2")) << m.host("rewound");
    EXPECT_EQ(highlighted(m.host("toggled"), HIGHLIGHT), "Fast loading       :|no") << m.host("toggled");
    EXPECT_TRUE(host_shows(m.host("settings"), NORMAL, "Fast loading       :")) << m.host("settings");
    EXPECT_TRUE(text_has_line(m.host("settings"), "145 140 " + NORMAL + " no")) << m.host("settings");
}

// The script's "tape": with "Reset on startup" on it does what "Load Tape"
// does; off, the tape only goes into the deck (the user types the command);
// a file that is no tape is reported and changes nothing.
TEST(TapeStart, script_tape_command)
{
    SKIP_WITHOUT_ROMS();
    struct Case {
        const char* about;
        const char* settings;
        const char* script;
        const char* error;   // on stderr, or empty
        bool greeting;       // the program ran
        bool typed;          // RUN" was typed by the program
    };
    const Case cases[] = {
        {"reset on", "", "100 tape hello.cdt\n", "", true, true},
        {"reset off", "cpc_reset_load_disk=0\n", "3000 tape hello.cdt\n", "", false, false},
        {"reset off, typed by hand", "cpc_reset_load_disk=0\n",
         "3000 tape hello.cdt\n3100 type |tape\\nRUN\"\\n\n7000 tap Y\n", "", true, false},
        {"no tape", "", "100 tape nothing.cdt\n",
         "CPC_SCRIPT line 1: tape nothing.cdt not loaded (code 13)\n", false, false},
        {"not a tape", "", "100 tape bad.cdt\n", "CPC_SCRIPT line 1: tape bad.cdt not loaded (code 31)\n", false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.about);
        program_run p(c.settings);
        ASSERT_TRUE(put(p.dir, "hello.cdt", hello_cdt()));
        ASSERT_TRUE(put(p.dir, "bad.cdt", {'Z', 'X', 'T'}));
        ASSERT_EQ(p.run(std::string(c.script) + "30000 screentext screen.txt\n30100 quit\n"), 0) << p.output();
        const std::string screen = p.file("screen.txt");
        EXPECT_EQ(p.output(), c.error);
        EXPECT_EQ(text_has_line(screen, GREETING), c.greeting) << screen;
        EXPECT_EQ(text_has_line(screen, "|TAPE"), c.typed) << screen;
        EXPECT_TRUE(text_has_line(screen, "Ready")) << screen;
    }
}

// A slot saved with a tape in and loaded after a rewind: the machine comes
// back, the tape stays where the rewind left it (the slot holds no tape), the
// menu says only "File loaded !", and the firmware loads the tape again.
TEST(TapeStart, a_slot_saved_and_loaded_with_a_tape_in)
{
    SKIP_WITHOUT_ROMS();
    menu_run m("", 100);
    m.start_menu = false;
    ASSERT_TRUE(put(m.dir, "hello.cdt", hello_cdt()));
    m.command("tape hello.cdt").wait(20000).command("save 0").look("saved");
    m.tap("SELECT").taps("DOWN", 4).tap("B").tap("DOWN").tap("B", 1300);  // "Tape", "Rewind Tape"
    m.tap("A").taps("UP", 9).tap("B", 300).look("slot_loaded");           // "Tape" -> "Load Slot"
    m.wait(1000).tap("SELECT").taps("DOWN", 9).tap("B").look("tape_menu");
    m.tap("A").tap("SELECT", 1000);
    m.command("type RUN\"\\n").wait(3000).tap("Y").wait(20000).look("again");
    ASSERT_EQ(m.finish(), 0) << m.output();

    EXPECT_EQ(count_of(m.cpc("saved"), GREETING), 1u) << m.cpc("saved");
    EXPECT_TRUE(host_shows(m.host("slot_loaded"), YELLOW, "File loaded !")) << m.host("slot_loaded");
    EXPECT_TRUE(text_has_line(m.host("tape_menu"), "25 140 " + NORMAL + " block 1/2")) << m.host("tape_menu");
    EXPECT_EQ(count_of(m.cpc("again"), GREETING), 2u) << m.cpc("again");
}

}  // namespace
