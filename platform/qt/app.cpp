// Start-up of the Qt half: the application object, the backend for the
// window-system-free half (message boxes, window titles), the screen, and
// the Qt side of the test harness (an offscreen application, screen
// settings, reset).
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

#include <QApplication>
#include <QFont>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "platform/backend.h"
#include "platform/harness/harness.h"
#include "platform/platform.h"
#include "platform/qt/state.h"

namespace {

struct Screen {
    int width = 1280;
    int height = 1024;
    int bits = 16;
};

Screen &HarnessScreen() {
    static Screen s;
    return s;
}

BOOL BackendSetWindowText(HWND hwnd, LPCSTR text) {
    plat::Window *w = plat::FindWindowRec(hwnd);
    if (!w) return FALSE;
    w->title = text ? text : "";
    plat::ApplyTitle(*w);
    return TRUE;
}

int BackendMessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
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
    HarnessScreen() = Screen();
}

// Windows tells every top-level window when the program gains or loses the
// focus; Qt tells the application.
void WatchActivation() {
    static bool watching = false;
    if (watching || !qApp) return;
    watching = true;
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, [](Qt::ApplicationState state) {
        static int last = -1;
        if (plat::Harness()) return;
        int active = state == Qt::ApplicationActive ? 1 : 0;
        if (active == last) return;
        last = active;
        for (HWND h : plat::AllWindows()) plat::QueueInput(h, WM_ACTIVATEAPP, (WPARAM)active, 0);
    });
}

void CreateApplication(int *argc, char **argv) {
    static int fallbackArgc = 1;
    static char name[] = "kelmar";
    static char *fallbackArgv[] = {name, nullptr};
    if (!argc || !argv) {
        argc = &fallbackArgc;
        argv = fallbackArgv;
    }
    new QApplication(*argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    // Windows' usual faces, drawn with the metric-compatible Liberation fonts.
    QFont::insertSubstitution("Arial", "Liberation Sans");
    QFont::insertSubstitution("Times New Roman", "Liberation Serif");
    QFont::insertSubstitution("Courier New", "Liberation Mono");
    WatchActivation();
}

void HarnessEnableQt(bool on) {
    if (on) plat::EnsureApp();
}

const PlatformBackend kBackend = {BackendMessageBox, BackendSetWindowText, plat::QtMessageBeep, HarnessEnableQt};

// Installed as soon as the Qt half is linked in.
const bool kInstalled = [] {
    PlatformInstallBackend(&kBackend);
    HarnessAddResetHook(ResetQtHalf);
    return true;
}();

// Can an X display be opened? Qt aborts the process when it cannot, so ask
// libxcb first (it is there whenever Qt's xcb plugin is).
bool XDisplayOpens() {
    void *lib = dlopen("libxcb.so.1", RTLD_LAZY | RTLD_LOCAL);
    if (!lib) return true;  // let Qt try and report
    using Connect = void *(*)(const char *, int *);
    using HasError = int (*)(void *);
    using Disconnect = void (*)(void *);
    auto connect = (Connect)dlsym(lib, "xcb_connect");
    auto hasError = (HasError)dlsym(lib, "xcb_connection_has_error");
    auto disconnect = (Disconnect)dlsym(lib, "xcb_disconnect");
    bool ok = true;
    if (connect && hasError && disconnect) {
        void *c = connect(nullptr, nullptr);
        ok = c && hasError(c) == 0;
        if (c) disconnect(c);
    }
    dlclose(lib);
    return ok;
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

bool Harness() { return HarnessActive(); }

bool EnsureApp() {
    (void)kInstalled;
    if (QApplication::instance()) return true;
    if (!HarnessActive()) return false;
    // The harness never opens a window: Qt's offscreen platform, set only here.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    CreateApplication(nullptr, nullptr);
    return true;
}

}  // namespace plat

int PlatformInit(int *argc, char **argv) {
    (void)kInstalled;
    if (QApplication::instance()) {
        WatchActivation();
        return 1;
    }
    const char *platform = getenv("QT_QPA_PLATFORM");
    bool chosen = platform && *platform;
    const char *display = getenv("DISPLAY");
    const char *wayland = getenv("WAYLAND_DISPLAY");
    if (!chosen) {
        if ((!display || !*display) && (!wayland || !*wayland)) {
            fprintf(stderr, "kelmar: no display found: set DISPLAY (or QT_QPA_PLATFORM) to run the viewer\n");
            return 0;
        }
        if (display && *display && !XDisplayOpens()) {
            if (!wayland || !*wayland) {
                fprintf(stderr, "kelmar: cannot open the display \"%s\"\n", display);
                return 0;
            }
        } else if (display && *display) {
            setenv("QT_QPA_PLATFORM", "xcb", 0);
        }
    } else if (!strncmp(platform, "xcb", 3) && !XDisplayOpens()) {
        fprintf(stderr, "kelmar: cannot open the display \"%s\"\n", display ? display : "");
        return 0;
    }
    CreateApplication(argc, argv);
    return 1;
}

HINSTANCE PlatformInstance() { return (HINSTANCE)(uintptr_t)0x00400000; }

// --- screen ---------------------------------------------------------------------

int PlatformScreenBitsPerPixel() {
    if (HarnessActive() || !QGuiApplication::primaryScreen()) return HarnessScreen().bits;
    int depth = QGuiApplication::primaryScreen()->depth();
    return depth == 32 ? 24 : depth;  // a 32-bit visual has 24 colour bits
}

SIZE PlatformScreenSize() {
    if (HarnessActive() || !QGuiApplication::primaryScreen())
        return SIZE{HarnessScreen().width, HarnessScreen().height};
    const QSize size = QGuiApplication::primaryScreen()->geometry().size();
    return SIZE{size.width(), size.height()};
}

int PlatformScreenRefreshRate() {
    if (plat::Harness() || !QGuiApplication::primaryScreen()) return 60;
    const double rate = QGuiApplication::primaryScreen()->refreshRate();
    return rate >= 1.0 && rate < 10000.0 ? (int)(rate + 0.5) : 0;
}

int GetSystemMetrics(int index) {
    const SIZE s = PlatformScreenSize();
    switch (index) {
    case SM_CXSCREEN: return s.cx;
    case SM_CYSCREEN: return s.cy;
    default: return 0;
    }
}

void HarnessSetScreen(int width, int height, int bitsPerPixel) {
    HarnessScreen() = Screen{width, height, bitsPerPixel};
}
