// The checking switches drawn by the real library: a quad's edges at the
// pixels they cross (its polygon edges when the face flags say them, every
// triangle's when they say none), edges behind a face hidden, a flipped face
// in red, and the ground grid at the foot of a model standing on it, hidden
// by the face it stands on.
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

constexpr uint32_t EdgeColour = 0x101010;

struct Corner {
    float x, y, z;  // x, y in screen pixels at depth z = 0 (y down); z away from the eye
};

class CheckingTest : public SmallFrameTest {
protected:
    // A mesh of one material of colour `colour`: its points, and its faces
    // as the file has them (the DrawList's triangles are them the other way
    // round, so a face whose corners run counter-clockwise on the screen
    // faces the eye).
    void AddMesh(const std::vector<Corner> &corners, const std::vector<MeshFace> &faces, uint32_t colour) {
        const int n = int(corners.size()), nf = int(faces.size());
        const int i = AddObject(colour, n, nf);
        MeshObject &o = Model.Objects[i];
        o.nFaces = nf;
        o.pFaces = Block<MeshFace>(nf);
        const Vec3 normal = {0.57735f, 0.57735f, -0.57735f};
        for (int k = 0; k < n; ++k) {
            // A point at depth z lands ViewScale / (ViewScale + z) as far from the centre.
            const float s = (ViewScale + corners[k].z) / ViewScale;
            o.pPoints[3 * k] = (corners[k].x - Width / 2.0f) * s;
            o.pPoints[3 * k + 1] = (Height / 2.0f - corners[k].y) * s;
            o.pPoints[3 * k + 2] = corners[k].z;
            memcpy(o.pNormals + 3 * k, &normal, sizeof normal);
        }
        DrawList &d = DrawLists[i];
        for (int t = 0; t < nf; ++t) {
            o.pFaces[t] = faces[size_t(t)];
            const uint32_t tri[3] = {faces[size_t(t)].wC, faces[size_t(t)].wB, faces[size_t(t)].wA};
            memcpy(d.pIndices + 3 * t, tri, sizeof tri);
        }
    }

    // A polygon as a fan of triangles in one material of colour `colour`;
    // `flags` per triangle as the file's face flags (edges a-b, b-c, c-a in
    // bits 2, 1, 0). Corners in the order that faces the eye unless `flip`.
    void AddPolygon(const std::vector<Corner> &corners, uint32_t colour, const std::vector<uint16_t> &flags = {},
                    bool flip = false) {
        std::vector<MeshFace> faces;
        for (size_t t = 0; t + 2 < corners.size(); ++t) {
            uint16_t tri[3] = {0, uint16_t(t + 1), uint16_t(t + 2)};
            if (flip) std::swap(tri[0], tri[2]);
            faces.push_back(MeshFace{tri[2], tri[1], tri[0], uint16_t(t < flags.size() ? flags[t] : 0)});
        }
        AddMesh(corners, faces, colour);
    }

    std::vector<uint32_t> Draw() {
        std::fill(surface.begin(), surface.end(), 0xDEADBEEFu);
        DrawModel();
        std::vector<uint32_t> out(surface.size());
        for (size_t k = 0; k < out.size(); ++k) out[k] = surface[k] & 0xFFFFFF;
        return out;
    }
};

uint32_t At(const std::vector<uint32_t> &p, int x, int y) { return p[size_t(y) * Width + x]; }

// A quad from (10.2, 8.2) to (40.2, 30.2): its edges cross pixel rows 8 and
// 30 and columns 10 and 40; its diagonal from the first corner to the third
// crosses pixel (25, 19).
const std::vector<Corner> Quad = {{10.2f, 8.2f, 0}, {40.2f, 8.2f, 0}, {40.2f, 30.2f, 0}, {10.2f, 30.2f, 0}};

