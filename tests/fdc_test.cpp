// The floppy disc controller through its ports: commands byte by byte with
// the main status handshake, sector data, result phases and the overrun timer,
// on in-memory disks built straight from the drive records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#include <string>

#include "controls/key_mapping.h"
#include "core/machine.h"
#include "core/settings.h"
#include "host/clock.h"
#include "machine_fixture.h"
#include "storage/disk.h"
#include "storage/disk_image.h"
#include "storage/fdc.h"

namespace {

using bytes = std::vector<uint8_t>;

constexpr uint32_t SECTOR_SIZE = 512;

// Byte j of the sector at list index i of a test track.
uint8_t pattern(uint32_t i, uint32_t j) { return uint8_t(i * 0x1F + j * 7 + (j >> 8)); }

// Sends a command byte by byte; every byte must find the controller ready
// for a byte from the CPU (0x80 before the opcode, 0x90 after).
void send(std::initializer_list<uint8_t> command)
{
    bool first = true;
    for (uint8_t b : command) {
        EXPECT_EQ(fdc_main_status(), first ? 0x80 : 0x90) << "before command byte " << int(b);
        fdc_data_write(b);
        first = false;
    }
}

// Drains the execution phase in the read direction, the way the firmware
// polls: a "busy, no byte" status is skipped, a "byte ready" status read.
// Stops after `count` bytes.
bytes read_data_bytes(size_t count = SIZE_MAX)
{
    bytes out;
    for (int guard = 0; guard < 1 << 20 && out.size() < count; ++guard) {
        const uint8_t s = fdc_main_status();
        if (s == 0x50) continue;
        if (s != 0xF0) break;
        out.push_back(fdc_data_read());
    }
    return out;
}

// Feeds bytes in the write direction; returns how many were taken.
size_t write_data_bytes(const bytes& data)
{
    size_t taken = 0;
    for (int guard = 0; guard < 1 << 20 && taken < data.size(); ++guard) {
        const uint8_t s = fdc_main_status();
        if (s == 0x10) continue;
        if (s != 0xB0) break;
        fdc_data_write(data[taken++]);
    }
    return taken;
}

// Reads the result phase; the status must be 0xD0 before each byte.
bytes results()
{
    bytes out;
    while (fdc_main_status() == 0xD0 && out.size() < 16) out.push_back(fdc_data_read());
    EXPECT_EQ(fdc_main_status(), 0x80) << "back in the command phase";
    return out;
}

// Lets the timer run out whatever is in its execution phase, then reads the
// result phase.
bytes results_after_drain()
{
    for (int i = 0; i < 1 << 16 && fdc_state.phase == FDC_PHASE_EXECUTION; ++i) fdc_advance(100000);
    return results();
}

void run_tstates(uint32_t n)
{
    for (; n >= 4; n -= 4) fdc_advance(4);
    if (n) fdc_advance(n);
}

// Fills a track with `count` sectors of `size` bytes, IDs C=cylinder H=0
// R=C1.. N=code, data from pattern().
void make_track(disk_track& t, uint8_t cylinder, uint32_t count = 9, uint32_t size = SECTOR_SIZE, uint8_t code = 2)
{
    std::free(t.data);
    t = disk_track{};
    t.sector_count = count;
    t.size = count * size;
    t.data = static_cast<uint8_t*>(std::malloc(t.size));
    for (uint32_t i = 0; i < count; ++i) {
        disk_sector& s = t.sectors[i];
        s.C = cylinder;
        s.H = 0;
        s.R = uint8_t(0xC1 + i);
        s.N = code;
        s.data = t.data + i * size;
        for (uint32_t j = 0; j < size; ++j) s.data[j] = pattern(i, j);
    }
}

bytes sector_bytes(uint32_t index, uint32_t size = SECTOR_SIZE)
{
    bytes out;
    for (uint32_t j = 0; j < size; ++j) out.push_back(pattern(index, j));
    return out;
}

bytes concat(bytes a, const bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class Fdc : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!work_buffer) work_buffer = static_cast<uint8_t*>(std::malloc(WORK_BUFFER_SIZE));
        cpc_settings.max_format_track = 5990;
        disk_drive_clear(0);
        disk_drive_clear(1);
        fdc_reset();
        // Drive A: a 40-track single-sided disk, tracks 0 and 1 formatted.
        disk_drives[0].track_count = 40;
        make_track(track(0), 0);
        make_track(track(1), 1);
        fdc_motor_write(1);
        fdc_state.flags = 0;  // ready changes drained
    }

    void TearDown() override
    {
        disk_drive_clear(0);
        disk_drive_clear(1);
        fdc_reset();
    }

    static disk_track& track(int cylinder, int side = 0) { return disk_drives[0].tracks[cylinder][side]; }

    // Read-style command (read/write/scan data) on drive A with the sector ID.
    static void data_command(uint8_t op, uint8_t r, uint8_t eot, uint8_t c = 0, uint8_t n = 2, uint8_t dtl = 0xFF,
                             uint8_t unit = 0)
    {
        send({op, unit, c, 0, r, n, eot, 0x2A, dtl});
    }
};

