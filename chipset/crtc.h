// The 6845 CRTC: its registers and counters, and crtc_advance, which runs it.
//
// One tick of crtc_advance is one microsecond: one CRTC character of two
// screen bytes. The chip counts characters (hcc, from 0 to R0), scan lines
// within a row (raster, to R9), rows (vcc, to R4, then R5's adjust lines),
// gives HSYNC at R2 for R3's width and VSYNC at row R7, and the screen address
// of each character from R12/R13 (chipset/crtc.cpp). The monitor and the
// drawing that follow its syncs are chipset/raster.h; the quiet spans that
// let crtc_advance run most ticks in one step are chipset/crtc_quiet.cpp.
//
// Modelled: R0-R9 and R12/R13, with R8's display skew and R5's adjust lines,
// and the two CRTC types of CPCs where software tells them apart (the table
// at CRTC_TYPE_HD6845S). Not modelled: interlace and R8's other bits, the
// cursor and light pen (R10, R11, R14-R17 are only stored), the types' finer
// differences in when R4, R7 and R9 writes are seen within a row.
//
// Wiring: the machine's schedule (core/chips_schedule.cpp) calls crtc_advance
// with the Z80's time, in chunks while the CRTC is quiet and before every port
// access; io_write sets reg_select and calls crtc_register_write; io_read
// calls crtc_read and reads crtc_in_vsync (PPI port B). The HSYNC end runs
// the gate array's interrupt counter, which raises z80_regs.int_pending, and
// copies its requested_mode to mode; the monitor ends each frame through
// frame_end_hook (chipset/raster.h).
//
// Entry points: crtc_advance, crtc_register_write, crtc_read, crtc_reset,
// crtc_type_set, crtc_in_vsync, crtc_line_matches.
#pragma once
#include <cassert>
#include <cstdint>

#include "chipset/raster.h"

// crtc_state.flags bits.
constexpr uint32_t CRTC_IN_VSYNC = 0x01;     // VSYNC running
constexpr uint32_t CRTC_IN_HSYNC = 0x02;     // HSYNC running
constexpr uint32_t CRTC_H_DISPLAY = 0x04;    // hcc below R1
constexpr uint32_t CRTC_V_DISPLAY = 0x08;    // vcc below R6
constexpr uint32_t CRTC_LINE_END = 0x10;     // hcc reached R0: the next tick starts a line
constexpr uint32_t CRTC_FRAME_END = 0x20;    // vcc has equalled R4 during this line
constexpr uint32_t CRTC_ROW_END = 0x40;      // the scan-line counter has equalled R9 during this line
constexpr uint32_t CRTC_VSYNC_DONE = 0x100;  // VSYNC already given in this frame
constexpr uint32_t CRTC_FLAGS_ALL = CRTC_IN_VSYNC | CRTC_IN_HSYNC | CRTC_H_DISPLAY | CRTC_V_DISPLAY |
                                    CRTC_LINE_END | CRTC_FRAME_END | CRTC_ROW_END | CRTC_VSYNC_DONE;

constexpr uint8_t CRTC_VCC_MASK = 0x7F;     // the character row counter has 7 bits
constexpr uint8_t CRTC_RASTER_MASK = 0x1F;  // the scan-line counter has 5 bits
constexpr uint8_t CRTC_VSYNC_COUNT_MASK = 0x0F;  // the VSYNC line counter has 4 bits

