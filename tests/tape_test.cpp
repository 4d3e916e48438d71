// Cassette tapes: the readers' edge cases, the deck's timing and motor, and
// tapes made by tests/tape_writer.h loaded by the CPC's own firmware on the
// 464 and the 6128 (in-process, skipped without the ROMs).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "chipset/gate_array.h"
#include "chipset/io.h"
#include "controls/key_mapping.h"
#include "core/z80.h"
#include "host/clock.h"
#include "machine_fixture.h"
#include "storage/tape.h"
#include "tape_writer.h"

using namespace tape_writer;

namespace {

// ---- Helpers: the deck driven by hand ----

// The deck with its motor on at T-state 0 and the tape of bytes inserted.
int deck_start(const std::vector<uint8_t>& bytes)
{
    tape_eject();
    cpu_tstates = 0;
    tape_motor_set(false, 0);
    const int rc = tape_load_memory(bytes.data(), bytes.size());
    tape_motor_set(true, 0);
    return rc;
}

// The edges (level changes) up to machine T-state end, read at every
// segment's end.
struct edge {
    uint64_t at;
    uint8_t level;
};
std::vector<edge> edges_until(uint64_t end)
{
    std::vector<edge> e;
    uint8_t level = tape_deck.level;
    uint64_t t = tape_deck.edge_at;
    while (tape_deck.running && t <= end) {
        const uint8_t now = tape_input_level(t);
        if (now != level) e.push_back({t, now});
        level = now;
        t = tape_deck.edge_at;
    }
    return e;
}

std::vector<uint8_t> tzx(std::initializer_list<std::vector<uint8_t>> blocks)
{
    std::vector<uint8_t> t = tzx_header();
    for (const auto& b : blocks) t.insert(t.end(), b.begin(), b.end());
    return t;
}
std::vector<uint8_t> tone(uint32_t length, uint32_t count)
{
    std::vector<uint8_t> b{0x12};
    put16(b, length);
    put16(b, count);
    return b;
}
std::vector<uint8_t> pause_block(uint32_t ms)
{
    std::vector<uint8_t> b{0x20};
    put16(b, ms);
    return b;
}
std::vector<uint8_t> loop_start(uint32_t n)
{
    std::vector<uint8_t> b{0x24};
    put16(b, n);
    return b;
}
const std::vector<uint8_t> LOOP_END{0x25};

class TapeDeck : public ::testing::Test {
protected:
    void SetUp() override { cpu_tstates = 0; }
    void TearDown() override
    {
        tape_eject();
        tape_motor_set(false, cpu_tstates);
    }
};

// ---- Timing ----

// The recording starts after the cassette's blank leader.
constexpr uint64_t LEAD = uint64_t(TAPE_LEAD_IN_MS) * TAPE_TSTATES_PER_MS;

TEST_F(TapeDeck, PulsesFallOnTheExactCpcTStateWithoutDrift)
{
    // 1000 pulses of 1001 Spectrum T-states: edge k at floor(k * 1001 * 8 / 7).
    ASSERT_EQ(deck_start(tzx({tone(1001, 1000)})), TAPE_LOADED);
    EXPECT_EQ(tape_input_level(LEAD - 1), 0);  // silence up to the recording
    const auto e = edges_until(LEAD + uint64_t(2000) * 1144);
    ASSERT_EQ(e.size(), 1000u);  // one at the start of each pulse
    for (size_t k = 0; k < e.size(); ++k) {
        ASSERT_EQ(e[k].at, LEAD + uint64_t(k) * 1001 * 8 / 7) << k;
        ASSERT_EQ(e[k].level, k % 2 == 0 ? 1 : 0) << k;  // the first pulse starts with an edge up
    }
}

TEST_F(TapeDeck, TheTapeMovesOnlyWhileTheMotorRuns)
{
    ASSERT_EQ(deck_start(tzx({tone(3500, 10)})), TAPE_LOADED);  // pulses of 4000 CPC T-states
    EXPECT_EQ(tape_input_level(LEAD + 1000), 1);
    tape_motor_set(false, LEAD + 3000);       // 1000 T-states of the first pulse left
    EXPECT_FALSE(tape_running());
    EXPECT_EQ(tape_input_level(LEAD + 1000000), 1);  // stands still
    tape_motor_set(true, LEAD + 1000000);
    EXPECT_EQ(tape_input_level(LEAD + 1000999), 1);
    EXPECT_EQ(tape_input_level(LEAD + 1001000), 0);  // the second pulse, 1000 T-states later
    EXPECT_EQ(tape_input_level(LEAD + 1005000), 1);
    // The motor stopped in the blank leader keeps the rest of it.
    ASSERT_EQ(deck_start(tzx({tone(3500, 10)})), TAPE_LOADED);
    tape_motor_set(false, 1000);
    tape_motor_set(true, 50000);
    EXPECT_EQ(tape_input_level(LEAD + 48999), 0);
    EXPECT_EQ(tape_input_level(LEAD + 49000), 1);
}

TEST_F(TapeDeck, PlayStopAndThePortsOfThePpi)
{
    ASSERT_EQ(deck_start(tzx({tone(3500, 10)})), TAPE_LOADED);
    tape_motor_set(false, 0);
    cpu_tstates = LEAD;
    // Port C bit 4 through the PPI (control 0x82: C an output) runs the motor.
    io_write(0xF782, 0x82);
    io_write(0xF600, 0x10);
    EXPECT_TRUE(tape_running());
    io_write(0xF700, 0x08);  // bit set/reset: clear bit 4
    EXPECT_FALSE(tape_running());
    io_write(0xF700, 0x09);  // set bit 4
    EXPECT_TRUE(tape_running());
    cpu_tstates = 2 * LEAD;
    EXPECT_EQ(io_read(0xF500) & 0x80, 0x80);  // the first pulse is high, on port B bit 7
    tape_stop();
    EXPECT_FALSE(tape_running());
    tape_play();
    EXPECT_TRUE(tape_running());
    io_write(0xF782, 0x82);  // a mode word clears port C: the motor stops
    EXPECT_FALSE(tape_running());
    io_write(0xF600, 0x10);
    io_write(0xF78A, 0x8A);  // port C's upper half an input: no motor
    EXPECT_FALSE(tape_running());
}

TEST_F(TapeDeck, StopBlockLetsPlayUpAtItsPlaceAndPlayGoesOn)
{
    ASSERT_EQ(deck_start(tzx({tone(3500, 3), pause_block(0), tone(7000, 2)})), TAPE_LOADED);
    tape_input_level(LEAD + 11999);
    EXPECT_TRUE(tape_running());
    tape_input_level(LEAD + 12000);  // the third pulse ends: the stop block
    EXPECT_FALSE(tape_running());
    EXPECT_EQ(tape_deck.level, 0);  // its closing edge
    uint32_t block, count;
    tape_position(&block, &count);
    EXPECT_EQ(block, 3u);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(tape_input_level(LEAD + 50000), 0);  // the motor is on, yet nothing moves
    cpu_tstates = LEAD + 50000;
    tape_play();
    EXPECT_EQ(tape_input_level(LEAD + 50000), 1);
    EXPECT_EQ(tape_input_level(LEAD + 58000), 0);
    tape_input_level(LEAD + 70000);
    EXPECT_TRUE(tape_deck.at_end);
    EXPECT_FALSE(tape_running());
    tape_rewind();
    tape_position(&block, &count);
    EXPECT_EQ(block, 1u);
    EXPECT_TRUE(tape_running());
    tape_eject();
    tape_position(&block, &count);
    EXPECT_EQ(count, 0u);
    EXPECT_FALSE(tape_running());
}

TEST_F(TapeDeck, PauseHoldsTheClosingEdgeOneMsThenLow)
{
    // Four pulses end low: the closing edge goes up and holds 1 ms, then the
    // pause is low.
    ASSERT_EQ(deck_start(tzx({tone(3500, 4), pause_block(10), tone(3500, 1)})), TAPE_LOADED);
    auto e = edges_until(LEAD + 100000);
    ASSERT_EQ(e.size(), 7u);
    EXPECT_EQ(e[4].at, LEAD + 16000);   // the closing edge, up
    EXPECT_EQ(e[4].level, 1);
    EXPECT_EQ(e[5].at, LEAD + 20000);   // 1 ms later, low
    EXPECT_EQ(e[5].level, 0);
    EXPECT_EQ(e[6].at, LEAD + 56000);   // the next pulse after the 10 ms pause
}

// The edges a whole tape gives.
std::vector<edge> all_edges(const std::vector<uint8_t>& t)
{
    EXPECT_EQ(deck_start(t), TAPE_LOADED);
    return edges_until(UINT64_MAX - 1);
}
bool operator==(const edge& a, const edge& b) { return a.at == b.at && a.level == b.level; }

TEST_F(TapeDeck, BlocksOfOneSignalPlayAlike)
{
    const std::vector<uint8_t> data{0x2C, 0xA5, 0x0F, 0x80};
    // A standard block is a turbo block with the standard timings.
    std::vector<uint8_t> standard{0x10};
    put16(standard, 5);
    put16(standard, uint32_t(data.size()));
    standard.insert(standard.end(), data.begin(), data.end());
    std::vector<uint8_t> turbo{0x11};
    for (uint32_t v : {2168, 667, 735, 855, 1710, 8063}) put16(turbo, v);
    turbo.push_back(8);
    put16(turbo, 5);
    put24(turbo, uint32_t(data.size()));
    turbo.insert(turbo.end(), data.begin(), data.end());
    const auto from_standard = all_edges(tzx({standard}));
    EXPECT_EQ(from_standard.size(), 8063u + 2 + 64 + 1);  // pilot, sync, bits, the closing edge (low)
    EXPECT_EQ(from_standard, all_edges(tzx({turbo})));
    // And a tone, a sequence and pure data (5 bits used of the last byte).
    std::vector<uint8_t> sequence{0x13, 2};
    put16(sequence, 667);
    put16(sequence, 735);
    std::vector<uint8_t> pure{0x14};
    put16(pure, 855);
    put16(pure, 1710);
    pure.push_back(5);
    put16(pure, 5);
    put24(pure, uint32_t(data.size()));
    pure.insert(pure.end(), data.begin(), data.end());
    turbo[13] = 5;
    EXPECT_EQ(all_edges(tzx({tone(2168, 8063), sequence, pure})), all_edges(tzx({turbo})));
    // A direct recording of the same square wave at 1 sample per 5 T-states.
    std::vector<uint8_t> direct{0x15};
    put16(direct, 5);
    put16(direct, 0);
    direct.push_back(8);
    const std::vector<uint32_t> runs{400, 400, 2000, 2400, 8};  // samples high, low, ...
    std::vector<uint8_t> bits;
    size_t n = 0;
    for (size_t r = 0; r < runs.size(); ++r)
        for (uint32_t i = 0; i < runs[r]; ++i, ++n) {
            if (n % 8 == 0) bits.push_back(0);
            if (r % 2 == 0) bits.back() |= uint8_t(0x80 >> (n % 8));
        }
    put24(direct, uint32_t(bits.size()));
    direct.insert(direct.end(), bits.begin(), bits.end());
    std::vector<uint8_t> pulses{0x13, 5};
    for (uint32_t r : runs) put16(pulses, r * 5);
    EXPECT_EQ(all_edges(tzx({direct})), all_edges(tzx({pulses})));
    // The signal level block: the next pulse starts from it (low, so the
    // second pulse rises again, where without it the level would fall).
    EXPECT_EQ(all_edges(tzx({tone(3500, 1), {0x2B, 1, 0, 0, 0, 0}, tone(3500, 1)})).size(), 1u);
    EXPECT_EQ(all_edges(tzx({tone(3500, 1), tone(3500, 1)})).size(), 2u);
}

TEST_F(TapeDeck, EndlessAndHugeTapesPlayWithoutMemoryOrStall)
{
    // A loop of 65535 passes over a tone of 65535 pulses, a loop with no end,
    // a loop with nothing in it, and the longest pauses.
    ASSERT_EQ(deck_start(tzx({loop_start(65535), LOOP_END, loop_start(65535), tone(100, 65535), LOOP_END,
                              loop_start(3), pause_block(65535)})),
              TAPE_LOADED);
    tape_input_level(uint64_t(3600) * TAPE_TSTATES_PER_SECOND);  // an hour at once
    EXPECT_TRUE(tape_running());
    uint32_t block, count;
    tape_position(&block, &count);
    EXPECT_EQ(block, 4u);
    EXPECT_EQ(count, 7u);
    EXPECT_LT(tape_deck.loop_left, 65535u);
}

// ---- Readers: what loads and what does not ----

struct reader_case {
    const char* what;
    std::vector<uint8_t> bytes;
    int result;
    uint32_t blocks;  // for TZX that loads
};

std::vector<uint8_t> with(std::vector<uint8_t> a, std::initializer_list<uint8_t> b)
{
    a.insert(a.end(), b);
    return a;
}

std::vector<uint8_t> wav_header(uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits, uint32_t data)
{
    std::vector<uint8_t> t{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    put32(t, 16);
    put16(t, format);
    put16(t, channels);
    put32(t, rate);
    put32(t, rate * channels * bits / 8);
    put16(t, uint16_t(channels * bits / 8));
    put16(t, bits);
    t.insert(t.end(), {'d', 'a', 't', 'a'});
    put32(t, data);
    return t;
}

std::vector<reader_case> reader_cases()
{
    const std::vector<uint8_t> h = tzx_header();
    std::vector<uint8_t> wav_ok = wav_header(1, 1, 44100, 8, 4);
    wav_ok.insert(wav_ok.end(), {0xC0, 0xC0, 0x40, 0x40});
    std::vector<uint8_t> wav_cut = wav_header(1, 2, 22050, 16, 1000000);
    wav_cut.insert(wav_cut.end(), {0x00, 0x40, 0x00, 0x40, 0x00, 0xC0, 0x00, 0xC0});
    std::vector<uint8_t> csw_v1 = csw_file({4000, 4000, 8000}, 44100, 1, false);
    return {
        {"not a tape", {'h', 'e', 'l', 'l', 'o'}, TAPE_BAD_IMAGE, 0},
        {"empty file", {}, TAPE_BAD_IMAGE, 0},
        {"TZX header cut", std::vector<uint8_t>(h.begin(), h.begin() + 9), TAPE_BAD_IMAGE, 0},
        {"TZX version 2", with({'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 2, 0}, {0x20, 0, 0}), TAPE_UNSUPPORTED, 0},
        {"TZX without blocks", h, TAPE_EMPTY, 0},
        {"TZX block cut in its fixed part", with(h, {0x12, 0x10}), TAPE_EMPTY, 0},
        {"TZX data length past the end", with(h, {0x12, 1, 0, 1, 0, 0x10, 0, 0, 0xFF, 0xFF, 1, 2}), TAPE_LOADED, 1},
        {"TZX turbo length past the end",
         with(h, {0x11, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 8, 0, 0, 0xFF, 0xFF, 0xFF}), TAPE_EMPTY, 0},
        {"TZX unknown block without length ends it", with(h, {0x12, 1, 0, 1, 0, 0x05, 1, 2, 3}), TAPE_LOADED, 1},
        {"TZX unknown block with length is passed", with(h, {0x4B, 2, 0, 0, 0, 7, 7, 0x12, 1, 0, 1, 0}), TAPE_LOADED, 2},
        {"TZX 32-bit length past the end", with(h, {0x19, 0xFF, 0xFF, 0xFF, 0xFF, 0}), TAPE_EMPTY, 0},
        {"TZX zero-length pulses and info", with(h, {0x13, 2, 0, 0, 0, 0, 0x30, 1, 'x', 0x5A, 1, 2, 3, 4, 5, 6, 7, 8, 9}),
         TAPE_LOADED, 3},
        {"CSW 1", csw_v1, TAPE_LOADED, 1},
        {"CSW 2 Z-RLE", csw_file({4000, 4000, 8000}, 44100, 2, true), TAPE_LOADED, 1},
        {"CSW version 3", with(std::vector<uint8_t>(csw_v1.begin(), csw_v1.begin() + 0x17), std::initializer_list<uint8_t>(
                                   {3, 0, 0x44, 0xAC, 1, 0, 0, 0, 0, 1, 1})),
         TAPE_UNSUPPORTED, 0},
        {"CSW header cut", std::vector<uint8_t>(csw_v1.begin(), csw_v1.begin() + 0x1F), TAPE_BAD_IMAGE, 0},
        {"CSW without pulses", std::vector<uint8_t>(csw_v1.begin(), csw_v1.begin() + 0x20), TAPE_EMPTY, 0},
        {"WAV 8-bit mono", wav_ok, TAPE_LOADED, 1},
        {"WAV cut short of its data", wav_cut, TAPE_LOADED, 1},
        {"WAV with 0 channels", wav_header(1, 0, 44100, 8, 0), TAPE_UNSUPPORTED, 0},
        {"WAV with 6 channels", wav_header(1, 6, 44100, 8, 0), TAPE_UNSUPPORTED, 0},
        {"WAV at 1 Hz", wav_header(1, 1, 1, 8, 0), TAPE_UNSUPPORTED, 0},
        {"WAV at 4 GHz", wav_header(1, 1, 0xFFFFFFFF, 16, 0), TAPE_UNSUPPORTED, 0},
        {"WAV of 24-bit samples", wav_header(1, 1, 44100, 24, 0), TAPE_UNSUPPORTED, 0},
        {"WAV of floats", wav_header(3, 1, 44100, 16, 0), TAPE_UNSUPPORTED, 0},
        {"WAV without samples", wav_header(1, 1, 44100, 8, 0), TAPE_EMPTY, 0},
        {"WAV without a data chunk", std::vector<uint8_t>(wav_ok.begin(), wav_ok.begin() + 36), TAPE_BAD_IMAGE, 0},
    };
}

TEST_F(TapeDeck, ReadersTellWhatTheyLoadAndAFailureKeepsTheTape)
{
    const std::vector<uint8_t> good = tzx({tone(3500, 10), tone(3500, 10)});
    for (const reader_case& c : reader_cases()) {
        ASSERT_EQ(deck_start(good), TAPE_LOADED);
        tape_input_level(LEAD + 6000);  // into the second pulse
        const int rc = tape_load_memory(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(rc, c.result) << c.what;
        uint32_t block, count;
        tape_position(&block, &count);
        if (rc == TAPE_LOADED) {
            EXPECT_EQ(count, c.blocks) << c.what;
            EXPECT_EQ(block, 1u) << c.what;
            // What loads plays to its end without trouble.
            tape_motor_set(true, cpu_tstates);
            tape_input_level(uint64_t(600) * TAPE_TSTATES_PER_SECOND);
        } else {
            EXPECT_EQ(count, 2u) << c.what << ": the old tape stays";
            EXPECT_EQ(tape_deck.level, 0) << c.what;
            EXPECT_EQ(tape_input_level(LEAD + 8000), 1) << c.what << ": and plays on";
        }
    }
}

class TapeFiles : public TapeDeck {
protected:
    std::string dir;
    void SetUp() override
    {
        TapeDeck::SetUp();
        char pattern[] = "/tmp/tape_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        TapeDeck::TearDown();
        ASSERT_EQ(std::system(("rm -rf " + dir).c_str()), 0);
    }
    std::string write(const char* name, const std::vector<uint8_t>& bytes)
    {
        const std::string path = dir + "/" + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return path;
    }
};

TEST_F(TapeFiles, FilesZipsAndWhatIsNoTapeFile)
{
    const std::vector<uint8_t> tape = tzx({tone(3500, 10), tone(3500, 10), tone(3500, 10)});
    EXPECT_EQ(tape_load(write("a.cdt", tape).c_str()), TAPE_LOADED);
    uint32_t block, count;
    tape_position(&block, &count);
    EXPECT_EQ(count, 3u);
    // A zip holding a readme and the tape.
    write("GAME.CDT", tape);
    write("README.TXT", {'h', 'i'});
    ASSERT_EQ(std::system(("cd " + dir + " && zip -q game.zip README.TXT GAME.CDT").c_str()), 0);
    tape_eject();
    EXPECT_EQ(tape_load((dir + "/game.zip").c_str()), TAPE_LOADED);
    tape_position(&block, &count);
    EXPECT_EQ(count, 3u);
    ASSERT_EQ(std::system(("cd " + dir + " && zip -q text.zip README.TXT").c_str()), 0);
    EXPECT_EQ(tape_load((dir + "/text.zip").c_str()), TAPE_ZIP_FAILED);
    // A WAV read from its file, in chunks.
    const cpc_file f{"W", TYPE_BINARY, 0x4000, 0x4000, std::vector<uint8_t>(300, 0x55)};
    EXPECT_EQ(tape_load(write("a.wav", wav_file(file_pulses(f, 1333), 44100, true)).c_str()), TAPE_LOADED);
    EXPECT_EQ(tape_deck.kind, TAPE_KIND_PULSES);
    EXPECT_EQ(tape_load((dir + "/missing.cdt").c_str()), TAPE_CANNOT_OPEN);
    EXPECT_EQ(tape_load(dir.c_str()), TAPE_CANNOT_OPEN);  // a directory
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    EXPECT_EQ(tape_load((dir + "/fifo").c_str()), TAPE_CANNOT_OPEN);  // no writer: must not block
    // A file past the limit is refused by its size, without reading it.
    const std::string big = dir + "/big.cdt";
    ASSERT_EQ(truncate(write("big.cdt", tzx_header()).c_str(), off_t(TAPE_FILE_MAX) + 1), 0);
    EXPECT_EQ(tape_load(big.c_str()), TAPE_TOO_LARGE);
    tape_position(&block, &count);
    EXPECT_EQ(count, 1u) << "the WAV stays";
}

// ---- The firmware loads what the writer makes ----

// A BASIC program: 10 PRINT "HELLO FROM TAPE".
cpc_file basic_program()
{
    const char text[] = "\"HELLO FROM TAPE\"";
    std::vector<uint8_t> line{0, 0, 10, 0, 0xBF, ' '};  // length, line 10, PRINT
    line.insert(line.end(), text, text + sizeof text - 1);
    line.push_back(0);
    line[0] = uint8_t(line.size());
    line.insert(line.end(), {0, 0});  // end of program
    return {"HELLO", TYPE_BASIC, 0x0170, 0, line};
}

// A binary of five 2 KB blocks at 0x4000 whose code adds up its data and
// prints "SUM OK" or "SUM BAD".
cpc_file binary_program()
{
    constexpr uint16_t load = 0x4000, data = 0x4100, data_length = 0x2200;
    std::vector<uint8_t> d(0x100 + data_length, 0);
    uint32_t seed = 12345;
    uint16_t sum = 0;
    for (size_t i = 0x100; i < d.size(); ++i) {
        seed = seed * 1103515245u + 12345u;
        d[i] = uint8_t(seed >> 16);
        sum = uint16_t(sum + d[i]);
    }
    const uint16_t ok = load + 0x80, bad = load + 0x90;
    const std::vector<uint8_t> code = {
        0x21, uint8_t(data), uint8_t(data >> 8),                // LD HL,data
        0x01, uint8_t(data_length), uint8_t(data_length >> 8),  // LD BC,length
        0x11, 0x00, 0x00,                                       // LD DE,0
        0x7E, 0x83, 0x5F, 0x30, 0x01, 0x14,                     // sum: LD A,(HL); ADD A,E; LD E,A; JR NC,+1; INC D
        0x23, 0x0B, 0x78, 0xB1, 0x20, 0xF3,                     // INC HL; DEC BC; LD A,B; OR C; JR NZ,sum
        0x21, uint8_t(sum), uint8_t(sum >> 8),                  // LD HL,expected
        0xB7, 0xED, 0x52,                                       // OR A; SBC HL,DE
        0x21, uint8_t(ok), uint8_t(ok >> 8),                    // LD HL,ok
        0x28, 0x03,                                             // JR Z,print
        0x21, uint8_t(bad), uint8_t(bad >> 8),                  // LD HL,bad
        0x7E, 0xB7, 0x28, 0x06,                                 // print: LD A,(HL); OR A; JR Z,done
        0xCD, 0x5A, 0xBB, 0x23, 0x18, 0xF6,                     // CALL TXT OUTPUT; INC HL; JR print
        0x18, 0xFE,                                             // done: JR done
    };
    std::copy(code.begin(), code.end(), d.begin());
    const char ok_text[] = "SUM OK", bad_text[] = "SUM BAD";
    std::copy(ok_text, ok_text + sizeof ok_text, d.begin() + 0x80);
    std::copy(bad_text, bad_text + sizeof bad_text, d.begin() + 0x90);
    return {"PATTERN", TYPE_BINARY, load, load, d};
}

class TapeLoad : public machine_fixture {
protected:
    void TearDown() override { tape_eject(); }

    void type(const char* text)
    {
        controls_reset();
        keyboard_release_all();
        typed_text_start(text, 1);
        for (int i = 0; i < 400 && typed_text_active(); ++i) {
            run_frames(1);
            clock_delay_ms(20);
            controls_frame_update();
        }
        ASSERT_FALSE(typed_text_active());
    }

    // Runs until the screen shows what, at most seconds of emulated time.
    bool wait_for(const char* what, int seconds)
    {
        for (int i = 0; i < seconds * 5; ++i) {
            if (text().find(what) != std::string::npos) return true;
            run_frames(10);
        }
        return text().find(what) != std::string::npos;
    }

    // Boots the model, inserts the tape and starts it as the user would;
    // false (with the test failed) when the firmware never asks for PLAY.
    bool start(int model, const std::vector<uint8_t>& tape)
    {
        if (!boot(model)) return false;
        if (model == 0) {
            // A plain 464: no disc ROM in slot 7.
            std::free(rom_slots[7]);
            rom_slots[7] = nullptr;
            cpc_settings.rom_slot_names[7][0] = 0;
            machine_reset();
        }
        EXPECT_TRUE(wait_for("Ready", 5)) << text();
        EXPECT_EQ(tape_load_memory(tape.data(), tape.size()), TAPE_LOADED);
        if (model != 0) type("|TAPE\n");
        type("RUN\"\n");
        EXPECT_TRUE(wait_for("Press PLAY then any key:", 5)) << text();
        type(" ");
        return true;
    }
};

// One way to make the tape of a program.
enum tape_form { TURBO_1000, TURBO_2000, PURE_1500, CSW1, CSW2, WAV8, WAV16 };

std::vector<uint8_t> make_tape(const cpc_file& f, tape_form form)
{
    constexpr uint32_t ZERO_1500_BAUD = 778;  // 222 us
    constexpr uint32_t CPC_ZERO_2000_BAUD = 667;  // the same in CPC T-states
    switch (form) {
    case TURBO_1000: return tzx_turbo_file(f, ZERO_1000_BAUD);
    case TURBO_2000: return tzx_turbo_file(f, ZERO_2000_BAUD);
    case PURE_1500: return tzx_pure_file(f, ZERO_1500_BAUD);
    case CSW1: return csw_file(file_pulses(f, CPC_ZERO_2000_BAUD), 44100, 1, false);
    case CSW2: return csw_file(file_pulses(f, CPC_ZERO_2000_BAUD), 44100, 2, true);
    case WAV8: return wav_file(file_pulses(f, CPC_ZERO_2000_BAUD), 44100, false);
    default: return wav_file(file_pulses(f, CPC_ZERO_2000_BAUD), 22050, true);
    }
}

struct load_case {
    const char* name;
    int model;        // 0 464, 2 6128
    bool binary;      // the five-block binary, else the BASIC program
    tape_form form;
};

void PrintTo(const load_case& c, std::ostream* os) { *os << c.name; }

class TapeLoadRuns : public TapeLoad, public ::testing::WithParamInterface<load_case> {};

TEST_P(TapeLoadRuns, TheFirmwareLoadsAndRunsTheProgram)
{
    const load_case& c = GetParam();
    const cpc_file f = c.binary ? binary_program() : basic_program();
    SKIP_WITHOUT_ROMS(start(c.model, make_tape(f, c.form)));
    EXPECT_TRUE(wait_for(c.binary ? "SUM OK" : "HELLO FROM TAPE", 150)) << text();
    EXPECT_EQ(text().find("SUM BAD"), std::string::npos) << text();
    EXPECT_EQ(text().find("Read error"), std::string::npos) << text();
    if (c.binary) {
        // Every byte of the five blocks is where the header put it.
        const uint8_t* ram = ram_base;
        EXPECT_TRUE(std::equal(f.data.begin(), f.data.end(), ram + f.load));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tapes, TapeLoadRuns,
    ::testing::Values(load_case{"Basic464Turbo1000", 0, false, TURBO_1000},
                      load_case{"Binary464Turbo2000", 0, true, TURBO_2000},
                      load_case{"Basic6128Turbo1000", 2, false, TURBO_1000},
                      load_case{"Binary6128Turbo2000", 2, true, TURBO_2000},
                      load_case{"Basic6128PureBlocks1500", 2, false, PURE_1500},
                      load_case{"Binary464PureBlocks1500", 0, true, PURE_1500},
                      load_case{"Basic464Csw1", 0, false, CSW1},
                      load_case{"Binary6128Csw2", 2, true, CSW2},
                      load_case{"Basic6128Wav8Mono", 2, false, WAV8},
                      load_case{"Binary464Wav16Stereo", 0, true, WAV16}),
    [](const ::testing::TestParamInfo<load_case>& i) { return std::string(i.param.name); });

TEST_F(TapeLoad, AWrongCrcGivesTheFirmwaresReadError)
{
    SKIP_WITHOUT_ROMS(start(0, tzx_turbo_file(basic_program(), ZERO_1000_BAUD, true)));
    EXPECT_TRUE(wait_for("Read error", 40)) << text();
    EXPECT_EQ(text().find("HELLO FROM TAPE"), std::string::npos) << text();
}

}  // namespace
