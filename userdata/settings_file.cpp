// Settings files (see settings_file.h).
//
// One table holds every persisted key: its field, its default and its range
// rule. The reader stages the values of a file in a copy of the table's
// fields, brings them into range in table order (model before ram_size, whose
// minimum depends on it), and only then stores them and applies what has an
// immediate effect, so a file is taken as a whole.
//
// Beyond the file's documented rules, values the machine cannot run with are
// brought into range at load:
//   model           below 0 reads as 2 (above 2 already becomes 2): the ROM
//                   file name is chosen by it;
//   ram_size        below 64 becomes 64 and anything else is rounded down to
//                   a multiple of 64: the memory map works in 64 KB banks;
//                   and once the RAM is allocated ram_size keeps its size,
//                   since the machine uses ram_size as the size of the RAM
//                   block: a file read must not reset the machine (a snapshot
//                   just loaded would be lost), so the size asked for is left
//                   in settings_requested_ram_size for the settings menu to
//                   apply with ram_resize;
//   snd_playback_rate  below 0 becomes 0: it indexes the sample-rate table;
//   cpc_render_mode above 2 (after the cut to a byte) becomes 2, the highest
//                   render mode;
//   cpc_speed_limiter below 0 or above 60 becomes 50 (0 stays "no limit"):
//                   it divides the second into frame periods;
//   psp_skip_max_frame is kept in 0..25: a negative count never presents a
//                   frame again;
//   cpc_crtc_type   anything but 0 or 1 becomes 1, the default.
//   cpc_display_centre reads any non-zero value as 1.
#include "userdata/settings_file.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "chipset/crtc.h"
#include "chipset/gate_array.h"
#include "chipset/psg.h"
#include "chipset/render.h"
#include "core/settings.h"
#include "host/hardware.h"
#include "host/text_file.h"
#include "userdata/game_files.h"

int32_t settings_requested_ram_size = 128;

