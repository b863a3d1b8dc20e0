// Normals, bounds, mesh buffers, the material split and the binding.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "fixture.h"

namespace {

// Puts an object into the store directly, in stored coordinates.
int AddObject(const std::vector<float> &points, const std::vector<uint16_t> &faces = {}) {
    int i = Model.nObjects++;
    MeshObject &o = Model.Objects[i];
    o.nVertices = (int)points.size() / 3;
    o.nFaces = (int)faces.size() / 3;
    o.pPoints = (float *)calloc((size_t)o.nVertices + PointRoom, 12);
    o.pNormals = (float *)calloc((size_t)o.nVertices + PointRoom, 12);
    o.pMapping = (float *)calloc((size_t)o.nVertices + PointRoom, 8);
    if (!points.empty()) memcpy(o.pPoints, points.data(), points.size() * 4);
    o.pFaces = (MeshFace *)calloc((size_t)o.nFaces + 1, sizeof(MeshFace));
    for (int j = 0; j < o.nFaces; ++j) o.pFaces[j] = MeshFace{faces[3 * j], faces[3 * j + 1], faces[3 * j + 2], 0};
    DrawLists[i].nTriangles = o.nFaces;
    Model.nTotalVertices += o.nVertices;
    Model.nTotalFaces += o.nFaces;
    Model.nDrawLists = Model.nObjects;
    return i;
}

void AddGroup(int i, const char *material, const std::vector<uint16_t> &faces) {
    MeshObject &o = Model.Objects[i];
    MaterialGroup &g = o.Groups[o.nGroups++];
    strcpy(g.szMaterialName, material);
    g.nFaces = (int)faces.size();
    g.pFaceList = (uint16_t *)malloc(2 * faces.size() + 2);
    memcpy(g.pFaceList, faces.data(), 2 * faces.size());
    if (o.nGroups == 1) strcpy(DrawLists[i].szMaterialName, material);
}

void AddMaterial(const char *name) { strcpy(Model.Materials[Model.nMaterials++].szName, name); }

class PrepareTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        Model.nTotalVertices = Model.nTotalFaces = 0;
    }
};

std::vector<float> Normal(int i, int k) {
    const float *n = Model.Objects[i].pNormals + 3 * k;
    return {n[0], n[1], n[2]};
}

TEST_F(PrepareTest, NormalsOfATriangleAndOfDegenerateFaces) {
    int tri = AddObject({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2});
    // Faces 0 and 1 meet at point 1 (the second one folded back); face 2 is a
    // point; point 4 is used by nothing.
    int mixed = AddObject({0, 0, 0, 2, 0, 0, 0, 2, 0, 5, 5, 5, 9, 9, 9}, {0, 1, 2, 1, 0, 2, 3, 3, 3});
    int bare = AddObject({1, 2, 3, 4, 5, 6});
    std::fill(Model.Objects[bare].pNormals, Model.Objects[bare].pNormals + 6, 7.0f);
    ComputeVertexNormals();
    for (int k = 0; k < 3; ++k) EXPECT_EQ(Normal(tri, k), (std::vector<float>{0, 0, 1})) << k;
    EXPECT_EQ(Normal(mixed, 0), (std::vector<float>{0, 0, 0}));  // opposite normals cancel
    EXPECT_EQ(Normal(mixed, 3), (std::vector<float>{0, 0, 0}));  // only a degenerate face
    EXPECT_EQ(Normal(mixed, 4), (std::vector<float>{0, 0, 0}));  // no face at all
    EXPECT_EQ(Normal(bare, 1), (std::vector<float>{7, 7, 7}));   // no faces: left unfilled

    float n[3];
    ComputeFaceNormal(mixed, 3, 3, 3, n);
    EXPECT_EQ(std::vector<float>(n, n + 3), (std::vector<float>{0, 0, 0}));
}

