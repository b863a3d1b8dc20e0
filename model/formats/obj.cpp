// Reader of Wavefront OBJ files and their MTL material libraries, parsed by
// tinyobjloader; the polygons are triangulated here and every index is
// checked against what the file defines.
#include <math.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#define TINYOBJLOADER_IMPLEMENTATION
#include <tiny_obj_loader.h>

#include "model/formats/companion.h"
#include "model/import.h"

namespace {

constexpr uint64_t MaxFileBytes = 1ull << 30;
constexpr uint64_t MaxLibraryBytes = 64ull << 20;
constexpr int MaxLibraries = 64;

bool IsNumber(const std::string &token) {
    char *end = nullptr;
    strtod(token.c_str(), &end);
    return !token.empty() && end && *end == 0;
}

// Map statements with their -o, -s and -t options written out to three
// numbers each: "-s 2 2 name" says u and v only, and tinyobjloader would
// take the name for the third.
std::string WithFullOptions(const std::string &text) {
    std::string out;
    out.reserve(text.size() + 64);
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        size_t first = line.find_first_not_of(" \t");
        bool map = first != std::string::npos &&
                   (line.compare(first, 4, "map_") == 0 || line.compare(first, 4, "bump") == 0 ||
                    line.compare(first, 4, "disp") == 0 || line.compare(first, 5, "decal") == 0 ||
                    line.compare(first, 4, "refl") == 0 || line.compare(first, 4, "norm") == 0);
        if (map && line.find(" -") != std::string::npos) {
            std::istringstream words(line);
            std::vector<std::string> w;
            for (std::string t; words >> t;) w.push_back(t);
            std::string rebuilt;
            for (size_t i = 0; i < w.size(); ++i) {
                rebuilt += (rebuilt.empty() ? "" : " ") + w[i];
                if (w[i] == "-o" || w[i] == "-s" || w[i] == "-t") {
                    const char *fill = w[i] == "-s" ? " 1" : " 0";
                    int given = 0;
                    // The last word is the file's name, never a number here.
                    while (given < 3 && i + 2 < w.size() && IsNumber(w[i + 1])) {
                        rebuilt += " " + w[++i];
                        ++given;
                    }
                    if (given)
                        for (; given < 3; ++given) rebuilt += fill;
                }
            }
            line = rebuilt;
        }
        out += line;
        out += '\n';
    }
    return out;
}

// Every library named on the model's mtllib lines, read (from inside its
// folder only) on tinyobjloader's first call, so that a line naming several
// gets them all and not only the first.
class Libraries : public tinyobj::MaterialReader {
public:
    Libraries(std::string folder, std::vector<std::string> names)
        : folder_(std::move(folder)), names_(std::move(names)) {}

    bool operator()(const std::string &, std::vector<tinyobj::material_t> *materials, std::map<std::string, int> *map,
                    std::string *warn, std::string *) override {
        if (read_) return true;
        read_ = true;
        int count = 0;
        for (const std::string &name : names_) {
            if (++count > MaxLibraries) break;
            std::string path = FindCompanionFile(folder_, name);
            std::vector<unsigned char> bytes;
            std::string why;
            if (path.empty()) {
                Note(CompanionNameAllowed(name)
                         ? "material library " + name + " not found"
                         : "material library " + name + " is outside the model's folder, not read");
                continue;
            }
            if (!ReadCompanionFile(path, MaxLibraryBytes, bytes, why)) {
                Note("material library " + name + " " + why);
                continue;
            }
            std::istringstream text(WithFullOptions(std::string(bytes.begin(), bytes.end())));
            std::string w, e;
            tinyobj::LoadMtl(map, materials, &text, &w, &e);
        }
        if (warn) warn->clear();
        return true;
    }

    const std::string &notes() const { return notes_; }

private:
    void Note(const std::string &text) {
        if (notes_.find(text) == std::string::npos) notes_ += (notes_.empty() ? "" : "; ") + text;
    }

    std::string folder_;
    std::vector<std::string> names_;
    bool read_ = false;
    std::string notes_;
};

// The names on every mtllib line (a backslash keeps a blank in a name).
std::vector<std::string> LibraryNames(std::istream &in) {
    std::vector<std::string> names;
    std::set<std::string> seen;
    std::string line;
    while (std::getline(in, line)) {
        size_t at = line.find_first_not_of(" \t");
        if (at == std::string::npos || line.compare(at, 6, "mtllib") != 0 || at + 6 >= line.size() ||
            (line[at + 6] != ' ' && line[at + 6] != '\t'))
            continue;
        std::string name;
        for (size_t i = at + 7; i <= line.size(); ++i) {
            char c = i < line.size() ? line[i] : ' ';
            if (c == '\\' && i + 1 < line.size() && line[i + 1] == ' ') {
                name += ' ';
                ++i;
            } else if (c == ' ' || c == '\t' || c == '\r') {
                if (!name.empty() && seen.insert(name).second) names.push_back(name);
                name.clear();
            } else {
                name += c;
            }
        }
    }
    return names;
}

