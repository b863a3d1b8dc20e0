// Tile drawing, written once with 8-lane vector types and compiled twice:
// for the x86-64 baseline (SSE2) and for AVX2. Both builds perform the same
// IEEE operations in the same order, so they produce the same bytes.
// Included by tile_generic.cpp and tile_avx2.cpp; everything but the entry
// point lives in an unnamed namespace and nothing from the C++ library is
// used, so no inline code compiled for AVX2 can be shared with the baseline
// build.

#ifndef ZYL_TILE_FUNCTION
#error "define ZYL_TILE_FUNCTION before including this file"
#endif

#include <string.h>

#if defined(__AVX2__)
// The compiler's intrinsics, spelled the same for GCC and clang; always inlined.
#include <immintrin.h>
#endif

#include "internal.h"
#include "vec8.h"

namespace {

using zyl::FrameView;
using zyl::kLayers;
using zyl::kTexelSubBits;
using zyl::kTexelSubHalf;
using zyl::kTexelSubMask;
using zyl::kTexelSubOne;
using zyl::kTilePixels;
using zyl::kTileSize;
using zyl::Layers;
using zyl::TexInfo;
using zyl::TexLevel;
using zyl::TriSetup;

#define ZYL_INLINE inline __attribute__((always_inline))

// Clamps to +-2^30 (NaN gives -2^30) so that texture coordinates stay
// defined integers whatever the interpolation produced.
inline v8f SafeRange(v8f x) { return MinF(MaxF(x, SplatF(-1073741824.f)), SplatF(1073741824.f)); }

// Round x / 255 to nearest for 0 <= x <= 65535, as (x + 127) / 255.
inline v8i Div255(v8i x) {
    v8i t = x + Splat(128);
    return (t + (t >> 8)) >> 8;
}

typedef uint16_t v16w __attribute__((vector_size(32)));
// The same rounding for two packed channels per 32-bit lane.
inline v16w Div255x2(v16w x) {
    v16w t = x + (v16w)Splat(0x00800080);
    return (t + (t >> 8)) >> 8;
}

inline v8i Channel(v8i c, int shift) { return (c >> shift) & Splat(255); }

// The texels fetched for a group of 8 pixels: the four around each
// bilinear sample, or the point-sampled one in t00.
struct Quad {
    v8i t00, t10, t01, t11;
};

// Levels are stored with their first column and row repeated after the
// last (see TexLevel), so the four texels of a bilinear sample are two pairs
// of neighbours in memory and no index wraps.
inline v8i Gather(const TexLevel &L, v8i cx, v8i cy) {
    const uint32_t *texels = L.texels;
    v8i index = (cy << L.bitsW) + cy + cx;
#if defined(__AVX2__)
    return (v8i)_mm256_i32gather_epi32((const int *)texels, (__m256i)index, 4);
#endif
    v8i r;
    for (int i = 0; i < 8; i++) r[i] = (int32_t)texels[index[i]];
    return r;
}

// kRowLoads: try row loads first (for rows of 8; the two rows of a block
// mostly sample two texel rows).
template <bool kRowLoads>
ZYL_INLINE void GatherQuad(const TexLevel &L, v8i cx, v8i cy, Quad *q) {
    v8i *t00 = &q->t00, *t10 = &q->t10, *t01 = &q->t01, *t11 = &q->t11;
    const uint32_t *texels = L.texels;
    const int stride = (1 << L.bitsW) + 1;
    v8i index = (cy << L.bitsW) + cy + cx;
#if defined(__AVX2__)
    // Magnified textures: when the 8 samples share a texel row and their
    // columns lie within 15 of the first or last lane's, row loads and lane
    // permutes give the same texels as gathers, much faster. (The texel
    // array is padded so that the loads never leave it.) The range is
    // counted from the smaller end column, which is the smallest of all on
    // a row's monotonic run; where it is not (a wrap, a mirrored texture),
    // some offset is negative or large and the gathers take over.
    if (kRowLoads) {
        const int c0 = cx[0], c7 = cx[7], lo = c0 < c7 ? c0 : c7, row = cy[0];
        const v8i rel = cx - Splat(lo);
        const v8i offRow = cy != Splat(row);  // all bits set
        const v8i both = offRow | rel;
        const uint32_t *p = texels + (size_t)(row * stride + lo);
        if (_mm256_testz_si256((__m256i)both, _mm256_set1_epi32(~7))) {
            // Within 8 columns: each texel of the quad is one load away,
            // its right neighbour one load on; in order when the samples
            // step one texel a pixel.
            v8i top0, top1, bot0, bot1;
            memcpy(&top0, p, sizeof top0);
            memcpy(&top1, p + 1, sizeof top1);
            memcpy(&bot0, p + stride, sizeof bot0);
            memcpy(&bot1, p + stride + 1, sizeof bot1);
            if (__builtin_ia32_movmskps256((v8f)(rel != kLane)) == 0) {
                *t00 = top0;
                *t10 = top1;
                *t01 = bot0;
                *t11 = bot1;
                return;
            }
            *t00 = (v8i)_mm256_permutevar8x32_epi32((__m256i)top0, (__m256i)rel);
            *t10 = (v8i)_mm256_permutevar8x32_epi32((__m256i)top1, (__m256i)rel);
            *t01 = (v8i)_mm256_permutevar8x32_epi32((__m256i)bot0, (__m256i)rel);
            *t11 = (v8i)_mm256_permutevar8x32_epi32((__m256i)bot1, (__m256i)rel);
            return;
        }
        v8i rel1 = rel + Splat(1);
        if (_mm256_testz_si256((__m256i)(both | rel1), _mm256_set1_epi32(~15))) {
            v8i top0, top1, bot0, bot1;
            memcpy(&top0, p, sizeof top0);
            memcpy(&top1, p + 8, sizeof top1);
            memcpy(&bot0, p + stride, sizeof bot0);
            memcpy(&bot1, p + stride + 8, sizeof bot1);
            // permvar uses the low 3 bits; bit 3 picks the second half.
            v8i hi0 = (rel & Splat(8)) != Splat(0), hi1 = (rel1 & Splat(8)) != Splat(0);
            auto pick = [](v8i a, v8i b, v8i i, v8i hi) {
                v8i x = (v8i)__builtin_ia32_permvarsi256(a, i), y = (v8i)__builtin_ia32_permvarsi256(b, i);
                return (x & ~hi) | (y & hi);
            };
            *t00 = pick(top0, top1, rel, hi0);
            *t10 = pick(top0, top1, rel1, hi1);
            *t01 = pick(bot0, bot1, rel, hi0);
            *t11 = pick(bot0, bot1, rel1, hi1);
            return;
        }
    }
    typedef int v4d __attribute__((vector_size(16)));
    const long long *base = (const long long *)texels;
    const long long *below = (const long long *)(texels + stride);
    v4d lo = {index[0], index[1], index[2], index[3]}, hi = {index[4], index[5], index[6], index[7]};
    v8i a = (v8i)_mm256_i32gather_epi64(base, (__m128i)lo, 4);
    v8i b = (v8i)_mm256_i32gather_epi64(base, (__m128i)hi, 4);
    v8i c = (v8i)_mm256_i32gather_epi64(below, (__m128i)lo, 4);
    v8i d = (v8i)_mm256_i32gather_epi64(below, (__m128i)hi, 4);
    *t00 = __builtin_shufflevector(a, b, 0, 2, 4, 6, 8, 10, 12, 14);
    *t10 = __builtin_shufflevector(a, b, 1, 3, 5, 7, 9, 11, 13, 15);
    *t01 = __builtin_shufflevector(c, d, 0, 2, 4, 6, 8, 10, 12, 14);
    *t11 = __builtin_shufflevector(c, d, 1, 3, 5, 7, 9, 11, 13, 15);
    return;
#endif
    for (int i = 0; i < 8; i++) {
        uint64_t top, bot;
        memcpy(&top, texels + index[i], 8);
        memcpy(&bot, texels + index[i] + stride, 8);
        (*t00)[i] = (int32_t)(uint32_t)top;
        (*t10)[i] = (int32_t)(uint32_t)(top >> 32);
        (*t01)[i] = (int32_t)(uint32_t)bot;
        (*t11)[i] = (int32_t)(uint32_t)(bot >> 32);
    }
}

// Bilinear blend of two 8-bit channels at once (bits 0-7 and 16-23 of each
// lane, the rest zero) of four texels, in 16-bit lanes: weights in
// 1/kTexelSubOne, each of the two steps rounded to nearest, no sum passes
// 65535 (see fixed.h). `x1`, `y1` are the weights in both fields.
inline v8i Bilerp2(v8i t00, v8i t10, v8i t01, v8i t11, v16w x1, v16w y1) {
    const v16w full = (v16w)Splat(kTexelSubOne | kTexelSubOne << 16);
    const v16w half = (v16w)Splat(kTexelSubHalf | kTexelSubHalf << 16);
    v16w x0 = full - x1, y0 = full - y1;
    v16w top = ((v16w)t00 * x0 + (v16w)t10 * x1 + half) >> kTexelSubBits;
    v16w bot = ((v16w)t01 * x0 + (v16w)t11 * x1 + half) >> kTexelSubBits;
    return (v8i)((top * y0 + bot * y1 + half) >> kTexelSubBits);
}

// One colour channel from its plane, the row's value already raised by 0.5:
// clamped to 0..255.5 and truncated, i.e. clamped to 0..255 and rounded
// half up.
inline v8i ColourChannel(v8f base, float grad, v8f dx) {
    v8f v = base + SplatF(grad) * dx;
    v = MinF(MaxF(v, SplatF(0.f)), SplatF(255.5f));
    return __builtin_convertvector(v, v8i);
}

// Fragment `f` (B | G << 8 | R << 16, its opacity a in the top byte) over
// the colours `old`: (src * a + dst * (255 - a) + 127) / 255 per channel.
// An opacity of 0 leaves `old` as it is.
inline v8i Over(v8i old, v8i f) {
    v8i a = (v8i)((v8u)f >> 24);
    v8i rb = f & Splat(0x00FF00FF), g = Channel(f, 8);
    v16w a2 = (v16w)(a | (a << 16)), ia2 = (v16w)Splat(0x00FF00FF) - a2;
    rb = (v8i)Div255x2((v16w)rb * a2 + (v16w)(old & Splat(0x00FF00FF)) * ia2);
    g = Div255(g * a + Channel(old, 8) * (Splat(255) - a));
    return rb | (g << 8);
}

// a + b in each 16-bit field, fields of 0..255, saturating at 255.
inline v8i AddSaturated(v8i a, v8i b) {
    const v16w k = (v16w)Splat(0x00FF00FF);
    v16w s = (v16w)a + (v16w)b;
    v16w over = (v16w)(s > k);
    return (v8i)((s & ~over) | (k & over));
}

// a where m is set, else b (m all ones or all zeros per lane).
inline v8i Select(v8i m, v8i a, v8i b) {
#if defined(__AVX2__)
    return (v8i)__builtin_ia32_blendvps256((v8f)b, (v8f)a, (v8f)m);
#endif
    return (a & m) | (b & ~m);
}

// Blocks of 8 pixels: kRows rows of 8 / kRows pixels, lane i at column
// i % (8 / kRows) and row i / (8 / kRows), rows kTileSize apart in the
// tile's buffers.
template <int kRows>
inline v8i LaneColumn() {
    return kLane & Splat(8 / kRows - 1);
}
template <int kRows>
inline v8i LaneRow() {
    return kLane >> (kRows == 1 ? 3 : kRows == 2 ? 2 : 1);
}

typedef int32_t v2i __attribute__((vector_size(8)));

template <int kRows, typename V>
ZYL_INLINE V LoadBlock(const void *at) {
    const char *p = (const char *)at;
    if constexpr (kRows == 1) {
        V v;
        memcpy(&v, p, sizeof v);
        return v;
    } else if constexpr (kRows == 2) {
        v4i a, b;
        memcpy(&a, p, sizeof a);
        memcpy(&b, p + kTileSize * 4, sizeof b);
        return (V)__builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7);
    } else {
        v2i a, b, c, d;
        memcpy(&a, p, sizeof a);
        memcpy(&b, p + kTileSize * 4, sizeof b);
        memcpy(&c, p + kTileSize * 8, sizeof c);
        memcpy(&d, p + kTileSize * 12, sizeof d);
        v4i ab = __builtin_shufflevector(a, b, 0, 1, 2, 3), cd = __builtin_shufflevector(c, d, 0, 1, 2, 3);
        return (V)__builtin_shufflevector(ab, cd, 0, 1, 2, 3, 4, 5, 6, 7);
    }
}

