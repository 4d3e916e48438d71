// Tapes for tests: files encoded as the CPC firmware writes them, as TZX
// (turbo blocks, or standard / pure tone + pulse sequence + pure data
// blocks), CSW and WAV, all from the same records.
//
// A file is cut into blocks of up to 2 KB; each block is a header record
// (sync byte 0x2C, the 64-byte header in one 256-byte segment) and a data
// record (sync byte 0x16, the data in 256-byte segments, the last padded with
// zeros). Every segment is followed by its CRC-16 (CCITT polynomial, preset
// 0xFFFF, stored inverted, high byte first), and every record by a trailer of
// 32 one bits. On tape a record is a leader of 2048 one bits, a zero bit, then
// its bytes, most significant bit first; a bit is two equal half-periods, a one
// twice as long as a zero.
#pragma once
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tape_writer {

constexpr uint8_t SYNC_HEADER = 0x2C;
constexpr uint8_t SYNC_DATA = 0x16;
constexpr size_t BLOCK_SIZE = 2048;
constexpr size_t SEGMENT_SIZE = 256;
constexpr uint32_t LEADER_BITS = 2048;
constexpr size_t TRAILER_BYTES = 4;     // 32 one bits
constexpr uint8_t TYPE_BASIC = 0x00;
constexpr uint8_t TYPE_BINARY = 0x02;

inline uint16_t crc16(const uint8_t* p, size_t n)
{
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < n; ++i) {
        crc ^= uint16_t(p[i] << 8);
        for (int b = 0; b < 8; ++b) crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x1021) : uint16_t(crc << 1);
    }
    return crc;
}

struct cpc_file {
    std::string name;           // up to 16 characters
    uint8_t type;               // TYPE_*
    uint16_t load;              // load address
    uint16_t entry;             // entry address (binaries)
    std::vector<uint8_t> data;  // the file's bytes
};

// A record's bytes as they follow the leader and the zero bit: sync byte,
// segments each with its CRC, trailer. bad_crc spoils the first CRC.
inline std::vector<uint8_t> record_bytes(uint8_t sync, const std::vector<uint8_t>& data, bool bad_crc = false)
{
    std::vector<uint8_t> r{sync};
    const size_t segments = data.empty() ? 1 : (data.size() + SEGMENT_SIZE - 1) / SEGMENT_SIZE;
    for (size_t s = 0; s < segments; ++s) {
        uint8_t seg[SEGMENT_SIZE] = {};
        for (size_t i = 0; i < SEGMENT_SIZE && s * SEGMENT_SIZE + i < data.size(); ++i) seg[i] = data[s * SEGMENT_SIZE + i];
        r.insert(r.end(), seg, seg + SEGMENT_SIZE);
        uint16_t crc = uint16_t(~crc16(seg, SEGMENT_SIZE));
        if (bad_crc && s == 0) crc ^= 0x0101;
        r.push_back(uint8_t(crc >> 8));
        r.push_back(uint8_t(crc));
    }
    for (size_t i = 0; i < TRAILER_BYTES; ++i) r.push_back(0xFF);
    return r;
}

// A BASIC program of one line, 10 PRINT "<text>", as BASIC saves it.
inline cpc_file basic_print_file(const std::string& name, const std::string& text)
{
    std::vector<uint8_t> line{0, 0, 10, 0, 0xBF, ' ', '"'};  // length, line 10, PRINT
    line.insert(line.end(), text.begin(), text.end());
    line.push_back('"');
    line.push_back(0);
    line[0] = uint8_t(line.size());
    line.insert(line.end(), {0, 0});  // end of program
    return {name, TYPE_BASIC, 0x0170, 0, line};
}

// Header and data records of every block of the file, in tape order. bad_crc
// spoils the CRC of the last block's data.
inline std::vector<std::vector<uint8_t>> file_records(const cpc_file& f, bool bad_crc = false)
{
    std::vector<std::vector<uint8_t>> records;
    const size_t blocks = f.data.empty() ? 1 : (f.data.size() + BLOCK_SIZE - 1) / BLOCK_SIZE;
    for (size_t b = 0; b < blocks; ++b) {
        const size_t at = b * BLOCK_SIZE;
        const size_t n = f.data.size() - at < BLOCK_SIZE ? f.data.size() - at : BLOCK_SIZE;
        const uint16_t where = uint16_t(f.load + at);
        std::vector<uint8_t> h(64, 0);
        for (size_t i = 0; i < 16 && i < f.name.size(); ++i) h[i] = uint8_t(f.name[i]);
        h[16] = uint8_t(b + 1);                 // block number
        h[17] = b + 1 == blocks ? 0xFF : 0x00;  // last block
        h[18] = f.type;
        h[19] = uint8_t(n);
        h[20] = uint8_t(n >> 8);
        h[21] = uint8_t(where);
        h[22] = uint8_t(where >> 8);
        h[23] = b == 0 ? 0xFF : 0x00;  // first block
        h[24] = uint8_t(f.data.size());
        h[25] = uint8_t(f.data.size() >> 8);
        h[26] = uint8_t(f.entry);
        h[27] = uint8_t(f.entry >> 8);
        records.push_back(record_bytes(SYNC_HEADER, h));
        records.push_back(record_bytes(SYNC_DATA, std::vector<uint8_t>(f.data.begin() + long(at), f.data.begin() + long(at + n)),
                                       bad_crc && b + 1 == blocks));
    }
    return records;
}

