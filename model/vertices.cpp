// The vertex step: per-corner normals from smoothing groups or flat faces,
// and the parts of meshes too large for one object.
#include "model/vertices.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <new>

#include "model/model.h"

namespace {

// A corner's normal from the sum of its faces' unit normals, as
// ComputeVertexNormals makes a point's: the mean, then unit length.
void Finish(const double *sum, int count, float *n) {
    const float c = count ? (float)count : 1.0f;
    const float a[3] = {(float)(sum[0] / c), (float)(sum[1] / c), (float)(sum[2] / c)};
    float len = (float)sqrt((double)a[0] * a[0] + (double)a[1] * a[1] + (double)a[2] * a[2]);
    if (len == 0) len = 0.001f;
    for (int k = 0; k < 3; ++k) n[k] = a[k] / len;
}

// Faces of one plane give normals that differ in their last bits; their
// corners share a vertex.
bool SameNormal(const float *a, const float *b) {
    return fabsf(a[0] - b[0]) <= 1e-5f && fabsf(a[1] - b[1]) <= 1e-5f && fabsf(a[2] - b[2]) <= 1e-5f;
}

}  // namespace

bool BuildSplitVertices(const float *points, size_t nPoints, const uint32_t *indices, size_t nTriangles,
                        const uint32_t *masks, SplitVertices &out) {
    try {
        std::vector<float> faceNormals(3 * nTriangles);
        for (size_t t = 0; t < nTriangles; ++t)
            UnitFaceNormal(points, (int)indices[3 * t], (int)indices[3 * t + 1], (int)indices[3 * t + 2],
                           &faceNormals[3 * t]);
        // With groups, each corner's normal, point by point: one sum for
        // each distinct mask among the faces around the point.
        std::vector<float> cornerNormals;
        if (masks) {
            std::vector<uint32_t> first(nPoints + 1, 0), around(3 * nTriangles);
            for (size_t c = 0; c < 3 * nTriangles; ++c) ++first[indices[c] + 1];
            for (size_t p = 0; p < nPoints; ++p) first[p + 1] += first[p];
            std::vector<uint32_t> fill(first.begin(), first.end() - 1);
            for (size_t c = 0; c < 3 * nTriangles; ++c) around[fill[indices[c]]++] = (uint32_t)c;
            cornerNormals.resize(9 * nTriangles);
            // A point where thousands of faces of thousands of masks meet
            // would take their product in work; past this budget such a
            // point averages only the faces of the same mask.
            size_t budget = 64 * 3 * nTriangles + ((size_t)1 << 20);
            std::vector<uint32_t> distinct;
            std::vector<double> sums;
            std::vector<int> counts;
            for (size_t p = 0; p < nPoints; ++p) {
                const uint32_t b = first[p], e = first[p + 1];
                distinct.clear();
                for (uint32_t k = b; k < e; ++k)
                    if (masks[around[k] / 3]) distinct.push_back(masks[around[k] / 3]);
                std::sort(distinct.begin(), distinct.end());
                distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
                sums.assign(3 * distinct.size(), 0.0);
                counts.assign(distinct.size(), 0);
                const size_t work = distinct.size() * (size_t)(e - b);
                const bool overlap = work <= budget;
                if (overlap) budget -= work;
                auto add = [&](size_t d, uint32_t g) {
                    for (int a = 0; a < 3; ++a) sums[3 * d + (size_t)a] += faceNormals[3 * g + (size_t)a];
                    ++counts[d];
                };
                if (overlap) {
                    for (size_t d = 0; d < distinct.size(); ++d)
                        for (uint32_t k = b; k < e; ++k)
                            if (masks[around[k] / 3] & distinct[d]) add(d, around[k] / 3);
                } else {
                    for (uint32_t k = b; k < e; ++k) {
                        const uint32_t g = around[k] / 3;
                        if (masks[g])
                            add((size_t)(std::lower_bound(distinct.begin(), distinct.end(), masks[g]) -
                                         distinct.begin()),
                                g);
                    }
                }
                for (uint32_t k = b; k < e; ++k) {
                    const uint32_t c = around[k], g = c / 3;
                    float *n = &cornerNormals[3 * (size_t)c];
                    if (!masks[g]) {
                        memcpy(n, &faceNormals[3 * g], 12);
                        continue;
                    }
                    const size_t d =
                        (size_t)(std::lower_bound(distinct.begin(), distinct.end(), masks[g]) - distinct.begin());
                    Finish(&sums[3 * d], counts[d], n);
                }
            }
        }
        // Vertex p is point p's first vertex, so that a mesh without hard
        // edges keeps its points as they were; the others follow.
        // Room for a vertex at every corner of a flat mesh, or for the points
        // and one more vertex a face with groups; pages never written cost nothing.
        const size_t room = masks ? nPoints + nTriangles : 3 * nTriangles;
        out.source.reserve(room);
        out.normals.reserve(3 * room);
        out.source.resize(nPoints);
        for (size_t p = 0; p < nPoints; ++p) out.source[p] = (uint32_t)p;
        out.normals.assign(3 * nPoints, 0.0f);
        out.indices.resize(3 * nTriangles);
        // The vertices made for each point so far, as a chain through `next`;
        // only the latest few are compared, so that a point shared by very
        // many faces costs no more than a few comparisons a corner (it may
        // then get more vertices than it needs).
        constexpr int Compared = 8;
        std::vector<uint32_t> head(nPoints, UINT32_MAX), next(nPoints, UINT32_MAX);
        next.reserve(room);
        for (size_t c = 0; c < 3 * nTriangles; ++c) {
            const uint32_t p = indices[c];
            const float *n = masks ? &cornerNormals[3 * c] : &faceNormals[3 * (c / 3)];
            uint32_t v = head[p];
            for (int k = 0; v != UINT32_MAX && !SameNormal(&out.normals[3 * v], n); ++k)
                v = k + 1 < Compared ? next[v] : UINT32_MAX;
            if (head[p] == UINT32_MAX) {
                v = p;
                memcpy(&out.normals[3 * p], n, 12);
                head[p] = p;
            } else if (v == UINT32_MAX) {
                v = (uint32_t)out.source.size();
                out.source.push_back(p);
                out.normals.insert(out.normals.end(), n, n + 3);
                next.push_back(head[p]);
                head[p] = v;
            }
            out.indices[c] = v;
        }
        return true;
    } catch (const std::bad_alloc &) {
        out = SplitVertices{};
        return false;
    }
}

