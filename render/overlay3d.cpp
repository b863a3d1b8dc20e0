// What is drawn over and instead of the shaded model to check it: the
// polygons' edges (over the shaded model or alone), back faces in their own
// colour, the model's box, a ground grid and an axis triad. All of it goes to
// the library as ordinary triangles in the same frame as the model, so it is
// depth-tested against the model and drawn on every drawing thread:
//
// - A line is a thin quad one pixel (one sample side of a supersampled
//   frame) across, offset up and down from its ends when it runs more
//   across than down the screen, else left and right: one pixel per column
//   or per row, as a line drawn step by step has. An edge shorter than two
//   pixels is left to the pixels under the points, which is what a dense
//   mesh's edges come to on screen; so the cost stays near the model's own,
//   not three triangles more for every face.
// - The pixels under the points: per pixel the nearest point over it (each
//   task keeps those of its points in memory of its own), then each 8 x 8
//   block of pixels, and its 4 x 4 quarters, that are all under points
//   whose depths lie on one plane in screen space go to the library as one
//   square; what is left of a block as thin triangles along runs of pixels
//   in its rows or columns, or over two or three pixels of its 2 x 2
//   squares, with the points' depths. A dense mesh, whose points lie under
//   every pixel it covers, so takes a few thousand triangles, not one for
//   every pixel. Lines shorter than 6 pixels join these pixels (at one
//   sample per pixel, the pixels the quad would draw).
// - Over the shaded model, a closed object (every edge joins two faces)
//   hides the edges and points of its back faces: they are left out.
// - Edges take each point's inverse depth a little nearer (EdgeDepthBias),
//   so that an edge shows on the faces that meet at it and stays hidden
//   behind a face that is clearly in front of it.
// - Back faces are drawn from a second index list of every DrawList with each
//   triangle turned over, with back-face culling on for both, so every face
//   is drawn exactly once: either lit as before or red.
//
// The edges, turned-over lists and the buffers for them are built once per
// model (ModelGeneration tells when the model changed) and refilled per frame.
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <unordered_map>
#include <vector>

#include "model/model.h"
#include "render/render.h"

