// Host drawing: the font table, text layout and UTF-8 pairs, rectangles and
// their clipping, PNG reading and writing (round trip, colour types, bad
// files), screenshots and thumbnails, and the scaled window.
//
// Runs headless (SDL's dummy video and audio drivers); files are written only
// into a fresh temporary directory.
#include <gtest/gtest.h>
#include <SDL/SDL.h>
#include <png.h>

#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/settings.h"
#include "host/draw.h"
#include "host/font.h"

namespace {

namespace fs = std::filesystem;

constexpr uint16_t SENTINEL = 0x1234;   // marks pixels a test expects untouched
// FG, BG and SENTINEL differ from each other and from 0, so a drawn pixel, a cell's background, an
// untouched pixel and plain black cannot be mistaken for one another.
constexpr uint16_t FG = 0xFFFF;
constexpr uint16_t BG = 0x0841;

// Row by row through the pitch, so padding at a row's end is left out: pixel (x, y) is element y *
// w + x whatever the surface's pitch. The surface must have 16 bits per pixel.
std::vector<uint16_t> pixels_of(SDL_Surface* s)
{
    std::vector<uint16_t> out;
    for (int y = 0; y < s->h; ++y) {
        const auto* row = reinterpret_cast<const uint16_t*>(static_cast<uint8_t*>(s->pixels) + y * s->pitch);
        out.insert(out.end(), row, row + s->w);
    }
    return out;
}

// The pitch counts bytes, so the row offset is added before the cast to 16-bit pixels. Nothing
// checks x and y: the caller keeps them on the surface. The reference serves for reading, writing
// and taking an address.
uint16_t& pixel(SDL_Surface* s, int x, int y)
{
    return reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(s->pixels) + y * s->pitch)[x];
}

// The products wrap as unsigned numbers and bits 7 to 22 become the pixel. One step in x moves the
// value by 0x6EF3 or 0x6EF4 and one step in y by 316 or 317, so a picture shifted by a pixel does
// not match. Adding 1 to the seed changes only the pixels whose low seven bits carry.
void fill_pattern(SDL_Surface* s, uint32_t seed)
{
    for (int y = 0; y < s->h; ++y)
        for (int x = 0; x < s->w; ++x) pixel(s, x, y) = uint16_t((x * 2654435761u + y * 40503u + seed) >> 7);
}

// The masks are the screen's, so raw pixel values can be compared between the two without
// conversion. The screen must exist already, and the caller frees the surface.
SDL_Surface* surface_16(int w, int h)
{
    const SDL_PixelFormat* f = screen_surface->format;
    return SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 16, f->Rmask, f->Gmask, f->Bmask, 0);
}

// One byte holds a glyph row with its leftmost pixel in bit font_width - 1. In a cell six wide,
// column 0 is bit 5, and a row of 0x08 (bit 3) sets column 2 alone.
bool glyph_set(uint8_t code, int col, int row)
{
    return (font_glyphs[code * font_height + row] >> (font_width - 1 - col)) & 1;
}

// Checks that the glyph cell at (x, y) shows code in fg on bg.
::testing::AssertionResult glyph_shown(int x, int y, uint8_t code, uint16_t fg, uint16_t bg)
{
    // Set and clear pixels are both compared, so passing SENTINEL as fg or bg checks that those
    // pixels were left alone. The whole cell has to lie on the screen, as pixel() checks no
    // bounds; text cut by an edge is tested pixel by pixel instead.
    for (int r = 0; r < font_height; ++r)
        for (int c = 0; c < font_width; ++c) {
            const uint16_t want = glyph_set(code, c, r) ? fg : bg;
            const uint16_t got = pixel(screen_surface, x + c, y + r);
            if (got != want)
                return ::testing::AssertionFailure()
                       << "glyph " << int(code) << " at (" << x << "," << y << ") pixel (" << c << ","
                       << r << ") = " << got << ", want " << want;
        }
    return ::testing::AssertionSuccess();
}

// Writes a PNG with libpng directly, for colour types png_write does not make.
bool write_test_png(const std::string& path, int w, int h, int depth, int type, int interlace,
                    const std::vector<png_color>& palette, const std::vector<std::vector<uint8_t>>& rows)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back here, so the jump point is set before the first call
    // that writes. The error path releases the structures and closes the file, and the caller sees
    // false.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), depth, type, interlace,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // A palette image needs its colour table before the header is written out; for the other types
    // the vector is empty and the call is left out.
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), int(palette.size()));
    png_write_info(png, info);
    // Gives 7 for Adam7 and 1 without interlacing. Every pass is handed all the rows in full, and
    // libpng picks out the pixels that belong to that pass.
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass)
        for (const auto& row : rows) png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return true;
}

// A file that cannot be opened gives an empty vector, so callers check the size before they index
// into it.
std::vector<char> file_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// An existing file is emptied first, and a size of 0 leaves an empty file, which the shortest of
// the cut PNG cases needs.
void file_put(const std::string& path, const char* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data, std::streamsize(size));
}

// SDL is started once for the whole suite, while the directory, the screenshot counter, the
// background and the screen's contents are renewed for each test. The window's surface and its
// wide, native and scan line flags are not reset here, so a test that changes them has to put them
// back itself.
class Draw : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // SDL reads these variables when it starts its video and audio, so they are set before
        // sdl_startup; the last argument replaces a value already in the environment.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        unsetenv("CPC_SCALE");  // the default window: twice the screen each way (on the desktop)
        ASSERT_EQ(sdl_startup(), 1) << SDL_GetError();
        // Stored before the next line overwrites it: PresentScalesTheScreenIntoTheWindow checks
        // the value that startup chose.
        copy_at_startup = window_copy_enabled;
        window_copy_enabled = true;  // these tests look at the window's copy
    }

    void SetUp() override
    {
        // mkdtemp replaces the six X characters in place, so the name sits in a writable array and
        // not in a string constant.
        char pattern[] = "/tmp/draw_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        std::snprintf(cpc_settings.screenshot_dir, sizeof cpc_settings.screenshot_dir, "%s", pattern);
        // File names count on from this index, so each test starts again at screenshot_0.png.
        screenshot_index = 0;
        current_background = nullptr;
        screen_fill(SENTINEL);
    }

    void TearDown() override
    {
        // The background is a borrowed pointer, dropped here so that no later test draws from a
        // surface that a finished test owned.
        current_background = nullptr;
        // With an error code remove_all reports failure through it and does not throw, so a
        // cleanup that fails does not fail the test.
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    // The result is a temporary: path("x").c_str() holds for the call it is passed to, but the
    // pointer must not be kept for a later statement.
    std::string path(const char* name) const { return dir + "/" + name; }

    std::string dir;
    static bool copy_at_startup;  // window_copy_enabled as sdl_startup left it
};

