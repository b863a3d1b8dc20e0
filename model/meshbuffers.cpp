// DrawLists: one vertex buffer per object, one index list per material group.
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "model/model.h"
#include "model/vertices.h"

namespace {
void *Allocate(size_t bytes) { return ModelAllocate(bytes, 0); }

// Faces that name at most a sixth as many corners as the points up to the
// last one they use leave most of those points out: their vertices are the
// used points alone.
bool Sparse(const MeshObject &o, int used) { return used > 4096 && 6 * (size_t)o.nFaces < (size_t)used; }

// Vertex k of the object's packed buffer for each point, ~0 for points no
// face uses; from the list of used points.
std::vector<uint32_t> VertexOfPoint(const DrawList &d, int used) {
    std::vector<uint32_t> of((size_t)used, ~0u);
    for (int k = 0; k < d.nPacked; ++k) of[d.pPointOf[k]] = (uint32_t)k;
    return of;
}

// The drawn vertex of a face's point.
inline uint32_t Vertex(const std::vector<uint32_t> &of, uint16_t point) {
    return of.empty() ? point : point < of.size() ? of[point] : point;
}
}  // namespace

void BuildMeshBuffers(void) {
    // The buffers are taken in turn, then filled on several threads.
    size_t corners = 0;
    for (int i = 0; i < Model.nObjects; ++i) {
        const MeshObject &o = Model.Objects[i];
        DrawList &d = DrawLists[i];
        ModelFree(d.pVertices);
        ModelFree(d.pIndices);
        ModelFree(d.pPointOf);
        d.pPointOf = nullptr;
        d.nPacked = 0;
        // Vertices for the points faces use, not for those after the last of them.
        const int used = UsedPointCount(o);
        d.nUnusedTail = o.nVertices - used;
        int vertices = used;
        if (Sparse(o, used)) {
            // Few faces on points far apart: only the points they use.
            std::vector<unsigned char> seen((size_t)used, 0);
            for (int j = 0; j < o.nFaces; ++j) {
                const MeshFace &f = o.pFaces[j];
                if (f.wA < used) seen[f.wA] = 1;
                if (f.wB < used) seen[f.wB] = 1;
                if (f.wC < used) seen[f.wC] = 1;
            }
            int count = 0;
            for (unsigned char u : seen) count += u;
            d.pPointOf = (uint32_t *)Allocate(sizeof(uint32_t) * (size_t)(count > 0 ? count : 1));
            if (d.pPointOf) {
                for (int k = 0; k < used; ++k)
                    if (seen[(size_t)k]) d.pPointOf[d.nPacked++] = (uint32_t)k;
                vertices = count;
            }
        }
        d.pVertices = (TriVertex *)Allocate(sizeof(TriVertex) * (size_t)vertices);
        d.pIndices = (uint32_t *)Allocate(12 * (size_t)o.nFaces);
        memcpy(d.szMaterialName, o.Groups[0].szMaterialName, sizeof d.szMaterialName);
        if (!d.pVertices || !d.pIndices) {
            // The object is then not drawn at all: a null vertex buffer says so.
            ModelFree(d.pVertices);
            ModelFree(d.pIndices);
            ModelFree(d.pPointOf);
            d.pVertices = nullptr;
            d.pIndices = nullptr;
            d.pPointOf = nullptr;
            d.nPacked = 0;
            d.nTriangles = 0;
            d.nUnusedTail = 0;
            ModelLog("malloc() failed in BuildMeshBuffers()\n");
            continue;
        }
        d.nTriangles = o.nFaces;
        corners += 3 * (size_t)o.nFaces;
    }
    RunJobs((size_t)Model.nObjects, corners < 300000 ? 1 : StepThreads(), [](size_t i) {
        const MeshObject &o = Model.Objects[i];
        DrawList &d = DrawLists[i];
        if (!d.pVertices) return;
        const bool mapped = o.bHasMapping == 1 && o.pMapping;
        const float *uv = o.pMapping;
        TriVertex *v = d.pVertices;
        if (d.pPointOf) {
            for (int k = 0; k < d.nPacked; ++k) {
                const size_t p = d.pPointOf[k];
                v[k] = TriVertex{0, 0, 0, 0, 0, 0, mapped ? uv[2 * p] : 0.0f, mapped ? uv[2 * p + 1] : 0.0f};
            }
            const std::vector<uint32_t> of = VertexOfPoint(d, o.nVertices - d.nUnusedTail);
            uint32_t *t = d.pIndices;
            for (int j = 0; j < o.nFaces; ++j, t += 3) {
                const MeshFace &f = o.pFaces[j];
                t[0] = Vertex(of, f.wC);
                t[1] = Vertex(of, f.wB);
                t[2] = Vertex(of, f.wA);
            }
            return;
        }
        const int used = o.nVertices - d.nUnusedTail;
        for (int k = 0; k < used; ++k) {
            v[k] = TriVertex{0, 0, 0, 0, 0, 0, mapped ? uv[2 * k] : 0.0f, mapped ? uv[2 * k + 1] : 0.0f};
        }
        uint32_t *t = d.pIndices;
        for (int j = 0; j < o.nFaces; ++j, t += 3) {
            const MeshFace &f = o.pFaces[j];
            t[0] = f.wC;
            t[1] = f.wB;
            t[2] = f.wA;
        }
    });
}

