// The surfaces, clipper and library device of window mode and of full
// screen with one, two or three buffers.
#include <stdio.h>
#include <string.h>

#include "shell/zylfe.h"

// Builds the DirectDraw objects the shell draws through, in a window or in full screen, and keeps
// them in the shared ZYLFE record. ZYLFEInitWindow pairs the primary surface with an off-screen
// back surface and a clipper, while ZYLFEInitFullScreen switches the display mode and makes a
// primary surface alone or with back buffers to flip. Both need ZYLFE.lpDD set beforehand, end in
// FinishInit and return 1 on success, 0 on failure. Surfaces made before a failure stay in the
// record until ZYLFEReleaseSurfaces lets them go.
static void ShowInitError(const char *text) { MessageBoxA(ZYLFE.hWnd, text, ZYLFE.szCaption, MB_ICONERROR); }

// Picks out the failures for which the message advises a lower window size; other codes get the
// general text.
static bool OutOfMemory(HRESULT hr) { return hr == DDERR_OUTOFVIDEOMEMORY || hr == E_OUTOFMEMORY; }

// Greys the display modes whose buffers cannot fit into video memory.
static void GreyModesByVideoMemory() {
    // The menu command of mode i is ZYLFE_CMD_MODE_FIRST + i, so the menu must keep the order of
    // the Modes table.
    for (int i = 0; i < ZYLFE.nModes; ++i) {
        const DisplayMode &m = ZYLFE.Modes[i];
        UINT id = ZYLFE_CMD_MODE_FIRST + i;
        // Enabled first, so that a mode greyed under a larger nBuffering comes back once it fits
        // again.
        EnableMenuItem(ZYLFE.hModesMenu, id, MF_BYCOMMAND | MF_ENABLED);
        // Bits for all buffers together, shifted by 3 to bytes: 640x480x16 with two buffers is 16
        // * 640 * 2 * 480 = 9,830,400 bits, or 1,228,800 bytes.
        uint32_t need = (m.bpp * m.width * (uint32_t)ZYLFE.nBuffering * m.height) >> 3;
        if (need > ZYLFE.dwTotalVideoMemory) EnableMenuItem(ZYLFE.hModesMenu, id, MF_BYCOMMAND | MF_GRAYED);
    }
}

// What window mode and full screen differ in once their surfaces exist.
struct InitTail {
    const char *pointersFailed;  // the log line when the render pointers cannot be had
    bool pointersRequired;       // full screen does not start without them; window mode does
    IDirectDrawSurface *render;  // the surface StrictLocks mode left locked
    const char *unlockFailed;
    IDirectDrawSurface *depthOf;  // the surface whose depth nSurfaceBpp reports
    int cursor;                   // shown in window mode, hidden in full screen
};

// The common end of ZYLFEInitWindow and ZYLFEInitFullScreen: the render
// pointers, the lock StrictLocks mode took, the surface's depth, the modes
// that no longer fit, the cursor, and the shell running again.
static int FinishInit(const InitTail &tail) {
    // Fills pSurfaceBits and the pitch in the record; in StrictLocks mode the surface may still be
    // locked afterwards, which the next step undoes.
    if (!ZYLFEGetRenderPointers(ZYLFE.hWnd, &ZYLFE.pSurfaceBits, &ZYLFE.RenderAddressBlock.wPitch)) {
        // Window mode starts anyway (the next frame tries again); full
        // screen gives up with the cursor back.
        if (tail.pointersRequired) ZYLFEShowCursor(1);
        OutputDebugStringA(tail.pointersFailed);
        MessageBoxA(nullptr, "ZYLFEGetRenderPointers() failed", ZYLFE.szCaption, MB_SYSTEMMODAL | MB_ICONERROR);
        if (tail.pointersRequired) return 0;
    }

    // Unlocks only what the flag says is locked. The flag is cleared after Unlock has succeeded,
    // so on failure the record still tells that the lock is held.
    if (ZYLFE.bStrictLocks && ZYLFE.bSurfaceLocked) {
        if (tail.render->Unlock(nullptr) != DD_OK) {
            OutputDebugStringA(tail.unlockFailed);
            return 0;
        }
        ZYLFE.bSurfaceLocked = 0;
    }

    // May be 0 when the format is not one GetSurfaceBitsPerPixel knows; the start goes on
    // regardless.
    ZYLFE.nSurfaceBpp = GetSurfaceBitsPerPixel(tail.depthOf);
    GreyModesByVideoMemory();

    ZYLFEShowCursor(tail.cursor);
    // Set last, so a failed start leaves both flags as they were. FpsTimerProc counts a period as
    // drawing only with bActive 1 and bPaused 0, and ZYLFERequestQuit sets the opposite pair.
    ZYLFE.bActive = 1;
    ZYLFE.bPaused = 0;
    return 1;
}