// Starts as true, so the test that expects false passes only once SetUpTestSuite has stored the
// value sdl_startup left.
bool Draw::copy_at_startup = true;

TEST(Font, TableFollowsTheCellLayout)
{
    // The letter A, top row first: 0x22 sets columns 0 and 4, and 0x3E is the bar across columns 0
    // to 4. Column 5 stays clear as the gap to the next letter, and the last two rows are empty.
    const uint8_t a[font_height] = {0x00, 0x08, 0x14, 0x22, 0x22, 0x3E, 0x22, 0x22, 0x00, 0x00};
    EXPECT_EQ(std::memcmp(&font_glyphs['A' * font_height], a, sizeof a), 0);
    for (int code = 0; code < FONT_GLYPH_COUNT; ++code) {
        bool any = false;
        for (int r = 0; r < font_height; ++r) {
            const uint8_t row = font_glyphs[code * font_height + r];
            // A cell is six pixels wide, so the top two bits of each row byte have to be clear.
            EXPECT_EQ(row & 0xC0, 0) << "code " << code << " row " << r;
            any = any || row != 0;
        }
        // Apart from code 0 and the space, the cells from 127 to 160 are empty, where Latin-1 has
        // only control codes and the no-break space. The ellipsis code is excepted because it has
        // a picture. The codes 1 to 31 must all show something.
        const bool blank = code == 0 || code == 32 || (code >= 127 && code <= 160 && code != TEXT_ELLIPSIS_GLYPH);
        EXPECT_EQ(any, !blank) << "code " << code;
    }
    // Code 1 is a diamond: widest in its middle row, narrowing both ways.
    EXPECT_EQ(font_glyphs[1 * font_height + 4], 0x3E);
    // 0x08 is column 2 alone, the centre of the five columns that 0x3E sets; this row and the next
    // one checked lie two above and two below the middle.
    EXPECT_EQ(font_glyphs[1 * font_height + 2], 0x08);
    EXPECT_EQ(font_glyphs[1 * font_height + 6], 0x08);
}

TEST_F(Draw, StartupMakesTheSurfaces)
{
#if CPC_HANDHELD
    // The console's display is the screen itself, whatever CPC_SCALE says.
    EXPECT_EQ(window_surface, screen_surface);
    EXPECT_FALSE(window_wide);
#endif
    EXPECT_EQ(screen_surface->w, SCREEN_WIDTH);
    EXPECT_EQ(screen_surface->h, SCREEN_HEIGHT);
    EXPECT_EQ(screen_surface->format->BitsPerPixel, 16);
    // Two bytes a pixel and no padding: the pixel after the last one of a row is the first of the
    // next row.
    EXPECT_EQ(screen_surface->pitch, SCREEN_WIDTH * 2);
    ASSERT_NE(offscreen_surface, nullptr);
    EXPECT_EQ(offscreen_surface->w, OFFSCREEN_WIDTH);
    EXPECT_EQ(offscreen_surface->h, OFFSCREEN_HEIGHT);
    // With the same masks, pixel values can go between the two surfaces as they are; the thumbnail
    // test compares them raw.
    EXPECT_EQ(offscreen_surface->format->Rmask, screen_surface->format->Rmask);
    EXPECT_EQ(offscreen_surface->format->Gmask, screen_surface->format->Gmask);
    for (SDL_Surface* t : thumbnail_surfaces) {
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->w, THUMBNAIL_WIDTH);
        EXPECT_EQ(t->h, THUMBNAIL_HEIGHT);
        EXPECT_EQ(t->format->BitsPerPixel, 16);
    }
}

#if !CPC_HANDHELD  // the desktop window; the console shows the screen itself
TEST_F(Draw, PresentScalesTheScreenIntoTheWindow)
{
    // These checks stop the test, because the loop below reads the screen at half of the window's
    // coordinates and would leave it if the window were larger.
    ASSERT_NE(window_surface, screen_surface);
    ASSERT_EQ(window_surface->w, 2 * SCREEN_WIDTH);
    ASSERT_EQ(window_surface->h, 2 * SCREEN_HEIGHT);
    // Headless (the dummy driver) nobody sees the window: no copy is made.
    EXPECT_FALSE(copy_at_startup);
    // The first present copies 0x1234 to the window. The second runs with copying off, so 0x4321
    // reaches the screen only and the window must still show 0x1234.
    screen_fill(0x1234);
    screen_present();
    window_copy_enabled = false;
    screen_fill(0x4321);
    screen_present();
    EXPECT_EQ(pixel(window_surface, 0, 0), 0x1234) << "the window keeps the last copy";
    fill_pattern(screen_surface, 7);
    window_copy_enabled = true;
    screen_present();
    // Each screen pixel becomes a block of 2 x 2: window pixels (6, 4), (7, 4), (6, 5) and (7, 5)
    // all come from screen pixel (3, 2).
    for (int y = 0; y < window_surface->h; ++y)
        for (int x = 0; x < window_surface->w; ++x)
            ASSERT_EQ(pixel(window_surface, x, y), pixel(screen_surface, x / 2, y / 2)) << x << "," << y;
}
#endif

TEST_F(Draw, TextDrawsGlyphsInForegroundAndBackground)
{
    // Glyphs are 6 pixels wide and 10 high, so the two cover columns 10 to 21 and rows 20 to 29.
    // The pixels checked after them lie just right, left and below.
    text_draw(10, 20, "Az", FG, BG);
    EXPECT_TRUE(glyph_shown(10, 20, 'A', FG, BG));
    EXPECT_TRUE(glyph_shown(16, 20, 'z', FG, BG));
    EXPECT_EQ(pixel(screen_surface, 22, 20), SENTINEL);  // nothing after the string
    EXPECT_EQ(pixel(screen_surface, 9, 20), SENTINEL);
    EXPECT_EQ(pixel(screen_surface, 10, 30), SENTINEL);
}

