// The parts of the test harness that hand out Qt types.
#pragma once

#include <QImage>

#include <memory>

#include "platform/backend.h"
#include "platform/harness/harness.h"

class QDialog;
class QWidget;

// What the window shows now: the client area as the presenter would paint it
// (the last frame from PlatformShowFrame on black, with the GDI drawing of
// the window on top). Null image for unknown windows.
QImage HarnessWindowPicture(HWND hwnd);

// The widget that is the window's client area; null for unknown windows.
QWidget *PlatformWindowWidget(HWND hwnd);

// A view of `image`'s pixels for the calls that take surface memory
// (PlatformCreateImageDC, PlatformShowFrame). The image must be in one of
// the surface layouts (RGB16, RGB555, BGR888, RGB32) and outlive the view.
PlatformPixelView HarnessPixelsOf(QImage &image);

// The Qt box MessageBoxA shows outside the harness for these arguments,
// built but not run, so that a test can look at it (text format, lines,
// size). Null without a Qt application.
std::unique_ptr<QWidget> HarnessMakeMessageBox(HWND owner, const char *text, const char *caption, UINT type);

// The dialog ChooseColorA shows outside the harness for a record with
// CC_PREVENTFULLOPEN, built but not run; its property "rgbResult" is what OK
// gives back. Null for other records.
std::unique_ptr<QDialog> HarnessMakeColourDialog(const CHOOSECOLORA *cc);
