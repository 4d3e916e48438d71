// The cheat menu and the import of "cheat.txt" (see cheat_menu.h).
//
// Screen (help picture, y from 5, 10 pixels a line; blank lines after items
// 4 and 9 (one), 10 (four), 13 (one)):
//   items at x = 10, values at x = 90 (the match list on the line of
//   "Add Cheat" and the next); the ten slots at x = 90 from the line of
//   "Enable : " down, the selected one in (255,0,128); messages at (150, 180).
// Import screen: 22 lines of the list at x = 10, the cursor line highlighted.
#include "menus/cheat_menu.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "chipset/gate_array.h"
#include "core/settings.h"
#include "host/hardware.h"
#include "host/draw.h"
#include "menus/item_menu.h"
#include "menus/file_manager.h"
#include "menus/keyboard_menu.h"
#include "menus/text_editor.h"
#include "userdata/cheat_list.h"
#include "userdata/cheats.h"

uint8_t* saved_ram;
uint8_t scan_old = SEARCH_BYTE_INITIAL;
uint8_t scan_new = SEARCH_BYTE_INITIAL;
uint8_t poke_value = SEARCH_BYTE_INITIAL;
int32_t match_count;
uint32_t matches[MATCHES_KEPT];
int32_t cheat_menu_cursor = CHEAT_MENU_FIRST_CURSOR;
int32_t selected_cheat;
int32_t import_cursor;
int32_t import_top;

