// The shell's menu bar ("&System", "&Buffering", "&Modes" and the
// application's pop-ups), its accelerators, and the marks that follow the
// shell's state.
#include <stdio.h>

#include "shell/zylfe.h"

// Builds the shell's accelerator table and menu bar and keeps check marks and greyed entries in
// step with ZYLFE. Keys and menu entries share the ZYLFE_CMD_ identifiers, so both lead to the
// same command. ZYLFEBuildMenus() creates the entries from the options and the mode table;
// ZYLFEUpdateMenus() finds them again by identifier, so it belongs after the build and after a
// change of mode or buffering. A null hBufferingMenu tells it that this menu was left out. The
// accelerator build reads hAccel and replaces it with the combined table, so a second run would
// append the shell's keys again.
void ZYLFEBuildAccelerators(void) {
    int n = 0;
    if (ZYLFE.hAccel) {
        // With no buffer given, the call only returns the number of entries.
        n = CopyAcceleratorTableA(ZYLFE.hAccel, nullptr, 0);
        if (n < 0) n = 0;
        // Four places are kept for the shell's own keys. A table too long for that is dropped
        // whole, not cut short; one of exactly ZYLFE_MAX_ACCEL - 4 entries still fits.
        if (n + 4 > ZYLFE_MAX_ACCEL) {
            OutputDebugStringA("Number of accelerators is too high : disabling user accelerators\n");
            n = 0;
        } else if (n > 0) {
            n = CopyAcceleratorTableA(ZYLFE.hAccel, ZYLFE.Accel, n);
            if (n < 0) n = 0;
        }
    }

    static const ACCEL shell[4] = {
        {FVIRTKEY | FALT, VK_RETURN, ZYLFE_CMD_FULLSCREEN},
        {FVIRTKEY, VK_ESCAPE, ZYLFE_CMD_QUIT},
        {FVIRTKEY, VK_TAB, ZYLFE_CMD_DISPLAY_INFO},
        {FVIRTKEY, VK_F12, ZYLFE_CMD_SCREEN_CAPTURE},
    };
    for (int i = 0; i < 4; ++i) ZYLFE.Accel[n + i] = shell[i];

    ZYLFE.hAccel = CreateAcceleratorTableA(ZYLFE.Accel, n + 4);
}

