// Snapshots: the header fields against their published offsets, the RAM size
// rules, versions 1 to 3, the model change, gzip and plain truncation, bad
// input that must leave the machine untouched or reset, the envelope
// direction byte, zip archives, saving over a file, and whole-machine round
// trips: a running machine saved and loaded back continues exactly as the one
// that never stopped. The real snapshots of ../shared/software must run.
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <string>
#include <vector>

#include "chipset/crtc.h"
#include "chipset/gate_array.h"
#include "chipset/io.h"
#include "chipset/psg.h"
#include "core/machine.h"
#include "core/settings.h"
#include "core/z80.h"
#include "host/draw.h"
#include "storage/disk.h"
#include "storage/fdc.h"
#include "storage/snapshot.h"
#include "tests/disk_image_builder.h"
#include "tests/machine_fixture.h"
#include "tests/program_run.h"
#include "userdata/game_files.h"

namespace {

// A snapshot image: header with the magic, version, dump size field and
// model, then dump_bytes bytes of a RAM pattern.
std::vector<uint8_t> snapshot_image(uint8_t version, uint16_t dump_field, uint8_t model, size_t dump_bytes)
{
    std::vector<uint8_t> s(SNAPSHOT_HEADER_SIZE + dump_bytes, 0);
    std::memcpy(s.data(), "MV - SNA", 8);
    s[0x10] = version;
    s[0x6B] = uint8_t(dump_field);
    s[0x6C] = uint8_t(dump_field >> 8);
    s[0x6D] = model;
    s[0x40] = 0x89;  // mode 1, upper ROM off
    s[0x59] = 0x82;  // PPI mode word of the firmware
    for (size_t i = 0; i < dump_bytes; ++i) s[SNAPSHOT_HEADER_SIZE + i] = uint8_t(i * 7 + (i >> 10) + 1);
    return s;
}

std::vector<uint8_t> gunzip(const std::string& path)
{
    std::vector<uint8_t> out;
    gzFile gz = gzopen(path.c_str(), "rb");
    if (!gz) return out;
    uint8_t buffer[65536];
    int got;
    while ((got = gzread(gz, buffer, sizeof buffer)) > 0) out.insert(out.end(), buffer, buffer + got);
    gzclose(gz);
    return out;
}

std::vector<std::string> dir_entries(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

bool ram_all_zero(size_t from, size_t to)
{
    for (size_t i = from; i < to; ++i)
        if (ram_base[i]) return false;
    return true;
}

// What the screen shows now, from the off-screen picture and the screen.
std::vector<uint8_t> picture()
{
    std::vector<uint8_t> out;
    for (SDL_Surface* s : {offscreen_surface, screen_surface}) {
        if (!s) continue;
        const uint8_t* p = static_cast<const uint8_t*>(s->pixels);
        out.insert(out.end(), p, p + size_t(s->pitch) * size_t(s->h));
    }
    return out;
}

// Distinct 16-bit colours of the screen surface.
size_t screen_colours()
{
    std::vector<bool> seen(65536, false);
    size_t n = 0;
    const SDL_Surface* s = screen_surface;
    for (int y = 0; y < s->h; ++y) {
        const uint16_t* row = reinterpret_cast<const uint16_t*>(static_cast<const uint8_t*>(s->pixels) + y * s->pitch);
        for (int x = 0; x < s->w; ++x)
            if (!seen[row[x]]) {
                seen[row[x]] = true;
                ++n;
            }
    }
    return n;
}

std::string software(const char* name) { return std::string(CPC_SHARED_DIR) + "/software/" + name; }
bool file_exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

class Snapshot : public machine_fixture {
protected:
    scratch_dir dir;

    // Boots the model with ram_kb of RAM; false without the ROMs.
    bool boot_with(int model, int32_t ram_kb)
    {
        if (!boot(model)) return false;
        if (cpc_settings.ram_size != ram_kb) {
            cpc_settings.ram_size = ram_kb;
            if (machine_setup() != 0) return false;
        }
        return true;
    }

    // Marks the machine so that a later check sees whether anything touched it.
    static void mark_machine()
    {
        ram_base[0x1234] = 0xA5;
        z80_regs.pc = 0x4321;
        gate_array_state.ink[3] = 7;
    }
    static bool machine_marked()
    {
        return ram_base[0x1234] == 0xA5 && z80_regs.pc == 0x4321 && gate_array_state.ink[3] == 7;
    }
    static bool machine_freshly_reset() { return z80_regs.pc == 0 && ram_all_zero(0, 65536); }

    // One more instruction, then the one register the format does not hold,
    // MEMPTR, as a load sets it (0), so that a saved and loaded machine goes
    // on exactly as this one.
    static void step_to_clean_point()
    {
        cpu_step();
        z80_regs.memptr = 0;
    }
};

TEST_F(Snapshot, RamSizeRules)
{
    struct row {
        int32_t machine_kb;   // RAM before the load
        uint16_t dump_field;  // header bytes 0x6B-0x6C
        int32_t dump_kb;      // dump size after masking
        int32_t after_kb;     // RAM after the load
    };
    const row rows[] = {
        {128, 64, 64, 128},    // a smaller dump keeps the RAM
        {64, 128, 128, 128},   // a larger one grows it, and the setting with it
        {64, 0x0050, 64, 64},  // 80 KB reads as 64 KB
        {128, 576, 576, 576},  // the largest accepted
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.dump_field);
        SKIP_WITHOUT_ROMS(boot_with(2, r.machine_kb));
        mark_machine();
        const std::vector<uint8_t> s = snapshot_image(3, r.dump_field, 2, size_t(r.dump_kb) * 1024);
        ASSERT_EQ(snapshot_memory_load(s.data(), s.size()), SNAPSHOT_OK);
        EXPECT_EQ(cpc_settings.ram_size, r.after_kb);
        EXPECT_EQ(std::memcmp(ram_base, s.data() + SNAPSHOT_HEADER_SIZE, size_t(r.dump_kb) * 1024), 0);
        EXPECT_TRUE(ram_all_zero(size_t(r.dump_kb) * 1024, size_t(r.after_kb) * 1024));
    }
}

TEST_F(Snapshot, HeaderFieldsAtTheirOffsets)
{
    SKIP_WITHOUT_ROMS(boot_with(2, 128));
    std::vector<uint8_t> s = snapshot_image(3, 128, 2, 128 * 1024);
    uint8_t* h = s.data();
    const uint8_t z80_bytes[] = {0xF1, 0xA1, 0xC1, 0xB1, 0xE1, 0xD1, 0x61, 0x41, 0x85, 0x3F, 1, 1,
                                 0x34, 0x12, 0x78, 0x56, 0xF0, 0xBF, 0x00, 0x40, 2,
                                 0xF2, 0xA2, 0xC2, 0xB2, 0xE2, 0xD2, 0x62, 0x42};
    std::memcpy(h + 0x11, z80_bytes, sizeof z80_bytes);
    h[0x2E] = 0x10;                                     // border selected
    for (int p = 0; p < 17; ++p) h[0x2F + p] = uint8_t(p + 4);
    h[0x40] = 0x8E;                                     // mode 2, lower ROM off, upper off
    h[0x41] = 0xC2;
    h[0x42] = 12;
    for (int r = 0; r < 16; ++r) h[0x43 + r] = uint8_t(r + 20);
    h[0x55] = 7;
    h[0x56] = 0x0E; h[0x57] = 0x5E; h[0x58] = 0x05;     // PPI A, B, C (bus inactive, row 5)
    h[0x5A] = 9;
    for (int r = 0; r < 14; ++r) h[0x5B + r] = uint8_t(r + 1);
    h[0x9C] = 1; h[0x9D] = 39; h[0x9E] = 250;
    h[0xA5] = 0x34; h[0xA6] = 0x12;                     // row address
    h[0xA7] = 0x21; h[0xA8] = 0x43;                     // HSYNC count
    h[0xA9] = 17; h[0xAB] = 0x85; h[0xAC] = 0x25;
    h[0xAE] = 0x13; h[0xAF] = 0x12;
    h[0xB0] = 0x0B; h[0xB1] = 0x01;
    h[0xB2] = 2; h[0xB3] = 33; h[0xB4] = 1;
    ASSERT_EQ(snapshot_memory_load(s.data(), s.size()), SNAPSHOT_OK);

    const z80_register_file& z = z80_regs;
    EXPECT_EQ(z.af, 0xA1F1u); EXPECT_EQ(z.bc, 0xB1C1u); EXPECT_EQ(z.de, 0xD1E1u); EXPECT_EQ(z.hl, 0x4161u);
    EXPECT_EQ(z.r, 0x05); EXPECT_EQ(z.r7, 0x80); EXPECT_EQ(z.i, 0x3F);
    EXPECT_EQ(z.iff1, 4); EXPECT_EQ(z.iff2, 4);
    EXPECT_EQ(z.ix, 0x1234u); EXPECT_EQ(z.iy, 0x5678u); EXPECT_EQ(z.sp, 0xBFF0u); EXPECT_EQ(z.pc, 0x4000u);
    EXPECT_EQ(z.im, 2);
    EXPECT_EQ(z.af_alt, 0xA2F2u); EXPECT_EQ(z.bc_alt, 0xB2C2u); EXPECT_EQ(z.de_alt, 0xD2E2u); EXPECT_EQ(z.hl_alt, 0x4262u);

    const gate_array_registers& g = gate_array_state;
    EXPECT_EQ(g.pen, BORDER_PEN);
    for (int p = 0; p < 17; ++p) EXPECT_EQ(g.ink[p], p + 4) << p;
    EXPECT_EQ(g.rom_config, 0x8E); EXPECT_EQ(g.requested_mode, 2u);
    EXPECT_EQ(g.ram_config, 0xC2);
    EXPECT_EQ(g.upper_rom, 7);
    // RAM configuration 2 maps blocks 4-7 (the expansion bank) into the windows.
    EXPECT_EQ(memory_banks.read[0], ram_base + 0x10000);
    EXPECT_EQ(memory_banks.read[3], ram_base + 0x1C000);

    const crtc_registers& c = crtc_state;
    EXPECT_EQ(c.reg_select, 12);
    for (int r = 0; r < 16; ++r) EXPECT_EQ(c.regs[r], (r + 20) & crtc_register_masks[r]) << r;
    EXPECT_EQ(ppi_state.control, 0x82);
    EXPECT_EQ(ppi_state.port_a, 0x0E); EXPECT_EQ(ppi_state.port_b, 0x5E); EXPECT_EQ(ppi_state.port_c, 0x05);
    EXPECT_EQ(keyboard_row & 0x0F, 5u);
    EXPECT_EQ(psg_state.reg_select, 9);
    EXPECT_EQ(psg_state.control, 0x05);
    for (int r = 0; r < 14; ++r) EXPECT_EQ(psg_state.regs[r], uint8_t(r + 1) & (r == 13 ? 0x0F : 0xFF)) << r;

    EXPECT_EQ(fdc_state.motor, 1u);
    EXPECT_EQ(disk_drives[DISK_DRIVE_A].current_track, 39u);
    EXPECT_EQ(disk_drives[DISK_DRIVE_B].current_track, uint32_t(DISK_MAX_TRACKS - 1));  // clamped
    EXPECT_EQ(c.row_address, 0x1234u);
    EXPECT_EQ(monitor_state.hsync_total, 0x4321u);
    EXPECT_EQ(c.hcc, 17); EXPECT_EQ(c.vcc, 0x05); EXPECT_EQ(c.raster, 5);
    EXPECT_EQ(c.hsync_left, 3); EXPECT_EQ(c.vsync_count, 2);
    EXPECT_EQ(c.flags, 0x010Bu);
    EXPECT_EQ(g.vsync_delay, 2); EXPECT_EQ(g.line_count, 33);
    EXPECT_EQ(z.int_pending, 1);
}

// The CRTC registers go through the port: each keeps only the chip's bits,
// and the light pen registers R16 and R17 take nothing.
TEST_F(Snapshot, CrtcRegistersKeepTheChipsBits)
{
    SKIP_WITHOUT_ROMS(boot_with(2, 128));
    std::vector<uint8_t> s = snapshot_image(3, 128, 2, 128 * 1024);
    std::memset(s.data() + 0x43, 0xFF, CRTC_REGISTER_COUNT);
    ASSERT_EQ(snapshot_memory_load(s.data(), s.size()), SNAPSHOT_OK);
    for (int r = 0; r < CRTC_REGISTER_COUNT; ++r)
        EXPECT_EQ(crtc_state.regs[r], r < CRTC_WRITABLE_COUNT ? crtc_register_masks[r] : 0) << "R" << r;
    EXPECT_EQ(crtc_state.regs[CRTC_R_VTOTAL], 0x7F);  // a row count the 7-bit row counter reaches
}

// IFF bytes of any non-zero value enable interrupts.
TEST_F(Snapshot, IffBytes)
{
    SKIP_WITHOUT_ROMS(boot_with(2, 128));
    const uint8_t values[] = {0, 1, 2, 0x80, 0xFF};
    for (uint8_t v1 : values)
        for (uint8_t v2 : values) {
            std::vector<uint8_t> s = snapshot_image(1, 64, 2, 64 * 1024);
            s[0x1B] = v1;
            s[0x1C] = v2;
            ASSERT_EQ(snapshot_memory_load(s.data(), s.size()), SNAPSHOT_OK);
            EXPECT_EQ(z80_regs.iff1, v1 ? 4 : 0) << int(v1);
            EXPECT_EQ(z80_regs.iff2, v2 ? 4 : 0) << int(v2);
        }
}

// A version 1 snapshot leaves the model and the version 3 state as the reset set them.
TEST_F(Snapshot, VersionOneKeepsModelAndCounters)
{
    SKIP_WITHOUT_ROMS(boot_with(2, 128));
    machine_reset();
    const crtc_registers crtc_reset_state = crtc_state;
    const uint8_t line_count_reset = gate_array_state.line_count;
    std::vector<uint8_t> s = snapshot_image(1, 128, 0, 128 * 1024);
    s[0x9C] = 1; s[0xA9] = 30; s[0xAB] = 9; s[0xAC] = 5; s[0xB3] = 40; s[0xB4] = 1;
    ASSERT_EQ(snapshot_memory_load(s.data(), s.size()), SNAPSHOT_OK);
    EXPECT_EQ(cpc_settings.model, 2);
    EXPECT_EQ(fdc_state.motor, 0u);
    EXPECT_EQ(crtc_state.hcc, crtc_reset_state.hcc);
    EXPECT_EQ(crtc_state.vcc, crtc_reset_state.vcc);
    EXPECT_EQ(crtc_state.raster, crtc_reset_state.raster);
    EXPECT_EQ(gate_array_state.line_count, line_count_reset);
    EXPECT_EQ(z80_regs.int_pending, 0);
}

TEST_F(Snapshot, ModelChangeReloadsTheSystemRom)
{
    SKIP_WITHOUT_ROMS(boot_with(2, 128));
    const std::vector<uint8_t> rom464 = file_bytes(rom_dir() + "/cpc464.rom");
    ASSERT_EQ(rom464.size(), SYSTEM_ROM_SIZE);
    ASSERT_NE(std::memcmp(lower_rom, rom464.data(), ROM_IMAGE_SIZE), 0);

    const std::vector<uint8_t> s = snapshot_image(2, 64, 0, 64 * 1024);
    ASSERT_EQ(snapshot_memory_load(s.data(), s.size()), SNAPSHOT_OK);
    EXPECT_EQ(cpc_settings.model, 0);
    EXPECT_EQ(std::memcmp(lower_rom, rom464.data(), ROM_IMAGE_SIZE), 0);
    EXPECT_EQ(std::memcmp(basic_rom, rom464.data() + ROM_IMAGE_SIZE, ROM_IMAGE_SIZE), 0);
    EXPECT_EQ(std::memcmp(ram_base, s.data() + SNAPSHOT_HEADER_SIZE, 64 * 1024), 0);
}

// Model byte 3, or a model whose ROM cannot be read: the machine runs on untouched.
TEST_F(Snapshot, FailedModelChangeKeepsTheMachine)
{
    struct row {
        uint8_t model;
        bool rom_dir_empty;
        int result;
    };
    const row rows[] = {{3, false, SNAPSHOT_BAD_MODEL}, {0xFF, false, SNAPSHOT_BAD_MODEL}, {1, true, SNAPSHOT_NO_ROM}};
    for (const row& r : rows) {
        SCOPED_TRACE(int(r.model));
        SKIP_WITHOUT_ROMS(boot_with(2, 128));
        std::vector<uint8_t> rom_before(lower_rom, lower_rom + ROM_IMAGE_SIZE);
        if (r.rom_dir_empty) std::snprintf(cpc_settings.rom_dir, SETTINGS_PATH_MAX, "%s", dir.path().c_str());
        mark_machine();
        const std::vector<uint8_t> s = snapshot_image(3, 128, r.model, 128 * 1024);
        EXPECT_EQ(snapshot_memory_load(s.data(), s.size()), r.result);
        EXPECT_EQ(cpc_settings.model, 2);
        EXPECT_TRUE(machine_marked());
        EXPECT_EQ(std::memcmp(lower_rom, rom_before.data(), ROM_IMAGE_SIZE), 0);
    }
}

// Bad headers and dumps that cannot be read change nothing.
TEST_F(Snapshot, BadInput)
{
    struct row {
        const char* what;
        std::vector<uint8_t> bytes;
        int result;
        bool reset;        // true: freshly reset machine, false: untouched
        int32_t ram_after; // RAM size after the load, from 64 KB
    };
    std::vector<uint8_t> bad_magic = snapshot_image(3, 64, 2, 64 * 1024);
    bad_magic[7] = 'X';
    std::vector<uint8_t> short_dump = snapshot_image(3, 128, 2, 128 * 1024 - 1);
    const std::vector<uint8_t> header_only = snapshot_image(3, 64, 2, 0);
    const row rows[] = {
        {"empty", {}, SNAPSHOT_BAD_FILE, false, 64},
        {"short header", std::vector<uint8_t>(header_only.begin(), header_only.begin() + 255), SNAPSHOT_BAD_FILE, false, 64},
        {"bad magic", bad_magic, SNAPSHOT_BAD_FILE, false, 64},
        {"dump size 0", snapshot_image(3, 0x003F, 2, 64 * 1024), SNAPSHOT_NO_DUMP, false, 64},
        {"dump 640 KB", snapshot_image(3, 640, 2, 0), SNAPSHOT_BAD_FILE, false, 64},
        {"dump 0xFFFF", snapshot_image(3, 0xFFFF, 2, 0), SNAPSHOT_BAD_FILE, false, 64},
        {"dump one byte short", short_dump, SNAPSHOT_BAD_FILE, false, 64},
        {"header only", header_only, SNAPSHOT_BAD_FILE, false, 64},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        SKIP_WITHOUT_ROMS(boot_with(2, 64));
        mark_machine();
        EXPECT_EQ(snapshot_memory_load(r.bytes.data(), r.bytes.size()), r.result);
        EXPECT_EQ(cpc_settings.ram_size, r.ram_after);
        if (r.reset) EXPECT_TRUE(machine_freshly_reset());
        else EXPECT_TRUE(machine_marked());
    }
    EXPECT_EQ(snapshot_file_load(dir.file("absent.sna").c_str()), SNAPSHOT_NOT_FOUND);
    EXPECT_EQ(snapshot_file_load(dir.file("absent.snz").c_str()), SNAPSHOT_NOT_FOUND);
}

// A truncated ".snz" loads what it holds; the same bytes as a ".sna" fail.
TEST_F(Snapshot, TruncatedGzipLoadsPlainFails)
{
    SKIP_WITHOUT_ROMS(boot_with(2, 128));
    std::vector<uint8_t> s = snapshot_image(3, 128, 2, 128 * 1024);
    s.resize(SNAPSHOT_HEADER_SIZE + 1000);
    const std::string gz = dir.write_gzip("cut.SNZ", s);  // the extension in any case
    const std::string plain = dir.write("cut.sna", s);

    mark_machine();
    ASSERT_EQ(snapshot_file_load(gz.c_str()), SNAPSHOT_OK);
    EXPECT_EQ(std::memcmp(ram_base, s.data() + SNAPSHOT_HEADER_SIZE, 1000), 0);
    EXPECT_TRUE(ram_all_zero(1000, 128 * 1024));

    mark_machine();
    EXPECT_EQ(snapshot_file_load(plain.c_str()), SNAPSHOT_BAD_FILE);
    EXPECT_TRUE(machine_marked());

    // A gzip file with the header and no dump byte, and a corrupt stream.
    s.resize(SNAPSHOT_HEADER_SIZE);
    mark_machine();
    EXPECT_EQ(snapshot_file_load(dir.write_gzip("empty.snz", s).c_str()), SNAPSHOT_BAD_FILE);
    EXPECT_TRUE(machine_marked());
    std::vector<uint8_t> corrupt = file_bytes(gz);
    for (size_t i = 20; i < corrupt.size(); ++i) corrupt[i] ^= 0x5A;
    mark_machine();
    const int rc = snapshot_file_load(dir.write("corrupt.snz", corrupt).c_str());
    EXPECT_TRUE(rc == SNAPSHOT_BAD_FILE || rc == SNAPSHOT_OK) << rc;
    if (rc == SNAPSHOT_BAD_FILE) {
        EXPECT_TRUE(machine_marked());
    }
}

// Bit S of a mask names the envelope shapes; the rows spell out each shape.
TEST_F(Snapshot, EnvelopeDirection)
{
    struct row {
        uint8_t shape;
        uint8_t first;        // byte written in the first period
        uint8_t later;        // byte written afterwards
        bool read_rising;     // byte 1 read back as the first period
        bool read_falling;    // byte 0xFF read back as the first period
    };
    const row rows[] = {
        {0, 0xFF, 0, false, true},  {1, 0xFF, 0, false, true},  {2, 0xFF, 0, false, true},
        {3, 0xFF, 0, false, true},  {4, 1, 0, true, false},     {5, 1, 0, true, false},
        {6, 1, 0, true, false},     {7, 1, 0, true, false},     {8, 0xFF, 0xFF, false, false},
        {9, 0xFF, 0, false, true},  {10, 0xFF, 1, false, true}, {11, 0xFF, 0, false, true},
        {12, 1, 1, false, false},   {13, 1, 0, true, false},    {14, 1, 0xFF, true, false},
        {15, 1, 0, true, false},
    };
    SKIP_WITHOUT_ROMS(boot_with(2, 64));
    const std::string path = dir.file("env.snz");
    for (const row& r : rows) {
        SCOPED_TRACE(int(r.shape));
        psg_register_write(PSG_R_ENV_SHAPE, r.shape);
        ASSERT_EQ(snapshot_file_save(path.c_str()), SNAPSHOT_OK);
        EXPECT_EQ(gunzip(path).at(0xA3), r.first);
        psg_state.envelope_first_period = 0;
        ASSERT_EQ(snapshot_file_save(path.c_str()), SNAPSHOT_OK);
        EXPECT_EQ(gunzip(path).at(0xA3), r.later);

        std::vector<uint8_t> s = snapshot_image(3, 64, 2, 64 * 1024);
        s[0x5B + 13] = r.shape;
        s[0xA2] = 7;
        for (uint8_t direction : {uint8_t(0), uint8_t(1), uint8_t(0xFF)}) {
            s[0xA3] = direction;
            ASSERT_EQ(snapshot_memory_load(s.data(), s.size()), SNAPSHOT_OK);
            const bool expected = direction == 1 ? r.read_rising : direction == 0xFF ? r.read_falling : false;
            EXPECT_EQ(psg_state.envelope_first_period, expected ? 1 : 0) << int(direction);
            EXPECT_EQ(psg_state.envelope_counter, 14);
        }
    }
}

// Scan line 5 of a character row is stored as 5 and restored as 5.
TEST_F(Snapshot, ScanLineSurvivesSaveAndLoad)
{
    SKIP_WITHOUT_ROMS(boot_with(2, 128));
    run_frames(10);
    while (crtc_state.raster != 5) cpu_step();
    const std::string path = dir.file("line5.snz");
    ASSERT_EQ(snapshot_file_save(path.c_str()), SNAPSHOT_OK);
    const std::vector<uint8_t> saved = gunzip(path);
    ASSERT_EQ(saved.size(), SNAPSHOT_HEADER_SIZE + 128 * 1024);
    EXPECT_EQ(saved[0x10], 3);
    EXPECT_EQ(saved[0xAC], 5);
    machine_reset();
    ASSERT_EQ(snapshot_file_load(path.c_str()), SNAPSHOT_OK);
    EXPECT_EQ(crtc_state.raster, 5);
}

// Saving and loading back gives the same header and dump; a save replaces
// the file whole and leaves no temporary behind; a failed save keeps it.
TEST_F(Snapshot, SaveReplacesFileWhole)
{
    SKIP_WITHOUT_ROMS(boot_with(2, 128));
    run_frames(60);
    step_to_clean_point();
    const std::string path = dir.file("game.snz");
    ASSERT_EQ(snapshot_file_save(path.c_str()), SNAPSHOT_OK);
    const std::vector<uint8_t> first = gunzip(path);
    ASSERT_EQ(snapshot_file_load(path.c_str()), SNAPSHOT_OK);
    ASSERT_EQ(snapshot_file_save(path.c_str()), SNAPSHOT_OK);
    EXPECT_EQ(gunzip(path), first);
    EXPECT_EQ(dir_entries(dir.path()), std::vector<std::string>{"game.snz"});

    // The target is a directory that cannot be replaced: 20, nothing left over.
    const std::string blocked = dir.file("blocked.snz");
    ASSERT_EQ(mkdir(blocked.c_str(), 0755), 0);
    dir.write("blocked.snz/keep", {1});
    EXPECT_EQ(snapshot_file_save(blocked.c_str()), SNAPSHOT_WRITE_FAILED);
    EXPECT_EQ(dir_entries(dir.path()).size(), 2u);
    EXPECT_EQ(snapshot_file_save(dir.file("missing/x.snz").c_str()), SNAPSHOT_WRITE_FAILED);
    EXPECT_EQ(gunzip(path), first);
}

// The file manager's load: zip entries from memory, and the game name.
TEST_F(Snapshot, UserLoad)
{
    SKIP_WITHOUT_ROMS(boot_with(2, 128));
    const std::vector<uint8_t> s = snapshot_image(3, 128, 2, 128 * 1024);
    const std::string zip = dir.write_zip("pack.zip", {{"README.TXT", {1, 2, 3}}, {"GAME.SNA", s}});
    ASSERT_EQ(snapshot_load(zip.c_str(), 1), SNAPSHOT_OK);
    EXPECT_EQ(std::memcmp(ram_base, s.data() + SNAPSHOT_HEADER_SIZE, 128 * 1024), 0);
    EXPECT_STREQ(game_name, "pack");
    ASSERT_EQ(snapshot_load(dir.write("chase.sna", s).c_str(), 0), SNAPSHOT_OK);
    EXPECT_STREQ(game_name, "chase");
    // The one naming rule: a zipped snapshot keeps the name inside ".zip".
    ASSERT_EQ(snapshot_load(dir.write_zip("chase.sna.zip", {{"CHASE.SNA", s}}).c_str(), 1), SNAPSHOT_OK);
    EXPECT_STREQ(game_name, "chase.sna");
    ASSERT_EQ(snapshot_load(dir.write("chase.sna", s).c_str(), 0), SNAPSHOT_OK);

    mark_machine();
    const std::string none = dir.write_zip("none.zip", {{"GAME.DSK", s}});
    EXPECT_EQ(snapshot_load(none.c_str(), 1), SNAPSHOT_ZIP_FAILED);
    EXPECT_TRUE(machine_marked());
    std::vector<uint8_t> cut(s.begin(), s.begin() + 300);
    const std::string short_entry = dir.write_zip("short.zip", {{"GAME.SNA", cut}});
    EXPECT_EQ(snapshot_load(short_entry.c_str(), 1), SNAPSHOT_BAD_FILE);
    EXPECT_EQ(snapshot_load(dir.file("absent.zip").c_str(), 1), SNAPSHOT_ZIP_FAILED);
    EXPECT_EQ(snapshot_load(dir.write("broken.sna", cut).c_str(), 0), SNAPSHOT_BAD_FILE);
    EXPECT_EQ(snapshot_load(dir.file("absent.sna").c_str(), 0), SNAPSHOT_NOT_FOUND);
    // A snapshot that cannot be read keeps the game and the machine.
    EXPECT_STREQ(game_name, "chase");
    EXPECT_TRUE(machine_marked());
}

// A running machine saved and loaded back runs on exactly like the one that
// never stopped: frame by frame the same RAM and CPU registers, and the same
// picture once the frame in progress at the load has been drawn.
class SnapshotRoundTrip : public Snapshot, public ::testing::WithParamInterface<const char*> {
protected:
    struct frame_state {
        uint64_t ram_hash;      // FNV-1a of the whole RAM
        uint64_t picture_hash;  // FNV-1a of the screen and off-screen surfaces
        uint32_t pc, sp, af, hl;
        bool operator==(const frame_state& o) const
        {
            return ram_hash == o.ram_hash && picture_hash == o.picture_hash && pc == o.pc && sp == o.sp &&
                   af == o.af && hl == o.hl;
        }
    };
    static uint64_t fnv(const uint8_t* p, size_t n)
    {
        uint64_t h = 14695981039346656037ull;
        for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
        return h;
    }
    // The states at the end of each of the next frames.
    static std::vector<frame_state> run_recorded(int frames)
    {
        std::vector<frame_state> out;
        for (int f = 0; f < frames; ++f) {
            run_frames(1);
            const std::vector<uint8_t> shown = picture();
            out.push_back({fnv(ram_base, size_t(cpc_settings.ram_size) * 1024), fnv(shown.data(), shown.size()),
                           z80_regs.pc, z80_regs.sp, z80_regs.af, z80_regs.hl});
        }
        return out;
    }
};

TEST_P(SnapshotRoundTrip, ContinuesIdentically)
{
    SKIP_WITHOUT_ROMS(boot_with(2, 128));
    const std::string source = GetParam();
    if (!source.empty()) {
        if (!file_exists(software(source.c_str()))) GTEST_SKIP() << software(source.c_str()) << " absent: skipping";
        ASSERT_EQ(snapshot_file_load(software(source.c_str()).c_str()), SNAPSHOT_OK);
    }
    run_frames(75);
    step_to_clean_point();
    const std::string path = dir.file("trip.snz");
    ASSERT_EQ(snapshot_file_save(path.c_str()), SNAPSHOT_OK);

    constexpr int N = 100;
    const std::vector<frame_state> reference = run_recorded(N);
    machine_reset();
    ASSERT_EQ(snapshot_file_load(path.c_str()), SNAPSHOT_OK);
    const std::vector<frame_state> reloaded = run_recorded(N);
    for (int f = 0; f < N; ++f) {
        EXPECT_EQ(reloaded[f].ram_hash, reference[f].ram_hash) << "frame " << f;
        EXPECT_EQ(reloaded[f].pc, reference[f].pc) << "frame " << f;
        EXPECT_EQ(reloaded[f].sp, reference[f].sp) << "frame " << f;
        // The host raster's place in the frame is not part of the format: a
        // load restarts it at the top, so the first two pictures may differ.
        if (f >= 2) {
            EXPECT_EQ(reloaded[f].picture_hash, reference[f].picture_hash) << "frame " << f;
        }
        if (!(reloaded[f] == reference[f]) && f >= 2) break;
    }
}

INSTANTIATE_TEST_SUITE_P(Software, SnapshotRoundTrip, ::testing::Values("", "dtc.sna", "from_scratch.sna"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                             std::string name = *param.param ? param.param : "basic";
                             return name.substr(0, name.find('.'));
                         });

// The real snapshots run for 12 seconds: a picture that is not blank, not the
// BASIC screen, and the same in two runs.
class RealSnapshot : public Snapshot, public ::testing::WithParamInterface<const char*> {};

TEST_P(RealSnapshot, RunsWithAStablePicture)
{
    const std::string path = software(GetParam());
    if (!file_exists(path)) GTEST_SKIP() << path << " absent: skipping";
    std::vector<uint8_t> pictures[2];
    for (std::vector<uint8_t>& p : pictures) {
        SKIP_WITHOUT_ROMS(boot_with(2, 128));
        ASSERT_EQ(snapshot_file_load(path.c_str()), SNAPSHOT_OK);
        run_frames(600);  // wolfenstrad stays black for its first 6 seconds
        EXPECT_GT(screen_colours(), 1u);
        const std::string shown = text();
        EXPECT_EQ(shown.find("BASIC"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("Ready"), std::string::npos) << shown;
        p = picture();
    }
    EXPECT_TRUE(pictures[0] == pictures[1]);
}

INSTANTIATE_TEST_SUITE_P(Software, RealSnapshot,
                         ::testing::Values("dtc.sna", "wolfenstrad.sna", "backtro.sna", "from_scratch.sna",
                                           "ghosts_n_goblins.sna"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                             const std::string name = param.param;
                             return name.substr(0, name.find('.'));
                         });

// The script command loads a snapshot as the file manager does.
TEST(SnapshotScript, LoadsAndReports)
{
    program_run run;
    if (!program_run::exists(program_run::roms() + "/cpc6128.rom") || !program_run::exists(software("dtc.sna")))
        GTEST_SKIP() << "ROMs or dtc.sna absent: skipping";
    ASSERT_FALSE(run.dir.empty());
    const std::string script = "1000 snapshot " + software("dtc.sna") + "\n1100 snapshot " + run.dir +
                               "/absent.sna\n3000 screenshot shot.png\n3100 quit\n";
    EXPECT_EQ(run.run(script), 0) << run.output();
    EXPECT_EQ(run.output().find("dtc.sna not loaded"), std::string::npos) << run.output();
    EXPECT_NE(run.output().find("absent.sna not loaded (code 13)"), std::string::npos) << run.output();
    EXPECT_TRUE(program_run::exists(run.dir + "/shot.png"));
}

}  // namespace
