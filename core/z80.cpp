#include "core/z80.h"

// Last: the run loop's working copy of the CPU and its groups.
#include "core/z80_internal.h"
#include "core/z80_prefixed.h"

z80_register_file z80_regs;
bus_window_map cpu_windows;
uint8_t flags_sz[256];
uint8_t flags_sz_bit[256];
uint8_t flags_szp[256];
uint8_t flags_inc[256];
uint8_t flags_dec[256];
uint16_t daa_table[2048];
uint64_t cpu_tstates;
bool cpu_stop_requested;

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

void cpu_stop() { cpu_stop_requested = true; }

namespace {

// The slow end of an instruction: the budget spent (the chips catch up), an
// interrupt to take (unless the instruction was EI), the run's end. True
// when the loop returns, with everything stored.
Z80_INLINE bool slow_end(cpu_core& c, bool single, bool interrupts)
{
    const bool internal = c.take_internal_last();
    c.budget += c.bias;
    c.bias = 0;
    bool counted = false;  // cpu_tstates is exact
    if (c.budget < 0) {
        c.store();
        bus_catch_up(c.cycles);
        c.load();
        counted = true;
    }
    if (interrupts && z80_regs.int_pending && z80_regs.iff1) {
        c.acknowledge(internal);
        counted = true;
    }
    // A budget left means the run's end is not reached (the budget stops there).
    if (single || cpu_stop_requested || (counted && cpu_tstates >= chips_run_end)) {
        c.store();
        return true;
    }
    return false;
}

// ---- The opcode map ----
//
// Each opcode is a labelled block of the run loop, entered through a table
// of label addresses (a GCC and Clang extension), and each block ends by
// taking its T-states off the budget and jumping straight to the next
// opcode's block: one indirect jump per instruction, whose prediction
// follows the previous opcode, and no common loop head. OP(xx) opens the
// block of opcode 0xxx; its T-states are set on entry (cycles_base, a
// constant there), and a second label, after that, is where the DD and FD
// groups continue with an opcode they do not change (their T-states already
// counted).
#define OP(code) \
    op_##code:   \
    c.cycles = cycles_base[0x##code]; \
    body_##code:
// The end of a block: the budget, the slow end when it ran out, the next opcode.
#define NEXT                                           \
    do {                                               \
        c.budget -= int32_t(c.cycles);                 \
        if (__builtin_expect(c.budget < 0, 0)) goto slow; \
        goto* entry[c.opcode()];                       \
    } while (0)

// Row helpers for the regular blocks of the opcode map: h is the high
// digit, the row the low digits 0-7 (_0) or 8-F (_8).
#define ROW_0(h, op)                            \
    OP(h##0) op(c.hi(c.bc)); NEXT;              \
    OP(h##1) op(c.lo(c.bc)); NEXT;              \
    OP(h##2) op(c.hi(c.de)); NEXT;              \
    OP(h##3) op(c.lo(c.de)); NEXT;              \
    OP(h##4) op(c.hi(c.hl)); NEXT;              \
    OP(h##5) op(c.lo(c.hl)); NEXT;              \
    OP(h##6) op(c.rd8(c.hl)); NEXT;             \
    OP(h##7) op(c.a); NEXT;
#define ROW_8(h, op)                            \
    OP(h##8) op(c.hi(c.bc)); NEXT;              \
    OP(h##9) op(c.lo(c.bc)); NEXT;              \
    OP(h##A) op(c.hi(c.de)); NEXT;              \
    OP(h##B) op(c.lo(c.de)); NEXT;              \
    OP(h##C) op(c.hi(c.hl)); NEXT;              \
    OP(h##D) op(c.lo(c.hl)); NEXT;              \
    OP(h##E) op(c.rd8(c.hl)); NEXT;             \
    OP(h##F) op(c.a); NEXT;
#define SET_B(v) c.set_hi(c.bc, v)
#define SET_C(v) c.set_lo(c.bc, v)
#define SET_D(v) c.set_hi(c.de, v)
#define SET_E(v) c.set_lo(c.de, v)
#define SET_H(v) c.set_hi(c.hl, v)
#define SET_L(v) c.set_lo(c.hl, v)
#define SET_A(v) (c.a = (v))
#define ADD_A(v) c.add8(v, 0)
#define ADC_A(v) c.add8(v, c.f & FLAG_C)
#define SUB_A(v) c.sub8(v, 0)
#define SBC_A(v) c.sub8(v, c.f & FLAG_C)
#define AND_A(v) c.and8(v)
#define XOR_A(v) c.xor8(v)
#define OR_A(v) c.or8(v)
#define CP_A(v) c.cp8(v)
// The eight opcodes of a column (condition codes, ALU operations, RST), each
// as its own block with the constant opcode o, so that the condition folds
// away: l is the low digit of the column (its opcodes hl and h(l + 8)).
#define COLUMN_OP(code, statement)     \
    OP(code) {                         \
        constexpr uint32_t o = 0x##code; \
        statement;                     \
    }                                  \
    NEXT;
#define COLUMN8(l, l8, statement)                                  \
    COLUMN_OP(C##l, statement) COLUMN_OP(C##l8, statement)         \
    COLUMN_OP(D##l, statement) COLUMN_OP(D##l8, statement)         \
    COLUMN_OP(E##l, statement) COLUMN_OP(E##l8, statement)         \
    COLUMN_OP(F##l, statement) COLUMN_OP(F##l8, statement)
// The tables of labels, by opcode.
#define LABELS16(kind, h)                                                                 \
    &&kind##_##h##0, &&kind##_##h##1, &&kind##_##h##2, &&kind##_##h##3, &&kind##_##h##4, \
    &&kind##_##h##5, &&kind##_##h##6, &&kind##_##h##7, &&kind##_##h##8, &&kind##_##h##9, \
    &&kind##_##h##A, &&kind##_##h##B, &&kind##_##h##C, &&kind##_##h##D, &&kind##_##h##E, \
    &&kind##_##h##F
#define LABELS(kind)                                                                       \
    LABELS16(kind, 0), LABELS16(kind, 1), LABELS16(kind, 2), LABELS16(kind, 3),             \
    LABELS16(kind, 4), LABELS16(kind, 5), LABELS16(kind, 6), LABELS16(kind, 7),             \
    LABELS16(kind, 8), LABELS16(kind, 9), LABELS16(kind, A), LABELS16(kind, B),             \
    LABELS16(kind, C), LABELS16(kind, D), LABELS16(kind, E), LABELS16(kind, F)

// RLCA, RRCA, RLA, RRA: S, Z and P/V kept, Y and X from the new A.
Z80_INLINE void rotate_a(cpu_core& c, uint32_t res, uint32_t carry)
{
    c.a = res & 0xFF;
    c.f = (c.f & (FLAG_S | FLAG_Z | FLAG_P)) | carry | (c.a & (FLAG_Y | FLAG_X));
}

// The run loop: passes until the end of a run (cpu_tstates at chips_run_end,
// cpu_stop, or one pass when single).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"  // label addresses
[[gnu::noinline, gnu::optimize("no-tree-slp-vectorize")]] void run(bool single)
{
    static const void* const entry[256] = {LABELS(op)};
    static const void* const body[256] = {LABELS(body)};
    cpu_core c;
    c.load();
    cpu_stop_requested = false;
    c.force();  // the first pass ends with the interrupt check (and a single step with it)
    goto* entry[c.opcode()];

    OP(00) NEXT;                                                        // NOP
    OP(01) c.bc = c.imm16(); NEXT;                                      // LD BC,nn
    OP(02)                                                              // LD (BC),A
        c.wr8(c.bc, c.a);
        c.memptr_split(c.bc + 1, c.a);
        NEXT;
    OP(03) c.bc = (c.bc + 1) & 0xFFFF; c.internal_last(); NEXT;          // INC BC
    OP(04) SET_B(c.inc8(c.hi(c.bc))); NEXT;
    OP(05) SET_B(c.dec8(c.hi(c.bc))); NEXT;
    OP(06) SET_B(c.imm8()); NEXT;
    OP(07) rotate_a(c, (c.a << 1) | (c.a >> 7), c.a >> 7); NEXT;        // RLCA
    OP(08) {                                                            // EX AF,AF'
        const uint32_t t = z80_regs.af_alt;
        z80_regs.af_alt = c.a << 8 | c.f;
        c.a = t >> 8;
        c.f = t & 0xFF;
    }
    NEXT;
    OP(09) c.hl = c.add16(c.hl, c.bc); NEXT;
    OP(0A) c.a = c.rd8(c.bc); c.memptr(c.bc + 1); NEXT;                 // LD A,(BC)
    OP(0B) c.bc = (c.bc - 1) & 0xFFFF; c.internal_last(); NEXT;          // DEC BC
    OP(0C) SET_C(c.inc8(c.lo(c.bc))); NEXT;
    OP(0D) SET_C(c.dec8(c.lo(c.bc))); NEXT;
    OP(0E) SET_C(c.imm8()); NEXT;
    OP(0F) rotate_a(c, (c.a >> 1) | (c.a << 7), c.a & 1); NEXT;         // RRCA
    OP(10) {                                                            // DJNZ
        const uint32_t b = (c.hi(c.bc) - 1) & 0xFF;
        SET_B(b);
        c.jr(b != 0, 0x10);
    }
    NEXT;
    OP(11) c.de = c.imm16(); NEXT;
    OP(12)                                                              // LD (DE),A
        c.wr8(c.de, c.a);
        c.memptr_split(c.de + 1, c.a);
        NEXT;
    OP(13) c.de = (c.de + 1) & 0xFFFF; c.internal_last(); NEXT;
    OP(14) SET_D(c.inc8(c.hi(c.de))); NEXT;
    OP(15) SET_D(c.dec8(c.hi(c.de))); NEXT;
    OP(16) SET_D(c.imm8()); NEXT;
    OP(17) rotate_a(c, (c.a << 1) | (c.f & FLAG_C), c.a >> 7); NEXT;    // RLA
    OP(18) c.jr(true, 0x18); NEXT;                                      // JR e
    OP(19) c.hl = c.add16(c.hl, c.de); NEXT;
    OP(1A) c.a = c.rd8(c.de); c.memptr(c.de + 1); NEXT;                 // LD A,(DE)
    OP(1B) c.de = (c.de - 1) & 0xFFFF; c.internal_last(); NEXT;
    OP(1C) SET_E(c.inc8(c.lo(c.de))); NEXT;
    OP(1D) SET_E(c.dec8(c.lo(c.de))); NEXT;
    OP(1E) SET_E(c.imm8()); NEXT;
    OP(1F) rotate_a(c, (c.a >> 1) | ((c.f & FLAG_C) << 7), c.a & 1); NEXT;  // RRA
    OP(20) c.jr(!(c.f & FLAG_Z), 0x20); NEXT;
    OP(21) c.hl = c.imm16(); NEXT;
    OP(22) {                                                            // LD (nn),HL
        const uint32_t address = c.imm16();
        c.wr16(address, c.hl);
        c.memptr(address + 1);
    }
    NEXT;
    OP(23) c.hl = (c.hl + 1) & 0xFFFF; c.internal_last(); NEXT;
    OP(24) SET_H(c.inc8(c.hi(c.hl))); NEXT;
    OP(25) SET_H(c.dec8(c.hi(c.hl))); NEXT;
    OP(26) SET_H(c.imm8()); NEXT;
    OP(27) {                                                            // DAA
        const uint32_t index = c.a | ((c.f & FLAG_C) << 8) | ((c.f & FLAG_H) << 5) | ((c.f & FLAG_N) << 9);
        const uint32_t v = daa_table[index];
        c.a = v >> 8;
        c.f = v & 0xFF;
    }
    NEXT;
    OP(28) c.jr(c.f & FLAG_Z, 0x28); NEXT;
    OP(29) c.hl = c.add16(c.hl, c.hl); NEXT;
    OP(2A) {                                                            // LD HL,(nn)
        const uint32_t address = c.imm16();
        c.hl = c.rd16(address);
        c.memptr(address + 1);
    }
    NEXT;
    OP(2B) c.hl = (c.hl - 1) & 0xFFFF; c.internal_last(); NEXT;
    OP(2C) SET_L(c.inc8(c.lo(c.hl))); NEXT;
    OP(2D) SET_L(c.dec8(c.lo(c.hl))); NEXT;
    OP(2E) SET_L(c.imm8()); NEXT;
    OP(2F)                                                              // CPL
        c.a ^= 0xFF;
        c.f = (c.f & (FLAG_S | FLAG_Z | FLAG_P | FLAG_C)) | FLAG_H | FLAG_N | (c.a & (FLAG_Y | FLAG_X));
        NEXT;
    OP(30) c.jr(!(c.f & FLAG_C), 0x30); NEXT;
    OP(31) c.sp = c.imm16(); NEXT;
    OP(32) {                                                            // LD (nn),A
        const uint32_t address = c.imm16();
        c.wr8(address, c.a);
        c.memptr_split(address + 1, c.a);
    }
    NEXT;
    OP(33) c.sp = (c.sp + 1) & 0xFFFF; c.internal_last(); NEXT;
    OP(34) c.wr8(c.hl, c.inc8(c.rd8(c.hl))); NEXT;
    OP(35) c.wr8(c.hl, c.dec8(c.rd8(c.hl))); NEXT;
    OP(36) c.wr8(c.hl, c.imm8()); NEXT;
    OP(37)                                                              // SCF
        c.f = (c.f & (FLAG_S | FLAG_Z | FLAG_P)) | (c.a & (FLAG_Y | FLAG_X)) | FLAG_C;
        NEXT;
    OP(38) c.jr(c.f & FLAG_C, 0x38); NEXT;
    OP(39) c.hl = c.add16(c.hl, c.sp); NEXT;
    OP(3A) {                                                            // LD A,(nn)
        const uint32_t address = c.imm16();
        c.a = c.rd8(address);
        c.memptr(address + 1);
    }
    NEXT;
    OP(3B) c.sp = (c.sp - 1) & 0xFFFF; c.internal_last(); NEXT;
    OP(3C) c.a = c.inc8(c.a); NEXT;
    OP(3D) c.a = c.dec8(c.a); NEXT;
    OP(3E) c.a = c.imm8(); NEXT;
    OP(3F)                                                              // CCF
        c.f = ((c.f & (FLAG_S | FLAG_Z | FLAG_P | FLAG_C)) | (c.a & (FLAG_Y | FLAG_X)) | ((c.f & FLAG_C) << 4)) ^
              FLAG_C;
        NEXT;

    ROW_0(4, SET_B)
    ROW_8(4, SET_C)
    ROW_0(5, SET_D)
    ROW_8(5, SET_E)
    ROW_0(6, SET_H)
    ROW_8(6, SET_L)
    OP(70) c.wr8(c.hl, c.hi(c.bc)); NEXT;
    OP(71) c.wr8(c.hl, c.lo(c.bc)); NEXT;
    OP(72) c.wr8(c.hl, c.hi(c.de)); NEXT;
    OP(73) c.wr8(c.hl, c.lo(c.de)); NEXT;
    OP(74) c.wr8(c.hl, c.hi(c.hl)); NEXT;
    OP(75) c.wr8(c.hl, c.lo(c.hl)); NEXT;
    OP(76)                                                              // HALT: repeat until an interrupt
        z80_regs.halted = 1;
        c.pc = (c.pc - 1) & 0xFFFF;
        NEXT;
    OP(77) c.wr8(c.hl, c.a); NEXT;
    ROW_8(7, SET_A)

    ROW_0(8, ADD_A)
    ROW_8(8, ADC_A)
    ROW_0(9, SUB_A)
    ROW_8(9, SBC_A)
    ROW_0(A, AND_A)
    ROW_8(A, XOR_A)
    ROW_0(B, OR_A)
    ROW_8(B, CP_A)

    COLUMN8(0, 8, c.ret_cc(o))                                          // RET cc
    OP(C1) c.bc = c.pop(); NEXT;
    OP(D1) c.de = c.pop(); NEXT;
    OP(E1) c.hl = c.pop(); NEXT;
    OP(F1) {
        const uint32_t v = c.pop();
        c.a = v >> 8;
        c.f = v & 0xFF;
    }
    NEXT;
    COLUMN8(2, A, c.jp_cc(o))                                           // JP cc,nn
    OP(C3) c.pc = c.imm16(); c.memptr(c.pc); NEXT;                      // JP nn
    COLUMN8(4, C, c.call(c.condition(o), o))                            // CALL cc,nn
    OP(C5) c.push(c.bc); NEXT;
    OP(D5) c.push(c.de); NEXT;
    OP(E5) c.push(c.hl); NEXT;
    OP(F5) c.push(c.a << 8 | c.f); NEXT;
    COLUMN8(6, E, c.alu8(o, c.imm8()))                                  // ALU A,n
    COLUMN8(7, F, c.push(c.pc); c.pc = o & 0x38; c.memptr(c.pc))        // RST p
    OP(C9) c.pc = c.pop(); c.memptr(c.pc); NEXT;                        // RET
    OP(CB) c.cb(); NEXT;
    OP(CD) c.call(true, 0xCD); NEXT;                                    // CALL nn
    OP(D3)                                                              // OUT (n),A: write after 2 us
        if (c.quiet()) {
            const uint32_t n = c.imm8();
            c.memptr_split(n + 1, c.a);
            c.quiet_out(c.a << 8 | n, c.a);
            c.cycles = 4;
        } else {
            c.report_before_access();
            c.cycles = 4;
            const uint32_t n = c.imm8();
            c.memptr_split(n + 1, c.a);
            bus_out(uint16_t(c.a << 8 | n), uint8_t(c.a));
            c.access_done();
        }
        NEXT;
    OP(D9) {                                                            // EXX
        z80_register_file& z = z80_regs;
        uint32_t t = z.bc_alt;
        z.bc_alt = c.bc;
        c.bc = t;
        t = z.de_alt;
        z.de_alt = c.de;
        c.de = t;
        t = z.hl_alt;
        z.hl_alt = c.hl;
        c.hl = t;
    }
    NEXT;
    OP(DB)                                                              // IN A,(n): read after 3 us
        if (c.quiet()) {
            const uint32_t port = c.a << 8 | c.imm8();
            c.memptr(port + 1);
            c.a = c.quiet_in(port);
            c.cycles = 0;
        } else {
            c.report_before_access();
            c.cycles = 0;
            const uint32_t port = c.a << 8 | c.imm8();
            c.memptr(port + 1);
            c.a = bus_in(uint16_t(port));
            c.access_done();
        }
        NEXT;
    OP(DD) {
        const int32_t base = c.index(false);
        if (base >= 0) goto* body[base];
    }
    NEXT;
    OP(E3) {                                                            // EX (SP),HL
        const uint32_t v = c.rd16(c.sp);
        c.wr16(c.sp, c.hl);
        c.hl = v;
        c.memptr(v);
        c.internal_last();
    }
    NEXT;
    OP(E9) c.pc = c.hl; NEXT;                                           // JP (HL)
    OP(EB) {                                                            // EX DE,HL
        const uint32_t t = c.de;
        c.de = c.hl;
        c.hl = t;
    }
    NEXT;
    OP(ED) c.ed(); NEXT;
    OP(F3) z80_regs.iff1 = z80_regs.iff2 = 0; NEXT;                     // DI
    OP(F9) c.sp = c.hl; c.internal_last(); NEXT;                        // LD SP,HL
    OP(FB)                                                              // EI: no interrupt after it
        z80_regs.iff1 = z80_regs.iff2 = 4;
        c.budget -= int32_t(c.cycles);
        if (c.budget < 0 && slow_end(c, single, false)) return;
        c.force();  // the next instruction's end checks again
        goto* entry[c.opcode()];
    OP(FD) {
        const int32_t base = c.index(true);
        if (base >= 0) goto* body[base];
    }
    NEXT;

slow:
    if (slow_end(c, single, true)) return;
    goto* entry[c.opcode()];
}

#pragma GCC diagnostic pop
#undef OP
#undef NEXT

}  // namespace

void cpu_step() { run(true); }

void cpu_run_until(uint64_t end)
{
    if (cpu_tstates >= end) return;
    chips_run_end_set(end);
    run(false);
    chips_run_end_set(UINT64_MAX);
}

void cpu_run()
{
    for (;;) cpu_run_until(UINT64_MAX);
}
