// Window classes and top-level windows over QtWidgets. The window's frame
// rectangle is our own model (Win32's coordinates); the Qt widget is placed
// so that its client area has exactly the client size the program asked
// for, whatever decoration the window manager adds.
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <map>
#include <memory>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "platform/harness/harness.h"
#include "platform/harness/picture.h"
#include "platform/backend.h"
#include "platform/qt/state.h"

namespace plat {

// Frame metrics of the harness and of the model's frame in real use: a
// 3-pixel border, a 19-pixel caption and a 19-pixel menu bar (real windows
// measure their menu bar).
enum { kBorder = 3, kCaption = 19, kHarnessMenu = 19 };

namespace {

struct ClassRec {
    WNDCLASSA wc;
    std::string name;
};

struct Windows {
    std::vector<ClassRec> classes;
    std::map<HWND, std::unique_ptr<Window>> windows;
    std::vector<HWND> order;  // creation order
    uintptr_t nextHandle = 0x1000;
    ATOM nextAtom = 0xC000;
    int cursorCounter = 0;
    HCURSOR cursor = nullptr;
};

Windows &W() {
    static Windows w;
    return w;
}

int BorderOf(DWORD style) {
    if (style & (WS_DLGFRAME | WS_THICKFRAME)) return kBorder;
    if (style & WS_BORDER) return 1;
    return 0;
}

int CaptionOf(DWORD style) { return (style & WS_CAPTION) == WS_CAPTION ? kCaption : 0; }

bool Real() { return !Harness() && QApplication::instance(); }

// The user may size the window: a thick frame, in window mode.
bool Resizable(const Window &w) { return !w.fullScreen && (w.style & WS_THICKFRAME) != 0; }

// Win32's virtual key for a Qt key, 0 for keys the program cannot see.
int VirtualKey(const QKeyEvent *e) {
    int k = e->key();
    bool keypad = (e->modifiers() & Qt::KeypadModifier) != 0;
    if (keypad && k >= Qt::Key_0 && k <= Qt::Key_9) return VK_NUMPAD0 + (k - Qt::Key_0);
    if (k >= Qt::Key_0 && k <= Qt::Key_9) return '0' + (k - Qt::Key_0);
    if (k >= Qt::Key_A && k <= Qt::Key_Z) return 'A' + (k - Qt::Key_A);
    if (k >= Qt::Key_F1 && k <= Qt::Key_F24) return VK_F1 + (k - Qt::Key_F1);
    switch (k) {
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    case Qt::Key_Pause: return VK_PAUSE;
    case Qt::Key_CapsLock: return VK_CAPITAL;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Print: return VK_SNAPSHOT;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Asterisk: return keypad ? VK_MULTIPLY : 0;
    case Qt::Key_Plus: return keypad ? VK_ADD : 0;
    case Qt::Key_Minus: return keypad ? VK_SUBTRACT : 0;
    case Qt::Key_Period: return keypad ? VK_DECIMAL : 0;
    case Qt::Key_Slash: return keypad ? VK_DIVIDE : 0;
    default: return 0;
    }
}

Qt::WindowFlags FlagsFor(DWORD style, bool fullScreen) {
    if (fullScreen) return Qt::Window | Qt::FramelessWindowHint;
    Qt::WindowFlags f = Qt::Window;
    if ((style & WS_CAPTION) != WS_CAPTION) return f | Qt::FramelessWindowHint;
    f |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (style & WS_SYSMENU) f |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (style & WS_MINIMIZEBOX) f |= Qt::WindowMinimizeButtonHint;
    if (style & WS_MAXIMIZEBOX) f |= Qt::WindowMaximizeButtonHint;
    return f;
}

void SendMoveAndSize(HWND h, const RECT &oldClient, const RECT &newClient) {
    if (oldClient.left != newClient.left || oldClient.top != newClient.top)
        Send(h, WM_MOVE, 0, MAKELPARAM(newClient.left, newClient.top));
    Window *w = FindWindowRec(h);
    if (!w || w->minimised) return;
    LONG ow = oldClient.right - oldClient.left, oh = oldClient.bottom - oldClient.top;
    LONG nw = newClient.right - newClient.left, nh = newClient.bottom - newClient.top;
    if (ow != nw || oh != nh) Send(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(nw, nh));
}

}  // namespace

// The client area: the presented frame with GDI drawing over it.
class ClientWidget : public QWidget {
public:
    ClientWidget(QWidget *parent, HWND h) : QWidget(parent), hwnd(h) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setFocusPolicy(Qt::NoFocus);
        setMouseTracking(true);  // WM_MOUSEMOVE comes with or without a button held
    }
    HWND hwnd;

protected:
    void mousePressEvent(QMouseEvent *e) override { MouseInput(hwnd, e, MousePress); }
    void mouseReleaseEvent(QMouseEvent *e) override { MouseInput(hwnd, e, MouseRelease); }
    void mouseDoubleClickEvent(QMouseEvent *e) override { MouseInput(hwnd, e, MouseDoubleClick); }
    void mouseMoveEvent(QMouseEvent *e) override { MouseInput(hwnd, e, MouseMove); }
    void wheelEvent(QWheelEvent *e) override { WheelInput(hwnd, e); }

