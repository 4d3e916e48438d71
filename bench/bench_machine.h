// The machine as the machine-level benchmarks start it: SDL's dummy drivers,
// program_setup with the ROMs of ../shared, no speed limit, no menu, then
// machine_setup. Once per process.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

#include "controls/virtual_keyboard.h"
#include "core/frame_requests.h"
#include "core/machine.h"
#include "core/settings.h"
#include "app/startup.h"

// False when the ROMs are missing or the machine cannot be set up.
inline bool bench_machine_boot()
{
    static bool ready = false;
    if (ready) return true;
    struct stat st;
    if (stat(CPC_SHARED_DIR "/roms/cpc6128.rom", &st) != 0) return false;
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::snprintf(virtual_keyboard_state.graphics_dir, sizeof virtual_keyboard_state.graphics_dir, "%s",
                  CPC_DATA_DIR "/graphics/");
    program_setup(CPC_SHARED_DIR "/roms");
    cpc_settings.cpc_speed_limiter = 0;
    frame_requests.menu_request = 0;
    if (machine_setup() != 0) return false;
    ready = true;
    return true;
}
