// Cheats (see cheats.h): the ".cht" reader and writer and the per-frame
// application.
//
// A line is split at its first three commas; each of the three numbers must
// hold at least one digit (a sign and leading blanks are allowed, conversion
// stops at the first character that is not a digit), and the rest of the line
// after the third comma, cut to 24 characters, is the description.
#include "userdata/cheats.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "chipset/gate_array.h"
#include "core/settings.h"
#include "host/file_write.h"
#include "host/text_file.h"
#include "userdata/game_files.h"

cheat cheat_slots[CHEAT_COUNT];

namespace {

constexpr long_lines CHEAT_LONG_LINES = long_lines::drop_rest;  // a line's rest is no cheat
constexpr int FIELD_COUNT = 3;  // state, address, value before the description

// The number at the start of text in base 10 or 16; false when no digit is read.
bool number_read(const char* text, int base, long long& value)
{
    char* end = nullptr;
    value = std::strtoll(text, &end, base);
    return end != text;
}

// One line into the next free slot; false when the line is not a cheat.
bool cheat_line_read(char* line, cheat& out)
{
    char* fields[FIELD_COUNT + 1];
    fields[0] = line;
    for (int i = 1; i <= FIELD_COUNT; ++i) {
        char* comma = std::strchr(fields[i - 1], ',');
        if (!comma) return false;
        *comma = 0;
        fields[i] = comma + 1;
    }
    long long state, address, value;
    if (!number_read(fields[0], 10, state) || !number_read(fields[1], 16, address) ||
        !number_read(fields[2], 16, value))
        return false;
    // The state is kept in a byte; one whose byte is 0 would be an empty slot.
    if (uint8_t(state) == CHEAT_EMPTY) return false;
    out.state = uint8_t(state);
    out.address = uint32_t(address);
    out.value = uint8_t(value);
    std::snprintf(out.description, sizeof out.description, "%.*s", CHEAT_DESCRIPTION_MAX, fields[3]);
    return true;
}

// The cheats of a text into slots (every slot emptied first).
void cheat_stream_load(text_reader& reader, cheat (&slots)[CHEAT_COUNT])
{
    std::memset(slots, 0, sizeof slots);
    int stored = 0;
    while (stored < CHEAT_COUNT) {
        char* line = text_reader_next(reader);
        if (!line) break;
        if (cheat_line_read(line, slots[stored])) ++stored;
    }
}

}  // namespace

void cheats_clear() { std::memset(cheat_slots, 0, sizeof cheat_slots); }

int cheat_file_load(const char* path)
{
    text_reader reader;
    if (!text_reader_open(reader, path, CHEAT_LONG_LINES, comment_lines::skip)) return 1;
    cheat read[CHEAT_COUNT];
    cheat_stream_load(reader, read);
    text_reader_close(reader);
    std::memcpy(cheat_slots, read, sizeof cheat_slots);
    return 0;
}

void cheat_text_load(const char* text, size_t size)
{
    text_reader reader;
    text_reader_memory(reader, text, size, CHEAT_LONG_LINES, comment_lines::skip);
    cheat_stream_load(reader, cheat_slots);
}

int cheat_file_save()
{
    char path[SETTINGS_PATH_MAX + GAME_NAME_SIZE + 16];
    std::snprintf(path, sizeof path, "%s/cht/%s.cht", cpc_settings.home_dir, game_name);
    file_writer w;
    if (!file_write_open(w, path)) return 1;
    for (const cheat& c : cheat_slots)
        if (c.state != CHEAT_EMPTY)
            file_write_text(w, "%d,%x,%x,%s\n", int(c.state), unsigned(c.address), unsigned(c.value), c.description);
    return file_write_commit(w) ? 0 : 1;
}

void cheats_apply()
{
    if (!ram_base || cpc_settings.ram_size <= 0) return;
    const uint32_t ram_bytes = uint32_t(cpc_settings.ram_size) * 1024;
    for (const cheat& c : cheat_slots)
        if (c.state == CHEAT_ENABLED) ram_base[c.address % ram_bytes] = c.value;
}