    void paintEvent(QPaintEvent *e) override {
        Window *w = FindWindowRec(hwnd);
        QPainter p(this);
        if (!w) {
            p.fillRect(rect(), Qt::black);
            return;
        }
        Compose(p, *w, size());
        // An exposure from the window system asks the program to repaint.
        // Qt delivers its own repaints as spontaneous events too; only one
        // that the program did not ask for (a window uncovered, say) needs
        // WM_PAINT. Otherwise each frame shown from a WM_PAINT would queue
        // another WM_PAINT.
        if (e->spontaneous() && !Harness() && !w->ownRepaint) w->paintPending = true;
        w->ownRepaint = false;
    }
};

class TopWidget : public QWidget {
public:
    explicit TopWidget(HWND h) : QWidget(nullptr), hwnd(h) {
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_KeyCompression, false);
    }
    HWND hwnd;

protected:
    bool event(QEvent *e) override {
        switch (e->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            // Every key (Tab included) belongs to the program, never to focus moves.
            Key(static_cast<QKeyEvent *>(e), e->type() == QEvent::KeyPress);
            return true;
        default:
            return QWidget::event(e);
        }
    }
    bool focusNextPrevChild(bool) override { return false; }

    void dragEnterEvent(QDragEnterEvent *e) override { OfferDrop(e); }
    void dragMoveEvent(QDragMoveEvent *e) override { OfferDrop(e); }
    void dropEvent(QDropEvent *e) override {
        Window *w = FindWindowRec(hwnd);
        std::vector<std::string> files;
        if (!w || !DropWanted(*w, e->mimeData(), &files)) {
            e->ignore();
            return;
        }
        e->acceptProposedAction();
        QPoint at = w->client ? w->client->mapFrom(this, e->position().toPoint()) : e->position().toPoint();
        bool inClient = w->client && w->client->rect().contains(at);
        QueueDrop(hwnd, files, POINT{at.x(), at.y()}, inClient);
    }

    void resizeEvent(QResizeEvent *e) override {
        QWidget::resizeEvent(e);
        Window *w = FindWindowRec(hwnd);
        // Only the window system's own resizes are the user's; the ones Qt
        // sends while we show or place the widget carry sizes of before.
        if (!e->spontaneous() || !w || Harness() || w->minimised || !Resizable(*w) || !isVisible()) return;
        int menu = w->bar && w->menu ? MenuBarHeight() : 0;
        QSize client(width(), height() - menu);
        bool maximised = (windowState() & Qt::WindowMaximized) != 0;
        if (client == ClientSize(*w) && maximised == w->maximised) return;  // our own placement
        UserResized(hwnd, client, maximised);
    }

    void closeEvent(QCloseEvent *e) override {
        if (closing) return;  // our own close from DestroyWindow
        e->ignore();
        QueueInput(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    }

    void moveEvent(QMoveEvent *) override {
        Window *w = FindWindowRec(hwnd);
        if (!w || Harness() || w->minimised || !isVisible()) return;
        RECT client = ClientScreenRect(*w);
        QPoint inner = geometry().topLeft();
        int menu = w->bar && w->menu ? MenuBarHeight() : 0;
        int dx = inner.x() - client.left, dy = inner.y() + menu - client.top;
        if (dx == 0 && dy == 0) return;
        // The user (or the window manager) moved the window.
        OffsetRect(&w->frame, dx, dy);
        RECT now = ClientScreenRect(*w);
        QueueInput(hwnd, WM_MOVE, 0, MAKELPARAM(now.left, now.top));
    }

    void changeEvent(QEvent *e) override {
        QWidget::changeEvent(e);
        if (e->type() != QEvent::WindowStateChange || Harness()) return;
        Window *w = FindWindowRec(hwnd);
        if (!w) return;
        bool min = (windowState() & Qt::WindowMinimized) != 0;
        if (!min && !w->fullScreen) w->maximised = (windowState() & Qt::WindowMaximized) != 0;
        if (min && !w->minimised) QueueInput(hwnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
        if (!min && w->minimised) QueueInput(hwnd, WM_SYSCOMMAND, SC_RESTORE, 0);
    }

public:
    bool closing = false;

private:
    void OfferDrop(QDragMoveEvent *e) {
        Window *w = FindWindowRec(hwnd);
        // The cursor shows the refusal of anything but what the window takes.
        if (w && DropWanted(*w, e->mimeData(), nullptr))
            e->acceptProposedAction();
        else
            e->ignore();
    }

    void Key(QKeyEvent *e, bool down) {
        if (!down && e->isAutoRepeat()) return;  // Windows repeats only key-down
        int vk = VirtualKey(e);
        if (!vk) return;
        bool alt = (e->modifiers() & Qt::AltModifier) != 0 || (vk == VK_MENU && down);
        bool sys = alt || vk == VK_F10;
        LPARAM lParam = 1 | ((LPARAM)(e->nativeScanCode() & 0xFF) << 16);
        if (alt) lParam |= 1 << 29;
        if (!down || e->isAutoRepeat()) lParam |= 1 << 30;
        if (!down) lParam |= (LPARAM)1u << 31;
        UINT msg = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
        unsigned mods = ((e->modifiers() & Qt::ShiftModifier) ? 1u : 0u) | ((e->modifiers() & Qt::ControlModifier) ? 2u : 0u);
        QueueInput(hwnd, msg, (WPARAM)vk, lParam, mods);
    }
};

Window *FindWindowRec(HWND hwnd) {
    auto it = W().windows.find(hwnd);
    return it == W().windows.end() ? nullptr : it->second.get();
}

std::vector<HWND> AllWindows() { return W().order; }

HWND ActiveWindow() {
    // The newest visible window, else the newest window.
    for (auto it = W().order.rbegin(); it != W().order.rend(); ++it)
        if (FindWindowRec(*it)->visible) return *it;
    return W().order.empty() ? nullptr : W().order.back();
}

int MenuBarHeight() {
    static int measured = 0;
    if (Harness() || !QApplication::instance()) return kHarnessMenu;
    if (!measured) {
        QMenuBar bar;
        bar.addMenu("&System");
        measured = bar.sizeHint().height();
        if (measured <= 0) measured = kHarnessMenu;
    }
    return measured;
}

RECT ClientScreenRect(const Window &w) {
    int b = w.fullScreen ? 0 : BorderOf(w.style);
    int c = w.fullScreen ? 0 : CaptionOf(w.style);
    // In full screen the bar lies over the picture when it shows at all.
    int m = w.menu && !w.fullScreen ? MenuBarHeight() : 0;
    RECT r = {w.frame.left + b, w.frame.top + b + c + m, w.frame.right - b, w.frame.bottom - b};
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
}

QSize ClientSize(const Window &w) {
    RECT r = ClientScreenRect(w);
    return QSize(r.right - r.left, r.bottom - r.top);
}

// The window icon from a registered icon's images.
static QIcon IconFor(HICON icon) {
    QIcon out;
    const std::vector<PlatformIconPixels> *images = IconImages(icon);
    if (!images || !EnsureApp()) return out;
    for (const PlatformIconPixels &img : *images) {
        QImage image(reinterpret_cast<const uchar *>(img.argb.data()), img.width, img.height, img.width * 4,
                     QImage::Format_ARGB32);
        out.addPixmap(QPixmap::fromImage(image.copy()));
    }
    return out;
}

static void ApplySizeLimits(Window &w);

// Places the widgets as the model says.
static void ApplyGeometry(Window &w) {
    QSize cs = ClientSize(w);
    int m = w.menu && w.bar && !w.fullScreen ? MenuBarHeight() : 0;
    if (w.gdi.size() != cs) {
        w.gdi = QImage(cs.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
        w.gdi.fill(Qt::transparent);
    }
    if (!w.top) return;
    RECT client = ClientScreenRect(w);
    if (w.bar) {
        w.bar->setVisible(w.menu != nullptr && (!w.fullScreen || w.barShown));
        w.bar->setGeometry(0, 0, cs.width(), MenuBarHeight());
        w.bar->raise();
    }
    w.client->setGeometry(0, m, cs.width(), cs.height());
    if (w.minimised) return;
    ApplySizeLimits(w);
    if (!w.maximised) w.top->setGeometry(client.left, client.top - m, cs.width(), cs.height() + m);
}

// The sizes the window manager may give the widget: the program's limits
// for a window the user sizes, else exactly the client size.
static void ApplySizeLimits(Window &w) {
    QSize cs = ClientSize(w);
    int m = w.menu && w.bar && !w.fullScreen ? MenuBarHeight() : 0;
    if (Resizable(w) && !w.pinned) {
        // The program's limits, asked as Windows asks them, in frame sizes.
        const SIZE screenSize = PlatformScreenSize();
        QSize screen((int)screenSize.cx, (int)screenSize.cy);
        int b = BorderOf(w.style), c = CaptionOf(w.style);
        MINMAXINFO info = {};
        info.ptMaxSize = POINT{screen.width() + 2 * b, screen.height() + 2 * b};
        info.ptMaxPosition = POINT{-b, -b};
        info.ptMinTrackSize = POINT{2 * b + 1, 2 * b + c + m + 1};
        info.ptMaxTrackSize = POINT{screen.width() + 2 * b, screen.height() + 2 * b + c + m};
        Send(w.handle, WM_GETMINMAXINFO, 0, (LPARAM)&info);
        // The frame less border and caption is the widget: bar and client.
        QSize low(info.ptMinTrackSize.x - 2 * b, info.ptMinTrackSize.y - 2 * b - c);
        QSize high(info.ptMaxTrackSize.x - 2 * b, info.ptMaxTrackSize.y - 2 * b - c);
        w.top->setMinimumSize(low.expandedTo(QSize(1, 1)));
        w.top->setMaximumSize(high.expandedTo(low).expandedTo(QSize(1, 1)));
    } else {
        w.top->setFixedSize(cs.width(), cs.height() + m);
    }
}

void UserResized(HWND hwnd, QSize client, bool maximised) {
    Window *w = FindWindowRec(hwnd);
    if (!w || w->fullScreen || w->minimised) return;
    int b = BorderOf(w->style), c = CaptionOf(w->style);
    int m = w->menu ? MenuBarHeight() : 0;
    int width = client.width() > 0 ? client.width() : 0, height = client.height() > 0 ? client.height() : 0;
    w->maximised = maximised;
    w->frame.right = w->frame.left + width + 2 * b;
    w->frame.bottom = w->frame.top + height + 2 * b + c + m;
    // Only what lies inside the widget: the window manager placed the widget.
    QSize cs = ClientSize(*w);
    if (w->gdi.size() != cs.expandedTo(QSize(1, 1))) {
        w->gdi = QImage(cs.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
        w->gdi.fill(Qt::transparent);
        w->gdiDrawn = false;
    }
    int bar = w->menu && w->bar ? MenuBarHeight() : 0;
    if (w->bar) w->bar->setGeometry(0, 0, cs.width(), bar);
    if (w->client) w->client->setGeometry(0, bar, cs.width(), cs.height());
    w->paintPending = true;
    QueueInputReplacing(hwnd, WM_SIZE, maximised ? SIZE_MAXIMIZED : SIZE_RESTORED, MAKELPARAM(cs.width(), cs.height()));
}

void ReturnFocusFromBar(Window &w) {
    if (!w.top) return;
    if (w.bar) w.bar->setActiveAction(nullptr);
    // The bar drops its keyboard mode when it loses the focus.
    if (w.bar && w.bar->hasFocus()) w.bar->clearFocus();
    if (Real()) w.top->activateWindow();
    w.top->setFocus(Qt::OtherFocusReason);
}

void ApplyDropTarget(Window &w) {
    if (w.top) w.top->setAcceptDrops(w.acceptFiles);
}

void ChangeFrame(HWND hwnd, const RECT &frame) {
    Window *w = FindWindowRec(hwnd);
    if (!w) return;
    RECT before = ClientScreenRect(*w);
    w->frame = frame;
    ApplyGeometry(*w);
    SendMoveAndSize(hwnd, before, ClientScreenRect(*w));
}

void Relayout(HWND hwnd, const RECT &clientBefore) {
    Window *w = FindWindowRec(hwnd);
    if (!w) return;
    ApplyGeometry(*w);
    SendMoveAndSize(hwnd, clientBefore, ClientScreenRect(*w));
}

void Compose(QPainter &p, const Window &w, const QSize &size) {
    p.fillRect(QRect(QPoint(0, 0), size), Qt::black);
    if (!w.picture.isNull()) {
        if (w.scale) {
            QSize fit = w.picture.size().scaled(size, Qt::KeepAspectRatio);
            QRect r(QPoint((size.width() - fit.width()) / 2, (size.height() - fit.height()) / 2), fit);
            p.drawImage(r, w.picture);
        } else {
            p.drawImage(w.target.topLeft(), w.picture);
        }
    }
    if (!w.gdi.isNull()) p.drawImage(0, 0, w.gdi);
}

void UpdateClient(Window &w) {
    if (!w.client || !Real()) return;
    w.ownRepaint = true;
    w.client->update();
}

void ApplyTitle(Window &w) {
    if (w.top) w.top->setWindowTitle(plat::PlainTitle(w.title.c_str()));
}

void ApplyCursor() {
    QCursor cursor(Qt::ArrowCursor);
    if (W().cursorCounter < 0) {
        cursor = QCursor(Qt::BlankCursor);
    } else if (W().cursor == LoadCursorA(NULL, IDC_WAIT)) {
        cursor = QCursor(Qt::WaitCursor);
    }
    for (auto &entry : W().windows)
        if (entry.second->client) entry.second->client->setCursor(cursor);
}

static void DeleteWidgets(Window &w, bool now) {
    if (!w.top) return;
    w.top->closing = true;
    w.top->hide();
    if (now)
        delete w.top;
    else
        w.top->deleteLater();
    w.top = nullptr;
    w.client = nullptr;
    w.bar = nullptr;
    w.actions.clear();
}

void ResetWindows() {
    Windows &ws = W();
    for (auto &entry : ws.windows) DeleteWidgets(*entry.second, true);
    ws.windows.clear();
    ws.order.clear();
    ws.classes.clear();
    ws.cursorCounter = 0;
    ws.cursor = nullptr;
}

void ShowFullScreenBar(Window &w, bool show) {
    if (!w.fullScreen || !w.menu) show = false;
    if (w.barShown == show) return;
    w.barShown = show;
    if (w.bar) {
        w.bar->setVisible(show || (w.menu && !w.fullScreen));
        w.bar->raise();
    }
}

void MenuLoopClosed(HWND hwnd) {
    Window *w = FindWindowRec(hwnd);
    if (!w || !w->fullScreen) return;
    bool pointerOnBar = w->bar && Real() && w->bar->isVisible() && w->bar->rect().contains(w->bar->mapFromGlobal(QCursor::pos()));
    if (!pointerOnBar) ShowFullScreenBar(*w, false);
}

namespace {

// Full screen: the pointer at the top edge of the screen brings the menu
// bar; leaving it (with no menu open) takes it away.
class BarEdgeWatch : public QObject {
public:
    BarEdgeWatch(QObject *parent, HWND h) : QObject(parent), hwnd(h) {}

protected:
    bool eventFilter(QObject *object, QEvent *e) override {
        Window *w = FindWindowRec(hwnd);
        if (!w || !w->fullScreen) return false;
        if (e->type() == QEvent::MouseMove && object == w->client) {
            int y = static_cast<QMouseEvent *>(e)->position().toPoint().y();
            if (y <= 1)
                ShowFullScreenBar(*w, true);
            else if (w->barShown && !w->menuLoopOpen && y >= MenuBarHeight())
                ShowFullScreenBar(*w, false);
        } else if (e->type() == QEvent::Leave && object == w->bar && !w->menuLoopOpen &&
                   !QApplication::activePopupWidget()) {
            QPoint at = w->bar->mapFromGlobal(QCursor::pos());
            if (at.y() >= w->bar->height()) ShowFullScreenBar(*w, false);
        }
        return false;
    }

private:
    HWND hwnd;
};

// The top-level item whose mnemonic is `letter`, or null.
QAction *BarItemFor(QMenuBar *bar, int letter) {
    for (QAction *a : bar->actions()) {
        QString text = a->text();
        int amp = text.indexOf('&');
        if (amp >= 0 && amp + 1 < text.size() && text[amp + 1].toUpper().unicode() == (char16_t)letter) return a;
    }
    return nullptr;
}

// Opens a popup of the bar with its first usable item selected, as Windows
// does for F10 and Alt+letter.
void OpenBarItem(QMenuBar *bar, QAction *item) {
    bar->setActiveAction(item);
    if (QMenu *popup = item->menu())
        for (QAction *a : popup->actions())
            if (!a->isSeparator() && a->isEnabled()) {
                popup->setActiveAction(a);
                break;
            }
}

}  // namespace

}  // namespace plat

using plat::Window;
using plat::FindWindowRec;

BOOL OffsetRect(LPRECT r, int dx, int dy) {
    if (!r) return FALSE;
    r->left += dx;
    r->right += dx;
    r->top += dy;
    r->bottom += dy;
    return TRUE;
}

ATOM RegisterClassA(const WNDCLASSA *wc) {
    if (!wc || !wc->lpszClassName || !wc->lpfnWndProc || IS_INTRESOURCE(wc->lpszClassName)) return 0;
    if (HarnessShouldFail("RegisterClassA", nullptr)) return 0;
    auto &classes = plat::W().classes;
    for (const auto &c : classes)
        if (strcasecmp(c.name.c_str(), wc->lpszClassName) == 0) return 0;  // exists already
    plat::ClassRec rec{*wc, wc->lpszClassName};
    rec.wc.lpszClassName = nullptr;  // the caller's text need not live on
    rec.wc.lpszMenuName = nullptr;
    classes.push_back(rec);
    return ++plat::W().nextAtom;
}

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    if (!className || IS_INTRESOURCE(className)) return NULL;
    if (HarnessShouldFail("CreateWindowExA", nullptr)) return NULL;
    const plat::ClassRec *cls = nullptr;
    for (const auto &c : plat::W().classes)
        if (strcasecmp(c.name.c_str(), className) == 0) cls = &c;
    if (!cls) return NULL;
    if (menu && !plat::MenuExists(menu)) return NULL;
    plat::EnsureApp();

    auto owned = std::make_unique<Window>();
    Window &w = *owned;
    HWND h = (HWND)(plat::W().nextHandle += 0x10);
    w.handle = h;
    w.proc = cls->wc.lpfnWndProc;
    w.style = style;
    w.exStyle = exStyle;
    w.title = windowName ? windowName : "";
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
    plat::W().windows[h] = std::move(owned);
    plat::W().order.push_back(h);

    if (QApplication::instance()) {
        w.top = new plat::TopWidget(h);
        w.top->setWindowFlags(plat::FlagsFor(style, false));
        w.top->setWindowTitle(plat::PlainTitle(w.title.c_str()));
        if (w.icon) w.top->setWindowIcon(plat::IconFor(w.icon));
        w.client = new plat::ClientWidget(w.top, h);
        w.bar = new QMenuBar(w.top);
        w.bar->setNativeMenuBar(false);
        w.bar->setFocusPolicy(Qt::NoFocus);
        w.bar->hide();
        auto *edge = new plat::BarEdgeWatch(w.top, h);
        w.client->setMouseTracking(true);
        w.client->installEventFilter(edge);
        w.bar->installEventFilter(edge);
        plat::ApplyCursor();
    }
    if (w.menu) plat::RebuildMenuBar(w);
    plat::ApplyGeometry(w);

    RECT client = plat::ClientScreenRect(w);
    CREATESTRUCTA cs = {param, instance, menu, parent, height, width, y, x, (LONG)style, windowName, className, exStyle};
    if (plat::Send(h, WM_NCCREATE, 0, (LPARAM)&cs) == 0 && FindWindowRec(h)) {
        // A window procedure that refuses WM_NCCREATE refuses the window; the
        // default procedure accepts it.
    }
    if (!FindWindowRec(h)) return NULL;
    if (plat::Send(h, WM_CREATE, 0, (LPARAM)&cs) == -1) {
        DestroyWindow(h);
        return NULL;
    }
    if (!FindWindowRec(h)) return NULL;
    plat::Send(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right - client.left, client.bottom - client.top));
    plat::Send(h, WM_MOVE, 0, MAKELPARAM(client.left, client.top));
    if (!FindWindowRec(h)) return NULL;
    if (style & WS_VISIBLE) ShowWindow(h, SW_SHOW);
    return h;
}

