// Reader of PLY files: ascii, binary_little_endian and binary_big_endian.
// Of element `vertex`: x, y, z, optional nx, ny, nz, red, green, blue (and
// alpha) as 8-bit or float values, texture coordinates as s/t, u/v or
// texture_u/texture_v. Of element `face`: the list vertex_indices (or
// vertex_index), any length, triangulated as a fan. Every other element and
// property is read past. Up is Y unless a header comment says otherwise:
// "comment up Z" (or "up_axis", "upaxis"; X, Y or Z in any case).
// Every count is checked against what is left of the file before anything
// is allocated for it.
#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <new>
#include <system_error>
#include <thread>

#include "model/formats/common.h"
#include "model/import.h"
#include "model/vertices.h"

namespace {

enum class Type { None, Int8, UInt8, Int16, UInt16, Int32, UInt32, Float32, Float64 };

int SizeOf(Type t) {
    switch (t) {
    case Type::Int8:
    case Type::UInt8: return 1;
    case Type::Int16:
    case Type::UInt16: return 2;
    case Type::Int32:
    case Type::UInt32:
    case Type::Float32: return 4;
    case Type::Float64: return 8;
    case Type::None: break;
    }
    return 0;
}

Type TypeNamed(const std::string &name) {
    static const struct {
        const char *name;
        Type type;
    } names[] = {
        {"char", Type::Int8},     {"int8", Type::Int8},       {"uchar", Type::UInt8},    {"uint8", Type::UInt8},
        {"short", Type::Int16},   {"int16", Type::Int16},     {"ushort", Type::UInt16},  {"uint16", Type::UInt16},
        {"int", Type::Int32},     {"int32", Type::Int32},     {"uint", Type::UInt32},    {"uint32", Type::UInt32},
        {"float", Type::Float32}, {"float32", Type::Float32}, {"double", Type::Float64}, {"float64", Type::Float64}};
    for (const auto &n : names)
        if (name == n.name) return n.type;
    return Type::None;
}

// What a vertex property is used for.
enum class Use { None, X, Y, Z, NX, NY, NZ, Red, Green, Blue, Alpha, U, V, Corners };

struct Property {
    std::string name;
    Type type = Type::None;
    Type countType = Type::None;  // a list when not None
    Use use = Use::None;
};

struct Element {
    std::string name;
    uint64_t count = 0;
    std::vector<Property> properties;
};

enum class Encoding { Ascii, Little, Big };

struct Header {
    Encoding encoding = Encoding::Ascii;
    std::vector<Element> elements;
    UpAxis up = UpAxis::Y;
    size_t dataStart = 0;
};

std::vector<std::string> Words(const std::string &line) {
    std::vector<std::string> words;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r')) ++at;
        size_t end = at;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') ++end;
        if (end > at) words.push_back(line.substr(at, end - at));
        at = end;
    }
    return words;
}

std::string Lower(std::string s) {
    for (char &c : s) c = (char)tolower((unsigned char)c);
    return s;
}

Use VertexUse(const std::string &name) {
    static const struct {
        const char *name;
        Use use;
    } uses[] = {{"x", Use::X},
                {"y", Use::Y},
                {"z", Use::Z},
                {"nx", Use::NX},
                {"ny", Use::NY},
                {"nz", Use::NZ},
                {"red", Use::Red},
                {"green", Use::Green},
                {"blue", Use::Blue},
                {"alpha", Use::Alpha},
                {"diffuse_red", Use::Red},
                {"diffuse_green", Use::Green},
                {"diffuse_blue", Use::Blue},
                {"s", Use::U},
                {"t", Use::V},
                {"u", Use::U},
                {"v", Use::V},
                {"texture_u", Use::U},
                {"texture_v", Use::V},
                {"texture_s", Use::U},
                {"texture_t", Use::V}};
    for (const auto &u : uses)
        if (name == u.name) return u.use;
    return Use::None;
}