int ZYLFEBuildMenus(void) {
    ZYLFE.hMenuBar = CreateMenu();
    if (!ZYLFE.hMenuBar) OutputDebugStringA("Failed to create main menu in BuildMenus()\n");

    ZYLFE.hSystemMenu = CreatePopupMenu();
    if (!ZYLFE.hSystemMenu) OutputDebugStringA("Failed to create File menu in BuildMenus()\n");
    // The pop-up is still empty here. The bar refers to it by handle, so the entries appended
    // afterwards show up in it.
    AppendMenuA(ZYLFE.hMenuBar, MF_POPUP, (UINT_PTR)ZYLFE.hSystemMenu, "&System");
    AppendMenuA(ZYLFE.hSystemMenu, MF_STRING, ZYLFE_CMD_SCREEN_CAPTURE, "&Screen capture\tF12");
    AppendMenuA(ZYLFE.hSystemMenu, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(ZYLFE.hSystemMenu, MF_STRING, ZYLFE_CMD_DISPLAY_INFO, "&Display Info\tTAB");
    AppendMenuA(ZYLFE.hSystemMenu, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(ZYLFE.hSystemMenu, MF_STRING, ZYLFE_CMD_QUIT, "&Quit\t<Esc>");

    const ShellOptions fixedBuffering = ZYLFE_OPT_SINGLE_BUFFER | ZYLFE_OPT_DOUBLE_BUFFER | ZYLFE_OPT_TRIPLE_BUFFER;
    // Any one of the three options fixes the buffering, which leaves the user nothing to choose.
    if (!(ZYLFE.dwOptions & fixedBuffering)) {
        ZYLFE.hBufferingMenu = CreatePopupMenu();
        if (!ZYLFE.hBufferingMenu) OutputDebugStringA("Failed to create Buffering Menu menu in ZYLFEBuildMenus()\n");
        AppendMenuA(ZYLFE.hMenuBar, MF_POPUP, (UINT_PTR)ZYLFE.hBufferingMenu, "&Buffering");
        if (!(ZYLFE.dwOptions & ZYLFE_OPT_NO_SINGLE_BUFFER))
            AppendMenuA(ZYLFE.hBufferingMenu, MF_STRING, ZYLFE_CMD_SINGLE_BUFFER, "&Single Buffer");
        AppendMenuA(ZYLFE.hBufferingMenu, MF_STRING, ZYLFE_CMD_DOUBLE_BUFFER, "&Double Buffer");
        if (!(ZYLFE.dwOptions & ZYLFE_OPT_NO_TRIPLE_BUFFER))
            AppendMenuA(ZYLFE.hBufferingMenu, MF_STRING, ZYLFE_CMD_TRIPLE_BUFFER, "&Triple Buffer");
    } else {
        ZYLFE.hBufferingMenu = nullptr;
    }

    ZYLFE.hModesMenu = CreatePopupMenu();
    if (!ZYLFE.hModesMenu) OutputDebugStringA("Failed to create Screen menu in ZYLFEBuildMenus()\n");
    AppendMenuA(ZYLFE.hMenuBar, MF_POPUP, (UINT_PTR)ZYLFE.hModesMenu, "&Modes");
    if (!(ZYLFE.dwOptions & ZYLFE_OPT_FULLSCREEN_ONLY)) {
        AppendMenuA(ZYLFE.hModesMenu, MF_STRING, ZYLFE_CMD_FULLSCREEN, "&Full Screen\t<Alt+Enter>");
        AppendMenuA(ZYLFE.hModesMenu, MF_SEPARATOR, 0, nullptr);
    }
    // The identifier carries the table index: entry 2 becomes ZYLFE_CMD_MODE_FIRST + 2.
    // ZYLFEUpdateMenus() uses the same sum to tick the mode in use.
    for (int k = 0; k < ZYLFE.nModes && k < ZYLFE_MAX_MODES; ++k) {
        const DisplayMode &m = ZYLFE.Modes[k];
        char text[100];
        snprintf(text, sizeof text, "%ux%ux%u", m.width, m.height, m.bpp);
        AppendMenuA(ZYLFE.hModesMenu, MF_STRING, ZYLFE_CMD_MODE_FIRST + k, text);
        // If the table holds this mode twice, the later entry wins; without a match nDefaultMode
        // keeps its earlier value.
        if (m.width == 640 && m.height == 480 && m.bpp == 16) ZYLFE.nDefaultMode = k;
    }

    if (ZYLFE.hAppMenu) {
        // The same pop-up handles go into the bar, so the application's
        // check marks show there too.
        for (int i = 0; i < GetMenuItemCount(ZYLFE.hAppMenu); ++i) {
            // Starts empty, so an item without readable text still yields a terminated string.
            char text[100] = "";
            GetMenuStringA(ZYLFE.hAppMenu, (UINT)i, text, sizeof text, MF_BYPOSITION);
            HMENU popup = GetSubMenu(ZYLFE.hAppMenu, i);
            AppendMenuA(ZYLFE.hMenuBar, MF_POPUP, (UINT_PTR)popup, text);
        }
    }

    // A new menu bar can change the client area and bring WM_SIZE from inside these calls. The
    // flag is up just that long, to mark such a resize as the shell's own.
    ZYLFE.bIgnoreResize = 1;
    SetMenu(ZYLFE.hWnd, ZYLFE.hMenuBar);
    DrawMenuBar(ZYLFE.hWnd);
    ZYLFE.bIgnoreResize = 0;
    return 1;
}

void ZYLFEUpdateMenus(void) {
    CheckMenuItem(ZYLFE.hSystemMenu, ZYLFE_CMD_DISPLAY_INFO,
                  MF_BYCOMMAND | (ZYLFE.bDisplayInfo ? MF_CHECKED : MF_UNCHECKED));

    if (ZYLFE.hBufferingMenu) {
        // The three identifiers must be consecutive, for this loop and for the sum below:
        // buffering 3 gives ZYLFE_CMD_SINGLE_BUFFER + 2, the triple entry. Clearing all of them
        // first removes the marks of the previous state; an entry that was never added is simply
        // not found.
        for (UINT id = ZYLFE_CMD_SINGLE_BUFFER; id <= ZYLFE_CMD_TRIPLE_BUFFER; ++id) {
            CheckMenuItem(ZYLFE.hBufferingMenu, id, MF_BYCOMMAND | MF_UNCHECKED);
            EnableMenuItem(ZYLFE.hBufferingMenu, id, MF_BYCOMMAND | MF_ENABLED);
        }
        if (ZYLFE.nBuffering >= 1 && ZYLFE.nBuffering <= 3)
            CheckMenuItem(ZYLFE.hBufferingMenu, ZYLFE_CMD_SINGLE_BUFFER + (ZYLFE.nBuffering - 1),
                          MF_BYCOMMAND | MF_CHECKED);
        else
            OutputDebugStringA("Incorrect value for Buffering Mode\n");

        if (ZYLFE.bFullScreen) {
            // A full-screen shell always has a mode in use; guard the index anyway.
            if (ZYLFE.nCurrentMode >= 0 && ZYLFE.nCurrentMode < ZYLFE.nModes) {
                const DisplayMode &m = ZYLFE.Modes[ZYLFE.nCurrentMode];
                // One buffer in bits, turned into bytes only after multiplying. 640x480x16 is
                // 4,915,200 bits, so two buffers need 1,228,800 bytes and three 1,843,200. An
                // exact fit stays enabled.
                uint32_t one = m.width * m.height * m.bpp;
                if ((one * 2u) / 8u > ZYLFE.dwTotalVideoMemory)
                    EnableMenuItem(ZYLFE.hBufferingMenu, ZYLFE_CMD_DOUBLE_BUFFER, MF_BYCOMMAND | MF_GRAYED);
                if ((one * 3u) / 8u > ZYLFE.dwTotalVideoMemory)
                    EnableMenuItem(ZYLFE.hBufferingMenu, ZYLFE_CMD_TRIPLE_BUFFER, MF_BYCOMMAND | MF_GRAYED);
            }
        } else {
            // In a window the choice is greyed as a whole, yet the tick set above remains visible.
            for (UINT id = ZYLFE_CMD_SINGLE_BUFFER; id <= ZYLFE_CMD_TRIPLE_BUFFER; ++id)
                EnableMenuItem(ZYLFE.hBufferingMenu, id, MF_BYCOMMAND | MF_GRAYED);
        }
    }

    // The previously ticked index is not remembered, so the marks are all cleared. In a window
    // none is set again.
    for (int k = 0; k < ZYLFE.nModes; ++k)
        CheckMenuItem(ZYLFE.hModesMenu, ZYLFE_CMD_MODE_FIRST + k, MF_BYCOMMAND | MF_UNCHECKED);

    if (ZYLFE.bFullScreen) {
        CheckMenuItem(ZYLFE.hModesMenu, ZYLFE_CMD_FULLSCREEN, MF_BYCOMMAND | MF_CHECKED);
        if (ZYLFE.nCurrentMode >= 0 && ZYLFE.nCurrentMode < ZYLFE.nModes)
            CheckMenuItem(ZYLFE.hModesMenu, ZYLFE_CMD_MODE_FIRST + ZYLFE.nCurrentMode, MF_BYCOMMAND | MF_CHECKED);
    } else {
        CheckMenuItem(ZYLFE.hModesMenu, ZYLFE_CMD_FULLSCREEN, MF_BYCOMMAND | MF_UNCHECKED);
    }
}
