// The record's start values, ZYLFESetup, the overlay queue, the cursor,
// the quit request and the frame-rate timer.
#include "shell_test_support.h"

#include <string.h>

using StateTest = ShellTest;

TEST_F(StateTest, DefaultsGiveTheStartValues) {
    // Fills the record with a non-zero pattern first, so a field that the defaults forget can't
    // pass as 0 or null by luck.
    memset(&ZYLFE, 0x5A, sizeof ZYLFE);
    ZYLFEInitDefaults();
    EXPECT_EQ(ZYLFE.nDefaultMode, -1);
    EXPECT_EQ(ZYLFE.nCurrentMode, -1);
    EXPECT_EQ(ZYLFE.bCursorVisible, 1);
    EXPECT_EQ(ZYLFE.nWindowWidth, 640u);
    EXPECT_EQ(ZYLFE.nWindowHeight, 480u);
    EXPECT_EQ(ZYLFE.nMaxWindowWidth, 1024u);
    EXPECT_EQ(ZYLFE.nMaxWindowHeight, 768u);
    EXPECT_EQ(ZYLFE.nMinWindowWidth, 320u);
    EXPECT_EQ(ZYLFE.nMinWindowHeight, 200u);
    EXPECT_EQ(ZYLFE.bPaused, 1);
    EXPECT_EQ(ZYLFE.bIgnoreResize, 1);
    EXPECT_EQ(ZYLFE.bDisplayInfo, 1);
    EXPECT_EQ(ZYLFE.nBuffering, 2);
    EXPECT_STREQ(ZYLFE.szCaption, "ZYL Shell");
    EXPECT_EQ(ZYLFE.lpDD, nullptr);
    EXPECT_EQ(ZYLFE.lpDDSPrimary, nullptr);
    EXPECT_EQ(ZYLFE.lpDDSBack, nullptr);
    EXPECT_EQ(ZYLFE.lpDDClipper, nullptr);
    EXPECT_EQ(ZYLFE.hAccel, nullptr);
    EXPECT_EQ(ZYLFE.hModesMenu, nullptr);
    EXPECT_EQ(ZYLFE.dwOptions, 0u);
    EXPECT_EQ(ZYLFE.nTextCount, 0);
    EXPECT_EQ(ZYLFE.bActive, 0);
    EXPECT_EQ(ZYLFE.bFullScreen, 0);
    EXPECT_EQ(ZYLFE.bMinimised, 0);
    EXPECT_EQ(ZYLFE.nFrameCount, 0u);
}

// With no buffering option the default of two stays. When options are combined, the one with more
// buffers wins: single with triple gives 3, single with double gives 2.
TEST_F(StateTest, SetupOptionsChooseBufferingAndFullScreen) {
    struct Case {
        ShellOptions options;
        int buffering;
        int fullScreen;
    };
    const Case cases[] = {
        {0, 2, 0},
        {ZYLFE_OPT_SINGLE_BUFFER, 1, 0},
        {ZYLFE_OPT_DOUBLE_BUFFER, 2, 0},
        {ZYLFE_OPT_TRIPLE_BUFFER, 3, 0},
        {ZYLFE_OPT_SINGLE_BUFFER | ZYLFE_OPT_TRIPLE_BUFFER, 3, 0},
        {ZYLFE_OPT_SINGLE_BUFFER | ZYLFE_OPT_DOUBLE_BUFFER, 2, 0},
        {ZYLFE_OPT_FULLSCREEN_ONLY, 2, 1},
        {ZYLFE_OPT_START_FULLSCREEN, 2, 1},
        {ZYLFE_OPT_MAX_WIDTH_1024 | ZYLFE_OPT_NO_VIDMEM_QUERY, 2, 0},
    };
    for (const Case &c : cases) {
        // Starts each case from the defaults; otherwise a buffering or full-screen choice from the
        // case before could carry over.
        ZYLFEInitDefaults();
        ZYLFESetup(nullptr, nullptr, nullptr, nullptr, c.options);
        EXPECT_EQ(ZYLFE.nBuffering, c.buffering) << std::hex << c.options;
        EXPECT_EQ(ZYLFE.bFullScreen, c.fullScreen) << std::hex << c.options;
        EXPECT_EQ(ZYLFE.dwOptions, c.options);
    }
}

TEST_F(StateTest, SetupKeepsWhatIsNotGivenAndCutsLongCaptions) {
    HMENU menu = CreateMenu();
    ZYLFESetup("Kelmar v1.0", menu, nullptr, nullptr, ZYLFE_OPT_MAX_WIDTH_1024);
    EXPECT_STREQ(ZYLFE.szCaption, "Kelmar v1.0");
    EXPECT_EQ(ZYLFE.hAppMenu, menu);
    EXPECT_EQ(ZYLFE.hAccel, nullptr);

    // Null arguments keep the earlier caption and menu, but the options are replaced even when the
    // new value is 0.
    ZYLFESetup(nullptr, nullptr, nullptr, nullptr, 0);
    EXPECT_STREQ(ZYLFE.szCaption, "Kelmar v1.0");
    EXPECT_EQ(ZYLFE.hAppMenu, menu);
    EXPECT_EQ(ZYLFE.dwOptions, 0u);

    std::string longCaption(150, 'c');
    ZYLFESetup(longCaption.c_str(), nullptr, nullptr, nullptr, 0);
    // 99 characters and the terminating zero fill 100 bytes; the other 51 characters are cut.
    EXPECT_EQ(std::string(ZYLFE.szCaption), std::string(99, 'c'));
    // The menu was never attached to a window, so nothing else destroys it.
    DestroyMenu(menu);
}

