#include "zyl/setup.h"

#include <math.h>
#include <string.h>

#include <algorithm>

#include "zyl/depth_order.h"
#include "zyl/fixed.h"

namespace zyl {
namespace {

// A vertex on its way to set-up: position in pixels (double, for clipping)
// and attributes in plane order.
struct SVert {
    double x, y;
    float a[kPlaneCount];
};

// Nearest 1/kSubOne pixel, halves up; |v| <= kDirectLimit here, so the
// result is well inside int32 (see fixed.h).
int32_t Snap(double v) {
    double t = v * (double)kSubOne + 0.5;
    int64_t i = (int64_t)t;
    return (int32_t)(i - ((double)i > t ? 1 : 0));
}

// A vertex colour times the batch colour, per channel (c * k + 127) / 255;
// white (kNoTint) leaves it as it is.
uint32_t Tinted(uint32_t colour, uint32_t tint) {
    if (tint == kNoTint) return colour & 0xFFFFFF;
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const uint32_t c = (colour >> shift) & 255, k = (tint >> shift) & 255;
        out |= ((c * k + 127) / 255) << shift;
    }
    return out;
}

// Attribute values of a vertex in plane order.
void VertexAttributes(const TriVertex &v, bool textured, uint32_t tint, float *a) {
    const uint32_t colour = Tinted(v.dwColour, tint);
    a[kPlaneZ] = v.fInvDepth;
    a[kPlaneR] = (float)((colour >> 16) & 255);
    a[kPlaneG] = (float)((colour >> 8) & 255);
    a[kPlaneB] = (float)(colour & 255);
    a[kPlaneUW] = textured ? v.fU * v.fInvDepth : 0.f;
    a[kPlaneVW] = textured ? v.fV * v.fInvDepth : 0.f;
    a[kPlaneSR] = (float)((v.dwSpecular >> 16) & 255);
    a[kPlaneSG] = (float)((v.dwSpecular >> 8) & 255);
    a[kPlaneSB] = (float)(v.dwSpecular & 255);
}

// Zero when the vertex's inverse depth and, for textured batches, its
// texture coordinates over depth are finite; NaN otherwise (x - x is NaN for
// infinities and NaN).
float NonFiniteAttributes(const TriVertex &v, bool textured) {
    float sum = v.fInvDepth - v.fInvDepth;
    if (textured) sum += (v.fU * v.fInvDepth - v.fU * v.fInvDepth) + (v.fV * v.fInvDepth - v.fV * v.fInvDepth);
    return sum;
}

// A triangle's snapped corners.
struct Snapped {
    int64_t X[3], Y[3];
    int64_t area;  // twice the signed area, in sub-pixel units squared
};

// The pixels whose centres (kSubOne * i + kSubHalf) lie within the snapped
// bounds: no other pixel can be covered. False when there is none inside
// the device; triangles between centres (most of those in dense meshes) are
// dropped here, before anything else is computed.
bool PixelBounds(const Snapped &s, const SetupContext &ctx, TriSetup *t) {
    int64_t minX = std::min({s.X[0], s.X[1], s.X[2]}), maxX = std::max({s.X[0], s.X[1], s.X[2]});
    int64_t minY = std::min({s.Y[0], s.Y[1], s.Y[2]}), maxY = std::max({s.Y[0], s.Y[1], s.Y[2]});
    int64_t px0 = std::max<int64_t>(FloorToPixel(minX - kSubHalf + kSubMask), 0);
    int64_t px1 = std::min<int64_t>(FloorToPixel(maxX - kSubHalf), ctx.width - 1);
    int64_t py0 = std::max<int64_t>(FloorToPixel(minY - kSubHalf + kSubMask), 0);
    int64_t py1 = std::min<int64_t>(FloorToPixel(maxY - kSubHalf), ctx.height - 1);
    if (px0 > px1 || py0 > py1) return false;
    t->minX = (int32_t)px0;
    t->maxX = (int32_t)px1;
    t->minY = (int32_t)py0;
    t->maxY = (int32_t)py1;
    return true;
}

// Edges of the triangle turned to positive area, interior >= 0, as exact
// integer tests on pixel indices.
void EdgeEquations(const Snapped &s, TriSetup *t) {
    int o[3] = {0, 1, 2};
    if (s.area < 0) std::swap(o[1], o[2]);
    for (int e = 0; e < 3; e++) {
        int a = o[e], c = o[(e + 1) % 3];
        int64_t dx = s.X[c] - s.X[a], dy = s.Y[c] - s.Y[a];
        // Top edge: horizontal with the triangle below; left edge: going up.
        bool topLeft = dy < 0 || (dy == 0 && dx > 0);
        // E(p) = dx * (py - Ya) - dy * (px - Xa), with px = kSubOne i + kSubHalf
        // and py = kSubOne j + kSubHalf; E - bias >= 0 becomes an exact test
        // on i, j once the constant is divided (floor) by kSubOne.
        int64_t c0 = dx * (kSubHalf - s.Y[a]) - dy * (kSubHalf - s.X[a]) - (topLeft ? 0 : 1);
        t->A[e] = (int32_t)-dy;
        t->B[e] = (int32_t)dx;
        t->C[e] = FloorToPixel(c0);
    }
}

// Each used attribute as its value at the snapped first vertex and its
// screen-space gradients (in double, rounded once to float).
void PlaneEquations(const Snapped &s, const float (*attr)[kPlaneCount], uint32_t mode, TriSetup *t) {
    const double one = (double)kSubOne;
    t->x0 = (float)((double)s.X[0] / one);
    t->y0 = (float)((double)s.Y[0] / one);
    double d1x = (double)(s.X[1] - s.X[0]) / one, d1y = (double)(s.Y[1] - s.Y[0]) / one;
    double d2x = (double)(s.X[2] - s.X[0]) / one, d2y = (double)(s.Y[2] - s.Y[0]) / one;
    double inv = 1.0 / (d1x * d2y - d2x * d1y);
    for (int k = 0; k < kPlaneCount; k++) {
        bool used = k == kPlaneZ || ((k >= kPlaneR && k <= kPlaneB) && (mode & kModeGouraud)) ||
                    ((k == kPlaneUW || k == kPlaneVW) && (mode & kModeTextured)) ||
                    (k >= kPlaneSR && (mode & kModeSpecular) && (mode & kModeGouraud));
        if (!used) {
            t->plane[k][0] = t->plane[k][1] = t->plane[k][2] = 0.f;
            continue;
        }
        double a0 = attr[0][k], da1 = attr[1][k] - a0, da2 = attr[2][k] - a0;
        t->plane[k][0] = (float)a0;
        t->plane[k][1] = (float)((da1 * d2y - da2 * d1y) * inv);
        t->plane[k][2] = (float)((da2 * d1x - da1 * d2x) * inv);
    }
}

// The pixel centres a small triangle covers, found at set-up: most
// triangles of dense meshes cover none, one or two, and are dropped or drawn
// as points instead of going through the tiles' row loop.
struct Coverage {
    int n;  // -1: not looked at (large bounds); 3: more than two
    int x[2], y[2];
};

// Bounds of at most this many pixels are tested pixel by pixel.
constexpr int64_t kSmallBounds = 8;

Coverage SmallCoverage(const TriSetup &t) {
    Coverage c{-1, {0, 0}, {0, 0}};
    const int64_t w = t.maxX - t.minX + 1, h = t.maxY - t.minY + 1;
    if (w * h > kSmallBounds) return c;
    c.n = 0;
    for (int y = t.minY; y <= t.maxY; y++)
        for (int x = t.minX; x <= t.maxX; x++) {
            bool in = true;
            for (int e = 0; e < 3; e++) in &= (int64_t)t.A[e] * x + (int64_t)t.B[e] * y + t.C[e] >= 0;
            if (!in) continue;
            if (c.n == 2) {
                c.n = 3;
                return c;
            }
            c.x[c.n] = x;
            c.y[c.n] = y;
            c.n++;
        }
    return c;
}

// Whether a triangle of this mode and coverage is drawn as points.
bool DrawnAsPoints(uint32_t mode, const Coverage &c) {
    return c.n >= 1 && c.n <= 2 && !(mode & (kModeTextured | kModeTranslucent));
}

// Completes a set-up whose pixel bounds and edges are in place: its planes
// and what it takes from the batch.
// `flatSpecular` is the first vertex's specular colour, used without
// Gouraud; with it a triangle has specular when any vertex has.
void CompleteSetup(const Snapped &s, const float (*attr)[kPlaneCount], const Resolved &b, uint32_t flat,
                   uint32_t flatSpecular, TriSetup *t) {
    uint32_t mode = b.mode;
    bool specular = flatSpecular != 0;
    if (mode & kModeGouraud) {
        specular = false;
        for (int k = 0; k < 3; k++)
            specular |= (attr[k][kPlaneSR] != 0.f) | (attr[k][kPlaneSG] != 0.f) | (attr[k][kPlaneSB] != 0.f);
    }
    if (specular) mode |= kModeSpecular;
    PlaneEquations(s, attr, mode, t);
    t->flat = flat;
    t->flatSpecular = flatSpecular;
    t->mode = mode;
    t->alpha = b.alpha;
    t->tex = b.tex;
}

// Builds the set-up of one triangle whose vertices lie within the direct
// range; false when it covers no pixel centre of the device.
// `src`, when given, supplies the attributes instead of s[k].a; they are
// only read once the triangle is known to be drawn.
bool MakeSetup(const SVert *s, const TriVertex *const *src, const Resolved &b, uint32_t flat, uint32_t flatSpecular,
               bool dropNegative, const SetupContext &ctx, TriSetup *t, Coverage *cover) {
    Snapped sn;
    for (int k = 0; k < 3; k++) {
        sn.X[k] = Snap(s[k].x);
        sn.Y[k] = Snap(s[k].y);
    }
    sn.area = (sn.X[1] - sn.X[0]) * (sn.Y[2] - sn.Y[0]) - (sn.X[2] - sn.X[0]) * (sn.Y[1] - sn.Y[0]);
    if (sn.area == 0 || (dropNegative && sn.area < 0)) return false;
    if (!PixelBounds(sn, ctx, t)) return false;
    EdgeEquations(sn, t);
    *cover = SmallCoverage(*t);
    if (cover->n == 0) return false;

    float attr[3][kPlaneCount];
    for (int k = 0; k < 3; k++) {
        if (src)
            VertexAttributes(*src[k], (b.mode & kModeTextured) != 0, b.tint, attr[k]);
        else
            memcpy(attr[k], s[k].a, sizeof attr[k]);
    }
    CompleteSetup(sn, attr, b, flat, flatSpecular, t);
    return true;
}

// Stores a triangle drawn as the pixels of `c`, with the depths and colours
// the tiles' row loop would give them; pixels whose depth could never pass
// the depth test (not above 0) are left out.
void StorePoints(const TriSetup &t, const Coverage &c, SetupList *out) {
    PointSetup pt;
    memset(&pt, 0, sizeof pt);
    const float(*P)[3] = t.plane;
    int n = 0;
    for (int k = 0; k < c.n; k++) {
        const float dy = ((float)c.y[k] + 0.5f) - t.y0;
        const float dx = ((float)c.x[k] + 0.5f) - t.x0;
        const float z = (P[kPlaneZ][0] + P[kPlaneZ][2] * dy) + P[kPlaneZ][1] * dx;
        if (!(z > 0.f)) continue;
        // As the row loop's channels: raised by 0.5, clamped to 0..255.5
        // (NaN to 0) and truncated.
        auto channel = [&](int k2) {
            float v = ((P[k2][0] + P[k2][2] * dy) + 0.5f) + P[k2][1] * dx;
            v = v > 0.f ? v : 0.f;
            v = v < 255.5f ? v : 255.5f;
            return (uint32_t)(int32_t)v;
        };
        uint32_t colour = t.flat & 0xFFFFFF;
        if (t.mode & kModeGouraud) colour = channel(kPlaneB) | channel(kPlaneG) << 8 | channel(kPlaneR) << 16;
        if (t.mode & kModeSpecular) {
            uint32_t highlight = t.flatSpecular;
            if (t.mode & kModeGouraud) highlight = channel(kPlaneSB) | channel(kPlaneSG) << 8 | channel(kPlaneSR) << 16;
            uint32_t sum = 0;
            for (int shift = 0; shift <= 16; shift += 8) {
                const uint32_t ch = ((colour >> shift) & 255) + ((highlight >> shift) & 255);
                sum |= (ch > 255 ? 255 : ch) << shift;
            }
            colour = sum;
        }
        pt.x[n] = (uint16_t)c.x[k];
        pt.y[n] = (uint16_t)c.y[k];
        pt.z[n] = z;
        pt.colour[n] = colour;
        n++;
    }
    if (!n) return;
    const int x0 = pt.x[0], y0 = pt.y[0], x1 = n == 2 ? pt.x[1] : x0, y1 = n == 2 ? pt.y[1] : y0;
    out->spans.push_back(TileSpan{(uint8_t)(std::min(x0, x1) >> kTileShift), (uint8_t)(std::min(y0, y1) >> kTileShift),
                                  (uint8_t)(std::max(x0, x1) >> kTileShift), (uint8_t)(std::max(y0, y1) >> kTileShift),
                                  kPointItem | (uint32_t)out->points.size()});
    out->points.push_back(pt);
}

// Stores a triangle the block test finished as one point.
void StorePoint(const Survivor &sv, SetupList *out) {
    PointSetup pt;
    memset(&pt, 0, sizeof pt);
    pt.x[0] = (uint16_t)sv.minX;
    pt.y[0] = (uint16_t)sv.minY;
    pt.z[0] = sv.z;
    pt.colour[0] = sv.colour;
    const uint8_t tx = (uint8_t)(sv.minX >> kTileShift), ty = (uint8_t)(sv.minY >> kTileShift);
    out->spans.push_back(TileSpan{tx, ty, tx, ty, kPointItem | (uint32_t)out->points.size()});
    out->points.push_back(pt);
}

// Appends a finished set-up, its tile span and, when it is translucent, its
// place in the depth order; `p` are the vertices whose mean inverse depth
// orders it.
void Store(const TriSetup &t, const Coverage &c, const TriVertex *const *p, uint64_t order, SetupList *out) {
    if (DrawnAsPoints(t.mode, c)) {
        StorePoints(t, c, out);
        return;
    }
    const bool translucent = (t.mode & kModeTranslucent) != 0;
    const uint32_t index = (uint32_t)out->setups.size();
    out->setups.push_back(t);
    out->spans.push_back(TileSpan{(uint8_t)(t.minX >> kTileShift), (uint8_t)(t.minY >> kTileShift),
                                  (uint8_t)(t.maxX >> kTileShift), (uint8_t)(t.maxY >> kTileShift),
                                  translucent ? kTransItem : kFullItem | index});
    if (translucent) {
        double key = ((double)p[0]->fInvDepth + p[1]->fInvDepth + p[2]->fInvDepth) / 3.0;
        out->trans.push_back(TransItem{DepthKey(key), order, index, (uint32_t)(out->spans.size() - 1)});
    }
}

// Clips a polygon against x >= lo (axis 0) or y >= lo (axis 1), or <= hi.
int ClipAgainst(const SVert *in, int n, SVert *out, int axis, double bound, bool keepAbove) {
    int m = 0;
    for (int i = 0; i < n; i++) {
        const SVert &a = in[i], &b = in[(i + 1) % n];
        double va = axis ? a.y : a.x, vb = axis ? b.y : b.x;
        bool ina = keepAbove ? va >= bound : va <= bound;
        bool inb = keepAbove ? vb >= bound : vb <= bound;
        if (ina) out[m++] = a;
        if (ina != inb) {
            double t = (bound - va) / (vb - va);
            SVert &v = out[m++];
            v.x = axis ? a.x + (b.x - a.x) * t : bound;
            v.y = axis ? bound : a.y + (b.y - a.y) * t;
            for (int k = 0; k < kPlaneCount; k++) v.a[k] = (float)(a.a[k] + ((double)b.a[k] - a.a[k]) * t);
        }
    }
    return m;
}

// Sets up one triangle (or clipped piece) and stores it when it draws.
// `p` are the triangle's own vertices (also for clipped pieces): their mean
// inverse depth orders translucent triangles.
void Emit(const SVert *s, const TriVertex *const *src, const Resolved &b, uint32_t flat, bool dropNegative,
          const TriVertex *const *p, uint64_t order, const SetupContext &ctx, SetupList *out) {
    // Built on the stack and stored only when drawn: most triangles of
    // dense meshes are dropped, and a slot made for each in the vector
    // would be cleared first (a large share of the set-up time).
    TriSetup t;
    Coverage c;
    if (!MakeSetup(s, src, b, flat, p[0]->dwSpecular & 0xFFFFFF, dropNegative, ctx, &t, &c)) return;
    Store(t, c, p, order, out);
}

// A triangle with a vertex beyond the direct range: culled on its unsnapped
// area, clipped to the guard band, and set up as a fan of pieces.
void ClipAndEmit(SVert *s, const Resolved &b, uint32_t flat, const TriVertex *const *p, uint64_t order,
                 const SetupContext &ctx, SetupList *out) {
    bool textured = (b.mode & kModeTextured) != 0;
    for (int k = 0; k < 3; k++) VertexAttributes(*p[k], textured, b.tint, s[k].a);
    double area = (s[1].x - s[0].x) * (s[2].y - s[0].y) - (s[2].x - s[0].x) * (s[1].y - s[0].y);
    if (area == 0 || !isfinite(area) || (b.cull && area < 0)) return;
    SVert bufA[8], bufB[8];
    int n = 3;
    memcpy(bufA, s, 3 * sizeof *s);
    n = ClipAgainst(bufA, n, bufB, 0, -kGuardBand, true);
    n = ClipAgainst(bufB, n, bufA, 0, ctx.width + kGuardBand, false);
    n = ClipAgainst(bufA, n, bufB, 1, -kGuardBand, true);
    n = ClipAgainst(bufB, n, bufA, 1, ctx.height + kGuardBand, false);
    for (int k = 1; k + 1 < n; k++) {
        SVert tri[3] = {bufA[0], bufA[k], bufA[k + 1]};
        Emit(tri, nullptr, b, flat, false, p, (order << 3) | (uint64_t)k, ctx, out);
    }
}

// Finishes the set-up of a triangle that passed the block test inside the
// direct range: what the test did not look at (inverse depths, texture
// coordinates) is tested first, then the edges are made. Opaque untextured
// triangles that the tiles' row loop draws in one tile are stored compact,
// without their planes. (Textured ones are not: measured, their planes
// made again at the tile cost more than the record saves.)
void FinishSetup(const Resolved &b, uint32_t batch, const Survivor &sv, uint64_t order, SetupList *out) {
    const uint32_t *ix = b.indices + 3 * (size_t)sv.index;
    const TriVertex *p[3] = {&b.vertices[ix[0]], &b.vertices[ix[1]], &b.vertices[ix[2]]};
    const bool textured = (b.mode & kModeTextured) != 0;
    for (int k = 0; k < 3; k++)
        if (NonFiniteAttributes(*p[k], textured) != 0.f) return;
    Snapped sn;
    for (int k = 0; k < 3; k++) {
        sn.X[k] = sv.X[k];
        sn.Y[k] = sv.Y[k];
    }
    sn.area = sv.negative ? -1 : 1;  // only its sign is used from here on
    TriSetup t;
    t.minX = sv.minX;
    t.minY = sv.minY;
    t.maxX = sv.maxX;
    t.maxY = sv.maxY;
    const bool small = (int64_t)(t.maxX - t.minX + 1) * (t.maxY - t.minY + 1) <= kSmallBounds;
    const bool oneTile =
        (t.minX >> kTileShift) == (t.maxX >> kTileShift) && (t.minY >> kTileShift) == (t.maxY >> kTileShift);
    Coverage c{-1, {0, 0}, {0, 0}};
    if (small) {
        EdgeEquations(sn, &t);
        c = SmallCoverage(t);
        if (c.n == 0) return;
    }
    if (oneTile && !(b.mode & (kModeTranslucent | kModeTextured)) && !DrawnAsPoints(b.mode, c)) {
        CompactSetup cs;
        for (int k = 0; k < 3; k++) {
            cs.X[k] = sv.X[k];
            cs.Y[k] = sv.Y[k];
            cs.vertex[k] = ix[k];
        }
        cs.minX = (int16_t)t.minX;
        cs.minY = (int16_t)t.minY;
        cs.maxX = (int16_t)t.maxX;
        cs.maxY = (int16_t)t.maxY;
        cs.batch = batch | (sv.negative ? kNegativeArea : 0);
        const uint8_t tx = (uint8_t)(t.minX >> kTileShift), ty = (uint8_t)(t.minY >> kTileShift);
        out->spans.push_back(TileSpan{tx, ty, tx, ty, (uint32_t)out->compact.size()});
        out->compact.push_back(cs);
        return;
    }
    if (!small) EdgeEquations(sn, &t);
    float attr[3][kPlaneCount];
    for (int k = 0; k < 3; k++) VertexAttributes(*p[k], textured, b.tint, attr[k]);
    CompleteSetup(sn, attr, b, Tinted(p[0]->dwColour, b.tint), p[0]->dwSpecular & 0xFFFFFF, &t);
    Store(t, c, p, order << 3, out);
}

}  // namespace

