// The settings record and the table of settings.
//
// cpc_settings holds everything the user can set and the program's run-time
// options, in one global record; each subsystem reads the fields it needs
// directly.
//
// setting_rows has one row per setting: its ".set" file key, its field, its
// default (per build: the handheld's and the desktop's), when the default is
// stored, its range and step, how a value outside the range is brought in
// (by the file reader and by the settings menu), the settings menu's label,
// step rule and value names, and the effect a change needs beyond storing
// the value (the palette, the render target, the sound timing, the RAM with a
// machine reset, the CRTC type, the handheld clock, the model's ROM with a
// machine reset). settings_init (machine
// set-up), the settings files (userdata/settings_file.h) and the settings
// menu all work from it; settings_store (core/settings_store.h) stores a set
// of values and performs the effects of what changed.
//
// Entry points: cpc_settings, setting_rows, setting_default, setting_fix,
// settings_values.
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
    int32_t cpc_render_mode;      // 0 ultra, 1 fast, 2 normal; a file's value is cut to a byte
    int32_t cpc_display_border;   // non-zero: draw the CPC border
    int32_t psp_explore_disk;     // what follows a disk load into drive A
    int32_t cpc_reset_load_disk;  // non-zero: reset before loading drive A
    int32_t psp_kbd_skin;         // virtual keyboard skin index
    int32_t cpc_crtc_type;        // 0 HD6845S, 1 UM6845R (crtc.h)
    int32_t cpc_display_centre;   // non-zero: the picture window follows the displayed area
    int32_t fast_loading;         // non-zero: warp while a tape moves, a typed command plays or the disc motor runs (app/warp.h)
    int32_t cpc_display_fit;      // 0 off, 1 a display taller than the screen fitted into its height (render.h)
    int32_t rewind_seconds;       // emulated seconds the rewind ring keeps, 0..300; 0 = no rewind
    int32_t disk_write_back;      // non-zero: a disk the CPC wrote to is saved to its file (userdata/disk_changes.h)
    // Options that are not keys of the settings file.
    int32_t psp_reverse_analog;   // non-zero: swap the d-pad directions
    int32_t cpc_auto_fire_period; // frames per auto-fire half period, 0..19
    int32_t snd_enabled;          // non-zero: synthesize and play sound
    int32_t snd_16bit;            // non-zero: 16-bit samples, else 8-bit
    int32_t snd_stereo;           // non-zero: stereo, else mono
    int32_t intensity;            // colour intensity, 5..15
    int32_t max_format_track;     // longest track Format track may write, bytes
    int32_t current_clock_mhz;    // handheld CPU clock last applied for the settings
    // Directories: "." and relative to it in a run directory, the user's
    // own directories for an installed program (app/directories.h).
    char home_dir[SETTINGS_PATH_MAX];       // the user's files: txt/, cht/, run.txt, cheat.txt, disk/, ...
    char rom_dir[SETTINGS_PATH_MAX];
    char save_dir[SETTINGS_PATH_MAX];
    char kbd_dir[SETTINGS_PATH_MAX];
    char screenshot_dir[SETTINGS_PATH_MAX];
    char config_dir[SETTINGS_PATH_MAX];     // the user's settings: set/ and joy/ (kbd_dir beside them); "": home_dir
    char rom_slot_names[ROM_SLOT_COUNT][SETTINGS_PATH_MAX]; // empty: slot unused
};

extern cpc_settings_record cpc_settings;

// The directory of the user's settings ("set/", "joy/"): config_dir, or
// home_dir while config_dir is empty (as in a run directory, where both are
// the run directory).
inline const char* user_config_dir() { return cpc_settings.config_dir[0] ? cpc_settings.config_dir : cpc_settings.home_dir; }

// ---- The table of settings

// Rows of setting_rows, in the settings file's order; the rows without a key
// follow, then the later rows with a key (their lines end the file).
enum setting_index : int {
    SETTING_MODEL,
    SETTING_RAM_SIZE,
    SETTING_SPEED,
    SETTING_SPEED_LIMITER,
    SETTING_VIEW_FPS,
    SETTING_GREEN,
    SETTING_PLAYBACK_RATE,
    SETTING_VOLUME,
    SETTING_CPU_CLOCK,
    SETTING_SKIP_FRAMES,
    SETTING_RENDER_MODE,
    SETTING_BORDER,
    SETTING_EXPLORE_DISK,
    SETTING_RESET_LOAD_DISK,
    SETTING_KBD_SKIN,
    SETTING_CRTC_TYPE,
    SETTING_CENTRE,
    SETTING_FAST_LOADING,
    SETTING_FIT,
    SETTING_SOUND,             // the first row without a key
    SETTING_SOUND_16BIT,
    SETTING_SOUND_STEREO,
    SETTING_INTENSITY,
    SETTING_REVERSE_ANALOG,
    SETTING_AUTO_FIRE_PERIOD,
    SETTING_MAX_FORMAT_TRACK,
    SETTING_REWIND_SECONDS,
    SETTING_DISK_WRITE_BACK,
    SETTING_COUNT,
};

