// The script runner (see script.h). The script is read whole at start-up into
// a list of actions sorted by time; a command that brings a second action (the
// release of a tap) adds it to the list there, so running is a walk along the
// list. New commands are one handler and one row of command_table.
#include "app/script.h"

#include <SDL/SDL.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <strings.h>

#include "controls/key_mapping.h"
#include "host/buttons.h"
#include "host/clock.h"
#include "host/draw.h"
#include "host/file_read.h"
#include "host/host_text.h"
#include "core/screen_text.h"
#include "core/settings.h"
#include "menus/tape_menu.h"
#include "storage/disk_image.h"
#include "storage/snapshot.h"
#include "userdata/rewind.h"
#include "userdata/save_slots.h"
#include "userdata/game_files.h"

script_state_record script_state;

namespace {

// What follows a command's name on its line.
enum class argument_kind : uint8_t {
    none,             // nothing
    button,           // one button name; number = its joystick button
    path,             // the rest of the line, trailing blanks removed; text = the path
    optional_status,  // nothing (0) or a decimal 0..255; number = the status
    drive_path,       // A or B, a blank, then a path; number = the letter, text = the path
    slot,             // one digit 0..4; number = the slot
    milliseconds,     // a decimal up to SCRIPT_HOLD_MAX_MS; number = it
};

struct command_row {
    const char* name;                    // as written in the script
    argument_kind argument;              // what the line must carry after the name
    void (*run)(const script_action&);   // does it
    const char* then;                    // command that follows by itself, or null
    uint32_t then_after_ms;              // ... this long after
};

void push_button_event(uint8_t type, const script_action& action)
{
    SDL_Event event{};
    event.jbutton.type = type;
    event.jbutton.which = CONSOLE_EVENT_DEVICE;
    event.jbutton.button = uint8_t(action.number);
    event.jbutton.state = type == SDL_JOYBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    if (SDL_PushEvent(&event) != 0)
        std::fprintf(stderr, "CPC_SCRIPT line %d: SDL event queue full, button event lost\n",
                     action.line);
}

void run_press(const script_action& action) { push_button_event(SDL_JOYBUTTONDOWN, action); }
void run_release(const script_action& action) { push_button_event(SDL_JOYBUTTONUP, action); }

// A look at the host screen while the emulation draws into it waits for the
// frame's presentation, so that it sees what the window shows.
bool look_deferred(const script_action& action)
{
    if (screen_shown) return false;
    script_state.pending_looks.push_back(action);
    return true;
}

void run_screenshot(const script_action& action)
{
    if (look_deferred(action)) return;
    if (!screen_png_save(action.text.c_str()))
        std::fprintf(stderr, "CPC_SCRIPT line %d: cannot write '%s'\n", action.line, action.text.c_str());
}

void run_screentext(const script_action& action)
{
    if (!screen_text_write(action.text.c_str()))
        std::fprintf(stderr, "CPC_SCRIPT line %d: cannot write '%s'\n", action.line, action.text.c_str());
}

void run_hosttext(const script_action& action)
{
    if (look_deferred(action)) return;
    if (!host_text_write(action.text.c_str()))
        std::fprintf(stderr, "CPC_SCRIPT line %d: cannot write '%s'\n", action.line, action.text.c_str());
}

void run_quit(const script_action& action) { std::exit(action.number); }

// "type TEXT": typed text with countdown 1; the two characters \n stand for a new line (ENTER).
void run_type(const script_action& action)
{
    std::string text;
    for (size_t i = 0; i < action.text.size(); ++i) {
        if (action.text[i] == '\\' && i + 1 < action.text.size() && action.text[i + 1] == 'n') {
            text += '\n';
            ++i;
        } else {
            text += action.text[i];
        }
    }
    typed_text_start(text.c_str(), 1);
}

// "disk A|B PATH": loads a disk as the file manager does (a zip archive when
// the name ends in ".zip"); a failed load is reported and the script goes on.
void run_disk(const script_action& action)
{
    const char* path = action.text.c_str();
    const size_t n = action.text.size();
    const bool zip = n >= 4 && strcasecmp(path + n - 4, ".zip") == 0;
    const int result = disk_load(path, char(action.number), zip ? 1 : 0);
    if (result != 0) std::fprintf(stderr, "CPC_SCRIPT line %d: disk %s not loaded (code %d)\n", action.line, path, result);
}

// "snapshot PATH": loads a snapshot as the file manager does (a zip archive
// when the name ends in ".zip"); a failed load is reported and the script goes on.
void run_snapshot(const script_action& action)
{
    const char* path = action.text.c_str();
    const size_t n = action.text.size();
    const bool zip = n >= 4 && strcasecmp(path + n - 4, ".zip") == 0;
    const int result = snapshot_load(path, zip ? 1 : 0);
    if (result != 0)
        std::fprintf(stderr, "CPC_SCRIPT line %d: snapshot %s not loaded (code %d)\n", action.line, path, result);
}

// "tape PATH": what the tape menu's "Load Tape" does with the file: the tape
// (or a zip archive holding one) into the deck, the machine reset and the
// start command typed when "Reset on startup" is on; a failed load is
// reported and the script goes on.
void run_tape(const script_action& action)
{
    const char* path = action.text.c_str();
    const int result = tape_game_load(path);
    if (result != 0) {
        std::fprintf(stderr, "CPC_SCRIPT line %d: tape %s not loaded (code %d)\n", action.line, path, result);
        return;
    }
    if (cpc_settings.cpc_reset_load_disk) tape_start_type();
}

// "save SLOT" / "load SLOT": slot 0..4 of the current game, as the C_SAVE and
// C_LOAD hotkeys do (the save takes the picture last shown as its thumbnail);
// a failure is reported and the script goes on.
void run_save(const script_action& action)
{
    const int slot = action.number;
    current_save_slot = slot;
    const int result = slot_save_current();
    if (result != 0) std::fprintf(stderr, "CPC_SCRIPT line %d: slot %d not saved (code %d)\n", action.line, slot, result);
}

void run_load(const script_action& action)
{
    const int slot = action.number;
    const int result = slot_snapshot_load(slot);
    if (result != 0) std::fprintf(stderr, "CPC_SCRIPT line %d: slot %d not loaded (code %d)\n", action.line, slot, result);
}

// "rewind MS": the rewind button held for MS milliseconds of the program's
// clock (userdata/rewind.h), whatever button the game's mapping gives it.
void run_rewind(const script_action& action) { rewind_script_hold(uint32_t(action.number)); }

constexpr command_row command_table[] = {
    {"press", argument_kind::button, run_press, nullptr, 0},
    {"release", argument_kind::button, run_release, nullptr, 0},
    {"tap", argument_kind::button, run_press, "release", SCRIPT_TAP_MS},
    {"screenshot", argument_kind::path, run_screenshot, nullptr, 0},
    {"screentext", argument_kind::path, run_screentext, nullptr, 0},
    {"hosttext", argument_kind::path, run_hosttext, nullptr, 0},
    {"quit", argument_kind::optional_status, run_quit, nullptr, 0},
    {"type", argument_kind::path, run_type, nullptr, 0},
    {"disk", argument_kind::drive_path, run_disk, nullptr, 0},
    {"save", argument_kind::slot, run_save, nullptr, 0},
    {"load", argument_kind::slot, run_load, nullptr, 0},
    {"snapshot", argument_kind::path, run_snapshot, nullptr, 0},
    {"tape", argument_kind::path, run_tape, nullptr, 0},
    {"rewind", argument_kind::milliseconds, run_rewind, nullptr, 0},
};

struct button_name {
    const char* name;     // as written in the script
    uint8_t joy_button;   // console joystick button number
};

constexpr button_name button_names[] = {
    {"UP", JOY_BUTTON_UP},
    {"RIGHT", JOY_BUTTON_RIGHT},
    {"DOWN", JOY_BUTTON_DOWN},
    {"LEFT", JOY_BUTTON_LEFT},
    {"Y", JOY_BUTTON_Y},
    {"B", JOY_BUTTON_B},
    {"X", JOY_BUTTON_X},
    {"A", JOY_BUTTON_A},
    {"SELECT", JOY_BUTTON_SELECT},
    {"START", JOY_BUTTON_START},
    {"LTRIGGER", JOY_BUTTON_LTRIGGER},
    {"RTRIGGER", JOY_BUTTON_RTRIGGER},
    {"JOY_FIRE", JOY_BUTTON_JOY_FIRE},
    {"VOLUME_UP", JOY_BUTTON_VOLUME_UP},
    {"VOLUME_DOWN", JOY_BUTTON_VOLUME_DOWN},
    {"UP_LEFT", JOY_BUTTON_UP_LEFT},
    {"UP_RIGHT", JOY_BUTTON_UP_RIGHT},
    {"DOWN_LEFT", JOY_BUTTON_DOWN_LEFT},
    {"DOWN_RIGHT", JOY_BUTTON_DOWN_RIGHT},
};

__attribute__((format(printf, 2, 3))) int line_error(int line, const char* format, ...)
{
    std::fprintf(stderr, "CPC_SCRIPT line %d: ", line);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    return SCRIPT_FAILED;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string next_word(const std::string& line, size_t& pos)
{
    while (pos < line.size() && is_blank(line[pos])) ++pos;
    const size_t start = pos;
    while (pos < line.size() && !is_blank(line[pos])) ++pos;
    return line.substr(start, pos - start);
}

std::string rest_trimmed(const std::string& line, size_t pos)
{
    while (pos < line.size() && is_blank(line[pos])) ++pos;
    size_t end = line.size();
    while (end > pos && is_blank(line[end - 1])) --end;
    return line.substr(pos, end - pos);
}

// A decimal number of digits only, at most `limit`.
bool parse_decimal(const std::string& word, uint64_t limit, uint64_t& value)
{
    if (word.empty() || word.size() > 10) return false;
    value = 0;
    for (char c : word) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        value = value * 10 + uint64_t(c - '0');
    }
    return value <= limit;
}

int command_index(const std::string& name)
{
    for (size_t i = 0; i < std::size(command_table); ++i)
        if (strcasecmp(command_table[i].name, name.c_str()) == 0) return int(i);
    return -1;
}

int joy_button_named(const std::string& name)
{
    for (const button_name& b : button_names)
        if (strcasecmp(b.name, name.c_str()) == 0) return b.joy_button;
    return -1;
}

// Reads the argument of one line into action; 0 or the error result.
int parse_argument(const command_row& row, const std::string& rest, int line, script_action& action)
{
    switch (row.argument) {
    case argument_kind::none:
        if (!rest.empty()) return line_error(line, "'%s' takes no argument, got '%s'", row.name, rest.c_str());
        return 0;
    case argument_kind::button: {
        if (rest.empty()) return line_error(line, "'%s' needs a button name", row.name);
        size_t pos = 0;
        const std::string name = next_word(rest, pos);
        if (pos < rest.size())
            return line_error(line, "unexpected '%s' after the button name", rest_trimmed(rest, pos).c_str());
        const int button = joy_button_named(name);
        if (button < 0) return line_error(line, "unknown button '%s'", name.c_str());
        action.number = button;
        return 0;
    }
    case argument_kind::path:
        if (rest.empty()) return line_error(line, "'%s' needs a file name", row.name);
        action.text = rest;
        return 0;
    case argument_kind::drive_path: {
        const char letter = char(std::toupper(uint8_t(rest.empty() ? 0 : rest[0])));
        if ((letter != 'A' && letter != 'B') || rest.size() < 3 || (rest[1] != ' ' && rest[1] != '\t'))
            return line_error(line, "'%s' needs a drive (A or B) and a file name", row.name);
        size_t start = 2;
        while (start < rest.size() && (rest[start] == ' ' || rest[start] == '\t')) ++start;
        if (start == rest.size()) return line_error(line, "'%s' needs a file name", row.name);
        action.number = letter;
        action.text = rest.substr(start);
        return 0;
    }
    case argument_kind::slot:
        if (rest.size() != 1 || rest[0] < '0' || rest[0] >= char('0' + SAVE_SLOT_COUNT))
            return line_error(line, "'%s' needs a slot 0..4, got '%s'", row.name, rest.c_str());
        action.number = rest[0] - '0';
        return 0;
    case argument_kind::milliseconds: {
        uint64_t ms = 0;
        if (!parse_decimal(rest, SCRIPT_HOLD_MAX_MS, ms))
            return line_error(line, "'%s' needs a time in milliseconds (0..%u), got '%s'", row.name,
                              unsigned(SCRIPT_HOLD_MAX_MS), rest.c_str());
        action.number = int32_t(ms);
        return 0;
    }
    case argument_kind::optional_status: {
        uint64_t status = 0;
        if (!rest.empty() && !parse_decimal(rest, 255, status))
            return line_error(line, "bad exit status '%s' (0..255)", rest.c_str());
        action.number = int32_t(status);
        return 0;
    }
    }
    return 0;
}

}  // namespace

