// A recording stand-in for the 3D library: every call is kept with its
// arguments, and a copy of the context at each zyltri_triangles, so tests see
// exactly what crosses the interface.
#pragma once

#include <string>
#include <vector>

#include "render/zyl.h"

struct RecordedCall {
    std::string name;      // "zyltri_startofframe", "zyltri_triangles", "zyltri_render", ...
    TriContext context{};  // copied at the call (the three frame calls)
    const TriContext *contextPointer = nullptr;
    int count = 0;         // zyltri_triangles
    const uint32_t *indices = nullptr;
    const TriVertex *vertices = nullptr;
};

struct RecordedTexture {
    int kind, format, levels, flags;
    bool reservedNull;
    TextureMap map;                      // as handed over
    std::vector<unsigned char> texels;   // a copy of the 256 x 256 x 4 texels
    TextureHandle handle;
};

struct Recording {
    std::vector<RecordedCall> calls;
    std::vector<std::string> converted;  // paths given to ConvertBMPtoZYL
    std::vector<RecordedTexture> created;
    std::vector<TextureHandle> deleted;
    bool convertFails = false;           // ConvertBMPtoZYL returns a map without texels
    TextureHandle nextHandle = 100;
};

Recording &Rec();
void ResetRecording();
// The names of the recorded calls, in order.
std::vector<std::string> CallNames();
