// Tests of the host audio output on SDL's dummy audio driver: the device's
// buffer size per rate, the buffers after start-up, the callback's mixing at
// the master volume, pausing, the failure path and the WAV capture.
#include <gtest/gtest.h>

#include <SDL/SDL.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <unistd.h>

#include "chipset/audio.h"
#include "chipset/psg.h"
#include "core/settings.h"
#include "host/audio_device.h"
#include "host/buttons.h"
#include "host/file_write.h"

namespace {

// Puts the number together byte by byte, so it reads little-endian fields at any offset on any
// host. The top byte is cast before its shift because a value of 0x80 or more shifted by 24 would
// not fit a signed int. Bytes 44 AC 00 00 give 0xAC44, which is 44100.
uint32_t le32(const uint8_t* p) { return uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24); }
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// Gives an empty vector when the file cannot be opened, so a caller must check the size before it
// indexes into the result.
std::vector<uint8_t> file_bytes(const std::string& path)
{
    std::vector<uint8_t> out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    uint8_t block[4096];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0) out.insert(out.end(), block, block + n);
    std::fclose(f);
    return out;
}

// Gives each test the same starting settings and a quiet PSG, and puts the shared globals back
// afterwards. It does not open the device: a test picks its format first and then calls audio_init
// itself.
class Audio : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The whole record is kept, but TearDown copies back just the six fields written below.
        saved_settings = cpc_settings;
        saved_synth = psg_synth;
        saved_volume = master_volume.load();
        // SDL reads the driver names from the environment when it starts a subsystem, so they must
        // be set before audio_init.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // A CPC_WAV inherited from the shell must not reach the tests; the capture test sets its
        // own.
        unsetenv("CPC_WAV");
        cpc_settings.snd_playback_rate = 2;
        cpc_settings.snd_16bit = 1;
        cpc_settings.snd_stereo = 1;
        cpc_settings.snd_enabled = 1;
        cpc_settings.snd_volume = 80;
        cpc_settings.speed = 4;
        std::memset(psg_state.regs, 0, sizeof psg_state.regs);
        // With the six low mixer bits set, tone and noise are off on all three channels, so a
        // channel with a volume puts out a constant level. The level checks in the tests depend on
        // this.
        psg_state.regs[PSG_R_MIXER] = 0x3F;
    }

    void TearDown() override
    {
        // The capture is closed before its file is removed, and the device before the volume and
        // the synthesizer pointer are put back, so no callback can run while they change.
        wav_capture_close();
        unsetenv("CPC_WAV");
        std::remove(wav_path.c_str());
        SDL_CloseAudio();  // no audio thread outlives the test
        // NoDeviceReportsFailure leaves an unknown driver name behind, which would make later
        // tests in this process fail to open the device.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        master_volume.store(saved_volume);
        psg_synth = saved_synth;
        cpc_settings.snd_playback_rate = saved_settings.snd_playback_rate;
        cpc_settings.snd_16bit = saved_settings.snd_16bit;
        cpc_settings.snd_stereo = saved_settings.snd_stereo;
        cpc_settings.snd_enabled = saved_settings.snd_enabled;
        cpc_settings.snd_volume = saved_settings.snd_volume;
        cpc_settings.speed = saved_settings.speed;
    }

    // Unique per process and test: test runs may share the temporary directory.
    std::string wav_path = testing::TempDir() + "audio_test_" + std::to_string(getpid()) + "_" +
                           testing::UnitTest::GetInstance()->current_test_info()->name() + ".wav";

private:
    cpc_settings_record saved_settings{};
    void (*saved_synth)() = nullptr;
    int32_t saved_volume = 0;
};

