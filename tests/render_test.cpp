// Render modes, palette and screen output: the pen tables, the character
// painters, the colour and green palettes, the render target of each render
// mode, the frame copy and capture; and the picture of the real 6128 at its
// BASIC prompt.
#include <gtest/gtest.h>

#include <SDL/SDL.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "chipset/crtc.h"
#include "chipset/gate_array.h"
#include "chipset/render.h"
#include "core/machine.h"
#include "core/settings.h"
#include "core/settings_store.h"
#include "core/z80.h"
#include "host/draw.h"
#include "tests/machine_fixture.h"

namespace {

uint16_t pixel(SDL_Surface* s, int x, int y)
{
    return static_cast<const uint16_t*>(s->pixels)[y * (s->pitch / 2) + x];
}

void fill(SDL_Surface* s, uint16_t value)
{
    for (int y = 0; y < s->h; ++y)
        for (int x = 0; x < s->w; ++x) static_cast<uint16_t*>(s->pixels)[y * (s->pitch / 2) + x] = value;
}

// Own 16-bit 565 surfaces as screen_surface and offscreen_surface; the
// previous ones are put back afterwards.
class Render : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_screen = screen_surface;
        saved_offscreen = offscreen_surface;
        saved_target = render_target;
        settings_init();
        screen = SDL_CreateRGBSurface(SDL_SWSURFACE, 320, 240, 16, 0xF800, 0x07E0, 0x001F, 0);
        offscreen = SDL_CreateRGBSurface(SDL_SWSURFACE, 384, 312, 16, 0xF800, 0x07E0, 0x001F, 0);
        screen_surface = screen;
        offscreen_surface = offscreen;
        pen_tables_build();
        render_target = offscreen_surface;
        video_init();
        gate_array_state = gate_array_registers{};
        picture_window_reset();
    }

    void TearDown() override
    {
        screen_surface = saved_screen;
        offscreen_surface = saved_offscreen;
        render_target = saved_target;
        render_cursor.target_pixels = render_cursor.line_pointer = nullptr;
        gate_array_state = gate_array_registers{};
        SDL_FreeSurface(screen);
        SDL_FreeSurface(offscreen);
    }

    // The 565 pixel of a colour, as SDL maps it.
    uint16_t rgb(int r, int g, int b) const { return uint16_t(SDL_MapRGB(screen->format, Uint8(r), Uint8(g), Uint8(b))); }

    SDL_Surface* screen = nullptr;
    SDL_Surface* offscreen = nullptr;

private:
    SDL_Surface* saved_screen = nullptr;
    SDL_Surface* saved_offscreen = nullptr;
    SDL_Surface* saved_target = nullptr;
};

// ---- Pen decoding ----

TEST_F(Render, PenTablesDecodeTheCpcBitOrder)
{
    const uint8_t m1_80[4] = {1, 0, 0, 0}, m1_88[4] = {3, 0, 0, 0};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(mode1_pens[0x80][k], m1_80[k]) << k;
        EXPECT_EQ(mode1_pens[0x88][k], m1_88[k]) << k;
    }
    EXPECT_EQ(mode0_pens[0x80][0], 1);
    EXPECT_EQ(mode0_pens[0x80][1], 0);
    EXPECT_EQ(mode0_pens[0x40][0], 0);
    EXPECT_EQ(mode0_pens[0x40][1], 1);
    // Every byte: mode 0 pixel 0 bits 7, 3, 5, 1 and pixel 1 bits 6, 2, 4, 0;
    // mode 1 pixel k bits 7 - k, 3 - k (bit 0 of the pen first).
    for (int b = 0; b < 256; ++b) {
        auto bit = [b](int n) { return (b >> n) & 1; };
        EXPECT_EQ(mode0_pens[b][0], bit(7) | bit(3) << 1 | bit(5) << 2 | bit(1) << 3) << b;
        EXPECT_EQ(mode0_pens[b][1], bit(6) | bit(2) << 1 | bit(4) << 2 | bit(0) << 3) << b;
        for (int k = 0; k < 4; ++k) EXPECT_EQ(mode1_pens[b][k], bit(7 - k) | bit(3 - k) << 1) << b << " " << k;
    }
}

// The painters write four words at line_pointer + render_index words.
class Painter : public Render {
protected:
    void SetUp() override
    {
        Render::SetUp();
        ram.assign(64 * 1024, 0);
        saved_ram = ram_base;
        ram_base = ram.data();
        row.assign(16, 0xDEADBEEF);
        render_cursor.line_pointer = reinterpret_cast<uint8_t*>(row.data());
        render_cursor.render_index = 4;
        for (int p = 0; p < 17; ++p) gate_array_state.palette[p] = 0x00010001u * uint32_t(0x100 + p);
    }
    void TearDown() override
    {
        ram_base = saved_ram;
        Render::TearDown();
    }
    static uint32_t word(int left_pen, int right_pen) { return uint32_t(0x100 + left_pen) | uint32_t(0x100 + right_pen) << 16; }

    std::vector<uint8_t> ram;
    std::vector<uint32_t> row;
    uint8_t* saved_ram = nullptr;
};

