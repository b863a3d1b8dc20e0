// Smoothed frames and highlights drawn by the real library: a flat-shaded
// quad whose edges fall between pixel centres, averaged from n x n samples,
// gives its edge pixels the share of the quad's colour that the samples it
// covers make; the same view with and without smoothing is in the same place.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "model/model.h"
#include "render/render.h"
#include "tests/render/small_frame.h"

namespace {

using namespace smallframe;

// The quad's colour (flat, lit face on).
constexpr uint32_t QuadColour = 0xF0A030;

class SmoothTest : public SmallFrameTest {
protected:
    // A polygon in screen pixels (x right, y down) as a fan of triangles, in
    // one material of diffuse colour `colour`, its normal `normal`.
    void AddPolygon(const std::vector<std::pair<float, float>> &corners, uint32_t colour,
                    Vec3 normal = Vec3{0.57735f, 0.57735f, -0.57735f}) {
        const int n = int(corners.size());
        const int i = AddObject(colour, n, n - 2);
        MeshObject &o = Model.Objects[i];
        for (int k = 0; k < n; ++k) {
            o.pPoints[3 * k] = corners[k].first - Width / 2.0f;
            o.pPoints[3 * k + 1] = Height / 2.0f - corners[k].second;
            memcpy(o.pNormals + 3 * k, &normal, sizeof normal);
        }
        DrawList &d = DrawLists[i];
        for (int t = 0; t < n - 2; ++t) {
            d.pIndices[3 * t] = 0;
            d.pIndices[3 * t + 1] = uint32_t(t + 1);
            d.pIndices[3 * t + 2] = uint32_t(t + 2);
        }
    }

    std::vector<uint32_t> Draw(int samples) {
        RenderOpts.nSupersample = samples;
        std::fill(surface.begin(), surface.end(), 0xDEADBEEFu);
        const int before = framesShown;
        DrawModel();
        EXPECT_EQ(framesShown, before + 1);
        return surface;
    }

    // The one colour the polygon comes out in, drawn without smoothing, at
    // a pixel inside it.
    uint32_t DrawnColour(int x, int y) {
        std::vector<uint32_t> plain = Draw(1);
        return plain[size_t(y) * Width + x] & 0xFFFFFF;
    }
};

int Channel(uint32_t p, int c) { return int(p >> (16 - 8 * c) & 0xFF); }

// Where pixel p lies between the background (0) and the quad's colour (1),
// from the channel that differs most between them.
double Share(uint32_t p, uint32_t quad) {
    int best = 0;
    for (int c = 1; c < 3; ++c)
        if (abs(Channel(quad, c) - Channel(BackColour, c)) > abs(Channel(quad, best) - Channel(BackColour, best)))
            best = c;
    return double(Channel(p, best) - Channel(BackColour, best)) / (Channel(quad, best) - Channel(BackColour, best));
}

TEST_F(SmoothTest, EdgePixelsTakeTheShareTheQuadCovers) {
    // Left edge at x = 10.3, right edge at 40.8, top at 8.6, bottom at 30.2:
    // a pixel's samples lie at x + (i + 0.5) / n, so an edge pixel is
    // covered by the samples right of (or below) the edge.
    AddPolygon({{10.3f, 8.6f}, {40.8f, 8.6f}, {40.8f, 30.2f}, {10.3f, 30.2f}}, QuadColour);
    const uint32_t quad = DrawnColour(20, 20);
    ASSERT_NE(quad, BackColour);
    auto covered = [](double from, double to, int pixel, int n) {
        int k = 0;
        for (int i = 0; i < n; ++i) {
            const double s = pixel + (i + 0.5) / n;
            k += s > from && s < to;
        }
        return double(k) / n;
    };
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        const std::vector<uint32_t> frame = Draw(n);
        for (int y = 0; y < Height; ++y)
            for (int x = 0; x < Width; ++x) {
                const double expected = covered(10.3, 40.8, x, n) * covered(8.6, 30.2, y, n);
                const uint32_t p = frame[size_t(y) * Width + x];
                ASSERT_NEAR(Share(p, quad), expected, 0.02) << x << "," << y;
                // Every pixel lies on the line from the background to the
                // quad's colour, in every channel.
                for (int c = 0; c < 3; ++c) {
                    const double mix = Channel(BackColour, c) + expected * (Channel(quad, c) - Channel(BackColour, c));
                    ASSERT_NEAR(Channel(p, c), mix, 1.0) << x << "," << y << " channel " << c;
                }
            }
    }
}

