// The rewind ring (see rewind.h).
//
// A state, as 32-bit words:
//   [ extras: tape deck, disc controller, drive positions ][ snapshot header, 256 bytes ][ RAM ]
// The newest state is `whole`. Entry k of the ring holds state k XOR state
// k + 1 (the next newer), so stepping back from the newest is one decoding
// into `whole` per step, and dropping the oldest costs nothing.
//
// Coding of a difference: records of one header word, zeros | literals << 16
// (each at most 0xFFFF), then `literals` words; the header says: skip
// `zeros` unchanged words, then XOR the literal words in. A record without
// literals only skips. So a difference costs at most its own length plus a
// word per 65535 words and two more.
//
// The arena holds the coded differences one after another from its start;
// one that does not fit before the end starts again at offset 0 once the
// oldest ones there have gone. Which part is used follows from the oldest
// and the newest entries' offsets.
#include "userdata/rewind.h"

#include <cstdlib>
#include <cstring>

#include "chipset/audio.h"
#include "chipset/gate_array.h"
#include "controls/key_mapping.h"
#include "core/settings.h"
#include "core/z80.h"
#include "host/clock.h"
#include "storage/disk.h"
#include "storage/fdc.h"
#include "storage/snapshot.h"
#include "storage/tape.h"

namespace {

constexpr uint32_t RUN_MAX = 0xFFFF;  // zeros or literals of one record
constexpr uint32_t ENTRY_MAX = uint32_t(REWIND_SECONDS_MAX * REWIND_STATES_PER_SECOND);

// The RAM (bytes) read a word at a time.
typedef uint32_t __attribute__((may_alias)) ram_word;

// What a snapshot leaves out and a resumed run needs.
struct state_extras {
    int64_t tape_edge_in;          // tape_deck.edge_at less cpu_tstates at the store
    tape_deck_record tape;         // the deck, edge_at as stored
    fdc_registers fdc;             // the controller (pointers into disk_drives: the disks do not change)
    uint32_t current_head[2];      // by drive
    uint32_t sector_position[2];
};
constexpr size_t EXTRAS_BYTES = (sizeof(state_extras) + 7) / 8 * 8;

struct ring_entry {
    uint32_t offset;  // in the arena, words
    uint32_t words;   // length of the coded difference, words
};

struct ring_record {
    uint32_t* whole = nullptr;      // the newest state
    uint32_t* coding = nullptr;     // a difference being coded (worst-case size)
    uint32_t* arena = nullptr;      // the coded differences
    ring_entry* entries = nullptr;  // ENTRY_MAX, circular: first .. first + count - 1, oldest first
    size_t state_words = 0;         // words of a state; 0: nothing allocated
    size_t coding_words = 0;
    size_t arena_words = 0;
    uint32_t first = 0;             // index of the oldest entry
    uint32_t count = 0;             // entries held
    size_t used_words = 0;          // words of the entries held
    bool has_whole = false;         // whole holds a state
    bool failed = false;            // the allocation for state_words failed: not tried again
    int32_t ram_size = 0;           // of the states held
    int32_t model = 0;
    uint32_t disk_changes = 0;      // disk_change_count when the ring started
    uint64_t next_store = 0;        // cpu_tstates of the next store
    // Stepping back.
    bool rewinding = false;
    bool first_step = false;        // the first step shows the newest state as it is
    uint32_t step_due_ms = 0;
    uint32_t steps_back = 0;
    bool script_holding = false;
    uint32_t script_until_ms = 0;
};

ring_record ring;

size_t state_bytes_now() { return EXTRAS_BYTES + SNAPSHOT_HEADER_SIZE + size_t(cpc_settings.ram_size) * 1024; }

void memory_free()
{
    std::free(ring.whole);
    std::free(ring.coding);
    std::free(ring.arena);
    std::free(ring.entries);
    ring.whole = ring.coding = ring.arena = nullptr;
    ring.entries = nullptr;
    ring.state_words = ring.coding_words = ring.arena_words = 0;
    ring.count = ring.first = 0;
    ring.used_words = 0;
    ring.has_whole = false;
}

// The blocks for states of state_bytes; false when they cannot be had.
bool memory_for(size_t state_bytes)
{
    const size_t words = state_bytes / 4;
    if (ring.state_words == words && ring.whole) return true;
    if (ring.failed && ring.state_words == words) return false;
    memory_free();
    ring.state_words = words;
    ring.coding_words = words + words / RUN_MAX + 4;
    const size_t fixed = (words + ring.coding_words) * 4 + ENTRY_MAX * sizeof(ring_entry);
    // The arena gets the rest of the bound; it must hold the largest difference.
    if (fixed + ring.coding_words * 4 > REWIND_MEMORY_MAX) {
        ring.failed = true;
        return false;
    }
    ring.arena_words = (REWIND_MEMORY_MAX - fixed) / 4;
    ring.whole = static_cast<uint32_t*>(std::malloc(words * 4));
    ring.coding = static_cast<uint32_t*>(std::malloc(ring.coding_words * 4));
    ring.arena = static_cast<uint32_t*>(std::malloc(ring.arena_words * 4));
    ring.entries = static_cast<ring_entry*>(std::malloc(ENTRY_MAX * sizeof(ring_entry)));
    if (!ring.whole || !ring.coding || !ring.arena || !ring.entries) {
        memory_free();
        ring.state_words = words;
        ring.failed = true;
        return false;
    }
    ring.failed = false;
    return true;
}

ring_entry& entry_at(uint32_t k) { return ring.entries[(ring.first + k) % ENTRY_MAX]; }

void oldest_drop()
{
    ring.used_words -= entry_at(0).words;
    ring.first = (ring.first + 1) % ENTRY_MAX;
    --ring.count;
}

// Room for a difference of n words: its offset in the arena, the oldest
// entries dropped as needed.
uint32_t arena_place(size_t n)
{
    for (;;) {
        if (ring.count == 0) return 0;
        const ring_entry& oldest = entry_at(0);
        const ring_entry& newest = entry_at(ring.count - 1);
        const size_t head = size_t(newest.offset) + newest.words;
        if (newest.offset >= oldest.offset) {  // one stretch: oldest .. head
            if (head + n <= ring.arena_words) return uint32_t(head);
            if (n <= oldest.offset) return 0;
        } else if (head + n <= oldest.offset) {  // wrapped: the free stretch is head .. oldest
            return uint32_t(head);
        }
        oldest_drop();
    }
}

// ---- coding ----

// One pass over a state's parts: each part's words XOR the whole state's,
// coded into ring.coding, and the whole state takes the new words. The run
// of unchanged words is found by a loop of two loads and a compare per word,
// the state kept in locals (the output could alias members).
struct coder {
    uint32_t* out;        // ring.coding
    size_t n = 0;         // words coded
    uint32_t zeros = 0;   // unchanged words not yet in a record

