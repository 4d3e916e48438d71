// The chips' schedule: how the machine hands the Z80's time to the other chips.
//
// Every instruction's duration goes to the CRTC and raster engine
// (crtc_advance, in microseconds), the sound sample clock (psg_synth once per
// sample period) and the floppy controller's byte timer (fdc_advance), always
// in that order. The chips are not told of every instruction: after each
// catch-up they are given a budget of T-states they may fall behind while
// they only count or draw (the CRTC in a quiet span, no FDC overrun due);
// the run loop keeps the budget in a local and takes each instruction's
// T-states off it, and the chips catch up when it runs out (chips_catch_up),
// before every port access and at every interrupt acknowledge
// (report_cycles), with every event on the instruction it would have had if
// each instruction had been reported. Sound samples due in the meantime are
// made at the catch-up, in the same order and from the same PSG state. A
// memory write into the screen bytes that the budget still has to draw
// (chips_write_note) keeps the old byte for the instructions before it and
// ends the budget with the current one. A port access whose own T-states
// fit in the budget (no event among them) brings up to date only the chips
// it reaches or that see it (chips_quiet_in, chips_quiet_out): the CRTC for
// its registers, VSYNC, inks, the mode and the interrupt counter; the sound
// clock before a write to the PSG's bus; the disc controller for its ports.
// The others stay behind until the next catch-up.
//
// Modelled: exactly the per-instruction reports, in fewer calls. Not
// modelled: anything finer than an instruction (the I/O instructions report
// their time before the port access first; core/z80.h).
//
// Wiring: the Z80 reaches these through its bus (core/cpu_bus.h); code outside
// the run loop that looks at or changes chip state between instructions calls
// chips_sync first (snapshots, the benchmarks, tests).
//
// Entry points: report_cycles, chips_catch_up, chips_port_done,
// chips_quiet_in, chips_quiet_out, chips_sync, chips_write_note,
// chips_run_end, cpu_report_every_instruction.
#pragma once
#include <cstdint>

#include "core/z80.h"

// Hands c T-states (a multiple of 4) to the CRTC, the sound clock and the FDC,
// after the T-states they are still behind: the chips are then up to date.
// The budget is left spent: the port access that follows may change any chip.
void report_cycles(uint32_t c);
// After the port access that followed report_cycles: a new budget from the
// chips' state as the access left it.
void chips_port_done();
// Brings the chips up to date with every instruction executed. Code outside
// the run loop that looks at or changes chip state (or the sound settings),
// or writes RAM the screen may show, between instructions calls it first;
// the frame-end handler, port accesses and interrupt acknowledges always
// find the chips up to date.
void chips_sync();
// Set: no budget, the chips hear of every instruction as it ends (the
// reference the budgeted reporting is compared with). Takes effect at the
// next instruction's end.
extern bool cpu_report_every_instruction;
// The run loop's end: no budget reaches past it, so the loop learns at a
// catch-up that cpu_tstates has reached it (UINT64_MAX: none).
extern uint64_t chips_run_end;
// A new end, with the budget stored; a budget granted before is cut to it.
void chips_run_end_set(uint64_t end);

// ---- The budget, for the run loop ----
//
// The loop holds chips_budget in a local while it runs and stores it back
// (chips_budget_store) before anything outside it runs: then cpu_tstates,
// which the loop does not count per instruction, is exact too.

extern int32_t chips_budget;      // T-states the chips may still fall behind; below 0: bring them up to date
extern int32_t chips_counted;     // chips_budget when cpu_tstates was last brought up to date
// Each chip's mark: chips_budget when it was last up to date, so that
// mark - budget are the T-states it is behind.
extern int32_t chips_crtc_mark;   // the CRTC and the raster
extern int32_t chips_sound_mark;  // the sound sample clock
extern int32_t chips_fdc_mark;    // the disc controller's timer

// The run loop's budget back in the record, and the T-states taken off it
// since counted in cpu_tstates.
__attribute__((always_inline)) inline void chips_budget_store(int32_t budget)
{
    cpu_tstates += uint64_t(int64_t(chips_counted) - budget);
    chips_counted = chips_budget = budget;
}

// The budget ran out with the instruction of c T-states (already taken off
// it and stored): the chips catch up with the instructions before it, then
// with it, and get a new budget.
[[gnu::noinline]] void chips_catch_up(uint32_t c);

// A port access after c T-states of the instruction that fit in the stored
// budget (chips_budget >= c): the budget less c, the chips the access needs
// up to date, the access. A write that ends the CRTC's quiet span also ends
// the budget.
uint8_t chips_quiet_in(uint32_t c, uint16_t port);
void chips_quiet_out(uint32_t c, uint16_t port, uint8_t value);
// Whether such an access brings the CRTC up to date (the tests that compare
// the budgeted reporting with the reporting of every instruction look at the
// CRTC only where it is).
bool chips_port_syncs_crtc(bool write, uint16_t port, uint8_t value);

// The RAM bytes that the displayed characters of the chips' current budget
// may read lie among the `size` bytes from host address from on (size 0
// when the budget draws none), by 2 KB block as the CRTC's horizon marked
// them (crtc_drawn); the bytes the current instruction overwrote there, in
// order.
// An instruction, or an interrupt acknowledge, writes 2 bytes at most, and
// the chips catch up at its end: the log never holds more.
constexpr uint32_t CHIPS_WRITE_LOG = 2;
struct chips_screen_write {
    uint8_t* at;  // the byte written
    uint8_t old;  // its value before the write
};
struct chips_drawn_span {
    uintptr_t from;                          // host address of the first byte the budget may draw
    uintptr_t size;                          // bytes from there to one past the last; 0: none
    chips_screen_write* next;                // the log's next entry
    chips_screen_write log[CHIPS_WRITE_LOG]; // the current instruction's writes among those bytes
};
extern chips_drawn_span chips_drawn;
// Taken off the budget (and what was granted) by such a write: more than a
// drawing budget ever is.
constexpr int32_t CHIPS_BUDGET_SPENT = 1 << 20;

// A write to host byte p within the span, out of line: when the horizon
// marked the byte, it is logged and the charge CHIPS_BUDGET_SPENT returned
// for the run loop to take off its budget; otherwise 0.
[[gnu::noinline]] int32_t chips_write_logged(uint8_t* p);

// Before a memory write to host byte p, with the run loop's budget: a write
// into the screen bytes that the chips, behind by a budget, are still to
// draw keeps the byte it overwrites and ends the budget with the current
// instruction. The catch-up then draws the instructions before it with the
// old bytes, then the current one with the new (as when each instruction is
// reported, its own characters are drawn after its writes).
__attribute__((always_inline)) inline void chips_write_note(uint8_t* p, int32_t& budget)
{
    if (__builtin_expect(uintptr_t(p) - chips_drawn.from < chips_drawn.size, 0)) budget -= chips_write_logged(p);
}
