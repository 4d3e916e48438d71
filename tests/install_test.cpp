// The installed program: the XDG rules and the choice between a run
// directory and the installed layout as tables; the user's directories made
// at the first start, and the ones that cannot be used said once; then the
// tree of `cmake --install` in a temporary prefix, moved elsewhere, run
// headless for a new user (the missing ROMs named with every place looked
// in, then the ROMs in the user's data directory and a settings file in the
// user's config), and a disk whose name has spaces and non-ASCII characters
// opened as the desktop opens it (gio open: the MIME types, the desktop
// entry, Exec=cpc %f).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/command_line.h"
#include "app/directories.h"
#include "controls/virtual_keyboard.h"
#include "core/machine.h"
#include "core/settings.h"
#include "host/data_files.h"
#include "host/version.h"
#include "tests/program_run.h"

namespace {

// A macro because GTEST_SKIP returns from the function it stands in: inside a helper it would end
// the helper and the test would run on. The path is evaluated twice when the file is missing.
#define SKIP_WITHOUT(path) \
    if (!program_run::exists(path)) GTEST_SKIP() << (path) << " not found: skipping"

std::string read_file(const std::string& path) { return program_run::read_file(path); }

// stat follows symbolic links, so a link to a directory counts as one; a path that does not exist
// gives false.
bool is_directory(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// "command -v" is built into the shell and succeeds when the name can be run from PATH. The name
// goes into the command unquoted, so it must be a plain word.
bool tool_available(const char* name)
{
    return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

// A temporary directory, removed with everything in it.
struct scratch {
    std::string dir;
    scratch()
    {
        char pattern[] = "/tmp/cpc_install_XXXXXX";
        dir = mkdtemp(pattern);
    }
    // The chmod comes first because rm cannot delete entries from a directory without write
    // permission, and a test below sets one to 0555.
    ~scratch() { std::system(("chmod -R u+rwx '" + dir + "' 2>/dev/null; rm -rf '" + dir + "'").c_str()); }
};

// An empty string stands for a variable that is not set. The two roots are decided separately:
// with /c as the config variable and no usable home, config is /c/cpc while data stays empty.
TEST(Directories, xdg_roots_follow_the_xdg_rules)
{
    struct Case {
        const char* why;
        xdg_inputs in;  // XDG_CONFIG_HOME, XDG_DATA_HOME, HOME, the account's home
        const char* config;
        const char* data;
    };
    // The order of choice is the variable if it is absolute, then HOME if it is absolute, then the
    // account's home. A relative value counts as unset, and final slashes are dropped before
    // "/cpc" is added, so "/d//" gives "/d/cpc".
    const Case cases[] = {
        {"both set", {"/c", "/d", "/home/u", "/acct"}, "/c/cpc", "/d/cpc"},
        {"unset: under HOME", {"", "", "/home/u", "/acct"}, "/home/u/.config/cpc", "/home/u/.local/share/cpc"},
        {"one set", {"", "/d", "/home/u", ""}, "/home/u/.config/cpc", "/d/cpc"},
        {"relative ones are ignored", {"cfg", "./d", "/home/u", ""}, "/home/u/.config/cpc", "/home/u/.local/share/cpc"},
        {"final slashes", {"/c/", "/d//", "/home/u/", ""}, "/c/cpc", "/d/cpc"},
        {"HOME unset: the account's", {"", "", "", "/var/lib/u"}, "/var/lib/u/.config/cpc", "/var/lib/u/.local/share/cpc"},
        {"HOME relative: the account's", {"", "", "home", "/acct/"}, "/acct/.config/cpc", "/acct/.local/share/cpc"},
        {"the root as home", {"", "", "/", ""}, "/.config/cpc", "/.local/share/cpc"},
        {"no home at all", {"", "", "", ""}, "", ""},
        {"no home, a variable set", {"/c", "", "", "rel"}, "/c/cpc", ""},
    };
    for (const Case& c : cases) {
        const xdg_roots r = xdg_user_roots(c.in);
        EXPECT_EQ(r.config, c.config) << c.why;
        EXPECT_EQ(r.data, c.data) << c.why;
    }
}

// The choice is tested without touching the disk: the row's data_at set answers whether a
// directory holds the program's data.
TEST(Directories, run_directory_or_installed_layout)
{
    const xdg_inputs user{"", "", "/home/u", ""};
    using list = std::vector<std::string>;
    struct Case {
        const char* why;
        bool run_directory, own_graphics;
        const char* executable;
        std::set<std::string> data_at;  // the directories that hold the program's data
        const char* data_files;
        // The places come from the program's own path first: /opt/c/bin/cpc gives
        // /opt/c/share/cpc, then /usr/share/cpc follows. They are listed in full even when the
        // first one has the data, and a place that would come twice is listed once.
        list looked;
        const char* config;
        const char* data;
        // The rom directory under each place looked in, whether or not data was found there; empty
        // for a run directory.
        list rom_extra;
    };
    // With no data found, data_files is "." for a run directory but empty for an installed
    // program. A run directory that has its own graphics keeps "." even when installed data
    // exists.
    const Case cases[] = {
        {"a run directory", true, true, "/opt/c/bin/cpc", {"/opt/c/share/cpc"}, ".",
         {"/opt/c/share/cpc", "/usr/share/cpc"}, ".", ".", {}},
        {"a run directory without graphics/ takes the installed data", true, false, "/opt/c/bin/cpc",
         {"/opt/c/share/cpc"}, "/opt/c/share/cpc", {"/opt/c/share/cpc", "/usr/share/cpc"}, ".", ".", {}},
        {"a run directory without graphics/, nothing installed", true, false, "/opt/c/bin/cpc", {}, ".",
         {"/opt/c/share/cpc", "/usr/share/cpc"}, ".", ".", {}},
        {"installed under a prefix", false, false, "/opt/c/bin/cpc", {"/opt/c/share/cpc", "/usr/share/cpc"},
         "/opt/c/share/cpc", {"/opt/c/share/cpc", "/usr/share/cpc"}, "/home/u/.config/cpc", "/home/u/.local/share/cpc",
         {"/opt/c/share/cpc/rom", "/usr/share/cpc/rom"}},
        {"installed in /usr: one place", false, false, "/usr/bin/cpc", {"/usr/share/cpc"}, "/usr/share/cpc",
         {"/usr/share/cpc"}, "/home/u/.config/cpc", "/home/u/.local/share/cpc", {"/usr/share/cpc/rom"}},
        {"a program copied elsewhere: the system's data", false, false, "/home/u/bin/cpc", {"/usr/share/cpc"},
         "/usr/share/cpc", {"/home/u/share/cpc", "/usr/share/cpc"}, "/home/u/.config/cpc",
         "/home/u/.local/share/cpc", {"/home/u/share/cpc/rom", "/usr/share/cpc/rom"}},
        {"at the root", false, false, "/cpc", {"/share/cpc"}, "/share/cpc", {"/share/cpc", "/usr/share/cpc"},
         "/home/u/.config/cpc", "/home/u/.local/share/cpc", {"/share/cpc/rom", "/usr/share/cpc/rom"}},
        {"no data anywhere", false, false, "/opt/c/bin/cpc", {}, "", {"/opt/c/share/cpc", "/usr/share/cpc"},
         "/home/u/.config/cpc", "/home/u/.local/share/cpc", {"/opt/c/share/cpc/rom", "/usr/share/cpc/rom"}},
        {"the program's path unknown", false, false, "", {"/usr/share/cpc"}, "/usr/share/cpc", {"/usr/share/cpc"},
         "/home/u/.config/cpc", "/home/u/.local/share/cpc", {"/usr/share/cpc/rom"}},
    };
    for (const Case& c : cases) {
        directory_inputs in;
        in.run_directory = c.run_directory;
        in.own_graphics = c.own_graphics;
        in.executable = c.executable;
        in.xdg = user;
        const directory_plan p = directories_choose(in, [&](const std::string& dir) { return c.data_at.count(dir) > 0; });
        EXPECT_EQ(p.run_directory, c.run_directory) << c.why;
        EXPECT_EQ(p.data_files, c.data_files) << c.why;
        EXPECT_EQ(p.data_looked, c.looked) << c.why;
        EXPECT_EQ(p.config, c.config) << c.why;
        EXPECT_EQ(p.data, c.data) << c.why;
        EXPECT_EQ(p.rom_extra, c.rom_extra) << c.why;
    }
    // Without a home the user's directories are nowhere: nothing is read or written.
    directory_inputs homeless;
    // The xdg inputs stay empty, which gives empty roots as in the test above; the plan must turn
    // those into UNUSABLE_DIRECTORY. An empty path with "/save" added would otherwise name a
    // directory at the root.
    homeless.executable = "/usr/bin/cpc";
    const directory_plan p = directories_choose(homeless, [](const std::string&) { return true; });
    EXPECT_EQ(p.config, UNUSABLE_DIRECTORY);
    EXPECT_EQ(p.data, UNUSABLE_DIRECTORY);
}

// directories_apply in this process; every global it sets comes back.
class DirectoriesApply : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Saved before settings_init below, or TearDown would bring back the initial settings
        // instead of those the process had.
        saved_settings = cpc_settings;
        saved_data_files = data_files_dir;
        saved_rom_extra = rom_extra_dirs;
        std::snprintf(saved_graphics, sizeof saved_graphics, "%s", virtual_keyboard_state.graphics_dir);
        // Each case starts from the initial settings and an empty list, so a value found after
        // apply was put there by apply or by settings_init.
        settings_init();
        rom_extra_dirs.clear();
    }
    void TearDown() override
    {
        cpc_settings = saved_settings;
        data_files_dir = saved_data_files;
        rom_extra_dirs = saved_rom_extra;
        std::snprintf(virtual_keyboard_state.graphics_dir, sizeof virtual_keyboard_state.graphics_dir, "%s",
                      saved_graphics);
    }

    // A plan written by hand, so these tests do not depend on directories_choose. Nothing makes
    // share/cpc in the scratch directory, yet a new home gives 0 unusable directories: a missing
    // data directory of the program is not counted.
    directory_plan installed(const std::string& config, const std::string& data) const
    {
        directory_plan p;
        p.data_files = t.dir + "/share/cpc";
        p.config = config;
        p.data = data;
        p.rom_extra = {t.dir + "/share/cpc/rom", "/usr/share/cpc/rom"};
        return p;
    }
    // Applies the plan; the number of unusable directories, and stderr in err
    // (through a file of the scratch directory: a death test has stderr
    // taken already).
    int apply(const directory_plan& p)
    {
        const std::string path = t.dir + "/stderr.txt";
        // Text still buffered from before must leave through the old stderr, or it would end up in
        // err.
        std::fflush(stderr);
        // The swap is made on the descriptor, so it catches whatever way the message is written.
        // The duplicate is what lets stderr come back afterwards.
        const int saved = dup(STDERR_FILENO);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) {
            dup2(fd, STDERR_FILENO);
            close(fd);
        }
        const int unusable = directories_apply(p);
        // Flushed while the descriptor still points at the file; after the swap back the rest
        // would go to the real stderr and be missing from err.
        std::fflush(stderr);
        dup2(saved, STDERR_FILENO);
        close(saved);
        // The file is cut to nothing at each call and err is replaced, so err holds the messages
        // of the latest apply and no earlier ones.
        err = read_file(path);
        std::remove(path.c_str());
        return unusable;
    }

