/*
 * Draws a frame of triangle batches in plain scalar code and converts colours to and from the
 * native surface formats. render gathers triangles into an opaque and a translucent list, and
 * rasterise walks each one's pixels, handing barycentric weights to a callback that calls shade
 * for depth, colour and alpha. The opaque list must be drawn first, because the translucent pass
 * tests against the finished depth buffer without writing to it. Depths are inverse throughout, so
 * a greater value is nearer. Besides its colour, each pixel records whether its result was too
 * close to call.
 */
#include "reference.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zylref {

// 15 bits occupy two bytes, but 15 / 8 would give 1, hence the special case.
int bytesPerPixel(int bpp) { return bpp == 15 ? 2 : bpp / 8; }

// 8 -> n bits keeps the top bits, as the library writes its 8-bit tile
// buffer out.
static int down(int v, int max) { return max == 31 ? v >> 3 : max == 63 ? v >> 2 : v; }

// Channels must already lie in 0..255, since nothing masks them and an excess would spill into the
// next channel. At 16 bits (255, 128, 0) becomes 31, 32, 0 and packs to 0xfc00.
uint32_t encode(int bpp, int r, int g, int b) {
    switch (bpp) {
    case 15: return (uint32_t)(down(r, 31) << 10 | down(g, 31) << 5 | down(b, 31));
    case 16: return (uint32_t)(down(r, 31) << 11 | down(g, 63) << 5 | down(b, 31));
    default: return (uint32_t)(r << 16 | g << 8 | b);
    }
}

// Inverse of encode without widening back to 8 bits: green of 0xfc00 at 16 bits comes back as 32,
// not 128.
int channelOf(int bpp, uint32_t v, int channel) {
    switch (bpp) {
    case 15: return (int)(v >> (10 - 5 * channel) & 31);
    case 16: return channel == 0 ? (int)(v >> 11 & 31) : channel == 1 ? (int)(v >> 5 & 63) : (int)(v & 31);
    default: return (int)(v >> (16 - 8 * channel) & 255);
    }
}

// Bits of a native value that carry colour (x bits excluded).
static uint32_t colourMask(int bpp) { return bpp == 15 ? 0x7fffu : 0xffffu; }

// pitch is in bytes. The value is put together byte by byte, low byte first, so the result doesn't
// depend on the host's byte order.
uint32_t readPixel(const uint8_t *s, int pitch, int bpp, int x, int y) {
    const uint8_t *p = s + (size_t)y * pitch + (size_t)x * bytesPerPixel(bpp);
    switch (bytesPerPixel(bpp)) {
    case 2: return (uint32_t)(p[0] | p[1] << 8) & colourMask(bpp);
    case 3: return (uint32_t)(p[0] | p[1] << 8 | p[2] << 16);   // B, G, R bytes
    default: return (uint32_t)(p[0] | p[1] << 8 | p[2] << 16);  // B, G, R, x
    }
}

int backgroundByte(float f) {
    // NaN has to go first: clamp would let it through, and converting it to int is undefined.
    // Infinities are handled by the clamp.
    if (std::isnan(f)) return 0;
    double v = std::floor((double)f * 255.0 + 0.5);
    return (int)std::clamp(v, 0.0, 255.0);
}

static int64_t snap(float v) { return (int64_t)std::floor((double)v * (1 << kSubBits) + 0.5); }

