// Virtual keyboard: an on-screen keyboard read with the d-pad and the face
// buttons (see controls/virtual_keyboard.cpp for the layouts and skins).
//
// The text editor and the other menus use only these three calls:
// virtual_keyboard_input turns one button mask into a character code (may be
// 0 or negative), VK_RESULT_MENU (SELECT) or VK_RESULT_CLOSE (START);
// virtual_keyboard_place sets the offset of the picture from the bottom-right
// corner of the screen; virtual_keyboard_draw draws it there.
#pragma once
#include <cstdint>

#include "host/buttons.h"

constexpr int VK_RESULT_NONE = 0, VK_RESULT_MENU = 1, VK_RESULT_CLOSE = 2;

int virtual_keyboard_input(button_mask mask);  // character (may be 0 or negative), 1 menu, 2 close, 0 nothing
void virtual_keyboard_place(int dx, int dy);
void virtual_keyboard_draw();