bool ParseHeader(const formats::FileBytes &file, Header &h, std::string &error) {
    size_t at = 0;
    int lineNumber = 0;
    bool format = false;
    // The header is text; a header that never ends within the file, or
    // within a megabyte, is no PLY header.
    const size_t limit = std::min<size_t>(file.size(), 1 << 20);
    while (true) {
        size_t end = at;
        while (end < limit && file.data()[end] != '\n') ++end;
        if (end >= limit) {
            error = "This PLY file has no end_header line";
            return false;
        }
        const std::string line((const char *)file.data() + at, end - at);
        at = end + 1;
        ++lineNumber;
        const std::vector<std::string> w = Words(line);
        if (lineNumber == 1) {
            if (w.size() != 1 || w[0] != "ply") {
                error = "This is not a PLY file";
                return false;
            }
            continue;
        }
        if (w.empty()) continue;
        const std::string bad = "This PLY file's header is damaged at line " + std::to_string(lineNumber);
        if (w[0] == "end_header") break;
        if (w[0] == "comment" || w[0] == "obj_info") {
            if (w.size() >= 3) {
                const std::string key = Lower(w[1]), axis = Lower(w[2]);
                if (key == "up" || key == "up_axis" || key == "upaxis") {
                    if (axis == "z" || axis == "+z") h.up = UpAxis::Z;
                    if (axis == "y" || axis == "+y") h.up = UpAxis::Y;
                }
            }
            continue;
        }
        if (w[0] == "format") {
            if (w.size() < 2) {
                error = bad;
                return false;
            }
            if (w[1] == "ascii") {
                h.encoding = Encoding::Ascii;
            } else if (w[1] == "binary_little_endian") {
                h.encoding = Encoding::Little;
            } else if (w[1] == "binary_big_endian") {
                h.encoding = Encoding::Big;
            } else {
                error = "This PLY file's format " + w[1].substr(0, 40) + " is not known";
                return false;
            }
            format = true;
        } else if (w[0] == "element") {
            if (w.size() < 3) {
                error = bad;
                return false;
            }
            Element e;
            e.name = w[1];
            char *endp = nullptr;
            errno = 0;
            e.count = strtoull(w[2].c_str(), &endp, 10);
            if (!endp || *endp || w[2][0] == '-' || errno == ERANGE) {
                error = bad;
                return false;
            }
            h.elements.push_back(e);
        } else if (w[0] == "property") {
            if (h.elements.empty() || w.size() < 3) {
                error = bad;
                return false;
            }
            Property p;
            if (w[1] == "list") {
                if (w.size() < 5) {
                    error = bad;
                    return false;
                }
                p.countType = TypeNamed(w[2]);
                p.type = TypeNamed(w[3]);
                p.name = w[4];
                if (p.countType == Type::None || p.countType == Type::Float32 || p.countType == Type::Float64) {
                    error = bad;
                    return false;
                }
            } else {
                p.type = TypeNamed(w[1]);
                p.name = w[2];
            }
            if (p.type == Type::None) {
                error = bad;
                return false;
            }
            Element &e = h.elements.back();
            if (e.name == "vertex" && p.countType == Type::None) p.use = VertexUse(p.name);
            if (e.name == "face" && p.countType != Type::None &&
                (p.name == "vertex_indices" || p.name == "vertex_index"))
                p.use = Use::Corners;
            e.properties.push_back(p);
        } else {
            error = bad;
            return false;
        }
    }
    if (!format) {
        error = "This PLY file's header has no format line";
        return false;
    }
    h.dataStart = at;
    return true;
}

// The value of type T stored in the bytes at b, in this machine's order.
template <typename T>
inline double Stored(const unsigned char *b) {
    T v;
    memcpy(&v, b, sizeof v);
    return (double)v;
}

// One binary value of type t at p (which holds at least its bytes).
inline double Load(const unsigned char *p, Type t, bool big) {
    unsigned char b[8];
    const int n = SizeOf(t);
    if (!big)
        memcpy(b, p, (size_t)n);
    else
        for (int k = 0; k < n; ++k) b[k] = p[n - 1 - k];
    double value = 0;
    switch (t) {
    case Type::Int8: value = (int8_t)b[0]; break;
    case Type::UInt8: value = b[0]; break;
    case Type::Int16: value = Stored<int16_t>(b); break;
    case Type::UInt16: value = Stored<uint16_t>(b); break;
    case Type::Int32: value = Stored<int32_t>(b); break;
    case Type::UInt32: value = Stored<uint32_t>(b); break;
    case Type::Float32: value = Stored<float>(b); break;
    case Type::Float64: value = Stored<double>(b); break;
    case Type::None: break;
    }
    return std::isfinite(value) ? value : 0.0;
}

// Reads the values of one element's rows, one value at a time.
class Values {
public:
    Values(const formats::FileBytes &file, size_t at, Encoding e)
        : at_(file.data() + at), end_(file.data() + file.size()), encoding_(e) {}
    Values(const unsigned char *from, const unsigned char *to, Encoding e) : at_(from), end_(to), encoding_(e) {}
    const unsigned char *End() const { return end_; }

