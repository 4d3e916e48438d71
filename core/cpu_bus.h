// The bus the machine gives the Z80: everything the CPU core reaches outside
// its own registers goes through these functions, and only through them.
//
//   memory       bus_read, bus_write, bus_read16, bus_write16: the gate
//                array's memory_banks, one pointer per 16 KB window (a write
//                under a ROM reaches the RAM); a write also tells the chips'
//                schedule, whose budget may still have to draw the byte
//                (chips_write_note)
//   ports        bus_quiet_in, bus_quiet_out when the T-states before the
//                access fit in the budget: only the chips the access needs
//                brought up to date; otherwise bus_in, bus_out (io_read and
//                io_write, chipset/io.h) after bus_report, then bus_port_done
//   time         the chips' budget, which the run loop holds in a local
//                (bus_budget, bus_budget_store); bus_catch_up when it runs
//                out; bus_report: the T-states before a port access or of an
//                interrupt acknowledge, the chips brought up to date with
//                them; bus_sync: the chips up to date (core/chips_schedule.h)
//   interrupts   bus_acknowledge: the gate array's side of an acknowledge;
//                the request itself is z80_regs.int_pending
//
// Inline, so that the run loop pays nothing for the separation: the CPU core
// (core/z80*) includes this header, not the chips'. Addresses are already
// below 0x10000; the window index is taken with one shift.
#pragma once
#include <cstdint>

#include "chipset/gate_array.h"
#include "chipset/io.h"
#include "core/chips_schedule.h"

__attribute__((always_inline)) inline uint8_t bus_read(uint32_t a)
{
    return memory_banks.read[a >> 14][a & 0x3FFF];
}

// budget: the run loop's copy of the chips' budget.
__attribute__((always_inline)) inline void bus_write(uint32_t a, uint8_t v, int32_t& budget)
{
    uint8_t* const p = memory_banks.write[a >> 14] + (a & 0x3FFF);
    chips_write_note(p, budget);
    *p = v;
}

// 16 bits, low byte first, the second at (a + 1) modulo 64 KB: from the one
// window's block when both bytes lie in it, else each from its own.
__attribute__((always_inline)) inline uint32_t bus_read16(uint32_t a)
{
    if ((a & 0x3FFF) == 0x3FFF) return bus_read(a) | uint32_t(bus_read((a + 1) & 0xFFFF)) << 8;
    const uint8_t* const p = memory_banks.read[a >> 14] + (a & 0x3FFF);
    return p[0] | uint32_t(p[1]) << 8;
}
__attribute__((always_inline)) inline void bus_write16(uint32_t a, uint32_t v, int32_t& budget)
{
    if ((a & 0x3FFF) == 0x3FFF) {
        bus_write(a, uint8_t(v), budget);
        bus_write((a + 1) & 0xFFFF, uint8_t(v >> 8), budget);
        return;
    }
    uint8_t* const p = memory_banks.write[a >> 14] + (a & 0x3FFF);
    chips_write_note(p, budget);
    p[0] = uint8_t(v);
    chips_write_note(p + 1, budget);
    p[1] = uint8_t(v >> 8);
}

inline uint8_t bus_in(uint16_t port) { return io_read(port); }
inline void bus_out(uint16_t port, uint8_t value) { io_write(port, value); }
inline void bus_report(uint32_t c) { report_cycles(c); }
inline void bus_port_done() { chips_port_done(); }

inline uint8_t bus_quiet_in(uint32_t c, uint16_t port) { return chips_quiet_in(c, port); }
inline void bus_quiet_out(uint32_t c, uint16_t port, uint8_t value) { chips_quiet_out(c, port, value); }

inline int32_t bus_budget() { return chips_budget; }
__attribute__((always_inline)) inline void bus_budget_store(int32_t budget) { chips_budget_store(budget); }
inline void bus_catch_up(uint32_t c) { chips_catch_up(c); }
inline void bus_sync() { chips_sync(); }

inline void bus_acknowledge() { gate_array_interrupt_acknowledge(); }
