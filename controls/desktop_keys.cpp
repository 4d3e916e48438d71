// The desktop's own keyboard as the CPC's keyboard (see desktop_keys.h).
//
// State: the keys held (each with its PC key, its age in frames, whether the
// PC key is still down and when it was pressed) and a ring of waiting
// presses. Nothing is allocated; the paste's text is read into a fixed
// buffer.
#include "controls/desktop_keys.h"

#include <cstdio>
#include <cstring>

#include "chipset/io.h"
#include "controls/key_mapping.h"
#include "core/frame_requests.h"
#include "host/buttons.h"
#include "host/clipboard.h"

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

constexpr uint16_t FIRST_CONTROL_LETTER = 1;   // Ctrl+A types 1 ...
constexpr uint16_t LAST_CONTROL_LETTER = 26;   // ... and Ctrl+Z 26
constexpr uint16_t LAST_ASCII = 126;
constexpr uint16_t NO_SYM = 0xFFFF;            // a pasted key: no PC key holds it
constexpr int HELD_MAX = 32;                   // CPC keys held at once at most
constexpr cpc_key CPC_KEY_POUND = 115;         // the key that types the pound sign
constexpr cpc_key CPC_KEY_TAB = 127;
constexpr cpc_key CPC_KEY_RSHIFT = 123;
constexpr uint32_t POUND_SIGN = 0xA3;
constexpr size_t PASTE_BYTES_MAX = size_t(DESKTOP_PASTE_MAX) * 4;  // UTF-8 of the longest paste typed

struct held_key {
    uint16_t sym;     // the PC key holding it, NO_SYM for a pasted one
    cpc_key key;      // the CPC key pressed
    uint8_t frames;   // frame ends since its press (stops at 255)
    bool down;        // its PC key is still down
    uint32_t order;   // when it was pressed: the newest key's modifiers apply
};

struct waiting_key {
    uint16_t sym;     // as in held_key
    cpc_key key;
    bool down;        // its PC key is still down (false: held for the minimum only)
};

struct desktop_keys_record {
    held_key held[HELD_MAX];
    int held_count;
    waiting_key queue[DESKTOP_QUEUE_SIZE];  // a ring
    int queue_first;
    int queue_count;
    uint32_t next_order;
    uint8_t up_frames[256];     // frame ends since each matrix position was released (stops at 255)
    uint8_t seen_modifiers;     // SHIFT and CONTROL held through the last frame (matrix bits, set = down)
};

desktop_keys_record state = [] {
    desktop_keys_record s{};
    std::memset(s.up_frames, 255, sizeof s.up_frames);
    return s;
}();
char paste_buffer[PASTE_BYTES_MAX];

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

bool is_modifier_key(cpc_key key) { return key == CPC_KEY_LSHIFT || key == CPC_KEY_RSHIFT || key == CPC_KEY_CONTROL; }

// The CPC key a PC key typing `unicode` stands for, or -1. A character key
// takes the modifiers its character needs on the CPC, not the PC's; the other
// keys take the PC's Shift and Ctrl (Shift+arrow is the CPC's copy cursor).
cpc_key key_for(uint16_t sym, uint16_t unicode, uint16_t modifiers)
{
    const cpc_key special = special_key_of(sym);
    if (special >= 0) {
        if (is_modifier_key(special) || special > CPC_KEY_LAST_FLAGGABLE) return special;
        if (modifiers & HOST_KEY_MOD_CTRL) return special | KEY_FORCE_CONTROL;
        if (modifiers & HOST_KEY_MOD_SHIFT) return special | KEY_FORCE_SHIFT;
        return special;
    }
    if ((modifiers & HOST_KEY_MOD_CTRL) && unicode >= FIRST_CONTROL_LETTER && unicode <= LAST_CONTROL_LETTER) {
        const cpc_key letter = char_to_cpc_key(int8_t('a' + unicode - FIRST_CONTROL_LETTER));
        return letter >= 0 && letter <= CPC_KEY_LAST_FLAGGABLE ? letter | KEY_FORCE_CONTROL : KEY_UNASSIGNED;
    }
    if (unicode >= ' ' && unicode <= LAST_ASCII) return char_to_cpc_key(int8_t(unicode));
    if (unicode == POUND_SIGN) return CPC_KEY_POUND;
    return KEY_UNASSIGNED;
}

// The matrix position a key presses (row * 16 + bit), or KEY_NO_POSITION.
uint32_t position_of(cpc_key key)
{
    const cpc_key base = key & ~(KEY_FORCE_SHIFT | KEY_FORCE_CONTROL);
    if (base < 0 || base >= CPC_KEY_POSITION_COUNT) return KEY_NO_POSITION;
    return cpc_key_positions[size_t(base)] & KEY_POSITION_MASK;
}

