// The disk explorer and the run list (see disk_explorer.h).
#include "menus/disk_explorer.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "controls/key_mapping.h"
#include "core/settings.h"
#include "host/hardware.h"
#include "host/draw.h"
#include "host/font.h"
#include "host/text_file.h"
#include "menus/menu.h"
#include "storage/catalogue.h"
#include "storage/disk.h"
#include "userdata/game_files.h"

int run_list_count;
int explorer_cursor;
int explorer_top;

namespace {

constexpr const char* RUN_LIST_NAME = "run.txt";  // in home_dir
// A pair comes from one line of at most TEXT_LINE_MAX characters, one of them
// the "=": name, command and their two NULs fit in TEXT_LINE_MAX + 1 bytes.
constexpr size_t RUN_LIST_POOL_SIZE = size_t(RUN_LIST_MAX_PAIRS) * (TEXT_LINE_MAX + 1);
constexpr int ENTRY_WIDTH = 32;            // characters of a catalogue line
constexpr int BLANK_WIDTH = 53;            // a cleared line
constexpr int TYPED_COUNTDOWN_MENU = 10;   // typed-text start countdowns, in 0.1 s steps
constexpr int TYPED_COUNTDOWN_AUTO = 12;
constexpr int TITLE_LEFT = MENU_X + font_width * CATALOGUE_NAME_SIZE;  // the longest name and a blank
constexpr int EXPLORE_DISK_RETURN = 3;     // psp_explore_disk: the command ends in RETURN
constexpr button_mask EXIT_CHORD = BUTTON_START | BUTTON_LTRIGGER | BUTTON_RTRIGGER;
constexpr size_t COMMAND_TEXT_SIZE = TEXT_LINE_MAX + 8;  // RUN", a command, a line feed

struct run_pair {
    uint32_t name;     // offset of the game name in run_list_pool
    uint32_t command;  // offset of the command text
};

char run_list_pool[RUN_LIST_POOL_SIZE];    // NUL-terminated names and commands
size_t run_list_used;                      // bytes of run_list_pool in use
run_pair run_list_pairs[RUN_LIST_MAX_PAIRS];  // in the order read

uint32_t pool_add(const char* text)
{
    const size_t length = std::strlen(text);
    const uint32_t offset = uint32_t(run_list_used);
    std::memcpy(run_list_pool + run_list_used, text, length + 1);
    run_list_used += length + 1;
    return offset;
}

void run_list_read(text_reader& reader)
{
    run_list_count = 0;
    run_list_used = 0;
    while (char* line = text_reader_next(reader)) {
        if (run_list_count == RUN_LIST_MAX_PAIRS) break;
        char* equals = std::strchr(line, '=');
        if (!equals) continue;
        *equals = '\0';
        if (run_list_used + std::strlen(line) + std::strlen(equals + 1) + 2 > RUN_LIST_POOL_SIZE) break;
        run_pair& pair = run_list_pairs[run_list_count++];
        pair.name = pool_add(line);
        pair.command = pool_add(equals + 1);
    }
}

// Kinds of program the automatic choice looks for, in order of preference:
// the text after a name's first ".".
constexpr const char* AUTO_RUN_EXTENSIONS[] = {
    "BAS",  // BASIC
    "",     // no extension ("NAME.")
    "BIN",  // machine code
};

// |CPM loads the boot sector, sector &41 of track 0 (the system format's
// first), and fails with a read error on a disk without it.
constexpr uint8_t CPM_BOOT_SECTOR = 0x41;
// The extension of CP/M Plus's system file ("C10CPM3.EMS"), which the boot
// sector loads: a disk with both starts with |CPM, not with one of its BASIC
// or machine-code tools.
constexpr const char* CPM_PLUS_SYSTEM_EXTENSION = "EMS";

// True when drive A's track 0 side 0 holds CP/M's boot sector.
bool cpm_boot_sector_present()
{
    if (disk_drives[DISK_DRIVE_A].track_count == 0) return false;
    const disk_track& t = disk_drives[DISK_DRIVE_A].tracks[0][0];
    for (uint32_t i = 0; i < t.sector_count && i < uint32_t(DISK_MAX_SECTORS); ++i)
        if (t.sectors[i].R == CPM_BOOT_SECTOR) return true;
    return false;
}

// True when drive A holds a disk that CP/M cannot start from.
bool cpm_boot_impossible() { return disk_drives[DISK_DRIVE_A].track_count != 0 && !cpm_boot_sector_present(); }

// catalogue_count kept to what catalogue_names holds.
int catalogue_entries()
{
    return catalogue_count < 0 ? 0 : catalogue_count > CATALOGUE_MAX_NAMES ? CATALOGUE_MAX_NAMES : catalogue_count;
}

// Catalogue name i, NUL-terminated whatever the array holds.
void catalogue_name_copy(char (&out)[CATALOGUE_NAME_SIZE + 1], int i)
{
    std::memcpy(out, catalogue_names[i], CATALOGUE_NAME_SIZE);
    out[CATALOGUE_NAME_SIZE] = '\0';
}

// The first catalogue name whose extension is ext (any case), or null.
const char* catalogue_first_with(const char* ext)
{
    for (int i = 0; i < catalogue_entries(); ++i) {
        char name[CATALOGUE_NAME_SIZE + 1];
        catalogue_name_copy(name, i);
        const char* dot = std::strchr(name, '.');
        if (dot && strcasecmp(dot + 1, ext) == 0) return catalogue_names[i];
    }
    return nullptr;
}

void explorer_draw()
{
    background_show();
    for (int k = 0; k < EXPLORER_LINES; ++k) {
        const int entry = explorer_top + k;
        const int y = MENU_TOP + k * MENU_LINE_HEIGHT;
        char line[BLANK_WIDTH + 1];
        if (entry < catalogue_entries()) {
            char name[CATALOGUE_NAME_SIZE + 1];
            catalogue_name_copy(name, entry);
            text_pad(line, name, ENTRY_WIDTH);
            menu_line(MENU_X, y, line, entry == explorer_cursor);
        } else {
            text_pad(line, "", BLANK_WIDTH);
            menu_line(MENU_X, y, line, false);
        }
    }
    game_title_draw(TITLE_LEFT);
}

}  // namespace

