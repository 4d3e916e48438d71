// Drawing, fonts and images on the host screen (SDL 1.2).
//
// Everything the program shows goes to screen_surface, a 320x240 16-bit
// software surface. sdl_startup opens SDL (audio, video, joystick), the
// window, the joystick, the work surfaces and shows the splash. On the
// desktop the window is the screen scaled by a whole factor taken from the
// environment variable CPC_SCALE (default 2; 1 draws straight into the
// window surface); from 2 up the window is wide enough for the monitor's
// whole visible picture (384x272, see window_wide), the screen shown in its
// middle, and render mode 2 at the CPC's own horizontal resolution (see
// window_native); F11 shows it all full screen (fullscreen_toggle).
// screen_present copies the screen into the window and flips it, and is the
// only way a picture reaches the display (with screen_present_over and
// screen_present_native for the emulated picture). With SDL's dummy video
// driver nobody sees the window and the copy is skipped.
//
// The drawing operations write 16-bit pixels straight into surface memory and
// never write outside a surface: rectangles and glyphs are clipped at the
// surface edges. Text uses the 6x10 Latin-1 menu font (host/font.h); the
// two-byte UTF-8 sequences with lead byte 0xC2 or 0xC3 draw one glyph.
//
// PNG files are read into and written from 16-bit surfaces with libpng;
// a failed read (no file, not a PNG, truncated, too large) returns 0 and
// leaves the surface as it was. Writes (screenshots, thumbnails) go through
// the atomic writer (host/file_write.h): a failed one leaves the old file.
// Menu pictures are loaded with SDL_image once per run and kept. Only
// regular files are read (host/file_read.h). Screenshots go to the directory the caller names as
// "screenshot_<n>.png", n = screenshot_index, advancing and wrapping 9 -> 0.
//
// The window's title names the program and the game ("CPC emulator -
// <game>"); the layer that owns the game name calls window_title_set when it
// changes. A title set before the window opens is given to it when it does.
#pragma once
#include <cstdint>

// A surface of 16-bit pixels. Outside host/ it is an opaque handle: its
// pixels and sizes are read through the functions below, so no other layer
// needs SDL's headers.
struct SDL_Surface;
using host_surface = SDL_Surface;

constexpr int SCREEN_WIDTH = 320;             // pixels of screen_surface
constexpr int SCREEN_HEIGHT = 240;
constexpr int OFFSCREEN_WIDTH = 384;          // the whole emulated picture
constexpr int OFFSCREEN_HEIGHT = 312;
constexpr int WIDE_WIDTH = 384;               // a wide desktop window: the monitor's visible picture
constexpr int WIDE_HEIGHT = 272;
constexpr int NATIVE_WIDTH = 2 * OFFSCREEN_WIDTH;  // the whole picture at the CPC's own resolution
constexpr int NATIVE_HEIGHT = OFFSCREEN_HEIGHT;
constexpr int THUMBNAIL_WIDTH = 106;          // save-slot pictures: every third pixel
constexpr int THUMBNAIL_HEIGHT = 80;
constexpr int SLOT_THUMBNAIL_COUNT = 5;       // one per save slot
constexpr int PREVIEW_THUMBNAIL = 5;          // the spare one, for previews
constexpr int THUMBNAIL_COUNT = 6;
constexpr int RECT_XOR = 1;                   // rect_fill mode: XOR, corners kept
constexpr int SCREENSHOT_DIR_MAX = 1024;      // characters of a screenshot directory used at most

