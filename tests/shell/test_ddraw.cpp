// DirectDraw set-up: the run-time load, the mode list, video memory and the
// fitting of the start-up window.
#include "shell_test_support.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using DirectDrawTest = ShellTest;

// Lists the modes in table order as text such as 640x480x16, so a failed comparison prints
// something readable.
static std::vector<std::string> ModeTexts() {
    std::vector<std::string> texts;
    for (int i = 0; i < ZYLFE.nModes; ++i)
        texts.push_back(std::to_string(ZYLFE.Modes[i].width) + "x" + std::to_string(ZYLFE.Modes[i].height) + "x" +
                        std::to_string(ZYLFE.Modes[i].bpp));
    return texts;
}

TEST_F(DirectDrawTest, ModeListFiltersDepthsAndWidthAndSortsByKey) {
    const std::vector<HarnessMode> card = {
        {640, 480, 8},  {640, 480, 15},   {640, 480, 16},   {640, 480, 20},  {640, 480, 24},
        {640, 480, 32}, {1280, 1024, 16}, {1600, 1200, 24}, {1024, 768, 16}, {800, 600, 24},
    };
    struct Case {
        ShellOptions options;
        std::vector<std::string> listed;
    };
    // Depths 8, 15 and 32 are dropped in both cases, and the width option also drops 1280 and
    // 1600. What remains runs from deep to shallow, and from large to small within a depth.
    const Case cases[] = {
        {ZYLFE_OPT_MAX_WIDTH_1024, {"800x600x24", "640x480x24", "640x480x20", "1024x768x16", "640x480x16"}},
        {0, {"1600x1200x24", "800x600x24", "640x480x24", "640x480x20", "1280x1024x16", "1024x768x16", "640x480x16"}},
    };
    for (const Case &c : cases) {
        SetUp();
        // Replaces the default card from SetUp and must come before OPEN_DIRECTDRAW, which reads
        // the modes.
        HarnessSetDisplayModes(card);
        ZYLFESetup(nullptr, nullptr, nullptr, nullptr, c.options);
        OPEN_DIRECTDRAW();
        EXPECT_EQ(ModeTexts(), c.listed) << c.options;
        // The default mode is 640x480x16, which sorts last in both lists.
        EXPECT_EQ(ZYLFE.nDefaultMode, (int)c.listed.size() - 1);
        EXPECT_EQ(ZYLFE.nCurrentMode, ZYLFE.nDefaultMode);
        TearDown();
    }
}

TEST_F(DirectDrawTest, SortKeepsEqualKeysInEnumerationOrder) {
    struct Case {
        std::vector<HarnessMode> card;
        std::vector<std::string> sorted;
    };
    // 800x600 and 700x700 tie although their widths and areas differ: width plus height is 1,400
    // for both. The first two cases swap them on the card, and the result must swap too. The third
    // shows that depth outweighs size.
    const Case cases[] = {
        {{{800, 600, 16}, {640, 480, 16}, {700, 700, 16}}, {"800x600x16", "700x700x16", "640x480x16"}},
        {{{700, 700, 16}, {640, 480, 16}, {800, 600, 16}}, {"700x700x16", "800x600x16", "640x480x16"}},
        {{{1024, 768, 16}, {800, 600, 24}, {640, 480, 16}}, {"800x600x24", "1024x768x16", "640x480x16"}},
        {{{640, 480, 16}}, {"640x480x16"}},
    };
    for (const Case &c : cases) {
        SetUp();
        HarnessSetDisplayModes(c.card);
        // Enough memory for the start-up window, so the search for a smaller one plays no part
        // here.
        HarnessSetVideoMemory(64u << 20, 64u << 20);
        OPEN_DIRECTDRAW();
        EXPECT_EQ(ModeTexts(), c.sorted);
        TearDown();
    }
}

TEST_F(DirectDrawTest, FortyModesKeepTheFirstThirtyWithOneLogLine) {
    std::vector<HarnessMode> card;
    // Widths run from 400 to 790 in steps of 10. The first thirty end at 400 + 29 x 10 = 690,
    // which sorting then puts first.
    for (DWORD i = 0; i < 40; ++i) card.push_back({400 + 10 * i, 300, 16});
    card.push_back({640, 480, 16});  // past the limit: never listed
    HarnessSetDisplayModes(card);
    OPEN_DIRECTDRAW();
    EXPECT_EQ(ZYLFE.nModes, 30);
    EXPECT_EQ(LogCount("Reached maximum number of display modes\n\n"), 1);
    EXPECT_EQ(ZYLFE.Modes[0].width, 690u);
    EXPECT_EQ(ZYLFE.Modes[29].width, 400u);
    // The list does hold 640x300, but the default needs a height of 480 as well, and 640x480 came
    // too late to be kept.
    EXPECT_EQ(ZYLFE.nDefaultMode, -1);
    // Two items more than the thirty modes.
    EXPECT_EQ(GetMenuItemCount(ZYLFE.hModesMenu), 32);
}

