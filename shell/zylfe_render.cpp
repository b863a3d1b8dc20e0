// One frame: lost surfaces, the application's scene, the library's two
// callbacks (address and end of frame), the overlay and the presentation.
#include <stdio.h>
#include <string.h>

#include "shell/zylfe.h"

// The surface the library draws into: the visible primary only in full
// screen with one buffer.
static IDirectDrawSurface *RenderSurface() {
    return (ZYLFE.bFullScreen == 1 && ZYLFE.nBuffering == 1) ? ZYLFE.lpDDSPrimary : ZYLFE.lpDDSBack;
}

// Returns null when the index lies outside the list, so callers must check. The pointer refers to
// the shared array, whose entries change when the modes are listed again.
const DisplayMode *ZYLFECurrentMode(void) {
    if (ZYLFE.nCurrentMode < 0 || ZYLFE.nCurrentMode >= ZYLFE.nModes) return nullptr;
    return &ZYLFE.Modes[ZYLFE.nCurrentMode];
}

// Returns 0 only when a lost surface can't be restored, which the normal loop counts towards
// giving up. A failed scene is just logged, and its frame still counts.
int ZYLFERender(void) {
    if (!ZYLFECheckForLostSurfaces()) {
        OutputDebugStringA("CheckForLostSurfaces() failed in ZYLFERender()\n");
        return 0;
    }
    // The status line of this frame, drawn by its end-of-frame callback.
    // Textures held smaller than their own size (the library's texture
    // budget was reached) are said at the end of the line.
    const char *scaled = zyl_textures_scaled_down() > 0 ? "   textures scaled down" : "";
    if (ZYLFE.bFullScreen) {
        const DisplayMode *m = ZYLFECurrentMode();
        const char *tag = ZYLFE.nBuffering == 1 ? "SB" : ZYLFE.nBuffering == 2 ? "DB" : "TB";
        snprintf(ZYLFE.szStatus, sizeof ZYLFE.szStatus, "%ux%ux%u  %s   %d fps%s", m ? m->width : 0u,
                 m ? m->height : 0u, m ? m->bpp : 0u, tag, ZYLFE.nFps, scaled);
    } else {
        snprintf(ZYLFE.szStatus, sizeof ZYLFE.szStatus, "%ux%ux%u  %s   %d fps%s", ZYLFE.nWindowWidth,
                 ZYLFE.nWindowHeight, ZYLFE.nDesktopBpp, "", ZYLFE.nFps, scaled);
    }
    if (!RenderScene()) OutputDebugStringA("RenderScene() failed in ZYLFERender()\n");
    ++ZYLFE.nFrameCount;
    return 1;
}

// A primary that can't be restored doesn't end the check at once, so the window's back buffer
// still gets its attempt. Surfaces that are null are skipped.
int ZYLFECheckForLostSurfaces(void) {
    int result = 1;
    if (ZYLFE.lpDDSPrimary && ZYLFE.lpDDSPrimary->IsLost() == DDERR_SURFACELOST) {
        if (ZYLFE.lpDDSPrimary->Restore() != DD_OK) {
            OutputDebugStringA("Failed to restore primary surface\n");
            result = 0;
        }
    }
    // In full screen the back buffer belongs to the primary's chain.
    if (ZYLFE.bFullScreen == 0 && ZYLFE.lpDDSBack && ZYLFE.lpDDSBack->IsLost() == DDERR_SURFACELOST) {
        if (ZYLFE.lpDDSBack->Restore() != DD_OK) {
            OutputDebugStringA("Failed to restore back buffer surface\n");
            return 0;
        }
    }
    return result;
}

