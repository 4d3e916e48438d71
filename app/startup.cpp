#include "app/startup.h"

#include <SDL/SDL.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/directories.h"
#include "app/hotkeys.h"
#include "app/script.h"
#include "app/warp.h"
#include "chipset/audio.h"
#include "chipset/crtc.h"
#include "chipset/gate_array.h"
#include "chipset/render.h"
#include "controls/desktop_keys.h"
#include "controls/key_mapping.h"
#include "controls/virtual_keyboard.h"
#include "core/frame_requests.h"
#include "core/machine.h"
#include "core/settings.h"
#include "core/z80.h"
#include "host/buttons.h"
#include "host/clock.h"
#include "host/draw.h"
#include "host/file_read.h"
#include "host/hardware.h"
#include "menus/disk_explorer.h"
#include "menus/file_manager.h"
#include "menus/main_menu.h"
#include "menus/tape_menu.h"
#include "menus/menu.h"
#include "storage/disk.h"
#include "storage/disk_image.h"
#include "storage/fdc.h"
#include "storage/snapshot.h"
#include "storage/tape.h"
#include "storage/zip_archive.h"
#include "userdata/cheats.h"
#include "userdata/disk_changes.h"
#include "userdata/game_files.h"
#include "userdata/rewind.h"
#include "userdata/settings_file.h"

uint32_t frame_deadline_ms = 1;
int32_t fps_frame_count;
uint32_t fps_deadline_ms;
int32_t fps_value;
int32_t half_frame_flag;