// Starts window mode at nWindowWidth x nWindowHeight. The display keeps its mode, so the device's
// colour argument follows the desktop's depth instead of a mode table entry.
int ZYLFEInitWindow(void) {
    ZYLFE.hDevice = zyl_create_screen_device(0, (int)ZYLFE.nWindowWidth, (int)ZYLFE.nWindowHeight,
                                             ZYLFE.nDesktopBpp != 16 ? 1 : 0, 0);
    // Only a negative handle means failure; 0 is accepted.
    if (ZYLFE.hDevice < 0) {
        OutputDebugStringA("zyl_create_screen_device() failed in ZYLFEInitWindow()\n");
        return 0;
    }

    if (ZYLFE.lpDD->SetCooperativeLevel(ZYLFE.hWnd, DDSCL_NORMAL) != DD_OK) {
        OutputDebugStringA("SetCooperativeLevel() failed in ZYLFEInitWindow\n");
        return 0;
    }

    DDSURFACEDESC desc;
    memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof desc;
    // dwFlags names the fields DirectDraw may read. No size is given for the primary surface,
    // since it takes that of the current display mode.
    desc.dwFlags = DDSD_CAPS;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_VIDEOMEMORY;
    HRESULT hr = ZYLFE.lpDD->CreateSurface(&desc, &ZYLFE.lpDDSPrimary, nullptr);
    if (hr != DD_OK) {
        ShowInitError(OutOfMemory(hr) ? "Not enough memory to create primary surface\nPlease restart the program "
                                        "with a lower window size"
                                      : "Failed to create primary surface for Window mode\nExiting program");
        OutputDebugStringA("CreateSurface failed (ZYLFE.lpDDSPrimary) in ZYLFEInitWindow()\n");
        return 0;
    }

    // Cleared again so that nothing of the primary's description carries over; this surface is a
    // plain one and must state its own width and height.
    memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH;
    desc.dwWidth = ZYLFE.nWindowWidth;
    desc.dwHeight = ZYLFE.nWindowHeight;
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY;
    hr = ZYLFE.lpDD->CreateSurface(&desc, &ZYLFE.lpDDSBack, nullptr);
    if (hr != DD_OK) {
        ShowInitError(OutOfMemory(hr) ? "Not enough memory to create back buffer surface\nPlease restart the "
                                        "program with a lower window size"
                                      : "Failed to create back buffer surface for Window mode\nExiting program");
        OutputDebugStringA("CreateSurface failed (ZYLFE.lpDDSBack) in ZYLFEInitWindow()\n");
        return 0;
    }

    if (ZYLFE.lpDD->CreateClipper(0, &ZYLFE.lpDDClipper, nullptr) != DD_OK) {
        OutputDebugStringA("CreateClipper failed in ZYLFEInitWindow()\n");
        ShowInitError("Failed to create Clipper\nExiting program");
        return 0;
    }
    if (ZYLFE.lpDDClipper->SetHWnd(0, ZYLFE.hWnd) != DD_OK) {
        OutputDebugStringA("SetHWnd failed in ZYLFEInitWindow()\n");
        ShowInitError("Failed to set window handle for clipping\nExiting program");
        return 0;
    }
    // The primary surface covers the whole desktop, so blits to it are confined to the visible
    // part of the shell's window through the clipper.
    ZYLFE.lpDDSPrimary->SetClipper(ZYLFE.lpDDClipper);

    // Window mode renders into the back surface and takes the depth from it too; missing render
    // pointers do not stop the start, and the cursor is shown.
    return FinishInit(InitTail{"ZYLFEGetRenderPointers() failed in ZYLFEInitWindow()\n", false, ZYLFE.lpDDSBack,
                               "Unlock() failed in ZYLFEInitWindow\n", ZYLFE.lpDDSBack, 1});
}

