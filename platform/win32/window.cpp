// Window classes and top-level windows: the records, frames and client
// areas in Win32's coordinates, the default window procedure and the order
// in which WM_SIZE, WM_MOVE and WM_GETMINMAXINFO reach the program. What
// shows the window on screen is the backend's (PlatformWindowCreated and
// the other calls of backend.h).
#include <string.h>
#include <strings.h>
#include <map>
#include <memory>

#include "platform/backend.h"

namespace plat {

// Frame metrics of windows that never reach a screen and of the model's
// frame in real use: a 3-pixel border and a 19-pixel caption (the menu
// bar's height is the backend's).
enum { kBorder = 3, kCaption = 19 };

namespace {

// The class description as registered, with its own copy of the class name. Inside wc,
// lpszClassName and lpszMenuName are null, so lookups must go by name.
struct ClassRec {
    WNDCLASSA wc;
    std::string name;
};

// State shared by the whole module, reached through W(). The map owns the records, and the order
// vector holds the same handles. Creating and destroying a window must update both.
struct Windows {
    std::vector<ClassRec> classes;
    std::map<HWND, std::unique_ptr<PlatformWindow>> windows;
    std::vector<HWND> order;  // creation order
    // Raised by 0x10 before use, so the first window gets 0x1010.
    uintptr_t nextHandle = 0x1000;
    ATOM nextAtom = 0xC000;
    int cursorCounter = 0;
    HCURSOR cursor = nullptr;
};

Windows &W() {
    static Windows w;
    return w;
}

// WS_CAPTION contains the WS_DLGFRAME bit, so a captioned window gets the 3-pixel border even
// without WS_THICKFRAME. The 1-pixel case is left for WS_BORDER without either of the other two.
int BorderOf(DWORD style) {
    if (style & (WS_DLGFRAME | WS_THICKFRAME)) return kBorder;
    if (style & WS_BORDER) return 1;
    return 0;
}

// WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME. The comparison with the full mask keeps a
// window with just one of them from counting as captioned.
int CaptionOf(DWORD style) { return (style & WS_CAPTION) == WS_CAPTION ? kCaption : 0; }

// Compares client rectangles in screen coordinates and sends only what changed, the move before
// the size. A frame change from {0,0,100,100} to {10,0,110,100} gives a WM_MOVE and no WM_SIZE.
void SendMoveAndSize(HWND h, const RECT &oldClient, const RECT &newClient) {
    if (oldClient.left != newClient.left || oldClient.top != newClient.top)
        Send(h, WM_MOVE, 0, MAKELPARAM(newClient.left, newClient.top));
    // Looked up after WM_MOVE because the program's handler may have destroyed the window. A
    // minimised window gets no SIZE_RESTORED here; ShowWindow sends that when it is restored.
    PlatformWindow *w = WindowRecord(h);
    if (!w || w->minimised) return;
    LONG ow = oldClient.right - oldClient.left, oh = oldClient.bottom - oldClient.top;
    LONG nw = newClient.right - newClient.left, nh = newClient.bottom - newClient.top;
    if (ow != nw || oh != nh) Send(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(nw, nh));
}

}  // namespace

// The pointer belongs to the window map and dies when DestroyWindow or ResetWindows erases the
// entry. After any Send, look the handle up again before touching the record.
PlatformWindow *WindowRecord(HWND hwnd) {
    auto it = W().windows.find(hwnd);
    return it == W().windows.end() ? nullptr : it->second.get();
}

// Returns a copy, so a caller can go on iterating while windows are created or destroyed.
std::vector<HWND> AllWindows() { return W().order; }

// Takes the most recently created visible window. If none is visible it falls back to the newest
// window, and it returns null only when there are no windows.
HWND ActiveWindow() {
    for (auto it = W().order.rbegin(); it != W().order.rend(); ++it)
        if (WindowRecord(*it)->visible) return *it;
    return W().order.empty() ? nullptr : W().order.back();
}

// Derives the client area from the frame, in screen coordinates. A captioned frame
// {100,100,300,200} without a menu gives {103,122,297,197}: 3 off each side and a further 19 off
// the top. In full screen nothing is taken off and the client area equals the frame.
RECT ClientScreenRect(const PlatformWindow &w) {
    int b = w.fullScreen ? 0 : BorderOf(w.style);
    int c = w.fullScreen ? 0 : CaptionOf(w.style);
    // In full screen the bar lies over the picture when it shows at all.
    int m = w.menu && !w.fullScreen ? MenuBarHeight() : 0;
    RECT r = {w.frame.left + b, w.frame.top + b + c + m, w.frame.right - b, w.frame.bottom - b};
    // A frame smaller than its own border and caption gives an empty client area, not a negative
    // size.
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
}

SIZE ClientArea(const PlatformWindow &w) {
    RECT r = ClientScreenRect(w);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

bool Resizable(const PlatformWindow &w) { return !w.fullScreen && (w.style & WS_THICKFRAME) != 0; }

// Asks the program for its size limits through WM_GETMINMAXINFO and turns the answers from frame
// sizes into sizes of menu bar plus client area. With border 3 and caption 19, a minimum track
// size of 326 by 265 becomes 320 by 240. On false, low and high are left untouched.
bool TrackLimits(const PlatformWindow &w, SIZE *low, SIZE *high) {
    if (!Resizable(w) || w.pinned) return false;
    int m = w.menu ? MenuBarHeight() : 0;
    // The program's limits, asked as Windows asks them, in frame sizes.
    const SIZE screen = PlatformScreenSize();
    int b = BorderOf(w.style), c = CaptionOf(w.style);
    MINMAXINFO info = {};
    info.ptMaxSize = POINT{screen.cx + 2 * b, screen.cy + 2 * b};
    info.ptMaxPosition = POINT{-b, -b};
    // The defaults if the program changes nothing: a client area of at least one pixel each way,
    // and at most the size of the screen.
    info.ptMinTrackSize = POINT{2 * b + 1, 2 * b + c + m + 1};
    info.ptMaxTrackSize = POINT{screen.cx + 2 * b, screen.cy + 2 * b + c + m};
    Send(w.handle, WM_GETMINMAXINFO, 0, (LPARAM)&info);
    // The frame less border and caption: the bar and the client area.
    *low = SIZE{info.ptMinTrackSize.x - 2 * b, info.ptMinTrackSize.y - 2 * b - c};
    *high = SIZE{info.ptMaxTrackSize.x - 2 * b, info.ptMaxTrackSize.y - 2 * b - c};
    return true;
}

// The old client rectangle has to be taken before the frame is replaced, since the messages depend
// on the difference. The backend places the window before the program hears of the change.
void ChangeFrame(HWND hwnd, const RECT &frame) {
    PlatformWindow *w = WindowRecord(hwnd);
    if (!w) return;
    RECT before = ClientScreenRect(*w);
    w->frame = frame;
    PlatformPlaceWindow(*w);
    SendMoveAndSize(hwnd, before, ClientScreenRect(*w));
}

// For changes already made to the record that alter the client area but not through ChangeFrame.
// The caller must have taken clientBefore before making its change.
void Relayout(HWND hwnd, const RECT &clientBefore) {
    PlatformWindow *w = WindowRecord(hwnd);
    if (!w) return;
    PlatformPlaceWindow(*w);
    SendMoveAndSize(hwnd, clientBefore, ClientScreenRect(*w));
}

// Rebuilds the frame around a client size the user chose, with the top left corner fixed. With
// border 3, caption 19 and no menu, 640 by 480 gives a frame of 646 by 505. Negative sizes count
// as zero.
void UserResized(HWND hwnd, SIZE client, bool maximised) {
    PlatformWindow *w = WindowRecord(hwnd);
    // In full screen or while minimised the report is dropped, so the stored frame keeps its size.
    if (!w || w->fullScreen || w->minimised) return;
    int b = BorderOf(w->style), c = CaptionOf(w->style);
    int m = w->menu ? MenuBarHeight() : 0;
    int width = client.cx > 0 ? client.cx : 0, height = client.cy > 0 ? client.cy : 0;
    w->maximised = maximised;
    w->frame.right = w->frame.left + width + 2 * b;
    w->frame.bottom = w->frame.top + height + 2 * b + c + m;
    // Only what lies inside the widget: the window manager placed the widget.
    PlatformWindowResized(*w);
    w->paintPending = true;
    SIZE cs = ClientArea(*w);
    // Queued, not sent, so the program gets it from its message loop and not in the middle of this
    // call.
    QueueInputReplacing(hwnd, WM_SIZE, maximised ? SIZE_MAXIMIZED : SIZE_RESTORED, MAKELPARAM(cs.cx, cs.cy));
}

// Shifts the stored frame only. PlatformPlaceWindow is not called, because the window has already
// moved on screen. WM_MOVE carries the client area's corner, not the frame's.
void UserMoved(HWND hwnd, int dx, int dy) {
    PlatformWindow *w = WindowRecord(hwnd);
    if (!w) return;
    OffsetRect(&w->frame, dx, dy);
    RECT now = ClientScreenRect(*w);
    QueueInput(hwnd, WM_MOVE, 0, MAKELPARAM(now.left, now.top));
}

int CursorCounter() { return W().cursorCounter; }
HCURSOR CurrentCursor() { return W().cursor; }

// Drops all windows and classes without sending WM_DESTROY or WM_NCDESTROY. The handle and atom
// counters keep running, so a handle from before the reset does not match a window made after it.
void ResetWindows() {
    Windows &ws = W();
    for (auto &entry : ws.windows) PlatformRemoveWidgets(*entry.second, true);
    ws.windows.clear();
    ws.order.clear();
    ws.classes.clear();
    ws.cursorCounter = 0;
    ws.cursor = nullptr;
}

}  // namespace plat

using plat::WindowRecord;

BOOL OffsetRect(LPRECT r, int dx, int dy) {
    if (!r) return FALSE;
    r->left += dx;
    r->right += dx;
    r->top += dy;
    r->bottom += dy;
    return TRUE;
}

// Returns 0 for missing or integer class names, a missing procedure, or a name already taken,
// compared without regard to case. The first class gets atom 0xC001.
ATOM RegisterClassA(const WNDCLASSA *wc) {
    if (!wc || !wc->lpszClassName || !wc->lpfnWndProc || IS_INTRESOURCE(wc->lpszClassName)) return 0;
    if (PlatformCallFails("RegisterClassA", nullptr)) return 0;
    auto &classes = plat::W().classes;
    for (const auto &c : classes)
        if (strcasecmp(c.name.c_str(), wc->lpszClassName) == 0) return 0;  // exists already
    plat::ClassRec rec{*wc, wc->lpszClassName};
    rec.wc.lpszClassName = nullptr;  // the caller's text need not live on
    rec.wc.lpszMenuName = nullptr;
    classes.push_back(rec);
    return ++plat::W().nextAtom;
}

// The record is entered in the map and the order before the first message, so the window procedure
// can already use the handle. Parent, instance and param are not stored in the record here; they
// reach the program through the CREATESTRUCTA.
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    if (!className || IS_INTRESOURCE(className)) return NULL;
    if (PlatformCallFails("CreateWindowExA", nullptr)) return NULL;
    const plat::ClassRec *cls = nullptr;
    for (const auto &c : plat::W().classes)
        if (strcasecmp(c.name.c_str(), className) == 0) cls = &c;
    if (!cls) return NULL;
    if (menu && !plat::MenuExists(menu)) return NULL;

