#include "core/z80.h"

#include <cstddef>
#include <cstring>

// Last: defines the register shorthands.
#include "core/z80_internal.h"

using namespace z80;

z80_register_file z80_regs;
uint8_t flags_sz[256];
uint8_t flags_sz_bit[256];
uint8_t flags_szp[256];
uint8_t flags_inc[256];
uint8_t flags_dec[256];
uint16_t daa_table[2048];
uint8_t instr_cycles;
uint8_t ack_overlap;
uint64_t cpu_tstates;

// Stretched instruction durations in T-states (4 T-states = 1 us). The (HL)
// forms of CB cost 8 (BIT) or 12; DD/FD forms cost their base value, plus 8
// for the 25 opcodes that address (IX+d); DD CB d op costs 16 for BIT, 20 else.
const uint8_t cycles_base[256] = {
    // x0  x1  x2  x3  x4  x5  x6  x7  x8  x9  xA  xB  xC  xD  xE  xF
      4, 12,  8,  8,  4,  4,  8,  4,  4, 12,  8,  8,  4,  4,  8,  4,  // 0x
     12, 12,  8,  8,  4,  4,  8,  4, 12, 12,  8,  8,  4,  4,  8,  4,  // 1x
      8, 12, 20,  8,  4,  4,  8,  4,  8, 12, 20,  8,  4,  4,  8,  4,  // 2x
      8, 12, 16,  8, 12, 12, 12,  4,  8, 12, 16,  8,  4,  4,  8,  4,  // 3x
      4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,  // 4x
      4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,  // 5x
      4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,  // 6x
      8,  8,  8,  8,  8,  8,  4,  8,  4,  4,  4,  4,  4,  4,  8,  4,  // 7x
      4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,  // 8x
      4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,  // 9x
      4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,  // Ax
      4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,  // Bx
      8, 12, 12, 12, 12, 16,  8, 16,  8, 12, 12,  4, 12, 20,  8, 16,  // Cx
      8, 12, 12,  8, 12, 16,  8, 16,  8,  4, 12, 12, 12,  4,  8, 16,  // Dx
      8, 12, 12, 24, 12, 16,  8, 16,  8,  4, 12,  4, 12,  4,  8, 16,  // Ex
      8, 12, 12,  4, 12, 16,  8, 16,  8,  8, 12,  4, 12,  4,  8, 16,  // Fx
};
const uint8_t cycles_taken[256] = {
    // x0  x1  x2  x3  x4  x5  x6  x7  x8  x9  xA  xB  xC  xD  xE  xF
      0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  // 0x
      4,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  // 1x
      4,  0,  0,  0,  0,  0,  0,  0,  4,  0,  0,  0,  0,  0,  0,  0,  // 2x
      4,  0,  0,  0,  0,  0,  0,  0,  4,  0,  0,  0,  0,  0,  0,  0,  // 3x
      0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  // 4x
      0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  // 5x
      0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  // 6x
      0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  // 7x
      0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  // 8x
      0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  // 9x
      0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  // Ax
      4,  8,  4,  4,  0,  0,  0,  0,  4,  8,  4,  4,  0,  0,  0,  0,  // Bx
      8,  0,  0,  0,  8,  0,  0,  0,  8,  0,  0,  0,  8,  0,  0,  0,  // Cx
      8,  0,  0,  0,  8,  0,  0,  0,  8,  0,  0,  0,  8,  0,  0,  0,  // Dx
      8,  0,  0,  0,  8,  0,  0,  0,  8,  0,  0,  0,  8,  0,  0,  0,  // Ex
      8,  0,  0,  0,  8,  0,  0,  0,  8,  0,  0,  0,  8,  0,  0,  0,  // Fx
};
const uint8_t cycles_cb[256] = {
    // x0  x1  x2  x3  x4  x5  x6  x7  x8  x9  xA  xB  xC  xD  xE  xF
      4,  4,  4,  4,  4,  4, 12,  4,  4,  4,  4,  4,  4,  4, 12,  4,  // 0x
      4,  4,  4,  4,  4,  4, 12,  4,  4,  4,  4,  4,  4,  4, 12,  4,  // 1x
      4,  4,  4,  4,  4,  4, 12,  4,  4,  4,  4,  4,  4,  4, 12,  4,  // 2x
      4,  4,  4,  4,  4,  4, 12,  4,  4,  4,  4,  4,  4,  4, 12,  4,  // 3x
      4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,  // 4x
      4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,  // 5x
      4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,  // 6x
      4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,  // 7x
      4,  4,  4,  4,  4,  4, 12,  4,  4,  4,  4,  4,  4,  4, 12,  4,  // 8x
      4,  4,  4,  4,  4,  4, 12,  4,  4,  4,  4,  4,  4,  4, 12,  4,  // 9x
      4,  4,  4,  4,  4,  4, 12,  4,  4,  4,  4,  4,  4,  4, 12,  4,  // Ax
      4,  4,  4,  4,  4,  4, 12,  4,  4,  4,  4,  4,  4,  4, 12,  4,  // Bx
      4,  4,  4,  4,  4,  4, 12,  4,  4,  4,  4,  4,  4,  4, 12,  4,  // Cx
      4,  4,  4,  4,  4,  4, 12,  4,  4,  4,  4,  4,  4,  4, 12,  4,  // Dx
      4,  4,  4,  4,  4,  4, 12,  4,  4,  4,  4,  4,  4,  4, 12,  4,  // Ex
      4,  4,  4,  4,  4,  4, 12,  4,  4,  4,  4,  4,  4,  4, 12,  4,  // Fx
};
const uint8_t cycles_ed[256] = {
    // x0  x1  x2  x3  x4  x5  x6  x7  x8  x9  xA  xB  xC  xD  xE  xF
      4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  // 0x
      4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  // 1x
      4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  // 2x
      4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  // 3x
     12,  8, 12, 20,  4, 12,  4,  8, 12,  8, 12, 20,  4, 12,  4,  8,  // 4x
     12,  8, 12, 20,  4, 12,  4,  8, 12,  8, 12, 20,  4, 12,  4,  8,  // 5x
     12,  8, 12, 20,  4, 12,  4, 16, 12,  8, 12, 20,  4, 12,  4, 16,  // 6x
     12,  8, 12, 20,  4, 12,  4,  4, 12,  8, 12, 20,  4, 12,  4,  4,  // 7x
      4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  // 8x
      4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  // 9x
     16, 12, 16, 12,  4,  4,  4,  4, 16, 12, 16, 12,  4,  4,  4,  4,  // Ax
     16, 12, 16, 12,  4,  4,  4,  4, 16, 12, 16, 12,  4,  4,  4,  4,  // Bx
      4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  // Cx
      4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  // Dx
      4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  // Ex
      4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  // Fx
};
const uint8_t cycles_xy[256] = {
    // x0  x1  x2  x3  x4  x5  x6  x7  x8  x9  xA  xB  xC  xD  xE  xF
      4, 12,  8,  8,  4,  4,  8,  4,  4, 12,  8,  8,  4,  4,  8,  4,  // 0x
     12, 12,  8,  8,  4,  4,  8,  4, 12, 12,  8,  8,  4,  4,  8,  4,  // 1x
      8, 12, 20,  8,  4,  4,  8,  4,  8, 12, 20,  8,  4,  4,  8,  4,  // 2x
      8, 12, 16,  8, 20, 20, 20,  4,  8, 12, 16,  8,  4,  4,  8,  4,  // 3x
      4,  4,  4,  4,  4,  4, 16,  4,  4,  4,  4,  4,  4,  4, 16,  4,  // 4x
      4,  4,  4,  4,  4,  4, 16,  4,  4,  4,  4,  4,  4,  4, 16,  4,  // 5x
      4,  4,  4,  4,  4,  4, 16,  4,  4,  4,  4,  4,  4,  4, 16,  4,  // 6x
     16, 16, 16, 16, 16, 16,  4, 16,  4,  4,  4,  4,  4,  4, 16,  4,  // 7x
      4,  4,  4,  4,  4,  4, 16,  4,  4,  4,  4,  4,  4,  4, 16,  4,  // 8x
      4,  4,  4,  4,  4,  4, 16,  4,  4,  4,  4,  4,  4,  4, 16,  4,  // 9x
      4,  4,  4,  4,  4,  4, 16,  4,  4,  4,  4,  4,  4,  4, 16,  4,  // Ax
      4,  4,  4,  4,  4,  4, 16,  4,  4,  4,  4,  4,  4,  4, 16,  4,  // Bx
      8, 12, 12, 12, 12, 16,  8, 16,  8, 12, 12,  4, 12, 20,  8, 16,  // Cx
      8, 12, 12,  8, 12, 16,  8, 16,  8,  4, 12, 12, 12,  4,  8, 16,  // Dx
      8, 12, 12, 24, 12, 16,  8, 16,  8,  4, 12,  4, 12,  4,  8, 16,  // Ex
      8, 12, 12,  4, 12, 16,  8, 16,  8,  8, 12,  4, 12,  4,  8, 16,  // Fx
};
const uint8_t cycles_xycb[256] = {
    // x0  x1  x2  x3  x4  x5  x6  x7  x8  x9  xA  xB  xC  xD  xE  xF
     20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20,  // 0x
     20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20,  // 1x
     20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20,  // 2x
     20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20,  // 3x
     16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,  // 4x
     16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,  // 5x
     16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,  // 6x
     16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,  // 7x
     20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20,  // 8x
     20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20,  // 9x
     20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20,  // Ax
     20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20,  // Bx
     20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20,  // Cx
     20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20,  // Dx
     20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20,  // Ex
     20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20,  // Fx
};

