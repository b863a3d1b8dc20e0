// What zyl-bench and zyl-vs-llvmpipe share: the case list, timing, the
// library run, and running each thread setting in a process of its own
// (the library and llvmpipe both read their thread count once).
#pragma once

#include "scenes.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace bench {

struct Options {
    bool bQuick = false;
    int nThreads = -1;    // -1: parent, runs one child per setting; 0 all cores; 1 one
    std::string only;     // one scene by name, or all
    std::string shading;  // one shading by name, or all
};

inline Options parse(int argc, char **argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--quick"))
            o.bQuick = true;
        else if (!std::strcmp(argv[i], "--threads") && i + 1 < argc)
            o.nThreads = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--scene") && i + 1 < argc)
            o.only = argv[++i];
        else if (!std::strcmp(argv[i], "--shading") && i + 1 < argc)
            o.shading = argv[++i];
        else if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::printf(
                "usage: %s [--quick] [--threads 1|0] [--scene NAME] [--shading NAME]\n"
                "  --quick       one size, fewer frames, the 100k and UV spheres only\n"
                "  --scene NAME  only the scene NAME (quads20, sphere10k, sphere100k, sphere1M, geo1M, uvsphere)\n"
                "  --shading NAME  only the shading NAME (gouraud, bilinear+0.5, ...), for profiling one case\n"
                "  --threads N   run one thread setting here (1 = one thread, 0 = all cores)\n",
                argv[0]);
            std::exit(0);
        }
    }
    return o;
}

// Makes this process draw with `threads` threads (1, or 0 = all cores):
// a zylhw.ini of its own for the library, LP_NUM_THREADS for llvmpipe (0 =
// draw in the calling thread). Both read their setting when the first
// device or context is made, so this comes first.
class ThreadSetting {
public:
    explicit ThreadSetting(int threads)
        : dir(std::filesystem::temp_directory_path() / ("zyl-bench-" + std::to_string(getpid()))) {
        std::filesystem::create_directories(dir / "kelmar");
        std::ofstream(dir / "kelmar" / "zylhw.ini") << "[Default]\nThreads=" << threads << "\n";
        setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
        if (threads == 1)
            setenv("LP_NUM_THREADS", "0", 1);
        else
            unsetenv("LP_NUM_THREADS");
    }
    ~ThreadSetting() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

private:
    std::filesystem::path dir;
};

// Runs this program again for one thread, then for all cores, each in a
// process of its own.
inline int runChildren(int argc, char **argv) {
    int status = 0;
    for (int threads : {1, 0}) {
        std::vector<std::string> args(argv, argv + argc);
        args.push_back("--threads");
        args.push_back(std::to_string(threads));
        std::vector<char *> av;
        for (std::string &s : args) av.push_back(s.data());
        av.push_back(nullptr);
        std::fflush(stdout);
        pid_t pid;
        if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, av.data(), environ) != 0) {
            std::perror("posix_spawn");
            return 1;
        }
        int st = 0;
        waitpid(pid, &st, 0);
        if (!WIFEXITED(st) || WEXITSTATUS(st)) status = 1;
    }
    return status;
}

struct Case {
    std::string scene;  // "quads20", "sphere10k", ...
    zylscene::Shading shading;
    int nWidth, nHeight, nBpp;
};

// Geometry per size, built once; shading only changes the batch state.
struct SceneSet {
    struct Entry {
        std::string name;
        zylscene::Scene scene;
        std::vector<zylscene::Shading> shadings = {};  // empty: the program's own list
    };
    std::vector<Entry> entries;
    // The scenes of a run (the quick one has fewer); with `only`, that scene
    // alone, the others not even built.
    SceneSet(int w, int h, bool quick, const std::string &only = "") {
        auto want = [&](const char *name, bool inQuick) {
            return (inQuick || !quick) && (only.empty() || only == name);
        };
        using zylscene::Shading;
        if (want("quads20", true))
            entries.push_back({"quads20", zylscene::fullScreenQuads(w, h, 20, Shading::Gouraud)});
        if (want("sphere10k", false)) entries.push_back({"sphere10k", zylscene::sphere(w, h, 10000, Shading::Gouraud)});
        if (want("sphere100k", true))
            entries.push_back({"sphere100k", zylscene::sphere(w, h, 100000, Shading::Gouraud)});
        if (want("sphere1M", false)) entries.push_back({"sphere1M", zylscene::sphere(w, h, 1000000, Shading::Gouraud)});
        if (want("geo1M", false)) entries.push_back({"geo1M", zylscene::geosphere(w, h, 224, Shading::Gouraud)});
        // A textured ball in a window: 10,000 small triangles, the texture
        // repeated 8 x 4 times.
        if (want("uvsphere", true))
            entries.push_back({"uvsphere",
                               zylscene::uvSphere(w, h, 100, 50, 8, 4, 0.92, Shading::Gouraud),
                               {Shading::Flat, Shading::Gouraud, Shading::Bilinear, Shading::BilinearHalf}});
    }
};

