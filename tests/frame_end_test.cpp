// The frame-end handler on the virtual clock: pacing, frame skipping, the
// two half-frames of render mode 0, the fps count and delayed screenshots.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "chipset/crtc.h"
#include "chipset/gate_array.h"
#include "chipset/render.h"
#include "host/clock.h"
#include "tests/machine_fixture.h"
#include "core/frame_requests.h"
#include "core/z80.h"
#include "tests/sdl_headless.h"
#include "userdata/game_files.h"
#include "userdata/save_slots.h"
#include "core/machine.h"

namespace {

class FrameEnd : public machine_fixture {
protected:
    void SetUp() override
    {
        if (!boot(2)) GTEST_SKIP() << "CPC ROMs not found in " << rom_dir() << ": skipping";
        frame_requests.skip_counter = 0;
        half_frame_flag = 0;
        frame_requests.screenshot_delay = 0;
        frame_deadline_ms = 1;
        cpc_settings.psp_skip_max_frame = 0;
        cpc_settings.cpc_view_fps = 0;
    }

    // The program clock after each of n frame ends, each closing one standard
    // frame of emulated time (the machine itself is not run).
    static std::vector<uint32_t> frame_times(int n)
    {
        std::vector<uint32_t> times;
        for (int i = 0; i < n; ++i) {
            cpu_tstates += TSTATES_PER_FRAME;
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

// Without the limiter nothing waits for the host, and the virtual clock
// moves by the machine's time: one standard frame (19.968 ms) per frame, so
// a script's 3 s are 3 s of CPC time, not far more (frame skip and the
// halves of render mode 0 included).
TEST_F(FrameEnd, no_limiter_no_waiting_and_no_catch_up_after_a_stall)
{
    cpc_settings.cpc_speed_limiter = 0;
    for (const int mode : {1, 0}) {
        for (const int skip : {0, 2}) {
            SCOPED_TRACE(testing::Message() << "render mode " << mode << " skip " << skip);
            render_target_select(mode);
            cpc_settings.psp_skip_max_frame = skip;
            half_frame_flag = 0;
            frame_times(3);
            const std::vector<uint32_t> t = frame_times(150);  // 3 s of CPC time
            // Frames not yet presented add their time at the next presented one.
            const int unpresented = (skip + 1) * (mode == 0 ? 2 : 1) - 1;
            EXPECT_NEAR(double(t.back() - t.front()), 149 * 19.968, 25.0 + 20.0 * unpresented);
        }
    }
    cpc_settings.psp_skip_max_frame = 0;
    render_target_select(1);
    std::vector<uint32_t> t;

    cpc_settings.cpc_speed_limiter = 50;
    frame_times(3);
    clock_delay_ms(5000);  // the host stalls for five seconds
    t = frame_times(4);
    for (size_t i = 1; i < t.size(); ++i) EXPECT_GE(t[i] - t[i - 1], 20u) << "no burst of unpaced frames";
}

TEST_F(FrameEnd, skipped_frames_add_their_time_to_the_next_presented_one)
{
    render_target_select(1);
    cpc_settings.cpc_speed_limiter = 50;
    cpc_settings.psp_skip_max_frame = 2;
    cpc_settings.cpc_view_fps = 1;
    frame_times(3);
    const std::vector<uint32_t> t = frame_times(9);
    // One presented frame waits for itself and the two skipped ones before
    // it, which return at once: the emulation keeps the CPC's speed.
    for (size_t i = 3; i < t.size(); i += 3) {
        EXPECT_GE(t[i] - t[i - 3], 60u);
        EXPECT_LE(t[i] - t[i - 3], 61u);
        EXPECT_LT(t[i - 1] - t[i - 2], 2u);
    }
    // The fps figure is emulated frames per second, skipped or not.
    frame_times(3 * 60);
    EXPECT_NEAR(fps_value, 50, 1);
}

// A program that sets the CRTC to frames of another length and waits in a
// loop: 50 emulated seconds take 50 seconds of the limiter at 50 (19,968 us
// of CPC time per 20 ms), whatever the frames' length; the fps figure is 50.
TEST_F(FrameEnd, limiter_paces_emulated_time_whatever_the_frame_length)
{
    struct length_case {
        const char* what;
        uint8_t r4, r7, r9;  // vertical total, VSYNC row, scan lines per row - 1
    };
    const length_case cases[] = {
        {"312 lines", 38, 30, 7},
        {"496 lines", 61, 30, 7},
        {"1272 lines (the monitor ends frames by itself)", 105, 30, 11},
        {"8 lines", 0, 0, 7},
    };
    render_target_select(1);
    cpc_settings.cpc_speed_limiter = 50;
    cpc_settings.cpc_view_fps = 1;
    for (const length_case& c : cases) {
        // DI; for each register: LD BC,&BC00+r; OUT (C),C; LD BC,&BD00+v; OUT (C),C; then JR $.
        std::vector<uint8_t> code = {0xF3};
        const uint8_t regs[][2] = {{4, c.r4}, {7, c.r7}, {9, c.r9}, {6, 0}};
        for (const auto& rv : regs) {
            const uint8_t out[] = {0x01, rv[0], 0xBC, 0xED, 0x49, 0x01, rv[1], 0xBD, 0xED, 0x49};
            code.insert(code.end(), out, out + sizeof out);
        }
        code.insert(code.end(), {0x18, 0xFE});
        std::copy(code.begin(), code.end(), ram_base + 0x8000);
        z80_regs.pc = 0x8000;
        run_frames(10);  // the new frames are running
        const uint32_t start_ms = clock_ticks_ms();
        const uint64_t end = cpu_tstates + 50ull * 4000000;
        cpu_run_until(end);
        // 50 s x 20000 / 19968 = 50.08 s
        EXPECT_NEAR(double(clock_ticks_ms() - start_ms), 50080.0, 25.0) << c.what;
        EXPECT_NEAR(fps_value, 50, 1) << c.what;
    }
}

TEST_F(FrameEnd, ultra_mode_alternates_halves)
{
    render_target_select(0);
    cpc_settings.cpc_speed_limiter = 0;
    cpc_settings.psp_skip_max_frame = 1;
    const uint32_t half = render_cursor.pitch_words * 4 * 240 / 2;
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
        EXPECT_EQ(render_cursor.window_offset, e.window_offset);
        EXPECT_EQ(half_frame_flag, e.half_flag);
        EXPECT_EQ(render_cursor.line_pointer, render_cursor.target_pixels + render_cursor.window_offset);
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
        frame_requests.screenshot_delay = 10;
        frame_times(9);
        if (shot == 0) {
            EXPECT_NE(stat((dir + "/screenshot_0.png").c_str(), &st), 0) << "not before the 10th frame";
        }
        frame_times(1);
        EXPECT_EQ(frame_requests.screenshot_delay, 0);
    }
    for (int i = 0; i < 10; ++i) EXPECT_EQ(stat((dir + "/screenshot_" + std::to_string(i) + ".png").c_str(), &st), 0);
    EXPECT_NE(stat((dir + "/screenshot_10.png").c_str(), &st), 0);
    EXPECT_EQ(screenshot_index, 1) << "the eleventh screenshot reused index 0";
    std::system(("rm -rf " + dir).c_str());
}

// Every render mode with every frame skip, through every kind of machine
// reset a user can reach (the menu's reset, a slot load, a disk loaded with
// "Reset on startup", a snapshot): the raster engine draws only inside its
// render target. Under the sanitizer build a write past it fails the run;
// in every build the row pointer stays within the target at each frame end.
TEST_F(FrameEnd, drawing_stays_inside_the_target_through_every_reset)
{
    const std::string disk = std::string(CPC_SHARED_DIR) + "/software/fractoid.dsk";
    const std::string snapshot = std::string(CPC_SHARED_DIR) + "/software/backtro.sna";
    struct stat st;
    if (stat(disk.c_str(), &st) != 0 || stat(snapshot.c_str(), &st) != 0)
        GTEST_SKIP() << "software images not found in " CPC_SHARED_DIR "/software: skipping";
    char dir_template[] = "/tmp/cpc_resets_XXXXXX";
    const std::string dir = mkdtemp(dir_template);
    const std::string saved_dir = cpc_settings.save_dir;
    std::snprintf(cpc_settings.save_dir, sizeof cpc_settings.save_dir, "%s", dir.c_str());
    cpc_settings.cpc_speed_limiter = 0;
    cpc_settings.cpc_reset_load_disk = 1;

    struct reset_kind {
        const char* name;
        bool (*run)(const std::string& disk, const std::string& snapshot);
    };
    const reset_kind resets[] = {
        {"Reset CPC", [](const std::string&, const std::string&) { machine_reset(); return true; }},
        {"Load Slot", [](const std::string&, const std::string&) { return slot_save(0) == 0 && slot_snapshot_load(0) == 0; }},
        {"Load Disk A", [](const std::string& d, const std::string&) { return disk_load(d.c_str(), 'A', 0) == 0; }},
        {"snapshot", [](const std::string&, const std::string& s) { return snapshot_load(s.c_str(), 0) == 0; }},
    };
    // The row pointer at a frame end lies on one of the target's rows.
    auto inside = [] {
        const uint8_t* first = render_cursor.target_pixels;
        const uint8_t* row = render_cursor.line_pointer;
        return first && row >= first && row < first + size_t(render_target->h) * render_target->pitch;
    };
    for (int mode = 0; mode <= 2; ++mode) {
        for (int32_t skip : {0, 1, 25}) {
            for (const reset_kind& reset : resets) {
                SCOPED_TRACE(std::string(reset.name) + ", render mode " + std::to_string(mode) + ", skip " +
                             std::to_string(skip));
                render_target_select(mode);
                cpc_settings.psp_skip_max_frame = skip;
                frame_requests.skip_counter = 0;
                half_frame_flag = 0;
                run_frames(3);  // render mode 0 is then between its halves
                ASSERT_TRUE(reset.run(disk, snapshot));
                for (int frame = 0; frame < 60; ++frame) {
                    run_frames(1);
                    ASSERT_TRUE(inside()) << "frame " << frame;
                }
            }
        }
    }
    cpc_settings.psp_skip_max_frame = 0;
    std::snprintf(cpc_settings.save_dir, sizeof cpc_settings.save_dir, "%s", saved_dir.c_str());
    std::system(("rm -rf " + dir).c_str());
}

}  // namespace
