// Textures at their own size with their smaller levels: minified patterns
// even, large textures sharp up close, sizes rounded to powers of two, and
// the texture budget.
#include "harness.h"

#include <cmath>
#include <fstream>

#include "zyl/library.h"

using namespace zyltest;

namespace {

const float kBlack[3] = {0, 0, 0};

// A w x h RGBA map (alpha 0: opaque) from a texel function.
template <class F>
std::vector<uint8_t> makeMap(int w, int h, F &&texel) {
    std::vector<uint8_t> t((size_t)w * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t c = texel(x, y);
            uint8_t *p = &t[4 * ((size_t)y * w + x)];
            p[0] = (uint8_t)(c >> 16);
            p[1] = (uint8_t)(c >> 8);
            p[2] = (uint8_t)c;
            p[3] = 0;
        }
    return t;
}

struct OwnTexture {
    TextureHandle h = 0;
    OwnTexture(std::vector<uint8_t> rgba, int w, int hgt, int levels) {
        TextureMap m{{'I', 'M', 'A', 'P'}, w, hgt, rgba.data()};
        h = zyl_create_texture(0, 3, levels, 0, &m, nullptr);
    }
    ~OwnTexture() {
        if (h) zyl_delete_texture(h);
    }
    OwnTexture(const OwnTexture &) = delete;
    OwnTexture &operator=(const OwnTexture &) = delete;
};

struct Stats {
    double mean = 0, sd = 0;
};

// Mean and standard deviation of the green channel over a rectangle.
Stats green(const Surface &s, int x0, int y0, int x1, int y1) {
    double sum = 0, sq = 0;
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            double g = (double)(s.at(x, y) >> 8 & 255);
            sum += g;
            sq += g * g;
            ++n;
        }
    Stats st;
    st.mean = sum / n;
    st.sd = std::sqrt(std::max(0.0, sq / n - st.mean * st.mean));
    return st;
}

}  // namespace

class Mipmaps : public ZylTest {};

// A checker of 4-texel squares repeated many times over a floor that runs
// into the distance (from about 6 texels a pixel at the near edge to about
// 150 at the far one): filtered from the smaller levels it is an even grey
// at the checker's mean; from one level, the same floor is a noisy pattern.
TEST_F(Mipmaps, MinifiedCheckerIsEvenGrey) {
    const int W = 160, H = 120;
    std::vector<uint8_t> checker =
        makeMap(256, 256, [](int x, int y) { return ((x >> 2) ^ (y >> 2)) & 1 ? 0xffffffu : 0u; });
    OwnTexture mipped(checker, 256, 256, 0), single(checker, 256, 256, 1);
    ASSERT_NE(mipped.h, 0);
    ASSERT_NE(single.h, 0);
    struct Case {
        const char *name;
        TextureHandle tex;
        int filter;
        double least, most;  // standard deviation
    };
    const Case cases[] = {
        {"trilinear", mipped.h, 2, 0, 12},
        // Point sampling still aliases, at about a quarter of full strength.
        {"nearest level, point sampled", mipped.h, 0, 0, 40},
        {"one level, bilinear", single.h, 2, 80, 256},
        {"one level, point sampled", single.h, 0, 80, 256},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Surface s(W, H, 32);
        Device d(W, H, 32);
        // Near edge at the bottom (fInvDepth 1), far edge at the top (0.04).
        std::vector<TriVertex> v = {vtx(0, 0, 0.04f, 0xffffff, 0, 0), vtx(W, 0, 0.04f, 0xffffff, 4, 0),
                                    vtx(W, H, 1.0f, 0xffffff, 4, 24), vtx(0, H, 1.0f, 0xffffff, 0, 24)};
        std::vector<Submission> subs = {
            {context(TF_TEXTURED | TF_GOURAUD, 255, 0, c.filter, c.tex), {0, 1, 2, 0, 2, 3}, &v}};
        ASSERT_EQ(drawFrame(s, subs, kBlack), 0);
        Stats st = green(s, 0, 0, W, H);
        EXPECT_NEAR(st.mean, 127.5, 3.0);
        EXPECT_LT(st.sd, c.most) << "mean " << st.mean;
        EXPECT_GT(st.sd, c.least) << "the one-level floor should show the checker's aliasing";
    }
}

