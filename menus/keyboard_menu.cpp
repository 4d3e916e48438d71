// The keyboard menu (see keyboard_menu.h).
//
// Screen (y from 5, 10 pixels a line, a blank line after item 16):
//   labels at x = 10, values at x = 80 in the colour of their line;
//   "Mapping  :" green unless highlighted; messages at (180, 80); the
//   virtual keyboard, while shown, over the menu with its top-left corner at
//   (160, 40); "Game: ..." at the top right.
#include "menus/keyboard_menu.h"

#include <cstdio>
#include <cstring>

#include "controls/virtual_keyboard.h"
#include "core/settings.h"
#include "host/buttons.h"
#include "host/draw.h"
#include "menus/file_manager.h"
#include "menus/menu.h"
#include "userdata/game_files.h"

cpc_key mapping_edit[MAPPING_SET_COUNT][MAPPING_SLOT_COUNT];
int32_t keyboard_menu_set = KEYBOARD_SET_STANDARD;
int32_t keyboard_menu_cursor = KEYBOARD_MENU_FIRST_CURSOR;

namespace {

constexpr int VALUE_X = 80;
constexpr int SKIN_WIDTH = 29;       // the skin name is cut to this
constexpr int SET_WIDTH = 20;        // the set name is padded to this
constexpr int SLOT_WIDTH = 12;       // slot values are padded to this
constexpr int VALUE_SIZE = 32;       // room for any value text and its NUL
constexpr int MESSAGE_X = 180;
constexpr int MESSAGE_Y = 80;
static_assert(VALUE_SIZE > SKIN_WIDTH && VALUE_SIZE > SET_WIDTH && VALUE_SIZE > SLOT_WIDTH,
              "every value text fits");
constexpr char NO_DRIVE = 'A';       // the file manager's drive, unused for key maps
constexpr int NO_SLOT = -1;          // the item edits no slot
constexpr int ITEM_MAPPING = 1;      // drawn green
constexpr int FIRST_SLOT_ITEM = 2;   // "Up       :"
constexpr cpc_key SLOT_VALUE_MIN = KEY_SELECT_R_SET;     // -3, "R MAPPING"
constexpr cpc_key SLOT_VALUE_MAX = CPC_KEY_LAST_HOTKEY;  // 158, "C_SCREEN"

bool keyboard_shown;  // the virtual keyboard is over the menu and takes the buttons

// Writes the value an item shows into out (VALUE_SIZE bytes); slot: the
// item's slot or NO_SLOT.
using item_value = void (*)(int slot, char* out);
// An item's action for direction d (+1 RIGHT, -1 LEFT, 0 B or X).
using item_action = menu_result (*)(int slot, int d);

struct keyboard_item {
    const char* label;   // drawn as it stands
    int slot;            // mapping slot the item edits, or NO_SLOT
    item_value value;    // value at x = 80, or null
    item_action act;     // what RIGHT, LEFT, B and X do
    bool blank_after;    // one blank line follows the item
};

// Index of the shown set in mapping_edit: 0 normal, 1 L, 2 R.
int shown_set() { return int(-keyboard_menu_set - 1); }

void edit_take() { std::memcpy(mapping_edit, key_mapping, sizeof mapping_edit); }

void edit_store()
{
    keyboard_mode_keys_copy();
    std::memcpy(key_mapping, mapping_edit, sizeof key_mapping);
}

void message(const char* text, bool ok) { menu_message(keyboard_menu_draw, MESSAGE_X, MESSAGE_Y, text, ok); }

// LTRIGGER's order: standard, right, left, standard.
void set_step_back()
{
    keyboard_menu_set = keyboard_menu_set == KEYBOARD_SET_STANDARD ? KEYBOARD_SET_RIGHT : keyboard_menu_set + 1;
    keyboard_mode_keys_copy();
}

// RTRIGGER's order: standard, left, right, standard.
void set_step_forward()
{
    keyboard_menu_set = keyboard_menu_set == KEYBOARD_SET_RIGHT ? KEYBOARD_SET_STANDARD : keyboard_menu_set - 1;
    keyboard_mode_keys_copy();
}

void value_skin(int, char* out)
{
    const char* name = skin_list_name(cpc_settings.psp_kbd_skin);
    int n = 0;
    for (; n < SKIN_WIDTH && name[n] && name[n] != '/'; ++n) out[n] = name[n];
    out[n] = '\0';
}

void value_set(int, char* out)
{
    constexpr const char* set_names[MAPPING_SET_COUNT] = {"standard", "left", "right"};
    text_pad(out, set_names[shown_set()], SET_WIDTH);
}

void value_slot(int slot, char* out)
{
    const cpc_key v = mapping_edit[shown_set()][slot];
    char text[VALUE_SIZE];
    if (v >= 0 && v < CPC_KEY_COUNT) std::snprintf(text, sizeof text, "%s", cpc_key_names[size_t(v)]);
    else if (v == KEY_UNASSIGNED) std::snprintf(text, sizeof text, "UNASSIGNED");
    else if (v == KEY_SELECT_L_SET) std::snprintf(text, sizeof text, "L MAPPING");
    else if (v == KEY_SELECT_R_SET) std::snprintf(text, sizeof text, "R MAPPING");
    else std::snprintf(text, sizeof text, "KEY %d", int(v));  // a value read from a file
    text_pad(out, text, SLOT_WIDTH);
}

// The previous skin for LEFT, B or X, the next for RIGHT, wrapping; loaded at once.
menu_result act_skin(int, int d)
{
    const int count = skin_list_count();
    if (count <= 0) return menu_result::stay;
    int32_t& skin = cpc_settings.psp_kbd_skin;
    const int current = skin >= 0 && skin < count ? int(skin) : 0;
    skin = (current + (d > 0 ? 1 : count - 1)) % count;
    keyboard_skin_reload();
    return menu_result::stay;
}

menu_result act_mapping(int, int d)
{
    if (d > 0) set_step_forward();
    else set_step_back();
    return menu_result::stay;
}

// RIGHT +1, LEFT -1 within -3..158, wrapping; B and X nothing. A value from
// a file may lie anywhere: it is stepped in 64 bits and then wrapped the same way.
menu_result act_slot(int slot, int d)
{
    if (d == 0) return menu_result::stay;
    cpc_key& v = mapping_edit[shown_set()][slot];
    const int64_t stepped = int64_t(v) + d;
    if (stepped < SLOT_VALUE_MIN) v = SLOT_VALUE_MAX;
    else if (stepped > SLOT_VALUE_MAX) v = SLOT_VALUE_MIN;
    else v = cpc_key(stepped);
    return menu_result::stay;
}

// Whatever the file manager did, the menu goes on from the stored mapping in
// the standard set.
menu_result act_load(int, int)
{
    const int result = file_manager_run(FILE_KIND_KBD, NO_DRIVE);
    edit_take();
    keyboard_menu_set = KEYBOARD_SET_STANDARD;
    if (result == 1) message("File loaded !", true);
    else if (result < 0) message("Can't load file !", false);
    return menu_result::stay_forget;
}

menu_result act_save(int, int)
{
    edit_store();
    char path[SETTINGS_PATH_MAX + GAME_NAME_SIZE + 8];
    std::snprintf(path, sizeof path, "%s/%s.kbd", cpc_settings.kbd_dir, game_name);
    const bool ok = kbd_file_save(path) == 0;
    message(ok ? "File saved !" : "Can't save file !", ok);
    return menu_result::stay;
}

// Edits not yet stored are lost: the menu goes on from the stored mapping.
menu_result act_hotkeys(int, int)
{
    hotkeys_restore();
    edit_take();
    message("Set Hotkeys !", false);
    return menu_result::stay;
}

menu_result act_reset(int, int)
{
    key_mapping_reset();
    edit_take();
    message("Reset Keyboard !", false);
    return menu_result::stay;
}

menu_result act_back(int, int)
{
    edit_store();
    return menu_result::leave;
}

// label, slot edited, value, action, blank line after; the comment names the
// item and the button whose slot it edits.
const keyboard_item keyboard_items[KEYBOARD_MENU_ITEMS] = {
    {"Skin     :", NO_SLOT, value_skin, act_skin, false},        // 0
    {"Mapping  :", NO_SLOT, value_set, act_mapping, false},      // 1
    {"Up       :", 0, value_slot, act_slot, false},              // 2: UP
    {"Down     :", 2, value_slot, act_slot, false},              // 3: DOWN
    {"Left     :", 3, value_slot, act_slot, false},              // 4: LEFT
    {"Right    :", 1, value_slot, act_slot, false},              // 5: RIGHT
    {"X        :", 6, value_slot, act_slot, false},              // 6: X
    {"A        :", 7, value_slot, act_slot, false},              // 7: A
    {"Y        :", 4, value_slot, act_slot, false},              // 8: Y
    {"B        :", 5, value_slot, act_slot, false},              // 9: B
    {"LTrigger :", 10, value_slot, act_slot, false},             // 10: LTRIGGER
    {"RTrigger :", 11, value_slot, act_slot, false},             // 11: RTRIGGER
    {"JoyFire  :", 12, value_slot, act_slot, false},             // 12: JOY_FIRE
    {"JoyUp    :", 13, value_slot, act_slot, false},             // 13: JOY_UP
    {"JoyDown  :", 15, value_slot, act_slot, false},             // 14: JOY_DOWN
    {"JoyLeft  :", 16, value_slot, act_slot, false},             // 15: JOY_LEFT
    {"JoyRight :", 14, value_slot, act_slot, true},              // 16: JOY_RIGHT
    {"Load Keyboard", NO_SLOT, nullptr, act_load, false},        // 17
    {"Save Keyboard", NO_SLOT, nullptr, act_save, false},        // 18
    {"Set Hotkeys", NO_SLOT, nullptr, act_hotkeys, false},       // 19
    {"Reset Keyboard", NO_SLOT, nullptr, act_reset, false},      // 20
    {"Back to Menu", NO_SLOT, nullptr, act_back, false},         // 21
};

// START: the keyboard comes up over the menu and the highlight goes to a
// slot item. The opening press is the keyboard's first read, so the START
// still held does not close it again.
void keyboard_open(button_mask mask)
{
    keyboard_shown = true;
    if (keyboard_items[keyboard_menu_cursor].slot == NO_SLOT) keyboard_menu_cursor = FIRST_SLOT_ITEM;
    virtual_keyboard_input(mask);
}

// A mask while the keyboard is shown: a character that has a key becomes the
// highlighted slot's value in the shown set; SELECT or START hides it.
void keyboard_mask(menu_input& in, button_mask mask)
{
    const int result = virtual_keyboard_input(mask);
    if (unsigned(result) > unsigned(VK_RESULT_CLOSE)) {
        const cpc_key key = char_to_cpc_key(int8_t(result));
        const int slot = keyboard_items[keyboard_menu_cursor].slot;
        if (key >= 0 && slot != NO_SLOT) mapping_edit[shown_set()][slot] = key;
    } else if (result == VK_RESULT_MENU || result == VK_RESULT_CLOSE) {
        keyboard_shown = false;
        button_sample s;
        buttons_wait_release(s);
        menu_forget(in);
    }
}

}  // namespace

