// z80_bench: speed of the emulator's Z80 core, measured against libz80ex.
//
// Workload: the start of the ZEXDOC exerciser run as a CP/M program (loaded
// at 0x0100 into 64 KB of RAM, stack at 0xFE00). Its BDOS calls (CALL 0x0005,
// functions 2 and 9) reach a stub that both cores execute: JP 0xFE00 at
// 0x0005, and at 0xFE00 PUSH AF, LD A,0xFF, OUT (0xFF),A, POP AF, RET; the
// harness serves the call when the stub's write to port 0xFFFF (which reaches
// no device) has stopped the core. Set-up runs our core one instruction at a
// time for WORKLOAD_TSTATES of its own (stretched) T-states and counts the
// instructions that took; our core then runs its run loop (cpu_run_until) to
// the same T-state, which is the same instructions, and z80ex executes
// exactly as many. Instruction counts are the fair measure: our core rounds
// every machine cycle up to whole microseconds, z80ex counts real Z80
// T-states, so the two T-state totals differ for the same work.
//
// Set-up also runs libz80ex over the same prefix once and compares the console
// output, the main registers and the 64 KB of memory with ours; a difference is
// printed as a warning. (The prefix prints only the banner and the first test's
// name; the memory holds the running CRC, so it is the stronger check.)
//
// report_cycles_replay runs the run loop's accounting (the budget taken off
// with each instruction's duration, the chips' catch-up when it runs out)
// over the durations of those instructions and executes none: what our
// core's figure spends on the other chips (the CRTC and raster engine, set up
// as after a machine reset). The closing summary subtracts it to give the
// Z80 alone.
//
// Counters: instr/s (Z80 instructions per host second), T/s (emulated T-states
// per host second, each core's own count), T/instr, and, where the kernel lets
// a process count its own instructions (perf_event_open, user space only),
// host_instr/T and host_instr/instr. The z80ex row carries ours/z80ex, the
// speed ratio by instructions per second, when our core ran in the same
// process; the same figures are printed to stderr at the end.
//
// Host instructions can also be counted from outside, e.g.
//   perf stat -e instructions ./build_bench/bench/z80_bench --benchmark_filter=z80_core
// (divide by the T-states the run reports; the set-up run of our core and one
// z80ex run for the output check are included in that total), and
//   perf record ./build_bench/bench/z80_bench --benchmark_filter=z80_core && perf report
// shows where the time goes (on a host without hardware counters, such as most
// virtual machines, record with -e cpu-clock). Without hardware counters,
// callgrind counts the instructions of the run loop alone:
//   valgrind --tool=callgrind --toggle-collect='*ours_run*' ./build_bench/bench/z80_bench --benchmark_filter=z80_core
// "Collected" then covers the set-up run and each timed iteration (one under
// valgrind), every one of them the whole workload printed at set-up; use
// '*z80ex_run*' and --benchmark_filter=z80ex_reference for the reference core.
//
// libz80ex is optional (HAVE_Z80EX); without it only our core is measured.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/host_counter.h"
#include "chipset/crtc.h"
#include "chipset/gate_array.h"
#include "core/chips_schedule.h"
#include "chipset/io.h"
#include "core/settings.h"
#include "core/z80.h"

#ifdef HAVE_Z80EX
#include <z80ex/z80ex.h>
#endif