LRESULT DefWindowProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    (void)lParam;
    Window *w = FindWindowRec(hwnd);
    if (!w) return 0;
    switch (message) {
    case WM_NCCREATE: return TRUE;
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_PAINT: w->paintPending = false; return 0;
    case WM_ERASEBKGND: return 1;
    case WM_SYSKEYDOWN:
        if (wParam == VK_F4 && (lParam & (1 << 29))) plat::Send(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        // Alt+letter opens a popup of the bar; in full screen the bar is
        // hidden, so it shows first (the window's own bar takes the key).
        if (w->fullScreen && w->bar && w->menu && (lParam & (1 << 29)) &&
            ((wParam >= 'A' && wParam <= 'Z') || (wParam >= '0' && wParam <= '9'))) {
            if (QAction *item = plat::BarItemFor(w->bar, (int)wParam)) {
                plat::ShowFullScreenBar(*w, true);
                if (plat::Real()) plat::OpenBarItem(w->bar, item);
            }
        }
        return 0;
    case WM_SYSKEYUP:
        // F10 opens the menu bar from the keyboard.
        if (wParam == VK_F10) plat::Send(hwnd, WM_SYSCOMMAND, SC_KEYMENU, 0);
        return 0;
    case WM_SYSCOMMAND:
        switch (wParam & 0xFFF0) {
        case SC_CLOSE: plat::Send(hwnd, WM_CLOSE, 0, 0); return 0;
        case SC_MINIMIZE: ShowWindow(hwnd, SW_MINIMIZE); return 0;
        case SC_RESTORE: ShowWindow(hwnd, SW_RESTORE); return 0;
        case SC_SCREENSAVE: plat::ScreenSaverAllowed(); return 0;
        case SC_KEYMENU:
            if (w->bar && w->menu && !w->bar->actions().isEmpty()) {
                plat::ShowFullScreenBar(*w, true);
                // As on Windows, the first item of the opened popup is selected.
                if (plat::Real()) plat::OpenBarItem(w->bar, w->bar->actions().first());
            }
            return 0;
        default: return 0;
        }
    default: return 0;
    }
}

