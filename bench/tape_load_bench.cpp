// tape_load_bench: the wall time of a full-length tape load in the whole
// program, with "Fast loading" on (the default) or off.
//
// The program is brought up in this process as the real one starts
// (program_setup, the real clock, SDL's dummy video and audio drivers, the
// default settings: the speed limiter at 50 frames per second), in a run
// directory of its own under $TMPDIR (removed at the end). A BASIC program of
// about 24 KB (10 PRINT "HELLO FROM TAPE" and lines of REM) is written as a
// 1000-baud CDT by tests/tape_writer.h: a tape of about five minutes. It is
// loaded as "Load Tape" loads it (tape_game_load, the machine reset, the start
// command typed: |TAPE on the 6128), and the machine runs in cpu_run's loop,
// every frame ending in the real frame_end_handler, until the screen shows
// "HELLO FROM TAPE" (or "Read error", or 15 minutes of emulated time pass).
// It prints the tape's length, the emulated and the wall time of the load.
//
//   build/bench/tape_load_bench            fast loading (a few seconds)
//   build/bench/tape_load_bench --real     fast loading off (about 5 minutes)
//   build/bench/tape_load_bench --464      on a CPC 464 (with its AMSDOS)
//
// Skipped (status 0, a message) without ../shared's ROMs.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "app/startup.h"
#include "controls/virtual_keyboard.h"
#include "core/machine.h"
#include "core/screen_text.h"
#include "core/settings.h"
#include "core/z80.h"
#include "menus/tape_menu.h"
#include "storage/disk.h"
#include "storage/tape.h"
#include "tests/tape_writer.h"
#include "userdata/game_files.h"

namespace {

using namespace tape_writer;

constexpr const char* SHARED_ROMS = CPC_SHARED_DIR "/roms";
constexpr uint64_t TSTATES_PER_SECOND = 4000000;
constexpr uint64_t CHECK_TSTATES = TSTATES_PER_SECOND / 2;    // the screen is read every half second
constexpr uint64_t LIMIT_TSTATES = 15 * 60 * TSTATES_PER_SECOND;
constexpr size_t PROGRAM_BYTES = 24 * 1024;
constexpr uint32_t ZERO_CPC_1000_BAUD = 1333;  // the zero half-period in CPC T-states

// 10 PRINT "HELLO FROM TAPE", then REM lines up to about PROGRAM_BYTES.
cpc_file long_program()
{
    std::vector<uint8_t> p;
    auto line = [&p](uint16_t number, const std::vector<uint8_t>& body) {
        const size_t start = p.size();
        p.insert(p.end(), {0, 0, uint8_t(number), uint8_t(number >> 8)});
        p.insert(p.end(), body.begin(), body.end());
        p.push_back(0);
        p[start] = uint8_t(p.size() - start);
        p[start + 1] = uint8_t((p.size() - start) >> 8);
    };
    const char text[] = " \"HELLO FROM TAPE\"";
    std::vector<uint8_t> print{0xBF};  // PRINT
    print.insert(print.end(), text, text + sizeof text - 1);
    line(10, print);
    uint32_t seed = 1;
    for (uint16_t n = 20; p.size() < PROGRAM_BYTES; n = uint16_t(n + 10)) {
        std::vector<uint8_t> rem{0xC5, ' '};  // REM
        for (int i = 0; i < 200; ++i) {
            seed = seed * 1103515245u + 12345u;
            rem.push_back(uint8_t('A' + (seed >> 16) % 26));
        }
        line(n, rem);
    }
    p.insert(p.end(), {0, 0});
    return {"LONG", TYPE_BASIC, 0x0170, 0, p};
}

int remove_entry(const char* path, const struct stat*, int, FTW*) { return std::remove(path); }

}  // namespace

int main(int argc, char** argv)
{
    bool real = false, model_464 = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--real") == 0) real = true;
        else if (std::strcmp(argv[i], "--464") == 0) model_464 = true;
        else {
            std::fprintf(stderr, "usage: tape_load_bench [--real] [--464]\n");
            return 2;
        }
    }
    for (const char* rom : {"cpc464.rom", "cpc6128.rom", "amsdos.rom"}) {
        struct stat st;
        if (stat((std::string(SHARED_ROMS) + "/" + rom).c_str(), &st) != 0) {
            std::printf("tape_load_bench: %s/%s not found: skipping\n", SHARED_ROMS, rom);
            return 0;
        }
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/tape_load_bench_XXXXXX";
    if (!mkdtemp(dir.data()) || chdir(dir.c_str()) != 0) {
        std::fprintf(stderr, "tape_load_bench: cannot make a run directory\n");
        return 1;
    }
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("CPC_START_MENU", "0", 1);
    unsetenv("CPC_SCRIPT");
    unsetenv("CPC_WAV");
    unsetenv("CPC_CLOCK");
    std::snprintf(virtual_keyboard_state.graphics_dir, sizeof virtual_keyboard_state.graphics_dir, "%s",
                  CPC_DATA_DIR "/graphics/");

    const cpc_file program = long_program();
    const std::vector<uint8_t> tape = tzx_turbo_file(program, ZERO_1000_BAUD);
    uint64_t length = uint64_t(TAPE_LEAD_IN_MS) * TAPE_TSTATES_PER_MS;
    for (uint32_t pulse : file_pulses(program, ZERO_CPC_1000_BAUD)) length += pulse;
    if (FILE* f = std::fopen("long.cdt", "wb")) {
        std::fwrite(tape.data(), 1, tape.size(), f);
        std::fclose(f);
    }

    program_setup(SHARED_ROMS);
    cpc_settings.fast_loading = real ? 0 : 1;
    if (model_464) {
        cpc_settings.model = 0;
        cpc_settings.ram_size = 64;
        if (machine_setup() != 0) return 1;
        disk_drive_clear(DISK_DRIVE_A);
    }
    const auto start = std::chrono::steady_clock::now();
    if (tape_game_load("long.cdt") != TAPE_LOADED) {
        std::fprintf(stderr, "tape_load_bench: the tape did not load\n");
        return 1;
    }
    tape_start_type();
    const uint64_t from = cpu_tstates;
    std::string screen;
    while (cpu_tstates - from < LIMIT_TSTATES) {
        const uint64_t next = cpu_tstates + CHECK_TSTATES;
        while (cpu_tstates < next) cpu_step();
        screen = screen_text();
        if (screen.find("HELLO FROM TAPE") != std::string::npos || screen.find("Read error") != std::string::npos)
            break;
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const bool loaded = screen.find("HELLO FROM TAPE") != std::string::npos;
    std::printf("tape_load_bench: %s, fast loading %s: a tape of %.1f s (%zu bytes of BASIC) %s after %.1f s of "
                "emulated time in %.2f s of wall time\n",
                model_464 ? "CPC 464" : "CPC 6128", real ? "off" : "on", double(length) / TSTATES_PER_SECOND,
                program.data.size(), loaded ? "loaded and ran" : "did NOT load",
                double(cpu_tstates - from) / TSTATES_PER_SECOND, wall);
    if (chdir("/") == 0) nftw(dir.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    return loaded ? 0 : 1;
}
