// The viewer application: the six hooks the shell calls, the application
// menu and icon, the commands, keys and the two common dialogs.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

#include "model/import.h"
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
#define IDM_SMOOTH_EDGES 40014    // "Smooth edges"
#define IDM_SPECULAR 40015        // "Specular highlights"
#define IDM_UP_Y 40030            // "Y Up": models read with y up, whatever their format says
#define IDM_UP_Z 40031            // "Z Up"
#define IDM_RECENT_FIRST 40020    // + k: "&1 path" ... of the Recent Files list, k < VIEWER_RECENT_FILES

// The most files the Files menu's Recent Files list holds.
#define VIEWER_RECENT_FILES 8
#define IDM_EDGES 40040       // "Edges" (key E)
#define IDM_WIREFRAME 40041   // "Wireframe" (key W)
#define IDM_BACK_FACES 40042  // "Back faces in red" (key B)
#define IDM_BOX 40043         // "Box and size" (key X)
#define IDM_AXES 40044        // "Axes" (key A)
#define IDM_GRID 40045        // "Ground grid" (key G)

// Rotation rate step of one arrow key press, radians per 1/60 s.
#define VIEWER_RATE_STEP 0.006f
// The longest time one frame turns the model by, in seconds: after a pause
// or a stall the model does not jump.
#define VIEWER_MAX_FRAME_TIME 0.1

// QueryPerformanceCounter at the previous RenderScene; negative before the first.
extern int64_t nLastFrameTick;

// The up axis models are read with: FromFile (each format's own) unless
// --up or the Options menu says y or z.
extern UpAxis eViewerUp;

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

// Opens `path` in place of the current model (the old one goes whether or
// not the new one opens) and shows the outcome: the model's name in the
// title, or the error in a message box and the caption of an empty viewer
// in the title.
void OpenAndShowModel(const char *path);
// A confirmed choice of `path` (dialog, file keys, drop): OpenAndShowModel
// under the wait cursor, which stays up for the caller to take down.
void ReplaceModel(const char *path);

// By ApplicationWndProc for every WM_KEYDOWN: the viewer's keys.
void ViewerKey(WPARAM key);

// ---------------------------------------------------------------------------
// The mouse (viewer/mouse.cpp).

// Radians of turn for a drag across the whole width of the window.
#define VIEWER_DRAG_TURN 3.14159265f

// By ApplicationWndProc for the mouse messages: left drag turns, right or
// middle drag moves the model across the view, the wheel zooms one F1/F2
// step a notch, a left double click toggles full screen.
void ViewerMouse(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// By the Home key: rotation, spin, zoom and pan back to the start view.
void ViewerResetView(void);

// ---------------------------------------------------------------------------
// Files beyond the Load dialog (viewer/files.cpp).

// The hint drawn while no model is loaded.
#define VIEWER_NO_MODEL_HINT "Files -> Load 3DS File, or drop a model here"

// ---------------------------------------------------------------------------
// The Options switches (viewer/options.cpp).

// By InitApplication, once the menu is loaded: the switches kept by the last
// run that changed them, with their check marks.
void ViewerLoadOptions(void);
// By the Options commands: turns the switch of `command` over, sets its mark
// and keeps its new value. 0 when `command` is not a switch.
int ViewerToggleOption(UINT command);

// ---------------------------------------------------------------------------
// By ViewerKey: PageDown / PageUp (next / previous model of the folder), F5
// (reload), Home (start view). Other keys are ignored.
void ViewerFileKey(WPARAM key);
// Reads `path` as the Load dialog does; keepView 1 keeps rotation, spin,
// zoom and pan (reload), 0 starts from the start view. Always 1.
int ViewerOpenFile(const char *path, int keepView);
// The model `step` places after (1) or before (-1) the current one among the
// .3ds files of its folder, in name order and wrapping, into `path`; 0 when
// there is no model, no such file or only the current one.
int ViewerNeighbourModel(int step, char *path, size_t size);
// Folder the Load dialog opens in: the current model's, else the current one.
const char *ViewerDialogFolder(void);
// By WM_CREATE: the window takes dropped .3ds files.
void ViewerAcceptDrops(HWND window);
// By WM_DROPFILES: opens the one dropped .3ds file; frees the drop.
void ViewerDropFiles(HDROP drop);
// By RenderScene: queues the hint while the store holds no model.
void ViewerAddHint(void);

// ---------------------------------------------------------------------------
// What stays from one run to the next (viewer/keep.cpp): kelmar.ini in the
// settings folder.

// By InitApplication, once the menu is loaded and ZYLFESetup ran, before
// ViewerLoadOptions: the kept background, window size, place and maximised state and Recent
// Files list. A file that cannot be read or parsed is ignored with one line
// on standard error (and not written this run).
void ViewerLoadSettings(void);
// By InitView, the first time: the window as the run starts; maximises it
// when the last run ended maximised.
void ViewerWindowShown(void);
// By ApplicationWndProc for WM_MOVE and WM_SIZE: the window-mode place and size.
void ViewerWindowMessage(HWND window, UINT message, WPARAM wParam);
// By WM_DESTROY: the window's place, size and maximised state, where they
// changed during the run.
void ViewerKeepWindow(void);
// After each change: the value kept at once.
void ViewerKeepBackground(void);
// 1 when kelmar.ini was ignored at the start: nothing is read from it or
// written to it this run.
int ViewerSettingsIgnored(void);
// The Load dialog's folder: kept, and the kept one (null when none, or gone).
void ViewerKeepFolder(const char *folder);
const char *ViewerKeptFolder(void);
// After a model opened: it goes first in the Recent Files list (and the menu).
void ViewerKeepFile(const char *path);
// By the Recent Files items: opens the file, or takes it off the list with a
// message when it has gone. 0 when `command` is not such an item.
int ViewerOpenRecent(UINT command);
// The Recent Files list as the menu shows it, newest first.
const std::vector<std::string> &ViewerRecentFiles(void);
