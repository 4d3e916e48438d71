// Tests of the sound chip: register masks, the level tables and the sample
// timing for the settings, and the sound itself, measured in the samples the
// synthesizer writes into the sound buffers: tone frequency, the sixteen
// envelope shapes, noise, fixed volume and silence. The end-to-end cases boot
// the real ROMs and make sound through the I/O ports on the real run loop,
// once with OUT instructions the way the firmware drives the chip and once
// through the firmware's own SOUND QUEUE, and measure the captured WAV file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "chipset/audio.h"
#include "chipset/gate_array.h"
#include "chipset/psg.h"
#include "core/settings.h"
#include "core/z80.h"
#include "host/audio_device.h"
#include "machine_fixture.h"

#include <zlib.h>

namespace {

constexpr double FIXED_ONE = 4294967296.0;
constexpr uint32_t TEST_BUFFER_BYTES = 4096;

struct sample {
    int32_t left;   // mono: the sample
    int32_t right;  // mono: the sample again
};

// The sound settings and the synthesizer a test changes, put back afterwards.
class sound_settings_guard {
public:
    sound_settings_guard() : saved(cpc_settings), synth(psg_synth) {}
    ~sound_settings_guard()
    {
        cpc_settings.speed = saved.speed;
        cpc_settings.snd_playback_rate = saved.snd_playback_rate;
        cpc_settings.snd_volume = saved.snd_volume;
        cpc_settings.snd_enabled = saved.snd_enabled;
        cpc_settings.snd_16bit = saved.snd_16bit;
        cpc_settings.snd_stereo = saved.snd_stereo;
        psg_synth = synth;
    }

private:
    cpc_settings_record saved;
    void (*synth)();
};

// Reads the sample the last synthesizer call stored at p.
sample read_sample(const uint8_t* p)
{
    const bool stereo = cpc_settings.snd_stereo, sixteen = cpc_settings.snd_16bit;
    if (sixteen && stereo) {
        uint32_t w;
        std::memcpy(&w, p, 4);
        return {int32_t(w & 0xFFFF), int32_t(w >> 16)};
    }
    if (sixteen) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return {v, v};
    }
    const int32_t left = uint8_t(p[0] + 128);
    return {left, stereo ? int32_t(uint8_t(p[1] + 128)) : left};
}

// Rising edges of one side over a run of samples, with a threshold halfway
// between its lowest and highest value.
int rising_edges(const std::vector<sample>& s, bool right)
{
    int32_t lo = INT32_MAX, hi = INT32_MIN;
    for (const sample& v : s) {
        const int32_t x = right ? v.right : v.left;
        lo = std::min(lo, x);
        hi = std::max(hi, x);
    }
    if (hi == lo) return 0;
    const int32_t mid = (lo + hi) / 2;
    int edges = 0;
    bool high = (right ? s[0].right : s[0].left) > mid;
    for (const sample& v : s) {
        const bool now = (right ? v.right : v.left) > mid;
        if (now && !high) ++edges;
        high = now;
    }
    return edges;
}

class Psg : public ::testing::Test {
protected:
    void SetUp() override
    {
        cpc_settings.speed = 4;
        cpc_settings.snd_playback_rate = 2;
        cpc_settings.snd_volume = 80;
        cpc_settings.snd_16bit = 1;
        cpc_settings.snd_stereo = 1;
        cpc_settings.snd_enabled = 1;
        ASSERT_EQ(sound_buffers_alloc(TEST_BUFFER_BYTES), 0);
        clean_start();
    }

    // All registers 0 except the mixer (everything off), then psg_init.
    static void clean_start()
    {
        std::memset(psg_state.regs, 0, sizeof psg_state.regs);
        psg_state.regs[PSG_R_MIXER] = 0x3F;
        psg_init();
    }
    void TearDown() override { psg_reset(); }

    static void write(uint8_t reg, uint8_t value) { psg_register_write(reg, value); }

    // n calls of the synthesizer; the samples they stored. The generator
    // state is then brought up to date, as for any reader outside the chip.
    static std::vector<sample> run(int n)
    {
        std::vector<sample> out;
        out.reserve(size_t(n));
        for (int i = 0; i < n; ++i) {
            const uint8_t* p = sound_write_ptr;
            psg_synth();
            out.push_back(read_sample(p));
        }
        psg_sync();
        return out;
    }

    // From now on one synthesizer call runs exactly one chip tick.
    static void one_tick_per_sample() { psg_synth_state.tick_acc = psg_synth_state.tick_step = 1ull << 32; }

    sound_settings_guard guard;
};

// ---------------------------------------------------------------------------
// Registers.

