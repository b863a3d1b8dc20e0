// Test harness of the platform layer: lets a test run the program's code
// without a window system and see or steer what crosses the platform
// boundary. Nothing in the program calls these; only tests do.
#pragma once

#include <string>
#include <vector>

#include "platform/win32.h"

struct HarnessMessageBox {
    HWND owner;
    std::string text;
    std::string caption;
    UINT type;
    int answer;
};

// Turns the harness on (or off): message boxes are answered from the script
// and recorded, debug lines are kept as lines (and not printed unless
// KELMAR_HARNESS_VERBOSE is set). Enabling also resets it.
void HarnessEnable(bool on = true);
bool HarnessActive();

// Back to a fresh state: empty log, no answers, no failures, and whatever the
// other parts of the layer registered with HarnessAddResetHook.
void HarnessReset();
void HarnessAddResetHook(void (*hook)());

// Debug output, one entry per OutputDebugStringA call, text as written.
const std::vector<std::string> &HarnessDebugLog();
void HarnessClearLog();
// True when some entry equals `line` exactly.
bool HarnessLogHas(const std::string &line);

// Message boxes: answers are taken in order; without one a box returns its
// default button (IDOK, or IDYES for MB_YESNO).
void HarnessQueueMessageBoxAnswer(int answer);
const std::vector<HarnessMessageBox> &HarnessMessageBoxes();

// Window titles set with SetWindowTextA, in call order.
const std::vector<std::string> &HarnessWindowTexts();

// Failure injection: the nth call (1-based, counted from now) of the named
// call fails with `result` (an HRESULT, or 0/FALSE for BOOL calls); nth 0
// fails every call. Names are the Win32/DirectDraw names ("CreateSurface",
// "SetCooperativeLevel", "LoadLibraryA", ...).
void HarnessFailCall(const char *name, int nth, long result);
// For implementations: counts a call of `name` and tells whether it is to
// fail, with the result to give.
bool HarnessShouldFail(const char *name, long *result);