namespace {

// An edge's inverse depth is this much larger than its points' own.
// A face seen at a slant changes its depth within the half pixel a line
// reaches beside the edge, so the offset is more than rounding needs.
constexpr float EdgeDepthBias = 1.0f + 1.0f / 256.0f;
// A square of pixels under points is drawn with one plane of inverse depth
// when that plane is this near (relatively) to every point's own: a quarter
// of the edges' offset, so the square is hidden and shown where its points are.
constexpr float PlaneTolerance = 1.0f / 1024.0f;
// The grid lies this much farther than its plane, so the face a model stands
// on hides it, also where a line reaches half a pixel past the face's edge.
constexpr float GridDepthBias = 1.0f - 1.0f / 128.0f;
// The triad: its centre this many pixels from the left and bottom sides,
// its axes this long.
constexpr float TriadMargin = RENDER_TRIAD_MARGIN, TriadLength = 34.0f;

// --- what is built once per model ----------------------------------------------------

// Points are looked at in blocks of this many, with the edges from each to
// a point of a higher number: a block whose edges are all surely shorter
// than two pixels on screen has them passed over without reading them.
constexpr size_t PointBlock = 64;
struct EdgeBlockBound {
    float radius;   // every end of the block's edges is this near to the block's first point
    float longest;  // the longest edge of the block
};

// What a face's side (0: a-b, 1: b-c, 2: c-a) does with the edge there,
// for a closed object over the shaded model: the edge is drawn when a face
// beside it faces the eye, once, by the first such of these two.
constexpr uint32_t SideHidden = 0xFFFFFFFFu;  // not one of the polygon's edges (or no edge)
constexpr uint32_t SideOwn = 0xFFFFFFFEu;     // this face draws it when it faces the eye
// Else: the number of the face on the other side, which draws it when it
// faces the eye; this face only when that one does not.

struct ObjectEdges {
    // The edges from point k to higher points: to highs[starts[k] .. starts[k + 1]).
    std::vector<uint32_t> starts, highs;
    std::vector<EdgeBlockBound> blocks;  // per PointBlock points
    std::vector<uint32_t> faces;         // faces drawn (file faces with points in range), three points each
    // Per point, 1 when no face uses it; empty when every point is used.
    std::vector<uint8_t> unused;
    // Every triangle edge joins exactly two faces: a closed surface, whose
    // back faces are behind its front ones; then three sides per face.
    bool closed = false;
    std::vector<uint32_t> sides;
};

unsigned gBuiltFor = ~0u;  // ModelGeneration the edges were built for
bool gBuiltEdges = false, gBuiltBack = false;
std::vector<ObjectEdges> gObjects;
// Per DrawList: its triangles turned over, and the object that owns its vertices.
std::vector<std::vector<uint32_t>> gReversed;
std::vector<int> gOwner;
// Per object: the red copy of its vertex buffer, and where it starts.
std::vector<TriVertex> gBackVertices;
std::vector<size_t> gBackFirst;

// The edges of one object's faces: those the face flags mark visible (bit 2
// a-b, bit 1 b-c, bit 0 c-a, as 3D Studio writes them and as the readers of
// other formats mark the edges of their polygons), each once. An object none
// of whose faces marks any edge shows all its triangles' edges.
void BuildObjectEdges(int object, ObjectEdges *out) {
    const MeshObject &o = Model.Objects[object];
    *out = ObjectEdges();
    // The vertex buffer ends at the last point a face uses.
    const int points = VertexCount(object);
    if (!o.pFaces || o.nFaces <= 0 || points <= 0) return;
    bool anyMarked = false;
    for (int f = 0; f < o.nFaces && !anyMarked; ++f) anyMarked = (o.pFaces[f].wFlags & 7) != 0;
    // Every triangle edge as (low point, high point, face side, shown),
    // sorted, gives both the edges and the faces on each side of them.
    struct Key {
        uint64_t ends;
        uint32_t side;  // 3 * face + side
        bool shown;
    };
    std::vector<Key> keys;
    keys.reserve(size_t(o.nFaces) * 3);
    const uint32_t n = uint32_t(points);
    // A packed buffer numbers the used points alone.
    std::vector<uint32_t> of;
    if (const uint32_t *pointOf = DrawLists[object].pPointOf) {
        of.assign(size_t(pointOf[n - 1]) + 1, n);
        for (uint32_t k = 0; k < n; ++k) of[pointOf[k]] = k;
    }
    std::vector<uint8_t> used(n, 0);
    for (int f = 0; f < o.nFaces; ++f) {
        const MeshFace &face = o.pFaces[f];
        uint32_t p[3] = {face.wA, face.wB, face.wC};
        if (!of.empty())
            for (uint32_t &q : p) q = q < of.size() ? of[q] : n;  // the vertex of a packed buffer
        if (p[0] >= n || p[1] >= n || p[2] >= n) continue;
        const uint32_t drawn = uint32_t(out->faces.size() / 3);
        out->faces.insert(out->faces.end(), p, p + 3);
        for (uint32_t q : p) used[q] = 1;
        const unsigned mask = anyMarked ? face.wFlags & 7 : 7;
        const unsigned bit[3] = {4, 2, 1};  // a-b, b-c, c-a
        for (uint32_t e = 0; e < 3; ++e) {
            uint32_t a = p[e], b = p[(e + 1) % 3];
            if (a == b) continue;
            if (a > b) std::swap(a, b);
            keys.push_back(Key{uint64_t(a) << 32 | b, 3 * drawn + e, (mask & bit[e]) != 0});
        }
    }
    std::sort(keys.begin(), keys.end(), [](const Key &x, const Key &y) { return x.ends < y.ends; });
    bool closed = !keys.empty();
    out->sides.assign(out->faces.size(), SideHidden);
    out->starts.assign(size_t(n) + 1, 0);
    for (size_t k = 0; k < keys.size();) {
        size_t end = k;
        bool shown = false;
        for (; end < keys.size() && keys[end].ends == keys[k].ends; ++end) shown = shown || keys[end].shown;
        closed = closed && end - k == 2;
        if (shown) {
            ++out->starts[(keys[k].ends >> 32) + 1];
            out->highs.push_back(uint32_t(keys[k].ends));
            if (end - k == 2) {
                out->sides[keys[k].side] = SideOwn;
                out->sides[keys[k + 1].side] = keys[k].side / 3;
            }
        }
        k = end;
    }
    out->closed = closed;
    for (uint32_t k = 0; k < n; ++k) out->starts[k + 1] += out->starts[k];
    if (!closed) std::vector<uint32_t>().swap(out->sides);
    if (std::find(used.begin(), used.end(), 0) != used.end()) {
        out->unused.resize(n);
        for (uint32_t k = 0; k < n; ++k) out->unused[k] = !used[k];
    }
    // How far each block of edges reaches, in model space.
    const float *pt = o.pPoints;
    auto at = [&](uint32_t vertex) {
        const float *q = pt + 3 * size_t(PointOfVertex(object, int(vertex)));
        return Vec3{q[0], q[1], q[2]};
    };
    auto distance = [](Vec3 a, Vec3 b) {
        const double dx = double(a.x) - b.x, dy = double(a.y) - b.y, dz = double(a.z) - b.z;
        return sqrt(dx * dx + dy * dy + dz * dz);
    };
    for (uint32_t first = 0; first < n; first += PointBlock) {
        const Vec3 anchor = at(first);
        double radius = 0, longest = 0;
        for (uint32_t k = first; k < std::min(n, first + uint32_t(PointBlock)); ++k) {
            const Vec3 a = at(k);
            for (uint32_t e = out->starts[k]; e < out->starts[k + 1]; ++e) {
                const Vec3 b = at(out->highs[e]);
                radius = std::max({radius, distance(anchor, a), distance(anchor, b)});
                longest = std::max(longest, distance(a, b));
            }
        }
        // Rounded up, so that the bound holds for the floats.
        out->blocks.push_back(EdgeBlockBound{float(radius * (1 + 1e-6)), float(longest * (1 + 1e-6))});
    }
}

void Forget() {
    gObjects.clear();
    gReversed.clear();
    gOwner.clear();
    gBackVertices.clear();
    gBackFirst.clear();
    gBuiltEdges = gBuiltBack = false;
}

void BuildEdges() {
    gObjects.assign(size_t(Model.nObjects), ObjectEdges());
    // An object on each drawing thread.
    zyl_run_tasks(
        Model.nObjects, [](void *, int i) { BuildObjectEdges(i, &gObjects[size_t(i)]); }, nullptr);
    gBuiltEdges = true;
}

void BuildBackFaces() {
    std::unordered_map<const TriVertex *, int> owner;
    gBackFirst.assign(size_t(Model.nObjects), 0);
    size_t vertices = 0;
    for (int i = 0; i < Model.nObjects; ++i) {
        if (DrawLists[i].pVertices) owner.emplace(DrawLists[i].pVertices, i);
        gBackFirst[size_t(i)] = vertices;
        vertices += size_t(std::max(VertexCount(i), 0));
    }
    gBackVertices.assign(vertices, TriVertex());
    gReversed.assign(size_t(Model.nDrawLists), std::vector<uint32_t>());
    gOwner.assign(size_t(Model.nDrawLists), -1);
    for (int d = 0; d < Model.nDrawLists; ++d) {
        const DrawList &l = DrawLists[d];
        auto it = owner.find(l.pVertices);
        if (it == owner.end() || !l.pIndices || l.nTriangles <= 0) continue;
        gOwner[size_t(d)] = it->second;
        std::vector<uint32_t> &r = gReversed[size_t(d)];
        r.resize(3 * size_t(l.nTriangles));
        for (size_t t = 0; t < size_t(l.nTriangles); ++t) {
            r[3 * t] = l.pIndices[3 * t + 2];
            r[3 * t + 1] = l.pIndices[3 * t + 1];
            r[3 * t + 2] = l.pIndices[3 * t];
        }
    }
    gBuiltBack = true;
}

void Build() {
    if (gBuiltFor != ModelGeneration) {
        Forget();
        gBuiltFor = ModelGeneration;
    }
    if ((RenderOpts.bEdges || RenderOpts.bWireframe) && !gBuiltEdges) BuildEdges();
    if (RenderOpts.bBackFaces && !gBuiltBack) BuildBackFaces();
}

// --- what is filled per frame ---------------------------------------------------------

// The light in model space, as the shaded model has it.
struct Light {
    float x, y, z;
};
Light gLight;

Light ModelSpaceLight() {
    const float Lx = View.vLightDir.x, Ly = View.vLightDir.y, Lz = View.vLightDir.z;
    float k = sqrtf(Lx * Lx + Ly * Ly + Lz * Lz);
    if (!(k > 0)) k = 1;
    const float a = -Lx / k, b = Ly / k, c = Lz / k;
    const float cp = cosf(-View.fPitch), sp = sinf(-View.fPitch);
    const float cy = cosf(-View.fYaw), sy = sinf(-View.fYaw);
    const float q = b * cp + c * sp;
    return Light{a * cy - q * sy, c * cp - b * sp, q * cy + a * sy};
}

uint32_t gEdgeColour = 0;
float gSide = 1.0f;  // a pixel's side in the frame's samples
bool gHideBack = false;
// Per pixel of the frame, the largest inverse depth of a point over it (its
// bits; 0 for none), for the points that stand for short edges; all 0
// between frames.
std::unique_ptr<std::atomic<uint32_t>[]> gDots;
size_t gDotRoom = 0;
int gDotWidth = 0, gDotHeight = 0;
// Pixels are looked at in squares of this side, aligned to it.
constexpr int DotBlock = 8;

// Work items of a frame: a range of one object's points (each over the
// nearest pixel, with the edges from it to higher points), of a closed object's faces (which way each
// faces, then its points and edges if it faces the eye), of rows of blocks
// of pixels under points, or of red copies of points for the back faces.
enum class Work { Points, Faces, Dots, BackPoints };
struct Task {
    Work work;
    int object;
    size_t first, last;
    // What a Points, Faces or Dots task hands to the library: the first
    // nVertices and nIndices of room kept from frame to frame.
    std::vector<TriVertex> vertices;
    std::vector<uint32_t> indices;
    size_t nVertices = 0, nIndices = 0;
    // The pixels under a Points or Faces task's points: own holds the
    // nearest point's inverse depth bits over each pixel of bx0 .. bx1,
    // by0 .. by1 (row after row; none when bx1 < bx0), 0 for none; the
    // pixels outside went to the frame's cells, in x0 .. x1, y0 .. y1.
    // The Dots tasks read them and leave every one 0.
    std::vector<uint32_t> own;
    int bx0, by0, bx1, by1;
    int x0, y0, x1, y1;
    void Start() {
        nVertices = nIndices = 0;
        x0 = y0 = bx0 = by0 = INT32_MAX;
        x1 = y1 = bx1 = by1 = -1;
    }
    // Room for v more vertices and i more indices.
    void Room(size_t v, size_t i) {
        if (vertices.size() < nVertices + v) vertices.resize(2 * (nVertices + v) + 256);
        if (indices.size() < nIndices + i) indices.resize(2 * (nIndices + i) + 384);
    }
};
std::vector<Task> gTasks;
size_t gTaskCount = 0;
constexpr size_t TaskRange = 16384;

// A line from a to b as a quad of `halfWidth` each side, into a task's lists.
void AddQuad(Task &t, float ax, float ay, float wa, float bx, float by, float wb, float halfWidth) {
    t.Room(4, 6);
    const bool across = fabsf(ax - bx) >= fabsf(ay - by);
    const float ox = across ? 0.0f : halfWidth, oy = across ? halfWidth : 0.0f;
    const uint32_t first = uint32_t(t.nVertices);
    TriVertex *q = t.vertices.data() + t.nVertices;
    q[0] = TriVertex{ax - ox, ay - oy, 0.0f, wa, gEdgeColour, 0, 0.0f, 0.0f};
    q[1] = TriVertex{ax + ox, ay + oy, 0.0f, wa, gEdgeColour, 0, 0.0f, 0.0f};
    q[2] = TriVertex{bx - ox, by - oy, 0.0f, wb, gEdgeColour, 0, 0.0f, 0.0f};
    q[3] = TriVertex{bx + ox, by + oy, 0.0f, wb, gEdgeColour, 0, 0.0f, 0.0f};
    t.nVertices += 4;
    uint32_t *i = t.indices.data() + t.nIndices;
    i[0] = first;
    i[1] = first + 2;
    i[2] = first + 3;
    i[3] = first;
    i[4] = first + 3;
    i[5] = first + 1;
    t.nIndices += 6;
}

void AddEdge(Task &t, const TriVertex &a, const TriVertex &b) {
    AddQuad(t, a.fScreenX, a.fScreenY, a.fInvDepth * EdgeDepthBias, b.fScreenX, b.fScreenY, b.fInvDepth * EdgeDepthBias,
            0.5f * gSide);
}

// Drawn as a line: two pixels or more across and down together.
inline bool LongEnough(const TriVertex &a, const TriVertex &b) {
    return fabsf(a.fScreenX - b.fScreenX) + fabsf(a.fScreenY - b.fScreenY) >= 2.0f * gSide;
}

// Whether every edge of a block is surely too short to be drawn as a line:
// its ends all lie within `radius` of a point A at depth Z (X, Y across),
// so nearer than Z - radius = N nowhere, and a point (X, Y, Z) lands at
// ViewScale * (X, Y) / Z. Along an edge of length L, with |(X, Y)| / Z at
// most t, that moves by at most ViewScale * L * sqrt(1 + t * t) / N pixels
// (the change of (X, Y) / Z is (dX, dY) / Z - (X, Y) / Z * dZ / Z), and
// across and down together by at most sqrt(2) times that.
bool SurelyShort(const EdgeBlockBound &b, const TriVertex &A) {
    const float w = A.fInvDepth;
    if (!(w > 0.0f) || !(w < 0.5f / ViewNearestDepth)) return false;
    const float Z = 1.0f / w, nearest = Z - b.radius;
    if (!(nearest > 2.0f * ViewNearestDepth)) return false;
    const float scale = ViewScale * gSide;
    const float X = (A.fScreenX - View.fViewWidth * gSide * 0.5f) * Z / scale;
    const float Y = (A.fScreenY - View.fViewHeight * gSide * 0.5f) * Z / scale;
    const float t = (sqrtf(X * X + Y * Y) + b.radius) / nearest;
    const float reach = 1.4143f * ViewScale * b.longest * sqrtf(1.0f + t * t) / nearest;
    return reach < 1.9f;  // pixels, with room for rounding
}

// The nearest point over each pixel so far, kept as its inverse depth's
// bits, for one task: first the part of the frame its points lie over is
// found (Include each), then the points are kept (Keep each) in memory of
// the drawing thread's own for that part, and handed on to the frame's
// cells (compare and swap) once per pixel at the end.
class Dots {
public:
    explicit Dots(Task &t) : task(t), inverse(1.0f / gSide) {}
    // The pixel under a point, when it is on the frame (truncation is the
    // floor there).
    bool Over(const TriVertex &p, int *ix, int *iy) const {
        const float x = p.fScreenX * inverse, y = p.fScreenY * inverse;
        if (!(x >= 0.0f && x < float(gDotWidth) && y >= 0.0f && y < float(gDotHeight)) || !(p.fInvDepth > 0.0f))
            return false;
        *ix = int(x);
        *iy = int(y);
        return true;
    }
    // The part of the frame points lie over holds this point, if it is on
    // the frame (points off it may make the part larger).
    void Include(const TriVertex &p) {
        // Not a number leaves each as it was.
        lowX = std::min(lowX, p.fScreenX);
        highX = std::max(highX, p.fScreenX);
        lowY = std::min(lowY, p.fScreenY);
        highY = std::max(highY, p.fScreenY);
    }
    void Begin() {
        if (!(lowX <= highX && lowY <= highY)) return;
        auto pixel = [&](float v, int size) {
            const float p = std::min(std::max(v * inverse + 1.0f, 0.0f), float(size));
            return std::min(int(p) - 1, size - 1);
        };
        const int x0 = std::max(pixel(lowX, gDotWidth), 0), x1 = pixel(highX, gDotWidth);
        const int y0 = std::max(pixel(lowY, gDotHeight), 0), y1 = pixel(highY, gDotHeight);
        if (x1 < x0 || y1 < y0) return;
        width = size_t(x1 - x0 + 1);
        const size_t cells = width * size_t(y1 - y0 + 1);
        // Points spread over much of the frame go to its cells.
        if (cells > OwnMost) return;
        if (task.own.size() < cells) task.own.resize(cells);
        own = task.own.data();
        task.bx0 = x0;
        task.bx1 = x1;
        task.by0 = y0;
        task.by1 = y1;
        left = x0;
        right = x1;
        top = y0;
        bottom = y1;
    }
    void Keep(const TriVertex &p) {
        int x, y;
        if (!Over(p, &x, &y)) return;
        // Positive floats order as their bits do.
        uint32_t bits;
        memcpy(&bits, &p.fInvDepth, sizeof bits);
        Pixel(x, y, bits);
    }
    // The pixels a line from a to b one pixel across draws (at one sample
    // per pixel; see AddQuad): in each column whose middle it spans (or
    // row, for a line more down than across), the pixel whose middle is
    // within half a pixel of it, at the inverse depth it has there.
    void Line(const TriVertex &a, const TriVertex &b) {
        const bool across = fabsf(a.fScreenX - b.fScreenX) >= fabsf(a.fScreenY - b.fScreenY);
        // Along u (x across, else y), the other coordinate v.
        const float ua = across ? a.fScreenX : a.fScreenY, ub = across ? b.fScreenX : b.fScreenY;
        const float va = across ? a.fScreenY : a.fScreenX, vb = across ? b.fScreenY : b.fScreenX;
        const int limit = across ? gDotWidth : gDotHeight, other = across ? gDotHeight : gDotWidth;
        // Only the part on the frame, in numbers an int holds.
        const float lo = std::max(std::min(ua, ub), -1.0f), hi = std::min(std::max(ua, ub), float(limit) + 1.0f);
        if (!(hi > lo)) return;
        const int first = std::max(0, int(ceilf(lo - 0.5f))), last = std::min(limit - 1, int(floorf(hi - 0.5f)));
        for (int u = first; u <= last; ++u) {
            const float f = (float(u) + 0.5f - ua) / (ub - ua);
            const float v = va + f * (vb - va), w = a.fInvDepth + f * (b.fInvDepth - a.fInvDepth);
            if (!(v >= 0.0f && v < float(other)) || !(w > 0.0f)) continue;
            const int iv = int(v);
            uint32_t bits;
            memcpy(&bits, &w, sizeof bits);
            Pixel(across ? u : iv, across ? iv : u, bits);
        }
    }

private:
    // Tasks keep at most this many pixels of their own.
    static constexpr size_t OwnMost = size_t(1) << 16;
    // A pixel of the frame: kept in the task's own within the part it
    // holds, else straight in the frame's cells.
    void Pixel(int x, int y, uint32_t bits) {
        if (x >= left && x <= right && y >= top && y <= bottom) {
            uint32_t &c = own[size_t(y - top) * width + size_t(x - left)];
            c = std::max(c, bits);
            return;
        }
        task.x0 = std::min(task.x0, x);
        task.x1 = std::max(task.x1, x);
        task.y0 = std::min(task.y0, y);
        task.y1 = std::max(task.y1, y);
        std::atomic<uint32_t> &c = gDots[size_t(y) * size_t(gDotWidth) + size_t(x)];
        uint32_t old = c.load(std::memory_order_relaxed);
        while (old < bits && !c.compare_exchange_weak(old, bits, std::memory_order_relaxed)) {
        }
    }
    Task &task;
    const float inverse;
    float lowX = INFINITY, highX = -INFINITY, lowY = INFINITY, highY = -INFINITY;
    uint32_t *own = nullptr;
    // The task's own part (none before Begin), as wider integers than the
    // cells so that writing a cell does not make the compiler read them again.
    ptrdiff_t left = 0, right = -1, top = 0, bottom = -1;
    size_t width = 0;
};

// Lines shorter than this (across and down together, in pixels) are drawn
// with the pixels under points at one sample per pixel: in a dense mesh
// they join them in squares. Longer ones are a quad each: as pixels they
// would take a triangle or more a row or column of the net they make.
constexpr float ShortLine = 6.0f;

inline void DrawEdge(Task &t, Dots &dots, const TriVertex &a, const TriVertex &b) {
    if (gSide == 1.0f && fabsf(a.fScreenX - b.fScreenX) + fabsf(a.fScreenY - b.fScreenY) < ShortLine)
        dots.Line(a, b);
    else
        AddEdge(t, a, b);
}

// The face (c, b, a) as the library sees it faces the eye.
inline bool Faces(const TriVertex &a, const TriVertex &b, const TriVertex &c) {
    const float area =
        (b.fScreenX - c.fScreenX) * (a.fScreenY - c.fScreenY) - (a.fScreenX - c.fScreenX) * (b.fScreenY - c.fScreenY);
    return !(area < 0.0f);
}

// A k x k square of pixels from (x, y), inverse depth w at the middle of
// the square and changing by gx, gy per pixel across and down.
void AddSquare(Task &t, int x, int y, int k, float w, float gx, float gy) {
    t.Room(4, 6);
    const float s = gSide, px = float(x) * s, py = float(y) * s, side = float(k) * s;
    const float h = 0.5f * float(k);
    const uint32_t first = uint32_t(t.nVertices);
    TriVertex *q = t.vertices.data() + t.nVertices;
    for (int c = 0; c < 4; ++c) {
        const float dx = (c & 1) ? h : -h, dy = (c & 2) ? h : -h;
        const float wc = (w + gx * dx + gy * dy) * EdgeDepthBias;
        q[c] = TriVertex{px + ((c & 1) ? side : 0.0f), py + ((c & 2) ? side : 0.0f), 0.0f, wc, gEdgeColour, 0, 0, 0};
    }
    t.nVertices += 4;
    uint32_t *i = t.indices.data() + t.nIndices;
    const uint32_t order[6] = {0, 1, 3, 0, 3, 2};
    for (int k2 = 0; k2 < 6; ++k2) i[k2] = first + order[k2];
    t.nIndices += 6;
}

// A triangle at one sample per pixel, corners in pixels, for the pixel
// centres it holds: inverse depth w at pixel position (X, Y), changing by
// gx, gy per pixel. False (nothing added) when a corner would be at or
// behind the eye.
bool AddTriangle(Task &t, const float (&corner)[3][2], float X, float Y, float w, float gx, float gy) {
    float wc[3];
    for (int c = 0; c < 3; ++c) {
        wc[c] = (w + gx * (corner[c][0] - X) + gy * (corner[c][1] - Y)) * EdgeDepthBias;
        if (!(wc[c] > 0.0f)) return false;
    }
    t.Room(3, 3);
    const uint32_t first = uint32_t(t.nVertices);
    TriVertex *q = t.vertices.data() + t.nVertices;
    for (int c = 0; c < 3; ++c) q[c] = TriVertex{corner[c][0], corner[c][1], 0.0f, wc[c], gEdgeColour, 0, 0.0f, 0.0f};
    t.nVertices += 3;
    uint32_t *i = t.indices.data() + t.nIndices;
    for (int c = 0; c < 3; ++c) i[c] = first + uint32_t(c);
    t.nIndices += 3;
    return true;
}

// One pixel under a point, at (x, y), inverse depth w: at one sample per
// pixel, a triangle whose legs are 1.5 pixels from the pixel's corner,
// which holds that pixel's centre and no other; else the pixel's square.
void AddDot(Task &t, int x, int y, float w) {
    if (gSide > 1.0f) {
        AddSquare(t, x, y, 1, w, 0.0f, 0.0f);
        return;
    }
    const float px = float(x), py = float(y);
    const float corner[3][2] = {{px, py}, {px + 1.5f, py}, {px, py + 1.5f}};
    AddTriangle(t, corner, px + 0.5f, py + 0.5f, w, 0.0f, 0.0f);
}

// The pixels under points of a 2 x 2 square at (x, y), inverse depths
// w[j][i] (0: no point), at one sample per pixel: each triangle with the
// points' own depths at the centres it holds. Two pixels side by side take
// one triangle; three, or four, one for an L of three (the corner between
// the others at its right angle, its legs 2.9 pixels, holding no fourth
// centre) and a pixel for the fourth; two across a diagonal, a pixel each.
void AddSmallSquare(Task &t, const float (&w)[2][2], int x, int y) {
    const int n = (w[0][0] > 0) + (w[0][1] > 0) + (w[1][0] > 0) + (w[1][1] > 0);
    const float X = float(x), Y = float(y);
    if (n >= 3) {
        // The L leaves out the pixel (mi, mj); its corner pixel is across from it.
        int mi = 1, mj = 1;
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i)
                if (!(w[j][i] > 0)) mi = i, mj = j;
        const int ci = 1 - mi, cj = 1 - mj;
        const float dx = float(2 * mi - 1), dy = float(2 * mj - 1);
        const float cx = X + float(2 * ci), cy = Y + float(2 * cj);
        const float corner[3][2] = {{cx, cy}, {cx + 2.9f * dx, cy}, {cx, cy + 2.9f * dy}};
        const float wc = w[cj][ci];
        if (AddTriangle(t, corner, X + float(ci) + 0.5f, Y + float(cj) + 0.5f, wc, (w[cj][mi] - wc) * dx,
                        (w[mj][ci] - wc) * dy)) {
            if (n == 4) AddDot(t, x + mi, y + mj, w[mj][mi]);
            return;
        }
    } else if (n == 2 && (w[0][0] > 0) != (w[1][1] > 0)) {
        // Side by side: a triangle 3.2 pixels along them and 1.05 across,
        // its right angle at the square's corner beside the first.
        const bool row = (w[0][0] > 0 && w[0][1] > 0) || (w[1][0] > 0 && w[1][1] > 0);
        const int r = row ? (w[0][0] > 0 ? 0 : 1) : (w[0][0] > 0 ? 0 : 1);  // the row or column
        if (row) {
            const float cy = Y + float(2 * r), dy = r ? -1.05f : 1.05f;
            const float corner[3][2] = {{X, cy}, {X + 3.2f, cy}, {X, cy + dy}};
            if (AddTriangle(t, corner, X + 0.5f, Y + float(r) + 0.5f, w[r][0], w[r][1] - w[r][0], 0.0f)) return;
        } else {
            const float cx = X + float(2 * r), dx = r ? -1.05f : 1.05f;
            const float corner[3][2] = {{cx, Y}, {cx, Y + 3.2f}, {cx + dx, Y}};
            if (AddTriangle(t, corner, X + float(r) + 0.5f, Y + 0.5f, w[0][r], 0.0f, w[1][r] - w[0][r])) return;
        }
    }
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i)
            if (w[j][i] > 0) AddDot(t, x + i, y + j, w[j][i]);
}

