// psg_bench: the sound synthesizer at 44100 Hz with the default volume.
//
// synth: the synthesizer alone, in process: output samples per host second
// for each format and for four kinds of sound, one emulated second per
// iteration.
//   silent  every channel off: what a program that makes no sound costs
//   tones   three fixed-volume square waves, changed every 50 Hz frame
//   music   a player's register stream: all fourteen registers every frame,
//           tone melody, bass and arpeggio, noise drums, an envelope bass
//   buzz    a sawtooth envelope of period 1 on a sounding channel: the level
//           changes at every chip tick (the worst case)
//   digi    sampled sound played through a volume register, a write every
//           third sample (14.7 kHz) over a music player's stream
//   hiss    the fastest noise (R6 = 1) on a sounding channel beside two tones
// Arguments: kind (0 silent, 1 tones, 2 music, 3 buzz, 4 digi, 5 hiss), stereo, 16-bit,
// batch (0: one psg_synth call per sample, as the Z80 loop makes them;
// 1: psg_synth_samples with one frame's samples at a time).
//
// snapshot: the whole machine running a music-playing snapshot of
// ../shared/software (0 dtc.sna, 1 wolfenstrad.sna, 2 backtro.sna) for one
// emulated second, sound off (0) or on (1, 16-bit stereo); the difference is
// what the sound costs inside the Z80 loop, sample clock included.
//
// Host instructions are counted from outside with callgrind; one iteration
// is one emulated second, 44100 samples:
//   valgrind --tool=callgrind --toggle-collect='*synth_second*'
//       ./build/bench/psg_bench --benchmark_filter='synth/2/1/1/0' --benchmark_min_time=0
//   valgrind --tool=callgrind --toggle-collect='*machine_second*'
//       ./build/bench/psg_bench --benchmark_filter='snapshot/1/1' --benchmark_min_time=0
// (one command line each) then divide "Collected" by 44100 (with
// --benchmark_min_time=0 the benchmark runs one iteration).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "chipset/audio.h"
#include "chipset/psg.h"
#include "controls/virtual_keyboard.h"
#include "core/machine.h"
#include "core/settings.h"
#include "core/z80.h"
#include "storage/snapshot.h"

#include "bench/bench_machine.h"

