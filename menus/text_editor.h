// Text editor: a full-screen plain-text editor for the per-game comment files
// (found by comment_file_find, userdata/game_files.h) and the cheat list,
// driven by the console's buttons and the virtual keyboard, and on the
// desktop in the PC-keyboard mode (F12) by the PC keys directly.
//
// A file is held whole: up to EDITOR_MAX_FILE_BYTES (4 MiB) and
// EDITOR_MAX_LINES screen lines; a bigger one is not opened ("File too large
// to edit !"), so nothing is ever cut off. Each line of the file is shown
// wrapped at 53 columns; the screen lines that continue a file line carry
// `continues` and are joined back with nothing added, and the last screen
// line of a file line keeps that line's own ending (LF, CR, CR LF, or none at
// the end of the file). Every byte is kept as read (TAB, NUL and other
// control bytes, bytes 0x80 and above, runs of blanks), so saving writes the
// file back byte for byte except where the user edited it; a line ended by
// the user gets the file's first line ending (CR LF in a new file, whose one
// line has it too). A document of one empty line saves as no file at all.
//
// The document, its cursor, view, selection and the clipboard live for the
// whole run: reopening the file last edited keeps them, unless the file
// changed on disk since the editor read or wrote it and holds no unsaved
// edit (then it is read again).
//
// Saving happens only after an edit, on leaving. It writes a temporary file
// beside the target and renames it over the target: a failed save (no
// directory, a full disk, a read-only file) says "Can't save file !" and
// leaves the target as it was; the editor stays open with the text, and a
// second leave tries again and then leaves, the text kept for the next
// opening of that file.
//
// Wiring: the main menu ("View/New comment") and the cheat menu call
// text_editor_run(path). The editor reads buttons through buttons_poll,
// types through virtual_keyboard_input, takes PC keys through
// text_input_sink (host/buttons.h) while it runs, and draws with
// host/draw.h; saving keeps comments_available (userdata/game_files.h) in
// step with the current game's comment file.
//
// Entry points: text_editor_run; the document operations below (load, save,
// wrap, insert, split, join, copy, cut, paste, the key, keyboard and PC-key
// actions, drawing, the repeat decision) run without the interactive loop,
// for tests and the fuzz target.
#pragma once
#include <cstddef>
#include <cstdint>

#include "host/buttons.h"

constexpr int EDITOR_MAX_LINES = 262144;      // screen lines of a document (a 1 MB file line takes 19,785)
constexpr size_t EDITOR_MAX_FILE_BYTES = size_t(4) << 20;  // biggest file the editor holds
constexpr int EDITOR_MAX_COLUMNS = 2048;      // longest screen line; highest cursor column + 1
constexpr int EDITOR_PATH_SIZE = 1024;        // editor_path, with its NUL (a home directory and a 255-character game name fit)
constexpr int EDITOR_JOIN_START = 2048;       // first size of the join buffer
constexpr int EDITOR_COLOUR_COUNT = 17;       // colour table; index 16 is the help picture
constexpr int EDITOR_FIRST_SLOTS = 1024;      // line slots allocated at first; they double as needed

// Result codes of the document operations.
constexpr int EDITOR_OK = 0;
constexpr int EDITOR_NO_FILE = 1;        // load: no such file; the document is empty (a new file)
constexpr int EDITOR_BAD_PATH = 2;       // no path, an empty one, or one of 256 characters or more
constexpr int EDITOR_WRITE_FAILED = 3;   // save: nothing written, the old file kept
constexpr int EDITOR_NO_ROOM = 4;        // a full line, a full document, or no memory
constexpr int EDITOR_BAD_POSITION = 5;   // a line or column outside the document
constexpr int EDITOR_NO_SELECTION = 6;   // copy / cut without two different selection ends
constexpr int EDITOR_BAD_CHARACTER = 7;  // insert: a control character (but TAB) or no character at all
constexpr int EDITOR_SELECTION_ACTIVE = 8;  // paste while selecting
constexpr int EDITOR_READ_FAILED = 9;    // load: the file exists but cannot be read, or is no regular file
constexpr int EDITOR_TOO_LARGE = 10;     // load: over EDITOR_MAX_FILE_BYTES or EDITOR_MAX_LINES
constexpr int EDITOR_READ_ONLY = 11;     // save: the file has no write permission; nothing written

