/*
 * Reads and edits settings text made of [section] headers and key=value lines. The file is held as
 * a vector of lines, so comments and blank lines survive an edit of one key. ReadLines loads it,
 * FindValue and SetValue search it through SectionOf and KeyOf, and WriteLines replaces the file
 * as a whole. A change needs MakeFolder first, since FolderLock opens an existing folder, then
 * ReadLines, SetValue and WriteLines under one FolderLock. The functions do not take the lock
 * themselves; without it, a change saved by another process between the read and the write is
 * lost.
 */
#include "settings/settings.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace settings {

// An empty variable counts as unset, so an empty HOME gives a path under the current folder
// instead of one at the root.
std::string Folder() {
    const char *xdg = getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg) return std::string(xdg) + "/kelmar";
    const char *home = getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.config/kelmar";
}

bool MakeFolder(const std::string &folder) {
    // Creates the parents first: "/a/b" makes "/a" at i = 2 and "/a/b" at i = 4. Starting at 1
    // skips the leading slash.
    for (size_t i = 1; i <= folder.size(); ++i) {
        if (i == folder.size() || folder[i] == '/') mkdir(folder.substr(0, i).c_str(), 0700);
    }
    // The mkdir results are ignored because a folder that exists already makes it fail; what
    // counts is whether a folder is there at the end.
    struct stat st;
    return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Read ReadLines(const std::string &path, std::vector<std::string> *lines) {
    lines->clear();
    // O_NONBLOCK: opening a FIFO must not wait for a writer. Only a regular
    // file is read, and then in blocking mode again.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    // Missing means there is no file yet, also when a parent in the path is not a folder; other
    // failures are Refused, so a caller can tell an absent file from an unreadable one.
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? Read::Missing : Read::Refused;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return Read::Refused;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        return Read::Refused;
    }
    std::string text;
    // One byte more than the limit: if that byte gets filled, the file is too large, without
    // relying on the size fstat gave.
    text.resize(kMaxFileBytes + 1);
    size_t have = 0;
    while (have < text.size()) {
        ssize_t n = read(fd, &text[have], text.size() - have);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            close(fd);
            return Read::Refused;
        }
        if (n == 0) break;
        have += (size_t)n;
    }
    close(fd);
    const bool tooLarge = have > kMaxFileBytes;
    text.resize(tooLarge ? kMaxFileBytes : have);

    // A final newline adds no empty line: "a\n\nb\n" gives "a", "" and "b". For TooLarge the lines
    // cover the first kMaxFileBytes bytes, so the last may be cut short.
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines->push_back(std::move(line));
        start = end + 1;
    }
    return tooLarge ? Read::TooLarge : Read::Ok;
}

// Writes a temporary file beside the target and renames it over it, so a reader opening path finds
// the old or the new content, not half of it.
bool WriteLines(const std::string &path, const std::vector<std::string> &lines) {
    const std::string temp = path + ".tmp";
    struct stat st;
    // Clears a leftover from an interrupted write, which would make O_EXCL fail below. lstat looks
    // at a link itself, and unlink removes the link, not its target.
    if (lstat(temp.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return false;
        if (unlink(temp.c_str()) != 0) return false;
    }
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return false;
    std::string text;
    for (const std::string &line : lines) text += line + '\n';
    bool ok = true;
    for (size_t done = 0; ok && done < text.size();) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += (size_t)n;
    }
    // close stands first so that it runs even after a failed write; its own error also keeps the
    // old file in place.
    ok = close(fd) == 0 && ok;
    if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    return true;
}

std::string Trim(const std::string &text) {
    const char *blanks = " \t\r\n\v\f";
    size_t b = text.find_first_not_of(blanks);
    if (b == std::string::npos) return "";
    size_t e = text.find_last_not_of(blanks);
    return text.substr(b, e - b + 1);
}

bool SameName(const std::string &a, const char *b) { return strcasecmp(a.c_str(), b) == 0; }

// An unclosed header such as "[View" still returns true, with an empty name and named false, so it
// ends the section before it without starting one that can match. Text after the ']' is ignored.
bool SectionOf(const std::string &line, std::string *name, bool *named) {
    std::string t = Trim(line);
    if (t.empty() || t[0] != '[') return false;
    size_t close = t.find(']');
    if (named) *named = close != std::string::npos;
    *name = close == std::string::npos ? std::string() : Trim(t.substr(1, close - 1));
    return true;
}

