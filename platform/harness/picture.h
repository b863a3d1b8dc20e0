// The parts of the test harness that hand out Qt types.
#pragma once

#include <QImage>

#include "platform/harness/harness.h"

// What the window shows now: the client area as the presenter would paint it
// (the last frame from PlatformShowFrame on black, with the GDI drawing of
// the window on top). Null image for unknown windows.
QImage HarnessWindowPicture(HWND hwnd);
