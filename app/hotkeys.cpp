// The hotkeys' actions (see hotkeys.h).
#include "app/hotkeys.h"

#include "chipset/audio.h"
#include "chipset/render.h"
#include "core/frame_requests.h"
#include "core/machine.h"
#include "core/settings.h"
#include "host/draw.h"
#include "userdata/game_files.h"
#include "userdata/save_slots.h"

namespace {

// 0 or 1 of a flag setting; any other value counts as set and toggles to 0.
int32_t toggled(int32_t value) { return value == 0 ? 1 : 0; }

}  // namespace

void hotkey_run(cpc_key code)
{
    audio_pause();
    switch (code) {
    case CPC_KEY_C_FPS:
        cpc_settings.cpc_view_fps = toggled(cpc_settings.cpc_view_fps);
        break;
    case CPC_KEY_C_JOY:
        cpc_settings.psp_reverse_analog = toggled(cpc_settings.psp_reverse_analog);
        break;
    case CPC_KEY_C_RENDER:
        screen_clear();
        render_target_select(cpc_settings.cpc_render_mode == 0 ? 1 : cpc_settings.cpc_render_mode == 1 ? 2 : 0);
        break;
    case CPC_KEY_C_LOAD:
        slot_load_current();
        break;
    case CPC_KEY_C_SAVE:
        slot_save_current();
        break;
    case CPC_KEY_C_RESET:
        screen_clear();
        machine_reset();
        game_name_check_disk();
        break;
    case CPC_KEY_C_AUTOFIRE:
        auto_fire_set(controls_state.auto_fire_enabled ? 0 : 1);
        break;
    case CPC_KEY_C_INCFIRE:
        if (cpc_settings.cpc_auto_fire_period < AUTO_FIRE_PERIOD_MAX) ++cpc_settings.cpc_auto_fire_period;
        break;
    case CPC_KEY_C_DECFIRE:
        if (cpc_settings.cpc_auto_fire_period > 0) --cpc_settings.cpc_auto_fire_period;
        break;
    case CPC_KEY_C_SCREEN:
        frame_requests.screenshot_delay = SCREENSHOT_DELAY_FRAMES;
        break;
    default:   // a code above 158 from a mapping file: nothing
        break;
    }
    audio_resume();
}

bool rewind_button_held() { return false; }
