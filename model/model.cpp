// The model store and its release.
#include "model/model.h"

#include <stdio.h>
#include <malloc.h>
#include <stdlib.h>
#include <string.h>

#include "platform/harness/harness.h"

ModelStore Model;
DrawList DrawLists[MaxObjects];
ViewState View = {0, 0, 0, 0, 0, 10.0f, 0, 0, {0, 0, 0}, {-1.0f, 1.0f, -1.0f}, 0, 0};
HWND hTitleWindow;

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
        // A shortened path would name another file, so refuse it outright.
        char text[sizeof Model.szLoadError];
        if (length == 0)
            snprintf(text, sizeof text, "No file name given");
        else
            snprintf(text, sizeof text, "The path is too long to open (%zu characters, at most %zu):\n%.160s...",
                     length, sizeof Model.szModelPath - 1, path);
        Model.szModelPath[0] = 0;
        Model.szModelFolder[0] = 0;
        Model.nLoadStatus = 0;
        snprintf(Model.szLoadError, sizeof Model.szLoadError, "%s", text);
        MessageBoxA(nullptr, text, "I/O Error", MB_SYSTEMMODAL | MB_ICONERROR);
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

void FreeModel(void) {
    ModelStore &m = Model;
    for (int i = 0; i < m.nObjects; ++i) {
        MeshObject &o = m.Objects[i];
        free(o.pPoints);
        free(o.pFaces);
        free(o.pMapping);
        free(o.pNormals);
        free(DrawLists[i].pVertices);  // the split's extra entries only borrow it
        for (MaterialGroup &g : o.Groups) free(g.pFaceList);
        memset(&o, 0, sizeof o);
    }
    // After a read that ran out of memory nDrawLists can lag behind the
    // objects whose buffers were built; release those as well.
    int lists = m.nDrawLists > m.nObjects ? m.nDrawLists : m.nObjects;
    for (int k = 0; k < lists; ++k) {
        free(DrawLists[k].pIndices);
        memset(&DrawLists[k], 0, sizeof DrawLists[k]);
    }
    for (int k = 0; k < m.nMaterials; ++k) {
        if (m.Materials[k].wHasTexture == 1) zyl_delete_texture(m.hMaterialTexture[k]);
        m.hMaterialTexture[k] = 0;
        memset(&m.Materials[k], 0, sizeof m.Materials[k]);
    }
    for (int k = 0; k < m.nTextureBuffers; ++k) {
        free(m.TextureBuffers[k]);
        m.TextureBuffers[k] = nullptr;
    }
    m.nTextureBuffers = 0;
    m.nHeapBytes = 0;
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
}

void *ModelAllocate(size_t bytes, int zero) {
    if (HarnessShouldFail("malloc", nullptr)) return nullptr;
    if (bytes == 0) bytes = 1;
    void *block = zero ? calloc(bytes, 1) : malloc(bytes);
    if (block) Model.nHeapBytes += bytes;
    return block;
}
