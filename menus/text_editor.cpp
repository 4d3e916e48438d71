// Text editor (see text_editor.h): the document of screen lines, the file
// reader and writer, wrapping, the editing operations, the key table, the PC
// keys, the screen and the interactive loop.
//
// Wrapping: a file line is cut greedily into screen lines of at most 53
// characters, each ending at the last word start among its positions 1..53
// (where a non-blank follows a blank; the blanks stay at the end of the
// line before), or at 53 when there is none.
// Nothing is added or dropped, so the screen lines of a file line joined
// give it back. After an edit only the lines from the one before the edit on
// are cut again, and only until a new line starts where an old one after
// the edit started: from there the old lines are what cutting would give,
// so typing into a 1 MB line costs a few lines, not the whole line.
//
// Screen: 53 x 24 cells of the 6 x 10 menu font; cell (column, row) of the
// view is drawn at x = 1 + 6 * column, y = 10 * row. The cursor is a bar in
// the blank pixel column just left of its cell, so column 53 (after a full
// line) is still on the screen and does not scroll the view. Selected cells
// are filled light yellow with dark blue characters.
//
// Files are read whole (only a regular file, opened so that nothing waits:
// host/file_read.h; at most EDITOR_MAX_FILE_BYTES) and saved through the
// atomic writer (host/file_write.h), so a failed save leaves the old file
// whole. A file without any write permission is not replaced.
//
// PC keys: while the editor runs it is the button layer's text_input_sink.
// The sink only queues the keys it takes; the loop acts on them, repeats a
// held key after 0.4 s every 40 ms, and ignores the key-down repeats SDL may
// send.
//
// Time: button time stamps from buttons_poll and clock_ticks_ms / clock_delay_ms
// (host/clock.h), so headless runs on the virtual clock see the same repeats.
#include "menus/text_editor.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "controls/virtual_keyboard.h"
#include "core/settings.h"
#include "host/clock.h"
#include "host/draw.h"
#include "host/file_read.h"
#include "host/file_write.h"
#include "host/font.h"
#include "host/hardware.h"
#include "menus/menu.h"
#include "userdata/game_files.h"

editor_document_record editor_document;
clipboard_list clipboard;
editor_settings_record editor_settings;
uint16_t editor_colours[EDITOR_COLOUR_COUNT];
char editor_path[EDITOR_PATH_SIZE];
int32_t editor_modified;
editor_file_identity editor_file;

namespace {

// The editor's colours, r, g, b.
constexpr uint8_t palette[EDITOR_COLOUR_COUNT][3] = {
    {255, 255, 255},  // 0 white
    {0, 0, 0},        // 1 black: behind messages
    {0, 0, 85},       // 2 dark blue: selected characters
    {0, 170, 0},      // 3
    {170, 0, 0},      // 4
    {170, 85, 0},     // 5
    {170, 0, 170},    // 6
    {255, 170, 0},    // 7
    {255, 255, 85},   // 8 light yellow: the cells of the selection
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
    2,    // selection_text
    8,    // selection_back
};

constexpr char TAB = '\t';
constexpr uint8_t DEL_CHARACTER = 0x7F;
constexpr uint8_t FIRST_PRINTABLE = 0x20;
constexpr uint16_t LAST_LATIN1 = 0xFF;
constexpr uint8_t TAB_GLYPH = 1;           // a TAB is drawn as the diamond
constexpr uint8_t SPACE_GLYPH = ' ';
constexpr uint8_t UTF8_LEAD_C2 = 0xC2;     // two-byte codes the keyboard may give for Latin-1
constexpr uint8_t UTF8_LEAD_C3 = 0xC3;
constexpr int32_t MAX_TWO_BYTE_CODE = 0xFFFF;

constexpr uint32_t BLINK_MS = 500;           // the cursor toggles after more than this
constexpr uint32_t REPEAT_US = 150000;       // a held mask (or 0) acts again after this
constexpr uint32_t FAST_AFTER_US = 300000;   // held longer than this: ...
constexpr uint32_t FAST_REPEAT_US = 10000;   // ... it repeats this often
constexpr uint32_t PC_REPEAT_FIRST_US = 400000;  // a held PC key acts again after this ...
constexpr uint32_t PC_REPEAT_US = 40000;         // ... then this often
constexpr uint32_t IDLE_POLL_MS = 1;         // sleep between polls that bring nothing to do
constexpr int KEYBOARD_DX = 0, KEYBOARD_DY = 0;  // virtual_keyboard_place: the screen's bottom-right corner
constexpr int MESSAGE_Y = 110;               // messages are centred on this line
constexpr int PC_QUEUE_SIZE = 64;            // PC key events waiting for the loop

constexpr button_mask QUIT_CHORD = BUTTON_START | BUTTON_LTRIGGER | BUTTON_RTRIGGER;

bool colours_built = false;
bool keyboard_active = false;   // the virtual keyboard takes the buttons

// ---------------------------------------------------------------- lines

editor_document_record& doc() { return editor_document; }

uint8_t default_line_end() { return editor_settings.crlf_line_ends ? EDITOR_END_CRLF : EDITOR_END_LF; }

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
    l->ending = EDITOR_END_NONE;
    return l;
}

