// Render modes, palette and screen output.
//
// The raster engine (chipset/raster.h, chipset/crtc_quiet.cpp) turns every
// displayed CRTC character (two screen bytes) into eight host pixels of the
// 16-bit render target, with the tables of chipset/raster_target.h. This file
// holds the 32 host colours that the gate array's inks index (colour or green
// monitor, scaled by the intensity setting), the picture window's place, and
// the render target of the three render modes: 0 "ultra" and 1 "fast" draw
// into screen_surface, 2 "normal" into offscreen_surface, which frame_copy
// then copies to the screen (in a wide native desktop window into
// native_surface, at the CPC's own resolution, which frame_copy gives the
// screen every other pixel of). With "Fit picture" every render mode draws
// into offscreen_surface and frame_copy fits a display taller than the
// screen into it (picture_place).
//
// Wiring: program_start runs pen_tables_build, video_init and
// render_target_select; the settings menu and hotkeys call green_set and
// render_target_select; frame_end_handler calls frame_copy; the main menu and
// the slot save call frame_capture. The gate array reads host_colours.
//
// Entry points: video_init, palette_build, green_set, render_target_select,
// frame_copy, frame_capture, frame_present, picture_window_follow,
// picture_window_target, picture_window_reset, picture_fit_active.
#pragma once
#include <cstdint>
#include <cstring>

#include "chipset/crtc.h"
#include "chipset/gate_array.h"
#include "chipset/raster_target.h"
#include "core/settings.h"
#include "host/draw.h"

// Host pixel value of each hardware colour, repeated in both 16-bit halves so
// that one 32-bit store paints two host pixels.
extern uint32_t host_colours[32];

extern const double cpc_colour_levels[32][3];  // red, green, blue: 0, 0.5 or 1, by hardware colour
extern const double green_levels[32];          // green monitor luminance by hardware colour
extern host_colour sdl_colours[32];            // the colours of host_colours as the screen's palette entries
extern host_surface* render_target;            // screen_surface or offscreen_surface

// The picture window's place in the monitor's picture: first_char and
// first_line of the full window (MONITOR_LINE_CHARS x MONITOR_WINDOW_LINES;
// render mode 0's halves are placed from it). With cpc_display_centre off it
// is the fixed place of the standard screen (11, 47); with it on,
// picture_window_follow moves it, at each frame end, to the displayed area
// the CRTC registers describe (the fixed place when they describe no whole
// frame), once a new place has held for
// PICTURE_STEADY_US of emulated time, so that a program that reprograms the
// CRTC within a frame or for a frame or two does not shake the picture.
//
// With cpc_display_fit on ("Fit picture", outside a wide desktop window's
// render mode 2, which shows the monitor's 272 lines whole) a display taller
// than the screen's 240 lines gets a window of its own height, up to
// PICTURE_FIT_LINES_MAX and placed on it whether centring is on or not; the
// picture is then drawn off-screen in every render mode and frame_copy puts
// it into the screen's 240 rows by leaving out lines evenly, each the last
// scan line of a character row (the gap under a line of text in the CPC's
// font), so that text keeps every line of its characters sharp where
// blending two lines into one would smear them. A display of 240 lines or
// fewer is shown as without it.
struct picture_place {
    uint32_t first_char;
    uint32_t first_line;
    uint32_t lines = MONITOR_WINDOW_LINES;  // host lines in the window; more when a tall display is fitted
    uint32_t row_lines = 8;                 // scan lines per character row (R9 + 1) of a fitted display
    uint32_t row_phase = 0;                 // scan line within its character row of a fitted window's first line
};
constexpr uint32_t PICTURE_FIT_LINES_MAX = 272;  // the lines a monitor shows: taller displays are cut to these
constexpr uint64_t PICTURE_STEADY_US = 5 * MONITOR_FRAME_TICKS;  // 5 standard frames, 99,840 us
extern picture_place picture_window;
// The place that centres the window on the displayed area of the CRTC's
// current registers, clamped to the monitor's picture; false when the
// registers give no place (no HSYNC or VSYNC the monitor can follow, nothing
// displayed, a short CRTC frame of a split-frame picture): the window then
// heads for the fixed place.
bool picture_window_target(picture_place& place);
// At a frame end, with the emulated time since the previous one: steadies
// picture_window toward its target (or back to the fixed place when centring
// is off) and writes first_char, and first_line outside render mode 0, into
// the monitor.
void picture_window_follow(uint64_t emulated_us);
// The fixed place again, at once (start-up, tests).
void picture_window_reset();
// "Fit picture" acts on this picture: cpc_display_fit is on and the picture
// is not a wide desktop window's.
bool picture_fit_active();

int video_init();
void palette_build();
void green_set(int32_t on);
void render_target_select(int mode);
// The picture drawn off-screen to the screen, after a frame: render mode 2's
// (the top left 320 x 240, or the middle of a wide one), or any render
// mode's with "Fit picture", fitted into 240 rows. Nothing when the picture
// was drawn into the screen itself.
void frame_copy();
void frame_capture();
// Shows the frame just drawn: in a wide desktop window the whole off-screen
// picture around the screen in render mode 2, the screen in the border
// colour in the others; otherwise the screen.
void frame_present();