template <int kRows, typename V>
ZYL_INLINE void StoreBlock(void *at, V v) {
    char *p = (char *)at;
    const v8i w = (v8i)v;
    if constexpr (kRows == 1) {
        memcpy(p, &w, sizeof w);
    } else if constexpr (kRows == 2) {
        v4i a = __builtin_shufflevector(w, w, 0, 1, 2, 3), b = __builtin_shufflevector(w, w, 4, 5, 6, 7);
        memcpy(p, &a, sizeof a);
        memcpy(p + kTileSize * 4, &b, sizeof b);
    } else {
        v2i a = __builtin_shufflevector(w, w, 0, 1), b = __builtin_shufflevector(w, w, 2, 3);
        v2i c = __builtin_shufflevector(w, w, 4, 5), d = __builtin_shufflevector(w, w, 6, 7);
        memcpy(p, &a, sizeof a);
        memcpy(p + kTileSize * 4, &b, sizeof b);
        memcpy(p + kTileSize * 8, &c, sizeof c);
        memcpy(p + kTileSize * 12, &d, sizeof d);
    }
}

// Translucent fragments are kept per block of 8 pixels, all of a tile's in
// blocks of the same shape: the block whose top left pixel is at `at` in
// the tile's buffers (on the grid of its size) has the 8 entries from the
// returned index on in each plane. Rows of 8 are where they are in the
// buffers; blocks of 4 x 2 are numbered along each pair of rows.
template <int kRows>
inline int KeptIndex(int at) {
    static_assert(kRows == 1 || kRows == 2, "fragments are kept in rows of 8 or blocks of 4 x 2");
    if (kRows == 1) return at;
    return (at & ~(2 * kTileSize - 1)) + ((at & (kTileSize - 1)) << 1);
}

