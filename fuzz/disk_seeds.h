// Seed images for the disk fuzz targets: small standard and extended images
// (double-sided, odd sector lengths, an absent track) and AMSDOS data- and
// system-format disks whose unused tracks are left out of the file, so that
// a catalogue-readable disk fits in a few kilobytes.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace disk_seeds {

struct sector {
    uint8_t C, H, R, N;      // ID field
    uint16_t length;         // stored bytes
};

// One track block: header plus data; lengths[] only used by extended images.
inline std::vector<uint8_t> track_block(int c, int s, uint8_t size_code, const std::vector<sector>& sectors,
                                        bool extended, const std::vector<uint8_t>* directory = nullptr)
{
    std::vector<uint8_t> t(256, 0);
    std::memcpy(t.data(), "Track-Info\r\n", 12);
    t[16] = uint8_t(c);
    t[17] = uint8_t(s);
    t[20] = size_code;
    t[21] = uint8_t(sectors.size());
    for (size_t i = 0; i < sectors.size(); ++i) {
        uint8_t* e = &t[24 + i * 8];
        e[0] = sectors[i].C; e[1] = sectors[i].H; e[2] = sectors[i].R; e[3] = sectors[i].N;
        if (extended) { e[6] = uint8_t(sectors[i].length); e[7] = uint8_t(sectors[i].length >> 8); }
        size_t length = extended ? sectors[i].length : size_t(128) << size_code;
        size_t at = t.size();
        t.resize(at + length, uint8_t(0xE5 + i));
        if (directory && (sectors[i].R & 0x0F) >= 1 && (sectors[i].R & 0x0F) <= 4) {
            size_t n = size_t((sectors[i].R & 0x0F) - 1) * 512;
            std::memcpy(&t[at], directory->data() + n, std::min<size_t>(length, 512));
        }
    }
    t.resize((t.size() + 255) / 256 * 256, 0);
    return t;
}

inline std::vector<uint8_t> disk_header(bool extended, int cylinders, int sides)
{
    std::vector<uint8_t> h(256, 0);
    std::memcpy(h.data(), extended ? "EXTENDED CPC DSK File\r\nDisk-Info\r\n" : "MV - CPCEMU Disk-File\r\nDisk-Info\r\n", 34);
    h[0x30] = uint8_t(cylinders);
    h[0x31] = uint8_t(sides);
    return h;
}

inline std::vector<uint8_t> standard_small()
{
    std::vector<uint8_t> image = disk_header(false, 2, 2);
    std::vector<uint8_t> first;
    for (int c = 0; c < 2; ++c)
        for (int s = 0; s < 2; ++s) {
            std::vector<uint8_t> t = track_block(c, s, 0, {{uint8_t(c), uint8_t(s), 1, 0, 0}, {uint8_t(c), uint8_t(s), 2, 0, 0}}, false);
            image[0x32] = uint8_t(t.size());
            image[0x33] = uint8_t(t.size() >> 8);
            image.insert(image.end(), t.begin(), t.end());
        }
    return image;
}

inline std::vector<uint8_t> extended_small()
{
    std::vector<uint8_t> image = disk_header(true, 3, 1);
    std::vector<std::vector<uint8_t>> tracks = {
        track_block(0, 0, 2, {{0, 0, 0xC1, 2, 512}, {0, 0, 0xC2, 1, 100}, {0xFF, 0, 0xC3, 6, 300}}, true),
        {},  // absent
        track_block(2, 0, 0, {{2, 0, 1, 0, 128}}, true),
    };
    for (size_t i = 0; i < tracks.size(); ++i) {
        image[0x34 + i] = uint8_t(tracks[i].size() / 256);
        image.insert(image.end(), tracks[i].begin(), tracks[i].end());
    }
    return image;
}

// AMSDOS disk: 40 tracks, one side, only the tracks up to the directory
// stored (extended image, the others absent).
inline std::vector<uint8_t> amsdos_small(uint8_t first)
{
    std::vector<uint8_t> directory(2048, 0xE5);
    const char* names[] = {"GAME    BAS", "GAME    BIN", "LOADER     ", "BIG     BIN"};
    for (int j = 0; j < 5; ++j) {
        uint8_t* e = &directory[size_t(j) * 32];
        e[0] = 0;
        std::memcpy(e + 1, names[j < 4 ? j : 3], 11);
        e[12] = uint8_t(j == 3 ? 1 : 0);  // BIG.BIN extent 1 before extent 0
        std::memset(e + 13, 0, 19);
    }
    int directory_track = first == 0x41 ? 2 : 0;
    std::vector<uint8_t> image = disk_header(true, 40, 1);
    for (int c = 0; c <= directory_track; ++c) {
        std::vector<sector> list;
        for (int i = 0; i < 9; ++i) list.push_back({uint8_t(c), 0, uint8_t(first + (i * 5) % 9), 2, 512});
        std::vector<uint8_t> t = track_block(c, 0, 2, list, true, c == directory_track ? &directory : nullptr);
        image[0x34 + size_t(c)] = uint8_t(t.size() / 256);
        image.insert(image.end(), t.begin(), t.end());
    }
    return image;
}

inline bool write(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return true;
}

inline std::vector<std::vector<uint8_t>> all()
{
    return {standard_small(), extended_small(), amsdos_small(0xC1), amsdos_small(0x41)};
}

}  // namespace disk_seeds
