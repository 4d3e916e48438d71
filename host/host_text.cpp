// The host-screen text reader (see host_text.h).
#include "host/host_text.h"

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <unordered_set>
#include <vector>

#include "host/draw.h"
#include "host/file_write.h"

#include <SDL/SDL.h>
#include "host/font.h"

namespace {

constexpr int CELL_PIXELS = font_width * font_height;  // 60: one bit each in a glyph mask
constexpr int MIN_CONTRAST = 64;
constexpr int LONE_MARK_PIXELS = 6;  // glyphs this small count only beside other glyphs  // least channel difference between text and every pixel around it

struct glyph_key {
    uint64_t mask;  // bit row * 6 + column set where the glyph has a pixel
    uint8_t code;   // the glyph
    int pixels;     // set pixels
};

struct found_glyph {
    int x, y;         // top-left pixel of the cell
    uint16_t colour;  // screen pixel value of its set pixels
    uint8_t code;
    int pixels;
    bool in_line;     // another find of its colour lies on its row and grid close by
};

// Every glyph with at least one set pixel, sorted by mask; of glyphs that look
// alike the lowest code is kept (ASCII before Latin-1).
const std::vector<glyph_key>& glyph_keys()
{
    static std::vector<glyph_key> keys = [] {
        std::vector<glyph_key> k;
        for (int code = 1; code < FONT_GLYPH_COUNT; ++code) {
            if (code > 1 && code < 32) continue;  // the graphic symbols: only 1 (TAB) is ever drawn
            uint64_t mask = 0;
            int pixels = 0;
            for (int row = 0; row < font_height; ++row)
                for (int col = 0; col < font_width; ++col)
                    if (font_glyphs[code * font_height + row] & (1u << (font_width - 1 - col))) {
                        mask |= uint64_t(1) << (row * font_width + col);
                        ++pixels;
                    }
            if (mask) k.push_back({mask, uint8_t(code), pixels});
        }
        std::stable_sort(k.begin(), k.end(), [](const glyph_key& a, const glyph_key& b) { return a.mask < b.mask; });
        k.erase(std::unique(k.begin(), k.end(), [](const glyph_key& a, const glyph_key& b) { return a.mask == b.mask; }),
                k.end());
        return k;
    }();
    return keys;
}

const glyph_key* glyph_of(uint64_t mask)
{
    const std::vector<glyph_key>& keys = glyph_keys();
    auto it = std::lower_bound(keys.begin(), keys.end(), mask,
                               [](const glyph_key& k, uint64_t m) { return k.mask < m; });
    return it != keys.end() && it->mask == mask ? &*it : nullptr;
}

uint16_t pixel_at(const SDL_Surface* s, int x, int y)
{
    return reinterpret_cast<const uint16_t*>(static_cast<const uint8_t*>(s->pixels) + y * s->pitch)[x];
}

// Channel of a pixel widened to 8 bits by bit replication.
int channel(uint32_t pixel, uint32_t mask, uint8_t shift, uint8_t loss)
{
    const uint32_t v = (pixel & mask) >> shift;
    const int bits = 8 - loss;
    return int((v << loss) | (v >> (bits - loss > 0 ? bits - loss : 0)));
}

std::string colour_hex(uint16_t pixel)
{
    const SDL_PixelFormat* f = screen_surface->format;
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", channel(pixel, f->Rmask, f->Rshift, f->Rloss),
                  channel(pixel, f->Gmask, f->Gshift, f->Gloss), channel(pixel, f->Bmask, f->Bshift, f->Bloss));
    return text;
}

void glyph_append(std::string& out, uint8_t code)
{
    if (code < 32) {
        out += '?';
    } else if (code == TEXT_ELLIPSIS_GLYPH) {
        out += TEXT_ELLIPSIS;
    } else if (code < 128) {
        out += char(code);
    } else {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    }
}

// Text is drawn to be read: every clear pixel of the cell differs clearly
// from the glyph's colour. Shapes in a background picture that happen to
// form a glyph in a colour close to their surroundings are not text.
bool stands_out(const uint16_t* cell, uint64_t mask, uint16_t colour)
{
    const SDL_PixelFormat* f = screen_surface->format;
    const int r = channel(colour, f->Rmask, f->Rshift, f->Rloss), g = channel(colour, f->Gmask, f->Gshift, f->Gloss),
              b = channel(colour, f->Bmask, f->Bshift, f->Bloss);
    for (int j = 0; j < CELL_PIXELS; ++j) {
        if (mask & (uint64_t(1) << j)) continue;
        const uint16_t p = cell[j];
        const int dr = std::abs(channel(p, f->Rmask, f->Rshift, f->Rloss) - r);
        const int dg = std::abs(channel(p, f->Gmask, f->Gshift, f->Gloss) - g);
        const int db = std::abs(channel(p, f->Bmask, f->Bshift, f->Bloss) - b);
        if (std::max(dr, std::max(dg, db)) < MIN_CONTRAST) return false;
    }
    return true;
}

