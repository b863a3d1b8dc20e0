// Records shared by the parts of the library: the per-triangle set-up that
// binning produces and the read-only view of a frame that tile drawing uses.
// Plain data only: this header is also compiled into the AVX2 unit, which
// must not instantiate any inline library code of its own.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "zyl/fixed.h"
#include "zyl/zyl.h"

namespace zyl {

constexpr int kTileShift = 6;
constexpr int kTileSize = 1 << kTileShift;  // 64 x 64 pixel tiles

// Triangle modes, combined into TriSetup::mode.
enum : uint32_t {
    kModeGouraud = 1u << 0,
    kModeTextured = 1u << 1,
    kModeBilinear = 1u << 2,
    kModeTexAlpha = 1u << 3,     // kind-3 texture: texel alpha blends
    kModeTranslucent = 1u << 4,  // drawn in the blended pass, no depth writes
    kModeSpecular = 1u << 5      // a specular colour is added after texturing
};

// Attribute planes, each a value at the snapped first vertex and its
// screen-space gradients.
enum { kPlaneZ, kPlaneR, kPlaneG, kPlaneB, kPlaneUW, kPlaneVW, kPlaneSR, kPlaneSG, kPlaneSB, kPlaneCount };

// Textures are kept at powers of two up to kTexMaxSide texels a side, with
// their smaller levels (each half the one before, down to 1 x 1).
constexpr int kTexMaxBits = 11;
constexpr int kTexMaxSide = 1 << kTexMaxBits;
constexpr int kTexMaxLevels = kTexMaxBits + 1;
// Texels stored after each level so that row loads at its last row stay
// inside.
constexpr int kTexSpare = 16;

// One level of a texture as the tiles read it: (1 << bitsW) x (1 << bitsH)
// texels B | G << 8 | R << 16 | opacity << 24 in rows of (1 << bitsW) + 1,
// the last column a copy of the first, and one more row, a copy of the
// first, so that filtering never wraps; then kTexSpare texels.
struct TexLevel {
    const uint32_t *texels;
    int32_t bitsW, bitsH;
    float w, h;  // 1 << bitsW, 1 << bitsH
};

// A texture: its levels, largest first.
struct TexInfo {
    int32_t levels;
    TexLevel level[kTexMaxLevels];
};

// A triangle ready for tile drawing. Pixel (i, j) is covered when, for all
// three edges, A*i + B*j + C >= 0: the sample offset, the fill rule and the
// sub-pixel division are folded into C, so the test is exact integers.
struct TriSetup {
    int64_t C[3];
    int32_t A[3], B[3];
    int32_t minX, minY, maxX, maxY;  // inclusive pixel bounds inside the device
    float x0, y0;                    // snapped first vertex, pixels
    float plane[kPlaneCount][3];     // value at (x0, y0), d/dx, d/dy
    uint32_t flat;                   // 0x00RRGGBB colour when not Gouraud (the tile layout)
    uint32_t flatSpecular;           // 0x00RRGGBB specular colour when not Gouraud
    uint32_t mode;
    uint32_t alpha;      // batch opacity 0..255
    const TexInfo *tex;  // when textured
};

// An opaque untextured triangle that covers one or two pixel centres, drawn
// as those pixels: their positions, the inverse depths and colours the
// triangle's planes give there (as the row loop computes them). A second
// pixel with depth 0 is none: depth 0 never passes the depth test.
struct PointSetup {
    uint16_t x[2], y[2];
    float z[2];
    uint32_t colour[2];  // B | G << 8 | R << 16
};

// A batch as drawn: its texture looked up and its mode decided.
struct Resolved {
    const uint32_t *indices;
    const TriVertex *vertices;
    uint32_t mode;
    uint32_t alpha;
    const TexInfo *tex;
    uint32_t tint;  // batch colour the vertex colours are multiplied by; kNoTint: none
    bool cull;
};

constexpr uint32_t kNoTint = 0xFFFFFF;

// An opaque untextured triangle within the direct range whose bounds lie
// in one tile, as it is stored for that tile: its snapped corners, bounds
// and where its vertices are. The batches' arrays stay until the frame is
// drawn, so the tile makes the rest (edges, planes, colours) when it draws
// the triangle, by the set-up's own steps (ExpandSetup): the same bytes,
// made once, on the tile's thread. Triangles over several tiles keep a full
// set-up, made once for all of them.
struct CompactSetup {
    int32_t X[3], Y[3];              // snapped corners, 1/kSubOne pixel
    int16_t minX, minY, maxX, maxY;  // as TriSetup's
    uint32_t batch;                  // index into the frame's batches; with kNegativeArea: the snapped area is negative
    uint32_t vertex[3];              // its corners' indices into the batch's vertices
};
constexpr uint32_t kNegativeArea = 1u << 31;

// The TriSetup a compact one stands for; `batches` are the frame's.
void ExpandSetup(const CompactSetup &c, const Resolved *batches, TriSetup *t);

// Bin items with this bit index the point set-ups of their chunk, those
// with kFullItem its full set-ups, the others its compact ones.
constexpr uint32_t kPointItem = 1u << 31;
constexpr uint32_t kFullItem = 1u << 30;

// Everything tile drawing reads, as raw arrays (filled per frame by the
// frame code). Bins are compact lists: for chunk c and tile t, the triangles
// binOffsets[c][t] .. binOffsets[c][t + 1] - 1 of binItems[c] are indices
// into compact[c] (or, with kPointItem, points[c]; with kFullItem,
// setups[c]), in submission order. Translucent triangles come with each
// tile, in drawing order (farthest first).
struct FrameView {
    int width, height;
    int tilesX, tilesY;
    int chunks;
    const TriSetup *const *setups;
    const CompactSetup *const *compact;
    const PointSetup *const *points;
    const Resolved *batches;
    const uint32_t *const *binOffsets;
    const uint32_t *const *binItems;
    uint32_t clearColour;  // tile colours are B | G << 8 | R << 16, top byte 0
    unsigned char *surface;
    int pitch;
    int bitsPerPixel;
    int lodBias;  // added to 256 log2 of textures' minification (zyl_set_supersampling)
    int bands;    // tasks per tile (1, 2 or 4): each draws kTileSize / bands of its rows
};

constexpr int kTilePixels = kTileSize * kTileSize;

// Translucent fragments kept per pixel, exactly, before they are blended.
constexpr int kLayers = 4;

static_assert((kLayers & (kLayers - 1)) == 0, "planes are taken round in a ring");

// A tile's translucent fragments: kLayers planes of kTilePixels. A fragment
// is its inverse depth (0 = none) and its colour B | G << 8 | R << 16 with
// its opacity in the top byte. Per group of 8 pixels of a row, `used`
// holds how many planes the group has filled and `head` which plane holds
// its nearest fragments: the k-th nearest is in plane (head + k) mod
// kLayers at every pixel of the group; the planes past `used` hold nothing
// defined.
struct Layers {
    float *z;
    uint32_t *colour;
    uint8_t *used;  // kTilePixels / 8
    uint8_t *head;  // kTilePixels / 8
};

// Draws band `task % view.bands` of tile `task / view.bands` completely (its
// opaque triangles, then the `transCount` translucent ones in `trans`) and
// writes it to the surface. `colour` and `depth` are the caller's scratch
// buffers of kTilePixels entries, `layers` its fragment planes.
using TileFunction = void (*)(const FrameView &view, int task, uint32_t *colour, float *depth, const Layers &layers,
                              const TriSetup *const *trans, size_t transCount);

void DrawTileGeneric(const FrameView &view, int task, uint32_t *colour, float *depth, const Layers &layers,
                     const TriSetup *const *trans, size_t transCount);
void DrawTileAvx2(const FrameView &view, int task, uint32_t *colour, float *depth, const Layers &layers,
                  const TriSetup *const *trans, size_t transCount);

// Picks the widest variant the processor runs; ZYL_ISA=generic forces the
// baseline (the tests compare both).
TileFunction ChooseTileFunction();

}  // namespace zyl