TEST_F(Painter, Mode1PaintsOneHostPixelPerCpcPixel)
{
    ram[0x1234] = 0x88;  // pens 3, 0, 0, 0
    ram[0x1235] = 0x7A;  // pens 2, 1, 3, 1 (pixel 0: bits 7, 3; 1: 6, 2; 2: 5, 1; 3: 4, 0)
    paint_mode1(0x1234);
    EXPECT_EQ(render_cursor.render_index, 8u);
    EXPECT_EQ(row[3], 0xDEADBEEF);
    EXPECT_EQ(row[4], word(3, 0));
    EXPECT_EQ(row[5], word(0, 0));
    EXPECT_EQ(row[6], word(2, 1));
    EXPECT_EQ(row[7], word(3, 1));
    EXPECT_EQ(row[8], 0xDEADBEEF);
}

TEST_F(Painter, Mode1UsesTheLowHalfOfEachPaletteWord)
{
    gate_array_state.palette[1] = 0xAAAA1111;
    gate_array_state.palette[0] = 0xBBBB2222;
    ram[0x10] = 0x80;
    ram[0x11] = 0x00;
    paint_mode1(0x10);
    EXPECT_EQ(row[4], 0x22221111u);
    EXPECT_EQ(row[5], 0x22222222u);
}

TEST_F(Painter, Mode2ShowsTheEvenPixelsOfEachByte)
{
    ram[0x4000] = 0x55;  // pixels 1, 3, 5, 7 set: the shown ones are all pen 0
    ram[0x4001] = 0xA0;  // bits 7 and 5 set: pen 1, pen 1, then pen 0 pen 0
    paint_mode2(0x4000);
    EXPECT_EQ(render_cursor.render_index, 8u);
    EXPECT_EQ(row[4], word(0, 0));
    EXPECT_EQ(row[5], word(0, 0));
    EXPECT_EQ(row[6], word(1, 1));
    EXPECT_EQ(row[7], word(0, 0));
}

TEST_F(Painter, Mode2PixelsFollowBits7531)
{
    const struct { uint8_t b; uint32_t w0, w1; } cases[] = {
        {0x80, word(1, 0), word(0, 0)}, {0x20, word(0, 1), word(0, 0)},
        {0x08, word(0, 0), word(1, 0)}, {0x02, word(0, 0), word(0, 1)},
        {0xFF, word(1, 1), word(1, 1)},
    };
    for (const auto& c : cases) {
        render_cursor.render_index = 4;
        ram[0] = ram[1] = c.b;
        paint_mode2(0);
        EXPECT_EQ(row[4], c.w0) << int(c.b);
        EXPECT_EQ(row[5], c.w1) << int(c.b);
    }
}

TEST_F(Painter, ByteWordsFollowThePalette)
{
    mode1_byte_words_check(gate_array_state.palette);
    EXPECT_EQ(mode1_byte_words[0x88][0], word(3, 0));
    gate_array_state.palette[3] = 0x00010001u * 0x777;
    mode1_byte_words_check(gate_array_state.palette);
    EXPECT_EQ(mode1_byte_words[0x88][0], 0x777u | uint32_t(0x100) << 16);
    // Every mode's table, after changes of single pens and of all of them,
    // gives each byte the words its painter gives.
    const auto expect_tables = [&](const char* when) {
        for (uint32_t mode = 0; mode < 4; ++mode) {
            const byte_words_table words = byte_words_for_mode(mode, gate_array_state.palette);
            for (int b = 0; b < 256; ++b) {
                uint32_t out[4];
                if (mode == 1) {
                    mode1_char(out, uint8_t(b), uint8_t(b), gate_array_state.palette);
                } else if (mode == 2) {
                    mode2_char(out, uint8_t(b), uint8_t(b), gate_array_state.palette);
                } else {  // mode 0, and 3 painted as mode 0: one word per pen
                    out[0] = gate_array_state.palette[mode0_pens[b][0]];
                    out[1] = gate_array_state.palette[mode0_pens[b][1]];
                }
                ASSERT_EQ(words[b][0], out[0]) << when << ", mode " << mode << ", byte " << b;
                ASSERT_EQ(words[b][1], out[1]) << when << ", mode " << mode << ", byte " << b;
            }
        }
    };
    expect_tables("first use");
    gate_array_state.palette[0] = 0x00010001u * 0x1234;
    gate_array_state.palette[9] = 0x00010001u * 0x4321;
    expect_tables("pens 0 and 9 changed");
    for (int p = 0; p < 16; ++p) gate_array_state.palette[p] = 0x00010001u * uint32_t(0x2000 + 3 * p);
    expect_tables("every pen changed");
}

// At both widths every mode's table gives host pixel j of a byte the pen of
// CPC pixel j x (pixels per byte) / (host pixels per byte): at the screen's
// 4 host pixels per byte mode 2's even pixels, at the native 8 every mode 2
// pixel and each mode 1 pixel twice, mode 0's four times. The tables follow
// pen changes at the native width too, and the screen's width again gives
// exactly the screen's words.
TEST_F(Painter, ByteWordsShowEachBytesPixelsAtBothWidths)
{
    const auto pen_of = [](int b, int mode, int k) {
        const auto bit = [b](int n) { return (b >> n) & 1; };
        if (mode == 1) return bit(7 - k) | bit(3 - k) << 1;
        if (mode == 2) return bit(7 - k);
        return k == 0 ? (bit(7) | bit(3) << 1 | bit(5) << 2 | bit(1) << 3)
                      : (bit(6) | bit(2) << 1 | bit(4) << 2 | bit(0) << 3);
    };
    const auto expect_width = [&](uint32_t words, const char* when) {
        render_byte_words_set(words);
        ASSERT_EQ(render_byte_words, words);
        const int host = int(2 * words);  // host pixels per byte
        for (uint32_t mode = 0; mode < 4; ++mode) {
            const int shown = mode == 3 ? 0 : int(mode);
            const int pixels = shown == 1 ? 4 : shown == 2 ? 8 : 2;
            const uint32_t* table = mode_words(mode, gate_array_state.palette);
            for (int b = 0; b < 256; ++b)
                for (int j = 0; j < host; ++j) {
                    const uint16_t got = uint16_t(table[b * int(words) + j / 2] >> (16 * (j % 2)));
                    const uint16_t want = uint16_t(gate_array_state.palette[pen_of(b, shown, j * pixels / host)]);
                    ASSERT_EQ(got, want) << when << ", mode " << mode << ", byte " << b << ", host pixel " << j;
                }
        }
    };
    expect_width(BYTE_WORDS_NATIVE, "native");
    gate_array_state.palette[1] = 0x00010001u * 0x0BAD;
    gate_array_state.palette[12] = 0x00010001u * 0x0ACE;
    expect_width(BYTE_WORDS_NATIVE, "native, pens 1 and 12 changed");
    expect_width(BYTE_WORDS_SCREEN, "the screen's width again");
}

