#include "host/draw.h"

#include <SDL/SDL_image.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/buttons.h"
#include "host/clock.h"
#include "host/data_files.h"
#include "host/file_read.h"
#include "host/file_write.h"
#include "host/font.h"
#include "host/version.h"

SDL_Surface* screen_surface;
SDL_Surface* offscreen_surface;
SDL_Surface* native_surface;
SDL_Surface* window_surface;
SDL_Surface* thumbnail_surfaces[THUMBNAIL_COUNT];
SDL_Surface* current_background;
SDL_Surface* background_picture;
SDL_Surface* thumb_picture;
SDL_Surface* help_picture;
SDL_Surface* splash_picture;

int32_t screenshot_index;
bool screen_shown = true;
bool window_copy_enabled = true;
bool window_wide = false;
bool window_native = false;
bool window_scanlines = false;
void (*screen_present_hook)();

namespace {

constexpr const char* PROGRAM_NAME = "CPC emulator";  // window title, and its icon's
constexpr int GAME_TITLE_MAX = 255;               // characters of the game name in the title
constexpr size_t WINDOW_TITLE_SIZE = 320;        // the name, " - ", the game and the keyboard mode
constexpr int SPLASH_TEXT_X = 140;
constexpr int SPLASH_TEXT_Y = 224;
constexpr uint32_t SPLASH_WAIT_MS = 1000;
constexpr int SPLASH_POLLS = 50;                 // button polls that may end the splash early
constexpr button_mask SPLASH_SKIP = BUTTON_X | BUTTON_START;
constexpr int DEFAULT_SCALE = 2;                 // desktop window: 640 x 480
constexpr int MAX_SCALE = 8;
constexpr size_t PNG_SIGNATURE_BYTES = 8;

int display_scale = 1;               // window pixels per screen pixel, each way
int window_scale = 1;                // display_scale of the window (CPC_SCALE), full screen or not
int origin_x, origin_y;              // window pixel of the picture's top left (full screen: centred)
bool fullscreen_on;
int desktop_w, desktop_h;            // the desktop's size before the window opened; 0 unknown
uint16_t dark_mask1, dark_mask3;     // each channel's bits that stay in it shifted right by 1, by 3
char window_title[WINDOW_TITLE_SIZE] = "CPC emulator";  // kept for a window not yet open
char window_game[GAME_TITLE_MAX + 1];  // the game named in the title
bool window_keys_type_cpc;            // the title says the keys type on the CPC keyboard
bool background_first_show = true;   // background.png and thumb.png not tried yet
bool help_picture_tried = false;
bool splash_picture_tried = false;

// CPC_SCALE: a whole factor from 1 to MAX_SCALE whose window fits the
// desktop (when SDL knows its size). Anything else is said on stderr and the
// default is used.
int scale_from_environment()
{
    const char* text = std::getenv("CPC_SCALE");
    if (text == nullptr || *text == '\0') return DEFAULT_SCALE;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    bool ok = end != text && *end == '\0' && value >= 1 && value <= MAX_SCALE;
    if (ok) {
        const SDL_VideoInfo* desktop = SDL_GetVideoInfo();
        const int width = value >= 2 && window_copy_enabled ? WIDE_WIDTH : SCREEN_WIDTH;
        const int height = value >= 2 && window_copy_enabled ? WIDE_HEIGHT : SCREEN_HEIGHT;
        if (desktop && desktop->current_w > 0 && desktop->current_h > 0 &&
            (width * value > desktop->current_w || height * value > desktop->current_h))
            ok = false;
    }
    if (!ok) {
        std::fprintf(stderr, "CPC_SCALE=%s is not a whole factor from 1 to %d whose window fits the desktop; using %d.\n",
                     text, MAX_SCALE, DEFAULT_SCALE);
        return DEFAULT_SCALE;
    }
    return int(value);
}

// An environment variable's value is exactly `value`.
bool environment_is(const char* name, const char* value)
{
    const char* text = std::getenv(name);
    return text && std::strcmp(text, value) == 0;
}

// The masks of the scan-line darkening for the window's pixel format.
void dark_masks_set(const SDL_PixelFormat* f)
{
    const auto kept = [f](int shift) {
        return uint16_t(((f->Rmask >> shift) & f->Rmask) | ((f->Gmask >> shift) & f->Gmask) |
                        ((f->Bmask >> shift) & f->Bmask));
    };
    dark_mask1 = kept(1);
    dark_mask3 = kept(3);
}

// A pixel at 5/8 of its level, channel by channel: one half plus one eighth.
inline uint16_t darkened(uint16_t p) { return uint16_t(((p >> 1) & dark_mask1) + ((p >> 3) & dark_mask3)); }

SDL_Surface* surface_like_screen(int width, int height)
{
    const SDL_PixelFormat* f = screen_surface->format;
    return SDL_CreateRGBSurface(SDL_SWSURFACE, width, height, f->BitsPerPixel,
                                f->Rmask, f->Gmask, f->Bmask, 0);
}

uint16_t* surface_row(SDL_Surface* surface, int y)
{
    return reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(surface->pixels) + y * surface->pitch);
}

void surface_fill(SDL_Surface* surface, uint16_t colour)
{
    if (surface == nullptr) return;
    for (int y = 0; y < surface->h; ++y) {
        uint16_t* row = surface_row(surface, y);
        for (int x = 0; x < surface->w; ++x) row[x] = colour;
    }
}

bool inside(const SDL_Surface* surface, int x, int y)
{
    return x >= 0 && y >= 0 && x < surface->w && y < surface->h;
}

