// One frame: lost surfaces, the two library callbacks, the overlay, the
// presentation, the status line and the StrictLocks message pump.
#include "fake_surface.h"
#include "platform/harness/picture.h"
#include "shell_test_support.h"

#include <string.h>

#include <algorithm>

using RenderTest = ShellTest;

namespace {

// Smallest rectangle around a set of pixels, both edges included. The huge left and top lose to
// the first pixel, and right stays -1 until there is one: a lone pixel at (5, 7) gives left =
// right = 5 and top = bottom = 7.
struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    int yellow = 0;  // pixels of pure 5-6-5 yellow
    bool empty() const { return right < 0; }
};

// Where the 16-bit surface has non-black pixels.
Box Drawn(IDirectDrawSurface *surface) {
    DDSURFACEDESC desc = {};
    desc.dwSize = sizeof desc;
    Box box;
    // Assertions that stop a test can't be used in a function returning a value, so a failed lock
    // gives an empty box, which the callers' empty() checks can't tell from a black surface.
    if (surface->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr) != DD_OK) return box;
    for (DWORD y = 0; y < desc.dwHeight; ++y) {
        // The pitch counts bytes, so the row address is worked out on a byte pointer before the
        // cast to 16-bit pixels.
        const uint16_t *row = (const uint16_t *)((const unsigned char *)desc.lpSurface + y * desc.lPitch);
        for (DWORD x = 0; x < desc.dwWidth; ++x) {
            if (!row[x]) continue;
            box.left = std::min(box.left, (int)x);
            box.right = std::max(box.right, (int)x);
            box.top = std::min(box.top, (int)y);
            box.bottom = std::max(box.bottom, (int)y);
            box.yellow += row[x] == 0xFFE0;
        }
    }
    surface->Unlock(nullptr);
    return box;
}

// Blackens the visible part of each row, two bytes per pixel, and leaves the pitch's tail alone.
// Tests call it between frames so that Drawn sees what the next frame adds.
void Clear(IDirectDrawSurface *surface) {
    DDSURFACEDESC desc = {};
    desc.dwSize = sizeof desc;
    ASSERT_EQ(surface->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);
    for (DWORD y = 0; y < desc.dwHeight; ++y)
        memset((unsigned char *)desc.lpSurface + y * desc.lPitch, 0, desc.dwWidth * 2);
    surface->Unlock(nullptr);
}

// Matches by prefix, so "Blt" also counts "Blt primary<-offscreen". Tests clear the call list
// first, otherwise the start-up's calls would be counted too.
int CountCalls(const std::string &prefix) {
    int n = 0;
    for (const std::string &l : HarnessDirectDrawCalls()) n += l.compare(0, prefix.size(), prefix) == 0;
    return n;
}

}  // namespace

TEST_F(RenderTest, StatusLineNamesSizeDepthBufferingAndRate) {
    // The modes and sizes are written by hand because this test opens neither window nor
    // DirectDraw.
    ZYLFE.nModes = 2;
    ZYLFE.Modes[0] = {640, 480, 16};
    ZYLFE.Modes[1] = {800, 600, 16};
    // The two callbacks need a drawing surface, which doesn't exist here, so RenderScene is told
    // to skip them.
    App.renderCallsLibrary = false;
    struct Case {
        int fullScreen, buffering, fps, scaledDown;
        const char *status;
    };
    // Window mode takes its size from nWindowWidth and nWindowHeight and its depth from the
    // desktop, and shows no buffering label even with nBuffering at 2. Full screen reads Modes[1],
    // since nCurrentMode is 1. Both 3 and 1 scaled textures give the same suffix, so the count
    // itself isn't shown.
    const Case cases[] = {
        {0, 2, 25, 0, "640x480x16     25 fps"},
        {1, 3, 60, 0, "800x600x16  TB   60 fps"},
        {1, 2, 0, 0, "800x600x16  DB   0 fps"},
        {1, 1, 7, 0, "800x600x16  SB   7 fps"},
        {0, 2, 25, 3, "640x480x16     25 fps   textures scaled down"},
        {1, 3, 60, 1, "800x600x16  TB   60 fps   textures scaled down"},
    };
    ZYLFE.nWindowWidth = 640;
    ZYLFE.nWindowHeight = 480;
    ZYLFE.nDesktopBpp = 16;
    ZYLFE.nCurrentMode = 1;
    for (const Case &c : cases) {
        ZYLFE.bFullScreen = c.fullScreen;
        ZYLFE.nBuffering = c.buffering;
        ZYLFE.nFps = c.fps;
        Rec().texturesScaledDown = c.scaledDown;
        EXPECT_EQ(ZYLFERender(), 1);
        EXPECT_STREQ(ZYLFE.szStatus, c.status);
    }
    Rec().texturesScaledDown = 0;
    EXPECT_EQ(ZYLFE.nFrameCount, 6u);
    EXPECT_EQ(App.renderScene, 6);
}