namespace {

// Render mode "ultra" draws half of the window per frame: at the standard
// place host lines 48..167 into screen rows 0..119, then lines 167..286 into
// rows 120..239 (the window is armed during the host line before its first);
// both halves move with the picture window, and are the halves of a fitted
// window's lines with "Fit picture" (render.h), drawn off-screen.

// The first pixel of the render target, and the window rewound to its top.
void render_rewind()
{
    if (render_target == screen_surface) screen_shown = false;  // the next frame is drawn over it
    uint8_t* const pixels = render_target_pixels(render_target);
    render_cursor.target_pixels = pixels;
    render_cursor.target_end = pixels ? pixels + size_t(render_target->h) * render_target->pitch : nullptr;
    render_cursor.line_pointer = pixels ? pixels + render_cursor.window_offset : nullptr;
}

// Pacing and the fps figure count emulated time, not frame ends: a program
// whose frames are 496 lines long, or 8, still runs at the CPC's speed. One
// standard frame (312 lines of 64 us) of emulated time is one period of the
// limiter (1000 / cpc_speed_limiter ms), whatever the frames' lengths.
constexpr uint64_t STANDARD_FRAME_US = MONITOR_FRAME_TICKS;  // 19968 us
constexpr uint64_t TSTATES_PER_US = 4;
constexpr uint64_t FRAME_END_US_MAX = 1000000;  // longest stretch one frame end stands for
constexpr uint64_t HOST_US_PER_SECOND = 1000000;
constexpr uint32_t FPS_WINDOW_MS = 1000;

uint64_t frame_end_tstates;   // cpu_tstates at the last frame end
uint64_t pace_pending_us;     // emulated time since the last paced (presented) frame
uint64_t pace_fraction;       // host time owed, in 1 / (limiter x STANDARD_FRAME_US) us
uint32_t pace_host_us;        // host time owed below one millisecond
uint64_t fps_emulated_us;     // emulated time in the current fps window
uint32_t fps_window_start_ms; // when the current fps window began

// The emulated microseconds since the previous frame end. The machine stands
// still while the menus run (cpu_tstates does not move), so menus cost no
// emulated time; a clock set back by hand counts as none.
uint64_t emulated_since_frame_end()
{
    const uint64_t now = cpu_tstates;
    const uint64_t elapsed = now >= frame_end_tstates ? (now - frame_end_tstates) / TSTATES_PER_US : 0;
    frame_end_tstates = now;
    return elapsed < FRAME_END_US_MAX ? elapsed : FRAME_END_US_MAX;
}

// Host milliseconds owed for emulated_us at the limiter's rate; the parts
// below a microsecond and a millisecond are carried to the next frame, so
// the pace is exact over any run.
uint32_t host_ms_for(uint64_t emulated_us)
{
    const uint64_t per_us = uint64_t(cpc_settings.cpc_speed_limiter) * STANDARD_FRAME_US;
    pace_fraction += emulated_us * HOST_US_PER_SECOND;
    pace_host_us += uint32_t(pace_fraction / per_us);
    pace_fraction %= per_us;
    const uint32_t ms = pace_host_us / 1000;
    pace_host_us %= 1000;
    return ms;
}

// Waits until the presented frame's emulated time has passed on the host.
// Frames skipped or drawn as a half (render mode 0) add their time to the
// next presented one. A run that has fallen behind (a stall, a menu) starts
// afresh from now: there is no catching up.
void speed_limit()
{
    const uint32_t period = host_ms_for(pace_pending_us);
    pace_pending_us = 0;
    const uint32_t now = clock_ticks_ms();
    frame_deadline_ms += period;
    if (frame_deadline_ms < now) frame_deadline_ms = now;
    clock_wait_until_ms(frame_deadline_ms);
}

// Emulated frames of STANDARD_FRAME_US per host second, over windows of a
// second, rounded. The host time read here is where the previous frame end
// left it, after its pacing: it matches the emulated time up to the previous
// frame end, so the current frame's time joins the window after the check.
// A window much older than a second (the figure was off, a menu ran) is
// restarted without a figure.
void fps_count(uint64_t emulated_us)
{
    ++fps_frame_count;
    const uint32_t now = clock_ticks_ms();
    if (now > fps_deadline_ms) {
        const uint64_t elapsed = now - fps_window_start_ms;
        if (elapsed > 0 && elapsed <= 2 * FPS_WINDOW_MS)
            fps_value = int32_t((fps_emulated_us * 1000 + elapsed * STANDARD_FRAME_US / 2) /
                                (elapsed * STANDARD_FRAME_US));
        fps_window_start_ms = now;
        fps_deadline_ms = now + FPS_WINDOW_MS;
        fps_frame_count = 0;
        fps_emulated_us = 0;
    }
    fps_emulated_us += emulated_us;
}

// The message over the game (frame_requests.h), shown until message_until_ms.
constexpr uint32_t FRAME_MESSAGE_MS = 2000;
constexpr int FRAME_MESSAGE_X = 4;
constexpr int FRAME_MESSAGE_Y = SCREEN_HEIGHT - 12;
char message_text[FRAME_MESSAGE_SIZE];
bool message_ok;
uint32_t message_until_ms;

void message_draw()
{
    const uint32_t now = clock_ticks_ms();
    if (frame_requests.message_new) {
        frame_requests.message_new = 0;
        std::snprintf(message_text, sizeof message_text, "%s", frame_requests.message);
        message_ok = frame_requests.message_ok != 0;
        message_until_ms = now + FRAME_MESSAGE_MS;
    }
    if (!message_text[0]) return;
    if (int32_t(message_until_ms - now) <= 0) {
        message_text[0] = '\0';
        return;
    }
    text_draw(FRAME_MESSAGE_X, FRAME_MESSAGE_Y, message_text, message_ok ? colour_rgb(255, 255, 0) : colour_rgb(255, 0, 0),
              0);
}

// A user directory that cannot be used, a file named at start that could
// not be loaded: said on the main menu's screen before the menu takes the
// buttons (and on stderr).
std::string start_failure;

// A disk named at start went into drive A: the first frame end does what
// "Load Disk A" does next, in place of the start menu.
bool start_disk_pending;

// The disk explorer, or the command that runs the disk's program, as the
// setting says; a user who leaves the explorer without a choice gets the
// main menu, where "Load Disk A" would have left them.
void start_disk_run()
{
    audio_pause();
    if (disk_loaded_follow_up() == 0) main_menu_run();
    else audio_resume();
}

// SELECT and the first frame end open the main menu; a disk named at start
// is started at the first frame end instead.
void menu_hook_run()
{
    if (!start_failure.empty()) {
        const std::string text = start_failure;
        start_failure.clear();
        audio_pause();
        menu_notice(main_menu_draw, text.c_str(), false);
    }
    if (start_disk_pending) {
        start_disk_pending = false;
        start_disk_run();
        return;
    }
    main_menu_run();
}

struct result_reason {
    int code;          // a loader's result code
    const char* text;  // what it means to the user
};

constexpr result_reason disk_reasons[] = {
    {DISK_ZIP_FAILED, "no disk image in the archive, or a damaged one"},
    {DISK_NO_MEMORY, "out of memory"},
    {DISK_CANNOT_OPEN, "cannot open the file"},
    {DISK_BAD_IMAGE, "not a disk image, or a damaged one"},
    {DISK_BAD_SIDES, "unsupported number of sides"},
    {DISK_TOO_MANY_SECTORS, "a track has more than 29 sectors"},
};

constexpr result_reason snapshot_reasons[] = {
    {SNAPSHOT_ZIP_FAILED, "no snapshot in the archive, or a damaged one"},
    {SNAPSHOT_NO_MEMORY, "out of memory"},
    {SNAPSHOT_NO_ROM, "the system ROM of the snapshot's model cannot be read"},
    {SNAPSHOT_NOT_FOUND, "cannot open the file"},
    {SNAPSHOT_BAD_FILE, "not a snapshot, or a damaged one"},
    {SNAPSHOT_NO_DUMP, "the snapshot holds no memory"},
    {SNAPSHOT_BAD_MODEL, "the snapshot is of an unknown CPC model"},
};

constexpr result_reason tape_reasons[] = {
    {TAPE_ZIP_FAILED, "no tape image in the archive, or a damaged one"},
    {TAPE_NO_MEMORY, "out of memory"},
    {TAPE_CANNOT_OPEN, "cannot open the file"},
    {TAPE_BAD_IMAGE, "not a tape image, or a damaged one"},
    {TAPE_UNSUPPORTED, "a tape image of a version or sample format not read"},
    {TAPE_TOO_LARGE, "the tape image is too large"},
    {TAPE_EMPTY, "the tape holds nothing to play"},
};

template <size_t N>
std::string reason_of(const result_reason (&rows)[N], int code)
{
    for (const result_reason& row : rows)
        if (row.code == code) return row.text;
    return "load failed (code " + std::to_string(code) + ")";
}

// What a file named at start turned out to be.
enum class start_kind { other, disk, tape };

// Loads one file named at start, by its kind, through the loaders the file
// manager uses (a zip archive by what it holds: a disk before a snapshot
// before a tape). Empty on success, else why not. A file that is not a
// regular one (a directory, a pipe, a device) is never opened: reading it
// could wait forever.
std::string start_file_load(const std::string& path, bool drive_b, start_kind& loaded)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return std::strerror(errno);
    if (S_ISDIR(st.st_mode)) return "it is a directory";
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    const size_t slash = path.rfind('/');
    file_kind kind = file_kind_of(path.c_str() + (slash == std::string::npos ? 0 : slash + 1));
    int from_zip = 0;
    if (kind == FILE_KIND_ZIP) {
        from_zip = 1;
        if (zip_find_entry(path.c_str(), "dsk")) kind = FILE_KIND_DISK;
        else if (!drive_b && zip_find_entry(path.c_str(), "sna")) kind = FILE_KIND_SNAPSHOT;
        else if (!drive_b && zip_find_entry(path.c_str(), TAPE_ZIP_EXTENSIONS)) kind = FILE_KIND_TAPE;
        else return drive_b ? "not a zip archive holding a disk image"
                            : "not a zip archive holding a disk image, a snapshot or a tape";
    }
    if (kind == FILE_KIND_DISK) {
        const int rc = disk_load(path.c_str(), drive_b ? 'B' : 'A', from_zip);
        if (rc != DISK_LOADED) return reason_of(disk_reasons, rc);
        loaded = start_kind::disk;
        return "";
    }
    if (drive_b) return "only a disk image (.dsk, .dsz, or one in a .zip) goes into drive B";
    if (kind == FILE_KIND_SNAPSHOT) {
        const int rc = snapshot_load(path.c_str(), from_zip);
        return rc == SNAPSHOT_OK ? "" : reason_of(snapshot_reasons, rc);
    }
    if (kind == FILE_KIND_TAPE) {
        const int rc = tape_game_load(path.c_str());
        if (rc != TAPE_LOADED) return reason_of(tape_reasons, rc);
        loaded = start_kind::tape;
        return "";
    }
    return "not a disk image (.dsk, .dsz), a snapshot (.sna, .snz), a tape (.cdt, .tzx, .csw, .wav) or a zip "
           "archive";
}

}  // namespace