namespace {

constexpr uint16_t BDOS_ENTRY = 0x0005;
constexpr uint16_t TPA_START = 0x0100;
constexpr uint16_t TOP_OF_MEMORY = 0xFE00;
constexpr uint16_t TRAP_PORT = 0xFFFF;                 // reaches no device
// The BDOS stub at TOP_OF_MEMORY: PUSH AF, LD A,0xFF, OUT (0xFF),A, POP AF, RET.
constexpr uint8_t BDOS_STUB[] = {0xF5, 0x3E, 0xFF, 0xD3, 0xFF, 0xF1, 0xC9};
constexpr uint16_t BDOS_TRAPPED = TOP_OF_MEMORY + 5;  // PC after the stub's OUT
constexpr uint64_t WORKLOAD_TSTATES = 150'000'000;  // of our core's stretched T-states
const char* const ZEXDOC_PATH = CPC_SHARED_DIR "/z80/zexdoc.com";

// What one run of a core over the workload did.
struct run_result {
    uint64_t instructions;  // Z80 instructions executed (BDOS calls served by the harness excluded)
    uint64_t tstates;       // T-states as the core counts them
    uint64_t chars;         // characters printed through the BDOS
    uint16_t regs[8];       // PC, SP, AF, BC, DE, HL, IX, IY at the end
};

// The workload, built once by the first benchmark that needs it.
struct workload {
    bool loaded;                // the exerciser was read
    std::vector<uint8_t> image; // zexdoc.com
    uint64_t instructions;      // instructions per run, from our core's T-state budget
    run_result ours;            // our core's set-up run, one instruction at a time
};

// Fresh CP/M memory: the program at 0x0100, JP TOP_OF_MEMORY at the BDOS
// entry (so the top of memory is the word at 0x0006), the stub there.
void cpm_memory_load(uint8_t* memory, const std::vector<uint8_t>& image)
{
    std::memset(memory, 0, 0x10000);
    std::memcpy(memory + TPA_START, image.data(), image.size());
    memory[BDOS_ENTRY] = 0xC3;
    memory[6] = uint8_t(TOP_OF_MEMORY);
    memory[7] = uint8_t(TOP_OF_MEMORY >> 8);
    std::memcpy(memory + TOP_OF_MEMORY, BDOS_STUB, sizeof BDOS_STUB);
}

// BDOS functions 2 (character in E) and 9 (string at DE up to "$"). Output is
// appended to out when given, counted always.
void bdos_serve(const uint8_t* memory, uint8_t function, uint16_t de, uint64_t& chars, std::string* out)
{
    if (function == 2) {
        ++chars;
        if (out) out->push_back(char(de & 0xFF));
    } else if (function == 9) {
        for (uint32_t a = de, n = 0; memory[a] != '$' && n < 0x10000; a = (a + 1) & 0xFFFF, ++n) {
            ++chars;
            if (out) out->push_back(char(memory[a]));
        }
    }
}

// ---- Our core ----

uint8_t ours_memory[0x10000];

// The core reports every instruction to the CRTC. Each run starts the CRTC as
// a machine reset leaves it (crtc_reset: 6128 timing, 64 us lines, 312-line
// frames), so it spends most microseconds in its quiet spans as on a real
// machine, except that R2 (HSYNC position) is set beyond R0: without HSYNCs
// the gate array never requests an interrupt and no frame ends. That keeps
// the run comparable with z80ex, which takes no interrupts, although ZEXDOC
// executes an EI. Every run thus has the same chip timeline.
void ours_reset(const std::vector<uint8_t>& image)
{
    cpm_memory_load(ours_memory, image);
    for (int window = 0; window < 4; ++window)
        memory_banks.read[window] = memory_banks.write[window] = ours_memory + window * BANK_SIZE;
    chips_sync();  // the previous run's last instructions go to the CRTC before its reset
    cpc_settings.snd_enabled = 0;
    crtc_reset();
    crtc_state.reg_select = CRTC_R_HSYNC_POS;
    crtc_register_write(0xFF);  // hcc runs 0..R0 = 63: no HSYNC
    crtc_state.reg_select = 0;
    cpu_reset();
    z80_regs.pc = TPA_START;
    z80_regs.sp = TOP_OF_MEMORY;
}

// The stub's write stops our core at the end of the OUT.
bool ours_trapped;
void ours_trap(bool is_write, uint16_t port, uint8_t)
{
    if (!is_write || port != TRAP_PORT) return;
    ours_trapped = true;
    cpu_stop();
}

// Serves the BDOS call when the last instruction was the stub's OUT.
void ours_bdos(run_result& r, std::string* out)
{
    if (!ours_trapped) return;
    ours_trapped = false;
    if (z80_regs.pc == BDOS_TRAPPED) bdos_serve(ours_memory, uint8_t(z80_regs.bc), uint16_t(z80_regs.de), r.chars, out);
}

run_result ours_result(run_result r, uint64_t t0)
{
    r.tstates = cpu_tstates - t0;
    const uint32_t regs[8] = {z80_regs.pc, z80_regs.sp, z80_regs.af, z80_regs.bc,
                              z80_regs.de, z80_regs.hl, z80_regs.ix, z80_regs.iy};
    for (int i = 0; i < 8; ++i) r.regs[i] = uint16_t(regs[i]);
    return r;
}

// One instruction at a time until the core has counted max_tstates or the
// program jumps to 0x0000; the instructions are counted, and with durations
// the T-states each reported are appended to it.
run_result ours_count(uint64_t max_tstates, std::string* out, std::vector<uint8_t>* durations = nullptr)
{
    run_result r{};
    io_observer = ours_trap;
    const uint64_t t0 = cpu_tstates;
    while (z80_regs.pc != 0 && cpu_tstates - t0 < max_tstates) {
        const uint64_t t = cpu_tstates;
        cpu_step();
        ++r.instructions;
        if (durations) durations->push_back(uint8_t(cpu_tstates - t));
        ours_bdos(r, out);
    }
    io_observer = nullptr;
    return ours_result(r, t0);
}

// The run loop, as the program runs it, for tstates T-states (the same
// instructions as ours_count over them). Out of line, as z80ex_run, so that
// profiles and callgrind's --toggle-collect can single it out.
[[gnu::noinline]] run_result ours_run(uint64_t tstates, uint64_t instructions)
{
    run_result r{};
    io_observer = ours_trap;
    const uint64_t t0 = cpu_tstates, end = t0 + tstates;
    while (cpu_tstates < end) {
        cpu_run_until(end);
        ours_bdos(r, nullptr);
    }
    io_observer = nullptr;
    r.instructions = instructions;
    return ours_result(r, t0);
}

// ---- libz80ex ----

#ifdef HAVE_Z80EX
const char* const REG_NAMES[8] = {"PC", "SP", "AF", "BC", "DE", "HL", "IX", "IY"};
uint8_t z80ex_memory[0x10000];

// Up to 80 characters of text from start to the end of its line.
std::string text_line(const std::string& text, size_t start)
{
    if (start >= text.size()) return std::string();
    return text.substr(start, std::min(text.find('\n', start), start + 80) - start);
}

Z80EX_BYTE z80ex_mread(Z80EX_CONTEXT*, Z80EX_WORD addr, int, void*) { return z80ex_memory[addr]; }
void z80ex_mwrite(Z80EX_CONTEXT*, Z80EX_WORD addr, Z80EX_BYTE value, void*) { z80ex_memory[addr] = value; }
bool z80ex_trapped;
Z80EX_BYTE z80ex_pread(Z80EX_CONTEXT*, Z80EX_WORD, void*) { return 0xFF; }
void z80ex_pwrite(Z80EX_CONTEXT*, Z80EX_WORD port, Z80EX_BYTE, void*) { z80ex_trapped |= port == TRAP_PORT; }
Z80EX_BYTE z80ex_intread(Z80EX_CONTEXT*, void*) { return 0xFF; }

Z80EX_CONTEXT* z80ex_cpu()
{
    static Z80EX_CONTEXT* cpu = z80ex_create(z80ex_mread, nullptr, z80ex_mwrite, nullptr, z80ex_pread, nullptr,
                                             z80ex_pwrite, nullptr, z80ex_intread, nullptr);
    return cpu;
}

// Same start as our core: its reset registers, PC and SP of the CP/M program.
void z80ex_start(const std::vector<uint8_t>& image)
{
    cpm_memory_load(z80ex_memory, image);
    Z80EX_CONTEXT* cpu = z80ex_cpu();
    z80ex_reset(cpu);
    const z80_register_file saved = z80_regs;
    cpu_reset();
    const z80_register_file regs = z80_regs;
    z80_regs = saved;
    const struct {
        Z80_REG_T reg;
        uint32_t value;
    } start[] = {
        {regAF, regs.af}, {regBC, regs.bc}, {regDE, regs.de}, {regHL, regs.hl},
        {regAF_, regs.af_alt}, {regBC_, regs.bc_alt}, {regDE_, regs.de_alt}, {regHL_, regs.hl_alt},
        {regIX, regs.ix}, {regIY, regs.iy}, {regI, regs.i}, {regR, regs.r}, {regR7, regs.r7},
        {regIM, regs.im}, {regIFF1, 0}, {regIFF2, 0}, {regPC, TPA_START}, {regSP, TOP_OF_MEMORY},
    };
    for (const auto& s : start) z80ex_set_reg(cpu, s.reg, Z80EX_WORD(s.value));
}

// As ours_run. z80ex_step returns after each prefix byte; an instruction is
// complete when z80ex_last_op_type gives 0.
[[gnu::noinline]] run_result z80ex_run(uint64_t max_instructions, std::string* out)
{
    Z80EX_CONTEXT* cpu = z80ex_cpu();
    run_result r{};
    uint64_t n = 0, t = 0;
    z80ex_trapped = false;
    while (n < max_instructions && z80ex_get_reg(cpu, regPC) != 0) {
        do t += uint64_t(z80ex_step(cpu));
        while (z80ex_last_op_type(cpu) != 0);
        ++n;
        if (z80ex_trapped) {
            z80ex_trapped = false;
            if (z80ex_get_reg(cpu, regPC) == BDOS_TRAPPED)
                bdos_serve(z80ex_memory, uint8_t(z80ex_get_reg(cpu, regBC)), z80ex_get_reg(cpu, regDE), r.chars, out);
        }
    }
    r.instructions = n;
    r.tstates = t;
    const Z80_REG_T regs[8] = {regPC, regSP, regAF, regBC, regDE, regHL, regIX, regIY};
    for (int i = 0; i < 8; ++i) r.regs[i] = z80ex_get_reg(cpu, regs[i]);
    return r;
}
#endif

// Figures kept for the closing comparison.
struct measured {
    double instr_per_s;  // 0 until the benchmark ran
    double tstates_per_s;
    double host_instr_per_tstate;  // 0 when not counted
};
measured ours_measured, replay_measured, z80ex_measured;

const workload& workload_get()
{
    static workload w = [] {
        workload l{};
        FILE* f = std::fopen(ZEXDOC_PATH, "rb");
        if (!f) return l;
        l.image.resize(0x10000 - TPA_START);
        l.image.resize(std::fread(l.image.data(), 1, l.image.size(), f));
        std::fclose(f);
        if (l.image.empty()) return l;
        l.loaded = true;

        flag_tables_build();
        std::string ours_out;
        ours_reset(l.image);
        l.ours = ours_count(WORKLOAD_TSTATES, &ours_out);
        l.instructions = l.ours.instructions;
#ifdef HAVE_Z80EX
        std::string ref_out;
        z80ex_start(l.image);
        const run_result ref = z80ex_run(l.instructions, &ref_out);
        const bool same_memory = std::memcmp(ours_memory, z80ex_memory, sizeof ours_memory) == 0;
        if (ref_out != ours_out || std::memcmp(ref.regs, l.ours.regs, sizeof ref.regs) != 0 || !same_memory) {
            std::fprintf(stderr, "z80_bench: WARNING: our core and z80ex disagree after %llu instructions\n",
                         (unsigned long long)l.instructions);
            const run_result* const rows[2] = {&l.ours, &ref};
            for (const run_result* r : rows) {
                std::fprintf(stderr, "  %s", r == &ref ? "z80ex:" : "ours: ");
                for (int i = 0; i < 8; ++i) std::fprintf(stderr, " %s %04X", REG_NAMES[i], r->regs[i]);
                std::fprintf(stderr, ", %llu output chars\n", (unsigned long long)r->chars);
            }
            if (!same_memory) {
                uint32_t a = 0;
                while (ours_memory[a] == z80ex_memory[a]) ++a;
                std::fprintf(stderr, "  memory differs from %04X: ours %02X, z80ex %02X\n", a, ours_memory[a],
                             z80ex_memory[a]);
            }
            if (ref_out != ours_out) {
                size_t i = 0;
                while (i < ours_out.size() && i < ref_out.size() && ours_out[i] == ref_out[i]) ++i;
                const size_t nl = i == 0 ? std::string::npos : ours_out.rfind('\n', i - 1);
                const size_t line = nl == std::string::npos ? 0 : nl + 1;
                std::fprintf(stderr, "  output differs from offset %zu; that line:\n  ours:  %s\n  z80ex: %s\n", i,
                             text_line(ours_out, line).c_str(), text_line(ref_out, line).c_str());
            }
        } else {
            std::fprintf(stderr,
                         "z80_bench: workload: %llu instructions (%llu T-states ours, %llu z80ex); "
                         "output (%zu chars), registers and memory of both cores agree\n",
                         (unsigned long long)l.instructions, (unsigned long long)l.ours.tstates,
                         (unsigned long long)ref.tstates, ours_out.size());
        }
#else
        std::fprintf(stderr, "z80_bench: workload: %llu instructions (%llu T-states); built without libz80ex\n",
                     (unsigned long long)l.instructions, (unsigned long long)l.ours.tstates);
#endif
        return l;
    }();
    return w;
}

// Times run(), which executes the workload once, and sets the counters.
template <typename Start, typename Run>
void bench_core(benchmark::State& state, measured& m, Start start, Run run)
{
    const workload& w = workload_get();
    if (!w.loaded) {
        state.SkipWithError((std::string("cannot read ") + ZEXDOC_PATH + ": the Z80 exerciser is missing").c_str());
        return;
    }
    host_counter counter;
    uint64_t instructions = 0, tstates = 0, host_instructions = 0;
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        start(w.image);
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        counter.start();
        const run_result r = run(w.instructions);
        host_instructions += counter.stop();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        benchmark::DoNotOptimize(r);
        if (r.instructions != w.instructions) {
            state.SkipWithError("the program ended before the workload was complete");
            return;
        }
        instructions += r.instructions;
        tstates += r.tstates;
    }
    using benchmark::Counter;
    state.counters["instr/s"] = Counter(double(instructions), Counter::kIsRate);
    state.counters["T/s"] = Counter(double(tstates), Counter::kIsRate);
    state.counters["T/instr"] = double(tstates) / double(instructions);
    if (counter.available() && host_instructions) {
        state.counters["host_instr/T"] = double(host_instructions) / double(tstates);
        state.counters["host_instr/instr"] = double(host_instructions) / double(instructions);
    }
    m.instr_per_s = double(instructions) / seconds;
    m.tstates_per_s = double(tstates) / seconds;
    m.host_instr_per_tstate = counter.available() ? double(host_instructions) / double(tstates) : 0;
}

