#include "core/chips_schedule.h"

#include <cassert>
#include <cstdint>
#include <utility>

#include "chipset/crtc.h"
#include "chipset/gate_array.h"
#include "chipset/io.h"
#include "chipset/psg.h"
#include "core/settings.h"
#include "storage/fdc.h"

// The chips' time. The chips are not told of every instruction: after each
// catch-up they are given the number of T-states they may fall behind while
// nothing but their quiet counting happens (chips_plan), and each instruction
// only takes its cycles off that budget. Each chip keeps the budget's value
// when it was last up to date (its mark): mark - budget are the T-states it
// is behind. When the budget runs out and at an interrupt acknowledge all are
// brought up to date: first with the T-states of the instructions already
// behind them (with the sound samples that fell due in them), then with the
// current instruction's as a report of its own, so that every I/O access,
// interrupt and frame falls on the same instruction, and every sample comes
// out the same and in the same order, as if each instruction had been
// reported. A port access whose T-states fit in the budget (no event among
// them) brings up to date only the chips it reaches or that see it
// (chips_quiet_access); the others stay behind.
int32_t chips_budget = -1;      // T-states the chips may still fall behind; below 0: bring them up to date
int32_t chips_counted = -1;     // chips_budget when cpu_tstates was last brought up to date
int32_t chips_crtc_mark = -1;   // chips_budget when the CRTC was last up to date
int32_t chips_sound_mark = -1;  // ... the sound sample clock
int32_t chips_fdc_mark = -1;    // ... the disc controller's timer
bool cpu_report_every_instruction;
uint64_t chips_run_end = UINT64_MAX;
chips_drawn_span chips_drawn = {0, 0, chips_drawn.log, {}};

