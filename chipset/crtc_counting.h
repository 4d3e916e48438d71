// The 6845's counting: what its row, scan-line and character counters do at
// a line start and the matches it keeps along a line, on a crtc_registers
// record alone (the chip's own, or a copy that looks ahead). Shared by the
// registers (chipset/crtc.cpp), which re-mark the matches when R4 or R9 is
// written, and the tick loop and line plans (chipset/crtc_quiet.cpp); what
// the monitor and the gate array make of a line start is theirs
// (chipset/crtc_tick.h).
#pragma once
#include <cstdint>

#include "chipset/crtc.h"

// The chip's own reset (chipset/crtc.cpp): the registers from their power-on
// values, the counters at the frame's start. crtc_reset (chipset/crtc_quiet.cpp)
// resets the line plans and the monitor with it.
void crtc_chip_reset();

constexpr uint32_t CRTC_DISPLAY_BOTH = CRTC_H_DISPLAY | CRTC_V_DISPLAY;  // a displayed character

// ---- The 6845's counting ----
//
// Inline: the tick loop and the line plans (chipset/crtc_quiet.cpp) run it
// on the chip's state or on copies of it to see where the next lines lead.

// A new frame: from the start address, row 0, scan line 0.
inline void crtc_frame_start(crtc_registers& c)
{
    c.flags = (c.flags & ~CRTC_VSYNC_DONE) | CRTC_V_DISPLAY;
    c.row_address = c.start_address;
    c.vcc = 0;
    c.raster = 0;
}

// Marks the line as its row's last when the scan-line counter equals R9 and
// as a line of the frame's last row when the row counter equals R4 (never in
// the adjust lines). The counters stay put through a line while the
// registers may change: the chip compares them all along the line and keeps
// a match until the line ends, so a program may end a row or a frame by
// writing R9 or R4 equal to the counter at any point of the line, and a
// block's last line still ends the block when the next block's values are
// written early in it.
inline void crtc_end_matches(crtc_registers& c)
{
    if (c.adjust_left > 0) return;
    if (c.raster == c.regs[CRTC_R_MAX_RASTER]) c.flags |= CRTC_ROW_END;
    if (c.vcc == c.regs[CRTC_R_VTOTAL]) c.flags |= CRTC_FRAME_END;
}

// The line just ended was its row's last when R9 matched during it, the
// frame's last when R4 matched too (crtc_end_matches). Both counters only count up,
// so a program that writes R9 or R4 below the current count runs them on to
// their width (31, 127), round to 0 and up to the register value. The row
// address moves on by the row's characters when R1 was reached on the row's
// last line.
//
// A VSYNC starts when vcc equals R7 at a line start, once per frame. The gate
// array's interrupt resync and the monitor's frame countdown see only its
// rising edge: a VSYNC that ends at a line start and starts again at the same
// one (frames shorter than the VSYNC) is one unbroken sync.
//
// crtc_line_start_counters is the counting, on c (crtc_state, or a copy to
// see where the next line will be): true when the VSYNC rises, which
// crtc_line_start passes on to the gate array and the monitor.
__attribute__((always_inline)) inline bool crtc_line_start_counters(crtc_registers& c)
{
    c.hsync_width_line = c.hsync_width;
    c.hcc = 0;
    const uint32_t ended = c.flags & (CRTC_ROW_END | CRTC_FRAME_END);  // the matches of the line that ended
    c.flags &= ~(CRTC_LINE_END | CRTC_ROW_END | CRTC_FRAME_END);
    const uint32_t vsync_before = c.flags & CRTC_IN_VSYNC;
    if (vsync_before) {
        // A 4-bit count of VSYNC lines, compared for equality: width 16 ends it at 0.
        c.vsync_count = (c.vsync_count + 1) & CRTC_VSYNC_COUNT_MASK;
        if (c.vsync_count == (c.vsync_width & CRTC_VSYNC_COUNT_MASK))
            c.flags = (c.flags & ~CRTC_IN_VSYNC) | CRTC_VSYNC_DONE;
    }
    if (c.adjust_left > 0) {
        c.raster = (c.raster + 1) & CRTC_RASTER_MASK;
        if (--c.adjust_left == 0) crtc_frame_start(c);
    } else if (ended & CRTC_ROW_END) {
        c.raster = 0;
        if (!(c.flags & CRTC_H_DISPLAY)) c.row_address += uint32_t(c.row_chars) * 2;
        if (!(ended & CRTC_FRAME_END)) {
            c.vcc = (c.vcc + 1) & CRTC_VCC_MASK;
        } else if (c.adjust > 0) {
            // The adjust lines run with vcc one past R4.
            c.adjust_left = c.adjust;
            c.vcc = (c.vcc + 1) & CRTC_VCC_MASK;
        } else {
            crtc_frame_start(c);
        }
    } else {
        c.raster = (c.raster + 1) & CRTC_RASTER_MASK;
    }
    crtc_end_matches(c);
    // The UM6845R takes R12/R13 at every line start of row 0, the HD6845S only
    // when a frame starts.
    if (c.vcc == 0 && c.type == CRTC_TYPE_UM6845R && c.adjust_left == 0) c.row_address = c.start_address;
    if (c.vcc == c.regs[CRTC_R_VDISPLAYED]) c.flags &= ~CRTC_V_DISPLAY;
    bool rises = false;
    if (c.vcc == c.regs[CRTC_R_VSYNC_POS] && !(c.flags & (CRTC_IN_VSYNC | CRTC_VSYNC_DONE))) {
        c.flags |= CRTC_IN_VSYNC;
        c.vsync_count = 0;
        rises = !vsync_before;
    }
    c.flags |= CRTC_H_DISPLAY;
    return rises;
}
