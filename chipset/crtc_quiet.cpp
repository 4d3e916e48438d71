// The CRTC's fast path: how crtc_advance runs most ticks in bulk.
//
// Most ticks only move hcc and char_pos, count HSYNC characters or draw one
// character. The others, the event ticks, are those of an R0, R1 or R2
// match, a line start, the host line start and the end of an HSYNC, a tick
// whose char_pos may arm a host line (first_char), and the free-running
// monitor's frame end. A line plan lists the event ticks ahead up to the next
// line start, worked out from the counters that decide them (the timing of
// the HSYNC and the host line, char_pos, hcc, R0-R2 and the HSYNC width);
// crtc_advance runs the ticks between them in bulk (bulk_ticks) and each
// event tick as crtc_tick (chipset/crtc_tick.h), the reference, so that
// the result is exactly that of the ticks one by one. The standard screen's
// lines all start in the same state: their plan is worked out once and kept
// (the last two plans are); a register write, a reset or a change of the
// window's fields (crtc_quiet_forget) has the rest of the line planned again.
//
// crtc_horizon tells the chips' schedule how far the CPU may run before the
// CRTC does something it sees (an interrupt, a frame end), and which screen
// bytes the characters drawn meanwhile read.
//
// Wiring: the schedule (core/chips_schedule.cpp) calls crtc_advance when the
// chips catch up and crtc_horizon when it plans their budget. Entry points:
// crtc_advance, crtc_horizon, crtc_quiet_reset.
#include "chipset/crtc.h"

#include <cassert>

#include "chipset/crtc_tick.h"
#include "chipset/gate_array.h"
#include "chipset/raster.h"
#include "chipset/render.h"
#include "core/settings.h"


