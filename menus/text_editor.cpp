// Text editor (see text_editor.h): the document of lines, the file reader and
// writer, paragraph wrapping, the editing operations, the key table, the
// screen and the interactive loop.
//
// Paragraphs: lines joined by `continues`. After every edit the paragraph of
// the cursor is joined into join_buffer (one space between non-empty lines)
// and cut again greedily: a line ends at the last space, TAB, VT or FF among
// positions 1..53 of the rest (at 53 when there is none) and the whitespace
// run at the break is dropped. The new lines replace the old ones with one
// move of the slots behind them, so an edit costs the paragraph plus one
// memmove of the line slots, whatever the document's size.
//
// Screen: 53 x 24 cells of the 6 x 10 menu font; cell (column, row) of the
// view is drawn at x = 1 + 6 * column, y = 10 * row. The cursor is a bar in
// the blank pixel column just left of its cell, so column 53 (after a full
// line) is still on the screen and does not scroll the view.
//
// Files: CR LF, LF and a lone CR all end a line; a line end right behind a
// full piece of 2047 characters belongs to that piece. Saving goes through
// the atomic writer (host/file_write.h), so a failed write leaves the old
// file whole; only a regular file is read (host/file_read.h).
//
// Time: button time stamps from buttons_poll and clock_ticks_ms / clock_delay_ms
// (host/clock.h), so headless runs on the virtual clock see the same repeats.
#include "menus/text_editor.h"


#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "controls/virtual_keyboard.h"
#include "core/settings.h"
#include "host/hardware.h"
#include "host/clock.h"
#include "host/draw.h"
#include "host/file_read.h"
#include "host/file_write.h"
#include "host/font.h"
#include "userdata/game_files.h"

editor_document_record editor_document;
clipboard_list clipboard;
editor_settings_record editor_settings;
uint16_t editor_colours[EDITOR_COLOUR_COUNT];
char editor_path[EDITOR_PATH_SIZE];
int32_t editor_modified;

