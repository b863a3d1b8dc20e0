// The open-file and colour dialogs answered from the harness script, with
// Windows' checks on the answer and every field the caller gave recorded.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support.h"

namespace {

class DialogsTest : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        std::string pattern = (std::filesystem::temp_directory_path() / "kelmar-dialog-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        model = folder + "/cube.3ds";
        FILE *f = fopen(model.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fclose(f);
    }
    void TearDown() override {
        unlink(model.c_str());
        rmdir(folder.c_str());
        PlatformTest::TearDown();
    }

    // The viewer's record.
    OPENFILENAMEA Viewer(char *buffer, DWORD size, HWND owner) {
        OPENFILENAMEA ofn = {};
        ofn.lStructSize = sizeof ofn;
        ofn.hwndOwner = owner;
        ofn.lpstrFilter = "3D Studio data file (*.3ds)\0*.3ds\0";
        ofn.nFilterIndex = 1;
        ofn.lpstrFile = buffer;
        ofn.nMaxFile = size;
        ofn.lpstrTitle = "Open a 3DStudio File";
        ofn.Flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
        ofn.lpstrDefExt = "3ds";
        return ofn;
    }
    std::string folder, model;
};

TEST_F(DialogsTest, TheChosenFileIsGivenBackAndTheCallRecorded) {
    HWND h = MakeWindow();
    char buffer[500] = "";
    OPENFILENAMEA ofn = Viewer(buffer, 500, h);
    HarnessQueueOpenFileAnswer(model.c_str());
    ASSERT_TRUE(GetOpenFileNameA(&ofn));
    EXPECT_EQ(std::string(buffer), model);
    EXPECT_EQ(ofn.nFileOffset, folder.size() + 1);
    EXPECT_STREQ(buffer + ofn.nFileExtension, "3ds");

    ASSERT_EQ(HarnessOpenFileCalls().size(), 1u);
    const HarnessOpenFileCall &call = HarnessOpenFileCalls()[0];
    EXPECT_EQ(call.owner, h);
    ASSERT_EQ(call.filters.size(), 1u);
    EXPECT_EQ(call.filters[0].first, "3D Studio data file (*.3ds)");
    EXPECT_EQ(call.filters[0].second, "*.3ds");
    EXPECT_EQ(call.title, "Open a 3DStudio File");
    EXPECT_EQ(call.flags, 0x1804u);
    EXPECT_EQ(call.maxFile, 500u);
    EXPECT_EQ(call.defExt, "3ds");
    EXPECT_TRUE(call.result);
}

TEST_F(DialogsTest, AnswersThatWindowsWouldNotGiveBackFail) {
    char buffer[600] = "";  // room to see a write past nMaxFile
    OPENFILENAMEA ofn = Viewer(buffer, 500, NULL);
    struct Case {
        std::string answer;
        DWORD maxFile;
        BOOL result;
        DWORD error;
    } cases[] = {
        {folder + "/cube", 500, TRUE, 0},              // the default extension is added
        {folder + "/missing.3ds", 500, FALSE, 0},      // the file must exist
        {folder + "/nofolder/x.3ds", 500, FALSE, 0},   // the path must exist
        {model, (DWORD)model.size(), FALSE, FNERR_BUFFERTOOSMALL},  // no room for the terminator
        {model, (DWORD)model.size() + 1, TRUE, 0},
    };
    for (const Case &c : cases) {
        memset(buffer, 'x', sizeof buffer);
        buffer[0] = 0;
        ofn.nMaxFile = c.maxFile;
        HarnessQueueOpenFileAnswer(c.answer.c_str());
        EXPECT_EQ(GetOpenFileNameA(&ofn), c.result) << c.answer;
        EXPECT_EQ(CommDlgExtendedError(), c.error) << c.answer;
        if (c.result)
            EXPECT_EQ(std::string(buffer), model);
        else
            EXPECT_EQ(buffer[0], 0) << "nothing written on failure";
        // Never a byte past the buffer the caller gave.
        EXPECT_EQ(buffer[c.maxFile], 'x');
    }
    // Cancel, and no answer at all, both cancel.
    HarnessQueueOpenFileAnswer(NULL);
    EXPECT_FALSE(GetOpenFileNameA(&ofn));
    EXPECT_FALSE(GetOpenFileNameA(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), 0u);
}

TEST_F(DialogsTest, ChooseColorGivesTheScriptedColourAndRecordsTheCustomColours) {
    HWND h = MakeWindow();
    COLORREF custom[16];
    for (int i = 0; i < 16; ++i) custom[i] = RGB(8 * i, 8 * i, 16 * i);
    CHOOSECOLORA cc = {};
    cc.lStructSize = 36;
    cc.hwndOwner = h;
    cc.lpCustColors = custom;
    cc.Flags = CC_PREVENTFULLOPEN;
    HarnessQueueChooseColorAnswer(true, RGB(10, 20, 30));
    HarnessQueueChooseColorAnswer(false, 0);
    ASSERT_TRUE(ChooseColorA(&cc));
    EXPECT_EQ(cc.rgbResult, RGB(10, 20, 30));
    cc.rgbResult = 5;
    EXPECT_FALSE(ChooseColorA(&cc));
    EXPECT_EQ(cc.rgbResult, 5u);  // untouched on cancel

    ASSERT_EQ(HarnessChooseColorCalls().size(), 2u);
    const HarnessChooseColorCall &call = HarnessChooseColorCalls()[0];
    EXPECT_EQ(call.owner, h);
    EXPECT_EQ(call.flags, (DWORD)CC_PREVENTFULLOPEN);
    EXPECT_EQ(call.customColours[15], RGB(120, 120, 240));
    EXPECT_EQ(call.initial, 0u);
}

TEST_F(DialogsTest, MessageBoxesAreAnsweredAndBeepsCounted) {
    HarnessQueueMessageBoxAnswer(IDNO);
    EXPECT_EQ(MessageBoxA(NULL, "Are you sure you want to quit ?", "Kelmar v1.0", MB_YESNO | MB_ICONINFORMATION), IDNO);
    EXPECT_EQ(MessageBoxA(NULL, "x", "c", MB_OKCANCEL), IDOK);
    ASSERT_EQ(HarnessMessageBoxes().size(), 2u);
    EXPECT_EQ(HarnessMessageBoxes()[0].type, (UINT)(MB_YESNO | MB_ICONINFORMATION));
    MessageBeep(MB_OK);
    EXPECT_EQ(HarnessBeepCount(), 1);
}

}  // namespace
