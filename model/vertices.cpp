// The vertex step: per-corner normals from smoothing groups or flat faces,
// and the parts of meshes too large for one object.
#include "model/vertices.h"

#include <math.h>
#include <string.h>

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
        // The faces around each point (only needed with groups).
        std::vector<uint32_t> first, around;
        if (masks) {
            first.assign(nPoints + 1, 0);
            for (size_t c = 0; c < 3 * nTriangles; ++c) ++first[indices[c] + 1];
            for (size_t p = 0; p < nPoints; ++p) first[p + 1] += first[p];
            around.resize(3 * nTriangles);
            std::vector<uint32_t> fill(first.begin(), first.end() - 1);
            for (size_t c = 0; c < 3 * nTriangles; ++c) around[fill[indices[c]]++] = (uint32_t)(c / 3);
        }
        out.source.clear();
        out.normals.clear();
        out.indices.resize(3 * nTriangles);
        out.source.reserve(nPoints + nPoints / 2);
        out.normals.reserve(3 * (nPoints + nPoints / 2));
        // The vertices made for each point so far, as a chain through `next`.
        std::vector<uint32_t> head(nPoints, UINT32_MAX), next;
        next.reserve(nPoints + nPoints / 2);
        for (size_t c = 0; c < 3 * nTriangles; ++c) {
            const uint32_t p = indices[c];
            const size_t f = c / 3;
            float n[3];
            const uint32_t mask = masks ? masks[f] : 0;
            if (mask == 0) {
                memcpy(n, &faceNormals[3 * f], sizeof n);
            } else {
                double sum[3] = {0, 0, 0};
                int count = 0;
                for (uint32_t k = first[p]; k < first[p + 1]; ++k) {
                    const uint32_t g = around[k];
                    if (!(masks[g] & mask)) continue;
                    for (int a = 0; a < 3; ++a) sum[a] += faceNormals[3 * g + a];
                    ++count;
                }
                Finish(sum, count, n);
            }
            uint32_t v = head[p];
            while (v != UINT32_MAX && !SameNormal(&out.normals[3 * v], n)) v = next[v];
            if (v == UINT32_MAX) {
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
