// The desktop program's command line (see command_line.h).
#include "app/command_line.h"

#include <cstring>

const char command_line_usage[] =
    "usage: cpc [FILE [DISK_B]]\n"
    "  FILE       a disk image (.dsk, .dsz), a snapshot (.sna, .snz), a tape\n"
    "             (.cdt, .tzx, .csw, .wav) or a zip archive holding one, loaded\n"
    "             as the file manager loads it: a disk goes into drive A and its\n"
    "             program starts (as the setting \"Disk startup\" says), a tape's\n"
    "             first program is loaded from it; the start menu is skipped\n"
    "  DISK_B     a second disk image, for drive B\n"
    "  -h, --help show this text and exit\n"
    "The current directory is the run directory (ROMs in rom/, settings in set/).\n";

command_line_request command_line_parse(int argc, const char* const argv[])
{
    command_line_request request;
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i] ? argv[i] : "";
        if (!options_ended && arg[0] == '-' && arg[1] != '\0') {
            if (std::strcmp(arg, "--") == 0) {
                options_ended = true;
                continue;
            }
            if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
                request.action = command_line_action::help;
                continue;
            }
            request.action = command_line_action::usage_error;
            request.error = std::string("cpc: unknown option '") + arg + "'";
            request.files.clear();
            return request;
        }
        if (request.files.size() == COMMAND_LINE_FILES_MAX) {
            request.action = command_line_action::usage_error;
            request.error = std::string("cpc: too many files: '") + arg + "' (FILE and DISK_B at most)";
            request.files.clear();
            return request;
        }
        request.files.emplace_back(arg);
    }
    if (request.action == command_line_action::help) request.files.clear();
    return request;
}

std::string command_line_absolute(const std::string& path, const std::string& cwd)
{
    if (path.empty() || path[0] == '/') return path;
    if (cwd.empty()) return path;
    return cwd.back() == '/' ? cwd + path : cwd + "/" + path;
}
