// The library's integer arithmetic pinned down exactly, in every surface
// format: texel times colour, opacity times texel opacity, and source over
// destination, each swept over every pair of 8-bit values. Each pixel is a
// one-pixel quad of a uniform colour (and a uniform texture), so nothing is
// interpolated and the documented formulas must hold to the last bit.
#include "harness.h"

using namespace zyltest;
using zylref::encode;

namespace {

// out = (t * c + 127) / 255: the texel modulated by the vertex colour, and
// texel opacity times batch opacity.
int modulate(int t, int c) { return (t * c + 127) / 255; }
// out = (s * a + d * (255 - a) + 127) / 255.
int blend(int s, int d, int a) { return (s * a + d * (255 - a) + 127) / 255; }

std::vector<uint8_t> uniformTexels(int r, int g, int b, int a) {
    std::vector<uint8_t> t(256 * 256 * 4);
    for (size_t i = 0; i < t.size(); i += 4) {
        t[i] = (uint8_t)r;
        t[i + 1] = (uint8_t)g;
        t[i + 2] = (uint8_t)b;
        t[i + 3] = (uint8_t)a;
    }
    return t;
}

// One-pixel quads: vertices and per-batch submissions.
struct Quads {
    std::vector<TriVertex> v;
    std::vector<Submission> subs;
    explicit Quads(size_t n) { v.reserve(4 * n); }
    Submission &batch(const TriContext &c) {
        subs.push_back(Submission{c, {}, &v, nullptr});
        return subs.back();
    }
    // Covers pixels x0..x1 - 1 of rows y0..y1 - 1, all with the texture
    // coordinates of the first pixel's centre.
    void rect(Submission &b, int x0, int y0, int x1, int y1, float inv, uint32_t colour) {
        uint32_t n = (uint32_t)v.size();
        const float u = (x0 + 0.5f) / 256, w = (y0 + 0.5f) / 256;
        v.push_back(vtx((float)x0, (float)y0, inv, colour, u, w));
        v.push_back(vtx((float)x1, (float)y0, inv, colour, u, w));
        v.push_back(vtx((float)x1, (float)y1, inv, colour, u, w));
        v.push_back(vtx((float)x0, (float)y1, inv, colour, u, w));
        for (uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u}) b.indices.push_back(n + k);
    }
    void pixel(Submission &b, int x, int y, float inv, uint32_t colour) { rect(b, x, y, x + 1, y + 1, inv, colour); }
};

const float kBlack[3] = {0, 0, 0};

uint32_t rgb(int r, int g, int b) { return (uint32_t)(r << 16 | g << 8 | b); }

class Arithmetic : public ZylTest, public ::testing::WithParamInterface<int> {
protected:
    // Compares pixel (x, y) with the 8-bit colour it must have; counts and
    // reports the first few differences.
    void expectPixel(const Surface &s, int x, int y, int r, int g, int b, const char *what, int a, int c) {
        uint32_t want = encode(s.nBpp, r, g, b), got = s.at(x, y);
        if (got == want) return;
        if (++nBad <= 6)
            ADD_FAILURE() << what << " at (" << x << "," << y << ") with " << a << ", " << c << ": got 0x" << std::hex
                          << got << " want 0x" << want;
    }
    int nBad = 0;
};

// Four rows, one per way of sampling a uniform texture: point and bilinear,
// flat and Gouraud with three equal vertex colours. Column c has colour
// (c, c, 255 - c); texel t is (t, 255 - t, 37 t mod 256), so every channel
// meets every (texel, colour) pair over the sweep of t.
TEST_P(Arithmetic, TexelTimesColour) {
    const int bpp = GetParam();
    const int W = 256;
    const struct {
        uint32_t flags;
        int filter;
    } rows[] = {
        {TF_TEXTURED, 0},
        {TF_TEXTURED | TF_GOURAUD, 0},
        {TF_TEXTURED | TF_BILINEAR, 0},
        {TF_TEXTURED | TF_GOURAUD, 2},
    };
    const int H = 4;
    Surface s(W, H, bpp);
    Device d(W, H, bpp);
    for (int t = 0; t < 256 && nBad == 0; ++t) {
        const int tr = t, tg = 255 - t, tb = (37 * t) & 255;
        Texture tex(0, uniformTexels(tr, tg, tb, 255));
        ASSERT_NE(tex.handle, 0);
        Quads q(W * H);
        for (int y = 0; y < H; ++y) {
            Submission &b = q.batch(context(rows[y].flags, 255, 0, rows[y].filter, tex.handle));
            for (int c = 0; c < W; ++c) q.pixel(b, c, y, 0.5f, rgb(c, c, 255 - c));
        }
        ASSERT_EQ(drawFrame(s, q.subs, kBlack), 0);
        for (int y = 0; y < H; ++y)
            for (int c = 0; c < W; ++c)
                expectPixel(s, c, y, modulate(tr, c), modulate(tg, c), modulate(tb, 255 - c), "texel x colour", t, c);
    }
    EXPECT_TRUE(s.guardsIntact());
}

