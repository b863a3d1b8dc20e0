// KERNEL calls and the console fallbacks of the window calls.
#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/platform.h"

namespace {

// The low four bits hold the button set and the higher ones icons and options, so MB_YESNO with a
// question icon, 0x24, still gives IDYES.
int DefaultButton(UINT type) { return (type & 0xF) == MB_YESNO ? IDYES : IDOK; }

DWORD MonotonicMilliseconds() {
    // Set once, on the first call, so ticks count from then and that call returns about 0.
    static struct timespec start = [] {
        struct timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return ts;
    }();
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The nanosecond difference may be negative and then corrects the seconds: from 5.9 s to 6.1 s
    // gives 1000 - 800 = 200. The DWORD wraps after about 49.7 days, so intervals should be taken
    // by unsigned subtraction.
    return (DWORD)((now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000);
}

int64_t MonotonicNanoseconds() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000000000 + now.tv_nsec;
}

// --- the console table: no window system ---

int ConsoleMessageBox(HWND, LPCSTR text, LPCSTR caption, UINT type) {
    PlatformPrintBoxLine(caption, text);
    // Nobody can press a button here, so the box is answered at once and the program goes on.
    return DefaultButton(type);
}
BOOL ConsoleSetWindowText(HWND, LPCSTR) { return TRUE; }
BOOL ConsoleMessageBeep(UINT) { return TRUE; }
// Standard error gets the debug lines the user asked for (all with -v,
// otherwise the failures).
void ConsoleDebugString(LPCSTR text) {
    // No line end is added, so the text has to bring its own.
    if (PlatformShowsDebugLine(text)) fputs(text, stderr);
}
// GetOpenFileNameA clears the dialog error before calling this, so the caller sees FALSE with
// error 0, the same as a dialog the user cancelled.
BOOL ConsoleGetOpenFileName(LPOPENFILENAMEA) { return FALSE; }
BOOL ConsoleChooseColour(LPCHOOSECOLORA) { return FALSE; }
bool NoTimePasses(DWORD) { return false; }
bool NothingArrives(DWORD) { return false; }
POINT ConsoleCursorPos() { return POINT{0, 0}; }
int ConsoleScreenBits() { return 16; }
SIZE ConsoleScreenSize() { return SIZE{1280, 1024}; }
int ConsoleRefreshRate() { return 60; }
int ConsoleDpi() { return 96; }
void NothingToPrepare() {}
bool NoCallFails(const char *, long *) { return false; }

// The entries are matched to the PlatformBackend fields by position. Several neighbours have the
// same signature, such as NoTimePasses and NothingArrives, so the compiler would not notice if two
// of them were swapped.
const PlatformBackend kConsole = {ConsoleMessageBox,
                                  ConsoleSetWindowText,
                                  ConsoleMessageBeep,
                                  ConsoleDebugString,
                                  ConsoleGetOpenFileName,
                                  ConsoleChooseColour,
                                  MonotonicMilliseconds,
                                  MonotonicNanoseconds,
                                  NoTimePasses,
                                  NothingArrives,
                                  ConsoleCursorPos,
                                  ConsoleScreenBits,
                                  ConsoleScreenSize,
                                  ConsoleRefreshRate,
                                  NothingToPrepare,
                                  /*windowsReachScreen=*/true,
                                  NoCallFails,
                                  nullptr,
                                  ConsoleDpi};

// Not null at any time, which is why the calls below use it unchecked. Only the pointer is kept,
// so an installed table must live for as long as it is in use.
const PlatformBackend *gBackend = &kConsole;

// Being local to the function, the list is built on first use, so hooks can be added from static
// initialisers in whatever order they run.
std::vector<void (*)()> &ResetHooks() {
    static std::vector<void (*)()> hooks;
    return hooks;
}

}  // namespace

void PlatformInstallBackend(const PlatformBackend *backend) { gBackend = backend ? backend : &kConsole; }
const PlatformBackend &PlatformCurrentBackend() { return *gBackend; }
const PlatformBackend &PlatformConsoleBackend() { return kConsole; }

void PlatformAddResetHook(void (*hook)()) {
    // A hook added twice still runs once per reset.
    for (auto existing : ResetHooks())
        if (existing == hook) return;
    ResetHooks().push_back(hook);
}

void PlatformResetState() {
    // Hooks run in the order they were added. A hook must not add a new one, since growing the
    // vector would invalidate this loop's iterators.
    for (auto hook : ResetHooks()) hook();
}

// --- message boxes and window text ---------------------------------------------

// Every box is also a line on standard error, so that a failure seen on
// screen is in the program's log too (and is all there is without one).
void PlatformPrintBoxLine(LPCSTR caption, LPCSTR text) {
    fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
    fflush(stderr);
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    return gBackend->messageBox(owner, text, caption, type);
}

BOOL MessageBeep(UINT type) { return gBackend->messageBeep(type); }

BOOL SetWindowTextA(HWND window, LPCSTR text) { return gBackend->setWindowText(window, text); }

// --- KERNEL ----------------------------------------------------------------------

void OutputDebugStringA(LPCSTR text) {
    // Null is dropped here, so a backend's debugString gets real text from this call.
    if (text) gBackend->debugString(text);
}

