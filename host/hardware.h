// Handheld hardware control: the display controller's LCD timings, the CPU
// clock (PLL) and the hand-over to the console's launcher at exit.
//
// The registers are reached through hardware_read32 and hardware_write32.
// This desktop build keeps them in an in-memory block that records what is
// written, so the values can be checked by tests; it never opens /dev/mem and
// starts no launcher. A handheld build maps the real register window there.
#pragma once
#include <cstdint>

constexpr uint32_t HW_PLL_SETTING = 0xF004;   // 32-bit CPU PLL setting
constexpr uint32_t HW_POWER_MODE = 0xF07C;    // 32-bit, bit 15 starts a PLL change
constexpr uint32_t HW_POWER_PLL_GO = 0x8000;
constexpr uint32_t HW_PLL_500MHZ = 0x24A600;  // the launcher's clock

extern int32_t pll_clock_mhz;                 // clock last programmed; 500 at start

void dpc_set();
void cpu_clock_set(int32_t mhz);
void cpu_clock_set_checked(int32_t mhz);
void cpu_clock_apply(int32_t mhz);
void hardware_release();
void exit_to_launcher();

// Register access used by the routines above (and by tests on the desktop).
uint32_t hardware_read32(uint32_t offset);
void hardware_write32(uint32_t offset, uint32_t value);