TEST_F(DirectDrawTest, WindowShrinksThroughSmallerModesUntilItFits) {
    // 640x480 needs 614,400 bytes, 640x400 512,000, 512x384 393,216.
    HarnessSetVideoMemory(8u << 20, 500000);
    OPEN_DIRECTDRAW();
    EXPECT_EQ(ZYLFE.dwWindowVideoMemory, 500000u);
    EXPECT_EQ(LogCount("Memory for window mode = 500000\n"), 1);
    EXPECT_EQ(ZYLFE.nWindowWidth, 512u);
    EXPECT_EQ(ZYLFE.nWindowHeight, 384u);
    int a = LogIndex("new window width = 640  height = 400\n");
    int b = LogIndex("new window width = 512  height = 384\n");
    // LogIndex gives -1 for a missing line, so this check is needed before the order of the two
    // lines means anything.
    EXPECT_GE(a, 0);
    EXPECT_GT(b, a);
    EXPECT_EQ(ZYLFE.bFullScreen, 0);
    EXPECT_TRUE(HarnessMessageBoxes().empty());
    // Centred again for the new size.
    EXPECT_EQ(ZYLFE.nClientX, (1280 - 512) / 2);
    EXPECT_EQ(ZYLFE.nClientY, (1024 - 384) / 2);
    RECT frame = HarnessWindowFrame(ZYLFE.hWnd);
    EXPECT_EQ(frame.left, ZYLFE.nFrameX);
    EXPECT_EQ(frame.top, ZYLFE.nFrameY);
    EXPECT_EQ(ZYLFE.nFrameExtraWidth, ZYLFE.nFrameWidth - 512);
    RECT client;
    GetClientRect(ZYLFE.hWnd, &client);
    EXPECT_EQ(client.right, 512);
    EXPECT_EQ(client.bottom, 384);
    EXPECT_TRUE(HarnessWindowShown(ZYLFE.hWnd));
}

TEST_F(DirectDrawTest, OwnWindowChangesAreIgnoredByTheWindowProcedure) {
    HarnessSetVideoMemory(8u << 20, 500000);  // the window is moved and resized
    OPEN_WINDOW();
    // Creating the window may already have sent size messages, so counting starts here, just
    // before the shell's own changes.
    App.resizes = 0;
    ASSERT_EQ(ZYLFEInitDirectDrawForZYL(), 1);  // SetWindowPos, then SetMenu
    // Without at least one message, the zero expected on the next line would prove nothing.
    EXPECT_GT(App.resizes, 0);
    EXPECT_EQ(App.unignoredResizes, 0);
    EXPECT_EQ(ZYLFE.bIgnoreResize, 0);

    // Full screen: the cooperative level and the display mode move the window.
    TearDown();
    SetUp();
    ZYLFESetup(nullptr, nullptr, nullptr, nullptr, ZYLFE_OPT_START_FULLSCREEN);
    OPEN_DIRECTDRAW();
    // OPEN_DIRECTDRAW can move the window too; only the messages from the switch to full screen
    // are to be counted.
    App.resizes = 0;
    ASSERT_EQ(ZYLFEInitFullScreen(), 1);
    EXPECT_GT(App.resizes, 0);
    EXPECT_EQ(App.unignoredResizes, 0);
    EXPECT_EQ(ZYLFE.bIgnoreResize, 0);
}

TEST_F(DirectDrawTest, WithoutTheDefaultModeTheWalkStartsAtTheFirstEntry) {
    // Neither entry is 640x480x16, so there is no default to start from. The card lists the small
    // mode first, but sorting puts the 24-bit one ahead, and the walk follows the sorted table.
    HarnessSetDisplayModes({{512, 384, 16}, {800, 600, 24}});
    HarnessSetVideoMemory(8u << 20, 500000);
    OPEN_DIRECTDRAW();
    EXPECT_EQ(ZYLFE.nDefaultMode, -1);
    EXPECT_EQ(ZYLFE.nCurrentMode, -1);
    EXPECT_LT(LogIndex("new window width = 800  height = 600\n"), LogIndex("new window width = 512  height = 384\n"));
    // 800x600 at the desktop's 16 bits needs 960,000 bytes and is too big for 500,000; 512x384
    // needs 393,216 and fits.
    EXPECT_EQ(ZYLFE.nWindowWidth, 512u);
    EXPECT_EQ(ZYLFE.bFullScreen, 0);
}

