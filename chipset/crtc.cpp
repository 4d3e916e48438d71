#include "chipset/crtc.h"

#include <cassert>

#include <cstring>
#include <utility>

#include "chipset/gate_array.h"
#include "chipset/render.h"
#include "core/settings.h"
#include "app/startup.h"
#include "core/z80.h"

crtc_registers crtc_state;
monitor_registers monitor_state;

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

constexpr uint32_t VSYNC_GA_DELAY = 2;      // HSYNC ends before the interrupt counter resyncs
constexpr uint32_t VSYNC_FRAME_WAIT = 2;    // HSYNC ends before the frame countdown runs
constexpr uint32_t FRAME_COUNTDOWN = 4;     // further HSYNC ends to the frame end
constexpr uint8_t INT_LINES = 52;           // HSYNC ends per interrupt
constexpr uint8_t INT_RESYNC_MIN = 32;      // lines needed at the resync for an interrupt
constexpr uint8_t SKEW_DISPLAY_OFF = 255;   // R8 skew 3 (display off): 255 characters of border

// A host line of chars characters can be drawn at the row pointer: the
// target has a whole row left from there and the line fits the row. This is
// what keeps every store inside the render target, whatever the window's
// fields say (a reset or a render mode change may leave them out of step
// with window_offset until the next frame end).
inline bool line_drawable(uint32_t chars)
{
    const uint8_t* row = cpc_settings.line_pointer;
    return row && row + cpc_settings.pitch_words * 4 <= cpc_settings.target_end &&
           cpc_settings.render_index + (chars << render_char_shift) <= cpc_settings.pitch_words;
}

// Back to the window's first row.
inline void target_rewind()
{
    cpc_settings.line_pointer =
        cpc_settings.target_pixels ? cpc_settings.target_pixels + cpc_settings.window_offset : nullptr;
}

// A new frame: from the start address, row 0, scan line 0.
inline void frame_start(crtc_registers& c)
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
inline void end_matches(crtc_registers& c)
{
    if (c.adjust_left > 0) return;
    if (c.raster == c.regs[CRTC_R_MAX_RASTER]) c.flags |= CRTC_ROW_END;
    if (c.vcc == c.regs[CRTC_R_VTOTAL]) c.flags |= CRTC_FRAME_END;
}

// A new character line: the previous tick was the line's last character.
//
// The line just ended was its row's last when R9 matched during it, the
// frame's last when R4 matched too (end_matches). Both counters only count up,
// so a program that writes R9 or R4 below the current count runs them on to
// their width (31, 127), round to 0 and up to the register value. The row
// address moves on by the row's characters when R1 was reached on the row's
// last line.
//
// A VSYNC starts when vcc equals R7 at a line start, once per frame. The gate
// array's interrupt resync and the monitor's frame countdown see only its
// rising edge: a VSYNC that ends at a line start and starts again at the same
// one (frames shorter than the VSYNC) is one unbroken sync.
[[gnu::noinline]] void line_start()
{
    crtc_registers& c = crtc_state;
    monitor_state.hsync_delay_line = monitor_state.hsync_delay_reload;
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
        if (--c.adjust_left == 0) frame_start(c);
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
            frame_start(c);
        }
    } else {
        c.raster = (c.raster + 1) & CRTC_RASTER_MASK;
    }
    end_matches(c);
    // The UM6845R takes R12/R13 at every line start of row 0, the HD6845S only
    // when a frame starts.
    if (c.vcc == 0 && c.type == CRTC_TYPE_UM6845R && c.adjust_left == 0) c.row_address = c.start_address;
    if (c.vcc == c.regs[CRTC_R_VDISPLAYED]) c.flags &= ~CRTC_V_DISPLAY;
    if (c.vcc == c.regs[CRTC_R_VSYNC_POS] && !(c.flags & (CRTC_IN_VSYNC | CRTC_VSYNC_DONE))) {
        c.flags |= CRTC_IN_VSYNC;
        c.vsync_count = 0;
        if (!vsync_before) {
            gate_array_state.vsync_delay = VSYNC_GA_DELAY;
            monitor_state.frame_countdown = FRAME_COUNTDOWN;
            monitor_state.vsync_wait = VSYNC_FRAME_WAIT;
        }
    }
    c.flags |= CRTC_H_DISPLAY;
}

// The monitor starts a host line: the next row of the window, the row's
// first pixel, the host character position from 0.
void host_line_start()
{
    monitor_registers& m = monitor_state;
    const uint32_t old_line = cpc_settings.host_line++;
    // The window's first line has been drawn once lines_left is below
    // window_lines. The pointer never leaves the window's rows: host lines
    // that start without drawing (CRTC reprogrammed mid-frame) could
    // otherwise push it past the end of the target.
    if (old_line < MONITOR_HOST_LINES && m.lines_left > 0 && m.lines_left < m.window_lines &&
        cpc_settings.line_pointer) {
        const uint32_t row_bytes = cpc_settings.pitch_words * 4;
        const size_t window_bytes = size_t(cpc_settings.window_offset) + size_t(m.window_lines) * row_bytes;
        const size_t target_bytes = size_t(cpc_settings.target_end - cpc_settings.target_pixels);
        const uint8_t* window_end = cpc_settings.target_pixels + (window_bytes < target_bytes ? window_bytes : target_bytes);
        if (cpc_settings.line_pointer + row_bytes < window_end) cpc_settings.line_pointer += row_bytes;
    }
    m.hsync_ticks = 3;
    cpc_settings.render_index = 0;
    m.char_pos = 0;
}

