// Helpers shared by the two files of the Z80 core: register byte access, memory
// and stack access, and the ALU operations with their flag rules. Only the
// core includes this file, and it must be the last include, because it defines
// the short register macros (A, F, B, ... HL) that the opcode bodies use.
#pragma once
#include <cstdint>

#include "core/cpu_bus.h"
#include "core/z80.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "register bytes assume a little-endian host");

// Execute one unprefixed opcode whose fetch and base cycles are already done.
// The DD and FD groups use it for the opcodes the prefix does not change.
void execute_base(uint8_t op);

namespace z80 {

inline uint8_t& lo(uint32_t& pair) { return reinterpret_cast<uint8_t*>(&pair)[0]; }
inline uint8_t& hi(uint32_t& pair) { return reinterpret_cast<uint8_t*>(&pair)[1]; }

// Memory through the bus (core/cpu_bus.h).
__attribute__((always_inline)) inline uint8_t rd8(uint32_t a) { return bus_read(a); }
__attribute__((always_inline)) inline void wr8(uint32_t a, uint8_t v) { bus_write(a, v); }
inline uint32_t rd16(uint32_t a) { return rd8(a) | uint32_t(rd8((a + 1) & 0xFFFF)) << 8; }
__attribute__((always_inline)) inline void wr16(uint32_t a, uint32_t v)
{
    wr8(a, uint8_t(v));
    wr8((a + 1) & 0xFFFF, uint8_t(v >> 8));
}

inline uint8_t fetch8()
{
    const uint8_t v = rd8(z80_regs.pc);
    z80_regs.pc = (z80_regs.pc + 1) & 0xFFFF;
    return v;
}
inline uint32_t fetch16()
{
    const uint32_t v = rd16(z80_regs.pc);
    z80_regs.pc = (z80_regs.pc + 2) & 0xFFFF;
    return v;
}
// Opcode fetch: also counts the refresh register.
inline uint8_t fetch_opcode()
{
    ++z80_regs.r;
    return fetch8();
}
// (IX+d) / (IY+d): the displacement byte at PC, signed.
inline uint32_t indexed_address(uint32_t base)
{
    return (base + uint32_t(int32_t(int8_t(fetch8())))) & 0xFFFF;
}

__attribute__((always_inline)) inline void push16(uint32_t v)
{
    z80_regs.sp = (z80_regs.sp - 1) & 0xFFFF;
    wr8(z80_regs.sp, uint8_t(v >> 8));
    z80_regs.sp = (z80_regs.sp - 1) & 0xFFFF;
    wr8(z80_regs.sp, uint8_t(v));
}
inline uint32_t pop16()
{
    const uint32_t v = rd16(z80_regs.sp);
    z80_regs.sp = (z80_regs.sp + 2) & 0xFFFF;
    return v;
}

inline uint8_t& flags() { return lo(z80_regs.af); }
inline uint8_t& acc() { return hi(z80_regs.af); }

// 8-bit arithmetic on A. The results are computed wider than 8 bits so that
// bit 8 is the carry (or borrow).
inline void add8(uint8_t s, uint32_t carry)
{
    const uint32_t a = acc(), r = a + s + carry;
    flags() = uint8_t(flags_sz[r & 0xFF] | ((r >> 8) & FLAG_C) | ((a ^ s ^ r) & FLAG_H) |
                      (((a ^ s ^ 0x80) & (s ^ r) & 0x80) >> 5));
    acc() = uint8_t(r);
}
__attribute__((always_inline)) inline uint8_t sub8_flags(uint8_t s, uint32_t carry, uint32_t& result)
{
    const uint32_t a = acc(), r = a - s - carry;
    result = r;
    return uint8_t(flags_sz[r & 0xFF] | FLAG_N | ((r >> 8) & FLAG_C) | ((a ^ s ^ r) & FLAG_H) |
                   (((a ^ s) & (a ^ r) & 0x80) >> 5));
}
inline void sub8(uint8_t s, uint32_t carry)
{
    uint32_t r;
    flags() = sub8_flags(s, carry, r);
    acc() = uint8_t(r);
}
inline void cp8(uint8_t s)
{
    uint32_t r;
    const uint8_t f = sub8_flags(s, 0, r);
    flags() = uint8_t((f & ~(FLAG_Y | FLAG_X)) | (s & (FLAG_Y | FLAG_X)));
}
inline void and8(uint8_t s)
{
    acc() &= s;
    flags() = flags_szp[acc()] | FLAG_H;
}
inline void xor8(uint8_t s)
{
    acc() ^= s;
    flags() = flags_szp[acc()];
}
inline void or8(uint8_t s)
{
    acc() |= s;
    flags() = flags_szp[acc()];
}
// The eight ALU operations by opcode bits 5-3: ADD ADC SUB SBC AND XOR OR CP.
__attribute__((always_inline)) inline void alu8(uint8_t op, uint8_t s)
{
    switch ((op >> 3) & 7) {
    case 0: add8(s, 0); break;
    case 1: add8(s, flags() & FLAG_C); break;
    case 2: sub8(s, 0); break;
    case 3: sub8(s, flags() & FLAG_C); break;
    case 4: and8(s); break;
    case 5: xor8(s); break;
    case 6: or8(s); break;
    default: cp8(s); break;
    }
}
inline uint8_t inc8(uint8_t v)
{
    ++v;
    flags() = uint8_t((flags() & FLAG_C) | flags_inc[v]);
    return v;
}
inline uint8_t dec8(uint8_t v)
{
    --v;
    flags() = uint8_t((flags() & FLAG_C) | flags_dec[v]);
    return v;
}
// ADD HL,rr (and ADD IX,rr / ADD IY,rr).
inline uint32_t add16(uint32_t a, uint32_t b)
{
    const uint32_t r = a + b;
    flags() = uint8_t((flags() & (FLAG_S | FLAG_Z | FLAG_P)) | ((r >> 16) & FLAG_C) |
                      (((a ^ b ^ r) >> 8) & FLAG_H) | ((r >> 8) & (FLAG_Y | FLAG_X)));
    return r & 0xFFFF;
}

// Rotates and shifts of the CB group by opcode bits 5-3:
// RLC RRC RL RR SLA SRA SLL SRL. Sets F; returns the new value.
inline uint8_t rotate_shift(uint8_t op, uint8_t v)
{
    uint8_t r, c;
    switch ((op >> 3) & 7) {
    case 0: c = v >> 7; r = uint8_t((v << 1) | c); break;
    case 1: c = v & 1; r = uint8_t((v >> 1) | (v << 7)); break;
    case 2: c = v >> 7; r = uint8_t((v << 1) | (flags() & FLAG_C)); break;
    case 3: c = v & 1; r = uint8_t((v >> 1) | ((flags() & FLAG_C) << 7)); break;
    case 4: c = v >> 7; r = uint8_t(v << 1); break;
    case 5: c = v & 1; r = uint8_t((v >> 1) | (v & 0x80)); break;
    case 6: c = v >> 7; r = uint8_t((v << 1) | 1); break;
    default: c = v & 1; r = uint8_t(v >> 1); break;
    }
    flags() = uint8_t(flags_szp[r] | c);
    return r;
}
// BIT b,v with b from opcode bits 5-3; flags Y and X are bits 5 and 3 of xy,
// which depends on the operand's form.
inline void bit_test(uint8_t op, uint8_t v, uint8_t xy)
{
    flags() = uint8_t((flags_sz_bit[v & (1u << ((op >> 3) & 7))] & ~(FLAG_Y | FLAG_X)) | (xy & (FLAG_Y | FLAG_X)) |
                      FLAG_H | (flags() & FLAG_C));
}
// RES / SET b,v for opcodes 0x80-0xFF.
inline uint8_t res_set(uint8_t op, uint8_t v)
{
    const uint8_t mask = uint8_t(1u << ((op >> 3) & 7));
    return (op & 0x40) ? uint8_t(v | mask) : uint8_t(v & ~mask);
}

// Conditions by opcode bits 5-3: NZ Z NC C PO PE P M.
__attribute__((always_inline)) inline bool condition(uint8_t op)
{
    const uint8_t f = flags();
    switch ((op >> 3) & 7) {
    case 0: return !(f & FLAG_Z);
    case 1: return f & FLAG_Z;
    case 2: return !(f & FLAG_C);
    case 3: return f & FLAG_C;
    case 4: return !(f & FLAG_P);
    case 5: return f & FLAG_P;
    case 6: return !(f & FLAG_S);
    default: return f & FLAG_S;
    }
}

}  // namespace z80

// Register shorthands for the opcode bodies.
#define A (z80::hi(z80_regs.af))
#define F (z80::lo(z80_regs.af))
#define B (z80::hi(z80_regs.bc))
#define C (z80::lo(z80_regs.bc))
#define D (z80::hi(z80_regs.de))
#define E (z80::lo(z80_regs.de))
#define H (z80::hi(z80_regs.hl))
#define L (z80::lo(z80_regs.hl))
#define AF (z80_regs.af)
#define BC (z80_regs.bc)
#define DE (z80_regs.de)
#define HL (z80_regs.hl)
#define SP (z80_regs.sp)
#define PC (z80_regs.pc)
