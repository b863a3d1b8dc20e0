// Small scenes with pixel-exact expectations: frame protocol, coverage and
// the fill rule, depth, colours, texture sampling, blending, every surface
// format, clipping at the edges and back-face culling.
#include "harness.h"

#include <functional>
#include <limits>
#include <random>

using namespace zyltest;
using zylref::encode;

namespace {

const float kBlack[3] = {0, 0, 0};

// A scene under construction: vertices and the batches that use them.
struct Scene {
    std::vector<TriVertex> v;
    std::vector<Submission> subs;
    Scene() { subs.reserve(16); }
    Scene(const Scene &) = delete;  // batches point at v
    Submission &batch(const TriContext &c, const zylref::Texture *ref = nullptr) {
        subs.push_back(Submission{c, {}, &v, ref});
        return subs.back();
    }
    // A rectangle as two triangles (0, 1, 2), (0, 2, 3), corners clockwise
    // from the top left, u/v running with x/y over [u0, u1] x [v0, v1].
    void rect(Submission &b, float x0, float y0, float x1, float y1, float inv, uint32_t colour, float u0 = 0,
              float v0 = 0, float u1 = 0, float v1 = 0) {
        uint32_t n = (uint32_t)v.size();
        v.push_back(vtx(x0, y0, inv, colour, u0, v0));
        v.push_back(vtx(x1, y0, inv, colour, u1, v0));
        v.push_back(vtx(x1, y1, inv, colour, u1, v1));
        v.push_back(vtx(x0, y1, inv, colour, u0, v1));
        for (uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u}) b.indices.push_back(n + k);
    }
    void tri(Submission &b, TriVertex p, TriVertex q, TriVertex r) {
        uint32_t n = (uint32_t)v.size();
        v.push_back(p);
        v.push_back(q);
        v.push_back(r);
        for (uint32_t k : {0u, 1u, 2u}) b.indices.push_back(n + k);
    }
};

// Pixels of `s` different from `background`, as a mask string per row.
std::string coverage(const Surface &s, uint32_t background) {
    std::string m;
    for (int y = 0; y < s.nHeight; ++y) {
        for (int x = 0; x < s.nWidth; ++x) m += s.at(x, y) == background ? '.' : '#';
        m += '\n';
    }
    return m;
}

std::string maskOfRect(int w, int h, int x0, int y0, int x1, int y1) {
    std::string m;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) m += (x >= x0 && x < x1 && y >= y0 && y < y1) ? '#' : '.';
        m += '\n';
    }
    return m;
}

std::vector<uint8_t> randomTexels(unsigned seed, bool randomAlpha = false) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> t(256 * 256 * 4);
    for (size_t i = 0; i < t.size(); ++i) t[i] = (uint8_t)(rng() & 255);
    if (!randomAlpha)
        for (size_t i = 3; i < t.size(); i += 4) t[i] = 255;
    return t;
}

int red(uint32_t native32) { return (int)(native32 >> 16 & 255); }

class Frames : public ZylTest {};

TEST_F(Frames, RenderReportsMissingDeviceAndFailedAddress) {
    Surface s(8, 8, 32);
    Scene sc;
    sc.rect(sc.batch(context(0)), 0, 0, 8, 8, 0.5f, 0xffffff);
    // No device yet.
    EXPECT_EQ(drawFrame(s, sc.subs, kBlack), 1);
    EXPECT_EQ(g_callbacks.nEndCalls, 0);
    {
        Device d(8, 8, 32);
        ASSERT_GE(d.h, 0);
        g_callbacks.bFailAddress = true;
        s.fill(0x5a);
        EXPECT_EQ(drawFrame(s, sc.subs, kBlack), 1);
        EXPECT_EQ(g_callbacks.nAddressCalls, 1);
        EXPECT_EQ(g_callbacks.nEndCalls, 0) << "no end-of-render after a failed address callback";
        EXPECT_EQ(s.at(3, 3), 0x5a5a5au) << "nothing drawn after a failed address callback";
        g_callbacks.bFailAddress = false;
        // No address callback registered: nothing to draw into.
        zyl_use_address_mode(nullptr, &g_address);
        EXPECT_EQ(drawFrame(s, sc.subs, kBlack), 1);
        EXPECT_EQ(g_callbacks.nEndCalls, 0);
        registerCallbacks();
        EXPECT_EQ(drawFrame(s, sc.subs, kBlack), 0);
        EXPECT_EQ(g_callbacks.nAddressCalls, 2);
        EXPECT_EQ(g_callbacks.nEndCalls, 1);
        EXPECT_EQ(s.at(3, 3), 0xffffffu);
    }
    // The device is gone again.
    EXPECT_EQ(drawFrame(s, sc.subs, kBlack), 1);
    EXPECT_TRUE(s.guardsIntact());
}

TEST_F(Frames, ClearsToBackgroundAndForgetsBatchesAtStartOfFrame) {
    Surface s(6, 4, 32);
    Device d(6, 4, 32);
    s.fill(0x11);
    Scene sc;
    sc.rect(sc.batch(context(0)), 0, 0, 6, 4, 0.5f, 0xff0000);
    const float back[3] = {0.2f, 1.0f, 0.0f};  // 51, 255, 0 under any rounding
    TriContext c{};
    c.fBackRed = back[0];
    c.fBackGreen = back[1];
    c.fBackBlue = back[2];
    zyltri_startofframe(&c);
    TriContext bc = sc.subs[0].ctx;
    zyltri_triangles(&bc, 2, sc.subs[0].indices.data(), sc.v.data());
    zyltri_startofframe(&c);  // drops the batch above
    g_callbacks.surface = &s;
    ASSERT_EQ(zyltri_render(&c), 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) ASSERT_EQ(s.at(x, y), 0x33ff00u) << x << "," << y;
    // Out-of-range and NaN channels are clamped, not wrapped.
    const float odd[3] = {-1.0f, 7.5f, std::numeric_limits<float>::quiet_NaN()};
    ASSERT_EQ(drawFrame(s, {}, odd), 0);
    EXPECT_EQ(s.at(2, 2), 0x00ff00u);
}