// ---- command table ----

struct opcode_case {
    uint8_t opcode;
    int length;  // command bytes taken, 0 = refused
};

TEST_F(Fdc, OpcodesAcceptedAndRefused)
{
    const opcode_case cases[] = {
        {0x03, 3}, {0x04, 2}, {0x07, 2}, {0x08, 1}, {0x0F, 3}, {0x42, 9}, {0x45, 9}, {0x46, 9},
        {0x49, 9}, {0x4A, 2}, {0x4C, 9}, {0x4D, 6}, {0x51, 9}, {0x59, 9}, {0x5D, 9},
        {0x66, 9},  // Read data with SK
        {0x6C, 9},  // Read deleted data with SK
        {0xC6, 0},  // multi-track
        {0xE6, 0},  // multi-track with SK
        {0x06, 0},  // Read data without MF
        {0x00, 0}, {0x0A, 0}, {0xFF, 0},
    };
    for (const opcode_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "opcode 0x" << std::hex << int(c.opcode));
        fdc_reset();
        fdc_motor_write(0);  // no drive ready: nothing reaches a transfer
        fdc_data_write(c.opcode);
        int taken = 1;
        while (fdc_main_status() == 0x90 && taken < 20) {
            fdc_data_write(0);
            ++taken;
        }
        if (c.length == 0) {
            EXPECT_EQ(results(), bytes{0x80});
        } else {
            EXPECT_EQ(taken, c.length);
            if (fdc_main_status() == 0xD0) results();
            EXPECT_EQ(fdc_state.flags & FDC_FLAG_SKIP, (c.opcode & 0x20) ? 1u : 0u);
        }
    }
}

// ---- seek, recalibrate, sense interrupt status, sense drive status ----

TEST_F(Fdc, SeekIsLimitedAndReportedBySenseInterrupt)
{
    send({0x0F, 0x00, 120});
    EXPECT_EQ(fdc_main_status(), 0x80);  // straight back to the command phase
    EXPECT_EQ(disk_drives[0].current_track, 101u);
    send({0x08});
    EXPECT_EQ(results(), (bytes{0x20, 101}));
    send({0x08});
    EXPECT_EQ(results(), bytes{0x80});

    send({0x07, 0x04});  // recalibrate, head bit set
    send({0x08});
    EXPECT_EQ(results(), (bytes{0x20, 0}));  // head and unit bits are not reported

    // Drive B holds no disk: the head stays, the seek end reports not ready.
    disk_drives[1].current_track = 7;
    send({0x0F, 0x01, 30});
    send({0x08});
    EXPECT_EQ(results(), (bytes{0x69, 7}));
    EXPECT_EQ(disk_drives[1].current_track, 7u);
}

TEST_F(Fdc, ReadyChangeSequenceAfterMotorWrite)
{
    struct {
        uint8_t motor;
        bool disk_b;
        uint8_t st0_a, st0_b;
    } cases[] = {{1, false, 0xC0, 0xC9}, {0, false, 0xC8, 0xC9}, {1, true, 0xC0, 0xC1}, {0, true, 0xC8, 0xC9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "motor " << int(c.motor) << " disk B " << c.disk_b);
        disk_drives[1].track_count = c.disk_b ? 40 : 0;
        disk_drives[0].current_track = 3;
        disk_drives[1].current_track = 5;
        fdc_motor_write(c.motor);
        send({0x08});
        EXPECT_EQ(results(), (bytes{c.st0_a, 3}));
        send({0x08});
        EXPECT_EQ(results(), (bytes{c.st0_b, 5}));
        send({0x08});
        EXPECT_EQ(results(), bytes{0x80});
    }
    // After reset both changes are pending too.
    fdc_reset();
    EXPECT_EQ(fdc_state.flags, FDC_FLAG_READY_CHANGE_A | FDC_FLAG_READY_CHANGE_B);
}

TEST_F(Fdc, SenseDriveStatus)
{
    struct {
        uint8_t unit;
        uint8_t motor;
        uint32_t head_track;
        uint8_t st3;
    } cases[] = {
        {0x00, 1, 0, 0x30},  // ready, track 0
        {0x04, 1, 2, 0x24},  // head bit echoed
        {0x00, 0, 2, 0x00},  // motor off
        {0x01, 1, 0, 0x59},  // drive B empty: WP, TS, T0, unit 1
        {0x05, 0, 9, 0x4D},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "unit " << int(c.unit));
        fdc_motor_write(c.motor);
        disk_drives[c.unit & 1].current_track = c.head_track;
        send({0x04, c.unit});
        EXPECT_EQ(results(), bytes{c.st3});
    }
}

