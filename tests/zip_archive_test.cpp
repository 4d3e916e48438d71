// Zip extraction of damaged archives: an entry is given out only whole, with
// the size and CRC-32 its headers give. Each archive is written with minizip
// (stored or deflated) and then damaged in place: a byte of the compressed
// data flipped, the CRC changed, the size made larger or smaller in both
// headers, or a size past the extraction limit. The loaders turn a refused
// entry into their zip failure codes.
#include <gtest/gtest.h>

#include <minizip/zip.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "storage/zip_archive.h"
#include "tests/disk_image_builder.h"

namespace {

using bytes = std::vector<uint8_t>;

// Local file header (first entry at offset 0) and central directory header
// offsets of the fields changed here.
constexpr size_t LOCAL_CRC = 14;
constexpr size_t LOCAL_COMPRESSED = 18;
constexpr size_t LOCAL_UNCOMPRESSED = 22;
constexpr size_t LOCAL_NAME_LENGTH = 26;
constexpr size_t LOCAL_EXTRA_LENGTH = 28;
constexpr size_t LOCAL_HEADER_SIZE = 30;
constexpr size_t CENTRAL_CRC = 16;
constexpr size_t CENTRAL_UNCOMPRESSED = 24;
constexpr uint8_t CENTRAL_SIGNATURE[4] = {'P', 'K', 1, 2};

uint32_t get32(const bytes& b, size_t at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24; }
void put32(bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// Bytes that deflate neither to nothing nor not at all.
bytes payload()
{
    bytes b(20000);
    uint32_t x = 12345;
    for (size_t i = 0; i < b.size(); ++i) {
        x = x * 1103515245u + 12345u;
        b[i] = (i % 3) ? uint8_t('A' + (x >> 16) % 8) : uint8_t(x >> 24);
    }
    return b;
}

// One entry "GAME.DSK" holding content, stored (method 0) or deflated; the
// archive's comment when given.
bytes zip_of(const scratch_dir& dir, const bytes& content, int method, const std::string* comment = nullptr)
{
    const std::string path = dir.file("make.zip");
    zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    EXPECT_NE(zip, nullptr);
    if (!zip) return {};
    zip_fileinfo info{};
    zipOpenNewFileInZip(zip, "GAME.DSK", &info, nullptr, 0, nullptr, 0, nullptr, method,
                        method ? Z_DEFAULT_COMPRESSION : 0);
    zipWriteInFileInZip(zip, content.data(), unsigned(content.size()));
    zipCloseFileInZip(zip);
    zipClose(zip, comment ? comment->c_str() : nullptr);
    bytes archive = file_bytes(path);
    std::remove(path.c_str());
    return archive;
}

size_t central_header(const bytes& z)
{
    for (size_t i = z.size() - 4; i > 0; --i)
        if (std::memcmp(&z[i], CENTRAL_SIGNATURE, 4) == 0) return i;
    ADD_FAILURE() << "no central directory";
    return 0;
}

enum class damage { none, flip_data, crc, size_larger, size_smaller, size_huge };

void apply(bytes& z, damage d)
{
    const size_t central = central_header(z);
    const size_t data = LOCAL_HEADER_SIZE + (z[LOCAL_NAME_LENGTH] | z[LOCAL_NAME_LENGTH + 1] << 8) +
                        (z[LOCAL_EXTRA_LENGTH] | z[LOCAL_EXTRA_LENGTH + 1] << 8);
    const uint32_t size = get32(z, LOCAL_UNCOMPRESSED);
    const auto set_size = [&](uint32_t s) {
        put32(z, LOCAL_UNCOMPRESSED, s);
        put32(z, central + CENTRAL_UNCOMPRESSED, s);
    };
    switch (d) {
    case damage::none: break;
    case damage::flip_data: z[data + get32(z, LOCAL_COMPRESSED) / 2] ^= 0x10; break;
    case damage::crc:
        put32(z, LOCAL_CRC, get32(z, LOCAL_CRC) ^ 1);
        put32(z, central + CENTRAL_CRC, get32(z, central + CENTRAL_CRC) ^ 1);
        break;
    case damage::size_larger: set_size(size + 1); break;
    case damage::size_smaller: set_size(size - 1); break;
    case damage::size_huge: set_size(uint32_t(ZIP_ENTRY_MAX + 1)); break;
    }
}

TEST(ZipArchive, OnlyWholeUndamagedEntriesAreExtracted)
{
    scratch_dir dir;
    ASSERT_FALSE(dir.path().empty());
    const bytes content = payload();
    const struct {
        const char* label;
        int method;
        damage d;
        bool extracted;
    } rows[] = {
        {"stored, intact", 0, damage::none, true},
        {"deflated, intact", Z_DEFLATED, damage::none, true},
        {"stored, a data byte flipped", 0, damage::flip_data, false},
        {"deflated, a data byte flipped", Z_DEFLATED, damage::flip_data, false},
        {"stored, CRC changed", 0, damage::crc, false},
        {"deflated, CRC changed", Z_DEFLATED, damage::crc, false},
        {"stored, header one byte longer", 0, damage::size_larger, false},
        {"deflated, header one byte longer", Z_DEFLATED, damage::size_larger, false},
        {"stored, header one byte shorter", 0, damage::size_smaller, false},
        {"deflated, header one byte shorter", Z_DEFLATED, damage::size_smaller, false},
        {"deflated, header past the limit", Z_DEFLATED, damage::size_huge, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        bytes z = zip_of(dir, content, row.method);
        ASSERT_GT(z.size(), LOCAL_HEADER_SIZE);
        apply(z, row.d);
        const std::string path = dir.write("game.zip", z);
        ASSERT_STREQ(zip_find_entry(path.c_str(), "dsk"), "GAME.DSK");
        size_t length = 99;
        uint8_t* block = zip_extract_entry(path.c_str(), "GAME.DSK", &length);
        EXPECT_EQ(block != nullptr, row.extracted);
        if (block) EXPECT_TRUE(length == content.size() && std::memcmp(block, content.data(), length) == 0);
        else EXPECT_EQ(length, 0u);
        std::free(block);
    }
}

// An archive comment of any length the format allows (up to 65,535 bytes)
// leaves the archive readable, also when the comment holds the bytes of an
// end-of-central-directory record; so do bytes after the archive. A FIFO or
// a directory named like an archive is no archive (and never waited on).
TEST(ZipArchive, LongCommentsAndNonRegularFiles)
{
    scratch_dir dir;
    ASSERT_FALSE(dir.path().empty());
    const bytes content = payload();
    std::string fake_record = std::string("PK\x05\x06", 4) + std::string(18, '\0');
    const struct {
        const char* label;
        std::string comment;
        size_t trailing;  // bytes after the archive
    } rows[] = {
        {"no comment", "", 0},
        {"1,000 bytes", std::string(1000, 'c'), 0},
        {"65,513 bytes", std::string(65513, 'c'), 0},
        {"65,514 bytes", std::string(65514, 'c'), 0},
        {"65,535 bytes", std::string(65535, 'c'), 0},
        {"65,535 bytes holding a record's bytes", fake_record + std::string(65535 - fake_record.size(), 'c'), 0},
        {"no comment, 100 bytes after the archive", "", 100},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        bytes z = zip_of(dir, content, Z_DEFLATED, row.comment.empty() ? nullptr : &row.comment);
        z.insert(z.end(), row.trailing, uint8_t('t'));
        const std::string path = dir.write("commented.zip", z);
        ASSERT_STREQ(zip_find_entry(path.c_str(), "dsk"), "GAME.DSK");
        size_t length = 0;
        uint8_t* block = zip_extract_entry(path.c_str(), "GAME.DSK", &length);
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(length == content.size() && std::memcmp(block, content.data(), length) == 0);
        std::free(block);
    }
    const std::string fifo = dir.file("pipe.zip");
    const std::string directory = dir.file("folder.zip");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    ASSERT_EQ(mkdir(directory.c_str(), 0755), 0);
    for (const std::string& path : {fifo, directory}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(zip_find_entry(path.c_str(), "dsk"), nullptr);
        size_t length = 1;
        EXPECT_EQ(zip_extract_entry(path.c_str(), "GAME.DSK", &length), nullptr);
    }
    rmdir(directory.c_str());
}

}  // namespace
