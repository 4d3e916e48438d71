/*
 * Carries sound from a synthesizer to the host device through two buffers, with an optional copy
 * to a WAV file. One buffer is filled while the other is the one last published to the device, and
 * a swap exchanges the roles. The capture follows the same write pointers and keeps its own mark
 * of what it has already stored, so it can begin or end in the middle of a buffer. Buffers must
 * exist before a capture opens, because the mark is taken from the current write position.
 */
#include "chipset/audio.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "chipset/psg.h"
#include "core/settings.h"
#include "host/audio_device.h"
#include "host/file_read.h"
#include "host/file_write.h"

uint32_t snd_buffer_size;
uint8_t* sound_buffers[2];
uint32_t sound_write_index;
uint8_t* sound_write_ptr;
uint8_t* sound_write_end;

namespace {

constexpr int FRAMES_PER_SECOND = 50;  // one callback covers a little more than one frame
constexpr uint32_t WAV_HEADER_SIZE = 44;
constexpr uint64_t WAV_RIFF_SIZE_OFFSET = 4;
constexpr uint64_t WAV_DATA_SIZE_OFFSET = 40;

// Smallest power of two >= rate / 50 (1 when that is 0 or 1).
uint16_t callback_samples(int32_t rate)
{
    // A rate of 44100 gives 882 here, and the doubling below stops at 1024.
    const int32_t wanted = rate / FRAMES_PER_SECOND;
    uint16_t samples = 1;
    while (samples < wanted) samples = uint16_t(samples << 1);
    return samples;
}

struct wav_capture_record {
    file_writer* writer;   // the capture being written, null when not capturing
    std::string path;      // the file it becomes at close
    uint32_t data_bytes;   // sample bytes written so far
    // Must point into the current write buffer, so it moves whenever writing changes buffer.
    uint8_t* from;         // first sample of the write buffer not yet written
    bool unsigned_8bit;    // 8-bit samples: the synthesizer's signed bytes are stored + 128
};
wav_capture_record wav_capture;

// Stores the low byte first, as WAV requires: 1024 in four bytes becomes 0, 4, 0, 0.
void put_le(uint8_t* p, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i) p[i] = uint8_t(v >> (8 * i));
}

// A write of the capture failed: said once, the capture stops (the file at
// its path stays as it was).
void wav_capture_fail()
{
    // The message reads the writer's error, so it has to come before the delete.
    std::fprintf(stderr, "cpc: the sound recording '%s' stopped: %s\n", wav_capture.path.c_str(),
                 std::strerror(wav_capture.writer->error));
    delete wav_capture.writer;  // abandons the temporary
    wav_capture.writer = nullptr;
}

void wav_sizes_patch()
{
    uint8_t word[4];
    // The RIFF size leaves out the first 8 bytes of the file: 1000 sample bytes give 1036 here and
    // 1000 in the data chunk.
    put_le(word, WAV_HEADER_SIZE - 8 + wav_capture.data_bytes, 4);
    bool ok = file_write_at(*wav_capture.writer, WAV_RIFF_SIZE_OFFSET, word, 4);
    put_le(word, wav_capture.data_bytes, 4);
    ok = ok && file_write_at(*wav_capture.writer, WAV_DATA_SIZE_OFFSET, word, 4);
    if (!ok) wav_capture_fail();
}

// Appends the samples [begin, end) of a sound buffer, then patches the sizes.
void wav_append(const uint8_t* begin, const uint8_t* end)
{
    // Callers need not check for a running capture or an empty range. They must look at the writer
    // again afterwards, since a failed write clears it.
    if (!wav_capture.writer || end <= begin) return;
    const size_t n = size_t(end - begin);
    bool ok = true;
    if (wav_capture.unsigned_8bit) {
        uint8_t block[1024];
        // Converts through a small block so that the sound buffer itself stays signed for the
        // device. 3000 bytes go out as 1024, 1024 and 952.
        for (size_t done = 0; ok && done < n;) {
            const size_t part = (n - done < sizeof block) ? n - done : sizeof block;
            // Flipping the top bit equals adding 128 modulo 256: 0 becomes 128 and -1 (0xFF)
            // becomes 127.
            for (size_t i = 0; i < part; ++i) block[i] = uint8_t(begin[done + i] ^ 0x80);
            ok = file_write_bytes(*wav_capture.writer, block, part);
            done += part;
        }
    } else {
        ok = file_write_bytes(*wav_capture.writer, begin, n);
    }
    if (!ok) {
        wav_capture_fail();
        return;
    }
    wav_capture.data_bytes += uint32_t(n);
    wav_sizes_patch();
}

void wav_capture_at_exit() { wav_capture_close(); }

}  // namespace

int sound_buffers_alloc(uint32_t size)
{
    // Withdraws the published buffer before its memory is freed.
    audio_device_publish(nullptr);
    for (uint8_t*& b : sound_buffers) {
        std::free(b);
        // A size of 0 still allocates one byte, so the test below treats it as a failure
        // explicitly and releases both buffers.
        b = static_cast<uint8_t*>(std::calloc(size ? size : 1, 1));
    }
    if (!sound_buffers[0] || !sound_buffers[1] || size == 0) {
        for (uint8_t*& b : sound_buffers) {
            std::free(b);
            b = nullptr;
        }
        snd_buffer_size = 0;
        sound_write_ptr = sound_write_end = nullptr;
        return 1;
    }
    snd_buffer_size = size;
    sound_write_index = 0;
    sound_write_ptr = sound_buffers[0];
    sound_write_end = sound_buffers[0] + size;
    wav_capture.from = sound_write_ptr;
    audio_device_bytes = size;
    audio_device_publish(sound_buffers[1]);
    return 0;
}

