// In-memory disks: the two drives (A and B) behind the floppy disc controller,
// each with the disk inserted in it.
//
// A disk is a grid of up to 102 cylinders by two sides. Each track owns one
// heap block holding the bytes of all its sectors back to back, in the order of
// its sector list; each sector's `data` points into that block. The sector list
// is in physical order, the order in which the sectors pass under the head.
//
// The image loader fills these records, the disc controller reads and writes
// them (what the emulated program writes stays here until another image is
// loaded), the snapshots save the head positions, and the catalogue reader
// reads the directory from them. A drive owns every track's data block;
// disk_drive_clear frees them and empties the drive.
//
// Entry points: disk_drive_clear.
#pragma once
#include <cstdint>

constexpr int DISK_MAX_TRACKS = 102;   // cylinders a drive holds
constexpr int DISK_MAX_SECTORS = 29;   // sectors a track holds
constexpr int DISK_DRIVE_A = 0;
constexpr int DISK_DRIVE_B = 1;

struct disk_sector {
    uint8_t C;      // ID field: cylinder
    uint8_t H;      // ID field: head
    uint8_t R;      // ID field: record (sector number)
    uint8_t N;      // ID field: size code (128 << N bytes)
    uint8_t st1;    // recorded status-1 bits; only DE, ND, MA (0x25) are passed on
    uint8_t st2;    // recorded status-2 bits; only CM, DD, MD (0x61) are passed on
    uint8_t* data;  // start of the sector's bytes inside the track's data block
};

struct disk_track {
    uint32_t sector_count;                   // sectors on the track, 0..29; 0 = unformatted
    uint32_t size;                           // length of the data block, bytes
    uint8_t size_code;                       // sector size code of the track (image track header
                                             // byte 0x14, Format track's N); 128 << it per sector
    uint8_t* data;                           // owned heap block: every sector's bytes, in list order
    disk_sector sectors[DISK_MAX_SECTORS];   // sector list in physical order
};

struct disk_drive {
    uint32_t track_count;      // cylinders of the inserted disk, at most 102; 0 = no disk
    uint32_t current_track;    // cylinder under the head, 0..101; kept across loads and ejects
    uint32_t double_sided;     // side count minus one; 0 = single-sided (side 0 always used)
    uint32_t current_head;     // head bit (0 or 1) of the last command that selected a side
    uint32_t sector_position;  // index in the current track's list of the sector under the head
    disk_track tracks[DISK_MAX_TRACKS][2];  // by cylinder and side
};

extern disk_drive disk_drives[2];  // drive A (index 0) and drive B (index 1)

// Frees every track's data block of the drive (0 = A, 1 = B) and clears its
// whole record, head position included.
void disk_drive_clear(int drive);
