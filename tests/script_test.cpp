// The script runner: parsing (a valid file, each error with its line number,
// exit status 2 at start-up), scripted buttons reaching buttons_poll through
// SDL's queue at their virtual times, the file commands, quit, and the same
// script giving the same run twice.
#include <gtest/gtest.h>

#include "tests/sdl_headless.h"

#include <SDL/SDL.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "host/buttons.h"
#include "host/clock.h"
#include "host/draw.h"
#include "app/script.h"

namespace {

// The test's own directory: made by the fixture, removed with what is in it.
std::string scratch_dir;

std::string temp_path(const char* name)
{
    return scratch_dir + "/" + name;
}

// The temporary stream is destroyed at the end of its statement, so the text is flushed and the
// file closed before the path is returned. Binary mode keeps the bytes as given, and an existing
// file of that name is overwritten, which lets a loop reuse one name.
std::string write_file(const char* name, const std::string& text)
{
    const std::string path = temp_path(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// A file that cannot be opened reads as an empty string, so comparing two results does not show
// that either file exists.
std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The temporary path string lives until the call returns, so the pointer from c_str() stays valid
// while the script is read. The result is the loader's own: 0 for a good script, SCRIPT_FAILED
// otherwise.
int load(const char* name, const std::string& text)
{
    return script_load_file(write_file(name, text).c_str());
}

// The script, the button state, the volume and the environment are global to the process, so the
// fixture resets them before each test and clears the script and its hook afterwards.
class Script : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A re-executed death-test child exits inside the test: it makes no
        // directory it could not remove.
        if (GTEST_FLAG_GET(internal_run_death_test).empty()) {
            // mkdtemp writes the chosen name over the X's, so the template has to be a writable
            // array and not a pointer to a literal.
            char dir_template[] = "/tmp/cpc_script_XXXXXX";
            ASSERT_NE(mkdtemp(dir_template), nullptr);
            scratch_dir = dir_template;
        }
        headless_sdl_setup();
        // A fatal assertion in a helper returns from the helper alone, so SetUp has to check for
        // the failure itself before going on.
        if (HasFatalFailure()) return;
        // A value inherited from the caller's shell would otherwise be seen by script_start.
        unsetenv("CPC_SCRIPT");
        script_clear();
        buttons_reset();
        button_event_source = script_poll;  // as program_setup does
        // The volume outlives a test that changes it, and later tests compare against the initial
        // value.
        master_volume = MASTER_VOLUME_INITIAL;
    }
    void TearDown() override
    {
        script_clear();
        button_event_source = nullptr;
        unsetenv("CPC_SCRIPT");
        // The name is empty when SetUp made no directory, either in a re-executed child or because
        // mkdtemp failed; TearDown still runs after a failed SetUp.
        if (!scratch_dir.empty()) {
            EXPECT_EQ(std::system(("rm -rf '" + scratch_dir + "'").c_str()), 0);
        }
        scratch_dir.clear();
    }
};

// One row per action: when, what, and its argument.
std::string describe_actions()
{
    std::string out;
    for (const script_action& a : script_state.actions)
        out += std::to_string(a.time_ms) + " " + script_command_name(a.command) + " " +
               std::to_string(a.number) + " '" + a.text + "' @" + std::to_string(a.line) + "\n";
    return out;
}

TEST_F(Script, ParsesEveryCommandSkippingCommentsAndBlankLines)
{
    ASSERT_EQ(load("valid.txt",
                   "# a comment\n"
                   "\n"
                   "   \t\n"
                   "100 press A\r\n"
                   "  # indented comment\n"
                   "150\ttap up_left\n"
                   "250 release A\n"
                   "250 press START  \n"
                   "300 screenshot out dir/shot 1.png  \n"
                   "300 screentext screen.txt\n"
                   "400 quit\n"
                   "400 QUIT 7\n"),
              0);
    // The number column holds the button for press, tap and release, the status for quit, and 0
    // for the file commands. A tap yields two rows with the same line number: 150 and 150 + 100 =
    // 250. A file name keeps its inner blanks and loses the trailing ones.
    EXPECT_EQ(describe_actions(),
              "100 press 12 '' @4\n"
              "150 tap 1 '' @6\n"
              "250 release 1 '' @6\n"   // the tap's release, 100 ms later, before line 7
              "250 release 12 '' @7\n"
              "250 press 9 '' @8\n"
              "300 screenshot 0 'out dir/shot 1.png' @9\n"
              "300 screentext 0 'screen.txt' @10\n"
              "400 quit 0 '' @11\n"
              "400 quit 7 '' @12\n");
}

TEST_F(Script, EveryErrorNamesItsLineAndLoadsNothing)
{
    struct row { const char* text; const char* message; };
    // 4294967296 is 2^32, one more than a 32-bit time can hold. The '1O0' row has a letter O in
    // the middle. Going back from 500 to 200 is an error, while equal times are accepted, as the
    // valid script above shows.
    const row rows[] = {
        {"0 press A\n# ok\n10 jump\n", "CPC_SCRIPT line 3: unknown command 'jump'\n"},
        {"0 press FIRE\n", "CPC_SCRIPT line 1: unknown button 'FIRE'\n"},
        {"0 press\n", "CPC_SCRIPT line 1: 'press' needs a button name\n"},
        {"0 tap A B\n", "CPC_SCRIPT line 1: unexpected 'B' after the button name\n"},
        {"\n1O0 press A\n", "CPC_SCRIPT line 2: bad time '1O0' (milliseconds expected)\n"},
        {"-5 press A\n", "CPC_SCRIPT line 1: bad time '-5' (milliseconds expected)\n"},
        {"4294967296 press A\n", "CPC_SCRIPT line 1: bad time '4294967296' (milliseconds expected)\n"},
        {"500 press A\n200 release A\n", "CPC_SCRIPT line 2: time 200 is before the previous line's 500\n"},
        {"100\n", "CPC_SCRIPT line 1: command missing after the time\n"},
        {"0 screenshot\n", "CPC_SCRIPT line 1: 'screenshot' needs a file name\n"},
        {"0 screentext   \n", "CPC_SCRIPT line 1: 'screentext' needs a file name\n"},
        {"0 quit 256\n", "CPC_SCRIPT line 1: bad exit status '256' (0..255)\n"},
        {"0 quit now\n", "CPC_SCRIPT line 1: bad exit status 'now' (0..255)\n"},
        {"0 save 5\n", "CPC_SCRIPT line 1: 'save' needs a slot 0..4, got '5'\n"},
        {"0 load\n", "CPC_SCRIPT line 1: 'load' needs a slot 0..4, got ''\n"},
        {"0 load 12\n", "CPC_SCRIPT line 1: 'load' needs a slot 0..4, got '12'\n"},
        {"0 save -1\n", "CPC_SCRIPT line 1: 'save' needs a slot 0..4, got '-1'\n"},
        {"0 type\n", "CPC_SCRIPT line 1: 'type' needs a file name\n"},
        {"0 disk A\n", "CPC_SCRIPT line 1: 'disk' needs a drive (A or B) and a file name\n"},
        {"0 hosttext\n", "CPC_SCRIPT line 1: 'hosttext' needs a file name\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        testing::internal::CaptureStderr();
        EXPECT_EQ(load("bad.txt", r.text), SCRIPT_FAILED);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), r.message);
        // Some rows, such as the first, have a good command ahead of the bad one; that earlier
        // action must not stay loaded either.
        EXPECT_TRUE(script_state.actions.empty());
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(script_load_file("/nonexistent/script.txt"), SCRIPT_FAILED);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "CPC_SCRIPT: cannot open '/nonexistent/script.txt'\n");
    testing::internal::CaptureStderr();
    // Opening a directory for reading can succeed on Linux, so this case is separate from the
    // missing file and has its own message.
    EXPECT_EQ(script_load_file("/tmp"), SCRIPT_FAILED);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "CPC_SCRIPT: '/tmp' is not a file\n");
}