    std::unique_ptr<PlatformWindow> owned(PlatformNewWindow());
    PlatformWindow &w = *owned;
    HWND h = (HWND)(plat::W().nextHandle += 0x10);
    w.handle = h;
    w.proc = cls->wc.lpfnWndProc;
    w.style = style;
    w.exStyle = exStyle;
    w.title = windowName ? windowName : "";
    // CW_USEDEFAULT in x overrides y as well, and below in width it overrides height.
    if (x == CW_USEDEFAULT) x = y = 0;
    if (width == CW_USEDEFAULT) {
        width = 640;
        height = 480;
    }
    w.frame = RECT{x, y, x + (width > 0 ? width : 0), y + (height > 0 ? height : 0)};
    w.menu = menu;
    w.icon = cls->wc.hIcon;
    w.classStyle = cls->wc.style;
    w.classCursor = cls->wc.hCursor;
    // Moving the pointer does not move the record, so the reference w still holds after this line.
    plat::W().windows[h] = std::move(owned);
    plat::W().order.push_back(h);
    PlatformWindowCreated(w);

    RECT client = plat::ClientScreenRect(w);
    // The structure lists height before width and y before x. The values are those after
    // CW_USEDEFAULT was replaced.
    CREATESTRUCTA cs = {param, instance, menu,        parent,     height,    width,
                        y,     x,        (LONG)style, windowName, className, exStyle};
    if (plat::Send(h, WM_NCCREATE, 0, (LPARAM)&cs) == 0 && WindowRecord(h)) {
        // A window procedure that refuses WM_NCCREATE refuses the window; the
        // default procedure accepts it.
    }
    if (!WindowRecord(h)) return NULL;
    // A return of -1 from WM_CREATE refuses the window. DestroyWindow then sends its usual closing
    // messages and removes the record.
    if (plat::Send(h, WM_CREATE, 0, (LPARAM)&cs) == -1) {
        DestroyWindow(h);
        return NULL;
    }
    if (!WindowRecord(h)) return NULL;
    plat::Send(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right - client.left, client.bottom - client.top));
    plat::Send(h, WM_MOVE, 0, MAKELPARAM(client.left, client.top));
    if (!WindowRecord(h)) return NULL;
    if (style & WS_VISIBLE) ShowWindow(h, SW_SHOW);
    return h;
}

