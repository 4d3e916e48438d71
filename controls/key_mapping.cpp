// Key mapping and hotkeys (see key_mapping.h): the key tables, the three
// mapping sets, the per-frame button step with its edge detector, cpc_key
// presses with their SHIFT / CONTROL rules, auto-fire, typed text and
// the ".kbd" / ".joy" files.
//
// Matrix position byte (cpc_key_positions bits 0..7):
//
//   7 6 5 4 3 2 1 0
//   r r r r . b b b     row = position >> 4 (0..9), bit = position & 7
//
// A press clears the key's bit in keyboard_matrix (clear = held) and then
// sets SHIFT and CONTROL to what the key needs, so the modifiers follow the
// last key pressed; a release sets the bit and lets both modifiers go.
// Joystick lines (codes 129..140) never touch the modifiers.
//
// Timing: button time stamps (microseconds, compared by 32-bit subtraction)
// come from buttons_poll, which reads host/clock.h. Nothing here allocates
// while the emulation runs: the readers use one fixed line buffer.
#include "controls/key_mapping.h"

#include <strings.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "chipset/io.h"
#include "controls/desktop_keys.h"
#include "core/frame_requests.h"
#include "core/settings.h"
#include "core/z80.h"
#include "host/file_write.h"
#include "host/text_file.h"

