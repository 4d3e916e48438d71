// A small RGB drawing surface for the picture generators (make_skins,
// make_pictures): plain 24-bit pixels in memory, gradients, anti-aliased
// discs and rounded rectangles, text in the program's 6x10 menu font
// (host/font.h) at whole-number scales, and writing the result as an 8-bit
// RGB PNG with libpng (optionally with one colour transparent).
//
// Nothing here touches SDL: the generators run as plain command-line
// programs. Every drawing call clips to the canvas.
#pragma once
#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/font.h"

struct rgb {
    uint8_t r, g, b;   // 0..255 each
};

struct canvas {
    int width;                    // pixels
    int height;
    std::vector<uint8_t> pixels;  // width * height * 3 bytes, red, green, blue, rows top down
};

namespace canvas_detail {

constexpr int SUPERSAMPLE = 4;    // samples per pixel, each way, for anti-aliased edges

inline int clamp_byte(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

}  // namespace canvas_detail

inline canvas canvas_make(int width, int height, rgb fill)
{
    canvas c{width, height, std::vector<uint8_t>(size_t(width) * size_t(height) * 3)};
    for (size_t i = 0; i < c.pixels.size(); i += 3) {
        c.pixels[i] = fill.r;
        c.pixels[i + 1] = fill.g;
        c.pixels[i + 2] = fill.b;
    }
    return c;
}

// a blended towards b by t / 256.
inline rgb mix(rgb a, rgb b, int t)
{
    return {uint8_t(a.r + (int(b.r) - a.r) * t / 256), uint8_t(a.g + (int(b.g) - a.g) * t / 256),
            uint8_t(a.b + (int(b.b) - a.b) * t / 256)};
}

inline rgb scaled(rgb a, int percent)
{
    using canvas_detail::clamp_byte;
    return {uint8_t(clamp_byte(a.r * percent / 100)), uint8_t(clamp_byte(a.g * percent / 100)),
            uint8_t(clamp_byte(a.b * percent / 100))};
}

inline bool canvas_inside(const canvas& c, int x, int y)
{
    return x >= 0 && y >= 0 && x < c.width && y < c.height;
}

inline rgb pixel_get(const canvas& c, int x, int y)
{
    if (!canvas_inside(c, x, y)) return {0, 0, 0};
    const uint8_t* p = &c.pixels[(size_t(y) * size_t(c.width) + size_t(x)) * 3];
    return {p[0], p[1], p[2]};
}

// Pixel (x, y) blended towards colour by alpha / 256 (256: replaced).
inline void pixel_blend(canvas& c, int x, int y, rgb colour, int alpha)
{
    if (!canvas_inside(c, x, y) || alpha <= 0) return;
    const rgb now = pixel_get(c, x, y);
    const rgb out = alpha >= 256 ? colour : mix(now, colour, alpha);
    uint8_t* p = &c.pixels[(size_t(y) * size_t(c.width) + size_t(x)) * 3];
    p[0] = out.r;
    p[1] = out.g;
    p[2] = out.b;
}

inline void pixel_set(canvas& c, int x, int y, rgb colour) { pixel_blend(c, x, y, colour, 256); }

inline void box_fill(canvas& c, int x, int y, int w, int h, rgb colour)
{
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i) pixel_set(c, i, j, colour);
}

// Top row `top`, bottom row `bottom`, rows between blended linearly.
inline void gradient_fill(canvas& c, int x, int y, int w, int h, rgb top, rgb bottom)
{
    for (int j = 0; j < h; ++j) {
        const rgb colour = mix(top, bottom, h > 1 ? j * 256 / (h - 1) : 0);
        for (int i = x; i < x + w; ++i) pixel_set(c, i, y + j, colour);
    }
}

// Paints colour over the pixels of the box (x0, y0)-(x1, y1) in proportion to
// how much of each pixel `inside(px, py)` covers (sampled SUPERSAMPLE^2 times).
template <typename shape>
void shape_fill(canvas& c, int x0, int y0, int x1, int y1, rgb colour, shape inside)
{
    using canvas_detail::SUPERSAMPLE;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            int hits = 0;
            for (int sy = 0; sy < SUPERSAMPLE; ++sy)
                for (int sx = 0; sx < SUPERSAMPLE; ++sx)
                    if (inside(x + (sx + 0.5) / SUPERSAMPLE, y + (sy + 0.5) / SUPERSAMPLE)) ++hits;
            pixel_blend(c, x, y, colour, hits * 256 / (SUPERSAMPLE * SUPERSAMPLE));
        }
}

// Disc of radius r around (cx, cy), in pixel-edge coordinates (the centre of
// pixel (i, j) is (i + 0.5, j + 0.5)).
inline void disc_fill(canvas& c, double cx, double cy, double r, rgb colour)
{
    shape_fill(c, int(cx - r) - 1, int(cy - r) - 1, int(cx + r) + 1, int(cy + r) + 1, colour,
               [=](double x, double y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; });
}

// Ring between radius inner and outer.
inline void ring_fill(canvas& c, double cx, double cy, double outer, double inner, rgb colour)
{
    shape_fill(c, int(cx - outer) - 1, int(cy - outer) - 1, int(cx + outer) + 1, int(cy + outer) + 1, colour,
               [=](double x, double y) {
                   const double d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
                   return d <= outer * outer && d >= inner * inner;
               });
}

// Disc shaded from `top` at its top edge to `bottom` at its bottom edge.
inline void disc_gradient(canvas& c, double cx, double cy, double r, rgb top, rgb bottom)
{
    for (int j = int(cy - r) - 1; j <= int(cy + r) + 1; ++j) {
        const double t = (j + 0.5 - (cy - r)) / (2 * r);
        const rgb colour = mix(top, bottom, int((t < 0 ? 0 : t > 1 ? 1 : t) * 256));
        shape_fill(c, int(cx - r) - 1, j, int(cx + r) + 1, j, colour,
                   [=](double x, double y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; });
    }
}

