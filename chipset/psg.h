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
// latched register. Time comes from the chips' schedule
// (core/chips_schedule.cpp), which adds the Z80's T-states to
// psg_state.cycle_count (32.32 fixed point), in chunks between port
// accesses, and calls psg_synth once per
// snd_cycles_per_sample, in the order the samples fell due. The chip ticks 125,000 times
// per emulated second; each sample averages the mixer's output over the ticks
// that fall into its period and is stored at sound_write_ptr in the sound
// buffers of chipset/audio.h, which are swapped when full.
//
// The synthesizer does not walk the ticks one by one. Between two edges of
// the generators (a tone output toggling, a noise shift, an envelope step)
// the mixer's output is constant, so each generator keeps the tick of its
// next edge, a sample without an edge is the current output as it stands,
// and a sample with edges adds up the constant runs between them. Generators
// whose edges cannot change the output (a silent or constantly-on channel's
// tone, noise that no sounding channel uses, an envelope that holds or that
// no channel uses) are not followed tick by tick: they are brought up to
// date, in closed form, when a register write or psg_sync needs them.
//
// Entry points: psg_init (audio start-up: tables, timing, synthesizer),
// psg_timing_update (after the speed setting changes), psg_reset (machine
// reset), psg_register_write, psg_sync (before reading or after writing the
// generator state from outside), the function pointer psg_synth and
// psg_synth_samples.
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

// Generators in the edge tables: the three tones, the noise, the envelope.
constexpr int PSG_GEN_NOISE = 3;
constexpr int PSG_GEN_ENVELOPE = 4;
constexpr int PSG_GENERATORS = 5;

struct psg_synth_registers {
    // Edges, in chip ticks since start-up. For generator g, edge_next[g] is
    // the tick whose update makes its next edge, edge_interval[g] the ticks
    // between edges at the current period, and edge_origin[g] the tick at
    // whose end its period counter was 0 (tones, noise: the tick of the last
    // edge; envelope: the tick before its last step), from which a period
    // write finds the counter.
    uint64_t ticks;                          // chip ticks run so far
    uint64_t edge_next[PSG_GENERATORS];
    uint64_t edge_origin[PSG_GENERATORS];
    uint32_t edge_interval[PSG_GENERATORS];
    uint64_t edge_due[PSG_GENERATORS];       // edge_next of the followed generators, the others never
    uint64_t next_edge;                      // earliest edge_due
    uint8_t followed;                        // bit g: generator g's edges can change the output
    uint8_t tone_bits;                       // bit c: square-wave output of channel c
    uint8_t constant_bits;                   // bit c: tone_constant[c]
    uint8_t noise_bits;                      // bit c: noise_enabled[c]
    uint8_t fixed_bits;                      // bit c: fixed_volume[c]
    uint8_t envelope_bits;                   // bit c: channel c sounds with the envelope's level
    uint8_t envelope_audible;                // bit c: channel c's envelope levels are not all 0
    uint8_t envelope_repeats;                // 1: the shape never holds (8, 10, 12, 14)
    uint64_t level[PSG_CHANNELS];            // level of each channel while on: main | right << 32
    uint64_t level_sum[8];                   // the output for each set of channels on (bit c: channel c)
    uint64_t mix;                            // the mixer's output now, main | right << 32

    uint16_t tone_period[PSG_CHANNELS];    // 12-bit period fine + 256 coarse, from R0..R5
    uint32_t noise_lfsr;                   // 17-bit shift register; the output is bit 16
    uint32_t env_period;                   // 16-bit envelope period R11 + 256 R12
    void (*env_shape_step)();              // one envelope step of the current shape
    uint8_t tone_enabled[PSG_CHANNELS];    // 1 when R7 bit 0..2 is clear
    uint8_t noise_enabled[PSG_CHANNELS];   // 1 when R7 bit 3..5 is clear
    uint8_t fixed_volume[PSG_CHANNELS];    // 1 when R8..R10 bit 4 is clear
    uint8_t tone_constant[PSG_CHANNELS];   // 1: tone side always on (tone disabled, or fixed volume and period <= 4)
    uint8_t fixed_index[PSG_CHANNELS];     // level index of the fixed volume v: 2v + 1
    int32_t level_main[PSG_CHANNELS][PSG_LEVELS];   // level per volume index: mono, or stereo left
    int32_t level_right[PSG_CHANNELS][PSG_LEVELS];  // stereo right
    uint64_t level_pair[PSG_CHANNELS][PSG_LEVELS];  // main | right << 32 (right 0 in mono)
    int32_t pan_left[PSG_CHANNELS];        // channel weights 0..255, left side
    int32_t pan_right[PSG_CHANNELS];       // channel weights 0..255, right side
    int32_t volume_scale;                  // snd_volume at which the volume factor is 1
    uint64_t tick_acc;                     // 32.32 chip ticks owed to the next sample
    uint64_t tick_step;                    // 32.32 chip ticks per sample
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
// Machine reset: counters, tone outputs and noise register; the registers
// are kept.
void psg_reset();
// Brings every generator up to the current tick (noise register, tone
// outputs, envelope position) and rederives the mixer's inputs from the
// registers and psg_state's envelope fields. Call it before reading those or
// writing envelope_counter or envelope_first_period directly, and again
// after such a write.
void psg_sync();
// x / n (n from 1) as a sample's average is taken: exact for every x, without
// a division instruction up to 64 ticks a sample.
uint32_t psg_ticks_divide(uint32_t x, uint32_t n);