namespace {

// Ticks from now to the one on which hcc equals r: 1..256 (hcc only counts
// up, modulo 256, between line starts).
inline uint32_t ticks_to(uint32_t hcc, uint8_t r) { return uint32_t(uint8_t(r - hcc - 1)) + 1u; }
constexpr uint64_t NOT_SOON = uint64_t(1) << 40;  // beyond any plan or horizon
constexpr uint32_t PLAN_TICKS = 12;  // event ticks a plan holds; a longer line is planned again where it stops

// How many of the next HSYNC ends change only counters: they raise no
// interrupt (the 52nd line or the resync) and end no frame (the monitor's
// countdown after a VSYNC: the end that brings vsync_wait to 0 counts down
// too). The chips' budget may run through them; register and gate array
// writes in the budget only bring line_count down or leave these counters
// alone, and the Z80's acknowledge, which clears a bit of line_count, brings
// the chips up to date first. A VSYNC that starts meanwhile sets the resync
// two ends on (the caller allows one end after it).
inline int32_t quiet_hsync_ends()
{
    const monitor_registers& m = monitor_state;
    int32_t n = gate_array_quiet_hsync_ends();
    if (m.frame_countdown > 0) {
        const int32_t to_frame_end = int32_t(m.vsync_wait > 1 ? m.vsync_wait : 1) + int32_t(m.frame_countdown) - 1;
        if (to_frame_end - 1 < n) n = to_frame_end - 1;
    }
    return n;
}

// What decides when the event ticks come, packed.
struct plan_key {
    uint32_t counters;   // hcc | flags' IN_HSYNC, LINE_END << 8 | hsync_width_line << 16 | hsync_ticks << 24
    uint32_t hsync;      // hsync_left | R0 << 8 | R1 << 16 | R2 << 24
    uint32_t delay_left; // hsync_delay_left
    uint32_t delay_line; // hsync_delay_line
    uint32_t char_pos;
    uint32_t first_char;
    uint32_t reload;     // what a line start loads: the HSYNC width (and the host line delay it gives)
};
inline bool operator==(const plan_key& a, const plan_key& b)
{
    return a.counters == b.counters && a.hsync == b.hsync && a.delay_left == b.delay_left &&
           a.delay_line == b.delay_line && a.char_pos == b.char_pos && a.first_char == b.first_char &&
           a.reload == b.reload;
}

// What happens on an event tick, in the order of crtc_tick.
constexpr uint8_t EV_LINE_START = 0x01;  // the line starts (crtc_line_start)
constexpr uint8_t EV_HOST_START = 0x02;  // the monitor starts a host line (raster_host_line_start)
constexpr uint8_t EV_HSYNC_END = 0x04;   // the HSYNC ends (raster_hsync_end)
constexpr uint8_t EV_R2 = 0x08;          // an HSYNC starts (crtc_hsync_begin)
constexpr uint8_t EV_R1 = 0x10;          // R1 matches: row_chars, the horizontal display ends
constexpr uint8_t EV_R0 = 0x20;          // R0 matches: the next tick starts a line
constexpr uint8_t EV_ARM = 0x40;         // char_pos is first_char: a host line may be armed

// An event tick of a plan, and where the next ones the chips' horizon looks
// for lie (ticks from this one's, 0 for this one; NO_EVENT: none in the plan).
constexpr uint16_t NO_EVENT = 0xFFFF;
struct plan_event {
    uint16_t delta;       // ticks from the event tick before (the first: from the state planned from)
    uint8_t what;         // EV_*
    uint8_t next;         // index of the event tick after it (0 after the last of a cyclic plan); count: none
    uint16_t next_delta;  // its delta
    uint16_t line_start;  // the plan's line start, or its last tick when it stops before one
    uint16_t hsync_end;   // the next HSYNC end
    uint16_t hsync_end2;  // the one after it
    uint16_t r1;          // the next R1 match
    uint16_t arm;         // the next tick that may arm a host line
    uint16_t arm2;        // the one after it
};

struct line_plan {
    plan_key key;                   // the state it was worked out from
    uint32_t count;                 // event ticks
    plan_event ev[PLAN_TICKS];      // in time order; the last a line start, or where it stops
    bool cyclic;                    // after its last tick, a line start, the state is key again: it runs again
    // A cyclic plan's lines, for the chips' horizon: ticks from a line start
    // on (the line start's own tick is 0).
    uint16_t period;                // to the next line start
    uint16_t display_ticks;         // with the horizontal display on (up to the R1 match)
    uint16_t line_ends;             // HSYNC ends in a line (3: more than two)
    uint16_t end_at[2];             // the first two
    bool has_r1;                    // R1 matches in a line
    bool lines_ahead;               // cyclic, with two HSYNC ends a line at most: the horizon may look past the line
};

line_plan plans[2];        // the last two worked out
uint32_t plan_newest;      // index in plans of the one worked out last
const line_plan* plan;     // the plan running
uint32_t plan_next;        // index of its next event tick
uint32_t to_event;         // ticks from now to that tick, 1 at least

plan_key key_of(uint32_t hcc, uint32_t flags, uint32_t width, uint32_t hsync_ticks, uint32_t hsync_left,
                uint32_t delay_left, uint32_t delay_line, uint32_t char_pos)
{
    const crtc_registers& c = crtc_state;
    const monitor_registers& m = monitor_state;
    plan_key k;
    k.counters = hcc | (flags & (CRTC_IN_HSYNC | CRTC_LINE_END)) << 8 | width << 16 | hsync_ticks << 24;
    k.hsync = hsync_left | uint32_t(c.regs[CRTC_R_HTOTAL]) << 8 | uint32_t(c.regs[CRTC_R_HDISPLAYED]) << 16 |
              uint32_t(c.regs[CRTC_R_HSYNC_POS]) << 24;
    k.delay_left = delay_left;
    k.delay_line = delay_line;
    // Past first_char the count decides nothing until a host line start sets
    // it to 0 (a host line is armed only where it equals first_char): lines
    // without HSYNC then plan alike.
    k.char_pos = char_pos > m.first_char ? m.first_char + 1 : char_pos;
    k.first_char = m.first_char;
    k.reload = uint32_t(c.hsync_width);
    return k;
}

plan_key key_now()
{
    const crtc_registers& c = crtc_state;
    const monitor_registers& m = monitor_state;
    return key_of(c.hcc, c.flags, c.hsync_width_line, m.hsync_ticks, c.hsync_left, m.hsync_delay_left,
                  m.hsync_delay_line, m.char_pos);
}

// The event ticks from the state now up to the next line start, by the tick
// rules of crtc_tick and raster_hsync_tick on a copy of what decides them.
void plan_work_out(line_plan& p)
{
    const crtc_registers& c = crtc_state;
    const monitor_registers& m = monitor_state;
    const uint8_t r0 = c.regs[CRTC_R_HTOTAL], r1 = c.regs[CRTC_R_HDISPLAYED], r2 = c.regs[CRTC_R_HSYNC_POS];
    const uint32_t first_char = m.first_char;
    uint32_t hcc = c.hcc, flags = c.flags & (CRTC_IN_HSYNC | CRTC_LINE_END), hsync_left = c.hsync_left;
    uint32_t width = c.hsync_width_line, delay_line = m.hsync_delay_line;
    uint32_t hsync_ticks = m.hsync_ticks, delay_left = m.hsync_delay_left, char_pos = m.char_pos;
    uint64_t t = 0;
    uint32_t count = 0;
    uint16_t at[PLAN_TICKS];
    p.cyclic = false;
    while (count < PLAN_TICKS) {
        uint64_t next = 1;  // the tick after an R0 match starts a line
        if (!(flags & CRTC_LINE_END)) {
            next = ticks_to(hcc, r0);
            const uint64_t to_r1 = ticks_to(hcc, r1);
            if (to_r1 < next) next = to_r1;
            if (width) {
                const uint64_t to_r2 = ticks_to(hcc, r2);
                if (to_r2 < next) next = to_r2;
            }
            if (flags & CRTC_IN_HSYNC) {
                const uint64_t to_end = hsync_left ? hsync_left : 256;
                if (to_end < next) next = to_end;
                if (hsync_ticks <= 2 && delay_left > 0) {
                    const uint64_t to_start = uint64_t(2 - hsync_ticks) + delay_left;
                    if (to_start < next) next = to_start;
                }
            }
            if (first_char > char_pos && first_char - char_pos < next) next = first_char - char_pos;
        }
        t += next;
        // The ticks up to it, then the tick itself in the order of crtc_tick.
        const uint32_t n = uint32_t(next);
        uint8_t what = 0;
        hcc = (hcc + n) & 0xFF;
        char_pos += n;
        if (flags & CRTC_LINE_END) {
            what |= EV_LINE_START;
            hcc = 0;
            flags &= ~CRTC_LINE_END;
            width = c.hsync_width;
            delay_line = monitor_hsync_delay(c.hsync_width);
        }
        if (flags & CRTC_IN_HSYNC) {
            uint32_t counting = n;
            if (hsync_ticks < 2) {
                const uint32_t a = counting < 2 - hsync_ticks ? counting : 2 - hsync_ticks;
                hsync_ticks += a;
                counting -= a;
            }
            if (hsync_ticks == 2 && counting) {
                const uint32_t before = delay_left;
                delay_left -= counting;
                if (before != 0 && delay_left == 0) {
                    what |= EV_HOST_START;
                    hsync_ticks = 3;
                    char_pos = 0;
                }
            }
            hsync_left = (hsync_left - n) & 0xFF;
            if (hsync_left == 0) {
                what |= EV_HSYNC_END;
                flags &= ~CRTC_IN_HSYNC;
            }
        }
        if (hcc == r2 && width) {
            what |= EV_R2;
            flags |= CRTC_IN_HSYNC;
            hsync_left = width;
            hsync_ticks = 0;
            delay_left = delay_line;
        }
        if (hcc == r1) what |= EV_R1;
        if (hcc == r0) {
            what |= EV_R0;
            flags |= CRTC_LINE_END;
        }
        if (char_pos == first_char) what |= EV_ARM;
        at[count] = uint16_t(t);  // at most PLAN_TICKS x 256
        p.ev[count++].what = what;
        if (what & EV_LINE_START) {
            p.cyclic = key_of(hcc, flags, width, hsync_ticks, hsync_left, delay_left, delay_line, char_pos) == p.key;
            break;
        }
    }
    p.count = count;
    // The deltas, and from each event where the next of each kind lies.
    uint16_t line_start = at[count - 1], hsync_end = NO_EVENT, hsync_end2 = NO_EVENT, r1_match = NO_EVENT;
    uint16_t arm = NO_EVENT, arm2 = NO_EVENT;
    for (uint32_t i = count; i-- > 0;) {
        plan_event& e = p.ev[i];
        if (e.what & EV_HSYNC_END) {
            hsync_end2 = hsync_end;
            hsync_end = at[i];
        }
        if (e.what & EV_R1) r1_match = at[i];
        if (e.what & EV_ARM) {
            arm2 = arm;
            arm = at[i];
        }
        auto from = [&](uint16_t v) { return v == NO_EVENT ? NO_EVENT : uint16_t(v - at[i]); };
        e.line_start = from(line_start);
        e.hsync_end = from(hsync_end);
        e.hsync_end2 = from(hsync_end2);
        e.r1 = from(r1_match);
        e.arm = from(arm);
        e.arm2 = from(arm2);
        e.delta = uint16_t(at[i] - (i ? at[i - 1] : 0));
    }
    for (uint32_t i = 0; i < count; ++i) {
        plan_event& e = p.ev[i];
        e.next = uint8_t(i + 1 < count ? i + 1 : p.cyclic ? 0 : count);
        e.next_delta = e.next < count ? p.ev[e.next].delta : 0;
    }
    // A cyclic plan starts just after a line start's tick: its ticks count
    // from that one. An R1 match on the line start itself (R1 = 0) leaves no
    // displayed character; none at all, every character of the line.
    p.period = at[count - 1];
    p.display_ticks = p.period;
    p.line_ends = 0;
    p.has_r1 = false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t what = p.ev[i].what;
        p.has_r1 |= (what & EV_R1) != 0;
        if ((what & EV_R1) && p.display_ticks == p.period) p.display_ticks = i + 1 == count ? 0 : at[i];
        if (what & EV_HSYNC_END) {
            if (p.line_ends < 2) p.end_at[p.line_ends] = at[i];
            if (p.line_ends < 3) ++p.line_ends;
        }
    }
    p.lines_ahead = p.cyclic && p.line_ends <= 2;
}

