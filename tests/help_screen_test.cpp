// The help screen: paging and scrolling limits, A and SELECT leaving, the
// buttons that do nothing,
// what a screen shows (24 lines of at most 53 characters), the position kept
// between openings, the reader's rules and bounds, a missing file, and the
// manual data/help.txt itself (fits the screen, plain ASCII).
//
// Headless SDL on the virtual clock; buttons from tests/menu_feed.h.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>

#include "host/draw.h"
#include "menus/help_screen.h"
#include "tests/menu_feed.h"

namespace {

// Line i reads "line i", so any row seen on the screen tells its index in the text. The newline
// after the last line adds no empty line, so numbered_lines(25) loads as 25 lines, 0 to 24.
std::string numbered_lines(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) text += "line " + std::to_string(i) + "\n";
    return text;
}

// The length goes along with the pointer, so a text with zero bytes in it, as in the random bytes
// below, reaches the reader whole.
void help_set(const std::string& text) { help_text_load(text.data(), text.size()); }

// The form in which screen_item gives back a help line; an expected text without the colour would
// not match.
std::string cyan(const std::string& text) { return coloured(0, 255, 255, text); }

class HelpScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        headless_sdl_setup();
        // A fatal failure inside a helper returns from that helper alone, so SetUp has to ask for
        // it before it goes on to start SDL.
        if (HasFatalFailure()) return;
        ASSERT_EQ(sdl_startup(), 1) << SDL_GetError();
        menu_feed_start();
    }

    // gtest calls this even when SetUp failed, so it can run without a menu_feed_start before it.
    void TearDown() override { menu_feed_stop(); }
};

// One row: a text of that many lines is opened at line top, the button is tapped times times, and
// help_top_line must end at expected.
struct paging_case {
    const char* about;
    int lines;
    int top;     // help_top_line on opening
    int button;
    int times;
    int expected;
};

// RIGHT adds 24 unless that would reach the last line or pass it: 0 to 24 is refused with 25
// lines, whose last line is 24, and taken with 30, where 48 is then refused. LEFT subtracts 24 and
// stops at 0, so 25 gives 1 and 20 gives 0. DOWN goes on until the last line is at the top.
const paging_case paging_cases[] = {
    {"25 lines: RIGHT does nothing", 25, 0, JOY_BUTTON_RIGHT, 1, 0},
    {"25 lines: DOWN to line 24", 25, 0, JOY_BUTTON_DOWN, 30, 24},
    {"30 lines: RIGHT once", 30, 0, JOY_BUTTON_RIGHT, 1, 24},
    {"30 lines: and only once", 30, 0, JOY_BUTTON_RIGHT, 3, 24},
    {"100 lines: RIGHT 24", 100, 0, JOY_BUTTON_RIGHT, 1, 24},
    {"100 lines: RIGHT 48", 100, 0, JOY_BUTTON_RIGHT, 2, 48},
    {"100 lines: RIGHT 72", 100, 0, JOY_BUTTON_RIGHT, 3, 72},
    {"100 lines: RIGHT 96", 100, 0, JOY_BUTTON_RIGHT, 4, 96},
    {"100 lines: then stops", 100, 0, JOY_BUTTON_RIGHT, 6, 96},
    {"LEFT from 96", 100, 96, JOY_BUTTON_LEFT, 1, 72},
    {"LEFT from 25", 100, 25, JOY_BUTTON_LEFT, 1, 1},
    {"LEFT from 24", 100, 24, JOY_BUTTON_LEFT, 1, 0},
    {"LEFT from 20", 100, 20, JOY_BUTTON_LEFT, 1, 0},
    {"UP stops at the first line", 100, 2, JOY_BUTTON_UP, 5, 0},
    {"B does nothing", 100, 10, JOY_BUTTON_B, 2, 10},
    {"X does nothing", 100, 10, JOY_BUTTON_X, 2, 10},
    {"Y does nothing", 100, 10, JOY_BUTTON_Y, 2, 10},
    {"one line: DOWN does nothing", 1, 0, JOY_BUTTON_DOWN, 2, 0},
};

TEST_F(HelpScreen, PagingAndScrolling)
{
    for (const paging_case& c : paging_cases) {
        SCOPED_TRACE(c.about);
        help_set(numbered_lines(c.lines));
        // Set after help_set, because loading a text puts the position back to 0.
        help_top_line = c.top;
        menu_feed_start();
        feed_taps(c.button, c.times);
        feed_tap(JOY_BUTTON_SELECT);
        EXPECT_EQ(help_screen_run(), 1);
        // If the button under test had left the screen, the SELECT after it would still be unread
        // and next would be short of the number of steps.
        EXPECT_EQ(menu_feed.next, menu_feed.steps.size()) << "only SELECT leaves";
        EXPECT_EQ(help_top_line, c.expected);
    }
}

// A leaves as SELECT does, as in every menu, and keeps the place.
TEST_F(HelpScreen, ALeavesLikeSelect)
{
    // DOWN comes first so that the place to keep is 1, which differs from the 0 at opening.
    help_set(numbered_lines(100));
    help_top_line = 0;
    feed_tap(JOY_BUTTON_DOWN);
    feed_tap(JOY_BUTTON_A);
    EXPECT_EQ(help_screen_run(), 1);
    EXPECT_EQ(menu_feed.next, menu_feed.steps.size()) << "A left at once";
    EXPECT_EQ(help_top_line, 1);
}

