// Handheld hardware control (see hardware.h): the LCD timing text and its
// register writes, the CPU PLL, and the way out to the launcher.
#include "host/hardware.h"

#include <SDL/SDL.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if CPC_HANDHELD
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

int32_t pll_clock_mhz = 500;
hardware_log_record hardware_log;

// The Wiz panel's LCD timings and display clock divider 9. The divider item
// is written "dpc_clkdiv0=" here, so the parser takes that prefix as another
// name for "clkdiv0=": without it the built-in text would stop at a parser
// error at every start and write nothing at all.
const char* const DPC_BUILTIN_TEXT = "lcd_timings=397,1,37,277,341,0,17,337;dpc_clkdiv0=9";

namespace {

struct hardware_state_record {
    uint8_t* block;  // the active register window, nullptr for none
    bool device;     // block is the /dev/mem mapping
    int fd;          // /dev/mem, kept open until the release
};

#if CPC_HANDHELD
hardware_state_record hardware_state = {nullptr, false, -1};
#else
alignas(4) uint8_t desktop_block[HW_BLOCK_BYTES];
hardware_state_record hardware_state = {desktop_block, false, -1};
#endif

void log_write(uint32_t offset, uint8_t width, uint32_t value)
{
    if (hardware_log.count < HW_LOG_CAPACITY) hardware_log.writes[hardware_log.count] = {offset, width, value};
    if (hardware_log.count < INT32_MAX) ++hardware_log.count;
}

// Offsets outside the window, or not aligned to the access width, reach nothing.
bool reachable(uint32_t offset, uint32_t width)
{
    return hardware_state.block && offset <= HW_BLOCK_BYTES - width && (offset & (width - 1)) == 0;
}

// Writes value to the PLL and waits for the change to complete. The console
// clears bit 15 within microseconds; the bound only keeps a broken or absent
// PLL from hanging the program.
void pll_program(uint32_t value, int32_t mhz)
{
    hardware_write32(HW_PLL_SETTING, value);
    hardware_write32(HW_POWER_MODE, hardware_read32(HW_POWER_MODE) | HW_POWER_PLL_GO);
    pll_clock_mhz = mhz;
    for (uint32_t polls = 0; polls < (1u << 26); ++polls)
        if (!(hardware_read32(HW_POWER_MODE) & HW_POWER_PLL_GO)) break;
}

#if CPC_HANDHELD
// Maps the register window unless a block is already active.
void hardware_map()
{
    if (hardware_state.block) return;
    const int fd = open("/dev/mem", O_RDWR | O_SYNC);
    if (fd < 0) {
        std::fprintf(stderr, "dpc_set: cannot map /dev/mem (%s): running without hardware control\n",
                     std::strerror(errno));
        return;
    }
#if defined(__GLIBC__)
    void* map = mmap64(nullptr, HW_BLOCK_BYTES, PROT_READ | PROT_WRITE, MAP_SHARED, fd, off64_t(HW_PHYSICAL_BASE));
#else
    void* map = mmap(nullptr, HW_BLOCK_BYTES, PROT_READ | PROT_WRITE, MAP_SHARED, fd, off_t(HW_PHYSICAL_BASE));
#endif
    if (map == MAP_FAILED) {
        const int error = errno;
        close(fd);
        std::fprintf(stderr, "dpc_set: cannot map /dev/mem (%s): running without hardware control\n",
                     std::strerror(error));
        return;
    }
    hardware_state = {static_cast<uint8_t*>(map), true, fd};
}

void hardware_unmap()
{
    if (!hardware_state.device) return;
    munmap(hardware_state.block, HW_BLOCK_BYTES);
    close(hardware_state.fd);
    hardware_state = {nullptr, false, -1};
}

void sync_all() { sync(); }

void launcher_start()
{
    if (chdir("/usr/gp2x") != 0) return;
    execl("/usr/gp2x/gp2xmenu", "/usr/gp2x/gp2xmenu", static_cast<char*>(nullptr));
}
#else
void hardware_unmap() {}
void sync_all() {}
void launcher_start() {}
#endif

void std_streams_close()
{
    std::fclose(stdout);
    std::fclose(stderr);
}

void all_streams_close()
{
#if defined(__GLIBC__)
    fcloseall();
#else
    std::fflush(nullptr);
#endif
}

// ---- The timing text ----

// What "%d" skips before a number.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Decimal digits at p (at least one) into a magnitude that stops at limit.
const char* digits_read(const char* p, uint32_t limit, uint32_t& magnitude)
{
    if (!is_digit(*p)) return nullptr;
    uint32_t m = 0;
    for (; is_digit(*p); ++p) {
        const uint32_t d = uint32_t(*p - '0');
        m = m > (limit - d) / 10 ? limit : m * 10 + d;
    }
    magnitude = m;
    return p;
}

// As "%d": blanks and line breaks, an optional sign, at least one digit; out
// of range values saturate at INT32_MIN and INT32_MAX. nullptr without a digit.
const char* int_read(const char* p, int32_t& value)
{
    while (is_space(*p)) ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    uint32_t m;
    p = digits_read(p, negative ? 0x80000000u : 0x7FFFFFFFu, m);
    if (p) value = negative ? int32_t(-int64_t(m)) : int32_t(m);
    return p;
}

// Unsigned: digits only, no blanks or sign; saturates at INT32_MAX.
const char* unsigned_read(const char* p, int32_t& value)
{
    uint32_t m;
    p = digits_read(p, 0x7FFFFFFFu, m);
    if (p) value = int32_t(m);
    return p;
}

const char* prefix_skip(const char* p, const char* prefix)
{
    const size_t n = std::strlen(prefix);
    return std::strncmp(p, prefix, n) == 0 ? p + n : nullptr;
}

// One item at p; returns the text after it, nullptr when it does not parse.
const char* item_parse(const char* p, dpc_request& request)
{
    if (const char* q = prefix_skip(p, "lcd_timings=")) {
        int32_t t[HW_LCD_TIMING_COUNT];
        for (int i = 0; i < HW_LCD_TIMING_COUNT; ++i) {
            if (i > 0 && *q++ != ',') return nullptr;
            if (!(q = int_read(q, t[i]))) return nullptr;
        }
        std::memcpy(request.timings, t, sizeof t);
        request.timings_given = true;
        return q;
    }
    const char* q = prefix_skip(p, "clkdiv0=");
    if (!q) q = prefix_skip(p, "dpc_clkdiv0=");
    if (!q) return nullptr;
    int32_t divider;
    if (!(q = unsigned_read(q, divider))) return nullptr;
    request.clkdiv = divider;
    request.clkdiv_given = true;
    return q;
}

}  // namespace

