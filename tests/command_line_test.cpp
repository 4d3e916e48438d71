// The desktop command line: the argument parser and the path resolution as
// pure functions, then `cpc FILE` through the real program (headless,
// scripted): a disk starts its program, a snapshot and a zipped one run, a
// second disk goes to drive B, the game's own files follow, files that
// cannot be loaded print one line and the program starts as without them,
// and --help, --version and unknown options.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "host/version.h"
#include "tests/program_run.h"

namespace {

#define SKIP_WITHOUT(path) \
    if (!program_run::exists(path)) GTEST_SKIP() << (path) << " not found: skipping"

command_line_request parse(std::vector<const char*> args)
{
    args.insert(args.begin(), "cpc");
    return command_line_parse(int(args.size()), args.data());
}

TEST(CommandLine, parses_files_help_and_errors)
{
    using A = command_line_action;
    struct Case {
        std::vector<const char*> args;
        A action;
        std::vector<std::string> files;
        std::string error;
        std::vector<std::string> new_disks = {};
    };
    const Case cases[] = {
        {{}, A::run, {}, ""},
        // A new disk takes its place among the files.
        {{"--new-disk", "new.dsk"}, A::run, {"new.dsk"}, "", {"new.dsk"}},
        {{"--new-disk=d/n.DSZ", "b.dsk"}, A::run, {"d/n.DSZ", "b.dsk"}, "", {"d/n.DSZ"}},
        {{"a.dsk", "--new-disk", "b.dsk"}, A::run, {"a.dsk", "b.dsk"}, "", {"b.dsk"}},
        {{"--new-disk"}, A::usage_error, {}, "cpc: --new-disk needs the path of the disk to make"},
        {{"--new-disk="}, A::usage_error, {}, "cpc: --new-disk needs the path of the disk to make"},
        {{"--new-disk", "x.dsk/y"}, A::usage_error, {}, "cpc: --new-disk makes a disk image: 'x.dsk/y' does not end in .dsk or .dsz"},
        {{"a", "b", "--new-disk", "c.dsk"}, A::usage_error, {}, "cpc: too many files: 'c.dsk' (FILE and DISK_B at most)"},
        {{"--new-disks"}, A::usage_error, {}, "cpc: unknown option '--new-disks'"},
        {{"game.dsk"}, A::run, {"game.dsk"}, ""},
        {{"game.dsk", "data.dsk"}, A::run, {"game.dsk", "data.dsk"}, ""},
        {{"-"}, A::run, {"-"}, ""},                       // a file named "-"
        {{""}, A::run, {""}, ""},                         // fails at loading, not here
        {{"--", "-odd.dsk"}, A::run, {"-odd.dsk"}, ""},   // "--" ends the options
        {{"--", "--", "x"}, A::run, {"--", "x"}, ""},
        {{"-h"}, A::help, {}, ""},
        {{"game.dsk", "--help"}, A::help, {}, ""},
        {{"--help", "a", "b"}, A::help, {}, ""},
        {{"--version"}, A::version, {}, ""},
        {{"game.dsk", "--version"}, A::version, {}, ""},
        {{"--version", "--help"}, A::version, {}, ""},    // the first of them
        {{"--help", "--version"}, A::help, {}, ""},
        {{"--version", "-x"}, A::usage_error, {}, "cpc: unknown option '-x'"},
        {{"--", "--version"}, A::run, {"--version"}, ""},
        {{"-x"}, A::usage_error, {}, "cpc: unknown option '-x'"},
        {{"--help=1"}, A::usage_error, {}, "cpc: unknown option '--help=1'"},
        {{"game.dsk", "-v", "--help"}, A::usage_error, {}, "cpc: unknown option '-v'"},
        {{"a", "b", "c"}, A::usage_error, {}, "cpc: too many files: 'c' (FILE and DISK_B at most)"},
    };
    for (const Case& c : cases) {
        std::string trace;
        for (const char* a : c.args) trace += std::string("[") + a + "] ";
        SCOPED_TRACE(trace);
        const command_line_request r = parse(c.args);
        EXPECT_EQ(int(r.action), int(c.action));
        EXPECT_EQ(r.files, c.files);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.new_disks, c.new_disks);
    }
}

