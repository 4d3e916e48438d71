// The file manager: every "load" of the menus goes through it. The user
// browses the storage card from a directory that belongs to the kind of file
// wanted, picks a file, and the file manager hands it to that kind's loader.
//
// Directories: one per kind, first "./snap/", "./disk/" (disks and anything
// else), "./kbd/", "./joy/", "./cht/", "./set/", "./tape/"; each is replaced
// by the directory in which the user last chose (or deleted) a file of that
// kind. A directory path always ends in "/"; "./" is the top: it has no ".."
// entry and going up from it does nothing. A directory whose path would not
// fit in BROWSER_DIR_SIZE is not entered.
//
// Listing: fixed storage for LISTING_MAX entries (names up to 255 bytes), so
// browsing allocates nothing. Names beginning with "." are skipped;
// directories get "/" appended; files are listed when their kind is the one
// wanted, zip archives also for snapshots, disks and tapes. A symbolic link,
// or an entry whose type the file system does not report, is looked up with
// stat, so a link to a directory is a directory. Sorted: ".." first,
// directories, then files, each by name without regard to case (entry_sort).
//
// The screen: 20 names at x = 0 from y = 15, cut and padded to 28 characters;
// for the highlighted file the first line of its game's comment text (the
// "<home_dir>/txt" file of the same name) in yellow at the bottom and the
// thumbnail of one of its save slots (the save directory's "sav_<name>_<n>.png")
// at (180, 135). UP/DOWN move one entry, exactly LEFT/RIGHT ten; B or X choose
// a file or enter a directory; Y (or "..") goes up; A or SELECT leave;
// RTRIGGER deletes the highlighted file after X confirms. Typed letters (the
// virtual keyboard) jump to the entries with that initial.
//
// Wiring: the main menu (snapshots, disks A and B), the tape menu, the
// keyboard, joystick, cheat and settings menus call file_manager_run and
// show "File loaded !" or "Can't load file !" themselves.
//
// Entry points: file_manager_run, file_browser, directory_list, file_kind_of,
// entry_sort, browser_letter_search, comment_index_build,
// thumbnail_index_build, file_manager_reset.
#pragma once
#include <cstddef>
#include <cstdint>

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

constexpr int LISTING_MAX = 2048;                   // entries of one listing, ".." included
constexpr int ENTRY_NAME_MAX = 255;                 // bytes of a name; longer ones are not listed
constexpr int ENTRY_NAME_SIZE = ENTRY_NAME_MAX + 2; // a name, the "/" of a directory, NUL
constexpr int BROWSER_DIR_SIZE = 4096;              // a directory path with its "/" and NUL
constexpr int BROWSER_PATH_SIZE = BROWSER_DIR_SIZE + ENTRY_NAME_SIZE; // directory + name
constexpr int BROWSER_LINES = 20;                   // names shown at once
constexpr int BROWSER_GO_UP_LINE = 3;               // going up puts the directory left on line 4
constexpr int BROWSER_JUMP = 10;                    // entries per exactly LEFT / RIGHT
constexpr int NAME_INDEX_MAX = 2048;                // files of the comment or thumbnail index
constexpr int COMMENT_LINE_MAX = 59;                // characters of a comment's first line

constexpr int FILE_MANAGER_LOADED = 1;    // file_manager_run: a file was loaded
constexpr int FILE_MANAGER_LEFT = 0;      // the user left without choosing
constexpr int FILE_MANAGER_FAILED = -1;   // the chosen file could not be examined or loaded

struct listing_entry {
    char name[ENTRY_NAME_SIZE];  // file name; a directory's ends in "/"; ".." for the parent
    uint8_t is_directory;        // 1: a directory (".." included)
};

struct directory_listing {
    listing_entry entries[LISTING_MAX];  // storage, in the order read
    listing_entry* order[LISTING_MAX];   // display order: order[0..count - 1]
    int32_t count;                       // entries listed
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

// The browser's screen while it runs.
struct file_browser_state {
    char dir[BROWSER_DIR_SIZE];  // directory shown, ending in "/"
    file_kind wanted;            // kind of file listed
    int32_t top;                 // display index of the first line shown
    const listing_entry* preview_for; // entry the comment and thumbnail belong to, or null
    bool has_comment;            // comment holds the highlighted file's comment
    bool has_thumbnail;          // the preview surface holds its thumbnail
    char comment[COMMENT_LINE_MAX + 1]; // first line of the comment text
    bool keyboard_shown;         // the virtual keyboard is up (START): letters search the list
};

extern directory_listing listing;
extern name_index comment_index;    // "<home_dir>/txt/<key>.txt"
extern name_index thumbnail_index;  // "<save_dir>/sav_<key>_<n>.png"
extern int32_t browser_cursor;      // display index of the highlighted entry
extern letter_search_state letter_search;
extern file_browser_state browser;
// Directory each kind's browser starts in.
extern char start_directories[FILE_KIND_COUNT][BROWSER_DIR_SIZE];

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
// or nothing for "./".
int directory_list(const char* dir, file_kind wanted);

// The two indexes of the browser's preview, rebuilt at every browser call.
void comment_index_build();
void thumbnail_index_build();

// The typed letter c: the next entry of a run with that initial (upper-case
// first byte), or the first one with it; browser_cursor is moved. 1 when
// found; 0 leaves the cursor and ends the search.
int browser_letter_search(char c);

// Browses from start_dir for files of kind wanted. 1 when a file was chosen:
// its path goes to chosen (BROWSER_PATH_SIZE bytes) and its directory to
// remembered (BROWSER_DIR_SIZE bytes); 0 when the user left.
int file_browser(file_kind wanted, const char* start_dir, char* chosen, char* remembered);

// Lets the user choose a file of the kind and loads it; drive_letter 'A' or
// 'B' for disks. FILE_MANAGER_LOADED, FILE_MANAGER_LEFT or FILE_MANAGER_FAILED.
int file_manager_run(file_kind kind, char drive_letter);

// Start directories, cursor and letter search back to their first state.
void file_manager_reset();
