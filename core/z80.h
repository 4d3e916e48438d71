// The Z80 of the Amstrad CPC.
//
// One global register file, flag tables built at start-up, and a run loop that
// executes one instruction per pass, accounts for its duration to the other
// chips and checks for an interrupt. The chips are the CRTC and raster engine
// (crtc_advance, in microseconds), the sound sample clock (psg_synth once per
// sample period) and the floppy controller's byte timer (fdc_advance), always
// reported in that order. They are not called for every instruction: while
// they only count or draw (the CRTC in a quiet span, no FDC overrun due) the
// instructions' T-states are taken off a budget, and the chips catch up when
// it runs out, before every port access and at every interrupt acknowledge,
// with every event on the instruction it would have had if each instruction
// had been reported. A memory write into the screen bytes the span still has
// to draw keeps the old byte for the instructions before it and ends the
// budget with the current one. Sound samples due in
// the meantime are made at the catch-up, in the same order and from the same
// PSG state.
//
// Timing: the gate array stretches every machine cycle to a multiple of four
// T-states, so every instruction costs whole microseconds. The cycle tables
// hold those stretched durations; nothing finer than an instruction is
// modelled, except that IN and OUT instructions report the time before their
// port access first, so the chips see the access at the right microsecond.
//
// Modelled undocumented behaviour: the X and Y flags (bits 3 and 5) as the
// flag tables give them, and for BIT b,r and BIT b,(IX+d) as the real chip
// sets them, IXh/IXl/IYh/IYl forms, SLL, DD/FD prefix chains, the block I/O
// flags, the DD CB register copies. Not modelled: the hidden address register
// (MEMPTR; BIT b,(HL) takes X and Y from it on the real chip) and the flag
// latch (Q), memory contention beyond the microsecond alignment, NMI.
//
// Memory is reached only through memory_banks (gate_array.h).
// Entry points: flag_tables_build, cpu_reset, cpu_step, cpu_run.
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
    uint8_t i;         // interrupt vector register
    uint8_t r;         // refresh counter; all 8 bits count, bits 0-6 are architectural
    uint8_t r7;        // bit 7 of R as last written by LD R,A: 0x00 or 0x80
    uint8_t iff1;      // interrupt flip-flop 1: 0 or 4 (4 = the P/V bit)
    uint8_t iff2;      // interrupt flip-flop 2: 0 or 4
    uint8_t im;        // interrupt mode 0, 1 or 2
    uint8_t halted;    // 1 while a HALT executes
    uint8_t ei_delay;  // 2 after EI, counts down to 0 after each instruction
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

extern uint8_t instr_cycles;  // T-states of the current instruction not yet reported
extern uint8_t ack_overlap;   // non-zero: last machine cycle was internal; shortens an acknowledge
extern uint64_t cpu_tstates;  // T-states reported since start (benchmarks, headless runs, tests)

void flag_tables_build();
void cpu_reset();

// One pass of the run loop: fetch and execute one instruction, report its
// cycles, check for an interrupt. cpu_run repeats it forever.
void cpu_step();
[[noreturn]] void cpu_run();

// Hands c T-states (a multiple of 4) to the CRTC, the sound clock and the FDC,
// after the T-states they are still behind: the chips are then up to date.
void report_cycles(uint32_t c);
// Brings the chips up to date with every instruction executed. Code outside
// the run loop that looks at or changes chip state (or the sound settings),
// or writes RAM the screen may show, between instructions calls it first;
// the frame-end handler, port accesses and interrupt acknowledges always
// find the chips up to date.
void chips_sync();
// What the end of every instruction does with its c T-states: counts them in
// cpu_tstates and takes them off the chips' budget, the chips catching up when
// it runs out (the benchmarks replay a run's durations through it).
void chips_account(uint32_t c);
// Set: no budget, the chips hear of every instruction as it ends (the
// reference the budgeted reporting is compared with). Takes effect at the
// next instruction's end.
extern bool cpu_report_every_instruction;
void interrupt_accept();

// The prefixed groups; called by the run loop with PC after the prefix byte.
void cpu_exec_cb();
void cpu_exec_ed();
void cpu_exec_dd();
void cpu_exec_fd();
void cpu_exec_ddcb();
void cpu_exec_fdcb();
