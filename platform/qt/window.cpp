// Top-level windows over QtWidgets. The window's frame rectangle is the
// Win32 model's (win32/window.cpp); the Qt widget is placed so that its
// client area has exactly the client size the program asked for, whatever
// decoration the window manager adds.
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>

#include <math.h>
#include <string.h>

#include "platform/backend.h"
#include "platform/qt/state.h"

namespace plat {

// The menu bar's height where windows never reach a screen (real windows
// measure their bar).
enum { kHiddenMenuBar = 19 };

namespace {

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
        // The picture is in device pixels: drawn one to one, never scaled.
        const double r = Ratio();
        if (r != 1.0) p.scale(1.0 / r, 1.0 / r);
        Compose(p, *w, ToModel(size()));
        // An exposure from the window system asks the program to repaint.
        // Qt delivers its own repaints as spontaneous events too; only one
        // that the program did not ask for (a window uncovered, say) needs
        // WM_PAINT. Otherwise each frame shown from a WM_PAINT would queue
        // another WM_PAINT.
        if (e->spontaneous() && OnScreen() && !w->ownRepaint) w->paintPending = true;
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
        default: return QWidget::event(e);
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
        QueueDrop(hwnd, files, POINT{ToModel(at.x()), ToModel(at.y())}, inClient);
    }

    void resizeEvent(QResizeEvent *e) override {
        QWidget::resizeEvent(e);
        Window *w = FindWindowRec(hwnd);
        // Only the window system's own resizes are the user's; the ones Qt
        // sends while we show or place the widget carry sizes of before.
        if (!e->spontaneous() || !w || !OnScreen() || w->minimised || !Resizable(*w) || !isVisible()) return;
        int menu = w->bar && w->menu ? MenuBarHeight() : 0;
        QSize client(ToModel(width()), ToModel(height()) - menu);
        bool maximised = (windowState() & Qt::WindowMaximized) != 0;
        if (client == ClientSize(*w) && maximised == w->maximised) return;  // our own placement
        UserResized(hwnd, SIZE{client.width(), client.height()}, maximised);
    }

