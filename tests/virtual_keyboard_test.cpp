// Virtual keyboard: the layout bytes, the fresh-press rule, drawing (which
// pictures and which highlight cell, clipping), the skin list and its order,
// choosing the "default/" skin and following psp_kbd_skin, the skin
// errors (fatal at the first load only), the in-game step's
// timing on the virtual clock, and the skins committed under data/graphics.
//
// Skins for the tests are written into a fresh temporary directory: each of
// the twelve pictures is filled with its own colour, and each highlight cell
// with another, so a pixel on the screen tells which picture and cell the
// drawing used.
#include <gtest/gtest.h>

#include "tests/sdl_headless.h"

#include <SDL/SDL.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "chipset/io.h"
#include "controls/key_mapping.h"
#include "controls/virtual_keyboard.h"
#include "core/settings.h"
#include "host/buttons.h"
#include "host/clock.h"
#include "host/draw.h"
#include "app/script.h"

namespace {

namespace fs = std::filesystem;

constexpr uint16_t SENTINEL = 0x1234;

int8_t layout_at(int layout, int shift, int row, int column, int face)
{
    return virtual_keyboard_layout[90 * layout + 45 * shift + 15 * row + 5 * column + face];
}

// Colour of test picture `image` of skin `tint`; highlight sheets use
// another colour in each 64x64 cell.
uint16_t picture_colour(int tint, int image) { return colour_rgb(image * 16, tint * 64, 200); }
uint16_t cell_colour(int tint, int image, int column, int row)
{
    return colour_rgb(image * 16, tint * 64, 8 * (1 + column + 3 * row));
}

uint16_t screen_pixel(int x, int y) { return *pixel_address(x, y); }

bool key_down(cpc_key code)
{
    const uint32_t position = cpc_key_positions[size_t(code)] & KEY_POSITION_MASK;
    return !(keyboard_matrix[position >> 4] & (1u << (position & 7)));
}

bool matrix_idle()
{
    return std::all_of(std::begin(keyboard_matrix), std::end(keyboard_matrix), [](uint8_t r) { return r == 0xFF; });
}

int menu_hook_runs;
constexpr cpc_key KEY_SMALL_M = 48;   // cpc_key of "m"

class VirtualKeyboard : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        headless_screen_start();
    }

    void SetUp() override
    {
        char pattern[] = "/tmp/virtual_keyboard_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        graphics = dir + "/graphics/";
        fs::create_directory(graphics);
        graphics_dir_set(graphics);
        keyboard_skin_forget();
        virtual_keyboard_reset();
        virtual_keyboard_menu_hook = nullptr;
        cpc_settings.psp_kbd_skin = -1;
        script_clear();
        buttons_reset();
        controls_reset();
        std::fill(std::begin(keyboard_matrix), std::end(keyboard_matrix), uint8_t(0xFF));
        SDL_Event drop;
        while (SDL_PollEvent(&drop)) {
        }
        screen_fill(SENTINEL);
    }

    void TearDown() override
    {
        keyboard_skin_forget();
        graphics_dir_set("./graphics/");
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    static void graphics_dir_set(const std::string& path)
    {
        std::snprintf(virtual_keyboard_state.graphics_dir, sizeof virtual_keyboard_state.graphics_dir, "%s",
                      path.c_str());
    }

    // A w x h PNG of one colour, or of one colour per 64x64 cell.
    static void picture_write(const std::string& path, int w, int h, int tint, int image, bool cells)
    {
        const SDL_PixelFormat* f = screen_surface->format;
        SDL_Surface* s = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 16, f->Rmask, f->Gmask, f->Bmask, 0);
        ASSERT_NE(s, nullptr);
        for (int y = 0; y < h; ++y) {
            auto* row = reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(s->pixels) + y * s->pitch);
            for (int x = 0; x < w; ++x)
                row[x] = cells ? cell_colour(tint, image, x / 64, y / 64) : picture_colour(tint, image);
        }
        ASSERT_EQ(png_write(s, path.c_str()), 1);
        SDL_FreeSurface(s);
    }

    // The twelve pictures of a skin with the right sizes.
    void skin_make(const std::string& name, int tint)
    {
        const std::string skin = graphics + name + "/";
        fs::create_directory(skin);
        for (int i = 0; i < VK_IMAGE_COUNT; ++i) {
            const bool sheet = i % 3 == 2;
            picture_write(skin + keyboard_skin_files[i], sheet ? 192 : 150, sheet ? 192 : 150, tint, i, sheet);
        }
    }

    static void push(uint8_t type, int button) { push_joy_button(type, button); }
    static void down(int button) { push(SDL_JOYBUTTONDOWN, button); }
    static void up(int button) { push(SDL_JOYBUTTONUP, button); }
    // An event that changes no button: one poll's worth of "still the same".
    static void same()
    {
        SDL_Event e{};
        e.type = SDL_USEREVENT;
        ASSERT_EQ(SDL_PushEvent(&e), 0);
    }
    static void step_after(uint32_t ms)
    {
        advance_ms(ms);
        virtual_keyboard_step();
    }

    std::string dir;
    std::string graphics;
};