TEST_F(Psg, RegisterWritesAreMasked)
{
    struct Case {
        uint8_t reg, value, stored;
    };
    const Case cases[] = {
        {0, 0xFF, 0xFF}, {1, 0xFF, 0x0F}, {2, 0xA5, 0xA5}, {3, 0xFF, 0x0F}, {4, 0x5A, 0x5A},
        {5, 0xF3, 0x03}, {6, 0xFF, 0x1F}, {7, 0xFF, 0x3F}, {8, 0xFF, 0x1F}, {9, 0xE7, 0x07},
        {10, 0x3F, 0x1F}, {11, 0xFF, 0xFF}, {12, 0xFF, 0xFF}, {13, 0xFF, 0x0F},
    };
    for (const Case& c : cases) {
        write(c.reg, c.value);
        EXPECT_EQ(psg_state.regs[c.reg], c.stored) << "R" << int(c.reg);
    }
    // R14 and R15 (the chip's I/O ports) are never stored.
    psg_state.regs[14] = 0x12;
    psg_state.regs[15] = 0x34;
    write(14, 0xFF);
    write(15, 0xFF);
    EXPECT_EQ(psg_state.regs[14], 0x12);
    EXPECT_EQ(psg_state.regs[15], 0x34);
}

TEST_F(Psg, MixerAndVolumeWritesSetTheChannelFlags)
{
    write(PSG_R_MIXER, 0xFA);  // 11 111 010: tone A and C on, all noise off
    EXPECT_EQ(psg_synth_state.tone_enabled[0], 1);
    EXPECT_EQ(psg_synth_state.tone_enabled[1], 0);
    EXPECT_EQ(psg_synth_state.tone_enabled[2], 1);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(psg_synth_state.noise_enabled[c], 0);
    write(PSG_R_MIXER, 0x27);  // 100 111: noise A and B on
    EXPECT_EQ(psg_synth_state.noise_enabled[0], 1);
    EXPECT_EQ(psg_synth_state.noise_enabled[1], 1);
    EXPECT_EQ(psg_synth_state.noise_enabled[2], 0);
    write(9, 0x1F);
    EXPECT_EQ(psg_synth_state.fixed_volume[1], 0);
    write(9, 0x0F);
    EXPECT_EQ(psg_synth_state.fixed_volume[1], 1);
}

// ---------------------------------------------------------------------------
// Level tables and timing.

TEST_F(Psg, LevelTables16BitStereoAtVolume80)
{
    const int32_t expected[3][16] = {
        {0, 180, 262, 382, 565, 836, 1164, 1903, 2242, 3604, 5035, 6319, 7975, 10014, 11907, 14137},  // A left
        {0, 120, 174, 255, 376, 557, 776, 1269, 1495, 2403, 3356, 4212, 5317, 6676, 7938, 9425},      // B
        {0, 10, 13, 19, 29, 43, 59, 97, 114, 184, 256, 322, 407, 511, 607, 721},                      // C left
    };
    for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(psg_synth_state.level_main[c][2 * i], expected[c][i]) << "channel " << c << " level " << i;
            EXPECT_EQ(psg_synth_state.level_main[c][2 * i + 1], expected[c][i]) << "channel " << c << " level " << i;
            // Right is the mirror image: C right = A left, B the same, A right = C left.
            EXPECT_EQ(psg_synth_state.level_right[2 - c][2 * i], expected[c][i]) << "channel " << 2 - c << " right";
        }
    }
}

// The loudest sum of all three channels fills the format at volume 100, and
// volume 0 is silence, in every format.
TEST_F(Psg, LevelTablesFillEachFormat)
{
    struct Case {
        int32_t stereo, sixteen, full;
    };
    const Case cases[] = {{1, 1, 32767}, {0, 1, 32767}, {1, 0, 127}, {0, 0, 127}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "stereo " << c.stereo << " 16-bit " << c.sixteen);
        cpc_settings.snd_stereo = c.stereo;
        cpc_settings.snd_16bit = c.sixteen;
        cpc_settings.snd_volume = 100;
        psg_init();
        const auto& s = psg_synth_state;
        const int32_t left = s.level_main[0][31] + s.level_main[1][31] + s.level_main[2][31];
        EXPECT_LE(left, c.full);
        EXPECT_GE(left, c.full - 3);
        if (c.stereo) {
            EXPECT_EQ(s.level_right[0][31] + s.level_right[1][31] + s.level_right[2][31], left);
        }
        if (c.stereo && c.sixteen) {
            EXPECT_EQ(s.level_main[0][31], 19076);  // unscaled: factor 1
        }

        cpc_settings.snd_volume = 0;
        psg_init();
        for (int ch = 0; ch < 3; ++ch)
            for (int i = 0; i < 32; ++i) ASSERT_EQ(s.level_main[ch][i] | s.level_right[ch][i], 0);
    }
}

TEST_F(Psg, SampleTimingForEveryRateAndSpeed)
{
    struct Case {
        int32_t rate_index, speed;
        double tstates, ticks;  // per sample
    };
    const Case cases[] = {
        {2, 4, 90.7029, 2.8345},   // the default: 4,000,000 / 44100 T-states
        {0, 4, 362.8118, 11.3379},
        {1, 4, 181.4059, 5.6689},
        {3, 4, 83.3333, 2.6042},
        {2, 2, 45.3515, 2.8345},   // the chip keeps its rate whatever the speed
        {2, 8, 181.4059, 2.8345},
        {2, 32, 725.6236, 2.8345},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rate " << snd_rate_table[c.rate_index] << " speed " << c.speed);
        cpc_settings.snd_playback_rate = c.rate_index;
        cpc_settings.speed = c.speed;
        psg_timing_update();
        EXPECT_NEAR(double(snd_cycles_per_sample) / FIXED_ONE, c.tstates, 1e-4);
        EXPECT_NEAR(double(psg_synth_state.tick_step) / FIXED_ONE, c.ticks, 1e-4);
        EXPECT_EQ(psg_synth_state.tick_acc, psg_synth_state.tick_step);
    }
    cpc_settings.snd_playback_rate = 2;
    cpc_settings.speed = 4;
    psg_timing_update();
    EXPECT_EQ(snd_cycles_per_sample, uint64_t(std::llrint(4000000.0 / 44100.0 * FIXED_ONE)));
    EXPECT_EQ(snd_cycles_per_sample >> 32, 90u);
}