namespace {

// Budgets never exceed this (the CRTC's quiet count is UINT32_MAX before its
// first reset).
constexpr int64_t CHIPS_BUDGET_MAX = int64_t(1) << 30;

// How many line starts the CRTC's horizon may run through. A long budget
// saves catch-ups, but its horizon costs a look at each line, wasted where
// the budget ends early: the count doubles each time a budget runs out at
// a horizon that the count cut, and halves when a budget ends early (a
// screen write among the bytes to draw, a CRTC register write).
constexpr uint32_t HORIZON_LINES_MAX = 16;
uint32_t horizon_lines = 0;
bool horizon_line_limited;  // the current budget's horizon was cut by horizon_lines

inline void horizon_lines_more()
{
    if (horizon_line_limited && horizon_lines < HORIZON_LINES_MAX) horizon_lines = horizon_lines ? horizon_lines * 2 : 1;
}
inline void horizon_lines_fewer() { horizon_lines /= 2; }
// Sample periods from this many T-states on are longer than any instruction
// (28 at most), so the samples of several instructions can be made together.
constexpr uint32_t SAMPLE_BATCH_MIN = 32;

// The sound sample clock: c T-states more, in 32.32 fixed point of which
// only the whole parts are compared. True when a sample is due.
__attribute__((always_inline)) inline bool sample_clock_add(uint32_t c)
{
    const uint32_t whole = uint32_t(psg_state.cycle_count >> 32) + c;
    psg_state.cycle_count = (uint64_t(whole) << 32) | (psg_state.cycle_count & 0xFFFFFFFFu);
    return whole >= uint32_t(snd_cycles_per_sample >> 32);
}

// The due sample: one sample period off the clock, and the synthesizer. The
// one place that produces samples.
__attribute__((always_inline)) inline void sample_take()
{
    psg_state.cycle_count -= snd_cycles_per_sample;
    psg_synth();
}

// T-states of instructions already executed go to the sound clock: as many
// samples as their reports would have made, one per report at most (a sample
// period is longer than any instruction but an endless prefix chain; the
// budget stops at each sample where it is not). They are made now, in turn:
// a sample depends only on the PSG, which changes only through a port access
// or inside the frame-end handler, and neither lay among those instructions.
inline void sound_behind(int32_t behind)
{
    if (behind <= 0 || !cpc_settings.snd_enabled) return;
    sample_clock_add(uint32_t(behind));
    const int64_t period = int64_t(snd_cycles_per_sample & ~uint64_t(0xFFFFFFFF));
    while (int64_t(psg_state.cycle_count) >= period) sample_take();
}

// T-states each chip is behind.
struct chips_owed {
    int32_t crtc, sound, fdc;
};

// The chips catch up: each with the T-states of instructions already executed
// that it is behind (the budget guarantees they fall within the CRTC's quiet
// ticks; the FDC's timer takes them summed, however many bytes it moves),
// then with the c T-states of the current instruction, which may reach any
// event. The order is that of a report per instruction (the CRTC, the sound
// clock, the FDC) except that the earlier instructions' sound and FDC time
// go first: there they meet no event and do not touch the CRTC, which then
// runs the two parts in one call, as its quiet ticks add up. (Only chip state
// changed from outside between instructions, which the budget does not know
// of, can make the CRTC's part reach further; crtc_advance then still ticks
// through it.)
__attribute__((always_inline)) inline void chips_report_body(const chips_owed& owed, uint32_t c)
{
    const int32_t current = int32_t(c);
    assert(owed.crtc >= current && owed.sound >= current && owed.fdc >= current);
    sound_behind(owed.sound - current);
    if (owed.fdc > current) fdc_advance(uint32_t(owed.fdc - current));
    const uint32_t us = uint32_t(owed.crtc) >> 2;
    if (us) crtc_advance(us);
    if (c) {
        if (cpc_settings.snd_enabled && sample_clock_add(c)) sample_take();
        fdc_advance(c);
    }
}

// The catch-up after the current instruction wrote screen bytes still to be
// drawn: the instructions before it are drawn with the bytes it overwrote.
[[gnu::noinline]] void chips_report_around_writes(const chips_owed& owed, uint32_t c)
{
    const uint32_t n = uint32_t(chips_drawn.next - chips_drawn.log);
    assert(n <= CHIPS_WRITE_LOG);
    chips_drawn.next = chips_drawn.log;
    horizon_lines_fewer();
    const int32_t current = int32_t(c);
    // Undone last first, so that a byte written twice gets its first old
    // value back; each entry then holds the new value, redone in order.
    for (uint32_t i = n; i-- > 0;) std::swap(*chips_drawn.log[i].at, chips_drawn.log[i].old);
    chips_report_body({owed.crtc - current, owed.sound - current, owed.fdc - current}, 0);
    for (uint32_t i = 0; i < n; ++i) std::swap(*chips_drawn.log[i].at, chips_drawn.log[i].old);
    chips_report_body({current, current, current}, c);
}

__attribute__((always_inline)) inline void marks_set(int32_t budget)
{
    chips_budget = chips_counted = chips_crtc_mark = chips_sound_mark = chips_fdc_mark = budget;
}

// With the budget stored, the current instruction's c T-states among those
// taken off it: every chip catches up, the current instruction's part last.
__attribute__((always_inline)) inline void chips_report(uint32_t c)
{
    const int32_t budget = chips_budget;
    const chips_owed owed = {chips_crtc_mark - budget, chips_sound_mark - budget, chips_fdc_mark - budget};
    marks_set(-1);  // nothing behind while the chips work
    chips_drawn.size = 0;
    if (chips_drawn.next != chips_drawn.log) chips_report_around_writes(owed, c);
    else chips_report_body(owed, c);
}

// The budget until the next chip event the CPU sees, with the CRTC up to
// date: the CRTC's horizon over horizon_lines line starts (crtc_horizon:
// what it does meanwhile, counting, drawing, quiet line starts and HSYNC
// ends, it does when the chips catch up). The FDC's overrun timer sets no
// limit: it takes summed time exactly, and what it does is seen only through
// the ports, which bring it up to date. A horizon that draws displayed
// characters also marks the screen bytes they read, so that a write there
// first draws what the instructions before it would have drawn. Samples
// wait for the catch-up, except when a sample period is as short as an
// instruction (below SAMPLE_BATCH_MIN T-states): then the budget stops at
// the next one. Returns the budget.
int32_t budget_plan()
{
    chips_drawn.size = 0;
    if (cpu_report_every_instruction) return -1;
    const crtc_horizon_span horizon = crtc_horizon(horizon_lines);
    horizon_line_limited = horizon.line_limited;
    int64_t room = int64_t(horizon.ticks) * 4;
    const uint32_t period = uint32_t(snd_cycles_per_sample >> 32);
    if (cpc_settings.snd_enabled && period < SAMPLE_BATCH_MIN) {
        const int64_t to_sample = int64_t(period) - int64_t(psg_state.cycle_count >> 32) - 1;
        if (to_sample < room) room = to_sample;
    }
    if (room > CHIPS_BUDGET_MAX) room = CHIPS_BUDGET_MAX;
    // The run loop's end ends the budget: the instruction that reaches it
    // spends it.
    if (chips_run_end != UINT64_MAX) {
        const int64_t to_end = chips_run_end > cpu_tstates ? int64_t(chips_run_end - cpu_tstates) - 1 : -1;
        if (to_end < room) room = to_end;
    }
    if (horizon.drawn_end > horizon.drawn_first && room >= 4) {
        chips_drawn.from = uintptr_t(ram_base) + horizon.drawn_first;
        chips_drawn.size = horizon.drawn_end - horizon.drawn_first;
        // A screen write's charge spends any drawing budget.
        if (room >= CHIPS_BUDGET_SPENT) room = CHIPS_BUDGET_SPENT - 1;
    }
    return room < -1 ? -1 : int32_t(room);
}

// With every chip up to date.
void chips_plan() { marks_set(budget_plan()); }

// With only the CRTC up to date: a new budget, the others as far behind.
void chips_replan()
{
    assert(chips_drawn.next == chips_drawn.log);  // no write of the current instruction to draw around
    const int32_t old = chips_budget;
    const int32_t budget = budget_plan();
    const int32_t shift = budget - old;
    chips_budget = chips_crtc_mark = budget;
    chips_counted += shift;
    chips_sound_mark += shift;
    chips_fdc_mark += shift;
}

// Less room by cut, every chip as far behind and cpu_tstates as counted.
inline void budget_cut(int32_t cut)
{
    chips_budget -= cut;
    chips_counted -= cut;
    chips_crtc_mark -= cut;
    chips_sound_mark -= cut;
    chips_fdc_mark -= cut;
}

// ---- Quiet port accesses ----

// c T-states of the current instruction before its port access, taken off
// the stored budget (which holds them: no event among them).
inline void access_time(uint32_t c)
{
    chips_budget -= int32_t(c);
    chips_counted -= int32_t(c);
    cpu_tstates += c;
}

// One chip up to date with the time it is behind: quiet ticks of the CRTC,
// the sound clock's samples, the FDC's timer.
inline void crtc_up_to_date()
{
    const int32_t owed = chips_crtc_mark - chips_budget;
    chips_crtc_mark = chips_budget;
    if (owed > 0) crtc_advance(uint32_t(owed) >> 2);
}
inline void sound_up_to_date()
{
    sound_behind(chips_sound_mark - chips_budget);
    chips_sound_mark = chips_budget;
}
inline void fdc_up_to_date()
{
    const int32_t owed = chips_fdc_mark - chips_budget;
    chips_fdc_mark = chips_budget;
    if (owed > 0) fdc_advance(uint32_t(owed));
}

// What a port access reaches that the time before it matters to, by the
// decoding of chipset/io.cpp (io_read: the first device that answers;
// io_write: every device whose bits match).
constexpr uint32_t NEEDS_CRTC = 1;   // the CRTC's registers, VSYNC, or what its drawing and counting read
constexpr uint32_t NEEDS_SOUND = 2;  // the PSG's registers (samples before the access use the old ones)
constexpr uint32_t NEEDS_FDC = 4;    // the disc controller
constexpr uint32_t NEEDS_CRTC_REGISTER = 8;  // a CRTC register: the budget is planned again after it

inline uint32_t port_needs(bool write, uint16_t port, uint8_t value)
{
    const uint8_t h = uint8_t(port >> 8);
    if (!write) {
        if (!(h & 0x40)) return NEEDS_CRTC;                  // CRTC data and status
        if (!(h & 0x08)) return (h & 3) == 1 ? NEEDS_CRTC : 0;  // PPI: port B holds VSYNC
        return h == 0xFB ? NEEDS_FDC : 0;
    }
    uint32_t needs = 0;
    // Gate array: inks (the drawing), the mode requested and the interrupt
    // counter's reset (the HSYNC ends); pens and the RAM configuration only
    // change what the CPU reads.
    if ((h & 0xC0) == 0x40 &&
        ((value & GA_FUNCTION_MASK) == GA_SELECT_INK || (value & GA_FUNCTION_MASK) == GA_ROM_CONFIG))
        needs |= NEEDS_CRTC;
    if (!(h & 0x40) && (h & 3) == 1) needs |= NEEDS_CRTC | NEEDS_CRTC_REGISTER;  // CRTC data
    if (!(h & 0x08)) needs |= NEEDS_SOUND;                  // PPI: the PSG's bus
    if ((h & 0xFE) == 0xFA) needs |= NEEDS_FDC;              // FDC motor and data
    return needs;
}

}  // namespace