// The firmware takes a key as released only after two scans without it: the
// same position goes down again no earlier than that.
bool released_now(uint32_t position)
{
    return position != KEY_NO_POSITION && state.up_frames[position] < DESKTOP_KEY_GAP_FRAMES;
}

bool position_held(uint32_t position)
{
    for (int i = 0; i < state.held_count; ++i)
        if (position_of(state.held[i].key) == position) return true;
    return false;
}

constexpr uint8_t MODIFIER_BITS = KEY_SHIFT_BIT | KEY_CONTROL_BIT;

uint8_t modifiers_down_now() { return uint8_t(~keyboard_matrix[KEY_MODIFIER_ROW] & MODIFIER_BITS); }

// The modifiers a key presses with (matrix bits, set = down).
uint8_t modifiers_needed(cpc_key key)
{
    const cpc_key base = key & ~(KEY_FORCE_SHIFT | KEY_FORCE_CONTROL);
    uint32_t entry = base >= 0 && base < CPC_KEY_POSITION_COUNT ? cpc_key_positions[size_t(base)] : 0;
    if (key & KEY_FORCE_CONTROL) entry |= KEY_NEEDS_CONTROL;
    else if (key & KEY_FORCE_SHIFT) entry |= KEY_NEEDS_SHIFT;
    return uint8_t(((entry & KEY_NEEDS_SHIFT) ? KEY_SHIFT_BIT : 0) | ((entry & KEY_NEEDS_CONTROL) ? KEY_CONTROL_BIT : 0));
}

// The firmware reads SHIFT and CONTROL for a new key as they were at its
// previous scan: a key goes down only after its modifiers have been as it
// needs them for a whole frame (the modifier keys themselves need nothing).
bool modifiers_ready(cpc_key key)
{
    if (is_modifier_key(key)) return true;
    const uint8_t needed = modifiers_needed(key);
    return needed == state.seen_modifiers && needed == modifiers_down_now();
}

// A key held for less than its minimum: a new press waits behind it.
bool short_press_held()
{
    for (int i = 0; i < state.held_count; ++i)
        if (state.held[i].frames < DESKTOP_KEY_MIN_FRAMES) return true;
    return false;
}

// The newest key held presses again: its modifiers apply (a release lets both go).
void modifiers_restore()
{
    const held_key* newest = nullptr;
    for (int i = 0; i < state.held_count; ++i)
        if (!newest || state.held[i].order > newest->order) newest = &state.held[i];
    if (newest) cpc_key_event(newest->key, 1);
}

void press(uint16_t sym, cpc_key key, bool down)
{
    if (state.held_count == HELD_MAX) return;  // more keys than a keyboard has: the rest wait for nothing
    state.held[state.held_count++] = {sym, key, 0, down, ++state.next_order};
    cpc_key_event(key, 1);
}

// Releases held key i and takes it out of the list.
void release(int i)
{
    const cpc_key key = state.held[i].key;
    const uint32_t position = position_of(key);
    state.held[i] = state.held[--state.held_count];
    cpc_key_event(key, 0);
    if (position != KEY_NO_POSITION) state.up_frames[position] = 0;
    modifiers_restore();
}

// Releases the keys whose PC key is up and whose minimum has passed.
void releases_due()
{
    for (int i = state.held_count - 1; i >= 0; --i)
        if (!state.held[i].down && state.held[i].frames >= DESKTOP_KEY_MIN_FRAMES) release(i);
}

void enqueue(uint16_t sym, cpc_key key, bool down)
{
    if (state.queue_count == DESKTOP_QUEUE_SIZE) return;
    state.queue[(state.queue_first + state.queue_count) % DESKTOP_QUEUE_SIZE] = {sym, key, down};
    ++state.queue_count;
}

// Nothing but its modifiers keeps a press from going: no short press is
// held, and its position is neither held nor just released.
bool press_unblocked(cpc_key key)
{
    const uint32_t position = position_of(key);
    return !short_press_held() && !released_now(position) && !position_held(position);
}

bool press_may_start(cpc_key key) { return press_unblocked(key) && modifiers_ready(key); }

// The first waiting press, when it may start (one per frame end: it is
// short); when only its modifiers keep it, they are set for the next frame.
void queue_start()
{
    if (state.queue_count == 0) return;
    const waiting_key next = state.queue[state.queue_first];
    if (!press_unblocked(next.key)) return;
    if (!modifiers_ready(next.key)) {
        const uint8_t needed = modifiers_needed(next.key);
        keyboard_modifiers_set(needed & KEY_SHIFT_BIT, needed & KEY_CONTROL_BIT);
        return;
    }
    state.queue_first = (state.queue_first + 1) % DESKTOP_QUEUE_SIZE;
    --state.queue_count;
    press(next.sym, next.key, next.down);
}

