#include "chipset/render.h"

#include <cassert>
#include <cstring>

#include "chipset/crtc.h"
#include "host/draw.h"

uint32_t host_colours[32];
host_colour sdl_colours[32];
host_surface* render_target;
picture_place picture_window = {MONITOR_FIRST_CHAR, MONITOR_FIRST_LINE};

// Red, green and blue levels of the 32 hardware colours.
const double cpc_colour_levels[32][3] = {
    {0.5, 0.5, 0.5},  // 0  white
    {0.5, 0.5, 0.5},  // 1  white
    {0.0, 1.0, 0.5},  // 2  sea green
    {1.0, 1.0, 0.5},  // 3  pastel yellow
    {0.0, 0.0, 0.5},  // 4  blue
    {1.0, 0.0, 0.5},  // 5  purple
    {0.0, 0.5, 0.5},  // 6  cyan
    {1.0, 0.5, 0.5},  // 7  pink
    {1.0, 0.0, 0.5},  // 8  purple
    {1.0, 1.0, 0.5},  // 9  pastel yellow
    {1.0, 1.0, 0.0},  // 10 bright yellow
    {1.0, 1.0, 1.0},  // 11 bright white
    {1.0, 0.0, 0.0},  // 12 bright red
    {1.0, 0.0, 1.0},  // 13 bright magenta
    {1.0, 0.5, 0.0},  // 14 orange
    {1.0, 0.5, 1.0},  // 15 pastel magenta
    {0.0, 0.0, 0.5},  // 16 blue
    {0.0, 1.0, 0.5},  // 17 sea green
    {0.0, 1.0, 0.0},  // 18 bright green
    {0.0, 1.0, 1.0},  // 19 bright cyan
    {0.0, 0.0, 0.0},  // 20 black
    {0.0, 0.0, 1.0},  // 21 bright blue
    {0.0, 0.5, 0.0},  // 22 green
    {0.0, 0.5, 1.0},  // 23 sky blue
    {0.5, 0.0, 0.5},  // 24 magenta
    {0.5, 1.0, 0.5},  // 25 pastel green
    {0.5, 1.0, 0.0},  // 26 lime
    {0.5, 1.0, 1.0},  // 27 pastel cyan
    {0.5, 0.0, 0.0},  // 28 red
    {0.5, 0.0, 1.0},  // 29 mauve
    {0.5, 0.5, 0.0},  // 30 yellow
    {0.5, 0.5, 1.0},  // 31 pastel blue
};

// Green monitor luminance of the 32 hardware colours.
const double green_levels[32] = {
    0.5647, 0.5647, 0.7529, 0.9412, 0.1882, 0.3765, 0.4706, 0.6588,  // 0..7
    0.3765, 0.9412, 0.9098, 0.9725, 0.3451, 0.4078, 0.6275, 0.6902,  // 8..15
    0.1882, 0.7529, 0.7216, 0.7843, 0.1569, 0.2196, 0.4392, 0.502,   // 16..23
    0.2824, 0.8471, 0.8157, 0.8784, 0.251,  0.3137, 0.5333, 0.5961,  // 24..31
};