TEST_F(HelpScreen, ShowsTwentyFourLinesOfFiftyThreeCharacters)
{
    std::string text = numbered_lines(100);
    // Of the 60 characters 53 fit, so the row ends at 'q' and "rstuvwx" is cut off.
    const std::string wide = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwx";  // 60
    text = wide + "\n" + text;
    help_set(text);
    help_top_line = 0;
    feed_look();
    feed_taps(JOY_BUTTON_RIGHT, 4);    // 96
    feed_hold(JOY_BUTTON_DOWN, 1000);  // on to the last line and no further
    feed_look();
    feed_tap(JOY_BUTTON_SELECT);
    help_screen_run();
    ASSERT_EQ(menu_feed.looks.size(), 2u);
    const std::string& top = menu_feed.looks[0];
    EXPECT_EQ(screen_item(top, 0, 0), cyan(wide.substr(0, 53)));
    EXPECT_EQ(screen_item(top, 10, 0), cyan("line 0"));
    EXPECT_EQ(screen_item(top, 230, 0), cyan("line 22"));
    EXPECT_EQ(top.find("line 23"), std::string::npos);

    EXPECT_EQ(help_top_line, 100) << "DOWN stops at the last line";
    EXPECT_EQ(screen_item(menu_feed.looks[1], 0, 0), cyan("line 99"));
    EXPECT_EQ(screen_item(menu_feed.looks[1], 10, 0), "") << "blank below the end";
}

TEST_F(HelpScreen, PositionIsKeptBetweenOpenings)
{
    help_set(numbered_lines(100));
    help_top_line = 0;
    feed_tap(JOY_BUTTON_RIGHT);
    feed_tap(JOY_BUTTON_SELECT);
    help_screen_run();
    // Restarting the feed drops the first look and its steps but leaves help_top_line alone, so
    // the second opening has to start at 24 by itself.
    menu_feed_start();
    feed_look();
    feed_tap(JOY_BUTTON_SELECT);
    help_screen_run();
    EXPECT_EQ(help_top_line, 24);
    ASSERT_EQ(menu_feed.looks.size(), 1u);
    EXPECT_EQ(screen_item(menu_feed.looks[0], 0, 0), cyan("line 24"));
}

TEST_F(HelpScreen, ReaderKeepsEveryLineWithinItsBounds)
{
    // A '#' starts no comment, a '\r' hides the rest of its line, an empty line counts, and so
    // does a last line without a newline.
    help_set("# kept\r\nsecond\rhidden\n\nlast");
    ASSERT_EQ(help_line_count, 4);
    EXPECT_STREQ(help_line(0), "# kept");
    EXPECT_STREQ(help_line(1), "second");
    EXPECT_STREQ(help_line(2), "");
    EXPECT_STREQ(help_line(3), "last");
    EXPECT_EQ(help_top_line, 0);

    // 600 characters are split as 511 + 89, and the newline after them adds no third line.
    help_set(std::string(600, 'x') + "\n");
    ASSERT_EQ(help_line_count, 2) << "a long line is read in pieces of 511";
    EXPECT_EQ(std::string(help_line(0)), std::string(511, 'x'));
    EXPECT_EQ(std::string(help_line(1)), std::string(89, 'x'));

    help_set(numbered_lines(10000));
    EXPECT_EQ(help_line_count, HELP_LINES_MAX);
    EXPECT_STREQ(help_line(HELP_LINES_MAX - 1), "line 4095");

    // The fixed seed gives the same bytes in every run. About one byte in 64 is a newline, some
    // 49,000 in 3 MiB, so the limit on the number of lines is put under load along with zero bytes
    // and '\r'.
    std::mt19937 random(11);
    std::string bytes(3 * 1024 * 1024, '\0');
    for (char& c : bytes) c = char(random() % 64 == 0 ? '\n' : random() % 256);
    help_set(bytes);
    EXPECT_GT(help_line_count, 0);
    EXPECT_LE(help_line_count, HELP_LINES_MAX);
    for (int i = 0; i < help_line_count; ++i) ASSERT_LE(std::strlen(help_line(i)), 511u);
}

TEST_F(HelpScreen, MissingFileShowsOneLine)
{
    // mkdtemp writes the name into this array, so it cannot be a string constant. The directory is
    // new and empty, which makes help.txt in it certain to be missing.
    char pattern[] = "/tmp/help_screen_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string path = std::string(pattern) + "/help.txt";
    help_text_file_load(path.c_str());
    rmdir(pattern);
    ASSERT_EQ(help_line_count, 1);
    feed_look();
    feed_tap(JOY_BUTTON_DOWN);
    feed_tap(JOY_BUTTON_SELECT);
    help_screen_run();
    EXPECT_EQ(help_top_line, 0);
    ASSERT_EQ(menu_feed.looks.size(), 1u);
    EXPECT_EQ(screen_item(menu_feed.looks[0], 0, 0), cyan("no help file found !"));
}

// The manual shipped in data/: every line fits the 53 columns, plain ASCII.
TEST_F(HelpScreen, ManualFitsTheScreen)
{
    const std::string path = std::string(CPC_SOURCE_DIR) + "/data/help.txt";
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        EXPECT_LE(line.size(), size_t(HELP_LINE_WIDTH)) << "line " << number << ": " << line;
        // A tab, a '\r' or a byte of a UTF-8 character fails here, whether char is signed or not.
        for (char c : line) EXPECT_TRUE(c >= 32 && c < 127) << "line " << number << ": " << line;
    }
    EXPECT_GT(number, HELP_SCREEN_LINES);
    EXPECT_LT(number, HELP_LINES_MAX);
    help_text_file_load(path.c_str());
    // The reader must agree with getline; a line split at 511 characters or dropped at the limit
    // would change the count.
    EXPECT_EQ(help_line_count, number);
}

}  // namespace