// Rectangle (x, y, w, h) with corners rounded by radius, anti-aliased.
inline void round_box_fill(canvas& c, double x, double y, double w, double h, double radius, rgb colour)
{
    shape_fill(c, int(x) - 1, int(y) - 1, int(x + w) + 1, int(y + h) + 1, colour, [=](double px, double py) {
        if (px < x || py < y || px > x + w || py > y + h) return false;
        const double ix = px < x + radius ? x + radius : px > x + w - radius ? x + w - radius : px;
        const double iy = py < y + radius ? y + radius : py > y + h - radius ? y + h - radius : py;
        return (px - ix) * (px - ix) + (py - iy) * (py - iy) <= radius * radius;
    });
}

// Outline of width `line` inside the rounded rectangle.
inline void round_box_frame(canvas& c, double x, double y, double w, double h, double radius, double line,
                            rgb colour)
{
    const double r2 = radius - line > 0 ? radius - line : 0;
    shape_fill(c, int(x) - 1, int(y) - 1, int(x + w) + 1, int(y + h) + 1, colour, [=](double px, double py) {
        auto in_box = [](double qx, double qy, double bx, double by, double bw, double bh, double br) {
            if (qx < bx || qy < by || qx > bx + bw || qy > by + bh) return false;
            const double ix = qx < bx + br ? bx + br : qx > bx + bw - br ? bx + bw - br : qx;
            const double iy = qy < by + br ? by + br : qy > by + bh - br ? by + bh - br : qy;
            return (qx - ix) * (qx - ix) + (qy - iy) * (qy - iy) <= br * br;
        };
        return in_box(px, py, x, y, w, h, radius) &&
               !in_box(px, py, x + line, y + line, w - 2 * line, h - 2 * line, r2);
    });
}

// Width in pixels of a text drawn at the given scale.
inline int text_width(const char* text, int scale) { return int(std::strlen(text)) * font_width * scale; }

// The menu font's set pixels of each character, every font pixel a
// scale x scale square; clear pixels stay.
inline void text_put(canvas& c, int x, int y, const char* text, rgb colour, int scale = 1)
{
    for (const char* p = text; *p != 0; ++p, x += font_width * scale) {
        const uint8_t* rows = &font_glyphs[uint8_t(*p) * font_height];
        for (int r = 0; r < font_height; ++r)
            for (int col = 0; col < font_width; ++col)
                if (rows[r] & (1 << (font_width - 1 - col)))
                    box_fill(c, x + col * scale, y + r * scale, scale, scale, colour);
    }
}

// The text with a shadow one font pixel down and right.
inline void text_put_shadow(canvas& c, int x, int y, const char* text, rgb colour, rgb shadow, int scale = 1)
{
    text_put(c, x + scale, y + scale, text, shadow, scale);
    text_put(c, x, y, text, colour, scale);
}

// Copies the w x h pixels at (sx, sy) of src to (dx, dy) of dst.
inline void canvas_copy(const canvas& src, int sx, int sy, int w, int h, canvas& dst, int dx, int dy)
{
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) pixel_set(dst, dx + i, dy + j, pixel_get(src, sx + i, sy + j));
}

namespace canvas_detail {

struct png_job {
    std::FILE* file;    // the open output file
    png_structp png;    // libpng write state
    png_infop info;     // image header
};

[[noreturn]] inline void png_error_jump(png_structp png, png_const_charp) { png_longjmp(png, 1); }

inline int png_encode(png_job& job, const canvas& c, const char* software, const rgb* transparent)
{
    if (setjmp(png_jmpbuf(job.png))) return 1;
    png_init_io(job.png, job.file);
    png_set_IHDR(job.png, job.info, png_uint_32(c.width), png_uint_32(c.height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (transparent != nullptr) {
        png_color_16 key{};
        key.red = transparent->r;
        key.green = transparent->g;
        key.blue = transparent->b;
        png_set_tRNS(job.png, job.info, nullptr, 0, &key);
    }
    png_set_compression_level(job.png, 9);
    png_text note{};
    note.compression = PNG_TEXT_COMPRESSION_NONE;
    note.key = const_cast<png_charp>("Software");
    note.text = const_cast<png_charp>(software);
    png_set_text(job.png, job.info, &note, 1);
    png_write_info(job.png, job.info);
    for (int y = 0; y < c.height; ++y)
        png_write_row(job.png, const_cast<png_bytep>(&c.pixels[size_t(y) * size_t(c.width) * 3]));
    png_write_end(job.png, nullptr);
    return 0;
}

}  // namespace canvas_detail

// Writes the canvas as an 8-bit RGB PNG naming `software` as its maker, the
// pixels of colour *transparent (when given) transparent; 0 on success, 1 on
// failure.
inline int canvas_png_write(const canvas& c, const char* path, const char* software, const rgb* transparent = nullptr)
{
    canvas_detail::png_job job{};
    job.file = std::fopen(path, "wb");
    if (job.file == nullptr) return 1;
    int result = 1;
    job.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, canvas_detail::png_error_jump, nullptr);
    if (job.png != nullptr) job.info = png_create_info_struct(job.png);
    if (job.info != nullptr) result = canvas_detail::png_encode(job, c, software, transparent);
    if (job.png != nullptr) png_destroy_write_struct(&job.png, job.info ? &job.info : nullptr);
    if (std::fclose(job.file) != 0) result = 1;
    return result;
}
