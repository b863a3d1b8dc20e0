// Framing: after ComputeModelBounds every point a face uses lands inside the
// view through the renderer's own projection, at the start and at other
// rotations, for models of any size and place.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "model/model.h"
#include "render/render.h"

namespace {

struct Shape {
    std::vector<Vec3> points;
    std::vector<int> faces;  // corner triples
};

// A closed box (12 faces) between lo and hi.
void AddBox(Shape &s, Vec3 lo, Vec3 hi) {
    const int first = (int)s.points.size();
    for (int k = 0; k < 8; ++k) s.points.push_back(Vec3{k & 1 ? hi.x : lo.x, k & 2 ? hi.y : lo.y, k & 4 ? hi.z : lo.z});
    const int quads[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    for (const auto &q : quads) {
        s.faces.insert(s.faces.end(), {first + q[0], first + q[1], first + q[2]});
        s.faces.insert(s.faces.end(), {first + q[0], first + q[2], first + q[3]});
    }
}

Shape Box(Vec3 lo, Vec3 hi) {
    Shape s;
    AddBox(s, lo, hi);
    return s;
}

// Puts the shape into the store as one object with its vertex buffer.
void Store(const Shape &s) {
    const int i = Model.nObjects++;
    Model.nDrawLists = Model.nObjects;
    MeshObject &o = Model.Objects[i];
    o.nVertices = (int)s.points.size();
    o.nFaces = (int)s.faces.size() / 3;
    o.pPoints = (float *)calloc((size_t)o.nVertices + PointRoom, 12);
    o.pNormals = (float *)calloc((size_t)o.nVertices + PointRoom, 12);
    o.pMapping = (float *)calloc((size_t)o.nVertices + PointRoom, 8);
    o.pFaces = (MeshFace *)calloc((size_t)o.nFaces + 1, sizeof(MeshFace));
    for (int k = 0; k < o.nVertices; ++k) memcpy(o.pPoints + 3 * k, &s.points[k], sizeof(Vec3));
    for (int f = 0; f < o.nFaces; ++f)
        o.pFaces[f] = MeshFace{(uint16_t)s.faces[3 * f], (uint16_t)s.faces[3 * f + 1], (uint16_t)s.faces[3 * f + 2], 0};
    DrawLists[i].pVertices = (TriVertex *)calloc((size_t)o.nVertices + 1, sizeof(TriVertex));
    Model.nTotalVertices = o.nVertices;
    Model.nTotalFaces = o.nFaces;
}

struct FramingCase {
    std::string name;
    Shape shape;
    float width, height;
    bool scaled;  // expected hundredfold enlargement
};

std::vector<FramingCase> Cases() {
    std::vector<FramingCase> c;
    c.push_back({"cube", Box({-50, -50, -50}, {50, 50, 50}), 640, 480, false});
    c.push_back({"tiny", Box({0.010f, 0.004f, 0.001f}, {0.011f, 0.005f, 0.002f}), 640, 480, true});
    c.push_back({"huge", Box({-1e6f, -2e5f, -5e5f}, {1e6f, 3e5f, 5e5f}), 640, 480, false});
    c.push_back({"tall view", Box({-10, -40, -10}, {10, 40, 10}), 200, 600, false});
    // A floor at height 0, large but flat: never enlarged.
    Shape floor;
    floor.points = {{-300, 0, -200}, {300, 0, -200}, {300, 0, 200}, {-300, 0, 200}};
    floor.faces = {0, 1, 2, 0, 2, 3};
    c.push_back({"flat floor", floor, 640, 480, false});
    // A small flat sheet: every span below 1, so enlarged.
    Shape sheet = floor;
    for (Vec3 &p : sheet.points) p.x /= 1000, p.z /= 1000;
    c.push_back({"small sheet", sheet, 640, 480, true});
    c.push_back(
        {"far from the origin", Box({1e5f - 5, 1e5f - 3, 1e5f - 4}, {1e5f + 5, 1e5f + 3, 1e5f + 4}), 640, 480, false});
    Shape point;
    point.points = {{3, 4, 5}};
    point.faces = {0, 0, 0};
    c.push_back({"single point", point, 640, 480, true});
    Shape face;
    face.points = {{0, 0, 0}, {20, 0, 0}, {0, 0, 15}};
    face.faces = {0, 1, 2};
    c.push_back({"single face", face, 640, 480, false});
    // Points no face names, far away, and a dense cluster at one end: neither
    // may move the framing.
    Shape stray = Box({0, 0, 0}, {10, 10, 10});
    stray.points.push_back({1e35f, -1e35f, 1e35f});
    AddBox(stray, {9, 9, 9}, {10, 10, 10});
    AddBox(stray, {9.5f, 9.5f, 9.5f}, {10, 10, 10});
    c.push_back({"unused far point, dense corner", stray, 640, 480, false});
    return c;
}

class Framing : public testing::TestWithParam<FramingCase> {
protected:
    void SetUp() override {
        FreeModel();
        View.fZoomOffset = 0;
    }
    void TearDown() override { FreeModel(); }
};

TEST_P(Framing, EveryPointInsideTheViewAtAnyRotation) {
    const FramingCase &c = GetParam();
    Store(c.shape);
    View.fViewWidth = c.width;
    View.fViewHeight = c.height;
    ComputeModelBounds();
    ASSERT_TRUE(isfinite(View.fViewDistance));
    EXPECT_EQ(Model.bScaled, c.scaled ? 1 : 0);
    EXPECT_EQ(View.fZoomStep, (float)((double)View.fViewDistance * (double)0.02f));

    // The centre is the middle of the box of the used points.
    const float factor = c.scaled ? 100.0f : 1.0f;
    Vec3 lo = c.shape.points[c.shape.faces[0]], hi = lo;
    for (int k : c.shape.faces) {
        const Vec3 &p = c.shape.points[k];
        lo = Vec3{fminf(lo.x, p.x), fminf(lo.y, p.y), fminf(lo.z, p.z)};
        hi = Vec3{fmaxf(hi.x, p.x), fmaxf(hi.y, p.y), fmaxf(hi.z, p.z)};
    }
    const double tolerance = 1e-5 * factor * (fabs(lo.x) + fabs(hi.x) + fabs(lo.y) + fabs(hi.y) + 1e-3);
    EXPECT_NEAR(View.vModelCentre.x, factor * 0.5 * ((double)lo.x + hi.x), tolerance);
    EXPECT_NEAR(View.vModelCentre.y, factor * 0.5 * ((double)lo.y + hi.y), tolerance);
    EXPECT_NEAR(View.vModelCentre.z, factor * 0.5 * ((double)lo.z + hi.z), tolerance);

    const float rotations[9][2] = {{0, 0},       {0.8f, 0},     {0, 0.8f},     {1.57f, 0},  {0, 1.57f},
                                   {2.4f, 1.1f}, {-0.7f, 2.9f}, {3.3f, -1.2f}, {5.1f, 4.4f}};
    const float half = 0.5f * fminf(c.width, c.height);
    double farthest = 0;  // from the view's centre, in pixels, over all rotations
    for (const auto &r : rotations) {
        View.fYaw = r[0];
        View.fPitch = r[1];
        ProjectObjectVertices(0);
        for (int k : c.shape.faces) {
            const TriVertex &v = DrawLists[0].pVertices[k];
            SCOPED_TRACE(c.name + " yaw " + std::to_string(r[0]) + " pitch " + std::to_string(r[1]) + " point " +
                         std::to_string(k));
            EXPECT_LT(v.fInvDepth, 1.0f / ViewNearestDepth);  // in front of the nearest depth
            EXPECT_GE(v.fScreenX, 0.0f);
            EXPECT_LE(v.fScreenX, c.width);
            EXPECT_GE(v.fScreenY, 0.0f);
            EXPECT_LE(v.fScreenY, c.height);
            farthest = fmax(farthest, hypot(v.fScreenX - 0.5 * c.width, v.fScreenY - 0.5 * c.height));
        }
    }
    // Inside with a margin, yet not lost in the middle of the view.
    EXPECT_LT(farthest, 0.97 * half) << c.name;
    if (c.name != "single point") {
        EXPECT_GT(farthest, 0.3 * half) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Models, Framing, testing::ValuesIn(Cases()), [](const auto &info) {
    std::string n = info.param.name;
    for (char &ch : n)
        if (!isalnum((unsigned char)ch)) ch = '_';
    return n;
});

}  // namespace