TEST_F(Frames, TrianglesCopiesTheContextWhenCalled) {
    Surface s(8, 8, 32);
    Device d(8, 8, 32);
    Scene sc;
    sc.rect(sc.batch(context(0)), 0, 0, 8, 8, 0.5f, 0x0000ff);
    TriContext c{};
    zyltri_startofframe(&c);
    TriContext bc = context(TF_TRANSLUCENT, 0);  // fully clear
    zyltri_triangles(&bc, 2, sc.subs[0].indices.data(), sc.v.data());
    bc.dwFlags = 0;  // changed after the call: must not matter
    bc.nOpacity = 255;
    g_callbacks.surface = &s;
    ASSERT_EQ(zyltri_render(&c), 0);
    EXPECT_EQ(s.at(4, 4), 0u);
}

class Coverage : public ZylTest {};

// Edges through pixel centres: the left and top edges own them, the right
// and bottom ones do not, whatever the winding or the diagonal.
TEST_F(Coverage, TopLeftRuleOnCentredEdges) {
    struct Case {
        const char *name;
        int order[6];
    };
    // Corners 0..3 clockwise from the top left.
    const Case cases[] = {
        {"diagonal 0-2, one winding", {0, 1, 2, 0, 2, 3}},
        {"diagonal 0-2, other winding", {2, 1, 0, 3, 2, 0}},
        {"diagonal 1-3, one winding", {0, 1, 3, 1, 2, 3}},
        {"diagonal 1-3, other winding", {3, 1, 0, 3, 2, 1}},
    };
    for (const Case &cs : cases) {
        SCOPED_TRACE(cs.name);
        Surface s(8, 8, 32);
        Device d(8, 8, 32);
        std::vector<TriVertex> v = {vtx(1.5f, 1.5f, 0.5f, 0xffffff), vtx(5.5f, 1.5f, 0.5f, 0xffffff),
                                    vtx(5.5f, 5.5f, 0.5f, 0xffffff), vtx(1.5f, 5.5f, 0.5f, 0xffffff)};
        Submission b{context(TF_TRANSLUCENT, 128), {cs.order, cs.order + 6}, &v};
        ASSERT_EQ(drawFrame(s, {b}, kBlack), 0);
        EXPECT_EQ(coverage(s, 0), maskOfRect(8, 8, 1, 1, 5, 5));
        // Translucent, so a pixel drawn twice along the diagonal would show.
        uint32_t once = s.at(1, 1);
        for (int y = 1; y < 5; ++y)
            for (int x = 1; x < 5; ++x) EXPECT_EQ(s.at(x, y), once) << x << "," << y;
    }
}

TEST_F(Coverage, TrianglesBetweenCentresAndDegenerateOnesDrawNothing) {
    Surface s(8, 8, 32);
    Device d(8, 8, 32);
    Scene sc;
    Submission &b = sc.batch(context(0));
    sc.tri(b, vtx(1.1f, 1.1f, .5f, 0xffffff), vtx(1.9f, 1.1f, .5f, 0xffffff), vtx(1.5f, 1.4f, .5f, 0xffffff));
    sc.tri(b, vtx(0, 0, .5f, 0xffffff), vtx(8, 8, .5f, 0xffffff), vtx(4, 4, .5f, 0xffffff));  // a line
    sc.tri(b, vtx(3, 3, .5f, 0xffffff), vtx(3, 3, .5f, 0xffffff), vtx(3, 3, .5f, 0xffffff));  // a point
    ASSERT_EQ(drawFrame(s, sc.subs, kBlack), 0);
    EXPECT_EQ(coverage(s, 0), maskOfRect(8, 8, 0, 0, 0, 0));
}