// A frame end, from the VSYNC countdown or the free-running monitor: the host
// raster back to the top, the free-running countdown from the start, then the
// handler. frame_end_handler rewinds the target too; rewinding here as well
// keeps the engine inside the target whatever the handler does.
void frame_end_call()
{
    monitor_state.free_run_left = MONITOR_FREE_RUN_TICKS;
    cpc_settings.host_line = 0;
    cpc_settings.render_index = 0;
    target_rewind();
    frame_end_handler();
}

// The end of an HSYNC: the mode change, the frame countdown, the interrupt
// counter. The frame end is handled last, so that a reset or a snapshot load
// made by frame_end_handler is not touched by the rest of this HSYNC end.
[[gnu::noinline]] void hsync_end()
{
    monitor_registers& m = monitor_state;
    gate_array_registers& ga = gate_array_state;
    crtc_state.flags &= ~CRTC_IN_HSYNC;
    ga.mode = ga.requested_mode;
    ++m.hsync_total;
    if (m.vsync_wait > 0) --m.vsync_wait;
    const bool frame_end =
        m.vsync_wait == 0 && m.frame_countdown > 0 && --m.frame_countdown == 0 && m.hsync_total > m.frame_guard;
    ++ga.line_count;
    if (ga.vsync_delay > 0 && --ga.vsync_delay == 0) {
        // Two lines into VSYNC: resynchronise; interrupt only if 32 lines have passed.
        if (ga.line_count >= INT_RESYNC_MIN) z80_regs.int_pending = 1;
        ga.line_count = 0;
    } else if (ga.line_count == INT_LINES) {
        z80_regs.int_pending = 1;
        ga.line_count = 0;
    }
    if (frame_end) frame_end_call();
}

// The R2 match: an HSYNC of the line's width starts; its characters are the
// following ticks.
inline void hsync_begin(crtc_registers& c)
{
    c.flags |= CRTC_IN_HSYNC;
    c.hsync_left = c.hsync_width_line;
    monitor_state.hsync_ticks = 0;
    monitor_state.hsync_delay_left = monitor_state.hsync_delay_line;
}

// One character of HSYNC.
inline void hsync_tick()
{
    monitor_registers& m = monitor_state;
    if (m.hsync_ticks < 2) ++m.hsync_ticks;
    else if (m.hsync_ticks == 2 && --m.hsync_delay_left == 0) host_line_start();
    if (--crtc_state.hsync_left == 0) hsync_end();
}


constexpr uint32_t DISPLAY_BOTH = CRTC_H_DISPLAY | CRTC_V_DISPLAY;

// Runs of characters, W host words per screen byte: BYTE_WORDS_SCREEN or
// BYTE_WORDS_NATIVE (render_byte_words), each a whole number of 64-bit stores.
template <uint32_t W>
inline void border_run(uint32_t* out, uint32_t n, uint32_t colour)
{
    const uint64_t pair = colour * 0x100000001ull;
    do {
        for (uint32_t i = 0; i < 2 * W; i += 2) std::memcpy(out + i, &pair, 8);
        out += 2 * W;
    } while (--n);
}

template <uint32_t W>
inline void display_run(uint32_t* out, const uint8_t* bytes, const uint8_t* end, const uint32_t* words)
{
    do {
        std::memcpy(out, words + size_t(bytes[0]) * W, 4 * W);
        std::memcpy(out + W, words + size_t(bytes[1]) * W, 4 * W);
        bytes += 2;
        out += 2 * W;
    } while (bytes != end);
}

// The drawing of a tick with a character to draw: border or two screen bytes.
[[gnu::noinline]] void draw_char(crtc_registers& c)
{
    --monitor_state.chars_left;
    const uint32_t words = render_char_words();
    uint32_t* out = reinterpret_cast<uint32_t*>(cpc_settings.line_pointer) + cpc_settings.render_index;
    cpc_settings.render_index += words;
    bool border = (c.flags & DISPLAY_BOTH) != DISPLAY_BOTH;
    if (!border && c.skew > 0) {
        --c.skew;
        border = true;
    }
    if (border) {
        if (!cpc_settings.cpc_display_border) return;
        const uint32_t colour = gate_array_state.palette[BORDER_PEN];
        if (words == 2 * BYTE_WORDS_NATIVE) border_run<BYTE_WORDS_NATIVE>(out, 1, colour);
        else border_run<BYTE_WORDS_SCREEN>(out, 1, colour);
        return;
    }
    const uint32_t a = crtc_screen_address(uint32_t(c.hcc) * 2 + c.row_address, crtc_raster_bits(c));
    const uint32_t* table = mode_words(gate_array_state.mode, gate_array_state.palette);
    const uint8_t* bytes = ram_base + a;  // a is even: a + 1 stays in the 64 KB
    if (words == 2 * BYTE_WORDS_NATIVE) display_run<BYTE_WORDS_NATIVE>(out, bytes, bytes + 2, table);
    else display_run<BYTE_WORDS_SCREEN>(out, bytes, bytes + 2, table);
}