// The plan for the state now: one of the last two, or worked out.
void plan_here()
{
    const plan_key k = key_now();
    uint32_t i = plan_newest;
    if (!(plans[i].key == k && plans[i].count)) {
        i ^= 1;
        if (!(plans[i].key == k && plans[i].count)) {
            plans[i].key = k;
            plan_work_out(plans[i]);
        }
        plan_newest = i;
    }
    plan = &plans[i];
    plan_next = 0;
    to_event = plan->ev[0].delta;
    crtc_plan_valid = true;
}

// The HSYNC counting of n ticks; a host line start or HSYNC end may come on
// the last, which the caller then runs.
inline void hsync_counting(uint32_t n)
{
    crtc_registers& c = crtc_state;
    monitor_registers& m = monitor_state;
    c.hsync_left = uint8_t(c.hsync_left - n);
    if (m.hsync_ticks < 2) {
        const uint32_t a = n < 2 - m.hsync_ticks ? n : 2 - m.hsync_ticks;
        m.hsync_ticks += a;
        n -= a;
    }
    if (m.hsync_ticks == 2) m.hsync_delay_left -= n;
}

// The drawing of n characters from hcc on, with no event tick among them
// but the first: border or screen bytes by the display flags and the skew
// (constant but for the skew's count, which the displayed characters use
// up). The caller counts them off chars_left.
[[gnu::noinline]] void draw_chars(uint32_t hcc, uint32_t n)
{
    crtc_registers& c = crtc_state;
    const uint32_t shift = render_char_shift;
    assert(render_cursor.render_index + (n << shift) <= render_cursor.pitch_words);
    uint32_t* out = reinterpret_cast<uint32_t*>(render_cursor.line_pointer) + render_cursor.render_index;
    render_cursor.render_index += n << shift;
    const bool native = shift == 3;
    uint32_t border = n;
    if ((c.flags & CRTC_DISPLAY_BOTH) == CRTC_DISPLAY_BOTH) {
        border = c.skew < n ? c.skew : n;  // the first displayed characters after an R8 write
        c.skew = uint8_t(c.skew - border);
    }
    if (border) {
        if (cpc_settings.cpc_display_border) {
            const uint32_t colour = gate_array_state.palette[BORDER_PEN];
            if (native) raster_border_run<BYTE_WORDS_NATIVE>(out, border, colour);
            else raster_border_run<BYTE_WORDS_SCREEN>(out, border, colour);
        }
        out += border << shift;
        hcc += border;
        n -= border;
    }
    if (!n) return;
    const uint32_t* words = mode_words(gate_array_state.mode, gate_array_state.palette);
    const uint32_t rbits = crtc_raster_bits(c);
    while (n) {
        // Screen bytes run on to their 2 KB block's end and the hcc wrap.
        hcc &= 0xFF;
        const uint32_t a = crtc_screen_address(hcc * 2 + c.row_address, rbits);
        uint32_t run = (0x800 - (a & 0x7FF)) / 2;
        if (256 - hcc < run) run = 256 - hcc;
        if (n < run) run = n;
        const uint8_t* bytes = ram_base + a;
        if (native) raster_display_run<BYTE_WORDS_NATIVE>(out, bytes, bytes + 2 * run, words);
        else raster_display_run<BYTE_WORDS_SCREEN>(out, bytes, bytes + 2 * run, words);
        out += run << shift;
        hcc += run;
        n -= run;
    }
}

