// The window the user resizes and maximises, run inside a started program:
// each step runs during one frame of the real loop, so the messages a step
// causes are handled before the next one.
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <string>

#include <gtest/gtest.h>
#include <QImage>

#include "platform/harness/ddraw.h"
#include "platform/harness/harness.h"
#include "platform/harness/picture.h"
#include "tests/viewer/test_app.h"

namespace {

// Every test here offers these modes, all 16-bit. The mode test looks up 1024x768x16 among them by
// size and depth, so that entry must stay.
const std::vector<HarnessMode> kModes = {{640, 480, 16}, {800, 600, 16}, {1024, 768, 16}, {320, 200, 16}};

// Call this before setting any hook or step: ResetProgram replaces the whole of App, so whatever
// was put there earlier is lost.
void Start(int screenW = 1280, int screenH = 1024) {
    ResetProgram();
    HarnessSetScreen(screenW, screenH, 16);
    HarnessSetDisplayModes(kModes);
}

// Packs the back surface's size into one number, width * 10000 + height, so that 640x480 gives
// 6400480 and one comparison covers both. This is unambiguous while the height stays below 10000.
// With no back surface, or when its description can't be read, the result is 0, which matches no
// real size.
uint32_t BackSize() {
    DDSURFACEDESC desc;
    memset(&desc, 0, sizeof desc);
    // DirectDraw requires the caller to fill in the structure's size before the call.
    desc.dwSize = sizeof desc;
    if (!ZYLFE.lpDDSBack || ZYLFE.lpDDSBack->GetSurfaceDesc(&desc) != DD_OK) return 0;
    return desc.dwWidth * 10000 + desc.dwHeight;
}

// Runs the whole program once per case and checks, from inside its first frame, where the window
// ended up.
TEST(Resize, AnAskedPlaceAndSizeOpenTheWindowOnTheScreen) {
    struct Case {
        const char *name;
        int x, y;       // asked client place
        uint32_t w, h;  // asked client size
        int screenW, screenH;
        int expectX, expectY;  // client place it opens at; INT_MIN: centred
    } cases[] = {
        {"where asked", 100, 80, 700, 500, 1280, 1024, 100, 80},
        {"off the left and top: slid on", -300, -200, 640, 480, 1280, 1024, INT32_MIN, INT32_MIN},
        {"off a smaller screen: slid back", 1500, 1100, 640, 480, 1024, 768, INT32_MIN, INT32_MIN},
        {"larger than the screen: its size clamped", 0, 0, 3000, 2000, 1024, 768, INT32_MIN, INT32_MIN},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Start(c.screenW, c.screenH);
        // The hook runs inside InitApplication after ZYLFESetup, so the asked size replaces
        // whatever the setup left there, still ahead of InitView.
        App.atInit = [&c] {
            ZYLFE.nWindowWidth = c.w;
            ZYLFE.nWindowHeight = c.h;
            ZYLFEAskWindowPlace(c.x, c.y);
        };
        App.steps = {[&c] {
            RECT frame;
            ASSERT_TRUE(GetWindowRect(ZYLFE.hWnd, &frame));
            POINT origin = {0, 0};
            ClientToScreen(ZYLFE.hWnd, &origin);
            // INT32_MIN leaves out the exact comparison; such a case is held only to the bounds
            // below.
            if (c.expectX != INT32_MIN) {
                EXPECT_EQ(origin.x, c.expectX);
                EXPECT_EQ(origin.y, c.expectY);
            }
            // The picture never larger than the screen; a frame that fits
            // wholly on it, a larger one centred over it.
            EXPECT_LE(ZYLFE.nWindowWidth, (uint32_t)c.screenW);
            EXPECT_LE(ZYLFE.nWindowHeight, (uint32_t)c.screenH);
            // These are outer sizes, border and caption included, so a client area clamped to
            // 1024x768 can still have a frame larger than the screen and take the centring
            // branches.
            const int fw = frame.right - frame.left, fh = frame.bottom - frame.top;
            if (fw <= c.screenW) {
                EXPECT_GE(frame.left, 0);
                EXPECT_LE(frame.right, c.screenW);
            } else {
                // The result is negative here: a frame 8 pixels wider than the screen starts at
                // -4, hanging over equally on both sides.
                EXPECT_EQ(frame.left, (c.screenW - fw) / 2);
            }
            if (fh <= c.screenH) {
                EXPECT_GE(frame.top, 0);
                EXPECT_LE(frame.bottom, c.screenH);
            } else {
                EXPECT_EQ(frame.top, (c.screenH - fh) / 2);
            }
            // The surface must have the size after clamping, not the one asked for.
            EXPECT_EQ(BackSize(), ZYLFE.nWindowWidth * 10000 + ZYLFE.nWindowHeight);
        }};
        EXPECT_EQ(RunProgram(), 0);
        // The hook holds a reference to this case, so it is dropped before the case goes out of
        // scope.
        App.atInit = nullptr;
    }
}

// Sizes grow by dpi / 96. At 144 the factor is 1.5, so 640x480 becomes 960x720, the minimum
// 320x200 becomes 480x300, and the 22 rows kept for the status line become 33.
TEST(Resize, AHiDpiScreenGetsAWindowAndTextOfTheSameApparentSize) {
    struct Case {
        int dpi;
        uint32_t w, h, minW, minH;
        int textTop;  // the status line's rows start no higher than this
    } cases[] = {
        {96, 640, 480, 320, 200, 480 - 22},
        {192, 1280, 960, 640, 400, 960 - 44},
        {144, 960, 720, 480, 300, 720 - 33},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dpi);
        Start(2560, 1440);
        HarnessSetScreenDpi(c.dpi);
        // The empty first step lets one whole frame pass before the second reads the window's
        // picture.
        App.steps = {[] {},
                     [&c] {
                         EXPECT_EQ(ZYLFE.nWindowWidth, c.w);
                         EXPECT_EQ(ZYLFE.nWindowHeight, c.h);
                         EXPECT_EQ(ZYLFE.nMinWindowWidth, c.minW);
                         EXPECT_EQ(ZYLFE.nMinWindowHeight, c.minH);
                         EXPECT_EQ(BackSize(), c.w * 10000 + c.h);
                         // Exactly one call shows that the view was made at the scaled size from
                         // the start, not built at 640x480 and rebuilt.
                         EXPECT_EQ(CallCount("InitView " + std::to_string(c.w) + "x" + std::to_string(c.h)), 1);
                         // The status line: yellow rows from its top down, as
                         // tall as the screen's scale makes the font.
                         QImage picture = HarnessWindowPicture(ZYLFE.hWnd).convertToFormat(QImage::Format_RGB32);
                         // Starting values for an empty search: if no yellow pixel is found,
                         // bottom - top + 1 is minus the picture's height and the glyph height
                         // check fails, although the check on top would pass.
                         int top = picture.height(), bottom = -1;
                         for (int y = 0; y < picture.height(); ++y)
                             for (int x = 0; x < picture.width() / 2; ++x) {
                                 const QRgb p = picture.pixel(x, y);
                                 if (qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) < 90) {
                                     top = std::min(top, y);
                                     bottom = std::max(bottom, y);
                                 }
                             }
                         EXPECT_GE(top, c.textTop) << "text above the status line";
                         // The least height scales too: 10 rows at 96 dpi, 15 at 144 and 20 at
                         // 192.
                         EXPECT_GE(bottom - top + 1, 10 * c.dpi / 96) << "glyphs too small for the scale";
                     }};
        EXPECT_EQ(RunProgram(), 0);
    }
}

