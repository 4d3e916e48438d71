// Disk changes kept: what the CPC writes to a disk goes back to the disk's
// file, when the setting "Save disk changes" (disk_write_back) is on.
//
// Each drive remembers where its disk came from (disk_sources): the file to
// write (the image itself, or for a disk taken from a zip archive a plain
// image beside the archive, "<archive>.dsk": the archive is never rewritten,
// and the next load of the archive takes that image instead), whether it is
// gzip-compressed (".dsz"), and whether the first write keeps the old file
// beside it as "<file>.orig" (never overwritten afterwards; not for the
// image beside an archive, whose original is the archive, nor for a new blank
// disk).
//
// A disk the CPC wrote to (disk_drive.modified) is written when it leaves the
// drive (another disk loaded into either drive, the program's end), after a
// snapshot or slot load (which resets the machine) and at each slot save. A
// disk only read is never written. The image is built in the format it came
// in (storage/disk_image_write.h) and saved through the atomic writer
// (host/file_write.h): the old file stays whole until the new one is.
//
// A file that cannot be written (a read-only or full directory, an image
// without write permission, a write error): "Can't save disk !" for the
// menus, a line on stderr, the file untouched, and the changes kept in
// memory: the image stays pending, a later load of the same file takes it
// (the disk then still has changes to save), and the program's end tries
// once more. A standard image whose layout needs the extended format is
// written as extended ("Disk saved as extended !").
//
// New blank disks: disk_blank_create makes the image of a formatted 40-track
// data disk at a path (never over an existing file); disk_blank_new makes
// "new_N.dsk" in a directory, N the first number free.
//
// Wiring: the user-level loads and the save slots (userdata/game_files.h,
// userdata/save_slots.h) call disk_changes_write_all and set the sources;
// the menus show disk_changes_message; program_start registers
// disk_changes_at_exit with atexit; the file manager's "<new blank disk>" and
// the desktop's "--new-disk" make blank disks.
//
// Entry points: disk_sources, disk_source_set, disk_changes_write,
// disk_changes_write_all, disk_changes_pending_copy, disk_changes_zip_target, disk_changes_target_of,
// disk_changes_message, disk_changes_at_exit, disk_changes_reset,
// disk_blank_create, disk_blank_new.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Results of a write-back.
constexpr int DISK_CHANGES_SAVED = 0;     // written, or nothing to write
constexpr int DISK_CHANGES_EXTENDED = 1;  // written, as an extended image
constexpr int DISK_CHANGES_FAILED = 2;    // not written: the changes are kept in memory

constexpr int DISK_CHANGES_PENDING_MAX = 8;  // images kept in memory that could not be written
constexpr int DISK_BLANK_NUMBER_MAX = 9999;  // new_1.dsk ... new_9999.dsk

constexpr char DISK_CHANGES_FAILED_TEXT[] = "Can't save disk !";
constexpr char DISK_CHANGES_EXTENDED_TEXT[] = "Disk saved as extended !";
constexpr char DISK_ORIGINAL_SUFFIX[] = ".orig";
constexpr char DISK_ZIP_SUFFIX[] = ".dsk";  // the image beside an archive: "<archive>.dsk"

// Where a drive's disk came from and where its changes go.
struct disk_source {
    std::string target;        // file the changes are written to; "" when there is none
    bool gzip = false;         // written gzip-compressed (a ".dsz")
    bool keep_original = false;  // the first write keeps the old file as target + ".orig"
};

extern disk_source disk_sources[2];  // by drive (storage/disk.h)

// A disk was loaded into drive from path; from_zip: path is the archive
// (changes go beside it).
void disk_source_set(int drive, const char* path, bool from_zip);
// Writes the drive's changes back when the setting asks for it and the disk
// was written to. A result above.
int disk_changes_write(int drive);
// Both drives; the worse result.
int disk_changes_write_all();
// A copy of the image kept in memory for target after a failed write, into
// bytes; false when there is none. It stays kept until a write succeeds.
bool disk_changes_pending_copy(const std::string& target, std::vector<uint8_t>& bytes);
// Where the changes of a disk from the archive go: archive + ".dsk".
std::string disk_changes_zip_target(const char* archive);
// Where the changes of a disk loaded from path go (its file, as the file
// system names it).
std::string disk_changes_target_of(const char* path);
// What the last write-backs have to tell the user ("Can't save disk !",
// "Disk saved as extended !"), or null; taking it clears it.
const char* disk_changes_message();
// The program's end: both drives written back, every pending image tried
// again; what cannot be saved is said on stderr.
void disk_changes_at_exit();
// Sources, pending images and the message forgotten (tests).
void disk_changes_reset();

// Makes the blank disk's image at path (".dsz": gzip-compressed), only where
// nothing exists yet: 0, or an errno (EEXIST when something is there).
int disk_blank_create(const char* path);
// Makes "new_N.dsk" in dir (a directory path, with or without its final
// "/"), N the first free number from 1; its path into out. 0 or an errno.
int disk_blank_new(const char* dir, char* out, size_t size);
