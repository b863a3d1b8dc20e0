// State shared by the Qt files of the platform layer (windows, messages,
// menus, GDI, dialogs) and the peer backends built over them. Private to
// platform/.
#pragma once

#include <QIcon>
#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <memory>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/win32/win32.h"

class QAction;
class QDialog;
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

// A window's record with what Qt shows of it.
struct Window : PlatformWindow {
    bool ownRepaint = false;  // the client widget repaints because the program showed something
    TopWidget *top = nullptr;
    ClientWidget *client = nullptr;
    QMenuBar *bar = nullptr;
    std::vector<ActionRef> actions;
    QImage picture;  // the last frame shown (a copy)
    QRect target;
    bool scale = false;
    QImage gdi;             // what GDI drew on the client area, premultiplied ARGB over the picture; null until drawn
    bool gdiDrawn = false;  // something may be in `gdi`
    bool maximisedBefore = false;  // full screen: the window was maximised before it
};

// True when windows reach a screen: a Qt application runs and the installed
// backend shows its windows (PlatformBackend::windowsReachScreen).
bool OnScreen();
// Where windows never reach a screen, creates the offscreen application
// when none exists yet; true when a Qt application exists afterwards.
bool EnsureApp();

// A QImage over `pixels` (no copy; the memory must outlive it), with the
// 3-3-2 colour table for Indexed8. Null for an empty view.
QImage WrapPixels(const PlatformPixelView &pixels);

// --- windows (window.cpp) ---
// Device pixels per Qt pixel on the screen (1 for windows never shown). The
// window model, the pictures and the mouse count device pixels; Qt's
// geometry is converted at the widgets.
double Ratio();
int ToModel(int qt);
int ToQt(int model);
QSize ToModel(const QSize &s);
QPoint ToModel(const QPoint &p);
// The widget that is the window's client area; null for unknown windows.
QWidget *WindowWidget(HWND hwnd);
// Every record is a Window (PlatformNewWindow makes them).
inline Window *FindWindowRec(HWND hwnd) { return static_cast<Window *>(WindowRecord(hwnd)); }
inline QSize ClientSize(const PlatformWindow &w) {
    SIZE s = ClientArea(w);
    return QSize(int(s.cx), int(s.cy));
}
void Compose(QPainter &painter, const Window &w, const QSize &size);
// The window's GDI layer, made (clear, at the client area's size) when
// something first draws on the window: most windows never have one. Null
// when it cannot be made.
QImage *GdiLayer(Window &w);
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

// After a menu closed: the bar leaves its keyboard mode and the window has
// the keyboard again, so the next key reaches the program.
void ReturnFocusFromBar(Window &w);
// Lets the window's widget take drops when the window accepts files.
void ApplyDropTarget(Window &w);

// --- the event loop (events.cpp): the Qt table's entries ---
bool QtWaitForEvents(DWORD milliseconds);
POINT QtCursorPos();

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
// The bar's action of the command item `id`; null when the window's bar has none.
QAction *BarAction(HWND hwnd, UINT id);

// --- dialogs (dialogs.cpp) ---
int QtMessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
BOOL QtMessageBeep(UINT type);
// The box QtMessageBox runs and the colour dialog of a CC_PREVENTFULLOPEN
// record, built but not run (null without an application, or for other
// records).
std::unique_ptr<QWidget> BuildMessageBox(HWND owner, const char *text, const char *caption, UINT type);
std::unique_ptr<QDialog> BuildColourDialog(const CHOOSECOLORA *cc);

// --- screen saver (screensaver.cpp) ---
// Holds the saver off while a window is shown and not minimised, lets it
// run otherwise; cheap when nothing changed (called from every pump).
void UpdateScreenSaver();
void ResetScreenSaver();
// The saver and display power-down are held off now.
bool ScreenSaverHeld();
// The saver wants to start: the front window gets SC_SCREENSAVE. True when
// it lets the saver run (or when no window is shown).
bool ScreenSaverStarts();

}  // namespace plat
