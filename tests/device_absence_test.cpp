// The real program started without the devices the console gives it: no
// frame buffer (or a file that is not one), no sound device, no joystick.
// Without a screen the program says so in one line and ends with status 1;
// without sound or buttons it says so and runs on.
#include <gtest/gtest.h>

#include <string>

#include "host/draw.h"
#include "tests/program_run.h"

namespace {

#define SKIP_WITHOUT(path) \
    if (!program_run::exists(path)) GTEST_SKIP() << (path) << " not found: skipping"

size_t line_count(const std::string& text)
{
    size_t n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

// SDL's frame-buffer driver with a frame buffer that is absent or is not one:
// one line, status 1, at once (a hang would run into the test's time limit).
TEST(DeviceAbsence, no_frame_buffer_ends_with_one_line_and_status_1)
{
    struct Case {
        const char* device;   // SDL_FBDEV, relative to the run directory
        const char* reason;   // what the line says after "sdl_startup() failed: "
    };
    const Case cases[] = {
#if CPC_HANDHELD
        {"no_fb", "No available video device: the frame buffer "},
#else
        {"no_fb", "No available video device"},
#endif
        {"help.txt", "Couldn't get console hardware info"},  // a regular file
    };
    for (const Case& c : cases) {
        program_run p;
        const std::string device = p.dir + "/" + c.device;
        EXPECT_EQ(p.run("100 quit\n", "SDL_VIDEODRIVER=fbcon SDL_FBDEV=" + device), 1) << c.device << ": " << p.output();
        const std::string out = p.output();
        EXPECT_EQ(out.rfind(std::string("sdl_startup() failed: ") + c.reason, 0), 0u) << c.device << ": " << out;
        EXPECT_EQ(line_count(out), 1u) << c.device << ": " << out;
        EXPECT_EQ(out.substr(out.size() - std::string(" Aborting.\n").size()), " Aborting.\n") << out;
#if CPC_HANDHELD
        if (std::string(c.device) == "no_fb") {
            EXPECT_NE(out.find(device + " cannot be opened"), std::string::npos) << out;
        }
#endif
    }
}

// No sound device (OSS, the console's, at a path that does not exist): the
// reason and the fallback in two lines, then the machine runs silently.
TEST(DeviceAbsence, no_sound_device_runs_on_silently)
{
    SKIP_WITHOUT(program_run::roms() + "/cpc6128.rom");
    program_run p;
    ASSERT_EQ(p.run("3000 type PRINT 6*7\\n\n6000 screentext screen.txt\n6100 quit\n",
                    "SDL_AUDIODRIVER=dsp AUDIODEV=" + p.dir + "/no_dsp CPC_WAV=sound.wav"),
              0)
        << p.output();
    EXPECT_EQ(p.output(), "Could not open audio: No available audio device\naudio_init() failed. Disabling sound.\n");
    EXPECT_NE(p.file("screen.txt").find("PRINT 6*7\n 42\n"), std::string::npos) << p.file("screen.txt");
    EXPECT_FALSE(program_run::exists(p.dir + "/sound.wav")) << "no sound is made without a device";
}

// No joystick: the handheld says once that the buttons will not answer (the
// desktop, which rarely has one, says nothing); the program runs on.
TEST(DeviceAbsence, no_joystick_is_one_line_on_the_handheld)
{
    SKIP_WITHOUT(program_run::roms() + "/cpc6128.rom");
    if (program_run::exists("/dev/input/js0") || program_run::exists("/dev/input/event0"))
        GTEST_SKIP() << "this machine may have a joystick";
    program_run p;
    ASSERT_EQ(p.run("2000 quit\n"), 0) << p.output();
    const std::string out = p.file("out.txt");
    const size_t first = out.find(NO_JOYSTICK_LINE);
#if CPC_HANDHELD
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_EQ(out.find(NO_JOYSTICK_LINE, first + 1), std::string::npos) << out;
#else
    EXPECT_EQ(first, std::string::npos) << out;
#endif
    EXPECT_EQ(p.output(), "");
}

}  // namespace
