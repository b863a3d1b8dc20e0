// Accelerators, the menu bar and its marks.
#include "shell_test_support.h"

#include <string.h>

using MenuTest = ShellTest;

// Reads the items by position, so separators and popups without a usable command ID are listed
// too. The buffer starts out empty, so an item whose text can't be read comes back as an empty
// string.
static std::vector<std::string> ItemTexts(HMENU menu) {
    std::vector<std::string> texts;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        char text[100] = "";
        GetMenuStringA(menu, (UINT)i, text, sizeof text, MF_BYPOSITION);
        // Both tests are needed: a separator has ID 0 and no text, and "-" stands for it. An item
        // with ID 0 but some text keeps that text, and a popup reports -1 as its ID.
        texts.push_back(GetMenuItemID(menu, i) == 0 && text[0] == 0 ? "-" : text);
    }
    return texts;
}

// Builds a table of n plain virtual-key entries with consecutive letters and commands: n = 3 gives
// A, B, C with 40001, 40002, 40003. The caller destroys the table.
static HACCEL AppAccelerators(int n) {
    std::vector<ACCEL> entries;
    for (int i = 0; i < n; ++i) entries.push_back({FVIRTKEY, (WORD)('A' + i), (WORD)(40001 + i)});
    return CreateAcceleratorTableA(entries.data(), n);
}

// The application's entries come first and the shell's four follow. Six plus four is exactly ten
// and is kept; seven plus four would be eleven, so all seven are dropped and the shell's four
// remain.
TEST_F(MenuTest, AcceleratorsMergeUpToTenEntries) {
    struct Case {
        int appEntries;
        int total;
        bool dropped;
    };
    for (const Case c : {Case{0, 4, false}, Case{6, 10, false}, Case{7, 4, true}}) {
        HarnessClearLog();
        HACCEL app = c.appEntries ? AppAccelerators(c.appEntries) : nullptr;
        ZYLFE.hAccel = app;
        ZYLFEBuildAccelerators();
        ASSERT_NE(ZYLFE.hAccel, nullptr);
        // The merged table must be a new handle, because the loop destroys it and the
        // application's own table separately.
        ASSERT_NE(ZYLFE.hAccel, app);
        // Sixteen slots leave room above the limit of ten, so a table of eleven would be counted
        // as eleven and not be cut to the expected size.
        ACCEL got[16];
        int n = CopyAcceleratorTableA(ZYLFE.hAccel, got, 16);
        EXPECT_EQ(n, c.total) << c.appEntries;
        EXPECT_EQ(LogCount("Number of accelerators is too high : disabling user accelerators\n"), c.dropped ? 1 : 0);
        // Index at which the shell's entries start: 6 when six application entries were kept, 0
        // when there were none or they were dropped.
        int first = c.dropped ? 0 : c.appEntries;
        for (int i = 0; i < first; ++i) EXPECT_EQ(got[i].cmd, 40001 + i);
        // The order is part of the expectation: Alt+Enter, Esc, Tab, F12. 0x11 is FVIRTKEY
        // combined with FALT; the other three are plain virtual keys.
        const ACCEL shell[4] = {{0x11, 0x0D, 49809}, {0x01, 0x1B, 19804}, {0x01, 0x09, 19803}, {0x01, 0x7B, 19802}};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(got[first + i].fVirt, shell[i].fVirt);
            EXPECT_EQ(got[first + i].key, shell[i].key);
            EXPECT_EQ(got[first + i].cmd, shell[i].cmd);
        }
        // The field is cleared along with the table so that the shared record doesn't carry a
        // destroyed handle into the next case.
        DestroyAcceleratorTable(ZYLFE.hAccel);
        ZYLFE.hAccel = nullptr;
        if (app) DestroyAcceleratorTable(app);
    }
}

