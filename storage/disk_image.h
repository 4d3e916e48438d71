// Disk image files: the standard ("MV - CPC") and extended ("EXTENDED") CPC
// disk image formats, plain or gzip-compressed (".dsz"), read into the drive
// records of storage/disk.h; and the user-level disk load of the file manager.
//
// An image is read whole into memory (at most DISK_FILE_MAX bytes; nothing
// beyond that can belong to a disk) and parsed from there, so a file, a gzip
// stream and bytes extracted from a zip archive all go through one parser.
// Every length and offset of the image is checked against the bytes held; the
// disk is built in a scratch drive record and moved into the drive only when
// the whole image was read. disk_image_load empties the drive first, so a
// failed load leaves it empty; the head position (current_track) survives
// either way. Callers that must keep the drive as it was when an image turns
// out bad (the user-level load) stage the image first and insert it only
// once it parsed.
// Sector data pointers that an image puts past its track's block are left at
// the block's end, where the disc controller starts them at the block.
//
// What the emulated program writes stays in memory; the image writer
// (storage/disk_image_write.h) turns a drive back into an image, and the
// records keep for it what the image said (format, header text, track header
// bytes, sector lengths).
//
// Wiring: the user-level load (userdata/game_files.h) reads, stages and
// inserts; tests and fuzz targets load straight into a drive.
//
// Entry points: disk_image_load, disk_image_load_memory, disk_image_stage,
// disk_image_insert, disk_image_unstage, disk_image_staged, disk_file_read,
// disk_path_is_gzip.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct disk_drive;

// Result codes.
constexpr int DISK_LOADED = 0;
constexpr int DISK_ZIP_FAILED = 1;        // no disk entry, or its extraction failed
constexpr int DISK_NO_MEMORY = 9;         // no memory for a track's data
constexpr int DISK_CANNOT_OPEN = 13;      // the file could not be opened
constexpr int DISK_BAD_IMAGE = 21;        // bad magic, no "Track-Info", short track data
constexpr int DISK_BAD_SIDES = 22;        // unsupported number of sides
constexpr int DISK_TOO_MANY_SECTORS = 23; // a track with more than 29 sectors

// Longest file prefix a disk can use: the disk header and 204 track blocks of
// at most 64 KB each.
constexpr size_t DISK_FILE_MAX = 256 + 102 * 2 * size_t(65536);

// True when the path's extension (text from the last ".") is ".dsz", any case.
bool disk_path_is_gzip(const char* path);

// Reads up to DISK_FILE_MAX bytes of the file into bytes, through gzip when
// disk_path_is_gzip. 0, or DISK_CANNOT_OPEN (also for anything but a regular
// file, which is never opened: host/file_read.h).
int disk_file_read(const char* path, std::vector<uint8_t>& bytes);

// Empties drive (DISK_DRIVE_A or DISK_DRIVE_B) and loads the image file into
// it. A result code.
int disk_image_load(const char* path, int drive);

// The same from an image held in memory (never DISK_CANNOT_OPEN).
int disk_image_load_memory(const uint8_t* bytes, size_t size, int drive);

// Parses an image held in memory into the staging record; every drive stays
// as it is. A new stage discards the disk staged before. A result code.
int disk_image_stage(const uint8_t* bytes, size_t size);
// Moves the staged disk (after a successful disk_image_stage) into drive,
// which is emptied first; its head position is kept.
void disk_image_insert(int drive);
// Frees a staged disk that is not to be inserted.
void disk_image_unstage();
// The staging record: the disk of the last successful disk_image_stage until
// it is inserted or unstaged, empty (no tracks) otherwise; null before the
// first stage. For readers that parse an image without a drive (the
// catalogue of an image file).
const disk_drive* disk_image_staged();
