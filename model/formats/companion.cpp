// Companion files of a model.
#include "model/formats/companion.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace {

// Brings a name to one spelling before it is checked or joined to a folder: ".\tex\a.png" becomes
// "./tex/a.png" and then "tex/a.png". CompanionNameAllowed and FindCompanionFile both use it, so
// the name that is checked is the name that is followed.
std::string Normalised(const std::string &name) {
    std::string n = name;
    std::replace(n.begin(), n.end(), '\\', '/');
    while (n.compare(0, 2, "./") == 0) n.erase(0, 2);
    return n;
}

bool IsRegularFile(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The entry of `folder` that matches `name` in any letter case (the first in
// sorted order), or empty.
std::string AnyCase(const std::string &folder, const std::string &name) {
    // Keeping the smallest match makes the result independent of the order in which readdir lists
    // the folder. A folder that cannot be opened gives an empty name, just like one without a
    // match.
    std::string best;
    if (DIR *dir = opendir(folder.c_str())) {
        while (struct dirent *e = readdir(dir))
            if (strcasecmp(e->d_name, name.c_str()) == 0 && (best.empty() || e->d_name < best)) best = e->d_name;
        closedir(dir);
    }
    return best;
}

}  // namespace

bool CompanionNameAllowed(const std::string &raw) {
    const std::string name = Normalised(raw);
    // A NUL inside the name would end it early in c_str(), and the system would then open another
    // name than the one checked here.
    if (name.empty() || name[0] == '/' || name.find('\0') != std::string::npos) return false;
    size_t colon = name.find(':'), slash = name.find('/');
    // Only a colon in the first step counts: "C:/a" is refused, while "a/b:c" passes.
    if (colon != std::string::npos && (slash == std::string::npos || colon < slash)) return false;  // a scheme, or C:
    size_t at = 0;
    // Compares whole steps, so "a/../b" is refused at its second step but "a..b" passes. The `<=`
    // lets the last step be checked too, after which `at` is one past the end and the loop stops.
    while (at <= name.size()) {
        size_t end = name.find('/', at);
        if (end == std::string::npos) end = name.size();
        if (name.compare(at, end - at, "..") == 0) return false;
        at = end + 1;
    }
    return true;
}

std::string FindCompanionFile(const std::string &folderIn, const std::string &raw) {
    if (!CompanionNameAllowed(raw)) return std::string();
    // Without the ".", an empty folder would turn the joined path into one from the root.
    const std::string folder = folderIn.empty() ? "." : folderIn;
    const std::string name = Normalised(raw);
    std::string path = folder + "/" + name;
    if (IsRegularFile(path)) return path;
    // Each step in any letter case.
    std::string at = folder;
    size_t from = 0;
    bool found = true;
    while (found && from <= name.size()) {
        size_t end = name.find('/', from);
        if (end == std::string::npos) end = name.size();
        const std::string part = name.substr(from, end - from);
        // Doubled slashes and "." steps name no entry to look up, so they leave the path as it is.
        if (!part.empty() && part != ".") {
            std::string entry = AnyCase(at, part);
            found = !entry.empty();
            at += "/" + entry;
        }
        from = end + 1;
    }
    if (found && IsRegularFile(at)) return at;
    // The last part alone, beside the model.
    const size_t slash = name.rfind('/');
    // A name without a slash was already searched for in this folder by the loop above.
    if (slash != std::string::npos) {
        std::string other = AnyCase(folder, name.substr(slash + 1));
        if (!other.empty() && IsRegularFile(folder + "/" + other)) return folder + "/" + other;
    }
    return std::string();
}

namespace {

// Opens a file without blocking on a special one; `ok` says whether it is a
// regular file of at most maxBytes (else `why` says what it is). -1 when it
// cannot be opened at all.
int OpenBounded(const char *path, uint64_t maxBytes, struct stat &st, bool &ok, std::string &why) {
    ok = false;
    // Opening a pipe for reading would otherwise wait for a writer; with O_NONBLOCK the open
    // returns and the type check below can refuse it.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        why = std::string("cannot be opened: ") + strerror(errno);
        return -1;
    }
    ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (!ok) why = "is not a regular file";
    if (ok && (uint64_t)st.st_size > maxBytes) {
        why = "is too large";
        ok = false;
    }
    // The descriptor is returned even when `ok` is false, so a caller has to close it whenever the
    // result is not negative.
    return fd;
}

}  // namespace

// `out` is emptied first, so a refused file leaves nothing behind from an earlier call. The size
// is checked by OpenBounded before memory is taken for it, and a file that ends early yields only
// the bytes that were read.
bool ReadCompanionFile(const std::string &path, uint64_t maxBytes, std::vector<unsigned char> &out, std::string &why) {
    out.clear();
    struct stat st;
    bool ok;
    const int fd = OpenBounded(path.c_str(), maxBytes, st, ok, why);
    if (fd < 0) return false;
    if (ok) {
        out.resize((size_t)st.st_size);
        size_t got = 0;
        while (got < out.size()) {
            ssize_t r = read(fd, out.data() + got, out.size() - got);
            if (r <= 0) break;
            got += (size_t)r;
        }
        out.resize(got);
    }
    close(fd);
    return ok;
}

bool MappedFile::Map(const char *path, uint64_t maxBytes, std::string &why) {
    struct stat st;
    bool ok;
    const int fd = OpenBounded(path, maxBytes, st, ok, why);
    if (fd < 0) return false;
    // An empty file succeeds without a mapping, since mmap takes no zero length; `bytes` then
    // stays null and `size` 0.
    if (ok && st.st_size > 0) {
        void *m = mmap(nullptr, (size_t)st.st_size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        if (m == MAP_FAILED) {
            why = std::string("cannot be read: ") + strerror(errno);
            ok = false;
        } else {
            map_ = m;
            bytes = static_cast<const unsigned char *>(m);
            size = (size_t)st.st_size;
        }
    }
    close(fd);
    return ok;
}

MappedFile::~MappedFile() {
    // `size` is public but also serves as the length to unmap, so users of the struct must leave
    // it unchanged.
    if (map_) munmap(map_, size);
}