// A translucent fan and grid of shared-edge triangles over a rectangle:
// every pixel inside is blended exactly once, none twice, none missed.
TEST_F(Coverage, SharedEdgesBlendEveryPixelOnce) {
    const int W = 64, H = 48;
    Surface s(W, H, 32);
    Device d(W, H, 32);
    Scene sc;
    Submission &b = sc.batch(context(TF_TRANSLUCENT, 128));
    std::mt19937 rng(7);
    // A grid of 8 x 6 cells with jittered inner points, each cell split on
    // alternating diagonals...
    const int GX = 8, GY = 6;
    const float x0 = 3.25f, y0 = 2.75f, x1 = 60.5f, y1 = 45.0f;
    std::vector<uint32_t> id((GX + 1) * (GY + 1));
    for (int j = 0; j <= GY; ++j)
        for (int i = 0; i <= GX; ++i) {
            float x = x0 + (x1 - x0) * i / GX, y = y0 + (y1 - y0) * j / GY;
            if (i > 0 && i < GX && j > 0 && j < GY) {
                x += (float)((int)(rng() % 61) - 30) / 16.0f;
                y += (float)((int)(rng() % 61) - 30) / 16.0f;
            }
            x = std::round(x * 16) / 16;  // on the 1/16 grid the reference snaps exactly
            y = std::round(y * 16) / 16;
            id[j * (GX + 1) + i] = (uint32_t)sc.v.size();
            sc.v.push_back(vtx(x, y, 0.5f, 0xffffff));
        }
    for (int j = 0; j < GY; ++j)
        for (int i = 0; i < GX; ++i) {
            uint32_t a = id[j * (GX + 1) + i], c = id[j * (GX + 1) + i + 1], e = id[(j + 1) * (GX + 1) + i + 1],
                     f = id[(j + 1) * (GX + 1) + i];
            if ((i + j) & 1)
                for (uint32_t k : {a, c, e, a, e, f}) b.indices.push_back(k);
            else
                for (uint32_t k : {a, c, f, c, e, f}) b.indices.push_back(k);
        }
    ASSERT_EQ(drawFrame(s, sc.subs, kBlack), 0);
    std::vector<zylref::Pixel> ref = zylref::render(referenceFrame(s, sc.subs, kBlack));
    uint32_t once = 0;
    int inside = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            uint32_t got = s.at(x, y);
            if (ref[(size_t)y * W + x].nFragments == 0) {
                ASSERT_EQ(got, 0u) << "outside " << x << "," << y;
                continue;
            }
            ASSERT_EQ(ref[(size_t)y * W + x].nFragments, 1) << "reference sees overlap at " << x << "," << y;
            if (!inside++) once = got;
            ASSERT_EQ(got, once) << "pixel " << x << "," << y;
        }
    EXPECT_NEAR(red(once), 128, 1);
    EXPECT_EQ(once & 0xffffff, (once >> 16 & 255) * 0x010101u);

    // The fan: all triangles share the centre vertex.
    Scene fs;
    Submission &fb = fs.batch(context(TF_TRANSLUCENT, 128));
    const int N = 40;
    fs.v.push_back(vtx(30.5f, 24.5f, 0.5f, 0xffffff));  // the centre on a pixel centre
    for (int k = 0; k < N; ++k) {
        double a = 2 * 3.14159265358979 * k / N;
        fs.v.push_back(vtx(std::round((30.5 + 25 * std::cos(a)) * 16) / 16,
                           std::round((24.5 + 20 * std::sin(a)) * 16) / 16, 0.5f, 0xffffff));
    }
    for (int k = 0; k < N; ++k)
        for (uint32_t i : {0u, (uint32_t)(1 + k), (uint32_t)(1 + (k + 1) % N)}) fb.indices.push_back(i);
    ASSERT_EQ(drawFrame(s, fs.subs, kBlack), 0);
    ref = zylref::render(referenceFrame(s, fs.subs, kBlack));
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            bool in = ref[(size_t)y * W + x].nFragments > 0;
            ASSERT_EQ(s.at(x, y), in ? once : 0u) << "fan pixel " << x << "," << y;
        }
    EXPECT_TRUE(s.guardsIntact());
}

class Depth : public ZylTest {};

TEST_F(Depth, NearerWinsInEitherOrderAndTiesKeepTheFirst) {
    struct Case {
        float firstInv, secondInv;
        uint32_t want;
    };
    const Case cases[] = {
        {0.25f, 0.5f, 0x00ff00},  // second nearer
        {0.5f, 0.25f, 0xff0000},  // first nearer
        {0.5f, 0.5f, 0xff0000},   // equal: the second does not pass
    };
    for (const Case &cs : cases) {
        Surface s(8, 8, 32);
        Device d(8, 8, 32);
        Scene sc;
        sc.rect(sc.batch(context(0)), 0, 0, 8, 8, cs.firstInv, 0xff0000);
        sc.rect(sc.batch(context(TF_GOURAUD)), 2, 2, 6, 6, cs.secondInv, 0x00ff00);
        ASSERT_EQ(drawFrame(s, sc.subs, kBlack), 0);
        EXPECT_EQ(s.at(3, 3), cs.want) << cs.firstInv << " then " << cs.secondInv;
        EXPECT_EQ(s.at(0, 0), 0xff0000u);
    }
}

TEST_F(Depth, InterpolatedAcrossTheTriangleAndClearedEachFrame) {
    const int W = 16, H = 4;
    Surface s(W, H, 32);
    Device d(W, H, 32);
    Scene sc;
    // A flat red layer at 0.5 and a green one rising from 0.25 to 0.75 across
    // x = 0..16: green is nearer exactly right of x = 8.
    sc.rect(sc.batch(context(0)), 0, 0, 16, 4, 0.5f, 0xff0000);
    Submission &g = sc.batch(context(0));
    uint32_t n = (uint32_t)sc.v.size();
    sc.v.push_back(vtx(0, 0, 0.25f, 0x00ff00));
    sc.v.push_back(vtx(16, 0, 0.75f, 0x00ff00));
    sc.v.push_back(vtx(16, 4, 0.75f, 0x00ff00));
    sc.v.push_back(vtx(0, 4, 0.25f, 0x00ff00));
    for (uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u}) g.indices.push_back(n + k);
    ASSERT_EQ(drawFrame(s, sc.subs, kBlack), 0);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) EXPECT_EQ(s.at(x, y), x < 8 ? 0xff0000u : 0x00ff00u) << x << "," << y;
    // Next frame: only the far green layer; depth must start from 0 again.
    std::vector<Submission> second{sc.subs[1]};
    ASSERT_EQ(drawFrame(s, second, kBlack), 0);
    for (int x = 0; x < W; ++x) EXPECT_EQ(s.at(x, 1), 0x00ff00u) << x;
}

class Colour : public ZylTest {};

