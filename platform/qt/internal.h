// The seam inside the platform layer between the window/GDI half and the
// DirectDraw half. Both are built on Qt; nothing outside platform/ (and the
// platform tests) includes this.
#pragma once

#include <QImage>
#include <QRect>
#include <QSize>

#include "platform/win32/win32.h"

class QWidget;

// A GDI device context drawing into `image`, which wraps surface memory in
// the surface's own pixel format. Pixels are in the image when each GDI call
// returns. The image must outlive the context.
HDC PlatformCreateImageDC(QImage *image);
void PlatformDestroyImageDC(HDC dc);

// The widget that is the window's client area; null for unknown windows.
QWidget *PlatformWindowWidget(HWND hwnd);

// Shows a picture in the window at the next message pump. Window mode:
// `frame` at `clientTarget` (client coordinates, 1:1). Full screen
// (scaleToFit): scaled to the whole client area, aspect kept, black bars.
// In the harness the picture is only stored (HarnessWindowPicture).
void PlatformShowFrame(HWND hwnd, const QImage &frame, const QRect &clientTarget, bool scaleToFit);

// Exclusive full screen on: the frameless window covers the screen, the menu
// bar stays at the top; WM_SIZE and WM_MOVE reach the window procedure
// before it returns. Off: back to a framed window (the caller then places it
// with SetWindowPos). The mode size is only the picture's; the real screen
// keeps its mode.
void PlatformSetFullScreen(HWND hwnd, bool on, int modeWidth, int modeHeight);
bool PlatformIsFullScreen(HWND hwnd);

// What GetDeviceCaps(BITSPIXEL) and GetSystemMetrics(SM_C?SCREEN) report:
// the harness screen, else the X screen's depth (32-bit visuals count as 24).
int PlatformScreenBitsPerPixel();
QSize PlatformScreenSize();

// Runs the thread's pending messages from inside a modal loop (message
// boxes, dialogs): posted messages, timers and paints go to their windows.
void PlatformPumpWhileModal();