// The drawing of a tick with nothing left to draw on this host line: arm the
// line (or the window) at first_char. Nothing is drawn without a render target, nor
// beyond the row's end (only possible when the host line started while the
// previous line was still being drawn).
inline void line_arm()
{
    monitor_registers& m = monitor_state;
    if (m.lines_left > 0) {
        --m.lines_left;
        if (line_drawable(m.line_chars)) m.chars_left = m.line_chars;
    } else if (cpc_settings.host_line == m.first_line) {
        m.lines_left = m.window_lines;
    }
}

// One tick: counters, syncs, register matches, then the drawing.
void tick()
{
    crtc_registers& c = crtc_state;
    ++c.hcc;
    ++monitor_state.char_pos;
    if (c.flags & (CRTC_LINE_END | CRTC_IN_HSYNC)) {
        if (c.flags & CRTC_LINE_END) line_start();
        if (c.flags & CRTC_IN_HSYNC) hsync_tick();
    }
    const uint8_t hcc = c.hcc;
    if (hcc == c.regs[CRTC_R_HSYNC_POS] && c.hsync_width_line > 0) hsync_begin(c);
    if (hcc == c.regs[CRTC_R_HDISPLAYED]) {
        c.row_chars = hcc;
        c.flags &= ~CRTC_H_DISPLAY;
    }
    if (hcc == c.regs[CRTC_R_HTOTAL]) c.flags |= CRTC_LINE_END;
    if (monitor_state.chars_left > 0) draw_char(c);
    else if (monitor_state.char_pos == monitor_state.first_char) line_arm();
}

// ---- Quiet stretches ----
//
// Most ticks only move hcc and char_pos, count HSYNC characters or draw one
// character. quiet_span works out how many of the next ticks are of that kind
// (no HSYNC end, no arming of a host line that starts drawing; while drawing
// no HSYNC, no skew, no R2 match and no line start; a host line start only
// among HSYNC characters), and crtc_advance runs them in one step: the result
// is exactly that of the ticks one by one.
//
// A span that draws nothing runs through R1 and R0 matches, line starts and
// an arming that starts no drawing. Their effects are applied when the span
// ends, is forgotten or settled (crtc_settle): with one line start at most
// from slots set when the span is granted, otherwise by replaying its ticks
// from match to match (replay_to); the arming's outcome is worked out when
// the span is granted. A span that reaches its line's end outside HSYNC goes on
// into the next line (line_fold): up to that line's HSYNC end, or, when the
// lines have no HSYNC, on through any number of lines. One that starts
// outside HSYNC runs on through the R2 match into the HSYNC (hsync_pre: the
// ticks up to and with the match). A drawing span runs through the R0 match
// on its last tick, and through the R1 match in the vertical border. So an
// undrawn line of the standard screen takes one event, its HSYNC end.

uint32_t span_granted;     // the span's ticks as granted
// A span through more than one line start is replayed.
bool replay_on;            // the span is replayed
uint32_t replay_next;      // the span's tick (1 = its first) of its next match or line start
uint32_t replay_done;      // ticks of the span replayed so far
uint32_t replay_hcc;       // hcc after them
// Other spans keep their effects by their ticks (1 = the span's first; 0: none).
uint32_t slot_r1;          // an R1 match before the line end
uint32_t slot_end;         // the R0 match: CRTC_LINE_END
uint32_t slot_line;        // the line start, on the tick after slot_end
uint32_t slot_r1_next;     // the R1 match of the line started
uint32_t pending_arm_at;   // the span's tick (1 = its first) of an arming without drawing; 0: none
uint32_t pending_lines;    // lines_left after that arming
uint32_t hsync_pre;        // ticks of the span before its HSYNC starts (0: none or started)
uint32_t host_start_at;    // tick of the span whose HSYNC starts the host line (0: none)
uint32_t hsync_end_at;     // tick of the span that ends its HSYNC (0: the span stops before any)
uint32_t span_to_r1;       // the span's tick of the R1 match, then of the R0 match (line_end)
uint32_t span_to_r0;

// Ticks from now to the one on which hcc equals r: 1..256 (hcc only counts
// up, modulo 256, between line starts).
inline uint32_t ticks_to(uint32_t hcc, uint8_t r) { return uint32_t(uint8_t(r - hcc - 1)) + 1u; }
constexpr uint32_t NO_MATCH = 257;  // beyond any span: spans end on the line's last tick

