// Opening DirectDraw at run time, listing and sorting the display modes,
// estimating video memory and fitting the start-up window into it.
#include <stdio.h>
#include <string.h>

#include "shell/zylfe.h"

// Loads DDraw.dll at run time, creates the DirectDraw object and fills the shared ZYLFE structure
// with a sorted list of display modes and two video memory figures. The order of the steps
// matters: the mode list and the memory queries go through ZYLFE.lpDD, and the start-up window is
// shrunk by walking the sorted list. When memory is too short even for the smallest window, the
// code switches to full screen instead of failing. The other setup failures show a message box and
// make the initialiser return 0.
static void ShowSetupError(const char *text) {
    MessageBoxA(nullptr, text, ZYLFE.szCaption, MB_SYSTEMMODAL | MB_ICONERROR);
}

static void ReleaseDirectDrawObject() {
    if (ZYLFE.lpDD) {
        ZYLFE.lpDD->Release();
        ZYLFE.lpDD = nullptr;
    }
}

// Bytes a window of the current size needs at the desktop depth.
static uint32_t WindowNeed() { return (ZYLFE.nWindowWidth * ZYLFE.nWindowHeight * ZYLFE.nDesktopBpp) >> 3; }

// Works outwards from the client area: it picks the client corner, lets AdjustWindowRect add the
// frame, and stores the difference in nFrameExtraWidth and nFrameExtraHeight, which the resize
// code later adds to client sizes. Screen size, window size and dwWindowStyle must be set before
// the call. A 640 wide window on a 1024 wide screen gets nClientX = (1024 - 640) / 2 = 192.
void ZYLFECentreWindow(void) {
    // Signed: a window larger than the screen is centred over it.
    ZYLFE.nClientX = ZYLFE.bPlaceAsked ? ZYLFE.nAskedX : ((int)ZYLFE.nScreenWidth - (int)ZYLFE.nWindowWidth) / 2;
    ZYLFE.nClientY = ZYLFE.bPlaceAsked ? ZYLFE.nAskedY : ((int)ZYLFE.nScreenHeight - (int)ZYLFE.nWindowHeight) / 2;
    RECT rect;
    rect.left = ZYLFE.nClientX;
    rect.top = ZYLFE.nClientY;
    // The right and bottom edges are inclusive here, so 640 pixels from 192 end at 831; the + 1 in
    // the frame size below makes up for it.
    rect.right = ZYLFE.nClientX + (int)ZYLFE.nWindowWidth - 1;
    rect.bottom = ZYLFE.nClientY + (int)ZYLFE.nWindowHeight - 1;
    AdjustWindowRect(&rect, ZYLFE.dwWindowStyle, TRUE);
    ZYLFE.nFrameX = rect.left;
    ZYLFE.nFrameY = rect.top;
    ZYLFE.nFrameWidth = rect.right - rect.left + 1;
    ZYLFE.nFrameHeight = rect.bottom - rect.top + 1;
    ZYLFE.nFrameExtraWidth = ZYLFE.nFrameWidth - (int)ZYLFE.nWindowWidth;
    ZYLFE.nFrameExtraHeight = ZYLFE.nFrameHeight - (int)ZYLFE.nWindowHeight;
    if (ZYLFE.bPlaceAsked) {
        // An asked place may lie off this screen (a larger one, say).
        const int dx = ZYLFE.nClientX - ZYLFE.nFrameX, dy = ZYLFE.nClientY - ZYLFE.nFrameY;
        ZYLFEKeepWindowOnScreen();
        // The call above moves only the frame, so the client corner is set again at its earlier
        // offset from it.
        ZYLFE.nClientX = ZYLFE.nFrameX + dx;
        ZYLFE.nClientY = ZYLFE.nFrameY + dy;
    }
}

// Shrinks the window through the smaller modes until it fits into the
// window-mode memory; gives up window mode below the minimum size.
static void FitWindowIntoMemory() {
    // At 16 bits per pixel a 640 x 480 window needs 640 * 480 * 16 / 8 = 614400 bytes.
    if (WindowNeed() <= ZYLFE.dwWindowVideoMemory) return;
    // The list is sorted by descending key, so entries after the default mode with the same depth
    // have a width plus height that is no larger.
    int i = ZYLFE.nDefaultMode;
    while (ZYLFE.bFullScreen == 0) {
        ++i;
        if (i < ZYLFE.nModes) {
            ZYLFE.nWindowWidth = ZYLFE.Modes[i].width;
            ZYLFE.nWindowHeight = ZYLFE.Modes[i].height;
        }
        snprintf(ZYLFE.szMessage, sizeof ZYLFE.szMessage, "new window width = %u  height = %u\n", ZYLFE.nWindowWidth,
                 ZYLFE.nWindowHeight);
        OutputDebugStringA(ZYLFE.szMessage);
        // Running out of modes counts as failure too, which also guarantees that the loop ends.
        if (ZYLFE.nWindowWidth < ZYLFE.nMinWindowWidth || ZYLFE.nWindowHeight < ZYLFE.nMinWindowHeight ||
            i >= ZYLFE.nModes) {
            ZYLFE.nWindowWidth = ZYLFE.nMinWindowWidth;
            ZYLFE.nWindowHeight = ZYLFE.nMinWindowHeight;
            snprintf(ZYLFE.szMessage, sizeof ZYLFE.szMessage,
                     "Not enough GDI memory to support\nthe minimum window size (%d*%d)\nSwitching to FullScreen",
                     (int)ZYLFE.nMinWindowWidth, (int)ZYLFE.nMinWindowHeight);
            MessageBoxA(ZYLFE.hWnd, ZYLFE.szMessage, ZYLFE.szCaption, MB_ICONWARNING);
            ZYLFE.dwOptions |= ZYLFE_OPT_FULLSCREEN_ONLY;
            // Ends the loop, and makes the caller skip placing the window.
            ZYLFE.bFullScreen = 1;
        }
        if (WindowNeed() <= ZYLFE.dwWindowVideoMemory) break;
    }
}