TEST_F(Script, StartUpExitsWithStatusTwoOnABadScript)
{
    setenv("CPC_SCRIPT", write_file("start_bad.txt", "0 press A\n\n5 jump\n").c_str(), 1);
    // EXPECT_EXIT runs the statement in a child process, so the exit does not end the test run;
    // the pattern is matched against the child's stderr.
    EXPECT_EXIT(script_start(), ::testing::ExitedWithCode(2), "CPC_SCRIPT line 3: unknown command 'jump'");
    setenv("CPC_SCRIPT", temp_path("missing.txt").c_str(), 1);
    EXPECT_EXIT(script_start(), ::testing::ExitedWithCode(2), "cannot open");

    setenv("CPC_SCRIPT", write_file("start_good.txt", "7 tap A\n").c_str(), 1);
    script_start();
    // One tap line counts as two actions, the tap and its release.
    EXPECT_EQ(script_state.actions.size(), 2u);
    unsetenv("CPC_SCRIPT");
    script_start();   // no script: nothing to do
    EXPECT_TRUE(script_state.actions.empty());
}

// Polls once per virtual millisecond until `end_ms`, recording each change of
// the reported mask as "<ms> <mask>".
std::string run_until(uint32_t end_ms)
{
    std::string changes;
    // Starting from an empty mask means that nothing is recorded until a button is first seen
    // down.
    button_mask last = 0;
    button_sample s{};
    while (clock_ticks_ms() < end_ms) {
        buttons_poll(s);
        if (s.buttons != last) {
            changes += std::to_string(clock_ticks_ms()) + " " + std::to_string(s.buttons) + "\n";
            last = s.buttons;
        }
        // This moves the virtual clock on by one millisecond, so the loop gets through 600 ms
        // without waiting for real time.
        clock_delay_ms(1);
    }
    return changes;
}

