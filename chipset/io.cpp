#include "chipset/io.h"

#include "chipset/crtc.h"
#include "chipset/gate_array.h"
#include "chipset/psg.h"
#include "core/z80.h"
#include "storage/fdc.h"
#include "storage/tape.h"

ppi_registers ppi_state;
uint8_t keyboard_matrix[16];
uint32_t keyboard_row;
io_observer_fn io_observer;

namespace {

// 1 while port B is an input and the deck is empty: its read is then the
// links and VSYNC alone, decided by one test as without a cassette input.
uint8_t port_b_plain;

// PPI port B read: bit 0 VSYNC, bits 1-3 manufacturer links (111), bit 4 the
// 50 Hz link, bit 5 (expansion) clear, bit 6 set, bit 7 the cassette input.
constexpr uint8_t PPI_B_LINKS = 0x5E;
constexpr uint8_t PPI_B_CASSETTE_SHIFT = 7;
constexpr uint8_t PPI_C_MOTOR = 0x10;  // port C bit 4: the cassette motor relay

// Sound chip bus: port C bits 7-6 are BDIR and BC1, and say what the byte on
// port A is.
constexpr uint8_t PSG_BUS_MASK = 0xC0;
constexpr uint8_t PSG_BUS_LATCH = 0xC0;     // port A selects a register
constexpr uint8_t PSG_BUS_WRITE = 0x80;     // port A is written to the selected register
constexpr uint8_t PSG_BUS_READ = 0x40;      // the selected register drives port A
constexpr uint8_t PSG_LAST_REGISTER = 15;
constexpr uint8_t PSG_R_PORT_A = 14;        // the keyboard row is read through the chip's port A
constexpr uint8_t PSG_R_PORT_B = 15;
constexpr uint8_t PSG_MIXER_PORT_A_OUT = 0x40;  // R7 bit 6: port A is an output
constexpr uint8_t PSG_MIXER_PORT_B_OUT = 0x80;  // R7 bit 7: port B is an output
constexpr uint8_t KEYBOARD_ROW_MASK = 0x0F;     // port C bits 3-0 select the row
constexpr uint8_t PPI_C_BIT5_READ = 0x20;       // port C upper half read as input: bit 5 set

// Sound chip bus step for the data byte d on port A.
void psg_bus_update(uint8_t d)
{
    switch (psg_state.control & PSG_BUS_MASK) {
    case PSG_BUS_LATCH: psg_state.reg_select = d; break;
    case PSG_BUS_WRITE:
        if (psg_state.reg_select <= PSG_LAST_REGISTER) psg_register_write(psg_state.reg_select, d);
        break;
    default: break;  // read, or inactive
    }
}

uint8_t psg_port_a_read()
{
    if (!(ppi_state.control & PPI_A_INPUT) || (psg_state.control & PSG_BUS_MASK) != PSG_BUS_READ)
        return ppi_state.port_a;
    const uint8_t reg = psg_state.reg_select;
    if (reg > PSG_LAST_REGISTER) return ppi_state.port_a;
    if (reg == PSG_R_PORT_A) {
        uint8_t v = keyboard_matrix[keyboard_row & KEYBOARD_ROW_MASK];
        ppi_state.keyboard_read = 1;
        if (psg_state.regs[PSG_R_MIXER] & PSG_MIXER_PORT_A_OUT) v &= psg_state.regs[PSG_R_PORT_A];
        return v;
    }
    if (reg == PSG_R_PORT_B)
        return (psg_state.regs[PSG_R_MIXER] & PSG_MIXER_PORT_B_OUT) ? psg_state.regs[PSG_R_PORT_B] : ppi_state.port_a;
    return psg_state.regs[reg];
}

uint8_t ppi_port_c_read()
{
    uint8_t v = ppi_state.port_c;
    if (!(ppi_state.control & (PPI_C_UPPER_INPUT | PPI_C_LOWER_INPUT))) return v;
    if (ppi_state.control & PPI_C_UPPER_INPUT) {
        uint8_t top = v & PSG_BUS_MASK;
        if (top == PSG_BUS_LATCH) top = PSG_BUS_WRITE;
        v = uint8_t((v & KEYBOARD_ROW_MASK) | top | PPI_C_BIT5_READ);
    }
    if (!(ppi_state.control & PPI_C_LOWER_INPUT)) v |= KEYBOARD_ROW_MASK;
    return v;
}

// Port B as an input with a tape in the deck, or as an output.
[[gnu::noinline]] uint8_t ppi_port_b_read()
{
    if (!(ppi_state.control & PPI_B_INPUT)) return ppi_state.port_b;
    return uint8_t(PPI_B_LINKS | (crtc_in_vsync() ? 1 : 0) | tape_input_level(cpu_tstates) << PPI_B_CASSETTE_SHIFT);
}

// The motor runs while port C's upper half is an output with bit 4 set; the
// deck hears of it at the T-state of the access. Out of line: port C writes
// (every sound chip access) stay as small as they were.
[[gnu::noinline]] void motor_follow()
{
    tape_motor_set(!(ppi_state.control & PPI_C_UPPER_INPUT) && (ppi_state.port_c & PPI_C_MOTOR), cpu_tstates);
}

inline __attribute__((always_inline)) void ppi_port_c_write(uint8_t value)
{
    const uint8_t changed = ppi_state.port_c ^ value;
    ppi_state.port_c = value;
    if (!(ppi_state.control & PPI_C_LOWER_INPUT)) keyboard_row = value;
    if (!(ppi_state.control & PPI_C_UPPER_INPUT)) {
        psg_state.control = value;
        psg_bus_update(ppi_state.port_a);
    }
    if (changed & PPI_C_MOTOR) motor_follow();
}

void ppi_write(uint8_t which, uint8_t value)
{
    switch (which) {
    case 0:
        ppi_state.port_a = value;
        if (!(ppi_state.control & PPI_A_INPUT)) psg_bus_update(value);
        break;
    case 1: ppi_state.port_b = value; break;
    case 2: ppi_port_c_write(value); break;
    default:
        if (value & PPI_MODE_SET) {
            ppi_state.control = value;
            ppi_state.port_a = ppi_state.port_b = ppi_state.port_c = 0;
            ppi_cassette_update();
            motor_follow();
        } else {
            const uint8_t bit = uint8_t(1u << ((value >> 1) & 7));
            ppi_port_c_write((value & 1) ? uint8_t(ppi_state.port_c | bit) : uint8_t(ppi_state.port_c & ~bit));
        }
        break;
    }
}

uint8_t decode_read(uint16_t port)
{
    const uint8_t h = uint8_t(port >> 8), l = uint8_t(port);
    if (!(h & 0x40)) {
        if ((h & 3) == 3) return crtc_read(false);
        if ((h & 3) == 2) return crtc_read(true);
        return 0xFF;
    }
    if (!(h & 0x08)) {
        switch (h & 3) {
        case 0: return psg_port_a_read();
        case 1:
            if (port_b_plain) return uint8_t(PPI_B_LINKS | (crtc_in_vsync() ? 1 : 0));
            return ppi_port_b_read();
        case 2: return ppi_port_c_read();
        default: return 0xFF;
        }
    }
    if (!(h & 0x04) && h == 0xFB && !(l & 0x80)) return (l & 1) ? fdc_data_read() : fdc_main_status();
    return 0xFF;
}

}  // namespace

