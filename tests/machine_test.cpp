// Machine set-up, ROM loading and reset: settings defaults, the system ROM by
// model, the expansion ROM slots (missing, rejected, AMSDOS header, short
// files), the power-on state after a reset and RAM resizing.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "chipset/crtc.h"
#include "chipset/gate_array.h"
#include "chipset/io.h"
#include "chipset/psg.h"
#include "core/frame_requests.h"
#include "core/machine.h"
#include "core/settings.h"
#include "host/draw.h"
#include "host/file_read.h"
#include "core/z80.h"
#include "host/hardware.h"

namespace {

constexpr size_t KB = 1024;
constexpr size_t ROM_BYTES = 16 * KB;

using bytes = std::vector<uint8_t>;

// Indexed by the model number of cpc_settings.model: 0, 1 or 2.
const char* const model_rom_files[3] = {"cpc464.rom", "cpc664.rom", "cpc6128.rom"};

// A 32 KB system ROM whose halves and models differ; the OS half starts
// with LD A,0x5A so the first instruction shows where it was fetched from.
bytes system_rom_image(int model)
{
    bytes rom(32 * KB);
    // Each term separates one thing: i >> 8 makes the 256-byte pages differ, 0xFF inverts the
    // upper half and model << 4 sets the models apart. For model 2, offset 0x0102 holds 0x23 and
    // offset 0x4102 holds 0x9C, so a swapped half or a wrong file shows up in a comparison.
    for (size_t i = 0; i < rom.size(); ++i) rom[i] = uint8_t(i ^ (i >> 8) ^ (i >= ROM_BYTES ? 0xFF : 0) ^ (model << 4));
    rom[0] = 0x3E;
    rom[1] = 0x5A;
    return rom;
}

// Adds bytes 0 to 66 inclusive, so `b` must hold at least 67 bytes. The largest total, 67 * 255 =
// 17085, fits in 16 bits.
uint16_t sum_0_to_66(const bytes& b)
{
    uint16_t sum = 0;
    for (int i = 0; i <= 66; ++i) sum = uint16_t(sum + b[size_t(i)]);
    return sum;
}

// An expansion ROM body of `size` bytes with ROM type `type`, made so that its
// first 128 bytes never pass for an AMSDOS header.
bytes rom_body(uint8_t type, size_t size = ROM_BYTES)
{
    bytes b(size);
    for (size_t i = 0; i < size; ++i) b[i] = uint8_t(i * 7 + (i >> 8) + 1);
    // The type must be in place before the sum below, which includes byte 0.
    b[0] = type;
    // Byte 68 is the last one written here, so shorter bodies, such as the 60-byte one, are left
    // with the plain pattern.
    if (size > 68) {
        // A number never equals its own complement, so the stored value cannot match the sum:
        // 0x1234 would be stored as 0xEDCB. Bytes 67 and 68 lie outside the summed range, so
        // writing them does not change the sum.
        const uint16_t not_sum = uint16_t(~sum_0_to_66(b));
        b[67] = uint8_t(not_sum);
        b[68] = uint8_t(not_sum >> 8);
    }
    return b;
}

// A 128-byte AMSDOS header (user 0, "DISCROM.BIN"), checksum at 67-68.
bytes amsdos_header()
{
    bytes h(128, 0);
    // Eight characters of name padded with a space, then three of extension, without a dot; the
    // count of 11 leaves the terminating zero out.
    std::memcpy(&h[1], "DISCROM BIN", 11);
    h[18] = 2;     // binary file
    h[24] = 0x40;  // length 0x4000
    h[64] = 0x40;
    // The name adds up to 778, and 2 + 0x40 + 0x40 bring the total to 908, or 0x038C: byte 67
    // becomes 0x8C and byte 68 becomes 0x03.
    const uint16_t sum = sum_0_to_66(h);  // above 255: both bytes matter
    h[67] = uint8_t(sum);
    h[68] = uint8_t(sum >> 8);
    return h;
}

// `a` is taken by value, so the caller's vector keeps its size while the copy grows.
bytes concat(bytes a, const bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// What a 16 KB slot image holds after loading `content`: cut or zero-padded.
bytes image_of(const bytes& content)
{
    bytes image(ROM_BYTES, 0);
    // The smaller of the two sizes is copied: 20000 bytes are cut to 16384, while a shorter
    // content leaves the zeros of the new vector behind it.
    std::copy_n(content.begin(), std::min(content.size(), ROM_BYTES), image.begin());
    return image;
}

// Gives each test default settings and a ROM directory of its own under /tmp. The emulator state
// is global and outlives a test, so a test must set what it depends on. Tests write ROM files,
// name them in cpc_settings, run machine_setup and then look at the globals.
class Machine : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Saved before settings_init, which sets the clock to 450, and before the assertion that
        // can end SetUp early, so TearDown has a true value to put back.
        saved_pll = pll_clock_mhz;
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/cpc_machine_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        settings_init();
        flag_tables_build();
        io_observer = nullptr;
        // Must come after settings_init, which puts rom_dir back to "./rom".
        std::snprintf(cpc_settings.rom_dir, sizeof cpc_settings.rom_dir, "%s", dir.c_str());
    }