// An application menu shaped like the viewer's.
static HMENU ViewerLikeMenu() {
    // The popups belong to the bar once they are appended, so destroying the bar destroys them as
    // well. Their order matters to the caller, which fetches the options popup as position 1.
    HMENU menu = CreateMenu();
    HMENU files = CreatePopupMenu();
    AppendMenuA(files, MF_STRING, 40001, "&Open");
    HMENU options = CreatePopupMenu();
    AppendMenuA(options, MF_STRING, 40005, "&Textured");
    HMENU help = CreatePopupMenu();
    AppendMenuA(help, MF_STRING, 40013, "&About");
    AppendMenuA(menu, MF_POPUP, (UINT_PTR)files, "&Files");
    AppendMenuA(menu, MF_POPUP, (UINT_PTR)options, "&Options");
    AppendMenuA(menu, MF_POPUP, (UINT_PTR)help, "Help");
    return menu;
}

TEST_F(MenuTest, ViewerBarHasShellThenApplicationPopups) {
    HMENU app = ViewerLikeMenu();
    ZYLFESetup("Kelmar v1.0", app, nullptr, nullptr, ZYLFE_OPT_MAX_WIDTH_1024);
    OPEN_DIRECTDRAW();
    EXPECT_EQ(HarnessMenuBarTexts(ZYLFE.hWnd),
              (std::vector<std::string>{"&System", "&Buffering", "&Modes", "&Files", "&Options", "Help"}));
    EXPECT_EQ(ItemTexts(ZYLFE.hSystemMenu),
              (std::vector<std::string>{"&Screen capture\tF12", "-", "&Display Info\tTAB", "-", "&Quit\t<Esc>"}));
    EXPECT_EQ(ItemTexts(ZYLFE.hBufferingMenu),
              (std::vector<std::string>{"&Single Buffer", "&Double Buffer", "&Triple Buffer"}));
    std::vector<std::string> modes = ItemTexts(ZYLFE.hModesMenu);
    // The toggle and its separator take the first two positions, so mode k sits at position k + 2
    // while its command is 49810 + k. The assertion also guards the indexing below.
    ASSERT_EQ((int)modes.size(), 2 + ZYLFE.nModes);
    EXPECT_EQ(modes[0], "&Full Screen\t<Alt+Enter>");
    EXPECT_EQ(modes[1], "-");
    char first[32];
    snprintf(first, sizeof first, "%ux%ux%u", ZYLFE.Modes[0].width, ZYLFE.Modes[0].height, ZYLFE.Modes[0].bpp);
    EXPECT_EQ(modes[2], first);
    EXPECT_EQ(GetMenuItemID(ZYLFE.hModesMenu, 2 + ZYLFE.nDefaultMode), (UINT)(49810 + ZYLFE.nDefaultMode));
    EXPECT_EQ(modes[2 + ZYLFE.nDefaultMode], "640x480x16");
    // The application's popups are shared, so its marks show in the bar.
    EXPECT_EQ(GetSubMenu(ZYLFE.hMenuBar, 4), GetSubMenu(app, 1));
    CheckMenuItem(GetSubMenu(app, 1), 40005, MF_BYCOMMAND | MF_CHECKED);
    EXPECT_EQ(HarnessMenuItemChecked(ZYLFE.hWnd, 40005), 1);
    EXPECT_EQ(ZYLFE.bIgnoreResize, 0);
}

