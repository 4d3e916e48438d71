// The script runner: drives a headless run from a text file named by the
// environment variable CPC_SCRIPT.
//
// Each line is "<ms> <command> [argument]": the command runs once the
// program's clock (clock_ticks_ms, host/clock.h) reaches <ms>. Times must not
// go down from one line to the next. Blank lines and lines whose first
// non-blank character is '#' are skipped; commands and button names are
// compared without regard to case.
//
//   press BUTTON       button down        release BUTTON   button up
//   tap BUTTON         down, and up 100 ms later
//   screenshot PATH    the 320x240 screen as a PNG file
//   screentext PATH    the text the emulated screen shows
//   hosttext PATH      the text the 320x240 host screen shows, with colours
//                      (host/host_text.h): the menus
//   quit [STATUS]      std::exit(STATUS), default 0 (atexit handlers run)
//   rewind MS          the rewind button held for MS milliseconds (userdata/rewind.h)
//
// BUTTON is UP RIGHT DOWN LEFT Y B X A SELECT START LTRIGGER RTRIGGER
// JOY_FIRE VOLUME_UP VOLUME_DOWN, or a diagonal UP_LEFT UP_RIGHT DOWN_LEFT
// DOWN_RIGHT. Button commands are pushed into SDL's event queue as joystick
// button events with the console's button numbers (of device
// CONSOLE_EVENT_DEVICE, host/buttons.h), so a scripted run goes through the
// real input path (buttons_poll).
//
// The whole file is parsed at start-up (script_start, from program_start);
// any error stops the program with status 2 and a message naming the line.
// program_setup makes script_poll the button layer's input source
// (button_event_source), so buttons_poll runs it before it reads SDL's queue.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr int SCRIPT_FAILED = 2;              // script_load result and exit status on an error
constexpr uint32_t SCRIPT_TAP_MS = 100;       // a tap's press lasts this long
constexpr uint32_t SCRIPT_HOLD_MAX_MS = 3600000;  // longest "rewind MS": an hour

struct script_action {
    uint32_t time_ms;       // program clock at which it runs
    int command;            // row of the command table
    int32_t number;         // button number or exit status, by the command's argument kind
    std::string text;       // path or text argument
    int line;               // line of the script it came from, for messages
};

struct script_state_record {
    std::vector<script_action> actions;  // every action of the script, by time
    std::vector<script_action> pending_looks;  // screenshots and host texts waiting for a presentation
    size_t next;                         // first action not yet run
    bool running;                        // inside script_poll (guards against re-entry)
    bool held;                           // during start-up: due commands wait for the machine
};

extern script_state_record script_state;

// Parses the file named by CPC_SCRIPT; 0 when the variable is unset or the file
// is valid, SCRIPT_FAILED after a message on stderr otherwise.
int script_load();
// The same for a given file (also used by tests); a directory or an
// unreadable file is an error.
int script_load_file(const char* path);
// The same for a script held in memory (tests, the fuzz target).
int script_load_text(const std::string& script);
// script_load, and std::exit(SCRIPT_FAILED) when it fails.
void script_start();
// Runs every loaded action whose time has come.
void script_poll();
// After a presentation: the looks at the screen that waited for it.
void script_presented();
// Forgets the loaded script.
void script_clear();
// Name of a command-table row (script_action::command), as written in scripts.
const char* script_command_name(int command);
