// The program's version: the splash shows it, "cpc --version" prints it, the
// manual page names it, and the install rules (cmake/install.cmake) read it
// from here for the Debian package.
#pragma once

constexpr char PROGRAM_VERSION[] = "1.1.0";
