// zyl-bench: frame times of the 3D library on fixed scenes. Prints, per
// case, the median ms per frame, Mtri/s, Mpix/s and a hash of the picture, first with one drawing
// thread, then with all cores (each in its own process).
#include "bench_common.h"

#include <thread>

// Without a thread setting the process only prints a header and starts itself again once per
// setting; with one it runs the cases itself. Geometry is built once per size, while each case
// gets a fresh device, which is timed, then read back for its pixel count and hash. A device that
// can't be created ends the run with status 1, which the parent passes on.
int main(int argc, char **argv) {
    bench::Options o = bench::parse(argc, argv);
    if (o.nThreads < 0) {
        std::printf("zyl-bench%s: %u cores; median ms per frame\n", o.bQuick ? " --quick" : "",
                    std::thread::hardware_concurrency());
        return bench::runChildren(argc, argv);
    }
    // Must come before the first ZylDraw and outlive them all: its destructor deletes the settings
    // directory.
    bench::ThreadSetting setting(o.nThreads);
    std::printf("\n== %s\n%-11s %-13s %-10s %4s %9s %7s %9s %9s  %s\n", bench::threadsName(o.nThreads), "scene",
                "shading", "size", "bpp", "ms/frame", "frames", "Mtri/s", "Mpix/s", "picture hash");
    std::vector<std::pair<int, int>> sizes = {{640, 480}, {1024, 768}};
    if (o.bQuick) sizes = {{640, 480}};
    for (auto [w, h] : sizes) {
        bench::SceneSet set(w, h, o.bQuick, o.only);
        const std::vector<zylscene::Shading> shadings = {zylscene::Shading::Gouraud, zylscene::Shading::GouraudHalf,
                                                         zylscene::Shading::Bilinear, zylscene::Shading::BilinearHalf};
        for (const auto &e : set.entries)
            for (zylscene::Shading sh : e.shadings.empty() ? shadings : e.shadings)
                for (int bpp : {16, 32}) {
                    if (!o.shading.empty() && o.shading != zylscene::shadingName(sh)) continue;
                    bench::ZylDraw d(w, h, bpp);
                    if (!d.ok()) {
                        std::printf("cannot create a %dx%dx%d device\n", w, h, bpp);
                        return 1;
                    }
                    // The copy has no vertices, so draw takes them from e.scene.
                    zylscene::Scene sc = bench::shaded(e.scene, sh);
                    bench::Timing t = bench::timeFrames([&] { d.draw(sc, e.scene.vertices); }, o.bQuick);
                    // Overlapping layers need counting by hand: at 640 x 480, 20 layers fill
                    // 6,144,000 pixels, while covered() counts each screen pixel at most once.
                    long pixels = e.name == "quads20" ? 20L * w * h : d.covered();
                    double tris = (double)e.scene.triangles();
                    // Count / ms / 1000 gives millions per second: 1,000,000 triangles in 10 ms
                    // are 100 Mtri/s.
                    std::printf("%-11s %-13s %4dx%-5d %4d %9.3f %7d %9.2f %9.1f  %016llx\n", e.name.c_str(),
                                zylscene::shadingName(sh), w, h, bpp, t.ms, t.frames, tris / t.ms / 1000.0,
                                pixels / t.ms / 1000.0, (unsigned long long)d.hash());
                    std::fflush(stdout);
                }
    }
    return 0;
}
