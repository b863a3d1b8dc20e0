// Start-up of the platform layer for the program's main().
#pragma once

#include "platform/win32/win32.h"

// Creates the Qt application if none exists. Returns 1 on success; 0 (after
// a message on standard error) when no display can be opened. Honours
// QT_QPA_PLATFORM. Installs the window-system backend of message boxes.
int PlatformInit(int *argc, char **argv);

// The program's instance handle (what WinMain receives).
HINSTANCE PlatformInstance();

// Makes `proc` the entry `name` of the built-in library `module` (names
// compared without case): GetProcAddress(LoadLibraryA(module), name) gives it.
void PlatformRegisterBuiltinProc(const char *module, const char *name, FARPROC proc);

// Narrows what a window that accepts dropped files (DragAcceptFiles) takes:
// only a drop of exactly one local file whose name ends in `extension`
// (".3ds", compared without case; several separated by ';', ".3ds;.obj");
// any other drop is refused at the cursor.
// A null extension takes any local files again.
void PlatformDragAcceptExtension(HWND hwnd, LPCSTR extension);

// Debug lines on standard error. Verbose (-v, or KELMAR_DEBUG=1 in the
// environment) shows them all; otherwise only those that report a failure.
void PlatformSetVerbose(int verbose);
int PlatformVerbose();
// 1 when a debug line reports a failure (a call that failed, an error).
int PlatformIsFailureLine(const char *text);
// 1 when OutputDebugStringA writes this line to standard error.
int PlatformShowsDebugLine(const char *text);
