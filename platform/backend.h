// The one seam between what Win32 and DirectDraw promise (win32/, ddraw/)
// and what draws the window (qt/). Everything the rules need from a window
// system is declared here, in Win32's own types; nothing here names Qt.
// Private to platform/ and its tests.
#pragma once

#include "platform/win32/win32.h"

// --- the backend table --------------------------------------------------------
// Calls a program without a window system (the console tools) can still
// make: until a backend is installed, the console fallbacks answer (a box
// is printed as "caption: text" on standard error).
struct PlatformBackend {
    int (*messageBox)(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
    BOOL (*setWindowText)(HWND window, LPCSTR text);
    BOOL (*messageBeep)(UINT type);
    // Called by HarnessEnable after the reset: the backend sets up its
    // offscreen application.
    void (*harnessEnable)(bool on);
};

// Installs (or, with null, removes) the window-system backend. The Qt
// backend installs itself when it is linked in (a static initialiser), so
// that the harness and PlatformInit find it.
void PlatformInstallBackend(const PlatformBackend *backend);
const PlatformBackend *PlatformCurrentBackend();

// Folder for bare settings file names, created on demand; never empty.
// $XDG_CONFIG_HOME/kelmar, else $HOME/.config/kelmar.
const char *PlatformSettingsFolder();

// --- pixels -------------------------------------------------------------------
// The layouts surface memory can have.
enum class PlatformPixels { Indexed8, RGB555, RGB565, BGR24, XRGB32 };

// A rectangle of pixels somewhere in memory. Indexed8 pixels index the fixed
// 3-3-2 palette (PlatformPalette332).
struct PlatformPixelView {
    BYTE *bits;
    int pitch;
    int width;
    int height;
    PlatformPixels kind;
};

// Entry `index` of the fixed palette of 8-bit surfaces (3 bits red, 3 green,
// 2 blue), as 0x00RRGGBB.
DWORD PlatformPalette332(int index);

// --- what the backend provides ----------------------------------------------------

// A GDI device context drawing into `pixels` (any layout but Indexed8).
// Pixels are in memory when each GDI call returns. The memory must outlive
// the context. Null when the layout cannot be drawn.
HDC PlatformCreateImageDC(const PlatformPixelView &pixels);
void PlatformDestroyImageDC(HDC dc);

// Shows a picture in the window at the next message pump; the pixels are
// copied. Window mode: `frame` at `clientTarget` (client coordinates, 1:1).
// Full screen (scaleToFit): scaled to the whole client area, aspect kept,
// black bars; `clientTarget` is ignored. In the harness the picture is only
// stored (HarnessWindowPicture).
void PlatformShowFrame(HWND hwnd, const PlatformPixelView &frame, const RECT &clientTarget, bool scaleToFit);

// Exclusive full screen on: the frameless window covers the screen, the menu
// bar stays at the top; WM_SIZE and WM_MOVE reach the window procedure
// before it returns. Off: back to a framed window (the caller then places it
// with SetWindowPos). The mode size is only the picture's; the real screen
// keeps its mode.
void PlatformSetFullScreen(HWND hwnd, bool on, int modeWidth, int modeHeight);
bool PlatformIsFullScreen(HWND hwnd);

// What GetDeviceCaps(BITSPIXEL) and GetSystemMetrics(SM_C?SCREEN) report:
// the harness screen, else the X screen's depth (32-bit visuals count as 24).
int PlatformScreenBitsPerPixel();
SIZE PlatformScreenSize();

// --- what the rules provide to the backend ------------------------------------------

// Runs the thread's pending messages from inside a modal loop (message
// boxes, dialogs): posted messages, timers and paints go to their windows.
void PlatformPumpWhileModal();
