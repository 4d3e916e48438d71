// Render modes, palette and screen output (the host colours of the 32 CPC
// hardware colours are built here; the raster engine and the gate array use them).
#pragma once
#include <cstdint>

// Host pixel value of each hardware colour, repeated in both 16-bit halves so
// that one 32-bit store paints two host pixels.
extern uint32_t host_colours[32];