// One emulated second of samples runs 125,000 chip ticks, 2 or 3 per sample.
TEST_F(Psg, OneSecondOfSamplesRuns125000Ticks)
{
    uint64_t ticks = 0;
    for (int i = 0; i < 44100; ++i) {
        const uint32_t n = uint32_t(psg_synth_state.tick_acc >> 32);
        ASSERT_TRUE(n == 2 || n == 3) << "sample " << i << ": " << n << " ticks";
        ticks += n;
        psg_synth();
    }
    EXPECT_NEAR(double(ticks), 125000.0, 1.0);
}

// ---------------------------------------------------------------------------
// Tone, noise, fixed volume.

TEST_F(Psg, TonePeriodGivesFrequency)
{
    struct Case {
        uint16_t period;
        int channel;
    };
    const Case cases[] = {{142, 0}, {71, 0}, {1000, 1}, {284, 2}, {4095, 0}, {20, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "period " << c.period << " channel " << c.channel);
        clean_start();
        write(uint8_t(2 * c.channel), uint8_t(c.period));
        write(uint8_t(2 * c.channel + 1), uint8_t(c.period >> 8));
        write(uint8_t(8 + c.channel), 15);
        write(PSG_R_MIXER, uint8_t(0x3F & ~(1 << c.channel)));
        const std::vector<sample> s = run(44100 * 2);  // two seconds
        const double expected = 62500.0 / c.period;    // 125,000 ticks / (2 x period)
        const bool right = c.channel == 2;
        EXPECT_NEAR(rising_edges(s, right) / 2.0, expected, 0.6);
        // The high half of the square wave is the channel's full level.
        int32_t hi = 0;
        for (const sample& v : s) hi = std::max(hi, right ? v.right : v.left);
        EXPECT_EQ(hi, right ? psg_synth_state.level_right[2][31] : psg_synth_state.level_main[c.channel][31]);
    }
}

// Channel A is left-weighted: a tone on A is loud left, quiet right.
TEST_F(Psg, StereoWeighting)
{
    write(0, 142);
    write(8, 15);
    write(PSG_R_MIXER, 0x3E);
    const std::vector<sample> s = run(4410);
    int32_t left = 0, right = 0;
    for (const sample& v : s) {
        left = std::max(left, v.left);
        right = std::max(right, v.right);
    }
    EXPECT_EQ(left, 14137);
    EXPECT_EQ(right, 721);
}

// Fixed volume with a tone period of 0..4 is a constant level; the same
// periods with the envelope selected still toggle; period 5 toggles.
TEST_F(Psg, ShortPeriodsAtFixedVolumeAreConstant)
{
    one_tick_per_sample();
    for (uint8_t period = 0; period <= 5; ++period) {
        for (bool envelope : {false, true}) {
            SCOPED_TRACE(testing::Message() << "period " << int(period) << (envelope ? " envelope" : " fixed"));
            write(0, period);
            write(8, envelope ? 0x10 : 0x0F);
            write(PSG_R_ENV_SHAPE, 13);  // rises to 31 and holds
            write(PSG_R_MIXER, 0x3E);
            run(40);                     // past the rise
            const std::vector<sample> s = run(20);
            bool varies = false;
            for (const sample& v : s) varies |= v.left != s[0].left;
            EXPECT_EQ(varies, envelope || period > 4);
            if (!varies) {
                EXPECT_EQ(s[0].left, psg_synth_state.level_main[0][31]);
            }
        }
    }
}

// Both tone and noise off: a constant level that follows later volume writes.
TEST_F(Psg, DisabledToneAndNoiseGiveTheVolumeLevel)
{
    write(8, 0x0F);
    write(PSG_R_MIXER, 0x3F);
    for (const sample& v : run(10)) EXPECT_EQ(v.left, 14137);
    write(8, 0x07);
    run(1);
    for (const sample& v : run(10)) EXPECT_EQ(v.left, psg_synth_state.level_main[0][15]);
    write(8, 0x00);
    run(1);
    for (const sample& v : run(10)) EXPECT_EQ(v.left, 0);
}

