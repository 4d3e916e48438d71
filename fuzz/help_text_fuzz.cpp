// libFuzzer target for the help text reader (help_text_load, the reader
// behind the help screen's first opening).
//
// Each input is read as a "help.txt". Whatever it holds, the reader must stay
// inside its line buffer and its fixed storage (AddressSanitizer checks that)
// and keep its bounds: at most HELP_LINES_MAX lines of at most 511
// characters, none holding a line feed or a carriage return, and the first
// line shown from the top. For short inputs every line must be a piece of the
// input. The same bytes read from a file give the same lines.
//
// Seeds: HELP_TEXT_FUZZ_WRITE_SEEDS=<dir> ./help_text_fuzz writes a few texts
// (plain, CR LF and comments, a long line, binary bytes) and exits.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/text_file.h"
#include "menus/help_screen.h"
#include "fuzz/fuzz_files.h"

namespace {

constexpr size_t SHORT_INPUT = 4096;  // inputs searched for each line

std::string scratch_path;  // the input written as a file

void seeds_write(const char* dir)
{
    fuzz_seed_write(dir, "plain.txt", "HELP\n====\n\nUP/DOWN scroll, SELECT leaves.\n");
    fuzz_seed_write(dir, "crlf.txt", "# kept\r\nline\rcut\n\r\n\n");
    fuzz_seed_write(dir, "long.txt", std::string(1100, 'x') + "\nend");
    constexpr char binary[] = "\0\n\xff\xc3\xa9\r\x80\n\n\r";
    fuzz_seed_write(dir, "binary.txt", std::string(binary, sizeof binary - 1));
}

std::vector<std::string> lines_now()
{
    std::vector<std::string> lines;
    for (int i = 0; i < help_line_count; ++i) lines.push_back(help_line(i));
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* dir = std::getenv("HELP_TEXT_FUZZ_WRITE_SEEDS")) {
        seeds_write(dir);
        std::exit(0);
    }
    scratch_path = fuzz_scratch_dir("help_text_fuzz") + "/help.txt";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    help_top_line = 77;
    help_text_load(text, size);
    if (help_line_count < 0 || help_line_count > HELP_LINES_MAX || help_top_line != 0) std::abort();
    if (size > 0 && help_line_count == 0) std::abort();  // any byte makes a line
    const std::string input(text, size);
    for (int i = 0; i < help_line_count; ++i) {
        const char* line = help_line(i);
        const size_t length = std::strlen(line);
        if (length > size_t(TEXT_LINE_MAX) || std::strpbrk(line, "\r\n")) std::abort();
        if (size <= SHORT_INPUT && input.find(std::string(line, length)) == std::string::npos) std::abort();
    }

    const std::vector<std::string> from_memory = lines_now();
    if (std::FILE* f = std::fopen(scratch_path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
        help_text_file_load(scratch_path.c_str());
        if (lines_now() != from_memory) std::abort();
    }
    return 0;
}