// The quiet HSYNC ticks from an HSYNC state (its characters left, hsync_ticks
// and hsync_delay_left), with the ticks before an arming (to_arm, as the
// arming would fall with char_pos counting on): up to the HSYNC's end, with
// the host line start among them when it falls before its end. The start then
// sets char_pos to 0, and the arming falls first_char ticks later (unless
// first_char is 0, when it falls on the start's own tick: the span stops
// before the start then).
//
// With fold_to (>= hsync_left > 0) the span runs on through the HSYNC's end
// (hsync_left ticks from now) up to fold_to ticks from now, counting only;
// the host line start can then fall on any tick up to the end.
inline uint32_t hsync_quiet_ticks(uint32_t hsync_left, uint32_t counted, uint32_t delay_left, uint32_t to_arm,
                                  uint32_t fold_to = 0)
{
    const monitor_registers& m = monitor_state;
    uint32_t quiet = hsync_left ? hsync_left - 1u : 255u;  // 0 runs round to 255 first
    const uint32_t last_hsync = fold_to ? hsync_left : quiet;  // the last tick that may start the host line
    if (fold_to) quiet = fold_to;
    if (counted <= 2 && delay_left > 0) {
        const uint64_t start = uint64_t(2 - counted) + delay_left;  // the tick that starts the host line
        if (start > last_hsync) {
            // no host line start among the span's HSYNC characters
        } else if (start - 1 <= to_arm && m.first_char > 0) {
            // Arming only first_char ticks after the start.
            to_arm = uint32_t(start) + m.first_char - 1;
            if (to_arm < uint32_t(start)) to_arm = UINT32_MAX;  // first_char near 2^32: no arming
        } else {
            quiet = uint32_t(start - 1);
        }
    }
    return quiet < to_arm ? quiet : to_arm;
}

// Whether the next HSYNC end, with no line start before it, changes only
// counters: it raises no interrupt (the 52nd line or the resync) and ends no
// frame. A span may then run through it (hsync_end_at). Not while an
// interrupt is requested: its acknowledge reads line_count before the chips
// catch up with the instructions behind them. Register and gate array writes
// in the span only bring line_count down or leave these counters alone.
inline bool hsync_end_quiet()
{
    const gate_array_registers& ga = gate_array_state;
    const monitor_registers& m = monitor_state;
    return !z80_regs.int_pending && ga.vsync_delay != 1 && uint8_t(ga.line_count + 1) < INT_LINES &&
           !(m.frame_countdown == 1 && m.vsync_wait <= 1);
}

// Where the granted drawing ticks draw, worked out when they are granted:
// the host words of the next character and, for displayed characters, the
// screen address of the next one and the byte table of the mode. A span of
// displayed characters never leaves its 2 KB line block, so its screen
// addresses follow each other two by two.
uint32_t* run_out;
uint32_t run_address;
const uint32_t* run_words;

// The quiet ticks from now and what they do (crtc_quiet_kind); for drawing
// ticks with the run's place (run_out ..).
// An undrawn span that reaches the line's last tick outside HSYNC goes on
// into the next line, which starts on tick line_at: up to that line's last
// tick, its HSYNC end or an arming that starts drawing, as undrawn_span does
// for a line in progress; when its lines have no HSYNC (width 0 or R2 beyond
// R0), through any number of lines up to such an arming. The lines' HSYNC
// width, delay and matches are those of the registers now: writing R0-R3
// forgets the span. Returns the span's ticks.
uint32_t line_fold(uint32_t line_at, uint32_t to_arm, bool arm_draws, uint32_t& kind)
{
    const crtc_registers& c = crtc_state;
    const uint8_t r0 = c.regs[CRTC_R_HTOTAL], r2 = c.regs[CRTC_R_HSYNC_POS];
    const bool hsync = c.hsync_width && r2 <= r0;
    uint32_t n = hsync ? line_at + r0 - 1 : UINT32_MAX - 1;  // before the line's R0 match (R0 > 0)
    if (arm_draws && to_arm < n) n = to_arm;
    if (hsync && line_at + r2 <= n) {
        const uint32_t r2_at = line_at + r2;
        kind = CRTC_QUIET_HSYNC;
        hsync_pre = r2_at;
        if (monitor_state.hsync_delay_reload > 0) host_start_at = r2_at + 2 + monitor_state.hsync_delay_reload;
        const uint32_t q = hsync_quiet_ticks(c.hsync_width, 0, monitor_state.hsync_delay_reload, to_arm - r2_at);
        if (r2_at + q < n) n = r2_at + q;
    }
    return n;
}