// Returns 1 on success and 0 after telling the user what failed. The window must already exist,
// because it is moved here to its fitted size.
int ZYLFEInitDirectDrawForZYL(void) {
    WritePrivateProfileStringA("LastError", "Error", "None", "zylhw.ini");

    // Loading by name lets a missing DLL end in a message rather than stop the program from
    // starting. WinMain frees the handle at the end of a normal run.
    ZYLFE.hDDrawLib = LoadLibraryA("DDraw.dll");
    if (!ZYLFE.hDDrawLib) {
        OutputDebugStringA("Error when loading DDraw.dll\n");
        ShowSetupError("DDRAW.DLL not found");
        return 0;
    }

    ZYLFE.FnDirectDrawCreate = (LPDIRECTDRAWCREATE)GetProcAddress(ZYLFE.hDDrawLib, "DirectDrawCreate");
    if (!ZYLFE.FnDirectDrawCreate) {
        OutputDebugStringA("GetProcAddress() failed in ZYLFEInitDirectDrawForZYL()\n");
        ShowSetupError("Unable to retrieve function address");
        return 0;
    }

    if (ZYLFE.FnDirectDrawCreate(nullptr, &ZYLFE.lpDD, nullptr) != DD_OK) {
        OutputDebugStringA("FnDirectDrawCreate() failed in ZYLFEInitDirectDrawForZYL\n");
        ShowSetupError("Unable to create DirectDraw object");
        // A null pointer keeps later release code from touching an object that was never created.
        ZYLFE.lpDD = nullptr;
        return 0;
    }

    if (!ZYLFEListDisplayModes(ZYLFE.lpDD)) {
        OutputDebugStringA("ZYLFEListDisplayModes() failed in ZYLFEInitDirectDrawForZYL\n");
        ShowSetupError("ZYLFEListDisplayModes() failed");
        ReleaseDirectDrawObject();
        return 0;
    }

    ZYLFE.dwWindowVideoMemory = FreeVideoMemoryInfo(DDSCAPS_PRIMARYSURFACE);
    snprintf(ZYLFE.szMessage, sizeof ZYLFE.szMessage, "Memory for window mode = %u\n", ZYLFE.dwWindowVideoMemory);
    OutputDebugStringA(ZYLFE.szMessage);

    if (ZYLFE.bFullScreen == 0) FitWindowIntoMemory();

    // Tested again because the fitting step may just have switched to full screen.
    if (ZYLFE.bFullScreen == 0) {
        ZYLFECentreWindow();
        // SetWindowPos sends its size message before it returns. The flag makes ZYLFEResizeWindow
        // ignore it, since the surfaces are only built later by WinMain.
        ZYLFE.bIgnoreResize = 1;
        SetWindowPos(ZYLFE.hWnd, nullptr, ZYLFE.nFrameX, ZYLFE.nFrameY, ZYLFE.nFrameWidth, ZYLFE.nFrameHeight,
                     SWP_SHOWWINDOW | SWP_NOZORDER);
        ZYLFE.bIgnoreResize = 0;
    }

    if (!ZYLFEBuildMenus()) {
        OutputDebugStringA("ZYLFEBuildMenus() failed in ZYLFEInitDirectDrawForZYL\n");
        ShowSetupError("Unable to build menus");
        ReleaseDirectDrawObject();
        return 0;
    }
    return 1;
}

// Depth weighs most: 640 x 480 x 16 gives 16000 + 1120 = 17120, and 640 x 480 x 24 gives 25120.
// Sizes with the same sum at one depth share a key.
static uint32_t ModeKey(const DisplayMode &m) { return m.bpp * 1000u + m.width + m.height; }

