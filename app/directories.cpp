// Where the desktop program keeps its files (see directories.h).
#include "app/directories.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "controls/virtual_keyboard.h"
#include "core/machine.h"
#include "core/settings.h"
#include "host/data_files.h"
#include "host/hardware.h"

namespace {

constexpr char CONFIG_FALLBACK[] = "/.config";       // under the home directory
constexpr char DATA_FALLBACK[] = "/.local/share";
constexpr char SHARE_BESIDE_PROGRAM[] = "/share/cpc"; // under the program's prefix (<exe>/..)
constexpr char ROM_SUBDIRECTORY[] = "/rom";
constexpr char GRAPHICS_SUBDIRECTORY[] = "/graphics/";
constexpr mode_t BASE_DIRECTORY_MODE = 0700;          // what the XDG rules ask for a base directory made
constexpr mode_t SUBDIRECTORY_MODE = 0777;            // less the umask
// The longest user directory: its subdirectories ("/save", ...) must still
// fit the settings' directory fields.
constexpr size_t USER_DIRECTORY_MAX = SETTINGS_PATH_MAX - 1 - 8;
// The longest data directory: its "graphics/" and a skin's name must fit the
// virtual keyboard's graphics_dir.
constexpr size_t DATA_DIRECTORY_MAX = SETTINGS_PATH_MAX - 1 - 16;

// One of the installed layout's two user directories.
struct user_root {
    const char* what;                // what goes there, for the message
    const char* const* subdirectories;
};
constexpr const char* config_subdirectories[] = {"set", "kbd", "joy", nullptr};
constexpr const char* data_subdirectories[] = {"disk", "snap", "tape", "save", "scr", "txt", "cht", "rom", nullptr};
constexpr user_root config_root{"the settings, key maps and joystick files", config_subdirectories};
constexpr user_root data_root{"the save slots, screenshots, comments and cheats", data_subdirectories};

std::string notice;  // the window's word on the user directories that cannot be used

bool absolute(const std::string& path) { return !path.empty() && path[0] == '/'; }

// Without its final "/"s ("/" itself becomes "").
std::string trimmed(std::string path)
{
    while (!path.empty() && path.back() == '/') path.pop_back();
    return path;
}

// The directory a path is in, without a final "/" ("" for the root).
std::string parent_of(const std::string& path)
{
    const std::string t = trimmed(path);
    const size_t slash = t.rfind('/');
    return slash == std::string::npos ? std::string() : trimmed(t.substr(0, slash));
}

bool is_directory(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The program's data: its skins and its help, at a length the fields hold.
bool holds_program_data(const std::string& dir)
{
    struct stat st;
    return dir.size() <= DATA_DIRECTORY_MAX && is_directory(dir + "/graphics") &&
           stat((dir + "/help.txt").c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void copy_field(char* field, const std::string& value) { std::snprintf(field, SETTINGS_PATH_MAX, "%s", value.c_str()); }

// Makes path and the directories above it that are missing (those with
// BASE_DIRECTORY_MODE, path itself with mode): 0 when it is there, else the
// errno of the failure.
int directory_make(const std::string& path, mode_t mode)
{
    struct stat st;
    if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    const std::string parent = parent_of(path);
    if (!parent.empty()) {
        const int error = directory_make(parent, BASE_DIRECTORY_MODE);
        if (error != 0) return error;
    }
    if (mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return errno;
    return is_directory(path) ? 0 : ENOTDIR;
}

std::string failure_text(const char* what, const std::string& dir, int error)
{
    return std::string(what) + " the directory " + dir + " (" + std::strerror(error) + ")";
}

// The user directory and its subdirectories, made where missing and
// writable; "" when so, else what went wrong.
std::string user_tree_make(const std::string& root, const user_root& row)
{
    if (const int error = directory_make(root, BASE_DIRECTORY_MODE)) return failure_text("cannot make", root, error);
    for (const char* const* sub = row.subdirectories; *sub; ++sub) {
        const std::string dir = root + "/" + *sub;
        if (const int error = directory_make(dir, SUBDIRECTORY_MODE)) return failure_text("cannot make", dir, error);
        if (access(dir.c_str(), W_OK | X_OK) != 0) return failure_text("cannot write in", dir, errno);
    }
    if (access(root.c_str(), W_OK | X_OK) != 0) return failure_text("cannot write in", root, errno);
    return "";
}

// Why a planned user directory cannot be used before anything is tried, "" when it may.
std::string user_root_problem(const std::string& root)
{
    if (root == UNUSABLE_DIRECTORY) return "no home directory is known ($HOME is not an absolute path, and the account has none)";
    if (root.size() > USER_DIRECTORY_MAX)
        return "the directory " + root + " is too long (more than " + std::to_string(USER_DIRECTORY_MAX) + " bytes)";
    return "";
}

// The running program's own path, "" when the system does not say.
std::string executable_path()
{
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return "";
        if (size_t(n) < buffer.size()) return std::string(buffer.data(), size_t(n));
        if (buffer.size() >= (1u << 16)) return "";
        buffer.resize(buffer.size() * 2);
    }
}

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string current_directory_text()
{
    char cwd[4096];
    return getcwd(cwd, sizeof cwd) ? cwd : "the current directory";
}

// "A", "A and B", "A, B and C" (or "or").
std::string listed(const std::vector<std::string>& items, const char* last = " and ")
{
    std::string text;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += i + 1 == items.size() ? last : ", ";
        text += items[i];
    }
    return text;
}

}  // namespace

xdg_roots xdg_user_roots(const xdg_inputs& in)
{
    const std::string home = absolute(in.home) ? in.home : in.account_home;
    const auto base = [&](const std::string& variable, const char* fallback) -> std::string {
        if (absolute(variable)) return trimmed(variable) + "/" + USER_DIRECTORY_NAME;
        if (!absolute(home)) return "";  // no home is known
        return trimmed(home) + fallback + "/" + USER_DIRECTORY_NAME;
    };
    return {base(in.config_home, CONFIG_FALLBACK), base(in.data_home, DATA_FALLBACK)};
}

directory_plan directories_choose(const directory_inputs& in, const std::function<bool(const std::string&)>& is_data)
{
    directory_plan plan;
    if (absolute(in.executable)) plan.data_looked.push_back(parent_of(parent_of(in.executable)) + SHARE_BESIDE_PROGRAM);
    if (plan.data_looked.empty() || plan.data_looked[0] != SHARED_DATA_DIR) plan.data_looked.push_back(SHARED_DATA_DIR);
    std::string installed;
    for (const std::string& dir : plan.data_looked)
        if (is_data(dir)) {
            installed = dir;
            break;
        }

    plan.run_directory = in.run_directory;
    if (in.run_directory) {
        plan.config = plan.data = ".";
        plan.data_files = in.own_graphics || installed.empty() ? "." : installed;
        return plan;
    }
    plan.data_files = installed;
    const xdg_roots roots = xdg_user_roots(in.xdg);
    plan.config = roots.config.empty() ? UNUSABLE_DIRECTORY : roots.config;
    plan.data = roots.data.empty() ? UNUSABLE_DIRECTORY : roots.data;
    for (const std::string& dir : plan.data_looked) plan.rom_extra.push_back(dir + ROM_SUBDIRECTORY);
    return plan;
}

int directories_apply(const directory_plan& plan)
{
    if (!plan.data_files.empty()) {
        data_files_dir = plan.data_files;
        std::snprintf(virtual_keyboard_state.graphics_dir, sizeof virtual_keyboard_state.graphics_dir, "%s%s",
                      plan.data_files.c_str(), GRAPHICS_SUBDIRECTORY);
    }
    if (plan.run_directory) return 0;

    int unusable = 0;
    notice.clear();
    std::string config = plan.config, data = plan.data;
    const struct {
        std::string& dir;
        const user_root& row;
    } roots[] = {{config, config_root}, {data, data_root}};
    for (const auto& root : roots) {
        std::string why = user_root_problem(root.dir);
        if (!why.empty()) root.dir = UNUSABLE_DIRECTORY;
        else why = user_tree_make(root.dir, root.row);
        if (why.empty()) continue;
        std::fprintf(stderr, "cpc: %s: %s will not be saved.\n", why.c_str(), root.row.what);
        if (notice.empty()) {
            notice = why + ": " + root.row.what + " will not be saved.";
            notice[0] = char(std::toupper(static_cast<unsigned char>(notice[0])));
        } else {
            notice += " The other files will not be saved either.";
        }
        ++unusable;
    }
    copy_field(cpc_settings.config_dir, config);
    copy_field(cpc_settings.kbd_dir, config + "/kbd");
    copy_field(cpc_settings.home_dir, data);
    copy_field(cpc_settings.rom_dir, data + ROM_SUBDIRECTORY);
    copy_field(cpc_settings.save_dir, data + "/save");
    copy_field(cpc_settings.screenshot_dir, data + "/scr");
    rom_extra_dirs = plan.rom_extra;
    return unusable;
}

void directories_setup()
{
#if !(defined(CPC_HANDHELD) && CPC_HANDHELD)
    directory_inputs in;
    in.run_directory = is_directory("rom") || is_directory("set");
    in.own_graphics = is_directory("graphics");
    in.executable = executable_path();
    in.xdg.config_home = environment("XDG_CONFIG_HOME");
    in.xdg.data_home = environment("XDG_DATA_HOME");
    in.xdg.home = environment("HOME");
    if (const passwd* account = getpwuid(getuid()); account && account->pw_dir) in.xdg.account_home = account->pw_dir;
    const directory_plan plan = directories_choose(in, holds_program_data);
    if (!plan.run_directory && plan.data_files.empty()) {
        std::fprintf(stderr,
                     "cpc: cannot find the program's data (its pictures, keyboard skins and help).\n"
                     "cpc: %s is no run directory (it holds no rom/ or set/), and there is no installed data in %s.\n"
                     "cpc: start the program in a run directory (in the source tree, \"bash tools/run.sh\" makes "
                     "one in run/ and starts it there), or install it (\"cmake --install build\", or the Debian "
                     "package of \"bash tools/make_deb.sh\").\n",
                     current_directory_text().c_str(), listed(plan.data_looked, " or ").c_str());
        fatal_exit(1);
    }
    directories_apply(plan);
#endif
}

std::string directories_notice() { return notice; }

std::string rom_places_text()
{
    std::vector<std::string> dirs{cpc_settings.rom_dir};
    for (const std::string& dir : rom_extra_dirs)  // installed with the prefix ~/.local, the first two are one
        if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) dirs.push_back(dir);
    return (dirs.size() == 1 ? "the directory " : "the directories ") + listed(dirs);
}