// ---- Palette ----

TEST_F(Render, ColourLevelsGive0_127_255AtIntensity10)
{
    for (int c = 0; c < 32; ++c) {
        const int expected[3] = {
            cpc_colour_levels[c][0] == 1.0 ? 255 : (cpc_colour_levels[c][0] == 0.5 ? 127 : 0),
            cpc_colour_levels[c][1] == 1.0 ? 255 : (cpc_colour_levels[c][1] == 0.5 ? 127 : 0),
            cpc_colour_levels[c][2] == 1.0 ? 255 : (cpc_colour_levels[c][2] == 0.5 ? 127 : 0),
        };
        EXPECT_EQ(sdl_colours[c].r, expected[0]) << c;
        EXPECT_EQ(sdl_colours[c].g, expected[1]) << c;
        EXPECT_EQ(sdl_colours[c].b, expected[2]) << c;
        const uint32_t v = rgb(expected[0], expected[1], expected[2]);
        EXPECT_EQ(host_colours[c], v | v << 16) << c;
    }
    // A few by name: 20 black, 11 bright white, 0 white, 14 orange, 2 sea green.
    EXPECT_EQ(host_colours[20] & 0xFFFF, rgb(0, 0, 0));
    EXPECT_EQ(host_colours[11] & 0xFFFF, rgb(255, 255, 255));
    EXPECT_EQ(host_colours[0] & 0xFFFF, rgb(127, 127, 127));
    EXPECT_EQ(host_colours[14] & 0xFFFF, rgb(255, 127, 0));
    EXPECT_EQ(host_colours[2] & 0xFFFF, rgb(0, 255, 127));
}

TEST_F(Render, ColourLevelsTable)
{
    // red, green, blue in halves (0, 1, 2) by hardware colour.
    const char* const levels[32] = {"111", "111", "021", "221", "001", "201", "011", "211",
                                    "201", "221", "220", "222", "200", "202", "210", "212",
                                    "001", "021", "020", "022", "000", "002", "010", "012",
                                    "101", "121", "120", "122", "100", "102", "110", "112"};
    for (int c = 0; c < 32; ++c)
        for (int i = 0; i < 3; ++i) EXPECT_EQ(cpc_colour_levels[c][i], (levels[c][i] - '0') / 2.0) << c << " " << i;
}

TEST_F(Render, GreenMonitorGivesTheListedGreens)
{
    const int greens[32] = {143, 143, 191, 240, 47, 96, 120, 167, 96, 240, 231, 247, 88, 103, 160, 176,
                            47, 191, 184, 199, 40, 55, 111, 128, 72, 216, 208, 223, 64, 79, 135, 152};
    cpc_settings.cpc_green = 1;
    palette_build();
    for (int c = 0; c < 32; ++c) {
        EXPECT_EQ(sdl_colours[c].r, 0) << c;
        EXPECT_EQ(sdl_colours[c].g, greens[c]) << c;
        EXPECT_EQ(sdl_colours[c].b, 0) << c;
        const uint32_t v = rgb(0, greens[c], 0);
        EXPECT_EQ(host_colours[c], v | v << 16) << c;
    }
}

TEST_F(Render, IntensityScalesAndClampsTheLevels)
{
    cpc_settings.intensity = 15;
    palette_build();
    EXPECT_EQ(sdl_colours[11].r, 255);  // 382.5 clamped
    EXPECT_EQ(sdl_colours[0].r, 191);   // 191.25
    cpc_settings.intensity = 5;
    palette_build();
    EXPECT_EQ(sdl_colours[11].r, 127);  // 127.5
    EXPECT_EQ(sdl_colours[0].r, 63);    // 63.75
    cpc_settings.cpc_green = 1;
    cpc_settings.intensity = 15;
    palette_build();
    EXPECT_EQ(sdl_colours[0].g, 215);  // 25.5 x 0.5647 x 15 = 215.998
}

TEST_F(Render, PaletteBuildRefreshesEveryPenFromItsInk)
{
    for (int p = 0; p < 17; ++p) gate_array_state.ink[p] = uint8_t((p * 7) % 32);
    palette_build();
    for (int p = 0; p < 17; ++p) EXPECT_EQ(gate_array_state.palette[p], host_colours[(p * 7) % 32]) << p;
}

