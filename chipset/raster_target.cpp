#include "chipset/raster_target.h"

#include <cstring>

uint8_t mode0_pens[256][2];
uint8_t mode1_pens[256][4];
uint32_t mode2_masks[256][2];
// All 0: right for the all-0 palettes they were built from.
uint32_t render_byte_words = BYTE_WORDS_SCREEN;
uint32_t render_char_shift = 2;
uint32_t mode0_byte_words[256][BYTE_WORDS_SCREEN];
uint32_t mode1_byte_words[256][BYTE_WORDS_SCREEN];
uint32_t mode2_byte_words[256][BYTE_WORDS_SCREEN];
uint32_t mode0_native_words[256][BYTE_WORDS_NATIVE];
uint32_t mode1_native_words[256][BYTE_WORDS_NATIVE];
uint32_t mode2_native_words[256][BYTE_WORDS_NATIVE];
const uint32_t* mode_word_tables[3] = {mode0_byte_words[0], mode1_byte_words[0], mode2_byte_words[0]};
uint32_t mode0_byte_palette[16];
uint32_t mode1_byte_palette[4];
uint32_t mode2_byte_palette[2];
render_cursor_record render_cursor;

namespace {

uint8_t mode1_pairs[256][2];  // pair index (left pen | right pen << 2) of pixels 0-1 and 2-3 of a byte
uint8_t mode0_bytes_of_pen[2][16][16];  // [pixel][pen]: the 16 bytes whose pixel 0 (1) has the pen

inline uint8_t bit(uint32_t value, int n) { return uint8_t((value >> n) & 1); }

void byte_tables_rebuild();

}  // namespace

void pen_tables_build()
{
    for (uint32_t b = 0; b < 256; ++b) {
        // Mode 0: pixel 0 bits 7, 3, 5, 1; pixel 1 bits 6, 2, 4, 0 (pen bit 0 first).
        mode0_pens[b][0] = uint8_t(bit(b, 7) | bit(b, 3) << 1 | bit(b, 5) << 2 | bit(b, 1) << 3);
        mode0_pens[b][1] = uint8_t(bit(b, 6) | bit(b, 2) << 1 | bit(b, 4) << 2 | bit(b, 0) << 3);
        // Mode 1: pixel k bits 7 - k, 3 - k.
        for (int k = 0; k < 4; ++k) mode1_pens[b][k] = uint8_t(bit(b, 7 - k) | bit(b, 3 - k) << 1);
        for (int w = 0; w < 2; ++w) mode1_pairs[b][w] = uint8_t(mode1_pens[b][2 * w] | mode1_pens[b][2 * w + 1] << 2);
        // Mode 2: word 0 shows bits 7 and 5, word 1 bits 3 and 1.
        for (int w = 0; w < 2; ++w)
            mode2_masks[b][w] = (bit(b, 7 - 4 * w) ? 0x0000FFFFu : 0) | (bit(b, 5 - 4 * w) ? 0xFFFF0000u : 0);
    }
    uint8_t found[2][16] = {};
    for (uint32_t b = 0; b < 256; ++b)
        for (int k = 0; k < 2; ++k) {
            const uint8_t pen = mode0_pens[b][k];
            mode0_bytes_of_pen[k][pen][found[k][pen]++] = uint8_t(b);
        }
    byte_tables_rebuild();
}

namespace {

// The tables again, whole, for the palettes they were last built from.
void byte_tables_rebuild()
{
    uint32_t pal[16];
    std::memcpy(pal, mode0_byte_palette, sizeof pal);
    for (uint32_t& p : mode0_byte_palette) p = ~p;  // every pen out of date
    mode0_byte_words_update(pal);
    std::memcpy(pal, mode1_byte_palette, sizeof mode1_byte_palette);
    mode1_byte_words_build(pal);
    std::memcpy(pal, mode2_byte_palette, sizeof mode2_byte_palette);
    mode2_byte_words_build(pal);
}

}  // namespace

void render_byte_words_set(uint32_t words)
{
    words = words == BYTE_WORDS_NATIVE ? BYTE_WORDS_NATIVE : BYTE_WORDS_SCREEN;
    if (words == render_byte_words) return;
    render_byte_words = words;
    const bool native = words == BYTE_WORDS_NATIVE;
    render_char_shift = native ? 3 : 2;
    mode_word_tables[0] = native ? mode0_native_words[0] : mode0_byte_words[0];
    mode_word_tables[1] = native ? mode1_native_words[0] : mode1_byte_words[0];
    mode_word_tables[2] = native ? mode2_native_words[0] : mode2_byte_words[0];
    byte_tables_rebuild();
}

// Mode 0: each pixel is one pen's word, repeated for the pixel's host words
// (one at the screen's width, two at the native one).
void mode0_byte_words_update(const uint32_t* pal)
{
    const bool native = render_byte_words == BYTE_WORDS_NATIVE;
    for (int pen = 0; pen < 16; ++pen) {
        if (pal[pen] == mode0_byte_palette[pen]) continue;
        mode0_byte_palette[pen] = pal[pen];
        for (uint32_t k = 0; k < 2; ++k)
            for (const uint8_t b : mode0_bytes_of_pen[k][pen]) {
                if (native) mode0_native_words[b][2 * k] = mode0_native_words[b][2 * k + 1] = pal[pen];
                else mode0_byte_words[b][k] = pal[pen];
            }
    }
}

// Mode 2: at the screen's width the even pixels as mode2_char shows them; at
// the native width pixels 2k and 2k + 1 in word k (the left one low).
void mode2_byte_words_build(const uint32_t* pal)
{
    std::memcpy(mode2_byte_palette, pal, sizeof mode2_byte_palette);
    const uint32_t lo[2] = {pal[0] & 0xFFFF, pal[1] & 0xFFFF};
    for (int b = 0; b < 256; ++b) {
        if (render_byte_words == BYTE_WORDS_NATIVE) {
            for (int k = 0; k < 4; ++k)
                mode2_native_words[b][k] = lo[bit(uint32_t(b), 7 - 2 * k)] | lo[bit(uint32_t(b), 6 - 2 * k)] << 16;
        } else {
            uint32_t words[4];
            mode2_char(words, uint8_t(b), 0, pal);
            mode2_byte_words[b][0] = words[0];
            mode2_byte_words[b][1] = words[1];
        }
    }
}

// Mode 1: at the screen's width pixels 0-1 and 2-3 as word pairs; at the
// native width each pixel's pen word (both halves the pen's colour).
void mode1_byte_words_build(const uint32_t* pal)
{
    std::memcpy(mode1_byte_palette, pal, sizeof mode1_byte_palette);
    if (render_byte_words == BYTE_WORDS_NATIVE) {
        for (int b = 0; b < 256; ++b)
            for (int k = 0; k < 4; ++k) mode1_native_words[b][k] = pal[mode1_pens[b][k]];
        return;
    }
    uint32_t pair_words[16];  // lo(P[a]) | lo(P[b]) << 16 for pair index a | b << 2
    for (uint32_t pair = 0; pair < 16; ++pair) pair_words[pair] = (pal[pair & 3] & 0xFFFF) | (pal[pair >> 2] << 16);
    for (int b = 0; b < 256; ++b) {
        mode1_byte_words[b][0] = pair_words[mode1_pairs[b][0]];
        mode1_byte_words[b][1] = pair_words[mode1_pairs[b][1]];
    }
}