void chips_catch_up(uint32_t c)
{
    if (chips_drawn.next == chips_drawn.log) horizon_lines_more();  // the budget ran out by time
    chips_report(c);
    chips_plan();
}

void report_cycles(uint32_t c)
{
    access_time(c);
    chips_report(c);
    // Left at -1: the port access that follows may change any chip
    // (chips_port_done plans afresh).
}

void chips_port_done() { chips_plan(); }

bool chips_port_syncs_crtc(bool write, uint16_t port, uint8_t value)
{
    return port_needs(write, port, value) & NEEDS_CRTC;
}

uint8_t chips_quiet_in(uint32_t c, uint16_t port)
{
    assert(chips_budget >= int32_t(c));
    access_time(c);
    const uint32_t needs = port_needs(false, port, 0);
    if (needs & NEEDS_CRTC) crtc_up_to_date();
    if (needs & NEEDS_FDC) fdc_up_to_date();
    return io_read(port);
}

void chips_quiet_out(uint32_t c, uint16_t port, uint8_t value)
{
    assert(chips_budget >= int32_t(c));
    access_time(c);
    const uint32_t needs = port_needs(true, port, value);
    if (needs & NEEDS_CRTC) crtc_up_to_date();
    if (needs & NEEDS_SOUND) sound_up_to_date();
    if (needs & NEEDS_FDC) fdc_up_to_date();
    io_write(port, value);
    // A CRTC register may move the next event the CPU sees and the screen
    // bytes drawn meanwhile: a new budget from the CRTC as it is now.
    if (needs & NEEDS_CRTC_REGISTER) {
        horizon_lines_fewer();
        chips_replan();
    }
}

void chips_run_end_set(uint64_t end)
{
    chips_run_end = end;
    if (end == UINT64_MAX) return;
    const int64_t to_end = end > cpu_tstates ? int64_t(end - cpu_tstates) - 1 : -1;
    if (chips_budget > to_end) budget_cut(int32_t(chips_budget - to_end));
}

void chips_sync() { chips_report(0); }

int32_t chips_write_logged(uint8_t* p)
{
    if (!crtc_drawn_holds(uint32_t(p - ram_base))) return 0;
    chips_screen_write* const w = chips_drawn.next;
    w->at = p;
    w->old = *p;
    chips_drawn.next = w + 1;
    // The run loop takes CHIPS_BUDGET_SPENT off its budget: every chip as far
    // behind, cpu_tstates as counted.
    chips_counted -= CHIPS_BUDGET_SPENT;
    chips_crtc_mark -= CHIPS_BUDGET_SPENT;
    chips_sound_mark -= CHIPS_BUDGET_SPENT;
    chips_fdc_mark -= CHIPS_BUDGET_SPENT;
    return CHIPS_BUDGET_SPENT;
}