TEST_F(Colour, FlatTakesTheFirstVertexGouraudInterpolates) {
    const int W = 32, H = 32;
    Surface s(W, H, 32);
    Device d(W, H, 32);
    const TriVertex A = vtx(2, 2, .5f, 0x102030), B = vtx(30, 4, .5f, 0xff0000), C = vtx(6, 30, .5f, 0x00ff80);
    struct Case {
        uint32_t flags;
        TriVertex p, q, r;
        uint32_t flat;
    };
    const Case cases[] = {
        {0, A, B, C, 0x102030},   {0, B, C, A, 0xff0000},   {0, C, A, B, 0x00ff80},
        {TF_GOURAUD, A, B, C, 0}, {TF_GOURAUD, C, A, B, 0},
    };
    for (const Case &cs : cases) {
        Scene sc;
        sc.tri(sc.batch(context(cs.flags)), cs.p, cs.q, cs.r);
        ASSERT_EQ(drawFrame(s, sc.subs, kBlack), 0);
        Comparison c = compareWithReference(s, sc.subs, kBlack, 1);
        EXPECT_EQ(c.nMismatches, 0) << (cs.flags ? "gouraud" : "flat") << c.first;
        if (!cs.flags) {
            EXPECT_EQ(s.at(10, 10), cs.flat);
        }
    }
    // Gouraud over equal vertex colours stays exactly that colour.
    Scene sc;
    sc.rect(sc.batch(context(TF_GOURAUD)), 0.3f, 0.7f, 31.1f, 30.9f, 0.5f, 0xfe01c3);
    ASSERT_EQ(drawFrame(s, sc.subs, kBlack), 0);
    for (int y = 1; y < 30; ++y)
        for (int x = 1; x < 30; ++x) ASSERT_EQ(s.at(x, y), 0xfe01c3u) << x << "," << y;
}

// A batch colour gives exactly the picture of vertex colours multiplied by
// it beforehand, flat, Gouraud and textured alike; white changes nothing.
TEST_F(Colour, BatchColourMultipliesEveryVertexColour) {
    const int W = 48, H = 32;
    Surface tinted(W, H, 32), premultiplied(W, H, 32);
    Device d(W, H, 32);
    Texture tex(0, randomTexels(7));
    auto times = [](uint32_t c, uint32_t k) {
        uint32_t out = 0;
        for (int shift = 0; shift <= 16; shift += 8)
            out |= (((c >> shift & 255) * (k >> shift & 255) + 127) / 255) << shift;
        return out;
    };
    const TriVertex A = vtx(2, 2, .5f, 0x102030), B = vtx(30, 4, .4f, 0xff80fe), C = vtx(6, 30, .6f, 0x00ff80);
    for (uint32_t k : {0xFFFFFFu, 0xFF0000u, 0x80C040u, 0x010203u, 0u}) {
        for (uint32_t flags : {0u, uint32_t(TF_GOURAUD), uint32_t(TF_GOURAUD | TF_TEXTURED)}) {
            Scene a, b;
            TriContext withColour = context(flags | TF_BATCH_COLOUR, 255, 0, 0, tex.handle);
            withColour.dwBatchColour = k;
            a.tri(a.batch(withColour), A, B, C);
            a.rect(a.batch(withColour), 20, 10, 46, 30, .5f, 0xc0a080, 0, 0, 1, 1);
            TriVertex pa = A, pb = B, pc = C;
            pa.dwColour = times(A.dwColour, k);
            pb.dwColour = times(B.dwColour, k);
            pc.dwColour = times(C.dwColour, k);
            TriContext plain = context(flags, 255, 0, 0, tex.handle);
            b.tri(b.batch(plain), pa, pb, pc);
            b.rect(b.batch(plain), 20, 10, 46, 30, .5f, times(0xc0a080, k), 0, 0, 1, 1);
            ASSERT_EQ(drawFrame(tinted, a.subs, kBlack), 0);
            ASSERT_EQ(drawFrame(premultiplied, b.subs, kBlack), 0);
            EXPECT_EQ(tinted.mem, premultiplied.mem) << std::hex << k << " flags " << flags;
        }
    }
}

class Textures : public ZylTest {};

// One texel per pixel: pixel (x, y) samples texel column x, row y, also
// after a whole number of wraps in either direction.
TEST_F(Textures, PointSamplingMapsTexelsAndWraps) {
    const int W = 16, H = 16;
    Surface s(W, H, 32);
    Device d(W, H, 32);
    Texture t(0, randomTexels(1));
    ASSERT_NE(t.handle, 0);
    const uint8_t *tx = t.ref.rgba.data();
    for (float shift : {0.0f, 1.0f, -2.0f, 3.0f}) {
        Scene sc;
        sc.rect(sc.batch(context(TF_TEXTURED, 255, 0, 0, t.handle)), 0, 0, 16, 16, 0.5f, 0xffffff, shift, shift + 0.0f,
                shift + 16 / 256.0f, shift + 16 / 256.0f);
        ASSERT_EQ(drawFrame(s, sc.subs, kBlack), 0);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const uint8_t *p = tx + 4 * (256 * y + x);
                ASSERT_EQ(s.at(x, y), (uint32_t)(p[0] << 16 | p[1] << 8 | p[2])) << x << "," << y << " shift " << shift;
            }
    }
    // Across the wrap: u from 248/256 to 264/256 runs through columns 248..255, 0..7.
    Scene sc;
    sc.rect(sc.batch(context(TF_TEXTURED, 255, 0, 0, t.handle)), 0, 0, 16, 16, 0.5f, 0xffffff, 248 / 256.0f,
            248 / 256.0f, 264 / 256.0f, 264 / 256.0f);
    ASSERT_EQ(drawFrame(s, sc.subs, kBlack), 0);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const uint8_t *p = tx + 4 * (256 * ((248 + y) & 255) + ((248 + x) & 255));
            ASSERT_EQ(s.at(x, y), (uint32_t)(p[0] << 16 | p[1] << 8 | p[2])) << x << "," << y;
        }
}