// Starts full screen in Modes[nCurrentMode]. The order matters: exclusive access comes before the
// mode switch, and the surfaces come after it because the primary takes its size and depth from
// the new mode. Failures from the cooperative level onwards bring the cursor back before a message
// box appears.
int ZYLFEInitFullScreen(void) {
    // Without a 640x480x16 entry nCurrentMode may name no mode at all;
    // refuse instead of reading outside the table.
    if (ZYLFE.nCurrentMode < 0 || ZYLFE.nCurrentMode >= ZYLFE.nModes) {
        ZYLFEShowCursor(1);
        OutputDebugStringA("No display mode for ZYLFEInitFullScreen()\n");
        MessageBoxA(ZYLFE.hWnd, "No suitable display mode for FullScreen mode\nExiting program", ZYLFE.szCaption,
                    MB_ICONERROR);
        return 0;
    }
    const DisplayMode m = ZYLFE.Modes[ZYLFE.nCurrentMode];

    ZYLFE.hDevice = zyl_create_screen_device(0, (int)m.width, (int)m.height, m.bpp != 16 ? 1 : 0, 0);
    if (ZYLFE.hDevice < 0) {
        OutputDebugStringA("zyl_create_screen_device() failed in ZYLFEInitFullScreen()\n");
        return 0;
    }

    ZYLFE.bIgnoreResize = 1;
    HRESULT hr = ZYLFE.lpDD->SetCooperativeLevel(ZYLFE.hWnd, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN);
    // Lowered before hr is looked at, so the failure path does not leave it raised either. The
    // mode switch below and ZYLFERequestQuit bracket their calls in the same way.
    ZYLFE.bIgnoreResize = 0;
    if (hr != DD_OK) {
        ZYLFEShowCursor(1);
        OutputDebugStringA("SetCooperativeLevel() failed in ZYLFEInitFullScreen\n");
        ShowInitError("SetCooperativeLevel() failed in ZYLFEInitFullScreen");
        return 0;
    }

    snprintf(ZYLFE.szMessage, sizeof ZYLFE.szMessage, "Switching to %ux%ux%u\n", m.width, m.height, m.bpp);
    OutputDebugStringA(ZYLFE.szMessage);
    ZYLFE.bIgnoreResize = 1;
    hr = ZYLFE.lpDD->SetDisplayMode(m.width, m.height, m.bpp);
    ZYLFE.bIgnoreResize = 0;
    if (hr != DD_OK) {
        ZYLFEShowCursor(1);
        OutputDebugStringA("SetDisplayMode failed\n");
        snprintf(ZYLFE.szMessage, sizeof ZYLFE.szMessage, "Unable to set display mode to %ux%ux%u\nExiting program",
                 m.width, m.height, m.bpp);
        ShowInitError(ZYLFE.szMessage);
        return 0;
    }

    DDSURFACEDESC desc;
    memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof desc;
    // With one buffer there is no chain to flip: only the primary surface is made, and lpDDSBack
    // is not touched.
    if (ZYLFE.nBuffering <= 1) {
        desc.dwFlags = DDSD_CAPS;
        desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_3DDEVICE | DDSCAPS_VIDEOMEMORY;
        hr = ZYLFE.lpDD->CreateSurface(&desc, &ZYLFE.lpDDSPrimary, nullptr);
        if (hr != DD_OK) {
            ZYLFEShowCursor(1);
            ShowInitError(OutOfMemory(hr) ? "Not enough memory to create primary surface\nPlease restart the "
                                            "program with a lower window size"
                                          : "Failed to create primary surface for FullScreen mode\nExiting program");
            OutputDebugStringA("CreateSurface failed (ZYLFE.lpDDSPrimary) in ZYLFEInitFullScreen()\n");
            return 0;
        }
        OutputDebugStringA("Single buffer initialised\n");
    } else {
        desc.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
        // The primary counts as one of the buffers, so nBuffering 2 asks for 1 back buffer and 3
        // asks for 2.
        desc.dwBackBufferCount = (DWORD)(ZYLFE.nBuffering - 1);
        // FLIP and COMPLEX make this one call create the primary and its back buffers together,
        // which is why no second CreateSurface follows.
        desc.ddsCaps.dwCaps =
            DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_3DDEVICE | DDSCAPS_VIDEOMEMORY;
        hr = ZYLFE.lpDD->CreateSurface(&desc, &ZYLFE.lpDDSPrimary, nullptr);
        if (hr != DD_OK) {
            ZYLFEShowCursor(1);
            ShowInitError(hr == DDERR_OUTOFVIDEOMEMORY
                              ? "Not enough video memory to create primary surface\nPlease restart the program "
                                "with a lower window size"
                              : "Failed to create primary surface for FullScreen mode\nExiting program");
            OutputDebugStringA("CreateSurface failed (ZYLFE.lpDDSPrimary) in ZYLFEInitFullScreen()\n");
            return 0;
        }
        DDSCAPS caps;
        caps.dwCaps = DDSCAPS_BACKBUFFER;
        // The back buffer already exists in the chain and is only looked up here; the reference is
        // given back in ZYLFEReleaseSurfaces.
        if (ZYLFE.lpDDSPrimary->GetAttachedSurface(&caps, &ZYLFE.lpDDSBack) != DD_OK) {
            ZYLFEShowCursor(1);
            OutputDebugStringA("GetAttachedSurface() failed in ZYLFEInitFullScreen()\n");
            ShowInitError("Unable to retrieve variable to back buffer");
            return 0;
        }
        OutputDebugStringA(ZYLFE.nBuffering == 2 ? "Double buffer initialised\n" : "Triple buffer initialised\n");
    }

    // Drawing goes straight to the visible surface with a single buffer, and to the back buffer
    // with two or three.
    IDirectDrawSurface *render = ZYLFE.nBuffering == 1 ? ZYLFE.lpDDSPrimary : ZYLFE.lpDDSBack;
    return FinishInit(InitTail{"ZYLFEGetRenderPointers() failed in ZYLFEInitDirectDrawForZYL\n", true, render,
                               "Unlock() failed in ZYLFEInitFullScreen()\n", ZYLFE.lpDDSPrimary, 0});
}

