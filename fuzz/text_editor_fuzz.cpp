// libFuzzer target for the text editor: its file reader (editor_text_load),
// the editing operations behind the keys, the keyboard codes and the PC keys,
// and its writer (editor_save into a mkdtemp directory, read back with
// editor_load).
//
// Input: byte 0 gives the number of edit bytes (0..63) at the end of the
// input; the bytes between are the file. An edit byte with bit 7 set is a
// keyboard code (its low 7 bits); with bit 6 set a PC key of the table
// below; any other one a button mask from the table below.
//
// Checks (abort on failure): the document read gives back the file byte for
// byte; after every edit the document keeps its limits (slots, line lengths
// and terminators, screen lines no wider than the wrap width, no empty or
// line-ended soft line, a line end on every line but the last) and the
// cursor and view stay inside them; after the edits the screen lines are
// those a fresh read of the same bytes gives (wrapping again after an edit
// stops early only where nothing would change), unless a line ended by CR
// comes right before an empty line ended by LF (the two read back as one,
// ended by CR LF); a saved document reads back as the same bytes.
//
// Seeds: TEXT_EDITOR_FUZZ_WRITE_SEEDS=<dir> ./text_editor_fuzz writes a few
// inputs (comment text, long lines, TABs, CR-only and binary files) and exits.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/buttons.h"
#include "menus/text_editor.h"
#include "fuzz/fuzz_files.h"

namespace {

constexpr size_t EDIT_COUNT_MASK = 0x3F;
constexpr uint8_t KEYBOARD_BIT = 0x80;
constexpr int WRAP_WIDTH = 53;
constexpr int VIEW_COLUMNS = 53;
constexpr int VIEW_ROWS = 24;

// Every key of the editor that stays in it (not START, not SELECT alone).
constexpr button_mask edit_masks[] = {
    BUTTON_UP, BUTTON_DOWN, BUTTON_LEFT, BUTTON_RIGHT, BUTTON_Y, BUTTON_A, BUTTON_B, BUTTON_X, 0,
    BUTTON_RTRIGGER | BUTTON_UP, BUTTON_RTRIGGER | BUTTON_DOWN, BUTTON_RTRIGGER | BUTTON_LEFT,
    BUTTON_RTRIGGER | BUTTON_RIGHT, BUTTON_RTRIGGER | BUTTON_SELECT, BUTTON_RTRIGGER | BUTTON_Y,
    BUTTON_RTRIGGER | BUTTON_X, BUTTON_RTRIGGER | BUTTON_B, BUTTON_RTRIGGER | BUTTON_A,
    BUTTON_LTRIGGER | BUTTON_UP, BUTTON_LTRIGGER | BUTTON_DOWN, BUTTON_LTRIGGER | BUTTON_LEFT,
    BUTTON_LTRIGGER | BUTTON_RIGHT, BUTTON_RTRIGGER | BUTTON_SELECT,
};
constexpr size_t EDIT_MASK_COUNT = sizeof edit_masks / sizeof edit_masks[0];

constexpr uint8_t PC_KEY_BIT = 0x40;

// PC keys: sym, unicode, modifiers.
struct pc_key {
    uint16_t sym, unicode, modifiers;
};
constexpr pc_key pc_keys[] = {
    {HOST_KEY_LEFT, 0, 0}, {HOST_KEY_RIGHT, 0, 0}, {HOST_KEY_UP, 0, 0}, {HOST_KEY_DOWN, 0, 0},
    {HOST_KEY_LEFT, 0, HOST_KEY_MOD_SHIFT}, {HOST_KEY_RIGHT, 0, HOST_KEY_MOD_SHIFT},
    {HOST_KEY_DOWN, 0, HOST_KEY_MOD_SHIFT}, {HOST_KEY_HOME, 0, 0}, {HOST_KEY_END, 0, 0},
    {HOST_KEY_HOME, 0, HOST_KEY_MOD_CTRL}, {HOST_KEY_END, 0, HOST_KEY_MOD_CTRL},
    {HOST_KEY_PAGEUP, 0, 0}, {HOST_KEY_PAGEDOWN, 0, HOST_KEY_MOD_SHIFT}, {HOST_KEY_BACKSPACE, 8, 0},
    {HOST_KEY_DELETE, 127, 0}, {HOST_KEY_RETURN, 13, 0}, {HOST_KEY_TAB, 9, 0}, {'c', 3, HOST_KEY_MOD_CTRL},
    {'x', 24, HOST_KEY_MOD_CTRL}, {'v', 22, HOST_KEY_MOD_CTRL}, {'a', 'a', 0}, {' ', ' ', 0},
    {0xE9, 0xE9, 0}, {HOST_KEY_LEFT, 0, HOST_KEY_MOD_CTRL}, {HOST_KEY_RIGHT, 0, HOST_KEY_MOD_CTRL},
};
constexpr size_t PC_KEY_COUNT = sizeof pc_keys / sizeof pc_keys[0];

std::string saved_path;    // the file saved into the target's directory

void seeds_write(const char* dir)
{
    const std::string edits = "\x11\x80\x04\x0d\x16\x05\x0e\x0f\x07\x10\x8a\xc1\x89\x9c\x06\x12\x0a";
    fuzz_seed_write(dir, "comment.txt", std::string(1, char(edits.size())) +
                                 "A comment about the game, long enough to be wrapped onto a second line.\r\n"
                                 "\r\nSecond paragraph.\r\n" + edits);
    fuzz_seed_write(dir, "long.txt", std::string(1, '\x08') + std::string(3000, 'w') + "\n" + "\x03\x0b\x8d\x0c\x11\x0e\x0f\x0f");
    fuzz_seed_write(dir, "tabs.txt", std::string(1, '\x04') + "a\tb\t\tc\r\n\td\r\n" + "\x99\x05\x0d\x0f");
    fuzz_seed_write(dir, "cr.txt", std::string(1, '\x00') + "one\rtwo\r\rthree\r\n\r");
    std::string binary(1, '\x10');
    for (int b = 0; b < 256; ++b) binary += char(b);
    fuzz_seed_write(dir, "binary.txt", binary);
    const std::string pc = "\x48\x44\x45\x45\x46\x52\x41\x54\x4f\x59\x49\x53\x55\x4d\x57\x5a";
    fuzz_seed_write(dir, "pc_keys.txt", std::string(1, char(pc.size())) + "lf\ncrlf\r\ncr\r" +
                                         "words of a line that goes on well past the width, and  on\t\tand on" + pc);
}

std::string document_bytes()
{
    const size_t size = editor_text(nullptr, 0);
    std::string out(size, '\0');
    if (size) editor_text(&out[0], size);
    return out;
}

// Each screen line's length and soft-wrap bit.
std::vector<int> document_shape()
{
    std::vector<int> out;
    for (int n = 0; n < editor_document.used_lines; ++n)
        out.push_back(editor_line_length(n) * 2 + (editor_line_continues(n) ? 1 : 0));
    return out;
}

void check_document()
{
    const editor_document_record& d = editor_document;
    if (d.used_lines < 1 || d.used_lines > EDITOR_MAX_LINES || d.used_lines > d.line_slots) std::abort();
    for (int n = 0; n < d.line_slots; ++n) {
        const editor_line* l = d.lines[n];
        if (n >= d.used_lines) {
            if (l) std::abort();
            continue;
        }
        if (!l) std::abort();
        if (l->length > l->capacity || l->length > EDITOR_MAX_COLUMNS || l->text[l->length] != 0) std::abort();
        if (l->length > WRAP_WIDTH) std::abort();
        if (l->continues && (l->ending != EDITOR_END_NONE || l->length == 0)) std::abort();
        if (!l->continues && l->ending == EDITOR_END_NONE && n + 1 < d.used_lines) std::abort();
    }
    if (editor_line_continues(d.used_lines - 1)) std::abort();
}

void check_view()
{
    const editor_document_record& d = editor_document;
    if (d.cursor_line < 0 || d.cursor_line >= d.used_lines) std::abort();
    if (d.cursor_column < 0 || d.cursor_column >= EDITOR_MAX_COLUMNS) std::abort();
    if (d.cursor_line < d.top_line || d.cursor_line >= d.top_line + VIEW_ROWS) std::abort();
    if (d.cursor_column < d.left_column || d.cursor_column > d.left_column + VIEW_COLUMNS) std::abort();
    if (d.selecting && (d.sel_start_line > d.sel_end_line ||
                        (d.sel_start_line == d.sel_end_line && d.sel_start_column > d.sel_end_column)))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* dir = std::getenv("TEXT_EDITOR_FUZZ_WRITE_SEEDS")) {
        seeds_write(dir);
        std::exit(0);
    }
    saved_path = fuzz_scratch_dir("text_editor_fuzz") + "/saved.txt";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    size_t edits = size ? data[0] & EDIT_COUNT_MASK : 0;
    const size_t body = size ? size - 1 : 0;
    if (edits > body) edits = body;
    const uint8_t* file = data + (size ? 1 : 0);
    const size_t file_size = body - edits;