int ZYLFEListDisplayModes(IDirectDraw *dd) {
    // The callback appends at nModes, so the count must be zero before enumeration.
    ZYLFE.nModes = 0;
    if (dd->EnumDisplayModes(0, nullptr, nullptr, EnumModesCallback) != DD_OK) {
        OutputDebugStringA("Problem with EnumDisplayModes\n");
        return 0;
    }
    if (ZYLFE.nModes == 0) {
        OutputDebugStringA("No display modes were found\n");
        return 0;
    }

    // Bubble sort, descending key; swapping only on a strictly smaller
    // earlier key keeps equal keys in enumeration order.
    for (int pass = 1; pass <= ZYLFE.nModes - 1; ++pass) {
        int swapped = 0;
        // Each pass leaves its smallest key at the end, so the next pass can stop one entry
        // earlier.
        for (int j = 0; j < ZYLFE.nModes - pass; ++j) {
            if (ModeKey(ZYLFE.Modes[j]) < ModeKey(ZYLFE.Modes[j + 1])) {
                DisplayMode t = ZYLFE.Modes[j];
                ZYLFE.Modes[j] = ZYLFE.Modes[j + 1];
                ZYLFE.Modes[j + 1] = t;
                swapped = 1;
            }
        }
        if (!swapped) break;
    }

    // Adds the bytes the desktop itself occupies, for example 1572864 for 1024 x 768 at 16 bits.
    ZYLFE.dwTotalVideoMemory = ZYLFETotalVideoMemoryInfo(DDSCAPS_PRIMARYSURFACE) +
                               ((ZYLFE.nScreenWidth * ZYLFE.nScreenHeight * ZYLFE.nDesktopBpp) >> 3);
    snprintf(ZYLFE.szMessage, sizeof ZYLFE.szMessage, "Video card memory : %.2f Megs\n",
             (double)ZYLFE.dwTotalVideoMemory / 1048576.0);
    OutputDebugStringA(ZYLFE.szMessage);

    // Must run after the sort, because nDefaultMode is an index. The last match wins, and without
    // a match the earlier value stays.
    for (int k = 0; k < ZYLFE.nModes; ++k) {
        const DisplayMode &m = ZYLFE.Modes[k];
        if (m.width == 640 && m.height == 480 && m.bpp == 16) ZYLFE.nDefaultMode = k;
    }
    ZYLFE.nCurrentMode = ZYLFE.nDefaultMode;
    return 1;
}

// EnumDisplayModes calls this once for each mode. A skipped mode returns DDENUMRET_OK so that the
// enumeration goes on.
HRESULT EnumModesCallback(DDSURFACEDESC *desc, void *) {
    DWORD width = desc->dwWidth;
    DWORD height = desc->dwHeight;
    DWORD bpp = desc->ddpfPixelFormat.dwRGBBitCount;
    if ((ZYLFE.dwOptions & ZYLFE_OPT_MAX_WIDTH_1024) && width > 1024) return DDENUMRET_OK;
    if (bpp < 16 || bpp > 24) return DDENUMRET_OK;
    // Checked before the write to keep it inside the array; the modes already stored are kept.
    if (ZYLFE.nModes >= ZYLFE_MAX_MODES) {
        OutputDebugStringA("Reached maximum number of display modes\n\n");
        return DDENUMRET_CANCEL;
    }
    ZYLFE.Modes[ZYLFE.nModes].width = width;
    ZYLFE.Modes[ZYLFE.nModes].height = height;
    ZYLFE.Modes[ZYLFE.nModes].bpp = bpp;
    ++ZYLFE.nModes;
    return DDENUMRET_OK;
}

// Both queries: 16 MiB when not asked, the counters (0 after a failed call)
// when asked.
static DWORD QueryVideoMemory(DWORD caps, bool wantFree) {
    if ((ZYLFE.dwOptions & ZYLFE_OPT_NO_VIDMEM_QUERY) || !ZYLFE.lpDD) return 0x1000000u;
    IDirectDraw2 *dd2 = nullptr;
    if (ZYLFE.lpDD->QueryInterface(IID_IDirectDraw2, (void **)&dd2) != DD_OK || !dd2) {
        OutputDebugStringA("QueryInterface for DirectDraw2 failed in ZYLFETotalVideoMemoryInfo()\n");
        return 0x1000000u;
    }
    DDSCAPS ddsCaps;
    ddsCaps.dwCaps = caps;
    DWORD total = 0, free = 0;
    if (dd2->GetAvailableVidMem(&ddsCaps, &total, &free) != DD_OK) {
        OutputDebugStringA(wantFree ? "GetAvailableVidMem() failed in FreeVideoMemoryInfo()\n"
                                    : "GetAvailableVidMem() failed in TotalVideoMemoryInfo()\n");
        total = 0;
        free = 0;
    }
    // QueryInterface added a reference of its own; releasing it leaves ZYLFE.lpDD alive.
    dd2->Release();
    return wantFree ? free : total;
}

DWORD FreeVideoMemoryInfo(DWORD caps) { return QueryVideoMemory(caps, true); }

DWORD ZYLFETotalVideoMemoryInfo(DWORD caps) { return QueryVideoMemory(caps, false); }
