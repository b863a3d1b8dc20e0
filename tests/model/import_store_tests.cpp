// Imported models into the store: the up axis, the object limits, the
// normals (file, flat, smoothing groups, computed) and the attributes.
#include <cmath>
#include <map>
#include <set>
#include <tuple>

#include "fixture.h"
#include "model/vertices.h"

namespace {

using ImportStoreTest = ModelTest;

// A unit cube: 8 points, 12 triangles counter-clockwise seen from outside.
ImportMesh Cube(float size = 1) {
    ImportMesh m;
    m.name = "Cube";
    for (int k = 0; k < 8; ++k)
        m.positions.insert(m.positions.end(), {k & 1 ? size : 0, k & 2 ? size : 0, k & 4 ? size : 0});
    const uint32_t quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto &q : quads) m.indices.insert(m.indices.end(), {q[0], q[1], q[2], q[0], q[2], q[3]});
    return m;
}

// A grid of (n + 1)^2 points and 2 n^2 triangles in the z = 0 plane.
ImportMesh Grid(int n) {
    ImportMesh m;
    m.name = "Grid";
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x) m.positions.insert(m.positions.end(), {(float)x, (float)y, 0.0f});
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            uint32_t a = (uint32_t)(y * (n + 1) + x), b = a + 1, c = a + (uint32_t)n + 1, d = c + 1;
            m.indices.insert(m.indices.end(), {a, b, d, a, d, c});
        }
    return m;
}

int Store(ImportedModel &model, UpAxis up = UpAxis::FromFile) {
    int ok = StoreImportedModel(model, up);
    View.fViewWidth = 640;
    View.fViewHeight = 480;
    PrepareGeometry();
    BindDrawListMaterials();
    return ok;
}

// Every stored triangle as its three corner positions, in the store's frame.
using Corner = std::tuple<float, float, float>;
std::multiset<std::vector<Corner>> Triangles() {
    std::multiset<std::vector<Corner>> out;
    for (int i = 0; i < Model.nObjects; ++i) {
        const MeshObject &o = Model.Objects[i];
        for (int f = 0; f < o.nFaces; ++f) {
            std::vector<Corner> t;
            for (int k : {o.pFaces[f].wA, o.pFaces[f].wB, o.pFaces[f].wC}) {
                EXPECT_LT(k, o.nVertices);
                t.emplace_back(o.pPoints[3 * k], o.pPoints[3 * k + 1], o.pPoints[3 * k + 2]);
            }
            out.insert(t);
        }
    }
    return out;
}

TEST_F(ImportStoreTest, TurnsTheFilesUpIntoTheStores) {
    struct Case {
        UpAxis file, asked;
        float x, y, z;  // where the file's point (1, 2, 3) is kept
    } cases[] = {
        {UpAxis::Z, UpAxis::FromFile, 1, 3, 2},
        {UpAxis::Y, UpAxis::FromFile, 1, 2, -3},
        {UpAxis::Y, UpAxis::Z, 1, 3, 2},
        {UpAxis::Z, UpAxis::Y, 1, 2, -3},
    };
    for (const Case &c : cases) {
        ImportedModel model;
        model.up = c.file;
        ImportMesh m;
        m.positions = {1, 2, 3, 0, 0, 0, 1, 0, 0};
        m.indices = {0, 1, 2};
        model.meshes.push_back(m);
        ASSERT_EQ(Store(model, c.asked), 1);
        ASSERT_EQ(Model.nObjects, 1);
        const float *p = Model.Objects[0].pPoints;
        EXPECT_EQ(p[0], c.x);
        EXPECT_EQ(p[1], c.y);
        EXPECT_EQ(p[2], c.z);
    }
}