// Uses three frames: one to resize, one to check the rebuilt state, and one to check what was
// drawn at the new size.
TEST(Resize, ANewClientSizeGetsSurfacesAndAViewOfThatSize) {
    struct Case {
        int w, h;
        bool maximised;
        uint32_t expectW, expectH;
    } cases[] = {
        {900, 700, false, 900, 700},
        {1280, 1024, true, 1280, 1024},  // maximised: the screen's size
        {100, 50, false, 320, 200},      // never below the smallest window
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        Start();
        App.steps = {[&c] {
                         // Drops the calls made at start-up, so that the next step can compare the
                         // complete list.
                         App.calls.clear();
                         HarnessResizeWindow(ZYLFE.hWnd, c.w, c.h, c.maximised);
                     },
                     [&c] {
                         std::string size = std::to_string(c.expectW) + "x" + std::to_string(c.expectH);
                         // Comparing the whole list also checks the order, the old view released
                         // before the new one is made, and that the rebuild happens just once.
                         EXPECT_EQ(App.calls, (std::vector<std::string>{"ReleaseView", "InitView " + size}));
                         EXPECT_EQ(ZYLFE.nWindowWidth, c.expectW);
                         EXPECT_EQ(ZYLFE.nWindowHeight, c.expectH);
                         EXPECT_EQ(BackSize(), c.expectW * 10000 + c.expectH);
                         EXPECT_EQ(ZYLFE.nFrameWidth, (int)c.expectW + ZYLFE.nFrameExtraWidth);
                         EXPECT_EQ(ZYLFE.bActive, 1);
                         EXPECT_TRUE(HarnessMessageBoxes().empty()) << "no questions";
                     },
                     [&c] {
                         // The frame drawn since fills the new client area 1:1.
                         EXPECT_EQ(std::string(ZYLFE.szStatus)
                                       .rfind(std::to_string(c.expectW) + "x" + std::to_string(c.expectH) + "x16", 0),
                                   0u)
                             << ZYLFE.szStatus;
                         // The 100x50 case is left out, because its client area is smaller than
                         // the 320x200 picture.
                         if (c.w >= (int)c.expectW) {
                             QImage picture = HarnessWindowPicture(ZYLFE.hWnd);
                             ASSERT_EQ(picture.width(), c.w);
                             // At 900 wide this is the pixel (895, 5), which a picture still 640
                             // wide and not stretched would leave uncovered.
                             QRgb corner = picture.pixel(c.w - 5, 5);
                             EXPECT_GT(qGreen(corner), 100) << "drawn up to the new right edge";
                             EXPECT_EQ(qRed(corner), 0);
                         }
                     }};
        RunProgram();
        // Three steps and the frame that asks to quit; a different count means that steps were
        // skipped or the program ran on.
        EXPECT_EQ(App.frames, 4);
    }
}

