// Rewind: the machine's last seconds kept in memory, and stepping back
// through them while the rewind button is held.
//
// Every REWIND_INTERVAL_TSTATES of emulated time (0.5 s) a frame end stores
// the machine's state: the snapshot a save slot holds (storage/snapshot.h:
// the version 3 header and the RAM), with what a slot leaves out but a
// resumed run needs: the tape deck's place on its tape (its absolute time
// made relative to the store), the disc controller in the middle of a command,
// and each drive's head and sector position. The newest state is kept whole;
// each older one as its difference from the next newer one, XOR word by
// word, run-length coded (runs of unchanged words cost one word), in a
// circular arena. A ring holds at most rewind_seconds x 2 of them and never
// allocates more than REWIND_MEMORY_MAX in all; when a game changes so much
// of the RAM that they do not fit, the oldest go first. Storing costs one
// pass over the RAM every 25 frames; nothing runs per instruction.
//
// Holding the rewind button (the hotkey C_REWIND, the desktop's Home key, or
// the script's "rewind MS") steps back one state every REWIND_STEP_MS (4 a
// second: held 1 s, the machine goes back 2 s), showing each: at every frame
// end the state reached is loaded again, so the frame the machine then runs
// is that state's picture, with the sound paused. A state stepped back
// through is forgotten. At the oldest state it stays there. Letting go
// resumes from the state shown, with every CPC key and the joysticks up.
//
// The ring starts again (rewind_clear) at every disk, snapshot, tape or slot
// load, and whenever a disk's contents change (a write or format by the CPC:
// disk_change_count), when the RAM size or the model changes, or the
// setting changes to 0: a state never brings back a disk other than the one
// in the drive.
//
// Wiring: frame_end_handler (app/startup.cpp) calls rewind_frame after the
// controls step; the user-level loads and the save slots call rewind_clear.
//
// Entry points: rewind_frame, rewind_clear, rewind_script_hold,
// rewind_active, rewind_figures_get, rewind_release.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint64_t REWIND_INTERVAL_TSTATES = 2000000;   // a state every 0.5 s of emulated time
constexpr int32_t REWIND_STATES_PER_SECOND = 2;
constexpr uint32_t REWIND_STEP_MS = 250;                 // held: one state back this often
constexpr size_t REWIND_MEMORY_MAX = 8u * 1024 * 1024;   // everything the ring allocates, bytes
constexpr int32_t REWIND_SECONDS_MAX = 300;

// What the ring holds now.
struct rewind_figures {
    uint32_t states;        // states kept: the newest whole and the older ones as changes (0: none)
    size_t changes_bytes;   // bytes of the coded changes
    size_t reserved_bytes;  // everything allocated (the whole state, the coding buffer, the arena, the index)
    uint32_t steps_back;    // states stepped back in the current (or last) rewind
};

// One frame end: with button_held (or the script's hold) and a state kept,
// a step back when one is due and the state reached loaded again; else, at
// the interval, the machine stored. Letting go resumes the game.
void rewind_frame(bool button_held);
// Forgets every state (the next frame end stores the first one again).
void rewind_clear();
// The script's "rewind MS": the rewind button held for ms of the program's clock.
void rewind_script_hold(uint32_t ms);
// True while the rewind button is held and the ring steps back.
bool rewind_active();
rewind_figures rewind_figures_get();
// Forgets every state and frees the ring's memory (tests, the setting at 0).
void rewind_release();
