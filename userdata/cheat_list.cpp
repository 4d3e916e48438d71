// The cheat list (see cheat_list.h): the "cheat.txt" reader and the line
// conversion of the import.
#include "userdata/cheat_list.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

char cheat_list_lines[CHEAT_LIST_LINES_MAX][TEXT_LINE_MAX + 1];
int32_t cheat_list_count;

namespace {

constexpr long_lines LIST_LONG_LINES = long_lines::drop_rest;  // a line's rest is no line of its own
constexpr comment_lines LIST_COMMENTS = comment_lines::skip;
constexpr int HEX = 16;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool only_blanks(const char* line)
{
    for (; *line; ++line)
        if (!is_blank(*line)) return false;
    return true;
}

void list_read(text_reader& reader)
{
    cheat_list_count = 0;
    while (cheat_list_count < CHEAT_LIST_LINES_MAX) {
        const char* line = text_reader_next(reader);
        if (!line) break;
        if (only_blanks(line)) continue;
        std::memcpy(cheat_list_lines[cheat_list_count], line, std::strlen(line) + 1);
        ++cheat_list_count;
    }
}

// A hexadecimal number at the start of text (blanks, a sign and "0x" allowed);
// end is left after it. False when no digit is read.
bool hex_read(const char* text, long long& value, const char*& end)
{
    char* stop = nullptr;
    value = std::strtoll(text, &stop, HEX);
    end = stop;
    return stop != text;
}

}  // namespace

int cheat_list_load(const char* path)
{
    text_reader reader;
    if (!text_reader_open(reader, path, LIST_LONG_LINES, LIST_COMMENTS)) {
        std::snprintf(cheat_list_lines[0], sizeof cheat_list_lines[0], "%s", CHEAT_LIST_MISSING);
        cheat_list_count = 1;
        return 1;
    }
    list_read(reader);
    text_reader_close(reader);
    return 0;
}

void cheat_list_text_load(const char* text, size_t size)
{
    text_reader reader;
    text_reader_memory(reader, text, size, LIST_LONG_LINES, LIST_COMMENTS);
    list_read(reader);
}

void cheat_list_forget() { cheat_list_count = 0; }

int cheat_line_convert(const char* line, cheat& out)
{
    long long address, value;
    const char* end = nullptr;
    if (!hex_read(line, address, end) || *end != '-') return 1;
    if (!hex_read(end + 1, value, end)) return 1;

    cheat c{};
    c.state = CHEAT_ENABLED;
    c.address = uint32_t(address) % CHEAT_ADDRESS_LIMIT;  // as an unsigned 32-bit number, like "%x"
    c.value = uint8_t(value);
    const char* text = "";
    const char* dash = std::strchr(line, '-');
    const char* blank = dash;
    while (*blank && !is_blank(*blank)) ++blank;
    if (*blank) {
        text = blank;
        while (is_blank(*text)) ++text;
    }
    std::snprintf(c.description, sizeof c.description, "%.*s", CHEAT_DESCRIPTION_MAX, text);
    out = c;
    return 0;
}
