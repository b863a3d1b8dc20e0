/*
 * Answers the 3D library's calls from one shared Recording: arguments go into its lists, and
 * several results come from fields a test sets beforehand, such as nextDevice or convertFails.
 * Frame and texture calls share one list, so their order can be checked, while device calls go
 * into lists of their own. Without a ResetRecording between tests, entries and settings of the
 * earlier one remain.
 */
#include "tests/support/recording_zyl.h"

#include <string.h>

namespace {
Recording recording;
// What ConvertBMPtoZYL hands out: owned here, as the library owns its own.
unsigned char convertedTexels[256 * 256 * 4];
}  // namespace

Recording &Rec() { return recording; }
void ResetRecording() { recording = Recording(); }

std::vector<std::string> CallNames() {
    std::vector<std::string> names;
    for (const RecordedCall &c : recording.calls) names.push_back(c.name);
    return names;
}

// The context is copied because the caller may change it before the test looks at it; for a null
// one the copy stays zeroed.
static int RecordFrameCall(const char *name, TriContext *context) {
    RecordedCall call;
    call.name = name;
    call.contextPointer = context;
    if (context) call.context = *context;
    recording.calls.push_back(call);
    return 0;
}

extern "C" {

int zyl_get_ini_int(int *value, int defaultValue, const char *section, const char *key) {
    // A null section or key counts as empty, so a null section with "Width" looks up "/Width". The
    // result tells a found value (1) from the default (0).
    auto found = recording.ini.find(std::string(section ? section : "") + "/" + (key ? key : ""));
    *value = found == recording.ini.end() ? defaultValue : found->second;
    return found == recording.ini.end() ? 0 : 1;
}
// Not recorded: the tasks run here, one after the other.
int zyl_run_tasks(int count, void (*task)(void *, int), void *context) {
    if (!task || count < 0) return 1;
    for (int i = 0; i < count; i++) task(context, i);
    return 0;
}
int zyl_use_address_mode(ZylAddressCallback, RenderAddress *) { return 0; }
int zyl_use_eor_callback(ZylEndOfRenderCallback) { return 0; }
ScreenDevice zyl_create_screen_device(int reserved0, int width, int height, int depthFlag, int reserved4) {
    recording.devices.push_back({reserved0, width, height, depthFlag, reserved4});
    return recording.nextDevice;
}
int zyl_expect_triangles(int) { return 0; }
int zyl_delete_device(ScreenDevice device) {
    recording.deletedDevices.push_back(device);
    return 0;
}

int zyltri_startofframe(TriContext *context) { return RecordFrameCall("zyltri_startofframe", context); }
int zyltri_render(TriContext *context) { return RecordFrameCall("zyltri_render", context); }

int zyltri_triangles(TriContext *context, int count, const uint32_t *indices, const TriVertex *vertices) {
    RecordFrameCall("zyltri_triangles", context);
    // This is the entry RecordFrameCall has just added. Indices and vertices are kept as pointers,
    // so a test may read them only while the caller's arrays live.
    RecordedCall &call = recording.calls.back();
    call.count = count;
    call.indices = indices;
    call.vertices = vertices;
    return 7;  // a result nobody may rely on
}

TextureMap ConvertBMPtoZYL(const char *path, int) {
    recording.calls.push_back(RecordedCall{"ConvertBMPtoZYL"});
    recording.converted.push_back(path);
    TextureMap map = {{'I', 'M', 'A', 'P'}, 256, 256, recording.convertFails ? nullptr : convertedTexels};
    return map;
}

TextureHandle zyl_create_texture(int kind, int format, int levels, int flags, const TextureMap *map, void *reserved) {
    recording.calls.push_back(RecordedCall{"zyl_create_texture"});
    RecordedTexture t{kind, format, levels, flags, reserved == nullptr, *map, {}, recording.nextHandle++};
    // A map without texels leaves the copy empty. A converted one gives 256 * 256 * 4 = 262144
    // bytes, which stay as they were at the call.
    if (map->pTexels) t.texels.assign(map->pTexels, map->pTexels + size_t(map->nWidth) * map->nHeight * 4);
    recording.created.push_back(t);
    return t.handle;
}

int zyl_textures_scaled_down(void) { return recording.texturesScaledDown; }

int zyl_set_supersampling(int n) {
    recording.supersampling = n;
    return 0;
}

int zyl_delete_texture(TextureHandle texture) {
    recording.calls.push_back(RecordedCall{"zyl_delete_texture"});
    recording.deleted.push_back(texture);
    return 0;
}

}  // extern "C"