void line_free(editor_line* l)
{
    if (l == nullptr) return;
    std::free(l->text);
    std::free(l);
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

bool line_continues(int n)
{
    const editor_line* l = line_get(n);
    return l != nullptr && l->continues;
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
    if (l == nullptr || to <= from) return;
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

// Slots for needed lines; they double, up to max_lines.
bool slots_reserve(long needed)
{
    editor_document_record& d = doc();
    if (needed <= d.line_slots) return true;
    if (needed > d.max_lines) return false;
    long slots = d.line_slots > 0 ? d.line_slots : EDITOR_FIRST_SLOTS;
    while (slots < needed) slots *= 2;
    if (slots > d.max_lines) slots = d.max_lines;
    auto** grown = static_cast<editor_line**>(std::realloc(d.lines, size_t(slots) * sizeof *d.lines));
    if (grown == nullptr) return false;
    for (long i = d.line_slots; i < slots; ++i) grown[i] = nullptr;
    d.lines = grown;
    d.line_slots = int32_t(slots);
    return true;
}

// count empty slots at `at`; the lines from there move down. False (nothing
// changed) when max_lines or memory do not allow it.
bool slots_open(int at, int count)
{
    editor_document_record& d = doc();
    if (count <= 0) return true;
    if (!slots_reserve(long(d.used_lines) + count)) return false;
    std::memmove(&d.lines[at + count], &d.lines[at], size_t(d.used_lines - at) * sizeof d.lines[0]);
    for (int i = 0; i < count; ++i) d.lines[at + i] = nullptr;
    d.used_lines += count;
    return true;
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

// One empty line without a line end after the last (a document has at least one).
void empty_line_append()
{
    editor_document_record& d = doc();
    if (!slots_reserve(long(d.used_lines) + 1)) return;
    editor_line* l = line_make("", 0);
    if (l == nullptr) return;
    d.lines[d.used_lines++] = l;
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
    d.new_line_end = default_line_end();
}

void editor_ready()
{
    editor_document_record& d = doc();
    if (d.ready) return;
    editor_settings = FIXED_SETTINGS;
    d.max_columns = EDITOR_MAX_COLUMNS;
    d.max_lines = EDITOR_MAX_LINES;
    d.join_buffer = static_cast<char*>(std::malloc(EDITOR_JOIN_START));
    d.join_size = d.join_buffer ? EDITOR_JOIN_START : 0;
    d.ready = 1;
    document_clear();
    empty_line_append();
}

void colours_build()
{
    if (colours_built || screen_surface == nullptr) return;
    for (int i = 0; i < EDITOR_COLOUR_COUNT; ++i)
        editor_colours[i] = colour_rgb(palette[i][0], palette[i][1], palette[i][2]);
    colours_built = true;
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

bool clipboard_append(const char* text, int length, bool continues, uint8_t ending)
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
    item->line.ending = continues ? uint8_t(EDITOR_END_NONE) : ending;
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

size_t wrap_width()
{
    return size_t(editor_settings.word_wrap ? editor_settings.wrap_width : doc().max_columns);
}

// Length of the next screen line of a text longer than width: up to the
// last word start among positions 1..width, or width when there is none.
size_t break_find(const char* text, size_t width)
{
    for (size_t k = width; k >= 1; --k)
        if (wrap_space(text[k - 1]) && !wrap_space(text[k])) return k;
    return width;
}

// A file line of the reader as screen lines after the last one. EDITOR_OK,
// EDITOR_TOO_LARGE (the lines ran out) or EDITOR_NO_ROOM (memory).
int file_line_append(const char* text, size_t length, uint8_t ending)
{
    editor_document_record& d = doc();
    const size_t width = wrap_width();
    size_t p = 0;
    do {
        const size_t part = length - p <= width ? length - p : break_find(text + p, width);
        if (d.used_lines >= d.max_lines) return EDITOR_TOO_LARGE;
        if (!slots_reserve(long(d.used_lines) + 1)) return EDITOR_NO_ROOM;
        editor_line* l = line_make(text + p, part);
        if (l == nullptr) return EDITOR_NO_ROOM;
        p += part;
        l->continues = p < length ? 1 : 0;
        l->ending = l->continues ? uint8_t(EDITOR_END_NONE) : ending;
        d.lines[d.used_lines++] = l;
    } while (p < length);
    return EDITOR_OK;
}

// Cuts the screen lines from `start` on again, within their file line, and
// stops once a new line starts where an old one after edited_last started
// (and has text): the old lines from there are what cutting would give. The
// cursor stays on its character (at a line boundary: at the start of the
// line after it). Returns the last line written; on a failed allocation, or
// with no line slot left, the lines stay as they were (their text is whole
// either way) and the result is -1.
int rewrap(int start, int edited_last)
{
    editor_document_record& d = doc();
    if (start < 0 || start >= d.used_lines) return -1;
    int last = start;
    while (last + 1 < d.used_lines && line_continues(last)) ++last;
    const size_t width = wrap_width();

    std::vector<size_t> starts;  // offset of each old line taken, from `start`
    std::vector<size_t> ends;    // end offset of each new line
    size_t size = 0;
    int taken = start;  // next old line to take into join_buffer
    auto take = [&]() -> bool {
        const int length = line_length(taken);
        if (!join_reserve(size + size_t(length) + 1)) return false;
        if (length) std::memcpy(d.join_buffer + size, d.lines[taken]->text, size_t(length));
        starts.push_back(size);
        size += size_t(length);
        ++taken;
        return true;
    };
    if (!take()) return -1;
    int stop = last + 1;  // first old line kept
    size_t pos = 0, next_old = 1;
    for (;;) {
        while (taken <= last && size - pos <= width)
            if (!take()) return -1;
        if (taken > last && size - pos <= width) {
            ends.push_back(size);
            break;
        }
        pos += break_find(d.join_buffer + pos, width);
        ends.push_back(pos);
        while (next_old < starts.size() && starts[next_old] < pos) ++next_old;
        const int candidate = start + int(next_old);  // the old line starting at or after pos
        const size_t candidate_start = next_old < starts.size() ? starts[next_old] : size;
        if (candidate_start == pos && candidate <= last && candidate > edited_last && line_length(candidate) > 0) {
            stop = candidate;
            break;
        }
    }

    const int old_count = stop - start;
    const long count = long(ends.size());
    if (long(d.used_lines) - old_count + count > d.max_lines) return -1;
    const bool aligned = stop <= last;
    const uint8_t ending = aligned ? uint8_t(EDITOR_END_NONE) : d.lines[last]->ending;

    std::vector<editor_line*> fresh(size_t(count), nullptr);
    for (long i = 0; i < count; ++i) {
        const size_t from = i == 0 ? 0 : ends[size_t(i - 1)];
        fresh[size_t(i)] = line_make(d.join_buffer + from, ends[size_t(i)] - from);
        if (fresh[size_t(i)] == nullptr) {
            for (long k = 0; k < i; ++k) line_free(fresh[size_t(k)]);
            return -1;
        }
        const bool final_line = i + 1 == count && !aligned;
        fresh[size_t(i)]->continues = final_line ? 0 : 1;
        fresh[size_t(i)]->ending = final_line ? ending : uint8_t(EDITOR_END_NONE);
    }
    if (count > old_count && !slots_reserve(long(d.used_lines) + count - old_count)) {
        for (editor_line* l : fresh) line_free(l);
        return -1;
    }

    // The cursor: its offset in the taken text, then the new line holding it.
    long cursor_line = -1, cursor_column = 0;
    if (d.cursor_line >= start && d.cursor_line < stop) {
        const int length = line_length(d.cursor_line);
        const size_t offset = starts[size_t(d.cursor_line - start)] +
                              size_t(d.cursor_column < length ? d.cursor_column : length);
        for (long i = 0; i < count && cursor_line < 0; ++i) {
            const size_t from = i == 0 ? 0 : ends[size_t(i - 1)];
            if (offset < ends[size_t(i)]) {
                cursor_line = start + i;
                cursor_column = long(offset - from);
            }
        }
        if (cursor_line < 0) {
            if (aligned) {
                cursor_line = start + count;
                cursor_column = 0;
            } else {
                cursor_line = start + count - 1;
                cursor_column = long(size - (count > 1 ? ends[size_t(count - 2)] : 0));
            }
        }
    }

    for (int i = 0; i < old_count; ++i) {
        line_free(d.lines[start + i]);
        d.lines[start + i] = nullptr;
    }
    if (count > old_count) slots_open(start + old_count, int(count - old_count));
    else slots_close(start + int(count), old_count - int(count));
    for (long i = 0; i < count; ++i) d.lines[start + i] = fresh[size_t(i)];

    if (cursor_line >= 0) {
        d.cursor_line = int32_t(cursor_line);
        d.cursor_column = int32_t(cursor_column);
    } else if (d.cursor_line >= stop) {
        d.cursor_line += int32_t(count - old_count);
    }
    return start + int(count) - 1;
}

// After an edit of the lines first..last: from the line before them within
// their file line.
int rewrap_edited(int first, int last)
{
    if (first > 0 && line_continues(first - 1)) --first;
    return rewrap(first, last);
}

// ---------------------------------------------------------------- files

// The file's bytes, whole, into data (malloc'd; the caller frees it).
// EDITOR_OK, EDITOR_NO_FILE, EDITOR_READ_FAILED or EDITOR_TOO_LARGE.
int file_bytes_read(const char* path, char*& data, size_t& size)
{
    data = nullptr;
    size = 0;
    const int fd = file_open_regular(path);
    if (fd < 0) return errno == ENOENT ? EDITOR_NO_FILE : EDITOR_READ_FAILED;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        ::close(fd);
        return EDITOR_READ_FAILED;
    }
    if (st.st_size < 0 || uint64_t(st.st_size) > EDITOR_MAX_FILE_BYTES) {
        ::close(fd);
        return EDITOR_TOO_LARGE;
    }
    size_t capacity = size_t(st.st_size) + 1;  // one more: a file that grew is seen
    int result = EDITOR_OK;
    for (;;) {
        if (size == capacity) {
            if (capacity > EDITOR_MAX_FILE_BYTES) {
                result = EDITOR_TOO_LARGE;
                break;
            }
            capacity *= 2;
        }
        char* grown = static_cast<char*>(std::realloc(data, capacity));
        if (grown == nullptr) {
            result = EDITOR_READ_FAILED;
            break;
        }
        data = grown;
        const ssize_t got = ::read(fd, data + size, capacity - size);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            result = EDITOR_READ_FAILED;
            break;
        }
        if (got == 0) break;
        size += size_t(got);
    }
    ::close(fd);
    if (result == EDITOR_OK && size > EDITOR_MAX_FILE_BYTES) result = EDITOR_TOO_LARGE;
    if (result != EDITOR_OK) {
        std::free(data);
        data = nullptr;
        size = 0;
    }
    return result;
}

// The document from bytes: each file line, up to an LF, CR LF or lone CR,
// with its ending; the text after the last line end is the last line
// (empty when the file ends with a line end, or is empty).
int document_parse(const char* data, size_t size)
{
    editor_document_record& d = doc();
    document_clear();
    bool first_end = true;
    size_t p = 0;
    int result = EDITOR_OK;
    for (;;) {
        size_t e = p;
        while (e < size && data[e] != '\n' && data[e] != '\r') ++e;
        uint8_t ending = EDITOR_END_NONE;
        size_t next = size;
        if (e < size && data[e] == '\n') {
            ending = EDITOR_END_LF;
            next = e + 1;
        } else if (e < size) {
            const bool lf = e + 1 < size && data[e + 1] == '\n';
            ending = lf ? EDITOR_END_CRLF : EDITOR_END_CR;
            next = e + (lf ? 2 : 1);
        }
        if (ending != EDITOR_END_NONE && first_end) {
            d.new_line_end = ending;
            first_end = false;
        }
        result = file_line_append(data + p, e - p, ending);
        if (result != EDITOR_OK || ending == EDITOR_END_NONE) break;
        p = next;
    }
    if (result != EDITOR_OK) {
        document_clear();
        empty_line_append();
    }
    d.cursor_line = d.cursor_column = 0;
    editor_modified = 0;
    return result;
}

bool path_usable(const char* path)
{
    return path != nullptr && path[0] != 0 && std::strlen(path) < size_t(EDITOR_PATH_SIZE);
}

editor_file_identity identity_of(const char* path)
{
    editor_file_identity id{};
    struct stat st;
    if (path[0] == 0 || stat(path, &st) != 0) return id;
    id.known = 1;
    id.device = uint64_t(st.st_dev);
    id.inode = uint64_t(st.st_ino);
    id.size = int64_t(st.st_size);
    id.modified_s = int64_t(st.st_mtim.tv_sec);
    id.modified_ns = int64_t(st.st_mtim.tv_nsec);
    return id;
}

bool identity_same(const editor_file_identity& a, const editor_file_identity& b)
{
    if (a.known != b.known) return false;
    return !a.known || (a.device == b.device && a.inode == b.inode && a.size == b.size &&
                        a.modified_s == b.modified_s && a.modified_ns == b.modified_ns);
}

// comments_available follows only the current game's comment file.
bool is_comment_file(const char* path)
{
    char found[SETTINGS_PATH_MAX + GAME_NAME_SIZE + 16];
    comment_file_find(game_name, found, sizeof found);
    if (std::strcmp(path, found) == 0) return true;
    char exact[sizeof found];
    std::snprintf(exact, sizeof exact, "%s/txt/%s.txt", cpc_settings.home_dir, game_name);
    return std::strcmp(path, exact) == 0;
}

bool comment_file_present()
{
    char found[SETTINGS_PATH_MAX + GAME_NAME_SIZE + 16];
    return comment_file_find(game_name, found, sizeof found);
}

bool document_empty()
{
    const editor_document_record& d = doc();
    return d.used_lines == 0 || (d.used_lines == 1 && line_length(0) == 0);
}

const char* ending_bytes(uint8_t ending)
{
    switch (ending) {
    case EDITOR_END_LF: return "\n";
    case EDITOR_END_CR: return "\r";
    case EDITOR_END_CRLF: return "\r\n";
    default: return "";
    }
}

// The document's bytes into a save.
void document_write(file_writer& w)
{
    const editor_document_record& d = doc();
    for (int n = 0; n < d.used_lines; ++n) {
        const editor_line* l = d.lines[n];
        if (l->length) file_write_bytes(w, l->text, l->length);
        if (!l->continues) file_write_text(w, "%s", ending_bytes(l->ending));
    }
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

// Across a soft line end the cursor steps over the one position the two
// lines share (the end of the one, the start of the other).
int action_left()
{
    editor_document_record& d = doc();
    if (d.cursor_column > 0) {
        --d.cursor_column;
    } else if (d.cursor_line > 0 && editor_settings.cursor_crosses) {
        --d.cursor_line;
        const int length = line_length(d.cursor_line);
        d.cursor_column = line_continues(d.cursor_line) && length > 0 ? length - 1 : length;
    }
    return EDITOR_STAY;
}

int action_right()
{
    editor_document_record& d = doc();
    const int length = line_length(d.cursor_line);
    const int end = line_continues(d.cursor_line) && length > 0 ? length - 1 : length;
    if (d.cursor_column < end) {
        ++d.cursor_column;
    } else if (d.cursor_line + 1 < d.used_lines && editor_settings.cursor_crosses) {
        ++d.cursor_line;
        d.cursor_column = 0;
    } else if (d.cursor_column < length) {
        ++d.cursor_column;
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

int action_document_end()
{
    doc().cursor_line = doc().used_lines - 1;
    doc().cursor_column = line_length(doc().cursor_line);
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
    rewrap_edited(d.cursor_line, d.cursor_line);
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

// A line split at the cursor with `ending`; the cursor goes to the start of
// the new line. Both file lines are cut again.
bool split_at_cursor(uint8_t ending)
{
    editor_document_record& d = doc();
    if (editor_split(d.cursor_line, d.cursor_column) != EDITOR_OK) return false;
    d.lines[d.cursor_line]->ending = ending;
    ++d.cursor_line;
    d.cursor_column = 0;
    rewrap_edited(d.cursor_line - 1, d.cursor_line - 1);  // the cursor, below it, moves with its line
    rewrap(d.cursor_line, d.cursor_line);
    return true;
}

// A line end at the cursor. At column 0 of a soft-wrapped line that ends
// the line above instead of leaving an empty line in the file line.
int action_new_line()
{
    split_at_cursor(doc().new_line_end);
    return EDITOR_STAY;
}

int action_backspace()
{
    editor_document_record& d = doc();
    if (has_selection()) return action_cut();
    const int line = d.cursor_line;
    if (d.cursor_column > 0) {
        editor_line* l = line_get(line);
        if (l && d.cursor_column <= l->length) {
            line_erase(l, d.cursor_column - 1, d.cursor_column);
            changed();
        }
        --d.cursor_column;
        rewrap_edited(line, line);
    } else if (line > 0 && line_continues(line - 1)) {
        // The character before the cursor is the last of the line above.
        editor_line* above = line_get(line - 1);
        d.cursor_line = line - 1;
        if (above->length > 0) {
            line_erase(above, above->length - 1, above->length);
            d.cursor_column = above->length;
        } else {
            slots_close(line - 1, 1);
            d.cursor_column = 0;
        }
        changed();
        rewrap_edited(d.cursor_line, d.cursor_line);
    } else if (line > 0) {
        if (editor_join(line) == EDITOR_OK) rewrap_edited(d.cursor_line, d.cursor_line);
    }
    return EDITOR_STAY;
}

int action_delete()
{
    editor_document_record& d = doc();
    if (has_selection()) return action_cut();
    const int line = d.cursor_line;
    editor_line* l = line_get(line);
    if (l && d.cursor_column < l->length) {
        line_erase(l, d.cursor_column, d.cursor_column + 1);
        changed();
        rewrap_edited(line, line);
    } else if (l && l->continues && d.cursor_column == l->length) {
        // The character under the cursor is the first of the line below.
        editor_line* below = line_get(line + 1);
        if (below->length > 0) {
            line_erase(below, 0, 1);
        } else {
            l->continues = below->continues;
            l->ending = below->ending;
            slots_close(line + 1, 1);
        }
        changed();
        rewrap_edited(line, line + 1);
    } else if (line + 1 < d.used_lines) {
        if (editor_join(line + 1) == EDITOR_OK) rewrap_edited(d.cursor_line, d.cursor_line);
    }
    return EDITOR_STAY;
}

int action_clear_line()
{
    editor_document_record& d = doc();
    if (line_length(d.cursor_line) == 0) {  // nothing to clear: the file stays as it is
        d.cursor_column = 0;
        return EDITOR_STAY;
    }
    line_truncate(line_get(d.cursor_line), 0);
    d.cursor_column = 0;
    changed();
    rewrap_edited(d.cursor_line, d.cursor_line);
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

// A cursor move by a PC key: with Shift the selection grows from where the
// cursor was, without it a selection ends.
int pc_move(int (*action)(), action_kind kind, bool shift)
{
    editor_document_record& d = doc();
    if (!shift) d.selecting = 0;
    else if (!d.selecting) action_selection_toggle();
    return act(action, kind);
}

bool is_modifier_key(uint16_t sym) { return sym >= HOST_KEY_NUMLOCK && sym <= HOST_KEY_LAST_MODIFIER; }

// ---------------------------------------------------------------- the loop

// PC key events the sink took, waiting for the loop.
struct pc_key_event {
    uint16_t sym, unicode, modifiers;
    bool down;
};

struct pc_keys_state {
    pc_key_event queue[PC_QUEUE_SIZE];  // ring: first at head
    int head, count;
    bool taken[HOST_KEY_COUNT];         // a press the sink took: its release is taken too
    bool held;                          // key below is down and repeats
    pc_key_event key;
    uint32_t acted_us;                  // time stamp of its last action
    bool repeating;                     // it has repeated once: the short period
};
pc_keys_state pc_keys;

bool text_sink(uint16_t sym, uint16_t unicode, uint16_t modifiers, bool down)
{
    if (sym >= HOST_KEY_COUNT) return false;
    if (down) {
        if (!editor_pc_key_taken(sym, unicode, modifiers)) return false;
        pc_keys.taken[sym] = true;
    } else {
        if (!pc_keys.taken[sym]) return false;
        pc_keys.taken[sym] = false;
    }
    if (pc_keys.count < PC_QUEUE_SIZE) {
        pc_keys.queue[(pc_keys.head + pc_keys.count) % PC_QUEUE_SIZE] = {sym, unicode, modifiers, down};
        ++pc_keys.count;
    }
    return true;
}

// What the loop acts on next: a PC key (already acted on) or a button mask.
struct editor_input {
    bool pc_key;
    int pc_result;      // editor_pc_key's result
    button_mask mask;
};

// Polls until a PC key acts or the repeat rule lets a mask act, sleeping
// between idle polls.
editor_input input_wait(editor_repeat_state& repeat)
{
    button_sample sample{};
    for (;;) {
        buttons_poll(sample);
        if (!keyboard_types_cpc) pc_keys.held = false;  // keys are buttons again
        if (pc_keys.count > 0) {
            const pc_key_event e = pc_keys.queue[pc_keys.head];
            pc_keys.head = (pc_keys.head + 1) % PC_QUEUE_SIZE;
            --pc_keys.count;
            if (!e.down) {
                if (pc_keys.held && pc_keys.key.sym == e.sym) pc_keys.held = false;
                continue;
            }
            if (pc_keys.held && pc_keys.key.sym == e.sym) continue;  // the window system's own repeat
            if (!is_modifier_key(e.sym)) {
                pc_keys.held = true;
                pc_keys.key = e;
                pc_keys.acted_us = sample.time_us;
                pc_keys.repeating = false;
            }
            return {true, editor_pc_key(e.sym, e.unicode, e.modifiers), 0};
        }
        if (pc_keys.held && pc_keys.key.sym != HOST_KEY_ESCAPE) {
            const uint32_t period = pc_keys.repeating ? PC_REPEAT_US : PC_REPEAT_FIRST_US;
            if (sample.time_us - pc_keys.acted_us >= period) {
                pc_keys.acted_us = sample.time_us;
                pc_keys.repeating = true;
                return {true, editor_pc_key(pc_keys.key.sym, pc_keys.key.unicode, pc_keys.key.modifiers), 0};
            }
        }
        const button_mask mask = sample.buttons & BUTTON_ALL;
        if (editor_repeat_due(repeat, mask, sample.time_us)) return {false, EDITOR_STAY, mask};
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

// A red message over the editor (or its bare background), for a second.
void message_show(const char* text, bool with_document)
{
    if (screen_surface == nullptr) return;
    colours_build();
    if (with_document) editor_draw();
    else help_background_show();
    const int width = int(std::strlen(text)) * font_width;
    const int x = (SCREEN_WIDTH - width) / 2, y = MESSAGE_Y;
    const uint16_t black = editor_colours[COLOUR_BLACK];
    rect_fill(x - 4, y - 3, width + 7, font_height + 5, black, 0);
    text_draw(x, y, text, menu_rgb(MENU_RED), black);
    menu_message_wait();
}

}  // namespace

// ---------------------------------------------------------------- interface

const char* editor_line_text(int line)
{
    const editor_line* l = line_get(line);
    return l ? l->text : "";
}

int editor_line_length(int line) { return line_length(line); }

bool editor_line_continues(int line) { return line_continues(line); }

int editor_line_ending(int line)
{
    const editor_line* l = line_get(line);
    return l && !l->continues ? int(l->ending) : int(EDITOR_END_NONE);
}

int editor_load(const char* path)
{
    if (!path_usable(path)) return EDITOR_BAD_PATH;
    editor_ready();
    char* data = nullptr;
    size_t size = 0;
    const int read = file_bytes_read(path, data, size);
    if (read == EDITOR_READ_FAILED || read == EDITOR_TOO_LARGE) return read;
    std::snprintf(editor_path, sizeof editor_path, "%s", path);
    const int parsed = document_parse(data, size);
    std::free(data);
    if (parsed != EDITOR_OK) {
        editor_path[0] = 0;
        editor_file = {};
        return parsed;
    }
    // A new file's one line has a line end, as every line the user ends.
    if (read == EDITOR_NO_FILE) doc().lines[0]->ending = doc().new_line_end;
    editor_file = identity_of(editor_path);
    return read;
}

int editor_text_load(const char* data, size_t size)
{
    editor_ready();
    editor_path[0] = 0;
    editor_file = {};
    if (size > EDITOR_MAX_FILE_BYTES) {
        document_parse(nullptr, 0);
        return EDITOR_TOO_LARGE;
    }
    return document_parse(data, data ? size : 0);
}

size_t editor_text(char* out, size_t size)
{
    editor_ready();
    const editor_document_record& d = doc();
    size_t total = 0;
    const auto put = [&](const char* bytes, size_t count) {
        if (total < size) std::memcpy(out + total, bytes, count < size - total ? count : size - total);
        total += count;
    };
    for (int n = 0; n < d.used_lines; ++n) {
        const editor_line* l = d.lines[n];
        put(l->text, l->length);
        if (!l->continues) put(ending_bytes(l->ending), std::strlen(ending_bytes(l->ending)));
    }
    return total;
}

bool editor_file_changed()
{
    return !identity_same(identity_of(editor_path), editor_file);
}

int editor_save()
{
    editor_ready();
    if (!path_usable(editor_path)) return EDITOR_BAD_PATH;
    const bool comment = is_comment_file(editor_path);
    // Through a symbolic link: the file it names (the writer replaces that one).
    struct stat st;
    const bool exists = stat(editor_path, &st) == 0;
    if (exists && (st.st_mode & 0222) == 0) return EDITOR_READ_ONLY;
    if (document_empty()) {
        if (exists && std::remove(editor_path) != 0) return EDITOR_WRITE_FAILED;
        editor_modified = 0;
        editor_file = identity_of(editor_path);
        if (comment) comments_available = comment_file_present() ? 1 : 0;
        return EDITOR_OK;
    }
    file_writer w;
    file_write_open(w, editor_path);
    document_write(w);
    if (!file_write_commit(w)) return EDITOR_WRITE_FAILED;
    editor_modified = 0;
    editor_file = identity_of(editor_path);
    if (comment) comments_available = 1;
    return EDITOR_OK;
}

int editor_wrap(int line)
{
    editor_ready();
    if (line < 0 || line >= doc().used_lines) return -1;
    int first = line;
    while (first > 0 && line_continues(first - 1)) --first;
    const int last = rewrap(first, INT_MAX);
    if (last >= 0) return last;
    int end = line;
    while (line_continues(end)) ++end;
    return end;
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

    editor_line* l = d.lines[line];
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
    const int at = column < l->length ? column : l->length;
    editor_line* tail = line_make(l->text + at, size_t(l->length - at));
    if (tail == nullptr) return EDITOR_NO_ROOM;
    if (!slots_open(line + 1, 1)) {
        line_free(tail);
        return EDITOR_NO_ROOM;
    }
    tail->continues = l->continues;
    tail->ending = l->ending;
    l->continues = 0;
    l->ending = d.new_line_end;
    line_truncate(l, at);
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
    editor_line* above = d.lines[line - 1];
    const int add = below->length;
    const int join_point = above->length;
    int fit = d.max_columns - join_point;
    if (fit > add) fit = add;
    if (fit > 0 && !line_insert(above, join_point, below->text, fit)) return EDITOR_NO_ROOM;
    if (fit == add) {
        above->continues = below->continues;
        above->ending = below->ending;
        slots_close(line, 1);
    } else {
        line_erase(below, 0, fit);  // what does not fit stays on the next screen line
        above->continues = 1;
        above->ending = EDITOR_END_NONE;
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
        const bool continues = n < d.sel_end_line && line_continues(n);
        if (!clipboard_append(d.lines[n]->text + from, to - from, continues, uint8_t(editor_line_ending(n)))) {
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
    const int start_line = d.sel_start_line, end_line = d.sel_end_line < d.used_lines ? d.sel_end_line : d.used_lines - 1;
    const int start_column = d.sel_start_column, end_column = d.sel_end_column;
    const int result = editor_copy();
    if (result != EDITOR_OK) return result;

    editor_line* first = d.lines[start_line];
    const int keep = start_column < first->length ? start_column : first->length;
    if (start_line == end_line) {
        const int to = end_column + 1 < first->length ? end_column + 1 : first->length;
        line_erase(first, keep, to);
    } else {
        editor_line* last = d.lines[end_line];
        const int rest_from = end_column + 1 < last->length ? end_column + 1 : last->length;
        const int rest = last->length - rest_from;
        line_truncate(first, keep);
        if (keep + rest <= d.max_columns && line_insert(first, keep, last->text + rest_from, rest)) {
            first->continues = last->continues;
            first->ending = last->ending;
            slots_close(start_line + 1, end_line - start_line);
        } else {
            // Too long for one line: the rest of the last line goes on in the next screen line.
            line_erase(last, 0, rest_from);
            first->continues = 1;
            first->ending = EDITOR_END_NONE;
            slots_close(start_line + 1, end_line - start_line - 1);
        }
    }
    d.cursor_line = start_line;
    d.cursor_column = keep;
    changed();
    rewrap_edited(start_line, start_line);
    return EDITOR_OK;
}

// The copied lines go in as lines of their own between the text before the
// cursor and the text after it (soft-wrapped ones joined with nothing, the
// others with their own line end), then each file line touched is cut again
// once: a paste costs its size, not its size times the lines after it.
int editor_paste()
{
    editor_ready();
    editor_document_record& d = doc();
    if (d.selecting) return EDITOR_SELECTION_ACTIVE;
    if (clipboard.head == nullptr) return EDITOR_OK;
    editor_line* l = d.lines[d.cursor_line];
    if (d.cursor_column > l->length) {  // pad up to the cursor
        if (!line_reserve(l, d.cursor_column)) return EDITOR_NO_ROOM;
        std::memset(l->text + l->length, ' ', size_t(d.cursor_column - l->length));
        l->length = uint16_t(d.cursor_column);
        l->text[l->length] = 0;
    }
    const int count = clipboard.count + 1;  // the copied lines and the text after the cursor
    std::vector<editor_line*> fresh;
    int hard_ends = 0;
    for (const clipboard_item* item = clipboard.head; item != nullptr; item = item->next) {
        editor_line* copy = line_make(item->line.text, item->line.length);
        if (copy != nullptr) {
            const bool soft = item->line.continues || item->next == nullptr;
            copy->continues = soft ? 1 : 0;
            copy->ending = soft ? uint8_t(EDITOR_END_NONE)
                                : item->line.ending != EDITOR_END_NONE ? item->line.ending : d.new_line_end;
            hard_ends += soft ? 0 : 1;
        }
        fresh.push_back(copy);
    }
    fresh.push_back(line_make(l->text + d.cursor_column, size_t(l->length - d.cursor_column)));
    bool made = true;
    for (editor_line* f : fresh) made = made && f != nullptr;
    if (!made || long(fresh.size()) != count || !slots_open(d.cursor_line + 1, count)) {
        for (editor_line* f : fresh) line_free(f);
        return EDITOR_NO_ROOM;
    }
    editor_line* tail = fresh.back();
    tail->continues = l->continues;
    tail->ending = l->ending;
    line_truncate(l, d.cursor_column);
    l->continues = 1;
    l->ending = EDITOR_END_NONE;
    const int first = d.cursor_line;
    for (int i = 0; i < count; ++i) d.lines[first + 1 + i] = fresh[size_t(i)];
    changed();
    // The cursor at the start of the text that was after it: the end of the paste.
    d.cursor_line = first + count;
    d.cursor_column = 0;
    int n = first;
    while (n > 0 && line_continues(n - 1)) --n;
    for (int k = 0; k <= hard_ends && n >= 0 && n < d.used_lines; ++k) {
        const int last = rewrap(n, INT_MAX);
        if (last < 0) break;  // out of memory: the text is whole, only wider than the screen
        n = last + 1;
    }
    return EDITOR_OK;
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

bool editor_pc_key_taken(uint16_t sym, uint16_t unicode, uint16_t modifiers)
{
    switch (sym) {
    case HOST_KEY_BACKSPACE: case HOST_KEY_TAB: case HOST_KEY_RETURN: case HOST_KEY_ESCAPE:
    case HOST_KEY_DELETE: case HOST_KEY_KP_ENTER: case HOST_KEY_UP: case HOST_KEY_DOWN:
    case HOST_KEY_RIGHT: case HOST_KEY_LEFT: case HOST_KEY_INSERT: case HOST_KEY_HOME:
    case HOST_KEY_END: case HOST_KEY_PAGEUP: case HOST_KEY_PAGEDOWN:
        return true;
    default:
        break;
    }
    if (is_modifier_key(sym)) return true;             // Shift alone is no SELECT here
    if (modifiers & HOST_KEY_MOD_CTRL) return sym >= 'a' && sym <= 'z';
    return unicode >= FIRST_PRINTABLE && unicode != DEL_CHARACTER;
}

int editor_pc_key(uint16_t sym, uint16_t unicode, uint16_t modifiers)
{
    editor_ready();
    const bool shift = (modifiers & HOST_KEY_MOD_SHIFT) != 0;
    if (modifiers & HOST_KEY_MOD_CTRL) {
        switch (sym) {
        case 'c': return act(action_copy, KIND_NONE);
        case 'x': return act(action_cut, KIND_COLUMN);
        case 'v': return act(action_paste, KIND_COLUMN);
        case HOST_KEY_HOME: return pc_move(action_document_start, KIND_COLUMN, shift);
        case HOST_KEY_END: return pc_move(action_document_end, KIND_LINE_END, shift);
        case HOST_KEY_LEFT: return pc_move(action_word_left, KIND_COLUMN, shift);
        case HOST_KEY_RIGHT: return pc_move(action_word_right, KIND_COLUMN, shift);
        default:
            if (sym >= 'a' && sym <= 'z') return EDITOR_STAY;
            break;
        }
    }
    switch (sym) {
    case HOST_KEY_ESCAPE: return EDITOR_LEAVE;
    case HOST_KEY_RETURN: case HOST_KEY_KP_ENTER: return act(action_new_line, KIND_COLUMN);
    case HOST_KEY_BACKSPACE: return act(action_backspace, KIND_COLUMN);
    case HOST_KEY_DELETE: return act(action_delete, KIND_COLUMN);
    case HOST_KEY_TAB: return act(action_tab, KIND_COLUMN);
    case HOST_KEY_UP: return pc_move(action_up, KIND_VERTICAL, shift);
    case HOST_KEY_DOWN: return pc_move(action_down, KIND_VERTICAL, shift);
    case HOST_KEY_LEFT: return pc_move(action_left, KIND_COLUMN, shift);
    case HOST_KEY_RIGHT: return pc_move(action_right, KIND_COLUMN, shift);
    case HOST_KEY_HOME: return pc_move(action_line_start, KIND_COLUMN, shift);
    case HOST_KEY_END: return pc_move(action_line_end, KIND_LINE_END, shift);
    case HOST_KEY_PAGEUP: return pc_move(action_page_up, KIND_VERTICAL, shift);
    case HOST_KEY_PAGEDOWN: return pc_move(action_page_down, KIND_VERTICAL, shift);
    default: break;
    }
    if (unicode >= FIRST_PRINTABLE && unicode != DEL_CHARACTER && unicode <= LAST_LATIN1) {
        typed_code = unicode;
        return act(action_type, KIND_COLUMN);
    }
    return EDITOR_STAY;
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
    const uint16_t selected_text = editor_colours[s.selection_text];
    const uint16_t selected_back = editor_colours[s.selection_back];
    const int x0 = SCREEN_WIDTH / 2 - font_width / 2 * s.visible_columns;
    const int y0 = SCREEN_HEIGHT / 2 - font_height / 2 * s.visible_rows;

    for (int row = 0; row < s.visible_rows; ++row) {
        const int line = d.top_line + row;
        if (line >= d.used_lines) break;
        const editor_line* l = d.lines[line];
        for (int column = 0; column < s.visible_columns; ++column) {
            const int c = d.left_column + column;
            if (c >= l->length) break;
            const uint8_t byte = uint8_t(l->text[c]);
            const uint8_t glyph = byte == uint8_t(TAB) ? TAB_GLYPH
                                  : byte < FIRST_PRINTABLE || byte == DEL_CHARACTER ? SPACE_GLYPH
                                                                                     : byte;
            const int x = x0 + font_width * column, y = y0 + font_height * row;
            if (in_selection(line, c)) glyph_draw(x, y, selected_text, selected_back, glyph, 1, 1);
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
    editor_repeat_state repeat{};
    if (!path_usable(path)) {
        message_show("Can't load file !", false);
        release_wait(repeat);
        screen_clear();
        return;
    }
    release_wait(repeat);
    editor_ready();
    colours_build();
    if (std::strcmp(path, editor_path) != 0 || (!editor_modified && editor_file_changed())) {
        const int loaded = editor_load(path);
        if (loaded != EDITOR_OK && loaded != EDITOR_NO_FILE) {
            message_show(loaded == EDITOR_TOO_LARGE ? "File too large to edit !" : "Can't load file !", false);
            release_wait(repeat);
            screen_clear();
            return;
        }
    }
    keyboard_active = false;
    view_follow();
    pc_keys = {};
    bool (*const outer_sink)(uint16_t, uint16_t, uint16_t, bool) = text_input_sink;
    text_input_sink = text_sink;
    bool save_failed = false;  // a leave found the file unwritable: the next one leaves anyway

    for (;;) {
        editor_draw();
        if (keyboard_active) {
            virtual_keyboard_place(KEYBOARD_DX, KEYBOARD_DY);
            virtual_keyboard_draw();
        }
        screen_flip();

        const editor_input in = input_wait(repeat);
        int result;
        if (in.pc_key) {
            result = in.pc_result;
        } else if (keyboard_active) {
            if (editor_keyboard_result(virtual_keyboard_input(in.mask))) {
                keyboard_active = false;
                release_wait(repeat);
            }
            continue;
        } else if ((in.mask & BUTTON_START) && !(in.mask & ~QUIT_CHORD) && in.mask != QUIT_CHORD) {
            // START, maybe with a shoulder button: the rest of START+LTRIGGER+
            // RTRIGGER may follow, in any order; START alone then opens the
            // keyboard as ever. (The shoulder buttons alone are modifiers here.)
            button_mask seen = 0;
            result = editor_key(menu_chord_wait(in.mask, QUIT_CHORD, seen) ? QUIT_CHORD : seen);
        } else {
            result = editor_key(in.mask);
        }
        switch (result) {
        case EDITOR_QUIT:
            text_input_sink = outer_sink;
            fatal_exit(0);
        case EDITOR_KEYBOARD:
            keyboard_active = true;
            release_wait(repeat);
            virtual_keyboard_input(0);  // the keyboard starts with no button held
            break;
        case EDITOR_LEAVE:
            if (editor_modified && editor_save() != EDITOR_OK) {
                message_show("Can't save file !", true);
                if (!save_failed) {
                    save_failed = true;
                    release_wait(repeat);
                    break;
                }
            }
            text_input_sink = outer_sink;
            release_wait(repeat);
            screen_clear();
            return;
        default:
            break;
        }
    }
}
