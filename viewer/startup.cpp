// The command line's wishes, kept until the shell has its defaults and then
// put in place; and the list of models given on it.
#include "viewer/startup.h"

#include <string.h>

#include <string>
#include <vector>

#include "platform/win32/win32.h"
#include "render/render.h"
#include "shell/zylfe.h"

namespace {

int gStartWidth = 0, gStartHeight = 0, gStartFullScreen = 0;
int gHasBackground = 0;
float gBackground[3] = {0, 0, 0};
std::vector<std::string> gFileList;
// Room the window's frame, title and menu bar take around the picture.
constexpr uint32_t FrameRoom = 16, FrameRoomTall = 80;

}  // namespace

void ViewerSetStartWindow(int width, int height, int fullScreen) {
    gStartWidth = width;
    gStartHeight = height;
    gStartFullScreen = fullScreen ? 1 : 0;
}

void ViewerSetStartBackground(float red, float green, float blue) {
    gHasBackground = 1;
    gBackground[0] = red;
    gBackground[1] = green;
    gBackground[2] = blue;
}

void ViewerSetFileList(const char *const *paths, int count) {
    gFileList.clear();
    for (int i = 0; i < count; ++i)
        if (paths[i]) gFileList.push_back(paths[i]);
}

void ViewerApplyStartOptions(void) {
    if (gStartWidth > 0 && gStartHeight > 0) {
        // At least the shell's smallest window, and a window whose frame
        // still fits the screen (the shell centres it there).
        uint32_t w = (uint32_t)gStartWidth, h = (uint32_t)gStartHeight;
        const int screenWidth = GetSystemMetrics(SM_CXSCREEN), screenHeight = GetSystemMetrics(SM_CYSCREEN);
        if (screenWidth > 0 && w + FrameRoom > (uint32_t)screenWidth) w = (uint32_t)screenWidth - FrameRoom;
        if (screenHeight > 0 && h + FrameRoomTall > (uint32_t)screenHeight) h = (uint32_t)screenHeight - FrameRoomTall;
        if (w < ZYLFE.nMinWindowWidth) w = ZYLFE.nMinWindowWidth;
        if (h < ZYLFE.nMinWindowHeight) h = ZYLFE.nMinWindowHeight;
        if (w > ZYLFE.nMaxWindowWidth) ZYLFE.nMaxWindowWidth = w;
        if (h > ZYLFE.nMaxWindowHeight) ZYLFE.nMaxWindowHeight = h;
        ZYLFE.nWindowWidth = w;
        ZYLFE.nWindowHeight = h;
    }
    if (gStartFullScreen) ZYLFE.bFullScreen = 1;
    if (gHasBackground)
        for (int c = 0; c < 3; ++c) RenderOpts.fBackground[c] = gBackground[c];
}

int ViewerListNeighbour(const char *current, int step, char *path, size_t size) {
    const int n = (int)gFileList.size();
    if (n < 2 || !current || !path || size == 0) return 0;
    int at = -1;
    for (int i = 0; i < n && at < 0; ++i)
        if (gFileList[(size_t)i] == current) at = i;
    if (at < 0) return 0;
    const std::string &next = gFileList[(size_t)((at + (step > 0 ? 1 : n - 1)) % n)];
    if (next.size() >= size) return 0;
    memcpy(path, next.c_str(), next.size() + 1);
    return 1;
}