TEST_F(Psg, NoiseWhenEnabled)
{
    write(8, 0x0F);
    write(PSG_R_NOISE_PERIOD, 1);
    write(PSG_R_MIXER, 0x37);  // noise A only
    const std::vector<sample> fast = run(4410);
    int32_t lo = INT32_MAX, hi = 0;
    int64_t total = 0;
    for (const sample& v : fast) {
        lo = std::min(lo, v.left);
        hi = std::max(hi, v.left);
        total += v.left;
    }
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 14137);
    const double mean = double(total) / double(fast.size());
    EXPECT_GT(mean, 14137 * 0.3);  // about half the time on
    EXPECT_LT(mean, 14137 * 0.7);

    // A longer noise period changes less often.
    write(PSG_R_NOISE_PERIOD, 31);
    const int slow_edges = rising_edges(run(4410), false);
    EXPECT_GT(slow_edges, 10);
    EXPECT_LT(slow_edges * 4, rising_edges(fast, false));

    // Noise off again: the constant level.
    write(PSG_R_MIXER, 0x3F);
    for (const sample& v : run(10)) EXPECT_EQ(v.left, 14137);
}

// The noise register: bit 0 = bit 13 ^ bit 16 ^ 1, 17 bits, from 0xFFFF; a
// step every 2 x R6 ticks (R6 = 0 as 1).
TEST_F(Psg, NoiseShiftRegisterSteps)
{
    one_tick_per_sample();
    for (uint8_t period : {0, 1, 3}) {
        psg_reset();
        write(PSG_R_NOISE_PERIOD, period);
        const int ticks_per_step = 2 * (period ? period : 1);
        uint32_t expected = 0xFFFF;
        for (int step = 0; step < 40; ++step) {
            run(ticks_per_step);
            expected = ((expected << 1) | (((expected >> 13) ^ (expected >> 16) ^ 1) & 1)) & 0x1FFFF;
            ASSERT_EQ(psg_synth_state.noise_lfsr, expected) << "R6 " << int(period) << " step " << step;
        }
    }
    // Long stretches in one go, heard or not: 1, 31, 32, 1000 and 99,999 steps.
    for (const bool heard : {false, true}) {
        psg_reset();
        write(8, heard ? 15 : 0);
        write(PSG_R_MIXER, heard ? 0x37 : 0x3F);
        write(PSG_R_NOISE_PERIOD, 1);
        uint32_t expected = 0xFFFF;
        for (int steps : {1, 31, 32, 1000, 99999}) {
            run(2 * steps);
            for (int i = 0; i < steps; ++i) expected = ((expected << 1) | (((expected >> 13) ^ (expected >> 16) ^ 1) & 1)) & 0x1FFFF;
            ASSERT_EQ(psg_synth_state.noise_lfsr, expected) << steps << " steps, heard " << heard;
        }
    }
}

// ---------------------------------------------------------------------------
// Envelope shapes, one step per tick, one tick per sample.

std::vector<int32_t> ramp(int32_t from, int32_t to)
{
    std::vector<int32_t> v;
    for (int32_t x = from;; x += (to > from ? 1 : -1)) {
        v.push_back(x);
        if (x == to) break;
    }
    return v;
}

TEST_F(Psg, EnvelopeShapes)
{
    const std::vector<int32_t> down = ramp(31, 0), up = ramp(0, 31);
    struct Case {
        std::vector<std::vector<int32_t>> segments;
        int32_t hold;  // the level after the segments; -1: the segments repeat
    };
    const Case cases[16] = {
        {{down}, 0}, {{down}, 0}, {{down}, 0}, {{down}, 0},      // 0-3   \___
        {{up}, 0}, {{up}, 0}, {{up}, 0}, {{up}, 0},              // 4-7   /___
        {{down, down, down}, -1},                                // 8     \\\\ .
        {{down}, 0},                                             // 9     \___
        {{down, up, down, up}, -1},                              // 10    \/\/
        {{down}, 31},                                            // 11    \'''
        {{up, up, up}, -1},                                      // 12    ////
        {{up}, 31},                                              // 13    /'''
        {{up, down, up, down}, -1},                              // 14    /\/\ .
        {{up}, 0},                                               // 15    /___
    };
    one_tick_per_sample();
    write(PSG_R_ENV_FINE, 1);
    write(PSG_R_ENV_COARSE, 0);
    write(8, 0x10);
    write(PSG_R_MIXER, 0x3F);  // channel A constantly on: the envelope level alone
    for (uint8_t shape = 0; shape < 16; ++shape) {
        SCOPED_TRACE(testing::Message() << "shape " << int(shape));
        std::vector<int32_t> expected;
        for (const auto& seg : cases[shape].segments) expected.insert(expected.end(), seg.begin(), seg.end());
        if (cases[shape].hold >= 0) expected.insert(expected.end(), 40, cases[shape].hold);
        write(PSG_R_ENV_SHAPE, shape);
        EXPECT_EQ(psg_state.envelope_counter, (shape & PSG_SHAPE_ATTACK) ? -1 : 32);
        EXPECT_EQ(psg_state.envelope_first_period, 1);
        for (size_t i = 0; i < expected.size(); ++i) {
            const sample s = run(1)[0];
            ASSERT_EQ(psg_state.envelope_counter, expected[i]) << "step " << i;
            ASSERT_EQ(s.left, psg_synth_state.level_main[0][expected[i]]) << "step " << i;
        }
    }
}