TEST_F(Draw, TextWrapsAtTheRightEdgeToTheStartingColumn)
{
    // Sixty different characters in a row, from '!' on, so the glyph seen at a place tells which
    // index of the string was drawn there.
    std::string text;
    for (int i = 0; i < 60; ++i) text += char('!' + i);
    text_draw(0, 0, text.c_str(), FG, BG);
    // Glyph 52 starts at 52 * 6 = 312 and ends at column 317, which leaves columns 318 and 319
    // untouched. Glyph 53 opens the next row, and glyph 59 stands at 6 * 6 = 36.
    EXPECT_TRUE(glyph_shown(312, 0, uint8_t('!' + 52), FG, BG));  // 53 glyphs on the first row
    EXPECT_TRUE(glyph_shown(0, 10, uint8_t('!' + 53), FG, BG));
    EXPECT_TRUE(glyph_shown(36, 10, uint8_t('!' + 59), FG, BG));
    EXPECT_EQ(pixel(screen_surface, 318, 0), SENTINEL);
    EXPECT_EQ(pixel(screen_surface, 42, 10), SENTINEL);

    screen_fill(SENTINEL);
    text_draw(100, 50, text.c_str(), FG, BG);   // 100 + 6 * 35 = 310 is the last on the row
    EXPECT_TRUE(glyph_shown(310, 50, uint8_t('!' + 35), FG, BG));
    EXPECT_TRUE(glyph_shown(100, 60, uint8_t('!' + 36), FG, BG));
    EXPECT_EQ(pixel(screen_surface, 99, 60), SENTINEL);

    screen_fill(SENTINEL);
    // Glyph 51 starts at 2 + 6 * 51 = 308. Glyph 52 would cover columns 314 to 319 and just fit,
    // yet it wraps: 313 is the last column at which text goes on along a row.
    text_draw(2, 0, text.c_str(), FG, BG);       // the next glyph would start at 314: wrap
    EXPECT_TRUE(glyph_shown(308, 0, uint8_t('!' + 51), FG, BG));
    EXPECT_EQ(pixel(screen_surface, 314, 1), SENTINEL);
    EXPECT_TRUE(glyph_shown(2, 10, uint8_t('!' + 52), FG, BG));
}

TEST_F(Draw, TextStopsNearTheBottomAndNeverLeavesTheScreen)
{
    const std::string text(200, 'W');
    // Two hundred glyphs would need four rows of 53. A further line at y = 232 is still drawn, as
    // the next case shows, while one at 234 is not begun.
    text_draw(0, 224, text.c_str(), FG, BG);     // next line would start at 234: stop
    EXPECT_TRUE(glyph_shown(312, 224, 'W', FG, BG));
    EXPECT_EQ(pixel(screen_surface, 0, 234), SENTINEL);

    screen_fill(SENTINEL);
    text_draw(0, 222, text.c_str(), FG, BG);     // second line at 232, clipped after row 239
    EXPECT_TRUE(glyph_shown(0, 222, 'W', FG, BG));
    // Of the ten glyph rows, the eight on screen rows 232 to 239 are drawn and the last two are
    // cut off.
    for (int r = 0; r < 8; ++r)
        EXPECT_EQ(pixel(screen_surface, 0, 232 + r), glyph_set('W', 0, r) ? FG : BG);
    // Text hanging off the right and bottom edges: clipped, nothing wraps into other rows.
    screen_fill(SENTINEL);
    // Only three columns and five rows of the cell are on the screen. Without clipping, its column
    // 3 would fall on x = 320, which in memory is the first pixel of row 236, the one checked
    // next.
    text_draw(317, 235, "W", FG, BG);
    EXPECT_EQ(pixel(screen_surface, 0, 236), SENTINEL);
    EXPECT_EQ(pixel(screen_surface, 319, 239), glyph_set('W', 2, 4) ? FG : BG);
}

TEST_F(Draw, Utf8PairsAndTheEllipsisDrawOneGlyph)
{
    struct { const char* text; std::vector<uint8_t> glyphs; } cases[] = {
        {"\xC3\xA9t\xC3\xA9", {0xE9, 't', 0xE9}},
        {"\xC2\xB0" "C", {0xB0, 'C'}},
        {"x\xC3", {'x', 0xC3}},       // a lone lead byte at the end draws itself
        {"\xC2", {0xC2}},
        {"\xE9", {0xE9}},             // a plain Latin-1 byte
        {"ab\xE2\x80\xA6", {'a', 'b', TEXT_ELLIPSIS_GLYPH}},  // the ellipsis, one glyph
        {"\xE2\x80" "A", {0xE2, 0x80, 'A'}},  // not the ellipsis: byte by byte
    };
    // Each string is drawn on a fresh screen and must take exactly as many cells as
    // text_glyph_count reports, or text measured by that count would not line up with what is
    // drawn. The strings split in two keep a following C or A from being read as part of the hex
    // escape.
    for (const auto& c : cases) {
        screen_fill(SENTINEL);
        text_draw(30, 40, c.text, FG, BG);
        for (size_t i = 0; i < c.glyphs.size(); ++i)
            EXPECT_TRUE(glyph_shown(30 + 6 * int(i), 40, c.glyphs[i], FG, BG)) << c.text;
        EXPECT_EQ(pixel(screen_surface, 30 + 6 * int(c.glyphs.size()), 40), SENTINEL) << c.text;
        EXPECT_EQ(text_glyph_count(c.text), int(c.glyphs.size())) << c.text;
    }
    // After 0xC2 the second byte is the Latin-1 code itself; after 0xC3 it is raised by 0x40, so
    // 0xA9 gives 0xE9. Any other first byte, such as 0x41, gives 0 for "no pair".
    EXPECT_EQ(latin1_from_utf8(0xC2, 0xA9), 0xA9);
    EXPECT_EQ(latin1_from_utf8(0xC3, 0xA9), 0xE9);
    EXPECT_EQ(latin1_from_utf8(0x41, 0xA9), 0);
}

TEST_F(Draw, GlyphDrawLeavesUnselectedPixels)
{
    // The last two arguments choose whether the set and the clear pixels are drawn. The sentinel
    // has to show through the part not chosen.
    glyph_draw(50, 50, FG, BG, 'A', 1, 0);
    glyph_draw(60, 50, FG, BG, 'A', 0, 1);
    EXPECT_TRUE(glyph_shown(50, 50, 'A', FG, SENTINEL));
    EXPECT_TRUE(glyph_shown(60, 50, 'A', SENTINEL, BG));
}

