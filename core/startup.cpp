/*
 * Starts the program in a fixed order: settings, flag tables, input, machine, then cpu_run, which
 * loops without end; a failed input or machine set-up ends the process with status 1.
 */
#include "core/startup.h"

#include <cstdio>
#include <cstdlib>

#include "core/machine.h"
#include "core/settings.h"
#include "core/z80.h"

uint32_t frame_deadline_ms = 1;
int32_t fps_frame_count;
uint32_t fps_deadline_ms;
int32_t fps_value;
int32_t skip_counter;
int32_t half_frame_flag;
int32_t screenshot_delay;
int32_t screenshot_index;
int8_t menu_request = 1;

int input_init() { return 0; }

void fatal_exit(int status)
{
    std::exit(status);
}

void program_start()
{
    settings_init();
    flag_tables_build();
    if (input_init() != 0) {
        std::fputs("input_init() failed. Aborting.\n", stderr);
        fatal_exit(1);
    }
    const int result = machine_setup();
    if (result != 0) {
        if (result == MACHINE_NO_SYSTEM_ROM) {
            int model = cpc_settings.model;
            // The model indexes system_rom_names, so a value outside 0 to 2, such as 5, is
            // reported with the name for 2.
            if (model < 0 || model > 2) model = 2;
            std::fprintf(stderr, "ERROR: Cannot open the system ROM file %s in the directory %s.\n",
                         system_rom_names[model], cpc_settings.rom_dir);
        }
        fatal_exit(1);
    }
    cpu_run();
}

void frame_end_handler() {}
