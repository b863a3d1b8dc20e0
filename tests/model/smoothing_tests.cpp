// Smoothing groups of 3DS files: the chunk read and checked, the vertices
// and normals they give, objects split past the point limit.
#include <cmath>
#include <functional>

#include "fixture.h"

namespace {

using SmoothingTest = ModelTest;

// How many distinct normals the object's vertices have at the box corner
// nearest `corner` (store coordinates).
int NormalsAtPoint(const MeshObject &o, float x, float y, float z) {
    std::vector<std::vector<float>> seen;
    for (int k = 0; k < o.nVertices; ++k) {
        const float *p = o.pPoints + 3 * k;
        if (p[0] != x || p[1] != y || p[2] != z) continue;
        std::vector<float> n(o.pNormals + 3 * k, o.pNormals + 3 * k + 3);
        bool known = false;
        for (auto &s : seen)
            known = known || (std::fabs(s[0] - n[0]) < 1e-5f && std::fabs(s[1] - n[1]) < 1e-5f &&
                              std::fabs(s[2] - n[2]) < 1e-5f);
        if (!known) seen.push_back(n);
    }
    return (int)seen.size();
}

TEST_F(SmoothingTest, TheChunkDecidesTheVertices) {
    struct Case {
        const char *what;
        std::function<void(w3ds::Mesh &)> change;
        int smoothing;  // bHasSmoothing
        int vertices;
        int normalsAtCorner;  // at the point (0, 0, 0)
    } cases[] = {
        {"no chunk: averaged as before", [](w3ds::Mesh &m) { m.smoothing.clear(); }, 0, 8, 1},
        {"a group per side: flat sides, hard edges", [](w3ds::Mesh &) {}, 1, 24, 3},
        {"one group for all: averaged", [](w3ds::Mesh &m) { m.smoothing.assign(12, 5); }, 1, 8, 1},
        {"mask 0: flat", [](w3ds::Mesh &m) { m.smoothing.assign(12, 0); }, 1, 24, 3},
        {"fewer masks than faces: no groups", [](w3ds::Mesh &m) { m.smoothing.resize(11); }, 0, 8, 1},
        // Bottom (z = 0) and front (y = 0) in one group, the rest apart.
        {"two sides together", [](w3ds::Mesh &m) { m.smoothing[4] = m.smoothing[5] = 1; }, 1, 22, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        w3ds::Mesh box = w3ds::Box("Box", 2, true);
        box.groups = {{"Paint", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}}};
        c.change(box);
        w3ds::Writer w = w3ds::BuildFile({box}, {});
        Load(w);
        Prepare();
        ASSERT_EQ(Model.nLoadStatus, 1);
        ASSERT_EQ(Model.nObjects, 1);
        const MeshObject &o = Model.Objects[0];
        EXPECT_EQ(o.bHasSmoothing, c.smoothing);
        EXPECT_EQ(o.nVertices, c.vertices);
        EXPECT_EQ(o.nFaces, 12);
        EXPECT_EQ(o.Groups[0].nFaces, 12);  // the material group is kept
        EXPECT_EQ(NormalsAtPoint(o, 0, 0, 0), c.normalsAtCorner);
        for (int k = 0; k < o.nVertices; ++k) {
            const float *n = o.pNormals + 3 * k;
            EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0f, 1e-5f);
        }
    }
}

TEST_F(SmoothingTest, GroupsSameAsNoneGiveTodaysNormals) {
    w3ds::Mesh box = w3ds::Box("Box", 2, false);
    Load(Write("plain.3ds", w3ds::BuildFile({box}, {}).Bytes()));
    Prepare();
    std::vector<float> plain(Model.Objects[0].pNormals, Model.Objects[0].pNormals + 24);
    box.smoothing.assign(12, 1);
    Load(Write("grouped.3ds", w3ds::BuildFile({box}, {}).Bytes()));
    Prepare();
    ASSERT_EQ(Model.Objects[0].nVertices, 8);
    for (int k = 0; k < 24; ++k) EXPECT_NEAR(Model.Objects[0].pNormals[k], plain[(size_t)k], 1e-6f);
}

