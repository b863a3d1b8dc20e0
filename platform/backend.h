// The seam between the window-system-free part of the platform layer and the
// Qt part: calls that need a window system go through this table once the Qt
// part has installed it; until then the console fallbacks answer.
#pragma once

#include "platform/win32/win32.h"

struct PlatformBackend {
    int (*messageBox)(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
    BOOL (*setWindowText)(HWND window, LPCSTR text);
    BOOL (*messageBeep)(UINT type);
    // Called by HarnessEnable after the reset: the window half sets up its
    // offscreen application.
    void (*harnessEnable)(bool on);
};

// Installs (or, with null, removes) the window-system backend. The window
// half installs it when it is linked in (a static initialiser), so that the
// harness and PlatformInit find it.
void PlatformInstallBackend(const PlatformBackend *backend);
const PlatformBackend *PlatformCurrentBackend();

// Folder for bare settings file names, created on demand; never empty.
// $XDG_CONFIG_HOME/kelmar, else $HOME/.config/kelmar.
const char *PlatformSettingsFolder();