namespace {

uint32_t wide_x, wide_y;  // where the screen's 320 x 240 lie in a wide picture (0, 0 otherwise)

// Render mode 2 in a wide desktop window draws the monitor's whole visible
// picture; with window_native at the CPC's own horizontal resolution, into
// native_surface.
bool picture_is_wide() { return window_wide && cpc_settings.cpc_render_mode == 2; }
bool picture_is_native() { return picture_is_wide() && window_native && native_surface; }

// The window of the frame that has just ended, as picture_window_follow
// found it before placing the next one: what frame_copy fits.
picture_place drawn_window = {MONITOR_FIRST_CHAR, MONITOR_FIRST_LINE};

// The window fields for picture_window: first_char and line_chars; with
// lines (outside render mode 0, whose halves frame_end_handler sets)
// first_line and window_lines too. A wide picture is the 48 visible
// characters and 272 lines around the screen's 320 x 240, kept inside the
// 312 host lines.
void window_fields_apply(bool lines);
// Back to a window of the screen's height, placed as without the fit.
void window_unfit();
// The rows of a fitted window from `from`, into the 240 rows of `to`.
void picture_fit_copy(host_surface* from, host_surface* to, const picture_place& window);

constexpr int SURFACE_WIDTH = 320;   // host pixels of the picture copied and captured
constexpr int SURFACE_HEIGHT = 240;  // host rows of the same
constexpr double LEVEL_SCALE = 25.5;  // level x intensity 10 -> 0..255

inline uint8_t bit(uint32_t value, int n) { return uint8_t((value >> n) & 1); }

// One colour channel: 25.5 x level, then x intensity, truncated, at most 255.
uint8_t channel(double level)
{
    const double v = LEVEL_SCALE * level * cpc_settings.intensity;
    const int c = int(v);
    return uint8_t(c < 0 ? 0 : (c > 255 ? 255 : c));
}

// The 16-bit pixel of a colour in the render target's format (RGB 565 when
// there is no surface yet).
uint32_t map_colour(uint8_t r, uint8_t g, uint8_t b)
{
    const host_surface* s = render_target ? render_target : screen_surface;
    if (s) return surface_map_rgb(s, r, g, b) & 0xFFFF;
    return uint32_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
}

// Copies 320 x 240 pixels of one 16-bit surface, from (x, y), to the top
// left of another; with step 2 every other pixel of each row from x on
// (the screen's resolution from a native picture).
void picture_copy(host_surface* from, int x, int y, host_surface* to, int step = 1)
{
    if (!from || !to || from == to) return;
    if (!surface_lock(from)) return;
    if (!surface_lock(to)) {
        surface_unlock(from);
        return;
    }
    const int from_w = surface_width(from), from_h = surface_height(from), from_pitch = surface_pitch(from);
    const int to_w = surface_width(to), to_h = surface_height(to), to_pitch = surface_pitch(to);
    int rows = SURFACE_HEIGHT;
    if (from_h - y < rows) rows = from_h - y;
    if (to_h < rows) rows = to_h;
    int width = SURFACE_WIDTH;
    if ((from_w - x) / step < width) width = (from_w - x) / step;
    if (to_w < width) width = to_w;
    if (rows <= 0 || width <= 0) rows = 0;
    const size_t bytes = size_t(width > 0 ? width : 0) * 2;
    const uint8_t* src = surface_pixels(from) + y * from_pitch + x * 2;
    uint8_t* dst = surface_pixels(to);
    if (step == 1) {
        for (int row = 0; row < rows; ++row) std::memcpy(dst + row * to_pitch, src + row * from_pitch, bytes);
    } else {
        for (int row = 0; row < rows; ++row) {
            const auto* in = reinterpret_cast<const uint16_t*>(src + row * from_pitch);
            auto* out = reinterpret_cast<uint16_t*>(dst + row * to_pitch);
            for (int i = 0; i < width; ++i) out[i] = in[i * step];
        }
    }
    surface_unlock(to);
    surface_unlock(from);
}

}  // namespace

int video_init()
{
    palette_build();
    return 0;
}

void palette_build()
{
    for (int c = 0; c < 32; ++c) {
        uint8_t r, g, b;
        if (cpc_settings.cpc_green) {
            r = b = 0;
            g = channel(green_levels[c]);
        } else {
            r = channel(cpc_colour_levels[c][0]);
            g = channel(cpc_colour_levels[c][1]);
            b = channel(cpc_colour_levels[c][2]);
        }
        sdl_colours[c].r = r;
        sdl_colours[c].g = g;
        sdl_colours[c].b = b;
        sdl_colours[c].unused = 0;
        const uint32_t v = map_colour(r, g, b);
        host_colours[c] = v | (v << 16);
    }
    // No visible effect on a 16-bit screen; kept for palettised screens.
    screen_palette_set(sdl_colours, 32);
    for (int p = 0; p <= BORDER_PEN; ++p) gate_array_state.palette[p] = host_colours[gate_array_state.ink[p] & 0x1F];
}

