// Surfaces, clipper and library device for window mode and full screen.
#include "shell_test_support.h"

using SurfaceTest = ShellTest;

// Covers both routes to the device's depth flag: window mode takes it from the desktop, full
// screen from the chosen mode. The cases share one test body, so SetUp() and TearDown() run by
// hand for each, on top of the framework's own calls, and the fixture has to bear that.
TEST_F(SurfaceTest, DeviceDepthFlagFollowsTheDrawingDepth) {
    struct Case {
        int desktopBpp;
        bool fullScreen;
        uint32_t modeBpp;  // full screen only
        int flag;
    };
    // The last two rows set desktop and mode against each other: a 16-bit desktop with a 24-bit
    // mode must give 1, so a flag read from the desktop in full screen would fail here.
    const Case cases[] = {
        {24, false, 0, 1},
        {16, false, 0, 0},
        {24, true, 16, 0},
        {16, true, 24, 1},
    };
    for (const Case &c : cases) {
        SetUp();
        Screen(1280, 1024, c.desktopBpp);
        if (c.fullScreen) ZYLFESetup(nullptr, nullptr, nullptr, nullptr, ZYLFE_OPT_START_FULLSCREEN);
        OPEN_DIRECTDRAW();
        // Has to come before the init call below, which takes the depth from the current mode.
        if (c.fullScreen) ZYLFE.nCurrentMode = ModeIndex(640, 480, c.modeBpp);
        // The shell's own bFullScreen picks the init function, not the table, so the start option
        // must already have set it.
        ASSERT_EQ(ZYLFE.bFullScreen ? ZYLFEInitFullScreen() : ZYLFEInitWindow(), 1);
        ASSERT_EQ(Rec().devices.size(), 1u);
        const DeviceCall &d = Rec().devices[0];
        EXPECT_EQ(d.reserved0, 0);
        EXPECT_EQ(d.width, 640);
        EXPECT_EQ(d.height, 480);
        EXPECT_EQ(d.depthFlag, c.flag) << c.desktopBpp << " " << c.fullScreen;
        EXPECT_EQ(d.reserved4, 0);
        // The recording library returns 1 as the device unless a test changes nextDevice.
        EXPECT_EQ(ZYLFE.hDevice, 1);
        TearDown();
    }
}

// In window mode two surfaces are created, the primary and a 640x480 one to draw into, and the
// clipper is tied to the window and then set on the primary.
TEST_F(SurfaceTest, WindowModeDrawsIntoAnOffscreenSurfaceWithAClipper) {
    START();
    EXPECT_TRUE(DDCalled("SetCooperativeLevel flags=0x8"));
    EXPECT_TRUE(DDCalled("CreateSurface caps=0x4200"));
    EXPECT_TRUE(DDCalled("CreateSurface caps=0x4040"));
    EXPECT_TRUE(DDCalled("CreateClipper"));
    EXPECT_TRUE(DDCalled("SetHWnd"));
    EXPECT_TRUE(DDCalled("SetClipper primary"));
    ASSERT_NE(ZYLFE.lpDDSBack, nullptr);
    ASSERT_NE(ZYLFE.lpDDClipper, nullptr);
    DDSURFACEDESC desc = {};
    // DirectDraw wants the structure's size filled in before the call and refuses the description
    // otherwise.
    desc.dwSize = sizeof desc;
    ASSERT_EQ(ZYLFE.lpDDSBack->GetSurfaceDesc(&desc), DD_OK);
    EXPECT_EQ(desc.dwWidth, 640u);
    EXPECT_EQ(desc.dwHeight, 480u);
    // wPitch holds 16 bits, so the surface's pitch is narrowed to compare. A row of 640 pixels at
    // 16 bits takes at least 1,280 bytes.
    EXPECT_EQ(ZYLFE.RenderAddressBlock.wPitch, (uint16_t)desc.lPitch);
    EXPECT_NE(ZYLFE.pSurfaceBits, nullptr);
    EXPECT_EQ(ZYLFE.nSurfaceBpp, 16);
    EXPECT_EQ(ZYLFE.bActive, 1);
    EXPECT_EQ(ZYLFE.bPaused, 0);
    EXPECT_EQ(ZYLFE.bCursorVisible, 1);
}

