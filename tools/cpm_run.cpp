// cpm_run PROGRAM.com: runs a CP/M program on the emulator's own Z80 core.
//
// The program is loaded at 0x0100 into 64 KB of RAM mapped through
// memory_banks. BDOS calls (CALL 0x0005) are served here for function 2
// (print the character in E) and function 9 (print the string at DE up to
// "$"); a jump to 0x0000 ends the run with status 0. The word at 0x0006 tells
// the program where its stack may start, as CP/M would.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "chipset/gate_array.h"
#include "core/settings.h"
#include "core/z80.h"

namespace {

constexpr uint16_t BDOS_ENTRY = 0x0005;
constexpr uint16_t TPA_START = 0x0100;
constexpr uint16_t TOP_OF_MEMORY = 0xFE00;

uint8_t memory[0x10000];

void bdos_call()
{
    const uint8_t function = uint8_t(z80_regs.bc);
    if (function == 2) {
        std::putchar(uint8_t(z80_regs.de));
    } else if (function == 9) {
        for (uint32_t a = z80_regs.de & 0xFFFF, n = 0; memory[a] != '$' && n < 0x10000; a = (a + 1) & 0xFFFF, ++n)
            std::putchar(memory[a]);
    }
    std::fflush(stdout);
    // Return to the caller.
    z80_regs.pc = uint32_t(memory[z80_regs.sp] | memory[(z80_regs.sp + 1) & 0xFFFF] << 8);
    z80_regs.sp = (z80_regs.sp + 2) & 0xFFFF;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: cpm_run PROGRAM.com\n");
        return 2;
    }
    FILE* f = std::fopen(argv[1], "rb");
    if (!f) {
        std::fprintf(stderr, "cpm_run: cannot open %s\n", argv[1]);
        return 2;
    }
    const size_t size = std::fread(memory + TPA_START, 1, sizeof memory - TPA_START, f);
    std::fclose(f);
    if (size == 0) {
        std::fprintf(stderr, "cpm_run: %s is empty\n", argv[1]);
        return 2;
    }

    for (int window = 0; window < 4; ++window)
        memory_banks.read[window] = memory_banks.write[window] = memory + window * BANK_SIZE;
    memory[BDOS_ENTRY] = 0xC9;  // RET, should anything execute it
    memory[6] = uint8_t(TOP_OF_MEMORY);
    memory[7] = uint8_t(TOP_OF_MEMORY >> 8);

    cpc_settings.snd_enabled = 0;
    flag_tables_build();
    cpu_reset();
    z80_regs.pc = TPA_START;
    z80_regs.sp = TOP_OF_MEMORY;

    for (;;) {
        const uint32_t pc = z80_regs.pc;
        if (pc == 0) break;
        if (pc == BDOS_ENTRY) {
            bdos_call();
            continue;
        }
        cpu_step();
    }
    std::printf("\n");
    return 0;
}
