// The settings menu (see settings_menu.h).
#include "menus/settings_menu.h"

#include <cstdio>

#include "chipset/crtc.h"
#include "chipset/psg.h"
#include "chipset/render.h"
#include "core/machine.h"
#include "core/settings.h"
#include "core/frame_requests.h"
#include "host/clock.h"
#include "host/draw.h"
#include "host/hardware.h"
#include "menus/file_manager.h"
#include "menus/menu.h"
#include "userdata/settings_file.h"

int32_t settings_edit[SETTINGS_VALUE_COUNT];
int settings_menu_cursor = SETTINGS_LOAD;

namespace {

constexpr int VALUE_X = 140;              // values start here
constexpr int MESSAGE_X = 170;            // messages
constexpr int MESSAGE_Y = 110;
constexpr int VALUE_TEXT_SIZE = 24;       // a formatted value, before padding
constexpr int32_t LIMITER_MAX = 60;       // frames per second; 0 = no limit
constexpr int32_t SKIP_MAX = 25;          // frames skipped after each shown one
constexpr int32_t RENDER_MODE_MAX = 2;    // "normal"
constexpr int32_t CLOCK_MIN = 100, CLOCK_MAX = 800, CLOCK_STEP = 10;  // MHz
constexpr int32_t SPEED_MIN = 2, SPEED_MAX = 32;
constexpr int32_t DISK_STARTUP_MAX = 3;   // "full"
constexpr int32_t DISK_STARTUP_AUTO = 2;  // what values above 3 do
constexpr int32_t RAM_STEPS[] = {128, 256, 576};  // KB the menu offers

constexpr const char* RENDER_MODE_NAMES[] = {"ultra", "fast", "normal"};
constexpr const char* DISK_STARTUP_NAMES[] = {"manual", "load", "auto", "full"};
constexpr const char* CRTC_TYPE_NAMES[] = {"0 (HD6845S)", "1 (UM6845R)"};

int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }
int32_t wrap(int32_t v, int32_t lo, int32_t hi) { return v < lo ? hi : v > hi ? lo : v; }

// Value formatters.
void format_yes_no(char* out, size_t size, int32_t v) { std::snprintf(out, size, "%s", v ? "yes" : "no"); }
void format_on_off(char* out, size_t size, int32_t v) { std::snprintf(out, size, "%s", v ? "on" : "off"); }
void format_number(char* out, size_t size, int32_t v) { std::snprintf(out, size, "%d", int(v)); }
void format_limiter(char* out, size_t size, int32_t v)
{
    if (v == 0) std::snprintf(out, size, "no");
    else std::snprintf(out, size, "%d fps", int(v));
}
void format_render_mode(char* out, size_t size, int32_t v)
{
    std::snprintf(out, size, "%s", RENDER_MODE_NAMES[clamp(v, 0, RENDER_MODE_MAX)]);
}
void format_disk_startup(char* out, size_t size, int32_t v)
{
    std::snprintf(out, size, "%s", DISK_STARTUP_NAMES[clamp(v, 0, DISK_STARTUP_MAX)]);
}
void format_crtc_type(char* out, size_t size, int32_t v) { std::snprintf(out, size, "%s", CRTC_TYPE_NAMES[v == 0 ? 0 : 1]); }

// Changes: d = +1 for RIGHT, -1 for LEFT, B or X.
int32_t change_toggle(int32_t v, int) { return v == 0 ? 1 : 0; }
int32_t change_limiter(int32_t v, int d) { return wrap(v + d, 0, LIMITER_MAX); }
int32_t change_skip(int32_t v, int d) { return clamp(v + d, 0, SKIP_MAX); }
int32_t change_render_mode(int32_t v, int d) { return wrap(v + d, 0, RENDER_MODE_MAX); }
int32_t change_clock(int32_t v, int d) { return clamp(v + d * CLOCK_STEP, CLOCK_MIN, CLOCK_MAX); }
int32_t change_speed(int32_t v, int d) { return clamp(v + d, SPEED_MIN, SPEED_MAX); }
int32_t change_disk_startup(int32_t v, int d) { return wrap(v + d, 0, DISK_STARTUP_MAX); }
// The next offered size above (RIGHT) or below (LEFT) the current one; none: kept.
int32_t change_ram(int32_t v, int d)
{
    if (d > 0) {
        for (int32_t step : RAM_STEPS)
            if (step > v) return step;
        return v;
    }
    for (int i = int(sizeof RAM_STEPS / sizeof RAM_STEPS[0]) - 1; i >= 0; --i)
        if (RAM_STEPS[i] < v) return RAM_STEPS[i];
    return v;
}

