// The atomic writer (see file_write.h).
#include "host/file_write.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "host/file_read.h"

int (*file_write_fault)(file_write_step step);
bool file_write_sync = true;

namespace {

constexpr char TEMP_MARK[] = ".tmp-";                  // between the target's name and the random part
constexpr size_t TEMP_MARK_LENGTH = sizeof TEMP_MARK - 1;
constexpr size_t TEMP_RANDOM = 6;                      // random letters or digits at the end
constexpr int TEMP_ATTEMPTS = 64;                      // names tried before giving up
constexpr char TEMP_LETTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int GZIP_WINDOW_BITS = 15 + 16;              // deflate's largest window, gzip wrapper
constexpr int GZIP_MEMORY_LEVEL = 8;                   // zlib's default

// A step's injected failure, 0 when it may run.
int fault(file_write_step step) { return file_write_fault ? file_write_fault(step) : 0; }

// The first failure of w: recorded, the temporary closed and removed, errno
// set. Always false.
bool fail(file_writer& w, int error)
{
    if (w.error == 0) w.error = error ? error : EIO;
    file_write_abandon(w);
    errno = w.error;
    return false;
}

bool usable(file_writer& w)
{
    if (w.error == 0 && w.fd >= 0) return true;
    errno = w.error ? w.error : EBADF;
    return false;
}

// Writes size bytes at the file's offset, or at offset when at_offset.
bool raw_write(file_writer& w, const uint8_t* data, size_t size, bool at_offset = false, uint64_t offset = 0)
{
    while (size > 0) {
        if (const int error = fault(file_write_step::write)) return fail(w, error);
        const ssize_t n = at_offset ? pwrite(w.fd, data, size, off_t(offset)) : write(w.fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail(w, n < 0 ? errno : ENOSPC);
        data += n;
        size -= size_t(n);
        offset += uint64_t(n);
    }
    return true;
}

bool flush(file_writer& w)
{
    if (w.buffered == 0) return true;
    const size_t n = w.buffered;
    w.buffered = 0;
    return raw_write(w, w.buffer, n);
}

// Bytes into the buffer, written out whenever it fills.
bool buffer_put(file_writer& w, const uint8_t* data, size_t size)
{
    while (size > 0) {
        if (w.buffered == 0 && size >= FILE_WRITE_BUFFER) return raw_write(w, data, size);
        const size_t room = FILE_WRITE_BUFFER - w.buffered;
        const size_t part = size < room ? size : room;
        std::memcpy(w.buffer + w.buffered, data, part);
        w.buffered += part;
        data += part;
        size -= part;
        if (w.buffered == FILE_WRITE_BUFFER && !flush(w)) return false;
    }
    return true;
}

// Runs the deflater over its input (or to the stream's end with Z_FINISH),
// its output going into the buffer.
bool deflate_run(file_writer& w, int mode)
{
    z_stream& z = *w.deflater;
    for (;;) {
        z.next_out = w.buffer + w.buffered;
        z.avail_out = uInt(FILE_WRITE_BUFFER - w.buffered);
        const int rc = deflate(&z, mode);
        w.buffered = FILE_WRITE_BUFFER - z.avail_out;
        if (rc == Z_STREAM_ERROR) return fail(w, EIO);
        if (w.buffered == FILE_WRITE_BUFFER && !flush(w)) return false;
        if (mode == Z_FINISH ? rc == Z_STREAM_END : (z.avail_in == 0 && z.avail_out != 0)) return true;
    }
}

uint32_t random_next()
{
    static uint32_t state = 0;
    if (state == 0) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        state = uint32_t(now.tv_nsec) ^ (uint32_t(now.tv_sec) << 7) ^ (uint32_t(getpid()) << 16) ^ 0x9E3779B9u;
        if (state == 0) state = 1;
    }
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// The directory part of a path ("." without one, "/" for the root's files)
// and the name after it.
void path_split(const std::string& path, std::string& dir, std::string& name)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        dir = ".";
        name = path;
    } else {
        dir = slash == 0 ? "/" : path.substr(0, slash);
        name = path.substr(slash + 1);
    }
}

// The target's name cut so that it, the mark and the random part fit the
// directory's name limit; the cut falls before a UTF-8 character, not inside.
std::string temp_stem(const std::string& dir, const std::string& name)
{
    long limit = pathconf(dir.c_str(), _PC_NAME_MAX);
    if (limit <= 0 || limit > NAME_MAX) limit = NAME_MAX;
    const size_t reserved = TEMP_MARK_LENGTH + TEMP_RANDOM;
    const size_t room = size_t(limit) > reserved ? size_t(limit) - reserved : 0;
    if (name.size() <= room) return name;
    size_t keep = room;
    while (keep > 0 && (uint8_t(name[keep]) & 0xC0) == 0x80) --keep;
    return name.substr(0, keep);
}

// Removes the temporaries that earlier saves of the same name left when they
// were stopped midway: "<stem>.tmp-" and TEMP_RANDOM letters or digits.
void stale_temporaries_remove(const std::string& dir, const std::string& stem)
{
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    const std::string prefix = stem + TEMP_MARK;
    while (const dirent* e = readdir(d)) {
        if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) != 0) continue;
        const char* random = e->d_name + prefix.size();
        bool temporary = std::strlen(random) == TEMP_RANDOM;
        for (const char* c = random; temporary && *c; ++c)
            temporary = std::strchr(TEMP_LETTERS, *c) != nullptr;
        if (temporary) unlink((dir + "/" + e->d_name).c_str());
    }
    closedir(d);
}

// Flushes a directory's entries (the rename) to its storage; nothing when it
// cannot be done.
void directory_sync(const std::string& dir)
{
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

}  // namespace

