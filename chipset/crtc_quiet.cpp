// The quiet spans: how crtc_advance runs most ticks in one step.
//
// Most ticks only move hcc and char_pos, count HSYNC characters or draw one
// character. quiet_span works out how many of the next ticks are of that kind
// (no HSYNC end, no arming of a host line that starts drawing; while drawing
// no HSYNC, no skew, no R2 match and no line start; a host line start only
// among HSYNC characters), and crtc_advance runs them in one step: the result
// is exactly that of the ticks one by one.
//
// A span that draws nothing runs through R1 and R0 matches, line starts and
// an arming that starts no drawing, applied when the span ends, is forgotten
// or settled (crtc_settle): from slots set at the grant (one line start at
// most) or by replaying its ticks from match to match (replay_to). It goes on
// into the next line (line_fold: up to that line's HSYNC end, or through any
// number of lines without HSYNC) and through an R2 match into the HSYNC
// (hsync_pre). A drawing span runs through the R0 match on its last tick and
// the R1 match in the vertical border. So an undrawn line of the standard
// screen takes one event, its HSYNC end.
//
// Wiring: crtc_advance (chipset/crtc.h) runs granted ticks inline and calls
// crtc_advance_ticks past them, which runs crtc_tick (crtc_internal.h) where
// something happens and grants the next span. Entry points:
// crtc_advance_ticks, crtc_quiet_hsync, crtc_quiet_draw, crtc_pending_settle,
// crtc_pending_forget, crtc_quiet_reset.
#include "chipset/crtc.h"

#include <cassert>

#include "chipset/crtc_internal.h"
#include "chipset/gate_array.h"
#include "chipset/raster.h"
#include "chipset/render.h"
#include "core/settings.h"
#include "core/z80.h"

namespace {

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
    const monitor_registers& m = monitor_state;
    return !z80_regs.int_pending && gate_array_hsync_end_quiet() && !(m.frame_countdown == 1 && m.vsync_wait <= 1);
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
        const bool arm_draws = m.lines_left > 0 && raster_line_drawable(m.line_chars);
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
                            : render_cursor.host_line == m.first_line ? m.window_lines : 0;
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
    run_out = reinterpret_cast<uint32_t*>(render_cursor.line_pointer) + render_cursor.render_index;
    if ((c.flags & CRTC_DISPLAY_BOTH) != CRTC_DISPLAY_BOTH) {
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
    if (--m.free_run_left == 0) raster_frame_end();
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
    crtc_tick();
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
            crtc_line_start();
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
            crtc_line_start();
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
        crtc_hsync_begin(c);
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
    raster_host_line_start();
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
            raster_hsync_end();  // neither an interrupt nor a frame end (hsync_end_quiet)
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
    assert(render_cursor.render_index + run_words_count <= render_cursor.pitch_words);
    monitor_state.chars_left -= n;
    render_cursor.render_index += run_words_count;
    uint32_t* out = run_out;
    run_out = out + run_words_count;
    const bool native = shift == 3;
    if (crtc_quiet_kind == CRTC_QUIET_BORDER) {
        if (!cpc_settings.cpc_display_border) return;
        const uint32_t colour = gate_array_state.palette[BORDER_PEN];
        if (native) raster_border_run<BYTE_WORDS_NATIVE>(out, n, colour);
        else raster_border_run<BYTE_WORDS_SCREEN>(out, n, colour);
        return;
    }
    const uint32_t address = run_address;
    run_address = address + 2 * n;
    const uint8_t* bytes = ram_base + address;
    if (native) raster_display_run<BYTE_WORDS_NATIVE>(out, bytes, bytes + 2 * n, run_words);
    else raster_display_run<BYTE_WORDS_SCREEN>(out, bytes, bytes + 2 * n, run_words);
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

void crtc_quiet_reset()
{
    crtc_quiet_left = 0;  // nothing granted: the register writes of a reset give nothing back
    replay_on = false;    // nor anything a span held back: the state is replaced
    slot_r1 = slot_end = slot_line = slot_r1_next = 0;
    pending_arm_at = 0;
    crtc_pending = 0;
}
