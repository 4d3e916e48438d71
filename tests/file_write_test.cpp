// The atomic writer (host/file_write.h) and every save of the program through
// it: a failure injected at each step of each save (creating the temporary,
// every write, the fsync, the close, the rename) leaves the old file byte for
// byte and no temporary behind; a save killed at random moments always
// leaves the old file or the new one; the temporary fits the directory's
// name limit for the longest names (cut between characters); links are
// followed, non-regular targets refused, permissions kept.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "chipset/gate_array.h"
#include "controls/key_mapping.h"
#include "core/screen_text.h"
#include "core/settings.h"
#include "host/draw.h"
#include "host/file_read.h"
#include "host/file_write.h"
#include "host/host_text.h"
#include "menus/text_editor.h"
#include "storage/snapshot.h"
#include "tests/sdl_headless.h"
#include "userdata/cheats.h"
#include "userdata/game_files.h"
#include "userdata/save_slots.h"
#include "userdata/settings_file.h"
#include "tests/test_files.h"

namespace {

constexpr int STEP_COUNT = 5;
const file_write_step steps[STEP_COUNT] = {file_write_step::open, file_write_step::write, file_write_step::sync,
                                           file_write_step::close, file_write_step::rename};
const char* const step_names[STEP_COUNT] = {"open", "write", "sync", "close", "rename"};

// The injected failure: the at-th call of step fails with error; every call
// is counted.
struct fault_plan {
    bool armed = false;
    file_write_step step = file_write_step::open;
    int at = 0;
    int error = EIO;
    int seen[STEP_COUNT] = {};
};
fault_plan plan;

int planned_fault(file_write_step step)
{
    const int index = int(step);
    const int n = plan.seen[index]++;
    return plan.armed && step == plan.step && n == plan.at ? plan.error : 0;
}

std::vector<std::string> entries(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

// Temporaries of the writer left in dir.
int temporaries_in(const std::string& dir)
{
    int n = 0;
    for (const std::string& name : entries(dir)) n += name.find(".tmp-") != std::string::npos;
    return n;
}

bool exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

class FileWrite : public ::testing::Test {
protected:
    static void SetUpTestSuite() { headless_screen_start(); }

    void SetUp() override
    {
        char pattern[] = "/tmp/file_write_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        for (const char* sub : {"/set", "/kbd", "/joy", "/cht", "/save", "/scr", "/txt"})
            ASSERT_EQ(mkdir((dir + sub).c_str(), 0755), 0);
        saved = cpc_settings;
        std::snprintf(saved_game, sizeof saved_game, "%s", game_name);
        std::snprintf(cpc_settings.home_dir, sizeof cpc_settings.home_dir, "%s", dir.c_str());
        std::snprintf(cpc_settings.save_dir, sizeof cpc_settings.save_dir, "%s/save", dir.c_str());
        std::snprintf(cpc_settings.kbd_dir, sizeof cpc_settings.kbd_dir, "%s/kbd", dir.c_str());
        std::snprintf(cpc_settings.screenshot_dir, sizeof cpc_settings.screenshot_dir, "%s/scr", dir.c_str());
        std::snprintf(game_name, sizeof game_name, "%s", "game");
        if (!ram_base) {
            cpc_settings.ram_size = 64;
            ram_base = static_cast<uint8_t*>(std::calloc(64, 1024));
        }
        plan = fault_plan{};
        file_write_fault = planned_fault;
    }

    void TearDown() override
    {
        file_write_fault = nullptr;
        file_write_sync = true;
        cpc_settings.ram_size = saved.ram_size;
        std::snprintf(cpc_settings.home_dir, sizeof cpc_settings.home_dir, "%s", saved.home_dir);
        std::snprintf(cpc_settings.save_dir, sizeof cpc_settings.save_dir, "%s", saved.save_dir);
        std::snprintf(cpc_settings.kbd_dir, sizeof cpc_settings.kbd_dir, "%s", saved.kbd_dir);
        std::snprintf(cpc_settings.screenshot_dir, sizeof cpc_settings.screenshot_dir, "%s", saved.screenshot_dir);
        std::snprintf(game_name, sizeof game_name, "%s", saved_game);
        std::system(("rm -rf '" + dir + "'").c_str());
    }

    std::string dir;
    cpc_settings_record saved;
    char saved_game[GAME_NAME_SIZE];
};

// A payload of n bytes that deflate cannot shrink much.
std::string noise(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = char(rng());
    return s;
}

// The writer itself, fed in pieces so that its buffer is written out many times.
bool pieces_save(const std::string& path, const std::string& payload, file_format format)
{
    file_writer w;
    if (!file_write_open(w, path.c_str(), format)) return false;
    for (size_t at = 0; at < payload.size(); at += 3000) file_write_bytes(w, payload.data() + at, std::min<size_t>(3000, payload.size() - at));
    return file_write_commit(w);
}

struct save_row {
    const char* name;
    std::string file;              // the target, relative to the test directory
    std::function<bool()> save;    // true when the save says it succeeded
};

// Every save of the program: an injected failure at each call of each step
// fails the save and leaves the old file as it was, with no temporary left;
// without one the save writes its new file.
TEST_F(FileWrite, a_failure_at_any_step_of_any_save_leaves_the_old_file)
{
    const std::string payload = noise(100000, 1);
    std::vector<save_row> rows = {
        {"writer, plain", "/txt/plain.bin", [&] { return pieces_save(dir + "/txt/plain.bin", payload, file_format::plain); }},
        {"writer, gzip", "/txt/packed.gz", [&] { return pieces_save(dir + "/txt/packed.gz", payload, file_format::gzip); }},
        {"settings", "/set/game.set", [&] { return settings_current_save() == 0; }},
        {"key map", "/kbd/game.kbd", [&] { return kbd_file_save((dir + "/kbd/game.kbd").c_str()) == 0; }},
        {"joystick", "/joy/game.joy", [&] { return joy_file_save((dir + "/joy/game.joy").c_str()) == 0; }},
        {"cheats", "/cht/game.cht", [&] { return cheat_file_save() == 0; }},
        {"snapshot", "/save/game.snz", [&] { return snapshot_file_save((dir + "/save/game.snz").c_str()) == SNAPSHOT_OK; }},
        {"thumbnail", "/save/game.png",
         [&] { return thumbnail_save(thumbnail_surfaces[0], (dir + "/save/game.png").c_str()) == 1; }},
        {"screenshot", "/scr/screenshot_0.png", [&] {
             screenshot_index = 0;
             return screenshot_save(cpc_settings.screenshot_dir) == 1;
         }},
        {"text editor", "/txt/game.txt", [&] {
             editor_text_load("a comment\nof two lines\n", 23);
             std::snprintf(editor_path, sizeof editor_path, "%s/txt/game.txt", dir.c_str());
             return editor_save() == EDITOR_OK;
         }},
        {"script screentext", "/txt/screen.txt", [&] { return screen_text_write((dir + "/txt/screen.txt").c_str()); }},
        {"script hosttext", "/txt/host.txt", [&] {
             text_draw(10, 10, "a menu line", 0xFFFF, 0);
             return host_text_write((dir + "/txt/host.txt").c_str());
         }},
    };
    cheat_slots[0] = cheat{CHEAT_ENABLED, 0x1234, 5, "lives"};
    const std::string old_text = "the old file, whole\n";
    for (const save_row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = dir + row.file;
        const std::string parent = path.substr(0, path.rfind('/'));
        // A clean save counts the steps and gives the new file.
        write_all(path, old_text);
        plan = fault_plan{};
        ASSERT_TRUE(row.save());
        const std::string new_text = read_all(path);
        ASSERT_NE(new_text, old_text);
        const fault_plan counted = plan;
        EXPECT_EQ(counted.seen[int(file_write_step::open)], 1);
        EXPECT_EQ(counted.seen[int(file_write_step::write)] > 0, !new_text.empty());
        EXPECT_EQ(counted.seen[int(file_write_step::rename)], 1);
        for (int s = 0; s < STEP_COUNT; ++s) {
            for (int at = 0; at < counted.seen[s]; ++at) {
                SCOPED_TRACE(testing::Message() << step_names[s] << " #" << at);
                write_all(path, old_text);
                plan = fault_plan{};
                plan.armed = true;
                plan.step = steps[s];
                plan.at = at;
                plan.error = s == 1 ? ENOSPC : EIO;
                EXPECT_FALSE(row.save());
                EXPECT_EQ(read_all(path), old_text);
                EXPECT_EQ(temporaries_in(parent), 0);
            }
        }
        plan = fault_plan{};
        ASSERT_TRUE(row.save());
        EXPECT_EQ(temporaries_in(parent), 0);
    }
}

// A save slot is two files: a failure in the snapshot fails the save and
// keeps both old files; one in the thumbnail keeps the new state and removes
// the old picture (it would show another state), never a half-written one.
TEST_F(FileWrite, a_slot_save_keeps_its_two_files_in_step)
{
    const std::string snz = dir + "/save/sav_game_1.snz";
    const std::string png = dir + "/save/sav_game_1.png";
    plan = fault_plan{};
    ASSERT_EQ(slot_save(1), SNAPSHOT_OK);
    const fault_plan counted = plan;
    const std::string new_snz = read_all(snz);
    int writes_left = counted.seen[int(file_write_step::write)];
    for (int at = 0; at < writes_left; ++at) {
        SCOPED_TRACE(testing::Message() << "write #" << at);
        write_all(snz, "old state");
        write_all(png, "old picture");
        plan = fault_plan{};
        plan.armed = true;
        plan.step = file_write_step::write;
        plan.at = at;
        const int result = slot_save(1);
        if (result != SNAPSHOT_OK) {
            EXPECT_EQ(result, SNAPSHOT_WRITE_FAILED);
            EXPECT_EQ(read_all(snz), "old state");
            EXPECT_EQ(read_all(png), "old picture");
        } else {
            EXPECT_EQ(read_all(snz), new_snz);
            EXPECT_FALSE(exists(png));
            EXPECT_EQ(save_slots[1].has_thumbnail, 0);
        }
        EXPECT_EQ(temporaries_in(dir + "/save"), 0);
    }
}

// The writer's child saves without pause, alternating two contents; killed at
// random moments (mid-write, mid-fsync, between the rename and the next
// save), it always leaves one of the two, whole.
TEST_F(FileWrite, a_save_killed_midway_leaves_the_old_or_the_new_file)
{
    struct kill_row {
        const char* name;
        std::string file;
        std::function<void(int)> save;  // content 0 or 1
    };
    const std::string payloads[2] = {noise(200000, 2), noise(150000, 3)};
    const kill_row rows[] = {
        {"writer", "/txt/big.bin", [&](int which) { pieces_save(dir + "/txt/big.bin", payloads[which], file_format::plain); }},
        {"settings", "/set/default.set", [&](int which) {
             cpc_settings.model = which ? 0 : 2;
             settings_file_save((dir + "/set/default.set").c_str());
         }},
    };
    file_write_fault = nullptr;
    std::mt19937 rng(20270104);
    for (const kill_row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = dir + row.file;
        const std::string parent = path.substr(0, path.rfind('/'));
        std::string contents[2];
        for (int which : {1, 0}) {
            row.save(which);
            contents[which] = read_all(path);
        }
        ASSERT_NE(contents[0], contents[1]);
        int midway = 0;  // kills that left a temporary: the save was under way
        for (int round = 0; round < 150; ++round) {
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                for (int which = 1;; which ^= 1) row.save(which);
            }
            usleep(useconds_t(rng() % 4000));
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
            const std::string now = read_all(path);
            ASSERT_TRUE(now == contents[0] || now == contents[1]) << "round " << round << ": " << now.size() << " bytes";
            midway += temporaries_in(parent) > 0;
        }
        EXPECT_GT(midway, 0) << "no kill landed inside a save";
        row.save(0);  // the next save clears what the kills left
        EXPECT_EQ(temporaries_in(parent), 0);
        EXPECT_EQ(read_all(path), contents[0]);
    }
}

// The temporaries in rename_look_dir at the moment of each rename.
std::string rename_look_dir;
std::vector<std::string> rename_look_seen;

int temporaries_at_rename(file_write_step step)
{
    if (step != file_write_step::rename) return 0;
    for (const std::string& e : entries(rename_look_dir))
        if (e.find(".tmp-") != std::string::npos) rename_look_seen.push_back(e);
    return 0;
}

// Names up to the directory's limit save, their temporaries cut to fit (and
// cut between two characters of a UTF-8 name); the longest game names the
// program gives its files save as any others.
TEST_F(FileWrite, the_longest_names_save)
{
    file_write_fault = nullptr;
    for (const size_t length : {size_t(200), size_t(244), size_t(250), size_t(255)}) {
        SCOPED_TRACE(length);
        const std::string name = std::string(length - 4, 'n') + ".set";
        ASSERT_TRUE(file_write_whole((dir + "/set/" + name).c_str(), "x", 1)) << std::strerror(errno);
        EXPECT_EQ(read_all(dir + "/set/" + name), "x");
        EXPECT_EQ(temporaries_in(dir + "/set"), 0);
    }
    // "a" and 125 two-byte characters: the cut at 244 bytes falls inside one.
    std::string utf8 = "a";
    for (int i = 0; i < 125; ++i) utf8 += "\xC3\xA9";
    rename_look_dir = dir + "/txt";
    rename_look_seen.clear();
    file_write_fault = temporaries_at_rename;
    ASSERT_TRUE(file_write_whole((dir + "/txt/" + utf8 + ".txt").c_str(), "y", 1));
    ASSERT_EQ(rename_look_seen.size(), 1u);
    const std::string& temporary = rename_look_seen[0];
    EXPECT_LE(temporary.size(), size_t(NAME_MAX));
    const size_t stem = temporary.find(".tmp-");
    EXPECT_EQ(stem % 2, 1u) << "cut inside a character: " << stem;
    EXPECT_EQ(temporary.substr(0, stem), utf8.substr(0, stem));
    file_write_fault = nullptr;

    // Game names of 239 to 251 characters: their settings, key map, cheats and
    // comments save (the slot files of names up to 245 characters too).
    for (const size_t length : {size_t(239), size_t(245), size_t(251)}) {
        SCOPED_TRACE(length);
        const std::string game(length, 'g');
        std::snprintf(game_name, sizeof game_name, "%s", game.c_str());
        EXPECT_EQ(settings_current_save(), 0);
        EXPECT_EQ(kbd_file_save((dir + "/kbd/" + game + ".kbd").c_str()), 0);
        EXPECT_EQ(cheat_file_save(), 0);
        editor_text_load("c\n", 2);
        std::snprintf(editor_path, sizeof editor_path, "%s/txt/%s.txt", dir.c_str(), game.c_str());
        EXPECT_EQ(editor_save(), EDITOR_OK);
        if (length <= 245) {
            EXPECT_EQ(slot_save(0), SNAPSHOT_OK);
        }
        for (const char* sub : {"/set", "/kbd", "/cht", "/txt", "/save"}) EXPECT_EQ(temporaries_in(dir + sub), 0);
    }
}

// A link is followed (the file it names is replaced, the link stays); a
// target that is a directory or a FIFO is refused and left alone; the old
// file's permission bits are kept.
TEST_F(FileWrite, links_followed_other_files_refused_permissions_kept)
{
    file_write_fault = nullptr;
    write_all(dir + "/txt/real.txt", "old");
    ASSERT_EQ(symlink("real.txt", (dir + "/txt/link.txt").c_str()), 0);
    ASSERT_TRUE(file_write_whole((dir + "/txt/link.txt").c_str(), "new", 3));
    struct stat st;
    ASSERT_EQ(lstat((dir + "/txt/link.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(read_all(dir + "/txt/real.txt"), "new");

    ASSERT_EQ(mkfifo((dir + "/txt/fifo.txt").c_str(), 0644), 0);
    ASSERT_EQ(mkdir((dir + "/txt/dir.txt").c_str(), 0755), 0);
    EXPECT_FALSE(file_write_whole((dir + "/txt/fifo.txt").c_str(), "x", 1));
    EXPECT_EQ(errno, FILE_NOT_REGULAR);
    EXPECT_FALSE(file_write_whole((dir + "/txt/dir.txt").c_str(), "x", 1));
    EXPECT_EQ(errno, EISDIR);
    ASSERT_EQ(lstat((dir + "/txt/fifo.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(temporaries_in(dir + "/txt"), 0);
    EXPECT_FALSE(file_write_whole((dir + "/missing/x.txt").c_str(), "x", 1));
    EXPECT_EQ(errno, ENOENT);

    ASSERT_EQ(chmod((dir + "/txt/real.txt").c_str(), 0640), 0);
    ASSERT_TRUE(file_write_whole((dir + "/txt/real.txt").c_str(), "newer", 5));
    ASSERT_EQ(stat((dir + "/txt/real.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    const mode_t mask = umask(022);
    ASSERT_TRUE(file_write_whole((dir + "/txt/fresh.txt").c_str(), "f", 1));
    umask(mask);
    ASSERT_EQ(stat((dir + "/txt/fresh.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

}  // namespace
