// The program's text-file lines: one reader for the settings (".set"), key
// map (".kbd"), joystick (".joy") and cheat (".cht") files, the run list
// ("run.txt"), the cheat list ("cheat.txt") and the help text ("help.txt").
//
// A read takes at most TEXT_LINE_MAX characters, up to and including a line
// feed; the line is then cut at its first line feed and after that at its
// first carriage return. Blanks are kept. What happens to the rest of a line
// longer than TEXT_LINE_MAX is the caller's choice, one rule per file type:
// read in pieces, each piece a line of its own (key maps, run list, help), or
// dropped (settings, cheats). Lines beginning with "#" are skipped unless the
// caller keeps them (the help text shows every line).
//
// The reader works on an open file or on text held in memory (the fuzz
// targets and tests), with the same results for the same bytes; an empty
// text has no lines. Nothing is allocated.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "host/file_read.h"

constexpr int TEXT_LINE_MAX = 511;  // characters of one line of a text file

enum class long_lines : uint8_t {
    pieces,     // the rest of an over-long line is read as further lines
    drop_rest,  // the rest of an over-long line is skipped
};

enum class comment_lines : uint8_t {
    skip,  // lines beginning with "#" are not returned
    keep,  // every line is returned
};

struct text_reader {
    std::FILE* file;               // the open file, or null for text in memory
    const char* text;              // text in memory
    size_t size;                   // its length in bytes
    size_t position;               // next byte of text to read
    long_lines long_rule;          // what becomes of an over-long line's rest
    comment_lines comments;        // whether "#" lines are returned
    char line[TEXT_LINE_MAX + 1];  // the line last returned, NUL-terminated
};

// Opens a file (a regular one only: host/file_read.h); false (and nothing to
// close, errno saying why) when it cannot be opened.
bool text_reader_open(text_reader& reader, const char* path, long_lines long_rule, comment_lines comments);
// Reads text held in memory (not copied: it must outlive the reader).
void text_reader_memory(text_reader& reader, const char* text, size_t size, long_lines long_rule,
                        comment_lines comments);
// The next line (reader.line, which the caller may change), or null at the
// end of the text.
char* text_reader_next(text_reader& reader);
void text_reader_close(text_reader& reader);
