// make_pictures: draws the menu pictures of the run directory: the main
// menu's background, the sub-menus' background, the empty-slot thumbnail and
// the start-up splash; and the installed program's icon.
//
// Regenerate (from the top of the source tree, after building):
//
//   build/make_pictures data tools/desktop
//
// which rewrites data/background.png, data/help.png (320x240 each),
// data/thumb.png (106x80), data/splash.png (320x240) and the installed
// program's icon tools/desktop/cpc.png (128x128, its corners transparent).
// Everything is drawn
// here from gradients, simple shapes and the 6x10 menu font (font_glyphs),
// scaled up by pixel repetition for the titles.
//
// The two backgrounds stay dark (no channel above about 40) so that every
// menu colour (128,128,255), (0,255,255), (0,255,0), (255,0,0), (255,255,0),
// (255,0,128) and white keeps a contrast ratio of at least 4.5 against
// them; main() checks that before writing. The splash leaves the place of
// the version text the program draws at (140, 224) plain and dark.
#include <cmath>
#include <cstdio>
#include <string>

#include "host/font.h"
#include "tools/canvas.h"

namespace {

constexpr const char* SOFTWARE = "make_pictures (CPC emulator menu pictures)";
constexpr int WIDTH = 320, HEIGHT = 240;
constexpr int THUMB_WIDTH = 106, THUMB_HEIGHT = 80;
constexpr int ICON_SIZE = 128;
constexpr double ICON_RADIUS = 18;            // the icon's rounded corners
constexpr rgb ICON_CLEAR = {255, 0, 255};     // transparent in the icon, drawn nowhere else
constexpr double MIN_CONTRAST = 4.5;
constexpr int FRAME = 5;   // the backgrounds' outline and its rounded corners: no text there

// The colours menu text is drawn in.
constexpr rgb menu_colours[] = {
    {128, 128, 255},   // ordinary lines
    {0, 255, 255},     // the highlighted line
    {0, 255, 0},       // "Help"
    {255, 0, 0},       // "Exit", failure messages
    {255, 255, 0},     // success messages, comments
    {255, 0, 128},     // the current save slot
    {255, 255, 255},   // the game title
};

// The three colours of the stripes (red, green, blue, as on the CPC's badge).
constexpr rgb stripes[] = {
    {214, 40, 40},
    {40, 176, 72},
    {48, 96, 224},
};

double linear(uint8_t v)
{
    const double c = v / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(rgb c) { return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b); }

// The lowest contrast ratio of any menu colour against any pixel of the
// region (x, y, w, h).
double lowest_contrast(const canvas& c, int x, int y, int w, int h)
{
    double brightest = 0;
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i) {
            const double l = luminance(pixel_get(c, i, j));
            if (l > brightest) brightest = l;
        }
    double lowest = 1e9;
    for (const rgb& m : menu_colours) {
        const double ratio = (luminance(m) + 0.05) / (brightest + 0.05);
        if (ratio < lowest) lowest = ratio;
    }
    return lowest;
}

// The text scaled, each font row in a colour between top and bottom.
void text_put_shaded(canvas& c, int x, int y, const char* text, rgb top, rgb bottom, int scale)
{
    for (const char* p = text; *p != 0; ++p, x += font_width * scale) {
        const uint8_t* rows = &font_glyphs[uint8_t(*p) * font_height];
        for (int r = 0; r < font_height; ++r) {
            const rgb colour = mix(top, bottom, r * 256 / (font_height - 3));   // ink ends at row 7
            for (int col = 0; col < font_width; ++col)
                if (rows[r] & (1 << (font_width - 1 - col)))
                    box_fill(c, x + col * scale, y + r * scale, scale, scale, colour);
        }
    }
}

// Darkens every other row a little, like the lines of a monitor.
void scan_lines(canvas& c, int percent)
{
    for (int y = 1; y < c.height; y += 2)
        for (int x = 0; x < c.width; ++x) pixel_set(c, x, y, scaled(pixel_get(c, x, y), percent));
}

// Three thin bars in the stripe colours, from (x, y), each `thick` rows.
void stripes_put(canvas& c, int x, int y, int w, int thick, int percent)
{
    for (int i = 0; i < 3; ++i) box_fill(c, x, y + i * (thick + 1), w, thick, scaled(stripes[i], percent));
}