void green_set(int32_t on)
{
    if (on == cpc_settings.cpc_green) return;
    cpc_settings.cpc_green = on;
    palette_build();
}

void render_target_select(int mode)
{
    cpc_settings.cpc_render_mode = uint8_t(mode);
    const bool native = picture_is_native();
    // A fitted picture has more lines than the screen: it is drawn off-screen.
    const bool on_screen = mode <= 1 && !cpc_settings.cpc_display_fit;
    render_target = on_screen ? screen_surface : native ? native_surface : offscreen_surface;
    if (!picture_fit_active()) window_unfit();
    render_byte_words_set(native ? BYTE_WORDS_NATIVE : BYTE_WORDS_SCREEN);
    window_fields_apply(true);
    render_cursor.window_offset = 0;
    if (render_target_pixels(render_target)) {
        const int pitch = surface_pitch(render_target);
        render_cursor.pitch_words = uint32_t(pitch) / 4;
        render_cursor.target_pixels = render_target_pixels(render_target);
        render_cursor.target_end = render_cursor.target_pixels + size_t(surface_height(render_target)) * pitch;
    } else {
        render_cursor.pitch_words = 0;
        render_cursor.target_pixels = render_cursor.target_end = nullptr;
    }
    render_cursor.line_pointer = render_cursor.target_pixels;
}

void frame_copy()
{
    if (!render_target || render_target == screen_surface) return;
    // A native picture gives the screen every other pixel: exactly the
    // picture the screen's resolution draws.
    if (render_target == native_surface && native_surface)
        picture_copy(native_surface, int(2 * wide_x), int(wide_y), screen_surface, 2);
    else if (picture_fit_active() && drawn_window.lines > uint32_t(SURFACE_HEIGHT))
        picture_fit_copy(offscreen_surface, screen_surface, drawn_window);
    else
        picture_copy(offscreen_surface, int(wide_x), int(wide_y), screen_surface);
}

void frame_capture()
{
    // A wide picture has the screen's part in its middle, a fitted one more
    // lines than the screen: the screen holds the picture shown.
    if (picture_is_wide() || (picture_fit_active() && render_target == offscreen_surface))
        picture_copy(screen_surface, 0, 0, offscreen_surface);
    else if (render_target != offscreen_surface)
        picture_copy(render_target, 0, 0, offscreen_surface);
}

void frame_present()
{
    if (picture_is_native() && render_target == native_surface) {
        screen_present_native(native_surface, int(wide_x), int(wide_y));
        return;
    }
    if (picture_is_wide()) {
        screen_present_over(offscreen_surface, int(wide_x), int(wide_y));
        return;
    }
    // Around the 320 x 240 of the other render modes the monitor shows border.
    const uint16_t border = cpc_settings.cpc_display_border ? uint16_t(gate_array_state.palette[BORDER_PEN]) : 0;
    screen_present_over(nullptr, 0, 0, border);
}

