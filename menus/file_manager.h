// The file manager: every "load" of the menus goes through it. The user
// browses from a directory that belongs to the kind of file wanted, picks a
// file, and the file manager hands it to that kind's loader. Each kind is one
// row of kind_rows (file_manager.cpp): its title ("Snapshot", "Disk A", ...),
// its own directory ("snap/", "disk/", "cht/", "tape/" in home_dir; "kbd/",
// "joy/", "set/" in config_dir: both the run directory, or an installed
// program's user directories, app/directories.h), its key in the directory
// memory, its loader.
//
// Directories: a kind starts in the directory where the user last chose (or
// deleted) a file of that kind, else in its own; paths end in "/". On the
// handheld they are relative and "./" is the top (no "..", nothing above).
// On the desktop (file_manager_desktop) they are absolute, "/" is the top,
// and the last directories are kept across runs in "<config_dir>/set/directories.txt",
// lines "KIND=path", read like the other text files and replaced whole.
// Kinds: snapshots, disks, key maps, joystick files, cheats, settings and
// tapes ("./tape/" on the handheld).
//
// Listing: no names beginning with "."; directories (links followed) get a
// "/"; files of the kind, and zip archives where the row says so (snapshots,
// disks, tapes). Sorted:
// "..", directories, files, by name without regard to case (entry_sort).
// Every directory is listed (up to LISTING_DIRECTORY_MAX); of the files the
// first LISTING_FILE_MAX by name, kept in fixed storage; notes after the last
// entry count the rest. Choosing a disk, the browser's first line is
// "<new blank disk>" (one UP from where the highlight starts): it makes
// new_N.dsk in the directory shown (userdata/disk_changes.h) and loads it
// like a file chosen there; the highlight kept between calls counts the
// directory's own entries, whatever the kind.
//
// Screen: the kind at the top left; 20 names from y = 15, a longer one cut in
// the middle ("A Long Game T...(Side A).dsk"); below them the directory, or
// "No <files> in <directory>"; the highlighted file's comment line and save
// thumbnail (for a zip archive whose disk was saved beside it, the comment
// line says so: "Changes saved in <archive>.dsk", which a load then takes). UP/DOWN one entry, exactly LEFT/RIGHT ten, B or X choose or
// enter, Y (or "..") up, A or SELECT leave, RTRIGGER delete after X (the slot
// records are read again), START the virtual keyboard, whose letters jump.
// PC keys (menu_key_sink, host/buttons.h): Backspace goes up; in the
// CPC-keyboard mode a letter or digit jumps to the next name with it.
//
// Wiring: the main menu (snapshots, disks A and B), the tape menu, the
// keyboard, joystick, cheat and settings menus call file_manager_run and
// show "File loaded !" or "Can't load file !" themselves.
//
// Entry points: file_manager_run, file_browser, directory_list, file_kind_of,
// entry_sort, browser_letter_search, browser_key_jump, comment_index_build,
// thumbnail_index_build, file_manager_reset.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

enum file_kind : uint8_t {
    FILE_KIND_OTHER = 0,
    FILE_KIND_SNAPSHOT = 1,  // ".sna", ".snz"
    FILE_KIND_DISK = 2,      // ".dsk", ".dsz"
    FILE_KIND_KBD = 3,       // ".kbd" key mapping
    FILE_KIND_JOY = 4,       // ".joy" joystick options
    FILE_KIND_CHEATS = 5,    // ".cht"
    FILE_KIND_ZIP = 6,       // ".zip" holding a disk, a snapshot or a tape
    FILE_KIND_SETTINGS = 7,  // ".set"
    FILE_KIND_TAPE = 8,      // ".cdt", ".tzx", ".csw", ".wav"
};
constexpr int FILE_KIND_COUNT = 9;

constexpr int LISTING_FILE_MAX = 2048;              // files of one listing, the first ones in display order
constexpr int LISTING_DIRECTORY_MAX = 16384;        // directories of one listing, ".." not counted
constexpr int ENTRY_NAME_MAX = 255;                 // bytes of a name; longer ones are not listed
constexpr int ENTRY_NAME_SIZE = ENTRY_NAME_MAX + 2; // a name, the "/" of a directory, NUL
constexpr int BROWSER_DIR_SIZE = 4096;              // a directory path with its "/" and NUL
constexpr int BROWSER_PATH_SIZE = BROWSER_DIR_SIZE + ENTRY_NAME_SIZE; // directory + name
constexpr int BROWSER_LINES = 20;                   // names shown at once
constexpr int BROWSER_GO_UP_LINE = 3;               // going up puts the directory left on line 4
constexpr int BROWSER_JUMP = 10;                    // entries per exactly LEFT / RIGHT
constexpr int BROWSER_KEYS_MAX = 16;                // PC keys waiting for the browser loop
constexpr int NAME_INDEX_MAX = 2048;                // files of the comment or thumbnail index
constexpr int COMMENT_LINE_MAX = 59;                // characters of a comment's first line