void SplitMaterialGroups(void) {
    // After a read that ran out of memory the objects read so far are drawn too.
    if (Model.nDrawLists < Model.nObjects) Model.nDrawLists = Model.nObjects;
    int dropped = 0;
    Model.nDroppedFaces = 0;
    std::vector<unsigned char> drawn;
    for (int i = 0; i < Model.nObjects; ++i) {
        MeshObject &o = Model.Objects[i];
        DrawList &own = DrawLists[i];
        if (!own.pVertices) Model.nDroppedFaces += o.nFaces;  // no buffers: not drawn at all
        if (o.nGroups < 2 || !own.pVertices) continue;
        const int nFaces = o.nFaces;
        // Split, the object shows only the faces its kept groups list.
        drawn.assign((size_t)nFaces, 0);
        const std::vector<uint32_t> of =
            own.pPointOf ? VertexOfPoint(own, o.nVertices - own.nUnusedTail) : std::vector<uint32_t>();
        const MeshFace *faces = o.pFaces;
        const int groups = o.nGroups < MaxGroups ? o.nGroups : MaxGroups;
        for (int j = 0; j < groups; ++j) {
            const MaterialGroup &g = o.Groups[j];
            const int c = g.pFaceList ? g.nFaces : 0;
            uint32_t *target;
            if (j == 0) {
                // A first group that lists more faces than the object has needs a larger buffer.
                if (c > nFaces) {
                    uint32_t *larger = (uint32_t *)Allocate(12 * (size_t)c);
                    if (!larger) {
                        ModelLog("malloc() failed in SplitMaterialGroups()\n");
                        drawn.assign((size_t)nFaces, 1);  // the object's own list keeps every face
                        continue;
                    }
                    ModelFree(own.pIndices);
                    own.pIndices = larger;
                }
                target = own.pIndices;
            } else {
                if (Model.nDrawLists >= MaxDrawLists) {
                    ++dropped;
                    continue;
                }
                target = (uint32_t *)Allocate(12 * (size_t)c);
                if (!target) {
                    ModelLog("malloc() failed in SplitMaterialGroups()\n");
                    continue;
                }
            }
            // Triple f of the object's list, rebuilt from face f rather than
            // copied: group 0 overwrites that list as it goes.
            int written = 0;
            uint32_t *t = target;
            for (int l = 0; l < c; ++l) {
                int f = g.pFaceList[l];
                if (f >= nFaces) continue;  // never from the reader
                t[0] = Vertex(of, faces[f].wC);
                t[1] = Vertex(of, faces[f].wB);
                t[2] = Vertex(of, faces[f].wA);
                t += 3;
                ++written;
                drawn[(size_t)f] = 1;
            }
            if (j == 0) {
                own.nTriangles = written;
            } else {
                DrawList &d = DrawLists[Model.nDrawLists];
                d.pVertices = own.pVertices;
                d.pIndices = target;
                d.nTriangles = written;
                d.nMaterial = 0;
                memcpy(d.szMaterialName, g.szMaterialName, sizeof d.szMaterialName);
                d.szMaterialName[sizeof d.szMaterialName - 1] = 0;
                ++Model.nDrawLists;
            }
        }
        int shown = 0;
        for (unsigned char d : drawn) shown += d;
        Model.nDroppedFaces += nFaces - shown;
    }
    if (dropped) {
        char line[160];
        snprintf(line, sizeof line, "SplitMaterialGroups: all %d DrawLists in use, %d material groups not drawn\n",
                 MaxDrawLists, dropped);
        ModelLog(line);
    }
}

void BindDrawListMaterials(void) {
    for (int d = 0; d < Model.nDrawLists; ++d) {
        DrawList &list = DrawLists[d];
        list.nMaterial = NoMaterial;
        for (int m = 0; m < Model.nMaterials; ++m) {
            if (strcmp(Model.Materials[m].szName, list.szMaterialName) == 0) {
                list.nMaterial = m;
                break;
            }
        }
    }
}

void PrepareGeometry(void) {
    ++ModelGeneration;
    ComputeModelBoundsFrom(ComputeVertexNormalsAndBox());
    BuildMeshBuffers();
    SplitMaterialGroups();
    // The vertices hold the mapping from here on, and the DrawLists the
    // groups' faces: those blocks go, and with them the pages they leave
    // free in the heap.
    bool freed = false;
    for (int i = 0; i < Model.nObjects; ++i) {
        MeshObject &o = Model.Objects[i];
        freed = freed || o.pMapping;
        ModelFree(o.pMapping);
        o.pMapping = nullptr;
        for (MaterialGroup &g : o.Groups) {
            freed = freed || g.pFaceList;
            ModelFree(g.pFaceList);
            g.pFaceList = nullptr;
        }
    }
    if (freed) malloc_trim(0);
    ModelSettleBlockArea();
}