TEST_F(Script, ScriptedButtonsReachThePollAtTheirTimesThroughSdl)
{
    // The tests share one process and one clock, which may already have advanced, so script times
    // are offsets from now. With t0 at 10, at(100) gives "110".
    const uint32_t t0 = clock_ticks_ms() + 10;
    const auto at = [t0](uint32_t ms) { return std::to_string(t0 + ms); };
    ASSERT_EQ(load("buttons.txt", at(100) + " press A\n" + at(150) + " press up_left\n" +
                                      at(200) + " release A\n" + at(300) + " release UP_LEFT\n" +
                                      at(400) + " tap VOLUME_UP\n"),
              0);
    // The script does not touch button state by itself: only through SDL's queue.
    SDL_PumpEvents();
    SDL_Event e;
    // SDL_PEEKEVENT leaves the queue as it is, and a result of 0 means that loading alone posted
    // nothing.
    EXPECT_EQ(SDL_PeepEvents(&e, 1, SDL_PEEKEVENT, SDL_ALLEVENTS), 0);

    // The last event is the tap's release at 400 + 100 = 500, so running to 600 leaves room to
    // catch unexpected changes.
    const std::string changes = run_until(t0 + 600);
    // Each change is seen by the first poll at or after its time (one poll per ms).
    std::istringstream lines(changes);
    // A diagonal sets two direction bits at once. Releasing A at 200 therefore leaves both up and
    // left held until their own release at 300.
    const struct { uint32_t ms; button_mask mask; } expected[] = {
        {100, BUTTON_A},
        {150, BUTTON_A | BUTTON_UP | BUTTON_LEFT},
        {200, BUTTON_UP | BUTTON_LEFT},
        {300, 0},
        {400, BUTTON_VOLUME_UP},
        {500, 0},
    };
    for (const auto& x : expected) {
        uint32_t ms = 0;
        button_mask mask = 0;
        ASSERT_TRUE(lines >> ms >> mask) << changes;
        EXPECT_GE(ms, t0 + x.ms) << changes;
        EXPECT_LE(ms, t0 + x.ms + 2) << changes;
        EXPECT_EQ(mask, x.mask) << changes;
    }
    std::string extra;
    EXPECT_FALSE(lines >> extra) << "unexpected extra changes:\n" << changes;
    EXPECT_EQ(master_volume_get(), MASTER_VOLUME_INITIAL + 2);   // a 100 ms tap: one step
    // The index of the next action has reached the end, so the tap's added release was consumed
    // too.
    EXPECT_EQ(script_state.next, script_state.actions.size());
}

TEST_F(Script, ScreenshotAndScreenTextWriteTheirFiles)
{
    SDL_Surface* saved = screen_surface;
    screen_surface = SDL_GetVideoSurface();
    const std::string png = temp_path("shot.png");
    const std::string text = temp_path("screen.txt");
    std::remove(png.c_str());
    std::remove(text.c_str());
    // Both actions are due at the current time, so a single poll is enough to run them.
    const uint32_t t = clock_ticks_ms();
    ASSERT_EQ(load("files.txt", std::to_string(t) + " screenshot " + png + "\n" + std::to_string(t) +
                                    " screentext " + text + "\n"),
              0);
    button_sample s{};
    buttons_poll(s);
    // The global is put back before the checks, so a failing one cannot leave it changed for later
    // tests.
    screen_surface = saved;
    // These eight bytes are the PNG signature. If the file is missing, the string is empty and the
    // comparison fails without an exception.
    EXPECT_EQ(read_file(png).substr(0, 8), "\x89PNG\r\n\x1a\n");
    std::ifstream in(text);
    EXPECT_TRUE(in.good()) << "screentext wrote no file";

    testing::internal::CaptureStderr();
    // Loading succeeds because the path is not tried until the action runs; the error appears
    // during the poll and still names the script line.
    ASSERT_EQ(load("nowhere.txt", std::to_string(clock_ticks_ms()) + " screentext /nonexistent/x.txt\n"), 0);
    buttons_poll(s);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "CPC_SCRIPT line 1: cannot write '/nonexistent/x.txt'\n");
}

