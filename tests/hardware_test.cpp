// Handheld hardware control against a register block in memory: the LCD
// timing text and its writes, the CPU clock, and the release at exit with the
// platform steps replaced by recorders. The same tests run in the handheld
// build, where only the test of a missing /dev/mem lets dpc_set try a mapping.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/settings.h"
#include "host/hardware.h"

namespace {

constexpr uint16_t CLOCK_BEFORE = 0xA5A5;  // clock control before each case: bits 4-9 hold 0x1A
constexpr uint32_t POWER_BEFORE = 0x00010003;

struct write16 {
    uint32_t offset;
    uint16_t value;
};

std::vector<write16> timing_writes(const std::vector<uint16_t>& values)
{
    std::vector<write16> w;
    for (size_t i = 0; i < values.size(); ++i) w.push_back({HW_LCD_TIMING0 + 2 * uint32_t(i), values[i]});
    return w;
}

write16 clock_write(int divider)
{
    return {HW_DPC_CLOCK, uint16_t((CLOCK_BEFORE & ~HW_DPC_CLKDIV_MASK) | ((divider - 1) << 4))};
}

std::vector<write16> operator+(std::vector<write16> a, const write16& b)
{
    a.push_back(b);
    return a;
}

// What the platform steps of the exit were asked to do, each with the number
// of register writes made by then.
std::vector<std::string> exit_events;
void event(const char* name) { exit_events.push_back(std::string(name) + "@" + std::to_string(hardware_log.count)); }

class Hardware : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_block = hardware_block();
        saved_pll = pll_clock_mhz;
        saved_clock = cpc_settings.current_clock_mhz;
        saved_exit = hardware_exit;
        if (const char* env = std::getenv("pollux_dpc_set")) saved_env = env, had_env = true;
        fresh();
        exit_events.clear();
        hardware_exit = {[] { event("std"); }, [] { event("all"); }, [] { event("sync"); }, [] { event("launcher"); }};
    }

    void TearDown() override
    {
        hardware_exit = saved_exit;
        hardware_attach_block(saved_block);
        pll_clock_mhz = saved_pll;
        cpc_settings.current_clock_mhz = saved_clock;
        if (had_env)
            setenv("pollux_dpc_set", saved_env.c_str(), 1);
        else
            unsetenv("pollux_dpc_set");
    }

    // The block as at the start of a case, attached again with an empty log.
    void fresh()
    {
        std::memset(block, 0, sizeof block);
        put16(HW_DPC_CLOCK, CLOCK_BEFORE);
        put32(HW_POWER_MODE, POWER_BEFORE);
        hardware_attach_block(block);
    }

    void put16(uint32_t offset, uint16_t v) { std::memcpy(block + offset, &v, 2); }
    void put32(uint32_t offset, uint32_t v) { std::memcpy(block + offset, &v, 4); }
    uint32_t get32(uint32_t offset) const
    {
        uint32_t v;
        std::memcpy(&v, block + offset, 4);
        return v;
    }

    // The 16-bit writes logged so far, failing on any other kind.
    std::vector<write16> writes16() const
    {
        std::vector<write16> w;
        for (int i = 0; i < hardware_log.count && i < HW_LOG_CAPACITY; ++i) {
            const hardware_write& h = hardware_log.writes[i];
            EXPECT_EQ(h.width, 2) << "write " << i << " at " << std::hex << h.offset;
            w.push_back({h.offset, uint16_t(h.value)});
        }
        return w;
    }

    void expect_writes(const std::vector<write16>& expected) const
    {
        const std::vector<write16> got = writes16();
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].offset, expected[i].offset) << "write " << i;
            EXPECT_EQ(got[i].value, expected[i].value) << "write " << i;
        }
    }

    dpc_result set_capturing(const char* text, std::string& err)
    {
        testing::internal::CaptureStderr();
        const dpc_result r = dpc_set_text(text);
        err = testing::internal::GetCapturedStderr();
        return r;
    }

    alignas(4) uint8_t block[HW_BLOCK_BYTES];
    uint8_t* saved_block;
    int32_t saved_pll;
    int32_t saved_clock;
    hardware_exit_steps saved_exit;
    std::string saved_env;
    bool had_env = false;
};

