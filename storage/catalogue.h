// Disk catalogue reader: the file names of a disk's AMSDOS (CP/M) directory,
// read straight from a disk image, for the disk explorer.
//
// Two layouts are known, the AMSDOS "data" format (sectors &C1..&C9, no
// reserved tracks) and the "system" format (sectors &41..&49, two reserved
// tracks); both 40 tracks, one side, nine 512-byte sectors, 1 KB blocks and a
// 64-entry directory in blocks 0 and 1. A disk fits a format when track 0
// holds a sector with its first sector number, has nine sectors, and the
// disk has its track and side counts; exactly one must fit, so 42-track,
// double-sided and mixed disks give no list.
//
// The list holds each file once, in directory order at the place of its
// lowest extent, as NAME.EXT without trailing blanks ("DISC." for a file
// without extension). Files of different user numbers are listed apart.
// Block pointers, record counts and attribute bits are not kept.
//
// The reader works on the image bytes, independently of the drives; every
// track position, sector offset and sector length is checked against them.
//
// Wiring: the user-level disk load reads the catalogue after a load into
// drive A and runs catalogue_validate; the disk explorer shows the list.
//
// Entry points: disk_catalogue_read, disk_catalogue_read_memory,
// catalogue_validate.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int CATALOGUE_MAX_NAMES = 64;  // directory entries of both formats
constexpr int CATALOGUE_NAME_SIZE = 20;  // bytes per name, NUL included

extern char catalogue_names[CATALOGUE_MAX_NAMES][CATALOGUE_NAME_SIZE];  // NAME.EXT, in directory order
extern int catalogue_count;    // names in catalogue_names, 0..64
extern int catalogue_invalid;  // non-zero: the list looked like garbage (set by disk_load)

// Reads the catalogue of the image file (gzip when the name ends in ".dsz",
// any case): 0, or -1 with an empty list.
int disk_catalogue_read(const char* path);

// The same from an image held in memory.
int disk_catalogue_read_memory(const uint8_t* bytes, size_t size);

// A list of more than 20 names of which one holds a byte below 0x20 or from
// 0x80 on is taken for garbage: the list is emptied and catalogue_invalid set.
void catalogue_validate();
