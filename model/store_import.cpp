// Imported models into the store: materials by name, meshes through the
// vertex step into objects of at most 65,535 points, the file's up turned
// into the store's, and what the limits leave out counted.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <string>
#include <vector>

#include "model/import.h"
#include "model/model.h"
#include "model/vertices.h"

namespace {

// Faces of one object: its face records hold 16-bit point numbers and its
// group lists 16-bit face numbers.
constexpr size_t MaxObjectFaces = 65535;

// A mesh made ready for the store: positions in the store's frame, the
// attributes per point, and its vertices: each takes a point's position,
// mapping and colour (`source`, empty when vertex k is point k) and has its
// own normal (empty when the store computes them); triangles index vertices.
struct Ready {
    std::string name;
    int material = -1;  // index into the stored materials, or -1 for the default
    std::vector<float> positions, uvs;
    std::vector<uint32_t> colours;
    std::vector<uint32_t> source;
    std::vector<float> normals;
    std::vector<uint32_t> indices;
    std::vector<uint8_t> edges;  // per triangle, or empty
    size_t Vertices() const { return source.empty() ? positions.size() / 3 : source.size(); }
    uint32_t Point(size_t vertex) const { return source.empty() ? (uint32_t)vertex : source[vertex]; }
};

float Finite(float v) { return isfinite(v) ? v : 0.0f; }

// The store keeps a Z-up file's (x, y, z) as (x, z, y). A Y-up file's point
// is first turned upright, (x, y, z) -> (x, -z, y), so it is kept as
// (x, y, -z).
void ToStore(const float *in, float *out, bool yUp) {
    const float x = Finite(in[0]), y = Finite(in[1]), z = Finite(in[2]);
    out[0] = x;
    if (yUp) {
        out[1] = y;
        out[2] = -z;
    } else {
        out[1] = z;
        out[2] = y;
    }
}

// A file's normal, turned as its points are, in the sense the store's
// computed normals have: these come from the cross product in the store's
// mirrored frame, which points them the other way.
void NormalToStore(const float *in, float *out, bool yUp) {
    float t[3];
    ToStore(in, t, yUp);
    const double len = sqrt((double)t[0] * t[0] + (double)t[1] * t[1] + (double)t[2] * t[2]);
    if (len > 0 && isfinite(len)) {
        for (int k = 0; k < 3; ++k) out[k] = (float)(-t[k] / len);
    } else {
        out[0] = out[1] = out[2] = 0;
    }
}

// Names as the 3DS reader keeps them: characters 0x30..0x7A, others '_'.
std::string Sanitised(const std::string &name, size_t limit) {
    std::string s = name.substr(0, limit);
    for (char &c : s) {
        signed char v = (signed char)c;
        if (v < 0x30 || v > 0x7A) c = '_';
    }
    return s;
}

// Material names must stay apart within their 16 characters, for the
// DrawLists find their materials by name.
std::vector<std::string> MaterialNames(const std::vector<ImportMaterial> &materials, size_t count) {
    std::vector<std::string> names;
    std::vector<std::string> taken;
    for (size_t m = 0; m < count; ++m) {
        std::string name = Sanitised(materials[m].name.empty() ? "Material" : materials[m].name, 16);
        bool clash = false;
        for (const std::string &t : taken) clash = clash || t == name;
        if (clash) {
            std::string tail = "_" + std::to_string(m);
            name = name.substr(0, 16 - tail.size()) + tail;
        }
        taken.push_back(name);
        names.push_back(name);
    }
    return names;
}

// Takes what the mesh gives, checked: arrays of the wrong length are
// ignored, triangles that name a missing point are left out.
bool MakeReady(ImportMesh &mesh, bool yUp, int materials, Ready &out, long long *facesLeftOut) {
    const size_t n = mesh.positions.size() / 3;
    out.name = mesh.name;
    out.material = mesh.material >= 0 && mesh.material < materials ? mesh.material : -1;
    if (!mesh.corners.empty()) {
        const size_t triangles = mesh.corners.size() / 9;
        const bool coloured = mesh.faceColours.size() == triangles;
        SplitVertices split;
        auto zUp = [](const float *in, float *at) { ToStore(in, at, false); };
        auto yUpFrame = [](const float *in, float *at) { ToStore(in, at, true); };
        if (!BuildFlatVertices(mesh.corners.data(), coloured ? mesh.faceColours.data() : nullptr, triangles,
                               yUp ? +yUpFrame : +zUp, out.positions, out.colours, split))
            return false;
        out.source = std::move(split.source);
        out.normals = std::move(split.normals);
        out.indices = std::move(split.indices);
        mesh = ImportMesh();
        return true;
    }
    const bool grouped = !mesh.smoothing.empty() && mesh.smoothing.size() == mesh.indices.size() / 3;
    const bool edged = !mesh.edges.empty() && mesh.edges.size() == mesh.indices.size() / 3;
    mesh.indices.resize(mesh.indices.size() / 3 * 3);
    bool sound = true;
    for (uint32_t i : mesh.indices) sound = sound && i < n;
    if (!sound) {
        size_t kept = 0;
        for (size_t t = 0; t < mesh.indices.size(); t += 3) {
            const uint32_t a = mesh.indices[t], b = mesh.indices[t + 1], c = mesh.indices[t + 2];
            if (a >= n || b >= n || c >= n) {
                ++*facesLeftOut;
                continue;
            }
            if (grouped) mesh.smoothing[kept / 3] = mesh.smoothing[t / 3];
            if (edged) mesh.edges[kept / 3] = mesh.edges[t / 3];
            mesh.indices[kept++] = a, mesh.indices[kept++] = b, mesh.indices[kept++] = c;
        }
        mesh.indices.resize(kept);
        if (grouped) mesh.smoothing.resize(kept / 3);
        if (edged) mesh.edges.resize(kept / 3);
    }
    if (edged) out.edges = std::move(mesh.edges);
    out.positions = std::move(mesh.positions);
    out.positions.resize(3 * n);
    for (size_t k = 0; k < n; ++k) ToStore(&out.positions[3 * k], &out.positions[3 * k], yUp);
    if (mesh.uvs.size() == 2 * n && n > 0) {
        out.uvs = std::move(mesh.uvs);
        for (float &u : out.uvs) u = Finite(u);
    }
    if (mesh.colours.size() == n && n > 0) out.colours = std::move(mesh.colours);
    if (mesh.normals.size() == 3 * n && n > 0) {
        out.normals = std::move(mesh.normals);
        for (size_t k = 0; k < n; ++k) NormalToStore(&out.normals[3 * k], &out.normals[3 * k], yUp);
        out.indices = std::move(mesh.indices);
    } else if (mesh.flat || grouped) {
        SplitVertices split;
        if (!BuildSplitVertices(out.positions.data(), n, mesh.indices.data(), mesh.indices.size() / 3,
                                grouped ? mesh.smoothing.data() : nullptr, split))
            return false;
        out.source = std::move(split.source);
        out.normals = std::move(split.normals);
        out.indices = std::move(split.indices);
    } else {
        out.indices = std::move(mesh.indices);
    }
    // The reader's copy is no longer needed: a large model is held once.
    mesh = ImportMesh();
    return true;
}

// Vertex k as point k: the vertices' own positions and attributes.
void Materialise(Ready &r) {
    if (r.source.empty()) return;
    const size_t v = r.source.size();
    std::vector<float> positions(3 * v), uvs(r.uvs.empty() ? 0 : 2 * v);
    std::vector<uint32_t> colours(r.colours.empty() ? 0 : v);
    for (size_t k = 0; k < v; ++k) {
        const uint32_t p = r.source[k];
        memcpy(&positions[3 * k], &r.positions[3 * p], 12);
        if (!uvs.empty()) memcpy(&uvs[2 * k], &r.uvs[2 * p], 8);
        if (!colours.empty()) colours[k] = r.colours[p];
    }
    r.positions = std::move(positions);
    r.uvs = std::move(uvs);
    r.colours = std::move(colours);
    std::vector<uint32_t>().swap(r.source);
}

// Parts of a mesh: runs of triangles within the object's point and face limits.
std::vector<size_t> Parts(const Ready &r) {
    std::vector<size_t> starts = PartStarts(r.indices.data(), r.indices.size() / 3, r.Vertices(), MaxObjectPoints);
    std::vector<size_t> out;
    const size_t total = r.indices.size() / 3;
    for (size_t k = 0; k < starts.size(); ++k) {
        const size_t end = k + 1 < starts.size() ? starts[k + 1] : total;
        for (size_t t = starts[k]; t < end; t += MaxObjectFaces) out.push_back(t);
    }
    return out;
}

// Meshes of one material into one, for models of more objects than the
// store holds. Normals that only some of them have are made for the others
// (averaged, as the store would make them).
bool MergeByMaterial(std::vector<Ready> &ready, int materials) {
    std::vector<Ready> merged((size_t)materials + 1);
    for (size_t m = 0; m < merged.size(); ++m) {
        Ready &into = merged[m];
        const int material = (int)m < materials ? (int)m : -1;
        into.material = material;
        bool anyNormals = false, anyUvs = false, anyColours = false, any = false;
        for (Ready &r : ready) {
            if (r.material != material) continue;
            if (!any) into.name = r.name;
            any = true;
            anyNormals |= !r.normals.empty();
            anyUvs |= !r.uvs.empty();
            anyColours |= !r.colours.empty();
        }
        if (!any) continue;
        for (Ready &r : ready) {
            if (r.material != material) continue;
            Materialise(r);
            const size_t n = r.Vertices(), base = into.Vertices();
            if (anyNormals && r.normals.empty() && n) {
                std::vector<uint32_t> ones(r.indices.size() / 3, 1u);
                SplitVertices split;
                if (!BuildSplitVertices(r.positions.data(), n, r.indices.data(), ones.size(), ones.data(), split))
                    return false;
                // Every corner of a point has its point's one normal here,
                // so the vertices are the points again.
                std::vector<float> normals(3 * n, 0.0f);
                for (size_t k = 0; k < split.source.size(); ++k)
                    memcpy(&normals[3 * split.source[k]], &split.normals[3 * k], 12);
                r.normals = std::move(normals);
            }
            into.positions.insert(into.positions.end(), r.positions.begin(), r.positions.end());
            if (anyNormals) into.normals.insert(into.normals.end(), r.normals.begin(), r.normals.end());
            if (anyUvs) {
                if (r.uvs.empty()) r.uvs.assign(2 * n, 0.0f);
                into.uvs.insert(into.uvs.end(), r.uvs.begin(), r.uvs.end());
            }
            if (anyColours) {
                if (r.colours.empty()) r.colours.assign(n, 0xFFFFFFFFu);
                into.colours.insert(into.colours.end(), r.colours.begin(), r.colours.end());
            }
            for (uint32_t i : r.indices) into.indices.push_back(i + (uint32_t)base);
            r = Ready();
        }
    }
    ready.clear();
    for (Ready &r : merged)
        if (!r.indices.empty()) ready.push_back(std::move(r));
    return true;
}

void *Block(size_t bytes, bool zero = false) { return ModelAllocate(bytes, zero ? 1 : 0); }

// One object from triangles first .. last - 1 of a ready mesh.
// Its blocks are taken here and filled by FillObject.
bool StoreObject(const Ready &r, int part, const std::vector<std::string> &materialNames, const MeshPart &mp) {
    MeshObject &o = Model.Objects[Model.nObjects];
    memset(&o, 0, sizeof o);
    std::string name = Sanitised(r.name.empty() ? "Mesh" : r.name, 19);
    if (part > 0) {
        std::string tail = "_" + std::to_string(part);
        name = name.substr(0, 19 - tail.size()) + tail;
    }
    if (name[0] >= '0' && name[0] <= '9') name[0] = 'N';
    memcpy(o.szName, name.c_str(), name.size() + 1);
    const size_t n = mp.points.size(), faces = mp.indices.size() / 3;
    ++Model.nObjects;  // so that whatever is allocated below is freed with the store
    // Every normal is written, from the file or by the normals step; the
    // mapping is kept only when there is one.
    o.pPoints = (float *)Block(12 * n);
    o.pNormals = (float *)Block(12 * n);
    if (!r.uvs.empty()) o.pMapping = (float *)ModelAllocateApart(8 * n, 1);
    o.pFaces = (MeshFace *)Block(8 * faces);
    MaterialGroup &g = o.Groups[0];
    g.pFaceList = (uint16_t *)ModelAllocateApart(2 * faces, 0);
    if (!r.colours.empty()) o.pColours = (uint32_t *)Block(4 * n, true);
    if (!o.pPoints || !o.pNormals || (!r.uvs.empty() && !o.pMapping) || !o.pFaces || !g.pFaceList ||
        (!r.colours.empty() && !o.pColours))
        return false;
    o.nVertices = (int)n;
    o.nFaces = (int)faces;
    o.bHasMapping = r.uvs.empty() ? 0 : 1;
    o.bNormalsGiven = r.normals.empty() ? 0 : 1;
    o.nGroups = 1;
    g.nFaces = (int)faces;
    if (r.material >= 0)
        memcpy(g.szMaterialName, materialNames[(size_t)r.material].c_str(),
               materialNames[(size_t)r.material].size() + 1);
    DrawList &d = DrawLists[Model.nObjects - 1];
    memcpy(d.szMaterialName, g.szMaterialName, sizeof d.szMaterialName);
    d.nTriangles = (int)faces;
    return true;
}

// The points, attributes and faces of an object StoreObject made.
void FillObject(const Ready &r, size_t first, const MeshPart &mp, MeshObject &o) {
    const size_t n = mp.points.size(), faces = mp.indices.size() / 3;
    for (size_t k = 0; k < n; ++k) {
        const uint32_t v = mp.points[k], s = r.Point(v);
        memcpy(o.pPoints + 3 * k, &r.positions[3 * s], 12);
        if (!r.normals.empty()) memcpy(o.pNormals + 3 * k, &r.normals[3 * v], 12);
        if (!r.uvs.empty()) memcpy(o.pMapping + 2 * k, &r.uvs[2 * s], 8);
        if (o.pColours) o.pColours[k] = r.colours[s];
    }
    uint16_t *list = o.Groups[0].pFaceList;
    for (size_t t = 0; t < faces; ++t) {
        // A part holds triangles first .. first + faces - 1 in their order.
        const uint16_t edges = r.edges.empty() ? 0 : r.edges[first + t] & 7;
        o.pFaces[t] = MeshFace{(uint16_t)mp.indices[3 * t], (uint16_t)mp.indices[3 * t + 1],
                               (uint16_t)mp.indices[3 * t + 2], edges};
        list[t] = (uint16_t)t;
    }
}

void StoreMaterial(const ImportMaterial &in, const std::string &name, int images, MaterialRecord &mat) {
    memset(&mat, 0, sizeof mat);
    snprintf(mat.szName, sizeof mat.szName, "%s", name.c_str());
    for (int c = 0; c < 3; ++c) {
        const float v = Finite(in.diffuse[c]);
        mat.fDiffuse[c] = v < 0 ? 0 : v > 1 ? 1 : v;
        mat.fAmbient[c] = mat.fDiffuse[c];
    }
    // The opacity counts for blended materials only: an opaque or cut-out
    // material is drawn opaque whatever its colour's alpha says.
    const float opacity = Finite(in.diffuse[3]);
    if (in.alpha == AlphaMode::Blend && opacity < 1.0f) mat.fTransparency = opacity > 0 ? 1.0f - opacity : 1.0f;
    snprintf(mat.szTextureMap, sizeof mat.szTextureMap, "%s", in.textureFile.c_str());
    snprintf(mat.szOpacityMap, sizeof mat.szOpacityMap, "%s", in.opacityFile.c_str());
    mat.bHasOpacityMap = in.opacityFile.empty() ? 0 : 1;
    if (in.embeddedImage >= 0 && in.embeddedImage < images) mat.nEmbeddedImage = in.embeddedImage + 1;
    mat.nAlphaRule = in.alpha == AlphaMode::Mask    ? AlphaCutOut
                     : in.alpha == AlphaMode::Blend ? AlphaBlended
                                                    : AlphaIgnored;
    mat.fAlphaCutoff = Finite(in.alphaCutoff);
    if (in.alpha == AlphaMode::Mask) {
        // The colour's opacity multiplies the texels' before the cut: a
        // material below the threshold without a texture is cut out whole.
        const bool textured = mat.szTextureMap[0] || mat.nEmbeddedImage > 0;
        if (!textured && opacity < mat.fAlphaCutoff) mat.fTransparency = 1.0f;
        if (textured && opacity < 1.0f) mat.fAlphaCutoff = opacity > 0 ? mat.fAlphaCutoff / opacity : 2.0f;
    }
    mat.bTwoSided = in.twoSided ? 1 : 0;
    mat.fUScale = Finite(in.uScale) != 0 ? Finite(in.uScale) : 1.0f;
    mat.fVScale = Finite(in.vScale) != 0 ? Finite(in.vScale) : 1.0f;
    mat.fUOffset = Finite(in.uOffset);
    mat.fVOffset = Finite(in.vOffset);
}

int NoMemory() {
    Model.nLoadStatus = 0;
    snprintf(Model.szLoadError, sizeof Model.szLoadError, "No Memory");
    return 0;
}

}  // namespace

