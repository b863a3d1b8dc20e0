// A window the user can resize and maximise: its size limits, the surfaces
// rebuilt for every new client size, and a window kept on the screen when a
// display mode gives it a new size.
#include <stdio.h>

#include "shell/zylfe.h"

namespace {

void FailAndQuit(const char *line) {
    ZYLFEShowCursor(1);
    OutputDebugStringA(line);
    ZYLFERequestQuit();
}

// The largest client area: the screen, though never below the smallest.
uint32_t MaxClientWidth(void) {
    return ZYLFE.nScreenWidth > ZYLFE.nMinWindowWidth ? ZYLFE.nScreenWidth : ZYLFE.nMinWindowWidth;
}
uint32_t MaxClientHeight(void) {
    return ZYLFE.nScreenHeight > ZYLFE.nMinWindowHeight ? ZYLFE.nScreenHeight : ZYLFE.nMinWindowHeight;
}

uint32_t Clamp(uint32_t value, uint32_t low, uint32_t high) {
    if (value > high) value = high;
    if (value < low) value = low;
    return value;
}

// Surfaces, clipper and device again for nWindowWidth x nWindowHeight.
int RebuildWindowSurfaces(void) {
    ZYLFE.bActive = 0;
    ReleaseView();
    ZYLFEReleaseSurfaces();
    zyl_delete_device(ZYLFE.hDevice);
    if (ZYLFE.bStrictLocks) Sleep(100);
    return ZYLFEInitWindow();
}

}  // namespace

void ZYLFEWindowLimits(MINMAXINFO *info) {
    if (!info) return;
    uint32_t maxWidth = MaxClientWidth();
    uint32_t maxHeight = MaxClientHeight();
    info->ptMinTrackSize.x = (LONG)ZYLFE.nMinWindowWidth + ZYLFE.nFrameExtraWidth;
    info->ptMinTrackSize.y = (LONG)ZYLFE.nMinWindowHeight + ZYLFE.nFrameExtraHeight;
    info->ptMaxTrackSize.x = (LONG)maxWidth + ZYLFE.nFrameExtraWidth;
    info->ptMaxTrackSize.y = (LONG)maxHeight + ZYLFE.nFrameExtraHeight;
}

int ZYLFEResizeWindow(uint32_t width, uint32_t height) {
    // Only a live window-mode picture follows the window; mode changes and
    // full screen size the surfaces themselves.
    if (ZYLFE.bFullScreen || ZYLFE.bMinimised || !ZYLFE.bActive || ZYLFE.bIgnoreResize) return 0;
    if (width == 0 || height == 0) return 0;
    width = Clamp(width, ZYLFE.nMinWindowWidth, MaxClientWidth());
    height = Clamp(height, ZYLFE.nMinWindowHeight, MaxClientHeight());
    if (width == ZYLFE.nWindowWidth && height == ZYLFE.nWindowHeight) return 0;

    uint32_t oldWidth = ZYLFE.nWindowWidth, oldHeight = ZYLFE.nWindowHeight;
    ZYLFE.nWindowWidth = width;
    ZYLFE.nWindowHeight = height;
    RECT frame;
    if (GetWindowRect(ZYLFE.hWnd, &frame)) {
        ZYLFE.nFrameX = frame.left;
        ZYLFE.nFrameY = frame.top;
    }
    ZYLFE.nFrameWidth = (int)width + ZYLFE.nFrameExtraWidth;
    ZYLFE.nFrameHeight = (int)height + ZYLFE.nFrameExtraHeight;
    snprintf(ZYLFE.szMessage, sizeof ZYLFE.szMessage, "Window resized to %ux%u\n", width, height);
    OutputDebugStringA(ZYLFE.szMessage);

    if (!RebuildWindowSurfaces()) {
        // Too big for the card: the last size worked, so go back to it.
        OutputDebugStringA("ZYLFEInitWindow() failed in ZYLFEResizeWindow()\n");
        ZYLFE.nWindowWidth = oldWidth;
        ZYLFE.nWindowHeight = oldHeight;
        ZYLFE.nFrameWidth = (int)oldWidth + ZYLFE.nFrameExtraWidth;
        ZYLFE.nFrameHeight = (int)oldHeight + ZYLFE.nFrameExtraHeight;
        if (!RebuildWindowSurfaces()) {
            FailAndQuit("ZYLFEInitWindow() failed in ZYLFEResizeWindow()\n");
            return 0;
        }
        ZYLFE.bIgnoreResize = 1;
        SetWindowPos(ZYLFE.hWnd, nullptr, ZYLFE.nFrameX, ZYLFE.nFrameY, ZYLFE.nFrameWidth, ZYLFE.nFrameHeight,
                     SWP_NOZORDER);
        ZYLFE.bIgnoreResize = 0;
    }
    if (!InitView(ZYLFE.nWindowWidth, ZYLFE.nWindowHeight)) {
        FailAndQuit("InitView() failed in ZYLFEResizeWindow()\n");
        return 0;
    }
    ZYLFEUpdateMenus();
    return 1;
}

namespace {

// One direction of the frame: slid back onto the screen when the frame fits,
// centred when it is larger than the screen.
int OnScreen(int position, int size, int screen) {
    if (size > screen) return (screen - size) / 2;
    if (position < 0) return 0;
    if (position + size > screen) return screen - size;
    return position;
}

}  // namespace

void ZYLFEKeepWindowOnScreen(void) {
    ZYLFE.nFrameX = OnScreen(ZYLFE.nFrameX, ZYLFE.nFrameWidth, (int)ZYLFE.nScreenWidth);
    ZYLFE.nFrameY = OnScreen(ZYLFE.nFrameY, ZYLFE.nFrameHeight, (int)ZYLFE.nScreenHeight);
}
