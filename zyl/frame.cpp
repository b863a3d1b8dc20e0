// Drives one frame: the batches resolved, set-up and binning in parallel
// chunks of consecutive triangles (kept in submission order), then every
// tile drawn by the worker pool with its translucent triangles in depth
// order.

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "zyl/internal.h"
#include "zyl/library.h"
#include "zyl/zyl.h"

namespace zyl {

namespace {

// AVX2 unless the processor lacks it or ZYL_ISA=generic asks for the
// baseline.
bool UseAvx2() {
    const char *isa = getenv("ZYL_ISA");
    if (isa && strcmp(isa, "generic") == 0) return false;
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

}  // namespace

TileFunction ChooseTileFunction() { return UseAvx2() ? DrawTileAvx2 : DrawTileGeneric; }
CullFunction ChooseCullFunction() { return UseAvx2() ? CullAvx2 : CullGeneric; }

namespace {

// Batches as drawn now: textures are looked up at drawing time, so a
// texture deleted after submission draws untextured. Returns the number of
// triangles.
uint64_t ResolveBatches(Library &L) {
    L.resolved.clear();
    L.batchStart.clear();
    uint64_t total = 0;
    for (const Batch &b : L.batches) {
        Resolved r{};
        r.indices = b.indices;
        r.vertices = b.vertices;
        r.cull = b.cullMode != 0;
        r.alpha = 255;
        r.tint = (b.flags & TF_BATCH_COLOUR) ? b.batchColour & 0xFFFFFF : kNoTint;
        if (b.flags & TF_GOURAUD) r.mode |= kModeGouraud;
        int kind = 0;
        const TexInfo *tex = (b.flags & TF_TEXTURED) ? LookupTexture(b.texture, &kind) : nullptr;
        if (tex) {
            r.mode |= kModeTextured;
            r.tex = tex;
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
    return total;
}

// Triangles per chunk at least. Small enough that a scene of ten thousand
// triangles is set up on every thread: in four chunks its set-up took as
// long as on one thread.
constexpr uint64_t kLeastChunkTriangles = 512;

// Splits the frame's triangles into chunks of about equal size, a few per
// thread, with bins sized for the grid. Returns the number of chunks.
int PlanChunks(Library &L, uint64_t total, int threads, const TileGrid &grid) {
    int chunks = (int)std::clamp<uint64_t>(total / kLeastChunkTriangles, 1, (uint64_t)threads * kMostChunksPerThread);
    if ((int)L.chunks.size() < chunks) L.chunks.resize(chunks);
    for (int c = 0; c < chunks; c++) {
        Chunk &ch = L.chunks[c];
        ch.SizeBins((size_t)grid.tiles);
        ch.first = total * c / chunks;
        ch.last = total * (c + 1) / chunks;
    }
    return chunks;
}

// Sets up and bins the triangles of one chunk. Out of memory, the chunk
// draws nothing this frame (its offsets were sized beforehand, so the tiles
// can still read them).
// Room reserved for a chunk's set-ups: one per triangle, at most one per
// pixel and at most this many. Reserved room is address space only, its
// pages touched once when written, where a list grown by doubling would
// copy itself and fault in new pages at every step.
constexpr size_t kMostReservedSetups = size_t{1} << 18;

void SetupChunk(const Library &L, Chunk &ch, const SetupContext &ctx, const TileGrid &grid) {
    ch.list.Clear();
    const size_t room =
        std::min({(size_t)(ch.last - ch.first), (size_t)ctx.width * (size_t)ctx.height, kMostReservedSetups});
    // Each list on its own: the warming may have reserved some of them.
    try {
        if (ch.list.setups.capacity() < room) ch.list.setups.reserve(room);
        if (ch.list.compact.capacity() < room) ch.list.compact.reserve(room);
        if (ch.list.points.capacity() < room) ch.list.points.reserve(room);
        if (ch.list.spans.capacity() < room) ch.list.spans.reserve(room);
    } catch (...) {  // the lists grow as they go
    }
    size_t bi = std::upper_bound(L.batchStart.begin(), L.batchStart.end(), ch.first) - L.batchStart.begin() - 1;
    try {
        // The chunk's part of each batch it spans, in order.
        for (uint64_t g = ch.first; g < ch.last; bi++) {
            const uint64_t batchEnd = bi + 1 < L.batchStart.size() ? L.batchStart[bi + 1] : ch.last;
            const uint64_t end = std::min(batchEnd, ch.last);
            if (end > g)
                SetupRange(L.resolved[bi], (uint32_t)bi, (uint32_t)(g - L.batchStart[bi]), (uint32_t)(end - g), g,
                           L.cull, ctx, &ch.list);
            g = std::max(g, end);
        }
        BinSetups(ch.list, grid, &ch.opaque, &ch.trans);
    } catch (...) {
        ch.list.Clear();
        ch.opaque.Clear();
        ch.trans.Clear();
    }
}

// Gives every pool slot its scratch tile and room for the most translucent
// triangles any one tile has.
void PrepareScratch(Library &L, int chunks, int threads, const TileGrid &grid) {
    size_t mostTrans = 0;
    for (int t = 0; t < grid.tiles; t++) {
        size_t n = 0;
        for (int c = 0; c < chunks; c++) n += L.chunks[c].trans.offsets[t + 1] - L.chunks[c].trans.offsets[t];
        mostTrans = std::max(mostTrans, n);
    }
    if ((int)L.scratch.size() < threads) L.scratch.resize(threads);
    for (int i = 0; i < threads; i++) {
        Scratch &s = L.scratch[i];
        s.SizeTile();
        if (s.trans.size() < mostTrans) {
            s.trans.resize(mostTrans);
            s.transTmp.resize(mostTrans);
            s.transSetups.resize(mostTrans);
        }
    }
}

// Clear colour: each channel 0..1 times 255, rounded to nearest.
uint32_t ClearColour(const TriContext *context) {
    auto channel = [](float f) -> uint32_t {
        if (!(f > 0.f)) return 0;
        if (f >= 1.f) return 255;
        return (uint32_t)floor((double)f * 255.0 + 0.5);
    };
    if (!context) return 0;
    return channel(context->fBackBlue) | channel(context->fBackGreen) << 8 | channel(context->fBackRed) << 16;
}

// Frames of fewer tiles than this per thread are drawn in bands of a tile,
// so that threads finishing early find more. (More tasks on frames that
// have enough tiles only cost each band its own walk of the bins.)
constexpr int kTasksPerThread = 4;

FrameView MakeView(Library &L, int chunks, int threads, const Device &dev, const RenderAddress &addr,
                   const TileGrid &grid, uint32_t clear) {
    L.chunkSetups.resize(chunks);
    L.chunkCompact.resize(chunks);
    L.chunkPoints.resize(chunks);
    L.chunkOffsets.resize(chunks);
    L.chunkItems.resize(chunks);
    for (int c = 0; c < chunks; c++) {
        L.chunkSetups[c] = L.chunks[c].list.setups.data();
        L.chunkCompact[c] = L.chunks[c].list.compact.data();
        L.chunkPoints[c] = L.chunks[c].list.points.data();
        L.chunkOffsets[c] = L.chunks[c].opaque.offsets.data();
        L.chunkItems[c] = L.chunks[c].opaque.items.data();
    }
    FrameView view;
    view.width = dev.width;
    view.height = dev.height;
    view.tilesX = grid.tilesX;
    view.tilesY = grid.tiles / grid.tilesX;
    view.chunks = chunks;
    view.setups = L.chunkSetups.data();
    view.compact = L.chunkCompact.data();
    view.points = L.chunkPoints.data();
    view.batches = L.resolved.data();
    view.binOffsets = L.chunkOffsets.data();
    view.binItems = L.chunkItems.data();
    view.clearColour = clear;
    view.surface = static_cast<unsigned char *>(addr.pSurface);
    view.pitch = addr.wPitch;
    view.bitsPerPixel = addr.bBitsPerPixel;
    view.lodBias = L.lodBias;
    // Bands of 32 or 16 rows for frames of few tiles.
    view.bands = 1;
    while (view.bands < 4 && grid.tiles * view.bands < kTasksPerThread * threads) view.bands *= 2;
    return view;
}

// Draws one band of a tile (task `task`, see TileFunction) in the scratch
// of `slot`. The tile's translucent triangles are gathered from every
// chunk and ordered farthest first, ties in submission order: one total
// order, whatever the chunking.
void DrawOneTile(Library &L, const FrameView &view, int task, int slot) {
    const int tile = task / view.bands;
    Scratch &s = L.scratch[slot];
    TransRef *list = s.trans.data();
    size_t n = 0;
    for (int c = 0; c < view.chunks; c++) {
        const Chunk &ch = L.chunks[c];
        const TriSetup *setups = ch.list.setups.data();
        for (uint32_t k = ch.trans.offsets[tile]; k < ch.trans.offsets[tile + 1]; k++) {
            const TransItem &item = ch.list.trans[ch.trans.items[k]];
            list[n++] = TransRef{item.key, item.order, &setups[item.setup]};
        }
    }
    SortFarthestFirst(list, s.transTmp.data(), n);
    const TriSetup **setups = s.transSetups.data();
    for (size_t k = 0; k < n; k++) setups[k] = list[k].setup;
    L.drawTile(view, task, s.colour.data(), s.depth.data(), s.TileLayers(), setups, n);
}

void DrawFrame(Library &L, const TriContext *context, const Device &dev, const RenderAddress &addr) {
    if (!L.drawTile) L.drawTile = ChooseTileFunction();
    if (!L.cull) L.cull = ChooseCullFunction();
    L.pool.Resize(L.threads > 0 ? L.threads : ThreadsFromSettings());
    const int threads = L.pool.Threads();

    SetupContext ctx{dev.width, dev.height};
    TileGrid grid;
    grid.tilesX = (dev.width + kTileSize - 1) / kTileSize;
    grid.tiles = grid.tilesX * ((dev.height + kTileSize - 1) / kTileSize);

    const uint64_t total = ResolveBatches(L);
    const int chunks = PlanChunks(L, total, threads, grid);
    auto setupChunk = [&](int c, int) { SetupChunk(L, L.chunks[c], ctx, grid); };
    L.pool.Run(chunks, setupChunk);

    PrepareScratch(L, chunks, threads, grid);
    const FrameView view = MakeView(L, chunks, threads, dev, addr, grid, ClearColour(context));
    auto drawTile = [&](int task, int slot) { DrawOneTile(L, view, task, slot); };
    L.pool.Run(grid.tiles * view.bands, drawTile);
}

}  // namespace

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

}  // namespace zyl
