// Opening files for reading so that nothing can make the program wait.
//
// Every file the program reads (ROMs, disks, snapshots, zips, tapes, the
// settings, key map, joystick and cheat files, comments, thumbnails and
// pictures, the help text, the run list, the script) is opened here, and only
// a regular file is opened at all: a FIFO put in place of a data file would
// block open() until a writer comes, a device may block its reads or do
// something when opened, and a directory reads as nothing useful. So:
//   1. stat the path: anything but a regular file is refused before it is
//      opened (EISDIR for a directory, FILE_NOT_REGULAR for anything else);
//   2. open it with O_NONBLOCK (a FIFO swapped in after the check opens at
//      once instead of waiting) and O_CLOEXEC;
//   3. fstat the open file: anything but a regular file is closed and refused;
//   4. clear O_NONBLOCK again (a regular file reads the same either way).
//
// Entry points: file_open_regular, file_fopen_regular, file_error_text,
// file_exists.
#pragma once
#include <cerrno>
#include <cstdio>

// errno of a path that names something other than a regular file or a
// directory (a FIFO, a socket, a device).
constexpr int FILE_NOT_REGULAR = ENODEV;

// A descriptor open for reading on the regular file at path, or -1 with errno.
int file_open_regular(const char* path);
// The same as a stdio stream ("rb"), or null with errno.
std::FILE* file_fopen_regular(const char* path);
// What an errno of the functions above means to a user: "it is a directory",
// "not a regular file", or strerror's text.
const char* file_error_text(int error);
// True when stat succeeds for the path (whatever it names).
bool file_exists(const char* path);
