// Test harness of the platform layer: lets a test run the program's code
// without a window system and see or steer what crosses the platform
// boundary. A peer backend (platform/harness/, library kelmar_harness):
// enabling it installs its table over the real one. Only tests and test
// drivers link it; the programs never do.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/win32/win32.h"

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

// Back to a fresh state: empty log, no answers, no failures, and every part
// of the layer as it came (PlatformResetState).
void HarnessReset();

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

// --- the window half ---------------------------------------------------------
// Enabling the harness also gives the Qt half an offscreen application (Qt's
// "offscreen" platform) whose windows never reach a screen. Reset destroys
// every window and empties the queue, menus, timers, dialog scripts and
// screen settings.

// The screen that GetSystemMetrics and GetDeviceCaps(BITSPIXEL) report;
// default 1280 x 1024 at 16 bits per pixel.
void HarnessSetScreen(int width, int height, int bitsPerPixel);
// What GetDeviceCaps(LOGPIXELSX/Y) reports, 96 unless set (192: a HiDPI
// screen at a scale factor of 2). HarnessSetScreen puts back 96.
void HarnessSetScreenDpi(int dpi);

// Input as the real keyboard makes it, queued for the active window: a
// WM_KEYDOWN (WM_SYSKEYDOWN with Alt or for F10) with lParam bit 29 for Alt
// and bit 30 for a repeat, then nothing else (no key-up).
void HarnessPostKey(int vk, bool alt = false, bool repeat = false);
// Any message, queued as input (after posted messages, before paint).
void HarnessPostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Chooses an item of the window's menu bar as the user would: queues
// WM_ENTERMENULOOP, WM_EXITMENULOOP, WM_COMMAND(id) (Windows ends the menu
// loop before the command arrives). False (nothing queued)
// when the bar has no such enabled item.
bool HarnessChooseMenuItem(HWND hwnd, UINT id);

// The user resizes (or maximises) the window to a client size: the frame
// follows and WM_SIZE is queued, as the window manager's resize does.
void HarnessResizeWindow(HWND hwnd, int clientWidth, int clientHeight, bool maximised = false);
// Files dropped on the window at client point (x, y): queues WM_DROPFILES
// when the window takes this drop (DragAcceptFiles and its file type), and
// returns false (nothing queued) when it would be refused at the cursor.
bool HarnessDropFiles(HWND hwnd, const std::vector<std::string> &paths, int x = 10, int y = 10);

// The virtual clock: in harness mode timers fire only when it advances
// (and GetTickCount reads it). Due timers are marked; PeekMessageA delivers
// their WM_TIMER.
void HarnessAdvanceClock(DWORD milliseconds);
DWORD HarnessClock();

// Window state.
bool HarnessWindowShown(HWND hwnd);
bool HarnessWindowMinimised(HWND hwnd);
RECT HarnessWindowFrame(HWND hwnd);  // as GetWindowRect
// The screen saver and display power-down are held off (a window is shown
// and not minimised).
bool HarnessScreenSaverHeld();
// The screen saver wants to start: the front window gets SC_SCREENSAVE.
// True when it lets the saver run (its procedure passed the request on to
// DefWindowProcA), or when no window is shown.
bool HarnessScreenSaverStarts();
// True while the window's menu bar shows: always with a menu in window
// mode; in full screen only while a menu is open or the pointer is on it.
bool HarnessMenuBarShown(HWND hwnd);
// The texts of the top-level items of the attached menu bar, in order.
std::vector<std::string> HarnessMenuBarTexts(HWND hwnd);
// State of an item of the attached bar found by command id: 1 checked /
// greyed, 0 not, -1 no such item.
int HarnessMenuItemChecked(HWND hwnd, UINT id);
int HarnessMenuItemGrayed(HWND hwnd, UINT id);
// ShowCursor's counter (the cursor shows while it is >= 0) and the cursor
// last set with SetCursor (or a class cursor).
int HarnessCursorCounter();
HCURSOR HarnessCurrentCursor();
// Number of MessageBeep calls since the last reset.
int HarnessBeepCount();

// Open-file dialog: answers taken in order (a path, or null for Cancel);
// without one the dialog is cancelled. Every call is recorded.
struct HarnessOpenFileCall {
    HWND owner;
    std::vector<std::pair<std::string, std::string>> filters;  // (text, pattern)
    std::string title;
    std::string defExt;
    std::string initialFile;
    DWORD flags;
    DWORD maxFile;
    BOOL result;
    std::string initialDir;  // lpstrInitialDir, empty when null
};
void HarnessQueueOpenFileAnswer(const char *pathOrNullForCancel);
const std::vector<HarnessOpenFileCall> &HarnessOpenFileCalls();

// Colour dialog: answers in order; without one it is cancelled.
struct HarnessChooseColorCall {
    HWND owner;
    COLORREF initial;  // rgbResult on entry
    COLORREF customColours[16];
    DWORD flags;
    BOOL result;
};
void HarnessQueueChooseColorAnswer(bool ok, COLORREF colour);
const std::vector<HarnessChooseColorCall> &HarnessChooseColorCalls();
