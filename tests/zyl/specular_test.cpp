// The specular channel: a colour added after texturing and before blending,
// so that a highlight shows above a texture's own colour.
#include "harness.h"

#include <algorithm>
#include <random>

using namespace zyltest;
using zylref::encode;

namespace {

constexpr int W = 64, H = 64;

// A texture of one colour, opaque.
std::vector<uint8_t> plainTexels(uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> t(256 * 256 * 4);
    for (size_t i = 0; i < t.size(); i += 4) {
        t[i] = r;
        t[i + 1] = g;
        t[i + 2] = b;
        t[i + 3] = 0;
    }
    return t;
}

int channel(uint32_t c, int ch) { return (int)(c >> (16 - 8 * ch) & 255); }

}  // namespace

class Specular : public ZylTest {};

// A quad over the whole device, textured with one colour and modulated by a
// grey vertex colour, with a flat specular colour: every pixel is the
// modulated texel plus the specular colour, saturating, in every pixel
// format; the specular colour is neither tinted by the batch colour nor
// scaled by the texel, and it is added before translucent blending.
TEST_F(Specular, AddedAboveTheTexelInEveryFormat) {
    const uint8_t texel[3] = {200, 90, 30};
    Texture tex(0, plainTexels(texel[0], texel[1], texel[2]));
    ASSERT_NE(tex.handle, 0);
    const uint32_t grey = 0x808080;
    struct Case {
        const char *name;
        uint32_t flags, specular, batch;
        int opacity;
    } cases[] = {
        {"white highlight", TF_TEXTURED, 0xFFFFFF, 0, 255},
        {"coloured highlight, top byte ignored", TF_TEXTURED, 0xAB406080, 0, 255},
        {"bilinear, Gouraud", TF_TEXTURED | TF_BILINEAR | TF_GOURAUD, 0x203040, 0, 255},
        {"batch colour tints the colour only", TF_TEXTURED | TF_BATCH_COLOUR, 0x303030, 0x4080FF, 255},
        {"translucent: added before blending", TF_TEXTURED | TF_TRANSLUCENT, 0x505050, 0, 100},
        {"untextured", TF_GOURAUD, 0x102030, 0, 255},
    };
    const float back[3] = {0.0f, 0.2f, 0.4f};
    for (int bpp : {15, 16, 24, 32})
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(bpp) + " bits");
            Surface s(W, H, bpp);
            Device dev(W, H, bpp);
            std::vector<TriVertex> v;
            for (auto [x, y] : {std::pair{0.f, 0.f}, {64.f, 0.f}, {64.f, 64.f}, {0.f, 64.f}}) {
                v.push_back(vtx(x, y, 0.5f, grey, x / 256 + 0.01f, y / 256 + 0.01f));
                v.back().dwSpecular = c.specular;
            }
            TriContext ctx = context(c.flags, c.opacity, 0, 0, (c.flags & TF_TEXTURED) ? tex.handle : 0);
            ctx.dwBatchColour = c.batch;
            std::vector<Submission> subs{Submission{ctx, {0, 1, 2, 0, 2, 3}, &v, nullptr}};
            ASSERT_EQ(drawFrame(s, subs, back), 0);
            int expect[3];
            for (int ch = 0; ch < 3; ++ch) {
                int col = channel(grey, ch);
                if (c.flags & TF_BATCH_COLOUR) col = (col * channel(c.batch, ch) + 127) / 255;
                if (c.flags & TF_TEXTURED) col = (texel[ch] * col + 127) / 255;
                int out = std::min(255, col + channel(c.specular, ch));
                int bg = zylref::backgroundByte(back[ch]);
                expect[ch] = (out * c.opacity + bg * (255 - c.opacity) + 127) / 255;
            }
            const uint32_t want = encode(bpp, expect[0], expect[1], expect[2]);
            int wrong = 0;
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) wrong += s.at(x, y) != want;
            EXPECT_EQ(wrong, 0) << std::hex << "pixel 5,5: " << s.at(5, 5) << ", expected " << want;
        }
}

// With Gouraud the specular colour is interpolated: a white highlight at one
// corner of a textured quad lifts the pixels there above the texel's colour
// toward white and fades to nearly nothing at the far corner.
TEST_F(Specular, GouraudHighlightFadesAcrossATexturedQuad) {
    Texture tex(0, plainTexels(40, 120, 60));
    ASSERT_NE(tex.handle, 0);
    Surface s(W, H, 32);
    Device dev(W, H, 32);
    std::vector<TriVertex> v;
    for (auto [x, y] : {std::pair{0.f, 0.f}, {64.f, 0.f}, {64.f, 64.f}, {0.f, 64.f}})
        v.push_back(vtx(x, y, 0.5f, 0xFFFFFF, x / 256, y / 256));
    v[0].dwSpecular = 0xFFFFFF;
    std::vector<Submission> subs{
        Submission{context(TF_TEXTURED | TF_GOURAUD, 255, 0, 0, tex.handle), {0, 1, 2, 0, 2, 3}, &v, nullptr}};
    const float back[3] = {0, 0, 0};
    ASSERT_EQ(drawFrame(s, subs, back), 0);
    const uint32_t nearCorner = s.at(1, 1), farCorner = s.at(62, 62);
    const int texel[3] = {40, 120, 60};
    for (int ch = 0; ch < 3; ++ch) {
        // 1.5 / 64 of the highlight is left there.
        EXPECT_GE(channel(farCorner, ch), texel[ch]) << ch;
        EXPECT_LE(channel(farCorner, ch), texel[ch] + 7) << ch;
    }
    for (int ch = 0; ch < 3; ++ch) EXPECT_GE(channel(nearCorner, ch), 245) << ch;
    // Halfway along the top edge, half the highlight is added.
    const uint32_t mid = s.at(32, 0);
    EXPECT_NEAR(channel(mid, 0), 40 + 128, 3);
    EXPECT_NEAR(channel(mid, 1), 120 + 128, 3);
}

// Tiny triangles, which the library draws as single pixels, add their
// specular colour as the large ones do (checked against the reference).
TEST_F(Specular, TinyTrianglesAddItToo) {
    std::mt19937 rng(23);
    for (uint32_t flags : {0u, (uint32_t)TF_GOURAUD}) {
        SCOPED_TRACE(flags);
        Surface s(W, H, 32);
        Device dev(W, H, 32);
        std::vector<TriVertex> v;
        Submission b{context(flags), {}, &v, nullptr};
        for (int t = 0; t < 400; ++t) {
            const float x = (float)(rng() % (W * 16)) / 16, y = (float)(rng() % (H * 16)) / 16;
            const float inv = 0.05f + (float)(rng() % 1000) / 1100;
            const float d[3][2] = {{0, 0}, {1.5f, 0.25f}, {0.5f, 1.25f}};
            for (const auto &o : d) {
                v.push_back(vtx(x + o[0], y + o[1], inv, rng() & 0xffffff));
                v.back().dwSpecular = (t & 1) ? rng() : 0;
                b.indices.push_back((uint32_t)v.size() - 1);
            }
        }
        std::vector<Submission> subs{b};
        const float back[3] = {0.1f, 0.1f, 0.1f};
        ASSERT_EQ(drawFrame(s, subs, back), 0);
        Comparison c = compareWithReference(s, subs, back, 1);
        EXPECT_EQ(c.nMismatches, 0) << c.first;
        EXPECT_GT(c.nCovered, 300);
    }
}