// ---- Register access ----

namespace {

// A register of type T at offset: the mapped device through a volatile
// access of that width, or the memory block (writes logged).
template <typename T>
T register_read(uint32_t offset)
{
    if (!reachable(offset, sizeof(T))) return 0;
    if (hardware_state.device) return *reinterpret_cast<volatile T*>(hardware_state.block + offset);
    T v;
    std::memcpy(&v, hardware_state.block + offset, sizeof v);
    return v;
}

template <typename T>
void register_write(uint32_t offset, T value)
{
    if (!reachable(offset, sizeof(T))) return;
    if (hardware_state.device) {
        *reinterpret_cast<volatile T*>(hardware_state.block + offset) = value;
        return;
    }
    log_write(offset, sizeof(T), value);
    if (sizeof(T) == 4 && offset == HW_POWER_MODE) value &= T(~HW_POWER_PLL_GO);  // the change is done at once
    std::memcpy(hardware_state.block + offset, &value, sizeof value);
}

}  // namespace

uint16_t hardware_read16(uint32_t offset) { return register_read<uint16_t>(offset); }
void hardware_write16(uint32_t offset, uint16_t value) { register_write(offset, value); }
uint32_t hardware_read32(uint32_t offset) { return register_read<uint32_t>(offset); }
void hardware_write32(uint32_t offset, uint32_t value) { register_write(offset, value); }

void hardware_attach_block(uint8_t* block)
{
    hardware_state = {block, false, -1};
    hardware_log.count = 0;
}

