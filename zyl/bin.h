// Binning: the set-ups of a run of triangles sorted into compact per-tile
// lists (a counting sort), each list in submission order.
#pragma once

#include <stdint.h>

#include <vector>

#include "zyl/setup.h"

namespace zyl {

// For tile t, items[offsets[t]] .. items[offsets[t + 1] - 1]. `offsets` has
// one entry per tile and one more.
struct TileBins {
    std::vector<uint32_t> offsets, items;

    void Clear() {
        std::fill(offsets.begin(), offsets.end(), 0u);
        items.clear();
    }
};

struct TileGrid {
    int tilesX, tiles;
};

// Lists the opaque set-ups of `list` by their bin items (see FrameView),
// and its translucent ones by index into list.trans. Both bins' offsets must
// already have grid.tiles + 1 entries. May throw std::bad_alloc.
void BinSetups(const SetupList &list, const TileGrid &grid, TileBins *opaque, TileBins *trans);

}  // namespace zyl