    template <typename word>
    void part(uint32_t* whole, const word* now, size_t words)
    {
        uint32_t* const o = out;
        size_t k = n;
        uint32_t z = zeros;
        size_t i = 0;
        while (i < words) {
            // Unchanged words: counted, a record of zeros alone per RUN_MAX.
            const size_t same_from = i;
            while (i < words && whole[i] == now[i]) ++i;
            size_t same = i - same_from;
            while (z + same >= RUN_MAX) {
                same -= RUN_MAX - z;
                o[k++] = RUN_MAX;
                z = 0;
            }
            z += uint32_t(same);
            if (i == words) break;
            // Changed words: a record of the zeros before them and up to RUN_MAX of them.
            const size_t header = k++;
            uint32_t literals = 0;
            while (i < words && literals < RUN_MAX) {
                const uint32_t d = whole[i] ^ now[i];
                if (d == 0) break;
                whole[i] = now[i];
                o[k++] = d;
                ++literals;
                ++i;
            }
            o[header] = z | literals << 16;
            z = 0;
        }
        n = k;
        zeros = z;
    }

    size_t finish()
    {
        if (zeros) out[n++] = zeros;
        return n;
    }
};

// whole XOR= the coded difference: whole becomes the next older state.
void difference_apply(const uint32_t* in, size_t words)
{
    size_t at = 0;
    for (size_t k = 0; k < words;) {
        const uint32_t header = in[k++];
        at += header & RUN_MAX;
        const uint32_t literals = header >> 16;
        for (uint32_t i = 0; i < literals && k < words && at < ring.state_words; ++i) ring.whole[at++] ^= in[k++];
    }
}

// ---- the machine's state ----

void extras_take(state_extras& e)
{
    std::memset(static_cast<void*>(&e), 0, sizeof e);  // padding too: unchanged states code to nothing
    e.tape = tape_deck;
    e.tape_edge_in = int64_t(tape_deck.edge_at - cpu_tstates);
    e.fdc = fdc_state;
    for (int d = 0; d < 2; ++d) {
        e.current_head[d] = disk_drives[d].current_head;
        e.sector_position[d] = disk_drives[d].sector_position;
    }
}

void extras_give(const state_extras& e)
{
    tape_deck = e.tape;
    tape_deck.edge_at = cpu_tstates + uint64_t(e.tape_edge_in);
    fdc_state = e.fdc;
    for (int d = 0; d < 2; ++d) {
        disk_drives[d].current_head = e.current_head[d];
        disk_drives[d].sector_position = e.sector_position[d];
    }
}

void store()
{
    if (!memory_for(state_bytes_now())) return;
    constexpr size_t extras_words = EXTRAS_BYTES / 4;
    constexpr size_t header_words = SNAPSHOT_HEADER_SIZE / 4;
    state_extras e;
    extras_take(e);
    uint32_t extras[extras_words] = {};
    std::memcpy(extras, &e, sizeof e);
    uint8_t header_bytes[SNAPSHOT_HEADER_SIZE];
    snapshot_header_build(header_bytes);
    uint32_t header[header_words];
    std::memcpy(header, header_bytes, sizeof header);
    const size_t ram_words = ring.state_words - extras_words - header_words;
    uint32_t* whole = ring.whole;
    const ram_word* ram = reinterpret_cast<const ram_word*>(ram_base);
    if (!ring.has_whole) {
        std::memcpy(whole, extras, EXTRAS_BYTES);
        std::memcpy(whole + extras_words, header, SNAPSHOT_HEADER_SIZE);
        std::memcpy(whole + extras_words + header_words, ram, ram_words * 4);
        ring.has_whole = true;
        ring.ram_size = cpc_settings.ram_size;
        ring.model = cpc_settings.model;
        ring.disk_changes = disk_change_count;
        return;
    }
    coder c{ring.coding};
    c.part(whole, extras, extras_words);
    c.part(whole + extras_words, header, header_words);
    c.part(whole + extras_words + header_words, ram, ram_words);
    const size_t words = c.finish();
    uint32_t capacity = uint32_t(cpc_settings.rewind_seconds) * REWIND_STATES_PER_SECOND;
    if (capacity > ENTRY_MAX) capacity = ENTRY_MAX;
    while (ring.count >= capacity && ring.count > 0) oldest_drop();
    if (capacity == 0) return;
    const uint32_t offset = arena_place(words);
    std::memcpy(ring.arena + offset, ring.coding, words * 4);
    ring.entries[(ring.first + ring.count) % ENTRY_MAX] = {offset, uint32_t(words)};
    ++ring.count;
    ring.used_words += words;
}

// The whole state back into the machine. False when it cannot be loaded.
bool load()
{
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(ring.whole);
    if (snapshot_memory_load(bytes + EXTRAS_BYTES, ring.state_words * 4 - EXTRAS_BYTES) != SNAPSHOT_OK) return false;
    state_extras e;
    std::memcpy(&e, bytes, sizeof e);
    extras_give(e);
    return true;
}

void step_back()
{
    if (ring.count == 0) return;  // the oldest state: it stays
    const ring_entry& newest = entry_at(ring.count - 1);
    difference_apply(ring.arena + newest.offset, newest.words);
    ring.used_words -= newest.words;
    --ring.count;
    ++ring.steps_back;
}

// The states no longer fit the machine: another disk, RAM size or model.
bool ring_stale()
{
    return ring.has_whole && (ring.disk_changes != disk_change_count || ring.ram_size != cpc_settings.ram_size ||
                              ring.model != cpc_settings.model);
}

bool script_hold_on()
{
    if (!ring.script_holding) return false;
    if (int32_t(clock_ticks_ms() - ring.script_until_ms) < 0) return true;
    ring.script_holding = false;
    return false;
}

void rewinding_end()
{
    ring.rewinding = false;
    keyboard_release_all();  // no key stays down from before the rewind
    audio_resume();
    ring.next_store = cpu_tstates + REWIND_INTERVAL_TSTATES;
}

}  // namespace