TEST_F(Render, GreenToggleRecoloursTheGateArrayPaletteAtOnce)
{
    gate_array_write(0x10);         // border
    gate_array_write(0x40 | 12);    // bright red
    gate_array_write(0x01);         // pen 1
    gate_array_write(0x40 | 24);    // magenta
    const uint32_t red = gate_array_state.palette[16];
    green_set(1);
    EXPECT_EQ(cpc_settings.cpc_green, 1);
    EXPECT_NE(gate_array_state.palette[16], red);
    EXPECT_EQ(gate_array_state.palette[16], host_colours[12]);
    EXPECT_EQ(gate_array_state.palette[16] & 0xFFFF, rgb(0, 88, 0));
    EXPECT_EQ(gate_array_state.palette[1] & 0xFFFF, rgb(0, 72, 0));
    // The same value again does nothing (no rebuild).
    host_colours[12] = 0x12341234;
    green_set(1);
    EXPECT_EQ(host_colours[12], 0x12341234u);
    green_set(0);
    EXPECT_EQ(cpc_settings.cpc_green, 0);
    EXPECT_EQ(gate_array_state.palette[16], red);
}

// ---- Render target ----

struct target_case {
    int mode;
    bool offscreen;
};

void PrintTo(const target_case& c, std::ostream* os) { *os << "render mode " << c.mode; }

class Target : public Render, public ::testing::WithParamInterface<target_case> {};

TEST_P(Target, RenderModeChoosesTheSurfaceAndResetsTheWindow)
{
    monitor_state.first_line = 166;
    monitor_state.window_lines = 120;
    render_cursor.window_offset = 123;
    render_target_select(GetParam().mode);
    SDL_Surface* s = GetParam().offscreen ? offscreen : screen;
    EXPECT_EQ(render_target, s);
    EXPECT_EQ(render_cursor.target_pixels, static_cast<uint8_t*>(s->pixels));
    EXPECT_EQ(render_cursor.line_pointer, render_cursor.target_pixels);
    EXPECT_EQ(render_cursor.pitch_words, uint32_t(s->pitch / 4));
    EXPECT_EQ(render_cursor.window_offset, 0u);
    EXPECT_EQ(monitor_state.first_line, 47u);
    EXPECT_EQ(monitor_state.window_lines, 240u);
    EXPECT_EQ(cpc_settings.cpc_render_mode, GetParam().mode);
}

INSTANTIATE_TEST_SUITE_P(Modes, Target,
                         ::testing::Values(target_case{0, false}, target_case{1, false}, target_case{2, true},
                                           target_case{3, true}));

// The raster engine stores whole words: a surface whose pixels start off a
// word boundary is no target (nothing drawn) rather than misaligned stores.
TEST_F(Render, SurfaceOffAWordBoundaryIsNoTarget)
{
    std::vector<uint32_t> pixels(320 * 240 / 2 + 1);
    SDL_Surface* odd = SDL_CreateRGBSurfaceFrom(reinterpret_cast<uint8_t*>(pixels.data()) + 2, 320, 240, 16, 640,
                                                0xF800, 0x07E0, 0x001F, 0);
    ASSERT_NE(odd, nullptr);
    screen_surface = odd;
    render_target_select(1);
    EXPECT_EQ(render_cursor.target_pixels, nullptr);
    EXPECT_EQ(render_cursor.target_end, nullptr);
    EXPECT_EQ(render_cursor.line_pointer, nullptr);
    EXPECT_EQ(render_cursor.pitch_words, 0u);
    screen_surface = screen;
    render_target_select(1);
    EXPECT_EQ(render_cursor.target_pixels, static_cast<uint8_t*>(screen->pixels));
    SDL_FreeSurface(odd);
}

TEST_F(Render, FrameCopyShowsTheOffscreenCornerInNormalMode)
{
    fill(offscreen, 0x0F0F);
    static_cast<uint16_t*>(offscreen->pixels)[239 * offscreen->pitch / 2 + 319] = 0x1111;
    fill(screen, 0);
    render_target_select(1);
    frame_copy();  // render mode 1: nothing to copy
    EXPECT_EQ(pixel(screen, 0, 0), 0);
    render_target_select(2);
    frame_copy();
    EXPECT_EQ(pixel(screen, 0, 0), 0x0F0F);
    EXPECT_EQ(pixel(screen, 319, 239), 0x1111);
    EXPECT_EQ(pixel(screen, 0, 239), 0x0F0F);
}

TEST_F(Render, FrameCaptureKeepsTheLastPictureOffscreen)
{
    fill(screen, 0x5555);
    fill(offscreen, 0x3333);
    render_target_select(2);  // drawing off-screen: the picture is already there
    frame_capture();
    EXPECT_EQ(pixel(offscreen, 0, 0), 0x3333);
    render_target_select(1);
    frame_capture();
    EXPECT_EQ(pixel(offscreen, 0, 0), 0x5555);
    EXPECT_EQ(pixel(offscreen, 319, 239), 0x5555);
    EXPECT_EQ(pixel(offscreen, 320, 0), 0x3333);
    EXPECT_EQ(pixel(offscreen, 0, 240), 0x3333);
}

// ---- The real machine ----

// The 6128 at its BASIC prompt, in render mode 1: every host pixel of the
// display area is the mode 1 decoding of the screen memory, and the text
// ("Ready" among it) is there.
class BasicScreen : public machine_fixture {};

