// kelmar-bench-model [FILE]: how fast a model is read and prepared. Prints
// the reader's speed beside a plain fread of the same bytes, and the
// preparation steps in nanoseconds per face. Best of several runs.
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
    const int runs = 7;
    FILE *f = fopen(path, "rb");
    if (!f) {
        fprintf(stderr, "kelmar-bench-model: cannot open %s\n", path);
        return 1;
    }
    fseek(f, 0, SEEK_END);
    long size = ftell(f);
    fclose(f);
    std::vector<unsigned char> bytes((size_t)size);

    double readTime = Best(runs, [] {}, [&] {
        FILE *g = fopen(path, "rb");
        if (!g || fread(bytes.data(), 1, bytes.size(), g) != bytes.size()) abort();
        fclose(g);
    });
    double loadTime = Best(runs, [] { FreeModel(); }, [&] {
        SetModelPath(path);
        Load3DSFile();
    });
    if (!Model.nLoadStatus) return 1;
    const double faces = Model.nTotalFaces;
    View.fViewWidth = 640;
    View.fViewHeight = 480;
    double normals = Best(runs, [] {}, [] { ComputeVertexNormals(); });
    double bounds = Best(runs, [] {}, [] { ComputeModelBounds(); });
    double buffers = Best(runs, [&] { Load(path); }, [] {
        BuildMeshBuffers();
        SplitMaterialGroups();
    });
    const double mb = size / 1e6;
    printf("model: %s\n", path);
    printf("  %.1f MB, %d objects, %d vertices, %d faces, %d draw lists\n", mb, Model.nObjects,
           Model.nTotalVertices, Model.nTotalFaces, Model.nDrawLists);
    printf("  fread of the file       %8.2f ms  %8.0f MB/s\n", readTime * 1e3, mb / readTime);
    printf("  Load3DSFile             %8.2f ms  %8.0f MB/s  (%.2f x fread)\n", loadTime * 1e3, mb / loadTime,
           loadTime / readTime);
    printf("  ComputeVertexNormals    %8.2f ms  %8.2f ns/face\n", normals * 1e3, normals * 1e9 / faces);
    printf("  ComputeModelBounds      %8.2f ms  %8.2f ns/face\n", bounds * 1e3, bounds * 1e9 / faces);
    printf("  BuildMeshBuffers+Split  %8.2f ms  %8.2f ns/face\n", buffers * 1e3, buffers * 1e9 / faces);
    printf("  preparation together              %8.2f ns/face\n", (normals + bounds + buffers) * 1e9 / faces);
    FreeModel();
    return 0;
}
