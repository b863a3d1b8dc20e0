// Devices, callbacks, batches and the drawing of a frame: triangle set-up
// and binning into tiles (in parallel chunks, kept in submission order),
// the back-to-front order of translucent triangles, and the tiles drawn by
// the worker pool.

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "render/zyl.h"
#include "zyl/internal.h"
#include "zyl/library.h"

namespace zyl {
namespace {

// Vertices farther than this from the origin are clipped (in double
// precision) to a guard band around the device before snapping, so that
// edge values always fit the integer ranges of the tile code.
constexpr double kDirectLimit = 16000.0;
constexpr double kGuardBand = 2048.0;

// ---------------------------------------------------------------- workers

// A fixed set of threads that runs indexed tasks; the calling thread takes
// part, so a pool of n threads has n - 1 workers.
class Pool {
public:
    ~Pool() { Resize(1); }

    void Resize(int threads) {
        if (threads < 1) threads = 1;
        if ((int)workers_.size() == threads - 1) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (auto &w : workers_) w.join();
        workers_.clear();
        stop_ = false;
        // Fewer threads than asked for when the system refuses more.
        try {
            for (int i = 0; i < threads - 1; i++) workers_.emplace_back([this] { Work(); });
        } catch (...) {
        }
    }

    int Threads() const { return (int)workers_.size() + 1; }

    template <typename F>
    void Run(int tasks, F &fn) {
        if (tasks <= 0) return;
        if (workers_.empty() || tasks == 1) {
            for (int i = 0; i < tasks; i++) fn(i);
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            task_ = [](void *ctx, int i) { (*static_cast<F *>(ctx))(i); };
            context_ = &fn;
            tasks_ = tasks;
            next_.store(0);
            busy_ = (int)workers_.size();
            generation_++;
        }
        wake_.notify_all();
        Take();
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return busy_ == 0; });
    }

private:
    void Take() {
        for (int i; (i = next_.fetch_add(1)) < tasks_;) task_(context_, i);
    }

    void Work() {
        unsigned seen = 0;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
            if (stop_) return;
            seen = generation_;
            lock.unlock();
            Take();
            lock.lock();
            if (--busy_ == 0) done_.notify_one();
        }
    }

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    bool stop_ = false;
    unsigned generation_ = 0;
    int busy_ = 0;
    void (*task_)(void *, int) = nullptr;
    void *context_ = nullptr;
    int tasks_ = 0;
    std::atomic<int> next_{0};
};

// ---------------------------------------------------------------- state

struct Batch {
    const uint32_t *indices;
    const TriVertex *vertices;
    int count;
    uint32_t flags;
    int32_t texture;
    int32_t opacity;
    int32_t cullMode;
    int32_t filterMode;
};

// A batch as drawn: its texture looked up and its mode decided.
struct Resolved {
    const uint32_t *indices;
    const TriVertex *vertices;
    uint32_t mode;
    uint32_t alpha;
    const uint32_t *texels;
    bool cull;
};

struct TransRef {
    uint64_t key;    // mean inverse depth as ordered bits (DepthKey), smallest (farthest) first
    uint64_t order;  // submission order, then clip piece
    const TriSetup *setup;
};

bool Farther(const TransRef &a, const TransRef &b) {
    return a.key < b.key || (a.key == b.key && a.order < b.order);
}

// A finite double as an unsigned integer of the same order, -0 and +0 the
// same, so that keys sort as integers (and by bytes, below).
uint64_t DepthKey(double d) {
    d += 0.0;  // -0 becomes +0
    uint64_t u;
    memcpy(&u, &d, sizeof u);
    return (u >> 63) ? ~u : u | (1ull << 63);
}

