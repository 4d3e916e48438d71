// Tests of the Z80 core, driven one instruction at a time (cpu_step) over a
// flat 64 KB memory. Time is observed through cpu_tstates; the sound clock is
// set to one sample per T-state so that every reported chunk calls psg_synth
// once, which shows how an instruction splits its report around a port access
// and an interrupt acknowledge. Port accesses are recorded through io_observer
// on ports that reach no device (0xFFxx and 0xFExx).
//
// Covered: the split timing of the I/O instructions, EI/DI and the interrupt
// check, HALT, the three interrupt modes and the shortened acknowledge, block
// instructions running as passes of the loop, prefix chains, instruction
// costs and the refresh register, flag rules including the undocumented ones,
// the wrap of 16-bit addresses and the sound sample clock. Z80Budget runs the
// whole machine to show that reporting to the chips by budget does exactly
// what reporting every instruction does.
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "chipset/audio.h"
#include "chipset/crtc.h"
#include "chipset/gate_array.h"
#include "chipset/io.h"
#include "chipset/psg.h"
#include "chipset/render.h"
#include "core/chips_schedule.h"
#include "core/settings.h"
#include "core/z80.h"
#include "storage/disk_image.h"
#include "storage/fdc.h"
#include "storage/snapshot.h"
#include "tests/machine_fixture.h"

namespace {

constexpr uint16_t CODE = 0x0100;        // where the test programs start
constexpr uint16_t STACK_TOP = 0x8000;   // SP before each test
constexpr uint16_t DATA = 0x4000;        // operand byte of the memory forms
constexpr uint16_t IX_DATA = DATA - 5;   // IX with (IX+5) = DATA
constexpr uint16_t QUIET_PORT = 0xFF10;  // decodes to no device; reads 0xFF
constexpr uint16_t RST38 = 0x0038;       // IM 0 / IM 1 interrupt entry
constexpr uint64_t ONE_TSTATE = 1ull << 32;  // 32.32 fixed point

uint8_t memory[0x10000];

struct io_event {
    bool is_write;
    uint16_t port;
    uint8_t value;
    uint64_t at;  // cpu_tstates when the access happened
};
std::vector<io_event> io_events;
std::vector<uint64_t> synth_calls;  // cpu_tstates at each psg_synth call

void observe_io(bool is_write, uint16_t port, uint8_t value) { io_events.push_back({is_write, port, value, cpu_tstates}); }
void synth_probe() { synth_calls.push_back(cpu_tstates); }

uint8_t reg_a() { return uint8_t(z80_regs.af >> 8); }
uint8_t reg_f() { return uint8_t(z80_regs.af); }

std::string hex(uint32_t v)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", v);
    return text;
}

// Lists the fields that differ, empty when the register files are equal.
std::string register_diff(const z80_register_file& want, const z80_register_file& got)
{
    std::string out;
    auto field = [&out](const char* name, uint32_t w, uint32_t g) {
        if (w != g) out += std::string(name) + " want " + hex(w) + " got " + hex(g) + "; ";
    };
    field("af", want.af, got.af);
    field("bc", want.bc, got.bc);
    field("de", want.de, got.de);
    field("hl", want.hl, got.hl);
    field("pc", want.pc, got.pc);
    field("sp", want.sp, got.sp);
    field("af'", want.af_alt, got.af_alt);
    field("bc'", want.bc_alt, got.bc_alt);
    field("de'", want.de_alt, got.de_alt);
    field("hl'", want.hl_alt, got.hl_alt);
    field("ix", want.ix, got.ix);
    field("iy", want.iy, got.iy);
    field("i", want.i, got.i);
    field("r", want.r, got.r);
    field("r7", want.r7, got.r7);
    field("iff1", want.iff1, got.iff1);
    field("iff2", want.iff2, got.iff2);
    field("im", want.im, got.im);
    field("halted", want.halted, got.halted);
    field("memptr", want.memptr, got.memptr);
    field("int_pending", want.int_pending, got.int_pending);
    return out;
}

struct case_name {
    template <typename T>
    std::string operator()(const ::testing::TestParamInfo<T>& info) const
    {
        return info.param.name;
    }
};

class Z80 : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_banks = memory_banks;
        saved_synth = psg_synth;
        saved_snd_enabled = cpc_settings.snd_enabled;
        saved_per_sample = snd_cycles_per_sample;
        saved_cycle_count = psg_state.cycle_count;

        std::memset(memory, 0, sizeof memory);
        for (int w = 0; w < 4; ++w) memory_banks.read[w] = memory_banks.write[w] = memory + w * BANK_SIZE;
        flag_tables_build();
        cpu_reset();
        cpc_settings.snd_enabled = 0;
        psg_synth = synth_probe;
        snd_cycles_per_sample = 0;
        psg_state.cycle_count = 0;
        io_observer = observe_io;
        io_events.clear();
        synth_calls.clear();
        gate_array_state.line_count = 0;
        // A CRTC that was never reset: crtc_advance runs nothing, so
        // nothing but the core acts (whatever an earlier test left running).
        crtc_driven = false;
        cpu_tstates = 0;
        z80_regs.pc = CODE;
        z80_regs.sp = STACK_TOP;
    }

    void TearDown() override
    {
        io_observer = nullptr;
        memory_banks = saved_banks;
        psg_synth = saved_synth;
        cpc_settings.snd_enabled = saved_snd_enabled;
        snd_cycles_per_sample = saved_per_sample;
        psg_state.cycle_count = saved_cycle_count;
    }

    static void poke(uint16_t address, uint8_t value) { memory_write(address, value); }
    static uint8_t peek(uint16_t address) { return memory_read(address); }
    static uint16_t peek16(uint16_t address) { return uint16_t(peek(address) | peek(uint16_t(address + 1)) << 8); }
    static void load(uint16_t address, const std::vector<uint8_t>& bytes)
    {
        for (uint8_t b : bytes) poke(address++, b);
    }

    // One pass of the run loop; returns the T-states it reported.
    static uint64_t step()
    {
        const uint64_t before = cpu_tstates;
        cpu_step();
        return cpu_tstates - before;
    }
    static void run_to(uint32_t end_pc)
    {
        for (int n = 0; n < 100 && z80_regs.pc != end_pc; ++n) cpu_step();
        ASSERT_EQ(z80_regs.pc, end_pc) << "program did not reach its end";
    }

    // From now on every report_cycles call appends its end time to synth_calls.
    static void record_reports()
    {
        chips_sync();
        cpc_settings.snd_enabled = 1;
        snd_cycles_per_sample = ONE_TSTATE;
    }
    static void enable_interrupts(uint8_t mode)
    {
        z80_regs.iff1 = z80_regs.iff2 = 4;
        z80_regs.im = mode;
    }
    // Distinct values in every register that an instruction should leave alone.
    static void fill_registers()
    {
        z80_regs.af = 0x12C5;
        z80_regs.bc = 0x3456;
        z80_regs.de = 0x789A;
        z80_regs.hl = 0xBCDE;
        z80_regs.af_alt = 0x1111;
        z80_regs.bc_alt = 0x2222;
        z80_regs.de_alt = 0x3333;
        z80_regs.hl_alt = 0x4444;
        z80_regs.ix = 0x5555;
        z80_regs.iy = 0x6666;
        z80_regs.i = 0x77;
        z80_regs.r = 0x10;
        z80_regs.r7 = 0x80;
        z80_regs.im = 1;
    }

private:
    memory_bank_map saved_banks{};
    void (*saved_synth)() = nullptr;
    int32_t saved_snd_enabled = 0;
    uint64_t saved_per_sample = 0;
    uint64_t saved_cycle_count = 0;
};

// ---------------------------------------------------------------------------
// I/O instructions report the time before the port access first.

struct io_timing_case {
    const char* name;
    std::vector<uint8_t> code;
    uint16_t af, bc;
    std::vector<uint64_t> reports;  // cpu_tstates at the end of each reported chunk
    bool is_write;
    uint16_t port;
    uint8_t value;
    uint64_t access_at;  // T-states reported when the port is reached
};
void PrintTo(const io_timing_case& c, std::ostream* os) { *os << c.name; }

class Z80IoTiming : public Z80, public ::testing::WithParamInterface<io_timing_case> {};

TEST_P(Z80IoTiming, PortAccessComesAfterTheTimeBeforeIt)
{
    const io_timing_case& c = GetParam();
    load(CODE, c.code);
    poke(DATA, 0x77);
    z80_regs.af = c.af;
    z80_regs.bc = c.bc;
    z80_regs.hl = DATA;
    record_reports();
    step();
    ASSERT_EQ(io_events.size(), 1u);
    EXPECT_EQ(io_events[0].is_write, c.is_write);
    EXPECT_EQ(io_events[0].port, c.port);
    EXPECT_EQ(io_events[0].value, c.value);
    EXPECT_EQ(io_events[0].at, c.access_at);
    EXPECT_EQ(synth_calls, c.reports);
}

// B = 0xFF everywhere, so OUTI and friends write to 0xFE10 after the decrement.
const io_timing_case io_timing_cases[] = {
    // name              code                af      bc          reports   write  port    value  at
    {"OutNA",            {0xD3, 0x10},       0xFF00, 0,          {8, 12},  true,  0xFF10, 0xFF,  8},
    {"InAN",             {0xDB, 0x10},       0xFF00, 0,          {12},     false, 0xFF10, 0xFF,  12},
    {"PrefixedOutNA",    {0xDD, 0xD3, 0x10}, 0xFF00, 0,          {12, 16}, true,  0xFF10, 0xFF,  12},
    {"PrefixedInAN",     {0xFD, 0xDB, 0x10}, 0xFF00, 0,          {16},     false, 0xFF10, 0xFF,  16},
    {"InAC",             {0xED, 0x78},       0,      QUIET_PORT, {16},     false, 0xFF10, 0xFF,  16},
    {"InFlagsOnly",      {0xED, 0x70},       0,      QUIET_PORT, {16},     false, 0xFF10, 0xFF,  16},
    {"PrefixedInAC",     {0xDD, 0xED, 0x78}, 0,      QUIET_PORT, {20},     false, 0xFF10, 0xFF,  20},
    {"OutCA",            {0xED, 0x79},       0x5A00, QUIET_PORT, {12, 16}, true,  0xFF10, 0x5A,  12},
    {"OutCZero",         {0xED, 0x71},       0x5A00, QUIET_PORT, {12, 16}, true,  0xFF10, 0x00,  12},
    {"IniUndecrementedB", {0xED, 0xA2},      0,      QUIET_PORT, {20},     false, 0xFF10, 0xFF,  20},
    {"Ind",              {0xED, 0xAA},       0,      QUIET_PORT, {20},     false, 0xFF10, 0xFF,  20},
    {"InirRepeating",    {0xED, 0xB2},       0,      QUIET_PORT, {20, 24}, false, 0xFF10, 0xFF,  20},
    {"IndrRepeating",    {0xED, 0xBA},       0,      QUIET_PORT, {20, 24}, false, 0xFF10, 0xFF,  20},
    {"OutiDecrementedB", {0xED, 0xA3},       0,      QUIET_PORT, {16, 20}, true,  0xFE10, 0x77,  16},
    {"Outd",             {0xED, 0xAB},       0,      QUIET_PORT, {16, 20}, true,  0xFE10, 0x77,  16},
    {"OtirRepeating",    {0xED, 0xB3},       0,      QUIET_PORT, {16, 24}, true,  0xFE10, 0x77,  16},
    {"OtdrRepeating",    {0xED, 0xBB},       0,      QUIET_PORT, {16, 24}, true,  0xFE10, 0x77,  16},
};
INSTANTIATE_TEST_SUITE_P(Ports, Z80IoTiming, ::testing::ValuesIn(io_timing_cases), case_name());

