// Virtual keyboard (see virtual_keyboard.h): the layouts, reading the
// buttons, drawing, the in-game step and the skins.
//
// Picture geometry (150 x 150 base picture, groups 43 pixels apart):
//
//   group (column c, row r) occupies the 64 x 64 cell at (43c, 43r);
//   cell (c, r) of the 192 x 192 highlight sheet, at (64c, 64r), is that
//   region again with the group highlighted, and is copied over the base
//   picture at (43c, 43r).
//
// In-game timing: a selected key is pressed and stays down until more than
// 0.3 s have passed; the buttons are read again only when more than 0.15 s
// have passed since the last action (a read or a release). The time is the
// word typed text uses too (controls_state.key_action_time_us).
//
// A button released between two reads counts as released even when the
// release fell between reads: every poll of the step drops released buttons
// from the held word, so a quick second tap is not lost.
#include "controls/virtual_keyboard.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "host/draw.h"
#include "host/hardware.h"

namespace {

// Control codes of char_key_table (key_mapping.cpp) that the layouts use.
constexpr int8_t CONTROL = 3;
constexpr int8_t COPY = 4;
constexpr int8_t CUR_ENDBL = 5;
constexpr int8_t CUR_HOMELN = 6;
constexpr int8_t CUR_ENDLN = 7;
constexpr int8_t CUR_HOMEBL = 8;
constexpr int8_t DEL = 9;
constexpr int8_t ENTER = 10;
constexpr int8_t ESC = 11;
constexpr int8_t F1 = 13, F2 = 14, F3 = 15, F4 = 16, F5 = 17, F6 = 18, F7 = 19, F8 = 20, F9 = 21;
constexpr int8_t LSHIFT = 22;
constexpr int8_t RETURN = 23;
constexpr int8_t RSHIFT = 24;
constexpr int8_t TAB = 25;
constexpr int8_t CONTROL_ENTER = 26;
constexpr int8_t CAPSLOCK = 27;
constexpr int8_t CLR = 28;
constexpr int8_t SPACE = ' ';

constexpr button_mask DPAD = BUTTON_UP | BUTTON_RIGHT | BUTTON_DOWN | BUTTON_LEFT;
constexpr button_mask FACE = BUTTON_Y | BUTTON_A | BUTTON_X | BUTTON_B;
constexpr button_mask NOT_HELD_WORD = DPAD | BUTTON_RTRIGGER;   // left out of held_other

// In the game: the buttons (but the d-pad and RTRIGGER) that went down since
// the last poll join pressed_since_read.
void press_note(virtual_keyboard_record& s, button_mask buttons)
{
    s.pressed_since_read |= buttons & ~s.last_polled & ~NOT_HELD_WORD;
    s.last_polled = buttons;
}

}  // namespace

// Each row: one d-pad row of one layout and shift state; each group of five
// is LEFT, centred, RIGHT: the characters of Y, A, X, B and a terminating 0.
constexpr int8_t virtual_keyboard_layout[VK_LAYOUT_SIZE] = {
    // letters
    ',', 'a', 'b', 'c', 0,   '.', 'd', 'e', 'f', 0,   '!', 'g', 'h', 'i', 0,     // UP
    '-', 'j', 'k', 'l', 0,   DEL, 'm', SPACE, 'n', 0, '?', 'o', 'p', 'q', 0,     // centred
    '(', 'r', 's', 't', 0,   ':', 'u', 'v', 'w', 0,   ')', 'x', 'y', 'z', 0,     // DOWN
    // letters, RTRIGGER held
    '^', 'A', 'B', 'C', 0,   '@', 'D', 'E', 'F', 0,   '*', 'G', 'H', 'I', 0,     // UP
    '_', 'J', 'K', 'L', 0,   DEL, 'M', SPACE, 'N', 0, '"', 'O', 'P', 'Q', 0,     // centred
    '=', 'R', 'S', 'T', 0,   ';', 'U', 'V', 'W', 0,   '/', 'X', 'Y', 'Z', 0,     // DOWN
    // numbers and controls
    CONTROL, F1, LSHIFT, '1', 0,     ESC, F2, CAPSLOCK, '2', 0,    COPY, F3, RSHIFT, '3', 0,       // UP
    TAB, F4, CLR, '4', 0,            DEL, F5, SPACE, '5', 0,       RETURN, F6, ENTER, '6', 0,      // centred
    CUR_HOMEBL, F7, CUR_HOMELN, '7', 0, CUR_ENDBL, F8, CUR_ENDLN, '8', 0, CONTROL_ENTER, F9, '0', '9', 0, // DOWN
    // numbers, RTRIGGER held ("~" has no key; the two 0 bytes type nothing)
    ',', '(', '.', ')', 0,   '"', '<', '\'', '>', 0,  '-', '[', '_', ']', 0,     // UP
    '!', '{', '?', '}', 0,   CUR_HOMEBL, 0, SPACE, 0, 0, '+', '\\', '=', '/', 0, // centred
    ':', '@', ';', '#', 0,   '~', '$', '`', '%', 0,   '*', '^', '|', '&', 0,     // DOWN
};

