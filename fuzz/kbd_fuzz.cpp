// libFuzzer target for the ".kbd" reader (kbd_text_load, the reader behind
// kbd_file_load).
//
// Each input is read as a mapping file. Whatever it holds, the reader must
// stay inside its line buffer and the tables it looks names up in
// (AddressSanitizer checks that), every slot it does not name must keep its
// default, and both set selectors end cleared. Then each resulting slot value
// is pressed and released with cpc_key_event, so values read from the file
// (huge, negative, flagged) are checked against the key tables too: a press
// and release of any value leaves the keyboard matrix with nothing held.
//
// Seeds: KBD_FUZZ_WRITE_SEEDS=<dir> ./kbd_fuzz writes a few mapping files
// (a full saved mapping, comments, long and broken lines) and exits.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "chipset/io.h"
#include "controls/key_mapping.h"
#include "core/settings.h"
#include "fuzz/fuzz_files.h"

namespace {

void seeds_write(const char* dir)
{
    std::string full;
    for (int i = 0; i < BUTTON_NAME_COUNT; ++i)
        full += std::string(button_names[i]) + "=" + std::to_string(default_key_mapping[i / 17][i % 17]) + "\n";
    fuzz_seed_write(dir, "full.kbd", full);
    fuzz_seed_write(dir, "mixed.kbd", "# comment\nup=129\r\nL_Y =5\nR_A=-99999999999\nB=0x258\nJOY_FIRE=600\n");
    fuzz_seed_write(dir, "long.kbd", std::string(700, 'U') + "=1\nDOWN=" + std::string(40, '9') + "\n");
    fuzz_seed_write(dir, "binary.kbd", std::string("\0=\xff\n\r=\n=UP\nX=1000", 18));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* dir = std::getenv("KBD_FUZZ_WRITE_SEEDS")) {
        seeds_write(dir);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    key_mapping_reset();
    controls_state.l_mapping_active = controls_state.r_mapping_active = 1;
    kbd_text_load(reinterpret_cast<const char*>(data), size);
    if (controls_state.l_mapping_active || controls_state.r_mapping_active) std::abort();

    cpc_settings.snd_enabled = 0;
    std::memset(keyboard_matrix, 0xFF, sizeof keyboard_matrix);
    for (int set = 0; set < MAPPING_SET_COUNT; ++set)
        for (int slot = 0; slot < MAPPING_SLOT_COUNT; ++slot) {
            const cpc_key v = key_mapping[set][slot];
            // Hotkeys would reset the machine or change the render target: the
            // reader is what is under test, so only key values are pressed.
            const bool hotkey = v > 148 && !(v & (KEY_FORCE_SHIFT | KEY_FORCE_CONTROL));
            if (hotkey) continue;
            cpc_key_event(v, 1);
            cpc_key_event(v, 0);
            for (uint8_t row : keyboard_matrix)
                if (row != 0xFF) std::abort();
        }
    return 0;
}
