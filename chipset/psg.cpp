#include "chipset/psg.h"

#include <cmath>

#include "chipset/audio.h"
#include "core/settings.h"

psg_registers psg_state;
uint64_t snd_cycles_per_sample;

namespace {

constexpr uint32_t NOISE_LFSR_START = 0xFFFF;
constexpr uint32_t NOISE_LFSR_MASK = 0x1FFFF;   // 17 bits
constexpr uint16_t TONE_CONSTANT_MAX = 4;       // fixed volume and a period up to this: constant level
constexpr double FIXED_ONE = 4294967296.0;      // 2^32, one in 32.32 fixed point

// The chip's measured output levels for volumes 0..15.
constexpr int32_t amplitude_table[16] = {
    0,     836,   1212,  1773,  2619,  3875,  5397,  8823,
    10392, 16706, 23339, 29292, 36969, 46421, 55195, 65535,
};

// Channel weights A, B, C: A left, B centre, C right.
constexpr int32_t PAN_LEFT[PSG_CHANNELS] = {255, 170, 13};
constexpr int32_t PAN_RIGHT[PSG_CHANNELS] = {13, 170, 255};
constexpr int32_t VOLUME_SCALE = 100;

// Largest sample per output width, times 255 (the weights' scale).
constexpr int32_t FULL_SCALE_8BIT = 32385;     // 127 x 255
constexpr int32_t FULL_SCALE_16BIT = 8355585;  // 32767 x 255

// Envelope steps, one call per envelope period. The level is
// envelope_counter 0..31; envelope_first_period is the direction or hold flag.
int32_t& env_counter() { return psg_state.envelope_counter; }
uint8_t& env_first() { return psg_state.envelope_first_period; }

void shape_fall_hold_low()
{
    if (!env_first()) return;
    if (--env_counter() <= 0) {
        env_counter() = 0;
        env_first() = 0;
    }
}

void shape_rise_then_low()
{
    if (!env_first()) return;
    if (++env_counter() >= 32) {
        env_counter() = 0;
        env_first() = 0;
    }
}

void shape_saw_down() { env_counter() = (env_counter() - 1) & 31; }

void shape_triangle_down()
{
    if (env_first()) {
        if (--env_counter() < 0) {
            env_counter() = 0;
            env_first() = 0;
        }
    } else if (++env_counter() >= 32) {
        env_counter() = 31;
        env_first() = 1;
    }
}

void shape_fall_hold_high()
{
    if (!env_first()) return;
    if (--env_counter() < 0) {
        env_counter() = 31;
        env_first() = 0;
    }
}

void shape_saw_up() { env_counter() = (env_counter() + 1) & 31; }

void shape_rise_hold_high()
{
    if (!env_first()) return;
    if (++env_counter() >= 32) {
        env_counter() = 31;
        env_first() = 0;
    }
}

void shape_triangle_up()
{
    if (env_first()) {
        if (++env_counter() >= 32) {
            env_counter() = 31;
            env_first() = 0;
        }
    } else if (--env_counter() < 0) {
        env_counter() = 0;
        env_first() = 1;
    }
}

// R13 (shape bits: continue, attack, alternate, hold) -> step function.
constexpr void (*shape_steps[16])() = {
    shape_fall_hold_low,   // 0  \___
    shape_fall_hold_low,   // 1  \___
    shape_fall_hold_low,   // 2  \___
    shape_fall_hold_low,   // 3  \___
    shape_rise_then_low,   // 4  /___
    shape_rise_then_low,   // 5  /___
    shape_rise_then_low,   // 6  /___
    shape_rise_then_low,   // 7  /___
    shape_saw_down,        // 8  \\\\ falling saw
    shape_fall_hold_low,   // 9  \___
    shape_triangle_down,   // 10 \/\/ triangle, starting downwards
    shape_fall_hold_high,  // 11 \''' falls, then holds the top
    shape_saw_up,          // 12 //// rising saw
    shape_rise_hold_high,  // 13 /''' rises, then holds the top
    shape_triangle_up,     // 14 /\/\ triangle, starting upwards
    shape_rise_then_low,   // 15 /___
};

// Shapes 8, 10, 12 and 14 step for ever; the others hold once their first
// period is over, and a step then changes nothing.
constexpr bool shape_repeats(uint8_t shape) { return (shape & 0x09) == 0x08; }

constexpr uint64_t NEVER = ~uint64_t(0);
constexpr uint8_t FOLLOW_NOISE = 1u << PSG_GEN_NOISE;
constexpr uint8_t FOLLOW_ENVELOPE = 1u << PSG_GEN_ENVELOPE;

// The noise register's step as an affine map over GF(2): bit i of the result
// is the XOR of the column bits of the set bits of the state, and the constant.
struct lfsr_map {
    uint32_t column[17];
    uint32_t constant;
};

constexpr uint32_t lfsr_linear(const lfsr_map& m, uint32_t state)
{
    uint32_t out = 0;
    for (int i = 0; i < 17; ++i)
        if (state >> i & 1) out ^= m.column[i];
    return out;
}

constexpr uint32_t lfsr_apply(const lfsr_map& m, uint32_t state) { return lfsr_linear(m, state) ^ m.constant; }

// lfsr_jump[j]: 2^j steps of the noise register.
struct lfsr_jumps {
    lfsr_map map[64];
};

constexpr lfsr_jumps lfsr_jumps_build()
{
    lfsr_jumps j{};
    // One step: shift left, new bit 0 = bit 13 ^ bit 16 ^ 1.
    for (int i = 0; i < 17; ++i)
        j.map[0].column[i] = (i < 16 ? 1u << (i + 1) : 0u) | ((i == 13 || i == 16) ? 1u : 0u);
    j.map[0].constant = 1;
    for (int k = 1; k < 64; ++k) {
        const lfsr_map& f = j.map[k - 1];
        for (int i = 0; i < 17; ++i) j.map[k].column[i] = lfsr_linear(f, f.column[i]);
        j.map[k].constant = lfsr_apply(f, f.constant);
    }
    return j;
}

constexpr lfsr_jumps lfsr_jump = lfsr_jumps_build();

inline uint32_t lfsr_step(uint32_t l) { return ((l << 1) | (((l >> 13) ^ (l >> 16) ^ 1) & 1)) & NOISE_LFSR_MASK; }

// The noise register k steps on.
uint32_t lfsr_advance(uint32_t l, uint64_t k)
{
    if (k < 32) {
        while (k--) l = lfsr_step(l);
        return l;
    }
    for (int j = 0; k; ++j, k >>= 1)
        if (k & 1) l = lfsr_apply(lfsr_jump.map[j], l);
    return l;
}

// k envelope steps of the current shape. A holding shape stops changing; a
// repeating one comes round every 64 steps once its position is 0..31.
void envelope_advance(psg_synth_registers& s, uint64_t k)
{
    const bool repeats = s.envelope_repeats;
    while (k) {
        if (!repeats && !psg_state.envelope_first_period) return;
        if (repeats && k > 64 && uint32_t(psg_state.envelope_counter) < 32) k %= 64;
        if (!k) return;
        s.env_shape_step();
        --k;
    }
}

constexpr psg_synth_registers initial_synth_state()
{
    psg_synth_registers s{};
    s.noise_lfsr = NOISE_LFSR_START;
    s.env_shape_step = shape_fall_hold_low;
    s.volume_scale = VOLUME_SCALE;
    for (int g = 0; g < PSG_GENERATORS; ++g) s.edge_interval[g] = 1;
    s.edge_interval[PSG_GEN_NOISE] = 2;
    for (int g = 0; g < PSG_GENERATORS; ++g) {
        s.edge_next[g] = s.edge_interval[g];
        s.edge_due[g] = NEVER;
    }
    s.next_edge = NEVER;
    return s;
}

// The mixer's register-derived inputs of channel c.
void channel_update(int c)
{
    psg_synth_registers& s = psg_synth_state;
    s.tone_constant[c] = uint8_t(!s.tone_enabled[c] || (s.fixed_volume[c] && s.tone_period[c] <= TONE_CONSTANT_MAX));
    s.fixed_index[c] = uint8_t(2 * (psg_state.regs[PSG_R_VOLUME_A + c] & 0x0F) + 1);
    const uint8_t bit = uint8_t(1u << c);
    s.constant_bits = uint8_t(s.tone_constant[c] ? s.constant_bits | bit : s.constant_bits & ~bit);
    s.noise_bits = uint8_t(s.noise_enabled[c] ? s.noise_bits | bit : s.noise_bits & ~bit);
    s.fixed_bits = uint8_t(s.fixed_volume[c] ? s.fixed_bits | bit : s.fixed_bits & ~bit);
}

// The mixer's output from the current levels and outputs: a channel is on
// when its tone side is (output high, or constant) and, with noise enabled,
// the noise output is high.
inline uint64_t mix_now(const psg_synth_registers& s)
{
    const uint32_t tone_on = uint32_t(s.tone_bits) | s.constant_bits;
    const uint32_t noise_gate = (s.noise_lfsr >> 16) & 1 ? 7u : ~uint32_t(s.noise_bits) & 7u;
    return s.level_sum[tone_on & noise_gate];
}

// level_sum after a change of the levels.
inline void level_sums(psg_synth_registers& s)
{
    const uint64_t a = s.level[0], b = s.level[1], c = s.level[2];
    s.level_sum[0] = 0;
    s.level_sum[1] = a;
    s.level_sum[2] = b;
    s.level_sum[3] = a + b;
    s.level_sum[4] = c;
    s.level_sum[5] = a + c;
    s.level_sum[6] = b + c;
    s.level_sum[7] = a + b + c;
}

inline uint64_t earliest_edge(const psg_synth_registers& s)
{
    uint64_t m = s.edge_due[0];
    for (int g = 1; g < PSG_GENERATORS; ++g) m = s.edge_due[g] < m ? s.edge_due[g] : m;
    return m;
}

inline void envelope_levels(psg_synth_registers& s)
{
    const uint32_t index = uint32_t(psg_state.envelope_counter) & 31;
    for (int c = 0; c < PSG_CHANNELS; ++c)
        if ((s.envelope_bits >> c) & 1) s.level[c] = s.level_pair[c][index];
    level_sums(s);
}

// Generator g brought up to the current tick when its edges are due (a
// followed generator never is): the edges since, in closed form.
void generator_catch_up(psg_synth_registers& s, int g)
{
    const uint64_t now = s.ticks;
    if (s.edge_next[g] > now) return;
    const uint64_t interval = s.edge_interval[g];
    const uint64_t k = (now - s.edge_next[g]) / interval + 1;  // edges in (.., now]
    const uint64_t last = s.edge_next[g] + (k - 1) * interval;
    s.edge_next[g] = last + interval;
    if (g < PSG_CHANNELS) {
        s.tone_bits = uint8_t(s.tone_bits ^ ((k & 1) << g));
        s.edge_origin[g] = last;
    } else if (g == PSG_GEN_NOISE) {
        s.noise_lfsr = lfsr_advance(s.noise_lfsr, k);
        s.edge_origin[g] = last;
    } else {
        envelope_advance(s, k);
        s.edge_origin[g] = last - 1;
    }
}

void generators_catch_up(psg_synth_registers& s, uint8_t which)
{
    for (int g = 0; g < PSG_GENERATORS; ++g)
        if ((which >> g) & 1) generator_catch_up(s, g);
}

constexpr uint8_t ALL_GENERATORS = (1u << PSG_GENERATORS) - 1;

// Everything the synthesizer derives from the registers and the generator
// state: the levels, which generators are followed (those that start being
// followed are brought up to date first), the output and the next edge.
void mixer_derive(psg_synth_registers& s)
{
    uint8_t sounding = s.envelope_audible & uint8_t(~s.fixed_bits);
    for (int c = 0; c < PSG_CHANNELS; ++c) {
        if (!((s.fixed_bits >> c) & 1)) continue;
        s.level[c] = s.level_pair[c][s.fixed_index[c]];
        if (s.level[c]) sounding = uint8_t(sounding | 1u << c);
    }
    const uint8_t envelope = sounding & uint8_t(~s.fixed_bits);
    uint8_t followed = sounding & uint8_t(~s.constant_bits);
    if (sounding & s.noise_bits) followed |= FOLLOW_NOISE;
    if (envelope) followed |= FOLLOW_ENVELOPE;
    const uint8_t starting = followed & uint8_t(~s.followed);
    if (starting) generators_catch_up(s, starting);
    // An envelope that holds changes nothing more.
    if (!s.envelope_repeats && !psg_state.envelope_first_period) followed &= uint8_t(~FOLLOW_ENVELOPE);

    const uint32_t env_index = uint32_t(psg_state.envelope_counter) & 31;
    for (int c = 0; c < PSG_CHANNELS; ++c)
        if (!((s.fixed_bits >> c) & 1)) s.level[c] = s.level_pair[c][env_index];
    s.envelope_bits = envelope;
    s.followed = followed;
    for (int g = 0; g < PSG_GENERATORS; ++g) s.edge_due[g] = (followed >> g) & 1 ? s.edge_next[g] : NEVER;
    level_sums(s);
    s.mix = mix_now(s);
    s.next_edge = earliest_edge(s);
}

// The edges of tick e: toggles, the noise shift, the envelope step; then the
// new output and the next edge. Only the followed generators have edges
// here; the others catch up when they are needed.
inline void edges_run(psg_synth_registers& s, uint64_t e)
{
    for (int c = 0; c < PSG_CHANNELS; ++c) {
        if (s.edge_due[c] != e) continue;
        s.tone_bits = uint8_t(s.tone_bits ^ (1u << c));
        s.edge_origin[c] = e;
        s.edge_due[c] = s.edge_next[c] = e + s.edge_interval[c];
    }
    if (s.edge_due[PSG_GEN_NOISE] == e) {
        s.noise_lfsr = lfsr_step(s.noise_lfsr);
        s.edge_origin[PSG_GEN_NOISE] = e;
        s.edge_due[PSG_GEN_NOISE] = s.edge_next[PSG_GEN_NOISE] = e + s.edge_interval[PSG_GEN_NOISE];
    }
    if (s.edge_due[PSG_GEN_ENVELOPE] == e) {
        s.env_shape_step();
        s.edge_origin[PSG_GEN_ENVELOPE] = e - 1;
        s.edge_due[PSG_GEN_ENVELOPE] = s.edge_next[PSG_GEN_ENVELOPE] = e + s.edge_interval[PSG_GEN_ENVELOPE];
        envelope_levels(s);
        if (!s.envelope_repeats && !psg_state.envelope_first_period) {
            // The shape holds from now on: its steps change nothing.
            s.followed &= uint8_t(~FOLLOW_ENVELOPE);
            s.edge_due[PSG_GEN_ENVELOPE] = NEVER;
        }
    }
    s.mix = mix_now(s);
    s.next_edge = earliest_edge(s);
}

// The ticks of a sample with edges in it, up to tick end: the output's sum
// over them, main | right << 32.
inline uint64_t ticks_with_edges(psg_synth_registers& s, uint64_t end)
{
    uint64_t sum = 0, t = s.ticks;
    while (s.next_edge <= end) {
        const uint64_t e = s.next_edge;
        sum += s.mix * (e - 1 - t);
        t = e - 1;
        edges_run(s, e);
    }
    sum += s.mix * (end - t);
    s.ticks = end;
    return sum;
}

// A 16-bit stereo sample and a 16-bit mono one, stored whole (the buffers
// are the allocator's, and every sample of a format lies at a multiple of its
// size from the start, so each is aligned): on the handheld's ARMv5 a copy of
// unknown alignment would be a call to memcpy per sample.
typedef uint32_t sample_word __attribute__((may_alias));
typedef uint16_t sample_half __attribute__((may_alias));

// Stores one sample in the format and hands the buffer over when it is full.
template <bool STEREO, bool SIXTEEN>
inline void sample_store(uint32_t main, uint32_t right)
{
    uint8_t* out = sound_write_ptr;
    if (STEREO) {
        if (SIXTEEN) {
            *reinterpret_cast<sample_word*>(out) = (main & 0xFFFF) | (right << 16);  // left low, right high
            out += 4;
        } else {
            out[0] = uint8_t(main - 128);
            out[1] = uint8_t(right - 128);
            out += 2;
        }
    } else if (SIXTEEN) {
        *reinterpret_cast<sample_half*>(out) = uint16_t(main);
        out += 2;
    } else {
        *out++ = uint8_t(main - 128);
    }
    sound_write_ptr = out;
    if (out >= sound_write_end) sound_buffers_swap();
}

// x / n without a division, which ARMv5 does in a library call: with
// m = floor((2^32 - 1) / n), x m / 2^32 lies in (x / n - 1, x / n), so its
// floor is the quotient or one less, and the remainder tells which. Ticks per
// sample beyond the table divide.
constexpr uint32_t RECIPROCAL_TICKS = 64;
struct reciprocal_table {
    uint32_t m[RECIPROCAL_TICKS + 1];  // floor((2^32 - 1) / n) for n 1..64; m[0] unused
};
constexpr reciprocal_table reciprocals_build()
{
    reciprocal_table t{};
    for (uint32_t n = 1; n <= RECIPROCAL_TICKS; ++n) t.m[n] = UINT32_MAX / n;
    return t;
}
constexpr reciprocal_table tick_reciprocals = reciprocals_build();

inline uint32_t ticks_divide(uint32_t x, uint32_t n)
{
    if (n > RECIPROCAL_TICKS) return x / n;
    uint32_t q = uint32_t((uint64_t(x) * tick_reciprocals.m[n]) >> 32);
    if (x - q * n >= n) ++q;
    return q;
}

// A sample with edges in it: the average of its ticks.
template <bool STEREO, bool SIXTEEN>
[[gnu::noinline]] void sample_with_edges(psg_synth_registers& s, uint64_t end, uint32_t ticks)
{
    const uint64_t sum = ticks_with_edges(s, end);
    const uint32_t n = ticks ? ticks : 1;  // every rate gives at least two ticks per sample
    sample_store<STEREO, SIXTEEN>(ticks_divide(uint32_t(sum), n), STEREO ? ticks_divide(uint32_t(sum >> 32), n) : 0);
}

// One output sample: the ticks owed, the average output, the store. Without
// an edge in the sample its average is the output as it stands.
template <bool STEREO, bool SIXTEEN>
inline void sample_make(psg_synth_registers& s)
{
    const uint32_t ticks = uint32_t(s.tick_acc >> 32);
    s.tick_acc = (s.tick_acc & 0xFFFFFFFFu) + s.tick_step;
    const uint64_t end = s.ticks + ticks;
    if (__builtin_expect(end >= s.next_edge || !ticks, 0)) return sample_with_edges<STEREO, SIXTEEN>(s, end, ticks);
    s.ticks = end;
    sample_store<STEREO, SIXTEEN>(uint32_t(s.mix), uint32_t(s.mix >> 32));
}

template <bool STEREO, bool SIXTEEN>
void synth()
{
    sample_make<STEREO, SIXTEEN>(psg_synth_state);
}

// n samples. Between edges every sample is the same output: those runs only
// count the ticks and store the same value, up to the buffer's end.
template <bool STEREO, bool SIXTEEN>
void synth_batch(uint32_t n)
{
    psg_synth_registers& s = psg_synth_state;
    constexpr uint32_t FRAME = (STEREO ? 2u : 1u) * (SIXTEEN ? 2u : 1u);
    while (n) {
        const uint32_t first = uint32_t(s.tick_acc >> 32);
        if (s.ticks + first >= s.next_edge || !first) {  // an edge in the next sample
            sample_make<STEREO, SIXTEEN>(s);
            --n;
            continue;
        }
        const uint32_t room = uint32_t(sound_write_end - sound_write_ptr) / FRAME;
        const uint32_t run = n < room ? n : room;
        const uint32_t main = uint32_t(s.mix), right = uint32_t(s.mix >> 32);
        uint64_t acc = s.tick_acc, t = s.ticks;
        const uint64_t step = s.tick_step, edge = s.next_edge;
        uint8_t* out = sound_write_ptr;
        uint32_t done = 0;
        for (; done < run; ++done) {
            const uint32_t ticks = uint32_t(acc >> 32);
            const uint64_t end = t + ticks;
            if (end >= edge || !ticks) break;
            acc = (acc & 0xFFFFFFFFu) + step;
            t = end;
            if (STEREO && SIXTEEN) {
                *reinterpret_cast<sample_word*>(out) = (main & 0xFFFF) | (right << 16);
            } else if (STEREO) {
                out[0] = uint8_t(main - 128);
                out[1] = uint8_t(right - 128);
            } else if (SIXTEEN) {
                *reinterpret_cast<sample_half*>(out) = uint16_t(main);
            } else {
                out[0] = uint8_t(main - 128);
            }
            out += FRAME;
        }
        s.tick_acc = acc;
        s.ticks = t;
        sound_write_ptr = out;
        n -= done;
        if (out >= sound_write_end) {
            sound_buffers_swap();
        } else if (n) {
            sample_make<STEREO, SIXTEEN>(s);  // a sample with an edge, or one the buffer has no whole room for
            --n;
        }
    }
}

void synth_silent() {}
void synth_batch_silent(uint32_t) {}

// Level tables for the current format and snd_volume (see the header).
void level_tables_build()
{
    psg_synth_registers& s = psg_synth_state;
    const bool stereo = cpc_settings.snd_stereo != 0;
    int32_t weight_main[PSG_CHANNELS], weight_right[PSG_CHANNELS];
    int32_t sum_left = 0, sum_right = 0;
    for (int c = 0; c < PSG_CHANNELS; ++c) {
        sum_left += s.pan_left[c];
        sum_right += s.pan_right[c];
        weight_main[c] = stereo ? s.pan_left[c] : s.pan_left[c] + s.pan_right[c];
        weight_right[c] = s.pan_right[c];
    }
    int32_t h = stereo ? (sum_left > sum_right ? sum_left : sum_right) : sum_left + sum_right;
    if (h == 0) h = 1;
    const double r = double((cpc_settings.snd_16bit ? FULL_SCALE_16BIT : FULL_SCALE_8BIT) / h);

    int32_t volume = cpc_settings.snd_volume;
    if (volume < 0) volume = 0;
    if (volume > 100) volume = 100;
    const int32_t scale = s.volume_scale ? s.volume_scale : VOLUME_SCALE;
    const double factor = std::exp(volume * std::log(2.0) / scale) - 1.0;

    auto level = [r, factor](int32_t w, int32_t amplitude) {
        const long weighted = std::lrint(w / 255.0 * amplitude);
        const long unscaled = std::lrint(double(weighted) / 65535.0 * r);
        return int32_t(std::lrint(double(unscaled) * factor));
    };
    for (int i = 0; i < 16; ++i) {
        for (int c = 0; c < PSG_CHANNELS; ++c) {
            s.level_main[c][2 * i] = s.level_main[c][2 * i + 1] = level(weight_main[c], amplitude_table[i]);
            s.level_right[c][2 * i] = s.level_right[c][2 * i + 1] = level(weight_right[c], amplitude_table[i]);
        }
    }
    s.envelope_audible = 0;
    for (int c = 0; c < PSG_CHANNELS; ++c) {
        for (int i = 0; i < PSG_LEVELS; ++i)
            s.level_pair[c][i] = uint32_t(s.level_main[c][i]) | (stereo ? uint64_t(uint32_t(s.level_right[c][i])) << 32 : 0);
        if (s.level_pair[c][PSG_LEVELS - 1]) s.envelope_audible = uint8_t(s.envelope_audible | 1u << c);  // the loudest
    }
}

}  // namespace

