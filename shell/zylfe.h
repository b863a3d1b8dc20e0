// The ZYL Shell: the front end that owns the process. It keeps all of its
// state in the one global record ZYLFE, drives DirectDraw, the window, the
// menus and the frame loop, and calls the six application hooks below.
#pragma once

#include <stdint.h>

#include "platform/ddraw/ddraw.h"
#include "platform/win32/win32.h"
#include "zyl/zyl.h"

// One display mode of the card.
typedef struct DisplayMode {
    uint32_t width;   // pixels
    uint32_t height;  // pixels
    uint32_t bpp;     // bits per pixel, 16 to 24
} DisplayMode;

// Option flags the application hands to ZYLFESetup.
typedef uint32_t ShellOptions;

#define ZYLFE_OPT_SINGLE_BUFFER 0x001u     // one buffer, no Buffering menu
#define ZYLFE_OPT_DOUBLE_BUFFER 0x002u     // two buffers, no Buffering menu
#define ZYLFE_OPT_TRIPLE_BUFFER 0x004u     // three buffers, no Buffering menu
#define ZYLFE_OPT_FULLSCREEN_ONLY 0x008u   // full screen, no window toggle
#define ZYLFE_OPT_NO_SINGLE_BUFFER 0x010u  // no "&Single Buffer" item
#define ZYLFE_OPT_NO_TRIPLE_BUFFER 0x020u  // no "&Triple Buffer" item
#define ZYLFE_OPT_MAX_WIDTH_1024 0x040u    // list no mode wider than 1024
#define ZYLFE_OPT_START_FULLSCREEN 0x080u  // start in full screen, toggle allowed
#define ZYLFE_OPT_NO_VIDMEM_QUERY 0x100u   // assume 16 MiB of video memory

// Shell command identifiers (low word of WM_COMMAND's wParam).
#define ZYLFE_CMD_SCREEN_CAPTURE 19802  // "&Screen capture\tF12"
#define ZYLFE_CMD_DISPLAY_INFO 19803    // "&Display Info\tTAB"
#define ZYLFE_CMD_QUIT 19804            // "&Quit\t<Esc>"
#define ZYLFE_CMD_SINGLE_BUFFER 39820   // "&Single Buffer"
#define ZYLFE_CMD_DOUBLE_BUFFER 39821   // "&Double Buffer"
#define ZYLFE_CMD_TRIPLE_BUFFER 39822   // "&Triple Buffer"
#define ZYLFE_CMD_FULLSCREEN 49809      // "&Full Screen\t<Alt+Enter>"
#define ZYLFE_CMD_MODE_FIRST 49810      // + k: display mode Modes[k], k < 30

// Table capacities.
#define ZYLFE_MAX_MODES 30
#define ZYLFE_MAX_TEXTS 50
#define ZYLFE_TEXT_SIZE 100
#define ZYLFE_MAX_ACCEL 10
#define ZYLFE_MESSAGE_SIZE 328

// How long a notice stays on the overlay, in milliseconds.
#define ZYLFE_NOTICE_TIME 2000

// Timer of the frame-rate measurement.
#define ZYLFE_FPS_TIMER_ID 99
#define ZYLFE_FPS_TIMER_PERIOD 3000

