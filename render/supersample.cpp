// Supersampled frames: the library draws a frame n times wider and higher
// into memory of its own, on a device of that size made for it; once it has
// drawn it, the program's address callback is asked for its surface, the
// frame is averaged down into it (in bands of rows on the library's drawing
// threads) and the program's end-of-render callback presents it (the
// program's overlay text is drawn on the averaged picture, so it stays
// sharp). The average is taken in the stored 8-bit values, as the library
// blends translucency, so a picture drawn on black and on white still
// differs by exactly the background's share of each pixel.
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "model/model.h"
#include "render/render.h"

namespace {

// The library's largest device side.
constexpr int MaxDevice = 8192;

struct Supersampling {
    // The program's callbacks and record.
    ZylAddressCallback address = nullptr;
    RenderAddress *record = nullptr;
    ZylEndOfRenderCallback done = nullptr;
    // The device for supersampled frames, at samples times width x height.
    ScreenDevice device = -1;
    int width = 0, height = 0, samples = 1;
    std::vector<uint32_t> frame;
    RenderAddress own{};
    bool active = false;  // between BeginSupersampledFrame and EndSupersampledFrame
    bool drawn = false;   // the library has drawn the frame
};

Supersampling SS;

int OwnAddress(RenderAddress *address) {
    address->pSurface = SS.frame.data();
    address->wPitch = uint16_t(SS.width * SS.samples * 4);
    address->bBitsPerPixel = 32;
    return 0;
}

// The library has drawn the frame; it is handed on once zyltri_render has
// returned, when the drawing threads are free to average it.
int OwnDone(void) {
    SS.drawn = true;
    return 0;
}

// Rows of the averaged picture per task.
constexpr int BandRows = 16;

void DownsampleBand(void *context, int band) {
    const RenderAddress &r = *static_cast<const RenderAddress *>(context);
    const int first = band * BandRows;
    const int rows = SS.height - first < BandRows ? SS.height - first : BandRows;
    const int n = SS.samples;
    DownsampleFrame(SS.frame.data() + size_t(first) * n * size_t(SS.width) * n, n, SS.width, rows,
                    static_cast<unsigned char *>(r.pSurface) + size_t(first) * r.wPitch, r.wPitch, r.bBitsPerPixel);
}

// The program's surface gets the average, then the program presents it.
// When the program has no surface to give, nothing is presented, as when
// the library cannot draw.
void HandOn(void) {
    if (!SS.address || !SS.record || SS.address(SS.record) != 0) return;
    const RenderAddress r = *SS.record;
    const int bpp = r.bBitsPerPixel;
    const int bytes = bpp == 15 ? 2 : bpp / 8;
    if (!r.pSurface || (bpp != 15 && bpp != 16 && bpp != 24 && bpp != 32) || r.wPitch < SS.width * bytes) return;
    zyl_run_tasks((SS.height + BandRows - 1) / BandRows, DownsampleBand, const_cast<RenderAddress *>(&r));
    if (SS.done) SS.done();
}

}  // namespace

void UseFrameCallbacks(ZylAddressCallback address, RenderAddress *record, ZylEndOfRenderCallback done) {
    SS.address = address;
    SS.record = record;
    SS.done = done;
}

void ReleaseSupersampling(void) {
    if (SS.device >= 0) zyl_delete_device(SS.device);
    SS.device = -1;
    SS.width = SS.height = 0;
    SS.samples = 1;
    std::vector<uint32_t>().swap(SS.frame);
}

int BeginSupersampledFrame(void) {
    int n = RenderOpts.nSupersample > RENDER_MAX_SUPERSAMPLE ? RENDER_MAX_SUPERSAMPLE : RenderOpts.nSupersample;
    const float w = View.fViewWidth, h = View.fViewHeight;
    const bool sized = w >= 1.0f && h >= 1.0f && w <= float(MaxDevice) && h <= float(MaxDevice);
    const int width = sized ? int(w) : 0, height = sized ? int(h) : 0;
    // The library's largest device bounds the samples.
    while (n > 1 && (width * n > MaxDevice || height * n > MaxDevice)) --n;
    if (n <= 1 || !sized || !SS.address) {
        // The larger device would shadow the program's own: it goes.
        ReleaseSupersampling();
        return 1;
    }
    if (SS.device < 0 || SS.width != width || SS.height != height || SS.samples != n) {
        ReleaseSupersampling();
        try {
            SS.frame.assign(size_t(width) * n * size_t(height) * n, 0);
        } catch (...) {
            return 1;
        }
        SS.device = zyl_create_screen_device(0, width * n, height * n, 1, 0);
        if (SS.device < 0) {
            ReleaseSupersampling();
            return 1;
        }
        SS.width = width;
        SS.height = height;
        SS.samples = n;
    }
    zyl_use_address_mode(OwnAddress, &SS.own);
    zyl_use_eor_callback(OwnDone);
    zyl_set_supersampling(n);  // textures filtered for the pixels shown
    SS.active = true;
    SS.drawn = false;
    return n;
}

