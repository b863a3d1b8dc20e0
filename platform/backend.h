// The one seam between what Win32 and DirectDraw promise (win32/, ddraw/)
// and what draws the window (qt/). Everything the rules need from a window
// system is declared here, in Win32's own types; nothing here names Qt.
// Private to platform/ and its tests.
#pragma once

#include <string>
#include <vector>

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
// What GetDeviceCaps(VREFRESH) reports: the screen's refresh rate in hertz,
// 60 in the harness, 0 when the rate is not known.
int PlatformScreenRefreshRate();

// The procedure of a window; null for unknown windows.
WNDPROC PlatformWindowProc(HWND hwnd);
// The first window (in creation order) that waits for WM_PAINT: visible,
// not minimised, not validated since it was last invalidated; only `hwnd`
// when that is not null. Null when none.
HWND PlatformWindowToPaint(HWND hwnd);
// Where the cursor is, in screen coordinates; (0, 0) in the harness.
POINT PlatformCursorPos();
// Lets the backend run: its input becomes queued messages and windows
// closed meanwhile are deleted (outside modal loops).
void PlatformProcessEvents();
// Sleeps until the backend has an event or `milliseconds` have passed;
// false at once when nothing can ever arrive (the harness, no window system).
bool PlatformWaitForEvents(DWORD milliseconds);

// GDI drawing. Where it lands: surface memory (`window` null), or a
// window's client area, over the last frame shown there.
struct PlatformCanvas {
    HWND window;
    PlatformPixelView pixels;
};
struct PlatformFont {
    int height;  // > 0: the cell height; < 0: the character height; 0: 16
    int weight;  // FW_*, 0 for normal
    bool italic, underline, strikeOut, noAntialias;
    std::string face;  // Windows' names ("Arial") map to metric-compatible fonts
};
struct PlatformFill {
    RECT rect;  // right and bottom outside; an empty rectangle fills nothing
    COLORREF colour;
};
// True when the canvas has pixels to draw on (not the screen, not a closed
// window, not 8-bit memory).
bool PlatformCanDraw(const PlatformCanvas &canvas);
// Fills the rectangles in order, each in its solid colour.
void PlatformFillRects(const PlatformCanvas &canvas, const PlatformFill *fills, int count);
// The text with the top of its cell at (x, y), in `colour`, nothing behind it.
void PlatformDrawText(const PlatformCanvas &canvas, const PlatformFont &font, int x, int y, LPCSTR text, int count,
                      COLORREF colour);
// Width and cell height of the text; false when no fonts can be loaded.
bool PlatformTextExtent(const PlatformFont &font, LPCSTR text, int count, SIZE *size);
// BeginPaint: the window no longer waits for WM_PAINT; gives its client
// rectangle.
RECT PlatformBeginPaint(HWND hwnd);

// A menu changed: `structure` when items came or went, else only marks
// (checked, greyed). Every bar that shows it follows.
void PlatformMenuChanged(HMENU menu, bool structure);
// A menu is destroyed: windows showing it as their bar lose it.
void PlatformMenuDestroyed(HMENU menu);

// --- what the rules provide to the backend ------------------------------------------

// One image of a registered icon: width x height pixels, 0xAARRGGBB, row 0
// at the top (transparent pixels are 0).
struct PlatformIconPixels {
    int width;
    int height;
    std::vector<DWORD> argb;
};

// One item of a menu, as AppendMenuA made it.
struct PlatformMenuItem {
    UINT flags;  // MF_POPUP, MF_SEPARATOR, MF_CHECKED, MF_GRAYED, MF_DISABLED
    UINT id;
    HMENU popup;
    std::string text;
};

namespace plat {
// Calls the window's procedure now (SendMessageA).
LRESULT Send(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Input (keys, the menu's commands) and posted messages, in queue order.
void QueueInput(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, unsigned modifiers = 0);
void QueuePosted(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Input that the next one of its kind makes stale (WM_MOUSEMOVE, WM_SIZE):
// replaces the newest queued entry of that message for that window when
// no other input for that window follows it, else queues it.
void QueueInputReplacing(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Turns the newest queued `from` of the window into `to` (a press into a
// double click); false when the newest input of the window is no `from`.
bool ChangeLastInput(HWND hwnd, UINT from, UINT to);
// Queues WM_DROPFILES for the window with a new HDROP of `files`, dropped
// at `point` (client coordinates).
void QueueDrop(HWND hwnd, const std::vector<std::string> &files, POINT point, bool inClient);
// A window goes: its queued messages and timers go with it.
void DropMessagesFor(HWND hwnd);
void ResetMessages();
// Shift (1) and Control (2) as of the last key message taken from the queue.
unsigned KeyModifiers();
// Depth of modal loops (message boxes, dialogs) now running.
int &ModalDepth();

bool MenuExists(HMENU menu);
// `sub` is `root` or one of its popups, at any depth.
bool MenuContains(HMENU root, HMENU sub);
// The items of a menu in order; null for unknown menus.
const std::vector<PlatformMenuItem> *MenuItems(HMENU menu);
void ResetMenus();
// Harness reset: every object and context but the stock objects goes.
void ResetGdi();

// The images of a loaded icon (none for the system's icon); null for
// handles LoadIconA did not give.
const std::vector<PlatformIconPixels> *IconImages(HICON icon);
}  // namespace plat

// Runs the thread's pending messages from inside a modal loop (message
// boxes, dialogs): posted messages, timers and paints go to their windows.
void PlatformPumpWhileModal();