TEST(CommandLine, relative_paths_resolve_against_the_start_directory)
{
    struct Case {
        const char* path;
        const char* cwd;
        const char* absolute;
    };
    const Case cases[] = {
        {"game.dsk", "/home/u", "/home/u/game.dsk"},
        {"disk/game.dsk", "/home/u/", "/home/u/disk/game.dsk"},
        {"../game.dsk", "/", "/../game.dsk"},
        {"/abs/game.dsk", "/home/u", "/abs/game.dsk"},
        {"", "/home/u", ""},
        {"game.dsk", "", "game.dsk"},  // no readable directory: as given
    };
    for (const Case& c : cases) EXPECT_EQ(command_line_absolute(c.path, c.cwd), c.absolute) << c.path << " in " << c.cwd;
}

// A run with the start menu enabled as for a user (no CPC_START_MENU=0), so
// that skipping it is the command line's doing.
struct cli_run : program_run {
    explicit cli_run(const std::string& settings = "") : program_run(settings)
    {
        start_menu = true;
        separate_stderr = true;
    }
    bool copy_in(const char* name, const std::string& sub = "")
    {
        const std::string to = sub.empty() ? dir : dir + "/" + sub;
        return std::system(("mkdir -p '" + to + "' && cp '" + software(name) + "' '" + to + "/'").c_str()) == 0;
    }
    bool zip_in(const char* name, const std::string& archive)
    {
        return std::system(("cd '" + dir + "' && cp '" + software(name) + "' . && zip -q '" + archive + "' '" + name +
                            "' && rm '" + name + "'").c_str()) == 0;
    }
    std::string err() const { return file("err.txt"); }
};

#if !CPC_HANDHELD
bool zip_available() { return std::system("zip -v > /dev/null 2>&1") == 0; }

// The disk starts its program by itself (the default "Disk startup" types
// the command with ENTER): no start menu, no BASIC after 15 s; the game is
// named after the file (its save slot), plain and zipped, by a relative path.
TEST(CommandLine, disk_starts_its_program)
{
    SKIP_WITHOUT(program_run::software("fractoid.dsk"));
    SKIP_WITHOUT(program_run::roms() + "/cpc6128.rom");
    for (const bool zipped : {false, true}) {
        SCOPED_TRACE(zipped ? "zip" : "dsk");
        cli_run p;
        if (zipped) {
            if (!zip_available()) GTEST_SKIP() << "zip not available";
            ASSERT_TRUE(p.zip_in("fractoid.dsk", "fractoid.zip"));
        } else {
            ASSERT_TRUE(p.copy_in("fractoid.dsk", "disk"));
        }
        const std::string file = zipped ? "fractoid.zip" : "disk/fractoid.dsk";
        ASSERT_EQ(p.run("2000 hosttext start.txt\n15000 screentext screen.txt\n15000 save 0\n15100 quit\n", "", {file}), 0)
            << p.err();
        EXPECT_EQ(p.err(), "");
        EXPECT_EQ(p.file("start.txt").find("Load Snapshot"), std::string::npos) << p.file("start.txt");
        const std::string screen = p.file("screen.txt");
        EXPECT_EQ(screen.find("Ready"), std::string::npos) << screen;
        EXPECT_EQ(screen.find("BASIC 1.1"), std::string::npos) << screen;
        EXPECT_TRUE(program_run::exists(p.dir + "/save/sav_fractoid_0.snz")) << "the game is not 'fractoid'";
    }
}

