// The window procedure and the display mode change, run inside a started
// program: each step runs during one frame of the real loop.
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include <gtest/gtest.h>
#include <QImage>

#include "platform/harness/ddraw.h"
#include "platform/harness/harness.h"
#include "platform/harness/picture.h"
#include "tests/viewer/test_app.h"

namespace {

// The card of these tests; sorted by the shell into
// 640x480x24, 1024x768x16, 800x600x16, 640x480x16, 320x200x16.
const std::vector<HarnessMode> kModes = {
    {640, 480, 16}, {800, 600, 16}, {1024, 768, 16}, {640, 480, 24}, {320, 200, 16}};

// SendMessageA returns after the window procedure has handled the message, so a step can check the
// effects on the very next line. The return value is the procedure's own answer.
LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    return SendMessageA(ZYLFE.hWnd, message, wParam, lParam);
}

// Matches the start of a recorded call, so "SetDisplayMode" finds the call whatever its arguments,
// while "SetDisplayMode 640x480x24" pins them down as well. The log keeps growing from start-up
// on, so a test that means one action clears it first or passes the log size taken before as from.
bool DirectDrawCalled(const std::string &prefix, size_t from = 0) {
    const auto &calls = HarnessDirectDrawCalls();
    for (size_t i = from; i < calls.size(); ++i)
        if (calls[i].compare(0, prefix.size(), prefix) == 0) return true;
    return false;
}

// Gives the position of the first match, for checking the order of two calls. The -1 for no match
// sorts before every real position, so a bare "less than" would pass for a first call that was not
// made; check the first one against 0 as well.
int DirectDrawIndex(const std::string &prefix, size_t from = 0) {
    const auto &calls = HarnessDirectDrawCalls();
    for (size_t i = from; i < calls.size(); ++i)
        if (calls[i].compare(0, prefix.size(), prefix) == 0) return (int)i;
    return -1;
}

// Every test starts from a reset program on a 1280x1024 desktop of 16 bits. Tests that loop over
// cases call Start again for each one, because a program run leaves its state and logs behind.
// Settings of a single test go after Start and before RunProgram.
class Window : public ::testing::Test {
protected:
    void SetUp() override { Start(); }
    static void Start() {
        ResetProgram();
        HarnessSetScreen(1280, 1024, 16);
        HarnessSetDisplayModes(kModes);
    }
};

// --- display mode change -------------------------------------------------------

TEST_F(Window, ModeChangeWithNothingToDoChangesNothing) {
    App.steps = {[] {
        // Start-up has already filled both logs, so the sizes are taken here and compared
        // afterwards. An equal size means that nothing was called in between.
        size_t dd = HarnessDirectDrawCalls().size();
        size_t calls = App.calls.size();
        ZYLFEChangeMode(ModeIndex(640, 480, 16), 1);   // the window's own size and depth
        // Mode items count up from ZYLFE_CMD_MODE_FIRST, so with five modes the valid offsets are
        // 0 to 4 and nModes itself, 5, is the first one past the end.
        Command(ZYLFE_CMD_MODE_FIRST + ZYLFE.nModes);  // an item that does not exist
        EXPECT_EQ(HarnessDirectDrawCalls().size(), dd);
        EXPECT_EQ(App.calls.size(), calls);
        EXPECT_EQ(ZYLFE.bPaused, 0);

        Command(ZYLFE_CMD_FULLSCREEN);
        // A failed ASSERT leaves just this lambda, not the whole test: the program runs on to its
        // end, and the checks below, which need full screen, are skipped.
        ASSERT_EQ(ZYLFE.bFullScreen, 1);
        // Going full screen made calls of its own, so both baselines have to be taken again.
        dd = HarnessDirectDrawCalls().size();
        calls = App.calls.size();
        ZYLFEChangeMode(ZYLFE.nCurrentMode, 1);  // the full-screen mode shown
        EXPECT_EQ(HarnessDirectDrawCalls().size(), dd);
        EXPECT_EQ(App.calls.size(), calls);
        EXPECT_EQ(ZYLFE.bPaused, 0);
        EXPECT_TRUE(HarnessMessageBoxes().empty());
    }};
    RunProgram();
}