// A 16-bit pixel of the format from 8-bit red, green and blue levels.
uint16_t pixel_pack(const SDL_PixelFormat* f, uint32_t r, uint32_t g, uint32_t b)
{
    return uint16_t((((r >> f->Rloss) << f->Rshift) & f->Rmask) |
                    (((g >> f->Gloss) << f->Gshift) & f->Gmask) |
                    (((b >> f->Bloss) << f->Bshift) & f->Bmask));
}

// Raw pixel (x, y) of a surface of any depth; the caller checks the bounds.
uint32_t pixel_read(const SDL_Surface* surface, int x, int y)
{
    const uint8_t* p = static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch +
                       x * surface->format->BytesPerPixel;
    switch (surface->format->BytesPerPixel) {
    case 1: return p[0];
    case 2: { uint16_t v; std::memcpy(&v, p, 2); return v; }
    case 3:
        return SDL_BYTEORDER == SDL_LIL_ENDIAN ? uint32_t(p[0] | p[1] << 8 | p[2] << 16)
                                               : uint32_t(p[2] | p[1] << 8 | p[0] << 16);
    default: { uint32_t v; std::memcpy(&v, p, 4); return v; }
    }
}

// The screen colour of current_background at (x, y); black without one or
// outside the picture.
uint16_t background_colour(int x, int y)
{
    SDL_Surface* picture = current_background;
    if (picture == nullptr || !inside(picture, x, y)) return 0;
    Uint8 r, g, b;
    SDL_GetRGB(pixel_read(picture, x, y), picture->format, &r, &g, &b);
    return uint16_t(SDL_MapRGB(screen_surface->format, r, g, b));
}

// A picture file; only a regular file is opened (host/file_read.h), and
// SDL_image reads it from that open file.
SDL_Surface* picture_load(const char* path)
{
    std::FILE* f = file_fopen_regular(path);
    if (f == nullptr) return nullptr;
    SDL_RWops* source = SDL_RWFromFP(f, 1);
    if (source == nullptr) {
        std::fclose(f);
        return nullptr;
    }
    return IMG_Load_RW(source, 1);
}

// How the clear bits of a glyph are drawn.
enum class glyph_background { fill, restore, keep };

void glyph_put(int x, int y, uint8_t code, uint16_t fg, bool draw_fg, uint16_t bg,
               glyph_background mode)
{
    const uint8_t* rows = &font_glyphs[code * font_height];
    for (int r = 0; r < font_height; ++r) {
        const int py = y + r;
        if (py < 0 || py >= screen_surface->h) continue;
        uint16_t* line = surface_row(screen_surface, py);
        for (int c = 0; c < font_width; ++c) {
            const int px = x + c;
            if (px < 0 || px >= screen_surface->w) continue;
            if (rows[r] & (1 << (font_width - 1 - c))) {
                if (draw_fg) line[px] = fg;
            } else if (mode == glyph_background::fill) {
                line[px] = bg;
            } else if (mode == glyph_background::restore) {
                line[px] = background_colour(px, py);
            }
        }
    }
}

// Lays a string out glyph by glyph: wraps to the starting x one line lower
// when the next glyph would start at 314 or more, stops when the next line
// would start at 234 or more.
void text_run(int x, int y, const char* text, uint16_t fg, uint16_t bg, glyph_background mode)
{
    if (screen_surface == nullptr || text == nullptr) return;
    const int start_x = x;
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    while (*p != 0) {
        uint8_t code = 0;
        p = reinterpret_cast<const uint8_t*>(text_glyph_next(reinterpret_cast<const char*>(p), code));
        glyph_put(x, y, code, fg, true, bg, mode);
        x += font_width;
        if (x >= SCREEN_WIDTH - font_width) {
            x = start_x;
            y += font_height;
        }
        if (y >= SCREEN_HEIGHT - font_width) break;
    }
}

void splash_show()
{
    const uint16_t grey = colour_rgb(160, 160, 160);
    for (int buffer = 0; buffer < 2; ++buffer) {
        if (splash_picture == nullptr && !splash_picture_tried) {
            splash_picture = picture_load(data_file_path("splash.png").c_str());
            splash_picture_tried = true;
        }
        image_blit(0, 0, splash_picture);
        text_run(SPLASH_TEXT_X, SPLASH_TEXT_Y, PROGRAM_VERSION, grey, 0, glyph_background::keep);
        screen_flip();
    }
    clock_delay_ms(SPLASH_WAIT_MS);
    button_sample sample{};
    for (int poll = 0; poll < SPLASH_POLLS; ++poll) {
        buttons_poll(sample);
        if (sample.buttons & SPLASH_SKIP) break;
    }
}