// ---- The picture window's place ----
//
// Where the displayed characters fall in the monitor's picture, in the
// monitor's own units: characters since the host line started (char_pos)
// horizontally, host lines since the frame end vertically.
//
// Horizontally the host line starts hsync_delay_reload + 2 characters into
// the HSYNC (6 with the standard width 14, the last HSYNC character with
// widths 3 to 6; widths 0 to 2 start none); a line of R0 + 1 characters
// then shows hcc 0 at char_pos R0 + 1 - that start, and the R1 displayed
// characters from there. The monitor's visible part of a line is the 48
// characters (384 pixels) from char_pos 8, where the standard HSYNC ends.
//
// Vertically the frame ends on the fifth HSYNC end after the VSYNC start
// (scan line R7 x (R9 + 1)), so host line h shows scan line
// R7 x (R9 + 1) + 5 + h of a frame of (R4 + 1) x (R9 + 1) + R5 lines, and
// the R6 x (R9 + 1) displayed lines start at host line
// frame - R7 x (R9 + 1) - 5. The picture is the 312 host lines of a standard
// frame; the window is placed one line below the exact centre, which keeps
// the standard screen (19 border lines above, 21 below) where it always was.
// Only registers that describe a whole frame of about the standard length
// (312 lines of 64 us, within a tenth) give a place: a program that splits
// its frame into several short CRTC frames, rewriting the registers as the
// beam goes, leaves at the frame end only the values of one part of the
// picture, and a frame far from 50 Hz is one the monitor does not follow.
namespace {

constexpr int32_t PICTURE_LEFT_CHAR = 8;     // char_pos of the picture's first visible character
constexpr int32_t PICTURE_CHARS = 48;        // visible characters per line (384 pixels)
constexpr int32_t PICTURE_LINES = 312;       // host lines of the picture
constexpr int32_t HOST_LINE_START_COUNTED = 2;  // HSYNC characters counted before the delay runs
constexpr int32_t FRAME_END_LINES = 5;       // scan lines from the VSYNC start to host line 0's successor
constexpr uint32_t HSYNC_WIDTH_MIN = 3;      // narrower HSYNCs start no host line

picture_place steady_candidate = {MONITOR_FIRST_CHAR, MONITOR_FIRST_LINE};
constexpr int32_t WIDE_MARGIN_LINES = (WIDE_HEIGHT - SCREEN_HEIGHT) / 2;  // a wide window's lines above the screen's
uint64_t steady_held_us;                     // emulated time the candidate has held

int32_t clamp_to(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }
bool near_standard(int32_t v, int32_t standard) { return 10 * v >= 9 * standard && 10 * v <= 11 * standard; }

// The start of a displayed run of `length` units at `start` on a circle of
// `period` units, taken so that its middle lies in 0..period - 1.
int32_t unwrapped(int32_t start, int32_t length, int32_t period)
{
    start %= period;
    if (start < 0) start += period;
    if (start + length / 2 >= period) start -= period;
    return start;
}

}  // namespace

bool picture_window_target(picture_place& place)
{
    const uint8_t* r = crtc_state.regs;
    // Horizontal.
    const int32_t line_total = int32_t(r[CRTC_R_HTOTAL]) + 1;
    if (r[CRTC_R_HSYNC_POS] > r[CRTC_R_HTOTAL] || crtc_state.hsync_width < HSYNC_WIDTH_MIN) return false;
    int32_t host_start = int32_t(r[CRTC_R_HSYNC_POS]) + HOST_LINE_START_COUNTED + int32_t(monitor_hsync_delay(crtc_state.hsync_width));
    if (host_start >= line_total) ++host_start;  // the tick that starts a CRTC line counts no HSYNC character
    const int32_t shown_chars = r[CRTC_R_HDISPLAYED] < line_total ? r[CRTC_R_HDISPLAYED] : line_total;
    if (shown_chars == 0) return false;
    const int32_t hcc0 = unwrapped(line_total - host_start, shown_chars, line_total);
    const int32_t line_chars = int32_t(MONITOR_LINE_CHARS);
    const int32_t first_char = (2 * hcc0 + shown_chars - line_chars) / 2 - 1;
    // Vertical.
    const int32_t row_lines = int32_t(r[CRTC_R_MAX_RASTER]) + 1;
    const int32_t rows = int32_t(r[CRTC_R_VTOTAL]) + 1;
    const int32_t frame_lines = rows * row_lines + int32_t(crtc_state.adjust);
    if (r[CRTC_R_VSYNC_POS] >= rows || !near_standard(frame_lines, PICTURE_LINES) ||
        !near_standard(frame_lines * line_total, int32_t(MONITOR_FRAME_TICKS)))
        return false;
    const int32_t shown_lines = (r[CRTC_R_VDISPLAYED] < rows ? r[CRTC_R_VDISPLAYED] : rows) * row_lines;
    if (shown_lines == 0) return false;
    const int32_t vsync_line = int32_t(r[CRTC_R_VSYNC_POS]) * row_lines;
    const int32_t top = unwrapped(frame_lines - vsync_line - FRAME_END_LINES, shown_lines, frame_lines);
    int32_t window_lines = int32_t(MONITOR_WINDOW_LINES);
    int32_t first_line = (2 * top + shown_lines - window_lines) / 2;
    place.lines = MONITOR_WINDOW_LINES;
    place.row_lines = uint32_t(row_lines);
    place.row_phase = 0;
    if (picture_fit_active() && shown_lines > window_lines) {
        // The display's own lines (an even count, for render mode 0's
        // halves), the middle ones of a taller one; the window is armed on
        // the host line before its first.
        window_lines = (shown_lines < int32_t(PICTURE_FIT_LINES_MAX) ? shown_lines : int32_t(PICTURE_FIT_LINES_MAX)) & ~1;
        first_line = top - 1 + (shown_lines - window_lines) / 2;
        place.lines = uint32_t(window_lines);
    }

    place.first_char = uint32_t(clamp_to(first_char, PICTURE_LEFT_CHAR - 1, PICTURE_LEFT_CHAR - 1 + PICTURE_CHARS - line_chars));
    place.first_line = uint32_t(clamp_to(first_line, 0, PICTURE_LINES - 1 - window_lines));
    if (place.lines != MONITOR_WINDOW_LINES) {
        const int32_t phase = (int32_t(place.first_line) + 1 - top) % row_lines;
        place.row_phase = uint32_t(phase < 0 ? phase + row_lines : phase);
    }
    return true;
}

