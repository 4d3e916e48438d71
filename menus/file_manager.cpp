// The file manager (see file_manager.h).
//
// Names come from the file system and may hold any bytes but "/" and NUL: a
// name is copied only when it fits its entry, every path is built in a buffer
// that holds the longest directory plus the longest name, and the sort is a
// quicksort that recurses on the smaller part and loops on the larger, so
// its depth stays below log2 of the entries whatever the names.
//
// The files of a listing are chosen while the directory is read: a max-heap
// over LISTING_FILE_MAX fixed name slots keeps the first ones in display
// order, so a directory of any size is read in bounded memory and the files
// shown are the first by name, not the first read. Directory names go into
// one buffer that keeps its size between listings, so browsing allocates
// nothing once it has seen its largest directory.
#include "menus/file_manager.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "controls/key_mapping.h"
#include "core/settings.h"
#include "host/buttons.h"
#include "host/draw.h"
#include "host/file_write.h"
#include "host/text_file.h"
#include "controls/virtual_keyboard.h"
#include "menus/menu.h"
#include "userdata/cheats.h"
#include "userdata/disk_changes.h"
#include "userdata/game_files.h"
#include "userdata/save_slots.h"
#include "userdata/settings_file.h"

directory_listing listing;
name_index comment_index;
name_index thumbnail_index;
int32_t browser_cursor;
letter_search_state letter_search{0, -1};
file_browser_state browser;
char start_directories[FILE_KIND_COUNT][BROWSER_DIR_SIZE];
#if defined(CPC_HANDHELD) && CPC_HANDHELD
bool file_manager_desktop = false;
#else
bool file_manager_desktop = true;
#endif

