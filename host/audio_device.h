// The host's audio device (SDL 1.2): opening it for a sample format, pausing
// it, and the callback that plays the sound the emulation hands over.
//
// The emulation thread publishes each full buffer of samples
// (audio_device_publish); the device's callback, on SDL's audio thread, mixes
// the latest published one into the device's stream at the master volume
// (host/buttons.h). The buffer pointer and the volume are the only data the
// two threads share, each one atomic word: no lock. A slow emulation
// replays the last buffer; a fast one overwrites unplayed buffers. Before the
// first buffer (null) the stream keeps its silence.
//
// The device runs in the format asked for: when SDL offers another, it is
// opened again in the asked one, with SDL converting.
//
// Entry points: audio_device_open, audio_device_close, audio_device_pause,
// audio_device_publish, audio_device_mix (the callback's work).
#pragma once
#include <atomic>
#include <cstdint>

// The latest full buffer, null before the first; audio_device_bytes long.
extern std::atomic<uint8_t*> audio_device_buffer;
extern uint32_t audio_device_bytes;  // bytes per published buffer (the callback mixes at most these)

// Opens the device, paused (an open one is closed first): rate samples per
// second of 8 (signed) or 16 bits (signed, little-endian), mono or stereo,
// samples per callback. Returns the bytes the callback asks for each time,
// or 0 when no device could be opened ("Could not open audio: ..." on stderr).
uint32_t audio_device_open(int32_t rate, bool sixteen_bit, bool stereo, uint16_t samples);
void audio_device_close();
void audio_device_pause(bool paused);

// Hands over a full buffer of audio_device_bytes (null: none to play).
inline void audio_device_publish(uint8_t* buffer) { audio_device_buffer.store(buffer, std::memory_order_release); }

// Mixes the latest published buffer into stream (len bytes, at most
// audio_device_bytes of them) at the master volume.
void audio_device_mix(uint8_t* stream, int len);
