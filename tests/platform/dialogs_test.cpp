// The open-file and colour dialogs answered from the harness script, with
// Windows' checks on the answer and every field the caller gave recorded.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <QCoreApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QWindow>

#include "platform/backend.h"
#include "platform/harness/picture.h"
#include "support.h"

namespace {

// Gives each test a temporary folder of its own holding one file, cube.3ds, so the dialog's checks
// for existing files and paths run against a real disk. model is the full path of that file,
// folder the part before the slash.
class DialogsTest : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        // mkdtemp overwrites the six X characters in place, so it needs the string's own writable
        // storage; afterwards pattern holds the real folder name.
        std::string pattern = (std::filesystem::temp_directory_path() / "kelmar-dialog-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        model = folder + "/cube.3ds";
        // Opening for writing and closing at once leaves an empty file. The tests compare names,
        // never contents.
        FILE *f = fopen(model.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fclose(f);
    }
    void TearDown() override {
        // rmdir removes only an empty folder, so the file has to go first. A test that creates
        // more files there must delete them itself.
        unlink(model.c_str());
        rmdir(folder.c_str());
        PlatformTest::TearDown();
    }

    // The viewer's record.
    OPENFILENAMEA Viewer(char *buffer, DWORD size, HWND owner) {
        // The record keeps a pointer to the caller's buffer, which must outlive it. Fields not set
        // below stay zero.
        OPENFILENAMEA ofn = {};
        ofn.lStructSize = sizeof ofn;
        ofn.hwndOwner = owner;
        // The filter is a list of label and pattern pairs ended by an empty string. The literal's
        // own terminator, after the written \0, supplies that end.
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
    // The offset counts from the start of the path: the slash sits at folder.size(), so the name
    // begins one further on.
    EXPECT_EQ(ofn.nFileOffset, folder.size() + 1);
    EXPECT_STREQ(buffer + ofn.nFileExtension, "3ds");

    ASSERT_EQ(HarnessOpenFileCalls().size(), 1u);
    const HarnessOpenFileCall &call = HarnessOpenFileCalls()[0];
    EXPECT_EQ(call.owner, h);
    ASSERT_EQ(call.filters.size(), 1u);
    EXPECT_EQ(call.filters[0].first, "3D Studio data file (*.3ds)");
    EXPECT_EQ(call.filters[0].second, "*.3ds");
    EXPECT_EQ(call.title, "Open a 3DStudio File");
    // OFN_HIDEREADONLY is 0x4, OFN_PATHMUSTEXIST 0x800 and OFN_FILEMUSTEXIST 0x1000, together
    // 0x1804.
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
        {folder + "/cube", 500, TRUE, 0},                           // the default extension is added
        {folder + "/missing.3ds", 500, FALSE, 0},                   // the file must exist
        {folder + "/nofolder/x.3ds", 500, FALSE, 0},                // the path must exist
        {model, (DWORD)model.size(), FALSE, FNERR_BUFFERTOOSMALL},  // no room for the terminator
        {model, (DWORD)model.size() + 1, TRUE, 0},
    };
    for (const Case &c : cases) {
        // The filler makes stray writes visible, and the zero in front starts the record with an
        // empty name. In the case one byte too small, the index checked below is just where the
        // terminator would have landed.
        memset(buffer, 'x', sizeof buffer);
        buffer[0] = 0;
        ofn.nMaxFile = c.maxFile;
        HarnessQueueOpenFileAnswer(c.answer.c_str());
        EXPECT_EQ(GetOpenFileNameA(&ofn), c.result) << c.answer;
        // A missing file or folder reports 0, as a cancel does; only the short buffer has an error
        // code of its own.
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
    // This call uses up the queued NULL; the next one finds the queue empty.
    EXPECT_FALSE(GetOpenFileNameA(&ofn));
    EXPECT_FALSE(GetOpenFileNameA(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), 0u);
}

TEST_F(DialogsTest, ChooseColorGivesTheScriptedColourAndRecordsTheCustomColours) {
    HWND h = MakeWindow();
    COLORREF custom[16];
    // Each entry differs, so a shifted or truncated copy would show. The last, i = 15, is 120,
    // 120, 240, still within a byte.
    for (int i = 0; i < 16; ++i) custom[i] = RGB(8 * i, 8 * i, 16 * i);
    CHOOSECOLORA cc = {};
    cc.lStructSize = 36;
    cc.hwndOwner = h;
    cc.lpCustColors = custom;
    cc.Flags = CC_PREVENTFULLOPEN;
    // Answers are used in the order queued: first an accepted colour, then a cancel.
    HarnessQueueChooseColorAnswer(true, RGB(10, 20, 30));
    HarnessQueueChooseColorAnswer(false, 0);
    ASSERT_TRUE(ChooseColorA(&cc));
    EXPECT_EQ(cc.rgbResult, RGB(10, 20, 30));
    // A value that neither answer contains, so a write during the cancelled call would be noticed.
    cc.rgbResult = 5;
    EXPECT_FALSE(ChooseColorA(&cc));
    EXPECT_EQ(cc.rgbResult, 5u);  // untouched on cancel

    ASSERT_EQ(HarnessChooseColorCalls().size(), 2u);
    const HarnessChooseColorCall &call = HarnessChooseColorCalls()[0];
    EXPECT_EQ(call.owner, h);
    EXPECT_EQ(call.flags, (DWORD)CC_PREVENTFULLOPEN);
    EXPECT_EQ(call.customColours[15], RGB(120, 120, 240));
    // The record holds the colour from before the first call, when cc was still zeroed, not the
    // answer or the later 5.
    EXPECT_EQ(call.initial, 0u);
}

TEST_F(DialogsTest, MessageBoxesAreAnsweredAndBeepsCounted) {
    HarnessQueueMessageBoxAnswer(IDNO);
    EXPECT_EQ(MessageBoxA(NULL, "Are you sure you want to quit ?", "Kelmar v1.0", MB_YESNO | MB_ICONINFORMATION), IDNO);
    // Nothing is queued for this second box, so it gets the default, IDOK.
    EXPECT_EQ(MessageBoxA(NULL, "x", "c", MB_OKCANCEL), IDOK);
    ASSERT_EQ(HarnessMessageBoxes().size(), 2u);
    EXPECT_EQ(HarnessMessageBoxes()[0].type, (UINT)(MB_YESNO | MB_ICONINFORMATION));
    MessageBeep(MB_OK);
    // The two boxes above add nothing to the count; only the MessageBeep call does.
    EXPECT_EQ(HarnessBeepCount(), 1);
}

TEST_F(DialogsTest, MessageBoxesAreAlsoWrittenToStandardError) {
    // Outside the harness every box prints; the harness prints when verbose.
    setenv("KELMAR_HARNESS_VERBOSE", "1", 1);
    // Enabling comes after the variable is set, and again after it is unset, so that verbose
    // printing does not carry over into later tests.
    HarnessEnable(true);
    testing::internal::CaptureStderr();
    MessageBoxA(NULL, "Can't find /models/a.3ds", "I/O Error", MB_SYSTEMMODAL | MB_ICONERROR);
    std::string err = testing::internal::GetCapturedStderr();
    unsetenv("KELMAR_HARNESS_VERBOSE");
    HarnessEnable(true);
    EXPECT_EQ(err, "I/O Error: Can't find /models/a.3ds\n");
}

// The label of a built box, shown on the offscreen screen.
QLabel *BoxLabel(QWidget *box) {
    // Showing the box and running pending events lets the layout settle, so sizes read from the
    // label are final. The box owns the label, so the pointer is good only while the box lives; it
    // is null if no child has that name.
    box->show();
    QCoreApplication::processEvents();
    return box->findChild<QLabel *>("qt_msgbox_label");
}

TEST_F(DialogsTest, BoxTextsArePlainTextAndKeepTheirLines) {
    // File names and file contents reach boxes: markup in them is text.
    const std::string path = "/models/<img src=\"/tmp/x.png\"><b>bold</b>.3ds";
    // One text with tags, one with an entity that rich text would turn into a bare ampersand, and
    // one with no markup for comparison.
    const std::string texts[] = {"Can't find " + path, "&amp; <i>not italic</i>", "plain"};
    for (const std::string &text : texts) {
        std::unique_ptr<QWidget> box = HarnessMakeMessageBox(NULL, text.c_str(), "I/O Error", MB_ICONERROR);
        ASSERT_TRUE(box);
        QLabel *label = BoxLabel(box.get());
        ASSERT_TRUE(label) << text;
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << text;
        EXPECT_EQ(label->text().toStdString(), text);
    }

    // Long lines are neither wrapped nor cut: the box is as wide as the
    // longest line, and has one line of text per line given.
    const std::string longest = "The visualiser automatically looks for the BMP textures in the same folder where the";
    const std::string help = "Short line.\n\n" + longest + "\n3DS file is stored.\n  F1-F2 zoom in and out.";
    std::unique_ptr<QWidget> box = HarnessMakeMessageBox(NULL, help.c_str(), "Help", MB_OK);
    QLabel *label = BoxLabel(box.get());
    ASSERT_TRUE(label);
    EXPECT_FALSE(label->wordWrap());
    QFontMetrics metrics(label->font());
    // contentsRect leaves out the label's frame and margins, so this compares the room the text
    // really has.
    EXPECT_GE(label->contentsRect().width(), metrics.horizontalAdvance(QString::fromStdString(longest)));
    // The text has five lines, counting the blank one. With a line spacing of 16 they take 80
    // pixels and the limit is 104, which leaves a line and a half for margins.
    EXPECT_LT(label->height(), 6 * metrics.lineSpacing() + metrics.lineSpacing() / 2);
    EXPECT_GE(box->width(), label->width());
}

TEST_F(DialogsTest, TitlesShowFileNamesAsTheyAre) {
    HWND h = MakeWindow();
    // Qt treats [*] in a widget's title as the place for its modified mark and would drop it, so
    // the title needs escaping to survive.
    const char *title = "ZYL Data Translation -  /m/[*]<b>x</b>.3ds";
    ASSERT_TRUE(SetWindowTextA(h, title));
    QWidget *top = PlatformWindowWidget(h)->window();
    // Asking for the id forces the native window to be created; until then windowHandle() may be
    // null.
    top->winId();
    ASSERT_TRUE(top->windowHandle());
    // Reads the title from the native window, after Qt has processed the placeholder, rather than
    // the widget's stored string.
    EXPECT_EQ(top->windowHandle()->title().toStdString(), title);
}

TEST_F(DialogsTest, ColourDialogOffersBasicAndCustomColoursOnly) {
    COLORREF custom[16];
    for (int i = 0; i < 16; ++i) custom[i] = RGB(8 * i, 8 * i, 16 * i);
    CHOOSECOLORA cc = {};
    cc.lStructSize = 36;
    cc.lpCustColors = custom;
    // CC_RGBINIT makes rgbResult the starting colour.
    cc.Flags = CC_RGBINIT | CC_PREVENTFULLOPEN;
    cc.rgbResult = RGB(0, 0, 51);  // in neither grid: OK alone keeps it
    std::unique_ptr<QDialog> dialog = HarnessMakeColourDialog(&cc);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->property("rgbResult").toUInt(), RGB(0, 0, 51));

    std::vector<QToolButton *> swatches;
    for (QToolButton *b : dialog->findChildren<QToolButton *>()) swatches.push_back(b);
    ASSERT_EQ(swatches.size(), 48u + 16u);
    EXPECT_EQ(dialog->findChild<QToolButton *>("custom15")->property("rgb").toUInt(), RGB(120, 120, 240));
    std::vector<std::string> buttons;
    // The ampersands mark keyboard shortcuts and are stripped before comparing. Swatches are tool
    // buttons, so they do not turn up in this list.
    for (QPushButton *b : dialog->findChildren<QPushButton *>()) buttons.push_back(b->text().remove('&').toStdString());
    EXPECT_EQ(buttons, (std::vector<std::string>{"OK", "Cancel"}));
    for (QToolButton *b : swatches) EXPECT_FALSE(b->isChecked());

    // White is offered and gives 255, 255, 255.
    QToolButton *white = nullptr;
    for (QToolButton *b : swatches)
        if (b->property("rgb").toUInt() == RGB(255, 255, 255)) white = b;
    ASSERT_TRUE(white);
    // The click alone changes the dialog's rgbResult property; OK is not pressed.
    white->click();
    EXPECT_EQ(dialog->property("rgbResult").toUInt(), RGB(255, 255, 255));

    // A starting colour that is in a grid is marked there.
    cc.rgbResult = RGB(64, 64, 128);
    // The assignment destroys the first dialog and its buttons, so swatches and white must not be
    // used after it. The new colour is the custom entry for i = 8: 64, 64, 128.
    dialog = HarnessMakeColourDialog(&cc);
    EXPECT_TRUE(dialog->findChild<QToolButton *>("custom8")->isChecked());
}

}  // namespace
