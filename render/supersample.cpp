// Supersampled frames: the library draws a frame n times wider and higher
// into memory of its own, on a device of that size made for it, and the
// end-of-render callback here averages it down into the program's surface
// before the program's own end-of-render callback presents it (the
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
};

Supersampling SS;

int OwnAddress(RenderAddress *address) {
    address->pSurface = SS.frame.data();
    address->wPitch = uint16_t(SS.width * SS.samples * 4);
    address->bBitsPerPixel = 32;
    return 0;
}

// The frame is drawn: the program's surface is asked for now, and gets the
// average, then the program presents it. When the program has no surface
// to give, nothing is presented, as when the library cannot draw.
int OwnDone(void) {
    if (!SS.address || !SS.record || SS.address(SS.record) != 0) return 0;
    const RenderAddress &r = *SS.record;
    const int bpp = r.bBitsPerPixel;
    const int bytes = bpp == 15 ? 2 : bpp / 8;
    if (!r.pSurface || (bpp != 15 && bpp != 16 && bpp != 24 && bpp != 32) || r.wPitch < SS.width * bytes) return 0;
    DownsampleFrame(SS.frame.data(), SS.samples, SS.width, SS.height, r.pSurface, r.wPitch, bpp);
    return SS.done ? SS.done() : 0;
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
    SS.active = true;
    return n;
}

void EndSupersampledFrame(void) {
    if (!SS.active) return;
    SS.active = false;
    zyl_use_address_mode(SS.address, SS.record);
    zyl_use_eor_callback(SS.done);
}

void DownsampleFrame(const uint32_t *samples, int n, int width, int height, void *surface, int pitch,
                     int bitsPerPixel) {
    const int row = width * n;
    const uint32_t count = uint32_t(n * n), half = count / 2;
    for (int y = 0; y < height; ++y) {
        unsigned char *out = static_cast<unsigned char *>(surface) + size_t(y) * pitch;
        const uint32_t *top = samples + size_t(y) * n * row;
        for (int x = 0; x < width; ++x) {
            uint32_t r = 0, g = 0, b = 0;
            for (int j = 0; j < n; ++j) {
                const uint32_t *s = top + size_t(j) * row + size_t(x) * n;
                for (int i = 0; i < n; ++i) {
                    r += s[i] >> 16 & 0xFF;
                    g += s[i] >> 8 & 0xFF;
                    b += s[i] & 0xFF;
                }
            }
            // Rounded to nearest, halves up.
            r = (r + half) / count;
            g = (g + half) / count;
            b = (b + half) / count;
            switch (bitsPerPixel) {
            case 15: {
                const uint16_t p = uint16_t((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
                memcpy(out + 2 * x, &p, 2);
                break;
            }
            case 16: {
                const uint16_t p = uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
                memcpy(out + 2 * x, &p, 2);
                break;
            }
            case 24:
                out[3 * x] = uint8_t(b);
                out[3 * x + 1] = uint8_t(g);
                out[3 * x + 2] = uint8_t(r);
                break;
            default: {
                const uint32_t p = r << 16 | g << 8 | b;
                memcpy(out + 4 * x, &p, 4);
                break;
            }
            }
        }
    }
}
