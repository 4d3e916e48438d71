// Disk changes kept (see disk_changes.h).
//
// Targets are kept as the file system's own path (realpath) where the file
// exists, so that a disk loaded again under another spelling of its path
// still finds the changes kept in memory for it. Before anything is written
// the target and its directory must take a write by their permission bits as
// well as by access(2): a program run as root would otherwise write into a
// directory or over an image its owner marked read-only.
#include "userdata/disk_changes.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/settings.h"
#include "host/file_read.h"
#include "host/file_write.h"
#include "storage/disk.h"
#include "storage/disk_image.h"
#include "storage/disk_image_write.h"

disk_source disk_sources[2];

namespace {

constexpr mode_t ANY_WRITE = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr size_t READ_CHUNK = 64 * 1024;
constexpr char BLANK_PREFIX[] = "new_";

// An image that could not be written, kept until it can be.
struct pending_image {
    std::string target;
    std::vector<uint8_t> bytes;  // the image, uncompressed
    bool gzip;
    bool keep_original;
};

std::vector<pending_image> pending;     // oldest first
std::vector<std::string> blank_made;    // blank disks made in this run: their first write keeps no ".orig"
const char* message_text = nullptr;     // for the menus, until taken

const char* drive_name(int drive) { return drive == DISK_DRIVE_A ? "A" : "B"; }

// The file system's own path of an existing file, else path as given.
std::string canonical(const std::string& path)
{
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved)) return resolved;
    return path;
}

bool blank_was_made(const std::string& target)
{
    for (const std::string& made : blank_made)
        if (made == target) return true;
    return false;
}