TEST_F(RenderTest, FailedSceneIsLoggedAndStillCounted) {
    App.renderCallsLibrary = false;
    App.renderResult = 0;
    // A scene that fails doesn't fail the frame: the result stays 1 and the frame counter moves
    // on.
    EXPECT_EQ(ZYLFERender(), 1);
    EXPECT_EQ(LogCount("RenderScene() failed in ZYLFERender()\n"), 1);
    EXPECT_EQ(ZYLFE.nFrameCount, 1u);
}

TEST_F(RenderTest, StatusLineSitsTwentyTwoPixelsAboveTheBottom) {
    START();
    ZYLFE.nFps = 25;
    // The status text is drawn inside the frame but formatted after it, so the second frame is the
    // first to show 25 fps.
    ASSERT_EQ(ZYLFERender(), 1);  // formats the line for the next frame
    Clear(ZYLFE.lpDDSBack);
    HarnessClearDirectDrawCalls();
    ASSERT_EQ(ZYLFERender(), 1);
    EXPECT_EQ(App.lastAddressResult, 0);
    EXPECT_EQ(App.lastEndResult, 0);
    EXPECT_EQ(CountCalls("GetDC"), 1);
    EXPECT_EQ(CountCalls("Blt primary<-offscreen"), 1);
    Box box = Drawn(ZYLFE.lpDDSBack);
    ASSERT_FALSE(box.empty());
    // 480 - 22 = 458 is the top of the text line and 479 the last row of the surface.
    EXPECT_GE(box.top, 458);
    EXPECT_LE(box.bottom, 479);
    EXPECT_GT(box.yellow, 20);

    // The same line drawn by hand at (10, 458) in yellow Arial 20 gives the
    // same pixels.
    DDSURFACEDESC desc = {};
    desc.dwSize = sizeof desc;
    // No pixel format is requested, so the surface gets the display's own and its pixels can be
    // compared with those of the back buffer.
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    desc.dwWidth = 640;
    desc.dwHeight = 480;
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
    IDirectDrawSurface *reference = nullptr;
    ASSERT_EQ(ZYLFE.lpDD->CreateSurface(&desc, &reference, nullptr), DD_OK);
    Clear(reference);
    HDC dc = nullptr;
    ASSERT_EQ(reference->GetDC(&dc), DD_OK);
    // A filled text background would widen the box around the letters and spoil the comparison.
    SetBkMode(dc, TRANSPARENT);
    SelectObject(dc, ZYLFE.hFont);
    SetTextColor(dc, RGB(255, 255, 0));
    // 21 is the length of the string: 10 for the size, 5 spaces and 6 for the rate.
    TextOutA(dc, 10, 458, "640x480x16     25 fps", 21);
    // The device context must be released before Drawn locks the surface.
    reference->ReleaseDC(dc);
    Box expected = Drawn(reference);
    reference->Release();
    EXPECT_EQ(box.left, expected.left);
    EXPECT_EQ(box.top, expected.top);
    EXPECT_EQ(box.right, expected.right);
    EXPECT_EQ(box.bottom, expected.bottom);
    EXPECT_EQ(box.yellow, expected.yellow);
}

TEST_F(RenderTest, WindowShowsTheFrameAtItsClientArea) {
    START();
    ZYLFE.bDisplayInfo = 0;
    ZYLFEAddText("X", 300, 200);
    ASSERT_EQ(ZYLFERender(), 1);
    // Messages still waiting are handled before the picture is taken, so a pending repaint is
    // included.
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    QImage picture = HarnessWindowPicture(ZYLFE.hWnd);
    ASSERT_EQ(picture.width(), 640);
    ASSERT_EQ(picture.height(), 480);
    Box box;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            QRgb p = picture.pixel(x, y);
            // Thresholds instead of exact yellow, so the test doesn't depend on how 5-6-5 is
            // widened to the picture's 8-bit channels.
            if (qRed(p) > 128 && qGreen(p) > 128 && qBlue(p) < 64) {
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x);
                box.bottom = std::max(box.bottom, y);
            }
        }
    ASSERT_FALSE(box.empty());
    // The text position is its top-left corner, so the letter lies right of and below (300, 200).
    // This would fail if the frame were shown at the wrong offset in the window.
    EXPECT_GE(box.left, 300);
    EXPECT_LT(box.right, 300 + 20);
    EXPECT_GE(box.top, 200);
    EXPECT_LT(box.bottom, 200 + 22);
}