// The envelope period: one step per R11 + 256 R12 ticks (0 as 1); a new R13
// write, even of the same shape, restarts the envelope.
TEST_F(Psg, EnvelopePeriodAndRestart)
{
    one_tick_per_sample();
    write(PSG_R_ENV_FINE, 3);
    write(PSG_R_ENV_SHAPE, 12);
    for (int32_t level = 0; level < 4; ++level) {
        for (int t = 0; t < 3; ++t) {
            run(1);
            ASSERT_EQ(psg_state.envelope_counter, level) << "tick " << t;
        }
    }

    write(PSG_R_ENV_FINE, 0);
    write(PSG_R_ENV_COARSE, 1);  // 256 ticks per step
    write(PSG_R_ENV_SHAPE, 13);
    run(1);
    EXPECT_EQ(psg_state.envelope_counter, 0);
    run(255);
    EXPECT_EQ(psg_state.envelope_counter, 0);
    run(1);
    EXPECT_EQ(psg_state.envelope_counter, 1);

    write(PSG_R_ENV_COARSE, 0);  // period 0: every tick
    run(40);
    EXPECT_EQ(psg_state.envelope_counter, 31);
    EXPECT_EQ(psg_state.envelope_first_period, 0);
    write(PSG_R_ENV_SHAPE, 13);
    EXPECT_EQ(psg_state.envelope_first_period, 1);
    run(1);
    EXPECT_EQ(psg_state.envelope_counter, 0);
}

// ---------------------------------------------------------------------------
// Output formats and the buffers.

TEST_F(Psg, FourSynthesizersWriteTheirFormat)
{
    struct Case {
        int32_t stereo, sixteen;
        size_t bytes;  // per sample
    };
    const Case cases[] = {{1, 1, 4}, {1, 0, 2}, {0, 1, 2}, {0, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "stereo " << c.stereo << " 16-bit " << c.sixteen);
        cpc_settings.snd_stereo = c.stereo;
        cpc_settings.snd_16bit = c.sixteen;
        ASSERT_EQ(sound_buffers_alloc(TEST_BUFFER_BYTES), 0);
        psg_init();
        write(8, 0x0F);
        write(PSG_R_MIXER, 0x3F);
        const int32_t left = psg_synth_state.level_main[0][31];
        const int32_t right = psg_synth_state.level_right[0][31];
        const uint8_t* p = sound_write_ptr;
        psg_synth();
        EXPECT_EQ(size_t(sound_write_ptr - p), c.bytes);
        if (c.stereo && c.sixteen) {
            EXPECT_EQ(p[0] | p[1] << 8 | p[2] << 16 | p[3] << 24, left | right << 16);
        }
        if (c.stereo && !c.sixteen) {
            EXPECT_EQ(p[0], uint8_t(left - 128));
            EXPECT_EQ(p[1], uint8_t(right - 128));
        }
        if (!c.stereo && c.sixteen) {
            EXPECT_EQ(p[0] | p[1] << 8, left);
        }
        if (!c.stereo && !c.sixteen) {
            EXPECT_EQ(p[0], uint8_t(left - 128));
        }

        // Filling the write buffer hands it over and continues in the other one.
        EXPECT_EQ(audio_device_buffer.load(), sound_buffers[1]);
        const size_t per_buffer = TEST_BUFFER_BYTES / c.bytes;
        for (size_t i = 1; i < per_buffer; ++i) psg_synth();
        EXPECT_EQ(audio_device_buffer.load(), sound_buffers[0]);
        EXPECT_EQ(sound_write_index, 1u);
        EXPECT_EQ(sound_write_ptr, sound_buffers[1]);
        EXPECT_EQ(sound_write_end, sound_buffers[1] + TEST_BUFFER_BYTES);
    }
}

// The sample average's division by a reciprocal: exact at the ends of the
// range, around every multiple of n and at the table's edge (64, 65 divide).
TEST(PsgTicksDivide, ExactForEveryNumerator)
{
    for (uint32_t n = 1; n <= 70; ++n) {
        std::vector<uint32_t> xs = {0, 1, n - 1, n, n + 1, UINT32_MAX, UINT32_MAX - 1, UINT32_MAX - n,
                                    UINT32_MAX / n * n, UINT32_MAX / n * n - 1, 0x80000000u, 0x7FFFFFFFu};
        for (uint32_t k = 1; k < 5000; ++k) {
            const uint32_t m = k * 859433u * n;  // numbers spread over the range (multiples of n up to 2^32)
            xs.insert(xs.end(), {m - 1, m, m + 1});
        }
        for (const uint32_t x : xs) ASSERT_EQ(psg_ticks_divide(x, n), x / n) << x << " / " << n;
    }
}

TEST_F(Psg, VolumeZeroIsSilence)
{
    for (int32_t sixteen : {1, 0}) {
        cpc_settings.snd_16bit = sixteen;
        cpc_settings.snd_volume = 0;
        ASSERT_EQ(sound_buffers_alloc(TEST_BUFFER_BYTES), 0);
        psg_init();
        write(0, 142);
        write(8, 15);
        write(9, 0x10);
        write(PSG_R_ENV_SHAPE, 14);
        write(PSG_R_MIXER, 0x30);  // all three tones
        for (const sample& v : run(2000)) {
            ASSERT_EQ(v.left, 0);
            ASSERT_EQ(v.right, 0);
        }
    }
}