// One callback covers a little more than a 50 Hz frame: the next power of two.
TEST_F(Audio, InitOpensThePausedDeviceWithPowerOfTwoBuffers)
{
    struct Case {
        int32_t rate_index, stereo, sixteen;
        uint32_t samples;
    };
    const Case cases[] = {
        {0, 1, 1, 256},   // 11025 / 50 = 220
        {1, 1, 1, 512},   // 441
        {2, 1, 1, 1024},  // 882
        {3, 1, 1, 1024},  // 960
        {3, 0, 0, 1024},
        {2, 0, 1, 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rate " << snd_rate_table[c.rate_index] << " stereo " << c.stereo
                                        << " 16-bit " << c.sixteen);
        cpc_settings.snd_playback_rate = c.rate_index;
        cpc_settings.snd_stereo = c.stereo;
        cpc_settings.snd_16bit = c.sixteen;
        ASSERT_EQ(audio_init(), 0) << SDL_GetError();
        EXPECT_EQ(SDL_GetAudioStatus(), SDL_AUDIO_PAUSED);
        EXPECT_EQ(snd_buffer_size, c.samples * (c.stereo ? 2 : 1) * (c.sixteen ? 2 : 1));
        EXPECT_EQ(sound_write_index, 0u);
        EXPECT_EQ(sound_write_ptr, sound_buffers[0]);
        EXPECT_EQ(sound_write_end, sound_buffers[0] + snd_buffer_size);
        EXPECT_EQ(audio_device_buffer.load(), sound_buffers[1]);
        for (int b = 0; b < 2; ++b)
            for (uint32_t i = 0; i < snd_buffer_size; ++i) ASSERT_EQ(sound_buffers[b][i], 0) << "buffer " << b;
        // The synthesizer is running: one sample is one frame of the format.
        psg_synth();
        EXPECT_EQ(uint32_t(sound_write_ptr - sound_buffers[0]), (c.stereo ? 2u : 1u) * (c.sixteen ? 2u : 1u));
        SDL_CloseAudio();
    }
}

TEST_F(Audio, CallbackMixesTheLatestBufferAtMasterVolume)
{
    ASSERT_EQ(audio_init(), 0) << SDL_GetError();
    const int len = int(snd_buffer_size);
    std::vector<uint8_t> stream(static_cast<size_t>(len));
    auto mix = [&](int volume) {
        master_volume.store(volume);
        std::fill(stream.begin(), stream.end(), uint8_t(0));
        audio_device_mix(stream.data(), len);
        int16_t first;
        std::memcpy(&first, stream.data(), 2);
        return int(first);
    };

    // Before the first buffer is full the zeroed buffer 1 plays.
    EXPECT_EQ(mix(50), 0);

    // A full buffer of a constant level: the write buffer fills and is handed over.
    psg_register_write(8, 15);
    while (sound_write_index == 0) psg_synth();
    ASSERT_EQ(audio_device_buffer.load(), sound_buffers[0]);
    int16_t level;
    std::memcpy(&level, sound_buffers[0], 2);
    ASSERT_EQ(level, 14137);
    struct Case {
        int volume;
        int expected;
    };
    const Case cases[] = {
        {0, 0},        // nothing audible
        {25, 7068},    // SDL volume 64
        {50, 14137},   // SDL's full volume 128
        {100, 28274},  // volume 256: twice the amplitude
    };
    for (const Case& c : cases) EXPECT_EQ(mix(c.volume), c.expected) << "master volume " << c.volume;

    // No buffer yet (null): the stream keeps its silence.
    uint8_t* const saved = audio_device_buffer.exchange(nullptr);
    std::fill(stream.begin(), stream.end(), uint8_t(0x55));
    master_volume.store(50);
    audio_device_mix(stream.data(), len);
    for (uint8_t b : stream) ASSERT_EQ(b, 0x55);
    audio_device_buffer.store(saved);
}

TEST_F(Audio, ResumeOnlyWhenSoundIsEnabled)
{
    ASSERT_EQ(audio_init(), 0) << SDL_GetError();
    cpc_settings.snd_enabled = 0;
    audio_pause();
    audio_resume();
    EXPECT_EQ(SDL_GetAudioStatus(), SDL_AUDIO_PAUSED);
    cpc_settings.snd_enabled = 1;
    audio_resume();
    EXPECT_EQ(SDL_GetAudioStatus(), SDL_AUDIO_PLAYING);
    audio_pause();
    EXPECT_EQ(SDL_GetAudioStatus(), SDL_AUDIO_PAUSED);
}

