// The shell record and the small operations the application and the other
// shell files call: defaults, set-up, overlay queue, cursor, quit, frame rate.
#include <stdio.h>
#include <string.h>

#include "shell/zylfe.h"

// The record's start values, in one place: the record is constant-initialised
// with them (so they hold before any other code runs) and ZYLFEInitDefaults
// puts them back.
static constexpr ZYLFERecord MakeStartRecord() {
    ZYLFERecord r{};
    r.nDefaultMode = -1;
    r.nCurrentMode = -1;
    r.bCursorVisible = 1;
    r.nWindowWidth = 640;
    r.nWindowHeight = 480;
    r.nMaxWindowWidth = 1024;
    r.nMaxWindowHeight = 768;
    r.nMinWindowWidth = 320;
    r.nMinWindowHeight = 200;
    r.bPaused = 1;
    r.bIgnoreResize = 1;
    r.bDisplayInfo = 1;
    r.nBuffering = 2;
    r.bVSync = 1;
    r.nRefreshRate = 60;
    r.nDpi = 96;
    r.bMoving = 1;
    r.bRedraw = 1;
    const char caption[] = "ZYL Shell";
    for (size_t i = 0; i < sizeof caption; ++i) r.szCaption[i] = caption[i];
    return r;
}

constinit ZYLFERecord ZYLFE = MakeStartRecord();

// Copies at most size - 1 characters and always terminates.
static void CopyText(char *dst, size_t size, const char *src) {
    size_t n = strnlen(src, size - 1);
    memcpy(dst, src, n);
    dst[n] = '\0';
}

void ZYLFEInitDefaults(void) { ZYLFE = MakeStartRecord(); }

void ZYLFESetup(const char *caption, HMENU menu, HACCEL accel, HICON icon, ShellOptions options) {
    if (caption) CopyText(ZYLFE.szCaption, sizeof ZYLFE.szCaption, caption);
    if (menu) ZYLFE.hAppMenu = menu;
    if (accel) ZYLFE.hAccel = accel;
    if (icon) ZYLFE.hAppIcon = icon;
    ZYLFE.dwOptions = options;

    // Applied in this order, so the highest buffering bit wins.
    if (options & ZYLFE_OPT_SINGLE_BUFFER) ZYLFE.nBuffering = 1;
    if (options & ZYLFE_OPT_DOUBLE_BUFFER) ZYLFE.nBuffering = 2;
    if (options & ZYLFE_OPT_TRIPLE_BUFFER) ZYLFE.nBuffering = 3;
    if (options & (ZYLFE_OPT_FULLSCREEN_ONLY | ZYLFE_OPT_START_FULLSCREEN)) ZYLFE.bFullScreen = 1;
}

void ZYLFEAddText(const char *text, int x, int y) {
    // The queue is a fixed table: lines past its end are dropped, long
    // lines cut, rather than written past it.
    if (!text || ZYLFE.nTextCount < 0 || ZYLFE.nTextCount >= ZYLFE_MAX_TEXTS) return;
    int i = ZYLFE.nTextCount;
    CopyText(ZYLFE.szText[i], ZYLFE_TEXT_SIZE, text);
    ZYLFE.nTextX[i] = x;
    ZYLFE.nTextY[i] = y;
    ZYLFE.nTextCount = i + 1;
}

void ZYLFERequestQuit(void) {
    ZYLFE.bActive = 0;
    ZYLFE.bPaused = 1;
    if (ZYLFE.bStrictLocks) ZYLFE.bQuit = 1;
    if (ZYLFE.lpDD && ZYLFE.bFullScreen) {
        ZYLFE.bIgnoreResize = 1;
        HRESULT hr = ZYLFE.lpDD->RestoreDisplayMode();
        ZYLFE.bIgnoreResize = 0;
        if (hr != DD_OK) OutputDebugStringA("RestoreDisplayMode() failed in WinMain()\n");
    }
    DestroyWindow(ZYLFE.hWnd);
}

void ZYLFEShowCursor(int show) {
    int wanted = show ? 1 : 0;
    if (wanted == ZYLFE.bCursorVisible) return;
    ShowCursor(wanted);
    ZYLFE.bCursorVisible = wanted;
}

int ZYLFEScaled(int length) { return ZYLFE.nDpi > 96 ? (int)((int64_t)length * ZYLFE.nDpi / 96) : length; }

void ZYLFEAskWindowPlace(int x, int y) {
    ZYLFE.bPlaceAsked = 1;
    ZYLFE.nAskedX = x;
    ZYLFE.nAskedY = y;
}

void ZYLFENotice(const char *text) {
    CopyText(ZYLFE.szNotice, sizeof ZYLFE.szNotice, text ? text : "");
    ZYLFE.dwNoticeUntil = GetTickCount() + ZYLFE_NOTICE_TIME;
    ZYLFE.bRedraw = 1;
}

void ZYLFEMoving(int moving) { ZYLFE.bMoving = moving != 0; }

int ZYLFENoticeShown(void) {
    if (!ZYLFE.szNotice[0]) return 0;
    // Wrap-safe: the tick counter may pass 2^32 while a notice is up.
    if ((int32_t)(ZYLFE.dwNoticeUntil - GetTickCount()) > 0) return 1;
    ZYLFE.szNotice[0] = '\0';
    return 0;
}

void FpsTimerProc(HWND, UINT, UINT_PTR, DWORD) {
    const bool drawing = ZYLFE.bActive == 1 && ZYLFE.bPaused == 0 && ZYLFE.bMinimised == 0;
    const int drawn = drawing ? (int)(ZYLFE.nFrameCount * 1000u / 3000u) : 0;
    // A still picture is not redrawn, so the frames of a period in which the
    // loop slept say nothing of the rate: the status line keeps the last
    // rate measured while frames were drawn.
    if (!drawing || !ZYLFE.bWentIdle) ZYLFE.nFps = drawn;
    ZYLFE.bWentIdle = 0;
    ZYLFE.nFrameCount = 0;
    if (ZYLFE.bLogFps) {
        char line[64];
        snprintf(line, sizeof line, "Frames per second = %d\n", drawn);
        OutputDebugStringA(line);
    }
}
