/*
 * Plays the application that the viewer's shell calls back, and gives tests the means to run and
 * inspect that shell. A test calls ResetProgram, fills in App and enters WinMain through
 * RunProgram; RenderScene then performs one step per frame. The callbacks record themselves in
 * App.calls, which tests read to check their order.
 */
#include "tests/viewer/test_app.h"

#include <string.h>

#include "platform/harness/ddraw.h"
#include "platform/harness/harness.h"
#include "platform/platform.h"

TestApp App;
char *pCmdLine = nullptr;

void InitApplication(void) {
    App.calls.push_back("InitApplication");
    ZYLFESetup("Test Shell", nullptr, nullptr, nullptr, App.options);
    if (App.atInit) App.atInit();
}

void ApplicationWndProc(HWND, UINT message, WPARAM, LPARAM) { App.messages.push_back(message); }

int InitView(uint32_t width, uint32_t height) {
    App.calls.push_back("InitView " + std::to_string(width) + "x" + std::to_string(height));
    return App.initViewResult;
}

int RenderScene(void) {
    if (App.draw) {
        static TriContext context;
        context.fBackRed = App.background[0];
        context.fBackGreen = App.background[1];
        context.fBackBlue = App.background[2];
        zyltri_startofframe(&context);
        zyltri_render(&context);
    }
    // Counted before the step runs, so a step already sees its own frame included. Two steps give
    // three frames: the third finds none left and asks to quit, unless quitAfterSteps is off.
    int step = App.frames++;
    if (step < (int)App.steps.size()) {
        App.steps[step]();
    } else if (App.quitAfterSteps) {
        ZYLFERequestQuit();
    }
    return 1;
}

void ReleaseView(void) { App.calls.push_back("ReleaseView"); }
void QuitApplication(void) { App.calls.push_back("QuitApplication"); }

void ResetProgram() {
    HarnessEnable();
    App = TestApp();
    // Fields the defaults leave alone would keep their values between runs
    // in one process; a fresh program starts from the loaded record.
    // Taken before the first run (after static initialisation).
    static const ZYLFERecord loaded = ZYLFE;
    ZYLFE = loaded;
}

int RunProgram(const char *commandLine) {
    static char line[1000];
    // The static buffer starts zeroed and its last byte is never written, so a longer command line
    // is cut but still terminated.
    strncpy(line, commandLine, sizeof line - 1);
    return WinMain(PlatformInstance(), nullptr, line, SW_SHOWNORMAL);
}

int LogIndex(const std::string &prefix, int from) {
    const auto &log = HarnessDebugLog();
    for (int i = from; i < (int)log.size(); ++i)
        if (log[i].compare(0, prefix.size(), prefix) == 0) return i;
    return -1;
}

int CallCount(const std::string &call) {
    int n = 0;
    for (const auto &c : App.calls) n += c == call;
    return n;
}

// Gives -1 for a mode not in the list.
int ModeIndex(uint32_t w, uint32_t h, uint32_t bpp) {
    for (int k = 0; k < ZYLFE.nModes; ++k)
        if (ZYLFE.Modes[k].width == w && ZYLFE.Modes[k].height == h && ZYLFE.Modes[k].bpp == bpp) return k;
    return -1;
}

// Sent, not posted: the command has been handled when this returns.
void Command(UINT id) { SendMessageA(ZYLFE.hWnd, WM_COMMAND, id, 0); }
