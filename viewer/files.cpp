// Models opened other than through the Load dialog: a file dropped on the
// window, the next or previous model of the folder, a reload from disk; the
// folder the dialog starts in, and the hint shown while nothing is loaded.
#include "viewer/startup.h"
#include "viewer/viewer.h"

#include <dirent.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "model/model.h"
#include "platform/platform.h"
#include "shell/zylfe.h"

namespace {

// The model formats by name, for the folder steps and drops (the reader
// itself goes by content); as one list for the platform's drop filter.
const char *const kModelExtensions[] = {".3ds", ".gltf", ".glb", ".obj", ".stl", ".ply"};
const char kDropExtensions[] = ".3ds;.gltf;.glb;.obj;.stl;.ply";

// A model path was given (by the command line, the dialog, a drop or a step).
bool HasModelPath(void) { return Model.szModelPath[0] != 0 && strcmp(Model.szModelPath, "No Loaded File") != 0; }

bool IsModelName(const char *name) {
    size_t length = strlen(name);
    for (const char *extension : kModelExtensions) {
        size_t ext = strlen(extension);
        if (length > ext && strcasecmp(name + length - ext, extension) == 0) return true;
    }
    return false;
}

const char *BaseName(const char *path) {
    const char *base = path;
    for (const char *p = path; *p; ++p)
        if (*p == '/' || *p == '\\') base = p + 1;
    return base;
}

// Name order as a file manager shows it: letter case only breaks ties.
bool NameBefore(const std::string &a, const std::string &b) {
    int c = strcasecmp(a.c_str(), b.c_str());
    return c != 0 ? c < 0 : a < b;
}

std::string Join(const std::string &folder, const std::string &name) {
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

std::vector<std::string> FolderModels(const std::string &folder) {
    std::vector<std::string> names;
    DIR *dir = opendir(folder.c_str());
    if (!dir) return names;
    while (struct dirent *entry = readdir(dir)) {
        if (!IsModelName(entry->d_name)) continue;
        struct stat info;
        if (stat(Join(folder, entry->d_name).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        names.push_back(entry->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end(), NameBefore);
    return names;
}

}  // namespace

int ViewerOpenFile(const char *path, int keepView) {
    // The path may be the store's own: copy it before the store changes.
    std::string file = path ? path : "";
    ViewState kept = View;
    ReplaceModel(file.c_str());
    if (keepView) {
        View.fPitch = kept.fPitch;
        View.fYaw = kept.fYaw;
        View.fPitchRate = kept.fPitchRate;
        View.fYawRate = kept.fYawRate;
        View.fZoomOffset = kept.fZoomOffset;
        View.fPanX = kept.fPanX;
        View.fPanY = kept.fPanY;
    }
    SetCursor(LoadCursorA(nullptr, IDC_ARROW));
    return 1;
}

int ViewerNeighbourModel(int step, char *path, size_t size) {
    if (!HasModelPath() || !path || size == 0) return 0;
    // Models named on the command line come first, in their order.
    if (ViewerListNeighbour(Model.szModelPath, step, path, size)) return 1;
    std::string folder = Model.szModelFolder;
    std::string current = BaseName(Model.szModelPath);
    std::vector<std::string> names = FolderModels(folder);
    if (names.empty()) return 0;
    int n = (int)names.size();
    int index;
    auto at = std::find(names.begin(), names.end(), current);
    if (at != names.end()) {
        index = ((int)(at - names.begin()) + (step > 0 ? 1 : n - 1)) % n;
    } else {
        // The current file is gone: step from where it would sort.
        int after = (int)(std::upper_bound(names.begin(), names.end(), current, NameBefore) - names.begin());
        index = step > 0 ? after % n : (after + n - 1) % n;
    }
    if (names[(size_t)index] == current) return 0;
    std::string next = Join(folder, names[(size_t)index]);
    if (next.size() >= size) return 0;
    memcpy(path, next.c_str(), next.size() + 1);
    return 1;
}

void ViewerFileKey(WPARAM key) {
    switch (key) {
    case VK_NEXT:
    case VK_PRIOR: {
        char path[sizeof Model.szModelPath];
        if (ViewerNeighbourModel(key == VK_NEXT ? 1 : -1, path, sizeof path)) ViewerOpenFile(path, 0);
        break;
    }
    case VK_F5:
        if (HasModelPath()) ViewerOpenFile(Model.szModelPath, 1);
        break;
    case VK_HOME: ViewerResetView(); break;
    default: break;
    }
}

const char *ViewerDialogFolder(void) {
    if (HasModelPath() && Model.szModelFolder[0]) return Model.szModelFolder;
    const char *kept = ViewerKeptFolder();
    return kept ? kept : ".";
}

void ViewerAcceptDrops(HWND window) {
    DragAcceptFiles(window, TRUE);
    PlatformDragAcceptExtension(window, kDropExtensions);
}

void ViewerDropFiles(HDROP drop) {
    if (!drop) return;
    std::string path;
    if (DragQueryFileA(drop, 0xFFFFFFFFu, nullptr, 0) == 1) {
        UINT length = DragQueryFileA(drop, 0, nullptr, 0);
        path.resize(length + 1);
        DragQueryFileA(drop, 0, &path[0], length + 1);
        path.resize(length);
    }
    DragFinish(drop);
    if (!path.empty() && IsModelName(path.c_str())) ViewerOpenFile(path.c_str(), 0);
}

void ViewerAddHint(void) {
    if (Model.nObjects > 0) return;
    // Centred in the picture, in the overlay's font (measured once).
    static SIZE extent = {0, 0};
    if (extent.cx == 0 && hViewerWindow && ZYLFE.hFont) {
        if (HDC dc = GetDC(hViewerWindow)) {
            HGDIOBJ old = SelectObject(dc, ZYLFE.hFont);
            GetTextExtentPoint32A(dc, VIEWER_NO_MODEL_HINT, (int)strlen(VIEWER_NO_MODEL_HINT), &extent);
            SelectObject(dc, old);
            ReleaseDC(hViewerWindow, dc);
        }
    }
    // The overlay counts 96-dpi pixels; the view and the font's extent
    // count the surface's.
    const int dpi = ZYLFE.nDpi > 96 ? ZYLFE.nDpi : 96;
    int width = (int)View.fViewWidth, height = (int)View.fViewHeight;
    int x = (width - extent.cx) / 2 * 96 / dpi, y = (height - extent.cy) / 2 * 96 / dpi;
    ZYLFEAddText(VIEWER_NO_MODEL_HINT, x > 5 ? x : 5, y > 5 ? y : 5);
}
