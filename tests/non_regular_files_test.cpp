// A FIFO or a directory in place of any file the program reads never makes
// it stop answering: the real program, headless on the virtual clock, with a
// FIFO (no writer will ever come) and then a directory at each place: the
// start-up's settings and game files, the run list, the ROMs, the menu
// pictures, a keyboard skin, the help text, a disk, snapshot or zip chosen in
// the file manager, the comment and thumbnail of the highlighted file, a
// game's own files after a load, the script's "disk" and "snapshot", a save
// slot, the cheat list, a comment opened in the text editor, the script
// itself. Each gives its message (or its red "Can't load file !") or is
// skipped cleanly, and the run ends as its script says. A watchdog kills a
// run that does not end in time and fails the test.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/program_run.h"

namespace {

constexpr int WATCHDOG_MS = 60000;  // wall time; a healthy run takes a second or two (more under the sanitizer)

// A version 3 snapshot of a 64 KB 6128 from scratch: ROMs off, mode 1, the
// standard CRTC registers, the RAM all NOPs.
std::string small_snapshot()
{
    std::string s(256 + 64 * 1024, '\0');
    std::memcpy(&s[0], "MV - SNA", 8);
    s[0x10] = 3;
    s[0x40] = char(0x8D);
    s[0x41] = char(0xC0);
    const uint8_t crtc[] = {63, 40, 46, 0x8E, 38, 0, 25, 30, 0, 7, 0, 0, 0x30, 0};
    std::memcpy(&s[0x43], crtc, sizeof crtc);
    s[0x59] = char(0x82);
    s[0x6B] = 64;
    s[0x6D] = 2;
    return s;
}

// The script of a menu session: taps from 2000 ms (the start menu is up).
struct session {
    std::string text;
    uint32_t now = 2000;
    session& tap(const char* button, int times = 1)
    {
        for (int i = 0; i < times; ++i) {
            line(std::string("press ") + button, 50);
            line(std::string("release ") + button, 250);
        }
        return *this;
    }
    session& look() { return line("hosttext look.txt", 100); }
    session& line(const std::string& command, uint32_t after)
    {
        text += std::to_string(now) + " " + command + "\n";
        now += after;
        return *this;
    }
    std::string quit() { return text + std::to_string(now + 200) + " quit\n"; }
};

struct placement {
    const char* name;
    std::vector<std::string> paths;   // made FIFOs, then directories
    std::string script;               // the run's script
    bool start_menu;                  // the main menu opens at the first frame
    int status;                       // exit status of the run
    const char* said_fifo;            // in the output with FIFOs, or null
    const char* said_directory;       // ... with directories
    const char* shown_fifo;           // on the screen of the look with FIFOs, or null
    const char* shown_directory;      // ... with directories
    bool script_is_placement = false; // paths[0] is the script itself
};

const std::string CANT_LOAD = "#FF0000 Can't load file !";

std::vector<placement> placements()
{
    std::vector<placement> rows;
    rows.push_back({"start_up_settings_and_game_files",
                    {"set/default.set", "kbd/default.kbd", "joy/default.joy", "cht/default.cht",
                     "save/sav_default_0.png"},
                    "500 quit\n", false, 0, nullptr, nullptr, nullptr, nullptr});
    rows.push_back({"run_list", {"run.txt"}, "500 quit\n", false, 0, nullptr, nullptr, nullptr, nullptr});
    rows.push_back({"expansion_rom", {"rom/amsdos.rom"}, "500 quit\n", false, 0,
                    "ERROR: The amsdos.rom file cannot be read (not a regular file) - clearing ROM slot 7.",
                    "ERROR: The amsdos.rom file cannot be read (it is a directory) - clearing ROM slot 7.", nullptr,
                    nullptr});
    rows.push_back({"system_rom", {"rom/cpc6128.rom"}, "500 quit\n", false, 1,
                    "ERROR: Cannot read the system ROM file cpc6128.rom in the directory ./rom (not a regular file).",
                    "ERROR: Cannot read the system ROM file cpc6128.rom in the directory ./rom (it is a directory).",
                    nullptr, nullptr});
    rows.push_back({"menu_pictures", {"background.png", "thumb.png", "help.png", "splash.png"},
                    session().look().tap("LTRIGGER").look().quit(), true, 0, nullptr, nullptr, "Load settings",
                    "Load settings"});
    rows.push_back({"keyboard_skin", {"graphics/default/keys.png"}, "500 quit\n", false, 1, "can't load image",
                    "can't load image", nullptr, nullptr});
    rows.push_back({"help_text", {"help.txt"}, session().tap("UP", 2).tap("B").look().quit(), true, 0, nullptr,
                    nullptr, "no help file found !", "no help file found !"});
    rows.push_back({"disk_in_the_file_manager", {"disk/game.dsk"},
                    session().tap("DOWN").tap("B").tap("DOWN").tap("B").look().quit(), true, 0, nullptr, nullptr,
                    CANT_LOAD.c_str(), nullptr});
    rows.push_back({"snapshot_in_the_file_manager", {"snap/game.sna"},
                    session().tap("B").tap("DOWN").tap("B").look().quit(), true, 0, nullptr, nullptr,
                    CANT_LOAD.c_str(), nullptr});
    rows.push_back({"zip_in_the_file_manager", {"disk/game.zip"},
                    session().tap("DOWN").tap("B").tap("DOWN").tap("B").look().quit(), true, 0, nullptr, nullptr,
                    CANT_LOAD.c_str(), nullptr});
    rows.push_back({"comment_and_thumbnail_of_the_highlighted_file", {"txt/shown.txt", "save/sav_shown_0.png"},
                    session().tap("DOWN").tap("B").tap("DOWN").look().quit(), true, 0, nullptr, nullptr, "shown.dsk",
                    "shown.dsk"});
    rows.push_back({"a_games_files_after_its_load",
                    {"set/game.set", "kbd/game.kbd", "joy/game.joy", "cht/game.cht", "txt/game.txt",
                     "save/sav_game_1.snz", "save/sav_game_1.png"},
                    "100 snapshot snap/game.sna\n100 screentext loaded.txt\n1000 quit\n", false, 0, nullptr, nullptr,
                    nullptr, nullptr});
    rows.push_back({"script_disk_and_snapshot", {"disk/x.dsk", "snap/x.sna", "disk/y.zip"},
                    "100 disk A disk/x.dsk\n200 snapshot snap/x.sna\n300 disk B disk/y.zip\n500 quit\n", false, 0,
                    "snapshot snap/x.sna not loaded", "snapshot snap/x.sna not loaded", nullptr, nullptr});
    rows.push_back({"save_slot", {"save/sav_default_0.snz"}, session().tap("UP", 5).tap("B").look().quit(), true, 0,
                    nullptr, nullptr, CANT_LOAD.c_str(), CANT_LOAD.c_str()});
    rows.push_back({"cheat_list", {"cheat.txt"},
                    session().tap("DOWN", 6).tap("B").tap("UP", 3).tap("B").look().quit(), true, 0, nullptr, nullptr,
                    "no cheat file found !", "no cheat file found !"});
    // The comment is there ("View comment"); the editor opens on it, empty, and the run goes on.
    rows.push_back({"comment_in_the_text_editor", {"txt/default.txt"},
                    session().tap("DOWN", 5).look().tap("B").tap("DOWN").quit(), true, 0, nullptr, nullptr,
                    "#00FFFF View comment", "#00FFFF View comment"});
    rows.push_back({"the_script_itself", {"script_pipe.txt"}, "", false, 2, "is not a file", "is not a file", nullptr,
                    nullptr, true});
    return rows;
}

struct non_regular_case {
    placement row;
    bool directory;  // false: FIFOs
};

std::vector<non_regular_case> cases()
{
    std::vector<non_regular_case> out;
    for (const placement& row : placements())
        for (const bool directory : {false, true}) out.push_back({row, directory});
    return out;
}

void PrintTo(const non_regular_case& c, std::ostream* os) { *os << c.row.name << (c.directory ? ", directories" : ", FIFOs"); }

class NonRegularFiles : public ::testing::TestWithParam<non_regular_case> {};

// Runs the program in dir with the environment of a headless run; the exit
// status, or -1 when the watchdog had to kill it.
int run_watched(const std::string& dir, const std::string& script_path, bool start_menu)
{
    const pid_t pid = fork();
    if (pid < 0) return -3;
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("CPC_CLOCK", "virtual", 1);
        setenv("CPC_SCRIPT", script_path.c_str(), 1);
        if (start_menu) unsetenv("CPC_START_MENU");
        else setenv("CPC_START_MENU", "0", 1);
        if (!std::freopen("out.txt", "w", stdout) || !std::freopen("out.txt", "a", stderr)) _exit(127);
        execl("/bin/sh", "sh", "-c", "exec " CPC_RUN_PREFIX " " CPC_EXECUTABLE, static_cast<char*>(nullptr));
        _exit(127);
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(WATCHDOG_MS);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}

TEST_P(NonRegularFiles, give_a_message_or_a_clean_skip_and_never_hang)
{
    const placement& row = GetParam().row;
    const bool directory = GetParam().directory;
    program_run p;
    ASSERT_FALSE(p.dir.empty());
    // Stand-in ROMs where ../shared has none: bytes of 1 (type 1, no header).
    const auto stand_in = [&](const char* name, size_t size) {
        const std::string path = p.dir + "/rom/" + name;
        if (!program_run::exists(path)) std::ofstream(path, std::ios::binary) << std::string(size, '\1');
    };
    stand_in("cpc6128.rom", 32 * 1024);
    stand_in("amsdos.rom", 16 * 1024);
    std::ofstream(p.dir + "/snap/game.sna", std::ios::binary) << small_snapshot();
    std::ofstream(p.dir + "/disk/shown.dsk", std::ios::binary) << "any bytes";
    for (const std::string& path : row.paths) {
        const std::string full = p.dir + "/" + path;
        std::remove(full.c_str());
        ASSERT_EQ(directory ? mkdir(full.c_str(), 0755) : mkfifo(full.c_str(), 0644), 0) << full;
    }
    std::string script_path = "script.txt";
    if (row.script_is_placement) script_path = row.paths[0];
    else std::ofstream(p.dir + "/script.txt") << row.script;

    const int status = run_watched(p.dir, script_path, row.start_menu);
    ASSERT_NE(status, -1) << "still running after " << WATCHDOG_MS << " ms: killed\n" << p.output();
    EXPECT_EQ(status, row.status) << p.output();
    if (const char* said = directory ? row.said_directory : row.said_fifo) {
        EXPECT_NE(p.output().find(said), std::string::npos) << p.output();
    }
    if (const char* shown = directory ? row.shown_directory : row.shown_fifo) {
        const std::string look = p.file("look.txt");
        EXPECT_NE(look.find(shown), std::string::npos) << look << p.output();
    }
    if (row.name == std::string("a_games_files_after_its_load")) {
        EXPECT_TRUE(program_run::exists(p.dir + "/loaded.txt")) << p.output();
        EXPECT_EQ(p.output().find("not loaded"), std::string::npos) << p.output();
    }
}

INSTANTIATE_TEST_SUITE_P(Places, NonRegularFiles, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<non_regular_case>& param) {
                             return std::string(param.param.row.name) + (param.param.directory ? "_directory" : "_fifo");
                         });

}  // namespace
