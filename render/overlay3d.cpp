// What is drawn over and instead of the shaded model to check it: the
// polygons' edges (over the shaded model or alone), back faces in their own
// colour, the model's box, a ground grid and an axis triad. All of it goes to
// the library as ordinary triangles in the same frame as the model, so it is
// depth-tested against the model and drawn on every drawing thread:
//
// - A line is a thin quad one pixel (one sample side of a supersampled
//   frame) across, offset up and down from its ends when it runs more
//   across than down the screen, else left and right: one pixel per column
//   or per row, as a line drawn step by step has. An edge shorter than a
//   pixel is left to the pixels under the points (one small triangle each),
//   which is what a dense mesh's edges come to on screen; so the cost stays
//   near the model's own, not three triangles more for every face.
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
// The grid lies this much farther than its plane, so the face a model stands
// on hides it, also where a line reaches half a pixel past the face's edge.
constexpr float GridDepthBias = 1.0f - 1.0f / 128.0f;
// The triad: its centre this many pixels from the left and bottom sides,
// its axes this long.
constexpr float TriadMargin = RENDER_TRIAD_MARGIN, TriadLength = 34.0f;

// --- what is built once per model ----------------------------------------------------

struct ObjectEdges {
    std::vector<uint32_t> ends;   // pairs of point numbers
    std::vector<int32_t> sides;   // per edge, the two faces it joins (-1: none)
    std::vector<uint32_t> faces;  // faces drawn (file faces with points in range), three points each
    // Per point, the faces that use it: pointFaces[pointStart[k] .. pointStart[k + 1]).
    std::vector<uint32_t> pointStart, pointFaces;
    // Every triangle edge joins exactly two faces: a closed surface, whose
    // back faces are behind its front ones.
    bool closed = false;
};

unsigned gBuiltFor = ~0u;  // ModelGeneration the edges were built for
bool gBuiltEdges = false, gBuiltBack = false;
std::vector<ObjectEdges> gObjects;
// Per object and face: 1 when the face is turned toward the eye this frame.
std::vector<std::vector<uint8_t>> gFront;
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
    // Every triangle edge as (low point, high point, face, shown), sorted,
    // gives both the edges and the faces on each side of them.
    struct Key {
        uint64_t ends;
        uint32_t face;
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
    for (int f = 0; f < o.nFaces; ++f) {
        const MeshFace &face = o.pFaces[f];
        uint32_t p[3] = {face.wA, face.wB, face.wC};
        if (!of.empty())
            for (uint32_t &q : p) q = q < of.size() ? of[q] : n;  // the vertex of a packed buffer
        if (p[0] >= n || p[1] >= n || p[2] >= n) continue;
        const uint32_t drawn = uint32_t(out->faces.size() / 3);
        out->faces.insert(out->faces.end(), p, p + 3);
        const unsigned mask = anyMarked ? face.wFlags & 7 : 7;
        const unsigned bit[3] = {4, 2, 1};  // a-b, b-c, c-a
        for (int e = 0; e < 3; ++e) {
            uint32_t a = p[e], b = p[(e + 1) % 3];
            if (a == b) continue;
            if (a > b) std::swap(a, b);
            keys.push_back(Key{uint64_t(a) << 32 | b, drawn, (mask & bit[e]) != 0});
        }
    }
    std::sort(keys.begin(), keys.end(), [](const Key &x, const Key &y) { return x.ends < y.ends; });
    bool closed = !keys.empty();
    for (size_t k = 0; k < keys.size();) {
        size_t end = k;
        bool shown = false;
        for (; end < keys.size() && keys[end].ends == keys[k].ends; ++end) shown = shown || keys[end].shown;
        closed = closed && end - k == 2;
        if (shown) {
            out->ends.push_back(uint32_t(keys[k].ends >> 32));
            out->ends.push_back(uint32_t(keys[k].ends));
            out->sides.push_back(int32_t(keys[k].face));
            out->sides.push_back(end - k >= 2 ? int32_t(keys[k + 1].face) : -1);
        }
        k = end;
    }
    out->closed = closed;
    // The faces around each point.
    out->pointStart.assign(n + 1, 0);
    for (uint32_t p : out->faces) ++out->pointStart[p + 1];
    for (uint32_t k = 0; k < n; ++k) out->pointStart[k + 1] += out->pointStart[k];
    out->pointFaces.resize(out->faces.size());
    std::vector<uint32_t> fill(out->pointStart.begin(), out->pointStart.end() - 1);
    for (size_t c = 0; c < out->faces.size(); ++c) out->pointFaces[fill[out->faces[c]]++] = uint32_t(c / 3);
}

void Forget() {
    gObjects.clear();
    gFront.clear();
    gReversed.clear();
    gOwner.clear();
    gBackVertices.clear();
    gBackFirst.clear();
    gBuiltEdges = gBuiltBack = false;
}

