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
//
// The memory accesses go through a bus_window_map, the run loop's copy of
// memory_banks (held by its local record, core/z80_internal.h): each
// window's block less the window's first address, so that the block plus
// the whole address is the byte (no mask of the offset).
// bus_windows_take copies memory_banks again; the loop calls it wherever
// code outside it may have changed the map: whenever it takes its registers
// up again (the start of a run, a catch-up, a report, where the frame
// handler may run), after a port access that is not quiet, and after a
// quiet write to a port that maps memory (bus_port_maps_memory).
#pragma once
#include <cstdint>

#include "chipset/gate_array.h"
#include "chipset/io.h"
#include "core/chips_schedule.h"

struct bus_window_map {
    uintptr_t read[4];   // memory_banks.read[w] less w * 0x4000
    uintptr_t write[4];  // memory_banks.write[w] less w * 0x4000
};

__attribute__((always_inline)) inline void bus_windows_take(bus_window_map& bus_windows)
{
    for (uint32_t w = 0; w < 4; ++w) {
        bus_windows.read[w] = uintptr_t(memory_banks.read[w]) - w * 0x4000;
        bus_windows.write[w] = uintptr_t(memory_banks.write[w]) - w * 0x4000;
    }
}

// Whether a write to the port may change memory_banks: it reaches the gate
// array (A15 clear, which takes in the 6128's RAM configuration) or the
// upper ROM select (A13 clear). Reads change no mapping.
__attribute__((always_inline)) inline bool bus_port_maps_memory(uint32_t port)
{
    return !(port & 0x8000) || !(port & 0x2000);
}

__attribute__((always_inline)) inline uint8_t bus_read(const bus_window_map& bus_windows, uint32_t a)
{
    return *reinterpret_cast<const uint8_t*>(bus_windows.read[a >> 14] + a);
}

// budget: the run loop's copy of the chips' budget.
__attribute__((always_inline)) inline void bus_write(const bus_window_map& bus_windows, uint32_t a, uint8_t v, int32_t& budget)
{
    uint8_t* const p = reinterpret_cast<uint8_t*>(bus_windows.write[a >> 14] + a);
    chips_write_note(p, budget);
    *p = v;
}

// 16 bits, low byte first, the second at (a + 1) modulo 64 KB: from the one
// window's block when both bytes lie in it, else each from its own.
__attribute__((always_inline)) inline uint32_t bus_read16(const bus_window_map& bus_windows, uint32_t a)
{
    if ((a & 0x3FFF) == 0x3FFF) return bus_read(bus_windows, a) | uint32_t(bus_read(bus_windows, (a + 1) & 0xFFFF)) << 8;
    const uint8_t* const p = reinterpret_cast<const uint8_t*>(bus_windows.read[a >> 14] + a);
    return p[0] | uint32_t(p[1]) << 8;
}
__attribute__((always_inline)) inline void bus_write16(const bus_window_map& bus_windows, uint32_t a, uint32_t v, int32_t& budget)
{
    if ((a & 0x3FFF) == 0x3FFF) {
        bus_write(bus_windows, a, uint8_t(v), budget);
        bus_write(bus_windows, (a + 1) & 0xFFFF, uint8_t(v >> 8), budget);
        return;
    }
    uint8_t* const p = reinterpret_cast<uint8_t*>(bus_windows.write[a >> 14] + a);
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
