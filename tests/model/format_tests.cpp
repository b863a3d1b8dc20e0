// The STL and PLY readers through the open step: what each variant of the
// formats gives in the store, and the messages for damaged files.
#include <cmath>
#include <set>
#include <tuple>

#include "fixture.h"
#include "model/formats/common.h"
#include "model/vertices.h"
#include "tools/samples/meshwriters.h"

namespace {

using FormatTest = ModelTest;

// A unit cube in the file's coordinates: 8 points, 12 triangles.
wmesh::Mesh Cube() {
    wmesh::Mesh m;
    for (int k = 0; k < 8; ++k) m.AddPoint(k & 1 ? 1.0f : 0.0f, k & 2 ? 2.0f : 0.0f, k & 4 ? 3.0f : 0.0f);
    const uint32_t quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto &q : quads) {
        m.AddTriangle(q[0], q[1], q[2]);
        m.AddTriangle(q[0], q[2], q[3]);
    }
    return m;
}

OpenResult OpenFile(const std::string &path, UpAxis up = UpAxis::FromFile) {
    OpenOptions options = GeometryOnly();
    options.up = up;
    View.fViewWidth = 640;
    View.fViewHeight = 480;
    return OpenModel(path.c_str(), options);
}

// The stored box: its corners must be the file's, turned as `yUp` says.
void ExpectBox(float x, float y, float z) {
    EXPECT_FLOAT_EQ(Model.vBoxMax.x - Model.vBoxMin.x, x);
    EXPECT_FLOAT_EQ(Model.vBoxMax.y - Model.vBoxMin.y, y);
    EXPECT_FLOAT_EQ(Model.vBoxMax.z - Model.vBoxMin.z, z);
}

std::vector<uint8_t> Bytes(const std::string &s) { return std::vector<uint8_t>(s.begin(), s.end()); }

TEST_F(FormatTest, StlVariantsGiveTheSameFlatCube) {
    const wmesh::Mesh cube = Cube();
    std::string ascii = wmesh::StlAscii(cube, "cube");
    // One line, CRLF, '+' signs and exponents: what other exporters write.
    std::string oneLine =
        "solid x\r\n facet normal 0 0 -1 outer loop vertex +0 +0 +0 vertex 0 2e+00 0 vertex 1E0 2 0 "
        "endloop endfacet facet normal 0 0 -1 outer loop vertex 0 0 0 vertex 1 2 0 vertex 1 0 0 "
        "endloop endfacet\r\n";
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        ModelFormat format;
        int faces, vertices;
    } cases[] = {
        {"binary", wmesh::StlBinary(cube), ModelFormat::STLBinary, 12, 24},
        {"binary whose header starts with solid", wmesh::StlBinary(cube, "solid cube"), ModelFormat::STLBinary, 12, 24},
        {"ascii", Bytes(ascii), ModelFormat::STLAscii, 12, 24},
        {"ascii on one line", Bytes(oneLine), ModelFormat::STLAscii, 2, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const OpenResult r = OpenFile(Write("model.stl", c.bytes));
        ASSERT_TRUE(r.ok) << r.text;
        EXPECT_EQ(r.format, c.format);
        ASSERT_EQ(Model.nObjects, 1);
        const MeshObject &o = Model.Objects[0];
        EXPECT_EQ(o.nFaces, c.faces);
        // Welded corners, then one vertex per point and facet normal.
        EXPECT_EQ(o.nVertices, c.vertices);
        EXPECT_EQ(o.bNormalsGiven, 1);
        EXPECT_EQ(o.pColours, nullptr);
        // Z up, as the store keeps it: the file's z span is the store's y.
        if (c.faces == 12) ExpectBox(1, 3, 2);
        for (int k = 0; k < o.nVertices; ++k) {
            const float *n = o.pNormals + 3 * k;
            EXPECT_NEAR(std::max({std::fabs(n[0]), std::fabs(n[1]), std::fabs(n[2])}), 1.0f, 1e-6f);
        }
    }
}