TEST(VirtualKeyboardLayout, BytesFollowTheLayoutTables)
{
    struct row {
        int layout, shift, row, column, face;
        int8_t expected;
    };
    const row rows[] = {
        {0, 0, 0, 2, VK_FACE_Y, '!'},    // UP-RIGHT + Y
        {0, 1, 0, 2, VK_FACE_Y, '*'},    // ... with RTRIGGER
        {0, 0, 0, 0, VK_FACE_A, 'a'},
        {0, 0, 1, 1, VK_FACE_Y, 9},      // DEL
        {0, 0, 1, 1, VK_FACE_X, ' '},
        {0, 1, 2, 2, VK_FACE_B, 'Z'},
        {1, 0, 0, 0, VK_FACE_Y, 3},      // CONTROL
        {1, 0, 2, 2, VK_FACE_Y, 26},     // CONTROL with ENTER
        {1, 0, 2, 2, VK_FACE_X, '0'},
        {1, 1, 1, 1, VK_FACE_A, 0},      // none
        {1, 1, 2, 1, VK_FACE_Y, '~'},
        {1, 1, 1, 2, VK_FACE_A, '\\'},
    };
    for (const row& r : rows)
        EXPECT_EQ(layout_at(r.layout, r.shift, r.row, r.column, r.face), r.expected)
            << r.layout << r.shift << r.row << r.column << r.face;
    for (int i = 4; i < VK_LAYOUT_SIZE; i += 5) EXPECT_EQ(virtual_keyboard_layout[i], 0) << i;
    // Every character but "~" reaches a key.
    for (int8_t c : virtual_keyboard_layout)
        if (c != 0) {
            EXPECT_EQ(char_to_cpc_key(c) < 0, c == '~') << int(c);
        }
}

