// The prefixed instruction groups of the Z80: CB (rotates, shifts, bit
// operations), ED (16-bit arithmetic, block instructions, I/O through C,
// interrupt modes), DD/FD (HL replaced by IX/IY, with the undocumented
// IXh/IXl forms and prefix chains) and DD CB / FD CB (bit operations on
// (IX+d), with the undocumented copy of the result into a register).
// Every encoding has a defined effect; nothing traps.
#include "core/z80.h"

// Last: defines the register shorthands.
#include "core/z80_internal.h"

using namespace z80;

namespace {

// A run of DD/FD prefixes is one instruction; an endless run (memory full of
// prefixes) is cut after this many so that time, and the frame handler, go on.
constexpr int MAX_PREFIX_CHAIN = 32;

// Register operand by the low three bits of an opcode: B C D E H L - A.
// Index 6, the memory operand, is handled by the callers.
uint8_t& reg8(int index)
{
    switch (index) {
    case 0: return B;
    case 1: return C;
    case 2: return D;
    case 3: return E;
    case 4: return H;
    case 5: return L;
    default: return A;
    }
}
// The same with H and L replaced by the high and low bytes of IX or IY.
uint8_t& reg8_index(int index, uint32_t& xy)
{
    if (index == 4) return hi(xy);
    if (index == 5) return lo(xy);
    return reg8(index);
}

void add_cycles(uint32_t c) { instr_cycles = uint8_t(instr_cycles + c); }

// Repeat a block instruction: fetch it again on the next pass of the loop.
void block_repeat(uint8_t op)
{
    add_cycles(cycles_taken[op]);
    PC = (PC - 2) & 0xFFFF;
}

// LDI / LDD / LDIR / LDDR.
void block_transfer(uint8_t op)
{
    const uint32_t step = (op & 0x08) ? 0xFFFF : 1;
    const uint8_t v = rd8(HL);
    wr8(DE, v);
    const uint8_t n = uint8_t(v + A);
    BC = (BC - 1) & 0xFFFF;
    HL = (HL + step) & 0xFFFF;
    DE = (DE + step) & 0xFFFF;
    F = uint8_t((F & (FLAG_S | FLAG_Z | FLAG_C)) | ((n & 0x02) << 4) | (n & FLAG_X) | (BC ? FLAG_P : 0));
    ++ack_overlap;
    if ((op & 0x10) && BC) block_repeat(op);
}

// CPI / CPD / CPIR / CPDR.
void block_compare(uint8_t op)
{
    const uint32_t step = (op & 0x08) ? 0xFFFF : 1;
    const uint8_t v = rd8(HL);
    const uint8_t r = uint8_t(A - v);
    const uint8_t half = (A ^ v ^ r) & FLAG_H;
    const uint8_t n = uint8_t(r - (half ? 1 : 0));
    BC = (BC - 1) & 0xFFFF;
    HL = (HL + step) & 0xFFFF;
    F = uint8_t((F & FLAG_C) | FLAG_N | half | (flags_sz[r] & (FLAG_S | FLAG_Z)) | ((n & 0x02) << 4) |
                (n & FLAG_X) | (BC ? FLAG_P : 0));
    if ((op & 0x10) && BC && !(F & FLAG_Z)) {
        block_repeat(op);
        ++ack_overlap;
    }
}

// Flags shared by INI/IND/OUTI/OUTD and their repeating forms, as the real
// Z80 sets them: B is already decremented, value is the byte transferred and
// k the sum the chip forms with it (value plus C stepped for the input forms,
// value plus L after HL stepped for the output forms). H and C are its carry,
// P/V the parity of its low three bits with B, N bit 7 of the value; S, Z, Y
// and X come from B.
void block_io_flags(uint8_t op, uint8_t value, uint32_t k)
{
    const uint8_t b = B;
    uint8_t f = uint8_t(flags_sz[b] | ((value >> 6) & FLAG_N) | (flags_szp[(k & 7) ^ b] & FLAG_P));
    if (k > 255) f |= FLAG_H | FLAG_C;
    F = f;
    if ((op & 0x10) && b) block_repeat(op);
}

// INI / IND / INIR / INDR: the port is read with B before the decrement.
void block_input(uint8_t op)
{
    bus_report(instr_cycles);
    instr_cycles = 0;
    const bool inc = !(op & 0x08);
    const uint8_t value = bus_in(uint16_t(BC));
    B = uint8_t(B - 1);
    wr8(HL, value);
    HL = (HL + (inc ? 1 : 0xFFFF)) & 0xFFFF;
    block_io_flags(op, value, value + ((C + (inc ? 1u : 0xFFu)) & 0xFF));
}

// OUTI / OUTD / OTIR / OTDR: the port is written with B after the decrement.
void block_output(uint8_t op)
{
    const uint8_t value = rd8(HL);
    B = uint8_t(B - 1);
    bus_report(instr_cycles);
    instr_cycles = 4;
    bus_out(uint16_t(BC), value);
    HL = (HL + ((op & 0x08) ? 0xFFFF : 1)) & 0xFFFF;
    block_io_flags(op, value, uint32_t(value) + L);
}

void adc16(uint32_t rr)
{
    const uint32_t r = HL + rr + (F & FLAG_C);
    const uint32_t v = ((HL ^ rr ^ 0x8000) & (rr ^ r) & 0x8000) >> 13;
    F = uint8_t(((r >> 8) & (FLAG_S | FLAG_Y | FLAG_X)) | ((r & 0xFFFF) ? 0 : FLAG_Z) |
                (((HL ^ rr ^ r) >> 8) & FLAG_H) | ((r >> 16) & FLAG_C) | v);
    HL = r & 0xFFFF;
}

void sbc16(uint32_t rr)
{
    const uint32_t r = HL - rr - (F & FLAG_C);
    const uint32_t v = ((HL ^ rr) & (HL ^ r) & 0x8000) >> 13;
    F = uint8_t(((r >> 8) & (FLAG_S | FLAG_Y | FLAG_X)) | ((r & 0xFFFF) ? 0 : FLAG_Z) |
                (((HL ^ rr ^ r) >> 8) & FLAG_H) | ((r >> 16) & FLAG_C) | v | FLAG_N);
    HL = r & 0xFFFF;
}

uint32_t& pair_by_index(int index)  // BC DE HL SP by opcode bits 5-4
{
    switch (index) {
    case 0: return BC;
    case 1: return DE;
    case 2: return HL;
    default: return SP;
    }
}

// DD CB d op / FD CB d op on (base + d).
void exec_index_cb(uint32_t base)
{
    const uint32_t address = indexed_address(base);
    const uint8_t op = fetch8();  // not an opcode fetch: R is not counted
    add_cycles(cycles_xycb[op]);
    uint8_t v = rd8(address);
    if (op >= 0x40 && op < 0x80) {
        // Y and X come from the high byte of the address, as on the real Z80.
        bit_test(op, v, uint8_t(address >> 8));
        return;
    }
    v = op < 0x40 ? rotate_shift(op, v) : res_set(op, v);
    wr8(address, v);
    if ((op & 7) != 6) reg8(op & 7) = v;
}

// The DD and FD groups, on the index register xy.
void exec_index(uint32_t* xy)
{
    for (int chain = 0;; ++chain) {
        const uint8_t op = fetch_opcode();
        add_cycles(cycles_xy[op]);
        uint32_t& x = *xy;
        switch (op) {
        case 0xDD:
        case 0xFD:
            if (chain >= MAX_PREFIX_CHAIN) {  // give this prefix back to the next pass
                PC = (PC - 1) & 0xFFFF;
                --z80_regs.r;
                instr_cycles = uint8_t(instr_cycles - cycles_xy[op]);
                return;
            }
            xy = (op == 0xDD) ? &z80_regs.ix : &z80_regs.iy;
            continue;
        case 0xCB: exec_index_cb(x); return;
        case 0xED: cpu_exec_ed(); return;
        case 0x09: x = add16(x, BC); return;
        case 0x19: x = add16(x, DE); return;
        case 0x29: x = add16(x, x); return;
        case 0x39: x = add16(x, SP); return;
        case 0x21: x = fetch16(); return;
        case 0x22: wr16(fetch16(), x); return;
        case 0x2A: x = rd16(fetch16()); return;
        case 0x23: x = (x + 1) & 0xFFFF; ++ack_overlap; return;
        case 0x2B: x = (x - 1) & 0xFFFF; ++ack_overlap; return;
        case 0x24: hi(x) = inc8(hi(x)); return;
        case 0x25: hi(x) = dec8(hi(x)); return;
        case 0x26: hi(x) = fetch8(); return;
        case 0x2C: lo(x) = inc8(lo(x)); return;
        case 0x2D: lo(x) = dec8(lo(x)); return;
        case 0x2E: lo(x) = fetch8(); return;
        case 0x34: { const uint32_t a = indexed_address(x); wr8(a, inc8(rd8(a))); return; }
        case 0x35: { const uint32_t a = indexed_address(x); wr8(a, dec8(rd8(a))); return; }
        case 0x36: { const uint32_t a = indexed_address(x); wr8(a, fetch8()); return; }
        case 0xE1: x = pop16(); return;
        case 0xE5: push16(x); return;
        case 0xE3: {
            const uint32_t v = rd16(SP);
            wr16(SP, x);
            x = v;
            ++ack_overlap;
            return;
        }
        case 0xE9: PC = x; return;
        case 0xF9: SP = x; ++ack_overlap; return;
        default: break;
        }
        if (op >= 0x40 && op < 0x80 && op != 0x76) {         // 8-bit loads
            const int dst = (op >> 3) & 7, src = op & 7;
            if (src == 6) reg8(dst) = rd8(indexed_address(x));
            else if (dst == 6) wr8(indexed_address(x), reg8(src));
            else reg8_index(dst, x) = reg8_index(src, x);
        } else if (op >= 0x80 && op < 0xC0) {                  // 8-bit arithmetic
            const int src = op & 7;
            alu8(op, src == 6 ? rd8(indexed_address(x)) : reg8_index(src, x));
        } else {
            execute_base(op);                                 // the prefix changes nothing
        }
        return;
    }
}

}  // namespace

