// cpm_run PROGRAM.com: runs a CP/M program on the emulator's own Z80 core.
//
// The program is loaded at 0x0100 into 64 KB of RAM mapped through
// memory_banks and runs in the emulator's run loop. BDOS calls (CALL 0x0005)
// are served here for function 2 (print the character in E) and function 9
// (print the string at DE up to "$"); a jump to 0x0000 ends the run with
// status 0. Both reach a write to port 0xFFFF (which reaches no device) that
// stops the run loop: 0x0005 holds JP 0xFE00, so that the word at 0x0006
// tells the program where its stack may start, as CP/M would, and 0xFE00 a
// stub (PUSH AF, LD A,0xFF, OUT (0xFF),A, POP AF, RET); 0x0000 holds
// LD A,0xFF, OUT (0xFF),A.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "chipset/gate_array.h"
#include "chipset/io.h"
#include "core/settings.h"
#include "core/z80.h"

namespace {

constexpr uint16_t BDOS_ENTRY = 0x0005;
constexpr uint16_t TPA_START = 0x0100;
constexpr uint16_t TOP_OF_MEMORY = 0xFE00;
constexpr uint16_t TRAP_PORT = 0xFFFF;
constexpr uint8_t BDOS_STUB[] = {0xF5, 0x3E, 0xFF, 0xD3, 0xFF, 0xF1, 0xC9};
constexpr uint8_t WARM_BOOT_STUB[] = {0x3E, 0xFF, 0xD3, 0xFF};
constexpr uint16_t BDOS_TRAPPED = TOP_OF_MEMORY + 5;       // PC after the stub's OUT
constexpr uint16_t WARM_BOOT_TRAPPED = 4;                  // PC after the OUT at 0x0000

uint8_t memory[0x10000];

void trap(bool is_write, uint16_t port, uint8_t)
{
    if (is_write && port == TRAP_PORT) cpu_stop();
}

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
    const size_t room = TOP_OF_MEMORY - TPA_START;
    const size_t size = std::fread(memory + TPA_START, 1, room, f);
    const bool too_large = size == room && std::fgetc(f) != EOF;
    std::fclose(f);
    if (size == 0) {
        std::fprintf(stderr, "cpm_run: %s is empty\n", argv[1]);
        return 2;
    }
    if (too_large) {
        std::fprintf(stderr, "cpm_run: %s does not fit below the BDOS at 0x%04X\n", argv[1], TOP_OF_MEMORY);
        return 2;
    }

    for (int window = 0; window < 4; ++window)
        memory_banks.read[window] = memory_banks.write[window] = memory + window * BANK_SIZE;
    std::memcpy(memory, WARM_BOOT_STUB, sizeof WARM_BOOT_STUB);
    memory[BDOS_ENTRY] = 0xC3;  // JP TOP_OF_MEMORY
    memory[6] = uint8_t(TOP_OF_MEMORY);
    memory[7] = uint8_t(TOP_OF_MEMORY >> 8);
    std::memcpy(memory + TOP_OF_MEMORY, BDOS_STUB, sizeof BDOS_STUB);

    cpc_settings.snd_enabled = 0;
    flag_tables_build();
    cpu_reset();
    z80_regs.pc = TPA_START;
    z80_regs.sp = TOP_OF_MEMORY;

    io_observer = trap;
    for (;;) {
        cpu_run_until(UINT64_MAX);
        if (z80_regs.pc == WARM_BOOT_TRAPPED) break;
        if (z80_regs.pc == BDOS_TRAPPED) bdos_call();
    }
    std::printf("\n");
    return 0;
}