TEST_F(DirectDrawTest, NoVideoMemoryGivesUpWindowMode) {
    HarnessFailCall("GetAvailableVidMem", 0, DDERR_GENERIC);
    OPEN_DIRECTDRAW();
    EXPECT_EQ(LogCount("GetAvailableVidMem() failed in FreeVideoMemoryInfo()\n"), 1);
    EXPECT_EQ(LogCount("GetAvailableVidMem() failed in TotalVideoMemoryInfo()\n"), 1);
    EXPECT_EQ(ZYLFE.dwWindowVideoMemory, 0u);
    // 1280 x 1024 pixels at two bytes each make 2,621,440 bytes.
    EXPECT_EQ(ZYLFE.dwTotalVideoMemory, 1280u * 1024u * 2u);  // the desktop alone
    // Four smaller 16-bit modes, then one step past the table.
    int steps = 0;
    for (const std::string &line : HarnessDebugLog()) steps += line.rfind("new window width = ", 0) == 0;
    EXPECT_EQ(steps, 5);
    // An ASSERT, because the next line indexes into the list.
    ASSERT_EQ(HarnessMessageBoxes().size(), 1u);
    const HarnessMessageBox &box = HarnessMessageBoxes()[0];
    EXPECT_EQ(box.text, "Not enough GDI memory to support\nthe minimum window size (320*200)\nSwitching to FullScreen");
    EXPECT_EQ(box.caption, "ZYL Shell");
    EXPECT_EQ(box.type, MB_ICONWARNING);
    EXPECT_EQ(box.owner, ZYLFE.hWnd);
    EXPECT_EQ(ZYLFE.bFullScreen, 1);
    EXPECT_TRUE(ZYLFE.dwOptions & ZYLFE_OPT_FULLSCREEN_ONLY);
    EXPECT_EQ(ZYLFE.nWindowWidth, 320u);
    EXPECT_EQ(ZYLFE.nWindowHeight, 200u);
    EXPECT_EQ(ZYLFE.nCurrentMode, ZYLFE.nDefaultMode);
    EXPECT_EQ(HarnessMenuItemChecked(ZYLFE.hWnd, 49809), -1);  // no toggle item
}

TEST_F(DirectDrawTest, VideoMemoryWithoutAQueryIsSixteenMegabytes) {
    struct Case {
        ShellOptions options;
        const char *failCall;
        int queryLines;
    };
    // With the option set the card is not asked at all, so nothing is logged. When QueryInterface
    // fails instead, the line appears twice, and both routes must end at the same sixteen
    // megabytes.
    const Case cases[] = {
        {ZYLFE_OPT_NO_VIDMEM_QUERY, nullptr, 0},
        {0, "QueryInterface", 2},
    };
    for (const Case &c : cases) {
        SetUp();
        ZYLFESetup(nullptr, nullptr, nullptr, nullptr, c.options);
        if (c.failCall) HarnessFailCall(c.failCall, 0, E_NOINTERFACE);
        OPEN_DIRECTDRAW();
        EXPECT_EQ(ZYLFE.dwWindowVideoMemory, 0x1000000u);
        EXPECT_EQ(ZYLFE.dwTotalVideoMemory, 0x1000000u + 1280u * 1024u * 2u);
        // 16 megabytes plus the desktop's 2,621,440 bytes, or 2.5 megabytes, makes 18.50.
        EXPECT_EQ(LogCount("Video card memory : 18.50 Megs\n"), 1);
        EXPECT_EQ(LogCount("QueryInterface for DirectDraw2 failed in ZYLFETotalVideoMemoryInfo()\n"), c.queryLines);
        if (!c.failCall) {
            EXPECT_FALSE(DDCalled("QueryInterface IDirectDraw2"));
        }
        TearDown();
    }
}