// An option that fixes the buffering leaves nothing to choose, so the whole popup goes and its
// handle is null. An option that rules out one kind removes just that item. An empty buffering
// list in a case means the popup must be absent.
TEST_F(MenuTest, OptionsRemovePopupsAndItems) {
    struct Case {
        ShellOptions options;
        std::vector<std::string> bar;
        std::vector<std::string> buffering;
        bool fullScreenItem;
    };
    const Case cases[] = {
        {ZYLFE_OPT_SINGLE_BUFFER, {"&System", "&Modes"}, {}, true},
        {ZYLFE_OPT_DOUBLE_BUFFER, {"&System", "&Modes"}, {}, true},
        {ZYLFE_OPT_TRIPLE_BUFFER, {"&System", "&Modes"}, {}, true},
        {ZYLFE_OPT_NO_SINGLE_BUFFER, {"&System", "&Buffering", "&Modes"}, {"&Double Buffer", "&Triple Buffer"}, true},
        {ZYLFE_OPT_NO_TRIPLE_BUFFER, {"&System", "&Buffering", "&Modes"}, {"&Single Buffer", "&Double Buffer"}, true},
        {ZYLFE_OPT_FULLSCREEN_ONLY,
         {"&System", "&Buffering", "&Modes"},
         {"&Single Buffer", "&Double Buffer", "&Triple Buffer"},
         false},
    };
    for (const Case &c : cases) {
        // Each case needs a fresh shell, so the fixture is cycled by hand. The framework also
        // calls SetUp before the body and TearDown after it, so both must bear being called twice
        // in a row.
        SetUp();
        ZYLFESetup(nullptr, nullptr, nullptr, nullptr, c.options);
        OPEN_DIRECTDRAW();
        EXPECT_EQ(HarnessMenuBarTexts(ZYLFE.hWnd), c.bar) << std::hex << c.options;
        if (c.buffering.empty())
            EXPECT_EQ(ZYLFE.hBufferingMenu, nullptr);
        else
            EXPECT_EQ(ItemTexts(ZYLFE.hBufferingMenu), c.buffering);
        std::vector<std::string> modes = ItemTexts(ZYLFE.hModesMenu);
        ASSERT_FALSE(modes.empty());
        EXPECT_EQ(modes[0] == "&Full Screen\t<Alt+Enter>", c.fullScreenItem);
        // Without the toggle the first item is a mode, not a separator.
        EXPECT_EQ((int)modes.size(), ZYLFE.nModes + (c.fullScreenItem ? 2 : 0));
        TearDown();
    }
}

// The state fields are written directly and ZYLFEUpdateMenus is then called, so the marks are
// checked without any switch of display mode.
TEST_F(MenuTest, MarksFollowModeAndBuffering) {
    OPEN_DIRECTDRAW();
    // 4,194,304 bytes, the limit against which the sizes of two and three buffers are compared
    // below.
    ZYLFE.dwTotalVideoMemory = 4u << 20;
    int m800 = ModeIndex(800, 600, 16);
    ASSERT_GE(m800, 0);

    // Window mode: every buffering item grey, the current one checked,
    // no mode item checked.
    ZYLFE.bDisplayInfo = 1;
    ZYLFEUpdateMenus();
    EXPECT_EQ(HarnessMenuItemChecked(ZYLFE.hWnd, 19803), 1);
    // The three IDs stand for one, two and three buffers in that order, so buffering n has the ID
    // 39819 + n.
    for (UINT id : {39820u, 39821u, 39822u}) EXPECT_EQ(HarnessMenuItemGrayed(ZYLFE.hWnd, id), 1) << id;
    EXPECT_EQ(HarnessMenuItemChecked(ZYLFE.hWnd, 39821), 1);
    EXPECT_EQ(HarnessMenuItemChecked(ZYLFE.hWnd, 49809), 0);
    for (int k = 0; k < ZYLFE.nModes; ++k) EXPECT_EQ(HarnessMenuItemChecked(ZYLFE.hWnd, 49810 + k), 0);

    // Full screen at 1024x768x24 with 4 MiB: two buffers (4,718,592 bytes)
    // and three do not fit; single never greys.
    ZYLFE.bFullScreen = 1;
    // One surface takes 1024 * 768 * 3 = 2,359,296 bytes, so even two exceed the 4,194,304
    // available.
    ZYLFE.nCurrentMode = ModeIndex(1024, 768, 24);
    ASSERT_GE(ZYLFE.nCurrentMode, 0);
    // Three buffers are selected although they don't fit: grey and check mark are independent, and
    // item 39822 must end up with both.
    ZYLFE.nBuffering = 3;
    ZYLFE.bDisplayInfo = 0;
    ZYLFEUpdateMenus();
    EXPECT_EQ(HarnessMenuItemChecked(ZYLFE.hWnd, 19803), 0);
    EXPECT_EQ(HarnessMenuItemGrayed(ZYLFE.hWnd, 39820), 0);
    EXPECT_EQ(HarnessMenuItemGrayed(ZYLFE.hWnd, 39821), 1);
    EXPECT_EQ(HarnessMenuItemGrayed(ZYLFE.hWnd, 39822), 1);
    EXPECT_EQ(HarnessMenuItemChecked(ZYLFE.hWnd, 39822), 1);
    EXPECT_EQ(HarnessMenuItemChecked(ZYLFE.hWnd, 39821), 0);
    EXPECT_EQ(HarnessMenuItemChecked(ZYLFE.hWnd, 49809), 1);
    EXPECT_EQ(HarnessMenuItemChecked(ZYLFE.hWnd, 49810 + ZYLFE.nCurrentMode), 1);

    // 1024x768x16: two buffers are 3,145,728 bytes and fit, three
    // (4,718,592) do not. The previous mode's check mark goes.
    int old = ZYLFE.nCurrentMode;
    // Only the mode index changes here, while nBuffering stays at 3. The update therefore has to
    // remove the mark of the old mode as well as set the new one.
    ZYLFE.nCurrentMode = ModeIndex(1024, 768, 16);
    ZYLFEUpdateMenus();
    EXPECT_EQ(HarnessMenuItemGrayed(ZYLFE.hWnd, 39821), 0);
    EXPECT_EQ(HarnessMenuItemGrayed(ZYLFE.hWnd, 39822), 1);
    EXPECT_EQ(HarnessMenuItemChecked(ZYLFE.hWnd, 49810 + old), 0);
    EXPECT_EQ(HarnessMenuItemChecked(ZYLFE.hWnd, 49810 + ZYLFE.nCurrentMode), 1);

    // Back to a window: the toggle loses its mark.
    ZYLFE.bFullScreen = 0;
    // nCurrentMode still holds a valid index at this point, so the mode's mark must depend on
    // bFullScreen and not on the index alone.
    ZYLFEUpdateMenus();
    EXPECT_EQ(HarnessMenuItemChecked(ZYLFE.hWnd, 49809), 0);
    EXPECT_EQ(HarnessMenuItemChecked(ZYLFE.hWnd, 49810 + ZYLFE.nCurrentMode), 0);
}

