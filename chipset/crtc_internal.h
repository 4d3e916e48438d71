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

// The monitor's side of the VSYNC start (chipset/raster.cpp).
constexpr uint32_t MONITOR_VSYNC_WAIT = 2;       // HSYNC ends after the VSYNC start before the countdown runs
constexpr uint32_t MONITOR_FRAME_COUNTDOWN = 4;  // further HSYNC ends to the frame end

// The monitor sees the VSYNC's rising edge.
inline void monitor_vsync_start()
{
    monitor_state.frame_countdown = MONITOR_FRAME_COUNTDOWN;
    monitor_state.vsync_wait = MONITOR_VSYNC_WAIT;
}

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

// ---- The monitor and the drawing (chipset/raster.cpp) ----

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

// A host line of chars characters can be drawn at the row pointer: the
// target has a whole row left from there and the line fits the row. This is
// what keeps every store inside the render target, whatever the window's
// fields say (a reset or a render mode change may leave them out of step
// with window_offset until the next frame end).
inline bool raster_line_drawable(uint32_t chars)
{
    const uint8_t* row = render_cursor.line_pointer;
    return row && row + render_cursor.pitch_words * 4 <= render_cursor.target_end &&
           render_cursor.render_index + (chars << render_char_shift) <= render_cursor.pitch_words;
}

// Back to the window's first row.
inline void raster_target_rewind()
{
    render_cursor.line_pointer =
        render_cursor.target_pixels ? render_cursor.target_pixels + render_cursor.window_offset : nullptr;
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

// Runs of characters, W host words per screen byte: BYTE_WORDS_SCREEN or
// BYTE_WORDS_NATIVE (render_byte_words), moved two words at a time as
// word_pair: one 64-bit access on x86-64, two word accesses on the handheld's
// ARMv5 (a copy of unknown alignment would be a call to memcpy there). The
// rows are word-aligned (render_target_pixels keeps a target only then), and
// so are the tables.
template <uint32_t W>
inline void raster_border_run(uint32_t* out, uint32_t n, uint32_t colour)
{
    const uint64_t pair = colour * 0x100000001ull;
    word_pair* o = reinterpret_cast<word_pair*>(out);
    do {
        for (uint32_t i = 0; i < W; ++i) o[i] = pair;
        o += W;
    } while (--n);
}

template <uint32_t W>
inline void raster_display_run(uint32_t* out, const uint8_t* bytes, const uint8_t* end, const uint32_t* words)
{
    word_pair* o = reinterpret_cast<word_pair*>(out);
    do {
        // Every pair loaded before the first store, which might otherwise
        // alias the table: the loads' results are then never waited for.
        const word_pair* first = reinterpret_cast<const word_pair*>(words + size_t(bytes[0]) * W);
        const word_pair* second = reinterpret_cast<const word_pair*>(words + size_t(bytes[1]) * W);
        uint64_t p[W];
        for (uint32_t i = 0; i < W / 2; ++i) p[i] = first[i];
        for (uint32_t i = 0; i < W / 2; ++i) p[W / 2 + i] = second[i];
        for (uint32_t i = 0; i < W; ++i) o[i] = p[i];
        bytes += 2;
        o += W;
    } while (bytes != end);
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
