// The main menu (see main_menu.h).
//
// Screen (y from 5, 10 pixels a line, a blank line after items 1, 5, 10, 17):
//   items at x = 10; values of items 0 and 1 at x = 120; the slot panel at
//   x = 105, y = 35..75; the current slot's thumbnail at (180, 135); messages
//   at (140, 110); "Game: ..." at the top right.
#include "menus/main_menu.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "chipset/audio.h"
#include "chipset/render.h"
#include "controls/key_mapping.h"
#include "core/machine.h"
#include "core/settings.h"
#include "core/startup.h"
#include "host/buttons.h"
#include "host/draw.h"
#include "menus/cheat_menu.h"
#include "menus/disk_explorer.h"
#include "menus/file_manager.h"
#include "menus/help_screen.h"
#include "menus/joystick_menu.h"
#include "menus/keyboard_menu.h"
#include "menus/menu.h"
#include "menus/settings_menu.h"
#include "menus/text_editor.h"
#include "userdata/game_files.h"
#include "userdata/save_slots.h"

int32_t main_menu_cursor = MAIN_MENU_FIRST_CURSOR;
int32_t command_choice;

namespace {

constexpr int VALUE_X = 120;         // values of items 0 and 1
constexpr int VALUE_WIDTH = 4;
constexpr int COMMAND_WIDTH = 25;    // "Command : " and the command, padded
constexpr int SLOT_PANEL_X = 105;
constexpr int SLOT_PANEL_Y = 35;
constexpr int SLOT_LINE_WIDTH = 32;
constexpr int THUMBNAIL_X = 180;
constexpr int THUMBNAIL_Y = 135;
constexpr int MESSAGE_X = 140;
constexpr int MESSAGE_Y = 110;
constexpr int TYPED_TEXT_MAX = 128;

constexpr const char* command_names[COMMAND_COUNT] = {"RUN\"", "|CPM", "CAT"};

// An item's action for direction d (+1 RIGHT, -1 LEFT, 0 B or X).
using item_action = menu_result (*)(int d);
// Writes the value an item shows after its label; null when it shows none.
using item_value = void (*)(char* out, int size);

struct main_item {
    const char* label;   // drawn as it stands
    item_value value;    // value at x = 120, or null
    item_action act;     // what RIGHT, LEFT, B and X do
    bool blank_after;    // one blank line follows the item
};

void message(const char* text, bool ok) { menu_message(main_menu_draw, MESSAGE_X, MESSAGE_Y, text, ok); }

void slot_step(int d) { current_save_slot = (current_save_slot + d + SAVE_SLOT_COUNT) % SAVE_SLOT_COUNT; }

void value_screenshot(char* out, int size) { std::snprintf(out, size_t(size), "%d", int(screenshot_index)); }
void value_volume(char* out, int size) { std::snprintf(out, size_t(size), "%d", master_volume_get()); }

menu_result act_screenshot(int)
{
    screenshot_delay = SCREENSHOT_DELAY_FRAMES;  // taken once the menu is off the screen
    return menu_result::leave;
}

// A held RIGHT or LEFT steps the volume every 0.15 s, like any held button:
// stepping at every pass of the loop would run from 0 to 100 within a tap.
menu_result act_volume(int d)
{
    if (d > 0) master_volume_step_up();
    if (d < 0) master_volume_step_down();
    return menu_result::stay;
}

menu_result act_load_slot(int d)
{
    if (d != 0) {
        slot_step(d);
        return menu_result::stay;
    }
    if (!save_slots[current_save_slot].used) {
        message("Slot is empty !", true);
        return menu_result::stay;
    }
    if (slot_snapshot_load(current_save_slot) != 0) {
        message("Can't load file !", false);
        return menu_result::stay;
    }
    message("File loaded !", true);
    return menu_result::leave;
}

menu_result act_save_slot(int d)
{
    if (d != 0) {
        slot_step(d);
        return menu_result::stay;
    }
    const bool ok = slot_save(current_save_slot) == 0;
    message(ok ? "File saved !" : "Can't save file !", ok);
    return menu_result::stay;
}

menu_result act_delete_slot(int d)
{
    if (d != 0) {
        slot_step(d);
        return menu_result::stay;
    }
    if (!save_slots[current_save_slot].used) {
        message("Slot is empty !", true);
        return menu_result::stay;
    }
    const bool ok = slot_delete(current_save_slot) == 0;
    message(ok ? "File deleted !" : "Can't delete file !", ok);
    return menu_result::stay;
}

// An item that opens a sub-menu; back from it the same button acts again at once.
template <typename Result, Result (*Run)()>
menu_result act_sub_menu(int)
{
    Run();
    return menu_result::stay_forget;
}

menu_result act_command(int d)
{
    if (d != 0) {
        command_choice = (command_choice + d + COMMAND_COUNT) % COMMAND_COUNT;
        return menu_result::stay;
    }
    char text[TYPED_TEXT_MAX + 1];
    main_menu_command_text(text, sizeof text);
    typed_text_start(text, 1);  // typed once the game runs again
    return menu_result::leave;
}

menu_result act_load_snapshot(int)
{
    return menu_file_load(FILE_KIND_SNAPSHOT, 'A') ? menu_result::leave : menu_result::stay_forget;
}

menu_result act_load_disk_a(int)
{
    if (!menu_file_load(FILE_KIND_DISK, 'A')) return menu_result::stay_forget;
    return disk_loaded_follow_up() == 1 ? menu_result::leave : menu_result::stay_forget;
}

menu_result act_explore_disk_a(int)
{
    return disk_explorer_menu() ? menu_result::leave : menu_result::stay_forget;
}

menu_result act_load_disk_b(int)
{
    menu_file_load(FILE_KIND_DISK, 'B');
    return menu_result::stay_forget;
}

// The game's comment, in the text editor.
menu_result act_comment(int)
{
    char path[SETTINGS_PATH_MAX + GAME_NAME_SIZE + 16];
    std::snprintf(path, sizeof path, "%s/txt/%s.txt", cpc_settings.home_dir, game_name);
    text_editor_run(path);
    return menu_result::stay_forget;
}

menu_result act_reset(int)
{
    menu_reset_cpc();
    return menu_result::leave;
}

menu_result act_back(int) { return menu_result::leave; }

menu_result act_exit(int)
{
    exit_confirm();
    return menu_result::stay;
}

constexpr int ITEM_HELP = 5;
constexpr int ITEM_COMMAND = 6;
constexpr int ITEM_COMMENT = 11;
constexpr int ITEM_EXIT = 18;

const main_item main_items[MAIN_MENU_ITEMS] = {
    {"Save Screenshot :", value_screenshot, act_screenshot, false},  // 0
    {"Volume          :", value_volume, act_volume, true},           // 1
    {"Load Slot", nullptr, act_load_slot, false},                    // 2
    {"Save Slot", nullptr, act_save_slot, false},                    // 3
    {"Delete Slot", nullptr, act_delete_slot, false},                // 4
    {"Help", nullptr, act_sub_menu<int, help_screen_run>, true},     // 5
    {"Command : ", nullptr, act_command, false},                     // 6: label and command drawn together
    {"Load Snapshot", nullptr, act_load_snapshot, false},            // 7
    {"Load Disk A", nullptr, act_load_disk_a, false},                // 8
    {"Explore Disk A", nullptr, act_explore_disk_a, false},          // 9
    {"Load Disk B", nullptr, act_load_disk_b, true},                 // 10
    {"New comment", nullptr, act_comment, false},                    // 11: "View comment" when there is one
    {"Cheats", nullptr, act_sub_menu<int, cheat_menu_run>, false},         // 12
    {"Keyboard", nullptr, act_sub_menu<void, keyboard_menu_run>, false},   // 13
    {"Joystick", nullptr, act_sub_menu<void, joystick_menu_run>, false},   // 14
    {"Settings", nullptr, act_sub_menu<int, settings_menu_run>, false},    // 15
    {"Reset CPC", nullptr, act_reset, false},                        // 16
    {"Back to CPC", nullptr, act_back, true},                        // 17
    {"Exit", nullptr, act_exit, false},                              // 18
};

uint16_t item_colour(int index, bool highlighted)
{
    if (highlighted) return menu_rgb(MENU_HIGHLIGHT);
    if (index == ITEM_HELP) return menu_rgb(MENU_GREEN);
    if (index == ITEM_EXIT) return menu_rgb(MENU_RED);
    return menu_rgb(MENU_NORMAL);
}

void items_draw()
{
    int y = MENU_TOP;
    for (int i = 0; i < MAIN_MENU_ITEMS; ++i) {
        const main_item& item = main_items[i];
        const uint16_t colour = item_colour(i, i == main_menu_cursor);
        char line[64];
        if (i == ITEM_COMMAND) {
            char command[48];
            std::snprintf(command, sizeof command, "%s%s", item.label, command_names[command_choice]);
            text_pad(line, command, COMMAND_WIDTH);
            text_draw_over(MENU_X, y, line, colour);
        } else {
            const char* label = item.label;
            if (i == ITEM_COMMENT) label = comments_available ? "View comment" : "New comment";
            text_draw_over(MENU_X, y, label, colour);
        }
        if (item.value) {
            char value[16];
            item.value(value, sizeof value);
            text_pad(line, value, VALUE_WIDTH);
            text_draw_over(VALUE_X, y, line, colour);
        }
        y += MENU_LINE_HEIGHT * (item.blank_after ? 2 : 1);
    }
}

void slot_panel_draw()
{
    for (int n = 0; n < SAVE_SLOT_COUNT; ++n) {
        const save_slot& slot = save_slots[n];
        char text[48], line[SLOT_LINE_WIDTH + 1];
        if (slot.used) {
            const std::time_t t = std::time_t(slot.saved_time);
            std::tm local{};
            localtime_r(&t, &local);
            std::snprintf(text, sizeof text, "- %02d/%02d %02d:%02d:%02d", local.tm_mday, local.tm_mon + 1,
                          local.tm_hour, local.tm_min, local.tm_sec);
        } else {
            std::snprintf(text, sizeof text, "- empty");
        }
        text_pad(line, text, SLOT_LINE_WIDTH);
        text_draw_over(SLOT_PANEL_X, SLOT_PANEL_Y + MENU_LINE_HEIGHT * n, line,
                       menu_rgb(n == current_save_slot ? MENU_SLOT_CURRENT : MENU_NORMAL));
    }
    const save_slot& current = save_slots[current_save_slot];
    if (current.has_thumbnail && current.thumbnail)
        image_blit(THUMBNAIL_X, THUMBNAIL_Y, current.thumbnail);
    else if (thumb_picture)
        image_blit(THUMBNAIL_X, THUMBNAIL_Y, thumb_picture);
}

// Leaving: buttons released, both display buffers and the off-screen picture
// black, the audio back on.
void main_menu_leave()
{
    menu_leave();
    offscreen_fill(0);
    audio_resume();
}

}  // namespace