TEST_F(CheckingTest, EdgesOfAQuadAtTheirPixels) {
    struct Case {
        const char *what;
        std::vector<uint16_t> flags;
        bool diagonal;
    } cases[] = {
        // The file's faces are (2, 1, 0) and (3, 2, 0): of the first, a-b
        // and b-c are the quad's and c-a the diagonal; of the second, a-b
        // and c-a the quad's.
        {"the file marks the quad's edges", {0x6, 0x5}, false},
        {"the file marks no edge: every triangle's", {0, 0}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FreeModel();
        AddPolygon(Quad, 0xF0A030, c.flags);
        RenderOpts.bEdges = 0;
        const uint32_t face = At(Draw(), 25, 19);
        ASSERT_NE(face, BackColour);
        ASSERT_NE(face, EdgeColour);
        RenderOpts.bEdges = 1;
        const std::vector<uint32_t> p = Draw();
        for (int x : {20, 30, 38}) {
            EXPECT_EQ(At(p, x, 8), EdgeColour) << "top, x " << x;
            EXPECT_EQ(At(p, x, 30), EdgeColour) << "bottom, x " << x;
            EXPECT_EQ(At(p, x, 9), face) << "under the top, x " << x;
        }
        for (int y = 12; y <= 26; y += 7) {
            EXPECT_EQ(At(p, 10, y), EdgeColour) << "left, y " << y;
            EXPECT_EQ(At(p, 40, y), EdgeColour) << "right, y " << y;
            EXPECT_EQ(At(p, 9, y), BackColour) << "left of the left, y " << y;
        }
        EXPECT_EQ(At(p, 25, 19), c.diagonal ? EdgeColour : face);
        EXPECT_EQ(At(p, 20, 24), face) << "inside, off every edge";
    }
}

// Short edges: a 9.5 x 5.5 quad's outline crosses rows 8 and 13 and columns
// 10 and 19 from corner to corner, and nothing else, also where a face in
// front (over columns 16 to 25) hides it.
TEST_F(CheckingTest, ShortEdgesAtTheirPixels) {
    AddPolygon({{10.2f, 8.2f, 0}, {19.7f, 8.2f, 0}, {19.7f, 13.7f, 0}, {10.2f, 13.7f, 0}}, 0xF0A030, {0x6, 0x5});
    AddPolygon({{16.2f, 2.2f, -100}, {26.2f, 2.2f, -100}, {26.2f, 20.2f, -100}, {16.2f, 20.2f, -100}}, 0x30C060,
               {0x6, 0x5});
    const std::vector<uint32_t> plain = Draw();
    RenderOpts.bEdges = 1;
    const std::vector<uint32_t> p = Draw();
    int wrong = 0;
    for (int y = 4; y < 16; ++y)
        for (int x = 0; x < 24; ++x) {
            bool edge = ((y == 8 || y == 13) && x >= 10 && x <= 19) || ((x == 10 || x == 19) && y >= 8 && y <= 13);
            if (x >= 16) edge = x == 16;  // the front face's left side
            const uint32_t want = edge ? EdgeColour : At(plain, x, y);
            if (At(p, x, y) != want && wrong++ < 5) ADD_FAILURE() << x << ", " << y << ": " << std::hex << At(p, x, y);
        }
    EXPECT_EQ(wrong, 0);
}

TEST_F(CheckingTest, EdgesBehindAFaceStayHidden) {
    // A wide quad 150 units behind, its diagonal through the middle, and a
    // small quad in front of the middle.
    const float z = 150;
    AddPolygon({{2.3f, 2.3f, z}, {61.3f, 2.3f, z}, {61.3f, 45.3f, z}, {2.3f, 45.3f, z}}, 0x30C060);
    AddPolygon({{20.2f, 14.2f, 0}, {44.2f, 14.2f, 0}, {44.2f, 34.2f, 0}, {20.2f, 34.2f, 0}}, 0xF0A030, {0x6, 0x5});
    RenderOpts.bEdges = 0;
    const std::vector<uint32_t> plain = Draw();
    RenderOpts.bEdges = 1;
    const std::vector<uint32_t> edged = Draw();
    // The middle of the front quad is as without edges, though the far
    // diagonal runs behind it.
    for (int x = 24; x <= 40; ++x) {
        const int y = int(2.3f + (float(x) + 0.5f - 2.3f) * 43.0f / 59.0f);
        if (y < 18 || y > 30) continue;
        EXPECT_EQ(At(edged, x, y), At(plain, x, y)) << x << ", " << y;
    }
    // Outside the front quad the far diagonal shows.
    int shown = 0;
    for (int x = 4; x < 18; ++x) {
        const float y = 2.3f + (float(x) + 0.5f - 2.3f) * 43.0f / 59.0f;
        shown += At(edged, x, int(y)) == EdgeColour;
    }
    EXPECT_GE(shown, 10);
    // Alone, the edges of both show, the far one in the middle too.
    RenderOpts.bWireframe = 1;
    const std::vector<uint32_t> wire = Draw();
    int middle = 0;
    for (int x = 24; x <= 40; ++x) {
        const int y = int(2.3f + (float(x) + 0.5f - 2.3f) * 43.0f / 59.0f);
        if (y >= 18 && y <= 30) middle += At(wire, x, y) != BackColour;
    }
    EXPECT_GE(middle, 8);
    EXPECT_EQ(At(wire, 36, 20), BackColour) << "no faces in a wireframe";
}

// Points nearer to each other than lines are drawn for: the pixels under
// them are drawn instead, at their depth. Each chosen pixel holds a tiny
// open triangle, or a closed tetrahedron (whose points are drawn by its
// faces toward the eye), away from the pixel's centre, so that no face
// draws a pixel itself: the edges' pixels are exactly the chosen ones.
TEST_F(CheckingTest, PixelsUnderPointsTooNearForLines) {
    struct Case {
        const char *what;
        bool closed;
        int shift;  // the region's left side, moved between frames
    } cases[] = {{"open triangles", false, 16}, {"closed tetrahedra", true, 19}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FreeModel();
        // A 32 x 24 region: its upper left 16 x 16 every pixel, every other
        // row of it farther, the rest about half of them, farther to the
        // right.
        std::vector<bool> chosen(size_t(Width) * Height);
        std::vector<Corner> corners;
        std::vector<MeshFace> faces;
        uint32_t seed = 12345;
        for (int y = 12; y < 36; ++y)
            for (int x = c.shift; x < c.shift + 32; ++x) {
                seed = seed * 1103515245u + 12345u;
                if (!(x < c.shift + 16 && y < 28) && !(seed >> 16 & 1)) continue;
                chosen[size_t(y) * Width + x] = true;
                const bool full = x < c.shift + 16 && y < 28;
                const float px = float(x), py = float(y),
                            z = 3.0f * float(x - c.shift) + (full && y % 2 ? 200.0f : 0.0f);
                const uint16_t a = uint16_t(corners.size()), b = uint16_t(a + 1), cc = uint16_t(a + 2),
                               d = uint16_t(a + 3);
                corners.insert(corners.end(),
                               {{px + 0.3f, py + 0.3f, z}, {px + 0.6f, py + 0.3f, z}, {px + 0.3f, py + 0.6f, z}});
                faces.push_back(MeshFace{cc, b, a, 0});  // toward the eye
                if (!c.closed) continue;
                corners.push_back({px + 0.4f, py + 0.4f, z + 0.3f});
                faces.insert(faces.end(), {MeshFace{b, cc, d, 0}, MeshFace{a, b, d, 0}, MeshFace{cc, a, d, 0}});
            }
        AddMesh(corners, faces, 0xF0A030);
        // Far behind, a face under the whole region; between the rows of the
        // 16 x 16, one over them, its right side's line just right of them;
        // near, one over columns 36 to 43, its sides' lines at 36 and 44.
        AddPolygon({{8.2f, 6.2f, 300}, {60.2f, 6.2f, 300}, {60.2f, 42.2f, 300}, {8.2f, 42.2f, 300}}, 0x30C060,
                   {0x6, 0x5});
        const float left = float(c.shift) - 2.8f, right = float(c.shift) + 16.2f;
        AddPolygon({{left, 10.2f, 150}, {right, 10.2f, 150}, {right, 38.2f, 150}, {left, 38.2f, 150}}, 0xC0C0C0,
                   {0x6, 0x5});
        AddPolygon({{36.2f, 4.2f, -50}, {44.2f, 4.2f, -50}, {44.2f, 44.2f, -50}, {36.2f, 44.2f, -50}}, 0x8080F0,
                   {0x6, 0x5});
        RenderOpts.bEdges = 0;
        const std::vector<uint32_t> plain = Draw();
        RenderOpts.bEdges = 1;
        const std::vector<uint32_t> p = Draw();
        int wrong = 0;
        for (int y = 12; y < 36; ++y)
            for (int x = c.shift; x < c.shift + 32; ++x) {
                const bool hidden = (x >= 36 && x < 44) || (x < c.shift + 16 && y < 28 && y % 2);
                const bool line = x == 36 || x == 44 || x == c.shift + 16;
                const uint32_t want = line || (chosen[size_t(y) * Width + x] && !hidden) ? EdgeColour : At(plain, x, y);
                if (At(p, x, y) != want && wrong++ < 5)
                    ADD_FAILURE() << x << ", " << y << ": " << std::hex << At(p, x, y);
            }
        EXPECT_EQ(wrong, 0);
    }
}

// A dense mesh's points lie under every pixel it covers; on a face turned
// well away from the eye they stay in front of the faces they belong to.
TEST_F(CheckingTest, PointsShowOnTheirOwnSlantedFaces) {
    std::vector<Corner> corners;
    std::vector<MeshFace> faces;
    const int across = 56, down = 41;
    for (int j = 0; j < down; ++j)
        for (int i = 0; i < across; ++i) {
            const float x = 10.0f + 0.8f * float(i), y = 8.0f + 0.8f * float(j);
            corners.push_back({x, y, 2.5f * (x - 10.0f) + 1.5f * (y - 8.0f)});
        }
    for (int j = 0; j + 1 < down; ++j)
        for (int i = 0; i + 1 < across; ++i) {
            const uint16_t a = uint16_t(j * across + i), b = uint16_t(a + 1), c = uint16_t(a + across),
                           d = uint16_t(c + 1);
            faces.insert(faces.end(), {MeshFace{c, b, a, 0}, MeshFace{c, d, b, 0}});
        }
    AddMesh(corners, faces, 0xF0A030);
    RenderOpts.bEdges = 1;
    const std::vector<uint32_t> p = Draw();
    int shown = 0;
    for (int y = 10; y < 39; ++y)
        for (int x = 12; x < 53; ++x) {
            if (At(p, x, y) != EdgeColour && shown < 5)
                ADD_FAILURE() << x << ", " << y << ": " << std::hex << At(p, x, y);
            shown += At(p, x, y) == EdgeColour;
        }
    EXPECT_EQ(shown, 29 * 41);
}

TEST_F(CheckingTest, FlippedFaceInRed) {
    AddPolygon({{4.2f, 8.2f, 0}, {28.2f, 8.2f, 0}, {28.2f, 40.2f, 0}, {4.2f, 40.2f, 0}}, 0x80C0F0);
    AddPolygon({{36.2f, 8.2f, 0}, {60.2f, 8.2f, 0}, {60.2f, 40.2f, 0}, {36.2f, 40.2f, 0}}, 0x80C0F0, {}, true);
    const std::vector<uint32_t> plain = Draw();
    const uint32_t front = At(plain, 16, 24);
    EXPECT_NE(front, BackColour);
    EXPECT_EQ(At(plain, 48, 24), front) << "without the switch, lit as a front face";
    RenderOpts.bBackFaces = 1;
    for (int cull = 0; cull <= 1; ++cull) {
        RenderOpts.bCullBackfaces = cull;
        const std::vector<uint32_t> shown = Draw();
        EXPECT_EQ(At(shown, 16, 24), front) << "the front face as before";
        const uint32_t back = At(shown, 48, 24);
        const int r = int(back >> 16), g = int(back >> 8 & 0xFF), b = int(back & 0xFF);
        EXPECT_GE(r, 96) << std::hex << back;
        EXPECT_EQ(g, r / 8);
        EXPECT_EQ(b, r / 8);
    }
}

// Points past the last one a face uses have no vertices: the overlay stays
// within the vertex buffer (checked by the sanitizer build).
TEST_F(CheckingTest, PointsNoFaceUsesAreLeftOut) {
    std::vector<Corner> corners = Quad;
    corners.push_back({50.2f, 40.2f, 0});  // the fan's last triangle
    AddPolygon(corners, 0xF0A030, {0x6, 0x1, 0x3});
    // The last face goes, and with it the use of the last point.
    MeshObject &o = Model.Objects[0];
    DrawList &d = DrawLists[0];
    o.nFaces = d.nTriangles = 2;
    free(d.pVertices);
    d.pVertices = Block<TriVertex>(4);
    d.nUnusedTail = 1;
    RenderOpts.bEdges = RenderOpts.bBackFaces = 1;
    const std::vector<uint32_t> p = Draw();
    EXPECT_EQ(At(p, 30, 8), EdgeColour);
    EXPECT_EQ(At(p, 46, 36), BackColour);
    RenderOpts.bWireframe = 1;
    EXPECT_EQ(At(Draw(), 30, 8), 0xE8E8E8u);
}

// Points and short edges far off the frame, to either side, draw nothing
// (and stay within the frame's memory: checked by the sanitizer build).
TEST_F(CheckingTest, PointsFarOffTheFrameDrawNothing) {
    std::vector<Corner> corners;
    std::vector<MeshFace> faces;
    for (float x : {-3e9f, 3e9f, 70.0f, -8.0f})
        for (float y : {-4e9f, 20.0f, 4e9f}) {
            const uint16_t a = uint16_t(corners.size());
            corners.insert(corners.end(), {{x, y, 0}, {x + 1, y, 0}, {x, y + 2, 0}});
            faces.push_back(MeshFace{uint16_t(a + 2), uint16_t(a + 1), a, 0});
        }
    AddMesh(corners, faces, 0xF0A030);
    const std::vector<uint32_t> plain = Draw();
    RenderOpts.bEdges = 1;
    EXPECT_EQ(Draw(), plain);
}

// A cube from lo to hi across, standing on y = base (the store's y is up),
// each side two triangles that face the eye from outside; the file's faces
// are the DrawList's triangles the other way round.
void AddCube(float lo, float hi, float base) {
    MeshObject &o = Model.Objects[Model.nObjects];
    DrawList &d = DrawLists[Model.nObjects];
    const int m = Model.nMaterials++;
    for (int c = 0; c < 3; ++c) Model.Materials[m].fDiffuse[c] = 1.0f;
    ++Model.nObjects;
    Model.nDrawLists = Model.nObjects;
    o.nVertices = 8;
    o.pPoints = Block<float>(24);
    o.pNormals = Block<float>(24);
    o.pMapping = Block<float>(16);
    for (int k = 0; k < 8; ++k) {
        o.pPoints[3 * k] = (k & 1) ? hi : lo;
        o.pPoints[3 * k + 1] = (k & 2) ? base + (hi - lo) : base;
        o.pPoints[3 * k + 2] = (k & 4) ? hi : lo;
        for (int c = 0; c < 3; ++c) o.pNormals[3 * k + c] = ((k >> c) & 1) ? 0.577f : -0.577f;
    }
    const int sides[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};
    d.pVertices = Block<TriVertex>(8);
    d.pIndices = Block<uint32_t>(36);
    d.nTriangles = 12;
    d.nMaterial = m;
    o.nFaces = 12;
    o.pFaces = Block<MeshFace>(12);
    const float *p = o.pPoints;
    for (int s = 0; s < 6; ++s) {
        int q[4] = {sides[s][0], sides[s][1], sides[s][2], sides[s][3]};
        // Turned so that (q1 - q0) x (q2 - q0) points into the cube: the
        // library's front side in the store's frame.
        float u[3], v[3], out[3];
        for (int c = 0; c < 3; ++c) {
            u[c] = p[3 * q[1] + c] - p[3 * q[0] + c];
            v[c] = p[3 * q[2] + c] - p[3 * q[0] + c];
            out[c] = p[3 * q[0] + c] + p[3 * q[2] + c] - lo - hi - (c == 1 ? 2 * base - lo - lo : 0);
        }
        const float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        if (n[0] * out[0] + n[1] * out[1] + n[2] * out[2] > 0) std::swap(q[1], q[3]);
        const uint32_t t[6] = {uint32_t(q[0]), uint32_t(q[1]), uint32_t(q[2]),
                               uint32_t(q[0]), uint32_t(q[2]), uint32_t(q[3])};
        memcpy(d.pIndices + 6 * s, t, sizeof t);
        for (int k = 0; k < 2; ++k)
            o.pFaces[2 * s + k] = MeshFace{uint16_t(t[3 * k + 2]), uint16_t(t[3 * k + 1]), uint16_t(t[3 * k]), 0};
    }
    Model.vBoxMin = Vec3{lo, base, lo};
    Model.vBoxMax = Vec3{hi, base + (hi - lo), hi};
}

// A closed object over the shaded model: its edges toward the eye, and
// the outline where a face toward the eye meets one away from it, drawn
// whichever of the two faces comes first in the file.
TEST_F(CheckingTest, ClosedObjectShowsItsOutline) {
    AddCube(-12, 12, -10);
    View.fViewDistance = 600;
    View.vModelCentre = Vec3{0, 2, 0};
    View.fPitch = -0.45f;
    View.fYaw = 0.6f;
    RenderOpts.bCullBackfaces = 1;
    const std::vector<uint32_t> plain = Draw();
    ASSERT_NE(At(plain, Width / 2, Height / 2), BackColour) << "the cube faces the eye from outside";
    RenderOpts.bEdges = 1;
    const std::vector<uint32_t> p = Draw();
    int outline = 0;
    for (int y = 1; y + 1 < Height; ++y)
        for (int x = 1; x + 1 < Width; ++x) {
            if (At(plain, x, y) == BackColour) continue;
            if (At(plain, x - 1, y) != BackColour && At(plain, x + 1, y) != BackColour &&
                At(plain, x, y - 1) != BackColour && At(plain, x, y + 1) != BackColour)
                continue;
            // A pixel at the outline: a line runs through it or beside it.
            ++outline;
            bool line = false;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) line = line || At(p, x + dx, y + dy) == EdgeColour;
            EXPECT_TRUE(line) << x << ", " << y;
        }
    EXPECT_GT(outline, 40);
}