TEST_F(Textures, ModulatedByVertexColourAndBilinearAtHalfTexels) {
    const int W = 16, H = 16;
    Surface s(W, H, 32);
    Device d(W, H, 32);
    Texture t(0, randomTexels(2));
    struct Case {
        const char *name;
        uint32_t flags;
        int filter;
        float offset;
        uint32_t colour;
    };
    const Case cases[] = {
        {"point, modulated", TF_TEXTURED, 0, 0, 0x80ff40},
        {"bilinear on texel centres", TF_TEXTURED | TF_BILINEAR, 0, 0, 0xffffff},
        {"bilinear by filter mode, half texel", TF_TEXTURED, 2, 0.5f, 0xffffff},
        {"bilinear, half texel, across the wrap", TF_TEXTURED | TF_BILINEAR, 2, 255.5f, 0xc08040},
    };
    for (const Case &cs : cases) {
        SCOPED_TRACE(cs.name);
        Scene sc;
        float u0 = cs.offset / 256.0f, u1 = (cs.offset + 16) / 256.0f;
        sc.rect(sc.batch(context(cs.flags | TF_GOURAUD, 255, 0, cs.filter, t.handle), &t.ref), 0, 0, 16, 16, 0.5f,
                cs.colour, u0, u0, u1, u1);
        ASSERT_EQ(drawFrame(s, sc.subs, kBlack), 0);
        Comparison c = compareWithReference(s, sc.subs, kBlack, 1);
        EXPECT_EQ(c.nMismatches, 0) << c.first;
        EXPECT_EQ(c.nDontCare, 0);
    }
}

// Perspective: with depth 1 on the left and 4 on the right, the middle of
// the screen shows u = 0.2, not the linear 0.5.
TEST_F(Textures, PerspectiveCorrect) {
    const int W = 64, H = 4;
    Surface s(W, H, 32);
    Device d(W, H, 32);
    std::vector<uint8_t> ramp(256 * 256 * 4);
    for (int r = 0; r < 256; ++r)
        for (int c = 0; c < 256; ++c) {
            uint8_t *p = &ramp[4 * (256 * r + c)];
            p[0] = (uint8_t)c;
            p[1] = p[2] = 0;
            p[3] = 255;
        }
    Texture t(0, ramp);
    Scene sc;
    Submission &b = sc.batch(context(TF_TEXTURED, 255, 0, 0, t.handle), &t.ref);
    sc.v = {vtx(0, 0, 1.0f, 0xffffff, 0, 0), vtx(64, 0, 0.25f, 0xffffff, 255 / 256.0f, 0),
            vtx(64, 4, 0.25f, 0xffffff, 255 / 256.0f, 0), vtx(0, 4, 1.0f, 0xffffff, 0, 0)};
    b.indices = {0, 1, 2, 0, 2, 3};
    ASSERT_EQ(drawFrame(s, sc.subs, kBlack), 0);
    // At x = 32 (centre 32.5): u = 0.2050 * 255/256 -> column 52.
    EXPECT_NEAR(red(s.at(32, 1)), 52, 1);
    Comparison c = compareWithReference(s, sc.subs, kBlack, 0);
    EXPECT_EQ(c.nMismatches, 0) << c.first;
}

TEST_F(Textures, BadHandlesCopiedTexelsAndDeletedTextures) {
    const int W = 8, H = 8;
    Surface s(W, H, 32);
    Device d(W, H, 32);
    std::vector<uint8_t> red(256 * 256 * 4);
    for (size_t i = 0; i < red.size(); i += 4) red[i] = 255, red[i + 3] = 255;
    TextureMap m{{'I', 'M', 'A', 'P'}, 256, 256, red.data()};
    TextureHandle h = zyl_create_texture(0, 3, 1, 0, &m, nullptr);
    ASSERT_NE(h, 0);
    std::fill(red.begin(), red.end(), 0);  // the library kept its own copy
    auto draw = [&](TextureHandle th) {
        Scene sc;
        sc.rect(sc.batch(context(TF_TEXTURED, 255, 0, 0, th)), 0, 0, 8, 8, 0.5f, 0x00ff00);
        EXPECT_EQ(drawFrame(s, sc.subs, kBlack), 0);
        return s.at(4, 4);
    };
    EXPECT_EQ(draw(h), 0x000000u) << "red texel x green vertex colour";
    EXPECT_EQ(draw(0), 0x00ff00u);
    EXPECT_EQ(draw(h + 1000), 0x00ff00u);
    EXPECT_EQ(draw(-5), 0x00ff00u);
    zyl_delete_texture(h);
    EXPECT_EQ(draw(h), 0x00ff00u) << "a deleted texture draws untextured";
    zyl_delete_texture(h);  // twice, and unknown handles, are ignored
    zyl_delete_texture(987654);
    EXPECT_TRUE(s.guardsIntact());
}

class Blending : public ZylTest {};

