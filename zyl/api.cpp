// The library's C operations (zyl/zyl.h), except textures and settings.

#include <math.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "zyl/library.h"
#include "zyl/zyl.h"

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

namespace {

// A frame's set-ups are far fewer than a model's triangles (only those
// that cover a pixel centre get one, and a large model's tiny ones go to
// the small point list instead), and which list they go to is known only
// when they are drawn: the warming reserves each chunk the room the frame
// reserves (one set-up per triangle, at most one per pixel and at most
// this many, as SetupChunk does) and leaves its pages to the set-ups the
// frame writes. Touching a guess ahead of the frame cost tens of megabytes
// on large models and gained no measurable time.
constexpr size_t kMostWarmSetups = size_t{1} << 18;

// Up to this many triangles the first frame reserves its room itself as
// quickly.
constexpr size_t kFewestWarmSetups = size_t{1} << 14;

// Workers that warm at once: their tiles' pages are faulted in, and more
// would only get in each other's way and in that of the caller, who is
// preparing a model meanwhile and faulting pages of its own.
constexpr int kWarmTasks = 4;

struct WarmJob {
    Library *lib;
    size_t setupsPerChunk;
    int chunks, threads, tasks;
    std::atomic<bool> stop{false};  // a frame wants the memory: leave the rest
};
WarmJob warmJob;

// Gives chunk `c` the room a frame reserves for its set-ups (address
// space, no pages), and slot `c` its scratch tile. Out of memory, the
// frames grow what is missing as they go.
void WarmChunk(const WarmJob &job, int c) {
    const size_t n = job.setupsPerChunk;
    try {
        Chunk &ch = job.lib->chunks[c];
        if (ch.list.setups.capacity() < n) {
            ch.list.setups.reserve(n);
            ch.list.points.reserve(n);
            ch.list.spans.reserve(n);
        }
        if (c < job.threads) job.lib->scratch[c].SizeTile();
    } catch (...) {
    }
}

// Task `t` of the warming: chunks t, t + tasks, t + 2 * tasks, ... until a
// frame asks for the memory.
void WarmChunks(void *context, int t, int) {
    const WarmJob &job = *static_cast<const WarmJob *>(context);
    for (int c = t; c < job.chunks && !job.stop.load(std::memory_order_relaxed); c += job.tasks) WarmChunk(job, c);
}

// Has the workers give every chunk `setupsPerChunk` set-ups (and every
// thread its tile) while the caller goes on.
void PostWarming(Library &L, size_t setupsPerChunk) {
    const int threads = L.pool.Threads();
    warmJob.lib = &L;
    warmJob.setupsPerChunk = setupsPerChunk;
    warmJob.chunks = std::min((int)L.chunks.size(), threads * kMostChunksPerThread);
    warmJob.threads = std::min(threads, (int)L.scratch.size());
    warmJob.tasks = std::clamp(threads - 1, 1, kWarmTasks);
    warmJob.stop.store(false);
    L.pool.Post(warmJob.tasks, WarmChunks, &warmJob);
}

}  // namespace

// Ends the warming: what a worker is doing is finished, the rest left to
// the frames.
void FinishWarming(Library &L) {
    warmJob.stop.store(true);
    L.pool.Wait();
}

// Starts the drawing threads a device uses and, on them, while the caller
// goes on (reading a model, say), gives each thread its tile and each chunk
// its bins for a frame of this size. The set-up memory waits for the model
// (WarmForTriangles).
void WarmForDevice(Library &L, int width, int height) {
    L.pool.Resize(L.threads);
    const int threads = L.pool.Threads();
    const int chunks = threads * kMostChunksPerThread;  // the most a frame plans
    const size_t tiles = (size_t)((width + kTileSize - 1) / kTileSize) * ((height + kTileSize - 1) / kTileSize);
    try {
        if ((int)L.chunks.size() < chunks) L.chunks.resize(chunks);
        if ((int)L.scratch.size() < threads) L.scratch.resize(threads);
        for (int c = 0; c < chunks; c++) L.chunks[c].SizeBins(tiles);
    } catch (...) {
        return;
    }
    PostWarming(L, 0);
}

// Makes ready, on the drawing threads while the caller goes on, the set-up
// memory of a frame of about `triangles` triangles on the current device:
// what a first frame would otherwise spend faulting in fresh pages and
// growing its lists. The first frame then costs what a steady one does.
void WarmForTriangles(Library &L, size_t triangles) {
    FinishWarming(L);
    if (L.devices.empty() || L.chunks.empty()) return;
    const Device &d = L.devices.back();
    // With no workers the room could only be reserved here, before the
    // caller goes on: no gain, so the first frame reserves it.
    const int threads = L.pool.Threads();
    if (triangles < kFewestWarmSetups || threads < 2) return;
    // The chunks the frame splits this many into (PlanChunks), and the
    // room of each.
    const size_t chunks = std::clamp<size_t>(triangles / 2048, 1, (size_t)threads * kMostChunksPerThread);
    const size_t perChunk = (triangles + chunks - 1) / chunks;
    PostWarming(L, std::min({perChunk, (size_t)d.width * (size_t)d.height, kMostWarmSetups}));
}

}  // namespace zyl

using zyl::Lib;

extern "C" int zyl_use_address_mode(ZylAddressCallback callback, RenderAddress *address) {
    Lib().addressCallback = callback;
    Lib().address = address;
    return 0;
}

extern "C" int zyl_set_supersampling(int n) {
    if (n < 1 || n > 16) return 1;
    // 256 log2 n, rounded to nearest.
    Lib().lodBias = (int)lround(256.0 * log2((double)n));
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
    zyl::FinishWarming(L);
    L.threads = zyl::ThreadsFromSettings();
    zyl::ReadTextureBudget();
    ScreenDevice h = L.nextDevice;
    try {
        L.devices.push_back(zyl::Device{h, width, height});
    } catch (...) {
        return -1;
    }
    L.nextDevice++;
    zyl::WarmForDevice(L, width, height);
    return h;
}

extern "C" int zyl_expect_triangles(int count) {
    if (count < 0) return 1;
    zyl::WarmForTriangles(Lib(), (size_t)count);
    return 0;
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

extern "C" int zyltri_render(TriContext *context) {
    // The memory warmed for the device is the frame's from here on.
    zyl::FinishWarming(Lib());
    return zyl::RenderFrame(Lib(), context);
}

extern "C" int zyl_run_tasks(int count, void (*task)(void *context, int index), void *context) {
    if (!task || count < 0) return 1;
    auto &L = Lib();
    // A frame has begun (its geometry comes first): the warming stops here
    // as it does for zyltri_render.
    zyl::FinishWarming(L);
    L.pool.Resize(L.threads > 0 ? L.threads : zyl::ThreadsFromSettings());
    auto run = [&](int index, int) { task(context, index); };
    L.pool.Run(count, run);
    return 0;
}