// What a button mask asks of the interactive loop (editor_key).
constexpr int EDITOR_STAY = 0;           // keep editing
constexpr int EDITOR_LEAVE = 1;          // SELECT: save when modified and leave
constexpr int EDITOR_KEYBOARD = 2;       // START: open the virtual keyboard
constexpr int EDITOR_QUIT = 3;           // START + LTRIGGER + RTRIGGER: end the program unsaved

// Codes of virtual_keyboard_input the editor acts on, besides the printable
// characters (32 and above) and VK_RESULT_MENU / VK_RESULT_CLOSE.
constexpr int EDITOR_CODE_CUR_ENDLN = 7;   // cursor to the line end
constexpr int EDITOR_CODE_CUR_HOMEBL = 8;  // cursor to the document start
constexpr int EDITOR_CODE_DEL = 9;         // backspace
constexpr int EDITOR_CODE_ENTER = 10;      // new line
constexpr int EDITOR_CODE_TAB = 25;        // a tab character
constexpr int EDITOR_CODE_CLR = 28;        // empty the cursor line

// How a file line ends (the last screen line of each file line keeps it).
enum editor_line_end : uint8_t {
    EDITOR_END_NONE = 0,  // no line end: the file's last line
    EDITOR_END_LF = 1,
    EDITOR_END_CR = 2,
    EDITOR_END_CRLF = 3,
};

struct editor_line {
    char* text;             // capacity + 1 bytes: length bytes (any value, NUL too), then a NUL
    uint16_t length;        // characters, 0..EDITOR_MAX_COLUMNS
    uint16_t capacity;      // characters text can hold without growing
    uint8_t continues : 1;  // flag bit 0: soft-wrapped, the file line goes on in the next screen line
    uint8_t ending : 2;     // editor_line_end of a line that does not continue
};

// What the file was when the editor last read or wrote it.
struct editor_file_identity {
    uint8_t known;          // 1: the fields below hold a stat of editor_path
    uint64_t device, inode;
    int64_t size;
    int64_t modified_s, modified_ns;
};

struct editor_document_record {
    editor_line** lines;                   // line_slots slots; 0..used_lines - 1 all hold a line
    int32_t line_slots;                    // slots allocated (they grow up to max_lines)
    char* join_buffer;                     // joining and wrapping a paragraph; grows as needed
    size_t join_size;                      // bytes of join_buffer
    int32_t max_columns;                   // EDITOR_MAX_COLUMNS
    int32_t max_lines;                     // EDITOR_MAX_LINES
    int32_t used_lines;                    // lines in use, at least 1
    uint8_t new_line_end;                  // ending of a line the user ends: the file's first, else CR LF
    int32_t top_line;                      // first line shown
    int32_t left_column;                   // first column shown
    int32_t cursor_line;                   // 0..used_lines - 1
    int32_t cursor_column;                 // 0..max_columns - 1, may lie beyond the line's end
    uint32_t blink_time;                   // clock_ticks_ms of the last blink change
    uint8_t cursor_shown;                  // blink state: 1 = bar drawn
    uint8_t cursor_moved;                  // 1 while a button acts: the bar stays on between blinks
    uint8_t at_line_end;                   // put at the line end by the line-end key; UP/DOWN keep it there
    int32_t wanted_column;                 // column UP and DOWN try to keep
    int32_t sel_start_line;                // selection, both ends inclusive, start <= end
    int32_t sel_start_column;
    int32_t sel_end_line;
    int32_t sel_end_column;
    uint8_t selecting;                     // 1: selection mode on
    uint8_t ready;                         // 1 after the first use set the document up
};

struct clipboard_item {
    editor_line line;       // one copied line (continues: soft-wrapped into the next item; else its ending)
    clipboard_item* next;   // next copied line, or null
};

struct clipboard_list {
    clipboard_item* head;   // first copied line, null when empty
    clipboard_item* tail;   // last copied line
    int32_t count;          // items
};

// Fixed for the run; set when the editor is first used.
struct editor_settings_record {
    int32_t visible_columns;    // 53
    int32_t visible_rows;       // 24
    int32_t wrap_width;         // 53
    uint8_t word_wrap;          // 1
    int32_t tab_width;          // 4
    uint8_t expand_tabs;        // 0: a typed TAB inserts a tab character
    uint8_t crlf_line_ends;     // 1: a new file's lines end in CR LF; 0: in LF
    uint8_t cursor_crosses;     // 1: LEFT / RIGHT go on across line ends
    int32_t text_colour;        // 10: index into editor_colours
    int32_t background;         // 16: "./help.png"; another index fills the screen with that colour
    int32_t selection_text;     // 2: selected characters (dark blue) ...
    int32_t selection_back;     // 8: ... on their cells filled light yellow
};

