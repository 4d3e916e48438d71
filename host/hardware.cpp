// Handheld hardware control (see hardware.h). This file holds the clock side
// that the settings need from the start; the LCD timing parser and the
// launcher hand-over are completed with the rest of the handheld layer.
#include "host/hardware.h"

#include <cstring>

#include "core/settings.h"

int32_t pll_clock_mhz = 500;

namespace {

// Desktop stand-in for the 64 KB register window: plain memory. A PLL change
// completes at once, so bit 15 of the power mode register never stays set.
uint8_t register_block[0x10000];

}  // namespace

uint32_t hardware_read32(uint32_t offset)
{
    uint32_t v = 0;
    if (offset <= sizeof register_block - 4) std::memcpy(&v, register_block + offset, 4);
    return v;
}

void hardware_write32(uint32_t offset, uint32_t value)
{
    if (offset > sizeof register_block - 4) return;
    if (offset == HW_POWER_MODE) value &= ~HW_POWER_PLL_GO;
    std::memcpy(register_block + offset, &value, 4);
}

void dpc_set() {}

void cpu_clock_set(int32_t mhz)
{
    if (pll_clock_mhz == mhz) return;
    hardware_write32(HW_PLL_SETTING, 0x240000u | (uint32_t((9 * mhz) / 27) << 8));
    hardware_write32(HW_POWER_MODE, hardware_read32(HW_POWER_MODE) | HW_POWER_PLL_GO);
    pll_clock_mhz = mhz;
    while (hardware_read32(HW_POWER_MODE) & HW_POWER_PLL_GO) {
    }
}

void cpu_clock_set_checked(int32_t mhz)
{
    if (mhz < 100 || mhz > 800) return;
    cpu_clock_set(mhz);
}

void cpu_clock_apply(int32_t mhz)
{
    if (mhz == cpc_settings.current_clock_mhz) return;
    cpu_clock_set_checked(mhz);
    cpc_settings.current_clock_mhz = mhz;
}

void hardware_release()
{
    if (pll_clock_mhz != 500) {
        hardware_write32(HW_PLL_SETTING, HW_PLL_500MHZ);
        hardware_write32(HW_POWER_MODE, hardware_read32(HW_POWER_MODE) | HW_POWER_PLL_GO);
        pll_clock_mhz = 500;
        while (hardware_read32(HW_POWER_MODE) & HW_POWER_PLL_GO) {
        }
    }
}

void exit_to_launcher() { hardware_release(); }