// Alt+F4 runs through WM_SYSCOMMAND with SC_CLOSE, then WM_CLOSE, then DestroyWindow. Each step is
// a message of its own, so the program can stop the chain at any of them by not passing it on.
LRESULT DefWindowProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    PlatformWindow *w = WindowRecord(hwnd);
    if (!w) return 0;
    switch (message) {
    case WM_NCCREATE: return TRUE;
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    // With the flag cleared, PlatformWindowToPaint no longer offers this window until something
    // sets it again.
    case WM_PAINT: w->paintPending = false; return 0;
    case WM_ERASEBKGND: return 1;
    case WM_SYSKEYDOWN:
        if (wParam == VK_F4 && (lParam & (1 << 29))) plat::Send(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        // Alt+letter opens a popup of the bar; in full screen the bar is
        // hidden, so it shows first (the window's own bar takes the key).
        if (w->fullScreen && w->menu && (lParam & (1 << 29)) &&
            ((wParam >= 'A' && wParam <= 'Z') || (wParam >= '0' && wParam <= '9')))
            PlatformOpenMenuBar(*w, (int)wParam);
        return 0;
    case WM_SYSKEYUP:
        // F10 opens the menu bar from the keyboard.
        if (wParam == VK_F10) plat::Send(hwnd, WM_SYSCOMMAND, SC_KEYMENU, 0);
        return 0;
    case WM_SYSCOMMAND:
        // Windows uses the low four bits of the command itself, so they are masked off: 0xF061
        // still counts as SC_CLOSE, 0xF060.
        switch (wParam & 0xFFF0) {
        case SC_CLOSE: plat::Send(hwnd, WM_CLOSE, 0, 0); return 0;
        case SC_MINIMIZE: ShowWindow(hwnd, SW_MINIMIZE); return 0;
        case SC_RESTORE: ShowWindow(hwnd, SW_RESTORE); return 0;
        case SC_SCREENSAVE: plat::ScreenSaverAllowed(); return 0;
        case SC_KEYMENU:
            // As on Windows, the first item of the opened popup is selected.
            if (w->menu) PlatformOpenMenuBar(*w, 0);
            return 0;
        default: return 0;
        }
    default: return 0;
    }
}