TEST_F(DirectDrawTest, QueriedVideoMemoryAddsTheDesktop) {
    HarnessSetVideoMemory(8u << 20, 6u << 20);
    OPEN_DIRECTDRAW();
    // The window gets the free amount, 6 megabytes, while the total on the next line is the card's
    // 8 plus the desktop.
    EXPECT_EQ(ZYLFE.dwWindowVideoMemory, 6u << 20);
    EXPECT_EQ(ZYLFE.dwTotalVideoMemory, (8u << 20) + 1280u * 1024u * 2u);
    EXPECT_TRUE(DDCalled("GetAvailableVidMem caps=0x200"));
    EXPECT_TRUE(DDCalled("Release ddraw2"));
}

TEST_F(DirectDrawTest, SetUpFailuresLogAndTellTheUser) {
    struct Case {
        const char *failCall;
        long result;
        std::vector<std::string> lines;
        const char *box;
        bool releasesDirectDraw;
    };
    // The rows follow the order of the set-up. The first three fail before a DirectDraw object
    // exists, so there is nothing to release; the last two fail after it was created and must
    // release it.
    const Case cases[] = {
        {"LoadLibraryA", 0, {"Error when loading DDraw.dll\n"}, "DDRAW.DLL not found", false},
        {"GetProcAddress",
         0,
         {"GetProcAddress() failed in ZYLFEInitDirectDrawForZYL()\n"},
         "Unable to retrieve function address",
         false},
        {"DirectDrawCreate",
         DDERR_GENERIC,
         {"FnDirectDrawCreate() failed in ZYLFEInitDirectDrawForZYL\n"},
         "Unable to create DirectDraw object",
         false},
        {"EnumDisplayModes",
         DDERR_GENERIC,
         {"Problem with EnumDisplayModes\n", "ZYLFEListDisplayModes() failed in ZYLFEInitDirectDrawForZYL\n"},
         "ZYLFEListDisplayModes() failed",
         true},
        {nullptr,
         0,
         {"No display modes were found\n", "ZYLFEListDisplayModes() failed in ZYLFEInitDirectDrawForZYL\n"},
         "ZYLFEListDisplayModes() failed",
         true},
    };
    for (const Case &c : cases) {
        SetUp();
        ZYLFESetup("Kelmar v1.0", nullptr, nullptr, nullptr, 0);
        // The row without a call to fail uses a card with only 8 and 32-bit modes, which the depth
        // filter drops, leaving an empty list.
        if (c.failCall)
            HarnessFailCall(c.failCall, 1, c.result);
        else
            HarnessSetDisplayModes({{640, 480, 8}, {800, 600, 32}});
        // OPEN_DIRECTDRAW expects success, so the window is opened alone and the set-up is called
        // directly.
        OPEN_WINDOW();
        EXPECT_EQ(ZYLFEInitDirectDrawForZYL(), 0) << c.box;
        int previous = -1;
        for (const std::string &line : c.lines) {
            int at = LogIndex(line);
            // Checks presence and order together: a missing line gives -1, which is never greater
            // than previous.
            EXPECT_GT(at, previous) << line;
            previous = at;
        }
        ASSERT_EQ(HarnessMessageBoxes().size(), 1u) << c.box;
        const HarnessMessageBox &box = HarnessMessageBoxes()[0];
        EXPECT_EQ(box.text, c.box);
        EXPECT_EQ(box.caption, "Kelmar v1.0");
        EXPECT_EQ(box.type, MB_SYSTEMMODAL | MB_ICONERROR);
        EXPECT_EQ(box.owner, nullptr);
        // The pointer must be null after a failure, or ReleaseAll in TearDown would release the
        // object a second time.
        EXPECT_EQ(ZYLFE.lpDD, nullptr);
        EXPECT_EQ(DDCalled("Release ddraw"), c.releasesDirectDraw) << c.box;
        TearDown();
    }
}

TEST_F(DirectDrawTest, EveryStartMarksTheLastErrorAsNone) {
    // mkdtemp writes the folder's real name over the X characters, so it needs this writable
    // string.
    std::string pattern = (std::filesystem::temp_directory_path() / "kelmar-shell-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    std::string folder = pattern;
    const char *old = getenv("XDG_CONFIG_HOME");
    // Copied at once, because the pointer from getenv may no longer be valid after setenv.
    std::string saved = old ? old : "";
    // Set before OPEN_DIRECTDRAW, which writes the file, so that what is read below comes from
    // this start alone.
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);

    OPEN_DIRECTDRAW();
    std::ifstream in(folder + "/kelmar/zylhw.ini");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("[LastError]"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("Error=None"), std::string::npos) << text.str();

    // The variable outlives the test, so the earlier value returns and later tests write to the
    // shared private folder again.
    if (old)
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(folder);
}