// Splits at the first '=', so "a = b=c" gives key "a" and value "b=c". The key may come back
// empty, as for "=x".
bool KeyOf(const std::string &line, std::string *key, std::string *value) {
    std::string t = Trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '[') return false;
    size_t eq = t.find('=');
    if (eq == std::string::npos) return false;
    *key = Trim(t.substr(0, eq));
    if (value) *value = Trim(t.substr(eq + 1));
    return true;
}

// The first match wins. *value counts only when true is returned, because other keys passed in the
// section are written to it too.
bool FindValue(const std::vector<std::string> &lines, const char *section, const char *key, std::string *value) {
    bool inSection = false;
    for (const std::string &line : lines) {
        std::string name, k;
        bool named = false;
        if (SectionOf(line, &name, &named)) {
            inSection = named && SameName(name, section);
        } else if (inSection && KeyOf(line, &k, value) && SameName(k, key)) {
            return true;
        }
    }
    return false;
}

// Returns true when the lines changed and so need writing. A null value deletes the key's first
// match and leaves the header, even of an emptied section.
bool SetValue(std::vector<std::string> *lines, const char *section, const char *key, const char *value) {
    // The section: its header and the line after its last one.
    size_t header = lines->size(), end = lines->size();
    // header equal to lines->size() means not found yet; once it is found, the next header of any
    // kind sets end.
    for (size_t i = 0; i < lines->size(); ++i) {
        std::string name;
        bool named = false;
        if (!SectionOf((*lines)[i], &name, &named)) continue;
        if (header == lines->size()) {
            if (named && SameName(name, section)) header = i;
        } else {
            end = i;
            break;
        }
    }
    const std::string line = std::string(key) + "=" + (value ? value : "");
    if (header == lines->size()) {
        if (!value) return false;
        lines->push_back(std::string("[") + section + "]");
        lines->push_back(line);
        return true;
    }
    size_t last = header;  // the section's last line that is not blank
    for (size_t i = header + 1; i < end; ++i) {
        std::string k, v;
        if (KeyOf((*lines)[i], &k, &v) && SameName(k, key)) {
            if (!value) {
                lines->erase(lines->begin() + (long)i);
                return true;
            }
            // Compares the trimmed value, so "x = 1" set to "1" is no change, but a key in other
            // letter case is rewritten.
            if (v == value && k == key) return false;
            (*lines)[i] = line;
            return true;
        }
        if (!Trim((*lines)[i]).empty()) last = i;
    }
    if (!value) return false;
    // Inserting after the last non-blank line keeps the gap before the next section: in "[A]",
    // "x=1", "", "[B]" the new key goes to index 2, above the blank.
    lines->insert(lines->begin() + (long)last + 1, line);
    return true;
}

// Returns the line's number counted from 1, so that 0 can mean that no line is bad.
size_t FirstBadLine(const std::vector<std::string> &lines) {
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string t = Trim(lines[i]);
        if (t.empty() || t[0] == ';' || t[0] == '#') continue;
        if (t.find('\0') != std::string::npos) return i + 1;
        std::string name, key;
        bool named = false;
        if (SectionOf(t, &name, &named) && named) continue;
        if (KeyOf(t, &key, nullptr) && !key.empty()) continue;
        return i + 1;
    }
    return 0;
}

FolderLock::FolderLock(const std::string &folder) {
    // Each FolderLock opens the folder itself, so two of them exclude each other even within one
    // process. O_CLOEXEC keeps a program started meanwhile from holding the lock on.
    fd_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) return;
    // A writer holds the lock for one small file's write; a second is plenty.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (flock(fd_, LOCK_EX | LOCK_NB) == 0) {
            locked_ = true;
            return;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) return;
        // 10 ms a try, so 100 tries give up after about a second with locked_ not set.
        const struct timespec pause = {0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
}

FolderLock::~FolderLock() {
    if (fd_ >= 0) close(fd_);  // closing lets the lock go
}

}  // namespace settings
