// The order of translucent triangles within a tile: farthest first by the
// mean inverse depth of their vertices, ties in submission order.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "zyl/internal.h"

namespace zyl {

// A finite double as an unsigned integer of the same order, -0 and +0 the
// same, so that keys sort as integers (and by bytes).
uint64_t DepthKey(double d);

struct TransRef {
    uint64_t key;
    uint64_t order;
    const TriSetup *setup;
};

// Sorts a tile's translucent triangles farthest first. `list` arrives in
// submission order; `tmp` holds n entries.
void SortFarthestFirst(TransRef *list, TransRef *tmp, size_t n);

}  // namespace zyl
