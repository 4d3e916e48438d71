// The uPD765 floppy disc controller: command table, phases, sector search,
// the command handlers and the overrun timer.
//
// Each command is a row of the command table: its length, result count,
// direction, the handler that runs when its last byte arrives, and the step
// that ends each transferred sector. The data commands share a common start
// (drive, ready test, ST0, active track) and the end-of-command rule. A write
// that the timer had to complete ends without reporting the overrun.
//
// Every index into a disk record is checked here, whatever the record holds:
// sector counts are limited to the sector list, the head to the track grid,
// a sector's data pointer outside its track's block starts at the block, and
// transfers wrap at the block's end. The transfer position is an offset that
// is checked against the block on every byte, so a disk replaced in the
// middle of a command cannot leave it pointing into freed memory. A track
// without a block transfers through a one-byte dummy.
#include "storage/fdc.h"

#include <cstdlib>
#include <cstring>

#include "core/machine.h"
#include "core/settings.h"

fdc_registers fdc_state;
disk_drive disk_drives[2];
uint32_t disk_change_count;

void disk_drive_clear(int drive)
{
    disk_drive& d = disk_drives[drive & 1];
    for (auto& cylinder : d.tracks)
        for (disk_track& t : cylinder) std::free(t.data);
    std::memset(&d, 0, sizeof d);
    ++disk_change_count;
}