// The shell state; one instance, ZYLFE. Field order is fixed.
typedef struct ZYLFERecord {
    int nDefaultMode;                               // index of 640x480x16 in Modes, -1 while none
    int nCurrentMode;                               // index of the full-screen mode in use or last used
    int bCursorVisible;                             // the shell has the cursor shown
    unsigned char *pSurfaceBits;                    // render surface address from the last ZYLFEGetRenderPointers
    IDirectDraw *lpDD;                              // the DirectDraw object
    IDirectDrawSurface *lpDDSPrimary;               // primary surface
    IDirectDrawSurface *lpDDSBack;                  // window: off-screen drawing surface; full screen: back buffer or 0
    IDirectDrawClipper *lpDDClipper;                // clipper of the primary in window mode
    HMODULE hDDrawLib;                              // "DDraw.dll", loaded at run time
    LPDIRECTDRAWCREATE FnDirectDrawCreate;          // its "DirectDrawCreate" entry
    ScreenDevice hDevice;                           // the 3D library's screen device; negative when creation failed
    MSG msg;                                        // message record of both loops; wParam is the exit code
    HWND hWnd;                                      // the main window
    WNDCLASSA wc;                                   // the window class registered at start-up
    HICON hAppIcon;                                 // icon given by the application
    uint32_t nScreenWidth, nScreenHeight;           // desktop size
    uint32_t nDesktopBpp;                           // desktop colour depth
    DWORD dwWindowStyle;                            // style of the main window
    int nClientX, nClientY;                         // screen position of the client area in window mode
    uint32_t nWindowWidth, nWindowHeight;           // client (render) size in window mode
    int nFrameX, nFrameY;                           // screen position of the outer window
    int nFrameWidth, nFrameHeight;                  // outer window size
    int nFrameExtraWidth, nFrameExtraHeight;        // outer size minus client size
    uint32_t nMaxWindowWidth, nMaxWindowHeight;     // largest client size in window mode
    uint32_t nMinWindowWidth, nMinWindowHeight;     // smallest client size in window mode
    HMENU hMenuBar;                                 // the menu bar
    HMENU hSystemMenu, hBufferingMenu, hModesMenu;  // the shell's pop-ups
    HMENU hAppMenu;                                 // the application's menu
    ACCEL Accel[ZYLFE_MAX_ACCEL];                   // the application's entries, then the shell's four
    HACCEL hAccel;                                  // accelerator table: the application's, later the merged one
    int bPaused;                                    // no frames are rendered
    int bMinimised;                                 // the window is minimised
    int bActive;                                    // surfaces exist and frames may be rendered
    int bIgnoreResize;                              // the window procedure ignores WM_MOVE/WM_SIZE
    int bFullScreen;                                // full-screen mode, else window mode
    int bDisplayInfo;                               // the status line is drawn
    uint32_t dwTotalVideoMemory;                    // estimate of the card's whole video memory, bytes
    uint32_t dwWindowVideoMemory;                   // video memory available for window mode, bytes
    int nBuffering;                                 // 1, 2 or 3 buffers in full screen
    int nSurfaceBpp;                                // render surface depth: 15, 16, 24, 32, else 0
    HFONT hFont;                                    // font of the text overlay
    char szStatus[100];                             // the status line
    int nFps;                                       // frames per second measured by the timer
    uint32_t nFrameCount;                           // frames since the last timer tick
    ShellOptions dwOptions;                         // option flags
    char szCaption[100];                            // window caption, caption of every message box
    int nTextCount;                                 // overlay lines queued for the next frame
    char szText[ZYLFE_MAX_TEXTS][ZYLFE_TEXT_SIZE];  // queued overlay lines
    int nTextX[ZYLFE_MAX_TEXTS];                    // client position of each queued line
    int nTextY[ZYLFE_MAX_TEXTS];
    char szMessage[ZYLFE_MESSAGE_SIZE];  // scratch for log lines and box texts
    DisplayMode Modes[ZYLFE_MAX_MODES];  // display mode table, sorted
    RenderAddress RenderAddressBlock;    // the record registered with zyl_use_address_mode
    int nModes;                          // entries used in Modes
    int bStrictLocks;                    // the render surface stays locked while the library draws
    int bSurfaceLocked;                  // StrictLocks: the render surface is locked now
    int bQuit;                           // quit requested (StrictLocks)
    int nRenderFailures;                 // failed ZYLFERender calls since start
    int nCaptureIndex;                   // first number the next capture tries, from 0 up
    char szNotice[ZYLFE_TEXT_SIZE];      // a short message on the overlay (capture saved or failed)
    DWORD dwNoticeUntil;                 // GetTickCount until which szNotice is drawn
    int bVSync;                          // frames paced to the display ([Default] VSync, 1 when missing)
    int nRefreshRate;                    // the display's refresh rate in Hz, 60 when it is not known
    int64_t nNextFrameTick;              // QueryPerformanceCounter value at which the next paced frame is due
    int bLogFps;                         // the frame rate goes to the debug output (KELMAR_FPS_LOG set)
    int bMoving;                         // the application's picture changes by itself (ZYLFEMoving)
    int bRedraw;                         // something came since the last frame that may change the picture
    int bNoticeDrawn;                    // the last frame showed the notice
    int bWentIdle;                       // the loop slept for lack of change since the last rate tick
    int bPlaceAsked;                     // the application asked for the client area at nAskedX, nAskedY
    int nAskedX, nAskedY;                // that place on the screen (ZYLFEAskWindowPlace)
    int nDpi;                            // the screen's LOGPIXELSX: 96, or more on a HiDPI screen
} ZYLFERecord;

