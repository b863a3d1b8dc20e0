// Start-up, the two frame loops and the exit sequence of the shell.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "shell/zylfe.h"

namespace {

// Takes the shell from process start to exit. WinMain() fills the shared ZYLFE state, checks the
// desktop's colour depth, creates the window, sets up DirectDraw and the library, then hands
// control to one of two loops. The normal loop takes messages and calls ZYLFERender() when
// FrameDue() allows it; the StrictLocks loop only renders, while the end-of-render callback takes
// the messages. Both loops keep the last message in ZYLFE.msg, from which WinMain() draws its exit
// code. On the way out the DirectDraw objects are released before hDDrawLib is freed.
void Log(const char *text) { OutputDebugStringA(text); }

int64_t Now(void) {
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t.QuadPart;
}

// With pacing on: true once the next frame is due, and the one after it is
// then scheduled; until then waits for a message at most until it is due
// and returns false, so the loop handles what came first.
bool FrameDue(void) {
    // Without pacing a frame is due on each call, so the normal loop draws as fast as
    // ZYLFERender() returns.
    if (!ZYLFE.bVSync) return true;
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    // Ticks per frame: a 10,000,000 Hz counter at 60 Hz gives 166,666. A rate of zero or less
    // falls back to 60, which also keeps the divisor from being zero.
    const int64_t period = frequency.QuadPart / (ZYLFE.nRefreshRate > 0 ? ZYLFE.nRefreshRate : 60);
    const int64_t now = Now();
    // Zero or less means the frame is late by that much. At 60 Hz, 3 ms late keeps the old beat
    // and the next frame falls due about 13.7 ms from now; 40 ms late starts a full period from
    // now.
    const int64_t left = ZYLFE.nNextFrameTick - now;
    // More than one period left does not fit the schedule, so it leads to a restart below instead
    // of a long wait.
    if (left > 0 && left <= period) {
        // Rounded up to whole milliseconds: a frame is never shown early.
        const int64_t perMs = frequency.QuadPart / 1000;
        // With 10,000 ticks per millisecond, 50,001 ticks left gives 60,000 / 10,000 = 6 ms. No
        // handles are watched, so new input or the timeout ends the wait.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, (DWORD)((left + perMs - 1) / perMs), QS_ALLINPUT);
        return false;
    }
    // After a pause or a slow frame the schedule starts again from now
    // rather than drawing the missed frames at once.
    ZYLFE.nNextFrameTick = (left <= 0 && -left < period ? ZYLFE.nNextFrameTick : now) + period;
    return true;
}

// Whether a message may change what is drawn: the frame-rate tick and a
// mouse moving with no button held do not.
bool MayChangePicture(const MSG &msg) {
    if (msg.message == WM_TIMER && msg.wParam == ZYLFE_FPS_TIMER_ID) return false;
    if (msg.message == WM_MOUSEMOVE && (msg.wParam & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON)) == 0) return false;
    return true;
}

// Whether the next frame would differ from the last one drawn: the model
// moves by itself, a message came that may change it, or the notice has
// just run out. Without pacing every frame is drawn, as benchmarks want.
bool PictureChanges(void) {
    if (!ZYLFE.bVSync || ZYLFE.bMoving || ZYLFE.bRedraw) return true;
    return ZYLFE.bNoticeDrawn && !ZYLFENoticeShown();
}

// Nothing to draw: sleeps until a message comes, or until the notice on the
// picture is due to go.
void SleepUntilChange(void) {
    ZYLFE.bWentIdle = 1;
    if (ZYLFE.bNoticeDrawn) {
        const int32_t left = (int32_t)(ZYLFE.dwNoticeUntil - GetTickCount());
        MsgWaitForMultipleObjects(0, nullptr, FALSE, left > 0 ? (DWORD)left : 0, QS_ALLINPUT);
    } else {
        WaitMessage();
    }
}

