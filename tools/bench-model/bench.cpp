// kelmar-bench-model [FILE]: how fast a model is read and prepared. Prints
// the reader's speed beside a plain fread of the same bytes, and the
// preparation steps in nanoseconds per face; best of several runs, one core.
//
// Each figure is given twice: with the C library's default heap, where every
// load's blocks are fresh memory that the kernel must hand out page by page,
// and with freed memory kept for reuse, which leaves the work of the code.
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <vector>

#include "model/model.h"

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
    double read, load, normals, bounds, buffers;
};

Figures Measure(const char *path, std::vector<unsigned char> &bytes) {
    const int runs = 7;
    Figures f;
    f.read = Best(runs, [] {}, [&] {
        FILE *g = fopen(path, "rb");
        if (!g || fread(bytes.data(), 1, bytes.size(), g) != bytes.size()) abort();
        fclose(g);
    });
    f.load = Best(runs, [] { FreeModel(); }, [&] {
        SetModelPath(path);
        Load3DSFile();
    });
    View.fViewWidth = 640;
    View.fViewHeight = 480;
    f.normals = Best(runs, [] {}, [] { ComputeVertexNormals(); });
    f.bounds = Best(runs, [] {}, [] { ComputeModelBounds(); });
    f.buffers = Best(runs, [&] { Load(path); }, [] {
        BuildMeshBuffers();
        SplitMaterialGroups();
    });
    return f;
}

}  // namespace

int main(int argc, char **argv) {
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
    printf("  %.1f MB, %d objects, %d vertices, %d faces, %d draw lists\n", mb, Model.nObjects,
           Model.nTotalVertices, Model.nTotalFaces, Model.nDrawLists);
    printf("                            fresh memory            reused memory\n");
    auto speed = [&](const char *what, double a, double b) {
        printf("  %-24s %7.2f ms %6.0f MB/s   %7.2f ms %6.0f MB/s\n", what, a * 1e3, mb / a, b * 1e3, mb / b);
    };
    auto perFace = [&](const char *what, double a, double b) {
        printf("  %-24s %7.2f ms %6.2f ns/face %7.2f ms %6.2f ns/face\n", what, a * 1e3, a * 1e9 / faces, b * 1e3,
               b * 1e9 / faces);
    };
    speed("fread of the file", fresh.read, reused.read);
    speed("Load3DSFile", fresh.load, reused.load);
    printf("  %-24s %7.2f x fread              %7.2f x fread\n", "", fresh.load / fresh.read,
           reused.load / reused.read);
    perFace("ComputeVertexNormals", fresh.normals, reused.normals);
    perFace("ComputeModelBounds", fresh.bounds, reused.bounds);
    perFace("BuildMeshBuffers+Split", fresh.buffers, reused.buffers);
    perFace("preparation together", fresh.normals + fresh.bounds + fresh.buffers,
            reused.normals + reused.bounds + reused.buffers);
    FreeModel();
    return 0;
}
