// The disk explorer and the run list (placeholder until they land).
#pragma once
void run_list_load();
const char* run_list_lookup(const char* game);
int disk_explorer_menu();
int disk_auto_run();
