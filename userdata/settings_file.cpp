// Settings files (see settings_file.h).
//
// The keys, defaults and range rules are the rows of the settings table
// (core/settings.h). The reader stages the values of a file in one value per
// row (starting from the current settings), brings every row into its range
// in table order (model before ram_size, whose minimum depends on it), and
// only then stores them and performs what has an immediate effect, so a file
// is taken as a whole.
//
// Beyond the file's documented rules, values the machine cannot run with are
// brought into range at load (the table's rules):
//   model           below 0 reads as 2 (above 2 already becomes 2): the ROM
//                   file name is chosen by it; and once the machine runs,
//                   model is the model whose ROM is in use, so a file read
//                   leaves the model it asks for in settings_requested_model
//                   (the settings menu and a disk loaded with a reset switch
//                   to it);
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
//   cpc_display_fit anything but 0 or 1 becomes 0, the default.
#include "userdata/settings_file.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/settings.h"
#include "core/settings_store.h"
#include "host/file_write.h"
#include "host/text_file.h"
#include "userdata/game_files.h"

namespace {

constexpr size_t PATH_SIZE = SETTINGS_PATH_MAX + GAME_NAME_SIZE + 16;
constexpr long_lines SETTINGS_LONG_LINES = long_lines::drop_rest;  // no key hides in a line's rest

void settings_stream_load(text_reader& reader)
{
    int32_t staged[SETTING_COUNT];
    settings_values(staged);
    while (char* line = text_reader_next(reader)) {
        char* equals = std::strchr(line, '=');
        if (!equals) continue;
        *equals = 0;
        const long long parsed = std::strtoll(equals + 1, nullptr, 10);  // 0 when no digits follow
        const int32_t value = parsed > INT32_MAX ? INT32_MAX : parsed < INT32_MIN ? INT32_MIN : int32_t(parsed);
        for (int i = 0; i < SETTING_COUNT; ++i)
            if (setting_rows[i].key && strcasecmp(line, setting_rows[i].key) == 0) {
                staged[i] = value;
                break;
            }
    }
    for (int i = 0; i < SETTING_COUNT; ++i) staged[i] = setting_fix(i, setting_rows[i].file_rule, staged[i], staged);
    settings_store(staged, ram_change::request);
}

}  // namespace

int settings_file_load(const char* path)
{
    text_reader reader;
    if (!text_reader_open(reader, path, SETTINGS_LONG_LINES, comment_lines::skip)) return 1;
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
    file_writer w;
    if (!file_write_open(w, path)) return 1;
    for (const setting_row& row : setting_rows)
        if (row.key) file_write_text(w, "%s=%d\n", row.key, int(cpc_settings.*row.field));
    return file_write_commit(w) ? 0 : 1;
}

int settings_current_save()
{
    char path[PATH_SIZE];
    std::snprintf(path, sizeof path, "%s/set/%s.set", user_config_dir(), game_name);
    return settings_file_save(path);
}

void settings_defaults()
{
    int32_t values[SETTING_COUNT];
    settings_values(values);
    for (int i = 0; i < SETTING_COUNT; ++i)
        if (setting_rows[i].when & SETTING_AT_RESET) values[i] = setting_default(setting_rows[i]);
    settings_store(values, ram_change::request);
}