namespace {

constexpr uint32_t NO_POSITION = KEY_NO_POSITION;
constexpr uint32_t NEEDS_SHIFT = KEY_NEEDS_SHIFT;
constexpr uint32_t NEEDS_CONTROL = KEY_NEEDS_CONTROL;
constexpr uint32_t HOTKEY = 0xFFFFFFFF;   // row of a hotkey: no matrix entry at all

// A row takes the high four bits and the bit number the low three. at(8, 5) gives 133, hex 85;
// position >> 4 reads back 8 and position & 7 reads back 5. The modifier flags are ORed on top, so
// a table entry must be masked with KEY_POSITION_MASK before it is split this way.
constexpr uint32_t at(int row, int bit) { return uint32_t(row * 16 + bit); }

// The index of a row in cpc_key_table is the cpc_key code itself, so rows cannot be moved or
// inserted without changing the codes stored in ".kbd" files, char_key_table and the range tests
// on hotkeys and joystick lines.
struct cpc_key_row {
    const char* name;    // as in ".kbd" files and the keyboard menu
    uint32_t position;   // matrix position and modifier flags, or HOTKEY
};

// Every cpc_key by code: its name, matrix row and bit, the modifier it needs.
constexpr cpc_key_row cpc_key_table[CPC_KEY_COUNT] = {
    {"0", at(4, 0)},                        // 0
    {"1", at(8, 0)},                        // 1
    {"2", at(8, 1)},                        // 2
    {"3", at(7, 1)},                        // 3
    {"4", at(7, 0)},                        // 4
    {"5", at(6, 1)},                        // 5
    {"6", at(6, 0)},                        // 6
    {"7", at(5, 1)},                        // 7
    {"8", at(5, 0)},                        // 8
    {"9", at(4, 1)},                        // 9
    {"A", at(8, 5) | NEEDS_SHIFT},          // 10
    {"B", at(6, 6) | NEEDS_SHIFT},          // 11
    {"C", at(7, 6) | NEEDS_SHIFT},          // 12
    {"D", at(7, 5) | NEEDS_SHIFT},          // 13
    {"E", at(7, 2) | NEEDS_SHIFT},          // 14
    {"F", at(6, 5) | NEEDS_SHIFT},          // 15
    {"G", at(6, 4) | NEEDS_SHIFT},          // 16
    {"H", at(5, 4) | NEEDS_SHIFT},          // 17
    {"I", at(4, 3) | NEEDS_SHIFT},          // 18
    {"J", at(5, 5) | NEEDS_SHIFT},          // 19
    {"K", at(4, 5) | NEEDS_SHIFT},          // 20
    {"L", at(4, 4) | NEEDS_SHIFT},          // 21
    {"M", at(4, 6) | NEEDS_SHIFT},          // 22
    {"N", at(5, 6) | NEEDS_SHIFT},          // 23
    {"O", at(4, 2) | NEEDS_SHIFT},          // 24
    {"P", at(3, 3) | NEEDS_SHIFT},          // 25
    {"Q", at(8, 3) | NEEDS_SHIFT},          // 26
    {"R", at(6, 2) | NEEDS_SHIFT},          // 27
    {"S", at(7, 4) | NEEDS_SHIFT},          // 28
    {"T", at(6, 3) | NEEDS_SHIFT},          // 29
    {"U", at(5, 2) | NEEDS_SHIFT},          // 30
    {"V", at(6, 7) | NEEDS_SHIFT},          // 31
    {"W", at(7, 3) | NEEDS_SHIFT},          // 32
    {"X", at(7, 7) | NEEDS_SHIFT},          // 33
    {"Y", at(5, 3) | NEEDS_SHIFT},          // 34
    {"Z", at(8, 7) | NEEDS_SHIFT},          // 35
    {"a", at(8, 5)},                        // 36
    {"b", at(6, 6)},                        // 37
    {"c", at(7, 6)},                        // 38
    {"d", at(7, 5)},                        // 39
    {"e", at(7, 2)},                        // 40
    {"f", at(6, 5)},                        // 41
    {"g", at(6, 4)},                        // 42
    {"h", at(5, 4)},                        // 43
    {"i", at(4, 3)},                        // 44
    {"j", at(5, 5)},                        // 45
    {"k", at(4, 5)},                        // 46
    {"l", at(4, 4)},                        // 47
    {"m", at(4, 6)},                        // 48
    {"n", at(5, 6)},                        // 49
    {"o", at(4, 2)},                        // 50
    {"p", at(3, 3)},                        // 51
    {"q", at(8, 3)},                        // 52
    {"r", at(6, 2)},                        // 53
    {"s", at(7, 4)},                        // 54
    {"t", at(6, 3)},                        // 55
    {"u", at(5, 2)},                        // 56
    {"v", at(6, 7)},                        // 57
    {"w", at(7, 3)},                        // 58
    {"x", at(7, 7)},                        // 59
    {"y", at(5, 3)},                        // 60
    {"z", at(8, 7)},                        // 61
    {"&", at(6, 0) | NEEDS_SHIFT},          // 62
    {"*", at(3, 5) | NEEDS_SHIFT},          // 63
    {"@", at(3, 2)},                        // 64
    {"`", at(2, 6) | NEEDS_SHIFT},          // 65
    {"/", at(2, 6)},                        // 66
    {"CAPSLOCK", at(8, 6)},                 // 67
    {"CLR", at(2, 0)},                      // 68
    {":", at(3, 5)},                        // 69
    {",", at(4, 7)},                        // 70
    {"CONTROL", at(2, 7) | NEEDS_CONTROL},  // 71
    {"COPY", at(1, 1)},                     // 72
    {"CPY_DOWN", at(0, 2) | NEEDS_SHIFT},   // 73
    {"CPY_LEFT", at(1, 0) | NEEDS_SHIFT},   // 74
    {"CPY_RIGHT", at(0, 1) | NEEDS_SHIFT},  // 75
    {"CPY_UP", at(0, 0) | NEEDS_SHIFT},     // 76
    {"CUR_DOWN", at(0, 2)},                 // 77
    {"CUR_LEFT", at(1, 0)},                 // 78
    {"CUR_RIGHT", at(0, 1)},                // 79
    {"CUR_UP", at(0, 0)},                   // 80
    {"CUR_ENDBL", at(0, 2) | NEEDS_CONTROL},// 81
    {"CUR_HOMELN", at(1, 0) | NEEDS_CONTROL},// 82
    {"CUR_ENDLN", at(0, 1) | NEEDS_CONTROL},// 83
    {"CUR_HOMEBL", at(0, 0) | NEEDS_CONTROL},// 84
    {"\"", at(8, 1) | NEEDS_SHIFT},         // 85
    {"DEL", at(9, 7)},                      // 86
    {"$", at(7, 0) | NEEDS_SHIFT},          // 87
    {"ENTER", at(0, 6)},                    // 88
    {"=", at(3, 1) | NEEDS_SHIFT},          // 89
    {"ESC", at(8, 2)},                      // 90
    {"!", at(8, 0) | NEEDS_SHIFT},          // 91
    {"F0", at(1, 7)},                       // 92
    {"F1", at(1, 5)},                       // 93
    {"F2", at(1, 6)},                       // 94
    {"F3", at(0, 5)},                       // 95
    {"F4", at(2, 4)},                       // 96
    {"F5", at(1, 4)},                       // 97
    {"F6", at(0, 4)},                       // 98
    {"F7", at(1, 2)},                       // 99
    {"F8", at(1, 3)},                       // 100
    {"F9", at(0, 3)},                       // 101
    {"FPERIOD", at(0, 7)},                  // 102
    {">", at(3, 7) | NEEDS_SHIFT},          // 103
    {"#", at(7, 1) | NEEDS_SHIFT},          // 104
    {"[", at(2, 1)},                        // 105
    {"{", at(2, 1) | NEEDS_SHIFT},          // 106
    {"(", at(5, 0) | NEEDS_SHIFT},          // 107
    {"<", at(4, 7) | NEEDS_SHIFT},          // 108
    {"LSHIFT", at(2, 5) | NEEDS_SHIFT},     // 109
    {"-", at(3, 1)},                        // 110
    {"%", at(6, 1) | NEEDS_SHIFT},          // 111
    {".", at(3, 7)},                        // 112
    {"|", at(3, 2) | NEEDS_SHIFT},          // 113
    {"+", at(3, 4) | NEEDS_SHIFT},          // 114
    {"$", at(3, 0) | NEEDS_SHIFT},          // 115
    {"^", at(3, 0)},                        // 116
    {"?", at(3, 6) | NEEDS_SHIFT},          // 117
    {"'", at(5, 1) | NEEDS_SHIFT},          // 118
    {"]", at(2, 3)},                        // 119
    {"}", at(2, 3) | NEEDS_SHIFT},          // 120
    {"RETURN", at(2, 2)},                   // 121
    {")", at(4, 1) | NEEDS_SHIFT},          // 122
    {"RSHIFT", at(2, 5) | NEEDS_SHIFT},     // 123
    {";", at(3, 4)},                        // 124
    {"/", at(3, 6)},                        // 125
    {"SPACE", at(5, 7)},                    // 126
    {"TAB", at(8, 4)},                      // 127
    {"_", at(4, 0) | NEEDS_SHIFT},          // 128
    {"J0_UP", at(9, 0)},                    // 129
    {"J0_DOWN", at(9, 1)},                  // 130
    {"J0_LEFT", at(9, 2)},                  // 131
    {"J0_RIGHT", at(9, 3)},                 // 132
    {"J0_FIRE1", at(9, 4)},                 // 133
    {"J0_FIRE2", at(9, 5)},                 // 134
    {"J1_UP", at(6, 0)},                    // 135
    {"J1_DOWN", at(6, 1)},                  // 136
    {"J1_LEFT", at(6, 2)},                  // 137
    {"J1_RIGHT", at(6, 3)},                 // 138
    {"J1_FIRE1", at(6, 4)},                 // 139
    {"J1_FIRE2", at(6, 5)},                 // 140
    {"ES_NTILDE", NO_POSITION},             // 141
    {"ES_nTILDE", NO_POSITION},             // 142
    {"ES_PESETA", NO_POSITION},             // 143
    {"FR_eACUTE", NO_POSITION},             // 144
    {"FR_eGRAVE", NO_POSITION},             // 145
    {"FR_cCEDIL", NO_POSITION},             // 146
    {"FR_aGRAVE", NO_POSITION},             // 147
    {"FR_uGRAVE", NO_POSITION},             // 148
    {"C_FPS", HOTKEY},                      // 149
    {"C_JOY", HOTKEY},                      // 150
    {"C_RENDER", HOTKEY},                   // 151
    {"C_LOAD", HOTKEY},                     // 152
    {"C_SAVE", HOTKEY},                     // 153
    {"C_RESET", HOTKEY},                    // 154
    {"C_AUTOFIRE", HOTKEY},                 // 155
    {"C_INCFIRE", HOTKEY},                  // 156
    {"C_DECFIRE", HOTKEY},                  // 157
    {"C_SCREEN", HOTKEY},                   // 158
    {"C_WARP", HOTKEY},                     // 159
    {"C_REWIND", HOTKEY},                   // 160
};

template <size_t... I>
constexpr std::array<const char*, CPC_KEY_COUNT> names_of(std::index_sequence<I...>)
{
    return {{cpc_key_table[I].name...}};
}

// Same expansion for the positions, but only over the first CPC_KEY_POSITION_COUNT codes. Codes
// beyond that have no element here, which is why cpc_key_event tests the range before it indexes.
template <size_t... I>
constexpr std::array<uint32_t, CPC_KEY_POSITION_COUNT> positions_of(std::index_sequence<I...>)
{
    return {{cpc_key_table[I].position...}};
}

}  // namespace

