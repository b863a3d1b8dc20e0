#include "zyl/depth_order.h"

#include <string.h>

#include <algorithm>

namespace zyl {
namespace {

bool Farther(const TransRef &a, const TransRef &b) { return a.key < b.key || (a.key == b.key && a.order < b.order); }

}  // namespace

uint64_t DepthKey(double d) {
    d += 0.0;  // -0 becomes +0
    uint64_t u;
    memcpy(&u, &d, sizeof u);
    // Negative values: all bits flipped, so that larger magnitudes sort
    // lower; positive ones above every negative one.
    return (u >> 63) ? ~u : u | (1ull << 63);
}

// The list arrives in submission order, so a stable sort by key alone
// breaks ties by order: a radix sort by bytes, skipping the bytes all keys
// share (most of the exponent). Short lists go through std::sort.
void SortFarthestFirst(TransRef *list, TransRef *tmp, size_t n) {
    if (n < 64) {
        std::sort(list, list + n, Farther);
        return;
    }
    uint32_t count[8][256] = {};
    for (size_t i = 0; i < n; i++) {
        uint64_t k = list[i].key;
        for (int d = 0; d < 8; d++) count[d][(k >> (8 * d)) & 255]++;
    }
    TransRef *src = list, *dst = tmp;
    for (int d = 0; d < 8; d++) {
        uint32_t *c = count[d];
        if (c[(src[0].key >> (8 * d)) & 255] == n) continue;
        uint32_t at = 0;
        for (int b = 0; b < 256; b++) {
            uint32_t m = c[b];
            c[b] = at;
            at += m;
        }
        for (size_t i = 0; i < n; i++) dst[c[(src[i].key >> (8 * d)) & 255]++] = src[i];
        std::swap(src, dst);
    }
    if (src != list) memcpy(list, src, n * sizeof *list);
}

}  // namespace zyl