// Values from a settings file brought into the range of the menu's steps.
int32_t fix_limiter(int32_t v) { return clamp(v, 0, LIMITER_MAX); }
int32_t fix_skip(int32_t v) { return clamp(v, 0, SKIP_MAX); }
int32_t fix_render_mode(int32_t v) { return clamp(v, 0, RENDER_MODE_MAX); }
int32_t fix_clock(int32_t v) { return clamp(v, CLOCK_MIN, CLOCK_MAX); }
int32_t fix_speed(int32_t v) { return clamp(v, SPEED_MIN, SPEED_MAX); }
// Below 0 does what 0 does, above 3 what 2 does.
int32_t fix_disk_startup(int32_t v) { return v < 0 ? 0 : v > DISK_STARTUP_MAX ? DISK_STARTUP_AUTO : v; }
// Anything but type 0 is type 1, as crtc_type_set takes it.
int32_t fix_crtc_type(int32_t v) { return v == 0 ? 0 : 1; }

menu_result load_settings();
menu_result save_settings();
menu_result reset_settings();
menu_result back_to_menu();

struct settings_item {
    const char* label;
    int32_t (*current)();                            // the setting in cpc_settings; null: an action item
    void (*format)(char* out, size_t size, int32_t); // the value as shown
    int width;                                       // characters the value is padded to
    int32_t (*change)(int32_t value, int direction); // RIGHT (+1) and LEFT, B or X (-1)
    int32_t (*fix)(int32_t value);                   // into the menu's range when copied; null: kept
    menu_result (*action)();                         // items without a value: any action button
    bool blank_after;                                // an empty line follows
};

// The items, in screen order (settings_item_index).
constexpr settings_item settings_items[SETTINGS_ITEM_COUNT] = {
    {"Sound enable       :", [] { return cpc_settings.snd_enabled; }, format_yes_no, 4, change_toggle, nullptr, nullptr, false},
    {"Display fps        :", [] { return cpc_settings.cpc_view_fps; }, format_on_off, 4, change_toggle, nullptr, nullptr, false},
    {"Speed limiter      :", [] { return cpc_settings.cpc_speed_limiter; }, format_limiter, 7, change_limiter, fix_limiter, nullptr, false},
    {"Skip frame         :", [] { return cpc_settings.psp_skip_max_frame; }, format_number, 4, change_skip, fix_skip, nullptr, false},
    {"Ram size           :", [] { return cpc_settings.ram_size; }, format_number, 4, change_ram, nullptr, nullptr, false},
    {"Render mode        :", [] { return int32_t(cpc_settings.cpc_render_mode); }, format_render_mode, 13, change_render_mode, fix_render_mode, nullptr, false},
    {"Green color        :", [] { return cpc_settings.cpc_green; }, format_yes_no, 4, change_toggle, nullptr, nullptr, false},
    {"Display border     :", [] { return cpc_settings.cpc_display_border; }, format_yes_no, 4, change_toggle, nullptr, nullptr, false},
    {"Centre picture     :", [] { return cpc_settings.cpc_display_centre; }, format_yes_no, 4, change_toggle, nullptr, nullptr, false},
    {"Clock frequency    :", [] { return cpc_settings.psp_cpu_clock; }, format_number, 4, change_clock, fix_clock, nullptr, false},
    {"Sound tick ratio   :", [] { return cpc_settings.speed; }, format_number, 4, change_speed, fix_speed, nullptr, false},
    {"Disk startup       :", [] { return cpc_settings.psp_explore_disk; }, format_disk_startup, 10, change_disk_startup, fix_disk_startup, nullptr, false},
    {"Reset on startup   :", [] { return cpc_settings.cpc_reset_load_disk; }, format_yes_no, 4, change_toggle, nullptr, nullptr, false},
    {"CRTC type          :", [] { return cpc_settings.cpc_crtc_type; }, format_crtc_type, 11, change_toggle, fix_crtc_type, nullptr, true},
    {"Load settings", nullptr, nullptr, 0, nullptr, nullptr, load_settings, false},
    {"Save settings", nullptr, nullptr, 0, nullptr, nullptr, save_settings, false},
    {"Reset settings", nullptr, nullptr, 0, nullptr, nullptr, reset_settings, true},
    {"Back to Menu", nullptr, nullptr, 0, nullptr, nullptr, back_to_menu, false},
};

// The current settings into settings_edit. ram_kb: the RAM size to show (the
// size in use on entry; the size a loaded file or the defaults ask for).
void settings_edit_take(int32_t ram_kb)
{
    for (int i = 0; i < SETTINGS_VALUE_COUNT; ++i) {
        const settings_item& item = settings_items[i];
        const int32_t v = item.current();
        settings_edit[i] = item.fix ? item.fix(v) : v;
    }
    settings_edit[SETTINGS_RAM] = ram_kb;
}

