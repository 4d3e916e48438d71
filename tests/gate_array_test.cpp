// Gate array and memory map: RAM configurations and banks, ROM enables, the
// upper ROM select, the interrupt reset bit, pens and inks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "chipset/gate_array.h"
#include "chipset/render.h"
#include "core/machine.h"
#include "core/settings.h"
#include "core/z80.h"

namespace {

// Drives the gate array through its port writes and compares the resulting global state and window
// pointers with addresses worked out independently here. The fixture points the emulator's globals
// at its own buffers, and each port write is expected to change the registers and, where mapping
// is involved, the four read and write pointers of memory_banks. Tests then look at those pointers
// directly or go through memory_read and memory_write. Since the state is global, SetUp saves what
// it replaces and TearDown puts it back. RAM must be set up through use_ram before any pointer
// into it is taken.
constexpr uint32_t KB = 1024;
// Size of the base RAM and of one expansion bank, as opposed to BANK_SIZE, which is the 16 KB of a
// single window.
constexpr uint32_t BANK_BYTES = 64 * KB;

// Blocks of each RAM configuration: 0..3 base blocks, 4 + k block k of the
// selected expansion bank.
constexpr uint8_t config_blocks[8][4] = {
    {0, 1, 2, 3},
    {0, 1, 2, 7},
    {4, 5, 6, 7},
    {0, 3, 2, 7},
    {0, 4, 2, 3},
    {0, 5, 2, 3},
    {0, 6, 2, 3},
    {0, 7, 2, 3},
};

// Bank goes into bits 3-5 and configuration into bits 0-2, so both must be 0..7 or they would
// spill into neighbouring bits. Bank 7 with configuration 6 gives 0x38 | 6 = 0x3E below the
// command bits, the 0xFE used further down.
uint8_t ram_config_value(int bank, int config)
{
    return uint8_t(GA_RAM_CONFIG | (bank << 3) | config);
}

class GateArray : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Pointers are saved as they stand, not the memory behind them; they must be restored
        // before the fixture's buffers go away.
        saved_ram_base = ram_base;
        saved_lower = lower_rom;
        saved_basic = basic_rom;
        saved_upper = current_upper_rom;
        std::copy(std::begin(rom_slots), std::end(rom_slots), std::begin(saved_slots));
        std::copy(std::begin(host_colours), std::end(host_colours), std::begin(saved_colours));
        saved_banks = memory_banks;

        settings_init();
        cpu_reset();
        system.assign(32 * KB, 0);
        // Each image is filled with its own byte, so a single memory_read tells which ROM, or RAM,
        // a window shows.
        for (uint32_t i = 0; i < system.size(); ++i) system[i] = uint8_t(0x80 | (i >> 14));  // 0x80 OS, 0x81 BASIC
        lower_rom = system.data();
        basic_rom = current_upper_rom = system.data() + 16 * KB;
        // With every slot empty, any ROM select falls back to BASIC until a test fills a slot
        // itself.
        std::fill(std::begin(rom_slots), std::end(rom_slots), nullptr);
        expansion.assign(16 * KB, 0x07);
        // Gives each ink a different, nonzero colour with the same 16 bits in both halves: ink 20
        // becomes 0x100 + 60 = 0x13C, stored as 0x013C013C. Nonzero matters because a palette
        // entry of 0 then means "not written since reset".
        for (int i = 0; i < 32; ++i) host_colours[i] = 0x00010001u * uint32_t(0x100 + i * 3);
        // Comes last so that its RAM size stands over the default settings and the map is built
        // from the ROM pointers set above.
        use_ram(128);
    }

    void TearDown() override
    {
        ram_base = saved_ram_base;
        lower_rom = saved_lower;
        basic_rom = saved_basic;
        current_upper_rom = saved_upper;
        std::copy(std::begin(saved_slots), std::end(saved_slots), std::begin(rom_slots));
        std::copy(std::begin(saved_colours), std::end(saved_colours), std::begin(host_colours));
        memory_banks = saved_banks;
        // The registers are not saved in SetUp; they are left value-initialised for whatever runs
        // next.
        gate_array_state = gate_array_registers{};
    }

    // Fresh RAM of the given size, gate array reset, map recomputed (config 0, ROMs on).
    void use_ram(int32_t kb)
    {
        // The assignment may move the buffer, which leaves ram_base and the window pointers stale
        // until the lines below renew them. Pointers a test took earlier are invalid too.
        ram.assign(size_t(kb) * KB, 0);
        ram_base = ram.data();
        cpc_settings.ram_size = kb;
        gate_array_reset();
        bank_select_update();
    }

    // Where RAM block `block` (of config_blocks) lies with expansion bank `bank`.
    uint8_t* block_address(int bank, int block) const
    {
        if (block < 4) return ram_base + block * BANK_SIZE;
        // Bank 0 starts after the 64 KB of base RAM, hence bank + 1. Block 5 of bank 2 lies at 3 *
        // 64 KB + 16 KB = 208 KB.
        return ram_base + (bank + 1) * BANK_BYTES + (block - 4) * BANK_SIZE;
    }

    // These back the global RAM and ROM pointers while a test runs, so they must not be resized
    // without renewing those pointers.
    std::vector<uint8_t> ram, system, expansion;

