// Placeholder for the keyboard mapping menu until it lands: shows nothing.
#include "menus/keyboard_menu.h"

int keyboard_menu_run() { return 1; }
