// Warp: the table of reasons, and the user's key that puts some aside (see
// warp.h).
#include "app/warp.h"

#include <cstddef>

#include "chipset/audio.h"
#include "controls/key_mapping.h"
#include "core/settings.h"
#include "host/buttons.h"
#include "host/clock.h"
#include "storage/fdc.h"
#include "storage/tape.h"

namespace {

bool fast_loading() { return cpc_settings.fast_loading != 0; }

struct warp_reason {
    const char* name;  // what holds, for messages and tests
    bool (*holds)();   // the condition, looked at every frame end: cheap
    bool key_stops;    // the user's key puts the reason aside
    bool virtual_too;  // warps the virtual clock's pace as well
};

constexpr warp_reason warp_reasons[] = {
    {"warp key", [] { return buttons_warp_key_held(); }, false, false},
    {"warp button", [] { return controls_warp_held(); }, false, false},
    {"typed command", [] { return fast_loading() && typed_text_active() != 0; }, false, false},
    {"disc motor", [] { return fast_loading() && fdc_state.motor != 0; }, true, false},
    {"tape", [] { return fast_loading() && tape_running() != 0; }, true, true},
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

// The first reason that holds and is not aside, or REASON_COUNT.
size_t reason_holding()
{
    for (size_t i = 0; i < REASON_COUNT; ++i)
        if (!reasons[i].aside && warp_reasons[i].holds()) return i;
    return REASON_COUNT;
}

}  // namespace

const char* warp_reason_now()
{
    const size_t i = reason_holding();
    return i < REASON_COUNT ? warp_reasons[i].name : nullptr;
}

bool warp_wanted() { return reason_holding() < REASON_COUNT; }

warp_mode warp_frame(uint64_t emulated_us)
{
    const bool input = user_input();
    bool wanted = false, virtual_pace = false;
    for (size_t i = 0; i < REASON_COUNT; ++i) {
        reason_state& r = reasons[i];
        if (warp_reasons[i].holds()) {
            r.lapsed_us = 0;
            if (input && warp_reasons[i].key_stops) r.aside = true;
            if (!r.aside) {
                wanted = true;
                virtual_pace |= warp_reasons[i].virtual_too;
            }
        } else if (r.aside) {
            r.lapsed_us += emulated_us;
            if (r.lapsed_us >= WARP_REARM_US) r.aside = false;
        }
    }
    if (wanted) {
        if (!warping) presented_ms = clock_ticks_ms();  // the first warped presentation comes a period on
        audio_pause();
    } else if (warping) {
        audio_resume();
    }
    warping = wanted;
    if (!wanted) return warp_mode::none;
    return clock_is_virtual() && !virtual_pace ? warp_mode::paced : warp_mode::free;
}

bool warp_present_due() { return clock_ticks_ms() - presented_ms >= WARP_PRESENT_MS; }

void warp_presented() { presented_ms = clock_ticks_ms(); }

void warp_reset()
{
    for (reason_state& r : reasons) r = reason_state{};
    warping = false;
}
