// Snapshot reading and writing (see snapshot.h).
//
// Every reader goes through three steps. First the header is checked and the
// dump (and, for a model change, the new system ROM) are read into scratch
// blocks, while the machine is untouched; a dump that could not be read, a
// bad model or a missing ROM end the load here and the machine runs on as it
// was. Then the RAM grows when the dump is larger and the machine is reset.
// Last, the dump is copied into the RAM and the chips are restored: registers
// through the ports, the version 3 counters straight into the records.
#include "storage/snapshot.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <strings.h>
#include <unistd.h>

#include "chipset/crtc.h"
#include "chipset/gate_array.h"
#include "chipset/io.h"
#include "chipset/psg.h"
#include "core/chips_schedule.h"
#include "core/machine.h"
#include "core/settings.h"
#include "core/z80.h"
#include "host/file_read.h"
#include "host/file_write.h"
#include "storage/disk.h"
#include "storage/disk_image.h"
#include "storage/fdc.h"

namespace {

constexpr char SNAPSHOT_MAGIC[8] = {'M', 'V', ' ', '-', ' ', 'S', 'N', 'A'};

// Header offsets (all multi-byte values little-endian).
constexpr size_t H_VERSION = 0x10;
constexpr size_t H_R = 0x19;            // bit 7 from r7, bits 6-0 from r
constexpr size_t H_I = 0x1A;
constexpr size_t H_IFF1 = 0x1B;         // non-zero: enabled
constexpr size_t H_IFF2 = 0x1C;
constexpr size_t H_IM = 0x25;
constexpr size_t H_PEN = 0x2E;          // selected pen, 16 = border
constexpr size_t H_INKS = 0x2F;         // 17 inks: pens 0-15, border
constexpr size_t H_ROM_CONFIG = 0x40;
constexpr size_t H_RAM_CONFIG = 0x41;
constexpr size_t H_CRTC_SELECT = 0x42;
constexpr size_t H_CRTC_REGS = 0x43;    // R0-R17
constexpr size_t H_UPPER_ROM = 0x55;
constexpr size_t H_PPI_A = 0x56;        // then B, C
constexpr size_t H_PPI_CONTROL = 0x59;
constexpr size_t H_PSG_SELECT = 0x5A;
constexpr size_t H_PSG_REGS = 0x5B;     // R0-R15
constexpr size_t H_DUMP_KB = 0x6B;      // 16 bits
constexpr size_t H_MODEL = 0x6D;        // 0 464, 1 664, 2 6128
// Version 3.
constexpr size_t H_FDC_MOTOR = 0x9C;
constexpr size_t H_TRACK_A = 0x9D;
constexpr size_t H_TRACK_B = 0x9E;
constexpr size_t H_ENV_STEP = 0xA2;     // envelope_counter / 2
constexpr size_t H_ENV_DIRECTION = 0xA3;// 1 rising, 0xFF falling, 0 holding
constexpr size_t H_ROW_ADDRESS = 0xA5;  // 16 bits
constexpr size_t H_HSYNC_TOTAL = 0xA7;  // 16 bits
constexpr size_t H_HCC = 0xA9;
constexpr size_t H_VCC = 0xAB;
constexpr size_t H_RASTER = 0xAC;       // scan line within the row
constexpr size_t H_ADJUST_LEFT = 0xAD;  // written only
constexpr size_t H_HSYNC_LEFT = 0xAE;
constexpr size_t H_VSYNC_COUNT = 0xAF;
constexpr size_t H_CRTC_FLAGS = 0xB0;   // 16 bits
constexpr size_t H_VSYNC_DELAY = 0xB2;
constexpr size_t H_LINE_COUNT = 0xB3;
constexpr size_t H_INT_PENDING = 0xB4;

// The Z80 register pairs, low byte first.
struct pair_row {
    size_t offset;                       // header offset of the low byte
    uint32_t z80_register_file::*pair;   // register pair it holds
};
constexpr pair_row z80_pairs[] = {
    {0x11, &z80_register_file::af},     {0x13, &z80_register_file::bc},
    {0x15, &z80_register_file::de},     {0x17, &z80_register_file::hl},
    {0x1D, &z80_register_file::ix},     {0x1F, &z80_register_file::iy},
    {0x21, &z80_register_file::sp},     {0x23, &z80_register_file::pc},
    {0x26, &z80_register_file::af_alt}, {0x28, &z80_register_file::bc_alt},
    {0x2A, &z80_register_file::de_alt}, {0x2C, &z80_register_file::hl_alt},
};

// Ports as the Z80 addresses them (high byte decoded, see io.h).
constexpr uint16_t PORT_GATE_ARRAY = 0x7F00;
constexpr uint16_t PORT_CRTC_SELECT = 0xBC00;
constexpr uint16_t PORT_CRTC_DATA = 0xBD00;
constexpr uint16_t PORT_ROM_SELECT = 0xDF00;
constexpr uint16_t PORT_PPI_A = 0xF400;         // + 0x100 per port: A, B, C, control
constexpr uint16_t PORT_PPI_CONTROL = 0xF700;

// Envelope direction byte from the shape S (bit S of a mask names the shapes).
constexpr uint16_t ENV_RISING_FIRST = 0xF0F0;   // first period, rising
constexpr uint16_t ENV_FALLING_FIRST = 0x0F0F;  // first period, falling
constexpr uint16_t ENV_RISING_LATER = 0x1400;   // after the first period, rising
constexpr uint16_t ENV_FALLING_LATER = 0x4100;  // after the first period, falling
constexpr uint16_t ENV_READ_RISING = 0xE0F0;    // shapes in their first period when read rising
constexpr uint16_t ENV_READ_FALLING = 0x0E0F;   // ... falling (S at most 11)
constexpr uint8_t ENV_DIR_RISING = 1;
constexpr uint8_t ENV_DIR_FALLING = 0xFF;

constexpr size_t GZIP_CHUNK = 64 * 1024;

bool shape_in(uint16_t mask, unsigned shape) { return shape <= 15 && ((mask >> shape) & 1); }

uint16_t get16(const uint8_t* h, size_t offset) { return uint16_t(h[offset] | h[offset + 1] << 8); }
void put16(uint8_t* h, size_t offset, uint32_t value)
{
    h[offset] = uint8_t(value);
    h[offset + 1] = uint8_t(value >> 8);
}

struct malloc_free {
    void operator()(void* p) const { std::free(p); }
};
using block_ptr = std::unique_ptr<uint8_t, malloc_free>;

// What the first pass learnt from a header.
struct header_check {
    int32_t dump_kb;      // dump size in KB, a multiple of 64
    int32_t new_model;    // model to switch to, or -1 for none
};

// Magic, dump size, model. SNAPSHOT_OK with the facts in *out, or a result code.
int header_validate(const uint8_t* h, header_check* out)
{
    if (std::memcmp(h, SNAPSHOT_MAGIC, sizeof SNAPSHOT_MAGIC) != 0) return SNAPSHOT_BAD_FILE;
    const int32_t dump_kb = get16(h, H_DUMP_KB) & ~0x3F;
    if (dump_kb == 0) return SNAPSHOT_NO_DUMP;
    // More than the machine and the RAM search copy can hold.
    if (dump_kb > SNAPSHOT_RAM_MAX_KB) return SNAPSHOT_BAD_FILE;
    out->dump_kb = dump_kb;
    out->new_model = (h[H_VERSION] > 1 && h[H_MODEL] != cpc_settings.model) ? h[H_MODEL] : -1;
    return SNAPSHOT_OK;
}

// The 32 KB system ROM of a model into a new block, or null.
block_ptr system_rom_read(int32_t model)
{
    std::FILE* f = file_fopen_regular(rom_file_path(system_rom_names[model]).c_str());
    if (!f) return nullptr;
    block_ptr rom(static_cast<uint8_t*>(std::malloc(SYSTEM_ROM_SIZE)));
    const bool whole = rom && std::fread(rom.get(), 1, SYSTEM_ROM_SIZE, f) == SYSTEM_ROM_SIZE;
    std::fclose(f);
    return whole ? std::move(rom) : nullptr;
}

// Chips from the header, through the ports where the table says so.
void chips_restore(const uint8_t* h)
{
    z80_register_file& z = z80_regs;
    for (const pair_row& row : z80_pairs) z.*row.pair = get16(h, row.offset);
    z.r = h[H_R] & 0x7F;
    z.r7 = h[H_R] & 0x80;
    z.i = h[H_I];
    if (h[H_IFF1]) z.iff1 = 4;
    if (h[H_IFF2]) z.iff2 = 4;
    z.im = h[H_IM];

    for (uint8_t pen = 0; pen <= BORDER_PEN; ++pen) {
        io_write(PORT_GATE_ARRAY, pen == BORDER_PEN ? GA_PEN_BORDER : pen);
        io_write(PORT_GATE_ARRAY, uint8_t((h[H_INKS + pen] & 0x1F) | GA_SELECT_INK));
    }
    io_write(PORT_GATE_ARRAY, h[H_PEN] & 0x3F);
    io_write(PORT_GATE_ARRAY, uint8_t((h[H_ROM_CONFIG] & 0x3F) | GA_ROM_CONFIG));
    io_write(PORT_GATE_ARRAY, uint8_t(h[H_RAM_CONFIG] | GA_RAM_CONFIG));

    for (uint8_t r = 0; r < CRTC_REGISTER_COUNT; ++r) {
        io_write(PORT_CRTC_SELECT, r);
        io_write(PORT_CRTC_DATA, h[H_CRTC_REGS + r]);
    }
    io_write(PORT_CRTC_SELECT, h[H_CRTC_SELECT]);

    io_write(PORT_ROM_SELECT, h[H_UPPER_ROM]);

    // The mode word goes first: written after the ports it would clear them.
    io_write(PORT_PPI_CONTROL, h[H_PPI_CONTROL]);
    for (uint16_t p = 0; p < 3; ++p) io_write(uint16_t(PORT_PPI_A + (p << 8)), h[H_PPI_A + p]);

    psg_state.reg_select = h[H_PSG_SELECT];
    psg_state.control = ppi_state.port_c;
    for (uint8_t r = 0; r < 16; ++r) psg_register_write(r, h[H_PSG_REGS + r]);
}

// The version 3 counters, straight into the records.
void counters_restore(const uint8_t* h)
{
    fdc_state.motor = h[H_FDC_MOTOR] ? 1 : 0;
    // Head positions are clamped to the drive's cylinder grid.
    disk_drives[DISK_DRIVE_A].current_track = h[H_TRACK_A] < DISK_MAX_TRACKS ? h[H_TRACK_A] : DISK_MAX_TRACKS - 1;
    disk_drives[DISK_DRIVE_B].current_track = h[H_TRACK_B] < DISK_MAX_TRACKS ? h[H_TRACK_B] : DISK_MAX_TRACKS - 1;

    psg_sync();  // the envelope up to date before its position is replaced
    psg_state.envelope_counter = int32_t(h[H_ENV_STEP]) * 2;
    const unsigned shape = psg_state.regs[PSG_R_ENV_SHAPE];
    const uint8_t direction = h[H_ENV_DIRECTION];
    psg_state.envelope_first_period = 0;
    if ((direction == ENV_DIR_RISING && shape_in(ENV_READ_RISING, shape)) ||
        (direction == ENV_DIR_FALLING && shape <= 11 && shape_in(ENV_READ_FALLING, shape)))
        psg_state.envelope_first_period = 1;
    psg_sync();  // the synthesizer rederives its levels from the new position

    crtc_quiet_forget();  // no span's effects pending on the fields set here
    crtc_state.row_address = get16(h, H_ROW_ADDRESS);
    monitor_state.hsync_total = get16(h, H_HSYNC_TOTAL);
    crtc_state.hcc = h[H_HCC];
    crtc_state.vcc = h[H_VCC] & 0x7F;
    crtc_state.raster = h[H_RASTER] & CRTC_RASTER_MASK;
    crtc_state.hsync_left = h[H_HSYNC_LEFT] & 0x0F;
    crtc_state.vsync_count = h[H_VSYNC_COUNT] & 0x0F;
    crtc_state.flags = get16(h, H_CRTC_FLAGS) & CRTC_FLAGS_ALL;
    crtc_line_matches();  // files that lack the line's match flags
    crtc_quiet_forget();
    gate_array_state.vsync_delay = h[H_VSYNC_DELAY];
    gate_array_state.line_count = h[H_LINE_COUNT];
    z80_regs.int_pending = h[H_INT_PENDING];
}

// Commits a checked header with its dump: dump_bytes of dump (at most the
// dump size), dump_ok false when the variant's rule found the dump unreadable.
int snapshot_commit(const uint8_t* h, const header_check& check, const uint8_t* dump, size_t dump_bytes,
                    bool dump_ok)
{
    // The new model's ROM is read before anything changes.
    block_ptr rom;
    int model_result = SNAPSHOT_OK;
    if (check.new_model > 2) {
        model_result = SNAPSHOT_BAD_MODEL;
    } else if (check.new_model >= 0) {
        rom = system_rom_read(check.new_model);
        if (!rom) model_result = SNAPSHOT_NO_ROM;
    }

    // A snapshot that cannot be taken whole leaves the machine running as it was.
    if (!dump_ok) return SNAPSHOT_BAD_FILE;
    if (model_result != SNAPSHOT_OK) return model_result;
    if (check.dump_kb > cpc_settings.ram_size) {
        ram_resize(check.dump_kb);
        if (cpc_settings.ram_size != check.dump_kb) return SNAPSHOT_NO_MEMORY;  // old RAM kept
    }
    machine_reset();

    std::memcpy(ram_base, dump, dump_bytes);
    if (rom) {
        std::memcpy(lower_rom, rom.get(), ROM_IMAGE_SIZE);
        std::memcpy(basic_rom, rom.get() + ROM_IMAGE_SIZE, ROM_IMAGE_SIZE);
        cpc_settings.model = check.new_model;
    }
    chips_restore(h);
    if (h[H_VERSION] > 2) counters_restore(h);
    return SNAPSHOT_OK;
}

// Reads up to size bytes of a gzip stream; a broken stream ends the read.
size_t gzip_read(gzFile gz, uint8_t* out, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const size_t want = std::min(GZIP_CHUNK, size - done);
        const int got = gzread(gz, out + done, unsigned(want));
        if (got <= 0) break;
        done += size_t(got);
    }
    return done;
}

}  // namespace