// A tall, thin triangle over a floor running into the distance samples
// many levels, blended differently row by row. Drawn inside one tile it
// is wide enough to be drawn in rows of 8; moved 48 pixels to the right
// (a whole number of groups of 8, so every plane and level is the same)
// it straddles a tile edge, and each part is narrow enough for blocks of
// 4 x 2, translucent fragments included. Both must give the same bytes:
// levels are chosen per 8 pixels of a row whatever the drawing order.
TEST_F(Mipmaps, NarrowTrianglesSampleTheLevelsOfWideOnes) {
    const int W = 160, H = 120, shift = 48;
    std::vector<uint8_t> map = makeMap(256, 256, [](int x, int y) {
        return (uint32_t)((x * 7) & 255) << 16 | (uint32_t)((y * 5) & 255) << 8 | (uint32_t)((x ^ y) & 255);
    });
    OwnTexture mipped(map, 256, 256, 0);
    ASSERT_NE(mipped.h, 0);
    struct Case {
        const char *name;
        uint32_t flags;
        int opacity, filter;
    };
    const Case cases[] = {
        {"trilinear", TF_TEXTURED | TF_GOURAUD, 255, 2},
        {"nearest level, point sampled", TF_TEXTURED, 255, 0},
        {"trilinear, translucent", TF_TEXTURED | TF_GOURAUD | TF_TRANSLUCENT, 140, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Surface> frames;
        for (int dx : {0, shift}) {
            const float x = (float)dx;
            // 36 pixels wide at most, from x 4 (one tile) or 52 (12 and 24
            // pixels in two tiles); a wall behind it for the translucent one,
            // and a second translucent triangle over part of the first.
            std::vector<TriVertex> v = {
                vtx(x + 4.25f, 2.5f, 0.05f, 0xffd080, 0, 0),
                vtx(x + 40.f, 9.75f, 0.06f, 0x80ffd0, 7, 1),
                vtx(x + 9.5f, 118.f, 1.0f, 0xd080ff, 1, 30),
                vtx(0, 0, 0.01f, 0x406080),
                vtx(W, 0, 0.01f, 0x406080),
                vtx(0, H, 0.01f, 0x406080),
                vtx(W, H, 0.01f, 0x406080),
                vtx(x + 6.f, 40.f, 0.5f, 0xffffff, 0, 3),
                vtx(x + 38.f, 44.25f, 0.5f, 0x80ff80, 5, 3.5f),
                vtx(x + 8.f, 90.f, 0.6f, 0xff8080, 0.5f, 9),
            };
            Surface s(W, H, 32);
            Device d(W, H, 32);
            std::vector<Submission> subs = {
                {context(0), {3, 4, 5, 4, 6, 5}, &v},
                {context(c.flags, c.opacity, 0, c.filter, mipped.h), {0, 1, 2, 7, 8, 9}, &v}};
            ASSERT_EQ(drawFrame(s, subs, kBlack), 0);
            frames.push_back(std::move(s));
        }
        int differ = 0, firstX = -1, firstY = -1;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < shift; ++x)
                if (frames[0].at(x, y) != frames[1].at(x + shift, y) && !differ++) {
                    firstX = x;
                    firstY = y;
                }
        EXPECT_EQ(differ, 0) << "first at " << firstX << ", " << firstY;
        EXPECT_NE(frames[0].at(12, 60), frames[0].at(100, 60)) << "the triangle is drawn";
    }
}

// A checker of single texels drawn one texel a pixel stays sharp (its
// first level); told that the frame is filtered down twice afterwards, the
// library takes the smaller levels, where the checker is grey.
TEST_F(Mipmaps, OneTexelAPixelIsSharpUnlessTheFrameIsFilteredDown) {
    const int W = 64, H = 64;
    std::vector<uint8_t> checker = makeMap(256, 256, [](int x, int y) { return (x ^ y) & 1 ? 0xffffffu : 0u; });
    OwnTexture tex(checker, 256, 256, 0);
    ASSERT_NE(tex.h, 0);
    const float span = (float)W / 256;
    std::vector<TriVertex> v = {vtx(0, 0, 0.5f, 0xffffff, 0, 0), vtx(W, 0, 0.5f, 0xffffff, span, 0),
                                vtx(W, H, 0.5f, 0xffffff, span, span), vtx(0, H, 0.5f, 0xffffff, 0, span)};
    std::vector<Submission> subs = {{context(TF_TEXTURED | TF_GOURAUD, 255, 0, 2, tex.h), {0, 1, 2, 0, 2, 3}, &v}};
    for (int n : {1, 2}) {
        Surface s(W, H, 32);
        Device d(W, H, 32);
        ASSERT_EQ(zyl_set_supersampling(n), 0);
        ASSERT_EQ(drawFrame(s, subs, kBlack), 0);
        Stats st = green(s, 0, 0, W, H);
        if (n == 1)
            EXPECT_GT(st.sd, 120) << "the first level, texel for pixel";
        else
            EXPECT_LT(st.sd, 2) << "levels for pixels twice as large";
    }
    zyl_set_supersampling(1);
    EXPECT_EQ(zyl_set_supersampling(0), 1);
    EXPECT_EQ(zyl_set_supersampling(17), 1);
}