TEST_F(Z80, InirWithBOneTransfersOnceAndStops)
{
    load(CODE, {0xED, 0xB2});
    z80_regs.bc = 0x0110;  // reads the CRTC's write-only register port: 0xFF
    z80_regs.hl = DATA;
    EXPECT_EQ(step(), 20u);
    EXPECT_EQ(io_events.size(), 1u);
    EXPECT_EQ(z80_regs.pc, CODE + 2u);
    EXPECT_EQ(z80_regs.bc, 0x0010u);
    EXPECT_TRUE(reg_f() & FLAG_Z);
    EXPECT_EQ(peek(DATA), 0xFF);
    EXPECT_EQ(z80_regs.hl, DATA + 1u);
}

TEST_F(Z80, InFlagsOnlyChangesNothingButF)
{
    load(CODE, {0xED, 0x70});
    fill_registers();
    z80_regs.bc = QUIET_PORT;
    z80_register_file want = z80_regs;
    step();
    want.pc = CODE + 2;
    want.r = uint8_t(want.r + 2);
    // The byte read is 0xFF: S, Y, X and even parity; C is kept (it was set).
    want.af = (want.af & 0xFF00) | FLAG_S | FLAG_Y | FLAG_X | FLAG_P | FLAG_C;
    want.memptr = QUIET_PORT + 1;
    EXPECT_EQ(register_diff(want, z80_regs), "");
}

// ---------------------------------------------------------------------------
// The sound sample clock.

TEST_F(Z80, SoundDisabledNeverCallsTheSynthesizer)
{
    snd_cycles_per_sample = 4 * ONE_TSTATE;
    load(CODE, {0x00, 0xD3, 0x10, 0xED, 0xB0, 0x00});  // NOP; OUT (n),A; LDIR; NOP
    z80_regs.af = 0xFF00;
    z80_regs.bc = 2;
    z80_regs.de = 0x5000;
    run_to(CODE + 6);
    report_cycles(400);
    EXPECT_TRUE(synth_calls.empty());
    EXPECT_EQ(psg_state.cycle_count, 0u);
}

struct sample_clock_case {
    const char* name;
    uint64_t per_sample;          // snd_cycles_per_sample, 32.32
    uint64_t start;               // cycle_count before
    std::vector<uint32_t> chunks; // T-states handed to report_cycles
    std::vector<size_t> calls;    // psg_synth calls so far, after each chunk
    uint64_t end;                 // cycle_count after
};
void PrintTo(const sample_clock_case& c, std::ostream* os) { *os << c.name; }

class Z80SampleClock : public Z80, public ::testing::WithParamInterface<sample_clock_case> {};

TEST_P(Z80SampleClock, CallsSynthesizerOncePerPeriod)
{
    const sample_clock_case& c = GetParam();
    cpc_settings.snd_enabled = 1;
    snd_cycles_per_sample = c.per_sample;
    psg_state.cycle_count = c.start;
    for (size_t n = 0; n < c.chunks.size(); ++n) {
        report_cycles(c.chunks[n]);
        EXPECT_EQ(synth_calls.size(), c.calls[n]) << "after chunk " << n;
    }
    EXPECT_EQ(psg_state.cycle_count, c.end);
}

const sample_clock_case sample_clock_cases[] = {
    // 10.5 T-states per sample: the third NOP crosses it, the remainder keeps its fraction.
    {"FractionalPeriod", 0x0000000A80000000, 0, {4, 4, 4, 12}, {0, 0, 1, 2}, 0x0000000300000000},
    // A long chunk still produces only one sample.
    {"AtMostOneSamplePerReport", 0x0000000400000000, 0, {20, 4}, {1, 2}, 0x0000001000000000},
    // 10.25 against 10.75: only the whole parts are compared, so a sample is due;
    // the count goes just below zero and the next add wraps the 32-bit whole part.
    {"WholePartsCompared", 0x0000000AC0000000, 0x0000000640000000, {4, 4}, {1, 1}, 0x0000000380000000},
};
INSTANTIATE_TEST_SUITE_P(Sound, Z80SampleClock, ::testing::ValuesIn(sample_clock_cases), case_name());

// ---------------------------------------------------------------------------
// EI, DI, HALT and interrupt acceptance.

TEST_F(Z80, PendingInterruptWaitsForEiAndOneMoreInstruction)
{
    load(CODE, {0x00, 0xFB, 0x00, 0x00});  // NOP; EI; NOP; NOP
    z80_regs.im = 1;
    z80_regs.int_pending = 1;
    step();
    EXPECT_EQ(z80_regs.pc, CODE + 1u) << "taken with interrupts disabled";
    EXPECT_EQ(z80_regs.int_pending, 1);
    step();
    EXPECT_EQ(z80_regs.pc, CODE + 2u) << "taken right after EI";
    EXPECT_EQ(z80_regs.int_pending, 1);
    step();
    EXPECT_EQ(z80_regs.pc, RST38) << "not taken after the instruction following EI";
    EXPECT_EQ(peek16(z80_regs.sp), CODE + 3u);
    EXPECT_EQ(z80_regs.int_pending, 0);
}

TEST_F(Z80, EiThenDiTakesNoInterrupt)
{
    load(CODE, {0xFB, 0xF3, 0x00});  // EI; DI; NOP
    z80_regs.im = 1;
    z80_regs.int_pending = 1;
    step();
    step();
    step();
    EXPECT_EQ(z80_regs.pc, CODE + 3u);
    EXPECT_EQ(z80_regs.int_pending, 1);
    EXPECT_EQ(z80_regs.iff1, 0);
    EXPECT_EQ(z80_regs.iff2, 0);
}

TEST_F(Z80, HaltRepeatsUntilInterruptThenReturnsPastIt)
{
    load(CODE, {0x76, 0x00});
    enable_interrupts(1);
    for (int pass = 0; pass < 3; ++pass) {
        const uint8_t r0 = z80_regs.r;
        EXPECT_EQ(step(), 4u) << "pass " << pass;
        EXPECT_EQ(z80_regs.pc, CODE) << "pass " << pass;
        EXPECT_EQ(z80_regs.halted, 1) << "pass " << pass;
        EXPECT_EQ(uint8_t(z80_regs.r - r0), 1) << "pass " << pass;
    }
    z80_regs.int_pending = 1;
    const uint8_t r0 = z80_regs.r;
    EXPECT_EQ(step(), 4u + 20u);
    EXPECT_EQ(z80_regs.pc, RST38);
    EXPECT_EQ(z80_regs.halted, 0);
    EXPECT_EQ(peek16(z80_regs.sp), CODE + 1u);
    EXPECT_EQ(uint8_t(z80_regs.r - r0), 2) << "fetch plus acknowledge";
}

TEST_F(Z80, EiHaltTakesInterruptAfterOneHaltPass)
{
    load(CODE, {0xFB, 0x76, 0x00});
    z80_regs.im = 1;
    z80_regs.int_pending = 1;
    EXPECT_EQ(step(), 4u);
    EXPECT_EQ(step(), 4u + 20u);
    EXPECT_EQ(z80_regs.pc, RST38);
    EXPECT_EQ(z80_regs.halted, 0);
    EXPECT_EQ(peek16(z80_regs.sp), CODE + 2u);
}

TEST_F(Z80, HaltAfterPrefixRepeatsAsPlainHalt)
{
    load(CODE, {0xDD, 0x76, 0x00});
    enable_interrupts(1);
    EXPECT_EQ(step(), 8u);
    EXPECT_EQ(z80_regs.pc, CODE + 1u);
    EXPECT_EQ(z80_regs.halted, 1);
    EXPECT_EQ(step(), 4u);
    EXPECT_EQ(z80_regs.pc, CODE + 1u);
    z80_regs.int_pending = 1;
    EXPECT_EQ(step(), 4u + 20u);
    EXPECT_EQ(peek16(z80_regs.sp), CODE + 2u);
}

struct interrupt_mode_case {
    const char* name;
    uint8_t im;
    uint8_t i;
    uint16_t vector_at;  // where the IM 2 target word lies (unused in modes 0 and 1)
    uint16_t target;     // PC after the acknowledge
    uint64_t ack;        // T-states of the acknowledge after a NOP
};
void PrintTo(const interrupt_mode_case& c, std::ostream* os) { *os << c.name; }

class Z80InterruptMode : public Z80, public ::testing::WithParamInterface<interrupt_mode_case> {};

TEST_P(Z80InterruptMode, AcknowledgePushesAndJumps)
{
    const interrupt_mode_case& c = GetParam();
    load(CODE, {0x00});
    // The vector word the CPC's 0xFF data bus selects with I = 0x80; modes 0
    // and 1 must not use it.
    poke(0x80FF, 0xEF);
    poke(0x8100, 0xBE);
    if (c.im == 2) {
        poke(c.vector_at, uint8_t(c.target));
        poke(uint16_t(c.vector_at + 1), uint8_t(c.target >> 8));
    }
    enable_interrupts(c.im);
    z80_regs.i = c.i;
    z80_regs.int_pending = 1;
    gate_array_state.line_count = 0x3F;
    const uint8_t r0 = z80_regs.r;
    EXPECT_EQ(step(), 4u + c.ack);
    EXPECT_EQ(z80_regs.pc, c.target);
    EXPECT_EQ(z80_regs.sp, STACK_TOP - 2u);
    EXPECT_EQ(peek16(z80_regs.sp), CODE + 1u);
    EXPECT_EQ(z80_regs.iff1, 0);
    EXPECT_EQ(z80_regs.iff2, 0);
    EXPECT_EQ(z80_regs.int_pending, 0);
    EXPECT_EQ(gate_array_state.line_count, 0x1F) << "bit 5 of the line counter is cleared";
    EXPECT_EQ(uint8_t(z80_regs.r - r0), 2);
}

const interrupt_mode_case interrupt_mode_cases[] = {
    {"Im0ActsAsIm1", 0, 0x80, 0, RST38, 20},
    {"Im1", 1, 0x80, 0, RST38, 20},
    {"Im2", 2, 0x80, 0x80FF, 0x1234, 28},
    {"Im2VectorWrapsAtTop", 2, 0xFF, 0xFFFF, 0x5678, 28},
};
INSTANTIATE_TEST_SUITE_P(Modes, Z80InterruptMode, ::testing::ValuesIn(interrupt_mode_cases), case_name());

// An acknowledge right after an instruction whose last cycle is internal is one
// microsecond shorter.
struct ack_overlap_case {
    const char* name;
    std::vector<uint8_t> code;
    uint8_t f;         // flags before (conditions)
    uint8_t im;
    uint64_t instr;    // T-states of the instruction
    uint64_t ack;      // T-states of the acknowledge that follows
};
void PrintTo(const ack_overlap_case& c, std::ostream* os) { *os << c.name; }

class Z80AckOverlap : public Z80, public ::testing::WithParamInterface<ack_overlap_case> {};

