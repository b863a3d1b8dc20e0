// A plain reference rasteriser for the 3D library's tests: scalar, one
// pixel at a time, exact integer edge tests on the snapped grid and double
// precision for everything interpolated. The library's fast paths are
// compared against it.
#pragma once

#include "zyl/zyl.h"

#include <cstdint>
#include <vector>

namespace zylref {

// Sub-pixel grid of the snapped vertex positions: 1/256 pixel, nearest,
// halves up, as the library snaps. Most scenes compared against the
// reference put their vertices on a 1/16 grid, which is exact on any grid
// of at least 4 bits.
constexpr int kSubBits = 8;

// Translucent fragments a pixel keeps in depth order before blending.
constexpr int kLayers = 4;

int bytesPerPixel(int bpp);

// 8-bit channels -> native pixel of the four surface formats, and one
// channel (0 red, 1 green, 2 blue) of a native pixel in its own units.
uint32_t encode(int bpp, int r, int g, int b);
int channelOf(int bpp, uint32_t native, int channel);

// Reads one native pixel of a surface, colour bits only.
uint32_t readPixel(const uint8_t *surface, int pitch, int bpp, int x, int y);

struct Texture {
    int nKind = 0;              // 3 = texel alpha used, 0 = ignored
    std::vector<uint8_t> rgba;  // 256 x 256 x 4, row 0 first
};

struct Batch {
    uint32_t dwFlags = 0;
    int nOpacity = 255;
    int nCullMode = 0;
    int nFilterMode = 0;
    const Texture *texture = nullptr;  // null: handle 0 or invalid
    const uint32_t *indices = nullptr;
    int count = 0;
    const TriVertex *vertices = nullptr;
};

struct Frame {
    int nWidth = 0, nHeight = 0, nBpp = 32;
    float back[3] = {0, 0, 0};
    std::vector<Batch> batches;
};

struct Pixel {
    uint32_t native = 0;
    bool bDontCare = false;  // a depth tie or a texel boundary too close to call
    int nBlends = 0;         // translucent fragments blended here
    int nFragments = 0;      // fragments that reached the pixel
    // The colour depends on an interpolated value (Gouraud colours, bilinear
    // filtering), which the library rounds in fixed point where the
    // reference uses doubles; otherwise it must match exactly.
    bool bInterpolated = false;
};

// Culling drops triangles whose signed area on the snapped grid (screen y
// down) is negative; front faces are clockwise on the screen, which is what
// the renderer's (c, b, a) order gives for the model store's faces seen
// from outside.
std::vector<Pixel> render(const Frame &frame);

// The background's 8-bit value of a 0..1 channel: clamped, rounded to
// nearest, NaN as 0.
int backgroundByte(float f);

}  // namespace zylref