// psg_reset clears the generators and keeps the registers.
TEST_F(Psg, ResetKeepsRegisters)
{
    write(0, 142);
    write(8, 15);
    write(PSG_R_MIXER, 0x3E);
    run(100);
    psg_reset();
    EXPECT_EQ(psg_state.regs[0], 142);
    EXPECT_EQ(psg_state.regs[8], 15);
    EXPECT_EQ(psg_synth_state.noise_lfsr, 0xFFFFu);
    EXPECT_EQ(psg_synth_state.tone_bits, 0);
    // The tone counter starts again: the first toggle after a full period.
    one_tick_per_sample();
    for (int t = 0; t < 141; ++t) ASSERT_EQ(run(1)[0].left, 0) << "tick " << t;
    EXPECT_EQ(run(1)[0].left, 14137);
}

// ---------------------------------------------------------------------------
// The exact output: CRC-32 of every byte the synthesizer stores while a
// pseudo-random stream of register writes, resets and runs of samples drives
// it, per format, rate, speed and volume, one sample per call and in
// batches. The figures were taken from the plain tick-by-tick synthesizer;
// any change of a single sample shows.

// xorshift32: the same stream on every run.
struct stream_random {
    uint32_t x;
    uint32_t next()
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    }
    uint32_t below(uint32_t n) { return next() % n; }
};

// A register value that reaches the edges: short tone periods, fixed and
// envelope volumes, every shape, short and long envelope periods.
uint8_t stream_value(stream_random& r, uint8_t reg)
{
    const uint32_t v = r.next() & 0xFF, pick = r.below(4);
    switch (reg) {
    case 0: case 2: case 4: return uint8_t(pick == 0 ? r.below(7) : v);
    case 1: case 3: case 5: return uint8_t(pick == 0 ? v : pick == 1 ? r.below(3) : 0);
    case PSG_R_NOISE_PERIOD: return uint8_t(pick == 0 ? v : r.below(4));
    case 8: case 9: case 10: return uint8_t(pick == 0 ? 0x10 | v : pick == 1 ? 0 : pick == 2 ? 15 : v);
    case PSG_R_ENV_FINE: return uint8_t(pick == 0 ? v : r.below(12));
    case PSG_R_ENV_COARSE: return uint8_t(pick == 0 ? r.below(3) : 0);
    default: return uint8_t(v);
    }
}

// Stores the CRC of what the synthesizer writes during one call of f; f may
// cross one buffer hand-over, not two.
struct output_crc {
    uLong crc = crc32(0, nullptr, 0);
    template <class F>
    void around(F f)
    {
        const uint8_t* from = sound_write_ptr;
        const uint32_t index = sound_write_index;
        f();
        if (sound_write_index == index && sound_write_ptr >= from) {
            crc = crc32(crc, from, uInt(sound_write_ptr - from));
        } else {
            crc = crc32(crc, from, uInt(sound_buffers[index] + snd_buffer_size - from));
            crc = crc32(crc, sound_buffers[sound_write_index], uInt(sound_write_ptr - sound_buffers[sound_write_index]));
        }
    }
};

struct stream_case {
    int32_t stereo, sixteen, rate_index, speed, volume;
    uint32_t seed;
    uLong crc;  // of the whole output
    bool pokes = false;  // also the envelope position set from outside, as a snapshot load does
};

// Runs the stream of c for about seconds of output; run(n) makes n samples.
template <class Run>
uLong stream_crc(const stream_case& c, double seconds, Run run)
{
    cpc_settings.snd_stereo = c.stereo;
    cpc_settings.snd_16bit = c.sixteen;
    cpc_settings.snd_playback_rate = c.rate_index;
    cpc_settings.speed = c.speed;
    cpc_settings.snd_volume = c.volume;
    EXPECT_EQ(sound_buffers_alloc(TEST_BUFFER_BYTES), 0);
    std::memset(psg_state.regs, 0, sizeof psg_state.regs);
    psg_init();
    stream_random r{c.seed};
    output_crc out;
    const uint32_t total = uint32_t(seconds * snd_rate_table[c.rate_index]);
    for (uint32_t done = 0; done < total;) {
        const uint32_t what = r.below(100);
        if (what < 70) {
            const uint8_t reg = uint8_t(r.below(16));
            psg_register_write(reg, stream_value(r, reg));
        } else if (what < 71) {
            psg_reset();
        } else if (what < 72 && c.pokes) {
            psg_sync();
            psg_state.envelope_counter = int32_t(r.below(256)) * 2;  // 0..510, as a snapshot may hold
            psg_state.envelope_first_period = uint8_t(r.below(2));
            psg_sync();
        } else {
            // Mostly a few samples, as between the writes of a player; now
            // and then a long stretch for the slow generators to come round.
            const uint32_t kind = r.below(10);
            uint32_t n = kind < 6 ? 1 + r.below(8) : kind < 9 ? 1 + r.below(200) : 1 + r.below(5000);
            if (n > total - done) n = total - done;
            done += n;
            while (n) {
                const uint32_t part = n < 300 ? n : 300;  // at most one buffer hand-over per call
                out.around([&] { run(part); });
                n -= part;
            }
        }
    }
    return out.crc;
}

