// The file manager (see file_manager.h).
//
// Names come from the file system and may hold any bytes but "/" and NUL: a
// name is copied only when it fits its entry, every path is built in a buffer
// that holds the longest directory plus the longest name, and the sort is a
// quicksort that recurses on the smaller part and loops on the larger, so
// its depth stays below log2(LISTING_MAX) whatever the names.
#include "menus/file_manager.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "controls/key_mapping.h"
#include "core/settings.h"
#include "host/buttons.h"
#include "host/draw.h"
#include "host/text_file.h"
#include "controls/virtual_keyboard.h"
#include "menus/menu.h"
#include "userdata/cheats.h"
#include "userdata/game_files.h"
#include "userdata/settings_file.h"

directory_listing listing;
name_index comment_index;
name_index thumbnail_index;
int32_t browser_cursor;
letter_search_state letter_search{0, -1};
file_browser_state browser;
char start_directories[FILE_KIND_COUNT][BROWSER_DIR_SIZE];

namespace {

constexpr char TOP_DIR[] = "./";                // the program directory: no ".." here
constexpr char PARENT_NAME[] = "..";
constexpr char COMMENT_EXTENSION[] = ".txt";
constexpr char THUMBNAIL_EXTENSION[] = ".png";
constexpr char THUMBNAIL_PREFIX[] = "sav_";
constexpr size_t THUMBNAIL_PREFIX_LENGTH = sizeof THUMBNAIL_PREFIX - 1;

constexpr int LIST_X = 0;                       // the names
constexpr int LIST_Y = 15;
constexpr int LIST_AREA_W = 170;                // restored from the background before the names
constexpr int LIST_AREA_H = 200;
constexpr int NAME_WIDTH = 28;                  // characters of a name line
constexpr int THUMBNAIL_X = 180;
constexpr int THUMBNAIL_Y = 135;
constexpr int COMMENT_X = 10;
constexpr int COMMENT_Y = 230;
constexpr int COMMENT_TEXT_SIZE = 64;           // " %s " is formatted into this many bytes
constexpr int COMMENT_SHOWN = 51;               // characters drawn, the last one a blank
constexpr int DELETE_TITLE_X = 190;
constexpr int DELETE_TITLE_Y = 70;
constexpr int DELETE_CONFIRM_X = 170;
constexpr int DELETE_CONFIRM_Y = 80;

// Start directory of each kind, under the program directory ".".
constexpr const char* start_subdirectory[FILE_KIND_COUNT] = {
    "/disk/",  // other
    "/snap/",  // snapshots
    "/disk/",  // disks
    "/kbd/",   // key mappings
    "/joy/",   // joystick options
    "/cht/",   // cheats
    "/disk/",  // zip archives
    "/set/",   // settings
};

struct extension_kind {
    const char* extension;  // compared without regard to case
    file_kind kind;
};

constexpr extension_kind extension_kinds[] = {
    {".sna", FILE_KIND_SNAPSHOT},
    {".snz", FILE_KIND_SNAPSHOT},  // gzip snapshot
    {".dsk", FILE_KIND_DISK},
    {".dsz", FILE_KIND_DISK},      // gzip disk image
    {".kbd", FILE_KIND_KBD},
    {".joy", FILE_KIND_JOY},
    {".cht", FILE_KIND_CHEATS},
    {".zip", FILE_KIND_ZIP},
    {".set", FILE_KIND_SETTINGS},
};

bool start_directories_built = false;
uint32_t shuffle_state = 0x2545F491;  // xorshift32 state of the shuffle before sorting

// What a button press asks of the browser loop.
enum class browser_step : uint8_t { stay, chosen, left };

uint32_t shuffle_next()
{
    uint32_t x = shuffle_state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    shuffle_state = x;
    return x;
}

char upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// A byte that starts a two-byte character in names.
bool two_byte_lead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEF); }

int name_compare(const char* a, const char* b)
{
    bool trail = false;  // the previous bytes were an equal lead: compare these unchanged
    for (size_t i = 0;; ++i) {
        const int ca = int8_t(trail ? a[i] : upper(a[i]));
        const int cb = int8_t(trail ? b[i] : upper(b[i]));
        if (ca != cb) return ca - cb;
        if (ca == 0) return 0;
        trail = !trail && two_byte_lead(uint8_t(a[i]));
    }
}