DWORD GetTickCount(void) { return gBackend->tickCount(); }

BOOL QueryPerformanceFrequency(LARGE_INTEGER *frequency) {
    if (!frequency) return FALSE;
    // One count is one nanosecond. A backend's performanceCounter has to count in the same unit,
    // as MonotonicNanoseconds does, or times computed from the two calls come out wrong.
    frequency->QuadPart = 1000000000;
    return TRUE;
}

BOOL QueryPerformanceCounter(LARGE_INTEGER *count) {
    if (!count) return FALSE;
    count->QuadPart = gBackend->performanceCounter();
    return TRUE;
}

// --- what the backend tells of the screen and the input ----------------------------

int PlatformScreenBitsPerPixel() { return gBackend->screenBitsPerPixel(); }
SIZE PlatformScreenSize() { return gBackend->screenSize(); }
int PlatformScreenRefreshRate() { return gBackend->screenRefreshRate(); }
int PlatformScreenDpi() { return gBackend->screenDpi(); }
POINT PlatformCursorPos() { return gBackend->cursorPos(); }
bool PlatformWaitForEvents(DWORD milliseconds) { return gBackend->waitForEvents(milliseconds); }

void Sleep(DWORD milliseconds) {
    struct timespec ts;
    ts.tv_sec = milliseconds / 1000;
    ts.tv_nsec = (long)(milliseconds % 1000) * 1000000L;
    // When a signal interrupts the sleep, nanosleep writes the remaining time into ts, so the next
    // round sleeps only the rest. 2500 ms starts as 2 s and 500000000 ns.
    while (nanosleep(&ts, &ts) == -1 && errno == EINTR) {
    }
}

BOOL DeleteFileA(LPCSTR path) { return path && unlink(path) == 0 ? TRUE : FALSE; }

// --- built-in libraries ------------------------------------------------------------
// The program loads DirectDraw at run time by name; here the "libraries" are
// parts of this program that register their entry points, so the lookup and
// its failure paths stay as they are on Windows.

namespace {

struct BuiltinModule {
    std::string name;  // lower case
    std::map<std::string, FARPROC> procs;
    // Counts LoadLibraryA calls not yet matched by FreeLibrary. At 0 the module stays registered,
    // but GetProcAddress refuses its handle.
    int loads = 0;
};

std::vector<BuiltinModule> &Modules() {
    static std::vector<BuiltinModule> modules;
    return modules;
}

std::string Lower(const char *text) {
    std::string out(text ? text : "");
    // The cast keeps bytes above 127 from reaching tolower as negative values, for which its
    // behaviour is undefined.
    for (char &c : out) c = (char)tolower((unsigned char)c);
    return out;
}

// Handles are 1-based indexes into the module table, never addresses.
BuiltinModule *ModuleFromHandle(HMODULE module) {
    uintptr_t index = (uintptr_t)module;
    if (index == 0 || index > Modules().size()) return nullptr;
    // The pointer goes into the vector, so it is good only until another module is registered.
    return &Modules()[index - 1];
}

}  // namespace

// Registering a name again replaces its entry point. The module name must include its extension,
// because LoadLibraryA adds ".dll" to a bare name before comparing.
void PlatformRegisterBuiltinProc(const char *module, const char *name, FARPROC proc) {
    if (!module || !name) return;
    std::string key = Lower(module);
    for (auto &m : Modules()) {
        if (m.name == key) {
            m.procs[name] = proc;
            return;
        }
    }
    BuiltinModule m;
    m.name = key;
    m.procs[name] = proc;
    // New modules go at the end and none is removed, so the indexes behind handles already given
    // out keep their meaning.
    Modules().push_back(m);
}

HMODULE LoadLibraryA(LPCSTR fileName) {
    if (!fileName || PlatformCallFails("LoadLibraryA", nullptr)) return NULL;
    // Windows ignores the folder and accepts the name without ".dll".
    std::string key = Lower(fileName);
    // Either kind of slash ends the folder part: "C:\SYS\DDraw" is cut to "ddraw" and then becomes
    // "ddraw.dll".
    size_t slash = key.find_last_of("/\\");
    if (slash != std::string::npos) key = key.substr(slash + 1);
    if (key.find('.') == std::string::npos) key += ".dll";
    for (size_t i = 0; i < Modules().size(); ++i) {
        if (Modules()[i].name == key) {
            ++Modules()[i].loads;
            return (HMODULE)(uintptr_t)(i + 1);
        }
    }
    return NULL;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
    BuiltinModule *m = ModuleFromHandle(module);
    // The IS_INTRESOURCE check has to come before the lookup: an ordinal is a small number in
    // place of a pointer, and reading it as a string would crash. Names are compared with their
    // case, unlike module names.
    if (!m || m->loads <= 0 || !procName || IS_INTRESOURCE(procName)) return NULL;
    if (PlatformCallFails("GetProcAddress", nullptr)) return NULL;
    auto it = m->procs.find(procName);
    return it == m->procs.end() ? NULL : it->second;
}

BOOL FreeLibrary(HMODULE module) {
    BuiltinModule *m = ModuleFromHandle(module);
    if (!m || m->loads <= 0) return FALSE;
    --m->loads;
    return TRUE;
}