extern host_surface* screen_surface;     // the 320x240 16-bit screen
extern host_surface* offscreen_surface;  // 384x312, same format: render mode 2 and the last picture
extern host_surface* native_surface;     // 768x312, same format: render mode 2 at the CPC's resolution
extern host_surface* window_surface;     // the displayed window; screen_surface when not scaled
extern host_surface* thumbnail_surfaces[THUMBNAIL_COUNT]; // 106x80: slots 0..4, then the preview
extern host_surface* current_background; // picture text and rectangles restore from, or null
// The pictures, from the program's data (host/data_files.h):
extern host_surface* background_picture; // "background.png", null when missing
extern host_surface* thumb_picture;      // "thumb.png", the default slot thumbnail
extern host_surface* help_picture;       // "help.png"
extern host_surface* splash_picture;     // "splash.png"
extern int32_t screenshot_index;        // number 0..9 of the next screenshot file
// False when nobody can see the window (SDL's dummy video driver: headless
// runs, tests, benchmarks): screen_present then skips the window's scaled
// copy and flip. sdl_startup sets it; tests of the copy set it back.
extern bool window_copy_enabled;
// True for a desktop window of CPC_SCALE 2 or more: the window then holds
// WIDE_WIDTH x WIDE_HEIGHT pixels scaled, the monitor's whole visible picture
// with its borders. Render mode 2 draws that much (screen_present_over shows
// it); the 320x240 screen (menus, the other render modes) is shown in its
// middle, with black around it.
extern bool window_wide;
// True for a wide window that shows render mode 2 at the CPC's own
// horizontal resolution: 16 host pixels per CRTC character (every mode 2
// pixel, modes 1 and 0 twice and four times as wide), one host line per scan
// line, the 768x272 picture drawn into native_surface and shown at the
// window's scale (768x544 at CPC_SCALE 2: each native pixel once across and
// twice down; at odd scales native pixels are alternately ceil(s/2) and
// floor(s/2) window pixels wide, so none is lost). sdl_startup sets it with
// window_wide unless the environment variable CPC_NATIVE is 0; CPC_NATIVE=1
// with SDL's dummy driver turns both on for headless runs (the picture is
// drawn, nothing is shown). The screen, screenshots and thumbnails stay
// 320x240 (every other native pixel: the same picture).
extern bool window_native;
// True when the environment variable CPC_SCANLINES is 1: in a window whose
// scale is 2 or more the emulated picture's window rows show each scan line
// bright, then floor(scale / 2) rows darkened to 5/8, like a monitor's
// scan lines. Menus are shown plain.
extern bool window_scanlines;
// True from a presentation until the emulation starts drawing the next frame
// into the screen: the screen surface then holds what the window shows.
extern bool screen_shown;
// Called after every presentation (the script runner's looks at the screen).
extern void (*screen_present_hook)();

// Start-up: 1 = success, 0 = failure (SDL, the window or a surface).
int sdl_startup();
// The line the handheld build writes to stderr when SDL finds no joystick
// (the console's buttons are SDL joystick 0); the program runs on, and only
// scripts, or a keyboard, can drive it.
constexpr const char* NO_JOYSTICK_LINE = "No joystick found (SDL joystick 0): the console's buttons will not answer.\n";
// The window title for a game: "CPC emulator - <game>", or "CPC emulator"
// for a null or empty name.
void window_title_set(const char* game);
// The title also says "[CPC keyboard]" while the desktop keys type CPC keys.
void window_keyboard_mode_show(bool keys_type_cpc);

// A surface's first pixel, bytes per row, width and height in pixels.
uint8_t* surface_pixels(host_surface* surface);
int surface_pitch(const host_surface* surface);
int surface_width(const host_surface* surface);
int surface_height(const host_surface* surface);
// Locks a surface whose pixels need it before they are touched: false when
// that fails (nothing may be read or written then). surface_unlock undoes a
// successful surface_lock.
bool surface_lock(host_surface* surface);
void surface_unlock(host_surface* surface);
// The pixel value of a colour in a surface's format.
uint32_t surface_map_rgb(const host_surface* surface, uint8_t r, uint8_t g, uint8_t b);

// A palette entry: red, green, blue (and a spare byte, 0).
struct host_colour {
    uint8_t r;
    uint8_t g;
    uint8_t b;
    uint8_t unused;
};
// Gives the screen the first count colours as its logical and physical
// palette (no visible effect on a 16-bit screen; for palettised ones).
void screen_palette_set(const host_colour* colours, int count);

uint16_t colour_rgb(int r, int g, int b);
void screen_present();                  // show screen_surface in the window
// Presents an emulated picture: in a wide window the top-left WIDE_WIDTH x
// WIDE_HEIGHT of picture fill it, with screen_surface (the same picture's
// middle, with what is drawn over it: fps, virtual keyboard) at (x, y) of it;
// without a picture the screen is shown in the middle and the window around
// it is filled with margin (the CPC's border colour). Otherwise the same as
// screen_present.
void screen_present_over(host_surface* picture, int x, int y, uint16_t margin = 0);
// Presents a native picture (NATIVE_WIDTH wide, window_native): its
// 2 x WIDE_WIDTH x WIDE_HEIGHT top left fill the window, with the screen's
// 320x240 part at (2x, y) of it. Where a screen pixel differs from the
// picture's pixel it was taken from (frame_copy takes the even ones), it was
// drawn over the picture (fps, the virtual keyboard) and is shown twice as
// wide instead. Without a wide native window: screen_present_over(nullptr).
void screen_present_native(host_surface* picture, int x, int y);
void screen_flip();                     // the same as screen_present