// The game's own settings file is read before the disk is started: with its
// "Disk startup" at "nothing" BASIC waits, with the disk in drive A and the
// second disk in drive B; the game is the first file's.
TEST(CommandLine, game_settings_and_drive_b)
{
    SKIP_WITHOUT(program_run::software("fractoid.dsk"));
    SKIP_WITHOUT(program_run::software("foursome.dsk"));
    SKIP_WITHOUT(program_run::roms() + "/cpc6128.rom");
    cli_run p;
    ASSERT_TRUE(p.copy_in("fractoid.dsk") && p.copy_in("foursome.dsk"));
    std::ofstream(p.dir + "/set/fractoid.set") << "psp_explore_disk=0\n";
    ASSERT_EQ(p.run("2000 hosttext start.txt\n3000 type cat\\n\n7000 screentext a.txt\n"
                    "7100 type |b\\ncat\\n\n13000 screentext b.txt\n13000 save 0\n13100 quit\n",
                    "", {"fractoid.dsk", "foursome.dsk"}),
              0)
        << p.err();
    EXPECT_EQ(p.err(), "");
    EXPECT_EQ(p.file("start.txt").find("Load Snapshot"), std::string::npos) << p.file("start.txt");
    EXPECT_NE(p.file("a.txt").find("FRACTOID.BIN"), std::string::npos) << p.file("a.txt");
    EXPECT_NE(p.file("b.txt").find("FOURSOME."), std::string::npos) << p.file("b.txt");
    EXPECT_TRUE(program_run::exists(p.dir + "/save/sav_fractoid_0.snz")) << "the game is not 'fractoid'";
}

// "Disk startup" at "explorer": the start shows the disk's catalogue, and X
// types the command for the highlighted file.
TEST(CommandLine, disk_startup_explorer)
{
    SKIP_WITHOUT(program_run::software("fractoid.dsk"));
    SKIP_WITHOUT(program_run::roms() + "/cpc6128.rom");
    cli_run p("psp_explore_disk=1\n");
    ASSERT_TRUE(p.copy_in("fractoid.dsk"));
    ASSERT_EQ(p.run("2000 hosttext start.txt\n2100 tap X\n7000 screentext screen.txt\n7100 quit\n", "", {"fractoid.dsk"}), 0)
        << p.err();
    EXPECT_TRUE(text_has_line(p.file("start.txt"), "5 10 #00FFFF FRACTOID.BIN")) << p.file("start.txt");
    EXPECT_TRUE(text_has_line(p.file("screen.txt"), "RUN\"FRACTOID.BIN")) << p.file("screen.txt");
}

// A snapshot runs at once, plain and from a zip archive; its game is named
// after the file.
TEST(CommandLine, snapshot_runs)
{
    SKIP_WITHOUT(program_run::software("dtc.sna"));
    SKIP_WITHOUT(program_run::roms() + "/cpc6128.rom");
    for (const bool zipped : {false, true}) {
        SCOPED_TRACE(zipped ? "zip" : "sna");
        cli_run p;
        if (zipped) {
            if (!zip_available()) GTEST_SKIP() << "zip not available";
            ASSERT_TRUE(p.zip_in("dtc.sna", "dtc.zip"));
        } else {
            ASSERT_TRUE(p.copy_in("dtc.sna"));
        }
        ASSERT_EQ(p.run("3000 hosttext start.txt\n3000 screentext screen.txt\n3000 save 0\n3100 quit\n", "",
                        {zipped ? "dtc.zip" : "dtc.sna"}),
                  0)
            << p.err();
        EXPECT_EQ(p.err(), "");
        EXPECT_EQ(p.file("start.txt").find("Load Snapshot"), std::string::npos) << p.file("start.txt");
        EXPECT_EQ(p.file("screen.txt").find("Ready"), std::string::npos) << p.file("screen.txt");
        EXPECT_TRUE(program_run::exists(p.dir + "/save/sav_dtc_0.snz")) << "the game is not 'dtc'";
    }
}

