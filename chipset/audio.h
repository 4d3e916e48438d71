// Host audio output: the SDL 1.2 audio device, the two sound buffers and the
// hand-over of a full buffer from the emulation thread to SDL's audio thread.
//
// The synthesizer (chipset/psg.h) fills the write buffer at sound_write_ptr;
// when it reaches sound_write_end it calls sound_buffers_swap, which publishes
// the full buffer in sound_play_buffer and moves writing to the other one.
// audio_callback runs on SDL's audio thread and mixes the latest published
// buffer at the master volume (host/buttons.h); the pointer and the volume are
// the only data the two threads share, each one atomic word, no lock. A slow
// emulation replays the last buffer; a fast one overwrites unplayed buffers.
//
// Capture: with the environment variable CPC_WAV=path set when audio_init
// runs, every sample the synthesizer produces also goes to that WAV file in
// the format in use (8 or 16 bit, mono or stereo, the playback rate). Whole
// buffers are written at each hand-over, with the header's sizes patched
// there too; the partial buffer is written at exit.
//
// Entry points: audio_init (once, from program start-up), audio_pause and
// audio_resume (around menus and hotkeys), sound_buffers_swap (synthesizer).
#pragma once
#include <atomic>
#include <cstdint>

extern uint32_t snd_buffer_size;                // bytes per buffer: one SDL callback's worth
extern uint8_t* sound_buffers[2];               // the two sample buffers, allocated once
extern uint32_t sound_write_index;              // 0 or 1: the buffer the synthesizer fills
extern uint8_t* sound_write_ptr;                // where the next sample goes
extern uint8_t* sound_write_end;                // end of the write buffer
extern std::atomic<uint8_t*> sound_play_buffer; // latest full buffer; null until audio start-up

// Opens the audio device (paused), allocates the buffers, starts the
// synthesizer (psg_init) and the capture; 0 on success, 1 when no device
// could be opened ("Could not open audio: ..." on stderr; no buffers then).
int audio_init();
// Allocates (or reallocates) both buffers of size bytes, zeroed; buffer 0
// becomes the write buffer and buffer 1 the play buffer. 0 on success.
int sound_buffers_alloc(uint32_t size);
// The write buffer is full: publish it and continue in the other one.
void sound_buffers_swap();
// SDL audio callback: mixes the latest full buffer into stream.
void audio_callback(void* userdata, uint8_t* stream, int len);
void audio_pause();   // SDL_PauseAudio(1)
void audio_resume();  // SDL_PauseAudio(0) when sound is enabled

// WAV capture of every produced sample in the current format; 0 on success.
// audio_init opens it from CPC_WAV; closing writes the samples of the
// unfinished buffer and the final sizes (also done at exit).
int wav_capture_open(const char* path);
void wav_capture_close();