// Ticks from now to this line's R1 match (before or with its R0 match);
// UINT32_MAX: none.
inline uint32_t r1_ahead()
{
    const crtc_registers& c = crtc_state;
    if (c.flags & CRTC_LINE_END) return UINT32_MAX;
    const uint32_t to_r1 = ticks_to(c.hcc, c.regs[CRTC_R_HDISPLAYED]);
    return to_r1 <= ticks_to(c.hcc, c.regs[CRTC_R_HTOTAL]) ? to_r1 : UINT32_MAX;
}

// The counting of n ticks; no event tick among the first n - 1.
inline void ticks_count(uint32_t n)
{
    crtc_registers& c = crtc_state;
    monitor_registers& m = monitor_state;
    if (c.flags & CRTC_IN_HSYNC) hsync_counting(n);
    c.hcc = uint8_t(c.hcc + n);
    m.char_pos += n;
}

// What a plan's event tick says of the register matches, in the order of
// crtc_tick_matches: R2 starts the HSYNC, R1 ends the horizontal display, R0
// the line.
__attribute__((always_inline)) inline void event_matches(crtc_registers& c, uint32_t what)
{
    if (what & EV_R2) crtc_hsync_begin(c);
    if (what & EV_R1) {
        c.row_chars = c.hcc;
        c.flags &= ~CRTC_H_DISPLAY;
    }
    if (what & EV_R0) c.flags |= CRTC_LINE_END;
}

