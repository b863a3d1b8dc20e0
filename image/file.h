// Reading a file whole, safely: regular files only, without blocking on a
// FIFO or a device, and never more than a limit. Plain POSIX, no Qt.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// Largest texture file read.
constexpr size_t MaxImageFileBytes = size_t(256) << 20;

// Reads the file at `path` whole when it is a regular file of at most
// `maxBytes` bytes. The file is opened without blocking (a FIFO or a device
// never stalls the caller) and checked with fstat before any byte is read.
// Returns false with the reason in *why (when given) otherwise.
bool ReadRegularFile(const char *path, size_t maxBytes, std::vector<unsigned char> *bytes, std::string *why);

// The same, but only the first `count` bytes (fewer for a shorter file).
bool ReadRegularFileStart(const char *path, size_t maxBytes, size_t count, std::vector<unsigned char> *bytes,
                          std::string *why);