TEST_F(Draw, TextOverAndRectRestoreUseTheBackground)
{
    // A 24-bit picture with masks unlike the screen's, and smaller than the screen: its colours
    // have to arrive as screen pixels, and places outside it need a colour of their own.
    SDL_Surface* picture = SDL_CreateRGBSurface(SDL_SWSURFACE, 200, 100, 24, 0x0000FF, 0x00FF00, 0xFF0000, 0);
    ASSERT_NE(picture, nullptr);
    SDL_FillRect(picture, nullptr, SDL_MapRGB(picture->format, 255, 0, 0));
    const uint16_t red = colour_rgb(255, 0, 0);

    current_background = picture;
    text_draw_over(10, 10, "A", FG);
    EXPECT_TRUE(glyph_shown(10, 10, 'A', FG, red));
    // The sizes are distances to the far corner, which is included: 195 + 9 = 204 and 95 + 9 =
    // 104. The picture ends at (199, 99), so (200, 99) turns black and (205, 104) is not touched.
    rect_restore(195, 95, 9, 9);   // half over the picture: outside it is black
    EXPECT_EQ(pixel(screen_surface, 199, 99), red);
    EXPECT_EQ(pixel(screen_surface, 200, 99), 0);
    EXPECT_EQ(pixel(screen_surface, 204, 104), 0);
    EXPECT_EQ(pixel(screen_surface, 205, 104), SENTINEL);

    // Without a background the clear pixels of the cell become black. Setting the pointer to null
    // also has to come before the picture is freed below.
    current_background = nullptr;
    text_draw_over(30, 10, "A", FG);
    EXPECT_TRUE(glyph_shown(30, 10, 'A', FG, 0));
    SDL_FreeSurface(picture);
}

// w and h are handed to rect_fill as they are and reach to the last pixel covered, so a width of 4
// from x = 10 ends at 14 and a width of 0 is one column.
struct rect_case {
    int x, y, w, h, mode;
    int left, top, right, bottom;   // expected touched area (inclusive), empty when right < left
};

TEST_F(Draw, RectFillCoversInclusiveAreaClippedToTheScreen)
{
    const rect_case cases[] = {
        {5, 6, 0, 0, 0, 5, 6, 5, 6},              // one pixel
        {5, 6, 0, 0, RECT_XOR, 0, 0, -1, -1},     // XOR: that pixel is a corner, none change
        {10, 10, 4, 2, 0, 10, 10, 14, 12},
        {-5, -7, 10, 10, 0, 0, 0, 5, 3},
        {315, 235, 20, 20, 0, 315, 235, 319, 239},
        {-10, 100, 400, 0, 0, 0, 100, 319, 100},
        {320, 0, 5, 5, 0, 0, 0, -1, -1},          // wholly off the screen
        {0, 0, -1, 3, 0, 0, 0, -1, -1},           // negative size: nothing
        {300, 230, INT_MAX, INT_MAX, 0, 300, 230, 319, 239},  // far corner past int (and 32-bit long)
    };
    for (const rect_case& c : cases) {
        // A fresh pattern for each case makes every old pixel value known, so a pixel changed
        // outside the expected area is found wherever it lies.
        fill_pattern(screen_surface, 3);
        const std::vector<uint16_t> before = pixels_of(screen_surface);
        rect_fill(c.x, c.y, c.w, c.h, 0x0F0F, c.mode);
        for (int y = 0; y < SCREEN_HEIGHT; ++y)
            for (int x = 0; x < SCREEN_WIDTH; ++x) {
                const bool in = x >= c.left && x <= c.right && y >= c.top && y <= c.bottom;
                const uint16_t old = before[size_t(y * SCREEN_WIDTH + x)];
                // The table's one XOR case expects no change at all, so the XOR value here is not
                // reached. A further XOR case with a real area would also have to allow for the
                // four corners, which stay as they were; the next test covers those.
                const uint16_t want = !in ? old : c.mode == RECT_XOR ? uint16_t(old ^ 0x0F0F) : 0x0F0F;
                ASSERT_EQ(pixel(screen_surface, x, y), want)
                    << "rect " << c.x << "," << c.y << " " << c.w << "x" << c.h << " at " << x << "," << y;
            }
    }
}

TEST_F(Draw, RectXorKeepsTheCornersOfTheUnclippedRectangle)
{
    // Covers columns 20 to 23 and rows 30 to 32, twelve pixels: the four corners keep the sentinel
    // and the other eight are inverted by the colour.
    rect_fill(20, 30, 3, 2, 0x00FF, RECT_XOR);
    for (int y = 30; y <= 32; ++y)
        for (int x = 20; x <= 23; ++x) {
            const bool corner = (x == 20 || x == 23) && (y == 30 || y == 32);
            EXPECT_EQ(pixel(screen_surface, x, y), corner ? SENTINEL : uint16_t(SENTINEL ^ 0x00FF));
        }
    // Clipped at the left edge: the first visible pixel of an edge row is no corner.
    rect_fill(-1, 5, 3, 2, 0x00FF, RECT_XOR);
    // This rectangle runs from x = -1 to 2 and y = 5 to 7. Its left corners are off the screen, so
    // column 0 is changed in the edge rows too, while the right corners at x = 2 stay. Corners are
    // found before clipping.
    EXPECT_EQ(pixel(screen_surface, 0, 5), uint16_t(SENTINEL ^ 0x00FF));
    EXPECT_EQ(pixel(screen_surface, 0, 6), uint16_t(SENTINEL ^ 0x00FF));
    EXPECT_EQ(pixel(screen_surface, 2, 5), SENTINEL);
    EXPECT_EQ(pixel(screen_surface, 2, 7), SENTINEL);
    EXPECT_EQ(pixel(screen_surface, 1, 7), uint16_t(SENTINEL ^ 0x00FF));
}

TEST_F(Draw, ScreenshotRoundTripsEveryPixel)
{
    // PNG has no 5-6-5 pixels, so saving and reading each convert. Raw values that are equal
    // afterwards show that no level is shifted on the way.
    fill_pattern(screen_surface, 11);
    const std::vector<uint16_t> shown = pixels_of(screen_surface);
    // The file takes the number the index has before the call, 0 here, and the index moves on
    // afterwards.
    ASSERT_EQ(screenshot_save(cpc_settings.screenshot_dir), 1);
    EXPECT_EQ(screenshot_index, 1);
    SDL_Surface* back = surface_16(SCREEN_WIDTH, SCREEN_HEIGHT);
    ASSERT_EQ(png_read_into(back, path("screenshot_0.png").c_str()), 1);
    EXPECT_EQ(pixels_of(back), shown);
    SDL_FreeSurface(back);
}

