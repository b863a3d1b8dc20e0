// What the viewer keeps from one run to the next, in kelmar.ini in the
// settings folder: the window's size, place and maximised state
// ([Window]), the background colour ([Options]; the switches beside it are
// options.cpp's), the Load dialog's folder and the Recent Files list
// ([Files]).
//
// Two viewers may run at once. Every write holds the settings folder, reads
// the file again and changes only the keys this run changed, so each key
// goes to the viewer that changed it last; the Recent Files list is merged
// (each viewer puts its file first in the list the file holds at that
// moment). Nothing is written for a key whose value did not change.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "model/model.h"
#include "platform/platform.h"
#include "render/render.h"
#include "settings/settings.h"
#include "shell/zylfe.h"
#include "viewer/viewer.h"

namespace {

const char kFile[] = "kelmar.ini";
const char kWindow[] = "Window";
const char kOptions[] = "Options";
const char kFiles[] = "Files";

struct Kept {
    bool ignored = false;  // the file could not be used: nothing is written to it this run
    std::vector<std::string> recent;
    // The window as the run began (from the file or the defaults) and as
    // it is now, in window mode: client area's screen place and size.
    int startX = 0, startY = 0, startWidth = 0, startHeight = 0, startMaximised = 0;
    int x = 0, y = 0, width = 0, height = 0, maximised = 0;
    bool placed = false;  // x, y, width and height hold the window's values
    bool maximiseAtStart = false;
    bool shown = false;  // the window was up: its values are the window's
};
Kept gKept;

std::string FilePath() { return settings::Folder() + "/" + kFile; }

struct Change {
    const char *section;
    const char *key;
    std::string value;
};

// A change of the Recent Files list: `first` (when not empty) goes first,
// `drop` (when not empty) goes; `after` is the list as written.
struct RecentEdit {
    std::string first, drop;
    std::vector<std::string> after;
};

// A path the file can hold as one value: a line break would end the line
// (and leave a line that is no setting), blanks at either end are trimmed.
bool Keepable(const std::string &path) {
    if (path.empty() || settings::Trim(path) != path) return false;
    for (char c : path)
        if (c == '\n' || c == '\r') return false;
    return true;
}

std::string RecentKey(int number) { return "Recent" + std::to_string(number); }

// The list as the file holds it now, with the edit made: no entry twice, at
// most VIEWER_RECENT_FILES.
std::vector<std::string> MergedRecent(const std::vector<std::string> &lines, const RecentEdit &edit) {
    std::vector<std::string> list;
    if (!edit.first.empty()) list.push_back(edit.first);
    // Keys past the last one kept are read too: a hand-edited file may have them.
    for (int i = 1; i <= VIEWER_RECENT_FILES * 2 && list.size() < VIEWER_RECENT_FILES; ++i) {
        std::string value;
        if (!settings::FindValue(lines, kFiles, RecentKey(i).c_str(), &value) || value.empty()) continue;
        if (value == edit.drop) continue;
        bool twice = false;
        for (const std::string &have : list) twice |= have == value;
        if (!twice) list.push_back(value);
    }
    return list;
}

// One read-change-write of the file with the folder held. False when
// nothing could be written (the file was ignored at the start, is not a
// regular file, or cannot be written).
bool Store(const std::vector<Change> &changes, RecentEdit *recent = nullptr) {
    if (gKept.ignored) return false;
    const std::string folder = settings::Folder();
    if (!settings::MakeFolder(folder)) return false;
    settings::FolderLock lock(folder);
    if (!lock.locked()) return false;
    std::vector<std::string> lines;
    const settings::Read read = settings::ReadLines(FilePath(), &lines);
    if (read == settings::Read::Missing)
        lines.clear();
    else if (read != settings::Read::Ok || settings::FirstBadLine(lines) != 0)
        return false;
    bool changed = false;
    for (const Change &c : changes) changed |= settings::SetValue(&lines, c.section, c.key, c.value.c_str());
    if (recent) {
        recent->after = MergedRecent(lines, *recent);
        for (int i = 1; i <= VIEWER_RECENT_FILES * 2; ++i) {
            const bool has = (size_t)i <= recent->after.size();
            changed |= settings::SetValue(&lines, kFiles, RecentKey(i).c_str(),
                                          has ? recent->after[(size_t)i - 1].c_str() : nullptr);
        }
    }
    return !changed || settings::WriteLines(FilePath(), lines);
}

bool ReadInt(const std::vector<std::string> &lines, const char *section, const char *key, int low, int high, int *out) {
    std::string v;
    if (!settings::FindValue(lines, section, key, &v) || v.empty()) return false;
    char *end = nullptr;
    errno = 0;
    long n = strtol(v.c_str(), &end, 10);
    if (*end || errno || n < low || n > high) return false;
    *out = (int)n;
    return true;
}

// "RRGGBB" as kelmar-render's --background spells it.
bool ReadColour(const std::vector<std::string> &lines, float rgb[3]) {
    std::string v;
    if (!settings::FindValue(lines, kOptions, "Background", &v) || v.size() != 6) return false;
    char *end = nullptr;
    unsigned long n = strtoul(v.c_str(), &end, 16);
    if (*end || v.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
    rgb[0] = (float)((n >> 16) & 0xFF) / 255.0f;
    rgb[1] = (float)((n >> 8) & 0xFF) / 255.0f;
    rgb[2] = (float)(n & 0xFF) / 255.0f;
    return true;
}

int Byte(float value) {
    if (!(value > 0.0f)) return 0;
    if (value >= 1.0f) return 255;
    return (int)(value * 255.0f + 0.5f);
}

std::string ColourText(const float rgb[3]) {
    char text[8];
    snprintf(text, sizeof text, "%02X%02X%02X", Byte(rgb[0]), Byte(rgb[1]), Byte(rgb[2]));
    return text;
}

// A menu text shows "&" as "&&"; long paths lose their middle.
std::string MenuText(int number, const std::string &path) {
    std::string shown = path;
    const size_t most = 70;
    if (shown.size() > most) shown = shown.substr(0, 20) + "..." + shown.substr(shown.size() - (most - 23));
    std::string text = "&" + std::to_string(number) + " ";
    for (char c : shown) {
        if (c == '&') text += '&';
        text += c;
    }
    return text;
}

// The Files popup: the first of the menu bar's popups.
HMENU FilesMenu() { return hViewerMenu ? GetSubMenu(hViewerMenu, 0) : nullptr; }

// The Files menu's list after "Load 3DS File": a separator and one item per
// recent file, or nothing while the list is empty.
void ShowRecent() {
    HMENU files = FilesMenu();
    if (!files) return;
    while (GetMenuItemCount(files) > 1) DeleteMenu(files, 1, MF_BYPOSITION);
    if (gKept.recent.empty()) return;
    AppendMenuA(files, MF_SEPARATOR, 0, nullptr);
    for (size_t i = 0; i < gKept.recent.size(); ++i)
        AppendMenuA(files, MF_STRING, IDM_RECENT_FIRST + i, MenuText((int)i + 1, gKept.recent[i]).c_str());
}

// The window-mode client area's place and size, as the window has them now.
// The file counts pixels of a 96-dpi screen, so the window keeps its
// apparent size and place when the screen's scale changes between runs.
int Unscaled(int devicePixels) {
    const int dpi = ZYLFE.nDpi > 96 ? ZYLFE.nDpi : 96;
    const int64_t v = (int64_t)devicePixels * 96;
    return (int)(v >= 0 ? (v + dpi / 2) / dpi : -((-v + dpi / 2) / dpi));
}

void Track(HWND window) {
    RECT client;
    POINT origin = {0, 0};
    if (!window || IsIconic(window) || !GetClientRect(window, &client) || !ClientToScreen(window, &origin)) return;
    if (client.right - client.left <= 0 || client.bottom - client.top <= 0) return;
    gKept.x = Unscaled(origin.x);
    gKept.y = Unscaled(origin.y);
    gKept.width = Unscaled(client.right - client.left);
    gKept.height = Unscaled(client.bottom - client.top);
    gKept.placed = true;
}

void Warn(const std::string &why) {
    fprintf(stderr, "kelmar: settings in %s ignored: %s\n", FilePath().c_str(), why.c_str());
}

}  // namespace

void ViewerLoadSettings(void) {
    gKept = Kept();
    std::vector<std::string> lines;
    switch (settings::ReadLines(FilePath(), &lines)) {
    case settings::Read::Missing: lines.clear(); break;
    case settings::Read::Refused:
        gKept.ignored = true;
        Warn("not a regular file, or unreadable");
        return;
    case settings::Read::TooLarge:
        gKept.ignored = true;
        Warn("larger than 1 MB");
        return;
    case settings::Read::Ok:
        if (size_t bad = settings::FirstBadLine(lines)) {
            gKept.ignored = true;
            Warn("line " + std::to_string(bad) + " is not a setting");
            return;
        }
        break;
    }

    ReadColour(lines, RenderOpts.fBackground);
    for (int i = 1; i <= VIEWER_RECENT_FILES; ++i) {
        std::string v;
        if (settings::FindValue(lines, kFiles, RecentKey(i).c_str(), &v) && !v.empty()) gKept.recent.push_back(v);
    }
    ShowRecent();

    // The window: a size from the smallest the shell allows up to the
    // screen; a place the shell keeps on the screen.
    const int screenW = GetSystemMetrics(SM_CXSCREEN), screenH = GetSystemMetrics(SM_CYSCREEN);
    int w, h, x, y, maximised;
    if (ReadInt(lines, kWindow, "Width", 1, 1 << 15, &w) && ReadInt(lines, kWindow, "Height", 1, 1 << 15, &h)) {
        w = ZYLFEScaled(w);
        h = ZYLFEScaled(h);
        if (screenW > 0 && w > screenW) w = screenW;
        if (screenH > 0 && h > screenH) h = screenH;
        ZYLFE.nWindowWidth = (uint32_t)(w > (int)ZYLFE.nMinWindowWidth ? w : (int)ZYLFE.nMinWindowWidth);
        ZYLFE.nWindowHeight = (uint32_t)(h > (int)ZYLFE.nMinWindowHeight ? h : (int)ZYLFE.nMinWindowHeight);
    }
    if (ReadInt(lines, kWindow, "X", -(1 << 15), 1 << 15, &x) && ReadInt(lines, kWindow, "Y", -(1 << 15), 1 << 15, &y))
        ZYLFEAskWindowPlace(ZYLFEScaled(x), ZYLFEScaled(y));
    if (ReadInt(lines, kWindow, "Maximised", 0, 1, &maximised)) gKept.maximiseAtStart = maximised == 1;
}

const char *ViewerKeptFolder(void) {
    static std::string folder;
    std::vector<std::string> lines;
    if (gKept.ignored || settings::ReadLines(FilePath(), &lines) != settings::Read::Ok ||
        !settings::FindValue(lines, kFiles, "Folder", &folder) || folder.empty())
        return nullptr;
    struct stat st;
    return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? folder.c_str() : nullptr;
}

void ViewerKeepFolder(const char *folder) {
    if (folder && Keepable(folder)) Store({{kFiles, "Folder", folder}});
}

void ViewerKeepBackground(void) { Store({{kOptions, "Background", ColourText(RenderOpts.fBackground)}}); }

int ViewerSettingsIgnored(void) { return gKept.ignored ? 1 : 0; }

void ViewerKeepFile(const char *path) {
    if (!path || !*path) return;
    char *full = realpath(path, nullptr);
    if (!full) return;
    const std::string first = full;
    free(full);
    if (!Keepable(first)) return;
    RecentEdit edit;
    edit.first = first;
    if (Store({}, &edit)) {
        gKept.recent = edit.after;
    } else {
        // Not kept on disk: the list of this run still shows it.
        std::vector<std::string> mine{first};
        for (const std::string &p : gKept.recent)
            if (p != first && mine.size() < VIEWER_RECENT_FILES) mine.push_back(p);
        gKept.recent = mine;
    }
    ShowRecent();
}

int ViewerOpenRecent(UINT command) {
    if (command < IDM_RECENT_FIRST || command >= IDM_RECENT_FIRST + VIEWER_RECENT_FILES) return 0;
    const size_t index = command - IDM_RECENT_FIRST;
    if (index >= gKept.recent.size()) return 1;
    const std::string path = gKept.recent[index];
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        RecentEdit edit;
        edit.drop = path;
        if (Store({}, &edit)) {
            gKept.recent = edit.after;
        } else {
            gKept.recent.erase(gKept.recent.begin() + (long)index);
        }
        ShowRecent();
        const std::string text = path + "\n\nThis file is no longer there; it is taken off the Recent Files list.";
        MessageBoxA(hViewerWindow, text.c_str(), "Recent Files", MB_OK | MB_ICONWARNING);
        return 1;
    }
    ViewerOpenFile(path.c_str(), 0);
    return 1;
}