BOOL DestroyWindow(HWND hwnd) {
    Window *w = FindWindowRec(hwnd);
    if (!w) return FALSE;
    if (HarnessShouldFail("DestroyWindow", nullptr)) return FALSE;
    if (w->top) w->top->hide();
    w->visible = false;
    plat::Send(hwnd, WM_DESTROY, 0, 0);
    plat::Send(hwnd, WM_NCDESTROY, 0, 0);
    w = FindWindowRec(hwnd);
    if (!w) return TRUE;
    // Windows destroys the menu attached to a window with it.
    HMENU menu = w->menu;
    plat::DeleteWidgets(*w, plat::Harness());
    plat::DropMessagesFor(hwnd);
    auto &order = plat::W().order;
    for (auto it = order.begin(); it != order.end(); ++it)
        if (*it == hwnd) {
            order.erase(it);
            break;
        }
    plat::W().windows.erase(hwnd);
    if (menu) DestroyMenu(menu);
    return TRUE;
}

BOOL IsWindow(HWND hwnd) { return FindWindowRec(hwnd) ? TRUE : FALSE; }

BOOL ShowWindow(HWND hwnd, int cmdShow) {
    Window *w = FindWindowRec(hwnd);
    if (!w) return FALSE;
    BOOL wasVisible = w->visible ? TRUE : FALSE;
    bool real = plat::Real() && w->top;
    switch (cmdShow) {
    case SW_HIDE:
        w->visible = false;
        if (real) w->top->hide();
        return wasVisible;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE:
        w->visible = true;
        if (!w->minimised) {
            w->minimised = true;
            if (real && !w->top->isMinimized()) w->top->showMinimized();
            plat::Send(hwnd, WM_SIZE, SIZE_MINIMIZED, 0);
        }
        return wasVisible;
    default: {
        bool wasMin = w->minimised;
        w->visible = true;
        w->minimised = false;
        if (real) {
            if (w->fullScreen)
                w->top->showFullScreen();
            else if (wasMin || !w->top->isVisible())
                w->top->showNormal();
            plat::ApplyGeometry(*w);
            w->top->raise();
            w->top->activateWindow();
            w->top->setFocus();
        }
        if (!wasVisible || wasMin) w->paintPending = true;
        if (wasMin) {
            QSize cs = plat::ClientSize(*w);
            plat::Send(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(cs.width(), cs.height()));
        }
        return wasVisible;
    }
    }
}