TEST_F(RenderTest, QueuedTextIsDrawnOnExactlyOneFrame) {
    START();
    ZYLFE.bDisplayInfo = 0;
    Clear(ZYLFE.lpDDSBack);
    ZYLFEAddText("Vertices = 8     Faces = 12", 100, 200);
    HarnessClearDirectDrawCalls();
    ASSERT_EQ(ZYLFERender(), 1);
    Box box = Drawn(ZYLFE.lpDDSBack);
    ASSERT_FALSE(box.empty());
    EXPECT_GE(box.left, 100);
    EXPECT_GE(box.top, 200);
    EXPECT_LT(box.bottom, 200 + 24);
    // The frame empties the queue, so a text meant to stay on screen has to be added again for
    // each frame.
    EXPECT_EQ(ZYLFE.nTextCount, 0);

    // Nothing to draw: no device context at all, yet the frame is shown.
    Clear(ZYLFE.lpDDSBack);
    HarnessClearDirectDrawCalls();
    ASSERT_EQ(ZYLFERender(), 1);
    EXPECT_TRUE(Drawn(ZYLFE.lpDDSBack).empty());
    EXPECT_EQ(CountCalls("GetDC"), 0);
    // The single Blt is the copy to the window, which takes place even without text.
    EXPECT_EQ(CountCalls("Blt"), 1);
}

TEST_F(RenderTest, TextsOfAFrameWithoutDeviceContextAreDropped) {
    struct Case {
        // Zero isn't a buffering value here; it makes the loop below skip the full-screen set-up.
        int buffering;  // 0: window mode
        const char *line;
        const char *present;  // call that shows the frame, or null
    };
    const Case cases[] = {
        {0, "Unable to get DC for back buffer in ZYLFEDisplayText()\n", "Blt"},
        {2, "Unable to get DC for back buffer in ZYLFEDisplayText()\n", "Flip"},
        {1, "Unable to get DC for front buffer in ZYLFEDisplayText()\n", nullptr},
    };
    for (const Case &c : cases) {
        // Each case needs its own start-up because the buffering is fixed when the surfaces are
        // created.
        SetUp();
        if (c.buffering) {
            ZYLFESetup(nullptr, nullptr, nullptr, nullptr, ZYLFE_OPT_START_FULLSCREEN);
            ZYLFE.nBuffering = c.buffering;
        }
        START();
        ZYLFE.bDisplayInfo = 0;
        ZYLFEAddText("dropped", 5, 5);
        HarnessClearDirectDrawCalls();
        // Armed after START, so it hits the frame's own request for a device context.
        HarnessFailCall("GetDC", 1, DDERR_CANTCREATEDC);
        ASSERT_EQ(ZYLFERender(), 1);
        EXPECT_EQ(LogCount(c.line), 1) << c.line;
        // The text is thrown away, not kept for a later frame; otherwise the queue would grow for
        // as long as the failure lasts.
        EXPECT_EQ(ZYLFE.nTextCount, 0);
        // With one buffer the scene is already on the visible surface, so there is no presenting
        // call to count.
        if (c.present) {
            EXPECT_EQ(CountCalls(c.present), 1) << c.present;
        }
        TearDown();
    }
}

TEST_F(RenderTest, FullScreenPresentsByFlipOrNotAtAll) {
    for (int buffering : {1, 2, 3}) {
        SetUp();
        ZYLFESetup(nullptr, nullptr, nullptr, nullptr, ZYLFE_OPT_START_FULLSCREEN);
        ZYLFE.nBuffering = buffering;
        START();
        // The first frame leaves a formatted status line, which gives the second one something to
        // draw.
        ASSERT_EQ(ZYLFERender(), 1);
        // A single-buffered chain has no back buffer, so the primary itself is drawn on.
        IDirectDrawSurface *render = buffering == 1 ? ZYLFE.lpDDSPrimary : ZYLFE.lpDDSBack;
        Clear(render);
        HarnessClearDirectDrawCalls();
        ASSERT_EQ(ZYLFERender(), 1);
        // Double and triple buffering both flip once per frame, and full screen doesn't copy with
        // Blt in any of the three.
        EXPECT_EQ(CountCalls("Flip"), buffering > 1 ? 1 : 0);
        EXPECT_EQ(CountCalls("Blt"), 0);
        if (buffering == 1) {
            // Drawn straight onto the visible surface, at y = 480 - 22.
            Box box = Drawn(ZYLFE.lpDDSPrimary);
            ASSERT_FALSE(box.empty());
            EXPECT_GE(box.top, 458);
            EXPECT_EQ(CountCalls("GetDC primary"), 1);
        }
        TearDown();
    }
}