// Both arrays have constant expressions as initialisers, so they are filled before any dynamic
// initialisation runs and code in other start-up initialisers can read them.
const std::array<const char*, CPC_KEY_COUNT> cpc_key_names =
    names_of(std::make_index_sequence<CPC_KEY_COUNT>());
const std::array<uint32_t, CPC_KEY_POSITION_COUNT> cpc_key_positions =
    positions_of(std::make_index_sequence<CPC_KEY_POSITION_COUNT>());

// Names of the slots in ".kbd" files: the normal set, then "L_", then "R_".
const char button_names[BUTTON_NAME_COUNT][BUTTON_NAME_SIZE] = {
    "UP", "RIGHT", "DOWN", "LEFT", "Y", "B", "X", "A", "SELECT", "START",
    "LTRIGGER", "RTRIGGER", "JOY_FIRE", "JOY_UP", "JOY_RIGHT", "JOY_DOWN", "JOY_LEFT",
    "L_UP", "L_RIGHT", "L_DOWN", "L_LEFT", "L_Y", "L_B", "L_X", "L_A", "L_SELECT", "L_START",
    "L_LTRIGGER", "L_RTRIGGER", "L_JOY_FIRE", "L_JOY_UP", "L_JOY_RIGHT", "L_JOY_DOWN", "L_JOY_LEFT",
    "R_UP", "R_RIGHT", "R_DOWN", "R_LEFT", "R_Y", "R_B", "R_X", "R_A", "R_SELECT", "R_START",
    "R_LTRIGGER", "R_RTRIGGER", "R_JOY_FIRE", "R_JOY_UP", "R_JOY_RIGHT", "R_JOY_DOWN", "R_JOY_LEFT",
};

// Default sets, by slot:    normal             L                   R
const cpc_key default_key_mapping[MAPPING_SET_COUNT][MAPPING_SLOT_COUNT] = {
    {
        CPC_KEY_CUR_UP,      // 0  UP
        CPC_KEY_CUR_RIGHT,   // 1  RIGHT
        CPC_KEY_CUR_DOWN,    // 2  DOWN
        CPC_KEY_CUR_LEFT,    // 3  LEFT
        CPC_KEY_ENTER,       // 4  Y
        CPC_KEY_J0_FIRE2,    // 5  B
        CPC_KEY_J0_FIRE1,    // 6  X
        CPC_KEY_DEL,         // 7  A
        KEY_UNASSIGNED,      // 8  SELECT
        KEY_UNASSIGNED,      // 9  START
        KEY_SELECT_L_SET,    // 10 LTRIGGER
        KEY_SELECT_R_SET,    // 11 RTRIGGER
        CPC_KEY_J0_FIRE1,    // 12 JOY_FIRE
        CPC_KEY_J0_UP,       // 13 JOY_UP
        CPC_KEY_J0_RIGHT,    // 14 JOY_RIGHT
        CPC_KEY_J0_DOWN,     // 15 JOY_DOWN
        CPC_KEY_J0_LEFT,     // 16 JOY_LEFT
    },
    {
        CPC_KEY_J0_UP,       // 0  L_UP
        CPC_KEY_J0_RIGHT,    // 1  L_RIGHT
        CPC_KEY_J0_DOWN,     // 2  L_DOWN
        CPC_KEY_J0_LEFT,     // 3  L_LEFT
        CPC_KEY_C_LOAD,      // 4  L_Y
        CPC_KEY_C_RENDER,    // 5  L_B
        CPC_KEY_C_SAVE,      // 6  L_X
        CPC_KEY_C_FPS,       // 7  L_A
        KEY_UNASSIGNED,      // 8  L_SELECT
        KEY_UNASSIGNED,      // 9  L_START
        KEY_SELECT_L_SET,    // 10 L_LTRIGGER
        KEY_SELECT_R_SET,    // 11 L_RTRIGGER
        CPC_KEY_J0_FIRE1,    // 12 L_JOY_FIRE
        CPC_KEY_CUR_UP,      // 13 L_JOY_UP
        CPC_KEY_CUR_RIGHT,   // 14 L_JOY_RIGHT
        CPC_KEY_CUR_DOWN,    // 15 L_JOY_DOWN
        CPC_KEY_CUR_LEFT,    // 16 L_JOY_LEFT
    },
    {
        CPC_KEY_C_WARP,      // 0  R_UP
        CPC_KEY_C_INCFIRE,   // 1  R_RIGHT
        CPC_KEY_J0_DOWN,     // 2  R_DOWN
        CPC_KEY_C_DECFIRE,   // 3  R_LEFT
        CPC_KEY_SPACE,       // 4  R_Y
        CPC_KEY_ESC,         // 5  R_B
        CPC_KEY_C_AUTOFIRE,  // 6  R_X
        CPC_KEY_C_REWIND,    // 7  R_A
        KEY_UNASSIGNED,      // 8  R_SELECT
        KEY_UNASSIGNED,      // 9  R_START
        KEY_SELECT_L_SET,    // 10 R_LTRIGGER
        KEY_SELECT_R_SET,    // 11 R_RTRIGGER
        CPC_KEY_J0_FIRE1,    // 12 R_JOY_FIRE
        CPC_KEY_CUR_UP,      // 13 R_JOY_UP
        CPC_KEY_CUR_RIGHT,   // 14 R_JOY_RIGHT
        CPC_KEY_CUR_DOWN,    // 15 R_JOY_DOWN
        CPC_KEY_CUR_LEFT,    // 16 R_JOY_LEFT
    },
};

// Indexed by set (0 normal, 1 L, 2 R) and slot. A value of 0 or more is a key code, possibly with
// a KEY_FORCE_ flag; the negative KEY_SELECT_ values choose a set. The table itself starts as
// zeros, and zero is the key "0", so key_mapping_initialised below has to copy the defaults in
// before the first frame.
cpc_key key_mapping[MAPPING_SET_COUNT][MAPPING_SLOT_COUNT];