// The quiet ticks of a span that draws nothing (chars_left is 0), from a
// tick that set no CRTC_LINE_END.
uint32_t undrawn_span(uint32_t& kind)
{
    const crtc_registers& c = crtc_state;
    const monitor_registers& m = monitor_state;
    const uint32_t h = c.hcc;
    const uint32_t line_end = ticks_to(h, c.regs[CRTC_R_HTOTAL]);
    span_to_r0 = line_end;
    span_to_r1 = ticks_to(h, c.regs[CRTC_R_HDISPLAYED]);
    uint32_t n = line_end;  // the line's last tick at most
    const uint32_t r2_at = c.hsync_width_line ? ticks_to(h, c.regs[CRTC_R_HSYNC_POS]) : NO_MATCH;
    const uint32_t to_arm = m.first_char - m.char_pos - 1;  // ticks before the arming
    if (c.flags & CRTC_IN_HSYNC) {
        kind = CRTC_QUIET_HSYNC;
        if (r2_at <= n) n = r2_at - 1;  // an R2 match restarts the HSYNC
        const bool fold = c.hsync_left > 0 && c.hsync_left <= n && hsync_end_quiet();
        const uint32_t limit =
            hsync_quiet_ticks(c.hsync_left, m.hsync_ticks, m.hsync_delay_left, to_arm, fold ? n : 0);
        if (limit < n) n = limit;
        if (fold && n >= c.hsync_left) hsync_end_at = c.hsync_left;
    } else {
        // An arming that starts drawing ends the span before it.
        const bool arm_draws = m.lines_left > 0 && line_drawable(m.line_chars);
        if (arm_draws && to_arm < n) n = to_arm;
        if (r2_at <= n) {
            // On into the HSYNC, which starts with the line's width and delay
            // (the arming then as in any HSYNC, from the same to_arm).
            kind = CRTC_QUIET_HSYNC;
            hsync_pre = r2_at;
            if (m.hsync_delay_line > 0) host_start_at = r2_at + 2 + m.hsync_delay_line;
            // Through its end too when that falls within the line.
            const uint32_t w = c.hsync_width_line;
            const bool fold = r2_at + w <= n && hsync_end_quiet();
            const uint32_t q = hsync_quiet_ticks(w, 0, m.hsync_delay_line, to_arm - r2_at, fold ? n - r2_at : 0);
            if (r2_at + q < n) n = r2_at + q;
            if (fold && q >= w) hsync_end_at = r2_at + w;
        } else if (n == line_end && c.regs[CRTC_R_HTOTAL] > 0) {
            n = line_fold(n + 1, to_arm, arm_draws, kind);
        }
        // A host line start on or before the arming's tick sets char_pos
        // back to 0: that arming never comes (the next one lies beyond the
        // span, hsync_quiet_ticks saw to that).
        const bool start_first = host_start_at && host_start_at <= n && host_start_at <= to_arm + 1;
        if (to_arm < n && !start_first) {
            pending_arm_at = to_arm + 1;
            pending_lines = m.lines_left > 0 ? m.lines_left - 1
                            : cpc_settings.host_line == m.first_line ? m.window_lines : 0;
        }
    }
    return n;
}

uint32_t quiet_span(uint32_t& kind)
{
    const crtc_registers& c = crtc_state;
    const monitor_registers& m = monitor_state;
    kind = CRTC_QUIET_COUNT;
    hsync_pre = 0;
    host_start_at = 0;
    hsync_end_at = 0;
    pending_arm_at = 0;
    if (c.flags & CRTC_LINE_END) return 0;
    if (m.chars_left == 0) return undrawn_span(kind);
    if ((c.flags & CRTC_IN_HSYNC) || c.skew) return 0;
    const uint32_t h = c.hcc;
    const uint32_t line_end = ticks_to(h, c.regs[CRTC_R_HTOTAL]);
    span_to_r0 = line_end;
    uint32_t n = line_end;
    if (c.hsync_width_line) {
        const uint32_t r2_at = ticks_to(h, c.regs[CRTC_R_HSYNC_POS]);
        if (r2_at <= n) n = r2_at - 1;
    }
    // R1 turns displayed characters into border; in the vertical border it
    // changes nothing drawn.
    const uint32_t r1_at = ticks_to(h, c.regs[CRTC_R_HDISPLAYED]);
    span_to_r1 = r1_at;
    const bool r1_pending = !(c.flags & CRTC_V_DISPLAY);
    if (r1_at <= n && !r1_pending) n = r1_at - 1;
    if (m.chars_left < n) n = m.chars_left;
    const uint32_t before_wrap = 255u - c.hcc;  // drawn characters never cross an hcc wrap
    if (before_wrap < n) n = before_wrap;
    run_out = reinterpret_cast<uint32_t*>(cpc_settings.line_pointer) + cpc_settings.render_index;
    if ((c.flags & DISPLAY_BOTH) != DISPLAY_BOTH) {
        kind = CRTC_QUIET_BORDER;
        return n;
    }
    const uint32_t base = (uint32_t(c.hcc) + 1) * 2 + c.row_address;
    const uint32_t in_block = (0x800 - (base & 0x7FF)) / 2;  // characters to the block's end
    if (in_block < n) n = in_block;
    run_address = crtc_screen_address(base, crtc_raster_bits(c));
    run_words = mode_words(gate_array_state.mode, gate_array_state.palette);
    kind = CRTC_QUIET_DISPLAY;
    return n;
}

