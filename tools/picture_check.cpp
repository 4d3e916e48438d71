// picture_check: composes screenshot-like check pictures from the run-time
// pictures, through the program's own drawing code, headless (SDL's dummy
// video driver, the virtual clock). For looking at skins and menu pictures
// as they appear on the 320x240 screen; the output is not run-time data.
//
//   picture_check keyboard GRAPHICS_DIR SKIN OUT.png [MASK [LAYOUT]]
//       a BASIC start-up screen with the keyboard placed as in the game
//       (top-left at 122, 42); MASK (hexadecimal button_mask, e.g. 0x803
//       for UP + RIGHT + RTRIGGER) selects the group and shift, LAYOUT 1 the
//       numbers layout
//   picture_check menu DATA_DIR OUT.png     main-menu-like text on background.png
//   picture_check help DATA_DIR OUT.png     sub-menu-like text on help.png
//   picture_check splash DATA_DIR OUT.png   the start-up splash with its version text
//
// The environment variable PICTURE_SCALE (1..8) enlarges the output by
// pixel repetition, for looking at it closely.
//
// Example: PICTURE_SCALE=3 build/picture_check keyboard data/graphics default /tmp/vk.png 0x3
#include <SDL/SDL.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "controls/virtual_keyboard.h"
#include "core/settings.h"
#include "host/draw.h"
#include "tools/canvas.h"

namespace {

constexpr int GAME_DX = -48, GAME_DY = -48;   // the keyboard's place in the game

int usage(const char* program)
{
    std::fprintf(stderr,
                 "usage: %s keyboard GRAPHICS_DIR SKIN OUT.png [MASK [LAYOUT]]\n"
                 "       %s menu|help|splash DATA_DIR OUT.png\n",
                 program, program);
    return 2;
}

int screen_open()
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("CPC_CLOCK", "virtual", 1);
    setenv("CPC_SCALE", "1", 1);
    if (!sdl_startup()) {
        std::fprintf(stderr, "picture_check: cannot open the screen: %s\n", SDL_GetError());
        return 1;
    }
    return 0;
}

// The screen, each pixel repeated scale x scale times.
canvas screen_enlarged(int scale)
{
    canvas c = canvas_make(SCREEN_WIDTH * scale, SCREEN_HEIGHT * scale, {0, 0, 0});
    const SDL_PixelFormat* f = screen_surface->format;
    for (int y = 0; y < SCREEN_HEIGHT; ++y)
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            Uint8 r, g, b;
            SDL_GetRGB(*pixel_address(x, y), f, &r, &g, &b);
            box_fill(c, x * scale, y * scale, scale, scale, {r, g, b});
        }
    return c;
}

int save(const char* path)
{
    const char* scale_text = std::getenv("PICTURE_SCALE");
    const int scale = scale_text ? std::atoi(scale_text) : 1;
    if (scale > 1 && scale <= 8) {
        if (canvas_png_write(screen_enlarged(scale), path, "picture_check") == 0) return 0;
        std::fprintf(stderr, "picture_check: cannot write %s\n", path);
        return 1;
    }
    if (!screen_png_save(path)) {
        std::fprintf(stderr, "picture_check: cannot write %s\n", path);
        return 1;
    }
    return 0;
}

// The CPC 6128's start-up text, bright yellow on blue.
void basic_screen_draw()
{
    const uint16_t blue = colour_rgb(0, 0, 128);
    const uint16_t yellow = colour_rgb(255, 255, 0);
    screen_fill(blue);
    const char* lines[] = {
        "Amstrad 128K Microcomputer  (v3)",
        "",
        "(c)1985 Amstrad Consumer Electronics plc",
        "         and Locomotive Software Ltd.",
        "",
        "BASIC 1.1",
        "",
        "Ready",
    };
    int y = 10;
    for (const char* line : lines) {
        text_draw(8, y, line, yellow, blue);
        y += 10;
    }
    rect_fill(8, y, 5, 9, yellow, 0);   // the cursor
}

