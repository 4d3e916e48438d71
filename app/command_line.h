// The desktop program's command line: `cpc [OPTION] [FILE [DISK_B]]`.
//
// FILE is a disk image, a snapshot, a tape or a zip archive holding one,
// opened as the file manager opens it (start-up does that, see startup.h); DISK_B is a
// second disk, for drive B. "--new-disk PATH" (or "--new-disk=PATH") stands
// for a file too, in its place among them: a new blank disk (".dsk" or
// ".dsz") that the program makes at PATH before it starts, never over an
// existing file. "-h" and "--help" ask for the usage, "--version" for the
// version; "--" ends the options, so a file whose name begins with "-" can
// follow it. Any other argument beginning with "-" is an unknown option, and
// a third file is too many: both are usage errors (exit status 2), and so
// are "--new-disk" without a path or with a name that is not a disk image's.
//
// The usage text is also the source of the manual page (tools/make_man.cpp),
// so it keeps a form a program can read:
//   line 1          "usage: cpc ..." (the synopsis)
//   line 2          what the program is, one sentence
//   "Heading:"      a section, at the start of a line
//   "  TERM  text"  an entry of the section: two blanks, the term, two or more
//                   blanks, its text; a long term stands alone on its line
//                   and its text follows
//   deeper lines    the entry's text goes on (indented by more than two)
//
// Parsing is a pure function of the arguments, and so is making a path
// absolute: the program resolves the files against the directory it was
// started from before anything else runs.
//
// The handheld build takes no arguments and never calls these.
//
// Entry points: command_line_parse, command_line_absolute, command_line_usage.
#pragma once
#include <string>
#include <vector>

constexpr int COMMAND_LINE_FILES_MAX = 2;     // FILE and DISK_B
constexpr int COMMAND_LINE_USAGE_ERROR = 2;   // exit status after a usage error

enum class command_line_action {
    run,          // start the program, with the files (if any)
    help,         // print the usage on stdout, exit 0
    version,      // print "cpc VERSION" on stdout, exit 0
    usage_error,  // print error and the usage on stderr, exit COMMAND_LINE_USAGE_ERROR
};

struct command_line_request {
    command_line_action action = command_line_action::run;
    std::vector<std::string> files;  // run: 0..COMMAND_LINE_FILES_MAX paths as given
    std::vector<std::string> new_disks;  // run: the files of "--new-disk", to be made first (also in files)
    std::string error;               // usage_error: one line, without its newline
};

// argv[1 .. argc - 1]; argv[0] is not looked at. A help or version option
// wins over everything before and after it (the first of them given),
// unless a usage error comes first.
command_line_request command_line_parse(int argc, const char* const argv[]);

// path resolved against directory cwd: an absolute (or empty) path as it is,
// else cwd, "/" and path.
std::string command_line_absolute(const std::string& path, const std::string& cwd);

// The usage text, several lines, each ending in a newline.
extern const char command_line_usage[];
// What --version prints: "cpc VERSION" and a newline.
std::string command_line_version();
