// libFuzzer target for the snapshot readers: the memory variant, and the
// plain and gzip file variants on the same bytes written to a scratch file,
// and the gzip variant on the bytes deflated and cut short.
//
// The machine is set up once with stand-in system ROMs (32 KB of a fill
// byte per model) in a scratch ROM directory, so that model changes reach
// the ROM reload. After every load the RAM size must be a multiple of 64 KB
// within 64..576, every memory window must point into the RAM or a ROM, and
// a failed load must have left the RAM pointer where it was unless the RAM
// grew. AddressSanitizer catches any read or write outside the header, the
// input or the RAM. The RAM is shrunk back now and then so growth stays in
// reach.
//
// The scratch directory (mkdtemp under /tmp) is removed at exit.
//
// Seeds: SNAPSHOT_FUZZ_WRITE_SEEDS=<dir> ./snapshot_fuzz writes a few small
// version 1 to 3 snapshots (and a truncated one) into <dir> and exits.
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "chipset/gate_array.h"
#include "core/machine.h"
#include "core/settings.h"
#include "storage/snapshot.h"
#include "fuzz/fuzz_files.h"

namespace {

std::string scratch;  // scratch directory: ROMs and the per-input files

void fail(const char* what)
{
    std::fprintf(stderr, "snapshot_fuzz: %s\n", what);
    std::abort();
}

void file_write(const std::string& path, const uint8_t* data, size_t size)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) fail("cannot write a scratch file");
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
}

std::vector<uint8_t> seed(uint8_t version, uint16_t dump_kb, uint8_t model, size_t dump_bytes)
{
    std::vector<uint8_t> s(SNAPSHOT_HEADER_SIZE + dump_bytes, 0);
    std::memcpy(s.data(), "MV - SNA", 8);
    s[0x10] = version;
    s[0x6B] = uint8_t(dump_kb);
    s[0x6C] = uint8_t(dump_kb >> 8);
    s[0x6D] = model;
    s[0x40] = 0x89;
    s[0x41] = 0xC4;
    s[0x59] = 0x82;
    s[0x5B + 13] = 10;
    s[0xA3] = 1;
    for (size_t i = 0; i < dump_bytes; ++i) s[SNAPSHOT_HEADER_SIZE + i] = uint8_t(i);
    return s;
}

bool inside(const uint8_t* p, const uint8_t* base, size_t size) { return p >= base && p + BANK_SIZE <= base + size; }

void check_machine()
{
    const int32_t kb = cpc_settings.ram_size;
    if (kb < 64 || kb > SNAPSHOT_RAM_MAX_KB || kb % 64) fail("RAM size out of range");
    const size_t ram_bytes = size_t(kb) * 1024;
    for (int w = 0; w < 4; ++w) {
        if (!inside(memory_banks.write[w], ram_base, ram_bytes)) fail("write window outside the RAM");
        const uint8_t* r = memory_banks.read[w];
        bool ok = inside(r, ram_base, ram_bytes) || inside(r, system_rom, SYSTEM_ROM_SIZE);
        for (uint8_t* slot : rom_slots) ok = ok || (slot && inside(r, slot, ROM_IMAGE_SIZE));
        if (!ok) fail("read window outside the RAM and ROMs");
    }
    if (cpc_settings.model < 0 || cpc_settings.model > 2) fail("model out of range");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* dir = std::getenv("SNAPSHOT_FUZZ_WRITE_SEEDS")) {
        const std::vector<uint8_t> seeds[] = {
            seed(1, 64, 2, 64 * 1024), seed(2, 128, 0, 128 * 1024), seed(3, 128, 1, 128 * 1024),
            seed(3, 64, 3, 64 * 1024), seed(3, 128, 2, 4000),
        };
        int n = 0;
        for (const auto& s : seeds)
            file_write(std::string(dir) + "/seed" + std::to_string(n++) + ".sna", s.data(), s.size());
        std::exit(0);
    }
    scratch = fuzz_scratch_dir("snapshot_fuzz");
    settings_init();
    std::snprintf(cpc_settings.rom_dir, SETTINGS_PATH_MAX, "%s", scratch.c_str());
    for (auto& name : cpc_settings.rom_slot_names) name[0] = 0;
    for (int model = 0; model < 3; ++model) {
        std::vector<uint8_t> rom(SYSTEM_ROM_SIZE, uint8_t(0xC0 + model));
        file_write(scratch + "/" + system_rom_names[model], rom.data(), rom.size());
    }
    cpc_settings.ram_size = 64;
    if (machine_setup() != 0) fail("machine_setup");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static unsigned inputs = 0;
    if (++inputs % 64 == 0 && cpc_settings.ram_size > 64) ram_resize(64);

    // A copy of exactly size bytes, so that ASan sees any read past the input.
    std::vector<uint8_t> bytes(data, data + size);
    const uint8_t* const ram_before = ram_base;
    const int32_t kb_before = cpc_settings.ram_size;
    const int rc = snapshot_memory_load(bytes.data(), bytes.size());
    if (rc != SNAPSHOT_OK && ram_base != ram_before && cpc_settings.ram_size == kb_before)
        fail("a failed load replaced the RAM");
    check_machine();

    const std::string plain = scratch + "/input.sna", gzip = scratch + "/input.snz";
    file_write(plain, data, size);
    const int plain_rc = snapshot_file_load(plain.c_str());
    if (plain_rc != rc) fail("plain file and memory block disagree");
    check_machine();
    file_write(gzip, data, size);  // read through gzip's transparent mode, or inflated
    snapshot_file_load(gzip.c_str());
    check_machine();

    // The input deflated, then cut at a point the last byte picks: truncated streams.
    gzFile out = gzopen(gzip.c_str(), "wb1");
    if (!out) fail("gzopen");
    if (size) gzwrite(out, data, unsigned(size));
    gzclose(out);
    if (size) {
        struct stat st;
        if (stat(gzip.c_str(), &st) != 0) fail("stat");
        if (truncate(gzip.c_str(), off_t(uint64_t(st.st_size) * data[size - 1] / 255)) != 0) fail("truncate");
    }
    snapshot_file_load(gzip.c_str());
    check_machine();
    return 0;
}