TEST_F(Audio, NoDeviceReportsFailure)
{
    // Closing also shuts down SDL's audio subsystem, so the next open has to choose a driver again
    // and sees the bad name.
    SDL_CloseAudio();
    setenv("SDL_AUDIODRIVER", "no_such_driver", 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(audio_init(), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    // rfind with position 0 tests for a prefix; the rest of the message is SDL's reason and is not
    // compared.
    EXPECT_EQ(err.rfind("Could not open audio: ", 0), 0u) << err;
}

// The recording under way: the temporary file beside path ("<name>.tmp-"
// and six letters or digits), empty when there is none.
std::string recording_under_way(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const std::string dir = path.substr(0, slash);
    const std::string prefix = path.substr(slash + 1) + ".tmp-";
    std::string found;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d))
            if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0) found = dir + "/" + e->d_name;
        closedir(d);
    }
    return found;
}

// CPC_WAV captures every sample in the format in use; the header's sizes are
// right after each hand-over (in the recording under way, so that a run that
// is killed leaves a playable one) and after closing, when the recording
// replaces the file at the path, which until then holds what it held.
TEST_F(Audio, WavCaptureInEveryFormat)
{
    struct Case {
        int32_t rate_index, stereo, sixteen;
    };
    const Case cases[] = {{2, 1, 1}, {2, 0, 1}, {0, 1, 0}, {3, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rate " << snd_rate_table[c.rate_index] << " stereo " << c.stereo
                                        << " 16-bit " << c.sixteen);
        cpc_settings.snd_playback_rate = c.rate_index;
        cpc_settings.snd_stereo = c.stereo;
        cpc_settings.snd_16bit = c.sixteen;
        setenv("CPC_WAV", wav_path.c_str(), 1);
        std::FILE* earlier = std::fopen(wav_path.c_str(), "wb");
        ASSERT_NE(earlier, nullptr);
        std::fputs("an earlier recording", earlier);
        std::fclose(earlier);
        ASSERT_EQ(audio_init(), 0) << SDL_GetError();
        psg_register_write(8, 15);  // channel A on at a constant level
        const uint32_t frame = (c.stereo ? 2u : 1u) * (c.sixteen ? 2u : 1u);
        const uint32_t per_buffer = snd_buffer_size / frame;

        for (uint32_t i = 0; i < per_buffer; ++i) psg_synth();
        const std::string under_way = recording_under_way(wav_path);
        ASSERT_NE(under_way, "");
        std::vector<uint8_t> f = file_bytes(under_way);
        ASSERT_GE(f.size(), 44u);
        EXPECT_EQ(le32(f.data() + 40), snd_buffer_size);  // patched at the hand-over
        f = file_bytes(wav_path);
        EXPECT_EQ(std::string(f.begin(), f.end()), "an earlier recording");

        const uint32_t extra = per_buffer / 2;
        for (uint32_t i = 0; i < per_buffer + extra; ++i) psg_synth();
        EXPECT_EQ(wav_capture_close(), 0);
        EXPECT_EQ(recording_under_way(wav_path), "");
        f = file_bytes(wav_path);
        const uint32_t data = (2 * per_buffer + extra) * frame;
        ASSERT_EQ(f.size(), 44u + data);
        EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "RIFF");
        EXPECT_EQ(le32(f.data() + 4), 36 + data);
        EXPECT_EQ(std::string(f.begin() + 8, f.begin() + 16), "WAVEfmt ");
        EXPECT_EQ(le32(f.data() + 16), 16u);
        EXPECT_EQ(le16(f.data() + 20), 1);  // PCM
        EXPECT_EQ(le16(f.data() + 22), c.stereo ? 2 : 1);
        EXPECT_EQ(le32(f.data() + 24), uint32_t(snd_rate_table[c.rate_index]));
        EXPECT_EQ(le32(f.data() + 28), uint32_t(snd_rate_table[c.rate_index]) * frame);
        EXPECT_EQ(le16(f.data() + 32), frame);
        EXPECT_EQ(le16(f.data() + 34), c.sixteen ? 16 : 8);
        EXPECT_EQ(std::string(f.begin() + 36, f.begin() + 40), "data");
        EXPECT_EQ(le32(f.data() + 40), data);

        // Every frame holds channel A's level: 16-bit signed, 8-bit unsigned.
        const int32_t left = psg_synth_state.level_main[0][31];
        const int32_t right = psg_synth_state.level_right[0][31];
        for (uint32_t i = 0; i < data / frame; ++i) {
            const uint8_t* p = f.data() + 44 + i * frame;
            const int32_t l = c.sixteen ? int32_t(int16_t(le16(p))) : p[0];
            ASSERT_EQ(l, left) << "frame " << i;
            if (c.stereo) {
                ASSERT_EQ(c.sixteen ? int32_t(int16_t(le16(p + 2))) : int32_t(p[1]), right) << "frame " << i;
            }
        }
        SDL_CloseAudio();
    }
}

