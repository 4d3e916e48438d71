// Nothing a program does can freeze the emulator: hostile snapshots (every
// CRTC register 0xFF, random headers and RAM) loaded into the real program
// still let a scripted quit through within a few seconds, and SIGTERM or
// SIGINT end it through exit (so the exit handlers run) from a frozen CRTC,
// from a wait for a button and from the frame handler.
//
// The program runs headless on the virtual clock in a program_run directory,
// started with fork and exec so that a run that hangs can be timed out and
// killed instead of hanging the test. The ROMs of ../shared are used when
// present, stand-ins otherwise (the snapshots replace the machine anyway).
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/startup.h"
#include "host/buttons.h"
#include "tests/program_run.h"

namespace {

using bytes = std::vector<uint8_t>;

constexpr int RUN_TIMEOUT_MS = 10000;  // wall time; a healthy run takes well under a second
constexpr int HEADER_SIZE = 256;

// A version 3 snapshot of 64 KB for the 6128, from scratch: both ROMs off,
// interrupts off, the RAM all NOPs, and every CRTC register 0xFF.
bytes crtc_ff_snapshot()
{
    bytes s(HEADER_SIZE + 64 * 1024, 0);
    std::memcpy(s.data(), "MV - SNA", 8);
    s[0x10] = 3;     // version
    s[0x40] = 0x8D;  // mode 1, lower and upper ROM off: nothing reprograms the CRTC
    s[0x41] = 0xC0;
    s[0x59] = 0x82;  // PPI mode word of the firmware
    std::memset(&s[0x43], 0xFF, 18);
    s[0x6B] = 64;    // dump size in KB
    s[0x6D] = 2;     // CPC 6128
    return s;
}

// Random header bytes (magic, version, dump size and model kept loadable) and
// random RAM: the Z80 runs whatever they make of it.
bytes random_snapshot(std::mt19937& rng)
{
    bytes s = crtc_ff_snapshot();
    for (size_t i = 0x11; i < s.size(); ++i) s[i] = uint8_t(rng());
    s[0x6B] = 64;
    s[0x6C] = 0;
    s[0x6D] = 2;
    return s;
}

// The real program, started in the background in a program_run directory.
struct background_run {
    program_run dir;
    pid_t pid = -1;

    // Stand-in ROMs where ../shared has none: bytes of 1 (type 1, no AMSDOS header).
    background_run()
    {
        const auto stand_in = [&](const char* name, size_t size) {
            const std::string path = dir.dir + "/rom/" + name;
            if (!program_run::exists(path)) std::ofstream(path, std::ios::binary) << std::string(size, '\1');
        };
        stand_in("cpc6128.rom", 32 * 1024);
        stand_in("amsdos.rom", 16 * 1024);
    }
    ~background_run()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    void start(const std::string& script)
    {
        std::ofstream(dir.dir + "/script.txt") << script;
        pid = fork();
        if (pid != 0) return;
        if (chdir(dir.dir.c_str()) != 0) _exit(127);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("CPC_CLOCK", "virtual", 1);
        setenv("CPC_SCRIPT", "script.txt", 1);
        if (!std::freopen("out.txt", "w", stdout) || !std::freopen("out.txt", "a", stderr)) _exit(127);
        // Through the shell, which puts the cross build's emulator (if any)
        // in front; exec keeps pid the program's own process.
        execl("/bin/sh", "sh", "-c", "exec " CPC_RUN_PREFIX " " CPC_EXECUTABLE, static_cast<char*>(nullptr));
        _exit(127);
    }

