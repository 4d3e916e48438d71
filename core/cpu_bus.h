// The bus the machine gives the Z80: everything the CPU core reaches outside
// its own registers goes through these functions, and only through them.
//
//   memory       bus_read, bus_write: the gate array's memory_banks, one
//                pointer per 16 KB window (a write under a ROM reaches the
//                RAM); a write also tells the chips' schedule, whose budget
//                may still have to draw the byte (chips_write_note)
//   ports        bus_in, bus_out: io_read and io_write (chipset/io.h)
//   time         bus_report: the T-states before a port access or of an
//                interrupt acknowledge, the chips brought up to date with
//                them; bus_elapsed: the rest of an instruction, at its end,
//                taken off the chips' budget; bus_sync: the chips up to date
//                (core/chips_schedule.h)
//   interrupts   bus_acknowledge: the gate array's side of an acknowledge;
//                the request itself is z80_regs.int_pending
//
// Inline, so that the run loop pays nothing for the separation: the CPU core
// (core/z80*) includes this header, not the chips'. Addresses are already
// below 0x10000; the window index is taken with one shift and mask.
#pragma once
#include <cstdint>

#include "chipset/gate_array.h"
#include "chipset/io.h"
#include "core/chips_schedule.h"

__attribute__((always_inline)) inline uint8_t bus_read(uint32_t a)
{
    return memory_banks.read[(a >> 14) & 3][a & 0x3FFF];
}

__attribute__((always_inline)) inline void bus_write(uint32_t a, uint8_t v)
{
    uint8_t* const p = memory_banks.write[(a >> 14) & 3] + (a & 0x3FFF);
    chips_write_note(p);
    *p = v;
}

inline uint8_t bus_in(uint16_t port) { return io_read(port); }
inline void bus_out(uint16_t port, uint8_t value) { io_write(port, value); }

inline void bus_report(uint32_t c) { report_cycles(c); }
__attribute__((always_inline)) inline void bus_elapsed(uint32_t c) { chips_elapsed(c); }
inline void bus_sync() { chips_sync(); }

inline void bus_acknowledge() { gate_array_interrupt_acknowledge(); }
