// The CRTC and raster engine: register writes and their derived fields, the
// frame geometry, HSYNC and VSYNC, the monitor model (host lines, frame ends),
// the interrupt counter, the picture window and the drawing; and the engine's
// shortcuts checked against a plain tick-by-tick model.
#include <gtest/gtest.h>

#include <SDL/SDL.h>

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "chipset/crtc.h"
#include "chipset/gate_array.h"
#include "chipset/io.h"
#include "chipset/render.h"
#include "core/frame_requests.h"
#include "core/machine.h"
#include "core/settings.h"
#include "app/startup.h"
#include "core/z80.h"
#include "host/draw.h"

namespace {

constexpr uint32_t LINE_TICKS = 64;                 // R0 = 63
constexpr uint32_t FRAME_TICKS = 312 * LINE_TICKS;  // 19968
constexpr uint16_t CRTC_SELECT = 0xBC00;
constexpr uint16_t CRTC_DATA = 0xBD00;
constexpr uint16_t CRTC_READ = 0xBF00;

// Reads pixel (x, y) of a 16-bit surface.
uint16_t pixel(SDL_Surface* s, int x, int y)
{
    return static_cast<const uint16_t*>(s->pixels)[y * (s->pitch / 2) + x];
}

// The raster engine with its own surfaces and 128 KB of RAM, in render mode 1
// ("fast": drawing into screen_surface).
class RasterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_screen = screen_surface;
        saved_offscreen = offscreen_surface;
        saved_target = render_target;
        saved_ram = ram_base;
        saved_menu_request = frame_requests.menu_request;
        saved_frame_end_hook = frame_end_hook;
        frame_end_hook = frame_end_handler;  // as program_setup wires it
        // frame_end_handler presents the screen: SDL video must be up (headless).
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        if (!SDL_WasInit(SDL_INIT_VIDEO)) SDL_InitSubSystem(SDL_INIT_VIDEO);

        settings_init();
        cpc_settings.cpc_crtc_type = 0;  // the HD6845S unless a test picks the UM6845R
        cpc_settings.cpc_speed_limiter = 0;
        frame_requests.menu_request = 0;
        screen = SDL_CreateRGBSurface(SDL_SWSURFACE, 320, 240, 16, 0xF800, 0x07E0, 0x001F, 0);
        offscreen = SDL_CreateRGBSurface(SDL_SWSURFACE, 384, 312, 16, 0xF800, 0x07E0, 0x001F, 0);
        screen_surface = screen;
        offscreen_surface = offscreen;
        ram.assign(128 * 1024, 0);
        ram_base = ram.data();
        flag_tables_build();
        pen_tables_build();
        render_target = offscreen_surface;
        video_init();
        render_target_select(1);
        cpu_reset();
        gate_array_reset();
        crtc_reset();
    }

    void TearDown() override
    {
        if (native) {
            window_wide = window_native = false;
            native_surface = saved_native;
            render_byte_words_set(BYTE_WORDS_SCREEN);
            SDL_FreeSurface(native);
        }
        screen_surface = saved_screen;
        offscreen_surface = saved_offscreen;
        render_target = saved_target;
        ram_base = saved_ram;
        frame_requests.menu_request = saved_menu_request;
        frame_end_hook = saved_frame_end_hook;
        gate_array_state = gate_array_registers{};
        crtc_reset();
        render_cursor.target_pixels = render_cursor.line_pointer = nullptr;
        SDL_FreeSurface(screen);
        SDL_FreeSurface(offscreen);
    }

    static void write_reg(uint8_t r, uint8_t value)
    {
        io_write(CRTC_SELECT, r);
        io_write(CRTC_DATA, value);
    }
    static uint8_t read_reg(uint8_t r)
    {
        io_write(CRTC_SELECT, r);
        return io_read(CRTC_READ);
    }

    // n ticks in instruction-sized steps (1..7 us, a fixed cycle).
    static void run_us(uint32_t n)
    {
        static const uint32_t steps[] = {3, 1, 4, 2, 5, 7, 2, 3, 6, 1};
        for (uint32_t i = 0; n > 0; ++i) {
            const uint32_t step = steps[i % 10] < n ? steps[i % 10] : n;
            crtc_advance(step);
            n -= step;
        }
    }

    // Runs tick by tick until pred() holds (at most limit ticks); the ticks run.
    template <class Pred>
    static uint32_t run_until(Pred pred, uint32_t limit = 4 * FRAME_TICKS)
    {
        for (uint32_t t = 1; t <= limit; ++t) {
            crtc_advance(1);
            if (pred()) return t;
        }
        ADD_FAILURE() << "condition not reached in " << limit << " ticks";
        return 0;
    }

    // Sets ink of a pen (0..15, 16 border) through the gate array.
    static void set_ink(int pen, uint8_t colour)
    {
        gate_array_write(uint8_t(pen == BORDER_PEN ? 0x10 : pen));
        gate_array_write(uint8_t(0x40 | colour));
    }

    // The 16-bit host pixel of a pen.
    static uint16_t pen_pixel(int pen) { return uint16_t(gate_array_state.palette[pen]); }

    // The engine's shortcuts against a tick-by-tick reference (below).
    void shortcuts_compare(bool at_native);

    SDL_Surface* screen = nullptr;
    SDL_Surface* offscreen = nullptr;
    SDL_Surface* native = nullptr;  // a native_surface of the test's own, when it makes one
    std::vector<uint8_t> ram;

private:
    SDL_Surface* saved_native = nullptr;
    SDL_Surface* saved_screen = nullptr;
    SDL_Surface* saved_offscreen = nullptr;
    SDL_Surface* saved_target = nullptr;
    uint8_t* saved_ram = nullptr;
    int8_t saved_menu_request = 0;
    void (*saved_frame_end_hook)() = nullptr;
};

using Crtc = RasterTest;

// ---- Registers ----

TEST_F(Crtc, ResetGivesTheStandardRegistersAndWindow)
{
    const uint8_t expected[18] = {63, 40, 46, 0x8E, 38, 0, 25, 30, 0, 7, 0, 0, 0x30, 0, 0, 0, 0, 0};
    for (int r = 0; r < 18; ++r) EXPECT_EQ(crtc_state.regs[r], expected[r]) << "R" << r;
    EXPECT_EQ(crtc_state.flags, CRTC_H_DISPLAY | CRTC_V_DISPLAY);
    EXPECT_EQ(crtc_state.hsync_width, 14);
    EXPECT_EQ(crtc_state.hsync_width_line, 14);
    EXPECT_EQ(crtc_state.vsync_width, 8);
    EXPECT_EQ(crtc_state.adjust, 0);
    EXPECT_EQ(crtc_state.skew, 0);
    EXPECT_EQ(crtc_state.row_chars, 40);
    EXPECT_EQ(crtc_state.start_address, 0xC000u);
    EXPECT_EQ(crtc_state.row_address, 0xC000u);
    EXPECT_EQ(crtc_state.hcc, 0);
    EXPECT_EQ(crtc_state.vcc, 0);
    EXPECT_EQ(crtc_state.raster, 0);
    EXPECT_EQ(crtc_state.reg_select, 0);
    const monitor_registers& m = monitor_state;
    EXPECT_EQ(monitor_hsync_delay(crtc_state.hsync_width), 4u);
    EXPECT_EQ(m.hsync_delay_line, 4u);
    EXPECT_EQ(m.frame_countdown, 0u);
    EXPECT_EQ(m.hsync_total, 0u);
    EXPECT_EQ(m.frame_guard, 240u);
    EXPECT_EQ(m.first_char, 11u);
    EXPECT_EQ(m.line_chars, 40u);
    EXPECT_EQ(m.lines_left, 0u);
    EXPECT_EQ(m.first_line, 47u);
    EXPECT_EQ(m.window_lines, 240u);
    EXPECT_EQ(render_cursor.host_line, 0u);
    EXPECT_EQ(render_cursor.line_pointer, render_cursor.target_pixels);
}

struct sync_width_case {
    uint8_t r3;
    uint8_t hsync_width;
    uint32_t delay_reload;
    uint8_t vsync_width;
};