namespace {

constexpr int VALUE_X = 90;            // values and slot lines
constexpr int MATCH_LINE_WIDTH = 38;   // each value line, padded
constexpr int SLOT_LINE_WIDTH = 36;
constexpr int MATCHES_PER_LINE = 5;    // the sixth to tenth go on the next line
constexpr int MESSAGE_X = 150;
constexpr int MESSAGE_Y = 180;
constexpr int IMPORT_LINES = 22;       // lines of the list on the import screen
constexpr int IMPORT_LINE_WIDTH = 52;
constexpr int PATH_SIZE = SETTINGS_PATH_MAX + 16;
constexpr button_mask EXIT_CHORD = BUTTON_START | BUTTON_LTRIGGER | BUTTON_RTRIGGER;

constexpr int ITEM_ENABLE = 5;         // the slot list starts on its line

uint32_t ram_bytes()
{
    if (!ram_base || cpc_settings.ram_size <= 0) return 0;
    return std::min(uint32_t(cpc_settings.ram_size) * 1024, SAVED_RAM_SIZE);
}

void message(const char* text, bool ok) { menu_message(cheat_menu_draw, MESSAGE_X, MESSAGE_Y, text, ok); }

void cheat_list_path(char* out, int size) { std::snprintf(out, size_t(size), "%s/cheat.txt", cpc_settings.home_dir); }

void ram_save()
{
    const uint32_t size = ram_bytes();
    if (saved_ram && size) std::memcpy(saved_ram, ram_base, size);
}

int first_empty_slot()
{
    for (int i = 0; i < CHEAT_COUNT; ++i)
        if (cheat_slots[i].state == CHEAT_EMPTY) return i;
    return -1;
}

// The first empty slot, or the selected one when every slot is in use.
int target_slot()
{
    const int slot = first_empty_slot();
    return slot >= 0 ? slot : selected_cheat;
}

void selection_step(int d) { selected_cheat = (selected_cheat + d + CHEAT_COUNT) % CHEAT_COUNT; }

bool selected_empty() { return cheat_slots[selected_cheat].state == CHEAT_EMPTY; }

void cheats_reset()
{
    message("Reset cheat !", true);
    cheats_clear();
}

void value_byte(uint8_t v, char* out, int size) { std::snprintf(out, size_t(size), "%02X", v); }
void value_scan_old(const menu_item&, char* out, int size) { value_byte(scan_old, out, size); }
void value_scan_new(const menu_item&, char* out, int size) { value_byte(scan_new, out, size); }
void value_poke(const menu_item&, char* out, int size) { value_byte(poke_value, out, size); }

// "%04X", then ",%04X" for each further match, five to a line; " ... (n)"
// after the tenth line's end when more than nine match.
void value_matches(const menu_item&, char* out, int size)
{
    if (match_count == 0) {
        std::snprintf(out, size_t(size), "No match");
        return;
    }
    int n = 0;
    const int shown = std::min(match_count, int32_t(MATCHES_KEPT));
    for (int i = 0; i < shown && n < size; ++i) {
        if (i == MATCHES_PER_LINE) n += std::snprintf(out + n, size_t(size - n), "\n");
        if (n >= size) break;
        n += std::snprintf(out + n, size_t(size - n), i ? ",%04X" : "%04X", unsigned(matches[i]));
    }
    if (match_count > MATCHES_KEPT - 1 && n < size) std::snprintf(out + n, size_t(size - n), " ... (%d)", int(match_count));
}

// Items 0..2: one step of the byte with RIGHT or LEFT; any of the four rescans.
menu_result byte_step(uint8_t& v, int d)
{
    v = uint8_t(v + d);
    cheat_rescan();
    return menu_result::stay;
}
menu_result act_scan_old(const menu_item&, menu_press press) { return byte_step(scan_old, press.direction); }
menu_result act_scan_new(const menu_item&, menu_press press) { return byte_step(scan_new, press.direction); }
menu_result act_poke_value(const menu_item&, menu_press press) { return byte_step(poke_value, press.direction); }

// Each of the first k matches (k = the empty slots, 1 when none is empty)
// becomes an enabled cheat in the first empty slot, or the selected one.
menu_result act_add_cheat(const menu_item&, menu_press)
{
    if (match_count == 0) {
        message("No address to add !", true);
        cheat_rescan();
        return menu_result::stay;
    }
    int empty = 0;
    for (const cheat& c : cheat_slots) empty += c.state == CHEAT_EMPTY;
    const int k = std::min(std::max(empty, 1), std::min(match_count, int32_t(MATCHES_KEPT)));
    for (int j = 0; j < k; ++j) {
        cheat& c = cheat_slots[target_slot()];
        c = cheat{};
        c.state = CHEAT_ENABLED;
        c.value = poke_value;
        c.address = matches[j];
        std::snprintf(c.description, sizeof c.description, "Cheat %04X", unsigned(matches[j]));
    }
    cheat_rescan();
    return menu_result::stay;
}

menu_result act_save_ram(const menu_item&, menu_press)
{
    ram_save();
    cheat_rescan();
    message("Ram saved !", true);
    return menu_result::stay;
}

menu_result act_enable(const menu_item&, menu_press press)
{
    if (press.direction != 0) {
        selection_step(press.direction);
        return menu_result::stay;
    }
    cheat& c = cheat_slots[selected_cheat];
    if (c.state == CHEAT_EMPTY)
        message("Cheat is empty !", true);
    else
        c.state = c.state == CHEAT_ENABLED ? CHEAT_DISABLED : CHEAT_ENABLED;
    return menu_result::stay;
}

// Every cheat takes the toggled state of the first one.
menu_result act_all(const menu_item&, menu_press)
{
    const int first = [] {
        for (int i = 0; i < CHEAT_COUNT; ++i)
            if (cheat_slots[i].state != CHEAT_EMPTY) return i;
        return -1;
    }();
    if (first < 0) {
        message("Cheats are empty !", true);
        return menu_result::stay;
    }
    const uint8_t state = cheat_slots[first].state == CHEAT_ENABLED ? CHEAT_DISABLED : CHEAT_ENABLED;
    for (cheat& c : cheat_slots)
        if (c.state != CHEAT_EMPTY) c.state = state;
    return menu_result::stay;
}

menu_result act_value(const menu_item&, menu_press press)
{
    if (press.direction != 0) {
        selection_step(press.direction);
        return menu_result::stay;
    }
    if (selected_empty()) {
        message("Cheat is empty !", true);
        return menu_result::stay;
    }
    cheat& c = cheat_slots[selected_cheat];
    c.value = uint8_t(c.value + (press.button == BUTTON_B ? 1 : -1));
    return menu_result::stay;
}

menu_result act_import(const menu_item&, menu_press press)
{
    if (press.direction != 0) {
        selection_step(press.direction);
        return menu_result::stay;
    }
    cheat_import(target_slot());
    return menu_result::stay_forget;
}

// The editor may change "cheat.txt": the next import reads it again.
menu_result act_edit(const menu_item&, menu_press)
{
    char path[PATH_SIZE];
    cheat_list_path(path, sizeof path);
    text_editor_run(path);
    cheat_list_forget();
    return menu_result::stay_forget;
}

menu_result act_delete(const menu_item&, menu_press press)
{
    if (press.direction != 0) {
        selection_step(press.direction);
        return menu_result::stay;
    }
    if (selected_empty())
        message("Cheat is empty !", true);
    else
        cheat_slots[selected_cheat] = cheat{};
    return menu_result::stay;
}

menu_result act_load(const menu_item&, menu_press)
{
    const int result = file_manager_run(FILE_KIND_CHEATS, 'A');
    if (result == 1) message("File loaded !", true);
    if (result < 0) message("Can't load file !", false);
    return menu_result::stay_forget;
}

menu_result act_save(const menu_item&, menu_press)
{
    const bool ok = cheat_file_save() == 0;
    message(ok ? "File saved !" : "Can't save file !", ok);
    return menu_result::stay;
}

menu_result act_reset(const menu_item&, menu_press)
{
    cheats_reset();
    return menu_result::stay;
}

menu_result act_back(const menu_item&, menu_press) { return menu_result::leave; }

// label, value at x = 90 (each of its lines padded), action, blank lines after, colour.
constexpr menu_item cheat_items[CHEAT_MENU_ITEMS] = {
    {"Scan Old   :", 0, value_scan_old, MATCH_LINE_WIDTH, act_scan_old, 0},     // 0
    {"Scan New   :", 0, value_scan_new, MATCH_LINE_WIDTH, act_scan_new, 0},     // 1
    {"Poke Value :", 0, value_poke, MATCH_LINE_WIDTH, act_poke_value, 0},       // 2
    {"Add Cheat  :", 0, value_matches, MATCH_LINE_WIDTH, act_add_cheat, 0},     // 3: the matches take two lines
    {"Save RAM", 0, nullptr, 0, act_save_ram, 1},                               // 4
    {"Enable : ", 0, nullptr, 0, act_enable, 0},                                // 5: the slot list starts here
    {"All    : ", 0, nullptr, 0, act_all, 0},                                   // 6
    {"Value  : ", 0, nullptr, 0, act_value, 0},                                 // 7
    {"Import : ", 0, nullptr, 0, act_import, 0},                                // 8
    {"Edit   : ", 0, nullptr, 0, act_edit, 1},                                  // 9
    {"Delete : ", 0, nullptr, 0, act_delete, 4, MENU_YELLOW},                   // 10
    {"Load cheat", 0, nullptr, 0, act_load, 0},                                 // 11
    {"Save cheat", 0, nullptr, 0, act_save, 0},                                 // 12
    {"Reset cheat", 0, nullptr, 0, act_reset, 1},                               // 13
    {"Back to Menu", 0, nullptr, 0, act_back, 0},                               // 14
};

// START+LTRIGGER+RTRIGGER ends the program, pressed in any order; LTRIGGER
// runs the keyboard menu and leaves; RTRIGGER resets the cheats. A shoulder
// button alone acts when it comes up without the rest of the chord.
menu_result cheat_buttons(button_mask mask)
{
    if ((mask & EXIT_CHORD) == EXIT_CHORD) fatal_exit(0);
    if ((mask & EXIT_CHORD) && !(mask & ~EXIT_CHORD)) {
        button_mask seen = 0;
        if (menu_chord_wait(mask, EXIT_CHORD, seen)) fatal_exit(0);
        if (seen == BUTTON_LTRIGGER) {
            keyboard_menu_run();
            return menu_result::leave;
        }
        if (seen == BUTTON_RTRIGGER) cheats_reset();
        return menu_result::stay;
    }
    if (mask & BUTTON_LTRIGGER) {
        keyboard_menu_run();
        return menu_result::leave;
    }
    if (mask & BUTTON_RTRIGGER) {
        cheats_reset();
        return menu_result::stay;
    }
    return menu_result::pass;
}

int32_t cheat_menu_top;

const menu_screen cheat_menu = {
    cheat_items, CHEAT_MENU_ITEMS, &cheat_menu_cursor, &cheat_menu_top, VALUE_X, cheat_menu_draw, cheat_buttons,
    nullptr, nullptr, false,
};

void slots_draw(int y)
{
    for (int i = 0; i < CHEAT_COUNT; ++i, y += MENU_LINE_HEIGHT) {
        const cheat& c = cheat_slots[i];
        char text[64], line[SLOT_LINE_WIDTH + 1];
        if (c.state == CHEAT_EMPTY)
            std::snprintf(text, sizeof text, "[ ]     -   Empty");
        else
            std::snprintf(text, sizeof text, "[%c] %04X-%02X %s", c.state == CHEAT_ENABLED ? 'X' : ' ',
                          unsigned(c.address), unsigned(c.value), c.description);
        text_pad(line, text, SLOT_LINE_WIDTH);
        text_draw_over(VALUE_X, y, line, menu_rgb(i == selected_cheat ? MENU_SLOT_CURRENT : MENU_NORMAL));
    }
}

void import_draw()
{
    help_background_show();
    for (int i = 0; i < IMPORT_LINES; ++i) {
        const int index = import_top + i;
        char line[IMPORT_LINE_WIDTH + 1];
        text_pad(line, index < cheat_list_count ? cheat_list_lines[index] : "", IMPORT_LINE_WIDTH);
        menu_line(MENU_X, MENU_TOP + MENU_LINE_HEIGHT * i, line, index == import_cursor);
    }
}

// Keeps the cursor inside the list and the window around the cursor.
void import_window_fit()
{
    const int last = std::max(cheat_list_count - 1, 0);
    import_cursor = std::clamp(import_cursor, 0, last);
    if (import_cursor < import_top) import_top = import_cursor;
    if (import_cursor - import_top >= IMPORT_LINES) import_top = import_cursor - (IMPORT_LINES - 1);
    import_top = std::clamp(import_top, 0, last);
}

}  // namespace