psg_synth_registers psg_synth_state = initial_synth_state();
void (*psg_synth)() = synth_silent;

namespace {

void (*psg_synth_batch)(uint32_t) = synth_batch_silent;

// A period counter that counts up from its origin: where it stands now.
uint32_t count_now(const psg_synth_registers& s, int g) { return uint32_t(s.ticks - s.edge_origin[g]); }

// Tone c's period changed: from the counter c0, the toggle comes at the first
// tick whose count c0 + k reaches the period (at the next tick when it is
// already there), then every period (0 as 1).
void tone_schedule(psg_synth_registers& s, int c)
{
    const uint32_t count = count_now(s, c), period = s.tone_period[c];
    s.edge_next[c] = s.ticks + (period > count ? period - count : 1);
    s.edge_interval[c] = period ? period : 1;
}

// The noise register steps at the first even count that reaches 2 x R6, then
// every 2 x R6 ticks (R6 = 0 as 1).
void noise_schedule(psg_synth_registers& s)
{
    const uint32_t count = count_now(s, PSG_GEN_NOISE), twice = 2u * psg_state.regs[PSG_R_NOISE_PERIOD];
    uint32_t target = twice > count + 1 ? twice : count + 1;
    target += target & 1;
    s.edge_next[PSG_GEN_NOISE] = s.ticks + (target - count);
    s.edge_interval[PSG_GEN_NOISE] = twice ? twice : 2;
}

// The envelope steps at the tick after its counter has come back to 0: the
// counter counts from 1 after a step and returns to 0 when it reaches the
// period (0 as 1).
void envelope_schedule(psg_synth_registers& s)
{
    const uint64_t now = s.ticks;
    const uint32_t period = s.env_period;
    s.edge_interval[PSG_GEN_ENVELOPE] = period ? period : 1;
    if (s.edge_next[PSG_GEN_ENVELOPE] == now + 1) return;  // the counter is 0: the step is next
    const uint32_t count = count_now(s, PSG_GEN_ENVELOPE);
    s.edge_next[PSG_GEN_ENVELOPE] = now + (period > count ? period - count : 1) + 1;
}

}  // namespace