TEST_F(RenderTest, PresentationFailuresAreLogged) {
    struct Case {
        int buffering;
        const char *call;
        const char *line;
    };
    for (const Case c :
         {Case{0, "Blt", "Blt() failed in ZYLFERender()\n"}, Case{2, "Flip", "Flip() failed in ZYLFERender()\n"}}) {
        SetUp();
        if (c.buffering) ZYLFESetup(nullptr, nullptr, nullptr, nullptr, ZYLFE_OPT_START_FULLSCREEN);
        START();
        HarnessFailCall(c.call, 1, DDERR_GENERIC);
        // A frame that can't be shown still counts as rendered: ZYLFERender returns 1 and the end
        // callback returns 0, so rendering goes on.
        EXPECT_EQ(ZYLFERender(), 1);
        EXPECT_EQ(App.lastEndResult, 0);
        EXPECT_EQ(LogCount(c.line), 1) << c.line;
        TearDown();
    }
}

TEST_F(RenderTest, LostSurfacesAreRestoredOrTheFrameIsSkipped) {
    START();
    HarnessLoseSurfaces();
    HarnessClearDirectDrawCalls();
    EXPECT_EQ(ZYLFERender(), 1);
    EXPECT_TRUE(DDCalled("Restore primary"));
    // Window mode has two separate surfaces, the primary and the drawing surface, and each needs
    // its own Restore. The frame is then drawn in the same call, hence the count of 1.
    EXPECT_EQ(CountCalls("Restore"), 2);
    EXPECT_EQ(ZYLFE.nFrameCount, 1u);
}

TEST_F(RenderTest, FailedRestoreSkipsTheFrame) {
    struct Case {
        int nth;  // 1: the primary, 2: the drawing surface
        const char *line;
    };
    for (const Case c :
         {Case{1, "Failed to restore primary surface\n"}, Case{2, "Failed to restore back buffer surface\n"}}) {
        SetUp();
        START();
        HarnessLoseSurfaces();
        // The primary is restored first, so failing the second call hits the drawing surface.
        HarnessFailCall("Restore", c.nth, DDERR_GENERIC);
        EXPECT_EQ(ZYLFERender(), 0);
        EXPECT_EQ(LogCount(c.line), 1) << c.line;
        // The general line is logged on top of the one that names the surface.
        EXPECT_EQ(LogCount("CheckForLostSurfaces() failed in ZYLFERender()\n"), 1);
        // The check runs before the scene, so a failed restore means no RenderScene call and no
        // counted frame.
        EXPECT_EQ(App.renderScene, 0);
        EXPECT_EQ(ZYLFE.nFrameCount, 0u);
        TearDown();
    }
}

TEST_F(RenderTest, FullScreenRestoresOnlyThePrimary) {
    ZYLFESetup(nullptr, nullptr, nullptr, nullptr, ZYLFE_OPT_START_FULLSCREEN);
    START();
    HarnessLoseSurfaces();
    HarnessClearDirectDrawCalls();
    EXPECT_EQ(ZYLFECheckForLostSurfaces(), 1);
    // The back buffer belongs to the primary's flipping chain, and DirectDraw restores it along
    // with the primary.
    EXPECT_EQ(CountCalls("Restore"), 1);
    EXPECT_TRUE(DDCalled("Restore primary"));
}

