// A small Win32-style program on the platform layer, driven from outside by
// run_e2e.sh under Xvfb: it reports what reaches its window procedure as
// lines on standard output.
#include <stdio.h>

#include <QImage>

#include "platform/backend.h"
#include "platform/harness/picture.h"
#include "platform/platform.h"
#include "platform/win32/win32.h"

namespace {

HWND gWindow;
// F5 sets this once and nothing clears it, so a second F5 only prints its KEY line.
bool gFullScreen;

// The arguments travel through printf's variable list as long, so a format must use %ld. Without
// the flush, output to a pipe would sit in the buffer and a waiting reader would see nothing.
void Say(const char *format, long a = 0, long b = 0, long c = 0, long d = 0) {
    printf(format, a, b, c, d);
    printf("\n");
    fflush(stdout);
}

struct Shown {
    unsigned rgb;
    int width, height;
    bool scale;
} gShown;

// Records its arguments before drawing, so WM_PAINT can repeat the last picture from gShown. For
// 0xFF00FF the shifts give red 255, green 0 and blue 255. RGB16 keeps 5, 6 and 5 bits a channel,
// so only some shades come back exact.
void ShowSolid(unsigned rgb, int width, int height, bool scale) {
    gShown = Shown{rgb, width, height, scale};
    QImage frame(width, height, QImage::Format_RGB16);
    frame.fill(QColor((rgb >> 16) & 255, (rgb >> 8) & 255, rgb & 255));
    PlatformShowFrame(gWindow, HarnessPixelsOf(frame), RECT{0, 0, width, height}, scale);
}

void Tick(HWND, UINT, UINT_PTR id, DWORD) { Say("TIMER %ld", (long)id); }

LRESULT Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        // Bit 30 of lParam is the key's previous state, 1 for an auto-repeat, and bit 29 is set
        // while Alt is down.
        Say("KEY %ld repeat=%ld alt=%ld sys=%ld", (long)wParam, (long)((lParam >> 30) & 1), (long)((lParam >> 29) & 1),
            message == WM_SYSKEYDOWN);
        if (wParam == VK_F6) {
            POINT origin = {0, 0};
            ClientToScreen(hwnd, &origin);
            RECT client;
            GetClientRect(hwnd, &client);
            Say("CLIENT %ld %ld %ld %ld", origin.x, origin.y, client.right, client.bottom);
        }
        if (wParam == VK_F7) {
            // The viewer's open-file record.
            char file[500] = "";
            OPENFILENAMEA ofn = {};
            ofn.lStructSize = sizeof ofn;
            ofn.hwndOwner = hwnd;
            // Label and pattern form a pair, each ended by a null. The literal's own terminator
            // supplies the second null that ends the list.
            ofn.lpstrFilter = "3D Studio data file (*.3ds)\0*.3ds\0";
            ofn.nFilterIndex = 1;
            ofn.lpstrFile = file;
            ofn.nMaxFile = sizeof file;
            ofn.lpstrTitle = "Open a 3DStudio File";
            ofn.Flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
            ofn.lpstrDefExt = "3ds";
            BOOL ok = GetOpenFileNameA(&ofn);
            // Printed directly because Say passes on nothing but long values.
            printf("OPEN %d %s\n", ok, file);
            fflush(stdout);
        }
        if (wParam == VK_F8) {
            COLORREF custom[16];
            for (int i = 0; i < 16; ++i) custom[i] = RGB(8 * i, 8 * i, 16 * i);
            CHOOSECOLORA cc = {};
            cc.lStructSize = 36;
            cc.hwndOwner = hwnd;
            cc.lpCustColors = custom;
            cc.Flags = CC_RGBINIT | CC_PREVENTFULLOPEN;
            cc.rgbResult = RGB(0x12, 0x34, 0x56);
            BOOL ok = ChooseColorA(&cc);
            // A COLORREF holds red in its low byte, so the starting colour RGB(0x12, 0x34, 0x56)
            // prints as 563412.
            printf("COLOR %d %06x\n", ok, (unsigned)cc.rgbResult);
            fflush(stdout);
        }
        if (wParam == VK_F5 && !gFullScreen) {
            gFullScreen = true;
            PlatformSetFullScreen(hwnd, true, 640, 480);
            ShowSolid(0x0000FF, 640, 480, true);
        }
        return 0;
    case WM_COMMAND:
        Say("COMMAND %ld %ld", (long)LOWORD(wParam), (long)HIWORD(wParam));
        if (LOWORD(wParam) == 19804) {
            // Printed before the call because MessageBoxA returns only once the box is answered.
            // The answer is just reported: either button leaves the window open.
            Say("BOX open");
            int answer = MessageBoxA(hwnd, "Are you sure you want to quit ?", "Probe question",
                                     MB_OKCANCEL | MB_ICONINFORMATION);
            Say("BOX %ld", answer);
        }
        return 0;
    case WM_ENTERMENULOOP: Say("MENULOOP enter"); return 0;
    case WM_EXITMENULOOP: Say("MENULOOP exit"); return 0;
    case WM_SIZE: Say("SIZE %ld %ld %ld", (long)wParam, LOWORD(lParam), HIWORD(lParam)); return 0;
    case WM_ACTIVATEAPP: Say("ACTIVATEAPP %ld", (long)wParam); return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // BeginPaint validates the window. Without the pair WM_PAINT would keep coming back.
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
        // As a paused program does: the last frame shown again, unchanged.
        ShowSolid(gShown.rgb, gShown.width, gShown.height, gShown.scale);
        Say("PAINT");
        return 0;
    }
    case WM_DESTROY:
        Say("DESTROY");
        PostQuitMessage(0);
        return 0;
    default: return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

}  // namespace

