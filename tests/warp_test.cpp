// Warp: while End is held, a C_WARP button is held, or with "Fast loading" a
// typed command plays or the disc motor runs, the limiter's waits are
// skipped (on the real clock) and the sound device is paused; when it ends
// the pace and the sound come back. Keys mashed meanwhile leave nothing held.
// (The speed itself is measured in bench/, not here.)
#include <gtest/gtest.h>

#include <SDL/SDL.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/startup.h"
#include "app/warp.h"
#include "chipset/io.h"
#include "controls/desktop_keys.h"
#include "controls/key_mapping.h"
#include "core/frame_requests.h"
#include "host/buttons.h"
#include "host/clock.h"
#include "storage/fdc.h"
#include "tests/machine_fixture.h"
#include "tests/program_run.h"
#include "tests/sdl_headless.h"
#include "tests/us_keyboard.h"
#include "tests/tape_writer.h"
#include "storage/tape.h"

namespace {

class Warp : public machine_fixture {
protected:
    void SetUp() override
    {
        if (!boot(2)) GTEST_SKIP() << "CPC ROMs not found in " << rom_dir() << ": skipping";
        controls_reset();
        cpc_settings.cpc_speed_limiter = 50;
        cpc_settings.fast_loading = 1;
        cpc_settings.snd_enabled = 1;
        frame_requests.skip_counter = 0;
        cpc_settings.psp_skip_max_frame = 0;
    }
    void TearDown() override
    {
        fdc_state.motor = 0;
        keyboard_types_cpc = false;
        desktop_keys_release();
        push(us_key_event(SDLK_END, 0, false, KMOD_NONE));
        run_frames(2);
        cpc_settings.cpc_speed_limiter = 0;
    }
    static void push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 0); }
    // Program milliseconds that n emulated frames took.
    static uint32_t ms_for_frames(int n)
    {
        const uint32_t start = clock_ticks_ms();
        run_frames(n);
        return clock_ticks_ms() - start;
    }
    static bool audio_paused() { return SDL_GetAudioStatus() == SDL_AUDIO_PAUSED; }
};

// The real program on the real clock, the limiter at 2 frames a second:
// BASIC needs about a hundred frames to boot, so 3.5 s give it "Ready" only
// when R+UP (C_WARP, the d-pad as cursor keys) skips the limiter's waits.
TEST(WarpRun, TheLimitersWaitsAreSkippedOnTheRealClock)
{
    if (!program_run::exists(program_run::roms() + "/cpc6128.rom")) GTEST_SKIP() << "CPC ROMs not found: skipping";
    for (bool warp : {true, false}) {
        SCOPED_TRACE(warp ? "warp" : "no warp");
        program_run p("cpc_speed_limiter=2\nfast_loading=0\n");
        std::ofstream(p.dir + "/joy/default.joy") << "psp_reverse_analog=1\n";
        // RTRIGGER seen a frame (0.5 s) before UP, which then takes the R set.
        const std::string hold = warp ? "1200 press RTRIGGER\n2000 press UP\n" : "";
        ASSERT_EQ(p.run(hold + "3500 screentext screen.txt\n3600 quit\n", "CPC_CLOCK=real"), 0) << p.output();
        EXPECT_EQ(p.file("screen.txt").find("Ready") != std::string::npos, warp) << p.file("screen.txt");
    }
}

// On the virtual clock warp keeps the pace (scripts keep their emulated
// timing) but the sound is still off.
TEST_F(Warp, OnTheVirtualClockThePaceStays)
{
    push(us_key_event(SDLK_END, 0, true, KMOD_NONE));
    run_frames(1);
    EXPECT_TRUE(warp_wanted());
    EXPECT_GE(ms_for_frames(50), 900u);
    EXPECT_TRUE(audio_paused());
    push(us_key_event(SDLK_END, 0, false, KMOD_NONE));
    run_frames(1);
    EXPECT_FALSE(audio_paused());
}