TEST_F(ImportStoreTest, SplitsMeshesPastTheObjectsPoints) {
    ImportedModel model;
    model.meshes.push_back(Grid(300));  // 90,601 points, 180,000 triangles
    ImportMesh copy = model.meshes[0];
    ImportedModel expected;
    expected.meshes.push_back(copy);
    ASSERT_EQ(Store(model), 1);
    EXPECT_GE(Model.nObjects, 3);  // 180,000 triangles need at least three objects
    long long faces = 0;
    for (int i = 0; i < Model.nObjects; ++i) {
        EXPECT_LE(Model.Objects[i].nVertices, 65535);
        EXPECT_LE(Model.Objects[i].nFaces, 65535);
        faces += Model.Objects[i].nFaces;
    }
    EXPECT_EQ(faces, 180000);
    EXPECT_EQ(Model.nTotalFaces, 180000);
    EXPECT_EQ(Model.nDroppedObjects, 0);
    // The same triangles as one object would hold.
    auto split = Triangles();
    FreeModel();
    std::multiset<std::vector<Corner>> whole;
    for (size_t t = 0; t < copy.indices.size(); t += 3) {
        std::vector<Corner> tri;
        for (int k = 0; k < 3; ++k) {
            const float *q = &copy.positions[3 * copy.indices[t + k]];
            tri.emplace_back(q[0], q[2], q[1]);
        }
        whole.insert(tri);
    }
    EXPECT_TRUE(split == whole);
}

TEST_F(ImportStoreTest, MergesByMaterialPastTheObjectTable) {
    ImportedModel model;
    model.materials.resize(2);
    model.materials[0].name = "Red";
    model.materials[1].name = "Blue";
    for (int k = 0; k < 3500; ++k) {
        ImportMesh m;
        m.material = k % 2;
        m.positions = {(float)k, 0, 0, (float)k + 1, 0, 0, (float)k, 1, 0};
        m.indices = {0, 1, 2};
        if (k == 7) m.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1};  // one mesh with normals: all get them
        model.meshes.push_back(m);
    }
    ASSERT_EQ(Store(model), 1);
    ASSERT_EQ(Model.nObjects, 2);
    EXPECT_EQ(Model.nTotalFaces, 3500);
    EXPECT_EQ(Model.nDroppedObjects, 0);
    for (int i = 0; i < 2; ++i) {
        const MeshObject &o = Model.Objects[i];
        const bool blue = strcmp(o.Groups[0].szMaterialName, "Blue") == 0;
        EXPECT_EQ(o.bNormalsGiven, blue ? 1 : 0);
        // Every normal made for the others faces as the file's one.
        for (int k = 0; k < o.nVertices; ++k) EXPECT_NEAR(std::fabs(o.pNormals[3 * k + 1]), 1.0f, 1e-6f) << k;
        EXPECT_EQ(DrawLists[i].nMaterial, blue ? 1 : 0);
    }
}

TEST_F(ImportStoreTest, CountsWhatNoMergeCanKeep) {
    // More materials than objects: each material's mesh is its own object.
    ImportedModel model;
    model.materials.resize(3001);
    for (int k = 0; k < 3001; ++k) {
        model.materials[(size_t)k].name = "M" + std::to_string(k);
        ImportMesh m;
        m.material = k;
        m.positions = {(float)k, 0, 0, (float)k + 1, 0, 0, (float)k, 1, 0};
        m.indices = {0, 1, 2};
        model.meshes.push_back(m);
    }
    ASSERT_EQ(Store(model), 1);
    EXPECT_EQ(Model.nMaterials, MaxMaterials);
    EXPECT_EQ(Model.nObjects, MaxObjects);
    EXPECT_EQ(Model.nDroppedObjects, 1);
}

TEST_F(ImportStoreTest, MaterialNamesStayApartAndBind) {
    ImportedModel model;
    model.materials.resize(3);
    model.materials[0].name = "a very long material name one";
    model.materials[1].name = "a very long material name two";
    model.materials[2].name = "";
    for (int k = 0; k < 3; ++k) {
        ImportMesh m = Cube();
        m.material = k;
        model.meshes.push_back(m);
    }
    ASSERT_EQ(Store(model), 1);
    ASSERT_EQ(Model.nObjects, 3);
    std::set<std::string> names;
    for (int m = 0; m < 3; ++m) {
        EXPECT_LE(strlen(Model.Materials[m].szName), 16u);
        names.insert(Model.Materials[m].szName);
        EXPECT_EQ(DrawLists[m].nMaterial, m);
    }
    EXPECT_EQ(names.size(), 3u);
}