BOOL UpdateWindow(HWND hwnd) {
    Window *w = FindWindowRec(hwnd);
    if (!w) return FALSE;
    if (w->paintPending && w->visible && !w->minimised) plat::Send(hwnd, WM_PAINT, 0, 0);
    return TRUE;
}

BOOL InvalidateRect(HWND hwnd, const RECT *, BOOL) {
    Window *w = FindWindowRec(hwnd);
    if (!w) return FALSE;
    w->paintPending = true;
    return TRUE;
}

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    Window *w = FindWindowRec(hwnd);
    if (!w) return FALSE;
    if (HarnessShouldFail("SetWindowPos", nullptr)) return FALSE;
    RECT f = w->frame;
    if (!(flags & SWP_NOMOVE)) OffsetRect(&f, x - f.left, y - f.top);
    if (!(flags & SWP_NOSIZE)) {
        f.right = f.left + (cx > 0 ? cx : 0);
        f.bottom = f.top + (cy > 0 ? cy : 0);
        // A size the program gives ends the window manager's maximised state.
        if (w->maximised && (f.right - f.left != w->frame.right - w->frame.left ||
                             f.bottom - f.top != w->frame.bottom - w->frame.top)) {
            w->maximised = false;
            if (w->top && plat::Real() && !w->fullScreen) w->top->showNormal();
        }
    }
    plat::ChangeFrame(hwnd, f);
    w = FindWindowRec(hwnd);
    if (!w) return TRUE;
    if (w->top && plat::Real() && !(flags & SWP_NOZORDER)) {
        bool top = insertAfter == HWND_TOPMOST;
        if (top != ((w->top->windowFlags() & Qt::WindowStaysOnTopHint) != 0) && insertAfter != HWND_TOP) {
            w->top->setWindowFlag(Qt::WindowStaysOnTopHint, top);
            if (w->visible) w->top->show();
        }
    }
    if (flags & SWP_SHOWWINDOW) ShowWindow(hwnd, SW_SHOW);
    if (flags & SWP_HIDEWINDOW) ShowWindow(hwnd, SW_HIDE);
    return TRUE;
}

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
    Window *w = FindWindowRec(hwnd);
    if (!w || !rect) return FALSE;
    *rect = w->frame;
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, LPRECT rect) {
    Window *w = FindWindowRec(hwnd);
    if (!w || !rect) return FALSE;
    QSize cs = w->minimised ? QSize(0, 0) : plat::ClientSize(*w);
    *rect = RECT{0, 0, cs.width(), cs.height()};
    return TRUE;
}