TEST_F(Draw, EleventhScreenshotReusesIndexZero)
{
    // Rounds 0 to 9 write numbers 0 to 9 and the index returns to 0. The eleventh round replaces
    // screenshot_0.png and leaves the index at 1.
    for (int n = 0; n < 11; ++n) {
        fill_pattern(screen_surface, uint32_t(n));
        ASSERT_EQ(screenshot_save(cpc_settings.screenshot_dir), 1) << n;
    }
    EXPECT_EQ(screenshot_index, 1);
    for (int n = 0; n < 10; ++n)
        EXPECT_TRUE(fs::exists(path(("screenshot_" + std::to_string(n) + ".png").c_str()))) << n;
    EXPECT_FALSE(fs::exists(path("screenshot_10.png")));
    SDL_Surface* back = surface_16(SCREEN_WIDTH, SCREEN_HEIGHT);
    ASSERT_EQ(png_read_into(back, path("screenshot_0.png").c_str()), 1);
    EXPECT_EQ(pixels_of(back), pixels_of(screen_surface));   // the eleventh picture
    SDL_FreeSurface(back);
}

TEST_F(Draw, ScreenshotIntoMissingDirectoryFailsAndStillAdvances)
{
    // The directory "none" is never created, so the file cannot be opened. The index counts the
    // attempt all the same.
    std::snprintf(cpc_settings.screenshot_dir, sizeof cpc_settings.screenshot_dir, "%s/none", dir.c_str());
    EXPECT_EQ(screenshot_save(cpc_settings.screenshot_dir), 0);
    EXPECT_EQ(screenshot_index, 1);
}

TEST_F(Draw, ThumbnailTakesEveryThirdPixelOfTheOffscreenPicture)
{
    fill_pattern(offscreen_surface, 5);
    SDL_Surface* thumb = thumbnail_surfaces[PREVIEW_THUMBNAIL];
    // One call does two things, both checked: it fills the thumbnail surface from the offscreen
    // picture and writes that surface to the file.
    ASSERT_EQ(thumbnail_save(thumb, path("thumb.png").c_str()), 1);
    for (int j = 0; j < THUMBNAIL_HEIGHT; ++j)
        for (int i = 0; i < THUMBNAIL_WIDTH; ++i)
            ASSERT_EQ(pixel(thumb, i, j), pixel(offscreen_surface, 3 * i, 3 * j)) << i << "," << j;
    SDL_Surface* back = surface_16(THUMBNAIL_WIDTH, THUMBNAIL_HEIGHT);
    ASSERT_EQ(png_read_into(back, path("thumb.png").c_str()), 1);
    EXPECT_EQ(pixels_of(back), pixels_of(thumb));
    SDL_FreeSurface(back);
}

TEST_F(Draw, SmallerPngFillsOnlyTheTopLeftCorner)
{
    // An image smaller than the target is accepted, unlike a larger one. It is neither scaled nor
    // centred, and the pixels beyond it keep what they had.
    SDL_Surface* small = surface_16(100, 50);
    fill_pattern(small, 9);
    ASSERT_EQ(png_write(small, path("small.png").c_str()), 1);
    SDL_Surface* target = surface_16(THUMBNAIL_WIDTH, THUMBNAIL_HEIGHT);
    SDL_FillRect(target, nullptr, SENTINEL);
    ASSERT_EQ(png_read_into(target, path("small.png").c_str()), 1);
    for (int y = 0; y < THUMBNAIL_HEIGHT; ++y)
        for (int x = 0; x < THUMBNAIL_WIDTH; ++x)
            ASSERT_EQ(pixel(target, x, y), x < 100 && y < 50 ? pixel(small, x, y) : SENTINEL) << x << "," << y;
    SDL_FreeSurface(small);
    SDL_FreeSurface(target);
}

// Colour types png_write never makes, each one 2 x 1 image: the two pixels expected
// as 8-bit levels, converted by the reader's 5-6-5 rule.
TEST_F(Draw, ReadsEveryColourType)
{
    // row holds the packed bytes of the single image row as PNG stores them, with 16-bit samples
    // high byte first; rgb is what the two pixels must come out as.
    struct colour_case {
        const char* name;
        int depth, type, interlace;
        std::vector<png_color> palette;
        std::vector<uint8_t> row;
        uint8_t rgb[2][3];
    };
    // gray1: 0x40 is the bits 01, a black and a white pixel. palette2: 0x60 is 01 10, entries 1
    // and 2. 16-bit samples keep their high byte, so 0x1234 gives 0x12. Alpha is ignored: a pixel
    // with alpha 0 still shows its colour. With Adam7 the two pixels arrive in different passes,
    // the first and the sixth.
    const colour_case cases[] = {
        {"gray8", 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, {}, {0x80, 0xFF}, {{0x80, 0x80, 0x80}, {0xFF, 0xFF, 0xFF}}},
        {"gray1", 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, {}, {0x40}, {{0, 0, 0}, {0xFF, 0xFF, 0xFF}}},
        {"gray16", 16, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, {}, {0x12, 0x34, 0xAB, 0xCD}, {{0x12, 0x12, 0x12}, {0xAB, 0xAB, 0xAB}}},
        {"gray_alpha", 8, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_INTERLACE_NONE, {}, {0x40, 0x00, 0xC0, 0xFF}, {{0x40, 0x40, 0x40}, {0xC0, 0xC0, 0xC0}}},
        {"rgb", 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, {}, {0xF8, 0x04, 0x08, 0x00, 0xFC, 0x10}, {{0xF8, 0x04, 0x08}, {0x00, 0xFC, 0x10}}},
        {"rgb16", 16, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, {}, {0xF8, 0, 0x04, 0, 0x08, 0, 0x00, 0, 0xFC, 0, 0x10, 0}, {{0xF8, 0x04, 0x08}, {0x00, 0xFC, 0x10}}},
        {"rgba", 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, {}, {0x10, 0x20, 0x30, 0x00, 0xA0, 0xB0, 0xC0, 0x80}, {{0x10, 0x20, 0x30}, {0xA0, 0xB0, 0xC0}}},
        {"palette2", 2, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, {{0, 0, 0}, {0xFF, 0x80, 0x00}, {1, 2, 3}}, {0x60}, {{0xFF, 0x80, 0x00}, {0x01, 0x02, 0x03}}},
        {"rgb_adam7", 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_ADAM7, {}, {0xF8, 0x04, 0x08, 0x00, 0xFC, 0x10}, {{0xF8, 0x04, 0x08}, {0x00, 0xFC, 0x10}}},
    };
    // Two columns and one row larger than the images, so anything written past the right end or
    // below is seen in the sentinel.
    SDL_Surface* target = surface_16(4, 2);
    for (const colour_case& c : cases) {
        const std::string file = path(c.name);
        ASSERT_TRUE(write_test_png(file, 2, 1, c.depth, c.type, c.interlace, c.palette, {c.row})) << c.name;
        SDL_FillRect(target, nullptr, SENTINEL);
        ASSERT_EQ(png_read_into(target, file.c_str()), 1) << c.name;
        // Only the low 16 bits of colour_rgb are compared, since a surface pixel holds no more.
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(pixel(target, i, 0), colour_rgb(c.rgb[i][0], c.rgb[i][1], c.rgb[i][2]) & 0xFFFF)
                << c.name << " pixel " << i;
        EXPECT_EQ(pixel(target, 2, 0), SENTINEL) << c.name;
        EXPECT_EQ(pixel(target, 0, 1), SENTINEL) << c.name;
    }
    SDL_FreeSurface(target);
}