    void TearDown() override
    {
        // The files go first because rmdir only removes an empty directory. A name whose file is
        // already gone just makes remove fail, which is ignored. Entries made without write_file
        // are not in the list, so the test that makes them has to delete them.
        for (const std::string& f : files) std::remove((dir + "/" + f).c_str());
        rmdir(dir.c_str());
        pll_clock_mhz = saved_pll;
    }

    // Creates or overwrites a file in the test's directory. A failed ASSERT here returns from this
    // helper only; the calling test is marked as failed but carries on.
    void write_file(const std::string& name, const bytes& content)
    {
        FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // An empty vector may have a null data pointer, so fwrite is skipped; fopen has already
        // created the file with length zero.
        const size_t written = content.empty() ? 0 : std::fwrite(content.data(), 1, content.size(), f);
        // Closed before the size is asserted, since a failing ASSERT returns at once and would
        // leave the file open.
        std::fclose(f);
        ASSERT_EQ(written, content.size());
        // Some tests rewrite the same name, which is recorded once for TearDown.
        if (std::find(files.begin(), files.end(), name) == files.end()) files.push_back(name);
    }

    // Empties the slot names, including the default "amsdos.rom" in slot 7. Without this,
    // machine_setup would report that ROM as missing on standard error, and the tests that expect
    // no output would fail.
    void clear_slot_names()
    {
        for (auto& name : cpc_settings.rom_slot_names) name[0] = 0;
    }

    // machine_setup with standard error captured into `err`.
    int setup_capturing(std::string& err)
    {
        // The capture must be ended by GetCapturedStderr before another one starts, so the result
        // is held in `rc` until the text has been fetched. `err` is replaced, not appended to.
        testing::internal::CaptureStderr();
        const int rc = machine_setup();
        err = testing::internal::GetCapturedStderr();
        return rc;
    }

    std::string dir;
    // Names relative to `dir`, kept so that TearDown can empty the directory.
    std::vector<std::string> files;
    int32_t saved_pll;
};

