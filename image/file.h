// Reading a file whole, safely: regular files only, without blocking on a
// FIFO or a device, and never more than a limit. Plain POSIX, no Qt.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// Largest texture file read.
constexpr size_t MaxImageFileBytes = size_t(256) << 20;

// Opens the file at `path` for reading when it is a regular file, without
// ever blocking: the open does not wait on a FIFO or a device, and anything
// but a regular file (folder, FIFO, device, socket) is refused once fstat
// has shown what it is. Returns the descriptor (blocking reads, close on
// exec), or -1 with the reason in *reason (when given): the system's
// message for a failed open ("No such file or directory", "Too many levels
// of symbolic links", ...), "Is a directory", "Is a FIFO (named pipe)",
// "Is a device" or "Is a socket" otherwise; *error gets the errno of a
// failed open, 0 for a file of another kind.
int OpenRegularFile(const char *path, std::string *reason, int *error = nullptr);

// Reads the file at `path` whole when it is a regular file of at most
// `maxBytes` bytes. The file is opened without blocking (a FIFO or a device
// never stalls the caller) and checked with fstat before any byte is read.
// Returns false with the reason in *why (when given) otherwise.
bool ReadRegularFile(const char *path, size_t maxBytes, std::vector<unsigned char> *bytes, std::string *why);

// The same, but only the first `count` bytes (fewer for a shorter file).
bool ReadRegularFileStart(const char *path, size_t maxBytes, size_t count, std::vector<unsigned char> *bytes,
                          std::string *why);
