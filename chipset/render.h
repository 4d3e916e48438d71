// Render modes, palette and screen output.
//
// The raster engine (crtc.h) turns every displayed CRTC character (two screen
// bytes) into eight host pixels of the 16-bit render target. This file holds
// what it needs for that: the pen tables of the CPC's screen modes, the
// character painters of modes 1 and 2 and the per-byte tables the engine
// paints with, the 32 host colours that the gate array's inks index (colour or
// green monitor, scaled by the intensity setting), and the render target of
// the three render modes: 0 "ultra" and 1 "fast" draw into screen_surface, 2
// "normal" into offscreen_surface, which frame_copy then copies to the screen
// (in a wide native desktop window into native_surface, at the CPC's own
// resolution, which frame_copy gives the screen every other pixel of). With
// "Fit picture" every render mode draws into offscreen_surface and
// frame_copy fits a display taller than the screen into it (picture_place).
//
// Host pixels per CPC pixel: mode 0 two, mode 1 one, mode 2 a half (only the
// even pixels of each byte are shown); at the CPC's own resolution twice as
// many (mode 2 one). The engine paints every character from the host words of
// each screen byte for the current pens (mode0_byte_words .. mode2_byte_words,
// two words a byte, or mode0_native_words .. with four), kept up to date with
// the palette: two table lookups and two (native: four) word_pair stores per
// character in every mode.
// Screen mode 3 has no painter of its own: the engine paints it as mode 0
// (the gate array decodes mode 3 as a four-colour variant of mode 0 on the
// real machine, so this is the closest of the three).
//
// Wiring: program_start runs pen_tables_build, video_init and
// render_target_select; the settings menu and hotkeys call green_set and
// render_target_select; frame_end_handler calls frame_copy; the main menu and
// the slot save call frame_capture. The gate array reads host_colours.
//
// Entry points: pen_tables_build, video_init, palette_build, green_set,
// render_target_select, frame_copy, frame_capture, frame_present, paint_mode1, paint_mode2,
// render_byte_words_set, mode_words, picture_window_follow, picture_window_target,
// picture_window_reset, picture_fit_active.
#pragma once
#include <cstdint>
#include <cstring>

#include "chipset/crtc.h"
#include "chipset/gate_array.h"
#include "core/settings.h"
#include "host/draw.h"

// Host pixel value of each hardware colour, repeated in both 16-bit halves so
// that one 32-bit store paints two host pixels.
extern uint32_t host_colours[32];

// Pens of the pixels of a screen byte, left pixel first (bit 0 of a pen first):
//   mode 0  pixel 0: bits 7, 3, 5, 1   pixel 1: bits 6, 2, 4, 0
//   mode 1  pixel k (0..3): bits 7 - k, 3 - k
//   mode 2  pixel k (0..7): bit 7 - k
extern uint8_t mode0_pens[256][2];
extern uint8_t mode1_pens[256][4];
// Mode 2: the words shown for bits 7, 5 (word 0) and 3, 1 (word 1) of a byte,
// as masks of the host pixels that take pen 1 (0xFFFF per set bit, bit 7 or 3
// in the low half). A word is palette[0] ^ ((palette[0] ^ palette[1]) & mask).
extern uint32_t mode2_masks[256][2];

extern const double cpc_colour_levels[32][3];  // red, green, blue: 0, 0.5 or 1, by hardware colour
extern const double green_levels[32];          // green monitor luminance by hardware colour
extern host_colour sdl_colours[32];            // the colours of host_colours as the screen's palette entries
extern host_surface* render_target;            // screen_surface or offscreen_surface

// Two 32-bit words of the render target (four 16-bit host pixels) or of a
// byte's table, as the raster engine moves them: one 64-bit access where the
// host allows it at a word boundary, two word accesses on ARMv5; it may alias
// the surfaces' pixels whatever their type.
typedef uint64_t word_pair __attribute__((may_alias, aligned(4)));

// A surface's first pixel as a render target, or null (nothing is drawn)
// when it is not word-aligned: the raster engine stores whole words from
// there, at multiples of four bytes (rows of pitch_words words, the window a
// whole number of rows down).
inline uint8_t* render_target_pixels(host_surface* surface)
{
    uint8_t* pixels = surface ? surface_pixels(surface) : nullptr;
    return reinterpret_cast<uintptr_t>(pixels) % alignof(word_pair) == 0 ? pixels : nullptr;
}

// The raster cursor: where in the render target the raster engine draws.
// render_target_select sets the target's fields; the raster engine moves the
// row and the word on it; frame_end_handler places the window (render mode 0
// draws each half of the picture in its own frame) and rewinds the row.
struct render_cursor_record {
    uint8_t* target_pixels;  // first pixel of the render target, null: none
    uint8_t* target_end;     // one past the render target's last row
    uint8_t* line_pointer;   // start of the current host row
    uint32_t pitch_words;    // row pitch of the target in 32-bit words
    uint32_t window_offset;  // byte offset of the window's first row from target_pixels
    uint32_t render_index;   // 32-bit words already written on this row
    uint32_t host_line;      // host lines since the last frame end
};
extern render_cursor_record render_cursor;