void PrintTo(const sync_width_case& c, std::ostream* os) { *os << "R3=0x" << std::hex << int(c.r3); }

class SyncWidth : public RasterTest, public ::testing::WithParamInterface<sync_width_case> {};

TEST_P(SyncWidth, R3GivesWidthsAndHostLineDelay)
{
    const sync_width_case& c = GetParam();
    write_reg(CRTC_R_SYNC_WIDTHS, c.r3);
    EXPECT_EQ(crtc_state.regs[CRTC_R_SYNC_WIDTHS], c.r3);
    EXPECT_EQ(crtc_state.hsync_width, c.hsync_width);
    EXPECT_EQ(monitor_hsync_delay(crtc_state.hsync_width), c.delay_reload);
    EXPECT_EQ(crtc_state.vsync_width, c.vsync_width);
}

INSTANTIATE_TEST_SUITE_P(Widths, SyncWidth,
                         ::testing::Values(sync_width_case{0x00, 0, 4, 16}, sync_width_case{0x11, 1, 4, 1},
                                           sync_width_case{0x82, 2, 0, 8}, sync_width_case{0x83, 3, 1, 8},
                                           sync_width_case{0x84, 4, 2, 8}, sync_width_case{0x85, 5, 3, 8},
                                           sync_width_case{0x86, 6, 4, 8}, sync_width_case{0x87, 7, 4, 8},
                                           sync_width_case{0x8E, 14, 4, 8}, sync_width_case{0xFF, 15, 4, 15}));

TEST_F(Crtc, RegisterWritesDeriveTheirFields)
{
    write_reg(CRTC_R_VADJUST, 0xE3);
    EXPECT_EQ(crtc_state.adjust, 3);
    write_reg(CRTC_R_MODE, 0x10);
    EXPECT_EQ(crtc_state.skew, 1);
    write_reg(CRTC_R_MODE, 0x20);
    EXPECT_EQ(crtc_state.skew, 2);
    write_reg(CRTC_R_MODE, 0x30);
    EXPECT_EQ(crtc_state.skew, 255);
    write_reg(CRTC_R_MODE, 0x0F);
    EXPECT_EQ(crtc_state.skew, 0);

    // R12 bits 5-4 -> address bits 15-14; R12 bits 3-0 and R13 -> bits 12-1.
    struct { uint8_t r12, r13; uint32_t address; } starts[] = {
        {0x30, 0x00, 0xC000}, {0x10, 0x00, 0x4000}, {0x20, 0x28, 0x8050}, {0x0C, 0xFF, 0x19FE},
        {0x3F, 0xFF, 0xDFFE}, {0xC3, 0x01, 0x0602},
    };
    for (const auto& s : starts) {
        write_reg(CRTC_R_START_HIGH, s.r12);
        write_reg(CRTC_R_START_LOW, s.r13);
        EXPECT_EQ(crtc_state.start_address, s.address) << std::hex << int(s.r12) << " " << int(s.r13);
    }
    // The start address reaches row_address only when a frame starts.
    EXPECT_EQ(crtc_state.row_address, 0xC000u);
}

// 0xFF written everywhere keeps the bits each register has on the chip; R12
// to R15 read back so (R16 and R17, the light pen, take no writes).
TEST_F(Crtc, EveryRegisterKeepsTheChipsBits)
{
    const uint8_t kept[18] = {0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x1F, 0x7F, 0x7F, 0xF3,
                              0x1F, 0x7F, 0x1F, 0x3F, 0xFF, 0x3F, 0xFF, 0x00, 0x00};
    for (uint8_t r = 0; r < 18; ++r) write_reg(r, 0xFF);
    for (uint8_t r = 0; r < 18; ++r) EXPECT_EQ(crtc_state.regs[r], kept[r]) << "R" << int(r);
    for (uint8_t r = 12; r < 18; ++r) EXPECT_EQ(read_reg(r), kept[r]) << "R" << int(r);
    EXPECT_EQ(read_reg(CRTC_R_VTOTAL), 0);  // write-only
    EXPECT_EQ(crtc_state.adjust, 0x1F);
    EXPECT_EQ(crtc_state.start_address, 0xDFFEu);
}

// A program that sets every CRTC register to 0xFF gives a frame of 128 rows
// of 32 lines of 256 characters, about one a second: the monitor's own frame
// ends still reach frame_end_handler at least 25 times per emulated second.
TEST_F(Crtc, AllRegistersFFStillReachTheFrameHandler25TimesASecond)
{
    for (uint8_t r = 0; r < 18; ++r) write_reg(r, 0xFF);
    cpc_settings.cpc_view_fps = 1;  // frame_end_handler counts its calls in fps_frame_count
    fps_frame_count = 0;
    fps_deadline_ms = UINT32_MAX;   // ... and never starts a new window
    run_us(1000000);
    EXPECT_GE(fps_frame_count, 25);
    EXPECT_LE(fps_frame_count, 26);
    fps_deadline_ms = 0;
}

TEST_F(Crtc, SelectionsAbove15WriteNothing)
{
    uint8_t before[18];
    std::memcpy(before, crtc_state.regs, sizeof before);
    write_reg(16, 0x55);
    write_reg(17, 0x55);
    write_reg(0x1F, 0x55);
    EXPECT_EQ(std::memcmp(before, crtc_state.regs, sizeof before), 0);
}

// The address register has five bits, as software relies on: selecting 0x87
// through the port selects R7 (debris and foursome set their VSYNC row so).
TEST_F(Crtc, SelectionKeepsFiveBits)
{
    io_write(0xBC00, 0x87);
    EXPECT_EQ(crtc_state.reg_select, 7);
    io_write(0xBD00, 5);
    EXPECT_EQ(crtc_state.regs[CRTC_R_VSYNC_POS], 5);
    io_write(0xBC00, 0xFF);
    EXPECT_EQ(crtc_state.reg_select, 0x1F);
}

// ---- Frame geometry and syncs ----

TEST_F(Crtc, StandardFrameIs312LinesOf64Characters)
{
    run_until([] { return crtc_in_vsync(); });
    const uint32_t total = monitor_state.hsync_total;
    EXPECT_EQ(run_until([] { return !crtc_in_vsync(); }), 8 * LINE_TICKS);  // VSYNC of 8 lines
    const uint32_t rest = run_until([] { return crtc_in_vsync(); });
    EXPECT_EQ(rest + 8 * LINE_TICKS, FRAME_TICKS);
    EXPECT_EQ(monitor_state.hsync_total - total, 312u);
}

TEST_F(Crtc, LineStartsAtHccZeroAfterR0)
{
    run_until([] { return crtc_state.hcc == 63; });
    crtc_advance(1);
    EXPECT_EQ(crtc_state.hcc, 0);
    run_us(63);
    EXPECT_EQ(crtc_state.hcc, 63);
    EXPECT_TRUE(crtc_state.flags & CRTC_LINE_END);
}

TEST_F(Crtc, OneVsyncPerFrameEvenWhenItEndsInsideItsRow)
{
    write_reg(CRTC_R_SYNC_WIDTHS, 0x2E);  // VSYNC of 2 lines; row 30 has 8 lines
    run_until([] { return crtc_in_vsync(); });
    int starts = 0;
    bool was = true;
    for (uint32_t t = 0; t < 5 * FRAME_TICKS; ++t) {
        crtc_advance(1);
        const bool now = crtc_in_vsync();
        if (now && !was) ++starts;
        if (!now && was) {
            EXPECT_TRUE(crtc_state.flags & CRTC_VSYNC_DONE);
        }
        was = now;
    }
    EXPECT_EQ(starts, 5);
    EXPECT_EQ(run_until([] { return !crtc_in_vsync(); }), 2 * LINE_TICKS);
}

TEST_F(Crtc, VsyncWidthZeroLasts16Lines)
{
    write_reg(CRTC_R_SYNC_WIDTHS, 0x0E);
    run_until([] { return crtc_in_vsync(); });
    EXPECT_EQ(run_until([] { return !crtc_in_vsync(); }), 16 * LINE_TICKS);
}