// Hoare partition around the first entry; recursion on the smaller part
// bounds the depth, and runs of equal names split evenly.
void entries_sort(listing_entry** a, int lo, int hi)
{
    while (lo < hi) {
        const listing_entry* pivot = a[lo];
        int i = lo - 1, j = hi + 1;
        for (;;) {
            do ++i; while (entry_sort(a[i], pivot) < 0);
            do --j; while (entry_sort(a[j], pivot) > 0);
            if (i >= j) break;
            listing_entry* t = a[i];
            a[i] = a[j];
            a[j] = t;
        }
        if (j - lo < hi - j) {
            entries_sort(a, lo, j);
            lo = j + 1;
        } else {
            entries_sort(a, j + 1, hi);
            hi = j;
        }
    }
}

// order[first .. count - 1]: shuffled, then sorted.
void listing_sort(int first)
{
    const int n = listing.count - first;
    if (n < 2) return;
    listing_entry** a = listing.order + first;
    for (int i = 0; i < n; ++i) {
        const int j = int(shuffle_next() % uint32_t(n));
        listing_entry* t = a[i];
        a[i] = a[j];
        a[j] = t;
    }
    entries_sort(a, 0, n - 1);
}

// A directory entry that is a directory; links and unreported types are
// looked up (relative to the open directory, so no path is built).
bool entry_is_directory(DIR* dir, const dirent* e)
{
    if (e->d_type == DT_DIR) return true;
    if (e->d_type != DT_UNKNOWN && e->d_type != DT_LNK) return false;
    struct stat st;
    return fstatat(dirfd(dir), e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
}

bool kind_listed(file_kind kind, file_kind wanted)
{
    return kind == wanted ||
           (kind == FILE_KIND_ZIP && (wanted == FILE_KIND_SNAPSHOT || wanted == FILE_KIND_DISK));
}

// A name of at most ENTRY_NAME_MAX bytes; with_slash appends the "/" of a directory.
void listing_add(const char* name, size_t length, bool is_directory, bool with_slash)
{
    listing_entry& entry = listing.entries[listing.count];
    std::memcpy(entry.name, name, length);
    if (with_slash) entry.name[length++] = '/';
    entry.name[length] = 0;
    entry.is_directory = is_directory ? 1 : 0;
    listing.order[listing.count] = &entry;
    ++listing.count;
}

bool ends_with_case(const char* name, size_t length, const char* suffix)
{
    const size_t n = std::strlen(suffix);
    return length >= n && strcasecmp(name + length - n, suffix) == 0;
}

// Position of the key in the name of an index file, or false to skip it.
using key_of_file = bool (*)(const char* name, size_t length, uint16_t& start, uint16_t& key_length);

bool comment_key(const char* name, size_t length, uint16_t& start, uint16_t& key_length)
{
    if (!ends_with_case(name, length, COMMENT_EXTENSION)) return false;
    start = 0;
    key_length = uint16_t(length - (sizeof COMMENT_EXTENSION - 1));
    return true;
}

// "sav_<key>_<n>.png": the key runs up to the last "_".
bool thumbnail_key(const char* name, size_t length, uint16_t& start, uint16_t& key_length)
{
    if (!ends_with_case(name, length, THUMBNAIL_EXTENSION)) return false;
    if (length < THUMBNAIL_PREFIX_LENGTH || strncasecmp(name, THUMBNAIL_PREFIX, THUMBNAIL_PREFIX_LENGTH) != 0)
        return false;
    const size_t stem = length - (sizeof THUMBNAIL_EXTENSION - 1);
    size_t last = 0;  // last "_" after the prefix
    for (size_t i = THUMBNAIL_PREFIX_LENGTH; i < stem; ++i)
        if (name[i] == '_') last = i;
    if (last == 0) return false;
    start = uint16_t(THUMBNAIL_PREFIX_LENGTH);
    key_length = uint16_t(last - THUMBNAIL_PREFIX_LENGTH);
    return true;
}

bool key_equal(const name_index_entry& e, const char* key, size_t length)
{
    return e.key_length == length && strncasecmp(e.file + e.key_start, key, length) == 0;
}

// The files of dir that key_of accepts, one per key (case ignored), first found wins.
void name_index_build(name_index& index, const char* dir, key_of_file key_of)
{
    index.count = 0;
    DIR* d = opendir(dir);
    if (!d) return;
    while (index.count < NAME_INDEX_MAX) {
        const dirent* e = readdir(d);
        if (!e) break;
        const char* name = e->d_name;
        const size_t length = strnlen(name, ENTRY_NAME_MAX + 1);
        if (name[0] == '.' || length > ENTRY_NAME_MAX || entry_is_directory(d, e)) continue;
        uint16_t start = 0, key_length = 0;
        if (!key_of(name, length, start, key_length) || key_length == 0) continue;
        bool known = false;
        for (int i = 0; i < index.count && !known; ++i)
            known = key_equal(index.entries[i], name + start, key_length);
        if (known) continue;
        name_index_entry& entry = index.entries[index.count++];
        std::memcpy(entry.file, name, length + 1);
        entry.key_start = start;
        entry.key_length = key_length;
    }
    closedir(d);
}

// The first line of the comment file of the game a file names, cut to COMMENT_LINE_MAX characters.
bool comment_first_line(const char* file_name, char* out)
{
    char game[GAME_NAME_SIZE];
    game_name_of(file_name, game);
    char path[SETTINGS_PATH_MAX + ENTRY_NAME_SIZE + 8];
    if (!comment_file_find(game, path, sizeof path)) return false;
    text_reader reader;
    if (!text_reader_open(reader, path, long_lines::pieces, comment_lines::keep)) return false;
    const char* line = text_reader_next(reader);
    std::snprintf(out, COMMENT_LINE_MAX + 1, "%s", line ? line : "");
    text_reader_close(reader);
    return true;
}

// A thumbnail of the key into the preview surface.
bool thumbnail_load(const char* key, size_t key_length)
{
    host_surface* preview = thumbnail_surfaces[PREVIEW_THUMBNAIL];
    for (int i = 0; i < thumbnail_index.count; ++i) {
        const name_index_entry& e = thumbnail_index.entries[i];
        if (!key_equal(e, key, key_length)) continue;
        char path[SETTINGS_PATH_MAX + ENTRY_NAME_SIZE + 8];
        std::snprintf(path, sizeof path, "%s/%s", cpc_settings.save_dir, e.file);
        if (file_exists(path) && png_read_into(preview, path)) return true;
    }
    return false;
}

const listing_entry* highlighted_entry()
{
    return (browser_cursor >= 0 && browser_cursor < listing.count) ? listing.order[browser_cursor] : nullptr;
}

// The comment and thumbnail of the highlighted file, when it changed.
void preview_update()
{
    const listing_entry* entry = highlighted_entry();
    if (entry == browser.preview_for && entry != nullptr) return;
    browser.preview_for = entry;
    browser.has_comment = false;
    browser.has_thumbnail = false;
    if (entry == nullptr || entry->is_directory) return;
    const char* dot = std::strrchr(entry->name, '.');
    const size_t key_length = dot ? size_t(dot - entry->name) : std::strlen(entry->name);
    browser.has_thumbnail = thumbnail_load(entry->name, key_length);
    browser.has_comment = comment_first_line(entry->name, browser.comment);
}

void browser_draw()
{
    help_background_show();
    game_title_draw();
    if (browser.has_comment) {
        char line[COMMENT_TEXT_SIZE];
        std::snprintf(line, sizeof line, " %s ", browser.comment);
        if (std::strlen(line) > size_t(COMMENT_SHOWN)) {
            line[COMMENT_SHOWN - 1] = ' ';
            line[COMMENT_SHOWN] = 0;
        }
        text_draw_over(COMMENT_X, COMMENT_Y, line, menu_rgb(MENU_YELLOW));
    }
    rect_restore(LIST_X, LIST_Y, LIST_AREA_W, LIST_AREA_H);
    if (browser.has_thumbnail) image_blit(THUMBNAIL_X, THUMBNAIL_Y, thumbnail_surfaces[PREVIEW_THUMBNAIL]);
    for (int line = 0; line < BROWSER_LINES; ++line) {
        const int index = browser.top + line;
        if (index >= listing.count) break;
        char text[NAME_WIDTH + 1];
        text_pad(text, listing.order[index]->name, NAME_WIDTH);
        menu_line(LIST_X, LIST_Y + line * MENU_LINE_HEIGHT, text, index == browser_cursor);
    }
    if (browser.keyboard_shown) {
        virtual_keyboard_place(VK_FILE_MANAGER_DX, VK_FILE_MANAGER_DY);
        virtual_keyboard_draw();
    }
}

void letter_search_end() { letter_search = {0, -1}; }

void browser_relist()
{
    directory_list(browser.dir, browser.wanted);
    browser.preview_for = nullptr;
}

// The highlight within the list, the window of 20 lines around it.
void browser_scroll()
{
    const int count = listing.count;
    if (browser_cursor > count - 1) browser_cursor = count - 1;
    if (browser_cursor < 0) browser_cursor = 0;
    if (browser_cursor < browser.top) browser.top = browser_cursor;
    if (browser_cursor > browser.top + BROWSER_LINES - 1) browser.top = browser_cursor - (BROWSER_LINES - 1);
    if (browser.top > count - BROWSER_LINES) browser.top = count - BROWSER_LINES;
    if (browser.top < 0) browser.top = 0;
}

// Up one directory, the one just left highlighted on the fourth line.
void browser_go_up()
{
    char* dir = browser.dir;
    if (std::strcmp(dir, TOP_DIR) == 0) return;
    const size_t length = std::strlen(dir);
    if (length < 2 || dir[length - 1] != '/') return;
    size_t cut = length - 1;  // the parent ends just after the "/" before the last one
    while (cut > 0 && dir[cut - 1] != '/') --cut;
    if (cut == 0) return;
    char left[ENTRY_NAME_SIZE];  // the directory left, with its "/"
    if (length - cut >= sizeof left) left[0] = 0;
    else std::memcpy(left, dir + cut, length - cut + 1);
    dir[cut] = 0;
    browser_relist();
    letter_search_end();
    browser_cursor = 0;
    browser.top = 0;
    for (int i = 0; i < listing.count; ++i) {
        if (std::strcmp(listing.order[i]->name, left) != 0) continue;
        browser_cursor = i;
        browser.top = i - BROWSER_GO_UP_LINE;
        break;
    }
}

void browser_enter(const char* name)
{
    const size_t length = std::strlen(browser.dir);
    if (length + std::strlen(name) >= sizeof browser.dir) return;  // the path would not fit
    std::memcpy(browser.dir + length, name, std::strlen(name) + 1);
    browser_relist();
    browser_cursor = 0;
    browser.top = 0;
    letter_search_end();
}

// B or X: choose the highlighted file, or enter or leave a directory.
browser_step browser_press(char* chosen, char* remembered)
{
    const listing_entry* entry = highlighted_entry();
    if (entry == nullptr) return browser_step::stay;
    if (!entry->is_directory) {
        std::snprintf(chosen, BROWSER_PATH_SIZE, "%s%s", browser.dir, entry->name);
        std::memcpy(remembered, browser.dir, std::strlen(browser.dir) + 1);
        return browser_step::chosen;
    }
    if (std::strcmp(entry->name, PARENT_NAME) == 0) browser_go_up();
    else browser_enter(entry->name);
    return browser_step::stay;
}

// RTRIGGER: the highlighted file is removed once X confirms.
void browser_delete(char* remembered)
{
    const listing_entry* entry = highlighted_entry();
    if (entry == nullptr || entry->is_directory) return;
    text_draw_over(DELETE_TITLE_X, DELETE_TITLE_Y, "Delete a file", menu_rgb(MENU_RED));
    text_draw_over(DELETE_CONFIRM_X, DELETE_CONFIRM_Y, "press X to confirm !", menu_rgb(MENU_RED));
    screen_flip();
    button_sample s;
    buttons_wait_release(s);
    buttons_wait_any(s);
    if (s.buttons & BUTTON_X) {
        char path[BROWSER_PATH_SIZE];
        std::snprintf(path, sizeof path, "%s%s", browser.dir, entry->name);
        // The entry leaves the list only when the file is really gone.
        if (std::remove(path) == 0) {
            const int at = browser_cursor;
            std::memmove(&listing.order[at], &listing.order[at + 1],
                         sizeof listing.order[0] * size_t(listing.count - at - 1));
            --listing.count;
            browser.preview_for = nullptr;
            std::memcpy(remembered, browser.dir, std::strlen(browser.dir) + 1);
        }
        letter_search_end();
    }
    buttons_wait_release(s);
}

browser_step browser_buttons(button_mask mask, char* chosen, char* remembered)
{
    if (mask & BUTTON_START) {
        browser.keyboard_shown = true;
        virtual_keyboard_input(mask);  // the press that opened it is the keyboard's first read
        return browser_step::stay;
    }
    if (mask & (BUTTON_B | BUTTON_X)) return browser_press(chosen, remembered);
    if (mask & BUTTON_Y) browser_go_up();
    else if (mask & (BUTTON_A | BUTTON_SELECT)) return browser_step::left;
    else if (mask & BUTTON_UP) --browser_cursor;
    else if (mask & BUTTON_DOWN) ++browser_cursor;
    else if (mask == BUTTON_LEFT) browser_cursor -= BROWSER_JUMP;
    else if (mask == BUTTON_RIGHT) browser_cursor += BROWSER_JUMP;
    else if (mask & BUTTON_RTRIGGER) browser_delete(remembered);
    return browser_step::stay;
}

// A directory path that fits and ends in "/".
bool dir_usable(const char* dir)
{
    const size_t length = strnlen(dir, BROWSER_DIR_SIZE);
    return length > 0 && length < size_t(BROWSER_DIR_SIZE) && dir[length - 1] == '/';
}

void start_directories_build()
{
    for (int kind = 0; kind < FILE_KIND_COUNT; ++kind)
        std::snprintf(start_directories[kind], BROWSER_DIR_SIZE, ".%s", start_subdirectory[kind]);
    start_directories_built = true;
}

// The loader of the chosen file: its result code, 0 for success.
int file_load(const char* path, file_kind kind, file_kind wanted, char drive_letter)
{
    constexpr int NO_LOADER = 1;
    switch (kind) {
    case FILE_KIND_SNAPSHOT: return snapshot_load(path, 0);
    case FILE_KIND_DISK: return disk_load(path, drive_letter, 0);
    case FILE_KIND_KBD: return kbd_file_load(path);
    case FILE_KIND_JOY: return joy_file_load(path);
    case FILE_KIND_CHEATS: return cheat_file_load(path);
    case FILE_KIND_SETTINGS: return settings_file_load(path);
    case FILE_KIND_ZIP:
        if (wanted == FILE_KIND_SNAPSHOT) return snapshot_load(path, 1);
        if (wanted == FILE_KIND_DISK) return disk_load(path, drive_letter, 1);
        return NO_LOADER;
    default: return NO_LOADER;
    }
}

}  // namespace

