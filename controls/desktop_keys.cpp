// The desktop's own keyboard as the CPC's keyboard (see desktop_keys.h).
#include "controls/desktop_keys.h"

#include <SDL/SDL.h>

#include <cstring>

#include "controls/key_mapping.h"

namespace {

// Turns PC key events into CPC key presses and releases, and remembers which CPC key each PC key
// pressed. desktop_key_event asks key_for for the CPC key on a press and stores it in held_by_sym;
// the release uses the stored key, because the typed character or the modifiers may have changed
// by then. desktop_keys_release walks the same array to let everything go. Both entry points call
// held_init first.
struct special_key {
    SDLKey sym;        // the PC key
    const char* name;  // the CPC key, as named in cpc_key_names
};

constexpr special_key special_keys[] = {
    {SDLK_RETURN, "RETURN"},   {SDLK_KP_ENTER, "ENTER"},  {SDLK_BACKSPACE, "DEL"},
    {SDLK_DELETE, "CLR"},      {SDLK_UP, "CUR_UP"},       {SDLK_DOWN, "CUR_DOWN"},
    {SDLK_LEFT, "CUR_LEFT"},   {SDLK_RIGHT, "CUR_RIGHT"}, {SDLK_ESCAPE, "ESC"},
    {SDLK_LSHIFT, "LSHIFT"},   {SDLK_RSHIFT, "RSHIFT"},   {SDLK_LCTRL, "CONTROL"},
    {SDLK_RCTRL, "CONTROL"},   {SDLK_TAB, "TAB"},         {SDLK_CAPSLOCK, "CAPSLOCK"},
    {SDLK_LALT, "COPY"},       {SDLK_RALT, "COPY"},       {SDLK_F1, "F1"},
    {SDLK_F2, "F2"},           {SDLK_F3, "F3"},           {SDLK_F4, "F4"},
    {SDLK_F5, "F5"},           {SDLK_F6, "F6"},           {SDLK_F7, "F7"},
    {SDLK_F8, "F8"},           {SDLK_F9, "F9"},           {SDLK_F10, "F0"},
};

constexpr int SYM_COUNT = SDLK_LAST;
constexpr uint16_t FIRST_CONTROL_LETTER = 1;   // Ctrl+A types 1 ...
constexpr uint16_t LAST_CONTROL_LETTER = 26;   // ... and Ctrl+Z 26
constexpr uint16_t LAST_ASCII = 127;

cpc_key held_by_sym[SYM_COUNT];  // CPC key each PC key pressed, -1 none
bool held_ready;

cpc_key key_named(const char* name)
{
    for (int code = 0; code < CPC_KEY_COUNT; ++code)
        if (std::strcmp(cpc_key_names[size_t(code)], name) == 0) return code;
    return KEY_UNASSIGNED;
}

cpc_key special_key_of(uint16_t sym)
{
    for (const special_key& k : special_keys)
        if (k.sym == sym) return key_named(k.name);
    return KEY_UNASSIGNED;
}

// The CPC key a PC key typing `unicode` stands for, or -1.
cpc_key key_for(uint16_t sym, uint16_t unicode, uint16_t modifiers)
{
    const cpc_key special = special_key_of(sym);
    // The special keys come first because many also type a control code: Tab types 9, which with
    // Ctrl held would otherwise read as Ctrl+I.
    if (special >= 0) return special;
    if ((modifiers & KMOD_CTRL) && unicode >= FIRST_CONTROL_LETTER && unicode <= LAST_CONTROL_LETTER) {
        // Ctrl+C types 3, so 'a' + 3 - 1 gives 'c', and the result is that key with
        // KEY_FORCE_CONTROL.
        const cpc_key letter = char_to_cpc_key(int8_t('a' + unicode - FIRST_CONTROL_LETTER));
        return letter >= 0 && letter <= CPC_KEY_LAST_FLAGGABLE ? letter | KEY_FORCE_CONTROL : KEY_UNASSIGNED;
    }
    // Stopping at 127 keeps the cast to int8_t from giving the negative codes that stand for
    // cursor keys.
    if (unicode >= ' ' && unicode <= LAST_ASCII) return char_to_cpc_key(int8_t(unicode));
    return KEY_UNASSIGNED;
}

void held_init()
{
    if (held_ready) return;
    // Static storage starts at 0, which is the code of the CPC key "0", so the entries must be set
    // to "none" before use.
    for (cpc_key& k : held_by_sym) k = KEY_UNASSIGNED;
    held_ready = true;
}

}  // namespace

bool desktop_key_event(uint16_t sym, uint16_t unicode, uint16_t modifiers, bool down)
{
    held_init();
    // This check must come before the array access, as sym is the index.
    if (sym >= SYM_COUNT) return false;
    cpc_key& held = held_by_sym[sym];
    if (down) {
        if (held >= 0) cpc_key_event(held, 0);  // its release went to a menu
        held = key_for(sym, unicode, modifiers);
        if (held >= 0) cpc_key_event(held, 1);
    } else if (held >= 0) {
        cpc_key_event(held, 0);
        held = KEY_UNASSIGNED;
    }
    return true;
}

void desktop_keys_release()
{
    held_init();
    for (cpc_key& held : held_by_sym)
        if (held >= 0) {
            cpc_key_event(held, 0);
            held = KEY_UNASSIGNED;
        }
}
