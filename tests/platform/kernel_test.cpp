// Settings files, the built-in libraries and the screen/metrics calls.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <QWidget>

#include "platform/backend.h"
#include "platform/harness/picture.h"
#include "platform/platform.h"
#include "settings/settings.h"
#include "support.h"

namespace {

// Checks settings files byte for byte, looks up registered libraries by name, and compares the
// screen, window, cursor and clock answers with fixed numbers. ProfileTest points XDG_CONFIG_HOME
// at a fresh temporary folder before asking for the settings folder, and its Read and Write go
// around the profile calls to the same file. The library and screen tests run on PlatformTest and
// use the harness to inject failures and screen sizes. The last test has no fixture: it turns the
// harness on and off itself and leaves it off.
class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "kelmar-profile-XXXXXX").string();
        // mkdtemp writes the chosen name over the X's in place, so it needs the string's own
        // writable buffer; `pattern` holds the real path only afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        const char *old = getenv("XDG_CONFIG_HOME");
        // Copied into a string because setenv below may invalidate the pointer getenv returned.
        // `hadOld` tells a variable set to nothing from one that was not set, which TearDown has
        // to restore differently.
        saved = old ? old : "";
        hadOld = old != nullptr;
        // Has to come before the first call to settings::Folder, so that the folder is resolved
        // inside the temporary root and not in the user's own settings.
        setenv("XDG_CONFIG_HOME", root.c_str(), 1);
        ASSERT_TRUE(settings::MakeFolder(settings::Folder()));
        path = settings::Folder() + "/zylhw.ini";
        ASSERT_EQ(path, root + "/kelmar/zylhw.ini");
    }
    void TearDown() override {
        if (hadOld)
            setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        std::string cmd = "rm -rf '" + root + "'";
        if (system(cmd.c_str()) != 0) ADD_FAILURE() << "could not remove " << root;
    }
    // Gives an empty string when the file cannot be opened, so a missing file shows up as a failed
    // comparison.
    std::string Read() {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Replaces the whole file. The stream closes when the function returns, so the text is on disk
    // before the next profile call reads it.
    void Write(const std::string &text) {
        std::ofstream out(path);
        out << text;
    }
    std::string root, saved, path;
    bool hadOld = false;
};

TEST_F(ProfileTest, ABareNameIsCreatedInTheSettingsFolderAndUpdatedInPlace) {
    ASSERT_TRUE(WritePrivateProfileStringA("LastError", "Error", "None", "zylhw.ini"));
    EXPECT_EQ(Read(), "[LastError]\nError=None\n");
    // Section and key are found without regard to case. The section heading keeps its first
    // spelling, while the key line is rewritten with the new one.
    ASSERT_TRUE(WritePrivateProfileStringA("lasterror", "ERROR", "Again", "zylhw.ini"));
    EXPECT_EQ(Read(), "[LastError]\nERROR=Again\n");
    EXPECT_EQ(GetPrivateProfileIntA("LastError", "Error", 7, "zylhw.ini"), 7u);  // not a number
}

TEST_F(ProfileTest, OtherSectionsKeysAndCommentsAreKept) {
    // A profile call runs before the file is replaced by hand, so the later calls must read the
    // disk again instead of relying on contents they saw earlier.
    ASSERT_TRUE(WritePrivateProfileStringA("Default", "StrictLocks", "0", "zylhw.ini"));
    Write(
        "; written by hand\r\n[Default]\r\nStrictLocks=1\r\nOther=x\r\n\r\n[LastError]\r\nError=Crash\r\nWhen=now\r\n");
    ASSERT_TRUE(WritePrivateProfileStringA("LastError", "Error", "None", "zylhw.ini"));
    ASSERT_TRUE(WritePrivateProfileStringA("Default", "Added", "2", "zylhw.ini"));
    // Rewriting turns CRLF line ends into LF. The new key goes after the last key of its section,
    // ahead of the blank line that separates the next one.
    EXPECT_EQ(Read(),
              "; written by hand\n[Default]\nStrictLocks=1\nOther=x\nAdded=2\n\n[LastError]\nError=None\nWhen=now\n");
    EXPECT_EQ(GetPrivateProfileIntA("Default", "StrictLocks", 0, "zylhw.ini"), 1u);
    EXPECT_EQ(GetPrivateProfileIntA("Default", "Missing", 5, "zylhw.ini"), 5u);
}

TEST_F(ProfileTest, NullValueDeletesTheKeyAndNullKeyTheSection) {
    Write("[A]\nx=1\ny=2\n[B]\nz=3\n");
    ASSERT_TRUE(WritePrivateProfileStringA("A", "x", NULL, "zylhw.ini"));
    EXPECT_EQ(Read(), "[A]\ny=2\n[B]\nz=3\n");
    // A null key removes the heading along with the remaining y=2, and leaves section B alone.
    ASSERT_TRUE(WritePrivateProfileStringA("A", NULL, NULL, "zylhw.ini"));
    EXPECT_EQ(Read(), "[B]\nz=3\n");
    // Deleting what is not there changes nothing.
    ASSERT_TRUE(WritePrivateProfileStringA("C", "k", NULL, "zylhw.ini"));
    // The call still reports success, and it must not leave an empty [C] behind.
    EXPECT_EQ(Read(), "[B]\nz=3\n");
}