// The triangles AddSmallSquare takes for a 2 x 2 square.
int SmallSquareCount(const float (&w)[2][2]) {
    const bool a = w[0][0] > 0, b = w[0][1] > 0, c = w[1][0] > 0, d = w[1][1] > 0;
    const int n = a + b + c + d;
    return n == 4 ? 2 : n == 2 && a == d ? 2 : n > 0 ? 1 : 0;
}

// A run of n pixels under points side by side, from (x, y) across (or
// down), inverse depths w[0 .. n - 1], at one sample per pixel: one
// triangle when their depths lie on a line, its right angle at the first
// pixel's corner, 1.05 pixels across and n / 0.5238 along, so that its
// long side passes between the run's last centre and the next; else the
// run's halves. Returns the triangles it takes; adds them when t is given.
int AddRun(Task *t, const float *w, int n, int x, int y, bool across) {
    if (n == 1) {
        if (t) AddDot(*t, x, y, w[0]);
        return 1;
    }
    const float c = 0.5f * float(n - 1);
    float sum = 0.0f, sg = 0.0f;
    for (int k = 0; k < n; ++k) {
        sum += w[k];
        sg += (float(k) - c) * w[k];
    }
    const float mean = sum / float(n), g = sg / (float(n) * float(n * n - 1) / 12.0f);
    // As for squares: a point lies anywhere in its pixel.
    bool flat = true;
    for (int k = 0; k < n && flat; ++k)
        flat = fabsf(mean + g * (float(k) - c) - w[k]) <= PlaneTolerance * w[k] + 0.5f * fabsf(g);
    if (flat) {
        if (!t) return 1;
        const float X = float(x), Y = float(y), along = float(n) / 0.5238f;
        const float first = mean - g * c;
        if (across) {
            const float corner[3][2] = {{X, Y}, {X + along, Y}, {X, Y + 1.05f}};
            if (AddTriangle(*t, corner, X + 0.5f, Y + 0.5f, first, g, 0.0f)) return 1;
        } else {
            const float corner[3][2] = {{X, Y}, {X, Y + along}, {X + 1.05f, Y}};
            if (AddTriangle(*t, corner, X + 0.5f, Y + 0.5f, first, 0.0f, g)) return 1;
        }
        for (int k = 0; k < n; ++k) AddDot(*t, across ? x + k : x, across ? y : y + k, w[k]);
        return n;
    }
    const int h = n / 2;
    return AddRun(t, w, h, x, y, across) + AddRun(t, w + h, n - h, across ? x + h : x, across ? y : y + h, across);
}

