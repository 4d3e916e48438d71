// libFuzzer target for the run list reader (run_list_text_load, the reader
// behind run_list_load) and the command the automatic disk start builds
// from it (disk_auto_run).
//
// Each input is read as a "run.txt". Whatever it holds, the reader must stay
// inside its line buffer and its fixed storage (AddressSanitizer checks that)
// and keep its bounds: at most RUN_LIST_MAX_PAIRS pairs, each name and
// command at most 511 characters with no line feed and no "=" in the name.
// Every stored name must find, through run_list_lookup, the command of the
// last pair of that name (any case). The same bytes read from a file give the
// same list. Then, for the first pair's game, the automatic start must type
// "|CPM" or RUN" and the command, cut to the typed-text buffer.
//
// Seeds: RUN_LIST_FUZZ_WRITE_SEEDS=<dir> ./run_list_fuzz writes a few lists
// (ordinary, mixed case and blanks, comments, long and broken lines) and exits.
#include <strings.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "controls/key_mapping.h"
#include "core/settings.h"
#include "host/text_file.h"
#include "menus/disk_explorer.h"
#include "storage/catalogue.h"
#include "userdata/game_files.h"
#include "fuzz/fuzz_files.h"

namespace {

std::string scratch_path;  // the input written as a file

void seeds_write(const char* dir)
{
    fuzz_seed_write(dir, "plain.txt", "# games\nGame=DISC\nOther=|CPM\nThird=MENU.BAS\n");
    fuzz_seed_write(dir, "mixed.txt", "GAME =X\r\ngame=a=b\n=empty\nname=\n#x=y\nno equals\nGame=LAST\n");
    fuzz_seed_write(dir, "long.txt", std::string(700, 'N') + "=1\nG=" + std::string(600, 'c') + "\n");
    constexpr char binary[] = "\0=\xff\n\r=\n\x80=\x81\r\rA=B";
    fuzz_seed_write(dir, "binary.txt", std::string(binary, sizeof binary - 1));
}

std::vector<std::string> pairs_now()
{
    std::vector<std::string> pairs;
    for (int i = 0; i < run_list_count; ++i) {
        pairs.push_back(run_list_name(i));
        pairs.push_back(run_list_command(i));
    }
    return pairs;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* dir = std::getenv("RUN_LIST_FUZZ_WRITE_SEEDS")) {
        seeds_write(dir);
        std::exit(0);
    }
    scratch_path = fuzz_scratch_dir("run_list_fuzz") + "/run.txt";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    run_list_text_load(text, size);
    if (run_list_count < 0 || run_list_count > RUN_LIST_MAX_PAIRS) std::abort();
    for (int i = 0; i < run_list_count; ++i) {
        const char* name = run_list_name(i);
        const char* command = run_list_command(i);
        if (std::strlen(name) + std::strlen(command) >= size_t(TEXT_LINE_MAX)) std::abort();
        if (std::strchr(name, '=') || std::strchr(name, '\n') || std::strchr(command, '\n')) std::abort();
        if (name[0] == '#') std::abort();  // "#" lines are comments
        const char* last = nullptr;
        for (int j = 0; j < run_list_count; ++j)
            if (strcasecmp(run_list_name(j), name) == 0) last = run_list_command(j);
        if (run_list_lookup(name) != last) std::abort();
    }

    const std::vector<std::string> from_memory = pairs_now();
    if (std::FILE* f = std::fopen(scratch_path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
        run_list_file_load(scratch_path.c_str());
        if (pairs_now() != from_memory) std::abort();
    }

    if (run_list_count > 0) {
        std::snprintf(game_name, GAME_NAME_SIZE, "%s", run_list_name(0));
        catalogue_count = 0;
        catalogue_invalid = 1;  // no menu: the run list or "|CPM" decides
        cpc_settings.psp_explore_disk = int32_t(size % 4);
        controls_reset();
        if (disk_auto_run() != 1) std::abort();
        const std::string typed(controls_state.typed_text, size_t(controls_state.typed_length));
        if (controls_state.typed_length > TYPED_TEXT_SIZE) std::abort();
        if (typed.compare(0, 4, "|CPM") != 0 && typed.compare(0, 4, "RUN\"") != 0) std::abort();
    }
    return 0;
}