file_kind file_kind_of(const char* name)
{
    const char* dot = std::strrchr(name, '.');
    if (dot == nullptr) return FILE_KIND_OTHER;
    for (const extension_kind& row : extension_kinds)
        if (strcasecmp(dot, row.extension) == 0) return row.kind;
    return FILE_KIND_OTHER;
}

int entry_sort(const listing_entry* a, const listing_entry* b)
{
    if (a->is_directory != b->is_directory) return a->is_directory ? -1 : 1;
    return name_compare(a->name, b->name);
}

int directory_list(const char* dir, file_kind wanted)
{
    listing.count = 0;
    int first = 0;  // ".." stays first, out of the sort
    if (std::strcmp(dir, TOP_DIR) != 0) {
        listing_add(PARENT_NAME, sizeof PARENT_NAME - 1, true, false);
        first = 1;
    }
    DIR* d = opendir(dir);
    if (d) {
        while (listing.count < LISTING_MAX) {
            const dirent* e = readdir(d);
            if (!e) break;
            const char* name = e->d_name;
            const size_t length = strnlen(name, ENTRY_NAME_MAX + 1);
            if (name[0] == '.' || length > ENTRY_NAME_MAX) continue;
            const bool is_directory = entry_is_directory(d, e);
            if (!is_directory && !kind_listed(file_kind_of(name), wanted)) continue;
            listing_add(name, length, is_directory, is_directory);
        }
        closedir(d);
    }
    listing_sort(first);
    return listing.count;
}

