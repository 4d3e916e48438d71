#include "host/audio_device.h"

#include <SDL/SDL.h>

#include <cstdio>

#include "host/buttons.h"

std::atomic<uint8_t*> audio_device_buffer{nullptr};
uint32_t audio_device_bytes;

namespace {

void audio_callback(void*, uint8_t* stream, int len) { audio_device_mix(stream, len); }

}  // namespace

uint32_t audio_device_open(int32_t rate, bool sixteen_bit, bool stereo, uint16_t samples)
{
    SDL_AudioSpec desired{};
    desired.freq = rate;
    desired.format = sixteen_bit ? AUDIO_S16LSB : AUDIO_S8;
    desired.channels = uint8_t(stereo ? 2 : 1);
    desired.samples = samples;
    desired.callback = audio_callback;
    desired.userdata = nullptr;

    // Start-up normally runs once; running it again (tests) reopens the device.
    if (SDL_GetAudioStatus() != SDL_AUDIO_STOPPED) SDL_CloseAudio();
    SDL_AudioSpec wanted = desired;
    SDL_AudioSpec obtained{};
    SDL_ClearError();  // so that the message names the audio failure, not an earlier one
    if (SDL_OpenAudio(&wanted, &obtained) < 0) {
        std::fprintf(stderr, "Could not open audio: %s\n", SDL_GetError());
        return 0;
    }
    uint32_t size = obtained.size;
    if (obtained.freq != desired.freq || obtained.format != desired.format || obtained.channels != desired.channels) {
        // The device differs from the format the samples are written in: let SDL convert.
        SDL_CloseAudio();
        wanted = desired;
        if (SDL_OpenAudio(&wanted, nullptr) < 0) {
            std::fprintf(stderr, "Could not open audio: %s\n", SDL_GetError());
            return 0;
        }
        size = uint32_t(desired.samples) * desired.channels * (sixteen_bit ? 2 : 1);
    }
    return size;
}

void audio_device_close() { SDL_CloseAudio(); }

void audio_device_pause(bool paused) { SDL_PauseAudio(paused ? 1 : 0); }

void audio_device_mix(uint8_t* stream, int len)
{
    const uint8_t* buffer = audio_device_buffer.load(std::memory_order_acquire);
    if (!buffer) return;  // SDL's stream keeps its silence
    if (uint32_t(len) > audio_device_bytes) len = int(audio_device_bytes);
    const int volume = master_volume.load(std::memory_order_relaxed) * SDL_MIX_MAXVOLUME / 50;
    SDL_MixAudio(stream, buffer, uint32_t(len), volume);
}
