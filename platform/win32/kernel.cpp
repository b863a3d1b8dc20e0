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
#include "platform/harness/harness.h"
#include "platform/platform.h"

namespace {

const PlatformBackend *gBackend = nullptr;

int DefaultButton(UINT type) { return (type & 0xF) == MB_YESNO ? IDYES : IDOK; }

}  // namespace

void PlatformInstallBackend(const PlatformBackend *backend) { gBackend = backend; }
const PlatformBackend *PlatformCurrentBackend() { return gBackend; }

// --- message boxes and window text ---------------------------------------------

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    // Every box is also a line on standard error, so that a failure seen on
    // screen is in the program's log too (and is all there is without one).
    if (!HarnessQuiet()) {
        fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
        fflush(stderr);
    }
    int answer = 0;
    if (HarnessAnswerMessageBox(owner, text, caption, type, &answer)) return answer;
    if (gBackend && gBackend->messageBox) return gBackend->messageBox(owner, text, caption, type);
    return DefaultButton(type);
}

BOOL MessageBeep(UINT type) {
    if (HarnessNoteBeep()) return TRUE;
    if (gBackend && gBackend->messageBeep) return gBackend->messageBeep(type);
    return TRUE;
}

BOOL SetWindowTextA(HWND window, LPCSTR text) {
    HarnessNoteWindowText(text);
    if (gBackend && gBackend->setWindowText) return gBackend->setWindowText(window, text);
    return TRUE;
}

// --- KERNEL ----------------------------------------------------------------------

void OutputDebugStringA(LPCSTR text) {
    if (!text) return;
    if (HarnessNoteDebugLine(text)) return;
    fputs(text, stderr);
}

void Sleep(DWORD milliseconds) {
    struct timespec ts;
    ts.tv_sec = milliseconds / 1000;
    ts.tv_nsec = (long)(milliseconds % 1000) * 1000000L;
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
    int loads = 0;
};

std::vector<BuiltinModule> &Modules() {
    static std::vector<BuiltinModule> modules;
    return modules;
}

std::string Lower(const char *text) {
    std::string out(text ? text : "");
    for (char &c : out) c = (char)tolower((unsigned char)c);
    return out;
}

// Handles are 1-based indexes into the module table, never addresses.
BuiltinModule *ModuleFromHandle(HMODULE module) {
    uintptr_t index = (uintptr_t)module;
    if (index == 0 || index > Modules().size()) return nullptr;
    return &Modules()[index - 1];
}

}  // namespace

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
    Modules().push_back(m);
}

HMODULE LoadLibraryA(LPCSTR fileName) {
    if (!fileName || HarnessShouldFail("LoadLibraryA", nullptr)) return NULL;
    // Windows ignores the folder and accepts the name without ".dll".
    std::string key = Lower(fileName);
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
    if (!m || m->loads <= 0 || !procName || IS_INTRESOURCE(procName)) return NULL;
    if (HarnessShouldFail("GetProcAddress", nullptr)) return NULL;
    auto it = m->procs.find(procName);
    return it == m->procs.end() ? NULL : it->second;
}

BOOL FreeLibrary(HMODULE module) {
    BuiltinModule *m = ModuleFromHandle(module);
    if (!m || m->loads <= 0) return FALSE;
    --m->loads;
    return TRUE;
}
