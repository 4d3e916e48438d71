// Warp decisions (app/warp.h) frame by frame: a moving tape with "Fast
// loading" on warps; the setting, the motor and PLAY each stop it; the user's
// key (a press, or a held button) puts it aside for the rest of that load,
// however long the tape runs, until the tape has stood still a second.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "app/warp.h"
#include "core/settings.h"
#include "core/z80.h"
#include "host/buttons.h"
#include "storage/tape.h"
#include "tape_writer.h"

namespace {

using namespace tape_writer;

constexpr uint64_t FRAME_US = 19968;
constexpr uint64_t FRAMES_PER_SECOND = 50;

class Warp : public ::testing::Test {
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
            warp = warp_frame(FRAME_US);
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

TEST_F(Warp, AMovingTapeWithFastLoadingWarps)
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

TEST_F(Warp, TheUsersKeyStopsItForTheWholeLoad)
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

TEST_F(Warp, AButtonHeldAsTheMotorStartsKeepsItOff)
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
