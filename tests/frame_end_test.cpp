// The frame-end handler on the virtual clock: pacing, frame skipping, the
// two half-frames of render mode 0, the fps count and delayed screenshots.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "chipset/crtc.h"
#include "chipset/render.h"
#include "host/clock.h"
#include "tests/machine_fixture.h"
#include "tests/sdl_headless.h"

namespace {

class FrameEnd : public machine_fixture {
protected:
    void SetUp() override
    {
        if (!boot(2)) GTEST_SKIP() << "CPC ROMs not found in " << rom_dir() << ": skipping";
        skip_counter = 0;
        half_frame_flag = 0;
        screenshot_delay = 0;
        frame_deadline_ms = 1;
        cpc_settings.psp_skip_max_frame = 0;
        cpc_settings.cpc_view_fps = 0;
    }

    // The program clock after each of n frame ends.
    static std::vector<uint32_t> frame_times(int n)
    {
        std::vector<uint32_t> times;
        for (int i = 0; i < n; ++i) {
            frame_end_handler();
            times.push_back(clock_ticks_ms());
        }
        return times;
    }
};

TEST_F(FrameEnd, limiter_paces_presented_frames)
{
    struct pacing_case {
        int render_mode;
        int32_t limiter;
        uint32_t period_ms;  // between presented frames
        int frames_per_presentation;
    };
    const pacing_case cases[] = {
        {1, 50, 20, 1},
        {1, 60, 16, 1},
        {0, 50, 40, 2},  // ultra: one presentation per two frames
        {2, 50, 20, 1},
    };
    for (const pacing_case& c : cases) {
        render_target_select(c.render_mode);
        cpc_settings.cpc_speed_limiter = c.limiter;
        half_frame_flag = 0;
        frame_times(4);  // settle the deadline
        const std::vector<uint32_t> t = frame_times(8);
        for (size_t i = size_t(c.frames_per_presentation); i < t.size(); i += size_t(c.frames_per_presentation)) {
            const uint32_t gap = t[i] - t[i - size_t(c.frames_per_presentation)];
            EXPECT_GE(gap, c.period_ms) << "render mode " << c.render_mode << " limiter " << c.limiter;
            EXPECT_LE(gap, c.period_ms + 1) << "render mode " << c.render_mode << " limiter " << c.limiter;
        }
    }
}

TEST_F(FrameEnd, no_limiter_no_waiting_and_no_catch_up_after_a_stall)
{
    render_target_select(1);
    cpc_settings.cpc_speed_limiter = 0;
    std::vector<uint32_t> t = frame_times(5);
    EXPECT_LT(t.back() - t.front(), 5u) << "limiter 0 waits for nothing";

    cpc_settings.cpc_speed_limiter = 50;
    frame_times(3);
    clock_delay_ms(5000);  // the host stalls for five seconds
    t = frame_times(4);
    for (size_t i = 1; i < t.size(); ++i) EXPECT_GE(t[i] - t[i - 1], 20u) << "no burst of unpaced frames";
}

TEST_F(FrameEnd, skipped_frames_are_not_paced_but_counted)
{
    render_target_select(1);
    cpc_settings.cpc_speed_limiter = 50;
    cpc_settings.psp_skip_max_frame = 2;
    cpc_settings.cpc_view_fps = 1;
    frame_times(3);
    const std::vector<uint32_t> t = frame_times(9);
    // One presented (paced) frame, then two skipped ones that return at once.
    for (size_t i = 3; i < t.size(); i += 3) {
        EXPECT_GE(t[i] - t[i - 3], 20u);
        EXPECT_LT(t[i - 1] - t[i - 2], 2u);
    }
    // Three frames per 20 ms: the fps figure counts every emulated frame.
    frame_times(3 * 60);
    EXPECT_NEAR(fps_value, 150, 6);
}

TEST_F(FrameEnd, ultra_mode_alternates_halves)
{
    render_target_select(0);
    cpc_settings.cpc_speed_limiter = 0;
    cpc_settings.psp_skip_max_frame = 1;
    const uint32_t half = cpc_settings.pitch_words * 4 * 240 / 2;
    struct step {
        uint32_t first_line;
        uint32_t window_offset;
        int32_t half_flag;
    };
    // Top-half set-up, skipped, bottom-half set-up with presentation, skipped, ...
    const step expected[] = {{47, 0, 1}, {47, 0, 1}, {166, half, 0}, {166, half, 0}, {47, 0, 1}};
    for (const step& e : expected) {
        frame_end_handler();
        EXPECT_EQ(monitor_state.first_line, e.first_line);
        EXPECT_EQ(monitor_state.window_lines, 120u);
        EXPECT_EQ(cpc_settings.window_offset, e.window_offset);
        EXPECT_EQ(half_frame_flag, e.half_flag);
        EXPECT_EQ(cpc_settings.line_pointer, cpc_settings.target_pixels + cpc_settings.window_offset);
    }
}

TEST_F(FrameEnd, screenshot_waits_ten_frames_and_the_index_wraps)
{
    char dir_template[] = "/tmp/cpc_shots_XXXXXX";
    const std::string dir = mkdtemp(dir_template);
    std::snprintf(cpc_settings.screenshot_dir, sizeof cpc_settings.screenshot_dir, "%s", dir.c_str());
    cpc_settings.cpc_speed_limiter = 0;
    screenshot_index = 0;
    struct stat st;
    for (int shot = 0; shot < 11; ++shot) {
        screenshot_delay = 10;
        frame_times(9);
        if (shot == 0) {
            EXPECT_NE(stat((dir + "/screenshot_0.png").c_str(), &st), 0) << "not before the 10th frame";
        }
        frame_times(1);
        EXPECT_EQ(screenshot_delay, 0);
    }
    for (int i = 0; i < 10; ++i) EXPECT_EQ(stat((dir + "/screenshot_" + std::to_string(i) + ".png").c_str(), &st), 0);
    EXPECT_NE(stat((dir + "/screenshot_10.png").c_str(), &st), 0);
    EXPECT_EQ(screenshot_index, 1) << "the eleventh screenshot reused index 0";
    std::system(("rm -rf " + dir).c_str());
}

}  // namespace
