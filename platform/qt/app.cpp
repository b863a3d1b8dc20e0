// Start-up of the Qt half: the application object, the backend table
// (message boxes, window titles, the common dialogs, the screen, waiting
// for input), and what a peer backend whose windows never reach a screen
// asks of it (an offscreen application, the reset of the Qt half).
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include <QApplication>
#include <QFont>
#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QScreen>
#include <QWidget>

#include <thread>

#include "platform/backend.h"
#include "platform/platform.h"
#include "platform/qt/probe.h"
#include "platform/qt/state.h"

namespace {

BOOL BackendSetWindowText(HWND hwnd, LPCSTR text) {
    plat::Window *w = plat::FindWindowRec(hwnd);
    if (!w) return FALSE;
    w->title = text ? text : "";
    plat::ApplyTitle(*w);
    return TRUE;
}

int BackendMessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    PlatformPrintBoxLine(caption, text);
    int answer = plat::QtMessageBox(owner, text, caption, type);
    if (answer >= 0) return answer;
    // No application: the line MessageBoxA wrote on standard error is all.
    return (type & 0xF) == MB_YESNO ? IDYES : IDOK;
}

void ResetQtHalf() {
    plat::ResetWindows();
    plat::ResetMessages();
    plat::ResetMenus();
    plat::ResetGdi();
    plat::ResetDialogs();
    plat::ResetScreenSaver();
}

BOOL BackendGetOpenFileName(LPOPENFILENAMEA ofn) {
    std::string path;
    if (!PlatformRunOpenDialog(*ofn, &path)) return FALSE;
    return PlatformDeliverFileName(ofn, path);
}

BOOL BackendChooseColour(LPCHOOSECOLORA cc) {
    COLORREF chosen = 0;
    if (!PlatformRunColourDialog(*cc, &chosen)) return FALSE;
    cc->rgbResult = chosen;
    return TRUE;
}

int BackendScreenBits() {
    if (!QGuiApplication::primaryScreen()) return PlatformConsoleBackend().screenBitsPerPixel();
    int depth = QGuiApplication::primaryScreen()->depth();
    return depth == 32 ? 24 : depth;  // a 32-bit visual has 24 colour bits
}

SIZE BackendScreenSize() {
    if (!QGuiApplication::primaryScreen()) return PlatformConsoleBackend().screenSize();
    // In device pixels, as the window model counts.
    const QSize size = plat::ToModel(QGuiApplication::primaryScreen()->geometry().size());
    return SIZE{size.width(), size.height()};
}

int BackendRefreshRate() {
    if (!QGuiApplication::primaryScreen()) return PlatformConsoleBackend().screenRefreshRate();
    const double rate = QGuiApplication::primaryScreen()->refreshRate();
    return rate >= 1.0 && rate < 10000.0 ? (int)(rate + 0.5) : 0;
}

// Windows tells every top-level window when the program gains or loses the
// focus; Qt tells the application.
void WatchActivation() {
    static bool watching = false;
    if (watching || !qApp) return;
    watching = true;
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, [](Qt::ApplicationState state) {
        static int last = -1;
        if (!plat::OnScreen()) return;
        int active = state == Qt::ApplicationActive ? 1 : 0;
        if (active == last) return;
        last = active;
        for (HWND h : plat::AllWindows()) plat::QueueInput(h, WM_ACTIVATEAPP, (WPARAM)active, 0);
    });
}