bool overlaps(const found_glyph& a, const found_glyph& b)
{
    return a.x < b.x + font_width && b.x < a.x + font_width && a.y < b.y + font_height && b.y < a.y + font_height;
}

std::vector<found_glyph> glyphs_find(const SDL_Surface* s)
{
    std::vector<found_glyph> found;
    const int width = std::min(s->w, SCREEN_WIDTH), height = std::min(s->h, SCREEN_HEIGHT);
    uint16_t cell[CELL_PIXELS];
    for (int y = 0; y + font_height <= height; ++y)
        for (int x = 0; x + font_width <= width; ++x) {
            for (int row = 0; row < font_height; ++row)
                for (int col = 0; col < font_width; ++col)
                    cell[row * font_width + col] = pixel_at(s, x + col, y + row);
            uint64_t done = 0;  // pixels whose colour was tried
            for (int i = 0; i < CELL_PIXELS; ++i) {
                if (done & (uint64_t(1) << i)) continue;
                uint64_t mask = 0;
                for (int j = i; j < CELL_PIXELS; ++j)
                    if (cell[j] == cell[i]) mask |= uint64_t(1) << j;
                done |= mask;
                const glyph_key* g = glyph_of(mask);
                if (g && stands_out(cell, mask, cell[i])) found.push_back({x, y, cell[i], g->code, g->pixels, false});
            }
        }
    // A lone bar is "-" on its row or "_" four pixels higher: the find with
    // neighbours on its row (within three cells, on its grid) is the text.
    std::unordered_set<uint64_t> places;
    auto place = [](int x, int y, uint16_t colour) { return uint64_t(y) << 40 | uint64_t(x) << 20 | colour; };
    for (const found_glyph& g : found) places.insert(place(g.x, g.y, g.colour));
    for (found_glyph& g : found)
        for (int k = 1; k <= 3 && !g.in_line; ++k)
            g.in_line = places.count(place(g.x + k * font_width, g.y, g.colour)) ||
                        (g.x >= k * font_width && places.count(place(g.x - k * font_width, g.y, g.colour)));
    // A small mark alone (a bar, a dot) is a shape of a picture, not text.
    found.erase(std::remove_if(found.begin(), found.end(),
                               [](const found_glyph& g) { return !g.in_line && g.pixels <= LONE_MARK_PIXELS; }),
                found.end());
    // Of overlapping finds the fuller glyph wins, then the one in a line.
    std::stable_sort(found.begin(), found.end(), [](const found_glyph& a, const found_glyph& b) {
        return a.pixels != b.pixels ? a.pixels > b.pixels : a.in_line > b.in_line;
    });
    std::vector<found_glyph> kept;
    for (const found_glyph& g : found)
        if (std::none_of(kept.begin(), kept.end(), [&](const found_glyph& k) { return overlaps(g, k); }))
            kept.push_back(g);
    std::sort(kept.begin(), kept.end(),
              [](const found_glyph& a, const found_glyph& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    return kept;
}

}  // namespace

std::string host_text_colour(int r, int g, int b)
{
    if (!screen_surface) return "";
    return colour_hex(colour_rgb(r, g, b));
}

std::string host_text()
{
    if (!screen_surface) return "";
    const std::vector<found_glyph> glyphs = glyphs_find(screen_surface);
    // Runs: same row, same colour, on one 6-pixel grid; a glyph of another
    // colour in between ends nothing, since runs are built per colour.
    struct run {
        int y, x, next_x;
        uint16_t colour;
        std::string text;
    };
    std::vector<run> runs;
    for (const found_glyph& g : glyphs) {
        run* open = nullptr;
        for (auto it = runs.rbegin(); it != runs.rend() && it->y == g.y; ++it)
            if (it->colour == g.colour && g.x >= it->next_x && (g.x - it->next_x) % font_width == 0) {
                open = &*it;
                break;
            }
        if (!open) {
            runs.push_back({g.y, g.x, g.x, g.colour, std::string()});
            open = &runs.back();
        }
        open->text.append(size_t((g.x - open->next_x) / font_width), ' ');
        glyph_append(open->text, g.code);
        open->next_x = g.x + font_width;
    }
    std::stable_sort(runs.begin(), runs.end(), [](const run& a, const run& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    std::string out;
    for (const run& r : runs)
        out += std::to_string(r.y) + " " + std::to_string(r.x) + " " + colour_hex(r.colour) + " " + r.text + "\n";
    return out;
}

bool host_text_write(const char* path)
{
    const std::string text = host_text();
    return file_write_whole(path, text.data(), text.size());
}
