// The main menu (see main_menu.h).
//
// Screen (y from 5, 10 pixels a line, a blank line after items 1, 5, 18):
//   items at x = 10; values of items 0 and 1 at x = 120; the slot panel at
//   x = 105, y = 35..75; the current slot's thumbnail at (180, 135); messages
//   at (140, 110); "Game: ..." at the top right.
#include "menus/main_menu.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "chipset/audio.h"
#include "chipset/render.h"
#include "controls/key_mapping.h"
#include "core/machine.h"
#include "core/settings.h"
#include "core/frame_requests.h"
#include "host/hardware.h"
#include "host/buttons.h"
#include "host/draw.h"
#include "menus/cheat_menu.h"
#include "menus/disk_explorer.h"
#include "menus/file_manager.h"
#include "menus/help_screen.h"
#include "menus/joystick_menu.h"
#include "menus/keyboard_menu.h"
#include "menus/item_menu.h"
#include "menus/settings_menu.h"
#include "menus/tape_menu.h"
#include "menus/text_editor.h"
#include "userdata/disk_changes.h"
#include "userdata/game_files.h"
#include "userdata/save_slots.h"

// Indexes main_items unchecked, so it has to stay within 0..MAIN_MENU_ITEMS - 1. main_menu_run
// never resets it, so the menu reopens on the item last highlighted.
int32_t main_menu_cursor = MAIN_MENU_FIRST_CURSOR;
// Index into command_names, starting at 0 (RUN"). It is used unchecked, and act_command keeps it
// in range by wrapping.
int32_t command_choice;

