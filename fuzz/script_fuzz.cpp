// libFuzzer target for the script parser (script_load_text, the parser behind
// CPC_SCRIPT).
//
// Each input is parsed as a script. Whatever it holds, the parser must stay
// inside its buffers (AddressSanitizer checks that) and either refuse the
// script with SCRIPT_FAILED, loading nothing, or load actions that are sorted
// by time, name a row of the command table and carry a button number, an exit
// status or a slot within their ranges. Nothing is run.
//
// Seeds: SCRIPT_FUZZ_WRITE_SEEDS=<dir> ./script_fuzz writes a few scripts and
// exits. Run with -close_fd_mask=2 to keep the parser's messages quiet.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/script.h"
#include "host/buttons.h"

namespace {

const char* const seeds[] = {
    "# a comment\n\n100 press A\n200 release A\n300 tap UP_LEFT\n",
    "0 screenshot a.png\n10 screentext b.txt\n20 hosttext c.txt\n30 quit 3\n",
    "0 type PRINT 6*7\\n\n5 disk A disk/game.dsk\n6 disk b x.zip\n7 snapshot s.sna\n8 tape tape/t.cdt\n",
    "0 save 2\n0 load 4\n1 save 9\n",
    "500 press A\n200 release A\n",
    "4294967295 quit\n4294967296 quit\n",
};

void seeds_write(const char* dir)
{
    int n = 0;
    for (const char* seed : seeds) {
        const std::string path = std::string(dir) + "/seed" + std::to_string(n++);
        if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(seed, 1, std::strlen(seed), f);
            std::fclose(f);
        }
    }
}

bool loaded_well()
{
    const script_state_record& s = script_state;
    for (size_t i = 0; i < s.actions.size(); ++i) {
        const script_action& a = s.actions[i];
        if (i > 0 && s.actions[i - 1].time_ms > a.time_ms) return false;
        if (*script_command_name(a.command) == '\0') return false;
        if (a.number < 0 || a.number > 255) return false;
        if (a.line < 1) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* dir = std::getenv("SCRIPT_FUZZ_WRITE_SEEDS")) {
        seeds_write(dir);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const int result = script_load_text(text);
    if (result == SCRIPT_FAILED) {
        if (!script_state.actions.empty()) std::abort();
    } else if (result != 0 || !loaded_well()) {
        std::abort();
    }
    script_clear();
    return 0;
}
