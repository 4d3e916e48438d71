// libFuzzer target for the LCD timing text ($pollux_dpc_set, dpc_set_text).
//
// Each input, up to its first zero byte, is the text, held in a buffer of
// exactly its size so that AddressSanitizer sees any read past its end. It is
// run through dpc_set_text against a register block in memory. Either every
// check passed (timings 0..65535, divider 1..64), nothing was printed, and
// the writes are exactly those of the parsed request (the eight timing words
// in order, then the clock control with only bits 4-9 changed); or one
// message line was printed and the block is untouched.
//
// Seeds: DPC_SET_FUZZ_WRITE_SEEDS=<dir> ./dpc_set_fuzz writes a few texts and
// exits. Run with -close_fd_mask=2 to keep the messages quiet.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/fuzz_files.h"
#include "host/hardware.h"

namespace {

const char* const seeds[] = {
    "lcd_timings=397,1,37,277,341,0,17,337;dpc_clkdiv0=9",
    "lcd_timings=1,2,3,4,5,6,7,8",
    "clkdiv0=64; ;clkdiv0=1 ",
    "lcd_timings=1,2,3,70000,5,6,7,8;clkdiv0=9",
    "lcd_timings= -1,\t+2,\n3,4,5,6,7,99999999999999999999",
    "lcd_timings=1,2,3",
    "clkdiv0=4clkdiv0=65",
};

constexpr uint16_t CLOCK_BEFORE = 0x5A5A;

alignas(4) uint8_t block[HW_BLOCK_BYTES];
alignas(4) uint8_t before[HW_BLOCK_BYTES];
alignas(4) uint8_t expected[HW_BLOCK_BYTES];

bool checks_pass(const dpc_request& r)
{
    if (r.timings_given)
        for (int32_t t : r.timings)
            if (t < 0 || t > 0xFFFF) return false;
    return !r.clkdiv_given || (r.clkdiv >= 1 && r.clkdiv <= 64);
}

bool write_is(int i, uint32_t offset, uint32_t value)
{
    const hardware_write& w = hardware_log.writes[i];
    return w.offset == offset && w.width == 2 && w.value == value;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* dir = std::getenv("DPC_SET_FUZZ_WRITE_SEEDS")) {
        int n = 0;
        for (const char* seed : seeds) fuzz_seed_write(dir, ("seed" + std::to_string(n++)).c_str(), seed);
        std::exit(0);
    }
    for (size_t i = 0; i < sizeof before; ++i) before[i] = uint8_t(i * 131 + 7);
    std::memcpy(before + HW_DPC_CLOCK, &CLOCK_BEFORE, 2);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const size_t length = strnlen(reinterpret_cast<const char*>(data), size);
    std::unique_ptr<char[]> text(new char[length + 1]);
    std::memcpy(text.get(), data, length);
    text[length] = 0;

    dpc_request request;
    std::string message;
    const dpc_result parsed = dpc_parse(text.get(), request, message);
    if ((parsed == DPC_OK) != message.empty()) std::abort();
    if (parsed == DPC_PARSE_ERROR) {
        // The message quotes the rest of the text from the item that failed.
        static const std::string head = "dpc_set parser: error at '";
        if (message.size() < head.size() + 2 || message.compare(0, head.size(), head) != 0 ||
            message.compare(message.size() - 2, 2, "'\n") != 0)
            std::abort();
        const size_t rest = message.size() - head.size() - 2;
        if (rest > length || message.compare(head.size(), rest, text.get() + length - rest) != 0) std::abort();
    } else if (parsed != DPC_OK && message.find('\n') != message.size() - 1) {
        std::abort();  // a check's message is one line
    }

    std::memcpy(block, before, sizeof block);
    hardware_attach_block(block);
    if (dpc_set_text(text.get()) != parsed) std::abort();

    if (parsed != DPC_OK) {
        if (hardware_log.count != 0 || std::memcmp(block, before, sizeof block) != 0) std::abort();
        return 0;
    }
    if (!checks_pass(request)) std::abort();
    std::memcpy(expected, before, sizeof expected);
    int n = 0;
    const auto expect = [&](uint32_t offset, uint16_t value) {
        if (n >= hardware_log.count || n >= HW_LOG_CAPACITY || !write_is(n, offset, value)) std::abort();
        std::memcpy(expected + offset, &value, 2);
        ++n;
    };
    if (request.timings_given)
        for (int i = 0; i < HW_LCD_TIMING_COUNT; ++i)
            expect(HW_LCD_TIMING0 + 2 * uint32_t(i), uint16_t(request.timings[i]));
    if (request.clkdiv_given)
        expect(HW_DPC_CLOCK, uint16_t((CLOCK_BEFORE & ~HW_DPC_CLKDIV_MASK) | ((request.clkdiv - 1) << 4)));
    if (hardware_log.count != n || std::memcmp(block, expected, sizeof block) != 0) std::abort();
    return 0;
}
