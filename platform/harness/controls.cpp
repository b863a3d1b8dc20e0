// The harness's hands on the window half and the display card: input as
// the user makes it, the window manager's resizes, drops, and what a test
// reads of windows, menu bars, the cursor, the screen saver and the card.
#include <QAction>
#include <QFile>
#include <QMenuBar>
#include <QMimeData>
#include <QUrl>

#include "platform/backend.h"
#include "platform/ddraw/card.h"
#include "platform/harness/ddraw.h"
#include "platform/harness/harness.h"
#include "platform/qt/state.h"

// --- input ----------------------------------------------------------------------------

void HarnessPostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    plat::QueueInput(hwnd, message, wParam, lParam);
}

void HarnessPostKey(int vk, bool alt, bool repeat) {
    // F10 and Alt itself count as system keys even when alt is false, so HarnessPostKey(VK_F10)
    // queues WM_SYSKEYDOWN with bit 29 still clear.
    bool sys = alt || vk == VK_F10 || vk == VK_MENU;
    // The low word is the repeat count, fixed at 1. Alt with repeat gives 1 + 0x20000000 +
    // 0x40000000 = 0x60000001.
    LPARAM lParam = 1 | (alt ? (1 << 29) : 0) | (repeat ? (1 << 30) : 0);
    plat::QueueInput(GetActiveWindow(), sys ? WM_SYSKEYDOWN : WM_KEYDOWN, (WPARAM)vk, lParam);
}

bool HarnessChooseMenuItem(HWND hwnd, UINT id) {
    QAction *a = plat::BarAction(hwnd, id);
    // A missing or disabled item is turned away before anything is queued, so a false result
    // leaves the queue as it was.
    if (!a || !a->isEnabled()) return false;
    // These go in as posted messages, not as input, so the command is delivered ahead of a key
    // that HarnessPostKey queued earlier.
    plat::QueuePosted(hwnd, WM_ENTERMENULOOP, FALSE, 0);
    plat::QueuePosted(hwnd, WM_EXITMENULOOP, FALSE, 0);
    // A high word of 0 marks a menu choice, where an accelerator would give 1. Only the low 16
    // bits of id survive: 0x12345 arrives as 0x2345.
    plat::QueuePosted(hwnd, WM_COMMAND, MAKEWPARAM(id, 0), 0);
    return true;
}

void HarnessResizeWindow(HWND hwnd, int clientWidth, int clientHeight, bool maximised) {
    plat::UserResized(hwnd, SIZE{clientWidth, clientHeight}, maximised);
}

bool HarnessDropFiles(HWND hwnd, const std::vector<std::string> &paths, int x, int y) {
    plat::Window *w = plat::FindWindowRec(hwnd);
    if (!w) return false;
    QMimeData mime;
    QList<QUrl> urls;
    for (const std::string &p : paths) urls.push_back(QUrl::fromLocalFile(QFile::decodeName(p.c_str())));
    mime.setUrls(urls);
    std::vector<std::string> files;
    // The drop goes through the window's own test, and the list queued below is the one DropWanted
    // filled in, not the paths argument.
    if (!plat::DropWanted(*w, &mime, &files)) return false;
    plat::QueueDrop(hwnd, files, POINT{x, y}, true);
    return true;
}

// --- window state -----------------------------------------------------------------------

bool HarnessWindowShown(HWND hwnd) {
    PlatformWindow *w = plat::WindowRecord(hwnd);
    return w && w->visible;
}

bool HarnessMenuBarShown(HWND hwnd) {
    PlatformWindow *w = plat::WindowRecord(hwnd);
    // In window mode having a menu is enough, and w->visible is not asked; barShown matters only
    // in full screen.
    return w && w->menu && (!w->fullScreen || w->barShown);
}

bool HarnessWindowMinimised(HWND hwnd) {
    PlatformWindow *w = plat::WindowRecord(hwnd);
    return w && w->minimised;
}

RECT HarnessWindowFrame(HWND hwnd) {
    // The result of GetWindowRect is not checked; starting from zeros keeps the answer defined if
    // nothing is written.
    RECT r = {0, 0, 0, 0};
    GetWindowRect(hwnd, &r);
    return r;
}

int HarnessCursorCounter() { return plat::CursorCounter(); }
HCURSOR HarnessCurrentCursor() { return plat::CurrentCursor(); }

bool HarnessScreenSaverHeld() { return plat::ScreenSaverHeld(); }
bool HarnessScreenSaverStarts() { return plat::ScreenSaverStarts(); }

std::vector<std::string> HarnessMenuBarTexts(HWND hwnd) {
    std::vector<std::string> texts;
    plat::Window *w = plat::FindWindowRec(hwnd);
    if (!w || !w->bar || !w->menu) return texts;
    // Texts come as the action holds them, with any '&' mnemonic mark still in, converted to
    // UTF-8.
    for (QAction *a : w->bar->actions()) texts.push_back(a->text().toStdString());
    return texts;
}

int HarnessMenuItemChecked(HWND hwnd, UINT id) {
    QAction *a = plat::BarAction(hwnd, id);
    return a ? (a->isChecked() ? 1 : 0) : -1;
}

int HarnessMenuItemGrayed(HWND hwnd, UINT id) {
    QAction *a = plat::BarAction(hwnd, id);
    // The sense is turned round here: an enabled item gives 0, a disabled one 1.
    return a ? (a->isEnabled() ? 0 : 1) : -1;
}

// --- the display card -----------------------------------------------------------------

using ddraw::TheCard;

namespace {

// Whatever a test sets goes back to the card's own with the next reset.
ddraw::Card &SettableCard() {
    // The hook is registered before the card is handed out, so no setter can change it without the
    // undo in place. Plain readers use TheCard() directly.
    PlatformAddResetHook(&ddraw::ResetCard);
    return TheCard();
}

}  // namespace

void HarnessSetDisplayModes(const std::vector<HarnessMode> &modes) { SettableCard().modes = modes; }

std::vector<HarnessMode> HarnessDefaultDisplayModes() { return ddraw::DefaultDisplayModes(); }

void HarnessSetVideoMemory(DWORD total, DWORD free) {
    ddraw::Card &card = SettableCard();
    // The flag is kept apart from the figures, so a total or free of 0 still counts as set by the
    // test. Memory already charged in videoUsed is left alone.
    card.customVideoMemory = true;
    card.videoTotal = total;
    card.videoFree = free;
}

DWORD HarnessVideoMemoryUsed() { return TheCard().videoUsed; }

void HarnessSetPitchPadding(int bytes) { SettableCard().pitchPadding = bytes; }

void HarnessSetDesktop555(bool on) { SettableCard().desktop555 = on; }

void HarnessLoseSurfaces() { ddraw::LoseAllSurfaces(); }

int HarnessLiveSurfaces() { return int(TheCard().surfaces.size()); }