// The pixels under points of a block left to small triangles (at one
// sample per pixel), the block's pixel (0, 0) at (x, y): as runs along its
// rows, runs down its columns or 2 x 2 squares, whichever takes the fewest.
void AddRest(Task &t, const float (&w)[DotBlock][DotBlock], int x, int y) {
    auto runs = [&](Task *to, bool across) {
        int count = 0;
        for (int a = 0; a < DotBlock; ++a) {
            float line[DotBlock];
            int n = 0;
            for (int b = 0; b <= DotBlock; ++b) {
                const float v = b < DotBlock ? (across ? w[a][b] : w[b][a]) : 0.0f;
                if (v > 0.0f) {
                    line[n++] = v;
                    continue;
                }
                if (n > 0) {
                    const int start = b - n;
                    count += AddRun(to, line, n, across ? x + start : x + a, across ? y + a : y + start, across);
                }
                n = 0;
            }
        }
        return count;
    };
    int squares = 0;
    for (int j = 0; j < DotBlock; j += 2)
        for (int i = 0; i < DotBlock; i += 2) {
            const float small[2][2] = {{w[j][i], w[j][i + 1]}, {w[j + 1][i], w[j + 1][i + 1]}};
            squares += SmallSquareCount(small);
        }
    const int rows = runs(nullptr, true), columns = runs(nullptr, false);
    if (rows <= columns && rows <= squares) {
        runs(&t, true);
    } else if (columns <= squares) {
        runs(&t, false);
    } else {
        for (int j = 0; j < DotBlock; j += 2)
            for (int i = 0; i < DotBlock; i += 2) {
                const float small[2][2] = {{w[j][i], w[j][i + 1]}, {w[j + 1][i], w[j + 1][i + 1]}};
                if (SmallSquareCount(small)) AddSmallSquare(t, small, x + i, y + j);
            }
    }
}

