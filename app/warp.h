// Warp: the emulation runs unthrottled, its picture presented at a low rate
// and the sound device paused, for as long as a reason to warp holds.
//
// warp_wanted is the one decision, over a list of reasons (warp.cpp's
// warp_reasons, one row each: the condition, and whether the user's key stops
// it). Today there is one: a tape moving (PLAY down and the motor on) with
// the setting "Fast loading" on. The emulated machine does exactly what it
// does at real speed; only the host waits, presentations and sound go.
//
// The user's key stops a stoppable reason: a button or key pressed or held
// while it holds (a press seen by the frame's poll, or a held mask) puts
// that reason aside until its condition has lapsed for WARP_REARM_US of
// emulated time. The firmware stops the tape's motor only for moments
// between blocks, so one press stops the fast loading of a whole load, and
// of an endless tape; the next load, after the program has run a while,
// warps again.
//
// Wiring: frame_end_handler (app/startup.cpp) calls warp_frame once per frame
// end, after the controls step, and warp_present_due / warp_presented around
// its presentation.
//
// Entry points: warp_wanted, warp_frame, warp_present_due, warp_presented,
// warp_reset.
#pragma once
#include <cstdint>

constexpr uint64_t WARP_REARM_US = 1000000;  // a reason put aside by a key comes back after lapsing this long
constexpr uint32_t WARP_PRESENT_MS = 100;    // while warping, at most one presentation per this much host time

// True when some reason to warp holds and has not been put aside.
bool warp_wanted();
// One frame end, emulated_us after the previous one: the reasons brought up
// to date with the user's input of this frame, the sound device paused while
// warping (again each frame: a menu resumes it) and resumed when warping
// ends. Returns warp_wanted().
bool warp_frame(uint64_t emulated_us);
// While warping: true when WARP_PRESENT_MS of host time have passed since the
// last presentation (warp_presented).
bool warp_present_due();
void warp_presented();
// Every reason back in play, not warping (start-up and tests).
void warp_reset();
