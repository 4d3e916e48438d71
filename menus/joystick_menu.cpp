// The joystick menu (see joystick_menu.h).
//
// Screen (y from 5, 10 pixels a line, a blank line after items 3 and 6):
//   labels at x = 10, values at x = 140 in the colour of their line;
//   messages at (180, 80); "Game: ..." at the top right.
#include "menus/joystick_menu.h"

#include <cstdio>

#include "controls/key_mapping.h"
#include "core/settings.h"
#include "host/buttons.h"
#include "host/draw.h"
#include "menus/file_manager.h"
#include "menus/menu.h"
#include "menus/settings_menu.h"
#include "userdata/game_files.h"

joystick_edit_record joystick_edit;
int32_t joystick_menu_cursor = JOYSTICK_MENU_FIRST_CURSOR;

namespace {

constexpr int VALUE_X = 140;
constexpr int PLAYER_WIDTH = 10;   // "player 1" padded to this
constexpr int YES_NO_WIDTH = 4;
constexpr int PERIOD_WIDTH = 7;
constexpr int VALUE_SIZE = 16;     // room for any value text and its NUL
static_assert(VALUE_SIZE > PLAYER_WIDTH && VALUE_SIZE > YES_NO_WIDTH && VALUE_SIZE > PERIOD_WIDTH,
              "every value text fits");
constexpr int MESSAGE_X = 180;
constexpr int MESSAGE_Y = 80;
constexpr char NO_DRIVE = 'A';     // the file manager's drive, unused for joystick files

using option = int32_t joystick_edit_record::*;
// Writes the value an option shows into out (VALUE_SIZE bytes).
using item_value = void (*)(int32_t value, char* out);
// An item's action on its option (null when it has none) for direction d
// (+1 RIGHT, -1 LEFT, 0 B or X).
using item_action = menu_result (*)(int32_t* value, int d);

struct joystick_item {
    const char* label;   // drawn as it stands
    option edits;        // the option of joystick_edit, or null
    item_value value;    // value at x = 140, or null
    item_action act;     // what RIGHT, LEFT, B and X do
    bool blank_after;    // one blank line follows the item
};

void edit_take()
{
    joystick_edit.active_joystick = controls_state.active_joystick;
    joystick_edit.psp_reverse_analog = cpc_settings.psp_reverse_analog;
    joystick_edit.cpc_auto_fire_period = cpc_settings.cpc_auto_fire_period;
    joystick_edit.auto_fire_enabled = controls_state.auto_fire_enabled;
}

void edit_apply()
{
    cpc_settings.psp_reverse_analog = joystick_edit.psp_reverse_analog;
    controls_state.active_joystick = joystick_edit.active_joystick;
    cpc_settings.cpc_auto_fire_period = joystick_edit.cpc_auto_fire_period;
    if (joystick_edit.auto_fire_enabled != controls_state.auto_fire_enabled)
        auto_fire_set(joystick_edit.auto_fire_enabled);
}

void message(const char* text, bool ok) { menu_message(joystick_menu_draw, MESSAGE_X, MESSAGE_Y, text, ok); }

void value_player(int32_t v, char* out) { text_pad(out, v == 0 ? "player 1" : "player 2", PLAYER_WIDTH); }
void value_yes_no(int32_t v, char* out) { text_pad(out, v != 0 ? "yes" : "no", YES_NO_WIDTH); }

void value_period(int32_t v, char* out)
{
    char text[VALUE_SIZE];
    std::snprintf(text, sizeof text, "%d", int(v) + 1);
    text_pad(out, text, PERIOD_WIDTH);
}

menu_result act_toggle(int32_t* v, int)
{
    *v = *v != 0 ? 0 : 1;
    return menu_result::stay;
}

// RIGHT +1 up to 19; LEFT, B or X -1 down to 0.
menu_result act_period(int32_t* v, int d)
{
    if (d > 0 && *v < AUTO_FIRE_PERIOD_MAX) ++*v;
    if (d <= 0 && *v > 0) --*v;
    return menu_result::stay;
}

menu_result act_load(int32_t*, int)
{
    const int result = file_manager_run(FILE_KIND_JOY, NO_DRIVE);
    if (result == 1) {
        edit_take();
        message("File loaded !", true);
    } else if (result < 0) {
        message("Can't load file !", false);
    }
    return menu_result::stay_forget;
}

menu_result act_save(int32_t*, int)
{
    edit_apply();
    char path[SETTINGS_PATH_MAX + GAME_NAME_SIZE + 16];
    std::snprintf(path, sizeof path, "%s/joy/%s.joy", cpc_settings.home_dir, game_name);
    const bool ok = joy_file_save(path) == 0;
    message(ok ? "File saved !" : "Can't save file !", ok);
    return menu_result::stay_forget;
}

menu_result act_reset(int32_t*, int)
{
    joystick_settings_reset();
    edit_take();
    message("Reset joystick !", false);
    return menu_result::stay;
}

menu_result act_back(int32_t*, int)
{
    edit_apply();
    return menu_result::leave;
}

// label, option edited, value, action, blank line after.
const joystick_item joystick_items[JOYSTICK_MENU_ITEMS] = {
    {"Active Joystick    :", &joystick_edit_record::active_joystick, value_player, act_toggle, false},     // 0
    {"Swap Analog/Cursor :", &joystick_edit_record::psp_reverse_analog, value_yes_no, act_toggle, false},  // 1
    {"Auto fire period   :", &joystick_edit_record::cpc_auto_fire_period, value_period, act_period, false},// 2
    {"Auto fire mode     :", &joystick_edit_record::auto_fire_enabled, value_yes_no, act_toggle, true},    // 3
    {"Load joystick", nullptr, nullptr, act_load, false},                                                   // 4
    {"Save joystick", nullptr, nullptr, act_save, false},                                                   // 5
    {"Reset joystick", nullptr, nullptr, act_reset, true},                                                  // 6
    {"Back to Menu", nullptr, nullptr, act_back, false},                                                    // 7
};

}  // namespace