TEST_F(Warp, ReasonsOfFastLoadingAndTheWarpButton)
{
    // The default R set: R+UP is C_WARP (with the d-pad as cursor keys).
    cpc_settings.psp_reverse_analog = 1;
    push_joy_button(SDL_JOYBUTTONDOWN, JOY_BUTTON_RTRIGGER);
    run_frames(1);
    push_joy_button(SDL_JOYBUTTONDOWN, JOY_BUTTON_UP);
    run_frames(1);
    EXPECT_STREQ(warp_reason_now(), "warp button");
    push_joy_button(SDL_JOYBUTTONUP, JOY_BUTTON_UP);
    push_joy_button(SDL_JOYBUTTONUP, JOY_BUTTON_RTRIGGER);
    run_frames(3);
    EXPECT_FALSE(warp_wanted());
    cpc_settings.psp_reverse_analog = 0;

    typed_text_start("cat", 1);
    run_frames(1);
    EXPECT_STREQ(warp_reason_now(), "typed command");
    cpc_settings.fast_loading = 0;
    EXPECT_FALSE(warp_wanted()) << "only with Fast loading";
    cpc_settings.fast_loading = 1;
    for (int guard = 0; guard < 500 && typed_text_active(); ++guard) run_frames(1);
    EXPECT_FALSE(warp_wanted());

    fdc_motor_write(1);
    EXPECT_STREQ(warp_reason_now(), "disc motor");
    fdc_motor_write(0);
    EXPECT_FALSE(warp_wanted());
}

// Keys mashed on the PC keyboard while End warps: nothing stays down.
TEST_F(Warp, KeysMashedDuringWarpLeaveNothingHeld)
{
    keyboard_types_cpc = true;
    push(us_key_event(SDLK_END, 0, true, KMOD_NONE));
    run_frames(1);
    const SDLKey keys[] = {SDLK_a, SDLK_s, SDLK_d, SDLK_LSHIFT, SDLK_SPACE, SDLK_RETURN, SDLK_UP};
    for (int round = 0; round < 40; ++round) {
        for (int i = 0; i < 7; ++i) {
            const SDLKey k = keys[(round + i * 3) % 7];
            push(us_key_event(k, k < 128 ? uint16_t(k) : 0, true, KMOD_NONE));
            if ((round + i) % 4) push(us_key_event(k, 0, false, KMOD_NONE));
        }
        run_frames(1);
    }
    for (SDLKey k : keys) push(us_key_event(k, 0, false, KMOD_NONE));
    for (int guard = 0; guard < 2000 && desktop_keys_waiting() > 0; ++guard) run_frames(1);
    run_frames(10);
    for (int row = 0; row < 10; ++row) EXPECT_EQ(keyboard_matrix[row], 0xFF) << "row " << row;
    EXPECT_TRUE(warp_wanted());
}

// A hotkey's outcome is said over the game: the slot hotkeys and the screenshot.
TEST_F(Warp, HotkeysSayWhatHappened)
{
    frame_requests.message[0] = '\0';
    cpc_key_event(CPC_KEY_C_LOAD, 1);
    EXPECT_NE(std::string(frame_requests.message).find("is empty"), std::string::npos) << frame_requests.message;
    run_frames(2);
    EXPECT_EQ(frame_requests.message_new, 0) << "taken by the frame handler";
}

// Print Screen in the game saves the picture at the next frame end and says where.
TEST_F(Warp, PrintScreenSavesAndSaysWhere)
{
    char dir_template[] = "/tmp/cpc_shot_XXXXXX";
    const std::string dir = mkdtemp(dir_template);
    std::snprintf(cpc_settings.screenshot_dir, sizeof cpc_settings.screenshot_dir, "%s", dir.c_str());
    const int index = screenshot_index;
    push(us_key_event(SDLK_PRINT, 0, true, KMOD_NONE));
    push(us_key_event(SDLK_PRINT, 0, false, KMOD_NONE));
    run_frames(3);
    const std::string path = dir + "/screenshot_" + std::to_string(index) + ".png";
    struct stat st;
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    EXPECT_EQ(std::string(frame_requests.message), "Screenshot saved: " + path);
    std::system(("rm -rf " + dir).c_str());
    std::snprintf(cpc_settings.screenshot_dir, sizeof cpc_settings.screenshot_dir, "%s", "./scr");
}

