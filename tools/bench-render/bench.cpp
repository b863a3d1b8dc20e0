// kelmar-bench-render [MODEL.3ds] [--frames N] [--threads N] [--passes N] [--smooth N]
// [--specular] [--edges] [--wireframe] [--back-faces]: prints how fast
// the frame renderer is. Figures: nanoseconds per vertex of projection and
// lighting, the sizes of the library's set-up records, and the whole
// DrawModel frame drawn by the real library into a 640 x 480 16-bit memory
// surface, with one drawing thread and with all,
// and for each the first frame after the screen device is created (0.2 s
// after, as the viewer reads its model in between). --smooth N draws every
// frame from N x N samples per pixel (the viewer's Smooth edges is 2);
// --specular turns highlights on and makes every material shiny, so that
// their lighting is measured. --edges, --wireframe and --back-faces draw
// every frame with those checking switches on. --threads N measures only
// with N drawing threads (0: all).
//
// The library reads its thread count from zylhw.ini in the settings folder
// when a screen device is created, so the benchmark points XDG_CONFIG_HOME
// at a temporary folder of its own and writes the file there.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "model/model.h"
#include "model/open.h"
#include "render/render.h"
#include "render/texture.h"
#include "zyl/internal.h"

namespace {

constexpr int Width = 640, Height = 480;
constexpr int WaitAfterCreationMs = 200;
std::vector<uint16_t> surface(size_t(Width) * Height);

int GiveSurface(RenderAddress *address) {
    address->pSurface = surface.data();
    address->wPitch = Width * 2;
    address->bBitsPerPixel = 16;
    return 0;
}
int FrameDone() { return 1; }

// Processor time of the whole process (every thread), in seconds: a figure
// that other work on the machine disturbs less than the wall clock.
double ProcessorSeconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

double Seconds() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

bool WriteThreads(const std::filesystem::path &config, int threads) {
    std::filesystem::create_directories(config / "kelmar");
    FILE *f = fopen((config / "kelmar" / "zylhw.ini").c_str(), "w");
    if (!f) return false;
    fprintf(f, "[Default]\nThreads=%d\n", threads);
    fclose(f);
    return true;
}

// The viewer's opening sequence.
bool OpenBenchModel(const char *path) {
    View.fViewWidth = Width;
    View.fViewHeight = Height;
    OpenOptions open;
    open.materials = LoadMaterialTextures;
    return OpenModel(path, open).ok && Model.nObjects > 0;
}

// One frame as the viewer draws it: angles advanced, then DrawModel.
void Frame() {
    View.fPitch += 0.011f;
    View.fYaw += 0.017f;
    DrawModel();
}

void MeasureFrames(const std::filesystem::path &config, int threads, int frames) {
    if (!WriteThreads(config, threads)) {
        fprintf(stderr, "kelmar-bench-render: cannot write the settings file\n");
        exit(1);
    }
    double created = Seconds(), createdCpu = ProcessorSeconds();
    ScreenDevice device = zyl_create_screen_device(0, Width, Height, 0, 0);
    if (device < 0) {
        fprintf(stderr, "kelmar-bench-render: no screen device\n");
        exit(1);
    }
    // The first frame after the device is created, as the viewer's first
    // picture: whatever the library still has to start or grow is in it.
    // The viewer reads its model between the two; the library may use that
    // time, so the frame comes a while after.
    double afterCreation = Seconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(WaitAfterCreationMs));
    double first = Seconds(), firstCpu = ProcessorSeconds();
    const double betweenCpu = firstCpu - createdCpu;  // device creation and what it left running
    Frame();
    double firstFrame = Seconds() - first, firstFrameCpu = ProcessorSeconds() - firstCpu;
    created = afterCreation - created;
    for (int k = 0; k < 2; ++k) Frame();  // warm up: caches
    double start = Seconds(), startCpu = ProcessorSeconds();
    for (int k = 0; k < frames; ++k) Frame();
    double perFrame = (Seconds() - start) / frames, perFrameCpu = (ProcessorSeconds() - startCpu) / frames;
    ReleaseSupersampling();
    zyl_delete_device(device);
    int shown = threads > 0 ? threads : int(std::thread::hardware_concurrency());
    printf("DrawModel frame %dx%dx16, %2d thread%s: %8.2f ms  (%6.1f frames per second, %d frames)\n", Width, Height,
           shown, shown == 1 ? " " : "s", perFrame * 1e3, 1.0 / perFrame, frames);
    printf(
        "  device created in %.2f ms; %d ms later, the first frame: %.2f ms, %.2f times a steady one;\n"
        "  processor time of all threads: first frame %.2f ms, steady %.2f ms, %.2f times; device creation\n"
        "  and the work it started %.2f ms\n",
        created * 1e3, WaitAfterCreationMs, firstFrame * 1e3, firstFrame / perFrame, firstFrameCpu * 1e3,
        perFrameCpu * 1e3, firstFrameCpu / perFrameCpu, betweenCpu * 1e3);
}

}  // namespace