TEST_F(Window, DepthQuestionNamesTheDesktopDepth) {
    const char *question =
        "Your current GDI colour depth is 16 bpp\nand does not correspond to the selected resolution.\n"
        "Therefore you can not set this resolution in Window Mode.\n"
        "Select OK to set this resolution in FullScreen mode.";
    // Both answers get a fresh program, since OK leaves the first one in full screen.
    for (int answer : {IDOK, IDCANCEL}) {
        SCOPED_TRACE(answer);
        Start();
        HarnessQueueMessageBoxAnswer(answer);
        bool resumed = false;
        // The first step asks and checks the outcome. The second is there to show that the loop is
        // still running after either answer.
        App.steps = {[answer, question] {
                         // DirectDrawIndex returns the first match, so calls left from start-up
                         // would upset the order checks below. Both logs are emptied just before
                         // the command.
                         HarnessClearDirectDrawCalls();
                         App.calls.clear();
                         // The desktop has 16 bits and this mode has 24, so it cannot be shown in
                         // a window and the question must come up.
                         Command(ZYLFE_CMD_MODE_FIRST + ModeIndex(640, 480, 24));
                         ASSERT_EQ(HarnessMessageBoxes().size(), 1u);
                         const HarnessMessageBox &box = HarnessMessageBoxes()[0];
                         EXPECT_EQ(box.text, question);
                         EXPECT_EQ(box.caption, "Test Shell");
                         EXPECT_EQ(box.type, MB_OKCANCEL | MB_ICONWARNING);
                         EXPECT_EQ(box.owner, ZYLFE.hWnd);
                         if (answer == IDOK) {
                             EXPECT_EQ(ZYLFE.bFullScreen, 1);
                             EXPECT_EQ(ZYLFE.nCurrentMode, ModeIndex(640, 480, 24));
                             EXPECT_TRUE(DirectDrawCalled("SetDisplayMode 640x480x24"));
                             // Torn down in order before anything is made again.
                             int clipper = DirectDrawIndex("Release clipper");
                             int back = DirectDrawIndex("Release offscreen");
                             int primary = DirectDrawIndex("Release primary");
                             int mode = DirectDrawIndex("SetDisplayMode");
                             // This check anchors the chain. With clipper at 0 or above, each
                             // following "less than" also proves that the later call was found,
                             // because a -1 would fail it.
                             EXPECT_GE(clipper, 0);
                             EXPECT_LT(clipper, back);
                             EXPECT_LT(back, primary);
                             EXPECT_LT(primary, mode);
                             // A mode change rebuilds the surfaces only; the DirectDraw object
                             // itself must live on.
                             EXPECT_FALSE(DirectDrawCalled("Release ddraw"));
                             // Comparing the whole list proves that the view is released once and
                             // before it is made again at the new size, with no other application
                             // call between.
                             EXPECT_EQ(App.calls, (std::vector<std::string>{"ReleaseView", "InitView 640x480"}));
                             EXPECT_EQ(HarnessMenuItemChecked(ZYLFE.hWnd, ZYLFE_CMD_FULLSCREEN), 1);
                             EXPECT_EQ(HarnessMenuItemChecked(ZYLFE.hWnd, ZYLFE_CMD_MODE_FIRST + ZYLFE.nCurrentMode),
                                       1);
                         } else {
                             EXPECT_EQ(ZYLFE.bFullScreen, 0);
                             EXPECT_EQ(ZYLFE.bPaused, 0);
                             EXPECT_EQ(ZYLFE.bActive, 1);
                             EXPECT_TRUE(App.calls.empty());
                             // The question has to come before any teardown: after Cancel the
                             // window must go on with the surfaces it had, so not one DirectDraw
                             // call is allowed.
                             EXPECT_TRUE(HarnessDirectDrawCalls().empty());
                         }
                     },
                     [&resumed] { resumed = true; }};
        RunProgram();
        EXPECT_TRUE(resumed);
    }
}