void flag_tables_build()
{
    for (int v = 0; v < 256; ++v) {
        const uint8_t sz = v ? uint8_t(v & (FLAG_S | FLAG_Y | FLAG_X)) : FLAG_Z;
        int bits = 0;
        for (int b = 0; b < 8; ++b) bits += (v >> b) & 1;
        flags_sz[v] = sz;
        flags_sz_bit[v] = v ? sz : uint8_t(FLAG_Z | FLAG_P);
        flags_szp[v] = uint8_t(sz | ((bits & 1) ? 0 : FLAG_P));
        flags_inc[v] = uint8_t(sz | (v == 0x80 ? FLAG_P : 0) | ((v & 0x0F) == 0 ? FLAG_H : 0));
        flags_dec[v] = uint8_t(sz | FLAG_N | (v == 0x7F ? FLAG_P : 0) | ((v & 0x0F) == 0x0F ? FLAG_H : 0));
    }
    // DAA: correct by 0x06 for the low digit and 0x60 for the high digit.
    for (int index = 0; index < 2048; ++index) {
        const int a = index & 0xFF;
        const bool c = index & 0x100, h = index & 0x200, n = index & 0x400;
        const int low = a & 0x0F;
        int correction = (h || low > 9) ? 0x06 : 0;
        bool carry = false;
        if (c || a > 0x99) {
            correction |= 0x60;
            carry = true;
        }
        const uint8_t r = uint8_t(n ? a - correction : a + correction);
        const bool half = n ? (h && low < 6) : (low > 9);
        const uint8_t f = uint8_t(flags_szp[r] | (half ? FLAG_H : 0) | (n ? FLAG_N : 0) | (carry ? FLAG_C : 0));
        daa_table[index] = uint16_t(r << 8 | f);
    }
}