inline zylscene::Scene shaded(const zylscene::Scene &s, zylscene::Shading sh) {
    zylscene::Scene r;
    r.nWidth = s.nWidth;
    r.nHeight = s.nHeight;
    r.batches = s.batches;
    for (zylscene::Batch &b : r.batches) {
        int cull = b.nCullMode;
        zylscene::applyShading(b, sh);
        b.nCullMode = cull;
    }
    return r;  // vertices stay with the original
}

// Median milliseconds per frame of `frame`: 50 frames (10 in quick mode),
// fewer (at least 7, about 4 s in all) when a frame takes over 80 ms.
struct Timing {
    double ms;
    int frames;
};
inline Timing timeFrames(const std::function<void()> &frame, bool quick) {
    using clock = std::chrono::steady_clock;
    auto t0 = clock::now();
    frame();  // warm-up: caches, worker start, texture upload
    double first = std::chrono::duration<double, std::milli>(clock::now() - t0).count();
    int n = quick ? 10 : 50;
    if (first > 80) n = std::max(7, std::min(n, (int)(4000 / first)));
    std::vector<double> t;
    for (int i = 0; i < n; ++i) {
        auto a = clock::now();
        frame();
        t.push_back(std::chrono::duration<double, std::milli>(clock::now() - a).count());
    }
    std::sort(t.begin(), t.end());
    return {t[t.size() / 2], n};
}

// Draws scenes with the library into a memory surface.
class ZylDraw {
public:
    ZylDraw(int w, int h, int bpp)
        : nWidth(w), nHeight(h), nBpp(bpp), nPitch(w * (bpp == 32 ? 4 : 2)), mem((size_t)nPitch * h) {
        self() = this;
        zyl_use_address_mode(&ZylDraw::address, &addr);
        zyl_use_eor_callback(&ZylDraw::eor);
        device = zyl_create_screen_device(0, w, h, bpp == 16 ? 0 : 1, 0);
        std::vector<unsigned char> t = zylscene::makeTexels();
        TextureMap m{{'I', 'M', 'A', 'P'}, 256, 256, t.data()};
        texture = zyl_create_texture(0, 3, 0, 0, &m, nullptr);  // all levels, as the viewer makes them
    }
    ~ZylDraw() {
        zyl_delete_texture(texture);
        zyl_delete_device(device);
        self() = nullptr;
    }
    bool ok() const { return device >= 0 && texture != 0; }
    void draw(const zylscene::Scene &sc, const std::vector<TriVertex> &v) {
        TriContext c{};
        c.fBackBlue = 0.2f;
        zyltri_startofframe(&c);
        for (const zylscene::Batch &b : sc.batches) {
            TriContext bc{};
            bc.dwFlags = b.dwFlags;
            bc.nOpacity = b.nOpacity;
            bc.nCullMode = b.nCullMode;
            bc.nFilterMode = b.nFilterMode;
            bc.hTexture = b.bTextured ? texture : 0;
            zyltri_triangles(&bc, (int)(b.indices.size() / 3), b.indices.data(), v.data());
        }
        zyltri_render(&c);
    }
    // FNV-1a of the last frame's bytes: equal pictures, equal hashes, so
    // runs of two builds show whether a change kept the pictures.
    uint64_t hash() const {
        uint64_t h = 1469598103934665603ull;
        for (unsigned char c : mem) h = (h ^ c) * 1099511628211ull;
        return h;
    }
    // Pixels that differ from the background of the last frame.
    long covered() const {
        long n = 0;
        const int bp = nBpp == 32 ? 4 : 2;
        std::vector<unsigned char> back(mem.begin(), mem.begin() + bp);
        for (int y = 0; y < nHeight; ++y)
            for (int x = 0; x < nWidth; ++x)
                n += std::memcmp(&mem[(size_t)y * nPitch + (size_t)x * bp], back.data(), bp) != 0;
        return n;
    }

private:
    static ZylDraw *&self() {
        static ZylDraw *p = nullptr;
        return p;
    }
    static int address(RenderAddress *a) {
        ZylDraw *d = self();
        a->pSurface = d->mem.data();
        a->wPitch = (uint16_t)d->nPitch;
        a->bBitsPerPixel = (uint8_t)d->nBpp;
        return 0;
    }
    static int eor() { return 1; }
    int nWidth, nHeight, nBpp, nPitch;
    std::vector<unsigned char> mem;
    RenderAddress addr{};
    ScreenDevice device = -1;
    TextureHandle texture = 0;
};

inline const char *threadsName(int t) { return t == 1 ? "1 thread" : "all threads"; }

}  // namespace bench