// The normal loop: every waiting message first, then one frame when one is
// due; with nothing to draw it sleeps until the next message.
void RunNormalLoop(void) {
    for (;;) {
        int quit = 0;
        if (PeekMessageA(&ZYLFE.msg, nullptr, 0, 0, PM_REMOVE)) {
            if (ZYLFE.msg.message != WM_QUIT) {
                if (MayChangePicture(ZYLFE.msg)) ZYLFE.bRedraw = 1;
                if (!TranslateAcceleratorA(ZYLFE.hWnd, ZYLFE.hAccel, &ZYLFE.msg)) {
                    TranslateMessage(&ZYLFE.msg);
                    DispatchMessageA(&ZYLFE.msg);
                }
                continue;
            }
            quit = 1;
        }
        const bool drawing = !ZYLFE.bMinimised && !ZYLFE.bPaused && ZYLFE.bActive;
        if (!drawing && !quit) {
            WaitMessage();
            continue;
        }
        if (drawing && !quit && !PictureChanges()) {
            SleepUntilChange();
            continue;
        }
        if (drawing && !quit && !FrameDue()) continue;
        if (drawing) {
            ZYLFE.bRedraw = 0;
            ZYLFE.bNoticeDrawn = ZYLFENoticeShown();
            if (!ZYLFERender()) {
                Log("ZYLFERender() failed\n");
                ++ZYLFE.nRenderFailures;
                if (ZYLFE.nRenderFailures > 10) {
                    ZYLFE.bActive = 0;
                    ZYLFE.bPaused = 1;
                    ZYLFEShowCursor(1);
                    Log("Rendering has failed more than 10 times ! Aborting program\n");
                    MessageBoxA(ZYLFE.hWnd, "Rendering has failed too many times\nAborting program", ZYLFE.szCaption,
                                MB_ICONERROR);
                    ZYLFERequestQuit();
                }
            }
        }
        if (quit) break;
    }
}

// StrictLocks: the end-of-render callback pumps the messages.
void RunStrictLocksLoop(void) {
    // ZYLFEEndOfRenderCallback() sets bQuit when it takes WM_QUIT, so the change is seen once
    // ZYLFERender() has returned. Failures are not counted here: the first one ends the loop.
    while (!ZYLFE.bQuit) {
        if (!ZYLFERender()) break;
    }
    Log("StrictLocks : quit\n");
    ZYLFE.bActive = 0;
    ZYLFE.bPaused = 1;
    ZYLFEShowCursor(1);
}

}  // namespace

void ZYLFEReleaseDirectDraw(void) {
    // The view and the surfaces go before the DirectDraw object the surfaces belong to. Clearing
    // lpDD keeps a second call from releasing it again.
    ReleaseView();
    ZYLFEReleaseSurfaces();
    if (ZYLFE.lpDD) {
        ZYLFE.lpDD->Release();
        ZYLFE.lpDD = nullptr;
    }
    zyl_delete_device(ZYLFE.hDevice);
}

int WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow) {
    pCmdLine = lpCmdLine;
    ZYLFEInitDefaults();
    {
        // On a HiDPI screen the window keeps its apparent size and the
        // picture is drawn at the screen's own pixels: the window sizes
        // grow with the screen's dots per inch.
        HDC screen = GetDC(nullptr);
        const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
        ReleaseDC(nullptr, screen);
        ZYLFE.nDpi = dpi >= 96 && dpi <= 96 * 8 ? dpi : 96;
        uint32_t *sizes[] = {&ZYLFE.nWindowWidth,     &ZYLFE.nWindowHeight,   &ZYLFE.nMinWindowWidth,
                             &ZYLFE.nMinWindowHeight, &ZYLFE.nMaxWindowWidth, &ZYLFE.nMaxWindowHeight};
        for (uint32_t *size : sizes) *size = (uint32_t)ZYLFEScaled((int)*size);
    }
    InitApplication();

    if (hPrevInstance == nullptr) {
        WNDCLASSA &wc = ZYLFE.wc;
        wc.style = CS_BYTEALIGNCLIENT | CS_DBLCLKS;
        wc.lpfnWndProc = ZYLFEWndProc;
        wc.cbClsExtra = 0;
        wc.cbWndExtra = 0;
        wc.hInstance = hInstance;
        wc.hIcon = ZYLFE.hAppIcon;
        wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        wc.hbrBackground = (HBRUSH)GetStockObject(BLACK_BRUSH);
        wc.lpszMenuName = nullptr;
        wc.lpszClassName = "ZYLShellClass";
        RegisterClassA(&wc);
    }

    ZYLFE.dwWindowStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_THICKFRAME | WS_MAXIMIZEBOX;
    ZYLFE.nScreenWidth = (uint32_t)GetSystemMetrics(SM_CXSCREEN);
    ZYLFE.nScreenHeight = (uint32_t)GetSystemMetrics(SM_CYSCREEN);
    HDC screen = GetDC(nullptr);
    ZYLFE.nDesktopBpp = (uint32_t)GetDeviceCaps(screen, BITSPIXEL);
    ReleaseDC(nullptr, screen);

    if (ZYLFE.nScreenWidth < ZYLFE.nMaxWindowWidth) ZYLFE.nMaxWindowWidth = ZYLFE.nScreenWidth;
    if (ZYLFE.nScreenHeight < ZYLFE.nMaxWindowHeight) ZYLFE.nMaxWindowHeight = ZYLFE.nScreenHeight;
    // The first window is never larger than the screen (a small screen at a
    // high scale factor); never below the smallest either.
    if (ZYLFE.nScreenWidth > 0 && ZYLFE.nWindowWidth > ZYLFE.nScreenWidth) ZYLFE.nWindowWidth = ZYLFE.nScreenWidth;
    if (ZYLFE.nScreenHeight > 0 && ZYLFE.nWindowHeight > ZYLFE.nScreenHeight) ZYLFE.nWindowHeight = ZYLFE.nScreenHeight;
    if (ZYLFE.nWindowWidth < ZYLFE.nMinWindowWidth) ZYLFE.nWindowWidth = ZYLFE.nMinWindowWidth;
    if (ZYLFE.nWindowHeight < ZYLFE.nMinWindowHeight) ZYLFE.nWindowHeight = ZYLFE.nMinWindowHeight;

    if (ZYLFE.nDesktopBpp < 16) {
        Log("Color depth is lower than 16 BPP\n");
        snprintf(ZYLFE.szMessage, sizeof ZYLFE.szMessage,
                 "Can not run program with a color depth of %u\nColor depth must be at least 16 bpp",
                 ZYLFE.nDesktopBpp);
        MessageBoxA(nullptr, ZYLFE.szMessage, ZYLFE.szCaption, MB_ICONERROR);
        QuitApplication();
        return 0;
    }
    if (ZYLFE.nDesktopBpp > 24) {
        Log("Color depth is above 24 BPP\n");
        MessageBoxA(nullptr, "Can not run program with a color depth above 24 bpp", ZYLFE.szCaption, MB_ICONERROR);
        QuitApplication();
        return 0;
    }

    ZYLFECentreWindow();

    ZYLFE.hWnd = CreateWindowExA(0, "ZYLShellClass", ZYLFE.szCaption, ZYLFE.dwWindowStyle, ZYLFE.nFrameX, ZYLFE.nFrameY,
                                 ZYLFE.nFrameWidth, ZYLFE.nFrameHeight, nullptr, ZYLFE.hMenuBar, hInstance, nullptr);
    if (ZYLFE.hWnd == nullptr) {
        Log("Window could not be created\n");
        MessageBoxA(nullptr, "Unable to create window", ZYLFE.szCaption, MB_ICONERROR);
        QuitApplication();
        return 0;
    }

    snprintf(ZYLFE.szMessage, sizeof ZYLFE.szMessage,
             "Window position = %d %d %d %d\nWindow frame position = %d %d %d %d\nWindow space = %d %d\n",
             ZYLFE.nClientX, ZYLFE.nClientY, (int)ZYLFE.nWindowWidth, (int)ZYLFE.nWindowHeight, ZYLFE.nFrameX,
             ZYLFE.nFrameY, ZYLFE.nFrameWidth, ZYLFE.nFrameHeight, ZYLFE.nFrameExtraWidth, ZYLFE.nFrameExtraHeight);
    Log(ZYLFE.szMessage);

    // The overlay's font keeps its apparent size on a HiDPI screen.
    ZYLFE.hFont = CreateFontA(ZYLFEScaled(20), 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                              CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, VARIABLE_PITCH, "Arial");

    SetCursor(ZYLFE.wc.hCursor);
    ZYLFEShowCursor(1);
    ZYLFEBuildAccelerators();
    ShowWindow(ZYLFE.hWnd, nCmdShow);
    UpdateWindow(ZYLFE.hWnd);

    zyl_get_ini_int(&ZYLFE.bStrictLocks, 0, "Default", "StrictLocks");
    ZYLFE.bStrictLocks = ZYLFE.bStrictLocks != 0 ? 1 : 0;
    snprintf(ZYLFE.szMessage, sizeof ZYLFE.szMessage, "Strictlocks %s\n",
             ZYLFE.bStrictLocks ? "enabled : safe (and slow) mode." : "disabled : normal mode");
    Log(ZYLFE.szMessage);

    zyl_get_ini_int(&ZYLFE.bVSync, 1, "Default", "VSync");
    ZYLFE.bVSync = ZYLFE.bVSync != 0 ? 1 : 0;
    screen = GetDC(nullptr);
    ZYLFE.nRefreshRate = GetDeviceCaps(screen, VREFRESH);
    ReleaseDC(nullptr, screen);
    if (ZYLFE.nRefreshRate <= 1) ZYLFE.nRefreshRate = 60;
    ZYLFE.bLogFps = getenv("KELMAR_FPS_LOG") != nullptr;

    if (ZYLFE.bStrictLocks) {
        int answer = MessageBoxA(nullptr,
                                 "2D/3D Acceleration is set to Standard in the Velkor control panel.\n"
                                 "Strictlocks support is now enabled : safe (and slow) mode.\n\n"
                                 "Press OK to continue or Cancel to exit",
                                 ZYLFE.szCaption, MB_OKCANCEL | MB_ICONWARNING);
        if (answer == IDCANCEL) {
            DestroyAcceleratorTable(ZYLFE.hAccel);
            return 0;
        }
    }

    zyl_use_address_mode(ZYLFERenderCallback, &ZYLFE.RenderAddressBlock);
    zyl_use_eor_callback(ZYLFEEndOfRenderCallback);

    if (!ZYLFEInitDirectDrawForZYL()) {
        Log("ZYLFEInitDirectDrawForZYL() failed in WinMain()\n");
        MessageBoxA(nullptr, "ZYLFEInitDirectDrawForZYL() failed in WinMain()", ZYLFE.szCaption, MB_ICONERROR);
        QuitApplication();
        return 0;
    }

    if (ZYLFE.bFullScreen) {
        int mode = ZYLFEFullScreenMode(ZYLFE.nCurrentMode);
        if (mode < 0) {
            // Nothing to show full screen in: refuse rather than guess a mode.
            Log("No 16-bit display mode for full screen in WinMain()\n");
            MessageBoxA(nullptr, "No 16-bit display mode is available for full screen", ZYLFE.szCaption, MB_ICONERROR);
            ZYLFEReleaseDirectDraw();
            QuitApplication();
            return 0;
        }
        ZYLFE.nCurrentMode = mode;
        if (!ZYLFEInitFullScreen()) {
            Log("ZYLFEInitFullScreen() failed in WinMain()\n");
            ZYLFEReleaseDirectDraw();
            QuitApplication();
            return 0;
        }
    } else if (!ZYLFEInitWindow()) {
        Log("ZYLFEInitWindow() failed in WinMain()\n");
        ZYLFEReleaseDirectDraw();
        QuitApplication();
        return 0;
    }

    ZYLFEUpdateMenus();
    if (ZYLFE.bFullScreen)
        InitView(ZYLFE.Modes[ZYLFE.nCurrentMode].width, ZYLFE.Modes[ZYLFE.nCurrentMode].height);
    else
        InitView(ZYLFE.nWindowWidth, ZYLFE.nWindowHeight);
    SetTimer(ZYLFE.hWnd, ZYLFE_FPS_TIMER_ID, ZYLFE_FPS_TIMER_PERIOD, FpsTimerProc);

    if (ZYLFE.bStrictLocks)
        RunStrictLocksLoop();
    else
        RunNormalLoop();

    Log("Releasing memory\n");
    ZYLFEReleaseDirectDraw();
    QuitApplication();
    if (ZYLFE.hDDrawLib) FreeLibrary(ZYLFE.hDDrawLib);
    DestroyAcceleratorTable(ZYLFE.hAccel);
    Sleep(200);
    Log("End of program\n");
    return (int)ZYLFE.msg.wParam;
}
