// Snapshots: the whole machine state in the CPC snapshot format ("MV - SNA"),
// a 256-byte header with the Z80, gate array, CRTC, ROM selection, PPI, PSG
// and disc drive state, followed by a dump of the RAM.
//
// Versions 1 to 3 are read: plain files, gzip files (".snz", any case) and
// blocks held in memory (zip entries). Version 3 is written, always gzip.
// The chip registers are restored through io_write exactly as a Z80 OUT
// would, so every side effect of a register write (memory map, CRTC derived
// values, PSG envelope) happens as usual; the version 3 counters are then put
// straight into the chip records.
//
// A load checks the header (magic, dump size, model), reads the dump and the
// new model's ROM before it touches the machine, so a snapshot that cannot be
// read leaves the machine running as it was. A
// dump size above SNAPSHOT_RAM_MAX_KB is refused, so the RAM never grows past
// what the machine and the RAM search can hold. A save goes through the atomic
// writer (host/file_write.h): a temporary file beside the target, renamed
// over it only when complete, so a save stopped midway leaves the old file.
// Only regular files are read (host/file_read.h).
//
// Wiring: the user-level load (userdata/game_files.h) calls
// snapshot_file_load and snapshot_memory_load; the save slots call
// snapshot_file_save and snapshot_file_load with their "sav_<game>_<n>.snz"
// paths; the rewind ring (userdata/rewind.h) keeps snapshots in memory
// (snapshot_header_build and the RAM) and restores them with
// snapshot_memory_load.
//
// Entry points: snapshot_file_load, snapshot_memory_load, snapshot_file_save,
// snapshot_header_build, snapshot_path_is_gzip.
#pragma once
#include <cstddef>
#include <cstdint>

// Result codes.
constexpr int SNAPSHOT_OK = 0;              // loaded or saved
constexpr int SNAPSHOT_ZIP_FAILED = 1;      // no entry naming "sna", or its extraction failed (the user-level load)
constexpr int SNAPSHOT_NO_MEMORY = 9;       // no memory for the larger RAM
constexpr int SNAPSHOT_NO_ROM = 10;         // the new model's system ROM could not be read
constexpr int SNAPSHOT_NOT_FOUND = 13;      // the file could not be opened
constexpr int SNAPSHOT_BAD_FILE = 17;       // not a snapshot, dump too large, or dump unreadable
constexpr int SNAPSHOT_NO_DUMP = 18;        // dump size 0
constexpr int SNAPSHOT_BAD_MODEL = 19;      // model number above 2
constexpr int SNAPSHOT_WRITE_FAILED = 20;   // the file could not be created or written

constexpr size_t SNAPSHOT_HEADER_SIZE = 256;   // header bytes before the RAM dump
constexpr int32_t SNAPSHOT_RAM_MAX_KB = 576;   // largest dump accepted, in KB
constexpr uint8_t SNAPSHOT_VERSION_WRITTEN = 3;

// True when the path's extension (text from the last ".") is ".snz", any case.
bool snapshot_path_is_gzip(const char* path);

// Loads a snapshot file, through gzip when snapshot_path_is_gzip. A result
// code. A gzip dump may be truncated (the rest of the RAM stays as the reset
// left it); a plain file must hold the whole dump.
int snapshot_file_load(const char* path);

// The same from a block in memory, which must hold the header and the whole
// dump (never SNAPSHOT_NOT_FOUND).
int snapshot_memory_load(const uint8_t* bytes, size_t size);

// Writes the machine as a version 3 gzip snapshot to path (through a
// temporary file in the same directory; a failed save leaves the old file).
// SNAPSHOT_OK or SNAPSHOT_WRITE_FAILED. Slot records and thumbnails are the
// caller's business.
int snapshot_file_save(const char* path);

// The version 3 header of the running machine into header
// (SNAPSHOT_HEADER_SIZE bytes), the chips brought up to date first; the RAM
// dump that follows it is ram_base, cpc_settings.ram_size KB.
void snapshot_header_build(uint8_t* header);