void cpu_exec_cb()
{
    const uint8_t op = fetch_opcode();
    add_cycles(cycles_cb[op]);
    const int index = op & 7;
    uint8_t v = index == 6 ? rd8(HL) : reg8(index);
    if (op < 0x40) {
        v = rotate_shift(op, v);
    } else if (op < 0x80) {
        // BIT b,r: Y and X from the register. BIT b,(HL) takes them on the
        // real Z80 from the hidden address register, which is not modelled;
        // here they come from the tested bit.
        bit_test(op, v, index == 6 ? uint8_t(v & (1u << ((op >> 3) & 7))) : v);
        return;
    } else {
        v = res_set(op, v);
    }
    if (index == 6) wr8(HL, v);
    else reg8(index) = v;
}

void cpu_exec_ed()
{
    const uint8_t op = fetch_opcode();
    add_cycles(cycles_ed[op]);
    switch (op) {
    case 0x40: case 0x48: case 0x50: case 0x58:
    case 0x60: case 0x68: case 0x70: case 0x78: {               // IN r,(C); 70 sets flags only
        bus_report(instr_cycles);
        instr_cycles = 0;
        const uint8_t v = bus_in(uint16_t(BC));
        if (op != 0x70) reg8((op >> 3) & 7) = v;
        F = uint8_t((F & FLAG_C) | flags_szp[v]);
        break;
    }
    case 0x41: case 0x49: case 0x51: case 0x59:
    case 0x61: case 0x69: case 0x71: case 0x79: {               // OUT (C),r; 71 writes 0
        const uint8_t v = op == 0x71 ? 0 : reg8((op >> 3) & 7);
        bus_report(instr_cycles);
        instr_cycles = 4;
        bus_out(uint16_t(BC), v);
        break;
    }
    case 0x42: case 0x52: case 0x62: case 0x72: sbc16(pair_by_index((op >> 4) & 3)); break;
    case 0x4A: case 0x5A: case 0x6A: case 0x7A: adc16(pair_by_index((op >> 4) & 3)); break;
    case 0x43: case 0x53: case 0x63: case 0x73: wr16(fetch16(), pair_by_index((op >> 4) & 3)); break;
    case 0x4B: case 0x5B: case 0x6B: case 0x7B: pair_by_index((op >> 4) & 3) = rd16(fetch16()); break;
    case 0x44: case 0x4C: case 0x54: case 0x5C:
    case 0x64: case 0x6C: case 0x74: case 0x7C: {               // NEG
        const uint8_t old = A;
        A = uint8_t(0 - old);
        F = uint8_t(flags_sz[A] | FLAG_N | (old ? FLAG_C : 0) | ((old ^ A) & FLAG_H) | (old == 0x80 ? FLAG_P : 0));
        break;
    }
    case 0x45: case 0x4D: case 0x55: case 0x5D:
    case 0x65: case 0x6D: case 0x75: case 0x7D:                 // RETN / RETI
        z80_regs.iff1 = z80_regs.iff2;
        PC = pop16();
        break;
    case 0x46: case 0x4E: case 0x66: case 0x6E: z80_regs.im = 0; break;
    case 0x56: case 0x76: z80_regs.im = 1; break;
    case 0x5E: case 0x7E: z80_regs.im = 2; break;
    case 0x47: z80_regs.i = A; ++ack_overlap; break;            // LD I,A
    case 0x4F:                                                  // LD R,A
        z80_regs.r = A;
        z80_regs.r7 = A & 0x80;
        ++ack_overlap;
        break;
    case 0x57:                                                  // LD A,I
        A = z80_regs.i;
        F = uint8_t((F & FLAG_C) | flags_sz[A] | z80_regs.iff2);
        ++ack_overlap;
        break;
    case 0x5F:                                                  // LD A,R
        A = uint8_t((z80_regs.r & 0x7F) | z80_regs.r7);
        F = uint8_t((F & FLAG_C) | flags_sz[A] | z80_regs.iff2);
        ++ack_overlap;
        break;
    case 0x67: {                                                // RRD
        const uint8_t v = rd8(HL);
        wr8(HL, uint8_t((A << 4) | (v >> 4)));
        A = uint8_t((A & 0xF0) | (v & 0x0F));
        F = uint8_t((F & FLAG_C) | flags_szp[A]);
        break;
    }
    case 0x6F: {                                                // RLD
        const uint8_t v = rd8(HL);
        wr8(HL, uint8_t((v << 4) | (A & 0x0F)));
        A = uint8_t((A & 0xF0) | (v >> 4));
        F = uint8_t((F & FLAG_C) | flags_szp[A]);
        break;
    }
    case 0xA0: case 0xA8: case 0xB0: case 0xB8: block_transfer(op); break;
    case 0xA1: case 0xA9: case 0xB1: case 0xB9: block_compare(op); break;
    case 0xA2: case 0xAA: case 0xB2: case 0xBA: block_input(op); break;
    case 0xA3: case 0xAB: case 0xB3: case 0xBB: block_output(op); break;
    default: break;                                             // an 8 T-state no-operation
    }
}

void cpu_exec_dd() { exec_index(&z80_regs.ix); }
void cpu_exec_fd() { exec_index(&z80_regs.iy); }
void cpu_exec_ddcb() { exec_index_cb(z80_regs.ix); }
void cpu_exec_fdcb() { exec_index_cb(z80_regs.iy); }