void keyboard_mode_keys_copy()
{
    for (int slot = 0; slot < MAPPING_SLOT_COUNT; ++slot) {
        const cpc_key v = mapping_edit[0][slot];
        if (v == KEY_SELECT_L_SET || v == KEY_SELECT_R_SET) mapping_edit[1][slot] = mapping_edit[2][slot] = v;
    }
}

void keyboard_menu_draw()
{
    help_background_show();
    int y = MENU_TOP;
    for (int i = 0; i < KEYBOARD_MENU_ITEMS; ++i) {
        const keyboard_item& item = keyboard_items[i];
        const uint16_t colour = menu_rgb(i == keyboard_menu_cursor ? MENU_HIGHLIGHT
                                         : i == ITEM_MAPPING       ? MENU_GREEN
                                                                   : MENU_NORMAL);
        text_draw_over(MENU_X, y, item.label, colour);
        if (item.value) {
            char value[VALUE_SIZE];
            item.value(item.slot, value);
            text_draw_over(VALUE_X, y, value, colour);
        }
        y += MENU_LINE_HEIGHT * (item.blank_after ? 2 : 1);
    }
    game_title_draw();
    if (keyboard_shown) {
        virtual_keyboard_place(VK_KEYBOARD_MENU_DX, VK_KEYBOARD_MENU_DY);
        virtual_keyboard_draw();
    }
}

