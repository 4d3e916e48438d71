// The desktop's keyboard typing into the CPC: F12 switches the PC keys from
// console buttons to CPC keys, characters come out as typed (shifted symbols
// too), and the menus keep reading the keys as buttons.
#include <gtest/gtest.h>

#include <SDL/SDL.h>

#include <string>

#include "controls/desktop_keys.h"
#include "controls/key_mapping.h"
#include "host/buttons.h"
#include "tests/machine_fixture.h"

namespace {

class DesktopKeys : public machine_fixture {
protected:
    void TearDown() override
    {
        keyboard_types_cpc = false;
        desktop_keys_release();
    }
    static void key(SDLKey sym, uint16_t unicode, bool down, SDLMod mod = KMOD_NONE)
    {
        SDL_Event e{};
        e.key.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = sym;
        e.key.keysym.unicode = down ? unicode : 0;  // SDL gives no character on release
        e.key.keysym.mod = mod;
        ASSERT_EQ(SDL_PushEvent(&e), 0);
    }
    // One key typed: down for a few frames, up for a few (the controls step
    // takes one event per frame).
    static void type_key(SDLKey sym, uint16_t unicode, SDLMod mod = KMOD_NONE)
    {
        key(sym, unicode, true, mod);
        frames(3);
        key(sym, 0, false, mod);
        frames(3);
    }
    static void frames(int n)
    {
        for (int i = 0; i < n; ++i) {
            run_frames(1);
            controls_frame_update();
        }
    }
};

TEST_F(DesktopKeys, TypingPrintOnThePcKeyboard)
{
    SKIP_WITHOUT_ROMS(boot(2));
    controls_reset();
    run_frames(150);
    ASSERT_NE(text().find("Ready"), std::string::npos) << text();
    type_key(SDLK_F12, 0);
    ASSERT_TRUE(keyboard_types_cpc);
    char* title = nullptr;
    SDL_WM_GetCaption(&title, nullptr);
    ASSERT_NE(title, nullptr);
    EXPECT_NE(std::string(title).find("[CPC keyboard]"), std::string::npos) << title;
    const std::string line = "print \"A\"";
    for (char c : line) {
        const bool shifted = c == '"' || c == 'A';
        const SDLKey sym = c == '"' ? SDLK_QUOTE : c == ' ' ? SDLK_SPACE : SDLKey(std::tolower(c));
        type_key(sym, uint16_t(c), shifted ? KMOD_LSHIFT : KMOD_NONE);
    }
    type_key(SDLK_RETURN, '\r');
    frames(20);
    const std::string screen = text();
    EXPECT_NE(screen.find("print \"A\"\nA\nReady"), std::string::npos) << screen;

    // Back to buttons: the same key is a console button again.
    type_key(SDLK_F12, 0);
    EXPECT_FALSE(keyboard_types_cpc);
    key(SDLK_y, 'y', true);
    button_sample s;
    buttons_poll(s);
    EXPECT_EQ(s.buttons & BUTTON_Y, BUTTON_Y);
    key(SDLK_y, 0, false);
    buttons_poll(s);
    EXPECT_EQ(s.buttons, 0u);
}

// Polls made outside the game's step (the menus) read the keys as buttons in
// both modes; Pause is SELECT.
TEST_F(DesktopKeys, MenusReadButtonsInEitherMode)
{
    SKIP_WITHOUT_ROMS(boot(2));
    keyboard_types_cpc = true;
    button_sample s;
    key(SDLK_DOWN, 0, true);
    buttons_poll(s);
    EXPECT_EQ(s.buttons, BUTTON_DOWN);
    key(SDLK_DOWN, 0, false);
    key(SDLK_PAUSE, 0, true);
    buttons_poll(s);
    buttons_poll(s);
    EXPECT_EQ(s.buttons, BUTTON_SELECT);
    key(SDLK_PAUSE, 0, false);
    buttons_poll(s);
    EXPECT_EQ(s.buttons, 0u);
}

}  // namespace
