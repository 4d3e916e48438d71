// Stand-in for the virtual keyboard until controls/virtual_keyboard.cpp is
// merged: it types nothing and draws nothing, so that the menus that use the
// keyboard link and run. Remove this file when the real keyboard lands.
#include "controls/virtual_keyboard.h"

int virtual_keyboard_input(button_mask) { return VK_RESULT_NONE; }

void virtual_keyboard_place(int, int) {}

void virtual_keyboard_draw() {}
