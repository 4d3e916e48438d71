// The prefixed instruction groups of the Z80, as parts of the run loop
// (included by core/z80.cpp only, after core/z80_internal.h): CB (rotates,
// shifts, bit operations), ED (16-bit arithmetic, block instructions, I/O
// through C, interrupt modes), DD/FD (HL replaced by IX/IY, with the
// undocumented IXh/IXl forms and prefix chains) and DD CB / FD CB (bit
// operations on (IX+d), with the undocumented copy of the result into a
// register); and the interrupt acknowledge. Every encoding has a defined
// effect; nothing traps.
//
// MEMPTR, the hidden address register, as the chip sets it here: the
// address + 1 of 16-bit loads and stores through (nn), of LD A,(nn) and
// LD A,(BC/DE), of IN r,(C), OUT (C),r and RLD/RRD; the first operand + 1 of
// ADD/ADC/SBC HL,rr; for LD (nn),A, LD (BC/DE),A and OUT (n),A the address
// + 1 in its low byte and A in its high byte; the target of jumps, calls and
// returns (JP and CALL whether taken or not, JR and DJNZ when taken), of RST
// and of the acknowledge; the value EX (SP),HL loads; (IX+d) of every indexed
// instruction; for LDIR/LDDR and CPIR/CPDR that repeat the address of their
// second byte; CPI/CPD count it up/down; INI/IND take BC + 1/- 1 before the
// decrement of B, OUTI/OUTD after it. BIT b,(HL) shows its bits 13 and 11.
#pragma once
#include <cstdint>

#include "core/z80_internal.h"

namespace z80_groups {
// A run of DD/FD prefixes is one instruction; an endless run (memory full of
// prefixes) is cut after this many so that time, and the frame handler, go on.
constexpr int MAX_PREFIX_CHAIN = 32;
}  // namespace z80_groups

Z80_INLINE void cpu_core::acknowledge(bool internal)
{
    z80_register_file& z = z80_regs;
    if (z.halted) {
        z.halted = 0;
        pc = (pc + 1) & 0xFFFF;
    }
    z.iff1 = z.iff2 = 0;
    z.int_pending = 0;
    ++r;
    // The chips up to date before the gate array's counter loses its bit 5
    // (the instructions behind them may hold a quiet HSYNC end that counts).
    // Nothing there runs the frame handler or changes the registers.
    bus_budget_store(budget + bias);
    bus_sync();
    budget = bus_budget();
    bias = 0;
    bus_acknowledge();
    push(pc);
    if (z.im == 2) {
        // The CPC's data bus reads 0xFF during the acknowledge.
        cycles = internal ? 24 : 28;
        pc = rd16(uint32_t(z.i) << 8 | 0xFF);
    } else {
        // Mode 0 behaves as mode 1: the bus byte 0xFF is RST 38h.
        cycles = internal ? 16 : 20;
        pc = 0x0038;
    }
    memptr(pc);
    report_before_access();
    access_done();
}

// Repeat a block instruction: fetch it again on the next pass of the loop.
// MEMPTR takes the address of its second byte.
Z80_INLINE void cpu_core::block_repeat(uint32_t op)
{
    cycles += cycles_taken[op];
    pc = (pc - 2) & 0xFFFF;
    memptr(pc + 1);
}

// LDI / LDD / LDIR / LDDR.
Z80_INLINE void cpu_core::block_transfer(uint32_t op)
{
    const uint32_t step = (op & 0x08) ? 0xFFFF : 1;
    const uint32_t v = rd8(hl);
    wr8(de, v);
    const uint32_t n = (v + a) & 0xFF;
    bc = (bc - 1) & 0xFFFF;
    hl = (hl + step) & 0xFFFF;
    de = (de + step) & 0xFFFF;
    f = (f & (FLAG_S | FLAG_Z | FLAG_C)) | ((n & 0x02) << 4) | (n & FLAG_X) | (bc ? FLAG_P : 0);
    internal_last();
    if ((op & 0x10) && bc) block_repeat(op);
}

