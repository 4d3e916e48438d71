// Handheld hardware control: the display controller's LCD timings, the CPU
// clock (PLL), the way out (fatal_exit) and the hand-over to the console's
// launcher at exit.
//
// The registers live in a 64 KB window at physical 0xC0000000 and are reached
// through hardware_read16/32 and hardware_write16/32 on the active register
// block. Which block that is depends on the build:
// - handheld (CPC_HANDHELD=1): dpc_set maps the window from /dev/mem. When
//   that fails the program runs on without hardware control: writes do
//   nothing and reads give 0, so a PLL wait ends at once.
// - desktop: a block of plain memory that records what is written (see
//   hardware_log); /dev/mem is never opened and no launcher is started.
// In both builds a test may attach a memory block of its own
// (hardware_attach_block); dpc_set then maps nothing and the exit starts
// nothing, so tests never reach real hardware.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

constexpr uint32_t HW_BLOCK_BYTES = 0x10000;     // size of the register window
constexpr uint32_t HW_PHYSICAL_BASE = 0xC0000000u;
constexpr uint32_t HW_LCD_TIMING0 = 0x307C;      // eight 16-bit LCD timing words, 0x307C..0x308A
constexpr int HW_LCD_TIMING_COUNT = 8;
constexpr uint32_t HW_DPC_CLOCK = 0x31C4;        // 16-bit display clock control
constexpr uint16_t HW_DPC_CLKDIV_MASK = 0x03F0;  // bits 4-9: clock divider - 1
constexpr uint32_t HW_PLL_SETTING = 0xF004;      // 32-bit CPU PLL setting
constexpr uint32_t HW_POWER_MODE = 0xF07C;       // 32-bit, bit 15 starts a PLL change
constexpr uint32_t HW_POWER_PLL_GO = 0x8000;
constexpr uint32_t HW_PLL_500MHZ = 0x24A600;     // the launcher's clock

extern int32_t pll_clock_mhz;  // clock last programmed; 500 at start

// Start-up: maps the registers (handheld) and writes the LCD timings and the
// display clock divider from $pollux_dpc_set, or from the built-in text.
void dpc_set();
void cpu_clock_set(int32_t mhz);
void cpu_clock_set_checked(int32_t mhz);  // ignores values outside 100..800
// When mhz differs from applied_mhz (the clock last applied for the
// settings): cpu_clock_set_checked(mhz), and applied_mhz = mhz, also for a
// value outside 100..800.
void cpu_clock_apply(int32_t mhz, int32_t& applied_mhz);
// Cleanup: back to 500 MHz, registers released, every stream closed, sync.
void hardware_release();
// The atexit handler: closes stdout and stderr, runs hardware_release and,
// on the console only, starts the launcher in place of this process.
void exit_to_launcher();
// Leaves the program on an unrecoverable error or the user's exit: SDL shut
// down, then exit(status), so exit_to_launcher (registered by main) still runs.
[[noreturn]] void fatal_exit(int status);

// ---- The LCD timing text ("lcd_timings=a,b,c,d,e,f,g,h;clkdiv0=n") ----

extern const char* const DPC_BUILTIN_TEXT;

struct dpc_request {
    bool timings_given;
    int32_t timings[HW_LCD_TIMING_COUNT];
    bool clkdiv_given;
    int32_t clkdiv;
};

enum dpc_result {
    DPC_OK = 0,
    DPC_PARSE_ERROR,     // "dpc_set parser: error at '<rest of text>'\n"
    DPC_INVALID_TIMING,  // "dpc_set: invalid timing <index>: <value>\n"
    DPC_INVALID_CLKDIV,  // "dpc_set: invalid clkdiv0: <value>\n"
};

// Parses text and checks every value. On DPC_OK, request holds what is to be
// written and message is empty; otherwise message holds the line dpc_set
// prints and nothing may be written. Any text is safe: reading stops at its
// terminating zero and numbers saturate instead of overflowing.
dpc_result dpc_parse(const char* text, dpc_request& request, std::string& message);
// Writes a checked request to the active register block: the eight timing
// words in order, then the divider into bits 4-9 of the clock control (a
// read-modify-write keeping its other bits).
void dpc_apply(const dpc_request& request);
// dpc_parse and then dpc_apply, or the message on stderr. Maps nothing.
dpc_result dpc_set_text(const char* text);
// $pollux_dpc_set, or DPC_BUILTIN_TEXT without it.
const char* dpc_text();

// ---- Register access on the active block ----

uint16_t hardware_read16(uint32_t offset);
void hardware_write16(uint32_t offset, uint16_t value);
uint32_t hardware_read32(uint32_t offset);
void hardware_write32(uint32_t offset, uint32_t value);

// Makes block (HW_BLOCK_BYTES of memory, or nullptr for none) the active
// register block in place of whatever was active, mapping included (which is
// then not released), and empties the write log. A PLL change in a memory
// block completes at once: bit 15 of the power mode register is never stored.
void hardware_attach_block(uint8_t* block);
// The active block: the desktop's own memory block at start, on the handheld
// the /dev/mem mapping once made; nullptr when there is none.
uint8_t* hardware_block();
// True while the active block is the console's real register window.
bool hardware_on_console();

// Writes to a memory block, in order (the real window is not logged). Holds
// the first HW_LOG_CAPACITY writes; count goes on counting past that.
constexpr int HW_LOG_CAPACITY = 64;
struct hardware_write {
    uint32_t offset;
    uint8_t width;  // 2 or 4 bytes
    uint32_t value;
};
struct hardware_log_record {
    int count;
    hardware_write writes[HW_LOG_CAPACITY];
};
extern hardware_log_record hardware_log;

// The platform steps of the exit, replaceable so that a test can run
// exit_to_launcher without losing its own streams or process.
struct hardware_exit_steps {
    void (*close_std_streams)();  // fclose stdout and stderr
    void (*close_all_streams)();  // fcloseall (fflush of all where there is none)
    void (*sync_files)();         // sync (handheld only: nothing on the desktop)
    void (*start_launcher)();     // chdir /usr/gp2x, execl gp2xmenu; returns if that fails
};
extern hardware_exit_steps hardware_exit;
