// Placeholders for the menu screens that land separately.
#include "menus/disk_explorer.h"
#include "menus/help_screen.h"
#include "menus/settings_menu.h"

int settings_menu_run() { return 1; }
void settings_menu_reset() {}
void run_list_load() {}
const char* run_list_lookup(const char*) { return nullptr; }
int disk_explorer_menu() { return 0; }
int disk_auto_run() { return 0; }
int help_screen_run() { return 1; }