namespace {

constexpr char HANDHELD_TOP[] = "./";           // the program directory: no ".." here
constexpr char DESKTOP_TOP[] = "/";             // the whole file system
constexpr char PARENT_NAME[] = "..";
constexpr char DIRECTORY_MEMORY[] = "set/directories.txt";  // under config_dir, desktop only
constexpr char DIRECTORY_MEMORY_HEADER[] = "# The directory the file manager starts in, per kind of file\n";
constexpr char COMMENT_EXTENSION[] = ".txt";
constexpr char THUMBNAIL_EXTENSION[] = ".png";
constexpr char THUMBNAIL_PREFIX[] = "sav_";
constexpr size_t THUMBNAIL_PREFIX_LENGTH = sizeof THUMBNAIL_PREFIX - 1;

constexpr int TITLE_X = 0;                      // the kind being chosen
constexpr int TITLE_Y = 5;
constexpr int LIST_X = 0;                       // the names
constexpr int LIST_Y = 15;
constexpr int LIST_AREA_W = 170;                // restored from the background before the names
constexpr int LIST_AREA_H = 200;
constexpr int NAME_WIDTH = 28;                  // glyphs of a name line
constexpr int PLACE_X = 0;                      // the directory shown, or what it lacks
constexpr int PLACE_Y = 218;
constexpr int PLACE_WIDTH = 53;                 // glyphs across the screen from x = 0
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
constexpr int NOTE_LINES_MAX = 2;               // "(N more ... not shown)" lines after the list
constexpr int NEW_DISK_MESSAGE_X = 170;         // "Can't create disk !"
constexpr int NEW_DISK_MESSAGE_Y = 80;
constexpr char NEW_DISK_ENTRY[] = "<new blank disk>";  // the disk listing's first line
constexpr int NOTE_SIZE = 64;

// A cut name or path shows this where glyphs were left out.
constexpr char CUT_MARK[] = "...";
constexpr int CUT_MARK_GLYPHS = 3;

constexpr int NO_LOADER = 1;  // result of a kind that has no loader

// Loaders by the chosen file's kind: the path, the kind the browser was
// asked for, the disk drive. 0 for success.
using kind_loader = int (*)(const char* path, file_kind wanted, char drive_letter);

int load_nothing(const char*, file_kind, char) { return NO_LOADER; }
int load_snapshot(const char* path, file_kind, char) { return snapshot_load(path, 0); }
int load_disk(const char* path, file_kind, char drive_letter) { return disk_load(path, drive_letter, 0); }
int load_kbd(const char* path, file_kind, char) { return kbd_file_load(path); }
int load_joy(const char* path, file_kind, char) { return joy_file_load(path); }
int load_cheats(const char* path, file_kind, char) { return cheat_file_load(path); }
int load_settings(const char* path, file_kind, char) { return settings_file_load(path); }
int load_tape(const char* path, file_kind, char) { return tape_game_load(path); }

// A zip archive holds what the browser was asked for.
int load_zip(const char* path, file_kind wanted, char drive_letter)
{
    if (wanted == FILE_KIND_SNAPSHOT) return snapshot_load(path, 1);
    if (wanted == FILE_KIND_DISK) return disk_load(path, drive_letter, 1);
    if (wanted == FILE_KIND_TAPE) return tape_game_load(path);  // the tape reader opens the archive
    return NO_LOADER;
}

// One row per kind of file.
struct kind_row {
    file_kind kind;
    const char* title;         // the top line: what is being chosen ("Disk" gets " A" or " B")
    const char* files;         // what the listing lacks: "No <files> in <directory>"
    const char* subdirectory;  // start directory in the run directory
    const char* memory_key;    // "<key>=<directory>" in the directory memory; null: not kept
    bool lists_zip;            // zip archives are listed when this kind is wanted
    kind_loader load;          // loads a chosen file of this kind
};

constexpr kind_row kind_rows[FILE_KIND_COUNT] = {
    {FILE_KIND_OTHER, "File", "files", "disk", nullptr, false, load_nothing},
    {FILE_KIND_SNAPSHOT, "Snapshot", "snapshots", "snap", "snapshot", true, load_snapshot},
    {FILE_KIND_DISK, "Disk", "disk images", "disk", "disk", true, load_disk},
    {FILE_KIND_KBD, "Keyboard", "keyboard files", "kbd", "keyboard", false, load_kbd},
    {FILE_KIND_JOY, "Joystick", "joystick files", "joy", "joystick", false, load_joy},
    {FILE_KIND_CHEATS, "Cheats", "cheat files", "cht", "cheats", false, load_cheats},
    {FILE_KIND_ZIP, "Zip archive", "zip archives", "disk", nullptr, false, load_zip},
    {FILE_KIND_SETTINGS, "Settings", "settings files", "set", "settings", false, load_settings},
    {FILE_KIND_TAPE, "Tape", "tapes", "tape", "tape", true, load_tape},
};

constexpr bool kind_rows_in_order()
{
    for (int i = 0; i < FILE_KIND_COUNT; ++i)
        if (kind_rows[i].kind != i) return false;
    return true;
}
static_assert(kind_rows_in_order(), "kind_rows: one row per kind, in the order of file_kind");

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
    {".cdt", FILE_KIND_TAPE},      // TZX of a CPC
    {".tzx", FILE_KIND_TAPE},
    {".csw", FILE_KIND_TAPE},
    {".wav", FILE_KIND_TAPE},
};

bool start_directories_built = false;
const char* top_directory = HANDHELD_TOP;  // "/" once the desktop's absolute paths are in use
char run_directory[BROWSER_DIR_SIZE];      // the user's files (home_dir): ".", or absolute on the desktop; no final "/"
char config_directory[BROWSER_DIR_SIZE];   // the user's settings (config_dir), the same way
uint32_t shuffle_state = 0x2545F491;       // xorshift32 state of the shuffle before sorting