void snapshot_header_build(uint8_t* h)
{
    chips_sync();   // the chips up to the last instruction (the CPU may run ahead of them)
    psg_sync();     // the generators' state as of now
    std::memset(h, 0, SNAPSHOT_HEADER_SIZE);
    std::memcpy(h, SNAPSHOT_MAGIC, sizeof SNAPSHOT_MAGIC);
    h[H_VERSION] = SNAPSHOT_VERSION_WRITTEN;

    const z80_register_file& z = z80_regs;
    for (const pair_row& row : z80_pairs) put16(h, row.offset, z.*row.pair);
    h[H_R] = uint8_t((z.r7 & 0x80) | (z.r & 0x7F));
    h[H_I] = z.i;
    h[H_IFF1] = z.iff1 ? 1 : 0;
    h[H_IFF2] = z.iff2 ? 1 : 0;
    h[H_IM] = z.im;

    const gate_array_registers& g = gate_array_state;
    h[H_PEN] = g.pen;
    std::memcpy(h + H_INKS, g.ink, sizeof g.ink);
    h[H_ROM_CONFIG] = g.rom_config;
    h[H_RAM_CONFIG] = g.ram_config;
    h[H_UPPER_ROM] = g.upper_rom;

    const crtc_registers& c = crtc_state;
    h[H_CRTC_SELECT] = c.reg_select;
    std::memcpy(h + H_CRTC_REGS, c.regs, CRTC_REGISTER_COUNT);

    h[H_PPI_A] = ppi_state.port_a;
    h[H_PPI_A + 1] = ppi_state.port_b;
    h[H_PPI_A + 2] = ppi_state.port_c;
    h[H_PPI_CONTROL] = ppi_state.control;
    h[H_PSG_SELECT] = psg_state.reg_select;
    std::memcpy(h + H_PSG_REGS, psg_state.regs, 16);
    put16(h, H_DUMP_KB, uint32_t(cpc_settings.ram_size));
    h[H_MODEL] = uint8_t(cpc_settings.model);

    h[H_FDC_MOTOR] = uint8_t(fdc_state.motor);
    h[H_TRACK_A] = uint8_t(disk_drives[DISK_DRIVE_A].current_track);
    h[H_TRACK_B] = uint8_t(disk_drives[DISK_DRIVE_B].current_track);
    h[H_ENV_STEP] = uint8_t(psg_state.envelope_counter / 2);
    const unsigned shape = psg_state.regs[PSG_R_ENV_SHAPE];
    uint8_t direction = 0;
    if (psg_state.envelope_first_period) {
        if (shape_in(ENV_RISING_FIRST, shape)) direction = ENV_DIR_RISING;
        else if (shape_in(ENV_FALLING_FIRST, shape)) direction = ENV_DIR_FALLING;
    } else {
        if (shape_in(ENV_RISING_LATER, shape)) direction = ENV_DIR_RISING;
        else if (shape_in(ENV_FALLING_LATER, shape)) direction = ENV_DIR_FALLING;
    }
    h[H_ENV_DIRECTION] = direction;
    put16(h, H_ROW_ADDRESS, c.row_address);
    put16(h, H_HSYNC_TOTAL, monitor_state.hsync_total);
    h[H_HCC] = c.hcc;
    h[H_VCC] = c.vcc;
    h[H_RASTER] = c.raster;
    h[H_ADJUST_LEFT] = c.adjust_left;
    h[H_HSYNC_LEFT] = c.hsync_left;
    h[H_VSYNC_COUNT] = c.vsync_count;
    put16(h, H_CRTC_FLAGS, c.flags);
    h[H_VSYNC_DELAY] = g.vsync_delay;
    h[H_LINE_COUNT] = g.line_count;
    h[H_INT_PENDING] = z.int_pending;
}

