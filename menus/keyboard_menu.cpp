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
#include "menus/item_menu.h"
#include "menus/menu.h"
#include "userdata/game_files.h"
#include "userdata/save_slots.h"

cpc_key mapping_edit[MAPPING_SET_COUNT][MAPPING_SLOT_COUNT];
int32_t keyboard_menu_set = KEYBOARD_SET_STANDARD;
int32_t keyboard_menu_cursor = KEYBOARD_MENU_FIRST_CURSOR;

namespace {

constexpr int VALUE_X = 80;
constexpr int SKIN_WIDTH = 29;       // the skin name is cut to this
constexpr int SET_WIDTH = 20;        // the set name is padded to this
constexpr int SLOT_WIDTH = 12;       // slot values are padded to this
constexpr int MESSAGE_X = 180;
constexpr int MESSAGE_Y = 80;
constexpr char NO_DRIVE = 'A';       // the file manager's drive, unused for key maps
constexpr int NO_SLOT = -1;          // the item edits no slot
constexpr int FIRST_SLOT_ITEM = 2;   // "Up       :"
constexpr cpc_key SLOT_VALUE_MIN = KEY_SELECT_R_SET;     // -3, "R MAPPING"
constexpr cpc_key SLOT_VALUE_MAX = CPC_KEY_LAST_HOTKEY;  // 160, "C_REWIND"

bool keyboard_shown;  // the virtual keyboard is over the menu and takes the buttons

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

// The skin's directory name without its "/", cut to SKIN_WIDTH.
void value_skin(const menu_item&, char* out, int size)
{
    const char* name = skin_list_name(cpc_settings.psp_kbd_skin);
    int n = 0;
    for (; n < SKIN_WIDTH && n < size - 1 && name[n] && name[n] != '/'; ++n) out[n] = name[n];
    out[n] = '\0';
}

void value_set(const menu_item&, char* out, int size)
{
    constexpr const char* set_names[MAPPING_SET_COUNT] = {"standard", "left", "right"};
    std::snprintf(out, size_t(size), "%s", set_names[shown_set()]);
}

void value_slot(const menu_item& item, char* out, int size)
{
    const cpc_key v = mapping_edit[shown_set()][item.arg];
    if (v >= 0 && v < CPC_KEY_COUNT) std::snprintf(out, size_t(size), "%s", cpc_key_names[size_t(v)]);
    else if (v == KEY_UNASSIGNED) std::snprintf(out, size_t(size), "UNASSIGNED");
    else if (v == KEY_SELECT_L_SET) std::snprintf(out, size_t(size), "L MAPPING");
    else if (v == KEY_SELECT_R_SET) std::snprintf(out, size_t(size), "R MAPPING");
    else std::snprintf(out, size_t(size), "KEY %d", int(v));  // a value read from a file
}

// The previous skin for LEFT, B or X, the next for RIGHT, wrapping; loaded at
// once. A skin that cannot be read is passed over.
menu_result act_skin(const menu_item&, menu_press press)
{
    const int count = skin_list_count();
    if (count <= 0) return menu_result::stay;
    int32_t& skin = cpc_settings.psp_kbd_skin;
    int target = skin >= 0 && skin < count ? int(skin) : 0;
    for (int tries = 1; tries < count; ++tries) {
        target = (target + (press.direction > 0 ? 1 : count - 1)) % count;
        skin = target;
        keyboard_skin_reload();
        if (skin == target) break;  // else the skin in use stayed: try the one after
    }
    return menu_result::stay;
}

menu_result act_mapping(const menu_item&, menu_press press)
{
    if (press.direction > 0) set_step_forward();
    else set_step_back();
    return menu_result::stay;
}

// RIGHT +1, LEFT -1 within -3..159, wrapping; B and X nothing. A value from
// a file may lie anywhere: it is stepped in 64 bits and then wrapped the same way.
menu_result act_slot(const menu_item& item, menu_press press)
{
    if (press.direction == 0) return menu_result::stay;
    cpc_key& v = mapping_edit[shown_set()][item.arg];
    const int64_t stepped = int64_t(v) + press.direction;
    if (stepped < SLOT_VALUE_MIN) v = SLOT_VALUE_MAX;
    else if (stepped > SLOT_VALUE_MAX) v = SLOT_VALUE_MIN;
    else v = cpc_key(stepped);
    return menu_result::stay;
}

// Whatever the file manager did, the menu goes on from the stored mapping in
// the standard set.
menu_result act_load(const menu_item&, menu_press)
{
    const int result = file_manager_run(FILE_KIND_KBD, NO_DRIVE);
    edit_take();
    keyboard_menu_set = KEYBOARD_SET_STANDARD;
    if (result == 1) message("File loaded !", true);
    else if (result < 0) message("Can't load file !", false);
    return menu_result::stay_forget;
}

menu_result act_save(const menu_item&, menu_press)
{
    edit_store();
    char path[SETTINGS_PATH_MAX + GAME_NAME_SIZE + 8];
    std::snprintf(path, sizeof path, "%s/%s.kbd", cpc_settings.kbd_dir, game_name);
    const bool ok = kbd_file_save(path) == 0;
    message(ok ? "File saved !" : "Can't save file !", ok);
    return menu_result::stay;
}

// Edits not yet stored are lost: the menu goes on from the stored mapping.
menu_result act_hotkeys(const menu_item&, menu_press)
{
    hotkeys_restore();
    edit_take();
    message("Set Hotkeys !", false);
    return menu_result::stay;
}

menu_result act_reset(const menu_item&, menu_press)
{
    key_mapping_reset();
    edit_take();
    message("Reset Keyboard !", false);
    return menu_result::stay;
}

menu_result act_back(const menu_item&, menu_press)
{
    edit_store();
    return menu_result::leave;
}

// label, slot edited (NO_SLOT: none), value at x = 80, its width, action,
// blank lines after, colour; the comment names the item and the button whose
// slot it edits.
constexpr menu_item keyboard_items[KEYBOARD_MENU_ITEMS] = {
    {"Skin     :", NO_SLOT, value_skin, 0, act_skin, 0},                         // 0
    {"Mapping  :", NO_SLOT, value_set, SET_WIDTH, act_mapping, 0, MENU_GREEN},   // 1
    {"Up       :", 0, value_slot, SLOT_WIDTH, act_slot, 0},                      // 2: UP
    {"Down     :", 2, value_slot, SLOT_WIDTH, act_slot, 0},                      // 3: DOWN
    {"Left     :", 3, value_slot, SLOT_WIDTH, act_slot, 0},                      // 4: LEFT
    {"Right    :", 1, value_slot, SLOT_WIDTH, act_slot, 0},                      // 5: RIGHT
    {"X        :", 6, value_slot, SLOT_WIDTH, act_slot, 0},                      // 6: X
    {"A        :", 7, value_slot, SLOT_WIDTH, act_slot, 0},                      // 7: A
    {"Y        :", 4, value_slot, SLOT_WIDTH, act_slot, 0},                      // 8: Y
    {"B        :", 5, value_slot, SLOT_WIDTH, act_slot, 0},                      // 9: B
    {"LTrigger :", 10, value_slot, SLOT_WIDTH, act_slot, 0},                     // 10: LTRIGGER
    {"RTrigger :", 11, value_slot, SLOT_WIDTH, act_slot, 0},                     // 11: RTRIGGER
    {"JoyFire  :", 12, value_slot, SLOT_WIDTH, act_slot, 0},                     // 12: JOY_FIRE
    {"JoyUp    :", 13, value_slot, SLOT_WIDTH, act_slot, 0},                     // 13: JOY_UP
    {"JoyDown  :", 15, value_slot, SLOT_WIDTH, act_slot, 0},                     // 14: JOY_DOWN
    {"JoyLeft  :", 16, value_slot, SLOT_WIDTH, act_slot, 0},                     // 15: JOY_LEFT
    {"JoyRight :", 14, value_slot, SLOT_WIDTH, act_slot, 1},                     // 16: JOY_RIGHT
    {"Load Keyboard", NO_SLOT, nullptr, 0, act_load, 0},                         // 17
    {"Save Keyboard", NO_SLOT, nullptr, 0, act_save, 0},                         // 18
    {"Set Hotkeys", NO_SLOT, nullptr, 0, act_hotkeys, 0},                        // 19
    {"Reset Keyboard", NO_SLOT, nullptr, 0, act_reset, 0},                       // 20
    {"Back to Menu", NO_SLOT, nullptr, 0, act_back, 0},                          // 21
};

// START: the keyboard comes up over the menu and the highlight goes to a
// slot item. The opening press is the keyboard's first read, so the START
// still held does not close it again.
void keyboard_open(button_mask mask)
{
    keyboard_shown = true;
    if (keyboard_items[keyboard_menu_cursor].arg == NO_SLOT) keyboard_menu_cursor = FIRST_SLOT_ITEM;
    virtual_keyboard_input(mask);
}

// A mask while the keyboard is shown: a character that has a key becomes the
// highlighted slot's value in the shown set; SELECT or START hides it.
menu_result keyboard_mask(button_mask mask)
{
    const int result = virtual_keyboard_input(mask);
    if (unsigned(result) > unsigned(VK_RESULT_CLOSE)) {
        const cpc_key key = char_to_cpc_key(int8_t(result));
        const int slot = keyboard_items[keyboard_menu_cursor].arg;
        if (key >= 0 && slot != NO_SLOT) mapping_edit[shown_set()][slot] = key;
    } else if (result == VK_RESULT_MENU || result == VK_RESULT_CLOSE) {
        keyboard_shown = false;
        button_sample s;
        buttons_wait_release(s);
        return menu_result::stay_forget;
    }
    return menu_result::stay;
}

// Everything goes to the virtual keyboard while it is shown; the shoulder
// buttons step the shown set.
menu_result keyboard_buttons(button_mask mask)
{
    if (keyboard_shown) return keyboard_mask(mask);
    button_sample s;
    if (mask & BUTTON_LTRIGGER) {
        set_step_back();
        buttons_wait_release(s);
        return menu_result::stay;
    }
    if (mask & BUTTON_RTRIGGER) {
        set_step_forward();
        buttons_wait_release(s);
        return menu_result::stay;
    }
    return menu_result::pass;
}

// START, when nothing else took the mask, shows the virtual keyboard.
menu_result keyboard_other_buttons(button_mask mask)
{
    if (mask & BUTTON_START) keyboard_open(mask);
    return menu_result::stay;
}

int32_t keyboard_menu_top;

const menu_screen keyboard_menu = {
    keyboard_items, KEYBOARD_MENU_ITEMS, &keyboard_menu_cursor, &keyboard_menu_top, VALUE_X, keyboard_menu_draw,
    keyboard_buttons, keyboard_other_buttons, edit_store, true,
};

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
    menu_items_draw(keyboard_menu);
    menu_title_draw(keyboard_menu);
    if (keyboard_shown) {
        virtual_keyboard_place(VK_KEYBOARD_MENU_DX, VK_KEYBOARD_MENU_DY);
        virtual_keyboard_draw();
    }
}

void keyboard_menu_run()
{
    button_sample s;
    buttons_wait_release(s);
    keyboard_skin_apply();  // the skin named is the skin the settings give, and drawn
    edit_take();
    keyboard_shown = false;
    menu_run(keyboard_menu);  // A drops the edits
    menu_leave();
}
