// libFuzzer target for the ".cht" reader (cheat_text_load, the reader behind
// cheat_file_load).
//
// Each input is read as a cheat file. Whatever it holds, the reader must stay
// inside its line buffer and the ten slots (AddressSanitizer checks that),
// store cheats from slot 0 on with no empty slot between them, and leave every
// description NUL-terminated within 24 characters. cheats_apply then writes
// into a 64 KB RAM block, whatever the addresses (checked by the sanitizer
// too), and the slots are written to a file and read back, which must give
// the same ten slots.
//
// Seeds: CHEAT_FUZZ_WRITE_SEEDS=<dir> ./cheat_fuzz writes a few files (ten
// cheats, skipped lines, long and broken lines) and exits.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "chipset/gate_array.h"
#include "core/settings.h"
#include "userdata/cheats.h"
#include "userdata/game_files.h"
#include "fuzz/fuzz_files.h"

namespace {

std::vector<uint8_t> ram(64 * 1024);
std::string scratch_dir;  // the target's directory (home_dir)

void seeds_write(const char* dir)
{
    std::string ten;
    for (int i = 0; i < 10; ++i) ten += std::to_string(1 + i % 2) + "," + std::to_string(1000 * i) + ",ff,cheat " + std::to_string(i) + "\n";
    fuzz_seed_write(dir, "ten.cht", ten);
    fuzz_seed_write(dir, "mixed.cht", "# c\n0,1000,5,x\n1,1000,5\n1,a2c4,3,Infinite lives\r\n 2,0x8ffff,-1,a,b,c\n");
    fuzz_seed_write(dir, "long.cht", "1,1,1," + std::string(700, 'd') + "\n1," + std::string(40, 'f') + ",2,x\n");
    constexpr char binary[] = "1,\0,1,x\n\r,,,\n256,1,1,z\n-1,-1,-1,";
    fuzz_seed_write(dir, "binary.cht", std::string(binary, sizeof binary - 1));
}

bool slots_valid()
{
    bool empty_seen = false;
    for (const cheat& c : cheat_slots) {
        if (c.state == CHEAT_EMPTY) {
            empty_seen = true;
            continue;
        }
        if (empty_seen) return false;
        if (std::memchr(c.description, 0, sizeof c.description) == nullptr) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* dir = std::getenv("CHEAT_FUZZ_WRITE_SEEDS")) {
        seeds_write(dir);
        std::exit(0);
    }
    scratch_dir = fuzz_scratch_dir("cheat_fuzz");
    std::snprintf(cpc_settings.home_dir, sizeof cpc_settings.home_dir, "%s", scratch_dir.c_str());
    mkdir((scratch_dir + "/cht").c_str(), 0755);
    std::snprintf(game_name, sizeof game_name, "fuzz");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    cheat_text_load(reinterpret_cast<const char*>(data), size);
    if (!slots_valid()) std::abort();

    ram_base = ram.data();
    cpc_settings.ram_size = 64;
    cheats_apply();
    ram_base = nullptr;

    cheat before[CHEAT_COUNT];
    std::memcpy(before, cheat_slots, sizeof before);
    if (cheat_file_save() != 0) std::abort();
    const std::string path = std::string(cpc_settings.home_dir) + "/cht/fuzz.cht";
    cheat_file_load(path.c_str());
    for (int i = 0; i < CHEAT_COUNT; ++i) {
        const cheat& a = before[i];
        const cheat& b = cheat_slots[i];
        if (a.state != b.state || a.address != b.address || a.value != b.value ||
            std::strcmp(a.description, b.description) != 0)
            std::abort();
    }
    return 0;
}