void cpu_reset()
{
    // The machine first catches up with the time before the reset.
    bus_sync();
    z80_regs = z80_register_file{};
    z80_regs.af = 0x0040;
    z80_regs.ix = z80_regs.iy = 0xFFFF;
}

void interrupt_accept()
{
    if (z80_regs.halted) {
        z80_regs.halted = 0;
        PC = (PC + 1) & 0xFFFF;
    }
    z80_regs.iff1 = z80_regs.iff2 = 0;
    z80_regs.int_pending = 0;
    ++z80_regs.r;
    bus_acknowledge();
    push16(PC);
    if (z80_regs.im == 2) {
        // The CPC's data bus reads 0xFF during the acknowledge.
        instr_cycles = ack_overlap ? 24 : 28;
        PC = rd16(uint32_t(z80_regs.i) << 8 | 0xFF);
    } else {
        // Mode 0 behaves as mode 1: the bus byte 0xFF is RST 38h.
        instr_cycles = ack_overlap ? 16 : 20;
        PC = 0x0038;
    }
    bus_report(instr_cycles);
}

namespace {

void ex_pairs(uint32_t& a, uint32_t& b)
{
    const uint32_t t = a;
    a = b;
    b = t;
}

// The taken forms add their cycles_taken entry; op is a constant in each case
// of the switch, so the condition and the table entry fold away.
__attribute__((always_inline)) inline void jr(bool taken, uint8_t op, uint32_t& cycles)
{
    const int8_t d = int8_t(fetch8());
    if (taken) {
        PC = (PC + uint32_t(int32_t(d))) & 0xFFFF;
        cycles += cycles_taken[op];
    }
}

__attribute__((always_inline)) inline void call(bool taken, uint8_t op, uint32_t& cycles)
{
    const uint32_t target = fetch16();
    if (taken) {
        push16(PC);
        PC = target;
        cycles += cycles_taken[op];
    }
}

__attribute__((always_inline)) inline void ret_cc(uint8_t op, uint32_t& cycles, uint32_t& ack)
{
    if (condition(op)) {
        PC = pop16();
        cycles += cycles_taken[op];
    } else {
        ack = 1;
    }
}

__attribute__((always_inline)) inline void jp_cc(uint8_t op)
{
    const uint32_t target = fetch16();
    if (condition(op)) PC = target;
}

// A group routine works on the globals instr_cycles and ack_overlap; the run
// loop keeps both in locals and leaves ack_overlap at 0 between instructions.
__attribute__((always_inline)) inline void group(void (*routine)(), uint32_t& cycles, uint32_t& ack)
{
    instr_cycles = uint8_t(cycles);
    routine();
    cycles = instr_cycles;
    ack = ack_overlap;
    ack_overlap = 0;
}

// OUT (n),A and IN A,(n): the time up to the port access is reported first.
void out_n(uint32_t& cycles)
{
    bus_report(cycles);
    cycles = 4;
    const uint8_t n = fetch8();
    bus_out(uint16_t(A << 8 | n), A);
}
void in_n(uint32_t& cycles)
{
    bus_report(cycles);
    cycles = 0;
    const uint8_t n = fetch8();
    A = bus_in(uint16_t(A << 8 | n));
}

// The end of a pass: the interrupt check, out of line when EI is pending or
// an interrupt requested.
[[gnu::noinline]] void step_events(uint32_t ack)
{
    ack_overlap = uint8_t(ack);
    if (z80_regs.ei_delay) {
        if (--z80_regs.ei_delay == 0) {
            z80_regs.iff1 = z80_regs.iff2 = 4;
            if (z80_regs.int_pending) interrupt_accept();
        }
    } else if (z80_regs.int_pending && z80_regs.iff1) {
        interrupt_accept();
    }
    ack_overlap = 0;
}
// The end of every pass: the instruction's cycles to the bus, the
// interrupt check.
__attribute__((always_inline)) inline void step_end(uint32_t cycles, uint32_t ack)
{
    bus_elapsed(cycles);
    // ei_delay and int_pending are adjacent: one test for the common case of neither.
    static_assert(offsetof(z80_register_file, int_pending) == offsetof(z80_register_file, ei_delay) + 1, "");
    uint16_t events;
    std::memcpy(&events, &z80_regs.ei_delay, 2);
    if (events) step_events(ack);
}
// A whole pass after a group routine.
template <void (*Routine)()>
[[gnu::noinline]] void group_step(uint32_t cycles)
{
    instr_cycles = uint8_t(cycles);
    Routine();
    const uint32_t ack = ack_overlap;
    ack_overlap = 0;
    step_end(instr_cycles, ack);
}
// A whole pass of OUT (n),A or IN A,(n).
[[gnu::noinline]] void out_n_step(uint32_t cycles)
{
    out_n(cycles);
    step_end(cycles, 0);
}
[[gnu::noinline]] void in_n_step(uint32_t cycles)
{
    in_n(cycles);
    step_end(cycles, 0);
}

}  // namespace