namespace {

fdc_registers& f = fdc_state;

// Command byte positions of the data commands.
constexpr int CMD_UNIT = 1;  // bit 0 drive, bit 2 head
constexpr int CMD_C = 2;
constexpr int CMD_H = 3;
constexpr int CMD_R = 4;
constexpr int CMD_N = 5;
constexpr int CMD_EOT = 6;
constexpr int CMD_DTL = 8;  // STP for the scans
// Format track.
constexpr int FMT_N = 2;
constexpr int FMT_SC = 3;
constexpr int FMT_GPL = 4;
constexpr int FMT_D = 5;

// Result byte positions.
constexpr int RES_ST0 = 0;
constexpr int RES_ST1 = 1;
constexpr int RES_ST2 = 2;
constexpr int RES_C = 3;

constexpr uint8_t SK_BIT = 0x20;  // skip deleted data, in the opcode

constexpr uint8_t OP_READ_TRACK = 0x42;
constexpr uint8_t OP_WRITE_DELETED = 0x49;
constexpr uint8_t OP_READ_DELETED = 0x4C;
constexpr uint8_t OP_FORMAT_TRACK = 0x4D;
constexpr uint8_t OP_SCAN_EQUAL = 0x51;
constexpr uint8_t OP_SCAN_LOW = 0x59;
constexpr uint8_t OP_SCAN_HIGH = 0x5D;

uint8_t dummy_block[1];  // stands in for a track that has no data block

uint8_t& st0() { return f.result[RES_ST0]; }
uint8_t& st1() { return f.result[RES_ST1]; }
uint8_t& st2() { return f.result[RES_ST2]; }
uint8_t& cmd_r() { return f.command[CMD_R]; }

disk_drive& drive() { return disk_drives[f.active_drive & 1]; }

uint32_t sector_count(const disk_track& t)
{
    return t.sector_count < uint32_t(DISK_MAX_SECTORS) ? t.sector_count : uint32_t(DISK_MAX_SECTORS);
}

// The drive's sector position, 0 when it is not on the track's list.
uint32_t position(const disk_drive& d, const disk_track& t)
{
    return d.sector_position < sector_count(t) ? d.sector_position : 0;
}

disk_sector& current_sector() { return f.active_track->sectors[position(drive(), *f.active_track)]; }

// ---- phase changes ----

void enter_command_phase()
{
    f.phase = FDC_PHASE_COMMAND;
    f.byte_index = 0;
}

void enter_result_phase()
{
    f.phase = FDC_PHASE_RESULT;
    f.byte_index = 0;
}

// Every ending of a data command: C, H, R, N from the command, result phase.
void finish()
{
    std::memcpy(&f.result[RES_C], &f.command[CMD_C], 4);
    enter_result_phase();
}

void fail(uint8_t st1_bit)
{
    st0() |= ST0_ABNORMAL;
    st1() |= st1_bit;
    finish();
}

// End of a command at EOT or on an error recorded by the sector itself.
void end_of_command()
{
    st0() |= ST0_ABNORMAL;
    st1() |= ST1_EN;
    if (f.command[0] != OP_READ_TRACK && ((st1() & 0x7F) || (st2() & 0x7F))) {
        st1() &= uint8_t(~ST1_EN);
        if ((st1() & ST1_DE) || (st2() & ST2_DD))
            st2() &= uint8_t(~ST2_CM);
        else if (st2() & ST2_CM)
            st0() &= uint8_t(~0xC0);  // deleted data read to EOT: normal termination
    }
    finish();
}

// ---- common start of the drive commands ----

// Chooses the drive, clears the results and builds ST0. Returns whether the
// drive is ready; a data command that finds it not ready is in the result
// phase already (with C, H, R, N from the command when fill_chrn is set).
bool drive_start(bool data_command, bool fill_chrn = true)
{
    f.active_drive = f.command[CMD_UNIT] & 1;
    std::memset(f.result, 0, sizeof f.result);
    st0() = f.command[CMD_UNIT] & (ST0_HEAD | ST0_UNIT);
    disk_drive& d = drive();
    if (d.track_count == 0 || !f.motor) {
        st0() |= ST0_ABNORMAL | ST0_NOT_READY;
        if (data_command) {
            if (fill_chrn) std::memcpy(&f.result[RES_C], &f.command[CMD_C], 4);
            enter_result_phase();
        }
        return false;
    }
    if (data_command) {
        const uint32_t head = (f.command[CMD_UNIT] >> 2) & 1;
        const uint32_t side = d.double_sided ? head : 0;
        d.current_head = head;
        const uint32_t cylinder = d.current_track < uint32_t(DISK_MAX_TRACKS) ? d.current_track : DISK_MAX_TRACKS - 1;
        f.active_track = &d.tracks[cylinder][side];
        f.flags &= ~FDC_FLAG_OVERRUN;  // an overrun of an earlier write must not leak in
        f.search_slots = 0;
    }
    return true;
}

// ---- sector search ----

// Looks for the ID in command bytes 2..5 from the drive's sector position on,
// until the index has passed twice. Records WC and BC in ST2, and adds the
// sectors passed over before the found one to search_slots.
bool sector_search()
{
    disk_drive& d = drive();
    const disk_track& t = *f.active_track;
    const uint32_t count = sector_count(t);
    if (count == 0) return false;
    uint32_t pos = position(d, t);
    int passes = 0;
    for (uint32_t passed = 0;; ++passed) {
        const disk_sector& s = t.sectors[pos];
        if (s.C == f.command[CMD_C] && s.H == f.command[CMD_H] && s.R == f.command[CMD_R] &&
            s.N == f.command[CMD_N]) {
            st2() &= uint8_t(~(ST2_WC | ST2_BC));
            d.sector_position = pos;
            f.search_slots += passed;
            return true;
        }
        if (s.C == 0xFF)
            st2() |= ST2_BC;
        else if (s.C != f.command[CMD_C])
            st2() |= ST2_WC;
        if (++pos >= count) {
            pos = 0;
            if (++passes > 1) break;
        }
    }
    if (st2() & ST2_BC) st2() &= uint8_t(~ST2_WC);
    d.sector_position = pos;
    return false;
}

// ---- transfers ----

// The block the current transfer moves through, and its size: the active
// track's data block, or the work buffer for Format track's IDs. Looked up on
// every byte so that a disk replaced during a transfer leaves nothing dangling.
uint8_t* transfer_block(uint32_t& size)
{
    if (f.command[0] == OP_FORMAT_TRACK) {
        size = 4u * f.command[FMT_SC];
        if (work_buffer && size) return work_buffer;
    } else if (f.active_track && f.active_track->data && f.active_track->size) {
        size = f.active_track->size;
        return f.active_track->data;
    }
    size = sizeof dummy_block;
    return dummy_block;
}

// The byte at the transfer offset; an offset past the block wraps first.
uint8_t& transfer_byte()
{
    uint32_t size;
    uint8_t* block = transfer_block(size);
    if (f.data_offset >= size) f.data_offset = 0;
    return block[f.data_offset];
}

// T-states from the start of a transfer until a real drive has its first
// byte: the sector slots the head passes on the way (a revolution shared by
// the track's sectors; a whole one on an unformatted track), then the wanted
// sector's ID field, gap and data mark.
int32_t first_byte_time(uint32_t slots)
{
    const uint32_t count = f.active_track ? sector_count(*f.active_track) : 0;
    const uint32_t passed = count ? uint32_t(uint64_t(FDC_REVOLUTION) * (slots < count ? slots : count) / count)
                                  : uint32_t(FDC_REVOLUTION);
    return int32_t(passed) + FDC_ID_TO_DATA;
}

// Starts moving `length` bytes from `start`; a start outside the block begins
// at the block.
//
// The CPU may take the first byte at once (the model has no rotation for it
// to wait on), but its overrun window opens only when a real drive would have
// the byte: after the search has brought the sector's data field under the
// head, which takes from about 2 ms (the next sector's ID, gap and data mark)
// up to a revolution. A loader that does other work between the command and
// its first read gets no overrun then, as on the real machine. Writes, scans
// and Format track alike: the chip asks for their first byte at that point.
void transfer_start(const uint8_t* start, uint32_t length)
{
    uint32_t size;
    const uintptr_t b = reinterpret_cast<uintptr_t>(transfer_block(size));
    const uintptr_t s = reinterpret_cast<uintptr_t>(start);
    f.data_offset = (start && s >= b && s - b < size) ? uint32_t(s - b) : 0;
    f.bytes_left = length;
    f.timeout = first_byte_time(f.search_slots) + FDC_BYTE_TIMEOUT;
    f.search_slots = 0;
    f.status_delay = 1;
    f.phase = FDC_PHASE_EXECUTION;
}

uint32_t size_from_code(uint32_t n) { return n < 25 ? 128u << n : 0; }  // 32-bit like the chip's counter

// Transfer of the sector at the drive's position, with the DTL rule when N is 0.
void sector_transfer_start(bool dtl_rule)
{
    uint32_t length;
    const uint8_t n = f.command[CMD_N];
    if (n != 0 || !dtl_rule)
        length = size_from_code(n);
    else
        length = f.command[CMD_DTL] < 128 ? f.command[CMD_DTL] : 128;
    transfer_start(current_sector().data, length);
}

// Moves the pointer on, wrapping at the end of the block; returns true when
// the sector is complete.
bool byte_moved()
{
    ++f.data_offset;  // wrapped at the next access
    if (f.bytes_left <= 1) {
        f.bytes_left = 0;
        return true;
    }
    --f.bytes_left;
    return false;
}

// ---- Read data, Read deleted data ----

// A found sector: status from its record, then the deleted-data rule. Skipped
// sectors step R by `step` and search again.
void read_found(uint8_t step, bool dtl_rule, void (*start)())
{
    for (int skips = 0;; ++skips) {
        const disk_sector& s = current_sector();
        st1() = s.st1 & (ST1_DE | ST1_ND | ST1_MA);
        st2() = s.st2 & (ST2_CM | ST2_DD | ST2_MD);
        if (f.command[0] == OP_READ_DELETED) st2() ^= ST2_CM;
        const bool deleted = st2() & ST2_CM;
        st2() &= ST2_CM;
        if (!(f.flags & FDC_FLAG_SKIP)) {
            if (deleted) f.command[CMD_EOT] = cmd_r();
            break;
        }
        if (!deleted) break;
        if (cmd_r() == f.command[CMD_EOT]) {
            end_of_command();
            return;
        }
        cmd_r() = uint8_t(cmd_r() + step);
        // A step of 0 would find the same sector for ever.
        if (skips > 255 || !sector_search()) {
            fail(ST1_ND);
            return;
        }
    }
    sector_transfer_start(dtl_rule);
    if (start) start();
}

void read_data_sector_done()
{
    drive().sector_position++;
    if (f.flags & FDC_FLAG_OVERRUN) {
        f.flags &= ~FDC_FLAG_OVERRUN;
        fail(ST1_OR);
    } else if ((st1() & 0x31) || (st2() & 0x21)) {
        end_of_command();
    } else if (cmd_r() == f.command[CMD_EOT]) {
        end_of_command();
    } else {
        cmd_r()++;
        if (!sector_search())
            fail(ST1_ND);
        else
            read_found(1, true, nullptr);
    }
}

void read_data()
{
    if (!drive_start(true)) return;
    if (sector_count(*f.active_track) == 0) return fail(ST1_MA);
    if (!sector_search()) return fail(ST1_ND);
    read_found(1, true, nullptr);
}

// ---- Read track ----

// Takes the sector at the drive's position without a search.
void read_track_sector()
{
    const disk_sector& s = current_sector();
    if (s.C != f.command[CMD_C] || s.H != f.command[CMD_H] || s.R != f.command[CMD_R] || s.N != f.command[CMD_N])
        st1() |= ST1_ND;
    st2() &= uint8_t(~ST2_CM);
    st1() |= s.st1 & (ST1_DE | ST1_ND | ST1_MA);
    st2() |= s.st2 & (ST2_CM | ST2_DD | ST2_MD);
    sector_transfer_start(true);
}

void read_track_sector_done()
{
    disk_drive& d = drive();
    d.sector_position++;
    if (--f.command[CMD_EOT] == 0) {
        st0() |= ST0_ABNORMAL;
        st1() |= ST1_EN;
        finish();
        return;
    }
    if (d.sector_position >= sector_count(*f.active_track)) d.sector_position = 0;
    cmd_r()++;
    read_track_sector();
}

void read_track()
{
    if (!drive_start(true)) return;
    const uint32_t count = sector_count(*f.active_track);
    if (count == 0) return fail(ST1_MA);
    cmd_r() = 1;
    // The read starts at the index, with the first sector of the list.
    f.search_slots = (count - position(drive(), *f.active_track)) % count;
    drive().sector_position = 0;
    read_track_sector();
}

// ---- Write data, Write deleted data ----

// The disk is written from here on: it has changes to keep.
void disk_written()
{
    drive().modified = 1;
    ++disk_change_count;
}

void write_found()
{
    disk_written();
    disk_sector& s = current_sector();
    s.st1 = 0;
    s.st2 = f.command[0] == OP_WRITE_DELETED ? ST2_CM : 0;
    sector_transfer_start(true);
}

void write_data_sector_done()
{
    f.flags &= ~FDC_FLAG_OVERRUN;  // a write ends without reporting the timer's bytes
    if (cmd_r() == f.command[CMD_EOT]) {
        st0() |= ST0_ABNORMAL;
        st1() |= ST1_EN;
        finish();
        return;
    }
    cmd_r()++;
    if (!sector_search()) return fail(ST1_ND);
    write_found();
}

void write_data()
{
    if (!drive_start(true)) return;
    if (sector_count(*f.active_track) == 0) return fail(ST1_MA);
    if (!sector_search()) return fail(ST1_ND);
    write_found();
}

// ---- Scans ----

void scan_armed()
{
    f.flags &= ~FDC_FLAG_SCAN_FAILED;
    st2() |= ST2_SH;
}

void scan_sector_done()
{
    f.flags &= ~FDC_FLAG_OVERRUN;
    if (!(f.flags & FDC_FLAG_SCAN_FAILED)) return finish();
    if (cmd_r() == f.command[CMD_EOT]) {
        st2() |= ST2_SN;
        return finish();
    }
    cmd_r() = uint8_t(cmd_r() + f.command[CMD_DTL]);
    if (!sector_search()) return fail(ST1_ND);
    read_found(f.command[CMD_DTL], false, scan_armed);
}

void scan()
{
    if (!drive_start(true)) return;
    if (sector_count(*f.active_track) == 0) return fail(ST1_MA);
    if (f.command[CMD_DTL] > 2) f.command[CMD_DTL] = 2;
    f.flags |= FDC_FLAG_SCAN;
    if (!sector_search()) return fail(ST1_ND);
    read_found(f.command[CMD_DTL], false, scan_armed);
}

// One CPU byte against the sector byte; 0xFF matches anything.
void scan_compare(uint8_t cpu)
{
    if (cpu == 0xFF) return;
    const uint8_t disk = transfer_byte();
    if (disk == cpu) return;
    st2() &= uint8_t(~ST2_SH);
    const uint8_t op = f.command[0];
    if (op == OP_SCAN_EQUAL || (op == OP_SCAN_LOW && disk < cpu) || (op == OP_SCAN_HIGH && disk > cpu))
        f.flags |= FDC_FLAG_SCAN_FAILED;
}

// ---- Read ID ----

void read_id()
{
    if (!drive_start(true, false)) return;
    disk_track& t = *f.active_track;
    if (sector_count(t) == 0) return fail(ST1_MA);
    disk_drive& d = drive();
    const uint32_t pos = position(d, t);
    const disk_sector& s = t.sectors[pos];
    f.result[RES_C + 0] = s.C;
    f.result[RES_C + 1] = s.H;
    f.result[RES_C + 2] = s.R;
    f.result[RES_C + 3] = s.N;
    d.sector_position = pos + 1;
    enter_result_phase();
}

// ---- Format track ----

// After the 4 x SC ID bytes: a new block filled with D, when the track fits.
void format_done()
{
    f.flags &= ~FDC_FLAG_OVERRUN;
    disk_track& t = *f.active_track;
    std::free(t.data);
    t.data = nullptr;
    t.size = 0;
    t.sector_count = 0;
    t.size_code = 0;
    t.gap3 = f.command[FMT_GPL];
    t.filler = f.command[FMT_D];
    disk_written();

    const uint32_t count = f.command[FMT_SC];
    const uint32_t n = f.command[FMT_N];
    const uint64_t size = n < 32 ? uint64_t(128) << n : uint64_t(1) << 40;
    const uint64_t limit = uint64_t(cpc_settings.max_format_track > 0 ? cpc_settings.max_format_track : 0);
    const bool fits = work_buffer && count <= uint32_t(DISK_MAX_SECTORS) &&
                      count * (f.command[FMT_GPL] + 62 + size) <= limit;
    if (fits && count > 0) {
        uint8_t* block = static_cast<uint8_t*>(std::malloc(size_t(count * size)));
        if (block) {
            std::memset(block, f.command[FMT_D], size_t(count * size));
            t.data = block;
            t.size = uint32_t(count * size);
            t.sector_count = count;
            t.size_code = uint8_t(n);
            for (uint32_t i = 0; i < count; ++i) {
                disk_sector& s = t.sectors[i];
                const uint8_t* id = work_buffer + 4 * i;
                s.C = id[0];
                s.H = id[1];
                s.R = id[2];
                s.N = id[3];
                s.st1 = s.st2 = 0;
                s.data = block + i * size;
                s.length = uint32_t(size);
            }
        }
    }
    if (count > 0 && work_buffer) std::memcpy(&f.result[RES_C], work_buffer + 4 * (count - 1), 3);
    f.result[RES_C + 3] = f.command[FMT_N];
    enter_result_phase();
}

void format_track()
{
    if (!drive_start(true)) return;
    const uint32_t length = 4u * f.command[FMT_SC];  // at most 1020, well inside the work buffer
    if (length == 0) return format_done();
    // The first ID is wanted after the index: the rest of the revolution from
    // the sector under the head (a whole one when that is the first).
    const uint32_t count = sector_count(*f.active_track);
    f.search_slots = count - (count ? position(drive(), *f.active_track) : 0);
    transfer_start(work_buffer, length);
}

// ---- the other commands ----

void specify() { enter_command_phase(); }

void seek()
{
    if (drive_start(false)) {
        const uint8_t cylinder = f.command[CMD_C];
        drive().current_track = cylinder < DISK_MAX_TRACKS ? cylinder : DISK_MAX_TRACKS - 1;
    }
    f.flags |= f.active_drive ? FDC_FLAG_SEEK_B : FDC_FLAG_SEEK_A;
    enter_command_phase();
}

void recalibrate()
{
    f.command[CMD_C] = 0;
    seek();
}

void sense_drive_status()
{
    const disk_drive& d = disk_drives[f.command[CMD_UNIT] & 1];
    uint8_t st3 = f.command[CMD_UNIT] & (ST0_HEAD | ST0_UNIT);
    if (d.track_count == 0)
        st3 |= ST3_WP | ST3_TS;
    else if (f.motor)
        st3 |= ST3_RY;
    if (d.current_track == 0) st3 |= ST3_T0;
    f.result[0] = st3;
    enter_result_phase();
}

bool ready(int unit) { return disk_drives[unit].track_count != 0 && f.motor; }

void sense_interrupt_status()
{
    if (f.flags & FDC_FLAG_SEEK_A) {
        st0() = (st0() & 0xF8) | ST0_SEEK_END;
        f.result[1] = uint8_t(disk_drives[0].current_track);
        f.flags &= ~(FDC_FLAG_SEEK_A | FDC_FLAG_READY_CHANGE_A);
    } else if (f.flags & FDC_FLAG_SEEK_B) {
        st0() = (st0() & 0xD8) | ST0_SEEK_END | 0x01;
        f.result[1] = uint8_t(disk_drives[1].current_track);
        f.flags &= ~(FDC_FLAG_SEEK_B | FDC_FLAG_READY_CHANGE_B);
    } else if (f.flags & FDC_FLAG_READY_CHANGE_A) {
        st0() = ready(0) ? 0xC0 : 0xC8;
        f.result[1] = uint8_t(disk_drives[0].current_track);
        f.flags &= ~FDC_FLAG_READY_CHANGE_A;
    } else if (f.flags & FDC_FLAG_READY_CHANGE_B) {
        st0() = ready(1) ? 0xC1 : 0xC9;
        f.result[1] = uint8_t(disk_drives[1].current_track);
        f.flags &= ~FDC_FLAG_READY_CHANGE_B;
    } else {
        st0() = ST0_INVALID;
        f.result_count = 1;
    }
    enter_result_phase();
}

// ---- command table ----

struct fdc_command_row {
    const char* name;
    uint8_t opcode;          // exact value, SK bit removed
    uint8_t length;          // command bytes, opcode included
    uint8_t results;         // result bytes
    uint8_t direction;       // 0 disk to CPU, 1 CPU to disk
    void (*handler)();       // runs when the last command byte arrives
    void (*sector_done)();   // ends each transferred sector
};

constexpr fdc_command_row command_table[] = {
    {"Specify",                0x03, 3, 0, 0, specify,                nullptr},
    {"Sense drive status",     0x04, 2, 1, 0, sense_drive_status,     nullptr},
    {"Recalibrate",            0x07, 2, 0, 0, recalibrate,            nullptr},
    {"Sense interrupt status", 0x08, 1, 2, 0, sense_interrupt_status, nullptr},
    {"Seek",                   0x0F, 3, 0, 0, seek,                   nullptr},
    {"Read track",             0x42, 9, 7, 0, read_track,             read_track_sector_done},
    {"Write data",             0x45, 9, 7, 1, write_data,             write_data_sector_done},
    {"Read data",              0x46, 9, 7, 0, read_data,              read_data_sector_done},
    {"Write deleted data",     0x49, 9, 7, 1, write_data,             write_data_sector_done},
    {"Read ID",                0x4A, 2, 7, 0, read_id,                nullptr},
    {"Read deleted data",      0x4C, 9, 7, 0, read_data,              read_data_sector_done},
    {"Format track",           0x4D, 6, 7, 1, format_track,           format_done},
    {"Scan equal",             0x51, 9, 7, 1, scan,                   scan_sector_done},
    {"Scan low or equal",      0x59, 9, 7, 1, scan,                   scan_sector_done},
    {"Scan high or equal",     0x5D, 9, 7, 1, scan,                   scan_sector_done},
};

void sector_complete()
{
    if (f.sector_done) f.sector_done();
}

// First command byte: strip SK into the flags and look the opcode up.
void opcode_write(uint8_t value)
{
    f.flags = (f.flags & ~FDC_FLAG_SKIP) | ((value & SK_BIT) ? FDC_FLAG_SKIP : 0);
    value &= uint8_t(~SK_BIT);
    for (const fdc_command_row& row : command_table) {
        if (row.opcode != value) continue;
        f.command_length = row.length;
        f.result_count = row.results;
        f.direction = row.direction;
        f.handler = row.handler;
        f.sector_done = row.sector_done;
        f.command[0] = value;
        f.byte_index = 1;
        return;
    }
    f.result[0] = ST0_INVALID;
    f.result_count = 1;
    enter_result_phase();
}

}  // namespace

