#include "zyl/bin.h"

#include <algorithm>

namespace zyl {
namespace {

// Calls f(tile) for every tile the pixel bounds of `t` touch, row by row.
template <typename F>
inline void ForEachTile(const TriSetup &t, int tilesX, F &&f) {
    for (int ty = t.minY >> kTileShift; ty <= t.maxY >> kTileShift; ty++)
        for (int tx = t.minX >> kTileShift; tx <= t.maxX >> kTileShift; tx++) f(ty * tilesX + tx);
}

// A counting sort of items 0 .. n - 1 into the tiles they touch; setupOf(i)
// is the set-up of item i, or null to leave it out.
template <typename SetupOf>
void Bin(TileBins *bins, const TileGrid &grid, uint32_t n, SetupOf setupOf) {
    std::vector<uint32_t> &at = bins->offsets;
    std::fill(at.begin(), at.end(), 0u);
    for (uint32_t i = 0; i < n; i++)
        if (const TriSetup *t = setupOf(i)) ForEachTile(*t, grid.tilesX, [&](int tile) { at[tile + 1]++; });
    for (int i = 0; i < grid.tiles; i++) at[i + 1] += at[i];
    bins->items.resize(at[grid.tiles]);
    // Filling moves each tile's start to its end, that is to the next
    // tile's start; shifted back afterwards.
    uint32_t *items = bins->items.data();
    for (uint32_t i = 0; i < n; i++)
        if (const TriSetup *t = setupOf(i)) ForEachTile(*t, grid.tilesX, [&](int tile) { items[at[tile]++] = i; });
    for (int i = grid.tiles; i > 0; i--) at[i] = at[i - 1];
    at[0] = 0;
}

}  // namespace

void BinSetups(const SetupList &list, const TileGrid &grid, TileBins *opaque, TileBins *trans) {
    const TriSetup *setups = list.setups.data();
    Bin(opaque, grid, (uint32_t)list.setups.size(),
        [&](uint32_t i) { return (setups[i].mode & kModeTranslucent) ? nullptr : &setups[i]; });
    const TransItem *items = list.trans.data();
    Bin(trans, grid, (uint32_t)list.trans.size(), [&](uint32_t i) { return &setups[items[i].setup]; });
}

}  // namespace zyl
