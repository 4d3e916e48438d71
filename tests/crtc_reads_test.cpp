// What the Z80 reads from the CRTC on each type: the data port &BFxx for
// every selection R0-R31 (one test per row of the chips' read table) and the
// status port &BExx, whose bit 5 on the UM6845R marks the rows not
// displayed, with the edges where the display ends and starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "chipset/crtc.h"
#include "chipset/gate_array.h"
#include "chipset/io.h"
#include "chipset/raster.h"
#include "chipset/render.h"
#include "core/settings.h"

namespace {

constexpr uint16_t CRTC_SELECT = 0xBC00;
constexpr uint16_t CRTC_DATA = 0xBD00;
constexpr uint16_t CRTC_STATUS = 0xBE00;
constexpr uint16_t CRTC_READ = 0xBF00;
constexpr uint32_t LINE_TICKS = 64;
constexpr uint32_t FRAME_TICKS = 312 * LINE_TICKS;

// The CRTC alone, with no render target (nothing is drawn) and no frame-end
// handler.
class CrtcReads : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_hook = frame_end_hook;
        saved_type = cpc_settings.cpc_crtc_type;
        frame_end_hook = [] {};
        render_cursor.target_pixels = render_cursor.line_pointer = nullptr;
        gate_array_state = gate_array_registers{};
        io_observer = nullptr;
    }
    void TearDown() override
    {
        frame_end_hook = saved_hook;
        cpc_settings.cpc_crtc_type = saved_type;
        crtc_reset();
    }

    static void reset_as(int type)
    {
        cpc_settings.cpc_crtc_type = type;
        crtc_reset();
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
    static uint8_t status() { return io_read(CRTC_STATUS); }

private:
    void (*saved_hook)() = nullptr;
    int32_t saved_type = 0;
};

// ---- The data port, row by row ----

struct read_row_case {
    const char* name;
    uint8_t first, last;    // the registers of the row
    uint8_t written;        // written to each before the reads (R16 and up take no write)
    int type0, type1;       // what each type reads back
};

void PrintTo(const read_row_case& c, std::ostream* os) { *os << c.name; }

constexpr int WRITTEN = -1;  // the value written, cut to the register's bits

const read_row_case read_row_cases[] = {
    {"TimingAndShapeAreWriteOnly", 0, 11, 0x1B, 0, 0},
    {"StartAddressReadsBackOnTheHd6845sOnly", 12, 13, 0xED, WRITTEN, 0},
    {"CursorAddressReadsBack", 14, 15, 0xE7, WRITTEN, WRITTEN},
    {"LightPenIsReadOnlyAndNeverStrobed", 16, 17, 0x77, 0, 0},
    {"AbsentRegistersReadZero", 18, 30, 0x55, 0, 0},
    {"Register31FloatsOnTheUm6845r", 31, 31, 0x55, 0, 0xFF},
};

class CrtcReadRow : public CrtcReads, public ::testing::WithParamInterface<read_row_case> {};

