// Rewind: the ring of machine states. In process, on the booted machine:
// every state stepped back to comes back exactly (its RAM and the tape
// deck's place), through eviction by the memory bound and the arena's wrap,
// the oldest one stays, a disk change restarts the ring, the setting at 0
// frees it, and over 10 minutes of a game in play the memory stays within its
// bound. Through the real program: a BASIC line typed after a moment is gone
// after rewinding past it and the machine runs on from there, showing the
// older pictures while the button is held; and a rewind stops at a disk load.
#include <gtest/gtest.h>

#include <SDL/SDL.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "chipset/gate_array.h"
#include "chipset/io.h"
#include "controls/desktop_keys.h"
#include "controls/key_mapping.h"
#include "host/buttons.h"
#include "core/settings.h"
#include "core/z80.h"
#include "host/clock.h"
#include "storage/disk.h"
#include "storage/snapshot.h"
#include "storage/tape.h"
#include "tests/machine_fixture.h"
#include "tests/sdl_headless.h"
#include "tests/us_keyboard.h"
#include "tests/program_run.h"
#include "userdata/rewind.h"

namespace {

class Rewind : public machine_fixture {
protected:
    void TearDown() override
    {
        rewind_release();
        tape_deck = tape_deck_record{};
    }

    // One store: the RAM as given, the deck at block k, the interval passed.
    static void store_state(const std::vector<uint8_t>& ram, uint32_t k)
    {
        std::memcpy(ram_base, ram.data(), ram.size());
        tape_deck.block = k;
        cpu_tstates += REWIND_INTERVAL_TSTATES;
        rewind_frame(false);
    }

