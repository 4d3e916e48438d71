// The settings record and the table of settings (see settings.h).
#include "core/settings.h"

#include <algorithm>

#include "chipset/crtc.h"  // the CRTC types

cpc_settings_record cpc_settings;
int32_t settings_requested_ram_size = 128;
int32_t settings_requested_model = 2;

namespace {

using R = cpc_settings_record;
using rule = setting_rule;
using step = setting_step;
using effect = setting_effect;
constexpr uint8_t BOTH = SETTING_AT_INIT | SETTING_AT_RESET;
constexpr uint8_t INIT = SETTING_AT_INIT;
constexpr uint8_t RESET = SETTING_AT_RESET;
constexpr setting_range ANY = {INT32_MIN, INT32_MAX, 1};
constexpr setting_range YES_NO = {0, 1, 1};

constexpr int32_t MODEL_6128 = 2;
constexpr int32_t RAM_MIN_6128_KB = 128;  // the 6128's own RAM
constexpr int32_t DISK_STARTUP_AUTO = 2;  // what values above the range do

constexpr const char* YES_NO_NAMES[] = {"no", "yes", nullptr};
constexpr const char* ON_OFF_NAMES[] = {"off", "on", nullptr};
constexpr const char* LIMITER_NAMES[] = {"no", nullptr};  // 0: no limit; others "%d fps"
constexpr const char* RENDER_MODE_NAMES[] = {"ultra", "fast", "normal", nullptr};
constexpr const char* DISK_STARTUP_NAMES[] = {"manual", "load", "auto", "full", nullptr};
constexpr const char* CRTC_TYPE_NAMES[] = {"0 (HD6845S)", "1 (UM6845R)", nullptr};
constexpr const char* MODEL_NAMES[] = {"464", "664", "6128", nullptr};
constexpr const char* FIT_NAMES[] = {"off", "fit height", nullptr};
constexpr const char* REWIND_NAMES[] = {"off", nullptr};  // 0: off; others "%d s"
constexpr int32_t RAM_CHOICES[] = {128, 256, 576, 0};  // KB the menu offers

}  // namespace