file_writer::~file_writer()
{
    if (fd >= 0 || !temporary.empty() || deflater) file_write_abandon(*this);
}

bool file_write_open(file_writer& w, const char* path, file_format format)
{
    file_write_abandon(w);
    w.error = 0;
    w.buffered = 0;
    if (!path || !*path) return fail(w, ENOENT);
    // A link is followed: the file it names is the one replaced.
    w.target = path;
    struct stat st;
    if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = realpath(path, nullptr)) {
            w.target = real;
            std::free(real);
        }
    }
    bool replaces = false;
    mode_t mode = 0666;
    if (stat(w.target.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) return fail(w, S_ISDIR(st.st_mode) ? EISDIR : FILE_NOT_REGULAR);
        replaces = true;
        mode = st.st_mode & 07777;
    } else if (errno != ENOENT) {
        return fail(w, errno);
    }

    std::string dir, name;
    path_split(w.target, dir, name);
    if (name.empty()) return fail(w, EISDIR);
    const std::string stem = temp_stem(dir, name);
    stale_temporaries_remove(dir, stem);
    const std::string prefix = dir + "/" + stem + TEMP_MARK;
    for (int attempt = 0; attempt < TEMP_ATTEMPTS && w.fd < 0; ++attempt) {
        if (const int error = fault(file_write_step::open)) return fail(w, error);
        std::string candidate = prefix;
        for (size_t i = 0; i < TEMP_RANDOM; ++i) candidate += TEMP_LETTERS[random_next() % (sizeof TEMP_LETTERS - 1)];
        w.fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, replaces ? mode & 0777 : 0666);
        if (w.fd >= 0) w.temporary = candidate;
        else if (errno != EEXIST && errno != EINTR) return fail(w, errno);
    }
    if (w.fd < 0) return fail(w, EEXIST);
    if (replaces) (void)fchmod(w.fd, mode);  // exactly the old bits (the umask took some); not every file system keeps them

    if (format == file_format::gzip) {
        w.deflater = new z_stream{};
        if (deflateInit2(w.deflater, Z_DEFAULT_COMPRESSION, Z_DEFLATED, GZIP_WINDOW_BITS, GZIP_MEMORY_LEVEL,
                         Z_DEFAULT_STRATEGY) != Z_OK) {
            delete w.deflater;
            w.deflater = nullptr;
            return fail(w, ENOMEM);
        }
    }
    return true;
}

bool file_write_bytes(file_writer& w, const void* data, size_t size)
{
    if (!usable(w)) return false;
    if (size == 0) return true;
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (!w.deflater) return buffer_put(w, bytes, size);
    z_stream& z = *w.deflater;
    while (size > 0) {
        const uInt part = size > UINT32_MAX ? UINT32_MAX : uInt(size);
        z.next_in = const_cast<Bytef*>(bytes);
        z.avail_in = part;
        if (!deflate_run(w, Z_NO_FLUSH)) return false;
        bytes += part;
        size -= part;
    }
    return true;
}

bool file_write_text(file_writer& w, const char* format, ...)
{
    if (!usable(w)) return false;
    char line[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n < 0) return fail(w, EINVAL);
    if (size_t(n) < sizeof line) return file_write_bytes(w, line, size_t(n));
    std::string longer(size_t(n) + 1, '\0');
    va_start(args, format);
    std::vsnprintf(&longer[0], longer.size(), format, args);
    va_end(args);
    return file_write_bytes(w, longer.data(), size_t(n));
}

bool file_write_at(file_writer& w, uint64_t offset, const void* data, size_t size)
{
    if (!usable(w)) return false;
    if (w.deflater) return fail(w, EINVAL);
    return flush(w) && raw_write(w, static_cast<const uint8_t*>(data), size, true, offset);
}

bool file_write_commit(file_writer& w)
{
    if (!usable(w)) {
        const int error = errno;
        file_write_abandon(w);
        w.error = error;
        errno = error;
        return false;
    }
    if (w.deflater) {
        w.deflater->next_in = nullptr;
        w.deflater->avail_in = 0;
        if (!deflate_run(w, Z_FINISH)) return false;
        deflateEnd(w.deflater);
        delete w.deflater;
        w.deflater = nullptr;
    }
    if (!flush(w)) return false;
    if (file_write_sync) {
        if (const int error = fault(file_write_step::sync)) return fail(w, error);
        // A file system without fsync (EINVAL) has nothing more to flush.
        if (fsync(w.fd) != 0 && errno != EINVAL) return fail(w, errno);
    }
    {
        const int error = fault(file_write_step::close);
        const int rc = close(w.fd);
        w.fd = -1;
        if (error) return fail(w, error);
        if (rc != 0 && errno != EINTR) return fail(w, errno);
    }
    if (const int error = fault(file_write_step::rename)) return fail(w, error);
    if (std::rename(w.temporary.c_str(), w.target.c_str()) != 0) return fail(w, errno);
    w.temporary.clear();
    if (file_write_sync) {
        std::string dir, name;
        path_split(w.target, dir, name);
        directory_sync(dir);
    }
    return true;
}

void file_write_abandon(file_writer& w)
{
    if (w.fd >= 0) close(w.fd);
    w.fd = -1;
    if (!w.temporary.empty()) unlink(w.temporary.c_str());
    w.temporary.clear();
    if (w.deflater) {
        deflateEnd(w.deflater);
        delete w.deflater;
        w.deflater = nullptr;
    }
    w.buffered = 0;
}

bool file_write_whole(const char* path, const void* data, size_t size)
{
    file_writer w;
    return file_write_open(w, path) && file_write_bytes(w, data, size) && file_write_commit(w);
}
