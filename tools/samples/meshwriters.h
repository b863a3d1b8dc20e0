// Writers of STL and PLY files, for the sample models, the tests' fixtures
// and the benchmark. A mesh is points and triangles with optional per-point
// normals, colours and texture coordinates; each writer takes what its
// format can carry. Options let a test write the variants readers meet.
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace wmesh {

// Builds STL, PLY, OBJ and glTF output in memory from one indexed mesh, and writes finished bytes
// or text to disk. Points and triangles go into a Mesh first; a writer then turns it into a byte
// vector or string, and Save passes that to SaveBytes. The binary writers share the little Put
// helpers, which append to the end of a vector, so the order of calls is the file layout. The
// optional arrays run parallel to the points and are read by point index without a size check, so
// a non-empty one must cover the whole mesh. Triangle indices are not checked either.
struct Mesh {
    std::vector<float> points;      // x, y, z per point
    std::vector<uint32_t> indices;  // three per triangle
    std::vector<float> normals;     // empty, or x, y, z per point
    std::vector<uint32_t> colours;  // empty, or 0xAARRGGBB per point
    std::vector<float> uvs;         // empty, or u, v per point
    size_t Triangles() const { return indices.size() / 3; }
    // The new point's index comes from the array length after the insert: the third point brings
    // it to 9 floats, and 9 / 3 - 1 gives 2. Normals, colours and uvs are left alone, so a caller
    // that uses them has to append the matching entries itself.
    uint32_t AddPoint(float x, float y, float z) {
        points.insert(points.end(), {x, y, z});
        return (uint32_t)(points.size() / 3 - 1);
    }
    void AddTriangle(uint32_t a, uint32_t b, uint32_t c) { indices.insert(indices.end(), {a, b, c}); }
};

inline void PutU16(std::vector<uint8_t> &out, uint16_t v) { out.insert(out.end(), {(uint8_t)v, (uint8_t)(v >> 8)}); }
// Shifting takes the low byte first, so the output is little-endian whatever the host's own order:
// 0x01020304 becomes 04 03 02 01.
inline void PutU32(std::vector<uint8_t> &out, uint32_t v) {
    for (int k = 0; k < 4; ++k) out.push_back((uint8_t)(v >> (8 * k)));
}
inline void PutF32(std::vector<uint8_t> &out, float f) {
    uint32_t u;
    // Copies the bit pattern rather than converting the value, and without the aliasing trouble of
    // a pointer cast; PutU32 then fixes the byte order.
    memcpy(&u, &f, 4);
    PutU32(out, u);
}
// Appends the value's bytes from last to first. That yields big-endian output on a host that
// stores numbers little-endian, which is what this relies on.
inline void PutBE(std::vector<uint8_t> &out, const void *value, size_t size) {
    const uint8_t *b = (const uint8_t *)value;
    for (size_t k = size; k-- > 0;) out.push_back(b[k]);
}

// The facet normal of triangle t, unit length (zero for a degenerate one).
inline void FacetNormal(const Mesh &m, size_t t, float *n) {
    const float *a = &m.points[3 * m.indices[3 * t]], *b = &m.points[3 * m.indices[3 * t + 1]],
                *c = &m.points[3 * m.indices[3 * t + 2]];
    // The edges are widened to double before subtracting, so small facets far from the origin lose
    // no further precision in the cross product. The direction follows the corner order:
    // counter-clockwise corners give a normal that points at the viewer.
    const double u[3] = {(double)b[0] - a[0], (double)b[1] - a[1], (double)b[2] - a[2]};
    const double v[3] = {(double)c[0] - a[0], (double)c[1] - a[1], (double)c[2] - a[2]};
    double x = u[1] * v[2] - u[2] * v[1], y = u[2] * v[0] - u[0] * v[2], z = u[0] * v[1] - u[1] * v[0];
    const double len = std::sqrt(x * x + y * y + z * z);
    // A facet without area has length 0; skipping the division keeps its normal at zero instead of
    // NaN.
    if (len > 0) x /= len, y /= len, z /= len;
    n[0] = (float)x, n[1] = (float)y, n[2] = (float)z;
}

enum class StlColours { None, VisCAM, Magics };

// Binary STL: the 80-byte header (the text given, padded with blanks), the
// count and 50 bytes a facet. With colours, each facet takes the colour of
// its first corner: VisCAM/SolidView (bit 15 set, red in bits 10-14) or
// Magics ("COLOR=" in the header with the default, bit 15 clear for a
// facet's own colour, red in bits 0-4).
inline std::vector<uint8_t> StlBinary(const Mesh &m, const std::string &header = "kelmar binary stl",
                                      StlColours colours = StlColours::None) {
    std::vector<uint8_t> out;
    out.reserve(84 + 50 * m.Triangles());
    std::string h = header;
    // Has to be added before the resize, so that the marker counts towards the 80 bytes. With the
    // default header of 17 characters it ends at offset 24, and the four default colour bytes
    // replace the blanks at 24 to 27.
    if (colours == StlColours::Magics) h += " COLOR=";
    // Also cuts a longer text, so the triangle count that follows starts at offset 80 for any
    // header.
    h.resize(80, ' ');
    out.insert(out.end(), h.begin(), h.end());
    if (colours == StlColours::Magics) {
        const size_t at = h.find("COLOR=") + 6;
        if (at + 4 <= 80) {
            out[at] = 200, out[at + 1] = 200, out[at + 2] = 200, out[at + 3] = 255;
        }
    }
    PutU32(out, (uint32_t)m.Triangles());
    for (size_t t = 0; t < m.Triangles(); ++t) {
        float n[3];
        FacetNormal(m, t, n);
        for (float f : n) PutF32(out, f);
        for (int k = 0; k < 3; ++k)
            for (int c = 0; c < 3; ++c) PutF32(out, m.points[3 * m.indices[3 * t + k] + c]);
        uint16_t attribute = 0;
        if (colours != StlColours::None && !m.colours.empty()) {
            const uint32_t c = m.colours[m.indices[3 * t]];
            // Dropping the low three bits takes a channel from 8 to 5 bits. For 0xFF3060C0 red is
            // 6, green 12 and blue 24, which packs to 0x9998 for VisCAM and 0x6186 for Magics.
            // Alpha is not carried.
            const uint16_t r = (uint16_t)((c >> 16 & 0xFF) >> 3), g = (uint16_t)((c >> 8 & 0xFF) >> 3),
                           b = (uint16_t)((c & 0xFF) >> 3);
            attribute = colours == StlColours::VisCAM ? (uint16_t)(0x8000 | r << 10 | g << 5 | b)
                                                      : (uint16_t)(b << 10 | g << 5 | r);
        }
        // Written even without colours, as zero, because a facet record is a fixed 50 bytes: 12
        // floats and this 16-bit field.
        PutU16(out, attribute);
    }
    return out;
}

// ASCII STL, one facet after the other, numbers as %g gives them.
inline std::string StlAscii(const Mesh &m, const std::string &name = "kelmar") {
    std::string out = "solid " + name + "\n";
    char line[200];
    for (size_t t = 0; t < m.Triangles(); ++t) {
        float n[3];
        FacetNormal(m, t, n);
        snprintf(line, sizeof line, "  facet normal %g %g %g\n    outer loop\n", n[0], n[1], n[2]);
        out += line;
        for (int k = 0; k < 3; ++k) {
            const float *p = &m.points[3 * m.indices[3 * t + k]];
            // Nine significant digits are enough to read back the same float, so corners shared
            // between facets still match exactly; the normal above gets only six.
            snprintf(line, sizeof line, "      vertex %.9g %.9g %.9g\n", p[0], p[1], p[2]);
            out += line;
        }
        out += "    endloop\n  endfacet\n";
    }
    return out + "endsolid " + name + "\n";
}

enum class PlyFormat { Ascii, BinaryLittle, BinaryBig };

// The names are pointers that are not copied, so their text must outlive the options. They go into
// the header unchecked, and must be names a reader of the format knows.
struct PlyOptions {
    PlyFormat format = PlyFormat::BinaryLittle;
    bool floatColours = false;                    // red/green/blue(/alpha) as float 0..1 rather than uchar
    bool alpha = false;                           // an alpha property after blue
    const char *uvNames[2] = {"s", "t"};          // or "u", "v"
    const char *listName = "vertex_indices";      // or "vertex_index"
    // The same name goes into the header and chooses the width in num(): uchar, uint8 and char
    // take one byte, ushort and short two, any other name four. A one-byte count can hold at most
    // 255 corners in the binary formats.
    const char *countType = "uchar";              // the list's count type
    const char *indexType = "int";                // the list's index type
    bool extras = false;                          // an unknown vertex property, an unknown element before the faces
    std::vector<std::string> comments;            // header comments, e.g. "up Z"
    // The corners index the same points as the triangles. These faces are included in the header's
    // face count but not in Mesh::Triangles().
    std::vector<std::vector<uint32_t>> polygons;  // faces of more than three corners, written after the triangles
};

// PLY with the properties the mesh has.
inline std::vector<uint8_t> Ply(const Mesh &m, const PlyOptions &o = PlyOptions()) {
    const size_t n = m.points.size() / 3;
    const bool normals = !m.normals.empty(), colours = !m.colours.empty(), uvs = !m.uvs.empty();
    std::string h = "ply\nformat ";
    h += o.format == PlyFormat::Ascii          ? "ascii"
         : o.format == PlyFormat::BinaryLittle ? "binary_little_endian"
                                               : "binary_big_endian";
    h += " 1.0\n";
    for (const std::string &c : o.comments) h += "comment " + c + "\n";
    // From here the order of the property lines must match the order in which the vertex loop
    // below writes values, since a PLY reader finds its data by that order alone. A property added
    // here needs its value at the same place there.
    h += "element vertex " + std::to_string(n) + "\nproperty float x\nproperty float y\nproperty float z\n";
    if (o.extras) h += "property double confidence\n";
    if (normals) h += "property float nx\nproperty float ny\nproperty float nz\n";
    const char *ct = o.floatColours ? "float" : "uchar";
    if (colours) {
        h += std::string("property ") + ct + " red\nproperty " + ct + " green\nproperty " + ct + " blue\n";
        if (o.alpha) h += std::string("property ") + ct + " alpha\n";
    }
    if (uvs) h += std::string("property float ") + o.uvNames[0] + "\nproperty float " + o.uvNames[1] + "\n";
    // The camera element stands between vertices and faces, so a reader must step over a row
    // containing a variable-length list before it reaches the faces.
    if (o.extras) h += "element camera 1\nproperty float view_px\nproperty list uchar int junk\n";
    h += "element face " + std::to_string(m.Triangles() + o.polygons.size()) + "\nproperty list " + o.countType + " " +
         o.indexType + " " + o.listName + "\n";
    if (o.extras) h += "property uchar flags\n";
    h += "end_header\n";
    std::vector<uint8_t> out(h.begin(), h.end());
    const bool big = o.format == PlyFormat::BinaryBig;
    auto f32 = [&](float f) {
        if (o.format == PlyFormat::Ascii) {
            char t[40];
            snprintf(t, sizeof t, "%.9g ", f);
            out.insert(out.end(), t, t + strlen(t));
        } else if (big) {
            PutBE(out, &f, 4);
        } else {
            PutF32(out, f);
        }
    };
    // The type matters only in the binary formats, where the value is cut to the type's width;
    // ASCII prints the full number.
    auto num = [&](const char *type, uint32_t v) {
        if (o.format == PlyFormat::Ascii) {
            std::string t = std::to_string(v) + " ";
            out.insert(out.end(), t.begin(), t.end());
            return;
        }
        const std::string ty = type;
        if (ty == "uchar" || ty == "uint8" || ty == "char") {
            out.push_back((uint8_t)v);
        } else if (ty == "ushort" || ty == "short") {
            uint16_t s = (uint16_t)v;
            if (big)
                PutBE(out, &s, 2);
            else
                PutU16(out, s);
        } else {
            if (big)
                PutBE(out, &v, 4);
            else
                PutU32(out, v);
        }
    };
    auto end = [&]() {
        // f32 and num leave a blank after each value, and this turns the last one into the line
        // end. It needs at least one value written in the row before it. Binary rows have no
        // separator.
        if (o.format == PlyFormat::Ascii) out.back() = '\n';
    };
    for (size_t k = 0; k < n; ++k) {
        for (int c = 0; c < 3; ++c) f32(m.points[3 * k + c]);
        if (o.extras) {
            if (o.format == PlyFormat::Ascii) {
                out.insert(out.end(), {'0', '.', '5', ' '});
            } else {
                // The same 0.5 as in the ASCII branch, as eight bytes; the little-endian case
                // copies the host's bytes in memory order.
                double d = 0.5;
                if (big)
                    PutBE(out, &d, 8);
                else
                    for (int b = 0; b < 8; ++b) out.push_back(((uint8_t *)&d)[b]);
            }
        }
        if (normals)
            for (int c = 0; c < 3; ++c) f32(m.normals[3 * k + c]);
        if (colours) {
            const uint32_t c = m.colours[k];
            // Reordered from 0xAARRGGBB to red, green, blue, alpha, so that leaving out alpha just
            // means stopping after three.
            const uint32_t ch[4] = {c >> 16 & 0xFF, c >> 8 & 0xFF, c & 0xFF, c >> 24 & 0xFF};
            for (int i = 0; i < (o.alpha ? 4 : 3); ++i) {
                if (o.floatColours)
                    f32((float)ch[i] / 255.0f);
                else
                    num("uchar", ch[i]);
            }
        }
        if (uvs) f32(m.uvs[2 * k]), f32(m.uvs[2 * k + 1]);
        end();
    }
    // The single camera row: view_px, then a list with count 2 and the items 7 and 8, matching the
    // element declared in the header.
    if (o.extras) {
        f32(1.0f);
        num("uchar", 2);
        num("int", 7);
        num("int", 8);
        end();
    }
    // Writes the corner count, the corners and, with extras, a zero flags byte. In ASCII the
    // triangle 0, 1, 2 gives "3 0 1 2", or "3 0 1 2 0" with extras.
    auto face = [&](const uint32_t *corners, size_t count) {
        num(o.countType, (uint32_t)count);
        for (size_t k = 0; k < count; ++k) num(o.indexType, corners[k]);
        if (o.extras) num("uchar", 0);
        end();
    };
    for (size_t t = 0; t < m.Triangles(); ++t) face(&m.indices[3 * t], 3);
    for (const auto &p : o.polygons) face(p.data(), p.size());
    return out;
}

// A closed surface of about `triangles` triangles: a torus of rings x
// segments points, bumped so that no two facets share a plane.
inline Mesh Torus(size_t triangles, float radius = 100, float tube = 30) {
    Mesh m;
    // A torus has 2 * rings * segments triangles, and this root makes rings about four times
    // segments. For 800 triangles: segments = 10, rings = 800 / 20 = 40, exactly 800. Other counts
    // round down, and the minimum of 3 by 3 gives 18 triangles even for a request of 0.
    size_t segments = (size_t)std::sqrt((double)triangles / 8.0);
    if (segments < 3) segments = 3;
    size_t rings = triangles / (2 * segments);
    if (rings < 3) rings = 3;
    for (size_t r = 0; r < rings; ++r) {
        const double a = 2 * M_PI * (double)r / (double)rings;
        for (size_t s = 0; s < segments; ++s) {
            const double b = 2 * M_PI * (double)s / (double)segments;
            // The tube radius varies by 5 percent, from 28.5 to 31.5 at the default 30. The
            // whole-number factors 7 and 3 make the bump repeat after a full turn, so the surface
            // has no step where the rings and segments wrap.
            const double t = tube * (1 + 0.05 * std::sin(7 * a + 3 * b));
            const double d = radius + t * std::cos(b);
            m.AddPoint((float)(d * std::cos(a)), (float)(d * std::sin(a)), (float)(t * std::sin(b)));
        }
    }
    for (size_t r = 0; r < rings; ++r)
        for (size_t s = 0; s < segments; ++s) {
            // The remainder joins the last segment and ring to the first, which closes the surface
            // without duplicate points. The corner order below makes the facets face outward.
            const uint32_t a = (uint32_t)(r * segments + s), b = (uint32_t)(r * segments + (s + 1) % segments);
            const uint32_t c = (uint32_t)(((r + 1) % rings) * segments + s),
                           d = (uint32_t)(((r + 1) % rings) * segments + (s + 1) % segments);
            m.AddTriangle(a, c, d);
            m.AddTriangle(a, d, b);
        }
    return m;
}

inline bool SaveBytes(const std::string &path, const void *data, size_t size) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = fwrite(data, 1, size, f) == size;
    // fclose comes first so that the file is closed even after a short write, and its result
    // counts because buffered data may fail to reach the disk only then. A failure can leave a
    // partial file behind.
    return fclose(f) == 0 && ok;
}
inline bool Save(const std::string &path, const std::vector<uint8_t> &bytes) {
    return SaveBytes(path, bytes.data(), bytes.size());
}
inline bool Save(const std::string &path, const std::string &text) { return SaveBytes(path, text.data(), text.size()); }

}  // namespace wmesh

