// The parts of the CRTC and raster engine that the monitor and the tick loop
// share: a line start with what the gate array and the monitor make of it,
// the small steps of the monitor and the drawing, and the tick. Included by
// chipset/raster.cpp (the monitor and the drawing) and chipset/crtc_quiet.cpp
// (the line plans and the tick loop); the 6845's own counting is
// chipset/crtc_counting.h, which the registers (chipset/crtc.cpp) share.
//
// A tick (crtc_tick) is the reference the quiet spans reproduce: the 6845's
// counters and matches, an HSYNC character for the monitor, then one
// character drawn or a host line armed. It is inline here so that the tick
// loop runs it without a call; a line start is out of line but in the same
// file as its callers (crtc_line_start, static); the rarer steps (an HSYNC
// end, a host line start, a drawn character) are in their parts' files.
#pragma once
#include <cstdint>

#include "chipset/crtc.h"
#include "chipset/crtc_counting.h"
#include "chipset/gate_array.h"
#include "chipset/raster.h"
#include "chipset/render.h"

[[gnu::noinline]] static inline void crtc_line_start()
{
    monitor_state.hsync_delay_line = monitor_hsync_delay(crtc_state.hsync_width);
    if (crtc_line_start_counters(crtc_state)) {
        gate_array_vsync_start();
        monitor_vsync_start();
    }
}

// The R2 match: an HSYNC of the line's width starts; its characters are the
// following ticks. The monitor starts counting them.
inline void crtc_hsync_begin(crtc_registers& c)
{
    c.flags |= CRTC_IN_HSYNC;
    c.hsync_left = c.hsync_width_line;
    monitor_state.hsync_ticks = 0;
    monitor_state.hsync_delay_left = monitor_state.hsync_delay_line;
}

// One character of HSYNC.
inline void raster_hsync_tick()
{
    monitor_registers& m = monitor_state;
    if (m.hsync_ticks < 2) ++m.hsync_ticks;
    else if (m.hsync_ticks == 2 && --m.hsync_delay_left == 0) raster_host_line_start();
    if (--crtc_state.hsync_left == 0) raster_hsync_end();
}

// The drawing of a tick with nothing left to draw on this host line: arm the
// line (or the window) at first_char. Nothing is drawn without a render target, nor
// beyond the row's end (only possible when the host line started while the
// previous line was still being drawn).
inline void raster_line_arm()
{
    monitor_registers& m = monitor_state;
    if (m.lines_left > 0) {
        --m.lines_left;
        if (raster_line_drawable(m.line_chars)) m.chars_left = m.line_chars;
    } else if (render_cursor.host_line == m.first_line) {
        m.lines_left = m.window_lines;
    }
}

// ---- One tick ----

// The matches of a tick with the registers: R2 starts an HSYNC, R1 ends the
// horizontal display, R0 the line.
inline void crtc_tick_matches(crtc_registers& c)
{
    const uint8_t hcc = c.hcc;
    if (hcc == c.regs[CRTC_R_HSYNC_POS] && c.hsync_width_line > 0) crtc_hsync_begin(c);
    if (hcc == c.regs[CRTC_R_HDISPLAYED]) {
        c.row_chars = hcc;
        c.flags &= ~CRTC_H_DISPLAY;
    }
    if (hcc == c.regs[CRTC_R_HTOTAL]) c.flags |= CRTC_LINE_END;
}

// One tick as the fast path reproduces it (chipset/crtc_quiet.cpp): the
// counters, syncs, register matches, then the drawing.
inline void crtc_tick()
{
    crtc_registers& c = crtc_state;
    ++c.hcc;
    ++monitor_state.char_pos;
    if (c.flags & (CRTC_LINE_END | CRTC_IN_HSYNC)) {
        if (c.flags & CRTC_LINE_END) crtc_line_start();
        if (c.flags & CRTC_IN_HSYNC) raster_hsync_tick();
    }
    crtc_tick_matches(c);
    if (monitor_state.chars_left > 0) raster_draw_char();
    else if (monitor_state.char_pos == monitor_state.first_char) raster_line_arm();
}

// ---- The quiet spans (chipset/crtc_quiet.cpp) ----

// Nothing held back or granted: the span state of a reset (crtc_reset).
void crtc_quiet_reset();
