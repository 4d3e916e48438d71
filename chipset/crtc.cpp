// The 6845's registers.
//
// What the chip does when the Z80 talks to it: register writes, cut to the
// bits each register has and taking effect at once or at the next line
// start; reads as each CRTC type answers them; the types' derived fields
// (sync widths, display skew); the reset. The chip's counting, a tick
// (crtc_tick) and a line start (crtc_line_start: the scan-line and row
// counters with R9, R4 and R5's adjust lines, the row address, VSYNC at row
// R7, the displayed rows of R6), is in chipset/crtc_counting.h, run by the
// tick loop of chipset/crtc_quiet.cpp; what the syncs do to the picture is
// the monitor's (chipset/raster.cpp). This file knows neither: the whole
// reset, the monitor's with the chip's, is crtc_reset in crtc_quiet.cpp.
//
// Modelled and left out: see chipset/crtc.h. R4 and R9 are compared all
// along a line, so a write equal to the counter at any point ends the row or
// the frame; R0-R3, R8 and R6 = 0 on the UM6845R act within a line. A write
// of R0, R2 or R3 has the fast path plan the rest of the line again.
//
// Entry points: crtc_register_write, crtc_read, crtc_chip_reset, crtc_type_set,
// crtc_line_matches.
#include "chipset/crtc.h"

#include "chipset/crtc_counting.h"
#include "core/settings.h"

crtc_registers crtc_state;
bool crtc_driven;
bool crtc_plan_valid;
bool crtc_r1_written;

namespace {

// R0..R13 after reset (the firmware reprograms them at once).
constexpr uint8_t crtc_reset_values[14] = {
    63,    // R0  64 characters per line
    40,    // R1  40 displayed
    46,    // R2  HSYNC at character 46
    0x8E,  // R3  HSYNC 14 characters, VSYNC 8 lines
    38,    // R4  39 rows
    0,     // R5  no adjust
    25,    // R6  25 displayed rows
    30,    // R7  VSYNC at row 30
    0,     // R8  no skew
    7,     // R9  8 scan lines per row
    0, 0,  // R10, R11 cursor shape
    0x30,  // R12 screen at 0xC000
    0,     // R13
};

constexpr uint8_t SKEW_DISPLAY_OFF = 255;   // R8 skew 3 (display off): 255 characters of border

// The widths R3 gives, by the CRTC type.
void sync_widths(crtc_registers& c)
{
    const uint8_t r3 = c.regs[CRTC_R_SYNC_WIDTHS];
    c.hsync_width = r3 & 0x0F;
    // The UM6845R ignores R3 bits 7-4: its VSYNC is always 16 lines.
    c.vsync_width = c.type == CRTC_TYPE_UM6845R ? 16 : r3 >> 4;
    if (c.vsync_width == 0) c.vsync_width = 16;
}

// The display skew R8 loads, by the CRTC type: the UM6845R has none (R8 only
// sets interlace there).
void skew_load(crtc_registers& c)
{
    c.skew = c.type == CRTC_TYPE_UM6845R ? 0 : (c.regs[CRTC_R_MODE] >> 4) & 3;
    if (c.skew == 3) c.skew = SKEW_DISPLAY_OFF;
}

uint8_t type_of(int32_t setting) { return setting == CRTC_TYPE_HD6845S ? CRTC_TYPE_HD6845S : CRTC_TYPE_UM6845R; }

constexpr int CRTC_SELECTIONS = CRTC_SELECT_MASK + 1;  // R0-R31

// crtc_read_rows by register: [type][register].
struct read_answers {
    crtc_read_answer by_type[2][CRTC_SELECTIONS];
};
constexpr read_answers read_answers_build()
{
    read_answers a{};
    for (const crtc_read_row& row : crtc_read_rows)
        for (int r = row.first; r <= row.last; ++r) {
            a.by_type[CRTC_TYPE_HD6845S][r] = row.type0;
            a.by_type[CRTC_TYPE_UM6845R][r] = row.type1;
        }
    return a;
}
constexpr read_answers read_answers_table = read_answers_build();

// Every selection has a row, and only registers that are kept answer with their value.
constexpr bool read_rows_cover_all()
{
    int next = 0;
    for (const crtc_read_row& row : crtc_read_rows) {
        if (row.first != next || row.last < row.first) return false;
        if ((row.type0 == CRTC_READS_VALUE || row.type1 == CRTC_READS_VALUE) && row.last >= CRTC_REGISTER_COUNT)
            return false;
        next = row.last + 1;
    }
    return next == CRTC_SELECTIONS;
}
static_assert(read_rows_cover_all(), "crtc_read_rows: R0-R31 in order, values only of kept registers");

constexpr uint8_t BUS_FLOATING = 0xFF;  // what the Z80 reads when nothing drives the data bus

}  // namespace

