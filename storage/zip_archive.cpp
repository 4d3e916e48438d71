// Zip archive layer over minizip's unzip functions.
//
// Both operations open the archive, do their work on the current entry and
// close it again before returning, whatever the outcome. An entry is read
// into one block sized from its header's uncompressed size; it is accepted
// only when the stream gives exactly that many bytes and their CRC-32 is the
// header's, so a damaged archive is never loaded as a disk or snapshot.
// (The fuzz target is built with CPC_ZIP_IGNORE_CRC, so that mutated entries
// still reach the loaders behind.)
//
// minizip reads the archive through the file functions here: only a regular
// file is opened (host/file_read.h), and the archive's end is shown to
// minizip as the end of its end-of-central-directory record. minizip looks
// for that record only in the last 65,535 bytes, and the record with its
// archive comment may take 65,557: with the comment out of sight an archive
// with the longest comment the format allows opens as any other.
#include "storage/zip_archive.h"

#include <minizip/unzip.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/file_read.h"

namespace {

constexpr unsigned READ_CHUNK = 8192;   // bytes asked of the inflater per read

// The end-of-central-directory record: its signature, its size without the
// comment, and where its comment length lies.
constexpr uint8_t END_RECORD_SIGNATURE[4] = {'P', 'K', 5, 6};
constexpr size_t END_RECORD_SIZE = 22;
constexpr size_t END_RECORD_COMMENT_LENGTH = 20;  // offset of the 16-bit comment length
constexpr size_t ARCHIVE_COMMENT_MAX = 65535;

char found_name[ZIP_NAME_SIZE];

// An archive as minizip sees it: the open file, and the end it is shown.
struct archive_file {
    std::FILE* file;  // open for reading
    uint64_t end;     // offset minizip takes for the file's end
};

// The end of the end-of-central-directory record whose comment runs exactly
// to the file's end, or size when there is none (minizip then searches as
// it would).
uint64_t record_end(std::FILE* f, uint64_t size)
{
    const size_t tail = size_t(std::min<uint64_t>(size, END_RECORD_SIZE + ARCHIVE_COMMENT_MAX));
    if (tail < END_RECORD_SIZE) return size;
    std::vector<uint8_t> bytes(tail);
    if (fseeko(f, off_t(size - tail), SEEK_SET) != 0 || std::fread(bytes.data(), 1, tail, f) != tail) return size;
    for (size_t at = tail - END_RECORD_SIZE + 1; at-- > 0;) {
        if (std::memcmp(&bytes[at], END_RECORD_SIGNATURE, sizeof END_RECORD_SIGNATURE) != 0) continue;
        const size_t comment = bytes[at + END_RECORD_COMMENT_LENGTH] | size_t(bytes[at + END_RECORD_COMMENT_LENGTH + 1]) << 8;
        if (at + END_RECORD_SIZE + comment == tail) return size - tail + at + END_RECORD_SIZE;
    }
    return size;
}

voidpf ZCALLBACK archive_file_open(voidpf, const void* path, int mode)
{
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ || !path) return nullptr;
    std::FILE* f = file_fopen_regular(static_cast<const char*>(path));
    if (!f) return nullptr;
    struct stat st;
    if (fstat(fileno(f), &st) != 0) {
        std::fclose(f);
        return nullptr;
    }
    auto* archive = new archive_file{f, 0};
    archive->end = record_end(f, uint64_t(st.st_size));
    std::rewind(f);
    return archive;
}

uLong ZCALLBACK archive_file_read(voidpf, voidpf stream, void* buffer, uLong size)
{
    return uLong(std::fread(buffer, 1, size_t(size), static_cast<archive_file*>(stream)->file));
}

uLong ZCALLBACK archive_file_write(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK archive_file_tell(voidpf, voidpf stream)
{
    const off_t at = ftello(static_cast<archive_file*>(stream)->file);
    return at < 0 ? ZPOS64_T(-1) : ZPOS64_T(at);
}

long ZCALLBACK archive_file_seek(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    archive_file& a = *static_cast<archive_file*>(stream);
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: return fseeko(a.file, off_t(offset), SEEK_SET);
    case ZLIB_FILEFUNC_SEEK_CUR: return fseeko(a.file, off_t(offset), SEEK_CUR);
    case ZLIB_FILEFUNC_SEEK_END: return fseeko(a.file, off_t(a.end + offset), SEEK_SET);
    default: return -1;
    }
}

int ZCALLBACK archive_file_close(voidpf, voidpf stream)
{
    auto* a = static_cast<archive_file*>(stream);
    const int rc = std::fclose(a->file);
    delete a;
    return rc;
}

int ZCALLBACK archive_file_error(voidpf, voidpf stream)
{
    return std::ferror(static_cast<archive_file*>(stream)->file);
}

unzFile archive_open(const char* path)
{
    zlib_filefunc64_def functions{archive_file_open, archive_file_read, archive_file_write, archive_file_tell,
                                  archive_file_seek, archive_file_close, archive_file_error, nullptr};
    unzFile zip = unzOpen2_64(path, &functions);
    if (!zip) zip = unzOpen2_64((std::string(path) + ".zip").c_str(), &functions);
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