// The pixels under points of the k x k square at (i, j) of a block whose
// inverse depths are `w` (0: no point), the block's pixel (0, 0) at (x, y):
// the whole square at once when every pixel of it is under a point and
// their depths lie on a plane, else its quarters. At one sample per pixel,
// squares smaller than 4 x 4 are left in `rest` for AddRest; squares drawn
// are taken out of it.
void AddDots(Task &t, const float (&w)[DotBlock][DotBlock], float (&rest)[DotBlock][DotBlock], int x, int y, int i,
             int j, int k) {
    if (k == 1) {
        if (w[j][i] > 0.0f) AddDot(t, x + i, y + j, w[j][i]);
        return;
    }
    if (k == 2 && gSide == 1.0f) return;
    bool any = false, all = true;
    float sum = 0.0f, sx = 0.0f, sy = 0.0f;
    const float c = 0.5f * float(k - 1);
    for (int b = 0; b < k; ++b)
        for (int a = 0; a < k; ++a) {
            const float v = w[j + b][i + a];
            any = any || v > 0.0f;
            all = all && v > 0.0f;
            sum += v;
            sx += (float(a) - c) * v;
            sy += (float(b) - c) * v;
        }
    if (!any) return;
    if (all) {
        // The plane nearest to the depths (least squares on the square's grid).
        const float n = float(k * k), spread = float(k) * float(k) * float(k * k - 1) / 12.0f;
        const float mean = sum / n, gx = sx / spread, gy = sy / spread;
        // A point lies anywhere in its pixel, so its depth is the depth at
        // the pixel's middle only to within the change over half a pixel
        // each way: the plane may be off by that much more.
        const float slack = 0.5f * (fabsf(gx) + fabsf(gy));
        bool flat = true;
        for (int b = 0; b < k && flat; ++b)
            for (int a = 0; a < k && flat; ++a) {
                const float v = w[j + b][i + a];
                flat = fabsf(mean + gx * (float(a) - c) + gy * (float(b) - c) - v) <= PlaneTolerance * v + slack;
            }
        // The corners too must stay in front of the eye.
        const float h = 0.5f * float(k);
        flat = flat && mean - h * (fabsf(gx) + fabsf(gy)) > 0.0f;
        if (flat) {
            AddSquare(t, x + i, y + j, k, mean, gx, gy);
            for (int b = 0; b < k; ++b)
                for (int a = 0; a < k; ++a) rest[j + b][i + a] = 0.0f;
            return;
        }
    }
    const int q = k / 2;
    AddDots(t, w, rest, x, y, i, j, q);
    AddDots(t, w, rest, x, y, i + q, j, q);
    AddDots(t, w, rest, x, y, i, j + q, q);
    AddDots(t, w, rest, x, y, i + q, j + q, q);
}