TEST_F(SmoothingTest, GroupsAfterTheSmoothingChunkAreRead) {
    // Chunks in the faces chunk: the smoothing groups first, then the
    // material groups (some programs write them in that order).
    w3ds::Mesh box = w3ds::Box("Box", 2, true);
    w3ds::Writer w = FileWith([&](w3ds::Writer &f) {
        f.Begin(0x4000).Str("Box").Begin(0x4100);
        f.Begin(0x4110).U16(8);
        for (float v : box.points) f.F32(v);
        f.End();
        f.Begin(0x4120).U16(12);
        for (size_t k = 0; k < box.faces.size(); k += 3)
            f.U16(box.faces[k]).U16(box.faces[k + 1]).U16(box.faces[k + 2]).U16(0);
        f.Begin(0x4150);
        for (uint32_t m : box.smoothing) f.U32(m);
        f.End();
        f.Begin(0x4130).Str("Red").U16(6);
        for (uint16_t k = 0; k < 6; ++k) f.U16(k);
        f.End();
        f.Begin(0x4130).Str("Blue").U16(6);
        for (uint16_t k = 6; k < 12; ++k) f.U16(k);
        f.End();
        f.End().End().End();
    });
    Load(w);
    Prepare();
    const MeshObject &o = Model.Objects[0];
    EXPECT_EQ(o.bHasSmoothing, 1);
    EXPECT_EQ(o.nVertices, 24);
    ASSERT_EQ(o.nGroups, 2);
    EXPECT_EQ(o.Groups[1].nFaces, 6);
    EXPECT_EQ(Model.nDrawLists, 2);
}

TEST_F(SmoothingTest, ObjectsPastThePointLimitAreSplit) {
    // A bumpy grid of flat faces: 32,400 points, 64,082 faces, nearly three
    // vertices a face.
    w3ds::Mesh m;
    m.name = "Terrain";
    const int n = 180;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            m.AddPoint((float)x, (float)y, 3 * std::sin(x * 0.37f) * std::cos(y * 0.23f), x / 10.0f, y / 10.0f);
    for (int y = 0; y + 1 < n; ++y)
        for (int x = 0; x + 1 < n; ++x) {
            int a = y * n + x, b = a + 1, c = a + n, d = c + 1;
            m.AddFace(a, b, d);
            m.AddFace(a, d, c);
        }
    const int faces = (int)m.faces.size() / 3;
    std::vector<uint16_t> red, green;
    for (int f = 0; f < faces; ++f) (f % 3 ? red : green).push_back((uint16_t)f);
    m.groups = {{"Red", red}, {"Green", green}};
    m.smoothing.assign((size_t)faces, 0);
    w3ds::Mesh small = w3ds::Box("Small", 1, true);
    Load(Write("terrain.3ds", w3ds::BuildFile({m, small}, {}).Bytes()));
    Prepare();
    ASSERT_EQ(Model.nLoadStatus, 1);
    ASSERT_GE(Model.nObjects, 4);  // the grid's parts after the box
    EXPECT_STREQ(Model.Objects[1].szName, "Small");
    long long total = 0, redFaces = 0, greenFaces = 0;
    for (int i = 0; i < Model.nObjects; ++i) {
        const MeshObject &o = Model.Objects[i];
        EXPECT_LE(o.nVertices, 65535);
        EXPECT_EQ(o.bHasSmoothing, 1);
        if (i == 1) continue;
        EXPECT_STREQ(o.szName, "Terrain");
        EXPECT_EQ(o.bHasMapping, 1);
        total += o.nFaces;
        ASSERT_EQ(o.nGroups, 2);
        redFaces += o.Groups[0].nFaces;
        greenFaces += o.Groups[1].nFaces;
        // Each group lists only the part's own faces: its DrawList draws
        // every one of them (a face number past the part would be left out).
        EXPECT_EQ(DrawLists[i].nTriangles, o.Groups[0].nFaces);
        int second = 0;
        for (int d = Model.nObjects; d < Model.nDrawLists; ++d)
            if (DrawLists[d].pVertices == DrawLists[i].pVertices) second += DrawLists[d].nTriangles;
        EXPECT_EQ(second, o.Groups[1].nFaces);
        // Mapping follows the points: u is x / 10 wherever the vertex went
        // (in the drawing vertices, once the model is prepared).
        ASSERT_EQ(DrawLists[i].pPointOf, nullptr);  // vertex k is point k
        for (int k = 0; k < VertexCount(i); k += 97)
            EXPECT_FLOAT_EQ(DrawLists[i].pVertices[k].fU, o.pPoints[3 * k] / 10.0f);
    }
    EXPECT_EQ(total, faces);
    EXPECT_EQ(redFaces, (long long)red.size());
    EXPECT_EQ(greenFaces, (long long)green.size());
    EXPECT_EQ(Model.nTotalFaces, faces + 12);
}

}  // namespace