namespace {

// The editor's colours, r, g, b.
constexpr uint8_t palette[EDITOR_COLOUR_COUNT][3] = {
    {255, 255, 255},  // 0 white
    {0, 0, 0},        // 1 black: the cells of the selection
    {0, 0, 85},       // 2
    {0, 170, 0},      // 3
    {170, 0, 0},      // 4
    {170, 85, 0},     // 5
    {170, 0, 170},    // 6
    {255, 170, 0},    // 7
    {255, 255, 85},   // 8
    {0, 255, 0},      // 9
    {0, 255, 255},    // 10 cyan: the text
    {85, 85, 255},    // 11
    {0, 0, 170},      // 12
    {255, 0, 255},    // 13
    {85, 85, 85},     // 14
    {170, 170, 170},  // 15
    {128, 128, 255},  // 16 the background: "./help.png" stands for it
};

constexpr int COLOUR_BLACK = 1;
constexpr int BACKGROUND_PICTURE = 16;     // background index drawn as the help picture
constexpr const editor_settings_record FIXED_SETTINGS = {
    53,   // visible_columns
    24,   // visible_rows
    53,   // wrap_width
    1,    // word_wrap
    4,    // tab_width
    0,    // expand_tabs
    1,    // crlf_line_ends
    1,    // cursor_crosses
    10,   // text_colour
    BACKGROUND_PICTURE,
};

constexpr char TAB = '\t';
constexpr uint8_t DEL_CHARACTER = 0x7F;
constexpr uint8_t FIRST_PRINTABLE = 0x20;
constexpr uint8_t TAB_GLYPH = 1;           // a TAB is drawn as the diamond
constexpr uint8_t SPACE_GLYPH = ' ';
constexpr uint8_t UTF8_LEAD_C2 = 0xC2;     // two-byte codes the keyboard may give for Latin-1
constexpr uint8_t UTF8_LEAD_C3 = 0xC3;
constexpr int32_t MAX_TWO_BYTE_CODE = 0xFFFF;

constexpr uint32_t BLINK_MS = 500;           // the cursor toggles after more than this
constexpr uint32_t REPEAT_US = 150000;       // a held mask (or 0) acts again after this
constexpr uint32_t FAST_AFTER_US = 300000;   // held longer than this: ...
constexpr uint32_t FAST_REPEAT_US = 10000;   // ... it repeats this often
constexpr uint32_t IDLE_POLL_MS = 1;         // sleep between polls that bring nothing to do
constexpr int KEYBOARD_DX = 0, KEYBOARD_DY = 0;  // virtual_keyboard_place: the screen's bottom-right corner

constexpr button_mask QUIT_CHORD = BUTTON_START | BUTTON_LTRIGGER | BUTTON_RTRIGGER;

bool colours_built = false;
bool keyboard_active = false;   // the virtual keyboard takes the buttons

// ---------------------------------------------------------------- lines

editor_document_record& doc() { return editor_document; }

void editor_ready()
{
    editor_document_record& d = doc();
    if (d.ready) return;
    editor_settings = FIXED_SETTINGS;
    d.max_columns = EDITOR_MAX_COLUMNS;
    d.max_lines = EDITOR_MAX_LINES;
    d.join_buffer = static_cast<char*>(std::malloc(EDITOR_JOIN_START));
    d.join_size = d.join_buffer ? EDITOR_JOIN_START : 0;
    d.used_lines = 1;  // line 0, empty
    d.ready = 1;
}

void colours_build()
{
    if (colours_built || screen_surface == nullptr) return;
    for (int i = 0; i < EDITOR_COLOUR_COUNT; ++i)
        editor_colours[i] = colour_rgb(palette[i][0], palette[i][1], palette[i][2]);
    colours_built = true;
}

editor_line* line_get(int n)
{
    const editor_document_record& d = doc();
    return n >= 0 && n < d.used_lines ? d.lines[n] : nullptr;
}

int line_length(int n)
{
    const editor_line* l = line_get(n);
    return l ? l->length : 0;
}

editor_line* line_make(const char* text, size_t length)
{
    auto* l = static_cast<editor_line*>(std::malloc(sizeof(editor_line)));
    if (l == nullptr) return nullptr;
    l->text = static_cast<char*>(std::malloc(length + 1));
    if (l->text == nullptr) {
        std::free(l);
        return nullptr;
    }
    if (length) std::memcpy(l->text, text, length);
    l->text[length] = 0;
    l->length = uint16_t(length);
    l->capacity = uint16_t(length);
    l->continues = 0;
    return l;
}

void line_free(editor_line* l)
{
    if (l == nullptr) return;
    std::free(l->text);
    std::free(l);
}

// The line object of slot n, made when the line is empty (null); null when
// n is outside the document or memory runs out.
editor_line* line_touch(int n)
{
    editor_document_record& d = doc();
    if (n < 0 || n >= d.used_lines) return nullptr;
    if (d.lines[n] == nullptr) d.lines[n] = line_make("", 0);
    return d.lines[n];
}

// Room for needed characters: capacity grows to needed * 3 / 2 + 1, at most max_columns.
bool line_reserve(editor_line* l, int needed)
{
    if (needed <= l->capacity) return true;
    const int max_columns = doc().max_columns;
    if (needed > max_columns) return false;
    int capacity = needed * 3 / 2 + 1;
    if (capacity > max_columns) capacity = max_columns;
    char* text = static_cast<char*>(std::realloc(l->text, size_t(capacity) + 1));
    if (text == nullptr) return false;
    l->text = text;
    l->capacity = uint16_t(capacity);
    return true;
}

// Characters [from, to) out of the line.
void line_erase(editor_line* l, int from, int to)
{
    if (to <= from) return;
    std::memmove(l->text + from, l->text + to, size_t(l->length - to) + 1);
    l->length = uint16_t(l->length - (to - from));
}

bool line_insert(editor_line* l, int at, const char* bytes, int count)
{
    if (!line_reserve(l, l->length + count)) return false;
    std::memmove(l->text + at + count, l->text + at, size_t(l->length - at) + 1);
    std::memcpy(l->text + at, bytes, size_t(count));
    l->length = uint16_t(l->length + count);
    return true;
}

void line_truncate(editor_line* l, int length)
{
    if (l == nullptr || length >= l->length) return;
    l->length = uint16_t(length);
    l->text[length] = 0;
}

// count empty slots at `at`; the lines from there move down. The caller has
// checked that max_lines allows it.
void slots_open(int at, int count)
{
    editor_document_record& d = doc();
    if (count <= 0) return;
    std::memmove(&d.lines[at + count], &d.lines[at], size_t(d.used_lines - at) * sizeof d.lines[0]);
    for (int i = 0; i < count; ++i) d.lines[at + i] = nullptr;
    d.used_lines += count;
}

// Frees the count lines from `at`; the lines behind them move up.
void slots_close(int at, int count)
{
    editor_document_record& d = doc();
    if (count <= 0) return;
    for (int i = 0; i < count; ++i) line_free(d.lines[at + i]);
    std::memmove(&d.lines[at], &d.lines[at + count], size_t(d.used_lines - at - count) * sizeof d.lines[0]);
    for (int i = d.used_lines - count; i < d.used_lines; ++i) d.lines[i] = nullptr;
    d.used_lines -= count;
}

bool join_reserve(size_t needed)
{
    editor_document_record& d = doc();
    if (needed <= d.join_size) return true;
    size_t size = d.join_size ? d.join_size : size_t(EDITOR_JOIN_START);
    while (size < needed) size *= 2;
    char* buffer = static_cast<char*>(std::realloc(d.join_buffer, size));
    if (buffer == nullptr) return false;
    d.join_buffer = buffer;
    d.join_size = size;
    return true;
}

void document_clear()
{
    editor_document_record& d = doc();
    for (int i = 0; i < d.used_lines; ++i) {
        line_free(d.lines[i]);
        d.lines[i] = nullptr;
    }
    d.used_lines = 0;
    d.top_line = d.left_column = 0;
    d.cursor_line = d.cursor_column = 0;
    d.wanted_column = 0;
    d.at_line_end = d.cursor_moved = 0;
    d.sel_start_line = d.sel_start_column = d.sel_end_line = d.sel_end_column = 0;
    d.selecting = 0;
}

void clipboard_clear()
{
    for (clipboard_item* item = clipboard.head; item != nullptr;) {
        clipboard_item* next = item->next;
        std::free(item->line.text);
        std::free(item);
        item = next;
    }
    clipboard = {};
}

bool clipboard_append(const char* text, int length, bool continues)
{
    auto* item = static_cast<clipboard_item*>(std::malloc(sizeof(clipboard_item)));
    if (item == nullptr) return false;
    item->line.text = static_cast<char*>(std::malloc(size_t(length) + 1));
    if (item->line.text == nullptr) {
        std::free(item);
        return false;
    }
    if (length) std::memcpy(item->line.text, text, size_t(length));
    item->line.text[length] = 0;
    item->line.length = uint16_t(length);
    item->line.capacity = uint16_t(length);
    item->line.continues = continues ? 1 : 0;
    item->next = nullptr;
    if (clipboard.tail) clipboard.tail->next = item;
    else clipboard.head = item;
    clipboard.tail = item;
    ++clipboard.count;
    return true;
}

// Every change: the file must be written again, and the selection ends.
void changed()
{
    editor_modified = 1;
    doc().selecting = 0;
}

// ---------------------------------------------------------------- wrapping

bool wrap_space(char c) { return c == ' ' || c == TAB || c == '\v' || c == '\f'; }

// Where the next line of a wrapped text ends: at the last whitespace among
// positions 1..width, or at width. skip is the whitespace run dropped there.
size_t break_find(const char* text, size_t size, size_t width, size_t& skip)
{
    size_t at = width;
    for (size_t i = width; i >= 1; --i)
        if (wrap_space(text[i])) {
            at = i;
            break;
        }
    skip = 0;
    while (at + skip < size && wrap_space(text[at + skip])) ++skip;
    return at;
}

// Replaces the old_count lines from `first` with join_buffer[0..length)
// wrapped at the wrap width, as many lines as max_lines allows (the last one
// takes the rest, up to max_columns). cursor_offset >= 0 puts the cursor on
// the character at that offset; otherwise a cursor below the paragraph moves
// with the lines. Returns the paragraph's last line; on a failed allocation
// the document stays as it was.
int paragraph_store(int first, int old_count, size_t length, long cursor_offset)
{
    editor_document_record& d = doc();
    const size_t width = size_t(editor_settings.word_wrap ? editor_settings.wrap_width : d.max_columns);
    const long available = long(d.max_lines) - (d.used_lines - old_count);
    const char* text = d.join_buffer;

    long count = 0;
    for (size_t p = 0; length - p > width && count + 1 < available; ++count) {
        size_t skip = 0;
        const size_t part = break_find(text + p, length - p, width, skip);
        p += part + skip;
    }
    ++count;  // the rest

    auto** fresh = static_cast<editor_line**>(std::calloc(size_t(count), sizeof(editor_line*)));
    if (fresh == nullptr) return first + old_count - 1;
    long cursor_line = -1, cursor_column = 0;
    size_t p = 0;
    for (long i = 0; i < count; ++i) {
        const bool last = i + 1 == count;
        size_t skip = 0;
        size_t part = last ? length - p : break_find(text + p, length - p, width, skip);
        if (part > size_t(d.max_columns)) part = size_t(d.max_columns);
        if (part > 0 || !last) {
            fresh[i] = line_make(text + p, part);
            if (fresh[i] == nullptr) {
                for (long k = 0; k < i; ++k) line_free(fresh[k]);
                std::free(fresh);
                return first + old_count - 1;
            }
            fresh[i]->continues = last ? 0 : 1;
        }
        if (cursor_offset >= 0 && cursor_line < 0) {
            const long start = long(p), end = long(p + part);
            // Before the dropped run: this line; inside it: the next one.
            if (last || cursor_offset < end || (cursor_offset == end && skip > 0)) {
                cursor_line = first + i;
                cursor_column = cursor_offset < start ? 0 : cursor_offset - start;
                if (cursor_column > long(part)) cursor_column = long(part);
            }
        }
        p += part + skip;
    }

    for (int i = 0; i < old_count; ++i) {
        line_free(d.lines[first + i]);
        d.lines[first + i] = nullptr;
    }
    if (count > old_count) slots_open(first + old_count, int(count - old_count));
    else slots_close(first + int(count), old_count - int(count));
    for (long i = 0; i < count; ++i) d.lines[first + i] = fresh[i];
    std::free(fresh);

    if (cursor_line >= 0) {
        d.cursor_line = int32_t(cursor_line);
        d.cursor_column = int32_t(cursor_column);
    } else if (d.cursor_line >= first + old_count) {
        d.cursor_line += int32_t(count - old_count);
    }
    return first + int(count) - 1;
}

// ---------------------------------------------------------------- files

// A byte as the document keeps it: control characters but TAB become spaces.
char byte_clean(int c)
{
    if ((c < FIRST_PRINTABLE && c != TAB) || c == DEL_CHARACTER) return ' ';
    return char(c);
}

// After a CR: an LF right behind it is part of the same line end.
void line_end_after_cr(std::FILE* f)
{
    const int c = std::getc(f);
    if (c != '\n' && c != EOF) std::ungetc(c, f);
}

// Reads the next piece of a line into out: at most max_columns - 1
// characters, up to an LF, CR LF or lone CR (consumed, not stored). false at
// the end of the file with nothing read.
bool piece_read(std::FILE* f, char* out, size_t& length)
{
    const size_t limit = size_t(doc().max_columns - 1);
    length = 0;
    int c = std::getc(f);
    if (c == EOF) return false;
    for (; c != EOF; c = std::getc(f)) {
        if (c == '\n') return true;
        if (c == '\r') {
            line_end_after_cr(f);
            return true;
        }
        if (c == TAB && editor_settings.expand_tabs) {
            for (int k = 0; k < editor_settings.tab_width && length < limit; ++k) out[length++] = ' ';
        } else {
            out[length++] = byte_clean(c);
        }
        if (length >= limit) {
            // A line end right behind a full piece ends this piece, not an empty line.
            const int next = std::getc(f);
            if (next == '\r') line_end_after_cr(f);
            else if (next != '\n' && next != EOF) std::ungetc(next, f);
            return true;
        }
    }
    return true;
}

int document_read(std::FILE* f)
{
    editor_document_record& d = doc();
    document_clear();
    int result = EDITOR_OK;
    if (f != nullptr) {
        if (!join_reserve(size_t(d.max_columns))) {
            result = EDITOR_NO_ROOM;
        } else {
            size_t length = 0;
            while (d.used_lines < d.max_lines && piece_read(f, d.join_buffer, length))
                paragraph_store(d.used_lines, 0, length, -1);
        }
    }
    if (d.used_lines == 0) d.used_lines = 1;  // line 0, empty
    d.cursor_line = d.cursor_column = 0;
    editor_modified = 0;
    return result;
}

bool path_usable(const char* path)
{
    return path != nullptr && path[0] != 0 && std::strlen(path) < size_t(EDITOR_PATH_SIZE);
}

// comments_available follows only the current game's comment file.
bool is_comment_file(const char* path)
{
    char comment[SETTINGS_PATH_MAX + GAME_NAME_SIZE + 16];
    std::snprintf(comment, sizeof comment, "%s/txt/%s.txt", cpc_settings.home_dir, game_name);
    return std::strcmp(path, comment) == 0;
}

bool document_empty()
{
    const editor_document_record& d = doc();
    return d.used_lines == 0 || (d.used_lines == 1 && line_length(0) == 0);
}

// ---------------------------------------------------------------- cursor and view

void cursor_clamp()
{
    editor_document_record& d = doc();
    if (d.cursor_line >= d.used_lines) d.cursor_line = d.used_lines - 1;
    if (d.cursor_line < 0) d.cursor_line = 0;
    if (d.cursor_column >= d.max_columns) d.cursor_column = d.max_columns - 1;
    if (d.cursor_column < 0) d.cursor_column = 0;
}

// The view follows the cursor: back by a third of the width when it leaves
// on the left, by the fewest columns on the right and the fewest lines.
void view_follow()
{
    editor_document_record& d = doc();
    cursor_clamp();
    const int columns = editor_settings.visible_columns;
    const int rows = editor_settings.visible_rows;
    if (d.cursor_column < d.left_column) {
        d.left_column -= columns / 3;
        if (d.left_column > d.cursor_column) d.left_column = d.cursor_column;
        if (d.left_column < 0) d.left_column = 0;
    } else if (d.cursor_column > d.left_column + columns) {
        d.left_column = d.cursor_column - columns;
    }
    if (d.cursor_line < d.top_line) d.top_line = d.cursor_line;
    else if (d.cursor_line >= d.top_line + rows) d.top_line = d.cursor_line - rows + 1;
    if (d.top_line > d.used_lines - 1) d.top_line = d.used_lines - 1;
    if (d.top_line < 0) d.top_line = 0;
}

bool has_selection()
{
    const editor_document_record& d = doc();
    return d.selecting && (d.sel_start_line != d.sel_end_line || d.sel_start_column != d.sel_end_column);
}

bool in_selection(int line, int column)
{
    const editor_document_record& d = doc();
    if (!d.selecting) return false;
    if (line < d.sel_start_line || line > d.sel_end_line) return false;
    if (line == d.sel_start_line && column < d.sel_start_column) return false;
    if (line == d.sel_end_line && column > d.sel_end_column) return false;
    return true;
}

// The selection follows a cursor that moved from old_line.
void selection_follow(int old_line)
{
    editor_document_record& d = doc();
    if (!d.selecting) return;
    const int line = d.cursor_line, column = d.cursor_column;
    if (line < d.sel_start_line) {
        d.sel_start_line = line;
        d.sel_start_column = column;
    } else if (line > d.sel_end_line) {
        d.sel_end_line = line;
        d.sel_end_column = column;
    } else if (line == d.sel_start_line && column < d.sel_start_column) {
        d.sel_start_column = column;
    } else if (line == d.sel_end_line && column > d.sel_end_column) {
        d.sel_end_column = column;
    } else if (line < old_line && line == d.sel_end_line - 1 && d.sel_start_line < line) {
        d.sel_end_line = line;
        d.sel_end_column = column;
    } else if (line > old_line && line == d.sel_start_line + 1 && d.sel_end_line > line) {
        d.sel_start_line = line;
        d.sel_start_column = column;
    }
}

bool word_space(char c) { return c == ' ' || c == TAB; }

// ---------------------------------------------------------------- actions

// How an action treats the column UP and DOWN try to keep.
enum action_kind : uint8_t {
    KIND_NONE,       // the cursor stays
    KIND_VERTICAL,   // wanted_column and at_line_end are kept
    KIND_COLUMN,     // wanted_column = the new column
    KIND_LINE_END,   // the same, and at_line_end is set
};

void move_vertical(int lines)
{
    editor_document_record& d = doc();
    long target = long(d.cursor_line) + lines;
    if (target < 0) target = 0;
    if (target > d.used_lines - 1) target = d.used_lines - 1;
    if (target == d.cursor_line) return;
    d.cursor_line = int32_t(target);
    const int length = line_length(d.cursor_line);
    d.cursor_column = d.at_line_end || d.wanted_column > length ? length : d.wanted_column;
}

void page(int direction)
{
    editor_document_record& d = doc();
    const int old_line = d.cursor_line;
    move_vertical(direction * editor_settings.visible_rows);
    d.top_line += d.cursor_line - old_line;
}

int action_quit() { return EDITOR_QUIT; }
int action_keyboard() { return EDITOR_KEYBOARD; }
int action_leave() { return EDITOR_LEAVE; }

int action_up() { move_vertical(-1); return EDITOR_STAY; }
int action_down() { move_vertical(1); return EDITOR_STAY; }
int action_page_up() { page(-1); return EDITOR_STAY; }
int action_page_down() { page(1); return EDITOR_STAY; }

int action_left()
{
    editor_document_record& d = doc();
    if (d.cursor_column > 0) {
        --d.cursor_column;
    } else if (d.cursor_line > 0 && editor_settings.cursor_crosses) {
        --d.cursor_line;
        d.cursor_column = line_length(d.cursor_line);
    }
    return EDITOR_STAY;
}

int action_right()
{
    editor_document_record& d = doc();
    if (d.cursor_column < line_length(d.cursor_line)) {
        ++d.cursor_column;
    } else if (d.cursor_line + 1 < d.used_lines && editor_settings.cursor_crosses) {
        ++d.cursor_line;
        d.cursor_column = 0;
    }
    return EDITOR_STAY;
}

// Back over spaces, then back over the word before them; from column 0 the
// search goes on from the end of the line above.
int action_word_left()
{
    editor_document_record& d = doc();
    int column = d.cursor_column;
    if (column > line_length(d.cursor_line)) column = line_length(d.cursor_line);
    if (column == 0) {
        if (d.cursor_line == 0) return EDITOR_STAY;
        --d.cursor_line;
        column = line_length(d.cursor_line);
    }
    const char* text = editor_line_text(d.cursor_line);
    while (column > 0 && word_space(text[column - 1])) --column;
    while (column > 0 && !word_space(text[column - 1])) --column;
    d.cursor_column = column;
    return EDITOR_STAY;
}

// Over the rest of the word, then over the spaces after it; from the line
// end to the first word of the next line.
int action_word_right()
{
    editor_document_record& d = doc();
    int column = d.cursor_column;
    int length = line_length(d.cursor_line);
    if (column >= length) {
        if (d.cursor_line + 1 >= d.used_lines) return EDITOR_STAY;
        ++d.cursor_line;
        column = 0;
        length = line_length(d.cursor_line);
    } else {
        while (column < length && !word_space(editor_line_text(d.cursor_line)[column])) ++column;
    }
    const char* text = editor_line_text(d.cursor_line);
    while (column < length && word_space(text[column])) ++column;
    d.cursor_column = column;
    return EDITOR_STAY;
}

int action_document_start()
{
    doc().cursor_line = 0;
    doc().cursor_column = 0;
    return EDITOR_STAY;
}

int action_last_line()
{
    doc().cursor_line = doc().used_lines - 1;
    doc().cursor_column = 0;
    return EDITOR_STAY;
}

int action_line_start()
{
    doc().cursor_column = 0;
    return EDITOR_STAY;
}

int action_line_end()
{
    doc().cursor_column = line_length(doc().cursor_line);
    return EDITOR_STAY;
}

int action_selection_toggle()
{
    editor_document_record& d = doc();
    d.selecting = d.selecting ? 0 : 1;
    if (d.selecting) {
        d.sel_start_line = d.sel_end_line = d.cursor_line;
        d.sel_start_column = d.sel_end_column = d.cursor_column;
    }
    return EDITOR_STAY;
}

int action_copy() { editor_copy(); return EDITOR_STAY; }
int action_cut() { editor_cut(); return EDITOR_STAY; }
int action_paste() { editor_paste(); return EDITOR_STAY; }

int action_rewrap()
{
    doc().selecting = 0;
    editor_wrap(doc().cursor_line);
    return EDITOR_STAY;
}

// One character at the cursor, which moves past it.
void type_code(int32_t code)
{
    editor_document_record& d = doc();
    if (editor_insert_char(d.cursor_line, d.cursor_column, code) != EDITOR_OK) return;
    ++d.cursor_column;
    editor_wrap(d.cursor_line);
}

int action_space() { type_code(' '); return EDITOR_STAY; }

int32_t typed_code;   // the keyboard's character for action_type
int action_type() { type_code(typed_code); return EDITOR_STAY; }

int action_tab()
{
    if (!editor_settings.expand_tabs) {
        type_code(TAB);
    } else {
        for (int k = 0; k < editor_settings.tab_width; ++k) type_code(' ');
    }
    return EDITOR_STAY;
}

// A hard line end at the cursor. The part before it is wrapped as well: at
// column 0 of a soft-wrapped line that moves the break to the end of the
// line above instead of leaving an empty line in the paragraph.
int action_new_line()
{
    editor_document_record& d = doc();
    if (editor_split(d.cursor_line, d.cursor_column) != EDITOR_OK) return EDITOR_STAY;
    ++d.cursor_line;
    d.cursor_column = 0;
    editor_wrap(d.cursor_line - 1);  // the cursor, below it, moves with its line
    editor_wrap(d.cursor_line);
    return EDITOR_STAY;
}

int action_backspace()
{
    editor_document_record& d = doc();
    if (has_selection()) return action_cut();
    if (d.cursor_column > 0) {
        editor_line* l = line_get(d.cursor_line);
        if (l && d.cursor_column <= l->length) {
            line_erase(l, d.cursor_column - 1, d.cursor_column);
            changed();
        }
        --d.cursor_column;
        editor_wrap(d.cursor_line);
    } else if (d.cursor_line > 0) {
        if (editor_join(d.cursor_line) == EDITOR_OK) editor_wrap(d.cursor_line);
    }
    return EDITOR_STAY;
}

int action_delete()
{
    editor_document_record& d = doc();
    if (has_selection()) return action_cut();
    editor_line* l = line_get(d.cursor_line);
    if (l && d.cursor_column < l->length) {
        line_erase(l, d.cursor_column, d.cursor_column + 1);
        changed();
        editor_wrap(d.cursor_line);
    } else if (d.cursor_line + 1 < d.used_lines) {
        if (editor_join(d.cursor_line + 1) == EDITOR_OK) editor_wrap(d.cursor_line);
    }
    return EDITOR_STAY;
}

int action_clear_line()
{
    editor_document_record& d = doc();
    line_truncate(line_get(d.cursor_line), 0);
    d.cursor_column = 0;
    changed();
    editor_wrap(d.cursor_line);
    return EDITOR_STAY;
}

struct key_row {
    button_mask all;    // buttons that must all be held
    button_mask any;    // and one of these (0: none needed)
    int (*action)();    // EDITOR_STAY, _LEAVE, _KEYBOARD or _QUIT
    action_kind kind;
};

// The keys outside the virtual keyboard, in the order they are tested; the first match acts.
constexpr key_row key_table[] = {
    {QUIT_CHORD, 0, action_quit, KIND_NONE},                              // end the program, unsaved
    {BUTTON_START, 0, action_keyboard, KIND_NONE},                        // open the virtual keyboard
    {BUTTON_RTRIGGER, BUTTON_UP, action_page_up, KIND_VERTICAL},
    {BUTTON_RTRIGGER, BUTTON_DOWN, action_page_down, KIND_VERTICAL},
    {BUTTON_RTRIGGER, BUTTON_RIGHT, action_word_right, KIND_COLUMN},
    {BUTTON_RTRIGGER, BUTTON_LEFT, action_word_left, KIND_COLUMN},
    {BUTTON_RTRIGGER, BUTTON_SELECT, action_selection_toggle, KIND_NONE},
    {BUTTON_RTRIGGER, BUTTON_Y, action_copy, KIND_NONE},
    {BUTTON_RTRIGGER, BUTTON_X, action_cut, KIND_COLUMN},
    {BUTTON_RTRIGGER, BUTTON_B, action_paste, KIND_COLUMN},
    {BUTTON_RTRIGGER, BUTTON_A, action_rewrap, KIND_COLUMN},              // re-wrap the cursor's paragraph
    {BUTTON_LTRIGGER, BUTTON_UP | BUTTON_Y, action_document_start, KIND_COLUMN},
    {BUTTON_LTRIGGER, BUTTON_DOWN | BUTTON_X, action_last_line, KIND_COLUMN},
    {BUTTON_LTRIGGER, BUTTON_LEFT | BUTTON_A, action_line_start, KIND_COLUMN},
    {BUTTON_LTRIGGER, BUTTON_RIGHT | BUTTON_B, action_line_end, KIND_LINE_END},
    {0, BUTTON_UP, action_up, KIND_VERTICAL},
    {0, BUTTON_DOWN, action_down, KIND_VERTICAL},
    {0, BUTTON_RIGHT, action_right, KIND_COLUMN},
    {0, BUTTON_LEFT, action_left, KIND_COLUMN},
    {0, BUTTON_Y, action_backspace, KIND_COLUMN},
    {0, BUTTON_A, action_delete, KIND_COLUMN},
    {0, BUTTON_B, action_space, KIND_COLUMN},
    {0, BUTTON_X, action_new_line, KIND_COLUMN},
    {0, BUTTON_SELECT, action_leave, KIND_NONE},                          // save when modified and leave
};

struct keyboard_row {
    int code;           // result of virtual_keyboard_input
    int (*action)();
    action_kind kind;
};

// The keyboard's control codes the editor acts on.
constexpr keyboard_row keyboard_table[] = {
    {EDITOR_CODE_CUR_ENDLN, action_line_end, KIND_LINE_END},
    {EDITOR_CODE_CUR_HOMEBL, action_document_start, KIND_COLUMN},
    {EDITOR_CODE_DEL, action_backspace, KIND_COLUMN},
    {EDITOR_CODE_ENTER, action_new_line, KIND_COLUMN},
    {EDITOR_CODE_TAB, action_tab, KIND_COLUMN},
    {EDITOR_CODE_CLR, action_clear_line, KIND_COLUMN},
};

// Runs an action, then keeps the column memory, the selection and the view in step.
int act(int (*action)(), action_kind kind)
{
    editor_document_record& d = doc();
    const int old_line = d.cursor_line;
    const int result = action();
    if (kind != KIND_NONE) {
        cursor_clamp();
        if (kind != KIND_VERTICAL) {
            d.wanted_column = d.cursor_column;
            d.at_line_end = kind == KIND_LINE_END ? 1 : 0;
        }
        selection_follow(old_line);
    }
    d.cursor_moved = 1;
    view_follow();
    return result;
}

// Polls until the repeat rule lets a mask act, sleeping between idle polls.
button_mask action_wait(editor_repeat_state& repeat)
{
    button_sample sample{};
    for (;;) {
        buttons_poll(sample);
        const button_mask mask = sample.buttons & BUTTON_ALL;
        if (editor_repeat_due(repeat, mask, sample.time_us)) return mask;
        clock_delay_ms(IDLE_POLL_MS);
    }
}

// Waits until every button is up and starts the repeat rule afresh.
void release_wait(editor_repeat_state& repeat)
{
    button_sample sample{};
    buttons_wait_release(sample);
    editor_repeat_start(repeat, 0, sample.time_us);
}

}  // namespace