const char* script_command_name(int command)
{
    return command >= 0 && size_t(command) < std::size(command_table) ? command_table[command].name : "";
}

void script_clear()
{
    script_state.actions.clear();
    script_state.pending_looks.clear();
    script_state.next = 0;
    script_state.running = false;
}

int script_load_file(const char* path)
{
    script_clear();
    std::FILE* file = file_fopen_regular(path);
    if (!file) {
        if (errno == EISDIR || errno == FILE_NOT_REGULAR)
            std::fprintf(stderr, "CPC_SCRIPT: '%s' is not a file\n", path);
        else
            std::fprintf(stderr, "CPC_SCRIPT: cannot open '%s'\n", path);
        return SCRIPT_FAILED;
    }
    std::string content;
    char block[4096];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) content.append(block, got);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        std::fprintf(stderr, "CPC_SCRIPT: cannot read '%s'\n", path);
        return SCRIPT_FAILED;
    }
    return script_load_text(content);
}

int script_load_text(const std::string& script)
{
    script_clear();
    std::istringstream in(script);
    std::vector<script_action> actions;
    std::string text;
    int line = 0;
    uint64_t previous_time = 0;
    while (std::getline(in, text)) {
        ++line;
        if (!text.empty() && text.back() == '\r') text.pop_back();
        size_t pos = 0;
        const std::string time_word = next_word(text, pos);
        if (time_word.empty() || time_word[0] == '#') continue;

        uint64_t time = 0;
        if (!parse_decimal(time_word, UINT32_MAX, time))
            return line_error(line, "bad time '%s' (milliseconds expected)", time_word.c_str());
        if (time < previous_time)
            return line_error(line, "time %llu is before the previous line's %llu",
                              static_cast<unsigned long long>(time),
                              static_cast<unsigned long long>(previous_time));
        previous_time = time;

        const std::string name = next_word(text, pos);
        if (name.empty()) return line_error(line, "command missing after the time");
        const int index = command_index(name);
        if (index < 0) return line_error(line, "unknown command '%s'", name.c_str());

        const command_row& row = command_table[index];
        script_action action{uint32_t(time), index, 0, std::string(), line};
        const int result = parse_argument(row, rest_trimmed(text, pos), line, action);
        if (result != 0) return result;
        actions.push_back(action);
        if (row.then) {
            action.command = command_index(row.then);
            const uint64_t then_time = time + row.then_after_ms;
            action.time_ms = then_time > UINT32_MAX ? UINT32_MAX : uint32_t(then_time);
            actions.push_back(action);
        }
    }
    // A follow-up runs before the later lines of its time: "1000 tap A" then
    // "1100 press A" leaves A held.
    std::stable_sort(actions.begin(), actions.end(),
                     [](const script_action& a, const script_action& b) { return a.time_ms < b.time_ms; });
    script_state.actions = std::move(actions);
    return 0;
}

int script_load()
{
    const char* path = std::getenv("CPC_SCRIPT");
    if (!path || !*path) {
        script_clear();
        return 0;
    }
    return script_load_file(path);
}

void script_start()
{
    if (script_load() != 0) std::exit(SCRIPT_FAILED);
}

void script_presented()
{
    script_state_record& s = script_state;
    if (s.pending_looks.empty()) return;
    const std::vector<script_action> looks = std::move(s.pending_looks);
    s.pending_looks.clear();
    for (const script_action& look : looks) command_table[look.command].run(look);
}

void script_poll()
{
    script_state_record& s = script_state;
    if (s.running || s.held || s.next >= s.actions.size()) return;
    s.running = true;
    const uint32_t now = clock_ticks_ms();
    while (s.next < s.actions.size() && s.actions[s.next].time_ms <= now) {
        const script_action action = s.actions[s.next++];
        command_table[action.command].run(action);
    }
    s.running = false;
}