void joystick_menu_draw()
{
    help_background_show();
    int y = MENU_TOP;
    for (int i = 0; i < JOYSTICK_MENU_ITEMS; ++i) {
        const joystick_item& item = joystick_items[i];
        const uint16_t colour = menu_rgb(i == joystick_menu_cursor ? MENU_HIGHLIGHT : MENU_NORMAL);
        text_draw_over(MENU_X, y, item.label, colour);
        if (item.value) {
            char value[VALUE_SIZE];
            item.value(joystick_edit.*item.edits, value);
            text_draw_over(VALUE_X, y, value, colour);
        }
        y += MENU_LINE_HEIGHT * (item.blank_after ? 2 : 1);
    }
    game_title_draw();
}

void joystick_menu_run()
{
    button_sample s;
    buttons_wait_release(s);
    edit_take();
    menu_input in{};
    for (;;) {
        const button_mask mask = menu_next(in, joystick_menu_draw);
        menu_result result = menu_result::stay;
        const menu_action action = menu_action_of(mask);
        if (mask & BUTTON_RTRIGGER) {
            settings_menu_reset();  // the default emulator settings, then the edited options on top
            edit_apply();
            result = menu_result::leave;
        } else if (action != menu_action::none) {
            const joystick_item& item = joystick_items[joystick_menu_cursor];
            result = item.act(item.edits ? &(joystick_edit.*item.edits) : nullptr, menu_direction(action));
        } else if (mask & BUTTON_UP) {
            joystick_menu_cursor = joystick_menu_cursor == 0 ? JOYSTICK_MENU_ITEMS - 1 : joystick_menu_cursor - 1;
        } else if (mask & BUTTON_DOWN) {
            joystick_menu_cursor = joystick_menu_cursor == JOYSTICK_MENU_ITEMS - 1 ? 0 : joystick_menu_cursor + 1;
        } else if (mask & BUTTON_A) {
            result = menu_result::leave;  // the edits are dropped
        } else if (mask & BUTTON_SELECT) {
            edit_apply();
            result = menu_result::leave;
        }
        if (result == menu_result::leave) break;
        if (result == menu_result::stay_forget) menu_forget(in);
    }
    menu_leave();
}
