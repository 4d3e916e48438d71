// Zip archives holding disk images or snapshots: the first entry of the wanted
// kind and its bytes, read with minizip's unzip layer.
//
// An archive path that does not open is tried once more with ".zip"
// appended. Entries are matched by a word of the extension text ("dsk",
// "sna"; several words may be given separated by ".") standing anywhere in
// the entry name, without regard to case, so "MYDSKTOOL.TXT" matches "dsk".
// Directory entries (names ending in "/" or "\") are never extracted, and an
// entry whose header gives more than ZIP_ENTRY_MAX bytes is refused. An entry
// is extracted only whole: exactly the size its header gives, with the
// header's CRC-32; anything else (a damaged archive) is a failure.
//
// Nothing is written to disk and nothing is shown: the loaders turn every
// failure into their own result code.
//
// Wiring: disk_load (and the snapshot loader) with the file manager's
// choice of a ".zip" file.
//
// Entry points: zip_find_entry, zip_extract_entry.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t ZIP_NAME_SIZE = 256;               // entry name buffer, NUL included
constexpr size_t ZIP_ENTRY_MAX = 64 * 1024 * 1024;  // largest entry extracted

// Name of the first entry whose name holds one of the words of extensions, or
// nullptr. The name lives in a buffer of this file, overwritten by the next
// call.
const char* zip_find_entry(const char* archive_path, const char* extensions);

// The bytes of the named entry in a new std::malloc block (the caller frees
// it) with their count in *length, or nullptr (also for an empty entry, a
// read error, a size other than the header's or a CRC-32 mismatch).
uint8_t* zip_extract_entry(const char* archive_path, const char* entry_name, size_t* length);