TEST_F(ProfileTest, AnUnwritableFileFailsAndAPathIsUsedAsGiven) {
    // Folders missing from a given path are not created, so the write has nowhere to go and fails.
    std::string blocked = root + "/no/such/folder/x.ini";
    EXPECT_FALSE(WritePrivateProfileStringA("S", "k", "v", blocked.c_str()));
    std::string direct = root + "/direct.ini";
    EXPECT_TRUE(WritePrivateProfileStringA("S", "k", "v", direct.c_str()));
    EXPECT_EQ(access(direct.c_str(), R_OK), 0);
    EXPECT_FALSE(WritePrivateProfileStringA("S", "k", "v", NULL));
}

// Only its address matters: the tests compare it with what GetProcAddress returns and do not call
// it.
void FakeCreate() {}

using LibraryTest = PlatformTest;

TEST_F(LibraryTest, BuiltInLibrariesResolveByNameWithoutCaseAndFailOtherwise) {
    PlatformRegisterBuiltinProc("TestLib.dll", "Entry", FakeCreate);
    HMODULE m = LoadLibraryA("TESTLIB.DLL");
    ASSERT_NE(m, nullptr);
    // A name without an ending finds the same library. This also counts as a second load, which
    // the frees at the end rely on.
    EXPECT_EQ(LoadLibraryA("testlib"), m);
    EXPECT_EQ(GetProcAddress(m, "Entry"), (FARPROC)FakeCreate);
    EXPECT_EQ(GetProcAddress(m, "entry"), nullptr);  // entry names keep their case
    EXPECT_EQ(LoadLibraryA("opengl32.dll"), nullptr);
    EXPECT_EQ(GetProcAddress(NULL, "Entry"), nullptr);

    HarnessFailCall("GetProcAddress", 1, 0);
    // The armed failure hits this call only; the next one finds the entry again.
    EXPECT_EQ(GetProcAddress(m, "Entry"), nullptr);
    EXPECT_EQ(GetProcAddress(m, "Entry"), (FARPROC)FakeCreate);
    HarnessFailCall("LoadLibraryA", 0, 0);
    EXPECT_EQ(LoadLibraryA("TestLib.dll"), nullptr);

    // Two loads succeeded, so two frees do too. The loads that returned null added nothing to the
    // count.
    EXPECT_TRUE(FreeLibrary(m));
    EXPECT_TRUE(FreeLibrary(m));
    EXPECT_FALSE(FreeLibrary(m));  // more frees than loads
    EXPECT_EQ(GetProcAddress(m, "Entry"), nullptr);
}

using ScreenTest = PlatformTest;

TEST_F(ScreenTest, HarnessScreenDefaultsAndFrameMetrics) {
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1024);
    HDC dc = GetDC(NULL);
    EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 16);
    ReleaseDC(NULL, dc);

    // The shell's centred 640 x 480 client with room for a bar.
    RECT r = {320, 272, 320 + 640 - 1, 272 + 480 - 1};
    ASSERT_TRUE(AdjustWindowRect(&r, kStyle, TRUE));
    EXPECT_EQ(r.left, 317);
    // The frame grows outwards by the border, caption and menu bar: 272 - 3 - 19 - 19 = 231. The
    // bar's 19 are there only because the last argument is TRUE.
    EXPECT_EQ(r.top, 272 - 3 - 19 - 19);
    EXPECT_EQ(r.right, 320 + 639 + 3);
    EXPECT_EQ(r.bottom, 272 + 479 + 3);
    RECT plain = {0, 0, 100, 100};
    AdjustWindowRect(&plain, WS_POPUP, FALSE);
    EXPECT_EQ(plain.top, 0);

    // A window made from that frame has exactly the asked-for client area.
    HWND h = CreateWindowExA(0, "PlatformTestClass", "x", kStyle, r.left, r.top, r.right - r.left + 1,
                             r.bottom - r.top + 1, NULL, NULL, NULL, NULL);
    // The bar takes its 19 pixels from the client area. The window is 754 - 231 + 1 = 524 high,
    // and 524 - 6 - 19 - 19 = 480; the + 1 is needed because `r` holds inclusive right and bottom
    // edges.
    HMENU bar = CreateMenu();
    AppendMenuA(bar, MF_STRING, 1, "x");
    SetMenu(h, bar);
    RECT client;
    GetClientRect(h, &client);
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 480);
    POINT origin = {0, 0};
    ClientToScreen(h, &origin);
    EXPECT_EQ(origin.x, 320);
    EXPECT_EQ(origin.y, 272);
}