constexpr int kRing = kLayers - 1;

// Keeps the translucent fragments (`z`, `f`) of the lanes of `m` among the
// fragments kept from index `idx` on (see KeptIndex), nearest first; a fragment
// goes in front of the ones of equal depth, which were drawn before it.
// When every plane is taken, the farthest of them and the new fragment
// leaves the planes and is blended into the tile's colour block `dst` at
// once.
template <int kRows>
ZYL_INLINE void Keep(const Layers &L, uint32_t *dst, int idx, v8i m, v8f z, v8i f) {
    uint8_t &used = L.used[idx >> 3], &head = L.head[idx >> 3];
    const int n = used, h = head;
    v8i cz = (v8i)z & m, cf = f & m;  // no fragment: depth 0, opacity 0
    // Depths are positive, so their bits order as integers; none is 0.
    if (MaskBits(m) == 0xFF) {
        // Fragments come farthest first by their triangles' mean depths, so
        // mostly each is in front of all kept: it takes the plane before the
        // nearest, which held the farthest, blended now.
        v8i z0 = Splat(0);
        if (n) memcpy(&z0, L.z + h * kTilePixels + idx, sizeof z0);
        if (MaskBits(z0 > cz) == 0) {
            const int p = ((h - 1) & kRing) * kTilePixels + idx;
            if (n == kLayers) {
                v8i ez, ef;
                memcpy(&ez, L.z + p, sizeof ez);
                if (Any(ez != Splat(0))) {
                    memcpy(&ef, L.colour + p, sizeof ef);
                    StoreBlock<kRows>(dst, Over(LoadBlock<kRows, v8i>(dst), ef));
                }
            } else {
                used = (uint8_t)(n + 1);
            }
            memcpy(L.z + p, &cz, sizeof cz);
            memcpy(L.colour + p, &cf, sizeof cf);
            head = (uint8_t)((h - 1) & kRing);
            return;
        }
    }
    // Else each lane's fragment sinks to its place among the kept ones; what
    // comes out below the last is new to the group (a plane more) or the
    // farthest of all (blended now). Lanes with room in the last plane take
    // no plane more.
    for (int k = 0; k < n; k++) {
        const int p = ((h + k) & kRing) * kTilePixels + idx;
        float *pz = L.z + p;
        uint32_t *pf = L.colour + p;
        v8i sz, sf;
        memcpy(&sz, pz, sizeof sz);
        memcpy(&sf, pf, sizeof sf);
        v8i front = ~(sz > cz);
        v8i kz = Select(front, cz, sz), kf = Select(front, cf, sf);
        cz = Select(front, sz, cz);
        cf = Select(front, sf, cf);
        memcpy(pz, &kz, sizeof kz);
        memcpy(pf, &kf, sizeof kf);
    }
    if (!Any(cz != Splat(0))) return;
    if (n < kLayers) {
        const int p = ((h + n) & kRing) * kTilePixels + idx;
        memcpy(L.z + p, &cz, sizeof cz);
        memcpy(L.colour + p, &cf, sizeof cf);
        used = (uint8_t)(n + 1);
        return;
    }
    StoreBlock<kRows>(dst, Over(LoadBlock<kRows, v8i>(dst), cf));
}

// Blends the fragments kept at the first `pixels` pixels of the tile,
// farthest first, over its colour.
template <int kRows>
void BlendKept(const Layers &L, uint32_t *colour, int pixels) {
    for (int gi = 0; gi < pixels / 8; gi++) {
        const int n = L.used[gi], h = L.head[gi];
        if (!n) continue;
        // Blocks of 4 x 2: kTileSize / 4 of them in each pair of rows.
        uint32_t *at = kRows == 1 ? colour + gi * 8 : colour + (gi >> 4) * 2 * kTileSize + (gi & 15) * 4;
        v8i c = LoadBlock<kRows, v8i>(at);
        for (int k = n - 1; k >= 0; k--) {
            v8i f;
            memcpy(&f, L.colour + ((h + k) & kRing) * kTilePixels + gi * 8, sizeof f);
            c = Over(c, f);
        }
        StoreBlock<kRows>(at, c);
    }
}

// A textured block of 8 pixels between its first pass (coverage, depth,
// colour, texture positions) and its last: the level it samples, and for
// trilinear filtering (`blend`) the next level's positions and its weight
// `frac` in 1/256 per lane (0: the one level only).
struct Pending {
    v8i m, rb, g, su, sv, su1, sv1;
    v8i srb, sg;  // specular colour, as rb and g
    v8i frac;
    v8f z;
    int level;
    bool blend;
};

// The bilinear filter of a quad of texels at positions `su`, `sv` (the
// integer part picked the texels, the low bits are the weights): blue and
// red in `rb`, green and opacity in `ga`, two 16-bit fields each.
inline void Filter(const Quad &q, v8i su, v8i sv, v8i *rb, v8i *ga) {
    v8i wx = su & Splat(kTexelSubMask), wy = sv & Splat(kTexelSubMask);
    const v8i m2 = Splat(0x00FF00FF);
    v16w x1 = (v16w)(wx | (wx << 16)), y1 = (v16w)(wy | (wy << 16));
    *rb = Bilerp2(q.t00 & m2, q.t10 & m2, q.t01 & m2, q.t11 & m2, x1, y1);
    // A 16-bit shift moves green and alpha to the two fields.
    *ga = Bilerp2((v8i)((v16w)q.t00 >> 8), (v8i)((v16w)q.t10 >> 8), (v8i)((v16w)q.t01 >> 8), (v8i)((v16w)q.t11 >> 8),
                  x1, y1);
}

// (a * (256 - f) + b * f + 128) >> 8 in each 16-bit field of 8-bit values.
inline v8i Mix(v8i a, v8i b, v8i f) {
    v16w fb = (v16w)(f | f << 16), fa = (v16w)Splat(0x01000100) - fb;
    return (v8i)(((v16w)a * fa + (v16w)b * fb + (v16w)Splat(0x00800080)) >> 8);
}

// The last part of a block of 8 pixels at `dst`: filters the fetched texels `q0`
// (and `q1` of the next level when trilinear), modulates and writes the
// lanes of `m`, or keeps them as translucent fragments at depth `z` from
// index `idx` on. With
// kHighlight the specular colour `srb`, `sg` is added (saturating) last.
template <int kRows, bool kTrans, int kTex, bool kTexAlpha, bool kHighlight>
ZYL_INLINE void Shade(const TriSetup &t, uint32_t *dst, const Layers &layers, int idx, v8i m, v8f z, v8i rb, v8i g,
                      v8i srb, v8i sg, const Pending *p, const Quad *q0, const Quad *q1, bool full = false) {
    v8i a = Splat((int32_t)t.alpha);
    if (kTex) {
        v8i trb, tg, ta;
        if (kTex == 1) {
            v8i tx = q0->t00;
            trb = tx & Splat(0x00FF00FF);
            tg = Channel(tx, 8);
            ta = (v8i)((v8u)tx >> 24);
        } else {
            v8i ga;
            Filter(*q0, p->su, p->sv, &trb, &ga);
            if (q1 && p->blend) {
                v8i rb1, ga1;
                Filter(*q1, p->su1, p->sv1, &rb1, &ga1);
                trb = Mix(trb, rb1, p->frac);
                ga = Mix(ga, ga1, p->frac);
            }
            tg = ga & Splat(255);
            ta = kTexAlpha ? ga >> 16 : Splat(255);
        }
        rb = (v8i)Div255x2((v16w)trb * (v16w)rb);
        g = Div255((v8i)((v16w)tg * (v16w)g));  // both below 256: a 16-bit product
        if (kTexAlpha) a = Div255(a * ta);
    }
    if (kHighlight) {
        rb = AddSaturated(rb, srb);
        g = AddSaturated(g, sg);
    }
    if (kTrans) {
        // Clear fragments change nothing and take no plane.
        Keep<kRows>(layers, dst, idx, m & (a != Splat(0)), z, rb | (g << 8) | (a << 24));
        return;
    }
    v8i c = rb | (g << 8);
    if (!full) c = (c & m) | (LoadBlock<kRows, v8i>(dst) & ~m);
    StoreBlock<kRows>(dst, c);
}