// The listing's storage.
char file_names[LISTING_FILE_MAX][ENTRY_NAME_SIZE];  // the files kept, in no order
int32_t file_heap[LISTING_FILE_MAX];  // slots of file_names as a max-heap by name: the last kept on top
int32_t file_heap_size;               // slots in use
std::vector<char> directory_names;    // every directory's name with its "/", NUL-terminated, one after another
std::vector<uint32_t> directory_starts;  // where each directory's name begins in directory_names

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
void entries_sort(listing_entry* a, int lo, int hi)
{
    while (lo < hi) {
        const listing_entry pivot = a[lo];  // a copy: the entries move while partitioning
        int i = lo - 1, j = hi + 1;
        for (;;) {
            do ++i; while (entry_sort(&a[i], &pivot) < 0);
            do --j; while (entry_sort(&a[j], &pivot) > 0);
            if (i >= j) break;
            const listing_entry t = a[i];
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

// entries[first .. count - 1]: shuffled, then sorted.
void listing_sort(int first)
{
    const int n = listing.count - first;
    if (n < 2) return;
    listing_entry* a = listing.entries.data() + first;
    for (int i = 0; i < n; ++i) {
        const int j = int(shuffle_next() % uint32_t(n));
        const listing_entry t = a[i];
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
    return kind == wanted || (kind == FILE_KIND_ZIP && kind_rows[wanted].lists_zip);
}

// --- the files kept: a max-heap of slots, the name that sorts last on top ---

bool slot_before(int32_t a, int32_t b) { return name_compare(file_names[a], file_names[b]) < 0; }

void heap_swap(int i, int j)
{
    const int32_t t = file_heap[i];
    file_heap[i] = file_heap[j];
    file_heap[j] = t;
}

void heap_sift_up(int i)
{
    while (i > 0) {
        const int parent = (i - 1) / 2;
        if (!slot_before(file_heap[parent], file_heap[i])) return;
        heap_swap(parent, i);
        i = parent;
    }
}

void heap_sift_down(int i)
{
    for (;;) {
        const int left = 2 * i + 1, right = left + 1;
        int largest = i;
        if (left < file_heap_size && slot_before(file_heap[largest], file_heap[left])) largest = left;
        if (right < file_heap_size && slot_before(file_heap[largest], file_heap[right])) largest = right;
        if (largest == i) return;
        heap_swap(i, largest);
        i = largest;
    }
}

// A file of the kind (name of at most ENTRY_NAME_MAX bytes): kept when it is
// among the first LISTING_FILE_MAX by name.
void file_keep(const char* name, size_t length)
{
    if (file_heap_size < LISTING_FILE_MAX) {
        const int32_t slot = file_heap_size;
        std::memcpy(file_names[slot], name, length + 1);
        file_heap[file_heap_size++] = slot;
        heap_sift_up(file_heap_size - 1);
        return;
    }
    ++listing.files_not_shown;
    if (name_compare(name, file_names[file_heap[0]]) >= 0) return;
    std::memcpy(file_names[file_heap[0]], name, length + 1);  // the last kept one gives way
    heap_sift_down(0);
}

void directory_keep(const char* name, size_t length)
{
    if (directory_starts.size() >= size_t(LISTING_DIRECTORY_MAX)) {
        ++listing.directories_not_shown;
        return;
    }
    directory_starts.push_back(uint32_t(directory_names.size()));
    directory_names.insert(directory_names.end(), name, name + length);
    directory_names.push_back('/');
    directory_names.push_back('\0');
}

bool ends_with_case(const char* name, size_t length, const char* suffix)
{
    const size_t n = std::strlen(suffix);
    return length >= n && strcasecmp(name + length - n, suffix) == 0;
}

// --- text that fits its place on the screen ---

// A byte that draws one glyph together with the next one (host/draw.h).
bool glyph_lead(uint8_t b) { return b == 0xC2 || b == 0xC3; }

const char* glyph_next(const char* p) { return p + ((glyph_lead(uint8_t(*p)) && p[1] != 0) ? 2 : 1); }

size_t glyph_count(const char* text)
{
    size_t n = 0;
    for (const char* p = text; *p; p = glyph_next(p)) ++n;
    return n;
}

// Where glyph k of text begins (the end when there are fewer).
const char* glyph_at(const char* text, size_t k)
{
    const char* p = text;
    for (; *p && k > 0; --k) p = glyph_next(p);
    return p;
}

enum class cut_at : uint8_t {
    middle,  // start and end kept: names that differ only at the end still differ
    front,   // the end kept: the deepest directories of a path
};

// text in at most width glyphs into out (size bytes, at least 2 * width + 1):
// whole when it fits, else what `where` keeps around CUT_MARK.
void text_fit(char* out, size_t size, const char* text, int width, cut_at where)
{
    size_t used = 0;
    auto put = [&](const char* from, size_t bytes) {
        if (used + bytes >= size) bytes = size - 1 - used;
        std::memcpy(out + used, from, bytes);
        used += bytes;
    };
    const size_t n = glyph_count(text);
    if (n <= size_t(width)) {
        put(text, std::strlen(text));
    } else {
        const size_t kept = width > CUT_MARK_GLYPHS ? size_t(width - CUT_MARK_GLYPHS) : 0;
        const size_t tail = where == cut_at::front ? kept : kept / 2;
        put(text, size_t(glyph_at(text, kept - tail) - text));
        put(CUT_MARK, sizeof CUT_MARK - 1);
        const char* tail_start = glyph_at(text, n - tail);
        put(tail_start, std::strlen(tail_start));
    }
    out[used] = 0;
}

// --- the comment and thumbnail indexes ---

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

// --- the browser ---

const listing_entry* highlighted_entry()
{
    return (browser_cursor >= 0 && browser_cursor < listing.count) ? &listing.entries[size_t(browser_cursor)]
                                                                  : nullptr;
}

// The comment and thumbnail of the highlighted file, when it changed.
void preview_update()
{
    const listing_entry* entry = highlighted_entry();
    if (entry == browser.preview_for && entry != nullptr) return;
    browser.preview_for = entry;
    browser.has_comment = false;
    browser.has_thumbnail = false;
    if (entry == nullptr || entry->is_directory || entry->name == NEW_DISK_ENTRY) return;
    const char* dot = std::strrchr(entry->name, '.');
    const size_t key_length = dot ? size_t(dot - entry->name) : std::strlen(entry->name);
    browser.has_thumbnail = thumbnail_load(entry->name, key_length);
    browser.has_comment = comment_first_line(entry->name, browser.comment);
    // An archive whose disk was saved beside it: loading it takes the saved disk.
    if (browser.wanted == FILE_KIND_DISK && file_kind_of(entry->name) == FILE_KIND_ZIP) {
        char path[BROWSER_PATH_SIZE];
        std::snprintf(path, sizeof path, "%s%s", browser.dir, entry->name);
        const std::string saved = disk_changes_zip_target(path);
        struct stat st;
        if (stat(saved.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            const size_t slash = saved.rfind('/');
            std::snprintf(browser.comment, sizeof browser.comment, "Changes saved in %s",
                          saved.c_str() + (slash == std::string::npos ? 0 : slash + 1));
            browser.has_comment = true;
        }
    }
}

// The lines after the last entry that say what the listing leaves out.
int browser_notes(char notes[NOTE_LINES_MAX][NOTE_SIZE])
{
    int n = 0;
    if (listing.files_not_shown > 0)
        std::snprintf(notes[n++], NOTE_SIZE, "(%d more files not shown)", int(listing.files_not_shown));
    if (listing.directories_not_shown > 0)
        std::snprintf(notes[n++], NOTE_SIZE, "(%d more directories not shown)", int(listing.directories_not_shown));
    return n;
}

int browser_note_count()
{
    char notes[NOTE_LINES_MAX][NOTE_SIZE];
    return browser_notes(notes);
}

void browser_title_draw()
{
    char title[32];
    const char* name = kind_rows[browser.wanted].title;
    if (browser.wanted == FILE_KIND_DISK && (browser.drive_letter == 'A' || browser.drive_letter == 'B'))
        std::snprintf(title, sizeof title, "%s %c", name, browser.drive_letter);
    else
        std::snprintf(title, sizeof title, "%s", name);
    text_draw_over(TITLE_X, TITLE_Y, title, menu_rgb(MENU_GREEN));
}

// The directory shown, or what it has none of.
void browser_place_draw()
{
    char line[2 * PLACE_WIDTH + 1];
    if (listing.has_files) {
        text_fit(line, sizeof line, browser.dir, PLACE_WIDTH, cut_at::front);
        text_draw_over(PLACE_X, PLACE_Y, line, menu_rgb(MENU_WHITE));
        return;
    }
    char prefix[48];
    std::snprintf(prefix, sizeof prefix, "No %s in ", kind_rows[browser.wanted].files);
    const int prefix_glyphs = int(std::strlen(prefix));
    char place[2 * PLACE_WIDTH + 1];
    text_fit(place, sizeof place, browser.dir, PLACE_WIDTH - prefix_glyphs, cut_at::front);
    char message[sizeof prefix + sizeof place];
    std::snprintf(message, sizeof message, "%s%s", prefix, place);
    text_draw_over(PLACE_X, PLACE_Y, message, menu_rgb(MENU_YELLOW));
}

void browser_draw()
{
    help_background_show();
    game_title_draw();
    browser_title_draw();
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
    char notes[NOTE_LINES_MAX][NOTE_SIZE];
    const int note_count = browser_notes(notes);
    for (int line = 0; line < BROWSER_LINES; ++line) {
        const int index = browser.top + line;
        const int y = LIST_Y + line * MENU_LINE_HEIGHT;
        if (index < listing.count) {
            char text[2 * NAME_WIDTH + 1];
            text_fit(text, sizeof text, listing.entries[size_t(index)].name, NAME_WIDTH, cut_at::middle);
            menu_line(LIST_X, y, text, index == browser_cursor);
        } else if (index < listing.count + note_count) {
            text_draw_over(LIST_X, y, notes[index - listing.count], menu_rgb(MENU_YELLOW));
        }
    }
    browser_place_draw();
    if (browser.keyboard_shown) {
        virtual_keyboard_place(VK_FILE_MANAGER_DX, VK_FILE_MANAGER_DY);
        virtual_keyboard_draw();
    }
}

void letter_search_end() { letter_search = {0, -1}; }

void browser_relist()
{
    directory_list(browser.dir, browser.wanted);
    // Choosing a disk, the first line makes a new one.
    if (browser.wanted == FILE_KIND_DISK) {
        listing.entries.insert(listing.entries.begin(), listing_entry{NEW_DISK_ENTRY, 0});
        ++listing.count;
    }
    browser.preview_for = nullptr;
}

bool is_new_disk_entry(const listing_entry* entry) { return entry && entry->name == NEW_DISK_ENTRY; }

// Where the highlight starts in a listing: below "<new blank disk>", which
// is one UP away, so that a quick choice never makes a disk.
int first_entry() { return browser.wanted == FILE_KIND_DISK && listing.count > 1 ? 1 : 0; }

// The highlight kept between calls counts the entries of the directory: in
// the disk browser it is one line further down, below "<new blank disk>".
struct new_disk_line_scope {
    const bool shifted;
    new_disk_line_scope() : shifted(first_entry() == 1) { browser_cursor += shifted ? 1 : 0; }
    ~new_disk_line_scope()
    {
        if (shifted && browser_cursor > 0) --browser_cursor;
    }
};

// "<new blank disk>": new_N.dsk made in the directory shown, and chosen.
browser_step new_disk_choose(char* chosen, char* remembered)
{
    if (disk_blank_new(browser.dir, chosen, BROWSER_PATH_SIZE) != 0) {
        menu_message(browser_draw, NEW_DISK_MESSAGE_X, NEW_DISK_MESSAGE_Y, "Can't create disk !", false);
        return browser_step::stay;
    }
    std::memcpy(remembered, browser.dir, std::strlen(browser.dir) + 1);
    return browser_step::chosen;
}

// The highlight within the list, the window of 20 lines around it; with the
// last entry highlighted the notes after it are in view too.
void browser_scroll()
{
    const int count = listing.count;
    const int notes = browser_note_count();
    if (browser_cursor > count - 1) browser_cursor = count - 1;
    if (browser_cursor < 0) browser_cursor = 0;
    const int last_shown = browser_cursor == count - 1 ? browser_cursor + notes : browser_cursor;
    if (browser_cursor < browser.top) browser.top = browser_cursor;
    if (last_shown > browser.top + BROWSER_LINES - 1) browser.top = last_shown - (BROWSER_LINES - 1);
    if (browser.top > count + notes - BROWSER_LINES) browser.top = count + notes - BROWSER_LINES;
    if (browser.top < 0) browser.top = 0;
}

// Up one directory, the one just left highlighted on the fourth line.
void browser_go_up()
{
    char* dir = browser.dir;
    if (std::strcmp(dir, top_directory) == 0) return;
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
    browser_cursor = first_entry();
    browser.top = 0;
    for (int i = 0; i < listing.count; ++i) {
        if (std::strcmp(listing.entries[size_t(i)].name, left) != 0) continue;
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
    browser_cursor = first_entry();
    browser.top = 0;
    letter_search_end();
}

// B or X: choose the highlighted file, or enter or leave a directory.
browser_step browser_press(char* chosen, char* remembered)
{
    const listing_entry* entry = highlighted_entry();
    if (entry == nullptr) return browser_step::stay;
    if (is_new_disk_entry(entry)) return new_disk_choose(chosen, remembered);
    if (!entry->is_directory) {
        std::snprintf(chosen, BROWSER_PATH_SIZE, "%s%s", browser.dir, entry->name);
        std::memcpy(remembered, browser.dir, std::strlen(browser.dir) + 1);
        return browser_step::chosen;
    }
    if (std::strcmp(entry->name, PARENT_NAME) == 0) browser_go_up();
    else browser_enter(entry->name);
    return browser_step::stay;
}

// RTRIGGER: the highlighted file is removed once X confirms. The listing is
// read again, and so are the save slot records (the file may be a slot's).
void browser_delete(char* remembered)
{
    const listing_entry* entry = highlighted_entry();
    if (entry == nullptr || entry->is_directory || is_new_disk_entry(entry)) return;
    text_draw_over(DELETE_TITLE_X, DELETE_TITLE_Y, "Delete a file", menu_rgb(MENU_RED));
    text_draw_over(DELETE_CONFIRM_X, DELETE_CONFIRM_Y, "press X to confirm !", menu_rgb(MENU_RED));
    screen_flip();
    browser.confirming = true;  // the X key answers even in the CPC-keyboard mode
    button_sample s;
    buttons_wait_release(s);
    buttons_wait_any(s);
    if (s.buttons & BUTTON_X) {
        char path[BROWSER_PATH_SIZE];
        std::snprintf(path, sizeof path, "%s%s", browser.dir, entry->name);
        // The entry leaves the list only when the file is really gone.
        if (std::remove(path) == 0) {
            browser_relist();
            std::memcpy(remembered, browser.dir, std::strlen(browser.dir) + 1);
            slots_refresh();
        }
        letter_search_end();
    }
    buttons_wait_release(s);
    browser.confirming = false;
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

// --- PC keys (the desktop): Backspace goes up; in the CPC-keyboard mode a
// letter or digit jumps. The button layer hands them over while the browser
// runs; they wait in browser.keys for the loop. ---

bool letter_or_digit(uint16_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The keypad's digits stay the d-pad they stand for.
bool keypad_digit(uint16_t sym) { return sym >= HOST_KEY_KP0 && sym <= HOST_KEY_KP9; }

bool browser_key_take(uint16_t sym, uint16_t unicode)
{
    if (browser.confirming) return false;
    const bool up = sym == HOST_KEY_BACKSPACE;
    if (!up && !(keyboard_types_cpc && letter_or_digit(unicode) && !keypad_digit(sym))) return false;
    if (browser.key_count < BROWSER_KEYS_MAX) browser.keys[browser.key_count++] = {sym, up ? uint16_t(0) : unicode};
    return true;
}

void browser_keys_act()
{
    for (int i = 0; i < browser.key_count; ++i) {
        if (browser.keys[i].sym == HOST_KEY_BACKSPACE) browser_go_up();
        else browser_key_jump(char(browser.keys[i].unicode));
        browser_scroll();
    }
    browser.key_count = 0;
}

// The key sink is the browser's while it runs, whichever way it returns.
struct browser_keys_scope {
    browser_keys_scope()
    {
        browser.key_count = 0;
        menu_key_sink = browser_key_take;
    }
    ~browser_keys_scope()
    {
        menu_key_sink = nullptr;
        browser.key_count = 0;
    }
};

// --- directories ---

// A directory path that fits and ends in "/".
bool dir_usable(const char* dir)
{
    const size_t length = strnlen(dir, BROWSER_DIR_SIZE);
    return length > 0 && length < size_t(BROWSER_DIR_SIZE) && dir[length - 1] == '/';
}

bool is_directory(const char* path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Key maps, joystick files and settings are the user's settings (config_dir);
// the other kinds are with the user's files (home_dir). Both are the run
// directory unless the program is an installed one.
const char* kind_root(int kind)
{
    return kind == FILE_KIND_KBD || kind == FILE_KIND_JOY || kind == FILE_KIND_SETTINGS ? config_directory
                                                                                         : run_directory;
}

// The kind's own directory.
void kind_directory(int kind, char* out)
{
    const int n = std::snprintf(out, BROWSER_DIR_SIZE, "%s/%s/", kind_root(kind), kind_rows[kind].subdirectory);
    if (n < 0 || n >= BROWSER_DIR_SIZE) std::snprintf(out, BROWSER_DIR_SIZE, "%s", top_directory);
}

bool memory_in_use() { return top_directory == DESKTOP_TOP; }

void directory_memory_path(char* out, size_t size)
{
    std::snprintf(out, size, "%s/%s", user_config_dir(), DIRECTORY_MEMORY);
}

// "KIND=path" lines into start_directories; a path that is not absolute or
// does not end in "/" is ignored, and so are unknown kinds.
void directory_memory_read()
{
    char path[SETTINGS_PATH_MAX + sizeof DIRECTORY_MEMORY + 2];
    directory_memory_path(path, sizeof path);
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return;  // a FIFO would block the open
    text_reader reader;
    if (!text_reader_open(reader, path, long_lines::drop_rest, comment_lines::skip)) return;
    while (char* line = text_reader_next(reader)) {
        char* equals = std::strchr(line, '=');
        if (equals == nullptr) continue;
        *equals = 0;
        const char* dir = equals + 1;
        if (dir[0] != '/' || !dir_usable(dir)) continue;
        for (const kind_row& row : kind_rows)
            if (row.memory_key && strcasecmp(line, row.memory_key) == 0)
                std::snprintf(start_directories[row.kind], BROWSER_DIR_SIZE, "%s", dir);
    }
    text_reader_close(reader);
}

// A line the reader gives back whole: no line break inside, within its length.
bool memory_line_fits(const char* key, const char* dir)
{
    return std::strlen(key) + 1 + std::strlen(dir) <= size_t(TEXT_LINE_MAX) && !std::strpbrk(dir, "\r\n");
}

// Writes the kinds whose directory is not their own through the atomic
// writer, so the old memory stays whole whatever happens. A failure only
// means the next run starts in the kinds' own directories.
void directory_memory_write()
{
    char path[SETTINGS_PATH_MAX + sizeof DIRECTORY_MEMORY + 2];
    directory_memory_path(path, sizeof path);
    file_writer w;
    if (!file_write_open(w, path)) return;
    file_write_text(w, "%s", DIRECTORY_MEMORY_HEADER);
    for (const kind_row& row : kind_rows) {
        if (row.memory_key == nullptr) continue;
        char own[BROWSER_DIR_SIZE];
        kind_directory(row.kind, own);
        const char* dir = start_directories[row.kind];
        if (std::strcmp(dir, own) == 0 || !memory_line_fits(row.memory_key, dir)) continue;
        file_write_text(w, "%s=%s\n", row.memory_key, dir);
    }
    file_write_commit(w);
}

// A root of the user's directories into out: as it is on the handheld; on
// the desktop absolute, "." being the current directory. False when the
// desktop's form cannot be had (out is then "." and the paths relative).
bool root_directory(const char* dir, char* out)
{
    std::snprintf(out, BROWSER_DIR_SIZE, ".");
    if (!file_manager_desktop) {
        if (strnlen(dir, BROWSER_DIR_SIZE) < size_t(BROWSER_DIR_SIZE) - 16) std::snprintf(out, BROWSER_DIR_SIZE, "%s", dir);
        return false;
    }
    char cwd[BROWSER_DIR_SIZE];
    std::string path;
    if (dir[0] == '/') {
        path = dir;
    } else {
        if (getcwd(cwd, sizeof cwd) == nullptr || cwd[0] != '/') return false;
        path = cwd;
        if (std::strcmp(dir, ".") != 0 && std::strcmp(dir, "./") != 0) path += std::string("/") + dir;
    }
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path.size() >= size_t(BROWSER_DIR_SIZE) - 16) return false;  // room for "/disk/" and a name
    if (path == "/") path.clear();  // the kinds' directories are "/disk/" and so on
    std::snprintf(out, BROWSER_DIR_SIZE, "%s", path.c_str());
    return true;
}

// The roots of the user's files and settings (absolute on the desktop when
// they can be had), each kind's own directory in them, and on the desktop
// the directories remembered.
void start_directories_build()
{
    top_directory = HANDHELD_TOP;
    const bool data_absolute = root_directory(cpc_settings.home_dir, run_directory);
    const bool config_absolute = root_directory(user_config_dir(), config_directory);
    if (data_absolute && config_absolute) top_directory = DESKTOP_TOP;
    for (int kind = 0; kind < FILE_KIND_COUNT; ++kind) kind_directory(kind, start_directories[kind]);
    if (memory_in_use()) directory_memory_read();
    start_directories_built = true;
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
    if (wanted >= FILE_KIND_COUNT) wanted = FILE_KIND_OTHER;
    listing.entries.clear();
    listing.files_not_shown = 0;
    listing.directories_not_shown = 0;
    directory_names.clear();
    directory_starts.clear();
    file_heap_size = 0;
    if (DIR* d = opendir(dir)) {
        while (const dirent* e = readdir(d)) {
            const char* name = e->d_name;
            const size_t length = strnlen(name, ENTRY_NAME_MAX + 1);
            if (name[0] == '.' || length > ENTRY_NAME_MAX) continue;
            if (entry_is_directory(d, e)) directory_keep(name, length);
            else if (kind_listed(file_kind_of(name), wanted)) file_keep(name, length);
        }
        closedir(d);
    }
    int first = 0;  // ".." stays first, out of the sort
    if (std::strcmp(dir, top_directory) != 0) {
        listing.entries.push_back({PARENT_NAME, 1});
        first = 1;
    }
    for (const uint32_t start : directory_starts) listing.entries.push_back({directory_names.data() + start, 1});
    for (int32_t slot = 0; slot < file_heap_size; ++slot) listing.entries.push_back({file_names[slot], 0});
    listing.count = int32_t(listing.entries.size());
    listing.has_files = file_heap_size > 0;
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
        upper(listing.entries[size_t(next)].name[0]) == c) {
        letter_search.found = next;
        browser_cursor = next;
        return 1;
    }
    for (int i = 0; i < listing.count; ++i) {
        if (upper(listing.entries[size_t(i)].name[0]) != c) continue;
        letter_search = {c, i};
        browser_cursor = i;
        return 1;
    }
    letter_search_end();
    return 0;
}

int browser_key_jump(char c)
{
    c = upper(c);
    const int n = listing.count;
    if (n == 0) return 0;
    const int from = browser_cursor < 0 ? 0 : browser_cursor >= n ? n - 1 : browser_cursor;
    for (int step = 1; step <= n; ++step) {
        const int i = (from + step) % n;
        if (upper(listing.entries[size_t(i)].name[0]) != c) continue;
        browser_cursor = i;
        letter_search = {c, i};  // the virtual keyboard's search goes on from here
        return 1;
    }
    return 0;
}

int file_browser(file_kind wanted, char drive_letter, const char* start_dir, char* chosen, char* remembered)
{
    if (wanted >= FILE_KIND_COUNT) wanted = FILE_KIND_OTHER;
    browser.wanted = wanted;
    browser.drive_letter = drive_letter;
    browser.keyboard_shown = false;
    browser.confirming = false;
    const char* dir = dir_usable(start_dir) ? start_dir : top_directory;
    std::memcpy(browser.dir, dir, std::strlen(dir) + 1);
    browser_relist();
    const new_disk_line_scope new_disk_line;
    if (browser_cursor >= listing.count) browser_cursor = first_entry();
    browser.top = 0;
    browser_scroll();
    thumbnail_index_build();
    comment_index_build();

    const browser_keys_scope keys;
    menu_input in{};
    for (;;) {
        preview_update();
        const bool repeat_known = in.has_last;
        const button_mask last = in.last_mask;
        const button_mask mask = menu_poll_next(in, browser_draw);
        if (browser.key_count > 0) {
            // A PC key woke the loop: the buttons act only if they changed too.
            browser_keys_act();
            if (repeat_known && mask == last) continue;
        }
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
    char remembered_before[BROWSER_DIR_SIZE];
    std::memcpy(remembered_before, start_directories[kind], sizeof remembered_before);
    // A remembered directory that has gone gives way to the kind's own.
    char own[BROWSER_DIR_SIZE];
    kind_directory(kind, own);
    const char* start = is_directory(start_directories[kind]) ? start_directories[kind] : own;
    char chosen[BROWSER_PATH_SIZE];
    const int picked = file_browser(kind, drive_letter, start, chosen, start_directories[kind]);
    if (memory_in_use() && std::strcmp(remembered_before, start_directories[kind]) != 0) directory_memory_write();
    int result = FILE_MANAGER_LEFT;
    if (picked) {
        struct stat st;
        const char* slash = std::strrchr(chosen, '/');
        const char* name = slash ? slash + 1 : chosen;
        if (stat(chosen, &st) != 0) result = FILE_MANAGER_FAILED;
        else if (kind_rows[file_kind_of(name)].load(chosen, kind, drive_letter) == 0) result = FILE_MANAGER_LOADED;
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