// A tick's character: one more for the next run of drawn characters
// (waiting), or the host line armed at first_char.
__attribute__((always_inline)) inline void event_character(monitor_registers& m, uint32_t& waiting)
{
    if (m.chars_left) {
        --m.chars_left;
        waiting = 1;
    } else if (m.char_pos == m.first_char) {
        raster_line_arm();
    }
}

// The characters of n ticks before the next event tick, with the waiting
// one of the event tick before them.
__attribute__((always_inline)) inline void draw_ahead(const crtc_registers& c, monitor_registers& m, uint32_t n,
                                                      uint32_t& waiting)
{
    if (n > m.chars_left) n = m.chars_left;
    m.chars_left -= n;
    n += waiting;
    if (n) draw_chars(uint32_t(c.hcc) + 1 - waiting, n);
    waiting = 0;
}

// Between event ticks the ticks are drawn and counted; on an event tick the
// counting comes first (a line start, which sets hcc and loads the HSYNC's
// width and delay, leaves the running HSYNC's counters alone), then what the
// plan says of it in the order of crtc_tick, then its character (drawn with
// the ticks after it, which nothing can change in between but the end of
// the call or a frame end) or the arming, then the free-running countdown.
// The plan's place is kept in locals while it runs. With R1 written in the
// line (DYNAMIC_R1) its match is worked out as the ticks run, and the run
// stops after the line start: the next line's plan has the new R1. Returns
// the ticks left.
template <bool DYNAMIC_R1>
uint32_t advance_run(uint32_t us)
{
    crtc_registers& c = crtc_state;
    monitor_registers& m = monitor_state;
    if (!crtc_plan_valid) plan_here();
    const line_plan* p = plan;
    uint32_t next = plan_next, to_ev = to_event, waiting = 0;
    uint32_t to_r1 = DYNAMIC_R1 ? r1_ahead() : UINT32_MAX;
    auto draw = [&](uint32_t n) { draw_ahead(c, m, n, waiting); };
    for (;;) {
        // The free-running monitor's frame end is an event tick too.
        const uint32_t free = m.free_run_left;
        uint32_t to = free < to_ev ? free : to_ev;
        if (DYNAMIC_R1 && to_r1 < to) to = to_r1;
        if (us < to) {
            draw(us);
            ticks_count(us);
            m.free_run_left = free - us;
            to_ev -= us;
            if (DYNAMIC_R1 && to_r1 != UINT32_MAX) to_r1 -= us;
            us = 0;
            break;
        }
        draw(to - 1);
        ticks_count(to);
        m.free_run_left = free - (to - 1);
        us -= to;
        const bool planned = to == to_ev;
        uint32_t what = planned ? p->ev[next].what : 0;
        if (DYNAMIC_R1) {
            what &= ~uint32_t(EV_R1);
            if (to == to_r1) what |= EV_R1;
            to_r1 = to == to_r1 || to_r1 == UINT32_MAX ? UINT32_MAX : to_r1 - to;
        }
        if (what & EV_LINE_START) {
            crtc_line_start();
            if (DYNAMIC_R1 && c.hcc == c.regs[CRTC_R_HDISPLAYED]) what |= EV_R1;  // R1 = 0
        }
        if (what & EV_HOST_START) raster_host_line_start();
        if (what & EV_HSYNC_END) raster_hsync_end();
        if (!crtc_plan_valid) {
            crtc_tick_matches(c);  // a frame handler in the HSYNC end may have changed the registers
            if (DYNAMIC_R1) to_r1 = r1_ahead();
        } else if (what & (EV_R2 | EV_R1 | EV_R0)) {
            event_matches(c, what);
        }
        event_character(m, waiting);
        if (--m.free_run_left == 0) {
            draw(0);  // the frame handler may change what is drawn
            raster_frame_end();
        }
        // Where the plan goes on.
        if (crtc_plan_valid) {
            if (!planned) {
                to_ev -= to;
            } else {
                if (++next == p->count) {
                    if (!p->cyclic) crtc_plan_valid = false;
                    next = 0;
                }
                to_ev = p->ev[next].delta;
            }
        }
        if (DYNAMIC_R1 && (what & EV_LINE_START)) {
            // The new line planned with the new R1.
            crtc_r1_written = false;
            crtc_plan_valid = false;
            break;
        }
        if (!us) break;
        if (!crtc_plan_valid) {
            plan_here();
            p = plan;
            next = 0;
            to_ev = to_event;
            if (DYNAMIC_R1) to_r1 = r1_ahead();
        }
    }
    draw(0);
    plan_next = next;
    to_event = to_ev;
    return us;
}