namespace {

// Where the window heads for: the place of the displayed area with
// centring on, else the fixed place, but for a fitted display's lines.
// Registers that give no place leave the fixed place as the target: at the
// frame end of a split-frame picture they hold only the last part's values,
// and a place kept from an earlier screen would frame the picture wrongly.
picture_place window_target()
{
    picture_place target = {MONITOR_FIRST_CHAR, MONITOR_FIRST_LINE};
    picture_place found = target;
    if (!(cpc_settings.cpc_display_centre || picture_fit_active()) || !picture_window_target(found)) return target;
    if (cpc_settings.cpc_display_centre) return found;
    if (found.lines != MONITOR_WINDOW_LINES) {
        target.first_line = found.first_line;
        target.lines = found.lines;
        target.row_lines = found.row_lines;
        target.row_phase = found.row_phase;
    }
    return target;
}

bool same_place(const picture_place& a, const picture_place& b)
{
    return a.first_char == b.first_char && a.first_line == b.first_line && a.lines == b.lines &&
           a.row_lines == b.row_lines && a.row_phase == b.row_phase;
}

}  // namespace

bool picture_fit_active() { return cpc_settings.cpc_display_fit && !picture_is_wide(); }

void picture_window_follow(uint64_t emulated_us)
{
    drawn_window = picture_window;
    const picture_place target = window_target();
    if ((!cpc_settings.cpc_display_centre && !picture_fit_active()) || same_place(target, picture_window)) {
        picture_window = target;  // off: the fixed place at once
        steady_candidate = target;
        steady_held_us = 0;
    } else if (!same_place(target, steady_candidate)) {
        steady_candidate = target;
        steady_held_us = 0;
    } else if ((steady_held_us += emulated_us) >= PICTURE_STEADY_US) {
        picture_window = target;
        steady_held_us = 0;
    }
    window_fields_apply(cpc_settings.cpc_render_mode != 0);
}

void picture_window_reset()
{
    picture_window = steady_candidate = {MONITOR_FIRST_CHAR, MONITOR_FIRST_LINE};
    drawn_window = picture_window;
    steady_held_us = 0;
}