void main_menu_command_text(char* out, int size)
{
    if (command_choice != 0) {
        std::snprintf(out, size_t(size), "%s\n", command_names[command_choice]);
        return;
    }
    const char* listed = run_list_lookup(game_name);
    const char* name = listed ? listed : game_name;
    if (strcasecmp(name, "|CPM") == 0)
        std::snprintf(out, size_t(size), "|CPM");
    else
        std::snprintf(out, size_t(size), "RUN\"%.*s", TYPED_TEXT_MAX - 4, name);  // typed text holds 128
}

void main_menu_draw()
{
    background_show();
    items_draw();
    slot_panel_draw();
    game_title_draw();
}

int menu_file_load(file_kind kind, char drive_letter)
{
    const int result = file_manager_run(kind, drive_letter);
    if (result == 1) {
        message("File loaded !", true);
        return 1;
    }
    if (result < 0) message("Can't load file !", false);
    return 0;
}

void menu_reset_cpc()
{
    main_menu_draw();
    text_draw_over(MESSAGE_X, MESSAGE_Y, "Reset CPC !", menu_rgb(MENU_RED));
    screen_flip();
    machine_reset();
    game_name_check_disk();
    buttons_pause_ms(MENU_MESSAGE_MS);
}

void exit_confirm()
{
    main_menu_draw();
    text_draw_over(MESSAGE_X, MESSAGE_Y, "press X to confirm !", menu_rgb(MENU_RED));
    screen_flip();
    button_sample s;
    buttons_wait_release(s);
    buttons_wait_any(s);
    if ((s.buttons & BUTTON_ALL) == BUTTON_X) {
        for (int i = 0; i < 2; ++i) {
            screen_fill(0);
            screen_flip();
        }
        fatal_exit(0);
    }
    buttons_wait_release(s);
}

