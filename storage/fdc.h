// The NEC uPD765 floppy disc controller and the two drives behind it.
//
// Modelled at the level of whole bytes and whole sectors: a command runs
// through the chip's three phases (command, execution, result) and sector data
// moves one byte per data-register access. There is no rotation, index-pulse
// or seek timing for the CPU to wait on; the only clock is the overrun timer,
// which consumes a byte by itself when the program is too slow: 512 T-states
// after each byte, and before a sector's first byte the time a real drive
// takes to bring that byte under the head, plus 512. Multi-track commands are
// refused; GPL is ignored; the drive motor is shared by both drives, and a
// disk is ready when it is inserted and the motor runs. Writes change the
// drive records only, and mark the disk modified (storage/disk.h).
//
// Wiring: the I/O decoder forwards the main status read (port &FB7E), the
// data register read and write (&FB7F) and the motor write (&FA7E); the Z80
// run loop calls fdc_advance with the T-states of its instructions; the
// machine reset calls fdc_reset. Disks are the records of storage/disk.h.
//
// Entry points: fdc_main_status, fdc_data_read, fdc_data_write,
// fdc_motor_write, fdc_advance, fdc_reset.
#pragma once
#include <cstdint>

#include "storage/disk.h"

// Phases.
constexpr uint32_t FDC_PHASE_COMMAND = 0;
constexpr uint32_t FDC_PHASE_EXECUTION = 1;
constexpr uint32_t FDC_PHASE_RESULT = 2;

// Main status register.
constexpr uint8_t MSR_RQM = 0x80;  // ready for a data byte
constexpr uint8_t MSR_DIO = 0x40;  // data goes to the CPU
constexpr uint8_t MSR_EXM = 0x20;  // execution phase
constexpr uint8_t MSR_CB = 0x10;   // controller busy

// Status register 0.
constexpr uint8_t ST0_ABNORMAL = 0x40;      // interrupt code: abnormal termination
constexpr uint8_t ST0_INVALID = 0x80;       // interrupt code: invalid command
constexpr uint8_t ST0_READY_CHANGE = 0xC0;  // interrupt code: ready line changed
constexpr uint8_t ST0_SEEK_END = 0x20;
constexpr uint8_t ST0_NOT_READY = 0x08;
constexpr uint8_t ST0_HEAD = 0x04;
constexpr uint8_t ST0_UNIT = 0x03;
// Status register 1.
constexpr uint8_t ST1_EN = 0x80;  // end of cylinder
constexpr uint8_t ST1_DE = 0x20;  // data error
constexpr uint8_t ST1_OR = 0x10;  // overrun
constexpr uint8_t ST1_ND = 0x04;  // no data
constexpr uint8_t ST1_MA = 0x01;  // missing address mark
// Status register 2.
constexpr uint8_t ST2_CM = 0x40;  // control mark: deleted data
constexpr uint8_t ST2_DD = 0x20;  // data error in the data field
constexpr uint8_t ST2_WC = 0x10;  // wrong cylinder
constexpr uint8_t ST2_SH = 0x08;  // scan hit
constexpr uint8_t ST2_SN = 0x04;  // scan not satisfied
constexpr uint8_t ST2_BC = 0x02;  // bad cylinder
constexpr uint8_t ST2_MD = 0x01;  // missing data address mark
// Status register 3.
constexpr uint8_t ST3_WP = 0x40;  // write protected
constexpr uint8_t ST3_RY = 0x20;  // ready
constexpr uint8_t ST3_T0 = 0x10;  // head on track 0
constexpr uint8_t ST3_TS = 0x08;  // two-sided

// fdc_state.flags.
constexpr uint32_t FDC_FLAG_SKIP = 0x01;            // SK bit of the command
constexpr uint32_t FDC_FLAG_SEEK_A = 0x02;          // seek ended on drive A
constexpr uint32_t FDC_FLAG_SEEK_B = 0x04;          // seek ended on drive B
constexpr uint32_t FDC_FLAG_OVERRUN = 0x10;         // the timer moved a byte
constexpr uint32_t FDC_FLAG_SCAN = 0x20;            // a scan command is running
constexpr uint32_t FDC_FLAG_SCAN_FAILED = 0x40;     // the scanned sector is not satisfied
constexpr uint32_t FDC_FLAG_READY_CHANGE_A = 0x80;  // ready state of drive A changed
constexpr uint32_t FDC_FLAG_READY_CHANGE_B = 0x100; // ready state of drive B changed

// T-states the CPU has for each byte. The real chip gives it one byte time
// (32 us, 128 T-states) before the next byte overwrites it; four are allowed.
constexpr int32_t FDC_BYTE_TIMEOUT = 512;
// The drive: 300 rpm, and 250 kbit/s MFM, one byte every 32 us (128 T-states).
constexpr int32_t FDC_REVOLUTION = 800000;    // T-states per revolution (200 ms)
constexpr int32_t FDC_ID_TO_DATA = 60 * 128;  // from an ID field's sync to its sector's first data
                                              // byte: sync, ID mark, ID, CRC, gap 2, sync, data mark

struct fdc_registers {
    int32_t timeout;          // T-states left before an overrun
    uint32_t motor;           // 1: drive motor on (both drives)
    uint32_t flags;           // FDC_FLAG_* bits
    uint32_t phase;           // FDC_PHASE_*
    uint32_t byte_index;      // command bytes received / result bytes read so far
    uint32_t bytes_left;      // bytes still to move in the current sector
    uint32_t command_length;  // bytes of the current command, opcode included
    uint32_t result_count;    // result bytes of the current command
    uint32_t direction;       // 0: execution moves disk to CPU, 1: CPU to disk
    void (*handler)();        // the operation of the current command
    void (*sector_done)();    // what ends each sector of the current command
    uint32_t data_offset;     // next byte of the transfer, as an offset in the track's
                              // block (the work buffer for Format track); wraps at its end
    uint8_t command[12];      // byte 0 the opcode, 1..8 the parameters
    uint8_t result[8];        // ST0, ST1, ST2, C, H, R, N (ST3 alone for Sense drive status)
    uint32_t status_delay;    // main-status reads still reporting no byte ready
    uint32_t search_slots;    // sector slots the head passed on the way to the next transfer
    uint32_t active_drive;    // drive of the current command, 0 A or 1 B
    disk_track* active_track; // track of the current command
};

extern fdc_registers fdc_state;

uint8_t fdc_main_status();
uint8_t fdc_data_read();
void fdc_data_write(uint8_t value);
void fdc_motor_write(uint8_t value);
void fdc_reset();

// The overrun timer's work, out of line: run only in the execution phase.
// Time is exact to the T-state: a byte the timer moves is moved when its
// window closes and the next window starts there, so one call with a summed
// time (any number of byte windows, across sectors) does what the same time
// in several calls does.
void fdc_timer_run(uint32_t tstates);

// Called after Z80 instructions with their T-states, at the latest before the
// next port access: outside a transfer only the phase test.
inline void fdc_advance(uint32_t tstates)
{
    if (fdc_state.phase == FDC_PHASE_EXECUTION) fdc_timer_run(tstates);
}