TEST_F(Window, WindowSizeLimitsOfTheModeItems) {
    const char *memoryText =
        "Your current GDI memory is not enough to set this window size.\nSelect OK to enter FullScreen mode.";
    // One row is one desktop and one mode item. The refused rows cover two separate limits, video
    // memory and window size, which lead to the same question.
    struct Case {
        int screenW, screenH;
        DWORD freeMemory;  // 0: the card's default
        uint32_t w, h;
        bool accepted;
    } cases[] = {
        // 800x600x16 needs 960,000 bytes: an exact fit is refused.
        {1280, 1024, 960000, 800, 600, false},
        // A size equal to the largest window is accepted, a larger one not.
        {800, 600, 0, 800, 600, true},
        {800, 600, 0, 1024, 768, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.screenW) + " " + std::to_string(c.w));
        // Start is not used here because the desktop size differs from case to case.
        ResetProgram();
        HarnessSetScreen(c.screenW, c.screenH, 16);
        HarnessSetDisplayModes(kModes);
        // Only the first row sets the free memory. It needs 800 * 600 * 2 = 960,000 bytes and gets
        // exactly that, which tells a "less than" from a "less than or equal" in the shell.
        if (c.freeMemory) HarnessSetVideoMemory(64u << 20, c.freeMemory);
        // Queued for every row, though the accepted one must not use it, as its check for no
        // message box shows.
        HarnessQueueMessageBoxAnswer(IDCANCEL);
        App.steps = {[&c, memoryText] {
            App.calls.clear();
            Command(ZYLFE_CMD_MODE_FIRST + ModeIndex(c.w, c.h, 16));
            if (c.accepted) {
                EXPECT_TRUE(HarnessMessageBoxes().empty());
                EXPECT_EQ(ZYLFE.nWindowWidth, c.w);
                EXPECT_EQ(ZYLFE.nWindowHeight, c.h);
                // The outer frame is the picture size plus borders and title. The cast keeps the
                // sum signed, as w is unsigned.
                EXPECT_EQ(ZYLFE.nFrameWidth, (int)c.w + ZYLFE.nFrameExtraWidth);
                EXPECT_EQ(ZYLFE.nFrameHeight, (int)c.h + ZYLFE.nFrameExtraHeight);
                EXPECT_EQ(App.calls.back(), "InitView " + std::to_string(c.w) + "x" + std::to_string(c.h));
                // Asks the window itself, so that a size noted in ZYLFE but not applied to the
                // window is noticed.
                RECT frame = HarnessWindowFrame(ZYLFE.hWnd);
                EXPECT_EQ(frame.right - frame.left, ZYLFE.nFrameWidth);
            } else {
                ASSERT_EQ(HarnessMessageBoxes().size(), 1u);
                EXPECT_EQ(HarnessMessageBoxes()[0].text, memoryText);
                // After Cancel the window keeps its starting width, and the empty call list shows
                // that the view was not rebuilt.
                EXPECT_EQ(ZYLFE.nWindowWidth, 640u);
                EXPECT_TRUE(App.calls.empty());
            }
            EXPECT_EQ(ZYLFE.bFullScreen, 0);
            EXPECT_EQ(ZYLFE.bPaused, 0);
        }};
        RunProgram();
        // One step gives two frames: the loop draws once more in the pass that ends the program. A
        // lower count would mean that the program stopped early.
        EXPECT_EQ(App.frames, 2);
    }
}

