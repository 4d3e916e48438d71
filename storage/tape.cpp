// Tape images and the cassette deck.
//
// Reading: the file's signature picks the reader. TZX and CSW files are read
// whole (at most TAPE_FILE_MAX bytes); a WAV file is converted while it is
// read, in chunks, so only its pulse stream is held. Every reader fills a
// temporary image and the deck takes it only once the reader succeeded.
//
// The TZX index holds the offset of each block whose body lies wholly in the
// file; a truncated block, or an unknown one below 0x10 (which has no length
// to pass it by), ends the tape there. The player reads each block's fields
// again from the bytes when it enters the block.
//
// Playing: segment_next gives the next stretch of the signal: in a pulse the
// level flips and holds for the pulse's length; a pause holds the level the
// last pulse's closing edge gives for at most 1 ms, then low; a direct
// recording sets levels outright. Pulses of length 0 make no edge. A loop
// whose body gave no signal in a pass ends, so no loop spins without the tape
// moving; and one catch-up takes at most ADVANCE_STEPS_MAX player steps
// (blocks, pulses), so no read can stall the machine: past that the tape
// slips (which no real tape comes near: 2^24 pulses are over an hour).
#include "storage/tape.h"

#include "chipset/io.h"
#include "core/z80.h"
#include "host/file_read.h"
#include "storage/zip_archive.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

tape_deck_record tape_deck;

namespace {

// ---- The inserted image ----

struct tape_image {
    uint8_t kind = TAPE_KIND_NONE;  // TAPE_KIND_*
    std::vector<uint8_t> bytes;     // TZX: the file; pulses: the run-length stream
    std::vector<uint32_t> blocks;   // TZX: offset of each block's ID byte
    uint32_t rate = 0;              // pulses: samples per second
    uint8_t first_level = 0;        // pulses: level of the first pulse
};
tape_image image;

constexpr uint32_t NO_LOOP = UINT32_MAX;
constexpr uint32_t ADVANCE_STEPS_MAX = 1u << 24;  // player steps one catch-up may take
uint32_t steps_left;                              // of them, in the catch-up running

const uint8_t TZX_SIGNATURE[8] = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A};
constexpr size_t TZX_HEADER = 10;  // signature, major, minor
constexpr uint8_t TZX_MAJOR = 1;
const char CSW_SIGNATURE[] = "Compressed Square Wave\x1A";
constexpr size_t CSW_SIGNATURE_LENGTH = 23;

uint32_t le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t le24(const uint8_t* p) { return le16(p) | uint32_t(p[2]) << 16; }
uint32_t le32(const uint8_t* p) { return le24(p) | uint32_t(p[3]) << 24; }

// TZX block bodies (the bytes after the ID): a fixed part, plus for most a
// length field at `field` of `width` bytes (0: none) counting `unit` bytes.
struct tzx_block_form {
    uint8_t id;
    uint8_t fixed;   // bytes always present
    uint8_t field;   // offset of the length field in the body
    uint8_t width;   // its size in bytes, 0 for none
    uint8_t unit;    // bytes per unit it counts
};
constexpr tzx_block_form TZX_FORMS[] = {
    {0x10, 0x04, 0x02, 2, 1},  // standard speed data: pause, length, data
    {0x11, 0x12, 0x0F, 3, 1},  // turbo speed data: timings, pause, length, data
    {0x12, 0x04, 0x00, 0, 0},  // pure tone: pulse length, pulse count
    {0x13, 0x01, 0x00, 1, 2},  // pulse sequence: count, lengths
    {0x14, 0x0A, 0x07, 3, 1},  // pure data: bit pulses, pause, length, data
    {0x15, 0x08, 0x05, 3, 1},  // direct recording: sample time, pause, length, samples
    {0x20, 0x02, 0x00, 0, 0},  // pause, or stop the tape
    {0x21, 0x01, 0x00, 1, 1},  // group start: name
    {0x22, 0x00, 0x00, 0, 0},  // group end
    {0x23, 0x02, 0x00, 0, 0},  // jump to block (not followed)
    {0x24, 0x02, 0x00, 0, 0},  // loop start: repetitions
    {0x25, 0x00, 0x00, 0, 0},  // loop end
    {0x26, 0x02, 0x00, 2, 2},  // call sequence (not followed)
    {0x27, 0x00, 0x00, 0, 0},  // return from sequence
    {0x28, 0x02, 0x00, 2, 1},  // select block
    {0x30, 0x01, 0x00, 1, 1},  // text description
    {0x31, 0x02, 0x01, 1, 1},  // message: time, length, text
    {0x32, 0x02, 0x00, 2, 1},  // archive info
    {0x33, 0x01, 0x00, 1, 3},  // hardware type: count of 3-byte entries
    {0x34, 0x08, 0x00, 0, 0},  // emulation info
    {0x35, 0x14, 0x10, 4, 1},  // custom info: 16-byte name, length, data
    {0x40, 0x04, 0x01, 3, 1},  // snapshot: type, length, data
    {0x5A, 0x09, 0x00, 0, 0},  // glue: a second file's header
};
// Every other block from 0x10 on carries a 32-bit length first.
constexpr tzx_block_form TZX_FORM_OTHER = {0, 0x04, 0x00, 4, 1};
constexpr uint8_t TZX_FIRST_ID = 0x10;

