// The window-system-free half of the test harness: its switch, the debug
// log, scripted message boxes, window titles and failure injection.
#include <stdlib.h>

#include <map>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/harness/harness.h"

namespace {

// One scripted failure, kept per call name. The rule stays after it fires, so with nth 2 the first
// call passes, the second fails and the third passes again.
struct FailRule {
    int nth;  // 0: every call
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
    int beeps = 0;
};

// Built on first use, so a reset hook can be registered even from another source file's static
// initialiser.
HarnessState &H() {
    static HarnessState state;
    return state;
}

// The low four bits of the type hold the button set; masking drops icon and other flags, so
// MB_YESNO with an icon flag still gives IDYES.
int DefaultButton(UINT type) { return (type & 0xF) == MB_YESNO ? IDYES : IDOK; }

}  // namespace

// Resets when switching off too, so a test must read its records before that. The reset hooks run
// while the old active state still holds.
void HarnessEnable(bool on) {
    HarnessReset();
    H().active = on;
    H().verbose = getenv("KELMAR_HARNESS_VERBOSE") != nullptr;
    const PlatformBackend *backend = PlatformCurrentBackend();
    if (backend && backend->harnessEnable) backend->harnessEnable(on);
}

bool HarnessActive() { return H().active; }

// Leaves the on/off switch, the verbose setting and the hook list alone, so registered hooks run
// again at the next reset.
void HarnessReset() {
    HarnessState &h = H();
    h.log.clear();
    h.answers.clear();
    h.boxes.clear();
    h.titles.clear();
    h.failures.clear();
    h.beeps = 0;
    for (auto hook : h.resetHooks) hook();
}

void HarnessAddResetHook(void (*hook)()) {
    // A hook registered twice still runs once per reset.
    for (auto existing : H().resetHooks)
        if (existing == hook) return;
    H().resetHooks.push_back(hook);
}

const std::vector<std::string> &HarnessDebugLog() { return H().log; }
void HarnessClearLog() { H().log.clear(); }

bool HarnessLogHas(const std::string &line) {
    for (const auto &entry : H().log)
        if (entry == line) return true;
    return false;
}

void HarnessQueueMessageBoxAnswer(int answer) { H().answers.push_back(answer); }
const std::vector<HarnessMessageBox> &HarnessMessageBoxes() { return H().boxes; }
const std::vector<std::string> &HarnessWindowTexts() { return H().titles; }

// A new rule for the same name replaces the old one and restarts its count.
void HarnessFailCall(const char *name, int nth, long result) { H().failures[name] = FailRule{nth, 0, result}; }

bool HarnessShouldFail(const char *name, long *result) {
    HarnessState &h = H();
    if (!h.active) return false;
    auto it = h.failures.find(name);
    if (it == h.failures.end()) return false;
    FailRule &rule = it->second;
    // Counts only calls made while the harness is on and a rule for this name exists.
    ++rule.seen;
    if (rule.nth == 0 || rule.seen == rule.nth) {
        if (result) *result = rule.result;
        return true;
    }
    return false;
}

int HarnessBeepCount() { return H().beeps; }

// --- records kept for the implementations ----------------------------------------

bool HarnessAnswerMessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type, int *answer) {
    HarnessState &h = H();
    if (!h.active) return false;
    *answer = DefaultButton(type);
    // A queued answer is used as it stands, without checking that the box has such a button.
    if (!h.answers.empty()) {
        *answer = h.answers.front();
        h.answers.erase(h.answers.begin());
    }
    h.boxes.push_back(HarnessMessageBox{owner, text ? text : "", caption ? caption : "", type, *answer});
    return true;
}

bool HarnessNoteBeep() {
    if (!H().active) return false;
    ++H().beeps;
    return true;
}

void HarnessNoteWindowText(LPCSTR text) {
    if (H().active) H().titles.push_back(text ? text : "");
}

bool HarnessQuiet() { return H().active && !H().verbose; }

bool HarnessNoteDebugLine(LPCSTR text) {
    HarnessState &h = H();
    if (!h.active) return false;
    h.log.emplace_back(text);
    // False in verbose mode: the line is kept, but the caller should print it as well.
    return !h.verbose;
}