TEST_F(VirtualKeyboard, InputPicksByDpadFaceAndShoulders)
{
    struct row {
        button_mask mask;
        int expected;
    };
    const row rows[] = {
        {BUTTON_UP | BUTTON_RIGHT | BUTTON_Y, '!'},
        {BUTTON_UP | BUTTON_RIGHT | BUTTON_RTRIGGER | BUTTON_Y, '*'},
        {BUTTON_A, 'm'},
        {BUTTON_B | BUTTON_X, ' '},                   // X comes before B
        {BUTTON_Y | BUTTON_A, 9},                     // Y first: DEL
        {BUTTON_DOWN | BUTTON_LEFT | BUTTON_B, 't'},
        {BUTTON_SELECT, VK_RESULT_MENU},
        {BUTTON_START, VK_RESULT_CLOSE},
        {BUTTON_SELECT | BUTTON_START, VK_RESULT_MENU},
        {BUTTON_A | BUTTON_SELECT, 'm'},              // a face button wins
    };
    for (const row& r : rows) {
        virtual_keyboard_input(0);
        EXPECT_EQ(virtual_keyboard_input(r.mask), r.expected) << std::hex << r.mask;
    }
    // LTRIGGER switches the layout and back; it types nothing itself.
    virtual_keyboard_input(0);
    EXPECT_EQ(virtual_keyboard_input(BUTTON_LTRIGGER), 0);
    virtual_keyboard_input(0);
    EXPECT_EQ(virtual_keyboard_input(BUTTON_B), '5');
    virtual_keyboard_input(0);
    virtual_keyboard_input(BUTTON_LTRIGGER);
    virtual_keyboard_input(0);
    EXPECT_EQ(virtual_keyboard_input(BUTTON_B), 'n');
    EXPECT_EQ(virtual_keyboard_state.layout, 0);
}

TEST_F(VirtualKeyboard, EveryCharacterNeedsAFreshPress)
{
    virtual_keyboard_input(0);
    EXPECT_EQ(virtual_keyboard_input(BUTTON_A), 'm');
    EXPECT_EQ(virtual_keyboard_input(BUTTON_A), 0) << "held: nothing more";
    EXPECT_EQ(virtual_keyboard_input(BUTTON_A | BUTTON_LEFT), 0) << "moving while held";
    EXPECT_EQ(virtual_keyboard_input(BUTTON_LEFT), 0);
    EXPECT_EQ(virtual_keyboard_input(BUTTON_LEFT | BUTTON_A), 'j') << "d-pad held through: no release needed";
    EXPECT_EQ(virtual_keyboard_input(BUTTON_RIGHT | BUTTON_RTRIGGER), 0);
    EXPECT_EQ(virtual_keyboard_input(BUTTON_RIGHT | BUTTON_RTRIGGER | BUTTON_A), 'O');
    // Any other button held blocks: START, SELECT and LTRIGGER too.
    EXPECT_EQ(virtual_keyboard_input(BUTTON_START), 0);
    EXPECT_EQ(virtual_keyboard_input(BUTTON_START | BUTTON_A), 0);
    EXPECT_EQ(virtual_keyboard_input(BUTTON_LTRIGGER), 0);
    EXPECT_EQ(virtual_keyboard_state.layout, 0);
}

TEST_F(VirtualKeyboard, DrawsThePictureOfLayoutShiftAndDirectionWithTheCell)
{
    skin_make("default", 1);
    keyboard_skin_load();
    struct row {
        button_mask mask;
        int layout;
        int base;     // picture drawn whole
        int sheet;    // picture the highlight cell comes from
        int column, row;
    };
    const row rows[] = {
        {0, 0, 0, 2, 1, 1},
        {BUTTON_UP | BUTTON_LEFT, 0, 1, 2, 0, 0},
        {BUTTON_RTRIGGER | BUTTON_DOWN | BUTTON_RIGHT, 0, 4, 5, 2, 2},
        {BUTTON_RTRIGGER, 0, 3, 5, 1, 1},
        {BUTTON_RIGHT, 1, 7, 8, 2, 1},
        {BUTTON_RTRIGGER | BUTTON_UP, 1, 10, 11, 1, 0},
    };
    virtual_keyboard_place(-48, -48);
    const int x = virtual_keyboard_state.x, y = virtual_keyboard_state.y;
    ASSERT_EQ(x, 122);
    ASSERT_EQ(y, 42);
    for (const row& r : rows) {
        virtual_keyboard_state.layout = r.layout;
        virtual_keyboard_input(r.mask);
        screen_fill(SENTINEL);
        virtual_keyboard_draw();
        // A corner outside the highlight cell shows the base picture.
        const int bx = (r.column == 0 && r.row == 0) ? 145 : 4;
        EXPECT_EQ(screen_pixel(x + bx, y + bx), picture_colour(1, r.base)) << r.mask;
        EXPECT_EQ(screen_pixel(x + 43 * r.column + 32, y + 43 * r.row + 32),
                  cell_colour(1, r.sheet, r.column, r.row)) << r.mask;
        EXPECT_EQ(screen_pixel(x - 1, y), SENTINEL);
        EXPECT_EQ(screen_pixel(x + 150, y + 149), SENTINEL);
    }
}

