// What every library test needs: a memory surface with guard bytes around
// it and beyond the pitch, the two callbacks pointed at it, and a frame
// runner that submits a scene the way the renderer does.
#pragma once

#include "reference.h"
#include "tools/bench-zyl/scenes.h"
#include "zyl/zyl.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace zyltest {

constexpr uint8_t kGuard = 0xA5;
constexpr size_t kGuardBytes = 4096;

struct Surface {
    int nWidth, nHeight, nBpp, nPitch;
    std::vector<uint8_t> mem;

    Surface(int w, int h, int bpp, int padding = 12)
        : nWidth(w),
          nHeight(h),
          nBpp(bpp),
          nPitch(w * zylref::bytesPerPixel(bpp) + padding),
          mem(2 * kGuardBytes + (size_t)nPitch * h, kGuard) {}
    uint8_t *bits() { return mem.data() + kGuardBytes; }
    const uint8_t *bits() const { return mem.data() + kGuardBytes; }
    uint32_t at(int x, int y) const { return zylref::readPixel(bits(), nPitch, nBpp, x, y); }
    // Every byte outside width x height (guards and the tail of each row)
    // still holds the guard value.
    bool guardsIntact() const {
        const size_t rowBytes = (size_t)nWidth * zylref::bytesPerPixel(nBpp);
        for (size_t i = 0; i < mem.size(); ++i) {
            if (i >= kGuardBytes && i < kGuardBytes + (size_t)nPitch * nHeight && (i - kGuardBytes) % nPitch < rowBytes)
                continue;
            if (mem[i] != kGuard) return false;
        }
        return true;
    }
    void fill(uint8_t v) {
        for (int y = 0; y < nHeight; ++y)
            std::memset(bits() + (size_t)y * nPitch, v, (size_t)nWidth * zylref::bytesPerPixel(nBpp));
    }
};

// The callbacks' view of the world: the surface they report, whether the
// address callback fails, and how often each ran.
struct CallbackState {
    Surface *surface = nullptr;
    bool bFailAddress = false;
    bool bNullSurface = false;  // report success but no memory
    int nAddressCalls = 0;
    int nEndCalls = 0;
};
inline CallbackState g_callbacks;
inline RenderAddress g_address;

inline int addressCallback(RenderAddress *a) {
    g_callbacks.nAddressCalls++;
    if (g_callbacks.bFailAddress || !g_callbacks.surface) return 1;
    a->pSurface = g_callbacks.bNullSurface ? nullptr : g_callbacks.surface->bits();
    a->wPitch = (uint16_t)g_callbacks.surface->nPitch;
    a->bBitsPerPixel = (uint8_t)g_callbacks.surface->nBpp;
    return 0;
}
inline int endOfRender() {
    g_callbacks.nEndCalls++;
    return 1;
}

inline void registerCallbacks() {
    zyl_use_address_mode(addressCallback, &g_address);
    zyl_use_eor_callback(endOfRender);
}

inline TriContext context(uint32_t flags, int opacity = 255, int cull = 0, int filter = 0, TextureHandle tex = 0) {
    TriContext c{};
    c.dwFlags = flags;
    c.nOpacity = opacity;
    c.nCullMode = cull;
    c.nFilterMode = filter;
    c.hTexture = tex;
    return c;
}

inline TriVertex vtx(float x, float y, float inv, uint32_t colour, float u = 0, float v = 0) {
    TriVertex t{};
    t.fScreenX = x;
    t.fScreenY = y;
    t.fInvDepth = inv;
    t.dwColour = colour;
    t.fU = u;
    t.fV = v;
    return t;
}

// One batch as submitted: its context and what it points at.
struct Submission {
    TriContext ctx;
    std::vector<uint32_t> indices;
    const std::vector<TriVertex> *vertices;
    const zylref::Texture *refTexture = nullptr;  // what the reference samples
};

// Draws one frame of `subs` into `s` with background `back`; returns
// zyltri_render's result.
inline int drawFrame(Surface &s, const std::vector<Submission> &subs, const float back[3]) {
    g_callbacks.surface = &s;
    TriContext c{};
    c.fBackRed = back[0];
    c.fBackGreen = back[1];
    c.fBackBlue = back[2];
    zyltri_startofframe(&c);
    for (const Submission &b : subs) {
        TriContext bc = b.ctx;
        zyltri_triangles(&bc, (int)(b.indices.size() / 3), b.indices.data(), b.vertices->data());
    }
    return zyltri_render(&c);
}

