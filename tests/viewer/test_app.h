// A small application for the shell's start-up, loop, window procedure and
// mode-change tests: it records the hook calls and runs one scripted step
// per rendered frame, then asks the shell to quit.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "shell/zylfe.h"

struct TestApp {
    ShellOptions options = ZYLFE_OPT_MAX_WIDTH_1024;
    int initViewResult = 1;
    // Hook calls in order: "InitApplication", "InitView 640x480",
    // "ReleaseView", "QuitApplication" (frames are counted, not listed).
    std::vector<std::string> calls;
    // Messages seen by ApplicationWndProc.
    std::vector<UINT> messages;
    int frames = 0;
    // One step per frame; when they are used up the app requests quit.
    std::vector<std::function<void()>> steps;
    bool quitAfterSteps = true;
    // Each frame clears the render surface to this colour through the
    // library (so there is a picture to present), unless draw is false.
    bool draw = true;
    float background[3] = {0.0f, 0.5f, 0.0f};
    // Run by InitApplication after ZYLFESetup, as an application asks for
    // its window there.
    std::function<void()> atInit;
};

extern TestApp App;

// Fresh harness and shell state for one run of WinMain.
void ResetProgram();
// Runs WinMain with the harness's instance and the given command line.
int RunProgram(const char *commandLine = "");
// Index of the first debug-log entry that starts with `prefix`, or -1.
int LogIndex(const std::string &prefix, int from = 0);
// Counts hook calls equal to `call`.
int CallCount(const std::string &call);
// Index of the w x h x bpp entry of the shell's mode table, or -1.
int ModeIndex(uint32_t w, uint32_t h, uint32_t bpp);
// Sends the shell's window a WM_COMMAND with `id`.
void Command(UINT id);