TEST_F(Window, LeavingFullScreenRestoresTheDisplayAndTheWindowPlace) {
    App.steps = {[] {
        // Kept in a local so that the later checks compare with the value from before the
        // switches.
        int defaultMode = ZYLFE.nDefaultMode;
        ASSERT_EQ(defaultMode, ModeIndex(640, 480, 16));
        // The user moves the window.
        SetWindowPos(ZYLFE.hWnd, nullptr, 100, 50, ZYLFE.nFrameWidth, ZYLFE.nFrameHeight, SWP_NOZORDER);
        // The move must reach the stored place at once, because this is where the window has to
        // return after full screen.
        EXPECT_EQ(ZYLFE.nFrameX, 100);
        EXPECT_EQ(ZYLFE.nFrameY, 50);

        Command(ZYLFE_CMD_FULLSCREEN);
        EXPECT_EQ(ZYLFE.bFullScreen, 1);
        EXPECT_EQ(ZYLFE.nCurrentMode, defaultMode);
        EXPECT_TRUE(DirectDrawCalled("SetDisplayMode 640x480x16"));

        // Without this, a call recorded on the way into full screen could satisfy the check for
        // the way out.
        HarnessClearDirectDrawCalls();
        Command(ZYLFE_CMD_FULLSCREEN);
        EXPECT_EQ(ZYLFE.bFullScreen, 0);
        EXPECT_TRUE(DirectDrawCalled("RestoreDisplayMode"));
        // Full screen takes over the window, so finding it at 100, 50 again proves that the place
        // was restored and not just remembered.
        RECT frame = HarnessWindowFrame(ZYLFE.hWnd);
        EXPECT_EQ(frame.left, 100);
        EXPECT_EQ(frame.top, 50);
        EXPECT_EQ(ZYLFE.bActive, 1);
        EXPECT_EQ(HarnessMenuItemChecked(ZYLFE.hWnd, ZYLFE_CMD_FULLSCREEN), 0);

        // A mode item in window mode resizes the window; the last full-screen
        // mode is remembered.
        Command(ZYLFE_CMD_MODE_FIRST + ModeIndex(800, 600, 16));
        EXPECT_EQ(ZYLFE.nWindowWidth, 800u);
        EXPECT_EQ(ZYLFE.bFullScreen, 0);
        // In window mode the item changes the window size alone; nCurrentMode still names the mode
        // last used in full screen.
        EXPECT_EQ(ZYLFE.nCurrentMode, defaultMode);
        EXPECT_EQ(App.calls.back(), "InitView 800x600");
        // Full screen starts again in 640x480x16, not in the last mode.
        Command(ZYLFE_CMD_MODE_FIRST + ModeIndex(640, 480, 24));  // OK: full screen
        // The question above took the program to full screen in 640x480x24. This toggle leaves it
        // and the next one enters again, which must pick the default mode over the 24-bit one used
        // last.
        Command(ZYLFE_CMD_FULLSCREEN);
        Command(ZYLFE_CMD_FULLSCREEN);
        EXPECT_EQ(ZYLFE.nCurrentMode, defaultMode);
    }};
    RunProgram();
    EXPECT_EQ(App.frames, 2);
}

TEST_F(Window, BufferingItems) {
    App.steps = {[] {
        Command(ZYLFE_CMD_FULLSCREEN);
        ASSERT_EQ(ZYLFE.bFullScreen, 1);
        // Changing the number of buffers rebuilds the surfaces, but it must stay in the same
        // display mode.
        int mode = ZYLFE.nCurrentMode;
        HarnessClearDirectDrawCalls();
        Command(ZYLFE_CMD_DOUBLE_BUFFER);  // already checked: nothing
        EXPECT_TRUE(HarnessDirectDrawCalls().empty());
        Command(ZYLFE_CMD_TRIPLE_BUFFER);
        EXPECT_EQ(ZYLFE.nBuffering, 3);
        EXPECT_EQ(ZYLFE.nCurrentMode, mode);
        EXPECT_TRUE(DirectDrawCalled("CreateSurface caps="));
        // Triple buffering is one front and two back buffers, hence backbuffers=2. The text stands
        // inside the entry and not at its start, so the prefix helpers cannot find it.
        EXPECT_NE(std::find_if(HarnessDirectDrawCalls().begin(), HarnessDirectDrawCalls().end(),
                               [](const std::string &s) { return s.find("backbuffers=2") != std::string::npos; }),
                  HarnessDirectDrawCalls().end());
        EXPECT_EQ(HarnessMenuItemChecked(ZYLFE.hWnd, ZYLFE_CMD_TRIPLE_BUFFER), 1);
        EXPECT_EQ(HarnessMenuItemChecked(ZYLFE.hWnd, ZYLFE_CMD_DOUBLE_BUFFER), 0);
    }};
    RunProgram();
    EXPECT_EQ(App.frames, 2);
}

TEST_F(Window, FailedRecreationEndsTheProgram) {
    HarnessFailCall("SetDisplayMode", 1, DDERR_GENERIC);
    // The program has to end by itself after the failure, so the test app must not ask it to quit.
    App.quitAfterSteps = false;
    App.steps = {[] {
        // Hidden beforehand, so that a visible cursor at the end can only come from the failure
        // path.
        ZYLFEShowCursor(0);
        Command(ZYLFE_CMD_FULLSCREEN);
    }};
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_TRUE(HarnessLogHas("ZYLFEInitFullScreen() failed in ZYLFEChangeMode\n"));
    // Just the frame that ran the step: after a failed rebuild there is nothing to draw on, so no
    // further frame may follow.
    EXPECT_EQ(App.frames, 1);
    EXPECT_EQ(ZYLFE.bCursorVisible, 1);
    EXPECT_EQ(App.calls.back(), "QuitApplication");
}