// ---- reading ----

TEST_F(Fdc, SingleSectorReadEndsAtEotWithEn)
{
    data_command(0x46, 0xC1, 0xC1, 0, 2, 0xFF, 0x04);  // head bit on a single-sided disk
    EXPECT_EQ(fdc_main_status(), 0x50);  // first poll: busy, no byte yet
    EXPECT_EQ(fdc_main_status(), 0xF0);
    EXPECT_EQ(read_data_bytes(), sector_bytes(0));
    EXPECT_EQ(results(), (bytes{0x44, 0x80, 0x00, 0, 0, 0xC1, 2}));
    EXPECT_EQ(disk_drives[0].current_head, 1u);
}

TEST_F(Fdc, MultiSectorReadAndSearchFromPosition)
{
    // The search starts where the head is and finds sectors before it on the
    // second pass.
    disk_drives[0].sector_position = 5;
    data_command(0x46, 0xC2, 0xC4);
    EXPECT_EQ(read_data_bytes(), concat(concat(sector_bytes(1), sector_bytes(2)), sector_bytes(3)));
    EXPECT_EQ(results(), (bytes{0x40, 0x80, 0x00, 0, 0, 0xC4, 2}));
    EXPECT_EQ(disk_drives[0].sector_position, 4u);  // just past the last sector read
}

TEST_F(Fdc, NotReadyAndUnformatted)
{
    fdc_motor_write(0);
    data_command(0x46, 0xC1, 0xC1);
    EXPECT_EQ(results(), (bytes{0x48, 0, 0, 0, 0, 0xC1, 2}));
    send({0x4A, 0x00});  // Read ID: only ST0
    EXPECT_EQ(results(), (bytes{0x48, 0, 0, 0, 0, 0, 0}));

    fdc_motor_write(1);
    disk_drives[0].current_track = 5;  // unformatted
    for (uint8_t op : {uint8_t(0x46), uint8_t(0x45), uint8_t(0x42), uint8_t(0x51)}) {
        SCOPED_TRACE(testing::Message() << "opcode 0x" << std::hex << int(op));
        data_command(op, 0xC1, 0xC1, 5);
        EXPECT_EQ(results(), (bytes{0x40, 0x01, 0, 5, 0, 0xC1, 2}));
    }
    send({0x4A, 0x00});  // Read ID repeats the leftover command bytes
    EXPECT_EQ(results(), (bytes{0x40, 0x01, 0, 5, 0, 0xC1, 2}));
}

// Deleted data: sector C2 carries a control mark.
struct deleted_case {
    const char* name;
    uint8_t opcode, r, eot;
    std::vector<int> sectors_read;  // list indices, in order
    bytes result;
};

TEST_F(Fdc, DeletedDataWithSkipClearAndSet)
{
    const deleted_case cases[] = {
        {"read, SK clear: reads the deleted sector and stops", 0x46, 0xC1, 0xC3, {0, 1}, {0x00, 0x00, 0x40, 0, 0, 0xC2, 2}},
        {"read, SK set: skips it", 0x66, 0xC1, 0xC3, {0, 2}, {0x40, 0x80, 0x00, 0, 0, 0xC3, 2}},
        {"read, SK set, deleted sector at EOT", 0x66, 0xC2, 0xC2, {}, {0x00, 0x00, 0x40, 0, 0, 0xC2, 2}},
        {"read deleted on the deleted sector", 0x4C, 0xC2, 0xC2, {1}, {0x40, 0x80, 0x00, 0, 0, 0xC2, 2}},
        {"read deleted, SK clear, normal sector stops", 0x4C, 0xC1, 0xC3, {0}, {0x00, 0x00, 0x40, 0, 0, 0xC1, 2}},
        {"read deleted, SK set, skips normal sectors", 0x6C, 0xC1, 0xC3, {1}, {0x00, 0x00, 0x40, 0, 0, 0xC3, 2}},
    };
    for (const deleted_case& c : cases) {
        SCOPED_TRACE(c.name);
        track(0).sectors[1].st2 = ST2_CM;
        disk_drives[0].sector_position = 0;
        data_command(c.opcode, c.r, c.eot);
        bytes expected;
        for (int i : c.sectors_read) expected = concat(expected, sector_bytes(uint32_t(i)));
        EXPECT_EQ(read_data_bytes(), expected);
        EXPECT_EQ(results(), c.result);
    }
}

