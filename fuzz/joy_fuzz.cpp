// libFuzzer target for the ".joy" reader (joy_text_load, the reader behind
// joy_file_load).
//
// Each input is read as a joystick options file. Whatever it holds, the
// reader must stay inside its line buffer (AddressSanitizer checks that), the
// auto-fire period must end within 0..19, the d-pad swap within a byte, and
// the options the file does not store (active joystick, auto-fire on) must be
// untouched.
//
// Seeds: JOY_FUZZ_WRITE_SEEDS=<dir> ./joy_fuzz writes a few option files and
// exits.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "controls/key_mapping.h"
#include "core/settings.h"
#include "fuzz/fuzz_files.h"

namespace {

void seeds_write(const char* dir)
{
    fuzz_seed_write(dir, "saved.joy", "psp_reverse_analog=1\ncpc_auto_fire_period=10\n");
    fuzz_seed_write(dir, "odd.joy", "# x\r\nCPC_AUTO_FIRE_PERIOD=-2147483649\nPsp_Reverse_Analog=99999\nactive_joystick=1\n");
    fuzz_seed_write(dir, "long.joy", std::string(600, '=') + "cpc_auto_fire_period=77\n");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* dir = std::getenv("JOY_FUZZ_WRITE_SEEDS")) {
        seeds_write(dir);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    joystick_settings_reset();
    controls_state.active_joystick = 1;
    controls_state.auto_fire_enabled = 1;
    joy_text_load(reinterpret_cast<const char*>(data), size);
    const int32_t period = cpc_settings.cpc_auto_fire_period;
    if (period < 0 || period > AUTO_FIRE_PERIOD_MAX) std::abort();
    if (cpc_settings.psp_reverse_analog < 0 || cpc_settings.psp_reverse_analog > 255) std::abort();
    if (controls_state.active_joystick != 1 || controls_state.auto_fire_enabled != 1) std::abort();
    return 0;
}
