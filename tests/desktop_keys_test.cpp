// The desktop's keyboard typing into the CPC: F12 switches the PC keys from
// console buttons to CPC keys, every printable character comes out as typed
// whatever Shift the PC needed, any typing speed gives exactly the text typed
// (keys held at least two frames, overlapping short presses queued), a paste
// types the clipboard, and the menus keep reading the keys as buttons.
#include <gtest/gtest.h>

#include <SDL/SDL.h>

#include <string>
#include <vector>

#include "chipset/io.h"
#include "controls/desktop_keys.h"
#include "controls/key_mapping.h"
#include "core/frame_requests.h"
#include "host/buttons.h"
#include "tests/machine_fixture.h"
#include "tests/us_keyboard.h"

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
        SDL_Event e = us_key_event(sym, unicode, down, mod);
        ASSERT_EQ(SDL_PushEvent(&e), 0);
    }
    // Emulated frames; each frame end runs the controls step (the frame handler).
    static void frames(int n) { run_frames(n); }
    // Feeds events as fast as SDL's queue takes them (up to 100 per frame)
    // and runs until every key is typed and up again.
    static void feed(const std::vector<SDL_Event>& events)
    {
        size_t next = 0;
        while (next < events.size()) {
            for (int i = 0; i < 100 && next < events.size(); ++i) {
                SDL_Event e = events[next++];
                ASSERT_EQ(SDL_PushEvent(&e), 0);
            }
            frames(1);
        }
        for (int guard = 0; guard < 20000 && desktop_keys_waiting() > 0; ++guard) frames(1);
        frames(20);
    }
    // The BASIC screen from the line after the last "Ready" on, rows joined
    // (the text wraps at the screen's width), trailing blanks removed.
    static std::string typed_line(int columns)
    {
        const std::string screen = text();
        const size_t ready = screen.rfind("Ready\n");
        std::string rest = ready == std::string::npos ? screen : screen.substr(ready + 6);
        std::string joined, row;
        for (char c : rest + "\n") {
            if (c != '\n') {
                row += c;
                continue;
            }
            row.resize(size_t(columns), ' ');
            joined += row;
            row.clear();
        }
        while (!joined.empty() && joined.back() == ' ') joined.pop_back();
        return joined;
    }
    bool basic_ready()
    {
        if (!boot(2)) return false;
        controls_reset();
        run_frames(150);
        EXPECT_NE(text().find("Ready"), std::string::npos) << text();
        keyboard_types_cpc = true;
        return true;
    }
};

TEST_F(DesktopKeys, TypingPrintOnThePcKeyboard)
{
    SKIP_WITHOUT_ROMS(boot(2));
    controls_reset();
    run_frames(150);
    ASSERT_NE(text().find("Ready"), std::string::npos) << text();
    key(SDLK_F12, 0, true);
    key(SDLK_F12, 0, false);
    frames(1);
    ASSERT_TRUE(keyboard_types_cpc);
    char* title = nullptr;
    SDL_WM_GetCaption(&title, nullptr);
    ASSERT_NE(title, nullptr);
    EXPECT_NE(std::string(title).find("[CPC keyboard]"), std::string::npos) << title;
    feed(us_typing("print \"A\":print 2\r"));
    const std::string screen = text();
    EXPECT_NE(screen.find("print \"A\":print 2\nA\n 2\nReady"), std::string::npos) << screen;

    // Back to buttons: the same key is a console button again.
    key(SDLK_F12, 0, true);
    key(SDLK_F12, 0, false);
    frames(1);
    EXPECT_FALSE(keyboard_types_cpc);
    key(SDLK_y, 'y', true);
    button_sample s;
    buttons_poll(s);
    EXPECT_EQ(s.buttons & BUTTON_Y, BUTTON_Y);
    key(SDLK_y, 0, false);
    buttons_poll(s);
    EXPECT_EQ(s.buttons, 0u);
}

// Every printable ASCII character, typed on a US keyboard with the Shift it
// needs there, reaches BASIC's line as that character ("~" has no CPC key).
// Then the same with each character's PC key held down over the next one's
// press, as a fast typist rolls over the keys.
TEST_F(DesktopKeys, EveryPrintableCharacterWhateverThePcShift)
{
    SKIP_WITHOUT_ROMS(basic_ready());
    std::string all;
    for (int c = ' ' + 1; c < 127; ++c) all += char(c);
    std::string expected = all;
    expected.erase(expected.find('~'), 1);
    feed(us_typing(all));
    EXPECT_EQ(typed_line(40), expected);
    EXPECT_EQ(desktop_keys_waiting(), 0);

    feed(us_typing("\r"));  // a syntax error, then Ready
    frames(30);
    feed(us_rolled_typing(all));
    EXPECT_EQ(typed_line(40), expected);
    EXPECT_EQ(keyboard_matrix[2] | 0x5F, 0xFF) << "SHIFT and CONTROL are up again";
}

