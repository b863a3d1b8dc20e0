// Which format a model file is in, from its content rather than its name.
#include <string.h>

#include "model/import.h"

const char *ModelFormatName(ModelFormat format) {
    switch (format) {
    case ModelFormat::Max3DS: return "3ds";
    case ModelFormat::GLB: return "glb";
    case ModelFormat::GLTF: return "gltf";
    case ModelFormat::STLBinary:
    case ModelFormat::STLAscii: return "stl";
    case ModelFormat::PLY: return "ply";
    case ModelFormat::OBJ: return "obj";
    case ModelFormat::Unknown: break;
    }
    return "unknown";
}

namespace {

uint32_t U32(const unsigned char *b) {
    return (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
}

bool StartsWith(const unsigned char *head, size_t n, const char *word) {
    size_t k = strlen(word);
    return n >= k && memcmp(head, word, k) == 0;
}

// The first character that is not white space, or n.
size_t SkipBlank(const unsigned char *head, size_t n, size_t at) {
    while (at < n && (head[at] == ' ' || head[at] == '\t' || head[at] == '\r' || head[at] == '\n')) ++at;
    return at;
}

// OBJ: a text whose lines start with the statements of the format, with at
// least one `v` line among them (comments and blank lines anywhere).
bool LooksLikeOBJ(const unsigned char *head, size_t n) {
    static const char *const kStatements[] = {"v ", "vt ", "vn ", "vp ", "f ",      "o ",      "g ",   "s ",
                                              "l ", "p ",  "v\t", "f\t", "mtllib ", "usemtl ", "vt\t", "vn\t"};
    bool vertex = false;
    size_t at = 0;
    int lines = 0;
    while (at < n && lines < 64) {
        size_t end = at;
        while (end < n && head[end] != '\n') ++end;
        size_t s = at;
        while (s < end && (head[s] == ' ' || head[s] == '\t')) ++s;
        if (s < end && head[s] != '#' && head[s] != '\r') {
            bool known = false;
            for (const char *w : kStatements)
                if (StartsWith(head + s, end - s, w)) known = true;
            if (!known) {
                // A last line cut by the head's end may be any statement.
                if (end < n) return false;
                break;
            }
            if (head[s] == 'v' && (head[s + 1] == ' ' || head[s + 1] == '\t')) vertex = true;
        }
        for (size_t k = s; k < end; ++k)
            if (head[k] == 0) return false;  // no text
        at = end + 1;
        ++lines;
    }
    return vertex;
}

}  // namespace

ModelFormat DetectModelFormat(const unsigned char *head, size_t n, uint64_t fileSize) {
    if (n >= 6 && head[0] == 0x4D && head[1] == 0x4D) return ModelFormat::Max3DS;
    if (n >= 12 && StartsWith(head, n, "glTF") && U32(head + 4) == 2) return ModelFormat::GLB;
    // Binary STL: the header, the count and 50 bytes a triangle make the file,
    // whatever the header says (many exporters start it with "solid").
    if (n >= 84 && fileSize == 84 + 50 * (uint64_t)U32(head + 80)) return ModelFormat::STLBinary;
    if (StartsWith(head, n, "ply\n") || StartsWith(head, n, "ply\r\n")) return ModelFormat::PLY;
    size_t at = SkipBlank(head, n, 0);
    if (at < n && head[at] == '{') return ModelFormat::GLTF;
    if (StartsWith(head + at, n - at, "solid")) {
        // ASCII STL names its first facet soon after "solid"; a file that
        // does not is not taken for one.
        for (size_t k = at; k + 5 <= n; ++k)
            if (memcmp(head + k, "facet", 5) == 0 || memcmp(head + k, "endsolid", 8 <= n - k ? 8 : n - k) == 0)
                return ModelFormat::STLAscii;
        if (n < 512) return ModelFormat::STLAscii;
    }
    if (LooksLikeOBJ(head + at, n - at)) return ModelFormat::OBJ;
    return ModelFormat::Unknown;
}