BOOL ClientToScreen(HWND hwnd, LPPOINT point) {
    Window *w = FindWindowRec(hwnd);
    if (!w || !point) return FALSE;
    RECT c = plat::ClientScreenRect(*w);
    point->x += c.left;
    point->y += c.top;
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT point) {
    Window *w = FindWindowRec(hwnd);
    if (!w || !point) return FALSE;
    RECT c = plat::ClientScreenRect(*w);
    point->x -= c.left;
    point->y -= c.top;
    return TRUE;
}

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

HWND SetFocus(HWND hwnd) {
    HWND before = plat::ActiveWindow();
    Window *w = FindWindowRec(hwnd);
    if (w && w->top && plat::Real()) w->top->setFocus();
    return before;
}

BOOL SetForegroundWindow(HWND hwnd) {
    Window *w = FindWindowRec(hwnd);
    if (!w) return FALSE;
    if (w->top && plat::Real()) {
        w->top->raise();
        w->top->activateWindow();
    }
    return TRUE;
}

BOOL IsIconic(HWND hwnd) {
    Window *w = FindWindowRec(hwnd);
    return w && w->minimised ? TRUE : FALSE;
}

// --- cursor ------------------------------------------------------------------------

int ShowCursor(BOOL show) {
    plat::W().cursorCounter += show ? 1 : -1;
    plat::ApplyCursor();
    return plat::W().cursorCounter;
}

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
    plat::ApplyCursor();
    return before;
}