// Sorts a tile's translucent triangles farthest first. `list` arrives in
// submission order, so a stable sort by key alone breaks ties by order: a
// radix sort by bytes, skipping the bytes all keys share (most of the
// exponent). `tmp` holds n entries.
void SortFarthestFirst(TransRef *list, TransRef *tmp, size_t n) {
    if (n < 64) {
        std::sort(list, list + n, Farther);
        return;
    }
    uint32_t count[8][256] = {};
    for (size_t i = 0; i < n; i++) {
        uint64_t k = list[i].key;
        for (int d = 0; d < 8; d++) count[d][(k >> (8 * d)) & 255]++;
    }
    TransRef *src = list, *dst = tmp;
    for (int d = 0; d < 8; d++) {
        uint32_t *c = count[d];
        if (c[(src[0].key >> (8 * d)) & 255] == n) continue;
        uint32_t at = 0;
        for (int b = 0; b < 256; b++) {
            uint32_t m = c[b];
            c[b] = at;
            at += m;
        }
        for (size_t i = 0; i < n; i++) dst[c[(src[i].key >> (8 * d)) & 255]++] = src[i];
        std::swap(src, dst);
    }
    if (src != list) memcpy(list, src, n * sizeof *list);
}

struct Chunk {
    std::vector<TriSetup> setups;
    std::vector<uint32_t> offsets, items;             // opaque: indices into setups
    std::vector<TransRef> trans;                      // translucent, submission order
    std::vector<uint32_t> transOffsets, transItems;   // per tile: indices into trans
    uint64_t first = 0, last = 0;  // global triangle range
};

struct Device {
    ScreenDevice handle;
    int width, height;
};

struct Library {
    ZylAddressCallback addressCallback = nullptr;
    RenderAddress *address = nullptr;
    ZylEndOfRenderCallback eorCallback = nullptr;
    std::vector<Device> devices;
    ScreenDevice nextDevice = 0;
    int threads = 0;  // 0 until a device is created: all cores

    std::vector<Batch> batches;
    std::vector<Resolved> resolved;
    std::vector<uint64_t> batchStart;
    std::vector<Chunk> chunks;
    // Per drawing thread: the current tile's translucent triangles.
    std::vector<std::vector<TransRef>> slotTrans, slotTransTmp;
    std::vector<std::vector<const TriSetup *>> slotTransSetups;
    std::vector<const TriSetup *> chunkSetups;
    std::vector<const uint32_t *> chunkOffsets, chunkItems;
    std::vector<uint32_t> scratchColour;
    std::vector<float> scratchDepth;
    Pool pool;
    TileFunction drawTile = nullptr;
};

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

// ---------------------------------------------------------------- set-up

struct SVert {
    double x, y;
    float a[kPlaneCount];
};

// Floor division by 256: an arithmetic shift (C++20 defines it for negatives).
int64_t FloorDiv256(int64_t a) { return a >> 8; }

// Nearest 1/256 pixel, halves up; |v| stays far below 2^31 / 256 here.
int32_t Snap(double v) {
    double t = v * 256.0 + 0.5;
    int64_t i = (int64_t)t;
    return (int32_t)(i - ((double)i > t ? 1 : 0));
}

// Attribute values of a vertex in plane order.
void VertexAttributes(const TriVertex &v, bool textured, float *a) {
    a[kPlaneZ] = v.fInvDepth;
    a[kPlaneR] = (float)((v.dwColour >> 16) & 255);
    a[kPlaneG] = (float)((v.dwColour >> 8) & 255);
    a[kPlaneB] = (float)(v.dwColour & 255);
    a[kPlaneUW] = textured ? v.fU * v.fInvDepth : 0.f;
    a[kPlaneVW] = textured ? v.fV * v.fInvDepth : 0.f;
}

struct SetupContext {
    int width, height;
    int tilesX;
};

