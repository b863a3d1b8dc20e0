// The model store and its release.
#include "model/model.h"

#include <errno.h>
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "image/file.h"

ModelStore Model;
DrawList DrawLists[MaxDrawLists];
ViewState View = {0, 0, 0, 0, 0, 10.0f, 0, 0, {0, 0, 0}, {-1.0f, 1.0f, -1.0f}, 0, 0, 0, 0};
bool (*ModelAllocationFails)(void);

namespace {
void (*logSink)(const char *line);
}

void ModelLog(const char *line) {
    if (!line) return;
    if (logSink)
        logSink(line);
    else
        fputs(line, stderr);
}

void SetModelLogSink(void (*sink)(const char *line)) { logSink = sink; }

namespace {
// Set at start-up rather than in the initialiser so that the store's
// megabytes stay in zero-filled memory instead of the executable.
struct StoreStart {
    StoreStart() { strcpy(Model.szModelPath, "No Loaded File"); }
} storeStart;
}  // namespace

int SetModelPath(const char *path) {
    size_t length = path ? strlen(path) : 0;
    if (length == 0 || length >= sizeof Model.szModelPath) {
        // A shortened path would name another file, so refuse it outright;
        // the system takes no longer path either.
        char text[sizeof Model.szLoadError];
        if (length == 0)
            snprintf(text, sizeof text, "No file name given");
        else
            snprintf(text, sizeof text, "Can't open %.160s...: %s", path, strerror(ENAMETOOLONG));
        Model.szModelPath[0] = 0;
        Model.szModelFolder[0] = 0;
        Model.nLoadStatus = 0;
        snprintf(Model.szLoadError, sizeof Model.szLoadError, "%s", text);
        return 0;
    }
    memcpy(Model.szModelPath, path, length + 1);
    size_t cut = length;
    while (cut > 0 && path[cut - 1] != '/' && path[cut - 1] != '\\') --cut;
    if (cut == 0) {
        strcpy(Model.szModelFolder, ".");
    } else if (cut == 1) {
        Model.szModelFolder[0] = path[0];  // the root folder keeps its separator
        Model.szModelFolder[1] = 0;
    } else {
        memcpy(Model.szModelFolder, path, cut - 1);
        Model.szModelFolder[cut - 1] = 0;
    }
    return 1;
}

FILE *OpenModelFile(void) {
    std::string reason;
    int error = 0;
    const int fd = Model.szModelPath[0] ? OpenRegularFile(Model.szModelPath, &reason, &error) : -1;
    FILE *file = fd >= 0 ? fdopen(fd, "rb") : nullptr;
    if (file) return file;
    if (fd >= 0) {
        error = errno;
        reason = strerror(error);
        close(fd);
    }
    Model.nLoadStatus = 0;
    if (error == ENOENT)
        snprintf(Model.szLoadError, sizeof Model.szLoadError, "Can't find %s", Model.szModelPath);
    else
        snprintf(Model.szLoadError, sizeof Model.szLoadError, "Can't open %s: %s", Model.szModelPath, reason.c_str());
    return nullptr;
}

unsigned ModelGeneration = 0;

void FreeModel(void) {
    ++ModelGeneration;
    ModelStore &m = Model;
    for (int i = 0; i < m.nObjects; ++i) {
        MeshObject &o = m.Objects[i];
        ModelFree(o.pPoints);
        ModelFree(o.pFaces);
        ModelFree(o.pMapping);
        ModelFree(o.pNormals);
        ModelFree(o.pColours);
        ModelFree(DrawLists[i].pVertices);  // the split's extra entries only borrow it
        ModelFree(DrawLists[i].pPointOf);
        DrawLists[i].pPointOf = nullptr;
        DrawLists[i].nPacked = 0;
        for (MaterialGroup &g : o.Groups) ModelFree(g.pFaceList);
        memset(&o, 0, sizeof o);
    }
    // After a read that ran out of memory nDrawLists can lag behind the
    // objects whose buffers were built; release those as well.
    int lists = m.nDrawLists > m.nObjects ? m.nDrawLists : m.nObjects;
    for (int k = 0; k < lists; ++k) {
        ModelFree(DrawLists[k].pIndices);
        memset(&DrawLists[k], 0, sizeof DrawLists[k]);
    }
    // Materials that show the same picture share one texture: each goes once.
    std::unordered_set<TextureHandle> deleted;
    for (int k = 0; k < m.nMaterials; ++k) {
        if (m.Materials[k].wHasTexture == 1 && deleted.insert(m.hMaterialTexture[k]).second)
            zyl_delete_texture(m.hMaterialTexture[k]);
        m.hMaterialTexture[k] = 0;
        memset(&m.Materials[k], 0, sizeof m.Materials[k]);
    }
    for (int k = 0; k < m.nTextureBuffers; ++k) {
        free(m.TextureBuffers[k]);
        m.TextureBuffers[k] = nullptr;
    }
    m.nTextureBuffers = 0;
    for (int k = 0; k < m.nEmbeddedImages; ++k) free(m.pEmbeddedImages[k].pBytes);
    free(m.pEmbeddedImages);
    m.pEmbeddedImages = nullptr;
    m.nEmbeddedImages = 0;
    m.nPointsNotDrawn = m.nLinesNotDrawn = 0;
    m.szImportWarning[0] = 0;
    m.nHeapBytes = 0;
    m.nDroppedObjects = m.nDroppedChunks = m.nDroppedFaces = 0;
    m.bDamaged = 0;
    m.fMasterScale = 0;
    m.bYUp = 0;
    ModelEndBlockArea();
    // Freed blocks of texel and mesh size stay with the process otherwise.
    malloc_trim(0);
    m.nObjects = 0;
    m.nMaterials = 0;
    m.nDrawLists = 0;
    m.vBoxMin = Vec3{0, 0, 0};
    m.vBoxMax = Vec3{0, 0, 0};
    m.bScaled = 0;
    View.fPitch = 0;
    View.fYaw = 0;
    View.fPitchRate = 0;
    View.fYawRate = 0;
    View.fZoomOffset = 0;
    View.fPanX = 0;
    View.fPanY = 0;
}