TEST_F(VirtualKeyboard, DrawingClipsToTheScreen)
{
    skin_make("default", 0);
    keyboard_skin_load();
    virtual_keyboard_input(0);                    // the centre cell, nearest the far corner
    virtual_keyboard_place(100, 100);             // top-left at (270, 190)
    virtual_keyboard_draw();
    EXPECT_EQ(screen_pixel(319, 239), cell_colour(0, 2, 1, 1));
    EXPECT_EQ(screen_pixel(270, 190), picture_colour(0, 0));
    EXPECT_EQ(screen_pixel(269, 239), SENTINEL);
    EXPECT_EQ(screen_pixel(319, 189), SENTINEL);
    screen_fill(SENTINEL);
    virtual_keyboard_input(BUTTON_DOWN | BUTTON_RIGHT);
    virtual_keyboard_place(-200, -200);           // top-left at (-30, -110), the cell at (56, -24)
    virtual_keyboard_draw();
    EXPECT_EQ(screen_pixel(0, 0), picture_colour(0, 1));
    EXPECT_EQ(screen_pixel(60, 0), cell_colour(0, 2, 2, 2));
    EXPECT_EQ(screen_pixel(119, 39), cell_colour(0, 2, 2, 2));
    EXPECT_EQ(screen_pixel(120, 39), SENTINEL);
    EXPECT_EQ(screen_pixel(0, 40), SENTINEL);
}

TEST_F(VirtualKeyboard, NothingIsDrawnWithoutASkin)
{
    virtual_keyboard_draw();
    for (int y = 0; y < SCREEN_HEIGHT; ++y)
        for (int x = 0; x < SCREEN_WIDTH; ++x) ASSERT_EQ(screen_pixel(x, y), SENTINEL);
}

