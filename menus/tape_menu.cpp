// The tape menu and the start command (see tape_menu.h).
//
// Screen (help picture, y from 5, 10 pixels a line, a blank line after the
// position and after "Fast loading"): labels at x = 10, values at x = 140;
// messages at (170, 110); "Game: ..." at the top right.
#include "menus/tape_menu.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "chipset/gate_array.h"
#include "controls/key_mapping.h"
#include "core/machine.h"
#include "core/settings.h"
#include "host/draw.h"
#include "menus/file_manager.h"
#include "menus/item_menu.h"
#include "storage/tape.h"

int32_t tape_menu_cursor;

namespace {

constexpr int VALUE_X = 140;
constexpr int MESSAGE_X = 170;
constexpr int MESSAGE_Y = 110;
constexpr int VALUE_WIDTH = 21;             // "block 1048576/1048576" (TAPE_BLOCKS_MAX), padded
constexpr int BACKGROUND_ROM_SLOTS = 8;     // the firmware starts background ROMs 0..7
constexpr uint8_t ROM_TYPE_BACKGROUND = 1;  // header byte 0
constexpr uint32_t ROM_BASE = 0xC000;       // where an expansion ROM is seen
constexpr uint8_t NAME_LAST = 0x80;         // marks a name's last character
// Typed-text countdown (0.1 s steps) before the first key: the wait the disk
// explorer's automatic start gives the firmware to come up after a reset.
constexpr int START_COUNTDOWN = 12;
// RUN" ENTER, and the key "Press PLAY then any key:" asks for.
constexpr const char RUN_TEXT[] = "RUN\"\n ";
constexpr const char TAPE_COMMAND_TEXT[] = "|TAPE\n";

bool leave_to_game;  // a load typed the start command: the main menu closes too

// True when the name table of a background ROM holds name (upper case). The
// table (header bytes 4..5, an address from ROM_BASE) is a run of names, each
// ending in a character with NAME_LAST set, closed by a 0 byte; read within
// the ROM's 16 KB whatever its bytes.
bool rom_has_command(const uint8_t* rom, const char* name)
{
    if (!rom || (rom[0] & 0x7F) != ROM_TYPE_BACKGROUND) return false;
    const uint32_t table = uint32_t(rom[4]) | uint32_t(rom[5]) << 8;
    if (table < ROM_BASE) return false;
    const size_t length = std::strlen(name);
    uint32_t at = table - ROM_BASE;
    while (at < ROM_IMAGE_SIZE && rom[at] != 0) {
        size_t k = 0;
        bool same = true;
        for (;;) {
            if (at >= ROM_IMAGE_SIZE) return false;
            const uint8_t c = rom[at++];
            if (k >= length || char(c & 0x7F) != name[k]) same = false;
            ++k;
            if (c & NAME_LAST) break;
        }
        if (same && k == length) return true;
    }
    return false;
}

void tape_menu_draw();

void message(const char* text, bool ok) { menu_message(tape_menu_draw, MESSAGE_X, MESSAGE_Y, text, ok); }

void value_position(const menu_item&, char* out, int size)
{
    uint32_t block = 0, count = 0;
    tape_position(&block, &count);
    char text[32];
    if (count == 0) std::snprintf(text, sizeof text, "no tape");
    else std::snprintf(text, sizeof text, "block %u/%u", unsigned(block), unsigned(count));
    text_pad(out, text, VALUE_WIDTH < size - 1 ? VALUE_WIDTH : size - 1);
}

void label_fast_loading(const menu_item&, char* out, int size)
{
    std::snprintf(out, size_t(size), "%s", setting_rows[SETTING_FAST_LOADING].label);
}

void value_fast_loading(const menu_item&, char* out, int size)
{
    const setting_row& row = setting_rows[SETTING_FAST_LOADING];
    std::snprintf(out, size_t(size), "%-4s", row.names[cpc_settings.fast_loading ? 1 : 0]);
}

menu_result act_load(const menu_item&, menu_press)
{
    const int result = file_manager_run(FILE_KIND_TAPE, 0);
    if (result == FILE_MANAGER_FAILED) message("Can't load file !", false);
    if (result != FILE_MANAGER_LOADED) return menu_result::stay_forget;
    message("File loaded !", true);
    if (!cpc_settings.cpc_reset_load_disk) return menu_result::stay_forget;
    tape_start_type();
    leave_to_game = true;
    return menu_result::leave;
}

menu_result act_rewind(const menu_item&, menu_press)
{
    if (tape_deck.kind == TAPE_KIND_NONE) {
        message("No tape !", false);
        return menu_result::stay;
    }
    tape_rewind();
    message("Tape rewound !", true);
    return menu_result::stay;
}

menu_result act_fast_loading(const menu_item&, menu_press)
{
    cpc_settings.fast_loading = cpc_settings.fast_loading ? 0 : 1;
    return menu_result::stay;
}

menu_result act_back(const menu_item&, menu_press) { return menu_result::leave; }

// label, what it edits, value at x = 140, its width, action, blank lines
// after, colour, a label that changes.
constexpr menu_item tape_items[TAPE_ITEM_COUNT] = {
    {"Load Tape", 0, nullptr, 0, act_load, 0},
    {"Rewind Tape", 0, nullptr, 0, act_rewind, 0},
    {"Tape position      :", 0, value_position, 0, nullptr, 1},
    {nullptr, 0, value_fast_loading, 0, act_fast_loading, 1, MENU_NORMAL, label_fast_loading},
    {"Back to Menu", 0, nullptr, 0, act_back, 0},
};

int32_t tape_menu_top;

const menu_screen tape_menu = {
    tape_items, TAPE_ITEM_COUNT, &tape_menu_cursor, &tape_menu_top, VALUE_X, tape_menu_draw, nullptr,
    nullptr, nullptr, false,
};

void tape_menu_draw()
{
    help_background_show();
    menu_items_draw(tape_menu);
    game_title_draw();
}

}  // namespace

bool tape_disc_rom_present()
{
    for (int slot = 0; slot < BACKGROUND_ROM_SLOTS; ++slot)
        if (rom_has_command(rom_slots[slot], "TAPE")) return true;
    return false;
}

void tape_start_text(char* out, size_t size)
{
    std::snprintf(out, size, "%s%s", tape_disc_rom_present() ? TAPE_COMMAND_TEXT : "", RUN_TEXT);
}

void tape_start_type()
{
    char text[sizeof TAPE_COMMAND_TEXT + sizeof RUN_TEXT];
    tape_start_text(text, sizeof text);
    typed_text_start(text, START_COUNTDOWN);
}

int tape_menu_run()
{
    button_sample released;
    buttons_wait_release(released);
    leave_to_game = false;
    menu_run(tape_menu);
    menu_leave();
    return leave_to_game ? 1 : 0;
}