// Builds the set-up of one triangle whose vertices lie within the direct
// range; false when it covers no pixel centre of the device.
// `src`, when given, supplies the attributes instead of s[k].a; they are
// only read once the triangle is known to be drawn.
bool MakeSetup(const SVert *s, const TriVertex *const *src, const Resolved &b, uint32_t flat, bool dropNegative,
               const SetupContext &ctx, TriSetup *t) {
    int64_t X[3], Y[3];
    for (int k = 0; k < 3; k++) {
        X[k] = Snap(s[k].x);
        Y[k] = Snap(s[k].y);
    }
    int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (X[2] - X[0]) * (Y[1] - Y[0]);
    if (area == 0 || (dropNegative && area < 0)) return false;

    int64_t minX = std::min({X[0], X[1], X[2]}), maxX = std::max({X[0], X[1], X[2]});
    int64_t minY = std::min({Y[0], Y[1], Y[2]}), maxY = std::max({Y[0], Y[1], Y[2]});
    // The pixels whose centres (256 i + 128) lie within the bounds: no
    // other pixel can be covered, and triangles between centres (most of
    // those in dense meshes) are dropped here, before binning.
    int64_t px0 = std::max<int64_t>(FloorDiv256(minX - 128 + 255), 0);
    int64_t px1 = std::min<int64_t>(FloorDiv256(maxX - 128), ctx.width - 1);
    int64_t py0 = std::max<int64_t>(FloorDiv256(minY - 128 + 255), 0);
    int64_t py1 = std::min<int64_t>(FloorDiv256(maxY - 128), ctx.height - 1);
    if (px0 > px1 || py0 > py1) return false;
    t->minX = (int32_t)px0;
    t->maxX = (int32_t)px1;
    t->minY = (int32_t)py0;
    t->maxY = (int32_t)py1;

    // Edges of the triangle turned to positive area, interior >= 0.
    int o[3] = {0, 1, 2};
    if (area < 0) std::swap(o[1], o[2]);
    for (int e = 0; e < 3; e++) {
        int a = o[e], c = o[(e + 1) % 3];
        int64_t dx = X[c] - X[a], dy = Y[c] - Y[a];
        // Top edge: horizontal with the triangle below; left edge: going up.
        bool topLeft = dy < 0 || (dy == 0 && dx > 0);
        // E(p) = dx * (py - Ya) - dy * (px - Xa), with px = 256 i + 128 and
        // py = 256 j + 128; E - bias >= 0 becomes an exact test on i, j.
        int64_t c0 = dx * (128 - Y[a]) - dy * (128 - X[a]) - (topLeft ? 0 : 1);
        t->A[e] = (int32_t)-dy;
        t->B[e] = (int32_t)dx;
        t->C[e] = FloorDiv256(c0);
    }

    t->x0 = (float)((double)X[0] / 256.0);
    t->y0 = (float)((double)Y[0] / 256.0);
    double d1x = (double)(X[1] - X[0]) / 256.0, d1y = (double)(Y[1] - Y[0]) / 256.0;
    double d2x = (double)(X[2] - X[0]) / 256.0, d2y = (double)(Y[2] - Y[0]) / 256.0;
    double inv = 1.0 / (d1x * d2y - d2x * d1y);
    float attr[3][kPlaneCount];
    for (int k = 0; k < 3; k++) {
        if (src)
            VertexAttributes(*src[k], (b.mode & kModeTextured) != 0, attr[k]);
        else
            memcpy(attr[k], s[k].a, sizeof attr[k]);
    }
    for (int k = 0; k < kPlaneCount; k++) {
        bool used = k == kPlaneZ || ((k >= kPlaneR && k <= kPlaneB) && (b.mode & kModeGouraud)) ||
                    (k >= kPlaneUW && (b.mode & kModeTextured));
        if (!used) {
            t->plane[k][0] = t->plane[k][1] = t->plane[k][2] = 0.f;
            continue;
        }
        double a0 = attr[0][k], da1 = attr[1][k] - a0, da2 = attr[2][k] - a0;
        t->plane[k][0] = (float)a0;
        t->plane[k][1] = (float)((da1 * d2y - da2 * d1y) * inv);
        t->plane[k][2] = (float)((da2 * d1x - da1 * d2x) * inv);
    }
    t->flat = flat;
    t->mode = b.mode;
    t->alpha = b.alpha;
    t->texels = b.texels;
    return true;
}

