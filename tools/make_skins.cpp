// make_skins: draws the virtual keyboard's skins, the twelve PNG pictures of
// each skin directory under data/graphics/.
//
// Regenerate (from the top of the source tree, after building):
//
//   build/make_skins data/graphics
//
// which rewrites data/graphics/default/ and data/graphics/contrast/. The
// labels come from the tables the program itself uses: the characters of
// virtual_keyboard_layout, and for control codes the short name of the key
// char_to_cpc_key gives (cpc_key_names); text is the 6x10 menu font
// (font_glyphs). So a change of the layout shows up in the pictures after a
// rerun.
//
// Each picture: a 150x150 panel with a strip of the four layouts at the top
// (the current one marked) and nine discs, one per d-pad group, 43 pixels
// apart; each disc shows its four characters where the face buttons sit
// (Y top, A left, B right, X bottom), printable characters in the label
// colour and key names in the accent colour. The "_t" pictures (a direction
// held) dim the centre group, which a held direction cannot select. The
// highlight sheets hold, in 3x3 cells of 64x64, each group's 64x64 region of
// the base picture with that group lit up.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "controls/key_mapping.h"
#include "controls/virtual_keyboard.h"
#include "tools/canvas.h"

namespace {

constexpr const char* SOFTWARE = "make_skins (CPC emulator virtual keyboard skins)";

struct skin_theme {
    const char* name;      // directory under the graphics directory
    rgb panel_top;         // background gradient
    rgb panel_bottom;
    rgb frame;             // outline of the panel
    rgb pad_top;           // disc of a group, shaded top to bottom
    rgb pad_bottom;
    rgb pad_ring;          // outline of a disc
    rgb idle_pad;          // the centre disc of the "_t" pictures
    rgb idle_ring;
    rgb idle_text;
    rgb text;              // printable characters
    rgb key_text;          // key names (control codes)
    rgb lit_top;           // the highlighted disc
    rgb lit_bottom;
    rgb lit_ring;
    rgb lit_text;
    rgb lit_key_text;
    rgb tab;               // the current layout's tab in the top strip
    rgb tab_text;
    rgb tab_idle_text;     // the other layouts' names
    double lit_radius;     // radius of the highlighted disc
    double ring_width;     // width of a disc's outline
};

constexpr skin_theme themes[] = {
    // default: slate-blue discs with white letters and amber key names; the
    // selected group lights up amber with dark labels.
    {"default", {36, 42, 66}, {16, 19, 32}, {92, 104, 150},
     {64, 76, 118}, {40, 48, 80}, {118, 136, 196},
     {30, 35, 54}, {58, 66, 96}, {106, 112, 138},
     {242, 244, 252}, {255, 200, 96},
     {255, 236, 150}, {242, 178, 40}, {255, 252, 230}, {20, 16, 8}, {128, 32, 0},
     {118, 136, 196}, {255, 255, 255}, {112, 120, 156},
     22.0, 1.25},
    // contrast: black panel, white outlines and letters, yellow key names;
    // the selected group is solid yellow with black labels.
    {"contrast", {0, 0, 0}, {0, 0, 0}, {255, 255, 255},
     {28, 28, 28}, {28, 28, 28}, {255, 255, 255},
     {0, 0, 0}, {96, 96, 96}, {128, 128, 128},
     {255, 255, 255}, {255, 255, 0},
     {255, 255, 0}, {255, 255, 0}, {255, 255, 255}, {0, 0, 0}, {0, 0, 160},
     {255, 255, 255}, {0, 0, 0}, {200, 200, 200},
     22.5, 2.0},
};

// Short names of keys whose cpc_key name is longer than three characters.
struct short_name {
    const char* key;     // cpc_key_names entry
    const char* label;   // drawn on the disc
};

constexpr short_name short_names[] = {
    {"CONTROL", "CTL"},
    {"COPY", "CPY"},
    {"CUR_ENDBL", "END"},     // CONTROL + cursor down
    {"CUR_HOMELN", "BOL"},    // CONTROL + cursor left: beginning of the line
    {"CUR_ENDLN", "EOL"},     // CONTROL + cursor right: end of the line
    {"CUR_HOMEBL", "HOM"},    // CONTROL + cursor up
    {"ENTER", "ENT"},
    {"LSHIFT", "SHF"},
    {"RSHIFT", "SHF"},
    {"RETURN", "RET"},
    {"CAPSLOCK", "CAP"},
    {"SPACE", "SPC"},
};

// Names of the four layouts in the top strip, by 2 * layout + shift.
constexpr const char* layout_tabs[4] = {"abc", "ABC", "123", "#+="};

constexpr double GROUP_CENTRE = 32.0;   // centre of group 0 on the picture
constexpr double PAD_RADIUS = 20.5;
constexpr int STRIP_Y = 1;              // top strip: glyph cells at y = 1..10
constexpr const char* THIN_MARKS = ".,:;'`!|";   // glyphs one pixel wide, drawn bold

struct label {
    char text[8];      // what the disc shows, "" for nothing
    bool key_name;     // a key's name rather than the character itself
};

// The label of one layout byte.
label label_of(int8_t character)
{
    label out{};
    if (character == 0) return out;
    if (character > ' ' && character < 127) {
        out.text[0] = char(character);
        return out;
    }
    out.key_name = true;
    const cpc_key key = char_to_cpc_key(character);
    if (key < 0) {
        std::snprintf(out.text, sizeof out.text, "?");
        return out;
    }
    const cpc_key base = key & ~(KEY_FORCE_SHIFT | KEY_FORCE_CONTROL);
    const char* name = cpc_key_names[size_t(base)];
    for (const short_name& s : short_names)
        if (std::strcmp(s.key, name) == 0) name = s.label;
    std::snprintf(out.text, sizeof out.text, "%s%.3s", (key & KEY_FORCE_CONTROL) ? "^" : "", name);
    return out;
}

int8_t layout_byte(int layout, int shift, int row, int column, int face)
{
    return virtual_keyboard_layout[VK_LAYOUT_STRIDE * layout + VK_SHIFT_STRIDE * shift + VK_ROW_STRIDE * row +
                                   VK_COLUMN_STRIDE * column + face];
}

enum class pad_look { normal, idle, lit };

// One group's disc and its four labels around (cx, cy): Y top, A left,
// B right, X bottom.
void group_draw(canvas& c, const skin_theme& t, int layout, int shift, int row, int column, pad_look look)
{
    const double cx = GROUP_CENTRE + VK_GROUP_STEP * column;
    const double cy = GROUP_CENTRE + VK_GROUP_STEP * row;
    if (look == pad_look::lit) {
        disc_gradient(c, cx, cy, t.lit_radius, t.lit_top, t.lit_bottom);
        ring_fill(c, cx, cy, t.lit_radius, t.lit_radius - t.ring_width - 0.5, t.lit_ring);
    } else if (look == pad_look::idle) {
        disc_fill(c, cx, cy, PAD_RADIUS, t.idle_pad);
        ring_fill(c, cx, cy, PAD_RADIUS, PAD_RADIUS - t.ring_width, t.idle_ring);
    } else {
        disc_gradient(c, cx, cy, PAD_RADIUS, t.pad_top, t.pad_bottom);
        ring_fill(c, cx, cy, PAD_RADIUS, PAD_RADIUS - t.ring_width, t.pad_ring);
    }
    const int x = int(cx), y = int(cy);
    struct spot {
        int face;     // VK_FACE_*
        int dx, dy;   // centre of the label from the disc's centre
    };
    constexpr spot spots[] = {
        {VK_FACE_Y, 0, -10},
        {VK_FACE_A, -11, 0},
        {VK_FACE_B, 11, 0},
        {VK_FACE_X, 0, 10},
    };
    for (const spot& s : spots) {
        const label l = label_of(layout_byte(layout, shift, row, column, s.face));
        if (l.text[0] == 0) continue;
        const int n = int(std::strlen(l.text));
        if ((s.face == VK_FACE_A || s.face == VK_FACE_B) && n > 3)
            std::fprintf(stderr, "make_skins: label %s too wide for the side of a disc\n", l.text);
        rgb colour = l.key_name ? t.key_text : t.text;
        if (look == pad_look::lit) colour = l.key_name ? t.lit_key_text : t.lit_text;
        if (look == pad_look::idle) colour = t.idle_text;
        // A glyph's ink is rows 1..7 of its 10: the cell starts 4 rows above
        // the centre. Marks one pixel wide are drawn twice, one pixel apart:
        // a bold stroke keeps "." and "," visible.
        // Side labels of two or more characters hug the centre, away from
        // the disc's outline.
        int lx = x + s.dx - n * font_width / 2;
        if (n > 1 && s.face == VK_FACE_A) lx = x - 2 - n * font_width;
        if (n > 1 && s.face == VK_FACE_B) lx = x + 2;
        const int ly = y + s.dy - 4;
        text_put(c, lx, ly, l.text, colour);
        if (!l.key_name && std::strchr(THIN_MARKS, l.text[0]) != nullptr) text_put(c, lx + 1, ly, l.text, colour);
    }
}

// The whole 150x150 picture of a layout and shift; `lit` is the highlighted
// group (column + 3 * row) or -1.
canvas keyboard_draw(const skin_theme& t, int layout, int shift, bool direction_held, int lit)
{
    canvas c = canvas_make(VK_WIDTH, VK_HEIGHT, t.panel_bottom);
    gradient_fill(c, 0, 0, VK_WIDTH, VK_HEIGHT, t.panel_top, t.panel_bottom);
    box_fill(c, 0, 0, VK_WIDTH, 1, t.frame);
    box_fill(c, 0, VK_HEIGHT - 1, VK_WIDTH, 1, t.frame);
    box_fill(c, 0, 0, 1, VK_HEIGHT, t.frame);
    box_fill(c, VK_WIDTH - 1, 0, 1, VK_HEIGHT, t.frame);

    // Top strip: the four layouts, the current one on a tab.
    constexpr int TAB_STEP = 34;
    const int strip_x = (VK_WIDTH - 3 * TAB_STEP - 3 * font_width) / 2;
    for (int i = 0; i < 4; ++i) {
        const int x = strip_x + TAB_STEP * i;
        const bool current = i == 2 * layout + shift;
        if (current) round_box_fill(c, x - 4, STRIP_Y, 3 * font_width + 8, font_height - 1, 3, t.tab);
        text_put(c, x, STRIP_Y, layout_tabs[i], current ? t.tab_text : t.tab_idle_text);
    }

    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column) {
            const int group = column + 3 * row;
            if (group == lit) continue;   // drawn last, over its neighbours' edges
            const bool idle = direction_held && group == 4;
            group_draw(c, t, layout, shift, row, column, idle ? pad_look::idle : pad_look::normal);
        }
    if (lit >= 0) group_draw(c, t, layout, shift, lit / 3, lit % 3, pad_look::lit);
    return c;
}

