// The settings menu (see settings_menu.h).
//
// Screen (help picture, y from 5, 10 pixels a line, a blank line after the
// last value item, "Save disk changes", and after "Reset settings"): labels at
// x = 10, values at x = 140 in the colour of their line, padded to the
// setting's width; messages at (170, 110); "Game: ..." at the top right. The
// labels, value names, ranges and steps are the settings table's
// (core/settings.h).
#include "menus/settings_menu.h"

#include <algorithm>
#include <cstdio>

#include "core/machine.h"
#include "core/settings.h"
#include "core/settings_store.h"
#include "core/frame_requests.h"
#include "host/clock.h"
#include "host/draw.h"
#include "menus/file_manager.h"
#include "menus/item_menu.h"
#include "userdata/settings_file.h"

int32_t settings_edit[SETTINGS_VALUE_COUNT];
int32_t settings_menu_cursor = SETTINGS_LOAD;

namespace {

constexpr int VALUE_X = 140;              // values start here
constexpr int MESSAGE_X = 170;            // messages
constexpr int MESSAGE_Y = 110;

// The settings table's row of each value item (settings_item_index).
constexpr setting_index ITEM_ROWS[SETTINGS_VALUE_COUNT] = {
    SETTING_SOUND, SETTING_VIEW_FPS, SETTING_SPEED_LIMITER, SETTING_SKIP_FRAMES, SETTING_RAM_SIZE,
    SETTING_RENDER_MODE, SETTING_GREEN, SETTING_BORDER, SETTING_CENTRE, SETTING_CPU_CLOCK,
    SETTING_SPEED, SETTING_EXPLORE_DISK, SETTING_RESET_LOAD_DISK, SETTING_CRTC_TYPE,
    SETTING_FAST_LOADING, SETTING_FIT, SETTING_MODEL, SETTING_REWIND_SECONDS, SETTING_DISK_WRITE_BACK,
};

const setting_row& row_of(int item) { return setting_rows[ITEM_ROWS[item]]; }

// The value as shown: its name (toggles: the first name for 0, the second for
// anything else), or the number.
void value_text(const setting_row& row, int32_t v, char* out, int size)
{
    int names = 0;
    while (row.names && row.names[names]) ++names;
    int64_t index = row.menu_step == setting_step::toggle ? (v != 0) : int64_t(v) - row.range.min;
    if (names == int64_t(row.range.max) - row.range.min + 1) index = std::clamp(index, int64_t(0), int64_t(names - 1));
    if (index >= 0 && index < names) std::snprintf(out, size_t(size), "%s", row.names[index]);
    else std::snprintf(out, size_t(size), row.number_format, int(v));
}

// d > 0 for RIGHT, else LEFT, B or X.
int32_t value_step(const setting_row& row, int32_t v, int d)
{
    const setting_range& r = row.range;
    const int64_t stepped = int64_t(v) + (d > 0 ? r.step : -r.step);
    switch (row.menu_step) {
    case setting_step::none: return v;
    case setting_step::toggle: return v == 0 ? 1 : 0;
    case setting_step::wrap: return stepped < r.min ? r.max : stepped > r.max ? r.min : int32_t(stepped);
    case setting_step::clamp: return int32_t(std::clamp(stepped, int64_t(r.min), int64_t(r.max)));
    case setting_step::choices: {
        // The next offered value above (RIGHT) or below (LEFT) the current one; none: kept.
        int32_t next = v;
        for (const int32_t* c = row.choices; *c; ++c) {
            if (d > 0 && *c > v) return *c;
            if (d <= 0 && *c < v) next = *c;
        }
        return next;
    }
    }
    return v;
}

// What the RAM size and the model items show: the machine's on entry, what
// a loaded file or the defaults ask for after those.
enum class machine_values : uint8_t { in_use, requested };

// The current settings into settings_edit, each brought into the range of
// the menu's steps.
void settings_edit_take(machine_values machine)
{
    for (int i = 0; i < SETTINGS_VALUE_COUNT; ++i)
        settings_edit[i] = setting_fix(ITEM_ROWS[i], row_of(i).menu_rule, cpc_settings.*row_of(i).field, nullptr);
    if (machine == machine_values::requested) {
        settings_edit[SETTINGS_RAM] = settings_requested_ram_size;
        settings_edit[SETTINGS_MODEL] = setting_fix(SETTING_MODEL, row_of(SETTINGS_MODEL).menu_rule,
                                                    settings_requested_model, nullptr);
    }
}

void settings_menu_draw();

void settings_message(const char* text, bool ok) { menu_message(settings_menu_draw, MESSAGE_X, MESSAGE_Y, text, ok); }

// The value items: label and value from the settings table.
void label_setting(const menu_item& item, char* out, int size)
{
    std::snprintf(out, size_t(size), "%s", row_of(item.arg).label);
}

void value_setting(const menu_item& item, char* out, int size)
{
    char text[64];
    value_text(row_of(item.arg), settings_edit[item.arg], text, sizeof text);
    text_pad(out, text, std::min(row_of(item.arg).width, size - 1));
}

menu_result act_setting(const menu_item& item, menu_press press)
{
    settings_edit[item.arg] = value_step(row_of(item.arg), settings_edit[item.arg], press.direction);
    return menu_result::stay;
}

menu_result act_load(const menu_item&, menu_press)
{
    const int result = file_manager_run(FILE_KIND_SETTINGS, 0);
    if (result == 1) {
        settings_message("File loaded !", true);
        settings_edit_take(machine_values::requested);
    } else if (result == -1) {
        settings_message("Can't load file !", false);
    }
    return menu_result::stay_forget;
}

menu_result act_save(const menu_item&, menu_press)
{
    settings_apply();
    if (settings_current_save() == 0) settings_message("File saved !", true);
    else settings_message("Can't save file !", false);
    return menu_result::stay;
}

menu_result act_reset(const menu_item&, menu_press)
{
    settings_menu_reset();
    return menu_result::stay;
}

menu_result act_back(const menu_item&, menu_press)
{
    settings_apply();
    return menu_result::leave;
}

constexpr menu_item value_item(int item, int blank_after = 0)
{
    return menu_item{nullptr, item, value_setting, 0, act_setting, blank_after, MENU_NORMAL, label_setting};
}

// The items, in screen order (settings_item_index).
constexpr menu_item settings_items[SETTINGS_ITEM_COUNT] = {
    value_item(SETTINGS_SOUND),
    value_item(SETTINGS_FPS),
    value_item(SETTINGS_LIMITER),
    value_item(SETTINGS_SKIP),
    value_item(SETTINGS_RAM),
    value_item(SETTINGS_RENDER),
    value_item(SETTINGS_GREEN),
    value_item(SETTINGS_BORDER),
    value_item(SETTINGS_CENTRE),
    value_item(SETTINGS_CLOCK),
    value_item(SETTINGS_SPEED),
    value_item(SETTINGS_DISK_STARTUP),
    value_item(SETTINGS_RESET_ON_LOAD),
    value_item(SETTINGS_CRTC_TYPE),
    value_item(SETTINGS_FAST_LOADING),
    value_item(SETTINGS_FIT),
    value_item(SETTINGS_MODEL),
    value_item(SETTINGS_REWIND),
    value_item(SETTINGS_DISK_WRITE_BACK, 1),
    {"Load settings", 0, nullptr, 0, act_load, 0},
    {"Save settings", 0, nullptr, 0, act_save, 0},
    {"Reset settings", 0, nullptr, 0, act_reset, 1},
    {"Back to Menu", 0, nullptr, 0, act_back, 0},
};

// RTRIGGER: the defaults, applied, and leave.
menu_result settings_buttons(button_mask mask)
{
    if (!(mask & BUTTON_RTRIGGER)) return menu_result::pass;
    settings_menu_reset();
    settings_apply();
    return menu_result::leave;
}

int32_t settings_menu_top;

const menu_screen settings_menu = {
    settings_items, SETTINGS_ITEM_COUNT, &settings_menu_cursor, &settings_menu_top, VALUE_X, settings_menu_draw,
    settings_buttons, nullptr, settings_apply, false,
};

void settings_menu_draw()
{
    help_background_show();
    menu_items_draw(settings_menu);
    menu_title_draw(settings_menu);
}

}  // namespace