TEST_F(Machine, SettingsInitDefaults)
{
    // With this fill, an int32_t field that settings_init leaves alone reads 0x5A5A5A5A instead of
    // passing by chance on a zero.
    std::memset(&cpc_settings, 0x5A, sizeof cpc_settings);
    screenshot_index = 7;
    frame_requests.skip_counter = 3;
    pll_clock_mhz = 500;
    cpc_settings.current_clock_mhz = 450;  // stale: the zeroing must force the clock to be programmed
    settings_init();

    // A pointer to member lets one loop check many settings and print the name of the one that is
    // wrong. Only int32_t members fit in this table.
    struct Field {
        const char* name;
        int32_t cpc_settings_record::*field;
        int32_t value;
    };
    const Field fields[] = {
        {"model", &cpc_settings_record::model, 2},
        {"ram_size", &cpc_settings_record::ram_size, 128},
        {"speed", &cpc_settings_record::speed, 4},
        {"cpc_speed_limiter", &cpc_settings_record::cpc_speed_limiter, 50},
        {"cpc_view_fps", &cpc_settings_record::cpc_view_fps, 0},
        {"cpc_green", &cpc_settings_record::cpc_green, 0},
        {"snd_playback_rate", &cpc_settings_record::snd_playback_rate, 2},
        {"snd_volume", &cpc_settings_record::snd_volume, 80},
        {"psp_cpu_clock", &cpc_settings_record::psp_cpu_clock, 450},
        {"psp_skip_max_frame", &cpc_settings_record::psp_skip_max_frame, 0},
        {"cpc_display_border", &cpc_settings_record::cpc_display_border, 1},
        {"psp_explore_disk", &cpc_settings_record::psp_explore_disk, 3},
        {"cpc_reset_load_disk", &cpc_settings_record::cpc_reset_load_disk, 1},
        {"psp_kbd_skin", &cpc_settings_record::psp_kbd_skin, -1},
        {"psp_reverse_analog", &cpc_settings_record::psp_reverse_analog, 0},
        {"cpc_auto_fire_period", &cpc_settings_record::cpc_auto_fire_period, 6},
        {"snd_enabled", &cpc_settings_record::snd_enabled, 1},
        {"snd_16bit", &cpc_settings_record::snd_16bit, 1},
        {"snd_stereo", &cpc_settings_record::snd_stereo, 1},
        {"intensity", &cpc_settings_record::intensity, 10},
        {"max_format_track", &cpc_settings_record::max_format_track, 5990},
        {"current_clock_mhz", &cpc_settings_record::current_clock_mhz, 450},
    };
    for (const Field& f : fields) EXPECT_EQ(cpc_settings.*f.field, f.value) << f.name;
    EXPECT_EQ(cpc_settings.cpc_render_mode, 0);

    struct Dir {
        const char* name;
        const char* value;
        const char* expected;
    };
    // The value pointers refer to the buffers inside cpc_settings, so the loop compares their
    // present text with the expected path.
    const Dir dirs[] = {
        {"home_dir", cpc_settings.home_dir, "."},
        {"rom_dir", cpc_settings.rom_dir, "./rom"},
        {"save_dir", cpc_settings.save_dir, "./save"},
        {"kbd_dir", cpc_settings.kbd_dir, "./kbd"},
        {"screenshot_dir", cpc_settings.screenshot_dir, "./scr"},
    };
    for (const Dir& d : dirs) EXPECT_STREQ(d.value, d.expected) << d.name;
    for (int slot = 0; slot < ROM_SLOT_COUNT; ++slot)
        EXPECT_STREQ(cpc_settings.rom_slot_names[slot], slot == 7 ? "amsdos.rom" : "") << "slot " << slot;

    EXPECT_EQ(screenshot_index, 0);
    EXPECT_EQ(frame_requests.skip_counter, 0);
    EXPECT_EQ(pll_clock_mhz, 450);
}

// The system ROM file follows the model; without it set-up fails with 10 and
// says nothing (not even about the missing slot 7 ROM, which is never reached).
TEST_F(Machine, SystemRomByModel)
{
    for (int model = 0; model < 3; ++model) {
        SCOPED_TRACE(testing::Message() << "model " << model);
        // Only the other two models' files exist at first, so a set-up that fell back to another
        // model's ROM would succeed and fail the check below.
        for (int other = 0; other < 3; ++other)
            if (other != model) write_file(model_rom_files[other], system_rom_image(other));
        cpc_settings.model = model;
        std::string err;
        EXPECT_EQ(setup_capturing(err), MACHINE_NO_SYSTEM_ROM);
        EXPECT_EQ(err, "");

        // Needed from here on: with the system ROM present, set-up goes on to the expansion slots,
        // where the default slot 7 name would produce an error message.
        clear_slot_names();
        const bytes rom = system_rom_image(model);
        write_file(model_rom_files[model], rom);
        EXPECT_EQ(setup_capturing(err), 0);
        EXPECT_EQ(err, "");
        ASSERT_NE(lower_rom, nullptr);
        ASSERT_NE(basic_rom, nullptr);
        // The first 16 KB of the file are the OS ROM and the second 16 KB are BASIC, which is also
        // the upper ROM selected after set-up.
        EXPECT_TRUE(std::equal(rom.begin(), rom.begin() + ROM_BYTES, lower_rom));
        EXPECT_TRUE(std::equal(rom.begin() + ROM_BYTES, rom.end(), basic_rom));
        EXPECT_EQ(current_upper_rom, basic_rom);
        // The next model needs its own file to be absent, yet this round wrote it as one of the
        // others. `files` keeps the names, which write_file will not add twice.
        for (const std::string& f : files) std::remove((dir + "/" + f).c_str());
        // Brings the default slot 7 name back, so the next round again shows that it is never
        // reached. It also resets rom_dir, hence the line after it.
        settings_init();
        std::snprintf(cpc_settings.rom_dir, sizeof cpc_settings.rom_dir, "%s", dir.c_str());
    }
}