// advance_run for the common case, in fewer steps: a plan that holds, R1
// matched by it, no free-running frame end among the ticks (none can come:
// a frame end in them starts the countdown afresh, longer than any call).
// Stops where a tick leaves the plan (a frame handler, the last tick of a
// plan that does not run again); returns the ticks left.
uint32_t advance_quick(uint32_t us)
{
    crtc_registers& c = crtc_state;
    monitor_registers& m = monitor_state;
    const line_plan* const p = plan;
    uint32_t next = plan_next, to_ev = to_event, waiting = 0;
    auto draw = [&](uint32_t n) { draw_ahead(c, m, n, waiting); };
    for (;;) {
        if (us < to_ev) {
            draw(us);
            ticks_count(us);
            m.free_run_left -= us;
            to_ev -= us;
            us = 0;
            break;
        }
        draw(to_ev - 1);
        ticks_count(to_ev);
        m.free_run_left -= to_ev - 1;  // this tick's after it, as crtc_advance counts (a frame end restarts it)
        us -= to_ev;
        const plan_event& e = p->ev[next];
        const uint32_t what = e.what;
        if (what & (EV_LINE_START | EV_HOST_START | EV_HSYNC_END)) {
            if (what & EV_LINE_START) crtc_line_start();
            if (what & EV_HOST_START) raster_host_line_start();
            if (what & EV_HSYNC_END) raster_hsync_end();
            if (!crtc_plan_valid) {
                // A frame handler forgot the plan: the rest of the tick as crtc_tick has it.
                crtc_tick_matches(c);
                event_character(m, waiting);
                --m.free_run_left;
                break;
            }
        }
        event_matches(c, what);
        event_character(m, waiting);
        --m.free_run_left;
        next = e.next;
        to_ev = e.next_delta;
        if (next == p->count) {
            crtc_plan_valid = false;  // the last tick of a plan that does not run again
            break;
        }
        if (!us) break;
    }
    draw(0);
    plan_next = next;
    to_event = to_ev;
    return us;
}

}  // namespace