TEST_P(Z80AckOverlap, AcknowledgeCostFollowsLastInstruction)
{
    const ack_overlap_case& c = GetParam();
    load(CODE, c.code);
    poke(0x80FF, 0x00);
    poke(0x8100, 0x90);
    z80_regs.af = c.f;
    z80_regs.bc = QUIET_PORT;
    z80_regs.hl = DATA;
    z80_regs.i = 0x80;
    enable_interrupts(c.im);
    z80_regs.int_pending = 1;
    record_reports();
    step();
    const std::vector<uint64_t> want = {c.instr, c.instr + c.ack};
    EXPECT_EQ(synth_calls, want) << "instruction reported first, then the acknowledge";
    EXPECT_EQ(z80_regs.pc, c.im == 2 ? 0x9000u : uint32_t(RST38));
}

const ack_overlap_case ack_overlap_cases[] = {
    // name                  code                f       im instr ack
    {"NopIm1",               {0x00},             0,      1, 4,  20},
    {"NopIm2",               {0x00},             0,      2, 4,  28},
    {"IncHlIm1",             {0x23},             0,      1, 8,  16},
    {"IncHlIm2",             {0x23},             0,      2, 8,  24},
    {"IncHlIm0",             {0x23},             0,      0, 8,  16},
    {"DecBc",                {0x0B},             0,      1, 8,  16},
    {"IncSp",                {0x33},             0,      1, 8,  16},
    {"RetNzNotTaken",        {0xC0},             FLAG_Z, 1, 8,  16},
    {"RetNzTaken",           {0xC0},             0,      1, 16, 20},
    {"ExSpHl",               {0xE3},             0,      1, 24, 16},
    {"LdSpHl",               {0xF9},             0,      1, 8,  16},
    {"IncIx",                {0xDD, 0x23},       0,      1, 12, 16},
    {"LdSpIy",               {0xFD, 0xF9},       0,      1, 12, 16},
    {"PrefixedRetNotTaken",  {0xDD, 0xC0},       FLAG_Z, 1, 12, 16},
    {"Ldi",                  {0xED, 0xA0},       0,      1, 20, 16},
    {"LdAI",                 {0xED, 0x57},       0,      1, 12, 16},
    {"LdRA",                 {0xED, 0x4F},       0,      2, 12, 24},
    {"CpiDoesNotOverlap",    {0xED, 0xA1},       0,      1, 16, 20},
    {"IniDoesNotOverlap",    {0xED, 0xA2},       0,      1, 20, 20},
    {"IncADoesNotOverlap",   {0x3C},             0,      1, 4,  20},
    {"JpDoesNotOverlap",     {0xC3, 0x00, 0x02}, 0,      1, 12, 20},
};
INSTANTIATE_TEST_SUITE_P(Instructions, Z80AckOverlap, ::testing::ValuesIn(ack_overlap_cases), case_name());

TEST_F(Z80, AckOverlapLastsOneInstruction)
{
    load(CODE, {0x23, 0x00});  // INC HL; NOP
    enable_interrupts(1);
    step();
    z80_regs.int_pending = 1;
    EXPECT_EQ(step(), 4u + 20u);
}

// ---------------------------------------------------------------------------
// Block instructions run as passes of the loop.

TEST_F(Z80, LdirRunsOnePassPerByte)
{
    load(CODE, {0xED, 0xB0});
    load(DATA, {1, 2, 3});
    z80_regs.hl = DATA;
    z80_regs.de = 0x5000;
    z80_regs.bc = 3;
    const uint64_t pass_tstates[] = {24, 24, 20};
    for (int pass = 0; pass < 3; ++pass) {
        const uint8_t r0 = z80_regs.r;
        EXPECT_EQ(step(), pass_tstates[pass]) << "pass " << pass;
        EXPECT_EQ(uint8_t(z80_regs.r - r0), 2) << "pass " << pass;
        EXPECT_EQ(z80_regs.bc, uint32_t(2 - pass)) << "pass " << pass;
        EXPECT_EQ(z80_regs.pc, pass < 2 ? CODE : CODE + 2u) << "pass " << pass;
    }
    EXPECT_FALSE(reg_f() & FLAG_P);
    EXPECT_EQ(z80_regs.hl, DATA + 3u);
    EXPECT_EQ(z80_regs.de, 0x5003u);
    for (int n = 0; n < 3; ++n) EXPECT_EQ(peek(uint16_t(0x5000 + n)), n + 1);
}

TEST_F(Z80, LdirTakesInterruptBetweenPasses)
{
    load(CODE, {0xED, 0xB0});
    load(DATA, {1, 2, 3});
    poke(RST38, 0xC9);  // RET
    z80_regs.hl = DATA;
    z80_regs.de = 0x5000;
    z80_regs.bc = 3;
    enable_interrupts(1);
    EXPECT_EQ(step(), 24u);
    z80_regs.int_pending = 1;
    // The second pass, then an acknowledge shortened by the copy's internal cycle.
    EXPECT_EQ(step(), 24u + 16u);
    EXPECT_EQ(z80_regs.pc, RST38);
    EXPECT_EQ(peek16(z80_regs.sp), CODE) << "returns to the LDIR itself";
    EXPECT_EQ(z80_regs.bc, 1u);
    step();  // RET
    EXPECT_EQ(z80_regs.pc, CODE);
    EXPECT_EQ(step(), 20u);
    EXPECT_EQ(z80_regs.pc, CODE + 2u);
    EXPECT_EQ(z80_regs.bc, 0u);
    for (int n = 0; n < 3; ++n) EXPECT_EQ(peek(uint16_t(0x5000 + n)), n + 1);
}

TEST_F(Z80, CpirStopsAtMatch)
{
    load(CODE, {0xED, 0xB1});
    load(DATA, {1, 2, 0x42, 4});
    z80_regs.af = 0x4200;
    z80_regs.hl = DATA;
    z80_regs.bc = 10;
    EXPECT_EQ(step(), 24u);
    EXPECT_EQ(step(), 24u);
    EXPECT_EQ(step(), 16u);
    EXPECT_EQ(z80_regs.pc, CODE + 2u);
    EXPECT_EQ(z80_regs.bc, 7u);
    EXPECT_EQ(z80_regs.hl, DATA + 3u);
    EXPECT_TRUE(reg_f() & FLAG_Z);
    EXPECT_TRUE(reg_f() & FLAG_P) << "BC is not zero";
}

// ---------------------------------------------------------------------------
// Instruction costs, lengths and the refresh register.

struct cost_case {
    const char* name;
    std::vector<uint8_t> code;
    uint8_t f;          // flags before
    uint8_t b;          // B before
    uint64_t tstates;
    uint8_t r_added;    // opcode fetches counted in R
    uint16_t pc_after;
};
void PrintTo(const cost_case& c, std::ostream* os) { *os << c.name; }

class Z80Cost : public Z80, public ::testing::WithParamInterface<cost_case> {};

TEST_P(Z80Cost, CostsLengthAndRefresh)
{
    const cost_case& c = GetParam();
    load(CODE, c.code);
    poke(STACK_TOP, 0x00);
    poke(STACK_TOP + 1, 0x30);  // return address 0x3000
    z80_regs.af = c.f;
    z80_regs.bc = uint32_t(c.b) << 8;
    z80_regs.hl = z80_regs.ix = z80_regs.iy = DATA;
    const uint8_t r0 = z80_regs.r;
    EXPECT_EQ(step(), c.tstates);
    EXPECT_EQ(uint8_t(z80_regs.r - r0), c.r_added);
    EXPECT_EQ(z80_regs.pc, c.pc_after);
}

const cost_case cost_cases[] = {
    // name                    code                          f       b  T   R  PC after
    {"Nop",                    {0x00},                       0,      0, 4,  1, CODE + 1},
    {"MeaninglessPrefix",      {0xDD, 0x00},                 0,      0, 8,  2, CODE + 2},
    {"TwoMeaninglessPrefixes", {0xDD, 0xFD, 0x00},           0,      0, 12, 3, CODE + 3},
    {"LdIxNn",                 {0xDD, 0x21, 0x34, 0x12},     0,      0, 16, 2, CODE + 4},
    {"IncIndexed",             {0xDD, 0x34, 0x00},           0,      0, 24, 2, CODE + 3},
    {"LdIndexedN",             {0xFD, 0x36, 0x00, 0x55},     0,      0, 24, 2, CODE + 4},
    {"LdAIndexed",             {0xDD, 0x7E, 0x00},           0,      0, 20, 2, CODE + 3},
    {"IndexedRotate",          {0xDD, 0xCB, 0x00, 0x06},     0,      0, 28, 2, CODE + 4},
    {"IndexedBit",             {0xDD, 0xCB, 0x00, 0x46},     0,      0, 24, 2, CODE + 4},
    {"IndexedSetIy",           {0xFD, 0xCB, 0x00, 0xC6},     0,      0, 28, 2, CODE + 4},
    {"CbRegister",             {0xCB, 0x00},                 0,      0, 8,  2, CODE + 2},
    {"CbMemory",               {0xCB, 0x06},                 0,      0, 16, 2, CODE + 2},
    {"CbBitMemory",            {0xCB, 0x46},                 0,      0, 12, 2, CODE + 2},
    {"EdNeg",                  {0xED, 0x44},                 0,      0, 8,  2, CODE + 2},
    {"EdLoadPair",             {0xED, 0x4B, 0x00, 0x50},     0,      0, 24, 2, CODE + 4},
    {"PrefixThenEd",           {0xDD, 0xED, 0x44},           0,      0, 12, 3, CODE + 3},
    {"JrTaken",                {0x28, 0x02},                 FLAG_Z, 0, 12, 1, CODE + 4},
    {"JrNotTaken",             {0x28, 0x02},                 0,      0, 8,  1, CODE + 2},
    {"DjnzTaken",              {0x10, 0xFE},                 0,      2, 16, 1, CODE},
    {"DjnzFallsThrough",       {0x10, 0xFE},                 0,      1, 12, 1, CODE + 2},
    {"CallTaken",              {0xC4, 0x00, 0x20},           0,      0, 20, 1, 0x2000},
    {"CallNotTaken",           {0xC4, 0x00, 0x20},           FLAG_Z, 0, 12, 1, CODE + 3},
    {"RetTaken",               {0xC8},                       FLAG_Z, 0, 16, 1, 0x3000},
    {"RetNotTaken",            {0xC8},                       0,      0, 8,  1, CODE + 1},
    {"JpTaken",                {0xCA, 0x00, 0x20},           FLAG_Z, 0, 12, 1, 0x2000},
    {"JpNotTaken",             {0xCA, 0x00, 0x20},           0,      0, 12, 1, CODE + 3},
};
INSTANTIATE_TEST_SUITE_P(Instructions, Z80Cost, ::testing::ValuesIn(cost_cases), case_name());

struct prefix_chain_case {
    const char* name;
    std::vector<uint8_t> code;
    uint16_t ix, iy;  // after
};
void PrintTo(const prefix_chain_case& c, std::ostream* os) { *os << c.name; }

class Z80PrefixChain : public Z80, public ::testing::WithParamInterface<prefix_chain_case> {};

TEST_P(Z80PrefixChain, LastPrefixDecides)
{
    const prefix_chain_case& c = GetParam();
    load(CODE, c.code);
    z80_regs.hl = 0x5555;
    const uint8_t r0 = z80_regs.r;
    EXPECT_EQ(step(), 20u);
    EXPECT_EQ(uint8_t(z80_regs.r - r0), 3);
    EXPECT_EQ(z80_regs.pc, CODE + 5u);
    EXPECT_EQ(z80_regs.ix, c.ix);
    EXPECT_EQ(z80_regs.iy, c.iy);
    EXPECT_EQ(z80_regs.hl, 0x5555u);
}

