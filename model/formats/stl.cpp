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

#include <algorithm>
#include <functional>
#include <new>
#include <system_error>
#include <thread>

#include "model/formats/common.h"
#include "model/import.h"
#include "model/vertices.h"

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

// The model of loose triangles: the store welds their corners.
void Finish(std::vector<float> &corners, std::vector<uint32_t> &faceColours, const std::string &name,
            ImportedModel &out) {
    ImportMesh mesh;
    mesh.name = name.empty() ? "STL" : name;
    mesh.material = 0;
    mesh.flat = true;
    const bool coloured = !faceColours.empty();
    mesh.corners = std::move(corners);
    mesh.faceColours = std::move(faceColours);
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
        std::vector<float> corners;
        ReserveHuge(corners, 9 * (size_t)count);
        corners.resize(9 * (size_t)count);
        std::vector<uint32_t> faceColours(coloured ? (size_t)count : 0);
        // In runs on several threads: each facet's nine numbers and colour.
        const size_t runs = count < 50000 ? 1 : 4 * (size_t)StepThreads();
        const size_t perRun = ((size_t)count + runs - 1) / runs;
        RunJobs(runs, runs == 1 ? 1 : StepThreads(), [&](size_t r) {
            const size_t from = std::min((size_t)count, r * perRun), to = std::min((size_t)count, from + perRun);
            for (size_t t = from; t < to; ++t) {
                const unsigned char *f = facets + FacetBytes * t;
                if (coloured) {
                    const uint32_t a = (uint32_t)(f[48] | f[49] << 8);
                    uint32_t colour;
                    if (magics) {
                        colour = a & 0x8000 ? fallback
                                            : 0xFF000000u | Widen5(a & 31) << 16 | Widen5(a >> 5 & 31) << 8 |
                                                  Widen5(a >> 10 & 31);
                    } else {
                        colour = a & 0x8000 ? 0xFF000000u | Widen5(a >> 10 & 31) << 16 | Widen5(a >> 5 & 31) << 8 |
                                                  Widen5(a & 31)
                                            : fallback;
                    }
                    faceColours[t] = colour;
                }
                float *c = &corners[9 * t];
                for (int k = 0; k < 9; ++k) c[k] = F32(f + 12 + 4 * k);
            }
        });
        std::string name = header.substr(0, header.find('\0'));
        if (name.compare(0, 5, "solid") == 0) name = name.substr(5);
        while (!name.empty() && (name[0] == ' ' || name[0] == '\t')) name.erase(0, 1);
        const size_t cut = name.find_first_of(" \t\r\n");
        Finish(corners, faceColours, name.substr(0, cut == std::string::npos ? name.size() : cut), out);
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

// One piece of an ASCII file, parsed on its own: its triangles' corners as
// positions (nine numbers a triangle), and where it found a fault.
struct AsciiPiece {
    const char *from, *to;
    bool first;  // the file's start: a leading "solid" line names the model
    std::vector<float> corners;
    std::string name;
    const char *fault = nullptr;  // where the first fault is, or null
    std::string faultText;        // its message, without the line
};

void ParsePiece(AsciiPiece &piece) {
    const char *at = piece.from, *end = piece.to;
    std::vector<float> loop;
    bool first = piece.first;
    auto closeLoop = [&]() {
        // A loop of more than three corners is a fan.
        const size_t n = loop.size() / 3;
        auto corner = [&](size_t k) { piece.corners.insert(piece.corners.end(), &loop[3 * k], &loop[3 * k] + 3); };
        for (size_t k = 2; k < n; ++k) {
            corner(0);
            corner(k - 1);
            corner(k);
        }
        loop.clear();
    };
    while (true) {
        at = formats::SkipBlanks(at, end);
        if (at >= end) break;
        const char *w = formats::WordEnd(at, end);
        if (first && Word(at, w, "solid")) {
            // The name is the rest of the line.
            const char *line = w;
            while (line < end && *line != '\n') ++line;
            const char *n = formats::SkipBlanks(w, line);
            piece.name.assign(n, formats::WordEnd(n, line));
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
                    piece.fault = at;
                    piece.faultText = "a vertex without three numbers";
                    return;
                }
            loop.insert(loop.end(), p, p + 3);
            continue;
        }
        if (Word(at, w, "endloop") || Word(at, w, "endfacet")) {
            closeLoop();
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
            piece.fault = at;
            piece.faultText = "\"" + std::string(at, (size_t)std::min<ptrdiff_t>(w - at, 40)) + "\"";
            return;
        }
        at = w;
    }
    closeLoop();
}

// Where a piece may end after `at`: just behind the next "endfacet".
const char *PieceEnd(const char *at, const char *end) {
    static const char word[] = "endfacet";
    const size_t n = sizeof word - 1;
    while (at + n <= end) {
        const char *hit = (const char *)memchr(at, 'e', (size_t)(end - at));
        if (!hit || hit + n > end) break;
        if (memcmp(hit, word, n) == 0 && (hit + n == end || formats::IsBlank((unsigned char)hit[n]))) return hit + n;
        at = hit + 1;
    }
    return end;
}

bool ReadAscii(const formats::FileBytes &file, ImportedModel &out, std::string &error) {
    const char *begin = (const char *)file.data(), *end = begin + file.size();
    try {
        // Large files are parsed in pieces on several threads, each piece
        // ending behind an "endfacet"; the corners are then welded in order.
        unsigned threads = std::thread::hardware_concurrency();
        threads = threads < 1 ? 1 : threads > 8 ? 8 : threads;
        if (file.size() < ((size_t)4 << 20)) threads = 1;
        std::vector<AsciiPiece> pieces;
        const char *at = begin;
        for (unsigned k = 0; k < threads && at < end; ++k) {
            const char *to = k + 1 == threads ? end : PieceEnd(begin + file.size() / threads * (k + 1), end);
            if (to < at) to = at;
            pieces.push_back(AsciiPiece{at, to, k == 0, {}, {}, nullptr, {}});
            at = to;
        }
        std::vector<std::thread> workers;
        for (size_t k = 1; k < pieces.size(); ++k) workers.emplace_back(ParsePiece, std::ref(pieces[k]));
        if (!pieces.empty()) ParsePiece(pieces[0]);
        for (std::thread &t : workers) t.join();
        size_t corners = 0;
        for (const AsciiPiece &p : pieces) {
            if (p.fault) {
                error =
                    "This STL file is damaged: " + p.faultText + " at line " + std::to_string(LineOf(begin, p.fault));
                return false;
            }
            corners += p.corners.size() / 3;
        }
        // The pieces' corners in one array, each piece copied on its thread.
        std::vector<float> all;
        ReserveHuge(all, 3 * corners);
        all.resize(3 * corners);
        std::vector<size_t> offset(pieces.size() + 1, 0);
        for (size_t k = 0; k < pieces.size(); ++k) offset[k + 1] = offset[k] + pieces[k].corners.size();
        RunJobs(pieces.size(), (unsigned)pieces.size(), [&](size_t k) {
            if (!pieces[k].corners.empty())
                memcpy(&all[offset[k]], pieces[k].corners.data(), 4 * pieces[k].corners.size());
            std::vector<float>().swap(pieces[k].corners);
        });
        std::vector<uint32_t> noColours;
        Finish(all, noColours, pieces.empty() ? std::string() : pieces[0].name, out);
    } catch (const std::bad_alloc &) {
        error = "No Memory";
        return false;
    } catch (const std::system_error &) {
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