// A 2048 x 2048 texture of one-texel lines every 32 texels, seen up close
// (a 64 x 64 texel corner over 256 x 256 pixels): every line shows at full
// depth, as it would not after any resampling to a smaller size.
TEST_F(Mipmaps, LargeTextureDetailShowsUpClose) {
    const int N = 2048, W = 256, H = 256;
    std::vector<uint8_t> lines = makeMap(N, N, [](int x, int) { return x % 32 == 5 ? 0x000000u : 0xffffffu; });
    OwnTexture tex(lines, N, N, 0);
    ASSERT_NE(tex.h, 0);
    Surface s(W, H, 32);
    Device d(W, H, 32);
    const float span = 64.0f / N;
    std::vector<TriVertex> v = {vtx(0, 0, 0.5f, 0xffffff, 0, 0), vtx(W, 0, 0.5f, 0xffffff, span, 0),
                                vtx(W, H, 0.5f, 0xffffff, span, span), vtx(0, H, 0.5f, 0xffffff, 0, span)};
    std::vector<Submission> subs = {{context(TF_TEXTURED | TF_GOURAUD, 255, 0, 2, tex.h), {0, 1, 2, 0, 2, 3}, &v}};
    ASSERT_EQ(drawFrame(s, subs, kBlack), 0);
    // Texel 5 covers pixels 20 .. 23 (4 pixels a texel), texel 37 pixels 148 .. 151.
    for (int x : {21, 22, 149, 150}) EXPECT_LT((int)(s.at(x, 100) >> 8 & 255), 64) << "line at pixel " << x;
    for (int x : {10, 60, 120, 200}) EXPECT_EQ(s.at(x, 100) >> 8 & 255, 255u) << "between lines at pixel " << x;
}

// Sizes are rounded to the nearest power of two and held at 2048 at most,
// with all their levels (or as many as asked for); a texture is held once.
TEST_F(Mipmaps, SizesRoundToPowersOfTwo) {
    auto texels = [](int w, int h, int levels) {
        size_t n = 0;
        for (int l = 0; l < levels; ++l) {
            int lw = std::max(w >> l, 1), lh = std::max(h >> l, 1);
            n += (size_t)(lw + 1) * (lh + 1) + 16;
        }
        return n * 4;
    };
    struct Case {
        int w, h, levels;
        size_t bytes;
    };
    const Case cases[] = {
        {256, 256, 1, texels(256, 256, 1)}, {256, 256, 0, texels(256, 256, 9)},      {300, 200, 0, texels(256, 256, 9)},
        {384, 96, 0, texels(512, 128, 10)}, {3000, 1000, 0, texels(2048, 1024, 12)}, {5000, 1, 0, texels(2048, 1, 12)},
        {1, 1, 0, texels(1, 1, 1)},         {1024, 64, 3, texels(1024, 64, 3)},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> map((size_t)c.w * c.h * 4, 77);
        const size_t before = zyl::TexelBytesHeld();
        OwnTexture t(map, c.w, c.h, c.levels);
        ASSERT_NE(t.h, 0);
        EXPECT_EQ(zyl::TexelBytesHeld() - before, c.bytes) << c.w << " x " << c.h << " levels " << c.levels;
    }
}

// Past the texture budget (TextureBudgetMB), textures are held at a
// smaller size, and the library says how many are; they still draw.
TEST_F(Mipmaps, BudgetScalesTexturesDownAndSaysSo) {
    TempDir dir;
    const char *oldHome = std::getenv("XDG_CONFIG_HOME");
    std::string keep = oldHome ? oldHome : "";
    std::filesystem::create_directories(dir.path / "kelmar");
    std::ofstream(dir.path / "kelmar" / "zylhw.ini") << "[Default]\nTextureBudgetMB=40\n";
    setenv("XDG_CONFIG_HOME", dir.path.c_str(), 1);
    {
        Device d(8, 8, 32);  // the budget is read with the device
        std::vector<uint8_t> big = makeMap(2048, 2048, [](int x, int y) { return (x + y) & 1 ? 0x00ff00u : 0u; });
        const int before = zyl_textures_scaled_down();
        OwnTexture a(big, 2048, 2048, 0);  // about 22 MB with its levels
        EXPECT_EQ(zyl_textures_scaled_down(), before);
        const size_t held = zyl::TexelBytesHeld();
        {
            OwnTexture b(big, 2048, 2048, 0);  // past 40 MB at its own size
            ASSERT_NE(b.h, 0);
            EXPECT_EQ(zyl_textures_scaled_down(), before + 1);
            EXPECT_LE(zyl::TexelBytesHeld(), (size_t)40 << 20);
            EXPECT_GT(zyl::TexelBytesHeld(), held) << "held smaller, not dropped";
            Surface s(8, 8, 32);
            std::vector<TriVertex> v = {vtx(0, 0, 0.5f, 0xffffff, 0, 0), vtx(8, 0, 0.5f, 0xffffff, 1, 0),
                                        vtx(0, 8, 0.5f, 0xffffff, 0, 1)};
            std::vector<Submission> subs = {{context(TF_TEXTURED | TF_GOURAUD, 255, 0, 2, b.h), {0, 1, 2}, &v}};
            ASSERT_EQ(drawFrame(s, subs, kBlack), 0);
            EXPECT_NEAR((int)(s.at(1, 1) >> 8 & 255), 128, 8) << "the scaled texture, minified to its mean";
        }
        EXPECT_EQ(zyl_textures_scaled_down(), before) << "the scaled texture deleted";
    }
    if (oldHome)
        setenv("XDG_CONFIG_HOME", keep.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
    Device restore(8, 8, 32);  // reads the usual budget again
}