const prefix_chain_case prefix_chain_cases[] = {
    {"DdDd", {0xDD, 0xDD, 0x21, 0x34, 0x12}, 0x1234, 0xFFFF},
    {"DdFd", {0xDD, 0xFD, 0x21, 0x34, 0x12}, 0xFFFF, 0x1234},
    {"FdDd", {0xFD, 0xDD, 0x21, 0x34, 0x12}, 0x1234, 0xFFFF},
    {"FdFd", {0xFD, 0xFD, 0x21, 0x34, 0x12}, 0xFFFF, 0x1234},
};
INSTANTIATE_TEST_SUITE_P(Chains, Z80PrefixChain, ::testing::ValuesIn(prefix_chain_cases), case_name());

TEST_F(Z80, EdNoOperationsCostEightAndChangeNothing)
{
    std::vector<uint8_t> ops;
    auto add = [&ops](int first, int last) {
        for (int op = first; op <= last; ++op) ops.push_back(uint8_t(op));
    };
    add(0x00, 0x3F);
    add(0x77, 0x77);
    add(0x7F, 0x7F);
    add(0x80, 0x9F);
    add(0xA4, 0xA7);
    add(0xAC, 0xAF);
    add(0xB4, 0xB7);
    add(0xBC, 0xFF);
    for (uint8_t op : ops) {
        fill_registers();
        z80_regs.pc = CODE;
        z80_regs.sp = STACK_TOP;
        load(CODE, {0xED, op});
        z80_register_file want = z80_regs;
        want.pc = CODE + 2;
        want.r = uint8_t(want.r + 2);
        EXPECT_EQ(step(), 8u) << "ED " << hex(op);
        EXPECT_EQ(register_diff(want, z80_regs), "") << "ED " << hex(op);
    }
    EXPECT_TRUE(io_events.empty());
}

TEST_F(Z80, InterruptModeSelection)
{
    const struct {
        uint8_t op, im;
    } cases[] = {{0x46, 0}, {0x4E, 0}, {0x66, 0}, {0x6E, 0}, {0x56, 1}, {0x76, 1}, {0x5E, 2}, {0x7E, 2}};
    for (const auto& c : cases) {
        z80_regs.pc = CODE;
        z80_regs.im = 3;  // none of the three
        load(CODE, {0xED, c.op});
        step();
        EXPECT_EQ(z80_regs.im, c.im) << "ED " << hex(c.op);
    }
}

TEST_F(Z80, RetiAndRetnCopyIff2ToIff1)
{
    for (uint8_t op : {0x45, 0x4D, 0x55, 0x5D, 0x65, 0x6D, 0x75, 0x7D}) {
        for (uint8_t iff2 : {0, 4}) {
            z80_regs.pc = CODE;
            z80_regs.sp = STACK_TOP;
            z80_regs.iff1 = uint8_t(4 - iff2);
            z80_regs.iff2 = iff2;
            load(CODE, {0xED, op});
            load(STACK_TOP, {0x34, 0x12});
            EXPECT_EQ(step(), 16u) << "ED " << hex(op);
            EXPECT_EQ(z80_regs.iff1, iff2) << "ED " << hex(op);
            EXPECT_EQ(z80_regs.iff2, iff2) << "ED " << hex(op);
            EXPECT_EQ(z80_regs.pc, 0x1234u) << "ED " << hex(op);
            EXPECT_EQ(z80_regs.sp, STACK_TOP + 2u) << "ED " << hex(op);
        }
    }
}

// LD R,A then LD A,R: bit 7 is the one written, bits 0-6 have counted on by the
// two fetches of LD A,R; P/V is iff2.
struct refresh_case {
    const char* name;
    uint8_t written;
    uint8_t iff2;
    uint8_t f_in;
    uint8_t a_read;
    uint8_t f_out;
};
void PrintTo(const refresh_case& c, std::ostream* os) { *os << c.name; }

class Z80Refresh : public Z80, public ::testing::WithParamInterface<refresh_case> {};

TEST_P(Z80Refresh, LoadAFromRKeepsWrittenBit7)
{
    const refresh_case& c = GetParam();
    load(CODE, {0xED, 0x4F, 0xED, 0x5F});
    z80_regs.af = uint32_t(c.written) << 8 | c.f_in;
    z80_regs.iff2 = c.iff2;
    step();
    EXPECT_EQ(z80_regs.r7, c.written & 0x80);
    step();
    EXPECT_EQ(reg_a(), c.a_read);
    EXPECT_EQ(reg_f(), c.f_out);
}

const refresh_case refresh_cases[] = {
    {"KeepsBit7", 0x80, 4, FLAG_C, 0x82, FLAG_S | FLAG_P | FLAG_C},
    {"CountIntoBit7IsNotSeen", 0x7F, 0, 0x00, 0x01, 0x00},
    {"LowBitsWrapBit7Kept", 0xFF, 4, 0x00, 0x81, FLAG_S | FLAG_P},
};
INSTANTIATE_TEST_SUITE_P(Refresh, Z80Refresh, ::testing::ValuesIn(refresh_cases), case_name());

// ---------------------------------------------------------------------------
// Results and flags.

struct state_case {
    const char* name;
    std::vector<uint8_t> code;  // at CODE; runs until PC is past it
    uint16_t af, bc, de, hl, ix;
    uint8_t data;               // byte at DATA
    uint16_t out_af, out_bc, out_de, out_hl, out_ix;
    uint8_t out_data;
};
void PrintTo(const state_case& c, std::ostream* os) { *os << c.name; }

class Z80Result : public Z80, public ::testing::WithParamInterface<state_case> {};

TEST_P(Z80Result, RegistersAndFlags)
{
    const state_case& c = GetParam();
    load(CODE, c.code);
    poke(DATA, c.data);
    z80_regs.af = c.af;
    z80_regs.bc = c.bc;
    z80_regs.de = c.de;
    z80_regs.hl = c.hl;
    z80_regs.ix = c.ix;
    run_to(CODE + uint32_t(c.code.size()));
    EXPECT_EQ(hex(z80_regs.af), hex(c.out_af));
    EXPECT_EQ(hex(z80_regs.bc), hex(c.out_bc));
    EXPECT_EQ(hex(z80_regs.de), hex(c.out_de));
    EXPECT_EQ(hex(z80_regs.hl), hex(c.out_hl));
    EXPECT_EQ(hex(z80_regs.ix), hex(c.out_ix));
    EXPECT_EQ(hex(peek(DATA)), hex(c.out_data));
}

// Ports used: 0xFF10 and 0xFF01 read 0xFF; OUTI writes to 0xFE10.
const state_case state_cases[] = {
    // name                    code                          af      bc      de      hl        ix       data
    //                                                       -> af   bc      de      hl        ix       data
    {"CpTakesXYFromOperand",   {0xFE, 0x28},                 0x1000, 0,      0,      0,        IX_DATA, 0,
                                                             0x10BB, 0,      0,      0,        IX_DATA, 0},
    {"CpXYNotFromDifference",  {0xFE, 0x01},                 0x4000, 0,      0,      0,        IX_DATA, 0,
                                                             0x4012, 0,      0,      0,        IX_DATA, 0},
    {"SubTakesXYFromResult",   {0xD6, 0x01},                 0x4000, 0,      0,      0,        IX_DATA, 0,
                                                             0x3F3A, 0,      0,      0,        IX_DATA, 0},
    {"DaaLowDigit",            {0x27},                       0x0A00, 0,      0,      0,        IX_DATA, 0,
                                                             0x1010, 0,      0,      0,        IX_DATA, 0},
    {"DaaBothDigitsCarry",     {0x27},                       0x9A00, 0,      0,      0,        IX_DATA, 0,
                                                             0x0055, 0,      0,      0,        IX_DATA, 0},
    {"DaaAfterSubtract",       {0x27},                       0x0F12, 0,      0,      0,        IX_DATA, 0,
                                                             0x090E, 0,      0,      0,        IX_DATA, 0},
    {"AddHlCarryKeepsZ",       {0x19},                       0x0040, 0,      0x0001, 0xFFFF,   IX_DATA, 0,
                                                             0x0051, 0,      0x0001, 0,        IX_DATA, 0},
    {"AddHlXYFromHighByte",    {0x19},                       0x0000, 0,      0x0800, 0x2000,   IX_DATA, 0,
                                                             0x0028, 0,      0x0800, 0x2800,   IX_DATA, 0},
    {"AddIxIx",                {0xDD, 0x29},                 0x0000, 0,      0,      0,        0x8000,  0,
                                                             0x0001, 0,      0,      0,        0,       0},
    {"IncToOverflowKeepsC",    {0x3C},                       0x7F01, 0,      0,      0,        IX_DATA, 0,
                                                             0x8095, 0,      0,      0,        IX_DATA, 0},
    {"DecToOverflow",          {0x3D},                       0x8000, 0,      0,      0,        IX_DATA, 0,
                                                             0x7F3E, 0,      0,      0,        IX_DATA, 0},
    {"CcfMovesCarryToH",       {0x3F},                       0x2801, 0,      0,      0,        IX_DATA, 0,
                                                             0x2838, 0,      0,      0,        IX_DATA, 0},
    {"SllMemory",              {0xCB, 0x36},                 0x0000, 0,      0,      DATA,     IX_DATA, 0x80,
                                                             0x0001, 0,      0,      DATA,     IX_DATA, 0x01},
    {"SllA",                   {0xCB, 0x37},                 0x0000, 0,      0,      0,        IX_DATA, 0,
                                                             0x0100, 0,      0,      0,        IX_DATA, 0},
    {"Bit5SetsYKeepsC",        {0xCB, 0x6F},                 0x2001, 0,      0,      0,        IX_DATA, 0,
                                                             0x2031, 0,      0,      0,        IX_DATA, 0},
    {"Bit4ClearSetsZP",        {0xCB, 0x67},                 0x2000, 0,      0,      0,        IX_DATA, 0,
                                                             0x2074, 0,      0,      0,        IX_DATA, 0},
    {"Bit7SetsS",              {0xCB, 0x7F},                 0x8000, 0,      0,      0,        IX_DATA, 0,
                                                             0x8090, 0,      0,      0,        IX_DATA, 0},
    {"Neg80Overflows",         {0xED, 0x44},                 0x8000, 0,      0,      0,        IX_DATA, 0,
                                                             0x8087, 0,      0,      0,        IX_DATA, 0},
    {"NegZeroClearsC",         {0xED, 0x44},                 0x0001, 0,      0,      0,        IX_DATA, 0,
                                                             0x0042, 0,      0,      0,        IX_DATA, 0},
    {"SbcHlOverflow",          {0xED, 0x52},                 0x0000, 0,      0x0001, 0x8000,   IX_DATA, 0,
                                                             0x003E, 0,      0x0001, 0x7FFF,   IX_DATA, 0},
    {"AdcHlOverflow",          {0xED, 0x4A},                 0x0001, 0,      0,      0x7FFF,   IX_DATA, 0,
                                                             0x0094, 0,      0,      0x8000,   IX_DATA, 0},
    {"Rld",                    {0xED, 0x6F},                 0x1200, 0,      0,      DATA,     IX_DATA, 0x34,
                                                             0x1300, 0,      0,      DATA,     IX_DATA, 0x42},
    {"LdiYFromBit1",           {0xED, 0xA0},                 0x0000, 2,      0x5000, DATA,     IX_DATA, 0x02,
                                                             0x0024, 1,      0x5001, DATA + 1, IX_DATA, 0x02},
    {"InAC",                   {0xED, 0x78},                 0x1201, 0xFF10, 0,      0,        IX_DATA, 0,
                                                             0xFFAD, 0xFF10, 0,      0,        IX_DATA, 0},
    {"OutiFlags",              {0xED, 0xA3},                 0x0000, 0xFF10, 0,      DATA,     IX_DATA, 0x80,
                                                             0x00AE, 0xFE10, 0,      DATA + 1, IX_DATA, 0x80},
    {"OutiHalfCarry",          {0xED, 0xA3},                 0x0000, 0xFF10, 0,      DATA,     IX_DATA, 0xFF,
                                                             0x00BB, 0xFE10, 0,      DATA + 1, IX_DATA, 0xFF},
    {"IniFlags",               {0xED, 0xA2},                 0x0000, 0xFF10, 0,      DATA,     IX_DATA, 0,
                                                             0x00BB, 0xFE10, 0,      DATA + 1, IX_DATA, 0xFF},
    {"IndUsesCMinusOne",       {0xED, 0xAA},                 0x0000, 0xFF01, 0,      DATA,     IX_DATA, 0,
                                                             0x00AE, 0xFE01, 0,      DATA - 1, IX_DATA, 0xFF},
    {"IndexedRlcCopiesToD",    {0xDD, 0xCB, 0x05, 0x02},     0x0000, 0,      0,      0,        IX_DATA, 0x81,
                                                             0x0005, 0,      0x0300, 0,        IX_DATA, 0x03},
    {"LdHFromIndexedKeepsH",   {0xDD, 0x66, 0x05},           0x0000, 0,      0,      0x1111,   IX_DATA, 0x42,
                                                             0x0000, 0,      0,      0x4211,   IX_DATA, 0x42},
    {"LdIndexedFromLKeepsL",   {0xDD, 0x75, 0x05},           0x0000, 0,      0,      0x1122,   IX_DATA, 0,
                                                             0x0000, 0,      0,      0x1122,   IX_DATA, 0x22},
    {"LdIxhB",                 {0xDD, 0x60},                 0x0000, 0x5500, 0,      0x1111,   IX_DATA, 0,
                                                             0x0000, 0x5500, 0,      0x1111,   0x55FB,  0},
    {"AddAIxl",                {0xDD, 0x85},                 0x0100, 0,      0,      0,        IX_DATA, 0,
                                                             0xFCA8, 0,      0,      0,        IX_DATA, 0},
    {"PrefixedExDeHlKeepsHl",  {0xDD, 0xEB},                 0x0000, 0,      0x1111, 0x2222,   IX_DATA, 0,
                                                             0x0000, 0,      0x2222, 0x1111,   IX_DATA, 0},
};
INSTANTIATE_TEST_SUITE_P(Operations, Z80Result, ::testing::ValuesIn(state_cases), case_name());

