// Reader of Wavefront OBJ files and their MTL material libraries: the OBJ
// text is parsed here (several times faster than tinyobjloader's reader),
// the MTL files by tinyobjloader; the polygons are triangulated here and
// every index is checked against what the file defines.
#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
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

// One ImportMesh under construction: a shape's faces of one material.
struct Builder {
    ImportMesh mesh;
    uint32_t id = 0;  // owner mark in the shared point table
    // Per point made: its uv and normal numbers, and the next point made
    // from the same file point (UINT32_MAX: none).
    std::vector<int> uvOf, normalOf;
    std::vector<uint32_t> next;
};

uint32_t Level(float v) { return (uint32_t)lrintf(std::clamp(isfinite(v) ? v : 0.0f, 0.0f, 1.0f) * 255.0f); }

// ---- the OBJ text -----------------------------------------------------------
//
// Parsed here in one pass over the file (tinyobjloader reads its MTL files):
// the statements into tinyobjloader's records, indices resolved as written
// (negative ones against what came before), checked when the meshes are
// built.

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

const char *SkipBlanks(const char *p, const char *end) {
    while (p < end && Blank(*p)) ++p;
    return p;
}

const char *WordEnd(const char *p, const char *end) {
    while (p < end && !Blank(*p)) ++p;
    return p;
}

// A plain decimal ("-12.375"): at most 18 digits, no exponent, read as the
// quotient of two exact doubles (so rounded once) and then to float. False
// for anything else, which from_chars reads.
inline __attribute__((always_inline)) bool FastNumber(const char *p, const char *end, float &out) {
    static const double kTens[19] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8, 1e9,
                                     1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18};
    bool negative = p < end && *p == '-';
    if (negative) ++p;
    uint64_t m = 0;
    int digits = 0, fraction = 0;
    bool dot = false;
    for (; p < end; ++p) {
        if (*p >= '0' && *p <= '9') {
            m = m * 10 + (uint64_t)(*p - '0');
            if (++digits > 18) return false;
            if (dot) ++fraction;
        } else if (*p == '.' && !dot) {
            dot = true;
        } else {
            return false;
        }
    }
    if (digits == 0) return false;
    const double v = (double)m / kTens[fraction];
    out = (float)(negative ? -v : v);
    return true;
}

// The numbers of a v, vt or vn line, at most `most`; returns how many.
inline __attribute__((always_inline)) int Numbers(const char *p, const char *end, float *out, int most) {
    int n = 0;
    while (n < most) {
        p = SkipBlanks(p, end);
        if (p >= end) break;
        const char *w = WordEnd(p, end);
        const char *from = *p == '+' ? p + 1 : p;
        float v = 0;
        if (FastNumber(from, w, v)) {
            out[n++] = v;
            p = w;
            continue;
        }
        auto r = std::from_chars(from, w, v);
        if (r.ec == std::errc::result_out_of_range)
            v = *from == '-' ? -INFINITY : INFINITY;
        else if (r.ec != std::errc() || r.ptr != w)
            break;
        out[n++] = v;
        p = w;
    }
    return n;
}

// One index of a corner: 1-based, or negative counting back from `count`;
// -1 for none, -2 for one that names nothing.
inline __attribute__((always_inline)) int Index(const char *&p, const char *end, size_t count) {
    if (p >= end || *p == '/' || Blank(*p)) return -1;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    long long v = 0;
    const char *digits = p;
    while (p < end && *p >= '0' && *p <= '9') {
        if (v < (1ll << 40)) v = v * 10 + (*p - '0');
        ++p;
    }
    if (p == digits || v == 0) return -2;
    long long at = negative ? (long long)count - v : v - 1;
    return at >= 0 && at < (1ll << 31) ? (int)at : -2;
}

struct ObjText {
    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<std::string> materialNames;  // of usemtl, by number
    std::vector<int> faceMaterial;           // per face of every shape, in order: a number of materialNames, or -1
    std::vector<std::string> libraries;
};