bool snapshot_path_is_gzip(const char* path)
{
    const char* dot = std::strrchr(path, '.');
    return dot && strcasecmp(dot, ".snz") == 0;
}

int snapshot_memory_load(const uint8_t* bytes, size_t size)
{
    if (!bytes || size < SNAPSHOT_HEADER_SIZE) return SNAPSHOT_BAD_FILE;
    header_check check{};
    const int rc = header_validate(bytes, &check);
    if (rc != SNAPSHOT_OK) return rc;
    const size_t dump_bytes = size_t(check.dump_kb) * 1024;
    const bool whole = size - SNAPSHOT_HEADER_SIZE >= dump_bytes;
    return snapshot_commit(bytes, check, bytes + SNAPSHOT_HEADER_SIZE, whole ? dump_bytes : 0, whole);
}

int snapshot_file_load(const char* path)
{
    const bool gzip = snapshot_path_is_gzip(path);
    gzFile gz = nullptr;
    std::FILE* f = nullptr;
    const int fd = file_open_regular(path);
    if (fd < 0) return SNAPSHOT_NOT_FOUND;
    if (gzip) gz = gzdopen(fd, "rb");
    else f = fdopen(fd, "rb");
    if (!gz && !f) {
        close(fd);
        return SNAPSHOT_NOT_FOUND;
    }
    auto read = [&](uint8_t* out, size_t n) { return gzip ? gzip_read(gz, out, n) : std::fread(out, 1, n, f); };

    uint8_t header[SNAPSHOT_HEADER_SIZE];
    header_check check{};
    int rc = read(header, sizeof header) == sizeof header ? header_validate(header, &check) : SNAPSHOT_BAD_FILE;
    block_ptr dump;
    size_t got = 0;
    if (rc == SNAPSHOT_OK) {
        const size_t dump_bytes = size_t(check.dump_kb) * 1024;
        dump.reset(static_cast<uint8_t*>(std::calloc(dump_bytes, 1)));
        if (!dump) rc = SNAPSHOT_NO_MEMORY;
        else got = read(dump.get(), dump_bytes);
    }
    if (gzip) gzclose(gz);
    else std::fclose(f);
    if (rc != SNAPSHOT_OK) return rc;

    // A gzip dump may stop early; a plain one must be whole.
    const bool dump_ok = gzip ? got > 0 : got == size_t(check.dump_kb) * 1024;
    return snapshot_commit(header, check, dump.get(), got, dump_ok);
}

int snapshot_file_save(const char* path)
{
    // Between instructions the chips may be behind the Z80: the header takes
    // their state as of the last instruction.
    chips_sync();
    uint8_t header[SNAPSHOT_HEADER_SIZE];
    snapshot_header_build(header);

    file_writer w;
    file_write_open(w, path, file_format::gzip);
    file_write_bytes(w, header, sizeof header);
    file_write_bytes(w, ram_base, size_t(cpc_settings.ram_size) * 1024);
    if (!file_write_commit(w)) return SNAPSHOT_WRITE_FAILED;
    return SNAPSHOT_OK;
}