    size_t Left() const { return (size_t)(end_ - at_); }

    // One value as a double; false at the end of the file or on text that
    // is no number.
    bool Read(Type t, double &value) {
        if (encoding_ == Encoding::Ascii) {
            const char *p = (const char *)at_;
            if (!formats::ParseDouble(p, (const char *)end_, value)) return false;
            at_ = (const unsigned char *)p;
            return true;
        }
        const int n = SizeOf(t);
        if (n == 0 || Left() < (size_t)n) return false;
        value = Load(at_, t, encoding_ == Encoding::Big);
        at_ += n;
        return true;
    }

    // Binary rows of fixed size are skipped whole.
    bool Skip(size_t bytes) {
        if (Left() < bytes) return false;
        at_ += bytes;
        return true;
    }

    // A float32 read straight, for the common rows of float coordinates.
    bool Binary() const { return encoding_ != Encoding::Ascii; }
    const unsigned char *Here() const { return at_; }

private:
    const unsigned char *at_, *end_;
    Encoding encoding_;
};

// The fewest bytes one row of the element can take: a value is at least
// one digit and a blank in text.
size_t SmallestRow(const Element &e, Encoding encoding) {
    size_t bytes = 0;
    for (const Property &p : e.properties)
        bytes += encoding == Encoding::Ascii ? 2 : (size_t)SizeOf(p.countType != Type::None ? p.countType : p.type);
    return bytes;
}

// A value as a float coordinate: those past the float range are clamped.
inline float ToFloat(double v) { return v > 3.0e38 ? 3.0e38f : v < -3.0e38 ? -3.0e38f : (float)v; }

uint32_t Channel(double v, Type t) {
    if (t == Type::Float32 || t == Type::Float64) v *= 255.0;
    if (!(v > 0)) return 0;
    return v >= 255 ? 255u : (uint32_t)(v + 0.5);
}

// A vertex row's value v of property `use` (stored as `type`) into its place.
inline void TakeVertexValue(Use use, Type type, double v, float p[3], float n[3], float uv[2], uint32_t rgba[4]) {
    switch (use) {
    case Use::X: p[0] = ToFloat(v); break;
    case Use::Y: p[1] = ToFloat(v); break;
    case Use::Z: p[2] = ToFloat(v); break;
    case Use::NX: n[0] = ToFloat(v); break;
    case Use::NY: n[1] = ToFloat(v); break;
    case Use::NZ: n[2] = ToFloat(v); break;
    case Use::Red: rgba[0] = Channel(v, type); break;
    case Use::Green: rgba[1] = Channel(v, type); break;
    case Use::Blue: rgba[2] = Channel(v, type); break;
    case Use::Alpha: rgba[3] = Channel(v, type); break;
    case Use::U: uv[0] = ToFloat(v); break;
    case Use::V: uv[1] = ToFloat(v); break;
    default: break;
    }
}

// Binary vertex rows of fixed size (checked against the file by the
// caller): each used property read at its place in the row.
void ReadFixedVertices(const Element &e, Values &values, bool big, ImportMesh &mesh) {
    struct Used {
        size_t offset;
        Type type;
        Use use;
    };
    std::vector<Used> used;
    size_t rowBytes = 0;
    for (const Property &p : e.properties) {
        if (p.use != Use::None) used.push_back(Used{rowBytes, p.type, p.use});
        rowBytes += (size_t)SizeOf(p.type);
    }
    const unsigned char *base = values.Here();
    const bool normals = !mesh.normals.empty(), colours = !mesh.colours.empty(), uvs = !mesh.uvs.empty();
    // Rows in runs, on several threads for a large element.
    const size_t runs = e.count < 100000 ? 1 : 4 * (size_t)StepThreads();
    const uint64_t perRun = (e.count + runs - 1) / runs;
    RunJobs(runs, runs == 1 ? 1 : StepThreads(), [&](size_t run) {
        const uint64_t from = std::min<uint64_t>(e.count, run * perRun),
                       to = std::min<uint64_t>(e.count, from + perRun);
        for (uint64_t row = from; row < to; ++row) {
            const unsigned char *r = base + row * rowBytes;
            float p[3] = {0, 0, 0}, n[3] = {0, 0, 0}, uv[2] = {0, 0};
            uint32_t rgba[4] = {255, 255, 255, 255};
            for (const Used &u : used) {
                const double v = Load(r + u.offset, u.type, big);
                TakeVertexValue(u.use, u.type, v, p, n, uv, rgba);
            }
            memcpy(&mesh.positions[3 * row], p, 12);
            if (normals) memcpy(&mesh.normals[3 * row], n, 12);
            if (uvs) memcpy(&mesh.uvs[2 * row], uv, 8);
            if (colours) mesh.colours[row] = rgba[3] << 24 | rgba[0] << 16 | rgba[1] << 8 | rgba[2];
        }
    });
    values.Skip(rowBytes * e.count);
}

