#include "core/z80.h"

// Last: the run loop's working copy of the CPU and its groups.
#include "core/z80_internal.h"
#include "core/z80_prefixed.h"

z80_register_file z80_regs;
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
        c.acknowledge();
        counted = true;
    }
    // A budget left means the run's end is not reached (the budget stops there).
    if (single || cpu_stop_requested || (counted && cpu_tstates >= chips_run_end)) {
        c.store();
        return true;
    }
    return false;
}

// Row helpers for the regular blocks of the opcode map.
#define LD_ROW(base, set)                        \
    case base + 0: set(c.hi(c.bc)); break;       \
    case base + 1: set(c.lo(c.bc)); break;       \
    case base + 2: set(c.hi(c.de)); break;       \
    case base + 3: set(c.lo(c.de)); break;       \
    case base + 4: set(c.hi(c.hl)); break;       \
    case base + 5: set(c.lo(c.hl)); break;       \
    case base + 6: set(c.rd8(c.hl)); break;      \
    case base + 7: set(c.a); break;
#define ALU_ROW(base)                             \
    case base + 0: c.alu8(base, c.hi(c.bc)); break; \
    case base + 1: c.alu8(base, c.lo(c.bc)); break; \
    case base + 2: c.alu8(base, c.hi(c.de)); break; \
    case base + 3: c.alu8(base, c.lo(c.de)); break; \
    case base + 4: c.alu8(base, c.hi(c.hl)); break; \
    case base + 5: c.alu8(base, c.lo(c.hl)); break; \
    case base + 6: c.alu8(base, c.rd8(c.hl)); break; \
    case base + 7: c.alu8(base, c.a); break;