// ---------------------------------------------------------------- interface

const char* editor_line_text(int line)
{
    const editor_line* l = line_get(line);
    return l ? l->text : "";
}

int editor_line_length(int line) { return line_length(line); }

bool editor_line_continues(int line)
{
    const editor_line* l = line_get(line);
    return l != nullptr && l->continues;
}

int editor_load(const char* path)
{
    if (!path_usable(path)) return EDITOR_BAD_PATH;
    editor_ready();
    std::snprintf(editor_path, sizeof editor_path, "%s", path);
    std::FILE* f = file_fopen_regular(path);
    const int result = document_read(f);
    if (f == nullptr) return EDITOR_NO_FILE;
    std::fclose(f);
    return result;
}

int editor_text_load(const char* data, size_t size)
{
    editor_ready();
    editor_path[0] = 0;
    if (size == 0 || data == nullptr) return document_read(nullptr);  // fmemopen takes no empty buffer
    std::FILE* f = fmemopen(const_cast<char*>(data), size, "r");
    if (f == nullptr) {
        document_read(nullptr);
        return EDITOR_NO_ROOM;
    }
    const int result = document_read(f);
    std::fclose(f);
    return result;
}

int editor_save()
{
    editor_ready();
    if (!path_usable(editor_path)) return EDITOR_BAD_PATH;
    const editor_document_record& d = doc();
    const bool comment = is_comment_file(editor_path);
    if (document_empty()) {
        std::remove(editor_path);
        editor_modified = 0;
        if (comment) comments_available = file_exists(editor_path) ? 1 : 0;
        return EDITOR_OK;
    }

    file_writer f;
    if (!file_write_open(f, editor_path)) return EDITOR_WRITE_FAILED;
    const char* line_end = editor_settings.crlf_line_ends ? "\r\n" : "\n";
    for (int n = 0; n < d.used_lines; ++n) {
        const editor_line* l = d.lines[n];
        if (l) file_write_bytes(f, l->text, size_t(l->length));
        // Every line ends, the last one too: an empty last line reads back as itself.
        if (l && l->continues && n + 1 < d.used_lines) file_write_bytes(f, " ", 1);
        else file_write_bytes(f, line_end, std::strlen(line_end));
    }
    if (!file_write_commit(f)) return EDITOR_WRITE_FAILED;
    editor_modified = 0;
    if (comment) comments_available = 1;
    return EDITOR_OK;
}