// CPI / CPD / CPIR / CPDR.
Z80_INLINE void cpu_core::block_compare(uint32_t op)
{
    const uint32_t step = (op & 0x08) ? 0xFFFF : 1;
    const uint32_t v = rd8(hl);
    const uint32_t res = (a - v) & 0xFF;
    const uint32_t half = (a ^ v ^ res) & FLAG_H;
    const uint32_t n = (res - (half ? 1 : 0)) & 0xFF;
    bc = (bc - 1) & 0xFFFF;
    hl = (hl + step) & 0xFFFF;
    memptr(memptr() + step);
    f = (f & FLAG_C) | FLAG_N | half | (flags_sz[res] & (FLAG_S | FLAG_Z)) | ((n & 0x02) << 4) | (n & FLAG_X) |
        (bc ? FLAG_P : 0);
    if ((op & 0x10) && bc && !(f & FLAG_Z)) {
        block_repeat(op);
        internal_last();
    }
}

// Flags shared by INI/IND/OUTI/OUTD and their repeating forms, as the real
// Z80 sets them: B is already decremented, value is the byte transferred and
// k the sum the chip forms with it (value plus C stepped for the input forms,
// value plus L after HL stepped for the output forms). H and C are its carry,
// P/V the parity of its low three bits with B, N bit 7 of the value; S, Z, Y
// and X come from B.
Z80_INLINE void cpu_core::block_io_flags(uint32_t op, uint32_t value, uint32_t k)
{
    const uint32_t b = hi(bc);
    uint32_t flags = flags_sz[b] | ((value >> 6) & FLAG_N) | (flags_szp[(k & 7) ^ b] & FLAG_P);
    if (k > 255) flags |= FLAG_H | FLAG_C;
    f = flags;
    if ((op & 0x10) && b) block_repeat(op);
}

// INI / IND / INIR / INDR: the port is read with B before the decrement.
Z80_INLINE void cpu_core::block_input(uint32_t op)
{
    const uint32_t value = port_in_bc();
    const bool inc = !(op & 0x08);
    memptr(bc + (inc ? 1 : 0xFFFF));
    bc = (bc - 0x100) & 0xFFFF;
    wr8(hl, value);
    hl = (hl + (inc ? 1 : 0xFFFF)) & 0xFFFF;
    block_io_flags(op, value, value + ((lo(bc) + (inc ? 1u : 0xFFu)) & 0xFF));
}

// OUTI / OUTD / OTIR / OTDR: the port is written with B after the decrement.
Z80_INLINE void cpu_core::block_output(uint32_t op)
{
    const uint32_t value = rd8(hl);
    bc = (bc - 0x100) & 0xFFFF;
    port_out_bc(value);
    const bool inc = !(op & 0x08);
    memptr(bc + (inc ? 1 : 0xFFFF));
    hl = (hl + (inc ? 1 : 0xFFFF)) & 0xFFFF;
    block_io_flags(op, value, value + lo(hl));
}

Z80_INLINE void cpu_core::adc16(uint32_t rr)
{
    memptr(hl + 1);
    const uint32_t res = hl + rr + (f & FLAG_C);
    const uint32_t v = ((hl ^ rr ^ 0x8000) & (rr ^ res) & 0x8000) >> 13;
    f = ((res >> 8) & (FLAG_S | FLAG_Y | FLAG_X)) | ((res & 0xFFFF) ? 0 : FLAG_Z) | (((hl ^ rr ^ res) >> 8) & FLAG_H) |
        ((res >> 16) & FLAG_C) | v;
    hl = res & 0xFFFF;
}

Z80_INLINE void cpu_core::sbc16(uint32_t rr)
{
    memptr(hl + 1);
    const uint32_t res = hl - rr - (f & FLAG_C);
    const uint32_t v = ((hl ^ rr) & (hl ^ res) & 0x8000) >> 13;
    f = ((res >> 8) & (FLAG_S | FLAG_Y | FLAG_X)) | ((res & 0xFFFF) ? 0 : FLAG_Z) | (((hl ^ rr ^ res) >> 8) & FLAG_H) |
        ((res >> 16) & FLAG_C) | v | FLAG_N;
    hl = res & 0xFFFF;
}

Z80_INLINE void cpu_core::cb()
{
    const uint32_t op = opcode();
    cycles += cycles_cb[op];
    const uint32_t index = op & 7;
    uint32_t v = index == 6 ? rd8(hl) : reg8(index);
    if (op < 0x40) {
        v = rotate_shift(op, v);
    } else if (op < 0x80) {
        // BIT b,r: Y and X from the register; BIT b,(HL) from MEMPTR's high byte.
        bit_test(op, v, index == 6 ? hi(memptr()) : v);
        return;
    } else {
        v = res_set(op, v);
    }
    if (index == 6) wr8(hl, v);
    else set_reg8(index, v);
}

