// Draws a fixed set of frames in every format and writes the surfaces'
// bytes to the file named on the command line. The thread tests run it
// with different zylhw.ini settings and compare the files: the library
// reads its thread count once per process.
#include "harness.h"

#include <dirent.h>
#include <cstdio>
#include <random>

using namespace zyltest;

static int threadsOfThisProcess() {
    int n = 0;
    if (DIR *d = opendir("/proc/self/task")) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s output-file\n", argv[0]);
        return 2;
    }
    FILE *out = std::fopen(argv[1], "wb");
    if (!out) return 2;
    registerCallbacks();
    std::vector<uint8_t> texels = zylscene::makeTexels(), alpha = texels;
    for (size_t i = 3; i < alpha.size(); i += 4) alpha[i] = (uint8_t)(i * 7 >> 4);
    TextureMap m0{{'I', 'M', 'A', 'P'}, 256, 256, texels.data()}, m3{{'I', 'M', 'A', 'P'}, 256, 256, alpha.data()};
    // One texture with all its levels, one with the first only.
    TextureHandle t0 = zyl_create_texture(0, 3, 0, 0, &m0, nullptr), t3 = zyl_create_texture(3, 3, 1, 0, &m3, nullptr);

    const int W = 333, H = 251;
    // Many large overlapping triangles in random states, submitted in
    // several batches: the order of blends and depth tests is what a
    // careless split across threads gets wrong.
    std::mt19937 rng(2024);
    std::vector<TriVertex> rv;
    std::vector<Submission> mixed;
    for (int b = 0; b < 12; ++b) {
        uint32_t flags = (uint32_t)((b & 1 ? TF_GOURAUD : 0) | (b % 3 ? TF_TEXTURED : 0) |
                                    (b % 4 == 1 ? TF_TRANSLUCENT : 0) | (b % 5 < 2 ? TF_BILINEAR : 0));
        Submission s{context(flags, 60 + 15 * b, b % 2, 0, b % 6 == 2 ? t3 : t0), {}, &rv};
        for (int i = 0; i < 40; ++i)
            for (int k = 0; k < 3; ++k) {
                s.indices.push_back((uint32_t)rv.size());
                rv.push_back(vtx((float)(rng() % (W * 16 + 800)) / 16 - 25, (float)(rng() % (H * 16 + 800)) / 16 - 25,
                                 0.05f + (float)(rng() % 1000) / 1100, (uint32_t)rng() & 0xffffff,
                                 (float)(rng() % 1000) / 300, (float)(rng() % 1000) / 300));
                // A specular colour on every third triangle.
                if (i % 3 == 0) rv.back().dwSpecular = rv.back().dwColour * 2654435761u;
            }
        mixed.push_back(s);
    }
    rv.reserve(rv.size());

    long frames = 0;
    int atCreation = 0;  // the process's threads once the first device exists, before any frame
    for (int bpp : {15, 16, 24, 32}) {
        Surface s(W, H, bpp, 6);
        ScreenDevice d = zyl_create_screen_device(0, W, H, bpp == 16 ? 0 : 1, 0);
        if (!atCreation) atCreation = threadsOfThisProcess();
        // As the viewer does once it has read its model: the first frame
        // comes while the workers still make its set-up memory ready.
        zyl_expect_triangles(200000);
        const float back[3] = {0.1f, 0.3f, 0.6f};
        auto dump = [&](const std::vector<Submission> &subs) {
            drawFrame(s, subs, back);
            std::fwrite(s.mem.data(), 1, s.mem.size(), out);
            ++frames;
        };
        dump(mixed);
        for (zylscene::Shading sh :
             {zylscene::Shading::Gouraud, zylscene::Shading::Bilinear, zylscene::Shading::BilinearHalf}) {
            for (const zylscene::Scene &sc :
                 {zylscene::sphere(W, H, 20000, sh), zylscene::fullScreenQuads(W, H, 6, sh)}) {
                std::vector<Submission> subs;
                for (const zylscene::Batch &b : sc.batches)
                    subs.push_back(
                        Submission{context(b.dwFlags, b.nOpacity, b.nCullMode, b.nFilterMode, b.bTextured ? t0 : 0),
                                   b.indices, &sc.vertices});
                dump(subs);
            }
        }
        zyl_delete_device(d);
    }
    zyl_delete_texture(t0);
    zyl_delete_texture(t3);
    std::fclose(out);
    std::printf("frames %ld threads %d at creation %d\n", frames, threadsOfThisProcess(), atCreation);
    return 0;
}
