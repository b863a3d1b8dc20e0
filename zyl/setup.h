// Set-up of one triangle: the non-finite test, snapping, culling, clipping of
// far vertices to the guard band, the pixel bounds, the edge equations and the
// attribute planes. The result is a TriSetup for tile drawing.
#pragma once

#include <stdint.h>

#include <vector>

#include "zyl/cull.h"
#include "zyl/internal.h"
#include "zyl/zyl.h"

namespace zyl {

// A translucent triangle waiting for its tile's depth order.
struct TransItem {
    uint64_t key;    // mean inverse depth as ordered bits (DepthKey), smallest (farthest) first
    uint64_t order;  // submission order, then clip piece
    uint32_t setup;  // index into the set-ups of its list
    uint32_t span;   // index into the spans of its list
};

// The tiles a set-up touches, kept apart from the set-up so that binning
// reads 8 bytes per triangle instead of a whole TriSetup.
struct TileSpan {
    uint8_t x0, y0, x1, y1;  // first and last tile column and row
    uint32_t item;           // the bin item (see FrameView); kTransItem: translucent
};
constexpr uint32_t kTransItem = ~0u;
static_assert((kMaxDeviceSize + kTileSize - 1) / kTileSize <= 256, "tile indices fit a byte");

// The set-ups made from a run of consecutive triangles, in submission order.
struct SetupList {
    std::vector<TriSetup> setups;  // translucent and clipped triangles, and those SetupTriangle makes
    std::vector<CompactSetup> compact;
    std::vector<PointSetup> points;
    std::vector<TileSpan> spans;   // one per set-up and point set-up, in submission order
    std::vector<TransItem> trans;  // the translucent ones among them, in submission order

    void Clear() {
        setups.clear();
        compact.clear();
        points.clear();
        spans.clear();
        trans.clear();
    }
};

struct SetupContext {
    int width, height;
};

// Sets up triangles first .. first + count - 1 of batch `b` (number
// `batch` of the frame), whose submission numbers start at `order`, and
// appends what they draw to `out`, as SetupTriangle would one by one but
// with opaque untextured triangles within one tile stored as compact
// set-ups: the block test `cull` drops most of them before any set-up work
// and finishes those that cover one pixel centre.
void SetupRange(const Resolved &b, uint32_t batch, uint32_t first, uint32_t count, uint64_t order, CullFunction cull,
                const SetupContext &ctx, SetupList *out);

// Sets up triangle `index` of batch `b` (submission number `order`) and
// appends what it draws to `out`: nothing when it is culled, degenerate,
// not finite or covers no pixel centre, several pieces when it was clipped;
// full set-ups, never compact ones.
void SetupTriangle(const Resolved &b, uint32_t index, uint64_t order, const SetupContext &ctx, SetupList *out);

}  // namespace zyl
