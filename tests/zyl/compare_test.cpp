// Random scenes in every drawing mode and surface format, drawn by the
// library and by the reference rasteriser (which snaps as the library does).
// Coverage, depth order, flat colours, point-sampled texels under flat
// colours and their blends are exact; colours that depend on interpolated
// values (Gouraud, bilinear filtering) may differ by one unit of the
// surface format (two with bilinear filtering), plus one per blend, since
// the library rounds in fixed point where the reference uses doubles.
// Pixels where a depth tie or a texel boundary is too close to call are
// left out; there must be few of them.
#include "harness.h"

#include <limits>
#include <random>

using namespace zyltest;

namespace {

struct Mode {
    const char *name;
    uint32_t flags;
    int filter;
    int cull;
    int textureKind;  // -1 untextured handle, 0 or 3
    bool bRandom;     // every batch picks its own state
};

const Mode kModes[] = {
    {"flat", 0, 0, 0, -1, false},
    {"gouraud", TF_GOURAUD, 0, 0, -1, false},
    {"gouraud culled", TF_GOURAUD, 0, 1, -1, false},
    {"textured point", TF_TEXTURED | TF_GOURAUD, 0, 0, 0, false},
    {"textured flat bilinear", TF_TEXTURED | TF_BILINEAR, 0, 0, 0, false},
    {"bilinear by filter mode", TF_TEXTURED | TF_GOURAUD, 2, 0, 0, false},
    {"translucent gouraud", TF_TRANSLUCENT | TF_GOURAUD, 0, 0, -1, false},
    {"texel alpha point", TF_TEXTURED | TF_GOURAUD, 0, 0, 3, false},
    {"texel alpha bilinear translucent", TF_TEXTURED | TF_GOURAUD | TF_BILINEAR | TF_TRANSLUCENT, 2, 0, 3, false},
    {"mixed", 0, 0, 0, 0, true},
};

std::vector<uint8_t> texels(std::mt19937 &rng, bool alpha) {
    std::vector<uint8_t> t(256 * 256 * 4);
    for (size_t i = 0; i < t.size(); ++i) t[i] = (uint8_t)(rng() & 255);
    for (size_t i = 3; i < t.size(); i += 4)
        if (!alpha) t[i] = 255;
    return t;
}

class RandomScenes : public ZylTest, public ::testing::WithParamInterface<int> {};

TEST_P(RandomScenes, MatchTheReference) {
    const int bpp = GetParam();
    std::mt19937 trng(99);
    Texture kind0(0, texels(trng, false)), kind3(3, texels(trng, true));
    ASSERT_NE(kind0.handle, 0);
    ASSERT_NE(kind3.handle, 0);
    long covered = 0, dontCare = 0;
    for (const Mode &mode : kModes)
        for (unsigned seed = 1; seed <= 8; ++seed) {
            std::mt19937 rng(seed * 7919 + bpp);
            auto uni = [&](double a, double b) { return a + (b - a) * (rng() / 4294967296.0); };
            // Half the positions on a 1/16 grid (exact edge cases: centres on
            // edges, shared vertices), half anywhere (snapping).
            auto grid = [&](double a, double b) {
                double x = uni(a, b);
                return (float)(rng() & 1 ? std::round(x * 16) / 16 : x);
            };
            const int W = 17 + (int)(rng() % 60), H = 9 + (int)(rng() % 50);
            SCOPED_TRACE(::testing::Message() << mode.name << " seed " << seed << " " << W << "x" << H << "x" << bpp);
            Surface s(W, H, bpp, (int)(rng() % 9));
            Device d(W, H, bpp);
            std::vector<TriVertex> v;
            v.reserve(1000);
            std::vector<Submission> subs;
            int nBatches = 1 + (int)(rng() % 4), translucentRank = 0;
            for (int bi = 0; bi < nBatches; ++bi) {
                uint32_t flags = mode.flags;
                int filter = mode.filter, cull = mode.cull, kind = mode.textureKind;
                if (mode.bRandom) {
                    flags = (rng() & 1 ? TF_GOURAUD : 0) | (rng() & 1 ? TF_TEXTURED : 0) |
                            (rng() % 3 == 0 ? TF_TRANSLUCENT : 0) | (rng() & 1 ? TF_BILINEAR : 0);
                    filter = rng() % 3 == 0 ? 2 : 0;
                    cull = (int)(rng() & 1);
                    kind = (int)(rng() % 3) - 1;
                    if (kind == 1) kind = 3;
                }
                Texture *tex = kind == 0 ? &kind0 : kind == 3 ? &kind3 : nullptr;
                TextureHandle h = tex ? tex->handle : (mode.bRandom && (rng() & 1) ? 4242 : 0);
                Submission b{
                    context(flags, 40 + (int)(rng() % 216), cull, filter, h), {}, &v, tex ? &tex->ref : nullptr};
                bool translucent = (flags & TF_TRANSLUCENT) || ((flags & TF_TEXTURED) && kind == 3);
                int nTri = 1 + (int)(rng() % 10);
                for (int t = 0; t < nTri; ++t) {
                    // Translucent triangles get well-separated mean depths so
                    // their back-to-front order is not a float coin toss.
                    double base = translucent ? 0.06 + 0.011 * translucentRank++ : uni(0.05, 1.0);
                    for (int k = 0; k < 3; ++k) {
                        float inv = translucent ? (float)(base + uni(-0.004, 0.004)) : (float)uni(0.05, 1.0);
                        v.push_back(vtx(grid(-W * 0.4, W * 1.4), grid(-H * 0.4, H * 1.4), inv,
                                        (uint32_t)(rng() & 0xffffff), (float)uni(-2, 2), (float)uni(-2, 2)));
                        // A field the library must not read, and a specular
                        // colour on half the triangles (its top byte unused).
                        v.back().fReserved = std::numeric_limits<float>::quiet_NaN();
                        v.back().dwSpecular = (t & 1) ? rng() : 0;
                        b.indices.push_back((uint32_t)v.size() - 1);
                    }
                }
                subs.push_back(b);
            }
            const float back[3] = {(float)(((int)(rng() % 255) + 0.25) / 255.0),
                                   (float)(((int)(rng() % 255) + 0.25) / 255.0),
                                   (float)(((int)(rng() % 255) + 0.25) / 255.0)};
            ASSERT_EQ(drawFrame(s, subs, back), 0);
            bool bilinear = false;
            for (const Submission &b : subs)
                bilinear |= (b.ctx.dwFlags & TF_TEXTURED) && ((b.ctx.dwFlags & TF_BILINEAR) || b.ctx.nFilterMode == 2);
            Comparison c = compareWithReference(s, subs, back, bilinear ? 2 : 1);
            EXPECT_EQ(c.nMismatches, 0) << c.first;
            EXPECT_TRUE(s.guardsIntact());
            covered += c.nCovered;
            dontCare += c.nDontCare;
        }
    // The comparison means something only if nearly every pixel was judged.
    EXPECT_GT(covered, 10000);
    EXPECT_LT(dontCare * 50, covered) << dontCare << " of " << covered << " pixels not judged";
}

// Fewer, larger triangles reaching far past the surface, some with depth
// clamped at 0.1 (fInvDepth 10): interpolation must hold its precision
// across big spans and after clipping.
TEST_P(RandomScenes, LargeAndFarTrianglesMatchTheReference) {
    const int bpp = GetParam();
    // A smooth texture (neighbours differ by at most 8), so that a colour
    // difference means a texture coordinate off by a good part of a texel.
    std::vector<uint8_t> smooth(256 * 256 * 4);
    auto wave = [](int x) { return x < 128 ? 2 * x : 511 - 2 * x; };
    for (int r = 0; r < 256; ++r)
        for (int c = 0; c < 256; ++c) {
            uint8_t *p = &smooth[4 * (256 * r + c)];
            p[0] = (uint8_t)wave((c + 3 * r) & 255);
            p[1] = (uint8_t)wave(r);
            p[2] = (uint8_t)wave((2 * c) & 255);
            p[3] = 255;
        }
    Texture tex(0, smooth);
    long covered = 0, dontCare = 0;
    for (unsigned seed = 1; seed <= 6; ++seed) {
        std::mt19937 rng(seed * 104729 + bpp);
        auto uni = [&](double a, double b) { return a + (b - a) * (rng() / 4294967296.0); };
        auto grid = [&](double a, double b) { return (float)(std::round(uni(a, b) * 16) / 16); };
        const int W = 200 + (int)(rng() % 140), H = 150 + (int)(rng() % 100);
        SCOPED_TRACE(::testing::Message() << "seed " << seed << " " << W << "x" << H << "x" << bpp);
        Surface s(W, H, bpp, 4);
        Device d(W, H, bpp);
        std::vector<TriVertex> v;
        std::vector<Submission> subs;
        const uint32_t modes[] = {TF_GOURAUD, TF_GOURAUD | TF_TEXTURED, TF_TEXTURED | TF_BILINEAR | TF_GOURAUD,
                                  TF_TRANSLUCENT | TF_GOURAUD | TF_TEXTURED | TF_BILINEAR};
        int rank = 0;
        v.reserve(200);
        for (uint32_t m : modes) {
            Submission b{context(m, 150, 0, 0, tex.handle), {}, &v, &tex.ref};
            for (int t = 0; t < 4; ++t) {
                double base = (m & TF_TRANSLUCENT) ? 0.5 + 0.03 * rank++ : 0;
                for (int k = 0; k < 3; ++k) {
                    float x = grid(-2.5 * W, 3.5 * W), y = grid(-2.5 * H, 3.5 * H);
                    float inv = (m & TF_TRANSLUCENT) ? (float)(base + uni(-0.01, 0.01))
                                : rng() % 4 == 0     ? 10.0f
                                                     : (float)uni(0.05, 1.0);
                    // Far, but inside the range the library rasterises exactly.
                    if (rng() % 5 == 0) x = grid(-1.5e4, 1.5e4), y = grid(-1.5e4, 1.5e4);
                    v.push_back(vtx(x, y, inv, (uint32_t)(rng() & 0xffffff), (float)uni(-3, 3), (float)uni(-3, 3)));
                    b.indices.push_back((uint32_t)v.size() - 1);
                }
            }
            subs.push_back(b);
        }
        const float back[3] = {0.25f / 255, 0.25f / 255, 0.25f / 255};
        ASSERT_EQ(drawFrame(s, subs, back), 0);
        Comparison c = compareWithReference(s, subs, back, 2);
        EXPECT_EQ(c.nMismatches, 0) << c.first;
        EXPECT_TRUE(s.guardsIntact());
        covered += c.nCovered;
        dontCare += c.nDontCare;
    }
    EXPECT_GT(covered, 50000);
    EXPECT_LT(dontCare * 50, covered) << dontCare << " of " << covered << " pixels not judged";
}

// Dense meshes of triangles a pixel or two across, as far-away models give:
// most cover no pixel centre or only one or two, some straddle tile edges,
// and they overlap each other and a few larger triangles submitted between
// them, so the depth test decides between small and large alike.
TEST_P(RandomScenes, TinyTrianglesMatchTheReference) {
    const int bpp = GetParam();
    std::mt19937 trng(7);
    Texture tex(0, texels(trng, false));
    long covered = 0, dontCare = 0;
    for (unsigned seed = 1; seed <= 4; ++seed) {
        std::mt19937 rng(seed * 15485863u + bpp);
        auto uni = [&](double a, double b) { return a + (b - a) * (rng() / 4294967296.0); };
        const int W = 150, H = 100;
        SCOPED_TRACE(::testing::Message() << "seed " << seed << " " << W << "x" << H << "x" << bpp);
        Surface s(W, H, bpp, 3);
        Device d(W, H, bpp);
        std::vector<TriVertex> v;
        std::vector<Submission> subs;
        const uint32_t modes[] = {0, TF_GOURAUD, TF_TEXTURED, TF_GOURAUD, 0};
        v.reserve(70000);
        for (int bi = 0; bi < 5; ++bi) {
            const uint32_t m = modes[bi];
            Submission b{context(m, 255, bi == 3 ? 1 : 0, 0, m & TF_TEXTURED ? tex.handle : 0),
                         {},
                         &v,
                         m & TF_TEXTURED ? &tex.ref : nullptr};
            const bool large = m & TF_TEXTURED;
            const int nTri = large ? 30 : 4000;
            for (int t = 0; t < nTri; ++t) {
                const double cx = uni(-1, W + 1), cy = uni(-1, H + 1), r = large ? uni(3, 20) : uni(0.2, 1.6);
                const double depth = uni(0.05, 1.0);
                for (int k = 0; k < 3; ++k) {
                    const float x = (float)(cx + uni(-r, r)), y = (float)(cy + uni(-r, r));
                    v.push_back(vtx(x, y, (float)(depth + uni(-0.01, 0.01)), (uint32_t)(rng() & 0xffffff),
                                    (float)uni(-2, 2), (float)uni(-2, 2)));
                    b.indices.push_back((uint32_t)v.size() - 1);
                }
            }
            subs.push_back(b);
        }
        const float back[3] = {0.25f / 255, 0.25f / 255, 0.25f / 255};
        ASSERT_EQ(drawFrame(s, subs, back), 0);
        Comparison c = compareWithReference(s, subs, back, 1);
        EXPECT_EQ(c.nMismatches, 0) << c.first;
        EXPECT_TRUE(s.guardsIntact());
        covered += c.nCovered;
        dontCare += c.nDontCare;
    }
    EXPECT_GT(covered, 10000);
    EXPECT_LT(dontCare * 20, covered) << dontCare << " of " << covered << " pixels not judged";
}

INSTANTIATE_TEST_SUITE_P(Formats, RandomScenes, ::testing::Values(15, 16, 24, 32),
                         [](const ::testing::TestParamInfo<int> &i) { return "bpp" + std::to_string(i.param); });

}  // namespace