// Row helpers for the regular blocks of the opcode map.
#define LD_ROW(base, dst)                   \
    case base + 0: dst = B; break;          \
    case base + 1: dst = C; break;          \
    case base + 2: dst = D; break;          \
    case base + 3: dst = E; break;          \
    case base + 4: dst = H; break;          \
    case base + 5: dst = L; break;          \
    case base + 6: dst = rd8(HL); break;    \
    case base + 7: dst = A; break;
#define ALU_ROW(base)                           \
    case base + 0: alu8(base, B); break;        \
    case base + 1: alu8(base, C); break;        \
    case base + 2: alu8(base, D); break;        \
    case base + 3: alu8(base, E); break;        \
    case base + 4: alu8(base, H); break;        \
    case base + 5: alu8(base, L); break;        \
    case base + 6: alu8(base, rd8(HL)); break;  \
    case base + 7: alu8(base, A); break;
// The eight opcodes of a column (condition codes, ALU operations), each as
// its own case with the constant opcode o, so that condition(o) folds away.
#define COLUMN8_CASE(op, statement) \
    case op: {                      \
        constexpr uint8_t o = op;   \
        statement;                  \
        break;                      \
    }
#define COLUMN8(first, statement)              \
    COLUMN8_CASE(first + 0x00, statement)      \
    COLUMN8_CASE(first + 0x08, statement)      \
    COLUMN8_CASE(first + 0x10, statement)      \
    COLUMN8_CASE(first + 0x18, statement)      \
    COLUMN8_CASE(first + 0x20, statement)      \
    COLUMN8_CASE(first + 0x28, statement)      \
    COLUMN8_CASE(first + 0x30, statement)      \
    COLUMN8_CASE(first + 0x38, statement)

