// Set-up of one triangle: the non-finite test, snapping, culling, clipping of
// far vertices to the guard band, the pixel bounds, the edge equations and the
// attribute planes. The result is a TriSetup for tile drawing.
#pragma once

#include <stdint.h>

#include <vector>

#include "render/zyl.h"
#include "zyl/internal.h"

namespace zyl {

// A batch as drawn: its texture looked up and its mode decided.
struct Resolved {
    const uint32_t *indices;
    const TriVertex *vertices;
    uint32_t mode;
    uint32_t alpha;
    const uint32_t *texels;
    uint32_t tint;  // batch colour the vertex colours are multiplied by; kNoTint: none
    bool cull;
};

constexpr uint32_t kNoTint = 0xFFFFFF;

// A translucent triangle waiting for its tile's depth order.
struct TransItem {
    uint64_t key;    // mean inverse depth as ordered bits (DepthKey), smallest (farthest) first
    uint64_t order;  // submission order, then clip piece
    uint32_t setup;  // index into the set-ups of its list
};

// The set-ups made from a run of consecutive triangles, in submission order.
struct SetupList {
    std::vector<TriSetup> setups;
    std::vector<TransItem> trans;  // the translucent ones among them, in submission order
};

struct SetupContext {
    int width, height;
};

// Sets up triangle `index` of batch `b` (submission number `order`) and
// appends what it draws to `out`: nothing when it is culled, degenerate,
// not finite or covers no pixel centre, several pieces when it was clipped.
void SetupTriangle(const Resolved &b, uint32_t index, uint64_t order, const SetupContext &ctx, SetupList *out);

}  // namespace zyl