// The buffering count includes the visible surface: 2 asks for one back buffer and 3 for two,
// while 1 creates a plain primary with nothing attached.
TEST_F(SurfaceTest, FullScreenBuffering) {
    struct Case {
        int buffering;
        const char *create;
        const char *line;
    };
    const Case cases[] = {
        {1, "CreateSurface caps=0x6200", "Single buffer initialised\n"},
        {2, "CreateSurface caps=0x6218 backbuffers=1", "Double buffer initialised\n"},
        {3, "CreateSurface caps=0x6218 backbuffers=2", "Triple buffer initialised\n"},
    };
    for (const Case &c : cases) {
        SetUp();
        ZYLFESetup(nullptr, nullptr, nullptr, nullptr, ZYLFE_OPT_START_FULLSCREEN);
        // Set between ZYLFESetup() and START(), since the surfaces are created during the start
        // and take their number from this field.
        ZYLFE.nBuffering = c.buffering;
        START();
        EXPECT_TRUE(DDCalled("SetCooperativeLevel flags=0x11"));
        EXPECT_TRUE(DDCalled("SetDisplayMode 640x480x16"));
        EXPECT_EQ(LogCount("Switching to 640x480x16\n"), 1);
        EXPECT_TRUE(DDCalled(c.create)) << c.create;
        EXPECT_EQ(LogCount(c.line), 1);
        EXPECT_EQ(ZYLFE.bCursorVisible, 0);
        EXPECT_EQ(ZYLFE.bIgnoreResize, 0);
        // The clipper belongs to window mode; none may exist here, whatever the buffering.
        EXPECT_EQ(ZYLFE.lpDDClipper, nullptr);
        // The library draws into the visible surface only with one buffer.
        IDirectDrawSurface *render = c.buffering == 1 ? ZYLFE.lpDDSPrimary : ZYLFE.lpDDSBack;
        ASSERT_NE(render, nullptr);
        if (c.buffering == 1) {
            EXPECT_EQ(ZYLFE.lpDDSBack, nullptr);
        }
        DDSURFACEDESC desc = {};
        desc.dwSize = sizeof desc;
        // Lock() fills in lpSurface, the address to compare. The surface is unlocked at once
        // because only the pointer's value is needed, not the pixels.
        ASSERT_EQ(render->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);
        render->Unlock(nullptr);
        EXPECT_EQ(ZYLFE.pSurfaceBits, desc.lpSurface);
        EXPECT_EQ(ZYLFE.nSurfaceBpp, 16);
        TearDown();
    }
}

// Three surfaces of 640 x 480 x 2 bytes come to 1,843,200, over the 1,500,000 set here, so
// creating the primary with its back buffers fails as a whole. The user gets one box, and init
// returns 0.
TEST_F(SurfaceTest, TripleBufferingWithoutTheVideoMemoryTellsTheUser) {
    // Room for 640x480x16 with one back buffer (1,228,800 bytes), not two.
    HarnessSetVideoMemory(1500000, 1500000);
    ZYLFESetup(nullptr, nullptr, nullptr, nullptr, ZYLFE_OPT_START_FULLSCREEN | ZYLFE_OPT_TRIPLE_BUFFER);
    OPEN_DIRECTDRAW();
    EXPECT_EQ(ZYLFEInitFullScreen(), 0);
    ASSERT_EQ(HarnessMessageBoxes().size(), 1u);
    EXPECT_EQ(HarnessMessageBoxes()[0].text,
              "Not enough video memory to create primary surface\nPlease restart the program with a lower window size");
    EXPECT_EQ(HarnessMessageBoxes()[0].type, MB_ICONERROR);
    EXPECT_EQ(HarnessMessageBoxes()[0].owner, ZYLFE.hWnd);
    EXPECT_EQ(LogCount("CreateSurface failed (ZYLFE.lpDDSPrimary) in ZYLFEInitFullScreen()\n"), 1);
    // The cursor, hidden in a successful full-screen start, must be showing after the failure.
    EXPECT_EQ(ZYLFE.bCursorVisible, 1);
    EXPECT_EQ(ZYLFE.bActive, 0);
}

