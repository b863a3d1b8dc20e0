// Holds off the screen saver and display power-down while a window of the
// program is shown and not minimised, as Windows lets a program refuse
// SC_SCREENSAVE and SC_MONITORPOWER: on X11 through the screen-saver
// extension's suspend (which stops the DPMS timers too), and, where a
// session bus is there, through the desktop's org.freedesktop.ScreenSaver
// inhibition, or on Wayland the desktop portal's. When the X server reports that its saver started anyway, the
// window is sent SC_SCREENSAVE; a window procedure that does not pass it on
// to DefWindowProcA refuses it, and the saver is switched off again.
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>

#include "platform/qt/state.h"

// The X headers come last: their macros (Bool, Status, None) clash with Qt's.
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace {

struct Saver {
    bool held = false;       // what the program asks for now
    bool xHeld = false;      // XScreenSaverSuspend(True) is in force
    bool xWatching = false;  // saver notifications selected
    int xEventBase = -1;
    bool busAsked = false;  // an Inhibit call is out or answered
    bool busHeld = false;   // the cookie below is valid
    uint busCookie = 0;
    bool allowed = false;  // DefWindowProcA saw SC_SCREENSAVE
};

Saver &S() {
    static Saver s;
    return s;
}

Display *XDisplay() {
    if (!plat::OnScreen()) return nullptr;
    auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->display() : nullptr;
}

// The shown window that would be in front: the newest one not minimised.
HWND FrontWindow() {
    std::vector<HWND> all = plat::AllWindows();
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        plat::Window *w = plat::FindWindowRec(*it);
        if (w && w->visible && !w->minimised) return *it;
    }
    return nullptr;
}

// Asks the window whether the saver may run; true when it passed the
// request on to DefWindowProcA.
bool WindowAllowsSaver(HWND hwnd) {
    S().allowed = false;
    plat::Send(hwnd, WM_SYSCOMMAND, SC_SCREENSAVE, 0);
    return S().allowed;
}

class SaverWatch : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override {
        if (type != "xcb_generic_event_t" || S().xEventBase < 0) return false;
        const unsigned char *e = static_cast<const unsigned char *>(message);
        // ScreenSaverNotify: byte 1 is the state, byte 17 says whether it was forced.
        if ((e[0] & 0x7F) != S().xEventBase + ScreenSaverNotify || e[1] != ScreenSaverOn) return false;
        HWND front = FrontWindow();
        if (front && !WindowAllowsSaver(front) && !e[17]) {
            if (Display *d = XDisplay()) {
                XForceScreenSaver(d, ScreenSaverReset);
                XFlush(d);
            }
        }
        return false;
    }
};

void WatchX(Display *d) {
    if (S().xWatching) return;
    S().xWatching = true;
    int eventBase = 0, errorBase = 0;
    if (!XScreenSaverQueryExtension(d, &eventBase, &errorBase)) return;
    S().xEventBase = eventBase;
    XScreenSaverSelectInput(d, DefaultRootWindow(d), ScreenSaverNotifyMask);
    static SaverWatch watch;
    qApp->installNativeEventFilter(&watch);
}

void HoldX(bool hold) {
    Display *d = XDisplay();
    if (!d) return;
    WatchX(d);
    // Only a server that has the extension is asked (Xlib complains on
    // standard error about any call to one that lacks it).
    if (S().xEventBase < 0 || S().xHeld == hold) return;
    int major = 0, minor = 0;
    // Suspending came with version 1.1 of the extension.
    if (!XScreenSaverQueryVersion(d, &major, &minor) || major < 1 || (major == 1 && minor < 1)) return;
    XScreenSaverSuspend(d, hold ? True : False);
    XFlush(d);
    S().xHeld = hold;
}

// Only a bus the session already has: asking for one where there is none
// could start a bus daemon of its own.
bool SessionBusExists() {
    const char *address = getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return true;
    const char *runtime = getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    struct stat st;
    std::string socket = std::string(runtime) + "/bus";
    return stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

QDBusMessage SaverCall(const char *method) {
    return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.ScreenSaver"),
                                          QStringLiteral("/org/freedesktop/ScreenSaver"),
                                          QStringLiteral("org.freedesktop.ScreenSaver"), QString::fromLatin1(method));
}

void ReleaseBus() {
    if (!S().busHeld) return;
    QDBusMessage call = SaverCall("UnInhibit");
    call << S().busCookie;
    QDBusConnection::sessionBus().call(call, QDBus::NoBlock);
    S().busHeld = false;
}

void HoldBus(bool hold) {
    if (!plat::OnScreen()) return;
    if (!hold) {
        S().busAsked = false;
        ReleaseBus();
        return;
    }
    if (S().busAsked || S().busHeld || !SessionBusExists()) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    S().busAsked = true;
    QDBusMessage call = SaverCall("Inhibit");
    call << QStringLiteral("kelmar") << QStringLiteral("Showing a model");
    // Never wait for the desktop: the answer comes back through the loop.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), qApp);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [](QDBusPendingCallWatcher *w) {
        QDBusPendingReply<uint> reply = *w;
        w->deleteLater();
        if (reply.isError()) return;  // no screen-saver service on this bus
        S().busCookie = reply.value();
        S().busHeld = true;
        // Released while the answer was on its way.
        if (!S().busAsked) ReleaseBus();
    });
}

// Without X11 (on Wayland) the desktop portal holds off idleness: an
// Inhibit request whose handle, closed, releases it.
QString gPortalRequest;     // the handle of the request in force
bool gPortalAsked = false;  // an Inhibit call is out or answered

void ReleasePortal() {
    if (gPortalRequest.isEmpty()) return;
    QDBusMessage close =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"), gPortalRequest,
                                       QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Close"));
    QDBusConnection::sessionBus().call(close, QDBus::NoBlock);
    gPortalRequest.clear();
}

void HoldPortal(bool hold) {
    if (!plat::OnScreen() || XDisplay()) return;
    if (!hold) {
        gPortalAsked = false;
        ReleasePortal();
        return;
    }
    if (gPortalAsked || !gPortalRequest.isEmpty() || !SessionBusExists()) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    gPortalAsked = true;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Inhibit"), QStringLiteral("Inhibit"));
    QVariantMap options;
    options.insert(QStringLiteral("reason"), QStringLiteral("Showing a model"));
    // No parent window handle; 8 is "idle".
    call << QString() << uint(8) << options;
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), qApp);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [](QDBusPendingCallWatcher *w) {
        QDBusPendingReply<QDBusObjectPath> reply = *w;
        w->deleteLater();
        if (reply.isError()) return;  // no portal on this bus
        gPortalRequest = reply.value().path();
        if (!gPortalAsked) ReleasePortal();
    });
}

}  // namespace

namespace plat {

void UpdateScreenSaver() {
    bool want = FrontWindow() != nullptr;
    if (want == S().held) return;
    S().held = want;
    HoldX(want);
    HoldBus(want);
    HoldPortal(want);
}

void ScreenSaverAllowed() { S().allowed = true; }

void ResetScreenSaver() {
    HoldX(false);
    HoldBus(false);
    HoldPortal(false);
    S().held = false;
}

bool ScreenSaverHeld() { return S().held; }

bool ScreenSaverStarts() {
    HWND front = FrontWindow();
    return !front || WindowAllowsSaver(front);
}

}  // namespace plat
