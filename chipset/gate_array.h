// Gate array and memory map.
//
// The Z80 sees 64 KB through four 16 KB windows. The gate array chooses the
// screen mode, enables the lower (OS) and upper (BASIC or expansion) ROMs,
// counts scan lines for the 300 Hz interrupt and holds the pens and inks; the
// RAM configuration register (6128 style, also used for larger expansions)
// maps RAM blocks into the windows; the ROM select port chooses the upper ROM.
//
// Wiring: io_write sends OUTs with port bit 15 = 0 and bit 14 = 1 to
// gate_array_write, and those with bit 13 = 0 to rom_select_write. The Z80
// reads through memory_banks.read and writes through memory_banks.write, which
// always equals the RAM configuration row, so writes under a ROM reach RAM.
// The raster engine reads mode and palette and runs the interrupt counter at
// each HSYNC end (gate_array_hsync_end); the Z80's acknowledge reaches it
// through the machine's bus.
//
// RAM layout: base block n (0..3) at ram_base + n * 16 KB; expansion bank b
// (0..7) at ram_base + (b + 1) * 64 KB. A bank that does not fit in ram_size
// falls back to bank 0.
//
// Entry points: bank_tables_build, bank_select_update, gate_array_write,
// rom_select_write, gate_array_reset; the interrupt counter's
// gate_array_vsync_start, gate_array_hsync_end, gate_array_quiet_hsync_ends,
// gate_array_interrupt_acknowledge.
#pragma once
#include <cstdint>

constexpr uint32_t BANK_SIZE = 0x4000;   // one 16 KB window

struct memory_bank_map {
    uint8_t* read[4];   // block read for addresses (window << 14) ..
    uint8_t* write[4];  // block written for the same addresses
};
extern memory_bank_map memory_banks;

extern uint8_t* ram_base;           // ram_size KB of RAM
extern uint8_t* lower_rom;          // 16 KB operating system ROM
extern uint8_t* basic_rom;          // 16 KB BASIC, the upper ROM of empty slots
extern uint8_t* rom_slots[256];     // 16 KB expansion ROM images by ROM number, or null
extern uint8_t* current_upper_rom;  // rom_slots[upper_rom], or basic_rom when empty

// Blocks 0..3 are the base 64 KB; 4 + k is block k of the selected expansion bank.
extern const uint8_t ram_config_blocks[8][4];
extern uint8_t* ram_config_table[8][4];  // ram_config_blocks resolved to pointers

// Gate array function bits (value bits 7-6) and the bits they use.
constexpr uint8_t GA_FUNCTION_MASK = 0xC0;
constexpr uint8_t GA_SELECT_PEN = 0x00;
constexpr uint8_t GA_SELECT_INK = 0x40;
constexpr uint8_t GA_ROM_CONFIG = 0x80;
constexpr uint8_t GA_RAM_CONFIG = 0xC0;
constexpr uint8_t GA_PEN_BORDER = 0x10;         // pen select: border
constexpr uint8_t GA_LOWER_ROM_OFF = 0x04;      // rom_config: lower ROM disabled
constexpr uint8_t GA_UPPER_ROM_OFF = 0x08;      // rom_config: upper ROM disabled
constexpr uint8_t GA_INT_RESET = 0x10;          // rom_config: clear line counter and request
constexpr int BORDER_PEN = 16;

struct gate_array_registers {
    uint8_t rom_config;      // last function-2 value: bits 1-0 mode, bit 2 lower off, bit 3 upper off
    uint8_t ram_bank;        // expansion bank 0..7 held by ram_config_table
    uint8_t ram_config;      // last function-3 value: bits 2-0 config, 5-3 bank; 0 with 64 KB
    uint8_t upper_rom;       // last value written to the ROM select port
    uint32_t requested_mode; // mode bits of the last function-2 write
    uint32_t mode;           // mode used for drawing; takes requested_mode at HSYNC end
    uint8_t pen;             // selected pen 0..15, 16 = border
    uint8_t ink[17];         // hardware colour 0..31 per pen, [16] = border
    uint32_t palette[17];    // host colour per pen: host_colours[ink[p]]; the raster reads it as it draws
    uint8_t line_count;      // scan lines since the last interrupt
    uint8_t vsync_delay;     // HSYNC ends to count after VSYNC start before resync
};
extern gate_array_registers gate_array_state;

// ---- The 300 Hz interrupt counter ----
//
// line_count counts the CRTC's HSYNC ends (the raster engine calls
// gate_array_hsync_end at each): the 52nd requests an interrupt and starts
// the count again. Two HSYNC ends into each VSYNC (gate_array_vsync_start at
// its rising edge) the counter resynchronises: back to 0, with a request
// only when 32 lines or more had been counted. A function-2 write with
// GA_INT_RESET clears the count and the request; the Z80's acknowledge
// clears bit 5 of the count, so the next request comes within 32 lines.
// The request is the Z80's int_pending, which the caller raises.
constexpr uint8_t GA_INT_LINES = 52;       // HSYNC ends per interrupt
constexpr uint8_t GA_INT_RESYNC_MIN = 32;  // lines needed at the resync for an interrupt
constexpr uint8_t GA_VSYNC_DELAY = 2;      // HSYNC ends after the VSYNC start before the resync

inline void gate_array_vsync_start() { gate_array_state.vsync_delay = GA_VSYNC_DELAY; }

// An HSYNC end: the requested screen mode takes effect, the counter counts.
// True when it requests an interrupt.
inline bool gate_array_hsync_end()
{
    gate_array_registers& ga = gate_array_state;
    ga.mode = ga.requested_mode;
    ++ga.line_count;
    if (ga.vsync_delay > 0 && --ga.vsync_delay == 0) {
        // Two lines into VSYNC: resynchronise; interrupt only if 32 lines have passed.
        const bool request = ga.line_count >= GA_INT_RESYNC_MIN;
        ga.line_count = 0;
        return request;
    }
    if (ga.line_count == GA_INT_LINES) {
        ga.line_count = 0;
        return true;
    }
    return false;
}

// How many of the next HSYNC ends request no interrupt: those before the
// 52nd line and before a resync due.
inline int32_t gate_array_quiet_hsync_ends()
{
    const gate_array_registers& ga = gate_array_state;
    int32_t n = int32_t(GA_INT_LINES) - 1 - int32_t(ga.line_count);
    if (ga.vsync_delay > 0 && int32_t(ga.vsync_delay) - 1 < n) n = int32_t(ga.vsync_delay) - 1;
    return n;
}

// The Z80's interrupt acknowledge.
inline void gate_array_interrupt_acknowledge() { gate_array_state.line_count &= 0x1F; }

void bank_tables_build();
void bank_select_update();
void gate_array_write(uint8_t value);
void rom_select_write(uint8_t value);
void gate_array_reset();

// Memory access as the Z80 sees it.
inline uint8_t memory_read(uint16_t address)
{
    return memory_banks.read[address >> 14][address & 0x3FFF];
}
inline void memory_write(uint16_t address, uint8_t value)
{
    memory_banks.write[address >> 14][address & 0x3FFF] = value;
}