private:
    uint8_t* saved_ram_base;
    uint8_t* saved_lower;
    uint8_t* saved_basic;
    uint8_t* saved_upper;
    uint8_t* saved_slots[256];
    uint32_t saved_colours[32];
    memory_bank_map saved_banks;
};

// Every bank and configuration, for RAM sizes with no bank, one bank, three
// banks (so banks 3..7 fall back) and all eight banks.
TEST_F(GateArray, RamConfigurationMapsEveryWindow)
{
    for (int32_t kb : {64, 128, 256, 576}) {
        use_ram(kb);
        for (int bank = 0; bank < 8; ++bank) {
            for (int config = 0; config < 8; ++config) {
                SCOPED_TRACE(testing::Message() << kb << " KB, bank " << bank << ", config " << config);
                const uint8_t value = ram_config_value(bank, config);
                gate_array_write(value);
                // Without expansion RAM the write leaves even the register at 0, unlike the larger
                // sizes, where the requested value is stored although its bank may not fit.
                if (kb == 64) {
                    EXPECT_EQ(gate_array_state.ram_config, 0);
                    EXPECT_EQ(gate_array_state.ram_bank, 0);
                    for (int w = 0; w < 4; ++w) EXPECT_EQ(memory_banks.write[w], ram_base + w * BANK_SIZE) << "window " << w;
                    continue;
                }
                // A bank fits if RAM holds the base 64 KB plus banks 0 to bank. With 256 KB, bank
                // 2 needs exactly 256 and is used, while bank 3 needs 320 and becomes bank 0.
                const int effective = kb >= bank * 64 + 128 ? bank : 0;
                EXPECT_EQ(gate_array_state.ram_config, value);  // the requested bits are kept
                EXPECT_EQ(gate_array_state.ram_bank, effective);
                for (int w = 0; w < 4; ++w)
                    EXPECT_EQ(memory_banks.write[w], block_address(effective, config_blocks[config][w])) << "window " << w;
                // use_ram left both ROMs enabled, so windows 0 and 3 read ROM whatever RAM lies
                // beneath; windows 1 and 2 read the RAM they write.
                EXPECT_EQ(memory_banks.read[0], lower_rom);
                EXPECT_EQ(memory_banks.read[1], memory_banks.write[1]);
                EXPECT_EQ(memory_banks.read[2], memory_banks.write[2]);
                EXPECT_EQ(memory_banks.read[3], basic_rom);
            }
        }
    }
}

TEST_F(GateArray, BankBeyondFittedRamFallsBackToBankZero)
{
    struct Case {
        int32_t kb;
        uint8_t value;
        int window;
        uint32_t offset;  // of the window's block from ram_base
    };
    // Low three bits are the configuration, the next three the bank. 0xFE is bank 7, configuration
    // 6, which puts block 6 in window 1: the bank's third block, 32 KB into it. 0xCF and 0xD7 use
    // configuration 7, so window 1 gets the fourth block, at 48 KB.
    const Case cases[] = {
        {128, 0xFE, 1, 1 * BANK_BYTES + 32 * KB},  // bank 7 does not fit: block 2 of bank 0
        {576, 0xFE, 1, 8 * BANK_BYTES + 32 * KB},  // block 2 of bank 7
        {192, 0xCF, 1, 2 * BANK_BYTES + 48 * KB},  // bank 1 just fits
        {192, 0xD7, 1, 1 * BANK_BYTES + 48 * KB},  // bank 2 is one past the end
        {64, 0xC2, 0, 0},                          // no expansion at all: config 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kb << " KB, value 0x" << std::hex << int(c.value));
        use_ram(c.kb);
        gate_array_write(c.value);
        EXPECT_EQ(memory_banks.write[c.window], ram_base + c.offset);
        // The block must lie inside the allocation.
        memory_write(uint16_t(c.window << 14 | 0x3FFF), 0x5A);
        // The last byte of the window is checked because it is the first to leave the buffer if
        // the bank is too high. For 192 KB and 0xCF it is index 196607, the very last byte of RAM.
        EXPECT_EQ(ram[c.offset + 0x3FFF], 0x5A);
    }
}