TEST_F(Machine, SetupAllocatesBuffersAndStartsInLowerRom)
{
    clear_slot_names();
    write_file("cpc6128.rom", system_rom_image(2));
    ASSERT_EQ(machine_setup(), 0);
    ASSERT_NE(work_buffer, nullptr);
    std::memset(work_buffer, 0xE5, WORK_BUFFER_SIZE);  // the whole 128 KB is usable
    EXPECT_EQ(work_buffer[128 * KB - 1], 0xE5);
    for (const uint8_t* slot : rom_slots) EXPECT_EQ(slot, nullptr);

    cpu_step();  // LD A,0x5A from offset 0 of the OS ROM (RAM there is all NOP)
    // LD A,n is two bytes long, so one step leaves PC at 2; A is the high byte of AF.
    EXPECT_EQ(z80_regs.pc, 2u);
    EXPECT_EQ(z80_regs.af >> 8, 0x5Au);
}

// A system ROM file shorter than 32 KB is refused like a missing one, and the
// ROM in use stays as it was.
TEST_F(Machine, ShortSystemRomIsRefused)
{
    clear_slot_names();
    const bytes rom = system_rom_image(2);
    write_file("cpc6128.rom", rom);
    ASSERT_EQ(machine_setup(), 0);
    bytes cut(rom.begin(), rom.end() - 1);  // one byte short, every byte different
    // With every byte inverted, even a partial copy of the refused file into the ROM in use would
    // break the comparisons below.
    for (uint8_t& b : cut) b ^= 0xFF;
    write_file("cpc6128.rom", cut);
    EXPECT_EQ(system_rom_load(), MACHINE_SHORT_SYSTEM_ROM);
    EXPECT_TRUE(std::equal(rom.begin(), rom.begin() + ROM_BYTES, lower_rom));
    EXPECT_TRUE(std::equal(rom.begin() + ROM_BYTES, rom.end(), basic_rom));
    std::string err;
    EXPECT_EQ(setup_capturing(err), MACHINE_SHORT_SYSTEM_ROM);
    EXPECT_EQ(err, "");  // start-up names the file
    // A file of zero bytes exists, so it counts as short and not as missing.
    write_file("cpc6128.rom", {});
    EXPECT_EQ(setup_capturing(err), MACHINE_SHORT_SYSTEM_ROM);
}