void ParseObj(const char *text, size_t n, ObjText &t) {
    const char *p = text, *end = text + n;
    t.shapes.emplace_back();
    int material = -1;
    std::map<std::string, int> materialNumbers;
    std::set<std::string> libraries;
    auto fresh = [&](std::string name) {
        tinyobj::shape_t &last = t.shapes.back();
        if (!last.mesh.num_face_vertices.empty() || !last.lines.indices.empty() || !last.points.indices.empty())
            t.shapes.emplace_back();
        t.shapes.back().name = std::move(name);
    };
    std::vector<float> &v = t.attrib.vertices, &vt = t.attrib.texcoords, &vn = t.attrib.normals;
    std::vector<float> &colours = t.attrib.colors;
    // Room for what the lines could hold, so the tables are not copied as
    // they grow (pages not written are never touched).
    const size_t lines = std::min<size_t>(n / 6 + 1, 1u << 24);  // "f 1 2 3" is the shortest face
    v.reserve(lines * 3);
    t.shapes.back().mesh.indices.reserve(lines * 3);
    t.shapes.back().mesh.num_face_vertices.reserve(lines);
    t.shapes.back().mesh.material_ids.reserve(lines);
    while (p < end) {
        const char *eol = static_cast<const char *>(memchr(p, '\n', (size_t)(end - p)));
        if (!eol) eol = end;
        const char *s = SkipBlanks(p, eol);
        const char *w = WordEnd(s, eol);
        const size_t word = (size_t)(w - s);
        p = eol + 1;
        if (word == 0 || *s == '#') continue;
        float f[6];
        if (word == 1 && *s == 'v') {
            int got = Numbers(w, eol, f, 6);
            for (int k = got; k < 3; ++k) f[k] = 0;
            v.insert(v.end(), f, f + 3);
            if (got == 6) {
                // Colours from the first coloured point on; white before it.
                if (colours.size() + 3 < v.size()) colours.resize(v.size() - 3, 1.0f);
                colours.insert(colours.end(), f + 3, f + 6);
            } else if (!colours.empty()) {
                colours.insert(colours.end(), {1.0f, 1.0f, 1.0f});
            }
        } else if (word == 2 && s[0] == 'v' && s[1] == 't') {
            int got = Numbers(w, eol, f, 2);
            for (int k = got; k < 2; ++k) f[k] = 0;
            vt.insert(vt.end(), f, f + 2);
        } else if (word == 2 && s[0] == 'v' && s[1] == 'n') {
            int got = Numbers(w, eol, f, 3);
            for (int k = got; k < 3; ++k) f[k] = 0;
            vn.insert(vn.end(), f, f + 3);
        } else if (word == 1 && (*s == 'f' || *s == 'l' || *s == 'p')) {
            tinyobj::shape_t &shape = t.shapes.back();
            size_t corners = 0;
            const char *q = w;
            const size_t nv = v.size() / 3, nt = vt.size() / 2, nn = vn.size() / 3;
            while (true) {
                q = SkipBlanks(q, eol);
                if (q >= eol) break;
                tinyobj::index_t c;
                c.vertex_index = Index(q, eol, nv);
                c.texcoord_index = c.normal_index = -1;
                if (q < eol && *q == '/') {
                    ++q;
                    c.texcoord_index = Index(q, eol, nt);
                    if (q < eol && *q == '/') {
                        ++q;
                        c.normal_index = Index(q, eol, nn);
                    }
                }
                // A corner that names nothing (0, or text) is kept as one past
                // everything, so its face is left out when the meshes are made.
                if (c.vertex_index == -1) c.vertex_index = -2;
                for (int *i : {&c.vertex_index, &c.texcoord_index, &c.normal_index})
                    if (*i == -2) *i = INT32_MAX;
                q = WordEnd(q, eol);
                ++corners;
                if (*s == 'f')
                    shape.mesh.indices.push_back(c);
                else if (*s == 'l')
                    shape.lines.indices.push_back(c);
                else
                    shape.points.indices.push_back(c);
            }
            if (*s == 'f' && corners) {
                shape.mesh.num_face_vertices.push_back((unsigned int)std::min<size_t>(corners, UINT32_MAX));
                shape.mesh.material_ids.push_back(material);
            } else if (*s == 'l' && corners) {
                shape.lines.num_line_vertices.push_back((int)std::min<size_t>(corners, INT32_MAX));
            }
        } else if (word == 1 && (*s == 'o' || *s == 'g')) {
            const char *a = SkipBlanks(w, eol), *b = eol;
            while (b > a && Blank(b[-1])) --b;
            fresh(std::string(a, b));
        } else if (word == 6 && memcmp(s, "usemtl", 6) == 0) {
            const char *a = SkipBlanks(w, eol), *b = eol;
            while (b > a && Blank(b[-1])) --b;
            auto [it, added] = materialNumbers.emplace(std::string(a, b), (int)t.materialNames.size());
            if (added) t.materialNames.push_back(it->first);
            material = it->second;
        } else if (word == 6 && memcmp(s, "mtllib", 6) == 0) {
            // Names apart by blanks; a backslash keeps a blank in a name.
            std::string name;
            for (const char *c = w; c <= eol; ++c) {
                if (c < eol && *c == '\\' && c + 1 < eol && c[1] == ' ') {
                    name += ' ';
                    ++c;
                } else if (c == eol || Blank(*c)) {
                    if (!name.empty() && libraries.insert(name).second) t.libraries.push_back(name);
                    name.clear();
                } else {
                    name += *c;
                }
            }
        }
    }
    if (!colours.empty() && colours.size() < v.size()) colours.resize(v.size(), 1.0f);
}

}  // namespace

