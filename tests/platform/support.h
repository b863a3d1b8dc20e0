// Shared fixture of the platform tests: the harness on, one window class
// whose procedure records every message it gets.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/harness/harness.h"
#include "platform/win32/win32.h"

struct Seen {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

inline std::vector<Seen> &SeenLog() {
    static std::vector<Seen> log;
    return log;
}

// Lets a test react inside the window procedure; return true when handled.
inline std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT *)> &OnMessage() {
    static std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT *)> hook;
    return hook;
}

inline LRESULT RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    SeenLog().push_back(Seen{hwnd, message, wParam, lParam});
    LRESULT result = 0;
    if (OnMessage() && OnMessage()(hwnd, message, wParam, lParam, &result)) return result;
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// The messages seen so far, without the ones every window creation makes.
inline std::vector<UINT> SeenMessages() {
    std::vector<UINT> out;
    for (const auto &s : SeenLog()) out.push_back(s.message);
    return out;
}

class PlatformTest : public ::testing::Test {
protected:
    static constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

    void SetUp() override {
        HarnessEnable(true);
        WNDCLASSA wc = {};
        wc.style = CS_BYTEALIGNCLIENT;
        wc.lpfnWndProc = RecordingProc;
        wc.lpszClassName = "PlatformTestClass";
        ASSERT_NE(RegisterClassA(&wc), 0);
        SeenLog().clear();
        OnMessage() = nullptr;
    }
    void TearDown() override {
        OnMessage() = nullptr;
        HarnessEnable(false);
    }

    // A shown window whose frame is at (x, y) with the given size; the log
    // starts empty afterwards.
    HWND MakeWindow(int x = 100, int y = 50, int width = 646, int height = 525) {
        HWND h = CreateWindowExA(0, "PlatformTestClass", "Test", kStyle, x, y, width, height, NULL, NULL, NULL, NULL);
        EXPECT_NE(h, nullptr);
        ShowWindow(h, SW_SHOW);
        SeenLog().clear();
        return h;
    }

    // Takes and dispatches everything waiting; returns the messages taken.
    std::vector<UINT> Pump() {
        std::vector<UINT> taken;
        MSG msg;
        while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
            taken.push_back(msg.message);
            if (msg.message == WM_QUIT) continue;
            DispatchMessageA(&msg);
        }
        return taken;
    }
};