// The shell state. Its initialiser holds the start values.
extern ZYLFERecord ZYLFE;

// ---------------------------------------------------------------------------
// Application hooks: implemented by the application, called by the shell.

// The command line WinMain hands over; defined by the application.
extern char *pCmdLine;

// Once from WinMain before the window class is registered; calls ZYLFESetup.
void InitApplication(void);
// First thing in ZYLFEWndProc for every message; its result is ignored.
void ApplicationWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// After the first surfaces exist and after every mode change; nonzero on success.
int InitView(uint32_t width, uint32_t height);
// Once per frame from ZYLFERender; nonzero on success.
int RenderScene(void);
// Before surfaces and device are released (ZYLFEReleaseDirectDraw, ZYLFEChangeMode).
void ReleaseView(void);
// From WinMain at the end of the program and on start-up failures.
void QuitApplication(void);

// ---------------------------------------------------------------------------
// Shell state and small operations (shell/zylfe_state.cpp).

// By WinMain first of all: every field of the record back to its start value.
void ZYLFEInitDefaults(void);
// By InitApplication: caption, menu, accelerators, icon and options.
void ZYLFESetup(const char *caption, HMENU menu, HACCEL accel, HICON icon, ShellOptions options);
// By RenderScene: queues one overlay line for the frame being drawn. x and
// y count pixels of a 96-dpi screen: on a HiDPI screen (nDpi above 96) the
// text and its place grow with the screen, so it keeps its apparent size.
void ZYLFEAddText(const char *text, int x, int y);
// A length of a 96-dpi screen in the surface's pixels (nDpi / 96 of it).
int ZYLFEScaled(int length);
// From anywhere: stops rendering, restores the display mode, destroys the window.
void ZYLFERequestQuit(void);
// Whenever the cursor should be shown (non-zero) or hidden; one step at most.
void ZYLFEShowCursor(int show);
// By the shell's commands: shows `text` on the overlay for ZYLFE_NOTICE_TIME ms.
void ZYLFENotice(const char *text);
// By the overlay: 1 while the notice is still to be drawn.
int ZYLFENoticeShown(void);
// By RenderScene, each frame: nonzero while the picture changes with time
// alone (the model spinning). When it says no and no message comes, no
// frame is drawn until one does; an application that never calls it is
// drawn every frame.
void ZYLFEMoving(int moving);
// By InitApplication: the window opens with its client area at (x, y) on
// the screen instead of centred, moved as little as needed to keep the
// whole frame on the screen.
void ZYLFEAskWindowPlace(int x, int y);
// Timer 99, every 3000 ms: the frame rate.
void FpsTimerProc(HWND window, UINT message, UINT_PTR id, DWORD time);

// ---------------------------------------------------------------------------
// Menus and accelerators (shell/zylfe_menus.cpp).

// Once by WinMain after the window is created: merges the shell's four entries.
void ZYLFEBuildAccelerators(void);
// Once by ZYLFEInitDirectDrawForZYL after the modes are listed; always 1.
int ZYLFEBuildMenus(void);
// After the first surfaces, the display-info command and every mode change.
void ZYLFEUpdateMenus(void);

// ---------------------------------------------------------------------------
// DirectDraw set-up and display modes (shell/zylfe_ddraw.cpp).

// Once by WinMain: DirectDraw, the mode list, video memory, window fitting, menus.
int ZYLFEInitDirectDrawForZYL(void);
// By ZYLFEInitDirectDrawForZYL: fills and sorts Modes.
int ZYLFEListDisplayModes(IDirectDraw *dd);
// By IDirectDraw::EnumDisplayModes for every mode; the context is not used.
HRESULT EnumModesCallback(DDSURFACEDESC *desc, void *context);
// By ZYLFEInitDirectDrawForZYL: free video memory in bytes.
DWORD FreeVideoMemoryInfo(DWORD caps);
// By ZYLFEListDisplayModes: total video memory in bytes.
DWORD ZYLFETotalVideoMemoryInfo(DWORD caps);