TEST_F(ScreenTest, FullScreenCoversTheScreenAndComesBack) {
    HarnessSetScreen(1024, 768, 24);
    HWND h = MakeWindow(100, 50, 646, 525);
    PlatformSetFullScreen(h, true, 640, 480);
    EXPECT_TRUE(PlatformIsFullScreen(h));
    ASSERT_EQ(SeenMessages(), (std::vector<UINT>{WM_MOVE, WM_SIZE}));
    EXPECT_EQ(SeenLog()[0].lParam, MAKELPARAM(0, 0));
    // The client takes the whole 1024 x 768 screen, not the 640 x 480 passed in.
    EXPECT_EQ(SeenLog()[1].lParam, MAKELPARAM(1024, 768));
    RECT f = HarnessWindowFrame(h);
    EXPECT_EQ(f.right, 1024);
    SeenLog().clear();
    PlatformSetFullScreen(h, false, 0, 0);
    EXPECT_EQ(SeenMessages(), (std::vector<UINT>{WM_MOVE, WM_SIZE}));
    EXPECT_EQ(HarnessWindowFrame(h).left, 100);
}

TEST_F(ScreenTest, CursorCounterAndSystemCursors) {
    EXPECT_EQ(ShowCursor(FALSE), -1);
    EXPECT_EQ(ShowCursor(TRUE), 0);
    EXPECT_EQ(HarnessCursorCounter(), 0);
    HCURSOR wait = LoadCursorA(NULL, IDC_WAIT);
    HCURSOR arrow = LoadCursorA(NULL, IDC_ARROW);
    ASSERT_NE(wait, nullptr);
    ASSERT_NE(arrow, wait);
    SetCursor(wait);
    // SetCursor returns the cursor it replaces, which shows that the previous call took effect.
    EXPECT_EQ(SetCursor(arrow), wait);
    EXPECT_EQ(HarnessCurrentCursor(), arrow);
    EXPECT_EQ(LoadCursorA(NULL, MAKEINTRESOURCEA(1)), nullptr);
}

TEST_F(ScreenTest, WindowTitlesGoToTheWindow) {
    HWND h = MakeWindow();
    ASSERT_TRUE(SetWindowTextA(h, "ZYL Data Translation -  a.3ds"));
    EXPECT_EQ(HarnessWindowTexts().back(), "ZYL Data Translation -  a.3ds");
    // The harness record and the Qt window are checked separately, since either could be updated
    // without the other.
    EXPECT_EQ(PlatformWindowWidget(h)->window()->windowTitle().toStdString(), "ZYL Data Translation -  a.3ds");
    EXPECT_FALSE(SetWindowTextA((HWND)0x99, "x"));
}

// The harness is a table installed over the real backend while it is on:
// its clock, screen, named failures and records answer then, and the real
// backend's answers are back once it is off.
TEST(HarnessBackend, StandsInOnlyWhileOn) {
    HarnessEnable(true);
    EXPECT_FALSE(PlatformCurrentBackend().windowsReachScreen);
    EXPECT_EQ(GetTickCount(), 0u);
    HarnessAdvanceClock(250);
    EXPECT_EQ(GetTickCount(), 250u);
    LARGE_INTEGER counter;
    ASSERT_TRUE(QueryPerformanceCounter(&counter));
    // The counter runs at a million counts per millisecond, so it follows the same clock as
    // GetTickCount.
    EXPECT_EQ(counter.QuadPart, 250 * 1000000LL);
    HarnessSetScreen(333, 222, 24);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 333);
    HarnessFailCall("SetTimer", 0, 0);
    EXPECT_EQ(SetTimer(NULL, 0, 100, nullptr), 0u);
    EXPECT_TRUE(MessageBeep(MB_OK));
    EXPECT_EQ(HarnessBeepCount(), 1);

    HarnessEnable(false);
    EXPECT_TRUE(PlatformCurrentBackend().windowsReachScreen);
    // The real clock keeps running, so only the difference is tested. Unsigned subtraction keeps
    // that right even if the tick count wraps in between.
    const DWORD before = GetTickCount();
    HarnessAdvanceClock(1000000);  // moves only the harness's own clock now
    EXPECT_LT(GetTickCount() - before, 1000000u);
    EXPECT_NE(GetSystemMetrics(SM_CXSCREEN), 333);
    // The failure armed above belongs to the harness and no longer applies once the real backend
    // answers.
    UINT_PTR timer = SetTimer(NULL, 0, 100, nullptr);
    EXPECT_NE(timer, 0u);
    KillTimer(NULL, timer);
    OutputDebugStringA("");
    EXPECT_TRUE(HarnessDebugLog().empty());
}

}  // namespace