// Clips a polygon against x >= lo (axis 0) or y >= lo (axis 1), or <= hi.
int ClipAgainst(const SVert *in, int n, SVert *out, int axis, double bound, bool keepAbove) {
    int m = 0;
    for (int i = 0; i < n; i++) {
        const SVert &a = in[i], &b = in[(i + 1) % n];
        double va = axis ? a.y : a.x, vb = axis ? b.y : b.x;
        bool ina = keepAbove ? va >= bound : va <= bound;
        bool inb = keepAbove ? vb >= bound : vb <= bound;
        if (ina) out[m++] = a;
        if (ina != inb) {
            double t = (bound - va) / (vb - va);
            SVert &v = out[m++];
            v.x = axis ? a.x + (b.x - a.x) * t : bound;
            v.y = axis ? bound : a.y + (b.y - a.y) * t;
            for (int k = 0; k < kPlaneCount; k++) v.a[k] = (float)(a.a[k] + ((double)b.a[k] - a.a[k]) * t);
        }
    }
    return m;
}

struct Emitter {
    Chunk *chunk;
    const SetupContext *ctx;

    // `p` are the triangle's own vertices (also for clipped pieces): their
    // mean inverse depth orders translucent triangles.
    void Emit(const SVert *s, const TriVertex *const *src, const Resolved &b, uint32_t flat, bool dropNegative,
              const TriVertex *const *p, uint64_t order) {
        // Built on the stack and stored only when drawn: most triangles of
        // dense meshes are dropped, and a slot made for each in the vector
        // would be cleared first (a large share of the set-up time).
        TriSetup t;
        if (!MakeSetup(s, src, b, flat, dropNegative, *ctx, &t)) return;
        chunk->setups.push_back(t);
        if (b.mode & kModeTranslucent) {
            double key = ((double)p[0]->fInvDepth + p[1]->fInvDepth + p[2]->fInvDepth) / 3.0;
            chunk->trans.push_back(TransRef{DepthKey(key), order, reinterpret_cast<const TriSetup *>(chunk->setups.size() - 1)});
        }
    }

    void Triangle(const Resolved &b, uint32_t index, uint64_t order) {
        const uint32_t *ix = b.indices + 3 * (size_t)index;
        const TriVertex *p[3] = {&b.vertices[ix[0]], &b.vertices[ix[1]], &b.vertices[ix[2]]};
        bool textured = (b.mode & kModeTextured) != 0;
        bool far = false;
        SVert s[3];
        for (int k = 0; k < 3; k++) {
            const TriVertex &v = *p[k];
            // One test for all: x - x is NaN for infinities and NaN.
            float sum = (v.fScreenX - v.fScreenX) + (v.fScreenY - v.fScreenY) + (v.fInvDepth - v.fInvDepth);
            if (textured) sum += (v.fU * v.fInvDepth - v.fU * v.fInvDepth) + (v.fV * v.fInvDepth - v.fV * v.fInvDepth);
            if (sum != 0.f) return;
            s[k].x = v.fScreenX;
            s[k].y = v.fScreenY;
            far |= fabs(s[k].x) > kDirectLimit || fabs(s[k].y) > kDirectLimit;
        }
        uint32_t flat = p[0]->dwColour & 0xFFFFFF;
        if (!far) {
            Emit(s, p, b, flat, b.cull, p, order << 3);
            return;
        }
        for (int k = 0; k < 3; k++) VertexAttributes(*p[k], textured, s[k].a);
        double area = (s[1].x - s[0].x) * (s[2].y - s[0].y) - (s[2].x - s[0].x) * (s[1].y - s[0].y);
        if (area == 0 || !isfinite(area) || (b.cull && area < 0)) return;
        SVert bufA[8], bufB[8];
        int n = 3;
        memcpy(bufA, s, sizeof s);
        n = ClipAgainst(bufA, n, bufB, 0, -kGuardBand, true);
        n = ClipAgainst(bufB, n, bufA, 0, ctx->width + kGuardBand, false);
        n = ClipAgainst(bufA, n, bufB, 1, -kGuardBand, true);
        n = ClipAgainst(bufB, n, bufA, 1, ctx->height + kGuardBand, false);
        for (int k = 1; k + 1 < n; k++) {
            SVert tri[3] = {bufA[0], bufA[k], bufA[k + 1]};
            Emit(tri, nullptr, b, flat, false, p, (order << 3) | (uint64_t)k);
        }
    }
};

}  // namespace