int main(int argc, char **argv) {
    if (!PlatformInit(&argc, argv)) return 2;
    WNDCLASSA wc = {};
    wc.style = CS_BYTEALIGNCLIENT;
    wc.lpfnWndProc = Proc;
    wc.hInstance = PlatformInstance();
    wc.hCursor = LoadCursorA(NULL, IDC_ARROW);
    wc.hbrBackground = (HBRUSH)GetStockObject(BLACK_BRUSH);
    wc.lpszClassName = "ProbeClass";
    RegisterClassA(&wc);

    DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    const int width = 320, height = 240;
    int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2, y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    // The corners are inclusive: on a 1280 x 1024 screen r starts as {480, 392, 799, 631}. That is
    // why 1 is added to both sizes below. TRUE leaves room for the menu bar, which is attached
    // only after creation.
    RECT r = {x, y, x + width - 1, y + height - 1};
    AdjustWindowRect(&r, style, TRUE);
    gWindow = CreateWindowExA(0, "ProbeClass", "Kelmar probe", style, r.left, r.top, r.right - r.left + 1,
                              r.bottom - r.top + 1, NULL, NULL, wc.hInstance, NULL);
    if (!gWindow) return 3;

    HMENU bar = CreateMenu(), system = CreatePopupMenu();
    AppendMenuA(system, MF_STRING, 19802, "&Screen capture\tF12");
    AppendMenuA(system, MF_SEPARATOR, 0, NULL);
    AppendMenuA(system, MF_STRING, 19804, "&Quit\t<Esc>");
    AppendMenuA(bar, MF_POPUP, (UINT_PTR)system, "&System");
    SetMenu(gWindow, bar);
    // Escape shares its id with the Quit item, so both reach the same WM_COMMAND branch.
    // Alt+Enter's id has no menu item and shows up only as a COMMAND line.
    ACCEL keys[] = {{FVIRTKEY | FALT, VK_RETURN, 49809}, {FVIRTKEY, VK_ESCAPE, 19804}};
    HACCEL accel = CreateAcceleratorTableA(keys, 2);

    ShowWindow(gWindow, SW_SHOWNORMAL);
    UpdateWindow(gWindow);
    ShowSolid(0xFF00FF, width, height, false);
    SetTimer(gWindow, 7, 250, Tick);
    HDC screen = GetDC(NULL);
    POINT origin = {0, 0};
    ClientToScreen(gWindow, &origin);
    // Comes after the menu, the first picture and the timer, so whoever waits for this line finds
    // them in place.
    Say("READY %ld %ld %ld %ld", origin.x, origin.y, width, height);
    Say("DEPTH %ld", GetDeviceCaps(screen, BITSPIXEL));
    ReleaseDC(NULL, screen);

    MSG msg = {};
    for (;;) {
        // PeekMessageA does not wait, so the Sleep below keeps an idle loop from spinning. WM_QUIT
        // leaves before dispatch, and msg still holds the exit code.
        if (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) break;
            // Accelerators go first: a key taken here becomes WM_COMMAND and must not be
            // dispatched as a keystroke too.
            if (!TranslateAcceleratorA(gWindow, accel, &msg)) {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
        } else {
            Sleep(2);
        }
    }
    DestroyAcceleratorTable(accel);
    Say("EXIT %ld", (long)msg.wParam);
    return (int)msg.wParam;
}