TEST_F(Blending, OpacityAndTexelAlpha) {
    const int W = 4, H = 4;
    Surface s(W, H, 32);
    Device d(W, H, 32);
    auto solid = [](uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
        std::vector<uint8_t> t(256 * 256 * 4);
        for (size_t i = 0; i < t.size(); i += 4) t[i] = r, t[i + 1] = g, t[i + 2] = b, t[i + 3] = a;
        return t;
    };
    // Texel alpha is a transparency: 191 leaves an opacity of 64.
    Texture alpha64(3, solid(255, 255, 255, 191)), opaque3(3, solid(255, 255, 255, 0)),
        ignored(0, solid(255, 255, 255, 191)), clear3(3, solid(255, 255, 255, 255));
    struct Case {
        const char *name;
        uint32_t flags;
        int opacity;
        TextureHandle tex;
        int want;
    };
    // White over a background of 0.2 (51): out = 255 a + 51 (1 - a).
    const Case cases[] = {
        {"opacity 128", TF_TRANSLUCENT, 128, 0, 153},
        {"opacity 0", TF_TRANSLUCENT, 0, 0, 51},
        {"opacity 255", TF_TRANSLUCENT, 255, 0, 255},
        {"texel opacity 64", TF_TEXTURED, 255, alpha64.handle, 102},
        {"texel opacity 64 and opacity 128", TF_TEXTURED | TF_TRANSLUCENT, 128, alpha64.handle, 77},
        {"texel alpha 0 is opaque", TF_TEXTURED, 255, opaque3.handle, 255},
        {"texel alpha 255 is clear", TF_TEXTURED, 255, clear3.handle, 51},
        {"kind 0 ignores alpha", TF_TEXTURED, 255, ignored.handle, 255},
    };
    const float back[3] = {0.2f, 0.2f, 0.2f};
    for (const Case &cs : cases) {
        Scene sc;
        sc.rect(sc.batch(context(cs.flags, cs.opacity, 0, 0, cs.tex)), 0, 0, 4, 4, 0.5f, 0xffffff);
        ASSERT_EQ(drawFrame(s, sc.subs, back), 0);
        EXPECT_NEAR(red(s.at(1, 1)), cs.want, 1) << cs.name;
    }
}

// Translucent layers come out back to front whatever the submission order;
// opaque batches are drawn first even when submitted last.
// Many translucent layers in one tile, at a few depths shared by many of
// them: the order must still be farthest first with ties in submission order
// (long tile lists take another sorting path than short ones). At opacity
// 255 each layer replaces what is below it, so every column must show the
// last layer drawn there, exactly.
TEST_F(Blending, ManyLayersInOneTileKeepTheirOrder) {
    const int W = 16, H = 8, N = 150;
    Surface s(W, H, 32);
    Device d(W, H, 32);
    Scene sc;
    const float depths[] = {0.2f, 0.7f, 0.45f, 0.7f, 0.2f, 0.9f, 0.45f};
    uint32_t colour[N];
    int width[N];
    for (int i = 0; i < N; ++i) {
        colour[i] = (uint32_t)(i * 53 & 255) << 16 | (uint32_t)(255 - (i * 29 & 255)) << 8 | (uint32_t)(i * 97 & 255);
        width[i] = 1 + (i * 7) % W;
        sc.rect(sc.batch(context(TF_TRANSLUCENT, 255)), 0, 0, (float)width[i], H, depths[i % 7], colour[i]);
    }
    ASSERT_EQ(drawFrame(s, sc.subs, kBlack), 0);
    for (int x = 0; x < W; ++x) {
        int last = -1;
        for (int i = 0; i < N; ++i)
            if (x < width[i] && (last < 0 || depths[i % 7] >= depths[last % 7])) last = i;
        ASSERT_GE(last, 0);
        EXPECT_EQ(s.at(x, 3) & 0xFFFFFF, colour[last]) << "column " << x;
    }
}

// More layers than a pixel keeps, submitted in a shuffled order: with
// depths that agree with the triangles' means, every layer blends in depth
// order, exactly as one after another.
TEST_F(Blending, MoreLayersThanKeptStillBlendFarthestFirst) {
    const int W = 24, H = 8, N = 9;
    Surface s(W, H, 32);
    Device d(W, H, 32);
    Scene sc;
    const int order[N] = {4, 0, 7, 2, 8, 5, 1, 3, 6};
    for (int i : order)
        sc.rect(sc.batch(context(TF_TRANSLUCENT, 60 + 20 * i)), 0, 0, W, H, 0.1f + 0.05f * (float)i,
                0x1c2838u * (uint32_t)(i + 1) ^ 0x00ff00u * (uint32_t)(i & 1));
    ASSERT_EQ(drawFrame(s, sc.subs, kBlack), 0);
    int want[3] = {0, 0, 0};
    for (int i = 0; i < N; ++i)
        for (int ch = 0; ch < 3; ++ch) {
            uint32_t colour = 0x1c2838u * (uint32_t)(i + 1) ^ 0x00ff00u * (uint32_t)(i & 1);
            int src = (int)(colour >> (16 - 8 * ch) & 255), a = 60 + 20 * i;
            want[ch] = (src * a + want[ch] * (255 - a) + 127) / 255;
        }
    for (int x = 0; x < W; x += 5) EXPECT_EQ(s.at(x, 3), encode(32, want[0], want[1], want[2])) << "column " << x;
}