namespace {
// The mapping in effect from program load is the default one.
const bool key_mapping_initialised = (key_mapping_reset(), true);
}  // namespace

// Characters of typed text to keys; char_to_cpc_key takes the first match.
// Printable characters first (the key whose one-character name it is, with
// "." the keypad period and the backslash the key named "/" in row 2), then
// control codes and the negative codes of the cursor keys.
const char_key_pair char_key_table[CHAR_KEY_COUNT] = {
    {0, '0'},
    {1, '1'},
    {2, '2'},
    {3, '3'},
    {4, '4'},
    {5, '5'},
    {6, '6'},
    {7, '7'},
    {8, '8'},
    {9, '9'},
    {10, 'A'},
    {11, 'B'},
    {12, 'C'},
    {13, 'D'},
    {14, 'E'},
    {15, 'F'},
    {16, 'G'},
    {17, 'H'},
    {18, 'I'},
    {19, 'J'},
    {20, 'K'},
    {21, 'L'},
    {22, 'M'},
    {23, 'N'},
    {24, 'O'},
    {25, 'P'},
    {26, 'Q'},
    {27, 'R'},
    {28, 'S'},
    {29, 'T'},
    {30, 'U'},
    {31, 'V'},
    {32, 'W'},
    {33, 'X'},
    {34, 'Y'},
    {35, 'Z'},
    {36, 'a'},
    {37, 'b'},
    {38, 'c'},
    {39, 'd'},
    {40, 'e'},
    {41, 'f'},
    {42, 'g'},
    {43, 'h'},
    {44, 'i'},
    {45, 'j'},
    {46, 'k'},
    {47, 'l'},
    {48, 'm'},
    {49, 'n'},
    {50, 'o'},
    {51, 'p'},
    {52, 'q'},
    {53, 'r'},
    {54, 's'},
    {55, 't'},
    {56, 'u'},
    {57, 'v'},
    {58, 'w'},
    {59, 'x'},
    {60, 'y'},
    {61, 'z'},
    {62, '&'},
    {63, '*'},
    {64, '@'},
    {65, '`'},
    {69, ':'},
    {70, ','},
    {85, '"'},
    {87, '$'},
    {89, '='},
    {91, '!'},
    {103, '>'},
    {104, '#'},
    {105, '['},
    {106, '{'},
    {107, '('},
    {108, '<'},
    {110, '-'},
    {111, '%'},
    {113, '|'},
    {114, '+'},
    {116, '^'},
    {117, '?'},
    {118, '\''},
    {119, ']'},
    {120, '}'},
    {122, ')'},
    {124, ';'},
    {125, '/'},
    {128, '_'},
    {102, '.'},
    {66, '\\'},
    {126, ' '},
    {CPC_KEY_CONTROL, 3},
    {72, 4},                                 // COPY
    {81, 5},                                 // CUR_ENDBL
    {82, 6},                                 // CUR_HOMELN
    {83, 7},                                 // CUR_ENDLN
    {84, 8},                                 // CUR_HOMEBL
    {CPC_KEY_DEL, 9},
    {CPC_KEY_ENTER, 10},                     // new line
    {CPC_KEY_ESC, 11},
    {92, 12},                                // F0
    {93, 13},                                // F1
    {94, 14},                                // F2
    {95, 15},                                // F3
    {96, 16},                                // F4
    {97, 17},                                // F5
    {98, 18},                                // F6
    {99, 19},                                // F7
    {100, 20},                               // F8
    {101, 21},                               // F9
    {CPC_KEY_LSHIFT, 22},
    {121, 23},                               // RETURN
    {123, 24},                               // RSHIFT
    {127, 25},                               // TAB
    {CPC_KEY_ENTER | KEY_FORCE_CONTROL, 26}, // CONTROL + ENTER
    {67, 27},                                // CAPSLOCK
    {68, 28},                                // CLR
    {73, -1},                                // CPY_DOWN
    {CPC_KEY_CUR_DOWN, -2},
    {CPC_KEY_CUR_UP, -3},
    {CPC_KEY_CUR_RIGHT, -4},
    {CPC_KEY_CUR_LEFT, -5},
};

// Runs inside main_menu_open and may be null; the clean-up around the call happens either way.
void (*controls_menu_hook)();
// While this is set and controls_keyboard_hook is installed, controls_frame_update hands each
// frame to that hook and skips the button mapping. Menu requests, desktop keys and typed text
// still come first.
bool virtual_keyboard_shown;
// Called for a press of START and once per frame while virtual_keyboard_shown is set. With a null
// hook START does nothing and the buttons keep their mapping.
void (*controls_keyboard_hook)();
// Receives hotkeys on the press only, since cpc_key_event drops their releases. C_WARP and
// C_REWIND do not arrive here; they are kept as held states instead.
void (*hotkey_hook)(cpc_key code);

// Time as the emulated CPU has lived it: it advances with the T-states, not with the host's clock,
// so auto-fire and typed text keep step with the CPC at any emulation speed. Only 32 bits are
// kept, so two stamps must be compared by subtracting them, not directly.
uint32_t controls_time_us() { return uint32_t(cpu_tstates / TSTATES_PER_US); }

// The auto-fire stamp of all ones lies one microsecond before time zero under 32-bit subtraction:
// at time 0 the distance is 1, at time 500 it is 501. The first toggle is therefore measured from
// the start of the emulation.
controls_state_record controls_state = [] {
    controls_state_record s{};
    s.auto_fire_toggle_us = uint32_t(-1);
    s.active_joystick = 0;
    return s;
}();

