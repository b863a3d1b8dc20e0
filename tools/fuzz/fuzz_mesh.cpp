// libFuzzer targets: any bytes as an STL file (kelmar-fuzz-stl) or a PLY
// file (kelmar-fuzz-ply), through the reader, the store and every
// preparation step, then the release. For STL the first byte chooses
// whether the count after the 80-byte header is made to match the input's
// size, so that the binary reader sees every input too; the rest is the file.
#include <stdint.h>

#include <vector>

#include "model/model.h"
#include "model/open.h"
#include "tools/fuzz/memfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    std::vector<uint8_t> file(data + 1, data + size);
#ifdef KELMAR_FUZZ_STL
    if ((data[0] & 1) && file.size() >= 84) {
        const uint32_t count = (uint32_t)((file.size() - 84) / 50);
        file.resize(84 + 50 * (size_t)count);
        for (int k = 0; k < 4; ++k) file[80 + (size_t)k] = (uint8_t)(count >> (8 * k));
    }
#endif
    const char *path = FuzzModelFile(file.data(), file.size());
    if (!path) return 0;
    View.fViewWidth = 640;
    View.fViewHeight = 480;
    OpenOptions options = GeometryOnly();
    options.up = (data[0] & 2) ? UpAxis::FromFile : UpAxis::Y;
    OpenModel(path, options);
    FreeModel();
    return 0;
}