// After a tick: the monitor's own frame end once MONITOR_FREE_RUN_TICKS have
// passed without one, then the quiet ticks from now. They never reach past the
// next free-running frame end, which therefore always falls on a tick of its
// own, and the countdown is charged for them at once.
uint32_t after_tick()
{
    monitor_registers& m = monitor_state;
    if (--m.free_run_left == 0) frame_end_call();
    uint32_t kind;
    uint32_t quiet = quiet_span(kind);
    crtc_quiet_kind = kind;
    if (quiet >= m.free_run_left) {
        quiet = m.free_run_left - 1;
        if (pending_arm_at > quiet) pending_arm_at = 0;  // then on a tick of its own
        if (hsync_end_at > quiet) hsync_end_at = 0;
    }
    m.free_run_left -= quiet;
    span_granted = quiet;
    // quiet_span left the ticks of the line's R1 and R0 matches when it granted any.
    const uint32_t to_r1 = span_to_r1, to_r0 = span_to_r0;
    const uint32_t first = to_r1 < to_r0 ? to_r1 : to_r0;
    if (quiet < first || quiet == 0) {  // no match among the span's ticks: nothing held back but an arming
        crtc_pending = pending_arm_at;
        return quiet;
    }
    const crtc_registers& c = crtc_state;
    const uint32_t r0 = c.regs[CRTC_R_HTOTAL], r1 = c.regs[CRTC_R_HDISPLAYED];
    if (quiet >= to_r0 + 1 + r0) {
        // Through more than one line start: replayed.
        replay_on = true;
        replay_next = first;
        replay_done = 0;
        replay_hcc = c.hcc;
    } else {
        if (to_r1 <= quiet && to_r1 <= to_r0) slot_r1 = to_r1;
        if (to_r0 <= quiet) slot_end = to_r0;
        if (to_r0 < quiet) {
            slot_line = to_r0 + 1;
            if (slot_line + r1 <= quiet) slot_r1_next = slot_line + r1;
        }
    }
    crtc_pending = replay_on || slot_r1 || slot_end || pending_arm_at;
    return quiet;
}

// One tick and the quiet ticks after it, apart from the loop so that the
// loop keeps few registers.
[[gnu::noinline]] uint32_t event_tick()
{
    if (crtc_pending) crtc_pending_forget();  // the span before ran to its end
    tick();
    return after_tick();
}

}  // namespace

// Until the first reset every tick counts as quiet: a machine that was never
// reset (the CP/M harness, the Z80 benchmark) drives no CRTC.
uint32_t crtc_quiet_left = UINT32_MAX;
uint32_t crtc_quiet_kind = CRTC_QUIET_COUNT;
uint32_t crtc_pending;

namespace {

// The span's ticks replayed up to its run-th: R1 and R0 matches and line
// starts, as the ticks make them (no R2 match falls among them), hcc last.
void replay_to(uint32_t run)
{
    crtc_registers& c = crtc_state;
    const uint32_t r0 = c.regs[CRTC_R_HTOTAL], r1 = c.regs[CRTC_R_HDISPLAYED];
    uint32_t t = replay_done, h = replay_hcc;
    while (t < run) {
        if (c.flags & CRTC_LINE_END) {
            ++t;
            line_start();
            h = 0;
        } else {
            const uint32_t to_r1 = ticks_to(h, uint8_t(r1)), to_r0 = ticks_to(h, uint8_t(r0));
            const uint32_t d = to_r1 < to_r0 ? to_r1 : to_r0;
            if (d > run - t) {
                h = (h + run - t) & 0xFF;
                t = run;
                break;
            }
            t += d;
            h = (h + d) & 0xFF;
        }
        if (h == r1) {
            c.row_chars = uint8_t(r1);
            c.flags &= ~CRTC_H_DISPLAY;
        }
        if (h == r0) c.flags |= CRTC_LINE_END;
    }
    replay_done = t;
    replay_hcc = h;
    c.hcc = uint8_t(h);
    if (c.flags & CRTC_LINE_END) {
        replay_next = t + 1;
    } else {
        const uint32_t to_r1 = ticks_to(h, uint8_t(r1)), to_r0 = ticks_to(h, uint8_t(r0));
        replay_next = t + (to_r1 < to_r0 ? to_r1 : to_r0);
    }
}

}  // namespace

