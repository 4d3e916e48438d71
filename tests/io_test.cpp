// I/O decoding: which devices an OUT reaches, the CRTC, PPI and FDC reads,
// the sound chip bus and the keyboard scan through the PPI.
#include <gtest/gtest.h>

#include <algorithm>

#include "chipset/crtc.h"
#include "chipset/gate_array.h"
#include "chipset/io.h"
#include "chipset/psg.h"
#include "core/settings.h"
#include "storage/fdc.h"

namespace {

void out(uint16_t port, uint8_t value) { io_write(port, value); }
uint8_t in(uint16_t port) { return io_read(port); }

class Io : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_banks = memory_banks;
        saved_upper = current_upper_rom;
        io_observer = nullptr;
        gate_array_state = gate_array_registers{};
        cpc_settings.cpc_crtc_type = CRTC_TYPE_HD6845S;  // the reads below are the HD6845S's
        crtc_reset();
        psg_reset();
        ppi_reset();
        std::fill(std::begin(keyboard_matrix), std::end(keyboard_matrix), uint8_t(0xFF));
        keyboard_row = 0;
    }

    void TearDown() override
    {
        // OUTs to the ROM select port move the upper ROM window; put it back.
        memory_banks = saved_banks;
        current_upper_rom = saved_upper;
        gate_array_state = gate_array_registers{};
    }

    // The keyboard scan the firmware does: latch register 14, port A to
    // input, port C = row with the read code; then read port A.
    uint8_t scan_row(uint8_t row)
    {
        out(0xF400, 0x0E);
        out(0xF600, 0xC0);
        out(0xF600, 0x00);
        out(0xF700, 0x92);
        out(0xF600, uint8_t(0x40 | row));
        return in(0xF400);
    }

private:
    memory_bank_map saved_banks;
    uint8_t* saved_upper;
};

// One OUT of 0x05 (a gate array pen select) to each port; every device that
// decodes the port sees it, the others keep their marker values.
TEST_F(Io, WriteReachesEveryDecodingDevice)
{
    struct Case {
        uint16_t port;
        bool gate_array, crtc_select, crtc_write, rom_select;
        int ppi;  // -1 none, 0 port A, 1 B, 2 C, 3 control (bit set/reset of bit 2)
    };
    const Case cases[] = {
        {0x7F00, true, false, false, false, -1},
        {0x7FFF, true, false, false, false, -1},
        {0x7D00, true, false, false, false, -1},
        {0x0000, false, true, false, true, 0},   // CRTC select, ROM select, PPI A; not the gate array
        {0x4000, true, false, false, true, 0},
        {0x8000, false, true, false, true, 0},
        {0xC000, false, false, false, true, 0},
        {0x0100, false, false, true, true, 1},
        {0x0300, false, false, false, true, 3},
        {0xBC00, false, true, false, false, -1},
        {0xBDFF, false, false, true, false, -1},
        {0xBE00, false, false, false, false, -1},
        {0xBF00, false, false, false, false, -1},
        {0xDF00, false, false, false, true, -1},
        {0xF400, false, false, false, false, 0},
        {0xF5FF, false, false, false, false, 1},
        {0xF600, false, false, false, false, 2},
        {0xF700, false, false, false, false, 3},
        {0xFA7E, false, false, false, false, -1},
        {0xFB7E, false, false, false, false, -1},  // FDC data only
        {0xFB7F, false, false, false, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "OUT 0x" << std::hex << c.port);
        ppi_reset();
        gate_array_state.pen = 9;
        gate_array_state.upper_rom = 0x77;
        crtc_state.reg_select = 2;
        crtc_state.regs[2] = 0xEE;
        ppi_state.port_a = 0xA0;
        ppi_state.port_b = 0xB0;
        ppi_state.port_c = 0x00;

        out(c.port, 0x05);

        EXPECT_EQ(gate_array_state.pen, c.gate_array ? 5 : 9);
        EXPECT_EQ(crtc_state.reg_select, c.crtc_select ? 5 : 2);
        EXPECT_EQ(crtc_state.regs[2], c.crtc_write ? 5 : 0xEE);
        EXPECT_EQ(gate_array_state.upper_rom, c.rom_select ? 5 : 0x77);
        EXPECT_EQ(ppi_state.port_a, c.ppi == 0 ? 0x05 : 0xA0);
        EXPECT_EQ(ppi_state.port_b, c.ppi == 1 ? 0x05 : 0xB0);
        EXPECT_EQ(ppi_state.port_c, c.ppi == 2 ? 0x05 : c.ppi == 3 ? 0x04 : 0x00);
        EXPECT_EQ(ppi_state.control, 0);
    }
}

