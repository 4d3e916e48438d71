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
// loaded, or until the disk's changes are written back to its file:
// userdata/disk_changes.h), the snapshots save the head positions, and the
// catalogue reader reads the directory from them. A drive owns every track's
// data block; disk_drive_clear frees them and empties the drive.
//
// Besides what the controller needs, the records keep what an image writer
// needs to give the disk back in the form it came in: the image's format and
// header text, each track's header bytes, each sector's stored length (an
// extended image's weak sectors hold several copies). `modified` says that
// the emulated program wrote to the disk since it was loaded or saved;
// disk_change_count counts every change of any disk's contents (a write, a
// format, a disk inserted or taken out), so that what keeps machine states
// (the rewind ring) knows when they no longer match the disks.
//
// Entry points: disk_drive_clear, disk_change_count.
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
    uint32_t length;  // bytes stored for it from data on: an extended image's data length
                      // (weak sectors: several copies), else 128 << the track's size code
};

struct disk_track {
    uint32_t sector_count;                   // sectors on the track, 0..29; 0 = unformatted
    uint32_t size;                           // length of the data block, bytes
    uint8_t size_code;                       // sector size code of the track (image track header
                                             // byte 0x14, Format track's N); 128 << it per sector
    uint8_t* data;                           // owned heap block: every sector's bytes, in list order
    uint8_t data_rate;                       // image track header byte 0x12, kept for writing
    uint8_t recording_mode;                  // image track header byte 0x13, kept for writing
    uint8_t gap3;                            // GAP#3 length: header byte 0x16, Format track's GPL
    uint8_t filler;                          // filler byte: header byte 0x17, Format track's D
    disk_sector sectors[DISK_MAX_SECTORS];   // sector list in physical order
};

constexpr int DISK_HEADER_TEXT_SIZE = 0x30;  // an image's signature and creator, before the geometry

struct disk_drive {
    uint32_t track_count;      // cylinders of the inserted disk, at most 102; 0 = no disk
    uint32_t current_track;    // cylinder under the head, 0..101; kept across loads and ejects
    uint32_t double_sided;     // side count minus one; 0 = single-sided (side 0 always used)
    uint32_t current_head;     // head bit (0 or 1) of the last command that selected a side
    uint32_t sector_position;  // index in the current track's list of the sector under the head
    uint32_t modified;         // 1: the emulated program wrote to the disk since it was loaded or saved
    uint8_t extended;          // 1: read from an extended image ("EXTENDED"), 0: a standard one
    uint8_t header_text[DISK_HEADER_TEXT_SIZE];  // the image header's first bytes: signature, creator
    uint16_t standard_track_length;  // standard image: its track block length (header 0x32), bytes
    disk_track tracks[DISK_MAX_TRACKS][2];  // by cylinder and side
};

extern disk_drive disk_drives[2];  // drive A (index 0) and drive B (index 1)
// Goes up by one whenever a disk's contents change: the controller writes or
// formats (at each sector it starts to write, at each track formatted), or a
// disk is inserted into or taken out of a drive.
extern uint32_t disk_change_count;

// Frees every track's data block of the drive (0 = A, 1 = B) and clears its
// whole record, head position included.
void disk_drive_clear(int drive);
