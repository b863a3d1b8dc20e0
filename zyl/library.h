// The library's state, shared by its C operations (api.cpp) and the frame
// driver (frame.cpp), and the texture lookup (texture.cpp).
#pragma once

#include <stdint.h>

#include <memory>
#include <vector>

#include "zyl/bin.h"
#include "zyl/depth_order.h"
#include "zyl/internal.h"
#include "zyl/pool.h"
#include "zyl/setup.h"
#include "zyl/zyl.h"

namespace zyl {

// A batch as submitted: the context's fields copied, the arrays referenced.
struct Batch {
    const uint32_t *indices;
    const TriVertex *vertices;
    int count;
    uint32_t flags;
    int32_t texture;
    int32_t opacity;
    int32_t cullMode;
    int32_t filterMode;
    uint32_t batchColour;
};

// A frame is set up in at most this many chunks per drawing thread.
constexpr int kMostChunksPerThread = 2;

// A run of consecutive triangles of the frame, set up and binned by one task.
struct Chunk {
    SetupList list;
    TileBins opaque;               // bin items (see FrameView)
    TileBins trans;                // indices into list.trans
    uint64_t first = 0, last = 0;  // global triangle range

    // Gives both bins one offset per tile of a grid of `tiles` and one more.
    void SizeBins(size_t tiles) {
        opaque.offsets.resize(tiles + 1);
        trans.offsets.resize(tiles + 1);
    }
};

// What one drawing thread works in: the current tile's colour and depth,
// and its translucent triangles in depth order.
struct Scratch {
    std::vector<uint32_t> colour;
    std::vector<float> depth;
    std::vector<TransRef> trans, transTmp;
    std::vector<const TriSetup *> transSetups;
    // The fragment planes are left unwritten when made: a tile clears the
    // counts of its groups before its first translucent triangle and reads
    // no plane past them, so a thread whose tiles have no translucent
    // triangles never touches their pages (128 KB a thread).
    std::unique_ptr<float[]> layerZ;
    std::unique_ptr<uint32_t[]> layerColour;
    std::unique_ptr<uint8_t[]> layerUsed, layerHead;

    // Gives the tile's colour and depth their kTilePixels entries and its
    // fragment planes theirs.
    void SizeTile() {
        const size_t tilePixels = (size_t)kTilePixels;
        if (colour.size() < tilePixels) {
            colour.resize(tilePixels);
            depth.resize(tilePixels);
        }
        if (!layerHead) {  // the last one made: all four are there
            layerZ.reset(new float[tilePixels * kLayers]);
            layerColour.reset(new uint32_t[tilePixels * kLayers]);
            layerUsed.reset(new uint8_t[tilePixels / 8]);
            layerHead.reset(new uint8_t[tilePixels / 8]);
        }
    }
    Layers TileLayers() { return Layers{layerZ.get(), layerColour.get(), layerUsed.get(), layerHead.get()}; }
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
    int lodBias = 0;  // 256 log2 of the frames' supersampling

    // The frame being built and the memory kept from frame to frame.
    std::vector<Batch> batches;
    std::vector<Resolved> resolved;
    std::vector<uint64_t> batchStart;
    std::vector<Chunk> chunks;
    std::vector<Scratch> scratch;  // one per pool slot
    std::vector<const TriSetup *> chunkSetups;
    std::vector<const CompactSetup *> chunkCompact;
    std::vector<const PointSetup *> chunkPoints;
    std::vector<const uint32_t *> chunkOffsets, chunkItems;
    Pool pool;
    TileFunction drawTile = nullptr;
    CullFunction cull = nullptr;
};

// The drawing threads asked for by the settings: Threads, or all cores
// when it is 0 or missing; at most 64.
int ThreadsFromSettings();

// Starts the pool's threads for a new device of width x height and has them
// make a frame's tiles and bins ready while the caller goes on; the next Run
// or Wait of the pool waits for it.
void WarmForDevice(Library &L, int width, int height);

// The same for the set-ups of a frame of about `triangles` triangles on the
// current device; nothing for a small model.
void WarmForTriangles(Library &L, size_t triangles);

// The levels and kind of a live texture, or null for 0 and unknown handles.
const TexInfo *LookupTexture(int32_t handle, int *kind);

// Bytes of texels the library holds: blocks of converted maps and the
// texels of textures made from other maps (for the tests).
size_t TexelBytesHeld();

// Reads the texture budget (TextureBudgetMB in zylhw.ini) for the textures
// made from now on.
void ReadTextureBudget();

// Draws the recorded batches into the surface the address callback gives
// (zyltri_render).
int RenderFrame(Library &L, const TriContext *context);

}  // namespace zyl