// libpng reports errors here; the jump lands in the setjmp of the caller.
[[noreturn]] void png_error_jump(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void png_warning_ignore(png_structp, png_const_charp) {}

// One PNG read. Everything that must be released lives here, outside the
// frame that calls setjmp, so a longjmp cannot lose it.
struct png_read_job {
    std::FILE* file;          // the open PNG file
    png_structp png;          // libpng read state
    png_infop info;           // image header
    SDL_Surface* surface;     // target; only written after a complete decode
    uint8_t* pixels;          // decoded rows, row_bytes apart
    png_bytep* rows;          // height pointers into pixels
    png_uint_32 width;        // image size in pixels
    png_uint_32 height;
    int colour_type;          // after the transforms: gray, gray+alpha, RGB or RGBA
};

// Decodes the whole image into job.pixels: 8 bits per channel, palette and
// low bit depths expanded, colour bytes in blue, green, red order, interlace
// undone. 0 on any libpng error or when the image does not fit the surface.
int png_decode(png_read_job& job)
{
    if (setjmp(png_jmpbuf(job.png))) return 0;
    png_init_io(job.png, job.file);
#ifdef CPC_PNG_IGNORE_CRC
    // Fuzzing builds only: damaged checksums would stop almost every mutated
    // input at its first chunk.
    png_set_crc_action(job.png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
#ifdef PNG_IGNORE_ADLER32
    png_set_option(job.png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
#endif
    png_set_sig_bytes(job.png, int(PNG_SIGNATURE_BYTES));
    png_read_info(job.png, job.info);
    job.width = png_get_image_width(job.png, job.info);
    job.height = png_get_image_height(job.png, job.info);
    if (job.width > png_uint_32(job.surface->w) || job.height > png_uint_32(job.surface->h)) return 0;
    png_set_strip_16(job.png);
    png_set_packing(job.png);
    png_set_expand(job.png);
    png_set_bgr(job.png);
    png_set_interlace_handling(job.png);
    png_read_update_info(job.png, job.info);
    const size_t row_bytes = png_get_rowbytes(job.png, job.info);
    job.pixels = static_cast<uint8_t*>(std::malloc(row_bytes * job.height));
    job.rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * job.height));
    if (job.pixels == nullptr || job.rows == nullptr) return 0;
    for (png_uint_32 j = 0; j < job.height; ++j) job.rows[j] = job.pixels + j * row_bytes;
    png_read_image(job.png, job.rows);
    png_read_end(job.png, nullptr);
    job.colour_type = png_get_color_type(job.png, job.info);
    return 1;
}

// Writes the decoded image into the top-left corner of the surface.
void png_convert(const png_read_job& job)
{
    SDL_Surface* surface = job.surface;
    const SDL_PixelFormat* f = surface->format;
    for (png_uint_32 j = 0; j < job.height; ++j) {
        const uint8_t* src = job.rows[j];
        uint16_t* dst = surface_row(surface, int(j));
        for (png_uint_32 i = 0; i < job.width; ++i) {
            uint32_t r = 0, g = 0, b = 0;
            switch (job.colour_type) {
            case PNG_COLOR_TYPE_GRAY: r = g = b = src[i]; break;
            case PNG_COLOR_TYPE_GRAY_ALPHA: r = g = b = src[2 * i]; break;
            case PNG_COLOR_TYPE_RGB: b = src[3 * i]; g = src[3 * i + 1]; r = src[3 * i + 2]; break;
            case PNG_COLOR_TYPE_RGB_ALPHA: b = src[4 * i]; g = src[4 * i + 1]; r = src[4 * i + 2]; break;
            default: break;  // black
            }
            dst[i] = pixel_pack(f, r, g, b);
        }
    }
}

struct png_write_job {
    file_writer* writer;      // the save under way
    png_structp png;          // libpng write state
    png_infop info;           // image header
    SDL_Surface* surface;     // 16-bit source
    uint8_t* row;             // one RGB row, 3 bytes per pixel
};

// libpng's output goes to the writer; a failed write ends the encoding.
void png_bytes_write(png_structp png, png_bytep data, png_size_t length)
{
    if (!file_write_bytes(*static_cast<file_writer*>(png_get_io_ptr(png)), data, length)) png_error(png, "write failed");
}

void png_flush_nothing(png_structp) {}

int png_encode(png_write_job& job)
{
    if (setjmp(png_jmpbuf(job.png))) return 0;
    SDL_Surface* surface = job.surface;
    const SDL_PixelFormat* f = surface->format;
    png_set_write_fn(job.png, job.writer, png_bytes_write, png_flush_nothing);
    png_set_IHDR(job.png, job.info, png_uint_32(surface->w), png_uint_32(surface->h), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(job.png, job.info);
    for (int y = 0; y < surface->h; ++y) {
        const uint16_t* src = surface_row(surface, y);
        for (int x = 0; x < surface->w; ++x) {
            const uint32_t p = src[x];
            job.row[3 * x] = uint8_t(((p & f->Rmask) >> f->Rshift) << f->Rloss);
            job.row[3 * x + 1] = uint8_t(((p & f->Gmask) >> f->Gshift) << f->Gloss);
            job.row[3 * x + 2] = uint8_t(((p & f->Bmask) >> f->Bshift) << f->Bloss);
        }
        png_write_row(job.png, job.row);
    }
    png_write_end(job.png, nullptr);
    return 1;
}

#if CPC_HANDHELD
// SDL says only "No available video device" when its frame-buffer driver
// cannot open the frame buffer; the console's user is told which device.
void frame_buffer_failure_explain()
{
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver && *driver && std::strcmp(driver, "fbcon") != 0) return;  // another driver was asked for
    if (std::strcmp(SDL_GetError(), "No available video device") != 0) return;
    const char* device = std::getenv("SDL_FBDEV");
    SDL_SetError("No available video device: the frame buffer %s cannot be opened",
                 device && *device ? device : "/dev/fb0");
}
#endif

bool is_16bit(const SDL_Surface* surface)
{
    return surface != nullptr && surface->format->BytesPerPixel == 2 && surface->w > 0 &&
           surface->h > 0;
}

}  // namespace

