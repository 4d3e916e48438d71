// Saves that never destroy the old file: the one writer of every file the
// program writes (settings, key maps, joystick options, cheats, save slots
// and their thumbnails, screenshots, the text editor's files, the script's
// outputs, the WAV capture).
//
// A save writes a temporary file in the target's directory, checks every
// write(2), flushes the file to its storage (fsync, which the handheld's SD
// card needs before a rename means anything after a power cut), closes it,
// and only then renames it over the target and flushes the directory. A save
// stopped at any point (an error, a full card, the process killed, the power
// cut) leaves the old file whole, at worst beside a stray temporary, which
// the next save of the same file removes. On a failure the temporary is
// removed, the target is untouched and errno says why.
//
// The temporary is "<name>.tmp-XXXXXX" (six random letters or digits), with
// the target's name cut, at a character's start, so that the whole fits the
// directory's name limit (at most NAME_MAX bytes): a target with the longest
// name the directory takes still saves. A target that is a symbolic link is
// written where the link points; one that exists but is not a regular file
// (a directory, a FIFO, a device) is refused (EISDIR, FILE_NOT_REGULAR of
// host/file_read.h). The new file keeps the old one's permission bits, or
// gets the usual ones (0666 less the umask).
//
// A writer may deflate what it is given into a gzip stream (the save slots'
// snapshots). Writes are buffered (FILE_WRITE_BUFFER bytes); after the first
// failure every call fails at once, so a caller may write everything and look
// only at the result of file_write_commit.
//
// Test seam: file_write_fault, when set, is asked before each step (creating
// the temporary, each write(2), the fsync, the close, the rename); a non-zero
// errno it returns makes that step fail with it.
//
// Entry points: file_write_open, file_write_bytes, file_write_text,
// file_write_at, file_write_commit, file_write_abandon, file_write_whole.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

constexpr size_t FILE_WRITE_BUFFER = 8192;  // bytes gathered before a write(2)

enum class file_write_step : uint8_t {
    open,    // creating the temporary
    write,   // one write(2) of buffered bytes
    sync,    // fsync of the temporary
    close,   // closing it
    rename,  // renaming it over the target
};

enum class file_format : uint8_t {
    plain,  // the bytes as given
    gzip,   // the bytes deflated into a gzip stream
};

struct z_stream_s;

struct file_writer {
    int fd = -1;                       // the temporary, -1 when none is open
    int error = 0;                     // errno of the first failure, 0 while all went well
    z_stream_s* deflater = nullptr;    // the gzip stream's state, null for plain files
    std::string target;                // the file the commit replaces
    std::string temporary;             // the temporary beside it, "" when there is none
    size_t buffered = 0;               // bytes waiting in buffer
    uint8_t buffer[FILE_WRITE_BUFFER]; // bytes (deflated ones for gzip) not yet written

    file_writer() = default;
    file_writer(const file_writer&) = delete;
    file_writer& operator=(const file_writer&) = delete;
    ~file_writer();  // a writer not committed is abandoned
};

// Asked before each step when set (tests): 0 lets it run, an errno fails it.
extern int (*file_write_fault)(file_write_step step);
// fsync of the file and of its directory (on by default). The fuzz targets,
// which save thousands of times a second, turn it off.
extern bool file_write_sync;

// Starts a save of path: the temporary is created. False (errno) when it
// cannot be; the writer then fails every further call.
bool file_write_open(file_writer& w, const char* path, file_format format = file_format::plain);
bool file_write_bytes(file_writer& w, const void* data, size_t size);
// printf-formatted text.
bool file_write_text(file_writer& w, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Overwrites bytes already written at offset (plain files: the WAV header's
// sizes); the next writes go on at the end as before.
bool file_write_at(file_writer& w, uint64_t offset, const void* data, size_t size);
// Finishes the save: the rest written, flushed, closed and renamed over the
// target. False (errno) when any step failed: the target is as it was and
// the temporary is gone.
bool file_write_commit(file_writer& w);
// Gives the save up: the temporary is removed, the target untouched.
void file_write_abandon(file_writer& w);
// The whole file in one call: open, write, commit.
bool file_write_whole(const char* path, const void* data, size_t size);