namespace {

constexpr cpc_key FIRST_JOYSTICK_LINE = CPC_KEY_J0_UP;      // 129
constexpr cpc_key LAST_JOYSTICK_LINE = CPC_KEY_J1_FIRE2;    // 140
constexpr uint32_t AUTO_FIRE_SECOND_US = 1000000;

// Both ends are included. The test expects a code without KEY_FORCE_ flags, so cpc_key_event
// passes it the base code.
bool is_joystick_line(cpc_key code) { return code >= FIRST_JOYSTICK_LINE && code <= LAST_JOYSTICK_LINE; }

// For "a", position hex 85, the row is 8 and the mask is the complement of hex 20, so only bit 5
// of that row falls. The position must already be free of modifier flags, because any higher bit
// would end up in the row index.
void matrix_press(uint32_t position) { keyboard_matrix[position >> 4] &= uint8_t(~(1u << (position & 7))); }
void matrix_release(uint32_t position) { keyboard_matrix[position >> 4] |= uint8_t(1u << (position & 7)); }

// Here bit is a mask, not a bit number. The other bits of the row belong to ordinary keys and must
// survive, hence the read and write of the whole row. As elsewhere in the matrix, down means the
// bit is cleared.
void modifier_set(uint8_t bit, bool down)
{
    uint8_t& row = keyboard_matrix[KEY_MODIFIER_ROW];
    row = down ? uint8_t(row & ~bit) : uint8_t(row | bit);
}

// Joystick 0 fires on its own line and any other value on that of joystick 1. Pulses and the final
// release in auto_fire_set both ask here, so they follow the joystick that is active at that
// moment.
cpc_key auto_fire_line()
{
    return controls_state.active_joystick == 0 ? CPC_KEY_J0_FIRE1 : CPC_KEY_J1_FIRE1;
}

// Flips the fire line once enough emulated time has passed. button_edges_update calls it at most
// once per frame, so a flip falls on a frame end and can come later than the interval asks for,
// but not earlier.
void auto_fire_tick(uint32_t now)
{
    controls_state_record& s = controls_state;
    // Works as a rate in spite of its name: the wait between flips is one second divided by period
    // + 1, so 0 waits 1000000 microseconds and 4 waits 200000, with a press on every second flip.
    // The clamp at zero also keeps the divisor from reaching 0.
    int32_t period = cpc_settings.cpc_auto_fire_period;
    if (period < 0) period = 0;
    if (period > AUTO_FIRE_PERIOD_MAX) period = AUTO_FIRE_PERIOD_MAX;
    // The signed view of the difference shows a stamp that lies ahead of now as negative. That
    // case does not wait; it flips at once and takes now as the new stamp, so a clock that was set
    // back cannot stall the pulse.
    const int32_t since = int32_t(now - s.auto_fire_toggle_us);
    if (since >= 0 && since <= int32_t(AUTO_FIRE_SECOND_US / uint32_t(period + 1))) return;
    s.auto_fire_toggle_us = now;
    // The pulse starts with a release after auto-fire is switched on, then
    // alternates press, release, ...
    const bool press = s.auto_fire_started && !s.auto_fire_pressed;
    s.auto_fire_started = 1;
    s.auto_fire_pressed = press ? 1 : 0;
    cpc_key_event(auto_fire_line(), press ? 1 : 0);
}

// Clears both flags together, which returns button_mapped_event to the normal set until a trigger
// is pressed again.
void mapping_flags_clear()
{
    controls_state.l_mapping_active = 0;
    controls_state.r_mapping_active = 0;
}

// Drops edges that were recorded but not yet delivered. s.previous stays as it is, so a button
// still down is not seen as a new press by the next update.
void edge_flags_clear()
{
    controls_state_record& s = controls_state;
    std::memset(s.press_flag, 0, sizeof s.press_flag);
    std::memset(s.release_flag, 0, sizeof s.release_flag);
    s.release_pending = 0;
}

// The main menu; it ends like every menu visit: nothing held, no set
// selected, the desktop's keys and their queue forgotten.
void main_menu_open()
{
    desktop_keys_forget();
    if (controls_menu_hook) controls_menu_hook();
    // Comes after the hook, so a key left down by the mapping or by the menu is let go before the
    // CPC runs on. Warp and rewind end here too.
    keyboard_release_all();
    desktop_keys_forget();
    mapping_flags_clear();
}

// A poll of the game's own: every pending event, the keys as the game's
// buttons, and in the keyboard mode the PC keys to the CPC.
void game_poll_all(button_sample& sample, button_mask& went_down)
{
    // The two flags are raised for this one poll and then set to false, not put back to earlier
    // values, so this must not be called from inside a stretch that relies on either of them
    // staying true.
    key_sink_open = true;
    buttons_game_poll = true;
    buttons_poll_all(sample, went_down);
    key_sink_open = false;
    buttons_game_poll = false;
}

// One press or release of button slot 0..12.
void button_mapped_event(int slot, bool pressed)
{
    controls_state_record& s = controls_state;
    // With the setting at zero, UP (slot 0) becomes JOY_UP (slot 13), RIGHT becomes 14, and so on
    // to LEFT at 16. The moved slot is used for everything that follows, button_held_key included,
    // so that array is indexed by mapping slots and not only by buttons.
    if (cpc_settings.psp_reverse_analog == 0 && slot >= SLOT_UP && slot < SLOT_UP + 4)
        slot += SLOT_JOY_UP - SLOT_UP;   // the d-pad drives the joystick slots
    // START and SELECT are handled before the mapping is read, so whatever a ".kbd" file assigns
    // to their slots in any of the three sets has no effect.
    if (slot == SLOT_START) {
        if (pressed && controls_keyboard_hook) {  // opens the keyboard
            buttons_game_poll = true;
            controls_keyboard_hook();
            buttons_game_poll = false;
        }
        return;
    }
    if (slot == SLOT_SELECT) {
        if (pressed) main_menu_open();
        return;
    }
    // The normal set is looked up first even while L or R is selected. A trigger therefore keeps
    // its role in every set, and a slot that is negative in the normal set ends here, whatever key
    // the other two sets give it.
    const cpc_key v = key_mapping[0][slot];
    if (v < 0) {
        // The trigger pressed last wins, as each press clears the other flag. Releasing either
        // trigger clears both, so letting go of L while R is still held also returns to the normal
        // set.
        if (v == KEY_SELECT_L_SET) {
            s.l_mapping_active = pressed ? 1 : 0;
            s.r_mapping_active = 0;
        } else if (v == KEY_SELECT_R_SET) {
            s.r_mapping_active = pressed ? 1 : 0;
            s.l_mapping_active = 0;
        }
        return;
    }
    if (pressed) {
        const cpc_key key = s.l_mapping_active ? key_mapping[1][slot]
                          : s.r_mapping_active ? key_mapping[2][slot]
                                               : v;
        // The key is remembered because the selected set may change before the button comes up.
        // With the default sets, L held and JOY_UP pressed gives CUR_UP; if L is let go first, the
        // release must still lift CUR_UP and not the J0_UP of the normal set.
        s.button_held_key[slot] = key;
        cpc_key_event(key, 1);
    } else {
        cpc_key_event(s.button_held_key[slot], 0);
    }
}

// Every event since the last frame: a button that went down raises its press
// flag, one that is up now (having been down, or down and up meanwhile) its
// release flag, so a tap between two frame ends is still a press.
void button_edges_update()
{
    // Only raises flags; controls_frame_update clears each one as it delivers the event. Since
    // this is skipped during typed text and while the virtual keyboard is shown, auto-fire pauses
    // then as well.
    controls_state_record& s = controls_state;
    button_sample sample;
    button_mask went_down = 0;
    game_poll_all(sample, went_down);
    if (s.auto_fire_enabled) auto_fire_tick(controls_time_us());
    const button_mask before = s.previous.buttons;
    for (int slot = 0; slot < BUTTON_SLOT_COUNT; ++slot) {
        const button_mask bit = button_mask(1) << slot;
        // A quick tap has before 0, went_down 1 and buttons 0, so both flags rise. A button held
        // before, let go and pressed again within one frame has all three at 1: neither flag rises
        // and it counts as held throughout.
        if ((went_down | sample.buttons) & ~before & bit) s.press_flag[slot] = 1;
        if ((before | went_down) & ~sample.buttons & bit) s.release_flag[slot] = 1;
    }
    s.previous = sample;
}

// The ".kbd" and ".joy" lines: calls handle(name, value) for each line
// "name=value"; a line over 511 characters is read in pieces, each a line.
template <typename handler>
void assignments_read(text_reader& reader, handler handle)
{
    // The line is split at its first "=" by writing a terminator into the reader's own buffer, so
    // the name given to handle is valid only during that call. Lines without "=" are ignored.
    while (char* line = text_reader_next(reader)) {
        char* equals = std::strchr(line, '=');
        if (!equals) continue;
        *equals = '\0';
        // Only decimal numbers are read. "UP=" yields 0, which in a ".kbd" file assigns the key
        // "0" and does not leave the slot unassigned.
        long value = std::strtol(equals + 1, nullptr, 10);   // 0 when no number follows
        // Where long has 64 bits, larger numbers are held at the 32-bit limits here instead of
        // being cut to their low bits. Where it has 32 bits, strtol has already stopped at the
        // same limits.
        if (value > INT32_MAX) value = INT32_MAX;
        if (value < INT32_MIN) value = INT32_MIN;
        handle(line, int32_t(value));
    }
}

void kbd_stream_load(text_reader& reader)
{
    // Loading begins from the defaults, not from the mapping in use, so a slot the text does not
    // name returns to its default. The work is done on a copy and key_mapping is replaced in one
    // step at the end.
    cpc_key sets[MAPPING_SET_COUNT][MAPPING_SLOT_COUNT];
    std::memcpy(sets, default_key_mapping, sizeof sets);
    assignments_read(reader, [&sets](const char* name, int32_t value) {
        for (int i = 0; i < BUTTON_NAME_COUNT; ++i)
            if (strcasecmp(name, button_names[i]) == 0) {
                // The names run through the sets one after another, 17 slots each. "L_Y" is name
                // 21, so it goes to set 21 / 17 = 1, slot 21 % 17 = 4. When a name occurs twice,
                // the later line stays.
                sets[i / MAPPING_SLOT_COUNT][i % MAPPING_SLOT_COUNT] = value;
                return;
            }
    });
    std::memcpy(key_mapping, sets, sizeof sets);
}

void joy_stream_load(text_reader& reader)
{
    // Settings change as their lines are read, and a setting the text does not name keeps its
    // current value, unlike the slots of a ".kbd" text. Unknown names are passed over.
    assignments_read(reader, [](const char* name, int32_t value) {
        if (strcasecmp(name, "psp_reverse_analog") == 0) {
            cpc_settings.psp_reverse_analog = uint8_t(value);
        } else if (strcasecmp(name, "cpc_auto_fire_period") == 0) {
            cpc_settings.cpc_auto_fire_period =
                value < 0 ? 0 : value > AUTO_FIRE_PERIOD_MAX ? AUTO_FIRE_PERIOD_MAX : value;
        }
    });
}

}  // namespace

