// The hotkeys' actions: what a mapped C_FPS ... C_SCREEN does.
//
// The controls turn a button into a cpc_key; a hotkey code (149..158, or any
// code above 148 without a modifier flag) they hand to hotkey_hook, which
// program_setup points at hotkey_run. Each action runs with the audio paused
// (resumed afterwards when sound is enabled):
//
//   C_FPS       toggle the frames-per-second display (cpc_view_fps)
//   C_JOY       toggle the d-pad swap (psp_reverse_analog)
//   C_RENDER    clear the screen, next render mode: 0 -> 1 -> 2 -> 0
//   C_LOAD      load the current save slot, if it holds a state
//   C_SAVE      save the machine into the current save slot
//   (both say over the game what came of it: frame_message_post)
//   C_RESET     clear the screen, reset, "default" game without a disk in A or a tape
//   C_AUTOFIRE  auto-fire on / off
//   C_INCFIRE   auto-fire period + 1, up to 19
//   C_DECFIRE   auto-fire period - 1, down to 0
//   C_SCREEN    a screenshot SCREENSHOT_DELAY_FRAMES frame ends later
//
// C_WARP (159) and C_REWIND (160) are no actions: the controls hold them
// (app/warp.h; userdata/rewind.h, through rewind_button_held, which the
// desktop's Home key holds too). A code above 160 (from a mapping file)
// does nothing.
//
// The screenshot keys (Print Screen, F10 while the keys are buttons) run
// screenshot_key_run: in the game the picture is saved at the next frame
// end and a message over the game says where; in a menu the menu's screen
// is saved at once and a notice at its foot says where.
#pragma once
#include <cstddef>

#include "controls/key_mapping.h"

void hotkey_run(cpc_key code);
void screenshot_key_run(bool in_game);
// Saves the screen as the next screenshot file; message gets what to tell
// the user (where it went, or that it failed). True when it was written.
bool screenshot_take(char* message, size_t size);
// True while the rewind button is held (userdata/rewind.h).
bool rewind_button_held();