uint8_t* hardware_block() { return hardware_state.block; }

bool hardware_on_console() { return hardware_state.device; }

// ---- LCD timings ----

dpc_result dpc_parse(const char* text, dpc_request& request, std::string& message)
{
    request = {};
    message.clear();
    const char* p = text ? text : "";
    while (*p) {
        const char* next = item_parse(p, request);
        if (!next) {
            message = std::string("dpc_set parser: error at '") + p + "'\n";
            return DPC_PARSE_ERROR;
        }
        p = next;
        while (*p == ' ' || *p == '\t' || *p == ';') ++p;
    }

    char line[64];
    if (request.timings_given) {
        for (int i = 0; i < HW_LCD_TIMING_COUNT; ++i) {
            if (request.timings[i] < 0 || request.timings[i] > 0xFFFF) {
                std::snprintf(line, sizeof line, "dpc_set: invalid timing %d: %d\n", i, int(request.timings[i]));
                message = line;
                return DPC_INVALID_TIMING;
            }
        }
    }
    if (request.clkdiv_given && (request.clkdiv < 1 || request.clkdiv > 64)) {
        std::snprintf(line, sizeof line, "dpc_set: invalid clkdiv0: %d\n", int(request.clkdiv));
        message = line;
        return DPC_INVALID_CLKDIV;
    }
    return DPC_OK;
}

void dpc_apply(const dpc_request& request)
{
    if (request.timings_given)
        for (int i = 0; i < HW_LCD_TIMING_COUNT; ++i)
            hardware_write16(HW_LCD_TIMING0 + 2 * uint32_t(i), uint16_t(request.timings[i]));
    if (request.clkdiv_given) {
        const uint16_t control = hardware_read16(HW_DPC_CLOCK);
        const uint16_t divider = uint16_t(((request.clkdiv - 1) << 4) & HW_DPC_CLKDIV_MASK);
        hardware_write16(HW_DPC_CLOCK, uint16_t((control & ~HW_DPC_CLKDIV_MASK) | divider));
    }
}

dpc_result dpc_set_text(const char* text)
{
    dpc_request request;
    std::string message;
    const dpc_result result = dpc_parse(text, request, message);
    if (result == DPC_OK)
        dpc_apply(request);
    else
        std::fputs(message.c_str(), stderr);
    return result;
}

const char* dpc_text()
{
    const char* text = std::getenv("pollux_dpc_set");
    return text ? text : DPC_BUILTIN_TEXT;
}

void dpc_set()
{
#if CPC_HANDHELD
    hardware_map();
#endif
    dpc_set_text(dpc_text());
}

// ---- CPU clock ----

void cpu_clock_set(int32_t mhz)
{
    if (pll_clock_mhz == mhz) return;
    pll_program(0x240000u | (uint32_t((9 * int64_t(mhz)) / 27) << 8), mhz);
}

void cpu_clock_set_checked(int32_t mhz)
{
    if (mhz < 100 || mhz > 800) return;
    cpu_clock_set(mhz);
}

void cpu_clock_apply(int32_t mhz, int32_t& applied_mhz)
{
    if (mhz == applied_mhz) return;
    cpu_clock_set_checked(mhz);
    applied_mhz = mhz;
}

// ---- Leaving ----

hardware_exit_steps hardware_exit = {std_streams_close, all_streams_close, sync_all, launcher_start};

void hardware_release()
{
    if (pll_clock_mhz != 500) pll_program(HW_PLL_500MHZ, 500);
    hardware_unmap();
    if (hardware_exit.close_all_streams) hardware_exit.close_all_streams();
    if (hardware_exit.sync_files) hardware_exit.sync_files();
}

void fatal_exit(int status)
{
    SDL_Quit();
    std::exit(status);
}

void exit_to_launcher()
{
    const bool console = hardware_on_console();
    if (hardware_exit.close_std_streams) hardware_exit.close_std_streams();
    hardware_release();
    // Only the console has the launcher; where it cannot be started the exit
    // simply completes with its status.
    if (console && hardware_exit.start_launcher) hardware_exit.start_launcher();
}