TEST_F(Fdc, RecordedErrorsEndTheRead)
{
    track(0).sectors[1].st1 = 0x20 | 0x80;  // DE, and a bit that is never passed on
    track(0).sectors[1].st2 = 0x20 | 0x40;  // DD with CM: CM removed at the end
    data_command(0x46, 0xC1, 0xC5);
    EXPECT_EQ(read_data_bytes().size(), 2 * SECTOR_SIZE);
    // SK clear and CM set make C2 the last sector; ST2 keeps only CM, and the
    // data error drops EN and CM.
    EXPECT_EQ(results(), (bytes{0x40, 0x20, 0x00, 0, 0, 0xC2, 2}));
}

struct search_case {
    const char* name;
    uint8_t cylinder_byte;  // C of every sector on the track
    uint8_t last_cylinder;  // C of the last sector
    uint8_t st2;
};

TEST_F(Fdc, MissingSectorGivesNdWithWcOrBc)
{
    const search_case cases[] = {
        {"right cylinder", 0, 0, 0x00},
        {"wrong cylinder bytes", 3, 3, 0x10},
        {"one bad cylinder byte", 0, 0xFF, 0x02},
        {"wrong and bad: BC wins", 3, 0xFF, 0x02},
    };
    for (const search_case& c : cases) {
        SCOPED_TRACE(c.name);
        for (disk_sector& s : track(0).sectors) s.C = c.cylinder_byte;
        track(0).sectors[8].C = c.last_cylinder;
        disk_drives[0].sector_position = 4;
        data_command(0x46, 0xD5, 0xD5);  // not on the track
        EXPECT_EQ(results(), (bytes{0x40, 0x04, c.st2, 0, 0, 0xD5, 2}));
        EXPECT_EQ(disk_drives[0].sector_position, 0u);  // stopped at the index after two passes
    }
}

TEST_F(Fdc, DtlSetsTheLengthWhenNIsZero)
{
    make_track(track(0), 0, 9, 128, 0);
    struct {
        uint8_t dtl;
        size_t length;
    } cases[] = {{0x40, 64}, {0x7F, 127}, {0x80, 128}, {0xFF, 128}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "DTL " << int(c.dtl));
        data_command(0x46, 0xC3, 0xC3, 0, 0, c.dtl);
        const bytes whole = sector_bytes(2, 128);
        EXPECT_EQ(read_data_bytes(), bytes(whole.begin(), whole.begin() + long(c.length)));
        EXPECT_EQ(results()[1], 0x80);
    }
}

TEST_F(Fdc, TransferWrapsAroundTheTrack)
{
    // The last sector claims 1024 bytes: its own 512, then the first sector's.
    track(0).sectors[8].N = 3;
    data_command(0x46, 0xC9, 0xC9, 0, 3);
    EXPECT_EQ(read_data_bytes(), concat(sector_bytes(8), sector_bytes(0)));
    results();

    // A data pointer left past the block starts at the block.
    track(0).sectors[4].data = track(0).data + track(0).size + 100;
    data_command(0x46, 0xC5, 0xC5);
    EXPECT_EQ(read_data_bytes(), sector_bytes(0));
    results();
}

TEST_F(Fdc, ReadTrackTakesSectorsInListOrder)
{
    track(0).sectors[1].st2 = ST2_CM;  // not a reason to stop
    send({0x42, 0x00, 0, 0, 0x55, 2, 3, 0x2A, 0xFF});
    EXPECT_EQ(read_data_bytes(), concat(concat(sector_bytes(0), sector_bytes(1)), sector_bytes(2)));
    // R counts from 1 and never matches the list's IDs: ND; EN at the count.
    // CM is the last sector's only.
    EXPECT_EQ(results(), (bytes{0x40, 0x84, 0x00, 0, 0, 3, 2}));
}

TEST_F(Fdc, ReadIdCyclesThroughTheList)
{
    for (int i = 0; i < 10; ++i) {
        send({0x4A, 0x00});
        EXPECT_EQ(results(), (bytes{0x00, 0, 0, 0, 0, uint8_t(0xC1 + i % 9), 2})) << "read " << i;
    }
}

// ---- overrun ----

TEST_F(Fdc, OverrunConsumesOneByteEvery512TStates)
{
    data_command(0x46, 0xC1, 0xC2);
    // C1 is the next sector under the head: its first byte comes after the ID
    // field, gap and data mark (60 bytes of 128 T-states), then has its window.
    run_tstates(60 * 128 + 511);
    EXPECT_EQ(fdc_state.bytes_left, SECTOR_SIZE);
    run_tstates(1);
    EXPECT_EQ(fdc_state.bytes_left, SECTOR_SIZE - 1);
    for (int i = 0; i < 10; ++i) fdc_data_read();
    EXPECT_EQ(fdc_state.bytes_left, SECTOR_SIZE - 11);
    run_tstates(508);
    EXPECT_EQ(fdc_state.bytes_left, SECTOR_SIZE - 11);
    run_tstates(4);
    EXPECT_EQ(fdc_state.bytes_left, SECTOR_SIZE - 12);
    run_tstates(512 * 600);
    // The sector ran out at the timer's pace and ends with OR; C2 is not read.
    EXPECT_EQ(results(), (bytes{0x40, 0x10, 0x00, 0, 0, 0xC1, 2}));
    EXPECT_EQ(fdc_state.flags & FDC_FLAG_OVERRUN, 0u);
    run_tstates(100000);  // nothing happens outside the execution phase
    EXPECT_EQ(fdc_main_status(), 0x80);
}

