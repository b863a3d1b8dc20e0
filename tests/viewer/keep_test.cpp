// What the viewer keeps in kelmar.ini: read at the start, written as it
// changes, merged with what another viewer wrote meanwhile.
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/model.h"
#include "platform/harness/harness.h"
#include "render/render.h"
#include "settings/settings.h"
#include "shell/zylfe.h"
#include "tests/viewer/viewer_state.h"
#include "viewer/viewer.h"

namespace fs = std::filesystem;

namespace {

const std::string kSamples = KELMAR_SAMPLES_DIR;

// Each test starts with the viewer's state reset and no kelmar.ini, then writes the file it needs
// and calls InitApplication, which reads it. The folder is made first because an output stream
// creates a file but not its folder.
class Kept : public ::testing::Test {
protected:
    void SetUp() override {
        ResetViewerState();
        hViewerWindow = nullptr;
        ini_ = settings::Folder() + "/kelmar.ini";
        settings::MakeFolder(settings::Folder());
        fs::remove(ini_);
    }
    void TearDown() override {
        FreeModel();
        fs::remove(ini_);
    }
    // The program as the next run starts it, with the file this one left.
    void NextRun() {
        // The text is taken before the reset and put back after it, so it survives whatever the
        // reset does to the settings. A missing file stays missing and does not become an empty
        // one.
        const bool had = fs::exists(ini_);
        const std::string kept = had ? Read() : "";
        ResetViewerState();
        if (had) Write(kept);
        InitApplication();
    }
    // The stream is a temporary, so the file is closed and complete when the statement ends.
    // Earlier contents are replaced, and binary mode keeps the bytes as given.
    void Write(const std::string &text) { std::ofstream(ini_, std::ios::binary) << text; }
    std::string Read() {
        std::ifstream in(ini_, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The Files menu's items after "Load 3DS File" (separators as "-").
    static std::vector<std::string> FilesItems() {
        std::vector<std::string> items;
        HMENU files = GetSubMenu(hViewerMenu, 0);
        // Starts at 1 to pass over the load item. A separator is known by its item ID of 0.
        for (int i = 1; i < GetMenuItemCount(files); ++i) {
            char text[200] = "";
            GetMenuStringA(files, (UINT)i, text, sizeof text, MF_BYPOSITION);
            items.push_back(GetMenuItemID(files, i) == 0 ? "-" : text);
        }
        return items;
    }
    std::string ini_;
};

TEST_F(Kept, TheLastRunsValuesComeBackAndBadOnesAreLeftAtTheirDefaults) {
    // FF8000 is read as red 255, green 128 and blue 0, each divided by 255. The & in the first
    // path must come out doubled in the menu, where a single one marks the access key, as in "&1".
    Write(
        "[Options]\nBackground=FF8000\nTextured=0\nCullBackfaces=1\n[Window]\nX=-30\nY=20\nWidth=800\n"
        "Height=600\n[Files]\nRecent1=/models/a & b.3ds\nRecent2=/models/c.3ds\n");
    InitApplication();
    EXPECT_FLOAT_EQ(RenderOpts.fBackground[0], 1.0f);
    EXPECT_NEAR(RenderOpts.fBackground[1], 128.0f / 255.0f, 1e-6);
    EXPECT_FLOAT_EQ(RenderOpts.fBackground[2], 0.0f);
    EXPECT_EQ(RenderOpts.bTextured, 0);
    EXPECT_EQ(GetMenuState(hViewerMenu, IDM_TEXTURED, MF_BYCOMMAND) & MF_CHECKED, 0u);
    EXPECT_EQ(RenderOpts.bCullBackfaces, 1);
    EXPECT_NE(GetMenuState(hViewerMenu, IDM_CULL_BACKFACES, MF_BYCOMMAND) & MF_CHECKED, 0u);
    EXPECT_EQ(ZYLFE.nWindowWidth, 800u);
    EXPECT_EQ(ZYLFE.nWindowHeight, 600u);
    EXPECT_TRUE(ZYLFE.bPlaceAsked);
    EXPECT_EQ(ZYLFE.nAskedX, -30);
    EXPECT_EQ(ZYLFE.nAskedY, 20);
    EXPECT_EQ(FilesItems(), (std::vector<std::string>{"-", "&1 /models/a && b.3ds", "&2 /models/c.3ds"}));

    // Values nothing can use: each keeps its start value.
    ResetViewerState();
    const RenderOptions start = RenderOpts;
    const ZYLFERecord shell = ZYLFE;
    // Each value fails in its own way: GG0000 is not hexadecimal, 2 is neither 0 nor 1, Gouraud is
    // empty, Width is a word and X has no Y. The empty Recent1 must not even bring a separator
    // into the menu.
    Write(
        "[Options]\nBackground=GG0000\nTextured=2\nGouraud=\n[Window]\nX=5\nWidth=wide\nHeight=600\n"
        "[Files]\nRecent1=\n");
    InitApplication();
    EXPECT_EQ(RenderOpts.fBackground[2], start.fBackground[2]);
    EXPECT_EQ(RenderOpts.bTextured, start.bTextured);
    EXPECT_EQ(RenderOpts.bGouraud, start.bGouraud);
    EXPECT_EQ(ZYLFE.nWindowWidth, shell.nWindowWidth);
    EXPECT_FALSE(ZYLFE.bPlaceAsked);  // X without Y
    EXPECT_TRUE(FilesItems().empty());

    // On a screen at twice the scale (the shell has grown its sizes): the
    // same apparent window, below the smallest taken up to it.
    ResetViewerState();
    // These go between the reset, which would undo them, and InitApplication, which uses them. 192
    // is twice 96 dots per inch, so X 100 becomes 200, and Height 150 becomes 300 and is then
    // raised to the minimum of 400.
    ZYLFE.nDpi = 192;
    ZYLFE.nMinWindowWidth = 640;
    ZYLFE.nMinWindowHeight = 400;
    Write("[Window]\nX=100\nY=50\nWidth=700\nHeight=150\n");
    InitApplication();
    EXPECT_EQ(ZYLFE.nWindowWidth, 1280u);  // 1400 on a 1280-pixel screen
    EXPECT_EQ(ZYLFE.nWindowHeight, 400u);
    EXPECT_EQ(ZYLFE.nAskedX, 200);
    EXPECT_EQ(ZYLFE.nAskedY, 100);
}

TEST_F(Kept, AFileThatCannotBeParsedIsIgnoredWithOneLineAndNeverWritten) {
    // The explicit length carries the string past its zero byte, where a plain literal would end:
    // 10 and 11 bytes for the first two lines, then 11 of the third.
    const std::string bad = std::string("[Options]\nTextured=0\n\x01\x02 binary\0junk\n", 32);
    Write(bad);
    testing::internal::CaptureStderr();
    InitApplication();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "kelmar: settings in " + ini_ + " ignored: line 3 is not a setting\n");
    EXPECT_EQ(RenderOpts.bTextured, 1);  // nothing of it is used
    // An option change and a newly kept file are both occasions to write, so both are tried before
    // the bytes are compared.
    ApplicationWndProc(nullptr, WM_COMMAND, IDM_GOURAUD, 0);
    ViewerKeepFile((kSamples + "/cube.3ds").c_str());
    EXPECT_EQ(Read(), bad);
    // The run still lists what it opened.
    EXPECT_EQ(FilesItems().size(), 2u);
}

TEST_F(Kept, ChangesAreWrittenAtOnceAndMergedWithAnotherViewers) {
    InitApplication();
    EXPECT_FALSE(fs::exists(ini_)) << "a start that changes nothing writes nothing";
    ApplicationWndProc(nullptr, WM_COMMAND, IDM_TEXTURED, 0);
    HarnessQueueChooseColorAnswer(true, RGB(0x12, 0x34, 0x56));
    ApplicationWndProc(nullptr, WM_COMMAND, IDM_BACKGROUND, 0);
    // The list is expected to hold the resolved path although ViewerKeepFile is given the
    // unresolved one, so the comparison needs the canonical form.
    const std::string cube = fs::canonical(kSamples + "/cube.3ds").string();
    ViewerKeepFile((kSamples + "/cube.3ds").c_str());
    std::string v;
    std::vector<std::string> lines;
    ASSERT_EQ(settings::ReadLines(ini_, &lines), settings::Read::Ok);
    EXPECT_TRUE(settings::FindValue(lines, "Options", "Textured", &v) && v == "0");
    // The digits run red, green, blue, while the number RGB builds has red in its lowest byte
    // (0x563412).
    EXPECT_TRUE(settings::FindValue(lines, "Options", "Background", &v) && v == "123456") << v;
    EXPECT_TRUE(settings::FindValue(lines, "Files", "Recent1", &v) && v == cube);

    // Another viewer changes the file meanwhile: its keys stay, its recent
    // file stays on the list after ours.
    ASSERT_TRUE(WritePrivateProfileStringA("Options", "Gouraud", "0", "kelmar.ini"));
    ASSERT_TRUE(WritePrivateProfileStringA("Files", "Recent1", "/elsewhere/other.3ds", "kelmar.ini"));
    // The cube, first on this run's own list, is now second in the file. Keeping another model
    // must therefore start from the file's order, giving three, other, cube, with the cube listed
    // once.
    ASSERT_TRUE(WritePrivateProfileStringA("Files", "Recent2", cube.c_str(), "kelmar.ini"));
    const std::string three = fs::canonical(kSamples + "/three.3ds").string();
    ViewerKeepFile((kSamples + "/three.3ds").c_str());
    ASSERT_EQ(settings::ReadLines(ini_, &lines), settings::Read::Ok);
    EXPECT_TRUE(settings::FindValue(lines, "Options", "Gouraud", &v) && v == "0");
    const char *order[] = {three.c_str(), "/elsewhere/other.3ds", cube.c_str()};
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(settings::FindValue(lines, "Files", ("Recent" + std::to_string(i + 1)).c_str(), &v) &&
                    v == order[i])
            << i << ": " << v;
    EXPECT_EQ(FilesItems().size(), 4u);

    // A name the file cannot hold as one value stays off the list.
    std::ofstream("two\nlines.3ds") << "x";
    ViewerKeepFile("two\nlines.3ds");
    ASSERT_EQ(settings::ReadLines(ini_, &lines), settings::Read::Ok);
    EXPECT_EQ(settings::FirstBadLine(lines), 0u);
    EXPECT_EQ(ViewerRecentFiles().size(), 3u);

    // At most eight, newest first.
    for (int i = 0; i < 10; ++i) {
        const std::string name = "m" + std::to_string(i) + ".3ds";
        std::ofstream(name) << "x";
        ViewerKeepFile(name.c_str());
    }
    ASSERT_EQ(ViewerRecentFiles().size(), (size_t)VIEWER_RECENT_FILES);
    EXPECT_EQ(fs::path(ViewerRecentFiles()[0]).filename(), "m9.3ds");
    EXPECT_EQ(fs::path(ViewerRecentFiles()[7]).filename(), "m2.3ds");
    ASSERT_EQ(settings::ReadLines(ini_, &lines), settings::Read::Ok);
    EXPECT_FALSE(settings::FindValue(lines, "Files", "Recent9", &v));
    EXPECT_EQ(FilesItems().size(), 1u + VIEWER_RECENT_FILES);
}

TEST_F(Kept, ARecentFileThatHasGoneIsTakenOffWithAMessage) {
    // Only made absolute, since fs::canonical throws for a path that does not exist.
    const std::string gone = fs::absolute("gone.3ds").string();
    const std::string cube = fs::canonical(kSamples + "/cube.3ds").string();
    Write("[Files]\nRecent1=" + gone + "\nRecent2=" + cube + "\n");
    InitApplication();
    ApplicationWndProc(nullptr, WM_COMMAND, IDM_RECENT_FIRST, 0);
    ASSERT_EQ(HarnessMessageBoxes().size(), 1u);
    EXPECT_EQ(HarnessMessageBoxes()[0].caption, "Recent Files");
    EXPECT_NE(HarnessMessageBoxes()[0].text.find(gone), std::string::npos);
    EXPECT_EQ(FilesItems(), (std::vector<std::string>{"-", "&1 " + cube}));
    // The entry must leave the file as well as the menu, or the next start would list it again.
    EXPECT_EQ(Read().find(gone), std::string::npos);

    // The one left opens.
    ApplicationWndProc(nullptr, WM_COMMAND, IDM_RECENT_FIRST, 0);
    // The same command now reaches the cube, because the command stands for the first place on the
    // list and not for a certain file. The message count stays at 1, so this opening raised none.
    EXPECT_EQ(Model.nTotalFaces, 12);
    EXPECT_EQ(HarnessMessageBoxes().size(), 1u);
}

TEST_F(Kept, TheLoadDialogOpensWhereTheLastChoiceWasWhileNoModelIsLoaded) {
    InitApplication();
    const std::string folder = fs::canonical(kSamples).string();
    // The answer is queued before the command, which runs the dialog before it returns.
    HarnessQueueOpenFileAnswer((kSamples + "/cube.3ds").c_str());
    ApplicationWndProc(nullptr, WM_COMMAND, IDM_LOAD_3DS, 0);
    ASSERT_EQ(Model.nTotalFaces, 12);

    // The next run, before any model: the kept folder; a folder that has
    // gone: the current one.
    NextRun();
    HarnessQueueOpenFileAnswer(nullptr);
    ApplicationWndProc(nullptr, WM_COMMAND, IDM_LOAD_3DS, 0);
    // One call, although the first run opened a dialog too: the count covers only what came after
    // the reset in NextRun.
    ASSERT_EQ(HarnessOpenFileCalls().size(), 1u);
    EXPECT_EQ(HarnessOpenFileCalls()[0].initialDir, folder);

    // Changed in the file between the runs; NextRun carries the text over, so the start that
    // follows reads this folder.
    ASSERT_TRUE(WritePrivateProfileStringA("Files", "Folder", "/no/such/folder", "kelmar.ini"));
    NextRun();
    HarnessQueueOpenFileAnswer(nullptr);
    ApplicationWndProc(nullptr, WM_COMMAND, IDM_LOAD_3DS, 0);
    ASSERT_EQ(HarnessOpenFileCalls().size(), 1u);
    EXPECT_EQ(HarnessOpenFileCalls()[0].initialDir, ".");
}

// Viewers opening models at the same time: each list written is whole and
// the last holds every viewer's models.
TEST_F(Kept, ViewersOpeningModelsAtOnceLoseNoneOfThem) {
    // Started before the forks, so each child inherits the same empty list. A child that wrote
    // only what it knows itself would wipe out the others' entries. Four viewers with two models
    // each make eight, just what the list holds, so none may drop off.
    InitApplication();
    const int kViewers = 4;
    for (int v = 0; v < kViewers; ++v)
        for (int k = 0; k < 2; ++k) std::ofstream("v" + std::to_string(v) + "m" + std::to_string(k) + ".3ds") << "x";
    std::vector<pid_t> children;
    for (int v = 0; v < kViewers; ++v) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int k = 0; k < 2; ++k)
                ViewerKeepFile(("v" + std::to_string(v) + "m" + std::to_string(k) + ".3ds").c_str());
            // Leaves the child at once. Returning would run the rest of the test and TearDown in
            // it, which removes the file the others are still using.
            _exit(0);
        }
        children.push_back(pid);
    }
    // All children are waited for before the file is read, so no write is still under way.
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::vector<std::string> lines;
    ASSERT_EQ(settings::ReadLines(ini_, &lines), settings::Read::Ok);
    EXPECT_EQ(settings::FirstBadLine(lines), 0u);
    for (int v = 0; v < kViewers; ++v)
        for (int k = 0; k < 2; ++k) {
            const std::string name = "v" + std::to_string(v) + "m" + std::to_string(k) + ".3ds";
            bool listed = false;
            // The order in which the children write is not fixed, so each name is looked for in
            // every place. Only the file name is compared, whatever folder the kept path has.
            for (int i = 1; i <= VIEWER_RECENT_FILES; ++i) {
                std::string value;
                listed |= settings::FindValue(lines, "Files", ("Recent" + std::to_string(i)).c_str(), &value) &&
                          fs::path(value).filename() == name;
            }
            EXPECT_TRUE(listed) << name;
        }
}

}  // namespace