TEST_F(BasicScreen, PictureIsTheScreenMemoryInMode1)
{
    SKIP_WITHOUT_ROMS(boot(2));
    render_target_select(1);
    run_frames(150);
    ASSERT_NE(text().find("Ready"), std::string::npos) << text();
    ASSERT_EQ(gate_array_state.mode, 1u);
    ASSERT_EQ(crtc_state.start_address, 0xC000u);
    int mismatches = 0, ink_pixels = 0;
    for (int line = 0; line < 200; ++line)
        for (int x = 0; x < 320; ++x) {
            const uint32_t a = 0xC000 + (line % 8) * 0x800 + (line / 8) * 80 + x / 4;
            const uint8_t b = ram_base[a];
            const int pen = ((b >> (7 - x % 4)) & 1) | ((b >> (3 - x % 4)) & 1) << 1;
            const uint16_t expected = uint16_t(gate_array_state.palette[pen]);
            const uint16_t got = pixel(screen_surface, x, 19 + line);
            mismatches += got != expected;
            ink_pixels += pen == 1;
        }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(ink_pixels, 1000);
    // Border above and below.
    for (int x = 0; x < 320; x += 7) {
        EXPECT_EQ(pixel(screen_surface, x, 0), uint16_t(gate_array_state.palette[BORDER_PEN]));
        EXPECT_EQ(pixel(screen_surface, x, 239), uint16_t(gate_array_state.palette[BORDER_PEN]));
    }
}

// ---- The picture window's place ----

// The CRTC registers as a program leaves them; the rest at their reset values.
struct crtc_setup {
    uint8_t r1, r2, r4, r6, r7, r9;
};

void crtc_set(const crtc_setup& c)
{
    crtc_reset();
    const uint8_t values[][2] = {{1, c.r1}, {2, c.r2}, {4, c.r4}, {6, c.r6}, {7, c.r7}, {9, c.r9}};
    for (const auto& rv : values) {
        crtc_state.reg_select = rv[0];
        crtc_register_write(rv[1]);
    }
}

TEST_F(Render, WindowPlaceCentresTheDisplayedArea)
{
    struct place_case {
        const char* what;
        crtc_setup crtc;
        bool valid;
        uint32_t first_char, first_line;
    };
    const place_case cases[] = {
        {"standard screen: the place it always had", {40, 46, 38, 25, 30, 7}, true, 11, 47},
        {"256 pixels wide, HSYNC moved with it", {32, 42, 38, 25, 30, 7}, true, 11, 47},
        {"VSYNC 5 rows lower: the display starts 40 lines higher", {40, 46, 38, 25, 35, 7}, true, 11, 7},
        {"HSYNC 2 characters later: the display 2 to the left", {40, 48, 38, 25, 30, 7}, true, 9, 47},
        {"272 lines of 256 pixels: the middle 240", {32, 42, 38, 34, 35, 7}, true, 11, 43},
        {"far left: clamped to the picture", {32, 54, 38, 25, 30, 7}, true, 7, 47},
        {"far down: clamped to the picture", {40, 46, 38, 25, 20, 7}, true, 11, 71},
        {"no VSYNC (R7 beyond R4)", {40, 46, 38, 25, 40, 7}, false, 0, 0},
        {"a short CRTC frame of a split screen", {40, 46, 3, 25, 1, 7}, false, 0, 0},
        {"no HSYNC (R2 beyond R0)", {40, 70, 38, 25, 30, 7}, false, 0, 0},
        {"nothing displayed", {0, 46, 38, 25, 30, 7}, false, 0, 0},
    };
    for (const place_case& c : cases) {
        crtc_set(c.crtc);
        picture_place place{};
        ASSERT_EQ(picture_window_target(place), c.valid) << c.what;
        if (!c.valid) continue;
        EXPECT_EQ(place.first_char, c.first_char) << c.what;
        EXPECT_EQ(place.first_line, c.first_line) << c.what;
    }
    crtc_state.reg_select = 3;
    crtc_register_write(0x82);  // HSYNC 2 characters: the monitor starts no host line
    picture_place place{};
    EXPECT_FALSE(picture_window_target(place));
}

// The window moves once a new place has held for 5 standard frames of emulated time; a
// place that changes every frame never moves it; registers that give no place
// bring it back to the fixed place; off, the fixed place at once.
TEST_F(Render, WindowFollowsSteadily)
{
    render_target_select(2);
    const crtc_setup standard = {40, 46, 38, 25, 30, 7};
    const crtc_setup high = {40, 46, 38, 25, 35, 7};
    crtc_set(high);
    for (int frame = 0; frame < 5; ++frame) {
        EXPECT_EQ(picture_window.first_line, 47u) << "frame " << frame;
        picture_window_follow(19968);
    }
    EXPECT_EQ(picture_window.first_line, 47u) << "4 frames of time held";
    picture_window_follow(19968);
    EXPECT_EQ(picture_window.first_line, 7u);
    EXPECT_EQ(monitor_state.first_line, 7u);
    EXPECT_EQ(monitor_state.first_char, 11u);
    for (int frame = 0; frame < 40; ++frame) {
        crtc_set(frame % 2 ? high : standard);
        picture_window_follow(19968);
    }
    EXPECT_EQ(picture_window.first_line, 7u) << "alternating places never held";
    // A split-frame picture leaves at its frame ends the registers of one short
    // CRTC frame, which give no place: the window goes back to the fixed
    // place, not the one an earlier screen gave.
    crtc_set({40, 46, 3, 25, 1, 7});
    for (int frame = 0; frame < 5; ++frame) picture_window_follow(19968);
    EXPECT_EQ(picture_window.first_line, 7u) << "4 frames of time held";
    picture_window_follow(19968);
    EXPECT_EQ(picture_window.first_line, 47u) << "no place: the fixed one";
    EXPECT_EQ(monitor_state.first_line, 47u);
    cpc_settings.cpc_display_centre = 0;
    picture_window_follow(19968);
    EXPECT_EQ(picture_window.first_line, 47u) << "off: the fixed place at once";
    EXPECT_EQ(monitor_state.first_line, 47u);
    cpc_settings.cpc_display_centre = 1;
}

