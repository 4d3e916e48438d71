// The AY-3-8912 sound chip (PSG) behind the PPI. The Z80 core drives its
// sample clock: cycle_count counts T-states in 32.32 fixed point and psg_synth
// produces one output sample each time a sample period has passed.
#pragma once
#include <cstdint>

struct psg_registers {
    uint64_t cycle_count;  // 32.32 fixed point T-states towards the next sample
    uint8_t control;       // bus control from PPI port C, bits 7-6 matter
    uint8_t reg_select;    // latched register number
    uint8_t regs[16];      // register file as written (masked)
};
extern psg_registers psg_state;

extern uint64_t snd_cycles_per_sample;  // 32.32 fixed point T-states per output sample
extern void (*psg_synth)();              // active synthesizer: one sample per call

void psg_register_write(uint8_t reg, uint8_t value);
void psg_reset();
