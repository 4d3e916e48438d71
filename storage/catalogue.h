// Disk catalogue reader: the file names of a disk's AMSDOS (CP/M) directory,
// for the disk explorer.
//
// Two layouts are known, the AMSDOS "data" format (sectors &C1..&C9, no
// reserved tracks) and the "system" format (sectors &41..&49, two reserved
// tracks: CP/M's own); both nine 512-byte sectors a track, 1 KB blocks and a
// 64-entry directory in blocks 0 and 1, on side 0 from the first track after
// the reserved ones. A disk fits a format when track 0 side 0 holds a sector
// with its first sector number and has nine sectors, whatever the disk's
// track and side counts (40, 42 or 80 tracks, one or two sides); exactly one
// must fit, so a track 0 with both kinds of IDs gives no list. A disk with a
// track whose size code is above 6 gives none either.
//
// The list holds each file once, in directory order at the place of its
// lowest extent, as NAME.EXT without trailing blanks ("DISC." for a file
// without extension). Files of different user numbers are listed apart.
// Block pointers, record counts and attribute bits are not kept.
//
// The reader works on a disk as the image loader parsed it (the records of
// storage/disk.h): the disk in a drive, or an image file or bytes parsed
// through the loader's staging record. It finds a directory sector by its ID
// in the track's sector list (R and H; the disc controller's search compares
// all four ID bytes and moves the head, so it is not used) and checks the
// sector's bytes against the track's data block.
//
// Wiring: the user-level disk load reads drive A's catalogue after a load
// into it and runs catalogue_validate; the disk explorer shows the list.
//
// Entry points: disk_catalogue_read_drive, disk_catalogue_read,
// disk_catalogue_read_memory, catalogue_validate.
#pragma once
#include <cstddef>
#include <cstdint>

struct disk_drive;

constexpr int CATALOGUE_MAX_NAMES = 64;  // directory entries of both formats
constexpr int CATALOGUE_NAME_SIZE = 20;  // bytes per name, NUL included

extern char catalogue_names[CATALOGUE_MAX_NAMES][CATALOGUE_NAME_SIZE];  // NAME.EXT, in directory order
extern int catalogue_count;    // names in catalogue_names, 0..64
extern int catalogue_invalid;  // non-zero: the list looked like garbage (set by disk_load)

// Reads the catalogue of the disk in a drive record (disk_drives[n], or any
// record the image loader filled): 0, or -1 with an empty list.
int disk_catalogue_read_drive(const disk_drive& disk);

// Reads the catalogue of the image file (gzip when the name ends in ".dsz",
// any case), parsed by the image loader into its staging record (a disk
// staged and not yet inserted is discarded): 0, or -1 with an empty list. An
// image the loader refuses gives -1.
int disk_catalogue_read(const char* path);

// The same from an image held in memory.
int disk_catalogue_read_memory(const uint8_t* bytes, size_t size);

// A list of more than 20 names of which one holds a byte below 0x20 or from
// 0x80 on is taken for garbage: the list is emptied and catalogue_invalid set.
void catalogue_validate();