TEST_F(PrepareTest, VertexNormalIsTheAverageOfItsFaces) {
    // Two faces at right angles sharing the edge 0-1; a face naming a point
    // twice counts for it twice.
    AddObject({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 1, 2, 0, 3, 1, 2, 2, 1});
    ComputeVertexNormals();
    std::vector<float> shared = Normal(0, 0);
    EXPECT_FLOAT_EQ(shared[0], 0);
    EXPECT_FLOAT_EQ(shared[1], 0.70710677f);
    EXPECT_FLOAT_EQ(shared[2], 0.70710677f);
    EXPECT_EQ(Normal(0, 3), (std::vector<float>{0, 1, 0}));
}

TEST_F(PrepareTest, BoundsHoldOnlyThePointsFacesUse) {
    // Point 3 is named by no face, point 4 only by a face with a corner out
    // of range; the box does not reach for the origin either.
    AddObject({2, -3, 1, 12, 5, 4, 7, 0, 2, -1e35f, 1e35f, 0, 100, 100, 100}, {0, 1, 2, 4, 4, 9});
    View.fViewWidth = 640;
    View.fViewHeight = 480;
    ComputeModelBounds();
    EXPECT_EQ(Model.vBoxMin.x, 2);
    EXPECT_EQ(Model.vBoxMin.y, -3);
    EXPECT_EQ(Model.vBoxMin.z, 1);
    EXPECT_EQ(Model.vBoxMax.x, 12);
    EXPECT_EQ(Model.vBoxMax.y, 5);
    EXPECT_EQ(Model.vBoxMax.z, 4);
    EXPECT_EQ(Model.Objects[0].pPoints[3], 12);  // not scaled
    EXPECT_EQ(View.vModelCentre.x, 7.0f);
    EXPECT_EQ(View.vModelCentre.y, 1.0f);
    EXPECT_EQ(View.vModelCentre.z, 2.5f);
    EXPECT_GE(View.fModelRadius, (float)sqrt(25 + 16 + 2.25));
    EXPECT_LT(View.fViewDistance, 100);

    // Non-finite points never count, wherever they come from.
    Model.Objects[0].pPoints[3] = INFINITY;
    Model.Objects[0].pPoints[4] = NAN;
    ComputeModelBounds();
    EXPECT_EQ(Model.vBoxMax.x, 7);
    EXPECT_EQ(Model.vBoxMax.y, 0);
    EXPECT_TRUE(std::isfinite(View.fViewDistance));
}

TEST_F(PrepareTest, TheNormalsPassGivesTheBoxOfTheUsedPoints) {
    // Unused, out-of-range and non-finite points, an object whose normals
    // have no room (its corners counted one by one) and one without faces.
    AddObject({2, -3, 1, 12, 5, 4, 7, 0, 2, -1e35f, 1e35f, 0, 100, 100, 100, INFINITY, 0, 0},
              {0, 1, 2, 4, 4, 9, 5, 0, 1});
    int roomless = AddObject({-8, 1, 1, 0, 1, 1, 0, 2, 1}, {0, 1, 2});
    free(Model.Objects[roomless].pNormals);
    Model.Objects[roomless].pNormals = nullptr;
    AddObject({500, 500, 500});
    Vec3 lo, hi;
    ASSERT_GT(ComputeUsedPointBox(&lo, &hi), 0);
    const UsedPointBox box = ComputeVertexNormalsAndBox();
    EXPECT_GT(box.counted, 0);
    EXPECT_EQ(std::vector<float>({box.lo.x, box.lo.y, box.lo.z, box.hi.x, box.hi.y, box.hi.z}),
              std::vector<float>({lo.x, lo.y, lo.z, hi.x, hi.y, hi.z}));
    EXPECT_EQ(std::vector<float>({lo.x, lo.y, lo.z, hi.x, hi.y, hi.z}), std::vector<float>({-8, -3, 1, 12, 5, 4}));

    // Framed from that box as from its own pass; a new view size frames
    // again from the kept box.
    View.fViewWidth = 640;
    View.fViewHeight = 480;
    ComputeModelBounds();
    const Vec3 centre = View.vModelCentre;
    const float distance = View.fViewDistance;
    View.vModelCentre = Vec3{0, 0, 0};
    ComputeModelBoundsFrom(box);
    EXPECT_EQ(View.vModelCentre.x, centre.x);
    EXPECT_EQ(View.fViewDistance, distance);
    View.fViewWidth = 200;
    View.fViewHeight = 100;
    ReframeModel();
    EXPECT_EQ(View.vModelCentre.x, centre.x);
    EXPECT_GT(View.fViewDistance, distance);

    // With nothing used the box is zero and counts nothing.
    FreeModel();
    AddObject({3, 3, 3});
    const UsedPointBox none = ComputeVertexNormalsAndBox();
    EXPECT_EQ(none.counted, 0);
    EXPECT_EQ(none.hi.x, 0);
}

