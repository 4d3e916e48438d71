#include <cstdlib>

#include "core/startup.h"
#include "host/buttons.h"
#include "host/hardware.h"

int main(int, char**)
{
    dpc_set();
    std::atexit(exit_to_launcher);
    // Before SDL starts, which then keeps these handlers rather than its own.
    quit_signals_install();
    program_start();
}
