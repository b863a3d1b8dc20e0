// zyl-vs-llvmpipe: the library and Mesa's llvmpipe (through OSMesa) on the
// same scenes, side by side. llvmpipe gets fixed-function OpenGL 1.x with
// client arrays and the library's screen-space vertices turned into clip
// coordinates (x w, y w, z w, w) with w = 1 / fInvDepth, so it interpolates
// perspective-correctly; depth test, GL_MODULATE, blending without depth
// writes for the translucent case. 16 bits per pixel is compared against
// OSMESA_RGB_565 and 32 against OSMESA_BGRA (Debian's 24-bit OSMesa output
// is broken). Translucent triangles are drawn in submission order by
// llvmpipe; the library also sorts them back to front.
#include "bench_common.h"

#include <GL/gl.h>
#include <GL/osmesa.h>

#include <thread>

namespace {

// The scene's vertices as llvmpipe's client arrays.
struct GlArrays {
    std::vector<float> pos;          // 4 per vertex
    std::vector<unsigned char> col;  // 4 per vertex
    std::vector<float> tex;          // 2 per vertex
};

GlArrays toGl(const std::vector<TriVertex> &v, int w, int h, int opacity) {
    GlArrays a;
    for (const TriVertex &t : v) {
        float W = 1.0f / t.fInvDepth;
        float x = 2.0f * t.fScreenX / (float)w - 1.0f, y = 1.0f - 2.0f * t.fScreenY / (float)h;
        float z = 1.0f - 0.19f * t.fInvDepth;  // nearer = smaller, for GL_LESS
        a.pos.insert(a.pos.end(), {x * W, y * W, z * W, W});
        a.col.insert(a.col.end(), {(unsigned char)(t.dwColour >> 16), (unsigned char)(t.dwColour >> 8),
                                   (unsigned char)t.dwColour, (unsigned char)opacity});
        a.tex.insert(a.tex.end(), {t.fU, t.fV});
    }
    return a;
}

class GlDraw {
public:
    GlDraw(int w, int h, int bpp) : nWidth(w), nHeight(h), nBpp(bpp), buffer((size_t)w * h * 4) {
        ctx = OSMesaCreateContextExt(bpp == 16 ? OSMESA_RGB_565 : OSMESA_BGRA, 24, 0, 0, nullptr);
        if (!ctx) return;
        if (!OSMesaMakeCurrent(ctx, buffer.data(), bpp == 16 ? GL_UNSIGNED_SHORT_5_6_5 : GL_UNSIGNED_BYTE, w, h)) {
            OSMesaDestroyContext(ctx);
            ctx = nullptr;
            return;
        }
        OSMesaPixelStore(OSMESA_Y_UP, 0);
        glViewport(0, 0, w, h);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glDisable(GL_LIGHTING);
        glShadeModel(GL_SMOOTH);
        glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
        std::vector<unsigned char> t = zylscene::makeTexels();
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 256, 256, 0, GL_RGBA, GL_UNSIGNED_BYTE, t.data());
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glClearColor(0, 0, 0.2f, 1);
        glClearDepth(1.0);
    }
    ~GlDraw() {
        if (ctx) OSMesaDestroyContext(ctx);
    }
    bool ok() const { return ctx != nullptr; }
    const char *renderer() const { return (const char *)glGetString(GL_RENDERER); }
    void draw(const zylscene::Scene &sc, const GlArrays &a) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glVertexPointer(4, GL_FLOAT, 0, a.pos.data());
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, a.col.data());
        glTexCoordPointer(2, GL_FLOAT, 0, a.tex.data());
        for (const zylscene::Batch &b : sc.batches) {
            if (b.bTextured)
                glEnable(GL_TEXTURE_2D);
            else
                glDisable(GL_TEXTURE_2D);
            // The library's front faces are clockwise on a y-down screen,
            // which is counter-clockwise in GL's y-up window.
            if (b.nCullMode) {
                glEnable(GL_CULL_FACE);
                glCullFace(GL_BACK);
                glFrontFace(GL_CCW);
            } else {
                glDisable(GL_CULL_FACE);
            }
            if (b.dwFlags & TF_TRANSLUCENT) {
                glEnable(GL_BLEND);
                glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
                glDepthMask(GL_FALSE);
            } else {
                glDisable(GL_BLEND);
                glDepthMask(GL_TRUE);
            }
            glShadeModel(b.dwFlags & TF_GOURAUD ? GL_SMOOTH : GL_FLAT);
            glDrawElements(GL_TRIANGLES, (GLsizei)b.indices.size(), GL_UNSIGNED_INT, b.indices.data());
        }
        glDepthMask(GL_TRUE);
        glFinish();
    }

    // Pixels that differ from the background of the last frame (which
    // shows in the top-left corner of every scene here but the quads).
    long covered() const {
        const int bp = nBpp == 32 ? 4 : 2;
        long n = 0;
        for (long i = 0; i < (long)nWidth * nHeight; ++i) n += std::memcmp(&buffer[i * bp], &buffer[0], bp) != 0;
        return n;
    }