int main_menu_run()
{
    audio_pause();
    frame_capture();  // a slot saved from here gets the game's picture
    button_sample s;
    buttons_wait_release(s);
    menu_input in{};
    for (;;) {
        const button_mask mask = menu_next(in, main_menu_draw);
        menu_result result = menu_result::stay;
        const menu_action action = menu_action_of(mask);
        if (mask & BUTTON_LTRIGGER) {
            settings_menu_run();
            result = menu_result::stay_forget;
        } else if (mask & BUTTON_RTRIGGER) {
            menu_reset_cpc();
            result = menu_result::leave;
        } else if (action != menu_action::none) {
            result = main_items[main_menu_cursor].act(menu_direction(action));
        } else if (mask & BUTTON_UP) {
            main_menu_cursor = main_menu_cursor == 0 ? MAIN_MENU_ITEMS - 1 : main_menu_cursor - 1;
        } else if (mask & BUTTON_DOWN) {
            main_menu_cursor = main_menu_cursor == MAIN_MENU_ITEMS - 1 ? 0 : main_menu_cursor + 1;
        } else if (mask & (BUTTON_A | BUTTON_SELECT)) {
            result = menu_result::leave;
        }
        if (result == menu_result::leave) break;
        if (result == menu_result::stay_forget) menu_forget(in);
    }
    main_menu_leave();
    return 1;
}