// ---------------------------------------------------------------------------
// Window and full-screen surfaces (shell/zylfe_surfaces.cpp).

// At start-up and by ZYLFEChangeMode: surfaces, clipper and device for window mode.
int ZYLFEInitWindow(void);
// At start-up and by ZYLFEChangeMode: display mode, surfaces and device for Modes[nCurrentMode].
int ZYLFEInitFullScreen(void);
// After the surfaces are created: 15, 16, 24, 32, or 0.
int GetSurfaceBitsPerPixel(IDirectDrawSurface *surface);

// ---------------------------------------------------------------------------
// Frame presentation and text overlay (shell/zylfe_render.cpp).

// By the main loop, once per frame: 1 when a frame was produced.
int ZYLFERender(void);
// Before each frame and each lock: 1 when no surface is lost any more.
int ZYLFECheckForLostSurfaces(void);
// By the address callback and the surface set-up: locks the render surface, reports address and pitch.
int ZYLFEGetRenderPointers(HWND window, unsigned char **bits, uint16_t *pitch);
// By the 3D library before it draws (registered with zyl_use_address_mode): 0 to draw, 1 on failure.
int ZYLFERenderCallback(RenderAddress *record);
// By the 3D library when a frame is complete: overlay and presentation. Returns 1
// only when it took WM_QUIT in StrictLocks mode.
int ZYLFEEndOfRenderCallback(void);
// By the end-of-render callback: the status line and the queued texts.
void ZYLFEDisplayText(void);

// ---------------------------------------------------------------------------
// Screen capture (shell/zylfe_capture.cpp).

// By command 19802 (F12): writes the first free ScreenNN.bmp from
// nCaptureIndex on, never replacing a file; 1 when a file was written.
int ZYLFEScreenCapture(void);

// ---------------------------------------------------------------------------
// Display mode change (shell/zylfe_mode.cpp).

// By the window procedure: to Modes[index] (picked 1) or to the present settings (picked 0).
void ZYLFEChangeMode(int index, int picked);
// By WinMain and the full-screen toggle: `preferred` when it names an entry of
// Modes, else the first 16-bit entry; -1 when there is none.
int ZYLFEFullScreenMode(int preferred);
// The full-screen mode nCurrentMode names, or null when it names none.
const DisplayMode *ZYLFECurrentMode(void);
// By ZYLFEChangeMode and ZYLFEReleaseDirectDraw: releases clipper, back buffer and
// primary surface in this order, each only if present, and clears the fields.
void ZYLFEReleaseSurfaces(void);

// ---------------------------------------------------------------------------
// The resizable window (shell/zylfe_resize.cpp).

// By ZYLFEWndProc on WM_GETMINMAXINFO: client sizes from the smallest window
// size up to the screen's, as frame sizes.
void ZYLFEWindowLimits(MINMAXINFO *info);
// By ZYLFEOnSize when the user gave the window a new client size: surfaces,
// device and view again for that size; 1 when they were rebuilt.
int ZYLFEResizeWindow(uint32_t width, uint32_t height);
// By ZYLFEChangeMode after a mode gave the window a new size: moves
// nFrameX/nFrameY so the frame is on the screen, centred where it cannot be.
void ZYLFEKeepWindowOnScreen(void);

// ---------------------------------------------------------------------------
// Window procedure (shell/zylfe_wndproc.cpp).

// By the system for the window class "ZYLShellClass".
LRESULT ZYLFEWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// By ZYLFEWndProc on WM_PAINT while paused: the last frame again, or "Paused".
void ZYLFEPaint(HWND window);
// By ZYLFEWndProc on WM_SIZE that is not ignored.
void ZYLFEOnSize(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// ---------------------------------------------------------------------------
// Start-up, main loop and shutdown (shell/zylfe_main.cpp).

// At the end of the program and after failed first surfaces: view, surfaces, DirectDraw, device.
void ZYLFEReleaseDirectDraw(void);
// At start-up and when DirectDraw has sized the window: centres the client area
// on the screen and derives the frame position, size and extra fields.
void ZYLFECentreWindow(void);
// The program entry: start-up, frame loop, exit sequence; returns the exit code.
int WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand);