void settings_apply()
{
    int32_t values[SETTING_COUNT];
    settings_values(values);
    for (int i = 0; i < SETTINGS_VALUE_COUNT; ++i)
        values[ITEM_ROWS[i]] = setting_fix(ITEM_ROWS[i], row_of(i).menu_rule, settings_edit[i], nullptr);
    // A 6128 takes at least its own 128 KB, whatever model the RAM was chosen for.
    values[SETTING_RAM_SIZE] = setting_fix(SETTING_RAM_SIZE, setting_rule::ram_banks, values[SETTING_RAM_SIZE], values);
    frame_requests.skip_counter = 0;
    settings_store(values, ram_change::resize);
    const int32_t model = values[SETTING_MODEL];
    if (model != cpc_settings.model) {
        // Its ROM could not be read: the machine goes on as it was.
        char text[48];
        std::snprintf(text, sizeof text, "Can't load %s !", system_rom_names[model]);
        settings_message(text, false);
        settings_edit[SETTINGS_MODEL] = cpc_settings.model;
    }
}

void settings_menu_reset()
{
    settings_menu_draw();
    text_draw_over(MESSAGE_X, MESSAGE_Y, "Reset Settings !", menu_rgb(MENU_RED));
    screen_flip();
    settings_defaults();
    settings_edit_take(machine_values::requested);
    clock_delay_ms(MENU_MESSAGE_MS);
}

int settings_menu_run()
{
    button_sample released;
    buttons_wait_release(released);
    settings_edit_take(machine_values::in_use);
    menu_run(settings_menu);  // A drops the edits
    menu_leave();
    return 1;
}
