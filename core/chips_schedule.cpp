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
// report they are given the number of T-states they may fall behind while
// nothing but their quiet counting happens (chips_plan), and each instruction
// only takes its cycles off that budget. When the budget runs out, at a port
// access and at an interrupt acknowledge they are brought up to date: first
// with the T-states of the instructions already behind them, as one chunk
// (with the sound samples that fell due in it), then with the current
// instruction's as a report of its own, so that every I/O access, interrupt
// and frame falls on the same instruction, and every sample comes out the
// same and in the same order, as if each instruction had been reported.
int32_t chips_budget = -1;   // T-states the chips may still fall behind; below 0: bring them up to date
int32_t chips_granted = -1;  // chips_budget as last set: granted - budget are the T-states behind
int32_t chips_counted = -1;  // chips_budget when cpu_tstates was last brought up to date
int32_t chips_fdc_mark = -1; // chips_budget when the FDC alone was last brought up to date
bool cpu_report_every_instruction;
uint64_t chips_run_end = UINT64_MAX;
chips_drawn_span chips_drawn = {0, chips_drawn.log, {}};

namespace {

// Budgets never exceed this (the CRTC's quiet count is UINT32_MAX before its
// first reset).
constexpr int64_t CHIPS_BUDGET_MAX = int64_t(1) << 30;
// A drawing budget is at most CHIPS_DRAWN_BYTES / 2 characters: a screen
// write's charge always spends it.
static_assert(CHIPS_BUDGET_SPENT > int32_t(CHIPS_DRAWN_BYTES / 2 * 4), "");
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

// The chips catch up: with behind T-states of instructions already executed,
// which the budget guarantees fall within the CRTC's quiet ticks (the FDC's
// timer takes them summed, however many bytes it moves), then with the c
// T-states of the current instruction, which may reach any event. The order
// is that of a report per instruction (the CRTC, the sound clock, the FDC)
// except that the earlier instructions' sound and FDC time go first: there
// they meet no event and do not touch the CRTC, which then runs the two parts
// in one call, as its quiet ticks add up. The samples that fell due in the
// earlier instructions are made then, in turn: a sample depends only on the
// PSG, which changes only through a port access or inside the frame-end
// handler, and neither lies among those instructions. (Only chip state
// changed from outside between instructions, which the budget does not know
// of, can make behind reach further; crtc_advance then still ticks through
// it.) The FDC had fdc_ahead of the behind T-states already, at an access of
// its own (chips_fdc_access).
__attribute__((always_inline)) inline void chips_report_body(int32_t behind, uint32_t c, int32_t fdc_ahead)
{
    uint32_t us = c >> 2;
    if (behind > 0) {
        if (cpc_settings.snd_enabled) {
            sample_clock_add(uint32_t(behind));
            // As many samples as the instructions' reports would have made,
            // one per report at most: a sample period is longer than any
            // instruction but an endless prefix chain (the budget stops at
            // each sample where it is not).
            const int64_t period = int64_t(snd_cycles_per_sample & ~uint64_t(0xFFFFFFFF));
            while (int64_t(psg_state.cycle_count) >= period) sample_take();
        }
        fdc_advance(uint32_t(behind - fdc_ahead));
        us += uint32_t(behind) >> 2;
    }
    if (us) crtc_advance(us);
    if (c) {
        if (cpc_settings.snd_enabled && sample_clock_add(c)) sample_take();
        fdc_advance(c);
    }
}

// The first RAM byte that the displayed characters from hcc + 1 on read
// (crtc_screen_address). A line that runs past its 2 KB block's end goes on
// elsewhere: the characters before that end, at least one, go to chars.
uint32_t drawn_address(uint32_t& chars)
{
    const crtc_registers& c = crtc_state;
    const uint32_t a = crtc_screen_address((uint32_t(c.hcc) + 1) * 2 + c.row_address, crtc_raster_bits(c));
    chars = (0x800 - (a & 0x7FF)) >> 1;
    return a;
}

// The catch-up after the current instruction wrote screen bytes still to be
// drawn: the instructions before it are drawn with the bytes it overwrote.
[[gnu::noinline]] void chips_report_around_writes(int32_t behind, uint32_t c, int32_t fdc_ahead)
{
    const uint32_t n = uint32_t(chips_drawn.next - chips_drawn.log);
    assert(n <= CHIPS_WRITE_LOG);
    chips_drawn.next = chips_drawn.log;
    if (behind > 0) {
        // Undone last first, so that a byte written twice gets its first old
        // value back; each entry then holds the new value, redone in order.
        for (uint32_t i = n; i-- > 0;) std::swap(*chips_drawn.log[i].at, chips_drawn.log[i].old);
        chips_report_body(behind, 0, fdc_ahead);
        for (uint32_t i = 0; i < n; ++i) std::swap(*chips_drawn.log[i].at, chips_drawn.log[i].old);
    }
    chips_report_body(0, c, 0);
}

// With the budget stored: the chips catch up with behind T-states, then c.
__attribute__((always_inline)) inline void chips_report(int32_t behind, uint32_t c)
{
    const int32_t fdc_ahead = chips_granted - chips_fdc_mark;
    // Nothing behind while the chips work.
    chips_granted = chips_budget = chips_counted = chips_fdc_mark = -1;
    chips_drawn.from = 0;
    if (chips_drawn.next != chips_drawn.log) chips_report_around_writes(behind, c, fdc_ahead);
    else chips_report_body(behind, c, fdc_ahead);
}

// The budget until the next chip event: the CRTC's quiet ticks. The FDC's
// overrun timer sets no limit: it takes summed time exactly, and what it
// does is seen only through the ports, which bring it up to date. Quiet ticks that draw displayed
// characters also mark the screen bytes they read, so that a write there
// first draws what the instructions before it would have drawn. Samples wait
// for the catch-up, except when a sample period is as short as an instruction
// (below SAMPLE_BATCH_MIN T-states): then the budget stops at the next one.
void chips_plan()
{
    if (cpu_report_every_instruction) return;  // left at -1
    int64_t room = int64_t(crtc_quiet_left) * 4;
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
    if (crtc_quiet_kind == CRTC_QUIET_DISPLAY && room >= 4) {
        // The characters up to the end of their line block at most, and no
        // more than CHIPS_DRAWN_BYTES hold.
        uint32_t chars;
        const uint32_t a = drawn_address(chars);
        if (chars > CHIPS_DRAWN_BYTES / 2) chars = CHIPS_DRAWN_BYTES / 2;
        if (room > int64_t(chars) * 4) room = int64_t(chars) * 4;
        chips_drawn.from = uintptr_t(ram_base) + a;
    }
    if (room < -1) room = -1;
    chips_granted = chips_budget = chips_counted = chips_fdc_mark = int32_t(room);
}

}  // namespace

