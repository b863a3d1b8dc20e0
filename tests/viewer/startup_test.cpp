// WinMain: the start-up order and its refusals, the frame loop's failure
// count, the StrictLocks warning and the exit code.
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "platform/harness/ddraw.h"
#include "platform/harness/harness.h"
#include "tests/viewer/test_app.h"

namespace {

// The settings file outlives a run and ResetProgram does not touch it, so TearDown empties it;
// otherwise a VSync=0 or StrictLocks=1 written by one test would still apply in the next.
class Startup : public ::testing::Test {
protected:
    void SetUp() override { ResetProgram(); }
    void TearDown() override { WriteSettings(""); }

    // The library's settings file in the test's settings folder.
    static void WriteSettings(const char *text) {
        std::string folder = std::string(getenv("XDG_CONFIG_HOME")) + "/kelmar";
        // The result is ignored because the folder already exists from the second call on; a
        // folder that can't be made shows up when the file fails to open.
        mkdir(folder.c_str(), 0700);
        // Opening with "w" cuts the old text off, so each call replaces all earlier settings.
        FILE *f = fopen((folder + "/zylhw.ini").c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs(text, f);
        fclose(f);
    }
};

TEST_F(Startup, DesktopDepthIsCheckedBeforeAnyWindow) {
    struct Case {
        int bpp;
        const char *log;  // null: accepted
        const char *text;
    } cases[] = {
        {15, "Color depth is lower than 16 BPP\n",
         "Can not run program with a color depth of 15\nColor depth must be at least 16 bpp"},
        {16, nullptr, nullptr},
        {24, nullptr, nullptr},
        {32, "Color depth is above 24 BPP\n", "Can not run program with a color depth above 24 bpp"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bpp);
        // SetUp runs once per test, not per case, so every round needs its own reset before the
        // screen is set.
        ResetProgram();
        HarnessSetScreen(1280, 1024, c.bpp);
        EXPECT_EQ(RunProgram(), 0);
        if (c.log) {
            EXPECT_EQ(ZYLFE.hWnd, nullptr);
            EXPECT_TRUE(HarnessLogHas(c.log));
            ASSERT_EQ(HarnessMessageBoxes().size(), 1u);
            const HarnessMessageBox &box = HarnessMessageBoxes()[0];
            EXPECT_EQ(box.text, c.text);
            EXPECT_EQ(box.caption, "Test Shell");
            EXPECT_EQ(box.type, MB_ICONERROR);
            EXPECT_EQ(box.owner, nullptr);
            // A refusal still reaches QuitApplication, but no view was ever set up, so no
            // ReleaseView is recorded.
            EXPECT_EQ(App.calls, (std::vector<std::string>{"InitApplication", "QuitApplication"}));
        } else {
            EXPECT_TRUE(HarnessMessageBoxes().empty());
            // With no steps scripted, the first frame already requests quit.
            EXPECT_EQ(App.frames, 1);
            EXPECT_EQ(ZYLFE.nDesktopBpp, (uint32_t)c.bpp);
        }
    }
}

TEST_F(Startup, SmallScreenCapsTheWindowAndCentresTheClient) {
    HarnessSetScreen(800, 600, 16);
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_EQ(ZYLFE.nMaxWindowWidth, 800u);
    EXPECT_EQ(ZYLFE.nMaxWindowHeight, 600u);
    EXPECT_EQ(ZYLFE.nMinWindowWidth, 320u);
    EXPECT_EQ(ZYLFE.nMinWindowHeight, 200u);
    // A 640x480 client centred on the screen: (800 - 640) / 2 = 80 and (600 - 480) / 2 = 60.
    EXPECT_EQ(ZYLFE.nClientX, 80);
    EXPECT_EQ(ZYLFE.nClientY, 60);
    int line = LogIndex("Window position = ");
    ASSERT_GE(line, 0);
    char expected[300];
    // The three lines form a single log entry. Frame sizes are taken from the record, so the test
    // does not depend on how wide the harness makes the borders.
    snprintf(expected, sizeof expected,
             "Window position = 80 60 640 480\nWindow frame position = %d %d %d %d\nWindow space = %d %d\n",
             ZYLFE.nFrameX, ZYLFE.nFrameY, ZYLFE.nFrameWidth, ZYLFE.nFrameHeight, ZYLFE.nFrameExtraWidth,
             ZYLFE.nFrameExtraHeight);
    EXPECT_EQ(HarnessDebugLog()[line], expected);
    EXPECT_EQ(ZYLFE.nFrameWidth - ZYLFE.nFrameExtraWidth, 640);
    EXPECT_EQ(ZYLFE.nFrameHeight - ZYLFE.nFrameExtraHeight, 480);
}

TEST_F(Startup, RunsTheSequenceInOrder) {
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_EQ(App.calls,
              (std::vector<std::string>{"InitApplication", "InitView 640x480", "ReleaseView", "QuitApplication"}));
    int window = LogIndex("Window position = ");
    int locks = LogIndex("Strictlocks disabled : normal mode\n");
    int memory = LogIndex("Memory for window mode = ");
    int release = LogIndex("Releasing memory\n");
    int end = LogIndex("End of program\n");
    EXPECT_GE(window, 0);
    // LogIndex gives -1 for a missing entry. As the first is checked to be at least 0 and each
    // later one must be greater, an absent entry fails here too.
    EXPECT_LT(window, locks);
    EXPECT_LT(locks, memory);
    EXPECT_LT(memory, release);
    EXPECT_LT(release, end);
    EXPECT_EQ(end, (int)HarnessDebugLog().size() - 1);
    // Everything DirectDraw made is gone again.
    EXPECT_EQ(HarnessLiveSurfaces(), 0);
    EXPECT_EQ(ZYLFE.lpDD, nullptr);
    EXPECT_EQ(ZYLFE.lpDDSPrimary, nullptr);
}

TEST_F(Startup, PacedFramesFollowTheRefreshRate) {
    // The harness's screen refreshes 60 times a second; waiting lets its
    // virtual clock run.
    std::vector<DWORD> stamps;
    App.steps.assign(400, [&] { stamps.push_back(HarnessClock()); });
    EXPECT_EQ(RunProgram(), 0);
    ASSERT_EQ(stamps.size(), 400u);
    for (size_t k = 1; k < stamps.size(); ++k) {
        const DWORD step = stamps[k] - stamps[k - 1];
        // A period is 1000 / 60 = 16.67 ms and the clock counts whole milliseconds, so a step is
        // either 16 or 17.
        EXPECT_TRUE(step == 16 || step == 17) << k << ": " << step;
    }
    // 400 stamps enclose 399 periods, 6650 ms in all; the tolerance of 1 ms shows that rounding
    // does not add up over the run.
    EXPECT_NEAR((double)(stamps.back() - stamps.front()), 399 * 1000.0 / 60, 1.0);
    EXPECT_NEAR(ZYLFE.nFps, 60, 1);  // the status line's measured rate

    // VSync=0: frames as fast as they come, no time passes between them.
    ResetProgram();
    WriteSettings("[Default]\nVSync=0\n");
    stamps.clear();
    App.steps.assign(50, [&] { stamps.push_back(HarnessClock()); });
    EXPECT_EQ(RunProgram(), 0);
    ASSERT_EQ(stamps.size(), 50u);
    EXPECT_EQ(stamps.front(), stamps.back());
}

// A picture that does not change is not drawn again: the loop sleeps
// through the frame-rate ticks until a message comes or the notice runs
// out, and the status line keeps the rate measured while frames were drawn.
TEST_F(Startup, AStillPictureIsNotDrawnAgainUntilSomethingHappens) {
    static DWORD stamps[8];
    static int frozenFps;
    std::vector<std::function<void()>> steps(240, [] {});  // four seconds of a moving picture
    steps.push_back([] {
        stamps[0] = HarnessClock();
        frozenFps = ZYLFE.nFps;
        ZYLFEMoving(0);
        // The only message to come: a timer of the application's, in 10 s.
        SetTimer(ZYLFE.hWnd, 5, 10000, [](HWND w, UINT, UINT_PTR id, DWORD) { KillTimer(w, id); });
    });
    steps.push_back([] {
        stamps[1] = HarnessClock();
        EXPECT_EQ(ZYLFE.nFps, frozenFps);  // three rate ticks passed while asleep
        ZYLFENotice("saved");
    });
    steps.push_back([] { stamps[2] = HarnessClock(); });  // the notice drawn at once
    steps.push_back([] {
        stamps[3] = HarnessClock();  // and once more when it has gone
        ZYLFEMoving(1);
    });
    steps.push_back([] { stamps[4] = HarnessClock(); });
    App.steps = steps;
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_NEAR(frozenFps, 60, 1);
    EXPECT_NEAR((double)(stamps[1] - stamps[0]), 10000, 20);
    EXPECT_LE(stamps[2] - stamps[1], 17u);
    EXPECT_NEAR((double)(stamps[3] - stamps[2]), ZYLFE_NOTICE_TIME, 20);
    EXPECT_LE(stamps[4] - stamps[3], 17u);  // moving again: paced frames
}

TEST_F(Startup, FrameRateTimerTicksEveryThreeSeconds) {
    WriteSettings("[Default]\nVSync=0\n");  // only the steps move the clock
    // Five frames that leave the clock alone, before the sixth moves it to just short of the tick.
    std::vector<std::function<void()>> steps(5, [] {});
    steps.push_back([] { HarnessAdvanceClock(2999); });  // frame 6
    steps.push_back([] {
        // The count is raised after a frame's scene, so the seventh frame sees six.
        EXPECT_EQ(ZYLFE.nFrameCount, 6u);  // no tick yet
        HarnessAdvanceClock(1);
    });
    steps.push_back([] {
        // 7 frames in the 3 s before the tick: 7 * 1000 / 3000.
        EXPECT_EQ(ZYLFE.nFps, 2);
        // The tick also set the count back, and the eighth frame is not in it yet.
        EXPECT_EQ(ZYLFE.nFrameCount, 0u);
    });
    App.steps = steps;
    EXPECT_EQ(RunProgram(), 0);
    // Eight steps and the frame that requests quit.
    EXPECT_EQ(App.frames, 9);
}

TEST_F(Startup, ExitCodeIsTheQuitMessagesWParamAfterOneLastFrame) {
    // Otherwise the frame after the step would request quit itself and blur where the exit code
    // came from.
    App.quitAfterSteps = false;
    App.steps = {[] { PostQuitMessage(7); }};
    EXPECT_EQ(RunProgram(), 7);
    // The pass that took WM_QUIT still rendered.
    EXPECT_EQ(App.frames, 2);
}

TEST_F(Startup, TenFailedFramesOnlyLogAndTheEleventhAborts) {
    // Each step makes the next frame fail: the surfaces are lost and the
    // next restore fails once; the frame after that succeeds again.
    auto failNextFrame = [] {
        HarnessLoseSurfaces();
        HarnessFailCall("Restore", 1, DDERR_GENERIC);
    };
    for (int i = 0; i < 10; ++i) App.steps.push_back(failNextFrame);
    HWND window = nullptr;
    App.steps.push_back([&] {
        // The handle is kept for the owner check after the run, as the record need not still hold
        // it then.
        window = ZYLFE.hWnd;
        // Read before this step causes its own failure, the eleventh: ten failures so far and no
        // message.
        EXPECT_EQ(ZYLFE.nRenderFailures, 10);
        EXPECT_TRUE(HarnessMessageBoxes().empty());
        failNextFrame();
    });
    // Only the abort may end the run, so the app must not request quit when its steps are used up.
    App.quitAfterSteps = false;
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_EQ(App.frames, 11);
    int failures = 0;
    for (const auto &line : HarnessDebugLog()) failures += line == "ZYLFERender() failed\n";
    EXPECT_EQ(failures, 11);
    EXPECT_TRUE(HarnessLogHas("Rendering has failed more than 10 times ! Aborting program\n"));
    ASSERT_EQ(HarnessMessageBoxes().size(), 1u);
    const HarnessMessageBox &box = HarnessMessageBoxes()[0];
    EXPECT_EQ(box.text, "Rendering has failed too many times\nAborting program");
    EXPECT_EQ(box.type, MB_ICONERROR);
    EXPECT_EQ(box.owner, window);
    EXPECT_NE(window, nullptr);
    EXPECT_EQ(CallCount("QuitApplication"), 1);
}

TEST_F(Startup, StrictLocksWarning) {
    const char *warning =
        "2D/3D Acceleration is set to Standard in the Velkor control panel.\n"
        "Strictlocks support is now enabled : safe (and slow) mode.\n\nPress OK to continue or Cancel to exit";
    // The file stays in place for the second run below, since ResetProgram leaves it alone.
    WriteSettings("[Default]\nStrictLocks=1\n");

    // Cancel: out at once, without the application's clean-up.
    HarnessQueueMessageBoxAnswer(IDCANCEL);
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_TRUE(HarnessLogHas("Strictlocks enabled : safe (and slow) mode.\n"));
    ASSERT_EQ(HarnessMessageBoxes().size(), 1u);
    EXPECT_EQ(HarnessMessageBoxes()[0].text, warning);
    EXPECT_EQ(HarnessMessageBoxes()[0].type, MB_OKCANCEL | MB_ICONWARNING);
    EXPECT_EQ(HarnessMessageBoxes()[0].owner, nullptr);
    // The list ends with InitApplication: the question comes before DirectDraw and the view are
    // set up.
    EXPECT_EQ(App.calls, (std::vector<std::string>{"InitApplication"}));
    EXPECT_EQ(ZYLFE.lpDD, nullptr);

    // OK: the StrictLocks loop runs; Esc, taken by the pump inside the next
    // frame, quits at once without the question.
    ResetProgram();
    HarnessQueueMessageBoxAnswer(IDOK);
    App.quitAfterSteps = false;
    App.steps = {[] { HarnessPostKey(VK_ESCAPE); }};
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_EQ(ZYLFE.bStrictLocks, 1);
    EXPECT_EQ(App.frames, 2);
    // The warning alone; the quit by Esc asked nothing.
    EXPECT_EQ(HarnessMessageBoxes().size(), 1u);
    EXPECT_TRUE(HarnessLogHas("StrictLocks : quit\n"));
    EXPECT_EQ(CallCount("QuitApplication"), 1);
}

TEST_F(Startup, FullScreenStartWithout640x480x16) {
    struct Case {
        std::vector<HarnessMode> modes;
        const char *view;  // null: refused
    } cases[] = {
        {{{1024, 768, 24}, {800, 600, 16}, {640, 480, 24}, {512, 384, 16}}, "InitView 800x600"},
        {{{800, 600, 24}, {640, 480, 24}}, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.view ? c.view : "refused");
        ResetProgram();
        // Set between the reset, which replaces App, and the run, where InitApplication passes the
        // options to ZYLFESetup.
        App.options = ZYLFE_OPT_MAX_WIDTH_1024 | ZYLFE_OPT_START_FULLSCREEN;
        HarnessSetDisplayModes(c.modes);
        EXPECT_EQ(RunProgram(), 0);
        // Neither list holds 640x480 in 16 bit, hence no default mode. In the first list 1024x768
        // is 24-bit, and 800x600 is taken ahead of 512x384, which is 16-bit as well.
        EXPECT_EQ(ZYLFE.nDefaultMode, -1);
        if (c.view) {
            EXPECT_EQ(CallCount(c.view), 1);
            ASSERT_GE(ZYLFE.nCurrentMode, 0);
            EXPECT_EQ(ZYLFE.Modes[ZYLFE.nCurrentMode].width, 800u);
            EXPECT_EQ(ZYLFE.Modes[ZYLFE.nCurrentMode].bpp, 16u);
        } else {
            EXPECT_EQ(App.frames, 0);
            ASSERT_EQ(HarnessMessageBoxes().size(), 1u);
            EXPECT_EQ(HarnessMessageBoxes()[0].text, "No 16-bit display mode is available for full screen");
            EXPECT_EQ(App.calls.back(), "QuitApplication");
            EXPECT_EQ(HarnessLiveSurfaces(), 0);
        }
    }
}

}  // namespace