namespace wmesh {

// Wavefront OBJ: v lines, then f lines (1-based).
inline std::string Obj(const Mesh &m) {
    std::string out = "# kelmar-samples\no mesh\n";
    out.reserve(m.points.size() * 12 + m.indices.size() * 8);
    char line[120];
    for (size_t k = 0; k < m.points.size(); k += 3) {
        snprintf(line, sizeof line, "v %.7g %.7g %.7g\n", m.points[k], m.points[k + 1], m.points[k + 2]);
        out += line;
    }
    for (size_t t = 0; t < m.indices.size(); t += 3) {
        // OBJ counts vertices from 1, so the mesh's triangle 0, 1, 2 is written as "f 1 2 3".
        snprintf(line, sizeof line, "f %u %u %u\n", m.indices[t] + 1, m.indices[t + 1] + 1, m.indices[t + 2] + 1);
        out += line;
    }
    return out;
}

// glTF 2.0 of one mesh (positions and 32-bit indices), as the JSON and its
// buffer. `uri` names the buffer for a .gltf; empty for a .glb.
inline std::string GltfJson(const Mesh &m, const std::string &uri) {
    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    for (size_t k = 0; k < m.points.size(); ++k) {
        // k % 3 picks the axis, because the coordinates lie in x, y, z order. The result fills the
        // min and max of the position accessor.
        lo[k % 3] = std::min(lo[k % 3], m.points[k]);
        hi[k % 3] = std::max(hi[k % 3], m.points[k]);
    }
    // Points come first in the buffer and indices follow directly. With 4 points and 2 triangles
    // that is 48 and 24 bytes: a buffer of 72, the index view at offset 48, and accessor counts of
    // 4 and 6.
    const size_t pointBytes = m.points.size() * 4, indexBytes = m.indices.size() * 4;
    char text[2048];
    // The uri is inserted without JSON escaping, so it must contain no quotes or backslashes. The
    // temporary string holding it lives until this call ends, which keeps its c_str() valid.
    snprintf(text, sizeof text,
             "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"mesh\":0}],"
             "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0},\"indices\":1}]}],"
             "\"buffers\":[{%s\"byteLength\":%zu}],"
             "\"bufferViews\":[{\"buffer\":0,\"byteOffset\":0,\"byteLength\":%zu,\"target\":34962},"
             "{\"buffer\":0,\"byteOffset\":%zu,\"byteLength\":%zu,\"target\":34963}],"
             "\"accessors\":[{\"bufferView\":0,\"componentType\":5126,\"count\":%zu,\"type\":\"VEC3\","
             "\"min\":[%g,%g,%g],\"max\":[%g,%g,%g]},"
             "{\"bufferView\":1,\"componentType\":5125,\"count\":%zu,\"type\":\"SCALAR\"}]}",
             uri.empty() ? "" : ("\"uri\":\"" + uri + "\",").c_str(), pointBytes + indexBytes, pointBytes, pointBytes,
             indexBytes, m.points.size() / 3, lo[0], lo[1], lo[2], hi[0], hi[1], hi[2], m.indices.size());
    return text;
}

// The layout has to agree with the offsets GltfJson writes. The values are copied in the host's
// byte order, while glTF expects little-endian.
inline std::vector<uint8_t> GltfBuffer(const Mesh &m) {
    std::vector<uint8_t> out(m.points.size() * 4 + m.indices.size() * 4);
    memcpy(out.data(), m.points.data(), m.points.size() * 4);
    memcpy(out.data() + m.points.size() * 4, m.indices.data(), m.indices.size() * 4);
    return out;
}

inline std::vector<uint8_t> Glb(const Mesh &m) {
    // The empty uri leaves that property out, which in a GLB refers the buffer to the binary
    // chunk. The JSON is then padded with blanks to a multiple of four, as chunks must be aligned:
    // 701 bytes would become 704.
    std::string json = GltfJson(m, "");
    while (json.size() % 4) json += ' ';
    std::vector<uint8_t> bin = GltfBuffer(m);
    while (bin.size() % 4) bin.push_back(0);
    std::vector<uint8_t> out;
    out.insert(out.end(), {'g', 'l', 'T', 'F'});
    PutU32(out, 2);
    // The total covers the 12-byte file header, two 8-byte chunk headers and both padded chunks,
    // so it must be computed after the padding.
    PutU32(out, (uint32_t)(12 + 8 + json.size() + 8 + bin.size()));
    PutU32(out, (uint32_t)json.size());
    out.insert(out.end(), {'J', 'S', 'O', 'N'});
    out.insert(out.end(), json.begin(), json.end());
    PutU32(out, (uint32_t)bin.size());
    out.insert(out.end(), {'B', 'I', 'N', 0});
    out.insert(out.end(), bin.begin(), bin.end());
    return out;
}

}  // namespace wmesh