// Leaving full screen: whichever step of the way back fails, the cursor comes
// back, the step is named in the log and the program ends.
TEST_F(Window, FailedReturnToTheWindowEndsTheProgram) {
    // Each row breaks a later stage of the way back than the row before: the display mode, then
    // the surfaces, then the application's view.
    struct Case {
        const char *fail;  // the call made to fail; null: InitView fails
        const char *line;
        const char *box;  // the box the user sees, null: none
    } cases[] = {
        {"RestoreDisplayMode", "RestoreDisplayMode() failed in ZYLFEChangeMode()\n", nullptr},
        {"CreateClipper", "ZYLFEInitWindow() failed in ZYLFEChangeMode\n", "Failed to create Clipper\nExiting program"},
        {nullptr, "InitView() failed in ZYLFEChangeMode\n", "InitView() failed in ZYLFEChangeMode"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        Start();
        App.quitAfterSteps = false;
        // Taken while the program runs and kept for comparing with the owner of the box after the
        // run.
        HWND window = nullptr;
        App.steps = {[&c, &window] {
            window = ZYLFE.hWnd;
            Command(ZYLFE_CMD_FULLSCREEN);
            ASSERT_EQ(ZYLFE.bFullScreen, 1);
            // Full screen hides the cursor. Checking it here gives the final check for a visible
            // cursor its meaning.
            ASSERT_EQ(ZYLFE.bCursorVisible, 0);
            // The failure is set up only after full screen is reached. Entering it also calls
            // InitView, so an earlier setting would break the way in and not the way back.
            if (c.fail)
                HarnessFailCall(c.fail, 1, DDERR_GENERIC);
            else
                App.initViewResult = 0;
            Command(ZYLFE_CMD_FULLSCREEN);
        }};
        EXPECT_EQ(RunProgram(), 0);
        EXPECT_EQ(App.frames, 1);
        EXPECT_TRUE(HarnessLogHas(c.line));
        EXPECT_EQ(ZYLFE.bCursorVisible, 1);
        EXPECT_EQ(CallCount("QuitApplication"), 1);
        if (!c.box) {
            EXPECT_TRUE(HarnessMessageBoxes().empty());
            continue;
        }
        ASSERT_EQ(HarnessMessageBoxes().size(), 1u);
        const HarnessMessageBox &box = HarnessMessageBoxes()[0];
        EXPECT_EQ(box.text, c.box);
        EXPECT_EQ(box.owner, window);
        if (!c.fail) {
            EXPECT_EQ(box.type, MB_OKCANCEL | MB_ICONWARNING);
        }
    }
}

TEST_F(Window, FullScreenToggleIgnoredWithoutSurfacesOrWhenFullScreenOnly) {
    // Before the surfaces are ready (as during a rebuild) the toggle does nothing.
    App.steps = {[] {
        HarnessClearDirectDrawCalls();
        // Clearing bActive by hand stands for the time when the surfaces are not ready. It is set
        // again right after the command so that the loop can finish normally.
        ZYLFE.bActive = 0;
        Command(ZYLFE_CMD_FULLSCREEN);
        ZYLFE.bActive = 1;
        EXPECT_EQ(ZYLFE.bFullScreen, 0);
        EXPECT_TRUE(HarnessDirectDrawCalls().empty());
        EXPECT_EQ(CallCount("ReleaseView"), 0);
    }};
    RunProgram();
    EXPECT_EQ(App.frames, 2);

    // A full-screen-only program never leaves full screen.
    Start();
    // Set after Start, which resets the program, and before RunProgram, since the choice must
    // already hold at start-up: the step below expects full screen from its first frame.
    App.options = ZYLFE_OPT_MAX_WIDTH_1024 | ZYLFE_OPT_FULLSCREEN_ONLY;
    App.steps = {[] {
        ASSERT_EQ(ZYLFE.bFullScreen, 1);
        HarnessClearDirectDrawCalls();
        Command(ZYLFE_CMD_FULLSCREEN);
        EXPECT_EQ(ZYLFE.bFullScreen, 1);
        EXPECT_TRUE(HarnessDirectDrawCalls().empty());
        EXPECT_EQ(CallCount("ReleaseView"), 0);
    }};
    RunProgram();
    EXPECT_EQ(App.frames, 2);
}

TEST_F(Window, FullScreenToggleWithout640x480x16) {
    // The lists lack 640x480x16, the usual mode for full screen. The first still offers other
    // 16-bit modes; the second has 24-bit modes only, so the toggle must be refused.
    struct Case {
        std::vector<HarnessMode> modes;
        bool goes;
    } cases[] = {
        {{{1024, 768, 24}, {800, 600, 16}, {512, 384, 16}}, true},
        {{{800, 600, 24}, {640, 480, 24}}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.goes);
        ResetProgram();
        HarnessSetDisplayModes(c.modes);
        App.steps = {[&c] {
            // The value -1 means that no default mode was found, which makes the toggle look for
            // another one.
            ASSERT_EQ(ZYLFE.nDefaultMode, -1);
            Command(ZYLFE_CMD_FULLSCREEN);
            if (c.goes) {
                EXPECT_EQ(ZYLFE.bFullScreen, 1);
                // The pick is 800x600x16, not the larger 24-bit mode and not the smaller
                // 512x384x16.
                EXPECT_EQ(ZYLFE.nCurrentMode, ModeIndex(800, 600, 16));
                EXPECT_EQ(App.calls.back(), "InitView 800x600");
            } else {
                EXPECT_EQ(ZYLFE.bFullScreen, 0);
                EXPECT_EQ(ZYLFE.bActive, 1);
                // The refusal must come before the view is released, or the window would be left
                // with nothing to draw.
                EXPECT_EQ(CallCount("ReleaseView"), 0);
                ASSERT_EQ(HarnessMessageBoxes().size(), 1u);
                EXPECT_EQ(HarnessMessageBoxes()[0].text, "No 16-bit display mode is available for full screen");
            }
        }};
        RunProgram();
        EXPECT_EQ(App.frames, 2);
    }
}

// --- window procedure --------------------------------------------------------------

TEST_F(Window, MessagesThatPauseAndMinimise) {
    App.steps = {[] {
        // A row is a message to send, the flag it must change and the value expected after it. The
        // rows run in order on one program and build on each other: a row that sets a flag is
        // followed by one that clears it, so each change is a real one.
        struct Row {
            UINT message;
            WPARAM wParam;
            int *field;
            int expected;
        } rows[] = {
            {WM_ENTERMENULOOP, 0, &ZYLFE.bPaused, 1},
            {WM_EXITMENULOOP, 0, &ZYLFE.bPaused, 0},
            {WM_ACTIVATEAPP, 0, &ZYLFE.bPaused, 1},
            {WM_ACTIVATEAPP, 1, &ZYLFE.bPaused, 0},
            {WM_SYSCOMMAND, SC_MINIMIZE, &ZYLFE.bMinimised, 1},
            {WM_SIZE, SIZE_RESTORED, &ZYLFE.bMinimised, 0},
            {WM_SIZE, SIZE_MINIMIZED, &ZYLFE.bMinimised, 1},
            {WM_SIZE, SIZE_RESTORED, &ZYLFE.bMinimised, 0},
        };
        for (const Row &r : rows) {
            SCOPED_TRACE(std::to_string(r.message) + " " + std::to_string(r.wParam));
            // Emptied for each row, so that the front entry is the first message this Send caused.
            // Handling one message can bring on others behind it.
            App.messages.clear();
            EXPECT_EQ(Send(r.message, r.wParam), 0);
            EXPECT_EQ(*r.field, r.expected);
            // The application saw the message first.
            ASSERT_FALSE(App.messages.empty());
            EXPECT_EQ(App.messages.front(), r.message);
        }
        EXPECT_EQ(ZYLFE.bPaused, 0);
        EXPECT_TRUE(HarnessLogHas("Restoring screen...\n"));

        // Activation only counts while surfaces exist.
        ZYLFE.bActive = 0;
        Send(WM_ACTIVATEAPP, 0);
        EXPECT_EQ(ZYLFE.bPaused, 0);
        ZYLFE.bActive = 1;

        // Screen saver and monitor power-down are refused; the window stays.
        for (WPARAM code : {SC_SCREENSAVE, SC_MONITORPOWER}) {
            EXPECT_EQ(Send(WM_SYSCOMMAND, code), 0);
            EXPECT_TRUE(IsWindow(ZYLFE.hWnd));
            EXPECT_TRUE(HarnessWindowShown(ZYLFE.hWnd));
        }
        // The running program holds the saver off, and refuses it when asked
        // (SC_MINIMIZE above minimised the window: restore it first).
        ShowWindow(ZYLFE.hWnd, SW_RESTORE);
        MSG msg;
        // PM_NOREMOVE looks at the queue and leaves any message in it for the program's own loop.
        PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
        EXPECT_TRUE(HarnessScreenSaverHeld());
        EXPECT_FALSE(HarnessScreenSaverStarts());
    }};
    RunProgram();
    EXPECT_EQ(App.frames, 2);
}

TEST_F(Window, NoDraggingInFullScreen) {
    App.steps = {[] {
        // WM_MOVING passes a pointer to the proposed window rectangle, which the window procedure
        // may rewrite. These odd values match no real window, so any change shows.
        RECT proposed = {1, 2, 3, 4};
        Send(WM_MOVING, 0, (LPARAM)&proposed);
        EXPECT_EQ(proposed.left, 1);
        EXPECT_EQ(proposed.bottom, 4);
        Command(ZYLFE_CMD_FULLSCREEN);
        Send(WM_MOVING, 0, (LPARAM)&proposed);
        RECT now;
        GetWindowRect(ZYLFE.hWnd, &now);
        // In full screen the proposal must be replaced by the present rectangle, so a drag ends
        // where it began. RECT is four LONGs without padding, so comparing bytes is exact.
        EXPECT_EQ(memcmp(&proposed, &now, sizeof now), 0);
    }};
    RunProgram();
}

TEST_F(Window, QuitQuestion) {
    struct Case {
        bool fullScreen;
        int answer;  // 0: no question expected
        bool quits;
    } cases[] = {
        {false, IDNO, false},
        {false, IDYES, true},
        {true, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.fullScreen) + " " + std::to_string(c.answer));
        Start();
        // A full-screen quit must not ask, so no answer is queued for it.
        if (c.answer) HarnessQueueMessageBoxAnswer(c.answer);
        App.quitAfterSteps = false;
        bool stillRunning = false;
        // The key is only posted here; the loop handles it after this step returns. The second
        // step therefore runs only if the program survived the key.
        App.steps = {[&c] {
                         if (c.fullScreen) Command(ZYLFE_CMD_FULLSCREEN);
                         HarnessPostKey(VK_ESCAPE);  // through the accelerator table
                     },
                     [&] {
                         stillRunning = true;
                         // The pause that goes with the question must be over once the user has
                         // said no.
                         EXPECT_EQ(ZYLFE.bPaused, 0);
                         // With quitAfterSteps off, the surviving case has to end itself or the
                         // loop would run for ever.
                         ZYLFERequestQuit();
                     }};
        EXPECT_EQ(RunProgram(), 0);
        EXPECT_EQ(stillRunning, !c.quits);
        if (c.answer) {
            ASSERT_EQ(HarnessMessageBoxes().size(), 1u);
            const HarnessMessageBox &box = HarnessMessageBoxes()[0];
            EXPECT_EQ(box.text, "Are you sure you want to quit ?");
            EXPECT_EQ(box.caption, "Test Shell");
            EXPECT_EQ(box.type, MB_YESNO | MB_ICONINFORMATION);
            EXPECT_NE(box.owner, nullptr);
        } else {
            EXPECT_TRUE(HarnessMessageBoxes().empty());
            // Quitting straight from full screen must still give the desktop its own mode back.
            EXPECT_TRUE(DirectDrawCalled("RestoreDisplayMode"));
        }
    }
}

