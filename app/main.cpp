#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/startup.h"
#include "host/buttons.h"
#include "host/file_read.h"
#include "host/hardware.h"
#include "userdata/disk_changes.h"

namespace {

// The directory the user started the program from, "" when it cannot be read.
std::string current_directory()
{
    std::vector<char> buffer(4096);
    while (!getcwd(buffer.data(), buffer.size())) {
        if (buffer.size() >= (1u << 20)) return "";
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<start_file> files;
#if !(defined(CPC_HANDHELD) && CPC_HANDHELD)
    // The desktop takes files to open; the handheld's launcher passes nothing
    // of use, and its arguments are ignored.
    const command_line_request request = command_line_parse(argc, argv);
    switch (request.action) {
    case command_line_action::help:
        std::fputs(command_line_usage, stdout);
        return 0;
    case command_line_action::version:
        std::fputs(command_line_version().c_str(), stdout);
        return 0;
    case command_line_action::usage_error:
        std::fprintf(stderr, "%s\n%s", request.error.c_str(), command_line_usage);
        return COMMAND_LINE_USAGE_ERROR;
    case command_line_action::run:
        break;
    }
    // Relative to where the user ran the program, before anything may change directory.
    const std::string cwd = current_directory();
    for (const std::string& given : request.files) files.push_back({command_line_absolute(given, cwd), given});
    // "--new-disk": the blank disks are made before anything starts.
    for (const std::string& given : request.new_disks) {
        const int error = disk_blank_create(command_line_absolute(given, cwd).c_str());
        if (error != 0) {
            std::fprintf(stderr, "cpc: cannot make the new disk '%s': %s\n", given.c_str(),
                         error == EEXIST ? "a file of that name exists" : file_error_text(error));
            return 1;
        }
    }
#else
    (void)argc;
    (void)argv;
#endif
    dpc_set();
    std::atexit(exit_to_launcher);
    // Before SDL starts, which then keeps these handlers rather than its own.
    quit_signals_install();
    program_start(files);
}