namespace {

// Points into the frame's batches and vertices, so the frame must outlive it unchanged. mean is
// the average inverse depth and serves only to order translucent triangles.
struct Tri {
    const Batch *batch;
    const TriVertex *v[3];
    double mean;
};

struct Fragment {
    double z;
    int r, g, b;   // 8-bit source colour
    double alpha;  // 1 for opaque
    bool bUnsure;  // texel choice too close to call
    bool bInterpolated;
};

// The masks wrap both coordinates, negative ones included: column -1 reads column 255.
const uint8_t *texel(const Texture &t, int col, int row) { return &t.rgba[4 * (256 * (row & 255) + (col & 255))]; }

// Edge function on the snapped grid, scaled so pixel centres are integers.
struct Edge {
    int64_t px, py, qx, qy;
    bool bTopLeft;
    int64_t at(int64_t x, int64_t y) const { return (qx - px) * (y - py) - (qy - py) * (x - px); }
};

// Decides who owns a pixel centre lying exactly on an edge, so that two triangles sharing the edge
// don't both draw it or both leave it out. Comparing with the third vertex's side makes the answer
// independent of winding.
bool isTopLeft(int64_t px, int64_t py, int64_t qx, int64_t qy, int64_t rx, int64_t ry) {
    Edge e{px, py, qx, qy, false};
    int64_t er = e.at(rx, ry);
    if (qy == py) return ry > py;   // horizontal with the third vertex below
    int64_t dEdx = -(qy - py);      // moving right changes E by this
    return (dEdx > 0) == (er > 0);  // interior lies to its right
}

template <class F>
void rasterise(const Tri &t, int width, int height, F &&emit) {
    const int S = kSubBits + 1;  // one more bit so pixel centres sit on the grid
    int64_t X[3], Y[3];
    for (int i = 0; i < 3; ++i) {
        X[i] = snap(t.v[i]->fScreenX) * 2;
        Y[i] = snap(t.v[i]->fScreenY) * 2;
    }
    int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (Y[1] - Y[0]) * (X[2] - X[0]);
    // Besides having nothing to draw, a zero area would make isTopLeft's side test meaningless and
    // the weights divide by zero.
    if (area == 0) return;
    if (t.batch->nCullMode != 0 && area < 0) return;  // back face
    Edge e[3];
    for (int i = 0; i < 3; ++i) {
        int j = (i + 1) % 3, k = (i + 2) % 3;
        e[i] = {X[i], Y[i], X[j], Y[j], isTopLeft(X[i], Y[i], X[j], Y[j], X[k], Y[k])};
    }
    // With culling off, both windings get here; multiplying by the sign makes the inside positive
    // for either.
    int sign = area > 0 ? 1 : -1;
    // A pixel is 512 units wide and its centre is at 256. A vertex at x = 20 snaps to 10240,
    // between the centres of pixel 19 (9984) and pixel 20 (10496).
    const int64_t one = (int64_t)1 << S, half = one / 2;
    double minx = std::min({X[0], X[1], X[2]}) / (double)one, maxx = std::max({X[0], X[1], X[2]}) / (double)one;
    double miny = std::min({Y[0], Y[1], Y[2]}) / (double)one, maxy = std::max({Y[0], Y[1], Y[2]}) / (double)one;
    // The box is widened by a pixel against rounding, then cut to the surface so emit gets only
    // valid pixel positions. The edge tests make the real decision.
    int x0 = std::max(0, (int)std::floor(minx) - 1), x1 = std::min(width - 1, (int)std::ceil(maxx) + 1);
    int y0 = std::max(0, (int)std::floor(miny) - 1), y1 = std::min(height - 1, (int)std::ceil(maxy) + 1);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            int64_t cx = x * one + half, cy = y * one + half;
            bool in = true;
            int64_t w[3];
            // Stops at the first failing edge, leaving later entries of w unset; they may be read
            // only once all three have passed.
            for (int i = 0; i < 3 && in; ++i) {
                int64_t v = e[i].at(cx, cy) * sign;
                w[i] = v;
                in = v > 0 || (v == 0 && e[i].bTopLeft);
            }
            if (!in) continue;
            // w[i] is twice the area opposite vertex i + 2.
            double l0 = (double)w[1] / (double)(area * sign);  // weight of vertex 0
            double l1 = (double)w[2] / (double)(area * sign);
            double l2 = 1.0 - l0 - l1;
            emit(x, y, l0, l1, l2);
        }
}

