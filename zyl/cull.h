// The first step of the triangle front end: triangles tested several at a
// time, before any set-up, for what drops most of them in dense meshes:
// non-finite positions, zero area after snapping, back faces, and pixel
// bounds that hold no pixel centre of the device. Plain data only: this
// header is also compiled into the AVX2 unit.
#pragma once

#include <stdint.h>

#include "zyl/zyl.h"

namespace zyl {

// Triangles are tested in blocks of at most this many.
constexpr int kCullBlock = 256;

struct CullInput {
    const uint32_t *indices;  // three per triangle
    const TriVertex *vertices;
    int width, height;  // the device
    bool cull;          // drop back faces
    // Opaque untextured batches: triangles that cover one pixel centre are
    // finished here as points, in the batch's shading, with vertex colours
    // times `tint` unless `tinted` is false.
    bool points, gouraud, tinted;
    uint32_t tint;
};

// A triangle that may draw, with what the test already computed: its
// snapped corners (in 1/kSubOne pixel), whether its snapped area is
// negative, and the pixels whose centres lie within its bounds. A
// triangle with a vertex beyond the direct range carries only its index
// and `far`: it goes the way of clipping, which tests it again. One
// finished as a point (`point`) covers the pixel (minX, minY) alone, at
// inverse depth `z` in `colour`, as the set-up's point path makes them.
struct Survivor {
    uint32_t index;  // within the batch
    uint32_t far;
    uint32_t negative;
    uint32_t point;
    int32_t X[3], Y[3];
    int32_t minX, minY, maxX, maxY;
    float z;
    uint32_t colour;  // B | G << 8 | R << 16
};

// Tests triangles first .. first + count - 1 (count <= kCullBlock) and
// writes those that may draw to `out`, in order; returns their number.
// Inverse depths and texture coordinates are not looked at: the set-up
// tests them for the survivors.
using CullFunction = int (*)(const CullInput &in, uint32_t first, int count, Survivor *out);

int CullGeneric(const CullInput &in, uint32_t first, int count, Survivor *out);
int CullAvx2(const CullInput &in, uint32_t first, int count, Survivor *out);

// The widest variant the processor runs, as for the tile code.
CullFunction ChooseCullFunction();

}  // namespace zyl