// The pictures of a skin, indexed 6 * layout + 3 * shift + k.
const char* const keyboard_skin_files[VK_IMAGE_COUNT] = {
    "keys.png",       // 0  letters, d-pad centred
    "keys_t.png",     // 1  letters, a direction held
    "keys_s.png",     // 2  letters, highlight sheet
    "keys_c.png",     // 3  letters shifted, centred
    "keys_c_t.png",   // 4  letters shifted, a direction held
    "keys_s_c.png",   // 5  letters shifted, highlight sheet
    "nums.png",       // 6  numbers, centred
    "nums_t.png",     // 7  numbers, a direction held
    "nums_s.png",     // 8  numbers, highlight sheet
    "nums_c.png",     // 9  numbers shifted, centred
    "nums_c_t.png",   // 10 numbers shifted, a direction held
    "nums_s_c.png",   // 11 numbers shifted, highlight sheet
};

virtual_keyboard_record virtual_keyboard_state = [] {
    virtual_keyboard_record s{};
    s.column = s.row = 1;
    s.x = SCREEN_WIDTH - VK_WIDTH;
    s.y = SCREEN_HEIGHT - VK_HEIGHT;
    s.key_held = KEY_UNASSIGNED;
    s.loaded_skin = -1;
    std::snprintf(s.graphics_dir, sizeof s.graphics_dir, "%s", "./graphics/");
    return s;
}();

void (*virtual_keyboard_menu_hook)();

namespace {

constexpr const char* NO_SKIN_MESSAGE = "no keyboard skin in %s directory !\n";
constexpr const char* LOAD_FAILED_MESSAGE = "can't load image %s\n";
constexpr const char* DEFAULT_SKIN = "default/";
constexpr int FATAL_STATUS = 1;

bool two_byte_lead(uint8_t c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xEF); }
uint8_t upper(uint8_t c) { return c >= 'a' && c <= 'z' ? uint8_t(c - 'a' + 'A') : c; }

// The file manager's name order: bytes compared as signed values after
// turning a..z into A..Z; a byte 0x81..0x9F or 0xE0..0xEF starts a two-byte
// character whose second byte is compared unchanged.
int skin_name_compare(const char* a, const char* b)
{
    const auto* p = reinterpret_cast<const uint8_t*>(a);
    const auto* q = reinterpret_cast<const uint8_t*>(b);
    bool second_byte = false;
    for (;; ++p, ++q) {
        const uint8_t ca = second_byte ? *p : upper(*p);
        const uint8_t cb = second_byte ? *q : upper(*q);
        if (ca != cb) return int(int8_t(ca)) - int(int8_t(cb));
        if (ca == 0) return 0;
        second_byte = !second_byte && two_byte_lead(ca);
    }
}