int main(int argc, char **argv) {
    std::string model = std::string(KELMAR_SAMPLES_DIR) + "/large.3ds";
    int frames = 60, passes = 100, threads = -1;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--frames") && i + 1 < argc)
            frames = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--threads") && i + 1 < argc)
            threads = std::max(0, atoi(argv[++i]));
        else if (!strcmp(argv[i], "--passes") && i + 1 < argc)
            passes = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--smooth") && i + 1 < argc)
            RenderOpts.nSupersample = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--specular"))
            RenderOpts.bSpecular = 1;
        else if (!strcmp(argv[i], "--edges"))
            RenderOpts.bEdges = 1;
        else if (!strcmp(argv[i], "--wireframe"))
            RenderOpts.bWireframe = 1;
        else if (!strcmp(argv[i], "--back-faces"))
            RenderOpts.bBackFaces = 1;
        else if (argv[i][0] != '-')
            model = argv[i];
        else {
            fprintf(stderr,
                    "usage: kelmar-bench-render [MODEL.3ds] [--frames N] [--threads N] [--passes N] [--smooth N]\n"
                    "       [--specular] [--edges] [--wireframe] [--back-faces]\n");
            return 2;
        }
    }
    if (frames < 1) frames = 1;
    if (passes < 1) passes = 1;

    // Before any library call: the library's settings come from here.
    std::string pattern = (std::filesystem::temp_directory_path() / "kelmar-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        fprintf(stderr, "kelmar-bench-render: no temporary folder\n");
        return 1;
    }
    const std::filesystem::path config = pattern;
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);

    if (!OpenBenchModel(model.c_str())) {
        fprintf(stderr, "kelmar-bench-render: cannot read %s\n", model.c_str());
        std::filesystem::remove_all(config);
        return 1;
    }
    printf("model %s: %d objects, %d vertices, %d faces, %d DrawLists\n", model.c_str(), Model.nObjects,
           Model.nTotalVertices, Model.nTotalFaces, Model.nDrawLists);
    if (RenderOpts.bSpecular)
        for (int m = 0; m <= Model.nMaterials; ++m) {
            MaterialRecord &mat = Model.Materials[m == Model.nMaterials ? NoMaterial : m];
            mat.fSpecular[0] = mat.fSpecular[1] = mat.fSpecular[2] = 1.0f;
            mat.fShinStrength = 1.0f;
            mat.fShininess = 0.5f;
        }
    printf(
        "set-up records stored for the tiles: %zu bytes full, %zu bytes compact (opaque untextured in one tile),\n"
        "  %zu bytes point (opaque untextured, one or two pixels)\n",
        sizeof(zyl::TriSetup), sizeof(zyl::CompactSetup), sizeof(zyl::PointSetup));
    if (RenderOpts.nSupersample > 1 || RenderOpts.bSpecular)
        printf("smooth edges: %d x %d samples per pixel; highlights %s\n", RenderOpts.nSupersample,
               RenderOpts.nSupersample, RenderOpts.bSpecular ? "on" : "off");

    // Projection and lighting alone, every object, `passes` times.
    double start = Seconds();
    for (int p = 0; p < passes; ++p) {
        View.fPitch += 0.011f;
        View.fYaw += 0.017f;
        for (int i = 0; i < Model.nObjects; ++i) {
            ProjectObjectVertices(i);
            ShadeObjectVertices(i);
        }
    }
    double elapsed = Seconds() - start;
    long long vertices = 0;
    for (int i = 0; i < Model.nObjects; ++i) vertices += Model.Objects[i].nVertices;
    printf("ProjectObjectVertices + ShadeObjectVertices: %.2f ns per vertex (%d passes)\n",
           elapsed * 1e9 / (double(vertices) * passes), passes);

    static RenderAddress address;
    zyl_use_address_mode(GiveSurface, &address);
    zyl_use_eor_callback(FrameDone);
    UseFrameCallbacks(GiveSurface, &address, FrameDone);
    if (threads < 0) {
        MeasureFrames(config, 1, frames);
        MeasureFrames(config, 0, frames);
    } else
        MeasureFrames(config, threads, frames);

    FreeModel();
    std::filesystem::remove_all(config);
    return 0;
}