TEST_F(Draw, BadPngFilesFailAndLeaveTheSurface)
{
    // A valid 106 x 80 PNG to cut and damage, and a 320 x 240 one that is too large.
    SDL_Surface* source = surface_16(THUMBNAIL_WIDTH, THUMBNAIL_HEIGHT);
    fill_pattern(source, 21);
    ASSERT_EQ(png_write(source, path("good.png").c_str()), 1);
    fill_pattern(screen_surface, 4);
    ASSERT_EQ(screen_png_save(path("large.png").c_str()), 1);
    const std::vector<char> good = file_bytes(path("good.png"));
    // The cuts and changed bytes below use fixed offsets up to 33 and count back 12 from the end,
    // so a file too short for them stops the test here.
    ASSERT_GT(good.size(), 100u);

    struct bad_case { std::string name; std::vector<char> bytes; };
    std::vector<bad_case> cases;
    // The cuts leave nothing, part of the 8-byte signature, the signature alone, part of the
    // header chunk, the signature with the whole header (8 + 25 = 33), and half of the file. The
    // last two lose the whole 12-byte end chunk and just its final byte.
    for (size_t cut : {size_t(0), size_t(5), size_t(8), size_t(20), size_t(33), good.size() / 2,
                       good.size() - 12, good.size() - 1})
        cases.push_back({"cut_" + std::to_string(cut), std::vector<char>(good.begin(), good.begin() + long(cut))});
    std::vector<char> damaged = good;
    damaged[good.size() / 2] ^= 0x5A;               // IDAT CRC no longer matches
    cases.push_back({"damaged", damaged});
    std::vector<char> wide_header = good;
    // The width takes four bytes from offset 16, high byte first. Changing the third turns 106
    // (0x006A) into 0x106A, which is 4202. The header's CRC is left as it was and no longer
    // matches either.
    wide_header[16 + 2] = 0x10;                      // IHDR width 0x1000..: larger than the surface
    cases.push_back({"wide_header", wide_header});
    const char text[] = "this is not a picture at all, just some text";
    cases.push_back({"text", std::vector<char>(text, text + sizeof text)});

    SDL_Surface* target = surface_16(THUMBNAIL_WIDTH, THUMBNAIL_HEIGHT);
    fill_pattern(target, 99);
    // A failed read must leave every pixel as it was, even when all the picture data was there and
    // only the end of the file is cut. Rows may therefore not show on the surface before the whole
    // file has been read.
    const std::vector<uint16_t> before = pixels_of(target);
    for (const bad_case& c : cases) {
        const std::string file = path(c.name.c_str());
        file_put(file, c.bytes.data(), c.bytes.size());
        EXPECT_EQ(png_read_into(target, file.c_str()), 0) << c.name;
        EXPECT_EQ(pixels_of(target), before) << c.name;
    }
    // One image a column too wide and one a row too high, so each limit is tested by itself and at
    // its edge.
    for (const auto& size : {std::pair<int, int>{THUMBNAIL_WIDTH + 1, THUMBNAIL_HEIGHT},
                             std::pair<int, int>{THUMBNAIL_WIDTH, THUMBNAIL_HEIGHT + 1}}) {
        SDL_Surface* big = surface_16(size.first, size.second);   // one pixel too large
        fill_pattern(big, 1);
        ASSERT_EQ(png_write(big, path("big.png").c_str()), 1);
        EXPECT_EQ(png_read_into(target, path("big.png").c_str()), 0) << size.first << "x" << size.second;
        SDL_FreeSurface(big);
    }
    EXPECT_EQ(png_read_into(target, path("large.png").c_str()), 0);
    EXPECT_EQ(png_read_into(target, path("missing.png").c_str()), 0);
    EXPECT_EQ(pixels_of(target), before);
    // Reading the undamaged file into the same target shows that the failures above came from the
    // files and left the reader usable.
    EXPECT_EQ(png_read_into(target, path("good.png").c_str()), 1);   // the intact file still reads
    EXPECT_EQ(pixels_of(target), pixels_of(source));
    SDL_FreeSurface(source);
    SDL_FreeSurface(target);
}

