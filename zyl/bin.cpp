#include "zyl/bin.h"

#include <algorithm>

namespace zyl {
namespace {

// Calls f(tile) for every tile of a span, row by row.
template <typename F>
inline void ForEachTile(const TileSpan &s, int tilesX, F &&f) {
    for (int ty = s.y0; ty <= s.y1; ty++)
        for (int tx = s.x0; tx <= s.x1; tx++) f(ty * tilesX + tx);
}

// A counting sort of items 0 .. n - 1 into the tiles they touch; spanOf(i)
// is the tile span of item i, or null to leave it out; itemOf(i) what its
// bins list.
template <typename SpanOf, typename ItemOf>
void Bin(TileBins *bins, const TileGrid &grid, uint32_t n, SpanOf spanOf, ItemOf itemOf) {
    std::vector<uint32_t> &at = bins->offsets;
    std::fill(at.begin(), at.end(), 0u);
    uint32_t *count = at.data() + 1;
    for (uint32_t i = 0; i < n; i++)
        if (const TileSpan *s = spanOf(i)) ForEachTile(*s, grid.tilesX, [&](int tile) { count[tile]++; });
    for (int i = 0; i < grid.tiles; i++) at[i + 1] += at[i];
    bins->items.resize(at[grid.tiles]);
    // Filling moves each tile's start to its end, that is to the next
    // tile's start; shifted back afterwards.
    uint32_t *items = bins->items.data(), *next = at.data();
    for (uint32_t i = 0; i < n; i++)
        if (const TileSpan *s = spanOf(i)) {
            const uint32_t item = itemOf(i);
            ForEachTile(*s, grid.tilesX, [&](int tile) { items[next[tile]++] = item; });
        }
    for (int i = grid.tiles; i > 0; i--) at[i] = at[i - 1];
    at[0] = 0;
}

}  // namespace

void BinSetups(const SetupList &list, const TileGrid &grid, TileBins *opaque, TileBins *trans) {
    const TileSpan *spans = list.spans.data();
    Bin(
        opaque, grid, (uint32_t)list.spans.size(),
        [&](uint32_t i) { return spans[i].item == kTransItem ? nullptr : &spans[i]; },
        [&](uint32_t i) { return spans[i].item; });
    const TransItem *items = list.trans.data();
    Bin(
        trans, grid, (uint32_t)list.trans.size(), [&](uint32_t i) { return &spans[items[i].span]; },
        [](uint32_t i) { return i; });
}

}  // namespace zyl
