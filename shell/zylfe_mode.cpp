// Display mode change: window <-> full screen, resolution and buffering.
#include <stdio.h>

#include "shell/zylfe.h"

namespace {

// Switches the shell between window and full screen and between resolutions by rebuilding what
// depends on the mode. ZYLFEChangeMode() first settles whether the change can be made, asking the
// user when a window cannot take it, then releases the view, surfaces and device and sets them up
// again as ZYLFE.bFullScreen says. Until that release Cancel can still keep the old picture; after
// it a failure ends in a request to quit, as the old surfaces are gone.
void FailAndQuit(const char *line) {
    ZYLFEShowCursor(1);
    OutputDebugStringA(line);
    ZYLFERequestQuit();
}

}  // namespace

// With picked set, index is a choice from the mode table; otherwise bFullScreen is taken as it
// stands and only the switch is carried out. A switch to a window never reads index, so it may
// then lie outside the table.
void ZYLFEChangeMode(int index, int picked) {
    // Never index outside the table, whoever asks.
    if (index < 0 || index >= ZYLFE.nModes) {
        if (picked || ZYLFE.bFullScreen) {
            OutputDebugStringA("Invalid display mode in ZYLFEChangeMode()\n");
            return;
        }
    }

    if (picked) {
        // Choosing what is already on show returns before anything is paused or released.
        if (ZYLFE.bFullScreen) {
            if (index == ZYLFE.nCurrentMode) return;
        } else {
            const DisplayMode &m = ZYLFE.Modes[index];
            if (m.width == ZYLFE.nWindowWidth && m.height == ZYLFE.nWindowHeight && m.bpp == ZYLFE.nDesktopBpp) return;
        }
    }

    ZYLFE.bPaused = 1;

    if (!ZYLFE.bFullScreen && picked) {
        const DisplayMode &m = ZYLFE.Modes[index];
        uint32_t w = m.width, h = m.height, b = m.bpp;
        bool ask = true;
        // On a 16-bit desktop 800x600x16 needs 7,680,000 / 8 = 960,000 bytes, which must be less
        // than dwWindowVideoMemory. A 24-bit choice there can only go full screen.
        if (b != ZYLFE.nDesktopBpp) {
            snprintf(ZYLFE.szMessage, sizeof ZYLFE.szMessage,
                     "Your current GDI colour depth is %u bpp\nand does not correspond to the selected resolution.\n"
                     "Therefore you can not set this resolution in Window Mode.\n"
                     "Select OK to set this resolution in FullScreen mode.",
                     ZYLFE.nDesktopBpp);
        } else if ((uint32_t)(b * h * w) / 8 >= ZYLFE.dwWindowVideoMemory || w > ZYLFE.nMaxWindowWidth ||
                   h > ZYLFE.nMaxWindowHeight) {
            snprintf(
                ZYLFE.szMessage, sizeof ZYLFE.szMessage,
                "Your current GDI memory is not enough to set this window size.\nSelect OK to enter FullScreen mode.");
        } else {
            ask = false;
            // Only the numbers change here; SetWindowPos() applies them after the old surfaces are
            // released.
            ZYLFE.nWindowWidth = w;
            ZYLFE.nWindowHeight = h;
            ZYLFE.nFrameWidth = (int)w + ZYLFE.nFrameExtraWidth;
            ZYLFE.nFrameHeight = (int)h + ZYLFE.nFrameExtraHeight;
            ZYLFEKeepWindowOnScreen();
        }
        if (ask) {
            if (MessageBoxA(ZYLFE.hWnd, ZYLFE.szMessage, ZYLFE.szCaption, MB_OKCANCEL | MB_ICONWARNING) == IDOK) {
                ZYLFE.bFullScreen = 1;
            } else {
                ZYLFE.bPaused = 0;
                return;
            }
        }
    }

    // Tear down; the DirectDraw object stays.
    ZYLFE.bActive = 0;
    ReleaseView();
    ZYLFEReleaseSurfaces();
    zyl_delete_device(ZYLFE.hDevice);
    if (ZYLFE.bStrictLocks) Sleep(100);

    uint32_t width, height;
    if (ZYLFE.bFullScreen) {
        ZYLFE.nCurrentMode = index;
        if (!ZYLFEInitFullScreen()) {
            FailAndQuit("ZYLFEInitFullScreen() failed in ZYLFEChangeMode\n");
            return;
        }
        width = ZYLFE.Modes[ZYLFE.nCurrentMode].width;
        height = ZYLFE.Modes[ZYLFE.nCurrentMode].height;
    } else {
        // Size messages can arrive from inside the call. The flag is lowered before the result is
        // tested, so a failure does not leave it raised.
        ZYLFE.bIgnoreResize = 1;
        HRESULT restored = ZYLFE.lpDD->RestoreDisplayMode();
        ZYLFE.bIgnoreResize = 0;
        if (restored != DD_OK) {
            FailAndQuit("RestoreDisplayMode() failed in ZYLFEChangeMode()\n");
            return;
        }
        ZYLFE.bIgnoreResize = 1;
        SetWindowPos(ZYLFE.hWnd, nullptr, ZYLFE.nFrameX, ZYLFE.nFrameY, ZYLFE.nFrameWidth, ZYLFE.nFrameHeight,
                     SWP_SHOWWINDOW | SWP_NOZORDER);
        ZYLFE.bIgnoreResize = 0;
        if (!ZYLFEInitWindow()) {
            FailAndQuit("ZYLFEInitWindow() failed in ZYLFEChangeMode\n");
            return;
        }
        width = ZYLFE.nWindowWidth;
        height = ZYLFE.nWindowHeight;
    }

    if (InitView(width, height)) {
        ZYLFEUpdateMenus();
        return;
    }
    // The pointer comes back first, so that it can be used on the message box.
    ZYLFEShowCursor(1);
    OutputDebugStringA("InitView() failed in ZYLFEChangeMode\n");
    MessageBoxA(ZYLFE.hWnd, "InitView() failed in ZYLFEChangeMode", ZYLFE.szCaption, MB_OKCANCEL | MB_ICONWARNING);
    ZYLFERequestQuit();
}
