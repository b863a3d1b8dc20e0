// The window procedure of "ZYLShellClass": pause and minimise handling, the
// shell's commands, the quit question, and painting while paused.
#include "shell/zylfe.h"

namespace {

// With bStrictLocks the message loop is told to end at once, without a question. Otherwise only
// window mode asks; full screen quits directly.
void QuitSequence(void) {
    if (ZYLFE.bStrictLocks) {
        PostQuitMessage(0);
        return;
    }
    // Set before the message box opens, because the box runs its own message loop and WM_PAINT
    // must reach ZYLFEPaint meanwhile.
    ZYLFE.bPaused = 1;
    if (ZYLFE.bFullScreen) {
        ZYLFERequestQuit();
    } else {
        ZYLFEShowCursor(1);
        if (MessageBoxA(ZYLFE.hWnd, "Are you sure you want to quit ?", ZYLFE.szCaption,
                        MB_YESNO | MB_ICONINFORMATION) == IDYES)
            ZYLFERequestQuit();
    }
    ZYLFE.bPaused = 0;
    if (ZYLFE.bFullScreen) ZYLFEShowCursor(0);
}

void SetBuffering(int n) {
    if (ZYLFE.nBuffering == n) return;
    // Stored before the mode change, since the buffer count decides which surfaces
    // ZYLFEInitFullScreen creates and which modes are greyed.
    ZYLFE.nBuffering = n;
    ZYLFEChangeMode(ZYLFE.nCurrentMode, 0);
}

void ToggleFullScreen(void) {
    if ((ZYLFE.dwOptions & ZYLFE_OPT_FULLSCREEN_ONLY) || !ZYLFE.bActive) return;
    if (ZYLFE.bFullScreen) {
        ZYLFE.bFullScreen = 0;
    } else {
        // Full screen opens in 640x480x16, or the first 16-bit mode without it.
        int mode = ZYLFEFullScreenMode(ZYLFE.nDefaultMode);
        if (mode < 0) {
            // No mode to go to: refuse instead of indexing outside the table.
            OutputDebugStringA("No 16-bit display mode for full screen in ZYLFEWndProc()\n");
            MessageBoxA(ZYLFE.hWnd, "No 16-bit display mode is available for full screen", ZYLFE.szCaption,
                        MB_OK | MB_ICONWARNING);
            return;
        }
        // Flag and mode change together, and only after a usable mode was found, so a refused
        // switch leaves the window as it was.
        ZYLFE.bFullScreen = 1;
        ZYLFE.nCurrentMode = mode;
    }
    ZYLFEChangeMode(ZYLFE.nCurrentMode, 0);
}

// Returns 1 when the command was the shell's.
int OnCommand(UINT command) {
    switch (command) {
    case ZYLFE_CMD_SCREEN_CAPTURE:
        OutputDebugStringA("Screen capture occuring\n");
        ZYLFEScreenCapture();
        return 1;
    case ZYLFE_CMD_DISPLAY_INFO:
        ZYLFE.bDisplayInfo = ZYLFE.bDisplayInfo == 0 ? 1 : 0;
        ZYLFEUpdateMenus();
        return 1;
    case ZYLFE_CMD_QUIT: QuitSequence(); return 1;
    case ZYLFE_CMD_SINGLE_BUFFER: SetBuffering(1); return 1;
    case ZYLFE_CMD_DOUBLE_BUFFER: SetBuffering(2); return 1;
    case ZYLFE_CMD_TRIPLE_BUFFER: SetBuffering(3); return 1;
    case ZYLFE_CMD_FULLSCREEN: ToggleFullScreen(); return 1;
    default: break;
    }
    // The whole reserved range counts as the shell's, even ids without a mode. With 5 modes, the
    // first id + 4 selects entry 4, while the first id + 5 is swallowed without effect.
    if (command >= ZYLFE_CMD_MODE_FIRST && command < ZYLFE_CMD_MODE_FIRST + ZYLFE_MAX_MODES) {
        int k = (int)(command - ZYLFE_CMD_MODE_FIRST);
        // Only the entries in use have items; anything else names no mode.
        if (k < ZYLFE.nModes) ZYLFEChangeMode(k, 1);
        return 1;
    }
    return 0;
}

}  // namespace