// In a wide desktop window render mode 2 draws the 48 visible characters and
// 272 lines around the 320 x 240 window's place; the frame copy takes the
// screen's part from the middle, following the place, and the capture keeps
// the screen's picture at the top left for thumbnails.
TEST_F(Render, WidePictureDrawsAroundTheWindowsPlace)
{
    window_wide = true;
    render_target_select(2);
    EXPECT_EQ(monitor_state.first_char, 7u);
    EXPECT_EQ(monitor_state.line_chars, 48u);
    EXPECT_EQ(monitor_state.first_line, 31u);
    EXPECT_EQ(monitor_state.window_lines, 272u);
    for (int y = 0; y < offscreen->h; ++y)
        for (int x = 0; x < offscreen->w; ++x)
            static_cast<uint16_t*>(offscreen->pixels)[y * (offscreen->pitch / 2) + x] = uint16_t(x + 400 * y);
    frame_copy();
    EXPECT_EQ(pixel(screen, 0, 0), uint16_t(32 + 400 * 16));
    EXPECT_EQ(pixel(screen, 319, 239), uint16_t(351 + 400 * 255));
    frame_capture();
    EXPECT_EQ(pixel(offscreen, 0, 0), uint16_t(32 + 400 * 16)) << "the screen's picture at the top left";

    // A place high up: the wide picture stops at the top of the 312 lines.
    crtc_set({40, 46, 38, 25, 35, 7});
    for (int frame = 0; frame < 6; ++frame) picture_window_follow(19968);
    EXPECT_EQ(monitor_state.first_line, 0u);
    EXPECT_EQ(monitor_state.window_lines, 272u);
    frame_copy();
    EXPECT_EQ(pixel(screen, 0, 0), pixel(offscreen, 32, 7));

    window_wide = false;
    render_target_select(2);
    EXPECT_EQ(monitor_state.line_chars, 40u);
    EXPECT_EQ(monitor_state.window_lines, 240u);
    EXPECT_EQ(monitor_state.first_char, 11u);
}

// "Fit picture" acts on the 320 x 240 picture only: a wide desktop window's
// render mode 2 shows the monitor's 272 lines whole, while its other render
// modes show the screen and draw a fitted picture off-screen.
TEST_F(Render, FitLeavesTheWidePictureAlone)
{
    cpc_settings.cpc_display_fit = 1;
    window_wide = true;
    render_target_select(2);
    EXPECT_FALSE(picture_fit_active());
    EXPECT_EQ(monitor_state.window_lines, 272u);
    render_target_select(1);
    EXPECT_TRUE(picture_fit_active());
    EXPECT_EQ(render_target, offscreen_surface);
    EXPECT_EQ(monitor_state.window_lines, 240u);
    window_wide = false;
    // Stored with the other settings (a file, the settings menu), it takes
    // the render target with it.
    int32_t values[SETTING_COUNT];
    settings_values(values);
    values[SETTING_FIT] = 0;
    settings_store(values, ram_change::request);
    EXPECT_EQ(render_target, screen_surface);
    values[SETTING_FIT] = 1;
    settings_store(values, ram_change::request);
    EXPECT_EQ(render_target, offscreen_surface);
    cpc_settings.cpc_display_fit = 0;
    render_target_select(1);
}

// Render mode 2 of a wide native window on the real 6128: the BASIC screen
// drawn at 16 host pixels per character into native_surface, the screen
// (for screenshots, thumbnails and what is drawn over the picture) the same
// 320x240 picture as at the screen's resolution, the screen text read as
// ever; then one character in each mode, from a program that sets the mode
// and stops: mode 2 with all 8 pixels of each byte, 1 and 0 with theirs 2
// and 4 host pixels wide.
class NativePicture : public machine_fixture {
protected:
    void TearDown() override
    {
        window_wide = window_native = false;
        render_target_select(1);
    }
    static uint16_t native_pixel(int x, int y) { return pixel(native_surface, x, y); }
};

