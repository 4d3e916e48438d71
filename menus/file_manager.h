// The file manager: browses the storage card from the start directory of a
// kind of file and hands the chosen file to its loader.
//
// In this branch only the entry point the settings menu needs is declared,
// with a stand-in (file_manager_stub.cpp) that chooses nothing; the real
// file manager replaces both.
//
// Entry point: file_manager_run.
#pragma once

// kind: 1 snapshot, 2 disk, 3 keyboard mapping, 4 joystick options, 5 cheats,
// 7 settings; drive_letter: the drive a disk goes into. 1 when a file was
// loaded, 0 when the user left without choosing, -1 when the chosen file
// could not be loaded.
int file_manager_run(int kind, char drive_letter);
