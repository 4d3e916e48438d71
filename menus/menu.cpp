// The menu conventions (see menu.h).
#include "menus/menu.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "host/clock.h"
#include "host/draw.h"
#include "host/font.h"
#include "userdata/game_files.h"

namespace {

constexpr int GAME_TITLE_Y = 5;
constexpr int GAME_TITLE_BYTES = 6 + GAME_NAME_SIZE + 4;  // "Game: ", the name, room for the ellipsis

// A poll's mask: a button of the last accepted mask that is up ends its hold.
void hold_note(menu_input& in, button_mask mask)
{
    if (in.has_last && (mask & in.last_mask) != in.last_mask) in.released = true;
}

bool repeat_ignored(const menu_input& in, const button_sample& s, button_mask mask)
{
    if (!in.has_last || mask != in.last_mask || in.released) return false;
    const uint32_t wait = in.repeats == 0 ? MENU_FIRST_REPEAT_US : MENU_REPEAT_US;
    return s.time_us - in.last_us <= wait;
}

void accept(menu_input& in, const button_sample& s, button_mask mask)
{
    const bool repeat = in.has_last && mask == in.last_mask && !in.released;
    in.repeats = repeat ? in.repeats + 1 : 0;
    in.last_mask = mask;
    in.last_us = s.time_us;
    in.has_last = true;
    in.released = false;
}

// Takes the events of the same kind already queued behind the one just
// taken, so that buttons pressed (or released) together are seen together and
// not one by one; a press then its release still count as a tap.
void settle(button_sample& s)
{
    button_sample next;
    while (buttons_poll_queued_alike(next)) s = next;
}

}  // namespace

uint16_t menu_rgb(menu_rgb_triple c) { return colour_rgb(c.r, c.g, c.b); }

button_mask menu_next(menu_input& in, void (*draw)())
{
    draw();
    screen_flip();
    for (;;) {
        button_sample s;
        buttons_poll_idle(s);
        settle(s);
        const button_mask mask = s.buttons & BUTTON_ALL;
        hold_note(in, mask);
        if (!mask) continue;
        // An ignored repeat needs no redraw: the screen is the same.
        if (repeat_ignored(in, s, mask)) continue;
        accept(in, s, mask);
        return mask;
    }
}

button_mask menu_poll_next(menu_input& in, void (*draw)())
{
    draw();
    screen_flip();
    for (;;) {
        button_sample s;
        buttons_poll_idle(s);
        const bool menu_key = button_state.menu_key_taken;  // a PC key the menu reads itself
        settle(s);
        const button_mask mask = s.buttons & BUTTON_ALL;
        hold_note(in, mask);
        if (!menu_key && repeat_ignored(in, s, mask)) continue;
        accept(in, s, mask);
        return mask;
    }
}

// last_mask and last_us keep their old values, so has_last must be tested before either is used.
void menu_forget(menu_input& in) { in.has_last = false; }

bool menu_chord_wait(button_mask first, button_mask chord, button_mask& seen)
{
    seen = first & chord;
    for (;;) {
        button_sample s;
        buttons_poll_idle(s);
        const button_mask held = s.buttons & chord;
        seen |= held;
        if (held == chord) return true;
        if (held == 0) return false;
    }
}

menu_action menu_action_of(button_mask mask)
{
    switch (mask) {
    case BUTTON_RIGHT: return menu_action::right;
    case BUTTON_LEFT: return menu_action::left;
    case BUTTON_B:
    case BUTTON_X: return menu_action::press;
    default: return menu_action::none;
    }
}

int menu_direction(menu_action action)
{
    return action == menu_action::right ? 1 : action == menu_action::left ? -1 : 0;
}

void menu_message(void (*draw)(), int x, int y, const char* text, bool ok)
{
    draw();
    text_draw_over(x, y, text, menu_rgb(ok ? MENU_YELLOW : MENU_RED));
    menu_message_wait();
}

void menu_message_wait()
{
    screen_flip();
    buttons_pause_ms(MENU_MESSAGE_MS);
}

void menu_notice_draw(const char* text, bool ok)
{
    constexpr int columns = (SCREEN_WIDTH - 2 * MENU_X) / 6;  // glyphs of 6 pixels
    char lines[MENU_NOTICE_LINES][columns + 1];
    int count = 0;
    const char* p = text;
    while (*p && count < MENU_NOTICE_LINES) {
        while (*p == ' ') ++p;
        int n = 0;
        int cut = -1;  // the last blank that fits
        while (p[n] && n < columns) {
            if (p[n] == ' ') cut = n;
            ++n;
        }
        if (p[n] && cut > 0) n = cut;  // wrap at a blank when the text goes on
        std::snprintf(lines[count++], sizeof lines[0], "%.*s", n, p);
        p += n;
    }
    const int height = count * MENU_LINE_HEIGHT + 4;
    const int top = SCREEN_HEIGHT - height - 2;
    rect_fill(MENU_X - 4, top, SCREEN_WIDTH - 2 * MENU_X + 7, height, 0, 0);
    const uint16_t colour = menu_rgb(ok ? MENU_YELLOW : MENU_RED);
    for (int i = 0; i < count; ++i) text_draw(MENU_X, top + 3 + i * MENU_LINE_HEIGHT, lines[i], colour, 0);
}

void menu_notice(void (*draw)(), const char* text, bool ok)
{
    if (draw) draw();
    menu_notice_draw(text, ok);
    screen_flip();
    const uint32_t ms = MENU_MESSAGE_MS + 60 * uint32_t(std::strlen(text));
    buttons_pause_ms(ms < MENU_NOTICE_MAX_MS ? ms : MENU_NOTICE_MAX_MS);
}

void menu_leave()
{
    button_sample s;
    buttons_wait_release(s);
    // One pass per display buffer; a single one would leave the menu's picture in the other.
    for (int i = 0; i < 2; ++i) {
        screen_fill(0);
        screen_flip();
    }
}

void menu_line(int x, int y, const char* text, bool highlighted)
{
    text_draw_over(x, y, text, menu_rgb(highlighted ? MENU_HIGHLIGHT : MENU_NORMAL));
}

void text_pad(char* out, const char* text, int width)
{
    int n = 0;
    for (; n < width && text[n]; ++n) out[n] = text[n];
    for (; n < width; ++n) out[n] = ' ';
    out[width] = '\0';
}

void game_title_draw(int left)
{
    const int room = (GAME_TITLE_RIGHT - std::max(left, 0)) / font_width;  // glyphs that fit
    if (room <= 0) return;
    char title[GAME_TITLE_BYTES];
    std::snprintf(title, sizeof title, "Game: %s", game_name);
    int glyphs = text_glyph_count(title);
    if (glyphs > room) {
        // The first room - 1 glyphs (never half a character), then the ellipsis.
        const char* end = title;
        uint8_t glyph = 0;
        for (int i = 0; i < room - 1; ++i) end = text_glyph_next(end, glyph);
        std::snprintf(title + (end - title), sizeof title - size_t(end - title), "%s", TEXT_ELLIPSIS);
        glyphs = room;
    }
    text_draw_over(GAME_TITLE_RIGHT - font_width * glyphs, GAME_TITLE_Y, title, menu_rgb(MENU_WHITE));
}