// Both messages go out while the record still exists, so handlers can still use the handle. Only
// then do the widgets, the queued messages and the record go.
BOOL DestroyWindow(HWND hwnd) {
    PlatformWindow *w = WindowRecord(hwnd);
    if (!w) return FALSE;
    if (PlatformCallFails("DestroyWindow", nullptr)) return FALSE;
    PlatformWindowClosing(*w);
    w->visible = false;
    plat::Send(hwnd, WM_DESTROY, 0, 0);
    plat::Send(hwnd, WM_NCDESTROY, 0, 0);
    // A handler may have called DestroyWindow itself. The inner call has then done the clean-up,
    // and this one just reports success.
    w = WindowRecord(hwnd);
    if (!w) return TRUE;
    // Windows destroys the menu attached to a window with it.
    HMENU menu = w->menu;
    PlatformRemoveWidgets(*w, false);
    plat::DropMessagesFor(hwnd);
    auto &order = plat::W().order;
    for (auto it = order.begin(); it != order.end(); ++it)
        if (*it == hwnd) {
            order.erase(it);
            break;
        }
    // Frees the record, which is why the menu handle was copied out first.
    plat::W().windows.erase(hwnd);
    if (menu) DestroyMenu(menu);
    return TRUE;
}

BOOL IsWindow(HWND hwnd) { return WindowRecord(hwnd) ? TRUE : FALSE; }

