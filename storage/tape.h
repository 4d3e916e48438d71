// Cassette tapes: tape images and the deck that plays them into the PPI's
// cassette input.
//
// Images: TZX 1.xx (".cdt" on the CPC) with its signal blocks 0x10 standard,
// 0x11 turbo, 0x12 pure tone, 0x13 pulse sequence, 0x14 pure data, 0x15
// direct recording, 0x20 pause or stop, 0x24/0x25 loops and 0x2B signal
// level; groups, the text and information blocks and every other block with a
// length are passed over (0x2A "stop in 48K mode" too: a CPC is no 48K
// Spectrum), an unknown block below 0x10 ends the tape. CSW 1 (RLE) and CSW 2
// (RLE or Z-RLE), and WAV (PCM, 8 or 16 bits, one or two channels) read by a
// threshold with hysteresis on the signal; a ".zip" archive holding one of
// them. The format is told by the file's own signature, not its name.
//
// The tape is kept as it came (TZX bytes with an index of its blocks, or for
// CSW and WAV one run-length pulse stream) and played lazily: nothing is
// expanded into a pulse list, so a loop of 65535 huge blocks costs no memory.
// TZX times are 3.5 MHz T-states, turned into the CPC's 4 MHz T-states
// exactly (x 8 / 7 with the remainder carried to the next pulse); recordings
// are turned from samples the same way, so a long tape never drifts.
//
// The deck: a tape at its start plays TAPE_LEAD_IN_MS of silence, as the
// blank leader of a cassette does, then its recording: a series of segments
// (a level held for a time). tape_input_level, called at a read of PPI port
// B with the machine's T-state counter, moves through the segments that
// ended before it, so nothing runs per instruction and nothing at all
// without a playing tape.
// The tape moves while PLAY is down and port C bit 4 (the motor relay) is
// set; a stop block or the end of the tape lets PLAY up, as the user would.
//
// Loaders return 0 or a result code, build into a temporary and change the
// deck only when the whole image was read; a failed load leaves the tape in
// the deck where it was.
//
// Wiring: chipset/io.cpp reads the level and switches the motor; the user's
// load, the menus and fast loading call the deck's operations below.
//
// Entry points: tape_load, tape_load_memory, tape_eject, tape_rewind,
// tape_play, tape_stop, tape_position, tape_running, tape_input_level,
// tape_motor_set.
#pragma once
#include <cstddef>
#include <cstdint>

// Result codes.
constexpr int TAPE_LOADED = 0;
constexpr int TAPE_ZIP_FAILED = 1;    // no tape entry in the archive, or its extraction failed
constexpr int TAPE_NO_MEMORY = 9;     // no memory for the image
constexpr int TAPE_CANNOT_OPEN = 13;  // the file could not be opened, or is not a regular file
constexpr int TAPE_BAD_IMAGE = 31;    // no known signature, or a damaged or truncated header
constexpr int TAPE_UNSUPPORTED = 32;  // a version, compression, sample format or rate not read
constexpr int TAPE_TOO_LARGE = 33;    // over one of the limits below
constexpr int TAPE_EMPTY = 34;        // no block, or no pulse, to play

constexpr size_t TAPE_FILE_MAX = 64 * 1024 * 1024;     // largest TZX or CSW file read
constexpr size_t TAPE_PULSES_MAX = 64 * 1024 * 1024;   // largest pulse stream (CSW unpacked, WAV converted)
constexpr uint32_t TAPE_BLOCKS_MAX = 1u << 20;         // most TZX blocks indexed
constexpr uint32_t TAPE_WAV_RATE_MIN = 4000;           // sample rates a WAV may have, Hz
constexpr uint32_t TAPE_WAV_RATE_MAX = 192000;
constexpr uint32_t TAPE_CSW_RATE_MIN = 1000;           // sample rates a CSW may have, Hz
constexpr uint32_t TAPE_CSW_RATE_MAX = 20000000;