// An expansion ROM that is there but cannot be read is said to be
// unreadable, with the reason, not missing; a system ROM that cannot be read
// fails the set-up with the reason kept for the start-up's message. Nothing
// waits on a FIFO.
TEST_F(Machine, UnreadableRomsAreNamedWithTheReason)
{
    write_file("cpc6128.rom", system_rom_image(2));
    const std::string folder = dir + "/folder.rom";
    const std::string fifo = dir + "/pipe.rom";
    // The folder and the FIFO are made without write_file, so they are removed at the end of the
    // test; left behind, they would keep TearDown from removing the directory.
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const struct {
        const char* name;
        const char* message;
    } rows[] = {
        {"folder.rom", "ERROR: The folder.rom file cannot be read (it is a directory) - clearing ROM slot 3.\n"},
        {"pipe.rom", "ERROR: The pipe.rom file cannot be read (not a regular file) - clearing ROM slot 3.\n"},
        {"gone.rom", "ERROR: The gone.rom file is missing - clearing ROM slot 3.\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        clear_slot_names();
        // The name is written again on each round because set-up clears the name of a slot whose
        // ROM fails to load.
        std::snprintf(cpc_settings.rom_slot_names[3], SETTINGS_PATH_MAX, "%s", row.name);
        std::string err;
        // An expansion ROM that cannot be loaded costs only its slot: set-up still returns 0.
        ASSERT_EQ(setup_capturing(err), 0);
        EXPECT_EQ(err, row.message);
        EXPECT_STREQ(cpc_settings.rom_slot_names[3], "");
        EXPECT_EQ(rom_slots[3], nullptr);
    }
    if (geteuid() != 0) {  // root reads any file
        write_file("locked.rom", bytes(ROM_BYTES, 1));
        // Mode 0 makes opening fail with a permission error. TearDown can still delete the file,
        // because that depends on the rights of the directory and not of the file.
        ASSERT_EQ(chmod((dir + "/locked.rom").c_str(), 0), 0);
        clear_slot_names();
        std::snprintf(cpc_settings.rom_slot_names[3], SETTINGS_PATH_MAX, "locked.rom");
        std::string err;
        ASSERT_EQ(setup_capturing(err), 0);
        EXPECT_EQ(err, "ERROR: The locked.rom file cannot be read (Permission denied) - clearing ROM slot 3.\n");
    }

    clear_slot_names();
    // mkfifo fails on a path that exists, so the regular file has to go first.
    std::remove((dir + "/cpc6128.rom").c_str());
    ASSERT_EQ(mkfifo((dir + "/cpc6128.rom").c_str(), 0644), 0);
    std::string err;
    EXPECT_EQ(setup_capturing(err), MACHINE_NO_SYSTEM_ROM);
    // The return code is the same for a FIFO and for an absent file; system_rom_error is what
    // tells the two apart.
    EXPECT_EQ(system_rom_error, FILE_NOT_REGULAR);
    std::remove((dir + "/cpc6128.rom").c_str());
    EXPECT_EQ(setup_capturing(err), MACHINE_NO_SYSTEM_ROM);
    EXPECT_EQ(system_rom_error, ENOENT);
    rmdir(folder.c_str());
    std::remove(fifo.c_str());
}

TEST_F(Machine, ExpansionRomSlots)
{
    const bytes header = amsdos_header();
    bytes bad_sum = header;
    // The stored sum changes from 0x038C to 0x028C with the low byte still right, so a check of
    // the low byte alone would wrongly accept the header.
    bad_sum[68] ^= 1;  // the high byte of the checksum decides
    struct Case {
        const char* label;
        int slot;
        const char* name;
        bool present;
        bytes file;
        bool loaded;
        std::string message;
        bytes image;  // expected slot image when loaded
    };
    // The table fixes the order of the checks. A valid header is dropped first, then the type byte
    // is judged, then the length of what remains: "shortbad.rom" is called not a ROM although it
    // is also short, and "hdrshort.rom" is too short although its 128 + 16383 bytes exceed 16 KB.
    // A header with a wrong sum counts as ROM data, and bytes past 16 KB are ignored.
    const Case cases[] = {
        {"default slot 7 missing", 7, "amsdos.rom", false, {}, false,
         "ERROR: The amsdos.rom file is missing - clearing ROM slot 7.\n", {}},
        {"missing in slot 0", 0, "gone.rom", false, {}, false,
         "ERROR: The gone.rom file is missing - clearing ROM slot 0.\n", {}},
        {"plain ROM", 0, "plain.rom", true, rom_body(1), true, "", rom_body(1)},
        {"type 3 in the last slot", 15, "type3.rom", true, rom_body(3), true, "", rom_body(3)},
        {"type 4 rejected", 4, "type4.rom", true, rom_body(4), false,
         "ERROR: type4.rom is not a CPC ROM file - clearing ROM slot 4.\n", {}},
        {"type 0x80 rejected", 5, "basic.rom", true, rom_body(0x80), false,
         "ERROR: basic.rom is not a CPC ROM file - clearing ROM slot 5.\n", {}},
        {"AMSDOS header skipped", 6, "hdr.rom", true, concat(header, rom_body(2)), true, "", rom_body(2)},
        {"header, then type 0x80", 8, "hdrbad.rom", true, concat(header, rom_body(0x80)), false,
         "ERROR: hdrbad.rom is not a CPC ROM file - clearing ROM slot 8.\n", {}},
        {"checksum off: loaded as it is", 9, "nosum.rom", true, concat(bad_sum, rom_body(1)), true, "",
         image_of(concat(bad_sum, rom_body(1)))},
        {"short file", 10, "short.rom", true, rom_body(1, 1000), false,
         "ERROR: The short.rom file is too short - clearing ROM slot 10.\n", {}},
        {"one byte short", 14, "cut.rom", true, rom_body(1, ROM_BYTES - 1), false,
         "ERROR: The cut.rom file is too short - clearing ROM slot 14.\n", {}},
        {"shorter than a header", 11, "tiny.rom", true, rom_body(2, 60), false,
         "ERROR: The tiny.rom file is too short - clearing ROM slot 11.\n", {}},
        {"empty file", 1, "empty.rom", true, {}, false,
         "ERROR: The empty.rom file is too short - clearing ROM slot 1.\n", {}},
        {"short after a header", 12, "hdrshort.rom", true, concat(header, rom_body(1, ROM_BYTES - 1)), false,
         "ERROR: The hdrshort.rom file is too short - clearing ROM slot 12.\n", {}},
        {"short and not a ROM", 2, "shortbad.rom", true, rom_body(0x80, 1000), false,
         "ERROR: shortbad.rom is not a CPC ROM file - clearing ROM slot 2.\n", {}},
        {"longer than 16 KB", 13, "long.rom", true, rom_body(1, 20000), true, "", image_of(rom_body(1, 20000))},
    };
    write_file("cpc6128.rom", system_rom_image(2));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Drops the previous case's name, so its file, still in the directory, is not loaded
        // again.
        clear_slot_names();
        std::snprintf(cpc_settings.rom_slot_names[c.slot], SETTINGS_PATH_MAX, "%s", c.name);
        if (c.present) write_file(c.name, c.file);
        std::string err;
        ASSERT_EQ(setup_capturing(err), 0);
        EXPECT_EQ(err, c.message);
        EXPECT_STREQ(cpc_settings.rom_slot_names[c.slot], c.loaded ? c.name : "");
        // Covers all 256 slot numbers, so a ROM loaded by an earlier case must have been released
        // by this set-up.
        for (int slot = 0; slot < 256; ++slot) {
            if (slot != c.slot) {
                EXPECT_EQ(rom_slots[slot], nullptr) << "slot " << slot;
            }
        }
        if (!c.loaded) {
            EXPECT_EQ(rom_slots[c.slot], nullptr);
            continue;
        }
        ASSERT_NE(rom_slots[c.slot], nullptr);
        EXPECT_TRUE(std::equal(c.image.begin(), c.image.end(), rom_slots[c.slot]));
    }
}