void sound_buffers_swap()
{
    uint8_t* filled = sound_buffers[sound_write_index];
    audio_device_publish(filled);
    // Must run before the write pointers move, as it needs the old end. A capture opened in
    // mid-buffer adds only the part from its starting point.
    wav_append(wav_capture.from, sound_write_end);
    sound_write_index ^= 1;
    sound_write_ptr = sound_buffers[sound_write_index];
    sound_write_end = sound_write_ptr + snd_buffer_size;
    wav_capture.from = sound_write_ptr;
}

int audio_init()
{
    int32_t index = cpc_settings.snd_playback_rate;
    if (index < 0 || index > 3) index = 2;
    const int32_t rate = snd_rate_table[index];
    const uint32_t size =
        audio_device_open(rate, cpc_settings.snd_16bit != 0, cpc_settings.snd_stereo != 0, callback_samples(rate));
    if (size == 0) {
        // A size of 0 from the device means that it did not open.
        audio_device_close();
        return 1;
    }
    if (sound_buffers_alloc(size) != 0) {
        audio_device_close();
        return 1;
    }

    psg_init();
    for (uint8_t r = 0; r < 16; ++r) psg_register_write(r, psg_state.regs[r]);

    const char* wav_path = std::getenv("CPC_WAV");
    // An empty path counts as unset. A capture that cannot start is only reported, and
    // initialisation still succeeds.
    if (wav_path && *wav_path && wav_capture_open(wav_path) != 0)
        std::fprintf(stderr, "cpc: cannot write the sound to '%s' (CPC_WAV): %s\n", wav_path, file_error_text(errno));
    return 0;
}

void audio_pause() { audio_device_pause(true); }

void audio_resume()
{
    if (cpc_settings.snd_enabled) audio_device_pause(false);
}

int wav_capture_open(const char* path)
{
    wav_capture_close();
    auto* writer = new file_writer;
    if (!file_write_open(*writer, path)) {
        delete writer;
        return 1;
    }
    // The same fallback to entry 2 as in audio_init, so that the header names the rate the device
    // was asked for.
    int32_t index = cpc_settings.snd_playback_rate;
    if (index < 0 || index > 3) index = 2;
    const uint32_t rate = uint32_t(snd_rate_table[index]);
    const uint32_t channels = cpc_settings.snd_stereo ? 2 : 1;
    const uint32_t bytes = cpc_settings.snd_16bit ? 2 : 1;

    uint8_t header[WAV_HEADER_SIZE];
    std::memcpy(header, "RIFF", 4);
    put_le(header + 4, WAV_HEADER_SIZE - 8, 4);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    put_le(header + 16, 16, 4);                        // fmt chunk size
    put_le(header + 20, 1, 2);                         // PCM
    put_le(header + 22, channels, 2);
    put_le(header + 24, rate, 4);
    // 16-bit stereo at 44100 gives 176400 bytes per second and 4 bytes per frame.
    put_le(header + 28, rate * channels * bytes, 4);   // bytes per second
    put_le(header + 32, channels * bytes, 2);          // bytes per frame
    put_le(header + 34, bytes * 8, 2);                 // bits per sample
    std::memcpy(header + 36, "data", 4);
    put_le(header + 40, 0, 4);
    if (!file_write_bytes(*writer, header, sizeof header)) {
        // Kept in a local because the writer is deleted before errno is set for the caller.
        const int error = writer->error;
        delete writer;
        errno = error;
        return 1;
    }
    // The writer is stored only once the header is written, so a failed start leaves no capture
    // active.
    wav_capture.writer = writer;
    wav_capture.path = path;
    wav_capture.data_bytes = 0;
    wav_capture.from = sound_write_ptr;
    wav_capture.unsigned_8bit = !cpc_settings.snd_16bit;

    // One registration serves every later capture, since closing does nothing when none is open.
    // Handlers run in reverse order of registration, so this one runs before the capture record's
    // own string is destroyed.
    static bool exit_hook = false;
    if (!exit_hook) {
        exit_hook = true;
        std::atexit(wav_capture_at_exit);
    }
    return 0;
}

int wav_capture_close()
{
    if (!wav_capture.writer) return 0;
    // Stops at the write pointer, not the buffer's end, because the rest of the buffer holds no
    // new samples.
    wav_append(wav_capture.from, sound_write_ptr);
    wav_capture.from = sound_write_ptr;
    if (!wav_capture.writer) return 1;  // the last samples could not be written (said already)
    const bool ok = file_write_commit(*wav_capture.writer);
    if (!ok)
        std::fprintf(stderr, "cpc: cannot write the sound recording '%s': %s\n", wav_capture.path.c_str(),
                     std::strerror(wav_capture.writer->error));
    delete wav_capture.writer;
    wav_capture.writer = nullptr;
    return ok ? 0 : 1;
}
