// KERNEL calls, the console fallbacks of the window calls, and the
// window-system-free half of the test harness.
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
#include "platform/harness.h"

namespace {

// Answers message-box, window-text, debug-output and a few system calls, and lets tests steer and
// observe some of them. While the harness is active, message boxes are recorded and answered from
// a queue instead of being shown; otherwise they go to the installed backend, or to standard error
// when there is none. One shared state holds the queue, the records and the failure rules.
// Enabling and resetting both wipe these, so a test queues its answers and rules afterwards, runs
// the code, then reads the records.
struct FailRule {
    int nth;      // 0: every call
    int seen;
    long result;
};

struct HarnessState {
    bool active = false;
    bool verbose = false;
    std::vector<std::string> log;
    std::vector<int> answers;
    std::vector<HarnessMessageBox> boxes;
    std::vector<std::string> titles;
    std::map<std::string, FailRule> failures;
    std::vector<void (*)()> resetHooks;
};

// Built on first use, so reset hooks can be registered from static initialisers of other files,
// whatever order those run in.
HarnessState &H() {
    static HarnessState state;
    return state;
}

// Only the pointer is kept, so the installed table must outlive its use here.
const PlatformBackend *gBackend = nullptr;

int DefaultButton(UINT type) {
    return (type & 0xF) == MB_YESNO ? IDYES : IDOK;
}

}  // namespace

void PlatformInstallBackend(const PlatformBackend *backend) { gBackend = backend; }
const PlatformBackend *PlatformCurrentBackend() { return gBackend; }

const char *PlatformSettingsFolder() {
    // Static because the caller gets a pointer into it; the next call rewrites the string.
    static std::string folder;
    const char *xdg = getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg) {
        folder = std::string(xdg) + "/kelmar";
    } else {
        const char *home = getenv("HOME");
        folder = std::string(home && *home ? home : ".") + "/.config/kelmar";
    }
    // Create the folder and its parents; failures show up when the file is opened.
    for (size_t i = 1; i <= folder.size(); ++i) {
        // mkdir makes one level at a time, so parents come first: "/a/b" gives "/a", then "/a/b".
        // Starting at 1 skips the empty part before a leading slash.
        if (i == folder.size() || folder[i] == '/') {
            std::string part = folder.substr(0, i);
            mkdir(part.c_str(), 0700);
        }
    }
    return folder.c_str();
}

// --- harness -----------------------------------------------------------------

void HarnessEnable(bool on) {
    HarnessReset();
    H().active = on;
    H().verbose = getenv("KELMAR_HARNESS_VERBOSE") != nullptr;
}

bool HarnessActive() { return H().active; }

void HarnessReset() {
    HarnessState &h = H();
    h.log.clear();
    h.answers.clear();
    h.boxes.clear();
    h.titles.clear();
    h.failures.clear();
    // The hooks themselves stay registered, since they are added once and must run at later resets
    // too.
    for (auto hook : h.resetHooks) hook();
}

void HarnessAddResetHook(void (*hook)()) {
    for (auto existing : H().resetHooks)
        if (existing == hook) return;
    H().resetHooks.push_back(hook);
}

const std::vector<std::string> &HarnessDebugLog() { return H().log; }
void HarnessClearLog() { H().log.clear(); }

// Compares whole entries, so a trailing newline in the logged text counts.
bool HarnessLogHas(const std::string &line) {
    for (const auto &entry : H().log)
        if (entry == line) return true;
    return false;
}

void HarnessQueueMessageBoxAnswer(int answer) { H().answers.push_back(answer); }
const std::vector<HarnessMessageBox> &HarnessMessageBoxes() { return H().boxes; }
const std::vector<std::string> &HarnessWindowTexts() { return H().titles; }

void HarnessFailCall(const char *name, int nth, long result) {
    // Setting a rule again for the same name replaces it and restarts its count.
    H().failures[name] = FailRule{nth, 0, result};
}

bool HarnessShouldFail(const char *name, long *result) {
    HarnessState &h = H();
    if (!h.active) return false;
    auto it = h.failures.find(name);
    if (it == h.failures.end()) return false;
    FailRule &rule = it->second;
    ++rule.seen;
    // With nth 3, calls one and two pass, the third fails and later ones pass again.
    if (rule.nth == 0 || rule.seen == rule.nth) {
        if (result) *result = rule.result;
        return true;
    }
    return false;
}

// --- message boxes and window text ---------------------------------------------

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    HarnessState &h = H();
    if (h.active) {
        int answer = DefaultButton(type);
        // Answers are used in the order queued, one per box.
        if (!h.answers.empty()) {
            answer = h.answers.front();
            h.answers.erase(h.answers.begin());
        }
        h.boxes.push_back(HarnessMessageBox{owner, text ? text : "", caption ? caption : "", type, answer});
        return answer;
    }
    if (gBackend && gBackend->messageBox) return gBackend->messageBox(owner, text, caption, type);
    fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
    return DefaultButton(type);
}

BOOL MessageBeep(UINT type) {
    if (!H().active && gBackend && gBackend->messageBeep) return gBackend->messageBeep(type);
    return TRUE;
}

BOOL SetWindowTextA(HWND window, LPCSTR text) {
    HarnessState &h = H();
    // Recording does not end the call here: the backend still gets the text and decides the
    // result.
    if (h.active) h.titles.push_back(text ? text : "");
    if (gBackend && gBackend->setWindowText) return gBackend->setWindowText(window, text);
    return TRUE;
}

// --- KERNEL ----------------------------------------------------------------------

void OutputDebugStringA(LPCSTR text) {
    if (!text) return;
    HarnessState &h = H();
    if (h.active) {
        h.log.emplace_back(text);
        if (!h.verbose) return;
    }
    fputs(text, stderr);
}

void Sleep(DWORD milliseconds) {
    struct timespec ts;
    ts.tv_sec = milliseconds / 1000;
    // 2500 ms becomes 2 s and 500000000 ns; the remainder keeps tv_nsec below one second, as
    // nanosleep requires.
    ts.tv_nsec = (long)(milliseconds % 1000) * 1000000L;
    // A signal can end the sleep early; nanosleep then leaves the remaining time in ts, so the
    // loop sleeps only the rest.
    while (nanosleep(&ts, &ts) == -1 && errno == EINTR) {
    }
}

BOOL DeleteFileA(LPCSTR path) {
    return path && unlink(path) == 0 ? TRUE : FALSE;
}