int editor_wrap(int line)
{
    editor_ready();
    editor_document_record& d = doc();
    if (line < 0 || line >= d.used_lines) return -1;
    int first = line, last = line;
    while (first > 0 && editor_line_continues(first - 1)) --first;
    while (last + 1 < d.used_lines && editor_line_continues(last)) ++last;

    size_t total = 1;
    for (int n = first; n <= last; ++n) total += size_t(line_length(n)) + 1;
    if (!join_reserve(total)) return last;
    size_t size = 0;
    long cursor_offset = -1;
    for (int n = first; n <= last; ++n) {
        const int length = line_length(n);
        if (n == d.cursor_line) {
            const int column = d.cursor_column < length ? d.cursor_column : length;
            cursor_offset = long(size) + (length > 0 && size > 0 ? 1 : 0) + (length > 0 ? column : 0);
        }
        if (length == 0) continue;
        if (size > 0) d.join_buffer[size++] = ' ';
        std::memcpy(d.join_buffer + size, d.lines[n]->text, size_t(length));
        size += size_t(length);
    }
    return paragraph_store(first, last - first + 1, size, cursor_offset);
}

int editor_insert_char(int line, int column, int32_t code)
{
    editor_ready();
    editor_document_record& d = doc();
    if (line < 0 || line >= d.used_lines || column < 0 || column >= d.max_columns)
        return EDITOR_BAD_POSITION;
    uint8_t byte;
    const int32_t lead = code >> 8;
    if (code >= 0 && code <= MAX_TWO_BYTE_CODE && (lead == UTF8_LEAD_C2 || lead == UTF8_LEAD_C3))
        byte = latin1_from_utf8(uint8_t(lead), uint8_t(code));
    else if (code >= 0 && code <= 0xFF)
        byte = uint8_t(code);
    else
        return EDITOR_BAD_CHARACTER;
    if ((byte < FIRST_PRINTABLE && byte != TAB) || byte == DEL_CHARACTER) return EDITOR_BAD_CHARACTER;

    editor_line* l = line_touch(line);
    if (l == nullptr) return EDITOR_NO_ROOM;
    const int end = column > l->length ? column : l->length;
    if (end + 1 > d.max_columns || !line_reserve(l, end + 1)) return EDITOR_NO_ROOM;
    if (column > l->length) {  // pad up to the column
        std::memset(l->text + l->length, ' ', size_t(column - l->length));
        l->length = uint16_t(column);
        l->text[column] = 0;
    }
    const char c = char(byte);
    line_insert(l, column, &c, 1);
    changed();
    return EDITOR_OK;
}

