// Files of the fuzz targets: the seed files a target writes on request, and
// a scratch directory of the target's own, made at start and removed with
// everything in it when the target exits, so a run leaves nothing behind.
#pragma once
#include <ftw.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/file_write.h"

// Writes text as the file dir/name (a seed of the corpus).
inline void fuzz_seed_write(const char* dir, const char* name, const std::string& text)
{
    const std::string path = std::string(dir) + "/" + name;
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
}

inline std::string& fuzz_scratch_path()
{
    static std::string path;
    return path;
}

// A new directory "/tmp/<prefix>_XXXXXX", removed with its contents at exit;
// the target stops when it cannot be made. Saves into it (thousands a
// second, thrown away at exit) skip the writer's fsync.
inline std::string fuzz_scratch_dir(const char* prefix)
{
    file_write_sync = false;
    std::string pattern = std::string("/tmp/") + prefix + "_XXXXXX";
    if (!mkdtemp(&pattern[0])) std::abort();
    fuzz_scratch_path() = pattern;
    std::atexit([] {
        nftw(fuzz_scratch_path().c_str(),
             [](const char* path, const struct stat*, int, struct FTW*) { return std::remove(path); }, 8,
             FTW_DEPTH | FTW_PHYS);
    });
    return pattern;
}