bool IsGrid(uint32_t p) { return p == 0x5C5C5C || p == 0x9A9A9A; }

TEST_F(CheckingTest, GridUnderAModelStandingOnIt) {
    AddCube(-12, 12, -10);
    const GridLayout g = ModelGrid();
    // About ten squares across 24 units: 2 units, round, with a line under
    // the middle; room around the model.
    EXPECT_EQ(g.fileSpacing, 2.0);
    EXPECT_FLOAT_EQ(g.centreX, 0.0f);
    EXPECT_FLOAT_EQ(g.centreZ, 0.0f);
    EXPECT_GE(float(g.cells) * g.spacing, 2 * 24.0f);
    View.fViewDistance = 600;
    View.vModelCentre = Vec3{0, 2, 0};
    struct Case {
        const char *what;
        float pitch;
        bool below;
    } cases[] = {{"from above", -0.5f, false}, {"from below, the base in view", 1.0f, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        View.fPitch = c.pitch;
        View.fYaw = 0.3f;
        RenderOpts.bGrid = 0;
        const std::vector<uint32_t> plain = Draw();
        RenderOpts.bGrid = 1;
        const std::vector<uint32_t> p = Draw();
        // From above, the cube hides the grid everywhere inside its outline
        // (near the outline a line along the base's edge may show). From
        // below, the grid is in front of the sides, but the lines x = 0 and
        // z = 0 that cross under the middle of the base stay hidden by the
        // face they lie on.
        TriVertex middle;
        ProjectPoint(Vec3{0, -10, 0}, 1, &middle);
        int grid = 0, hidden = 0;
        for (int y = 2; y < Height - 2; ++y)
            for (int x = 2; x < Width - 2; ++x) {
                grid += IsGrid(At(p, x, y));
                bool inside = true;
                for (int dy = -2; dy <= 2; ++dy)
                    for (int dx = -2; dx <= 2; ++dx) inside = inside && At(plain, x + dx, y + dy) != BackColour;
                if (c.below)
                    inside =
                        fabsf(float(x) + 0.5f - middle.fScreenX) < 3 && fabsf(float(y) + 0.5f - middle.fScreenY) < 3;
                if (!inside) continue;
                ++hidden;
                ASSERT_EQ(At(p, x, y), At(plain, x, y)) << x << ", " << y;
            }
        EXPECT_GE(hidden, c.below ? 25 : 100) << "pixels of the cube checked";
        EXPECT_GT(grid, 60) << "grid lines around the cube";
    }
    // The grid lies at the cube's foot: from level with the base, it is a
    // line through the picture at the base's height.
    View.fPitch = 0;
    View.fYaw = 0;
    View.vModelCentre = Vec3{0, -10, 0};
    const std::vector<uint32_t> level = Draw();
    int row = 0;
    for (int x = 0; x < Width; ++x) row += IsGrid(At(level, x, Height / 2)) || IsGrid(At(level, x, Height / 2 - 1));
    EXPECT_GT(row, Width / 4);
    for (int y = 0; y < Height / 2 - 3; ++y)
        for (int x = 0; x < Width; ++x) ASSERT_FALSE(IsGrid(At(level, x, y))) << x << ", " << y;
}

TEST_F(CheckingTest, SizeAndTriad) {
    AddCube(-12, 12, -10);
    char text[80];
    ASSERT_TRUE(ModelSizeText(text, sizeof text));
    EXPECT_STREQ(text, "Size 24.0 x 24.0 x 24.0");
    // A model enlarged for being tiny is measured in its own units.
    Model.bScaled = 1;
    ModelSizeText(text, sizeof text);
    EXPECT_STREQ(text, "Size 0.2 x 0.2 x 0.2");
    // A 3D Studio file's master scale goes with it, unless it is 1.
    Model.fMasterScale = 2.54f;
    ModelSizeText(text, sizeof text);
    EXPECT_STREQ(text, "Size 0.2 x 0.2 x 0.2 (master scale 2.54)");
    Model.fMasterScale = 1.0f;
    ModelSizeText(text, sizeof text);
    EXPECT_STREQ(text, "Size 0.2 x 0.2 x 0.2");
    // Under a tenth, three figures instead of 0.0.
    Model.vBoxMax.x = -11.9f;
    ModelSizeText(text, sizeof text);
    EXPECT_STREQ(text, "Size 0.001 x 0.2 x 0.2");
    Model.vBoxMax.x = 12;
    // Unturned, x points right, the file's z (up) up and its y away.
    float tips[3][2], depth[3];
    AxisTriad(tips, depth);
    EXPECT_GT(tips[0][0], RENDER_TRIAD_MARGIN + 20);
    EXPECT_NEAR(tips[1][0], RENDER_TRIAD_MARGIN, 1e-3);
    EXPECT_NEAR(tips[2][1], Height - RENDER_TRIAD_MARGIN - 34, 1e-3);
    EXPECT_NEAR(depth[1], 1.0f, 1e-6);
    // A file whose y is up: y up the picture, z toward the eye; its size
    // along y is the store's height.
    Model.bYUp = 1;
    AxisTriad(tips, depth);
    EXPECT_NEAR(tips[1][1], Height - RENDER_TRIAD_MARGIN - 34, 1e-3);
    EXPECT_NEAR(depth[2], -1.0f, 1e-6);
    Model.vBoxMax.z = 0;  // the file's z from -12 to 0
    ModelSizeText(text, sizeof text);
    EXPECT_STREQ(text, "Size 0.2 x 0.2 x 0.1");
    Model.bYUp = 0;
    // Turned a quarter round, x points away (or toward the eye) and y across.
    View.fYaw = float(M_PI / 2);
    AxisTriad(tips, depth);
    EXPECT_NEAR(tips[0][0], RENDER_TRIAD_MARGIN, 1e-3);
    EXPECT_NEAR(fabsf(depth[0]), 1.0f, 1e-6);
    // The triad is drawn over everything.
    RenderOpts.bAxes = 1;
    View.fYaw = 0.4f;
    View.fPitch = -0.3f;
    const std::vector<uint32_t> p = Draw();
    int coloured = 0;
    for (uint32_t c : p) coloured += c == 0xFF4040 || c == 0x40E040 || c == 0x4080FF;
    EXPECT_GT(coloured, 20);
}

}  // namespace