// The picture window's place in the monitor's picture: first_char and
// first_line of the full window (MONITOR_LINE_CHARS x MONITOR_WINDOW_LINES;
// render mode 0's halves are placed from it). With cpc_display_centre off it
// is the fixed place of the standard screen (11, 47); with it on,
// picture_window_follow moves it, at each frame end, to the displayed area
// the CRTC registers describe (the fixed place when they describe no whole
// frame), once a new place has held for
// PICTURE_STEADY_US of emulated time, so that a program that reprograms the
// CRTC within a frame or for a frame or two does not shake the picture.
//
// With cpc_display_fit on ("Fit picture", outside a wide desktop window's
// render mode 2, which shows the monitor's 272 lines whole) a display taller
// than the screen's 240 lines gets a window of its own height, up to
// PICTURE_FIT_LINES_MAX and placed on it whether centring is on or not; the
// picture is then drawn off-screen in every render mode and frame_copy puts
// it into the screen's 240 rows by leaving out lines evenly, each the last
// scan line of a character row (the gap under a line of text in the CPC's
// font), so that text keeps every line of its characters sharp where
// blending two lines into one would smear them. A display of 240 lines or
// fewer is shown as without it.
struct picture_place {
    uint32_t first_char;
    uint32_t first_line;
    uint32_t lines = MONITOR_WINDOW_LINES;  // host lines in the window; more when a tall display is fitted
    uint32_t row_lines = 8;                 // scan lines per character row (R9 + 1) of a fitted display
    uint32_t row_phase = 0;                 // scan line within its character row of a fitted window's first line
};
constexpr uint32_t PICTURE_FIT_LINES_MAX = 272;  // the lines a monitor shows: taller displays are cut to these
constexpr uint64_t PICTURE_STEADY_US = 5 * MONITOR_FRAME_TICKS;  // 5 standard frames, 99,840 us
extern picture_place picture_window;
// The place that centres the window on the displayed area of the CRTC's
// current registers, clamped to the monitor's picture; false when the
// registers give no place (no HSYNC or VSYNC the monitor can follow, nothing
// displayed, a short CRTC frame of a split-frame picture): the window then
// heads for the fixed place.
bool picture_window_target(picture_place& place);
// At a frame end, with the emulated time since the previous one: steadies
// picture_window toward its target (or back to the fixed place when centring
// is off) and writes first_char, and first_line outside render mode 0, into
// the monitor.
void picture_window_follow(uint64_t emulated_us);
// The fixed place again, at once (start-up, tests).
void picture_window_reset();
// "Fit picture" acts on this picture: cpc_display_fit is on and the picture
// is not a wide desktop window's.
bool picture_fit_active();

void pen_tables_build();
int video_init();
void palette_build();
void green_set(int32_t on);
void render_target_select(int mode);
// The picture drawn off-screen to the screen, after a frame: render mode 2's
// (the top left 320 x 240, or the middle of a wide one), or any render
// mode's with "Fit picture", fitted into 240 rows. Nothing when the picture
// was drawn into the screen itself.
void frame_copy();
void frame_capture();
// Shows the frame just drawn: in a wide desktop window the whole off-screen
// picture around the screen in render mode 2, the screen in the border
// colour in the others; otherwise the screen.
void frame_present();

// One character (screen bytes b0, b1) as four words (eight host pixels) at
// out, by the rules of the mode; pal is the gate array's palette.
inline void mode1_char(uint32_t* out, uint8_t b0, uint8_t b1, const uint32_t* pal)
{
    const uint8_t* p0 = mode1_pens[b0];
    const uint8_t* p1 = mode1_pens[b1];
    out[0] = (pal[p0[0]] & 0xFFFF) | (pal[p0[1]] << 16);
    out[1] = (pal[p0[2]] & 0xFFFF) | (pal[p0[3]] << 16);
    out[2] = (pal[p1[0]] & 0xFFFF) | (pal[p1[1]] << 16);
    out[3] = (pal[p1[2]] & 0xFFFF) | (pal[p1[3]] << 16);
}

inline void mode2_char(uint32_t* out, uint8_t b0, uint8_t b1, const uint32_t* pal)
{
    const uint32_t paper = (pal[0] & 0xFFFF) * 0x10001;
    const uint32_t diff = paper ^ ((pal[1] & 0xFFFF) * 0x10001);
    out[0] = paper ^ (diff & mode2_masks[b0][0]);
    out[1] = paper ^ (diff & mode2_masks[b0][1]);
    out[2] = paper ^ (diff & mode2_masks[b1][0]);
    out[3] = paper ^ (diff & mode2_masks[b1][1]);
}

