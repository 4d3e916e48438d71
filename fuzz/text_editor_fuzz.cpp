// libFuzzer target for the text editor: its file reader (editor_text_load),
// the editing operations behind the keys and the keyboard codes, and its
// writer (editor_save into a mkdtemp directory, read back with editor_load).
//
// Input: byte 0 gives the number of edit bytes (0..63) at the end of the
// input; the bytes between are the file. An edit byte with bit 7 set is a
// keyboard code (its low 7 bits), any other one a button mask from the
// table below.
//
// Checks (abort on failure): after loading and after every edit the document
// keeps its limits (slots, line lengths and terminators, no control
// character but TAB, lines no wider than the wrap width, no soft line end on
// the last line) and the cursor and view stay inside them; the reader keeps
// every printable, non-blank byte of the file in order; a saved document
// reads back with exactly the same non-blank characters.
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
}

// The non-blank characters the editor keeps of a file: everything but
// controls, spaces and DEL.
std::string file_marks(const uint8_t* data, size_t size)
{
    std::string out;
    for (size_t i = 0; i < size; ++i)
        if (data[i] > ' ' && data[i] != 0x7F) out += char(data[i]);
    return out;
}

std::string document_marks()
{
    std::string out;
    for (int n = 0; n < editor_document.used_lines; ++n) {
        const char* text = editor_line_text(n);
        for (int i = 0; i < editor_line_length(n); ++i)
            if (uint8_t(text[i]) > ' ' && uint8_t(text[i]) != 0x7F) out += text[i];
    }
    return out;
}

void check_document()
{
    const editor_document_record& d = editor_document;
    if (d.used_lines < 1 || d.used_lines > EDITOR_MAX_LINES) std::abort();
    const bool full = d.used_lines == EDITOR_MAX_LINES;
    for (int n = 0; n < d.used_lines; ++n) {
        const editor_line* l = d.lines[n];
        if (!l) continue;
        if (l->length > l->capacity || l->length > EDITOR_MAX_COLUMNS || l->text[l->length] != 0) std::abort();
        if (std::strlen(l->text) != l->length) std::abort();
        if (l->length > WRAP_WIDTH && !(full && n == d.used_lines - 1)) std::abort();
        for (int i = 0; i < l->length; ++i) {
            const uint8_t c = uint8_t(l->text[i]);
            if ((c < ' ' && c != '\t') || c == 0x7F) std::abort();
        }
    }
    for (int n = d.used_lines; n < EDITOR_MAX_LINES && n < d.used_lines + 64; ++n)
        if (d.lines[n]) std::abort();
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
    editor_text_load(reinterpret_cast<const char*>(file), file_size);
    check_document();
    if (document_marks() != file_marks(file, file_size)) std::abort();

    for (size_t i = 0; i < edits; ++i) {
        const uint8_t op = file[file_size + i];
        if (op & KEYBOARD_BIT) editor_keyboard_result(op & ~KEYBOARD_BIT);
        else editor_key(edit_masks[op % EDIT_MASK_COUNT]);
        check_document();
        check_view();
    }

    const std::string before = document_marks();
    std::snprintf(editor_path, sizeof editor_path, "%s", saved_path.c_str());
    editor_modified = 1;
    if (editor_save() != EDITOR_OK) std::abort();
    const int loaded = editor_load(saved_path.c_str());
    if (loaded != EDITOR_OK && loaded != EDITOR_NO_FILE) std::abort();  // an empty document removes the file
    check_document();
    if (document_marks() != before) std::abort();
    return 0;
}