#if !CPC_HANDHELD  // the desktop window; the console shows the screen itself
// A wide window (a desktop at CPC_SCALE 2): an emulated picture fills it
// around the screen, which sits where the picture says; menus are the screen
// in the middle with black around.
TEST_F(Draw, WideWindowShowsThePictureAroundTheScreen)
{
    // The test puts its own surface in the window's place and restores the real one at the end.
    // Wrong pixels are counted rather than asserted, since a failed ASSERT would leave the test
    // before the window is put back.
    SDL_Surface* const kept = window_surface;
    SDL_Surface* wide = surface_16(2 * WIDE_WIDTH, 2 * WIDE_HEIGHT);
    SDL_Surface* picture = surface_16(OFFSCREEN_WIDTH, OFFSCREEN_HEIGHT);
    window_surface = wide;
    window_wide = true;
    fill_pattern(picture, 1);
    screen_fill(0x5555);
    screen_present_over(picture, 40, 10);
    int wrong = 0;
    for (int y = 0; y < wide->h; ++y)
        for (int x = 0; x < wide->w; ++x) {
            // The window is at scale 2, so halving gives the picture's pixel. The screen covers
            // the picture from (40, 10), the position passed above, and is not centred here.
            const int px = x / 2, py = y / 2;
            const bool in_screen = px >= 40 && px < 40 + SCREEN_WIDTH && py >= 10 && py < 10 + SCREEN_HEIGHT;
            wrong += pixel(wide, x, y) != (in_screen ? 0x5555 : pixel(picture, px, py));
        }
    EXPECT_EQ(wrong, 0);
    screen_present_over(nullptr, 0, 0, 0x0F0F);
    EXPECT_EQ(pixel(wide, 0, 0), 0x0F0F) << "a frame of the other render modes: the border colour around";
    // With no picture the screen is centred in the wide area: 32 and 16 screen pixels in, which is
    // (64, 32) in the window.
    EXPECT_EQ(pixel(wide, 64, 32), 0x5555);
    screen_present();
    EXPECT_EQ(pixel(wide, 0, 0), 0) << "black around a menu";
    EXPECT_EQ(pixel(wide, 2 * WIDE_WIDTH - 1, 2 * WIDE_HEIGHT - 1), 0);
    EXPECT_EQ(pixel(wide, 64, 32), 0x5555) << "the screen in the middle";
    // The last pixel of the doubled screen, 640 x 480 from (64, 32); the next check looks one
    // column left of it, where black begins.
    EXPECT_EQ(pixel(wide, 64 + 639, 32 + 479), 0x5555);
    EXPECT_EQ(pixel(wide, 63, 32), 0);
    window_wide = false;
    window_surface = kept;
    SDL_FreeSurface(picture);
    SDL_FreeSurface(wide);
}

// 5/8 of a 565 pixel's level, channel by channel.
uint16_t dark565(uint16_t p) { return uint16_t(((p >> 1) & 0x7BEF) + ((p >> 3) & 0x18E3)); }

// A native picture (render mode 2 of a wide native window) at scale 2: each
// native pixel once across and twice down; a screen pixel that differs from
// the even picture pixel it came from was drawn over the picture and shows
// two pixels wide. With scan lines the second row of each pair is darkened;
// menus stay plain.
TEST_F(Draw, NativeWindowShowsEveryPixelAndWhatIsDrawnOver)
{
    // dark565 works with 5-6-5 masks only, so another pixel layout ends the test here, before the
    // window is replaced.
    ASSERT_EQ(screen_surface->format->Gmask, 0x07E0u) << "the tests' darkening is 565's";
    SDL_Surface* const kept = window_surface;
    SDL_Surface* wide = surface_16(2 * WIDE_WIDTH, 2 * WIDE_HEIGHT);
    SDL_Surface* picture = surface_16(NATIVE_WIDTH, NATIVE_HEIGHT);
    window_surface = wide;
    window_wide = window_native = true;
    fill_pattern(picture, 3);
    const int sx = 32, sy = 16;  // the screen's place in the picture, in screen pixels
    // The native picture has two pixels across for each screen pixel and the same rows. Filling
    // the screen from the even ones makes it equal to the picture everywhere, so nothing yet
    // counts as drawn over.
    for (int y = 0; y < SCREEN_HEIGHT; ++y)
        for (int x = 0; x < SCREEN_WIDTH; ++x) pixel(screen_surface, x, y) = pixel(picture, 2 * (sx + x), sy + y);
    // The complement differs from the picture's pixel in every bit, so this one screen pixel is
    // sure to be taken as drawn over.
    const uint16_t drawn = uint16_t(~pixel(picture, 2 * (sx + 5), sy + 7));
    pixel(screen_surface, 5, 7) = drawn;  // the fps counter, say
    for (const bool scanlines : {false, true}) {
        SCOPED_TRACE(scanlines);
        window_scanlines = scanlines;
        screen_present_native(picture, sx, sy);
        int wrong = 0;
        for (int y = 0; y < wide->h; ++y)
            for (int x = 0; x < wide->w; ++x) {
                // The changed screen pixel takes a 2 x 2 block of the window and hides the odd
                // native pixel beside it as well. Elsewhere each window column shows its own
                // native pixel.
                const bool over = x / 2 == sx + 5 && y / 2 == sy + 7;
                uint16_t want = over ? drawn : pixel(picture, x, y / 2);
                if (scanlines && y % 2) want = dark565(want);
                wrong += pixel(wide, x, y) != want;
            }
        EXPECT_EQ(wrong, 0);
    }
    // The scan line flag is still on from the loop's second round, so an undarkened odd row shows
    // that screen_present pays no heed to it.
    screen_fill(0x5555);
    screen_present();
    EXPECT_EQ(pixel(wide, 64, 33), 0x5555) << "a menu: no scan lines";
    // A picture too small to be native: the screen in the middle.
    screen_present_native(nullptr, 0, 0);
    EXPECT_EQ(pixel(wide, 0, 0), 0);
    EXPECT_EQ(pixel(wide, 64, 32), 0x5555);
    // The same window row that stayed plain after screen_present is darkened here: the scan lines
    // belong to screen_present_native, even when it gets no picture.
    EXPECT_EQ(pixel(wide, 64, 33), dark565(0x5555));
    window_scanlines = false;
    window_wide = window_native = false;
    window_surface = kept;
    SDL_FreeSurface(picture);
    SDL_FreeSurface(wide);
}
#endif

// The largest whole factor that fits, centred; 1 at the top left when even
// that does not fit.
TEST(Display, FitTakesTheLargestWholeFactorAndCentres)
{
    // dw and dh are the size of the display, pw and ph that of the picture, and want holds the
    // factor with the picture's left and top offset.
    struct fit_case {
        int dw, dh, pw, ph;
        display_geometry want;
    };
    // 1920 x 1080: the width allows 5 and the height 3, so the factor is 3, with (1920 - 1152) / 2
    // = 384 and (1080 - 816) / 2 = 132 left over. At 300 x 200 or 0 x 0 the factor would be 0; it
    // is held at 1 and the offsets at 0, never negative.
    const fit_case cases[] = {
        {1920, 1080, 384, 272, {3, 384, 132}},
        {1366, 768, 384, 272, {2, 299, 112}},
        {800, 600, 384, 272, {2, 16, 28}},
        {3840, 2160, 384, 272, {7, 576, 128}},
        {640, 480, 320, 240, {2, 0, 0}},
        {1280, 1024, 320, 240, {4, 0, 32}},
        {300, 200, 384, 272, {1, 0, 0}},
        {0, 0, 384, 272, {1, 0, 0}},
    };
    for (const fit_case& c : cases) {
        const display_geometry g = display_fit(c.dw, c.dh, c.pw, c.ph);
        EXPECT_EQ(g.scale, c.want.scale) << c.dw << "x" << c.dh;
        EXPECT_EQ(g.x, c.want.x) << c.dw << "x" << c.dh;
        EXPECT_EQ(g.y, c.want.y) << c.dw << "x" << c.dh;
    }
}