// Checks that box and log line both fit the surface, the mode and the error code. A failure must
// give exactly one box and leave the shell inactive.
TEST_F(SurfaceTest, SurfaceCreationFailuresNameTheCause) {
    struct Case {
        int buffering;  // 0: window mode
        // In window mode call 1 makes the primary and call 2 the back buffer. Full screen gets its
        // back buffers along with the primary, so only call 1 can fail there.
        int nth;        // which CreateSurface fails
        HRESULT result;
        const char *box;
        const char *line;
    };
    const char *noMemPrimary =
        "Not enough memory to create primary surface\nPlease restart the program with a lower window size";
    const char *noMemBack =
        "Not enough memory to create back buffer surface\nPlease restart the program with a lower window size";
    const char *noVidPrimary =
        "Not enough video memory to create primary surface\nPlease restart the program with a lower window size";
    const char *windowPrimary = "CreateSurface failed (ZYLFE.lpDDSPrimary) in ZYLFEInitWindow()\n";
    const char *windowBack = "CreateSurface failed (ZYLFE.lpDDSBack) in ZYLFEInitWindow()\n";
    const char *fullPrimary = "CreateSurface failed (ZYLFE.lpDDSPrimary) in ZYLFEInitFullScreen()\n";
    // The same code reads differently by buffering. With a window or a single buffer both
    // out-of-memory codes give the "Not enough memory" text; with two buffers
    // DDERR_OUTOFVIDEOMEMORY speaks of video memory and E_OUTOFMEMORY falls through to the general
    // text.
    const Case cases[] = {
        {0, 1, DDERR_OUTOFVIDEOMEMORY, noMemPrimary, windowPrimary},
        {0, 1, E_OUTOFMEMORY, noMemPrimary, windowPrimary},
        {0, 1, DDERR_GENERIC, "Failed to create primary surface for Window mode\nExiting program", windowPrimary},
        {0, 2, E_OUTOFMEMORY, noMemBack, windowBack},
        {0, 2, DDERR_INVALIDCAPS, "Failed to create back buffer surface for Window mode\nExiting program", windowBack},
        {1, 1, E_OUTOFMEMORY, noMemPrimary, fullPrimary},
        {1, 1, DDERR_OUTOFVIDEOMEMORY, noMemPrimary, fullPrimary},
        {1, 1, DDERR_GENERIC, "Failed to create primary surface for FullScreen mode\nExiting program", fullPrimary},
        {2, 1, DDERR_OUTOFVIDEOMEMORY, noVidPrimary, fullPrimary},
        {2, 1, E_OUTOFMEMORY, "Failed to create primary surface for FullScreen mode\nExiting program", fullPrimary},
    };
    for (const Case &c : cases) {
        SetUp();
        if (c.buffering) {
            ZYLFESetup(nullptr, nullptr, nullptr, nullptr, ZYLFE_OPT_START_FULLSCREEN);
            ZYLFE.nBuffering = c.buffering;
        }
        OPEN_DIRECTDRAW();
        // Armed once DirectDraw is open, so that the failure strikes in the init function under
        // test.
        HarnessFailCall("CreateSurface", c.nth, c.result);
        EXPECT_EQ(c.buffering ? ZYLFEInitFullScreen() : ZYLFEInitWindow(), 0);
        ASSERT_EQ(HarnessMessageBoxes().size(), 1u) << c.line;
        EXPECT_EQ(HarnessMessageBoxes()[0].text, c.box);
        EXPECT_EQ(HarnessMessageBoxes()[0].type, MB_ICONERROR);
        EXPECT_EQ(LogCount(c.line), 1);
        EXPECT_EQ(ZYLFE.bActive, 0);
        TearDown();
    }
}