TEST_F(PrepareTest, ALargeModelsNormalsAndBoxAreThoseOfEachObjectAlone) {
    // Enough faces for the objects to be shared among threads; each object
    // its own bumpy grid, one with a point far out that only it uses.
    const int objects = 6, side = 180;
    std::vector<std::vector<float>> points(objects);
    std::vector<uint16_t> faces;
    for (int y = 0; y + 1 < side; ++y)
        for (int x = 0; x + 1 < side; ++x) {
            const uint16_t a = (uint16_t)(y * side + x);
            faces.insert(faces.end(), {a, (uint16_t)(a + 1), (uint16_t)(a + side), (uint16_t)(a + 1),
                                       (uint16_t)(a + side + 1), (uint16_t)(a + side)});
        }
    for (int i = 0; i < objects; ++i) {
        for (int k = 0; k < side * side; ++k)
            points[i].insert(points[i].end(), {(float)(k % side) + 200.0f * (float)i, (float)(k / side),
                                               (float)((k * 7919 + i * 31) % 13) * 0.25f});
        if (i == 3) points[i][2] = -5000;
    }
    for (int i = 0; i < objects; ++i) AddObject(points[i], faces);
    const UsedPointBox box = ComputeVertexNormalsAndBox();
    std::vector<std::vector<float>> together(objects);
    for (int i = 0; i < objects; ++i)
        together[i].assign(Model.Objects[i].pNormals, Model.Objects[i].pNormals + 3 * side * side);
    Vec3 lo, hi;
    ComputeUsedPointBox(&lo, &hi);
    EXPECT_EQ(std::vector<float>({box.lo.x, box.lo.y, box.lo.z, box.hi.x, box.hi.y, box.hi.z}),
              std::vector<float>({lo.x, lo.y, lo.z, hi.x, hi.y, hi.z}));
    EXPECT_EQ(box.lo.z, -5000);

    for (int i = 0; i < objects; ++i) {
        FreeModel();
        AddObject(points[i], faces);
        ComputeVertexNormals();
        EXPECT_EQ(std::vector<float>(Model.Objects[0].pNormals, Model.Objects[0].pNormals + 3 * side * side),
                  together[i])
            << i;
    }
}

TEST_F(PrepareTest, SmallModelIsScaledOnceAndCentredAtOnce) {
    AddObject({0.1f, 0.1f, 0, 0.4f, 0.3f, 0.2f, 0.1f, 0.3f, 0.2f}, {0, 1, 2});
    View.fViewWidth = 640;
    View.fViewHeight = 480;
    ComputeModelBounds();
    EXPECT_EQ(Model.Objects[0].pPoints[3], (float)(0.4f * 100.0));
    EXPECT_EQ(Model.vBoxMin.x, (float)(0.1f * 100.0));
    EXPECT_EQ(Model.vBoxMax.x, (float)(0.4f * 100.0));
    EXPECT_EQ(Model.vBoxMax.z, (float)(0.2f * 100.0));
    EXPECT_FLOAT_EQ(View.vModelCentre.x, 25.0f);  // of the scaled points, from the first call
    EXPECT_FLOAT_EQ(View.vModelCentre.y, 20.0f);
    const float distance = View.fViewDistance;

    // A second call (a new view size) neither scales again nor moves the centre.
    View.fViewWidth = 1024;
    View.fViewHeight = 768;
    ComputeModelBounds();
    EXPECT_EQ(Model.Objects[0].pPoints[3], (float)(0.4f * 100.0));
    EXPECT_FLOAT_EQ(View.vModelCentre.x, 25.0f);
    EXPECT_LT(View.fViewDistance, distance);  // a larger view brings it nearer
}

