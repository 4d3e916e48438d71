// Runs the real program headless on the virtual clock, in a run directory of
// its own (with the ROMs of ../shared/roms), driven by a script.
#pragma once
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

#include "host/draw.h"

struct program_run {
    std::string dir;  // the run directory
    int status = -1;  // exit status, -1 when the program did not exit normally
    bool start_menu = false;  // true: the main menu opens at the first frame, as for a user
    bool separate_stderr = false;  // true: stderr goes to err.txt, not with stdout to out.txt

    static std::string roms() { return std::string(CPC_SHARED_DIR) + "/roms"; }
    static std::string software(const char* name) { return std::string(CPC_SHARED_DIR) + "/software/" + name; }
    static bool exists(const std::string& path)
    {
        struct stat st;
        return stat(path.c_str(), &st) == 0;
    }
    static std::string read_file(const std::string& path)
    {
        std::ifstream in(path);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    // A fresh run directory with rom/ and set/; the settings file is written
    // when given.
    explicit program_run(const std::string& settings = "")
    {
        char dir_template[] = "/tmp/cpc_run_XXXXXX";
        dir = mkdtemp(dir_template);
        // The ROMs are copied when ../shared has them; tests that need them skip otherwise.
        // The run-time tree (skins, pictures, help) as a user's run directory has it.
        const std::string setup = "cp -r " CPC_DATA_DIR "/. " + dir + "/ && mkdir -p " + dir + "/rom " + dir +
                                  "/set && (cp " + roms() + "/*.rom " + dir + "/rom/ 2>/dev/null; true)";
        if (std::system(setup.c_str()) != 0) dir.clear();
        if (!settings.empty()) std::ofstream(dir + "/set/default.set") << settings;
    }
    ~program_run()
    {
        if (!dir.empty()) std::system(("rm -rf " + dir).c_str());
    }

    // An argument quoted for the shell.
    static std::string quoted(const std::string& arg)
    {
        std::string q = "'";
        for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return q + "'";
    }

    // Runs the program with script; extra is put before the command (more
    // environment variables), args are the program's arguments. Returns the
    // exit status.
    int run(const std::string& script, const std::string& extra = "", const std::vector<std::string>& args = {})
    {
        std::string arguments;
        for (const std::string& arg : args) arguments += " " + quoted(arg);
        std::ofstream(dir + "/script.txt") << script;
        const std::string command = "cd " + dir + " && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy CPC_CLOCK=virtual "
                                    "CPC_SCRIPT=script.txt " + std::string(start_menu ? "" : "CPC_START_MENU=0 ") +
                                    extra + " " CPC_RUN_PREFIX " " CPC_EXECUTABLE + arguments +
                                    (separate_stderr ? " > out.txt 2> err.txt" : " > out.txt 2>&1");
        const int raw = std::system(command.c_str());
        status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        return status;
    }
    std::string file(const char* name) const { return read_file(dir + "/" + name); }
    // What the program wrote to stdout and stderr. Off the console the
    // handheld build says that it runs without hardware control and that it
    // found no joystick; those lines are left out here.
    std::string output() const
    {
        std::string text = file("out.txt");
#if CPC_HANDHELD
        std::istringstream in(text);
        text.clear();
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("dpc_set: cannot map /dev/mem", 0) == 0 || line + "\n" == NO_JOYSTICK_LINE) continue;
            text += line;
            if (!in.eof()) text += '\n';
        }
#endif
        return text;
    }
};

inline bool text_has_line(const std::string& text, const std::string& line)
{
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        if (l == line) return true;
    return false;
}
