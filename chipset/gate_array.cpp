/*
 * Turns port writes into the Z80's memory map and the gate array's pen, ink and mode state. Blocks
 * are resolved to pointers once per expansion bank, so a RAM configuration write usually just
 * copies a table row into the four windows. ROMs are then laid over the read side alone. The
 * handlers store the new register value first, because the remapping step reads it back from the
 * shared state.
 */
#include "chipset/gate_array.h"

#include "chipset/render.h"
#include "core/settings.h"
#include "core/z80.h"

memory_bank_map memory_banks;
uint8_t* ram_base;
uint8_t* lower_rom;
uint8_t* basic_rom;
uint8_t* rom_slots[256];
uint8_t* current_upper_rom;
gate_array_registers gate_array_state;
uint8_t* ram_config_table[8][4];

const uint8_t ram_config_blocks[8][4] = {
    //  window 0  1  2  3
    {0, 1, 2, 3},  // 0: the base 64 KB
    {0, 1, 2, 7},  // 1: bank block 3 at 0xC000
    {4, 5, 6, 7},  // 2: the whole bank
    {0, 3, 2, 7},  // 3: base block 3 at 0x4000, bank block 3 at 0xC000
    {0, 4, 2, 3},  // 4..7: bank block 0..3 at 0x4000
    {0, 5, 2, 3},
    {0, 6, 2, 3},
    {0, 7, 2, 3},
};

void bank_tables_build()
{
    // A bank that lies beyond the fitted RAM is never selected (bank_select_update
    // falls back to bank 0); with 64 KB there is no bank at all, so its blocks
    // alias the base blocks rather than point past the allocation.
    const uint32_t bank_offset = (uint32_t(gate_array_state.ram_bank) + 1) * 0x10000;
    const bool fits = int32_t(bank_offset / 1024) + 64 <= cpc_settings.ram_size;
    uint8_t* const bank = fits ? ram_base + bank_offset : ram_base;
    for (int config = 0; config < 8; ++config)
        for (int window = 0; window < 4; ++window) {
            const uint8_t block = ram_config_blocks[config][window];
            // Config 3, window 3 names block 7: with bank 0 fitted that is ram_base + 0x10000 + 3
            // * 0x4000 = ram_base + 0x1C000.
            ram_config_table[config][window] =
                block < 4 ? ram_base + block * BANK_SIZE : bank + (block - 4) * BANK_SIZE;
        }
}

void bank_select_update()
{
    uint8_t bank = 0;
    if (cpc_settings.ram_size == 64) {
        gate_array_state.ram_config = 0;
    } else {
        // Value 0xCA asks for bank 1, config 2; bank 1 needs 1 * 64 + 128 = 192 KB, so with 128 KB
        // bank 0 is used with the same config.
        const uint8_t requested = (gate_array_state.ram_config >> 3) & 7;
        if (cpc_settings.ram_size >= requested * 64 + 128) bank = requested;
    }
    if (bank != gate_array_state.ram_bank) {
        gate_array_state.ram_bank = bank;
        bank_tables_build();
    }
    uint8_t* const* row = ram_config_table[gate_array_state.ram_config & 7];
    for (int window = 0; window < 4; ++window) memory_banks.read[window] = memory_banks.write[window] = row[window];
    // Must follow the loop, which has just pointed every read window at RAM.
    if (!(gate_array_state.rom_config & GA_LOWER_ROM_OFF)) memory_banks.read[0] = lower_rom;
    if (!(gate_array_state.rom_config & GA_UPPER_ROM_OFF)) memory_banks.read[3] = current_upper_rom;
}

void gate_array_write(uint8_t value)
{
    switch (value & GA_FUNCTION_MASK) {
    case GA_SELECT_PEN:
        // The border bit overrides the low four bits, keeping pen within 0..16, the bounds of ink
        // and palette.
        gate_array_state.pen = (value & GA_PEN_BORDER) ? BORDER_PEN : (value & 0x0F);
        break;
    case GA_SELECT_INK:
        gate_array_state.ink[gate_array_state.pen] = value & 0x1F;
        gate_array_state.palette[gate_array_state.pen] = host_colours[value & 0x1F];
        break;
    case GA_ROM_CONFIG:
        gate_array_state.requested_mode = value & 3;
        gate_array_state.rom_config = value;
        bank_select_update();
        if (value & GA_INT_RESET) {
            gate_array_state.line_count = 0;
            z80_regs.int_pending = 0;
        }
        break;
    default:  // GA_RAM_CONFIG
        gate_array_state.ram_config = value;
        bank_select_update();
        break;
    }
}

void rom_select_write(uint8_t value)
{
    // Kept even while the upper ROM is disabled, so that a later enable through bank_select_update
    // maps the right ROM.
    current_upper_rom = rom_slots[value] ? rom_slots[value] : basic_rom;
    gate_array_state.upper_rom = value;
    if (!(gate_array_state.rom_config & GA_UPPER_ROM_OFF)) memory_banks.read[3] = current_upper_rom;
}

void gate_array_reset()
{
    gate_array_state = gate_array_registers{};
    gate_array_state.mode = gate_array_state.requested_mode = 1;
    // bank_select_update rebuilds only when the bank changes, so the table must be made to match
    // the zeroed ram_bank here.
    bank_tables_build();
}
