// program_bench: the whole program, headless, over fixed workloads on the 6128.
//
// The program is brought up once in this process as the real one starts
// (program_setup: settings, SDL with its dummy video and audio drivers, the
// keyboard skin, the tables, the audio device, the machine), from an empty run
// directory of its own under $TMPDIR (removed at the end) so that no settings
// or mapping files of the current directory change the figures. The main menu's
// first opening is off (CPC_START_MENU=0), and so is the speed limiter; the
// render mode, frame skipping and everything else keep the program's defaults.
// Every emulated frame then ends in the real frame_end_handler (controls,
// cheats, presentation through SDL) exactly as in the program, and the run
// loop is cpu_run's (cpu_run_until).
//
// Workloads, each with the sound synthesizer off and on (the default format,
// 44100 Hz stereo 16-bit; the SDL audio device is paused while it is off), and
// with the sound off once more with the rewind ring off ("/rewind:0"; the
// others keep the program's default, a state stored every 0.5 s), which
// gives the ring's cost.
// Every iteration starts its workload afresh (machine_setup on a 6128 with
// 128 KB and no disc, then the steps below, none of it timed) and measures a
// fixed stretch of emulated time, so each iteration does the same work and a
// one-iteration run under callgrind stands for all of them:
//   basic_prompt      150 frames from the reset to the BASIC prompt, then 250
//                     frames measured at the prompt
//   ghosts_n_goblins  ../shared/software/ghosts_n_goblins.sna loaded, "s"
//                     typed on its title screen, 200 frames (the game starts
//                     its first level), then 250 frames of play measured, up
//                     to just before the first life is lost
//   backtro           ../shared/software/backtro.sna loaded, then 250 frames
//                     measured of a demo that rewrites the CRTC registers all
//                     frame long (the heaviest picture)
//   sphere_load       ../shared/software/sphere.dsk inserted (which resets the
//                     machine), 150 frames to the prompt, then RUN"SPHERE typed
//                     and 1700 frames measured: the typing and the program's
//                     loads from disk (six spells of the drive motor, with its
//                     animation between them) up to the motor's last stop
// A workload whose files are missing from ../shared is skipped with a message.
//
// Frames are emulated time, not frame_end_handler calls: one frame is
// 19968 us = 79872 T-states of cpu_tstates. Counters: frames (measured
// frames), frames/s (emulated frames per host second, wall clock) and, where
// the kernel lets a process count its own instructions (perf_event_open; not in
// most virtual machines), host_instr/frame. The machine is shared: run it a few
// times, e.g.
//   build/bench/program_bench --benchmark_repetitions=3
//
// Host instructions per emulated frame under callgrind, which is repeatable
// whatever else the machine does: bench/instructions_per_frame.sh [build dir]
// [filter] runs each workload in valgrind with --toggle-collect on
// measured_frames, the only code measured, and divides "Collected" by the
// frames that the line the run prints at its end on stderr gives for it:
//   program_bench: measured frames in all runs: <benchmark> <frames>
// (the total over every run Google Benchmark made of it, as "Collected" is).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <iterator>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "bench/host_counter.h"
#include "chipset/audio.h"
#include "controls/key_mapping.h"
#include "controls/virtual_keyboard.h"
#include "core/frame_requests.h"
#include "core/machine.h"
#include "core/screen_text.h"
#include "core/settings.h"
#include "app/startup.h"
#include "core/z80.h"
#include "storage/disk.h"
#include "storage/snapshot.h"
#include "userdata/game_files.h"

