/*
 * Builds the emulated machine's memory from the settings and puts it in its start state. The
 * settings must be filled first, because they give the RAM size, the model and the ROM names that
 * the set-up reads. RAM, system ROM and expansion ROMs are heap blocks held in shared pointers and
 * freed here before they are replaced. The ROM pointers lead into the system ROM block, so a model
 * change overwrites its contents in place, while new RAM needs a reset to redirect the bank
 * pointers.
 */
#include "core/machine.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "chipset/crtc.h"
#include "chipset/gate_array.h"
#include "chipset/io.h"
#include "chipset/psg.h"
#include "core/settings.h"
#include "core/frame_requests.h"
#include "host/draw.h"
#include "host/file_read.h"
#include "core/z80.h"
#include "host/hardware.h"
#include "storage/fdc.h"

uint8_t* work_buffer;
uint8_t* system_rom;
const char* const system_rom_names[3] = {"cpc464.rom", "cpc664.rom", "cpc6128.rom"};
int system_rom_error;
std::vector<std::string> rom_extra_dirs;

namespace {

constexpr uint32_t AMSDOS_HEADER_SIZE = 128;

void copy_name(char* dst, const char* src)
{
    // Cuts longer names and always ends them with a NUL; dst must hold SETTINGS_PATH_MAX bytes.
    std::snprintf(dst, SETTINGS_PATH_MAX, "%s", src);
}

// An AMSDOS file header: the 16-bit sum of bytes 0..66 equals the word at 67.
bool is_amsdos_header(const uint8_t* p)
{
    uint16_t sum = 0;
    for (int i = 0; i <= 66; ++i) sum = uint16_t(sum + p[i]);
    // The stored word is little-endian: 0x34 at 67 and 0x12 at 68 match a sum of 0x1234.
    return sum == uint16_t(p[67] | (p[68] << 8));
}

// Loads one expansion ROM slot from its file; clears the slot name on failure.
void rom_slot_load(int slot)
{
    // Points into the settings record, so clearing name[0] marks the slot itself as unused.
    char* name = cpc_settings.rom_slot_names[slot];
    // Zero-filled, so the header and type checks read defined bytes even when the file is shorter
    // than 128 bytes.
    auto* image = static_cast<uint8_t*>(std::calloc(1, ROM_IMAGE_SIZE));
    if (!image) {
        name[0] = 0;
        return;
    }
    const std::string path = rom_file_path(name);
    FILE* f = file_fopen_regular(path.c_str());
    if (!f) {
        // Missing is one thing; there but unreadable (a directory, a FIFO, no
        // permission) is another, and the user needs to know which.
        if (errno == ENOENT)
            std::fprintf(stderr, "ERROR: The %s file is missing - clearing ROM slot %d.\n", name, slot);
        else
            std::fprintf(stderr, "ERROR: The %s file cannot be read (%s) - clearing ROM slot %d.\n", name,
                         file_error_text(errno), slot);
        std::free(image);
        name[0] = 0;
        return;
    }
    size_t got = std::fread(image, 1, AMSDOS_HEADER_SIZE, f);
    if (is_amsdos_header(image)) {
        // Wiped so that no header byte can pass for ROM data if the second read comes up short.
        std::memset(image, 0, AMSDOS_HEADER_SIZE);
        // Restarts the count, so the header does not count towards the 16 KB.
        got = std::fread(image, 1, AMSDOS_HEADER_SIZE, f);
    }
    const char* fault = nullptr;
    if (image[0] > 3) {
        fault = "ERROR: %s is not a CPC ROM file - clearing ROM slot %d.\n";
    } else {
        // 128 bytes are in already, so up to 16256 more complete the 16384; anything beyond that
        // in the file is ignored.
        if (got == AMSDOS_HEADER_SIZE) got += std::fread(image + AMSDOS_HEADER_SIZE, 1, ROM_IMAGE_SIZE - AMSDOS_HEADER_SIZE, f);
        // A cut-off image would run into zeros the ROM never had.
        if (got < ROM_IMAGE_SIZE) fault = "ERROR: The %s file is too short - clearing ROM slot %d.\n";
    }
    std::fclose(f);
    if (fault) {
        // Both messages take the name, then the slot; the name is cleared only after it is
        // printed.
        std::fprintf(stderr, fault, name, slot);
        std::free(image);
        name[0] = 0;
        return;
    }
    // The slot now owns the block, until machine_setup releases it.
    rom_slots[slot] = image;
}

void release(uint8_t*& block)
{
    // The pointer is taken by reference and nulled, so releasing it again does nothing.
    std::free(block);
    block = nullptr;
}

}  // namespace

void settings_init()
{
    cpc_settings = cpc_settings_record{};
    // Rows stored only at reset, such as the render mode, stay at 0 here.
    for (const setting_row& row : setting_rows)
        if (row.when & SETTING_AT_INIT) cpc_settings.*row.field = setting_default(row);
    frame_requests.skip_counter = 0;
    screenshot_index = 0;
    copy_name(cpc_settings.home_dir, ".");
    copy_name(cpc_settings.rom_dir, "./rom");
    copy_name(cpc_settings.save_dir, "./save");
    copy_name(cpc_settings.kbd_dir, "./kbd");
    copy_name(cpc_settings.screenshot_dir, "./scr");
    copy_name(cpc_settings.rom_slot_names[7], "amsdos.rom");
    cpu_clock_apply(cpc_settings.psp_cpu_clock, cpc_settings.current_clock_mhz);  // current_clock_mhz was zeroed: the clock is programmed
}

