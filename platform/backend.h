// The one seam between what Win32 and DirectDraw promise (win32/, ddraw/)
// and what draws the window (qt/). Everything the rules need from a window
// system is declared here, in Win32's own types; nothing here names Qt.
// Private to platform/ and its tests.
#pragma once

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/win32/win32.h"

// --- the backend table --------------------------------------------------------
// What the rules ask of the machine around them: boxes, the title, the
// common dialogs, the clock, the screen, waiting for input. The console
// table answers until a backend is installed (a box is printed as
// "caption: text" on standard error and answered with its default button;
// no dialog opens; a 1280 x 1024 screen at 16 bits). The Qt backend
// installs its table as soon as it is linked in; a peer backend (the test
// harness under platform/harness/) installs its own over it and may hand
// any entry on to the table it replaced. Every entry is set.
struct PlatformBackend {
    // MessageBoxA: writes the box's line on standard error (PlatformPrintBoxLine)
    // and answers.
    int (*messageBox)(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
    BOOL (*setWindowText)(HWND window, LPCSTR text);
    BOOL (*messageBeep)(UINT type);
    // OutputDebugStringA.
    void (*debugString)(LPCSTR text);
    // GetOpenFileNameA and ChooseColorA past the argument checks: the
    // chosen path goes back through PlatformDeliverFileName.
    BOOL (*getOpenFileName)(LPOPENFILENAMEA ofn);
    BOOL (*chooseColour)(LPCHOOSECOLORA cc);
    // GetTickCount's milliseconds and QueryPerformanceCounter's nanoseconds.
    DWORD (*tickCount)();
    int64_t (*performanceCounter)();
    // A wait in which nothing can arrive (PlatformWaitForEvents said so):
    // true when the waited time passed at once (a clock that moves only
    // when told), false when nothing ever will.
    bool (*passTime)(DWORD milliseconds);
    // See PlatformWaitForEvents, PlatformCursorPos and the screen below.
    bool (*waitForEvents)(DWORD milliseconds);
    POINT (*cursorPos)();
    int (*screenBitsPerPixel)();
    SIZE (*screenSize)();
    int (*screenRefreshRate)();
    // Sets up what the backend needs to make windows that are never shown
    // (Qt's offscreen application); called when such a peer is installed.
    void (*prepareHidden)();
    // False when windows are made but never reach a screen: the widgets
    // exist (pictures compose, menus realise) but are not shown, and no
    // window manager answers.
    bool windowsReachScreen;
    // Named failures: true when this call of `name` is to fail, with the
    // result to give (an HRESULT, or 0/FALSE). Always false outside tests.
    bool (*callFails)(const char *name, long *result);
    // One line of the DirectDraw call record; null: no record is kept.
    void (*noteDirectDrawCall)(const std::string &line);
    // GetDeviceCaps(LOGPIXELSX/Y): 96 times the screen's device pixels per
    // point the desktop counts (192 at a scale factor of 2).
    int (*screenDpi)();
};

// Installs (or, with null, puts back the console table) the backend.
void PlatformInstallBackend(const PlatformBackend *backend);
const PlatformBackend &PlatformCurrentBackend();
const PlatformBackend &PlatformConsoleBackend();
// The line every message box also leaves on standard error.
void PlatformPrintBoxLine(LPCSTR caption, LPCSTR text);
// The one failure-injection hook: the installed backend's callFails.
inline bool PlatformCallFails(const char *name, long *result = nullptr) {
    return PlatformCurrentBackend().callFails(name, result);
}
// Every part of the layer that keeps state registers how to forget it;
// PlatformResetState runs them all (tests start each case from nothing).
void PlatformAddResetHook(void (*hook)());
void PlatformResetState();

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

// --- windows ------------------------------------------------------------------
// The Win32 record of a top-level window, kept by win32/window.cpp; the
// backend's record derives from it (PlatformNewWindow).
struct PlatformWindow {
    virtual ~PlatformWindow() = default;
    HWND handle = nullptr;
    WNDPROC proc = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    std::string title;
    RECT frame = {0, 0, 0, 0};       // screen coordinates, right and bottom outside
    RECT savedFrame = {0, 0, 0, 0};  // the frame before full screen
    bool visible = false;
    bool minimised = false;
    bool fullScreen = false;
    bool paintPending = false;
    bool menuLoopOpen = false;
    bool barShown = false;      // full screen: the menu bar is over the picture now
    bool maximised = false;     // the window manager maximised the window
    bool pinned = false;        // held at its size for now, even if resizable
    UINT classStyle = 0;        // CS_ flags of the window's class
    bool acceptFiles = false;   // DragAcceptFiles
    std::string dropExtension;  // PlatformDragAcceptExtension: one file of this type
    HMENU menu = nullptr;
    HICON icon = nullptr;
    HCURSOR classCursor = nullptr;
};

// Exclusive full screen on: the frameless window covers the screen, the menu
// bar stays at the top; WM_SIZE and WM_MOVE reach the window procedure
// before it returns. Off: back to a framed window (the caller then places it
// with SetWindowPos). The mode size is only the picture's; the real screen
// keeps its mode.
void PlatformSetFullScreen(HWND hwnd, bool on, int modeWidth, int modeHeight);
bool PlatformIsFullScreen(HWND hwnd);

// The procedure of a window; null for unknown windows.
WNDPROC PlatformWindowProc(HWND hwnd);
// The first window (in creation order) that waits for WM_PAINT: visible,
// not minimised, not validated since it was last invalidated; only `hwnd`
// when that is not null. Null when none.
HWND PlatformWindowToPaint(HWND hwnd);

namespace plat {
// The record of a window; null for unknown windows.
PlatformWindow *WindowRecord(HWND hwnd);
// Every window, in creation order.
std::vector<HWND> AllWindows();
// The newest visible window, else the newest window.
HWND ActiveWindow();
// The client area in screen coordinates, and its size.
RECT ClientScreenRect(const PlatformWindow &w);
SIZE ClientArea(const PlatformWindow &w);
// The user may size the window: a thick frame, in window mode.
bool Resizable(const PlatformWindow &w);
// The sizes the user may give the window's bar and client area together,
// as the program answers WM_GETMINMAXINFO; false when the window keeps
// exactly its size (not resizable, or pinned for now).
bool TrackLimits(const PlatformWindow &w, SIZE *low, SIZE *high);
// Moves the frame (and with it the client area), places the widgets and
// sends WM_MOVE / WM_SIZE for what changed about the client area.
void ChangeFrame(HWND hwnd, const RECT &frame);
// Places the widgets after a change of the bar and sends WM_MOVE / WM_SIZE
// for what changed since `clientBefore` (screen coordinates).
void Relayout(HWND hwnd, const RECT &clientBefore);
// The window manager (or a test) gave the window a new client size:
// the frame follows, the widgets inside are laid out again and WM_SIZE
// (SIZE_MAXIMIZED or SIZE_RESTORED) is queued, replacing one still queued.
void UserResized(HWND hwnd, SIZE client, bool maximised);
// The user (or the window manager) moved the window by (dx, dy): the frame
// follows and WM_MOVE is queued.
void UserMoved(HWND hwnd, int dx, int dy);
// ShowCursor's counter and SetCursor's cursor.
int CursorCounter();
HCURSOR CurrentCursor();
void ResetWindows();
}  // namespace plat

// --- what the backend provides ----------------------------------------------------

// A GDI device context drawing into `pixels` (any layout but Indexed8).
// Pixels are in memory when each GDI call returns. The memory must outlive
// the context. Null when the layout cannot be drawn.
HDC PlatformCreateImageDC(const PlatformPixelView &pixels);
void PlatformDestroyImageDC(HDC dc);

// Shows a picture in the window at the next message pump; the pixels are
// copied. Window mode: `frame` at `clientTarget` (client coordinates, 1:1).
// Full screen (scaleToFit): scaled to the whole client area, aspect kept,
// black bars; `clientTarget` is ignored. Where windows never reach a screen
// the picture is only kept.
void PlatformShowFrame(HWND hwnd, const PlatformPixelView &frame, const RECT &clientTarget, bool scaleToFit);

// The installed backend's answers (the table's entries):
// What GetDeviceCaps(BITSPIXEL) and GetSystemMetrics(SM_C?SCREEN) report:
// the X screen's depth (32-bit visuals count as 24) and size.
int PlatformScreenBitsPerPixel();
SIZE PlatformScreenSize();
// What GetDeviceCaps(VREFRESH) reports: the screen's refresh rate in hertz,
// 0 when the rate is not known.
int PlatformScreenRefreshRate();
// What GetDeviceCaps(LOGPIXELSX) reports (screenDpi).
int PlatformScreenDpi();

// Where the cursor is, in screen coordinates; (0, 0) without a screen.
POINT PlatformCursorPos();
// Lets the backend run: its input becomes queued messages and windows
// closed meanwhile are deleted (outside modal loops).
void PlatformProcessEvents();
// Sleeps until the backend has an event or `milliseconds` have passed;
// false at once when nothing can ever arrive (no window system, windows
// that never reach a screen).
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

// The backend's side of the window model (win32/window.cpp calls these;
// "real" below means a window that reaches a screen).
// A new record for CreateWindowExA, with room for the backend's own state.
PlatformWindow *PlatformNewWindow();
// CreateWindowExA registered the record, before WM_NCCREATE: the backend
// makes the window's widgets, its menu bar and places them.
void PlatformWindowCreated(PlatformWindow &w);
// The frame, the bar or the full-screen state changed: the widgets follow.
void PlatformPlaceWindow(PlatformWindow &w);
// The user resized the window (the frame is already updated): only what
// lies inside the widgets is laid out again.
void PlatformWindowResized(PlatformWindow &w);
// ShowWindow changed the record: the widgets hide, minimise or show.
enum class PlatformShow { Hide, Minimise, Show, Maximise };
void PlatformShowWindow(PlatformWindow &w, PlatformShow how, bool wasMinimised);
// DestroyWindow begins: the window leaves the screen before WM_DESTROY.
void PlatformWindowClosing(PlatformWindow &w);
// The record goes (DestroyWindow after WM_NCDESTROY, or a reset with
// `now`): its widgets go too, at once where windows never reach a screen.
void PlatformRemoveWidgets(PlatformWindow &w, bool now);
// SetWindowPos gave a new size to a maximised window: it is a plain window again.
void PlatformEndMaximised(PlatformWindow &w);
// SetWindowPos with a Z order other than HWND_TOP: stays on top or not.
void PlatformSetTopmost(PlatformWindow &w, bool topmost);
// SetFocus: the window takes the keyboard.
void PlatformFocusWindow(PlatformWindow &w);
// SetForegroundWindow: the window comes to the front and is activated.
void PlatformRaiseWindow(PlatformWindow &w);
// PlatformSetFullScreen changed the record's mode and frame: the window
// manager's state follows (before the widgets are placed).
void PlatformFullScreenChanged(PlatformWindow &w);
// DefWindowProcA: F10 (`letter` 0) or Alt+letter in full screen opens a
// popup of the window's menu bar, when it has one for that key.
void PlatformOpenMenuBar(PlatformWindow &w, int letter);
// ShowCursor or SetCursor changed the pointer: every client area follows.
void PlatformCursorChanged();

// The common dialogs (the Qt table's entries run them; win32/dialogs.cpp
// checks and delivers what they give). The open dialog: the path the user
// chose; false when cancelled or when there is no window system.
bool PlatformRunOpenDialog(const OPENFILENAMEA &ofn, std::string *path);
// The colour dialog: the colour chosen; false when cancelled or when there
// is no window system.
bool PlatformRunColourDialog(const CHOOSECOLORA &cc, COLORREF *chosen);
// GetOpenFileNameA's checks on a chosen path (the default extension, the
// folder and file that must exist) and the copy into the caller's buffers;
// FALSE (with the reason for CommDlgExtendedError) when it cannot be given.
BOOL PlatformDeliverFileName(LPOPENFILENAMEA ofn, const std::string &path);

namespace plat {
// Height of a menu bar in the window's frame (measured once in real use).
int MenuBarHeight();
// DefWindowProcA got SC_SCREENSAVE: the window lets the saver run.
void ScreenSaverAllowed();
}  // namespace plat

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
// Every object and context but the stock objects goes.
void ResetGdi();
// The text / pattern pairs of an OPENFILENAMEA filter (double-NUL ended).
std::vector<std::pair<std::string, std::string>> FilterPairs(LPCSTR filter);
// Forgets CommDlgExtendedError's last reason.
void ResetDialogs();
// Marks the timers whose time has come on GetTickCount's clock (the
// message pump does so each time it looks; a clock that moves only when
// told does so when it moved).
void MarkDueTimers();

// The images of a loaded icon (none for the system's icon); null for
// handles LoadIconA did not give.
const std::vector<PlatformIconPixels> *IconImages(HICON icon);
}  // namespace plat

// Runs the thread's pending messages from inside a modal loop (message
// boxes, dialogs): posted messages, timers and paints go to their windows.
void PlatformPumpWhileModal();
