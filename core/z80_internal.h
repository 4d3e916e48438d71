// The run loop's working copy of the CPU (cpu_core) and the helpers its
// instructions share: register bytes, memory and stack access through the
// bus, the ALU operations with their flag rules, and the passes out of the
// loop (the slow end of an instruction, port accesses, the acknowledge).
// Included by core/z80.cpp only, with core/z80_prefixed.h, which holds the
// prefixed groups.
//
// The registers live in the fields of one cpu_core, a local of the run loop
// whose address never leaves it: everything here is inline, so the compiler
// keeps the fields in machine registers (a memory write through a byte
// pointer cannot alias them, as it could z80_regs). load and store move them
// between the record and z80_regs around every call out of the loop. MEMPTR,
// written often and read only by BIT b,(HL), stays in z80_regs: one store per
// update, no register taken from the others.
#pragma once
#include <cstdint>

#include "core/cpu_bus.h"
#include "core/z80.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "register pairs are stored low byte first");

#define Z80_INLINE __attribute__((always_inline)) inline

// Set by cpu_stop: the loop returns at the end of the current instruction.
extern bool cpu_stop_requested;
// The run loop's memory windows where they are not a field of its record.
extern bus_window_map cpu_windows;

struct cpu_core {
    uint32_t a, f;      // A and F, 8 bits each
    uint32_t bc, de, hl;
    uint32_t pc, sp, ix, iy;
    uint32_t r;         // the refresh counter, 8 bits stored
    int32_t budget;     // the chips' budget, less bias
    int32_t bias;       // budget + bias is the chips' budget: a bias makes the end of an instruction slow
    uint32_t cycles = 0;  // T-states of the current instruction not yet reported
    // The budget at the start of the last instruction whose last machine
    // cycle was internal (shorter acknowledge): set by that instruction after
    // its memory writes, compared at the slow end, where it is cleared. The
    // budget falls with every instruction between slow ends, so only the
    // instruction just executed can match.
    int32_t ack_at;
    // memory_banks as the accesses use it (bus_windows_take). x86-64 reads a
    // field from the stack pointer plus the scaled window index in one
    // instruction and needs no register for its address; ARM has no such
    // form, and the global cpu_windows (beside z80_regs), whose address stays
    // in a register, is shorter there.
#if defined(__x86_64__)
    bus_window_map windows;
#else
    static constexpr bus_window_map& windows = cpu_windows;
#endif

    // ---- Between the record and z80_regs ----

    Z80_INLINE void load()
    {
        const z80_register_file& z = z80_regs;
        a = z.af >> 8;
        f = z.af & 0xFF;
        bc = z.bc;
        de = z.de;
        hl = z.hl;
        pc = z.pc;
        sp = z.sp;
        ix = z.ix;
        iy = z.iy;
        r = z.r;
        bus_windows_take(windows);
        budget = bus_budget();
        bias = 0;
        ack_at = ACK_NONE;
    }
    Z80_INLINE void store()
    {
        z80_register_file& z = z80_regs;
        z.af = a << 8 | f;
        z.bc = bc;
        z.de = de;
        z.hl = hl;
        z.pc = pc;
        z.sp = sp;
        z.ix = ix;
        z.iy = iy;
        z.r = uint8_t(r);
        bus_budget_store(budget + bias);
    }
    // The end of this instruction takes the slow way (bias keeps the budget).
    Z80_INLINE void force()
    {
        bias += budget + 1;
        budget = -1;
    }

    // ---- Registers ----

    // MEMPTR takes the low 16 bits of v (the wrap of an address + 1 is the
    // store's); the split form, the low byte of low and the high byte high,
    // as two byte stores.
    static Z80_INLINE void memptr(uint32_t v) { z80_regs.memptr = uint16_t(v); }
    static Z80_INLINE void memptr_split(uint32_t low, uint32_t high)
    {
        unsigned char* const bytes = reinterpret_cast<unsigned char*>(&z80_regs.memptr);
        bytes[0] = uint8_t(low);
        bytes[1] = uint8_t(high);
    }
    static Z80_INLINE uint32_t memptr() { return z80_regs.memptr; }

    static Z80_INLINE uint32_t hi(uint32_t pair) { return pair >> 8; }
    static Z80_INLINE uint32_t lo(uint32_t pair) { return pair & 0xFF; }
    static Z80_INLINE void set_hi(uint32_t& pair, uint32_t v) { pair = (pair & 0xFF) | (v & 0xFF) << 8; }
    static Z80_INLINE void set_lo(uint32_t& pair, uint32_t v) { pair = (pair & 0xFF00) | (v & 0xFF); }

