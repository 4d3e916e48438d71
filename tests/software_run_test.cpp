// Software from the shared disk images, run by the real program from scripts:
// typed commands, disk loading, the picture and the sound.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include <zlib.h>

#include "tests/program_run.h"

namespace {

#define SKIP_WITHOUT(path) \
    if (!program_run::exists(path)) GTEST_SKIP() << (path) << " not found: skipping"

TEST(SoftwareRun, typed_command_prints_its_result)
{
    SKIP_WITHOUT(program_run::roms() + "/cpc6128.rom");
    program_run p;
    ASSERT_EQ(p.run("3000 type PRINT 6*7\\n\n6000 screentext screen.txt\n6100 quit\n"), 0) << p.output();
    const std::string screen = p.file("screen.txt");
    const size_t command = screen.find("PRINT 6*7\n");
    ASSERT_NE(command, std::string::npos) << screen;
    EXPECT_EQ(screen.compare(command + 10, 4, " 42\n"), 0) << screen;
}

// Typed text keeps its key timing in emulated time: with the speed limiter
// off, on the real clock, the machine runs many times faster than real time
// and still sees every key once.
TEST(SoftwareRun, typed_text_unthrottled_on_the_real_clock)
{
    SKIP_WITHOUT(program_run::roms() + "/cpc6128.rom");
    program_run p("cpc_speed_limiter=0\n");
    ASSERT_EQ(p.run("2000 type PRINT 6*7\\n\n5000 screentext screen.txt\n5100 quit\n", "CPC_CLOCK=real"), 0)
        << p.output();
    const std::string screen = p.file("screen.txt");
    EXPECT_NE(screen.find("Ready\nPRINT 6*7\n 42\nReady"), std::string::npos) << screen;
}

// Buttons reach the CPC through their default keys: A is DEL, Y is ENTER.
TEST(SoftwareRun, mapped_buttons_press_their_keys)
{
    SKIP_WITHOUT(program_run::roms() + "/cpc6128.rom");
    program_run p;
    ASSERT_EQ(p.run("3000 type PRINT 6*7\n5500 tap A\n6000 type 8\n7000 tap Y\n8500 screentext screen.txt\n8600 quit\n"), 0)
        << p.output();
    const std::string screen = p.file("screen.txt");
    const size_t command = screen.find("PRINT 6*8\n");
    ASSERT_NE(command, std::string::npos) << screen;
    EXPECT_EQ(screen.compare(command + 10, 4, " 48\n"), 0) << screen;
}

TEST(SoftwareRun, cat_lists_the_disk)
{
    SKIP_WITHOUT(program_run::software("foursome.dsk"));
    program_run p;
    ASSERT_EQ(p.run("100 disk A " + program_run::software("foursome.dsk") +
                    "\n3000 type cat\\n\n8000 screentext screen.txt\n8100 quit\n"), 0) << p.output();
    EXPECT_NE(p.file("screen.txt").find("FOURSOME."), std::string::npos) << p.file("screen.txt");
}

// The demo leaves BASIC: no prompt left, and a picture that is not the BASIC screen.
TEST(SoftwareRun, fractoid_starts_from_disk)
{
    SKIP_WITHOUT(program_run::software("fractoid.dsk"));
    program_run p;
    ASSERT_EQ(p.run("100 disk A " + program_run::software("fractoid.dsk") +
                    "\n3000 type RUN\"FRACTOID.BIN\\n\n15000 screentext screen.txt\n15000 screenshot screen.png\n15100 quit\n"), 0)
        << p.output();
    const std::string screen = p.file("screen.txt");
    EXPECT_EQ(screen.find("Ready"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("BASIC 1.1"), std::string::npos) << screen;
    EXPECT_TRUE(program_run::exists(p.dir + "/screen.png"));
}

// The CRTC demo loads its parts while it plays, and after some Read data
// commands its loader polls the controller only 1.3 ms later, well before a
// real drive has the sector's first byte. It used to get overruns there,
// retry and stop on track 8 for good; now it reads on, track after track (by
// two minutes the head is on track 26). The head position comes from a save
// slot's snapshot.
TEST(SoftwareRun, crtc_demo_loads_its_parts)
{
    SKIP_WITHOUT(program_run::software("crtc.dsk"));
    program_run p;
    ASSERT_EQ(p.run("100 disk A " + program_run::software("crtc.dsk") +
                    "\n3000 type RUN\"CRTC\\n\n118000 save 0\n118000 screentext screen.txt\n118100 quit\n"), 0)
        << p.output();
    const std::string save = p.dir + "/save/sav_crtc_0.snz";
    gzFile gz = gzopen(save.c_str(), "rb");
    ASSERT_NE(gz, nullptr) << save << " not written: " << p.output();
    uint8_t header[256] = {};
    const int got = gzread(gz, header, sizeof header);
    gzclose(gz);
    ASSERT_EQ(got, 256);
    EXPECT_GE(header[0x9D], 20) << "drive A's head stopped on track " << int(header[0x9D]);
    EXPECT_EQ(p.file("screen.txt").find("Ready"), std::string::npos) << p.file("screen.txt");
}

// Demos that split their picture into short CRTC frames leave at each frame
// end the registers of one part only: the centred window then keeps the fixed
// place, where the whole picture shows, and not a place an earlier part gave
// (debris's main part used to show cut off below a strip of its scroller,
// the CRTC demo's 3D blocks 47 lines too low).
TEST(SoftwareRun, split_frame_pictures_keep_the_fixed_place)
{
    struct Case {
        const char* disk;
        const char* command;
        int ms;
    };
    const Case cases[] = {{"debris.dsk", "RUN\"DEBRIS", 62000}, {"crtc.dsk", "RUN\"CRTC", 22000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.disk);
        SKIP_WITHOUT(program_run::software(c.disk));
        std::string pictures[2];
        for (int centre = 0; centre < 2; ++centre) {
            program_run p(centre ? "cpc_display_centre=1\n" : "cpc_display_centre=0\n");
            const std::string ms = std::to_string(c.ms);
            ASSERT_EQ(p.run("100 disk A " + program_run::software(c.disk) + "\n3000 type " + c.command + "\\n\n" + ms +
                            " screenshot screen.png\n" + std::to_string(c.ms + 100) + " quit\n"), 0)
                << p.output();
            pictures[centre] = p.file("screen.png");
            ASSERT_FALSE(pictures[centre].empty()) << p.output();
        }
        EXPECT_TRUE(pictures[1] == pictures[0]) << "the centred picture differs from the fixed one";
    }
}

TEST(SoftwareRun, cpm_plus_boots)
{
    SKIP_WITHOUT(program_run::software("6128sp_1.dsk"));
    program_run p;
    ASSERT_EQ(p.run("100 disk A " + program_run::software("6128sp_1.dsk") +
                    "\n3000 type |CPM\\n\n20000 screentext screen.txt\n20100 quit\n"), 0) << p.output();
    const std::string screen = p.file("screen.txt");
    EXPECT_NE(screen.find("CP/M Plus"), std::string::npos) << screen;
    EXPECT_TRUE(text_has_line(screen, "A>")) << screen;
}

// The same disk loads alike from a gzip-compressed copy and from a zip archive.
TEST(SoftwareRun, compressed_disks_run_alike)
{
    const std::string disk = program_run::software("foursome.dsk");
    SKIP_WITHOUT(disk);
    program_run p;
    const std::string make = "cd " + p.dir + " && gzip -c " + disk + " > four.dsz && cp " + disk +
                             " four.dsk && zip -q four.zip four.dsk && rm four.dsk";
    if (std::system(make.c_str()) != 0) GTEST_SKIP() << "gzip or zip not available";
    std::string screens[3];
    const char* names[3] = {"", "four.dsz", "four.zip"};
    for (int i = 0; i < 3; ++i) {
        const std::string path = i == 0 ? disk : p.dir + "/" + names[i];
        ASSERT_EQ(p.run("100 disk A " + path + "\n3000 type cat\\n\n8000 screentext screen.txt\n8100 quit\n"), 0) << p.output();
        screens[i] = p.file("screen.txt");
    }
    EXPECT_NE(screens[0].find("FOURSOME."), std::string::npos) << screens[0];
    EXPECT_EQ(screens[1], screens[0]);
    EXPECT_EQ(screens[2], screens[0]);
}

// SOUND 1,142,200,15: a tone of 62500/142 = 440 Hz for two seconds on channel
// A, which the stereo mix weights to the left.
TEST(SoftwareRun, basic_sound_is_a_440_hz_tone)
{
    SKIP_WITHOUT(program_run::roms() + "/cpc6128.rom");
    program_run p;
    ASSERT_EQ(p.run("3000 type SOUND 1,142,200,15\\n\n11000 quit\n", "CPC_WAV=sound.wav"), 0) << p.output();
    const std::string wav = p.file("sound.wav");
    ASSERT_GT(wav.size(), 44u);
    uint16_t channels, bits;
    uint32_t rate;
    std::memcpy(&channels, wav.data() + 22, 2);
    std::memcpy(&rate, wav.data() + 24, 4);
    std::memcpy(&bits, wav.data() + 34, 2);
    ASSERT_EQ(channels, 2);
    ASSERT_EQ(bits, 16);
    const size_t frames = (wav.size() - 44) / 4;
    std::vector<int16_t> left(frames), right(frames);
    for (size_t i = 0; i < frames; ++i) {
        std::memcpy(&left[i], wav.data() + 44 + 4 * i, 2);
        std::memcpy(&right[i], wav.data() + 46 + 4 * i, 2);
    }
    size_t first = 0;
    while (first < frames && left[first] == 0) ++first;
    ASSERT_LT(first + rate, frames) << "no tone in the capture";
    // Rising crossings of the mean over one second of the tone.
    int64_t sum = 0;
    for (size_t i = first; i < first + rate; ++i) sum += left[i];
    const int64_t mean = sum / int64_t(rate);
    int crossings = 0;
    for (size_t i = first + 1; i < first + rate; ++i)
        if (left[i - 1] < mean && left[i] >= mean) ++crossings;
    EXPECT_NEAR(crossings, 440, 3);
    int16_t peak_left = 0, peak_right = 0;
    for (size_t i = first; i < first + rate; ++i) {
        peak_left = std::max(peak_left, left[i]);
        peak_right = std::max(peak_right, right[i]);
    }
    EXPECT_GT(peak_left, 4 * peak_right) << "channel A is weighted to the left";
    // The tone lasts 200 hundredths of a second, then silence.
    size_t last = frames;
    while (last > first && left[last - 1] == 0) --last;
    EXPECT_NEAR(double(last - first) / rate, 2.0, 0.05);
}

// The exact sound of scripted runs: CRC-32 of the captured WAV file (header
// and samples) of music-playing snapshots and of BASIC sounds with tone and
// volume envelopes, noise and a hardware envelope, at the default and at
// other rates, volumes and speeds. The figures were taken from the plain
// tick-by-tick synthesizer. They follow the machine's timing too: a
// deliberate change of the emulated CPU or video timing changes them.
TEST(SoftwareRun, scripted_sound_is_exact)
{
    struct Case {
        const char* name;
        const char* snapshot;  // null: the BASIC prompt
        const char* settings;
        const char* script;    // after the snapshot's loading
        uLong crc;
    };
    const Case cases[] = {
        {"basic envelopes and noise", nullptr, "",
         "3000 type ENT -1,10,2,2:SOUND 1,200,300,15,0,1,5:ENV 2,=10,30:SOUND 2,80,300,0,2\\n\n25000 quit\n", 0x45EBED30u},
        {"dtc", "dtc.sna", "", "10100 quit\n", 0x75FDDFACu},
        {"wolfenstrad", "wolfenstrad.sna", "", "20100 quit\n", 0x46B9BB6Fu},
        {"backtro", "backtro.sna", "", "10100 quit\n", 0x48661213u},
        {"wolfenstrad 11025 Hz, volume 100, speed 7", "wolfenstrad.sna", "snd_playback_rate=0\nsnd_volume=100\nspeed=7\n",
         "10100 quit\n", 0xC194BA25u},
        {"backtro 48000 Hz, volume 37", "backtro.sna", "snd_playback_rate=3\nsnd_volume=37\n", "10100 quit\n", 0x3DB0FDBEu},
    };
    SKIP_WITHOUT(program_run::roms() + "/cpc6128.rom");
    std::string missing;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string snapshot = c.snapshot ? program_run::software(c.snapshot) : "";
        if (c.snapshot && !program_run::exists(snapshot)) {
            missing += " " + snapshot;
            continue;
        }
        program_run p(c.settings);
        const std::string script = c.snapshot ? "100 snapshot " + snapshot + "\n" + c.script : c.script;
        ASSERT_EQ(p.run(script, "CPC_WAV=sound.wav"), 0) << p.output();
        const std::string wav = p.file("sound.wav");
        ASSERT_GT(wav.size(), 44u + 100000u);
        const uLong crc = crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(wav.data()), uInt(wav.size()));
        EXPECT_EQ(crc, c.crc) << std::hex << "0x" << crc;
    }
    if (!missing.empty()) GTEST_SKIP() << "not found:" << missing << ": those cases skipped";
}

}  // namespace