constexpr uint64_t TAPE_TSTATES_PER_SECOND = 4000000;  // the CPC's T-states
constexpr uint32_t TAPE_TSTATES_PER_MS = 4000;
// The blank leader of a cassette: from its start the recording comes after
// this much silence. The firmware lets the motor run 2.5 s after starting it
// before it listens, and a recording it made itself began only then.
constexpr uint32_t TAPE_LEAD_IN_MS = 2000;

// The words of a zip entry's name that make it a tape (zip_find_entry).
constexpr char TAPE_ZIP_EXTENSIONS[] = "cdt.tzx.csw.wav";

// Kinds of tape image.
constexpr uint8_t TAPE_KIND_NONE = 0;
constexpr uint8_t TAPE_KIND_TZX = 1;     // TZX bytes and the block index
constexpr uint8_t TAPE_KIND_PULSES = 2;  // one run-length pulse stream (CSW, WAV)

// The deck: what is inserted and where it plays. Fields after `carry` are the
// player's position inside the current block.
struct tape_deck_record {
    uint8_t kind;           // TAPE_KIND_*; NONE: the deck is empty
    uint8_t playing;        // 1 while PLAY is down (a stop block or the end lets it up)
    uint8_t motor;          // 1 while PPI port C bit 4 drives the motor relay
    uint8_t running;        // playing && motor && inserted: the tape moves
    uint8_t level;          // the cassette input now: 0 or 1
    uint8_t at_end;         // 1 once the last block has played
    uint64_t edge_at;       // while running: machine T-state at which the current segment ends
    uint64_t held;          // while not running: T-states left of the current segment
    uint32_t block;         // index of the block playing (TZX), 0 for a pulse stream
    uint32_t block_count;   // blocks in the index (1 for a pulse stream)
    uint32_t rate;          // pulse stream: samples per second
    uint32_t carry;         // remainder of the last time conversion (< 7, or < rate)
    uint8_t phase;          // step inside the block (the player's own numbering)
    uint8_t edge_owed;      // 1 after a pulse: a pause starts with the edge that ends it
    uint8_t bit_half;       // data bits: 1 while the second pulse of a bit is due
    uint8_t bit_mask;       // data bits: the bit of `byte` playing, MSB first
    uint32_t count;         // pulses left in a tone, or the next pulse of a sequence
    uint64_t pos;           // byte offset of the next data byte (or pulse) in the image
    uint64_t data_end;      // end of the block's data
    uint32_t loop_start;    // block after the open loop's start, UINT32_MAX for none
    uint32_t loop_left;     // repetitions of the open loop still to play
    uint8_t loop_signal;    // 1 once the loop body gave any signal in this pass
};
extern tape_deck_record tape_deck;

// Loads a tape image file (or the first tape image of a ".zip" archive) into
// the deck at its start, with PLAY down. A result code; on failure the deck is
// left as it was.
int tape_load(const char* path);
// The same from bytes in memory (no zip).
int tape_load_memory(const uint8_t* bytes, size_t size);
// Empties the deck.
void tape_eject();
// Winds the tape back to its start and presses PLAY.
void tape_rewind();
// PLAY down (from where the tape stands; from the start once it is at its
// end) and up.
void tape_play();
void tape_stop();
// "block N/M": the block playing (1-based; M + 1 never shows: the last at the
// end) and the count; 0/0 for an empty deck.
void tape_position(uint32_t* block, uint32_t* count);
// 1 while the tape moves (PLAY down and the motor on): fast loading's cue.
inline int tape_running() { return tape_deck.running; }

// Moves the deck to machine T-state now (out of line; for the inline reader).
void tape_advance(uint64_t now);
// The cassette input at machine T-state now, 0 or 1 (PPI port B bit 7).
inline uint8_t tape_input_level(uint64_t now)
{
    if (tape_deck.running && now >= tape_deck.edge_at) tape_advance(now);
    return tape_deck.level;
}
// The motor relay at machine T-state now (PPI port C bit 4).
void tape_motor_change(bool on, uint64_t now);
inline void tape_motor_set(bool on, uint64_t now)
{
    if (uint8_t(on) != tape_deck.motor) tape_motor_change(on, now);
}