// Locks the render surface to learn its address and pitch. In the normal mode it is unlocked again
// at once; with StrictLocks the lock is held until ZYLFEEndOfRenderCallback.
int ZYLFEGetRenderPointers(HWND, unsigned char **bits, uint16_t *pitch) {
    DDSURFACEDESC desc;
    memset(&desc, 0, sizeof desc);
    // DirectDraw checks this size field and rejects the call if it isn't set.
    desc.dwSize = sizeof desc;
    IDirectDrawSurface *surface = RenderSurface();

    // A failure here is only logged; the Lock below decides the result.
    if (!ZYLFECheckForLostSurfaces())
        OutputDebugStringA("ZYLFECheckForLostSurfaces() failed in ZYLFEGetRenderPointers\n");

    if (!surface || surface->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr) != DD_OK) {
        OutputDebugStringA("Lock() failed in ZYLFEGetRenderPointers()\n");
        return 0;
    }

    uintptr_t address = (uintptr_t)desc.lpSurface;
    // Rounds the address down to a multiple of four in window mode, so 0x1003 becomes 0x1000.
    if (ZYLFE.bFullScreen == 0) address &= ~(uintptr_t)3;
    *bits = (unsigned char *)address;
    *pitch = (uint16_t)desc.lPitch;

    if (ZYLFE.bStrictLocks) {
        // Tells the end-of-frame callback that there is a lock to undo.
        ZYLFE.bSurfaceLocked = 1;
        return 1;
    }
    if (surface->Unlock(nullptr) != DD_OK) {
        OutputDebugStringA("Unlock() failed in ZYLFEGetRenderPointers\n");
        return 0;
    }
    return 1;
}

// Returns 0 on success and 1 when no address could be had. While quitting it also returns 0, but
// leaves the record untouched.
int ZYLFERenderCallback(RenderAddress *record) {
    if (ZYLFE.bQuit == 1) return 0;
    if (!ZYLFEGetRenderPointers(ZYLFE.hWnd, &ZYLFE.pSurfaceBits, &ZYLFE.RenderAddressBlock.wPitch)) {
        OutputDebugStringA("ZYLFEGetRenderPointers() failed in ZYLFERenderCallback\n");
        // Set before the message box, which handles messages of its own while it is open.
        ZYLFE.bPaused = 1;
        MessageBoxA(nullptr, "ZYLFEGetRenderPointers() failed", ZYLFE.szCaption, MB_SYSTEMMODAL | MB_ICONERROR);
        return 1;
    }
    record->pSurface = ZYLFE.pSurfaceBits;
    record->wPitch = ZYLFE.RenderAddressBlock.wPitch;
    record->bBitsPerPixel = (uint8_t)(ZYLFE.nSurfaceBpp & 0xFF);
    return 0;
}