TEST_F(Blending, BackToFrontAfterOpaqueWithoutDepthWrites) {
    const int W = 16, H = 8;
    Surface s(W, H, 32);
    Device d(W, H, 32);
    Scene sc;
    sc.rect(sc.batch(context(TF_TRANSLUCENT, 128)), 0, 0, 16, 8, 0.9f, 0xff0000);  // nearest, submitted first
    sc.rect(sc.batch(context(TF_TRANSLUCENT, 128)), 0, 0, 16, 8, 0.6f, 0x00ff00);
    sc.rect(sc.batch(context(0)), 8, 0, 16, 8, 0.7f, 0x0000ff);  // opaque between them, right half
    sc.rect(sc.batch(context(0)), 0, 0, 8, 8, 0.3f, 0x000000);   // opaque behind all, left half
    ASSERT_EQ(drawFrame(s, sc.subs, kBlack), 0);
    // Left: black, then green at 0.5, then red at 0.5 -> (128, 64, 0).
    uint32_t left = s.at(2, 2);
    EXPECT_NEAR(red(left), 128, 1);
    EXPECT_NEAR((int)(left >> 8 & 255), 64, 2);
    EXPECT_EQ(left & 255, 0u);
    // Right: green is behind the opaque blue; red blends over blue.
    uint32_t right = s.at(12, 2);
    EXPECT_NEAR(red(right), 128, 1);
    EXPECT_EQ(right >> 8 & 255, 0u);
    EXPECT_NEAR((int)(right & 255), 127, 1);
    Comparison c = compareWithReference(s, sc.subs, kBlack, 1);
    EXPECT_EQ(c.nMismatches, 0) << c.first;

    // A translucent ramp that crosses a flat translucent layer but sorts
    // before it by mean depth: each pixel blends the two in its own depth
    // order, and the layer is not rejected by a depth write of the ramp.
    Scene nw;
    Submission &ramp = nw.batch(context(TF_TRANSLUCENT, 128));
    nw.v = {vtx(0, 0, 0.1f, 0xff0000), vtx(16, 0, 0.8f, 0xff0000), vtx(16, 8, 0.8f, 0xff0000),
            vtx(0, 8, 0.1f, 0xff0000)};
    // Mean depths (0.1 + 0.8 + 0.8) / 3 = 0.57 and (0.1 + 0.8 + 0.1) / 3 = 0.33.
    ramp.indices = {0, 1, 2, 0, 2, 3};
    nw.rect(nw.batch(context(TF_TRANSLUCENT, 128)), 0, 0, 16, 8, 0.6f, 0x00ff00);
    ASSERT_EQ(drawFrame(s, nw.subs, kBlack), 0);
    uint32_t nearRamp = s.at(14, 6), farRamp = s.at(2, 6);  // ramp about 0.75 and 0.16 there
    EXPECT_NEAR(red(nearRamp), 128, 1);
    EXPECT_NEAR((int)(nearRamp >> 8 & 255), 64, 1);
    EXPECT_NEAR(red(farRamp), 64, 1);
    EXPECT_NEAR((int)(farRamp >> 8 & 255), 128, 1);
    c = compareWithReference(s, nw.subs, kBlack, 1);
    EXPECT_EQ(c.nMismatches, 0) << c.first;
}

// Equal mean depths keep the submission order, across batches too.
TEST_F(Blending, EqualMeansKeepSubmissionOrder) {
    Surface s(4, 4, 32);
    Device d(4, 4, 32);
    for (bool redFirst : {true, false}) {
        Scene sc;
        sc.rect(sc.batch(context(TF_TRANSLUCENT, 128)), 0, 0, 4, 4, 0.5f, redFirst ? 0xff0000 : 0x00ff00);
        sc.rect(sc.batch(context(TF_TRANSLUCENT, 128)), 0, 0, 4, 4, 0.5f, redFirst ? 0x00ff00 : 0xff0000);
        ASSERT_EQ(drawFrame(s, sc.subs, kBlack), 0);
        uint32_t p = s.at(1, 1);
        int r = red(p), g = (int)(p >> 8 & 255);
        // The later one is on top: 128 of it, 64 of the earlier one.
        EXPECT_NEAR(redFirst ? g : r, 128, 1);
        EXPECT_NEAR(redFirst ? r : g, 64, 1);
    }
}

// Mean inverse depths below zero, at zero and above, submitted out of
// order: each layer's far corner has a large negative fInvDepth, while the
// pixels judged, near the other two corners, are in front of the cleared
// depth. Farthest first means -0.4, -0.2, 0, 0.3, whatever the signs.
TEST_F(Blending, NegativeAndZeroMeansSortFarthestFirst) {
    const int W = 8, H = 8;
    Surface s(W, H, 32);
    Device d(W, H, 32);
    struct Layer {
        double mean;
        uint32_t colour;
        int opacity;
    };
    const Layer layers[] = {
        {0.0, 0x00ff00, 100},
        {-0.2, 0xff0000, 150},
        {0.3, 0x0000ff, 90},
        {-0.4, 0xffffff, 200},
    };
    Scene sc;
    for (const Layer &l : layers) {
        // Corners 1 and 2 at 1, corner 0 far to the left taking the rest of
        // the mean: fInvDepth at x = 4 is about 0.95.
        float far = (float)(3 * l.mean - 2);
        sc.tri(sc.batch(context(TF_TRANSLUCENT, l.opacity)), vtx(-200, 4, far, l.colour), vtx(8, -200, 1, l.colour),
               vtx(8, 200, 1, l.colour));
    }
    ASSERT_EQ(drawFrame(s, sc.subs, kBlack), 0);
    int want[3] = {0, 0, 0};
    for (int i : {3, 1, 0, 2})
        for (int ch = 0; ch < 3; ++ch) {
            int src = (int)(layers[i].colour >> (16 - 8 * ch) & 255), a = layers[i].opacity;
            want[ch] = (src * a + want[ch] * (255 - a) + 127) / 255;
        }
    for (int y = 2; y < 6; ++y)
        for (int x = 3; x < 8; ++x)
            EXPECT_EQ(s.at(x, y), encode(32, want[0], want[1], want[2])) << "(" << x << "," << y << ")";
}

class Formats : public ZylTest {};

