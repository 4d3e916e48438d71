// Storing a set of settings and performing what each change needs: the
// palette, the render target, the sound timing, the RAM with a machine reset,
// the CRTC type, the handheld clock, the model's ROM with a machine reset
// (the effects of the rows of setting_rows, core/settings.h). Kept apart
// from the table so that the record and the table depend on nothing but
// themselves; the store reaches the chips and the machine.
#pragma once
#include <cstdint>

#include "core/settings.h"

// How settings_store takes a RAM size or a model that differs from the one
// in use.
enum class ram_change : uint8_t {
    request,  // remembered in settings_requested_ram_size / _model; stored only while no RAM is allocated
    resize,   // ram_resize: a new block and a machine reset; machine_model_set: the model's ROM and a reset
};
// Stores values (one per row) into cpc_settings, then performs the effects of
// the rows, in effect order.
void settings_store(const int32_t values[SETTING_COUNT], ram_change ram);
