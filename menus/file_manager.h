// The file manager (placeholder until the browser lands).
#pragma once
int file_manager_run(int kind, char drive_letter);