// Register numbers with side effects.
constexpr uint8_t CRTC_R_HTOTAL = 0;        // R0 last character of a line
constexpr uint8_t CRTC_R_HDISPLAYED = 1;    // R1 displayed characters per line
constexpr uint8_t CRTC_R_HSYNC_POS = 2;     // R2 character at which HSYNC starts
constexpr uint8_t CRTC_R_SYNC_WIDTHS = 3;   // R3 bits 3-0 HSYNC, 7-4 VSYNC width
constexpr uint8_t CRTC_R_VTOTAL = 4;        // R4 last character row of a frame
constexpr uint8_t CRTC_R_VADJUST = 5;       // R5 extra scan lines after the last row
constexpr uint8_t CRTC_R_VDISPLAYED = 6;    // R6 displayed character rows
constexpr uint8_t CRTC_R_VSYNC_POS = 7;     // R7 row at which VSYNC starts
constexpr uint8_t CRTC_R_MODE = 8;          // R8 bits 5-4 display skew
constexpr uint8_t CRTC_R_MAX_RASTER = 9;    // R9 last scan line of a row
constexpr uint8_t CRTC_R_START_HIGH = 12;   // R12 start address, high
constexpr uint8_t CRTC_R_START_LOW = 13;    // R13 start address, low
constexpr int CRTC_REGISTER_COUNT = 18;
constexpr uint8_t CRTC_SELECT_MASK = 0x1F;  // the address register's five bits
constexpr int CRTC_WRITABLE_COUNT = 16;     // R0..R15; R16, R17 (light pen) are read-only

// crtc_state.type: from the setting cpc_crtc_type at reset and by
// crtc_type_set. The two CRTC types of CPCs differ where software tells them
// apart or relies on it:
//
//                      type 0 (HD6845S)          type 1 (UM6845R)
//   reads of &BFxx     crtc_read_rows            crtc_read_rows
//   reads of &BExx     nothing answers: 0xFF     status: bit 5 outside the displayed rows
//   VSYNC width        R3 bits 7-4, 0 = 16       always 16 lines
//   R8 display skew    bits 5-4                  none (R8 is interlace only)
//   start address      taken at frame start      taken at every line start of row 0
//   R6 written as 0    border from row 0 on      border at once, for the frame
//
// Both types give no HSYNC for an HSYNC width of 0.
constexpr uint8_t CRTC_TYPE_HD6845S = 0;    // type 0
constexpr uint8_t CRTC_TYPE_UM6845R = 1;    // type 1
constexpr uint8_t CRTC_STATUS_VBLANK = 0x20;  // type 1's status register: in vertical blanking

// Reads of the data port &BFxx, by the selected register (the address
// register's five bits: R0-R31) and the type. Both chips drive the data bus
// for every selection: a register that cannot be read gives 0, except the
// UM6845R's R31, which no cell answers, so the bus keeps the 0xFF it floats
// at (type tests read R31 and R12 to tell the two apart).
enum crtc_read_answer : uint8_t {
    CRTC_READS_ZERO,   // write-only or absent: 0
    CRTC_READS_VALUE,  // the register as written, cut to crtc_register_masks (R16, R17: the light pen latch, 0)
    CRTC_READS_FLOAT,  // nothing answers: 0xFF
};
struct crtc_read_row {
    uint8_t first, last;      // the registers of the row
    crtc_read_answer type0;   // HD6845S
    crtc_read_answer type1;   // UM6845R
};
constexpr crtc_read_row crtc_read_rows[] = {
    {0, 11, CRTC_READS_ZERO, CRTC_READS_ZERO},     // timing, sync, cursor shape: write-only
    {12, 13, CRTC_READS_VALUE, CRTC_READS_ZERO},   // start address: read back on the HD6845S only
    {14, 15, CRTC_READS_VALUE, CRTC_READS_VALUE},  // cursor address
    {16, 17, CRTC_READS_VALUE, CRTC_READS_VALUE},  // light pen address, read-only (no pen on a CPC: 0)
    {18, 30, CRTC_READS_ZERO, CRTC_READS_ZERO},    // no register
    {31, 31, CRTC_READS_ZERO, CRTC_READS_FLOAT},   // no register; the UM6845R leaves the bus floating
};
// The status port &BExx: the HD6845S has no status register (0xFF, as for
// R31 above); the UM6845R's is crtc_status_um6845r below.

