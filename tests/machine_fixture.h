// In-process machine for tests: the whole start-up (headless SDL) with the
// ROMs of ../shared/roms, then emulated frames, the screen text and
// screenshots. Tests that use it skip when the ROMs are absent.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "core/frame_requests.h"
#include "core/machine.h"
#include "core/settings.h"
#include "app/startup.h"
#include "core/z80.h"
#include "controls/virtual_keyboard.h"
#include "host/draw.h"
#include "core/screen_text.h"

constexpr uint64_t TSTATES_PER_FRAME = 312 * 64 * 4;  // 312 lines of 64 us

class machine_fixture : public ::testing::Test {
protected:
    static std::string rom_dir() { return std::string(CPC_SHARED_DIR) + "/roms"; }

    // Starts the machine as a model (0 464, 1 664, 2 6128); false when the
    // ROMs are absent (the test should then skip).
    bool boot(int model)
    {
        struct stat st;
        if (stat((rom_dir() + "/cpc6128.rom").c_str(), &st) != 0) return false;
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        std::snprintf(virtual_keyboard_state.graphics_dir, sizeof virtual_keyboard_state.graphics_dir, "%s",
                      CPC_DATA_DIR "/graphics/");
        program_setup(rom_dir().c_str());
        cpc_settings.cpc_speed_limiter = 0;
        cpc_settings.model = model;
        cpc_settings.ram_size = model == 2 ? 128 : 64;
        frame_requests.menu_request = 0;
        return machine_setup() == 0;
    }

    static void run_frames(int frames)
    {
        const uint64_t end = cpu_tstates + uint64_t(frames) * TSTATES_PER_FRAME;
        cpu_run_until(end);
    }

    static std::string text() { return screen_text(); }
    static bool screenshot(const char* path) { return screen_png_save(path) == 1; }
};

#define SKIP_WITHOUT_ROMS(ok) \
    if (!(ok)) GTEST_SKIP() << "CPC ROMs not found in " << rom_dir() << ": skipping"