// An empty name is no file: a directory opened as "rom_dir/" must not load.
TEST_F(Machine, EmptySlotNamesAreSkipped)
{
    clear_slot_names();
    write_file("cpc6128.rom", system_rom_image(2));
    write_file("first.rom", rom_body(1));
    std::snprintf(cpc_settings.rom_slot_names[3], SETTINGS_PATH_MAX, "first.rom");
    std::string err;
    ASSERT_EQ(setup_capturing(err), 0);
    EXPECT_EQ(err, "");
    // Comparing two booleans checks both sides at once: slot 3 must be filled and the other 255
    // must be null.
    for (int slot = 0; slot < 256; ++slot) EXPECT_EQ(rom_slots[slot] != nullptr, slot == 3) << "slot " << slot;
}

TEST_F(Machine, ResetRestoresPowerOnState)
{
    clear_slot_names();
    // Set before machine_setup, so that the RAM is allocated with this size: 64 KB of base memory
    // plus eight banks of 64 KB, which makes bank 7 valid below.
    cpc_settings.ram_size = 576;
    write_file("cpc6128.rom", system_rom_image(2));
    write_file("disc.rom", rom_body(1));
    std::snprintf(cpc_settings.rom_slot_names[7], SETTINGS_PATH_MAX, "disc.rom");
    ASSERT_EQ(machine_setup(), 0);
    ASSERT_NE(rom_slots[7], nullptr);

    // Leave every chip somewhere else.
    std::memset(ram_base, 0xAA, 576 * KB);
    std::fill(std::begin(keyboard_matrix), std::end(keyboard_matrix), uint8_t(0));
    gate_array_write(0xFA);  // bank 7, config 2
    gate_array_write(0x8E);  // mode 2, both ROMs off
    // Selects pen 3, and the next write gives it colour 0x15 (0x55 without its two command bits),
    // so both the pen and the ink checks have something to undo.
    gate_array_write(0x03);
    gate_array_write(0x55);
    rom_select_write(7);
    z80_regs.pc = 0x1234;
    z80_regs.sp = 0xBFF0;
    z80_regs.im = 2;
    z80_regs.iff1 = z80_regs.iff2 = 4;
    // The high byte of the address picks the PPI register: 0xF7 is the control register and 0xF4
    // is port A.
    io_write(0xF700, 0x92);
    io_write(0xF400, 0x33);
    psg_state.control = 0xC0;
    crtc_state.regs[0] = 1;
    crtc_state.regs[14] = 9;

    machine_reset();

    EXPECT_TRUE(std::all_of(ram_base, ram_base + 576 * KB, [](uint8_t b) { return b == 0; }));
    for (int row = 0; row < 16; ++row) EXPECT_EQ(keyboard_matrix[row], 0xFF) << "row " << row;
    // After a reset both ROMs are visible to reads, in the first and last 16 KB windows, while
    // writes in all four windows go to the RAM underneath.
    const uint8_t* const reads[4] = {lower_rom, ram_base + 16 * KB, ram_base + 32 * KB, basic_rom};
    for (int w = 0; w < 4; ++w) {
        EXPECT_EQ(memory_banks.read[w], reads[w]) << "read window " << w;
        EXPECT_EQ(memory_banks.write[w], ram_base + w * 16 * KB) << "write window " << w;
    }
    EXPECT_EQ(current_upper_rom, rom_slots[7]);  // kept, but not shown until reselected
    // Config 2 maps a whole extra bank. The table must be back at bank 0, which starts at 64 KB;
    // bank 7, selected earlier, starts at 512 KB.
    for (int w = 0; w < 4; ++w) EXPECT_EQ(ram_config_table[2][w], ram_base + 64 * KB + w * 16 * KB) << w;

    EXPECT_EQ(z80_regs.pc, 0u);
    EXPECT_EQ(z80_regs.sp, 0u);
    // A is zero and, of the flags, only Z (0x40) is set.
    EXPECT_EQ(z80_regs.af, 0x0040u);
    EXPECT_EQ(z80_regs.ix, 0xFFFFu);
    EXPECT_EQ(z80_regs.iy, 0xFFFFu);
    EXPECT_EQ(z80_regs.im, 0);
    EXPECT_EQ(z80_regs.iff1, 0);

    EXPECT_EQ(gate_array_state.mode, 1u);
    EXPECT_EQ(gate_array_state.requested_mode, 1u);
    EXPECT_EQ(gate_array_state.rom_config, 0);
    EXPECT_EQ(gate_array_state.ram_config, 0);
    EXPECT_EQ(gate_array_state.ram_bank, 0);
    EXPECT_EQ(gate_array_state.upper_rom, 0);
    EXPECT_EQ(gate_array_state.pen, 0);
    // Sixteen pens and the border, which is entry 16.
    for (int pen = 0; pen < 17; ++pen) EXPECT_EQ(gate_array_state.ink[pen], 0) << "pen " << pen;

    EXPECT_EQ(ppi_state.control, 0);
    EXPECT_EQ(ppi_state.port_a, 0);
    EXPECT_EQ(ppi_state.port_b, 0);
    EXPECT_EQ(ppi_state.port_c, 0);
    EXPECT_EQ(psg_state.control, 0);

    const uint8_t crtc_regs[18] = {63, 40, 46, 0x8E, 38, 0, 25, 30, 0, 7, 0, 0, 0x30, 0, 0, 0, 0, 0};
    for (int r = 0; r < 18; ++r) EXPECT_EQ(crtc_state.regs[r], crtc_regs[r]) << "R" << r;

    // The first instruction comes from the OS ROM.
    cpu_step();
    EXPECT_EQ(z80_regs.pc, 2u);
    EXPECT_EQ(z80_regs.af >> 8, 0x5Au);
}