// key, field, defaults, who stores them, range, file rule; the settings
// menu's label, step, rule and width; value names, number format, effect, choices.
constexpr setting_row setting_rows[SETTING_COUNT] = {
    // The settings menu shows it last ("CPC model"); a change restarts the CPC with the model's ROM.
    {"model", &R::model, both_builds(2), BOTH, {0, 2, 1}, rule::to_default,
     "CPC model          :", step::wrap, rule::to_default, 4, MODEL_NAMES, "%d", effect::model},
    {"ram_size", &R::ram_size, both_builds(128), BOTH, {64, 576, 64}, rule::ram_banks,
     "Ram size           :", step::choices, rule::keep, 4, nullptr, "%d", effect::ram_size, RAM_CHOICES},
    {"speed", &R::speed, both_builds(4), BOTH, {2, 32, 1}, rule::to_default,  // PSG tick ratio
     "Sound tick ratio   :", step::clamp, rule::clamp, 4, nullptr, "%d", effect::sound_timing},
    {"cpc_speed_limiter", &R::cpc_speed_limiter, both_builds(50), BOTH, {0, 60, 1}, rule::to_default,
     "Speed limiter      :", step::wrap, rule::clamp, 7, LIMITER_NAMES, "%d fps"},
    {"cpc_view_fps", &R::cpc_view_fps, both_builds(0), BOTH, YES_NO, rule::keep,
     "Display fps        :", step::toggle, rule::keep, 4, ON_OFF_NAMES},
    {"cpc_green", &R::cpc_green, both_builds(0), BOTH, YES_NO, rule::keep,
     "Green color        :", step::toggle, rule::keep, 4, YES_NO_NAMES, "%d", effect::palette},
    {"snd_playback_rate", &R::snd_playback_rate, both_builds(2), BOTH, {0, 3, 1}, rule::clamp,  // 44100 Hz
     nullptr, step::none, rule::keep, 0},
    {"snd_volume", &R::snd_volume, both_builds(80), BOTH, {0, 100, 1}, rule::keep, nullptr, step::none, rule::keep, 0},
    {"psp_cpu_clock", &R::psp_cpu_clock, both_builds(450), BOTH, {100, 800, 10}, rule::keep,  // MHz
     "Clock frequency    :", step::clamp, rule::clamp, 4, nullptr, "%d", effect::cpu_clock},
    {"psp_skip_max_frame", &R::psp_skip_max_frame, both_builds(0), BOTH, {0, 25, 1}, rule::clamp,
     "Skip frame         :", step::clamp, rule::clamp, 4},
    // settings_init leaves 0 ("ultra"); the start-up defaults, before anything is drawn, give
    // "fast" on the handheld and "normal" on the desktop (the whole picture at the CPC's own resolution).
    {"cpc_render_mode", &R::cpc_render_mode, {1, 2}, RESET, {0, 2, 1}, rule::byte_clamp,
     "Render mode        :", step::wrap, rule::clamp, 13, RENDER_MODE_NAMES, "%d", effect::render_target},
    {"cpc_display_border", &R::cpc_display_border, both_builds(1), BOTH, YES_NO, rule::keep,
     "Display border     :", step::toggle, rule::keep, 4, YES_NO_NAMES},
    {"psp_explore_disk", &R::psp_explore_disk, both_builds(3), BOTH, {0, 3, 1}, rule::keep,
     "Disk startup       :", step::wrap, rule::disk_startup, 10, DISK_STARTUP_NAMES},
    {"cpc_reset_load_disk", &R::cpc_reset_load_disk, both_builds(1), BOTH, YES_NO, rule::keep,
     "Reset on startup   :", step::toggle, rule::keep, 4, YES_NO_NAMES},
    // No skin yet: the first skin load picks "default/"; the skin menu item changes it.
    {"psp_kbd_skin", &R::psp_kbd_skin, both_builds(-1), INIT, ANY, rule::keep, nullptr, step::none, rule::keep, 0},
    {"cpc_crtc_type", &R::cpc_crtc_type, both_builds(CRTC_TYPE_UM6845R), BOTH, YES_NO, rule::to_default,
     "CRTC type          :", step::toggle, rule::to_default, 11, CRTC_TYPE_NAMES, "%d", effect::crtc_type},
    {"cpc_display_centre", &R::cpc_display_centre, both_builds(1), BOTH, YES_NO, rule::yes_no,
     "Centre picture     :", step::toggle, rule::keep, 4, YES_NO_NAMES},
    // Warp (app/warp.h) while a tape moves, a typed command plays or the disc drive's motor runs.
    {"fast_loading", &R::fast_loading, both_builds(1), BOTH, YES_NO, rule::yes_no,
     "Fast loading       :", step::toggle, rule::keep, 4, YES_NO_NAMES},
    // The render target follows it: the render mode's row applies both.
    {"cpc_display_fit", &R::cpc_display_fit, both_builds(0), BOTH, {0, 1, 1}, rule::to_default,
     "Fit picture        :", step::wrap, rule::to_default, 10, FIT_NAMES},
    // Not in the settings file:
    {nullptr, &R::snd_enabled, both_builds(1), INIT, YES_NO, rule::keep,
     "Sound enable       :", step::toggle, rule::keep, 4, YES_NO_NAMES},
    {nullptr, &R::snd_16bit, both_builds(1), BOTH, YES_NO, rule::keep, nullptr, step::none, rule::keep, 0},
    {nullptr, &R::snd_stereo, both_builds(1), BOTH, YES_NO, rule::keep, nullptr, step::none, rule::keep, 0},
    {nullptr, &R::intensity, both_builds(10), INIT, {5, 15, 1}, rule::to_default, nullptr, step::none, rule::keep, 0},
    // The joystick options (".joy" files, the joystick menu).
    {nullptr, &R::psp_reverse_analog, both_builds(0), INIT, YES_NO, rule::keep, nullptr, step::none, rule::keep, 0},
    {nullptr, &R::cpc_auto_fire_period, both_builds(6), INIT, {0, 19, 1}, rule::keep, nullptr, step::none, rule::keep, 0},
    // Longest track "Format track" may write, bytes.
    {nullptr, &R::max_format_track, both_builds(5990), INIT, ANY, rule::keep, nullptr, step::none, rule::keep, 0},
    // Emulated seconds the rewind ring keeps (userdata/rewind.h), in the menu's steps of 10; 0: no rewind.
    {"rewind_seconds", &R::rewind_seconds, both_builds(60), BOTH, {0, 300, 10}, rule::clamp,
     "Rewind             :", step::clamp, rule::clamp, 6, REWIND_NAMES, "%d s"},
    // A disk the CPC wrote to is saved to its file (userdata/disk_changes.h): on the desktop by
    // default; the handheld's card keeps its images as they are unless asked.
    {"disk_write_back", &R::disk_write_back, {0, 1}, BOTH, YES_NO, rule::yes_no,
     "Save disk changes  :", step::toggle, rule::keep, 4, YES_NO_NAMES},
};

static_assert(setting_rows[SETTING_DISK_WRITE_BACK].field == &R::disk_write_back, "a row for every setting_index");
static_assert(setting_rows[SETTING_SOUND - 1].key && !setting_rows[SETTING_SOUND].key,
              "the rows with a key come first, in the file's order");

int32_t setting_default(const setting_row& row)
{
#if defined(CPC_HANDHELD) && CPC_HANDHELD
    return row.defaults.handheld;
#else
    return row.defaults.desktop;
#endif
}

int32_t setting_fix(int index, setting_rule r, int32_t v, const int32_t* values)
{
    const setting_row& row = setting_rows[index];
    const setting_range& range = row.range;
    switch (r) {
    case rule::keep: return v;
    case rule::clamp: return std::clamp(v, range.min, range.max);
    case rule::to_default: return v < range.min || v > range.max ? setting_default(row) : v;
    case rule::yes_no: return v != 0 ? 1 : 0;
    case rule::byte_clamp: return std::min(int32_t(uint8_t(v)), range.max);
    case rule::ram_banks: {
        const int32_t model = values ? values[SETTING_MODEL] : cpc_settings.model;
        if (v > range.max) v = range.max;
        else if (model == MODEL_6128 && v < RAM_MIN_6128_KB) v = RAM_MIN_6128_KB;
        if (v < range.min) return range.min;
        return v - v % range.step;
    }
    case rule::disk_startup: return v < range.min ? range.min : v > range.max ? DISK_STARTUP_AUTO : v;
    }
    return v;
}

void settings_values(int32_t values[SETTING_COUNT])
{
    for (int i = 0; i < SETTING_COUNT; ++i) values[i] = cpc_settings.*setting_rows[i].field;
}