TEST_F(FormatTest, StlColoursWhereTheFileSaysSo) {
    wmesh::Mesh cube = Cube();
    for (int k = 0; k < 8; ++k) cube.colours.push_back(k < 4 ? 0xFFF80000u : 0xFF0000F8u);  // red, blue
    struct Case {
        const char *name;
        wmesh::StlColours colours;
        bool coloured;
    } cases[] = {{"VisCAM", wmesh::StlColours::VisCAM, true},
                 {"Magics", wmesh::StlColours::Magics, true},
                 {"none", wmesh::StlColours::None, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(OpenFile(Write("c.stl", wmesh::StlBinary(cube, "colours", c.colours))).ok);
        const MeshObject &o = Model.Objects[0];
        if (!c.coloured) {
            EXPECT_EQ(o.pColours, nullptr);
            continue;
        }
        ASSERT_NE(o.pColours, nullptr);
        std::set<uint32_t> seen;
        for (int k = 0; k < o.nVertices; ++k) seen.insert(o.pColours[k] & 0xFFFFFF);
        EXPECT_EQ(seen, (std::set<uint32_t>{0xFF0000u, 0x0000FFu}));
        EXPECT_FLOAT_EQ(Model.Materials[0].fDiffuse[0], 1.0f);  // white, so the colours show as they are
    }
    // Magics: bit 15 set takes the header's default colour (200, 200, 200).
    std::vector<uint8_t> bytes = wmesh::StlBinary(cube, "colours", wmesh::StlColours::Magics);
    for (size_t t = 0; t < 12; ++t) bytes[84 + 50 * t + 49] |= 0x80;
    ASSERT_TRUE(OpenFile(Write("d.stl", bytes)).ok);
    EXPECT_EQ(Model.Objects[0].pColours[0] & 0xFFFFFF, 0xC8C8C8u);
}

TEST_F(FormatTest, DamagedStlFilesSaySo) {
    struct Case {
        const char *name;
        std::string text;
        std::string message;
    } cases[] = {
        {"short vertex", "solid a\nfacet normal 0 0 1\nouter loop\nvertex 1 2\nendloop\n",
         "This STL file is damaged: a vertex without three numbers at line 5"},
        {"not a number", "solid a\nfacet normal 0 0 1\n outer loop\n vertex 1 2 x3\n",
         "This STL file is damaged: a vertex without three numbers at line 4"},
        {"unknown word", "solid a\nfacet normal 0 0 1\nouter loop\nvortex 1 2 3\n",
         "This STL file is damaged: \"vortex\" at line 4"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const OpenResult r = OpenFile(Write("bad.stl", Bytes(c.text)));
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.text, c.message);
        EXPECT_EQ(Model.nObjects, 0);
    }
    // An empty solid opens as an empty model.
    const OpenResult empty = OpenFile(Write("empty.stl", Bytes("solid nothing\nendsolid nothing\n")));
    EXPECT_TRUE(empty.ok);
    EXPECT_EQ(Model.nTotalFaces, 0);
}

TEST_F(FormatTest, PlyVariantsAndTheirProperties) {
    wmesh::Mesh cube = Cube();
    wmesh::Mesh full = cube;
    for (int k = 0; k < 8; ++k) {
        full.colours.push_back(0x80000000u | (uint32_t)(k * 30) << 16 | 0x00FF00u);
        full.normals.insert(full.normals.end(), {0, 0, 1});
        full.uvs.insert(full.uvs.end(), {(float)k / 8, 0.25f});
    }
    auto with = [](auto change) {
        wmesh::PlyOptions o;
        change(o);
        return o;
    };
    struct Case {
        const char *name;
        const wmesh::Mesh *mesh;
        wmesh::PlyOptions options;
        bool zUp;
    } cases[] = {
        {"binary little endian", &cube, with([](wmesh::PlyOptions &) {}), false},
        {"binary big endian", &cube, with([](wmesh::PlyOptions &o) { o.format = wmesh::PlyFormat::BinaryBig; }), false},
        {"ascii", &cube, with([](wmesh::PlyOptions &o) { o.format = wmesh::PlyFormat::Ascii; }), false},
        {"up Z by comment", &cube, with([](wmesh::PlyOptions &o) {
             o.comments = {"made by a scanner", "up Z"};
         }),
         true},
        {"everything, little", &full, with([](wmesh::PlyOptions &o) { o.extras = true; }), false},
        {"everything, big, float colours, u/v", &full, with([](wmesh::PlyOptions &o) {
             o.format = wmesh::PlyFormat::BinaryBig;
             o.floatColours = o.alpha = o.extras = true;
             o.uvNames[0] = "u", o.uvNames[1] = "v";
             o.listName = "vertex_index";
             o.countType = "ushort";
             o.indexType = "uint";
         }),
         false},
        {"everything, ascii", &full, with([](wmesh::PlyOptions &o) {
             o.format = wmesh::PlyFormat::Ascii;
             o.extras = o.alpha = true;
         }),
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const OpenResult r = OpenFile(Write("m.ply", wmesh::Ply(*c.mesh, c.options)));
        ASSERT_TRUE(r.ok) << r.text;
        EXPECT_EQ(r.format, ModelFormat::PLY);
        ASSERT_EQ(Model.nObjects, 1);
        const MeshObject &o = Model.Objects[0];
        EXPECT_EQ(o.nVertices, 8);
        EXPECT_EQ(o.nFaces, 12);
        if (c.zUp)
            ExpectBox(1, 3, 2);
        else
            ExpectBox(1, 2, 3);  // Y up: the file's y span stays the store's y
        const bool all = c.mesh == &full;
        EXPECT_EQ(o.bNormalsGiven, all ? 1 : 0);
        EXPECT_EQ(o.bHasMapping, all ? 1 : 0);
        ASSERT_EQ(o.pColours != nullptr, all);
        if (!all) continue;
        for (int k = 0; k < 8; ++k) {
            EXPECT_EQ(o.pColours[k] & 0xFFFFFF, (uint32_t)(k * 30) << 16 | 0x00FF00u) << k;
            // The mapping is in the drawing vertices once the model is prepared.
            EXPECT_FLOAT_EQ(DrawLists[0].pVertices[k].fU, (float)k / 8);
            EXPECT_FLOAT_EQ(DrawLists[0].pVertices[k].fV, 0.25f);
            EXPECT_NEAR(std::fabs(o.pNormals[3 * k + 2]), 1.0f, 1e-6f);  // Y up: the file's z is the store's z
        }
    }
}

TEST_F(FormatTest, PlyPolygonsAreFans) {
    wmesh::Mesh m;
    for (int k = 0; k < 6; ++k) m.AddPoint(std::cos(k * 1.0472f), std::sin(k * 1.0472f), 0);
    wmesh::PlyOptions o;
    o.polygons = {{0, 1, 2, 3, 4, 5}, {0, 1, 2, 3}, {0, 1}, {0, 1, 9}};  // a pair and a missing point: nothing
    for (wmesh::PlyFormat f : {wmesh::PlyFormat::Ascii, wmesh::PlyFormat::BinaryLittle}) {
        o.format = f;
        ASSERT_TRUE(OpenFile(Write("p.ply", wmesh::Ply(m, o))).ok);
        EXPECT_EQ(Model.nTotalFaces, 4 + 2);
        EXPECT_EQ(Model.Objects[0].pFaces[3].wA, 0);
        EXPECT_EQ(Model.Objects[0].pFaces[3].wC, 5);
        // The polygons' own sides, not the fans' diagonals, are their edges.
        const uint16_t sides[] = {6, 2, 2, 3, 6, 3};
        for (int t = 0; t < 6; ++t) EXPECT_EQ(Model.Objects[0].pFaces[t].wFlags & 7, sides[t]) << t;
    }
}

TEST_F(FormatTest, DamagedPlyFilesSaySo) {
    const wmesh::Mesh cube = Cube();
    std::vector<uint8_t> whole = wmesh::Ply(cube);
    std::vector<uint8_t> cutShort(whole.begin(), whole.end() - 5);
    std::string big = "ply\nformat binary_little_endian 1.0\nelement vertex 4000000000\nproperty float x\nend_header\n";
    std::string hugeList =
        "ply\nformat binary_little_endian 1.0\nelement face 1\nproperty list uint int "
        "vertex_indices\nend_header\n\xff\xff\xff\x7f";
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        std::string message;
    } cases[] = {
        {"cut short", cutShort, "This PLY file is cut short"},
        {"count past the file", Bytes(big), "This PLY file is cut short: its header names 4000000000 vertex elements"},
        {"list past the file", Bytes(hugeList), "This PLY file is cut short"},
        {"no end", Bytes("ply\nformat ascii 1.0\nelement vertex 1\n"), "This PLY file has no end_header line"},
        {"unknown format", Bytes("ply\nformat binary_middle_endian 1.0\nend_header\n"),
         "This PLY file's format binary_middle_endian is not known"},
        {"unknown type", Bytes("ply\nformat ascii 1.0\nelement vertex 1\nproperty quad x\nend_header\n1\n"),
         "This PLY file's header is damaged at line 4"},
        {"no format", Bytes("ply\nelement vertex 0\nend_header\n"), "This PLY file's header has no format line"},
        {"a count past any number",
         Bytes("ply\nformat ascii 1.0\nelement face 1\nproperty list uchar int "
               "vertex_indices\nend_header\n9e30 1 2 3\n"),
         "This PLY file is cut short"},
        {"a count past 64 bits", Bytes("ply\nformat ascii 1.0\nelement e 99999999999999999999999\nend_header\n"),
         "This PLY file's header is damaged at line 3"},
        {"text that is no number",
         Bytes("ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nend_header\nabc\n"),
         "This PLY file is cut short"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const OpenResult r = OpenFile(Write("bad.ply", c.bytes));
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.text, c.message);
        EXPECT_EQ(Model.nObjects, 0);
    }
}

TEST_F(FormatTest, PlyElementsOfNoPropertiesCostNothing) {
    // 2^64 - 1 rows of nothing (the fuzz campaign's hang): read past at once.
    const OpenResult r =
        OpenFile(Write("none.ply", Bytes("ply\nformat ascii 1.0\nelement nothing 18446744073709551615\n"
                                         "end_header\n")));
    EXPECT_TRUE(r.ok) << r.text;
}

TEST_F(FormatTest, PlyCoordinatesPastTheFloatRangeAreClamped) {
    const OpenResult r = OpenFile(Write("far.ply", Bytes("ply\nformat ascii 1.0\nelement vertex 3\nproperty double x\n"
                                                         "property double y\nproperty double z\nelement face 1\n"
                                                         "property list uchar int vertex_indices\nend_header\n"
                                                         "1e300 0 0\n0 -1e300 0\n0 0 nan\n3 0 1 2\n")));
    ASSERT_TRUE(r.ok) << r.text;
    const float *p = Model.Objects[0].pPoints;
    EXPECT_EQ(p[0], 3.0e38f);
    EXPECT_EQ(p[4], -3.0e38f);  // Y up: the file's y stays the store's
    EXPECT_EQ(p[8], 0.0f);
}

TEST_F(FormatTest, UpOptionOverridesTheFile) {
    ASSERT_TRUE(OpenFile(Write("m.ply", wmesh::Ply(Cube())), UpAxis::Z).ok);
    ExpectBox(1, 3, 2);
    ASSERT_TRUE(OpenFile(Write("m.stl", wmesh::StlBinary(Cube())), UpAxis::Y).ok);
    ExpectBox(1, 2, 3);
}

}  // namespace