uint8_t io_read(uint16_t port)
{
    const uint8_t v = decode_read(port);
    if (io_observer) io_observer(false, port, v);
    return v;
}

void io_write(uint16_t port, uint8_t value)
{
    const uint8_t h = uint8_t(port >> 8), l = uint8_t(port);
    if ((h & 0xC0) == 0x40) gate_array_write(value);
    if (!(h & 0x40)) {
        // The 6845's address register has five bits: selecting 0x87 selects R7.
        if ((h & 3) == 0) crtc_state.reg_select = value & CRTC_SELECT_MASK;
        else if ((h & 3) == 1) crtc_register_write(value);
    }
    if (!(h & 0x20)) rom_select_write(value);
    if (!(h & 0x08)) ppi_write(h & 3, value);
    if (h == 0xFA && !(l & 0x80)) fdc_motor_write(value);
    if (h == 0xFB && !(l & 0x80)) fdc_data_write(value);
    if (io_observer) io_observer(true, port, value);
}

void ppi_cassette_update()
{
    port_b_plain = (ppi_state.control & PPI_B_INPUT) && tape_deck.kind == TAPE_KIND_NONE ? 1 : 0;
}

void ppi_reset()
{
    ppi_state = ppi_registers{};
    psg_state.control = 0;
    ppi_cassette_update();
    motor_follow();
}
