// Opening files for reading: regular files only, never waiting (see file_read.h).
#include "host/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace {

// 0 when st is a regular file, else the errno that says what it is.
int regular_or_error(const struct stat& st)
{
    if (S_ISREG(st.st_mode)) return 0;
    return S_ISDIR(st.st_mode) ? EISDIR : FILE_NOT_REGULAR;
}

}  // namespace

int file_open_regular(const char* path)
{
    // A null or empty path fails like a missing file, before stat sees the pointer.
    if (!path || !*path) {
        errno = ENOENT;
        return -1;
    }
    struct stat st;
    if (stat(path, &st) != 0) return -1;
    if (const int error = regular_or_error(st)) {
        errno = error;
        return -1;
    }
    int fd;
    do fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    // Judges the opened file itself, as the path may name another by now; either failure goes to
    // the cleanup below.
    int error = fstat(fd, &st) != 0 ? errno : regular_or_error(st);
    if (error == 0) {
        const int flags = fcntl(fd, F_GETFL);
        // F_SETFL replaces all the status flags, so the current ones are read first and only
        // O_NONBLOCK is dropped.
        if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) error = errno;
    }
    if (error != 0) {
        close(fd);
        // Set after close, which may change errno.
        errno = error;
        return -1;
    }
    return fd;
}

std::FILE* file_fopen_regular(const char* path)
{
    const int fd = file_open_regular(path);
    if (fd < 0) return nullptr;
    std::FILE* f = fdopen(fd, "rb");
    // Without a stream fd is still ours to close; with one, fclose closes it.
    if (!f) {
        const int error = errno;
        close(fd);
        errno = error;
    }
    return f;
}

const char* file_error_text(int error)
{
    if (error == EISDIR) return "it is a directory";
    // Tested before strerror, which would describe ENODEV as a missing device.
    if (error == FILE_NOT_REGULAR) return "not a regular file";
    return std::strerror(error);
}

bool file_exists(const char* path)
{
    struct stat st;
    // stat follows links, so a dangling one gives false.
    return stat(path, &st) == 0;
}
