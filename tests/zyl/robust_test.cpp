// Hostile input: nothing may crash, hang or write outside the surface. The
// surface has guard bytes before, after and beyond the pitch of each row.
#include "harness.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <random>

using namespace zyltest;

namespace {

const float kBlack[3] = {0, 0, 0};
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// The parameter is the surface's bits per pixel; the suite is instantiated once for each of the
// four formats.
class Robustness : public ZylTest, public ::testing::WithParamInterface<int> {};

// Every vertex field takes hostile values; each triangle mixes them with
// ordinary vertices, in every drawing mode.
TEST_P(Robustness, HostileVerticesStayInsideTheSurface) {
    const int bpp = GetParam();
    const int W = 61, H = 47;
    Surface s(W, H, bpp, 5);
    Device d(W, H, bpp);
    std::vector<uint8_t> tx(256 * 256 * 4, 200);
    Texture tex(3, tx);
    // Besides NaN and infinities, these sit at the limits of number types and of the surface:
    // 2147483648 is one more than a 32-bit int holds, -2147483904 is the first float below its
    // minimum, 60.999 is just inside the right edge and 47.0001 just below the bottom one.
    const float pos[] = {
        kNaN,           kInf,     -kInf, 3e7f,  -3e7f, 1e38f,   -1e38f,   2147483648.0f,
        -2147483904.0f, 65536.5f, -0.0f, 30.0f, 10.0f, 60.999f, 47.0001f, std::numeric_limits<float>::denorm_min()};
    // Inverse depths of zero or less belong to no point in front of the viewer, and mixed signs in
    // a triangle can make the interpolated value cross zero, by which perspective correction
    // divides.
    const float inv[] = {kNaN, kInf, -kInf, 0.0f, -1.0f, 10.0f, 1e-30f, 1e30f, 0.5f};
    const float uv[] = {kNaN, kInf, -kInf, 1e9f, -1e9f, 3e38f, 0.25f};
    // The fixed seed repeats the same vertices with the same build. The order in which one call's
    // rng() arguments are evaluated is up to the compiler, so another one may produce other
    // vertices.
    std::mt19937 rng(5);
    std::vector<TriVertex> v;
    for (int i = 0; i < 3000; ++i) {
        TriVertex t = vtx(pos[rng() % std::size(pos)], pos[rng() % std::size(pos)], inv[rng() % std::size(inv)], rng(),
                          uv[rng() % std::size(uv)], uv[rng() % std::size(uv)]);
        // About one vertex in three becomes an ordinary one inside the surface, so most triangles
        // mix both sorts and reach the drawing code rather than being dropped early.
        if (rng() % 3 == 0) t = vtx((float)(rng() % W), (float)(rng() % H), 0.5f, rng(), 0.1f, 0.2f);
        t.dwSpecular = rng();
        v.push_back(t);
    }
    const uint32_t modes[] = {0,
                              TF_GOURAUD,
                              TF_TEXTURED,
                              TF_TEXTURED | TF_BILINEAR | TF_GOURAUD,
                              TF_TRANSLUCENT | TF_GOURAUD,
                              TF_TRANSLUCENT | TF_TEXTURED | TF_BILINEAR};
    std::vector<Submission> subs;
    for (uint32_t m : modes)
        for (int cull : {0, 1}) {
            // The submission keeps the address of v, so v must be complete here and stay alive
            // until drawFrame returns.
            Submission b{context(m, 128, cull, m & TF_BILINEAR ? 2 : 0, tex.handle), {}, &v};
            // 600 indices make 200 triangles; six modes with two cull settings give 2400 in one
            // frame.
            for (int i = 0; i < 600; ++i) b.indices.push_back((uint32_t)(rng() % v.size()));
            subs.push_back(b);
        }
    // Success and a single end call show that the frame ran to completion. Colours are not
    // checked, since such vertices have no agreed picture.
    ASSERT_EQ(drawFrame(s, subs, kBlack), 0);
    EXPECT_TRUE(s.guardsIntact());
    EXPECT_EQ(g_callbacks.nEndCalls, 1);
}

// Points the renderer clamped to depth 0.1 (fInvDepth 10) can land
// millions of pixels away; the visible part is still drawn right.
TEST_P(Robustness, FarPointsAreClippedNotWrapped) {
    const int bpp = GetParam();
    const int W = 40, H = 30;
    Surface s(W, H, bpp, 0);
    Device d(W, H, bpp);
    // A huge triangle whose edges cross the surface: covers the left part.
    std::vector<TriVertex> v = {vtx(-4e6f, -4e6f, 10.0f, 0xffffff), vtx(20.0f, -4e6f, 10.0f, 0xffffff),
                                vtx(20.0f, 4e6f, 10.0f, 0xffffff)};
    // At 256 steps a pixel, 4e6 becomes about 1e9, so products of two such coordinates go far
    // beyond 32 bits.
    Submission b{context(0), {0, 1, 2}, &v};
    ASSERT_EQ(drawFrame(s, {b}, kBlack), 0);
    uint32_t white = zylref::encode(bpp, 255, 255, 255);
    // Only the vertical edge at x = 20 crosses the surface; the slanted one passes about two
    // million pixels to its left. The centre of column 19 is at 19.5 and inside, that of column 20
    // at 20.5 and outside.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) ASSERT_EQ(s.at(x, y), x < 20 ? white : 0u) << x << "," << y;
    EXPECT_TRUE(s.guardsIntact());
}

// The suffix puts the format into the test's name, such as bpp24. GoogleTest needs these suffixes
// to be unique and free of punctuation.
INSTANTIATE_TEST_SUITE_P(Formats, Robustness, ::testing::Values(15, 16, 24, 32),
                         [](const ::testing::TestParamInfo<int> &i) { return "bpp" + std::to_string(i.param); });

class BadCalls : public ZylTest {};

TEST_F(BadCalls, CountsHandlesAndContextsOutOfRange) {
    const int W = 16, H = 16;
    Surface s(W, H, 32);
    Device d(W, H, 32);
    std::vector<TriVertex> v = {vtx(0, 0, .5f, 0xff0000), vtx(16, 0, .5f, 0xff0000), vtx(0, 16, .5f, 0xff0000)};
    std::vector<uint32_t> idx = {0, 1, 2};
    TriContext c{};
    // Starts the frame that the following calls add to; nothing is drawn until zyltri_render.
    zyltri_startofframe(&c);
    TriContext bc = context(0);
    // Zero triangles is a valid request and returns 0, while a negative count or a null pointer
    // with a positive count returns 1.
    EXPECT_EQ(zyltri_triangles(&bc, 0, idx.data(), v.data()), 0);
    EXPECT_EQ(zyltri_triangles(&bc, -1, idx.data(), v.data()), 1);
    // The smallest int, written as a subtraction because 2147483648 does not fit an int. Negating
    // it overflows, so a check must compare it, not flip its sign.
    EXPECT_EQ(zyltri_triangles(&bc, -2147483647 - 1, idx.data(), v.data()), 1);
    EXPECT_EQ(zyltri_triangles(&bc, 1, nullptr, v.data()), 1);
    EXPECT_EQ(zyltri_triangles(&bc, 1, idx.data(), nullptr), 1);
    EXPECT_EQ(zyltri_triangles(nullptr, 1, idx.data(), v.data()), 1);
    // With nothing to read, null pointers must do no harm; the result is left open.
    zyltri_triangles(&bc, 0, nullptr, nullptr);
    // Out-of-range state in the context.
    TriContext odd = context(0xffffffffu & ~(uint32_t)TF_TEXTURED, 1000, -7, 99, 0);
    zyltri_triangles(&odd, 1, idx.data(), v.data());
    TriContext neg = context(TF_TRANSLUCENT | TF_TEXTURED, -300, 0, -1, -99);
    zyltri_triangles(&neg, 1, idx.data(), v.data());
    g_callbacks.surface = &s;
    ASSERT_EQ(zyltri_render(&c), 0);
    EXPECT_TRUE(s.guardsIntact());
    // Render again without a new start of frame, and start frames without
    // rendering: neither may trip over the kept or dropped batches.
    ASSERT_EQ(zyltri_render(&c), 0);
    for (int i = 0; i < 3; ++i) zyltri_startofframe(&c);
    ASSERT_EQ(zyltri_render(&c), 0);
    // Pixel (2, 2) lies inside the submitted triangle, so black here shows that starting a frame
    // dropped the earlier batches.
    EXPECT_EQ(s.at(2, 2), 0u);
    EXPECT_TRUE(s.guardsIntact());
}

// An address the device's frame does not fit into is refused, not written.
TEST_F(BadCalls, SurfacesTheFrameDoesNotFit) {
    Device d(16, 4, 32);
    std::vector<TriVertex> v = {vtx(0, 0, .5f, 0xffffff), vtx(16, 0, .5f, 0xffffff), vtx(0, 4, .5f, 0xffffff)};
    std::vector<Submission> subs{Submission{context(0), {0, 1, 2}, &v}};
    struct Case {
        const char *name;
        int w, bpp;
        bool null;
    };
    // The first surface has 8 pixels of 4 bytes in a row, 32 bytes, where the device's 16 pixels
    // need 64.
    const Case cases[] = {
        {"pitch shorter than a row", 8, 32, false},
        {"8 bits per pixel", 16, 8, false},
        {"null surface", 16, 32, true},
    };
    for (const Case &cs : cases) {
        Surface s(cs.w, 4, cs.bpp, 0);
        // A nonzero fill lets even a clear to the black background show up as a write.
        s.fill(0x77);
        g_callbacks.bNullSurface = cs.null;
        // The callbacks object outlives each case, so the count is reset to make the check below
        // speak for this case alone.
        g_callbacks.nEndCalls = 0;
        EXPECT_EQ(drawFrame(s, subs, kBlack), 1) << cs.name;
        EXPECT_EQ(g_callbacks.nEndCalls, 0) << cs.name;
        EXPECT_TRUE(s.guardsIntact()) << cs.name;
        EXPECT_EQ(s.bits()[0], 0x77) << cs.name;
    }
    // Put back so that later tests get a surface again.
    g_callbacks.bNullSurface = false;
}

TEST_F(BadCalls, DevicesAndTexturesWithBadArguments) {
    // A device of no size renders nothing and writes nothing.
    for (auto wh : {std::pair{0, 0}, std::pair{-5, 10}, std::pair{10, -5}}) {
        ScreenDevice h = zyl_create_screen_device(0, wh.first, wh.second, 1, 0);
        if (h >= 0) {
            Surface s(4, 4, 32);
            std::vector<TriVertex> v = {vtx(0, 0, .5f, 0xffffff), vtx(4, 0, .5f, 0xffffff), vtx(0, 4, .5f, 0xffffff)};
            drawFrame(s, {Submission{context(0), {0, 1, 2}, &v}}, kBlack);
            EXPECT_TRUE(s.guardsIntact());
            zyl_delete_device(h);
        }
    }
    zyl_delete_device(-1);
    zyl_delete_device(123456);
    // A count of triangles to come: refused when negative, nothing for a
    // small one or before a device.
    EXPECT_EQ(zyl_expect_triangles(-1), 1);
    EXPECT_EQ(zyl_expect_triangles(0), 0);
    EXPECT_EQ(zyl_expect_triangles(1 << 30), 0);
    std::vector<uint8_t> texels(256 * 256 * 4, 1);
    TextureMap good{{'I', 'M', 'A', 'P'}, 256, 256, texels.data()};
    TextureMap none{{'I', 'M', 'A', 'P'}, 256, 256, nullptr};
    EXPECT_EQ(zyl_create_texture(0, 3, 1, 0, nullptr, nullptr), 0);
    for (auto wh : {std::pair{0, 0}, std::pair{0, 16}, std::pair{16, -1}, std::pair{1 << 16, 4}}) {
        TextureMap bad{{'I', 'M', 'A', 'P'}, wh.first, wh.second, texels.data()};
        EXPECT_EQ(zyl_create_texture(0, 3, 0, 0, &bad, nullptr), 0) << wh.first << " x " << wh.second;
    }
    EXPECT_EQ(zyl_create_texture(0, 3, 1, 0, &none, nullptr), 0);
    TextureHandle a = zyl_create_texture(0, 3, 1, 0, &good, nullptr);
    TextureHandle b = zyl_create_texture(3, 3, 1, 0, &good, nullptr);
    EXPECT_NE(a, 0);
    EXPECT_NE(b, 0);
    EXPECT_NE(a, b) << "two textures of the same map are separate";
    zyl_delete_texture(a);
    zyl_delete_texture(b);
}

// Tasks handed to the drawing threads: each index exactly once, whatever
// the count; bad arguments run nothing.
TEST(Tasks, EveryIndexRunsOnce) {
    // Tasks may run on several threads at once, so the counters are atomic. The vector gets its
    // final size at construction, because atomics cannot be moved when it grows.
    struct Seen {
        std::vector<std::atomic<int>> runs;
        explicit Seen(int n) : runs(n) {}
    };
    for (int count : {0, 1, 7, 1000}) {
        Seen seen(count);
        auto task = [](void *context, int index) { static_cast<Seen *>(context)->runs[index]++; };
        // The counts are read straight after the call, so it must not return before the last task
        // is done.
        EXPECT_EQ(zyl_run_tasks(count, task, &seen), 0);
        for (int i = 0; i < count; ++i) ASSERT_EQ(seen.runs[i].load(), 1) << "index " << i << " of " << count;
    }
    // A plain int is enough, because no task may run in either call.
    int ran = 0;
    auto count = [](void *context, int) { ++*static_cast<int *>(context); };
    EXPECT_EQ(zyl_run_tasks(-1, count, &ran), 1);
    EXPECT_EQ(zyl_run_tasks(3, nullptr, &ran), 1);
    EXPECT_EQ(ran, 0);
}

}  // namespace