bool is_directory(const char* path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

void skin_images_free()
{
    for (host_surface*& image : virtual_keyboard_state.images) {
        surface_free(image);
        image = nullptr;
    }
}

// Base pictures are 150 x 150, highlight sheets 192 x 192.
bool image_size_fits(int index, const host_surface* image)
{
    const bool sheet = index % VK_IMAGE_SHIFT_STRIDE == VK_IMAGE_SHEET;
    const int w = sheet ? VK_SHEET_SIZE : VK_WIDTH;
    const int h = sheet ? VK_SHEET_SIZE : VK_HEIGHT;
    return surface_width(image) == w && surface_height(image) == h;
}

// One picture in the screen's format, or null when it is missing, damaged
// or of the wrong size.
host_surface* skin_image_load(int index, const char* path)
{
    host_surface* image = picture_load_for_screen(path);
    if (image == nullptr) return nullptr;
    if (!image_size_fits(index, image)) {
        surface_free(image);
        return nullptr;
    }
    return image;
}

// psp_kbd_skin as an index of the list: kept when it is one, else the first
// skin named "default/" (without regard to case), else 0.
void skin_index_choose()
{
    const virtual_keyboard_record& s = virtual_keyboard_state;
    int32_t& skin = cpc_settings.psp_kbd_skin;
    if (skin >= 0 && skin < s.skin_count) return;
    skin = 0;
    for (int i = 0; i < s.skin_count; ++i)
        if (strcasecmp(s.skin_names[i], DEFAULT_SKIN) == 0) {
            skin = i;
            return;
        }
}

// Reads the twelve pictures of skin `index` into out; on a failure frees
// those read, says which picture failed on the standard output and returns
// false.
bool skin_images_read(int index, host_surface* (&out)[VK_IMAGE_COUNT])
{
    const virtual_keyboard_record& s = virtual_keyboard_state;
    const char* skin = s.skin_names[index];
    for (int i = 0; i < VK_IMAGE_COUNT; ++i) {
        char path[SETTINGS_PATH_MAX + VK_SKIN_NAME_SIZE + 16];
        std::snprintf(path, sizeof path, "%.*s%.*s%s", SETTINGS_PATH_MAX - 1, s.graphics_dir,
                      VK_SKIN_NAME_SIZE - 1, skin, keyboard_skin_files[i]);
        out[i] = skin_image_load(i, path);
        if (out[i] == nullptr) {
            for (int j = 0; j < i; ++j) {
                surface_free(out[j]);
                out[j] = nullptr;
            }
            std::printf(LOAD_FAILED_MESSAGE, path);
            std::fflush(stdout);
            return false;
        }
    }
    return true;
}

// The first load: the twelve pictures of psp_kbd_skin, or the end of the
// program when one fails (there is no skin to go on with).
void skin_images_load()
{
    virtual_keyboard_record& s = virtual_keyboard_state;
    skin_index_choose();
    if (!skin_images_read(cpc_settings.psp_kbd_skin, s.images)) fatal_exit(FATAL_STATUS);
    s.loaded_skin = cpc_settings.psp_kbd_skin;
}

bool skin_loaded() { return virtual_keyboard_state.images[0] != nullptr; }

// Forgets the typed key (the caller has released it or the matrix is cleared).
void typed_key_forget()
{
    virtual_keyboard_record& s = virtual_keyboard_state;
    s.key_down = 0;
    s.key_held = KEY_UNASSIGNED;
}

void mapping_flags_clear()
{
    controls_state.l_mapping_active = 0;
    controls_state.r_mapping_active = 0;
}

}  // namespace

