// The hotkeys' actions (see hotkeys.h).
#include "app/hotkeys.h"

#include <cstdio>
#include <cstring>

#include "chipset/audio.h"
#include "chipset/render.h"
#include "core/frame_requests.h"
#include "core/machine.h"
#include "core/settings.h"
#include "host/buttons.h"
#include "host/draw.h"
#include "menus/menu.h"
#include "userdata/disk_changes.h"
#include "userdata/game_files.h"
#include "userdata/save_slots.h"

namespace {

// A slot hotkey's message over the game, with what the disks' write-back
// that went with it has to say ("Can't save disk !").
void slot_message_post(const char* slot_text, bool ok)
{
    const char* disk_text = disk_changes_message();
    if (!disk_text) {
        frame_message_post(slot_text, ok);
        return;
    }
    char text[2 * FRAME_MESSAGE_SIZE];  // cut by frame_message_post
    std::snprintf(text, sizeof text, "%.*s, %s", FRAME_MESSAGE_SIZE, slot_text, disk_text);
    frame_message_post(text, ok && std::strcmp(disk_text, DISK_CHANGES_FAILED_TEXT) != 0);
}

// 0 or 1 of a flag setting; any other value counts as set and toggles to 0.
int32_t toggled(int32_t value) { return value == 0 ? 1 : 0; }

}  // namespace

void screenshot_key_run(bool in_game)
{
    if (in_game) {
        frame_requests.screenshot_delay = 1;  // the next frame end: the picture as shown, no menu to wait for
        return;
    }
    // In a menu: the menu as it is shown, said at its foot until the next redraw.
    char text[FRAME_MESSAGE_SIZE + SCREENSHOT_DIR_MAX];
    const bool ok = screenshot_take(text, sizeof text);
    menu_notice_draw(text, ok);
    screen_flip();
}

bool screenshot_take(char* message, size_t size)
{
    const int index = screenshot_index;
    const bool ok = screenshot_save(cpc_settings.screenshot_dir) == 1;
    if (ok) std::snprintf(message, size, "Screenshot saved: %.*s/screenshot_%d.png", SCREENSHOT_DIR_MAX,
                          cpc_settings.screenshot_dir, index);
    else std::snprintf(message, size, "Can't save the screenshot in %.*s !", SCREENSHOT_DIR_MAX,
                       cpc_settings.screenshot_dir);
    return ok;
}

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
    case CPC_KEY_C_LOAD: {
        const int result = slot_load_current();
        char text[FRAME_MESSAGE_SIZE];
        if (result == 0) std::snprintf(text, sizeof text, "Slot %d loaded", int(current_save_slot));
        else if (result == SLOT_NO_STATE) std::snprintf(text, sizeof text, "Slot %d is empty !", int(current_save_slot));
        else std::snprintf(text, sizeof text, "Can't load slot %d !", int(current_save_slot));
        slot_message_post(text, result == 0);
        break;
    }
    case CPC_KEY_C_SAVE: {
        const int result = slot_save_current();
        char text[FRAME_MESSAGE_SIZE];
        if (result == 0) std::snprintf(text, sizeof text, "Saved in slot %d", int(current_save_slot));
        else std::snprintf(text, sizeof text, "Can't save slot %d !", int(current_save_slot));
        slot_message_post(text, result == 0);
        break;
    }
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

bool rewind_button_held() { return controls_rewind_held() || buttons_rewind_key_held(); }
