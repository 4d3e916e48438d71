// Test helpers for disk images: a disk described as tracks of sectors,
// written out as a standard ("MV - CPC") or extended ("EXTENDED") image,
// plain, gzip-compressed or inside a zip archive, into a scratch directory
// made with mkdtemp and removed at the end of the test.
#pragma once
#include <gtest/gtest.h>
#include <minizip/zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

struct test_sector {
    uint8_t C, H, R, N;          // ID field
    uint8_t st1, st2;            // recorded status bits
    std::vector<uint8_t> data;   // stored bytes (extended: their count is the data length)
};

struct test_track {
    bool present = true;               // extended: false writes a table value of 0
    uint8_t size_code = 2;             // header byte 0x14
    int header_sectors = -1;           // header byte 0x15 when >= 0, else the sector count
    std::vector<test_sector> sectors;  // in physical order
};

struct test_disk {
    int cylinders = 0;              // header byte 0x30
    int sides = 1;                  // header byte 0x31
    std::vector<test_track> tracks; // cylinder 0 side 0, cylinder 0 side 1, ...

    test_track& track(int c, int s = 0) { return tracks[size_t(c * sides + s)]; }
};

// A formatted track of count sectors of 128 << n bytes, numbered from first in
// the order given by the interleave step; byte k of sector i is
// (c * 7 + s * 3 + i * 11 + k) & 0xFF.
inline test_track test_track_make(int c, int s, int count, uint8_t first, uint8_t n = 2, int step = 1)
{
    test_track t;
    t.size_code = n;
    for (int i = 0; i < count; ++i) {
        test_sector sec{uint8_t(c), uint8_t(s), uint8_t(first + (i * step) % count), n, 0, 0, {}};
        sec.data.resize(size_t(128) << n);
        for (size_t k = 0; k < sec.data.size(); ++k) sec.data[k] = uint8_t(c * 7 + s * 3 + i * 11 + k);
        t.sectors.push_back(std::move(sec));
    }
    return t;
}

inline test_disk test_disk_make(int cylinders, int sides, int sectors, uint8_t first = 0xC1, uint8_t n = 2)
{
    test_disk d;
    d.cylinders = cylinders;
    d.sides = sides;
    for (int c = 0; c < cylinders; ++c)
        for (int s = 0; s < sides; ++s) d.tracks.push_back(test_track_make(c, s, sectors, first, n));
    return d;
}

inline void put_track_header(std::vector<uint8_t>& out, const test_track& t, int c, int s, bool extended)
{
    size_t at = out.size();
    out.resize(at + 256, 0);
    std::memcpy(&out[at], "Track-Info\r\n", 12);
    out[at + 16] = uint8_t(c);
    out[at + 17] = uint8_t(s);
    out[at + 20] = t.size_code;
    out[at + 21] = uint8_t(t.header_sectors >= 0 ? t.header_sectors : int(t.sectors.size()));
    for (size_t i = 0; i < t.sectors.size() && i < 29; ++i) {
        const test_sector& sec = t.sectors[i];
        uint8_t* e = &out[at + 24 + i * 8];
        e[0] = sec.C; e[1] = sec.H; e[2] = sec.R; e[3] = sec.N; e[4] = sec.st1; e[5] = sec.st2;
        if (extended) {
            e[6] = uint8_t(sec.data.size());
            e[7] = uint8_t(sec.data.size() >> 8);
        }
    }
}

// Standard image: every track block has the length of the longest track.
inline std::vector<uint8_t> standard_image(const test_disk& d)
{
    size_t block = 256;
    for (const test_track& t : d.tracks) {
        size_t length = 256 + t.sectors.size() * (size_t(128) << t.size_code);
        if (length > block) block = length;
    }
    std::vector<uint8_t> out(256, 0);
    std::memcpy(out.data(), "MV - CPCEMU Disk-File\r\nDisk-Info\r\n", 34);
    out[0x30] = uint8_t(d.cylinders);
    out[0x31] = uint8_t(d.sides);
    out[0x32] = uint8_t(block);
    out[0x33] = uint8_t(block >> 8);
    for (size_t i = 0; i < d.tracks.size(); ++i) {
        const test_track& t = d.tracks[i];
        size_t start = out.size();
        put_track_header(out, t, int(i) / std::max(d.sides, 1), int(i) % std::max(d.sides, 1), false);
        for (const test_sector& sec : t.sectors) {
            std::vector<uint8_t> bytes = sec.data;
            bytes.resize(size_t(128) << t.size_code, 0);
            out.insert(out.end(), bytes.begin(), bytes.end());
        }
        out.resize(start + block, 0);
    }
    return out;
}

inline std::vector<uint8_t> extended_image(const test_disk& d)
{
    std::vector<uint8_t> out(256, 0);
    std::memcpy(out.data(), "EXTENDED CPC DSK File\r\nDisk-Info\r\n", 34);
    out[0x30] = uint8_t(d.cylinders);
    out[0x31] = uint8_t(d.sides);
    for (size_t i = 0; i < d.tracks.size(); ++i) {
        const test_track& t = d.tracks[i];
        if (!t.present) continue;
        size_t start = out.size();
        put_track_header(out, t, int(i) / std::max(d.sides, 1), int(i) % std::max(d.sides, 1), true);
        for (const test_sector& sec : t.sectors) out.insert(out.end(), sec.data.begin(), sec.data.end());
        out.resize(start + (out.size() - start + 255) / 256 * 256, 0);
        if (52 + i < 256) out[52 + i] = uint8_t((out.size() - start) / 256);
    }
    return out;
}

// A scratch directory under TMPDIR (or /tmp), removed with its files.
class scratch_dir {
public:
    scratch_dir()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/cpc_disk_XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back(0);
        if (mkdtemp(buffer.data())) path_ = buffer.data();
    }
    ~scratch_dir()
    {
        if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
    }
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        std::string p = file(name);
        std::FILE* f = std::fopen(p.c_str(), "wb");
        EXPECT_NE(f, nullptr) << p;
        if (f) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        return p;
    }
    std::string write_gzip(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        std::string p = file(name);
        gzFile gz = gzopen(p.c_str(), "wb");
        EXPECT_NE(gz, nullptr) << p;
        if (gz) {
            gzwrite(gz, bytes.data(), unsigned(bytes.size()));
            gzclose(gz);
        }
        return p;
    }
    // A zip archive of (entry name, bytes) pairs, deflated.
    std::string write_zip(const std::string& name,
                          const std::vector<std::pair<std::string, std::vector<uint8_t>>>& entries) const
    {
        std::string p = file(name);
        zipFile zip = zipOpen(p.c_str(), APPEND_STATUS_CREATE);
        EXPECT_NE(zip, nullptr) << p;
        if (!zip) return p;
        for (const auto& e : entries) {
            zip_fileinfo info{};
            zipOpenNewFileInZip(zip, e.first.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                Z_DEFAULT_COMPRESSION);
            zipWriteInFileInZip(zip, e.second.data(), unsigned(e.second.size()));
            zipCloseFileInZip(zip);
        }
        zipClose(zip, nullptr);
        return p;
    }

private:
    std::string path_;
};

inline std::vector<uint8_t> file_bytes(const std::string& path)
{
    std::vector<uint8_t> bytes;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return bytes;
    uint8_t buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
    std::fclose(f);
    return bytes;
}