// The first byte of a sector has its window only once a real drive has the
// byte: the sector slots the head passes (200 ms a revolution, shared by the
// track's 9 sectors), the ID field, gap and data mark, then 512 T-states. A
// program that takes it late within that time loses nothing; one T-state
// later the timer has taken it.
TEST_F(Fdc, FirstByteWindowOpensWhenTheSectorIsUnderTheHead)
{
    struct {
        const char* name;
        uint8_t opcode;
        uint32_t position;  // sector under the head at the command
        uint8_t r, eot;
        uint32_t slots;     // sectors passed before the wanted one comes
    } cases[] = {
        {"read, the sector under the head", 0x46, 0, 0xC1, 0xC1, 0},
        {"read, four sectors on", 0x46, 0, 0xC5, 0xC5, 4},
        {"read, round the index", 0x46, 5, 0xC2, 0xC2, 5},
        {"read with SK, past a deleted sector", 0x66, 3, 0xC4, 0xC5, 1},
        {"read track, from the index", 0x42, 3, 0x01, 1, 6},
        {"write, two sectors on", 0x45, 0, 0xC3, 0xC3, 2},
        {"format, a whole revolution to the index", 0x4D, 0, 0, 0, 9},
    };
    for (const auto& c : cases) {
        const uint32_t window = c.slots * 800000 / 9 + 60 * 128 + 512;
        for (const bool late : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (late ? ", one T-state too late" : ", just in time"));
            make_track(track(0), 0);
            track(0).sectors[3].st2 = ST2_CM;  // C4 is deleted
            disk_drives[0].sector_position = c.position;
            if (c.opcode == 0x4D)
                send({0x4D, 0x00, 2, 9, 0x52, 0xE5});
            else
                data_command(c.opcode, c.r, c.eot);
            const uint32_t length = c.opcode == 0x4D ? 4 * 9 : SECTOR_SIZE;
            ASSERT_EQ(fdc_state.bytes_left, length);
            run_tstates(window - 1 + (late ? 1 : 0));
            EXPECT_EQ(fdc_state.bytes_left, late ? length - 1 : length);
            EXPECT_EQ((fdc_state.flags & FDC_FLAG_OVERRUN) != 0, late);
            if (late) {
                results_after_drain();
                continue;
            }
            // The whole sector at the CPU's pace: nothing lost.
            if (c.opcode == 0x4D) {
                bytes ids;
                for (uint8_t i = 0; i < 9; ++i) ids.insert(ids.end(), {0, 0, uint8_t(0xC1 + i), 2});
                EXPECT_EQ(write_data_bytes(ids), ids.size());
                EXPECT_EQ(results()[0], 0x00);
                EXPECT_EQ(track(0).sector_count, 9u);
            } else if (c.opcode == 0x45) {
                EXPECT_EQ(write_data_bytes(bytes(SECTOR_SIZE, 0x5A)), SECTOR_SIZE);
                EXPECT_EQ(results(), (bytes{0x40, 0x80, 0x00, 0, 0, c.eot, 2}));
                EXPECT_EQ(bytes(track(0).sectors[2].data, track(0).sectors[2].data + SECTOR_SIZE), bytes(SECTOR_SIZE, 0x5A));
            } else {
                EXPECT_EQ(read_data_bytes().size(), SECTOR_SIZE);
                EXPECT_EQ(results()[1] & ST1_OR, 0);
            }
        }
    }
}

// A late first byte does not excuse slow bytes after it; and each sector of a
// multi-sector read has its own first-byte window.
TEST_F(Fdc, SlowBytesAfterALateFirstByteStillOverrun)
{
    data_command(0x46, 0xC1, 0xC2);
    EXPECT_EQ(read_data_bytes(SECTOR_SIZE), sector_bytes(0));  // C1 at once
    run_tstates(60 * 128 + 511);                                     // C2's first byte just in time
    bytes got = read_data_bytes(100);
    run_tstates(512);  // too slow: the timer takes byte 100
    got = concat(got, read_data_bytes());
    bytes expected = sector_bytes(1);
    expected.erase(expected.begin() + 100);
    EXPECT_EQ(got, expected);
    EXPECT_EQ(results(), (bytes{0x40, 0x10, 0x00, 0, 0, 0xC2, 2}));
}