int start_files_open(const std::vector<start_file>& files)
{
    int loaded = 0;
    // Drive B first: a disk loaded there names the game, and the game is the
    // first file's.
    if (files.size() > 1) {
        start_kind kind = start_kind::other;
        const std::string why = start_file_load(files[1].path, true, kind);
        if (why.empty()) {
            ++loaded;
        } else {
            std::fprintf(stderr, "cpc: cannot load '%s' into drive B: %s\n", files[1].given.c_str(), why.c_str());
            start_failure += "Can't load " + files[1].given + " into drive B: " + why + ". ";
        }
    }
    if (!files.empty()) {
        start_kind kind = start_kind::other;
        const std::string why = start_file_load(files[0].path, false, kind);
        if (why.empty()) {
            ++loaded;
            const bool disk = kind == start_kind::disk;
            start_disk_pending = disk;
            frame_requests.menu_request = disk ? 1 : 0;  // the first frame end starts the disk, or the snapshot runs
            if (kind == start_kind::tape) tape_start_type();  // the machine has just started: its firmware boots
        } else {
            std::fprintf(stderr, "cpc: cannot load '%s': %s\n", files[0].given.c_str(), why.c_str());
            start_failure += "Can't load " + files[0].given + ": " + why + ".";
        }
    }
    return loaded;
}