Z80_INLINE void cpu_core::ed()
{
    const uint32_t op = opcode();
    cycles += cycles_ed[op];
    switch (op) {
    case 0x40: case 0x48: case 0x50: case 0x58:
    case 0x60: case 0x68: case 0x70: case 0x78: {               // IN r,(C); 70 sets flags only
        const uint32_t v = port_in_bc();
        memptr(bc + 1);
        if (op != 0x70) set_reg8((op >> 3) & 7, v);
        f = (f & FLAG_C) | flags_szp[v];
        break;
    }
    case 0x41: case 0x49: case 0x51: case 0x59:
    case 0x61: case 0x69: case 0x71: case 0x79: {               // OUT (C),r; 71 writes 0
        port_out_bc(op == 0x71 ? 0 : reg8((op >> 3) & 7));
        memptr(bc + 1);
        break;
    }
    case 0x42: case 0x52: case 0x62: case 0x72: sbc16(pair_get((op >> 4) & 3)); break;
    case 0x4A: case 0x5A: case 0x6A: case 0x7A: adc16(pair_get((op >> 4) & 3)); break;
    case 0x43: case 0x53: case 0x63: case 0x73: {               // LD (nn),rr
        const uint32_t address = imm16();
        wr16(address, pair_get((op >> 4) & 3));
        memptr(address + 1);
        break;
    }
    case 0x4B: case 0x5B: case 0x6B: case 0x7B: {               // LD rr,(nn)
        const uint32_t address = imm16();
        pair_set((op >> 4) & 3, rd16(address));
        memptr(address + 1);
        break;
    }
    case 0x44: case 0x4C: case 0x54: case 0x5C:
    case 0x64: case 0x6C: case 0x74: case 0x7C: {               // NEG
        const uint32_t old = a;
        a = (0 - old) & 0xFF;
        f = flags_sz[a] | FLAG_N | (old ? FLAG_C : 0) | ((old ^ a) & FLAG_H) | (old == 0x80 ? FLAG_P : 0);
        break;
    }
    case 0x45: case 0x4D: case 0x55: case 0x5D:
    case 0x65: case 0x6D: case 0x75: case 0x7D:                 // RETN / RETI
        z80_regs.iff1 = z80_regs.iff2;
        pc = pop();
        memptr(pc);
        force();  // interrupts may be enabled again
        break;
    case 0x46: case 0x4E: case 0x66: case 0x6E: z80_regs.im = 0; break;
    case 0x56: case 0x76: z80_regs.im = 1; break;
    case 0x5E: case 0x7E: z80_regs.im = 2; break;
    case 0x47: z80_regs.i = uint8_t(a); internal_last(); break;         // LD I,A
    case 0x4F:                                                  // LD R,A
        r = a;
        z80_regs.r7 = uint8_t(a & 0x80);
        internal_last();
        break;
    case 0x57:                                                  // LD A,I
        a = z80_regs.i;
        f = (f & FLAG_C) | flags_sz[a] | z80_regs.iff2;
        internal_last();
        break;
    case 0x5F:                                                  // LD A,R
        a = (r & 0x7F) | z80_regs.r7;
        f = (f & FLAG_C) | flags_sz[a] | z80_regs.iff2;
        internal_last();
        break;
    case 0x67: {                                                // RRD
        const uint32_t v = rd8(hl);
        wr8(hl, ((a << 4) | (v >> 4)) & 0xFF);
        a = (a & 0xF0) | (v & 0x0F);
        f = (f & FLAG_C) | flags_szp[a];
        memptr(hl + 1);
        break;
    }
    case 0x6F: {                                                // RLD
        const uint32_t v = rd8(hl);
        wr8(hl, ((v << 4) | (a & 0x0F)) & 0xFF);
        a = (a & 0xF0) | (v >> 4);
        f = (f & FLAG_C) | flags_szp[a];
        memptr(hl + 1);
        break;
    }
    case 0xA0: case 0xA8: case 0xB0: case 0xB8: block_transfer(op); break;
    case 0xA1: case 0xA9: case 0xB1: case 0xB9: block_compare(op); break;
    case 0xA2: case 0xAA: case 0xB2: case 0xBA: block_input(op); break;
    case 0xA3: case 0xAB: case 0xB3: case 0xBB: block_output(op); break;
    default: break;                                             // an 8 T-state no-operation
    }
}