// Failures of the steps around surface creation. Log lines are compared to the letter, including
// which of them carry "()" after the function name.
TEST_F(SurfaceTest, OtherSetUpFailures) {
    struct Case {
        bool fullScreen;
        const char *call;
        const char *line;
        const char *box;  // null: no box
    };
    // A window whose cooperative level is refused only writes to the log; the same refusal in full
    // screen also shows a box.
    const Case cases[] = {
        {false, "SetCooperativeLevel", "SetCooperativeLevel() failed in ZYLFEInitWindow\n", nullptr},
        {false, "CreateClipper", "CreateClipper failed in ZYLFEInitWindow()\n",
         "Failed to create Clipper\nExiting program"},
        {false, "SetHWnd", "SetHWnd failed in ZYLFEInitWindow()\n",
         "Failed to set window handle for clipping\nExiting program"},
        {true, "SetCooperativeLevel", "SetCooperativeLevel() failed in ZYLFEInitFullScreen\n",
         "SetCooperativeLevel() failed in ZYLFEInitFullScreen"},
        {true, "SetDisplayMode", "SetDisplayMode failed\n",
         "Unable to set display mode to 640x480x16\nExiting program"},
        {true, "GetAttachedSurface", "GetAttachedSurface() failed in ZYLFEInitFullScreen()\n",
         "Unable to retrieve variable to back buffer"},
    };
    for (const Case &c : cases) {
        SetUp();
        if (c.fullScreen) ZYLFESetup(nullptr, nullptr, nullptr, nullptr, ZYLFE_OPT_START_FULLSCREEN);
        OPEN_DIRECTDRAW();
        // Hides the cursor first, so that the check for a visible cursor below proves the failure
        // path showed it again.
        ZYLFEShowCursor(0);
        HarnessFailCall(c.call, 1, DDERR_GENERIC);
        EXPECT_EQ(c.fullScreen ? ZYLFEInitFullScreen() : ZYLFEInitWindow(), 0) << c.line;
        EXPECT_EQ(LogCount(c.line), 1) << c.line;
        if (c.box) {
            ASSERT_EQ(HarnessMessageBoxes().size(), 1u) << c.line;
            EXPECT_EQ(HarnessMessageBoxes()[0].text, c.box);
            EXPECT_EQ(HarnessMessageBoxes()[0].caption, "ZYL Shell");
        } else {
            EXPECT_TRUE(HarnessMessageBoxes().empty());
        }
        if (c.fullScreen) {
            EXPECT_EQ(ZYLFE.bCursorVisible, 1) << c.line;
        }
        EXPECT_EQ(ZYLFE.bActive, 0);
        // The flag must not stay set when init gives up halfway, for instance after SetDisplayMode
        // fails.
        EXPECT_EQ(ZYLFE.bIgnoreResize, 0);
        TearDown();
    }
}

// The device is created before the surfaces, so a negative handle must end init with no primary to
// release.
TEST_F(SurfaceTest, NegativeDeviceStopsBeforeAnySurface) {
    for (bool fullScreen : {false, true}) {
        SetUp();
        if (fullScreen) ZYLFESetup(nullptr, nullptr, nullptr, nullptr, ZYLFE_OPT_START_FULLSCREEN);
        OPEN_DIRECTDRAW();
        Rec().nextDevice = -1;
        EXPECT_EQ(fullScreen ? ZYLFEInitFullScreen() : ZYLFEInitWindow(), 0);
        EXPECT_EQ(LogCount(fullScreen ? "zyl_create_screen_device() failed in ZYLFEInitFullScreen()\n"
                                      : "zyl_create_screen_device() failed in ZYLFEInitWindow()\n"),
                  1);
        EXPECT_EQ(ZYLFE.lpDDSPrimary, nullptr);
        // The negative handle stays in hDevice, so a value there does not by itself mean a usable
        // device.
        EXPECT_EQ(ZYLFE.hDevice, -1);
        TearDown();
    }
}