namespace {

constexpr int VALUE_X = 120;         // values of items 0 and 1
constexpr int VALUE_WIDTH = 4;
constexpr int COMMAND_WIDTH = 25;    // "Command : " and the command, padded
constexpr int SLOT_PANEL_X = 105;
constexpr int SLOT_LINE_WIDTH = 32;
constexpr int THUMBNAIL_X = 180;
constexpr int THUMBNAIL_Y = 135;
constexpr int MESSAGE_X = 140;
constexpr int MESSAGE_Y = 110;
constexpr int TYPED_TEXT_MAX = 128;

// Entry 0 is only the text shown in the menu: main_menu_command_text builds what is typed for it
// from the game's name. The other entries are typed as they stand.
constexpr const char* command_names[COMMAND_COUNT] = {"RUN\"", "|CPM", "CAT"};

void message(const char* text, bool ok) { menu_message(main_menu_draw, MESSAGE_X, MESSAGE_Y, text, ok); }

// What the last write-backs of the disks' changes have to say, if anything.
void disk_changes_say()
{
    if (const char* text = disk_changes_message()) message(text, std::strcmp(text, DISK_CHANGES_FAILED_TEXT) != 0);
}

// Adding the count before the remainder keeps the dividend from going negative: LEFT at slot 0
// gives SAVE_SLOT_COUNT - 1. The load, save and delete items all step this one selection.
void slot_step(int d) { current_save_slot = (current_save_slot + d + SAVE_SLOT_COUNT) % SAVE_SLOT_COUNT; }

void value_screenshot(const menu_item&, char* out, int size)
{
    std::snprintf(out, size_t(size), "%d", int(screenshot_index));
}
void value_volume(const menu_item&, char* out, int size) { std::snprintf(out, size_t(size), "%d", master_volume_get()); }

// "Command : " and the chosen command, padded.
void label_command(const menu_item& item, char* out, int size)
{
    char command[48];
    std::snprintf(command, sizeof command, "%s%s", item.label, command_names[command_choice]);
    text_pad(out, command, std::min(COMMAND_WIDTH, size - 1));
}

void label_comment(const menu_item&, char* out, int size)
{
    std::snprintf(out, size_t(size), "%s", comments_available ? "View comment" : "New comment");
}

menu_result act_screenshot(const menu_item&, menu_press)
{
    frame_requests.screenshot_delay = SCREENSHOT_DELAY_FRAMES;  // taken once the menu is off the screen
    return menu_result::leave;
}

// A held RIGHT or LEFT steps the volume every 0.15 s, like any held button:
// stepping at every pass of the loop would run from 0 to 100 within a tap.
menu_result act_volume(const menu_item&, menu_press press)
{
    const int d = press.direction;
    if (d > 0) master_volume_step_up();
    if (d < 0) master_volume_step_down();
    return menu_result::stay;
}

menu_result act_load_slot(const menu_item&, menu_press press)
{
    const int d = press.direction;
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
    disk_changes_say();
    return menu_result::leave;
}

menu_result act_save_slot(const menu_item&, menu_press press)
{
    const int d = press.direction;
    if (d != 0) {
        slot_step(d);
        return menu_result::stay;
    }
    const bool ok = slot_save(current_save_slot) == 0;
    message(ok ? "File saved !" : "Can't save file !", ok);
    disk_changes_say();
    return menu_result::stay;
}

menu_result act_delete_slot(const menu_item&, menu_press press)
{
    const int d = press.direction;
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
menu_result act_sub_menu(const menu_item&, menu_press)
{
    Run();
    return menu_result::stay_forget;
}

menu_result act_command(const menu_item&, menu_press press)
{
    const int d = press.direction;
    if (d != 0) {
        command_choice = (command_choice + d + COMMAND_COUNT) % COMMAND_COUNT;
        return menu_result::stay;
    }
    char text[TYPED_TEXT_MAX + 1];
    main_menu_command_text(text, sizeof text);
    typed_text_start(text, 1);  // typed once the game runs again
    return menu_result::leave;
}

menu_result act_load_snapshot(const menu_item&, menu_press)
{
    return menu_file_load(FILE_KIND_SNAPSHOT, 'A') ? menu_result::leave : menu_result::stay_forget;
}

menu_result act_load_disk_a(const menu_item&, menu_press)
{
    if (!menu_file_load(FILE_KIND_DISK, 'A')) return menu_result::stay_forget;
    return disk_loaded_follow_up() == 1 ? menu_result::leave : menu_result::stay_forget;
}

menu_result act_explore_disk_a(const menu_item&, menu_press)
{
    return disk_explorer_menu() ? menu_result::leave : menu_result::stay_forget;
}

menu_result act_load_disk_b(const menu_item&, menu_press)
{
    menu_file_load(FILE_KIND_DISK, 'B');
    return menu_result::stay_forget;
}

// The tape menu; a tape loaded and started there closes this menu too.
menu_result act_tape(const menu_item&, menu_press)
{
    return tape_menu_run() ? menu_result::leave : menu_result::stay_forget;
}

// The game's comment, in the text editor.
menu_result act_comment(const menu_item&, menu_press)
{
    char path[SETTINGS_PATH_MAX + GAME_NAME_SIZE + 16];
    comment_file_find(game_name, path, sizeof path);
    text_editor_run(path);
    return menu_result::stay_forget;
}

menu_result act_reset(const menu_item&, menu_press)
{
    menu_reset_cpc();
    return menu_result::leave;
}

menu_result act_back(const menu_item&, menu_press) { return menu_result::leave; }

menu_result act_exit(const menu_item&, menu_press)
{
    exit_confirm();
    return menu_result::stay;
}

constexpr int ITEM_LOAD_SLOT = 2;  // the slot panel starts on its line

// label, what it edits, value at x = 120, its width, action, blank lines
// after, colour, a label that changes.
constexpr menu_item main_items[MAIN_MENU_ITEMS] = {
    {"Save Screenshot :", 0, value_screenshot, VALUE_WIDTH, act_screenshot, 0},   // 0
    {"Volume          :", 0, value_volume, VALUE_WIDTH, act_volume, 1},           // 1
    {"Load Slot", 0, nullptr, 0, act_load_slot, 0},                               // 2
    {"Save Slot", 0, nullptr, 0, act_save_slot, 0},                               // 3
    {"Delete Slot", 0, nullptr, 0, act_delete_slot, 0},                           // 4
    {"Help", 0, nullptr, 0, act_sub_menu<int, help_screen_run>, 1, MENU_GREEN},   // 5
    {"Command : ", 0, nullptr, 0, act_command, 0, MENU_NORMAL, label_command},    // 6: label and command together
    {"Load Snapshot", 0, nullptr, 0, act_load_snapshot, 0},                       // 7
    {"Load Disk A", 0, nullptr, 0, act_load_disk_a, 0},                           // 8
    {"Explore Disk A", 0, nullptr, 0, act_explore_disk_a, 0},                     // 9
    {"Load Disk B", 0, nullptr, 0, act_load_disk_b, 0},                           // 10
    {"Tape", 0, nullptr, 0, act_tape, 0},                                         // 11
    {"New comment", 0, nullptr, 0, act_comment, 0, MENU_NORMAL, label_comment},   // 12: or "View comment"
    {"Cheats", 0, nullptr, 0, act_sub_menu<int, cheat_menu_run>, 0},              // 13
    {"Keyboard", 0, nullptr, 0, act_sub_menu<void, keyboard_menu_run>, 0},        // 14
    {"Joystick", 0, nullptr, 0, act_sub_menu<void, joystick_menu_run>, 0},        // 15
    {"Settings", 0, nullptr, 0, act_sub_menu<int, settings_menu_run>, 0},         // 16
    {"Reset CPC", 0, nullptr, 0, act_reset, 0},                                   // 17
    {"Back to CPC", 0, nullptr, 0, act_back, 1},                                  // 18
    {"Exit", 0, nullptr, 0, act_exit, 0, MENU_RED},                               // 19
};

// LTRIGGER opens the settings menu, RTRIGGER resets the machine and leaves.
menu_result main_buttons(button_mask mask)
{
    if (mask & BUTTON_LTRIGGER) {
        settings_menu_run();
        return menu_result::stay_forget;
    }
    if (mask & BUTTON_RTRIGGER) {
        menu_reset_cpc();
        return menu_result::leave;
    }
    return menu_result::pass;
}

int32_t main_menu_top;

const menu_screen main_menu = {
    main_items, MAIN_MENU_ITEMS, &main_menu_cursor, &main_menu_top, VALUE_X, main_menu_draw, main_buttons,
    nullptr, nullptr, false,
};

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
        text_draw_over(SLOT_PANEL_X, menu_item_y(main_menu, ITEM_LOAD_SLOT) + MENU_LINE_HEIGHT * n, line,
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
    // Pairs with the audio_pause at the start of main_menu_run, whose loop has no way out other
    // than the break that leads here.
    audio_resume();
}

}  // namespace

void main_menu_command_text(char* out, int size)
{
    // Choices 1 and 2 are typed literally with a newline, so choice 2 writes "CAT" and a newline;
    // the game's name plays no part.
    if (command_choice != 0) {
        std::snprintf(out, size_t(size), "%s\n", command_names[command_choice]);
        return;
    }
    // A name from the run list takes precedence over game_name; a null result means the game is
    // not listed.
    const char* listed = run_list_lookup(game_name);
    const char* name = listed ? listed : game_name;
    // A listed name may be the CP/M command instead of a program, in any letter case, and then
    // gets no RUN" in front. For other names the precision of 124 plus the 4 characters of RUN"
    // keeps the text within TYPED_TEXT_MAX.
    if (strcasecmp(name, "|CPM") == 0)
        std::snprintf(out, size_t(size), "|CPM");
    else
        std::snprintf(out, size_t(size), "RUN\"%.*s", TYPED_TEXT_MAX - 4, name);  // typed text holds 128
}

void main_menu_message(const char* text, bool ok) { message(text, ok); }

void main_menu_draw()
{
    background_show();
    menu_items_draw(main_menu);
    slot_panel_draw();
    menu_title_draw(main_menu);
}

int menu_file_load(file_kind kind, char drive_letter)
{
    const int result = file_manager_run(kind, drive_letter);
    if (result == 1) {
        message("File loaded !", true);
        disk_changes_say();
        return 1;
    }
    if (result < 0) message("Can't load file !", false);
    disk_changes_say();
    return 0;
}

void menu_reset_cpc()
{
    main_menu_draw();
    text_draw_over(MESSAGE_X, MESSAGE_Y, "Reset CPC !", menu_rgb(MENU_RED));
    // Presented before the reset so that the message is already visible while the machine
    // restarts; the pause at the end keeps it up for MENU_MESSAGE_MS.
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
    // Without this wait, the X that chose "Exit" would still be down and would confirm at once.
    buttons_wait_release(s);
    buttons_wait_any(s);
    // An exact comparison: X pressed together with another button of BUTTON_ALL does not confirm.
    if ((s.buttons & BUTTON_ALL) == BUTTON_X) {
        // One pass for each of the two display buffers, so neither still holds the menu.
        for (int i = 0; i < 2; ++i) {
            screen_fill(0);
            screen_flip();
        }
        fatal_exit(0);
    }
    // Keeps the button that declined from acting on the menu as well.
    buttons_wait_release(s);
}

int main_menu_run()
{
    audio_pause();
    frame_capture();  // a slot saved from here gets the game's picture
    button_sample s;
    buttons_wait_release(s);
    disk_changes_say();  // a save of the disks' changes that a hotkey's slot save could not report
    menu_run(main_menu);
    main_menu_leave();
    return 1;
}