namespace {

constexpr int32_t RAM_BANK_KB = 64;
constexpr int32_t RAM_MAX_KB = 576;
constexpr int32_t RAM_MIN_6128_KB = 128;
constexpr int32_t MODEL_6128 = 2;
constexpr int32_t SPEED_MIN = 2, SPEED_MAX = 32, SPEED_DEFAULT = 4;
constexpr int32_t INTENSITY_MIN = 5, INTENSITY_MAX = 15, INTENSITY_DEFAULT = 10;
constexpr int32_t PLAYBACK_RATE_MAX = 3;     // 48000 Hz
constexpr int32_t RENDER_MODE_MAX = 2;       // "normal"
constexpr int32_t SPEED_LIMITER_MAX = 60;    // frames per second; 0 is "no limit"
constexpr int32_t SPEED_LIMITER_DEFAULT = 50;
constexpr int32_t SKIP_FRAMES_MAX = 25;
constexpr size_t PATH_SIZE = SETTINGS_PATH_MAX + GAME_NAME_SIZE + 16;
constexpr long_lines SETTINGS_LONG_LINES = long_lines::drop_rest;  // no key hides in a line's rest

// The reader's range rules; `staged` holds the values read so far, by row.
int32_t model_fix(int32_t v, const int32_t*) { return v > MODEL_6128 || v < 0 ? MODEL_6128 : v; }
int32_t speed_fix(int32_t v, const int32_t*) { return v < SPEED_MIN || v > SPEED_MAX ? SPEED_DEFAULT : v; }
int32_t playback_rate_fix(int32_t v, const int32_t*) { return v > PLAYBACK_RATE_MAX ? PLAYBACK_RATE_MAX : v < 0 ? 0 : v; }
int32_t render_mode_fix(int32_t v, const int32_t*)
{
    const uint8_t byte = uint8_t(v);  // the setting is kept in one byte
    return byte > RENDER_MODE_MAX ? RENDER_MODE_MAX : byte;
}
int32_t ram_size_fix(int32_t v, const int32_t* staged);
int32_t speed_limiter_fix(int32_t v, const int32_t*)
{
    return v < 0 || v > SPEED_LIMITER_MAX ? SPEED_LIMITER_DEFAULT : v;
}
int32_t yes_no_fix(int32_t v, const int32_t*) { return v != 0 ? 1 : 0; }
int32_t skip_frames_fix(int32_t v, const int32_t*) { return v < 0 ? 0 : v > SKIP_FRAMES_MAX ? SKIP_FRAMES_MAX : v; }
int32_t crtc_type_fix(int32_t v, const int32_t*)
{
    return v == CRTC_TYPE_HD6845S ? CRTC_TYPE_HD6845S : CRTC_TYPE_UM6845R;
}

struct settings_key {
    const char* name;                            // key in the file, compared without regard to case
    int32_t* field;                              // the setting; null: cpc_render_mode (a byte)
    bool has_default;                            // false: settings_defaults leaves it alone
    int32_t default_value;                       // value of settings_defaults
    int32_t (*range_fix)(int32_t, const int32_t*);  // reader's rule, null: any value is kept
};

// The persisted keys, in file order.
constexpr settings_key settings_keys[] = {
    {"model", &cpc_settings.model, true, 2, model_fix},
    {"ram_size", &cpc_settings.ram_size, true, 128, ram_size_fix},
    {"speed", &cpc_settings.speed, true, 4, speed_fix},
    {"cpc_speed_limiter", &cpc_settings.cpc_speed_limiter, true, 50, speed_limiter_fix},
    {"cpc_view_fps", &cpc_settings.cpc_view_fps, true, 0, nullptr},
    {"cpc_green", &cpc_settings.cpc_green, true, 0, nullptr},        // rebuilds the palette when changed
    {"snd_playback_rate", &cpc_settings.snd_playback_rate, true, 2, playback_rate_fix},
    {"snd_volume", &cpc_settings.snd_volume, true, 80, nullptr},
    {"psp_cpu_clock", &cpc_settings.psp_cpu_clock, true, 450, nullptr}, // applied when it differs
    {"psp_skip_max_frame", &cpc_settings.psp_skip_max_frame, true, 0, skip_frames_fix},
    {"cpc_render_mode", nullptr, true, 1, render_mode_fix},          // applied by render_target_select
    {"cpc_display_border", &cpc_settings.cpc_display_border, true, 1, nullptr},
    {"psp_explore_disk", &cpc_settings.psp_explore_disk, true, 3, nullptr},
    {"cpc_reset_load_disk", &cpc_settings.cpc_reset_load_disk, true, 1, nullptr},
    {"psp_kbd_skin", &cpc_settings.psp_kbd_skin, false, 0, nullptr}, // chosen by the virtual keyboard
    {"cpc_crtc_type", &cpc_settings.cpc_crtc_type, true, CRTC_TYPE_UM6845R, crtc_type_fix},  // applied when it differs
    {"cpc_display_centre", &cpc_settings.cpc_display_centre, true, 1, yes_no_fix},  // the window follows the picture
};
constexpr int KEY_COUNT = int(sizeof settings_keys / sizeof settings_keys[0]);
constexpr int ROW_MODEL = 0;
constexpr int ROW_RAM_SIZE = 1;
constexpr int ROW_GREEN = 5;
constexpr int ROW_RENDER_MODE = 10;

// 576 limit first; the 6128 minimum only when the limit did not apply; then
// whole 64 KB banks, at least one.
int32_t ram_size_fix(int32_t v, const int32_t* staged)
{
    if (v > RAM_MAX_KB) v = RAM_MAX_KB;
    else if (staged[ROW_MODEL] == MODEL_6128 && v < RAM_MIN_6128_KB) v = RAM_MIN_6128_KB;
    if (v < RAM_BANK_KB) return RAM_BANK_KB;
    return v - v % RAM_BANK_KB;
}

int32_t value_of(const settings_key& key)
{
    return key.field ? *key.field : int32_t(cpc_settings.cpc_render_mode);
}

// The effects of a changed palette, render mode, sound timing, CRTC type and clock.
void settings_apply(int32_t green, int32_t render_mode, int32_t speed_before, int32_t crtc_type_before)
{
    if (cpc_settings.speed != speed_before) psg_timing_update();
    if (cpc_settings.cpc_crtc_type != crtc_type_before) crtc_type_set(cpc_settings.cpc_crtc_type);
    if (green != cpc_settings.cpc_green) {
        cpc_settings.cpc_green = green;
        palette_build();
    }
    render_target_select(render_mode);
    if (cpc_settings.psp_cpu_clock != cpc_settings.current_clock_mhz) {
        cpu_clock_set_checked(cpc_settings.psp_cpu_clock);
        cpc_settings.current_clock_mhz = cpc_settings.psp_cpu_clock;
    }
}

void settings_stream_load(text_reader& reader)
{
    const int32_t speed_before = cpc_settings.speed;
    const int32_t crtc_type_before = cpc_settings.cpc_crtc_type;
    int32_t staged[KEY_COUNT];
    for (int i = 0; i < KEY_COUNT; ++i) staged[i] = value_of(settings_keys[i]);
    while (char* line = text_reader_next(reader)) {
        char* equals = std::strchr(line, '=');
        if (!equals) continue;
        *equals = 0;
        const long long parsed = std::strtoll(equals + 1, nullptr, 10);  // 0 when no digits follow
        const int32_t value = parsed > INT32_MAX ? INT32_MAX : parsed < INT32_MIN ? INT32_MIN : int32_t(parsed);
        for (int i = 0; i < KEY_COUNT; ++i)
            if (strcasecmp(line, settings_keys[i].name) == 0) {
                staged[i] = value;
                break;
            }
    }

    for (int i = 0; i < KEY_COUNT; ++i)
        if (settings_keys[i].range_fix) staged[i] = settings_keys[i].range_fix(staged[i], staged);
    settings_requested_ram_size = staged[ROW_RAM_SIZE];
    if (ram_base) staged[ROW_RAM_SIZE] = cpc_settings.ram_size;  // the allocated RAM keeps its size
    if (cpc_settings.intensity < INTENSITY_MIN || cpc_settings.intensity > INTENSITY_MAX)
        cpc_settings.intensity = INTENSITY_DEFAULT;

    for (int i = 0; i < KEY_COUNT; ++i)
        if (settings_keys[i].field && i != ROW_GREEN) *settings_keys[i].field = staged[i];
    settings_apply(staged[ROW_GREEN], staged[ROW_RENDER_MODE], speed_before, crtc_type_before);
}

}  // namespace