#if !CPC_HANDHELD  // the desktop window; the console shows the screen itself
TEST_F(NativePicture, DrawsEveryPixelAndKeepsTheScreensPicture)
{
    SKIP_WITHOUT_ROMS(boot(2));
    ASSERT_NE(native_surface, nullptr);
    window_wide = window_native = true;
    render_target_select(2);
    ASSERT_EQ(render_target, native_surface);
    run_frames(150);
    ASSERT_NE(text().find("Ready"), std::string::npos) << text();
    ASSERT_EQ(gate_array_state.mode, 1u);
    // The display's top left: 4 characters (64 native pixels) into the wide
    // picture, 19 border lines below the screen's top (16 picture lines down).
    constexpr int left = 64, top = 16 + 19;
    int native_wrong = 0, screen_wrong = 0, ink = 0;
    for (int line = 0; line < 200; ++line)
        for (int x = 0; x < 640; ++x) {
            const uint32_t a = 0xC000 + (line % 8) * 0x800 + (line / 8) * 80 + x / 8;
            const uint8_t b = ram_base[a];
            const int k = (x / 2) % 4;  // mode 1 pixel of the byte, two host pixels wide
            const int pen = ((b >> (7 - k)) & 1) | ((b >> (3 - k)) & 1) << 1;
            native_wrong += native_pixel(left + x, top + line) != uint16_t(gate_array_state.palette[pen]);
            ink += pen == 1;
            if (x % 2 == 0)
                screen_wrong += pixel(screen_surface, x / 2, 19 + line) != uint16_t(gate_array_state.palette[pen]);
        }
    EXPECT_EQ(native_wrong, 0);
    EXPECT_EQ(screen_wrong, 0) << "the screen holds the picture of the screen's resolution";
    EXPECT_GT(ink, 2000);
    EXPECT_EQ(pixel(screen_surface, 0, 0), uint16_t(gate_array_state.palette[BORDER_PEN]));

    struct mode_case {
        uint8_t mode;
        int pixels;  // CPC pixels per byte
    };
    for (const mode_case& c : {mode_case{2, 8}, mode_case{1, 4}, mode_case{0, 2}}) {
        SCOPED_TRACE(int(c.mode));
        // DI; LD BC,&7F8C+mode; OUT (C),C; JR $ (ROMs off, the mode)
        const uint8_t code[] = {0xF3, 0x01, uint8_t(0x8C | c.mode), 0x7F, 0xED, 0x49, 0x18, 0xFE};
        std::copy(code, code + sizeof code, ram_base + 0x8000);
        z80_regs.pc = 0x8000;
        ram_base[0xC000] = 0xA5;  // mode 2: 1 0 1 0 0 1 0 1
        ram_base[0xC001] = 0x3C;  // mode 2: 0 0 1 1 1 1 0 0
        run_frames(3);
        ASSERT_EQ(gate_array_state.mode, c.mode);
        for (int i = 0; i < 2; ++i) {
            const int b = ram_base[0xC000 + i];
            for (int j = 0; j < 8; ++j) {
                const int k = j * c.pixels / 8;
                const auto bit = [b](int n) { return (b >> n) & 1; };
                const int pen = c.mode == 2   ? bit(7 - k)
                                : c.mode == 1 ? (bit(7 - k) | bit(3 - k) << 1)
                                : k == 0      ? (bit(7) | bit(3) << 1 | bit(5) << 2 | bit(1) << 3)
                                              : (bit(6) | bit(2) << 1 | bit(4) << 2 | bit(0) << 3);
                EXPECT_EQ(native_pixel(left + 8 * i + j, top), uint16_t(gate_array_state.palette[pen]))
                    << "byte " << i << ", host pixel " << j;
            }
        }
        if (c.mode == 2) {  // the pixels of 0xA5 alternate as its bits do
            EXPECT_NE(native_pixel(left, top), native_pixel(left + 1, top));
            EXPECT_EQ(native_pixel(left, top), native_pixel(left + 2, top));
        }
    }
}
#endif

// A program whose display starts high (VSYNC five rows later than the
// standard screen's) on the real machine: with centring the whole display
// shows, 19 lines of border above it; without, its top 40 lines are lost.
class CentredPicture : public machine_fixture {};

TEST_F(CentredPicture, ADisplayThatStartsHighShowsItsTopLine)
{
    struct run_case {
        const char* what;
        uint8_t r7;
        int32_t centre;
        int border_rows;  // border rows above the display in the window
    };
    const run_case cases[] = {
        {"standard, centred", 30, 1, 19},
        {"standard, fixed", 30, 0, 19},
        {"starts high, centred", 35, 1, 19},
        {"starts high, fixed", 35, 0, 0},
    };
    for (const run_case& c : cases) {
        SKIP_WITHOUT_ROMS(boot(2));
        render_target_select(1);
        cpc_settings.cpc_display_centre = c.centre;
        run_frames(150);  // BASIC's inks and mode 1
        std::fill(ram_base + 0xC000, ram_base + 0x10000, 0xFF);  // every pixel pen 3
        // DI; LD BC,&BC07; OUT (C),C; LD BC,&BD00+r7; OUT (C),C; JR $
        const uint8_t code[] = {0xF3, 0x01, 0x07, 0xBC, 0xED, 0x49, 0x01, c.r7, 0xBD, 0xED, 0x49, 0x18, 0xFE};
        std::copy(code, code + sizeof code, ram_base + 0x8000);
        z80_regs.pc = 0x8000;
        run_frames(20);
        const uint16_t border = uint16_t(gate_array_state.palette[BORDER_PEN]);
        const uint16_t ink = uint16_t(gate_array_state.palette[3]);
        ASSERT_NE(border, ink);
        int top = 0;
        while (top < 240 && pixel(screen_surface, 160, top) == border) ++top;
        EXPECT_EQ(top, c.border_rows) << c.what;
        EXPECT_EQ(pixel(screen_surface, 160, top), ink) << c.what;
        if (c.centre) {
            EXPECT_EQ(pixel(screen_surface, 160, top + 199), ink) << c.what << ": the last line shows";
        }
    }
    cpc_settings.cpc_display_centre = 1;
}

// "Fit picture" on the real machine: a program sets a display of 256 or 272
// lines (R6 = 32 or 34 rows of 8, 30 characters wide so each scan line's
// bytes fit its 2 KB block) and stops. Each character row's first seven scan
// lines are ink (the top row pen 1, the bottom row pen 2, the others pen 3)
// and its eighth is pen 0, the gap under a line of text. Without the fit the
// 240-line window cuts off the top row; with it, in every render mode, the
// screen's 240 rows hold the display from its first line to its last glyph
// line, every ink line kept and only gap lines left out, with no border.
class FittedPicture : public machine_fixture {
protected:
    void TearDown() override
    {
        cpc_settings.cpc_display_fit = 0;
        cpc_settings.cpc_display_centre = 1;
        render_target_select(1);
    }