TEST_F(PrepareTest, EnlargementIsDecidedOnTheLargestSpan) {
    struct Case {
        std::vector<float> points;
        bool scaled;
    } cases[] = {
        {{0, 0, 0, 0.9f, 0.5f, 0.2f, 0, 0.5f, 0}, true},
        {{0, 0, 0, 0.5f, 0, 3, 0, 0, 3}, false},       // one span above 1
        {{0, 0, 0, 400, 0, 300, 0, 0, 300}, false},    // a large flat model
        {{0, 0, 0, 400, 0.5f, 0, 0, 0.5f, 0}, false},  // thin, but long
    };
    for (const Case &c : cases) {
        FreeModel();
        AddObject(c.points, {0, 1, 2});
        View.fViewWidth = 640;
        View.fViewHeight = 480;
        ComputeModelBounds();
        EXPECT_EQ(Model.bScaled, c.scaled ? 1 : 0) << c.points[3];
        EXPECT_EQ(Model.Objects[0].pPoints[3], c.scaled ? (float)(c.points[3] * 100.0) : c.points[3]);
    }
}

TEST_F(PrepareTest, NothingIsKeptFromThePreviousModel) {
    AddObject({-500, -500, -500, 500, 500, 500, 0, 500, 0}, {0, 1, 2});
    View.fViewWidth = 640;
    View.fViewHeight = 480;
    ComputeModelBounds();
    FreeModel();
    AddObject({10, 20, 30, 11, 21, 31, 10, 21, 30}, {0, 1, 2});
    ComputeModelBounds();
    EXPECT_EQ(Model.vBoxMin.x, 10);
    EXPECT_EQ(Model.vBoxMax.z, 31);
    EXPECT_FLOAT_EQ(View.vModelCentre.x, 10.5f);
    EXPECT_LT(View.fViewDistance, 10);
}

TEST_F(PrepareTest, BoundsWithoutObjectsOrPointsChangeNothing) {
    View.vModelCentre = Vec3{1, 2, 3};
    View.fViewDistance = 9;
    View.fZoomStep = 10;
    View.fViewWidth = 640;
    View.fViewHeight = 480;
    ComputeModelBounds();
    EXPECT_EQ(View.fViewDistance, 9);
    EXPECT_EQ(View.fZoomStep, 10);
    EXPECT_EQ(Model.vBoxMax.x, 0);

    // An object whose points no face names: an empty box at the origin, and
    // a distance the eye is outside of.
    AddObject({5, 5, 5});
    ComputeModelBounds();
    EXPECT_EQ(View.vModelCentre.x, 0);
    EXPECT_EQ(View.vModelCentre.z, 0);
    EXPECT_EQ(Model.vBoxMax.x, 0);
    EXPECT_GT(View.fViewDistance, ViewNearestDepth);
    EXPECT_TRUE(std::isfinite(View.fViewDistance));
}

