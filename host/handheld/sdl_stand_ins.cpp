// Stand-ins for the entries of SDL's and SDL_image's tables that the handheld
// never uses, so that its static link leaves their code (and the desktop
// libraries behind it) out.
//
// Debian's static libSDL.a holds every driver it was built with; SDL_video.o
// and SDL_audio.o name each driver's bootstrap record in their tables, and
// SDL_image's IMG.o names each format's loader. A static link pulls an
// archive member for every symbol still undefined, so the X11, DGA and libcaca
// video drivers, the ALSA and PulseAudio audio drivers and the JPEG, TIFF and
// WebP loaders would come in with their libraries. These definitions are
// object files on the link line, met before the archives: the linker takes
// them and never opens those members. What stays is what the console uses:
// the frame-buffer video driver, the OSS audio drivers (dsp, dma), the Linux
// joystick driver, the PNG loader, and SDL's dummy and disk drivers for
// headless runs.
//
// Each stand-in driver says it is not available, so SDL passes over it; a
// stand-in loader recognises no file, and loading through it fails with
// SDL's error set.
#include <SDL/SDL.h>
#include <SDL/SDL_image.h>

extern "C" {

namespace {

// The layout of SDL 1.2's VideoBootStrap and AudioBootStrap records (one
// layout for both): a driver's name, its description, whether it can run here,
// and the constructor of its device.
struct driver_bootstrap {
    const char* name;
    const char* desc;
    int (*available)();
    void* (*create)(int devindex);
};

int driver_absent() { return 0; }
void* driver_create(int) { return nullptr; }

constexpr driver_bootstrap absent_driver(const char* name, const char* desc)
{
    return {name, desc, driver_absent, driver_create};
}

SDL_Surface* image_unsupported(SDL_RWops*)
{
    SDL_SetError("this image format is not supported on the handheld");
    return nullptr;
}
int image_never(SDL_RWops*) { return 0; }

}  // namespace

// The names are SDL's own, so that SDL_VIDEODRIVER=x11 and the like still
// name a known driver (which is never available).
extern const driver_bootstrap X11_bootstrap = absent_driver("x11", "X Window System (not in this build)");
extern const driver_bootstrap DGA_bootstrap = absent_driver("dga", "XFree86 DGA 2.0 (not in this build)");
extern const driver_bootstrap CACA_bootstrap = absent_driver("caca", "Colour ASCII Art Library (not in this build)");
extern const driver_bootstrap ALSA_bootstrap = absent_driver("alsa", "ALSA PCM audio (not in this build)");
extern const driver_bootstrap PULSE_bootstrap = absent_driver("pulse", "PulseAudio (not in this build)");

// SDL_image's loaders for JPEG, TIFF and WebP: initialisation fails, no file
// is recognised, loading fails.
int IMG_InitJPG() { return -1; }
void IMG_QuitJPG() {}
int IMG_isJPG(SDL_RWops* src) { return image_never(src); }
SDL_Surface* IMG_LoadJPG_RW(SDL_RWops* src) { return image_unsupported(src); }
int IMG_InitTIF() { return -1; }
void IMG_QuitTIF() {}
int IMG_isTIF(SDL_RWops* src) { return image_never(src); }
SDL_Surface* IMG_LoadTIF_RW(SDL_RWops* src) { return image_unsupported(src); }
int IMG_InitWEBP() { return -1; }
void IMG_QuitWEBP() {}
int IMG_isWEBP(SDL_RWops* src) { return image_never(src); }
SDL_Surface* IMG_LoadWEBP_RW(SDL_RWops* src) { return image_unsupported(src); }

}  // extern "C"
