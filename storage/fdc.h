// The uPD765 floppy disc controller. The I/O decoder reaches its main status,
// data and motor ports; the Z80 core runs its byte timer (fdc_advance).
#pragma once
#include <cstdint>

void fdc_advance(uint32_t tstates);
uint8_t fdc_main_status();
uint8_t fdc_data_read();
void fdc_data_write(uint8_t value);
void fdc_motor_write(uint8_t value);
void fdc_reset();
