// The text-file line reader (see text_file.h).
#include "host/text_file.h"

#include <cstring>

namespace {

// One byte of the text, or EOF.
int byte_next(text_reader& r)
{
    if (r.file) return std::fgetc(r.file);
    if (r.position >= r.size) return EOF;
    return static_cast<unsigned char>(r.text[r.position++]);
}

// As fgets with a buffer of TEXT_LINE_MAX + 1: up to TEXT_LINE_MAX bytes, up
// to and including a line feed. The count read; 0 at the end of the text.
size_t raw_read(text_reader& r, bool& ended_by_line_feed)
{
    size_t n = 0;
    ended_by_line_feed = false;
    while (n < size_t(TEXT_LINE_MAX)) {
        const int c = byte_next(r);
        if (c == EOF) break;
        r.line[n++] = char(c);
        if (c == '\n') {
            ended_by_line_feed = true;
            break;
        }
    }
    r.line[n] = '\0';
    return n;
}

// Consumes the next byte when it is a line feed (a line of exactly
// TEXT_LINE_MAX characters is one line, not a line and an empty piece).
void line_feed_take(text_reader& r)
{
    const int c = byte_next(r);
    if (c == '\n' || c == EOF) return;
    if (r.file)
        std::ungetc(c, r.file);
    else
        --r.position;
}

void skip_to_line_end(text_reader& r)
{
    int c;
    while ((c = byte_next(r)) != EOF && c != '\n') {
    }
}

void reader_init(text_reader& r, long_lines long_rule, comment_lines comments)
{
    r.file = nullptr;
    r.text = nullptr;
    r.size = 0;
    r.position = 0;
    r.long_rule = long_rule;
    r.comments = comments;
    r.line[0] = '\0';
}

}  // namespace

bool text_reader_open(text_reader& reader, const char* path, long_lines long_rule, comment_lines comments)
{
    reader_init(reader, long_rule, comments);
    reader.file = file_fopen_regular(path);
    return reader.file != nullptr;
}

void text_reader_memory(text_reader& reader, const char* text, size_t size, long_lines long_rule,
                        comment_lines comments)
{
    reader_init(reader, long_rule, comments);
    reader.text = text;
    reader.size = text ? size : 0;
}

char* text_reader_next(text_reader& reader)
{
    for (;;) {
        bool line_feed = false;
        const size_t n = raw_read(reader, line_feed);
        if (n == 0) return nullptr;
        if (!line_feed && n == size_t(TEXT_LINE_MAX)) {
            if (reader.long_rule == long_lines::drop_rest)
                skip_to_line_end(reader);
            else
                line_feed_take(reader);
        }
        reader.line[std::strcspn(reader.line, "\n")] = '\0';
        reader.line[std::strcspn(reader.line, "\r")] = '\0';
        if (reader.comments == comment_lines::skip && reader.line[0] == '#') continue;
        return reader.line;
    }
}

void text_reader_close(text_reader& reader)
{
    if (reader.file) std::fclose(reader.file);
    reader.file = nullptr;
}