// BIT and the block I/O instructions, one pass each, with operands for which
// simpler flag rules (X and Y from the tested bit; H, C and P/V of OUTI from
// C rather than L; P/V from tables of the low bits of C and the value) give
// other flags than the real Z80.
struct flag_case {
    const char* name;
    std::vector<uint8_t> code;   // at CODE, one instruction
    uint16_t af, bc, hl, xy;     // xy goes into both IX and IY
    uint16_t at;                 // where the operand byte is
    uint8_t byte;
    uint8_t out_f;
    uint16_t out_bc, out_hl;
    bool repeats;                // PC back at CODE after the pass
};
void PrintTo(const flag_case& c, std::ostream* os) { *os << c.name; }

class Z80Flags : public Z80, public ::testing::WithParamInterface<flag_case> {};

TEST_P(Z80Flags, OnePass)
{
    const flag_case& c = GetParam();
    load(CODE, c.code);
    poke(c.at, c.byte);
    z80_regs.af = c.af;
    z80_regs.bc = c.bc;
    z80_regs.hl = c.hl;
    z80_regs.ix = z80_regs.iy = c.xy;
    step();
    EXPECT_EQ(hex(reg_f()), hex(c.out_f));
    EXPECT_EQ(hex(z80_regs.bc), hex(c.out_bc));
    EXPECT_EQ(hex(z80_regs.hl), hex(c.out_hl));
    EXPECT_EQ(z80_regs.pc, c.repeats ? CODE : CODE + c.code.size());
}

// Input ports 0x02xx, 0x10xx, 0x12xx, 0x22xx read 0xFF; output ports
// 0xFExx, 0xFCxx, 0xF8xx, 0xE8xx reach no device.
const flag_case flag_cases[] = {
    // name                   code                    af      bc      hl      xy      at      byte
    //                                                -> f    bc      hl      repeats
    // BIT b,r: Y and X are bits 5 and 3 of the register, whatever b is.
    {"BitClearShowsRegisterXY", {0xCB, 0x40},         0x0001, 0x2800, 0,      0,      DATA,   0,
                                                      0x7D,   0x2800, 0,      false},
    {"BitSetShowsRegisterXY", {0xCB, 0x49},           0x0000, 0x00FF, 0,      0,      DATA,   0,
                                                      0x38,   0x00FF, 0,      false},
    {"Bit7ShowsRegisterX",    {0xCB, 0x7C},           0x0000, 0,      0x8800, 0,      DATA,   0,
                                                      0x98,   0,      0x8800, false},
    // BIT b,(IX+d) / (IY+d): from the high byte of the address.
    {"BitIndexedAddressXY",   {0xDD, 0xCB, 0x10, 0x46}, 0x0000, 0,    0,      0x27F8, 0x2808, 0x08,
                                                      0x7C,   0,      0,      false},
    {"BitIndexedNotValueXY",  {0xFD, 0xCB, 0xFA, 0x6E}, 0x0001, 0,    0,      0x0105, 0x00FF, 0x20,
                                                      0x11,   0,      0,      false},
    // Input forms: k = value + (C + 1) or (C - 1).
    {"IniCarryAndParity",     {0xED, 0xA2},           0x0000, 0x0210, DATA,   0,      DATA,   0,
                                                      0x13,   0x0110, DATA + 1, false},
    {"IndCMinusOneWraps",     {0xED, 0xAA},           0x0000, 0x1000, DATA,   0,      DATA,   0,
                                                      0x1F,   0x0F00, DATA - 1, false},
    {"IniToZeroNoCarry",      {0xED, 0xA2},           0x0000, 0x01FF, DATA,   0,      DATA,   0,
                                                      0x42,   0x00FF, DATA + 1, false},
    {"InirRepeats",           {0xED, 0xB2},           0x0000, 0x127F, DATA,   0,      DATA,   0,
                                                      0x13,   0x117F, DATA + 1, true},
    {"IndrRepeats",           {0xED, 0xBA},           0x0000, 0x2201, DATA,   0,      DATA,   0,
                                                      0x22,   0x2101, DATA - 1, true},
    // Output forms: k = value + L after HL stepped; C plays no part.
    {"OutiCarryFromL",        {0xED, 0xA3},           0x0000, 0xFF10, 0x40FE, 0,      0x40FE, 0x02,
                                                      0xBD,   0xFE10, 0x40FF, false},
    {"OutiNoCarryFromC",      {0xED, 0xA3},           0x0000, 0xFFF0, 0x4010, 0,      0x4010, 0x20,
                                                      0xAC,   0xFEF0, 0x4011, false},
    {"OutdLWraps",            {0xED, 0xAB},           0x0000, 0xFD00, 0x4000, 0,      0x4000, 0x81,
                                                      0xBF,   0xFC00, 0x3FFF, false},
    {"OtirRepeats",           {0xED, 0xB3},           0x0000, 0xE912, 0x407F, 0,      0x407F, 0x81,
                                                      0xBB,   0xE812, 0x4080, true},
    {"OtdrRepeats",           {0xED, 0xBB},           0x0000, 0xF980, 0x4001, 0,      0x4001, 0x7F,
                                                      0xAC,   0xF880, 0x4000, true},
};
INSTANTIATE_TEST_SUITE_P(Rules, Z80Flags, ::testing::ValuesIn(flag_cases), case_name());

TEST_F(Z80, IndexedBitIgnoresRegisterField)
{
    for (int b = 0; b < 8; ++b) {
        const uint8_t mask = uint8_t(1 << b);
        for (uint8_t v : {uint8_t(0x00), uint8_t(0xFF), mask, uint8_t(~mask)}) {
            // Z and P/V when the bit is clear; otherwise S only for bit 7. Y and X
            // come from the address's high byte, 0x40, which has neither.
            const uint8_t shown = b == 7 ? FLAG_S : 0;
            const uint8_t want_f = uint8_t(((v & mask) ? shown : FLAG_Z | FLAG_P) | FLAG_H | FLAG_C);
            for (int reg = 0; reg < 8; ++reg) {
                const uint8_t op = uint8_t(0x40 | b << 3 | reg);
                fill_registers();
                z80_regs.pc = CODE;
                z80_regs.ix = IX_DATA;
                load(CODE, {0xDD, 0xCB, 0x05, op});
                poke(DATA, v);
                z80_register_file want = z80_regs;
                want.pc = CODE + 4;
                want.r = uint8_t(want.r + 2);
                want.af = (want.af & 0xFF00) | want_f;
                want.memptr = DATA;
                EXPECT_EQ(step(), 24u) << "DD CB 05 " << hex(op);
                EXPECT_EQ(register_diff(want, z80_regs), "") << "DD CB 05 " << hex(op) << " on " << hex(v);
                EXPECT_EQ(peek(DATA), v) << "DD CB 05 " << hex(op);
            }
        }
    }
}

TEST_F(Z80, DaaCorrectsBcdAdditionAndSubtraction)
{
    load(CODE, {0x83, 0x27, 0x93, 0x27});  // ADD A,E; DAA; SUB E; DAA
    auto bcd = [](int v) { return uint8_t((v / 10) << 4 | v % 10); };
    for (int x = 0; x < 100; ++x) {
        for (int y = 0; y < 100; ++y) {
            for (bool subtract : {false, true}) {
                const int want = subtract ? (x - y + 100) % 100 : (x + y) % 100;
                const bool want_carry = subtract ? x < y : x + y >= 100;
                z80_regs.pc = subtract ? CODE + 2 : CODE;
                z80_regs.af = uint32_t(bcd(x)) << 8;
                z80_regs.de = bcd(y);
                step();
                step();
                if (reg_a() != bcd(want) || bool(reg_f() & FLAG_C) != want_carry ||
                    bool(reg_f() & FLAG_Z) != (want == 0)) {
                    ADD_FAILURE() << x << (subtract ? " - " : " + ") << y << ": A " << hex(reg_a()) << " F "
                                  << hex(reg_f());
                    return;
                }
            }
        }
    }
}

TEST_F(Z80, DaaIndexesTableByACarryHalfAndSubtract)
{
    load(CODE, {0x27});
    for (int index = 0; index < 2048; ++index) {
        // S, Z, Y, X and P/V set too: they must not take part in the lookup.
        const uint8_t f = uint8_t(FLAG_S | FLAG_Z | FLAG_Y | FLAG_X | FLAG_P | ((index & 0x100) ? FLAG_C : 0) |
                                  ((index & 0x200) ? FLAG_H : 0) | ((index & 0x400) ? FLAG_N : 0));
        z80_regs.pc = CODE;
        z80_regs.af = uint32_t(index & 0xFF) << 8 | f;
        step();
        if (z80_regs.af != daa_table[index]) {
            ADD_FAILURE() << "index " << hex(index) << ": AF " << hex(z80_regs.af) << " table "
                          << hex(daa_table[index]);
            return;
        }
    }
}