// Returns 15, 16, 24 or 32, or 0 when the query fails or the format is another one. The surface
// must not be null.
int GetSurfaceBitsPerPixel(IDirectDrawSurface *surface) {
    DDPIXELFORMAT format;
    memset(&format, 0, sizeof format);
    format.dwSize = sizeof format;
    if (surface->GetPixelFormat(&format) != DD_OK) {
        OutputDebugStringA("GetPixelFormat failed in GetSurfaceBitsPerPixel\n");
        return 0;
    }
    if (!(format.dwFlags & DDPF_RGB)) return 0;
    switch (format.dwRGBBitCount) {
    // Both layouts report 16 bits, so the green mask decides: 5-6-5 has 0x07E0, which contains
    // 0x400, while 5-5-5 has 0x03E0, which does not.
    case 16: return (format.dwGBitMask & 0x400) ? 16 : 15;
    case 24:
    case 32: return (int)format.dwRGBBitCount;
    default: return 0;
    }
}

// Each pointer is tested and then nulled, so this can follow a start that stopped half way and can
// be called twice. The primary goes last, after the clipper and back buffer used with it.
// ZYLFE.lpDD and hDevice are left alone.
void ZYLFEReleaseSurfaces(void) {
    if (ZYLFE.lpDDClipper) {
        ZYLFE.lpDDClipper->Release();
        ZYLFE.lpDDClipper = nullptr;
    }
    if (ZYLFE.lpDDSBack) {
        ZYLFE.lpDDSBack->Release();
        ZYLFE.lpDDSBack = nullptr;
    }
    if (ZYLFE.lpDDSPrimary) {
        ZYLFE.lpDDSPrimary->Release();
        ZYLFE.lpDDSPrimary = nullptr;
    }
}

// An index inside the table wins whatever its depth; otherwise the first 16-bit mode is taken.
// With depths 32, 16, 16 and preferred -1 the answer is 1. Without a 16-bit mode it is -1, which
// ZYLFEInitFullScreen refuses.
int ZYLFEFullScreenMode(int preferred) {
    if (preferred >= 0 && preferred < ZYLFE.nModes) return preferred;
    for (int k = 0; k < ZYLFE.nModes; ++k)
        if (ZYLFE.Modes[k].bpp == 16) return k;
    return -1;
}
