// The front end's block path (the 8-wide test, with tiny triangles
// finished as points in it, and opaque ones stored compact) against the
// one-by-one set-up of the same triangles: every record as the tiles get
// it, span and depth-order entry equal to the byte, in both builds of the
// block test, for every batch state that changes what a set-up holds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "harness.h"
#include "zyl/setup.h"

using namespace zyl;

namespace {

bool SameSetup(const TriSetup &a, const TriSetup &b) {
    return !memcmp(a.C, b.C, sizeof a.C) && !memcmp(a.A, b.A, sizeof a.A) && !memcmp(a.B, b.B, sizeof a.B) &&
           a.minX == b.minX && a.minY == b.minY && a.maxX == b.maxX && a.maxY == b.maxY &&
           !memcmp(&a.x0, &b.x0, sizeof a.x0) && !memcmp(&a.y0, &b.y0, sizeof a.y0) &&
           !memcmp(a.plane, b.plane, sizeof a.plane) && a.flat == b.flat && a.flatSpecular == b.flatSpecular &&
           a.mode == b.mode && a.alpha == b.alpha && a.tex == b.tex;
}

// One drawn triangle as the tiles get it: its tile span and its record,
// compact ones expanded; translucent ones with their place in the depth
// order.
struct Drawn {
    TileSpan span;
    bool point;
    PointSetup pt;
    TriSetup t;
    uint64_t key, order;
};

std::vector<Drawn> AsDrawn(const SetupList &list, const Resolved *batches) {
    std::vector<Drawn> out;
    for (size_t i = 0; i < list.spans.size(); i++) {
        Drawn d{};
        d.span = list.spans[i];
        const uint32_t item = d.span.item;
        if (item == kTransItem) {
            for (const TransItem &tr : list.trans)
                if (tr.span == i) {
                    d.t = list.setups.at(tr.setup);
                    d.key = tr.key;
                    d.order = tr.order;
                }
        } else if (item & kPointItem) {
            d.point = true;
            d.pt = list.points.at(item & ~kPointItem);
        } else if (item & kFullItem) {
            d.t = list.setups.at(item & ~kFullItem);
        } else {
            ExpandSetup(list.compact.at(item), batches, &d.t);
        }
        d.span.item = item == kTransItem ? 1 : item & kPointItem ? 2 : 3;  // the kind alone
        out.push_back(d);
    }
    return out;
}

// What the one-by-one and the block set-up made of the same triangles.
void ExpectSameLists(const SetupList &one, const SetupList &block, const Resolved *batches) {
    const std::vector<Drawn> a = AsDrawn(one, batches), b = AsDrawn(block, batches);
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(one.trans.size(), block.trans.size());
    for (size_t i = 0; i < a.size(); i++) {
        SCOPED_TRACE(::testing::Message() << "triangle " << i);
        ASSERT_EQ(memcmp(&a[i].span, &b[i].span, sizeof(TileSpan)), 0);
        ASSERT_EQ(a[i].point, b[i].point);
        if (a[i].point)
            EXPECT_EQ(memcmp(&a[i].pt, &b[i].pt, sizeof(PointSetup)), 0);
        else
            EXPECT_TRUE(SameSetup(a[i].t, b[i].t));
        EXPECT_EQ(a[i].key, b[i].key);
        EXPECT_EQ(a[i].order, b[i].order);
    }
}

// A mesh mostly of triangles under two pixels across (the point path),
// with some larger ones, some reaching past the device or far beyond the
// direct range, some with bad depths, shared and unshared specular
// colours.
struct Mesh {
    std::vector<TriVertex> vertices;
    std::vector<uint32_t> indices;
};

Mesh RandomMesh(unsigned seed, int width, int height, int triangles) {
    std::mt19937 rng(seed);
    auto uni = [&](double a, double b) { return a + (b - a) * (rng() / 4294967296.0); };
    Mesh m;
    for (int t = 0; t < triangles; t++) {
        const int kind = (int)(rng() % 16);
        const double cx = uni(-3, width + 3), cy = uni(-3, height + 3);
        const double r = kind < 11 ? uni(0.2, 1.5) : kind < 14 ? uni(1.5, 30) : uni(30, 400);
        const double depth = uni(-0.05, 1.0);
        for (int k = 0; k < 3; k++) {
            TriVertex v{};
            v.fScreenX = (float)(cx + uni(-r, r));
            v.fScreenY = (float)(cy + uni(-r, r));
            if (kind == 15 && k == 0) v.fScreenX = (float)uni(-40000, 40000);  // beyond the direct range
            v.fInvDepth = (float)(depth + uni(-0.02, 0.02));
            if (rng() % 500 == 0) v.fInvDepth = rng() % 2 ? std::numeric_limits<float>::infinity() : NAN;
            v.dwColour = rng() | 0xFF000000u;  // the top byte is never used
            v.dwSpecular = rng() % 3 ? 0 : (rng() & 0x3F3F3F) | (rng() % 2 ? 0xFF000000u : 0);
            v.fU = (float)uni(-2, 2);
            v.fV = (float)uni(-2, 2);
            m.vertices.push_back(v);
            m.indices.push_back((uint32_t)m.indices.size());
        }
        // Some triangles share a corner with the one before.
        if (t > 0 && rng() % 4 == 0) m.indices[3 * t] = m.indices[3 * t - 1];
    }
    return m;
}

TEST(Setup, BlockPathMakesWhatTheOneByOneSetUpMakes) {
    static const TexInfo tex{};
    struct State {
        const char *name;
        uint32_t mode;
        uint32_t tint;
        bool cull;
    };
    const State states[] = {
        {"flat", 0, kNoTint, false},
        {"gouraud", kModeGouraud, kNoTint, false},
        {"gouraud culled", kModeGouraud, kNoTint, true},
        {"flat tinted", 0, 0x80FF10, false},
        {"gouraud tinted culled", kModeGouraud, 0x3377FE, true},
        {"textured", kModeTextured | kModeGouraud, kNoTint, false},
        {"translucent", kModeTranslucent | kModeGouraud, 0xFFFFFF, false},
    };
    const CullFunction culls[] = {CullGeneric, CullAvx2};
    __builtin_cpu_init();
    const int variants = __builtin_cpu_supports("avx2") ? 2 : 1;
    const int W = 301, H = 203;
    const SetupContext ctx{W, H};
    size_t points = 0, setups = 0, compact = 0;
    for (const State &st : states)
        for (unsigned seed = 1; seed <= 3; seed++) {
            const Mesh m = RandomMesh(seed * 7919u + st.mode, W, H, 3001);
            Resolved b{};
            b.indices = m.indices.data();
            b.vertices = m.vertices.data();
            b.mode = st.mode;
            b.alpha = st.mode & kModeTranslucent ? 100 : 255;
            b.tex = st.mode & kModeTextured ? &tex : nullptr;
            b.tint = st.tint;
            b.cull = st.cull;
            const uint32_t count = (uint32_t)(m.indices.size() / 3);
            SetupList one;
            for (uint32_t i = 0; i < count; i++) SetupTriangle(b, i, 1000 + i, ctx, &one);
            points += one.points.size();
            setups += one.setups.size();
            for (int v = 0; v < variants; v++) {
                SCOPED_TRACE(::testing::Message() << st.name << ", seed " << seed << (v ? ", AVX2" : ", baseline"));
                SetupList block;
                // Started off a block boundary, in two runs, as chunks do.
                SetupRange(b, 0, 0, 5, 1000, culls[v], ctx, &block);
                SetupRange(b, 0, 5, count - 5, 1005, culls[v], ctx, &block);
                ExpectSameLists(one, block, &b);
                compact += block.compact.size();
            }
        }
    // The mesh reaches both paths.
    EXPECT_GT(points, 2000u);
    EXPECT_GT(setups, 5000u);
    EXPECT_GT(compact, 2000u);
}

// Small opaque triangles of both windings, many to a tile, in the modes
// whose triangles are stored compact and drawn from their batches'
// vertices: the picture the reference rasteriser makes.
TEST(Setup, CompactTrianglesDrawAsTheReference) {
    zyltest::registerCallbacks();
    const int W = 200, H = 130;
    for (uint32_t flags : {0u, (uint32_t)TF_GOURAUD}) {
        SCOPED_TRACE(::testing::Message() << "flags " << flags);
        zyltest::Surface s(W, H, 32, 5);
        zyltest::Device d(W, H, 32);
        std::mt19937 rng(flags + 5);
        auto uni = [&](double a, double b) { return a + (b - a) * (rng() / 4294967296.0); };
        std::vector<TriVertex> v;
        v.reserve(3 * 6000);
        std::vector<zyltest::Submission> subs;
        for (int bi = 0; bi < 2; bi++) {
            zyltest::Submission b{zyltest::context(flags, 255, 0), {}, &v, nullptr};
            for (int t = 0; t < 3000; t++) {
                const double cx = uni(0, W), cy = uni(0, H), r = uni(1.5, 7), depth = uni(0.05, 1.0);
                for (int k = 0; k < 3; k++) {
                    v.push_back(zyltest::vtx((float)(cx + uni(-r, r)), (float)(cy + uni(-r, r)),
                                             (float)(depth + uni(-0.01, 0.01)), (uint32_t)(rng() & 0xffffff)));
                    b.indices.push_back((uint32_t)v.size() - 1);
                }
            }
            subs.push_back(b);
        }
        const float back[3] = {0.f, 0.f, 0.f};
        ASSERT_EQ(zyltest::drawFrame(s, subs, back), 0);
        const zyltest::Comparison c = zyltest::compareWithReference(s, subs, back, 1);
        EXPECT_EQ(c.nMismatches, 0) << c.first;
        EXPECT_GT(c.nCovered, W * H / 2);
    }
}

}  // namespace