TEST_F(GateArray, RomEnablesChooseReadWindowsOnly)
{
    use_ram(128);
    gate_array_write(ram_config_value(0, 1));  // window 3 = bank block 3, so RAM differs from base
    // Taken after use_ram, which may have moved the buffer.
    uint8_t* const ram0 = ram_base;
    uint8_t* const ram3 = ram_base + BANK_BYTES + 48 * KB;
    struct Case {
        uint8_t rom_config;
        bool lower_on, upper_on;
    };
    // Bit 2 turns the lower ROM off and bit 3 the upper one. 0x83 and 0x9F also set the mode bits,
    // which must not affect the mapping.
    const Case cases[] = {
        {0x80, true, true},   {0x84, false, true}, {0x88, true, false},
        {0x8C, false, false}, {0x83, true, true},  {0x9F, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rom_config 0x" << std::hex << int(c.rom_config));
        gate_array_write(c.rom_config);
        EXPECT_EQ(gate_array_state.rom_config, c.rom_config);
        EXPECT_EQ(memory_banks.read[0], c.lower_on ? lower_rom : ram0);
        EXPECT_EQ(memory_banks.read[3], c.upper_on ? basic_rom : ram3);
        EXPECT_EQ(memory_banks.write[0], ram0);
        EXPECT_EQ(memory_banks.write[3], ram3);
    }
}

TEST_F(GateArray, WritesUnderEnabledRomsReachRam)
{
    // Relies on the map from SetUp: in configuration 0 a CPU address equals its offset in ram, so
    // the bytes can be checked directly in the buffer.
    memory_write(0x0005, 0xAA);
    memory_write(0xC123, 0xBB);
    memory_write(0x4000, 0xCC);
    EXPECT_EQ(ram[0x0005], 0xAA);
    EXPECT_EQ(ram[0xC123], 0xBB);
    EXPECT_EQ(memory_read(0x0005), 0x80);  // the OS ROM shows through
    EXPECT_EQ(memory_read(0xC123), 0x81);  // and BASIC
    EXPECT_EQ(memory_read(0x4000), 0xCC);

    // Nothing is written again here, so the reads below can only find what went under the ROMs
    // earlier.
    gate_array_write(GA_ROM_CONFIG | GA_LOWER_ROM_OFF | GA_UPPER_ROM_OFF);
    EXPECT_EQ(memory_read(0x0005), 0xAA);
    EXPECT_EQ(memory_read(0xC123), 0xBB);
}

TEST_F(GateArray, UpperRomSelect)
{
    rom_slots[7] = expansion.data();
    struct Step {
        bool upper_disabled;   // rom_config bit 3 before the select
        uint8_t rom;
        const uint8_t* upper;  // expected current_upper_rom
    };
    // Slot 7 comes between the fallbacks so that each empty slot has to replace a different image,
    // not merely leave BASIC in place.
    const Step steps[] = {
        {false, 7, expansion.data()},
        {false, 200, basic_rom},  // no image in slot 200
        {false, 7, expansion.data()},
        {false, 0, basic_rom},
        {true, 7, expansion.data()},
        {true, 255, basic_rom},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "ROM " << int(s.rom) << (s.upper_disabled ? ", upper off" : ""));
        gate_array_write(s.upper_disabled ? uint8_t(GA_ROM_CONFIG | GA_UPPER_ROM_OFF) : GA_ROM_CONFIG);
        rom_select_write(s.rom);
        // The requested number is kept even when its slot is empty and BASIC is shown instead.
        EXPECT_EQ(gate_array_state.upper_rom, s.rom);
        EXPECT_EQ(current_upper_rom, s.upper);
        EXPECT_EQ(memory_banks.read[3], s.upper_disabled ? ram_base + 3 * BANK_SIZE : s.upper);
    }
    // Selected while disabled, shown as soon as the upper ROM is enabled.
    gate_array_write(GA_ROM_CONFIG | GA_UPPER_ROM_OFF);
    // The last step left BASIC current, so this select has a visible change to carry over to the
    // enable.
    rom_select_write(7);
    gate_array_write(GA_ROM_CONFIG);
    EXPECT_EQ(memory_banks.read[3], expansion.data());
    EXPECT_EQ(memory_read(0xC000), 0x07);
}

TEST_F(GateArray, RomConfigInterruptResetAndDeferredMode)
{
    struct Case {
        uint8_t value;
        bool clears;
    };
    // Only bit 4 decides: 0x8E has bits 1-3 set and clears nothing, while 0x90 clears both the
    // line count and the pending interrupt.
    const Case cases[] = {{0x80, false}, {0x8E, false}, {0x90, true}, {0x9F, true}, {0x93, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "value 0x" << std::hex << int(c.value));
        // Seeded again for each case, as a clearing value leaves zeros behind.
        gate_array_state.line_count = 33;
        gate_array_state.mode = 1;
        z80_regs.int_pending = 1;
        gate_array_write(c.value);
        EXPECT_EQ(gate_array_state.line_count, c.clears ? 0 : 33);
        EXPECT_EQ(z80_regs.int_pending, c.clears ? 0 : 1);
        EXPECT_EQ(gate_array_state.requested_mode, uint32_t(c.value & 3));
        EXPECT_EQ(gate_array_state.mode, 1u);  // taken over only at the end of HSYNC
    }
}

