// The item menus' loop (see item_menu.h).
#include "menus/item_menu.h"

#include <algorithm>
#include <cstring>

#include "host/draw.h"
#include "host/font.h"

namespace {

constexpr int ITEM_TEXT_SIZE = 128;  // a label or value as written, all its lines

// Layout line of an item: one line per item before it and its blank lines.
int item_row(const menu_screen& m, int item)
{
    int row = 0;
    for (int i = 0; i < item && i < m.count; ++i) row += 1 + m.items[i].blank_after;
    return row;
}

// The window of MENU_ROWS lines moves as little as it can to hold the
// highlighted item's line, and never past the last item.
void window_fit(const menu_screen& m)
{
    *m.cursor = std::clamp(*m.cursor, int32_t(0), int32_t(m.count - 1));
    const int row = item_row(m, *m.cursor);
    const int last_top = std::max(item_row(m, m.count - 1) - (MENU_ROWS - 1), 0);
    int32_t& top = *m.top;
    if (row < top) top = row;
    if (row > top + MENU_ROWS - 1) top = row - (MENU_ROWS - 1);
    top = std::clamp(top, int32_t(0), int32_t(last_top));
}

bool row_shown(int y) { return y >= MENU_TOP && y < MENU_TOP + MENU_ROWS * MENU_LINE_HEIGHT; }

// Glyphs of a text up to its last one that is not a blank.
int shown_glyphs(const char* text)
{
    int glyphs = 0, shown = 0;
    uint8_t glyph = 0;
    while (*text) {
        text = text_glyph_next(text, glyph);
        ++glyphs;
        if (glyph != ' ') shown = glyphs;
    }
    return shown;
}

// Each "\n"-separated line of a value at (x, y), (x, y + 10), ..., padded.
void value_draw(int x, int y, int width, char* text, uint16_t colour)
{
    char line[ITEM_TEXT_SIZE];
    for (char* piece = text; piece; y += MENU_LINE_HEIGHT) {
        char* next = std::strchr(piece, '\n');
        if (next) *next++ = '\0';
        const char* shown = piece;
        if (width > 0) {
            text_pad(line, piece, std::min(width, ITEM_TEXT_SIZE - 1));
            shown = line;
        }
        if (row_shown(y)) text_draw_over(x, y, shown, colour);
        piece = next;
    }
}

}  // namespace

void menu_items_draw(const menu_screen& m)
{
    window_fit(m);
    for (int i = 0; i < m.count; ++i) {
        const menu_item& item = m.items[i];
        const int y = menu_item_y(m, i);
        if (!row_shown(y)) continue;
        const uint16_t colour = menu_rgb(i == *m.cursor ? MENU_HIGHLIGHT : item.colour);
        char text[ITEM_TEXT_SIZE];
        const char* label = item.label;
        if (item.label_text) {
            item.label_text(item, text, sizeof text);
            label = text;
        }
        text_draw_over(MENU_X, y, label, colour);
        if (item.value) {
            item.value(item, text, sizeof text);
            value_draw(m.value_x, y, item.width, text, colour);
        }
    }
}

int menu_item_y(const menu_screen& m, int item)
{
    return MENU_TOP + (item_row(m, item) - *m.top) * MENU_LINE_HEIGHT;
}

int menu_first_line_end(const menu_screen& m)
{
    int end = MENU_X;
    for (int i = 0; i < m.count; ++i) {
        const int row = item_row(m, i) - *m.top;  // the item's first line in the window
        if (row > 0) break;
        const menu_item& item = m.items[i];
        char text[ITEM_TEXT_SIZE];
        if (row == 0) {
            const char* label = item.label;
            if (item.label_text) {
                item.label_text(item, text, sizeof text);
                label = text;
            }
            end = std::max(end, MENU_X + font_width * shown_glyphs(label));
        }
        if (!item.value) continue;
        // The value's line k lies on the item's line + k; the one on the first line counts.
        item.value(item, text, sizeof text);
        char* piece = text;
        for (int k = 0; piece && row + k <= 0; ++k) {
            char* next = std::strchr(piece, '\n');
            if (next) *next++ = '\0';
            if (row + k == 0) {
                const int glyphs = item.width > 0 ? std::min(shown_glyphs(piece), item.width) : shown_glyphs(piece);
                if (glyphs > 0) end = std::max(end, m.value_x + font_width * glyphs);
            }
            piece = next;
        }
    }
    return end;
}

void menu_title_draw(const menu_screen& m) { game_title_draw(menu_first_line_end(m) + font_width); }

menu_result menu_button(const menu_screen& m, button_mask mask)
{
    *m.cursor = std::clamp(*m.cursor, int32_t(0), int32_t(m.count - 1));
    if (m.buttons) {
        const menu_result own = m.buttons(mask);
        if (own != menu_result::pass) return own;
    }
    const menu_action action = menu_action_of(mask);
    int32_t& cursor = *m.cursor;
    if (action != menu_action::none) {
        const menu_item& item = m.items[cursor];
        return item.act ? item.act(item, menu_press{menu_direction(action), mask}) : menu_result::stay;
    }
    if (mask & BUTTON_UP) {
        cursor = cursor <= 0 ? m.count - 1 : cursor - 1;
    } else if (mask & BUTTON_DOWN) {
        cursor = cursor >= m.count - 1 ? 0 : cursor + 1;
    } else if (mask & BUTTON_A) {
        return menu_result::leave;
    } else if (mask & BUTTON_SELECT) {
        if (m.confirm) m.confirm();
        return menu_result::leave;
    } else if (m.other_buttons) {
        const menu_result other = m.other_buttons(mask);
        return other == menu_result::pass ? menu_result::stay : other;
    }
    return menu_result::stay;
}

void menu_run(const menu_screen& m)
{
    menu_input in{};
    for (;;) {
        const button_mask mask = m.polled ? menu_poll_next(in, m.draw) : menu_next(in, m.draw);
        const menu_result result = menu_button(m, mask);
        if (result == menu_result::leave) return;
        if (result == menu_result::stay_forget) menu_forget(in);
    }
}
