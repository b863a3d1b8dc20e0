// Translucent surfaces in their order at each pixel: pictures without two
// translucent surfaces on a pixel as they always were, a thin pane without a
// seam, crossing quads that cross where their planes meet.
#include "harness.h"

#include <cmath>
#include <cstdio>
#include <string>

using namespace zyltest;
using zylref::encode;

namespace {

const float kGrey[3] = {0.2f, 0.3f, 0.4f};

struct Scene {
    std::vector<TriVertex> v;
    std::vector<Submission> subs;
    Scene() { subs.reserve(16); }
    Scene(const Scene &) = delete;  // batches point at v
    Submission &batch(const TriContext &c) {
        subs.push_back(Submission{c, {}, &v, nullptr});
        return subs.back();
    }
    // Adds a generated scene's vertices and batches with the given flags.
    void add(const zylscene::Scene &g, uint32_t flags, int opacity, int cull) {
        uint32_t base = (uint32_t)v.size();
        v.insert(v.end(), g.vertices.begin(), g.vertices.end());
        for (const zylscene::Batch &b : g.batches) {
            Submission &s = batch(context(flags, opacity, cull));
            for (uint32_t i : b.indices) s.indices.push_back(base + i);
        }
    }
    void quad(Submission &b, TriVertex p0, TriVertex p1, TriVertex p2, TriVertex p3) {
        uint32_t n = (uint32_t)v.size();
        for (const TriVertex &p : {p0, p1, p2, p3}) v.push_back(p);
        for (uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u}) b.indices.push_back(n + k);
    }
};

// FNV-1a of the picture's rows, colour bytes only.
uint64_t pictureHash(const Surface &s) {
    uint64_t h = 1469598103934665603ull;
    for (int y = 0; y < s.nHeight; ++y)
        for (int x = 0; x < s.nWidth; ++x) {
            uint32_t p = s.at(x, y);
            for (int k = 0; k < 4; ++k) h = (h ^ (p >> (8 * k) & 255)) * 1099511628211ull;
        }
    return h;
}

int channel(uint32_t p, int ch) { return (int)(p >> (16 - 8 * ch) & 255); }

uint32_t over(uint32_t dst, uint32_t src, int a) {
    int c[3];
    for (int ch = 0; ch < 3; ++ch) c[ch] = (channel(src, ch) * a + channel(dst, ch) * (255 - a) + 127) / 255;
    return encode(32, c[0], c[1], c[2]);
}

}  // namespace

class Translucency : public ZylTest {};

// A scene where translucent surfaces cross opaque ones and each other's
// outlines but never share a pixel (back faces culled, layers side by side):
// its pictures are the ones the library drew before it ordered fragments
// per pixel, byte for byte (the hashes were taken from that library).
TEST_F(Translucency, PicturesWithoutOverlapStayTheSame) {
    const int W = 200, H = 150;
    Scene sc;
    Submission &back = sc.batch(context(TF_GOURAUD));
    sc.quad(back, vtx(0, 0, 0.02f, 0x203040), vtx(W, 0, 0.02f, 0x804020), vtx(W, H, 0.03f, 0x20a040),
            vtx(0, H, 0.03f, 0x102080));
    // An opaque slab in front of part of the sphere, one behind it.
    Submission &slab = sc.batch(context(0));
    sc.quad(slab, vtx(0, 20, 0.5f, 0x30c0c0), vtx(60, 20, 0.5f, 0x30c0c0), vtx(60, 130, 0.5f, 0x30c0c0),
            vtx(0, 130, 0.5f, 0x30c0c0));
    sc.add(zylscene::sphere(W, H, 3000, zylscene::Shading::Gouraud), TF_GOURAUD | TF_TRANSLUCENT, 110, 1);
    // Two translucent strips beside each other, clear of the sphere, one
    // reaching over the slab.
    Submission &strips = sc.batch(context(TF_TRANSLUCENT, 170));
    sc.quad(strips, vtx(0, 0, 0.6f, 0xff2000), vtx(25, 0, 0.4f, 0xff2000), vtx(25, 18, 0.4f, 0xff2000),
            vtx(0, 18, 0.6f, 0xff2000));
    sc.quad(strips, vtx(25, 0, 0.9f, 0x00ff40), vtx(45, 0, 0.9f, 0x00ff40), vtx(45, 30, 0.9f, 0x00ff40),
            vtx(25, 30, 0.9f, 0x00ff40));
    struct Case {
        int bpp;
        uint64_t hash;
    };
    for (const Case &c : {Case{32, 0xbefc6ac789592a10ull}, Case{16, 0xcba450695dc2cd7eull}}) {
        Surface s(W, H, c.bpp);
        Device d(W, H, c.bpp);
        ASSERT_EQ(drawFrame(s, sc.subs, kGrey), 0);
        EXPECT_EQ(pictureHash(s), c.hash) << c.bpp << " bits: 0x" << std::hex << pictureHash(s);
    }
}