// How a value outside a setting's range is brought into it.
enum class setting_rule : uint8_t {
    keep,          // any value is kept
    clamp,         // below min gives min, above max gives max
    to_default,    // outside min..max gives the default
    yes_no,        // anything but 0 gives 1
    byte_clamp,    // cut to its low byte, then above max gives max
    ram_banks,     // above max gives max, else a 6128 takes at least 128 KB; then whole steps, at least min
    disk_startup,  // below min does what min does, above max what 2 ("auto") does
};

// How the settings menu changes a value: RIGHT forward, LEFT, B or X back.
enum class setting_step : uint8_t {
    none,     // not in the menu
    toggle,   // 0 becomes 1, anything else 0
    wrap,     // by step within min..max; past one end to the other
    clamp,    // by step within min..max, stopping at the ends
    choices,  // to the next or previous of the row's choices, stopping at the ends
};

// What a change needs beyond storing the value; settings_store performs the
// effects in this order.
enum class setting_effect : uint8_t {
    none,
    crtc_type,      // crtc_type_set when the CRTC's type differs
    palette,        // palette_build when the value changed
    render_target,  // render_target_select, always (it also puts the picture window back)
    sound_timing,   // psg_timing_update when the value changed
    ram_size,       // a new RAM block and a machine reset, or only the size asked for (settings_store)
    cpu_clock,      // cpu_clock_apply: the handheld clock when it differs from the one applied
    model,          // the model's system ROM and a machine reset, or only the model asked for (settings_store)
};

// When a row's default is stored.
constexpr uint8_t SETTING_AT_INIT = 1;   // by settings_init
constexpr uint8_t SETTING_AT_RESET = 2;  // by settings_defaults (the settings menu's reset, start-up)

struct setting_defaults_pair {
    int32_t handheld;  // default of the handheld build (CPC_HANDHELD)
    int32_t desktop;   // default of the desktop build
};
constexpr setting_defaults_pair both_builds(int32_t v) { return {v, v}; }

struct setting_range {
    int32_t min, max;  // the values the setting takes
    int32_t step;      // the menu's step; RAM: the size of a bank
};

struct setting_row {
    const char* key;                       // ".set" key, compared without regard to case; null: not in the file
    int32_t cpc_settings_record::*field;   // the setting
    setting_defaults_pair defaults;
    uint8_t when;                          // SETTING_AT_INIT, SETTING_AT_RESET: who stores the default
    setting_range range;
    setting_rule file_rule;                // the file reader's
    const char* label;                     // the settings menu's label; null: not in the menu
    setting_step menu_step;
    setting_rule menu_rule;                // when the menu takes the value to edit it
    int width;                             // the menu pads the value to this many characters
    const char* const* names = nullptr;    // names of min, min + 1, ... up to a null; toggles: 0, then any other
    const char* number_format = "%d";      // values without a name
    setting_effect effect = setting_effect::none;
    const int32_t* choices = nullptr;      // setting_step::choices: increasing, ended by 0
};

extern const setting_row setting_rows[SETTING_COUNT];

// The size the last settings file or settings_defaults asked for (range-fixed).
// Once the RAM is allocated ram_size is its size and only the settings menu
// changes it (with a machine reset); a file read leaves the size here.
extern int32_t settings_requested_ram_size;
// The model the last settings file or settings_defaults asked for. Once the
// machine runs, model is the model whose ROM is in use: a file read leaves
// the model here and only the settings menu (and a disk loaded with a reset)
// switches to it.
extern int32_t settings_requested_model;

// The row's default in this build.
int32_t setting_default(const setting_row& row);
// v brought into the row's range by rule; values: the set v belongs to, by
// row (the RAM rule looks at its model; null: cpc_settings).
int32_t setting_fix(int index, setting_rule rule, int32_t v, const int32_t* values);
// Every row's value in cpc_settings, by row.
void settings_values(int32_t values[SETTING_COUNT]);
