// The Z80 of the Amstrad CPC.
//
// One global register file, flag tables built at start-up, and a run loop
// that executes instructions one after the other, hands their durations to
// the chips and checks for an interrupt after each. The CPU knows nothing of
// the chips: memory, the ports, time and the interrupt acknowledge go through
// the bus the machine defines (core/cpu_bus.h, inline), which hands the time
// to the chips on a budget (core/chips_schedule.h).
//
// The run loop keeps the registers and the chips' budget in locals and
// dispatches every instruction, prefixed ones included, in one function: an
// instruction calls nothing but the bus's inline memory access; the loop
// stores the registers back into z80_regs before anything outside it runs
// (a catch-up of the chips, a port access, an acknowledge) and takes them up
// again afterwards, so that whatever that did to z80_regs (a reset, a
// snapshot load in the frame handler) is where the CPU goes on.
//
// Timing: the gate array stretches every machine cycle to a multiple of four
// T-states, so every instruction costs whole microseconds. The cycle tables
// hold those stretched durations; nothing finer than an instruction is
// modelled, except that IN and OUT instructions report the time before their
// port access first, so the chips see the access at the right microsecond;
// the rest of an instruction is reported at its end.
//
// Modelled undocumented behaviour: the X and Y flags (bits 3 and 5) as the
// flag tables give them, for BIT b,r, BIT b,(IX+d) and BIT b,(HL) as the real
// chip sets them (the last two from the hidden address register, MEMPTR,
// which every instruction that sets it on the chip sets here), IXh/IXl/IYh/IYl
// forms, SLL, DD/FD prefix chains, the block I/O flags, the DD CB register
// copies, EI's delay (the flip-flops set at once, an interrupt taken only
// after the next instruction). Not modelled: the flag latch (Q) of SCF/CCF,
// memory contention beyond the microsecond alignment, NMI.
//
// Entry points: flag_tables_build, cpu_reset, cpu_step, cpu_run_until,
// cpu_run, cpu_stop.
#pragma once
#include <cstdint>

struct z80_register_file {
    uint32_t af;       // F low byte, A high byte; upper 16 bits always 0
    uint32_t bc;       // C low, B high
    uint32_t de;       // E low, D high
    uint32_t hl;       // L low, H high
    uint32_t pc;       // program counter, 16 bits used
    uint32_t sp;       // stack pointer, 16 bits used
    uint32_t af_alt;   // AF'
    uint32_t bc_alt;   // BC'
    uint32_t de_alt;   // DE'
    uint32_t hl_alt;   // HL'
    uint32_t ix;       // IXl low, IXh high
    uint32_t iy;       // IYl low, IYh high
    uint16_t memptr;   // the hidden address register (WZ)
    uint8_t i;         // interrupt vector register
    uint8_t r;         // refresh counter; all 8 bits count, bits 0-6 are architectural
    uint8_t r7;        // bit 7 of R as last written by LD R,A: 0x00 or 0x80
    uint8_t iff1;      // interrupt flip-flop 1: 0 or 4 (4 = the P/V bit)
    uint8_t iff2;      // interrupt flip-flop 2: 0 or 4
    uint8_t im;        // interrupt mode 0, 1 or 2
    uint8_t halted;    // 1 while a HALT executes
    uint8_t int_pending; // 1 while the gate array's interrupt request is outstanding
};

extern z80_register_file z80_regs;

// Flag bits of F.
constexpr uint8_t FLAG_S = 0x80;
constexpr uint8_t FLAG_Z = 0x40;
constexpr uint8_t FLAG_Y = 0x20;  // undocumented bit 5
constexpr uint8_t FLAG_H = 0x10;
constexpr uint8_t FLAG_X = 0x08;  // undocumented bit 3
constexpr uint8_t FLAG_P = 0x04;  // parity / overflow
constexpr uint8_t FLAG_N = 0x02;
constexpr uint8_t FLAG_C = 0x01;

// Flag tables indexed by a result byte (built by flag_tables_build).
extern uint8_t flags_sz[256];      // S, Y, X from the value; Z for 0
extern uint8_t flags_sz_bit[256];  // as flags_sz, but Z and P/V for 0 (BIT)
extern uint8_t flags_szp[256];     // flags_sz plus P/V for even parity
extern uint8_t flags_inc[256];     // flags of INC giving this value
extern uint8_t flags_dec[256];     // flags of DEC giving this value
// New A (high byte) and F (low byte) of DAA, indexed by A + 256 C + 512 H + 1024 N.
extern uint16_t daa_table[2048];

// Cycle tables in T-states (4 = one microsecond).
extern const uint8_t cycles_base[256];   // unprefixed opcodes; prefixes cost 4
extern const uint8_t cycles_taken[256];  // added when a condition holds / a block op repeats
extern const uint8_t cycles_cb[256];     // CB group, added to the prefix's 4
extern const uint8_t cycles_ed[256];     // ED group, added to the prefix's 4
extern const uint8_t cycles_xy[256];     // DD and FD groups, added to the prefix's 4
extern const uint8_t cycles_xycb[256];   // DD CB / FD CB final opcode

extern uint64_t cpu_tstates;  // T-states reported to the bus since start (benchmarks, headless runs, tests)

void flag_tables_build();
void cpu_reset();

// One pass of the run loop: fetch and execute one instruction, report its
// cycles, check for an interrupt.
void cpu_step();
// Passes of the run loop while cpu_tstates is below end (none when it is
// not), or until cpu_stop is called: the loop returns at the end of the
// instruction during which it was.
void cpu_run_until(uint64_t end);
[[noreturn]] void cpu_run();
// From inside the run loop (a port access, the frame handler): cpu_step or
// cpu_run_until returns after the current instruction. cpu_run goes on.
void cpu_stop();