std::vector<size_t> PartStarts(const uint32_t *indices, size_t nTriangles, size_t nPoints, uint32_t limit) {
    std::vector<size_t> starts;
    if (nTriangles == 0) return starts;
    starts.push_back(0);
    if (nPoints <= limit) return starts;
    std::vector<uint32_t> part(nPoints, UINT32_MAX);
    uint32_t used = 0, current = 0;
    for (size_t t = 0; t < nTriangles; ++t) {
        uint32_t fresh = 0;
        for (int k = 0; k < 3; ++k) {
            const uint32_t p = indices[3 * t + k];
            // A corner that repeats a point of the same triangle counts once.
            if (part[p] != current && (k == 0 || p != indices[3 * t]) && (k < 2 || p != indices[3 * t + 1])) ++fresh;
        }
        if (used + fresh > limit) {
            starts.push_back(t);
            ++current;
            used = 0;
        }
        for (int k = 0; k < 3; ++k) {
            uint32_t &mark = part[indices[3 * t + k]];
            if (mark != current) {
                mark = current;
                ++used;
            }
        }
    }
    return starts;
}

void WholeMesh(const std::vector<uint32_t> &indices, size_t nPoints, MeshPart &out) {
    out.points.resize(nPoints);
    for (size_t p = 0; p < nPoints; ++p) out.points[p] = (uint32_t)p;
    out.indices = indices;
}

void BuildMeshPart(const uint32_t *indices, size_t first, size_t last, std::vector<uint32_t> &stamp, MeshPart &out) {
    out.points.clear();
    out.indices.resize(3 * (last - first));
    for (size_t c = 3 * first; c < 3 * last; ++c) {
        uint32_t &local = stamp[indices[c]];
        if (local == UINT32_MAX) {
            local = (uint32_t)out.points.size();
            out.points.push_back(indices[c]);
        }
        out.indices[c - 3 * first] = local;
    }
    for (uint32_t p : out.points) stamp[p] = UINT32_MAX;
}

namespace {

void *Block(size_t bytes, bool zero) { return ModelAllocate(bytes, zero ? 1 : 0); }

}  // namespace