// DD CB d op / FD CB d op on (xy + d).
Z80_INLINE void cpu_core::index_cb(uint32_t xy)
{
    const uint32_t address = indexed_address(xy);
    const uint32_t op = imm8();  // not an opcode fetch: R is not counted
    cycles += cycles_xycb[op];
    uint32_t v = rd8(address);
    if (op >= 0x40 && op < 0x80) {
        // Y and X come from the high byte of the address (MEMPTR).
        bit_test(op, v, hi(address));
        return;
    }
    v = op < 0x40 ? rotate_shift(op, v) : res_set(op, v);
    wr8(address, v);
    if ((op & 7) != 6) set_reg8(op & 7, v);
}

// The DD and FD groups on IX or IY.
Z80_INLINE int32_t cpu_core::index(bool iy_prefix)
{
    for (int chain = 0;; ++chain) {
        const uint32_t op = opcode();
        cycles += cycles_xy[op];
        uint32_t xy = iy_prefix ? iy : ix;
        switch (op) {
        case 0xDD:
        case 0xFD:
            if (chain >= z80_groups::MAX_PREFIX_CHAIN) {  // give this prefix back to the next pass
                pc = (pc - 1) & 0xFFFF;
                --r;
                cycles -= cycles_xy[op];
                return -1;
            }
            iy_prefix = op == 0xFD;
            continue;
        case 0xCB: index_cb(xy); return -1;
        case 0xED: ed(); return -1;
        case 0x09: xy = add16(xy, bc); break;
        case 0x19: xy = add16(xy, de); break;
        case 0x29: xy = add16(xy, xy); break;
        case 0x39: xy = add16(xy, sp); break;
        case 0x21: xy = imm16(); break;
        case 0x22: {
            const uint32_t address = imm16();
            wr16(address, xy);
            memptr(address + 1);
            return -1;
        }
        case 0x2A: {
            const uint32_t address = imm16();
            xy = rd16(address);
            memptr(address + 1);
            break;
        }
        case 0x23: xy = (xy + 1) & 0xFFFF; internal_last(); break;
        case 0x2B: xy = (xy - 1) & 0xFFFF; internal_last(); break;
        case 0x24: set_hi(xy, inc8(hi(xy))); break;
        case 0x25: set_hi(xy, dec8(hi(xy))); break;
        case 0x26: set_hi(xy, imm8()); break;
        case 0x2C: set_lo(xy, inc8(lo(xy))); break;
        case 0x2D: set_lo(xy, dec8(lo(xy))); break;
        case 0x2E: set_lo(xy, imm8()); break;
        case 0x34: { const uint32_t m = indexed_address(xy); wr8(m, inc8(rd8(m))); return -1; }
        case 0x35: { const uint32_t m = indexed_address(xy); wr8(m, dec8(rd8(m))); return -1; }
        case 0x36: { const uint32_t m = indexed_address(xy); wr8(m, imm8()); return -1; }
        case 0xE1: xy = pop(); break;
        case 0xE5: push(xy); return -1;
        case 0xE3: {
            const uint32_t v = rd16(sp);
            wr16(sp, xy);
            xy = v;
            memptr(v);
            internal_last();
            break;
        }
        case 0xE9: pc = xy; return -1;
        case 0xF9: sp = xy; internal_last(); return -1;
        default:
            if (op >= 0x40 && op < 0x80 && op != 0x76) {  // 8-bit loads
                const uint32_t dst = (op >> 3) & 7, src = op & 7;
                if (src == 6) {
                    set_reg8(dst, rd8(indexed_address(xy)));
                    return -1;
                }
                if (dst == 6) {
                    const uint32_t m = indexed_address(xy);
                    wr8(m, reg8(src));
                    return -1;
                }
                set_reg8_index(dst, xy, reg8_index(src, xy));
                break;
            }
            if (op >= 0x80 && op < 0xC0) {  // 8-bit arithmetic
                const uint32_t src = op & 7;
                alu8(op, src == 6 ? rd8(indexed_address(xy)) : reg8_index(src, xy));
                return -1;
            }
            return int32_t(op);  // the prefix changes nothing
        }
        if (iy_prefix) iy = xy;
        else ix = xy;
        return -1;
    }
}