int sdl_startup()
{
    if (screen_surface != nullptr) return 1;  // already open
#if CPC_HANDHELD
    // The console has no mouse, and SDL's frame-buffer driver refuses to
    // start without one unless told so.
    setenv("SDL_NOMOUSE", "1", 0);
#endif
    if (SDL_Init(SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_JOYSTICK) < 0) {
#if CPC_HANDHELD
        frame_buffer_failure_explain();
#endif
        return 0;
    }
    // SDL counts its audio as started when it found no sound device (no
    // /dev/dsp), and opening the device then fails without a reason: closed
    // again here, opening it tries again and says "No available audio device".
    char audio_driver[32];
    if (!SDL_AudioDriverName(audio_driver, int(sizeof audio_driver))) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    SDL_JoystickEventState(SDL_ENABLE);
    // The console's buttons (on a desktop: every game pad; most have none).
    if (!buttons_joysticks_open()) {
#if CPC_HANDHELD
        std::fputs(NO_JOYSTICK_LINE, stderr);
#endif
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) < 0) return 0;

    // Nobody sees a window of SDL's dummy driver: no copy, and the size the
    // headless runs have always had.
    char driver[32] = "";
    window_copy_enabled = !(SDL_VideoDriverName(driver, int(sizeof driver)) && std::strcmp(driver, "dummy") == 0);
#if CPC_HANDHELD
    // The console's display is the 320x240 screen itself.
    display_scale = window_scale = 1;
#else
    display_scale = window_scale = scale_from_environment();
#endif
    // CPC_NATIVE: 0 keeps render mode 2 at the screen's resolution; 1 with
    // the dummy driver draws the wide native picture headless.
    window_wide = display_scale >= 2 && (window_copy_enabled || environment_is("CPC_NATIVE", "1"));
    window_native = window_wide && !environment_is("CPC_NATIVE", "0");
    window_scanlines = environment_is("CPC_SCANLINES", "1");
    // Full screen takes the desktop's size, which SDL reports only before
    // the first mode is set.
    if (const SDL_VideoInfo* desktop = SDL_GetVideoInfo()) {
        desktop_w = desktop->current_w;
        desktop_h = desktop->current_h;
    }
    const int window_width = window_wide ? WIDE_WIDTH : SCREEN_WIDTH;
    const int window_height = window_wide ? WIDE_HEIGHT : SCREEN_HEIGHT;
    window_surface = SDL_SetVideoMode(window_width * display_scale, window_height * display_scale, 16, 0);
    if (window_surface == nullptr) return 0;
    dark_masks_set(window_surface->format);
    SDL_WM_SetCaption(window_title, PROGRAM_NAME);
    if (display_scale == 1) {
        screen_surface = window_surface;
    } else {
        const SDL_PixelFormat* f = window_surface->format;
        screen_surface = SDL_CreateRGBSurface(SDL_SWSURFACE, SCREEN_WIDTH, SCREEN_HEIGHT, 16,
                                              f->Rmask, f->Gmask, f->Bmask, 0);
        if (screen_surface == nullptr) return 0;
    }

    offscreen_surface = surface_like_screen(OFFSCREEN_WIDTH, OFFSCREEN_HEIGHT);
    if (offscreen_surface == nullptr) return 0;
    if (display_scale >= 2) {  // a native picture is possible (tests turn it on headless)
        native_surface = surface_like_screen(NATIVE_WIDTH, NATIVE_HEIGHT);
        if (native_surface == nullptr) return 0;
    }
    SDL_ShowCursor(SDL_DISABLE);
    SDL_EnableUNICODE(1);  // key events carry the character they type (the desktop's CPC keyboard)

    splash_show();

    for (SDL_Surface*& thumbnail : thumbnail_surfaces) {
        thumbnail = surface_like_screen(THUMBNAIL_WIDTH, THUMBNAIL_HEIGHT);
        if (thumbnail == nullptr) return 0;
    }
    return 1;
}

void window_title_set(const char* game)
{
    if (game) std::snprintf(window_game, sizeof window_game, "%.*s", GAME_TITLE_MAX, game);
    const char* mode = window_keys_type_cpc ? " [CPC keyboard]" : "";
    if (*window_game) std::snprintf(window_title, sizeof window_title, "%s - %s%s", PROGRAM_NAME, window_game, mode);
    else std::snprintf(window_title, sizeof window_title, "%s%s", PROGRAM_NAME, mode);
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_WM_SetCaption(window_title, PROGRAM_NAME);
}

void window_keyboard_mode_show(bool keys_type_cpc)
{
    window_keys_type_cpc = keys_type_cpc;
    window_title_set(nullptr);
}

uint8_t* surface_pixels(host_surface* surface) { return static_cast<uint8_t*>(surface->pixels); }
int surface_pitch(const host_surface* surface) { return surface->pitch; }
int surface_width(const host_surface* surface) { return surface->w; }
int surface_height(const host_surface* surface) { return surface->h; }

bool surface_lock(host_surface* surface) { return !SDL_MUSTLOCK(surface) || SDL_LockSurface(surface) == 0; }

void surface_unlock(host_surface* surface)
{
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
}

uint32_t surface_map_rgb(const host_surface* surface, uint8_t r, uint8_t g, uint8_t b)
{
    return SDL_MapRGB(surface->format, r, g, b);
}

void screen_palette_set(const host_colour* colours, int count)
{
    if (!screen_surface) return;
    SDL_Color entries[256];
    if (count > 256) count = 256;
    for (int i = 0; i < count; ++i) entries[i] = SDL_Color{colours[i].r, colours[i].g, colours[i].b, colours[i].unused};
    SDL_SetPalette(screen_surface, SDL_LOGPAL | SDL_PHYSPAL, entries, 0, count);
}

uint16_t colour_rgb(int r, int g, int b)
{
    return uint16_t(SDL_MapRGB(screen_surface->format, Uint8(r), Uint8(g), Uint8(b)));
}

// Copies the screen into the window, each pixel as a display_scale square,
// and flips the window.
namespace {
// How a presentation is made: the screen alone (menus), the screen over a
// picture or a margin (wide_update), or a native picture.
struct presentation {
    SDL_Surface* picture;  // the picture around the screen, or null
    int x, y;              // the screen's place in it, in screen pixels
    uint16_t margin;       // the colour around the screen without a picture
    bool shaded;           // an emulated picture: scan lines when they are on
    bool native;           // picture is a native one (screen_present_native)
};
void window_update(const presentation& p);
}  // namespace