    // One frame end with the button held, a step's time after the last.
    static void held_step()
    {
        clock_delay_ms(REWIND_STEP_MS);
        rewind_frame(true);
    }
};

TEST_F(Rewind, EveryStateComesBackExactlyAndTheMemoryStaysBounded)
{
    SKIP_WITHOUT_ROMS(boot(2));
    run_frames(50);
    cpc_settings.rewind_seconds = 60;
    rewind_release();
    const size_t ram_bytes = size_t(cpc_settings.ram_size) * 1024;
    // Two states in three rewrite the whole RAM (a difference as large as
    // the state); the third changes a few hundred bytes.
    std::mt19937 random(29);
    std::vector<std::vector<uint8_t>> rams;
    std::vector<uint8_t> ram(ram_base, ram_base + ram_bytes);
    constexpr uint32_t STORED = 200;
    for (uint32_t k = 0; k < STORED; ++k) {
        if (k % 3 != 0) {
            for (uint8_t& b : ram) b = uint8_t(random());
        } else {
            for (int i = 0; i < 300; ++i) ram[random() % ram_bytes] = uint8_t(random());
        }
        rams.push_back(ram);
        store_state(ram, k);
        const rewind_figures f = rewind_figures_get();
        ASSERT_LE(f.reserved_bytes, REWIND_MEMORY_MAX) << k;
        ASSERT_LE(f.changes_bytes, f.reserved_bytes) << k;
        ASSERT_LE(f.states, uint32_t(60 * REWIND_STATES_PER_SECOND + 1)) << k;
    }
    const rewind_figures full = rewind_figures_get();
    EXPECT_LT(full.states, 121u) << "the memory bound, not the count, limits these states";
    EXPECT_GT(full.states, 40u);

    // Held: the newest first, then one older per step, each exactly.
    keyboard_matrix[5] &= uint8_t(~0x80);  // SPACE down before the rewind
    for (uint32_t s = 0; s < full.states; ++s) {
        if (s == 0) rewind_frame(true);
        else held_step();
        const uint32_t k = STORED - 1 - s;
        ASSERT_TRUE(rewind_active());
        ASSERT_EQ(std::memcmp(ram_base, rams[k].data(), ram_bytes), 0) << "state " << k;
        ASSERT_EQ(tape_deck.block, k);
    }
    // At the oldest it stays.
    const uint32_t oldest = STORED - full.states;
    for (int i = 0; i < 3; ++i) held_step();
    EXPECT_EQ(std::memcmp(ram_base, rams[oldest].data(), ram_bytes), 0);
    EXPECT_EQ(rewind_figures_get().states, 1u);
    EXPECT_EQ(rewind_figures_get().steps_back, full.states - 1);
    // Let go: the game resumes from there with every key up, and the ring
    // grows again from that state.
    rewind_frame(false);
    EXPECT_FALSE(rewind_active());
    for (int row = 0; row < 10; ++row) EXPECT_EQ(keyboard_matrix[row], 0xFF) << row;
    store_state(rams[5], 5);
    EXPECT_EQ(rewind_figures_get().states, 2u);
    rewind_frame(true);
    held_step();
    EXPECT_EQ(std::memcmp(ram_base, rams[oldest].data(), ram_bytes), 0);
    rewind_frame(false);
}

// A disk written (or inserted) restarts the ring; a state count follows the
// setting; the setting at 0 frees everything.
TEST_F(Rewind, DiskChangesAndTheSettingRestartTheRing)
{
    SKIP_WITHOUT_ROMS(boot(2));
    run_frames(50);
    cpc_settings.rewind_seconds = 10;
    rewind_release();
    std::vector<uint8_t> ram(ram_base, ram_base + size_t(cpc_settings.ram_size) * 1024);
    for (uint32_t k = 0; k < 30; ++k) {
        ram[k] = uint8_t(k);
        store_state(ram, k);
    }
    EXPECT_EQ(rewind_figures_get().states, 21u) << "10 s: 20 older states and the newest";
    ++disk_change_count;  // what the controller does at a write
    rewind_frame(false);
    EXPECT_EQ(rewind_figures_get().states, 1u) << "restarted at the change";
    // Held now: nothing older than the change comes back.
    rewind_frame(true);
    held_step();
    held_step();
    EXPECT_EQ(ram_base[29], 29);
    EXPECT_EQ(ram_base[28], 28);
    rewind_frame(false);
    cpc_settings.rewind_seconds = 0;
    rewind_frame(false);
    EXPECT_EQ(rewind_figures_get().reserved_bytes, 0u);
    EXPECT_EQ(rewind_figures_get().states, 0u);
    cpc_settings.rewind_seconds = 60;
}

// Ten minutes of a game in play, states stored every half second: the ring
// never holds more than its bound and keeps its 60 s.
TEST_F(Rewind, TenMinutesOfPlayStayWithinTheBound)
{
    SKIP_WITHOUT_ROMS(boot(2));
    const std::string game = std::string(CPC_SHARED_DIR) + "/software/backtro.sna";
    struct stat st;
    if (stat(game.c_str(), &st) != 0) GTEST_SKIP() << game << " not found";
    cpc_settings.rewind_seconds = 60;
    rewind_release();
    ASSERT_EQ(snapshot_file_load(game.c_str()), SNAPSHOT_OK);
    rewind_clear();
    size_t most = 0;
    uint32_t most_states = 0;
    constexpr int FRAMES = 10 * 60 * 50;
    for (int frame = 0; frame < FRAMES; frame += 25) {
        run_frames(25);
        const rewind_figures f = rewind_figures_get();
        ASSERT_LE(f.reserved_bytes, REWIND_MEMORY_MAX) << frame;
        ASSERT_LE(f.states, 121u) << frame;
        if (f.changes_bytes > most) most = f.changes_bytes;
        if (f.states > most_states) most_states = f.states;
    }
    EXPECT_EQ(most_states, 121u) << "60 s of states";
    std::printf("rewind: 10 min of backtro, at most %zu bytes of changes in %u states, %zu reserved\n", most,
                most_states, rewind_figures_get().reserved_bytes);
}

// The rewind button: R+A on the console's buttons, Home on the desktop's
// keyboard in both of its modes; while it is held the ring steps back and the
// sound device is paused, and it plays again once let go.
TEST_F(Rewind, RAndAOrHomeHoldTheRewindWithTheSoundPaused)
{
    SKIP_WITHOUT_ROMS(boot(2));
    controls_reset();
    cpc_settings.snd_enabled = 1;
    cpc_settings.fast_loading = 0;
    cpc_settings.rewind_seconds = 60;
    run_frames(200);
    auto push = [](SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 0); };
    auto audio_paused = [] { return SDL_GetAudioStatus() == SDL_AUDIO_PAUSED; };
    struct way {
        const char* what;
        std::function<void(bool)> hold;
    };
    const way ways[] = {
        {"R+A",
         [&](bool down) {
             if (down) {
                 push_joy_button(SDL_JOYBUTTONDOWN, JOY_BUTTON_RTRIGGER);
                 run_frames(1);
                 push_joy_button(SDL_JOYBUTTONDOWN, JOY_BUTTON_A);
             } else {
                 push_joy_button(SDL_JOYBUTTONUP, JOY_BUTTON_A);
                 push_joy_button(SDL_JOYBUTTONUP, JOY_BUTTON_RTRIGGER);
             }
         }},
        {"Home", [&](bool down) { push(us_key_event(SDLK_HOME, 0, down, KMOD_NONE)); }},
        {"Home, keys typing on the CPC",
         [&](bool down) {
             keyboard_types_cpc = true;
             push(us_key_event(SDLK_HOME, 0, down, KMOD_NONE));
         }},
    };
    for (const way& w : ways) {
        SCOPED_TRACE(w.what);
        run_frames(100);
        EXPECT_FALSE(rewind_active());
        w.hold(true);
        run_frames(30);
        EXPECT_TRUE(rewind_active());
        EXPECT_GE(rewind_figures_get().steps_back, 1u);
        EXPECT_TRUE(audio_paused());
        w.hold(false);
        run_frames(3);
        EXPECT_FALSE(rewind_active());
        EXPECT_FALSE(audio_paused());
        keyboard_types_cpc = false;
    }
}