int editor_split(int line, int column)
{
    editor_ready();
    editor_document_record& d = doc();
    if (line < 0 || line >= d.used_lines || column < 0) return EDITOR_BAD_POSITION;
    if (d.used_lines >= d.max_lines) return EDITOR_NO_ROOM;
    editor_line* l = d.lines[line];
    const int length = l ? l->length : 0;
    const int at = column < length ? column : length;
    editor_line* tail = nullptr;
    if (l && (at < length || l->continues)) {
        tail = line_make(l->text + at, size_t(length - at));
        if (tail == nullptr) return EDITOR_NO_ROOM;
        tail->continues = l->continues;
        l->continues = 0;
        line_truncate(l, at);
    }
    slots_open(line + 1, 1);
    d.lines[line + 1] = tail;
    if (d.cursor_line > line) ++d.cursor_line;
    changed();
    return EDITOR_OK;
}

int editor_join(int line)
{
    editor_ready();
    editor_document_record& d = doc();
    if (line <= 0 || line >= d.used_lines) return EDITOR_BAD_POSITION;
    editor_line* below = d.lines[line];
    const int add = below ? below->length : 0;
    editor_line* above = line_touch(line - 1);
    if (above == nullptr) return EDITOR_NO_ROOM;
    const int join_point = above->length;
    int fit = d.max_columns - join_point;
    if (fit > add) fit = add;
    if (fit > 0 && !line_insert(above, join_point, below->text, fit)) return EDITOR_NO_ROOM;
    if (fit == add) {
        above->continues = below ? below->continues : 0;
        slots_close(line, 1);
    } else {
        line_erase(below, 0, fit);  // what does not fit stays on its own line
    }
    d.cursor_line = line - 1;
    d.cursor_column = join_point;
    changed();
    return EDITOR_OK;
}