void BuildEdges() {
    gObjects.assign(size_t(Model.nObjects), ObjectEdges());
    gFront.assign(size_t(Model.nObjects), std::vector<uint8_t>());
    for (int i = 0; i < Model.nObjects; ++i) {
        BuildObjectEdges(i, &gObjects[size_t(i)]);
        gFront[size_t(i)].assign(gObjects[size_t(i)].faces.size() / 3, 1);
    }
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

// Work items of a frame: a range of one object's faces (which way each
// faces), of its edges or of its points (edges too short to draw as lines,
// a pixel for each of their ends; red copies for the back faces).
enum class Work { Faces, Edges, Points, Dots, BackPoints };
struct Task {
    Work work;
    int object;
    size_t first, last;
    // What an Edges or Points task hands to the library: the first
    // nVertices and nIndices of room kept from frame to frame.
    std::vector<TriVertex> vertices;
    std::vector<uint32_t> indices;
    size_t nVertices = 0, nIndices = 0;
    void Reserve(size_t v, size_t i) {
        if (vertices.size() < v) vertices.resize(v);
        if (indices.size() < i) indices.resize(i);
        nVertices = nIndices = 0;
    }
};
std::vector<Task> gTasks;
size_t gTaskCount = 0;
constexpr size_t TaskRange = 16384;

// A line from a to b as a quad of `halfWidth` each side, into a task's lists.
void AddQuad(Task &t, float ax, float ay, float wa, float bx, float by, float wb, float halfWidth) {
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

// The nearest point over a pixel so far, kept as its inverse depth's bits
// (none when `cell` is SIZE_MAX).
void Keep(size_t cell, uint32_t bits) {
    if (cell == SIZE_MAX) return;
    std::atomic<uint32_t> &c = gDots[cell];
    uint32_t old = c.load(std::memory_order_relaxed);
    while (old < bits && !c.compare_exchange_weak(old, bits, std::memory_order_relaxed)) {
    }
}

void RunTask(void *, int index) {
    Task &t = gTasks[size_t(index)];
    const TriVertex *v = DrawLists[t.object].pVertices;
    switch (t.work) {
    case Work::Faces: {
        const ObjectEdges &o = gObjects[size_t(t.object)];
        uint8_t *front = gFront[size_t(t.object)].data();
        for (size_t f = t.first; f < t.last; ++f) {
            // The library's area of the face as drawn, (c, b, a): positive
            // when it faces the eye.
            const TriVertex &p0 = v[o.faces[3 * f + 2]], &p1 = v[o.faces[3 * f + 1]], &p2 = v[o.faces[3 * f]];
            const float area = (p1.fScreenX - p0.fScreenX) * (p2.fScreenY - p0.fScreenY) -
                               (p2.fScreenX - p0.fScreenX) * (p1.fScreenY - p0.fScreenY);
            front[f] = !(area < 0.0f);
        }
        break;
    }
    case Work::Edges: {
        const ObjectEdges &o = gObjects[size_t(t.object)];
        const uint8_t *front = gFront[size_t(t.object)].data();
        t.Reserve(4 * (t.last - t.first), 6 * (t.last - t.first));
        for (size_t e = t.first; e < t.last; ++e) {
            if (gHideBack && o.closed) {
                const int32_t f0 = o.sides[2 * e], f1 = o.sides[2 * e + 1];
                if (!(f0 >= 0 && front[f0]) && !(f1 >= 0 && front[f1])) continue;
            }
            const TriVertex &a = v[o.ends[2 * e]], &b = v[o.ends[2 * e + 1]];
            const float dx = a.fScreenX - b.fScreenX, dy = a.fScreenY - b.fScreenY;
            // Shorter than two pixels: the pixels of its ends stand for it.
            if (!(fabsf(dx) + fabsf(dy) >= 2.0f * gSide)) continue;
            AddQuad(t, a.fScreenX, a.fScreenY, a.fInvDepth * EdgeDepthBias, b.fScreenX, b.fScreenY,
                    b.fInvDepth * EdgeDepthBias, 0.5f * gSide);
        }
        break;
    }
    case Work::Points: {
        // The nearest point over each pixel: only it can show there, as
        // every point stands for the same one pixel.
        const ObjectEdges &o = gObjects[size_t(t.object)];
        const uint8_t *front = gFront[size_t(t.object)].data();
        const float inverse = 1.0f / gSide;
        size_t runCell = SIZE_MAX;
        uint32_t runBits = 0;
        for (size_t k = t.first; k < t.last; ++k) {
            if (o.pointStart[k] == o.pointStart[k + 1]) continue;
            if (gHideBack && o.closed) {
                bool any = false;
                for (uint32_t j = o.pointStart[k]; j < o.pointStart[k + 1] && !any; ++j) any = front[o.pointFaces[j]];
                if (!any) continue;
            }
            // Truncation is the floor for every point on the frame.
            const float x = v[k].fScreenX * inverse, y = v[k].fScreenY * inverse;
            const float w = v[k].fInvDepth;
            if (!(x >= 0.0f && x < float(gDotWidth) && y >= 0.0f && y < float(gDotHeight)) || !(w > 0.0f)) continue;
            // Positive floats order as their bits do.
            uint32_t bits;
            memcpy(&bits, &w, sizeof bits);
            const size_t at = size_t(y) * size_t(gDotWidth) + size_t(x);
            // Points that follow each other in a dense mesh often fall on
            // the same pixel: the nearest of such a run is kept here and
            // goes to the shared cell once.
            if (at != runCell) {
                Keep(runCell, runBits);
                runCell = at;
                runBits = 0;
            }
            runBits = std::max(runBits, bits);
        }
        Keep(runCell, runBits);
        break;
    }
    case Work::Dots: {
        // One pixel under each kept point: a triangle whose legs are 1.5
        // pixels from the pixel's corner holds that pixel's centre and no other.
        t.Reserve(0, 0);
        const float leg = 1.5f * gSide;
        for (size_t y = t.first; y < t.last; ++y) {
            for (size_t x = 0; x < size_t(gDotWidth); ++x) {
                std::atomic<uint32_t> &cell = gDots[y * size_t(gDotWidth) + x];
                const uint32_t bits = cell.load(std::memory_order_relaxed);
                if (!bits) continue;
                // Emptied as it is read: the next frame finds every cell 0.
                cell.store(0, std::memory_order_relaxed);
                float w;
                memcpy(&w, &bits, sizeof w);
                w *= EdgeDepthBias;
                if (t.vertices.size() < t.nVertices + 3) t.vertices.resize(2 * t.nVertices + 3 * 64);
                if (t.indices.size() < t.nIndices + 3) t.indices.resize(2 * t.nIndices + 3 * 64);
                const float px = float(x) * gSide, py = float(y) * gSide;
                const uint32_t first = uint32_t(t.nVertices);
                TriVertex *q = t.vertices.data() + t.nVertices;
                q[0] = TriVertex{px, py, 0.0f, w, gEdgeColour, 0, 0.0f, 0.0f};
                q[1] = TriVertex{px + leg, py, 0.0f, w, gEdgeColour, 0, 0.0f, 0.0f};
                q[2] = TriVertex{px, py + leg, 0.0f, w, gEdgeColour, 0, 0.0f, 0.0f};
                t.nVertices += 3;
                uint32_t *i = t.indices.data() + t.nIndices;
                i[0] = first;
                i[1] = first + 1;
                i[2] = first + 2;
                t.nIndices += 3;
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
        // so the edges and points that only they have.
        for (int i = 0; i < Model.nObjects && size_t(i) < gObjects.size(); ++i)
            if (DrawLists[i].pVertices && gObjects[size_t(i)].closed && gHideBack)
                AddTasks(Work::Faces, i, gObjects[size_t(i)].faces.size() / 3);
        RunTasks(0);
        gTaskCount = 0;
        for (int i = 0; i < Model.nObjects && size_t(i) < gObjects.size(); ++i) {
            if (!DrawLists[i].pVertices || gObjects[size_t(i)].ends.empty()) continue;
            AddTasks(Work::Edges, i, gObjects[size_t(i)].ends.size() / 2);
            AddTasks(Work::Points, i, gObjects[size_t(i)].pointStart.size() - 1);
        }
        RunTasks(0);
        // The edges' tasks stay for SubmitOverlay; the points' give way to
        // the pixels they chose.
        size_t kept = 0;
        for (size_t k = 0; k < gTaskCount; ++k)
            if (gTasks[k].work == Work::Edges) std::swap(gTasks[kept++], gTasks[k]);
        gTaskCount = gEdgeTasks = kept;
        AddTasks(Work::Dots, 0, size_t(gDotHeight), 16);
    }
    const size_t lineTasks = gTaskCount;
    if (RenderOpts.bBackFaces && !RenderOpts.bWireframe && gBuiltBack) {
        gLight = ModelSpaceLight();
        for (int i = 0; i < Model.nObjects; ++i)
            if (DrawLists[i].pVertices) AddTasks(Work::BackPoints, i, size_t(std::max(VertexCount(i), 0)));
    }
    RunTasks(gEdgeTasks);
    gTaskCount = lineTasks;  // what SubmitOverlay hands on
}

void SubmitOverlay(int samples) {
    TriContext context = TriCtx;
    context.nCullMode = 0;
    context.dwFlags = 0;
    context.hTexture = 0;
    context.nOpacity = 255;
    for (size_t k = 0; k < gTaskCount; ++k) {
        const Task &t = gTasks[k];
        if (t.work != Work::Edges && t.work != Work::Dots) continue;
        if (t.nIndices > 0) zyltri_triangles(&context, int(t.nIndices / 3), t.indices.data(), t.vertices.data());
    }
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
    snprintf(out, size, "Size %.1f x %.1f x %.1f%s%s", sx, sy, sz, metres ? " m" : "", scale);
    return 1;
}