TEST_F(VirtualKeyboard, SkinListSortsLikeTheFileManagerAndSkipsHiddenAndFiles)
{
    const char* names[] = {"zeta", "Beta", "alpha", "alphabet", "_under", "\x81" "a", "\x81" "B", "\xE9t\xE9",
                           ".hidden"};
    for (const char* n : names) fs::create_directory(graphics + n);
    std::FILE* f = std::fopen((graphics + "notes.txt").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    skin_list_build();
    // Upper-cased signed bytes: 0x80 and above first; after a lead byte
    // 0x81..0x9F or 0xE0..0xEF the next byte keeps its case ("B" < "a").
    const std::vector<std::string> expected = {"\x81" "B/", "\x81" "a/", "\xE9t\xE9/", "alpha/", "alphabet/",
                                               "Beta/", "zeta/", "_under/"};
    ASSERT_EQ(skin_list_count(), int(expected.size()));
    for (int i = 0; i < skin_list_count(); ++i) EXPECT_EQ(skin_list_name(i), expected[size_t(i)]) << i;
    EXPECT_STREQ(skin_list_name(-1), "");
    EXPECT_STREQ(skin_list_name(skin_list_count()), "");
}

TEST_F(VirtualKeyboard, SkinListHoldsAtMost128)
{
    for (int i = 0; i < 130; ++i) fs::create_directory(graphics + "skin" + std::to_string(i));
    skin_list_build();
    EXPECT_EQ(skin_list_count(), VK_SKIN_MAX);
}

TEST_F(VirtualKeyboard, FirstLoadChoosesDefaultWhenTheIndexIsOutsideTheList)
{
    skin_make("alpha", 0);
    skin_make("default", 1);
    skin_make("zeta", 2);
    struct row {
        int32_t setting;   // psp_kbd_skin before the first load
        int32_t chosen;
        int tint;
    };
    const row rows[] = {{-1, 1, 1}, {3, 1, 1}, {-7, 1, 1}, {2, 2, 2}, {0, 0, 0}};
    for (const row& r : rows) {
        keyboard_skin_forget();
        cpc_settings.psp_kbd_skin = r.setting;
        keyboard_skin_load();
        EXPECT_EQ(cpc_settings.psp_kbd_skin, r.chosen) << r.setting;
        virtual_keyboard_draw();
        EXPECT_EQ(screen_pixel(virtual_keyboard_state.x, virtual_keyboard_state.y), picture_colour(r.tint, 0))
            << r.setting;
    }
    EXPECT_STREQ(skin_list_name(1), "default/");

    // A load with pictures in place does nothing; the drawing follows the
    // index (a settings file read later may change it), and so does a reload.
    cpc_settings.psp_kbd_skin = 2;
    host_surface* const before = virtual_keyboard_state.images[0];
    keyboard_skin_load();
    EXPECT_EQ(virtual_keyboard_state.images[0], before);
    virtual_keyboard_draw();
    EXPECT_EQ(screen_pixel(virtual_keyboard_state.x, virtual_keyboard_state.y), picture_colour(2, 0));
    cpc_settings.psp_kbd_skin = 1;
    keyboard_skin_reload();
    virtual_keyboard_draw();
    EXPECT_EQ(screen_pixel(virtual_keyboard_state.x, virtual_keyboard_state.y), picture_colour(1, 0));
    // An index read from a settings file that is not in the list: "default/" again.
    cpc_settings.psp_kbd_skin = 0;
    keyboard_skin_apply();
    cpc_settings.psp_kbd_skin = 40;
    virtual_keyboard_draw();
    EXPECT_EQ(cpc_settings.psp_kbd_skin, 1);
    EXPECT_STREQ(skin_list_name(cpc_settings.psp_kbd_skin), "default/");
    EXPECT_EQ(screen_pixel(virtual_keyboard_state.x, virtual_keyboard_state.y), picture_colour(1, 0));
}

// Once a skin is in use, one that cannot be read is reported and the skin in
// use stays (the program goes on); psp_kbd_skin names it again.
TEST_F(VirtualKeyboard, ASkinThatCannotBeReadLeavesTheOneInUse)
{
    skin_make("alpha", 0);
    skin_make("default", 1);
    keyboard_skin_load();
    ASSERT_EQ(cpc_settings.psp_kbd_skin, 1);
    fs::remove(graphics + "alpha/nums_c.png");
    cpc_settings.psp_kbd_skin = 0;
    testing::internal::CaptureStdout();
    keyboard_skin_reload();
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(said, "can't load image " + graphics + "alpha/nums_c.png\n");
    EXPECT_EQ(cpc_settings.psp_kbd_skin, 1);
    virtual_keyboard_draw();
    EXPECT_EQ(screen_pixel(virtual_keyboard_state.x, virtual_keyboard_state.y), picture_colour(1, 0));
}

TEST_F(VirtualKeyboard, DefaultIsFoundWithoutCaseOrTheFirstSkinIsTaken)
{
    skin_make("alpha", 0);
    skin_make("DeFault", 1);
    keyboard_skin_load();
    EXPECT_EQ(cpc_settings.psp_kbd_skin, 1);
    fs::remove_all(graphics + "DeFault");
    keyboard_skin_forget();
    cpc_settings.psp_kbd_skin = -1;
    keyboard_skin_load();
    EXPECT_EQ(cpc_settings.psp_kbd_skin, 0);
}

TEST_F(VirtualKeyboard, SkinFailuresEndTheProgramWithAMessage)
{
    // The messages go to the standard output; the death test reads the
    // standard error, so the child sends one into the other. (SDL_image may
    // print its own libpng complaint before the message.)
    const auto load = [] {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        keyboard_skin_load();
        std::exit(0);
    };
    EXPECT_EXIT(load(), ::testing::ExitedWithCode(1), "^no keyboard skin in " + graphics + " directory !\n$");

    fs::remove_all(graphics);
    const std::string home = dir;
    EXPECT_EXIT(
        {
            if (chdir(home.c_str()) != 0) std::exit(3);
            graphics_dir_set("./graphics/");
            load();
        },
        ::testing::ExitedWithCode(1), "^no keyboard skin in \\./graphics/ directory !\n$");

    fs::create_directory(graphics);
    struct damage {
        const char* file;      // picture of the "default" skin to spoil
        const char* how;
    };
    const damage cases[] = {
        {"keys_t.png", "missing"},
        {"keys_c.png", "too small"},
        {"nums_s.png", "a sheet of base size"},
        {"nums_c_t.png", "truncated"},
        {"nums_s_c.png", "not a PNG"},
    };
    for (const damage& d : cases) {
        fs::remove_all(graphics + "default");
        skin_make("default", 1);
        const std::string path = graphics + "default/" + d.file;
        const std::string how = d.how;
        if (how == "missing") fs::remove(path);
        if (how == "too small") picture_write(path, 100, 100, 1, 3, false);
        if (how == "a sheet of base size") picture_write(path, 150, 150, 1, 8, true);
        if (how == "truncated") fs::resize_file(path, fs::file_size(path) / 2);
        if (how == "not a PNG") {
            std::FILE* f = std::fopen(path.c_str(), "w");
            ASSERT_NE(f, nullptr);
            std::fputs("GIF89a", f);
            std::fclose(f);
        }
        keyboard_skin_forget();
        EXPECT_EXIT(load(), ::testing::ExitedWithCode(1), "can't load image " + path + "\n$") << d.how;
    }
}

TEST_F(VirtualKeyboard, InGameKeyIsHeldForAtLeastThreeTenthsThenAGapOfFifteenHundredths)
{
    controls_state.key_action_time_us = clock_micros();
    advance_ms(1000);
    controls_state.l_mapping_active = 1;
    keyboard_matrix[0] = 0x00;   // something held before the keyboard opens

    // START opens the keyboard; the same press does not close it.
    down(JOY_BUTTON_START);
    step_after(20);
    EXPECT_TRUE(virtual_keyboard_shown);
    EXPECT_TRUE(matrix_idle()) << "opening releases every key";
    EXPECT_EQ(controls_state.l_mapping_active, 0);

    up(JOY_BUTTON_START);
    down(JOY_BUTTON_A);
    step_after(100);   // START up; 0.1 s since the last read: not read
    step_after(60);    // A down, 0.16 s: read
    EXPECT_TRUE(key_down(KEY_SMALL_M)) << "read 0.16 s after the last one";
    step_after(280);
    EXPECT_TRUE(key_down(KEY_SMALL_M)) << "held 0.28 s";
    step_after(30);
    EXPECT_FALSE(key_down(KEY_SMALL_M)) << "released after more than 0.3 s";
    EXPECT_TRUE(matrix_idle());

    // A is still held: no second "m". A quick release and press between
    // reads still counts as a fresh press.
    step_after(200);
    EXPECT_TRUE(matrix_idle());
    up(JOY_BUTTON_A);
    step_after(20);
    down(JOY_BUTTON_A);
    step_after(20);
    step_after(100);   // 0.14 s since the last read: not yet
    EXPECT_TRUE(matrix_idle());
    step_after(20);
    EXPECT_TRUE(key_down(KEY_SMALL_M));
    step_after(320);
    EXPECT_TRUE(matrix_idle());
    EXPECT_TRUE(virtual_keyboard_shown);
}

TEST_F(VirtualKeyboard, InGameTildeTypesNothingAndStartCloses)
{
    virtual_keyboard_state.layout = 1;
    controls_state.key_action_time_us = clock_micros();
    advance_ms(1000);
    down(JOY_BUTTON_START);
    step_after(20);
    up(JOY_BUTTON_START);
    step_after(200);
    // "~": numbers layout, RTRIGGER, DOWN, Y.
    down(JOY_BUTTON_RTRIGGER);
    step_after(200);
    down(JOY_BUTTON_DOWN);
    step_after(200);
    down(JOY_BUTTON_Y);
    step_after(200);
    EXPECT_TRUE(matrix_idle());
    EXPECT_EQ(virtual_keyboard_state.key_down, 0);
    up(JOY_BUTTON_Y);
    up(JOY_BUTTON_DOWN);
    up(JOY_BUTTON_RTRIGGER);
    for (int i = 0; i < 3; ++i) step_after(200);

    // START: hidden, and the step waits for the release.
    down(JOY_BUTTON_START);
    same();
    up(JOY_BUTTON_START);
    step_after(200);
    EXPECT_FALSE(virtual_keyboard_shown);
    button_sample s{};
    buttons_poll(s);
    EXPECT_EQ(s.buttons, 0u);
}

TEST_F(VirtualKeyboard, InGameSelectRunsTheMenuThenReleasesEverything)
{
    menu_hook_runs = 0;
    virtual_keyboard_menu_hook = [] {
        ++menu_hook_runs;
        keyboard_matrix[3] = 0x00;               // the menu leaves keys held
        controls_state.r_mapping_active = 1;
    };
    controls_state.key_action_time_us = clock_micros();
    advance_ms(1000);
    down(JOY_BUTTON_START);
    step_after(20);
    up(JOY_BUTTON_START);
    step_after(200);
    down(JOY_BUTTON_SELECT);
    same();
    up(JOY_BUTTON_SELECT);
    step_after(200);
    EXPECT_EQ(menu_hook_runs, 1);
    EXPECT_FALSE(virtual_keyboard_shown);
    EXPECT_TRUE(matrix_idle());
    EXPECT_EQ(controls_state.r_mapping_active, 0);
}

TEST(VirtualKeyboardSkins, CommittedSkinsLoadWithTheRightSizes)
{
    const std::string graphics = std::string(CPC_DATA_DIR) + "/graphics/";
    ASSERT_TRUE(fs::is_directory(graphics + "default")) << graphics;
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_TRUE(virtual_clock_selected);
    ASSERT_EQ(sdl_startup(), 1) << SDL_GetError();
    std::snprintf(virtual_keyboard_state.graphics_dir, sizeof virtual_keyboard_state.graphics_dir, "%s",
                  graphics.c_str());
    keyboard_skin_forget();
    cpc_settings.psp_kbd_skin = -1;
    keyboard_skin_load();
    ASSERT_GE(skin_list_count(), 2);
    EXPECT_STREQ(skin_list_name(cpc_settings.psp_kbd_skin), "default/");
    for (int skin = 0; skin < skin_list_count(); ++skin) {
        cpc_settings.psp_kbd_skin = skin;
        keyboard_skin_reload();
        for (int i = 0; i < VK_IMAGE_COUNT; ++i) {
            const SDL_Surface* image = virtual_keyboard_state.images[i];
            ASSERT_NE(image, nullptr) << skin_list_name(skin) << keyboard_skin_files[i];
            const int size = i % 3 == 2 ? 192 : 150;
            EXPECT_EQ(image->w, size) << skin_list_name(skin) << keyboard_skin_files[i];
            EXPECT_EQ(image->h, size) << skin_list_name(skin) << keyboard_skin_files[i];
        }
    }
    keyboard_skin_forget();
}

}  // namespace
