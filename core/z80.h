// The Z80 of the Amstrad CPC.
//
// One global register file, flag tables built at start-up, and a run loop that
// executes one instruction per pass, reports its duration and checks for an
// interrupt. The CPU knows nothing of the chips: memory, the ports, time and
// the interrupt acknowledge go through the bus the machine defines
// (core/cpu_bus.h, inline), which hands the time to the chips on a budget
// (core/chips_schedule.h).
//
// Timing: the gate array stretches every machine cycle to a multiple of four
// T-states, so every instruction costs whole microseconds. The cycle tables
// hold those stretched durations; nothing finer than an instruction is
// modelled, except that IN and OUT instructions report the time before their
// port access first (bus_report), so the chips see the access at the right
// microsecond; the rest of an instruction is reported at its end
// (bus_elapsed).
//
// Modelled undocumented behaviour: the X and Y flags (bits 3 and 5) as the
// flag tables give them, and for BIT b,r and BIT b,(IX+d) as the real chip
// sets them, IXh/IXl/IYh/IYl forms, SLL, DD/FD prefix chains, the block I/O
// flags, the DD CB register copies. Not modelled: the hidden address register
// (MEMPTR; BIT b,(HL) takes X and Y from it on the real chip) and the flag
// latch (Q), memory contention beyond the microsecond alignment, NMI.
//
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
extern uint64_t cpu_tstates;  // T-states reported to the bus since start (benchmarks, headless runs, tests)

void flag_tables_build();
void cpu_reset();

// One pass of the run loop: fetch and execute one instruction, report its
// cycles, check for an interrupt. cpu_run repeats it forever.
void cpu_step();
[[noreturn]] void cpu_run();

void interrupt_accept();

// The prefixed groups; called by the run loop with PC after the prefix byte.
void cpu_exec_cb();
void cpu_exec_ed();
void cpu_exec_dd();
void cpu_exec_fd();
void cpu_exec_ddcb();
void cpu_exec_fdcb();