private:
    int nWidth, nHeight, nBpp;
    std::vector<unsigned char> buffer;
    OSMesaContext ctx = nullptr;
    GLuint texture = 0;
};

}  // namespace

int main(int argc, char **argv) {
    bench::Options o = bench::parse(argc, argv);
    if (o.nThreads < 0) {
        std::printf("zyl-vs-llvmpipe%s: %u cores; median ms per frame; ratio = llvmpipe / zyl (above 1: zyl faster)\n",
                    o.bQuick ? " --quick" : "", std::thread::hardware_concurrency());
        return bench::runChildren(argc, argv);
    }
    bench::ThreadSetting setting(o.nThreads);
    std::printf("\n== %s\n", bench::threadsName(o.nThreads));
    bool header = false;
    std::vector<std::pair<int, int>> sizes = {{640, 480}, {1024, 768}};
    if (o.bQuick) sizes = {{640, 480}};
    for (auto [w, h] : sizes) {
        bench::SceneSet set(w, h, o.bQuick, o.only);
        const std::vector<zylscene::Shading> shadings = {zylscene::Shading::Gouraud, zylscene::Shading::Bilinear,
                                                         zylscene::Shading::BilinearHalf};
        for (const auto &e : set.entries)
            for (zylscene::Shading sh : e.shadings.empty() ? shadings : e.shadings)
                for (int bpp : {16, 32}) {
                    if (!o.shading.empty() && o.shading != zylscene::shadingName(sh)) continue;
                    zylscene::Scene sc = bench::shaded(e.scene, sh);
                    double zms, gms;
                    int zf, gf;
                    long zcov, gcov;
                    {
                        bench::ZylDraw d(w, h, bpp);
                        if (!d.ok()) return 1;
                        bench::Timing t = bench::timeFrames([&] { d.draw(sc, e.scene.vertices); }, o.bQuick);
                        zms = t.ms;
                        zf = t.frames;
                        zcov = d.covered();
                    }
                    {
                        GlDraw g(w, h, bpp);
                        if (!g.ok()) {
                            std::printf("cannot create an OSMesa context of %dx%dx%d\n", w, h, bpp);
                            return 1;
                        }
                        if (!header) {
                            std::printf("(OpenGL renderer: %s)\n%-11s %-13s %-10s %4s %10s %12s %7s %7s  %s\n",
                                        g.renderer(), "scene", "shading", "size", "bpp", "zyl ms", "llvmpipe ms",
                                        "ratio", "frames", "covered llvmpipe/zyl");
                            header = true;
                        }
                        GlArrays a = toGl(e.scene.vertices, w, h, sc.batches[0].nOpacity);
                        bench::Timing t = bench::timeFrames([&] { g.draw(sc, a); }, o.bQuick);
                        gms = t.ms;
                        gf = t.frames;
                        gcov = g.covered();
                    }
                    // Same work only if both drew the same area (the quads cover
                    // everything, so there the count says nothing).
                    std::printf("%-11s %-13s %4dx%-5d %4d %10.3f %12.3f %7.2f %3d/%-3d  %.3f\n", e.name.c_str(),
                                zylscene::shadingName(sh), w, h, bpp, zms, gms, gms / zms, zf, gf,
                                zcov ? (double)gcov / zcov : 0.0);
                    std::fflush(stdout);
                }
    }
    return 0;
}