void chips_catch_up(uint32_t c)
{
    chips_report(chips_granted - chips_budget - int32_t(c), c);
    chips_plan();
}

void report_cycles(uint32_t c)
{
    cpu_tstates += c;
    chips_report(chips_granted - chips_budget, c);
    // Left at -1: the port access that follows may change any chip
    // (chips_port_done plans afresh).
}

void chips_port_done() { chips_plan(); }

bool chips_fdc_access(uint32_t c, bool write, uint16_t port, uint8_t& value)
{
    if (chips_budget < int32_t(c)) return false;
    // The FDC's time up to this access: the instructions since its last
    // update and the c T-states of this one before the access.
    chips_budget -= int32_t(c);
    chips_counted -= int32_t(c);
    cpu_tstates += c;
    fdc_advance(uint32_t(chips_fdc_mark - chips_budget));
    chips_fdc_mark = chips_budget;
    if (write) io_write(port, value);
    else value = io_read(port);
    return true;
}

void chips_run_end_set(uint64_t end)
{
    chips_run_end = end;
    if (end == UINT64_MAX) return;
    const int64_t to_end = end > cpu_tstates ? int64_t(end - cpu_tstates) - 1 : -1;
    if (chips_budget <= to_end) return;
    // Less room, as many T-states behind and counted.
    const int32_t cut = int32_t(chips_budget - to_end);
    chips_budget -= cut;
    chips_granted -= cut;
    chips_counted -= cut;
    chips_fdc_mark -= cut;
}

void chips_sync() { chips_report(chips_granted - chips_budget, 0); }

void chips_write_logged(uint8_t* p)
{
    chips_screen_write* const w = chips_drawn.next;
    w->at = p;
    w->old = *p;
    chips_drawn.next = w + 1;
    chips_granted -= CHIPS_BUDGET_SPENT;
    chips_counted -= CHIPS_BUDGET_SPENT;
    chips_fdc_mark -= CHIPS_BUDGET_SPENT;
}