// Length of the body of a block with this ID, whose body starts at p with
// left bytes in the file; false when the block is truncated or unknown
// without a length.
bool tzx_body_length(uint8_t id, const uint8_t* p, size_t left, uint64_t& length)
{
    if (id < TZX_FIRST_ID) return false;
    tzx_block_form form = TZX_FORM_OTHER;
    for (const tzx_block_form& f : TZX_FORMS)
        if (f.id == id) form = f;
    if (left < form.fixed) return false;
    uint64_t field = 0;
    for (uint8_t k = 0; k < form.width; ++k) field |= uint64_t(p[form.field + k]) << (8 * k);
    length = form.fixed + field * form.unit;
    return length <= left;
}

int tzx_parse(std::vector<uint8_t>& bytes, tape_image& out)
{
    if (bytes.size() < TZX_HEADER) return TAPE_BAD_IMAGE;
    if (bytes[8] != TZX_MAJOR) return TAPE_UNSUPPORTED;
    std::vector<uint32_t> blocks;
    size_t at = TZX_HEADER;
    while (at < bytes.size()) {
        uint64_t length;
        if (!tzx_body_length(bytes[at], bytes.data() + at + 1, bytes.size() - at - 1, length)) break;
        if (blocks.size() >= TAPE_BLOCKS_MAX) return TAPE_TOO_LARGE;
        blocks.push_back(uint32_t(at));
        at += 1 + size_t(length);
    }
    if (blocks.empty()) return TAPE_EMPTY;
    out.kind = TAPE_KIND_TZX;
    out.bytes.swap(bytes);
    out.blocks.swap(blocks);
    return TAPE_LOADED;
}

// ---- Pulse streams (CSW and converted WAV): one run length per pulse, in
// samples; 1..255 as one byte, anything else as 0 and 32 bits. ----