// Returns whether the window was visible before the call, not whether the call worked. A minimised
// window still counts as visible.
BOOL ShowWindow(HWND hwnd, int cmdShow) {
    PlatformWindow *w = WindowRecord(hwnd);
    if (!w) return FALSE;
    BOOL wasVisible = w->visible ? TRUE : FALSE;
    switch (cmdShow) {
    case SW_HIDE:
        w->visible = false;
        PlatformShowWindow(*w, PlatformShow::Hide, false);
        return wasVisible;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE:
        w->visible = true;
        // Minimising twice sends SIZE_MINIMIZED only once.
        if (!w->minimised) {
            w->minimised = true;
            PlatformShowWindow(*w, PlatformShow::Minimise, false);
            plat::Send(hwnd, WM_SIZE, SIZE_MINIMIZED, 0);
        }
        return wasVisible;
    case SW_MAXIMIZE: {
        // The window manager gives the size; WM_SIZE comes when it has.
        bool wasMin = w->minimised;
        // The maximised flag is not set here; UserResized sets it when the new size arrives.
        w->visible = true;
        w->minimised = false;
        PlatformShowWindow(*w, PlatformShow::Maximise, wasMin);
        if (!wasVisible || wasMin) w->paintPending = true;
        return wasVisible;
    }
    default: {
        bool wasMin = w->minimised;
        w->visible = true;
        w->minimised = false;
        PlatformShowWindow(*w, PlatformShow::Show, wasMin);
        if (!wasVisible || wasMin) w->paintPending = true;
        // The program was last told SIZE_MINIMIZED, so it needs its real size again. Showing a
        // window that was merely hidden sends no WM_SIZE.
        if (wasMin) {
            SIZE cs = plat::ClientArea(*w);
            plat::Send(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(cs.cx, cs.cy));
        }
        return wasVisible;
    }
    }
}