// A dark picture behind menus: a vertical gradient, a faint frame and, in
// the bottom right corner clear of the menus' text and thumbnail, a dim mark.
canvas menu_background(rgb top, rgb bottom, rgb frame, rgb mark)
{
    canvas c = canvas_make(WIDTH, HEIGHT, bottom);
    gradient_fill(c, 0, 0, WIDTH, HEIGHT, top, bottom);
    // A soft light from the top left.
    for (int y = 0; y < HEIGHT; ++y)
        for (int x = 0; x < WIDTH; ++x) {
            const double d = std::sqrt(double(x) * x + double(y) * y * 1.6) / 400.0;
            const int glow = int(12 * (1.0 - (d > 1 ? 1 : d)));
            pixel_blend(c, x, y, frame, glow);
        }
    round_box_frame(c, 1.5, 1.5, WIDTH - 3, HEIGHT - 3, 6, 1, frame);
    text_put(c, WIDTH - 8 - text_width("CPC", 2), HEIGHT - 30, "CPC", mark, 2);
    stripes_put(c, WIDTH - 8 - text_width("CPC", 2), HEIGHT - 9, text_width("CPC", 2), 1, 12);
    return c;
}

canvas thumb_picture()
{
    canvas c = canvas_make(THUMB_WIDTH, THUMB_HEIGHT, {14, 16, 28});
    gradient_fill(c, 0, 0, THUMB_WIDTH, THUMB_HEIGHT, {26, 30, 50}, {12, 14, 24});
    round_box_frame(c, 0, 0, THUMB_WIDTH, THUMB_HEIGHT, 4, 1, {72, 82, 124});
    // A dashed inner outline, as an empty frame.
    for (int x = 8; x < THUMB_WIDTH - 8; ++x)
        if ((x / 3) % 2 == 0) {
            pixel_set(c, x, 8, {46, 54, 86});
            pixel_set(c, x, THUMB_HEIGHT - 9, {46, 54, 86});
        }
    for (int y = 8; y < THUMB_HEIGHT - 8; ++y)
        if ((y / 3) % 2 == 0) {
            pixel_set(c, 8, y, {46, 54, 86});
            pixel_set(c, THUMB_WIDTH - 9, y, {46, 54, 86});
        }
    const char* text = "empty";
    const int w = text_width(text, 2);
    text_put_shadow(c, (THUMB_WIDTH - w) / 2, (THUMB_HEIGHT - 2 * font_height) / 2 + 2, text, {150, 156, 196},
                    {4, 4, 10}, 2);
    return c;
}

canvas splash_picture()
{
    canvas c = canvas_make(WIDTH, HEIGHT, {0, 0, 0});
    gradient_fill(c, 0, 0, WIDTH, HEIGHT / 2, {8, 12, 44}, {20, 30, 92});
    gradient_fill(c, 0, HEIGHT / 2, WIDTH, HEIGHT - HEIGHT / 2, {20, 30, 92}, {4, 6, 20});
    scan_lines(c, 82);

    // The title, three times the font's size, shaded from white to gold.
    const char* title = "CPC emulator";
    const int title_w = text_width(title, 3);
    const int title_x = (WIDTH - title_w) / 2, title_y = 52;
    text_put_shaded(c, title_x + 3, title_y + 3, title, {0, 0, 12}, {0, 0, 12}, 3);
    text_put_shaded(c, title_x, title_y, title, {255, 255, 255}, {255, 196, 64}, 3);

    // The badge stripes under it.
    stripes_put(c, title_x, title_y + 30, title_w, 3, 100);

    const char* models = "Amstrad CPC 464 664 6128";
    const int models_w = text_width(models, 2);
    text_put_shadow(c, (WIDTH - models_w) / 2, 112, models, {200, 214, 255}, {0, 0, 16}, 2);

    const char* line = "disks, snapshots, save slots and cheats";
    text_put(c, (WIDTH - text_width(line, 1)) / 2, 150, line, {132, 144, 196});
    const char* keys = "SELECT: menu    START: keyboard";
    text_put(c, (WIDTH - text_width(keys, 1)) / 2, 164, keys, {100, 110, 160});
    return c;
}