TEST_F(RenderTest, RenderPointersRoundTheWindowAddressAndCutThePitch) {
    // The alignment fixes the low bits of the address: memory + 5 is certain to be off a four-byte
    // boundary.
    alignas(8) static unsigned char memory[64];
    FakeSurface surface(8, 2, 16, 0xF800, 0x07E0, 0x001F);
    surface.bits = memory + 5;
    // 65,536 + 1280 doesn't fit in 16 bits; the cut keeps the low half, 1280.
    surface.pitch = 0x10000 + 1280;
    ZYLFE.lpDDSBack = &surface;

    struct Case {
        int fullScreen;
        unsigned char *expected;
    };
    // In window mode the address goes from offset 5 to 4, while full screen hands it over
    // unchanged.
    for (const Case c : {Case{0, memory + 4}, Case{1, memory + 5}}) {
        ZYLFE.bFullScreen = c.fullScreen;
        ZYLFE.nBuffering = 2;
        unsigned char *bits = nullptr;
        uint16_t pitch = 0;
        EXPECT_EQ(ZYLFEGetRenderPointers(nullptr, &bits, &pitch), 1);
        EXPECT_EQ(bits, c.expected);
        EXPECT_EQ(pitch, 1280);
    }
    // Without bStrictLocks each call locks the surface and unlocks it again before returning, so
    // two calls give two of each.
    EXPECT_EQ(surface.locks, 2);
    EXPECT_EQ(surface.unlocks, 2);
    // The fake surface ends with this test, so the record must not keep its address.
    ZYLFE.lpDDSBack = nullptr;
}

TEST_F(RenderTest, AddressCallbackFillsTheLibraryRecord) {
    START();
    RenderAddress record = {};
    EXPECT_EQ(ZYLFERenderCallback(&record), 0);
    EXPECT_EQ(record.pSurface, ZYLFE.pSurfaceBits);
    EXPECT_EQ(record.wPitch, ZYLFE.RenderAddressBlock.wPitch);
    EXPECT_EQ(record.bBitsPerPixel, 16);

    // Quitting: the record is left as it is.
    RenderAddress untouched = {};
    ZYLFE.bQuit = 1;
    // Quitting isn't an error for the library: the result is still 0, though nothing was filled
    // in.
    EXPECT_EQ(ZYLFERenderCallback(&untouched), 0);
    EXPECT_EQ(untouched.pSurface, nullptr);
    // Rendering has to be switched on again, or the next call would return before it reaches the
    // lock that is meant to fail.
    ZYLFE.bQuit = 0;

    // A failed lock pauses rendering and tells the user.
    HarnessFailCall("Lock", 1, DDERR_SURFACEBUSY);
    // A result of 1 reports the failure to the library, in contrast to the 0 given while quitting.
    EXPECT_EQ(ZYLFERenderCallback(&record), 1);
    EXPECT_EQ(LogCount("ZYLFEGetRenderPointers() failed in ZYLFERenderCallback\n"), 1);
    EXPECT_EQ(ZYLFE.bPaused, 1);
    ASSERT_EQ(HarnessMessageBoxes().size(), 1u);
    EXPECT_EQ(HarnessMessageBoxes()[0].text, "ZYLFEGetRenderPointers() failed");
    EXPECT_EQ(HarnessMessageBoxes()[0].type, MB_SYSTEMMODAL | MB_ICONERROR);
}

TEST_F(RenderTest, StrictLocksFrameWhileQuittingOnlyUnlocks) {
    ZYLFE.bStrictLocks = 1;
    START();
    ZYLFEAddText("never drawn", 5, 5);
    RenderAddress record = {};
    ASSERT_EQ(ZYLFERenderCallback(&record), 0);
    // With bStrictLocks the surface stays locked from the address callback to the end callback, so
    // the two must be called as a pair.
    EXPECT_EQ(ZYLFE.bSurfaceLocked, 1);
    // Quitting begins while the surface is locked. The end callback must still unlock it, but
    // neither the queued text nor the frame may follow.
    ZYLFE.bQuit = 1;
    HarnessClearDirectDrawCalls();
    EXPECT_EQ(ZYLFEEndOfRenderCallback(), 0);
    EXPECT_EQ(ZYLFE.bSurfaceLocked, 0);
    EXPECT_EQ(CountCalls("Unlock"), 1);
    EXPECT_EQ(CountCalls("GetDC"), 0);
    EXPECT_EQ(CountCalls("Blt"), 0);
}