// No VSYNC, so no frame countdown: the monitor free-runs and ends a frame
// every MONITOR_FREE_RUN_TICKS by itself.
TEST_F(Crtc, R7BeyondTheRowCountGivesNoVsyncAndTheMonitorFreeRuns)
{
    write_reg(CRTC_R_VSYNC_POS, 0x7F);
    uint32_t frame_ends = 0, last_end = 0;
    for (uint32_t t = 1; t <= 3 * MONITOR_FREE_RUN_TICKS; ++t) {
        const uint32_t before = render_cursor.host_line;
        crtc_advance(1);
        ASSERT_FALSE(crtc_in_vsync());
        if (render_cursor.host_line < before) {
            EXPECT_EQ(t - last_end, MONITOR_FREE_RUN_TICKS) << "frame end " << frame_ends;
            EXPECT_EQ(render_cursor.line_pointer, render_cursor.target_pixels);
            last_end = t;
            ++frame_ends;
        }
    }
    EXPECT_EQ(frame_ends, 3u);
    EXPECT_EQ(monitor_state.frame_countdown, 0u);
}

// The row and scan-line counters count up to their registers by equality:
// written below the current count they run on round their width.
TEST_F(Crtc, CountersWrittenBelowTheirCountRunRoundTheirWidth)
{
    constexpr uint32_t ROW_TICKS = 8 * LINE_TICKS;
    // R9 = 2 on scan line 5: scan lines 5..31 and 0..2 end the row.
    run_until([] { return crtc_state.vcc == 3 && crtc_state.raster == 5; });
    write_reg(CRTC_R_MAX_RASTER, 2);
    EXPECT_EQ(run_until([] { return crtc_state.vcc == 4; }), (27 + 3) * LINE_TICKS);
    EXPECT_EQ(run_until([] { return crtc_state.vcc == 5; }), 3 * LINE_TICKS);
    write_reg(CRTC_R_MAX_RASTER, 7);

    // R4 = 10 in row 30 (the VSYNC's): rows 30..127 and 0..10, then a new frame.
    run_until([] { return crtc_in_vsync(); });
    write_reg(CRTC_R_VTOTAL, 10);
    const uint32_t to_frame = run_until([] { return crtc_state.vcc == 0 && !(crtc_state.flags & CRTC_VSYNC_DONE); });
    EXPECT_EQ(to_frame, (98 + 11) * ROW_TICKS);
    write_reg(CRTC_R_VTOTAL, 38);

    // R7 = 10 in row 20: no VSYNC in this frame; the next comes at row 10 of the next.
    run_until([] { return crtc_state.vcc == 20; });
    write_reg(CRTC_R_VSYNC_POS, 10);
    EXPECT_EQ(run_until([] { return crtc_in_vsync(); }), (19 + 10) * ROW_TICKS);
}

// The chip keeps a match of R9 and R4 with their counters until the line
// ends, as split-screen programs rely on: a block's last line still ends the
// block when the next block's values are written early in it, and a value
// written equal to the counter in the middle of a line ends the row (and the
// frame) with that line.
TEST_F(Crtc, MatchesDuringALineEndItsRowAndFrame)
{
    const auto line_start = [] { return crtc_state.hcc == 0; };
    for (int type = 0; type < 2; ++type) {
        SCOPED_TRACE(type);
        cpc_settings.cpc_crtc_type = type;
        crtc_reset();
        // Blocks of 3 rows of 4 lines; early in the last line, one-line frames.
        write_reg(CRTC_R_VTOTAL, 2);
        write_reg(CRTC_R_MAX_RASTER, 3);
        run_until([] { return crtc_state.vcc == 2 && crtc_state.raster == 3; });
        run_us(4);
        write_reg(CRTC_R_MAX_RASTER, 0);
        write_reg(CRTC_R_VTOTAL, 0);
        run_until(line_start);
        EXPECT_EQ(crtc_state.vcc, 0);
        EXPECT_EQ(crtc_state.raster, 0);
        run_us(LINE_TICKS);
        EXPECT_EQ(crtc_state.vcc, 0) << "one-line frames";
        EXPECT_EQ(crtc_state.raster, 0) << "one-line frames";

        // Back to the standard frame; R9 = 5 written on scan line 5 ends row 3
        // there, then R9 = 0 and R4 = 4 on row 4's first line end the frame.
        write_reg(CRTC_R_VTOTAL, 38);
        write_reg(CRTC_R_MAX_RASTER, 7);
        run_until([] { return crtc_state.vcc == 3 && crtc_state.raster == 5; });
        run_us(30);
        write_reg(CRTC_R_MAX_RASTER, 5);
        run_until(line_start);
        EXPECT_EQ(crtc_state.vcc, 4);
        EXPECT_EQ(crtc_state.raster, 0);
        run_us(32);
        write_reg(CRTC_R_MAX_RASTER, 0);
        write_reg(CRTC_R_VTOTAL, 4);
        run_until(line_start);
        EXPECT_EQ(crtc_state.vcc, 0) << "a new frame";
        EXPECT_EQ(crtc_state.raster, 0);
        EXPECT_EQ(crtc_state.row_address, crtc_state.start_address);
    }
}

// Frames of one 8-line row with the VSYNC at row 0: each VSYNC ends at the
// line start where the next frame starts it again, one unbroken sync with one
// rising edge. The interrupt counter is never resynchronised and counts its
// 52 lines: 300 interrupts a second, as on the real machine.
TEST_F(Crtc, VsyncRestartedWhereItEndsKeepsTheInterruptRate)
{
    for (int type = 0; type < 2; ++type) {  // VSYNC of 8 lines (R3) on type 0, 16 on type 1
        SCOPED_TRACE(type);
        cpc_settings.cpc_crtc_type = type;
        crtc_reset();
        write_reg(CRTC_R_VTOTAL, 0);
        write_reg(CRTC_R_VSYNC_POS, 0);
        run_us(FRAME_TICKS);
        ASSERT_TRUE(crtc_in_vsync());
        z80_regs.int_pending = 0;
        int interrupts = 0;
        for (uint32_t t = 0; t < 10 * FRAME_TICKS; ++t) {
            crtc_advance(1);
            ASSERT_TRUE(crtc_in_vsync()) << t;
            if (z80_regs.int_pending) {
                ++interrupts;
                z80_regs.int_pending = 0;
            }
        }
        EXPECT_EQ(interrupts, 60);
    }
}

TEST_F(Crtc, AdjustAddsScanLinesToTheFrame)
{
    write_reg(CRTC_R_VADJUST, 2);
    run_until([] { return crtc_in_vsync(); });
    run_until([] { return !crtc_in_vsync(); });
    const uint32_t rest = run_until([] { return crtc_in_vsync(); });
    EXPECT_EQ(rest + 8 * LINE_TICKS, FRAME_TICKS + 2 * LINE_TICKS);
}

TEST_F(Crtc, RowAddressAdvancesByR1CharactersPerRow)
{
    run_until([] { return crtc_in_vsync(); });
    run_until([] { return crtc_state.vcc == 0; });  // a new frame
    EXPECT_EQ(crtc_state.row_address, 0xC000u);
    run_until([] { return crtc_state.vcc == 1; });
    EXPECT_EQ(crtc_state.row_address, 0xC000u + 80);
    EXPECT_EQ(crtc_state.raster, 0);
    run_us(LINE_TICKS);
    EXPECT_EQ(crtc_state.raster, 1);
}

// The tick (hcc) at which the host line starts for an HSYNC width, or -1.
struct hsync_case {
    uint8_t width;
    int host_line_hcc;
};

void PrintTo(const hsync_case& c, std::ostream* os) { *os << "width " << int(c.width); }

class HsyncWidth : public RasterTest, public ::testing::WithParamInterface<hsync_case> {};