// Files that cannot be loaded: one line each on stderr, then the program
// starts as without them (the start menu, BASIC behind it, the game
// "default") and leaves with the status it would have had.
TEST(CommandLine, unloadable_files_say_why_and_start_as_usual)
{
    SKIP_WITHOUT(program_run::roms() + "/cpc6128.rom");
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> lines;  // stderr, exactly
    };
    const Case cases[] = {
        {{"missing.dsk"}, {"cpc: cannot load 'missing.dsk': No such file or directory"}},
        {{"rom"}, {"cpc: cannot load 'rom': it is a directory"}},
        {{"bad.dsk"}, {"cpc: cannot load 'bad.dsk': not a disk image, or a damaged one"}},
        {{"bad.sna"}, {"cpc: cannot load 'bad.sna': not a snapshot, or a damaged one"}},
        {{"bad.zip"}, {"cpc: cannot load 'bad.zip': not a zip archive holding a disk image, a snapshot or a tape"}},
        {{"help.txt"}, {"cpc: cannot load 'help.txt': not a disk image (.dsk, .dsz), a snapshot (.sna, .snz), a tape (.cdt, .tzx, .csw, .wav) or a zip archive"}},
        {{"fifo.dsk"}, {"cpc: cannot load 'fifo.dsk': not a regular file"}},
        {{"missing.sna", "bad.sna"},
         {"cpc: cannot load 'bad.sna' into drive B: only a disk image (.dsk, .dsz, or one in a .zip) goes into drive B",
          "cpc: cannot load 'missing.sna': No such file or directory"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        cli_run p;
        ASSERT_EQ(std::system(("cd " + p.dir + " && printf 'MV - CPC junk' > bad.dsk && printf 'MV - SNA' > bad.sna && "
                               "printf 'PK junk' > bad.zip && mkfifo fifo.dsk").c_str()),
                  0);
        ASSERT_EQ(p.run("2000 hosttext start.txt\n2000 save 0\n8000 hosttext later.txt\n8100 quit 3\n", "", c.args), 3)
            << p.err();
        std::string expected;
        for (const std::string& line : c.lines) expected += line + "\n";
        EXPECT_EQ(p.err(), expected);
        EXPECT_NE(p.file("start.txt").find("Load Snapshot"), std::string::npos) << p.file("start.txt");
        // Said in the window too, in red over the main menu, for a few seconds.
        EXPECT_NE(p.file("start.txt").find("#FF0000 Can't load " + c.args.back()), std::string::npos)
            << p.file("start.txt");
        EXPECT_EQ(p.file("later.txt").find("Can't load"), std::string::npos) << p.file("later.txt");
        EXPECT_NE(p.file("later.txt").find("Load Snapshot"), std::string::npos) << p.file("later.txt");
        EXPECT_TRUE(program_run::exists(p.dir + "/save/sav_default_0.snz")) << "the game is not 'default'";
    }
}

TEST(CommandLine, help_version_and_unknown_options)
{
    cli_run p;
    ASSERT_EQ(p.run("", "", {"--help"}), 0);
    EXPECT_EQ(p.output(), command_line_usage);
    EXPECT_EQ(p.err(), "");
    ASSERT_EQ(p.run("", "", {"-h", "game.dsk"}), 0);
    EXPECT_EQ(p.output(), command_line_usage);
    ASSERT_EQ(p.run("", "", {"--version"}), 0);
    EXPECT_EQ(p.output(), std::string("cpc ") + PROGRAM_VERSION + "\n");
    EXPECT_EQ(p.err(), "");
    // The usage fits a terminal of 80 columns.
    std::istringstream usage(command_line_usage);
    for (std::string line; std::getline(usage, line);) EXPECT_LE(line.size(), 80u) << line;

    ASSERT_EQ(p.run("", "", {"--fullscreen", "game.dsk"}), COMMAND_LINE_USAGE_ERROR);
    EXPECT_EQ(p.output(), "");
    EXPECT_EQ(p.err(), std::string("cpc: unknown option '--fullscreen'\n") + command_line_usage);
}
#else
// The handheld build takes no arguments: the launcher's are ignored and the
// program starts as always.
TEST(CommandLine, the_handheld_ignores_arguments)
{
    SKIP_WITHOUT(program_run::roms() + "/cpc6128.rom");
    program_run p;
    ASSERT_EQ(p.run("100 quit\n", "", {"--help", "missing.dsk"}), 0) << p.output();
    EXPECT_EQ(p.output().find("usage"), std::string::npos) << p.output();
    EXPECT_EQ(p.output().find("missing.dsk"), std::string::npos) << p.output();
}
#endif

}  // namespace
