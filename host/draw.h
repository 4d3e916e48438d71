// Drawing, fonts and images on the host screen (SDL 1.2).
#pragma once
#include <SDL/SDL.h>

extern SDL_Surface* screen_surface;     // the 320x240 16-bit screen
extern SDL_Surface* offscreen_surface;  // 384x312, same format: render mode 2 and the last picture
