// Machine set-up, ROM loading and reset.
//
// settings_init zeroes the settings record, gives it the defaults the
// settings table stores at start-up (core/settings.h) and the default
// directories, and programs the handheld clock. machine_setup allocates the RAM, the system ROM buffer and the
// shared work buffer, loads the model's system ROM ("cpc464.rom",
// "cpc664.rom", "cpc6128.rom" in rom_dir) and the expansion ROMs of the
// sixteen ROM slots (an AMSDOS header is skipped, the type byte must be 0..3,
// the image must fill its 16 KB), then resets the machine; a system ROM file
// shorter than 32 KB fails the set-up like a missing one. machine_reset puts
// the CPU and every chip back in their power-on state in a fixed order and
// clears the RAM; ram_resize swaps the RAM for one of another size, and
// machine_model_set the system ROM for another model's.
//
// ROM files are read from rom_dir; an installed program also has shared ROM
// directories (rom_extra_dirs), searched for a file that rom_dir lacks.
//
// Called by program_start (settings_init first, machine_setup near the end),
// and machine_reset again by the menus, hotkeys and loaders.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t WORK_BUFFER_SIZE = 128 * 1024;  // scratch for the loaders and the FDC
constexpr uint32_t SYSTEM_ROM_SIZE = 32 * 1024;     // OS then BASIC
constexpr uint32_t ROM_IMAGE_SIZE = 16 * 1024;

// Result codes of machine_setup.
constexpr int MACHINE_NO_MEMORY = 9;
constexpr int MACHINE_NO_SYSTEM_ROM = 10;
constexpr int MACHINE_SHORT_SYSTEM_ROM = 11;  // the file holds less than SYSTEM_ROM_SIZE bytes

extern uint8_t* work_buffer;         // WORK_BUFFER_SIZE bytes
extern uint8_t* system_rom;          // SYSTEM_ROM_SIZE bytes: lower_rom, then basic_rom
extern const char* const system_rom_names[3];  // by model
extern int system_rom_error;         // errno of the last system ROM file that could not be opened
// Searched in order after rom_dir for a ROM file it does not hold; empty in
// a run directory (settings_init leaves it as it is).
extern std::vector<std::string> rom_extra_dirs;

void settings_init();
int machine_setup();
void machine_reset();
void ram_resize(int32_t size_kb);

// The path a ROM file is read from: in rom_dir, else in the first of
// rom_extra_dirs that holds it, else in rom_dir (where it then fails).
std::string rom_file_path(const char* name);

// Loads the system ROM of the current model into system_rom: 0,
// MACHINE_NO_SYSTEM_ROM when the file cannot be opened (why in
// system_rom_error; only a regular file is opened: host/file_read.h), or
// MACHINE_SHORT_SYSTEM_ROM when it holds less than 32 KB (system_rom is then
// left as it was).
int system_rom_load();
// The model whose ROM file is used: "model", with values outside 0..2 read as the 6128.
int system_rom_model();
// Switches the running machine to another model (0..2): its system ROM, then
// a machine reset. 0, or system_rom_load's result with the machine and
// "model" as they were.
int machine_model_set(int32_t model);
