// A recording stand-in for the 3D library, for the renderer's and the
// shell's tests: every call is kept with its arguments, and a copy of the
// context at each frame call, so tests see exactly what crosses the
// interface. A test program gets it in place of the library by setting its
// KELMAR_ZYL property to zyl_recording.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "zyl/zyl.h"

struct RecordedCall {
    std::string name;      // "zyltri_startofframe", "zyltri_triangles", "zyltri_render", ...
    TriContext context{};  // copied at the call (the three frame calls)
    const TriContext *contextPointer = nullptr;
    int count = 0;  // zyltri_triangles
    const uint32_t *indices = nullptr;
    const TriVertex *vertices = nullptr;
};

struct RecordedTexture {
    int kind, format, levels, flags;
    bool reservedNull;
    TextureMap map;                     // as handed over
    std::vector<unsigned char> texels;  // a copy of the 256 x 256 x 4 texels
    TextureHandle handle;
};

// One zyl_create_screen_device call.
struct DeviceCall {
    int reserved0, width, height, depthFlag, reserved4;
};

struct Recording {
    // Frame and texture calls, in order (device and settings calls are kept
    // in their own lists below).
    std::vector<RecordedCall> calls;
    std::vector<std::string> converted;  // paths given to ConvertBMPtoZYL
    std::vector<RecordedTexture> created;
    std::vector<TextureHandle> deleted;
    bool convertFails = false;   // ConvertBMPtoZYL returns a map without texels
    int texturesScaledDown = 0;  // what zyl_textures_scaled_down reports
    int supersampling = 1;       // the last zyl_set_supersampling
    TextureHandle nextHandle = 100;

    std::vector<DeviceCall> devices;  // zyl_create_screen_device calls
    std::vector<ScreenDevice> deletedDevices;
    ScreenDevice nextDevice = 1;  // returned by zyl_create_screen_device
    // What zyl_get_ini_int finds, by "Section/Key"; other keys give the default.
    std::map<std::string, int> ini;
};

Recording &Rec();
void ResetRecording();
// The names of the recorded calls, in order.
std::vector<std::string> CallNames();