TEST_F(StateTest, TextQueueDropsExtraLinesAndCutsLongOnes) {
    // A canary right behind the queue shows any write past the table.
    ZYLFE.szMessage[0] = '#';
    std::string longText(120, 'x');
    ZYLFEAddText(longText.c_str(), 7, 9);
    EXPECT_EQ(ZYLFE.nTextCount, 1);
    EXPECT_EQ(std::string(ZYLFE.szText[0]), std::string(99, 'x'));
    EXPECT_EQ(ZYLFE.nTextX[0], 7);
    EXPECT_EQ(ZYLFE.nTextY[0], 9);

    // With the long line above, sixty lines are offered. Those that don't fit are dropped and the
    // earlier ones stay untouched, so slot 49 holds "49" with y = 98.
    for (int i = 1; i < 60; ++i) ZYLFEAddText(std::to_string(i).c_str(), i, 2 * i);
    EXPECT_EQ(ZYLFE.nTextCount, ZYLFE_MAX_TEXTS);
    EXPECT_STREQ(ZYLFE.szText[49], "49");
    EXPECT_EQ(ZYLFE.nTextY[49], 98);
    EXPECT_EQ(ZYLFE.szMessage[0], '#');
}

// Windows counts show and hide calls, so a repeated hide would need as many shows to undo. The
// shell therefore changes the counter just when the state changes. Any non-zero argument means
// shown: 5 restores the counter and the 1 after it changes nothing.
TEST_F(StateTest, CursorCounterMovesOnlyOnChanges) {
    int start = HarnessCursorCounter();
    ZYLFEShowCursor(1);  // already shown
    EXPECT_EQ(HarnessCursorCounter(), start);
    ZYLFEShowCursor(0);
    ZYLFEShowCursor(0);
    EXPECT_EQ(HarnessCursorCounter(), start - 1);
    EXPECT_EQ(ZYLFE.bCursorVisible, 0);
    ZYLFEShowCursor(5);
    ZYLFEShowCursor(1);
    EXPECT_EQ(HarnessCursorCounter(), start);
    EXPECT_EQ(ZYLFE.bCursorVisible, 1);
}

TEST_F(StateTest, FrameRateCountsOnlyRunningFramesAndAlwaysRestarts) {
    struct Case {
        int active, paused, minimised;
        uint32_t frames;
        int fps;
    };
    // The rate is frames * 1000 / 3000, rounded down: 182 gives 60 and 2 gives 0. For 0xFFFFFFFF
    // the product wraps to 4,294,966,296, which divides to 1,431,655.
    const Case cases[] = {
        {1, 0, 0, 75, 25},
        {1, 0, 0, 182, 60},
        {1, 0, 0, 2, 0},
        {1, 1, 0, 75, 0},
        {1, 0, 1, 75, 0},
        {0, 0, 0, 75, 0},
        {1, 0, 0, 0xFFFFFFFFu, 1431655},  // the product wraps in 32 bits
    };
    for (const Case &c : cases) {
        ZYLFE.bActive = c.active;
        ZYLFE.bPaused = c.paused;
        ZYLFE.bMinimised = c.minimised;
        ZYLFE.nFrameCount = c.frames;
        // A value the timer can't produce, so a rate of 0 in the stopped cases is known to have
        // been written and not left over.
        ZYLFE.nFps = -1;
        FpsTimerProc(nullptr, WM_TIMER, ZYLFE_FPS_TIMER_ID, 0);
        EXPECT_EQ(ZYLFE.nFps, c.fps) << c.frames;
        // The count restarts even when the rate was forced to 0, so frames from before a pause
        // don't raise the first rate after it.
        EXPECT_EQ(ZYLFE.nFrameCount, 0u);
    }
}

TEST_F(StateTest, QuitInFullScreenRestoresTheDesktopAndDestroysTheWindow) {
    ZYLFESetup(nullptr, nullptr, nullptr, nullptr, ZYLFE_OPT_START_FULLSCREEN);
    START();
    ASSERT_EQ(ZYLFE.bActive, 1);
    HarnessClearDirectDrawCalls();
    // Makes the desktop restore fail, to show that the failure is logged and the window is
    // destroyed regardless.
    HarnessFailCall("RestoreDisplayMode", 1, DDERR_GENERIC);
    ZYLFERequestQuit();
    EXPECT_EQ(ZYLFE.bActive, 0);
    EXPECT_EQ(ZYLFE.bPaused, 1);
    // bQuit stays at 0 because StrictLocks is off here; the window-mode test below turns it on and
    // expects 1.
    EXPECT_EQ(ZYLFE.bQuit, 0);
    EXPECT_EQ(ZYLFE.bIgnoreResize, 0);
    EXPECT_TRUE(DDCalled("RestoreDisplayMode"));
    EXPECT_EQ(LogCount("RestoreDisplayMode() failed in WinMain()\n"), 1);
    EXPECT_FALSE(IsWindow(ZYLFE.hWnd));
    // Destroying the window posts WM_QUIT, which is what ends the message loop. The queue is
    // emptied completely because other messages may come before it.
    MSG msg;
    bool sawQuit = false;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) sawQuit |= msg.message == WM_QUIT;
    EXPECT_TRUE(sawQuit);
}

TEST_F(StateTest, QuitInWindowModeLeavesTheDisplayModeAlone) {
    START();
    // With StrictLocks on, the request also raises bQuit, which the two render callbacks check to
    // stop drawing while the shell shuts down.
    ZYLFE.bStrictLocks = 1;
    HarnessClearDirectDrawCalls();
    ZYLFERequestQuit();
    EXPECT_EQ(ZYLFE.bQuit, 1);
    EXPECT_FALSE(DDCalled("RestoreDisplayMode"));
    EXPECT_FALSE(IsWindow(ZYLFE.hWnd));
}
