// The keyboard mapping menu (placeholder until it lands).
#pragma once
int keyboard_menu_run();