namespace {

// The samples of these formats open as what they are.
TEST_F(FormatTest, SamplesOpen) {
    struct Case {
        const char *name;
        ModelFormat format;
        bool colours;
    } cases[] = {{"bracket.stl", ModelFormat::STLBinary, false},
                 {"bracket-ascii.stl", ModelFormat::STLAscii, false},
                 {"bracket-solid.stl", ModelFormat::STLBinary, true},
                 {"pebble.ply", ModelFormat::PLY, true},
                 {"wheel.3ds", ModelFormat::Max3DS, false}};
    int bracketFaces = -1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const OpenResult r = OpenFile(std::string(KELMAR_SAMPLES_DIR) + "/" + c.name);
        ASSERT_TRUE(r.ok) << r.text;
        EXPECT_EQ(r.format, c.format);
        EXPECT_EQ(Model.Objects[0].pColours != nullptr, c.colours);
        if (strncmp(c.name, "bracket", 7) == 0) {
            if (bracketFaces < 0) bracketFaces = Model.nTotalFaces;
            EXPECT_EQ(Model.nTotalFaces, bracketFaces);
        }
        if (c.format == ModelFormat::Max3DS) {
            EXPECT_EQ(Model.Objects[0].bHasSmoothing, 1);
        }
    }
}

}  // namespace