void psg_synth_samples(uint32_t n) { psg_synth_batch(n); }

void psg_register_write(uint8_t reg, uint8_t value)
{
    psg_synth_registers& s = psg_synth_state;
    if (reg > PSG_R_ENV_SHAPE) return;  // R14, R15: the I/O ports, not stored
    // A period write needs its generator's counter as of now; the others
    // catch up when they start being followed (mixer_derive).
    switch (reg) {
    case 0: case 1: case 2: case 3: case 4: case 5: {
        const int c = reg >> 1;
        generator_catch_up(s, c);
        psg_state.regs[reg] = (reg & 1) ? uint8_t(value & 0x0F) : value;
        s.tone_period[c] = uint16_t(psg_state.regs[2 * c] | psg_state.regs[2 * c + 1] << 8);
        tone_schedule(s, c);
        channel_update(c);
        break;
    }
    case PSG_R_NOISE_PERIOD:
        generator_catch_up(s, PSG_GEN_NOISE);
        psg_state.regs[reg] = value & 0x1F;
        noise_schedule(s);
        break;
    case PSG_R_MIXER:
        psg_state.regs[reg] = value & 0x3F;
        for (int c = 0; c < PSG_CHANNELS; ++c) {
            s.tone_enabled[c] = uint8_t(!(value & (1u << c)));
            s.noise_enabled[c] = uint8_t(!(value & (8u << c)));
            channel_update(c);
        }
        break;
    case 8: case 9: case 10: {
        psg_state.regs[reg] = value & 0x1F;
        const int c = reg - PSG_R_VOLUME_A;
        if (s.fixed_volume[c] && !(value & PSG_VOLUME_ENVELOPE)) {
            // A fixed volume after a fixed volume (sampled sound writes one
            // at a high rate): unless the channel falls silent or starts
            // sounding, only its level changes; the followed generators and
            // the tone side stay as they are.
            const uint8_t index = uint8_t(2 * (value & 0x0F) + 1);
            const uint64_t level = s.level_pair[c][index];
            if ((level != 0) == (s.level[c] != 0)) {
                s.fixed_index[c] = index;
                s.level[c] = level;
                level_sums(s);
                s.mix = mix_now(s);
                return;
            }
        }
        s.fixed_volume[c] = uint8_t(!(value & PSG_VOLUME_ENVELOPE));
        channel_update(c);
        break;
    }
    case PSG_R_ENV_FINE: case PSG_R_ENV_COARSE:
        generator_catch_up(s, PSG_GEN_ENVELOPE);
        psg_state.regs[reg] = value;
        s.env_period = uint32_t(psg_state.regs[PSG_R_ENV_FINE] | psg_state.regs[PSG_R_ENV_COARSE] << 8);
        envelope_schedule(s);
        break;
    default:  // R13: the envelope starts afresh, its steps so far do not matter
        psg_state.regs[reg] = value & 0x0F;
        psg_state.envelope_first_period = 1;
        psg_state.envelope_counter = (value & PSG_SHAPE_ATTACK) ? -1 : 32;
        s.env_shape_step = shape_steps[value & 0x0F];
        s.envelope_repeats = shape_repeats(value & 0x0F);
        s.edge_origin[PSG_GEN_ENVELOPE] = s.ticks;  // the counter is 0: a step at the next tick
        s.edge_next[PSG_GEN_ENVELOPE] = s.ticks + 1;
        break;
    }
    mixer_derive(s);
}