void cheat_rescan()
{
    match_count = 0;
    if (!saved_ram) return;
    const uint32_t size = ram_bytes();
    for (uint32_t i = 0; i < size; ++i) {
        if (saved_ram[i] != scan_old || ram_base[i] != scan_new) continue;
        if (match_count < MATCHES_KEPT) matches[match_count] = i;
        ++match_count;
    }
}

void cheat_menu_open()
{
    button_sample s;
    buttons_wait_release(s);
    if (!saved_ram) {
        saved_ram = static_cast<uint8_t*>(std::calloc(SAVED_RAM_SIZE, 1));  // kept for the run
        ram_save();
    }
    cheat_rescan();
}

void cheat_menu_draw()
{
    help_background_show();
    menu_items_draw(cheat_menu);
    slots_draw(menu_item_y(cheat_menu, ITEM_ENABLE));
    menu_title_draw(cheat_menu);
}

menu_result cheat_menu_button(button_mask mask) { return menu_button(cheat_menu, mask); }

int cheat_menu_run()
{
    cheat_menu_open();
    menu_run(cheat_menu);
    menu_leave();
    return 1;
}

int cheat_import(int slot)
{
    button_sample s;
    buttons_wait_release(s);
    if (slot < 0 || slot >= CHEAT_COUNT) return 0;
    if (cheat_list_count == 0) {
        char path[PATH_SIZE];
        cheat_list_path(path, sizeof path);
        cheat_list_load(path);
    }
    import_window_fit();  // the list may be shorter than when it was last shown
    const int last = std::max(cheat_list_count - 1, 0);
    menu_input in{};
    for (;;) {
        const button_mask mask = menu_next(in, import_draw);
        if ((mask & EXIT_CHORD) == EXIT_CHORD) fatal_exit(0);
        if (mask & (BUTTON_SELECT | BUTTON_A)) {
            buttons_wait_release(s);  // a held SELECT or A would leave the cheat menu too
            return 0;
        }
        if (mask & BUTTON_UP) {
            import_cursor = std::max(import_cursor - 1, 0);
        } else if (mask & BUTTON_DOWN) {
            import_cursor = std::min(import_cursor + 1, last);
        } else if (mask & BUTTON_LEFT) {
            import_cursor = std::max(import_cursor - IMPORT_LINES, 0);
        } else if (mask & BUTTON_RIGHT) {
            import_cursor = std::min(import_cursor + IMPORT_LINES, last);
        } else if ((mask & (BUTTON_B | BUTTON_X)) && import_cursor < cheat_list_count &&
                   cheat_line_convert(cheat_list_lines[import_cursor], cheat_slots[slot]) == 0) {
            buttons_wait_release(s);
            return 1;
        }
        import_window_fit();
    }
}
