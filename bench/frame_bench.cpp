// frame_bench: the whole machine at the 6128's BASIC prompt, headless, with
// the speed limiter off: emulated frames per host second in each render mode,
// with the sound synthesizer off and on (44100 Hz, stereo, 16-bit: the
// defaults).
//
// Host instructions per emulated frame are counted from outside with
// callgrind, which is repeatable whatever else the machine is doing:
//   valgrind --tool=callgrind --toggle-collect='*run_frames*'
//       ./build/bench/frame_bench --benchmark_filter='frames/1/0' --benchmark_min_time=0.01
// (one command line)
// then divide "Collected" by the frames the run reports (counter "frames").
// snapshot_frames runs ../shared/software/backtro.sna instead, a demo that
// rewrites CRTC registers all frame long (filter 'snapshot_frames').
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "chipset/render.h"
#include "core/machine.h"
#include "core/settings.h"
#include "core/startup.h"
#include "core/z80.h"
#include "storage/snapshot.h"

#include "bench/bench_machine.h"

namespace {

constexpr uint64_t TSTATES_PER_FRAME = 312 * 64 * 4;
constexpr int FRAMES_PER_ITERATION = 50;


void run_until(uint64_t end)
{
    while (cpu_tstates < end) cpu_step();
}

// The measured frames (callgrind collects this function only).
__attribute__((noinline)) void run_frames(int frames)
{
    run_until(cpu_tstates + uint64_t(frames) * TSTATES_PER_FRAME);
}

// The timed frames and their counters.
void measure(benchmark::State& state)
{
    int64_t total = 0;
    for (auto _ : state) {
        run_frames(FRAMES_PER_ITERATION);
        total += FRAMES_PER_ITERATION;
    }
    state.counters["frames"] = double(total);
    state.counters["frames/s"] = benchmark::Counter(double(total), benchmark::Counter::kIsRate);
}

void frames(benchmark::State& state)
{
    if (!bench_machine_boot()) {
        state.SkipWithError("CPC ROMs not found in ../shared/roms");
        return;
    }
    render_target_select(int(state.range(0)));
    cpc_settings.snd_enabled = int32_t(state.range(1));
    run_until(cpu_tstates + 150 * TSTATES_PER_FRAME);  // to the BASIC prompt
    measure(state);
}

// The demo from its snapshot, render mode 1, sound off.
void snapshot_frames(benchmark::State& state)
{
    if (!bench_machine_boot()) {
        state.SkipWithError("CPC ROMs not found in ../shared/roms");
        return;
    }
    render_target_select(1);
    cpc_settings.snd_enabled = 0;
    if (snapshot_file_load(CPC_SHARED_DIR "/software/backtro.sna") != SNAPSHOT_OK) {
        state.SkipWithError("../shared/software/backtro.sna not loaded");
        return;
    }
    run_until(cpu_tstates + 50 * TSTATES_PER_FRAME);
    measure(state);
}

}  // namespace

// Arguments: render mode 0, 1 or 2; sound off (0) or on (1, 44100 Hz stereo 16-bit).
BENCHMARK(frames)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(snapshot_frames)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