// The raster engine paints each screen byte as render_byte_words host words
// from a table of its mode, built for the palette's pens and brought up to
// date when they change. At the screen's resolution (2 words, 4 host pixels
// per byte) the result is exactly that of mode1_char, mode2_char and mode 0's
// one word per pen; at the CPC's own resolution (4 words, 8 host pixels per
// byte, 16 per character: a line of 80 bytes is 640 pixels) mode 2 shows
// every pixel, mode 1 each pixel twice and mode 0 four times. Either way host
// pixel j of a byte shows CPC pixel j x (pixels per byte) / (host pixels per
// byte). Mode 0's table follows pens 0..15 one pen at a time (32 entries
// each), mode 1's pens 0..3 and mode 2's pens 0 and 1 as a whole.
constexpr uint32_t BYTE_WORDS_SCREEN = 2;  // 320 host pixels per 40-character line
constexpr uint32_t BYTE_WORDS_NATIVE = 4;  // 640 host pixels per 40-character line
extern uint32_t render_byte_words;  // BYTE_WORDS_SCREEN or BYTE_WORDS_NATIVE: words per screen byte
extern uint32_t render_char_shift;  // log2 of the host words per CRTC character: 2 or 3
// Host words per CRTC character (two screen bytes): 4 or 8.
inline uint32_t render_char_words() { return 1u << render_char_shift; }
// Another width (BYTE_WORDS_SCREEN or BYTE_WORDS_NATIVE): the tables are
// rebuilt for it and the raster engine's quiet span is forgotten.
void render_byte_words_set(uint32_t words);

// The tables of the screen's width, and of the native one: only those of
// the current width are kept up to date (render_byte_words_set rebuilds them).
extern uint32_t mode0_byte_words[256][BYTE_WORDS_SCREEN];
extern uint32_t mode1_byte_words[256][BYTE_WORDS_SCREEN];
extern uint32_t mode2_byte_words[256][BYTE_WORDS_SCREEN];
extern uint32_t mode0_native_words[256][BYTE_WORDS_NATIVE];
extern uint32_t mode1_native_words[256][BYTE_WORDS_NATIVE];
extern uint32_t mode2_native_words[256][BYTE_WORDS_NATIVE];
extern uint32_t mode0_byte_palette[16];    // the palette[0..15] that mode 0's words were built from
extern uint32_t mode1_byte_palette[4];     // the palette[0..3] that mode 1's words were built from
extern uint32_t mode2_byte_palette[2];     // the palette[0..1] that mode 2's words were built from
[[gnu::cold]] void mode0_byte_words_update(const uint32_t* pal);
[[gnu::cold]] void mode1_byte_words_build(const uint32_t* pal);
[[gnu::cold]] void mode2_byte_words_build(const uint32_t* pal);

// True when the palette's first N entries are those a table was built from:
// word by word, in line (memcmp would be a library call on the handheld).
template <size_t N>
inline bool palette_matches(const uint32_t* pal, const uint32_t (&built)[N])
{
    uint32_t diff = 0;
    for (size_t i = 0; i < N; ++i) diff |= pal[i] ^ built[i];
    return diff == 0;
}

inline void mode0_byte_words_check(const uint32_t* pal)
{
    if (!palette_matches(pal, mode0_byte_palette)) mode0_byte_words_update(pal);
}
inline void mode1_byte_words_check(const uint32_t* pal)
{
    if (!palette_matches(pal, mode1_byte_palette)) mode1_byte_words_build(pal);
}
inline void mode2_byte_words_check(const uint32_t* pal)
{
    if (!palette_matches(pal, mode2_byte_palette)) mode2_byte_words_build(pal);
}

// The current width's words of a screen mode (3 paints as mode 0), checked
// for the palette: byte b's render_byte_words words at base + b x render_byte_words.
extern const uint32_t* mode_word_tables[3];  // modes 0..2: the current width's tables
inline const uint32_t* mode_words(uint32_t mode, const uint32_t* pal)
{
    switch (mode) {
    case 1: mode1_byte_words_check(pal); return mode_word_tables[1];
    case 2: mode2_byte_words_check(pal); return mode_word_tables[2];
    default: mode0_byte_words_check(pal); return mode_word_tables[0];
    }
}

using byte_words_table = const uint32_t (*)[BYTE_WORDS_SCREEN];

// The table of a screen mode at the screen's width (render_byte_words
// BYTE_WORDS_SCREEN), checked for the palette.
inline byte_words_table byte_words_for_mode(uint32_t mode, const uint32_t* pal)
{
    return reinterpret_cast<byte_words_table>(mode_words(mode, pal));
}

// The character painters of the raster engine: the two bytes at screen
// address a of the base 64 KB, painted at line_pointer + render_index words;
// render_index += 4.
inline void paint_mode1(uint32_t a)
{
    uint32_t* out = reinterpret_cast<uint32_t*>(render_cursor.line_pointer) + render_cursor.render_index;
    mode1_char(out, ram_base[a], ram_base[(a + 1) & 0xFFFF], gate_array_state.palette);
    render_cursor.render_index += 4;
}

inline void paint_mode2(uint32_t a)
{
    uint32_t* out = reinterpret_cast<uint32_t*>(render_cursor.line_pointer) + render_cursor.render_index;
    mode2_char(out, ram_base[a], ram_base[(a + 1) & 0xFFFF], gate_array_state.palette);
    render_cursor.render_index += 4;
}
