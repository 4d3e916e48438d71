// The settings menu (placeholder until it lands).
#pragma once
int settings_menu_run();
void settings_menu_reset();