void psg_sync()
{
    psg_synth_registers& s = psg_synth_state;
    generators_catch_up(s, ALL_GENERATORS);
    mixer_derive(s);
}

void psg_timing_update()
{
    psg_synth_registers& s = psg_synth_state;
    int32_t index = cpc_settings.snd_playback_rate;
    if (index < 0 || index > 3) index = 2;
    int32_t speed = cpc_settings.speed;
    if (speed < 2) speed = 2;
    if (speed > 32) speed = 32;
    const double rate = snd_rate_table[index];
    snd_cycles_per_sample = uint64_t(std::llrint(25.0 * speed * 40000.0 / rate * FIXED_ONE));
    s.tick_step = uint64_t(std::llrint(3.125 / (25.0 * speed) * double(snd_cycles_per_sample)));
    s.tick_acc = s.tick_step;
}

void psg_init()
{
    psg_synth_registers& s = psg_synth_state;
    for (int c = 0; c < PSG_CHANNELS; ++c) {
        s.pan_left[c] = PAN_LEFT[c];
        s.pan_right[c] = PAN_RIGHT[c];
    }
    s.volume_scale = VOLUME_SCALE;
    level_tables_build();
    psg_timing_update();
    psg_reset();

    const bool stereo = cpc_settings.snd_stereo != 0, sixteen = cpc_settings.snd_16bit != 0;
    psg_synth = stereo ? (sixteen ? synth<true, true> : synth<true, false>)
                       : (sixteen ? synth<false, true> : synth<false, false>);
    psg_synth_batch = stereo ? (sixteen ? synth_batch<true, true> : synth_batch<true, false>)
                             : (sixteen ? synth_batch<false, true> : synth_batch<false, false>);
    for (uint8_t r = 0; r < 16; ++r) psg_register_write(r, psg_state.regs[r]);
}

uint32_t psg_ticks_divide(uint32_t x, uint32_t n) { return ticks_divide(x, n); }

void psg_reset()
{
    psg_synth_registers& s = psg_synth_state;
    generator_catch_up(s, PSG_GEN_ENVELOPE);  // the envelope position is kept: its steps so far count
    const uint64_t now = s.ticks;
    for (int g = 0; g < PSG_GENERATORS; ++g) s.edge_origin[g] = now;
    s.tone_bits = 0;
    for (int c = 0; c < PSG_CHANNELS; ++c) tone_schedule(s, c);
    s.noise_lfsr = NOISE_LFSR_START;
    noise_schedule(s);
    s.edge_next[PSG_GEN_ENVELOPE] = now + 1;
    mixer_derive(s);
}