int pulse_put(std::vector<uint8_t>& stream, uint64_t samples)
{
    while (samples > 0) {
        const uint32_t n = samples > UINT32_MAX ? UINT32_MAX : uint32_t(samples);
        if (stream.size() + 5 > TAPE_PULSES_MAX) return TAPE_TOO_LARGE;
        if (n < 256) {
            stream.push_back(uint8_t(n));
        } else {
            const uint8_t b[5] = {0, uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
            stream.insert(stream.end(), b, b + 5);
        }
        samples -= n;
        // A run too long for 32 bits goes on past a pulse of no samples.
        if (samples > 0) stream.insert(stream.end(), {0, 0, 0, 0, 0});
    }
    return TAPE_LOADED;
}

// Z-RLE: inflates at most TAPE_PULSES_MAX bytes; a damaged stream keeps what
// came before the damage.
int csw_inflate(const uint8_t* data, size_t size, std::vector<uint8_t>& out)
{
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return TAPE_NO_MEMORY;
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = uInt(size > UINT32_MAX ? UINT32_MAX : size);
    int rc = TAPE_LOADED;
    uint8_t chunk[16384];
    for (;;) {
        z.next_out = chunk;
        z.avail_out = sizeof chunk;
        const int r = inflate(&z, Z_NO_FLUSH);
        const size_t got = sizeof chunk - z.avail_out;
        if (out.size() + got > TAPE_PULSES_MAX) {
            rc = TAPE_TOO_LARGE;
            break;
        }
        out.insert(out.end(), chunk, chunk + got);
        if (r != Z_OK || got == 0) break;  // the end, damage, or no progress
    }
    inflateEnd(&z);
    return rc;
}

int csw_parse(const uint8_t* b, size_t size, tape_image& out)
{
    if (size < 0x20) return TAPE_BAD_IMAGE;
    size_t data;
    uint32_t rate;
    uint8_t compression, flags;
    if (b[0x17] == 1) {
        rate = le16(b + 0x19);
        compression = b[0x1B];
        flags = b[0x1C];
        data = 0x20;
    } else if (b[0x17] == 2) {
        if (size < 0x34) return TAPE_BAD_IMAGE;
        rate = le32(b + 0x19);
        compression = b[0x21];
        flags = b[0x22];
        data = 0x34 + size_t(b[0x23]);
        if (data > size) return TAPE_BAD_IMAGE;
    } else {
        return TAPE_UNSUPPORTED;
    }
    if (rate < TAPE_CSW_RATE_MIN || rate > TAPE_CSW_RATE_MAX) return TAPE_UNSUPPORTED;
    std::vector<uint8_t> stream;
    if (compression == 1) {
        if (size - data > TAPE_PULSES_MAX) return TAPE_TOO_LARGE;
        stream.assign(b + data, b + size);
    } else if (compression == 2 && b[0x17] == 2) {
        const int rc = csw_inflate(b + data, size - data, stream);
        if (rc != TAPE_LOADED) return rc;
    } else {
        return TAPE_UNSUPPORTED;
    }
    if (stream.empty()) return TAPE_EMPTY;
    out.kind = TAPE_KIND_PULSES;
    out.bytes.swap(stream);
    out.rate = rate;
    out.first_level = flags & 1;
    return TAPE_LOADED;
}

// ---- WAV, converted while it is read ----

// Bytes from memory or from a file descriptor.
struct byte_source {
    const uint8_t* memory;  // null: read fd
    size_t size;            // bytes in memory
    size_t at;              // next byte in memory
    int fd;                 // file
};

size_t source_read(byte_source& s, uint8_t* dst, size_t n)
{
    if (s.memory) {
        const size_t k = n < s.size - s.at ? n : s.size - s.at;
        std::memcpy(dst, s.memory + s.at, k);
        s.at += k;
        return k;
    }
    size_t total = 0;
    while (total < n) {
        const ssize_t got = read(s.fd, dst + total, n - total);
        if (got <= 0) break;
        total += size_t(got);
    }
    return total;
}

bool source_skip(byte_source& s, uint64_t n)
{
    uint8_t scratch[4096];
    while (n > 0) {
        const size_t want = n < sizeof scratch ? size_t(n) : sizeof scratch;
        if (source_read(s, scratch, want) != want) return false;
        n -= want;
    }
    return true;
}

constexpr uint16_t WAV_FORMAT_PCM = 1;
constexpr uint16_t WAV_FORMAT_EXTENSIBLE = 0xFFFE;
constexpr int32_t WAV_HYSTERESIS = 1024;  // of the 16-bit range: a level changes past +-this
constexpr size_t WAV_CHUNK = 65536;        // bytes converted at a time

int wav_parse(byte_source& s, tape_image& out)
{
    uint8_t h[40];
    if (source_read(s, h, 12) != 12 || std::memcmp(h, "RIFF", 4) != 0 || std::memcmp(h + 8, "WAVE", 4) != 0)
        return TAPE_BAD_IMAGE;
    uint32_t channels = 0, rate = 0, bits = 0;
    uint64_t data_size = 0;
    for (;;) {
        if (source_read(s, h, 8) != 8) return TAPE_BAD_IMAGE;  // no data chunk
        const uint32_t length = le32(h + 4);
        if (std::memcmp(h, "fmt ", 4) == 0) {
            if (length < 16) return TAPE_BAD_IMAGE;
            const size_t keep = length < 40 ? length : 40;
            if (source_read(s, h, keep) != keep) return TAPE_BAD_IMAGE;
            if (!source_skip(s, uint64_t(length - keep) + (length & 1))) return TAPE_BAD_IMAGE;
            uint32_t format = le16(h);
            if (format == WAV_FORMAT_EXTENSIBLE && keep >= 26) format = le16(h + 24);
            if (format != WAV_FORMAT_PCM) return TAPE_UNSUPPORTED;
            channels = le16(h + 2);
            rate = le32(h + 4);
            bits = le16(h + 14);
            if (channels < 1 || channels > 2 || (bits != 8 && bits != 16)) return TAPE_UNSUPPORTED;
            if (rate < TAPE_WAV_RATE_MIN || rate > TAPE_WAV_RATE_MAX) return TAPE_UNSUPPORTED;
        } else if (std::memcmp(h, "data", 4) == 0) {
            if (!channels) return TAPE_BAD_IMAGE;  // samples before their format
            data_size = length;                    // may overstate a cut file: read what is there
            break;
        } else if (!source_skip(s, uint64_t(length) + (length & 1))) {
            return TAPE_BAD_IMAGE;
        }
    }

    const uint32_t frame = channels * bits / 8;
    std::vector<uint8_t> stream;
    std::vector<uint8_t> chunk(WAV_CHUNK - WAV_CHUNK % frame);
    int level = -1;         // -1 until the first sample
    uint64_t run = 0;       // samples at the current level
    uint8_t first = 0;
    uint64_t left = data_size;
    while (left >= frame) {
        const size_t want = left < chunk.size() ? size_t(left - left % frame) : chunk.size();
        const size_t got = source_read(s, chunk.data(), want);
        left -= got;
        for (size_t i = 0; i + frame <= got; i += frame) {
            int32_t v = 0;
            for (uint32_t c = 0; c < channels; ++c)
                v += bits == 8 ? (int32_t(chunk[i + c]) - 128) * 256 : int32_t(int16_t(le16(&chunk[i + 2 * c])));
            v /= int32_t(channels);
            if (level < 0) first = uint8_t(level = v > 0 ? 1 : 0);
            const int now = v > WAV_HYSTERESIS ? 1 : v < -WAV_HYSTERESIS ? 0 : level;
            if (now != level) {
                const int rc = pulse_put(stream, run);
                if (rc != TAPE_LOADED) return rc;
                level = now;
                run = 0;
            }
            ++run;
        }
        if (got < want) break;  // the file ends before the data chunk says
    }
    if (run > 0) {
        const int rc = pulse_put(stream, run);
        if (rc != TAPE_LOADED) return rc;
    }
    if (stream.empty()) return TAPE_EMPTY;
    out.kind = TAPE_KIND_PULSES;
    out.bytes.swap(stream);
    out.rate = rate;
    out.first_level = first;
    return TAPE_LOADED;
}

bool is_wav(const uint8_t* b, size_t size)
{
    return size >= 12 && std::memcmp(b, "RIFF", 4) == 0 && std::memcmp(b + 8, "WAVE", 4) == 0;
}

// Any image in memory; bytes may be taken over (TZX keeps them).
int image_parse(std::vector<uint8_t>& bytes, tape_image& out)
{
    const uint8_t* b = bytes.data();
    const size_t size = bytes.size();
    if (size >= sizeof TZX_SIGNATURE && std::memcmp(b, TZX_SIGNATURE, sizeof TZX_SIGNATURE) == 0)
        return tzx_parse(bytes, out);
    if (size >= CSW_SIGNATURE_LENGTH && std::memcmp(b, CSW_SIGNATURE, CSW_SIGNATURE_LENGTH) == 0)
        return csw_parse(b, size, out);
    if (is_wav(b, size)) {
        byte_source s{b, size, 0, -1};
        return wav_parse(s, out);
    }
    return TAPE_BAD_IMAGE;
}

// ---- The player ----

// Steps of the player inside a block.
constexpr uint8_t PHASE_ENTER = 0;       // the block is to be entered
constexpr uint8_t PHASE_PILOT = 1;       // pilot pulses (count left)
constexpr uint8_t PHASE_SYNC1 = 2;
constexpr uint8_t PHASE_SYNC2 = 3;
constexpr uint8_t PHASE_DATA = 4;        // data bits, two pulses each
constexpr uint8_t PHASE_PAUSE = 5;       // the pause after the block
constexpr uint8_t PHASE_PAUSE_LOW = 6;   // the rest of a pause, low (count T-states)
constexpr uint8_t PHASE_SEQUENCE = 7;    // pulse sequence (count = next pulse)
constexpr uint8_t PHASE_DIRECT = 8;      // direct recording samples
constexpr uint8_t PHASE_NEXT = 9;        // the block is done
constexpr uint8_t PHASE_STREAM = 10;     // a pulse stream (CSW, WAV)

// What segment_next gives.
constexpr int SEGMENT = 0;  // a segment
constexpr int STOPPED = 1;  // a stop block: PLAY goes up, the tape is at the next block
constexpr int ENDED = 2;    // the tape's end
constexpr int STALLED = 3;  // the catch-up's steps ran out (the player stands between steps)

// The current block's fields, read when the player enters it.
struct block_fields {
    uint8_t id;
    uint32_t pilot, sync1, sync2, zero, one;  // pulse lengths, 3.5 MHz T-states
    uint32_t pilot_count;                     // pulses of pilot
    uint8_t last_bits;                        // bits used of the last data byte, 1..8
    uint32_t pause_ms;                        // pause after the block
    uint32_t sample;                          // direct recording: T-states per sample
    uint64_t body;                            // offset of the body (after the ID)
};
block_fields fields;

constexpr uint32_t TZX_STANDARD_PILOT = 2168;
constexpr uint32_t TZX_STANDARD_SYNC1 = 667;
constexpr uint32_t TZX_STANDARD_SYNC2 = 735;
constexpr uint32_t TZX_STANDARD_ZERO = 855;
constexpr uint32_t TZX_STANDARD_ONE = 1710;
constexpr uint32_t TZX_STANDARD_PILOT_HEADER = 8063;  // flag byte below 0x80
constexpr uint32_t TZX_STANDARD_PILOT_DATA = 3223;
constexpr uint32_t MS_FIRST_PAUSE = TAPE_TSTATES_PER_MS;  // the last pulse's level holds 1 ms

// 3.5 MHz T-states to the CPC's 4 MHz, the remainder carried.
uint64_t tzx_time(uint64_t t)
{
    const uint64_t v = t * 8 + tape_deck.carry;
    tape_deck.carry = uint32_t(v % 7);
    return v / 7;
}

uint64_t sample_time(uint64_t n)
{
    const uint64_t v = n * TAPE_TSTATES_PER_SECOND + tape_deck.carry;
    tape_deck.carry = uint32_t(v % image.rate);
    return v / image.rate;
}

int pulse(uint64_t cpc_time, uint64_t& duration)
{
    tape_deck.level ^= 1;
    tape_deck.edge_owed = 1;
    tape_deck.loop_signal = 1;
    duration = cpc_time;
    return SEGMENT;
}

void data_start(uint64_t offset, uint64_t length)
{
    tape_deck.pos = offset;
    tape_deck.data_end = offset + length;
    tape_deck.bit_mask = 0x80;
    tape_deck.bit_half = 0;
}

// Enters the block tape_deck.block: reads its fields and sets the phase.
// STOPPED for a stop block, else SEGMENT (nothing played yet).
int block_enter()
{
    tape_deck_record& d = tape_deck;
    const uint8_t* b = image.bytes.data() + image.blocks[d.block] + 1;
    block_fields f{};
    f.id = b[-1];
    f.body = image.blocks[d.block] + 1;
    f.last_bits = 8;
    d.phase = PHASE_NEXT;
    switch (f.id) {
    case 0x10: {
        const uint32_t length = le16(b + 2);
        f.pilot = TZX_STANDARD_PILOT;
        f.sync1 = TZX_STANDARD_SYNC1;
        f.sync2 = TZX_STANDARD_SYNC2;
        f.zero = TZX_STANDARD_ZERO;
        f.one = TZX_STANDARD_ONE;
        f.pilot_count = length && b[4] >= 0x80 ? TZX_STANDARD_PILOT_DATA : TZX_STANDARD_PILOT_HEADER;
        f.pause_ms = le16(b);
        data_start(f.body + 4, length);
        d.count = f.pilot_count;
        d.phase = PHASE_PILOT;
        break;
    }
    case 0x11:
        f.pilot = le16(b);
        f.sync1 = le16(b + 2);
        f.sync2 = le16(b + 4);
        f.zero = le16(b + 6);
        f.one = le16(b + 8);
        f.pilot_count = le16(b + 10);
        f.last_bits = b[12];
        f.pause_ms = le16(b + 13);
        data_start(f.body + 0x12, le24(b + 15));
        d.count = f.pilot_count;
        d.phase = PHASE_PILOT;
        break;
    case 0x12:
        f.pilot = le16(b);
        d.count = le16(b + 2);
        data_start(f.body, 0);
        d.phase = PHASE_PILOT;
        break;
    case 0x13:
        d.count = 0;
        d.phase = PHASE_SEQUENCE;
        break;
    case 0x14:
        f.zero = le16(b);
        f.one = le16(b + 2);
        f.last_bits = b[4];
        f.pause_ms = le16(b + 5);
        data_start(f.body + 0x0A, le24(b + 7));
        d.phase = PHASE_DATA;
        break;
    case 0x15:
        f.sample = le16(b);
        f.pause_ms = le16(b + 2);
        f.last_bits = b[4];
        data_start(f.body + 8, le24(b + 5));
        d.phase = f.sample ? PHASE_DIRECT : PHASE_PAUSE;
        break;
    case 0x20:
        f.pause_ms = le16(b);
        if (f.pause_ms == 0) {
            // Stop the tape: the last pulse's closing edge, then PLAY goes up.
            if (d.edge_owed) d.level ^= 1;
            d.edge_owed = 0;
            ++d.block;
            d.phase = PHASE_ENTER;
            fields = f;
            return STOPPED;
        }
        d.phase = PHASE_PAUSE;
        break;
    case 0x24:
        d.loop_start = d.block + 1;
        d.loop_left = le16(b) ? le16(b) : 1;
        d.loop_signal = 0;
        break;
    case 0x25:
        if (d.loop_start != NO_LOOP && d.loop_left > 1 && d.loop_signal) {
            --d.loop_left;
            d.loop_signal = 0;
            d.block = d.loop_start;
            d.phase = PHASE_ENTER;
        } else {
            d.loop_start = NO_LOOP;
        }
        break;
    case 0x2B:
        if (le32(b) >= 1) {
            d.level = b[4] ? 1 : 0;
            d.edge_owed = 0;
        }
        break;
    default: break;  // groups, jumps, calls, text and information: nothing to play
    }
    if (f.last_bits < 1 || f.last_bits > 8) f.last_bits = 8;
    fields = f;
    return SEGMENT;
}

// The next data bit's pulse length (0: no pulse), advancing by half a bit.
uint32_t data_pulse()
{
    tape_deck_record& d = tape_deck;
    const uint8_t byte = image.bytes[d.pos];
    const uint32_t length = (byte & d.bit_mask) ? fields.one : fields.zero;
    if (!d.bit_half) {
        d.bit_half = 1;
        return length;
    }
    d.bit_half = 0;
    d.bit_mask >>= 1;
    const bool last = d.pos + 1 == d.data_end;
    if (!d.bit_mask || (last && d.bit_mask < (1u << (8 - fields.last_bits)))) {
        ++d.pos;
        d.bit_mask = 0x80;
    }
    return length;
}

// Direct recording: the run of equal samples from the current one, as a
// segment at their level.
uint64_t direct_run()
{
    tape_deck_record& d = tape_deck;
    const uint8_t* b = image.bytes.data();
    const uint8_t want = (b[d.pos] & d.bit_mask) ? 1 : 0;
    uint64_t samples = 0;
    while (d.pos < d.data_end) {
        const bool last = d.pos + 1 == d.data_end;
        if (d.bit_mask == 0x80 && !last && b[d.pos] == (want ? 0xFF : 0x00)) {
            samples += 8;
            ++d.pos;
            continue;
        }
        if (((b[d.pos] & d.bit_mask) ? 1 : 0) != want) break;
        ++samples;
        d.bit_mask >>= 1;
        if (!d.bit_mask || (last && d.bit_mask < (1u << (8 - fields.last_bits)))) {
            ++d.pos;
            d.bit_mask = 0x80;
        }
    }
    d.level = want;
    d.edge_owed = 0;
    d.loop_signal = 1;
    return tzx_time(samples * fields.sample);
}

// The pulse stream's next run, in samples; false at its end.
bool stream_run(uint64_t& samples)
{
    tape_deck_record& d = tape_deck;
    const size_t size = image.bytes.size();
    if (d.pos >= size) return false;
    const uint8_t* b = image.bytes.data() + d.pos;
    if (b[0]) {
        samples = b[0];
        d.pos += 1;
        return true;
    }
    if (size - d.pos < 5) return false;
    samples = le32(b + 1);
    d.pos += 5;
    return true;
}

// The next segment of the signal: sets tape_deck.level for it and its
// duration in CPC T-states.
int segment_next(uint64_t& duration)
{
    tape_deck_record& d = tape_deck;
    for (;;) {
        if (steps_left == 0) return STALLED;
        --steps_left;
        switch (d.phase) {
        case PHASE_ENTER:
            if (d.block >= d.block_count) return ENDED;
            if (block_enter() == STOPPED) return STOPPED;
            break;
        case PHASE_PILOT:
            if (d.count == 0 || fields.pilot == 0) {
                d.phase = PHASE_SYNC1;
                break;
            }
            --d.count;
            return pulse(tzx_time(fields.pilot), duration);
        case PHASE_SYNC1:
            d.phase = PHASE_SYNC2;
            if (fields.sync1) return pulse(tzx_time(fields.sync1), duration);
            break;
        case PHASE_SYNC2:
            d.phase = PHASE_DATA;
            if (fields.sync2) return pulse(tzx_time(fields.sync2), duration);
            break;
        case PHASE_DATA: {
            if (d.pos >= d.data_end || (fields.zero == 0 && fields.one == 0)) {
                d.phase = PHASE_PAUSE;
                break;
            }
            // Whole bytes whose pulses are all of length 0 make no signal.
            const uint8_t byte = image.bytes[d.pos];
            if (d.bit_mask == 0x80 && !d.bit_half && d.pos + 1 < d.data_end &&
                ((byte == 0x00 && fields.zero == 0) || (byte == 0xFF && fields.one == 0))) {
                ++d.pos;
                break;
            }
            const uint32_t length = data_pulse();
            if (length) return pulse(tzx_time(length), duration);
            break;
        }
        case PHASE_SEQUENCE: {
            const uint8_t* b = image.bytes.data() + fields.body;
            if (d.count >= b[0]) {
                d.phase = PHASE_NEXT;
                break;
            }
            const uint32_t length = le16(b + 1 + 2 * d.count);
            ++d.count;
            if (length) return pulse(tzx_time(length), duration);
            break;
        }
        case PHASE_DIRECT:
            if (d.pos >= d.data_end) {
                d.phase = PHASE_PAUSE;
                break;
            }
            duration = direct_run();
            return SEGMENT;
        case PHASE_PAUSE: {
            d.phase = PHASE_NEXT;
            if (fields.pause_ms == 0) break;
            const uint32_t total = fields.pause_ms * TAPE_TSTATES_PER_MS;
            d.loop_signal = 1;
            if (d.edge_owed) {
                d.edge_owed = 0;
                d.level ^= 1;
                if (d.level && total > MS_FIRST_PAUSE) {
                    d.count = total - MS_FIRST_PAUSE;
                    d.phase = PHASE_PAUSE_LOW;
                    duration = MS_FIRST_PAUSE;
                    return SEGMENT;
                }
            } else {
                d.level = 0;
            }
            duration = total;
            return SEGMENT;
        }
        case PHASE_PAUSE_LOW:
            d.phase = PHASE_NEXT;
            d.level = 0;
            duration = d.count;
            return SEGMENT;
        case PHASE_STREAM: {
            uint64_t samples;
            if (!stream_run(samples)) return ENDED;
            if (samples == 0) break;
            return pulse(sample_time(samples), duration);
        }
        default:  // PHASE_NEXT
            ++d.block;
            d.phase = PHASE_ENTER;
            break;
        }
    }
}

// The player at the start of the inserted tape; the deck's PLAY and motor
// are left alone.
void player_rewind()
{
    tape_deck_record& d = tape_deck;
    d.kind = image.kind;
    d.block = 0;
    d.block_count = image.kind == TAPE_KIND_TZX ? uint32_t(image.blocks.size()) : image.kind ? 1 : 0;
    d.rate = image.rate;
    d.carry = 0;
    d.phase = image.kind == TAPE_KIND_PULSES ? PHASE_STREAM : PHASE_ENTER;
    d.edge_owed = 0;
    d.bit_half = 0;
    d.bit_mask = 0x80;
    d.count = 0;
    d.pos = 0;
    d.data_end = 0;
    d.loop_start = NO_LOOP;
    d.loop_left = 0;
    d.loop_signal = 0;
    d.level = image.kind == TAPE_KIND_PULSES ? uint8_t(!image.first_level) : 0;
    d.at_end = 0;
    d.held = uint64_t(TAPE_LEAD_IN_MS) * TAPE_TSTATES_PER_MS;  // silence before the first segment
    d.edge_at = cpu_tstates;
}

// running from playing, motor and an inserted tape, at machine time now.
void running_update(uint64_t now)
{
    tape_deck_record& d = tape_deck;
    const uint8_t run = d.kind != TAPE_KIND_NONE && d.playing && d.motor;
    if (run == d.running) return;
    if (run) {
        d.edge_at = now + d.held;
        d.running = 1;
    } else {
        tape_advance(now);
        if (d.running) d.held = d.edge_at - now;
        d.running = 0;
    }
}

void image_insert(tape_image& fresh)
{
    image.kind = fresh.kind;
    image.bytes.swap(fresh.bytes);
    image.blocks.swap(fresh.blocks);
    image.rate = fresh.rate;
    image.first_level = fresh.first_level;
    tape_deck.running = 0;
    player_rewind();
    tape_deck.playing = 1;
    running_update(cpu_tstates);
    ppi_cassette_update();
}

// Opens a regular file for reading (host/file_read.h) and gives its size.
int file_open(const char* path, uint64_t& size)
{
    const int fd = file_open_regular(path);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        close(fd);
        return -1;
    }
    size = uint64_t(st.st_size);
    return fd;
}