TEST_F(Machine, RamResizeSameSizeKeepsEverything)
{
    clear_slot_names();
    write_file("cpc6128.rom", system_rom_image(2));
    ASSERT_EQ(machine_setup(), 0);
    // The address, a marked byte and a moved PC together show that asking for the current size
    // neither reallocates, clears nor resets.
    uint8_t* const before = ram_base;
    ram_base[0x4321] = 0x5A;
    z80_regs.pc = 0x1234;
    ram_resize(128);
    EXPECT_EQ(ram_base, before);
    EXPECT_EQ(ram_base[0x4321], 0x5A);
    EXPECT_EQ(z80_regs.pc, 0x1234u);
    EXPECT_EQ(cpc_settings.ram_size, 128);
}

TEST_F(Machine, RamResizeOtherSizeReallocatesAndResets)
{
    clear_slot_names();
    write_file("cpc6128.rom", system_rom_image(2));
    ASSERT_EQ(machine_setup(), 0);
    // Starting from the default 128 KB, the sizes grow, shrink to the base memory alone and grow
    // again.
    for (int32_t kb : {576, 64, 192}) {
        SCOPED_TRACE(testing::Message() << kb << " KB");
        // cpc_settings.ram_size still describes the old block here, so the fill stays within it;
        // `kb` may be larger.
        std::memset(ram_base, 0xAA, size_t(cpc_settings.ram_size) * KB);
        z80_regs.pc = 0x1234;
        ram_resize(kb);
        EXPECT_EQ(cpc_settings.ram_size, kb);
        EXPECT_EQ(z80_regs.pc, 0u);
        EXPECT_TRUE(std::all_of(ram_base, ram_base + size_t(kb) * KB, [](uint8_t b) { return b == 0; }));
        for (int w = 0; w < 4; ++w) EXPECT_EQ(memory_banks.write[w], ram_base + w * 16 * KB) << w;
        // The highest bank that fits is reachable, and lies in the new block.
        const int top_bank = kb / 64 - 2;
        // Bank 0 starts after the base 64 KB, so 576 KB gives top bank 7, 192 KB gives 1, and 64
        // KB gives -1, which means there is no bank to test.
        if (top_bank < 0) continue;
        gate_array_write(uint8_t(0xC7 | top_bank << 3));  // config 7: bank block 3 at 0x4000
        memory_write(0x7FFF, 0x77);
        // Block 3 is the last 16 KB of a bank, so 0x7FFF reaches the bank's last byte. For bank 7
        // the command is 0xFF and the byte lies at 64 + 8 * 64 = 576 KB less one, the end of the
        // allocation.
        EXPECT_EQ(ram_base[size_t(kb) * KB - 1], 0x77);
        gate_array_write(0xC0);
    }
}

TEST_F(Machine, RealRomsLoad)
{
    const std::string roms = CPC_SHARED_DIR "/roms";
    struct stat st;
    if (stat((roms + "/cpc6128.rom").c_str(), &st) != 0 || stat((roms + "/amsdos.rom").c_str(), &st) != 0)
        GTEST_SKIP() << "cpc6128.rom or amsdos.rom not found in " << roms;
    // TearDown deletes only through `dir`, so pointing rom_dir at the shared folder does not put
    // its files at risk.
    std::snprintf(cpc_settings.rom_dir, sizeof cpc_settings.rom_dir, "%s", roms.c_str());
    cpc_settings.model = 2;
    std::string err;
    ASSERT_EQ(setup_capturing(err), 0);
    EXPECT_EQ(err, "");
    // Set-up clears the name of a slot that fails, so a name still in place means the ROM was
    // accepted.
    EXPECT_STREQ(cpc_settings.rom_slot_names[7], "amsdos.rom");
    ASSERT_NE(rom_slots[7], nullptr);
    EXPECT_EQ(rom_slots[7][0], 1);  // a background ROM
}

}  // namespace