int editor_copy()
{
    editor_ready();
    editor_document_record& d = doc();
    if (!has_selection()) return EDITOR_NO_SELECTION;
    clipboard_clear();
    for (int n = d.sel_start_line; n <= d.sel_end_line && n < d.used_lines; ++n) {
        const int length = line_length(n);
        int from = n == d.sel_start_line ? d.sel_start_column : 0;
        int to = n == d.sel_end_line ? d.sel_end_column + 1 : length;
        if (from > length) from = length;
        if (to > length) to = length;
        if (to < from) to = from;
        const bool continues = n < d.sel_end_line && editor_line_continues(n);
        if (!clipboard_append(editor_line_text(n) + from, to - from, continues)) {
            clipboard_clear();
            return EDITOR_NO_ROOM;
        }
    }
    d.selecting = 0;
    return EDITOR_OK;
}

int editor_cut()
{
    editor_ready();
    editor_document_record& d = doc();
    if (!has_selection()) return EDITOR_NO_SELECTION;
    const int start_line = d.sel_start_line, end_line = d.sel_end_line;
    const int start_column = d.sel_start_column, end_column = d.sel_end_column;
    const int result = editor_copy();
    if (result != EDITOR_OK) return result;

    editor_line* first = line_get(start_line);
    const int keep = start_column < line_length(start_line) ? start_column : line_length(start_line);
    if (start_line == end_line) {
        if (first) {
            const int to = end_column + 1 < first->length ? end_column + 1 : first->length;
            line_erase(first, keep, to);
        }
    } else {
        editor_line* last = line_get(end_line);
        const int last_length = line_length(end_line);
        const int rest_from = end_column + 1 < last_length ? end_column + 1 : last_length;
        const int rest = last_length - rest_from;
        line_truncate(first, keep);
        bool joined = false;
        if (keep + rest <= d.max_columns) {
            if (rest == 0) {
                joined = true;
            } else {
                editor_line* target = line_touch(start_line);
                joined = target != nullptr && line_insert(target, keep, last->text + rest_from, rest);
            }
        }
        if (joined) {
            if (last && last->continues) {
                if (editor_line* target = line_touch(start_line)) target->continues = 1;
            } else if (editor_line* target = line_get(start_line)) {
                target->continues = 0;
            }
            slots_close(start_line + 1, end_line - start_line);
        } else {
            // Too long for one line: the rest of the last line stays on its own.
            if (last) line_erase(last, 0, rest_from);
            slots_close(start_line + 1, end_line - start_line - 1);
        }
    }
    d.cursor_line = start_line;
    d.cursor_column = keep;
    changed();
    editor_wrap(d.cursor_line);
    return EDITOR_OK;
}