// The bits each register keeps, as on the HD6845S / UM6845 (types 0 and 1):
// a program writing 0xFF everywhere gets the 6845's 7-bit row registers, not
// values its counters can never reach.
constexpr uint8_t crtc_register_masks[CRTC_WRITABLE_COUNT] = {
    0xFF,  // R0  horizontal total
    0xFF,  // R1  horizontal displayed
    0xFF,  // R2  HSYNC position
    0xFF,  // R3  VSYNC width 7-4, HSYNC width 3-0
    0x7F,  // R4  vertical total
    0x1F,  // R5  vertical total adjust
    0x7F,  // R6  vertical displayed
    0x7F,  // R7  VSYNC position
    0xF3,  // R8  cursor skew 7-6, display skew 5-4, interlace 1-0 (bits 3-2 do not exist)
    0x1F,  // R9  maximum raster address
    0x7F,  // R10 cursor blink mode 6-5, cursor start 4-0
    0x1F,  // R11 cursor end
    0x3F,  // R12 start address, high
    0xFF,  // R13 start address, low
    0x3F,  // R14 cursor address, high
    0xFF,  // R15 cursor address, low
};

struct crtc_registers {
    uint32_t flags;            // CRTC_IN_VSYNC .. CRTC_VSYNC_DONE
    uint32_t start_address;    // byte address of the screen start from R12/R13
    uint32_t row_address;      // byte address of the current character row
    uint8_t hcc;               // horizontal character counter
    uint8_t vcc;               // character row counter, 7 bits
    uint8_t raster;            // scan-line counter within the row, 5 bits
    uint8_t hsync_width;       // R3 bits 3-0
    uint8_t hsync_width_line;  // hsync_width copied at each line start
    uint8_t hsync_left;        // HSYNC characters still to run
    uint8_t vsync_width;       // R3 bits 7-4, 0 stored as 16; always 16 on type 1
    uint8_t vsync_count;       // VSYNC lines given so far, 4 bits
    uint8_t adjust;            // R5 & 0x1F
    uint8_t adjust_left;       // vertical adjust lines still to run
    uint8_t skew;              // display delay in characters from R8 bits 5-4; 3 stored as 255; 0 on type 1
    uint8_t row_chars;         // hcc latched when it equals R1
    uint8_t reg_select;        // selected register: the OUT's bits 4-0 (CRTC_SELECT_MASK)
    uint8_t regs[CRTC_REGISTER_COUNT];  // R0..R17 as written, cut to crtc_register_masks; R16, R17 read 0
    uint8_t type;              // CRTC_TYPE_HD6845S or CRTC_TYPE_UM6845R
};
extern crtc_registers crtc_state;

// Screen address of a character, from base = hcc x 2 + row_address and the
// scan line bits rbits = (raster & 7) << 11:
//
//   bit  15 14 | 13 12 11 | 10 ........ 0
//        page  | raster&7 | offset in the 2 KB line block
//
// base modulo 64 KB; a carry into bit 13 moves on to the next 16 KB page
// (+0x4000); then bits 13-11 take bits 2-0 of the scan line within the row.
inline uint32_t crtc_screen_address(uint32_t base, uint32_t rbits)
{
    uint32_t a = base & 0xFFFF;
    a += (a & 0x2000) << 1;
    return (a & 0xC7FF) | rbits;
}

inline uint32_t crtc_raster_bits(const crtc_registers& c) { return uint32_t(c.raster & 7) << 11; }


// The UM6845R's status register (&BExx): 0 but for bit 5
// (CRTC_STATUS_VBLANK), vertical blanking, set outside the displayed rows
// (R6). Its edges are the display's, not the row counter's: it rises one
// character after the last displayed character of the last displayed row
// (hcc = R1 on that row's last line, when H_DISPLAY ends) and falls on the
// last character (hcc = R0) before the first line of the next frame, so a
// program polling it between VSYNCs sees both edges even when the VSYNC
// starts on the first border row (R7 = R6). R6 = 0 on this type blanks at
// once and keeps the bit set. Bit 6, the light pen strobe, stays 0. From the
// counters, flags and registers of c (settled).
uint8_t crtc_status_um6845r(const crtc_registers& c);