    // Register operand by the low three bits of an opcode: B C D E H L - A
    // (6, the memory operand, is the caller's).
    Z80_INLINE uint32_t reg8(uint32_t index) const
    {
        switch (index) {
        case 0: return hi(bc);
        case 1: return lo(bc);
        case 2: return hi(de);
        case 3: return lo(de);
        case 4: return hi(hl);
        case 5: return lo(hl);
        default: return a;
        }
    }
    Z80_INLINE void set_reg8(uint32_t index, uint32_t v)
    {
        switch (index) {
        case 0: set_hi(bc, v); break;
        case 1: set_lo(bc, v); break;
        case 2: set_hi(de, v); break;
        case 3: set_lo(de, v); break;
        case 4: set_hi(hl, v); break;
        case 5: set_lo(hl, v); break;
        default: a = v & 0xFF; break;
        }
    }
    // The same with H and L replaced by the high and low bytes of xy.
    Z80_INLINE uint32_t reg8_index(uint32_t index, uint32_t xy) const
    {
        if (index == 4) return hi(xy);
        if (index == 5) return lo(xy);
        return reg8(index);
    }
    Z80_INLINE void set_reg8_index(uint32_t index, uint32_t& xy, uint32_t v)
    {
        if (index == 4) set_hi(xy, v);
        else if (index == 5) set_lo(xy, v);
        else set_reg8(index, v);
    }
    // BC DE HL SP by opcode bits 5-4 (by value: a reference to a field chosen
    // at run time would keep the fields out of machine registers).
    Z80_INLINE uint32_t pair_get(uint32_t index) const
    {
        switch (index) {
        case 0: return bc;
        case 1: return de;
        case 2: return hl;
        default: return sp;
        }
    }
    Z80_INLINE void pair_set(uint32_t index, uint32_t v)
    {
        switch (index) {
        case 0: bc = v; break;
        case 1: de = v; break;
        case 2: hl = v; break;
        default: sp = v; break;
        }
    }

    // ---- Memory ----

    Z80_INLINE uint32_t rd8(uint32_t addr) { return bus_read(windows, addr); }
    Z80_INLINE void wr8(uint32_t addr, uint32_t v) { bus_write(windows, addr, uint8_t(v), budget); }
    Z80_INLINE uint32_t rd16(uint32_t addr) { return bus_read16(windows, addr); }
    Z80_INLINE void wr16(uint32_t addr, uint32_t v) { bus_write16(windows, addr, v, budget); }
    Z80_INLINE uint32_t imm8()
    {
        const uint32_t v = rd8(pc);
        pc = (pc + 1) & 0xFFFF;
        return v;
    }
    Z80_INLINE uint32_t imm16()
    {
        const uint32_t v = rd16(pc);
        pc = (pc + 2) & 0xFFFF;
        return v;
    }
    // An opcode fetch: also counts the refresh register.
    Z80_INLINE uint32_t opcode()
    {
        ++r;
        return imm8();
    }
    // The instruction's last machine cycle was internal (see ack_at).
    Z80_INLINE void internal_last() { ack_at = budget; }
    // Whether the instruction just executed (its cycles taken off the budget)
    // ended with an internal cycle; the mark is cleared.
    Z80_INLINE bool take_internal_last()
    {
        const bool internal = ack_at == budget + int32_t(cycles);
        ack_at = ACK_NONE;
        return internal;
    }
    static constexpr int32_t ACK_NONE = INT32_MAX;  // no budget is ever this high
    // (IX+d) / (IY+d): the displacement byte at PC, signed; MEMPTR takes the address.
    Z80_INLINE uint32_t indexed_address(uint32_t base)
    {
        const uint32_t address = (base + uint32_t(int32_t(int8_t(imm8())))) & 0xFFFF;
        memptr(address);
        return address;
    }
    // The high byte at SP - 1, the low byte at SP - 2.
    Z80_INLINE void push(uint32_t v)
    {
        sp = (sp - 2) & 0xFFFF;
        wr16(sp, v);
    }
    Z80_INLINE uint32_t pop()
    {
        const uint32_t v = rd16(sp);
        sp = (sp + 2) & 0xFFFF;
        return v;
    }

    // ---- ALU ----
    // 8-bit arithmetic on A, computed wider than 8 bits so that bit 8 is the
    // carry (or borrow).