TEST_F(Io, CrtcReads)
{
    for (int r = 0; r < 18; ++r) crtc_state.regs[r] = uint8_t(0x40 + r);
    struct Case {
        uint8_t select;
        uint16_t port;
        uint8_t expected;
    };
    const Case cases[] = {
        {12, 0xBF00, 0x4C}, {13, 0xBFFF, 0x4D}, {17, 0xBF00, 0x51},
        {10, 0xBF00, 0x00}, {11, 0xBF00, 0x00}, {18, 0xBF00, 0x00}, {0xFF, 0xBF00, 0x00},
        {12, 0xBE00, 0xFF}, {12, 0xBD00, 0xFF}, {12, 0xBC00, 0xFF},
        {12, 0x3F00, 0x4C},  // only bit 14 and bits 9-8 count
        {12, 0xB700, 0x4C},  // the CRTC wins over the PPI (bit 11 also 0)
        {12, 0x7F00, 0xFF},  // the gate array cannot be read
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "IN 0x" << std::hex << c.port << " select " << std::dec << int(c.select));
        crtc_state.reg_select = c.select;
        EXPECT_EQ(in(c.port), c.expected);
    }
}

TEST_F(Io, PpiPortBReads)
{
    struct Case {
        uint8_t control;
        bool vsync;
        uint8_t expected;
    };
    const Case cases[] = {
        {0x82, false, 0x5E},
        {0x82, true, 0x5F},
        {0x92, true, 0x5F},
        {0x80, true, 0x33},  // port B an output: the last value written
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "control 0x" << std::hex << int(c.control) << (c.vsync ? " vsync" : ""));
        out(0xF700, c.control);
        out(0xF500, 0x33);
        crtc_state.flags = c.vsync ? CRTC_IN_VSYNC : 0;
        EXPECT_EQ(in(0xF5FF), c.expected);
    }
}

TEST_F(Io, PpiPortCReads)
{
    struct Case {
        uint8_t control;
        uint8_t written;
        uint8_t expected;
    };
    const Case cases[] = {
        {0x82, 0xA7, 0xA7},  // both halves output: as written
        {0x88, 0xC5, 0xAF},  // upper input: 11 reads 10, bit 5 set; lower output reads 1111
        {0x88, 0x50, 0x6F},  // bit 4 (tape motor) reads 0
        {0x89, 0xC5, 0xA5},  // both inputs: low nibble kept
        {0x89, 0x1A, 0x2A},
        {0x81, 0xC5, 0xC5},  // only the lower half an input
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "control 0x" << std::hex << int(c.control) << " port C 0x" << int(c.written));
        out(0xF700, c.control);
        out(0xF600, c.written);
        EXPECT_EQ(ppi_state.port_c, c.written);
        EXPECT_EQ(in(0xF600), c.expected);
    }
}

// Port A reads the sound chip only while it is an input and the bus says read.
TEST_F(Io, PpiPortAReads)
{
    struct Case {
        uint8_t control;
        uint8_t psg_control;
        uint8_t reg;
        uint8_t r7;
        uint8_t expected;
    };
    const Case cases[] = {
        {0x82, 0x40, 3, 0x00, 0x3C},  // port A an output
        {0x92, 0x00, 3, 0x00, 0x3C},  // bus inactive
        {0x92, 0x80, 3, 0x00, 0x3C},  // bus write
        {0x92, 0xC0, 3, 0x00, 0x3C},  // bus latch
        {0x92, 0x40, 3, 0x00, 0x12},
        {0x92, 0x7F, 3, 0x00, 0x12},  // only bits 7-6 of the bus control matter
        {0x92, 0x40, 14, 0x00, 0xDB},  // keyboard row 5
        {0x92, 0x40, 14, 0x40, 0xD0},  // sound chip port A output: ANDed with R14
        {0x92, 0x40, 15, 0x80, 0x99},
        {0x92, 0x40, 15, 0x00, 0x3C},
        {0x92, 0x40, 16, 0x00, 0x3C},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "control 0x" << std::hex << int(c.control) << " bus 0x" << int(c.psg_control)
                                        << " reg " << std::dec << int(c.reg) << " R7 0x" << std::hex << int(c.r7));
        out(0xF700, c.control);
        out(0xF400, 0x3C);
        psg_state.control = c.psg_control;
        psg_state.reg_select = c.reg;
        psg_state.regs[3] = 0x12;
        psg_state.regs[7] = c.r7;
        psg_state.regs[14] = 0xF0;
        psg_state.regs[15] = 0x99;
        keyboard_row = 0x45;
        keyboard_matrix[5] = 0xDB;
        EXPECT_EQ(in(0xF4FF), c.expected);
    }
}