// A BASIC session: line 10, then later line 20; rewinding past the moment
// line 20 was typed shows the older pictures while held, and after letting
// go line 20 is gone and the machine runs on: line 30 goes in after 10.
TEST(RewindProgram, ALineTypedAfterAMomentIsGoneAfterRewindingPastIt)
{
    if (!program_run::exists(program_run::roms() + "/cpc6128.rom")) GTEST_SKIP() << "CPC ROMs not found";
    program_run p;
    const std::string script =
        "2000 type 10 REM FIRST\\n\n"
        "10000 type 20 REM SECOND\\n\n"
        "13500 screentext before.txt\n"
        "14000 rewind 3000\n"
        "16500 screentext during.txt\n"
        "18000 type 30 REM THIRD\\n\n"
        "22000 type LIST\\n\n"
        "25000 screentext after.txt\n"
        "25100 quit\n";
    ASSERT_EQ(p.run(script), 0) << p.output();
    EXPECT_TRUE(text_has_line(p.file("before.txt"), "20 REM SECOND")) << p.file("before.txt");
    EXPECT_TRUE(text_has_line(p.file("during.txt"), "10 REM FIRST")) << p.file("during.txt");
    EXPECT_EQ(p.file("during.txt").find("20 REM"), std::string::npos) << "an older picture:\n" << p.file("during.txt");
    const std::string after = p.file("after.txt");
    const size_t list = after.find("LIST");
    ASSERT_NE(list, std::string::npos) << after;
    const std::string listed = after.substr(list);
    EXPECT_NE(listed.find("10 REM FIRST"), std::string::npos) << after;
    EXPECT_NE(listed.find("30 REM THIRD"), std::string::npos) << after;
    EXPECT_EQ(after.find("SECOND"), std::string::npos) << after;
}

// A disk load starts the ring again: rewinding for longer than the time
// since the load stops at it. The program typed before the load never comes
// back; the CPC just reset by the load boots on to an empty BASIC.
TEST(RewindProgram, ARewindStopsAtADiskLoad)
{
    if (!program_run::exists(program_run::roms() + "/cpc6128.rom")) GTEST_SKIP() << "CPC ROMs not found";
    const std::string disk = program_run::software("fractoid.dsk");
    if (!program_run::exists(disk)) GTEST_SKIP() << disk << " not found";
    program_run p;
    const std::string script =
        "2000 type 10 REM OLD\\n\n"
        "7000 disk A " + disk + "\n"
        "11000 rewind 5000\n"
        "17000 type LIST\\n\n"
        "20000 screentext after.txt\n"
        "20100 quit\n";
    ASSERT_EQ(p.run(script), 0) << p.output();
    const std::string after = p.file("after.txt");
    EXPECT_TRUE(text_has_line(after, "Ready")) << after;
    EXPECT_NE(after.find("LIST"), std::string::npos) << after;
    EXPECT_EQ(after.find("REM OLD"), std::string::npos) << after;
}

}  // namespace