// The one way by which mapped buttons, auto-fire and typed text reach the matrix. The order of the
// tests matters: plain codes index the table first, then the KEY_FORCE_ flags are examined, and
// what remains is a hotkey. A flag bit must therefore not occur in any hotkey code, or that hotkey
// would be taken for a flagged key.
void cpc_key_event(cpc_key code, int pressed)
{
    // Negative values are not keys: the KEY_SELECT_ values, or the -1 from char_to_cpc_key.
    // Callers can pass a table value on without testing it.
    if (code < 0) return;
    uint32_t entry;
    cpc_key base = code;
    if (code < CPC_KEY_POSITION_COUNT) {
        entry = cpc_key_positions[size_t(code)];
    } else if (code & KEY_FORCE_CONTROL) {
        // The forced modifier is added to what the key needs by itself. ENTER with the flag
        // becomes CONTROL + ENTER, while a key such as "A" keeps its SHIFT and gets CONTROL as
        // well. The limit on base also keeps the table index in range.
        base = code & ~KEY_FORCE_CONTROL;
        if (base > CPC_KEY_LAST_FLAGGABLE) return;
        entry = cpc_key_positions[size_t(base)] | KEY_NEEDS_CONTROL;
    } else if (code & KEY_FORCE_SHIFT) {
        base = code & ~KEY_FORCE_SHIFT;
        if (base > CPC_KEY_LAST_FLAGGABLE) return;
        entry = cpc_key_positions[size_t(base)] | KEY_NEEDS_SHIFT;
    } else if (code == CPC_KEY_C_WARP) {
        // Warp and rewind last as long as the button is held, so the release matters as much as
        // the press; the other hotkeys act once, on the press.
        controls_state.warp_held = pressed ? 1 : 0;
        return;
    } else if (code == CPC_KEY_C_REWIND) {
        controls_state.rewind_held = pressed ? 1 : 0;
        return;
    } else {
        if (pressed && hotkey_hook) hotkey_hook(code);
        return;
    }
    const uint32_t position = entry & KEY_POSITION_MASK;
    // The accented keys, codes 141..148, have no place in the matrix. Leaving here also spares the
    // modifiers, which a key that cannot be pressed should not change.
    if (position == KEY_NO_POSITION) return;
    // Joystick lines are exempt because they mix with typing: an auto-fire pulse would otherwise
    // drop the SHIFT of a key that is being held, many times a second.
    const bool modifiers = !is_joystick_line(base);
    if (pressed) {
        // The key's own bit is cleared before the modifiers are set, and for LSHIFT, RSHIFT and
        // CONTROL both steps concern the same bit. They stay down only because their table rows
        // carry the matching NEEDS_ flag; without it the second step would lift them at once.
        matrix_press(position);
        if (modifiers) {
            modifier_set(KEY_SHIFT_BIT, entry & KEY_NEEDS_SHIFT);
            modifier_set(KEY_CONTROL_BIT, entry & KEY_NEEDS_CONTROL);
        }
    } else {
        matrix_release(position);
        if (modifiers) {
            modifier_set(KEY_SHIFT_BIT, false);
            modifier_set(KEY_CONTROL_BIT, false);
        }
    }
}