uint8_t fdc_main_status()
{
    switch (f.phase) {
    case FDC_PHASE_COMMAND:
        return f.byte_index == 0 ? MSR_RQM : MSR_RQM | MSR_CB;
    case FDC_PHASE_EXECUTION: {
        const uint8_t dio = f.direction == 0 ? MSR_DIO : 0;
        if (f.status_delay) {
            --f.status_delay;
            return MSR_CB | dio;
        }
        return MSR_RQM | MSR_EXM | MSR_CB | dio;
    }
    default:
        return MSR_RQM | MSR_DIO | MSR_CB;
    }
}

uint8_t fdc_data_read()
{
    if (f.phase == FDC_PHASE_RESULT) {
        const uint8_t value = f.result[f.byte_index < sizeof f.result ? f.byte_index : 0];
        if (++f.byte_index >= f.result_count) {
            f.flags &= ~FDC_FLAG_SCAN;
            enter_command_phase();
        }
        return value;
    }
    if (f.phase == FDC_PHASE_EXECUTION && f.direction == 0) {
        f.timeout = FDC_BYTE_TIMEOUT;
        const uint8_t value = transfer_byte();
        if (byte_moved()) sector_complete();
        return value;
    }
    return 0xFF;
}

void fdc_data_write(uint8_t value)
{
    if (f.phase == FDC_PHASE_COMMAND) {
        if (f.byte_index == 0) {
            opcode_write(value);
        } else {
            if (f.byte_index < sizeof f.command) f.command[f.byte_index] = value;
            ++f.byte_index;
        }
        if (f.phase == FDC_PHASE_COMMAND && f.byte_index >= f.command_length) {
            f.byte_index = 0;
            f.phase = FDC_PHASE_EXECUTION;
            f.handler();
        }
        return;
    }
    if (f.phase == FDC_PHASE_EXECUTION && f.direction == 1) {
        f.timeout = FDC_BYTE_TIMEOUT;
        if (f.flags & FDC_FLAG_SCAN)
            scan_compare(value);
        else
            transfer_byte() = value;
        if (byte_moved()) sector_complete();
    }
}

void fdc_motor_write(uint8_t value)
{
    f.motor = value & 1;
    f.flags |= FDC_FLAG_READY_CHANGE_A | FDC_FLAG_READY_CHANGE_B;
}

void fdc_reset()
{
    f = fdc_registers{};
    f.flags = FDC_FLAG_READY_CHANGE_A | FDC_FLAG_READY_CHANGE_B;
    f.phase = FDC_PHASE_COMMAND;
}

void fdc_timer_run(uint32_t tstates)
{
    int64_t left = int64_t(f.timeout) - tstates;
    // Each byte moved opens a window of at least FDC_BYTE_TIMEOUT, so this
    // runs at most tstates / 512 + 1 times.
    while (left <= 0) {
        const int64_t late = -left;  // time since the window closed
        f.flags |= FDC_FLAG_OVERRUN;
        if (f.direction == 0)
            fdc_data_read();
        else
            fdc_data_write(0xFF);
        if (f.phase != FDC_PHASE_EXECUTION) return;
        left = int64_t(f.timeout) - late;  // the new window, from when the byte went
    }
    f.timeout = int32_t(left);
}