TEST_F(Formats, EachFormatsBitsAndBytes) {
    struct Case {
        int bpp;
        uint32_t colour;
        std::vector<uint8_t> bytes;
    };
    // 0x40 and 0x80 convert the same under truncation and rounding.
    const Case cases[] = {
        {15, 0xff4080, {0x10, 0x7d}},  // 0 11111 01000 10000
        {16, 0xff4080, {0x10, 0xfa}},  // 11111 010000 10000
        {16, 0x0080ff, {0x1f, 0x04}},  // 00000 100000 11111
        {24, 0x123456, {0x56, 0x34, 0x12}}, {32, 0x123456, {0x56, 0x34, 0x12}},
    };
    for (const Case &cs : cases) {
        SCOPED_TRACE(cs.bpp);
        const int W = 5, H = 3;
        Surface s(W, H, cs.bpp, 7);
        Device d(W, H, cs.bpp);
        Scene sc;
        sc.rect(sc.batch(context(0)), 1, 0, 5, 3, 0.5f, cs.colour);
        const float back[3] = {1.0f, 0.0f, 1.0f};
        ASSERT_EQ(drawFrame(s, sc.subs, back), 0);
        for (int y = 0; y < H; ++y) {
            const uint8_t *row = s.bits() + (size_t)y * s.nPitch;
            for (int x = 1; x < W; ++x)
                for (size_t k = 0; k < cs.bytes.size(); ++k) {
                    uint8_t got = row[x * zylref::bytesPerPixel(cs.bpp) + k];
                    if (cs.bpp == 15 && k == 1) got &= 0x7f;
                    ASSERT_EQ(got, cs.bytes[k]) << x << "," << y << " byte " << k;
                }
            EXPECT_EQ(s.at(0, y), encode(cs.bpp, 255, 0, 255));
        }
        EXPECT_TRUE(s.guardsIntact()) << "wrote outside width x height or beyond the pitch";
    }
}

class Clipping : public ZylTest {};

// Triangles that run past every edge draw exactly their visible part.
TEST_F(Clipping, AtEveryEdgeAndFormat) {
    for (int bpp : {15, 16, 24, 32}) {
        SCOPED_TRACE(bpp);
        const int W = 37, H = 23;
        Surface s(W, H, bpp, 3);
        Device d(W, H, bpp);
        Scene sc;
        Submission &b = sc.batch(context(TF_GOURAUD));
        sc.tri(b, vtx(-20.5f, -10, .5f, 0xff0000), vtx(30, 5, .5f, 0x00ff00), vtx(4, 40.25f, .5f, 0x0000ff));
        sc.tri(b, vtx(20, -30, .6f, 0xffffff), vtx(60, 10, .6f, 0x808080), vtx(25, 12, .6f, 0x404040));
        sc.tri(b, vtx(-5, 20, .7f, 0x00ffff), vtx(50, 18, .7f, 0xff00ff), vtx(30, 60, .7f, 0xffff00));
        sc.rect(sc.batch(context(0)), -100, -100, 200, 1.5f, 0.2f, 0x804000);
        ASSERT_EQ(drawFrame(s, sc.subs, kBlack), 0);
        Comparison c = compareWithReference(s, sc.subs, kBlack, 1);
        EXPECT_EQ(c.nMismatches, 0) << c.first;
        EXPECT_TRUE(s.guardsIntact());
    }
}

class Culling : public ZylTest {};

// The renderer hands the model's faces over as (c, b, a): a closed model
// seen from outside looks the same with culling on as off. Turned inside
// out, culling keeps exactly the far faces; a translucent cube shows
// whether the near ones were culled too.
TEST_F(Culling, ClosedCubeSameWithAndWithoutCulling) {
    const int W = 96, H = 72;
    Surface on(W, H, 32), off(W, H, 32);
    Device d(W, H, 32);
    for (float yaw : {0.3f, 1.2f, 2.5f, 4.0f}) {
        SCOPED_TRACE(yaw);
        zylscene::Scene cube = zylscene::cube(W, H, 0.5f, yaw, 24.0f);
        for (TriVertex &v : cube.vertices) {  // on the grid the reference snaps exactly
            v.fScreenX = std::round(v.fScreenX * 16) / 16;
            v.fScreenY = std::round(v.fScreenY * 16) / 16;
        }
        auto draw = [&](Surface &s, uint32_t flags, int cull, bool reversed) {
            std::vector<uint32_t> idx = cube.batches[0].indices;
            if (reversed)
                for (size_t i = 0; i < idx.size(); i += 3) std::swap(idx[i], idx[i + 2]);
            std::vector<Submission> subs{Submission{context(flags, 128, cull), idx, &cube.vertices}};
            EXPECT_EQ(drawFrame(s, subs, kBlack), 0);
            Comparison c = compareWithReference(s, subs, kBlack, 1);
            EXPECT_EQ(c.nMismatches, 0) << "flags " << flags << " cull " << cull << (reversed ? " reversed" : "")
                                        << c.first;
        };
        draw(on, TF_GOURAUD, 1, false);
        draw(off, TF_GOURAUD, 0, false);
        // Same pixels covered; colours equal but for depth ties right on the
        // silhouette, where a back face meets a front one.
        int drawn = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                uint32_t a = on.at(x, y), b = off.at(x, y);
                ASSERT_EQ(a != 0, b != 0) << x << "," << y;
                for (int ch = 0; ch < 3; ++ch)
                    ASSERT_NEAR(zylref::channelOf(32, a, ch), zylref::channelOf(32, b, ch), 8) << x << "," << y;
                drawn += a != 0;
            }
        EXPECT_GT(drawn, 500);
        draw(on, TF_GOURAUD, 1, true);
        int same = 0, covered = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                covered += on.at(x, y) != 0;
                same += on.at(x, y) == off.at(x, y);
            }
        EXPECT_EQ(covered, drawn) << "the far faces fill the same silhouette";
        EXPECT_LT(same, W * H - drawn / 2) << "inside out, the far faces must show";
        draw(on, TF_GOURAUD | TF_TRANSLUCENT, 1, false);
        draw(off, TF_GOURAUD | TF_TRANSLUCENT, 0, false);
    }
}

}  // namespace