// ---------------------------------------------------------------------------
// MEMPTR, the hidden address register: what each instruction group leaves in
// it, from a known start (MEMPTR_START), and BIT b,(HL)'s flags Y and X from it.

constexpr uint16_t MEMPTR_START = 0x5A5A;  // what an instruction that sets nothing leaves

struct memptr_case {
    const char* name;
    std::vector<uint8_t> code;  // one instruction at CODE
    uint16_t af, bc, de, hl;    // before (IX is IX_DATA, SP STACK_TOP holding 0x3000)
    uint16_t memptr;            // after
};
void PrintTo(const memptr_case& c, std::ostream* os) { *os << c.name; }

class Z80Memptr : public Z80, public ::testing::WithParamInterface<memptr_case> {};

TEST_P(Z80Memptr, AfterOneInstruction)
{
    const memptr_case& c = GetParam();
    load(CODE, c.code);
    load(STACK_TOP, {0x00, 0x30});
    z80_regs.af = c.af;
    z80_regs.bc = c.bc;
    z80_regs.de = c.de;
    z80_regs.hl = c.hl;
    z80_regs.ix = IX_DATA;
    z80_regs.iy = IX_DATA;
    z80_regs.memptr = MEMPTR_START;
    step();
    EXPECT_EQ(hex(z80_regs.memptr), hex(c.memptr));
}

constexpr uint16_t IX_PLUS_5 = IX_DATA + 5;
const memptr_case memptr_cases[] = {
    // name                 code                          af      bc      de      hl      -> memptr
    // Loads and stores through an address.
    {"LdAFromBc",           {0x0A},                       0,      0x1234, 0,      0,      0x1235},
    {"LdAFromDe",           {0x1A},                       0,      0,      0x12FF, 0,      0x1300},
    {"LdAFromNn",           {0x3A, 0x34, 0x12},           0,      0,      0,      0,      0x1235},
    {"LdBcFromA",           {0x02},                       0x5600, 0x12FF, 0,      0,      0x5600},  // (addr + 1) low, A high
    {"LdDeFromA",           {0x12},                       0x5600, 0,      0x1234, 0,      0x5635},
    {"LdNnFromA",           {0x32, 0x34, 0x12},           0x5600, 0,      0,      0,      0x5635},
    {"LdHlFromNn",          {0x2A, 0x34, 0x12},           0,      0,      0,      0,      0x1235},
    {"LdNnFromHl",          {0x22, 0x34, 0x12},           0,      0,      0,      0,      0x1235},
    {"EdLdBcFromNn",        {0xED, 0x4B, 0x34, 0x12},     0,      0,      0,      0,      0x1235},
    {"EdLdNnFromSpWraps",   {0xED, 0x73, 0xFF, 0xFF},     0,      0,      0,      0,      0x0000},
    {"LdIxFromNn",          {0xDD, 0x2A, 0x34, 0x12},     0,      0,      0,      0,      0x1235},
    {"LdNnFromIy",          {0xFD, 0x22, 0x34, 0x12},     0,      0,      0,      0,      0x1235},
    {"LdHlFromHl",          {0x7E},                       0,      0,      0,      DATA,   MEMPTR_START},
    // Jumps, calls, returns: the target; JP and CALL taken or not.
    {"JpNn",                {0xC3, 0x00, 0x20},           0,      0,      0,      0,      0x2000},
    {"JpCcNotTaken",        {0xCA, 0x00, 0x20},           0,      0,      0,      0,      0x2000},
    {"JpHl",                {0xE9},                       0,      0,      0,      0x2000, MEMPTR_START},
    {"JrTaken",             {0x18, 0x05},                 0,      0,      0,      0,      CODE + 7},
    {"JrCcNotTaken",        {0x28, 0x05},                 0,      0,      0,      0,      MEMPTR_START},
    {"DjnzTaken",           {0x10, 0xFE},                 0,      0x0200, 0,      0,      CODE},
    {"DjnzFallsThrough",    {0x10, 0xFE},                 0,      0x0100, 0,      0,      MEMPTR_START},
    {"CallNn",              {0xCD, 0x00, 0x20},           0,      0,      0,      0,      0x2000},
    {"CallCcNotTaken",      {0xCC, 0x00, 0x20},           0,      0,      0,      0,      0x2000},
    {"Ret",                 {0xC9},                       0,      0,      0,      0,      0x3000},
    {"RetCcTaken",          {0xC8},                       FLAG_Z, 0,      0,      0,      0x3000},
    {"RetCcNotTaken",       {0xC8},                       0,      0,      0,      0,      MEMPTR_START},
    {"Reti",                {0xED, 0x4D},                 0,      0,      0,      0,      0x3000},
    {"Rst28",               {0xEF},                       0,      0,      0,      0,      0x0028},
    // The stack, 16-bit arithmetic, RLD/RRD.
    {"ExSpHl",              {0xE3},                       0,      0,      0,      0x1234, 0x3000},
    {"ExSpIx",              {0xDD, 0xE3},                 0,      0,      0,      0,      0x3000},
    {"AddHlDe",             {0x19},                       0,      0,      0x0001, 0x1000, 0x1001},
    {"AdcHlBc",             {0xED, 0x4A},                 0,      0x0001, 0,      0xFFFF, 0x0000},
    {"SbcHlBc",             {0xED, 0x42},                 0,      0x0001, 0,      0x1000, 0x1001},
    {"AddIxBc",             {0xDD, 0x09},                 0,      0x0001, 0,      0,      IX_DATA + 1},
    {"Rld",                 {0xED, 0x6F},                 0,      0,      0,      DATA,   DATA + 1},
    {"Rrd",                 {0xED, 0x67},                 0,      0,      0,      DATA,   DATA + 1},
    // Ports.
    {"InAN",                {0xDB, 0x10},                 0xFF00, 0,      0,      0,      0xFF11},
    {"OutNA",               {0xD3, 0xFF},                 0xFE00, 0,      0,      0,      0xFE00},  // (n + 1) low, A high
    {"InRC",                {0xED, 0x78},                 0,      QUIET_PORT, 0,  0,      QUIET_PORT + 1},
    {"OutCR",               {0xED, 0x79},                 0,      QUIET_PORT, 0,  0,      QUIET_PORT + 1},
    // Block instructions.
    {"Ldi",                 {0xED, 0xA0},                 0,      0x0002, 0x5000, DATA,   MEMPTR_START},
    {"LdirRepeating",       {0xED, 0xB0},                 0,      0x0002, 0x5000, DATA,   CODE + 1},
    {"LdirLast",            {0xED, 0xB0},                 0,      0x0001, 0x5000, DATA,   MEMPTR_START},
    {"Cpi",                 {0xED, 0xA1},                 0,      0x0002, 0,      DATA,   MEMPTR_START + 1},
    {"Cpd",                 {0xED, 0xA9},                 0,      0x0002, 0,      DATA,   MEMPTR_START - 1},
    {"CpirRepeating",       {0xED, 0xB1},                 0x4200, 0x0002, 0,      DATA,   CODE + 1},
    {"CpirFound",           {0xED, 0xB1},                 0x0000, 0x0002, 0,      DATA,   MEMPTR_START + 1},
    {"CpdrLast",            {0xED, 0xB9},                 0x4200, 0x0001, 0,      DATA,   MEMPTR_START - 1},
    {"IniBeforeDecrement",  {0xED, 0xA2},                 0,      QUIET_PORT, 0,  DATA,   QUIET_PORT + 1},
    {"IndBeforeDecrement",  {0xED, 0xAA},                 0,      QUIET_PORT, 0,  DATA,   QUIET_PORT - 1},
    {"OutiAfterDecrement",  {0xED, 0xA3},                 0,      QUIET_PORT, 0,  DATA,   QUIET_PORT - 0x100 + 1},
    {"OutdAfterDecrement",  {0xED, 0xAB},                 0,      QUIET_PORT, 0,  DATA,   QUIET_PORT - 0x100 - 1},
    // Indexed instructions: the address.
    {"LdAIndexed",          {0xDD, 0x7E, 0x05},           0,      0,      0,      0,      IX_PLUS_5},
    {"LdIndexedNegative",   {0xFD, 0x70, 0xFB},           0,      0,      0,      0,      IX_DATA - 5},
    {"LdIndexedN",          {0xDD, 0x36, 0x05, 0x12},     0,      0,      0,      0,      IX_PLUS_5},
    {"IncIndexed",          {0xDD, 0x34, 0x05},           0,      0,      0,      0,      IX_PLUS_5},
    {"AluIndexed",          {0xDD, 0x86, 0x05},           0,      0,      0,      0,      IX_PLUS_5},
    {"RotateIndexed",       {0xDD, 0xCB, 0x05, 0x06},     0,      0,      0,      0,      IX_PLUS_5},
    {"BitIndexed",          {0xFD, 0xCB, 0x05, 0x46},     0,      0,      0,      0,      IX_PLUS_5},
    {"IncIxLeavesIt",       {0xDD, 0x23},                 0,      0,      0,      0,      MEMPTR_START},
};
INSTANTIATE_TEST_SUITE_P(Groups, Z80Memptr, ::testing::ValuesIn(memptr_cases), case_name());

// BIT b,(HL): Y and X are bits 13 and 11 of MEMPTR, here set by LD A,(nn).
TEST_F(Z80, BitOfHlTakesYAndXFromMemptr)
{
    const struct {
        uint16_t address;  // of LD A,(nn): MEMPTR becomes address + 1
        uint8_t yx;        // Y and X of BIT 0,(HL) after it
    } cases[] = {{0x27FF, FLAG_Y | FLAG_X}, {0x1FFF, FLAG_Y}, {0x07FF, FLAG_X}, {0xD6FF, 0}};
    for (const auto& c : cases) {
        load(CODE, {0x3A, uint8_t(c.address), uint8_t(c.address >> 8), 0xCB, 0x46});  // LD A,(nn); BIT 0,(HL)
        z80_regs.pc = CODE;
        z80_regs.hl = DATA;
        poke(DATA, 0x28);  // the tested byte's own bits 5 and 3 must not show
        step();
        step();
        EXPECT_EQ(reg_f() & (FLAG_Y | FLAG_X), c.yx) << "MEMPTR " << hex(c.address + 1u);
        EXPECT_TRUE(reg_f() & FLAG_Z) << "bit 0 of 0x28 is clear";
    }
}

TEST_F(Z80, AcknowledgeSetsMemptrToTheTarget)
{
    for (uint8_t im : {1, 2}) {
        load(CODE, {0x00});
        poke(0x80FF, 0x34);
        poke(0x8100, 0x12);
        z80_regs.pc = CODE;
        z80_regs.sp = STACK_TOP;
        z80_regs.memptr = MEMPTR_START;
        enable_interrupts(im);
        z80_regs.i = 0x80;
        z80_regs.int_pending = 1;
        step();
        EXPECT_EQ(hex(z80_regs.memptr), hex(im == 2 ? 0x1234u : uint32_t(RST38))) << "IM " << int(im);
    }
}

