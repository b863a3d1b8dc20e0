// The library's C operations (render/zyl.h), except textures and settings.

#include <algorithm>
#include <thread>

#include "render/zyl.h"
#include "zyl/library.h"

namespace zyl {

Library &Lib() {
    static Library lib;
    return lib;
}

int ThreadsFromSettings() {
    int n = 0;
    zyl_get_ini_int(&n, 0, "Default", "Threads");
    if (n <= 0) n = (int)std::thread::hardware_concurrency();
    if (n <= 0) n = 1;
    return std::min(n, 64);
}

}  // namespace zyl

using zyl::Lib;

extern "C" int zyl_use_address_mode(ZylAddressCallback callback, RenderAddress *address) {
    Lib().addressCallback = callback;
    Lib().address = address;
    return 0;
}

extern "C" int zyl_use_eor_callback(ZylEndOfRenderCallback callback) {
    Lib().eorCallback = callback;
    return 0;
}

extern "C" ScreenDevice zyl_create_screen_device(int reserved0, int width, int height, int depthFlag, int reserved4) {
    (void)reserved0;
    (void)depthFlag;
    (void)reserved4;
    auto &L = Lib();
    if (width <= 0 || height <= 0 || width > zyl::kMaxDeviceSize || height > zyl::kMaxDeviceSize) return -1;
    if (L.nextDevice == 0x7FFFFFFF) return -1;
    // The thread count is a device property: read it now so that a changed
    // setting applies from the next device on.
    L.threads = zyl::ThreadsFromSettings();
    ScreenDevice h = L.nextDevice++;
    L.devices.push_back(zyl::Device{h, width, height});
    return h;
}

extern "C" int zyl_delete_device(ScreenDevice device) {
    auto &d = Lib().devices;
    d.erase(std::remove_if(d.begin(), d.end(), [&](const zyl::Device &x) { return x.handle == device; }), d.end());
    return 0;
}

extern "C" int zyltri_startofframe(TriContext *context) {
    (void)context;
    Lib().batches.clear();
    return 0;
}

extern "C" int zyltri_triangles(TriContext *context, int count, const uint32_t *indices, const TriVertex *vertices) {
    if (!context || count <= 0 || !indices || !vertices) return count == 0 && context ? 0 : 1;
    zyl::Batch b;
    b.indices = indices;
    b.vertices = vertices;
    b.count = count;
    b.flags = context->dwFlags;
    b.texture = context->hTexture;
    b.opacity = context->nOpacity;
    b.cullMode = context->nCullMode;
    b.filterMode = context->nFilterMode;
    b.batchColour = context->dwBatchColour;
    Lib().batches.push_back(b);
    return 0;
}

extern "C" int zyltri_render(TriContext *context) { return zyl::RenderFrame(Lib(), context); }