TEST_F(ImportStoreTest, MaterialsTakeTheFilesValues) {
    ImportedModel model;
    model.images.push_back({1, 2, 3});
    ImportMaterial blend;
    blend.name = "Glass";
    blend.diffuse[3] = 0.25f;
    blend.alpha = AlphaMode::Blend;
    blend.twoSided = true;
    blend.embeddedImage = 0;
    blend.uScale = 2;
    blend.vOffset = 0.5f;
    ImportMaterial mask = blend;
    mask.name = "Leaf";
    mask.alpha = AlphaMode::Mask;
    mask.diffuse[3] = 1;
    mask.alphaCutoff = 0.3f;
    mask.embeddedImage = 5;  // no such image
    mask.textureFile = "textures/leaf.png";
    model.materials = {blend, mask};
    ASSERT_EQ(Store(model), 1);
    const MaterialRecord &g = Model.Materials[0], &l = Model.Materials[1];
    EXPECT_FLOAT_EQ(g.fTransparency, 0.75f);
    EXPECT_EQ(g.nAlphaRule, AlphaBlended);
    EXPECT_EQ(g.bTwoSided, 1);
    EXPECT_EQ(g.nEmbeddedImage, 1);
    EXPECT_EQ(g.fUScale, 2);
    EXPECT_EQ(g.fVScale, 1);
    EXPECT_EQ(g.fVOffset, 0.5f);
    ASSERT_EQ(Model.nEmbeddedImages, 1);
    EXPECT_EQ(Model.pEmbeddedImages[0].nBytes, 3u);
    EXPECT_EQ(l.fTransparency, 0);  // a cut-out material does not blend
    EXPECT_EQ(l.nAlphaRule, AlphaCutOut);
    EXPECT_FLOAT_EQ(l.fAlphaCutoff, 0.3f);
    EXPECT_EQ(l.nEmbeddedImage, 0);
    EXPECT_STREQ(l.szTextureMap, "textures/leaf.png");
}

TEST_F(ImportStoreTest, CutOutMaterialsTakeTheirColoursOpacity) {
    struct Case {
        float opacity, cutoff;
        bool textured;
        float transparency, storedCutoff;
    } cases[] = {
        {1.0f, 0.5f, true, 0, 0.5f},   // the texels alone decide
        {0.5f, 0.25f, true, 0, 0.5f},  // texel opacity times 0.5 against 0.25
        {0.2f, 0.5f, false, 1, 0.5f},  // below the threshold, no texture: cut out whole
        {0.8f, 0.5f, false, 0, 0.5f},  // above it: opaque
    };
    for (const Case &c : cases) {
        ImportedModel model;
        ImportMaterial m;
        m.name = "Leaf";
        m.alpha = AlphaMode::Mask;
        m.diffuse[3] = c.opacity;
        m.alphaCutoff = c.cutoff;
        if (c.textured) m.textureFile = "leaf.png";
        model.materials.push_back(m);
        ASSERT_EQ(Store(model), 1);
        EXPECT_EQ(Model.Materials[0].fTransparency, c.transparency) << c.opacity;
        EXPECT_FLOAT_EQ(Model.Materials[0].fAlphaCutoff, c.storedCutoff) << c.opacity;
        FreeModel();
    }
}

// Normals by where they come from: the vertex counts say which points were
// split, the normals which way they face.
TEST_F(ImportStoreTest, NormalsFromTheFileFlatFacesAndGroups) {
    struct Case {
        const char *what;
        bool flat;
        std::vector<uint32_t> smoothing;  // per triangle, or empty
        int vertices;                     // -1: not checked
        bool axisNormals;                 // every normal along an axis (flat sides) or diagonal (rounded corners)
    } cases[] = {
        {"computed", false, {}, 8, false},
        {"flat", true, {}, 24, true},
        {"one group", false, std::vector<uint32_t>(12, 1), 8, false},
        {"a group per side", false, {1, 1, 2, 2, 4, 4, 8, 8, 16, 16, 32, 32}, 24, true},
        {"mask 0 is flat", false, std::vector<uint32_t>(12, 0), 24, true},
        // Two sides share bits with a third but not with each other.
        {"overlapping bits", false, {1, 1, 4, 4, 3, 3, 8, 8, 2, 2, 16, 16}, -1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ImportedModel model;
        ImportMesh m = Cube();
        m.flat = c.flat;
        m.smoothing = c.smoothing;
        model.meshes.push_back(m);
        ASSERT_EQ(Store(model), 1);
        const MeshObject &o = Model.Objects[0];
        if (c.vertices >= 0) {
            EXPECT_EQ(o.nVertices, c.vertices);
        }
        EXPECT_EQ(o.nFaces, 12);
        bool allAxis = true;
        for (int k = 0; k < o.nVertices; ++k) {
            const float *n = o.pNormals + 3 * k;
            EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0f, 1e-5f);
            const float big = std::max({std::fabs(n[0]), std::fabs(n[1]), std::fabs(n[2])});
            allAxis = allAxis && big > 0.9999f;
        }
        EXPECT_EQ(allAxis, c.axisNormals);
    }
}