// The part of the frame's pixels that points lie over this frame.
int gDotX0, gDotX1;

// A part of the frame's pixels, x0 .. x1, y0 .. y1 (none when x1 < x0).
struct Box {
    int x0 = INT32_MAX, y0 = INT32_MAX, x1 = -1, y1 = -1;
    void Add(const Box &b) {
        if (b.x1 < b.x0) return;
        x0 = std::min(x0, b.x0);
        y0 = std::min(y0, b.y0);
        x1 = std::max(x1, b.x1);
        y1 = std::max(y1, b.y1);
    }
};
// This frame's tasks' own parts, and the part of the frame's cells written.
struct OwnPart {
    Box box;
    size_t task;
    uint32_t *cells;
};
std::vector<OwnPart> gOwnParts;
Box gDirect;

void RunTask(void *, int index) {
    Task &t = gTasks[size_t(index)];
    const TriVertex *v = DrawLists[t.object].pVertices;
    switch (t.work) {
    case Work::Points: {
        // The nearest point over each pixel: only it can show there, as
        // every point stands for the same one pixel. Edges shorter than two
        // pixels: the pixels of their ends stand for them.
        const ObjectEdges &o = gObjects[size_t(t.object)];
        t.Start();
        const uint8_t *unused = o.unused.empty() ? nullptr : o.unused.data();
        const uint32_t *starts = o.starts.data(), *highs = o.highs.data();
        Dots dots(t);
        for (size_t k = t.first; k < t.last; ++k)
            if (!unused || !unused[k]) dots.Include(v[k]);
        dots.Begin();
        for (size_t first = t.first; first < t.last; first += PointBlock) {
            const size_t last = std::min(t.last, first + PointBlock);
            const bool lines = !SurelyShort(o.blocks[first / PointBlock], v[first]);
            for (size_t k = first; k < last; ++k) {
                const TriVertex &a = v[k];
                if (!unused || !unused[k]) dots.Keep(a);
                if (!lines) continue;
                for (uint32_t e = starts[k]; e < starts[k + 1]; ++e)
                    if (LongEnough(a, v[highs[e]])) DrawEdge(t, dots, a, v[highs[e]]);
            }
        }
        break;
    }
    case Work::Faces: {
        // A closed object's faces toward the eye: their points, and the
        // long edges beside them, each by one face.
        const ObjectEdges &o = gObjects[size_t(t.object)];
        t.Start();
        const uint32_t *faces = o.faces.data();
        Dots dots(t);
        for (size_t c = 3 * t.first; c < 3 * t.last; ++c) dots.Include(v[faces[c]]);
        dots.Begin();
        for (size_t f = t.first; f < t.last; ++f) {
            const TriVertex *p[3] = {&v[faces[3 * f]], &v[faces[3 * f + 1]], &v[faces[3 * f + 2]]};
            if (!Faces(*p[0], *p[1], *p[2])) continue;
            for (const TriVertex *q : p) dots.Keep(*q);
            for (int e = 0; e < 3; ++e) {
                const TriVertex &a = *p[e], &b = *p[(e + 1) % 3];
                if (!LongEnough(a, b)) continue;
                const uint32_t side = o.sides[3 * f + size_t(e)];
                if (side == SideHidden) continue;
                if (side != SideOwn) {
                    const uint32_t *g = faces + 3 * size_t(side);
                    if (Faces(v[g[0]], v[g[1]], v[g[2]])) continue;  // drawn by that face
                }
                DrawEdge(t, dots, a, b);
            }
        }
        break;
    }
    case Work::Dots: {
        // Rows of blocks: each block's depths read (the nearest of the
        // tasks' own and the frame's cells) and emptied, so that the next
        // frame finds them all 0; then drawn.
        t.Start();
        const int top = int(t.first) * DotBlock, bottom = int(t.last) * DotBlock - 1;
        thread_local std::vector<const OwnPart *> parts;
        parts.clear();
        for (const OwnPart &o : gOwnParts)
            if (o.box.y1 >= top && o.box.y0 <= bottom) parts.push_back(&o);
        const bool direct = gDirect.y1 >= top && gDirect.y0 <= bottom;
        for (size_t row = t.first; row < t.last; ++row) {
            const int y = int(row) * DotBlock;
            for (int x = gDotX0 - gDotX0 % DotBlock; x <= gDotX1; x += DotBlock) {
                float w[DotBlock][DotBlock] = {};
                bool any = false;
                // Within the block: columns x + i0 .. x + i1, rows y + j0 .. y + j1.
                auto take = [&](const Box &b, auto &&cell) {
                    const int i0 = std::max(b.x0 - x, 0), i1 = std::min(b.x1 - x, DotBlock - 1);
                    const int j0 = std::max(b.y0 - y, 0), j1 = std::min(b.y1 - y, DotBlock - 1);
                    for (int j = j0; j <= j1; ++j)
                        for (int i = i0; i <= i1; ++i) {
                            const uint32_t bits = cell(x + i, y + j);
                            float v;
                            memcpy(&v, &bits, sizeof v);
                            if (bits && v > w[j][i]) w[j][i] = v, any = true;
                        }
                };
                if (direct)
                    take(gDirect, [](int px, int py) {
                        std::atomic<uint32_t> &c = gDots[size_t(py) * size_t(gDotWidth) + size_t(px)];
                        const uint32_t bits = c.load(std::memory_order_relaxed);
                        if (bits) c.store(0, std::memory_order_relaxed);
                        return bits;
                    });
                for (const OwnPart *o : parts) {
                    const size_t width = size_t(o->box.x1 - o->box.x0 + 1);
                    take(o->box, [&](int px, int py) {
                        uint32_t &c = o->cells[size_t(py - o->box.y0) * width + size_t(px - o->box.x0)];
                        const uint32_t bits = c;
                        c = 0;
                        return bits;
                    });
                }
                if (!any) continue;
                float rest[DotBlock][DotBlock];
                memcpy(rest, w, sizeof rest);
                AddDots(t, w, rest, x, y, 0, 0, DotBlock);
                if (gSide == 1.0f) AddRest(t, rest, x, y);
            }
        }
        break;
    }
    case Work::BackPoints: {
        TriVertex *out = gBackVertices.data() + gBackFirst[size_t(t.object)];
        const float *n = Model.Objects[t.object].pNormals;
        for (size_t k = t.first; k < t.last; ++k) {
            out[k] = v[k];
            // Lit as the side seen: the face's normal turned round.
            const size_t p = size_t(PointOfVertex(t.object, int(k)));
            float lit = n ? -(n[3 * p] * gLight.x + n[3 * p + 1] * gLight.y + n[3 * p + 2] * gLight.z) : 0.0f;
            if (!(lit > -1.0f)) lit = -1.0f;
            if (lit > 1.0f) lit = 1.0f;
            const uint32_t r = uint32_t(96.0f + 79.5f * (lit + 1.0f));  // 96 .. 255
            out[k].dwColour = r << 16 | (r / 8) << 8 | r / 8;
            out[k].dwSpecular = 0;
        }
        break;
    }
    }
}

void AddTasks(Work work, int object, size_t count, size_t range = TaskRange) {
    for (size_t first = 0; first < count; first += range) {
        if (gTaskCount == gTasks.size()) gTasks.emplace_back();
        Task &t = gTasks[gTaskCount++];
        t.work = work;
        t.object = object;
        t.first = first;
        t.last = std::min(count, first + range);
        t.Start();
    }
}