TEST_F(Window, CloseFromTheSystemMenuNeverAsks) {
    App.quitAfterSteps = false;
    App.steps = {[] { Send(WM_SYSCOMMAND, SC_CLOSE); }};
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_TRUE(HarnessMessageBoxes().empty());
    // Rendering is still allowed, so the pass that takes WM_QUIT draws once more.
    EXPECT_EQ(App.frames, 2);
    EXPECT_FALSE(IsWindow(ZYLFE.hWnd));
    EXPECT_EQ(App.calls.back(), "QuitApplication");
}

TEST_F(Window, PaintWhilePausedShowsTheLastFrameOrPaused) {
    // Share of pure green pixels (the test app's frames) and the box of
    // white ones ("Paused").
    struct Look {
        double green;
        QRect white;
    };
    // Takes a picture of the window and measures it. Colours are compared with limits and not
    // exact values, which leaves room for rounding in a 16-bit display.
    auto look = [] {
        QImage picture = HarnessWindowPicture(ZYLFE.hWnd).convertToFormat(QImage::Format_RGB32);
        Look l{0, QRect()};
        long green = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                QRgb p = picture.pixel(x, y);
                if (qRed(p) < 8 && qGreen(p) > 100 && qBlue(p) < 8) ++green;
                // The union grows the box to hold each white pixel, starting from a null
                // rectangle. White at (300, 235) and (340, 245) gives x 300 to 340 and y 235 to
                // 245, a width of 41.
                if (qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) > 200) l.white |= QRect(x, y, 1, 1);
            }
        // A null picture has no pixels, so the division by its area must be skipped.
        l.green = picture.isNull() ? 0 : (double)green / (picture.width() * picture.height());
        return l;
    };
    App.steps = {[] {},
                 [&] {
                     // The step before does nothing but let one frame be drawn, so there is a
                     // green picture to lose and get back.
                     ASSERT_GT(look().green, 0.9);
                     // Surfaces gone (as during a mode change): "Paused" on black.
                     ZYLFE.bPaused = 1;
                     ZYLFE.bActive = 0;
                     Send(WM_PAINT);
                     Look paused = look();
                     EXPECT_LT(paused.green, 0.01);
                     ASSERT_FALSE(paused.white.isNull());
                     QPoint centre = paused.white.center();
                     // The middle of the 640x480 window, with a few pixels allowed for the shape
                     // of the letters.
                     EXPECT_NEAR(centre.x(), 320, 4);
                     EXPECT_NEAR(centre.y(), 240, 4);
                     // Needed beside the centre checks: a window filled with white would have its
                     // centre at 319, 239 and pass them.
                     EXPECT_LT(paused.white.width(), 120);
                     // Surfaces valid: the last frame again.
                     ZYLFE.bActive = 1;
                     Send(WM_PAINT);
                     // bPaused is still 1 here, so the picture comes from the paint message and
                     // not from a newly rendered frame.
                     EXPECT_GT(look().green, 0.9);
                     ZYLFE.bPaused = 0;
                 }};
    RunProgram();
    EXPECT_EQ(App.frames, 3);
}

