// The AY-3-8912 programmable sound generator (PSG) behind the PPI.
//
// Modelled: the sixteen registers as the chip stores them (masked), three
// square-wave tone generators, the 17-bit noise shift register, the envelope
// generator with its sixteen shapes in 32 steps, the mixer, and output levels
// from the chip's measured amplitude table weighted for stereo (A left, B
// centre, C right) or summed for mono. Left out: the chip's I/O ports R14 and
// R15 as stored registers (the keyboard is read through the PPI), analogue
// filtering and DC offsets.
//
// Wiring: the PPI bus step (chipset/io.cpp) calls psg_register_write for the
// latched register. Time comes from the Z80 loop: report_cycles adds each
// instruction's T-states to psg_state.cycle_count (32.32 fixed point) and
// calls psg_synth once per snd_cycles_per_sample. The chip ticks 125,000 times
// per emulated second; each sample averages the mixer's output over the ticks
// that fall into its period and is stored at sound_write_ptr in the sound
// buffers of chipset/audio.h, which are swapped when full.
//
// Entry points: psg_init (audio start-up: tables, timing, synthesizer),
// psg_timing_update (after the speed setting changes), psg_reset (machine
// reset), psg_register_write, and the function pointer psg_synth.
#pragma once
#include <cstdint>

constexpr int PSG_CHANNELS = 3;        // tone channels A, B, C
constexpr int PSG_LEVELS = 32;         // envelope steps; fixed volumes use entry 2v + 1
constexpr int PSG_TICK_RATE = 125000;  // chip ticks per emulated second

// Register numbers.
constexpr uint8_t PSG_R_NOISE_PERIOD = 6;
constexpr uint8_t PSG_R_MIXER = 7;
constexpr uint8_t PSG_R_VOLUME_A = 8;
constexpr uint8_t PSG_R_ENV_FINE = 11;
constexpr uint8_t PSG_R_ENV_COARSE = 12;
constexpr uint8_t PSG_R_ENV_SHAPE = 13;

constexpr uint8_t PSG_VOLUME_ENVELOPE = 0x10;  // R8..R10 bit 4: level from the envelope
constexpr uint8_t PSG_SHAPE_ATTACK = 0x04;     // R13 bit 2: the envelope starts rising

// Playback rates selected by cpc_settings.snd_playback_rate.
constexpr int32_t snd_rate_table[4] = {11025, 22050, 44100, 48000};

struct psg_registers {
    uint64_t cycle_count;           // 32.32 fixed point T-states towards the next sample
    uint8_t control;                // bus control from PPI port C, bits 7-6 matter (BDIR, BC1)
    uint8_t reg_select;             // latched register number
    uint8_t regs[16];               // register file as stored (masked); R14, R15 never written
    int32_t envelope_counter;       // envelope position -1..32; levels use 0..31
    uint8_t envelope_first_period;  // 1 after an R13 write: direction / hold flag of the shapes
};
extern psg_registers psg_state;

struct psg_synth_registers {
    uint16_t tone_count[PSG_CHANNELS];     // 16-bit period counters of A, B, C
    uint8_t tone_out[PSG_CHANNELS];        // square-wave output bit per channel
    uint16_t tone_period[PSG_CHANNELS];    // 12-bit period fine + 256 coarse, from R0..R5
    uint16_t noise_count;                  // 16-bit noise period counter
    uint32_t noise_lfsr;                   // 17-bit shift register; the output is bit 16
    uint32_t env_count;                    // envelope period counter
    uint32_t env_period;                   // 16-bit envelope period R11 + 256 R12
    void (*env_shape_step)();              // one envelope step of the current shape
    uint8_t tone_enabled[PSG_CHANNELS];    // 1 when R7 bit 0..2 is clear
    uint8_t noise_enabled[PSG_CHANNELS];   // 1 when R7 bit 3..5 is clear
    uint8_t fixed_volume[PSG_CHANNELS];    // 1 when R8..R10 bit 4 is clear
    uint8_t tone_constant[PSG_CHANNELS];   // 1: tone side always on (tone disabled, or fixed volume and period <= 4)
    uint8_t fixed_index[PSG_CHANNELS];     // level index of the fixed volume v: 2v + 1
    int32_t level_main[PSG_CHANNELS][PSG_LEVELS];   // level per volume index: mono, or stereo left
    int32_t level_right[PSG_CHANNELS][PSG_LEVELS];  // stereo right
    int32_t pan_left[PSG_CHANNELS];        // channel weights 0..255, left side
    int32_t pan_right[PSG_CHANNELS];       // channel weights 0..255, right side
    int32_t volume_scale;                  // snd_volume at which the volume factor is 1
    uint64_t tick_acc;                     // 32.32 chip ticks owed to the next sample
    uint64_t tick_step;                    // 32.32 chip ticks per sample
    uint32_t sum_main;                     // level sum of the current sample, mono or left
    uint32_t sum_right;                    // level sum of the current sample, right
};
extern psg_synth_registers psg_synth_state;

extern uint64_t snd_cycles_per_sample;  // 32.32 fixed point T-states per output sample
extern void (*psg_synth)();              // active synthesizer: one sample per call

// Exactly what n successive psg_synth() calls produce, in one call.
void psg_synth_samples(uint32_t n);

// Stores a register write and updates the generators (registers 0..15; 14
// and 15 are ignored).
void psg_register_write(uint8_t reg, uint8_t value);
// Panning, level tables, timing, generators and the synthesizer for the
// current settings; then rewrites R0..R15. Needs the sound buffers.
void psg_init();
// snd_cycles_per_sample, tick_step and tick_acc for the current speed and rate.
void psg_timing_update();
// Machine reset: counters, noise register and sums; the registers are kept.
void psg_reset();
