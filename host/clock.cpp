// The program's clock: real SDL time, or a virtual clock for headless runs.
//
// The mode is chosen once, at the first call of any clock function, from the
// environment variable CPC_CLOCK: "virtual" selects the virtual clock, anything
// else (or nothing) the real one.
//
// Real mode: milliseconds and delays are SDL_GetTicks / SDL_Delay; the
// microsecond clock reads CLOCK_MONOTONIC, counted from its first read and cut
// to 32 bits, so it has the same unit and wrap-around as the button time
// stamps (only differences of two readings are meaningful).
//
// Virtual mode: one 64-bit microsecond counter that starts at 0 and moves only
// when the program looks at it, never with host time:
//   clock_micros      returns the counter, then advances it by 1 us;
//   clock_ticks_ms    returns counter / 1000, then advances it by 10 us, so a
//                     busy wait on the millisecond clock ends after 100 reads
//                     per millisecond;
//   clock_delay_ms    advances it by the whole delay at once;
//   clock_wait_until_ms moves it to the deadline at once (never back);
//   clock_advance_emulated_us advances it by the emulated time of the frames
//                     the speed limiter did not pace (limiter off), so a
//                     script's times are the machine's times then too.
// A run that makes the same calls in the same order therefore sees the same
// times, which makes scripted runs reproducible bit for bit. The counter
// belongs to the main thread (the audio callback never reads the clock), so it
// is a plain integer: a 64-bit std::atomic is not lock-free on ARMv5, whose
// lack of 64-bit exclusive loads and stores sends it through libatomic's locks.
#include "host/clock.h"

#include <SDL/SDL.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

constexpr uint64_t MICROS_READ_STEP_US = 1;   // virtual time one clock_micros read costs
constexpr uint64_t TICKS_READ_STEP_US = 10;   // virtual time one clock_ticks_ms read costs

enum class clock_mode : int { unknown, real, virtual_time };

clock_mode mode = clock_mode::unknown;        // decided at the first call
uint64_t virtual_us = 0;                      // virtual mode: microseconds since start
bool monotonic_started = false;               // real mode: origin of clock_micros taken
uint64_t monotonic_origin_us = 0;             // real mode: CLOCK_MONOTONIC at the first read

clock_mode current_mode()
{
    if (mode == clock_mode::unknown) {
        const char* value = std::getenv("CPC_CLOCK");
        mode = (value && std::strcmp(value, "virtual") == 0) ? clock_mode::virtual_time
                                                             : clock_mode::real;
    }
    return mode;
}

uint64_t monotonic_us()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000000u + uint64_t(now.tv_nsec) / 1000u;
}

}  // namespace

bool clock_is_virtual()
{
    return current_mode() == clock_mode::virtual_time;
}

uint32_t clock_ticks_ms()
{
    if (current_mode() == clock_mode::virtual_time) {
        const uint64_t now = virtual_us;
        virtual_us += TICKS_READ_STEP_US;
        return uint32_t(now / 1000u);
    }
    return SDL_GetTicks();
}

uint32_t clock_micros()
{
    if (current_mode() == clock_mode::virtual_time) {
        const uint64_t now = virtual_us;
        virtual_us += MICROS_READ_STEP_US;
        return uint32_t(now);
    }
    const uint64_t now = monotonic_us();
    if (!monotonic_started) {
        monotonic_started = true;
        monotonic_origin_us = now;
    }
    return uint32_t(now - monotonic_origin_us);
}

void clock_delay_ms(uint32_t ms)
{
    if (current_mode() == clock_mode::virtual_time) {
        virtual_us += uint64_t(ms) * 1000u;
        return;
    }
    SDL_Delay(ms);
}

void clock_advance_emulated_us(uint64_t us)
{
    if (current_mode() == clock_mode::virtual_time) virtual_us += us;
}

uint32_t clock_wait_until_ms(uint32_t deadline_ms)
{
    if (current_mode() == clock_mode::virtual_time) {
        const uint64_t deadline_us = uint64_t(deadline_ms) * 1000u;
        if (virtual_us < deadline_us) virtual_us = deadline_us;
        return uint32_t(virtual_us / 1000u);
    }
    uint32_t now = SDL_GetTicks();
    while (now < deadline_ms) now = SDL_GetTicks();
    return now;
}
