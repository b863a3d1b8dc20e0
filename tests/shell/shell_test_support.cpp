/*
 * Counts calls to the application hooks in the global App, records the messages that reach a test
 * window, searches the harness logs, and builds and tears down the shell's state for each test.
 * SetUp clears App, the recordings and ZYLFE; OpenWindow, OpenDirectDraw and Start then stack,
 * each running the one before it. Tests read their results from App, ZYLFE and the harness logs.
 * TearDown releases surfaces and DirectDraw while the window still exists and resets the harness
 * last.
 */
#include "shell_test_support.h"

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>

TestApplication App;
char *pCmdLine = nullptr;

// --- the six application hooks ------------------------------------------------

void InitApplication(void) { ++App.initApplication; }

void ApplicationWndProc(HWND, UINT, WPARAM, LPARAM) {}

int InitView(uint32_t width, uint32_t height) {
    ++App.initView;
    App.viewWidth = width;
    App.viewHeight = height;
    return 1;
}

int RenderScene(void) {
    ++App.renderScene;
    for (const std::string &text : App.textsPerFrame) ZYLFEAddText(text.c_str(), 5, 5);
    if (App.renderCallsLibrary) {
        App.lastAddressResult = ZYLFERenderCallback(&ZYLFE.RenderAddressBlock);
        // The end callback runs only when the address callback returned 0; otherwise lastEndResult
        // becomes -1 to show it was not called.
        App.lastEndResult = App.lastAddressResult == 0 ? ZYLFEEndOfRenderCallback() : -1;
    }
    return App.renderResult;
}

void ReleaseView(void) { ++App.releaseView; }

void QuitApplication(void) { ++App.quitApplication; }

// --- helpers -----------------------------------------------------------------------

int LogIndex(const std::string &line) {
    const auto &log = HarnessDebugLog();
    for (size_t i = 0; i < log.size(); ++i)
        if (log[i] == line) return (int)i;
    return -1;
}

int LogCount(const std::string &line) {
    int n = 0;
    for (const std::string &l : HarnessDebugLog()) n += l == line;
    return n;
}

bool DDCalled(const std::string &prefix) {
    for (const std::string &l : HarnessDirectDrawCalls())
        if (l.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
}

std::vector<HarnessMode> CardModes() {
    std::vector<HarnessMode> modes;
    const DWORD sizes[][2] = {{320, 200}, {320, 240}, {512, 384},  {640, 400},
                              {640, 480}, {800, 600}, {1024, 768}, {1280, 1024}};
    // Depth varies fastest, so 320x200 at 8, 16, 24 and 32 bits comes first; the list has 8 x 4 =
    // 32 modes.
    for (const auto &s : sizes)
        for (DWORD bpp : {8u, 16u, 24u, 32u}) modes.push_back({s[0], s[1], bpp});
    return modes;
}

static LRESULT TestWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    App.dispatched.push_back(message);
    if (message == WM_SIZE || message == WM_MOVE) {
        ++App.resizes;
        // bIgnoreResize is read while the message is being handled, so the count shows the flag as
        // it stood during the shell's own window calls, not after them.
        App.unignoredResizes += ZYLFE.bIgnoreResize ? 0 : 1;
    }
    if (message == WM_TEST_RESUME) {
        ZYLFE.bPaused = 0;
        return 0;
    }
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// Every DirectDraw set-up writes zylhw.ini: keep it in a settings folder of
// this process, away from the user's and from other tests running alongside.
static void UsePrivateSettingsFolder() {
    // Doubles as the "already done" mark, since SetUp runs many times in a process. It is
    // constructed before atexit registers the handler, so it still exists when the handler reads
    // it.
    static std::string folder;
    if (!folder.empty()) return;
    folder = (std::filesystem::temp_directory_path() / ("kelmar-shell-settings-" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(folder);
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    });
}

void ShellTest::SetUp() {
    UsePrivateSettingsFolder();
    HarnessEnable(true);
    HarnessSetDisplayModes(CardModes());
    App = TestApplication();
    ResetRecording();
    // Zeroing drops handles and pointers without releasing them, so TearDown must run before SetUp
    // is called again on a case that opened anything.
    memset(&ZYLFE, 0, sizeof ZYLFE);
    ZYLFEInitDefaults();
}

void ShellTest::TearDown() {
    ReleaseAll();
    if (ZYLFE.hAccel) DestroyAcceleratorTable(ZYLFE.hAccel);
    if (ZYLFE.hWnd && IsWindow(ZYLFE.hWnd)) DestroyWindow(ZYLFE.hWnd);
    if (ZYLFE.hFont) DeleteObject(ZYLFE.hFont);
    // Table tests call TearDown after each case and the framework calls it once more at the end; a
    // stale handle would be deleted twice.
    ZYLFE.hFont = nullptr;
    HarnessReset();
}

void ShellTest::Screen(int width, int height, int bpp) { HarnessSetScreen(width, height, bpp); }

void ShellTest::OpenWindow() {
    ZYLFE.dwWindowStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    ZYLFE.nScreenWidth = (uint32_t)GetSystemMetrics(SM_CXSCREEN);
    ZYLFE.nScreenHeight = (uint32_t)GetSystemMetrics(SM_CYSCREEN);
    HDC dc = GetDC(nullptr);
    ZYLFE.nDesktopBpp = (uint32_t)GetDeviceCaps(dc, BITSPIXEL);
    ReleaseDC(nullptr, dc);

    WNDCLASSA wc;
    memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = TestWndProc;
    wc.lpszClassName = "ShellTestClass";
    RegisterClassA(&wc);
    ZYLFE.hWnd =
        CreateWindowExA(0, "ShellTestClass", ZYLFE.szCaption, ZYLFE.dwWindowStyle, 0, 0, (int)ZYLFE.nWindowWidth + 16,
                        (int)ZYLFE.nWindowHeight + 48, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(ZYLFE.hWnd, nullptr);
    if (!ZYLFE.hFont)
        ZYLFE.hFont = CreateFontA(20, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                                  CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, VARIABLE_PITCH, "Arial");
}

void ShellTest::OpenDirectDraw() {
    OPEN_WINDOW();
    ASSERT_EQ(ZYLFEInitDirectDrawForZYL(), 1);
}

void ShellTest::Start() {
    OPEN_DIRECTDRAW();
    // bFullScreen is read only now because DirectDraw set-up can itself switch to full screen when
    // window memory is short.
    int ok = ZYLFE.bFullScreen ? ZYLFEInitFullScreen() : ZYLFEInitWindow();
    ASSERT_EQ(ok, 1);
}

void ShellTest::ReleaseAll() {
    ZYLFEReleaseSurfaces();
    if (ZYLFE.lpDD) {
        ZYLFE.lpDD->Release();
        // Cleared so that a second ReleaseAll, from a test and then TearDown, does not release the
        // object again.
        ZYLFE.lpDD = nullptr;
    }
}

int ShellTest::ModeIndex(uint32_t w, uint32_t h, uint32_t bpp) {
    for (int i = 0; i < ZYLFE.nModes; ++i)
        if (ZYLFE.Modes[i].width == w && ZYLFE.Modes[i].height == h && ZYLFE.Modes[i].bpp == bpp) return i;
    return -1;
}