    // gtest makes a new fixture for each test, so each has its own directory. It is removed with
    // the fixture, after TearDown.
    scratch t;
    std::string err;
    cpc_settings_record saved_settings;
    std::string saved_data_files;
    std::vector<std::string> saved_rom_extra;
    char saved_graphics[SETTINGS_PATH_MAX];
};

TEST_F(DirectoriesApply, a_new_home_gets_every_directory)
{
    const std::string home = t.dir + "/home";
    // Just the home itself exists; .config, .local and the levels below them are left for apply to
    // make.
    ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
    const std::string config = home + "/.config/cpc", data = home + "/.local/share/cpc";
    EXPECT_EQ(apply(installed(config, data)), 0);
    EXPECT_EQ(err, "");
    for (const char* sub : {"set", "kbd", "joy"}) EXPECT_TRUE(is_directory(config + "/" + sub)) << sub;
    for (const char* sub : {"disk", "snap", "tape", "save", "scr", "txt", "cht", "rom"})
        EXPECT_TRUE(is_directory(data + "/" + sub)) << sub;
    struct stat st;
    ASSERT_EQ(stat((home + "/.config").c_str(), &st), 0);
    // The mask takes the file type out of st_mode. The home is 0755 here, so 0700 is not taken
    // over from the parent directory.
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "a base directory made is the user's alone";
    ASSERT_EQ(stat((home + "/.local").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    EXPECT_STREQ(cpc_settings.config_dir, config.c_str());
    EXPECT_STREQ(user_config_dir(), config.c_str());
    EXPECT_STREQ(cpc_settings.kbd_dir, (config + "/kbd").c_str());
    EXPECT_STREQ(cpc_settings.home_dir, data.c_str());
    EXPECT_STREQ(cpc_settings.rom_dir, (data + "/rom").c_str());
    EXPECT_STREQ(cpc_settings.save_dir, (data + "/save").c_str());
    EXPECT_STREQ(cpc_settings.screenshot_dir, (data + "/scr").c_str());
    EXPECT_EQ(rom_extra_dirs, installed(config, data).rom_extra);
    EXPECT_EQ(data_files_dir, t.dir + "/share/cpc");
    // The graphics directory is kept with its final slash, unlike the other paths checked here.
    EXPECT_EQ(std::string(virtual_keyboard_state.graphics_dir), t.dir + "/share/cpc/graphics/");

    // The second start finds them and leaves what is in them.
    std::ofstream(config + "/set/default.set") << "model=0\n";
    // The tree exists this time, so apply must take directories that are already there as success
    // and must not write over the settings file.
    EXPECT_EQ(apply(installed(config, data)), 0);
    EXPECT_EQ(read_file(config + "/set/default.set"), "model=0\n");
}

TEST_F(DirectoriesApply, unusable_directories_are_said_once_each_and_the_rest_is_used)
{
    // A plain file used as a parent makes every mkdir under it fail with "Not a directory". That
    // holds for root too, which a missing write permission would not.
    const std::string file = t.dir + "/a_file";
    std::ofstream(file) << "not a directory";
    const std::string data = t.dir + "/data/cpc";
    const std::string settings_said = ": the settings, key maps and joystick files will not be saved.\n";

    // One bad root must not spoil the other: config fails and counts 1, while the data directories
    // are still made and used.
    EXPECT_EQ(apply(installed(file + "/cpc", data)), 1);
    EXPECT_EQ(err, "cpc: cannot make the directory " + file + "/cpc (Not a directory)" + settings_said);
    // The path that failed is kept as it is, not replaced, so a later save goes to the place the
    // message named.
    EXPECT_STREQ(cpc_settings.config_dir, (file + "/cpc").c_str()) << "saves there fail, and say so";
    EXPECT_STREQ(cpc_settings.home_dir, data.c_str());
    EXPECT_TRUE(is_directory(data + "/save"));

    const std::string slot_said = ": the save slots, screenshots, comments and cheats will not be saved.\n";
    // Both roots fail and count 2, the config message first. UNUSABLE_DIRECTORY as input gets its
    // own wording, since there is no path to name; the data path fails two levels above its end
    // and is still named in full.
    EXPECT_EQ(apply(installed(UNUSABLE_DIRECTORY, file + "/x/cpc")), 2);
    EXPECT_EQ(err, std::string("cpc: no home directory is known ($HOME is not an absolute path, and the account has "
                               "none)") + settings_said + "cpc: cannot make the directory " + file +
                       "/x/cpc (Not a directory)" + slot_said);

    // One part of this path alone has 300 characters. A path cut to fit the settings field could
    // name some other directory, so home_dir becomes UNUSABLE_DIRECTORY and rom_dir is built from
    // that.
    const std::string long_dir = t.dir + "/" + std::string(300, 'x') + "/cpc";
    EXPECT_EQ(apply(installed(t.dir + "/config/cpc", long_dir)), 1);
    EXPECT_NE(err.find("cpc: the directory " + long_dir + " is too long"), std::string::npos) << err;
    EXPECT_STREQ(cpc_settings.home_dir, UNUSABLE_DIRECTORY) << "never a path cut short";
    EXPECT_STREQ(cpc_settings.rom_dir, (std::string(UNUSABLE_DIRECTORY) + "/rom").c_str());
    EXPECT_FALSE(program_run::exists(long_dir));
}

// Root writes into any directory: as root the check runs in a child that
// has become the user nobody.
TEST_F(DirectoriesApply, a_read_only_config_is_read_but_not_written)
{
    // The order matters: the tree and its settings file are made while everything can be written,
    // the owner and the user change next, and write permission goes last. The check returns a bool
    // because it may run in a child process, where a failed EXPECT would not reach the parent.
    const auto check = [this] {
        const std::string config = t.dir + "/config/cpc", data = t.dir + "/data/cpc";
        if (apply(installed(config, data)) != 0) return false;
        std::ofstream(config + "/set/default.set") << "model=0\n";
        if (geteuid() == 0) {
            // The tree must belong to the new user before the process becomes that user, who could
            // otherwise not change the mode of set/ below.
            if (std::system(("chown -R 65534:65534 '" + t.dir + "'").c_str()) != 0) return false;
            // The group goes first: after setuid the process no longer has the right to change it.
            if (setgid(65534) != 0 || setuid(65534) != 0) return false;
        }
        // 0555 still allows listing and reading but no new files, which is the case wanted: the
        // settings load and cannot be saved.
        if (chmod((config + "/set").c_str(), 0555) != 0) return false;
        const int unusable = apply(installed(config, data));
        const std::string wanted = "cpc: cannot write in the directory " + config +
                                   "/set (Permission denied): the settings, key maps and joystick files will not "
                                   "be saved.\n";
        // Besides the count and the message, the config path must stay the same. Replacing it with
        // UNUSABLE_DIRECTORY would lose the settings that can still be read.
        const bool ok = unusable == 1 && err == wanted && std::string(user_config_dir()) == config &&
                        read_file(config + "/set/default.set") == "model=0\n";  // its files are still read
        // apply has put stderr back by now, so this reaches the test's output, or the parent's
        // report when run in the child.
        if (!ok) std::fprintf(stderr, "unusable %d, said: %s", unusable, err.c_str());
        // Write permission is given back because the child's rm -rf below, unlike the scratch
        // destructor, does no chmod of its own.
        chmod((config + "/set").c_str(), 0755);
        return ok;
    };
    if (geteuid() != 0) {
        EXPECT_TRUE(check());
        return;
    }
    // Giving up root cannot be undone, so it happens in the child process of a death test. The
    // result comes back as the exit status, and the empty pattern accepts whatever the child
    // printed. std::exit does not destroy the fixture, hence the removal by hand.
    EXPECT_EXIT(
        {
            const bool ok = check();
            std::system(("rm -rf '" + t.dir + "'").c_str());  // the child's own scratch, now nobody's
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(DirectoriesApply, a_run_directory_keeps_its_relative_paths)
{
    directory_plan p;
    p.run_directory = true;
    p.data_files = ".";
    p.config = p.data = ".";
    // Kept for comparison: for a run directory config_dir must stay as settings_init left it,
    // while user_config_dir() answers ".".
    const cpc_settings_record before = cpc_settings;
    EXPECT_EQ(apply(p), 0);
    EXPECT_EQ(err, "");
    EXPECT_STREQ(cpc_settings.home_dir, ".");
    EXPECT_STREQ(cpc_settings.rom_dir, "./rom");
    EXPECT_STREQ(cpc_settings.config_dir, before.config_dir);
    EXPECT_STREQ(user_config_dir(), ".");
    // The plan names no extra ROM places, so ROMs are looked for in ./rom and nowhere in an
    // installed tree.
    EXPECT_TRUE(rom_extra_dirs.empty());
    EXPECT_EQ(data_files_dir, ".");
    EXPECT_EQ(std::string(virtual_keyboard_state.graphics_dir), "./graphics/");
}

#if !CPC_HANDHELD

// The tree of `cmake --install` from this build, in a fresh prefix.
struct installed_tree {
    // Declared first because the constructor builds prefix from its directory; the whole installed
    // tree goes away with it.
    scratch t;
    std::string prefix;  // where the tree is now
    bool ok = false;
    std::string log;

    // A constructor cannot use ASSERT, which returns from the function. The outcome is left in ok
    // and the output of cmake in log, and each test asserts ok before it uses the tree.
    explicit installed_tree(const std::string& name = "usr")
    {
        prefix = t.dir + "/" + name;
        // The two CPC_ names are string literals that the compiler joins with the quotes around
        // them. Both output streams go to install.txt, so log also shows an error from cmake.
        const std::string command = std::string("'" CPC_CMAKE_COMMAND "' --install '" CPC_BINARY_DIR "' --prefix '") +
                                    prefix + "' > '" + t.dir + "/install.txt' 2>&1";
        ok = std::system(command.c_str()) == 0;
        log = read_file(t.dir + "/install.txt");
    }
    // Built from prefix at each call. Renaming the directory does not change prefix, so the test
    // that moves the tree makes its own path.
    std::string program() const { return prefix + "/bin/cpc"; }
};

// Runs the installed program for the user whose home is home, from the
// directory cwd, headless with the script (straight to BASIC unless
// start_menu); env goes before the command. The exit status; the output
// (stdout and stderr) in out.
int run_installed(const std::string& program, const std::string& home, const std::string& cwd,
                  const std::string& work, const std::string& script, std::string& out, const std::string& env = "",
                  bool start_menu = false)
{
    // The temporary stream is closed at the end of this statement, so the script is complete on
    // disk before the program starts.
    std::ofstream(work + "/script.txt") << script;
    // The XDG variables of whoever runs the tests are removed, so the directories follow from
    // home. The env argument comes later in the command and can set one of them again, which the
    // cases with unusable directories do; it goes in as it is, so callers quote its values. Both
    // output streams go to one file, in the order written.
    const std::string command = "cd " + program_run::quoted(cwd) + " && env -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME=" +
                                program_run::quoted(home) + " " + env +
                                " SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy CPC_CLOCK=virtual " +
                                (start_menu ? "" : "CPC_START_MENU=0 ") + "CPC_SCRIPT=" + program_run::quoted(work + "/script.txt") + " " CPC_RUN_PREFIX " " +
                                program_run::quoted(program) + " > " + program_run::quoted(work + "/out.txt") + " 2>&1";
    const int raw = std::system(command.c_str());
    out = read_file(work + "/out.txt");
    // system gives a wait status, not an exit code. An exit code lies in 0 to 255, so -1 cannot be
    // mistaken for one.
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

TEST(Installed, the_tree_runs_from_a_moved_prefix_for_a_new_user)
{
    installed_tree tree;
    ASSERT_TRUE(tree.ok) << tree.log;
    // A sample from each part of the install: the program, its data, the desktop entry, the MIME
    // type, the icon and the manual page.
    for (const char* file : {"bin/cpc", "share/cpc/help.txt", "share/cpc/background.png", "share/cpc/help.png",
                             "share/cpc/thumb.png", "share/cpc/splash.png", "share/cpc/graphics/default/keys.png",
                             "share/cpc/graphics/contrast/keys.png", "share/cpc/rom/README.txt",
                             "share/applications/cpc.desktop", "share/mime/packages/cpc.xml",
                             "share/icons/hicolor/128x128/apps/cpc.png", "share/man/man6/cpc.6.gz"})
        EXPECT_TRUE(program_run::exists(tree.prefix + "/" + file)) << file;
    // The .keep file of the source tree must not be installed with the graphics.
    EXPECT_FALSE(program_run::exists(tree.prefix + "/share/cpc/graphics/.keep"));

    // Moved: the program finds its data from where it is now.
    const std::string prefix = tree.t.dir + "/moved prefix";
    // The new name has a space in it, so a path that is not quoted or is split on blanks fails in
    // the runs below. Both names are in the scratch directory, so the rename stays on one file
    // system.
    ASSERT_EQ(std::rename(tree.prefix.c_str(), prefix.c_str()), 0);
    const std::string program = prefix + "/bin/cpc";
    const std::string home = tree.t.dir + "/home", work = tree.t.dir + "/work";
    ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(work.c_str(), 0755), 0);
    const std::string user_roms = home + "/.local/share/cpc/rom";

    std::string out;
    // The status 1 comes from the missing ROM; where the ROMs are found, the script's quit ends
    // the program with 0. The message must list the user's directory first, then the moved prefix,
    // then /usr/share.
    EXPECT_EQ(run_installed(program, home, home, work, "100 quit\n", out), 1) << out;
    EXPECT_TRUE(text_has_line(out, "ERROR: Cannot open the system ROM file cpc6128.rom in the directories " +
                                       user_roms + ", " + prefix + "/share/cpc/rom and /usr/share/cpc/rom."))
        << out;
    EXPECT_TRUE(text_has_line(out, "Copy the CPC's ROM files (cpc6128.rom, amsdos.rom for disks) into " + user_roms + "."))
        << out;
    // The directories are made although the start failed, so the user can follow the message and
    // copy the ROMs into a directory that exists. The cp below relies on this too.
    for (const char* dir : {".config/cpc/set", ".config/cpc/kbd", ".config/cpc/joy", ".local/share/cpc/save",
                            ".local/share/cpc/disk", ".local/share/cpc/rom"})
        EXPECT_TRUE(is_directory(home + "/" + dir)) << dir;

    std::string version;
    {
        const std::string command = CPC_RUN_PREFIX " " + program_run::quoted(program) + " --version > " +
                                    program_run::quoted(work + "/version.txt");
        ASSERT_EQ(std::system(command.c_str()), 0);
        EXPECT_EQ(read_file(work + "/version.txt"), std::string("cpc ") + PROGRAM_VERSION + "\n");
    }

    // The checks above need no ROMs and have already run; the rest of the test boots the machine.
    SKIP_WITHOUT(program_run::roms() + "/cpc464.rom");
    // The *.rom stays outside the quotes so that the shell expands it.
    ASSERT_EQ(std::system(("cp " + program_run::roms() + "/*.rom " + program_run::quoted(user_roms)).c_str()), 0);
    // model=0 is the 464, which the boot message proves below. Without this file the program
    // starts as a 6128, as the run with an unusable config shows.
    std::ofstream(home + "/.config/cpc/set/default.set") << "model=0\nram_size=64\n";
    // The script's times are in ms of CPC time: at 3000 BASIC has reached Ready, and the save is
    // done before quit at 3200.
    EXPECT_EQ(run_installed(program, home, home, work,
                            "3000 screentext " + work + "/screen.txt\n3100 save 0\n3200 quit\n", out),
              0)
        << out;
    const std::string screen = read_file(work + "/screen.txt");
    EXPECT_TRUE(text_has_line(screen, " Amstrad 64K Microcomputer  (v1)")) << "the user's settings: a 464\n" << screen;
    EXPECT_TRUE(text_has_line(screen, "Ready")) << screen;
    // With no disk given the slot is named "default"; the desktop test below gets the disk's name
    // in the same place.
    EXPECT_TRUE(program_run::exists(home + "/.local/share/cpc/save/sav_default_0.snz"));
    EXPECT_TRUE(program_run::exists(home + "/.local/share/cpc/save/sav_default_0.png"));
    // home is also the current directory of the run, so a file written by a relative path would
    // show up in this list. -A includes the names that begin with a dot.
    std::system(("ls -A " + program_run::quoted(home) + " > " + program_run::quoted(work + "/home.txt")).c_str());
    EXPECT_EQ(read_file(work + "/home.txt"), ".config\n.local\n") << "nothing else in the current directory";

    // Settings that cannot be written: said once, and the program runs as a 6128.
    const std::string blocker = work + "/a_file";
    // A plain file given as an XDG directory: cpc cannot be made under it, whoever runs the test.
    std::ofstream(blocker) << "x";
    EXPECT_EQ(run_installed(program, home, home, work, "3000 screentext " + work + "/screen.txt\n3100 quit\n", out,
                            "XDG_CONFIG_HOME=" + program_run::quoted(blocker)),
              0)
        << out;
    // The whole output is compared, so a second message, or the same one said twice, fails.
    EXPECT_EQ(out, "cpc: cannot make the directory " + blocker +
                       "/cpc (Not a directory): the settings, key maps and joystick files will not be saved.\n");
    // The 464 settings are still in home/.config but are not looked at, because XDG_CONFIG_HOME
    // points elsewhere; the machine is therefore the default 6128.
    EXPECT_TRUE(text_has_line(read_file(work + "/screen.txt"), " Amstrad 128K Microcomputer  (v3)"));

    // User files that cannot be written, the ROMs in the program's own
    // share/cpc/rom: it starts, and a save slot says it was not saved.
    ASSERT_EQ(std::system(("cp " + program_run::roms() + "/*.rom " + program_run::quoted(prefix + "/share/cpc/rom")).c_str()),
              0);
    // The first menu says so first (for a few seconds, taking no button).
    const std::string menu_script = "2500 hosttext " + work + "/notice.txt\n9000 tap UP\n9300 tap UP\n9600 tap UP\n"
                                    "9900 tap UP\n10200 tap B\n10400 hosttext " + work + "/host.txt\n10500 quit\n";
    // The ROMs copied into the home are out of reach with XDG_DATA_HOME moved, so the start
    // depends on those in the prefix. The last argument leaves CPC_START_MENU=0 out, so the menu
    // opens. The first dump at 2500 catches the notice, and the taps wait until 9000, when it has
    // gone.
    EXPECT_EQ(run_installed(program, home, home, work, menu_script, out, "XDG_DATA_HOME=" + program_run::quoted(blocker),
                            true),
              0)
        << out;
    EXPECT_EQ(out, "cpc: cannot make the directory " + blocker +
                       "/cpc (Not a directory): the save slots, screenshots, comments and cheats will not be saved.\n");
    // A dump line holds x, y, the colour and the text. This is the red message the menu shows when
    // the save slot cannot be written.
    EXPECT_TRUE(text_has_line(read_file(work + "/host.txt"), "110 140 #FF0000 Can't save file !"))
        << read_file(work + "/host.txt");
    std::string notice;  // the red lines of the screen, joined
    // The notice is broken over several rows, so its pieces are joined before comparing and the
    // test does not depend on where the breaks fall. " #FF0000 " has 9 characters, hence the + 9
    // to reach the text. The red Exit entry of the menu is left out.
    std::istringstream notice_lines(read_file(work + "/notice.txt"));
    for (std::string line; std::getline(notice_lines, line);)
        if (line.find(" #FF0000 ") != std::string::npos && line.find(" Exit") == std::string::npos)
            notice += line.substr(line.find(" #FF0000 ") + 9) + " ";
    // The same message as on stderr, but without "cpc: " and with a capital letter. The blank at
    // the end comes from the joining.
    EXPECT_EQ(notice, "Cannot make the directory " + blocker + "/cpc (Not a directory): the save slots, screenshots, "
                      "comments and cheats will not be saved. ")
        << read_file(work + "/notice.txt");
}

TEST(Installed, the_manual_page_is_the_usage_text)
{
    if (!tool_available("groff")) GTEST_SKIP() << "groff not installed: skipping";
    installed_tree tree;
    ASSERT_TRUE(tree.ok) << tree.log;
    const std::string work = tree.t.dir;
    // Hyphenation is turned off so that words stay whole, and the options after -P keep bold and
    // underline codes out of the text. Without them the words would not compare equal. Warnings go
    // to a file of their own, which must stay empty.
    const std::string command = "gzip -dc " + program_run::quoted(tree.prefix + "/share/man/man6/cpc.6.gz") +
                                " | groff -man -rHY=0 -Tascii -ww -P-cbou > " + program_run::quoted(work + "/man.txt") +
                                " 2> " + program_run::quoted(work + "/warnings.txt");
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(read_file(work + "/warnings.txt"), "");
    std::string page;
    for (char c : read_file(work + "/man.txt")) page += c;
    // The words of every line of the usage text are on the page, in their
    // order (filled and unhyphenated), and the version in its footer.
    std::string words_of_page;
    // Page and usage text are both reduced to words with one blank after each, so the page may
    // break and fill its lines differently: "a  b" and "c" on the next line become "a b c ".
    std::istringstream page_words(page);
    for (std::string w; page_words >> w;) words_of_page += w + " ";
    EXPECT_NE(words_of_page.find("cpc - an emulator of the Amstrad CPC 464, 664 and 6128"), std::string::npos);
    EXPECT_NE(words_of_page.find(std::string("cpc ") + PROGRAM_VERSION), std::string::npos);
    std::istringstream usage(command_line_usage);
    int line_number = 0;
    for (std::string line; std::getline(usage, line); ++line_number) {
        // The count goes up in the loop header, so lines skipped here are counted too.
        if (line_number < 2 || line.empty() || line.back() == ':') continue;  // synopsis, name, headings
        std::istringstream words(line);
        std::string phrase;
        for (std::string w; words >> w;) phrase += w + " ";
        // The phrase ends in a blank, so its last word must match in full and not just as the
        // start of a longer word.
        EXPECT_NE(words_of_page.find(phrase), std::string::npos) << "usage line: " << line;
    }
}

TEST(Installed, a_disk_opens_from_the_desktop_by_its_name)
{
    // gio opens the file, and the other two build the databases it reads; the test means nothing
    // if one of them is missing.
    for (const char* tool : {"gio", "update-mime-database", "update-desktop-database"})
        if (!tool_available(tool)) GTEST_SKIP() << tool << " not installed: skipping";
    SKIP_WITHOUT(program_run::roms() + "/cpc6128.rom");
    SKIP_WITHOUT(program_run::software("fractoid.dsk"));
    installed_tree tree;
    ASSERT_TRUE(tree.ok) << tree.log;
    // An extra check of the desktop entry; without the tool the rest of the test still runs.
    if (tool_available("desktop-file-validate")) {
        const std::string validate = "desktop-file-validate " + program_run::quoted(tree.prefix + "/share/applications/cpc.desktop");
        EXPECT_EQ(std::system(validate.c_str()), 0);
    }
    const std::string share = tree.prefix + "/share";
    // gio finds the file's type and the program for it in the databases written here, so this must
    // come before the first gio call.
    ASSERT_EQ(std::system(("update-mime-database " + program_run::quoted(share + "/mime") + " && update-desktop-database " +
                           program_run::quoted(share + "/applications")).c_str()),
              0);
    const std::string home = tree.t.dir + "/home", games = tree.t.dir + "/CPC games";
    // Blanks, brackets and accented letters: a name split or changed anywhere between gio, the
    // Exec line and the program would lead to another save slot name or none.
    const std::string disk = games + "/Gäme (Side A) été.dsk";
    ASSERT_EQ(std::system(("mkdir -p " + program_run::quoted(home + "/.local/share/cpc/rom") + " " +
                           program_run::quoted(games) + " && cp " + program_run::roms() + "/*.rom " +
                           program_run::quoted(home + "/.local/share/cpc/rom") + " && cp " +
                           program_run::software("fractoid.dsk") + " " + program_run::quoted(disk)).c_str()),
              0);
    std::ofstream(tree.t.dir + "/script.txt") << "4000 save 0\n4100 quit\n";
    // The start of each gio command. The home is new, so no choice of programs made by the real
    // user counts. The prefix's share comes first in XDG_DATA_DIRS, with /usr/share after it for
    // the system's own types, and the prefix's bin leads PATH so that "cpc" in the Exec line is
    // the program just installed.
    const std::string env = "cd " + program_run::quoted(home) + " && env -u XDG_CONFIG_HOME HOME=" +
                            program_run::quoted(home) + " XDG_DATA_HOME=" + program_run::quoted(home + "/.local/share") +
                            " XDG_DATA_DIRS=" + program_run::quoted(share + ":/usr/share") + " PATH=" +
                            program_run::quoted(tree.prefix + "/bin") + ":\"$PATH\"";
    // The desktop's view of the file: its type, and the program for it.
    ASSERT_EQ(std::system((env + " gio info -a standard::content-type " + program_run::quoted(disk) + " > " +
                           program_run::quoted(tree.t.dir + "/type.txt") + " && " + env +
                           " gio mime application/x-amstrad-cpc-disk > " + program_run::quoted(tree.t.dir + "/app.txt"))
                              .c_str()),
              0);
    // Searched for instead of compared, since gio prints other lines around this one.
    EXPECT_NE(read_file(tree.t.dir + "/type.txt").find("standard::content-type: application/x-amstrad-cpc-disk"),
              std::string::npos)
        << read_file(tree.t.dir + "/type.txt");
    EXPECT_NE(read_file(tree.t.dir + "/app.txt").find("Default application for “application/x-amstrad-cpc-disk”: cpc.desktop"),
              std::string::npos)
        << read_file(tree.t.dir + "/app.txt");

    // Opened as a file manager opens it: the program runs the disk, and its
    // save slot is named after the game, the file's name.
    const std::string open = env + " SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy CPC_CLOCK=virtual CPC_SCRIPT=" +
                             program_run::quoted(tree.t.dir + "/script.txt") + " gio open " + program_run::quoted(disk) +
                             " > " + program_run::quoted(tree.t.dir + "/open.txt") + " 2>&1";
    // The status is that of gio, which hands the file over and does not wait for the program.
    // Whether the disk ran is seen from the save slot alone.
    ASSERT_EQ(std::system(open.c_str()), 0) << read_file(tree.t.dir + "/open.txt");
    // The disk's file name without .dsk, between "sav_" and the slot number. The program gets its
    // script and its directories through the environment it inherits from gio.
    const std::string slot = home + "/.local/share/cpc/save/sav_Gäme (Side A) été_0.snz";
    // The program runs on its own by now, so its save is polled for every 50 ms, up to 60 seconds.
    // The steady clock is not moved by a change of the system time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!program_run::exists(slot) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(program_run::exists(slot)) << "the program did not run the disk: " << read_file(tree.t.dir + "/open.txt");
    // The tree is deleted when the test returns, and by then the program should no longer be
    // running from it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // its quit, 100 ms of CPC time later
}

#endif

}  // namespace