namespace {

// Numbers of text formats: the short decimals read directly give what
// strtof gives; the rest through from_chars; no number, no value.
TEST(TextNumbers, ParseAsTheCLibraryDoes) {
    struct Case {
        const char *text;
        bool ok;
        float value;  // NAN: strtof's
    } cases[] = {
        {"1", true, NAN},
        {"-2.5", true, NAN},
        {"+3e2", true, NAN},
        {"1.5E-3", true, NAN},
        {".5", true, NAN},
        {"5.", true, NAN},
        {"-0", true, NAN},
        {"0.1", true, NAN},
        {"3.14159274", true, NAN},
        {"1e-30", true, NAN},
        {"123456789012345678", true, NAN},
        {"1.00000011920928955078125", true, NAN},
        {"6.02214076e23", true, NAN},
        {"1e400", true, 3.0e38f},
        {"-1e400", true, -3.0e38f},
        {"nan", true, 0},
        {"inf", true, 0},
        {"abc", false, 0},
        {"1.2.3", false, 0},
        {"0x10", false, 0},
        {"-", false, 0},
        {".", false, 0},
        {"1e", false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const std::string text = std::string(c.text) + " next";
        const char *at = text.c_str(), *end = at + text.size();
        float v = -99;
        EXPECT_EQ(formats::ParseFloat(at, end, v), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(std::string(at), " next");
        EXPECT_EQ(v, std::isnan(c.value) ? strtof(c.text, nullptr) : c.value);
    }
}

}  // namespace

namespace {

// A large ASCII file is read in pieces: the same model as the binary file,
// and a fault near its end named at its own line.
TEST_F(FormatTest, LargeAsciiStlReadsAsTheBinary) {
    const wmesh::Mesh torus = wmesh::Torus(24000);
    std::string ascii = wmesh::StlAscii(torus, "torus");
    ASSERT_GT(ascii.size(), (size_t)5 << 20);
    ASSERT_TRUE(OpenFile(Write("b.stl", wmesh::StlBinary(torus))).ok);
    const int faces = Model.nTotalFaces, vertices = Model.nTotalVertices, objects = Model.nObjects;
    const Vec3 lo = Model.vBoxMin, hi = Model.vBoxMax;
    ASSERT_TRUE(OpenFile(Write("a.stl", Bytes(ascii))).ok);
    EXPECT_EQ(Model.nTotalFaces, faces);
    EXPECT_EQ(Model.nTotalVertices, vertices);
    EXPECT_EQ(Model.nObjects, objects);
    EXPECT_EQ(Model.vBoxMin.x, lo.x);
    EXPECT_EQ(Model.vBoxMax.z, hi.z);
    // A fault three lines before the end.
    size_t at = ascii.size();
    for (int k = 0; k < 4; ++k) at = ascii.rfind('\n', at - 1);
    ascii.insert(at + 1, "vortex 1 2 3\n");
    const int line = (int)std::count(ascii.begin(), ascii.begin() + (long)at + 1, '\n') + 1;
    const OpenResult r = OpenFile(Write("c.stl", Bytes(ascii)));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, "This STL file is damaged: \"vortex\" at line " + std::to_string(line));
}

}  // namespace

namespace {

// The welding of corners: every corner's point has its position, equal
// positions share one point, -0 is 0 and NaN is 0, and colours keep points
// apart (300,000 corners, so that the table grows several times).
TEST(Welding, EqualCornersShareOnePoint) {
    const size_t n = 300000;
    std::vector<float> corners(3 * n);
    std::vector<uint32_t> colours(n);
    for (size_t c = 0; c < n; ++c) {
        const size_t p = (c * 7919) % 50021;  // 50,021 distinct places, each used about six times
        corners[3 * c] = (float)(p % 211);
        corners[3 * c + 1] = (float)(p / 211);
        corners[3 * c + 2] = c % 5 == 0 ? -0.0f : 0.0f;
        colours[c] = p == 7 && c % 2 ? 0xFF0000FFu : 0xFFFFFFFFu;
    }
    corners[3 * 11] = NAN;  // corner 11: (NaN, y, 0) is (0, y, 0)
    formats::Welder w(16);
    std::vector<uint32_t> indices;
    for (size_t c = 0; c < n; ++c) indices.push_back(w.Add(&corners[3 * c], colours[c]));
    std::set<std::tuple<float, float, float, uint32_t>> distinct;
    for (size_t c = 0; c < n; ++c) {
        const float x = std::isnan(corners[3 * c]) ? 0.0f : corners[3 * c];
        distinct.insert({x, corners[3 * c + 1], 0.0f, colours[c]});
        const uint32_t p = indices[c];
        ASSERT_LT(p, w.colours.size());
        EXPECT_EQ(w.positions[3 * p], x);
        EXPECT_EQ(w.positions[3 * p + 1], corners[3 * c + 1]);
        EXPECT_EQ(w.colours[p], colours[c]);
        uint32_t zBits;
        memcpy(&zBits, &w.positions[3 * p + 2], 4);
        EXPECT_EQ(zBits, 0u);  // -0 welded to 0
    }
    EXPECT_EQ(w.colours.size(), distinct.size());
}

// Flat faces from loose corners in one step: the same points, vertices,
// normals and numbers as welding the corners and then the vertex step, for
// a model small enough for one thread and one large enough for several.
// The surface has flat stretches (corners of coplanar faces share a
// vertex), coloured faces, -0, NaN, and a point where more faces of different
// normals meet than the vertex step compares.
TEST(Welding, FlatFacesFromCornersMatchWeldingThenTheVertexStep) {
    auto frame = [](const float *in, float *out) {
        const float x = in[0], y = in[1], z = in[2];
        out[0] = x, out[1] = z, out[2] = y;
    };
    for (int side : {6, 170}) {
        std::vector<float> corners;
        std::vector<uint32_t> faceColours;
        auto height = [&](int i, int j) -> float {
            if (i % 5 < 2) return (i + j) % 3 ? 0.0f : -0.0f;  // flat, with -0 among the zeros
            return std::sin(0.37f * (float)i) * std::cos(0.21f * (float)j);
        };
        auto corner = [&](int i, int j) { corners.insert(corners.end(), {(float)i, (float)j, height(i, j)}); };
        for (int i = 0; i < side; ++i)
            for (int j = 0; j < side; ++j) {
                const uint32_t colour = (i / 3 + j / 4) % 3 == 0 ? 0xFF0000FFu : 0xFFFFFFFFu;
                corner(i, j), corner(i + 1, j), corner(i + 1, j + 1);
                corner(i, j), corner(i + 1, j + 1), corner(i, j + 1);
                faceColours.insert(faceColours.end(), {colour, colour});
            }
        // The fan: nine faces of different normals at one point, then one in
        // the plane of the first (the vertex step compares the latest eight).
        for (int k = 0; k < 10; ++k) {
            const float a = 0.5f * (float)(k % 9), b = a + 0.5f, r = k == 9 ? 0.5f : 1.0f;
            const float z = k == 9 ? 0.0f : (float)k, zb = k == 9 ? 0.25f : (float)k + 0.5f;
            corners.insert(corners.end(), {-5, -5, 0, -5 + r * std::cos(a), -5 + r * std::sin(a), z,
                                           -5 + r * std::cos(b), -5 + r * std::sin(b), zb});
            faceColours.push_back(0xFFFFFFFFu);
        }
        corners[3 * 7 + 2] = NAN;
        const size_t triangles = corners.size() / 9;

        formats::Welder welder(3 * triangles);
        std::vector<uint32_t> welded;
        for (size_t c = 0; c < 3 * triangles; ++c) welded.push_back(welder.Add(&corners[3 * c], faceColours[c / 3]));
        std::vector<float> points(welder.positions.size());
        for (size_t p = 0; p < points.size(); p += 3) frame(&welder.positions[p], &points[p]);
        SplitVertices want;
        ASSERT_TRUE(BuildSplitVertices(points.data(), points.size() / 3, welded.data(), triangles, nullptr, want));

        std::vector<float> positions;
        std::vector<uint32_t> colours;
        SplitVertices got;
        ASSERT_TRUE(BuildFlatVertices(corners.data(), faceColours.data(), triangles, +frame, positions, colours, got));
        SCOPED_TRACE(side);
        ASSERT_EQ(positions.size(), points.size());
        EXPECT_EQ(memcmp(positions.data(), points.data(), 4 * points.size()), 0);
        EXPECT_EQ(colours, welder.colours);
        EXPECT_EQ(got.source, want.source);
        EXPECT_EQ(got.indices, want.indices);
        ASSERT_EQ(got.normals.size(), want.normals.size());
        EXPECT_EQ(memcmp(got.normals.data(), want.normals.data(), 4 * want.normals.size()), 0);
        EXPECT_GT(want.source.size(), points.size() / 3);       // hard edges did split points
        EXPECT_LT(want.source.size(), 3 * triangles * 9 / 10);  // and flat stretches shared vertices
    }
}

}  // namespace

namespace {

// Large text PLY is read in pieces: the same model as the binary file, also
// when rows do not keep to one line each (then it is read in turn).
TEST_F(FormatTest, LargeAsciiPlyReadsAsTheBinary) {
    wmesh::Mesh torus = wmesh::Torus(120000);
    for (size_t k = 0; k < torus.points.size() / 3; ++k) torus.colours.push_back(0xFF000000u | (uint32_t)k);
    ASSERT_TRUE(OpenFile(Write("b.ply", wmesh::Ply(torus))).ok);
    const int faces = Model.nTotalFaces;
    const std::vector<float> points(Model.Objects[0].pPoints, Model.Objects[0].pPoints + 300);
    const std::vector<uint32_t> colours(Model.Objects[0].pColours + 1000, Model.Objects[0].pColours + 1100);
    wmesh::PlyOptions o;
    o.format = wmesh::PlyFormat::Ascii;
    const std::vector<uint8_t> ascii = wmesh::Ply(torus, o);
    ASSERT_GT(ascii.size(), (size_t)4 << 20);
    // The same rows, but two vertex rows joined on one line and a later one
    // broken over two.
    std::string odd(ascii.begin(), ascii.end());
    const size_t data = odd.find("end_header\n") + 11;
    size_t second = odd.find('\n', odd.find('\n', data) + 1);
    odd[odd.find('\n', data)] = ' ';
    size_t later = odd.find('\n', second + 1000000);  // in a later piece than the joined line
    later = odd.find(' ', later + 1);
    odd[later] = '\n';
    for (const std::vector<uint8_t> &bytes : {ascii, Bytes(odd)}) {
        const OpenResult r = OpenFile(Write("a.ply", bytes));
        ASSERT_TRUE(r.ok) << r.text;
        EXPECT_EQ(Model.nTotalFaces, faces);
        EXPECT_TRUE(std::equal(points.begin(), points.end(), Model.Objects[0].pPoints));
        EXPECT_TRUE(std::equal(colours.begin(), colours.end(), Model.Objects[0].pColours + 1000));
    }
}

}  // namespace