int virtual_keyboard_input(button_mask mask)
{
    virtual_keyboard_record& s = virtual_keyboard_state;
    s.column = 1 - ((mask & BUTTON_LEFT) ? 1 : 0) + ((mask & BUTTON_RIGHT) ? 1 : 0);
    s.row = 1 - ((mask & BUTTON_UP) ? 1 : 0) + ((mask & BUTTON_DOWN) ? 1 : 0);
    s.shift = (mask & BUTTON_RTRIGGER) ? 1 : 0;
    int result = VK_RESULT_NONE;
    if (s.held_other == 0) {
        if (mask & FACE) {
            const int face = (mask & BUTTON_Y) ? VK_FACE_Y
                           : (mask & BUTTON_A) ? VK_FACE_A
                           : (mask & BUTTON_X) ? VK_FACE_X
                                               : VK_FACE_B;
            result = virtual_keyboard_layout[VK_LAYOUT_STRIDE * s.layout + VK_SHIFT_STRIDE * s.shift +
                                             VK_ROW_STRIDE * s.row + VK_COLUMN_STRIDE * s.column + face];
        } else if (mask & BUTTON_LTRIGGER) {
            s.layout ^= 1;
        } else if (mask & BUTTON_SELECT) {
            result = VK_RESULT_MENU;
        } else if (mask & BUTTON_START) {
            result = VK_RESULT_CLOSE;
        }
    }
    s.held_other = mask & ~NOT_HELD_WORD;
    return result;
}

void virtual_keyboard_place(int dx, int dy)
{
    virtual_keyboard_state.x = SCREEN_WIDTH - VK_WIDTH + dx;
    virtual_keyboard_state.y = SCREEN_HEIGHT - VK_HEIGHT + dy;
}

void virtual_keyboard_draw()
{
    const virtual_keyboard_record& s = virtual_keyboard_state;
    if (screen_surface == nullptr || !skin_loaded()) return;
    keyboard_skin_apply();  // a settings file read since may name another skin
    const int k = (s.column == 1 && s.row == 1) ? VK_IMAGE_CENTRED : VK_IMAGE_DIRECTION;
    const int base = VK_IMAGE_LAYOUT_STRIDE * s.layout + VK_IMAGE_SHIFT_STRIDE * s.shift;
    image_blit(s.x, s.y, s.images[base + k]);
    image_blit_part(s.x + s.column * VK_GROUP_STEP, s.y + s.row * VK_GROUP_STEP, s.images[base + VK_IMAGE_SHEET],
                    s.column * VK_CELL_SIZE, s.row * VK_CELL_SIZE, VK_CELL_SIZE, VK_CELL_SIZE);
}

void virtual_keyboard_step()
{
    virtual_keyboard_record& s = virtual_keyboard_state;
    uint32_t& last_action = controls_state.key_action_time_us;
    if (!virtual_keyboard_shown) {
        keyboard_release_all();
        mapping_flags_clear();
        virtual_keyboard_shown = true;
        typed_key_forget();
        s.held_other = BUTTON_START;   // the press that opened the keyboard does not close it
        s.last_polled = BUTTON_START;
        s.pressed_since_read = 0;
    }
    button_sample sample;
    buttons_poll(sample);
    s.held_other &= sample.buttons;
    press_note(s, sample.buttons);
    if (s.key_down) {
        if (controls_time_us() - last_action > VK_KEY_HOLD_US) {
            cpc_key_event(s.key_held, 0);
            typed_key_forget();
            last_action = controls_time_us();
        }
        return;
    }
    if (controls_time_us() - last_action <= VK_READ_GAP_US) return;
    last_action = controls_time_us();
    buttons_poll(sample);
    s.held_other &= sample.buttons;
    press_note(s, sample.buttons);
    // A button tapped between two reads counts as held at the read: reads
    // come 0.15 s apart, and a quick tap is shorter than that.
    const button_mask latched = s.held_other ? 0 : s.pressed_since_read;
    s.pressed_since_read = 0;
    const int result = virtual_keyboard_input(sample.buttons | latched);
    if (unsigned(result) > unsigned(VK_RESULT_CLOSE)) {
        const cpc_key key = char_to_cpc_key(int8_t(result));
        if (key >= 0) {
            cpc_key_event(key, 1);
            s.key_held = key;
            s.key_down = 1;
        }
    } else if (result == VK_RESULT_CLOSE) {
        virtual_keyboard_shown = false;
        typed_key_forget();
        buttons_wait_release(sample);
    } else if (result == VK_RESULT_MENU) {
        virtual_keyboard_shown = false;
        typed_key_forget();
        if (virtual_keyboard_menu_hook != nullptr) virtual_keyboard_menu_hook();
        keyboard_release_all();
        mapping_flags_clear();
        buttons_wait_release(sample);
    }
}

