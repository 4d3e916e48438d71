// The raster engine arrives with the picture; until then the CRTC keeps its
// registers and the clock is a no-op, so the run loop already has its shape.
#include "chipset/crtc.h"

#include <cstring>

crtc_registers crtc_state;

namespace {
// R0..R13 after reset (the firmware reprograms them at once).
constexpr uint8_t crtc_reset_values[14] = {63, 40, 46, 0x8E, 38, 0, 25, 30, 0, 7, 0, 0, 0x30, 0};
}  // namespace

void crtc_advance(uint32_t) {}

void crtc_register_write(uint8_t value)
{
    if (crtc_state.reg_select > 15) return;
    crtc_state.regs[crtc_state.reg_select] = value;
}

void crtc_reset()
{
    crtc_state = crtc_registers{};
    std::memcpy(crtc_state.regs, crtc_reset_values, sizeof crtc_reset_values);
}
