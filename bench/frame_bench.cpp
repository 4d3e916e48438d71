// frame_bench: the whole machine at the 6128's BASIC prompt, headless, with
// the speed limiter off: emulated frames per host second in each render mode,
// with the sound synthesizer off and on (44100 Hz, stereo, 16-bit: the
// defaults).
//
// With the sound on, the synthesizer makes and hands over its samples as in
// the program, but the audio device stays paused: the device's thread would
// mix them at the host's real-time pace, which is not the emulation's work
// and would make counts depend on how fast the host ran the frames.
//
// Host instructions per emulated frame are counted from outside with
// callgrind, which is repeatable whatever else the machine is doing:
//   valgrind --tool=callgrind --toggle-collect='*run_frames*'
//       ./build/bench/frame_bench --benchmark_filter='frames/1/0' --benchmark_min_time=0.01
// (one command line)
// then divide "Collected" by the frames the run reports (counter "frames").
// snapshot_frames runs a snapshot of ../shared/software instead, render mode
// 1, sound off and on (filter 'snapshot_frames'): argument 0 backtro.sna, a
// demo that rewrites CRTC registers all frame long; 1 ghosts_n_goblins.sna,
// "s" typed on its title screen and 200 frames run before the measurement,
// so that the game's first level is played.
// desktop_frames is render mode 2 as a desktop window at CPC_SCALE 2 shows
// it, the window's copy included (into a 768x544 surface of its own, since
// the dummy driver shows nothing): argument 0 the 384x272 picture at the
// screen's resolution, 1 at the CPC's own (native_surface), 2 the same with
// scan lines (filter 'desktop_frames'). fit_frames is render mode 1 with
// "Fit picture" off and on over a 256-line display (filter 'fit_frames').
#include <SDL/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "chipset/audio.h"
#include "chipset/io.h"
#include "chipset/render.h"
#include "host/draw.h"
#include "core/machine.h"
#include "core/settings.h"
#include "controls/key_mapping.h"
#include "core/z80.h"
#include "storage/snapshot.h"

#include "bench/bench_machine.h"

namespace {

constexpr uint64_t TSTATES_PER_FRAME = 312 * 64 * 4;
constexpr int FRAMES_PER_ITERATION = 50;


void run_until(uint64_t end)
{
    cpu_run_until(end);
}

// The measured frames (callgrind collects this function only).
__attribute__((noinline)) void run_frames(int frames)
{
    run_until(cpu_tstates + uint64_t(frames) * TSTATES_PER_FRAME);
}

// The timed frames and their counters.
void measure(benchmark::State& state)
{
    audio_pause();  // after the settling frames, which may have resumed it
    int64_t total = 0;
    for (auto _ : state) {
        run_frames(FRAMES_PER_ITERATION);
        total += FRAMES_PER_ITERATION;
    }
    state.counters["frames"] = double(total);
    state.counters["frames/s"] = benchmark::Counter(double(total), benchmark::Counter::kIsRate);
}

// The headless window as the machine starts it: no wide picture, no copy.
void headless_window()
{
    static SDL_Surface* const headless = window_surface;
    window_surface = headless;
    window_copy_enabled = false;
    window_wide = window_native = window_scanlines = false;
}

// The machine booted for a benchmark, or the benchmark skipped with why not.
bool machine_booted(benchmark::State& state)
{
    if (bench_machine_boot()) return true;
    state.SkipWithError("CPC ROMs not found in ../shared/roms");
    return false;
}

void frames(benchmark::State& state)
{
    if (!machine_booted(state)) return;
    headless_window();
    render_target_select(int(state.range(0)));
    cpc_settings.snd_enabled = int32_t(state.range(1));
    run_until(cpu_tstates + 150 * TSTATES_PER_FRAME);  // to the BASIC prompt
    measure(state);
}

// A snapshot's program: the file, what is typed once it is loaded (null for
// nothing) and the frames run after that before the measurement.
struct snapshot_workload {
    const char* file;
    const char* command;
    int settle_frames;
};
constexpr snapshot_workload snapshot_workloads[] = {
    {CPC_SHARED_DIR "/software/backtro.sna", nullptr, 50},
    {CPC_SHARED_DIR "/software/ghosts_n_goblins.sna", "s", 200},
};

// A snapshot's program in render mode 1, sound off or on.
void snapshot_frames(benchmark::State& state)
{
    if (!machine_booted(state)) return;
    const snapshot_workload& w = snapshot_workloads[state.range(0)];
    headless_window();
    render_target_select(1);
    if (snapshot_file_load(w.file) != SNAPSHOT_OK) {
        static char message[512];
        std::snprintf(message, sizeof message, "%s not loaded", w.file);
        state.SkipWithError(message);
        return;
    }
    cpc_settings.snd_enabled = int32_t(state.range(1));
    if (w.command != nullptr) typed_text_start(w.command, 1);
    run_until(cpu_tstates + uint64_t(w.settle_frames) * TSTATES_PER_FRAME);
    measure(state);
}

// Render mode 2 in a wide desktop window, the window's copy included.
void desktop_frames(benchmark::State& state)
{
    if (!machine_booted(state)) return;
    headless_window();
    const SDL_PixelFormat* f = screen_surface->format;
    SDL_Surface* window = SDL_CreateRGBSurface(SDL_SWSURFACE, 2 * WIDE_WIDTH, 2 * WIDE_HEIGHT, 16, f->Rmask,
                                               f->Gmask, f->Bmask, 0);
    if (window == nullptr || native_surface == nullptr) {
        state.SkipWithError("no window surface or native surface");
        return;
    }
    window_surface = window;
    window_copy_enabled = true;
    window_wide = true;
    window_native = state.range(0) >= 1;
    window_scanlines = state.range(0) == 2;
    render_target_select(2);
    cpc_settings.snd_enabled = 0;
    run_until(cpu_tstates + 150 * TSTATES_PER_FRAME);  // to the BASIC prompt
    measure(state);
    headless_window();
    render_target_select(1);
    SDL_FreeSurface(window);
}

// Render mode 1 with "Fit picture" off (0) or on (1), sound off, the BASIC
// prompt's display made 256 lines tall (R6 32, R7 35): on, the picture is
// drawn off-screen and fitted into the screen's 240 rows every frame.
void fit_frames(benchmark::State& state)
{
    if (!machine_booted(state)) return;
    headless_window();
    cpc_settings.cpc_display_fit = int32_t(state.range(0));
    render_target_select(1);
    cpc_settings.snd_enabled = 0;
    run_until(cpu_tstates + 150 * TSTATES_PER_FRAME);  // to the BASIC prompt
    const auto crtc_write = [](uint8_t r, uint8_t v) {
        io_write(0xBC00, r);
        io_write(0xBD00, v);
    };
    crtc_write(6, 32);
    crtc_write(7, 35);
    run_until(cpu_tstates + 10 * TSTATES_PER_FRAME);  // the window takes the display's place
    measure(state);
    crtc_write(6, 25);
    crtc_write(7, 30);
    cpc_settings.cpc_display_fit = 0;
    render_target_select(1);
}

}  // namespace

// Arguments: render mode 0, 1 or 2; sound off (0) or on (1, 44100 Hz stereo 16-bit).
BENCHMARK(frames)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);
// Arguments: 0 backtro.sna, 1 ghosts_n_goblins.sna; sound off (0) or on (1).
BENCHMARK(snapshot_frames)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);
// Argument: 0 the screen's resolution, 1 the CPC's own, 2 the CPC's own with scan lines.
BENCHMARK(desktop_frames)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
// Argument: "Fit picture" off (0) or on (1).
BENCHMARK(fit_frames)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