void z80_core(benchmark::State& state)
{
    bench_core(state, ours_measured, ours_reset,
               [](uint64_t n) {
                   const workload& w = workload_get();
                   run_result r = ours_run(w.ours.tstates, n);
                   // Not the instructions of the counted run: not the same workload.
                   if (std::memcmp(r.regs, w.ours.regs, sizeof r.regs) != 0 || r.tstates != w.ours.tstates)
                       r.instructions = 0;
                   return r;
               });
}
BENCHMARK(z80_core)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// What z80_core spends outside the instructions: the run loop's accounting
// of the instructions' T-states to the CRTC and raster engine, the sound
// clock and the FDC (the budget in a local, the catch-up when it runs out),
// over the durations our core reported, without executing any. z80_core less
// this is the Z80 alone.
[[gnu::noinline]] uint64_t accounting_replay(const std::vector<uint8_t>& durations)
{
    int32_t budget = chips_budget;
    uint64_t tstates = 0;
    for (const uint8_t c : durations) {
        tstates += c;
        budget -= c;
        if (budget < 0) {
            chips_budget_store(budget);
            chips_catch_up(c);
            budget = chips_budget;
        }
    }
    chips_budget_store(budget);
    return tstates;
}

void report_cycles_replay(benchmark::State& state)
{
    static const std::vector<uint8_t> durations = [] {
        std::vector<uint8_t> d;
        const workload& w = workload_get();
        if (!w.loaded) return d;
        d.reserve(w.instructions);
        ours_reset(w.image);
        ours_count(w.ours.tstates, nullptr, &d);
        return d;
    }();
    bench_core(state, replay_measured, ours_reset, [](uint64_t) {
        run_result r{};
        r.tstates = accounting_replay(durations);
        r.instructions = durations.size();
        return r;
    });
}
BENCHMARK(report_cycles_replay)->Unit(benchmark::kMillisecond)->MinTime(2.0);