    editor_clipboard_clear();
    const std::string original(reinterpret_cast<const char*>(file), file_size);
    if (editor_text_load(original.data(), original.size()) != EDITOR_OK) std::abort();
    check_document();
    if (document_bytes() != original) std::abort();

    for (size_t i = 0; i < edits; ++i) {
        const uint8_t op = file[file_size + i];
        if (op & KEYBOARD_BIT) {
            editor_keyboard_result(op & ~KEYBOARD_BIT);
        } else if (op & PC_KEY_BIT) {
            const pc_key& k = pc_keys[(op & ~PC_KEY_BIT) % PC_KEY_COUNT];
            editor_pc_key(k.sym, k.unicode, k.modifiers);
        } else {
            editor_key(edit_masks[op % EDIT_MASK_COUNT]);
        }
        check_document();
        check_view();
    }

    const std::string before = document_bytes();
    const std::vector<int> shape = document_shape();
    const bool empty = editor_document.used_lines == 1 && editor_line_length(0) == 0;
    // A line ended by CR before an empty one ended by LF reads back as one
    // line ended by CR LF: the same bytes, one line fewer.
    bool cr_before_empty_lf = false;
    for (int n = 0; n + 1 < editor_document.used_lines; ++n)
        cr_before_empty_lf |= editor_line_ending(n) == EDITOR_END_CR && editor_line_length(n + 1) == 0 &&
                              editor_line_ending(n + 1) == EDITOR_END_LF;
    std::snprintf(editor_path, sizeof editor_path, "%s", saved_path.c_str());
    editor_modified = 1;
    if (editor_save() != EDITOR_OK) std::abort();
    const int loaded = editor_load(saved_path.c_str());
    if (loaded != (empty ? EDITOR_NO_FILE : EDITOR_OK)) std::abort();  // an empty document removes the file
    check_document();
    if (!empty && document_bytes() != before) std::abort();
    if (!empty && !cr_before_empty_lf && document_shape() != shape) std::abort();
    return 0;
}