// The 192x192 sheet: cell (column, row) is that group's 64x64 region with
// the group highlighted, on the picture shown while it can be selected.
canvas sheet_draw(const skin_theme& t, int layout, int shift)
{
    canvas sheet = canvas_make(VK_SHEET_SIZE, VK_SHEET_SIZE, t.panel_bottom);
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column) {
            const int group = column + 3 * row;
            const canvas lit = keyboard_draw(t, layout, shift, group != 4, group);
            canvas_copy(lit, VK_GROUP_STEP * column, VK_GROUP_STEP * row, VK_CELL_SIZE, VK_CELL_SIZE, sheet,
                        VK_CELL_SIZE * column, VK_CELL_SIZE * row);
        }
    return sheet;
}

int skin_write(const std::string& graphics_dir, const skin_theme& t)
{
    const std::string dir = graphics_dir + "/" + t.name + "/";
    mkdir(dir.c_str(), 0755);
    int failures = 0;
    for (int image = 0; image < VK_IMAGE_COUNT; ++image) {
        const int layout = image / VK_IMAGE_LAYOUT_STRIDE;
        const int shift = image % VK_IMAGE_LAYOUT_STRIDE / VK_IMAGE_SHIFT_STRIDE;
        const int k = image % VK_IMAGE_SHIFT_STRIDE;
        const canvas c = k == VK_IMAGE_SHEET ? sheet_draw(t, layout, shift)
                                             : keyboard_draw(t, layout, shift, k == VK_IMAGE_DIRECTION, -1);
        const std::string path = dir + keyboard_skin_files[image];
        if (canvas_png_write(c, path.c_str(), SOFTWARE) != 0) {
            std::fprintf(stderr, "make_skins: cannot write %s\n", path.c_str());
            ++failures;
        }
    }
    return failures;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s GRAPHICS_DIR   (e.g. data/graphics)\n", argv[0]);
        return 2;
    }
    int failures = 0;
    for (const skin_theme& t : themes) failures += skin_write(argv[1], t);
    return failures == 0 ? 0 : 1;
}