void skin_list_build()
{
    virtual_keyboard_record& s = virtual_keyboard_state;
    s.skin_count = 0;
    s.skin_list_built = true;
    DIR* dir = opendir(s.graphics_dir);
    if (dir == nullptr) return;
    while (s.skin_count < VK_SKIN_MAX) {
        const dirent* entry = readdir(dir);
        if (entry == nullptr) break;
        if (entry->d_name[0] == '.') continue;
        char path[SETTINGS_PATH_MAX + VK_SKIN_NAME_SIZE];
        std::snprintf(path, sizeof path, "%.*s%s", SETTINGS_PATH_MAX - 1, s.graphics_dir, entry->d_name);
        if (!is_directory(path)) continue;
        std::snprintf(s.skin_names[s.skin_count], VK_SKIN_NAME_SIZE, "%s/", entry->d_name);
        ++s.skin_count;
    }
    closedir(dir);
    // Insertion sort: at most 128 names, sorted once.
    for (int i = 1; i < s.skin_count; ++i) {
        char name[VK_SKIN_NAME_SIZE];
        std::memcpy(name, s.skin_names[i], sizeof name);
        int j = i;
        for (; j > 0 && skin_name_compare(s.skin_names[j - 1], name) > 0; --j)
            std::memcpy(s.skin_names[j], s.skin_names[j - 1], sizeof name);
        std::memcpy(s.skin_names[j], name, sizeof name);
    }
}

void keyboard_skin_load()
{
    virtual_keyboard_record& s = virtual_keyboard_state;
    if (skin_loaded()) return;
    if (!s.skin_list_built) {
        skin_list_build();
        if (s.skin_count == 0) {
            std::printf(NO_SKIN_MESSAGE, s.graphics_dir);
            std::fflush(stdout);
            fatal_exit(FATAL_STATUS);
        }
    }
    skin_images_load();
}

void keyboard_skin_apply()
{
    virtual_keyboard_record& s = virtual_keyboard_state;
    if (!skin_loaded()) return;  // the first load (start-up) chooses for itself
    skin_index_choose();
    if (cpc_settings.psp_kbd_skin == s.loaded_skin) return;
    // The skin in use stays until the new one is read whole.
    host_surface* fresh[VK_IMAGE_COUNT] = {};
    if (!skin_images_read(cpc_settings.psp_kbd_skin, fresh)) {
        cpc_settings.psp_kbd_skin = s.loaded_skin;
        return;
    }
    skin_images_free();
    for (int i = 0; i < VK_IMAGE_COUNT; ++i) s.images[i] = fresh[i];
    s.loaded_skin = cpc_settings.psp_kbd_skin;
}

void keyboard_skin_reload() { keyboard_skin_apply(); }

int skin_list_count()
{
    return virtual_keyboard_state.skin_count;
}

const char* skin_list_name(int index)
{
    const virtual_keyboard_record& s = virtual_keyboard_state;
    return index >= 0 && index < s.skin_count ? s.skin_names[index] : "";
}

void keyboard_skin_forget()
{
    skin_images_free();
    virtual_keyboard_state.loaded_skin = -1;
    virtual_keyboard_state.skin_list_built = false;
    virtual_keyboard_state.skin_count = 0;
}

void virtual_keyboard_reset()
{
    virtual_keyboard_record& s = virtual_keyboard_state;
    s.column = s.row = 1;
    s.shift = s.layout = 0;
    s.held_other = 0;
    virtual_keyboard_place(0, 0);
    typed_key_forget();
    virtual_keyboard_shown = false;
}
