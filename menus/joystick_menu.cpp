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
#include "menus/item_menu.h"
#include "menus/settings_menu.h"
#include "userdata/game_files.h"

// Edits a private copy of four joystick options and hands it back to the live state only on
// request. joystick_menu_run fills the copy with edit_take, then menu_run feeds buttons to the
// item table, whose toggle and period actions change the copy through option(). edit_apply writes
// the copy to cpc_settings and controls_state. Load and reset work on the live options, so the
// copy is taken afresh after them, while save applies the copy before it writes.
joystick_edit_record joystick_edit;
int32_t joystick_menu_cursor = JOYSTICK_MENU_FIRST_CURSOR;

namespace {

constexpr int VALUE_X = 140;
constexpr int PLAYER_WIDTH = 10;   // "player 1" padded to this
constexpr int YES_NO_WIDTH = 4;
constexpr int PERIOD_WIDTH = 7;
constexpr int MESSAGE_X = 180;
constexpr int MESSAGE_Y = 80;
constexpr char NO_DRIVE = 'A';     // the file manager's drive, unused for joystick files

// The options of joystick_edit, by item arg.
constexpr int32_t joystick_edit_record::*const OPTIONS[] = {
    &joystick_edit_record::active_joystick,       // 0
    &joystick_edit_record::psp_reverse_analog,    // 1
    &joystick_edit_record::cpc_auto_fire_period,  // 2
    &joystick_edit_record::auto_fire_enabled,     // 3
};

// Valid for items 0 to 3 only. The later items also carry arg 0, which would select
// active_joystick, but their actions never come here.
int32_t& option(const menu_item& item) { return joystick_edit.*OPTIONS[item.arg]; }

void edit_take()
{
    joystick_edit.active_joystick = controls_state.active_joystick;
    joystick_edit.psp_reverse_analog = cpc_settings.psp_reverse_analog;
    joystick_edit.cpc_auto_fire_period = cpc_settings.cpc_auto_fire_period;
    joystick_edit.auto_fire_enabled = controls_state.auto_fire_enabled;
}

// Runs for SELECT (as the screen's confirm), "Back to Menu", "Save joystick" and RTRIGGER; leaving
// with A skips it.
void edit_apply()
{
    cpc_settings.psp_reverse_analog = joystick_edit.psp_reverse_analog;
    controls_state.active_joystick = joystick_edit.active_joystick;
    cpc_settings.cpc_auto_fire_period = joystick_edit.cpc_auto_fire_period;
    if (joystick_edit.auto_fire_enabled != controls_state.auto_fire_enabled)
        auto_fire_set(joystick_edit.auto_fire_enabled);
}

void message(const char* text, bool ok) { menu_message(joystick_menu_draw, MESSAGE_X, MESSAGE_Y, text, ok); }

void value_player(const menu_item& item, char* out, int size)
{
    std::snprintf(out, size_t(size), "%s", option(item) == 0 ? "player 1" : "player 2");
}
void value_yes_no(const menu_item& item, char* out, int size)
{
    std::snprintf(out, size_t(size), "%s", option(item) != 0 ? "yes" : "no");
}
// The period shown 1..20.
void value_period(const menu_item& item, char* out, int size)
{
    std::snprintf(out, size_t(size), "%d", int(option(item)) + 1);
}

menu_result act_toggle(const menu_item& item, menu_press)
{
    int32_t& v = option(item);
    // Any non-zero value counts as on, so a stored 5 becomes 0, and the next press gives 1.
    v = v != 0 ? 0 : 1;
    return menu_result::stay;
}

// RIGHT +1 up to 19; LEFT, B or X -1 down to 0.
menu_result act_period(const menu_item& item, menu_press press)
{
    int32_t& v = option(item);
    // The ends hold instead of wrapping: at 19, shown as 20, RIGHT changes nothing, and at 0,
    // shown as 1, neither do LEFT, B or X.
    if (press.direction > 0 && v < AUTO_FIRE_PERIOD_MAX) ++v;
    if (press.direction <= 0 && v > 0) --v;
    return menu_result::stay;
}

menu_result act_load(const menu_item&, menu_press)
{
    const int result = file_manager_run(FILE_KIND_JOY, NO_DRIVE);
    if (result == 1) {
        // Replaces all four edited options, so unapplied changes to the active joystick and the
        // mode are dropped too. With any other result the edits stay as they were.
        edit_take();
        message("File loaded !", true);
    } else if (result < 0) {
        message("Can't load file !", false);
    }
    return menu_result::stay_forget;
}

menu_result act_save(const menu_item&, menu_press)
{
    // The edits become live before the write and stay so even if it fails; a later A does not take
    // them back.
    edit_apply();
    // The fixed parts "/joy/" and ".joy" need 9 characters and the terminator one more, within the
    // 16 added here; snprintf cuts a longer path.
    char path[SETTINGS_PATH_MAX + GAME_NAME_SIZE + 16];
    std::snprintf(path, sizeof path, "%s/joy/%s.joy", user_config_dir(), game_name);
    const bool ok = joy_file_save(path) == 0;
    message(ok ? "File saved !" : "Can't save file !", ok);
    return menu_result::stay_forget;
}

menu_result act_reset(const menu_item&, menu_press)
{
    joystick_settings_reset();
    // Without this the screen would keep the old values, and a later apply would undo the reset.
    edit_take();
    message("Reset joystick !", false);
    return menu_result::stay;
}

menu_result act_back(const menu_item&, menu_press)
{
    edit_apply();
    return menu_result::leave;
}

// label, option edited (OPTIONS), value at x = 140, its width, action, blank lines after.
constexpr menu_item joystick_items[JOYSTICK_MENU_ITEMS] = {
    {"Active Joystick    :", 0, value_player, PLAYER_WIDTH, act_toggle, 0},   // 0
    {"Swap Analog/Cursor :", 1, value_yes_no, YES_NO_WIDTH, act_toggle, 0},   // 1
    {"Auto fire period   :", 2, value_period, PERIOD_WIDTH, act_period, 0},   // 2
    {"Auto fire mode     :", 3, value_yes_no, YES_NO_WIDTH, act_toggle, 1},   // 3
    {"Load joystick", 0, nullptr, 0, act_load, 0},                             // 4
    {"Save joystick", 0, nullptr, 0, act_save, 0},                             // 5
    {"Reset joystick", 0, nullptr, 0, act_reset, 1},                           // 6
    {"Back to Menu", 0, nullptr, 0, act_back, 0},                              // 7
};

// RTRIGGER: the default emulator settings, then the edited options on top, and leave.
menu_result joystick_buttons(button_mask mask)
{
    if (!(mask & BUTTON_RTRIGGER)) return menu_result::pass;
    settings_menu_reset();
    edit_apply();
    return menu_result::leave;
}

int32_t joystick_menu_top;

const menu_screen joystick_menu = {
    joystick_items, JOYSTICK_MENU_ITEMS, &joystick_menu_cursor, &joystick_menu_top, VALUE_X, joystick_menu_draw,
    joystick_buttons, nullptr, edit_apply, false,
};

}  // namespace

void joystick_menu_draw()
{
    help_background_show();
    // Comes before the title, which is placed from the window position that this call settles.
    menu_items_draw(joystick_menu);
    menu_title_draw(joystick_menu);
}

void joystick_menu_run()
{
    button_sample s;
    // The button that opened the menu must be up first, or it could act on an item here.
    buttons_wait_release(s);
    edit_take();
    menu_run(joystick_menu);  // A drops the edits
    menu_leave();
}
