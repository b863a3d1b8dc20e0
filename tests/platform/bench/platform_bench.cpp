// What the frame loop pays the platform layer per frame, measured in the
// harness (offscreen Qt): an idle message pump, handing a frame to the
// window, and the GDI work of the status line. Prints figures; asserts
// nothing.
#include <stdio.h>

#include <chrono>
#include <functional>

#include <QImage>

#include "platform/backend.h"
#include "platform/harness/harness.h"
#include "platform/harness/picture.h"
#include "platform/win32/win32.h"

namespace {

LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

// Calls body untimed first, about a tenth as often as it is timed, so that one-time set-up stays
// out of the figure: 500 timed runs follow 51 untimed ones. The result is the mean over the timed
// runs and includes the cost of the loop and of the std::function call.
void Measure(const char *what, int runs, const std::function<void()> &body) {
    for (int i = 0; i < runs / 10 + 1; ++i) body();  // warm up
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i) body();
    double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / runs;
    printf("%-52s %10.2f us\n", what, us);
}

}  // namespace

int main() {
    HarnessEnable(true);
    WNDCLASSA wc = {};
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = "Bench";
    RegisterClassA(&wc);
    HWND h = CreateWindowExA(0, "Bench", "bench", WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 646, 544, NULL, NULL, NULL,
                             NULL);
    ShowWindow(h, SW_SHOW);
    // Messages left over from creating and showing the window are drained here, so that the first
    // figure is for an empty queue. The same msg is then reused by the measured call.
    MSG msg;
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);

    Measure("PeekMessageA, empty queue (Qt events processed)", 20000,
            [&] { PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE); });

    QImage frame(640, 480, QImage::Format_RGB16);
    frame.fill(QColor(20, 40, 60));
    Measure("PlatformShowFrame 640x480 5-6-5 (copy for the window)", 500, [&] {
        PlatformShowFrame(h, HarnessPixelsOf(frame), RECT{0, 0, 640, 480}, false);
    });

    HDC dc = PlatformCreateImageDC(HarnessPixelsOf(frame));
    HFONT font = CreateFontA(20, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                             DEFAULT_QUALITY, VARIABLE_PITCH, "Arial");
    SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 0));
    const char *status = "640x480x16  Double Buffer   60 fps";
    // 34 is the length of status without its terminator. Both text calls take a count, so it has
    // to change whenever the text does.
    Measure("TextOutA status line, Arial 20, 5-6-5 surface", 2000, [&] { TextOutA(dc, 10, 458, status, 34); });
    SIZE size;
    Measure("GetTextExtentPoint32A of the same line", 2000, [&] { GetTextExtentPoint32A(dc, status, 34, &size); });
    SelectObject(dc, GetStockObject(NULL_PEN));
    SelectObject(dc, GetStockObject(BLACK_BRUSH));
    // With the null pen, Rectangle fills one pixel less in width and height, so 641 and 481 are
    // needed to cover the 640x480 surface exactly.
    Measure("Rectangle 640x480, null pen, black brush", 2000, [&] { Rectangle(dc, 0, 0, 641, 481); });
    PlatformDestroyImageDC(dc);
    HarnessEnable(false);
    return 0;
}
