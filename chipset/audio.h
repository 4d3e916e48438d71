// Host audio output: the two sound buffers, their hand-over to the host's
// audio device, and the WAV capture.
//
// The synthesizer (chipset/psg.h) fills the write buffer at sound_write_ptr;
// when it reaches sound_write_end it calls sound_buffers_swap, which publishes
// the full buffer to the audio device (host/audio_device.h: its callback
// mixes the latest published buffer at the master volume, lock-free) and
// moves writing to the other one. A slow emulation replays the last buffer;
// a fast one overwrites unplayed buffers.
//
// Capture: with the environment variable CPC_WAV=path set when audio_init
// runs, every sample the synthesizer produces also goes to that WAV file in
// the format in use (8 or 16 bit, mono or stereo, the playback rate). Whole
// buffers are written at each hand-over, with the header's sizes patched
// there too; the partial buffer is written at exit. The recording goes
// through the atomic writer (host/file_write.h): it replaces the file at the
// path when it is closed (at exit), and a recording that cannot be written
// is said on stderr and leaves that file as it was.
//
// Entry points: audio_init (once, from program start-up), audio_pause and
// audio_resume (around menus and hotkeys), sound_buffers_swap (synthesizer).
#pragma once
#include <cstdint>

extern uint32_t snd_buffer_size;                // bytes per buffer: one device callback's worth
extern uint8_t* sound_buffers[2];               // the two sample buffers, allocated once
extern uint32_t sound_write_index;              // 0 or 1: the buffer the synthesizer fills
extern uint8_t* sound_write_ptr;                // where the next sample goes
extern uint8_t* sound_write_end;                // end of the write buffer

// Opens the audio device (paused), allocates the buffers, starts the
// synthesizer (psg_init) and the capture; 0 on success, 1 when no device
// could be opened ("Could not open audio: ..." on stderr; no buffers then).
int audio_init();
// Allocates (or reallocates) both buffers of size bytes, zeroed; buffer 0
// becomes the write buffer and buffer 1 the play buffer. 0 on success.
int sound_buffers_alloc(uint32_t size);
// The write buffer is full: publish it and continue in the other one.
void sound_buffers_swap();
void audio_pause();   // the device paused
void audio_resume();  // the device playing, when sound is enabled

// WAV capture of every produced sample in the current format; 0 on success,
// 1 (errno) when the file cannot be started. audio_init opens it from
// CPC_WAV; closing writes the samples of the unfinished buffer and the final
// sizes and puts the file in place (also done at exit): 0, or 1 when the
// recording could not be written.
int wav_capture_open(const char* path);
int wav_capture_close();