// Valid values are 1 to 3. With 4 the update must not fall back on one of the items, and the log
// line is written once.
TEST_F(MenuTest, UnknownBufferingIsLoggedAndLeavesNoMark) {
    OPEN_DIRECTDRAW();
    ZYLFE.nBuffering = 4;
    ZYLFEUpdateMenus();
    EXPECT_EQ(LogCount("Incorrect value for Buffering Mode\n"), 1);
    for (UINT id : {39820u, 39821u, 39822u}) EXPECT_EQ(HarnessMenuItemChecked(ZYLFE.hWnd, id), 0);
}

// The window is opened without DirectDraw, so the mode list is filled by hand with the one entry
// that the default mode is looked up from.
TEST_F(MenuTest, FailedPopupsAreLoggedAndBuildingGoesOn) {
    OPEN_WINDOW();
    ZYLFE.nModes = 1;
    ZYLFE.Modes[0] = {640, 480, 16};
    // A count of 0 doesn't limit the failure to a single call: three different popups have to fail
    // below, each with its own log line.
    HarnessFailCall("CreatePopupMenu", 0, 0);
    EXPECT_EQ(ZYLFEBuildMenus(), 1);
    EXPECT_EQ(LogCount("Failed to create File menu in BuildMenus()\n"), 1);
    EXPECT_EQ(LogCount("Failed to create Buffering Menu menu in ZYLFEBuildMenus()\n"), 1);
    EXPECT_EQ(LogCount("Failed to create Screen menu in ZYLFEBuildMenus()\n"), 1);
    // The default mode is still found when the popup that would list it is missing: 640x480x16 is
    // entry 0, where ZYLFEInitDefaults had left -1.
    EXPECT_EQ(ZYLFE.nDefaultMode, 0);
}
