// What every shell test needs: a small application behind the six hooks, a
// recording stand-in for the 3D library, and a fixture that gives the shell
// a fresh record, a harness and (on request) a window and DirectDraw.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/harness/ddraw.h"
#include "platform/harness/harness.h"
#include "shell/zylfe.h"
#include "tests/support/recording_zyl.h"

// The test application: counts hook calls; RenderScene behaves like the
// library's frame (address callback, then end-of-render callback).
struct TestApplication {
    int initApplication = 0;
    int initView = 0;
    int renderScene = 0;
    int releaseView = 0;
    int quitApplication = 0;
    uint32_t viewWidth = 0, viewHeight = 0;
    int renderResult = 1;                    // what RenderScene returns
    bool renderCallsLibrary = true;          // run the two callbacks inside RenderScene
    int lastAddressResult = -1;              // what ZYLFERenderCallback returned
    int lastEndResult = -1;                  // what ZYLFEEndOfRenderCallback returned
    std::vector<std::string> textsPerFrame;  // queued with ZYLFEAddText each frame
    std::vector<UINT> dispatched;            // messages that reached the test window
    int resizes = 0;                         // WM_SIZE and WM_MOVE that reached it
    int unignoredResizes = 0;                // ... while bIgnoreResize was clear
};
// A message whose handling resumes rendering (clears bPaused).
#define WM_TEST_RESUME (WM_USER + 1)
extern TestApplication App;

// The card of every test unless it says otherwise: eight sizes from 320x200
// to 1280x1024, each at 8, 16, 24 and 32 bits, sizes ascending.
std::vector<HarnessMode> CardModes();

// Index of the first debug line equal to `line`, or -1.
int LogIndex(const std::string &line);
// Number of debug lines equal to `line`.
int LogCount(const std::string &line);
// True when some DirectDraw call line starts with `prefix`.
bool DDCalled(const std::string &prefix);

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A desktop of this size and depth; call before OpenWindow.
    void Screen(int width, int height, int bpp);
    // The main window and the desktop fields, as the start-up makes them.
    void OpenWindow();
    // OpenWindow, then DirectDraw, modes and menus; expects success.
    void OpenDirectDraw();
    // OpenDirectDraw, then the surfaces of the current mode; expects success.
    void Start();
    // Releases surfaces, clipper, DirectDraw and device as the exit does.
    void ReleaseAll();
    // Index of the mode w x h x bpp in Modes, or -1.
    int ModeIndex(uint32_t w, uint32_t h, uint32_t bpp);
};

// The set-up steps inside a test: stop the test when one fails.
#define OPEN_WINDOW() ASSERT_NO_FATAL_FAILURE(OpenWindow())
#define OPEN_DIRECTDRAW() ASSERT_NO_FATAL_FAILURE(OpenDirectDraw())
#define START() ASSERT_NO_FATAL_FAILURE(Start())
