// What the raster engine draws into and with: the raster cursor in the
// render target, the pen tables of the CPC's screen modes, the character
// painters of modes 1 and 2 and the per-byte words the engine paints with,
// kept up to date with the gate array's palette, and the runs that store
// them. The monitor (chipset/raster.cpp) and the line plans
// (chipset/crtc_quiet.cpp) draw with it; the render (chipset/render.h)
// chooses the target and the window and presents the picture.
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
// Entry points: pen_tables_build, render_byte_words_set, mode_words,
// paint_mode1, paint_mode2, raster_border_run, raster_display_run.
#pragma once
#include <cstddef>
#include <cstdint>

#include "chipset/gate_array.h"
#include "host/draw.h"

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

void pen_tables_build();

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

// A host line of chars characters can be drawn at the row pointer: the
// target has a whole row left from there and the line fits the row. This is
// what keeps every store inside the render target, whatever the window's
// fields say (a reset or a render mode change may leave them out of step
// with window_offset until the next frame end).
inline bool raster_line_drawable(uint32_t chars)
{
    const uint8_t* row = render_cursor.line_pointer;
    return row && row + render_cursor.pitch_words * 4 <= render_cursor.target_end &&
           render_cursor.render_index + (chars << render_char_shift) <= render_cursor.pitch_words;
}

// Back to the window's first row.
inline void raster_target_rewind()
{
    render_cursor.line_pointer =
        render_cursor.target_pixels ? render_cursor.target_pixels + render_cursor.window_offset : nullptr;
}

// Runs of characters, W host words per screen byte: BYTE_WORDS_SCREEN or
// BYTE_WORDS_NATIVE (render_byte_words), moved two words at a time as
// word_pair: one 64-bit access on x86-64, two word accesses on the handheld's
// ARMv5 (a copy of unknown alignment would be a call to memcpy there). The
// rows are word-aligned (render_target_pixels keeps a target only then), and
// so are the tables.
template <uint32_t W>
inline void raster_border_run(uint32_t* out, uint32_t n, uint32_t colour)
{
    const uint64_t pair = colour * 0x100000001ull;
    word_pair* o = reinterpret_cast<word_pair*>(out);
    do {
        for (uint32_t i = 0; i < W; ++i) o[i] = pair;
        o += W;
    } while (--n);
}

template <uint32_t W>
inline void raster_display_run(uint32_t* out, const uint8_t* bytes, const uint8_t* end, const uint32_t* words)
{
    word_pair* o = reinterpret_cast<word_pair*>(out);
    do {
        // Every pair loaded before the first store, which might otherwise
        // alias the table: the loads' results are then never waited for.
        const word_pair* first = reinterpret_cast<const word_pair*>(words + size_t(bytes[0]) * W);
        const word_pair* second = reinterpret_cast<const word_pair*>(words + size_t(bytes[1]) * W);
        uint64_t p[W];
        for (uint32_t i = 0; i < W / 2; ++i) p[i] = first[i];
        for (uint32_t i = 0; i < W / 2; ++i) p[W / 2 + i] = second[i];
        for (uint32_t i = 0; i < W; ++i) o[i] = p[i];
        bytes += 2;
        o += W;
    } while (bytes != end);
}
