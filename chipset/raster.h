// The monitor and the raster: the host picture as the CRTC's syncs make it.
//
// The monitor follows the CRTC's HSYNC and VSYNC as a real one does, late:
// a host line starts a few characters into each HSYNC (monitor_hsync_delay
// after two HSYNC characters, from the HSYNC width), and a frame ends on the
// fifth HSYNC end after the VSYNC starts (vsync_wait, frame_countdown), then
// calls frame_end_hook. Without sync it free-runs: when no frame has ended
// for MONITOR_FREE_RUN_TICKS (two standard frames) it ends one by itself, so
// the frame handler (buttons, menus, scripts, quitting) runs at least 25
// times per emulated second whatever a program does to the CRTC.
//
// The picture window is where the host lines are drawn: line_chars
// characters from char_pos first_char of each host line, window_lines host
// lines from host line first_line on; each character is drawn straight into
// the render target at the raster cursor (chipset/render.h), border or two
// screen bytes by the gate array's mode and palette. Guards keep every store
// inside the target when a program's CRTC settings put host lines and drawn
// lines out of step: nothing is drawn without a target or beyond a row's
// end, and line_pointer stays within the window's rows.
//
// Wiring: the CRTC's tick and quiet spans run it (chipset/raster.cpp); the
// render's picture window (picture_window_follow) writes first_char,
// line_chars, first_line and window_lines between frames.
//
// Entry points: frame_end_hook; monitor_state for the window's fields.
#pragma once
#include <cstdint>

constexpr uint32_t MONITOR_FRAME_TICKS = 312 * 64;  // one standard frame: 19968 us
// Ticks without a frame end after which the monitor ends one by itself: two
// standard frames, 39936 us (159744 T-states).
constexpr uint32_t MONITOR_FREE_RUN_TICKS = 2 * MONITOR_FRAME_TICKS;

// The host line's delay into an HSYNC of the given width (R3's low bits),
// after its first two characters: width - 2 if that is 0..4, else 4.
constexpr uint32_t monitor_hsync_delay(uint32_t hsync_width)
{
    return hsync_width >= 2 && hsync_width <= 6 ? hsync_width - 2 : 4;
}

// The monitor as the host picture sees it, and the picture window.
struct monitor_registers {
    uint32_t hsync_delay_line;    // monitor_hsync_delay of the HSYNC width, taken at each line start
    uint32_t hsync_delay_left;    // countdown after two HSYNC characters until the host line starts
    uint32_t frame_countdown;     // 4 at VSYNC start; the frame ends when it reaches 0
    uint32_t hsync_ticks;         // HSYNC characters counted: stops at 2, 3 once the host line started
    uint32_t vsync_wait;          // 2 at VSYNC start: HSYNC ends to pass before frame_countdown runs
    uint32_t hsync_total;         // HSYNC ends since reset (never cleared by frames)
    uint32_t frame_guard;         // frame_end_hook is called only while hsync_total > frame_guard
    uint32_t char_pos;            // characters since the host line started
    uint32_t chars_left;          // characters still to draw on this host line
    uint32_t first_char;          // char_pos at which drawing of a host line is armed
    uint32_t line_chars;          // characters drawn per host line (40 x 8 = 320 pixels)
    uint32_t lines_left;          // host lines of the window still to draw
    uint32_t first_line;          // host line during which the window is armed
    uint32_t window_lines;        // host lines in the window
    uint32_t free_run_left = MONITOR_FREE_RUN_TICKS;  // ticks until the monitor ends a frame by itself
};
extern monitor_registers monitor_state;

// Reset values of the picture window.
constexpr uint32_t MONITOR_FIRST_CHAR = 11;
constexpr uint32_t MONITOR_LINE_CHARS = 40;
constexpr uint32_t MONITOR_FIRST_LINE = 47;
constexpr uint32_t MONITOR_WINDOW_LINES = 240;
constexpr uint32_t MONITOR_FRAME_GUARD = 240;
constexpr uint32_t MONITOR_HOST_LINES = 312;  // host lines below which line_pointer advances

// Called at the end of every frame, last in its HSYNC end (or at the
// monitor's own frame end), with the host raster already back at the top:
// the program's frame handler, set at start-up; does nothing by default.
extern void (*frame_end_hook)();

// ---- The monitor's steps, for the CRTC's tick and line plans ----

// The monitor starts a host line: the next row of the window, the row's
// first pixel, the host character position from 0.
void raster_host_line_start();
// The end of an HSYNC: the gate array's mode change and interrupt counter,
// the monitor's frame countdown, and the frame end last.
[[gnu::noinline]] void raster_hsync_end();
// A frame end, from the VSYNC countdown or the free-running monitor.
void raster_frame_end();
// The drawing of a tick with a character to draw: border or two screen bytes.
[[gnu::noinline]] void raster_draw_char();
// The monitor's and the cursor's reset state (crtc_reset).
void raster_reset();

// The monitor's side of the VSYNC start.
constexpr uint32_t MONITOR_VSYNC_WAIT = 2;       // HSYNC ends after the VSYNC start before the countdown runs
constexpr uint32_t MONITOR_FRAME_COUNTDOWN = 4;  // further HSYNC ends to the frame end

// The monitor sees the VSYNC's rising edge.
inline void monitor_vsync_start()
{
    monitor_state.frame_countdown = MONITOR_FRAME_COUNTDOWN;
    monitor_state.vsync_wait = MONITOR_VSYNC_WAIT;
}