// EI sets both flip-flops at once; only the interrupt waits for the next
// instruction's end, and a run of EIs keeps it waiting.
TEST_F(Z80, EiSetsTheFlipFlopsAtOnceAndDelaysOnlyTheInterrupt)
{
    load(CODE, {0xFB, 0xED, 0x57});  // EI; LD A,I
    z80_regs.im = 1;
    step();
    EXPECT_EQ(z80_regs.iff1, 4);
    EXPECT_EQ(z80_regs.iff2, 4);
    step();
    EXPECT_TRUE(reg_f() & FLAG_P) << "LD A,I right after EI sees IFF2 set";

    load(CODE, {0xFB, 0xFB, 0xFB, 0x00});  // EI; EI; EI; NOP
    z80_regs.pc = CODE;
    z80_regs.iff1 = z80_regs.iff2 = 0;
    z80_regs.int_pending = 1;
    for (int n = 1; n <= 3; ++n) {
        step();
        EXPECT_EQ(z80_regs.pc, CODE + uint32_t(n)) << "taken after EI number " << n;
    }
    step();
    EXPECT_EQ(z80_regs.pc, RST38) << "not taken after the NOP";
    EXPECT_EQ(peek16(z80_regs.sp), CODE + 4u);
}

// ---------------------------------------------------------------------------
// Addresses wrap modulo 65536; reads and writes use their own bank tables.

TEST_F(Z80, WordAccessCrossesWindowsAndWrapsAtTop)
{
    // Windows in reverse order, so a word access that runs on in one window's
    // block instead of looking up the next window reads the wrong byte.
    for (int w = 0; w < 4; ++w) memory_banks.read[w] = memory_banks.write[w] = memory + (3 - w) * BANK_SIZE;
    for (uint16_t address : {0x3FFF, 0x7FFF, 0xBFFF, 0xFFFF}) {
        poke(address, 0x34);
        poke(uint16_t(address + 1), 0x12);
        load(CODE, {0x2A, uint8_t(address), uint8_t(address >> 8)});  // LD HL,(nn)
        z80_regs.pc = CODE;
        step();
        EXPECT_EQ(z80_regs.hl, 0x1234u) << "read at " << hex(address);
    }
    load(CODE, {0x22, 0xFF, 0xFF});  // LD (0xFFFF),HL
    z80_regs.pc = CODE;
    z80_regs.hl = 0xABCD;
    step();
    EXPECT_EQ(peek(0xFFFF), 0xCD);
    EXPECT_EQ(peek(0x0000), 0xAB);
}

TEST_F(Z80, PushAndPopWrapAroundZero)
{
    load(CODE, {0xC5, 0xD1});  // PUSH BC; POP DE
    z80_regs.sp = 0x0001;
    z80_regs.bc = 0x1234;
    step();
    EXPECT_EQ(z80_regs.sp, 0xFFFFu);
    EXPECT_EQ(peek(0x0000), 0x12);
    EXPECT_EQ(peek(0xFFFF), 0x34);
    step();
    EXPECT_EQ(z80_regs.de, 0x1234u);
    EXPECT_EQ(z80_regs.sp, 0x0001u);
}

TEST_F(Z80, ProgramCounterWraps)
{
    load(0xFFFF, {0x01, 0x34, 0x12});  // LD BC,nn with the operand at 0x0000
    z80_regs.pc = 0xFFFF;
    step();
    EXPECT_EQ(z80_regs.bc, 0x1234u);
    EXPECT_EQ(z80_regs.pc, 0x0002u);
    load(0x0002, {0x18, 0xFA});  // JR -6 from 0x0004
    step();
    EXPECT_EQ(z80_regs.pc, 0xFFFEu);
}

TEST_F(Z80, IndexedAddressWraps)
{
    const struct {
        uint16_t ix;
        uint8_t d;
        uint16_t address;
    } cases[] = {{0xFFFF, 0x01, 0x0000}, {0x0001, 0xFE, 0xFFFF}, {0x8000, 0x80, 0x7F80}};
    for (const auto& c : cases) {
        poke(c.address, 0x5A);
        load(CODE, {0xDD, 0x7E, c.d});  // LD A,(IX+d)
        z80_regs.pc = CODE;
        z80_regs.ix = c.ix;
        z80_regs.af = 0;
        step();
        EXPECT_EQ(reg_a(), 0x5A) << "IX " << hex(c.ix) << " d " << hex(c.d);
        poke(c.address, 0);
    }
}

TEST_F(Z80, WritesUnderReadOnlyBlockReachTheWriteBank)
{
    static uint8_t rom[BANK_SIZE];
    std::memset(rom, 0xAA, sizeof rom);
    memory_banks.read[0] = rom;  // writes to window 0 still reach memory
    load(0x4000, {0x32, 0x10, 0x00, 0x3A, 0x10, 0x00});  // LD (0x0010),A; LD A,(0x0010)
    z80_regs.pc = 0x4000;
    z80_regs.af = 0x5500;
    step();
    EXPECT_EQ(memory[0x0010], 0x55);
    EXPECT_EQ(rom[0x0010], 0xAA);
    step();
    EXPECT_EQ(reg_a(), 0xAA);
}

// A port write that maps other memory in (here a stand-in device on the gate
// array's port) is seen by the very next access of the same run, for reads
// and for writes.
TEST_F(Z80, MemoryMappedByAPortWriteIsSeenAtOnceWithinARun)
{
    static uint8_t other[BANK_SIZE];
    std::memset(other, 0x77, sizeof other);
    io_observer = [](bool is_write, uint16_t port, uint8_t) {
        if (is_write && port == 0x7F00) memory_banks.read[1] = memory_banks.write[2] = other;
    };
    poke(0x4000, 0x11);
    load(CODE, {0x01, 0x00, 0x7F,  // LD BC,0x7F00
                0xAF,              // XOR A
                0xED, 0x79,        // OUT (C),A
                0x3A, 0x00, 0x40,  // LD A,(0x4000)
                0x32, 0x10, 0x80,  // LD (0x8010),A
                0x76});            // HALT
    cpu_run_until(cpu_tstates + 400);
    io_observer = nullptr;
    EXPECT_EQ(reg_a(), 0x77) << "the read went to the window's old block";
    EXPECT_EQ(other[0x0010], 0x77) << "the write went to the window's old block";
    EXPECT_EQ(memory[0x8010], 0x00);
    EXPECT_EQ(z80_regs.pc, CODE + 12u);
}

TEST_F(Z80, ResetClearsAllButFAndIndexRegisters)
{
    std::memset(&z80_regs, 0xA5, sizeof z80_regs);
    cpu_reset();
    z80_register_file want{};
    want.af = 0x0040;
    want.ix = want.iy = 0xFFFF;
    EXPECT_EQ(register_diff(want, z80_regs), "");
}

}  // namespace

// ---------------------------------------------------------------------------
// The chips' budget: the whole machine runs a workload twice, once with the
// budgeted reporting and once with every instruction reported as it ends, and
// must do exactly the same: every port access (time, value, where the CRTC
// is), every sample (the PSG registers it is made from, what it writes),
// every instruction's end (time, registers, pending interrupt), and at
// checkpoints the chips, the picture and the RAM.

namespace {

uint64_t log_hash;     // of everything the run did but the samples, in order
uint64_t sample_hash;  // of the samples, in order (they may be made later in a budgeted run)
uint64_t log_start;    // cpu_tstates at the start of the run
std::vector<uint64_t> checkpoint_hashes;  // log_hash and sample_hash at each checkpoint
void (*real_synth)();

void mix(uint64_t v, uint64_t& hash = log_hash)
{
    hash = (hash ^ v) * 0x100000001B3ull;
}
void mix_bytes(const void* p, size_t n, uint64_t& hash = log_hash)
{
    const auto* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i) mix(b[i], hash);
}
void mix_crtc_position()
{
    mix(crtc_state.hcc | crtc_state.vcc << 8 | crtc_state.raster << 16);
    mix(monitor_state.char_pos);
}
void budget_io(bool is_write, uint16_t port, uint8_t value)
{
    mix(uint64_t(is_write) << 24 | uint64_t(port) << 8 | value);
    mix(cpu_tstates - log_start);
    // An access that does not need the CRTC may find it behind: where it
    // stands is not to be seen there.
    if (chips_port_syncs_crtc(is_write, port, value)) mix_crtc_position();
}
void budget_synth()
{
    mix_bytes(psg_state.regs, sizeof psg_state.regs, sample_hash);
    const uint8_t* at = sound_write_ptr;  // the sample goes here, the buffer may change after it
    real_synth();
    mix_bytes(at, size_t((cpc_settings.snd_stereo ? 2 : 1) * (cpc_settings.snd_16bit ? 2 : 1)), sample_hash);
}

class Z80Budget : public machine_fixture {
protected:
    void TearDown() override
    {
        io_observer = nullptr;
        if (real_synth) psg_synth = real_synth;
        real_synth = nullptr;
        cpu_report_every_instruction = false;
        disk_drive_clear(0);
    }

    // The chips, the picture and the RAM, brought up to date first.
    static void checkpoint()
    {
        chips_sync();
        const crtc_registers& c = crtc_state;
        const monitor_registers& m = monitor_state;
        for (uint32_t v : {c.flags, c.row_address, uint32_t(c.hcc), uint32_t(c.vcc), uint32_t(c.raster),
                           uint32_t(c.hsync_left), uint32_t(c.vsync_count), uint32_t(c.adjust_left)})
            mix(v);
        for (uint32_t v : {m.hsync_delay_left, m.frame_countdown, m.hsync_ticks, m.vsync_wait, m.hsync_total,
                           m.char_pos, m.chars_left, m.lines_left, m.free_run_left})
            mix(v);
        mix(psg_state.cycle_count);
        for (uint32_t v : {uint32_t(fdc_state.timeout), fdc_state.phase, fdc_state.flags, fdc_state.bytes_left})
            mix(v);
        mix(render_cursor.render_index);
        mix_bytes(render_target->pixels, size_t(render_target->pitch) * size_t(render_target->h));
        mix_bytes(ram_base, size_t(cpc_settings.ram_size) * 1024);
        checkpoint_hashes.push_back(log_hash);
        checkpoint_hashes.push_back(sample_hash);
    }

    // Runs for frames, a checkpoint every tenth of a frame.
    static void run_logged(int frames)
    {
        for (int part = 0; part < frames * 10; ++part) {
            const uint64_t end = cpu_tstates + TSTATES_PER_FRAME / 10;
            while (cpu_tstates < end) {
                cpu_step();
                mix(cpu_tstates - log_start);
                mix(uint64_t(z80_regs.pc) << 32 | z80_regs.af);
                mix(uint64_t(z80_regs.bc) << 32 | z80_regs.hl);
                mix(uint64_t(z80_regs.int_pending) << 8 | z80_regs.iff1);
            }
            checkpoint();
        }
    }

    // Runs machine code put at 0x8000 (in the 6128's base block 2) after the
    // firmware has set up the screen, as a program that takes over the machine.
    // The firmware runs with every instruction reported in both runs, so that
    // only the program's writes show a difference.
    static void run_program(const std::vector<uint8_t>& code, int frames)
    {
        const bool every_instruction = cpu_report_every_instruction;
        cpu_report_every_instruction = true;
        run_logged(40);
        cpu_report_every_instruction = every_instruction;
        chips_sync();
        std::memcpy(ram_base + 0x8000, code.data(), code.size());
        z80_regs.pc = 0x8000;
        run_logged(frames);
    }