void crtc_register_write(uint8_t value);
// A read of the CRTC's data port (&BFxx), or of its status port (&BExx) when
// status is true, as the chip of crtc_state.type answers it (crtc_read_rows).
uint8_t crtc_read(bool status);
// Resets the CRTC with the type of cpc_settings.cpc_crtc_type (0 or 1; any
// other value: type 1).
void crtc_reset();
// Another CRTC type from now on (0 or 1; any other value: type 1), with the
// fields it derives from the registers.
void crtc_type_set(int32_t type);
// Marks the matches of R9 and R4 with the current counters in the line's
// flags (CRTC_ROW_END, CRTC_FRAME_END), as the chip does all along a line;
// for counters set from outside (snapshots).
void crtc_line_matches();

// ---- crtc_advance and its line plans (chipset/crtc_quiet.cpp) ----
//
// crtc_advance runs ticks in bulk between the ticks on which something
// happens (an R0, R1 or R2 match, a line start, the host line start and the
// end of an HSYNC, a tick that may arm a host line, the free-running
// monitor's frame end): those are worked out ahead for the rest of a line at
// a time (a line plan, kept while the next lines start in the same state) and
// run as ticks of their own (crtc_tick); the others only count, count HSYNC
// characters or draw. The counters are exact whenever crtc_advance returns.
// Whatever changes the registers, the counters, the window's fields, the
// palette or the render target between ticks calls crtc_quiet_forget, so that
// the rest of the line is planned again from the state it leaves.

extern bool crtc_driven;     // false until the first reset: crtc_advance then runs nothing
extern bool crtc_plan_valid; // the plan holds for the state now
extern bool crtc_r1_written; // R1 written since the line started: its match is worked out as the ticks run
void crtc_advance(uint32_t us);  // runs us ticks (us >= 0)

inline void crtc_quiet_forget() { crtc_plan_valid = false; }

inline bool crtc_in_vsync() { return crtc_state.flags & CRTC_IN_VSYNC; }

// What the chips' budget may run through, from the state now: the ticks in
// which the CRTC does nothing the CPU sees at once (no HSYNC end that raises
// an interrupt or ends a frame, no frame end of the free-running monitor;
// the rest, drawing included, crtc_advance runs through when the chips catch
// up), over at most `lines` line starts, and the screen bytes the displayed
// characters among them may read. UINT32_MAX ticks before the first reset.
//
// The bytes are kept by 2 KB block of the base 64 KB (crtc_drawn): in each
// block marked, one range that holds every byte read there (a line's
// displayed characters lie in one block, or two where they run past its
// end); drawn_first..drawn_end spans them all (equal: none).
constexpr uint32_t CRTC_DRAWN_BLOCKS = 32;  // 2 KB blocks of the base 64 KB
struct crtc_drawn_blocks {
    uint32_t mask;                      // bit b: block b holds bytes read
    uint16_t lo[CRTC_DRAWN_BLOCKS];     // their first offset in the block
    uint16_t hi[CRTC_DRAWN_BLOCKS];     // one past their last
};
extern crtc_drawn_blocks crtc_drawn;
struct crtc_horizon_span {
    uint32_t ticks;
    uint32_t drawn_first;  // address of the first byte read, in the base 64 KB
    uint32_t drawn_end;    // one past the last
    bool line_limited;     // cut by the number of line starts
};
crtc_horizon_span crtc_horizon(uint32_t lines);
// Whether the byte at address a of the base 64 KB is among those the last
// horizon marked.
inline bool crtc_drawn_holds(uint32_t a)
{
    const uint32_t block = a >> 11, offset = a & 0x7FF;
    return a < 0x10000 && (crtc_drawn.mask >> block & 1) && offset >= crtc_drawn.lo[block] &&
           offset < crtc_drawn.hi[block];
}
