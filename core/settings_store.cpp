// Storing settings and performing their effects (see settings_store.h).
#include "core/settings_store.h"

#include "chipset/crtc.h"
#include "chipset/gate_array.h"
#include "chipset/psg.h"
#include "chipset/render.h"
#include "core/machine.h"
#include "host/hardware.h"

namespace {
using effect = setting_effect;
}  // namespace

// Works in two passes: the plain fields are all stored first, so that an effect such as
// palette_build runs with the whole new set in place. The RAM size and the model are held back,
// since their fields follow what is in use.
void settings_store(const int32_t values[SETTING_COUNT], ram_change ram)
{
    // Taken before the first pass overwrites the fields; read later, changed would be false for
    // every row stored there.
    int32_t before[SETTING_COUNT];
    settings_values(before);
    for (int i = 0; i < SETTING_COUNT; ++i)
        if (setting_rows[i].effect != effect::ram_size && setting_rows[i].effect != effect::model)
            cpc_settings.*setting_rows[i].field = values[i];

    // Effects run in enum order, whatever the order of the rows, with the model last.
    for (uint8_t e = uint8_t(effect::crtc_type); e <= uint8_t(effect::model); ++e) {
        for (int i = 0; i < SETTING_COUNT; ++i) {
            if (setting_rows[i].effect != setting_effect(e)) continue;
            const int32_t v = values[i];
            const bool changed = v != before[i];
            switch (setting_effect(e)) {
            case effect::none: break;
            case effect::crtc_type:
                // Compared with the chip's own state, not with before, so a differing type is set
                // even when the setting itself is unchanged.
                if (crtc_state.type != v) crtc_type_set(v);
                break;
            case effect::palette:
                if (changed) palette_build();
                break;
            case effect::render_target: render_target_select(v); break;
            case effect::sound_timing:
                if (changed) psg_timing_update();
                break;
            case effect::ram_size:
                if (ram == ram_change::resize) {
                    ram_resize(v);  // re-allocates and resets only when the size differs
                } else {
                    settings_requested_ram_size = v;
                    if (!ram_base) cpc_settings.*setting_rows[i].field = v;  // the allocated RAM keeps its size
                }
                break;
            case effect::cpu_clock: cpu_clock_apply(v, cpc_settings.current_clock_mhz); break;
            case effect::model:
                if (!ram_base) {
                    cpc_settings.model = settings_requested_model = v;  // set-up loads its ROM
                } else if (ram == ram_change::resize) {
                    if (v != cpc_settings.model) machine_model_set(v);  // the running model stays when its ROM fails
                    // Read back instead of copied from v: with model 2 running and 1 asked for, a
                    // failed ROM load leaves both at 2.
                    settings_requested_model = cpc_settings.model;
                } else {
                    settings_requested_model = v;
                }
                break;
            }
        }
    }
}
