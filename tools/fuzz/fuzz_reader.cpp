// libFuzzer target: any bytes as a .3ds file, through the reader and every
// preparation step, then the release. The sanitizers catch any read or
// write outside a block; libFuzzer catches hangs.
#include <stdint.h>

#include "model/model.h"
#include "model/open.h"
#include "tools/fuzz/memfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const char *path = FuzzModelFile(data, size);
    if (!path) return 0;
    View.fViewWidth = 640;
    View.fViewHeight = 480;
    OpenModel(path, GeometryOnly());
    FreeModel();
    return 0;
}