TEST_F(GateArray, PenSelectAndInks)
{
    for (int v = 0; v < 0x20; ++v) {
        gate_array_write(uint8_t(GA_SELECT_PEN | v));
        // Bit 4 selects pen 16 whatever the low four bits say, so 0x10 to 0x1F all give the same
        // pen.
        EXPECT_EQ(gate_array_state.pen, v & 0x10 ? 16 : v) << "value 0x" << std::hex << v;
    }
    struct Case {
        uint8_t pen_select;
        uint8_t ink_value;
        int pen;
        int ink;
    };
    // The ink is the low five bits of the second value: 0x54 gives 20, and 0x7F gives 31 just as
    // 0x5F does.
    const Case cases[] = {
        {0x00, 0x40, 0, 0},    {0x03, 0x54, 3, 20},   {0x0F, 0x5F, 15, 31},
        {0x10, 0x4B, 16, 11},  {0x1F, 0x45, 16, 5},   {0x07, 0x7F, 7, 31},  // bit 5 ignored
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pen 0x" << std::hex << int(c.pen_select) << " ink 0x" << int(c.ink_value));
        gate_array_write(c.pen_select);
        gate_array_write(c.ink_value);
        EXPECT_EQ(gate_array_state.ink[c.pen], c.ink);
        EXPECT_EQ(gate_array_state.palette[c.pen], host_colours[c.ink]);
    }
    // Pens not written keep ink 0 from the reset.
    EXPECT_EQ(gate_array_state.ink[1], 0);
    // The reset leaves the palette entry at plain 0 instead of looking up ink 0, whose host colour
    // here is 0x01000100.
    EXPECT_EQ(gate_array_state.palette[1], 0u);
}

TEST_F(GateArray, BankSelectUpdateRebuildsFromRestoredFields)
{
    use_ram(576);
    rom_slots[7] = expansion.data();
    current_upper_rom = expansion.data();
    // Fields as a snapshot leaves them: bank 2 config 2, lower ROM off, table still for bank 0.
    gate_array_state.ram_config = ram_config_value(2, 2);
    gate_array_state.rom_config = GA_LOWER_ROM_OFF;
    // Deliberately disagrees with the bank bits in ram_config: the fields are set without a port
    // write, so bank_select_update must derive the bank afresh.
    gate_array_state.ram_bank = 0;
    bank_select_update();
    EXPECT_EQ(gate_array_state.ram_bank, 2);
    // Configuration 2 fills all four windows from the expansion bank, and bank 2 starts at 3 * 64
    // KB.
    for (int w = 0; w < 4; ++w) EXPECT_EQ(memory_banks.write[w], ram_base + 3 * BANK_BYTES + w * BANK_SIZE) << w;
    EXPECT_EQ(memory_banks.read[0], memory_banks.write[0]);
    EXPECT_EQ(memory_banks.read[3], expansion.data());
    // Back to bank 0: the table follows.
    gate_array_state.ram_config = ram_config_value(0, 2);
    bank_select_update();
    EXPECT_EQ(gate_array_state.ram_bank, 0);
    EXPECT_EQ(memory_banks.write[1], ram_base + BANK_BYTES + BANK_SIZE);
}

TEST_F(GateArray, ResetZeroesRegistersAndRebuildsBankZero)
{
    use_ram(576);
    // Bank 7 fits exactly in 576 KB, so the table really points away from bank 0 before the reset.
    gate_array_write(ram_config_value(7, 2));
    gate_array_write(0x05);
    gate_array_write(0x5A);
    gate_array_state.line_count = 40;
    gate_array_reset();
    EXPECT_EQ(gate_array_state.mode, 1u);
    EXPECT_EQ(gate_array_state.requested_mode, 1u);
    EXPECT_EQ(gate_array_state.ram_config, 0);
    EXPECT_EQ(gate_array_state.ram_bank, 0);
    EXPECT_EQ(gate_array_state.pen, 0);
    EXPECT_EQ(gate_array_state.ink[5], 0);
    EXPECT_EQ(gate_array_state.line_count, 0);
    // Row 2 lies wholly in the expansion bank and so shows which bank the table was built for; row
    // 0 would look the same for every bank. bank_select_update is not called, so the reset itself
    // must rebuild the table.
    for (int w = 0; w < 4; ++w) EXPECT_EQ(ram_config_table[2][w], ram_base + BANK_BYTES + w * BANK_SIZE) << w;
}

}  // namespace