// The CPU loop may report the time of many instructions in one call: the
// timer then does what the same time in instruction-sized calls does,
// however many byte windows and sectors it covers.
TEST_F(Fdc, SummedTimeEqualsStepByStep)
{
    // What the timer can change, as text for a readable difference.
    const auto picture = [] {
        std::string out = "phase " + std::to_string(fdc_state.phase) + " flags " + std::to_string(fdc_state.flags) +
                          " position " + std::to_string(disk_drives[0].sector_position);
        if (fdc_state.phase == FDC_PHASE_EXECUTION)
            out += " timeout " + std::to_string(fdc_state.timeout) + " left " + std::to_string(fdc_state.bytes_left) +
                   " offset " + std::to_string(fdc_state.data_offset);
        out += " command";
        for (uint8_t b : fdc_state.command) out += " " + std::to_string(b);
        out += " result";
        for (uint8_t b : fdc_state.result) out += " " + std::to_string(b);
        uint32_t sum = 0;
        for (uint32_t i = 0; i < track(0).size; ++i) sum = sum * 31 + track(0).data[i];
        return out + " data " + std::to_string(sum);
    };
    constexpr uint32_t SECTOR_BY_TIMER = (SECTOR_SIZE - 3) * 512;  // the rest of C1 after 3 CPU bytes
    struct {
        const char* name;
        uint8_t opcode;
        uint32_t total;
    } cases[] = {
        {"read, inside a window", 0x46, 300},
        {"read, exactly one window", 0x46, 512},
        {"read, several windows", 0x46, 512 * 7 + 3},
        {"read, to the overrun's end", 0x46, SECTOR_BY_TIMER + 1000},
        {"write, into the next sector's first-byte window", 0x45, SECTOR_BY_TIMER + 4000},
        {"write, bytes into the next sector", 0x45, SECTOR_BY_TIMER + 60 * 128 + 512 * 4 + 5},
        {"write, two sectors and into a third", 0x45, SECTOR_BY_TIMER + (60 * 128 + 512 * 512) + 9000},
        {"read track, across sectors", 0x42, SECTOR_BY_TIMER + 60 * 128 + 512 * 30},
        {"write, past the command's end", 0x45, 3000000000u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string pictures[2];
        for (int summed = 0; summed < 2; ++summed) {
            make_track(track(0), 0);
            disk_drives[0].sector_position = 0;
            data_command(c.opcode, c.opcode == 0x42 ? 0x01 : 0xC1, c.opcode == 0x42 ? 3 : 0xC3);
            if (c.opcode == 0x45)
                write_data_bytes({1, 2, 3});
            else
                read_data_bytes(3);
            if (summed) {
                fdc_advance(c.total);
            } else {
                // Instruction-sized reports; after the execution phase they do nothing.
                static constexpr uint32_t steps[] = {4, 8, 12, 16, 20, 24};
                uint32_t left = c.total;
                for (int i = 0; left && fdc_state.phase == FDC_PHASE_EXECUTION; ++i) {
                    const uint32_t step = std::min(left, steps[i % 6]);
                    fdc_advance(step);
                    left -= step;
                }
                fdc_advance(left);
            }
            pictures[summed] = picture();
            results_after_drain();
        }
        EXPECT_EQ(pictures[1], pictures[0]);
    }
    // The last case ended the write: all three sectors went, the timer's
    // bytes 0xFF.
    EXPECT_EQ(bytes(fdc_state.result, fdc_state.result + 7), (bytes{0x40, 0x80, 0x00, 0, 0, 0xC3, 2}));
    EXPECT_EQ(bytes(track(0).sectors[0].data, track(0).sectors[0].data + 4), (bytes{1, 2, 3, 0xFF}));
    EXPECT_EQ(track(0).sectors[2].data[SECTOR_SIZE - 1], 0xFF);
}

TEST_F(Fdc, WriteOverrunFillsWithFF)
{
    data_command(0x45, 0xC3, 0xC3);
    EXPECT_EQ(write_data_bytes({1, 2, 3}), 3u);
    run_tstates(512 * 600);
    bytes expected(SECTOR_SIZE, 0xFF);
    expected[0] = 1, expected[1] = 2, expected[2] = 3;
    EXPECT_EQ(bytes(track(0).sectors[2].data, track(0).sectors[2].data + SECTOR_SIZE), expected);
    EXPECT_EQ(results(), (bytes{0x40, 0x80, 0x00, 0, 0, 0xC3, 2}));
    // The write's overrun does not leak into the next read.
    data_command(0x46, 0xC1, 0xC1);
    read_data_bytes();
    EXPECT_EQ(results()[1], 0x80);
}

// ---- writing ----

TEST_F(Fdc, WriteDataAndWriteDeletedData)
{
    bytes data(2 * SECTOR_SIZE);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(0xA5 ^ i);
    track(0).sectors[3].st1 = ST1_DE;  // a rewrite clears the recorded errors
    data_command(0x45, 0xC3, 0xC4);
    EXPECT_EQ(write_data_bytes(data), data.size());
    EXPECT_EQ(results(), (bytes{0x40, 0x80, 0x00, 0, 0, 0xC4, 2}));
    EXPECT_EQ(track(0).sectors[3].st1, 0);
    data_command(0x46, 0xC3, 0xC4);
    EXPECT_EQ(read_data_bytes(), data);
    results();

    data_command(0x49, 0xC5, 0xC5);
    write_data_bytes(bytes(SECTOR_SIZE, 0x11));
    EXPECT_EQ(results()[1], 0x80);
    EXPECT_EQ(track(0).sectors[4].st2, ST2_CM);
    data_command(0x45, 0xD0, 0xD0);
    EXPECT_EQ(results(), (bytes{0x40, 0x04, 0x00, 0, 0, 0xD0, 2}));
}

// ---- format ----

TEST_F(Fdc, FormatTrackLimit)
{
    struct {
        uint8_t sc, n, gpl;
        int32_t limit;
        bool formatted;
    } cases[] = {
        {9, 2, 0x52, 5990, true},     // 9 x 656 = 5904
        {10, 2, 0x52, 5990, false},   // 10 x 656 = 6560
        {10, 2, 0x52, 6560, true},    // the limit is a setting
        {31, 0, 0, 100000, false},    // more sectors than a track holds
        {1, 0xFF, 0, 0x7FFFFFFF, false},  // size code at its limit
        {0, 2, 0x52, 5990, false},    // no sectors
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "SC " << int(c.sc) << " N " << int(c.n) << " GPL " << int(c.gpl));
        cpc_settings.max_format_track = c.limit;
        disk_drives[0].current_track = 1;
        send({0x4D, 0x00, c.n, c.sc, c.gpl, 0xE5});
        bytes ids;
        for (int i = 0; i < c.sc; ++i) ids.insert(ids.end(), {1, 0, uint8_t(0x41 + i), c.n});
        EXPECT_EQ(write_data_bytes(ids), ids.size());
        const bytes r = results();
        ASSERT_EQ(r.size(), 7u);
        EXPECT_EQ(r[0], 0x00);
        if (c.sc) {
            EXPECT_EQ(bytes(r.begin() + 3, r.end()), (bytes{1, 0, uint8_t(0x40 + c.sc), c.n}));
        }
        const disk_track& t = track(1);
        if (!c.formatted) {
            EXPECT_EQ(t.sector_count, 0u);
            EXPECT_EQ(t.size, 0u);
            EXPECT_EQ(t.data, nullptr);
            continue;
        }
        const uint32_t size = 128u << c.n;
        ASSERT_EQ(t.sector_count, c.sc);
        EXPECT_EQ(t.size, c.sc * size);
        for (uint32_t i = 0; i < c.sc; ++i) {
            EXPECT_EQ(t.sectors[i].R, 0x41 + i);
            EXPECT_EQ(t.sectors[i].data, t.data + i * size);
        }
        // The new sectors read back as the filler byte.
        data_command(0x46, 0x43, 0x43, 1, c.n);
        EXPECT_EQ(read_data_bytes(), bytes(size, 0xE5));
        results();
    }
}

