// kelmar-bench-model [FILE] [--hostile]: how fast a model is read and
// prepared. Prints the reader's speed beside a plain fread of the same bytes,
// and the preparation steps in nanoseconds per face; best of several runs,
// one core. Then the time and memory of reading files made to exhaust the
// reader, beside sound files of the same size (--hostile: only those).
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
#include <vector>

#include "model/model.h"
#include "tools/samples/writer3ds.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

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
    double read, freshRead, load, normals, bounds, buffers;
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
    rmdir(folder);
}

}  // namespace

int main(int argc, char **argv) {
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
    perFace("ComputeModelBounds", fresh.bounds, reused.bounds);
    perFace("BuildMeshBuffers+Split", fresh.buffers, reused.buffers);
    perFace("preparation together", fresh.normals + fresh.bounds + fresh.buffers,
            reused.normals + reused.bounds + reused.buffers);
    FreeModel();
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);  // back to fresh memory for each model
    Hostile();
    return 0;
}