// Sends WM_PAINT at once instead of waiting for the message loop, under the same conditions as
// PlatformWindowToPaint.
BOOL UpdateWindow(HWND hwnd) {
    PlatformWindow *w = WindowRecord(hwnd);
    if (!w) return FALSE;
    if (w->paintPending && w->visible && !w->minimised) plat::Send(hwnd, WM_PAINT, 0, 0);
    return TRUE;
}

// Rectangle and erase flag are ignored: the whole window is marked for painting, and repeated
// calls before the next paint add nothing.
BOOL InvalidateRect(HWND hwnd, const RECT *, BOOL) {
    PlatformWindow *w = WindowRecord(hwnd);
    if (!w) return FALSE;
    w->paintPending = true;
    return TRUE;
}

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    PlatformWindow *w = WindowRecord(hwnd);
    if (!w) return FALSE;
    if (PlatformCallFails("SetWindowPos", nullptr)) return FALSE;
    RECT f = w->frame;
    // Moves the frame and keeps its size: {10,20,110,70} sent to 50,60 becomes {50,60,150,110}.
    // The size step below builds on the moved corner.
    if (!(flags & SWP_NOMOVE)) OffsetRect(&f, x - f.left, y - f.top);
    if (!(flags & SWP_NOSIZE)) {
        f.right = f.left + (cx > 0 ? cx : 0);
        f.bottom = f.top + (cy > 0 ? cy : 0);
        // A size the program gives ends the window manager's maximised state.
        if (w->maximised && (f.right - f.left != w->frame.right - w->frame.left ||
                             f.bottom - f.top != w->frame.bottom - w->frame.top)) {
            w->maximised = false;
            PlatformEndMaximised(*w);
        }
    }
    plat::ChangeFrame(hwnd, f);
    // ChangeFrame may have sent WM_MOVE and WM_SIZE, and a handler may have destroyed the window.
    w = WindowRecord(hwnd);
    if (!w) return TRUE;
    // HWND_TOP leaves the topmost state alone; any other value except HWND_TOPMOST switches it
    // off.
    if (!(flags & SWP_NOZORDER) && insertAfter != HWND_TOP) PlatformSetTopmost(*w, insertAfter == HWND_TOPMOST);
    if (flags & SWP_SHOWWINDOW) ShowWindow(hwnd, SW_SHOW);
    if (flags & SWP_HIDEWINDOW) ShowWindow(hwnd, SW_HIDE);
    return TRUE;
}

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
    PlatformWindow *w = WindowRecord(hwnd);
    if (!w || !rect) return FALSE;
    *rect = w->frame;
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, LPRECT rect) {
    PlatformWindow *w = WindowRecord(hwnd);
    if (!w || !rect) return FALSE;
    // A minimised window reports an empty client area although its frame keeps the old size.
    SIZE cs = w->minimised ? SIZE{0, 0} : plat::ClientArea(*w);
    *rect = RECT{0, 0, cs.cx, cs.cy};
    return TRUE;
}

BOOL ClientToScreen(HWND hwnd, LPPOINT point) {
    PlatformWindow *w = WindowRecord(hwnd);
    if (!w || !point) return FALSE;
    RECT c = plat::ClientScreenRect(*w);
    point->x += c.left;
    point->y += c.top;
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT point) {
    PlatformWindow *w = WindowRecord(hwnd);
    if (!w || !point) return FALSE;
    RECT c = plat::ClientScreenRect(*w);
    point->x -= c.left;
    point->y -= c.top;
    return TRUE;
}

// The reverse of ClientScreenRect outside full screen: {0,0,640,480} with border 3, caption 19 and
// no menu becomes {-3,-22,643,483}. The extended style has no effect.
BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL hasMenu, DWORD) {
    if (!rect) return FALSE;
    int b = plat::BorderOf(style), c = plat::CaptionOf(style);
    rect->left -= b;
    rect->right += b;
    rect->top -= b + c + (hasMenu ? plat::MenuBarHeight() : 0);
    rect->bottom += b;
    return TRUE;
}

