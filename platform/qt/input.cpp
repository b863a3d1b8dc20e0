// Qt's mouse, wheel and drop events as Win32's messages: WM_?BUTTONDOWN/UP,
// WM_LBUTTONDBLCLK for classes with CS_DBLCLKS, WM_MOUSEMOVE, WM_MOUSEWHEEL
// and WM_DROPFILES; which drops a window takes.
#include <QFile>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWheelEvent>

#include <string.h>
#include <strings.h>

#include "platform/backend.h"
#include "platform/platform.h"
#include "platform/qt/state.h"

namespace {

WPARAM KeyState(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
    WPARAM state = 0;
    if (buttons & Qt::LeftButton) state |= MK_LBUTTON;
    if (buttons & Qt::RightButton) state |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton) state |= MK_MBUTTON;
    if (modifiers & Qt::ShiftModifier) state |= MK_SHIFT;
    if (modifiers & Qt::ControlModifier) state |= MK_CONTROL;
    return state;
}

// The message of a button's press (kind 0), release (1) or double click (2); 0 for other buttons.
UINT ButtonMessage(Qt::MouseButton button, int kind) {
    static const UINT table[3][3] = {
        {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK},
        {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_RBUTTONDBLCLK},
        {WM_MBUTTONDOWN, WM_MBUTTONUP, WM_MBUTTONDBLCLK},
    };
    switch (button) {
    case Qt::LeftButton: return table[0][kind];
    case Qt::RightButton: return table[1][kind];
    case Qt::MiddleButton: return table[2][kind];
    default: return 0;
    }
}

LPARAM Point(int x, int y) { return MAKELPARAM((short)x, (short)y); }

bool EndsWith(const std::string &name, const std::string &extension) {
    return name.size() > extension.size() &&
           strcasecmp(name.c_str() + name.size() - extension.size(), extension.c_str()) == 0;
}

}  // namespace

namespace plat {

void MouseInput(HWND hwnd, const QMouseEvent *e, MouseKind kind) {
    Window *w = FindWindowRec(hwnd);
    if (!w) return;
    QPoint at = ToModel(e->position().toPoint());
    WPARAM state = KeyState(e->buttons(), e->modifiers());
    LPARAM where = Point(at.x(), at.y());
    switch (kind) {
    case MouseMove: QueueInputReplacing(hwnd, WM_MOUSEMOVE, state, where); return;
    case MousePress:
        if (UINT message = ButtonMessage(e->button(), 0)) QueueInput(hwnd, message, state, where);
        return;
    case MouseRelease:
        if (UINT message = ButtonMessage(e->button(), 1)) QueueInput(hwnd, message, state, where);
        return;
    case MouseDoubleClick: {
        // Qt reports the second press and then the double click; Windows
        // reports the double click in place of that press, and only to
        // classes that ask for it.
        UINT down = ButtonMessage(e->button(), 0);
        if (!down || !(w->classStyle & CS_DBLCLKS)) return;
        UINT dbl = ButtonMessage(e->button(), 2);
        if (!ChangeLastInput(hwnd, down, dbl)) QueueInput(hwnd, dbl, state, where);
        return;
    }
    }
}

void WheelInput(HWND hwnd, const QWheelEvent *e) {
    Window *w = FindWindowRec(hwnd);
    if (!w) return;
    // Qt's angle is in eighths of a degree: 120 to the notch, as WHEEL_DELTA.
    int delta = e->angleDelta().y();
    if (delta == 0) return;
    if (delta > 32767) delta = 32767;
    if (delta < -32768) delta = -32768;
    // Screen coordinates, as ClientToScreen gives them for this window.
    RECT client = ClientScreenRect(*w);
    QPoint at = ToModel(e->position().toPoint());
    WPARAM wParam = MAKEWPARAM(KeyState(e->buttons(), e->modifiers()), (WORD)(short)delta);
    QueueInput(hwnd, WM_MOUSEWHEEL, wParam, Point(client.left + at.x(), client.top + at.y()));
}

bool DropWanted(const Window &w, const QMimeData *mime, std::vector<std::string> *files) {
    if (!w.acceptFiles || !mime || !mime->hasUrls()) return false;
    std::vector<std::string> found;
    for (const QUrl &url : mime->urls()) {
        if (!url.isLocalFile()) return false;
        QByteArray path = QFile::encodeName(url.toLocalFile());
        if (path.isEmpty()) return false;
        found.push_back(path.toStdString());
    }
    if (found.empty()) return false;
    if (!w.dropExtension.empty()) {
        // One file, of one of the extensions (a list separated by ';').
        bool named = false;
        for (size_t at = 0; found.size() == 1 && at <= w.dropExtension.size();) {
            size_t end = w.dropExtension.find(';', at);
            if (end == std::string::npos) end = w.dropExtension.size();
            named = named || (end > at && EndsWith(found[0], w.dropExtension.substr(at, end - at)));
            at = end + 1;
        }
        if (!named) return false;
    }
    if (files) *files = found;
    return true;
}

}  // namespace plat

void DragAcceptFiles(HWND hwnd, BOOL accept) {
    plat::Window *w = plat::FindWindowRec(hwnd);
    if (!w) return;
    w->acceptFiles = accept != FALSE;
    if (accept)
        w->exStyle |= WS_EX_ACCEPTFILES;
    else
        w->exStyle &= ~WS_EX_ACCEPTFILES;
    plat::ApplyDropTarget(*w);
}

void PlatformDragAcceptExtension(HWND hwnd, LPCSTR extension) {
    plat::Window *w = plat::FindWindowRec(hwnd);
    if (w) w->dropExtension = extension ? extension : "";
}