bool ReadOBJ(const char *path, const char *folder, ImportedModel &out, std::string &error) {
    ObjText parsed;
    {
        std::string why;
        MappedFile file;
        if (!file.Map(path, MaxFileBytes, why)) {
            error = "This OBJ file " + why;
            return false;
        }
        ParseObj(reinterpret_cast<const char *>(file.bytes), file.size, parsed);
    }
    // The libraries, all read before the material names are looked up.
    Libraries libraries(folder && folder[0] ? folder : ".", parsed.libraries);
    std::vector<tinyobj::material_t> materials;
    std::map<std::string, int> materialMap;
    if (!parsed.libraries.empty()) libraries("", &materials, &materialMap, nullptr, nullptr);
    std::vector<int> materialOf(parsed.materialNames.size(), -1);
    for (size_t i = 0; i < materialOf.size(); ++i) {
        auto it = materialMap.find(parsed.materialNames[i]);
        if (it != materialMap.end() && it->second >= 0 && (size_t)it->second < materials.size())
            materialOf[i] = it->second;
    }
    for (tinyobj::shape_t &shape : parsed.shapes)
        for (int &id : shape.mesh.material_ids) id = id >= 0 ? materialOf[(size_t)id] : -1;
    const tinyobj::attrib_t &attrib = parsed.attrib;
    const std::vector<tinyobj::shape_t> &shapes = parsed.shapes;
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
    // Corners are found by their file point: one table for all meshes, each
    // entry marked with the mesh that made it, then the mesh's own chain.
    std::vector<uint32_t> pointCorner((size_t)points), pointOwner((size_t)points, 0);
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
                const int v = c[k].vertex_index, t = c[k].texcoord_index, nn = c[k].normal_index;
                // The points this mesh made from file point v, newest first.
                uint32_t made = pointOwner[(size_t)v] == b.id ? pointCorner[(size_t)v] : UINT32_MAX;
                while (made != UINT32_MAX && (b.uvOf[made] != t || b.normalOf[made] != nn)) made = b.next[made];
                if (made != UINT32_MAX) {
                    number[k] = made;
                    continue;
                }
                ImportMesh &mesh = b.mesh;
                const uint32_t id = (uint32_t)(mesh.positions.size() / 3);
                const float *p = &attrib.vertices[(size_t)v * 3];
                mesh.positions.insert(mesh.positions.end(), p, p + 3);
                // uv and normal per point: all or none in one mesh (zero where
                // a corner has none).
                if (t >= 0 && mesh.uvs.size() < (size_t)id * 2) mesh.uvs.resize((size_t)id * 2, 0.0f);
                if (t >= 0 || !mesh.uvs.empty()) {
                    mesh.uvs.push_back(t >= 0 ? attrib.texcoords[(size_t)t * 2] : 0.0f);
                    mesh.uvs.push_back(t >= 0 ? attrib.texcoords[(size_t)t * 2 + 1] : 0.0f);
                }
                if (nn >= 0 && mesh.normals.size() < (size_t)id * 3) mesh.normals.resize((size_t)id * 3, 0.0f);
                if (nn >= 0 || !mesh.normals.empty()) {
                    for (int j = 0; j < 3; ++j)
                        mesh.normals.push_back(nn >= 0 ? attrib.normals[(size_t)nn * 3 + j] : 0.0f);
                }
                if (colours) {
                    const float *col = &attrib.colors[(size_t)v * 3];
                    mesh.colours.push_back(0xFF000000u | Level(col[0]) << 16 | Level(col[1]) << 8 | Level(col[2]));
                }
                b.uvOf.push_back(t);
                b.normalOf.push_back(nn);
                b.next.push_back(pointOwner[(size_t)v] == b.id ? pointCorner[(size_t)v] : UINT32_MAX);
                pointOwner[(size_t)v] = b.id;
                pointCorner[(size_t)v] = id;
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
                // The diagonal is no edge of the polygon (edge bits 4: a-b, 2: b-c, 1: c-a).
                if (far(1, 3) < far(0, 2)) {
                    idx.insert(idx.end(), {number[0], number[1], number[3], number[1], number[2], number[3]});
                    b.mesh.edges.insert(b.mesh.edges.end(), {5, 6});
                } else {
                    idx.insert(idx.end(), {number[0], number[1], number[2], number[0], number[2], number[3]});
                    b.mesh.edges.insert(b.mesh.edges.end(), {6, 3});
                }
            } else {
                // A fan: each triangle's far side is the polygon's, and the
                // first and last triangles' sides from corner 0 too.
                for (size_t k = 2; k < n; ++k) {
                    idx.insert(idx.end(), {number[0], number[k - 1], number[k]});
                    b.mesh.edges.push_back((uint8_t)((k == 2 ? 4 : 0) | 2 | (k == n - 1 ? 1 : 0)));
                }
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
    out.warning = notes;
    if (out.meshes.empty() && !out.pointsNotDrawn && !out.linesNotDrawn) {
        error = "This OBJ file holds no faces" + (notes.empty() ? std::string() : ": " + notes);
        return false;
    }
    return true;
}