TEST_F(Script, QuitLeavesWithItsStatusThroughTheNormalExitPath)
{
    EXPECT_EXIT(
        {
            std::atexit([] { std::fputs("atexit handler ran\n", stderr); });
            const uint32_t t = clock_ticks_ms() + 50;
            load("quit.txt", std::to_string(t) + " quit 3\n");
            run_until(t + 100);
            std::exit(9);   // not reached
        },
        ::testing::ExitedWithCode(3), "atexit handler ran");
    // A quit without a number gives status 0. Its time has already passed, and it has to take
    // effect from inside a blocking wait as well as from a plain poll.
    EXPECT_EXIT(
        {
            load("quit0.txt", "0 quit\n");
            button_sample s{};
            buttons_wait_any(s);
        },
        ::testing::ExitedWithCode(0), "");
}

// A script that holds buttons across the volume repeat and waits in
// buttons_wait_any / buttons_wait_release, as menus do; the trace is every
// poll's time stamp and mask changes, written to a file.
void scripted_trace_run(const char* trace_path)
{
    // The quit at 1200 is what ends the endless loop below. The volume key is held from 200 to
    // 860, long enough to repeat.
    load("trace.txt",
         "20 tap START\n"
         "200 press VOLUME_DOWN\n"
         "860 release VOLUME_DOWN\n"
         "900 press DOWN_RIGHT\n"
         "950 release DOWN_RIGHT\n"
         "1200 quit 0\n");
    std::FILE* f = std::fopen(trace_path, "w");
    button_sample s{};
    for (;;) {
        buttons_wait_any(s);
        // The "any" lines carry time, mask and volume, the "release" lines time and volume without
        // a mask; the test that parses the trace depends on this layout.
        std::fprintf(f, "any %u %u %d\n", s.time_us, s.buttons, master_volume_get());
        buttons_wait_release(s);
        std::fprintf(f, "release %u %d\n", s.time_us, master_volume_get());
        std::fflush(f);
    }
}

TEST_F(Script, TheSameScriptGivesTheSameRunInFreshProcesses)
{
    // Each run re-executes this test binary, so its virtual clock starts at 0.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    // The "fast" style forks the running process and would copy a clock that earlier tests have
    // moved on.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Names without the process id: the re-executed child computes them too.
    const std::string first = testing::TempDir() + "cpc_script_trace1.txt";
    const std::string second = testing::TempDir() + "cpc_script_trace2.txt";
    EXPECT_EXIT(scripted_trace_run(first.c_str()), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(scripted_trace_run(second.c_str()), ::testing::ExitedWithCode(0), "");
    const std::string a = read_file(first);
    // Two missing traces would both read as empty and compare equal, so the first must be shown to
    // have content.
    EXPECT_NE(a.find("any "), std::string::npos) << a;
    EXPECT_EQ(a, read_file(second));
    std::remove(first.c_str());
    std::remove(second.c_str());
    GTEST_FLAG_SET(death_test_style, style);
    // START, then the held volume key (five steps in 0.66 s: 50 -> 40), then the diagonal.
    std::istringstream lines(a);
    std::string kind;
    uint32_t time_us = 0, mask = 0;
    int volume = 0;
    ASSERT_TRUE(lines >> kind >> time_us >> mask >> volume) << a;
    EXPECT_EQ(mask, BUTTON_START);
    EXPECT_EQ(volume, 50);
    ASSERT_TRUE(lines >> kind >> time_us >> volume) << a;
    EXPECT_EQ(kind, "release");
    ASSERT_TRUE(lines >> kind >> time_us >> mask >> volume) << a;
    EXPECT_EQ(mask, BUTTON_VOLUME_DOWN);
    // The wait returns on the press, after one step of 2: 50 - 2 = 48. The four repeats before the
    // release take it to 48 - 8 = 40.
    EXPECT_EQ(volume, 48);
    ASSERT_TRUE(lines >> kind >> time_us >> volume) << a;
    EXPECT_EQ(volume, 40);
    ASSERT_TRUE(lines >> kind >> time_us >> mask >> volume) << a;
    EXPECT_EQ(mask, BUTTON_DOWN | BUTTON_RIGHT);
}

}  // namespace
