// A user's session with the menus: the real program, headless on the virtual
// clock, with the main menu opening at the first frame, driven by a script
// that a test builds step by step; what the host screen showed at each look
// (hosttext) and what the CPC screen showed (screentext) come back by name.
#pragma once
#include <string>
#include <vector>

#include "tests/program_run.h"

struct menu_run : program_run {
    std::string script;   // the script built so far
    uint32_t now_ms;      // time of the next step
    int looks = 0;        // hosttext / screentext files written

    // The menu is up once the splash (1 s) and the first frame have passed.
    explicit menu_run(const std::string& settings = "", uint32_t first_ms = 2000)
        : program_run(settings), now_ms(first_ms)
    {
        start_menu = true;
    }

    // A press and release of a button, then `after` ms of waiting.
    menu_run& tap(const char* button, uint32_t after = 200)
    {
        line("press " + std::string(button));
        now_ms += 50;
        line("release " + std::string(button));
        now_ms += after;
        return *this;
    }
    // n taps of the same button.
    menu_run& taps(const char* button, int n)
    {
        for (int i = 0; i < n; ++i) tap(button);
        return *this;
    }
    menu_run& hold(const char* button, uint32_t ms)
    {
        line("press " + std::string(button));
        now_ms += ms;
        line("release " + std::string(button));
        now_ms += 200;
        return *this;
    }
    // Buttons pressed in the same moment, held `ms`, looked at, released.
    menu_run& chord(const std::vector<std::string>& buttons, uint32_t ms, const std::string& name)
    {
        for (const std::string& b : buttons) line("press " + b);
        now_ms += ms;
        look(name);
        for (const std::string& b : buttons) line("release " + b);
        now_ms += 200;
        return *this;
    }
    menu_run& wait(uint32_t ms)
    {
        now_ms += ms;
        return *this;
    }
    menu_run& command(const std::string& text)
    {
        line(text);
        now_ms += 10;
        return *this;
    }
    // Names the host text (and the CPC screen text) at this moment "<name>".
    menu_run& look(const std::string& name)
    {
        line("hosttext " + name + ".host");
        line("screentext " + name + ".cpc");
        now_ms += 10;
        return *this;
    }
    menu_run& screenshot(const std::string& name)
    {
        line("screenshot " + name + ".png");
        now_ms += 10;
        return *this;
    }
    int finish(int exit_status = 0)
    {
        line("quit " + std::to_string(exit_status));
        return run(script);
    }

    std::string host(const std::string& name) const { return file((name + ".host").c_str()); }
    std::string cpc(const std::string& name) const { return file((name + ".cpc").c_str()); }

private:
    void line(const std::string& text) { script += std::to_string(now_ms) + " " + text + "\n"; }
};

// The label of the highlighted line(s) in a host text: every run in (0,255,255).
inline std::string highlighted(const std::string& host, const std::string& colour)
{
    std::istringstream in(host);
    std::string out;
    for (std::string l; std::getline(in, l);) {
        std::istringstream words(l);
        std::string y, x, c;
        words >> y >> x >> c;
        if (c != colour) continue;
        std::string rest;
        std::getline(words, rest);
        if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
        out += (out.empty() ? "" : "|") + rest;
    }
    return out;
}

// True when some run of the host text has this colour and text.
inline bool host_shows(const std::string& host, const std::string& colour, const std::string& text)
{
    std::istringstream in(host);
    for (std::string l; std::getline(in, l);)
        if (l.find(" " + colour + " " + text) != std::string::npos) return true;
    return false;
}
