#include "userdata/settings_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "chipset/render.h"
#include "controls/key_mapping.h"
#include "core/settings.h"
#include "host/hardware.h"

namespace {

constexpr int LINE_MAX_CHARS = 511;

struct settings_key {
    const char* name;
    int32_t* value;  // null for cpc_render_mode, which is stored in its byte
};

// The persisted keys in file order.
const settings_key settings_keys[] = {
    {"model", &cpc_settings.model},
    {"ram_size", &cpc_settings.ram_size},
    {"speed", &cpc_settings.speed},
    {"cpc_speed_limiter", &cpc_settings.cpc_speed_limiter},
    {"cpc_view_fps", &cpc_settings.cpc_view_fps},
    {"cpc_green", &cpc_settings.cpc_green},
    {"snd_playback_rate", &cpc_settings.snd_playback_rate},
    {"snd_volume", &cpc_settings.snd_volume},
    {"psp_cpu_clock", &cpc_settings.psp_cpu_clock},
    {"psp_skip_max_frame", &cpc_settings.psp_skip_max_frame},
    {"cpc_render_mode", nullptr},
    {"cpc_display_border", &cpc_settings.cpc_display_border},
    {"psp_explore_disk", &cpc_settings.psp_explore_disk},
    {"cpc_reset_load_disk", &cpc_settings.cpc_reset_load_disk},
    {"psp_kbd_skin", &cpc_settings.psp_kbd_skin},
};

// RAM sizes the memory map can use: multiples of 64 KB from 64 to 576. The
// reader keeps 64..576; a value in between is rounded down to a whole bank.
int32_t ram_size_fixed(int32_t kb)
{
    if (kb < 64) return 64;
    return kb - kb % 64;
}

}  // namespace

int settings_file_load(const char* path)
{
    FILE* f = std::fopen(path, "r");
    if (!f) return 0;
    int32_t green = cpc_settings.cpc_green;
    char line[LINE_MAX_CHARS + 1];
    while (std::fgets(line, sizeof line, f)) {
        const bool complete = std::strchr(line, '\n') != nullptr;
        line[std::strcspn(line, "\n")] = 0;
        line[std::strcspn(line, "\r")] = 0;
        if (!complete) {  // the rest of an overlong line is not a line of its own
            int c;
            while ((c = std::fgetc(f)) != EOF && c != '\n') {
            }
        }
        if (line[0] == '#') continue;
        char* eq = std::strchr(line, '=');
        if (!eq) continue;
        *eq = 0;
        const long parsed = std::strtol(eq + 1, nullptr, 10);
        const int32_t value = parsed > INT32_MAX ? INT32_MAX : parsed < INT32_MIN ? INT32_MIN : int32_t(parsed);
        for (const settings_key& key : settings_keys) {
            if (strcasecmp(line, key.name) != 0) continue;
            if (key.value == &cpc_settings.cpc_green) green = value;
            else if (key.value) *key.value = value;
            else cpc_settings.cpc_render_mode = uint8_t(value);
            break;
        }
    }
    std::fclose(f);

    if (cpc_settings.model > 2) cpc_settings.model = 2;
    // Models below 0 would index no ROM file: read them as the 6128.
    if (cpc_settings.model < 0) cpc_settings.model = 2;
    if (cpc_settings.ram_size > 576) cpc_settings.ram_size = 576;
    else if (cpc_settings.model == 2 && cpc_settings.ram_size < 128) cpc_settings.ram_size = 128;
    cpc_settings.ram_size = ram_size_fixed(cpc_settings.ram_size);
    if (cpc_settings.speed < 2 || cpc_settings.speed > 32) cpc_settings.speed = 4;
    if (cpc_settings.intensity < 5 || cpc_settings.intensity > 15) cpc_settings.intensity = 10;
    if (cpc_settings.snd_playback_rate > 3) cpc_settings.snd_playback_rate = 3;
    if (cpc_settings.snd_playback_rate < 0) cpc_settings.snd_playback_rate = 0;
    // Render modes beyond 2 draw as mode 2; keep the byte in the range the
    // frame code and the menus know.
    if (cpc_settings.cpc_render_mode > 2) cpc_settings.cpc_render_mode = 2;

    if (green != cpc_settings.cpc_green) {
        cpc_settings.cpc_green = green;
        palette_build();
    }
    render_target_select(cpc_settings.cpc_render_mode);
    if (cpc_settings.psp_cpu_clock != cpc_settings.current_clock_mhz) {
        cpu_clock_set_checked(cpc_settings.psp_cpu_clock);
        cpc_settings.current_clock_mhz = cpc_settings.psp_cpu_clock;
    }
    return 0;
}

int settings_file_save(const char* path)
{
    FILE* f = std::fopen(path, "w");
    if (!f) return 1;
    for (const settings_key& key : settings_keys)
        std::fprintf(f, "%s=%d\n", key.name, key.value ? int(*key.value) : int(cpc_settings.cpc_render_mode));
    std::fclose(f);
    return 0;
}

void settings_defaults()
{
    cpc_settings.cpc_speed_limiter = 50;
    cpc_settings.ram_size = 128;
    cpc_settings.speed = 4;
    cpc_settings.cpc_view_fps = 0;
    cpc_settings.model = 2;
    if (cpc_settings.cpc_green != 0) {
        cpc_settings.cpc_green = 0;
        palette_build();
    }
    cpc_settings.psp_explore_disk = 3;
    render_target_select(1);
    cpc_settings.snd_volume = 80;
    cpc_settings.psp_cpu_clock = 450;
    if (cpc_settings.current_clock_mhz != 450) {
        cpu_clock_set_checked(450);
        cpc_settings.current_clock_mhz = 450;
    }
    cpc_settings.psp_skip_max_frame = 0;
    cpc_settings.cpc_display_border = 1;
    cpc_settings.snd_playback_rate = 2;
    cpc_settings.cpc_reset_load_disk = 1;
    cpc_settings.snd_stereo = 1;
    cpc_settings.snd_16bit = 1;
}

void settings_startup_load()
{
    settings_defaults();
    settings_file_load("./set/default.set");
    controls_startup_load();
}
