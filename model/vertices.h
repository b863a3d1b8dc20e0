// The vertex step shared by every reader: turns points and triangles into
// the vertices a mesh object draws, one per point and normal.
//
// - Smoothing groups (one mask per face): a corner's normal averages the unit
//   normals of the faces around its point that share at least one bit with
//   its own face; a face with mask 0 is flat (its own normal alone).
// - Flat meshes (STL): every face is flat.
// Corners of one point with the same normal share one vertex; a point on a
// hard edge gets one vertex for each normal that meets there. The face
// normals are those ComputeVertexNormals uses, so a mesh whose faces all
// share one group gets the normals it would get without groups.
//
// Then the parts: an object holds at most 65,535 vertices, so a larger mesh
// is cut into consecutive runs of triangles that each use at most that many.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <vector>

constexpr uint32_t MaxObjectPoints = 65535;

struct SplitVertices {
    std::vector<uint32_t> source;   // per vertex: the point whose position, mapping and colour it takes
    std::vector<float> normals;     // per vertex: x, y, z, unit length (or zero for a degenerate face)
    std::vector<uint32_t> indices;  // three per triangle, into the vertices
};

// `points` x, y, z per point in the store's frame; `indices` three per
// triangle, each below nPoints; `masks` one per triangle, or null for every
// face flat. Returns false when memory ran out.
bool BuildSplitVertices(const float *points, size_t nPoints, const uint32_t *indices, size_t nTriangles,
                        const uint32_t *masks, SplitVertices &out);

// Flat faces straight from their corners (STL): `corners` x, y, z of each
// corner in the file's frame, three a triangle; `faceColours` one per
// triangle, or null. Corners of the same position (by their bits, -0 as 0,
// NaN and infinity as 0) and colour are one point, numbered in the order of
// first use, its position turned into the store's frame by `frame`; then the
// vertices as BuildSplitVertices makes them with every face flat. The same
// points, vertices and numbers as welding the corners first, made in one
// step on several threads. `colours` is filled only with `faceColours`.
// Returns false when memory ran out.
bool BuildFlatVertices(const float *corners, const uint32_t *faceColours, size_t nTriangles,
                       void (*frame)(const float *in, float *out), std::vector<float> &positions,
                       std::vector<uint32_t> &colours, SplitVertices &out);

// Runs job(0) .. job(jobs - 1) on up to `threads` threads (the calling one
// among them), each job once; in turn where threads cannot be started.
void RunJobs(size_t jobs, unsigned threads, const std::function<void(size_t)> &job);
// The threads a large step uses.
unsigned StepThreads();

// Room for n values in `v` before it is filled: a large block is asked to be
// backed by huge pages, so that its first writes cost few page faults.
void AdviseHuge(const void *data, size_t bytes);
template <class T>
void ReserveHuge(std::vector<T> &v, size_t n) {
    v.reserve(n);
    AdviseHuge(v.data(), v.capacity() * sizeof(T));
}

// First triangle of each part of a mesh, so that the triangles of part k
// (from starts[k] to starts[k + 1], the last to nTriangles) use at most
// `limit` distinct points. Empty for a mesh without triangles.
std::vector<size_t> PartStarts(const uint32_t *indices, size_t nTriangles, size_t nPoints, uint32_t limit);

// The points one part uses, in the order of their first use, and its
// triangles numbered into that list.
struct MeshPart {
    std::vector<uint32_t> points;   // part's point k is the mesh's point points[k]
    std::vector<uint32_t> indices;  // three per triangle, into `points`
};
// Triangles first .. last - 1 of the mesh; `stamp` is scratch of nPoints
// entries that the caller keeps between the parts of one mesh (filled with
// UINT32_MAX before the first).
void BuildMeshPart(const uint32_t *indices, size_t first, size_t last, std::vector<uint32_t> &stamp, MeshPart &out);
// The same without the caller's scratch, so that parts can be built at
// once on several threads (a part uses at most 65,535 points).
void BuildMeshPartAlone(const uint32_t *indices, size_t first, size_t last, MeshPart &out);
// A mesh of one part keeps its points in their order.
void WholeMesh(const std::vector<uint32_t> &indices, size_t nPoints, MeshPart &out);