const std::vector<std::string> &ViewerRecentFiles(void) { return gKept.recent; }

void ViewerWindowMessage(HWND window, UINT message, WPARAM wParam) {
    if (message != WM_MOVE && message != WM_SIZE) return;
    if (ZYLFE.bFullScreen || ZYLFE.bMinimised || (message == WM_SIZE && wParam == SIZE_MINIMIZED)) return;
    if (message == WM_SIZE) gKept.maximised = wParam == SIZE_MAXIMIZED ? 1 : 0;
    // A maximised window keeps the place and size it comes back to.
    if (!gKept.maximised) Track(window);
}

void ViewerWindowShown(void) {
    gKept.shown = true;
    Track(hViewerWindow);
    gKept.startX = gKept.x;
    gKept.startY = gKept.y;
    gKept.startWidth = gKept.width;
    gKept.startHeight = gKept.height;
    gKept.startMaximised = gKept.maximiseAtStart ? 1 : 0;
    if (gKept.maximiseAtStart && !ZYLFE.bFullScreen) ShowWindow(hViewerWindow, SW_MAXIMIZE);
}

void ViewerKeepWindow(void) {
    if (!gKept.shown) return;
    std::vector<Change> changes;
    if (gKept.placed && (gKept.x != gKept.startX || gKept.y != gKept.startY)) {
        changes.push_back({kWindow, "X", std::to_string(gKept.x)});
        changes.push_back({kWindow, "Y", std::to_string(gKept.y)});
    }
    if (gKept.placed && (gKept.width != gKept.startWidth || gKept.height != gKept.startHeight)) {
        changes.push_back({kWindow, "Width", std::to_string(gKept.width)});
        changes.push_back({kWindow, "Height", std::to_string(gKept.height)});
    }
    if (gKept.maximised != gKept.startMaximised) changes.push_back({kWindow, "Maximised", gKept.maximised ? "1" : "0"});
    if (!changes.empty()) Store(changes);
}