int settings_file_load(const char* path)
{
    text_reader reader;
    if (!text_reader_open(reader, path, SETTINGS_LONG_LINES, comment_lines::skip)) return 0;
    settings_stream_load(reader);
    text_reader_close(reader);
    return 0;
}

void settings_text_load(const char* text, size_t size)
{
    text_reader reader;
    text_reader_memory(reader, text, size, SETTINGS_LONG_LINES, comment_lines::skip);
    settings_stream_load(reader);
}

int settings_file_save(const char* path)
{
    std::FILE* f = std::fopen(path, "w");
    if (!f) return 1;
    for (const settings_key& key : settings_keys) std::fprintf(f, "%s=%d\n", key.name, int(value_of(key)));
    return std::fclose(f) == 0 ? 0 : 1;
}

int settings_current_save()
{
    char path[PATH_SIZE];
    std::snprintf(path, sizeof path, "%s/set/%s.set", cpc_settings.home_dir, game_name);
    return settings_file_save(path);
}

void settings_defaults()
{
    const int32_t green_before = cpc_settings.cpc_green;
    const int32_t speed_before = cpc_settings.speed;
    const int32_t crtc_type_before = cpc_settings.cpc_crtc_type;
    const int32_t ram_before = cpc_settings.ram_size;
    for (const settings_key& key : settings_keys)
        if (key.has_default && key.field) *key.field = key.default_value;
    cpc_settings.cpc_green = green_before;
    settings_requested_ram_size = cpc_settings.ram_size;
    if (ram_base) cpc_settings.ram_size = ram_before;  // as in the reader: the allocated RAM keeps its size
    settings_apply(settings_keys[ROW_GREEN].default_value, settings_keys[ROW_RENDER_MODE].default_value, speed_before,
                   crtc_type_before);
    cpc_settings.snd_stereo = 1;
    cpc_settings.snd_16bit = 1;
}