int zip_load(const char* path, tape_image& fresh)
{
    const char* entry = zip_find_entry(path, TAPE_ZIP_EXTENSIONS);
    if (!entry) return TAPE_ZIP_FAILED;
    size_t length = 0;
    uint8_t* block = zip_extract_entry(path, entry, &length);
    if (!block) return TAPE_ZIP_FAILED;
    int rc;
    try {
        std::vector<uint8_t> bytes(block, block + length);
        std::free(block);
        block = nullptr;
        rc = image_parse(bytes, fresh);
    } catch (const std::bad_alloc&) {
        std::free(block);
        rc = TAPE_NO_MEMORY;
    }
    return rc;
}

int file_load(const char* path, tape_image& fresh)
{
    uint64_t size = 0;
    const int fd = file_open(path, size);
    if (fd < 0) return TAPE_CANNOT_OPEN;
    uint8_t head[12] = {};
    const ssize_t got = read(fd, head, sizeof head);
    const size_t have = got > 0 ? size_t(got) : 0;
    int rc;
    if (have >= 4 && std::memcmp(head, "PK\x03\x04", 4) == 0) {
        close(fd);
        return zip_load(path, fresh);
    }
    if (is_wav(head, have)) {
        byte_source s{nullptr, 0, 0, fd};
        if (lseek(fd, 0, SEEK_SET) != 0) rc = TAPE_CANNOT_OPEN;
        else rc = wav_parse(s, fresh);
    } else if (size > TAPE_FILE_MAX) {
        rc = TAPE_TOO_LARGE;
    } else {
        // The file's size is only a hint (it may change under us): the
        // signature bytes already read, then up to the size.
        std::vector<uint8_t> bytes(head, head + (have < size ? have : size_t(size)));
        size_t at = bytes.size();
        bytes.resize(static_cast<size_t>(size));
        while (at < bytes.size()) {
            const ssize_t n = read(fd, bytes.data() + at, bytes.size() - at);
            if (n <= 0) break;
            at += size_t(n);
        }
        bytes.resize(at);
        rc = image_parse(bytes, fresh);
    }
    close(fd);
    return rc;
}

}  // namespace