TileFunction ChooseTileFunction() {
    const char *isa = getenv("ZYL_ISA");
    if (isa && strcmp(isa, "generic") == 0) return DrawTileGeneric;
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return DrawTileAvx2;
    return DrawTileGeneric;
}

// ---------------------------------------------------------------- frame

namespace {

void DrawFrame(Library &L, const TriContext *context, const Device &dev, const RenderAddress &addr);

int RenderFrame(Library &L, const TriContext *context) {
    if (L.devices.empty() || !L.addressCallback || !L.address) return 1;
    if (L.addressCallback(L.address) != 0) return 1;
    // The device is taken after the callback, which may have replaced it.
    if (L.devices.empty()) return 1;
    const Device dev = L.devices.back();
    RenderAddress addr = *L.address;
    int bpp = addr.bBitsPerPixel;
    int bytes = bpp == 15 || bpp == 16 ? 2 : bpp == 24 ? 3 : bpp == 32 ? 4 : 0;
    // Unknown formats, no memory, or rows that would overlap: draw nothing.
    if (!bytes || !addr.pSurface || (int)addr.wPitch < dev.width * bytes) return 1;

    // Storage that grows (the first frames, bigger scenes) may fail to: the
    // frame is then skipped. Tasks on the workers catch their own failures.
    try {
        DrawFrame(L, context, dev, addr);
    } catch (...) {
        return 1;
    }
    if (L.eorCallback) L.eorCallback();
    return 0;
}

void DrawFrame(Library &L, const TriContext *context, const Device &dev, const RenderAddress &addr) {
    const int bpp = addr.bBitsPerPixel;
    if (!L.drawTile) L.drawTile = ChooseTileFunction();
    L.pool.Resize(L.threads > 0 ? L.threads : ThreadsFromSettings());
    const int threads = L.pool.Threads();

    SetupContext ctx;
    ctx.width = dev.width;
    ctx.height = dev.height;
    ctx.tilesX = (dev.width + kTileSize - 1) / kTileSize;
    const int tilesY = (dev.height + kTileSize - 1) / kTileSize;
    const int tiles = ctx.tilesX * tilesY;

    // Batches as drawn now: textures are looked up at drawing time, so a
    // texture deleted after submission draws untextured.
    L.resolved.clear();
    L.batchStart.clear();
    uint64_t total = 0;
    for (const Batch &b : L.batches) {
        Resolved r{};
        r.indices = b.indices;
        r.vertices = b.vertices;
        r.cull = b.cullMode != 0;
        r.alpha = 255;
        if (b.flags & TF_GOURAUD) r.mode |= kModeGouraud;
        int kind = 0;
        const uint32_t *texels = (b.flags & TF_TEXTURED) ? LookupTexture(b.texture, &kind) : nullptr;
        if (texels) {
            r.mode |= kModeTextured;
            r.texels = texels;
            if ((b.flags & TF_BILINEAR) || b.filterMode == 2) r.mode |= kModeBilinear;
            if (kind == 3) r.mode |= kModeTexAlpha | kModeTranslucent;
        }
        if (b.flags & TF_TRANSLUCENT) {
            r.mode |= kModeTranslucent;
            r.alpha = (uint32_t)std::clamp(b.opacity, 0, 255);
        }
        L.resolved.push_back(r);
        L.batchStart.push_back(total);
        total += (uint64_t)b.count;
    }

    // Set-up and binning in chunks of consecutive triangles.
    int chunks = (int)std::clamp<uint64_t>(total / 2048, 1, (uint64_t)threads * 2);
    if ((int)L.chunks.size() < chunks) L.chunks.resize(chunks);
    for (int c = 0; c < chunks; c++) {
        L.chunks[c].offsets.resize((size_t)tiles + 1);
        L.chunks[c].transOffsets.resize((size_t)tiles + 1);
        L.chunks[c].first = total * c / chunks;
        L.chunks[c].last = total * (c + 1) / chunks;
    }
    // Opaque triangles into compact per-tile lists.
    auto BinChunk = [&](Chunk &ch) {
        std::fill(ch.offsets.begin(), ch.offsets.end(), 0u);
        for (const TriSetup &t : ch.setups) {
            if (t.mode & kModeTranslucent) continue;
            for (int ty = t.minY >> kTileShift; ty <= t.maxY >> kTileShift; ty++)
                for (int tx = t.minX >> kTileShift; tx <= t.maxX >> kTileShift; tx++) ch.offsets[ty * ctx.tilesX + tx + 1]++;
        }
        for (int i = 0; i < tiles; i++) ch.offsets[i + 1] += ch.offsets[i];
        ch.items.resize(ch.offsets[tiles]);
        std::vector<uint32_t> &fill = ch.offsets;  // reuse: shift back after filling
        for (uint32_t i = 0; i < ch.setups.size(); i++) {
            const TriSetup &t = ch.setups[i];
            if (t.mode & kModeTranslucent) continue;
            for (int ty = t.minY >> kTileShift; ty <= t.maxY >> kTileShift; ty++)
                for (int tx = t.minX >> kTileShift; tx <= t.maxX >> kTileShift; tx++) ch.items[fill[ty * ctx.tilesX + tx]++] = i;
        }
        for (int i = tiles; i > 0; i--) fill[i] = fill[i - 1];
        fill[0] = 0;

        // Translucent ones likewise; each tile sorts its own when drawn.
        std::vector<uint32_t> &to = ch.transOffsets;
        std::fill(to.begin(), to.end(), 0u);
        for (TransRef &r : ch.trans) {
            const TriSetup &t = ch.setups[reinterpret_cast<size_t>(r.setup)];
            for (int ty = t.minY >> kTileShift; ty <= t.maxY >> kTileShift; ty++)
                for (int tx = t.minX >> kTileShift; tx <= t.maxX >> kTileShift; tx++) to[ty * ctx.tilesX + tx + 1]++;
        }
        for (int i = 0; i < tiles; i++) to[i + 1] += to[i];
        ch.transItems.resize(to[tiles]);
        for (uint32_t i = 0; i < ch.trans.size(); i++) {
            const TriSetup &t = ch.setups[reinterpret_cast<size_t>(ch.trans[i].setup)];
            for (int ty = t.minY >> kTileShift; ty <= t.maxY >> kTileShift; ty++)
                for (int tx = t.minX >> kTileShift; tx <= t.maxX >> kTileShift; tx++) ch.transItems[to[ty * ctx.tilesX + tx]++] = i;
        }
        for (int i = tiles; i > 0; i--) to[i] = to[i - 1];
        to[0] = 0;
        for (TransRef &r : ch.trans) r.setup = &ch.setups[reinterpret_cast<size_t>(r.setup)];
    };
    auto setupChunk = [&](int c) {
        Chunk &ch = L.chunks[c];
        ch.setups.clear();
        ch.trans.clear();
        Emitter em{&ch, &ctx};
        size_t bi = std::upper_bound(L.batchStart.begin(), L.batchStart.end(), ch.first) - L.batchStart.begin() - 1;
        // Out of memory: the chunk draws nothing this frame (its offsets were
        // sized beforehand, so the tiles can still read them).
        try {
            for (uint64_t g = ch.first; g < ch.last; g++) {
                while (bi + 1 < L.batchStart.size() && g >= L.batchStart[bi + 1]) bi++;
                em.Triangle(L.resolved[bi], (uint32_t)(g - L.batchStart[bi]), g);
            }
            BinChunk(ch);
        } catch (...) {
            ch.setups.clear();
            ch.trans.clear();
            ch.items.clear();
            ch.transItems.clear();
            std::fill(ch.offsets.begin(), ch.offsets.end(), 0u);
            std::fill(ch.transOffsets.begin(), ch.transOffsets.end(), 0u);
        }
    };
    L.pool.Run(chunks, setupChunk);

    // Room for the most translucent triangles any one tile has.
    size_t mostTrans = 0;
    for (int t = 0; t < tiles; t++) {
        size_t n = 0;
        for (int c = 0; c < chunks; c++) n += L.chunks[c].transOffsets[t + 1] - L.chunks[c].transOffsets[t];
        mostTrans = std::max(mostTrans, n);
    }
    if ((int)L.slotTrans.size() < threads) {
        L.slotTrans.resize(threads);
        L.slotTransTmp.resize(threads);
        L.slotTransSetups.resize(threads);
    }
    for (int i = 0; i < threads; i++) {
        if (L.slotTrans[i].size() < mostTrans) L.slotTrans[i].resize(mostTrans);
        if (L.slotTransTmp[i].size() < mostTrans) L.slotTransTmp[i].resize(mostTrans);
        if (L.slotTransSetups[i].size() < mostTrans) L.slotTransSetups[i].resize(mostTrans);
    }

    // Clear colour: each channel 0..1 times 255, rounded to nearest.
    auto channel = [](float f) -> uint32_t {
        if (!(f > 0.f)) return 0;
        if (f >= 1.f) return 255;
        return (uint32_t)floor((double)f * 255.0 + 0.5);
    };
    uint32_t clear = 0;
    if (context) clear = channel(context->fBackBlue) | channel(context->fBackGreen) << 8 | channel(context->fBackRed) << 16;

    L.chunkSetups.resize(chunks);
    L.chunkOffsets.resize(chunks);
    L.chunkItems.resize(chunks);
    for (int c = 0; c < chunks; c++) {
        L.chunkSetups[c] = L.chunks[c].setups.data();
        L.chunkOffsets[c] = L.chunks[c].offsets.data();
        L.chunkItems[c] = L.chunks[c].items.data();
    }
    FrameView view;
    view.width = dev.width;
    view.height = dev.height;
    view.tilesX = ctx.tilesX;
    view.tilesY = tilesY;
    view.chunks = chunks;
    view.setups = L.chunkSetups.data();
    view.binOffsets = L.chunkOffsets.data();
    view.binItems = L.chunkItems.data();
    view.clearColour = clear;
    view.surface = static_cast<unsigned char *>(addr.pSurface);
    view.pitch = addr.wPitch;
    view.bitsPerPixel = bpp;

    const size_t tilePixels = (size_t)kTileSize * kTileSize;
    if (L.scratchColour.size() < tilePixels * threads) {
        L.scratchColour.resize(tilePixels * threads);
        L.scratchDepth.resize(tilePixels * threads);
    }
    // Tiles are handed out in order; each thread keeps its own scratch tile.
    static uint64_t frameCounter = 0;
    const uint64_t frameId = ++frameCounter;
    std::atomic<int> nextSlot{0};
    thread_local int slot = -1;
    thread_local uint64_t slotFrame = 0;
    TileFunction draw = L.drawTile;
    auto drawTile = [&](int tile) {
        if (slotFrame != frameId) {
            slot = nextSlot.fetch_add(1);
            slotFrame = frameId;
        }
        // This tile's translucent triangles, farthest first, ties in
        // submission order: one total order, whatever the chunking.
        TransRef *list = L.slotTrans[slot].data();
        size_t n = 0;
        for (int c = 0; c < chunks; c++) {
            const Chunk &ch = L.chunks[c];
            for (uint32_t k = ch.transOffsets[tile]; k < ch.transOffsets[tile + 1]; k++) list[n++] = ch.trans[ch.transItems[k]];
        }
        SortFarthestFirst(list, L.slotTransTmp[slot].data(), n);
        const TriSetup **setups = L.slotTransSetups[slot].data();
        for (size_t k = 0; k < n; k++) setups[k] = list[k].setup;
        draw(view, tile, L.scratchColour.data() + tilePixels * slot, L.scratchDepth.data() + tilePixels * slot, setups,
             n);
    };
    L.pool.Run(tiles, drawTile);
}

}  // namespace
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
    Lib().batches.push_back(b);
    return 0;
}

extern "C" int zyltri_render(TriContext *context) { return zyl::RenderFrame(Lib(), context); }
