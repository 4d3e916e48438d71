// Warp: the reasons to run unthrottled and the user's key that stops them
// (see warp.h). A new reason is one function and one row of warp_reasons.
#include "app/warp.h"

#include <cstddef>

#include "chipset/audio.h"
#include "core/settings.h"
#include "host/buttons.h"
#include "host/clock.h"
#include "storage/tape.h"

namespace {

struct warp_reason {
    bool (*holds)();  // the condition, looked at every frame end: cheap
    bool key_stops;   // the user's key puts the reason aside
};

// A tape moving (PLAY down, the motor on) with "Fast loading" on.
bool tape_loading() { return cpc_settings.fast_loading && tape_running(); }

constexpr warp_reason warp_reasons[] = {
    {tape_loading, true},
};
constexpr size_t REASON_COUNT = sizeof warp_reasons / sizeof warp_reasons[0];

struct reason_state {
    bool aside;          // put aside by the user's key while it held
    uint64_t lapsed_us;  // emulated time since its condition last held
};

reason_state reasons[REASON_COUNT];
bool warping;           // the last frame end warped
uint32_t presented_ms;  // host time of the last presentation while warping

// A button or key pressed in this frame's poll, or any button held.
bool user_input() { return button_state.last_mask != 0 || (button_state.event_taken && button_state.press_taken); }

}  // namespace

bool warp_wanted()
{
    for (size_t i = 0; i < REASON_COUNT; ++i)
        if (!reasons[i].aside && warp_reasons[i].holds()) return true;
    return false;
}

bool warp_frame(uint64_t emulated_us)
{
    const bool input = user_input();
    for (size_t i = 0; i < REASON_COUNT; ++i) {
        reason_state& r = reasons[i];
        if (warp_reasons[i].holds()) {
            r.lapsed_us = 0;
            if (input && warp_reasons[i].key_stops) r.aside = true;
        } else if (r.aside) {
            r.lapsed_us += emulated_us;
            if (r.lapsed_us >= WARP_REARM_US) r.aside = false;
        }
    }
    const bool wanted = warp_wanted();
    if (wanted) {
        if (!warping) presented_ms = clock_ticks_ms();  // the first warped presentation comes a period on
        audio_pause();
    } else if (warping) {
        audio_resume();
    }
    warping = wanted;
    return wanted;
}

bool warp_present_due() { return clock_ticks_ms() - presented_ms >= WARP_PRESENT_MS; }

void warp_presented() { presented_ms = clock_ticks_ms(); }

void warp_reset()
{
    for (reason_state& r : reasons) r = reason_state{};
    warping = false;
}
