// Where the desktop program keeps its files: in a run directory, or in the
// installed layout.
//
// The current directory is a run directory when it holds "rom/" or "set/"
// (tools/run.sh makes one in run/): every file is read and written there,
// by relative paths, as on the handheld, whose program folder always is one.
// Its pictures, skins and help come from there too, or, when it has no
// "graphics/", from the installed data.
//
// Anywhere else the program is an installed one:
//   its data (read only)  <exe>/../share/cpc, else /usr/share/cpc: the
//                         pictures, "graphics/", "help.txt"
//   the user's settings   $XDG_CONFIG_HOME/cpc: "set/", "kbd/", "joy/"
//   the user's files      $XDG_DATA_HOME/cpc: "disk/", "snap/", "tape/",
//                         "save/", "scr/", "txt/", "cht/", "rom/", "run.txt",
//                         "cheat.txt"
//   ROMs                  the user's "rom/", then "rom/" of <exe>/../share/cpc,
//                         then /usr/share/cpc/rom (core/machine.h)
// $XDG_CONFIG_HOME and $XDG_DATA_HOME count when they are absolute paths;
// else ~/.config and ~/.local/share, ~ being $HOME when it is absolute, else
// the account's home directory. The user's directories are made at the
// first start (a missing base directory with mode 0700). One that cannot be
// made or written is said once on stderr, and on the screen when the main
// menu first opens, and the program runs on: its saves there fail, and the
// menus say so. Without the installed data either, the
// program says where it looked and how to make a run directory or install
// it, and stops with status 1.
//
// Wiring: program_setup calls directories_setup right after settings_init
// (not for in-process tests, which give their ROM directory); it sets the
// directory fields of cpc_settings, rom_extra_dirs, data_files_dir
// (host/data_files.h) and the virtual keyboard's graphics_dir.
//
// Entry points: xdg_user_roots, directories_choose (pure), directories_apply,
// directories_setup, directories_notice, rom_places_text.
#pragma once
#include <functional>
#include <string>
#include <vector>

constexpr char USER_DIRECTORY_NAME[] = "cpc";       // under each XDG base directory
constexpr char SHARED_DATA_DIR[] = "/usr/share/cpc"; // the system's installed data
// A user directory that cannot be had (no home, a path too long for the
// settings' fields) is this: below a device, so nothing is ever read or
// written there.
constexpr char UNUSABLE_DIRECTORY[] = "/dev/null/cpc";

// The environment the XDG rules read; "" for a variable that is not set.
struct xdg_inputs {
    std::string config_home;   // $XDG_CONFIG_HOME
    std::string data_home;     // $XDG_DATA_HOME
    std::string home;          // $HOME
    std::string account_home;  // the account's home directory (passwd), "" unknown
};

// The installed layout's two user directories, "" when no home is known.
struct xdg_roots {
    std::string config;  // $XDG_CONFIG_HOME/cpc or ~/.config/cpc
    std::string data;    // $XDG_DATA_HOME/cpc or ~/.local/share/cpc
};

xdg_roots xdg_user_roots(const xdg_inputs& in);

// What the choice looks at.
struct directory_inputs {
    bool run_directory = false;  // the current directory holds rom/ or set/
    bool own_graphics = false;   // and its own graphics/
    std::string executable;      // the running program's absolute path, "" unknown
    xdg_inputs xdg;
};

// Where everything goes.
struct directory_plan {
    bool run_directory = false;           // true: the current directory, relative paths
    std::string data_files;               // the program's data; "" none found (installed layout)
    std::vector<std::string> data_looked; // the installed data's places, in the order looked at
    std::string config;                   // the user's settings: "." in a run directory
    std::string data;                     // the user's files: "." in a run directory
    std::vector<std::string> rom_extra;   // ROM directories after the user's (installed layout)
};

// The plan; is_data tells whether a directory holds the program's data.
directory_plan directories_choose(const directory_inputs& in, const std::function<bool(const std::string&)>& is_data);

// Makes the installed layout's user directories, says on stderr which cannot
// be used, and points cpc_settings, rom_extra_dirs, data_files_dir and the
// keyboard skins at the plan's places. A run directory is left as
// settings_init made it, but for its data when it has none of its own.
// Returns the number of user directories that cannot be used (0..2).
int directories_apply(const directory_plan& plan);

// Chooses for this process (the current directory, /proc/self/exe, the
// environment) and applies the plan; without the program's data it says so
// and ends the program with status 1. Nothing on the handheld.
void directories_setup();

// What the last directories_apply could not use, for the window (the start
// menu's notice; stderr has said it): "" when all is well.
std::string directories_notice();

// The ROM directories for a message: "the directory ./rom", or "the
// directories A, B and C" when there are shared ones.
std::string rom_places_text();