int system_rom_model()
{
    return (cpc_settings.model < 0 || cpc_settings.model > 2) ? 2 : cpc_settings.model;
}

std::string rom_file_path(const char* name)
{
    const std::string own = std::string(cpc_settings.rom_dir) + "/" + name;
    struct stat st;
    if (stat(own.c_str(), &st) == 0) return own;  // whatever it is: a file there is the one meant
    for (const std::string& dir : rom_extra_dirs) {
        const std::string shared = dir + "/" + name;
        if (stat(shared.c_str(), &st) == 0) return shared;
    }
    return own;
}

int system_rom_load()
{
    const int model = system_rom_model();
    FILE* f = file_fopen_regular(rom_file_path(system_rom_names[model]).c_str());
    if (!f) {
        // Saved at once, before another library call can change errno.
        system_rom_error = errno;
        return MACHINE_NO_SYSTEM_ROM;
    }
    // Read aside first: a short file leaves the ROM in use untouched.
    auto* rom = static_cast<uint8_t*>(std::malloc(SYSTEM_ROM_SIZE));
    // A failed allocation counts as nothing read, so the file is closed on that path too.
    const size_t got = rom ? std::fread(rom, 1, SYSTEM_ROM_SIZE, f) : 0;
    std::fclose(f);
    if (!rom) return MACHINE_NO_MEMORY;
    // Copied into the existing block, which keeps lower_rom and basic_rom valid.
    if (got == SYSTEM_ROM_SIZE) std::memcpy(system_rom, rom, SYSTEM_ROM_SIZE);
    std::free(rom);
    return got == SYSTEM_ROM_SIZE ? 0 : MACHINE_SHORT_SYSTEM_ROM;
}

int machine_setup()
{
    // Set-up normally runs once; running it again (tests) replaces every block.
    release(work_buffer);
    release(ram_base);
    release(system_rom);
    for (uint8_t*& slot : rom_slots) release(slot);

    work_buffer = static_cast<uint8_t*>(std::malloc(WORK_BUFFER_SIZE));
    // ram_size is in KB: 128 gives 131072 bytes.
    ram_base = static_cast<uint8_t*>(std::calloc(size_t(cpc_settings.ram_size), 1024));
    system_rom = static_cast<uint8_t*>(std::calloc(1, SYSTEM_ROM_SIZE));
    if (!work_buffer || !ram_base || !system_rom) return MACHINE_NO_MEMORY;

    lower_rom = system_rom;
    // BASIC is the second 16 KB of the 32 KB image.
    current_upper_rom = basic_rom = system_rom + ROM_IMAGE_SIZE;
    gate_array_state.ram_bank = 0;
    bank_tables_build();

    const int rom_result = system_rom_load();
    if (rom_result != 0) return rom_result;
    // An expansion ROM that fails to load only empties its slot; the set-up goes on.
    for (int slot = 0; slot < ROM_SLOT_COUNT; ++slot)
        if (cpc_settings.rom_slot_names[slot][0]) rom_slot_load(slot);

    machine_reset();
    return 0;
}

void machine_reset()
{
    cpu_reset();
    // A set bit is a key that is up, so 0xFF releases the whole row.
    for (uint8_t& row : keyboard_matrix) row = 0xFF;
    crtc_reset();
    gate_array_reset();
    ppi_reset();
    psg_reset();
    fdc_reset();
    // Relies on ram_size matching the allocated block.
    std::memset(ram_base, 0, size_t(cpc_settings.ram_size) * 1024);
    // Writes go to RAM in all four windows, even where reads come from ROM.
    for (int window = 0; window < 4; ++window) memory_banks.write[window] = ram_base + window * BANK_SIZE;
    memory_banks.read[0] = lower_rom;
    memory_banks.read[1] = ram_base + 1 * BANK_SIZE;
    memory_banks.read[2] = ram_base + 2 * BANK_SIZE;
    memory_banks.read[3] = basic_rom;
}

int machine_model_set(int32_t model)
{
    const int32_t running = cpc_settings.model;
    // Stored before the load, because system_rom_load picks its file by this field; a failure puts
    // the old model back.
    cpc_settings.model = model;
    const int result = system_rom_load();  // a ROM that cannot be read leaves the one in use
    if (result != 0) {
        cpc_settings.model = running;
        return result;
    }
    machine_reset();
    return 0;
}

void ram_resize(int32_t size_kb)
{
    if (size_kb == cpc_settings.ram_size) return;
    // Allocate before freeing: without memory the machine keeps its old RAM.
    auto* block = static_cast<uint8_t*>(std::calloc(size_t(size_kb), 1024));
    if (!block) return;
    std::free(ram_base);
    ram_base = block;
    cpc_settings.ram_size = size_kb;
    // Must follow both assignments: it clears ram_size KB and moves the bank pointers off the
    // freed block.
    machine_reset();
}