    Z80_INLINE void add8(uint32_t s, uint32_t carry)
    {
        const uint32_t r8 = a + s + carry;
        f = flags_sz[r8 & 0xFF] | ((r8 >> 8) & FLAG_C) | ((a ^ s ^ r8) & FLAG_H) | (((a ^ s ^ 0x80) & (s ^ r8) & 0x80) >> 5);
        a = r8 & 0xFF;
    }
    Z80_INLINE uint32_t sub8_flags(uint32_t s, uint32_t carry, uint32_t& result) const
    {
        const uint32_t r8 = a - s - carry;
        result = r8;
        return flags_sz[r8 & 0xFF] | FLAG_N | ((r8 >> 8) & FLAG_C) | ((a ^ s ^ r8) & FLAG_H) |
               (((a ^ s) & (a ^ r8) & 0x80) >> 5);
    }
    Z80_INLINE void sub8(uint32_t s, uint32_t carry)
    {
        uint32_t r8;
        f = sub8_flags(s, carry, r8);
        a = r8 & 0xFF;
    }
    Z80_INLINE void cp8(uint32_t s)
    {
        uint32_t r8;
        f = (sub8_flags(s, 0, r8) & ~uint32_t(FLAG_Y | FLAG_X)) | (s & (FLAG_Y | FLAG_X));
    }
    Z80_INLINE void and8(uint32_t s)
    {
        a &= s;
        f = flags_szp[a] | FLAG_H;
    }
    Z80_INLINE void xor8(uint32_t s)
    {
        a ^= s;
        f = flags_szp[a];
    }
    Z80_INLINE void or8(uint32_t s)
    {
        a |= s;
        f = flags_szp[a];
    }
    // The eight ALU operations by opcode bits 5-3: ADD ADC SUB SBC AND XOR OR CP.
    Z80_INLINE void alu8(uint32_t op, uint32_t s)
    {
        switch ((op >> 3) & 7) {
        case 0: add8(s, 0); break;
        case 1: add8(s, f & FLAG_C); break;
        case 2: sub8(s, 0); break;
        case 3: sub8(s, f & FLAG_C); break;
        case 4: and8(s); break;
        case 5: xor8(s); break;
        case 6: or8(s); break;
        default: cp8(s); break;
        }
    }
    Z80_INLINE uint32_t inc8(uint32_t v)
    {
        v = (v + 1) & 0xFF;
        f = (f & FLAG_C) | flags_inc[v];
        return v;
    }
    Z80_INLINE uint32_t dec8(uint32_t v)
    {
        v = (v - 1) & 0xFF;
        f = (f & FLAG_C) | flags_dec[v];
        return v;
    }
    // ADD HL,rr (and ADD IX,rr / ADD IY,rr); MEMPTR takes the first operand + 1.
    Z80_INLINE uint32_t add16(uint32_t x, uint32_t y)
    {
        memptr(x + 1);
        const uint32_t r16 = x + y;
        f = (f & (FLAG_S | FLAG_Z | FLAG_P)) | ((r16 >> 16) & FLAG_C) | (((x ^ y ^ r16) >> 8) & FLAG_H) |
            ((r16 >> 8) & (FLAG_Y | FLAG_X));
        return r16 & 0xFFFF;
    }
    // Rotates and shifts of the CB group by opcode bits 5-3:
    // RLC RRC RL RR SLA SRA SLL SRL. Sets F; returns the new value.
    Z80_INLINE uint32_t rotate_shift(uint32_t op, uint32_t v)
    {
        uint32_t res, c;
        switch ((op >> 3) & 7) {
        case 0: c = v >> 7; res = (v << 1) | c; break;
        case 1: c = v & 1; res = (v >> 1) | (v << 7); break;
        case 2: c = v >> 7; res = (v << 1) | (f & FLAG_C); break;
        case 3: c = v & 1; res = (v >> 1) | ((f & FLAG_C) << 7); break;
        case 4: c = v >> 7; res = v << 1; break;
        case 5: c = v & 1; res = (v >> 1) | (v & 0x80); break;
        case 6: c = v >> 7; res = (v << 1) | 1; break;
        default: c = v & 1; res = v >> 1; break;
        }
        res &= 0xFF;
        f = flags_szp[res] | c;
        return res;
    }
    // BIT b,v with b from opcode bits 5-3; flags Y and X are bits 5 and 3 of
    // xy, which depends on the operand's form.
    Z80_INLINE void bit_test(uint32_t op, uint32_t v, uint32_t xy)
    {
        f = (flags_sz_bit[v & (1u << ((op >> 3) & 7))] & ~uint32_t(FLAG_Y | FLAG_X)) | (xy & (FLAG_Y | FLAG_X)) |
            FLAG_H | (f & FLAG_C);
    }
    // RES / SET b,v for opcodes 0x80-0xFF.
    static Z80_INLINE uint32_t res_set(uint32_t op, uint32_t v)
    {
        const uint32_t mask = 1u << ((op >> 3) & 7);
        return (op & 0x40) ? (v | mask) : (v & ~mask);
    }
    // Conditions by opcode bits 5-3: NZ Z NC C PO PE P M.
    Z80_INLINE bool condition(uint32_t op) const
    {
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

    // ---- Control flow; the taken forms add their cycles_taken entry ----

    Z80_INLINE void jr(bool taken, uint32_t op)
    {
        const int32_t d = int8_t(imm8());
        if (taken) {
            pc = (pc + uint32_t(d)) & 0xFFFF;
            memptr(pc);
            cycles += cycles_taken[op];
        }
    }
    Z80_INLINE void call(bool taken, uint32_t op)
    {
        const uint32_t target = imm16();
        memptr(target);
        if (taken) {
            push(pc);
            pc = target;
            cycles += cycles_taken[op];
        }
    }
    Z80_INLINE void ret_cc(uint32_t op)
    {
        if (condition(op)) {
            pc = pop();
            memptr(pc);
            cycles += cycles_taken[op];
        } else {
            internal_last();
        }
    }
    Z80_INLINE void jp_cc(uint32_t op)
    {
        const uint32_t target = imm16();
        memptr(target);
        if (condition(op)) pc = target;
    }

    // ---- Out of the loop ----

    // The chips up to date with this instruction's cycles before a port
    // access: everything the loop holds goes to z80_regs first and is taken
    // up again after (the frame handler may have run).
    Z80_INLINE void report_before_access()
    {
        store();
        bus_report(cycles);
        load();
    }
    // After the port access: a new budget, and the interrupt check (and a
    // stop) at this instruction's end.
    Z80_INLINE void access_done()
    {
        bus_port_done();
        bus_windows_take(windows);
        budget = bus_budget();
        bias = 0;
        force();
    }
    // Whether this instruction's cycles before its port access fit in the
    // budget: no chip event among them, so the access needs only the chips
    // it reaches up to date (bus_quiet_in, bus_quiet_out) and nothing outside
    // the bus runs (no frame handler): the registers stay here.
    Z80_INLINE bool quiet() const { return budget + bias >= int32_t(cycles); }
    // Around a quiet access: the budget out and back, a slow end kept.
    Z80_INLINE void quiet_before() { bus_budget_store(budget + bias); }
    Z80_INLINE void quiet_after()
    {
        const bool forced = bias != 0;
        budget = bus_budget();
        bias = 0;
        ack_at = ACK_NONE;
        if (forced || cpu_stop_requested) force();
    }
    Z80_INLINE uint32_t quiet_in(uint32_t port)
    {
        quiet_before();
        const uint32_t v = bus_quiet_in(cycles, uint16_t(port));
        quiet_after();
        return v;
    }
    Z80_INLINE void quiet_out(uint32_t port, uint32_t v)
    {
        quiet_before();
        bus_quiet_out(cycles, uint16_t(port), uint8_t(v));
        if (bus_port_maps_memory(port)) bus_windows_take(windows);
        quiet_after();
    }

    // A read of port BC after this instruction's cycles; none are left to
    // report. The port is BC as the report leaves it.
    Z80_INLINE uint32_t port_in_bc()
    {
        if (quiet()) {
            const uint32_t v = quiet_in(bc);
            cycles = 0;
            return v;
        }
        report_before_access();
        cycles = 0;
        const uint32_t v = bus_in(uint16_t(bc));
        access_done();
        return v;
    }
    // A write of v to port BC after this instruction's cycles; 4 are left
    // to report. The port is BC as the report leaves it.
    Z80_INLINE void port_out_bc(uint32_t v)
    {
        if (quiet()) {
            quiet_out(bc, v);
            cycles = 4;
            return;
        }
        report_before_access();
        cycles = 4;
        bus_out(uint16_t(bc), uint8_t(v));
        access_done();
    }

    // The interrupt acknowledge and the prefixed groups (core/z80_prefixed.h).
    Z80_INLINE void acknowledge(bool internal);
    Z80_INLINE void cb();
    Z80_INLINE void ed();
    // The DD and FD groups: -1 when done, else the opcode the prefix does not
    // change, for the caller to execute as unprefixed.
    Z80_INLINE int32_t index(bool iy_prefix);
    Z80_INLINE void index_cb(uint32_t xy);
    Z80_INLINE void block_repeat(uint32_t op);
    Z80_INLINE void block_transfer(uint32_t op);
    Z80_INLINE void block_compare(uint32_t op);
    Z80_INLINE void block_io_flags(uint32_t op, uint32_t value, uint32_t k);
    Z80_INLINE void block_input(uint32_t op);
    Z80_INLINE void block_output(uint32_t op);
    Z80_INLINE void adc16(uint32_t rr);
    Z80_INLINE void sbc16(uint32_t rr);
};