// The desktop's icon: the splash's title and stripes on a rounded square.
canvas icon_picture()
{
    canvas c = canvas_make(ICON_SIZE, ICON_SIZE, {4, 6, 20});
    gradient_fill(c, 0, 0, ICON_SIZE, ICON_SIZE / 2, {8, 12, 44}, {20, 30, 92});
    gradient_fill(c, 0, ICON_SIZE / 2, ICON_SIZE, ICON_SIZE / 2, {20, 30, 92}, {4, 6, 20});
    scan_lines(c, 82);
    round_box_frame(c, 1, 1, ICON_SIZE - 2, ICON_SIZE - 2, ICON_RADIUS - 1, 2, {72, 82, 124});

    const char* title = "CPC";
    constexpr int scale = 6;
    constexpr int ink_rows = 8;                 // the font's capitals use rows 0..7
    constexpr int stripe = 6, gap = 8;
    const int title_w = text_width(title, scale) - scale;  // without the last glyph's spacing column
    const int block_h = ink_rows * scale + gap + 3 * (stripe + 1) - 1;
    const int x = (ICON_SIZE - title_w) / 2, y = (ICON_SIZE - block_h) / 2;
    text_put_shaded(c, x + 3, y + 3, title, {0, 0, 12}, {0, 0, 12}, scale);
    text_put_shaded(c, x, y, title, {255, 255, 255}, {255, 196, 64}, scale);
    stripes_put(c, x, y + ink_rows * scale + gap, title_w, stripe, 100);

    // Outside the rounded square (the pixel's centre beyond a corner's arc): clear.
    for (int j = 0; j < ICON_SIZE; ++j)
        for (int i = 0; i < ICON_SIZE; ++i) {
            const double px = i + 0.5, py = j + 0.5;
            const double dx = px < ICON_RADIUS ? ICON_RADIUS - px : px > ICON_SIZE - ICON_RADIUS ? px - (ICON_SIZE - ICON_RADIUS) : 0;
            const double dy = py < ICON_RADIUS ? ICON_RADIUS - py : py > ICON_SIZE - ICON_RADIUS ? py - (ICON_SIZE - ICON_RADIUS) : 0;
            if (dx * dx + dy * dy > ICON_RADIUS * ICON_RADIUS) pixel_set(c, i, j, ICON_CLEAR);
        }
    return c;
}

int write(const canvas& c, const std::string& path, const rgb* transparent = nullptr)
{
    if (canvas_png_write(c, path.c_str(), SOFTWARE, transparent) == 0) return 0;
    std::fprintf(stderr, "make_pictures: cannot write %s\n", path.c_str());
    return 1;
}

// Fails when a menu colour would be hard to read somewhere on a background.
int contrast_check(const canvas& c, const char* name)
{
    const double lowest = lowest_contrast(c, FRAME, FRAME, c.width - 2 * FRAME, c.height - 2 * FRAME);
    std::printf("%s: lowest contrast of menu text %.2f\n", name, lowest);
    if (lowest >= MIN_CONTRAST) return 0;
    std::fprintf(stderr, "make_pictures: %s too bright for menu text (contrast %.2f)\n", name, lowest);
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s DATA_DIR ICON_DIR   (e.g. data tools/desktop)\n", argv[0]);
        return 2;
    }
    const std::string dir = std::string(argv[1]) + "/";
    const std::string icon_dir = std::string(argv[2]) + "/";
    const canvas background = menu_background({12, 14, 31}, {4, 5, 12}, {56, 66, 112}, {15, 17, 36});
    const canvas help = menu_background({7, 17, 21}, {3, 6, 9}, {44, 84, 96}, {9, 22, 27});
    int failures = contrast_check(background, "background.png") + contrast_check(help, "help.png");
    if (failures != 0) return 1;
    failures += write(background, dir + "background.png");
    failures += write(help, dir + "help.png");
    failures += write(thumb_picture(), dir + "thumb.png");
    failures += write(splash_picture(), dir + "splash.png");
    failures += write(icon_picture(), icon_dir + "cpc.png", &ICON_CLEAR);
    return failures == 0 ? 0 : 1;
}
