// libFuzzer target for the cheat-list reader and the import's line
// conversion (cheat_list_text_load, the reader behind cheat_list_load, and
// cheat_line_convert).
//
// Each input is read as a "cheat.txt". Whatever it holds, the reader must
// stay inside its line storage (AddressSanitizer checks that) and keep at
// most 8192 lines, each NUL-terminated within 511 characters, without line
// feed or carriage return, not a "#" line and not made of blanks only. Every
// kept line, and the whole input as one NUL-terminated line, is then
// converted: a line that converts gives an enabled cheat with an address
// below 0x90000 and a description of at most 24 characters taken from the
// line; one that does not leaves the cheat as it was.
//
// Seeds: CHEAT_LIST_FUZZ_WRITE_SEEDS=<dir> ./cheat_list_fuzz writes a few
// lists (cheat lines, blank and comment lines, long lines, odd numbers) and
// exits.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "userdata/cheat_list.h"
#include "fuzz/fuzz_files.h"

namespace {

void seeds_write(const char* dir)
{
    fuzz_seed_write(dir, "list.txt", "Cheats for a game\n\n3c2f-05 Infinite energy\r\n1a2c4-03 Lives\n# comment\n   \n");
    fuzz_seed_write(dir, "odd.txt", " -1--1 x\n0x10-0x20\tprefixed\nffffffffffffffffffff-1 huge\n3c2f-\n-\n3c2f 05\n");
    fuzz_seed_write(dir, "long.txt", "1000-2 " + std::string(700, 'd') + "\n" + std::string(600, ' ') + "x\n");
    constexpr char binary[] = "1-1\0 a\n\r\n\t\n-1 \xC3\xA9t\xC3\xA9\n";
    fuzz_seed_write(dir, "binary.txt", std::string(binary, sizeof binary - 1));
}

bool only_blanks(const char* line, size_t n) { return std::strspn(line, " \t") == n; }

// Converts line and checks the result against it.
void convert_checked(const char* line)
{
    cheat c{9, 0x77, 0x77, "untouched"};
    if (cheat_line_convert(line, c) != 0) {
        if (c.state != 9 || c.address != 0x77 || c.value != 0x77 || std::strcmp(c.description, "untouched") != 0)
            std::abort();
        return;
    }
    if (c.state != CHEAT_ENABLED || c.address >= CHEAT_ADDRESS_LIMIT) std::abort();
    const void* end = std::memchr(c.description, 0, sizeof c.description);
    if (!end) std::abort();
    if (std::strlen(c.description) > size_t(CHEAT_DESCRIPTION_MAX)) std::abort();
    if (!std::strstr(line, c.description)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* dir = std::getenv("CHEAT_LIST_FUZZ_WRITE_SEEDS")) {
        seeds_write(dir);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    cheat_list_text_load(reinterpret_cast<const char*>(data), size);
    if (cheat_list_count < 0 || cheat_list_count > CHEAT_LIST_LINES_MAX) std::abort();
    for (int i = 0; i < cheat_list_count; ++i) {
        const char* line = cheat_list_lines[i];
        const void* nul = std::memchr(line, 0, sizeof cheat_list_lines[i]);
        if (!nul) std::abort();
        const size_t n = size_t(static_cast<const char*>(nul) - line);
        if (n > size_t(TEXT_LINE_MAX) || line[0] == '#' || only_blanks(line, n)) std::abort();
        if (std::strpbrk(line, "\n\r")) std::abort();
        convert_checked(line);
    }
    const std::string whole(reinterpret_cast<const char*>(data), size);
    convert_checked(whole.c_str());
    return 0;
}