// Edge values at the first lane of each row, relative to the rectangle.
// The groups of 8 start at a multiple of 8 (tiles are aligned), and the
// trivial tests cover the whole width of those groups, so edges that pass
// everywhere there are dropped (A = B = F0 = 0) and need no lane masks.
// False when an edge excludes the whole rectangle.
ZYL_INLINE bool EdgeStarts(const TriSetup &t, int gx0, int gx1, int ry0, int ry1, int32_t *F0, int32_t *A, int32_t *B) {
    for (int e = 0; e < 3; e++) {
        int64_t a = t.A[e], b = t.B[e];
        int64_t f00 = a * gx0 + b * ry0 + t.C[e];
        int64_t fx = a * (gx1 - 1 - gx0), fy = b * (ry1 - 1 - ry0);
        int64_t lo = f00 + (fx < 0 ? fx : 0) + (fy < 0 ? fy : 0);
        int64_t hi = f00 + (fx > 0 ? fx : 0) + (fy > 0 ? fy : 0);
        if (hi < 0) return false;
        if (lo >= 0) {
            F0[e] = 0;
            A[e] = 0;
            B[e] = 0;
        } else {
            F0[e] = (int32_t)f00;  // |f| < 2^30 when the edge crosses the rectangle (fixed.h)
            A[e] = t.A[e];
            B[e] = t.B[e];
        }
    }
    return true;
}

// The texel fetches of a band's textured blocks, then their filtering and
// blending; pending block k is at index at[k] of the tile's buffers.
template <int kRows, bool kTrans, int kTex, bool kTexAlpha, bool kHighlight>
ZYL_INLINE void FinishTexturedRow(const TriSetup &t, uint32_t *colour, const Layers &layers, const Pending *pending,
                                  const int *at, Quad *quads, Quad *quads1, int n, bool firstLevelOnly) {
    if (firstLevelOnly) {
        // Magnified rows, and textures of one level: the first level's
        // fetches without looking the level up per block.
        const TexLevel &L = t.tex->level[0];
        const v8i mw = Splat((1 << L.bitsW) - 1), mh = Splat((1 << L.bitsH) - 1);
        for (int k = 0; k < n; k++) {
            const Pending &q = pending[k];
            if (kTex == 1)
                quads[k].t00 = Gather(L, q.su & mw, q.sv & mh);
            else
                GatherQuad<kRows == 1>(L, (q.su >> kTexelSubBits) & mw, (q.sv >> kTexelSubBits) & mh, &quads[k]);
        }
        for (int k = 0; k < n; k++) {
            const Pending &q = pending[k];
            Shade<kRows, kTrans, kTex, kTexAlpha, kHighlight>(t, colour + at[k], layers, KeptIndex<kRows>(at[k]), q.m,
                                                              q.z, q.rb, q.g, q.srb, q.sg, &q, &quads[k], nullptr);
        }
        return;
    }
    for (int k = 0; k < n; k++) {
        const Pending &q = pending[k];
        const TexLevel &L = t.tex->level[q.level];
        const v8i mw = Splat((1 << L.bitsW) - 1), mh = Splat((1 << L.bitsH) - 1);
        if (kTex == 1) {
            quads[k].t00 = Gather(L, q.su & mw, q.sv & mh);
        } else {
            GatherQuad<kRows == 1>(L, (q.su >> kTexelSubBits) & mw, (q.sv >> kTexelSubBits) & mh, &quads[k]);
            if (q.blend) {
                const TexLevel &L1 = t.tex->level[q.level + 1];
                const v8i mw1 = Splat((1 << L1.bitsW) - 1), mh1 = Splat((1 << L1.bitsH) - 1);
                GatherQuad<kRows == 1>(L1, (q.su1 >> kTexelSubBits) & mw1, (q.sv1 >> kTexelSubBits) & mh1, &quads1[k]);
            }
        }
    }
    for (int k = 0; k < n; k++) {
        const Pending &q = pending[k];
        Shade<kRows, kTrans, kTex, kTexAlpha, kHighlight>(t, colour + at[k], layers, KeptIndex<kRows>(at[k]), q.m, q.z,
                                                          q.rb, q.g, q.srb, q.sg, &q, &quads[k], &quads1[k]);
    }
}

// 256 times the base-2 logarithm of the texture's minification at 8
// points where w = fInvDepth, u * w and v * w are `W`, `U`, `V` (`P` their
// planes; `w0` x `h0` texels in the first level): the larger of the
// lengths, in texels, of the texture coordinates' steps along x and along
// y. The logarithm is taken as the float's exponent with its mantissa as a
// linear fraction; negative when magnified, 0 when it cannot be told; then
// `bias` (256 log2 n for frames filtered down n times) added.
ZYL_INLINE v8i Minification(const float (*P)[3], v8f W, v8f U, v8f V, float w0, float h0, int bias) {
    v8f iw = SplatF(1.f) / W;
    v8f u = U * iw, v = V * iw;
    v8f ux = (SplatF(P[zyl::kPlaneUW][1]) - u * SplatF(P[zyl::kPlaneZ][1])) * iw * SplatF(w0);
    v8f uy = (SplatF(P[zyl::kPlaneUW][2]) - u * SplatF(P[zyl::kPlaneZ][2])) * iw * SplatF(w0);
    v8f vx = (SplatF(P[zyl::kPlaneVW][1]) - v * SplatF(P[zyl::kPlaneZ][1])) * iw * SplatF(h0);
    v8f vy = (SplatF(P[zyl::kPlaneVW][2]) - v * SplatF(P[zyl::kPlaneZ][2])) * iw * SplatF(h0);
    v8f rx = ux * ux + vx * vx, ry = uy * uy + vy * vy;
    v8f r = (v8f)Select(Greater(rx, ry), (v8i)rx, (v8i)ry);  // the squared length
    v8i known = Greater(r, SplatF(-1.f));                    // false for NaN
    v8i lod = (((v8i)r - Splat(0x3F800000)) >> 16) & known;  // (exponent + fraction) * 128 of the square
    lod += Splat(bias);
    // Minified by more than 2, levels are chosen half a level smaller than
    // the minification: a level whose texels are just under a pixel apart
    // still beats against the pixel grid (a checker of single texels there
    // shows moire at full strength), half a level on the blend has mostly
    // given way to the next level. Between 1 and 2 the shift grows from
    // nothing, so that a texture drawn one texel a pixel stays at its first
    // level, sharp.
    v8i shift = Select(lod < Splat(256), lod, Splat(256)) >> 1;
    return lod + (shift & (lod > Splat(0)));
}

