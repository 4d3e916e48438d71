// Sound synthesis arrives with the sound issue; until then the register file
// is kept and the synthesizer produces nothing.
#include "chipset/psg.h"

psg_registers psg_state;
uint64_t snd_cycles_per_sample;

namespace {
void psg_synth_silent() {}
}  // namespace

void (*psg_synth)() = psg_synth_silent;

void psg_register_write(uint8_t reg, uint8_t value)
{
    if (reg < 16) psg_state.regs[reg] = value;
}

void psg_reset()
{
    psg_state.reg_select = 0;
    for (uint8_t& r : psg_state.regs) r = 0;
}