void crtc_pending_settle()
{
    const uint32_t run = span_granted - crtc_quiet_left;
    crtc_registers& c = crtc_state;
    if (replay_on) {
        if (run >= replay_next) replay_to(run);
    } else {
        if (slot_r1 && slot_r1 <= run) {
            c.row_chars = c.regs[CRTC_R_HDISPLAYED];
            c.flags &= ~CRTC_H_DISPLAY;
            slot_r1 = 0;
        }
        if (slot_end && slot_end <= run) {
            c.flags |= CRTC_LINE_END;
            slot_end = 0;
        }
        if (slot_line && slot_line <= run) {
            line_start();
            c.hcc = uint8_t(run - slot_line);
            slot_line = 0;
        }
        if (slot_r1_next && slot_r1_next <= run) {
            c.row_chars = c.regs[CRTC_R_HDISPLAYED];
            c.flags &= ~CRTC_H_DISPLAY;
            slot_r1_next = 0;
        }
    }
    if (pending_arm_at && pending_arm_at <= run) {
        monitor_state.lines_left = pending_lines;  // touches nothing a replay reads
        pending_arm_at = 0;
    }
}

void crtc_pending_forget()
{
    crtc_pending_settle();
    replay_on = false;
    slot_r1 = slot_end = slot_line = slot_r1_next = 0;
    pending_arm_at = 0;
    crtc_pending = 0;
}

namespace {

// The HSYNC counting of n quiet ticks; a host line start among them is
// followed by after ticks that only count char_pos.
void hsync_count(uint32_t n, uint32_t after)
{
    crtc_registers& c = crtc_state;
    monitor_registers& m = monitor_state;
    if (hsync_pre) {
        // Ticks before the span's HSYNC starts, the R2 match's tick the last.
        if (n < hsync_pre) {
            hsync_pre -= n;
            return;
        }
        n -= hsync_pre;
        hsync_pre = 0;
        // A line start before the HSYNC (its width) and an arming among the
        // counting ticks (lines_left, for host_line_start) first.
        if (crtc_pending) crtc_pending_settle();
        hsync_begin(c);
        if (n == 0) return;
    }
    c.hsync_left = uint8_t(c.hsync_left - n);
    const uint32_t counted = m.hsync_ticks;
    if (counted > 2) return;
    if (counted < 2) {
        const uint32_t counting = 2 - counted;  // ticks that only count hsync_ticks
        if (n <= counting) {
            m.hsync_ticks = counted + n;
            return;
        }
        m.hsync_ticks = 2;
        n -= counting;
    }
    if (m.hsync_delay_left == 0 || n < m.hsync_delay_left) {
        m.hsync_delay_left -= n;  // 0 runs round: no host line start in this HSYNC
        return;
    }
    // The host line started n - hsync_delay_left ticks before the run's end.
    const uint32_t since_start = n - m.hsync_delay_left;
    m.hsync_delay_left = 0;
    host_line_start();
    m.char_pos = since_start + after;
}

}  // namespace

void crtc_quiet_hsync(uint32_t n)
{
    if (hsync_end_at) {
        const uint32_t run = span_granted - crtc_quiet_left;  // the span's ticks run, these included
        if (run >= hsync_end_at) {
            // Through the HSYNC's end: its ticks, the end, then only counting.
            const uint32_t after = run - hsync_end_at;
            hsync_end_at = 0;
            crtc_quiet_kind = CRTC_QUIET_COUNT;
            hsync_count(n - after, after);
            hsync_end();  // neither an interrupt nor a frame end (hsync_end_quiet)
            return;
        }
    }
    hsync_count(n, 0);
}

// The characters at hcc - n + 1 .. hcc, from where the last run stopped.
void crtc_quiet_draw(uint32_t n)
{
    // A drawing span never passes the characters left or the row's end.
    assert(n <= monitor_state.chars_left);
    const uint32_t shift = render_char_shift;
    const uint32_t run_words_count = n << shift;
    assert(cpc_settings.render_index + run_words_count <= cpc_settings.pitch_words);
    monitor_state.chars_left -= n;
    cpc_settings.render_index += run_words_count;
    uint32_t* out = run_out;
    run_out = out + run_words_count;
    const bool native = shift == 3;
    if (crtc_quiet_kind == CRTC_QUIET_BORDER) {
        if (!cpc_settings.cpc_display_border) return;
        const uint32_t colour = gate_array_state.palette[BORDER_PEN];
        if (native) border_run<BYTE_WORDS_NATIVE>(out, n, colour);
        else border_run<BYTE_WORDS_SCREEN>(out, n, colour);
        return;
    }
    const uint32_t address = run_address;
    run_address = address + 2 * n;
    const uint8_t* bytes = ram_base + address;
    if (native) display_run<BYTE_WORDS_NATIVE>(out, bytes, bytes + 2 * n, run_words);
    else display_run<BYTE_WORDS_SCREEN>(out, bytes, bytes + 2 * n, run_words);
}

