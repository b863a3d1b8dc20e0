// A safe read of a whole file, or of its start: only regular files, opened
// without blocking, never past a size limit.
#include "image/file.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace {

void Say(std::string *why, const std::string &text) {
    if (why) *why = text;
}

}  // namespace

namespace {

// Reads at most `want` bytes of a regular file of at most `maxBytes` bytes.
bool ReadRegular(const char *path, size_t maxBytes, size_t want, std::vector<unsigned char> *bytes, std::string *why) {
    bytes->clear();
    std::string reason;
    int error = 0;
    int fd = OpenRegularFile(path, &reason, &error);
    if (fd < 0) {
        Say(why, std::string(error ? "cannot be opened (" : "is not a regular file (") + reason + ")");
        return false;
    }
    struct stat info;
    if (fstat(fd, &info) != 0) {
        Say(why, std::string("cannot be read (") + strerror(errno) + ")");
        close(fd);
        return false;
    }
    if (uint64_t(info.st_size) > maxBytes) {
        Say(why, "is too large (" + std::to_string(info.st_size) + " bytes, at most " + std::to_string(maxBytes) + ")");
        close(fd);
        return false;
    }
    bytes->reserve(std::min(want, size_t(info.st_size)));
    unsigned char chunk[65536];
    bool ok = true;
    while (true) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            Say(why, std::string("cannot be read (") + strerror(errno) + ")");
            ok = false;
            break;
        }
        if (n == 0) break;
        if (size_t(n) > want - bytes->size()) n = ssize_t(want - bytes->size());
        // The file may have grown since fstat: never read past the limit.
        if (size_t(n) > maxBytes - bytes->size()) {
            Say(why, "is too large (more than " + std::to_string(maxBytes) + " bytes)");
            ok = false;
            break;
        }
        bytes->insert(bytes->end(), chunk, chunk + n);
        if (bytes->size() == want) break;
    }
    close(fd);
    if (!ok) std::vector<unsigned char>().swap(*bytes);
    return ok;
}

}  // namespace

int OpenRegularFile(const char *path, std::string *reason, int *error) {
    if (error) *error = 0;
    // Non-blocking, so that opening a FIFO or a terminal returns at once;
    // the flag is cleared once fstat has shown a regular file.
    int fd = path ? open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC) : -1;
    if (fd < 0) {
        const int e = path ? errno : ENOENT;
        if (error) *error = e;
        Say(reason, strerror(e));
        return -1;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const mode_t mode = info.st_mode;
        Say(reason, S_ISDIR(mode)                    ? strerror(EISDIR)
                    : S_ISFIFO(mode)                 ? "Is a FIFO (named pipe)"
                    : S_ISCHR(mode) || S_ISBLK(mode) ? "Is a device"
                    : S_ISSOCK(mode)                 ? "Is a socket"
                                                     : "Is not a regular file");
        close(fd);
        return -1;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

bool ReadRegularFile(const char *path, size_t maxBytes, std::vector<unsigned char> *bytes, std::string *why) {
    return ReadRegular(path, maxBytes, maxBytes, bytes, why);
}

bool ReadRegularFileStart(const char *path, size_t maxBytes, size_t count, std::vector<unsigned char> *bytes,
                          std::string *why) {
    return ReadRegular(path, maxBytes, count, bytes, why);
}