void screen_present()
{
    if (screen_surface == nullptr) return;
    window_update({nullptr, 0, 0, 0, false, false});
    screen_shown = true;
    if (screen_present_hook) screen_present_hook();
}

void screen_present_over(SDL_Surface* picture, int x, int y, uint16_t margin)
{
    if (screen_surface == nullptr) return;
    window_update({picture, x, y, margin, true, false});
    screen_shown = true;
    if (screen_present_hook) screen_present_hook();
}

void screen_present_native(SDL_Surface* picture, int x, int y)
{
    if (screen_surface == nullptr) return;
    const bool usable = window_wide && window_native && picture && picture->format->BytesPerPixel == 2 &&
                        picture->w >= 2 * WIDE_WIDTH && picture->h >= WIDE_HEIGHT;
    window_update({usable ? picture : nullptr, x, y, 0, true, usable});
    screen_shown = true;
    if (screen_present_hook) screen_present_hook();
}

namespace {

// The window rows of one source row after the first (at row), copies of
// it; with scan lines the last floor(scale / 2) of each row's copies are
// darkened.
void rows_repeat(int row, int x, int pixels, bool shaded)
{
    const int s = display_scale;
    const uint16_t* first = surface_row(window_surface, row) + x;
    const int dark_from = shaded && window_scanlines ? s - s / 2 : s;
    for (int k = 1; k < s; ++k) {
        uint16_t* dst = surface_row(window_surface, row + k) + x;
        if (k < dark_from) {
            std::memcpy(dst, first, size_t(pixels) * 2);
        } else {
            for (int i = 0; i < pixels; ++i) dst[i] = darkened(first[i]);
        }
    }
}

// The w x h pixels of from at (fx, fy), each as a display_scale square at
// window pixel origin + (wx, wy) x display_scale; clipped to both surfaces.
void scaled_copy(const SDL_Surface* from, int fx, int fy, int w, int h, int wx, int wy, bool shaded)
{
    const int s = display_scale;
    if (fx < 0 || fy < 0 || wx < 0 || wy < 0) return;
    if (fx + w > from->w) w = from->w - fx;
    if (fy + h > from->h) h = from->h - fy;
    if (origin_x + (wx + w) * s > window_surface->w) w = (window_surface->w - origin_x) / s - wx;
    if (origin_y + (wy + h) * s > window_surface->h) h = (window_surface->h - origin_y) / s - wy;
    if (w <= 0 || h <= 0) return;
    const int left = origin_x + wx * s;
    for (int y = 0; y < h; ++y) {
        const uint16_t* src = reinterpret_cast<const uint16_t*>(static_cast<const uint8_t*>(from->pixels) +
                                                                (fy + y) * from->pitch) + fx;
        const int row = origin_y + (wy + y) * s;
        uint16_t* dst = surface_row(window_surface, row) + left;
        if (s == 2) {  // the default: one 32-bit store paints both copies of a pixel
            for (int x = 0; x < w; ++x) {
                const uint32_t pair = uint32_t(src[x]) * 0x10001u;
                std::memcpy(dst + 2 * x, &pair, 4);
            }
        } else {
            for (int x = 0; x < w; ++x)
                for (int k = 0; k < s; ++k) dst[x * s + k] = src[x];
        }
        rows_repeat(row, left, w * s, shaded);
    }
}

// Window pixels (in screen pixels) x, y, w, h filled with colour.
void window_fill(int x, int y, int w, int h, uint16_t colour)
{
    if (w <= 0 || h <= 0) return;
    const int s = display_scale;
    SDL_Rect r;
    r.x = Sint16(origin_x + x * s);
    r.y = Sint16(origin_y + y * s);
    r.w = Uint16(w * s);
    r.h = Uint16(h * s);
    SDL_FillRect(window_surface, &r, colour);
}

// A wide window: the picture around the screen (or margin without one), the
// screen at (x, y).
void wide_update(const presentation& p)
{
    SDL_Surface* picture = p.picture;
    int x = p.x, y = p.y;
    if (picture == nullptr || picture->format->BytesPerPixel != 2 || picture->w < WIDE_WIDTH ||
        picture->h < WIDE_HEIGHT) {
        picture = nullptr;
        x = (WIDE_WIDTH - SCREEN_WIDTH) / 2;
        y = (WIDE_HEIGHT - SCREEN_HEIGHT) / 2;
    }
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    if (x > WIDE_WIDTH - SCREEN_WIDTH) x = WIDE_WIDTH - SCREEN_WIDTH;
    if (y > WIDE_HEIGHT - SCREEN_HEIGHT) y = WIDE_HEIGHT - SCREEN_HEIGHT;
    const int right = x + SCREEN_WIDTH, bottom = y + SCREEN_HEIGHT;
    if (picture) {
        scaled_copy(picture, 0, 0, WIDE_WIDTH, y, 0, 0, p.shaded);
        scaled_copy(picture, 0, bottom, WIDE_WIDTH, WIDE_HEIGHT - bottom, 0, bottom, p.shaded);
        scaled_copy(picture, 0, y, x, SCREEN_HEIGHT, 0, y, p.shaded);
        scaled_copy(picture, right, y, WIDE_WIDTH - right, SCREEN_HEIGHT, right, y, p.shaded);
    } else if (p.shaded) {
        window_fill(0, 0, WIDE_WIDTH, y, p.margin);
        window_fill(0, bottom, WIDE_WIDTH, WIDE_HEIGHT - bottom, p.margin);
        window_fill(0, y, x, SCREEN_HEIGHT, p.margin);
        window_fill(right, y, WIDE_WIDTH - right, SCREEN_HEIGHT, p.margin);
        // The margin is picture too: its darkened rows.
        if (window_scanlines && display_scale >= 2) {
            const int s = display_scale;
            for (int row = 0; row < WIDE_HEIGHT; ++row)
                if (row < y || row >= bottom) rows_repeat(origin_y + row * s, origin_x, WIDE_WIDTH * s, true);
                else {
                    rows_repeat(origin_y + row * s, origin_x, x * s, true);
                    rows_repeat(origin_y + row * s, origin_x + right * s, (WIDE_WIDTH - right) * s, true);
                }
        }
    } else {
        window_fill(0, 0, WIDE_WIDTH, y, p.margin);
        window_fill(0, bottom, WIDE_WIDTH, WIDE_HEIGHT - bottom, p.margin);
        window_fill(0, y, x, SCREEN_HEIGHT, p.margin);
        window_fill(right, y, WIDE_WIDTH - right, SCREEN_HEIGHT, p.margin);
    }
    scaled_copy(screen_surface, 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT, x, y, p.shaded);
}

// A native picture: each of its WIDE_HEIGHT rows from its 2 x WIDE_WIDTH
// pixels, the screen's pixels that were drawn over it (they differ from the
// even pixel frame_copy took) twice as wide; across, a pair of native pixels
// is s window pixels: the left one ceil(s / 2), the right one floor(s / 2).
void native_update(const presentation& p)
{
    static uint16_t line[NATIVE_WIDTH];  // one picture row with the screen's drawing over it
    const int s = display_scale;
    int x = p.x, y = p.y;
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    if (x > WIDE_WIDTH - SCREEN_WIDTH) x = WIDE_WIDTH - SCREEN_WIDTH;
    if (y > WIDE_HEIGHT - SCREEN_HEIGHT) y = WIDE_HEIGHT - SCREEN_HEIGHT;
    int pairs = WIDE_WIDTH, rows = WIDE_HEIGHT;
    if (origin_x + pairs * s > window_surface->w) pairs = (window_surface->w - origin_x) / s;
    if (origin_y + rows * s > window_surface->h) rows = (window_surface->h - origin_y) / s;
    if (pairs <= 0 || rows <= 0) return;
    const int left_copies = s - s / 2, right_copies = s / 2;
    for (int r = 0; r < rows; ++r) {
        const uint16_t* src = reinterpret_cast<const uint16_t*>(static_cast<const uint8_t*>(p.picture->pixels) +
                                                                r * p.picture->pitch);
        const int row = origin_y + r * s;
        uint16_t* dst = surface_row(window_surface, row) + origin_x;
        // At scale 2 the window row is the picture row itself: built in place.
        uint16_t* const built = s == 2 && pairs == WIDE_WIDTH ? dst : line;
        std::memcpy(built, src, sizeof line);
        if (r >= y && r < y + SCREEN_HEIGHT) {
            // Pair by pair without a branch: the pair, or the screen's pixel twice.
            const uint16_t* screen = surface_row(screen_surface, r - y);
            uint16_t* under = built + 2 * x;
            for (int i = 0; i < SCREEN_WIDTH; ++i) {
                uint32_t pair;
                std::memcpy(&pair, under + 2 * i, 4);
                const uint32_t over = uint32_t(screen[i]) * 0x10001u;
                const uint32_t drawn = 0u - uint32_t(screen[i] != (pair & 0xFFFF));
                pair = (pair & ~drawn) | (over & drawn);
                std::memcpy(under + 2 * i, &pair, 4);
            }
        }
        if (built == dst) {
            // drawn in place
        } else if (s == 2) {
            std::memcpy(dst, line, size_t(pairs) * 4);
        } else {
            for (int i = 0; i < pairs; ++i) {
                for (int k = 0; k < left_copies; ++k) *dst++ = line[2 * i];
                for (int k = 0; k < right_copies; ++k) *dst++ = line[2 * i + 1];
            }
        }
        rows_repeat(row, origin_x, pairs * s, p.shaded);
    }
}

void window_update(const presentation& p)
{
    if (!window_copy_enabled) return;  // nobody sees it
    if (window_surface == nullptr || window_surface == screen_surface) {
        SDL_Flip(screen_surface);
        return;
    }
    if (SDL_MUSTLOCK(window_surface) && SDL_LockSurface(window_surface) < 0) return;
    if (p.native) native_update(p);
    else if (window_wide) wide_update(p);
    else scaled_copy(screen_surface, 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT, 0, 0, p.shaded);
    if (SDL_MUSTLOCK(window_surface)) SDL_UnlockSurface(window_surface);
    SDL_Flip(window_surface);
}

}  // namespace