namespace {

constexpr uint64_t TSTATES_PER_FRAME = 19968 * 4;  // one 50 Hz frame of emulated time
constexpr uint64_t BOOT_FRAMES = 150;               // from a reset to the BASIC prompt
constexpr const char* SHARED_ROMS = CPC_SHARED_DIR "/roms";
constexpr const char* SHARED_SOFTWARE = CPC_SHARED_DIR "/software/";

enum class start_kind { basic_prompt, snapshot, disk_run };

struct workload {
    const char* name;
    start_kind kind;
    const char* file;       // in ../shared/software; null for none
    const char* command;    // typed once the program is loaded (or at the prompt); null for none
    uint64_t settle_frames; // run after the command, before the measurement
    uint64_t frames;        // measured frames per iteration
};

constexpr workload workloads[] = {
    {"basic_prompt", start_kind::basic_prompt, nullptr, nullptr, 0, 250},
    {"ghosts_n_goblins", start_kind::snapshot, "ghosts_n_goblins.sna", "s", 200, 250},
    {"backtro", start_kind::snapshot, "backtro.sna", nullptr, 0, 250},
    {"sphere_load", start_kind::disk_run, "sphere.dsk", "RUN\"SPHERE\n", 0, 1700},
};

// What the one program start-up in this process left.
struct program_record {
    bool tried;
    bool ready;        // program_setup ran and the machine is up
    bool audio_open;   // the audio device opened: sound can be switched on
    std::string why;   // when not ready: what was missing
    std::string run_dir;
};
program_record program;

std::map<std::string, double> frames_measured;  // by benchmark name, over all its runs

bool file_exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Brings the program up once, as the real program_start does up to cpu_run.
// A missing ROM would end the process in program_setup, so it is checked first.
bool program_once()
{
    if (program.tried) return program.ready;
    program.tried = true;
    for (const char* rom : {"cpc6128.rom", "amsdos.rom"}) {
        const std::string path = std::string(SHARED_ROMS) + "/" + rom;
        if (!file_exists(path)) {
            program.why = path + " not found: skipping (the benchmark needs ../shared)";
            return false;
        }
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string dir_template = std::string(tmp && *tmp ? tmp : "/tmp") + "/program_bench_XXXXXX";
    if (!mkdtemp(dir_template.data()) || chdir(dir_template.c_str()) != 0) {
        program.why = "cannot make a run directory under " + dir_template;
        return false;
    }
    program.run_dir = dir_template;
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("CPC_START_MENU", "0", 1);
    unsetenv("CPC_SCRIPT");  // no scripted buttons, no WAV capture, the real clock
    unsetenv("CPC_WAV");
    unsetenv("CPC_CLOCK");
    std::snprintf(virtual_keyboard_state.graphics_dir, sizeof virtual_keyboard_state.graphics_dir, "%s",
                  CPC_DATA_DIR "/graphics/");
    program_setup(SHARED_ROMS);
    program.audio_open = cpc_settings.snd_enabled != 0;  // audio_init failing clears it
    program.ready = true;
    return true;
}

int remove_entry(const char* path, const struct stat*, int, FTW*) { return std::remove(path); }

void run_dir_remove()
{
    if (program.run_dir.empty()) return;
    if (chdir("/") == 0) nftw(program.run_dir.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

void run_for(uint64_t frames)
{
    const uint64_t end = cpu_tstates + frames * TSTATES_PER_FRAME;
    cpu_run_until(end);
}

// The measured run: callgrind collects this function and what it calls only.
__attribute__((noinline)) void measured_frames(uint64_t frames) { run_for(frames); }

// The benchmark's own settings, again after every load (a game's settings file
// may bring others).
bool bench_rewind = true;  // the rewind ring at the program's default, or off

void bench_settings_apply(bool sound)
{
    cpc_settings.cpc_speed_limiter = 0;
    cpc_settings.rewind_seconds = bench_rewind ? setting_default(setting_rows[SETTING_REWIND_SECONDS]) : 0;
    frame_requests.menu_request = 0;
    cpc_settings.snd_enabled = sound ? 1 : 0;
    if (sound)
        audio_resume();
    else
        audio_pause();
}

// Puts the machine where the workload's measurement starts; "" or what failed.
std::string workload_start(const workload& w, bool sound)
{
    // A 6128 with 128 KB and no disc, whatever the previous workload loaded.
    cpc_settings.model = 2;
    cpc_settings.ram_size = 128;
    if (machine_setup() != 0) return "machine_setup failed";
    disk_drive_clear(DISK_DRIVE_A);
    bench_settings_apply(sound);
    const std::string path = w.file ? std::string(SHARED_SOFTWARE) + w.file : std::string();
    switch (w.kind) {
    case start_kind::basic_prompt:
        run_for(BOOT_FRAMES);
        break;
    case start_kind::snapshot:
        if (snapshot_load(path.c_str(), 0) != 0) return path + " did not load";
        break;
    case start_kind::disk_run:
        if (disk_load(path.c_str(), 'A', 0) != 0) return path + " did not load";
        bench_settings_apply(sound);
        run_for(BOOT_FRAMES);
        break;
    }
    bench_settings_apply(sound);
    if (w.command) typed_text_start(w.command, 1);
    run_for(w.settle_frames);
    return "";
}

void program_frames(benchmark::State& state, const workload* w, bool sound, bool rewind, const std::string* name)
{
    bench_rewind = rewind;
    if (!program_once()) {
        state.SkipWithError(program.why.c_str());
        return;
    }
    if (w->file && !file_exists(std::string(SHARED_SOFTWARE) + w->file)) {
        static std::string message;
        message = std::string(SHARED_SOFTWARE) + w->file + " not found: skipping";
        state.SkipWithError(message.c_str());
        return;
    }
    if (sound && !program.audio_open) {
        state.SkipWithError("the audio device did not open: no sound to measure");
        return;
    }
    static host_counter counter;
    static std::string failure;
    failure.clear();
    uint64_t tstates = 0, host_instructions = 0;
    for (auto _ : state) {
        state.PauseTiming();
        failure = workload_start(*w, sound);
        state.ResumeTiming();
        if (!failure.empty()) break;
        const uint64_t before = cpu_tstates;
        counter.start();
        measured_frames(w->frames);
        host_instructions += counter.stop();
        tstates += cpu_tstates - before;
    }
    if (!failure.empty()) {
        state.SkipWithError(failure.c_str());
        return;
    }
    const double frames = double(tstates) / double(TSTATES_PER_FRAME);
    frames_measured[*name] += frames;
    state.counters["frames"] = frames;
    state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    if (counter.available() && frames > 0) state.counters["host_instr/frame"] = double(host_instructions) / frames;
    // A load that ends at the BASIC prompt did not start the game.
    if (w->kind == start_kind::disk_run && screen_text().find("Ready") != std::string::npos)
        std::fprintf(stderr, "program_bench: %s: the BASIC prompt is still shown after the load\n", w->name);
}

}  // namespace

int main(int argc, char** argv)
{
    static std::string names[std::size(workloads)][3];
    for (size_t i = 0; i < std::size(workloads); ++i)
        for (const int variant : {0, 1, 2}) {
            const bool sound = variant == 1;
            const bool rewind = variant != 2;
            std::string& name = names[i][variant];
            name = std::string("program/") + workloads[i].name + (sound ? "/sound:1" : "/sound:0") +
                   (rewind ? "" : "/rewind:0");
            benchmark::RegisterBenchmark(name.c_str(), program_frames, &workloads[i], sound, rewind, &name)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    benchmark::AddCustomContext("workloads", "6128, speed limiter off, menus off, sound 44100 Hz stereo 16-bit");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const auto& [name, frames] : frames_measured)
        std::fprintf(stderr, "program_bench: measured frames in all runs: %s %.3f\n", name.c_str(), frames);
    run_dir_remove();
    return 0;
}