// The sides of fan triangle k (corners 0, k - 1, k) of an n-corner polygon
// that are the polygon's own, as edge bits (4: a-b, 2: b-c, 1: c-a).
inline uint8_t FanEdges(uint64_t k, uint64_t n) { return (uint8_t)((k == 2 ? 4 : 0) | 2 | (k + 1 == n ? 1 : 0)); }

// The common binary face element: nothing but the corner list, an 8-bit
// count and 32-bit indices. False (nothing read) for any other layout.
bool ReadTriangleList(const Element &e, Values &values, bool big, std::vector<uint32_t> &indices,
                      std::vector<uint8_t> &edges) {
    if (e.properties.size() != 1) return false;
    const Property &p = e.properties[0];
    if (p.use != Use::Corners || (p.countType != Type::UInt8 && p.countType != Type::Int8) ||
        (p.type != Type::Int32 && p.type != Type::UInt32))
        return false;
    const unsigned char *at = values.Here(), *end = at + values.Left();
    const size_t before = indices.size();
    // Rows of three corners each, as most files have: read in runs on
    // several threads.
    constexpr size_t Row = 13;
    if (e.count >= 100000 && values.Left() / Row >= e.count) {
        bool triangles = true;
        for (uint64_t row = 0; row < e.count && triangles; ++row) triangles = at[Row * row] == 3;
        if (triangles) {
            ReserveHuge(indices, before + 3 * (size_t)e.count);
            indices.resize(before + 3 * (size_t)e.count);
            uint32_t *out = indices.data() + before;
            const bool signedIndex = p.type == Type::Int32;
            const size_t runs = 4 * (size_t)StepThreads();
            const uint64_t perRun = (e.count + runs - 1) / runs;
            RunJobs(runs, StepThreads(), [&](size_t run) {
                const uint64_t from = std::min<uint64_t>(e.count, run * perRun),
                               to = std::min<uint64_t>(e.count, from + perRun);
                for (uint64_t row = from; row < to; ++row) {
                    const unsigned char *r = at + Row * row + 1;
                    for (int k = 0; k < 3; ++k) {
                        const unsigned char *b = r + 4 * k;
                        uint32_t v;
                        if (big)
                            v = (uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | b[3];
                        else
                            memcpy(&v, b, 4);
                        if (signedIndex && (int32_t)v < 0) v = UINT32_MAX;
                        out[3 * row + (uint64_t)k] = v;
                    }
                }
            });
            values.Skip(Row * (size_t)e.count);
            return true;
        }
    }
    indices.reserve(before + 3 * (size_t)e.count);
    const size_t edgesBefore = edges.size();
    for (uint64_t row = 0; row < e.count; ++row) {
        // Cut short: left to the careful reader, which says so.
        if (at >= end || (size_t)(end - at) < 1 + 4 * (size_t)*at) {
            indices.resize(before);
            edges.resize(edgesBefore);
            return false;
        }
        const unsigned count = p.countType == Type::Int8 && (int8_t)*at < 0 ? 0 : *at;
        ++at;
        uint32_t first = 0, previous = 0;
        for (unsigned k = 0; k < count; ++k, at += 4) {
            uint32_t v;
            if (big)
                v = (uint32_t)at[0] << 24 | (uint32_t)at[1] << 16 | (uint32_t)at[2] << 8 | at[3];
            else
                memcpy(&v, at, 4);
            if (p.type == Type::Int32 && (int32_t)v < 0) v = UINT32_MAX;
            if (k == 0) first = v;
            if (k >= 2) {
                indices.push_back(first);
                indices.push_back(previous);
                indices.push_back(v);
                edges.push_back(FanEdges(k, count));
            }
            previous = v;
        }
    }
    values.Skip((size_t)(at - values.Here()));
    return true;
}

// Rows first .. last - 1 of an element, value by value: vertex rows into
// the mesh's arrays at their row, the faces' triangles onto `indices` and
// their polygon sides onto `edges`. False when the values run out or are no
// numbers.
bool ReadRows(const Element &e, Values &values, uint64_t first, uint64_t last, bool isVertex, ImportMesh &mesh,
              std::vector<uint32_t> &indices, std::vector<uint8_t> &edges) {
    for (uint64_t row = first; row < last; ++row) {
        float n[3] = {0, 0, 0}, uv[2] = {0, 0}, p[3] = {0, 0, 0};
        uint32_t rgba[4] = {255, 255, 255, 255};
        for (const Property &prop : e.properties) {
            double v;
            if (prop.countType != Type::None) {
                // Each entry takes at least one byte (two in text).
                if (!values.Read(prop.countType, v) || v < 0 || v > (double)values.Left()) return false;
                const uint64_t count = (uint64_t)v;
                uint32_t corner0 = 0, previous = 0;
                for (uint64_t k = 0; k < count; ++k) {
                    if (!values.Read(prop.type, v)) return false;
                    if (prop.use != Use::Corners) continue;
                    // Negative or too large indices name no point; the
                    // store leaves their triangles out.
                    const uint32_t index = v >= 0 && v < 4294967295.0 ? (uint32_t)v : UINT32_MAX;
                    if (k == 0) corner0 = index;
                    if (k >= 2) {
                        indices.insert(indices.end(), {corner0, previous, index});
                        edges.push_back(FanEdges(k, count));
                    }
                    previous = index;
                }
                continue;
            }
            if (!values.Read(prop.type, v)) return false;
            if (!isVertex) continue;
            TakeVertexValue(prop.use, prop.type, v, p, n, uv, rgba);
        }
        if (!isVertex) continue;
        memcpy(&mesh.positions[3 * row], p, 12);
        if (!mesh.normals.empty()) memcpy(&mesh.normals[3 * row], n, 12);
        if (!mesh.uvs.empty()) memcpy(&mesh.uvs[2 * row], uv, 8);  // v up from the image's bottom, as the store's
        if (!mesh.colours.empty()) mesh.colours[row] = rgba[3] << 24 | rgba[0] << 16 | rgba[1] << 8 | rgba[2];
    }
    return true;
}

// The rows of a large text element are read in pieces on several threads:
// the pieces start at the lines where rows would start if every row were
// one line, and each piece must read exactly its rows from exactly its
// bytes; then the result is the one reading them in turn gives. Any other
// file is read in turn.
bool ReadRowsInPieces(const Element &e, Values &values, bool isVertex, ImportMesh &mesh) {
    unsigned threads = std::thread::hardware_concurrency();
    threads = threads < 1 ? 1 : threads > 8 ? 8 : threads;
    if (values.Binary() || e.count < 20000 || values.Left() < ((size_t)2 << 20) || threads == 1)
        return ReadRows(e, values, 0, e.count, isVertex, mesh, mesh.indices, mesh.edges);
    // The rows start at the first value (a row read before may have left
    // the reader at the end of its line).
    values.Skip(
        (size_t)((const unsigned char *)formats::SkipBlanks((const char *)values.Here(), (const char *)values.End()) -
                 values.Here()));
    // Where each piece's first row would start, and where the last ends.
    std::vector<const unsigned char *> starts;
    std::vector<uint64_t> rows;
    const unsigned char *at = values.Here(), *end = values.End();
    const uint64_t each = (e.count + threads - 1) / threads;
    for (uint64_t row = 0; row < e.count; ++row) {
        if (row % each == 0) {
            starts.push_back(at);
            rows.push_back(row);
        }
        const unsigned char *line = (const unsigned char *)memchr(at, '\n', (size_t)(end - at));
        if (!line) {
            at = end;
            if (row + 1 < e.count) return ReadRows(e, values, 0, e.count, isVertex, mesh, mesh.indices, mesh.edges);
            break;
        }
        at = line + 1;
    }
    starts.push_back(at);
    rows.push_back(e.count);
    const size_t pieces = starts.size() - 1;
    std::vector<std::vector<uint32_t>> indices(pieces);
    std::vector<std::vector<uint8_t>> edges(pieces);
    std::vector<char> sound(pieces, 0);
    auto read = [&](size_t k) {
        Values piece(starts[k], starts[k + 1], Encoding::Ascii);
        sound[k] =
            ReadRows(e, piece, rows[k], rows[k + 1], isVertex, mesh, indices[k], edges[k]) &&
            formats::SkipBlanks((const char *)piece.Here(), (const char *)piece.End()) == (const char *)piece.End();
    };
    std::vector<std::thread> workers;
    try {
        for (size_t k = 1; k < pieces; ++k) workers.emplace_back(read, k);
    } catch (const std::system_error &) {
        for (std::thread &t : workers) t.join();
        return ReadRows(e, values, 0, e.count, isVertex, mesh, mesh.indices, mesh.edges);
    }
    read(0);
    for (std::thread &t : workers) t.join();
    bool all = true;
    for (char ok : sound) all = all && ok;
    if (!all) return ReadRows(e, values, 0, e.count, isVertex, mesh, mesh.indices, mesh.edges);
    for (const auto &part : indices) mesh.indices.insert(mesh.indices.end(), part.begin(), part.end());
    for (const auto &part : edges) mesh.edges.insert(mesh.edges.end(), part.begin(), part.end());
    values.Skip((size_t)(at - values.Here()));
    return true;
}

}  // namespace