// Texture positions of 8 pixels from u * w, v * w and w at level `L`:
// whole texels for point sampling, 1/kTexelSubOne texel around the shifted
// sample point for bilinear filtering; with `L1`, the next level's too.
template <int kTex>
ZYL_INLINE void TexturePositions(const TexLevel &L, const TexLevel *L1, v8f uw, v8f vw, v8f z, Pending *p) {
    const float sub = kTex == 1 ? 1.f : (float)kTexelSubOne;
    v8f invU = SplatF(L.w * sub) / z;
    v8f invV = L.h == L.w ? invU : SplatF(L.h * sub) / z;
    v8f pu = uw * invU, pv = vw * invV;
    if (kTex == 1) {
        p->su = FloorI(SafeRange(pu));
        p->sv = FloorI(SafeRange(pv));
        return;
    }
    // The sample point moved by half a texel.
    const v8f half = SplatF((float)kTexelSubHalf);
    p->su = FloorI(SafeRange(pu - half));
    p->sv = FloorI(SafeRange(pv - half));
    if (L1) {
        p->su1 = FloorI(SafeRange(pu * SplatF(L1->w / L.w) - half));
        p->sv1 = FloorI(SafeRange(pv * SplatF(L1->h / L.h) - half));
    }
}

// Draws the part of a triangle inside the rectangle rx0..rx1 x ry0..ry1 of
// the tile at (tileX, tileY) in blocks of 8 pixels, kRows rows of
// 8 / kRows: bands of kRows rows, each a run of blocks. One loop for every
// mode: the compiler keeps each instance's band state in registers, which
// helper functions with the state in memory would lose. Every pixel gets
// the same values as in rows of 8: planes are evaluated per lane at the
// lane's own row and column, and mip levels are chosen per 8 pixels of a
// row (see below) whatever the blocks.
// A row's plane values: one number for rows of 8 (kept in scalar
// registers, the vector ones are all taken), else one per lane.
template <int kRows>
struct RowValue {
    typedef v8f T;
};
template <>
struct RowValue<1> {
    typedef float T;
};
inline v8f Lanes(float v) { return SplatF(v); }
inline v8f Lanes(v8f v) { return v; }