    // Runs a program that sets R1 30, R6 and R7 and a black border, over a
    // screen of `rows` character rows, for 20 frames (the window follows
    // after 5).
    static void show(uint8_t rows, uint8_t r7)
    {
        for (int k = 0; k < rows; ++k)
            for (int line = 0; line < 8; ++line) {
                const uint8_t ink = k == 0 ? 0xF0 : k == rows - 1 ? 0x0F : 0xFF;  // mode 1: pens 1, 2, 3
                std::fill_n(ram_base + 0xC000 + line * 0x800 + k * 60, 60, line == 7 ? uint8_t(0) : ink);
            }
        std::vector<uint8_t> code = {0xF3};  // DI
        const uint8_t regs[][2] = {{1, 30}, {6, rows}, {7, r7}};
        for (const auto& r : regs) {
            // LD BC,&BC00+r; OUT (C),C; LD BC,&BD00+v; OUT (C),C
            const uint8_t out[] = {0x01, r[0], 0xBC, 0xED, 0x49, 0x01, r[1], 0xBD, 0xED, 0x49};
            code.insert(code.end(), out, out + sizeof out);
        }
        // LD BC,&7F10; OUT (C),C; LD C,&54; OUT (C),C (border black); JR $
        const uint8_t tail[] = {0x01, 0x10, 0x7F, 0xED, 0x49, 0x0E, 0x54, 0xED, 0x49, 0x18, 0xFE};
        code.insert(code.end(), tail, tail + sizeof tail);
        std::copy(code.begin(), code.end(), ram_base + 0x8000);
        z80_regs.pc = 0x8000;
        run_frames(20);
    }

    // The pen of each screen row at x = 100 (inside the display wherever
    // the window is placed), 4 for the border.
    static std::vector<int> row_pens()
    {
        std::vector<int> pens;
        for (int y = 0; y < 240; ++y) {
            const uint16_t p = pixel(screen_surface, 100, y);
            int pen = -1;
            for (int i = 0; i < 4; ++i)
                if (p == uint16_t(gate_array_state.palette[i])) pen = i;
            if (p == uint16_t(gate_array_state.palette[BORDER_PEN])) pen = 4;
            pens.push_back(pen);
        }
        return pens;
    }
};

TEST_F(FittedPicture, TallDisplaysShowFromTheirTopLineToTheirBottomRow)
{
    SKIP_WITHOUT_ROMS(boot(2));
    render_target_select(1);
    run_frames(150);  // BASIC's inks and mode 1
    struct size_case {
        uint8_t rows, r7;
    };
    for (const size_case& size : {size_case{32, 35}, size_case{34, 36}}) {
        const int lines = size.rows * 8, dropped = lines - 240;
        for (int centre = 0; centre < 2; ++centre) {
            SCOPED_TRACE(std::to_string(lines) + " lines, centring " + std::to_string(centre));
            cpc_settings.cpc_display_centre = centre;
            cpc_settings.cpc_display_fit = 0;
            render_target_select(1);
            show(size.rows, size.r7);
            const std::vector<int> unfitted = row_pens();
            EXPECT_EQ(std::count(unfitted.begin(), unfitted.end(), 1), 0) << "the top row is cut off without the fit";

            for (int mode = 0; mode < 3; ++mode) {
                SCOPED_TRACE("render mode " + std::to_string(mode));
                cpc_settings.cpc_display_fit = 1;
                render_target_select(mode);
                EXPECT_EQ(render_target, offscreen_surface);
                show(size.rows, size.r7);
                const std::vector<int> pens = row_pens();
                EXPECT_EQ(pens.front(), 1) << "the display's first line";
                EXPECT_EQ(pens.back(), 2) << "the bottom row's last ink line";
                EXPECT_EQ(std::count(pens.begin(), pens.end(), 1), 7);
                EXPECT_EQ(std::count(pens.begin(), pens.end(), 2), 7);
                EXPECT_EQ(std::count(pens.begin(), pens.end(), 3), (size.rows - 2) * 7) << "every ink line kept";
                EXPECT_EQ(std::count(pens.begin(), pens.end(), 0), size.rows - dropped) << "gap lines left out";
                // Thumbnails and menus take the picture shown.
                frame_capture();
                for (int y = 0; y < 240; y += 7)
                    ASSERT_EQ(pixel(offscreen_surface, 100, y), pixel(screen_surface, 100, y)) << "row " << y;
            }
        }
    }
}

// A display that fits the screen is shown as without the fit, pixel for
// pixel, in the render mode drawn straight into the screen otherwise.
TEST_F(FittedPicture, ADisplayOfTheScreensHeightIsShownAsWithoutIt)
{
    SKIP_WITHOUT_ROMS(boot(2));
    std::vector<uint16_t> pictures[2];
    for (int fit = 0; fit < 2; ++fit) {
        cpc_settings.cpc_display_fit = fit;
        render_target_select(1);
        show(25, 30);  // the standard screen's place: 200 lines
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x) pictures[fit].push_back(pixel(screen_surface, x, y));
    }
    EXPECT_TRUE(pictures[0] == pictures[1]);
    EXPECT_EQ(picture_window.lines, 240u);
}

}  // namespace