void settings_menu_draw()
{
    help_background_show();
    int row = 0;
    for (int i = 0; i < SETTINGS_ITEM_COUNT; ++i) {
        const settings_item& item = settings_items[i];
        const int y = MENU_TOP + row * MENU_LINE_HEIGHT;
        const bool highlighted = i == settings_menu_cursor;
        menu_line(MENU_X, y, item.label, highlighted);
        if (item.format) {
            char value[VALUE_TEXT_SIZE];
            char padded[VALUE_TEXT_SIZE];
            item.format(value, sizeof value, settings_edit[i]);
            text_pad(padded, value, item.width);
            menu_line(VALUE_X, y, padded, highlighted);
        }
        row += item.blank_after ? 2 : 1;
    }
    game_title_draw();
}

void settings_message(const char* text, bool ok) { menu_message(settings_menu_draw, MESSAGE_X, MESSAGE_Y, text, ok); }

menu_result load_settings()
{
    const int result = file_manager_run(FILE_KIND_SETTINGS, 0);
    if (result == 1) {
        settings_message("File loaded !", true);
        settings_edit_take(settings_requested_ram_size);
    } else if (result == -1) {
        settings_message("Can't load file !", false);
    }
    return menu_result::stay_forget;
}

menu_result save_settings()
{
    settings_apply();
    if (settings_current_save() == 0) settings_message("File saved !", true);
    else settings_message("Can't save file !", false);
    return menu_result::stay;
}

menu_result reset_settings()
{
    settings_menu_reset();
    return menu_result::stay;
}

menu_result back_to_menu()
{
    settings_apply();
    return menu_result::leave;
}

}  // namespace

void settings_apply()
{
    const int32_t* e = settings_edit;
    cpc_settings_record& c = cpc_settings;
    c.cpc_view_fps = e[SETTINGS_FPS];
    c.cpc_speed_limiter = fix_limiter(e[SETTINGS_LIMITER]);
    c.psp_skip_max_frame = fix_skip(e[SETTINGS_SKIP]);
    frame_requests.skip_counter = 0;
    c.psp_explore_disk = e[SETTINGS_DISK_STARTUP];
    c.cpc_display_border = e[SETTINGS_BORDER];
    c.cpc_display_centre = e[SETTINGS_CENTRE];
    c.cpc_reset_load_disk = e[SETTINGS_RESET_ON_LOAD];
    c.snd_enabled = e[SETTINGS_SOUND];
    c.psp_cpu_clock = e[SETTINGS_CLOCK];
    c.cpc_crtc_type = fix_crtc_type(e[SETTINGS_CRTC_TYPE]);
    if (crtc_state.type != c.cpc_crtc_type) crtc_type_set(c.cpc_crtc_type);
    green_set(e[SETTINGS_GREEN]);
    render_target_select(fix_render_mode(e[SETTINGS_RENDER]));
    if (c.speed != e[SETTINGS_SPEED]) {
        c.speed = fix_speed(e[SETTINGS_SPEED]);
        psg_timing_update();
    }
    ram_resize(e[SETTINGS_RAM]);  // re-allocates and resets only when the size differs
    cpu_clock_apply(c.psp_cpu_clock, c.current_clock_mhz);
}

void settings_menu_reset()
{
    settings_menu_draw();
    text_draw_over(MESSAGE_X, MESSAGE_Y, "Reset Settings !", menu_rgb(MENU_RED));
    screen_flip();
    settings_defaults();
    settings_edit_take(settings_requested_ram_size);
    clock_delay_ms(MENU_MESSAGE_MS);
}

int settings_menu_run()
{
    button_sample released;
    buttons_wait_release(released);
    settings_edit_take(cpc_settings.ram_size);
    menu_input in{};
    for (;;) {
        const button_mask mask = menu_next(in, settings_menu_draw);
        if (mask & BUTTON_RTRIGGER) {
            settings_menu_reset();
            settings_apply();
            break;
        }
        const menu_action action = menu_action_of(mask);
        if (action != menu_action::none) {
            const settings_item& item = settings_items[settings_menu_cursor];
            if (item.action) {
                const menu_result result = item.action();
                if (result == menu_result::leave) break;
                if (result == menu_result::stay_forget) menu_forget(in);
            } else {
                const int direction = action == menu_action::right ? 1 : -1;
                settings_edit[settings_menu_cursor] = item.change(settings_edit[settings_menu_cursor], direction);
            }
        } else if (mask & BUTTON_UP) {
            settings_menu_cursor = settings_menu_cursor == 0 ? SETTINGS_ITEM_COUNT - 1 : settings_menu_cursor - 1;
        } else if (mask & BUTTON_DOWN) {
            settings_menu_cursor = settings_menu_cursor == SETTINGS_ITEM_COUNT - 1 ? 0 : settings_menu_cursor + 1;
        } else if (mask & BUTTON_A) {
            break;
        } else if (mask & BUTTON_SELECT) {
            settings_apply();
            break;
        }
    }
    menu_leave();
    return 1;
}
