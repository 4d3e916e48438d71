#include <cstdlib>

#include "core/startup.h"
#include "host/hardware.h"

int main(int, char**)
{
    dpc_set();
    std::atexit(exit_to_launcher);
    program_start();
}