template <int kRows, bool kTrans, int kTex, bool kGouraud, bool kTexAlpha, bool kHighlight>
void DrawTriangle(const TriSetup &t, int rx0, int ry0, int rx1, int ry1, int tileX, int tileY, uint32_t *colour,
                  float *depth, const Layers &layers, int lodBias) {
    constexpr int kW = 8 / kRows;
    // Blocks lie on the grid of their size from the tile's corner (bands
    // start at a multiple of 16 rows), so that a block never leaves the
    // buffers and kept fragments always belong to the same pixels.
    const int gx0 = rx0 & ~(kW - 1), gx1 = (rx1 + kW - 1) & ~(kW - 1);
    const int by0 = ry0 & ~(kRows - 1), by1 = (ry1 + kRows - 1) & ~(kRows - 1);
    int32_t F0[3], A[3], B[3];
    if (!EdgeStarts(t, gx0, gx1, by0, by1, F0, A, B)) return;
    // Every edge passes everywhere in the rectangle: no coverage masks.
    const bool inside = (A[0] | A[1] | A[2] | B[0] | B[1] | B[2] | F0[0] | F0[1] | F0[2]) == 0;
    const v8i laneX = LaneColumn<kRows>(), laneY = LaneRow<kRows>();
    const v8f laneXF = __builtin_convertvector(laneX, v8f);
    const v8i stepA0 = Splat(A[0]) * laneX + Splat(B[0]) * laneY;
    const v8i stepA1 = Splat(A[1]) * laneX + Splat(B[1]) * laneY;
    const v8i stepA2 = Splat(A[2]) * laneX + Splat(B[2]) * laneY;
    const float(*P)[3] = t.plane;
    const v8i flat = Splat((int32_t)t.flat);
    const v8i flatHighlight = Splat((int32_t)t.flatSpecular);

    // Textured bands go in three passes over their blocks: coverage,
    // depth, colour and texture positions; then the texel fetches; then
    // filtering and blending. Done in one go, each block is one long chain
    // of dependent steps that fills the processor's window on its own; in
    // short passes it overlaps several blocks (about a third faster). A
    // block whose rows sample different levels is two pending ones or more.
    // At most kTileSize / kW blocks a band, each at most kRows pending.
    constexpr int kMostPending = kTex ? kTileSize / kW * kRows : 1;
    Pending pending[kMostPending];
    int pendingAt[kMostPending];
    Quad quads[kMostPending], quads1[kTex == 2 ? kMostPending : 1];
    const TexInfo *tex = t.tex;
    const int lastLevel = kTex ? tex->levels - 1 : 0;

    // Mip levels are chosen for each 8 pixels of a row from a multiple of
    // 8, at their middle: group g of a row starts at g8 + 8 g. When the
    // band's rows have few groups, one evaluation serves them all: lane j
    // for group j % groups of row j / groups.
    const int g8 = rx0 & ~7;
    const int groups = ((rx1 + 7) >> 3) - (g8 >> 3);
    const bool packed = kRows > 1 && groups * kRows <= 8;
    v8f lodX = (SplatF((float)g8 + 4.f) + kLaneF * SplatF(8.f)) - SplatF(t.x0);
    v8i lodRow = Splat(0);
    const int lodStride = packed ? groups : 8;  // group g of row r: lods[r * lodStride + g]
    if (kTex && lastLevel > 0 && packed) {
        float gx[8];
        int32_t row[8];
        for (int j = 0, r = 0, g = 0; j < 8; j++) {
            gx[j] = (float)g;
            row[j] = r < kRows ? r : kRows - 1;
            if (++g == groups) {
                g = 0;
                r++;
            }
        }
        v8f gxf;
        memcpy(&gxf, gx, sizeof gxf);
        memcpy(&lodRow, row, sizeof lodRow);
        lodX = (SplatF((float)g8 + 4.f) + gxf * SplatF(8.f)) - SplatF(t.x0);
    }

    for (int y = by0; y < by1; y += kRows) {
        const int32_t dyRow = y - by0;
        const int32_t f0 = F0[0] + B[0] * dyRow, f1 = F0[1] + B[1] * dyRow, f2 = F0[2] + B[2] * dyRow;
        typedef typename RowValue<kRows>::T Row;
        Row dy;
        if constexpr (kRows == 1)
            dy = ((float)y + 0.5f) - t.y0;
        else
            dy = (__builtin_convertvector(Splat(y) + laneY, v8f) + SplatF(0.5f)) - SplatF(t.y0);
        auto rowValue = [&](int k) -> Row { return P[k][0] + P[k][2] * dy; };
        const Row zRow = rowValue(zyl::kPlaneZ);
        Row rRow{}, gRow{}, bRow{}, uRow{}, vRow{}, srRow{}, sgRow{}, sbRow{};
        if (kGouraud) {
            rRow = rowValue(zyl::kPlaneR) + 0.5f;
            gRow = rowValue(zyl::kPlaneG) + 0.5f;
            bRow = rowValue(zyl::kPlaneB) + 0.5f;
        }
        if (kGouraud && kHighlight) {
            srRow = rowValue(zyl::kPlaneSR) + 0.5f;
            sgRow = rowValue(zyl::kPlaneSG) + 0.5f;
            sbRow = rowValue(zyl::kPlaneSB) + 0.5f;
        }
        if (kTex) {
            uRow = rowValue(zyl::kPlaneUW);
            vRow = rowValue(zyl::kPlaneVW);
        }
        const int bandAt = (y - tileY) * kTileSize - tileX;
        bool seen = false;
        int n = 0;
        bool firstLevelOnly = true;
        // The level of each group of 8 of each row.
        int32_t lods[8 * kRows] = {};
        if (kTex && lastLevel > 0) {
            auto at = [&](v8f dyl, v8f x) {
                auto value = [&](int k) { return (SplatF(P[k][0]) + SplatF(P[k][2]) * dyl) + SplatF(P[k][1]) * x; };
                return Minification(P, value(zyl::kPlaneZ), value(zyl::kPlaneUW), value(zyl::kPlaneVW), tex->level[0].w,
                                    tex->level[0].h, lodBias);
            };
            if (packed) {
                const v8f dyl = (__builtin_convertvector(Splat(y) + lodRow, v8f) + SplatF(0.5f)) - SplatF(t.y0);
                v8i lv = at(dyl, lodX);
                memcpy(lods, &lv, sizeof lv);
            } else {
                for (int r = 0; r < kRows; r++) {
                    const v8f dyl = SplatF(((float)(y + r) + 0.5f) - t.y0);
                    v8i lv = at(dyl, lodX);
                    memcpy(lods + r * 8, &lv, sizeof lv);
                }
            }
        }
        for (int gx = gx0; gx < gx1; gx += kW) {
            v8i cover = Splat(-1);
            if (!inside) {
                const int32_t off = gx - gx0;
                const v8i e0 = Splat(f0 + A[0] * off) + stepA0;
                const v8i e1 = Splat(f1 + A[1] * off) + stepA1;
                const v8i e2 = Splat(f2 + A[2] * off) + stepA2;
                cover = ~((e0 | e1 | e2) >> 31);  // all three edges >= 0
                if (!Any(cover)) {
                    // Convex: a row's run is over once it was seen (the rows
                    // of a band may each cover a run of their own).
                    if (kRows == 1 && seen) break;
                    continue;
                }
                seen = true;
            }
            const int at = bandAt + gx;
            const v8f dx = (SplatF((float)gx + 0.5f) + laneXF) - SplatF(t.x0);
            const v8f z = Lanes(zRow) + SplatF(P[zyl::kPlaneZ][1]) * dx;
            const v8f dOld = LoadBlock<kRows, v8f>(depth + at);
            v8i m = Greater(z, dOld);
            if (!inside) m &= cover;
            if (!Any(m)) continue;
            // Inside the triangle, mostly every lane passes: stored as they are.
            const bool full = inside && MaskBits(m) == 0xFF;
            if (!kTrans) StoreBlock<kRows>(depth + at, full ? z : (v8f)(((v8i)z & m) | ((v8i)dOld & ~m)));

            // Colours travel as two packed parts: rb = blue | red << 16 and
            // g = green, so two channels share each 16-bit multiply.
            v8i rb, g;
            if (kGouraud) {
                rb = ColourChannel(Lanes(bRow), P[zyl::kPlaneB][1], dx) |
                     (ColourChannel(Lanes(rRow), P[zyl::kPlaneR][1], dx) << 16);
                g = ColourChannel(Lanes(gRow), P[zyl::kPlaneG][1], dx);
            } else {
                rb = flat & Splat(0x00FF00FF);
                g = Channel(flat, 8);
            }
            v8i srb = Splat(0), sg = Splat(0);
            if (kHighlight && kGouraud) {
                srb = ColourChannel(Lanes(sbRow), P[zyl::kPlaneSB][1], dx) |
                      (ColourChannel(Lanes(srRow), P[zyl::kPlaneSR][1], dx) << 16);
                sg = ColourChannel(Lanes(sgRow), P[zyl::kPlaneSG][1], dx);
            } else if (kHighlight) {
                srb = flatHighlight & Splat(0x00FF00FF);
                sg = Channel(flatHighlight, 8);
            }
            if (!kTex) {
                Shade<kRows, kTrans, 0, false, kHighlight>(t, colour + at, layers, KeptIndex<kRows>(at), m, z, rb, g,
                                                           srb, sg, nullptr, nullptr, nullptr, full);
                continue;
            }
            const v8f uw = Lanes(uRow) + SplatF(P[zyl::kPlaneUW][1]) * dx;
            const v8f vw = Lanes(vRow) + SplatF(P[zyl::kPlaneVW][1]) * dx;
            // Each row's level and blend weight.
            int level[kRows], frac[kRows];
            for (int r = 0; r < kRows; r++) {
                level[r] = 0;
                frac[r] = 0;
                if (lastLevel > 0) {
                    const int lod = lods[r * lodStride + ((gx - g8) >> 3)];
                    if (kTex == 1) {
                        int l = (lod + 128) >> 8;  // the nearest level
                        level[r] = l < 0 ? 0 : l > lastLevel ? lastLevel : l;
                    } else if (lod > 0) {
                        level[r] = lod >> 8;
                        frac[r] = lod & 255;
                        if (level[r] >= lastLevel) {
                            level[r] = lastLevel;
                            frac[r] = 0;
                        }
                    }
                }
            }
            int done = 0;  // rows already pending
            for (int r = 0; r < kRows; r++) {
                if (done & (1 << r)) continue;
                // A row of 8 is one pending group; a block, one per level
                // its rows sample.
                v8i pm = m, fracs = Splat(frac[r]);
                bool blend = frac[r] != 0;
                if (kRows > 1) {
                    v8i rows = Splat(0);
                    fracs = Splat(0);
                    blend = false;
                    for (int r2 = r; r2 < kRows; r2++) {
                        if (level[r2] != level[r]) continue;
                        done |= 1 << r2;
                        const v8i mine = laneY == Splat(r2);
                        rows |= mine;
                        fracs |= Splat(frac[r2]) & mine;
                        blend |= frac[r2] != 0;
                    }
                    pm = m & rows;
                    if (!Any(pm)) continue;
                }
                Pending &p = pending[n];
                p.m = pm;
                p.rb = rb;
                p.g = g;
                if (kHighlight) {
                    p.srb = srb;
                    p.sg = sg;
                }
                p.z = z;
                p.level = level[r];
                p.frac = fracs;
                p.blend = blend;
                TexturePositions<kTex>(tex->level[p.level], blend ? &tex->level[p.level + 1] : nullptr, uw, vw, z, &p);
                firstLevelOnly &= (p.level == 0) & !blend;
                pendingAt[n] = at;
                n++;
            }
        }
        if constexpr (kTex != 0)
            FinishTexturedRow<kRows, kTrans, kTex, kTexAlpha, kHighlight>(t, colour, layers, pending, pendingAt, quads,
                                                                          quads1, n, firstLevelOnly);
    }
}