TEST_F(RenderTest, StrictLocksPumpsMessagesBetweenFrames) {
    ZYLFE.bStrictLocks = 1;
    START();
    // Forget the messages of the start-up, so that what is found below came through the pump.
    App.dispatched.clear();
    PostMessageA(ZYLFE.hWnd, WM_USER + 7, 0, 0);
    RenderAddress record = {};
    ASSERT_EQ(ZYLFERenderCallback(&record), 0);
    EXPECT_EQ(ZYLFEEndOfRenderCallback(), 0);
    // Nothing in the test fetches messages, so this one can only have reached the window from
    // inside the end callback.
    EXPECT_NE(std::find(App.dispatched.begin(), App.dispatched.end(), (UINT)(WM_USER + 7)), App.dispatched.end());

    // Keys go through the accelerators: Tab arrives as its command.
    ZYLFEBuildAccelerators();
    App.dispatched.clear();
    // The accelerator table turns this key into WM_COMMAND and uses up the key message, so the
    // window must see the first and not the second.
    PostMessageA(ZYLFE.hWnd, WM_KEYDOWN, VK_TAB, 0);
    ASSERT_EQ(ZYLFERenderCallback(&record), 0);
    EXPECT_EQ(ZYLFEEndOfRenderCallback(), 0);
    EXPECT_NE(std::find(App.dispatched.begin(), App.dispatched.end(), (UINT)WM_COMMAND), App.dispatched.end());
    EXPECT_EQ(std::find(App.dispatched.begin(), App.dispatched.end(), (UINT)WM_KEYDOWN), App.dispatched.end());

    // Paused: the pump waits until a message resumes rendering.
    ZYLFE.bPaused = 1;
    // Posted before the callbacks run: a paused pump waits for messages, and with an empty queue
    // the end callback would not return.
    PostMessageA(ZYLFE.hWnd, WM_TEST_RESUME, 0, 0);
    ASSERT_EQ(ZYLFERenderCallback(&record), 0);
    EXPECT_EQ(ZYLFEEndOfRenderCallback(), 0);
    EXPECT_EQ(ZYLFE.bPaused, 0);

    // WM_QUIT ends the run from inside the frame.
    PostQuitMessage(0);
    ASSERT_EQ(ZYLFERenderCallback(&record), 0);
    // 1 tells the library to stop. The run is marked as quitting, inactive and paused, and WM_QUIT
    // stays in ZYLFE.msg, where code after the frame can still read it.
    EXPECT_EQ(ZYLFEEndOfRenderCallback(), 1);
    EXPECT_EQ(ZYLFE.bQuit, 1);
    EXPECT_EQ(ZYLFE.bActive, 0);
    EXPECT_EQ(ZYLFE.bPaused, 1);
    EXPECT_EQ(ZYLFE.msg.message, (UINT)WM_QUIT);
}

TEST_F(RenderTest, StrictLocksUnlockFailureDrawsNothing) {
    ZYLFE.bStrictLocks = 1;
    START();
    RenderAddress record = {};
    ASSERT_EQ(ZYLFERenderCallback(&record), 0);
    HarnessClearDirectDrawCalls();
    // Armed after the address callback has taken the lock, so the end callback is the one that
    // fails to release it.
    HarnessFailCall("Unlock", 1, DDERR_NOTLOCKED);
    EXPECT_EQ(ZYLFEEndOfRenderCallback(), 0);
    EXPECT_EQ(LogCount("Unlock() failed in ZYLFEEndOfRenderCallback()\n"), 1);
    // Drawing text or copying would need the surface unlocked, so both are skipped, yet the result
    // is 0 and rendering may go on.
    EXPECT_EQ(CountCalls("GetDC"), 0);
    EXPECT_EQ(CountCalls("Blt"), 0);
}

TEST_F(RenderTest, RepaintWhilePausedShowsTheLastFrameInEitherMode) {
    // In full screen the window covers the 1280x1024 desktop while the
    // surfaces have the mode's 640x480: the repaint must use the latter.
    for (bool fullScreen : {false, true}) {
        SetUp();
        SCOPED_TRACE(fullScreen);
        if (fullScreen) ZYLFESetup(nullptr, nullptr, nullptr, nullptr, ZYLFE_OPT_START_FULLSCREEN);
        START();
        // There has to be a finished frame before the pause, since the repaint shows the old
        // picture and doesn't render a new one.
        ASSERT_EQ(ZYLFERender(), 1);
        ZYLFE.bPaused = 1;
        HarnessClearDirectDrawCalls();
        // The start-up and the first frame write to the log as well; clearing it lets the last
        // check demand a repaint without a single line.
        HarnessClearLog();
        ZYLFEPaint(ZYLFE.hWnd);
        // The prefix stops at the arrow because the name of the source surface may differ between
        // the two modes.
        EXPECT_EQ(CountCalls("Blt primary<-"), 1);
        EXPECT_EQ(LogCount("A problem occured while blitting\n"), 0);
        EXPECT_TRUE(HarnessDebugLog().empty());
        TearDown();
    }
}