void rewind_frame(bool button_held)
{
    if (cpc_settings.rewind_seconds <= 0) {
        if (ring.rewinding) rewinding_end();
        if (ring.state_words) rewind_release();
        return;
    }
    if (ring_stale()) rewind_clear();
    const bool held = script_hold_on() || button_held;
    if (held && ring.has_whole) {
        const uint32_t now = clock_ticks_ms();
        if (!ring.rewinding) {
            ring.rewinding = true;
            ring.first_step = true;
            ring.steps_back = 0;
            ring.step_due_ms = now;
        }
        if (int32_t(now - ring.step_due_ms) >= 0) {
            if (ring.first_step) ring.first_step = false;
            else step_back();
            ring.step_due_ms += REWIND_STEP_MS;
            if (int32_t(now - ring.step_due_ms) >= 0) ring.step_due_ms = now + REWIND_STEP_MS;  // no burst after a stall
        }
        if (!load()) {
            rewind_clear();
            rewinding_end();
            return;
        }
        audio_pause();
        return;
    }
    if (ring.rewinding) {
        rewinding_end();
        return;
    }
    if (!ring.has_whole || cpu_tstates >= ring.next_store) {
        ring.next_store = cpu_tstates + REWIND_INTERVAL_TSTATES;
        store();
    }
}

void rewind_clear()
{
    ring.count = 0;
    ring.first = 0;
    ring.used_words = 0;
    ring.has_whole = false;
    ring.first_step = true;
}

void rewind_script_hold(uint32_t ms)
{
    ring.script_holding = true;
    ring.script_until_ms = clock_ticks_ms() + ms;
}

bool rewind_active() { return ring.rewinding; }

rewind_figures rewind_figures_get()
{
    rewind_figures f{};
    f.states = ring.has_whole ? ring.count + 1 : 0;
    f.changes_bytes = ring.used_words * 4;
    if (ring.whole)
        f.reserved_bytes = (ring.state_words + ring.coding_words + ring.arena_words) * 4 + ENTRY_MAX * sizeof(ring_entry);
    f.steps_back = ring.steps_back;
    return f;
}

void rewind_release()
{
    memory_free();
    ring.failed = false;
    ring.rewinding = false;
    ring.script_holding = false;
}
