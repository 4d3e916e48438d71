// Warp (see warp.h): the table of reasons.
#include "app/warp.h"

#include "controls/key_mapping.h"
#include "core/settings.h"
#include "host/buttons.h"
#include "storage/fdc.h"

namespace {

bool fast_loading() { return cpc_settings.fast_loading != 0; }

struct warp_reason {
    const char* name;   // what holds, for messages and tests
    bool (*holds)();
};

constexpr warp_reason warp_reasons[] = {
    {"warp key", [] { return buttons_warp_key_held(); }},
    {"warp button", [] { return controls_warp_held(); }},
    {"typed command", [] { return fast_loading() && typed_text_active() != 0; }},
    {"disc motor", [] { return fast_loading() && fdc_state.motor != 0; }},
};

}  // namespace

const char* warp_reason_now()
{
    for (const warp_reason& reason : warp_reasons)
        if (reason.holds()) return reason.name;
    return nullptr;
}

bool warp_wanted() { return warp_reason_now() != nullptr; }