#ifdef HAVE_Z80EX
void z80ex_reference(benchmark::State& state)
{
    bench_core(state, z80ex_measured, z80ex_start, [](uint64_t n) { return z80ex_run(n, nullptr); });
    if (ours_measured.instr_per_s > 0 && z80ex_measured.instr_per_s > 0)
        state.counters["ours/z80ex"] = ours_measured.instr_per_s / z80ex_measured.instr_per_s;
}
BENCHMARK(z80ex_reference)->Unit(benchmark::kMillisecond)->MinTime(2.0);
#endif

void summary_print()
{
    if (ours_measured.instr_per_s > 0) {
        std::fprintf(stderr, "z80_bench: ours:  %.1f M instr/s, %.1f M T-states/s (stretched)",
                     ours_measured.instr_per_s / 1e6, ours_measured.tstates_per_s / 1e6);
        if (ours_measured.host_instr_per_tstate > 0)
            std::fprintf(stderr, ", %.2f host instr per T-state", ours_measured.host_instr_per_tstate);
        std::fprintf(stderr, "\n");
    }
    if (z80ex_measured.instr_per_s > 0) {
        std::fprintf(stderr, "z80_bench: z80ex: %.1f M instr/s, %.1f M T-states/s",
                     z80ex_measured.instr_per_s / 1e6, z80ex_measured.tstates_per_s / 1e6);
        if (z80ex_measured.host_instr_per_tstate > 0)
            std::fprintf(stderr, ", %.2f host instr per T-state", z80ex_measured.host_instr_per_tstate);
        std::fprintf(stderr, "\n");
    }
    if (ours_measured.instr_per_s > 0 && z80ex_measured.instr_per_s > 0) {
        const double ratio = ours_measured.instr_per_s / z80ex_measured.instr_per_s;
        std::fprintf(stderr, "z80_bench: ours/z80ex by instructions per second: %.2f (goal: at least 2.5)%s\n", ratio,
                     ratio < 2.5 ? " -- BELOW GOAL" : "");
    }
    // Seconds per instruction add up: z80_core = the Z80 + the chips' accounting.
    if (ours_measured.instr_per_s > 0 && replay_measured.instr_per_s > 0) {
        const double z80_alone = 1 / ours_measured.instr_per_s - 1 / replay_measured.instr_per_s;
        std::fprintf(stderr, "z80_bench: the chips' accounting takes %.0f%% of z80_core", 100 * ours_measured.instr_per_s /
                                                                                    replay_measured.instr_per_s);
        if (z80_alone > 0) {
            std::fprintf(stderr, "; the Z80 alone: %.1f M instr/s", 1e-6 / z80_alone);
            if (z80ex_measured.instr_per_s > 0)
                std::fprintf(stderr, ", %.2f times z80ex", 1 / z80_alone / z80ex_measured.instr_per_s);
        }
        std::fprintf(stderr, "\n");
    }
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    summary_print();
    return 0;
}