BOOL AdjustWindowRect(LPRECT rect, DWORD style, BOOL hasMenu) { return AdjustWindowRectEx(rect, style, hasMenu, 0); }

HWND GetActiveWindow(void) { return plat::ActiveWindow(); }

// Returns what ActiveWindow gave before the call. An unknown or null handle changes nothing.
HWND SetFocus(HWND hwnd) {
    HWND before = plat::ActiveWindow();
    if (PlatformWindow *w = WindowRecord(hwnd)) PlatformFocusWindow(*w);
    return before;
}

BOOL SetForegroundWindow(HWND hwnd) {
    PlatformWindow *w = WindowRecord(hwnd);
    if (!w) return FALSE;
    PlatformRaiseWindow(*w);
    return TRUE;
}

BOOL IsIconic(HWND hwnd) {
    PlatformWindow *w = WindowRecord(hwnd);
    return w && w->minimised ? TRUE : FALSE;
}

// --- cursor ------------------------------------------------------------------------

int ShowCursor(BOOL show) {
    // The count can go below zero, and hides and shows must balance: two hides need two shows to
    // return to the old value.
    plat::W().cursorCounter += show ? 1 : -1;
    PlatformCursorChanged();
    return plat::W().cursorCounter;
}

// Only four system cursors are known, and only with a null instance; other requests return NULL.
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name) {
    if (instance || !IS_INTRESOURCE(name)) return NULL;
    uintptr_t id = (uintptr_t)name;
    if (id == (uintptr_t)IDC_ARROW || id == (uintptr_t)IDC_WAIT || id == (uintptr_t)IDC_IBEAM ||
        id == (uintptr_t)IDC_CROSS)
        return (HCURSOR)id;  // the system cursors are their identifiers
    return NULL;
}

HCURSOR SetCursor(HCURSOR cursor) {
    HCURSOR before = plat::W().cursor;
    plat::W().cursor = cursor;
    PlatformCursorChanged();
    return before;
}

// --- full screen, and what the message loop asks ------------------------

void PlatformSetFullScreen(HWND hwnd, bool on, int modeWidth, int modeHeight) {
    (void)modeWidth;
    (void)modeHeight;
    PlatformWindow *w = WindowRecord(hwnd);
    // Returning when the state is unchanged also protects savedFrame: a second switch to full
    // screen would otherwise overwrite it with the screen-sized frame.
    if (!w || w->fullScreen == on) return;
    RECT before = plat::ClientScreenRect(*w);
    const SIZE screen = PlatformScreenSize();
    // Full screen starts with the bar hidden, over the picture when it shows.
    w->barShown = false;
    if (on) {
        w->savedFrame = w->frame;
        w->fullScreen = true;
        w->frame = RECT{0, 0, screen.cx, screen.cy};
    } else {
        w->fullScreen = false;
        w->maximised = false;
        w->frame = w->savedFrame;
    }
    PlatformFullScreenChanged(*w);
    PlatformPlaceWindow(*w);
    w->paintPending = true;
    // Leaving borders out in full screen changes the client area too, so an 800 by 600 screen
    // gives the program a WM_SIZE of exactly 800 by 600.
    plat::SendMoveAndSize(hwnd, before, plat::ClientScreenRect(*w));
}

bool PlatformIsFullScreen(HWND hwnd) {
    PlatformWindow *w = WindowRecord(hwnd);
    return w && w->fullScreen;
}

WNDPROC PlatformWindowProc(HWND hwnd) {
    PlatformWindow *w = WindowRecord(hwnd);
    return w ? w->proc : nullptr;
}

// Finds the oldest window that is due for painting and can be seen. A null hwnd means any window;
// otherwise only that one qualifies.
HWND PlatformWindowToPaint(HWND hwnd) {
    for (HWND h : plat::AllWindows()) {
        PlatformWindow *w = WindowRecord(h);
        if (w && w->paintPending && w->visible && !w->minimised && (!hwnd || hwnd == h)) return h;
    }
    return nullptr;
}