void EndSupersampledFrame(void) {
    if (!SS.active) return;
    SS.active = false;
    zyl_use_address_mode(SS.address, SS.record);
    zyl_use_eor_callback(SS.done);
    zyl_set_supersampling(1);
    if (SS.drawn) HandOn();
    SS.drawn = false;
}

namespace {

// One pixel of the averaged picture, from the n x n block at `s` (rows `row`
// samples apart), written in the surface's format.
template <int N, int Bpp>
inline void AveragePixel(const uint32_t *s, int row, int n, unsigned char *out) {
    const int k = N > 0 ? N : n;
    uint32_t r = 0, g = 0, b = 0;
    for (int j = 0; j < k; ++j, s += row)
        for (int i = 0; i < k; ++i) {
            r += s[i] >> 16 & 0xFF;
            g += s[i] >> 8 & 0xFF;
            b += s[i] & 0xFF;
        }
    // Rounded to nearest, halves up.
    const uint32_t count = uint32_t(k * k), half = count / 2;
    r = (r + half) / count;
    g = (g + half) / count;
    b = (b + half) / count;
    if (Bpp == 15) {
        const uint16_t p = uint16_t((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
        memcpy(out, &p, 2);
    } else if (Bpp == 16) {
        const uint16_t p = uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
        memcpy(out, &p, 2);
    } else if (Bpp == 24) {
        out[0] = uint8_t(b);
        out[1] = uint8_t(g);
        out[2] = uint8_t(r);
    } else {
        const uint32_t p = r << 16 | g << 8 | b;
        memcpy(out, &p, 4);
    }
}

template <int N, int Bpp>
void DownsampleRows(const uint32_t *samples, int n, int width, int height, unsigned char *surface, int pitch) {
    constexpr int Bytes = Bpp == 15 ? 2 : Bpp / 8;
    const int k = N > 0 ? N : n;
    const int row = width * k;
    for (int y = 0; y < height; ++y) {
        unsigned char *out = surface + size_t(y) * pitch;
        const uint32_t *top = samples + size_t(y) * k * row;
        for (int x = 0; x < width; ++x) AveragePixel<N, Bpp>(top + size_t(x) * k, row, n, out + Bytes * x);
    }
}

template <int Bpp>
void DownsampleDepth(const uint32_t *samples, int n, int width, int height, unsigned char *surface, int pitch) {
    // The viewer's 2 and the tool's other sizes get loops of fixed length.
    switch (n) {
    case 2: DownsampleRows<2, Bpp>(samples, n, width, height, surface, pitch); break;
    case 3: DownsampleRows<3, Bpp>(samples, n, width, height, surface, pitch); break;
    case 4: DownsampleRows<4, Bpp>(samples, n, width, height, surface, pitch); break;
    default: DownsampleRows<0, Bpp>(samples, n, width, height, surface, pitch); break;
    }
}

}  // namespace

void DownsampleFrame(const uint32_t *samples, int n, int width, int height, void *surface, int pitch,
                     int bitsPerPixel) {
    unsigned char *out = static_cast<unsigned char *>(surface);
    switch (bitsPerPixel) {
    case 15: DownsampleDepth<15>(samples, n, width, height, out, pitch); break;
    case 16: DownsampleDepth<16>(samples, n, width, height, out, pitch); break;
    case 24: DownsampleDepth<24>(samples, n, width, height, out, pitch); break;
    default: DownsampleDepth<32>(samples, n, width, height, out, pitch); break;
    }
}
