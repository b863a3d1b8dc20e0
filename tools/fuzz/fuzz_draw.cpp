// libFuzzer target: any bytes as a model in a folder of textures, through
// the reader, the preparation steps, the texture builder and DrawModel into
// the library, which draws into memory at 15, 16, 24 or 32 bits.
//
// Input: a byte of switches (bits 0-1: depth 15/16/24/32, bits 2-7:
// textured, Gouraud, bilinear, culling, specular highlights, smooth edges
// from 2 x 2 samples), a byte for the angles, then the .3ds file. The
// angle byte's bits also turn the checking switches on (bit 0 edges, bits
// 1-2 both set a wireframe, bit 4 back faces, bit 5 box, grid and axes), so
// that every switch meets every input.
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "model/model.h"
#include "model/open.h"
#include "platform/harness/harness.h"
#include "render/render.h"
#include "render/texture.h"
#include "tools/samples/writer3ds.h"

namespace {

constexpr int Width = 160, Height = 120;
constexpr int Pitch = Width * 4 + 12;  // rows longer than the drawing, as surfaces have
std::vector<unsigned char> surface((size_t)Pitch *Height);
int depth = 32;
std::string folder;

int GiveSurface(RenderAddress *address) {
    address->pSurface = surface.data();
    address->wPitch = Pitch;
    address->bBitsPerPixel = (uint8_t)depth;
    return 0;
}
int FrameDone() { return 1; }

// The folder: the samples' and the seeds' texture names, at library size
// and at other sizes, and the settings file of the library.
void MakeFolder() {
    char name[] = "/tmp/kelmar-fuzz-draw-XXXXXX";
    if (!mkdtemp(name)) abort();
    folder = name;
    auto stripes = [](int x, int y) { return (uint32_t)((x * 37) ^ (y * 11)) * 0x010203u & 0xFFFFFF; };
    w3ds::SaveBmp24(folder + "/cube.bmp", 256, 256, stripes);
    w3ds::SaveBmp24(folder + "/leaf.bmp", 200, 120, stripes);
    w3ds::SaveBmp24(folder + "/leafmask.bmp", 200, 120,
                    [](int x, int y) { return (x + y) % 50 < 25 ? 0u : 0xFFFFFFu; });
    w3ds::SaveBmp24(folder + "/wood.bmp", 16, 16, stripes);
    w3ds::SaveBmp24(folder + "/mask.bmp", 3, 5, [](int x, int) { return x ? 0xFFFFFFu : 0u; });
    // Two drawing threads: the pool is part of what is checked.
    std::string config = folder + "/config";
    mkdir(config.c_str(), 0700);
    mkdir((config + "/kelmar").c_str(), 0700);
    FILE *ini = fopen((config + "/kelmar/zylhw.ini").c_str(), "w");
    if (ini) {
        fputs("[Default]\nThreads=2\n", ini);
        fclose(ini);
    }
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static RenderAddress address;
    if (folder.empty()) {
        MakeFolder();
        HarnessEnable(true);
        zyl_use_address_mode(GiveSurface, &address);
        zyl_use_eor_callback(FrameDone);
        UseFrameCallbacks(GiveSurface, &address, FrameDone);
        if (zyl_create_screen_device(0, Width, Height, 1, 0) < 0) abort();
    }
    if (size < 2) return 0;
    const int depths[4] = {15, 16, 24, 32};
    depth = depths[data[0] & 3];
    RenderOpts = RenderOptions{data[0] >> 2 & 1,   data[0] >> 3 & 1, data[0] >> 4 & 1,        data[0] >> 5 & 1,
                               {0.0f, 0.0f, 0.2f}, data[0] >> 6 & 1, data[0] >> 7 & 1 ? 2 : 1};
    const std::string path = folder + "/model.3ds";
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return 0;
    bool written = fwrite(data + 2, 1, size - 2, f) == size - 2;
    if (fclose(f) != 0 || !written) return 0;

    HarnessReset();
    View.fViewWidth = Width;
    View.fViewHeight = Height;
    OpenOptions open;
    open.materials = LoadMaterialTextures;
    OpenModel(path.c_str(), open);
    RenderOpts.bEdges = data[1] & 1;
    RenderOpts.bWireframe = (data[1] >> 1 & 3) == 3;
    RenderOpts.bBackFaces = data[1] >> 4 & 1;
    RenderOpts.bBox = RenderOpts.bGrid = RenderOpts.bAxes = data[1] >> 5 & 1;
    View.fYaw = (float)(data[1] & 15) * 0.4f;
    View.fPitch = (float)(data[1] >> 4) * 0.4f;
    memset(surface.data(), 0xA5, surface.size());
    DrawModel();
    // The library writes no byte past a row's drawing.
    const int rowBytes = Width * (depth == 15 ? 2 : depth / 8);
    for (int y = 0; y < Height; ++y)
        for (int x = rowBytes; x < Pitch; ++x)
            if (surface[(size_t)y * Pitch + x] != 0xA5) abort();
    FreeModel();
    return 0;
}
