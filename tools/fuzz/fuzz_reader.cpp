// libFuzzer target: any bytes as a .3ds file, through the reader and every
// preparation step, then the release. The sanitizers catch any read or
// write outside a block; libFuzzer catches hangs.
#include <stdint.h>
#include <stdio.h>
#include <sys/mman.h>
#include <unistd.h>

#include "model/model.h"
#include "model/open.h"

namespace {
int fileDescriptor = -1;
char path[64];
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (fileDescriptor < 0) {
        // The reader opens a path; an in-memory file keeps the disk out of it.
        fileDescriptor = memfd_create("kelmar-fuzz", 0);
        if (fileDescriptor < 0) return 0;
        snprintf(path, sizeof path, "/proc/self/fd/%d", fileDescriptor);
        SetModelLogSink([](const char *) {});  // the repairs are not the point here
    }
    if (ftruncate(fileDescriptor, 0) != 0 || pwrite(fileDescriptor, data, size, 0) != (ssize_t)size) return 0;
    View.fViewWidth = 640;
    View.fViewHeight = 480;
    OpenModel(path, GeometryOnly());
    FreeModel();
    return 0;
}