struct Corner {
    int v, t, n;
    bool operator==(const Corner &o) const { return v == o.v && t == o.t && n == o.n; }
};

struct CornerHash {
    size_t operator()(const Corner &c) const {
        uint64_t h = (uint64_t)(uint32_t)c.v * 0x9E3779B97F4A7C15ull;
        h ^= (uint64_t)(uint32_t)c.t * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
        h ^= (uint64_t)(uint32_t)c.n * 0x165667B19E3779F9ull + (h << 6) + (h >> 2);
        return (size_t)h;
    }
};

// One ImportMesh under construction: a shape's faces of one material.
struct Builder {
    ImportMesh mesh;
    std::unordered_map<Corner, uint32_t, CornerHash> corners;
    uint32_t id = 0;  // owner mark in the shared point table
};

uint32_t Level(float v) { return (uint32_t)lrintf(std::clamp(isfinite(v) ? v : 0.0f, 0.0f, 1.0f) * 255.0f); }

}  // namespace

bool ReadOBJ(const char *path, const char *folder, ImportedModel &out, std::string &error) {
    std::vector<unsigned char> data;
    std::string why;
    if (!ReadCompanionFile(path, MaxFileBytes, data, why)) {
        error = "This OBJ file " + why;
        return false;
    }
    std::string text(data.begin(), data.end());
    data.clear();
    data.shrink_to_fit();
    std::istringstream scan(text);
    Libraries libraries(folder && folder[0] ? folder : ".", LibraryNames(scan));
    std::istringstream in(std::move(text));

    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
    std::string warn, err;
    // Polygons are triangulated below, in time linear in their corners.
    if (!tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, &in, &libraries, false, false)) {
        std::string line = err.substr(0, err.find('\n'));
        error = "This OBJ file cannot be read: " + (line.empty() ? std::string("no model in it") : line);
        return false;
    }
    out.up = UpAxis::Y;

    std::set<std::string> names;
    for (size_t i = 0; i < materials.size(); ++i) {
        const tinyobj::material_t &t = materials[i];
        ImportMaterial mat;
        mat.name = t.name.empty() ? "material " + std::to_string(i) : t.name;
        while (!names.insert(mat.name).second) mat.name += "'";
        for (int c = 0; c < 3; ++c)
            mat.diffuse[c] = isfinite(t.diffuse[c]) ? std::clamp(t.diffuse[c], 0.0f, 1.0f) : 0.8f;
        mat.diffuse[3] = isfinite(t.dissolve) ? std::clamp(t.dissolve, 0.0f, 1.0f) : 1.0f;
        if (mat.diffuse[3] < 1) mat.alpha = AlphaMode::Blend;
        mat.textureFile = t.diffuse_texname;
        mat.opacityFile = t.alpha_texname;
        const tinyobj::texture_option_t &o = t.diffuse_texname.empty() ? t.alpha_texopt : t.diffuse_texopt;
        auto finite = [](float v, float fallback) { return isfinite(v) ? v : fallback; };
        mat.uScale = finite(o.scale[0], 1);
        mat.vScale = finite(o.scale[1], 1);
        mat.uOffset = finite(o.origin_offset[0], 0);
        mat.vOffset = finite(o.origin_offset[1], 0);
        out.materials.push_back(mat);
    }

    const long long points = (long long)attrib.vertices.size() / 3, uvs = (long long)attrib.texcoords.size() / 2,
                    normals = (long long)attrib.normals.size() / 3;
    const bool colours = !attrib.colors.empty() && attrib.colors.size() == attrib.vertices.size();
    long long badFaces = 0;
    // Corners without uv or normal are found by their point: one table for
    // all meshes, each entry marked with the mesh that made it.
    std::vector<uint32_t> pointCorner, pointOwner;
    uint32_t builderCount = 0;
    for (const tinyobj::shape_t &shape : shapes) {
        out.linesNotDrawn += (long long)(shape.lines.indices.size() -
                                         std::min(shape.lines.indices.size(), shape.lines.num_line_vertices.size()));
        out.pointsNotDrawn += (long long)shape.points.indices.size();
        std::vector<Builder> builders;  // by material, in the order they first come
        std::map<int, size_t> slotOf;
        const auto &m = shape.mesh;
        size_t at = 0;
        for (size_t f = 0; f < m.num_face_vertices.size(); ++f) {
            const size_t n = m.num_face_vertices[f];
            if (at + n > m.indices.size()) break;
            const tinyobj::index_t *c = &m.indices[at];
            at += n;
            bool ok = n >= 3;
            for (size_t k = 0; k < n && ok; ++k)
                ok = c[k].vertex_index >= 0 && c[k].vertex_index < points && c[k].texcoord_index < uvs &&
                     c[k].normal_index < normals;
            if (!ok) {
                ++badFaces;
                continue;
            }
            int material = f < m.material_ids.size() ? m.material_ids[f] : -1;
            if (material < 0 || (size_t)material >= materials.size()) material = -1;
            auto slot = slotOf.find(material);
            if (slot == slotOf.end()) {
                slot = slotOf.emplace(material, builders.size()).first;
                builders.emplace_back();
                builders.back().id = ++builderCount;
            }
            Builder &b = builders[slot->second];
            b.mesh.material = material;
            if (b.mesh.name.empty()) b.mesh.name = shape.name.empty() ? "object" : shape.name;
            uint32_t corner[64];
            std::vector<uint32_t> many;
            uint32_t *number = n <= 64 ? corner : (many.resize(n), many.data());
            for (size_t k = 0; k < n; ++k) {
                Corner key{c[k].vertex_index, c[k].texcoord_index, c[k].normal_index};
                const bool plain = key.t < 0 && key.n < 0;
                if (plain) {
                    if (pointOwner.empty()) pointOwner.assign((size_t)points, 0), pointCorner.resize((size_t)points);
                    if (pointOwner[(size_t)key.v] == b.id) {
                        number[k] = pointCorner[(size_t)key.v];
                        continue;
                    }
                } else {
                    auto found = b.corners.find(key);
                    if (found != b.corners.end()) {
                        number[k] = found->second;
                        continue;
                    }
                }
                ImportMesh &mesh = b.mesh;
                const uint32_t id = (uint32_t)(mesh.positions.size() / 3);
                const float *p = &attrib.vertices[(size_t)key.v * 3];
                mesh.positions.insert(mesh.positions.end(), p, p + 3);
                // uv and normal per point: all or none in one mesh (zero where
                // a corner has none).
                if (key.t >= 0 && mesh.uvs.size() < (size_t)id * 2) mesh.uvs.resize((size_t)id * 2, 0.0f);
                if (key.t >= 0 || !mesh.uvs.empty()) {
                    mesh.uvs.push_back(key.t >= 0 ? attrib.texcoords[(size_t)key.t * 2] : 0.0f);
                    mesh.uvs.push_back(key.t >= 0 ? attrib.texcoords[(size_t)key.t * 2 + 1] : 0.0f);
                }
                if (key.n >= 0 && mesh.normals.size() < (size_t)id * 3) mesh.normals.resize((size_t)id * 3, 0.0f);
                if (key.n >= 0 || !mesh.normals.empty()) {
                    for (int j = 0; j < 3; ++j)
                        mesh.normals.push_back(key.n >= 0 ? attrib.normals[(size_t)key.n * 3 + j] : 0.0f);
                }
                if (colours) {
                    const float *col = &attrib.colors[(size_t)key.v * 3];
                    mesh.colours.push_back(0xFF000000u | Level(col[0]) << 16 | Level(col[1]) << 8 | Level(col[2]));
                }
                if (plain)
                    pointOwner[(size_t)key.v] = b.id, pointCorner[(size_t)key.v] = id;
                else
                    b.corners.emplace(key, id);
                number[k] = id;
            }
            std::vector<uint32_t> &idx = b.mesh.indices;
            if (n == 4) {
                // A quad is cut along its shorter diagonal.
                auto far = [&](int i, int j) {
                    const float *a = &attrib.vertices[(size_t)c[i].vertex_index * 3];
                    const float *q = &attrib.vertices[(size_t)c[j].vertex_index * 3];
                    return (a[0] - q[0]) * (a[0] - q[0]) + (a[1] - q[1]) * (a[1] - q[1]) +
                           (a[2] - q[2]) * (a[2] - q[2]);
                };
                if (far(1, 3) < far(0, 2))
                    idx.insert(idx.end(), {number[0], number[1], number[3], number[1], number[2], number[3]});
                else
                    idx.insert(idx.end(), {number[0], number[1], number[2], number[0], number[2], number[3]});
            } else {
                for (size_t k = 2; k < n; ++k) idx.insert(idx.end(), {number[0], number[k - 1], number[k]});
            }
        }
        for (Builder &b : builders) {
            ImportMesh &mesh = b.mesh;
            const size_t count = mesh.positions.size() / 3;
            if (!mesh.uvs.empty()) mesh.uvs.resize(count * 2, 0.0f);
            if (!mesh.normals.empty()) mesh.normals.resize(count * 3, 0.0f);
            if (!mesh.indices.empty()) out.meshes.push_back(std::move(mesh));
        }
    }

    std::string notes = libraries.notes();
    if (badFaces)
        notes +=
            std::string(notes.empty() ? "" : "; ") + std::to_string(badFaces) + " faces with missing corners left out";
    if (out.pointsNotDrawn || out.linesNotDrawn)
        notes += std::string(notes.empty() ? "" : "; ") + std::to_string(out.pointsNotDrawn) + " points and " +
                 std::to_string(out.linesNotDrawn) + " lines not drawn";
    out.warning = notes;
    if (out.meshes.empty() && !out.pointsNotDrawn && !out.linesNotDrawn) {
        error = "This OBJ file holds no faces" + (notes.empty() ? std::string() : ": " + notes);
        return false;
    }
    return true;
}