void ApplySmoothingGroups(int i, const uint32_t *masks) {
    MeshObject &o = Model.Objects[i];
    o.bHasSmoothing = 1;
    const size_t nPoints = (size_t)o.nVertices, nFaces = (size_t)o.nFaces;
    if (!nPoints || !nFaces) return;
    SplitVertices split;
    std::vector<size_t> starts;
    try {
        std::vector<uint32_t> tris(3 * nFaces);
        for (size_t f = 0; f < nFaces; ++f) {
            tris[3 * f] = o.pFaces[f].wA;
            tris[3 * f + 1] = o.pFaces[f].wB;
            tris[3 * f + 2] = o.pFaces[f].wC;
        }
        if (!BuildSplitVertices(o.pPoints, nPoints, tris.data(), nFaces, masks, split)) throw std::bad_alloc();
        starts = PartStarts(split.indices.data(), nFaces, split.source.size(), MaxObjectPoints);
    } catch (const std::bad_alloc &) {
        ModelLog("ApplySmoothingGroups: out of memory, the normals of all faces are averaged\n");
        return;
    }
    // The object as read: the source of every part.
    MeshObject read = o;
    std::vector<uint32_t> stamp(split.source.size(), UINT32_MAX);
    MeshPart part;
    bool replaced = false;
    for (size_t p = 0; p < starts.size(); ++p) {
        const size_t first = starts[p], last = p + 1 < starts.size() ? starts[p + 1] : nFaces;
        int target = i;
        if (p > 0) {
            if (Model.nObjects >= MaxObjects) {
                ++Model.nDroppedObjects;
                continue;
            }
            target = Model.nObjects;
        }
        try {
            if (starts.size() == 1)
                WholeMesh(split.indices, split.source.size(), part);
            else
                BuildMeshPart(split.indices.data(), first, last, stamp, part);
        } catch (const std::bad_alloc &) {
            break;
        }
        const size_t n = part.points.size(), faces = last - first;
        MeshObject made;
        memset(&made, 0, sizeof made);
        memcpy(made.szName, read.szName, sizeof made.szName);
        made.pPoints = (float *)Block(12 * n, false);
        made.pNormals = (float *)Block(12 * n, true);
        made.pMapping = (float *)Block(8 * n, true);
        made.pFaces = (MeshFace *)Block(8 * faces, false);
        bool ok = made.pPoints && made.pNormals && made.pMapping && made.pFaces;
        for (int g = 0; ok && g < read.nGroups && g < MaxGroups; ++g) {
            const MaterialGroup &from = read.Groups[g];
            MaterialGroup &to = made.Groups[g];
            memcpy(to.szMaterialName, from.szMaterialName, sizeof to.szMaterialName);
            to.pFaceList = (uint16_t *)Block(2 * (size_t)(from.nFaces ? from.nFaces : 1), false);
            ok = to.pFaceList != nullptr;
            for (int l = 0; ok && l < from.nFaces; ++l)
                if (from.pFaceList[l] >= first && from.pFaceList[l] < last)
                    to.pFaceList[to.nFaces++] = (uint16_t)(from.pFaceList[l] - first);
        }
        if (!ok) {
            ModelFree(made.pPoints);
            ModelFree(made.pNormals);
            ModelFree(made.pMapping);
            ModelFree(made.pFaces);
            for (MaterialGroup &g : made.Groups) ModelFree(g.pFaceList);
            ModelLog("malloc() failed in ApplySmoothingGroups()\n");
            if (p == 0) return;  // the object stays as read, averaged
            continue;
        }
        for (size_t k = 0; k < n; ++k) {
            const uint32_t v = part.points[k], s = split.source[v];
            memcpy(made.pPoints + 3 * k, read.pPoints + 3 * s, 12);
            memcpy(made.pNormals + 3 * k, &split.normals[3 * v], 12);
            if (read.bHasMapping) memcpy(made.pMapping + 2 * k, read.pMapping + 2 * s, 8);
        }
        for (size_t f = 0; f < faces; ++f)
            made.pFaces[f] = MeshFace{(uint16_t)part.indices[3 * f], (uint16_t)part.indices[3 * f + 1],
                                      (uint16_t)part.indices[3 * f + 2], read.pFaces[first + f].wFlags};
        made.nVertices = (int)n;
        made.nFaces = (int)faces;
        made.bHasMapping = read.bHasMapping;
        made.nGroups = read.nGroups < MaxGroups ? read.nGroups : MaxGroups;
        made.bHasSmoothing = 1;
        made.bNormalsGiven = 1;
        Model.Objects[target] = made;
        if (p == 0) replaced = true;
        DrawList &d = DrawLists[target];
        if (p > 0) memset(&d, 0, sizeof d);
        memcpy(d.szMaterialName, made.Groups[0].szMaterialName, sizeof d.szMaterialName);
        d.nTriangles = made.nFaces;
        if (p > 0) ++Model.nObjects;
    }
    if (replaced) {
        ModelFree(read.pPoints);
        ModelFree(read.pNormals);
        ModelFree(read.pMapping);
        ModelFree(read.pFaces);
        for (MaterialGroup &g : read.Groups) ModelFree(g.pFaceList);
    }
}
