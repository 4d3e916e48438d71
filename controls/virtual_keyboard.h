// Virtual keyboard: an on-screen keyboard that types any character with the
// d-pad, the four face buttons and the shoulder buttons.
//
// The d-pad picks one of nine groups of four characters (3 columns LEFT /
// centred / RIGHT by 3 rows UP / centred / DOWN), a face button picks the
// character within the group (Y, A, X, B), RTRIGGER held shifts, LTRIGGER
// switches between the letters and the numbers-and-controls layout. The
// characters come from virtual_keyboard_layout; control codes are the
// character codes of char_key_table (key_mapping.h), so the in-game step
// presses whatever char_to_cpc_key gives.
//
// Users: the game (START opens it; virtual_keyboard_step runs instead of the
// button mapping while it is shown and the frame handler draws it), the
// keyboard menu (assigns a typed key to a button), the file manager (jumps
// to a file by its initial) and the text editor. All of them share one input
// state (selection, shift, layout, buttons still held), so the layout chosen
// in one place is the one shown in the next.
//
// Skins: every sub-directory of graphics_dir ("./graphics/") is a skin of
// twelve PNG pictures (base pictures 150x150, highlight sheets 192x192 of
// 3x3 cells of 64x64), loaded in the screen's format and drawn through
// host/draw.h. psp_kbd_skin (a settings key) names the skin by its index in
// the sorted list; the skin drawn follows it whenever it changes (the
// keyboard menu, a settings file read at start-up or later), and an index
// outside the list falls back to "default/". At the first load a missing
// skin directory, a missing, damaged or wrongly sized picture ends the
// program with status 1 and a message on the standard output; later a skin
// that cannot be read is reported the same way and the skin in use stays.
//
// Entry points: virtual_keyboard_input, virtual_keyboard_place,
// virtual_keyboard_draw, virtual_keyboard_step, keyboard_skin_load,
// keyboard_skin_apply, keyboard_skin_reload, skin_list_count / skin_list_name.
#pragma once
#include <cstdint>

#include "controls/key_mapping.h"
#include "core/settings.h"
#include "host/buttons.h"
#include "host/draw.h"

constexpr int VK_LAYOUT_SIZE = 180;          // 2 layouts x 2 shifts x 3 rows x 3 columns x 5 bytes
constexpr int VK_RESULT_NONE = 0, VK_RESULT_MENU = 1, VK_RESULT_CLOSE = 2;
constexpr int VK_WIDTH = 150, VK_HEIGHT = 150;  // base pictures
constexpr int VK_SHEET_SIZE = 192;           // highlight sheets are 192 x 192
constexpr int VK_CELL_SIZE = 64;             // one highlight cell of a sheet
constexpr int VK_GAME_DX = -48, VK_GAME_DY = -48;       // placements: in the game (122, 42)
constexpr int VK_KEYBOARD_MENU_DX = -10, VK_KEYBOARD_MENU_DY = -50;
constexpr int VK_FILE_MANAGER_DX = 0, VK_FILE_MANAGER_DY = -90;
constexpr int VK_GROUP_STEP = 43;            // pixels between the groups on the picture
constexpr int VK_IMAGE_COUNT = 12;           // pictures of a skin
constexpr int VK_SKIN_MAX = 128;             // skin directories listed at most
constexpr int VK_SKIN_NAME_SIZE = 257;       // a directory name, "/" and the terminating 0

// Byte of a selection: 90 * layout + 45 * shift + 15 * row + 5 * column + face.
constexpr int VK_LAYOUT_STRIDE = 90;
constexpr int VK_SHIFT_STRIDE = 45;
constexpr int VK_ROW_STRIDE = 15;
constexpr int VK_COLUMN_STRIDE = 5;
constexpr int VK_FACE_Y = 0, VK_FACE_A = 1, VK_FACE_X = 2, VK_FACE_B = 3;