TEST_P(CrtcReadRow, AnswersAsEachTypeDoes)
{
    const read_row_case& c = GetParam();
    // The masks of the registers that keep their bits: R12 and R14 have six.
    const auto kept = [](int r, uint8_t v) { return uint8_t(r == 12 || r == 14 ? v & 0x3F : v); };
    for (int type = 0; type < 2; ++type) {
        SCOPED_TRACE(type == 0 ? "HD6845S" : "UM6845R");
        reset_as(type);
        for (int r = c.first; r <= c.last; ++r) write_reg(uint8_t(r), c.written);
        const int expected = type == 0 ? c.type0 : c.type1;
        for (int r = c.first; r <= c.last; ++r) {
            const int want = expected == WRITTEN ? kept(r, c.written) : expected;
            EXPECT_EQ(read_reg(uint8_t(r)), want) << "R" << r;
            // The address register keeps five bits: r + 32 and r + 128 select r.
            EXPECT_EQ(read_reg(uint8_t(r | 0xA0)), want) << "R" << r << " selected with bits 7-5 set";
        }
        // What the status port answers does not depend on the selection.
        EXPECT_EQ(status(), type == 0 ? 0xFF : 0x00);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, CrtcReadRow, ::testing::ValuesIn(read_row_cases),
                         [](const ::testing::TestParamInfo<read_row_case>& row) { return row.param.name; });

// Every selection is covered by exactly one row of the cases above.
TEST(CrtcReadTable, EverySelectionHasOneRow)
{
    int next = 0;
    for (const read_row_case& c : read_row_cases) {
        EXPECT_EQ(c.first, next);
        next = c.last + 1;
    }
    EXPECT_EQ(next, 32);
}

// ---- The status port ----

// The HD6845S has no status register: &BExx reads 0xFF in the display, the
// border, the VSYNC and the frame's last line.
TEST_F(CrtcReads, Hd6845sStatusPortFloats)
{
    reset_as(0);
    for (uint32_t t = 0; t < FRAME_TICKS + 100; t += 7) {
        crtc_advance(7);
        ASSERT_EQ(status(), 0xFF) << "tick " << t;
    }
}

struct status_case {
    const char* what;
    uint8_t r5, r6, r7;  // R0 63, R1 40, R4 38, R9 7: 39 rows of 8 lines of 64 characters
};

// The UM6845R's bit 5 read every microsecond from the end of a VSYNC to the
// start of the next: it rises one character after the last displayed
// character of the last displayed row (hcc = R1 on row R6 - 1's last line)
// and falls on the last character before the next frame (hcc = R0 on the
// frame's last line, or on the last of R5's adjust lines), so a program
// that counts its changes between two VSYNCs sees two, also when the VSYNC
// starts on the first border row; no other bit is ever set.
TEST_F(CrtcReads, Um6845rStatusMarksTheRowsNotDisplayed)
{
    const status_case cases[] = {
        {"standard", 0, 25, 30},
        {"two adjust lines", 2, 25, 30},
        {"the VSYNC on the first border row (R7 = R6)", 0, 30, 30},
        {"border rows after the VSYNC", 0, 34, 30},
    };
    for (const status_case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_as(1);
        write_reg(5, c.r5);
        write_reg(6, c.r6);
        write_reg(7, c.r7);
        const uint32_t frame = FRAME_TICKS + c.r5 * LINE_TICKS;
        // To the end of a VSYNC (the first one after these writes).
        uint32_t t = 0;
        while (!crtc_in_vsync() && t < 2 * frame) crtc_advance(1), ++t;
        while (crtc_in_vsync() && t < 3 * frame) crtc_advance(1), ++t;
        ASSERT_LT(t, 3 * frame);
        uint8_t before = status();
        std::vector<std::string> edges;
        while (!crtc_in_vsync() && t < 5 * frame) {
            crtc_advance(1);
            ++t;
            const uint8_t now = status();
            ASSERT_EQ(now & ~CRTC_STATUS_VBLANK, 0);
            if (now != before) {
                edges.push_back(std::string(now ? "rise" : "fall") + " at row " + std::to_string(crtc_state.vcc) +
                                " line " + std::to_string(crtc_state.raster) + " hcc " +
                                std::to_string(crtc_state.hcc));
            }
            before = now;
        }
        std::sort(edges.begin(), edges.end());
        // The adjust lines run with the row counter at R4 + 1 and their own line count from 0.
        const std::string last_line = c.r5 ? "row 39 line " + std::to_string(c.r5 - 1) : "row 38 line 7";
        const std::vector<std::string> expected = {
            "fall at " + last_line + " hcc 63",
            "rise at row " + std::to_string(c.r6 - 1) + " line 7 hcc 40",
        };
        EXPECT_EQ(edges, expected);
        // Over a whole frame: rows R6..38 and the adjust lines, from 24
        // characters early to one early.
        uint32_t high_ticks = 0;
        for (uint32_t i = 0; i < frame; ++i) {
            crtc_advance(1);
            high_ticks += status() != 0;
        }
        EXPECT_EQ(high_ticks, ((39u - c.r6) * 8 + c.r5) * LINE_TICKS + 24 - 1);
    }
}

// Without displayed rows (R6 = 0, which this type blanks at once) the bit
// stays set; with R6 past R4 there is no border row and it stays clear.
TEST_F(CrtcReads, Um6845rStatusWithoutBorderRowsOrDisplayedRows)
{
    for (const uint8_t r6 : {uint8_t(0), uint8_t(50)}) {
        SCOPED_TRACE(int(r6));
        reset_as(1);
        // R6 = 0 written in the display's middle takes the display away at once.
        while (!(crtc_state.vcc == 10 && crtc_state.hcc == 20)) crtc_advance(1);
        ASSERT_EQ(status(), 0x00);
        write_reg(6, r6);
        for (uint32_t t = 0; t < 2 * FRAME_TICKS; t += 3) {
            crtc_advance(3);
            ASSERT_EQ(status(), r6 == 0 ? CRTC_STATUS_VBLANK : 0) << "tick " << t;
        }
    }
}

}  // namespace