// A failed first Lock() is reported in both modes but weighs differently: window mode still
// returns 1 and becomes active, full screen returns 0 and stays inactive.
TEST_F(SurfaceTest, RenderPointerFailureKeepsAWindowButNotFullScreen) {
    for (bool fullScreen : {false, true}) {
        SetUp();
        if (fullScreen) ZYLFESetup(nullptr, nullptr, nullptr, nullptr, ZYLFE_OPT_START_FULLSCREEN);
        OPEN_DIRECTDRAW();
        HarnessFailCall("Lock", 1, DDERR_SURFACEBUSY);
        int ok = fullScreen ? ZYLFEInitFullScreen() : ZYLFEInitWindow();
        EXPECT_EQ(ok, fullScreen ? 0 : 1);
        EXPECT_EQ(LogCount("Lock() failed in ZYLFEGetRenderPointers()\n"), 1);
        EXPECT_EQ(LogCount(fullScreen ? "ZYLFEGetRenderPointers() failed in ZYLFEInitDirectDrawForZYL\n"
                                      : "ZYLFEGetRenderPointers() failed in ZYLFEInitWindow()\n"),
                  1);
        ASSERT_EQ(HarnessMessageBoxes().size(), 1u);
        EXPECT_EQ(HarnessMessageBoxes()[0].text, "ZYLFEGetRenderPointers() failed");
        EXPECT_EQ(HarnessMessageBoxes()[0].type, MB_SYSTEMMODAL | MB_ICONERROR);
        // This box has no owner window and is system modal, unlike the surface creation boxes,
        // which have the plain error type.
        EXPECT_EQ(HarnessMessageBoxes()[0].owner, nullptr);
        EXPECT_EQ(ZYLFE.bActive, fullScreen ? 0 : 1);
        EXPECT_EQ(ZYLFE.bCursorVisible, 1);
        TearDown();
    }
}

// A mode's menu item is greyed when its picture size times the number of buffers exceeds the total
// video memory. Items are numbered from 49810 by mode index.
TEST_F(SurfaceTest, ModeItemsGreyByVideoMemory) {
    OPEN_DIRECTDRAW();
    // Double buffering with 4 MiB: 1024x768x16 needs 3,145,728 bytes,
    // 1024x768x24 4,718,592 and 1280x1024x16 5,242,880.
    ZYLFE.dwTotalVideoMemory = 4u << 20;
    ASSERT_EQ(ZYLFEInitWindow(), 1);
    EXPECT_EQ(HarnessMenuItemGrayed(ZYLFE.hWnd, 49810 + ModeIndex(1024, 768, 16)), 0);
    EXPECT_EQ(HarnessMenuItemGrayed(ZYLFE.hWnd, 49810 + ModeIndex(1024, 768, 24)), 1);
    EXPECT_EQ(HarnessMenuItemGrayed(ZYLFE.hWnd, 49810 + ModeIndex(1280, 1024, 16)), 1);
    // 640 x 480 x 3 bytes, twice, is 1,843,200 and fits, so the depth alone does not grey an item.
    EXPECT_EQ(HarnessMenuItemGrayed(ZYLFE.hWnd, 49810 + ModeIndex(640, 480, 24)), 0);

    // The next set-up enables what fits again and uses the present buffering.
    ZYLFE.lpDDClipper->Release();
    // Release() leaves the pointer as it was; clearing it keeps the old surface from being used or
    // released again once the second init has made new ones.
    ZYLFE.lpDDClipper = nullptr;
    ZYLFE.lpDDSBack->Release();
    ZYLFE.lpDDSBack = nullptr;
    ZYLFE.lpDDSPrimary->Release();
    ZYLFE.lpDDSPrimary = nullptr;
    ZYLFE.nBuffering = 1;
    ASSERT_EQ(ZYLFEInitWindow(), 1);
    // With one buffer 1024x768x24 needs 2,359,296 bytes and 1280x1024x24 needs 3,932,160, both
    // under 4,194,304, so items greyed before come back.
    EXPECT_EQ(HarnessMenuItemGrayed(ZYLFE.hWnd, 49810 + ModeIndex(1024, 768, 24)), 0);
    EXPECT_EQ(HarnessMenuItemGrayed(ZYLFE.hWnd, 49810 + ModeIndex(1280, 1024, 24)), 0);
}