int keyboard_check(int argc, char** argv)
{
    if (argc < 5) return usage(argv[0]);
    if (screen_open() != 0) return 1;
    std::snprintf(virtual_keyboard_state.graphics_dir, sizeof virtual_keyboard_state.graphics_dir, "%s/",
                  argv[2]);
    skin_list_build();
    const std::string wanted = std::string(argv[3]) + "/";
    cpc_settings.psp_kbd_skin = -1;
    for (int i = 0; i < skin_list_count(); ++i)
        if (wanted == skin_list_name(i)) cpc_settings.psp_kbd_skin = i;
    if (cpc_settings.psp_kbd_skin < 0) {
        std::fprintf(stderr, "picture_check: no skin %s in %s\n", argv[3], argv[2]);
        return 1;
    }
    keyboard_skin_load();
    const button_mask mask = argc > 5 ? button_mask(std::strtoul(argv[5], nullptr, 16)) : 0;
    virtual_keyboard_state.layout = argc > 6 ? std::atoi(argv[6]) & 1 : 0;
    virtual_keyboard_state.held_other = 0;
    virtual_keyboard_input(mask);
    basic_screen_draw();
    virtual_keyboard_place(GAME_DX, GAME_DY);
    virtual_keyboard_draw();
    const int result = save(argv[4]);
    keyboard_skin_forget();
    return result;
}

// Menu lines in every colour the menus use, 10 pixels apart from y = 5.
void menu_text_draw()
{
    struct line {
        const char* text;
        int r, g, b;
    };
    const line lines[] = {
        {"Save Screenshot :   0", 128, 128, 255}, {"Volume          :  50", 128, 128, 255},
        {"", 0, 0, 0},                            {"Load Slot", 0, 255, 255},
        {"Save Slot", 128, 128, 255},             {"Delete Slot", 128, 128, 255},
        {"Help", 0, 255, 0},                      {"", 0, 0, 0},
        {"Command : RUN\"", 128, 128, 255},        {"Load Snapshot", 128, 128, 255},
        {"Load Disk A", 128, 128, 255},           {"Explore Disk A", 128, 128, 255},
        {"Load Disk B", 128, 128, 255},           {"", 0, 0, 0},
        {"Cheats", 128, 128, 255},                {"Keyboard", 128, 128, 255},
        {"Joystick", 128, 128, 255},              {"Settings", 128, 128, 255},
        {"Reset CPC", 128, 128, 255},             {"Back to CPC", 128, 128, 255},
        {"", 0, 0, 0},                            {"Exit", 255, 0, 0},
    };
    int y = 5;
    for (const line& l : lines) {
        text_draw_over(10, y, l.text, colour_rgb(l.r, l.g, l.b));
        y += 10;
    }
    text_draw_over(300 - 6 * 12, 5, "Game: default", colour_rgb(255, 255, 255));
    text_draw_over(105, 35, "- 05/03 14:07:09", colour_rgb(255, 0, 128));
    text_draw_over(105, 45, "- empty", colour_rgb(128, 128, 255));
    text_draw_over(140, 110, "File loaded !", colour_rgb(255, 255, 0));
    text_draw_over(10, 230, " A comment line in yellow ", colour_rgb(255, 255, 0));
    image_blit(180, 135, thumb_picture);
}

// OUT.png as a path that stays valid after changing into DATA_DIR.
std::string output_path(const char* path)
{
    if (path[0] == '/') return path;
    char cwd[4096];
    return getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + path : std::string(path);
}

int menu_check(int argc, char** argv, bool help)
{
    if (argc < 4) return usage(argv[0]);
    const std::string out = output_path(argv[3]);
    if (chdir(argv[2]) != 0) {
        std::fprintf(stderr, "picture_check: no directory %s\n", argv[2]);
        return 1;
    }
    if (screen_open() != 0) return 1;
    background_show();   // also loads thumb.png
    if (help) help_background_show();
    menu_text_draw();
    return save(out.c_str());
}

int splash_check(int argc, char** argv)
{
    if (argc < 4) return usage(argv[0]);
    const std::string out = output_path(argv[3]);
    if (chdir(argv[2]) != 0) {
        std::fprintf(stderr, "picture_check: no directory %s\n", argv[2]);
        return 1;
    }
    if (screen_open() != 0) return 1;   // shows the splash; the screen still holds it
    return save(out.c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) return usage(argv[0]);
    if (std::strcmp(argv[1], "keyboard") == 0) return keyboard_check(argc, argv);
    if (std::strcmp(argv[1], "menu") == 0) return menu_check(argc, argv, false);
    if (std::strcmp(argv[1], "help") == 0) return menu_check(argc, argv, true);
    if (std::strcmp(argv[1], "splash") == 0) return splash_check(argc, argv);
    return usage(argv[0]);
}