    // The exit status once the program exits within timeout_ms; -1 when it
    // did not (it is killed), -2 when a signal ended it.
    int wait_exit(int timeout_ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        int status = 0;
        for (;;) {
            const pid_t done = waitpid(pid, &status, WNOHANG);
            if (done == pid) break;
            if (std::chrono::steady_clock::now() > end) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    }

    void write(const char* name, const bytes& b) const
    {
        std::ofstream(dir.dir + "/" + name, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), long(b.size()));
    }
};

// Every hostile snapshot still lets the scripted quit through.
TEST(NoFreeze, HostileSnapshotsAnswerAScriptedQuit)
{
    std::vector<std::pair<std::string, bytes>> rows = {{"all CRTC registers 0xFF", crtc_ff_snapshot()}};
    std::mt19937 rng(20240611);
    for (int i = 0; i < 10; ++i) rows.emplace_back("random header and RAM " + std::to_string(i), random_snapshot(rng));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.first);
        background_run run;
        ASSERT_FALSE(run.dir.dir.empty());
        run.write("hostile.sna", row.second);
        run.start("100 snapshot hostile.sna\n1500 quit\n");
        EXPECT_EQ(run.wait_exit(RUN_TIMEOUT_MS), 0) << run.dir.output();
        EXPECT_EQ(run.dir.output().find("not loaded"), std::string::npos) << run.dir.output();
    }
}

// SIGTERM and SIGINT reach a program whose CRTC gives no frames of its own.
TEST(NoFreeze, QuitSignalsEndAFrozenProgramThroughExit)
{
    for (const int signal_number : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal_number));
        background_run run;
        ASSERT_FALSE(run.dir.dir.empty());
        run.write("frozen.sna", crtc_ff_snapshot());
        run.start("100 snapshot frozen.sna\n200 screentext loaded.txt\n");
        // Signalled once the snapshot has been loaded and the program runs on with it.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(RUN_TIMEOUT_MS);
        while (!program_run::exists(run.dir.dir + "/loaded.txt") && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(program_run::exists(run.dir.dir + "/loaded.txt")) << run.dir.output();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_EQ(kill(run.pid, signal_number), 0);
        EXPECT_EQ(run.wait_exit(RUN_TIMEOUT_MS), 0) << run.dir.output();
    }
}

void exit_marker() { std::fputs("exit handler ran\n", stderr); }

// In process, in a child: the signal only sets the flag; the next wait for a
// button, or the next frame end, leaves through exit and its handlers. A
// second signal before that ends the program the default way.
TEST(NoFreezeDeathTest, QuitSignalLeavesThroughExitFromWaitsAndFrames)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const int signal_number : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal_number));
        EXPECT_EXIT(
            {
                std::atexit(exit_marker);
                quit_signals_install();
                raise(signal_number);
                button_sample sample;
                buttons_wait_any(sample);
            },
            ::testing::ExitedWithCode(0), "exit handler ran");
        EXPECT_EXIT(
            {
                std::atexit(exit_marker);
                quit_signals_install();
                raise(signal_number);
                frame_end_handler();
            },
            ::testing::ExitedWithCode(0), "exit handler ran");
        EXPECT_EXIT(
            {
                quit_signals_install();
                raise(signal_number);
                raise(signal_number);
            },
            ::testing::KilledBySignal(signal_number), "");
    }
}

// A quit signal that arrives while the program waits in a system call (a
// read of a pipe that no one writes) interrupts it rather than letting it
// restart, so the program reaches its next poll and leaves through exit.
// (Were the call restarted, the alarm would end the child instead.)
TEST(NoFreezeDeathTest, QuitSignalInterruptsAWaitingSystemCall)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atexit(exit_marker);
            quit_signals_install();
            alarm(10);
            int pipe_ends[2];
            if (pipe(pipe_ends) != 0) _exit(3);
            const pthread_t main_thread = pthread_self();
            std::thread signaller([main_thread] {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                pthread_kill(main_thread, SIGTERM);
            });
            char byte;
            const ssize_t got = read(pipe_ends[0], &byte, 1);  // waits until the signal
            signaller.join();
            if (got >= 0 || errno != EINTR) _exit(4);
            button_sample sample;
            buttons_wait_any(sample);
        },
        ::testing::ExitedWithCode(0), "exit handler ran");
}

}  // namespace
