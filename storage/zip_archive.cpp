// Zip archive layer over minizip's unzip functions.
//
// Both operations open the archive, do their work on the current entry and
// close it again before returning, whatever the outcome. An entry is read
// into one block sized from its header's uncompressed size; it is accepted
// only when the stream gives exactly that many bytes and their CRC-32 is the
// header's, so a damaged archive is never loaded as a disk or snapshot.
// (The fuzz target is built with CPC_ZIP_IGNORE_CRC, so that mutated entries
// still reach the loaders behind.)
#include "storage/zip_archive.h"

#include <minizip/unzip.h>
#include <zlib.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr unsigned READ_CHUNK = 8192;   // bytes asked of the inflater per read

char found_name[ZIP_NAME_SIZE];

unzFile archive_open(const char* path)
{
    unzFile zip = unzOpen(path);
    if (!zip) zip = unzOpen((std::string(path) + ".zip").c_str());
    return zip;
}

// The current entry's name, NUL-terminated in a buffer of ZIP_NAME_SIZE + 1,
// and its header (sizes, CRC-32).
bool current_name(unzFile zip, char* name, unz_file_info* info)
{
    std::memset(name, 0, ZIP_NAME_SIZE + 1);
    return unzGetCurrentFileInfo(zip, info, name, ZIP_NAME_SIZE, nullptr, 0, nullptr, 0) == UNZ_OK;
}

// The open entry's bytes into block (exactly size of them): true when the
// stream gives that many, no more, and they match the header's CRC-32.
bool entry_read(unzFile zip, uint8_t* block, size_t size, uLong crc)
{
    size_t total = 0;
    while (total < size) {
        const size_t want = size - total < READ_CHUNK ? size - total : READ_CHUNK;
        const int got = unzReadCurrentFile(zip, block + total, unsigned(want));
        if (got <= 0) return false;  // a read error, or the stream ended early
        total += size_t(got);
    }
    uint8_t extra;
    if (unzReadCurrentFile(zip, &extra, 1) != 0) return false;  // longer than its header says
#ifdef CPC_ZIP_IGNORE_CRC
    (void)crc;
    return true;
#else
    static_assert(ZIP_ENTRY_MAX <= UINT32_MAX, "crc32 takes the length as a uInt");
    return crc32(crc32(0L, Z_NULL, 0), block, uInt(size)) == crc;
#endif
}

bool contains_word(const char* name, const std::string& word)
{
    size_t n = std::strlen(name);
    if (word.empty() || word.size() > n) return false;
    for (size_t i = 0; i + word.size() <= n; ++i) {
        size_t k = 0;
        while (k < word.size() && std::tolower(uint8_t(name[i + k])) == std::tolower(uint8_t(word[k]))) ++k;
        if (k == word.size()) return true;
    }
    return false;
}

std::vector<std::string> words_split(const char* text)
{
    std::vector<std::string> words;
    std::string word;
    for (const char* p = text;; ++p) {
        if (*p == '.' || *p == 0) {
            if (!word.empty()) words.push_back(word);
            word.clear();
            if (*p == 0) break;
        } else {
            word += *p;
        }
    }
    return words;
}

}  // namespace

const char* zip_find_entry(const char* archive_path, const char* extensions)
{
    unzFile zip = archive_open(archive_path);
    if (!zip) return nullptr;
    std::vector<std::string> words = words_split(extensions);
    unz_global_info global;
    const char* result = nullptr;
    if (unzGetGlobalInfo(zip, &global) == UNZ_OK) {
        char name[ZIP_NAME_SIZE + 1];
        unz_file_info info;
        for (uLong i = 0; i < global.number_entry; ++i) {
            if (!current_name(zip, name, &info)) break;
            bool match = false;
            for (const std::string& w : words) match = match || contains_word(name, w);
            if (match) {
                std::strncpy(found_name, name, ZIP_NAME_SIZE - 1);
                found_name[ZIP_NAME_SIZE - 1] = 0;
                result = found_name;
                break;
            }
            if (unzGoToNextFile(zip) != UNZ_OK) break;
        }
    }
    unzClose(zip);
    return result;
}

uint8_t* zip_extract_entry(const char* archive_path, const char* entry_name, size_t* length)
{
    *length = 0;
    unzFile zip = archive_open(archive_path);
    if (!zip) return nullptr;
    char name[ZIP_NAME_SIZE + 1];
    unz_file_info info;
    if (unzLocateFile(zip, entry_name, 0) != UNZ_OK || !current_name(zip, name, &info)) {
        unzClose(zip);
        return nullptr;
    }
    size_t name_length = std::strlen(name);
    bool directory = name_length > 0 && (name[name_length - 1] == '/' || name[name_length - 1] == '\\');
    const uLong size = info.uncompressed_size;
    if (directory || size == 0 || size > ZIP_ENTRY_MAX || unzOpenCurrentFile(zip) != UNZ_OK) {
        unzClose(zip);
        return nullptr;
    }

    auto* block = static_cast<uint8_t*>(std::malloc(size_t(size)));
    const bool whole = block && entry_read(zip, block, size_t(size), info.crc);
    unzCloseCurrentFile(zip);
    unzClose(zip);
    if (!whole) {
        std::free(block);
        return nullptr;
    }
    *length = size_t(size);
    return block;
}