// Flat opaque columns of colour d under flat translucent rows of colour s,
// at every opacity; the other channels run the other way so that both
// packed fields and the single one meet every pair.
TEST_P(Arithmetic, SourceOverDestination) {
    const int bpp = GetParam();
    const int N = 256;
    Surface s(N, N, bpp);
    Device dev(N, N, bpp);
    Quads q(2 * N);
    q.subs.reserve(2);
    Submission &under = q.batch(context(0));
    Submission &over = q.batch(context(TF_TRANSLUCENT));
    for (int i = 0; i < N; ++i) {
        q.rect(under, i, 0, i + 1, N, 0.25f, rgb(i, 255 - i, 255 - i));
        q.rect(over, 0, i, N, i + 1, 0.5f, rgb(i, 255 - i, i));
    }
    for (int a = 0; a < 256 && nBad == 0; ++a) {
        over.ctx.nOpacity = a;
        ASSERT_EQ(drawFrame(s, q.subs, kBlack), 0);
        for (int y = 0; y < N; ++y)
            for (int x = 0; x < N; ++x)
                expectPixel(s, x, y, blend(y, x, a), blend(255 - y, 255 - x, a), blend(y, 255 - x, a),
                            "source over destination", a, x);
    }
    EXPECT_TRUE(s.guardsIntact());
}

// A kind-3 texture's opacity (255 minus the map's alpha) times the batch
// opacity, then blended over the background: column A is the batch's
// opacity; rows are point and bilinear sampling, with TF_TRANSLUCENT, and a
// row without it (opacity 255).
TEST_P(Arithmetic, TexelOpacityTimesOpacity) {
    const int bpp = GetParam();
    const int W = 256, H = 3;
    const int back = 77;  // 0.3 of 255, rounded
    const float backF[3] = {0.3f, 0.3f, 0.3f};
    Surface s(W, H, bpp);
    Device d(W, H, bpp);
    for (int alpha = 0; alpha < 256 && nBad == 0; ++alpha) {
        Texture tex(3, uniformTexels(250, 3, 128, alpha));
        ASSERT_NE(tex.handle, 0);
        Quads q(W * H);
        for (int A = 0; A < W; ++A) {
            q.pixel(q.batch(context(TF_TEXTURED | TF_TRANSLUCENT, A, 0, 0, tex.handle)), A, 0, 0.5f, 0xffffff);
            q.pixel(q.batch(context(TF_TEXTURED | TF_TRANSLUCENT | TF_BILINEAR, A, 0, 0, tex.handle)), A, 1, 0.5f,
                    0xffffff);
        }
        Submission &plain = q.batch(context(TF_TEXTURED, 255, 0, 0, tex.handle));
        for (int x = 0; x < W; ++x) q.pixel(plain, x, 2, 0.5f, 0xffffff);
        ASSERT_EQ(drawFrame(s, q.subs, backF), 0);
        for (int y = 0; y < H; ++y)
            for (int A = 0; A < W; ++A) {
                int a = modulate(y < 2 ? A : 255, 255 - alpha);
                expectPixel(s, A, y, blend(250, back, a), blend(3, back, a), blend(128, back, a),
                            "texel opacity x opacity", alpha, A);
            }
    }
    EXPECT_TRUE(s.guardsIntact());
}

INSTANTIATE_TEST_SUITE_P(Formats, Arithmetic, ::testing::Values(15, 16, 24, 32),
                         [](const ::testing::TestParamInfo<int> &i) { return "bpp" + std::to_string(i.param); });

}  // namespace