int editor_paste()
{
    editor_ready();
    editor_document_record& d = doc();
    if (d.selecting) return EDITOR_SELECTION_ACTIVE;
    if (clipboard.head == nullptr) return EDITOR_OK;
    const int first_line = d.cursor_line;
    int result = EDITOR_OK;
    const clipboard_item* previous = nullptr;
    for (const clipboard_item* item = clipboard.head; item != nullptr && result == EDITOR_OK;
         previous = item, item = item->next) {
        if (previous != nullptr) {
            result = editor_split(d.cursor_line, d.cursor_column);
            if (result != EDITOR_OK) break;
            // A soft-wrapped copied line stays soft-wrapped where it lands.
            if (previous->line.continues) {
                editor_line* above = line_touch(d.cursor_line);
                if (above) above->continues = 1;
            }
            ++d.cursor_line;
            d.cursor_column = 0;
        }
        for (int i = 0; i < item->line.length && result == EDITOR_OK; ++i) {
            result = editor_insert_char(d.cursor_line, d.cursor_column, uint8_t(item->line.text[i]));
            if (result == EDITOR_OK) ++d.cursor_column;
        }
    }
    for (int n = first_line; n <= d.cursor_line && n < d.used_lines;) n = editor_wrap(n) + 1;
    return result;
}

