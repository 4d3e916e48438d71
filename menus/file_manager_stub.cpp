// Stand-in for the file manager (see file_manager.h): the user always leaves
// without choosing. Replaced by the real file manager.
#include "menus/file_manager.h"

int file_manager_run(int kind, char drive_letter) { return 0; }