// The block area of one loaded model: one reservation of address space from
// which the reader and the mesh-buffer steps take their blocks one after
// another. Its pages are fresh and zero, come in 2 MB at a time, and all go
// back to the system at once when the model is freed. A block freed while
// it is the last one taken gives its room back (a points chunk that replaces
// another); any other freed block stays until the model goes. When the area
// is full, or in builds with AddressSanitizer (which must see every block on
// its own), blocks come from malloc.
namespace {

#if defined(__SANITIZE_ADDRESS__)
#define KELMAR_SEPARATE_BLOCKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELMAR_SEPARATE_BLOCKS 1
#endif
#endif

[[maybe_unused]] constexpr uintptr_t HugePage = 2u << 20;
constexpr size_t BlockAlign = 64;

struct BlockArea {
    unsigned char *base = nullptr;
    size_t size = 0;        // bytes reserved
    size_t used = 0;        // bytes handed out, headers included
    size_t touched = 0;     // below this the area may hold old data
    size_t prefaulted = 0;  // the pages below this may have been made ready
} area;

// Every block taken from the area, in order: where it starts, and where the
// area stood before it. Kept outside the area, so that a block's untouched
// pages stay untouched.
struct BlockRecord {
    size_t start, before;
};
std::vector<BlockRecord> records;

// area.used as the thread that makes pages ready sees it.
std::atomic<size_t> filled{0};

bool InArea(const void *p) {
    return area.base && (const unsigned char *)p >= area.base && (const unsigned char *)p < area.base + area.size;
}

void *TakeFromArea(size_t bytes, int zero) {
    if (!area.base) return nullptr;
    size_t at = (area.used + BlockAlign - 1) & ~(BlockAlign - 1);
    if (at > area.size || bytes > area.size - at) return nullptr;
    try {
        records.push_back(BlockRecord{at, area.used});
    } catch (...) {
        return nullptr;
    }
    unsigned char *block = area.base + at;
    area.used = at + bytes;
    filled.store(area.used, std::memory_order_relaxed);
    // Fresh pages are zero already; only room given back and taken again is cleared.
    if (zero && at < area.touched) memset(block, 0, (area.touched - at < bytes ? area.touched - at : bytes));
    if (area.used > area.touched) area.touched = area.used;
    return block;
}

}  // namespace

namespace {

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

// The pages a model will likely fill, made ready on a thread of their own
// a little ahead of the reader: the kernel clears fresh pages there
// instead of in the reader's way. Populating keeps what a page holds, so
// the two never disturb each other's data. Never more than this far ahead
// of the blocks taken: a guess larger than the model costs at most this
// much memory until the model is prepared (ModelSettleBlockArea).
constexpr size_t PrefaultAhead = 8u << 20;
struct Prefault {
    std::thread thread;
    std::atomic<bool> stop{false};
    ~Prefault() {  // at exit
        stop.store(true);
        if (thread.joinable()) thread.join();
    }
} prefault;

void StopPrefault() {
    if (!prefault.thread.joinable()) return;
    prefault.stop.store(true);
    prefault.thread.join();
}

}  // namespace

