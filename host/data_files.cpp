// The directory of the program's read-only files (see data_files.h).
#include "host/data_files.h"

std::string data_files_dir = ".";

std::string data_file_path(const char* name) { return data_files_dir + "/" + name; }