// More ticks than are known to be quiet: the quiet ones, then tick by tick,
// working out after each tick how many quiet ones follow.
void crtc_advance_ticks(uint32_t us)
{
    if (us <= crtc_quiet_left) {
        crtc_quiet_run(us);
        return;
    }
    if (crtc_quiet_left > 0) {
        us -= crtc_quiet_left;
        crtc_quiet_run(crtc_quiet_left);
    }
    for (;;) {
        crtc_quiet_left = event_tick();
        if (--us == 0) return;
        if (us <= crtc_quiet_left) {
            crtc_quiet_run(us);
            return;
        }
        if (crtc_quiet_left > 0) {
            us -= crtc_quiet_left;
            crtc_quiet_run(crtc_quiet_left);
        }
    }
}

namespace {

// The widths R3 gives, by the CRTC type.
void sync_widths(crtc_registers& c)
{
    const uint8_t r3 = c.regs[CRTC_R_SYNC_WIDTHS];
    c.hsync_width = r3 & 0x0F;
    const int delay = int(c.hsync_width) - 2;
    monitor_state.hsync_delay_reload = (delay >= 0 && delay <= 4) ? uint32_t(delay) : 4;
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

}  // namespace

void crtc_register_write(uint8_t value)
{
    crtc_registers& c = crtc_state;
    if (c.reg_select >= CRTC_WRITABLE_COUNT) return;
    crtc_settle();  // a line start a span passed saw the registers as they were
    value &= crtc_register_masks[c.reg_select];
    c.regs[c.reg_select] = value;
    // Only R0-R2 (the matches), R8 (the skew) and R6 on the UM6845R act
    // within a line: the others are taken at line starts, which end every
    // quiet span, or are only stored. Those three end the span granted.
    switch (c.reg_select) {
    case CRTC_R_HTOTAL:
    case CRTC_R_HDISPLAYED:
    case CRTC_R_HSYNC_POS:
        crtc_quiet_forget();
        break;
    case CRTC_R_SYNC_WIDTHS:
        // HSYNC width and delay are latched at line starts, which spans may run through.
        crtc_quiet_forget();
        sync_widths(c);
        break;
    case CRTC_R_MODE:
        crtc_quiet_forget();
        skew_load(c);
        break;
    case CRTC_R_VTOTAL:
    case CRTC_R_MAX_RASTER: end_matches(c); break;  // acted on at the line end
    case CRTC_R_VADJUST: c.adjust = value & 0x1F; break;
    case CRTC_R_VDISPLAYED:
        // The UM6845R blanks the display at once when R6 is 0; the HD6845S
        // only when vcc next equals it (from row 0 of the next frame).
        if (value == 0 && c.type == CRTC_TYPE_UM6845R) {
            crtc_quiet_forget();
            c.flags &= ~CRTC_V_DISPLAY;
        }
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
    crtc_settle();
    const crtc_registers& c = crtc_state;
    if (c.type == CRTC_TYPE_UM6845R) {
        if (status) return (c.flags & CRTC_V_DISPLAY) ? 0 : CRTC_STATUS_VBLANK;
        return (c.reg_select >= 14 && c.reg_select <= 17) ? c.regs[c.reg_select] : 0;
    }
    if (status) return 0xFF;
    return (c.reg_select >= 12 && c.reg_select <= 17) ? c.regs[c.reg_select] : 0;
}

void crtc_line_matches() { end_matches(crtc_state); }

void crtc_type_set(int32_t type)
{
    crtc_quiet_forget();
    crtc_state.type = type_of(type);
    sync_widths(crtc_state);
    skew_load(crtc_state);
}

void crtc_reset()
{
    crtc_quiet_left = 0;  // nothing granted: the register writes below give nothing back
    replay_on = false;  // nor anything a span held back: the state is replaced
    slot_r1 = slot_end = slot_line = slot_r1_next = 0;
    pending_arm_at = 0;
    crtc_pending = 0;
    crtc_state = crtc_registers{};
    crtc_state.type = type_of(cpc_settings.cpc_crtc_type);
    monitor_state = monitor_registers{};
    for (uint8_t r = 0; r < sizeof crtc_reset_values; ++r) {
        crtc_state.reg_select = r;
        crtc_register_write(crtc_reset_values[r]);
    }
    crtc_state.reg_select = 0;
    crtc_state.hsync_width_line = crtc_state.hsync_width;
    crtc_state.row_chars = crtc_state.regs[CRTC_R_HDISPLAYED];
    crtc_state.row_address = crtc_state.start_address;
    crtc_state.flags = CRTC_H_DISPLAY | CRTC_V_DISPLAY;

    monitor_registers& m = monitor_state;
    m.hsync_delay_line = m.hsync_delay_reload;  // 4, from R3
    m.frame_guard = MONITOR_FRAME_GUARD;
    m.first_char = MONITOR_FIRST_CHAR;
    m.line_chars = MONITOR_LINE_CHARS;
    m.first_line = MONITOR_FIRST_LINE;
    m.window_lines = MONITOR_WINDOW_LINES;

    crtc_quiet_left = 0;

    // The host raster restarts at the top of the full window.
    cpc_settings.window_offset = 0;
    cpc_settings.host_line = 0;
    cpc_settings.render_index = 0;
    target_rewind();
}