// --- the seam with DirectDraw and the harness ----------------------------------------------

QWidget *PlatformWindowWidget(HWND hwnd) {
    Window *w = FindWindowRec(hwnd);
    return w ? w->client : nullptr;
}

QImage plat::WrapPixels(const PlatformPixelView &pixels) {
    if (!pixels.bits || pixels.width <= 0 || pixels.height <= 0) return QImage();
    QImage::Format format = QImage::Format_RGB32;  // bytes B, G, R, X
    switch (pixels.kind) {
    case PlatformPixels::Indexed8: format = QImage::Format_Indexed8; break;
    case PlatformPixels::RGB555: format = QImage::Format_RGB555; break;
    case PlatformPixels::RGB565: format = QImage::Format_RGB16; break;
    case PlatformPixels::BGR24: format = QImage::Format_BGR888; break;  // bytes B, G, R
    case PlatformPixels::XRGB32: break;
    }
    QImage image(pixels.bits, pixels.width, pixels.height, pixels.pitch, format);
    if (format == QImage::Format_Indexed8) {
        QList<QRgb> colours(256);
        for (int i = 0; i < 256; ++i) colours[i] = 0xFF000000u | PlatformPalette332(i);
        image.setColorTable(colours);
    }
    return image;
}

void PlatformShowFrame(HWND hwnd, const PlatformPixelView &pixels, const RECT &target, bool scaleToFit) {
    Window *w = FindWindowRec(hwnd);
    if (!w) return;
    const QImage frame = plat::WrapPixels(pixels);
    const QRect clientTarget(target.left, target.top, target.right - target.left, target.bottom - target.top);
    // A copy: the caller's image is surface memory that changes next frame.
    // Kept in the surface's format (the painter converts when it shows it)
    // and in the same buffer from frame to frame.
    if (w->picture.size() == frame.size() && w->picture.format() == frame.format() && !frame.isNull()) {
        int bytes = (int)(frame.width() * frame.depth() + 7) / 8;
        for (int y = 0; y < frame.height(); ++y) memcpy(w->picture.scanLine(y), frame.constScanLine(y), (size_t)bytes);
    } else {
        w->picture = frame.copy();
    }
    w->target = clientTarget;
    w->scale = scaleToFit;
    // The blit covers what GDI drew there before, as on one screen.
    if (w->gdiDrawn && !w->gdi.isNull()) {
        QPainter p(&w->gdi);
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.fillRect(scaleToFit ? w->gdi.rect() : clientTarget, Qt::transparent);
        w->gdiDrawn = false;
    }
    plat::UpdateClient(*w);
}

