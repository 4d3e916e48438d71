// The controller arrives with the storage issue; until then it reports no
// drive ready and ignores commands, and its timer does nothing.
#include "storage/fdc.h"

void fdc_advance(uint32_t) {}
uint8_t fdc_main_status() { return 0x80; }  // request for master, idle
uint8_t fdc_data_read() { return 0xFF; }
void fdc_data_write(uint8_t) {}
void fdc_motor_write(uint8_t) {}
void fdc_reset() {}