void crtc_register_write(uint8_t value)
{
    crtc_registers& c = crtc_state;
    const uint8_t r = c.reg_select;
    if (r >= CRTC_WRITABLE_COUNT) return;
    value &= crtc_register_masks[r];
    // R0, R2 and R3 decide when the line's event ticks come: the fast path
    // plans the rest of the line again; R1 it matches as the ticks run until
    // the line ends. The others act at line starts or on what is drawn, which
    // the fast path reads as it goes.
    if (r == CRTC_R_HDISPLAYED) crtc_r1_written = true;
    else if (r <= CRTC_R_SYNC_WIDTHS) crtc_quiet_forget();
    c.regs[r] = value;
    switch (r) {
    case CRTC_R_SYNC_WIDTHS: sync_widths(c); break;
    case CRTC_R_MODE: skew_load(c); break;
    case CRTC_R_VTOTAL:
    case CRTC_R_MAX_RASTER: crtc_end_matches(c); break;  // acted on at the line end
    case CRTC_R_VADJUST: c.adjust = value & 0x1F; break;
    case CRTC_R_VDISPLAYED:
        // The UM6845R blanks the display at once when R6 is 0; the HD6845S
        // only when vcc next equals it (from row 0 of the next frame).
        if (value == 0 && c.type == CRTC_TYPE_UM6845R) c.flags &= ~CRTC_V_DISPLAY;
        break;
    case CRTC_R_START_HIGH:
    case CRTC_R_START_LOW: {
        // R12 bits 5-4 -> address bits 15-14, R12 bits 3-0 and R13 -> bits 12-1.
        const uint8_t high = c.regs[CRTC_R_START_HIGH];
        c.start_address = ((((high & 0x30u) << 1) | (high & 0x0Fu)) * 256 + c.regs[CRTC_R_START_LOW]) * 2;
        break;
    }
    default: break;
    }
}

uint8_t crtc_read(bool status)
{
    const crtc_registers& c = crtc_state;
    const bool um6845r = c.type == CRTC_TYPE_UM6845R;
    if (status) return um6845r ? crtc_status_um6845r(c) : BUS_FLOATING;
    const uint8_t r = c.reg_select & CRTC_SELECT_MASK;
    switch (read_answers_table.by_type[um6845r ? CRTC_TYPE_UM6845R : CRTC_TYPE_HD6845S][r]) {
    case CRTC_READS_VALUE: return c.regs[r];
    case CRTC_READS_FLOAT: return BUS_FLOATING;
    default: return 0;
    }
}

namespace {

// Whether the next line start leaves the display on (CRTC_V_DISPLAY), as
// crtc_line_start decides it: a new frame turns it on, the row counter
// meeting R6 turns it off.
bool next_line_displayed(const crtc_registers& c)
{
    bool displayed = c.flags & CRTC_V_DISPLAY;
    uint8_t vcc = c.vcc;
    bool frame_start = false;
    if (c.adjust_left > 0) {
        frame_start = c.adjust_left == 1;
    } else if (c.flags & CRTC_ROW_END) {
        if (!(c.flags & CRTC_FRAME_END) || c.adjust > 0) vcc = (vcc + 1) & CRTC_VCC_MASK;
        else frame_start = true;
    }
    if (frame_start) {
        displayed = true;
        vcc = 0;
    }
    return displayed && vcc != c.regs[CRTC_R_VDISPLAYED];
}

}  // namespace

uint8_t crtc_status_um6845r(const crtc_registers& c)
{
    bool blanking = !(c.flags & CRTC_V_DISPLAY);
    // The bit moves ahead of the row counter: after the line's displayed
    // characters into the border, at the line's last character out of it.
    if (!blanking && !(c.flags & CRTC_H_DISPLAY)) blanking = !next_line_displayed(c);
    else if (blanking && (c.flags & CRTC_LINE_END)) blanking = !next_line_displayed(c);
    return blanking ? CRTC_STATUS_VBLANK : 0;
}

void crtc_line_matches() { crtc_end_matches(crtc_state); }

void crtc_type_set(int32_t type)
{
    crtc_quiet_forget();
    crtc_state.type = type_of(type);
    sync_widths(crtc_state);
    skew_load(crtc_state);
}

void crtc_chip_reset()
{
    crtc_state = crtc_registers{};
    crtc_state.type = type_of(cpc_settings.cpc_crtc_type);
    for (uint8_t r = 0; r < sizeof crtc_reset_values; ++r) {
        crtc_state.reg_select = r;
        crtc_register_write(crtc_reset_values[r]);
    }
    crtc_state.reg_select = 0;
    crtc_state.hsync_width_line = crtc_state.hsync_width;
    crtc_state.row_chars = crtc_state.regs[CRTC_R_HDISPLAYED];
    crtc_state.row_address = crtc_state.start_address;
    crtc_state.flags = CRTC_H_DISPLAY | CRTC_V_DISPLAY;
}