// Pause after a header record and after a data record, ms. The firmware
// reads a block's data right after its header, but stops and restarts the
// motor after the data and lets it run 2.5 s before it listens again (and
// wrote the next block as late): a shorter gap loses the next header.
constexpr uint32_t PAUSE_HEADER_MS = 20;
constexpr uint32_t PAUSE_DATA_MS = 3000;
inline uint32_t pause_after(size_t record) { return record % 2 == 0 ? PAUSE_HEADER_MS : PAUSE_DATA_MS; }

// ---- TZX ----

inline void put16(std::vector<uint8_t>& t, uint32_t v)
{
    t.push_back(uint8_t(v));
    t.push_back(uint8_t(v >> 8));
}
inline void put24(std::vector<uint8_t>& t, uint32_t v)
{
    put16(t, v);
    t.push_back(uint8_t(v >> 16));
}
inline void put32(std::vector<uint8_t>& t, uint32_t v)
{
    put16(t, v);
    put16(t, v >> 16);
}

inline std::vector<uint8_t> tzx_header()
{
    const uint8_t h[10] = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20};
    return std::vector<uint8_t>(h, h + 10);
}

// Block 0x11 with the firmware's timings: zero and one half-periods in
// 3.5 MHz T-states (pilot = one, the sync pulses = the zero bit).
inline void tzx_turbo(std::vector<uint8_t>& t, const std::vector<uint8_t>& record, uint32_t zero, uint32_t one,
                      uint32_t pause_ms)
{
    t.push_back(0x11);
    put16(t, one);                // pilot pulse
    put16(t, zero);               // sync pulses
    put16(t, zero);
    put16(t, zero);
    put16(t, one);
    put16(t, LEADER_BITS * 2);    // pilot pulses
    t.push_back(8);               // bits used in the last byte
    put16(t, pause_ms);
    put24(t, uint32_t(record.size()));
    t.insert(t.end(), record.begin(), record.end());
}

// Half-periods of 1000 and 2000 baud (333 and 167 us) in 3.5 MHz T-states.
constexpr uint32_t ZERO_1000_BAUD = 1167;
constexpr uint32_t ZERO_2000_BAUD = 583;

inline std::vector<uint8_t> tzx_turbo_file(const cpc_file& f, uint32_t zero, bool bad_crc = false)
{
    std::vector<uint8_t> t = tzx_header();
    const auto records = file_records(f, bad_crc);
    for (size_t r = 0; r < records.size(); ++r) tzx_turbo(t, records[r], zero, 2 * zero, pause_after(r));
    return t;
}

// Block 0x10 for every record: the standard timings, which are not the
// firmware's own but which it reads.
inline std::vector<uint8_t> tzx_standard_file(const cpc_file& f)
{
    std::vector<uint8_t> t = tzx_header();
    const auto records = file_records(f);
    for (size_t r = 0; r < records.size(); ++r) {
        t.push_back(0x10);
        put16(t, pause_after(r));
        put16(t, uint32_t(records[r].size()));
        t.insert(t.end(), records[r].begin(), records[r].end());
    }
    return t;
}

// The same records as a pure tone (leader), a pulse sequence (the zero bit)
// and pure data.
inline std::vector<uint8_t> tzx_pure_file(const cpc_file& f, uint32_t zero)
{
    std::vector<uint8_t> t = tzx_header();
    const auto records = file_records(f);
    for (size_t r = 0; r < records.size(); ++r) {
        t.push_back(0x12);
        put16(t, 2 * zero);
        put16(t, LEADER_BITS * 2);
        t.push_back(0x13);
        t.push_back(2);
        put16(t, zero);
        put16(t, zero);
        t.push_back(0x14);
        put16(t, zero);
        put16(t, 2 * zero);
        t.push_back(8);
        put16(t, pause_after(r));
        put24(t, uint32_t(records[r].size()));
        t.insert(t.end(), records[r].begin(), records[r].end());
    }
    return t;
}

