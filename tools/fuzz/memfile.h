// The file the readers open in the fuzz targets: one in-memory file for the
// whole run, so the disk is kept out of it, opened by a path as any model is.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/mman.h>
#include <unistd.h>

#include "model/model.h"

// Puts `size` bytes into the file and returns its path, or null when that
// fails. The reader's repair lines are not the point of a fuzz run: the
// first call silences them.
inline const char *FuzzModelFile(const uint8_t *data, size_t size) {
    static int fileDescriptor = -1;
    static char path[64];
    if (fileDescriptor < 0) {
        fileDescriptor = memfd_create("kelmar-fuzz", 0);
        if (fileDescriptor < 0) return nullptr;
        snprintf(path, sizeof path, "/proc/self/fd/%d", fileDescriptor);
        SetModelLogSink([](const char *) {});
    }
    if (ftruncate(fileDescriptor, 0) != 0 || pwrite(fileDescriptor, data, size, 0) != (ssize_t)size) return nullptr;
    return path;
}
