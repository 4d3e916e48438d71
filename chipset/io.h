// I/O decoding, the 8255 PPI and the keyboard matrix.
//
// The CPC decodes port addresses partially: each device looks at one or two
// address bits, so one OUT can reach several devices at once. Port bits that
// select devices (H = port bits 15-8, L = bits 7-0):
//
//   bit 15 14 13 12 11 10  9  8
//        0  1  .  .  .  .  .  .   gate array (writes only)
//        .  0  .  .  .  .  r  r   CRTC: rr 00 select, 01 write, 11 read
//        .  .  0  .  .  .  .  .   upper ROM select (writes only)
//        .  .  .  .  0  .  p  p   PPI: pp 00 port A, 01 B, 10 C, 11 control
//   H = 0xFA, L bit 7 = 0         FDC motor (writes)
//   H = 0xFB, L bit 7 = 0         FDC: L bit 0 = 1 data, 0 main status
//
// The PPI's port A is the sound chip's data bus, port C bits 7-6 its bus
// control and bits 3-0 the keyboard row; the sound chip's port A reads the
// keyboard matrix. Port B reads the VSYNC line, the fixed links and the
// cassette input (storage/tape.h); port C bit 4 switches the cassette motor.
// The first read of the keyboard matrix after a reset is noted: the firmware
// makes it once it is ready for keys (typed text waits for it).
//
// Entry points: io_read, io_write (from the Z80 core), ppi_reset,
// ppi_cassette_update.
#pragma once
#include <cstdint>

struct ppi_registers {
    uint8_t control;  // last mode word
    uint8_t port_a;   // last value written to port A
    uint8_t port_b;   // last value written to port B
    uint8_t port_c;   // last value written to port C
    uint8_t keyboard_read;  // 1 once a program read the keyboard matrix since the reset
};
extern ppi_registers ppi_state;

// 16 rows of 8 keys, bit clear = key held; rows 0..9 are the CPC's.
extern uint8_t keyboard_matrix[16];
// Last value written to port C while its lower half is an output; the row is & 0x0F.
extern uint32_t keyboard_row;

constexpr uint8_t PPI_MODE_SET = 0x80;       // control write: mode word
constexpr uint8_t PPI_A_INPUT = 0x10;        // control: port A is an input
constexpr uint8_t PPI_B_INPUT = 0x02;        // control: port B is an input
constexpr uint8_t PPI_C_UPPER_INPUT = 0x08;  // control: port C bits 7-4 input
constexpr uint8_t PPI_C_LOWER_INPUT = 0x01;  // control: port C bits 3-0 input

uint8_t io_read(uint16_t port);
void io_write(uint16_t port, uint8_t value);
void ppi_reset();
// The tape deck calls it when a tape goes in or out (port B then reads the
// cassette input, or stops looking at it).
void ppi_cassette_update();

// Test observation: when set, called with every port access after the device
// has handled it (is_write, port, value). Null in normal runs.
using io_observer_fn = void (*)(bool is_write, uint16_t port, uint8_t value);
extern io_observer_fn io_observer;
