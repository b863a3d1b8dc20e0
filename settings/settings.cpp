#include "settings/settings.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace settings {

std::string Folder() {
    const char *xdg = getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg) return std::string(xdg) + "/kelmar";
    const char *home = getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.config/kelmar";
}

bool MakeFolder(const std::string &folder) {
    for (size_t i = 1; i <= folder.size(); ++i) {
        if (i == folder.size() || folder[i] == '/') mkdir(folder.substr(0, i).c_str(), 0700);
    }
    struct stat st;
    return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Read ReadLines(const std::string &path, std::vector<std::string> *lines) {
    lines->clear();
    // O_NONBLOCK: opening a FIFO must not wait for a writer. Only a regular
    // file is read, and then in blocking mode again.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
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

bool WriteLines(const std::string &path, const std::vector<std::string> &lines) {
    const std::string temp = path + ".tmp";
    struct stat st;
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

bool SectionOf(const std::string &line, std::string *name, bool *named) {
    std::string t = Trim(line);
    if (t.empty() || t[0] != '[') return false;
    size_t close = t.find(']');
    if (named) *named = close != std::string::npos;
    *name = close == std::string::npos ? std::string() : Trim(t.substr(1, close - 1));
    return true;
}

bool KeyOf(const std::string &line, std::string *key, std::string *value) {
    std::string t = Trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '[') return false;
    size_t eq = t.find('=');
    if (eq == std::string::npos) return false;
    *key = Trim(t.substr(0, eq));
    if (value) *value = Trim(t.substr(eq + 1));
    return true;
}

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

}  // namespace settings