void crtc_advance(uint32_t us)
{
    if (!crtc_driven || !us) return;
    if (crtc_r1_written) {
        us = advance_run<true>(us);
        if (!us) return;
    }
    for (;;) {
        if (!crtc_plan_valid) plan_here();
        if (monitor_state.free_run_left <= us) break;
        us = advance_quick(us);
        if (!us) return;
    }
    advance_run<false>(us);
}

void crtc_reset()
{
    crtc_quiet_reset();  // nothing planned: the state is replaced
    raster_reset();      // the monitor from the start, the host raster at the top of the full window
    crtc_chip_reset();
    monitor_state.hsync_delay_line = monitor_hsync_delay(crtc_state.hsync_width);  // 4, from R3
    crtc_quiet_forget();
}

void crtc_quiet_reset()
{
    crtc_driven = true;
    crtc_plan_valid = false;
    crtc_r1_written = false;
    plans[0].count = plans[1].count = 0;
}

// ---- The chips' horizon ----

crtc_drawn_blocks crtc_drawn;

namespace {

// Marks n displayed characters from hcc on, of the row at row_address and
// the scan line bits rbits: runs within a 2 KB block and the hcc wrap, as
// draw_chars reads them.
__attribute__((always_inline)) inline void drawn_mark(uint32_t hcc, uint32_t n, uint32_t row_address, uint32_t rbits,
                                                    crtc_horizon_span& out)
{
    crtc_drawn_blocks& d = crtc_drawn;
    while (n) {
        hcc &= 0xFF;
        const uint32_t a = crtc_screen_address(hcc * 2 + row_address, rbits);
        uint32_t run = (0x800 - (a & 0x7FF)) / 2;
        if (256 - hcc < run) run = 256 - hcc;
        if (n < run) run = n;
        const uint32_t block = a >> 11, lo = a & 0x7FF, hi = lo + run * 2;
        if (!(d.mask >> block & 1)) {
            d.mask |= 1u << block;
            d.lo[block] = uint16_t(lo);
            d.hi[block] = uint16_t(hi);
        } else {
            if (lo < d.lo[block]) d.lo[block] = uint16_t(lo);
            if (hi > d.hi[block]) d.hi[block] = uint16_t(hi);
        }
        if (a < out.drawn_first) out.drawn_first = a;
        if (a + run * 2 > out.drawn_end) out.drawn_end = a + run * 2;
        hcc += run;
        n -= run;
    }
}

}  // namespace