// A style's standard icon read from its image files only when it is first
// drawn. Reading an image file by name has Qt load every image format
// plugin it has (tens of milliseconds); a menu bar asks for its overflow
// button's icon when it is made, and that button rarely shows.
class DeferredIcon : public QIconEngine {
public:
    DeferredIcon(QStyle *style, QStyle::StandardPixmap which) : style(style), which(which) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override {
        Icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override {
        return Icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        return Icon().pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override {
        return Icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return Icon().availableSizes(mode, state);
    }
    bool isNull() override { return false; }
    QString key() const override { return QStringLiteral("kelmar.deferred"); }
    QIconEngine *clone() const override { return new DeferredIcon(*this); }

private:
    const QIcon &Icon() {
        if (!read && style) icon = style->standardIcon(which);
        read = true;
        return icon;
    }
    QPointer<QStyle> style;
    QStyle::StandardPixmap which;
    QIcon icon;
    bool read = false;
};

// The platform's own style, with the menu bar's overflow icon deferred.
class ApplicationStyle : public QProxyStyle {
public:
    QIcon standardIcon(StandardPixmap which, const QStyleOption *option, const QWidget *widget) const override {
        if (which == SP_ToolBarHorizontalExtensionButton && !option) return QIcon(new DeferredIcon(baseStyle(), which));
        return QProxyStyle::standardIcon(which, option, widget);
    }
};

void CreateApplication(int *argc, char **argv) {
    static int fallbackArgc = 1;
    static char name[] = "kelmar";
    static char *fallbackArgv[] = {name, nullptr};
    if (!argc || !argv) {
        argc = &fallbackArgc;
        argv = fallbackArgv;
    }
    // fontconfig reads its configuration and font caches the first time a
    // font is asked for (tens of milliseconds); here it does so while Qt
    // connects to the display. Qt then finds it ready.
    std::thread fonts([] {
        if (auto init = reinterpret_cast<int (*)()>(dlsym(RTLD_DEFAULT, "FcInit"))) init();
    });
    new QApplication(*argc, argv);
    fonts.join();
    QApplication::setStyle(new ApplicationStyle);
    QApplication::setQuitOnLastWindowClosed(false);
    // Windows' usual faces, drawn with the metric-compatible Liberation fonts.
    QFont::insertSubstitution("Arial", "Liberation Sans");
    QFont::insertSubstitution("Times New Roman", "Liberation Serif");
    QFont::insertSubstitution("Courier New", "Liberation Mono");
    WatchActivation();
}

// Windows that never reach a screen still need an application for their
// widgets: Qt's offscreen platform, set only here.
void PrepareHidden() {
    if (QApplication::instance()) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    CreateApplication(nullptr, nullptr);
}

const PlatformBackend kBackend = [] {
    PlatformBackend b = PlatformConsoleBackend();
    b.messageBox = BackendMessageBox;
    b.setWindowText = BackendSetWindowText;
    b.messageBeep = plat::QtMessageBeep;
    b.getOpenFileName = BackendGetOpenFileName;
    b.chooseColour = BackendChooseColour;
    b.waitForEvents = plat::QtWaitForEvents;
    b.cursorPos = plat::QtCursorPos;
    b.screenBitsPerPixel = BackendScreenBits;
    b.screenSize = BackendScreenSize;
    b.screenRefreshRate = BackendRefreshRate;
    b.screenDpi = [] { return (int)(96.0 * plat::Ratio() + 0.5); };
    b.prepareHidden = PrepareHidden;
    return b;
}();

// Installed as soon as the Qt half is linked in.
const bool kInstalled = [] {
    PlatformInstallBackend(&kBackend);
    PlatformAddResetHook(ResetQtHalf);
    return true;
}();

// Can an X display be opened? Qt aborts the process when it cannot, so ask
// libxcb first (it is there whenever Qt's xcb plugin is).
// Picks Qt's platform before the application exists: the X display or the
// Wayland compositor the environment names, as far as its plugin is here
// and it answers. Without one that will do, one line says why (0).
bool ChoosePlatform() {
    const char *chosen = getenv("QT_QPA_PLATFORM");
    const char *display = getenv("DISPLAY");
    const char *wayland = getenv("WAYLAND_DISPLAY");
    const bool x = display && *display, w = wayland && *wayland;
    if (chosen && *chosen) {
        // One name or a list tried in order ("wayland;xcb").
        std::string list = chosen, first;
        for (size_t start = 0; start <= list.size();) {
            size_t end = list.find(';', start);
            if (end == std::string::npos) end = list.size();
            std::string name = list.substr(start, end - start);
            start = end + 1;
            const size_t colon = name.find(':');  // "xcb:option"
            const std::string plugin = name.substr(0, colon);
            if (plugin.empty()) continue;
            if (first.empty()) first = plugin;
            if (!plat::PlatformPluginInstalled(plugin.rfind("wayland", 0) == 0 ? "wayland" : plugin)) continue;
            if (plugin == "xcb" && !plat::XDisplayOpens()) continue;
            if (plugin.rfind("wayland", 0) == 0 && !plat::WaylandDisplayOpens()) continue;
            return true;
        }
        if (first == "xcb" && plat::PlatformPluginInstalled("xcb"))
            fprintf(stderr, "kelmar: cannot open the display \"%s\"\n", x ? display : "");
        else if (first.rfind("wayland", 0) == 0 && plat::PlatformPluginInstalled("wayland"))
            fprintf(stderr, "kelmar: cannot open the Wayland display \"%s\"\n", w ? wayland : "");
        else
            fprintf(stderr, "kelmar: Qt's platform plugin \"%s\" is not installed\n", first.c_str());
        return false;
    }
    if (!x && !w) {
        fprintf(stderr, "kelmar: no display found: set DISPLAY (or QT_QPA_PLATFORM) to run the viewer\n");
        return false;
    }
    const bool wOk = w && plat::PlatformPluginInstalled("wayland") && plat::WaylandDisplayOpens();
    const bool xOk = x && plat::PlatformPluginInstalled("xcb") && plat::XDisplayOpens();
    // In a Wayland session the compositor itself, as Qt would pick it; its
    // X server (XWayland) otherwise.
    const char *session = getenv("XDG_SESSION_TYPE");
    const bool waylandSession = session && strcmp(session, "wayland") == 0;
    if (wOk && (!xOk || waylandSession)) {
        setenv("QT_QPA_PLATFORM", "wayland", 1);
        return true;
    }
    if (xOk) {
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        return true;
    }
    if (w && !plat::PlatformPluginInstalled("wayland") && !x)
        fprintf(stderr,
                "kelmar: cannot use the Wayland display \"%s\": Qt's Wayland platform plugin is not installed "
                "(Debian package qt6-wayland)\n",
                wayland);
    else if (w && !x)
        fprintf(stderr, "kelmar: cannot open the Wayland display \"%s\"\n", wayland);
    else if (x && !plat::PlatformPluginInstalled("xcb"))
        fprintf(stderr, "kelmar: Qt's platform plugin \"xcb\" is not installed (Debian package qt6-qpa-plugins)\n");
    else
        fprintf(stderr, "kelmar: cannot open the display \"%s\"\n", display);
    return false;
}

}  // namespace

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELMAR_LEAK_CHECKS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KELMAR_LEAK_CHECKS 1
#endif
#ifdef KELMAR_LEAK_CHECKS
// Leak-checking builds: fontconfig (loaded by Qt with the first text drawn)
// and D-Bus (under Qt's X11 platform) keep blocks of their own to the end of
// the process; they are not ours to free. Every program that uses Qt links
// this file. Weak, so a program can give a list of its own.
extern "C" __attribute__((weak)) const char *__lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}
#endif

namespace plat {

bool OnScreen() { return PlatformCurrentBackend().windowsReachScreen && QApplication::instance(); }

bool EnsureApp() {
    (void)kInstalled;
    if (QApplication::instance()) return true;
    if (PlatformCurrentBackend().windowsReachScreen) return false;
    PlatformCurrentBackend().prepareHidden();
    return QApplication::instance() != nullptr;
}

}  // namespace plat

int PlatformInit(int *argc, char **argv) {
    (void)kInstalled;
    if (QApplication::instance()) {
        WatchActivation();
        return 1;
    }
    if (!ChoosePlatform()) return 0;
    CreateApplication(argc, argv);
    return 1;
}

HINSTANCE PlatformInstance() { return (HINSTANCE)(uintptr_t)0x00400000; }

// --- screen ---------------------------------------------------------------------

int GetSystemMetrics(int index) {
    const SIZE s = PlatformScreenSize();
    switch (index) {
    case SM_CXSCREEN: return s.cx;
    case SM_CYSCREEN: return s.cy;
    default: return 0;
    }
}