void keyboard_menu_run()
{
    button_sample s;
    buttons_wait_release(s);
    edit_take();
    keyboard_shown = false;
    menu_input in{};
    for (;;) {
        const button_mask mask = menu_poll_next(in, keyboard_menu_draw);
        if (keyboard_shown) {
            keyboard_mask(in, mask);
            continue;
        }
        menu_result result = menu_result::stay;
        const menu_action action = menu_action_of(mask);
        if (mask & BUTTON_LTRIGGER) {
            set_step_back();
            buttons_wait_release(s);
        } else if (mask & BUTTON_RTRIGGER) {
            set_step_forward();
            buttons_wait_release(s);
        } else if (action != menu_action::none) {
            const keyboard_item& item = keyboard_items[keyboard_menu_cursor];
            result = item.act(item.slot, menu_direction(action));
        } else if (mask & BUTTON_UP) {
            keyboard_menu_cursor = keyboard_menu_cursor == 0 ? KEYBOARD_MENU_ITEMS - 1 : keyboard_menu_cursor - 1;
        } else if (mask & BUTTON_DOWN) {
            keyboard_menu_cursor = keyboard_menu_cursor == KEYBOARD_MENU_ITEMS - 1 ? 0 : keyboard_menu_cursor + 1;
        } else if (mask & BUTTON_A) {
            result = menu_result::leave;  // the edits are dropped
        } else if (mask & BUTTON_SELECT) {
            edit_store();
            result = menu_result::leave;
        } else if (mask & BUTTON_START) {
            keyboard_open(mask);
        }
        if (result == menu_result::leave) break;
        if (result == menu_result::stay_forget) menu_forget(in);
    }
    menu_leave();
}
