// libFuzzer target for the PNG reader (png_read_into).
//
// Each input is written to a scratch file and read into two 16-bit surfaces:
// a 106 x 80 thumbnail and a 384 x 312 picture. A read must either succeed or
// return 0 with the surface exactly as it was; AddressSanitizer catches any
// write outside a surface and LeakSanitizer any libpng state left behind on
// an error path. The reader is built with CPC_PNG_IGNORE_CRC so that mutated
// inputs get past the chunk checksums.
//
// Seeds: PNG_FUZZ_WRITE_SEEDS=<dir> ./png_fuzz writes a small corpus of valid
// PNGs (every colour type and bit depth, interlaced, palette with
// transparency, one too large) into <dir> and exits.
#include <png.h>
#include <SDL/SDL.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/draw.h"

namespace {

constexpr uint32_t RED_MASK = 0xF800, GREEN_MASK = 0x07E0, BLUE_MASK = 0x001F;

std::string scratch_path;
SDL_Surface* small_target;
SDL_Surface* large_target;
std::vector<uint8_t> small_pattern, large_pattern;  // pixels before each read

// The surfaces' pixels are compared and restored as whole buffers, so the
// harness itself adds no per-pixel instrumented code to each run.
size_t pixel_bytes(const SDL_Surface* s)
{
    return size_t(s->pitch) * size_t(s->h);
}

void pattern_make(SDL_Surface* s, std::vector<uint8_t>& copy)
{
    copy.resize(pixel_bytes(s));
    for (size_t i = 0; i < copy.size(); ++i) copy[i] = uint8_t(i * 31 + i / 977 + 5);
}

bool seed_write(const std::string& path, int w, int h, int depth, int type, int interlace, bool trns)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<uint8_t> row(size_t(w) * 8, 0);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), depth, type, interlace,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (type == PNG_COLOR_TYPE_PALETTE) {
        png_color palette[256];
        for (int i = 0; i < 256; ++i) palette[i] = {png_byte(i), png_byte(255 - i), png_byte(i * 7)};
        png_set_PLTE(png, info, palette, 1 << depth);
        if (trns) {
            png_byte alpha[2] = {0, 128};
            png_set_tRNS(png, info, alpha, 2, nullptr);
        }
    } else if (trns && (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_RGB)) {
        png_color_16 key{};
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    png_write_info(png, info);
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < h; ++y) {
            for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t(i * 13 + size_t(y) * 7);
            png_write_row(png, row.data());
        }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return true;
}

void seeds_write(const char* dir)
{
    struct seed { const char* name; int w, h, depth, type, interlace; bool trns; };
    const seed seeds[] = {
        {"gray1", 9, 5, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, false},
        {"gray4_trns", 7, 6, 4, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, true},
        {"gray16_adam7", 11, 9, 16, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_ADAM7, false},
        {"gray_alpha", 8, 8, 8, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_INTERLACE_NONE, false},
        {"rgb", 16, 4, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, false},
        {"rgb16_trns", 5, 5, 16, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, true},
        {"rgba_adam7", 13, 10, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_ADAM7, false},
        {"palette2_trns", 10, 3, 2, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, true},
        {"palette8", 6, 6, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_ADAM7, false},
        {"thumbnail", 106, 80, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, false},
        {"too_wide", 107, 2, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, false},
    };
    for (const seed& s : seeds) {
        const std::string path = std::string(dir) + "/" + s.name + ".png";
        if (!seed_write(path, s.w, s.h, s.depth, s.type, s.interlace, s.trns))
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* dir = std::getenv("PNG_FUZZ_WRITE_SEEDS")) {
        seeds_write(dir);
        std::exit(0);
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/png_fuzz_XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) std::abort();
    close(fd);
    scratch_path = name.data();
    small_target = SDL_CreateRGBSurface(SDL_SWSURFACE, THUMBNAIL_WIDTH, THUMBNAIL_HEIGHT, 16,
                                        RED_MASK, GREEN_MASK, BLUE_MASK, 0);
    large_target = SDL_CreateRGBSurface(SDL_SWSURFACE, OFFSCREEN_WIDTH, OFFSCREEN_HEIGHT, 16,
                                        RED_MASK, GREEN_MASK, BLUE_MASK, 0);
    if (!small_target || !large_target) std::abort();
    pattern_make(small_target, small_pattern);
    pattern_make(large_target, large_pattern);
    std::atexit([] { std::remove(scratch_path.c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::FILE* f = std::fopen(scratch_path.c_str(), "wb");
    if (!f) std::abort();
    if (size != 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    for (SDL_Surface* target : {small_target, large_target}) {
        const std::vector<uint8_t>& pattern = target == small_target ? small_pattern : large_pattern;
        std::memcpy(target->pixels, pattern.data(), pattern.size());
        const int result = png_read_into(target, scratch_path.c_str());
        if (result != 0 && result != 1) std::abort();
        // A failed read must not have written a pixel.
        if (result == 0 && std::memcmp(target->pixels, pattern.data(), pattern.size()) != 0) std::abort();
    }
    return 0;
}