// The window is asked directly for its limits. Windows counts track sizes over the whole frame, so
// the border's share is added to each client size.
TEST(Resize, TheWindowIsLimitedFromTheSmallestSizeToTheScreens) {
    Start(1024, 768);
    App.steps = {[] {
        MINMAXINFO info = {};
        SendMessageA(ZYLFE.hWnd, WM_GETMINMAXINFO, 0, (LPARAM)&info);
        EXPECT_EQ(info.ptMinTrackSize.x, 320 + ZYLFE.nFrameExtraWidth);
        EXPECT_EQ(info.ptMinTrackSize.y, 200 + ZYLFE.nFrameExtraHeight);
        EXPECT_EQ(info.ptMaxTrackSize.x, 1024 + ZYLFE.nFrameExtraWidth);
        EXPECT_EQ(info.ptMaxTrackSize.y, 768 + ZYLFE.nFrameExtraHeight);
        EXPECT_TRUE(ZYLFE.dwWindowStyle & WS_THICKFRAME);
        EXPECT_TRUE(ZYLFE.dwWindowStyle & WS_MAXIMIZEBOX);
        // Without this class style Windows sends the window no double-click messages.
        EXPECT_TRUE(ZYLFE.wc.style & CS_DBLCLKS);
    }};
    RunProgram();
}