TEST_F(PrepareTest, BuffersReverseTheCornersAndCarryTheMapping) {
    int mapped = AddObject({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2});
    int plain = AddObject({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2});
    MeshObject &m = Model.Objects[mapped];
    m.bHasMapping = 1;
    const float uv[6] = {0.25f, 0.5f, 1.5f, -2.0f, 0.0f, 1.0f};
    memcpy(m.pMapping, uv, sizeof uv);
    Model.Objects[plain].pMapping[2] = 9.0f;  // ignored without bHasMapping
    BuildMeshBuffers();
    const uint32_t *t = DrawLists[mapped].pIndices;
    EXPECT_EQ(std::vector<uint32_t>(t, t + 3), (std::vector<uint32_t>{2, 1, 0}));
    EXPECT_EQ(DrawLists[mapped].pVertices[1].fU, 1.5f);
    EXPECT_EQ(DrawLists[mapped].pVertices[1].fV, -2.0f);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(DrawLists[plain].pVertices[k].fU, 0);
        EXPECT_EQ(DrawLists[plain].pVertices[k].fV, 0);
    }
}

// Points after the last one a face uses are never drawn: no vertices and no
// normals are made for them, so a file of long point lists and few faces
// costs what its faces use.
TEST_F(PrepareTest, VerticesOnlyUpToTheLastPointAFaceUses) {
    std::vector<float> many(3 * 1000, 1.0f);
    int sparse = AddObject(many, {0, 5, 2, 999, 1000, 3});  // the second face names a missing point
    int none = AddObject(many, {});
    int whole = AddObject({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2});
    Model.Objects[sparse].pPoints[3 * 5] = 3.0f;  // a face of some area
    Model.Objects[sparse].pPoints[3 * 2 + 1] = 4.0f;
    BuildMeshBuffers();
    EXPECT_EQ(VertexCount(sparse), 6);
    EXPECT_EQ(VertexCount(none), 0);
    EXPECT_EQ(VertexCount(whole), 3);
    EXPECT_EQ(Model.Objects[sparse].nVertices, 1000);  // the points themselves are all kept
    ComputeVertexNormals();
    EXPECT_EQ(Normal(sparse, 999), (std::vector<float>{0, 0, 0}));
    EXPECT_NE(Normal(sparse, 5), (std::vector<float>{0, 0, 0}));
}

// Few faces on points far apart in a long list: the vertex buffer holds
// the used points alone, in their order, with their mapping, and every
// DrawList of the object numbers those vertices; a face naming a missing
// point keeps its number, past the buffer, as before. Long lists whose
// faces use most points keep one vertex per point.
TEST_F(PrepareTest, FacesOnPointsFarApartGetVerticesForThoseAlone) {
    std::vector<float> many(3 * 50000, 1.0f);
    int far = AddObject(many, {40000, 3, 20000, 3, 40000, 49999, 50000, 3, 20000});
    for (int k = 0; k < 50000; ++k) Model.Objects[far].pMapping[2 * k] = float(k);
    Model.Objects[far].bHasMapping = 1;
    AddGroup(far, "A", {1});
    AddGroup(far, "B", {0, 2});
    std::vector<uint16_t> strip;
    for (int k = 0; k + 2 < 5000; ++k) strip.insert(strip.end(), {uint16_t(k), uint16_t(k + 1), uint16_t(k + 2)});
    int dense = AddObject(std::vector<float>(3 * 5000, 1.0f), strip);
    BuildMeshBuffers();
    SplitMaterialGroups();

    ASSERT_EQ(VertexCount(far), 4);
    const int points[] = {3, 20000, 40000, 49999};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(PointOfVertex(far, k), points[k]);
        EXPECT_EQ(DrawLists[far].pVertices[k].fU, float(points[k]));
    }
    ASSERT_EQ(Model.nDrawLists, 3);
    const DrawList &a = DrawLists[far], &b = DrawLists[2];
    ASSERT_EQ(a.nTriangles, 1);
    EXPECT_EQ(std::vector<uint32_t>(a.pIndices, a.pIndices + 3), (std::vector<uint32_t>{3, 2, 0}));
    ASSERT_EQ(b.nTriangles, 2);
    EXPECT_EQ(b.pVertices, a.pVertices);
    EXPECT_EQ(std::vector<uint32_t>(b.pIndices, b.pIndices + 6), (std::vector<uint32_t>{1, 0, 2, 1, 0, 50000}));

    EXPECT_EQ(DrawLists[dense].pPointOf, nullptr);
    EXPECT_EQ(VertexCount(dense), 5000);
}