TEST_P(HsyncWidth, HostLineStartsOnlyFromTheThirdHsyncCharacter)
{
    const hsync_case& c = GetParam();
    write_reg(CRTC_R_SYNC_WIDTHS, uint8_t(0x80 | c.width));
    run_us(2 * LINE_TICKS);  // the width reaches hsync_width_line at the next line start
    const uint32_t hsyncs = monitor_state.hsync_total;
    const uint32_t lines = render_cursor.host_line;
    int start_hcc = -1;
    for (uint32_t t = 0; t < LINE_TICKS; ++t) {
        crtc_advance(1);
        if (render_cursor.host_line != lines && start_hcc < 0) start_hcc = crtc_state.hcc;
    }
    EXPECT_EQ(start_hcc, c.host_line_hcc);
    EXPECT_EQ(monitor_state.hsync_total - hsyncs, c.width ? 1u : 0u);
    if (c.host_line_hcc < 0) {
        // host_line never advances (frame ends may still set it back to 0).
        for (uint32_t t = 0, last = render_cursor.host_line; t < 3 * FRAME_TICKS; ++t) {
            crtc_advance(1);
            ASSERT_LE(render_cursor.host_line, last);
            last = render_cursor.host_line;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Widths, HsyncWidth,
                         ::testing::Values(hsync_case{0, -1}, hsync_case{1, -1}, hsync_case{2, -1},
                                           hsync_case{3, 49}, hsync_case{4, 50}, hsync_case{5, 51},
                                           hsync_case{6, 52}, hsync_case{7, 52}, hsync_case{14, 52},
                                           hsync_case{15, 52}));

TEST_F(Crtc, ModeTakesTheRequestAtTheEndOfHsync)
{
    run_until([] { return crtc_state.hcc == 10; });
    gate_array_state.requested_mode = 2;
    EXPECT_EQ(run_until([] { return gate_array_state.mode == 2; }), 50u);  // HSYNC of 14 from 46 ends at 60
    EXPECT_EQ(crtc_state.hcc, 60);
    EXPECT_FALSE(crtc_state.flags & CRTC_IN_HSYNC);
}

// ---- Interrupts ----

// The 6845 counts the HSYNC width on its own counter: a sync that runs past
// R0 goes on through the line starts, one character per tick, and the gate
// array sees one HSYNC end (R0, R2, R3 per case; 14 = 0x8E's width).
TEST_F(Crtc, HsyncRunningPastTheLineEndLastsItsWidth)
{
    struct { uint8_t r0, r2, r3, end_hcc; } cases[] = {
        {63, 60, 0x8E, 10},  // 60..63, then 0..9 of the next line
        {63, 63, 0x88, 7},   // starts on the line's last character
        {7, 6, 0x83, 1},     // 6..7 and 0 of the next 8-character line
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(int(k.r2));
        crtc_reset();
        gate_array_reset();
        write_reg(CRTC_R_VSYNC_POS, 0x7F);
        write_reg(CRTC_R_HTOTAL, k.r0);
        write_reg(CRTC_R_HSYNC_POS, k.r2);
        write_reg(CRTC_R_SYNC_WIDTHS, k.r3);
        run_until([] { return (crtc_state.flags & CRTC_IN_HSYNC) != 0; });
        run_until([] { return !(crtc_state.flags & CRTC_IN_HSYNC); });  // a whole sync from its first character
        run_until([] { return (crtc_state.flags & CRTC_IN_HSYNC) != 0; });
        const uint8_t counted = gate_array_state.line_count;
        EXPECT_EQ(run_until([] { return !(crtc_state.flags & CRTC_IN_HSYNC); }), uint32_t(k.r3 & 0x0F));
        EXPECT_EQ(crtc_state.hcc, k.end_hcc);
        EXPECT_EQ(gate_array_state.line_count, counted + 1);
    }
}


TEST_F(Crtc, InterruptEvery52HsyncEnds)
{
    write_reg(CRTC_R_VSYNC_POS, 0x7F);  // no VSYNC, no resync
    run_until([] { return z80_regs.int_pending != 0; });
    for (int i = 0; i < 6; ++i) {
        z80_regs.int_pending = 0;
        EXPECT_EQ(run_until([] { return z80_regs.int_pending != 0; }), 52 * LINE_TICKS);
        EXPECT_EQ(gate_array_state.line_count, 0);
    }
}

TEST_F(Crtc, SixInterruptsPerStandardFrame)
{
    run_us(2 * FRAME_TICKS);
    z80_regs.int_pending = 0;
    int interrupts = 0;
    for (uint32_t t = 0; t < 10 * FRAME_TICKS; ++t) {
        crtc_advance(1);
        if (z80_regs.int_pending) {
            ++interrupts;
            z80_regs.int_pending = 0;
        }
    }
    EXPECT_EQ(interrupts, 60);
}

struct resync_case {
    uint8_t line_count_at_vsync;
    bool interrupt;
};

void PrintTo(const resync_case& c, std::ostream* os) { *os << "line_count " << int(c.line_count_at_vsync); }

class Resync : public RasterTest, public ::testing::WithParamInterface<resync_case> {};

TEST_P(Resync, TwoHsyncEndsIntoVsyncTheCounterResynchronises)
{
    run_until([] { return crtc_in_vsync(); });
    EXPECT_EQ(gate_array_state.vsync_delay, 2);
    gate_array_state.line_count = GetParam().line_count_at_vsync;
    z80_regs.int_pending = 0;
    run_until([] { return gate_array_state.vsync_delay == 0; });
    EXPECT_EQ(z80_regs.int_pending != 0, GetParam().interrupt);
    EXPECT_EQ(gate_array_state.line_count, 0);
    EXPECT_EQ(monitor_state.vsync_wait, 0u);
}

// At the resync line_count has counted two more HSYNC ends.
INSTANTIATE_TEST_SUITE_P(Counts, Resync,
                         ::testing::Values(resync_case{10, false}, resync_case{29, false}, resync_case{30, true},
                                           resync_case{45, true}));

// ---- Frame ends ----

TEST_F(Crtc, FrameEndsOnTheFifthHsyncEndAfterVsyncStartOncePerFrame)
{
    run_us(2 * FRAME_TICKS);  // past the frame guard
    for (int frame = 0; frame < 4; ++frame) {
        run_until([] { return crtc_in_vsync(); });
        const uint32_t hsyncs = monitor_state.hsync_total;
        uint32_t frame_ends = 0, at_hsync = 0;
        for (uint32_t t = 0; t < FRAME_TICKS - 1; ++t) {
            const uint32_t before = render_cursor.host_line;
            crtc_advance(1);
            if (render_cursor.host_line < before) {
                ++frame_ends;
                at_hsync = monitor_state.hsync_total - hsyncs;
                EXPECT_EQ(render_cursor.host_line, 0u);
                EXPECT_EQ(render_cursor.render_index, 0u);
                EXPECT_EQ(render_cursor.line_pointer, render_cursor.target_pixels);
            }
        }
        EXPECT_EQ(frame_ends, 1u);
        EXPECT_EQ(at_hsync, 5u);
    }
}

// The ticks until the next frame end (host_line set back to 0).
uint32_t ticks_to_frame_end()
{
    for (uint32_t t = 1; t <= 4 * FRAME_TICKS; ++t) {
        const uint32_t before = render_cursor.host_line;
        crtc_advance(1);
        if (render_cursor.host_line < before) return t;
    }
    return 0;
}

TEST_F(Crtc, NoFrameEndWhileHsyncTotalIsWithinTheGuard)
{
    // VSYNC from the first line start: its countdown ends at the sixth HSYNC
    // end since reset, within the guard of 240. The next VSYNC starts with the
    // next frame, at line 312, and its frame end comes at the 317th.
    write_reg(CRTC_R_VSYNC_POS, 0);
    ASSERT_GT(ticks_to_frame_end(), 0u);
    EXPECT_EQ(monitor_state.hsync_total, 312u + 5);
}

TEST_F(Crtc, FrameEndsComeOneFrameApart)
{
    ticks_to_frame_end();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ticks_to_frame_end(), FRAME_TICKS);
}

// ---- The picture ----

// Fills the screen RAM (0xC000-0xFFFF) with a byte and sets two inks.
class Picture : public RasterTest {
protected:
    void SetUp() override
    {
        RasterTest::SetUp();
        set_ink(BORDER_PEN, 12);  // bright red
        set_ink(0, 1);
        set_ink(1, 24);
        set_ink(2, 20);
        set_ink(3, 26);  // lime
    }
    void fill_screen(uint8_t value) { std::fill(ram.begin() + 0xC000, ram.begin() + 0x10000, value); }
    void fill_surface(uint16_t value)
    {
        for (int y = 0; y < screen->h; ++y)
            for (int x = 0; x < screen->w; ++x) static_cast<uint16_t*>(screen->pixels)[y * screen->pitch / 2 + x] = value;
    }
    // Rows of the screen whose 320 pixels all equal value.
    int rows_all(int from, int to, uint16_t value)
    {
        int rows = 0;
        for (int y = from; y <= to; ++y) {
            bool all = true;
            for (int x = 0; x < 320 && all; ++x) all = pixel(screen, x, y) == value;
            rows += all;
        }
        return rows;
    }
};

TEST_F(Picture, WindowShows19BorderLinesAboveAndTheDisplayFullWidth)
{
    fill_screen(0xFF);  // mode 1: four pixels of pen 3
    run_us(3 * FRAME_TICKS);
    const uint16_t border = pen_pixel(BORDER_PEN), ink = pen_pixel(3);
    ASSERT_NE(border, ink);
    EXPECT_EQ(rows_all(0, 18, border), 19);
    EXPECT_EQ(rows_all(19, 218, ink), 200);
    EXPECT_EQ(rows_all(219, 239, border), 21);
}

TEST_F(Picture, BorderOffLeavesTheHostPixels)
{
    fill_screen(0xFF);
    run_us(2 * FRAME_TICKS);  // the frame after reset starts at display line 0, not at the window
    fill_surface(0x1234);
    cpc_settings.cpc_display_border = 0;
    run_us(2 * FRAME_TICKS);
    EXPECT_EQ(rows_all(0, 18, 0x1234), 19);
    EXPECT_EQ(rows_all(19, 218, pen_pixel(3)), 200);
    EXPECT_EQ(rows_all(219, 239, 0x1234), 21);
}

TEST_F(Picture, RequestedModeRepaintsThePicture)
{
    fill_screen(0x80);  // mode 1: pen 1 then three pen 0; mode 2: one set pixel of eight
    run_us(2 * FRAME_TICKS);
    EXPECT_EQ(pixel(screen, 0, 100), pen_pixel(1));
    EXPECT_EQ(pixel(screen, 1, 100), pen_pixel(0));
    gate_array_state.requested_mode = 0;  // mode 0: 0x80 = pens 1, 0 (two host pixels each)
    run_us(2 * FRAME_TICKS);
    EXPECT_EQ(pixel(screen, 0, 100), pen_pixel(1));
    EXPECT_EQ(pixel(screen, 1, 100), pen_pixel(1));
    EXPECT_EQ(pixel(screen, 2, 100), pen_pixel(0));
}

TEST_F(Picture, SkewTurnsTheFirstDisplayedCharactersIntoBorderOnce)
{
    fill_screen(0xFF);
    run_us(2 * FRAME_TICKS);
    run_until([] { return crtc_in_vsync(); });
    write_reg(CRTC_R_MODE, 0x20);  // skew 2: the next two displayed characters
    run_us(FRAME_TICKS);
    const uint16_t border = pen_pixel(BORDER_PEN), ink = pen_pixel(3);
    for (int x = 0; x < 16; ++x) EXPECT_EQ(pixel(screen, x, 19), border) << x;
    for (int x = 16; x < 320; ++x) EXPECT_EQ(pixel(screen, x, 19), ink) << x;
    for (int x = 0; x < 320; ++x) EXPECT_EQ(pixel(screen, x, 20), ink) << x;
    EXPECT_EQ(crtc_state.skew, 0);
}

TEST_F(Picture, NothingIsDrawnWithoutARenderTarget)
{
    write_reg(CRTC_R_VSYNC_POS, 0x7F);  // no frame end (the handler needs a target)
    fill_surface(0x4321);
    render_cursor.target_pixels = render_cursor.line_pointer = nullptr;
    run_us(2 * FRAME_TICKS);
    EXPECT_EQ(rows_all(0, 239, 0x4321), 240);
}

// ---- CRTC types ----

// The UM6845R's VSYNC is 16 lines whatever R3 bits 7-4 say; changing the
// type takes effect on the registers as they are.
TEST_F(Crtc, Type1VsyncIsAlways16Lines)
{
    write_reg(CRTC_R_SYNC_WIDTHS, 0x2E);
    crtc_type_set(1);
    EXPECT_EQ(crtc_state.vsync_width, 16);
    run_until([] { return crtc_in_vsync(); });
    EXPECT_EQ(run_until([] { return !crtc_in_vsync(); }), 16 * LINE_TICKS);
    crtc_type_set(0);
    run_until([] { return crtc_in_vsync(); });
    EXPECT_EQ(run_until([] { return !crtc_in_vsync(); }), 2 * LINE_TICKS);
}

// Start address written on scan line 3 of row 0: the UM6845R takes it at the
// next line start, the HD6845S at the next frame.
TEST_F(Crtc, Type1TakesTheStartAddressAtEachLineOfRow0)
{
    for (int type = 0; type < 2; ++type) {
        SCOPED_TRACE(type);
        cpc_settings.cpc_crtc_type = type;
        crtc_reset();
        run_until([] { return crtc_state.vcc == 0 && crtc_state.raster == 3 && crtc_state.hcc == 20; }, 2 * FRAME_TICKS);
        write_reg(CRTC_R_START_HIGH, 0x10);
        write_reg(CRTC_R_START_LOW, 0x08);
        EXPECT_EQ(crtc_state.row_address, 0xC000u);
        run_until([] { return crtc_state.raster == 4; });
        EXPECT_EQ(crtc_state.row_address, type == 1 ? 0x4010u : 0xC000u);
        run_until([] { return crtc_state.vcc == 1; });
        EXPECT_EQ(crtc_state.row_address, (type == 1 ? 0x4010u : 0xC000u) + 80);
        run_until([] { return crtc_state.vcc == 0; });
        EXPECT_EQ(crtc_state.row_address, 0x4010u);
    }
}

// R6 = 0 written in row 10: the UM6845R shows border from the next character
// on; the HD6845S goes on displaying to R6's next match, row 0 of the next
// frame, whose display is border then.
TEST_F(Crtc, Type1BlanksAtOnceWhenR6IsZero)
{
    for (int type = 0; type < 2; ++type) {
        SCOPED_TRACE(type);
        cpc_settings.cpc_crtc_type = type;
        crtc_reset();
        run_until([] { return crtc_state.vcc == 10 && crtc_state.hcc == 5; });
        write_reg(CRTC_R_VDISPLAYED, 0);
        EXPECT_EQ((crtc_state.flags & CRTC_V_DISPLAY) != 0, type == 0);
        run_until([] { return crtc_state.vcc == 20; });
        EXPECT_EQ((crtc_state.flags & CRTC_V_DISPLAY) != 0, type == 0);
        run_until([] { return crtc_state.vcc == 0; });
        EXPECT_FALSE(crtc_state.flags & CRTC_V_DISPLAY);
    }
}

// The UM6845R has no display skew: R8 bits 5-4 leave the picture as it is.
TEST_F(Picture, Type1HasNoDisplaySkew)
{
    crtc_type_set(1);
    fill_screen(0xFF);
    run_us(2 * FRAME_TICKS);
    run_until([] { return crtc_in_vsync(); });
    write_reg(CRTC_R_MODE, 0x30);  // on the HD6845S: no display at all
    EXPECT_EQ(crtc_state.skew, 0);
    run_us(FRAME_TICKS);
    EXPECT_EQ(rows_all(19, 218, pen_pixel(3)), 200);
}

// ---- The drawn picture against the screen memory ----

// The screen address of character hcc on the scan line of a row.
uint32_t screen_address_of(uint32_t hcc, uint32_t row_address, uint32_t raster_line)
{
    uint32_t a = (hcc * 2 + row_address) & 0xFFFF;
    if (a & 0x2000) a = (a + 0x4000) & 0xFFFF;
    return (a & ~0x3800u) | ((raster_line & 7) << 11);
}

// Pen of pixel k of a byte in a mode, by the published bit orders.
int pen_of(uint8_t b, int mode, int k)
{
    auto bit = [b](int n) { return (b >> n) & 1; };
    if (mode == 1) return bit(7 - k) | bit(3 - k) << 1;
    if (mode == 2) return bit(7 - k);
    return k == 0 ? (bit(7) | bit(3) << 1 | bit(5) << 2 | bit(1) << 3) : (bit(6) | bit(2) << 1 | bit(4) << 2 | bit(0) << 3);
}

// The host pixels of a character (bytes b0, b1) in a mode, per_byte of them
// for each byte (4 at the screen's resolution, 8 at the CPC's own): host
// pixel j of a byte shows CPC pixel j x (the mode's pixels per byte) / per_byte.
void expected_pixels(uint8_t b0, uint8_t b1, int mode, const uint32_t* palette, uint16_t* px, int per_byte)
{
    const uint8_t bytes[2] = {b0, b1};
    const int pixels = mode == 1 ? 4 : mode == 2 ? 8 : 2;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < per_byte; ++j)
            px[per_byte * i + j] = uint16_t(palette[pen_of(bytes[i], mode, j * pixels / per_byte)]);
}