// Two resizes that must leave the view alone: one to the size the window already has, and one
// arriving during full screen.
TEST(Resize, TheSameSizeOrAFullScreenResizeRebuildsNothing) {
    Start();
    App.steps = {[] {
                     App.calls.clear();
                     HarnessResizeWindow(ZYLFE.hWnd, 640, 480);
                 },
                 [] {
                     EXPECT_TRUE(App.calls.empty());
                     Command(ZYLFE_CMD_FULLSCREEN);
                     ASSERT_EQ(ZYLFE.bFullScreen, 1);
                     // Entering full screen may log calls of its own; clearing them here leaves
                     // only what the resize causes.
                     App.calls.clear();
                     HarnessResizeWindow(ZYLFE.hWnd, 500, 400);
                 },
                 [] {
                     EXPECT_TRUE(App.calls.empty());
                     EXPECT_EQ(ZYLFE.nWindowWidth, 640u);
                 }};
    RunProgram();
}

// The resize gets a frame of its own, so it has been handled before the window is moved and the
// mode switched.
TEST(Resize, LeavingFullScreenReturnsToTheResizedWindowAndItsPlace) {
    Start();
    App.steps = {[] { HarnessResizeWindow(ZYLFE.hWnd, 900, 700); },
                 [] {
                     // With SWP_NOSIZE the two zeros are ignored and only the place changes.
                     SetWindowPos(ZYLFE.hWnd, nullptr, 30, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
                     Command(ZYLFE_CMD_FULLSCREEN);
                     ASSERT_EQ(ZYLFE.bFullScreen, 1);
                     App.calls.clear();
                     // The same command toggles back. Command returns after the message is
                     // handled, so the result can be checked within this step.
                     Command(ZYLFE_CMD_FULLSCREEN);
                     EXPECT_EQ(App.calls.back(), "InitView 900x700");
                     RECT frame = HarnessWindowFrame(ZYLFE.hWnd);
                     EXPECT_EQ(frame.left, 30);
                     EXPECT_EQ(frame.top, 40);
                     EXPECT_EQ(frame.right - frame.left, 900 + ZYLFE.nFrameExtraWidth);
                     RECT client;
                     GetClientRect(ZYLFE.hWnd, &client);
                     EXPECT_EQ(client.right, 900);
                     EXPECT_EQ(client.bottom, 700);
                 }};
    RunProgram();
    EXPECT_EQ(App.frames, 3);
}

// In expectX, -1 stands for a frame flush with the right and bottom edges and -2 for a centred
// one. From 600,500 a 1024x768 picture would reach 1624,1268 on a 1280x1024 screen, so the frame
// has to move back.
TEST(Resize, AModeItemKeepsTheWindowOnTheScreen) {
    struct Case {
        int screenW, screenH;
        int x, y;              // the frame's place before
        uint32_t w, h;         // the mode chosen
        int expectX, expectY;  // -1: as the computation below says
    } cases[] = {
        {1280, 1024, 10, 20, 1024, 768, 10, 20},    // fits where it is: stays
        {1280, 1024, 600, 500, 1024, 768, -1, -1},  // runs off: moved to fit
        {1024, 768, 100, 100, 1024, 768, -2, -2},   // larger than the screen: centred
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " on " + std::to_string(c.screenW));
        Start(c.screenW, c.screenH);
        App.steps = {[&c] {
            SetWindowPos(ZYLFE.hWnd, nullptr, c.x, c.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
            // The lookup must happen inside a step, since it searches the mode list of the running
            // program.
            Command(ZYLFE_CMD_MODE_FIRST + ModeIndex(c.w, c.h, 16));
            ASSERT_EQ(ZYLFE.bFullScreen, 0);
            ASSERT_EQ(ZYLFE.nWindowWidth, c.w);
            RECT frame = HarnessWindowFrame(ZYLFE.hWnd);
            int fw = frame.right - frame.left, fh = frame.bottom - frame.top;
            int x = c.expectX, y = c.expectY;
            if (x == -1) {
                x = c.screenW - fw;
                y = c.screenH - fh;
            } else if (x == -2) {
                x = (c.screenW - fw) / 2;
                y = (c.screenH - fh) / 2;
            }
            EXPECT_EQ(frame.left, x);
            EXPECT_EQ(frame.top, y);
            // The place the program remembers must agree with the real one.
            EXPECT_EQ(ZYLFE.nFrameX, x);
            EXPECT_EQ(ZYLFE.nFrameY, y);
        }};
        RunProgram();
    }
}

}  // namespace
