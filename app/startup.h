// Start-up and the emulation loop's meeting point with the host.
//
// main -> program_start, which brings every subsystem up in a fixed order and
// enters cpu_run for good. The raster engine calls frame_end_handler once per
// emulated frame; it is the only place where the running machine meets the
// host (buttons, menus, cheats, fps, frame skipping, pacing, screenshots);
// while a reason to warp holds (app/warp.h) it neither waits nor presents
// more than a few frames a second.
//
// The floors below never name the program: program_setup sets their hooks
// (the controls' menu and hotkey hooks, the virtual keyboard's menu hook, the
// button layer's input source and key sink, the screen's presentation hook),
// and they leave their requests in frame_requests (core/frame_requests.h).
//
// A desktop start may name files (app/command_line.h): program_start opens
// them once the machine is set up, as the file manager would open them from
// the start menu, which is then skipped.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

extern uint32_t frame_deadline_ms;  // SDL tick before which a presented frame may not complete
extern int32_t fps_frame_count;     // frame ends counted in the current one-second window
extern uint32_t fps_deadline_ms;    // SDL tick at which the window ends
extern int32_t fps_value;           // emulated 19968 us frames per host second in the last window
extern int32_t half_frame_flag;     // render mode 0: 1 after the top half was set up

// A file named at start: where it is, and how the user wrote it (messages).
struct start_file {
    std::string path;   // absolute, resolved before start-up may change directory
    std::string given;  // as given on the command line
};

[[noreturn]] void program_start(const std::vector<start_file>& files = {});
// Every start-up step but the final cpu_run; rom_dir, when given, replaces the
// default ROM directory (in-process tests).
void program_setup(const char* rom_dir);
// Opens the files named at start on the set-up machine: the first as the
// file manager opens a disk for drive A, a snapshot or a tape, the second as
// a disk for drive B. Each file that cannot be loaded gets one line on stderr
// and changes nothing. When the first one loaded, the start menu is skipped;
// for a disk the first frame end does what "Load Disk A" does next
// (psp_explore_disk), for a tape its start command is typed. Returns the
// number of files loaded.
int start_files_open(const std::vector<start_file>& files);
void frame_end_handler();
int input_init();