// A thin translucent box in front of an opaque wall, tilted, its front and
// back faces cut along different diagonals (as a box's faces often are), so
// that below the middle a triangle of the front face has a farther mean
// depth than the back face's triangle behind it: every pixel of the pane
// still shows the back face under the front face, with no seam.
TEST_F(Translucency, ThinPaneInFrontOfAWallHasNoSeam) {
    const int W = 96, H = 64;
    Surface s(W, H, 32);
    Device d(W, H, 32);
    Scene sc;
    Submission &wall = sc.batch(context(0));
    sc.quad(wall, vtx(0, 0, 0.1f, 0x2040c0), vtx(W, 0, 0.1f, 0x2040c0), vtx(W, H, 0.1f, 0x2040c0),
            vtx(0, H, 0.1f, 0x2040c0));
    // Depth runs from 0.3 at the left to 0.9 at the right; the back face is
    // 0.02 behind the front face, far less than the change across a triangle.
    auto face = [&](float gap, uint32_t colour, int opacity, bool otherDiagonal) {
        Submission &f = sc.batch(context(TF_TRANSLUCENT, opacity));
        TriVertex c[4] = {vtx(8, 8, 0.3f - gap, colour), vtx(88, 8, 0.9f - gap, colour),
                          vtx(88, 56, 0.9f - gap, colour), vtx(8, 56, 0.3f - gap, colour)};
        if (otherDiagonal)
            sc.quad(f, c[1], c[2], c[3], c[0]);
        else
            sc.quad(f, c[0], c[1], c[2], c[3]);
    };
    face(0.f, 0xffd000, 90, false);    // front
    face(0.02f, 0x00ff60, 140, true);  // back
    ASSERT_EQ(drawFrame(s, sc.subs, kGrey), 0);
    const uint32_t want = over(over(0x2040c0, 0x00ff60, 140), 0xffd000, 90);
    int wrong = 0;
    std::string first;
    for (int y = 8; y < 56; ++y)
        for (int x = 8; x < 88; ++x)
            if (s.at(x, y) != want && !wrong++) first = "(" + std::to_string(x) + "," + std::to_string(y) + ")";
    EXPECT_EQ(wrong, 0) << "pane pixels not back face under front face, first at " << first;
}

// A translucent quad leaning in depth crosses a flat one along the line
// where their depths are equal (x = W / 2, through the middle of both of the
// leaning quad's triangles): on each side the nearer one is blended last, at
// every pixel not within a hair of the line.
TEST_F(Translucency, CrossingQuadsCrossAlongTheirIntersection) {
    const int W = 160, H = 120;
    for (int bpp : {32, 16}) {
        Surface s(W, H, bpp);
        Device d(W, H, bpp);
        Scene sc;
        const uint32_t red = 0xff3010, blue = 0x1040ff;
        const int aRed = 150, aBlue = 120;
        Submission &a = sc.batch(context(TF_TRANSLUCENT, aRed));  // nearer to the right
        sc.quad(a, vtx(0, 0, 0.2f, red), vtx(W, 0, 0.8f, red), vtx(W, H, 0.8f, red), vtx(0, H, 0.2f, red));
        Submission &b = sc.batch(context(TF_TRANSLUCENT, aBlue));
        sc.quad(b, vtx(0, 0, 0.5f, blue), vtx(W, 0, 0.5f, blue), vtx(W, H, 0.5f, blue), vtx(0, H, 0.5f, blue));
        ASSERT_EQ(drawFrame(s, sc.subs, kGrey), 0);
        const uint32_t bg = encode(32, zylref::backgroundByte(kGrey[0]), zylref::backgroundByte(kGrey[1]),
                                   zylref::backgroundByte(kGrey[2]));
        const uint32_t redOnTop = over(over(bg, blue, aBlue), red, aRed);
        const uint32_t blueOnTop = over(over(bg, red, aRed), blue, aBlue);
        auto native = [&](uint32_t c) { return encode(bpp, channel(c, 0), channel(c, 1), channel(c, 2)); };
        int wrong = 0, judged = 0;
        std::string first;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                double side = (x + 0.5) / W - 0.5;  // > 0: red nearer
                if (std::fabs(side) < 1e-3) continue;
                ++judged;
                if (s.at(x, y) != native(side > 0 ? redOnTop : blueOnTop)) {
                    if (!wrong) first = "(" + std::to_string(x) + "," + std::to_string(y) + ")";
                    ++wrong;
                }
            }
        EXPECT_GT(judged, W * H * 9 / 10);
        EXPECT_EQ(wrong, 0) << bpp << " bits, first at " << first;
    }
}