// Tasks already run this frame, at the start of gTasks.
size_t gEdgeTasks = 0;

void RunTasks(size_t from) {
    if (gTaskCount > from) {
        struct Offset {
            size_t from;
        } offset{from};
        zyl_run_tasks(
            int(gTaskCount - from), [](void *c, int i) { RunTask(nullptr, int(static_cast<Offset *>(c)->from) + i); },
            &offset);
    }
}

// --- lines of their own: box, grid, triad ----------------------------------------------

std::vector<TriVertex> gExtraVertices;
std::vector<uint32_t> gExtraIndices;

void AddLine(const TriVertex &a, const TriVertex &b, uint32_t colour, float halfWidth) {
    const float dx = fabsf(a.fScreenX - b.fScreenX), dy = fabsf(a.fScreenY - b.fScreenY);
    const uint32_t first = uint32_t(gExtraVertices.size());
    for (const TriVertex *p : {&a, &b}) {
        for (float s : {-halfWidth, halfWidth}) {
            TriVertex q = {p->fScreenX, p->fScreenY, 0.0f, p->fInvDepth, colour, 0, 0.0f, 0.0f};
            if (dx >= dy)
                q.fScreenY += s;
            else
                q.fScreenX += s;
            gExtraVertices.push_back(q);
        }
    }
    // a-, a+, b-, b+
    for (uint32_t k : {0u, 2u, 3u, 0u, 3u, 1u}) gExtraIndices.push_back(first + k);
}

// A model-space line, left out when either end is at or behind the nearest
// depth (where projection no longer keeps lines straight).
void AddModelLine(Vec3 a, Vec3 b, uint32_t colour, int samples, float bias) {
    TriVertex p = {}, q = {};
    ProjectPoint(a, samples, &p);
    ProjectPoint(b, samples, &q);
    const float nearest = 1.0f / ViewNearestDepth;
    if (!(p.fInvDepth < nearest) || !(q.fInvDepth < nearest)) return;
    p.fInvDepth *= bias;
    q.fInvDepth *= bias;
    AddLine(p, q, colour, 0.5f * float(samples));
}

Vec3 Corner(const Vec3 &lo, const Vec3 &hi, int k) {
    return Vec3{(k & 1) ? hi.x : lo.x, (k & 2) ? hi.y : lo.y, (k & 4) ? hi.z : lo.z};
}

void AddBox(int samples) {
    const Vec3 lo = Model.vBoxMin, hi = Model.vBoxMax;
    for (int k = 0; k < 8; ++k)
        for (int axis = 1; axis < 8; axis <<= 1)
            if (!(k & axis))
                AddModelLine(Corner(lo, hi, k), Corner(lo, hi, k | axis), 0xFFD040, samples, EdgeDepthBias);
}

void AddGrid(int samples) {
    const GridLayout g = ModelGrid();
    if (g.cells <= 0) return;
    const float y = Model.vBoxMin.y;
    const float x0 = g.centreX - g.spacing * float(g.cells) / 2, z0 = g.centreZ - g.spacing * float(g.cells) / 2;
    // Each line in cell-long pieces, so that a grid reaching past the eye
    // loses only its pieces there.
    for (int i = 0; i <= g.cells; ++i) {
        const uint32_t colour = (i % 5 == 0) ? 0x9A9A9A : 0x5C5C5C;
        for (int j = 0; j < g.cells; ++j) {
            const float a = float(i) * g.spacing, b = float(j) * g.spacing, c = float(j + 1) * g.spacing;
            AddModelLine(Vec3{x0 + a, y, z0 + b}, Vec3{x0 + a, y, z0 + c}, colour, samples, GridDepthBias);
            AddModelLine(Vec3{x0 + b, y, z0 + a}, Vec3{x0 + c, y, z0 + a}, colour, samples, GridDepthBias);
        }
    }
}

void AddTriad(int samples) {
    float tips[3][2], depth[3];
    AxisTriad(tips, depth);
    const float n = float(samples);
    const float cx = TriadMargin * n, cy = (View.fViewHeight - TriadMargin) * n;
    const uint32_t colours[3] = {0xFF4040, 0x40E040, 0x4080FF};
    for (int a = 0; a < 3; ++a) {
        // In front of everything the model can be: nearer than the nearest
        // depth, the axes among themselves by their own depth.
        const TriVertex o = {cx, cy, 0.0f, 1000.0f, 0, 0, 0.0f, 0.0f};
        TriVertex tip = o;
        tip.fScreenX = cx + (tips[a][0] - TriadMargin) * n;
        tip.fScreenY = cy + (tips[a][1] - (View.fViewHeight - TriadMargin)) * n;
        tip.fInvDepth = 1000.0f - depth[a];
        AddLine(o, tip, colours[a], 1.0f * n);
    }
}

// A round step (1, 2 or 5 times a power of ten) near `value`.
double RoundStep(double value) {
    if (!(value > 0) || !isfinite(value)) return 1;
    const double p = pow(10.0, floor(log10(value)));
    const double m = value / p;
    return (m < 1.5 ? 1 : m < 3.5 ? 2 : m < 7.5 ? 5 : 10) * p;
}

// The model's units per store unit (a tiny model is enlarged a hundredfold).
double FileUnitsPerStoreUnit() { return Model.bScaled ? 0.01 : 1.0; }

}  // namespace

void DrawBackFaces(int drawList) {
    if (size_t(drawList) >= gOwner.size()) return;
    const int owner = gOwner[size_t(drawList)];
    const std::vector<uint32_t> &r = gReversed[size_t(drawList)];
    if (owner < 0 || r.empty()) return;
    TriContext context = TriCtx;
    context.nCullMode = 1;
    context.dwFlags &= ~uint32_t(TF_TEXTURED | TF_BATCH_COLOUR);
    context.hTexture = 0;
    zyltri_triangles(&context, int(r.size() / 3), r.data(), gBackVertices.data() + gBackFirst[size_t(owner)]);
}