const stream_case stream_cases[] = {
    {1, 1, 2, 4, 80, 0x12345678u, 0x4A9B4323u},  // the defaults
    {1, 0, 2, 4, 80, 0x12345678u, 0xD0326F55u},
    {0, 1, 2, 4, 80, 0x12345678u, 0xEBDC8AE7u},
    {0, 0, 2, 4, 80, 0x12345678u, 0x018346F9u},
    {1, 1, 0, 4, 100, 0x9E3779B9u, 0xA65737B9u},
    {1, 1, 1, 8, 37, 0x0BADF00Du, 0xBE71CD87u},
    {1, 1, 3, 2, 80, 0xC0FFEE11u, 0xEB206C87u},
    {0, 1, 3, 7, 100, 0x5EED5EEDu, 0x1DF3109Au},
    {1, 0, 0, 32, 64, 0xDEADBEEFu, 0x37E36E79u},
    {0, 0, 1, 3, 12, 0x31415926u, 0xB448A75Bu},
    {1, 1, 2, 4, 0, 0x27182818u, 0x92A18440u},  // volume 0: silence
    {1, 1, 2, 4, 80, 0x600DCAFEu, 0xC9C5BFC1u, true},
    {0, 0, 0, 5, 100, 0x7E1E7E1Eu, 0x67D98888u, true},
};

TEST_F(Psg, OutputStreamsAreExact)
{
    for (const stream_case& c : stream_cases) {
        SCOPED_TRACE(testing::Message() << "stereo " << c.stereo << " 16-bit " << c.sixteen << " rate "
                                        << snd_rate_table[c.rate_index] << " speed " << c.speed << " volume "
                                        << c.volume);
        const uLong crc = stream_crc(c, 3.0, [](uint32_t n) {
            for (uint32_t i = 0; i < n; ++i) psg_synth();
        });
        EXPECT_EQ(crc, c.crc) << std::hex << "0x" << crc;
        // The same through the batch entry point, in runs of every length.
        uint32_t split = 0;
        const uLong batch_crc = stream_crc(c, 3.0, [&split](uint32_t n) {
            const uint32_t first = n > 1 ? ++split % n : 0;
            psg_synth_samples(first);
            psg_synth_samples(n - first);
        });
        EXPECT_EQ(batch_crc, c.crc) << "psg_synth_samples: " << std::hex << "0x" << batch_crc;
    }
}

// ---------------------------------------------------------------------------
// End to end on the real machine: the run loop's sample clock, the PPI and the
// WAV capture.

struct wav_file {
    uint16_t channels = 0, bits = 0;
    uint32_t rate = 0;
    std::vector<sample> samples;
};

bool wav_read(const std::string& path, wav_file& w)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    uint8_t h[44];
    const bool ok = std::fread(h, 1, 44, f) == 44 && !std::memcmp(h, "RIFF", 4) && !std::memcmp(h + 8, "WAVEfmt ", 8);
    if (!ok) {
        std::fclose(f);
        return false;
    }
    w.channels = uint16_t(h[22] | h[23] << 8);
    w.rate = uint32_t(h[24] | h[25] << 8 | h[26] << 16 | h[27] << 24);
    w.bits = uint16_t(h[34] | h[35] << 8);
    const uint32_t size = uint32_t(h[40] | h[41] << 8 | h[42] << 16 | h[43] << 24);
    std::vector<uint8_t> data(size);
    const size_t got = std::fread(data.data(), 1, size, f);
    std::fclose(f);
    if (got != size) return false;
    const size_t frame = size_t(w.channels) * (w.bits / 8);
    for (size_t i = 0; i + frame <= data.size(); i += frame) {
        auto at = [&](size_t k) {
            return w.bits == 16 ? int32_t(int16_t(data[i + 2 * k] | data[i + 2 * k + 1] << 8)) : int32_t(data[i + k]);
        };
        w.samples.push_back({at(0), w.channels == 2 ? at(1) : at(0)});
    }
    return true;
}

class PsgMachine : public machine_fixture {
protected:
    void TearDown() override
    {
        wav_capture_close();
        std::remove(wav_path.c_str());
    }

    // Sound on at 44100 Hz, 16-bit stereo, captured to wav_path.
    void sound_start()
    {
        cpc_settings.snd_enabled = 1;
        cpc_settings.snd_16bit = 1;
        cpc_settings.snd_stereo = 1;
        cpc_settings.snd_playback_rate = 2;
        cpc_settings.snd_volume = 80;
        cpc_settings.speed = 4;
        ASSERT_EQ(sound_buffers_alloc(4096), 0);
        psg_init();
        psg_state.cycle_count = 0;
        ASSERT_EQ(wav_capture_open(wav_path.c_str()), 0);
    }

    // Runs for the time, captures, and returns the samples of the file.
    wav_file capture(uint64_t tstates)
    {
        const uint64_t end = cpu_tstates + tstates;
        cpu_run_until(end);
        wav_capture_close();
        wav_file w;
        EXPECT_TRUE(wav_read(wav_path, w));
        return w;
    }