extern editor_document_record editor_document;
extern clipboard_list clipboard;
extern editor_settings_record editor_settings;
extern uint16_t editor_colours[EDITOR_COLOUR_COUNT];  // screen colours, built at the first run
extern char editor_path[EDITOR_PATH_SIZE];            // file of the document, "" before any
extern int32_t editor_modified;                       // 1 after a change, 0 after load and save
extern editor_file_identity editor_file;              // editor_path as last read or written

// Edits path until the user leaves with SELECT (saving when modified).
void text_editor_run(const char* path);

// Reads path into the document. A missing file gives an empty document and
// EDITOR_NO_FILE. EDITOR_BAD_PATH, EDITOR_READ_FAILED (a file that cannot be
// read, a directory, a FIFO: never waited on) and EDITOR_TOO_LARGE found
// before reading leave everything as it was; a file that turns out too big or
// memory that runs out while it is read leaves an empty document without a
// path (so nothing can be saved over the file).
int editor_load(const char* path);
// The same reader on bytes held in memory; editor_path becomes "".
int editor_text_load(const char* data, size_t size);
// Writes the document to editor_path (an empty document removes the file):
// EDITOR_OK, or EDITOR_WRITE_FAILED / EDITOR_READ_ONLY with the file untouched
// and the document still modified.
int editor_save();
// The document's bytes as a save writes them, appended to out (size bytes
// at most; returns the full size, which may be more).
size_t editor_text(char* out, size_t size);
// True when editor_path differs on disk from editor_file.
bool editor_file_changed();

// A line's text ("" for an empty or missing line), length and soft-wrap bit.
const char* editor_line_text(int line);
int editor_line_length(int line);
bool editor_line_continues(int line);
// The editor_line_end of a line that does not continue (EDITOR_END_NONE else).
int editor_line_ending(int line);

// Re-wraps the paragraph holding line, keeping the cursor on its character;
// returns the paragraph's last line afterwards (-1 for a line outside).
int editor_wrap(int line);
// One character at (line, column), padding with spaces up to the column; a
// code 0xC2xx / 0xC3xx is one Latin-1 character. The cursor does not move.
int editor_insert_char(int line, int column, int32_t code);
// Splits line at column: the rest becomes the next line, which inherits the
// soft-wrap bit and the ending; line itself ends there with new_line_end.
int editor_split(int line, int column);
// Appends line to line - 1 and removes it; the cursor goes to the join point.
int editor_join(int line);
int editor_copy();   // the selection into the clipboard, one item per line
int editor_cut();    // copy, then remove the selected text; cursor at its start
int editor_paste();  // the clipboard at the cursor (not while selecting)
void editor_clipboard_clear();

// One button mask as the key table reads it; EDITOR_STAY, _LEAVE, _KEYBOARD or _QUIT.
int editor_key(button_mask mask);
// One result of virtual_keyboard_input; 1 when it closes the keyboard.
int editor_keyboard_result(int code);
// One PC key press (sym, unicode and modifiers as text_input_sink gets
// them): characters are typed, arrows, Home/End, Page Up/Down move (with
// Shift they extend the selection, without it they end one), Backspace,
// Delete, Return and Tab edit, Ctrl+C / Ctrl+X / Ctrl+V copy, cut and
// paste, Ctrl+Home / Ctrl+End go to the document's start and end, Ctrl+Left
// / Ctrl+Right by words; Escape gives EDITOR_LEAVE. EDITOR_STAY otherwise.
int editor_pc_key(uint16_t sym, uint16_t unicode, uint16_t modifiers);
// Whether the editor takes a PC key (the keys above, characters, modifier
// keys); the others stay console buttons.
bool editor_pc_key_taken(uint16_t sym, uint16_t unicode, uint16_t modifiers);
// Draws the editor screen (without the keyboard) into screen_surface.
void editor_draw();

// Button repeat: a new mask acts at once; 0 staying 0 acts every 150 ms (a
// redraw); a held mask repeats every 150 ms, and every 10 ms once it has
// been held for more than 300 ms.
struct editor_repeat_state {
    button_mask mask;      // mask of the last poll
    uint32_t changed_us;   // time stamp at which it began
    uint32_t acted_us;     // time at which it last acted (on the repeat grid)
};
void editor_repeat_start(editor_repeat_state& repeat, button_mask mask, uint32_t now_us);
bool editor_repeat_due(editor_repeat_state& repeat, button_mask mask, uint32_t now_us);
