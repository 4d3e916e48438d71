// libFuzzer target for the tape readers and the deck that plays them.
//
// Each input is loaded from memory and, written to a scratch file, through
// the file reader (which streams WAV and opens zips); what loads is played
// with the motor on in steps of 997 T-states for up to 5 emulated seconds,
// the motor switched off and on again and the tape rewound on the way, and
// its position read. AddressSanitizer watches every offset the player takes
// from the image; a hang shows as a libFuzzer timeout.
//
// Seeds: TAPE_FUZZ_WRITE_SEEDS=<dir> ./tape_fuzz writes a firmware file as
// turbo, pure-block, CSW 1, CSW 2 and WAV tapes and a TZX of every block
// kind into <dir> and exits.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/z80.h"
#include "fuzz/fuzz_files.h"
#include "storage/tape.h"
#include "tests/tape_writer.h"

namespace {

using namespace tape_writer;

std::string scratch_file;

void seed(const char* dir, const char* name, const std::vector<uint8_t>& bytes)
{
    fuzz_seed_write(dir, name, std::string(bytes.begin(), bytes.end()));
}

std::vector<uint8_t> every_block()
{
    std::vector<uint8_t> t = tzx_header();
    const std::vector<uint8_t> blocks = {
        0x30, 3, 'c', 'p', 'c',                          // text
        0x21, 1, 'g',                                    // group start
        0x24, 3, 0,                                      // loop of 3
        0x12, 0x10, 0x02, 20, 0,                         // tone
        0x13, 2, 0x9B, 0x02, 0xDF, 0x02,                 // sequence
        0x25,                                            // loop end
        0x22,                                            // group end
        0x14, 0x57, 0x03, 0xAE, 0x06, 5, 2, 0, 2, 0, 0, 0xA5, 0xF0,  // pure data
        0x15, 79, 0, 1, 0, 8, 2, 0, 0, 0x0F, 0xF0,       // direct recording
        0x2B, 1, 0, 0, 0, 1,                             // signal level
        0x2A, 0, 0, 0, 0,                                // stop in 48K mode
        0x20, 0, 0,                                      // stop the tape
        0x32, 3, 0, 1, 0, 0,                             // archive info
        0x5A, 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20, // glue
        0x20, 5, 0,                                      // pause
    };
    t.insert(t.end(), blocks.begin(), blocks.end());
    return t;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* dir = std::getenv("TAPE_FUZZ_WRITE_SEEDS")) {
        const cpc_file f{"SEED", TYPE_BINARY, 0x4000, 0x4000, std::vector<uint8_t>{0x3E, 0x41, 0xCD, 0x5A, 0xBB, 0xC9}};
        seed(dir, "turbo.cdt", tzx_turbo_file(f, ZERO_2000_BAUD));
        seed(dir, "pure.cdt", tzx_pure_file(f, ZERO_1000_BAUD));
        seed(dir, "standard.tzx", tzx_standard_file(f));
        seed(dir, "blocks.cdt", every_block());
        const std::vector<uint32_t> pulses = file_pulses(f, 667);
        seed(dir, "rle.csw", csw_file(pulses, 44100, 1, false));
        seed(dir, "zrle.csw", csw_file(pulses, 22050, 2, true));
        const std::vector<uint32_t> few(pulses.begin(), pulses.begin() + 200);
        seed(dir, "mono8.wav", wav_file(few, 11025, false));
        seed(dir, "stereo16.wav", wav_file(few, 8000, true));
        std::exit(0);
    }
    scratch_file = fuzz_scratch_dir("tape_fuzz") + "/input";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    cpu_tstates = 0;
    tape_eject();
    tape_motor_set(true, 0);
    if (tape_load_memory(data, size) == TAPE_LOADED) {
        uint32_t block, count;
        uint64_t now = uint64_t(TAPE_LEAD_IN_MS) * TAPE_TSTATES_PER_MS;
        for (int step = 0; step < 20000 && tape_running(); ++step) {
            now += 997;
            tape_input_level(now);
            if (step == 3000) tape_motor_set(false, now);
            if (step == 3100) tape_motor_set(true, now);
            if (step == 5000) {
                cpu_tstates = now;
                tape_rewind();
            }
            tape_position(&block, &count);
            if (count && (block < 1 || block > count)) std::abort();
        }
    }
    fuzz_seed_write(fuzz_scratch_path().c_str(), "input", std::string(reinterpret_cast<const char*>(data), size));
    cpu_tstates = 0;
    if (tape_load(scratch_file.c_str()) == TAPE_LOADED) {
        tape_input_level(uint64_t(TAPE_LEAD_IN_MS) * TAPE_TSTATES_PER_MS + 100000);
    }
    tape_motor_set(false, cpu_tstates);
    tape_eject();
    return 0;
}