display_geometry display_fit(int desktop_w, int desktop_h, int picture_w, int picture_h)
{
    display_geometry g{1, 0, 0};
    if (picture_w <= 0 || picture_h <= 0 || desktop_w < picture_w || desktop_h < picture_h) return g;
    const int across = desktop_w / picture_w, down = desktop_h / picture_h;
    g.scale = across < down ? across : down;
    g.x = (desktop_w - picture_w * g.scale) / 2;
    g.y = (desktop_h - picture_h * g.scale) / 2;
    return g;
}

display_geometry display_geometry_now() { return {display_scale, origin_x, origin_y}; }

bool fullscreen_active() { return fullscreen_on; }

void desktop_size_set(int w, int h)
{
    desktop_w = w;
    desktop_h = h;
}

bool fullscreen_toggle()
{
    if (window_surface == nullptr || screen_surface == nullptr || window_surface == screen_surface) return false;
    const int picture_w = window_wide ? WIDE_WIDTH : SCREEN_WIDTH;
    const int picture_h = window_wide ? WIDE_HEIGHT : SCREEN_HEIGHT;
    display_geometry g{window_scale, 0, 0};
    const bool before = fullscreen_on;
    SDL_Surface* surface;
    if (!fullscreen_on) {
        if (desktop_w <= 0 || desktop_h <= 0) return false;
        g = display_fit(desktop_w, desktop_h, picture_w, picture_h);
        surface = SDL_SetVideoMode(desktop_w, desktop_h, 16, SDL_FULLSCREEN);
        if (surface == nullptr)  // the window again, as it was
            surface = SDL_SetVideoMode(picture_w * window_scale, picture_h * window_scale, 16, 0);
        if (surface == nullptr) {
            window_surface = SDL_GetVideoSurface();  // whatever SDL kept; null: nothing is shown
            return false;
        }
        fullscreen_on = (surface->flags & SDL_FULLSCREEN) != 0;
        if (!fullscreen_on) g = {window_scale, 0, 0};
    } else {
        surface = SDL_SetVideoMode(picture_w * window_scale, picture_h * window_scale, 16, 0);
        if (surface == nullptr) {
            window_surface = SDL_GetVideoSurface();
            return false;
        }
        fullscreen_on = false;
    }
    window_surface = surface;
    display_scale = g.scale;
    origin_x = g.x;
    origin_y = g.y;
    dark_masks_set(surface->format);
    SDL_FillRect(surface, nullptr, 0);  // black around the picture
    SDL_ShowCursor(SDL_DISABLE);
    screen_present();
    return fullscreen_on != before;
}