// The recording's failures are said on stderr and never cost the file at the
// path: a CPC_WAV that cannot be written (sound plays on without it), a write
// that fails at a hand-over (the recording stops there), a close whose
// rename fails.
int wav_fault_at;  // the write(2) that fails, counted from 0; -1: the rename fails
int wav_fault_writes;

int wav_fault(file_write_step step)
{
    if (step == file_write_step::write && wav_fault_writes++ == wav_fault_at) return ENOSPC;
    if (step == file_write_step::rename && wav_fault_at < 0) return EIO;
    return 0;
}

TEST_F(Audio, WavCaptureFailuresAreSaid)
{
    const std::string missing = testing::TempDir() + "no_such_dir_" + std::to_string(getpid()) + "/x.wav";
    setenv("CPC_WAV", missing.c_str(), 1);
    testing::internal::CaptureStderr();
    ASSERT_EQ(audio_init(), 0) << "sound plays without the recording";
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("cpc: cannot write the sound to '" + missing + "' (CPC_WAV): No such file or directory"),
              std::string::npos) << said;
    SDL_CloseAudio();

    for (const int at : {1, -1}) {
        SCOPED_TRACE(at);
        std::FILE* earlier = std::fopen(wav_path.c_str(), "wb");
        ASSERT_NE(earlier, nullptr);
        std::fputs("an earlier recording", earlier);
        std::fclose(earlier);
        setenv("CPC_WAV", wav_path.c_str(), 1);
        ASSERT_EQ(audio_init(), 0);
        wav_fault_at = at;
        wav_fault_writes = 0;
        file_write_fault = wav_fault;
        testing::internal::CaptureStderr();
        for (int buffer = 0; buffer < 3; ++buffer)
            for (uint32_t i = 0; i < snd_buffer_size / 4; ++i) psg_synth();
        EXPECT_EQ(wav_capture_close(), at < 0 ? 1 : 0);
        said = testing::internal::GetCapturedStderr();
        file_write_fault = nullptr;
        const std::string expected = at < 0 ? "cpc: cannot write the sound recording '" + wav_path + "': Input/output error"
                                            : "cpc: the sound recording '" + wav_path + "' stopped: No space left on device";
        EXPECT_NE(said.find(expected), std::string::npos) << said;
        EXPECT_EQ(said.find(expected), said.rfind(expected)) << "said once: " << said;
        const std::vector<uint8_t> f = file_bytes(wav_path);
        EXPECT_EQ(std::string(f.begin(), f.end()), "an earlier recording");
        EXPECT_EQ(recording_under_way(wav_path), "");
        SDL_CloseAudio();
    }
}

}  // namespace