TEST_F(Window, ShellCommands) {
    App.steps = {[] {
        Command(ZYLFE_CMD_DISPLAY_INFO);
        // The display starts switched on, so the first command turns it off and the second turns
        // it on again.
        EXPECT_EQ(ZYLFE.bDisplayInfo, 0);
        EXPECT_EQ(HarnessMenuItemChecked(ZYLFE.hWnd, ZYLFE_CMD_DISPLAY_INFO), 0);
        Command(ZYLFE_CMD_DISPLAY_INFO);
        EXPECT_EQ(ZYLFE.bDisplayInfo, 1);
        EXPECT_EQ(HarnessMenuItemChecked(ZYLFE.hWnd, ZYLFE_CMD_DISPLAY_INFO), 1);

        // A file left from an earlier run would make the stat check below pass without a capture.
        unlink("Screen00.bmp");
        Command(ZYLFE_CMD_SCREEN_CAPTURE);
        EXPECT_TRUE(HarnessLogHas("Screen capture occuring\n"));
        struct stat st;
        ASSERT_EQ(stat("Screen00.bmp", &st), 0);
        // A 24-bit bitmap of the 640x480 window: 640 * 480 * 3 = 921,600 bytes of pixels plus 54
        // bytes of headers. A row has 1,920 bytes, a multiple of four, so no padding is added.
        EXPECT_EQ(st.st_size, 921654);
        unlink("Screen00.bmp");
    }};
    RunProgram();
}

}  // namespace
