// kelmar-bench-shell: what the shell adds to every frame (overlay and
// presentation) and what one screen capture costs, on the platform layer in
// harness mode (offscreen, no window system). Prints figures; asserts nothing.
#include "shell_test_support.h"

#include <unistd.h>

#include <stdio.h>
#include <chrono>
#include <filesystem>
#include <functional>

namespace {

// The test fixture's set-up steps, outside a test.
struct Bench : ShellTest {
    void TestBody() override {}
    void Begin(int buffering, bool fullScreen) {
        SetUp();
        if (fullScreen) ZYLFESetup(nullptr, nullptr, nullptr, nullptr, ZYLFE_OPT_START_FULLSCREEN);
        ZYLFE.nBuffering = buffering;
        Start();
    }
    void End() { TearDown(); }
};

void Report(const char *name, int count, const std::function<void()> &step) {
    step();  // warm-up: fonts, first allocations
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) step();
    double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / count;
    printf("%-44s %9.1f us/op  (%d ops)\n", name, us, count);
}

}  // namespace

int main(int argc, char **argv) {
    int frames = argc > 1 ? atoi(argv[1]) : 2000;
    int captures = argc > 2 ? atoi(argv[2]) : 50;
    App.renderCallsLibrary = true;
    Bench b;

    struct FrameCase {
        const char *name;
        int buffering;
        bool fullScreen;
        bool info;
    };
    const FrameCase cases[] = {
        {"frame, window 640x480x16, no overlay", 2, false, false},
        {"frame, window 640x480x16, status line", 2, false, true},
        {"frame, full screen 640x480x16 DB, status", 2, true, true},
        {"frame, full screen 640x480x16 SB, status", 1, true, true},
    };
    for (const FrameCase &c : cases) {
        b.Begin(c.buffering, c.fullScreen);
        ZYLFE.bDisplayInfo = c.info;
        Report(c.name, frames, [] { ZYLFERender(); });
        b.End();
    }

    auto folder = std::filesystem::temp_directory_path() / ("kelmar-bench-shell-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    auto saved = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    b.Begin(2, false);
    Report("capture, 640x480x16 to Screen00.bmp", captures, [] {
        // Captures never replace a file: clear the name for the next one.
        ZYLFE.nCaptureIndex = 0;
        ZYLFEScreenCapture();
        unlink("Screen00.bmp");
    });
    b.End();
    std::filesystem::current_path(saved);
    std::filesystem::remove_all(folder);
    return 0;
}
