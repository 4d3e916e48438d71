// The help screen (see help_screen.h).
#include "menus/help_screen.h"

#include <cstdint>
#include <cstring>

#include "host/data_files.h"
#include "host/draw.h"
#include "host/text_file.h"
#include "menus/menu.h"

// Shows a text in a scrolling screen. A load empties the fixed pool, then appends the lines one
// after another and notes where each begins, so drawing finds a line by its offset. The key loop
// only moves help_top_line, and help_draw paints the rows from there.
int help_line_count;
int help_top_line;

namespace {

constexpr const char* HELP_NAME = "help.txt";  // in the program's data (host/data_files.h)
constexpr const char* HELP_MISSING = "no help file found !";
constexpr int PAGE_LINES = 24;            // LEFT and RIGHT move this far
// Each line holds at most TEXT_LINE_MAX characters and its NUL.
constexpr size_t HELP_POOL_SIZE = size_t(HELP_LINES_MAX) * (TEXT_LINE_MAX + 1);

char help_pool[HELP_POOL_SIZE];           // the lines, NUL-terminated, one after another
size_t help_used;                         // bytes of help_pool in use
uint32_t help_line_start[HELP_LINES_MAX]; // offset of each line in help_pool
bool help_loaded;                         // the text was read (or found missing)

// Marks the text as loaded before a line is added, so a missing file is not looked for again at
// the next run.
void help_clear()
{
    help_line_count = 0;
    help_used = 0;
    help_top_line = 0;
    help_loaded = true;
}

// The caller makes sure that a line slot is free and that the text and its NUL fit; help_read
// tests both.
void help_add(const char* text)
{
    const size_t length = std::strlen(text);
    std::memcpy(help_pool + help_used, text, length + 1);
    help_line_start[help_line_count++] = uint32_t(help_used);
    help_used += length + 1;
}

void help_read(text_reader& reader)
{
    help_clear();
    while (help_line_count < HELP_LINES_MAX) {
        const char* line = text_reader_next(reader);
        if (!line || help_used + std::strlen(line) + 1 > HELP_POOL_SIZE) break;
        help_add(line);
    }
}

void help_draw()
{
    background_show();
    const uint16_t colour = menu_rgb(MENU_HIGHLIGHT);
    for (int i = 0; i < HELP_SCREEN_LINES; ++i) {
        const int index = help_top_line + i;
        char line[HELP_LINE_WIDTH + 1];
        text_pad(line, index < help_line_count ? help_line(index) : "", HELP_LINE_WIDTH);
        text_draw_over(0, MENU_LINE_HEIGHT * i, line, colour);
    }
}

}  // namespace

void help_text_file_load(const char* path)
{
    text_reader reader;
    if (!text_reader_open(reader, path, long_lines::pieces, comment_lines::keep)) {
        help_clear();
        help_add(HELP_MISSING);
        return;
    }
    help_read(reader);
    text_reader_close(reader);
}

// The lines are copied into the pool, so text need not outlive the call. A load before the first
// run keeps help_screen_run from reading the file.
void help_text_load(const char* text, size_t size)
{
    text_reader reader;
    text_reader_memory(reader, text, size, long_lines::pieces, comment_lines::keep);
    help_read(reader);
}

// i must be below help_line_count; the next load overwrites the text returned.
const char* help_line(int i) { return help_pool + help_line_start[i]; }

// help_top_line is not reset here, so a later run reopens where the user left.
int help_screen_run()
{
    button_sample released;
    buttons_wait_release(released);
    if (!help_loaded) help_text_file_load(data_file_path(HELP_NAME).c_str());
    menu_input in{};
    for (;;) {
        const button_mask mask = menu_next(in, help_draw);
        if (mask & (BUTTON_SELECT | BUTTON_A)) break;  // back, as in every menu
        if (mask & BUTTON_UP) {
            if (help_top_line > 0) --help_top_line;
        } else if (mask & BUTTON_DOWN) {
            if (help_top_line + 1 < help_line_count) ++help_top_line;
        } else if (mask & BUTTON_LEFT) {
            help_top_line = help_top_line > PAGE_LINES ? help_top_line - PAGE_LINES : 0;
        } else if (mask & BUTTON_RIGHT) {
            // With 50 lines, RIGHT goes from 24 to 48 (49 < 50) but stays at 25 (50 < 50 fails);
            // DOWN still reaches 49.
            if (help_top_line + PAGE_LINES + 1 < help_line_count) help_top_line += PAGE_LINES;
        }
    }
    menu_leave();
    return 1;
}