namespace {

void window_unfit()
{
    if (picture_window.lines == MONITOR_WINDOW_LINES) return;
    picture_window = steady_candidate = drawn_window = window_target();
    steady_held_us = 0;
}

// ---- Fitting a tall window into the screen ----
//
// Of a window of n rows (n - 240 more than the screen's), the rows left out
// are the last scan lines of character rows, spread evenly over them (the
// k-th of c such rows goes when k x (n - 240) / c steps on); when a window
// has fewer such rows than it must lose, rows are left out evenly over all.

uint16_t fit_rows[SURFACE_HEIGHT];  // the window row shown on each screen row
picture_place fit_rows_window;      // the window fit_rows were made for (240 lines: none yet)

void fit_rows_make(const picture_place& w)
{
    fit_rows_window = w;
    const uint32_t n = w.lines, drop = n - uint32_t(SURFACE_HEIGHT);
    const uint32_t row_lines = w.row_lines ? w.row_lines : 1;
    const auto last_of_row = [&](uint32_t r) { return (w.row_phase + r) % row_lines == row_lines - 1; };
    uint32_t candidates = 0;
    for (uint32_t r = 0; r < n; ++r) candidates += last_of_row(r);
    const bool any_row = candidates < drop;
    if (any_row) candidates = n;
    uint32_t out = 0, k = 0;
    for (uint32_t r = 0; r < n && out < uint32_t(SURFACE_HEIGHT); ++r) {
        if (any_row || last_of_row(r)) {
            const bool left_out = (k + 1) * drop / candidates != k * drop / candidates;
            ++k;
            if (left_out) continue;
        }
        fit_rows[out++] = uint16_t(r);
    }
    assert(out == uint32_t(SURFACE_HEIGHT));  // exactly n - 240 rows were left out
}

void picture_fit_copy(host_surface* from, host_surface* to, const picture_place& window)
{
    if (!from || !to || from == to) return;
    const int rows_needed = int(window.lines);
    if (surface_height(from) < rows_needed || surface_width(from) < SURFACE_WIDTH ||
        surface_height(to) < SURFACE_HEIGHT || surface_width(to) < SURFACE_WIDTH)
        return;
    if (window.lines != fit_rows_window.lines || window.row_lines != fit_rows_window.row_lines ||
        window.row_phase != fit_rows_window.row_phase)
        fit_rows_make(window);
    if (!surface_lock(from)) return;
    if (!surface_lock(to)) {
        surface_unlock(from);
        return;
    }
    const int from_pitch = surface_pitch(from), to_pitch = surface_pitch(to);
    const uint8_t* src = surface_pixels(from);
    uint8_t* dst = surface_pixels(to);
    for (int row = 0; row < SURFACE_HEIGHT; ++row)
        std::memcpy(dst + row * to_pitch, src + fit_rows[row] * from_pitch, size_t(SURFACE_WIDTH) * 2);
    surface_unlock(to);
    surface_unlock(from);
}

void window_fields_apply(bool lines)
{
    monitor_registers& m = monitor_state;
    uint32_t first_char = picture_window.first_char, line_chars = MONITOR_LINE_CHARS;
    uint32_t first_line = picture_window.first_line, window_lines = picture_window.lines;
    wide_x = wide_y = 0;
    if (picture_is_wide()) {
        first_char = PICTURE_LEFT_CHAR - 1;
        line_chars = PICTURE_CHARS;
        window_lines = WIDE_HEIGHT;
        const int32_t top = clamp_to(int32_t(picture_window.first_line) - WIDE_MARGIN_LINES, 0,
                                     PICTURE_LINES - 1 - int32_t(window_lines));
        first_line = uint32_t(top);
        wide_x = (picture_window.first_char - first_char) * 8;
        wide_y = picture_window.first_line - first_line;
    }
    if (!lines) {
        first_line = m.first_line;
        window_lines = m.window_lines;
    }
    if (m.first_char == first_char && m.line_chars == line_chars && m.first_line == first_line &&
        m.window_lines == window_lines)
        return;
    m.first_char = first_char;
    m.line_chars = line_chars;
    m.first_line = first_line;
    m.window_lines = window_lines;
    crtc_quiet_forget();
}

}  // namespace
