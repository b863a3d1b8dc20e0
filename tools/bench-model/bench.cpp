// kelmar-bench-model [FILE] [--hostile]: how fast a model is read and
// prepared. Prints the reader's speed beside a plain fread of the same bytes,
// and the preparation steps in nanoseconds per face; best of several runs,
// one core (the normals of a large model: up to eight). Then the time and memory of reading files made to exhaust the
// reader, beside sound files of the same size, and the memory of a model of
// many small textured objects (--hostile: only these memory figures).
// kelmar-bench-model --many-objects DIR writes that model (many.3ds and its
// textures) into DIR, to open in the viewer (tools/bench-startup/bench.sh).
// kelmar-bench-model --sparse FILE writes the 2 GB sparse file of the
// hostile set (about 8 MB on disk); --no-faces FILE the 79 MB file of 100
// objects of 65,535 points and no faces; --far-apart FILE the 236 MB file of
// 300 objects of 65,535 points whose one face uses points 0, 1 and 65,534.
//
// Each figure is given twice: with the C library's default heap, where every
// load's blocks are fresh memory that the kernel must hand out page by page,
// and with freed memory kept for reuse, which leaves the work of the code.
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "model/model.h"
#include "tools/samples/writer3ds.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// Seconds to read `path` and prepare it for a 640 x 480 view, as the viewer does.
double ReadAndPrepare(const std::string &path) {
    const Clock::time_point t = Clock::now();
    SetModelPath(path.c_str());
    Load3DSFile();
    View.fViewWidth = 640;
    View.fViewHeight = 480;
    PrepareGeometry();
    return Seconds(t);
}

template <class Setup, class Step>
double Best(int runs, Setup setup, Step step) {
    double best = 1e30;
    for (int r = 0; r < runs; ++r) {
        setup();
        Clock::time_point t = Clock::now();
        step();
        double s = Seconds(t);
        if (s < best) best = s;
    }
    return best;
}

void Load(const char *path) {
    FreeModel();
    SetModelPath(path);
    Load3DSFile();
}

struct Figures {
    double read, freshRead, load, normals, normalsAndBox, bounds, buffers;
};