// A moving tape with "Fast loading" on warps; the setting, the motor and
// PLAY each stop it; the user's key (a press, or a held button) puts it aside
// for the rest of that load, however long the tape runs, until the tape has
// stood still a second.
using namespace tape_writer;

constexpr uint64_t FRAME_US = 19968;
constexpr uint64_t FRAMES_PER_SECOND = 50;

class TapeWarp : public ::testing::Test {
protected:
    void SetUp() override
    {
        warp_reset();
        button_state = button_state_record{};
        cpc_settings.fast_loading = 1;
        // A loop of 65535 passes over a long tone: a tape that never ends.
        std::vector<uint8_t> t = tzx_header();
        t.insert(t.end(), {0x24, 0xFF, 0xFF, 0x12});
        put16(t, 2000);
        put16(t, 65535);
        t.push_back(0x25);
        tape_motor_set(false, cpu_tstates);
        ASSERT_EQ(tape_load_memory(t.data(), t.size()), TAPE_LOADED);
    }
    void TearDown() override
    {
        tape_eject();
        tape_motor_set(false, cpu_tstates);
        button_state = button_state_record{};
        warp_reset();
    }

    // n frame ends of emulated time with the motor as given; the last one's answer.
    static bool frames(uint64_t n, bool motor = true)
    {
        bool warp = false;
        for (uint64_t i = 0; i < n; ++i) {
            cpu_tstates += FRAME_US * 4;
            tape_motor_set(motor, cpu_tstates);
            warp = warp_frame(FRAME_US) != warp_mode::none;
        }
        return warp;
    }
    static void press(button_mask b)
    {
        button_state.last_mask = b;
        button_state.event_taken = button_state.press_taken = true;
    }
    static void release()
    {
        button_state.last_mask = 0;
        button_state.press_taken = false;
    }
};

TEST_F(TapeWarp, AMovingTapeWithFastLoadingWarps)
{
    EXPECT_FALSE(frames(10, false)) << "the motor is off";
    EXPECT_TRUE(frames(1));
    EXPECT_TRUE(warp_wanted());
    cpc_settings.fast_loading = 0;
    EXPECT_FALSE(frames(1)) << "the setting is off";
    cpc_settings.fast_loading = 1;
    EXPECT_TRUE(frames(1));
    tape_stop();
    EXPECT_FALSE(frames(1)) << "PLAY is up";
    tape_play();
    EXPECT_TRUE(frames(1));
    tape_eject();
    EXPECT_FALSE(frames(1)) << "no tape";
}

TEST_F(TapeWarp, TheUsersKeyStopsItForTheWholeLoad)
{
    ASSERT_TRUE(frames(1));
    press(BUTTON_JOY_FIRE);
    EXPECT_FALSE(frames(1));
    release();
    button_state.event_taken = true;  // the release's own event
    EXPECT_FALSE(frames(1));
    button_state.event_taken = false;
    EXPECT_FALSE(frames(10 * 60 * FRAMES_PER_SECOND)) << "ten minutes of an endless tape";
    // The firmware's short stops between blocks do not bring it back ...
    EXPECT_FALSE(frames(FRAMES_PER_SECOND / 2, false));
    EXPECT_FALSE(frames(FRAMES_PER_SECOND));
    // ... a second of a tape standing still does.
    EXPECT_FALSE(frames(FRAMES_PER_SECOND + 1, false));
    EXPECT_TRUE(frames(1));
}

TEST_F(TapeWarp, AButtonHeldAsTheMotorStartsKeepsItOff)
{
    button_state.last_mask = BUTTON_RIGHT;  // held from before, no new press
    EXPECT_FALSE(frames(1));
    release();
    EXPECT_FALSE(frames(FRAMES_PER_SECOND));
    // Buttons pressed while no reason holds put nothing aside.
    EXPECT_FALSE(frames(2 * FRAMES_PER_SECOND, false));
    press(BUTTON_B);
    EXPECT_FALSE(frames(1, false));
    release();
    EXPECT_TRUE(frames(1));
}

}  // namespace
