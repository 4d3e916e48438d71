// The text-file line reader: its rules on over-long lines, line ends and
// comment lines, the same from a file and from memory; and the rule each file
// type takes for a line over 511 characters, seen through its own reader.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "controls/key_mapping.h"
#include "core/settings.h"
#include "host/text_file.h"
#include "userdata/cheats.h"
#include "userdata/settings_file.h"

namespace {

// Calls text_reader_next until it returns null. An empty line comes back as a non-null pointer to
// "", so it is kept and does not end the loop. Each line is copied into a string, so the result no
// longer depends on the reader.
std::vector<std::string> lines_of(text_reader& reader)
{
    std::vector<std::string> out;
    while (const char* line = text_reader_next(reader)) out.push_back(line);
    return out;
}

std::vector<std::string> read_memory(const std::string& text, long_lines rule, comment_lines comments)
{
    text_reader reader;
    text_reader_memory(reader, text.data(), text.size(), rule, comments);
    return lines_of(reader);
}

// Writes the text to a temporary file and reads it back by path, so the result can be compared
// with read_memory's. The checks are EXPECT, not ASSERT, because a fatal gtest assertion cannot be
// used in a function that returns a value.
std::vector<std::string> read_file(const std::string& text, long_lines rule, comment_lines comments)
{
    // mkstemp replaces the X's in place, so this must be a writable array; afterwards it holds the
    // real name for the open and the remove.
    char path[] = "/tmp/cpc_text_file_XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    if (fd < 0) return {};
    // A short write fails here too, not only an error of -1.
    EXPECT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size()));
    close(fd);
    text_reader reader;
    EXPECT_TRUE(text_reader_open(reader, path, rule, comments));
    std::vector<std::string> out = lines_of(reader);
    text_reader_close(reader);
    std::remove(path);
    return out;
}

const std::string long_511(511, 'a');

struct reader_case {
    const char* what;
    std::string text;
    long_lines rule;
    comment_lines comments;
    std::vector<std::string> lines;
};

// Built from long_511, which must stay defined above: globals of one file are initialised in order
// of definition. In the carriage return case, "ab\rcd" gives "ab", "\r" gives an empty line and
// "x\r\r" gives "x". The 1100 characters split as 511 + 511 + 78.
const reader_case reader_cases[] = {
    {"empty text: no line", "", long_lines::pieces, comment_lines::skip, {}},
    {"last line without a line feed", "a=1\nb=2", long_lines::pieces, comment_lines::skip, {"a=1", "b=2"}},
    {"cut at the line feed, then the carriage return", "ab\rcd\n\r\nx\r\r\n", long_lines::pieces,
     comment_lines::skip, {"ab", "", "x"}},
    {"blanks kept", "  k = v \n", long_lines::pieces, comment_lines::skip, {"  k = v "}},
    {"comments skipped", "#x\n# y\n #z\n", long_lines::pieces, comment_lines::skip, {" #z"}},
    {"comments kept", "#x\n", long_lines::pieces, comment_lines::keep, {"#x"}},
    {"511 characters are one line", long_511 + "\nz\n", long_lines::pieces, comment_lines::skip, {long_511, "z"}},
    {"511 characters, dropping", long_511 + "\nz\n", long_lines::drop_rest, comment_lines::skip, {long_511, "z"}},
    {"512 in pieces", long_511 + "bc\nz", long_lines::pieces, comment_lines::skip, {long_511, "bc", "z"}},
    {"512 with the rest dropped", long_511 + "bc\nz", long_lines::drop_rest, comment_lines::skip, {long_511, "z"}},
    {"a piece that begins with # is a comment", long_511 + "#c\n", long_lines::pieces, comment_lines::skip,
     {long_511}},
    {"1100 characters in three pieces", std::string(1100, 'q'), long_lines::pieces, comment_lines::keep,
     {std::string(511, 'q'), std::string(511, 'q'), std::string(78, 'q')}},
};

TEST(TextReader, LinesFromMemoryAndFromAFile)
{
    for (const reader_case& c : reader_cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(read_memory(c.text, c.rule, c.comments), c.lines);
        EXPECT_EQ(read_file(c.text, c.rule, c.comments), c.lines);
    }
    text_reader reader;
    EXPECT_FALSE(text_reader_open(reader, "/nonexistent/cpc/file.txt", long_lines::pieces, comment_lines::skip));
}

// A line of 600 characters whose rest, from character 512 on, is an
// assignment: read in pieces it takes effect, dropped it does not.
std::string long_line_hiding(const std::string& assignment)
{
    // The 511 x's fill the first piece exactly, so the assignment starts the second one. With one
    // more x, that piece would begin "xY=126" and no longer be the plain assignment.
    return std::string(511, 'x') + assignment + "\n";
}

TEST(TextFileTypes, KeyMapAndJoystickFilesReadLongLinesInPieces)
{
    key_mapping_reset();
    const std::string kbd = long_line_hiding("Y=126") + "B=1\r\n#A=2\n";
    kbd_text_load(kbd.data(), kbd.size());
    EXPECT_EQ(key_mapping[0][4], CPC_KEY_SPACE);
    EXPECT_EQ(key_mapping[0][5], 1);
    // Still the default, so the "#A=2" line was skipped.
    EXPECT_EQ(key_mapping[0][7], default_key_mapping[0][7]);
    key_mapping_reset();

    // Zero beforehand, so the 6 can only come from the loaded text.
    cpc_settings.cpc_auto_fire_period = 0;
    const std::string joy = long_line_hiding("cpc_auto_fire_period=6");
    joy_text_load(joy.data(), joy.size());
    EXPECT_EQ(cpc_settings.cpc_auto_fire_period, 6);
}

TEST(TextFileTypes, SettingsAndCheatFilesDropTheRestOfALongLine)
{
    // The settings are global; the whole record is copied here and put back below, so other tests
    // don't see the loaded values.
    const cpc_settings_record saved = cpc_settings;
    cpc_settings.snd_volume = 50;
    // "speed=8" shows that dropping stops at the line feed; "#speed=9" comes later and would
    // replace the 8 if it were read.
    const std::string set = long_line_hiding("snd_volume=12") + "speed=8\r\n#speed=9\n";
    settings_text_load(set.data(), set.size());
    EXPECT_EQ(cpc_settings.snd_volume, 50);
    EXPECT_EQ(cpc_settings.speed, 8);
    cpc_settings = saved;

    const std::string cht = long_line_hiding("1,10,5,hidden") + "1,20,6,seen\r\n#1,30,7,comment\n";
    cheat_text_load(cht.data(), cht.size());
    // The address field "20" is read as hexadecimal. Finding it in slot 0 also shows that the
    // hidden cheat took no slot.
    EXPECT_EQ(cheat_slots[0].address, 0x20u);
    EXPECT_STREQ(cheat_slots[0].description, "seen");
    EXPECT_EQ(cheat_slots[1].state, CHEAT_EMPTY);
    cheats_clear();
}

}  // namespace