Figures Measure(const char *path, std::vector<unsigned char> &bytes) {
    const int runs = 7;
    Figures f;
    f.read = Best(
        runs, [] {},
        [&] {
            FILE *g = fopen(path, "rb");
            if (!g || fread(bytes.data(), 1, bytes.size(), g) != bytes.size()) abort();
            fclose(g);
        });
    // The same read into a block of its own, as the reader's blocks are.
    f.freshRead = Best(
        runs, [] {},
        [&] {
            void *block = mmap(nullptr, bytes.size(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            FILE *g = fopen(path, "rb");
            if (block == MAP_FAILED || !g || fread(block, 1, bytes.size(), g) != bytes.size()) abort();
            fclose(g);
            munmap(block, bytes.size());
        });
    f.load = Best(
        runs, [] { FreeModel(); },
        [&] {
            SetModelPath(path);
            Load3DSFile();
        });
    View.fViewWidth = 640;
    View.fViewHeight = 480;
    f.normals = Best(
        runs, [] {}, [] { ComputeVertexNormals(); });
    f.normalsAndBox = Best(
        runs, [] {}, [] { ComputeVertexNormalsAndBox(); });
    f.bounds = Best(
        runs, [] {}, [] { ComputeModelBounds(); });
    f.buffers = Best(
        runs, [&] { Load(path); },
        [] {
            BuildMeshBuffers();
            SplitMaterialGroups();
        });
    return f;
}

long ResidentBytes() {
    long pages = 0, resident = 0;
    FILE *f = fopen("/proc/self/statm", "r");
    if (f) {
        if (fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        fclose(f);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

// One read of a generated file: time, the store's heap blocks and how much
// the process's resident memory grew while the model is held.
void ReadGenerated(const char *what, w3ds::Writer &w, const std::string &folder) {
    std::string path = folder + "/bench.3ds";
    if (!w.Save(path)) abort();
    FreeModel();
    malloc_trim(0);
    long before = ResidentBytes();
    Clock::time_point t = Clock::now();
    SetModelPath(path.c_str());
    Load3DSFile();
    double read = Seconds(t);
    long grown = ResidentBytes() - before;
    size_t heap = Model.nHeapBytes;
    t = Clock::now();
    View.fViewWidth = 640;
    View.fViewHeight = 480;
    PrepareGeometry();
    double prepare = Seconds(t);
    printf("  %-40s %8.1f KB %9.2f ms %9.2f ms %9.1f MB %9.1f MB %6d %8d\n", what, w.Size() / 1e3, read * 1e3,
           prepare * 1e3, heap / 1e6, grown / 1e6, Model.nObjects, Model.nTotalVertices);
    FreeModel();
    unlink(path.c_str());
}

// What the objects of WriteSparse hold besides their 65,535 points.
enum class Points { Hole, NoFaces, FarApart };

// Writes a file of `objects` objects, each declaring 65,535 points: sparse,
// only the first three hold data (the rest is a hole: zeros that take no
// room on disk) and one face on those three; or every point written and no
// face; or every point written and one face on points 0, 1 and 65,534.
// About 786 KB an object.
bool WriteSparse(const std::string &path, int objects, Points kind = Points::Hole) {
    const bool sparse = kind != Points::NoFaces;
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    auto u16 = [&](uint16_t v) { fputc(v & 0xFF, f), fputc(v >> 8, f); };
    auto u32 = [&](uint32_t v) { u16((uint16_t)v), u16((uint16_t)(v >> 16)); };
    auto f32 = [&](float v) {
        uint32_t b;
        memcpy(&b, &v, 4);
        u32(b);
    };
    const uint32_t points = 6 + 2 + 65535u * 12, faces = sparse ? 6 + 2 + 8 : 0, mesh = 6 + points + faces,
                   object = 6 + 2 + mesh;
    const uint32_t mdata = 6 + (uint32_t)objects * object;
    u16(0x4D4D), u32(6 + mdata), u16(0x3D3D), u32(mdata);
    for (int i = 0; i < objects; ++i) {
        u16(0x4000), u32(object), fputc('S', f), fputc(0, f), u16(0x4100), u32(mesh);
        u16(0x4110), u32(points), u16(65535);
        const float x = (float)(i % 50), z = (float)(i / 50);
        f32(x), f32(0), f32(z), f32(x + 1), f32(0), f32(z), f32(x), f32(1), f32(z);
        if (kind == Points::FarApart) {
            for (int k = 3; k < 65534; ++k) f32((float)(k % 256)), f32((float)i), f32((float)(k / 256));
            f32(x), f32(1), f32(z);
            u16(0x4120), u32(faces), u16(1), u16(0), u16(1), u16(65534), u16(0);
            continue;
        }
        if (!sparse) {
            for (int k = 3; k < 65535; ++k) f32((float)(k % 256)), f32((float)i), f32((float)(k / 256));
            continue;
        }
        fseek(f, (65535 - 3) * 12, SEEK_CUR);
        u16(0x4120), u32(faces), u16(1), u16(0), u16(1), u16(2), u16(0);
    }
    return fclose(f) == 0;
}

// The highest resident memory since the last call, and a new start for it.
long PeakResidentBytes() {
    long peak = 0;
    FILE *f = fopen("/proc/self/status", "r");
    if (f) {
        char line[256];
        while (fgets(line, sizeof line, f))
            if (sscanf(line, "VmHWM: %ld kB", &peak) == 1) break;
        fclose(f);
    }
    f = fopen("/proc/self/clear_refs", "w");
    if (f) fputs("5", f), fclose(f);
    return peak * 1024;
}

long FileBytes(const std::string &path) {
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return 0;
    fseek(f, 0, SEEK_END);
    const long size = ftell(f);
    fclose(f);
    return size;
}

// The file read and prepared: the peak beside the file's size.
void ReadSparse(const std::string &folder, const char *what, int objects, Points kind) {
    const std::string path = folder + "/sparse.3ds";
    if (!WriteSparse(path, objects, kind)) abort();
    FreeModel();
    malloc_trim(0);
    const long before = ResidentBytes();
    PeakResidentBytes();
    const double seconds = ReadAndPrepare(path);
    const long peak = PeakResidentBytes();
    printf(
        "  %-40s %8.1f MB %9.2f ms (read and prepare) peak %.1f MB (resident before %.1f MB), %d objects, %d "
        "points, %d faces\n",
        what, (double)FileBytes(path) / 1e6, seconds * 1e3, peak / 1e6, before / 1e6, Model.nObjects,
        Model.nTotalVertices, Model.nTotalFaces);
    FreeModel();
    unlink(path.c_str());
}

void Hostile() {
    char folder[] = "/tmp/kelmar-bench-XXXXXX";
    if (!mkdtemp(folder)) abort();
    printf("hostile files beside sound ones of the same size (one read each):\n");
    printf("  %-40s %11s %12s %12s %12s %12s %6s %8s\n", "file", "size", "read", "prepare", "store heap", "resident +",
           "objects", "vertices");
    w3ds::Writer empty = w3ds::EmptyArrays(3000);
    ReadGenerated("3000 objects declaring 65,535 points", empty, folder);
    w3ds::Writer sound = w3ds::SoundOfSize(empty.Size());
    ReadGenerated("  sound, same size", sound, folder);
    w3ds::Writer endless = w3ds::EndlessMeshes(3000, 27);
    ReadGenerated("3000 meshes declaring 0xFFFFFFFF bytes", endless, folder);
    sound = w3ds::SoundOfSize(endless.Size());
    ReadGenerated("  sound, same size", sound, folder);
    ReadSparse(folder, "2,700 objects of 65,535 points, sparse", 2700, Points::Hole);
    ReadSparse(folder, "100 objects of 65,535 points, no faces", 100, Points::NoFaces);
    ReadSparse(folder, "300 objects, a face on points far apart", 300, Points::FarApart);
    rmdir(folder);
}

// Objects of the many-object model, and points along a side of each (a
// grid of side x side points, 2 (side - 1)^2 faces): about 26 MB in all.
constexpr int kManyObjects = 2688;
constexpr int kManySide = 16;
constexpr int kManyMaterials = 8;

// Writes many.3ds into `folder`: kManyObjects small textured patches in a
// grid, kManyMaterials materials each with a texture of its own.
bool WriteManyObjects(const std::string &folder) {
    std::vector<w3ds::Material> materials(kManyMaterials);
    for (int m = 0; m < kManyMaterials; ++m) {
        materials[m].name = "MAT" + std::to_string(m);
        materials[m].textureMap = "TEX" + std::to_string(m) + ".BMP";
        const uint32_t tint = 0x204080u * (uint32_t)(m + 1);
        if (!w3ds::SaveBmp24(folder + "/TEX" + std::to_string(m) + ".bmp", 64, 64,
                             [&](int x, int y) { return ((x ^ y) & 8) ? 0xFFFFFFu : (tint & 0xFFFFFFu); }))
            return false;
    }
    std::vector<w3ds::Mesh> meshes(kManyObjects);
    const int across = 56;
    for (int i = 0; i < kManyObjects; ++i) {
        w3ds::Mesh &m = meshes[i];
        m.name = "P" + std::to_string(i);
        const float ox = (float)(i % across) * 1.1f, oy = (float)(i / across) * 1.1f;
        for (int y = 0; y < kManySide; ++y)
            for (int x = 0; x < kManySide; ++x) {
                const float u = (float)x / (kManySide - 1), v = (float)y / (kManySide - 1);
                const float bump = 0.1f * (float)((x * 7 + y * 3 + i) % 5);
                m.AddPoint(ox + u, bump, oy + v, u, v);  // a wall facing the viewer
            }
        w3ds::Group g;
        g.material = materials[i % kManyMaterials].name;
        for (int y = 0; y + 1 < kManySide; ++y)
            for (int x = 0; x + 1 < kManySide; ++x) {
                const int a = y * kManySide + x;
                g.faces.push_back((uint16_t)(m.faces.size() / 3));
                m.AddFace(a, a + 1, a + kManySide + 1);
                g.faces.push_back((uint16_t)(m.faces.size() / 3));
                m.AddFace(a, a + kManySide + 1, a + kManySide);
            }
        m.groups.push_back(g);
    }
    return w3ds::BuildFile(meshes, materials).Save(folder + "/many.3ds");
}

// Bytes points and faces need in the prepared store: a point's coordinates
// and normal and its drawing vertex (which holds its mapping); a face and
// its drawing indices (which hold its group).
double OwnBytes(double points, double faces) {
    const double pointBytes = 12 + 12 + sizeof(TriVertex), faceBytes = 8 + 12;
    return points * pointBytes + faces * faceBytes;
}

// The store's memory for the many-object model: what it holds beyond the
// points and faces themselves (their coordinates, normals, drawing
// vertices and indices), per object.
void ManyObjects() {
    char folder[] = "/tmp/kelmar-bench-XXXXXX";
    if (!mkdtemp(folder) || !WriteManyObjects(folder)) abort();
    const std::string path = std::string(folder) + "/many.3ds";
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) abort();
    fseek(f, 0, SEEK_END);
    const long size = ftell(f);
    fclose(f);
    FreeModel();
    malloc_trim(0);
    const long before = ResidentBytes();
    const double seconds = ReadAndPrepare(path);
    const long grown = ResidentBytes() - before;
    const double objects = Model.nObjects, points = Model.nTotalVertices, faces = Model.nTotalFaces;
    const double own = OwnBytes(points, faces);
    printf("many small textured objects (one read and preparation):\n");
    printf("  %.1f MB, %d objects, %d points, %d faces: %.1f ms\n", size / 1e6, Model.nObjects, Model.nTotalVertices,
           Model.nTotalFaces, seconds * 1e3);
    printf("  store heap %.1f MB, resident + %.1f MB; points and faces need %.1f MB\n", Model.nHeapBytes / 1e6,
           grown / 1e6, own / 1e6);
    printf("  beyond its points and faces, per object: %.1f KB of heap, %.1f KB resident (aim: at most 20 KB)\n",
           (Model.nHeapBytes - own) / objects / 1e3, (grown - own) / objects / 1e3);
    FreeModel();
    for (int m = 0; m < kManyMaterials; ++m)
        unlink((std::string(folder) + "/TEX" + std::to_string(m) + ".bmp").c_str());
    unlink(path.c_str());
    rmdir(folder);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 3 && strcmp(argv[1], "--sparse") == 0) {
        // The sparse file on its own, for kelmar-render and the viewer.
        if (!WriteSparse(argv[2], 2700)) return 1;
        return 0;
    }
    if (argc == 3 && strcmp(argv[1], "--no-faces") == 0) {
        if (!WriteSparse(argv[2], 100, Points::NoFaces)) return 1;
        return 0;
    }
    if (argc == 3 && strcmp(argv[1], "--far-apart") == 0) {
        if (!WriteSparse(argv[2], 300, Points::FarApart)) return 1;
        return 0;
    }
    if (argc == 3 && strcmp(argv[1], "--many-objects") == 0) {
        if (!WriteManyObjects(argv[2])) {
            fprintf(stderr, "kelmar-bench-model: cannot write into %s\n", argv[2]);
            return 1;
        }
        // The second line for tools/bench-startup/bench.sh.
        const int points = kManyObjects * kManySide * kManySide,
                  faces = kManyObjects * 2 * (kManySide - 1) * (kManySide - 1);
        printf("%s/many.3ds\n", argv[2]);
        printf("%d objects, %d points, %d faces; points and faces need %.1f MB\n", kManyObjects, points, faces,
               OwnBytes(points, faces) / 1e6);
        return 0;
    }
    bool hostileOnly = false;
    for (int a = 1; a < argc; ++a)
        if (strcmp(argv[a], "--hostile") == 0) {
            hostileOnly = true;
            for (int b = a; b + 1 < argc; ++b) argv[b] = argv[b + 1];
            --argc;
            --a;
        }
    if (hostileOnly) {
        Hostile();
        ManyObjects();
        return 0;
    }
#ifdef KELMAR_LARGE_SAMPLE
    const char *path = argc > 1 ? argv[1] : KELMAR_LARGE_SAMPLE;
#else
    if (argc < 2) {
        fprintf(stderr, "usage: kelmar-bench-model FILE\n");
        return 2;
    }
    const char *path = argv[1];
#endif
    FILE *f = fopen(path, "rb");
    if (!f) {
        fprintf(stderr, "kelmar-bench-model: cannot open %s\n", path);
        return 1;
    }
    fseek(f, 0, SEEK_END);
    long size = ftell(f);
    fclose(f);
    std::vector<unsigned char> bytes((size_t)size);
    Load(path);
    if (!Model.nLoadStatus) return 1;

    Figures fresh = Measure(path, bytes);
    // Keep freed blocks in the heap so that the next load reuses them.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    Load(path);
    ComputeVertexNormals();
    BuildMeshBuffers();
    SplitMaterialGroups();
    Figures reused = Measure(path, bytes);

    const double mb = size / 1e6, faces = Model.nTotalFaces;
    printf("model: %s\n", path);
    printf("  %.1f MB, %d objects, %d vertices, %d faces, %d draw lists\n", mb, Model.nObjects, Model.nTotalVertices,
           Model.nTotalFaces, Model.nDrawLists);
    printf("                            fresh memory            reused memory\n");
    auto speed = [&](const char *what, double a, double b) {
        printf("  %-24s %7.2f ms %6.0f MB/s   %7.2f ms %6.0f MB/s\n", what, a * 1e3, mb / a, b * 1e3, mb / b);
    };
    auto perFace = [&](const char *what, double a, double b) {
        printf("  %-24s %7.2f ms %6.2f ns/face %7.2f ms %6.2f ns/face\n", what, a * 1e3, a * 1e9 / faces, b * 1e3,
               b * 1e9 / faces);
    };
    speed("fread of the file", fresh.read, reused.read);
    speed("fread into a new block", fresh.freshRead, reused.freshRead);
    speed("Load3DSFile", fresh.load, reused.load);
    printf("  %-24s %7.2f x fread              %7.2f x fread\n", "", fresh.load / fresh.read,
           reused.load / reused.read);
    printf("  %-24s %7.2f x fread, new block   %7.2f x fread, new block\n", "", fresh.load / fresh.freshRead,
           reused.load / reused.freshRead);
    perFace("ComputeVertexNormals", fresh.normals, reused.normals);
    perFace("  the same with the box", fresh.normalsAndBox, reused.normalsAndBox);
    perFace("  the box's share", fresh.normalsAndBox - fresh.normals, reused.normalsAndBox - reused.normals);
    perFace("ComputeModelBounds", fresh.bounds, reused.bounds);  // a box pass of its own
    perFace("BuildMeshBuffers+Split", fresh.buffers, reused.buffers);
    perFace("preparation, box apart", fresh.normals + fresh.bounds + fresh.buffers,
            reused.normals + reused.bounds + reused.buffers);
    perFace("preparation, box joined", fresh.normalsAndBox + fresh.buffers, reused.normalsAndBox + reused.buffers);
    FreeModel();
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);  // back to fresh memory for each model
    Hostile();
    ManyObjects();
    return 0;
}