    void closeEvent(QCloseEvent *e) override {
        if (closing) return;  // our own close from DestroyWindow
        e->ignore();
        QueueInput(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    }

    void moveEvent(QMoveEvent *) override {
        Window *w = FindWindowRec(hwnd);
        if (!w || !OnScreen() || w->minimised || !isVisible()) return;
        RECT client = ClientScreenRect(*w);
        QPoint inner = ToModel(geometry().topLeft());
        int menu = w->bar && w->menu ? MenuBarHeight() : 0;
        int dx = inner.x() - client.left, dy = inner.y() + menu - client.top;
        if (dx == 0 && dy == 0) return;
        // The user (or the window manager) moved the window.
        UserMoved(hwnd, dx, dy);
    }

    void changeEvent(QEvent *e) override {
        QWidget::changeEvent(e);
        if (e->type() != QEvent::WindowStateChange || !OnScreen()) return;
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
        unsigned mods =
            ((e->modifiers() & Qt::ShiftModifier) ? 1u : 0u) | ((e->modifiers() & Qt::ControlModifier) ? 2u : 0u);
        QueueInput(hwnd, msg, (WPARAM)vk, lParam, mods);
    }
};

namespace {

// The bar measured before any window had one (the frame size is asked for
// before the window is made): the next window takes it as its own, so no
// bar is made only to be measured.
QPointer<QMenuBar> spareBar;

QMenuBar *NewMenuBar(QWidget *parent) {
    auto *bar = new QMenuBar(parent);
    bar->setNativeMenuBar(false);
    bar->setFocusPolicy(Qt::NoFocus);
    bar->hide();
    return bar;
}

// The spare bar for a new window, or a new bar.
QMenuBar *TakeMenuBar(QWidget *parent) {
    QMenuBar *bar = spareBar;
    spareBar = nullptr;
    if (!bar) return NewMenuBar(parent);
    bar->setParent(parent);
    bar->hide();
    return bar;
}

}  // namespace

double Ratio() {
    if (!OnScreen() || !QGuiApplication::primaryScreen()) return 1.0;
    const double r = QGuiApplication::primaryScreen()->devicePixelRatio();
    return r > 0.0 ? r : 1.0;
}
int ToModel(int qt) { return (int)std::lround(qt * Ratio()); }
int ToQt(int model) { return (int)std::lround(model / Ratio()); }
QSize ToModel(const QSize &s) { return QSize(ToModel(s.width()), ToModel(s.height())); }
QPoint ToModel(const QPoint &p) { return QPoint(ToModel(p.x()), ToModel(p.y())); }

// The bar's height as the widget has it.
static int QtBarHeight() {
    static int measured = 0;
    if (!OnScreen()) return kHiddenMenuBar;
    if (!measured) {
        // One item's height: every menu title is one line of the bar's font.
        QMenuBar *bar = spareBar ? spareBar.data() : (spareBar = NewMenuBar(nullptr)).data();
        QMenu *item = bar->addMenu("&System");
        measured = bar->sizeHint().height();
        delete item;
        if (measured <= 0) measured = kHiddenMenuBar;
    }
    return measured;
}

int MenuBarHeight() { return OnScreen() ? ToModel(QtBarHeight()) : kHiddenMenuBar; }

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

// A resized window's layer goes: what GDI drew on it is gone, and the next
// drawing makes one of the new size.
static void DropGdiLayer(Window &w) {
    w.gdi = QImage();
    w.gdiDrawn = false;
}

QImage *GdiLayer(Window &w) {
    if (w.gdi.isNull()) {
        w.gdi = QImage(ClientSize(w).expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
        if (w.gdi.isNull()) return nullptr;
        w.gdi.fill(Qt::transparent);
    }
    return &w.gdi;
}

// Places the widgets as the model says.
static void ApplyGeometry(Window &w) {
    QSize model = ClientSize(w);
    if (!w.gdi.isNull() && w.gdi.size() != model.expandedTo(QSize(1, 1))) DropGdiLayer(w);
    if (!w.top) return;
    // The model counts device pixels, the widgets Qt's.
    const QSize cs(ToQt(model.width()), ToQt(model.height()));
    int m = w.menu && w.bar && !w.fullScreen ? QtBarHeight() : 0;
    RECT client = ClientScreenRect(w);
    if (w.bar) {
        w.bar->setVisible(w.menu != nullptr && (!w.fullScreen || w.barShown));
        w.bar->setGeometry(0, 0, cs.width(), QtBarHeight());
        w.bar->raise();
    }
    w.client->setGeometry(0, m, cs.width(), cs.height());
    if (w.minimised) return;
    ApplySizeLimits(w);
    // In full screen the window manager places the window.
    if (!w.maximised && !(w.fullScreen && OnScreen()))
        w.top->setGeometry(ToQt(client.left), ToQt(client.top) - m, cs.width(), cs.height() + m);
}

// The sizes the window manager may give the widget: the program's limits
// for a window the user sizes, else exactly the client size.
static void ApplySizeLimits(Window &w) {
    QSize model = ClientSize(w);
    const QSize cs(ToQt(model.width()), ToQt(model.height()));
    int m = w.menu && w.bar && !w.fullScreen ? QtBarHeight() : 0;
    SIZE low, high;
    if (w.fullScreen && OnScreen()) {
        // Fixed sizes would keep the window manager from covering the screen.
        w.top->setMinimumSize(0, 0);
        w.top->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else if (TrackLimits(w, &low, &high)) {
        QSize lo(ToQt(int(low.cx)), ToQt(int(low.cy))), hi(ToQt(int(high.cx)), ToQt(int(high.cy)));
        w.top->setMinimumSize(lo.expandedTo(QSize(1, 1)));
        w.top->setMaximumSize(hi.expandedTo(lo).expandedTo(QSize(1, 1)));
    } else {
        w.top->setFixedSize(cs.width(), cs.height() + m);
    }
}

// Lays out what lies inside the widget after the user resized it (the
// window manager placed the widget itself).
static void LayOutInside(Window &w) {
    QSize cs = ClientSize(w);
    if (!w.gdi.isNull() && w.gdi.size() != cs.expandedTo(QSize(1, 1))) DropGdiLayer(w);
    int bar = w.menu && w.bar ? QtBarHeight() : 0;
    const QSize qs(ToQt(cs.width()), ToQt(cs.height()));
    if (w.bar) w.bar->setGeometry(0, 0, qs.width(), bar);
    if (w.client) w.client->setGeometry(0, bar, qs.width(), qs.height());
}

void ReturnFocusFromBar(Window &w) {
    if (!w.top) return;
    if (w.bar) w.bar->setActiveAction(nullptr);
    // The bar drops its keyboard mode when it loses the focus.
    if (w.bar && w.bar->hasFocus()) w.bar->clearFocus();
    if (OnScreen()) w.top->activateWindow();
    w.top->setFocus(Qt::OtherFocusReason);
}

void ApplyDropTarget(Window &w) {
    if (w.top) w.top->setAcceptDrops(w.acceptFiles);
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
    if (!w.client || !OnScreen()) return;
    w.ownRepaint = true;
    w.client->update();
}

void ApplyTitle(Window &w) {
    if (w.top) w.top->setWindowTitle(plat::PlainTitle(w.title.c_str()));
}

void ApplyCursor() {
    QCursor cursor(Qt::ArrowCursor);
    if (CursorCounter() < 0) {
        cursor = QCursor(Qt::BlankCursor);
    } else if (CurrentCursor() == LoadCursorA(NULL, IDC_WAIT)) {
        cursor = QCursor(Qt::WaitCursor);
    }
    for (HWND h : AllWindows())
        if (Window *w = FindWindowRec(h); w && w->client) w->client->setCursor(cursor);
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
    bool pointerOnBar =
        w->bar && OnScreen() && w->bar->isVisible() && w->bar->rect().contains(w->bar->mapFromGlobal(QCursor::pos()));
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
            else if (w->barShown && !w->menuLoopOpen && y >= QtBarHeight())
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

using plat::FindWindowRec;
using plat::Window;

// --- the backend's side of the window model ---------------------------------------

PlatformWindow *PlatformNewWindow() { return new Window; }

void PlatformWindowCreated(PlatformWindow &record) {
    Window &w = static_cast<Window &>(record);
    plat::EnsureApp();
    if (QApplication::instance()) {
        HWND h = w.handle;
        w.top = new plat::TopWidget(h);
        w.top->setWindowFlags(plat::FlagsFor(w.style, false));
        w.top->setWindowTitle(plat::PlainTitle(w.title.c_str()));
        if (w.icon) w.top->setWindowIcon(plat::IconFor(w.icon));
        w.client = new plat::ClientWidget(w.top, h);
        w.bar = plat::TakeMenuBar(w.top);
        auto *edge = new plat::BarEdgeWatch(w.top, h);
        w.client->setMouseTracking(true);
        w.client->installEventFilter(edge);
        w.bar->installEventFilter(edge);
        plat::ApplyCursor();
    }
    if (w.menu) plat::RebuildMenuBar(w);
    plat::ApplyGeometry(w);
}

void PlatformPlaceWindow(PlatformWindow &w) { plat::ApplyGeometry(static_cast<Window &>(w)); }

void PlatformWindowResized(PlatformWindow &w) { plat::LayOutInside(static_cast<Window &>(w)); }

void PlatformShowWindow(PlatformWindow &record, PlatformShow how, bool wasMinimised) {
    Window &w = static_cast<Window &>(record);
    if (!plat::OnScreen() || !w.top) return;
    switch (how) {
    case PlatformShow::Hide: w.top->hide(); return;
    case PlatformShow::Minimise:
        if (!w.top->isMinimized()) w.top->showMinimized();
        return;
    case PlatformShow::Maximise:
        if (w.fullScreen) return;
        w.top->showMaximized();
        w.top->raise();
        w.top->activateWindow();
        w.top->setFocus();
        return;
    case PlatformShow::Show:
        if (w.fullScreen)
            w.top->showFullScreen();
        else if (wasMinimised || !w.top->isVisible())
            w.top->showNormal();
        plat::ApplyGeometry(w);
        w.top->raise();
        w.top->activateWindow();
        w.top->setFocus();
        return;
    }
}

void PlatformWindowClosing(PlatformWindow &record) {
    Window &w = static_cast<Window &>(record);
    if (w.top) w.top->hide();
}

void PlatformRemoveWidgets(PlatformWindow &w, bool now) {
    // Widgets that were never shown have no window manager to wait for.
    plat::DeleteWidgets(static_cast<Window &>(w), now || !PlatformCurrentBackend().windowsReachScreen);
}

void PlatformEndMaximised(PlatformWindow &record) {
    Window &w = static_cast<Window &>(record);
    if (w.top && plat::OnScreen() && !w.fullScreen) w.top->showNormal();
}

void PlatformSetTopmost(PlatformWindow &record, bool topmost) {
    Window &w = static_cast<Window &>(record);
    if (!w.top || !plat::OnScreen()) return;
    if (topmost != ((w.top->windowFlags() & Qt::WindowStaysOnTopHint) != 0)) {
        w.top->setWindowFlag(Qt::WindowStaysOnTopHint, topmost);
        if (w.visible) w.top->show();
    }
}

void PlatformFocusWindow(PlatformWindow &record) {
    Window &w = static_cast<Window &>(record);
    if (w.top && plat::OnScreen()) w.top->setFocus();
}

void PlatformRaiseWindow(PlatformWindow &record) {
    Window &w = static_cast<Window &>(record);
    if (w.top && plat::OnScreen()) {
        w.top->raise();
        w.top->activateWindow();
    }
}

void PlatformFullScreenChanged(PlatformWindow &record) {
    Window &w = static_cast<Window &>(record);
    if (!w.top || !plat::OnScreen()) return;
    const bool on = w.fullScreen;
    const HWND hwnd = w.handle;
    // X11 window managers keep a window maximised under full screen and give
    // it back so. Elsewhere (Wayland's xdg-shell) a window comes back plain,
    // at the size it had: asking for maximised there while the compositor
    // still holds the full-screen size ends the connection.
    const bool keepsMaximised = QGuiApplication::platformName() == QLatin1String("xcb");
    const bool toMaximised = !on && w.maximisedBefore && keepsMaximised;
    if (!on && toMaximised) {
        // Back to the maximised window it was, as the window manager keeps it.
        w.maximised = true;
    } else if (!on) {
        // The window manager may put back the size it saw before full
        // screen; held at the window's size until it has settled, as Win32
        // puts the window exactly where the program asks.
        w.pinned = true;
        QTimer::singleShot(1500, w.top, [hwnd] {
            Window *again = FindWindowRec(hwnd);
            if (!again || !again->pinned) return;
            again->pinned = false;
            if (again->top && !again->minimised) plat::ApplySizeLimits(*again);
        });
    }
    bool shown = w.visible && !w.minimised;
    // A maximised window leaves full screen maximised again.
    if (on) {
        w.maximisedBefore = (w.top->windowState() & Qt::WindowMaximized) != 0;
        w.maximised = false;
        if (w.maximisedBefore && !keepsMaximised) w.top->setWindowState(w.top->windowState() & ~Qt::WindowMaximized);
    }
    // The window manager's own full screen (_NET_WM_STATE_FULLSCREEN): it
    // takes the frame away and puts it back. Changing the window's flags
    // instead would make a new native window, whose state the window
    // manager may then take for the old one's (a window left undecorated at
    // 0,0 and still marked full screen).
    if (shown) {
        if (on)
            w.top->showFullScreen();
        else if (toMaximised)
            w.top->showMaximized();
        else
            w.top->showNormal();
    }
    if (!on) w.maximisedBefore = false;
}

void PlatformOpenMenuBar(PlatformWindow &record, int letter) {
    Window &w = static_cast<Window &>(record);
    if (!w.bar || !w.menu) return;
    QAction *item = nullptr;
    if (letter)
        item = plat::BarItemFor(w.bar, letter);
    else if (!w.bar->actions().isEmpty())
        item = w.bar->actions().first();
    if (!item) return;
    plat::ShowFullScreenBar(w, true);
    if (plat::OnScreen()) plat::OpenBarItem(w.bar, item);
}

void PlatformCursorChanged() { plat::ApplyCursor(); }

// --- the seam with DirectDraw and the tests ----------------------------------------------

QWidget *plat::WindowWidget(HWND hwnd) {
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
        // The fixed 3-3-2 palette, made once and shared by every frame.
        static const QList<QRgb> colours = [] {
            QList<QRgb> table(256);
            for (int i = 0; i < 256; ++i) table[i] = 0xFF000000u | PlatformPalette332(i);
            return table;
        }();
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