TEST_F(Io, OtherReads)
{
    struct Case {
        uint16_t port;
        uint8_t expected;
    };
    const Case cases[] = {
        {0xF700, 0xFF},                 // PPI control
        {0xFFFF, 0xFF},                 // nothing decodes it
        {0xFBFE, 0xFF},                 // L bit 7 set
        {0xFA7E, 0xFF},                 // the motor port is write-only
        {0xDF00, 0xFF},                 // ROM select is write-only
    };
    for (const Case& c : cases) EXPECT_EQ(in(c.port), c.expected) << "IN 0x" << std::hex << c.port;
    // The controller's ports: each read is compared with the controller read
    // directly from the same (reset) state, since reads move it on.
    fdc_reset();
    const uint8_t status = fdc_main_status();
    fdc_reset();
    EXPECT_EQ(in(0xFB7E), status);
    fdc_reset();
    const uint8_t data = fdc_data_read();
    fdc_reset();
    EXPECT_EQ(in(0xFB7F), data);
}

TEST_F(Io, KeyboardScanReadsTheSelectedRow)
{
    for (int row = 0; row < 10; ++row) keyboard_matrix[row] = uint8_t(~(1u << (row & 7)));
    for (int row = 0; row < 16; ++row) {
        EXPECT_EQ(scan_row(uint8_t(row)), row < 10 ? uint8_t(~(1u << (row & 7))) : 0xFF) << "row " << row;
        EXPECT_EQ(psg_state.reg_select, 14);
        EXPECT_EQ(keyboard_row & 0x0F, uint32_t(row));
    }
    // Bit set/reset on port C acts as a port C write: set bit 1, row 5 -> 7.
    scan_row(5);
    out(0xF700, 0x03);
    EXPECT_EQ(ppi_state.port_c, 0x47);
    EXPECT_EQ(in(0xF400), keyboard_matrix[7]);
    // Reset bit 6: bus inactive, port A reads its latch again.
    out(0xF700, 0x0C);
    EXPECT_EQ(ppi_state.port_c, 0x07);
    EXPECT_EQ(in(0xF400), ppi_state.port_a);
}

// A port C write drives the keyboard row only from an output lower half and
// the sound chip bus only from an output upper half; bit set/reset alike.
TEST_F(Io, PortCWriteFollowsHalfDirections)
{
    struct Case {
        uint8_t control;
        uint16_t port;  // 0xF600 port C write, 0xF700 bit set/reset
        uint8_t value;
        bool row_follows, bus_follows;
    };
    const Case cases[] = {
        {0x82, 0xF600, 0x47, true, true},
        {0x81, 0xF600, 0x47, false, true},
        {0x88, 0xF600, 0x47, true, false},
        {0x89, 0xF600, 0x47, false, false},
        {0x82, 0xF700, 0x0D, true, true},  // set bit 6: port C 0x40
        {0x89, 0xF700, 0x0D, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "control 0x" << std::hex << int(c.control) << " OUT 0x" << c.port << ",0x"
                                        << int(c.value));
        out(0xF700, c.control);
        keyboard_row = 0x99;
        psg_state.control = 0x11;
        out(c.port, c.value);
        const uint8_t port_c = ppi_state.port_c;
        EXPECT_EQ(port_c, c.port == 0xF600 ? c.value : 0x40);
        EXPECT_EQ(keyboard_row, c.row_follows ? uint32_t(port_c) : 0x99u);
        EXPECT_EQ(psg_state.control, c.bus_follows ? port_c : 0x11);
    }
}

TEST_F(Io, SoundChipBusWritesAndModeSet)
{
    // Latch register 7, write 0x3F, bus inactive.
    out(0xF400, 0x07);
    out(0xF600, 0xC0);
    out(0xF600, 0x00);
    out(0xF400, 0x3F);
    out(0xF600, 0x80);
    out(0xF600, 0x00);
    EXPECT_EQ(psg_state.reg_select, 7);
    EXPECT_EQ(psg_state.regs[7], 0x3F);

    // A latched selection above 15 writes nothing.
    std::fill(std::begin(psg_state.regs), std::end(psg_state.regs), uint8_t(0));
    out(0xF400, 0x13);
    out(0xF600, 0xC0);
    out(0xF600, 0x00);
    out(0xF400, 0x55);
    out(0xF600, 0x80);
    EXPECT_EQ(psg_state.reg_select, 0x13);
    EXPECT_TRUE(std::all_of(std::begin(psg_state.regs), std::end(psg_state.regs), [](uint8_t r) { return r == 0; }));

    // Port A as input: a write is latched but not put on the bus.
    out(0xF700, 0x92);
    out(0xF600, 0xC0);
    out(0xF400, 0x02);
    EXPECT_EQ(ppi_state.port_a, 0x02);
    EXPECT_EQ(psg_state.reg_select, 0);  // latched from port A (0) by the port C write, not 0x02

    // A mode set clears the ports but keeps the keyboard row.
    out(0xF700, 0x82);
    out(0xF600, 0x46);
    out(0xF700, 0x82);
    EXPECT_EQ(ppi_state.port_a, 0);
    EXPECT_EQ(ppi_state.port_c, 0);
    EXPECT_EQ(keyboard_row, 0x46u);
}

}  // namespace