int input_init() { return 0; }

void program_start(const std::vector<start_file>& files)
{
    program_setup(nullptr);
    // The program's end saves what the CPC wrote to its disks (before
    // exit_to_launcher, registered earlier, closes the streams).
    std::atexit(disk_changes_at_exit);
    start_files_open(files);
    cpu_run();
}

void program_setup(const char* rom_dir)
{
    settings_init();
    if (rom_dir) std::snprintf(cpc_settings.rom_dir, sizeof cpc_settings.rom_dir, "%s", rom_dir);
    else directories_setup();  // a run directory, or the installed program's directories
    // User directories that cannot be used are said at the first menu too.
    start_failure = rom_dir ? std::string() : directories_notice();
    script_start();  // a malformed script ends the program with status 2 before anything runs
    script_state.held = true;  // commands run once the machine does (not in the splash)
    button_event_source = script_poll;
    screen_present_hook = script_presented;
    // The floors below reach the program only through these hooks.
    controls_menu_hook = menu_hook_run;
    controls_keyboard_hook = virtual_keyboard_step;
    disk_explorer_message_hook = main_menu_message;
    hotkey_hook = hotkey_run;
    virtual_keyboard_menu_hook = [] {
        buttons_game_poll = false;  // the menu's polls, though the in-game keyboard opened it
        main_menu_run();
        buttons_game_poll = true;
    };
    screenshot_key_hook = screenshot_key_run;
    key_event_sink = desktop_key_event;
    key_sink_release = desktop_keys_release;
    frame_end_hook = frame_end_handler;
    // Scripts that go straight to BASIC skip the menu's first opening.
    if (const char* start_menu = std::getenv("CPC_START_MENU"); start_menu && std::strcmp(start_menu, "0") == 0)
        frame_requests.menu_request = 0;
    // Without a screen nothing can run: say so rather than fail later.
    if (!sdl_startup()) {
        std::fprintf(stderr, "sdl_startup() failed: %s. Aborting.\n", SDL_GetError());
        fatal_exit(1);
    }
    keyboard_skin_load();  // no skin ends the program with a message
    virtual_keyboard_place(0, 0);
    settings_startup_load();
    keyboard_skin_apply();  // the skin the settings name (the first load could not know it)
    run_list_load();
    flag_tables_build();
    pen_tables_build();
    if (input_init() != 0) {
        std::fputs("input_init() failed. Aborting.\n", stderr);
        fatal_exit(1);
    }
    render_target = offscreen_surface;
    if (video_init() != 0) {
        std::fputs("video_init() failed. Aborting.\n", stderr);
        fatal_exit(1);
    }
    gate_array_state.mode = gate_array_state.requested_mode = gate_array_state.rom_config & 3;
    picture_window_reset();
    monitor_state.first_char = MONITOR_FIRST_CHAR;
    monitor_state.line_chars = MONITOR_LINE_CHARS;
    monitor_state.first_line = MONITOR_FIRST_LINE;
    monitor_state.window_lines = MONITOR_WINDOW_LINES;
    render_cursor.window_offset = 0;
    render_cursor.pitch_words = render_target->pitch / 4;
    render_rewind();
    if (audio_init() != 0) {
        std::fputs("audio_init() failed. Disabling sound.\n", stderr);
        cpc_settings.snd_enabled = 0;
    }
    render_target_select(cpc_settings.cpc_render_mode);

    const int result = machine_setup();
    if (result != 0) {
        // A silent exit helps no user: name the file that is missing or cut
        // short, and where it was looked for.
        const char* name = system_rom_names[system_rom_model()];
        const std::string path = rom_file_path(name);
        const std::string dir = path.substr(0, path.rfind('/'));
        if (result == MACHINE_NO_SYSTEM_ROM && system_rom_error == ENOENT)
            std::fprintf(stderr, "ERROR: Cannot open the system ROM file %s in %s.\n", name, rom_places_text().c_str());
        else if (result == MACHINE_NO_SYSTEM_ROM)
            std::fprintf(stderr, "ERROR: Cannot read the system ROM file %s in the directory %s (%s).\n", name,
                         dir.c_str(), file_error_text(system_rom_error));
        else if (result == MACHINE_SHORT_SYSTEM_ROM)
            std::fprintf(stderr, "ERROR: The system ROM file %s in the directory %s is too short.\n", name, dir.c_str());
        if (!rom_extra_dirs.empty())
            std::fprintf(stderr, "Copy the CPC's ROM files (%s, amsdos.rom for disks) into %s.\n", name,
                         cpc_settings.rom_dir);
        fatal_exit(1);
    }
    disk_drive_clear(DISK_DRIVE_A);  // drive A starts with no disc
    pad_map_load((std::string(user_config_dir()) + "/joy/pad.txt").c_str());  // a desktop game pad's own numbering, when there is one
    audio_resume();
    screen_clear();
    script_state.held = false;
}

