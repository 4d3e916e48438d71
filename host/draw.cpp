#include "host/draw.h"

SDL_Surface* screen_surface;
SDL_Surface* offscreen_surface;
