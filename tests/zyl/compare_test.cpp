// Random scenes in every drawing mode and surface format, drawn by the
// library and by the reference rasteriser. Coverage, depth order and flat
// colours are exact; interpolated colours may differ by one unit of the
// surface format (two with bilinear filtering), plus one per blend, since
// the library rounds in fixed point where the reference uses doubles.
// Pixels where a depth tie or a texel boundary is too close to call are
// left out; there must be few of them.
#include "harness.h"

#include <random>

using namespace zyltest;

namespace {

struct Mode {
    const char *name;
    uint32_t flags;
    int filter;
    int cull;
    int textureKind;   // -1 untextured handle, 0 or 3
    bool bRandom;      // every batch picks its own state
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
            auto grid = [&](double a, double b) { return (float)(std::round(uni(a, b) * 16) / 16); };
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
                Submission b{context(flags, 40 + (int)(rng() % 216), cull, filter, h), {}, &v,
                             tex ? &tex->ref : nullptr};
                bool translucent = (flags & TF_TRANSLUCENT) || ((flags & TF_TEXTURED) && kind == 3);
                int nTri = 1 + (int)(rng() % 10);
                for (int t = 0; t < nTri; ++t) {
                    // Translucent triangles get well-separated mean depths so
                    // their back-to-front order is not a float coin toss.
                    double base = translucent ? 0.06 + 0.011 * translucentRank++ : uni(0.05, 1.0);
                    for (int k = 0; k < 3; ++k) {
                        float inv = translucent ? (float)(base + uni(-0.004, 0.004)) : (float)uni(0.05, 1.0);
                        v.push_back(vtx(grid(-W * 0.4, W * 1.4), grid(-H * 0.4, H * 1.4), inv, (uint32_t)(rng() & 0xffffff),
                                        (float)uni(-2, 2), (float)uni(-2, 2)));
                        b.indices.push_back((uint32_t)v.size() - 1);
                    }
                }
                subs.push_back(b);
            }
            const float back[3] = {(float)(((int)(rng() % 255) + 0.25) / 255.0), (float)(((int)(rng() % 255) + 0.25) / 255.0),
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

INSTANTIATE_TEST_SUITE_P(Formats, RandomScenes, ::testing::Values(15, 16, 24, 32),
                         [](const ::testing::TestParamInfo<int> &i) { return "bpp" + std::to_string(i.param); });

} // namespace