void comment_index_build()
{
    char dir[SETTINGS_PATH_MAX + 8];
    std::snprintf(dir, sizeof dir, "%s/txt", cpc_settings.home_dir);
    name_index_build(comment_index, dir, comment_key);
}

void thumbnail_index_build() { name_index_build(thumbnail_index, cpc_settings.save_dir, thumbnail_key); }

int browser_letter_search(char c)
{
    c = upper(c);
    const int next = letter_search.found + 1;
    if (letter_search.found >= 0 && letter_search.letter == c && next < listing.count &&
        upper(listing.order[next]->name[0]) == c) {
        letter_search.found = next;
        browser_cursor = next;
        return 1;
    }
    for (int i = 0; i < listing.count; ++i) {
        if (upper(listing.order[i]->name[0]) != c) continue;
        letter_search = {c, i};
        browser_cursor = i;
        return 1;
    }
    letter_search_end();
    return 0;
}

int file_browser(file_kind wanted, const char* start_dir, char* chosen, char* remembered)
{
    browser.wanted = wanted;
    browser.keyboard_shown = false;
    const char* dir = dir_usable(start_dir) ? start_dir : TOP_DIR;
    std::memcpy(browser.dir, dir, std::strlen(dir) + 1);
    browser_relist();
    if (browser_cursor >= listing.count) browser_cursor = 0;
    browser.top = 0;
    browser_scroll();
    thumbnail_index_build();
    comment_index_build();

    menu_input in{};
    for (;;) {
        preview_update();
        const button_mask mask = menu_poll_next(in, browser_draw);
        if (browser.keyboard_shown) {
            // The keyboard takes the buttons: a letter searches, the blank chooses.
            const int result = virtual_keyboard_input(mask);
            if (result == VK_RESULT_MENU || result == VK_RESULT_CLOSE) {
                browser.keyboard_shown = false;
                button_sample s;
                buttons_wait_release(s);
                menu_forget(in);
            } else if (result == ' ') {
                if (browser_press(chosen, remembered) == browser_step::chosen) {
                    browser.keyboard_shown = false;
                    return 1;
                }
            } else if (result > ' ') {
                browser_letter_search(char(result));
            }
            browser_scroll();
            continue;
        }
        const browser_step step = browser_buttons(mask, chosen, remembered);
        if (step == browser_step::chosen) return 1;
        if (step == browser_step::left) return 0;
        browser_scroll();
    }
}

int file_manager_run(file_kind kind, char drive_letter)
{
    if (!start_directories_built) start_directories_build();
    if (kind >= FILE_KIND_COUNT) kind = FILE_KIND_OTHER;
    button_sample s;
    buttons_wait_release(s);
    char chosen[BROWSER_PATH_SIZE];
    const int picked = file_browser(kind, start_directories[kind], chosen, start_directories[kind]);
    int result = FILE_MANAGER_LEFT;
    if (picked) {
        struct stat st;
        const char* slash = std::strrchr(chosen, '/');
        const char* name = slash ? slash + 1 : chosen;
        if (stat(chosen, &st) != 0) result = FILE_MANAGER_FAILED;
        else if (file_load(chosen, file_kind_of(name), kind, drive_letter) == 0) result = FILE_MANAGER_LOADED;
        else result = FILE_MANAGER_FAILED;
    }
    // The button that chose or left is still held: the caller's menu must not see it.
    buttons_wait_release(s);
    return result;
}

void file_manager_reset()
{
    start_directories_build();
    browser_cursor = 0;
    letter_search_end();
}
