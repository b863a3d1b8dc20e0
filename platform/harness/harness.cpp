// The harness as a backend: a table installed over the one it finds (the Qt
// backend, or the console table) that answers message boxes and the common
// dialogs from the test's script, keeps what the program said (boxes,
// titles, debug lines, beeps, DirectDraw calls), runs a clock that moves
// only when told, reports a screen of the test's choosing, lets named calls
// fail, and makes windows that never reach a screen. Everything else is
// handed on to the table it replaced.
#include <stdlib.h>
#include <string.h>

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/harness/harness.h"

namespace {

// A rule stays in the map after it has fired; seen goes on counting, so a rule with a nonzero nth
// fires once.
struct FailRule {
    int nth;  // 0: every call
    int seen;
    long result;
};

struct Screen {
    int width = 1280;
    int height = 1024;
    int bits = 16;
    int dpi = 96;
};

// Keeps the DirectDraw record bounded in long runs.
constexpr size_t kMaxDirectDrawCalls = 200000;

// Everything the table's entries read or record, kept in one object because the entries are plain
// functions with no context argument. HarnessReset clears the script and the records but leaves
// active, verbose, replaced and table alone, so a reset does not uninstall the harness.
struct HarnessState {
    bool active = false;
    bool verbose = false;
    const PlatformBackend *replaced = nullptr;  // the table under ours while active
    // Installed by address, so it has to live as long as the installation does.
    PlatformBackend table{};
    std::vector<std::string> log;
    std::vector<int> answers;
    std::vector<HarnessMessageBox> boxes;
    std::vector<std::string> titles;
    std::map<std::string, FailRule> failures;
    int beeps = 0;
    DWORD clock = 0;
    Screen screen;
    // An empty optional is a scripted Cancel; an empty queue cancels too.
    std::deque<std::optional<std::string>> openAnswers;
    std::vector<HarnessOpenFileCall> openCalls;
    std::deque<std::pair<bool, COLORREF>> colourAnswers;
    std::vector<HarnessChooseColorCall> colourCalls;
    std::vector<std::string> directDrawCalls;
};

// Built on first use, so a call made during static initialisation also finds it ready.
HarnessState &H() {
    static HarnessState state;
    return state;
}

// The low four bits hold the button set; the mask drops icon and other flags. MB_YESNO |
// MB_ICONQUESTION is 0x24, masked to 4, which gives IDYES.
int DefaultButton(UINT type) { return (type & 0xF) == MB_YESNO ? IDYES : IDOK; }

// --- the table's entries ---

int ScriptedMessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    HarnessState &h = H();
    if (h.verbose) PlatformPrintBoxLine(caption, text);
    int answer = DefaultButton(type);
    if (!h.answers.empty()) {
        answer = h.answers.front();
        h.answers.erase(h.answers.begin());
    }
    // Recorded after the answer is chosen, so the entry shows what the caller got. Null strings
    // become empty ones, since a std::string must not be built from null.
    h.boxes.push_back(HarnessMessageBox{owner, text ? text : "", caption ? caption : "", type, answer});
    return answer;
}

BOOL KeptWindowText(HWND window, LPCSTR text) {
    // The title is noted first and then passed on, so it is recorded whatever the replaced backend
    // answers.
    H().titles.push_back(text ? text : "");
    return H().replaced->setWindowText(window, text);
}

BOOL CountedBeep(UINT) {
    ++H().beeps;
    return TRUE;
}

void KeptDebugString(LPCSTR text) {
    H().log.emplace_back(text);
    if (H().verbose) H().replaced->debugString(text);
}

