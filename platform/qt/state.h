// State shared by the Qt files of the platform layer (windows, messages,
// menus, GDI, dialogs, harness). Private to platform/.
#pragma once

#include <QIcon>
#include <QImage>
#include <QPointer>
#include <QRect>

#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/win32/win32.h"

class QAction;
class QMimeData;
class QMouseEvent;
class QWheelEvent;
class QMenuBar;
class QPainter;
class QWidget;

namespace plat {

class TopWidget;
class ClientWidget;

// A realised menu item: which model item a QAction of a bar shows.
struct ActionRef {
    QPointer<QAction> action;
    HMENU menu;
    int index;
};

struct Window {
    HWND handle = nullptr;
    WNDPROC proc = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    std::string title;
    RECT frame = {0, 0, 0, 0};  // screen coordinates, right and bottom outside
    RECT savedFrame = {0, 0, 0, 0};  // the frame before full screen
    bool visible = false;
    bool minimised = false;
    bool fullScreen = false;
    bool paintPending = false;
    bool ownRepaint = false;  // the client widget repaints because the program showed something
    bool menuLoopOpen = false;
    bool barShown = false;  // full screen: the menu bar is over the picture now
    bool maximised = false;     // the window manager maximised the window
    bool pinned = false;        // held at its size for now, even if resizable
    UINT classStyle = 0;        // CS_ flags of the window's class
    bool acceptFiles = false;   // DragAcceptFiles
    std::string dropExtension;  // PlatformDragAcceptExtension: one file of this type
    HMENU menu = nullptr;
    HICON icon = nullptr;
    HCURSOR classCursor = nullptr;
    TopWidget *top = nullptr;
    ClientWidget *client = nullptr;
    QMenuBar *bar = nullptr;
    std::vector<ActionRef> actions;
    QImage picture;  // the last frame shown (a copy)
    QRect target;
    bool scale = false;
    QImage gdi;  // what GDI drew on the client area, premultiplied ARGB over the picture
    bool gdiDrawn = false;  // something may be in `gdi`
};

// True while the harness runs (no window is ever shown).
bool Harness();
// Creates the offscreen application in harness mode when none exists yet;
// true when a Qt application exists afterwards.
bool EnsureApp();

// A QImage over `pixels` (no copy; the memory must outlive it), with the
// 3-3-2 colour table for Indexed8. Null for an empty view.
QImage WrapPixels(const PlatformPixelView &pixels);

// --- windows (window.cpp) ---
Window *FindWindowRec(HWND hwnd);
std::vector<HWND> AllWindows();
HWND ActiveWindow();
RECT ClientScreenRect(const Window &w);
QSize ClientSize(const Window &w);
int MenuBarHeight();
// Moves the frame (and with it the client area), pushes the geometry to Qt
// and sends WM_MOVE / WM_SIZE for what changed about the client area.
void ChangeFrame(HWND hwnd, const RECT &frame);
// Pushes the geometry to Qt after a change of the bar and sends WM_MOVE /
// WM_SIZE for what changed since `clientBefore` (screen coordinates).
void Relayout(HWND hwnd, const RECT &clientBefore);
void ResetWindows();
void Compose(QPainter &painter, const Window &w, const QSize &size);
void ApplyCursor();
// Repaints the client area at the next pump (real windows only).
void UpdateClient(Window &w);
void ApplyTitle(Window &w);
// Full screen: shows the menu bar over the picture (a menu opens, the
// pointer reached the top edge) or hides it again. Nothing in window mode.
void ShowFullScreenBar(Window &w, bool show);
// The menus were closed: full screen hides the bar unless the pointer is on it.
void MenuLoopClosed(HWND hwnd);
// A window title showing `text` exactly (file names included).
QString PlainTitle(const char *text);

// The window manager (or the harness) gave the window a new client size:
// the frame follows, the widgets inside are laid out again and WM_SIZE
// (SIZE_MAXIMIZED or SIZE_RESTORED) is queued, replacing one still queued.
void UserResized(HWND hwnd, QSize client, bool maximised);
// After a menu closed: the bar leaves its keyboard mode and the window has
// the keyboard again, so the next key reaches the program.
void ReturnFocusFromBar(Window &w);
// Lets the window's widget take drops when the window accepts files.
void ApplyDropTarget(Window &w);

// --- mouse and dropped files (input.cpp) ---
enum MouseKind { MousePress, MouseRelease, MouseDoubleClick, MouseMove };
// Queues the Win32 message for a Qt mouse event on the client area.
void MouseInput(HWND hwnd, const QMouseEvent *e, MouseKind kind);
void WheelInput(HWND hwnd, const QWheelEvent *e);
// The local files of a drop the window takes, or false to refuse it.
bool DropWanted(const Window &w, const QMimeData *mime, std::vector<std::string> *files);

// --- menu bars (menubar.cpp) ---
void RebuildMenuBar(Window &w);
void SyncMenuBar(Window &w);

// --- dialogs (dialogs.cpp) ---
void ResetDialogs();
int QtMessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
BOOL QtMessageBeep(UINT type);

// --- screen saver (screensaver.cpp) ---
// Holds the saver off while a window is shown and not minimised, lets it
// run otherwise; cheap when nothing changed (called from every pump).
void UpdateScreenSaver();
// DefWindowProcA got SC_SCREENSAVE: the window lets the saver run.
void ScreenSaverAllowed();
void ResetScreenSaver();

}  // namespace plat