void screen_flip()
{
    screen_present();
}

void screen_clear()
{
    for (int buffer = 0; buffer < 2; ++buffer) {
        SDL_FillRect(screen_surface, nullptr, 0);
        screen_flip();
    }
}

void screen_fill(uint16_t colour)
{
    surface_fill(screen_surface, colour);
}

void offscreen_fill(uint16_t colour)
{
    surface_fill(offscreen_surface, colour);
}

uint16_t* pixel_address(int x, int y)
{
    return surface_row(screen_surface, y) + x;
}

void rect_fill(int x, int y, int w, int h, uint16_t colour, int mode)
{
    if (screen_surface == nullptr || w < 0 || h < 0) return;
    const int64_t x1 = int64_t(x) + w, y1 = int64_t(y) + h;   // the far corner, inclusive
    const int64_t left = x < 0 ? 0 : x, top = y < 0 ? 0 : y;
    const int64_t right = x1 < screen_surface->w - 1 ? x1 : screen_surface->w - 1;
    const int64_t bottom = y1 < screen_surface->h - 1 ? y1 : screen_surface->h - 1;
    for (int64_t py = top; py <= bottom; ++py) {
        uint16_t* line = surface_row(screen_surface, int(py));
        const bool edge_row = py == y || py == y1;
        for (int64_t px = left; px <= right; ++px) {
            if (mode != RECT_XOR) {
                line[px] = colour;
            } else if (!(edge_row && (px == x || px == x1))) {
                line[px] = uint16_t(line[px] ^ colour);
            }
        }
    }
}

void rect_restore(int x, int y, int w, int h)
{
    if (screen_surface == nullptr || w < 0 || h < 0) return;
    const int64_t x1 = int64_t(x) + w, y1 = int64_t(y) + h;
    const int64_t left = x < 0 ? 0 : x, top = y < 0 ? 0 : y;
    const int64_t right = x1 < screen_surface->w - 1 ? x1 : screen_surface->w - 1;
    const int64_t bottom = y1 < screen_surface->h - 1 ? y1 : screen_surface->h - 1;
    for (int64_t py = top; py <= bottom; ++py) {
        uint16_t* line = surface_row(screen_surface, int(py));
        for (int64_t px = left; px <= right; ++px) line[px] = background_colour(int(px), int(py));
    }
}

void glyph_draw(int x, int y, uint16_t fg, uint16_t bg, uint8_t code, int draw_fg, int draw_bg)
{
    if (screen_surface == nullptr) return;
    glyph_put(x, y, code, fg, draw_fg != 0, bg,
              draw_bg != 0 ? glyph_background::fill : glyph_background::keep);
}

void text_draw(int x, int y, const char* text, uint16_t fg, uint16_t bg)
{
    text_run(x, y, text, fg, bg, glyph_background::fill);
}

void text_draw_over(int x, int y, const char* text, uint16_t colour)
{
    text_run(x, y, text, colour, 0, glyph_background::restore);
}

uint8_t latin1_from_utf8(uint8_t lead, uint8_t next)
{
    if (lead == 0xC2) return next;
    if (lead == 0xC3) return uint8_t(next | 0x40);
    return 0;
}

const char* text_glyph_next(const char* text, uint8_t& glyph)
{
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    glyph = p[0];
    if (glyph == 0) return text;
    if ((glyph == 0xC2 || glyph == 0xC3) && p[1] != 0) {
        glyph = latin1_from_utf8(glyph, p[1]);
        return text + 2;
    }
    if (glyph == 0xE2 && p[1] == 0x80 && p[2] == 0xA6) {
        glyph = TEXT_ELLIPSIS_GLYPH;
        return text + 3;
    }
    return text + 1;
}

int text_glyph_count(const char* text)
{
    int count = 0;
    for (uint8_t glyph = 0; *text; ++count) text = text_glyph_next(text, glyph);
    return count;
}