// The 8 host pixels of a character at the screen's resolution (mode 2: the even pixels).
void expected_char(uint8_t b0, uint8_t b1, int mode, const uint32_t* palette, uint16_t* px)
{
    expected_pixels(b0, b1, mode, palette, px, 4);
}

struct layout_case {
    int mode;
    uint8_t r12, r13;
    uint8_t r1;  // characters per row (the row address advances by R1 x 2)
};

void PrintTo(const layout_case& c, std::ostream* os)
{
    *os << "mode " << c.mode << " R12=0x" << std::hex << int(c.r12) << " R13=0x" << int(c.r13) << std::dec << " R1=" << int(c.r1);
}

class Layout : public Picture, public ::testing::WithParamInterface<layout_case> {};

TEST_P(Layout, EveryDisplayedCharacterShowsItsScreenBytes)
{
    const layout_case& c = GetParam();
    std::mt19937 rng(1234);
    for (auto& b : ram) b = uint8_t(rng());
    for (int p = 0; p < 16; ++p) set_ink(p, uint8_t(p * 2 + 1));
    write_reg(CRTC_R_START_HIGH, c.r12);
    write_reg(CRTC_R_START_LOW, c.r13);
    write_reg(CRTC_R_HDISPLAYED, c.r1);
    gate_array_state.requested_mode = uint32_t(c.mode);
    run_us(3 * FRAME_TICKS);
    ASSERT_EQ(gate_array_state.mode, uint32_t(c.mode));
    const uint32_t start = crtc_state.start_address;
    int mismatches = 0;
    for (int line = 0; line < 200; ++line) {
        const uint32_t row = start + uint32_t(line / 8) * c.r1 * 2;
        for (uint32_t ch = 0; ch < 40; ++ch) {
            uint16_t px[8];
            if (ch < c.r1) {
                const uint32_t a = screen_address_of(ch, row, uint32_t(line % 8));
                expected_char(ram[a], ram[(a + 1) & 0xFFFF], c.mode, gate_array_state.palette, px);
            } else {
                for (uint16_t& p : px) p = uint16_t(gate_array_state.palette[BORDER_PEN]);
            }
            for (int x = 0; x < 8; ++x)
                if (pixel(screen, int(ch) * 8 + x, 19 + line) != px[x] && mismatches++ < 5)
                    ADD_FAILURE() << "line " << line << " char " << ch << " pixel " << x;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, Layout,
    ::testing::Values(layout_case{1, 0x30, 0x00, 40}, layout_case{0, 0x30, 0x00, 40}, layout_case{2, 0x30, 0x00, 40},
                      layout_case{3, 0x30, 0x00, 40},                  // mode 3 paints as mode 0
                      layout_case{1, 0x33, 0xE8, 40},                  // rows cross the 2 KB block end
                      layout_case{1, 0x1F, 0xF0, 40},                  // offsets carry into bit 13: next page
                      layout_case{2, 0x2B, 0x55, 40}, layout_case{1, 0x30, 0x00, 32}));

// ---- The shortcuts against a plain tick loop ----

// The engine's rules, tick by tick, on its own copy of the state; frame
// ends rewind the target as frame_end_handler does in render mode 1. It has
// the engine's guards: no drawing without a target or beyond a row's end, and
// line_pointer kept inside the window.
struct reference_engine {
    crtc_registers c{};
    monitor_registers m{};
    uint32_t delay_reload = 0;  // the host line delay R3 gives, loaded at line starts
    uint8_t line_count = 0, vsync_delay = 0;
    uint32_t mode = 1, requested_mode = 1;
    bool int_pending = false;
    uint32_t palette[17]{};
    uint8_t* target = nullptr;
    uint8_t* line_pointer = nullptr;
    uint32_t pitch_words = 0, window_offset = 0, render_index = 0, host_line = 0;
    uint32_t char_words = 4;  // host words per character: 4, or 8 at the CPC's own resolution
    // The window at its fixed place, as the frame handler sets it: 40
    // characters by 240 lines, or 48 by 272 for a wide picture.
    uint32_t home_char = MONITOR_FIRST_CHAR, home_chars = MONITOR_LINE_CHARS;
    uint32_t home_line = MONITOR_FIRST_LINE, home_lines = MONITOR_WINDOW_LINES;
    bool border = true;
    const uint8_t* ram = nullptr;

    void reg_write(uint8_t value)
    {
        if (c.reg_select > 15) return;
        value &= crtc_register_masks[c.reg_select];
        c.regs[c.reg_select] = value;
        switch (c.reg_select) {
        case 3: {
            c.hsync_width = value & 0x0F;
            const int d = int(c.hsync_width) - 2;
            delay_reload = (d >= 0 && d <= 4) ? uint32_t(d) : 4;
            c.vsync_width = value >> 4 && c.type == 0 ? value >> 4 : 16;
            break;
        }
        case 4:
        case 9: match(); break;
        case 5: c.adjust = value & 0x1F; break;
        case 6:
            if (value == 0 && c.type == 1) c.flags &= ~CRTC_V_DISPLAY;
            break;
        case 8: c.skew = c.type == 1 ? 0 : ((value >> 4) & 3) == 3 ? 255 : (value >> 4) & 3; break;
        case 12:
        case 13:
            c.start_address = ((((c.regs[12] & 0x30u) << 1) | (c.regs[12] & 0x0Fu)) * 256 + c.regs[13]) * 2;
            break;
        default: break;
        }
    }

    // The chip keeps a match of the scan-line counter with R9, and of the row
    // counter with R4, from any point of a line until the line ends.
    void match()
    {
        if (c.adjust_left > 0) return;
        if (c.raster == c.regs[9]) c.flags |= CRTC_ROW_END;
        if (c.vcc == c.regs[4]) c.flags |= CRTC_FRAME_END;
    }

    // A frame end, by VSYNC or by the free-running monitor.
    void frame_end()
    {
        host_line = 0;
        render_index = 0;
        line_pointer = target ? target + window_offset : nullptr;  // frame_end_handler's rewind
        if (target) {  // and its window, at the fixed place
            m.first_char = home_char;
            m.line_chars = home_chars;
            m.first_line = home_line;
            m.window_lines = home_lines;
        }
        m.free_run_left = MONITOR_FREE_RUN_TICKS;
    }

    void frame_start()
    {
        c.flags &= ~CRTC_VSYNC_DONE;
        c.flags |= CRTC_V_DISPLAY;
        c.row_address = c.start_address;
        c.vcc = 0;
        c.raster = 0;
    }

    void draw()
    {
        const bool shown = (c.flags & CRTC_H_DISPLAY) && (c.flags & CRTC_V_DISPLAY);
        bool is_border = !shown;
        if (shown && c.skew > 0) {
            --c.skew;
            is_border = true;
        }
        uint32_t* out = reinterpret_cast<uint32_t*>(line_pointer) + render_index;
        if (is_border) {
            if (border)
                for (uint32_t i = 0; i < char_words; ++i) out[i] = palette[16];
        } else {
            uint32_t a = (uint32_t(c.hcc) * 2 + c.row_address) & 0xFFFF;
            if (a & 0x2000) a = (a + 0x4000) & 0xFFFF;
            a = (a & ~0x3800u) | (uint32_t(c.raster & 7) << 11);
            uint16_t px[16];
            expected_pixels(ram[a], ram[(a + 1) & 0xFFFF], int(mode == 3 ? 0 : mode), palette, px, int(char_words));
            for (uint32_t i = 0; i < char_words; ++i) out[i] = uint32_t(px[2 * i]) | uint32_t(px[2 * i + 1]) << 16;
        }
        render_index += char_words;
    }

    void tick()
    {
        ++c.hcc;
        ++m.char_pos;
        if (c.flags & CRTC_LINE_END) {
            m.hsync_delay_line = delay_reload;
            c.hsync_width_line = c.hsync_width;
            c.hcc = 0;
            const bool row_last = c.flags & CRTC_ROW_END, frame_last = c.flags & CRTC_FRAME_END;
            c.flags &= ~(CRTC_LINE_END | CRTC_ROW_END | CRTC_FRAME_END);
            const bool vsync_before = c.flags & CRTC_IN_VSYNC;
            if (vsync_before) {
                c.vsync_count = (c.vsync_count + 1) % 16;
                if (c.vsync_count == c.vsync_width % 16) {
                    c.flags &= ~CRTC_IN_VSYNC;
                    c.flags |= CRTC_VSYNC_DONE;
                }
            }
            // The line that ended: the row's last when R9 matched during it,
            // the frame's last when R4 did as well; counters wrap at 32 and 128.
            if (c.adjust_left > 0) {
                c.raster = (c.raster + 1) % 32;
                if (--c.adjust_left == 0) frame_start();
            } else if (row_last) {
                c.raster = 0;
                if (!(c.flags & CRTC_H_DISPLAY)) c.row_address += uint32_t(c.row_chars) * 2;
                if (frame_last && c.adjust == 0) {
                    frame_start();
                } else {
                    if (frame_last) c.adjust_left = c.adjust;
                    c.vcc = (c.vcc + 1) % 128;
                }
            } else {
                c.raster = (c.raster + 1) % 32;
            }
            match();
            if (c.type == 1 && c.vcc == 0 && c.adjust_left == 0) c.row_address = c.start_address;
            if (c.vcc == c.regs[6]) c.flags &= ~CRTC_V_DISPLAY;
            if (c.vcc == c.regs[7] && !(c.flags & (CRTC_IN_VSYNC | CRTC_VSYNC_DONE))) {
                c.flags |= CRTC_IN_VSYNC;
                c.vsync_count = 0;
                if (!vsync_before) {  // a VSYNC restarted where it ended is no new edge
                    vsync_delay = 2;
                    m.frame_countdown = 4;
                    m.vsync_wait = 2;
                }
            }
            c.flags |= CRTC_H_DISPLAY;
        }
        if (c.flags & CRTC_IN_HSYNC) {  // the sync runs on through a line start
            if (m.hsync_ticks < 2) {
                ++m.hsync_ticks;
            } else if (m.hsync_ticks == 2 && --m.hsync_delay_left == 0) {
                const uint32_t old = host_line++;
                if (old < 312 && m.lines_left > 0 && m.lines_left < m.window_lines && line_pointer) {
                    const uint32_t row = pitch_words * 4;
                    if (line_pointer + row < target + window_offset + m.window_lines * row) line_pointer += row;
                }
                m.hsync_ticks = 3;
                render_index = 0;
                m.char_pos = 0;
            }
            if (--c.hsync_left == 0) {
                c.flags &= ~CRTC_IN_HSYNC;
                mode = requested_mode;
                ++m.hsync_total;
                if (m.vsync_wait > 0) --m.vsync_wait;
                if (m.vsync_wait == 0 && m.frame_countdown > 0 && --m.frame_countdown == 0 &&
                    m.hsync_total > m.frame_guard)
                    frame_end();
                ++line_count;
                if (vsync_delay > 0 && --vsync_delay == 0) {
                    if (line_count >= 32) int_pending = true;
                    line_count = 0;
                } else if (line_count == 52) {
                    int_pending = true;
                    line_count = 0;
                }
            }
        }
        if (c.hcc == c.regs[2] && c.hsync_width_line > 0) {
            c.flags |= CRTC_IN_HSYNC;
            c.hsync_left = c.hsync_width_line;
            m.hsync_ticks = 0;
            m.hsync_delay_left = m.hsync_delay_line;
        }
        if (c.hcc == c.regs[1]) {
            c.row_chars = c.hcc;
            c.flags &= ~CRTC_H_DISPLAY;
        }
        if (c.hcc == c.regs[0]) c.flags |= CRTC_LINE_END;
        if (m.chars_left == 0) {
            if (m.char_pos == m.first_char) {
                if (m.lines_left > 0) {
                    --m.lines_left;
                    if (line_pointer && render_index + char_words * m.line_chars <= pitch_words)
                        m.chars_left = m.line_chars;
                } else if (host_line == m.first_line) {
                    m.lines_left = m.window_lines;
                }
            }
        } else {
            --m.chars_left;
            draw();
        }
        if (--m.free_run_left == 0) frame_end();
    }
};

void expect_same_state(const reference_engine& r, const std::string& where)
{
    const crtc_registers& c = crtc_state;
    const monitor_registers& m = monitor_state;
    EXPECT_EQ(c.flags, r.c.flags) << where;
    EXPECT_EQ(c.row_address, r.c.row_address) << where;
    EXPECT_EQ(c.hcc, r.c.hcc) << where;
    EXPECT_EQ(c.vcc, r.c.vcc) << where;
    EXPECT_EQ(c.raster, r.c.raster) << where;
    EXPECT_EQ(c.hsync_left, r.c.hsync_left) << where;
    EXPECT_EQ(c.vsync_count, r.c.vsync_count) << where;
    EXPECT_EQ(c.adjust_left, r.c.adjust_left) << where;
    EXPECT_EQ(c.skew, r.c.skew) << where;
    EXPECT_EQ(c.row_chars, r.c.row_chars) << where;
    EXPECT_EQ(c.hsync_width_line, r.c.hsync_width_line) << where;
    EXPECT_EQ(m.hsync_delay_left, r.m.hsync_delay_left) << where;
    EXPECT_EQ(m.frame_countdown, r.m.frame_countdown) << where;
    EXPECT_EQ(m.hsync_ticks, r.m.hsync_ticks) << where;
    EXPECT_EQ(m.vsync_wait, r.m.vsync_wait) << where;
    EXPECT_EQ(m.hsync_total, r.m.hsync_total) << where;
    EXPECT_EQ(m.char_pos, r.m.char_pos) << where;
    EXPECT_EQ(m.chars_left, r.m.chars_left) << where;
    EXPECT_EQ(m.lines_left, r.m.lines_left) << where;
    EXPECT_EQ(m.free_run_left, r.m.free_run_left) << where;
    EXPECT_EQ(gate_array_state.line_count, r.line_count) << where;
    EXPECT_EQ(gate_array_state.vsync_delay, r.vsync_delay) << where;
    EXPECT_EQ(gate_array_state.mode, r.mode) << where;
    EXPECT_EQ(z80_regs.int_pending != 0, r.int_pending) << where;
    EXPECT_EQ(render_cursor.host_line, r.host_line) << where;
    EXPECT_EQ(render_cursor.render_index, r.render_index) << where;
    EXPECT_EQ(render_cursor.line_pointer - render_cursor.target_pixels, r.line_pointer - r.target) << where;
}

// Random CRTC programs, ink and mode changes and instruction-sized steps: the
// engine ends every step in the reference's state with the same pixels. At
// the screen's resolution in render mode 1 (target: the screen), or at the
// CPC's own in a wide native window's render mode 2 (target: native_surface).
void RasterTest::shortcuts_compare(bool at_native)
{
    const int drawn_mode = at_native ? 2 : 1;
    if (at_native) {
        native = SDL_CreateRGBSurface(SDL_SWSURFACE, NATIVE_WIDTH, NATIVE_HEIGHT, 16, 0xF800, 0x07E0, 0x001F, 0);
        saved_native = native_surface;
        native_surface = native;
        window_wide = window_native = true;
        render_target_select(drawn_mode);
        ASSERT_EQ(render_target, native);
        ASSERT_EQ(render_char_words(), 8u);
    }
    SDL_Surface* const target = render_target;
    const monitor_registers home = monitor_state;  // the window render_target_select gives
    std::mt19937 rng(20240601);
    auto pick = [&rng](uint32_t lo, uint32_t hi) { return lo + rng() % (hi - lo + 1); };
    std::vector<uint8_t> reference_pixels(size_t(target->pitch) * target->h);

    for (int scenario = 0; scenario < 64; ++scenario) {
        SCOPED_TRACE(scenario);
        cpc_settings.cpc_crtc_type = scenario % 2;
        if (scenario == 56) {  // a render target again after the undrawn scenarios
            render_target = offscreen_surface;
            render_target_select(drawn_mode);
        }
        crtc_reset();
        gate_array_reset();
        z80_regs.int_pending = 0;
        for (auto& b : ram) b = uint8_t(rng());
        std::memset(target->pixels, 0, reference_pixels.size());
        std::fill(reference_pixels.begin(), reference_pixels.end(), 0);
        cpc_settings.cpc_display_border = scenario % 5 != 4;
        // Every third scenario arms its host lines elsewhere until the first
        // frame end, 0 included: on the host line start's own tick.
        if (scenario % 3 == 2) monitor_state.first_char = scenario == 2 ? 0 : pick(1, 16);
        // Scenarios 48-55 run without a render target: nothing is drawn, the
        // window's lines are still counted, the frame handler returns at once.
        const bool undrawn = scenario >= 48 && scenario < 56;
        // Scenarios 56-63 take each interrupt a few steps after it is raised
        // and now and then clear the line counter, so that the HSYNC ends that
        // quiet ticks run through meet the 52nd line, the resync after VSYNC
        // and the frame countdown with the counter anywhere.
        const bool acknowledging = scenario >= 56;
        if (undrawn) {
            render_target = nullptr;
            render_cursor.target_pixels = render_cursor.line_pointer = nullptr;
        }

        reference_engine r;
        r.c = crtc_state;
        r.m = monitor_state;
        r.delay_reload = monitor_hsync_delay(crtc_state.hsync_width);
        r.target = undrawn ? nullptr : reference_pixels.data();
        r.line_pointer = r.target;
        r.pitch_words = render_cursor.pitch_words;
        r.window_offset = render_cursor.window_offset;
        r.char_words = render_char_words();
        r.home_char = home.first_char;
        r.home_chars = home.line_chars;
        r.home_line = home.first_line;
        r.home_lines = home.window_lines;
        r.border = cpc_settings.cpc_display_border != 0;
        r.ram = ram.data();

        auto reg = [&](uint8_t sel, uint8_t value) {
            write_reg(sel, value);
            r.c.reg_select = sel;
            r.reg_write(value);
        };
        // Scenarios 40-47 run frames of a few lines, shorter than many VSYNCs,
        // which then end where the next frame starts them again.
        const bool short_frames = scenario >= 40;
        auto program = [&]() {
            const uint32_t r0 = pick(20, 80);
            reg(0, uint8_t(r0));
            reg(1, uint8_t(pick(0, r0 + 4)));
            reg(2, uint8_t(pick(0, r0 + 2)));
            reg(3, uint8_t(rng()));
            const uint32_t r4 = short_frames ? pick(0, 2) : pick(4, 40);
            reg(4, uint8_t(r4));
            reg(5, uint8_t(pick(0, 4)));
            reg(6, uint8_t(pick(0, r4 + 2)));
            reg(7, uint8_t(rng() % 4 ? pick(0, r4 + 1) : 0x7F));
            reg(8, uint8_t(rng() % 4 ? 0 : rng() & 0x30));
            reg(9, uint8_t(short_frames ? pick(0, 5) : pick(0, 9)));
            reg(12, uint8_t(rng()));
            reg(13, uint8_t(rng()));
        };
        if (scenario > 1 && scenario != 48 && scenario != 49 && scenario != 56 && scenario != 57) program();  // else the firmware's standard values

        // Scenarios 24-31 rewrite R0-R3 every few instructions, as split-screen
        // demos do, with values near hcc (matches just passed or just ahead).
        // Scenarios 32-39 write R4, R9 or R7 below the current count now and
        // then, so that the counters run on round their width, or equal to it,
        // which ends the row or frame at the end of the line.
        const bool horizontal_writes = (scenario >= 24 && scenario < 32) || (scenario >= 52 && scenario < 56);
        const bool ruptures = scenario >= 32 && scenario < 40;
        const int steps = ruptures ? 20000 : 6000;
        for (int step = 0; step < steps; ++step) {
            const uint32_t event = rng() % 1000;
            if (horizontal_writes && event >= 800) {
                const uint8_t near = uint8_t(crtc_state.hcc + int(rng() % 9) - 4);
                reg(uint8_t(rng() % 4), rng() % 4 ? near : uint8_t(rng()));
            } else if (ruptures && event >= 998) {
                const uint32_t which = rng() % 3;  // R9 against the scan line; R4, R7 against the row
                const uint8_t count = which == 0 ? crtc_state.raster : crtc_state.vcc;
                const bool equal = rng() % 4 == 0;
                reg(which == 0 ? 9 : which == 1 ? 4 : 7, equal || count == 0 ? count : uint8_t(rng() % count));
            } else if (event < 3 && scenario > 1 && !ruptures && !(undrawn && scenario < 52)) program();
            else if (event < 6) reg(uint8_t(rng() % 10), uint8_t(rng()));
            else if (event < 30) {
                const int pen = int(rng() % 17);
                set_ink(pen, uint8_t(rng() % 32));
            } else if (event < 34) {
                gate_array_state.requested_mode = rng() % 4;
            } else if (event < 60) {
                ram[rng() % 0x10000] = uint8_t(rng());
            } else if (event < 62) {
                z80_regs.int_pending = 0;
            } else if (acknowledging && event < 66) {
                // The gate array's interrupt reset (a ROM configuration write with bit 4).
                gate_array_state.line_count = r.line_count = 0;
                z80_regs.int_pending = 0;
            }
            if (acknowledging && z80_regs.int_pending && rng() % 3 == 0) {
                // The acknowledge, as the Z80 core takes it.
                z80_regs.int_pending = 0;
                gate_array_state.line_count &= 0x1F;
                r.line_count &= 0x1F;
            }
            std::memcpy(r.palette, gate_array_state.palette, sizeof r.palette);
            r.requested_mode = gate_array_state.requested_mode;
            r.int_pending = z80_regs.int_pending != 0;

            const uint32_t us = rng() % 50 == 0 ? pick(8, 300) : pick(1, 7);
            crtc_advance(us);
            for (uint32_t t = 0; t < us; ++t) r.tick();
            // The port reads see the state of the last tick (the VSYNC bit, the type 1 status).
            EXPECT_EQ(crtc_in_vsync(), (r.c.flags & CRTC_IN_VSYNC) != 0) << step;
            if (r.c.type == CRTC_TYPE_UM6845R) {
                EXPECT_EQ(crtc_read(true), crtc_status_um6845r(r.c)) << step;
            }
            expect_same_state(r, "step " + std::to_string(step));
            if (HasFailure()) return;
        }
        EXPECT_EQ(std::memcmp(target->pixels, reference_pixels.data(), reference_pixels.size()), 0);
        if (HasFailure()) return;
    }
}

TEST_F(Crtc, ShortcutsMatchTheTickByTickDesign) { shortcuts_compare(false); }
TEST_F(Crtc, ShortcutsMatchTheTickByTickDesignAtTheCpcsResolution) { shortcuts_compare(true); }

}  // namespace