// 500 characters (lines of the printable set with ENTER) sent as key events
// as fast as SDL takes them, far faster than the CPC reads its keyboard: the
// screen shows exactly what was typed.
TEST_F(DesktopKeys, FiveHundredFastCharactersArriveExactly)
{
    SKIP_WITHOUT_ROMS(basic_ready());
    feed(us_typing("mode 2\r"));
    frames(20);
    const std::vector<std::string> lines = us_sample_lines(500);
    std::string text;
    for (const std::string& line : lines) text += line + "\r";
    feed(us_typing(text));
    const std::string screen = machine_fixture::text();
    size_t at = 0;
    for (const std::string& line : lines) {
        const size_t found = screen.find("\n" + line + "\n", at);
        ASSERT_NE(found, std::string::npos) << line << "\n" << screen;
        at = found + line.size();
    }
    for (int row = 0; row < 10; ++row) EXPECT_EQ(keyboard_matrix[row], 0xFF) << "row " << row << " still held";
}

// A key held on the PC stays held on the CPC (a game played on letter keys);
// one tapped for less than a frame is still down two frames; pressed again
// at once, it waits until it has been up two frames.
TEST_F(DesktopKeys, HoldsFollowThePcKeyWithATwoFrameMinimum)
{
    SKIP_WITHOUT_ROMS(basic_ready());
    const uint8_t q_bit = 1u << 3;  // 'q' is row 8 bit 3
    key(SDLK_q, 'q', true);
    frames(1);
    EXPECT_FALSE(keyboard_matrix[8] & q_bit);
    frames(30);
    EXPECT_FALSE(keyboard_matrix[8] & q_bit) << "held while the PC key is down";
    key(SDLK_q, 0, false);
    frames(1);
    EXPECT_TRUE(keyboard_matrix[8] & q_bit);
    frames(2);  // up two frames: the firmware takes it as released

    key(SDLK_q, 'q', true);
    key(SDLK_q, 0, false);
    frames(1);
    EXPECT_FALSE(keyboard_matrix[8] & q_bit);
    frames(1);
    EXPECT_FALSE(keyboard_matrix[8] & q_bit) << "the second frame";
    frames(1);
    EXPECT_TRUE(keyboard_matrix[8] & q_bit);
    key(SDLK_q, 'q', true);
    key(SDLK_q, 0, false);
    frames(1);
    EXPECT_TRUE(keyboard_matrix[8] & q_bit) << "up one frame only";
    frames(1);
    EXPECT_FALSE(keyboard_matrix[8] & q_bit);
    frames(2);
    EXPECT_TRUE(keyboard_matrix[8] & q_bit);

    // Keys mashed in every order, with releases lost to a menu: nothing stays down.
    std::vector<SDL_Event> mash;
    const SDLKey keys[] = {SDLK_q, SDLK_a, SDLK_o, SDLK_p, SDLK_SPACE, SDLK_LSHIFT, SDLK_LCTRL};
    for (int i = 0; i < 300; ++i) {
        const SDLKey k = keys[(i * 5 + i / 7) % 7];
        mash.push_back(us_key_event(k, k < 128 ? uint16_t(k) : 0, true, KMOD_NONE));
        if (i % 3) mash.push_back(us_key_event(k, 0, false, KMOD_NONE));
    }
    for (SDLKey k : keys) mash.push_back(us_key_event(k, 0, false, KMOD_NONE));
    feed(mash);
    for (int row = 0; row < 10; ++row) EXPECT_EQ(keyboard_matrix[row], 0xFF) << "row " << row;
}

// A pasted text types its characters: new lines as ENTER, what the CPC has
// no key for skipped; a text over the limit is cut there and says so.
TEST_F(DesktopKeys, TypedTextAsAPasteTypesIt)
{
    SKIP_WITHOUT_ROMS(basic_ready());
    const std::string text = std::string("print \"ok~\xc3\xa9\x01\x7f\xff\";3\r\n") + "\x80" + "print 4\n";
    EXPECT_EQ(desktop_text_type(text.data(), text.size()), 21);
    feed({});
    const std::string screen = machine_fixture::text();
    EXPECT_NE(screen.find("print \"ok\";3\nok 3\nReady\nprint 4\n 4\nReady"), std::string::npos) << screen;

    const std::string huge(3 * DESKTOP_PASTE_MAX, 'a');
    EXPECT_EQ(desktop_text_type(huge.data(), huge.size()), DESKTOP_PASTE_MAX);
    EXPECT_EQ(desktop_keys_waiting(), DESKTOP_PASTE_MAX);
    desktop_keys_release();
    EXPECT_EQ(desktop_keys_waiting(), 0);
}

// Polls made outside the game's step (the menus) read the keys as buttons in
// both modes; Pause is SELECT, Return B.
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
    key(SDLK_RETURN, '\r', true);
    buttons_poll(s);
    buttons_poll(s);
    EXPECT_EQ(s.buttons, BUTTON_B);
    key(SDLK_RETURN, 0, false);
    buttons_poll(s);
    EXPECT_EQ(s.buttons, 0u);
}

}  // namespace