typedef void (*TriangleFunction)(const TriSetup &, int, int, int, int, int, int, uint32_t *, float *, const Layers &,
                                 int);

// Index: specular * 24 + translucent * 12 + texture kind (0 none, 1 point, 2 bilinear) * 4 + gouraud * 2 +
// texel alpha.
template <int kRows, int kIndex>
constexpr TriangleFunction Entry() {
    return &DrawTriangle<kRows, ((kIndex / 12) % 2) != 0, (kIndex / 4) % 3, ((kIndex / 2) % 2) != 0, (kIndex % 2) != 0,
                         (kIndex / 24) != 0>;
}
// Rows of 8, then blocks of 4 x 2.
const TriangleFunction kTriangleFunctions[2][48] = {
    {
        Entry<1, 0>(),  Entry<1, 1>(),  Entry<1, 2>(),  Entry<1, 3>(),  Entry<1, 4>(),  Entry<1, 5>(),  Entry<1, 6>(),
        Entry<1, 7>(),  Entry<1, 8>(),  Entry<1, 9>(),  Entry<1, 10>(), Entry<1, 11>(), Entry<1, 12>(), Entry<1, 13>(),
        Entry<1, 14>(), Entry<1, 15>(), Entry<1, 16>(), Entry<1, 17>(), Entry<1, 18>(), Entry<1, 19>(), Entry<1, 20>(),
        Entry<1, 21>(), Entry<1, 22>(), Entry<1, 23>(), Entry<1, 24>(), Entry<1, 25>(), Entry<1, 26>(), Entry<1, 27>(),
        Entry<1, 28>(), Entry<1, 29>(), Entry<1, 30>(), Entry<1, 31>(), Entry<1, 32>(), Entry<1, 33>(), Entry<1, 34>(),
        Entry<1, 35>(), Entry<1, 36>(), Entry<1, 37>(), Entry<1, 38>(), Entry<1, 39>(), Entry<1, 40>(), Entry<1, 41>(),
        Entry<1, 42>(), Entry<1, 43>(), Entry<1, 44>(), Entry<1, 45>(), Entry<1, 46>(), Entry<1, 47>(),
    },
    {
        Entry<2, 0>(),  Entry<2, 1>(),  Entry<2, 2>(),  Entry<2, 3>(),  Entry<2, 4>(),  Entry<2, 5>(),  Entry<2, 6>(),
        Entry<2, 7>(),  Entry<2, 8>(),  Entry<2, 9>(),  Entry<2, 10>(), Entry<2, 11>(), Entry<2, 12>(), Entry<2, 13>(),
        Entry<2, 14>(), Entry<2, 15>(), Entry<2, 16>(), Entry<2, 17>(), Entry<2, 18>(), Entry<2, 19>(), Entry<2, 20>(),
        Entry<2, 21>(), Entry<2, 22>(), Entry<2, 23>(), Entry<2, 24>(), Entry<2, 25>(), Entry<2, 26>(), Entry<2, 27>(),
        Entry<2, 28>(), Entry<2, 29>(), Entry<2, 30>(), Entry<2, 31>(), Entry<2, 32>(), Entry<2, 33>(), Entry<2, 34>(),
        Entry<2, 35>(), Entry<2, 36>(), Entry<2, 37>(), Entry<2, 38>(), Entry<2, 39>(), Entry<2, 40>(), Entry<2, 41>(),
        Entry<2, 42>(), Entry<2, 43>(), Entry<2, 44>(), Entry<2, 45>(), Entry<2, 46>(), Entry<2, 47>(),
    },
};

// Opaque triangles at most this wide in a tile and more than this high are
// drawn in blocks of 4 x 2: wider ones fill rows of 8 as well, and the
// blocks' set-up costs more than they save on triangles of a row or two.
constexpr int kMostBlockWidth = 24;
constexpr int kLeastBlockHeight = 2;

inline TriangleFunction SelectFunction(uint32_t mode, bool blocks) {
    int tex = 0;
    if (mode & zyl::kModeTextured) tex = (mode & zyl::kModeBilinear) ? 2 : 1;
    int alpha = (tex && (mode & zyl::kModeTexAlpha)) ? 1 : 0;
    int index = ((mode & zyl::kModeSpecular) ? 24 : 0) + ((mode & zyl::kModeTranslucent) ? 12 : 0) + tex * 4 +
                ((mode & zyl::kModeGouraud) ? 2 : 0) + alpha;
    return kTriangleFunctions[blocks][index];
}

// Draws a triangle's part in the tile: translucent ones in the tile's
// shape of kept blocks (`transBlocks`), opaque ones in blocks of 4 x 2
// when narrow and not flat, else in rows of 8.
void DrawListed(const TriSetup &t, int tx0, int ty0, int tx1, int ty1, uint32_t *colour, float *depth,
                const Layers &layers, int lodBias, bool transBlocks) {
    int rx0 = t.minX > tx0 ? t.minX : tx0;
    int ry0 = t.minY > ty0 ? t.minY : ty0;
    int rx1 = t.maxX + 1 < tx1 ? t.maxX + 1 : tx1;
    int ry1 = t.maxY + 1 < ty1 ? t.maxY + 1 : ty1;
    if (rx0 >= rx1 || ry0 >= ry1) return;
    const bool blocks =
        (t.mode & zyl::kModeTranslucent) ? transBlocks : rx1 - rx0 <= kMostBlockWidth && ry1 - ry0 > kLeastBlockHeight;
    SelectFunction(t.mode, blocks)(t, rx0, ry0, rx1, ry1, tx0, ty0, colour, depth, layers, lodBias);
}

// Draws the pixels of a triangle set up as points that lie in the tile.
inline void DrawPoints(const zyl::PointSetup &p, int tx0, int ty0, int tx1, int ty1, uint32_t *colour, float *depth) {
    for (int k = 0; k < 2; k++) {
        const int x = p.x[k], y = p.y[k];
        const float z = p.z[k];
        if (!(z > 0.f)) break;  // no second pixel
        if (x < tx0 || x >= tx1 || y < ty0 || y >= ty1) continue;
        const int idx = (y - ty0) * kTileSize + (x - tx0);
        if (z > depth[idx]) {
            depth[idx] = z;
            colour[idx] = p.colour[k];
        }
    }
}

typedef uint16_t v8h __attribute__((vector_size(16)));