constexpr int FILE_MANAGER_LOADED = 1;    // file_manager_run: a file was loaded
constexpr int FILE_MANAGER_LEFT = 0;      // the user left without choosing
constexpr int FILE_MANAGER_FAILED = -1;   // the chosen file could not be examined or loaded

struct listing_entry {
    const char* name;      // file name, in the listing's storage; a directory's ends in "/"; ".."
    uint8_t is_directory;  // 1: a directory (".." included)
};

struct directory_listing {
    std::vector<listing_entry> entries;  // display order: ".." first, directories, files
    int32_t count;                       // entries listed
    int32_t files_not_shown;             // files of the kind beyond LISTING_FILE_MAX
    int32_t directories_not_shown;       // directories beyond LISTING_DIRECTORY_MAX
    bool has_files;                      // at least one file of the kind is listed
};

// One file of the comment or thumbnail index; its key is
// file[key_start .. key_start + key_length - 1].
struct name_index_entry {
    char file[ENTRY_NAME_SIZE];  // file name in its directory
    uint16_t key_start;          // first byte of the key in file
    uint16_t key_length;         // bytes of the key
};

struct name_index {
    name_index_entry entries[NAME_INDEX_MAX];
    int32_t count;
};

// The typed-letter search.
struct letter_search_state {
    char letter;    // the last letter searched, upper case
    int32_t found;  // display index where it was last found, -1: no search active
};

// A PC key the browser reads itself, waiting for its loop.
struct browser_key {
    uint16_t sym;      // HOST_KEY_... code
    uint16_t unicode;  // the character it types, 0: none
};

// The browser's screen while it runs.
struct file_browser_state {
    char dir[BROWSER_DIR_SIZE];  // directory shown, ending in "/"
    file_kind wanted;            // kind of file listed
    char drive_letter;           // 'A' or 'B' for disks, else 0: part of the title
    int32_t top;                 // display index of the first line shown
    const listing_entry* preview_for; // entry the comment and thumbnail belong to, or null
    bool has_comment;            // comment holds the highlighted file's comment
    bool has_thumbnail;          // the preview surface holds its thumbnail
    char comment[COMMENT_LINE_MAX + 1]; // first line of the comment text
    bool keyboard_shown;         // the virtual keyboard is up (START): letters search the list
    bool confirming;             // a delete waits for X: PC keys are buttons again
    browser_key keys[BROWSER_KEYS_MAX]; // PC keys taken by the key sink, oldest first
    int32_t key_count;           // keys waiting
};

extern directory_listing listing;
extern name_index comment_index;    // "<home_dir>/txt/<key>.txt"
extern name_index thumbnail_index;  // "<save_dir>/sav_<key>_<n>.png"
extern int32_t browser_cursor;      // display index of the highlighted entry
extern letter_search_state letter_search;
extern file_browser_state browser;
// Directory each kind's browser starts in.
extern char start_directories[FILE_KIND_COUNT][BROWSER_DIR_SIZE];
// The desktop's file manager: absolute paths from "/", the directory memory
// file. Off: the handheld's, relative paths under "./". Takes effect at the
// next file_manager_reset (or the first run).
extern bool file_manager_desktop;

// The kind of a file name, by the text from its last ".", any case.
file_kind file_kind_of(const char* name);

// Display order of two entries: negative, 0 or positive. Directories come
// first; names compare byte by byte as signed 8-bit values after "a".."z"
// become "A".."Z", except that a byte 0x81..0x9F or 0xE0..0xEF starts a
// two-byte character whose two bytes compare unchanged. So bytes 0x80 and
// above sort before ASCII.
int entry_sort(const listing_entry* a, const listing_entry* b);

// Fills listing with the directory's entries for the wanted kind and sorts
// it; returns the count. A directory that cannot be read lists only "..",
// or nothing for the top.
int directory_list(const char* dir, file_kind wanted);

// The two indexes of the browser's preview, rebuilt at every browser call.
void comment_index_build();
void thumbnail_index_build();

// The typed letter c: the next entry of a run with that initial (upper-case
// first byte), or the first one with it; browser_cursor is moved. 1 when
// found; 0 leaves the cursor and ends the search.
int browser_letter_search(char c);
// A letter or digit typed on the PC keyboard: the next entry after the
// highlighted one whose first byte (upper case) is c, wrapping round to the
// first; 1 when found (browser_cursor moved), 0 when none has that initial.
int browser_key_jump(char c);

// Browses from start_dir for files of kind wanted (drive_letter names the
// disk drive in the title, 0 none). 1 when a file was chosen: its path goes
// to chosen (BROWSER_PATH_SIZE bytes) and its directory to remembered
// (BROWSER_DIR_SIZE bytes); 0 when the user left.
int file_browser(file_kind wanted, char drive_letter, const char* start_dir, char* chosen, char* remembered);

// Lets the user choose a file of the kind and loads it; drive_letter 'A' or
// 'B' for disks. FILE_MANAGER_LOADED, FILE_MANAGER_LEFT or FILE_MANAGER_FAILED.
int file_manager_run(file_kind kind, char drive_letter);

// Start directories (on the desktop read again from the directory memory),
// cursor and letter search back to their first state.
void file_manager_reset();