// Full screen (F11): the window's pictures on the whole desktop, scaled by
// the largest whole factor that fits and centred, black around. Only for a
// scaled window (CPC_SCALE 2 or more); the desktop's size is the one SDL
// reported before the window opened.
struct display_geometry {
    int scale;  // window pixels per screen pixel, each way
    int x, y;   // window pixel of the picture's top left
};
// The factor and place of a picture of picture_w x picture_h on a desktop of
// desktop_w x desktop_h: the largest whole factor at which it fits (1 when
// even that does not fit: then placed at 0, 0 and cut), centred.
display_geometry display_fit(int desktop_w, int desktop_h, int picture_w, int picture_h);
display_geometry display_geometry_now();      // the window's current scale and place
bool fullscreen_active();
// Switches between full screen and the window; false (nothing changes) when
// the window is not scaled, the desktop's size is unknown or SDL refuses the
// mode. The screen is presented again afterwards.
bool fullscreen_toggle();
// The desktop size full screen uses (sdl_startup records SDL's; tests set their own).
void desktop_size_set(int w, int h);
void screen_clear();                    // both display buffers black
void screen_fill(uint16_t colour);
void offscreen_fill(uint16_t colour);
uint16_t* pixel_address(int x, int y);

// The (w + 1) x (h + 1) pixels from (x, y) to (x + w, y + h), clipped to the
// screen. Mode RECT_XOR: each pixel XOR colour except the four corners; any
// other mode: each pixel = colour.
void rect_fill(int x, int y, int w, int h, uint16_t colour, int mode);
void rect_restore(int x, int y, int w, int h);

void glyph_draw(int x, int y, uint16_t fg, uint16_t bg, uint8_t code, int draw_fg, int draw_bg);
void text_draw(int x, int y, const char* text, uint16_t fg, uint16_t bg);
void text_draw_over(int x, int y, const char* text, uint16_t colour);
uint8_t latin1_from_utf8(uint8_t lead, uint8_t next);
// The glyph of the character text starts with, and the text after it: a
// two-byte UTF-8 sequence with lead 0xC2 or 0xC3 is one Latin-1 glyph, the
// ellipsis "\xE2\x80\xA6" the glyph TEXT_ELLIPSIS_GLYPH, any other byte its
// own glyph (text_draw lays texts out so). At the end of the text: 0 and text.
const char* text_glyph_next(const char* text, uint8_t& glyph);
// Glyphs text_draw draws for text.
int text_glyph_count(const char* text);
constexpr uint8_t TEXT_ELLIPSIS_GLYPH = 0x85;  // the font's "\xE2\x80\xA6", where Windows-1252 has it
constexpr const char* TEXT_ELLIPSIS = "\xE2\x80\xA6";

void background_show();
void help_background_show();
void image_blit(int x, int y, host_surface* picture);
// The w x h part of picture at (from_x, from_y) drawn at (x, y) of the
// screen; both rectangles are clipped to their surfaces.
void image_blit_part(int x, int y, host_surface* picture, int from_x, int from_y, int w, int h);
// A picture file (PNG) in the screen's pixel format, or as read when the
// screen is not open yet; null when the file is missing or damaged. The
// caller owns it and frees it with surface_free.
host_surface* picture_load_for_screen(const char* path);
void surface_free(host_surface* surface);  // null: nothing

int png_read_into(host_surface* surface, const char* path);
int png_write(host_surface* surface, const char* path);
int screen_png_save(const char* path);
int thumbnail_save(host_surface* thumbnail, const char* path);
// The screen as "<dir>/screenshot_<n>.png" (dir cut at SCREENSHOT_DIR_MAX
// characters); 1 when the file was written.
int screenshot_save(const char* dir);