LRESULT ZYLFEWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The application sees every message before the shell does. Its result is not used, so it
    // cannot stop the handling below.
    ApplicationWndProc(window, message, wParam, lParam);
    switch (message) {
    case WM_DESTROY: PostQuitMessage(0); return 0;
    case WM_MOVE:
        // Only a normal, running window has a position worth keeping. Windows parks a minimised
        // window far off the screen, and storing that would lose the real place.
        if (!ZYLFE.bFullScreen && !ZYLFE.bMinimised && !ZYLFE.bIgnoreResize && !ZYLFE.bPaused) {
            RECT rect;
            GetWindowRect(window, &rect);
            ZYLFE.nFrameX = rect.left;
            ZYLFE.nFrameY = rect.top;
        }
        return 0;
    case WM_SIZE:
        // Size changes the shell causes itself are made with bIgnoreResize set and stop here. For
        // the others, drawing is paused while the surfaces may be replaced.
        if (!ZYLFE.bIgnoreResize) {
            ZYLFE.bPaused = 1;
            ZYLFEOnSize(window, message, wParam, lParam);
            ZYLFE.bPaused = 0;
        }
        return 0;
    case WM_PAINT:
        if (ZYLFE.bPaused) ZYLFEPaint(window);
        // The default handler validates the window area. Without it Windows would keep sending
        // WM_PAINT.
        return DefWindowProcA(window, message, wParam, lParam);
    case WM_QUIT: OutputDebugStringA("Quitting ZYL Shell\n"); return 0;
    case WM_ACTIVATEAPP:
        // wParam is 0 when another application becomes active. Before the surfaces exist, bPaused
        // keeps its start value.
        if (ZYLFE.bActive) ZYLFE.bPaused = wParam == 0 ? 1 : 0;
        return 0;
    case WM_COMMAND:
        if (OnCommand(LOWORD(wParam))) return 0;
        return DefWindowProcA(window, message, wParam, lParam);
    case WM_SYSCOMMAND:
        // Windows uses the low four bits itself, so they are masked off: 0xF063 still matches
        // SC_CLOSE, 0xF060.
        switch (wParam & 0xFFF0) {
        case SC_MINIMIZE: ZYLFE.bMinimised = 1; return DefWindowProcA(window, message, wParam, lParam);
        case SC_CLOSE: DestroyWindow(ZYLFE.hWnd); return 0;
        // Answering these without the default handler keeps the screen saver and monitor
        // power-down from starting.
        case SC_SCREENSAVE:
        case SC_MONITORPOWER: return 0;
        default: return DefWindowProcA(window, message, wParam, lParam);
        }
    case WM_ENTERMENULOOP:
        ZYLFE.bPaused = 1;
        // The menu needs the cursor, which full screen hides, and its bar has to be drawn again
        // over the picture.
        if (ZYLFE.bFullScreen) {
            Sleep(50);
            DrawMenuBar(ZYLFE.hWnd);
            ZYLFEShowCursor(1);
        }
        return 0;
    case WM_EXITMENULOOP:
        ZYLFE.bPaused = 0;
        if (ZYLFE.bFullScreen) ZYLFEShowCursor(0);
        return 0;
    case WM_GETMINMAXINFO: ZYLFEWindowLimits((MINMAXINFO *)lParam); return 0;
    case WM_MOVING:
        // lParam points to the rectangle the drag proposes. Overwriting it with the present one
        // holds the full-screen window in place.
        if (ZYLFE.bFullScreen && lParam != 0) GetWindowRect(window, (RECT *)lParam);
        return 0;
    default: return DefWindowProcA(window, message, wParam, lParam);
    }
}

// Copies the back buffer to the screen again if there is a usable one; otherwise fills the client
// area black and writes "Paused" in its centre.
void ZYLFEPaint(HWND window) {
    if (ZYLFE.bActive && ZYLFE.lpDDSBack && ZYLFE.lpDDSBack->IsLost() == DD_OK && ZYLFE.lpDDSPrimary) {
        RECT source;
        POINT origin = {0, 0};
        if (ZYLFE.bFullScreen) {
            // The surfaces have the mode's size, which is not the window's: the
            // window covers the whole desktop, the picture only the mode.
            const DisplayMode *m = ZYLFECurrentMode();
            source = {0, 0, m ? (LONG)m->width : 0, m ? (LONG)m->height : 0};
        } else {
            GetClientRect(window, &source);
            // The primary surface is addressed in screen coordinates. A 640x480 client area at
            // (100, 50) gives the destination 100, 50, 740, 530.
            ClientToScreen(window, &origin);
        }
        RECT destination = {source.left + origin.x, source.top + origin.y, source.right + origin.x,
                            source.bottom + origin.y};
        HRESULT result = ZYLFE.lpDDSPrimary->Blt(&destination, ZYLFE.lpDDSBack, &source, DDBLT_WAIT, nullptr);
        if (result == DDERR_SURFACELOST) {
            // Restore brings back the surface's memory, not its contents, and this call does not
            // repeat the copy.
            if (ZYLFE.lpDDSPrimary->Restore() != DD_OK) OutputDebugStringA("Failed to restore primary surface\n");
        } else if (result != DD_OK) {
            OutputDebugStringA("A problem occured while blitting\n");
        }
        return;
    }
    HDC dc = GetDC(window);
    if (!dc) return;
    RECT client;
    GetClientRect(window, &client);
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(BLACK_BRUSH));
    int oldMode = SetBkMode(dc, TRANSPARENT);
    COLORREF oldColour = SetTextColor(dc, 0xFFFFFF);
    // With the null pen GDI draws the rectangle one pixel smaller, hence the + 1 on the right and
    // bottom.
    Rectangle(dc, client.left, client.top, client.right + 1, client.bottom + 1);
    SIZE extent = {0, 0};
    GetTextExtentPoint32A(dc, "Paused", 6, &extent);
    TextOutA(dc, (client.right - extent.cx) / 2, (client.bottom - extent.cy) / 2, "Paused", 6);
    // The old settings and objects go back before the DC is released; stock objects need no
    // deleting.
    SetTextColor(dc, oldColour);
    SetBkMode(dc, oldMode);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    ReleaseDC(window, dc);
}

void ZYLFEOnSize(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (wParam == SIZE_MINIMIZED) {
        ZYLFE.bMinimised = 1;
        DefWindowProcA(window, message, wParam, lParam);
    } else if (ZYLFE.bMinimised) {
        OutputDebugStringA("Restoring screen...\n");
        ZYLFE.bMinimised = 0;
        DefWindowProcA(window, message, wParam, lParam);
    }
    // Comes after bMinimised is cleared, because ZYLFEResizeWindow refuses while it is set.
    // Restoring to the old size returns early there and keeps the surfaces.
    if (wParam != SIZE_MINIMIZED) ZYLFEResizeWindow(LOWORD(lParam), HIWORD(lParam));
}
