// The front end's block test, written once with 8-lane vector types and
// compiled twice: for the x86-64 baseline (SSE2) and for AVX2. Only exact
// operations decide, so both builds keep and drop the same triangles, and
// the same ones as the scalar set-up would:
// - Snapping in float: for |v| <= kDirectLimit, v * kSubOne is below 2^22,
//   so v * kSubOne + 0.5 and its floor are exact, as in double.
// - The signed area in double: corner differences are below 2^23 (fixed.h),
//   their products below 2^46 and the difference of two below 2^47, all
//   exact in a double's 53 bits.
// Included by cull_generic.cpp and cull_avx2.cpp; nothing from the C++
// library is used.

#ifndef ZYL_CULL_FUNCTION
#error "define ZYL_CULL_FUNCTION before including this file"
#endif

#include <string.h>

#if defined(__AVX2__)
#include <immintrin.h>
#endif

#include "cull.h"
#include "fixed.h"
#include "vec8.h"

namespace {

typedef double v4d __attribute__((vector_size(32)));
typedef int64_t v4l __attribute__((vector_size(32)));

using zyl::CullInput;
using zyl::Survivor;

// The three corners of up to 8 triangles, lanes past `lanes` copies of
// lane 0.
struct Corners {
    v8i index[3];
    v8f x[3], y[3];
};

typedef int64_t v4q __attribute__((vector_size(32)));

// The (x, y) pairs of 8 vertices, split into x and y. Plain loads of each
// pair: on the processors measured, gathers were no faster.
inline void LoadPositions(const TriVertex *vertices, v8i index, v8f *x, v8f *y) {
    int64_t p[8];
    for (int l = 0; l < 8; l++) memcpy(&p[l], &vertices[(uint32_t)index[l]].fScreenX, 8);
    v8f a = (v8f)v4q{p[0], p[1], p[2], p[3]}, b = (v8f)v4q{p[4], p[5], p[6], p[7]};
    *x = __builtin_shufflevector(a, b, 0, 2, 4, 6, 8, 10, 12, 14);
    *y = __builtin_shufflevector(a, b, 1, 3, 5, 7, 9, 11, 13, 15);
}

void LoadCorners(const CullInput &in, uint32_t first, int lanes, Corners *c) {
    const uint32_t *ix = in.indices + 3 * (size_t)first;
    if (lanes == 8) {
        // 24 consecutive indices, dealt out to the three corners.
        v8i a, b, d;
        memcpy(&a, ix, sizeof a);
        memcpy(&b, ix + 8, sizeof b);
        memcpy(&d, ix + 16, sizeof d);
        v8i ab0 = __builtin_shufflevector(a, b, 0, 3, 6, 9, 12, 15, 0, 0);
        v8i ab1 = __builtin_shufflevector(a, b, 1, 4, 7, 10, 13, 0, 0, 0);
        v8i ab2 = __builtin_shufflevector(a, b, 2, 5, 8, 11, 14, 0, 0, 0);
        c->index[0] = __builtin_shufflevector(ab0, d, 0, 1, 2, 3, 4, 5, 10, 13);
        c->index[1] = __builtin_shufflevector(ab1, d, 0, 1, 2, 3, 4, 8, 11, 14);
        c->index[2] = __builtin_shufflevector(ab2, d, 0, 1, 2, 3, 4, 9, 12, 15);
    } else {
        for (int k = 0; k < 3; k++)
            for (int l = 0; l < 8; l++) c->index[k][l] = (int32_t)ix[3 * (l < lanes ? l : 0) + k];
    }
    for (int k = 0; k < 3; k++) LoadPositions(in.vertices, c->index[k], &c->x[k], &c->y[k]);
}

inline v8i Min3(v8i a, v8i b, v8i c) {
    v8i m = a < b ? a : b;
    return m < c ? m : c;
}
inline v8i Max3(v8i a, v8i b, v8i c) {
    v8i m = a > b ? a : b;
    return m > c ? m : c;
}

// Lanes 0..3 or 4..7 of a difference as doubles.
inline v4d Low(v8i v) { return __builtin_convertvector(__builtin_shufflevector(v, v, 0, 1, 2, 3), v4d); }
inline v4d High(v8i v) { return __builtin_convertvector(__builtin_shufflevector(v, v, 4, 5, 6, 7), v4d); }
// 64-bit lane masks of two halves as one 32-bit lane mask.
inline v8i Join(v4l lo, v4l hi) { return __builtin_shufflevector((v8i)lo, (v8i)hi, 0, 2, 4, 6, 8, 10, 12, 14); }

// The lanes to keep, with their snapped corners, negative-area flags and
// pixel bounds; non-finite lanes are dropped, far ones kept and flagged,
// those covering their one pixel centre flagged as points.
struct Verdict {
    int keep, far, point;
    v8i X[3], Y[3], negative, minX, minY, maxX, maxY;
};

// Halves of 8 lanes and back.
inline v4d LowF(v8f v) { return __builtin_convertvector(__builtin_shufflevector(v, v, 0, 1, 2, 3), v4d); }
inline v4d HighF(v8f v) { return __builtin_convertvector(__builtin_shufflevector(v, v, 4, 5, 6, 7), v4d); }
inline v8f JoinF(v4d lo, v4d hi) {
    const v4f l = __builtin_convertvector(lo, v4f), h = __builtin_convertvector(hi, v4f);
    return __builtin_shufflevector(l, h, 0, 1, 2, 3, 4, 5, 6, 7);
}

// The corner differences of 8 triangles in pixels and the inverse of
// their doubled area, in double, as the set-up's planes take them.
struct Gradients {
    v4d d1x[2], d1y[2], d2x[2], d2y[2], inv[2];
};

// A plane's gradients from its values at the three corners: in double,
// rounded once to float, operation for operation as the set-up does.
inline void PlaneGradients(const Gradients &g, v8f a0, v8f a1, v8f a2, v8f *px, v8f *py) {
    v4d gx[2], gy[2];
    for (int h = 0; h < 2; h++) {
        const v4d b0 = h ? HighF(a0) : LowF(a0);
        const v4d da1 = (h ? HighF(a1) : LowF(a1)) - b0, da2 = (h ? HighF(a2) : LowF(a2)) - b0;
        gx[h] = (da1 * g.d2y[h] - da2 * g.d1y[h]) * g.inv[h];
        gy[h] = (da2 * g.d1x[h] - da1 * g.d2x[h]) * g.inv[h];
    }
    *px = JoinF(gx[0], gx[1]);
    *py = JoinF(gy[0], gy[1]);
}

// One colour channel of a plane at (dx, dy) from its first corner, as the
// tiles' row loop makes it: raised by 0.5, clamped to 0 .. 255.5 (NaN to
// 0) and truncated.
inline v8i PlaneChannel(const Gradients &g, v8f a0, v8f a1, v8f a2, v8f dx, v8f dy) {
    v8f px, py;
    PlaneGradients(g, a0, a1, a2, &px, &py);
    v8f v = ((a0 + py * dy) + SplatF(0.5f)) + px * dx;
    v = (v8f)((v8i)v & Greater(v, SplatF(0.f)));
    const v8i below = Greater(SplatF(255.5f), v);
    v = (v8f)(((v8i)v & below) | ((v8i)SplatF(255.5f) & ~below));
    return __builtin_convertvector(v, v8i);
}

// Byte `shift` of packed colours as floats.
inline v8f ChannelF(v8i c, int shift) { return __builtin_convertvector((c >> shift) & Splat(255), v8f); }

// Colours B | G << 8 | R << 16 from three channel values.
inline v8i Pack(v8i r, v8i g, v8i b) { return b | (g << 8) | (r << 16); }

// Up to 8 triangles that each cover the one pixel centre (px, py), with
// what their corners give: snapped positions, inverse depths, colours and
// specular colours. Lanes past their number copy the first.
struct PointGroup {
    v8i X[3], Y[3], px, py;
    v8f w[3];
    v8i colour[3], specular[3];
};

// The triangles of a group finished as points: depth and colour at their
// pixel centre, as a full set-up and its point path would give them.
// Returns the lanes that draw: those whose inverse depths are finite and
// whose depth at the centre is above 0.
int FinishPoints(const CullInput &in, PointGroup &c, v8f *zOut, v8i *colourOut) {
    const v8f sum = (c.w[0] - c.w[0]) + (c.w[1] - c.w[1]) + (c.w[2] - c.w[2]);
    v8i lanes = Greater(SplatF(1.f), sum) & Greater(sum, SplatF(-1.f));
    for (int k = 0; k < 3; k++) {
        c.specular[k] &= Splat(0xFFFFFF);
        if (!in.tinted) {
            c.colour[k] &= Splat(0xFFFFFF);
            continue;
        }
        // (c * t + 127) / 255 per channel; x * 0x8081 >> 23 is x / 255 for
        // every x below 2^16.
        v8i out = Splat(0);
        for (int shift = 0; shift <= 16; shift += 8) {
            const v8u x = (v8u)((c.colour[k] >> shift) & Splat(255)) * (uint32_t)((in.tint >> shift) & 255) + 127u;
            out |= (v8i)((x * 0x8081u) >> 23) << shift;
        }
        c.colour[k] = out;
    }

    Gradients g;
    const v8i dx1 = c.X[1] - c.X[0], dy1 = c.Y[1] - c.Y[0], dx2 = c.X[2] - c.X[0], dy2 = c.Y[2] - c.Y[0];
    const double sub = 1.0 / (double)zyl::kSubOne;  // a power of two: as exact as dividing
    for (int h = 0; h < 2; h++) {
        g.d1x[h] = (h ? High(dx1) : Low(dx1)) * sub;
        g.d1y[h] = (h ? High(dy1) : Low(dy1)) * sub;
        g.d2x[h] = (h ? High(dx2) : Low(dx2)) * sub;
        g.d2y[h] = (h ? High(dy2) : Low(dy2)) * sub;
        const v4d one = {1, 1, 1, 1};
        g.inv[h] = one / (g.d1x[h] * g.d2y[h] - g.d2x[h] * g.d1y[h]);
    }
    // Corners below 2^22 sub-pixels: exact in float, as is the scaling.
    const float subF = 1.f / (float)zyl::kSubOne;
    const v8f x0 = __builtin_convertvector(c.X[0], v8f) * SplatF(subF);
    const v8f y0 = __builtin_convertvector(c.Y[0], v8f) * SplatF(subF);
    const v8f dy = (__builtin_convertvector(c.py, v8f) + SplatF(0.5f)) - y0;
    const v8f dx = (__builtin_convertvector(c.px, v8f) + SplatF(0.5f)) - x0;
    v8f zx, zy;
    PlaneGradients(g, c.w[0], c.w[1], c.w[2], &zx, &zy);
    *zOut = (c.w[0] + zy * dy) + zx * dx;
    lanes &= Greater(*zOut, SplatF(0.f));

    v8i out, highlight = c.specular[0];
    v8i shiny = c.specular[0] != Splat(0);
    if (in.gouraud) {
        v8i ch[3];
        for (int k = 0; k < 3; k++) {
            const int shift = 16 - 8 * k;  // red, green, blue
            ch[k] = PlaneChannel(g, ChannelF(c.colour[0], shift), ChannelF(c.colour[1], shift),
                                 ChannelF(c.colour[2], shift), dx, dy);
        }
        out = Pack(ch[0], ch[1], ch[2]);
        shiny = (c.specular[0] | c.specular[1] | c.specular[2]) != Splat(0);
        if (MaskBits(shiny & lanes)) {
            for (int k = 0; k < 3; k++) {
                const int shift = 16 - 8 * k;
                ch[k] = PlaneChannel(g, ChannelF(c.specular[0], shift), ChannelF(c.specular[1], shift),
                                     ChannelF(c.specular[2], shift), dx, dy);
            }
            highlight = Pack(ch[0], ch[1], ch[2]);
        }
    } else {
        out = c.colour[0];
    }
    if (MaskBits(shiny & lanes)) {
        v8i total = Splat(0);
        for (int shift = 0; shift <= 16; shift += 8) {
            v8i t = ((out >> shift) & Splat(255)) + ((highlight >> shift) & Splat(255));
            t = t < Splat(255) ? t : Splat(255);
            total |= t << shift;
        }
        out = (total & shiny) | (out & ~shiny);
    }
    *colourOut = out;
    return MaskBits(lanes);
}

// Finishes the survivors out[at[0]], out[at[1]] ... (n <= 8) as points;
// those that do not draw get `point` 2.
void FinishGroup(const CullInput &in, Survivor *out, const int *at, int n) {
    PointGroup g;
    for (int l = 0; l < 8; l++) {
        const Survivor &s = out[at[l < n ? l : 0]];
        const uint32_t *ix = in.indices + 3 * (size_t)s.index;
        for (int k = 0; k < 3; k++) {
            g.X[k][l] = s.X[k];
            g.Y[k][l] = s.Y[k];
            const TriVertex &p = in.vertices[ix[k]];
            g.w[k][l] = p.fInvDepth;
            g.colour[k][l] = (int32_t)p.dwColour;
            g.specular[k][l] = (int32_t)p.dwSpecular;
        }
        g.px[l] = s.minX;
        g.py[l] = s.minY;
    }
    v8f z;
    v8i colour;
    const int draws = FinishPoints(in, g, &z, &colour);
    for (int l = 0; l < n; l++) {
        Survivor &s = out[at[l]];
        s.point = (draws >> l) & 1 ? 1 : 2;
        s.z = z[l];
        s.colour = (uint32_t)colour[l];
    }
}

// Finishes every survivor marked as a point, 8 at a time, and leaves out
// those that do not draw; returns the survivors left.
int FinishAllPoints(const CullInput &in, Survivor *out, int n) {
    int at[8], m = 0, any = 0;
    for (int i = 0; i < n; i++) {
        if (!out[i].point) continue;
        any = 1;
        at[m++] = i;
        if (m == 8) {
            FinishGroup(in, out, at, m);
            m = 0;
        }
    }
    if (m) FinishGroup(in, out, at, m);
    if (!any) return n;
    int kept = 0;
    for (int i = 0; i < n; i++)
        if (out[i].point != 2) out[kept++] = out[i];
    return kept;
}

void Judge(const CullInput &in, Corners &c, int lanes, Verdict *v) {
    v->point = 0;
    // One test for all: x - x is NaN for infinities and NaN.
    v8f sum = SplatF(0.f);
    for (int k = 0; k < 3; k++) sum = sum + (c.x[k] - c.x[k]) + (c.y[k] - c.y[k]);
    // The sum is 0 or NaN; NaN fails both comparisons.
    v8i finite = Greater(SplatF(1.f), sum) & Greater(sum, SplatF(-1.f));
    const v8f limit = SplatF((float)zyl::kDirectLimit);
    v8i far = Splat(0);
    for (int k = 0; k < 3; k++) {
        v8f ax = (v8f)((v8i)c.x[k] & Splat(0x7FFFFFFF)), ay = (v8f)((v8i)c.y[k] & Splat(0x7FFFFFFF));
        far |= Greater(ax, limit) | Greater(ay, limit);
    }
    v8i direct = finite & ~far;
    const v8f one = SplatF((float)zyl::kSubOne);
    for (int k = 0; k < 3; k++) {
        // Other lanes go to 0 first, so that every conversion is defined.
        v8f x = (v8f)((v8i)c.x[k] & direct), y = (v8f)((v8i)c.y[k] & direct);
        v->X[k] = FloorI(x * one + SplatF(0.5f));
        v->Y[k] = FloorI(y * one + SplatF(0.5f));
    }
    // The pixels whose centres lie within the bounds (see setup.cpp).
    const int32_t half = (int32_t)zyl::kSubHalf, mask = (int32_t)zyl::kSubMask;
    const v8i loX = Min3(v->X[0], v->X[1], v->X[2]), hiX = Max3(v->X[0], v->X[1], v->X[2]);
    const v8i loY = Min3(v->Y[0], v->Y[1], v->Y[2]), hiY = Max3(v->Y[0], v->Y[1], v->Y[2]);
    v8i px0 = (loX - Splat(half - mask)) >> zyl::kSubBits;
    v8i px1 = (hiX - Splat(half)) >> zyl::kSubBits;
    v8i py0 = (loY - Splat(half - mask)) >> zyl::kSubBits;
    v8i py1 = (hiY - Splat(half)) >> zyl::kSubBits;
    px0 = px0 > Splat(0) ? px0 : Splat(0);
    py0 = py0 > Splat(0) ? py0 : Splat(0);
    px1 = px1 < Splat(in.width - 1) ? px1 : Splat(in.width - 1);
    py1 = py1 < Splat(in.height - 1) ? py1 : Splat(in.height - 1);
    v->minX = px0;
    v->maxX = px1;
    v->minY = py0;
    v->maxY = py1;
    v8i inside = (px0 <= px1) & (py0 <= py1);
    // Most triangles of dense meshes end here, between pixel centres.
    if (!MaskBits((direct & inside) | (finite & far))) {
        v->keep = v->far = 0;
        return;
    }

    v8i dx1 = v->X[1] - v->X[0], dy1 = v->Y[1] - v->Y[0], dx2 = v->X[2] - v->X[0], dy2 = v->Y[2] - v->Y[0];
    v4d areaLo = Low(dx1) * Low(dy2) - Low(dx2) * Low(dy1);
    v4d areaHi = High(dx1) * High(dy2) - High(dx2) * High(dy1);
    const v4d zero = {0, 0, 0, 0};
    v8i degenerate = Join((v4l)(areaLo == zero), (v4l)(areaHi == zero));
    v->negative = Join((v4l)(areaLo < zero), (v4l)(areaHi < zero));

    v8i back = in.cull ? v->negative : Splat(0);
    v8i keep = (direct & ~degenerate & ~back & inside) | (finite & far);

    // Most triangles of dense meshes that get this far have one pixel
    // centre within their bounds and do not cover it: its edge test, as the
    // set-up's edge equations make it, drops them here. Less than two pixels
    // across, every product stays far inside 32 bits.
    const int32_t two = 2 * (int32_t)zyl::kSubOne;
    v8i single = keep & ~far & (hiX - loX < Splat(two)) & (hiY - loY < Splat(two)) & (px0 == px1) & (py0 == py1);
    if (MaskBits(single)) {
        const v8i cx = (px0 << zyl::kSubBits) + Splat(half), cy = (py0 << zyl::kSubBits) + Splat(half);
        const v8i neg = v->negative;
        v8i covered = single;
        for (int e = 0; e < 3; e++) {
            const int a = e, b = e == 2 ? 0 : e + 1;
            // Edges of negative triangles are taken the other way round:
            // every term changes sign.
            v8i dx = v->X[b] - v->X[a], dy = v->Y[b] - v->Y[a];
            v8i E = dx * (cy - v->Y[a]) - dy * (cx - v->X[a]);
            E = (E ^ neg) - neg;
            dx = (dx ^ neg) - neg;
            dy = (dy ^ neg) - neg;
            // Top edge: horizontal with the triangle below; left edge: going up.
            v8i topLeft = (dy < Splat(0)) | ((dy == Splat(0)) & (dx > Splat(0)));
            covered &= (E > Splat(0)) | ((E == Splat(0)) & topLeft);
        }
        keep &= ~(single & ~covered);
        // Lanes that cover their one pixel centre are finished as points
        // (FinishAllPoints).
        if (in.points) v->point = MaskBits(covered);
    }
    int valid = (1 << lanes) - 1;
    v->keep = MaskBits(keep) & valid;
    v->far = MaskBits(far) & valid;
    v->point &= valid;
}

}  // namespace

int ZYL_CULL_FUNCTION(const zyl::CullInput &in, uint32_t first, int count, zyl::Survivor *out) {
    int n = 0;
    for (int at = 0; at < count; at += 8) {
        int lanes = count - at < 8 ? count - at : 8;
        Corners c;
        LoadCorners(in, first + (uint32_t)at, lanes, &c);
        Verdict v;
        Judge(in, c, lanes, &v);
        for (int bits = v.keep; bits; bits &= bits - 1) {
            int l = __builtin_ctz(bits);
            Survivor &s = out[n++];
            s.index = first + (uint32_t)(at + l);
            s.far = (v.far >> l) & 1;
            s.point = (v.point >> l) & 1;
            s.z = 0.f;
            s.colour = 0;
            s.negative = v.negative[l] != 0;
            for (int k = 0; k < 3; k++) {
                s.X[k] = v.X[k][l];
                s.Y[k] = v.Y[k][l];
            }
            s.minX = v.minX[l];
            s.minY = v.minY[l];
            s.maxX = v.maxX[l];
            s.maxY = v.maxY[l];
        }
    }
    return FinishAllPoints(in, out, n);
}