// Writes rows of the tile into the surface in its pixel format, never past
// the device's width or height.
void WriteOut(const FrameView &v, int tx0, int ty0, int tx1, int ty1, const uint32_t *colour) {
    int w = tx1 - tx0;
    for (int y = ty0; y < ty1; y++) {
        const uint32_t *src = colour + (y - ty0) * kTileSize;
        unsigned char *row = v.surface + (size_t)y * (size_t)v.pitch;
        switch (v.bitsPerPixel) {
        case 15: {
            unsigned char *d = row + (size_t)tx0 * 2;
            int i = 0;
            for (; i + 8 <= w; i += 8) {
                v8i c;
                memcpy(&c, src + i, sizeof c);
                v8h p = __builtin_convertvector(
                    ((c >> 9) & Splat(0x7C00)) | ((c >> 6) & Splat(0x03E0)) | ((c >> 3) & Splat(0x001F)), v8h);
                memcpy(d + 2 * i, &p, sizeof p);
            }
            for (; i < w; i++) {
                uint32_t c = src[i];
                uint16_t p = (uint16_t)(((c >> 9) & 0x7C00) | ((c >> 6) & 0x03E0) | ((c >> 3) & 0x001F));
                memcpy(d + 2 * i, &p, 2);
            }
            break;
        }
        case 16: {
            unsigned char *d = row + (size_t)tx0 * 2;
            int i = 0;
            for (; i + 8 <= w; i += 8) {
                v8i c;
                memcpy(&c, src + i, sizeof c);
                v8h p = __builtin_convertvector(
                    ((c >> 8) & Splat(0xF800)) | ((c >> 5) & Splat(0x07E0)) | ((c >> 3) & Splat(0x001F)), v8h);
                memcpy(d + 2 * i, &p, sizeof p);
            }
            for (; i < w; i++) {
                uint32_t c = src[i];
                uint16_t p = (uint16_t)(((c >> 8) & 0xF800) | ((c >> 5) & 0x07E0) | ((c >> 3) & 0x001F));
                memcpy(d + 2 * i, &p, 2);
            }
            break;
        }
        case 24: {
            unsigned char *d = row + (size_t)tx0 * 3;
            for (int i = 0; i < w; i++) {
                uint32_t c = src[i];
                d[3 * i] = (unsigned char)c;
                d[3 * i + 1] = (unsigned char)(c >> 8);
                d[3 * i + 2] = (unsigned char)(c >> 16);
            }
            break;
        }
        default:  // 32: the tile's own layout, the x byte always 0
            memcpy(row + (size_t)tx0 * 4, src, (size_t)w * 4);
            break;
        }
    }
}

}  // namespace

void ZYL_TILE_FUNCTION(const zyl::FrameView &v, int task, uint32_t *colour, float *depth, const zyl::Layers &layers,
                       const zyl::TriSetup *const *trans, size_t transCount) {
    const int tile = task / v.bands, bandRows = kTileSize / v.bands;
    int tx = tile % v.tilesX, ty = tile / v.tilesX;
    // The band is drawn as a tile of its own, its rows at the top of the
    // buffers.
    int tx0 = tx * kTileSize, ty0 = ty * kTileSize + task % v.bands * bandRows;
    int tx1 = tx0 + kTileSize < v.width ? tx0 + kTileSize : v.width;
    int ty1 = ty0 + bandRows < v.height ? ty0 + bandRows : v.height;
    if (ty0 >= ty1) return;
    const int bandPixels = bandRows * kTileSize;
    // Cleared 8 pixels at a time: written as one loop over both buffers, the
    // compiler stored them one pixel at a time.
    const v8i clear = Splat((int32_t)v.clearColour), none = Splat(0);
    for (int i = 0; i < bandPixels; i += 8) {
        memcpy(colour + i, &clear, sizeof clear);
        memcpy(depth + i, &none, sizeof none);
    }
    for (int c = 0; c < v.chunks; c++) {
        const uint32_t *offs = v.binOffsets[c];
        const uint32_t *items = v.binItems[c];
        const TriSetup *setups = v.setups[c];
        const zyl::CompactSetup *compact = v.compact[c];
        const zyl::PointSetup *points = v.points[c];
        // Dense meshes give tiles thousands of set-ups, far more than the
        // caches hold: fetch them a few triangles ahead, and the corners of
        // compact ones when their records are in.
        const uint32_t end = offs[tile + 1];
        for (uint32_t k = offs[tile]; k < end; k++) {
            if (k + 16 < end) {
                const uint32_t ahead = items[k + 16];
                if (ahead & zyl::kPointItem) {
                    __builtin_prefetch(&points[ahead & ~zyl::kPointItem]);
                } else if (ahead & zyl::kFullItem) {
                    const char *next = (const char *)&setups[ahead & ~zyl::kFullItem];
                    __builtin_prefetch(next);
                    __builtin_prefetch(next + 64);
                    __builtin_prefetch(next + 128);
                } else {
                    __builtin_prefetch(&compact[ahead]);
                }
            }
            if (k + 8 < end) {
                const uint32_t ahead = items[k + 8];
                if (!(ahead & (zyl::kPointItem | zyl::kFullItem))) {
                    const zyl::CompactSetup &n = compact[ahead];
                    const TriVertex *vertices = v.batches[n.batch & ~zyl::kNegativeArea].vertices;
                    for (int i = 0; i < 3; i++) __builtin_prefetch(&vertices[n.vertex[i]]);
                }
            }
            const uint32_t item = items[k];
            if (item & zyl::kPointItem) {
                DrawPoints(points[item & ~zyl::kPointItem], tx0, ty0, tx1, ty1, colour, depth);
                continue;
            }
            if (item & zyl::kFullItem) {
                DrawListed(setups[item & ~zyl::kFullItem], tx0, ty0, tx1, ty1, colour, depth, layers, v.lodBias, false);
                continue;
            }
            // Compact: its edges and planes made here, on the stack.
            TriSetup t;
            zyl::ExpandSetup(compact[item], v.batches, &t);
            DrawListed(t, tx0, ty0, tx1, ty1, colour, depth, layers, v.lodBias, false);
        }
    }
    // Translucent triangles come farthest first by their mean depth, not in
    // memory order: fetch the set-ups a few triangles ahead. Their fragments
    // are ordered per pixel and blended when all are in.
    // Their fragments are kept in blocks of 4 x 2 when most of them are
    // narrow, else in rows of 8.
    bool transBlocks = false;
    if (transCount) {
        memset(layers.used, 0, (size_t)bandPixels / 8);
        memset(layers.head, 0, (size_t)bandPixels / 8);
        // Judged on a sample: either shape gives the same picture.
        const size_t step = transCount / 32 + 1;
        size_t narrow = 0, judged = 0;
        for (size_t k = 0; k < transCount; k += step, judged++) {
            const TriSetup &t = *trans[k];
            const int x0 = t.minX > tx0 ? t.minX : tx0, x1 = t.maxX + 1 < tx1 ? t.maxX + 1 : tx1;
            const int y0 = t.minY > ty0 ? t.minY : ty0, y1 = t.maxY + 1 < ty1 ? t.maxY + 1 : ty1;
            narrow += x1 - x0 <= kMostBlockWidth && y1 - y0 > kLeastBlockHeight;
        }
        transBlocks = 2 * narrow > judged;
    }
    for (size_t k = 0; k < transCount; k++) {
        if (k + 8 < transCount) {
            const char *next = (const char *)trans[k + 8];
            __builtin_prefetch(next);
            __builtin_prefetch(next + 64);
            __builtin_prefetch(next + 128);
        }
        DrawListed(*trans[k], tx0, ty0, tx1, ty1, colour, depth, layers, v.lodBias, transBlocks);
    }
    if (transCount) {
        if (transBlocks)
            BlendKept<2>(layers, colour, bandPixels);
        else
            BlendKept<1>(layers, colour, bandPixels);
    }
    WriteOut(v, tx0, ty0, tx1, ty1, colour);
}