TEST_F(SmoothTest, SlantedEdgeRowsSumToTheCoveredArea) {
    // A triangle whose long edge runs from (4.2, 4.1) to (50.7, 41.3): in
    // each row, the shares of its pixels add up to the length of the row
    // inside it, within the samples' resolution.
    AddPolygon({{4.2f, 4.1f}, {50.7f, 41.3f}, {4.2f, 41.3f}}, QuadColour);
    const uint32_t quad = DrawnColour(10, 35);
    ASSERT_NE(quad, BackColour);
    const int n = 4;
    const std::vector<uint32_t> frame = Draw(n);
    int partial = 0;
    for (int y = 6; y < 40; ++y) {
        // The exact area of the row [y, y + 1) inside the triangle.
        auto right = [](double yy) { return 4.2 + (yy - 4.1) * (50.7 - 4.2) / (41.3 - 4.1); };
        const double area = (right(y) + right(y + 1)) / 2 - 4.2;
        double sum = 0;
        for (int x = 0; x < Width; ++x) {
            const double s = Share(frame[size_t(y) * Width + x], quad);
            ASSERT_GE(s, -0.01);
            ASSERT_LE(s, 1.01);
            partial += s > 0.05 && s < 0.95;
            sum += s;
        }
        EXPECT_NEAR(sum, area, 0.5 / n + 0.05) << "row " << y;
    }
    EXPECT_GT(partial, 30) << "the slanted edge has intermediate pixels";
}

TEST_F(SmoothTest, SmoothingOffIsTheFrameAsBefore) {
    AddPolygon({{10.3f, 8.6f}, {40.8f, 8.6f}, {25.0f, 30.2f}}, QuadColour);
    const std::vector<uint32_t> before = Draw(1);
    // Turned on and off again: the larger device is gone and the frame is
    // the same bytes as before.
    Draw(2);
    EXPECT_EQ(Draw(1), before);
    EXPECT_EQ(Draw(0), before);
}

// The average of each block, written in each of the library's pixel formats.
TEST(DownsampleFrame, AveragesEachBlockIntoEveryPixelFormat) {
    // Two pixels of 2 x 2 samples: the first averages to (100, 150, 202)
    // (201.5 rounds up), the second is pure white.
    const uint32_t samples[8] = {0x006496C8, 0x006496CA, 0xFFFFFF, 0xFFFFFF,
                                 0x006496C9, 0x006496CB, 0xFFFFFF, 0xFFFFFF};
    struct Case {
        int bpp;
        std::vector<uint8_t> expected;
    } cases[] = {
        {32, {202, 150, 100, 0, 255, 255, 255, 0}},
        {24, {202, 150, 100, 255, 255, 255}},
        // 5-6-5: r >> 3 = 12, g >> 2 = 37, b >> 3 = 25.
        {16, {uint8_t((37 << 5 | 25) & 0xFF), uint8_t((12 << 11 | 37 << 5) >> 8), 0xFF, 0xFF}},
        // x-5-5-5: g >> 3 = 18.
        {15, {uint8_t((18 << 5 | 25) & 0xFF), uint8_t((12 << 10 | 18 << 5) >> 8), 0xFF, 0x7F}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bpp);
        // A pitch past the row: the bytes beyond it stay untouched.
        std::vector<uint8_t> out(c.expected.size() + 3, 0xAB);
        DownsampleFrame(samples, 2, 2, 1, out.data(), int(out.size()), c.bpp);
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + long(c.expected.size())), c.expected);
        for (size_t k = c.expected.size(); k < out.size(); ++k) EXPECT_EQ(out[k], 0xAB);
    }
}

}  // namespace