TEST_F(PrepareTest, SplitByMaterialGroups) {
    std::vector<float> quad = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    // One group covering only some faces: all faces are drawn with it.
    int one = AddObject(quad, {0, 1, 2, 0, 2, 3, 1, 2, 3});
    AddGroup(one, "Wood", {1});
    int three = AddObject(quad, {0, 1, 2, 0, 2, 3, 1, 2, 3});
    AddGroup(three, "Red", {2, 0});
    AddGroup(three, "Green", {1});
    AddGroup(three, "Blue", {0, 1, 1});
    int two = AddObject(quad, {0, 1, 2, 0, 2, 3});
    AddGroup(two, "Red", {0});
    AddGroup(two, "Iron", {1});
    BuildMeshBuffers();
    SplitMaterialGroups();

    ASSERT_EQ(Model.nDrawLists, 6);
    EXPECT_EQ(DrawLists[one].nTriangles, 3);
    EXPECT_STREQ(DrawLists[one].szMaterialName, "Wood");
    // Group 0 overwrites the object's own list; the others are appended in
    // object order, then group order, sharing the vertices.
    EXPECT_EQ(DrawLists[three].nTriangles, 2);
    const uint32_t *t = DrawLists[three].pIndices;
    EXPECT_EQ(std::vector<uint32_t>(t, t + 6), (std::vector<uint32_t>{3, 2, 1, 2, 1, 0}));
    struct Appended {
        int owner, triangles;
        const char *material;
    } appended[] = {{three, 1, "Green"}, {three, 3, "Blue"}, {two, 1, "Iron"}};
    for (int k = 0; k < 3; ++k) {
        const DrawList &d = DrawLists[3 + k];
        EXPECT_EQ(d.pVertices, DrawLists[appended[k].owner].pVertices) << k;
        EXPECT_EQ(d.nTriangles, appended[k].triangles) << k;
        EXPECT_STREQ(d.szMaterialName, appended[k].material);
    }
    const uint32_t *blue = DrawLists[4].pIndices;
    EXPECT_EQ(std::vector<uint32_t>(blue, blue + 9), (std::vector<uint32_t>{2, 1, 0, 3, 2, 0, 3, 2, 0}));
    EXPECT_EQ(DrawLists[two].nTriangles, 1);
}

TEST_F(PrepareTest, FirstGroupLongerThanTheObjectGetsRoom) {
    int i = AddObject({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2});
    AddGroup(i, "A", {0, 0, 0, 0});
    AddGroup(i, "B", {0, 5});  // face 5 does not exist
    BuildMeshBuffers();
    SplitMaterialGroups();
    EXPECT_EQ(DrawLists[0].nTriangles, 4);
    EXPECT_EQ(DrawLists[0].pIndices[11], 0u);
    EXPECT_EQ(DrawLists[1].nTriangles, 1);
}

TEST_F(PrepareTest, EveryKeptGroupHasADrawList) {
    // 1500 objects of 3 groups need 4500 DrawLists, more than there are objects.
    for (int i = 0; i < 1500; ++i) {
        AddObject({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2, 2, 1, 0, 0, 2, 1});
        AddGroup(i, "A", {0});
        AddGroup(i, "B", {1});
        AddGroup(i, "C", {2});
    }
    BuildMeshBuffers();
    SplitMaterialGroups();
    EXPECT_EQ(Model.nDrawLists, 4500);
    EXPECT_STREQ(DrawLists[4499].szMaterialName, "C");  // the last object's last group
    EXPECT_EQ(DrawLists[4499].pVertices, DrawLists[1499].pVertices);
    EXPECT_EQ(Model.nDroppedFaces, 0);
    EXPECT_FALSE(ModelLogHas("SplitMaterialGroups: all"));
}