namespace {

constexpr uint32_t RATE = 44100;
constexpr uint32_t SAMPLES_PER_FRAME = RATE / 50;
constexpr uint32_t FRAMES_PER_SECOND = 50;

const uint16_t notes[8] = {239, 213, 190, 179, 159, 142, 127, 119};

void write(uint8_t reg, uint8_t value) { psg_register_write(reg, value); }

void tone(int channel, uint16_t period)
{
    write(uint8_t(2 * channel), uint8_t(period));
    write(uint8_t(2 * channel + 1), uint8_t(period >> 8));
}

// The registers of frame f of a kind of sound.
void frame_registers(int kind, uint32_t f)
{
    switch (kind) {
    case 0:
        write(PSG_R_MIXER, 0x3F);
        for (uint8_t r = 8; r <= 10; ++r) write(r, 0);
        break;
    case 1:
        tone(0, notes[(f / 8) % 8]);
        tone(1, uint16_t(notes[(f / 16) % 8] * 2));
        tone(2, uint16_t(notes[f % 3 + 2] / 2));
        write(PSG_R_MIXER, 0x38);
        write(8, 15);
        write(9, 12);
        write(10, 10);
        break;
    case 2: {
        // As a music player does: every register but R13 each frame, R13
        // only when the envelope restarts.
        const bool drum = f % 4 == 0, envelope_bass = (f / 16) % 2 == 1;
        tone(0, notes[(f / 8) % 8]);
        tone(1, uint16_t(notes[(f / 32) % 8] * 4));
        tone(2, uint16_t(notes[(f + f / 8) % 3 + 4] / 2));
        write(PSG_R_NOISE_PERIOD, uint8_t(drum ? 4 + f % 5 : 0));
        write(PSG_R_MIXER, drum ? 0x18 : 0x38);
        write(8, uint8_t(15 - f % 8));
        write(9, envelope_bass ? 0x10 : 12);
        write(10, uint8_t(drum ? 15 : 9));
        write(PSG_R_ENV_FINE, 30);
        write(PSG_R_ENV_COARSE, 0);
        if (envelope_bass && f % 16 == 0) write(PSG_R_ENV_SHAPE, 10);
        break;
    }
    case 4:
        frame_registers(2, f);
        write(PSG_R_MIXER, 0x3E);  // channel A's tone off: its volume is the sample
        break;
    case 5:
        frame_registers(1, f);
        write(PSG_R_NOISE_PERIOD, 1);
        write(PSG_R_MIXER, 0x1C);  // tones A and B, noise C
        write(10, 13);
        break;
    default:
        if (f == 0) {
            write(PSG_R_MIXER, 0x3F);
            write(8, 0x10);
            write(PSG_R_ENV_FINE, 1);
            write(PSG_R_ENV_COARSE, 0);
            write(PSG_R_ENV_SHAPE, 8);
        }
        break;
    }
}

// The measured part (callgrind collects this function only): one emulated
// second of a kind of sound.
__attribute__((noinline)) void synth_second(int kind, bool batch)
{
    for (uint32_t f = 0; f < FRAMES_PER_SECOND; ++f) {
        frame_registers(kind, f);
        if (kind == 4) {
            // A sample value (a coarse sine) every third output sample.
            static const uint8_t wave[16] = {8, 11, 13, 15, 15, 15, 13, 11, 8, 5, 3, 1, 0, 1, 3, 5};
            for (uint32_t i = 0; i < SAMPLES_PER_FRAME; i += 3) {
                write(8, wave[(i / 3 + f) % 16]);
                if (batch) {
                    psg_synth_samples(3);
                } else {
                    for (int k = 0; k < 3; ++k) psg_synth();
                }
            }
        } else if (batch) {
            psg_synth_samples(SAMPLES_PER_FRAME);
        } else {
            for (uint32_t i = 0; i < SAMPLES_PER_FRAME; ++i) psg_synth();
        }
    }
}

void synth(benchmark::State& state)
{
    const int kind = int(state.range(0));
    cpc_settings.snd_stereo = int32_t(state.range(1));
    cpc_settings.snd_16bit = int32_t(state.range(2));
    const bool batch = state.range(3) != 0;
    cpc_settings.snd_playback_rate = 2;
    cpc_settings.snd_volume = 80;
    cpc_settings.speed = 4;
    cpc_settings.snd_enabled = 1;
    if (sound_buffers_alloc(4096) != 0) {
        state.SkipWithError("no sound buffers");
        return;
    }
    std::memset(psg_state.regs, 0, sizeof psg_state.regs);
    psg_init();
    int64_t samples = 0;
    for (auto _ : state) {
        synth_second(kind, batch);
        samples += RATE;
    }
    state.counters["samples"] = double(samples);
    state.counters["samples/s"] = benchmark::Counter(double(samples), benchmark::Counter::kIsRate);
}

constexpr uint64_t TSTATES_PER_SECOND = 4000000;
const char* const snapshots[] = {"dtc.sna", "wolfenstrad.sna", "backtro.sna"};


void run_second()
{
    const uint64_t end = cpu_tstates + TSTATES_PER_SECOND;
    cpu_run_until(end);
}

// The measured part (callgrind collects this function only).
__attribute__((noinline)) void machine_second() { run_second(); }

void snapshot(benchmark::State& state)
{
    const std::string path = std::string(CPC_SHARED_DIR "/software/") + snapshots[state.range(0)];
    struct stat st;
    if (!bench_machine_boot() || stat(path.c_str(), &st) != 0) {
        state.SkipWithError("CPC ROMs or the snapshot not found in ../shared");
        return;
    }
    if (snapshot_file_load(path.c_str()) != 0) {
        state.SkipWithError("snapshot not loaded");
        return;
    }
    cpc_settings.snd_enabled = 1;
    run_second();  // the music under way
    cpc_settings.snd_enabled = int32_t(state.range(1));
    int64_t seconds = 0;
    for (auto _ : state) {
        machine_second();
        ++seconds;
    }
    state.counters["seconds"] = double(seconds);
}

}  // namespace

BENCHMARK(snapshot)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(synth)->ArgsProduct({{0, 1, 2, 3, 4, 5}, {1, 0}, {1, 0}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
