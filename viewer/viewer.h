// The viewer application: the six hooks the shell calls, the application
// menu and icon, the commands, keys and the two common dialogs.
#pragma once

#include "platform/win32/win32.h"

// Resources of the program.
#define IDR_APPMENU 103  // the application menu: "&Files", "&Options", "Help"
#define IDI_APPICON 101  // the application icon: 16- and 256-colour 32x32 images

// Commands of the application menu (low word of WM_COMMAND's wParam).
#define IDM_LOAD_3DS 40001        // "&Load 3DS File"
#define IDM_BILINEAR 40002        // "Bilinear"
#define IDM_GOURAUD 40003         // "Gouraud"
#define IDM_TEXTURED 40004        // "Textured"
#define IDM_BACKGROUND 40007      // "Background Color"
#define IDM_HELP 40012            // "Help"
#define IDM_CULL_BACKFACES 40013  // "Culling Backfaces"

// Rotation rate step of one arrow key press, radians per frame.
#define VIEWER_RATE_STEP 0.006f

// Set once the command-line file has been tried; never cleared.
extern int bCmdLineLoaded;
// The menu loaded by InitApplication; the toggles set their marks on it.
extern HMENU hViewerMenu;
// Copied on every call of ApplicationWndProc; owner of the dialogs.
extern HWND hViewerWindow;
extern HINSTANCE hViewerInstance;

// By InitApplication (and tests): puts menu 103 and icon 101 into the
// program's resource table; repeated calls are harmless.
void ViewerRegisterResources(void);

// By command 40001: the open-file dialog and the read of the chosen file;
// 1 when a file was chosen, 0 on cancel.
int OpenModelFileDialog(void);

// By command 40007: the colour dialog; 1 when a colour was taken, 0 on cancel.
int ChooseBackgroundColor(void);