// From the plan: the rest of this line up to the first HSYNC end that is not
// quiet (and its second in any case), then, while the plan runs again
// (cyclic), further lines, each on a copy of the counters as its line start
// leaves them, up to `lines` line starts, the first HSYNC end that is not
// quiet and the free-running countdown. The displayed characters of each
// line (H and V display on, up to the R1 match) are marked, whether or not
// the monitor draws them: a write there ends the budget, which is exact
// either way. R1 written in this line (its match worked out as the ticks
// run) keeps the horizon in the line.
crtc_horizon_span crtc_horizon(uint32_t lines)
{
    crtc_horizon_span out = {UINT32_MAX, UINT32_MAX, 0, false};
    crtc_drawn.mask = 0;
    if (!crtc_driven) return out;  // never reset: no CRTC runs
    if (!crtc_plan_valid) plan_here();
    const crtc_registers& c = crtc_state;
    const monitor_registers& m = monitor_state;
    const line_plan& p = *plan;
    const plan_event& e = p.ev[plan_next];
    auto at = [](uint16_t rel) { return rel == NO_EVENT ? UINT32_MAX : to_event + rel; };
    uint32_t h = m.free_run_left - 1;  // the free-running monitor's frame end comes on a tick of its own
    int32_t ends = quiet_hsync_ends();
    // This line.
    const uint32_t end1 = at(e.hsync_end);
    if (end1 != UINT32_MAX) {
        if (ends <= 0) {
            if (end1 - 1 < h) h = end1 - 1;
        } else {
            --ends;
            const uint32_t end2 = at(e.hsync_end2);
            if (end2 - 1 < h) h = end2 - 1;
        }
    }
    const uint32_t line_start = at(e.line_start);
    if ((c.flags & CRTC_DISPLAY_BOTH) == CRTC_DISPLAY_BOTH) {
        const uint32_t r1 = crtc_r1_written ? r1_ahead() : at(e.r1);
        uint32_t last = (r1 < line_start ? r1 : line_start) - 1;  // the last displayed character's tick
        if (last > h) last = h;
        if (last >= 1) drawn_mark(uint32_t(c.hcc) + 1, last, c.row_address, crtc_raster_bits(c), out);
    }
    if (line_start > h) {
        out.ticks = h;
        return out;
    }
    // Further lines.
    const bool again = p.lines_ahead && !crtc_r1_written;
    if (!again || !lines) {
        out.line_limited = again;
        out.ticks = line_start - 1;
        return out;
    }
    // The copy of the counters runs each line's R1 match too (the row address
    // moves on at a row's end only when R1 was reached): the rest of this
    // line's, then one per line after its start.
    crtc_registers next = c;
    const auto r1_match = [&c](crtc_registers& r) {
        r.row_chars = c.regs[CRTC_R_HDISPLAYED];
        r.flags &= ~CRTC_H_DISPLAY;
    };
    if (at(e.r1) < line_start) r1_match(next);
    uint32_t start = line_start;  // tick of the line start ahead
    for (uint32_t line = 0;; ++line) {
        if (line == lines) {
            out.line_limited = true;
            h = start - 1;
            break;
        }
        // A VSYNC starting here sets the gate array's resync two HSYNC ends on.
        if (crtc_line_start_counters(next) && ends > 1) ends = 1;
        for (uint32_t i = 0; i < p.line_ends; ++i) {
            const uint32_t end = start + p.end_at[i];
            if (end > h) break;
            if (ends <= 0) {
                h = end - 1;
                break;
            }
            --ends;
        }
        if ((next.flags & CRTC_V_DISPLAY) && p.display_ticks) {
            uint32_t n = p.display_ticks;
            if (n > h - start + 1) n = h - start + 1;
            drawn_mark(0, n, next.row_address, crtc_raster_bits(next), out);
        }
        if (p.has_r1) r1_match(next);
        start += p.period;
        if (start > h) break;
    }
    out.ticks = h;
    return out;
}
