// Files a model names beside itself (glTF buffers, OBJ material libraries):
// found inside the model's folder only, never through an absolute path, a
// ".." step or a URI of any scheme, and read with a bound on their size.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// The path of companion `name` (as the model writes it, '/' or '\\'
// between folders) under `folder`: as written, else in any letter case,
// else its last part alone in `folder` in any letter case. Empty for a
// name that is refused or not there.
std::string FindCompanionFile(const std::string &folder, const std::string &name);

// True when `name` may be followed at all (relative, no "..", no scheme).
bool CompanionNameAllowed(const std::string &name);

// A model file, mapped (read only, private) rather than copied; at most
// `maxBytes`, else Map fails with the reason.
struct MappedFile {
    const unsigned char *bytes = nullptr;
    size_t size = 0;
    bool Map(const char *path, uint64_t maxBytes, std::string &why);
    MappedFile() = default;
    MappedFile(const MappedFile &) = delete;
    MappedFile &operator=(const MappedFile &) = delete;
    ~MappedFile();

private:
    void *map_ = nullptr;
};

// The whole regular file at `path`, when it holds at most `maxBytes`;
// otherwise false with the reason.
bool ReadCompanionFile(const std::string &path, uint64_t maxBytes, std::vector<unsigned char> &out, std::string &why);
