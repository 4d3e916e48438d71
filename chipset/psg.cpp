#include "chipset/psg.h"

#include <cmath>
#include <cstring>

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

constexpr psg_synth_registers initial_synth_state()
{
    psg_synth_registers s{};
    s.noise_lfsr = NOISE_LFSR_START;
    s.env_shape_step = shape_fall_hold_low;
    s.volume_scale = VOLUME_SCALE;
    return s;
}

// The mixer's register-derived inputs of channel c.
void channel_update(int c)
{
    psg_synth_registers& s = psg_synth_state;
    s.tone_constant[c] = uint8_t(!s.tone_enabled[c] || (s.fixed_volume[c] && s.tone_period[c] <= TONE_CONSTANT_MAX));
    s.fixed_index[c] = uint8_t(2 * (psg_state.regs[PSG_R_VOLUME_A + c] & 0x0F) + 1);
}

// One chip tick (1/125,000 s): tones, noise, envelope, then the mixer adds
// each sounding channel's level to the sums.
template <bool STEREO>
inline void chip_tick(psg_synth_registers& s)
{
    for (int c = 0; c < PSG_CHANNELS; ++c) {
        const uint16_t count = uint16_t(s.tone_count[c] + 1);
        if (s.tone_period[c] <= count) {
            s.tone_count[c] = 0;
            s.tone_out[c] ^= 1;
        } else {
            s.tone_count[c] = count;
        }
    }

    const uint16_t noise = uint16_t(s.noise_count + 1);
    if (!(noise & 1) && noise >= 2u * psg_state.regs[PSG_R_NOISE_PERIOD]) {
        s.noise_count = 0;
        const uint32_t l = s.noise_lfsr;
        const uint32_t bit = ((l >> 13) ^ (l >> 16) ^ 1) & 1;
        s.noise_lfsr = ((l << 1) | bit) & NOISE_LFSR_MASK;
    } else {
        s.noise_count = noise;
    }

    if (s.env_count == 0) s.env_shape_step();
    if (++s.env_count >= s.env_period) s.env_count = 0;

    const uint8_t noise_out = uint8_t((s.noise_lfsr >> 16) & 1);
    const uint32_t env_index = uint32_t(psg_state.envelope_counter) & 31;
    for (int c = 0; c < PSG_CHANNELS; ++c) {
        uint8_t on = s.tone_constant[c] | s.tone_out[c];
        if (s.noise_enabled[c]) on &= noise_out;
        if (!on) continue;
        const uint32_t index = s.fixed_volume[c] ? s.fixed_index[c] : env_index;
        s.sum_main += uint32_t(s.level_main[c][index]);
        if (STEREO) s.sum_right += uint32_t(s.level_right[c][index]);
    }
}

// One output sample: the ticks owed, the average level, the store.
template <bool STEREO, bool SIXTEEN>
void synth()
{
    psg_synth_registers& s = psg_synth_state;
    uint32_t ticks = uint32_t(s.tick_acc >> 32);
    s.tick_acc &= 0xFFFFFFFFu;
    for (uint32_t t = 0; t < ticks; ++t) chip_tick<STEREO>(s);
    s.tick_acc += s.tick_step;
    if (ticks == 0) ticks = 1;  // every rate gives at least two ticks per sample

    const uint32_t main = s.sum_main / ticks;
    s.sum_main = 0;
    uint8_t* out = sound_write_ptr;
    if (STEREO) {
        const uint32_t right = s.sum_right / ticks;
        s.sum_right = 0;
        if (SIXTEEN) {
            const uint32_t word = (main & 0xFFFF) | (right << 16);  // left low, right high
            std::memcpy(out, &word, 4);
            out += 4;
        } else {
            out[0] = uint8_t(main - 128);
            out[1] = uint8_t(right - 128);
            out += 2;
        }
    } else if (SIXTEEN) {
        const uint16_t value = uint16_t(main);
        std::memcpy(out, &value, 2);
        out += 2;
    } else {
        *out++ = uint8_t(main - 128);
    }
    sound_write_ptr = out;
    if (out >= sound_write_end) sound_buffers_swap();
}

void synth_silent() {}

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
}

}  // namespace

psg_synth_registers psg_synth_state = initial_synth_state();
void (*psg_synth)() = synth_silent;

void psg_synth_samples(uint32_t n)
{
    while (n--) psg_synth();
}

void psg_register_write(uint8_t reg, uint8_t value)
{
    psg_synth_registers& s = psg_synth_state;
    switch (reg) {
    case 0: case 1: case 2: case 3: case 4: case 5: {
        psg_state.regs[reg] = (reg & 1) ? uint8_t(value & 0x0F) : value;
        const int c = reg >> 1;
        s.tone_period[c] = uint16_t(psg_state.regs[2 * c] | psg_state.regs[2 * c + 1] << 8);
        channel_update(c);
        break;
    }
    case PSG_R_NOISE_PERIOD: psg_state.regs[reg] = value & 0x1F; break;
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
        s.fixed_volume[c] = uint8_t(!(value & PSG_VOLUME_ENVELOPE));
        channel_update(c);
        break;
    }
    case PSG_R_ENV_FINE: case PSG_R_ENV_COARSE:
        psg_state.regs[reg] = value;
        s.env_period = uint32_t(psg_state.regs[PSG_R_ENV_FINE] | psg_state.regs[PSG_R_ENV_COARSE] << 8);
        break;
    case PSG_R_ENV_SHAPE:
        psg_state.regs[reg] = value & 0x0F;
        s.env_count = 0;
        psg_state.envelope_first_period = 1;
        psg_state.envelope_counter = (value & PSG_SHAPE_ATTACK) ? -1 : 32;
        s.env_shape_step = shape_steps[value & 0x0F];
        break;
    default: break;  // R14, R15: the I/O ports, not stored
    }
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
    for (uint8_t r = 0; r < 16; ++r) psg_register_write(r, psg_state.regs[r]);
}

void psg_reset()
{
    psg_synth_registers& s = psg_synth_state;
    for (int c = 0; c < PSG_CHANNELS; ++c) {
        s.tone_count[c] = 0;
        s.tone_out[c] = 0;
    }
    s.noise_count = 0;
    s.noise_lfsr = NOISE_LFSR_START;
    s.env_count = 0;
    s.sum_main = s.sum_right = 0;
}
