// Zip archive layer over minizip's unzip functions.
//
// Both operations open the archive, do their work on the current entry and
// close it again before returning, whatever the outcome; the extracted bytes
// grow in steps of one 8 KB read.
#include "storage/zip_archive.h"

#include <minizip/unzip.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr unsigned READ_CHUNK = 8192;

char found_name[ZIP_NAME_SIZE];

unzFile archive_open(const char* path)
{
    unzFile zip = unzOpen(path);
    if (!zip) zip = unzOpen((std::string(path) + ".zip").c_str());
    return zip;
}

// The current entry's name, NUL-terminated in a buffer of ZIP_NAME_SIZE + 1.
bool current_name(unzFile zip, char* name)
{
    std::memset(name, 0, ZIP_NAME_SIZE + 1);
    unz_file_info info;
    return unzGetCurrentFileInfo(zip, &info, name, ZIP_NAME_SIZE, nullptr, 0, nullptr, 0) == UNZ_OK;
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
        for (uLong i = 0; i < global.number_entry; ++i) {
            if (!current_name(zip, name)) break;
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
    if (unzLocateFile(zip, entry_name, 0) != UNZ_OK || !current_name(zip, name)) {
        unzClose(zip);
        return nullptr;
    }
    size_t name_length = std::strlen(name);
    bool directory = name_length > 0 && (name[name_length - 1] == '/' || name[name_length - 1] == '\\');
    if (directory || unzOpenCurrentFile(zip) != UNZ_OK) {
        unzClose(zip);
        return nullptr;
    }

    std::vector<uint8_t> chunk(READ_CHUNK);
    uint8_t* block = nullptr;
    size_t total = 0;
    for (;;) {
        int got = unzReadCurrentFile(zip, chunk.data(), READ_CHUNK);
        if (got <= 0) break;  // end, or a read error: keep what was read
        uint8_t* grown = total + size_t(got) <= ZIP_ENTRY_MAX
                             ? static_cast<uint8_t*>(std::realloc(block, total + size_t(got)))
                             : nullptr;
        if (!grown) {
            std::free(block);
            block = nullptr;
            total = 0;
            break;
        }
        block = grown;
        std::memcpy(block + total, chunk.data(), size_t(got));
        total += size_t(got);
    }
    unzCloseCurrentFile(zip);
    unzClose(zip);
    *length = total;
    return block;
}