    static void load(uint16_t address, const std::vector<uint8_t>& bytes)
    {
        for (uint8_t b : bytes) memory_write(address++, b);
    }

    // Unique per process and test: test runs may share the temporary directory.
    std::string wav_path = testing::TempDir() + "psg_test_" + std::to_string(getpid()) + "_" +
                           testing::UnitTest::GetInstance()->current_test_info()->name() + ".wav";
    sound_settings_guard guard;
};

// A Z80 program writes the registers through the PPI as the firmware does
// (port A: the number, then the value; port C: latch 0xC0 / write 0x80 /
// inactive 0): R0 = 142, R1 = 0, R7 = 0x3E, R8 = 15, then loops.
TEST_F(PsgMachine, ToneThroughThePortsOnTheRunLoop)
{
    SKIP_WITHOUT_ROMS(boot(2));
    run_frames(5);
    sound_start();
    std::vector<uint8_t> program = {0xF3, 0x01, 0x82, 0xF7, 0xED, 0x49};  // DI; LD BC,F782; OUT (C),C
    const uint8_t writes[][2] = {{0, 142}, {1, 0}, {7, 0x3E}, {8, 15}};
    for (const auto& w : writes) {
        const std::vector<uint8_t> one = {
            0x06, 0xF4, 0x3E, w[0], 0xED, 0x79,  // LD B,F4; LD A,reg; OUT (C),A
            0x06, 0xF6, 0x3E, 0xC0, 0xED, 0x79,  // LD B,F6; LD A,C0; OUT (C),A   latch
            0xAF, 0xED, 0x79,                    // XOR A; OUT (C),A              inactive
            0x06, 0xF4, 0x3E, w[1], 0xED, 0x79,  // LD B,F4; LD A,value; OUT (C),A
            0x06, 0xF6, 0x3E, 0x80, 0xED, 0x79,  // LD B,F6; LD A,80; OUT (C),A   write
            0xAF, 0xED, 0x79,                    // XOR A; OUT (C),A
        };
        program.insert(program.end(), one.begin(), one.end());
    }
    program.insert(program.end(), {0x18, 0xFE});  // JR $
    load(0x4000, program);
    z80_regs.pc = 0x4000;

    const wav_file w = capture(4000000);  // one emulated second
    EXPECT_EQ(psg_state.regs[0], 142);
    EXPECT_EQ(psg_state.regs[7], 0x3E);
    ASSERT_EQ(w.channels, 2);
    ASSERT_EQ(w.bits, 16);
    ASSERT_EQ(w.rate, 44100u);
    EXPECT_NEAR(double(w.samples.size()), 44100.0, 2.0);
    EXPECT_NEAR(rising_edges(w.samples, false), 440.0, 1.5);  // 62500 / 142 = 440.1 Hz
    int32_t left = 0, right = 0;
    for (const sample& v : w.samples) {
        left = std::max(left, v.left);
        right = std::max(right, v.right);
    }
    EXPECT_EQ(left, 14137);  // channel A, volume 15, weighted left
    EXPECT_EQ(right, 721);
}

// The firmware's SOUND QUEUE (&BCAA) with the block of SOUND 1,142,200,15:
// channel A, no envelopes, period 142, volume 15, 2 seconds. The firmware's
// sound manager runs from the interrupts while the program loops.
TEST_F(PsgMachine, FirmwareSoundQueue)
{
    SKIP_WITHOUT_ROMS(boot(2));
    run_frames(150);  // to the BASIC prompt
    sound_start();
    const std::vector<uint8_t> program = {
        0x21, 0x10, 0x40,  // LD HL,block
        0xCD, 0xAA, 0xBC,  // CALL SOUND QUEUE
        0xFB,              // EI
        0x18, 0xFE,        // JR $
    };
    const std::vector<uint8_t> block = {
        0x01,        // channel A
        0x00, 0x00,  // volume and tone envelopes: none
        142, 0,      // tone period
        0x00,        // noise period
        15,          // volume
        200, 0,      // duration in 1/100 s
    };
    load(0x4000, program);
    load(0x4010, block);
    z80_regs.pc = 0x4000;

    const wav_file w = capture(4000000);  // the first second of the two
    ASSERT_GT(w.samples.size(), 40000u);
    // Measure over the second half: the tone has started by then.
    const std::vector<sample> tail(w.samples.begin() + 22050, w.samples.end());
    EXPECT_NEAR(rising_edges(tail, false) * 2.0, 440.0, 3.0);
    int32_t left = 0, right = 0;
    for (const sample& v : tail) {
        left = std::max(left, v.left);
        right = std::max(right, v.right);
    }
    EXPECT_GT(left, 10 * right);  // left-weighted channel
    EXPECT_EQ(left, 14137);
}

// With snd_enabled clear the run loop asks for no samples.
TEST_F(PsgMachine, SoundDisabledProducesNothing)
{
    SKIP_WITHOUT_ROMS(boot(2));
    sound_start();
    cpc_settings.snd_enabled = 0;
    const uint8_t* before = sound_write_ptr;
    const wav_file w = capture(400000);
    EXPECT_EQ(sound_write_ptr, before);
    EXPECT_TRUE(w.samples.empty());
}

}  // namespace
