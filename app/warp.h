// Warp: the emulation runs as fast as the host allows, without the speed
// limiter's waits and without sound, while any of its reasons holds:
//
//   the End key is held (both keyboard modes)       buttons_warp_key_held
//   a button mapped to C_WARP is held               controls_warp_held
//   "Fast loading" and a typed command plays        typed_text_active
//   "Fast loading" and the disc drive's motor runs  fdc_state.motor
//
// The reasons are one table (warp.cpp): a new one is a row. The frame
// handler asks warp_wanted once per frame end; while it holds, the audio
// device is paused (no sample reaches it) and a frame is shown only when
// WARP_PRESENT_MS of host time have passed since the last one shown. On the
// virtual clock (headless runs) the limiter's waits cost nothing anyway:
// there warp keeps the pace and shows every frame, so scripted runs keep
// their emulated timing.
//
// Entry points: warp_wanted, warp_reason_now.
#pragma once
#include <cstdint>

constexpr uint32_t WARP_PRESENT_MS = 20;  // while warping, frames shown at most this often

// True while any reason holds.
bool warp_wanted();
// The first reason that holds, as a short text, or null.
const char* warp_reason_now();