void editor_clipboard_clear() { clipboard_clear(); }

int editor_key(button_mask mask)
{
    editor_ready();
    if (mask == 0) {
        doc().cursor_moved = 0;
        return EDITOR_STAY;
    }
    for (const key_row& row : key_table)
        if ((mask & row.all) == row.all && (row.any == 0 || (mask & row.any) != 0))
            return act(row.action, row.kind);
    return EDITOR_STAY;
}

int editor_keyboard_result(int code)
{
    editor_ready();
    if (code == VK_RESULT_MENU || code == VK_RESULT_CLOSE) return 1;
    if (code >= FIRST_PRINTABLE) {
        typed_code = code;
        act(action_type, KIND_COLUMN);
        return 0;
    }
    for (const keyboard_row& row : keyboard_table)
        if (row.code == code) act(row.action, row.kind);
    return 0;
}

void editor_draw()
{
    editor_ready();
    colours_build();
    if (screen_surface == nullptr) return;
    const editor_document_record& d = doc();
    const editor_settings_record& s = editor_settings;
    if (s.background == BACKGROUND_PICTURE) {
        help_background_show();  // black without the picture
    } else {
        screen_fill(editor_colours[s.background]);
    }
    const uint16_t text_colour = editor_colours[s.text_colour];
    const uint16_t black = editor_colours[COLOUR_BLACK];
    const int x0 = SCREEN_WIDTH / 2 - font_width / 2 * s.visible_columns;
    const int y0 = SCREEN_HEIGHT / 2 - font_height / 2 * s.visible_rows;

    for (int row = 0; row < s.visible_rows; ++row) {
        const int line = d.top_line + row;
        if (line >= d.used_lines) break;
        const editor_line* l = d.lines[line];
        if (l == nullptr) continue;
        for (int column = 0; column < s.visible_columns; ++column) {
            const int c = d.left_column + column;
            if (c >= l->length) break;
            const uint8_t byte = uint8_t(l->text[c]);
            const uint8_t glyph = byte == uint8_t(TAB) ? TAB_GLYPH
                                  : byte < FIRST_PRINTABLE || byte == DEL_CHARACTER ? SPACE_GLYPH
                                                                                     : byte;
            const int x = x0 + font_width * column, y = y0 + font_height * row;
            if (in_selection(line, c)) glyph_draw(x, y, 0, black, glyph, 0, 1);
            else glyph_draw(x, y, text_colour, 0, glyph, 1, 0);
        }
    }

    editor_document_record& w = doc();
    const uint32_t now = clock_ticks_ms();
    if (now - w.blink_time > BLINK_MS) {
        w.cursor_shown = w.cursor_shown ? 0 : 1;
        w.blink_time = now;
    }
    const int column = d.cursor_column - d.left_column, row = d.cursor_line - d.top_line;
    if ((d.cursor_shown || d.cursor_moved) && column >= 0 && column <= s.visible_columns && row >= 0 &&
        row < s.visible_rows)
        rect_fill(x0 + font_width * column - 1, y0 + font_height * row, 0, font_height - 1, text_colour, 0);
}

void editor_repeat_start(editor_repeat_state& repeat, button_mask mask, uint32_t now_us)
{
    repeat.mask = mask;
    repeat.changed_us = now_us;
    repeat.acted_us = now_us;
}

bool editor_repeat_due(editor_repeat_state& repeat, button_mask mask, uint32_t now_us)
{
    if (mask != repeat.mask) {
        editor_repeat_start(repeat, mask, now_us);
        return true;
    }
    const uint32_t period = mask != 0 && now_us - repeat.changed_us > FAST_AFTER_US ? FAST_REPEAT_US : REPEAT_US;
    const uint32_t since = now_us - repeat.acted_us;
    if (since < period) return false;
    // On the grid of the period, unless the loop fell behind by more than one.
    repeat.acted_us = since < 2 * period ? repeat.acted_us + period : now_us;
    return true;
}

void text_editor_run(const char* path)
{
    if (!path_usable(path)) return;
    editor_repeat_state repeat{};
    release_wait(repeat);
    editor_ready();
    colours_build();
    if (std::strcmp(path, editor_path) != 0) editor_load(path);
    keyboard_active = false;
    view_follow();

    for (;;) {
        editor_draw();
        if (keyboard_active) {
            virtual_keyboard_place(KEYBOARD_DX, KEYBOARD_DY);
            virtual_keyboard_draw();
        }
        screen_flip();

        const button_mask mask = action_wait(repeat);
        if (keyboard_active) {
            if (editor_keyboard_result(virtual_keyboard_input(mask))) {
                keyboard_active = false;
                release_wait(repeat);
            }
            continue;
        }
        switch (editor_key(mask)) {
        case EDITOR_QUIT:
            fatal_exit(0);
        case EDITOR_KEYBOARD:
            keyboard_active = true;
            release_wait(repeat);
            virtual_keyboard_input(0);  // the keyboard starts with no button held
            break;
        case EDITOR_LEAVE:
            if (editor_modified) editor_save();
            release_wait(repeat);
            screen_clear();
            return;
        default:
            break;
        }
    }
}