void ModelPrefaultBlockArea(size_t bytes) {
    StopPrefault();
    if (!area.base) return;
    bytes = (bytes < area.size ? bytes : area.size) & ~(HugePage - 1);
    if (bytes == 0) return;
    prefault.stop.store(false);
    area.prefaulted = bytes;
    unsigned char *base = area.base;
    try {
        prefault.thread = std::thread([base, bytes] {
            // Waits for the reader of at most about 20 ms in a row: a model
            // that takes no more blocks (read, but not prepared) needs no more pages.
            int waits = 0;
            for (size_t at = 0; at < bytes && !prefault.stop.load(std::memory_order_relaxed);) {
                // Pages below the reader's own it has faulted in itself.
                const size_t reader = filled.load(std::memory_order_relaxed) & ~(HugePage - 1);
                if (at < reader) at = reader;
                if (at >= bytes) break;
                if (at >= reader + PrefaultAhead) {
                    if (++waits > 400) break;
                    usleep(50);
                    continue;
                }
                waits = 0;
                if (madvise(base + at, HugePage, MADV_POPULATE_WRITE) != 0) break;  // older kernels
                at += HugePage;
            }
        });
    } catch (...) {  // no thread: the reader's faults clear the pages
    }
}

void ModelSettleBlockArea(void) {
    StopPrefault();
    if (!area.base || !area.prefaulted) return;
    static const uintptr_t page = (uintptr_t)sysconf(_SC_PAGESIZE);
    const size_t from = (area.used + page - 1) & ~(page - 1);
    if (from < area.prefaulted) madvise(area.base + from, area.prefaulted - from, MADV_DONTNEED);
    area.prefaulted = 0;
}

void ModelBeginBlockArea(size_t expected) {
#ifdef KELMAR_SEPARATE_BLOCKS
    (void)expected;
#else
    if (area.base && area.used > 0) return;  // blocks of this model live there already
    ModelEndBlockArea();
    if (expected < (16u << 20)) return;  // small models gain nothing from it
    // Address space only: pages that are never touched cost nothing.
    size_t size = (expected + HugePage - 1) & ~(HugePage - 1);
    void *p =
        mmap(nullptr, size + HugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return;
    // Start on a 2 MB boundary so that every 2 MB of the area can be one page.
    uintptr_t start = ((uintptr_t)p + HugePage - 1) & ~(HugePage - 1);
    if (start > (uintptr_t)p) munmap(p, start - (uintptr_t)p);
    uintptr_t tail = start + size, end = (uintptr_t)p + size + HugePage;
    if (end > tail) munmap((void *)tail, end - tail);
    area.base = (unsigned char *)start;
    area.size = size;
    area.used = area.touched = 0;
    filled.store(0, std::memory_order_relaxed);
    madvise(area.base, area.size, MADV_HUGEPAGE);
#endif
}

void ModelEndBlockArea(void) {
    StopPrefault();
    if (area.base) munmap(area.base, area.size);
    area = BlockArea{};
    records.clear();
    records.shrink_to_fit();
}

void *ModelAllocate(size_t bytes, int zero) {
    if (ModelAllocationFails && ModelAllocationFails()) return nullptr;
    if (bytes == 0) bytes = 1;
    void *block = TakeFromArea(bytes, zero);
    if (!block) block = zero ? calloc(bytes, 1) : malloc(bytes);
    if (block) Model.nHeapBytes += bytes;
    return block;
}

void *ModelAllocateApart(size_t bytes, int zero) {
    if (ModelAllocationFails && ModelAllocationFails()) return nullptr;
    if (bytes == 0) bytes = 1;
    void *block = zero ? calloc(bytes, 1) : malloc(bytes);
    if (block) Model.nHeapBytes += bytes;
    return block;
}

void ModelFree(void *block) {
    if (!block) return;
    if (!InArea(block)) {
        free(block);
        return;
    }
    if (!records.empty() && area.base + records.back().start == block) {
        area.used = records.back().before;
        records.pop_back();
    }
}

void ModelReleaseTail(void *block, size_t keep, size_t bytes) {
    static const uintptr_t page = (uintptr_t)sysconf(_SC_PAGESIZE);
    if (!block || keep >= bytes) return;
    const uintptr_t from = ((uintptr_t)block + keep + page - 1) & ~(page - 1);
    const uintptr_t to = ((uintptr_t)block + bytes) & ~(page - 1);
    // Too little to be worth a call.
    if (to <= from || to - from < 16 * page) return;
    // A file with points no face uses fills less of the area than its size
    // promised: no more pages are made ready for it.
    if (InArea(block)) StopPrefault();
    madvise((void *)from, to - from, MADV_DONTNEED);
}

int UsedPointCount(const MeshObject &o) {
    int used = 0;
    for (int j = 0; j < o.nFaces && o.pFaces; ++j) {
        const MeshFace &f = o.pFaces[j];
        if (f.wA >= o.nVertices || f.wB >= o.nVertices || f.wC >= o.nVertices) continue;
        const int top = std::max<int>(f.wA, std::max<int>(f.wB, f.wC)) + 1;
        if (top > used) used = top;
    }
    return used;
}

void CountModelTotals(void) {
    long long vertices = 0, faces = 0;
    for (int i = 0; i < Model.nObjects; ++i) {
        vertices += Model.Objects[i].nVertices;
        faces += Model.Objects[i].nFaces;
    }
    Model.nTotalVertices = (int)vertices;
    Model.nTotalFaces = (int)faces;
}
