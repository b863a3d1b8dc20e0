// The settings folder and settings files, shared by the 3D library and the
// platform layer: one folder rule, one way of reading a file, one grammar of
// its lines. A file is a Windows profile file: "[section]" lines and
// "key=value" lines, ";" comments, names compared without case, blanks
// around names and values ignored.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

namespace settings {

// $XDG_CONFIG_HOME/kelmar, else $HOME/.config/kelmar, else ./.config/kelmar.
// Never empty; the folder may not exist yet.
std::string Folder();
// Creates the folder and its parents; false when it cannot be made.
bool MakeFolder(const std::string &folder);

// The most of a settings file that is read; the rest is ignored.
constexpr size_t kMaxFileBytes = 1u << 20;

enum class Read {
    Ok,        // *lines holds the file (at most kMaxFileBytes of it)
    Missing,   // no such file: *lines is empty
    Refused,   // not a regular file (a FIFO, a device, a folder), or unreadable
    TooLarge,  // a regular file over kMaxFileBytes: *lines holds its start
};
// Reads the file as lines (without their "\r\n" or "\n"). Never blocks on a
// FIFO or device and never reads more than kMaxFileBytes.
Read ReadLines(const std::string &path, std::vector<std::string> *lines);

// Writes the lines (each with "\n") to `path` through the temporary
// `path`.tmp and a rename, so that a failed write never leaves half a file.
// The temporary is always a new file of this process: created with
// O_EXCL | O_NOFOLLOW | O_NONBLOCK, never through a link and never waiting
// on a FIFO. A stale temporary is removed first when it is a regular file or
// a link (the link itself, not what it points to); anything else of that
// name (a FIFO, a folder, a device) is left alone and the write fails.
bool WriteLines(const std::string &path, const std::vector<std::string> &lines);

// "[name]": true with the name (blanks trimmed). A "[" line without "]" also
// starts a section, one with a name nothing asks for (*name is empty and
// *named false).
bool SectionOf(const std::string &line, std::string *name, bool *named = nullptr);
// "key=value" (not a comment): true with both, trimmed.
bool KeyOf(const std::string &line, std::string *key, std::string *value);
bool SameName(const std::string &a, const char *b);
// `text` without the blanks around it.
std::string Trim(const std::string &text);

// The value of the first `key` in a `section` of that name (a section may
// appear more than once); false when there is none.
bool FindValue(const std::vector<std::string> &lines, const char *section, const char *key, std::string *value);

}  // namespace settings

namespace settings {

// Sets `key` of the first `section` of that name to `value` (adds the
// section or the key when missing), or removes the key when `value` is null;
// every other line stays as it was. True when a line changed.
bool SetValue(std::vector<std::string> *lines, const char *section, const char *key, const char *value);

// 0 when every line is blank, a comment (";" or "#"), a "[section]" or a
// "key=value"; else the number (from 1) of the first line that is none.
size_t FirstBadLine(const std::vector<std::string> &lines);

// Holds the settings folder for one read-change-write of a file in it, so
// two programs writing at once take turns instead of losing each other's
// keys. Waits at most about a second; locked() is false when the lock was
// not had (the folder is missing, or another program kept it that long).
class FolderLock {
public:
    explicit FolderLock(const std::string &folder);
    ~FolderLock();
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;
    bool locked() const { return locked_; }

private:
    int fd_ = -1;
    bool locked_ = false;
};

}  // namespace settings
