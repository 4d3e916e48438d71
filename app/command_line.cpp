// The desktop program's command line (see command_line.h).
#include "app/command_line.h"

#include <strings.h>

#include <cstring>

#include "host/version.h"

// Turns the program's arguments into one request that main acts on, and holds the usage text main
// prints for help on stdout and after an error on stderr. The parser walks the arguments once,
// left to right, collecting files and new disks in the order given; a usage error ends the walk at
// once. Paths are stored as typed: main makes them absolute afterwards, then creates the new
// disks, then starts the program. Nothing here touches the disk or keeps state between calls.
const char command_line_usage[] =
    "usage: cpc [OPTION] [FILE [DISK_B]]\n"
    "An emulator of the Amstrad CPC 464, 664 and 6128.\n"
    "Arguments:\n"
    "  FILE          a disk image (.dsk, .dsz), a snapshot (.sna, .snz), a tape\n"
    "                (.cdt, .tzx, .csw, .wav) or a zip archive holding one, loaded\n"
    "                as the file manager loads it: a disk goes into drive A and its\n"
    "                program starts (as the setting \"Disk startup\" says), a tape's\n"
    "                first program is loaded from it; the start menu is skipped\n"
    "  DISK_B        a second disk image, for drive B\n"
    "Options:\n"
    "  -h, --help    print the usage and exit\n"
    "  --version     show the program's version and exit\n"
    "  --new-disk PATH\n"
    "                make a new blank disk (.dsk or .dsz) at PATH, never over a\n"
    "                file, and load it in the place of FILE (or of DISK_B)\n"
    "  --            the arguments after it are files, even those beginning with -\n"
    "Files:\n"
    "  a run directory\n"
    "                the current directory, when it holds rom/ or set/ (tools/run.sh\n"
    "                makes one in run/), keeps all of the program's files\n"
    "  $XDG_CONFIG_HOME/cpc\n"
    "                anywhere else (by default ~/.config/cpc): the settings (set/),\n"
    "                key maps (kbd/) and joystick files (joy/)\n"
    "  $XDG_DATA_HOME/cpc\n"
    "                (by default ~/.local/share/cpc): disks (disk/), snapshots\n"
    "                (snap/), tapes (tape/), save slots (save/), screenshots (scr/),\n"
    "                comments (txt/), cheats (cht/, cheat.txt), run.txt, and the\n"
    "                ROMs (rom/: cpc6128.rom, amsdos.rom, cpc464.rom, cpc664.rom)\n"
    "  PREFIX/share/cpc\n"
    "                the program's pictures, keyboard skins and help, beside the\n"
    "                program (PREFIX/bin/cpc) or in /usr/share/cpc; ROM files are\n"
    "                also looked for in its rom/ and in /usr/share/cpc/rom\n";

std::string command_line_version() { return std::string("cpc ") + PROGRAM_VERSION + "\n"; }

namespace {

// An array rather than a pointer, because the parser takes the option's length from its sizeof.
constexpr char NEW_DISK_OPTION[] = "--new-disk";

// The last dot must come after the last slash, so "games.dsk/one" has no extension here, while
// "games/ONE.DSK" passes since case is ignored.
bool disk_image_name(const std::string& path)
{
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    const char* extension = path.c_str() + dot;
    return strcasecmp(extension, ".dsk") == 0 || strcasecmp(extension, ".dsz") == 0;
}

// Works on its own copy of the request and empties both lists, so an error carries no files
// gathered before it.
command_line_request usage_error(command_line_request request, const std::string& error)
{
    request.action = command_line_action::usage_error;
    request.error = error;
    request.files.clear();
    request.new_disks.clear();
    return request;
}

}  // namespace

command_line_request command_line_parse(int argc, const char* const argv[])
{
    command_line_request request;
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        // A null entry is read as an empty string, which then counts as a file name.
        const char* arg = argv[i] ? argv[i] : "";
        // A lone "-" is a file name, not an option.
        if (!options_ended && arg[0] == '-' && arg[1] != '\0') {
            if (std::strcmp(arg, "--") == 0) {
                options_ended = true;
                continue;
            }
            // sizeof counts the terminating zero: 11 - 1 = 10 characters.
            const size_t option_length = sizeof NEW_DISK_OPTION - 1;
            // The character after the prefix must end the argument or be "=", so "--new-disks"
            // falls through to the unknown option error.
            if (std::strncmp(arg, NEW_DISK_OPTION, option_length) == 0 &&
                (arg[option_length] == '\0' || arg[option_length] == '=')) {
                std::string path;
                if (arg[option_length] == '=') path = arg + option_length + 1;
                else if (i + 1 < argc && argv[i + 1]) path = argv[++i];
                if (path.empty()) return usage_error(request, "cpc: --new-disk needs the path of the disk to make");
                if (!disk_image_name(path))
                    return usage_error(request, "cpc: --new-disk makes a disk image: '" + path +
                                                    "' does not end in .dsk or .dsz");
                // Tested before adding, so the list never exceeds the two drives.
                if (request.files.size() == COMMAND_LINE_FILES_MAX)
                    return usage_error(request, "cpc: too many files: '" + path + "' (FILE and DISK_B at most)");
                // The place in files picks the drive: "a.dsk --new-disk b.dsk" gives files {a.dsk,
                // b.dsk} and new_disks {b.dsk}, so the blank disk is DISK_B.
                request.files.push_back(path);
                request.new_disks.push_back(path);
                continue;
            }
            if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
                // Only a request still set to run changes, so the first of help and version wins.
                // Parsing goes on, and a bad argument further along still makes it a usage error.
                if (request.action == command_line_action::run) request.action = command_line_action::help;
                continue;
            }
            if (std::strcmp(arg, "--version") == 0) {
                if (request.action == command_line_action::run) request.action = command_line_action::version;
                continue;
            }
            request.action = command_line_action::usage_error;
            request.error = std::string("cpc: unknown option '") + arg + "'";
            request.files.clear();
            return request;
        }
        // Plain names, a lone "-" and whatever follows "--" arrive here.
        if (request.files.size() == COMMAND_LINE_FILES_MAX) {
            request.action = command_line_action::usage_error;
            request.error = std::string("cpc: too many files: '") + arg + "' (FILE and DISK_B at most)";
            request.files.clear();
            return request;
        }
        request.files.emplace_back(arg);
    }
    if (request.action != command_line_action::run) {
        request.files.clear();
        request.new_disks.clear();
    }
    return request;
}

std::string command_line_absolute(const std::string& path, const std::string& cwd)
{
    if (path.empty() || path[0] == '/') return path;
    // main passes an empty cwd when the directory cannot be read; the path then stays relative.
    if (cwd.empty()) return path;
    // Avoids a double slash at the root: "/" and "a.dsk" give "/a.dsk". Parts such as ".." are
    // kept as they are.
    return cwd.back() == '/' ? cwd + path : cwd + "/" + path;
}
