// The 6845 CRTC and the raster engine. The Z80 core advances it once per
// instruction (crtc_advance, in microseconds = character ticks); the I/O
// decoder selects and writes its registers.
#pragma once
#include <cstdint>

constexpr uint32_t CRTC_IN_VSYNC = 0x01;  // flags bit 0

struct crtc_registers {
    uint32_t flags;       // bit 0 in_vsync, bit 1 in_hsync, ...
    uint8_t reg_select;   // selected register (all 8 bits of the OUT)
    uint8_t regs[18];     // R0..R17 as written; R16, R17 read 0
};
extern crtc_registers crtc_state;

void crtc_advance(uint32_t us);
void crtc_register_write(uint8_t value);
void crtc_reset();
inline bool crtc_in_vsync() { return crtc_state.flags & CRTC_IN_VSYNC; }