void frame_end_handler()
{
    quit_signal_check();
    // Harnesses that run the machine without a host screen (cpm_run, the
    // benchmarks) have no render target: nothing to present or poll.
    if (!render_target) return;
    const uint64_t emulated_us = emulated_since_frame_end();
    controls_frame_update();
    rewind_frame(rewind_button_held());
    cheats_apply();
    picture_window_follow(emulated_us);
    const warp_mode warp = warp_frame(emulated_us);

    pace_pending_us += emulated_us;
    if (cpc_settings.cpc_view_fps) fps_count(emulated_us);
    if (warp == warp_mode::free) {
        pace_pending_us = 0;  // nothing is owed: the host does not wait
        if (!warp_present_due()) {
            render_rewind();
            return;
        }
    }

    if (frame_requests.skip_counter) {
        if (cpc_settings.psp_skip_max_frame) --frame_requests.skip_counter;
        render_rewind();
        return;
    }

    const uint32_t half_lines = picture_window.lines / 2;  // 120: half the screen's height
    // The bottom half starts on the top half's last line, as render mode 0
    // always did; a fitted window's halves meet exactly, since its rows are
    // left out by their scan lines.
    const uint32_t bottom_offset = picture_window.lines > MONITOR_WINDOW_LINES ? half_lines : half_lines - 1;
    switch (cpc_settings.cpc_render_mode) {
    case 0:  // "ultra": the top half one frame, the bottom half and presentation the next
        if (half_frame_flag == 0) {
            half_frame_flag = 1;
            monitor_state.first_line = picture_window.first_line;
            monitor_state.window_lines = half_lines;
            crtc_quiet_forget();
            render_cursor.window_offset = 0;
            render_cursor.line_pointer = render_cursor.target_pixels;
            frame_requests.skip_counter = cpc_settings.psp_skip_max_frame;
            render_rewind();
            return;
        }
        half_frame_flag = 0;
        monitor_state.first_line = picture_window.first_line + bottom_offset;
        monitor_state.window_lines = half_lines;
        crtc_quiet_forget();
        render_cursor.window_offset = render_cursor.pitch_words * 4 * half_lines;
        if (render_cursor.target_pixels)
            render_cursor.line_pointer = render_cursor.target_pixels + render_cursor.window_offset;
        break;
    case 1:  // "fast": drawn straight into the screen (off-screen with "Fit picture")
        break;
    default:  // "normal": drawn off-screen
        break;
    }
    frame_copy();  // what was drawn off-screen, to the screen

    if (virtual_keyboard_shown) {
        virtual_keyboard_place(VK_GAME_DX, VK_GAME_DY);
        virtual_keyboard_draw();
    }
    if (cpc_settings.cpc_view_fps) {
        char text[16];
        std::snprintf(text, sizeof text, "%03d %3d", int(cpc_settings.current_clock_mhz), int(fps_value));
        text_draw(0, 0, text, 0xFFFF, 0);
    }
    message_draw();
    frame_present();
    if (warp == warp_mode::free) {
        warp_presented();
    } else if (cpc_settings.cpc_speed_limiter > 0) {
        speed_limit();
    } else {
        // No limit: nothing is owed to the host, but the virtual clock keeps
        // up with the machine (a script's 3 s are 3 s of CPC time).
        clock_advance_emulated_us(pace_pending_us);
        pace_pending_us = 0;
    }

    if (frame_requests.screenshot_delay && --frame_requests.screenshot_delay <= 0) {
        char text[FRAME_MESSAGE_SIZE + SCREENSHOT_DIR_MAX];
        const bool ok = screenshot_take(text, sizeof text);
        frame_message_post(text, ok);
        frame_requests.screenshot_delay = 0;
    }
    frame_requests.skip_counter = cpc_settings.psp_skip_max_frame;
    render_rewind();
}