#if !CPC_HANDHELD  // the desktop window; the console shows the screen itself
// F11's switch with the dummy driver: nothing without a known desktop; full
// screen at the desktop's size with the picture scaled and centred, black
// around (a native picture at an odd factor: each pair of native pixels as
// 2 + 1 window pixels); back to the window as it was.
TEST_F(Draw, FullScreenTogglesBetweenTheDesktopAndTheWindow)
{
    // Kept as numbers because window_surface points to another surface after a switch; the sizes
    // are compared once the window is back.
    const int window_w = window_surface->w, window_h = window_surface->h;
    desktop_size_set(0, 0);
    EXPECT_FALSE(fullscreen_toggle()) << "the desktop's size unknown";
    EXPECT_FALSE(fullscreen_active());
    // Both 1024 / 320 and 768 / 240 allow a factor of 3. The picture is then 960 x 720, which
    // leaves 32 columns and 24 rows on each side.
    desktop_size_set(1024, 768);
    ASSERT_TRUE(fullscreen_toggle());
    EXPECT_TRUE(fullscreen_active());
    ASSERT_EQ(window_surface->w, 1024);
    ASSERT_EQ(window_surface->h, 768);
    EXPECT_TRUE(window_surface->flags & SDL_FULLSCREEN);
    const display_geometry g = display_geometry_now();
    EXPECT_EQ(g.scale, 3);
    EXPECT_EQ(g.x, 32);
    EXPECT_EQ(g.y, 24);
    screen_fill(0x1234);
    // The last screen pixel is marked to find the picture's far corner. At factor 3 it covers
    // columns 957 to 959 and rows 717 to 719 of the picture, so column 956 still belongs to its
    // neighbour and column 960 is border.
    pixel(screen_surface, 319, 239) = 0x4321;
    screen_present();
    EXPECT_EQ(pixel(window_surface, 31, 24), 0) << "black around";
    EXPECT_EQ(pixel(window_surface, 32, 24), 0x1234);
    EXPECT_EQ(pixel(window_surface, 32 + 959, 24 + 719), 0x4321);
    EXPECT_EQ(pixel(window_surface, 32 + 957, 24 + 717), 0x4321);
    EXPECT_EQ(pixel(window_surface, 32 + 956, 24 + 719), 0x1234);
    EXPECT_EQ(pixel(window_surface, 32 + 960, 24 + 719), 0);

    // A native picture at factor 3 on a desktop wide enough for 384 x 3.
    ASSERT_TRUE(fullscreen_toggle());
    // Set while in the window, so that the next switch works with the wide picture of 384 x 272:
    // 1160 and 816 allow a factor of 3, with (1160 - 1152) / 2 = 4 columns at the left and no rows
    // above.
    window_wide = window_native = true;
    desktop_size_set(1160, 816);
    ASSERT_TRUE(fullscreen_toggle());
    EXPECT_EQ(display_geometry_now().scale, 3);
    EXPECT_EQ(display_geometry_now().x, 4);
    SDL_Surface* picture = surface_16(NATIVE_WIDTH, NATIVE_HEIGHT);
    fill_pattern(picture, 9);
    for (int y = 0; y < SCREEN_HEIGHT; ++y)
        for (int x = 0; x < SCREEN_WIDTH; ++x) pixel(screen_surface, x, y) = pixel(picture, 2 * (32 + x), 16 + y);
    screen_present_native(picture, 32, 16);
    int wrong = 0;
    for (int y = 0; y < 3 * WIDE_HEIGHT; ++y)
        for (int x = 0; x < 3 * WIDE_WIDTH; ++x) {
            // Three window columns share two native pixels: k = 0 and 1 show the even one and k =
            // 2 the odd one. Window column 5 of the picture has pair 1 and k = 2, so it shows
            // native pixel 3.
            const int pair = x / 3, k = x % 3;
            wrong += pixel(window_surface, 4 + x, y) != pixel(picture, 2 * pair + (k == 2), y / 3);
        }
    EXPECT_EQ(wrong, 0);
    SDL_FreeSurface(picture);
    // Cleared before leaving full screen, so that the window comes back at the plain screen's
    // size, which the checks below compare with the one noted at the start.
    window_wide = window_native = false;
    ASSERT_TRUE(fullscreen_toggle());
    EXPECT_FALSE(fullscreen_active());
    EXPECT_FALSE(window_surface->flags & SDL_FULLSCREEN);
    EXPECT_EQ(window_surface->w, window_w);
    EXPECT_EQ(window_surface->h, window_h);
    EXPECT_EQ(display_geometry_now().scale, 2);
    EXPECT_EQ(display_geometry_now().x, 0);
    desktop_size_set(0, 0);
}
#endif

TEST_F(Draw, FillsAndClearCoverWholeSurfaces)
{
    // Each fill is compared over the whole surface, so a missed last row or column shows.
    offscreen_fill(0x4321);
    EXPECT_EQ(pixels_of(offscreen_surface), std::vector<uint16_t>(OFFSCREEN_WIDTH * OFFSCREEN_HEIGHT, 0x4321));
    screen_fill(0x1111);
    EXPECT_EQ(pixels_of(screen_surface), std::vector<uint16_t>(SCREEN_WIDTH * SCREEN_HEIGHT, 0x1111));
    EXPECT_EQ(pixel_address(5, 7), &pixel(screen_surface, 5, 7));
    // screen_clear has to reach the window too: its last pixel is checked with no screen_present
    // in between.
    screen_clear();
    EXPECT_EQ(pixels_of(screen_surface), std::vector<uint16_t>(SCREEN_WIDTH * SCREEN_HEIGHT, 0));
    EXPECT_EQ(pixel(window_surface, window_surface->w - 1, window_surface->h - 1), 0);
}

}  // namespace