// The PC key sym came up (or went down again, its release missed): its held
// key goes when due, and its waiting presses are held for the minimum only.
void pc_key_up(uint16_t sym)
{
    for (int i = 0; i < state.held_count; ++i)
        if (state.held[i].sym == sym) state.held[i].down = false;
    for (int i = 0; i < state.queue_count; ++i) {
        waiting_key& w = state.queue[(state.queue_first + i) % DESKTOP_QUEUE_SIZE];
        if (w.sym == sym) w.down = false;
    }
    releases_due();
}

// One decoded character of a text to type as a key, or -1.
cpc_key key_of_character(uint32_t c)
{
    if (c == '\n' || c == '\r') return CPC_KEY_ENTER;
    if (c == '\t') return CPC_KEY_TAB;
    if (c == POUND_SIGN) return CPC_KEY_POUND;
    if (c >= ' ' && c <= LAST_ASCII) return char_to_cpc_key(int8_t(c));
    return KEY_UNASSIGNED;
}

// The next character of UTF-8 text from i, advancing i; a byte that starts
// no valid sequence is returned as 0xFFFFFFFF (skipped by the caller).
uint32_t utf8_next(const unsigned char* text, size_t size, size_t& i)
{
    const unsigned char c = text[i++];
    if (c < 0x80) return c;
    const int extra = c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : -1;
    if (extra < 0) return 0xFFFFFFFF;
    uint32_t value = c & (0x3F >> extra);
    for (int k = 0; k < extra; ++k) {
        if (i >= size || (text[i] & 0xC0) != 0x80) return 0xFFFFFFFF;
        value = value << 6 | (text[i++] & 0x3F);
    }
    return value;
}

// Ctrl+Shift+V or Shift+Insert: the clipboard's text into the queue. The PC
// modifiers held for the chord let go first, so they do not join the text.
void paste()
{
    for (int i = state.held_count - 1; i >= 0; --i)
        if (is_modifier_key(state.held[i].key)) release(i);
    bool more = false;
    const size_t size = clipboard_text_read(paste_buffer, sizeof paste_buffer, more);
    if (size == 0) return;
    const int typed = desktop_text_type(paste_buffer, size);
    if (more || typed == DESKTOP_PASTE_MAX) {
        char text[FRAME_MESSAGE_SIZE];
        std::snprintf(text, sizeof text, "Long paste: its first %d characters", typed);
        frame_message_post(text, false);
    }
}

bool paste_chord(uint16_t sym, uint16_t modifiers)
{
    const bool shift = modifiers & HOST_KEY_MOD_SHIFT;
    const bool ctrl = modifiers & HOST_KEY_MOD_CTRL;
    return (sym == HOST_KEY_V && shift && ctrl) || (sym == HOST_KEY_INSERT && shift && !ctrl);
}

}  // namespace

bool desktop_key_event(uint16_t sym, uint16_t unicode, uint16_t modifiers, bool down)
{
    if (sym == NO_SYM) return false;
    if (!down) {
        pc_key_up(sym);
        return true;
    }
    pc_key_up(sym);  // a second press of a key still down: its release went to a menu
    if (paste_chord(sym, modifiers)) {
        paste();
        return true;
    }
    const cpc_key key = key_for(sym, unicode, modifiers);
    if (key < 0) return true;
    if (state.queue_count == 0 && press_may_start(key)) {
        press(sym, key, true);
        return true;
    }
    enqueue(sym, key, true);
    if (state.queue_count == 1) queue_start();  // its modifiers may be set at once
    return true;
}

void desktop_keys_frame()
{
    for (uint8_t& up : state.up_frames)
        if (up < 255) ++up;
    state.seen_modifiers = modifiers_down_now();
    for (int i = 0; i < state.held_count; ++i)
        if (state.held[i].frames < 255) ++state.held[i].frames;
    releases_due();
    queue_start();
}

int desktop_text_type(const char* text, size_t size)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    int typed = 0;
    for (size_t i = 0; i < size && typed < DESKTOP_PASTE_MAX;) {
        const bool cr = bytes[i] == '\r';
        const uint32_t c = utf8_next(bytes, size, i);
        if (cr && i < size && bytes[i] == '\n') ++i;  // CR LF is one new line
        const cpc_key key = key_of_character(c);
        if (key < 0) continue;
        enqueue(NO_SYM, key, false);
        ++typed;
    }
    return typed;
}

int desktop_keys_waiting() { return state.queue_count; }

void desktop_keys_release()
{
    for (int i = state.held_count - 1; i >= 0; --i) release(i);
    desktop_keys_forget();
}

void desktop_keys_forget()
{
    state.held_count = 0;
    state.queue_count = 0;
    state.queue_first = 0;
}
