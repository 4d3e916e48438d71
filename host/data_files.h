// Where the program's own read-only files are: the menu pictures
// ("background.png", "help.png", "thumb.png", "splash.png", host/draw.h) and
// the help text ("help.txt", menus/help_screen.h); the keyboard skins are in
// its "graphics/" (the virtual keyboard's graphics_dir). In a run directory,
// and always on the handheld, that is the run directory, "."; an installed
// program reads them from its "share/cpc" directory. The start-up's choice
// of directories (app/directories.h) sets data_files_dir before anything is
// read.
//
// Entry points: data_files_dir, data_file_path.
#pragma once
#include <string>

extern std::string data_files_dir;  // without a final "/"; "." until the start-up sets it

// data_files_dir, "/" and name.
std::string data_file_path(const char* name);