Fragment shade(const Tri &t, double l0, double l1, double l2) {
    const Batch &b = *t.batch;
    const TriVertex &A = *t.v[0], &B = *t.v[1], &C = *t.v[2];
    Fragment f{};
    // Inverse depth is linear across the screen, so the plain weights are exact here, unlike for
    // texture coordinates.
    f.z = l0 * A.fInvDepth + l1 * B.fInvDepth + l2 * C.fInvDepth;
    double col[3];
    for (int k = 0; k < 3; ++k) {
        int sh = 16 - 8 * k;
        if (b.dwFlags & TF_GOURAUD)
            col[k] = l0 * (A.dwColour >> sh & 255) + l1 * (B.dwColour >> sh & 255) + l2 * (C.dwColour >> sh & 255);
        else
            col[k] = A.dwColour >> sh & 255;
    }
    // Without the translucent flag nOpacity is ignored.
    int opacity = (b.dwFlags & TF_TRANSLUCENT) ? std::clamp(b.nOpacity, 0, 255) : 255;
    double alpha = opacity / 255.0;
    f.bInterpolated = (b.dwFlags & TF_GOURAUD) != 0;
    if ((b.dwFlags & TF_TEXTURED) && b.texture) {
        // Perspective correction: weights are scaled by inverse depth and renormalised. Halfway
        // between u = 0 at inverse depth 1 and u = 1 at 0.25, u is 0.125 / 0.625 = 0.2, not 0.5.
        double wa = l0 * A.fInvDepth, wb = l1 * B.fInvDepth, wc = l2 * C.fInvDepth;
        double ws = wa + wb + wc;
        double u = (wa * A.fU + wb * B.fU + wc * C.fU) / ws;
        double v = (wa * A.fV + wb * B.fV + wc * C.fV) / ws;
        double tu = u * 256, tv = v * 256;
        double tex[4];
        bool bilinear = (b.dwFlags & TF_BILINEAR) || b.nFilterMode == 2;
        f.bInterpolated |= bilinear;
        if (bilinear) {
            // Texel centres lie at half units. At u = 0, s is -0.5, so columns 255 and 0 are mixed
            // equally through the wrap.
            double s = tu - 0.5, q = tv - 0.5;
            double fs = std::floor(s), fq = std::floor(q);
            double ax = s - fs, ay = q - fq;
            int c0 = (int)(int64_t)fs, r0 = (int)(int64_t)fq;
            for (int k = 0; k < 4; ++k)
                tex[k] = (1 - ax) * (1 - ay) * texel(*b.texture, c0, r0)[k] +
                         ax * (1 - ay) * texel(*b.texture, c0 + 1, r0)[k] +
                         (1 - ax) * ay * texel(*b.texture, c0, r0 + 1)[k] +
                         ax * ay * texel(*b.texture, c0 + 1, r0 + 1)[k];
        } else {
            double fs = std::floor(tu), fq = std::floor(tv);
            int c0 = (int)(int64_t)fs, r0 = (int)(int64_t)fq;
            const double d = 0.002;
            // Near a texel boundary the float paths of the library may pick
            // the neighbour; such pixels are not judged.
            const uint8_t *p = texel(*b.texture, c0, r0);
            // At tu = 5.001 the neighbour is column 4; away from a boundary it is the texel
            // itself. Only a neighbour with different bytes makes the pixel unsure.
            int cn = tu - fs < d ? c0 - 1 : (fs + 1 - tu < d ? c0 + 1 : c0);
            int rn = tv - fq < d ? r0 - 1 : (fq + 1 - tv < d ? r0 + 1 : r0);
            for (int cc : {c0, cn})
                for (int rr : {r0, rn})
                    if (std::memcmp(texel(*b.texture, cc, rr), p, 4) != 0) f.bUnsure = true;
            for (int k = 0; k < 4; ++k) tex[k] = p[k];
        }
        for (int k = 0; k < 3; ++k) col[k] = tex[k] * col[k] / 255.0;
        // Alpha is a transparency; the opacities multiply in 8 bits, rounded.
        if (b.texture->nKind == 3) alpha = (opacity * (255 - (int)std::lround(tex[3])) + 127) / 255 / 255.0;
    }
    // The specular colour, interpolated like the colour and rounded on its
    // own, is added last, saturating.
    int add[3];
    for (int k = 0; k < 3; ++k) {
        int sh = 16 - 8 * k;
        double highlight = A.dwSpecular >> sh & 255;
        if (b.dwFlags & TF_GOURAUD)
            highlight =
                l0 * (A.dwSpecular >> sh & 255) + l1 * (B.dwSpecular >> sh & 255) + l2 * (C.dwSpecular >> sh & 255);
        add[k] = (int)std::lround(std::clamp(highlight, 0.0, 255.0));
    }
    f.r = std::min(255, (int)std::lround(std::clamp(col[0], 0.0, 255.0)) + add[0]);
    f.g = std::min(255, (int)std::lround(std::clamp(col[1], 0.0, 255.0)) + add[1]);
    f.b = std::min(255, (int)std::lround(std::clamp(col[2], 0.0, 255.0)) + add[2]);
    f.alpha = alpha;
    return f;
}

// Decided per batch, not per fragment: a kind 3 texture sends even its fully opaque texels through
// the sorted pass.
bool isTranslucent(const Batch &b) {
    if (b.dwFlags & TF_TRANSLUCENT) return true;
    return (b.dwFlags & TF_TEXTURED) && b.texture && b.texture->nKind == 3;
}

}  // namespace