std::string directory_of(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// 0 when target (a regular file, or nothing yet) and its directory take a
// write, else an errno.
int target_writable(const std::string& target)
{
    struct stat st;
    if (stat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return EISDIR;
        if (!S_ISREG(st.st_mode)) return FILE_NOT_REGULAR;
        if (!(st.st_mode & ANY_WRITE) || access(target.c_str(), W_OK) != 0) return EACCES;
    }
    const std::string dir = directory_of(target);
    if (stat(dir.c_str(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    if (!(st.st_mode & ANY_WRITE) || access(dir.c_str(), W_OK | X_OK) != 0) return EACCES;
    return 0;
}

// The file's bytes as they are on the card. 0 or an errno.
int raw_read(const std::string& path, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    const int fd = file_open_regular(path.c_str());
    if (fd < 0) return errno;
    for (;;) {
        const size_t at = bytes.size();
        bytes.resize(at + READ_CHUNK);
        const ssize_t n = read(fd, bytes.data() + at, READ_CHUNK);
        if (n < 0 && errno == EINTR) {
            bytes.resize(at);
            continue;
        }
        if (n <= 0) {
            const int error = n < 0 ? errno : 0;
            bytes.resize(at);
            close(fd);
            return error;
        }
        bytes.resize(at + size_t(n));
    }
}

// The first change of an image: its file as it was, beside it as ".orig",
// unless one is there already. 0 or an errno.
int original_keep(const std::string& target)
{
    const std::string original = target + DISK_ORIGINAL_SUFFIX;
    struct stat st;
    if (lstat(original.c_str(), &st) == 0) return 0;  // kept at an earlier change
    if (stat(target.c_str(), &st) != 0) return 0;     // the file has gone: nothing to keep
    std::vector<uint8_t> bytes;
    if (const int error = raw_read(target, bytes)) return error;
    return file_write_whole(original.c_str(), bytes.data(), bytes.size()) ? 0 : (errno ? errno : EIO);
}

// The image into target (through the atomic writer). 0 or an errno.
int image_save(const std::string& target, bool gzip, bool keep_original, const std::vector<uint8_t>& bytes)
{
    if (const int error = target_writable(target)) return error;
    if (keep_original && !blank_was_made(target))
        if (const int error = original_keep(target)) return error;
    file_writer w;
    file_write_open(w, target.c_str(), gzip ? file_format::gzip : file_format::plain);
    file_write_bytes(w, bytes.data(), bytes.size());
    if (!file_write_commit(w)) return errno ? errno : EIO;
    return 0;
}

void pending_forget(const std::string& target)
{
    for (size_t i = 0; i < pending.size(); ++i)
        if (pending[i].target == target) {
            pending.erase(pending.begin() + long(i));
            return;
        }
}

void pending_keep(const std::string& target, std::vector<uint8_t>&& bytes, bool gzip, bool keep_original)
{
    pending_forget(target);
    if (pending.size() >= size_t(DISK_CHANGES_PENDING_MAX)) {
        std::fprintf(stderr, "cpc: too many unsaved disks: the changes to '%s' are lost\n",
                     pending.front().target.c_str());
        pending.erase(pending.begin());
    }
    pending.push_back({target, std::move(bytes), gzip, keep_original});
}

void say(int result)
{
    if (result == DISK_CHANGES_FAILED) message_text = DISK_CHANGES_FAILED_TEXT;
    else if (result == DISK_CHANGES_EXTENDED && message_text == nullptr) message_text = DISK_CHANGES_EXTENDED_TEXT;
}

}  // namespace

void disk_source_set(int drive, const char* path, bool from_zip)
{
    disk_source& src = disk_sources[drive & 1];
    src.target = from_zip ? disk_changes_zip_target(path) : canonical(path);
    src.gzip = !from_zip && disk_path_is_gzip(path);
    src.keep_original = !from_zip;
}

std::string disk_changes_zip_target(const char* archive) { return canonical(archive) + DISK_ZIP_SUFFIX; }

std::string disk_changes_target_of(const char* path) { return canonical(path); }

namespace {

// The write-back of a drive; `quiet`: a failure only keeps the image pending
// (the program's end says what is lost once).
int drive_write(int drive, bool quiet)
{
    disk_drive& d = disk_drives[drive & 1];
    const disk_source& src = disk_sources[drive & 1];
    if (!cpc_settings.disk_write_back || !d.modified || d.track_count == 0 || src.target.empty())
        return DISK_CHANGES_SAVED;
    std::vector<uint8_t> bytes;
    const int built = disk_image_build(d, bytes);
    if (built == DISK_IMAGE_NO_DISK) return DISK_CHANGES_SAVED;
    const int error = image_save(src.target, src.gzip, src.keep_original, bytes);
    if (error != 0) {
        if (!quiet)
            std::fprintf(stderr, "cpc: cannot save the changes to disk %s in '%s': %s; they are kept in memory\n",
                         drive_name(drive), src.target.c_str(), file_error_text(error));
        pending_keep(src.target, std::move(bytes), src.gzip, src.keep_original);
        say(DISK_CHANGES_FAILED);
        return DISK_CHANGES_FAILED;
    }
    d.modified = 0;
    // The file is now what was written: its format and header are the disk's.
    std::memcpy(d.header_text, bytes.data(), DISK_HEADER_TEXT_SIZE);
    d.extended = built == DISK_IMAGE_NOW_EXTENDED ? 1 : d.extended;
    if (!d.extended) d.standard_track_length = uint16_t(bytes[0x32] | bytes[0x33] << 8);
    pending_forget(src.target);
    const int result = built == DISK_IMAGE_NOW_EXTENDED ? DISK_CHANGES_EXTENDED : DISK_CHANGES_SAVED;
    say(result);
    return result;
}

}  // namespace

int disk_changes_write(int drive) { return drive_write(drive, false); }

int disk_changes_write_all()
{
    const int a = disk_changes_write(DISK_DRIVE_A);
    const int b = disk_changes_write(DISK_DRIVE_B);
    return a > b ? a : b;
}

bool disk_changes_pending_copy(const std::string& target, std::vector<uint8_t>& bytes)
{
    for (const pending_image& image : pending)
        if (image.target == target) {
            bytes = image.bytes;
            return true;
        }
    return false;
}

const char* disk_changes_message()
{
    const char* text = message_text;
    message_text = nullptr;
    return text;
}

void disk_changes_at_exit()
{
    for (int drive = 0; drive < 2; ++drive) drive_write(drive, true);
    for (const pending_image& image : pending) {
        const int error = image_save(image.target, image.gzip, image.keep_original, image.bytes);
        if (error != 0)
            std::fprintf(stderr, "cpc: the changes to '%s' are lost: %s\n", image.target.c_str(),
                         file_error_text(error));
    }
    pending.clear();
}

void disk_changes_reset()
{
    for (disk_source& src : disk_sources) src = disk_source{};
    pending.clear();
    blank_made.clear();
    message_text = nullptr;
}

int disk_blank_create(const char* path)
{
    struct stat st;
    if (lstat(path, &st) == 0) return EEXIST;
    if (const int error = target_writable(path)) return error;
    std::vector<uint8_t> bytes;
    disk_image_blank(bytes);
    file_writer w;
    file_write_open(w, path, disk_path_is_gzip(path) ? file_format::gzip : file_format::plain);
    file_write_bytes(w, bytes.data(), bytes.size());
    if (!file_write_commit(w)) return errno ? errno : EIO;
    blank_made.push_back(canonical(path));
    return 0;
}

int disk_blank_new(const char* dir, char* out, size_t size)
{
    const size_t length = std::strlen(dir);
    const char* separator = length > 0 && dir[length - 1] == '/' ? "" : "/";
    for (int n = 1; n <= DISK_BLANK_NUMBER_MAX; ++n) {
        const int written = std::snprintf(out, size, "%s%s%s%d.dsk", dir, separator, BLANK_PREFIX, n);
        if (written < 0 || size_t(written) >= size) return ENAMETOOLONG;
        struct stat st;
        if (lstat(out, &st) == 0) continue;
        if (errno != ENOENT) return errno;
        return disk_blank_create(out);
    }
    return EEXIST;
}