void keyboard_release_all()
{
    // Runs over every code up to CPC_KEY_LAST_MATRIX without a test for KEY_NO_POSITION, so each
    // code in that range must have a real matrix row. Several codes share a bit, such as "a" and
    // "A", and releasing it twice does no harm.
    for (int code = 0; code <= CPC_KEY_LAST_MATRIX; ++code)
        matrix_release(cpc_key_positions[size_t(code)] & KEY_POSITION_MASK);
    modifier_set(KEY_SHIFT_BIT, false);
    modifier_set(KEY_CONTROL_BIT, false);
    controls_state.warp_held = 0;
    controls_state.rewind_held = 0;
}

// The setting holds only until the next cpc_key_event for a key other than a joystick line, which
// sets both modifiers again.
void keyboard_modifiers_set(bool shift, bool control)
{
    modifier_set(KEY_SHIFT_BIT, shift);
    modifier_set(KEY_CONTROL_BIT, control);
}

// The argument is signed, so a typed byte of hex FE arrives as -2 and finds CUR_DOWN. Line ends
// must be the single character 10, which is ENTER; 13 stands for F1 in this table. An unlisted
// character gives -1.
cpc_key char_to_cpc_key(int8_t character)
{
    for (const char_key_pair& pair : char_key_table)
        if (pair.character == character) return pair.key;
    return -1;
}

// Switching in either direction first lifts a fire line that a pulse holds down, which no later
// tick would do once auto-fire is off. Clearing auto_fire_started makes the next run begin with a
// release.
void auto_fire_set(int on)
{
    controls_state_record& s = controls_state;
    s.auto_fire_enabled = on ? 1 : 0;
    if (s.auto_fire_pressed) cpc_key_event(auto_fire_line(), 0);
    s.auto_fire_pressed = 0;
    s.auto_fire_started = 0;
}

// Copies at most TYPED_TEXT_SIZE bytes and cuts the rest. No terminator is stored; typed_length
// alone marks the end. An empty text still becomes active and ends through typed_text_step.
void typed_text_start(const char* text, int countdown)
{
    controls_state_record& s = controls_state;
    size_t length = 0;
    while (length < size_t(TYPED_TEXT_SIZE) && text[length]) {
        s.typed_text[length] = text[length];
        ++length;
    }
    s.typed_length = int32_t(length);
    s.typed_position = 0;
    s.typed_key_down = 0;
    // Zero means that no text is active, so the countdown starts at 1 or more. Each value above 1
    // costs one step: with 3, two steps pass before the first character may be typed.
    s.typed_countdown = countdown < 1 ? 1 : countdown;
    s.typed_start_us = controls_time_us();
}

int typed_text_active() { return controls_state.typed_countdown != 0 ? 1 : 0; }

bool controls_warp_held() { return controls_state.warp_held != 0; }

bool controls_rewind_held() { return controls_state.rewind_held != 0; }

namespace {

// After a reset the firmware reads the keyboard once it can take keys; a
// program that never reads it does not hold the text up for long.
bool firmware_reads_keys(const controls_state_record& s, uint32_t now)
{
    return ppi_state.keyboard_read || now - s.typed_start_us >= TYPED_TEXT_BOOT_WAIT_US;
}

}  // namespace

void typed_text_step()
{
    controls_state_record& s = controls_state;
    button_sample sample;
    button_mask went_down = 0;
    game_poll_all(sample, went_down);   // the buttons stay current for later
    const uint32_t now = controls_time_us();
    // One action per interval, and press and release are separate actions, so each character takes
    // two steps. That gives the CPC time to see the key down and then up, which also keeps two
    // equal letters in a row apart.
    if (now - s.key_action_time_us <= TYPED_TEXT_STEP_US) return;
    s.key_action_time_us = now;
    if (s.typed_key_down) {
        s.typed_key_down = 0;
        cpc_key_event(s.typed_key, 0);
        return;
    }
    // The countdown stops at 1 and stays there while the text is typed, since
    // controls_frame_update and typed_text_active take any value but zero as active.
    if (s.typed_countdown > 1) {
        --s.typed_countdown;
    } else if (s.typed_position == 0 && !firmware_reads_keys(s, now)) {
        return;  // the CPC still boots: again at the next step
    } else if (s.typed_position < s.typed_length) {
        // The position moves on even when the character has no key, so an unknown character uses
        // up a step and cannot block the rest of the text.
        const int8_t character = int8_t(s.typed_text[s.typed_position++]);
        const cpc_key key = char_to_cpc_key(character);
        if (key >= 0) {
            s.typed_key = key;
            s.typed_key_down = 1;
            cpc_key_event(key, 1);
        }
    } else {
        // Reached only after the last key has been released, because a key that is down is handled
        // further up. From the next frame on the buttons are mapped again.
        s.typed_countdown = 0;
        s.typed_position = 0;
        s.typed_length = 0;
    }
}

