// The desktop's own keyboard as the CPC's keyboard (see desktop_keys.h).
#include "controls/desktop_keys.h"

#include <cstring>

#include "controls/key_mapping.h"
#include "host/buttons.h"

namespace {

struct special_key {
    uint16_t sym;      // the PC key (HOST_KEY_...)
    const char* name;  // the CPC key, as named in cpc_key_names
};

constexpr uint16_t f_key(int n) { return uint16_t(HOST_KEY_F1 + n - 1); }

constexpr special_key special_keys[] = {
    {HOST_KEY_RETURN, "RETURN"},    {HOST_KEY_KP_ENTER, "ENTER"},   {HOST_KEY_BACKSPACE, "DEL"},
    {HOST_KEY_DELETE, "CLR"},       {HOST_KEY_UP, "CUR_UP"},        {HOST_KEY_DOWN, "CUR_DOWN"},
    {HOST_KEY_LEFT, "CUR_LEFT"},    {HOST_KEY_RIGHT, "CUR_RIGHT"},  {HOST_KEY_ESCAPE, "ESC"},
    {HOST_KEY_LSHIFT, "LSHIFT"},    {HOST_KEY_RSHIFT, "RSHIFT"},    {HOST_KEY_LCTRL, "CONTROL"},
    {HOST_KEY_RCTRL, "CONTROL"},    {HOST_KEY_TAB, "TAB"},          {HOST_KEY_CAPSLOCK, "CAPSLOCK"},
    {HOST_KEY_LALT, "COPY"},        {HOST_KEY_RALT, "COPY"},        {f_key(1), "F1"},
    {f_key(2), "F2"},               {f_key(3), "F3"},               {f_key(4), "F4"},
    {f_key(5), "F5"},               {f_key(6), "F6"},               {f_key(7), "F7"},
    {f_key(8), "F8"},               {f_key(9), "F9"},               {HOST_KEY_F10, "F0"},
};

constexpr int SYM_COUNT = HOST_KEY_COUNT;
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
    if (special >= 0) return special;
    if ((modifiers & HOST_KEY_MOD_CTRL) && unicode >= FIRST_CONTROL_LETTER && unicode <= LAST_CONTROL_LETTER) {
        const cpc_key letter = char_to_cpc_key(int8_t('a' + unicode - FIRST_CONTROL_LETTER));
        return letter >= 0 && letter <= CPC_KEY_LAST_FLAGGABLE ? letter | KEY_FORCE_CONTROL : KEY_UNASSIGNED;
    }
    if (unicode >= ' ' && unicode <= LAST_ASCII) return char_to_cpc_key(int8_t(unicode));
    return KEY_UNASSIGNED;
}

void held_init()
{
    if (held_ready) return;
    for (cpc_key& k : held_by_sym) k = KEY_UNASSIGNED;
    held_ready = true;
}

}  // namespace

bool desktop_key_event(uint16_t sym, uint16_t unicode, uint16_t modifiers, bool down)
{
    held_init();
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