    // One run of the workload from a fresh boot; the checkpoint hashes.
    std::vector<uint64_t> run(void (*workload)(Z80Budget&), bool every_instruction)
    {
        log_hash = sample_hash = 0xCBF29CE484222325ull;
        checkpoint_hashes.clear();
        if (!boot(2)) return {};
        cpu_report_every_instruction = every_instruction;
        chips_sync();
        // What a boot does not reset: the time, the sample clock, the PSG's
        // registers and synthesizer, the picture.
        log_start = cpu_tstates;
        psg_state.cycle_count = 0;
        std::memset(psg_state.regs, 0, sizeof psg_state.regs);
        psg_init();
        std::memset(render_target->pixels, 0, size_t(render_target->pitch) * size_t(render_target->h));
        real_synth = psg_synth;
        psg_synth = budget_synth;
        io_observer = budget_io;
        workload(*this);
        io_observer = nullptr;
        psg_synth = real_synth;
        return checkpoint_hashes;
    }

    void compare(void (*workload)(Z80Budget&))
    {
        const std::vector<uint64_t> budgeted = run(workload, false);
        if (budgeted.empty()) GTEST_SKIP() << "CPC ROMs not found in " << rom_dir() << ": skipping";
        const std::vector<uint64_t> reference = run(workload, true);
        ASSERT_EQ(budgeted.size(), reference.size());
        for (size_t i = 0; i < budgeted.size(); ++i)
            ASSERT_EQ(budgeted[i], reference[i]) << "first difference by checkpoint " << i / 2
                                                  << " (tenths of a frame), in the " << (i % 2 ? "samples" : "rest");
    }
};

// The firmware's start and the BASIC prompt with sound on: interrupts, the
// keyboard scan through the PPI, the cursor drawn on screen.
TEST_F(Z80Budget, BootToBasicWithSound)
{
    compare([](Z80Budget&) { run_logged(160); });
}

// A demo that rewrites the CRTC's registers all frame long.
TEST_F(Z80Budget, DemoRewritingTheCrtc)
{
    const std::string image = std::string(CPC_SHARED_DIR) + "/software/backtro.sna";
    if (FILE* probe = std::fopen(image.c_str(), "rb")) std::fclose(probe);
    else GTEST_SKIP() << image << " not found: skipping";
    compare([](Z80Budget&) {
        run_logged(2);
        chips_sync();
        ASSERT_EQ(snapshot_file_load(CPC_SHARED_DIR "/software/backtro.sna"), SNAPSHOT_OK);
        run_logged(60);
    });
}

// LDIR fills the whole screen, again and again with another byte, while it is
// drawn: the raster overtakes the writes on many lines.
TEST_F(Z80Budget, LdirFillsTheScreenWhileItIsDrawn)
{
    compare([](Z80Budget&) {
        run_program({
            0xF3,              // DI
            0x01, 0x8D, 0x7F,  // LD BC,7F8D
            0xED, 0x49,        // OUT (C),C      mode 1, both ROMs off
            0xAF,              // XOR A
            0x21, 0x00, 0xC0,  // loop: LD HL,C000
            0x77,              // LD (HL),A
            0x11, 0x01, 0xC0,  // LD DE,C001
            0x01, 0xFF, 0x3F,  // LD BC,3FFF
            0xED, 0xB0,        // LDIR
            0xC6, 0x35,        // ADD A,35
            0x18, 0xF0,        // JR loop
        }, 12);
    });
}

// Pushes, indexed writes, read-modify-writes and interrupt acknowledges onto
// the displayed screen, reached only through another window (RAM
// configuration 3 maps base block 3 at 0x4000), with a start address whose
// lines run past the end of their 2 KB block.
TEST_F(Z80Budget, StackAndIndexedWritesOntoTheScreen)
{
    compare([](Z80Budget&) {
        run_program({
            0xF3,                    // DI
            0x01, 0x8D, 0x7F,        // LD BC,7F8D
            0xED, 0x49,              // OUT (C),C      mode 1, both ROMs off
            0x01, 0xC3, 0x7F,        // LD BC,7FC3
            0xED, 0x49,              // OUT (C),C      base block 3 at 4000
            0x01, 0x0C, 0xBC,        // LD BC,BC0C
            0xED, 0x49,              // OUT (C),C      select R12
            0x01, 0x33, 0xBD,        // LD BC,BD33
            0xED, 0x49,              // OUT (C),C      R12 = 33
            0x01, 0x0D, 0xBC,        // LD BC,BC0D
            0xED, 0x49,              // OUT (C),C      select R13
            0x01, 0xE0, 0xBD,        // LD BC,BDE0
            0xED, 0x49,              // OUT (C),C      R13 = E0: lines start 64 bytes before a block end
            0x21, 0xFB, 0xC9,        // LD HL,C9FB
            0x22, 0x38, 0x00,        // LD (0038),HL   EI / RET at the interrupt entry
            0xED, 0x56,              // IM 1
            0xFB,                    // EI
            0x11, 0x11, 0x11,        // LD DE,1111
            0x31, 0x00, 0x80,        // outer: LD SP,8000  pushes go down from the screen's end
            0xDD, 0x21, 0x00, 0x40,  // LD IX,4000
            0x0E, 0x07,              // LD C,7
            0xE5,                    // inner: PUSH HL
            0xE5,                    // PUSH HL
            0xE5,                    // PUSH HL
            0xD5,                    // PUSH DE
            0xDD, 0x77, 0x00,        // LD (IX+0),A
            0xDD, 0xCB, 0x01, 0x06,  // RLC (IX+1)
            0xDD, 0x23,              // INC IX
            0xDD, 0x23,              // INC IX
            0x23,                    // INC HL
            0x3C,                    // INC A
            0x10, 0xED,              // DJNZ inner
            0x19,                    // ADD HL,DE
            0x0D,                    // DEC C
            0x20, 0xE9,              // JR NZ,inner
            0x18, 0xDE,              // JR outer
        }, 20);
    });
}

// With a start address 64 bytes before the end of a 2 KB block, the first
// row's lines run on from the block's start: writes there, where the raster
// is about to arrive from the block's end.
TEST_F(Z80Budget, WritesWhereLinesRunPastTheirBlock)
{
    compare([](Z80Budget&) {
        run_program({
            0xF3,              // DI
            0x01, 0x8D, 0x7F,  // LD BC,7F8D
            0xED, 0x49,        // OUT (C),C      mode 1, both ROMs off
            0x01, 0x0C, 0xBC,  // LD BC,BC0C
            0xED, 0x49,        // OUT (C),C      select R12
            0x01, 0x33, 0xBD,  // LD BC,BD33
            0xED, 0x49,        // OUT (C),C      R12 = 33
            0x01, 0x0D, 0xBC,  // LD BC,BC0D
            0xED, 0x49,        // OUT (C),C      select R13
            0x01, 0xE0, 0xBD,  // LD BC,BDE0
            0xED, 0x49,        // OUT (C),C      R13 = E0
            0x0E, 0x00,        // LD C,0
            0x21, 0x00, 0xC0,  // outer: LD HL,C000
            0x71,              // inner: LD (HL),C   the first 16 bytes of each of the 8 blocks
            0x2C,              // INC L
            0xCB, 0x65,        // BIT 4,L
            0x28, 0xFA,        // JR Z,inner
            0x2E, 0x00,        // LD L,0
            0x7C,              // LD A,H
            0xC6, 0x08,        // ADD A,8
            0x67,              // LD H,A
            0x30, 0xF2,        // JR NC,inner
            0x0C,              // INC C
            0x18, 0xEC,        // JR outer
        }, 20);
    });
}

// A sector read that the program never collects: the overrun timer moves the
// bytes on its own while the firmware idles at the prompt.
TEST_F(Z80Budget, FdcOverrunsWhileTheCpuRuns)
{
    const std::string image = std::string(CPC_SHARED_DIR) + "/software/foursome.dsk";
    if (FILE* probe = std::fopen(image.c_str(), "rb")) std::fclose(probe);
    else GTEST_SKIP() << image << " not found: skipping";
    compare([](Z80Budget&) {
        ASSERT_EQ(disk_image_load(CPC_SHARED_DIR "/software/foursome.dsk", DISK_DRIVE_A), 0);
        run_logged(150);
        chips_sync();
        fdc_motor_write(1);
        run_logged(20);
        chips_sync();
        // Read data, drive A, C0 H0 R C1..C2, 512-byte sectors.
        for (uint8_t b : {0x46, 0x00, 0x00, 0x00, 0xC1, 0x02, 0xC2, 0x2A, 0xFF}) fdc_data_write(b);
        ASSERT_EQ(fdc_state.phase, FDC_PHASE_EXECUTION);
        run_logged(40);
        EXPECT_EQ(fdc_state.phase, FDC_PHASE_RESULT);
    });
}

// A program that reads sectors through the disc controller's ports, polling
// its status as the firmware does: the controller's ports are answered with
// only the controller brought up to date.
TEST_F(Z80Budget, ProgramPollsTheFdcThroughItsPorts)
{
    const std::string image = std::string(CPC_SHARED_DIR) + "/software/foursome.dsk";
    if (FILE* probe = std::fopen(image.c_str(), "rb")) std::fclose(probe);
    else GTEST_SKIP() << image << " not found: skipping";
    compare([](Z80Budget&) {
        ASSERT_EQ(disk_image_load(CPC_SHARED_DIR "/software/foursome.dsk", DISK_DRIVE_A), 0);
        run_program({
            0xF3,                    // DI
            0x01, 0x7E, 0xFA,        // LD BC,FA7E
            0x3E, 0x01,              // LD A,1
            0xED, 0x79,              // OUT (C),A       motor on
            0x21, 0x44, 0x80,        // loop: LD HL,command
            0x16, 0x09,              // LD D,9
            0x01, 0x7E, 0xFB,        // send: LD BC,FB7E
            0xED, 0x78,              // w1: IN A,(C)     main status
            0x87,                    // ADD A,A
            0x30, 0xFB,              // JR NC,w1        until RQM
            0x0C,                    // INC C
            0x7E,                    // LD A,(HL)
            0xED, 0x79,              // OUT (C),A       a command byte
            0x23,                    // INC HL
            0x15,                    // DEC D
            0x20, 0xF0,              // JR NZ,send
            0x21, 0x00, 0x40,        // LD HL,4000
            0x01, 0x7E, 0xFB,        // exec: LD BC,FB7E
            0xED, 0x78,              // w2: IN A,(C)
            0xF2, 0x23, 0x80,        // JP P,w2         until RQM
            0xE6, 0x20,              // AND 20
            0x28, 0x07,              // JR Z,result     the execution phase is over
            0x0C,                    // INC C
            0xED, 0x78,              // IN A,(C)        a data byte
            0x77,                    // LD (HL),A
            0x23,                    // INC HL
            0x18, 0xED,              // JR exec
            0x01, 0x7E, 0xFB,        // result: LD BC,FB7E
            0xED, 0x78,              // w3: IN A,(C)
            0xF2, 0x36, 0x80,        // JP P,w3
            0xE6, 0x40,              // AND 40
            0x28, 0xC9,              // JR Z,loop       back in the command phase
            0x0C,                    // INC C
            0xED, 0x78,              // IN A,(C)        a result byte
            0x18, 0xEF,              // JR result
            0x46, 0x00, 0x00, 0x00, 0xC1, 0x02, 0xC2, 0x2A, 0xFF,  // command: Read data, C0 H0 R C1..C2 N2
        }, 20);
        EXPECT_EQ(fdc_state.motor, 1u);
    });
}

}  // namespace
