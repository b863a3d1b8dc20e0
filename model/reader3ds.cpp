// The 3DS reader. It walks the top level to MDATA, notes the offsets of the
// mesh objects and materials among MDATA's children, then reads each of them.
// Every walk is bounded (a count, a chunk end, the end of the file), and the
// finished objects are checked so that every point and face number in the
// store is inside its block, whatever the file held.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "model/model.h"

namespace {

constexpr uint16_t IdMasterScale = 0x0100;
constexpr uint16_t IdMain = 0x4D4D, IdMdata = 0x3D3D, IdObject = 0x4000, IdMesh = 0x4100, IdPoints = 0x4110,
                   IdFaces = 0x4120, IdGroup = 0x4130, IdMapping = 0x4140, IdSmoothing = 0x4150, IdMatrix = 0x4160,
                   IdMaterial = 0xAFFF, IdMatName = 0xA000, IdAmbient = 0xA010, IdDiffuse = 0xA020, IdSpecular = 0xA030,
                   IdShininess = 0xA040, IdTransparency = 0xA050, IdShading = 0xA100, IdTextureMap = 0xA200,
                   IdOpacityMap = 0xA210, IdColourFloat = 0x0010, IdColourByte = 0x0011, IdPercentInt = 0x0030,
                   IdPercentFloat = 0x0031, IdTwoSided = 0xA081, IdMapFile = 0xA300, IdMapUScale = 0xA354,
                   IdMapVScale = 0xA356, IdMapUOffset = 0xA358, IdMapVOffset = 0xA35A;

// The shininess strength, which scales the specular colour.
constexpr uint16_t IdShinStrength = 0xA041;

constexpr int HeaderSize = 6;
constexpr int MaxObjectNameBytes = 65536;  // a longer name (or none ended) makes no object
constexpr size_t ObjectNameRoom = sizeof(MeshObject::szName) - 1;

struct ChunkHeader {
    uint16_t id;
    uint32_t length;
};

struct Reader {
    FILE *file;
    long long mainEnd;  // the main chunk's end, clipped to the end of the file
    long long meshOffset[MaxObjects];
    long long objectEnd[MaxObjects];  // end of the object chunk that holds each mesh
    long long materialOffset[MaxChunks];
    long long materialEnd[MaxChunks];
    // Smoothing-group mask of every face of each object, while the file is
    // read; empty for an object without them.
    std::vector<uint32_t> smoothing[MaxObjects];
};

// A chunk ends where its length says, but never past the chunk that holds it:
// a length that overstates it cannot make a walk cover its neighbours.
long long ChunkEnd(long long at, uint32_t length, long long parentEnd) {
    long long end = at + (long long)length;
    return end < parentEnd ? end : parentEnd;
}

// How many records of `size` bytes fit between `from` and `end`: a declared
// count is cut to this before anything is allocated for it.
size_t RecordsThatFit(long long from, long long end, size_t size) {
    return end > from ? (size_t)((end - from) / (long long)size) : 0;
}

bool Seek(FILE *f, long long offset) { return offset >= 0 && fseeko(f, (off_t)offset, SEEK_SET) == 0; }

uint16_t U16(const unsigned char *b) { return (uint16_t)(b[0] | b[1] << 8); }

bool ReadU16(FILE *f, uint16_t *value) {
    unsigned char b[2];
    if (fread(b, 1, 2, f) != 2) return false;
    *value = U16(b);
    return true;
}

bool ReadHeader(FILE *f, long long offset, ChunkHeader *h) {
    unsigned char b[HeaderSize];
    if (!Seek(f, offset) || fread(b, 1, HeaderSize, f) != HeaderSize) return false;
    h->id = U16(b);
    h->length = (uint32_t)b[2] | (uint32_t)b[3] << 8 | (uint32_t)b[4] << 16 | (uint32_t)b[5] << 24;
    return true;
}

bool ReadHeaderHere(FILE *f, ChunkHeader *h) {
    unsigned char b[HeaderSize];
    if (fread(b, 1, HeaderSize, f) != HeaderSize) return false;
    h->id = U16(b);
    h->length = (uint32_t)b[2] | (uint32_t)b[3] << 8 | (uint32_t)b[4] << 16 | (uint32_t)b[5] << 24;
    return true;
}

// Reads a name one byte at a time, at most `limit` bytes, stopping after the
// NUL; `out` has room for limit + 1 bytes. Returns the bytes consumed (the
// NUL included), or -1 when the file ended first. *ended tells whether the
// NUL came within the limit. The text in `out` is always terminated.
int ReadName(FILE *f, char *out, int limit, bool sanitise, bool *ended = nullptr) {
    if (ended) *ended = false;
    for (int n = 0; n < limit; ++n) {
        int c = fgetc(f);
        if (c == EOF) {
            out[n] = 0;
            return -1;
        }
        if (c == 0) {
            out[n] = 0;
            if (ended) *ended = true;
            return n + 1;
        }
        signed char s = (signed char)c;  // bytes from 0x80 up count as below 0x30
        out[n] = sanitise && (s < 0x30 || s > 0x7A) ? '_' : (char)c;
    }
    out[limit] = 0;
    return limit;
}

// The file is little-endian; so is every host we build for, which lets the
// bulk arrays go straight into their blocks. Elsewhere they are converted.
constexpr bool HostIsLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

// Reads up to `count` records of `size` bytes; returns how many came in full.
size_t ReadRecords(FILE *f, void *to, size_t size, size_t count) { return count ? fread(to, size, count, f) : 0; }

// NaN and infinity are no coordinates or colours: they become 0, so that
// nothing downstream turns them into integers. Returns how many there were.
size_t ClearNonFinite(float *v, size_t count) {
    size_t cleared = 0;
    for (size_t k = 0; k < count; ++k) {
        uint32_t bits;
        memcpy(&bits, &v[k], 4);
        if ((bits & 0x7F800000u) == 0x7F800000u) {
            v[k] = 0;
            ++cleared;
        }
    }
    return cleared;
}

void LogNonFinite(int object, const char *what) {
    char line[120];
    snprintf(line, sizeof line, "Load3DSFile: object %d: %s that are not numbers set to 0\n", object, what);
    ModelLog(line);
}

// Blocks that the file fills are not zeroed first; what lies past the data
// read is zeroed where a later step can reach it.
void *Allocate(size_t bytes, bool zero = false) { return ModelAllocate(bytes, zero ? 1 : 0); }

void Fail(FILE *file, const char *text) {
    if (file) fclose(file);
    snprintf(Model.szLoadError, sizeof Model.szLoadError, "%s", text);
}

// The chunk types that appear as little-endian floats in the file.
float FloatAt(const unsigned char *b) {
    uint32_t u = (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
    float v;
    memcpy(&v, &u, 4);
    return v;
}

// Drops faces that name a point the object does not have and group entries
// that name a face it does not have, so that the later steps can index the
// blocks with the numbers they find.
void CheckObject(int i, std::vector<uint32_t> &masks) {
    MeshObject &o = Model.Objects[i];
    if (!o.pPoints) o.nVertices = 0;  // a mapping chunk alone brings no points
    if (!o.pFaces) o.nFaces = 0;
    int kept = 0;
    bool dropped = false;
    for (int j = 0; j < o.nFaces; ++j) {
        const MeshFace &f = o.pFaces[j];
        if (f.wA < o.nVertices && f.wB < o.nVertices && f.wC < o.nVertices) {
            ++kept;
        } else {
            dropped = true;
            break;
        }
    }
    if (dropped) {
        // Renumber the faces that stay; groups follow the new numbers.
        int *renumber = (int *)malloc(sizeof(int) * (size_t)o.nFaces);
        kept = 0;
        for (int j = 0; j < o.nFaces; ++j) {
            const MeshFace f = o.pFaces[j];
            bool good = f.wA < o.nVertices && f.wB < o.nVertices && f.wC < o.nVertices;
            if (renumber) renumber[j] = good ? kept : -1;
            if (good && !masks.empty()) masks[(size_t)kept] = masks[(size_t)j];
            if (good) o.pFaces[kept++] = f;
        }
        if (!masks.empty()) masks.resize((size_t)kept);
        for (int g = 0; g < MaxGroups; ++g) {
            MaterialGroup &group = o.Groups[g];
            int out = 0;
            for (int l = 0; l < group.nFaces && group.pFaceList; ++l) {
                int f = group.pFaceList[l];
                int to = renumber ? (f < o.nFaces ? renumber[f] : -1) : (f < kept ? f : -1);
                if (to >= 0) group.pFaceList[out++] = (uint16_t)to;
            }
            group.nFaces = out;
        }
        free(renumber);
        char line[120];
        snprintf(line, sizeof line, "Load3DSFile: object %d: %d faces name missing points, dropped\n", i,
                 o.nFaces - kept);
        ModelLog(line);
        o.nFaces = kept;
    } else {
        for (int g = 0; g < MaxGroups; ++g) {
            MaterialGroup &group = o.Groups[g];
            int out = 0;
            for (int l = 0; l < group.nFaces && group.pFaceList; ++l)
                if (group.pFaceList[l] < o.nFaces) group.pFaceList[out++] = group.pFaceList[l];
            if (!group.pFaceList) out = 0;
            group.nFaces = out;
        }
    }
    if (masks.size() != (size_t)o.nFaces) masks.clear();
    DrawLists[i].nTriangles = o.nFaces;
}

// A smoothing-group chunk at `at`: one mask per face. A chunk too short for
// every face gives no groups at all.
void ReadSmoothing(FILE *f, int i, long long at, long long end, std::vector<uint32_t> &masks) {
    const size_t faces = (size_t)Model.Objects[i].nFaces;
    masks.clear();
    if (RecordsThatFit(at + HeaderSize, end, 4) < faces) return;
    std::vector<uint32_t> read(faces);
    if (ReadRecords(f, read.data(), 4, faces) != faces) return;
    if (!HostIsLittleEndian)
        for (uint32_t &m : read) {
            const unsigned char *b = (const unsigned char *)&m;
            m = (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
        }
    masks.swap(read);
}

// Reads the chunks that follow the face records, up to `end`: the
// face-material groups (one list after the other, until they have named as
// many faces as the object has) and the smoothing groups.
void ReadFaceChunks(FILE *f, int i, long long end, std::vector<uint32_t> &masks) {
    MeshObject &o = Model.Objects[i];
    long long total = 0;
    for (;;) {
        long long at = ftello(f);
        ChunkHeader h;
        if (at < 0 || at + HeaderSize > end || !ReadHeaderHere(f, &h)) return;
        if (h.id != IdGroup || total >= o.nFaces) {
            if (h.length < HeaderSize) return;
            const long long chunkEnd = ChunkEnd(at, h.length, end);
            if (h.id == IdSmoothing) ReadSmoothing(f, i, at, chunkEnd, masks);
            if (!Seek(f, chunkEnd)) return;
            continue;
        }
        int g = o.nGroups;
        char dropName[20];
        char *name = g < MaxGroups ? o.Groups[g].szMaterialName : dropName;
        if (ReadName(f, name, 16, true) < 0) {
            if (g < MaxGroups) memset(name, 0, 20);
            return;
        }
        uint16_t count;
        if (!ReadU16(f, &count)) {
            if (g < MaxGroups) memset(name, 0, 20);
            return;
        }
        long long list = ftello(f);
        if (list < 0) return;
        size_t fits = RecordsThatFit(list, end, 2);
        bool cut = count > fits;
        if (cut) count = (uint16_t)fits;
        if (g < MaxGroups) {
            MaterialGroup &group = o.Groups[g];
            group.pFaceList = (uint16_t *)ModelAllocateApart(2 * (size_t)count, 0);
            if (!group.pFaceList) {
                group.nFaces = 0;
                o.nGroups = 1;  // drawn unsplit
                return;
            }
            size_t got = ReadRecords(f, group.pFaceList, 2, count);
            if (!HostIsLittleEndian)
                for (size_t l = 0; l < got; ++l) group.pFaceList[l] = U16((unsigned char *)&group.pFaceList[l]);
            group.nFaces = (int)got;
            o.nGroups = g + 1;
            if (g == 0) memcpy(DrawLists[i].szMaterialName, group.szMaterialName, 20);
            if (got < count) return;
        } else if (!Seek(f, list + 2LL * count)) {
            return;
        }
        if (cut) return;  // the faces chunk ends inside this list
        total += count;
    }
}

// Gives the point-indexed blocks of o room for `to` points instead of
// `from`: the points, normals and mapping beyond `from` read as zero.
// False when there is no memory for it; o keeps its old blocks then.
bool GrowPointBlocks(MeshObject &o, int from, int to) {
    float *points = (float *)Allocate(12 * (size_t)to, true);
    float *normals = (float *)Allocate(12 * (size_t)to, true);
    float *mapping = (float *)ModelAllocateApart(8 * (size_t)to, 1);
    if (!points || !normals || !mapping) {
        ModelFree(mapping);
        ModelFree(normals);
        ModelFree(points);
        return false;
    }
    memcpy(points, o.pPoints, 12 * (size_t)from);
    memcpy(normals, o.pNormals, 12 * (size_t)from);
    memcpy(mapping, o.pMapping, 8 * (size_t)from);
    ModelFree(o.pMapping);
    ModelFree(o.pNormals);
    ModelFree(o.pPoints);
    o.pPoints = points;
    o.pNormals = normals;
    o.pMapping = mapping;
    return true;
}

// Reads one mesh chunk into object i. Returns false after "No Memory".
// *pointsRead: the points the last points chunk brought.
bool ReadMeshChunks(Reader &r, int i, size_t *pointsRead) {
    FILE *f = r.file;
    MeshObject &o = Model.Objects[i];
    ChunkHeader mesh;
    if (!ReadHeader(f, r.meshOffset[i], &mesh) || mesh.id != IdMesh) return true;
    long long end = ChunkEnd(r.meshOffset[i], mesh.length, r.objectEnd[i]);
    o.bHasMapping = 0;
    long long at = r.meshOffset[i] + HeaderSize;
    int room = 0;  // points each point-indexed block has room for
    int held = 0;  // points the blocks hold now: room is given when asked for
    while (at < end) {
        ChunkHeader h;
        if (!ReadHeader(f, at, &h) || h.length < HeaderSize) break;
        long long chunkEnd = ChunkEnd(at, h.length, end);
        long long data = at + HeaderSize + 2;  // behind the u16 count of an array chunk
        uint16_t n;
        switch (h.id) {
        case IdPoints: {
            if (!ReadU16(f, &n)) break;
            n = (uint16_t)std::min<size_t>(n, RecordsThatFit(data, chunkEnd, 12));
            // A second points chunk replaces the first; freed last block
            // first, so that the blocks' room is taken again.
            ModelFree(o.pMapping);
            ModelFree(o.pNormals);
            ModelFree(o.pPoints);
            *pointsRead = 0;
            o.bHasMapping = 0;
            // Blocks for the points the chunk declares; the room beyond them
            // is given only to an object whose mapping asks for it.
            o.pPoints = (float *)Allocate(12 * (size_t)n);
            o.pNormals = (float *)Allocate(12 * (size_t)n, true);
            o.pMapping = (float *)ModelAllocateApart(8 * (size_t)n, 0);
            o.nVertices = n;
            if (!o.pPoints || !o.pNormals || !o.pMapping) {
                ModelFree(o.pMapping);
                ModelFree(o.pNormals);
                ModelFree(o.pPoints);
                o.pPoints = o.pNormals = o.pMapping = nullptr;
                o.nVertices = 0;
                room = 0;
                return false;
            }
            room = n + PointRoom;
            held = n;
            size_t got = ReadRecords(f, o.pPoints, 12, n);
            o.nVertices = (int)got;
            *pointsRead = got;
            float *p = o.pPoints;
            if (!HostIsLittleEndian)
                for (size_t k = 0; k < 3 * got; ++k) p[k] = FloatAt((unsigned char *)&p[k]);
            for (size_t k = 0; k < got; ++k, p += 3) {
                float y = p[1];  // the file's (x, y, z) is kept as (x, z, y)
                p[1] = p[2];
                p[2] = y;
            }
            if (ClearNonFinite(o.pPoints, 3 * got)) LogNonFinite(i, "points");
            break;
        }
        case IdFaces: {
            if (!ReadU16(f, &n)) break;
            n = (uint16_t)std::min<size_t>(n, RecordsThatFit(data, chunkEnd, 8));
            ModelFree(o.pFaces);
            for (MaterialGroup &g : o.Groups) {
                ModelFree(g.pFaceList);
                memset(&g, 0, sizeof g);
            }
            memset(DrawLists[i].szMaterialName, 0, sizeof DrawLists[i].szMaterialName);
            o.nGroups = 0;
            o.nFaces = n;
            DrawLists[i].nTriangles = n;
            r.smoothing[i].clear();
            o.pFaces = (MeshFace *)Allocate(8 * (size_t)n);
            if (!o.pFaces) {
                o.nFaces = 0;
                DrawLists[i].nTriangles = 0;
                return false;
            }
            size_t got = ReadRecords(f, o.pFaces, 8, n);
            if (!HostIsLittleEndian)
                for (size_t k = 0; k < got; ++k) {
                    unsigned char *b = (unsigned char *)&o.pFaces[k];
                    o.pFaces[k] = MeshFace{U16(b), U16(b + 2), U16(b + 4), U16(b + 6)};
                }
            o.nFaces = (int)got;
            DrawLists[i].nTriangles = (int)got;
            if (got == n && n > 0) ReadFaceChunks(f, i, chunkEnd, r.smoothing[i]);
            break;
        }
        case IdMapping: {
            if (!ReadU16(f, &n)) break;
            if (!o.pMapping) break;  // no points chunk before it: no block to fill
            n = (uint16_t)std::min<size_t>(n, RecordsThatFit(data, chunkEnd, 8));
            // More coordinates than the block has room for are left unread.
            size_t want = n < room ? n : (size_t)room;
            if ((int)want > held) {
                if (!GrowPointBlocks(o, held, (int)want)) return false;
                held = (int)want;
            }
            size_t got = ReadRecords(f, o.pMapping, 8, want);
            float *uv = o.pMapping;
            if (!HostIsLittleEndian)
                for (size_t k = 0; k < 2 * got; ++k) uv[k] = FloatAt((unsigned char *)&uv[k]);
            if (ClearNonFinite(uv, 2 * got)) LogNonFinite(i, "mapping coordinates");
            o.bHasMapping = 1;
            if ((int)got < o.nVertices) {
                // Points without coordinates keep their place, at (0, 0).
                memset(o.pMapping + 2 * got, 0, 8 * ((size_t)o.nVertices - got));
                char line[120];
                snprintf(line, sizeof line,
                         "Load3DSFile: object %d: %zu mapping coordinates for %d points, the rest 0\n", i, got,
                         o.nVertices);
                ModelLog(line);
            } else {
                o.nVertices = (int)got;
            }
            break;
        }
        case IdMatrix: {
            unsigned char b[48];
            if (fread(b, 1, 48, f) != 48) break;
            float v[12];
            for (int k = 0; k < 12; ++k) v[k] = FloatAt(b + 4 * k);
            // Room for twelve of the longest %f texts (-FLT_MAX has 47
            // characters), so that no value cuts the line short.
            char line[12 * 48 + 16];
            snprintf(line, sizeof line, "\n%f,%f,%f\n%f,%f,%f\n%f,%f,%f\n%f,%f,%f\n", v[0], v[1], v[2], v[3], v[4],
                     v[5], v[6], v[7], v[8], v[9], v[10], v[11]);
            ModelLog(line);
            break;
        }
        default: break;
        }
        at = chunkEnd;
    }
    return true;
}

bool ReadMesh(Reader &r, int i) {
    size_t pointsRead = 0;
    bool ok = ReadMeshChunks(r, i, &pointsRead);
    // A mapping chunk may raise the count into the blocks' room: those
    // points are at the origin. Nothing else of the room is ever read.
    MeshObject &o = Model.Objects[i];
    if (o.pPoints && (size_t)o.nVertices > pointsRead)
        memset(o.pPoints + 3 * pointsRead, 0, 12 * ((size_t)o.nVertices - pointsRead));
    // Points no face uses are never drawn, framed or lit: a file may declare
    // far more of them than it holds (a sparse file reads as zeros), so their
    // part of the blocks goes back to the kernel.
    if (o.pPoints) {
        const size_t used = (size_t)UsedPointCount(o), count = (size_t)o.nVertices;
        ModelReleaseTail(o.pPoints, 12 * used, 12 * count);
        ModelReleaseTail(o.pNormals, 12 * used, 12 * count);
        ModelReleaseTail(o.pMapping, 8 * used, 8 * count);
    }
    return ok;
}

void ReadColour(FILE *f, float *rgb) {
    ChunkHeader h;
    if (!ReadHeaderHere(f, &h)) return;
    unsigned char b[12];
    if (h.id == IdColourByte) {
        if (fread(b, 1, 3, f) != 3) return;
        for (int k = 0; k < 3; ++k) rgb[k] = (float)(b[k] * (1.0 / 255.0));
    } else if (h.id == IdColourFloat) {
        if (fread(b, 1, 12, f) != 12) return;
        for (int k = 0; k < 3; ++k) rgb[k] = FloatAt(b + 4 * k);
        ClearNonFinite(rgb, 3);
    }
}

void ReadPercent(FILE *f, float *value, double factor) {
    ChunkHeader h;
    if (!ReadHeaderHere(f, &h)) return;
    unsigned char b[4];
    if (h.id == IdPercentInt) {
        if (fread(b, 1, 2, f) != 2) return;
        *value = (float)((int16_t)U16(b) * factor);
    } else if (h.id == IdPercentFloat) {
        if (fread(b, 1, 4, f) != 4) return;
        *value = FloatAt(b);
        ClearNonFinite(value, 1);
    }
}

// A map chunk (texture or opacity) from `at` to `end`: its sub-chunks are
// walked by their headers, so the file name is found whatever amount chunk
// (integer or float) or other chunks come before it. The tiling chunks are
// kept when `mat` is given (the texture map's tiling moves the coordinates).
void ReadMap(FILE *f, long long at, long long end, char *name, MaterialRecord *mat) {
    at += HeaderSize;
    while (at + HeaderSize <= end) {
        ChunkHeader h;
        if (!ReadHeader(f, at, &h) || h.length < HeaderSize) break;
        const long long chunkEnd = h.length > end - at ? end : at + h.length;
        unsigned char b[4];
        float *tiling = nullptr;
        if (mat) {
            switch (h.id) {
            case IdMapUScale: tiling = &mat->fUScale; break;
            case IdMapVScale: tiling = &mat->fVScale; break;
            case IdMapUOffset: tiling = &mat->fUOffset; break;
            case IdMapVOffset: tiling = &mat->fVOffset; break;
            default: break;
            }
        }
        if (h.id == IdMapFile) {
            ReadName(f, name, 20, false);
        } else if (tiling && chunkEnd - at >= HeaderSize + 4 && fread(b, 1, 4, f) == 4) {
            float v = FloatAt(b);
            ClearNonFinite(&v, 1);
            // A zero scale would squeeze the whole texture into one texel row.
            if (v != 0.0f || tiling == &mat->fUOffset || tiling == &mat->fVOffset) *tiling = v;
        }
        at = chunkEnd;
    }
}

void ReadMaterial(Reader &r, int m) {
    FILE *f = r.file;
    MaterialRecord &mat = Model.Materials[m];
    mat.bHasOpacityMap = 0;
    mat.fUScale = mat.fVScale = 1.0f;
    ChunkHeader material;
    if (!ReadHeader(f, r.materialOffset[m], &material)) return;
    long long end = ChunkEnd(r.materialOffset[m], material.length, r.materialEnd[m]);
    long long at = r.materialOffset[m] + HeaderSize;
    while (at < end) {
        ChunkHeader h;
        if (!ReadHeader(f, at, &h) || h.length < HeaderSize) break;
        switch (h.id) {
        case IdMatName: ReadName(f, mat.szName, 16, true); break;
        case IdAmbient: ReadColour(f, mat.fAmbient); break;
        case IdDiffuse: ReadColour(f, mat.fDiffuse); break;
        case IdSpecular: ReadColour(f, mat.fSpecular); break;
        case IdShininess: ReadPercent(f, &mat.fShininess, 0.01); break;
        case IdShinStrength: ReadPercent(f, &mat.fShinStrength, 0.01); break;
        case IdTransparency: ReadPercent(f, &mat.fTransparency, (double)0.01f); break;
        case IdShading: {
            uint16_t w;
            if (ReadU16(f, &w)) mat.wShading = w;
            break;
        }
        case IdTwoSided: mat.bTwoSided = 1; break;
        case IdTextureMap: ReadMap(f, at, std::min(end, at + (long long)h.length), mat.szTextureMap, &mat); break;
        case IdOpacityMap:
            mat.bHasOpacityMap = 1;
            ReadMap(f, at, std::min(end, at + (long long)h.length), mat.szOpacityMap, nullptr);
            break;
        default: break;
        }
        at += h.length;
    }
}

Reader gReader;  // the offset tables are too large for the stack

}  // namespace

void Load3DSFile(void) {
    // The store must be empty; a caller that forgot to free it loses nothing.
    if (Model.nObjects || Model.nMaterials || Model.nDrawLists) FreeModel();
    Model.nLoadStatus = 0;
    Model.nDroppedObjects = Model.nDroppedChunks = Model.nDroppedFaces = 0;
    Model.bDamaged = 0;
    if (!Model.szModelPath[0]) return;  // SetModelPath refused the path and said so
    Model.szLoadError[0] = 0;

    Reader &r = gReader;
    // Read-only: a model the user may not write to must still open.
    r.file = OpenModelFile();
    if (!r.file) return;  // a missing file, a folder, a FIFO, ...: said in szLoadError
    FILE *f = r.file;
    ChunkHeader h;
    if (!ReadHeader(f, 0, &h) || h.id != IdMain) {
        Fail(f, "This is not a 3DStudio File");
        return;
    }
    // Nothing lies past the end of the file, whatever the main chunk claims.
    struct stat st;
    const bool regular = fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode);
    long long fileEnd = regular ? (long long)st.st_size : (long long)h.length;
    r.mainEnd = std::min<long long>(h.length, fileEnd);
    // The bytes the file holds on disk: fewer than its size when it has holes.
    const long long stored = regular ? std::min<long long>(512LL * st.st_blocks, r.mainEnd) : r.mainEnd;

    // The walk to MDATA: as many chunks as the file holds (each is at least
    // a header long, so the walk ends with the file).
    long long at = HeaderSize, mdata = -1;
    bool damaged = false;
    while (at < r.mainEnd) {
        if (!ReadHeader(f, at, &h) || (h.id != IdMdata && h.length < HeaderSize)) {
            damaged = true;
            break;
        }
        if (h.id == IdMdata) {
            mdata = at;
            break;
        }
        at += h.length;
    }
    if (mdata < 0) {
        Fail(f, damaged ? "This 3DStudio File is damaged before its mesh data" : "3DS MDATA not found");
        return;
    }

    // MDATA's children, and whatever follows MDATA inside the main chunk.
    // Past the chunk limit and the object table the walk goes on only to
    // count what is left out, so that the viewer can say so.
    at = mdata + HeaderSize;
    for (int n = 0; at < r.mainEnd; ++n) {
        if (!ReadHeader(f, at, &h) || h.length < HeaderSize) {
            // What comes after a chunk that cannot be walked is lost.
            damaged = true;
            break;
        }
        const bool examined = n < MaxChunks;
        if (!examined) ++Model.nDroppedChunks;
        if (h.id == IdObject) {
            // Names of any length; the store keeps their start.
            char name[ObjectNameRoom + 1];
            bool ended = false;
            const long long room =
                std::min<long long>(ChunkEnd(at, h.length, r.mainEnd) - at - HeaderSize, MaxObjectNameBytes);
            int nameLength = 0;
            while (nameLength < room) {
                const int c = fgetc(f);
                if (c == EOF) break;
                ++nameLength;
                if (c == 0) {
                    ended = true;
                    break;
                }
                const signed char s = (signed char)c;  // bytes from 0x80 up count as below 0x30
                if ((size_t)nameLength <= ObjectNameRoom) name[nameLength - 1] = s < 0x30 || s > 0x7A ? '_' : (char)c;
            }
            name[std::min((size_t)std::max(nameLength - 1, 0), ObjectNameRoom)] = 0;
            if (name[0] >= '0' && name[0] <= '9') name[0] = 'N';
            uint16_t id;
            // A name not ended inside its chunk is no mesh object.
            bool mesh = nameLength > 0 && ended && ReadU16(f, &id) && id == IdMesh;
            if (mesh && (!examined || Model.nObjects >= MaxObjects)) {
                ++Model.nDroppedObjects;
            } else if (mesh) {
                MeshObject &o = Model.Objects[Model.nObjects];
                memcpy(o.szName, name, sizeof o.szName);
                r.meshOffset[Model.nObjects] = at + HeaderSize + nameLength;
                r.objectEnd[Model.nObjects] = ChunkEnd(at, h.length, r.mainEnd);
                ++Model.nObjects;
            }
        } else if (h.id == IdMasterScale && examined && h.length >= HeaderSize + 4) {
            // The file's master scale: kept for the size shown, the points
            // stay in the file's units.
            float scale;
            if (ReadRecords(f, &scale, 4, 1) == 1 && isfinite(scale) && scale > 0) Model.fMasterScale = scale;
        } else if (h.id == IdMaterial && examined) {
            r.materialOffset[Model.nMaterials] = at;
            r.materialEnd[Model.nMaterials] = ChunkEnd(at, h.length, r.mainEnd);
            ++Model.nMaterials;
        }
        at += h.length;
    }

    // Room for what the file can make the reader and the mesh buffers ask
    // for: a few times its bytes, and every object's room of points.
    ModelBeginBlockArea(8 * (size_t)r.mainEnd + (size_t)Model.nObjects * (PointRoom * 32 + 1024));
    // What the points, faces and drawing buffers of a file of this size
    // usually fill: about three times its bytes (those on disk: the holes of
    // a sparse file are points no face can use).
    ModelPrefaultBlockArea(3 * (size_t)stored);
    for (int i = 0; i < Model.nObjects; ++i) r.smoothing[i].clear();
    for (int i = 0; i < Model.nObjects; ++i) {
        bool ok = ReadMesh(r, i);
        CheckObject(i, r.smoothing[i]);
        if (!ok) {
            Fail(f, "No Memory");
            return;
        }
    }
    // Objects with smoothing groups get their vertices and normals now;
    // the parts of one that passes the point limit are added after the others.
    for (int i = 0, read = Model.nObjects; i < read; ++i) {
        if (!r.smoothing[i].empty()) ApplySmoothingGroups(i, r.smoothing[i].data());
        std::vector<uint32_t>().swap(r.smoothing[i]);
    }
    for (int m = 0; m < Model.nMaterials; ++m) ReadMaterial(r, m);

    CountModelTotals();
    Model.nDrawLists = Model.nObjects;
    if (damaged && Model.nObjects == 0) {
        // Nothing to show of it: a failure, not an empty model.
        Fail(f, "This 3DStudio File is damaged before its first object");
        return;
    }
    Model.bDamaged = damaged ? 1 : 0;
    fclose(f);
    Model.nLoadStatus = 1;
}
