// SDL key events as a US PC keyboard sends them for a text: the key of each
// character with the Shift it needs on that keyboard, the character in the
// event's unicode field (SDL gives none on a release).
#pragma once
#include <SDL/SDL.h>

#include <cstdint>
#include <string>
#include <vector>

inline SDL_Event us_key_event(SDLKey sym, uint16_t unicode, bool down, SDLMod mod)
{
    SDL_Event e{};
    e.key.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = sym;
    e.key.keysym.unicode = down ? unicode : 0;
    e.key.keysym.mod = mod;
    return e;
}

// The key that types c on a US keyboard and whether Shift is needed; false
// for a character it has no key for.
inline bool us_key_for(char c, SDLKey& sym, bool& shift)
{
    static const char unshifted[] = "`1234567890-=[]\\;',./";
    static const char shifted[] = "~!@#$%^&*()_+{}|:\"<>?";
    static const SDLKey keys[] = {SDLK_BACKQUOTE, SDLK_1, SDLK_2, SDLK_3, SDLK_4, SDLK_5, SDLK_6,
                                  SDLK_7, SDLK_8, SDLK_9, SDLK_0, SDLK_MINUS, SDLK_EQUALS,
                                  SDLK_LEFTBRACKET, SDLK_RIGHTBRACKET, SDLK_BACKSLASH, SDLK_SEMICOLON,
                                  SDLK_QUOTE, SDLK_COMMA, SDLK_PERIOD, SDLK_SLASH};
    shift = false;
    if (c >= 'a' && c <= 'z') {
        sym = SDLKey(c);
        return true;
    }
    if (c >= 'A' && c <= 'Z') {
        sym = SDLKey(c - 'A' + 'a');
        shift = true;
        return true;
    }
    if (c == ' ') { sym = SDLK_SPACE; return true; }
    if (c == '\r' || c == '\n') { sym = SDLK_RETURN; return true; }
    if (c == 27) { sym = SDLK_ESCAPE; return true; }
    for (int i = 0; unshifted[i]; ++i) {
        if (unshifted[i] == c) { sym = keys[i]; return true; }
        if (shifted[i] == c) { sym = keys[i]; shift = true; return true; }
    }
    return false;
}

// Each character pressed and released in turn, Shift around those that need it.
inline std::vector<SDL_Event> us_typing(const std::string& text)
{
    std::vector<SDL_Event> events;
    for (char c : text) {
        SDLKey sym;
        bool shift;
        if (!us_key_for(c, sym, shift)) continue;
        const SDLMod mod = shift ? KMOD_LSHIFT : KMOD_NONE;
        const uint16_t unicode = c == '\n' ? '\r' : uint16_t(uint8_t(c));
        if (shift) events.push_back(us_key_event(SDLK_LSHIFT, 0, true, KMOD_LSHIFT));
        events.push_back(us_key_event(sym, unicode, true, mod));
        events.push_back(us_key_event(sym, 0, false, mod));
        if (shift) events.push_back(us_key_event(SDLK_LSHIFT, 0, false, KMOD_NONE));
    }
    return events;
}

// A fast typist's rollover: each key goes down before the previous one is
// up, Shift held over a run of characters that need it.
inline std::vector<SDL_Event> us_rolled_typing(const std::string& text)
{
    std::vector<SDL_Event> events;
    bool shift_held = false;
    bool have_previous = false;
    SDLKey previous = SDLK_UNKNOWN;
    for (char c : text) {
        SDLKey sym;
        bool shift;
        if (!us_key_for(c, sym, shift)) continue;
        if (shift != shift_held || (have_previous && previous == sym)) {
            if (have_previous) events.push_back(us_key_event(previous, 0, false, shift_held ? KMOD_LSHIFT : KMOD_NONE));
            have_previous = false;
            if (shift != shift_held)
                events.push_back(us_key_event(SDLK_LSHIFT, 0, shift, shift ? KMOD_LSHIFT : KMOD_NONE));
            shift_held = shift;
        }
        const SDLMod mod = shift ? KMOD_LSHIFT : KMOD_NONE;
        events.push_back(us_key_event(sym, uint16_t(uint8_t(c)), true, mod));
        if (have_previous) events.push_back(us_key_event(previous, 0, false, mod));
        previous = sym;
        have_previous = true;
    }
    if (have_previous) events.push_back(us_key_event(previous, 0, false, shift_held ? KMOD_LSHIFT : KMOD_NONE));
    if (shift_held) events.push_back(us_key_event(SDLK_LSHIFT, 0, false, KMOD_NONE));
    return events;
}

// BASIC comment lines ("'" then printable characters but "~", repeated keys
// and shifted ones among them) of together `total` characters with one new
// line each.
inline std::vector<std::string> us_sample_lines(int total)
{
    std::vector<std::string> lines;
    std::string line = "'";
    int used = 0;
    for (int i = 0; used < total; ++i) {
        const char c = char(' ' + (i * 37 + i / 5) % 94);
        line += c == '~' ? 'x' : c;
        if (i % 11 == 3) line += line.back();  // the same key twice in a row
        if (line.size() >= 70 || used + int(line.size()) + 1 >= total) {
            while (used + int(line.size()) + 1 > total) line.pop_back();
            while (!line.empty() && line.back() == ' ') line.pop_back();
            used += int(line.size()) + 1;
            lines.push_back(line);
            line = "'";
        }
    }
    return lines;
}
