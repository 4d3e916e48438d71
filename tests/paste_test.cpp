// Paste from a real X clipboard: an X server of the test's own (Xvfb), a
// helper owning the CLIPBOARD selection, the machine in a window of SDL's X11
// driver, and Ctrl+Shift+V / Shift+Insert in the CPC keyboard mode. Skips
// without Xvfb or the ROMs. The whole run happens in a child process of its
// own (a death test that re-executes the binary), so that SDL starts there
// on X11 and not on the dummy driver the other tests use.
#include <gtest/gtest.h>

#include <SDL/SDL.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "controls/desktop_keys.h"
#include "core/frame_requests.h"
#include "core/machine.h"
#include "core/screen_text.h"
#include "core/settings.h"
#include "core/z80.h"
#include "app/startup.h"
#include "controls/virtual_keyboard.h"
#include "host/buttons.h"
#include "tests/us_keyboard.h"

#if defined(CPC_CLIPBOARD_OWNER)
namespace {

constexpr uint64_t FRAME_TSTATES = 312 * 64 * 4;

bool program_exists(const char* name)
{
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// In a forked child before exec: it ends with the test process, and it holds
// none of the test process's descriptors but keep (the death test's pipe
// would otherwise stay open and the test wait for it forever).
void child_detach(int keep)
{
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    for (int fd = 3; fd < 1024; ++fd)
        if (fd != keep) close(fd);
}

// A child running argv; its stdout through a pipe when out is given.
pid_t spawn(const char* const* argv, int* out)
{
    int fds[2] = {-1, -1};
    if (out && pipe(fds) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        if (out) dup2(fds[1], 1);
        const int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, 2);
        child_detach(-1);
        execvp(argv[0], const_cast<char* const*>(argv));
        _exit(127);
    }
    if (out) {
        close(fds[1]);
        *out = fds[0];
    }
    return pid;
}

std::string read_line(int fd)
{
    std::string line;
    char c;
    while (read(fd, &c, 1) == 1 && c != '\n') line += c;
    return line;
}

void stop(pid_t pid)
{
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

struct x_session {
    pid_t server = -1;
    pid_t owner = -1;
    std::string dir;
    int failures = 0;

    ~x_session()
    {
        stop(owner);
        stop(server);
        if (!dir.empty()) std::system(("rm -rf " + dir).c_str());
    }
    void check(bool ok, const std::string& what)
    {
        if (ok) return;
        std::fprintf(stderr, "FAILED: %s\n", what.c_str());
        ++failures;
    }
    // Xvfb on a display it chooses itself (-displayfd); DISPLAY names it.
    bool server_start()
    {
        int fds[2];
        if (pipe(fds) != 0) return false;
        server = fork();
        if (server == 0) {
            const std::string fd = std::to_string(fds[1]);
            const int null_fd = open("/dev/null", O_WRONLY);
            dup2(null_fd, 2);
            child_detach(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset", "-screen", "0", "1024x768x24",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        const std::string number = read_line(fds[0]);
        close(fds[0]);
        if (number.empty()) return false;
        setenv("DISPLAY", (":" + number).c_str(), 1);
        return true;
    }
    // The server said it is ready; on a loaded machine its socket may still
    // refuse a connection for a moment: wait (5 s at most) until it takes one.
    bool server_accepts()
    {
        const char* display = std::getenv("DISPLAY");
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "/tmp/.X11-unix/X%s", display ? display + 1 : "");
        for (int attempt = 0; attempt < 50; ++attempt) {
            const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            const bool taken = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            if (fd >= 0) close(fd);
            if (taken) return true;
            usleep(100000);
        }
        return false;
    }
    // A clipboard owner holding bytes (none: the previous one lets go).
    bool owner_start(const std::string& bytes)
    {
        stop(owner);
        owner = -1;
        const std::string path = dir + "/clip.bin";
        std::ofstream(path, std::ios::binary) << bytes;
        const char* argv[] = {CPC_CLIPBOARD_OWNER, path.c_str(), nullptr};
        int out = -1;
        owner = spawn(argv, &out);
        const bool ready = read_line(out) == "ready";
        close(out);
        return ready;
    }
};

void frames(int n)
{
    const uint64_t end = cpu_tstates + uint64_t(n) * FRAME_TSTATES;
    while (cpu_tstates < end) cpu_step();
}

void push(const SDL_Event& e)
{
    SDL_Event copy = e;
    SDL_PushEvent(&copy);
}

// Ctrl+Shift+V (or Shift+Insert) as the PC sends it.
void paste_keys(bool insert)
{
    const SDLMod chord = SDLMod(insert ? KMOD_LSHIFT : KMOD_LSHIFT | KMOD_LCTRL);
    if (!insert) push(us_key_event(SDLK_LCTRL, 0, true, KMOD_LCTRL));
    push(us_key_event(SDLK_LSHIFT, 0, true, chord));
    const SDLKey key = insert ? SDLK_INSERT : SDLK_v;
    push(us_key_event(key, insert ? 0 : 22, true, chord));
    push(us_key_event(key, 0, false, chord));
    push(us_key_event(SDLK_LSHIFT, 0, false, SDLMod(chord & ~KMOD_LSHIFT)));
    if (!insert) push(us_key_event(SDLK_LCTRL, 0, false, KMOD_NONE));
    frames(2);
}

void typed_out()
{
    for (int guard = 0; guard < 40000 && desktop_keys_waiting() > 0; ++guard) frames(1);
    frames(30);
}

// Everything in the child: returns the exit status (0: all went well).
int paste_run()
{
    alarm(200);  // a hang ends the child (and with it Xvfb and the owner) well before the test's limit
    x_session x;
    char dir_template[] = "/tmp/cpc_paste_XXXXXX";
    x.dir = mkdtemp(dir_template);
    if (!x.server_start()) return 3;
    setenv("SDL_VIDEODRIVER", "x11", 1);
    if (!x.server_accepts()) return 5;
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("CPC_SCALE", "1", 1);
    std::snprintf(virtual_keyboard_state.graphics_dir, sizeof virtual_keyboard_state.graphics_dir, "%s",
                  CPC_DATA_DIR "/graphics/");
    program_setup((std::string(CPC_SHARED_DIR) + "/roms").c_str());
    cpc_settings.cpc_speed_limiter = 0;
    frame_requests.menu_request = 0;
    if (machine_setup() != 0) return 4;
    frames(150);
    keyboard_types_cpc = true;

    // Nothing owns the clipboard: nothing is typed.
    paste_keys(false);
    x.check(desktop_keys_waiting() == 0, "a paste without a clipboard types nothing");

    // 500 characters in lines, with LF, CR LF and CR ends.
    std::string text = "mode 2\n";
    const auto lines = us_sample_lines(500);
    for (size_t i = 0; i < lines.size(); ++i) text += lines[i] + (i % 3 == 0 ? "\n" : i % 3 == 1 ? "\r\n" : "\r");
    x.check(x.owner_start(text), "the clipboard owner starts");
    paste_keys(false);
    x.check(desktop_keys_waiting() > 400, "Ctrl+Shift+V queues the clipboard's text");
    typed_out();
    const std::string screen = screen_text();
    size_t at = 0;
    for (const std::string& line : lines) {
        const size_t found = screen.find("\n" + line + "\n", at);
        x.check(found != std::string::npos, "pasted line shown: " + line + "\n" + screen);
        if (found != std::string::npos) at = found + line.size();
    }
    x.check(std::strstr(frame_requests.message, "Long") == nullptr, "no message for a paste that fits");

    // Shift+Insert pastes too; a clipboard of megabytes types at most the limit and says so.
    x.check(x.owner_start(std::string(3 << 20, 'a')), "the big clipboard's owner starts");
    paste_keys(true);
    // (the first key or two may have started meanwhile)
    x.check(desktop_keys_waiting() <= DESKTOP_PASTE_MAX && desktop_keys_waiting() >= DESKTOP_PASTE_MAX - 2,
            "a huge paste is cut at the limit: " + std::to_string(desktop_keys_waiting()));
    x.check(std::strstr(frame_requests.message, "Long paste") != nullptr,
            std::string("the cut is said: ") + frame_requests.message);
    desktop_keys_release();

    // Binary data: what has a key is typed, nothing else happens.
    std::string binary;
    for (int i = 0; i < 4096; ++i) binary += char((i * 131 + i / 7) & 0xFF);
    x.check(x.owner_start(binary), "the binary clipboard's owner starts");
    paste_keys(false);
    const int queued = desktop_keys_waiting();
    desktop_keys_release();
    const int typable = desktop_text_type(binary.data(), binary.size());
    desktop_keys_release();
    x.check(queued <= typable && queued >= typable - 2 && queued > 0, "binary clipboard: its typable characters only");
    return x.failures == 0 ? 0 : 1;
}

TEST(Paste, TypesTheXClipboardInTheCpcKeyboardMode)
{
    struct stat st;
    if (stat((std::string(CPC_SHARED_DIR) + "/roms/cpc6128.rom").c_str(), &st) != 0)
        GTEST_SKIP() << "CPC ROMs not found: skipping";
    if (!program_exists("Xvfb")) GTEST_SKIP() << "Xvfb (Debian's xvfb) not installed: skipping";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(paste_run()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
#endif