// ---- scans ----

TEST_F(Fdc, Scans)
{
    const bytes sector = sector_bytes(0);
    bytes lower = sector, higher = sector, wild(SECTOR_SIZE, 0xFF);
    lower[10] = uint8_t(sector[10] - 1);
    higher[10] = uint8_t(sector[10] + 1);
    struct {
        const char* name;
        uint8_t op;
        const bytes* cpu;
        bytes result;
    } cases[] = {
        {"equal, same bytes", 0x51, &sector, {0x00, 0, 0x08, 0, 0, 0xC1, 2}},
        {"equal, 0xFF matches anything", 0x51, &wild, {0x00, 0, 0x08, 0, 0, 0xC1, 2}},
        {"equal, one byte differs", 0x51, &lower, {0x00, 0, 0x04, 0, 0, 0xC1, 2}},
        // The comparison rule: low-or-equal fails on a lower sector byte,
        // high-or-equal on a higher one.
        {"low or equal, sector byte higher", 0x59, &lower, {0x00, 0, 0x00, 0, 0, 0xC1, 2}},
        {"low or equal, sector byte lower", 0x59, &higher, {0x00, 0, 0x04, 0, 0, 0xC1, 2}},
        {"high or equal, sector byte higher", 0x5D, &lower, {0x00, 0, 0x04, 0, 0, 0xC1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        data_command(c.op, 0xC1, 0xC1, 0, 2, 1);
        EXPECT_EQ(write_data_bytes(*c.cpu), SECTOR_SIZE);
        EXPECT_EQ(results(), c.result);
        EXPECT_EQ(bytes(track(0).sectors[0].data, track(0).sectors[0].data + SECTOR_SIZE), sector);  // nothing stored
    }
    // A failed sector steps R by STP (limited to 2) to the next one.
    data_command(0x51, 0xC1, 0xC5, 0, 2, 9);
    EXPECT_EQ(write_data_bytes(lower), SECTOR_SIZE);
    EXPECT_EQ(write_data_bytes(sector_bytes(2)), SECTOR_SIZE);
    EXPECT_EQ(results(), (bytes{0x00, 0, 0x08, 0, 0, 0xC3, 2}));
}

// ---- bad records ----

TEST_F(Fdc, BadRecordsStayInsideTheBuffers)
{
    // Counts and positions beyond the lists, a track without a block, a
    // size code asking for more than the track holds, a null data pointer.
    disk_track& t = track(0);
    t.sector_count = 200;
    disk_drives[0].sector_position = 1000;
    data_command(0x46, 0xC9, 0xC9, 0, 2);
    EXPECT_EQ(read_data_bytes(), sector_bytes(8));
    results();
    disk_drives[0].sector_position = 1000;
    send({0x4A, 0x00});
    EXPECT_EQ(results()[5], 0xC1);  // position past the list: from the first sector

    t.sectors[2].N = 7;  // 16 KB from a 4.5 KB track
    t.sectors[2].data = nullptr;
    data_command(0x46, 0xC3, 0xC3, 0, 7);
    const bytes data = read_data_bytes();
    ASSERT_EQ(data.size(), 128u << 7);
    EXPECT_EQ(bytes(data.begin(), data.begin() + SECTOR_SIZE), sector_bytes(0));
    results();

    t.sectors[0].N = 0xFF;  // size code at its limit: the 32-bit length is 0
    data_command(0x46, 0xC1, 0xC1, 0, 0xFF);
    EXPECT_LE(read_data_bytes().size(), 1u);
    results();
    t.sectors[0].N = 2;

    disk_drives[0].current_track = 500;  // head beyond the grid: the last cylinder
    make_track(disk_drives[0].tracks[101][0], 101, 2);
    data_command(0x46, 0xC2, 0xC2, 101);
    EXPECT_EQ(read_data_bytes(), sector_bytes(1));
    results();

    std::free(t.data);  // sectors but no block
    t.data = nullptr;
    t.size = 0;
    disk_drives[0].current_track = 0;
    data_command(0x45, 0xC1, 0xC1);
    EXPECT_EQ(write_data_bytes(bytes(SECTOR_SIZE, 0x33)), SECTOR_SIZE);
    results();
    data_command(0x46, 0xC1, 0xC1);
    EXPECT_EQ(read_data_bytes().size(), SECTOR_SIZE);
    results();
}

TEST_F(Fdc, DiskReplacedDuringATransfer)
{
    data_command(0x46, 0xC1, 0xC1);
    for (int i = 0; i < 100; ++i) fdc_data_read();
    disk_drive_clear(0);  // the block is gone; the rest comes from the new one
    disk_drives[0].track_count = 40;
    make_track(track(0), 0, 1, 64);
    EXPECT_EQ(read_data_bytes().size(), SECTOR_SIZE - 100);
    results();
}

// ---- end to end: AMSDOS reads a real disk ----

class FdcMachine : public machine_fixture {
protected:
    void TearDown() override { disk_drive_clear(0); }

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
};

TEST_F(FdcMachine, CatListsTheDiskThroughAmsdos)
{
    const std::string image = std::string(CPC_SHARED_DIR) + "/software/foursome.dsk";
    if (FILE* probe = std::fopen(image.c_str(), "rb"))
        std::fclose(probe);
    else
        GTEST_SKIP() << image << " not found: skipping";
    SKIP_WITHOUT_ROMS(boot(2));
    ASSERT_EQ(disk_image_load(image.c_str(), DISK_DRIVE_A), 0);
    run_frames(150);
    ASSERT_NE(text().find("Ready"), std::string::npos) << text();
    type("cat\n");
    for (int i = 0; i < 200 && text().find("K free") == std::string::npos; ++i) run_frames(5);
    EXPECT_NE(text().find("FOURSOME."), std::string::npos) << text();
    EXPECT_NE(text().find("K free"), std::string::npos) << text();
}

}  // namespace