// Picture of a skin: 6 * layout + 3 * shift + k.
constexpr int VK_IMAGE_LAYOUT_STRIDE = 6;
constexpr int VK_IMAGE_SHIFT_STRIDE = 3;
constexpr int VK_IMAGE_CENTRED = 0;          // k: base picture, d-pad centred
constexpr int VK_IMAGE_DIRECTION = 1;        // k: base picture, a direction held
constexpr int VK_IMAGE_SHEET = 2;            // k: highlight sheet

// In the game: a typed key stays down this long, and the buttons are read
// again no earlier than this after the last action.
constexpr uint32_t VK_KEY_HOLD_US = 300000;
constexpr uint32_t VK_READ_GAP_US = 150000;

extern const int8_t virtual_keyboard_layout[VK_LAYOUT_SIZE];
extern const char* const keyboard_skin_files[VK_IMAGE_COUNT];  // "keys.png" ... "nums_s_c.png"

struct virtual_keyboard_record {
    // Input state, shared by every user of the keyboard.
    int32_t column;               // 0 LEFT, 1 d-pad centred, 2 RIGHT
    int32_t row;                  // 0 UP, 1 d-pad centred, 2 DOWN
    int32_t shift;                // 1 while RTRIGGER is held
    int32_t layout;               // 0 letters, 1 numbers and controls
    button_mask held_other;       // buttons but the d-pad and RTRIGGER at the last read
    button_mask pressed_since_read; // in the game: buttons (but the d-pad, RTRIGGER) gone down since the last read
    button_mask last_polled;      // in the game: the mask of the step's last poll
    // Placement.
    int32_t x;                    // top-left corner of the picture on the screen
    int32_t y;
    // In-game typing (the time of the last action is controls_state.key_action_time_us).
    int32_t key_down;             // 1 while key_held is pressed
    cpc_key key_held;             // key the last selection pressed
    // Skins.
    char graphics_dir[SETTINGS_PATH_MAX];                 // holds the skin directories; ends with "/"
    bool skin_list_built;                                 // skin_names read (first load)
    int32_t skin_count;                                   // entries of skin_names
    char skin_names[VK_SKIN_MAX][VK_SKIN_NAME_SIZE];      // sorted, each ending with "/"
    host_surface* images[VK_IMAGE_COUNT];                 // current skin in file order; null: not loaded
    int32_t loaded_skin;                                  // index of the skin in images; -1: none
};

extern virtual_keyboard_record virtual_keyboard_state;
extern void (*virtual_keyboard_menu_hook)(); // runs the main menu (set at start-up; null: nothing)

// Reads one button mask: a character (may be 0 or negative), VK_RESULT_MENU
// (SELECT), VK_RESULT_CLOSE (START) or VK_RESULT_NONE. Every result needs a
// fresh press of a button other than the d-pad and RTRIGGER.
int virtual_keyboard_input(button_mask mask);
// Top-left corner at (320 - 150 + dx, 240 - 150 + dy).
void virtual_keyboard_place(int dx, int dy);
// The base picture of the current layout and shift, then the highlight cell
// of the selected group; clipped to the screen. Nothing without a skin.
void virtual_keyboard_draw();
// The game's step while the keyboard is shown (and once, to open it, when
// START is pressed).
void virtual_keyboard_step();

// Loads the current skin unless loaded; the first call lists the skins and
// chooses "default/" when psp_kbd_skin does not index the list.
void keyboard_skin_load();
// The skin psp_kbd_skin names, loaded when it is not the one in use: an
// index outside the list becomes "default/"'s; a skin that cannot be read
// leaves the one in use (and psp_kbd_skin names it again). Nothing before
// the first load.
void keyboard_skin_apply();
// keyboard_skin_apply, after the keyboard menu changed psp_kbd_skin.
void keyboard_skin_reload();
int skin_list_count();
const char* skin_list_name(int index);      // "" outside the list

// Reads the skin directories of graphics_dir into skin_names (sorted).
void skin_list_build();
// Frees the pictures and forgets the list (tests, and before a new graphics_dir).
void keyboard_skin_forget();
// Input state, placement and in-game state back to their start values.
void virtual_keyboard_reset();