bool ReadPLY(const char *path, const char *, ImportedModel &out, std::string &error) {
    formats::FileBytes file;
    if (!file.Open(path, "PLY", error)) return false;
    Header h;
    if (!ParseHeader(file, h, error)) return false;
    out.format = ModelFormat::PLY;
    out.up = h.up;
    Values values(file, h.dataStart, h.encoding);
    const std::string cut = "This PLY file is cut short";
    try {
        ImportMesh mesh;
        mesh.name = "PLY";
        bool haveNormals = false, haveColours = false, haveUvs = false;
        size_t points = 0;
        for (const Element &e : h.elements) {
            const size_t smallest = SmallestRow(e, h.encoding);
            // Counts beyond what the rest of the file can hold are refused
            // before anything is allocated for them.
            if (smallest && e.count > values.Left() / smallest) {
                error =
                    cut + ": its header names " + std::to_string(e.count) + " " + e.name.substr(0, 40) + " elements";
                return false;
            }
            // Rows of no values: nothing to read, however many the header names.
            if (e.properties.empty()) continue;
            const bool isVertex = e.name == "vertex" && points == 0 && mesh.positions.empty();
            const bool isFace = e.name == "face";
            bool fixed = values.Binary();
            for (const Property &p : e.properties) fixed = fixed && p.countType == Type::None;
            if (!isVertex && !isFace && fixed) {
                if (!values.Skip(smallest * e.count)) {
                    error = cut;
                    return false;
                }
                continue;
            }
            if (isVertex) {
                for (const Property &p : e.properties) {
                    haveNormals |= p.use == Use::NX;
                    haveColours |= p.use == Use::Red;
                    haveUvs |= p.use == Use::U;
                }
                points = e.count;
                ReserveHuge(mesh.positions, 3 * points);
                mesh.positions.resize(3 * points);
                if (haveNormals) ReserveHuge(mesh.normals, 3 * points), mesh.normals.resize(3 * points);
                if (haveColours) mesh.colours.resize(points);
                if (haveUvs) ReserveHuge(mesh.uvs, 2 * points), mesh.uvs.resize(2 * points);
            }
            if (isVertex && fixed) {
                ReadFixedVertices(e, values, h.encoding == Encoding::Big, mesh);
                continue;
            }
            if (isFace && values.Binary() &&
                ReadTriangleList(e, values, h.encoding == Encoding::Big, mesh.indices, mesh.edges)) {
                continue;
            }
            if (!isVertex && !isFace) {
                if (!ReadRows(e, values, 0, e.count, false, mesh, mesh.indices, mesh.edges)) {
                    error = cut;
                    return false;
                }
                continue;
            }
            if (!ReadRowsInPieces(e, values, isVertex, mesh)) {
                error = cut;
                return false;
            }
        }
        // Polygon sides only where some face is no triangle, and only when
        // every triangle has them.
        bool polygons = mesh.edges.size() == mesh.indices.size() / 3;
        if (polygons) {
            polygons = false;
            for (uint8_t sides : mesh.edges) polygons = polygons || sides != 7;
        }
        if (!polygons) std::vector<uint8_t>().swap(mesh.edges);
        ImportMaterial m;
        m.name = "PLY";
        if (haveColours) m.diffuse[0] = m.diffuse[1] = m.diffuse[2] = 1.0f;
        out.materials.push_back(m);
        mesh.material = 0;
        out.meshes.push_back(std::move(mesh));
    } catch (const std::bad_alloc &) {
        error = "No Memory";
        return false;
    }
    return true;
}