// A split object shows the faces its kept groups list; the others are
// counted, so that the viewer can say they are not shown.
TEST_F(PrepareTest, FacesInNoKeptGroupAreCounted) {
    int partly = AddObject({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2, 2, 1, 0, 0, 2, 1, 1, 2, 0});
    AddGroup(partly, "A", {0});
    AddGroup(partly, "B", {1, 0});
    int whole = AddObject({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2, 2, 1, 0});  // unsplit: all shown
    AddGroup(whole, "A", {0});
    BuildMeshBuffers();
    SplitMaterialGroups();
    EXPECT_EQ(Model.nDrawLists, 3);
    EXPECT_EQ(Model.nDroppedFaces, 2);  // faces 2 and 3 of the first object
}

TEST_F(PrepareTest, BindingByName) {
    AddMaterial("Wood");
    AddMaterial("");
    AddMaterial("Iron");
    AddMaterial("Wood");
    const char *names[] = {"Iron", "Wood", "", "Gold", "wood"};
    const int expected[] = {2, 0, 1, NoMaterial, NoMaterial};
    Model.nDrawLists = 5;
    for (int d = 0; d < 5; ++d) strcpy(DrawLists[d].szMaterialName, names[d]);
    BindDrawListMaterials();
    for (int d = 0; d < 5; ++d) EXPECT_EQ(DrawLists[d].nMaterial, expected[d]) << names[d];

    // Without an empty-named material, an empty name finds nothing.
    strcpy(Model.Materials[1].szName, "Stone");
    BindDrawListMaterials();
    EXPECT_EQ(DrawLists[2].nMaterial, NoMaterial);
    Model.nDrawLists = 0;
}

TEST_F(PrepareTest, BufferWithoutMemoryLeavesTheObjectUndrawn) {
    AddObject({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2});
    AddGroup(0, "A", {0});
    AddGroup(0, "B", {0});
    FailModelAllocation(1);
    BuildMeshBuffers();
    SplitMaterialGroups();
    EXPECT_EQ(DrawLists[0].pVertices, nullptr);
    EXPECT_EQ(DrawLists[0].nTriangles, 0);
    EXPECT_EQ(Model.nDrawLists, 1);
    EXPECT_TRUE(ModelLogHas("malloc() failed in BuildMeshBuffers()\n"));
}

// Points far enough apart to overflow a float cross product still give unit
// normals; nothing can make a normal that is not a number.
TEST_F(PrepareTest, FaceNormalsOfFarApartPointsAreFinite) {
    struct Case {
        const char *what;
        std::vector<float> points;
        std::vector<float> normal;
    };
    const float big = 3.0e38f;
    const Case cases[] = {
        {"1e20 apart", {0, 0, 0, 1e20f, 0, 0, 0, 1e20f, 0}, {0, 0, 1}},
        {"differences past the float range", {-big, 0, 0, big, 0, 0, -big, big, 0}, {0, 0, 1}},
        {"1e20 apart in another plane", {0, 0, 0, 0, 0, 1e20f, 0, 1e20f, 0}, {-1, 0, 0}},
        {"ordinary", {0, 0, 0, 2, 0, 0, 0, 2, 0}, {0, 0, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FreeModel();
        int i = AddObject(c.points, {0, 1, 2});
        float n[3];
        ComputeFaceNormal(i, 0, 1, 2, n);
        EXPECT_EQ(std::vector<float>(n, n + 3), c.normal);
        ComputeVertexNormals();
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(std::vector<float>(Model.Objects[i].pNormals + 3 * k, Model.Objects[i].pNormals + 3 * k + 3),
                      c.normal);
        // The same face nine times: faces are also taken four at a time.
        FreeModel();
        std::vector<uint16_t> nine;
        for (int j = 0; j < 9; ++j) nine.insert(nine.end(), {0, 1, 2});
        i = AddObject(c.points, nine);
        ComputeVertexNormals();
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(std::vector<float>(Model.Objects[i].pNormals + 3 * k, Model.Objects[i].pNormals + 3 * k + 3),
                      c.normal);
    }
}

}  // namespace