void SetupRange(const Resolved &b, uint32_t batch, uint32_t first, uint32_t count, uint64_t order, CullFunction cull,
                const SetupContext &ctx, SetupList *out) {
    CullInput in{b.indices, b.vertices, ctx.width, ctx.height, b.cull, false, false, false, 0};
    in.points = !(b.mode & (kModeTextured | kModeTranslucent));
    in.gouraud = (b.mode & kModeGouraud) != 0;
    in.tinted = b.tint != kNoTint;
    in.tint = b.tint;
    Survivor survivors[kCullBlock];
    for (uint32_t done = 0; done < count;) {
        const int n = (int)std::min<uint32_t>(count - done, kCullBlock);
        const int kept = cull(in, first + done, n, survivors);
        for (int k = 0; k < kept; k++) {
            const Survivor &sv = survivors[k];
            const uint64_t at = order + (sv.index - first);
            if (sv.point)
                StorePoint(sv, out);
            else if (sv.far)
                SetupTriangle(b, sv.index, at, ctx, out);
            else
                FinishSetup(b, batch, sv, at, out);
        }
        done += (uint32_t)n;
    }
}

void SetupTriangle(const Resolved &b, uint32_t index, uint64_t order, const SetupContext &ctx, SetupList *out) {
    const uint32_t *ix = b.indices + 3 * (size_t)index;
    const TriVertex *p[3] = {&b.vertices[ix[0]], &b.vertices[ix[1]], &b.vertices[ix[2]]};
    bool textured = (b.mode & kModeTextured) != 0;
    bool far = false;
    SVert s[3];
    for (int k = 0; k < 3; k++) {
        const TriVertex &v = *p[k];
        // One test for all: x - x is NaN for infinities and NaN.
        float sum = (v.fScreenX - v.fScreenX) + (v.fScreenY - v.fScreenY) + NonFiniteAttributes(v, textured);
        if (sum != 0.f) return;
        s[k].x = v.fScreenX;
        s[k].y = v.fScreenY;
        far |= fabs(s[k].x) > kDirectLimit || fabs(s[k].y) > kDirectLimit;
    }
    uint32_t flat = Tinted(p[0]->dwColour, b.tint);
    if (!far)
        Emit(s, p, b, flat, b.cull, p, order << 3, ctx, out);
    else
        ClipAndEmit(s, b, flat, p, order, ctx, out);
}

void ExpandSetup(const CompactSetup &c, const Resolved *batches, TriSetup *t) {
    const Resolved &b = batches[c.batch & ~kNegativeArea];
    const TriVertex *p[3] = {&b.vertices[c.vertex[0]], &b.vertices[c.vertex[1]], &b.vertices[c.vertex[2]]};
    Snapped sn;
    for (int k = 0; k < 3; k++) {
        sn.X[k] = c.X[k];
        sn.Y[k] = c.Y[k];
    }
    sn.area = c.batch & kNegativeArea ? -1 : 1;  // only its sign is used
    t->minX = c.minX;
    t->minY = c.minY;
    t->maxX = c.maxX;
    t->maxY = c.maxY;
    EdgeEquations(sn, t);
    float attr[3][kPlaneCount];
    for (int k = 0; k < 3; k++) VertexAttributes(*p[k], (b.mode & kModeTextured) != 0, b.tint, attr[k]);
    CompleteSetup(sn, attr, b, Tinted(p[0]->dwColour, b.tint), p[0]->dwSpecular & 0xFFFFFF, t);
}

}  // namespace zyl