BOOL ScriptedOpenFileName(LPOPENFILENAMEA ofn) {
    HarnessState &h = H();
    // The request is copied before an answer is delivered into ofn, so initialFile keeps what the
    // caller had put in the buffer. strnlen stops at nMaxFile in case that buffer has no
    // terminator.
    HarnessOpenFileCall call{
        ofn->hwndOwner,
        plat::FilterPairs(ofn->lpstrFilter),
        ofn->lpstrTitle ? ofn->lpstrTitle : "",
        ofn->lpstrDefExt ? ofn->lpstrDefExt : "",
        ofn->lpstrFile && ofn->nMaxFile ? std::string(ofn->lpstrFile, strnlen(ofn->lpstrFile, ofn->nMaxFile)) : "",
        ofn->Flags,
        ofn->nMaxFile,
        FALSE,
        ofn->lpstrInitialDir ? ofn->lpstrInitialDir : ""};
    if (!h.openAnswers.empty()) {
        std::optional<std::string> answer = h.openAnswers.front();
        h.openAnswers.pop_front();
        // A scripted path succeeds only if PlatformDeliverFileName says so; for a Cancel, result
        // stays FALSE and ofn is not written.
        if (answer) call.result = PlatformDeliverFileName(ofn, *answer);
    }
    h.openCalls.push_back(call);
    return call.result;
}

BOOL ScriptedChooseColour(LPCHOOSECOLORA cc) {
    HarnessState &h = H();
    HarnessChooseColorCall call{};
    call.owner = cc->hwndOwner;
    call.initial = cc->rgbResult;
    for (int i = 0; i < 16; ++i) call.customColours[i] = cc->lpCustColors ? cc->lpCustColors[i] : 0;
    call.flags = cc->Flags;
    call.result = FALSE;
    if (!h.colourAnswers.empty()) {
        auto answer = h.colourAnswers.front();
        h.colourAnswers.pop_front();
        if (answer.first) {
            // Keeps the three colour bytes of a COLORREF: 0xFF336699 becomes 0x336699. On Cancel
            // rgbResult keeps the caller's value.
            cc->rgbResult = answer.second & 0xFFFFFF;
            call.result = TRUE;
        }
    }
    h.colourCalls.push_back(call);
    return call.result;
}

DWORD VirtualTickCount() { return H().clock; }
// One millisecond is a million counts. The cast comes before the multiplication because 5000 ms
// already gives 5,000,000,000, too much for 32 bits.
int64_t VirtualCounter() { return (int64_t)H().clock * 1000000; }

// A wait moves the virtual clock instead of sleeping, so it returns at once and timers that fall
// due meanwhile are marked.
bool TimePassesAtOnce(DWORD milliseconds) {
    HarnessAdvanceClock(milliseconds);
    return true;
}

bool NothingArrives(DWORD) { return false; }
POINT NoCursor() { return POINT{0, 0}; }
int ScreenBits() { return H().screen.bits; }
SIZE ScreenSize() { return SIZE{H().screen.width, H().screen.height}; }
int ScreenRefreshRate() { return 60; }
int ScreenDpi() { return H().screen.dpi; }

bool ScriptedFailure(const char *name, long *result) {
    auto &failures = H().failures;
    auto it = failures.find(name);
    if (it == failures.end()) return false;
    FailRule &rule = it->second;
    // Counts every call under this name, failing or not. With nth 2 the first call passes, the
    // second fails and the third passes again, as seen is then 3.
    ++rule.seen;
    if (rule.nth == 0 || rule.seen == rule.nth) {
        if (result) *result = rule.result;
        return true;
    }
    return false;
}

void KeptDirectDrawCall(const std::string &line) {
    // Once the limit is reached new lines are dropped, so the record keeps the earliest calls.
    if (H().directDrawCalls.size() < kMaxDirectDrawCalls) H().directDrawCalls.push_back(line);
}