// The order matters: the surface is unlocked first, because GetDC, Blt and Flip don't work on a
// locked one, then the text is drawn, then the frame is presented.
int ZYLFEEndOfRenderCallback(void) {
    if (ZYLFE.bStrictLocks && ZYLFE.bSurfaceLocked == 1) {
        IDirectDrawSurface *surface = RenderSurface();
        if (!surface || surface->Unlock(nullptr) != DD_OK) {
            OutputDebugStringA("Unlock() failed in ZYLFEEndOfRenderCallback()\n");
            return 0;
        }
        ZYLFE.bSurfaceLocked = 0;
    }
    // Comes after the unlock, so that quitting doesn't leave the surface locked.
    if (ZYLFE.bQuit == 1) return 0;

    if (ZYLFE.bDisplayInfo == 1 || ZYLFE.nTextCount > 0 || ZYLFENoticeShown()) ZYLFEDisplayText();

    if (ZYLFE.bFullScreen == 0) {
        RECT source = {0, 0, (LONG)ZYLFE.nWindowWidth, (LONG)ZYLFE.nWindowHeight};
        POINT topLeft = {0, 0};
        POINT bottomRight = {(LONG)ZYLFE.nWindowWidth, (LONG)ZYLFE.nWindowHeight};
        // In window mode the primary covers the whole desktop, so the target must be in screen
        // coordinates. A client corner at 192, 144 with a 640 x 480 window gives a rectangle
        // ending at 832, 624.
        ClientToScreen(ZYLFE.hWnd, &topLeft);
        ClientToScreen(ZYLFE.hWnd, &bottomRight);
        RECT destination = {topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
        if (ZYLFE.lpDDSPrimary->Blt(&destination, ZYLFE.lpDDSBack, &source, 0, nullptr) != DD_OK) {
            OutputDebugStringA("Blt() failed in ZYLFERender()\n");
            return 0;
        }
    } else if (ZYLFE.nBuffering > 1) {
        // With a single buffer the scene was drawn straight into the visible primary, so there is
        // nothing to flip.
        if (ZYLFE.lpDDSPrimary->Flip(nullptr, DDFLIP_WAIT) != DD_OK) {
            OutputDebugStringA("Flip() failed in ZYLFERender()\n");
            return 0;
        }
    }

    if (!ZYLFE.bStrictLocks) return 0;

    // StrictLocks: the window's messages are handled here, between frames.
    for (;;) {
        if (PeekMessageA(&ZYLFE.msg, nullptr, 0, 0, PM_REMOVE)) {
            if (ZYLFE.msg.message == WM_QUIT) {
                ZYLFE.bActive = 0;
                ZYLFE.bPaused = 1;
                // Ends RunStrictLocksLoop, which tests this flag before each frame.
                ZYLFE.bQuit = 1;
                return 1;
            }
            if (!TranslateAcceleratorA(ZYLFE.hWnd, ZYLFE.hAccel, &ZYLFE.msg)) {
                TranslateMessage(&ZYLFE.msg);
                DispatchMessageA(&ZYLFE.msg);
            }
            continue;
        }
        // Reached only with an empty queue. While paused, the loop stays here and keeps handling
        // messages, so that one of them can clear bPaused.
        Sleep(2);
        if (ZYLFE.bPaused == 0) return 0;
    }
}

void ZYLFEDisplayText(void) {
    IDirectDrawSurface *surface = RenderSurface();
    HDC dc = nullptr;
    if (!surface || surface->GetDC(&dc) != DD_OK) {
        OutputDebugStringA(surface == ZYLFE.lpDDSPrimary ? "Unable to get DC for front buffer in ZYLFEDisplayText()\n"
                                                         : "Unable to get DC for back buffer in ZYLFEDisplayText()\n");
        // Dropped on failure too, so that undrawn texts don't carry over into the next frame.
        ZYLFE.nTextCount = 0;
        return;
    }

    SetBkMode(dc, TRANSPARENT);
    SelectObject(dc, ZYLFE.hFont);
    // COLORREF keeps red in the low byte and green in the next, so this is yellow.
    SetTextColor(dc, 0x0000FFFF);

    int height = (int)ZYLFE.nWindowHeight;
    if (ZYLFE.bFullScreen) {
        const DisplayMode *m = ZYLFECurrentMode();
        height = m ? (int)m->height : 0;
    }
    // If scaling leaves 22 unchanged, a 480 high picture has its status line at 458, and a notice
    // above it at 436.
    const int left = ZYLFEScaled(10), line = ZYLFEScaled(22);
    if (ZYLFE.bDisplayInfo == 1) TextOutA(dc, left, height - line, ZYLFE.szStatus, (int)strlen(ZYLFE.szStatus));
    // A notice (a capture saved or failed) sits where the status line is,
    // or just above it while the status line is shown.
    if (ZYLFENoticeShown())
        TextOutA(dc, left, height - (ZYLFE.bDisplayInfo == 1 ? 2 * line : line), ZYLFE.szNotice,
                 (int)strlen(ZYLFE.szNotice));
    // Caps the count so that a larger nTextCount can't read past the text arrays.
    int count = ZYLFE.nTextCount < ZYLFE_MAX_TEXTS ? ZYLFE.nTextCount : ZYLFE_MAX_TEXTS;
    for (int i = 0; i < count; ++i)
        TextOutA(dc, ZYLFEScaled(ZYLFE.nTextX[i]), ZYLFEScaled(ZYLFE.nTextY[i]), ZYLFE.szText[i],
                 (int)strlen(ZYLFE.szText[i]));

    // The surface stays locked while its DC is held, so this must come before the Blt or Flip.
    surface->ReleaseDC(dc);
    // Texts last for one frame and have to be queued again for the next.
    ZYLFE.nTextCount = 0;
}