void background_show()
{
    if (background_first_show) {
        if (background_picture == nullptr) {
            background_picture = picture_load(data_file_path("background.png").c_str());
            thumb_picture = picture_load(data_file_path("thumb.png").c_str());
        }
        background_first_show = false;
    }
    current_background = background_picture;
    if (background_picture != nullptr) image_blit(0, 0, background_picture);
    else screen_fill(0);
}

void help_background_show()
{
    if (help_picture == nullptr && !help_picture_tried) {
        help_picture = picture_load(data_file_path("help.png").c_str());
        help_picture_tried = true;
    }
    current_background = help_picture;
    // Without the picture the screen is cleared, as for the main background:
    // the menus draw over it and would otherwise write over the last screen.
    if (help_picture != nullptr) image_blit(0, 0, help_picture);
    else screen_fill(0);
}

void image_blit(int x, int y, SDL_Surface* picture)
{
    if (picture == nullptr || screen_surface == nullptr) return;
    SDL_Rect place;
    place.x = Sint16(x);
    place.y = Sint16(y);
    place.w = 0;
    place.h = 0;
    SDL_UpperBlit(picture, nullptr, screen_surface, &place);
}

void image_blit_part(int x, int y, SDL_Surface* picture, int from_x, int from_y, int w, int h)
{
    if (picture == nullptr || screen_surface == nullptr) return;
    SDL_Rect part;
    part.x = Sint16(from_x);
    part.y = Sint16(from_y);
    part.w = Uint16(w);
    part.h = Uint16(h);
    SDL_Rect place;
    place.x = Sint16(x);
    place.y = Sint16(y);
    place.w = place.h = 0;
    SDL_UpperBlit(picture, &part, screen_surface, &place);
}

SDL_Surface* picture_load_for_screen(const char* path)
{
    SDL_Surface* picture = picture_load(path);
    if (picture == nullptr || screen_surface == nullptr) return picture;
    SDL_Surface* converted = SDL_ConvertSurface(picture, screen_surface->format, SDL_SWSURFACE);
    SDL_FreeSurface(picture);
    return converted;
}

void surface_free(SDL_Surface* surface)
{
    if (surface != nullptr) SDL_FreeSurface(surface);
}

int png_read_into(SDL_Surface* surface, const char* path)
{
    if (!is_16bit(surface) || path == nullptr) return 0;
    png_read_job job{};
    job.surface = surface;
    job.file = file_fopen_regular(path);
    if (job.file == nullptr) return 0;
    png_byte signature[PNG_SIGNATURE_BYTES];
    if (std::fread(signature, 1, PNG_SIGNATURE_BYTES, job.file) != PNG_SIGNATURE_BYTES ||
        png_sig_cmp(signature, 0, PNG_SIGNATURE_BYTES) != 0) {
        std::fclose(job.file);
        return 0;
    }
    int result = 0;
    job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_error_jump,
                                     png_warning_ignore);
    if (job.png != nullptr) job.info = png_create_info_struct(job.png);
    if (job.info != nullptr && png_decode(job)) {
        if (SDL_MUSTLOCK(surface) == 0 || SDL_LockSurface(surface) == 0) {
            png_convert(job);
            if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
            result = 1;
        }
    }
    if (job.png != nullptr) png_destroy_read_struct(&job.png, job.info ? &job.info : nullptr, nullptr);
    std::free(job.rows);
    std::free(job.pixels);
    std::fclose(job.file);
    return result;
}

int png_write(SDL_Surface* surface, const char* path)
{
    if (!is_16bit(surface) || path == nullptr) return 0;
    file_writer writer;
    if (!file_write_open(writer, path)) return 0;
    png_write_job job{};
    job.surface = surface;
    job.writer = &writer;
    int result = 0;
    job.row = static_cast<uint8_t*>(std::malloc(size_t(surface->w) * 3));
    job.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_error_jump,
                                      png_warning_ignore);
    if (job.png != nullptr) job.info = png_create_info_struct(job.png);
    if (job.row != nullptr && job.info != nullptr &&
        (SDL_MUSTLOCK(surface) == 0 || SDL_LockSurface(surface) == 0)) {
        result = png_encode(job);
        if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    }
    if (job.png != nullptr) png_destroy_write_struct(&job.png, job.info ? &job.info : nullptr);
    std::free(job.row);
    if (!result) {
        file_write_abandon(writer);
        return 0;
    }
    return file_write_commit(writer) ? 1 : 0;
}

int screen_png_save(const char* path)
{
    return png_write(screen_surface, path);
}

int thumbnail_save(SDL_Surface* thumbnail, const char* path)
{
    if (!is_16bit(thumbnail) || !is_16bit(offscreen_surface)) return 0;
    for (int j = 0; j < THUMBNAIL_HEIGHT && j < thumbnail->h && 3 * j < offscreen_surface->h; ++j) {
        const uint16_t* src = surface_row(offscreen_surface, 3 * j);
        uint16_t* dst = surface_row(thumbnail, j);
        for (int i = 0; i < THUMBNAIL_WIDTH && i < thumbnail->w && 3 * i < offscreen_surface->w; ++i)
            dst[i] = src[3 * i];
    }
    return png_write(thumbnail, path);
}

int screenshot_save(const char* dir)
{
    char path[SCREENSHOT_DIR_MAX + 32];
    std::snprintf(path, sizeof path, "%.*s/screenshot_%d.png", SCREENSHOT_DIR_MAX, dir, screenshot_index);
    screenshot_index = screenshot_index >= 9 || screenshot_index < 0 ? 0 : screenshot_index + 1;
    return png_write(screen_surface, path);
}