// A 16-bit surface counts as 15 when its pixel format is 5-5-5, so the depth has to come from the
// format and not from the desktop's bit count.
TEST_F(SurfaceTest, SurfaceDepthFromThePixelFormat) {
    struct Case {
        int desktopBpp;
        bool is555;
        int expected;
    };
    for (const Case c : {Case{16, false, 16}, Case{16, true, 15}, Case{24, false, 24}}) {
        SetUp();
        Screen(1280, 1024, c.desktopBpp);
        // Has to precede START(), which creates the surfaces and stores their depth.
        HarnessSetDesktop555(c.is555);
        START();
        EXPECT_EQ(ZYLFE.nSurfaceBpp, c.expected);
        EXPECT_EQ(GetSurfaceBitsPerPixel(ZYLFE.lpDDSBack), c.expected);
        TearDown();
    }
    SetUp();
    START();
    // Armed after START(), so the call that fails is the one made directly below; a failure reads
    // as depth 0.
    HarnessFailCall("GetPixelFormat", 1, DDERR_GENERIC);
    EXPECT_EQ(GetSurfaceBitsPerPixel(ZYLFE.lpDDSBack), 0);
    EXPECT_EQ(LogCount("GetPixelFormat failed in GetSurfaceBitsPerPixel\n"), 1);
}

// With strict locks on, set-up must give back the lock it takes to find the render pointers, in
// both modes.
TEST_F(SurfaceTest, StrictLocksSetUpLeavesTheSurfaceUnlocked) {
    for (bool fullScreen : {false, true}) {
        SetUp();
        ZYLFE.bStrictLocks = 1;
        if (fullScreen) ZYLFESetup(nullptr, nullptr, nullptr, nullptr, ZYLFE_OPT_START_FULLSCREEN);
        START();
        EXPECT_EQ(ZYLFE.bSurfaceLocked, 0);
        // A second lock succeeds only when the first was given back.
        DDSURFACEDESC desc = {};
        desc.dwSize = sizeof desc;
        EXPECT_EQ(ZYLFE.lpDDSBack->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);
        ZYLFE.lpDDSBack->Unlock(nullptr);
        TearDown();
    }
}

// The mode list lacks 640x480x16, so opening DirectDraw leaves the current mode at -1. Init must
// refuse before it uses that as an index.
TEST_F(SurfaceTest, FullScreenWithoutTheDefaultModeIsRefused) {
    HarnessSetDisplayModes({{800, 600, 24}, {1024, 768, 16}});
    ZYLFESetup(nullptr, nullptr, nullptr, nullptr, ZYLFE_OPT_START_FULLSCREEN);
    OPEN_DIRECTDRAW();
    ASSERT_EQ(ZYLFE.nCurrentMode, -1);
    EXPECT_EQ(ZYLFEInitFullScreen(), 0);
    // No device call at all shows that the mode is checked ahead of device creation, the first
    // step the other tests can see.
    EXPECT_TRUE(Rec().devices.empty());
    EXPECT_EQ(ZYLFE.lpDDSPrimary, nullptr);
    EXPECT_EQ(ZYLFE.bActive, 0);
    EXPECT_EQ(HarnessMessageBoxes().size(), 1u);
}
