// libFuzzer target for the ".set" reader (settings_text_load, the reader
// behind settings_file_load).
//
// Each input is read as a settings file on top of the defaults. Whatever it
// holds, the reader must stay inside its line buffer (AddressSanitizer checks
// that) and leave every value the machine depends on in range: model 0..2,
// ram_size a multiple of 64 in 64..576 (at least 128 for the 6128), speed
// 2..32, playback rate 0..3, render mode 0..2, intensity 5..15. Then the
// settings are written and read back, which must reproduce every value, and
// read once more with a RAM block present, which must keep its size.
//
// Seeds: SETTINGS_FUZZ_WRITE_SEEDS=<dir> ./settings_fuzz writes a few files
// (a full saved file, mixed case and blanks, long and broken lines) and exits.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "chipset/gate_array.h"
#include "core/machine.h"
#include "core/settings.h"
#include "userdata/settings_file.h"
#include "fuzz/fuzz_files.h"

namespace {

std::string saved_path;   // scratch file of the write-and-read-back check

void seeds_write(const char* dir)
{
    fuzz_seed_write(dir, "full.set",
         "model=2\nram_size=128\nspeed=4\ncpc_speed_limiter=50\ncpc_view_fps=0\ncpc_green=0\n"
         "snd_playback_rate=2\nsnd_volume=80\npsp_cpu_clock=450\npsp_skip_max_frame=0\n"
         "cpc_render_mode=1\ncpc_display_border=1\npsp_explore_disk=3\ncpc_reset_load_disk=1\n"
         "psp_kbd_skin=0\ncpc_display_centre=1\ncpc_display_fit=1\n");
    fuzz_seed_write(dir, "mixed.set", "# c\nMODEL=0\r\nram_size = 64\nRam_Size=-1000\nspeed=  +33x\ncpc_render_mode=300\n");
    fuzz_seed_write(dir, "long.set", std::string(700, 'm') + "=1\nram_size=" + std::string(40, '9') + "\n");
    constexpr char binary[] = "\0=\xff\n\r=\nmodel=\nsnd_playback_rate=-9";
    fuzz_seed_write(dir, "binary.set", std::string(binary, sizeof binary - 1));
}

void check_ranges()
{
    const cpc_settings_record& s = cpc_settings;
    if (s.model < 0 || s.model > 2) std::abort();
    if (s.ram_size < 64 || s.ram_size > 576 || s.ram_size % 64) std::abort();
    if (s.model == 2 && s.ram_size < 128) std::abort();
    if (s.speed < 2 || s.speed > 32) std::abort();
    if (s.snd_playback_rate < 0 || s.snd_playback_rate > 3) std::abort();
    if (s.cpc_render_mode > 2) std::abort();
    if (s.intensity < 5 || s.intensity > 15) std::abort();
    if (s.cpc_display_fit < 0 || s.cpc_display_fit > 1) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* dir = std::getenv("SETTINGS_FUZZ_WRITE_SEEDS")) {
        seeds_write(dir);
        std::exit(0);
    }
    saved_path = fuzz_scratch_dir("settings_fuzz") + "/t.set";
    settings_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ram_base = nullptr;
    settings_defaults();
    cpc_settings.intensity = int32_t(size % 20);  // any intensity comes back into range
    settings_text_load(reinterpret_cast<const char*>(data), size);
    check_ranges();

    const cpc_settings_record before = cpc_settings;
    if (settings_file_save(saved_path.c_str()) != 0) std::abort();
    settings_defaults();
    settings_file_load(saved_path.c_str());
    const cpc_settings_record& s = cpc_settings;
    if (s.model != before.model || s.ram_size != before.ram_size || s.speed != before.speed ||
        s.cpc_speed_limiter != before.cpc_speed_limiter || s.cpc_view_fps != before.cpc_view_fps ||
        s.cpc_green != before.cpc_green || s.snd_playback_rate != before.snd_playback_rate ||
        s.snd_volume != before.snd_volume || s.psp_cpu_clock != before.psp_cpu_clock ||
        s.psp_skip_max_frame != before.psp_skip_max_frame || s.cpc_render_mode != before.cpc_render_mode ||
        s.cpc_display_border != before.cpc_display_border || s.psp_explore_disk != before.psp_explore_disk ||
        s.cpc_reset_load_disk != before.cpc_reset_load_disk || s.psp_kbd_skin != before.psp_kbd_skin ||
        s.cpc_display_centre != before.cpc_display_centre || s.cpc_display_fit != before.cpc_display_fit)
        std::abort();

    // With the RAM allocated a file never changes its size, nor the running model.
    static uint8_t block[1];
    ram_base = block;
    cpc_settings.ram_size = 192;
    cpc_settings.model = 1;
    settings_text_load(reinterpret_cast<const char*>(data), size);
    if (cpc_settings.ram_size != 192 || cpc_settings.model != 1) std::abort();
    if (settings_requested_model < 0 || settings_requested_model > 2) std::abort();
    ram_base = nullptr;
    return 0;
}