// One call per frame, with the first matching source taking it: a menu request, then typed text,
// then the virtual keyboard, then the mapped buttons. Desktop keys are served in addition to the
// last three.
void controls_frame_update()
{
    controls_state_record& s = controls_state;
    if (frame_requests.menu_request) {
        // The first poll takes in what is pending, and the flags are cleared so that none of it
        // reaches the CPC later. The second poll makes the buttons held right now the previous
        // state, so they do not count as new presses after the menu closes.
        button_sample discarded;
        buttons_poll(discarded);
        edge_flags_clear();
        frame_requests.menu_request = 0;
        buttons_poll(s.previous);
        main_menu_open();
        return;
    }
    desktop_keys_frame();
    if (s.typed_countdown != 0) {
        typed_text_step();
        return;
    }
    if (virtual_keyboard_shown && controls_keyboard_hook) {  // the keyboard takes the buttons while it is up
        buttons_game_poll = true;
        controls_keyboard_hook();
        buttons_game_poll = false;
        return;
    }
    // These releases were recorded in an earlier frame. Delivering them a frame late means that
    // even a tap which began and ended between two calls leaves its key down for a frame in which
    // the CPC can read it.
    if (s.release_pending) {
        s.release_pending = 0;
        for (int slot = 0; slot < BUTTON_SLOT_COUNT; ++slot)
            if (s.release_flag[slot]) {
                s.release_flag[slot] = 0;
                button_mapped_event(slot, false);
            }
    }
    button_edges_update();
    for (int slot = 0; slot < BUTTON_SLOT_COUNT; ++slot)
        if (s.press_flag[slot]) {
            // The flag is cleared before the event is delivered, because a press of SELECT runs
            // the whole menu inside this call.
            s.press_flag[slot] = 0;
            s.release_pending = 0;
            button_mapped_event(slot, true);
        }
    // Looks at the flags afresh after the presses, which reset release_pending, so a release
    // recorded in this frame is still delivered in the next one.
    for (int slot = 0; slot < BUTTON_SLOT_COUNT; ++slot)
        if (s.release_flag[slot]) s.release_pending = 1;
}

// Also called by an initialiser at program load, so it may depend only on constant data such as
// default_key_mapping.
void key_mapping_reset()
{
    std::memcpy(key_mapping, default_key_mapping, sizeof key_mapping);
}

// Touches only slots whose default is a hotkey: slot 4 of the L set gets C_LOAD back, for
// instance, while a key assigned to slot 0 of that set stays. This keeps the default hotkeys
// reachable after a mapping has been loaded or edited.
void hotkeys_restore()
{
    for (int set = 0; set < MAPPING_SET_COUNT; ++set)
        for (int slot = 0; slot < MAPPING_SLOT_COUNT; ++slot) {
            const cpc_key d = default_key_mapping[set][slot];
            if (d >= CPC_KEY_FIRST_HOTKEY && d <= CPC_KEY_LAST_HOTKEY) key_mapping[set][slot] = d;
        }
}

void joystick_settings_reset()
{
    cpc_settings.cpc_auto_fire_period = AUTO_FIRE_PERIOD_DEFAULT;
    controls_state.active_joystick = 0;
    controls_state.auto_fire_enabled = 0;
    controls_state.auto_fire_pressed = 0;
    controls_state.auto_fire_started = 0;
    cpc_settings.psp_reverse_analog = 0;
}

// Resets the input state, not the key mapping or the joystick settings. With previous at zero, a
// button still held counts as a new press at the next update, and with button_held_key emptied, a
// late release does not lift a key pressed before the reset.
void controls_reset()
{
    controls_state_record& s = controls_state;
    mapping_flags_clear();
    edge_flags_clear();
    for (cpc_key& key : s.button_held_key) key = KEY_UNASSIGNED;
    s.previous = {0, 0};
    s.auto_fire_toggle_us = uint32_t(-1);
    s.typed_length = s.typed_position = s.typed_countdown = s.typed_key_down = 0;
    s.typed_key = KEY_UNASSIGNED;
    s.warp_held = 0;
    s.rewind_held = 0;
    desktop_keys_forget();
}

// Returns 0 on success and 1 when the file cannot be opened. In that case the mapping stays as it
// was, but the selected set falls back to normal either way, since a flag set under the old
// mapping may have no trigger to clear it in the new one.
int kbd_file_load(const char* path)
{
    text_reader reader;
    const bool opened = text_reader_open(reader, path, long_lines::pieces, comment_lines::skip);
    if (opened) {
        kbd_stream_load(reader);
        text_reader_close(reader);
    }
    mapping_flags_clear();
    return opened ? 0 : 1;
}

// Writes all three sets by name with plain decimal codes, negative values and KEY_FORCE_ flags
// included, so loading the file gives the same table again. Returns 1 if the file cannot be opened
// or the commit fails.
int kbd_file_save(const char* path)
{
    file_writer w;
    if (!file_write_open(w, path)) return 1;
    for (int i = 0; i < BUTTON_NAME_COUNT; ++i)
        file_write_text(w, "%s=%d\n", button_names[i], int(key_mapping[i / MAPPING_SLOT_COUNT][i % MAPPING_SLOT_COUNT]));
    return file_write_commit(w) ? 0 : 1;
}

// Returns 1 and leaves the settings alone when the file cannot be opened.
int joy_file_load(const char* path)
{
    text_reader reader;
    if (!text_reader_open(reader, path, long_lines::pieces, comment_lines::skip)) return 1;
    joy_stream_load(reader);
    text_reader_close(reader);
    return 0;
}

// The names must match those tested in joy_stream_load, or the values would be passed over when
// the file is read back.
int joy_file_save(const char* path)
{
    file_writer w;
    if (!file_write_open(w, path)) return 1;
    file_write_text(w, "psp_reverse_analog=%d\n", int(cpc_settings.psp_reverse_analog));
    file_write_text(w, "cpc_auto_fire_period=%d\n", int(cpc_settings.cpc_auto_fire_period));
    return file_write_commit(w) ? 0 : 1;
}

// Same rules as for a file, including the return to defaults for slots that are not named; an
// empty text therefore restores the default mapping.
void kbd_text_load(const char* text, size_t size)
{
    text_reader reader;
    text_reader_memory(reader, text, size, long_lines::pieces, comment_lines::skip);
    kbd_stream_load(reader);
    mapping_flags_clear();
}

// An empty text changes nothing here, as only the settings it names are written.
void joy_text_load(const char* text, size_t size)
{
    text_reader reader;
    text_reader_memory(reader, text, size, long_lines::pieces, comment_lines::skip);
    joy_stream_load(reader);
}