void run_list_file_load(const char* path)
{
    text_reader reader;
    if (!text_reader_open(reader, path, long_lines::pieces, comment_lines::skip)) {
        run_list_count = 0;
        run_list_used = 0;
        return;
    }
    run_list_read(reader);
    text_reader_close(reader);
}

void run_list_load()
{
    const std::string path = std::string(cpc_settings.home_dir) + "/" + RUN_LIST_NAME;
    run_list_file_load(path.c_str());
}

void run_list_text_load(const char* text, size_t size)
{
    text_reader reader;
    text_reader_memory(reader, text, size, long_lines::pieces, comment_lines::skip);
    run_list_read(reader);
}

const char* run_list_lookup(const char* name)
{
    for (int i = run_list_count - 1; i >= 0; --i)
        if (strcasecmp(run_list_pool + run_list_pairs[i].name, name) == 0)
            return run_list_pool + run_list_pairs[i].command;
    return nullptr;
}

const char* run_list_name(int i) { return run_list_pool + run_list_pairs[i].name; }
const char* run_list_command(int i) { return run_list_pool + run_list_pairs[i].command; }

void (*disk_explorer_message_hook)(const char* text, bool ok);

int disk_explorer_menu()
{
    button_sample released;
    buttons_wait_release(released);
    const int count = catalogue_entries();
    if (count == 0) {
        // No disk, or none with a readable file list: say so rather than do nothing.
        if (disk_explorer_message_hook) disk_explorer_message_hook("No file on disk !", true);
        return 0;
    }
    explorer_cursor = 0;
    explorer_top = 0;
    menu_input in{};
    for (;;) {
        const button_mask mask = menu_next(in, explorer_draw);
        if ((mask & EXIT_CHORD) == EXIT_CHORD) fatal_exit(0);
        if (mask & BUTTON_SELECT) break;
        if (mask & BUTTON_UP) {
            if (explorer_cursor > 0) --explorer_cursor;
            if (explorer_cursor < explorer_top) explorer_top = explorer_cursor;
        } else if (mask & BUTTON_DOWN) {
            if (explorer_cursor < count - 1) ++explorer_cursor;
            if (explorer_cursor > explorer_top + EXPLORER_LINES - 1) explorer_top = explorer_cursor - (EXPLORER_LINES - 1);
        } else if (mask & BUTTON_A) {
            break;
        } else if (mask & (BUTTON_B | BUTTON_X)) {
            char text[COMMAND_TEXT_SIZE];
            std::snprintf(text, sizeof text, "RUN\"%.*s", CATALOGUE_NAME_SIZE, catalogue_names[explorer_cursor]);
            typed_text_start(text, TYPED_COUNTDOWN_MENU);
            menu_leave();
            return 1;
        }
    }
    menu_leave();
    return 0;
}

int disk_loaded_follow_up()
{
    constexpr int32_t EXPLORE_NOTHING = 0;
    constexpr int32_t EXPLORE_MENU = 1;
    const int32_t explore = cpc_settings.psp_explore_disk;
    if (explore <= EXPLORE_NOTHING) return -1;
    return explore == EXPLORE_MENU ? disk_explorer_menu() : disk_auto_run();
}

int disk_auto_run()
{
    explorer_cursor = 0;
    char text[COMMAND_TEXT_SIZE];
    if (const char* command = run_list_lookup(game_name)) {
        if (strcasecmp(command, "|CPM") == 0) std::snprintf(text, sizeof text, "|CPM");
        else std::snprintf(text, sizeof text, "RUN\"%s", command);
    } else if (cpm_boot_sector_present() && catalogue_first_with(CPM_PLUS_SYSTEM_EXTENSION)) {
        std::snprintf(text, sizeof text, "|CPM");
    } else {
        const char* name = nullptr;
        for (const char* ext : AUTO_RUN_EXTENSIONS)
            if (!name) name = catalogue_first_with(ext);
        if (name) std::snprintf(text, sizeof text, "RUN\"%.*s", CATALOGUE_NAME_SIZE, name);
        else if (!catalogue_invalid || cpm_boot_impossible()) return disk_explorer_menu();
        else std::snprintf(text, sizeof text, "|CPM");
    }
    if (cpc_settings.psp_explore_disk == EXPLORE_DISK_RETURN) std::strncat(text, "\n", sizeof text - std::strlen(text) - 1);
    typed_text_start(text, TYPED_COUNTDOWN_AUTO);
    return 1;
}
