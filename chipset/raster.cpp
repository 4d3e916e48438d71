// The monitor and the raster: host lines, frame ends and the characters drawn.
//
// What the monitor does with the CRTC's syncs (chipset/raster.h): it starts
// a host line a few characters into each HSYNC, moving the raster cursor to
// the window's next row; at each HSYNC end it counts the frame down after a
// VSYNC (and runs the gate array's mode change and interrupt counter, which
// belong to that moment); at the frame end it puts the raster back at the
// top and calls frame_end_hook. A drawn character is border (the border pen,
// when cpc_display_border is on) or the two screen bytes at the CRTC's
// address, painted from the render's byte tables of the gate array's mode.
//
// Left out: the monitor's own timing beyond the late start of its lines and
// frames (no flyback time, no sync pulse widths but the HSYNC's delay).
//
// Wiring: crtc_tick (chipset/crtc_tick.h) calls raster_hsync_end,
// raster_host_line_start and raster_draw_char; the quiet spans of
// chipset/crtc_quiet.cpp call them for the ticks they run through, and
// raster_frame_end for the free-running monitor; crtc_reset calls
// raster_reset.
//
// Entry points: frame_end_hook; raster_host_line_start, raster_hsync_end,
// raster_frame_end, raster_draw_char, raster_reset for the CRTC's files.
#include "chipset/raster.h"

#include "chipset/crtc.h"
#include "chipset/crtc_counting.h"
#include "chipset/gate_array.h"
#include "chipset/raster_target.h"
#include "core/settings.h"
#include "core/z80.h"

monitor_registers monitor_state;

namespace {
void frame_end_ignore() {}
}  // namespace
void (*frame_end_hook)() = frame_end_ignore;

void raster_host_line_start()
{
    monitor_registers& m = monitor_state;
    const uint32_t old_line = render_cursor.host_line++;
    // The window's first line has been drawn once lines_left is below
    // window_lines. The pointer never leaves the window's rows: host lines
    // that start without drawing (CRTC reprogrammed mid-frame) could
    // otherwise push it past the end of the target.
    if (old_line < MONITOR_HOST_LINES && m.lines_left > 0 && m.lines_left < m.window_lines &&
        render_cursor.line_pointer) {
        const uint32_t row_bytes = render_cursor.pitch_words * 4;
        const size_t window_bytes = size_t(render_cursor.window_offset) + size_t(m.window_lines) * row_bytes;
        const size_t target_bytes = size_t(render_cursor.target_end - render_cursor.target_pixels);
        const uint8_t* window_end = render_cursor.target_pixels + (window_bytes < target_bytes ? window_bytes : target_bytes);
        if (render_cursor.line_pointer + row_bytes < window_end) render_cursor.line_pointer += row_bytes;
    }
    m.hsync_ticks = 3;
    render_cursor.render_index = 0;
    m.char_pos = 0;
}

// The host raster back to the top, the free-running countdown from the
// start, then the hook. The frame handler rewinds the target too; rewinding
// here as well keeps the engine inside the target whatever the handler does.
void raster_frame_end()
{
    monitor_state.free_run_left = MONITOR_FREE_RUN_TICKS;
    render_cursor.host_line = 0;
    render_cursor.render_index = 0;
    raster_target_rewind();
    frame_end_hook();
}

// The frame end is handled last, so that a reset or a snapshot load made by
// the frame handler is not touched by the rest of this HSYNC end.
void raster_hsync_end()
{
    monitor_registers& m = monitor_state;
    crtc_state.flags &= ~CRTC_IN_HSYNC;
    ++m.hsync_total;
    if (m.vsync_wait > 0) --m.vsync_wait;
    const bool frame_end =
        m.vsync_wait == 0 && m.frame_countdown > 0 && --m.frame_countdown == 0 && m.hsync_total > m.frame_guard;
    if (gate_array_hsync_end()) z80_regs.int_pending = 1;
    if (frame_end) raster_frame_end();
}

void raster_draw_char()
{
    crtc_registers& c = crtc_state;
    --monitor_state.chars_left;
    const uint32_t words = render_char_words();
    uint32_t* out = reinterpret_cast<uint32_t*>(render_cursor.line_pointer) + render_cursor.render_index;
    render_cursor.render_index += words;
    bool border = (c.flags & CRTC_DISPLAY_BOTH) != CRTC_DISPLAY_BOTH;
    if (!border && c.skew > 0) {
        --c.skew;
        border = true;
    }
    if (border) {
        if (!cpc_settings.cpc_display_border) return;
        const uint32_t colour = gate_array_state.palette[BORDER_PEN];
        if (words == 2 * BYTE_WORDS_NATIVE) raster_border_run<BYTE_WORDS_NATIVE>(out, 1, colour);
        else raster_border_run<BYTE_WORDS_SCREEN>(out, 1, colour);
        return;
    }
    const uint32_t a = crtc_screen_address(uint32_t(c.hcc) * 2 + c.row_address, crtc_raster_bits(c));
    const uint32_t* table = mode_words(gate_array_state.mode, gate_array_state.palette);
    const uint8_t* bytes = ram_base + a;  // a is even: a + 1 stays in the 64 KB
    if (words == 2 * BYTE_WORDS_NATIVE) raster_display_run<BYTE_WORDS_NATIVE>(out, bytes, bytes + 2, table);
    else raster_display_run<BYTE_WORDS_SCREEN>(out, bytes, bytes + 2, table);
}

void raster_reset()
{
    monitor_registers& m = monitor_state;
    m = monitor_registers{};
    m.frame_guard = MONITOR_FRAME_GUARD;
    m.first_char = MONITOR_FIRST_CHAR;
    m.line_chars = MONITOR_LINE_CHARS;
    m.first_line = MONITOR_FIRST_LINE;
    m.window_lines = MONITOR_WINDOW_LINES;
    render_cursor.window_offset = 0;
    render_cursor.host_line = 0;
    render_cursor.render_index = 0;
    raster_target_rewind();
}
