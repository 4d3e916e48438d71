// Warp: the emulation runs as fast as the host allows, its picture presented
// at a low rate and the sound device paused, while one of its reasons holds:
//
//   the End key is held (both keyboard modes)         buttons_warp_key_held
//   a button mapped to C_WARP is held                 controls_warp_held
//   "Fast loading" and a typed command plays          typed_text_active
//   "Fast loading" and the disc drive's motor runs    fdc_state.motor
//   "Fast loading" and a tape moves (PLAY, motor on)  tape_running
//
// The reasons are one table (warp.cpp): a new one is a row. The emulated
// machine does exactly what it does at real speed; only the host's waits,
// presentations and sound go.
//
// The user's key stops the reasons the user did not ask for (the disc motor,
// the tape): a button or key pressed or held while one holds puts it aside
// until its condition has lapsed for WARP_REARM_US of emulated time. The
// firmware stops a tape's motor only for moments between blocks, so one
// press stops the fast loading of a whole load, and of an endless tape (or of
// a game that keeps the disc motor running); the next load warps again.
//
// The virtual clock (headless runs): its waits cost nothing, so warping there
// would only make a script's milliseconds cover more emulated time. Warp keeps
// the pace there and shows every frame (scripts keep their emulated timing),
// except for a tape, whose minutes of loading are what scripts and tests of
// tapes need to get through.
//
// Wiring: frame_end_handler (app/startup.cpp) calls warp_frame once per frame
// end, after the controls step, and warp_present_due / warp_presented around
// its presentation.
//
// Entry points: warp_frame, warp_wanted, warp_reason_now, warp_present_due,
// warp_presented, warp_reset.
#pragma once
#include <cstdint>

constexpr uint64_t WARP_REARM_US = 1000000;  // a reason put aside by a key comes back after lapsing this long
constexpr uint32_t WARP_PRESENT_MS = 100;    // while warping, at most one presentation per this much host time

enum class warp_mode : uint8_t {
    none,    // real speed
    paced,   // warping on the virtual clock: the sound paused, the pace kept
    free,    // warping: no waits, few presentations, no sound
};

// One frame end, emulated_us after the previous one: the reasons brought up
// to date with the user's input of this frame, the sound device paused while
// warping (again each frame: a menu resumes it) and resumed when warping
// ends.
warp_mode warp_frame(uint64_t emulated_us);
// True when some reason holds and has not been put aside.
bool warp_wanted();
// The first such reason, as a short text ("warp key", "tape", ...), or null.
const char* warp_reason_now();
// While warping freely: true when WARP_PRESENT_MS of host time have passed
// since the last presentation (warp_presented).
bool warp_present_due();
void warp_presented();
// Every reason back in play, not warping (start-up and tests).
void warp_reset();
