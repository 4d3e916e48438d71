// The program's clock. Everything that reads time (frame pacing, button time
// stamps, menus' waits, delays) goes through these functions instead of
// SDL_GetTicks / SDL_Delay, so that a headless run can use a virtual clock
// (CPC_CLOCK=virtual): it starts at 0, a delay advances it to its end at
// once, and every other read advances it a little, deterministically.
#pragma once
#include <cstdint>

uint32_t clock_ticks_ms();          // milliseconds, as SDL_GetTicks
uint32_t clock_micros();            // microseconds, wrapping at 32 bits
void clock_delay_ms(uint32_t ms);   // as SDL_Delay
// Waits until the millisecond clock reaches deadline_ms and returns the time
// then (now, when it is already past). Real clock: a busy wait on the
// milliseconds (the frame pacing never sleeps). Virtual clock: the time moves
// to the deadline at once.
uint32_t clock_wait_until_ms(uint32_t deadline_ms);
// Virtual clock: moves it on by us, the emulated time of frames that nothing
// paced (the speed limiter off), so the program's time keeps up with the
// machine's. Real clock: nothing (host time passes by itself).
void clock_advance_emulated_us(uint64_t us);
bool clock_is_virtual();
