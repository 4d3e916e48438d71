#include "chipset/render.h"

uint32_t host_colours[32];