void PlatformSetFullScreen(HWND hwnd, bool on, int modeWidth, int modeHeight) {
    (void)modeWidth;
    (void)modeHeight;
    Window *w = FindWindowRec(hwnd);
    if (!w || w->fullScreen == on) return;
    RECT before = plat::ClientScreenRect(*w);
    const SIZE screenSize = PlatformScreenSize();
    const QSize screen(screenSize.cx, screenSize.cy);
    // Full screen starts with the bar hidden, over the picture when it shows.
    w->barShown = false;
    if (on) {
        w->savedFrame = w->frame;
        w->fullScreen = true;
        w->frame = RECT{0, 0, screen.width(), screen.height()};
    } else {
        w->fullScreen = false;
        w->maximised = false;
        w->frame = w->savedFrame;
        // The window manager may put back the size it saw before full
        // screen; held at the window's size until it has settled, as Win32
        // puts the window exactly where the program asks.
        if (w->top && plat::Real()) {
            w->pinned = true;
            QTimer::singleShot(1500, w->top, [hwnd] {
                Window *again = FindWindowRec(hwnd);
                if (!again || !again->pinned) return;
                again->pinned = false;
                if (again->top && !again->minimised) plat::ApplySizeLimits(*again);
            });
        }
    }
    if (w->top && plat::Real()) {
        bool shown = w->visible && !w->minimised;
        // A maximised window would stay maximised (framed, below the top
        // edge) in full screen: it goes back to a plain window first.
        if (on && (w->top->windowState() & Qt::WindowMaximized)) {
            w->maximised = false;
            w->top->setWindowState(w->top->windowState() & ~Qt::WindowMaximized);
        }
        w->top->setWindowFlags(plat::FlagsFor(w->style, on));
        if (shown) {
            if (on)
                w->top->showFullScreen();
            else
                w->top->showNormal();
        }
    }
    plat::ApplyGeometry(*w);
    w->paintPending = true;
    plat::SendMoveAndSize(hwnd, before, plat::ClientScreenRect(*w));
}

bool PlatformIsFullScreen(HWND hwnd) {
    Window *w = FindWindowRec(hwnd);
    return w && w->fullScreen;
}

void HarnessResizeWindow(HWND hwnd, int clientWidth, int clientHeight, bool maximised) {
    plat::UserResized(hwnd, QSize(clientWidth, clientHeight), maximised);
}

bool HarnessWindowShown(HWND hwnd) {
    Window *w = FindWindowRec(hwnd);
    return w && w->visible;
}

bool HarnessMenuBarShown(HWND hwnd) {
    Window *w = FindWindowRec(hwnd);
    return w && w->menu && (!w->fullScreen || w->barShown);
}

bool HarnessWindowMinimised(HWND hwnd) {
    Window *w = FindWindowRec(hwnd);
    return w && w->minimised;
}

RECT HarnessWindowFrame(HWND hwnd) {
    RECT r = {0, 0, 0, 0};
    GetWindowRect(hwnd, &r);
    return r;
}

int HarnessCursorCounter() { return plat::W().cursorCounter; }
HCURSOR HarnessCurrentCursor() { return plat::W().cursor; }

QImage HarnessWindowPicture(HWND hwnd) {
    Window *w = FindWindowRec(hwnd);
    if (!w) return QImage();
    QSize cs = plat::ClientSize(*w);
    QImage out(cs.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    QPainter p(&out);
    plat::Compose(p, *w, cs);
    p.end();
    return out;
}

PlatformPixelView HarnessPixelsOf(QImage &image) {
    PlatformPixels kind = PlatformPixels::XRGB32;
    switch (image.format()) {
    case QImage::Format_Indexed8: kind = PlatformPixels::Indexed8; break;
    case QImage::Format_RGB555: kind = PlatformPixels::RGB555; break;
    case QImage::Format_RGB16: kind = PlatformPixels::RGB565; break;
    case QImage::Format_BGR888: kind = PlatformPixels::BGR24; break;
    default: break;
    }
    return PlatformPixelView{image.bits(), int(image.bytesPerLine()), image.width(), image.height(), kind};
}

WNDPROC PlatformWindowProc(HWND hwnd) {
    Window *w = FindWindowRec(hwnd);
    return w ? w->proc : nullptr;
}

HWND PlatformWindowToPaint(HWND hwnd) {
    for (HWND h : plat::AllWindows()) {
        Window *w = FindWindowRec(h);
        if (w && w->paintPending && w->visible && !w->minimised && (!hwnd || hwnd == h)) return h;
    }
    return nullptr;
}