// The opcode bodies, inlined into the run loop; execute_base is the same code
// for the DD and FD groups.
// cycles and ack are the run loop's copies of instr_cycles and ack_overlap.
// With Step (the run loop), the cases that call out of the core finish the
// whole pass in a tail call and return true, so the common path calls nothing.
template <bool Step>
__attribute__((always_inline)) inline bool execute_opcode(uint8_t op, uint32_t& cycles, uint32_t& ack)
{
    switch (op) {
    case 0x00: break;                                              // NOP
    case 0x01: BC = fetch16(); break;                              // LD BC,nn
    case 0x02: wr8(BC, A); break;                                  // LD (BC),A
    case 0x03: BC = (BC + 1) & 0xFFFF; ack = 1; break;       // INC BC
    case 0x04: B = inc8(B); break;
    case 0x05: B = dec8(B); break;
    case 0x06: B = fetch8(); break;
    case 0x07: {                                                   // RLCA
        const uint8_t c = A >> 7;
        A = uint8_t((A << 1) | c);
        F = uint8_t((F & (FLAG_S | FLAG_Z | FLAG_P)) | c | (A & (FLAG_Y | FLAG_X)));
        break;
    }
    case 0x08: ex_pairs(AF, z80_regs.af_alt); break;               // EX AF,AF'
    case 0x09: HL = add16(HL, BC); break;
    case 0x0A: A = rd8(BC); break;
    case 0x0B: BC = (BC - 1) & 0xFFFF; ack = 1; break;       // DEC BC
    case 0x0C: C = inc8(C); break;
    case 0x0D: C = dec8(C); break;
    case 0x0E: C = fetch8(); break;
    case 0x0F: {                                                   // RRCA
        const uint8_t c = A & 1;
        A = uint8_t((A >> 1) | (c << 7));
        F = uint8_t((F & (FLAG_S | FLAG_Z | FLAG_P)) | c | (A & (FLAG_Y | FLAG_X)));
        break;
    }
    case 0x10: B = uint8_t(B - 1); jr(B != 0, op, cycles); break;          // DJNZ
    case 0x11: DE = fetch16(); break;
    case 0x12: wr8(DE, A); break;
    case 0x13: DE = (DE + 1) & 0xFFFF; ack = 1; break;
    case 0x14: D = inc8(D); break;
    case 0x15: D = dec8(D); break;
    case 0x16: D = fetch8(); break;
    case 0x17: {                                                   // RLA
        const uint8_t c = A >> 7;
        A = uint8_t((A << 1) | (F & FLAG_C));
        F = uint8_t((F & (FLAG_S | FLAG_Z | FLAG_P)) | c | (A & (FLAG_Y | FLAG_X)));
        break;
    }
    case 0x18: jr(true, op, cycles); break;                                // JR e
    case 0x19: HL = add16(HL, DE); break;
    case 0x1A: A = rd8(DE); break;
    case 0x1B: DE = (DE - 1) & 0xFFFF; ack = 1; break;
    case 0x1C: E = inc8(E); break;
    case 0x1D: E = dec8(E); break;
    case 0x1E: E = fetch8(); break;
    case 0x1F: {                                                   // RRA
        const uint8_t c = A & 1;
        A = uint8_t((A >> 1) | ((F & FLAG_C) << 7));
        F = uint8_t((F & (FLAG_S | FLAG_Z | FLAG_P)) | c | (A & (FLAG_Y | FLAG_X)));
        break;
    }
    case 0x20: jr(!(F & FLAG_Z), op, cycles); break;
    case 0x21: HL = fetch16(); break;
    case 0x22: wr16(fetch16(), HL); break;                         // LD (nn),HL
    case 0x23: HL = (HL + 1) & 0xFFFF; ack = 1; break;
    case 0x24: H = inc8(H); break;
    case 0x25: H = dec8(H); break;
    case 0x26: H = fetch8(); break;
    case 0x27: {                                                   // DAA
        const uint32_t index = A | (uint32_t(F & FLAG_C) << 8) | (uint32_t(F & FLAG_H) << 5) |
                               (uint32_t(F & FLAG_N) << 9);
        AF = daa_table[index];
        break;
    }
    case 0x28: jr(F & FLAG_Z, op, cycles); break;
    case 0x29: HL = add16(HL, HL); break;
    case 0x2A: HL = rd16(fetch16()); break;                        // LD HL,(nn)
    case 0x2B: HL = (HL - 1) & 0xFFFF; ack = 1; break;
    case 0x2C: L = inc8(L); break;
    case 0x2D: L = dec8(L); break;
    case 0x2E: L = fetch8(); break;
    case 0x2F:                                                     // CPL
        A = uint8_t(~A);
        F = uint8_t((F & (FLAG_S | FLAG_Z | FLAG_P | FLAG_C)) | FLAG_H | FLAG_N | (A & (FLAG_Y | FLAG_X)));
        break;
    case 0x30: jr(!(F & FLAG_C), op, cycles); break;
    case 0x31: SP = fetch16(); break;
    case 0x32: wr8(fetch16(), A); break;                           // LD (nn),A
    case 0x33: SP = (SP + 1) & 0xFFFF; ack = 1; break;
    case 0x34: wr8(HL, inc8(rd8(HL))); break;
    case 0x35: wr8(HL, dec8(rd8(HL))); break;
    case 0x36: wr8(HL, fetch8()); break;
    case 0x37:                                                     // SCF
        F = uint8_t((F & (FLAG_S | FLAG_Z | FLAG_P)) | (A & (FLAG_Y | FLAG_X)) | FLAG_C);
        break;
    case 0x38: jr(F & FLAG_C, op, cycles); break;
    case 0x39: HL = add16(HL, SP); break;
    case 0x3A: A = rd8(fetch16()); break;
    case 0x3B: SP = (SP - 1) & 0xFFFF; ack = 1; break;
    case 0x3C: A = inc8(A); break;
    case 0x3D: A = dec8(A); break;
    case 0x3E: A = fetch8(); break;
    case 0x3F:                                                     // CCF
        F = uint8_t(((F & (FLAG_S | FLAG_Z | FLAG_P | FLAG_C)) | (A & (FLAG_Y | FLAG_X)) |
                     ((F & FLAG_C) << 4)) ^ FLAG_C);
        break;

    LD_ROW(0x40, B)
    LD_ROW(0x48, C)
    LD_ROW(0x50, D)
    LD_ROW(0x58, E)
    LD_ROW(0x60, H)
    LD_ROW(0x68, L)
    case 0x70: wr8(HL, B); break;
    case 0x71: wr8(HL, C); break;
    case 0x72: wr8(HL, D); break;
    case 0x73: wr8(HL, E); break;
    case 0x74: wr8(HL, H); break;
    case 0x75: wr8(HL, L); break;
    case 0x76:                                                     // HALT: repeat until an interrupt
        z80_regs.halted = 1;
        PC = (PC - 1) & 0xFFFF;
        break;
    case 0x77: wr8(HL, A); break;
    LD_ROW(0x78, A)

    ALU_ROW(0x80)
    ALU_ROW(0x88)
    ALU_ROW(0x90)
    ALU_ROW(0x98)
    ALU_ROW(0xA0)
    ALU_ROW(0xA8)
    ALU_ROW(0xB0)
    ALU_ROW(0xB8)

    COLUMN8(0xC0, ret_cc(o, cycles, ack))                           // RET cc
    case 0xC1: BC = pop16(); break;
    case 0xD1: DE = pop16(); break;
    case 0xE1: HL = pop16(); break;
    case 0xF1: AF = pop16(); break;
    COLUMN8(0xC2, jp_cc(o))                                         // JP cc,nn
    case 0xC3: PC = fetch16(); break;                              // JP nn
    COLUMN8(0xC4, call(condition(o), o, cycles))                    // CALL cc,nn
    case 0xC5: push16(BC); break;
    case 0xD5: push16(DE); break;
    case 0xE5: push16(HL); break;
    case 0xF5: push16(AF); break;
    COLUMN8(0xC6, alu8(o, fetch8()))                                // ALU A,n
    case 0xC7: case 0xCF: case 0xD7: case 0xDF:
    case 0xE7: case 0xEF: case 0xF7: case 0xFF:                    // RST p
        push16(PC);
        PC = op & 0x38;
        break;
    case 0xC9: PC = pop16(); break;                                // RET
    case 0xCB: if (Step) return group_step<cpu_exec_cb>(cycles), true; group(cpu_exec_cb, cycles, ack); break;
    case 0xCD: call(true, op, cycles); break;                              // CALL nn
    case 0xD3:                                                     // OUT (n),A: write after 2 us
        if (Step) return out_n_step(cycles), true;
        out_n(cycles);
        break;
    case 0xD9:                                                     // EXX
        ex_pairs(BC, z80_regs.bc_alt);
        ex_pairs(DE, z80_regs.de_alt);
        ex_pairs(HL, z80_regs.hl_alt);
        break;
    case 0xDB:                                                     // IN A,(n): read after 3 us
        if (Step) return in_n_step(cycles), true;
        in_n(cycles);
        break;
    case 0xDD: if (Step) return group_step<cpu_exec_dd>(cycles), true; group(cpu_exec_dd, cycles, ack); break;
    case 0xE3: {                                                   // EX (SP),HL
        const uint32_t v = rd16(SP);
        wr16(SP, HL);
        HL = v;
        ack = 1;
        break;
    }
    case 0xE9: PC = HL; break;                                     // JP (HL)
    case 0xEB: ex_pairs(DE, HL); break;                            // EX DE,HL
    case 0xED: if (Step) return group_step<cpu_exec_ed>(cycles), true; group(cpu_exec_ed, cycles, ack); break;
    case 0xF3:                                                     // DI
        z80_regs.iff1 = z80_regs.iff2 = 0;
        z80_regs.ei_delay = 0;
        break;
    case 0xF9: SP = HL; ack = 1; break;                      // LD SP,HL
    case 0xFB: z80_regs.ei_delay = 2; break;                       // EI: takes effect after the next instruction
    case 0xFD: if (Step) return group_step<cpu_exec_fd>(cycles), true; group(cpu_exec_fd, cycles, ack); break;
    }
    return false;
}

void execute_base(uint8_t op)
{
    uint32_t cycles = instr_cycles, ack = ack_overlap;
    execute_opcode<false>(op, cycles, ack);
    instr_cycles = uint8_t(cycles);
    ack_overlap = uint8_t(ack);
}

void cpu_step()
{
    const uint8_t op = fetch_opcode();
    uint32_t cycles = cycles_base[op], ack = 0;
    if (execute_opcode<true>(op, cycles, ack)) return;
    step_end(cycles, ack);
}

void cpu_run()
{
    for (;;) cpu_step();
}