void Install() {
    HarnessState &h = H();
    // Installing twice would make our own table the replaced one, and KeptWindowText would then
    // call itself without end.
    if (h.replaced) return;
    h.replaced = &PlatformCurrentBackend();
    // Starts from a full copy, so each entry not overridden below goes straight to the replaced
    // backend.
    PlatformBackend t = *h.replaced;
    t.messageBox = ScriptedMessageBox;
    t.setWindowText = KeptWindowText;
    t.messageBeep = CountedBeep;
    t.debugString = KeptDebugString;
    t.getOpenFileName = ScriptedOpenFileName;
    t.chooseColour = ScriptedChooseColour;
    t.tickCount = VirtualTickCount;
    t.performanceCounter = VirtualCounter;
    t.passTime = TimePassesAtOnce;
    t.waitForEvents = NothingArrives;
    t.cursorPos = NoCursor;
    t.screenBitsPerPixel = ScreenBits;
    t.screenSize = ScreenSize;
    t.screenRefreshRate = ScreenRefreshRate;
    t.screenDpi = ScreenDpi;
    t.windowsReachScreen = false;
    t.callFails = ScriptedFailure;
    t.noteDirectDrawCall = KeptDirectDrawCall;
    h.table = t;
    PlatformInstallBackend(&h.table);
}

void Uninstall() {
    HarnessState &h = H();
    if (!h.replaced) return;
    PlatformInstallBackend(h.replaced);
    h.replaced = nullptr;
}

}  // namespace

void HarnessEnable(bool on) {
    // Runs before the tables are switched, so PlatformResetState works with the backend that was
    // in use until now: on disabling, still the harness's.
    HarnessReset();
    HarnessState &h = H();
    h.active = on;
    // Only the variable's presence counts, so a value of 0 also turns printing on. It is read
    // again at each enable or disable.
    h.verbose = getenv("KELMAR_HARNESS_VERBOSE") != nullptr;
    if (on) {
        Install();
        // Must follow Install, which fills h.table; the entry itself is the one copied from the
        // replaced backend.
        h.table.prepareHidden();
    } else {
        Uninstall();
    }
}

bool HarnessActive() { return H().active; }

void HarnessReset() {
    HarnessState &h = H();
    h.log.clear();
    h.answers.clear();
    h.boxes.clear();
    h.titles.clear();
    h.failures.clear();
    h.beeps = 0;
    h.screen = Screen();
    h.openAnswers.clear();
    h.openCalls.clear();
    h.colourAnswers.clear();
    h.colourCalls.clear();
    h.directDrawCalls.clear();
    PlatformResetState();
    // Set back only after PlatformResetState, so anything that reads the tick count during that
    // call still sees the old time.
    h.clock = 0;
}

// This and the other list getters return the live list, not a copy: it grows with later calls and
// HarnessReset empties it.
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
int HarnessBeepCount() { return H().beeps; }

// Each name has one rule. Setting it again replaces the old one and restarts the count at 0.
void HarnessFailCall(const char *name, int nth, long result) { H().failures[name] = FailRule{nth, 0, result}; }

// Replaces the whole screen, so a test wanting another dpi must call HarnessSetScreenDpi after
// this, not before.
void HarnessSetScreen(int width, int height, int bitsPerPixel) { H().screen = Screen{width, height, bitsPerPixel, 96}; }

void HarnessSetScreenDpi(int dpi) { H().screen.dpi = dpi; }

void HarnessAdvanceClock(DWORD milliseconds) {
    // The clock jumps to its new value before timers are looked at, so one step of 200 ms checks
    // them once and two steps of 100 ms check them twice.
    H().clock += milliseconds;
    plat::MarkDueTimers();
}

DWORD HarnessClock() { return H().clock; }

void HarnessQueueOpenFileAnswer(const char *path) {
    H().openAnswers.push_back(path ? std::optional<std::string>(path) : std::nullopt);
}
const std::vector<HarnessOpenFileCall> &HarnessOpenFileCalls() { return H().openCalls; }

void HarnessQueueChooseColorAnswer(bool ok, COLORREF colour) { H().colourAnswers.emplace_back(ok, colour); }
const std::vector<HarnessChooseColorCall> &HarnessChooseColorCalls() { return H().colourCalls; }

const std::vector<std::string> &HarnessDirectDrawCalls() { return H().directDrawCalls; }
void HarnessClearDirectDrawCalls() { H().directDrawCalls.clear(); }