inline zylref::Frame referenceFrame(const Surface &s, const std::vector<Submission> &subs, const float back[3]) {
    zylref::Frame f;
    f.nWidth = s.nWidth;
    f.nHeight = s.nHeight;
    f.nBpp = s.nBpp;
    for (int k = 0; k < 3; ++k) f.back[k] = back[k];
    for (const Submission &b : subs) {
        zylref::Batch rb;
        rb.dwFlags = b.ctx.dwFlags;
        rb.nOpacity = b.ctx.nOpacity;
        rb.nCullMode = b.ctx.nCullMode;
        rb.nFilterMode = b.ctx.nFilterMode;
        rb.texture = b.refTexture;
        rb.indices = b.indices.data();
        rb.count = (int)(b.indices.size() / 3);
        rb.vertices = b.vertices->data();
        f.batches.push_back(rb);
    }
    return f;
}

// A library texture and the reference's copy of its texels.
struct Texture {
    zylref::Texture ref;
    TextureHandle handle = 0;
    Texture(int kind, std::vector<uint8_t> rgba) {
        ref.nKind = kind;
        ref.rgba = std::move(rgba);
        TextureMap m{{'I', 'M', 'A', 'P'}, 256, 256, ref.rgba.data()};
        handle = zyl_create_texture(kind, 3, 1, 0, &m, nullptr);
    }
    ~Texture() {
        if (handle) zyl_delete_texture(handle);
    }
    Texture(const Texture &) = delete;
    Texture &operator=(const Texture &) = delete;
};

// A device of the surface's size for the life of a test.
struct Device {
    ScreenDevice h;
    Device(int w, int h_, int bpp) : h(zyl_create_screen_device(0, w, h_, bpp == 16 ? 0 : 1, 0)) {}
    ~Device() {
        if (h >= 0) zyl_delete_device(h);
    }
};

}  // namespace zyltest

#include <gtest/gtest.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace zyltest {

struct Comparison {
    int nMismatches = 0;
    int nDontCare = 0;
    int nCovered = 0;
    std::string first;  // the first few differences, for the failure message
};

// Compares the drawn surface with the reference, channel by channel in the
// surface's own units: `tolerance`, and one more per blend, for a pixel
// whose colour depends on interpolated values; every other pixel (the
// background, flat colours, point-sampled texels, their products and
// blends) must match exactly.
inline Comparison compareWithReference(const Surface &s, const std::vector<Submission> &subs, const float back[3],
                                       int tolerance) {
    std::vector<zylref::Pixel> ref = zylref::render(referenceFrame(s, subs, back));
    Comparison c;
    std::ostringstream os;
    for (int y = 0; y < s.nHeight; ++y)
        for (int x = 0; x < s.nWidth; ++x) {
            const zylref::Pixel &p = ref[(size_t)y * s.nWidth + x];
            if (p.nFragments) c.nCovered++;
            if (p.bDontCare) {
                c.nDontCare++;
                continue;
            }
            uint32_t got = s.at(x, y);
            int tol = p.bInterpolated ? tolerance + p.nBlends : 0;
            bool ok = true;
            for (int ch = 0; ch < 3; ++ch)
                if (std::abs(zylref::channelOf(s.nBpp, got, ch) - zylref::channelOf(s.nBpp, p.native, ch)) > tol)
                    ok = false;
            if (!ok) {
                if (c.nMismatches < 8)
                    os << " (" << x << "," << y << ") got 0x" << std::hex << got << " want 0x" << p.native << std::dec
                       << " blends " << p.nBlends << ";";
                c.nMismatches++;
            }
        }
    c.first = os.str();
    return c;
}

// A fresh folder under the system's temporary folder, removed afterwards.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        std::string t = (std::filesystem::temp_directory_path() / "zyltest-XXXXXX").string();
        std::vector<char> buf(t.begin(), t.end());
        buf.push_back(0);
        if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
        path = buf.data();
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

// Registers the callbacks and keeps a device of the surface's size.
class ZylTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerCallbacks();
        g_callbacks = CallbackState{};
    }
    void TearDown() override { g_callbacks.surface = nullptr; }
};

}  // namespace zyltest