std::vector<Pixel> render(const Frame &fr) {
    const int W = fr.nWidth, H = fr.nHeight, bpp = fr.nBpp;
    std::vector<Pixel> px((size_t)W * H);
    // Zero is infinitely far, so a fragment whose inverse depth is zero, negative or NaN fails the
    // greater-than test and is never drawn.
    std::vector<double> depth((size_t)W * H, 0.0);
    // Colours are kept at 8 bits per channel and blended there; the surface
    // format is applied once at the end.
    std::vector<uint32_t> rgb((size_t)W * H, (uint32_t)(backgroundByte(fr.back[0]) << 16 |
                                                        backgroundByte(fr.back[1]) << 8 | backgroundByte(fr.back[2])));

    std::vector<Tri> opaque, translucent;
    for (const Batch &b : fr.batches) {
        for (int i = 0; i < b.count; ++i) {
            Tri t{&b,
                  {&b.vertices[b.indices[3 * i]], &b.vertices[b.indices[3 * i + 1]], &b.vertices[b.indices[3 * i + 2]]},
                  0};
            t.mean = ((double)t.v[0]->fInvDepth + t.v[1]->fInvDepth + t.v[2]->fInvDepth) / 3.0;
            (isTranslucent(b) ? translucent : opaque).push_back(t);
        }
    }
    // Ascending inverse depth means farthest first. Stability keeps equal means in submission
    // order.
    std::stable_sort(translucent.begin(), translucent.end(),
                     [](const Tri &a, const Tri &b) { return a.mean < b.mean; });

    // The tolerance is 1e-5 up to a depth of 1 and grows with it beyond: 1e-4 at 10.
    auto tie = [](double a, double b) { return std::fabs(a - b) <= 1e-5 * std::max(1.0, std::fabs(a)); };
    for (const Tri &t : opaque)
        rasterise(t, W, H, [&](int x, int y, double l0, double l1, double l2) {
            size_t i = (size_t)y * W + x;
            Fragment f = shade(t, l0, l1, l2);
            px[i].nFragments++;
            // Checked before the depth test, so a fragment that narrowly loses marks the pixel
            // too. The mark stays even if something nearer covers it later.
            if (tie(f.z, depth[i])) px[i].bDontCare = true;
            if (f.z > depth[i]) {
                depth[i] = f.z;
                rgb[i] = (uint32_t)(f.r << 16 | f.g << 8 | f.b);
                // Assigned, not or-ed, because an opaque fragment replaces the earlier colour
                // entirely; translucent ones below accumulate.
                px[i].bInterpolated = f.bInterpolated;
                if (f.bUnsure) px[i].bDontCare = true;
            }
        });
    // Rounds to 8 bits after every blend, so the order of calls affects the result. 200 at alpha
    // 128 / 255 over 100 gives 150.
    auto over = [](uint32_t dst, const Fragment &f) {
        int r = dst >> 16 & 255, g = dst >> 8 & 255, b = dst & 255;
        double a = f.alpha;
        int nr = (int)std::lround(f.r * a + r * (1 - a));
        int ng = (int)std::lround(f.g * a + g * (1 - a));
        int nb = (int)std::lround(f.b * a + b * (1 - a));
        return (uint32_t)(nr << 16 | ng << 8 | nb);
    };
    // Translucent fragments arrive farthest first by their triangles' mean
    // depth; each pixel keeps the kLayers nearest in depth order (a new one
    // in front of equal depths) and blends one that drops out at once.
    std::vector<std::vector<Fragment>> kept((size_t)W * H);
    for (const Tri &t : translucent)
        rasterise(t, W, H, [&](int x, int y, double l0, double l1, double l2) {
            size_t i = (size_t)y * W + x;
            Fragment f = shade(t, l0, l1, l2);
            px[i].nFragments++;
            if (tie(f.z, depth[i])) px[i].bDontCare = true;
            // Written as a negation so that a NaN depth is rejected as well. Fully transparent
            // fragments leave before they can take up a layer or count as a blend.
            if (!(f.z > depth[i]) || f.alpha <= 0) return;
            std::vector<Fragment> &k = kept[i];
            size_t at = 0;  // nearest first
            while (at < k.size() && k[at].z > f.z) ++at;
            for (const Fragment &o : k)
                if (tie(o.z, f.z)) px[i].bDontCare = true;
            k.insert(k.begin() + (long)at, f);
            // The fifth fragment pushes the farthest, possibly itself, into the colour for good.
            // One arriving later from still farther back is blended over it, so depth order holds
            // only within the kept layers.
            if (k.size() > (size_t)kLayers) {
                rgb[i] = over(rgb[i], k.back());
                k.pop_back();
            }
            px[i].nBlends++;
            px[i].bInterpolated |= f.bInterpolated;
            if (f.bUnsure) px[i].bDontCare = true;
        });
    // Blends what remains from the back of each list, its farthest, to the front. The decrement
    // inside the condition lets empty lists pass without the unsigned index wrapping.
    for (size_t i = 0; i < kept.size(); ++i)
        for (size_t k = kept[i].size(); k-- > 0;) rgb[i] = over(rgb[i], kept[i][k]);
    for (size_t i = 0; i < px.size(); ++i)
        px[i].native = encode(bpp, rgb[i] >> 16 & 255, rgb[i] >> 8 & 255, rgb[i] & 255);
    return px;
}

}  // namespace zylref