void tape_advance(uint64_t now)
{
    tape_deck_record& d = tape_deck;
    steps_left = ADVANCE_STEPS_MAX;
    while (d.running && d.edge_at <= now) {
        uint64_t duration = 0;
        const int r = segment_next(duration);
        if (r == STALLED) {
            d.edge_at = now + 1;  // the tape slips rather than stall the machine
            return;
        }
        if (r != SEGMENT) {
            // PLAY goes up where the stop or the end is.
            d.playing = 0;
            d.running = 0;
            d.held = 0;
            d.at_end = r == ENDED;
            return;
        }
        d.edge_at += duration;
    }
}

void tape_motor_change(bool on, uint64_t now)
{
    tape_deck.motor = on ? 1 : 0;
    running_update(now);
}

int tape_load(const char* path)
{
    tape_image fresh;
    int rc;
    try {
        rc = file_load(path, fresh);
    } catch (const std::bad_alloc&) {
        rc = TAPE_NO_MEMORY;
    }
    if (rc == TAPE_LOADED) image_insert(fresh);
    return rc;
}

int tape_load_memory(const uint8_t* bytes, size_t size)
{
    tape_image fresh;
    int rc;
    try {
        if (size > TAPE_FILE_MAX && !is_wav(bytes, size)) {
            rc = TAPE_TOO_LARGE;
        } else {
            std::vector<uint8_t> copy(bytes, bytes + size);
            rc = image_parse(copy, fresh);
        }
    } catch (const std::bad_alloc&) {
        rc = TAPE_NO_MEMORY;
    }
    if (rc == TAPE_LOADED) image_insert(fresh);
    return rc;
}

void tape_eject()
{
    tape_image empty;
    image_insert(empty);
    tape_deck.playing = 0;
    running_update(cpu_tstates);
}

void tape_rewind()
{
    if (tape_deck.kind == TAPE_KIND_NONE) return;
    tape_deck.playing = 0;
    running_update(cpu_tstates);
    player_rewind();
    tape_deck.playing = 1;
    running_update(cpu_tstates);
}

void tape_play()
{
    if (tape_deck.kind == TAPE_KIND_NONE) return;
    if (tape_deck.at_end) tape_rewind();
    tape_deck.playing = 1;
    running_update(cpu_tstates);
}

void tape_stop()
{
    tape_deck.playing = 0;
    running_update(cpu_tstates);
}

void tape_position(uint32_t* block, uint32_t* count)
{
    *count = tape_deck.block_count;
    *block = tape_deck.block_count == 0 ? 0 : tape_deck.block < tape_deck.block_count ? tape_deck.block + 1 : tape_deck.block_count;
}