TEST_F(ImportStoreTest, FileNormalsPointAsComputedOnes) {
    // A flat square facing +z (Z-up) and one facing +y (Y-up, so also up):
    // the file's normals must give the normals the store computes.
    for (UpAxis up : {UpAxis::Z, UpAxis::Y}) {
        ImportMesh m;
        m.positions = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
        if (up == UpAxis::Y) m.positions = {0, 0, 0, 1, 0, 0, 1, 0, -1, 0, 0, -1};
        m.indices = {0, 1, 2, 0, 2, 3};
        ImportedModel computed;
        computed.up = up;
        computed.meshes.push_back(m);
        ASSERT_EQ(Store(computed), 1);
        std::vector<float> want(Model.Objects[0].pNormals, Model.Objects[0].pNormals + 12);
        FreeModel();
        ImportedModel given;
        given.up = up;
        m.normals = up == UpAxis::Z ? std::vector<float>{0, 0, 2, 0, 0, 2, 0, 0, 2, 0, 0, 2}
                                    : std::vector<float>{0, 2, 0, 0, 2, 0, 0, 2, 0, 0, 2, 0};
        given.meshes.push_back(m);
        ASSERT_EQ(Store(given), 1);
        EXPECT_EQ(Model.Objects[0].bNormalsGiven, 1);
        for (int k = 0; k < 12; ++k) EXPECT_NEAR(Model.Objects[0].pNormals[k], want[(size_t)k], 1e-6f) << k;
        FreeModel();
    }
}

TEST_F(ImportStoreTest, KeepsMappingAndColoursAndLeavesOutBrokenTriangles) {
    ImportedModel model;
    ImportMesh m = Cube();
    for (int k = 0; k < 8; ++k) {
        m.uvs.insert(m.uvs.end(), {(float)k, 0.5f});
        m.colours.push_back(0xFF000000u | (uint32_t)k);
    }
    m.flat = true;
    m.indices.insert(m.indices.end(), {0, 1, 8});  // names a missing point
    m.positions[0] = NAN;
    model.meshes.push_back(m);
    ASSERT_EQ(Store(model), 1);
    const MeshObject &o = Model.Objects[0];
    EXPECT_EQ(o.nFaces, 12);
    ASSERT_EQ(o.bHasMapping, 1);
    ASSERT_NE(o.pColours, nullptr);
    EXPECT_TRUE(ModelLogHas("1 triangles name missing points"));
    // Each vertex keeps its point's attributes wherever the split put it;
    // the mapping is in the drawing vertices once the model is prepared.
    ASSERT_EQ(VertexCount(0), o.nVertices);
    for (int k = 0; k < o.nVertices; ++k) {
        const float *p = o.pPoints + 3 * k;
        EXPECT_TRUE(std::isfinite(p[0]));
        const int point = (p[0] > 0.5f ? 1 : 0) | (p[2] > 0.5f ? 2 : 0) | (p[1] > 0.5f ? 4 : 0);
        EXPECT_EQ(DrawLists[0].pVertices[k].fU, (float)point);
        EXPECT_EQ(o.pColours[k] & 0xFF, (uint32_t)point);
    }
}

