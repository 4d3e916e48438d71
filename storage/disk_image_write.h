// Disk image writer: a drive's disk back into the bytes of an image file, and
// the image of a new blank disk.
//
// A disk is written in the format it came in. A standard image ("MV - CPC")
// gives every track one block length and every sector 128 << the track's
// size code bytes; a disk whose layout no longer fits that (a sector stored
// with another length, a track too long for the 16-bit block length) is
// written as an extended image instead, and the result says so. Extended
// images ("EXTENDED") keep each sector's stored length, so weak sectors keep
// all their copies. Either way every sector keeps its ID, its status bytes and
// its place in the track, every track its header bytes (size code, GAP#3,
// filler, data rate, recording mode), and an unformatted track stays
// unformatted (a standard image: a track header with no sectors; an
// extended one: absent from the track table). The image header keeps the
// signature and creator text the disk came with. Cylinders that the program
// formatted beyond the disk's own count are written too.
//
// Pure functions of the records: the caller writes the bytes (through the
// atomic writer, host/file_write.h, gzip-compressed for a ".dsz").
//
// Entry points: disk_image_build, disk_image_blank.
#pragma once
#include <cstdint>
#include <vector>

struct disk_drive;

// Results of disk_image_build.
constexpr int DISK_IMAGE_BUILT = 0;          // in the disk's own format
constexpr int DISK_IMAGE_NOW_EXTENDED = 1;   // a standard disk that needed the extended format
constexpr int DISK_IMAGE_NO_DISK = 2;        // the drive holds no disk: nothing built

// The blank disk: 40 cylinders, one side, 9 sectors of 512 bytes (IDs &C1..&C9,
// physical order C1 C6 C2 C7 C3 C8 C4 C9 C5) filled with &E5: an empty data
// disk as the CPC formats it.
constexpr int BLANK_DISK_CYLINDERS = 40;
constexpr int BLANK_DISK_SECTORS = 9;
constexpr uint8_t BLANK_DISK_SIZE_CODE = 2;
constexpr uint8_t BLANK_DISK_FILLER = 0xE5;
constexpr uint8_t BLANK_DISK_GAP3 = 0x4E;

// The image of the drive's disk into out (replaced). A result above.
int disk_image_build(const disk_drive& d, std::vector<uint8_t>& out);
// The standard image of a blank data disk into out (replaced).
void disk_image_blank(std::vector<uint8_t>& out);