int StoreImportedModel(ImportedModel &model, UpAxis up) {
    if (Model.nObjects || Model.nMaterials || Model.nDrawLists) FreeModel();
    Model.nLoadStatus = 0;
    Model.szLoadError[0] = 0;
    const bool yUp = (up == UpAxis::FromFile ? model.up : up) == UpAxis::Y;
    Model.bYUp = yUp ? 1 : 0;
    try {
        // Materials past the table are drawn in the default white.
        const int materials = (int)std::min<size_t>(model.materials.size(), MaxMaterials);
        const std::vector<std::string> names = MaterialNames(model.materials, (size_t)materials);
        const int images = (int)model.images.size();
        for (int m = 0; m < materials; ++m)
            StoreMaterial(model.materials[(size_t)m], names[(size_t)m], images, Model.Materials[m]);
        Model.nMaterials = materials;
        if (images) {
            Model.pEmbeddedImages = (EmbeddedImage *)calloc((size_t)images, sizeof(EmbeddedImage));
            if (!Model.pEmbeddedImages) return NoMemory();
            for (auto &bytes : model.images) {
                EmbeddedImage &e = Model.pEmbeddedImages[Model.nEmbeddedImages++];
                e.pBytes = (unsigned char *)malloc(bytes.size() ? bytes.size() : 1);
                if (!e.pBytes) return NoMemory();
                if (!bytes.empty()) memcpy(e.pBytes, bytes.data(), bytes.size());
                e.nBytes = bytes.size();
                std::vector<unsigned char>().swap(bytes);
            }
        }

        long long facesLeftOut = 0;
        std::vector<Ready> ready(model.meshes.size());
        for (size_t k = 0; k < model.meshes.size(); ++k)
            if (!MakeReady(model.meshes[k], yUp, materials, ready[k], &facesLeftOut)) return NoMemory();
        std::vector<ImportMesh>().swap(model.meshes);

        std::vector<std::vector<size_t>> parts(ready.size());
        size_t objects = 0;
        for (size_t k = 0; k < ready.size(); ++k) objects += (parts[k] = Parts(ready[k])).size();
        if (objects > (size_t)MaxObjects) {
            if (!MergeByMaterial(ready, materials)) return NoMemory();
            parts.assign(ready.size(), {});
            for (size_t k = 0; k < ready.size(); ++k) parts[k] = Parts(ready[k]);
        }

        // Room for the objects' blocks and their mesh buffers.
        size_t points = 0, triangles = 0, count = 0;
        for (const Ready &r : ready) points += r.Vertices(), triangles += r.indices.size() / 3;
        for (const auto &p : parts) count += p.size();
        ModelBeginBlockArea(points * 72 + triangles * 40 + count * 5000);

        // The objects' parts on several threads, their blocks taken in turn,
        // then filled on several threads.
        struct Made {
            size_t mesh, first, last;
            int part, object;
            MeshPart points;
        };
        std::vector<Made> made;
        size_t corners = 0;
        for (size_t k = 0; k < ready.size(); ++k) {
            const size_t total = ready[k].indices.size() / 3;
            for (size_t p = 0; p < parts[k].size(); ++p) {
                if (Model.nObjects + made.size() >= (size_t)MaxObjects) {
                    ++Model.nDroppedObjects;
                    continue;
                }
                const size_t end = p + 1 < parts[k].size() ? parts[k][p + 1] : total;
                made.push_back(Made{k, parts[k][p], end, (int)p, -1, MeshPart()});
                corners += 3 * (end - parts[k][p]);
            }
        }
        const unsigned threads = corners < 300000 ? 1 : StepThreads();
        std::atomic<bool> short_{false};
        RunJobs(made.size(), threads, [&](size_t m) {
            Made &to = made[m];
            const Ready &r = ready[to.mesh];
            try {
                if (parts[to.mesh].size() == 1)
                    WholeMesh(r.indices, r.Vertices(), to.points);
                else
                    BuildMeshPartAlone(r.indices.data(), to.first, to.last, to.points);
            } catch (const std::bad_alloc &) {
                short_ = true;
            }
        });
        bool failed = short_;
        for (size_t m = 0; m < made.size() && !failed; ++m) {
            made[m].object = Model.nObjects;
            failed = !StoreObject(ready[made[m].mesh], made[m].part, names, made[m].points);
        }
        if (!failed)
            RunJobs(made.size(), threads, [&](size_t m) {
                FillObject(ready[made[m].mesh], made[m].first, made[m].points, Model.Objects[made[m].object]);
            });
        std::vector<Made>().swap(made);
        std::vector<Ready>().swap(ready);
        if (failed) return NoMemory();
        if (facesLeftOut) {
            char line[120];
            snprintf(line, sizeof line, "StoreImportedModel: %lld triangles name missing points, left out\n",
                     facesLeftOut);
            ModelLog(line);
        }
    } catch (const std::bad_alloc &) {
        return NoMemory();
    }
    Model.nPointsNotDrawn = model.pointsNotDrawn;
    Model.nLinesNotDrawn = model.linesNotDrawn;
    snprintf(Model.szImportWarning, sizeof Model.szImportWarning, "%s", model.warning.c_str());
    CountModelTotals();
    Model.nDrawLists = Model.nObjects;
    Model.nLoadStatus = 1;
    return 1;
}