TEST_F(ImportStoreTest, PartsStayWithinTheLimit) {
    // A fan around one point: every triangle brings one new point, the
    // centre is shared by all; each part repeats it.
    std::vector<uint32_t> idx;
    for (uint32_t k = 1; k <= 200; ++k) idx.insert(idx.end(), {0, k, k + 1});
    std::vector<size_t> starts = PartStarts(idx.data(), 200, 202, 50);
    ASSERT_FALSE(starts.empty());
    std::vector<uint32_t> stamp(202, UINT32_MAX);
    size_t triangles = 0;
    for (size_t k = 0; k < starts.size(); ++k) {
        size_t end = k + 1 < starts.size() ? starts[k + 1] : 200;
        MeshPart part;
        BuildMeshPart(idx.data(), starts[k], end, stamp, part);
        EXPECT_LE(part.points.size(), 50u);
        if (k + 1 < starts.size()) {
            EXPECT_GE(part.points.size(), 49u);  // parts are filled, not cut early
        }
        triangles += part.indices.size() / 3;
        for (size_t c = 0; c < part.indices.size(); ++c)
            EXPECT_EQ(part.points[part.indices[c]], idx[3 * starts[k] + c]);
    }
    EXPECT_EQ(triangles, 200u);
}

}  // namespace

namespace {

// One point shared by every face, each face of its own plane and group: the
// vertex step stays linear in the faces (this would take minutes when it
// compared every pair of faces there) and keeps every face.
TEST_F(ImportStoreTest, APointSharedByEveryFaceStaysCheap) {
    for (bool grouped : {false, true}) {
        ImportedModel model;
        ImportMesh m;
        const uint32_t n = 60000;
        m.positions = {0, 0, 10};
        for (uint32_t k = 0; k <= n; ++k) {
            const float a = 6.2831853f * (float)k / (float)n;
            m.positions.insert(m.positions.end(), {std::cos(a) * 100, std::sin(a) * 100, (float)(k % 7)});
        }
        for (uint32_t k = 1; k <= n; ++k) {
            m.indices.insert(m.indices.end(), {0, k, k + 1});
            if (grouped) m.smoothing.push_back(k * 2654435761u | 1);
        }
        m.flat = !grouped;
        model.meshes.push_back(m);
        ASSERT_EQ(Store(model), 1);
        EXPECT_EQ(Model.nTotalFaces, (int)n);
        FreeModel();
    }
}

}  // namespace

namespace {

// The edges a reader marks as its polygons' own reach each triangle's face
// flags, through the split of a large mesh and past left-out triangles;
// masks of the wrong length are ignored.
TEST_F(ImportStoreTest, PolygonEdgesBecomeFaceFlags) {
    struct Case {
        const char *what;
        bool marked;
    } cases[] = {{"marked", true}, {"a mask per triangle missing", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FreeModel();
        ImportedModel model;
        ImportMesh m = Grid(200);  // 80,000 triangles: two objects
        // Each square's triangle (a, b, d) keeps a-b and b-d, (a, d, c) d-c
        // and c-a; a triangle naming no point goes first, its mask with it.
        std::vector<uint8_t> edges(m.indices.size() / 3);
        for (size_t t = 0; t < edges.size(); ++t) edges[t] = t % 2 ? 0x3 : 0x6;
        m.indices.insert(m.indices.begin(), {0, 1, 999999});
        edges.insert(edges.begin(), 0x1);
        if (!c.marked) edges.pop_back();
        m.edges = edges;
        model.meshes.push_back(m);
        ASSERT_EQ(Store(model), 1);
        ASSERT_GE(Model.nObjects, 2);
        int faces = 0, wrong = 0;
        for (int i = 0; i < Model.nObjects; ++i) {
            const MeshObject &o = Model.Objects[i];
            for (int f = 0; f < o.nFaces; ++f, ++faces) {
                const MeshFace &face = o.pFaces[f];
                // The triangle right of a square's diagonal has its centre
                // further along x (store x) than along the file's y (store z).
                float cx = 0, cz = 0;
                for (int k : {face.wA, face.wB, face.wC}) cx += o.pPoints[3 * k] / 3, cz += o.pPoints[3 * k + 2] / 3;
                const bool right = cx - floorf(cx) > cz - floorf(cz);
                wrong += face.wFlags != (c.marked ? (right ? 0x6 : 0x3) : 0);
            }
        }
        EXPECT_EQ(faces, 80000);
        EXPECT_EQ(wrong, 0);
    }
}

}  // namespace