// ---- Pulses in CPC T-states (4 MHz), for CSW and WAV ----

// Every pulse of the tape: leader, zero bit, bits of the bytes; a pause is one
// long pulse. zero is the zero half-period in CPC T-states.
inline std::vector<uint32_t> file_pulses(const cpc_file& f, uint32_t zero, bool bad_crc = false)
{
    std::vector<uint32_t> p;
    const auto records = file_records(f, bad_crc);
    for (size_t r = 0; r < records.size(); ++r) {
        p.insert(p.end(), LEADER_BITS * 2, 2 * zero);
        p.insert(p.end(), 2, zero);
        for (uint8_t byte : records[r])
            for (int b = 7; b >= 0; --b) p.insert(p.end(), 2, (byte >> b & 1) ? 2 * zero : zero);
        p.push_back(pause_after(r) * 4000);
    }
    return p;
}

// Pulse lengths in samples at rate, the remainder carried.
inline std::vector<uint32_t> pulses_in_samples(const std::vector<uint32_t>& pulses, uint32_t rate)
{
    std::vector<uint32_t> s;
    uint64_t carry = 0;
    for (uint32_t t : pulses) {
        const uint64_t v = uint64_t(t) * rate + carry;
        s.push_back(uint32_t(v / 4000000));
        carry = v % 4000000;
    }
    return s;
}

inline std::vector<uint8_t> csw_rle(const std::vector<uint32_t>& samples)
{
    std::vector<uint8_t> d;
    for (uint32_t n : samples) {
        if (n > 0 && n < 256) {
            d.push_back(uint8_t(n));
        } else {
            d.push_back(0);
            put32(d, n);
        }
    }
    return d;
}

// CSW 2 (Z-RLE when compressed, else RLE) or CSW 1 (RLE) at rate.
inline std::vector<uint8_t> csw_file(const std::vector<uint32_t>& pulses, uint32_t rate, int version, bool compressed)
{
    const std::vector<uint32_t> samples = pulses_in_samples(pulses, rate);
    std::vector<uint8_t> data = csw_rle(samples);
    const char sig[] = "Compressed Square Wave\x1A";
    std::vector<uint8_t> t(sig, sig + 23);
    if (version == 1) {
        t.push_back(1);
        t.push_back(1);
        put16(t, rate);
        t.push_back(1);  // RLE
        t.push_back(0);  // flags: starts low
        t.insert(t.end(), 3, 0);
    } else {
        t.push_back(2);
        t.push_back(0);
        put32(t, rate);
        put32(t, uint32_t(samples.size()));
        t.push_back(compressed ? 2 : 1);
        t.push_back(0);  // flags
        t.push_back(0);  // no header extension
        const char app[16] = "tape_writer";
        t.insert(t.end(), app, app + 16);
        if (compressed) {
            uLongf size = compressBound(uLong(data.size()));
            std::vector<uint8_t> z(size);
            compress(z.data(), &size, data.data(), uLong(data.size()));
            z.resize(size);
            data.swap(z);
        }
    }
    t.insert(t.end(), data.begin(), data.end());
    return t;
}

// A WAV of the pulses as a square wave: 8-bit mono or 16-bit stereo PCM.
inline std::vector<uint8_t> wav_file(const std::vector<uint32_t>& pulses, uint32_t rate, bool stereo16)
{
    const std::vector<uint32_t> samples = pulses_in_samples(pulses, rate);
    const uint16_t channels = stereo16 ? 2 : 1, bits = stereo16 ? 16 : 8;
    std::vector<uint8_t> body;
    bool high = true;  // the first pulse is high
    for (uint32_t n : samples) {
        for (uint32_t i = 0; i < n; ++i) {
            if (stereo16) {
                const int16_t v = high ? 12000 : -12000;
                for (int c = 0; c < 2; ++c) put16(body, uint16_t(v));
            } else {
                body.push_back(high ? 0xC0 : 0x40);
            }
        }
        high = !high;
    }
    std::vector<uint8_t> t;
    t.insert(t.end(), {'R', 'I', 'F', 'F'});
    put32(t, uint32_t(36 + body.size()));
    t.insert(t.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(t, 16);
    put16(t, 1);
    put16(t, channels);
    put32(t, rate);
    put32(t, rate * channels * bits / 8);
    put16(t, uint16_t(channels * bits / 8));
    put16(t, bits);
    t.insert(t.end(), {'d', 'a', 't', 'a'});
    put32(t, uint32_t(body.size()));
    t.insert(t.end(), body.begin(), body.end());
    return t;
}

}  // namespace tape_writer
