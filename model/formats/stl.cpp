// Reader of STL files, binary and ASCII. Facets are drawn flat (one normal
// each, hard edges), as STL viewers show them; corners at the same place
// are welded into shared points. Binary files may carry facet colours in
// the attribute word: Magics files say so with "COLOR=" in the header (its
// four bytes the default colour, bit 15 clear for a facet's own colour, red
// in the low bits), VisCAM and SolidView files by setting bit 15 on the
// facets that have a colour (blue in the low bits). The file's numbers are
// Z up.
#include <stdio.h>
#include <string.h>

#include <new>

#include "model/formats/common.h"
#include "model/import.h"

namespace {

constexpr size_t HeaderBytes = 80, FacetBytes = 50;

uint32_t U32(const unsigned char *b) {
    return (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
}

float F32(const unsigned char *b) {
    const uint32_t u = U32(b);
    float f;
    memcpy(&f, &u, 4);
    return f;
}

uint32_t Widen5(uint32_t v) { return (v << 3) | (v >> 2); }

// The material of an STL model: a light grey, or white when the facets
// carry their own colours.
ImportMaterial Surface(bool coloured) {
    ImportMaterial m;
    m.name = "STL";
    if (coloured) m.diffuse[0] = m.diffuse[1] = m.diffuse[2] = 1.0f;
    return m;
}

void Finish(formats::Welder &welder, std::vector<uint32_t> &indices, bool coloured, const std::string &name,
            ImportedModel &out) {
    ImportMesh mesh;
    mesh.name = name.empty() ? "STL" : name;
    mesh.material = 0;
    mesh.flat = true;
    mesh.positions = std::move(welder.positions);
    if (coloured) mesh.colours = std::move(welder.colours);
    mesh.indices = std::move(indices);
    out.materials.push_back(Surface(coloured));
    out.meshes.push_back(std::move(mesh));
    out.up = UpAxis::Z;
}

bool ReadBinary(const formats::FileBytes &file, ImportedModel &out, std::string &error) {
    if (file.size() < HeaderBytes + 4) {
        error = "This STL file is cut short";
        return false;
    }
    const uint64_t count = U32(file.data() + HeaderBytes);
    if (HeaderBytes + 4 + FacetBytes * count > file.size()) {
        error = "This STL file is cut short: its header names " + std::to_string(count) + " triangles";
        return false;
    }
    const unsigned char *facets = file.data() + HeaderBytes + 4;
    // Colours: Magics by its header, VisCAM by bit 15 of any facet.
    const std::string header((const char *)file.data(), HeaderBytes);
    const size_t colorAt = header.find("COLOR=");
    const bool magics = colorAt != std::string::npos && colorAt + 10 <= HeaderBytes;
    uint32_t fallback = 0xFFCCCCCCu;
    if (magics) {
        const unsigned char *c = file.data() + colorAt + 6;
        fallback = 0xFF000000u | (uint32_t)c[0] << 16 | (uint32_t)c[1] << 8 | c[2];
    }
    bool viscam = false;
    if (!magics)
        for (uint64_t t = 0; t < count && !viscam; ++t)
            viscam = (facets[FacetBytes * t + 48] | facets[FacetBytes * t + 49] << 8) & 0x8000;
    const bool coloured = magics || viscam;
    try {
        formats::Welder welder(3 * (size_t)count);
        std::vector<uint32_t> indices(3 * (size_t)count);
        for (uint64_t t = 0; t < count; ++t) {
            const unsigned char *f = facets + FacetBytes * t;
            uint32_t colour = 0xFFFFFFFFu;
            if (coloured) {
                const uint32_t a = (uint32_t)(f[48] | f[49] << 8);
                if (magics) {
                    colour = a & 0x8000
                                 ? fallback
                                 : 0xFF000000u | Widen5(a & 31) << 16 | Widen5(a >> 5 & 31) << 8 | Widen5(a >> 10 & 31);
                } else {
                    colour = a & 0x8000
                                 ? 0xFF000000u | Widen5(a >> 10 & 31) << 16 | Widen5(a >> 5 & 31) << 8 | Widen5(a & 31)
                                 : fallback;
                }
            }
            for (int k = 0; k < 3; ++k) {
                const float p[3] = {F32(f + 12 + 12 * k), F32(f + 16 + 12 * k), F32(f + 20 + 12 * k)};
                indices[3 * t + (size_t)k] = welder.Add(p, colour);
            }
        }
        std::string name = header.substr(0, header.find('\0'));
        if (name.compare(0, 5, "solid") == 0) name = name.substr(5);
        while (!name.empty() && (name[0] == ' ' || name[0] == '\t')) name.erase(0, 1);
        const size_t cut = name.find_first_of(" \t\r\n");
        Finish(welder, indices, coloured, name.substr(0, cut == std::string::npos ? name.size() : cut), out);
    } catch (const std::bad_alloc &) {
        error = "No Memory";
        return false;
    }
    return true;
}

// The line number of `at`, for messages.
int LineOf(const char *begin, const char *at) {
    int line = 1;
    for (const char *p = begin; p < at; ++p) line += *p == '\n';
    return line;
}

bool Word(const char *at, const char *end, const char *word) {
    const size_t n = strlen(word);
    return (size_t)(end - at) == n && memcmp(at, word, n) == 0;
}

bool ReadAscii(const formats::FileBytes &file, ImportedModel &out, std::string &error) {
    const char *begin = (const char *)file.data(), *end = begin + file.size();
    try {
        // A vertex line takes at least 13 bytes ("vertex 0 0 0\n"): the
        // table is sized from the file, never from what it claims.
        formats::Welder welder(file.size() / 40 + 16);
        std::vector<uint32_t> indices, loop;
        std::string name;
        const char *at = begin;
        bool first = true;
        while (true) {
            at = formats::SkipBlanks(at, end);
            if (at >= end) break;
            const char *w = formats::WordEnd(at, end);
            if (first && Word(at, w, "solid")) {
                // The name is the rest of the line.
                const char *line = w;
                while (line < end && *line != '\n') ++line;
                const char *n = formats::SkipBlanks(w, line);
                name.assign(n, formats::WordEnd(n, line));
                first = false;
                at = line;
                continue;
            }
            first = false;
            if (Word(at, w, "vertex")) {
                float p[3];
                at = w;
                for (float &v : p)
                    if (!formats::ParseFloat(at, end, v)) {
                        error = "This STL file is damaged: a vertex without three numbers at line " +
                                std::to_string(LineOf(begin, at));
                        return false;
                    }
                loop.push_back(welder.Add(p, 0xFFFFFFFFu));
                continue;
            }
            if (Word(at, w, "endloop") || Word(at, w, "endfacet")) {
                // A loop of more than three corners is a fan.
                for (size_t k = 2; k < loop.size(); ++k) indices.insert(indices.end(), {loop[0], loop[k - 1], loop[k]});
                loop.clear();
            } else if (Word(at, w, "facet")) {
                // "facet normal nx ny nz": the file's normal is not used.
                const char *n = formats::SkipBlanks(w, end);
                const char *ne = formats::WordEnd(n, end);
                if (Word(n, ne, "normal")) {
                    w = ne;
                    float v;
                    for (int k = 0; k < 3 && formats::ParseFloat(w, end, v); ++k) {
                    }
                }
            } else if (Word(at, w, "solid") || Word(at, w, "endsolid")) {
                while (w < end && *w != '\n') ++w;  // the name
            } else if (!Word(at, w, "outer") && !Word(at, w, "loop")) {
                error = "This STL file is damaged: \"" + std::string(at, (size_t)std::min<ptrdiff_t>(w - at, 40)) +
                        "\" at line " + std::to_string(LineOf(begin, at));
                return false;
            }
            at = w;
        }
        for (size_t k = 2; k < loop.size(); ++k) indices.insert(indices.end(), {loop[0], loop[k - 1], loop[k]});
        Finish(welder, indices, false, name, out);
    } catch (const std::bad_alloc &) {
        error = "No Memory";
        return false;
    }
    return true;
}

}  // namespace

bool ReadSTL(const char *path, const char *, ImportedModel &out, std::string &error) {
    formats::FileBytes file;
    if (!file.Open(path, "STL", error)) return false;
    const ModelFormat format = DetectModelFormat(file.data(), std::min<size_t>(file.size(), 512), file.size());
    out.format = format;
    if (format == ModelFormat::STLBinary) return ReadBinary(file, out, error);
    if (format == ModelFormat::STLAscii) return ReadAscii(file, out, error);
    error = "This is not an STL file";
    return false;
}