#define SET_B(v) c.set_hi(c.bc, v)
#define SET_C(v) c.set_lo(c.bc, v)
#define SET_D(v) c.set_hi(c.de, v)
#define SET_E(v) c.set_lo(c.de, v)
#define SET_H(v) c.set_hi(c.hl, v)
#define SET_L(v) c.set_lo(c.hl, v)
#define SET_A(v) (c.a = (v))
#define STORE_HL(v) c.wr8(c.hl, v)
// The eight opcodes of a column (condition codes, ALU operations), each as
// its own case with the constant opcode o, so that the condition folds away.
#define COLUMN8_CASE(op, statement) \
    case op: {                      \
        constexpr uint32_t o = op;  \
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

// RLCA, RRCA, RLA, RRA: S, Z and P/V kept, Y and X from the new A.
Z80_INLINE void rotate_a(cpu_core& c, uint32_t res, uint32_t carry)
{
    c.a = res & 0xFF;
    c.f = (c.f & (FLAG_S | FLAG_Z | FLAG_P)) | carry | (c.a & (FLAG_Y | FLAG_X));
}

// The run loop: passes until the end of a run (cpu_tstates at chips_run_end,
// cpu_stop, or one pass when single).
[[gnu::noinline, gnu::optimize("no-tree-slp-vectorize")]] void run(bool single)
{
    cpu_core c;
    c.load();
    cpu_stop_requested = false;
    c.force();  // the first pass ends with the interrupt check (and a single step with it)
    for (;;) {
        uint32_t op = c.opcode();
        c.cycles = cycles_base[op];
        c.ack = 0;
    dispatch:
        switch (op) {
        case 0x00: break;                                                  // NOP
        case 0x01: c.bc = c.imm16(); break;                                // LD BC,nn
        case 0x02:                                                         // LD (BC),A
            c.wr8(c.bc, c.a);
            c.memptr_split(c.bc + 1, c.a);
            break;
        case 0x03: c.bc = (c.bc + 1) & 0xFFFF; c.ack = 1; break;           // INC BC
        case 0x04: SET_B(c.inc8(c.hi(c.bc))); break;
        case 0x05: SET_B(c.dec8(c.hi(c.bc))); break;
        case 0x06: SET_B(c.imm8()); break;
        case 0x07: rotate_a(c, (c.a << 1) | (c.a >> 7), c.a >> 7); break;  // RLCA
        case 0x08: {                                                       // EX AF,AF'
            const uint32_t t = z80_regs.af_alt;
            z80_regs.af_alt = c.a << 8 | c.f;
            c.a = t >> 8;
            c.f = t & 0xFF;
            break;
        }
        case 0x09: c.hl = c.add16(c.hl, c.bc); break;
        case 0x0A: c.a = c.rd8(c.bc); c.memptr(c.bc + 1); break;  // LD A,(BC)
        case 0x0B: c.bc = (c.bc - 1) & 0xFFFF; c.ack = 1; break;           // DEC BC
        case 0x0C: SET_C(c.inc8(c.lo(c.bc))); break;
        case 0x0D: SET_C(c.dec8(c.lo(c.bc))); break;
        case 0x0E: SET_C(c.imm8()); break;
        case 0x0F: rotate_a(c, (c.a >> 1) | (c.a << 7), c.a & 1); break;  // RRCA
        case 0x10: {                                                       // DJNZ
            const uint32_t b = (c.hi(c.bc) - 1) & 0xFF;
            SET_B(b);
            c.jr(b != 0, op);
            break;
        }
        case 0x11: c.de = c.imm16(); break;
        case 0x12:                                                         // LD (DE),A
            c.wr8(c.de, c.a);
            c.memptr_split(c.de + 1, c.a);
            break;
        case 0x13: c.de = (c.de + 1) & 0xFFFF; c.ack = 1; break;
        case 0x14: SET_D(c.inc8(c.hi(c.de))); break;
        case 0x15: SET_D(c.dec8(c.hi(c.de))); break;
        case 0x16: SET_D(c.imm8()); break;
        case 0x17: rotate_a(c, (c.a << 1) | (c.f & FLAG_C), c.a >> 7); break;  // RLA
        case 0x18: c.jr(true, op); break;                                  // JR e
        case 0x19: c.hl = c.add16(c.hl, c.de); break;
        case 0x1A: c.a = c.rd8(c.de); c.memptr(c.de + 1); break;  // LD A,(DE)
        case 0x1B: c.de = (c.de - 1) & 0xFFFF; c.ack = 1; break;
        case 0x1C: SET_E(c.inc8(c.lo(c.de))); break;
        case 0x1D: SET_E(c.dec8(c.lo(c.de))); break;
        case 0x1E: SET_E(c.imm8()); break;
        case 0x1F: rotate_a(c, (c.a >> 1) | ((c.f & FLAG_C) << 7), c.a & 1); break;  // RRA
        case 0x20: c.jr(!(c.f & FLAG_Z), op); break;
        case 0x21: c.hl = c.imm16(); break;
        case 0x22: {                                                       // LD (nn),HL
            const uint32_t address = c.imm16();
            c.wr16(address, c.hl);
            c.memptr(address + 1);
            break;
        }
        case 0x23: c.hl = (c.hl + 1) & 0xFFFF; c.ack = 1; break;
        case 0x24: SET_H(c.inc8(c.hi(c.hl))); break;
        case 0x25: SET_H(c.dec8(c.hi(c.hl))); break;
        case 0x26: SET_H(c.imm8()); break;
        case 0x27: {                                                       // DAA
            const uint32_t index = c.a | ((c.f & FLAG_C) << 8) | ((c.f & FLAG_H) << 5) | ((c.f & FLAG_N) << 9);
            const uint32_t v = daa_table[index];
            c.a = v >> 8;
            c.f = v & 0xFF;
            break;
        }
        case 0x28: c.jr(c.f & FLAG_Z, op); break;
        case 0x29: c.hl = c.add16(c.hl, c.hl); break;
        case 0x2A: {                                                       // LD HL,(nn)
            const uint32_t address = c.imm16();
            c.hl = c.rd16(address);
            c.memptr(address + 1);
            break;
        }
        case 0x2B: c.hl = (c.hl - 1) & 0xFFFF; c.ack = 1; break;
        case 0x2C: SET_L(c.inc8(c.lo(c.hl))); break;
        case 0x2D: SET_L(c.dec8(c.lo(c.hl))); break;
        case 0x2E: SET_L(c.imm8()); break;
        case 0x2F:                                                         // CPL
            c.a ^= 0xFF;
            c.f = (c.f & (FLAG_S | FLAG_Z | FLAG_P | FLAG_C)) | FLAG_H | FLAG_N | (c.a & (FLAG_Y | FLAG_X));
            break;
        case 0x30: c.jr(!(c.f & FLAG_C), op); break;
        case 0x31: c.sp = c.imm16(); break;
        case 0x32: {                                                       // LD (nn),A
            const uint32_t address = c.imm16();
            c.wr8(address, c.a);
            c.memptr_split(address + 1, c.a);
            break;
        }
        case 0x33: c.sp = (c.sp + 1) & 0xFFFF; c.ack = 1; break;
        case 0x34: c.wr8(c.hl, c.inc8(c.rd8(c.hl))); break;
        case 0x35: c.wr8(c.hl, c.dec8(c.rd8(c.hl))); break;
        case 0x36: c.wr8(c.hl, c.imm8()); break;
        case 0x37:                                                         // SCF
            c.f = (c.f & (FLAG_S | FLAG_Z | FLAG_P)) | (c.a & (FLAG_Y | FLAG_X)) | FLAG_C;
            break;
        case 0x38: c.jr(c.f & FLAG_C, op); break;
        case 0x39: c.hl = c.add16(c.hl, c.sp); break;
        case 0x3A: {                                                       // LD A,(nn)
            const uint32_t address = c.imm16();
            c.a = c.rd8(address);
            c.memptr(address + 1);
            break;
        }
        case 0x3B: c.sp = (c.sp - 1) & 0xFFFF; c.ack = 1; break;
        case 0x3C: c.a = c.inc8(c.a); break;
        case 0x3D: c.a = c.dec8(c.a); break;
        case 0x3E: c.a = c.imm8(); break;
        case 0x3F:                                                         // CCF
            c.f = ((c.f & (FLAG_S | FLAG_Z | FLAG_P | FLAG_C)) | (c.a & (FLAG_Y | FLAG_X)) | ((c.f & FLAG_C) << 4)) ^
                  FLAG_C;
            break;

        LD_ROW(0x40, SET_B)
        LD_ROW(0x48, SET_C)
        LD_ROW(0x50, SET_D)
        LD_ROW(0x58, SET_E)
        LD_ROW(0x60, SET_H)
        LD_ROW(0x68, SET_L)
        case 0x70: c.wr8(c.hl, c.hi(c.bc)); break;
        case 0x71: c.wr8(c.hl, c.lo(c.bc)); break;
        case 0x72: c.wr8(c.hl, c.hi(c.de)); break;
        case 0x73: c.wr8(c.hl, c.lo(c.de)); break;
        case 0x74: c.wr8(c.hl, c.hi(c.hl)); break;
        case 0x75: c.wr8(c.hl, c.lo(c.hl)); break;
        case 0x76:                                                         // HALT: repeat until an interrupt
            z80_regs.halted = 1;
            c.pc = (c.pc - 1) & 0xFFFF;
            break;
        case 0x77: c.wr8(c.hl, c.a); break;
        LD_ROW(0x78, SET_A)

        ALU_ROW(0x80)
        ALU_ROW(0x88)
        ALU_ROW(0x90)
        ALU_ROW(0x98)
        ALU_ROW(0xA0)
        ALU_ROW(0xA8)
        ALU_ROW(0xB0)
        ALU_ROW(0xB8)

        COLUMN8(0xC0, c.ret_cc(o))                                        // RET cc
        case 0xC1: c.bc = c.pop(); break;
        case 0xD1: c.de = c.pop(); break;
        case 0xE1: c.hl = c.pop(); break;
        case 0xF1: {
            const uint32_t v = c.pop();
            c.a = v >> 8;
            c.f = v & 0xFF;
            break;
        }
        COLUMN8(0xC2, c.jp_cc(o))                                         // JP cc,nn
        case 0xC3: c.pc = c.imm16(); c.memptr(c.pc); break;                  // JP nn
        COLUMN8(0xC4, c.call(c.condition(o), o))                          // CALL cc,nn
        case 0xC5: c.push(c.bc); break;
        case 0xD5: c.push(c.de); break;
        case 0xE5: c.push(c.hl); break;
        case 0xF5: c.push(c.a << 8 | c.f); break;
        COLUMN8(0xC6, c.alu8(o, c.imm8()))                                // ALU A,n
        case 0xC7: case 0xCF: case 0xD7: case 0xDF:
        case 0xE7: case 0xEF: case 0xF7: case 0xFF:                       // RST p
            c.push(c.pc);
            c.pc = op & 0x38;
            c.memptr(c.pc);
            break;
        case 0xC9: c.pc = c.pop(); c.memptr(c.pc); break;                    // RET
        case 0xCB: c.cb(); break;
        case 0xCD: c.call(true, op); break;                               // CALL nn
        case 0xD3: {                                                       // OUT (n),A: write after 2 us
            if (c.quiet()) {
                const uint32_t n = c.imm8();
                c.memptr_split(n + 1, c.a);
                c.quiet_out(c.a << 8 | n, c.a);
                c.cycles = 4;
                break;
            }
            c.report_before_access();
            c.cycles = 4;
            const uint32_t n = c.imm8();
            c.memptr_split(n + 1, c.a);
            bus_out(uint16_t(c.a << 8 | n), uint8_t(c.a));
            c.access_done();
            break;
        }
        case 0xD9: {                                                       // EXX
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
            break;
        }
        case 0xDB: {                                                       // IN A,(n): read after 3 us
            if (c.quiet()) {
                const uint32_t port = c.a << 8 | c.imm8();
                c.memptr(port + 1);
                c.a = c.quiet_in(port);
                c.cycles = 0;
                break;
            }
            c.report_before_access();
            c.cycles = 0;
            const uint32_t port = c.a << 8 | c.imm8();
            c.memptr(port + 1);
            c.a = bus_in(uint16_t(port));
            c.access_done();
            break;
        }
        case 0xDD:
        case 0xFD: {
            const int32_t base = c.index(op == 0xFD);
            if (base < 0) break;
            op = uint32_t(base);
            goto dispatch;
        }
        case 0xE3: {                                                       // EX (SP),HL
            const uint32_t v = c.rd16(c.sp);
            c.wr16(c.sp, c.hl);
            c.hl = v;
            c.memptr(v);
            c.ack = 1;
            break;
        }
        case 0xE9: c.pc = c.hl; break;                                     // JP (HL)
        case 0xEB: {                                                       // EX DE,HL
            const uint32_t t = c.de;
            c.de = c.hl;
            c.hl = t;
            break;
        }
        case 0xED: c.ed(); break;
        case 0xF3: z80_regs.iff1 = z80_regs.iff2 = 0; break;              // DI
        case 0xF9: c.sp = c.hl; c.ack = 1; break;                         // LD SP,HL
        case 0xFB:                                                         // EI: no interrupt after it
            z80_regs.iff1 = z80_regs.iff2 = 4;
            goto after_ei;
        }
        c.budget -= int32_t(c.cycles);
        if (__builtin_expect(c.budget < 0, 0) && slow_end(c, single, true)) return;
        continue;
    after_ei:
        c.budget -= int32_t(c.cycles);
        if (c.budget < 0 && slow_end(c, single, false)) return;
        c.force();  // the next instruction's end checks again
    }
}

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