void PrepareOverlayFrame(int samples) {
    Build();
    gTaskCount = gEdgeTasks = 0;
    const bool edges = (RenderOpts.bEdges || RenderOpts.bWireframe) && gBuiltEdges;
    if (edges) {
        // Dark over the shaded model; alone, in the colour that stands out
        // from the background.
        const float *bg = RenderOpts.fBackground;
        const float luma = 0.3f * bg[0] + 0.59f * bg[1] + 0.11f * bg[2];
        gEdgeColour = RenderOpts.bWireframe ? (luma > 0.5f ? 0x202020u : 0xE8E8E8u) : 0x101010u;
        gSide = float(samples);
        gDotWidth = int(View.fViewWidth);
        gDotHeight = int(View.fViewHeight);
        if (gDotWidth < 0 || gDotHeight < 0) gDotWidth = gDotHeight = 0;
        const size_t cells = size_t(gDotWidth) * size_t(gDotHeight);
        if (cells > gDotRoom) {
            gDots.reset(new std::atomic<uint32_t>[cells]());
            gDotRoom = cells;
        }
        gHideBack = !RenderOpts.bWireframe;
        // Over the shaded model, a closed surface hides its back faces and
        // so the edges and points that only they have: its faces are looked
        // at, else its points. Tasks of a range a 64th of the work (whole
        // blocks of points), so that a small model is shared out too.
        auto byFaces = [](const ObjectEdges &o) { return gHideBack && o.closed; };
        size_t work = 0;
        for (int i = 0; i < Model.nObjects && size_t(i) < gObjects.size(); ++i) {
            const ObjectEdges &o = gObjects[size_t(i)];
            if (DrawLists[i].pVertices && !o.highs.empty())
                work += byFaces(o) ? o.faces.size() / 3 : size_t(VertexCount(i));
        }
        const size_t range = std::clamp(work / 64 / PointBlock * PointBlock, size_t(2048), TaskRange);
        for (int i = 0; i < Model.nObjects && size_t(i) < gObjects.size(); ++i) {
            const ObjectEdges &o = gObjects[size_t(i)];
            if (!DrawLists[i].pVertices || o.highs.empty()) continue;
            if (byFaces(o))
                AddTasks(Work::Faces, i, o.faces.size() / 3, range);
            else
                AddTasks(Work::Points, i, size_t(VertexCount(i)), range);
        }
        RunTasks(0);
        // The lines stay for SubmitOverlay; the pixels the points chose
        // make more.
        gEdgeTasks = gTaskCount;
        Box all, direct;
        gOwnParts.clear();
        for (size_t k = 0; k < gEdgeTasks; ++k) {
            const Task &t = gTasks[k];
            if (t.bx1 >= t.bx0) {
                const Box b = {t.bx0, t.by0, t.bx1, t.by1};
                all.Add(b);
                gOwnParts.push_back(OwnPart{b, size_t(k), nullptr});
            }
            if (t.x1 >= t.x0) direct.Add(Box{t.x0, t.y0, t.x1, t.y1});
        }
        all.Add(direct);
        gDirect = direct;
        if (all.x1 >= all.x0) {
            gDotX0 = all.x0;
            gDotX1 = all.x1;
            const size_t first = size_t(all.y0 / DotBlock), last = size_t(all.y1 / DotBlock) + 1;
            const size_t before = gTaskCount;
            AddTasks(Work::Dots, 0, last - first, 2);
            for (size_t k = before; k < gTaskCount; ++k) {
                gTasks[k].first += first;
                gTasks[k].last += first;
            }
        }
    }
    const size_t lineTasks = gTaskCount;
    if (RenderOpts.bBackFaces && !RenderOpts.bWireframe && gBuiltBack) {
        gLight = ModelSpaceLight();
        for (int i = 0; i < Model.nObjects; ++i)
            if (DrawLists[i].pVertices) AddTasks(Work::BackPoints, i, size_t(std::max(VertexCount(i), 0)));
    }
    // The tasks' own parts, now that gTasks has all it grows to this frame.
    for (OwnPart &o : gOwnParts) o.cells = gTasks[o.task].own.data();
    RunTasks(gEdgeTasks);
    gTaskCount = lineTasks;  // what SubmitOverlay hands on
}

namespace {

// The overlay's own batch state: opaque, untextured, nothing culled.
TriContext OverlayContext() {
    TriContext context = TriCtx;
    context.nCullMode = 0;
    context.dwFlags = 0;
    context.hTexture = 0;
    context.nOpacity = 255;
    return context;
}

}  // namespace

void SubmitEdges(int part, int parts) {
    TriContext context = OverlayContext();
    const size_t first = gTaskCount * size_t(part) / size_t(parts);
    const size_t end = gTaskCount * size_t(part + 1) / size_t(parts);
    for (size_t k = first; k < end; ++k) {
        const Task &t = gTasks[k];
        if (t.work == Work::BackPoints) continue;
        if (t.nIndices > 0) zyltri_triangles(&context, int(t.nIndices / 3), t.indices.data(), t.vertices.data());
    }
}

void SubmitOverlay(int samples) {
    TriContext context = OverlayContext();
    gExtraVertices.clear();
    gExtraIndices.clear();
    const bool model = Model.nObjects > 0;
    if (RenderOpts.bBox && model) AddBox(samples);
    if (RenderOpts.bGrid && model) AddGrid(samples);
    if (RenderOpts.bAxes) AddTriad(samples);
    if (!gExtraIndices.empty())
        zyltri_triangles(&context, int(gExtraIndices.size() / 3), gExtraIndices.data(), gExtraVertices.data());
}

GridLayout ModelGrid(void) {
    GridLayout g = {};
    const Vec3 lo = Model.vBoxMin, hi = Model.vBoxMax;
    const double spanX = double(hi.x) - lo.x, spanZ = double(hi.z) - lo.z;
    const double span = std::max(spanX, spanZ);
    if (!(span > 0) || !isfinite(span)) return g;
    // About ten cells across the model's wider side, in round numbers of the
    // file's units, on a grid twice as wide as the model.
    const double units = FileUnitsPerStoreUnit();
    const double step = RoundStep(span * units / 10.0) / units;
    const double cx = (double(lo.x) + hi.x) / 2, cz = (double(lo.z) + hi.z) / 2;
    int cells = 2 * int(ceil(span / step));
    cells += cells & 1;
    if (cells > 200) cells = 200;
    // Centred on a line of the grid, so its lines fall on round values.
    g.centreX = float(round(cx / step) * step);
    g.centreZ = float(round(cz / step) * step);
    g.spacing = float(step);
    g.fileSpacing = step * units;
    g.cells = cells;
    return g;
}

void AxisTriad(float tips[3][2], float depth[3]) {
    // The file's x, y and z: the store keeps a file point (x, y, z) as
    // (x, z, y), or as (x, y, -z) when the file's y is up; either way the
    // up direction is the store's y.
    const Vec3 zUp[3] = {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}}, yUp[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}};
    const Vec3 *axes = Model.bYUp ? yUp : zUp;
    const float cp = cosf(View.fPitch), sp = sinf(View.fPitch), cy = cosf(View.fYaw), sy = sinf(View.fYaw);
    for (int a = 0; a < 3; ++a) {
        const Vec3 d = axes[a];
        const float X = cy * d.x - sy * d.z;
        const float T = sy * d.x + cy * d.z;
        const float Y = cp * d.y - sp * T;
        const float Z = sp * d.y + cp * T;
        tips[a][0] = TriadMargin + TriadLength * X;
        tips[a][1] = View.fViewHeight - TriadMargin - TriadLength * Y;
        depth[a] = Z;
    }
}

int ModelSizeText(char *out, size_t size) {
    if (size == 0) return 0;
    out[0] = 0;
    if (Model.nObjects <= 0) return 0;
    const double units = FileUnitsPerStoreUnit();
    // Along the file's x, y and z (the store's x, z, y, or x, y, z for a
    // file whose y is up).
    const double sx = (double(Model.vBoxMax.x) - Model.vBoxMin.x) * units;
    double sy = (double(Model.vBoxMax.z) - Model.vBoxMin.z) * units;
    double sz = (double(Model.vBoxMax.y) - Model.vBoxMin.y) * units;
    if (Model.bYUp) std::swap(sy, sz);
    const bool metres = Model.eFormat == ModelFormat::GLB || Model.eFormat == ModelFormat::GLTF;
    char scale[48] = "";
    // A master scale of 1 says nothing the numbers do not.
    if (Model.fMasterScale > 0 && Model.fMasterScale != 1.0f && !metres)
        snprintf(scale, sizeof scale, " (master scale %g)", Model.fMasterScale);
    // One decimal, or three figures for sizes under a tenth, so that a tiny
    // model does not measure 0.0.
    char axis[3][32];
    const double sides[3] = {sx, sy, sz};
    for (int k = 0; k < 3; ++k)
        snprintf(axis[k], sizeof axis[k], sides[k] > 0 && sides[k] < 0.1 ? "%.3g" : "%.1f", sides[k]);
    snprintf(out, size, "Size %s x %s x %s%s%s", axis[0], axis[1], axis[2], metres ? " m" : "", scale);
    return 1;
}
