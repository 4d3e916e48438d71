// The settings record: everything the user can set and the program's run-time
// options, in one global record. The persisted keys and their file format live
// with the settings files; machine set-up gives every field its first value
// (settings_init). Each subsystem reads the fields it needs directly.
#pragma once
#include <cstdint>

constexpr int SETTINGS_PATH_MAX = 257;      // directory names and ROM slot names
constexpr int ROM_SLOT_COUNT = 16;          // expansion ROM slots loaded from files

struct cpc_settings_record {
    // Persisted keys.
    int32_t model;                // 0 CPC 464, 1 CPC 664, 2 CPC 6128
    int32_t ram_size;             // RAM in KB, 64..576, a multiple of 64
    int32_t speed;                // PSG tick ratio, 2..32
    int32_t cpc_speed_limiter;    // target frames per second, 0 = unlimited
    int32_t cpc_view_fps;         // non-zero: draw the frames-per-second text
    int32_t cpc_green;            // non-zero: green monitor palette
    int32_t snd_playback_rate;    // index into 11025, 22050, 44100, 48000 Hz
    int32_t snd_volume;           // sound level 0..100
    int32_t psp_cpu_clock;        // handheld CPU clock in MHz
    int32_t psp_skip_max_frame;   // frames skipped after each presented frame
    uint8_t cpc_render_mode;      // 0 ultra, 1 fast, 2 normal
    int32_t cpc_display_border;   // non-zero: draw the CPC border
    int32_t psp_explore_disk;     // what follows a disk load into drive A
    int32_t cpc_reset_load_disk;  // non-zero: reset before loading drive A
    int32_t psp_kbd_skin;         // virtual keyboard skin index
    int32_t cpc_crtc_type;        // 0 HD6845S, 1 UM6845R (crtc.h)
    int32_t cpc_display_centre;   // non-zero: the picture window follows the displayed area
    // Options that are not keys of the settings file.
    int32_t psp_reverse_analog;   // non-zero: swap the d-pad directions
    int32_t cpc_auto_fire_period; // frames per auto-fire half period, 0..19
    int32_t snd_enabled;          // non-zero: synthesize and play sound
    int32_t snd_16bit;            // non-zero: 16-bit samples, else 8-bit
    int32_t snd_stereo;           // non-zero: stereo, else mono
    int32_t intensity;            // colour intensity, 5..15
    int32_t max_format_track;     // longest track Format track may write, bytes
    int32_t current_clock_mhz;    // handheld CPU clock last applied for the settings
    // Directories, relative to the run directory.
    char home_dir[SETTINGS_PATH_MAX];
    char rom_dir[SETTINGS_PATH_MAX];
    char save_dir[SETTINGS_PATH_MAX];
    char kbd_dir[SETTINGS_PATH_MAX];
    char screenshot_dir[SETTINGS_PATH_MAX];
    char rom_slot_names[ROM_SLOT_COUNT][SETTINGS_PATH_MAX]; // empty: slot unused
};

extern cpc_settings_record cpc_settings;