// Every rule of the timing text, through the whole path: parse, check,
// message, writes (or none) on the block.
TEST_F(Hardware, TimingTextWritesOnlyWhatPassesEveryCheck)
{
    const std::vector<uint16_t> one_to_eight = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::string huge = "99999999999999999999";
    struct Case {
        std::string text;
        dpc_result result;
        std::string message;
        std::vector<write16> writes;
    };
    const Case cases[] = {
        // Timings only: the eight words in order, the clock control untouched.
        {"lcd_timings=1,2,3,4,5,6,7,8", DPC_OK, "", timing_writes(one_to_eight)},
        {"lcd_timings=0,65535,0,0,0,0,0,0", DPC_OK, "", timing_writes({0, 65535, 0, 0, 0, 0, 0, 0})},
        // Divider range 1..64, written as divider - 1 into bits 4-9, other bits kept.
        {"clkdiv0=0", DPC_INVALID_CLKDIV, "dpc_set: invalid clkdiv0: 0\n", {}},
        {"clkdiv0=65", DPC_INVALID_CLKDIV, "dpc_set: invalid clkdiv0: 65\n", {}},
        {"clkdiv0=64", DPC_OK, "", {{HW_DPC_CLOCK, 0xA7F5}}},
        {"clkdiv0=1", DPC_OK, "", {{HW_DPC_CLOCK, 0xA405}}},
        {"clkdiv0=000000000000000000000064", DPC_OK, "", {clock_write(64)}},
        // A bad timing blocks everything, a valid divider too; the first bad one is named.
        {"lcd_timings=1,2,3,70000,5,6,7,8;clkdiv0=9", DPC_INVALID_TIMING, "dpc_set: invalid timing 3: 70000\n", {}},
        {"lcd_timings=1,2,3,4,5,-1,7,65536", DPC_INVALID_TIMING, "dpc_set: invalid timing 5: -1\n", {}},
        {"lcd_timings=1,2,3,4,5,6,7,65536", DPC_INVALID_TIMING, "dpc_set: invalid timing 7: 65536\n", {}},
        {"lcd_timings=1,2,3,4,5,6,7,8;clkdiv0=65", DPC_INVALID_CLKDIV, "dpc_set: invalid clkdiv0: 65\n", {}},
        {"clkdiv0=0;lcd_timings=1,2,3,4,5,6,7,-8", DPC_INVALID_TIMING, "dpc_set: invalid timing 7: -8\n", {}},
        // Numbers too large for 32 bits saturate (and then fail their range check).
        {"lcd_timings=" + huge + ",2,3,4,5,6,7,8", DPC_INVALID_TIMING, "dpc_set: invalid timing 0: 2147483647\n", {}},
        {"lcd_timings=-" + huge + ",2,3,4,5,6,7,8", DPC_INVALID_TIMING, "dpc_set: invalid timing 0: -2147483648\n",
         {}},
        {"clkdiv0=" + huge, DPC_INVALID_CLKDIV, "dpc_set: invalid clkdiv0: 2147483647\n", {}},
        // Parser errors name the rest of the text from the item that failed; nothing is written.
        {"lcd_timings=1,2,3", DPC_PARSE_ERROR, "dpc_set parser: error at 'lcd_timings=1,2,3'\n", {}},
        {"clkdiv0=4;bogus", DPC_PARSE_ERROR, "dpc_set parser: error at 'bogus'\n", {}},
        {"lcd_timings=1,2,3,4,5,6,7,8,9", DPC_PARSE_ERROR, "dpc_set parser: error at ',9'\n", {}},
        {"lcd_timings=1 ,2,3,4,5,6,7,8", DPC_PARSE_ERROR, "dpc_set parser: error at 'lcd_timings=1 ,2,3,4,5,6,7,8'\n",
         {}},
        {"lcd_timings=1,,3,4,5,6,7,8", DPC_PARSE_ERROR, "dpc_set parser: error at 'lcd_timings=1,,3,4,5,6,7,8'\n", {}},
        {"lcd_timings=1,2,-,4,5,6,7,8", DPC_PARSE_ERROR, "dpc_set parser: error at 'lcd_timings=1,2,-,4,5,6,7,8'\n",
         {}},
        {"clkdiv0=", DPC_PARSE_ERROR, "dpc_set parser: error at 'clkdiv0='\n", {}},
        {"clkdiv0= 5", DPC_PARSE_ERROR, "dpc_set parser: error at 'clkdiv0= 5'\n", {}},
        {"clkdiv0=+5", DPC_PARSE_ERROR, "dpc_set parser: error at 'clkdiv0=+5'\n", {}},
        {"clkdiv0=5x", DPC_PARSE_ERROR, "dpc_set parser: error at 'x'\n", {}},
        {"CLKDIV0=5", DPC_PARSE_ERROR, "dpc_set parser: error at 'CLKDIV0=5'\n", {}},
        {" clkdiv0=5", DPC_PARSE_ERROR, "dpc_set parser: error at ' clkdiv0=5'\n", {}},
        {";clkdiv0=5", DPC_PARSE_ERROR, "dpc_set parser: error at ';clkdiv0=5'\n", {}},
        {"clkdiv0=5\n", DPC_PARSE_ERROR, "dpc_set parser: error at '\n'\n", {}},
        // "%d" skips blanks and line breaks before a number and takes a sign.
        {"lcd_timings= 1,\t2,\n3,+4,5,6,7,8", DPC_OK, "", timing_writes(one_to_eight)},
        // The later item counts, also over an earlier value that would fail.
        {"lcd_timings=1,2,3,4,5,6,7,8;clkdiv0=3;lcd_timings=70000,0,0,0,0,0,0,0;lcd_timings=9,10,11,12,13,14,15,16;"
         "clkdiv0=5",
         DPC_OK, "", timing_writes({9, 10, 11, 12, 13, 14, 15, 16}) + clock_write(5)},
        // Blanks and ';' after an item, also at the end; none are needed between items.
        {"clkdiv0=2 ; ;\t", DPC_OK, "", {clock_write(2)}},
        {"clkdiv0=4clkdiv0=6", DPC_OK, "", {clock_write(6)}},
        {"", DPC_OK, "", {}},
        // The built-in text: its "dpc_clkdiv0=" is taken as "clkdiv0=".
        {DPC_BUILTIN_TEXT, DPC_OK, "", timing_writes({397, 1, 37, 277, 341, 0, 17, 337}) + clock_write(9)},
        {"dpc_clkdiv0=64", DPC_OK, "", {clock_write(64)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("text '" + c.text + "'");
        fresh();
        std::string err;
        EXPECT_EQ(set_capturing(c.text.c_str(), err), c.result);
        EXPECT_EQ(err, c.message);
        expect_writes(c.writes);
    }
}

// Text that is no timing text at all: long, without separators, or binary.
TEST_F(Hardware, AnyTextEndsInOneMessageOrCheckedWrites)
{
    std::string err;
    const std::string junk(100 * 1024, 'x');
    EXPECT_EQ(set_capturing(junk.c_str(), err), DPC_PARSE_ERROR);
    EXPECT_EQ(err, "dpc_set parser: error at '" + junk + "'\n");
    EXPECT_EQ(hardware_log.count, 0);

    fresh();
    std::string many;
    for (int i = 0; i < 10000; ++i) many += "clkdiv0=" + std::to_string(1 + i % 64) + ";";
    EXPECT_EQ(set_capturing(many.c_str(), err), DPC_OK);
    EXPECT_EQ(err, "");
    expect_writes({clock_write(1 + 9999 % 64)});

    fresh();
    const std::string digits = "lcd_timings=1,2,3,4,5,6,7," + std::string(50000, '7');
    EXPECT_EQ(set_capturing(digits.c_str(), err), DPC_INVALID_TIMING);
    EXPECT_EQ(err, "dpc_set: invalid timing 7: 2147483647\n");
    EXPECT_EQ(hardware_log.count, 0);

    fresh();
    const char binary[] = {'c', 'l', 'k', 'd', 'i', 'v', '0', '=', '\xff', '\x80', '\x01', 0};
    EXPECT_EQ(set_capturing(binary, err), DPC_PARSE_ERROR);
    EXPECT_EQ(hardware_log.count, 0);

    dpc_request request;
    std::string message;
    EXPECT_EQ(dpc_parse(nullptr, request, message), DPC_OK);
    EXPECT_FALSE(request.timings_given || request.clkdiv_given);
}

// dpc_set takes $pollux_dpc_set, else the built-in text, and with a block
// attached maps nothing, in either build.
TEST_F(Hardware, DpcSetReadsTheEnvironmentOrTheBuiltInText)
{
    setenv("pollux_dpc_set", "clkdiv0=2", 1);
    testing::internal::CaptureStderr();
    dpc_set();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    expect_writes({clock_write(2)});
    EXPECT_EQ(hardware_block(), block);

    unsetenv("pollux_dpc_set");
    fresh();
    testing::internal::CaptureStderr();
    dpc_set();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    expect_writes(timing_writes({397, 1, 37, 277, 341, 0, 17, 337}) + clock_write(9));
    EXPECT_FALSE(hardware_on_console());
}

// The PLL value 0x240000 | (9 * MHz / 27) << 8, then bit 15 of the power
// mode on top of its other bits; only 100..800 reach the PLL.
TEST_F(Hardware, ClockChangesProgramThePllWithinItsRange)
{
    struct Case {
        int32_t mhz;
        bool programmed;
        uint32_t pll;
    };
    const Case cases[] = {
        {99, false, 0},         {100, true, 0x242100}, {450, true, 0x249600},
        {800, true, 0x250A00},  {801, false, 0},       {850, false, 0},
        {-5, false, 0},         {INT32_MAX, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mhz);
        pll_clock_mhz = 500;
        fresh();
        cpu_clock_set_checked(c.mhz);
        EXPECT_EQ(pll_clock_mhz, c.programmed ? c.mhz : 500);
        if (!c.programmed) {
            EXPECT_EQ(hardware_log.count, 0);
            continue;
        }
        ASSERT_EQ(hardware_log.count, 2);
        EXPECT_EQ(hardware_log.writes[0].offset, HW_PLL_SETTING);
        EXPECT_EQ(hardware_log.writes[0].value, c.pll);
        EXPECT_EQ(hardware_log.writes[1].offset, HW_POWER_MODE);
        EXPECT_EQ(hardware_log.writes[1].value, POWER_BEFORE | HW_POWER_PLL_GO);
        EXPECT_EQ(get32(HW_POWER_MODE), POWER_BEFORE) << "the change is complete at once";
    }

    // The same clock again is not programmed.
    fresh();
    pll_clock_mhz = 800;
    cpu_clock_set(800);
    EXPECT_EQ(hardware_log.count, 0);

    // cpu_clock_apply records any value, and does nothing for the current one.
    pll_clock_mhz = 500;
    cpc_settings.current_clock_mhz = 450;
    cpu_clock_apply(850, cpc_settings.current_clock_mhz);
    EXPECT_EQ(cpc_settings.current_clock_mhz, 850);
    EXPECT_EQ(pll_clock_mhz, 500);
    EXPECT_EQ(hardware_log.count, 0);
    cpu_clock_apply(300, cpc_settings.current_clock_mhz);
    EXPECT_EQ(cpc_settings.current_clock_mhz, 300);
    EXPECT_EQ(pll_clock_mhz, 300);
    pll_clock_mhz = 200;
    fresh();
    cpu_clock_apply(300, cpc_settings.current_clock_mhz);
    EXPECT_EQ(pll_clock_mhz, 200);
    EXPECT_EQ(hardware_log.count, 0);
}

// Leaving: the standard streams first, then the clock back to 500 MHz if it
// was changed, every stream closed, sync; the launcher only on the console.
TEST_F(Hardware, LeavingRestoresTheClockThenClosesAndSyncs)
{
    pll_clock_mhz = 450;
    exit_to_launcher();
    EXPECT_EQ(exit_events, (std::vector<std::string>{"std@0", "all@2", "sync@2"}));
    ASSERT_EQ(hardware_log.count, 2);
    EXPECT_EQ(hardware_log.writes[0].offset, HW_PLL_SETTING);
    EXPECT_EQ(hardware_log.writes[0].value, HW_PLL_500MHZ);
    EXPECT_EQ(hardware_log.writes[1].offset, HW_POWER_MODE);
    EXPECT_EQ(hardware_log.writes[1].value, POWER_BEFORE | HW_POWER_PLL_GO);
    EXPECT_EQ(pll_clock_mhz, 500);
    EXPECT_EQ(hardware_block(), block) << "a memory block is not unmapped";

    exit_events.clear();
    fresh();
    exit_to_launcher();
    EXPECT_EQ(exit_events, (std::vector<std::string>{"std@0", "all@0", "sync@0"}));
}

#if CPC_HANDHELD
// Without /dev/mem the program says so once and runs on: register access does
// nothing, a clock change ends at once, and the exit starts no launcher. Never
// run where /dev/mem can be opened: a test maps no real memory.
TEST_F(Hardware, WithoutDevMemDpcSetSaysSoAndRunsOn)
{
    const int fd = open("/dev/mem", O_RDWR | O_SYNC);
    if (fd >= 0) {
        close(fd);
        GTEST_SKIP() << "/dev/mem can be opened here; this test only runs where it cannot";
    }
    hardware_attach_block(nullptr);
    setenv("pollux_dpc_set", "clkdiv0=5", 1);
    testing::internal::CaptureStderr();
    dpc_set();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("dpc_set: cannot map /dev/mem (", 0), 0u) << err;
    const std::string tail = "): running without hardware control\n";
    ASSERT_GE(err.size(), tail.size());
    EXPECT_EQ(err.substr(err.size() - tail.size()), tail);
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line";
    EXPECT_EQ(hardware_block(), nullptr);
    EXPECT_FALSE(hardware_on_console());

    hardware_write32(HW_POWER_MODE, HW_POWER_PLL_GO);
    EXPECT_EQ(hardware_read32(HW_POWER_MODE), 0u);
    pll_clock_mhz = 500;
    cpu_clock_set(450);
    EXPECT_EQ(pll_clock_mhz, 450);
    exit_to_launcher();
    EXPECT_EQ(exit_events, (std::vector<std::string>{"std@0", "all@0", "sync@0"}));
    EXPECT_EQ(pll_clock_mhz, 500);
}
#endif

}  // namespace
