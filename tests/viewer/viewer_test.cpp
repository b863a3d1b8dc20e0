// The viewer's hooks, commands, keys and dialogs, with the real model,
// renderer and library behind them and the platform harness in front.
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>

#include "model/model.h"
#include "platform/ddraw/ddraw.h"
#include "platform/harness/harness.h"
#include "platform/platform.h"
#include "render/render.h"
#include "shell/zylfe.h"
#include "tests/viewer/viewer_state.h"
#include "tools/samples/writer3ds.h"
#include "viewer/viewer.h"

namespace {

const std::string kSamples = KELMAR_SAMPLES_DIR;
// Built from kSamples, so it has to stay below it: constants in one file are set up in the order
// they are written.
const std::string kCube = kSamples + "/cube.3ds";

// Apart from the last two, the tests call the viewer's hooks directly, with no WinMain, window or
// message loop running.
class Viewer : public ::testing::Test {
protected:
    void SetUp() override {
        // ResetViewerState comes first because it puts the whole shell record back, which would
        // undo what InitApplication writes there; the three viewer variables are set by hand
        // because it does not cover them.
        ResetViewerState();
        bCmdLineLoaded = 0;
        nLastFrameTick = -1;
        hViewerWindow = nullptr;
        InitApplication();
    }
    void TearDown() override { FreeModel(); }

    static void Command(UINT id) { ApplicationWndProc(nullptr, WM_COMMAND, id, 0); }
    static void Key(WPARAM vk) { ApplicationWndProc(nullptr, WM_KEYDOWN, vk, 0); }
    static bool Checked(UINT id) { return (GetMenuState(hViewerMenu, id, MF_BYCOMMAND) & MF_CHECKED) != 0; }
    static void OpenFromCommandLine(const std::string &line) {
        // pCmdLine goes on pointing here after the function returns, so the buffer has to be
        // static. Its 1000 bytes also hold the 304-character path of the failed-read test.
        static char buffer[1000];
        snprintf(buffer, sizeof buffer, "%s", line.c_str());
        pCmdLine = buffer;
        // InitView is what opens the command line's file, and it does so once: bCmdLineLoaded has
        // to be 0 for a further call to read anything.
        InitView(640, 480);
    }
};

TEST_F(Viewer, InitApplicationHandsTheShellCaptionMenuIconAndOptions) {
    EXPECT_STREQ(ZYLFE.szCaption, "Kelmar v1.0");
    EXPECT_EQ(ZYLFE.dwOptions, ZYLFE_OPT_MAX_WIDTH_1024);
    EXPECT_EQ(ZYLFE.hAppMenu, hViewerMenu);
    EXPECT_NE(ZYLFE.hAppIcon, nullptr);
    EXPECT_EQ(ZYLFE.hAccel, nullptr);
    EXPECT_EQ(ZYLFE.nBuffering, 2);
    EXPECT_EQ(ZYLFE.bFullScreen, 0);

    ASSERT_EQ(GetMenuItemCount(hViewerMenu), 3);
    const char *popups[] = {"&Files", "&Options", "Help"};
    struct Item {
        int popup;
        const char *text;  // null: separator
        UINT id;
        bool checked;
    } items[] = {
        {0, "&Load 3DS File", 40001, false},
        {1, "Bilinear", 40002, true},
        {1, "Gouraud", 40003, true},
        {1, "Textured", 40004, true},
        {1, "Culling Backfaces", 40013, false},
        {1, "Smooth edges", 40014, false},
        {1, "Specular highlights", 40015, false},
        {1, nullptr, 0, false},
        {1, "Edges\tE", 40040, false},
        {1, "Wireframe\tW", 40041, false},
        {1, "Back faces in red\tB", 40042, false},
        {1, "Box and size\tX", 40043, false},
        {1, "Axes\tA", 40044, false},
        {1, "Ground grid\tG", 40045, false},
        {1, nullptr, 0, false},
        {1, "Background Color", 40007, false},
        {1, nullptr, 0, false},
        {1, "Y Up", 40030, false},
        {1, "Z Up", 40031, false},
        {2, "Help", 40012, false},
    };
    int position[3] = {0, 0, 0};
    for (int p = 0; p < 3; ++p) {
        char text[100];
        GetMenuStringA(hViewerMenu, p, text, sizeof text, MF_BYPOSITION);
        EXPECT_STREQ(text, popups[p]);
    }
    for (const Item &item : items) {
        SCOPED_TRACE(item.text ? item.text : "separator");
        HMENU popup = GetSubMenu(hViewerMenu, item.popup);
        ASSERT_NE(popup, nullptr);
        int at = position[item.popup]++;
        UINT state = GetMenuState(popup, at, MF_BYPOSITION);
        if (!item.text) {
            EXPECT_TRUE(state & MF_SEPARATOR);
            continue;
        }
        char text[100];
        GetMenuStringA(popup, at, text, sizeof text, MF_BYPOSITION);
        EXPECT_STREQ(text, item.text);
        EXPECT_EQ(GetMenuItemID(popup, at), item.id);
        EXPECT_EQ((state & MF_CHECKED) != 0, item.checked);
    }
    for (int p = 0; p < 3; ++p) EXPECT_EQ(GetMenuItemCount(GetSubMenu(hViewerMenu, p)), position[p]);
}

TEST_F(Viewer, CommandLine) {
    struct Case {
        const char *name;
        std::string line;
        bool tried;
        const char *box;  // expected message box text, if any
    } cases[] = {
        {"empty", "", false, nullptr},
        {"four characters", "a.3d", false, nullptr},
        {"quoted path kept as typed", "\"" + kCube + "\"", true, nullptr},
        {"a path", kCube, true, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh start, above all bCmdLineLoaded back at 0, or the second path
        // would not be read.
        SetUp();
        OpenFromCommandLine(c.line);
        EXPECT_EQ(bCmdLineLoaded, c.tried ? 1 : 0);
        // Four characters is still too short to be taken as a path: nothing is opened and no box
        // appears.
        if (!c.tried) {
            EXPECT_STREQ(Model.szModelPath, "No Loaded File");
            EXPECT_TRUE(HarnessMessageBoxes().empty());
            continue;
        }
        // The path is kept even when the file can't be found.
        EXPECT_EQ(Model.szModelPath, c.line);
        // The quotes are taken as part of the name, so no such file exists.
        if (c.line[0] == '"') {
            ASSERT_EQ(HarnessMessageBoxes().size(), 1u);
            EXPECT_EQ(HarnessMessageBoxes()[0].text, "Can't find " + c.line);
            EXPECT_EQ(Model.nObjects, 0);
        } else {
            EXPECT_TRUE(HarnessMessageBoxes().empty());
            // Six sides of two triangles each.
            EXPECT_EQ(Model.nTotalFaces, 12);
            EXPECT_STREQ(Model.szModelFolder, kSamples.c_str());
            ASSERT_FALSE(HarnessWindowTexts().empty());
            EXPECT_EQ(HarnessWindowTexts().back(), "ZYL Data Translation -  " + kCube);
            // The whole preparation ran: buffers, the split and the texture.
            EXPECT_GE(Model.nDrawLists, 1);
            EXPECT_NE(DrawLists[0].pVertices, nullptr);
            EXPECT_EQ(Model.Materials[DrawLists[0].nMaterial].wHasTexture, 1);
            EXPECT_EQ(HarnessCurrentCursor(), LoadCursorA(nullptr, IDC_ARROW));
        }
        // Later calls (after a mode change) never read it again, even after a failure.
        size_t boxes = HarnessMessageBoxes().size();
        // With the store emptied first, a second read would show as objects reappearing.
        FreeModel();
        InitView(800, 600);
        EXPECT_EQ(HarnessMessageBoxes().size(), boxes);
        EXPECT_EQ(Model.nObjects, 0);
        EXPECT_EQ(View.fViewWidth, 800.0f);
        EXPECT_EQ(View.fViewHeight, 600.0f);
    }
}

TEST_F(Viewer, PathWithoutFolderOpensFromTheCurrentFolder) {
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    // The current folder is process-wide, so the old one is kept and restored right after the
    // load, before the model is checked.
    ASSERT_EQ(chdir(kSamples.c_str()), 0);
    OpenFromCommandLine("cube.3ds");
    EXPECT_EQ(chdir(here), 0);
    EXPECT_STREQ(Model.szModelFolder, ".");
    EXPECT_EQ(Model.nTotalFaces, 12);
    // The texture was found through the folder ".", which the path without a folder was given.
    EXPECT_EQ(Model.Materials[DrawLists[0].nMaterial].wHasTexture, 1);
}

TEST_F(Viewer, OpenFileDialog) {
    OpenFromCommandLine(kCube);
    ASSERT_EQ(Model.nTotalFaces, 12);
    View.fPitchRate = 0.5f;
    View.fYaw = 1.0f;
    View.fZoomOffset = 30.0f;
    hViewerWindow = ZYLFE.hWnd;

    // Cancel: nothing changes.
    HarnessQueueOpenFileAnswer(nullptr);
    Command(IDM_LOAD_3DS);
    ASSERT_EQ(HarnessOpenFileCalls().size(), 1u);
    const HarnessOpenFileCall &call = HarnessOpenFileCalls()[0];
    ASSERT_EQ(call.filters.size(), 2u);
    EXPECT_EQ(call.filters[0].first, "3D models (*.3ds *.gltf *.glb *.obj *.stl *.ply)");
    EXPECT_EQ(call.filters[0].second, "*.3ds;*.gltf;*.glb;*.obj;*.stl;*.ply");
    EXPECT_EQ(call.filters[1].first, "All files");
    EXPECT_EQ(call.filters[1].second, "*");
    EXPECT_EQ(call.title, "Open a 3DStudio File");
    EXPECT_EQ(call.defExt, "3ds");
    EXPECT_EQ(call.flags, 0x1804u);
    EXPECT_EQ(call.maxFile, unsigned(PATH_MAX));
    EXPECT_EQ(Model.nTotalFaces, 12);
    EXPECT_GT(Model.nObjects, 0);
    EXPECT_EQ(View.fPitchRate, 0.5f);
    EXPECT_EQ(View.fYaw, 1.0f);
    EXPECT_EQ(View.fZoomOffset, 30.0f);

    // A file that is no 3DS file: the old model goes, the view starts over.
    std::string bad = "not-a-model.3ds";
    FILE *f = fopen(bad.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("plain text, not a model", f);
    fclose(f);
    HarnessQueueOpenFileAnswer(bad.c_str());
    Command(IDM_LOAD_3DS);
    unlink(bad.c_str());
    EXPECT_EQ(Model.nObjects, 0);
    EXPECT_EQ(Model.nDrawLists, 0);
    EXPECT_EQ(View.fPitchRate, 0.0f);
    EXPECT_EQ(View.fYaw, 0.0f);
    EXPECT_EQ(View.fZoomOffset, 0.0f);
    ASSERT_FALSE(HarnessMessageBoxes().empty());
    EXPECT_EQ(HarnessMessageBoxes().back().caption, "I/O Error");
    EXPECT_EQ(HarnessCurrentCursor(), LoadCursorA(nullptr, IDC_ARROW));

    // A good one: read and prepared in full.
    HarnessQueueOpenFileAnswer((kSamples + "/three.3ds").c_str());
    Command(IDM_LOAD_3DS);
    EXPECT_GT(Model.nObjects, 0);
    EXPECT_GT(Model.nDrawLists, Model.nObjects);  // split by material
    EXPECT_EQ(HarnessWindowTexts().back(), "ZYL Data Translation -  " + kSamples + "/three.3ds");
}

// The checking switches' keys turn them as their menu items do, mark and
// file included.
TEST_F(Viewer, CheckingKeysTurnTheirSwitches) {
    struct Case {
        WPARAM key;
        UINT id;
        int *option;
    } cases[] = {
        {'E', IDM_EDGES, &RenderOpts.bEdges},
        {'W', IDM_WIREFRAME, &RenderOpts.bWireframe},
        {'B', IDM_BACK_FACES, &RenderOpts.bBackFaces},
        {'X', IDM_BOX, &RenderOpts.bBox},
        {'A', IDM_AXES, &RenderOpts.bAxes},
        {'G', IDM_GRID, &RenderOpts.bGrid},
    };
    const std::string file = std::string(getenv("XDG_CONFIG_HOME")) + "/kelmar/kelmar.ini";
    for (const Case &c : cases) {
        SCOPED_TRACE(char(c.key));
        ASSERT_EQ(*c.option, 0);
        ViewerKey(c.key);
        EXPECT_EQ(*c.option, 1);
        EXPECT_TRUE(Checked(c.id));
        ViewerKey(c.key);
        EXPECT_EQ(*c.option, 0);
        EXPECT_FALSE(Checked(c.id));
    }
    EXPECT_TRUE(std::filesystem::exists(file));
}

// The Options switches, each with its render switch, its check mark and its
// key in kelmar.ini; a switch value is kept for the next start.
TEST_F(Viewer, TogglesWorkWithoutAModelAndAreKept) {
    struct Case {
        UINT id;
        int *option;
        int initial, on;  // the option's value at start and when checked
        const char *key;
    } cases[] = {
        {IDM_BILINEAR, &RenderOpts.bBilinear, 1, 1, "Bilinear"},
        {IDM_GOURAUD, &RenderOpts.bGouraud, 1, 1, "Gouraud"},
        {IDM_TEXTURED, &RenderOpts.bTextured, 1, 1, "Textured"},
        {IDM_CULL_BACKFACES, &RenderOpts.bCullBackfaces, 0, 1, "CullBackfaces"},
        {IDM_SMOOTH_EDGES, &RenderOpts.nSupersample, 1, 2, "SmoothEdges"},
        {IDM_SPECULAR, &RenderOpts.bSpecular, 0, 1, "Specular"},
        {IDM_EDGES, &RenderOpts.bEdges, 0, 1, "Edges"},
        {IDM_WIREFRAME, &RenderOpts.bWireframe, 0, 1, "Wireframe"},
        {IDM_BACK_FACES, &RenderOpts.bBackFaces, 0, 1, "BackFaces"},
        {IDM_BOX, &RenderOpts.bBox, 0, 1, "Box"},
        {IDM_AXES, &RenderOpts.bAxes, 0, 1, "Axes"},
        {IDM_GRID, &RenderOpts.bGrid, 0, 1, "Grid"},
    };
    const std::string file = std::string(getenv("XDG_CONFIG_HOME")) + "/kelmar/kelmar.ini";
    auto kept = [&](const char *key) { return (int)GetPrivateProfileIntA("Options", key, -1, file.c_str()); };
    // A start that changes nothing writes nothing.
    EXPECT_FALSE(std::filesystem::exists(file));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        const int off = c.on == 1 ? 0 : 1;
        ASSERT_EQ(*c.option, c.initial);
        EXPECT_EQ(Checked(c.id), c.initial == c.on);
        Command(c.id);
        EXPECT_EQ(*c.option, c.initial == c.on ? off : c.on);
        EXPECT_EQ(Checked(c.id), c.initial != c.on);
        EXPECT_EQ(kept(c.key), c.initial == c.on ? 0 : 1);
        Command(c.id);
        EXPECT_EQ(*c.option, c.initial);
        EXPECT_EQ(Checked(c.id), c.initial == c.on);
        EXPECT_EQ(kept(c.key), c.initial == c.on ? 1 : 0);
        // Left the other way round, the next start begins with it so.
        Command(c.id);
        std::filesystem::copy_file(file, file + ".kept", std::filesystem::copy_options::overwrite_existing);
        ResetViewerState();
        std::filesystem::rename(file + ".kept", file);
        InitApplication();
        EXPECT_EQ(*c.option, c.initial == c.on ? off : c.on);
        EXPECT_EQ(Checked(c.id), c.initial != c.on);
        Command(c.id);
    }
    EXPECT_EQ(Model.nObjects, 0);

    // Values other than 0 and 1 leave a switch at its start value.
    ResetViewerState();
    ASSERT_FALSE(std::filesystem::exists(file));
    WritePrivateProfileStringA("Options", "Textured", "0", "kelmar.ini");
    WritePrivateProfileStringA("Options", "SmoothEdges", "yes", "kelmar.ini");
    WritePrivateProfileStringA("Options", "Specular", "2", "kelmar.ini");
    InitApplication();
    EXPECT_EQ(RenderOpts.bTextured, 0);
    EXPECT_FALSE(Checked(IDM_TEXTURED));
    EXPECT_EQ(RenderOpts.nSupersample, 1);
    EXPECT_EQ(RenderOpts.bSpecular, 0);
}

TEST_F(Viewer, BackgroundColour) {
    // The dialog opens at the colour in use (0, 0, 0.2 at start).
    HarnessQueueChooseColorAnswer(true, RGB(255, 255, 255));
    Command(IDM_BACKGROUND);
    ASSERT_EQ(HarnessChooseColorCalls().size(), 1u);
    const HarnessChooseColorCall &call = HarnessChooseColorCalls()[0];
    EXPECT_EQ(call.flags, (DWORD)(CC_RGBINIT | CC_PREVENTFULLOPEN));
    // 0.2 * 255 = 51.
    EXPECT_EQ(call.initial, RGB(0, 0, 51));
    // A grey-blue ramp from black at i = 0 to (120, 120, 240) at i = 15.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(call.customColours[i], RGB(8 * i, 8 * i, 16 * i)) << i;
    // White is white: bytes scale by 1/255.
    for (float channel : RenderOpts.fBackground) EXPECT_EQ(channel, 1.0f);
    EXPECT_EQ(TriCtx.fBackRed, 1.0f);
    EXPECT_EQ(TriCtx.fBackBlue, 1.0f);

    // Byte order: red low, blue high; the next dialog starts at the choice.
    HarnessQueueChooseColorAnswer(true, RGB(128, 64, 2));
    Command(IDM_BACKGROUND);
    EXPECT_EQ(HarnessChooseColorCalls()[1].initial, RGB(255, 255, 255));
    EXPECT_EQ(RenderOpts.fBackground[0], 128.0f / 255.0f);
    EXPECT_EQ(RenderOpts.fBackground[1], 64.0f / 255.0f);
    EXPECT_EQ(RenderOpts.fBackground[2], 2.0f / 255.0f);

    // Cancel keeps the colour, and the context is refreshed all the same.
    RenderOpts.fBackground[0] = 0.125f;
    Command(IDM_BACKGROUND);  // no answer queued: cancelled
    // 0.125 * 255 = 31.875 comes out as 32, so the conversion to bytes rounds instead of cutting
    // off.
    EXPECT_EQ(HarnessChooseColorCalls()[2].initial, RGB(32, 64, 2));
    EXPECT_EQ(RenderOpts.fBackground[0], 0.125f);
    EXPECT_EQ(RenderOpts.fBackground[1], 64.0f / 255.0f);
    EXPECT_EQ(TriCtx.fBackRed, 0.125f);
}

TEST_F(Viewer, ArrowKeysAfterF3StartFromOneStep) {
    struct Case {
        WPARAM key;
        float *rate;
        float expected;
    } cases[] = {
        {VK_UP, &View.fPitchRate, 0.006f},
        {VK_DOWN, &View.fPitchRate, -0.006f},
        {VK_LEFT, &View.fYawRate, 0.006f},
        {VK_RIGHT, &View.fYawRate, -0.006f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        // Both rates are driven away from zero first, so F3 has something to stop and each key
        // then starts from rest.
        for (int i = 0; i < 5; ++i) Key(VK_UP), Key(VK_LEFT);
        // F3 must clear the rates alone; these angles show whether it also turns the model back.
        View.fPitch = 0.25f;
        View.fYaw = -0.5f;
        Key(VK_F3);
        EXPECT_EQ(View.fPitchRate, 0.0f);
        EXPECT_EQ(View.fYawRate, 0.0f);
        EXPECT_EQ(View.fPitch, 0.25f);
        EXPECT_EQ(View.fYaw, -0.5f);
        Key(c.key);
        EXPECT_EQ(*c.rate, c.expected);
        // The nearest float to 0.006, written out as a double, which shows the step is the
        // single-precision value exactly.
        EXPECT_EQ((double)c.expected, c.expected > 0 ? 0.006000000052154064 : -0.006000000052154064);
    }
}

TEST_F(Viewer, ZoomKeys) {
    // No model is loaded, so the three values the zoom keys work with are set by hand.
    View.fZoomStep = 10.0f;
    View.fViewDistance = 100.0f;
    View.fModelRadius = 35.0f;
    // F2 steps while the model's sphere stays in front of the eye after the
    // step: 100, 90, ... 40 remain; 30 would put the eye inside it.
    for (int i = 0; i < 20; ++i) Key(VK_F2);
    EXPECT_EQ(View.fZoomOffset, -60.0f);
    // F1 has no limit.
    for (int i = 0; i < 1000; ++i) Key(VK_F1);
    // -60 + 1000 * 10 = 9940.
    EXPECT_EQ(View.fZoomOffset, 9940.0f);
}

TEST_F(Viewer, RatesAreRadiansPerSixtiethOfASecond) {
    View.fPitchRate = 0.5f;
    View.fYawRate = -0.25f;
    struct Step {
        DWORD milliseconds;  // since the previous frame
        // Running totals, not the turn of a single frame.
        float pitch, yaw;    // after the frame
    } steps[] = {
        {0, 0, 0},             // the first frame has no previous one
        {50, 1.5f, -0.75f},    // three sixtieths
        {0, 1.5f, -0.75f},     // no time, no turn
        {5000, 4.5f, -2.25f},  // a stall counts as a tenth of a second
    };
    for (const Step &s : steps) {
        // 50 ms is 3 sixtieths: 3 * 0.5 = 1.5 and 3 * -0.25 = -0.75. The 5000 ms frame is cut to
        // 100 ms, 6 sixtieths, which adds 3 and -1.5 to reach 4.5 and -2.25.
        HarnessAdvanceClock(s.milliseconds);
        EXPECT_EQ(RenderScene(), 1);
        EXPECT_FLOAT_EQ(View.fPitch, s.pitch) << s.milliseconds;
        EXPECT_FLOAT_EQ(View.fYaw, s.yaw) << s.milliseconds;
    }

    // One second at 45 and at 500 frames a second turns the model alike.
    auto turn = [](DWORD frameMs, int frames) {
        View.fPitch = 0;
        View.fPitchRate = VIEWER_RATE_STEP;
        // -1 means no previous frame, so the render that follows only sets the starting tick and
        // turns nothing.
        nLastFrameTick = -1;
        RenderScene();
        for (int k = 0; k < frames; ++k) {
            HarnessAdvanceClock(frameMs);
            RenderScene();
        }
        return View.fPitch;
    };
    const float slow = turn(22, 45), fast = turn(2, 495);  // 990 ms each
    // 0.006 per sixtieth, 60 sixtieths a second, 0.99 s: 0.3564 radians.
    EXPECT_NEAR(slow, 0.006 * 60 * 0.99, 1e-5);
    EXPECT_NEAR(fast, slow, 1e-5);
}

TEST_F(Viewer, RenderSceneQueuesTheCountsOnlyForAModel) {
    // Cleared first so that only the lines this call queues are counted.
    ZYLFE.nTextCount = 0;
    EXPECT_EQ(RenderScene(), 1);
    // Without a model only the hint on how to open one.
    ASSERT_EQ(ZYLFE.nTextCount, 1);
    EXPECT_STREQ(ZYLFE.szText[0], "Files -> Load 3DS File, or drop a model here");

    OpenFromCommandLine(kCube);
    ZYLFE.nTextCount = 0;
    EXPECT_EQ(RenderScene(), 1);
    ASSERT_EQ(ZYLFE.nTextCount, 1);
    EXPECT_STREQ(ZYLFE.szText[0], "Vertices = 24     Faces = 12");
    EXPECT_EQ(ZYLFE.nTextX[0], 5);
    EXPECT_EQ(ZYLFE.nTextY[0], 5);
}

TEST_F(Viewer, TheOverlaySaysTheRestOfADamagedFileWasNotRead) {
    // One object, then a chunk whose length is below its header's.
    w3ds::Writer w;
    w.Begin(0x4D4D).Begin(0x3D3D);
    w3ds::Mesh mesh;
    mesh.name = "Shown";
    mesh.points = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    mesh.AddFace(0, 1, 2);
    w3ds::WriteMesh(w, mesh);
    w.Header(0x4000, 2);
    w.End().End();
    const std::string path = (std::filesystem::current_path() / "damaged.3ds").string();
    ASSERT_TRUE(w.Save(path));
    OpenFromCommandLine(path);
    ZYLFE.nTextCount = 0;
    EXPECT_EQ(RenderScene(), 1);
    ASSERT_EQ(ZYLFE.nTextCount, 2);
    EXPECT_STREQ(ZYLFE.szText[0], "Vertices = 3     Faces = 1");
    EXPECT_STREQ(ZYLFE.szText[1], "The rest of the file is damaged and was not read");
    bCmdLineLoaded = 0;
    remove(path.c_str());
}

TEST_F(Viewer, TheOverlaySaysWhatTheLimitsLeaveOut) {
    // 3,100 objects, one split so that one of its faces is in no group.
    std::vector<w3ds::Mesh> meshes(3100);
    for (size_t i = 0; i < meshes.size(); ++i) {
        meshes[i].name = "M" + std::to_string(i);
        // One triangle with three points of its own for each object, so the vertex and face totals
        // follow from the number of objects.
        meshes[i].points = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        meshes[i].AddFace(0, 1, 2);
    }
    // Object 0 ends up with three faces, but the groups name only faces 0 and 1; face 2 is the one
    // reported as not shown.
    meshes[0].AddFace(2, 1, 0);
    meshes[0].AddFace(0, 2, 1);
    meshes[0].groups = {{"A", {0}}, {"B", {1}}};
    // In this binary's own current folder, not a name other runs share.
    const std::string path = (std::filesystem::current_path() / "many.3ds").string();
    ASSERT_TRUE(w3ds::BuildFile(meshes, {}).Save(path));
    OpenFromCommandLine(path);
    ZYLFE.nTextCount = 0;
    EXPECT_EQ(RenderScene(), 1);
    // The counts and one line for each of the three limits.
    ASSERT_EQ(ZYLFE.nTextCount, 4);
    // The file's first two chunks and the one after MDATA count too: 2,998 objects are read.
    EXPECT_STREQ(ZYLFE.szText[0], "Vertices = 8994     Faces = 3000");
    // 3100 - 2998 = 102. The counts above match: 2998 * 3 = 8994 vertices, and 2997 + 3 = 3000
    // faces, as object 0 has three.
    EXPECT_STREQ(ZYLFE.szText[1], "3,100 objects: 102 not shown");
    EXPECT_STREQ(ZYLFE.szText[2], "3,000 faces: 1 not shown");
    EXPECT_STREQ(ZYLFE.szText[3], "3,103 chunks: 103 not read");
    // The lines stand 20 apart below the first at 5: 25, 45 and 65.
    for (int k = 1; k < 4; ++k) EXPECT_EQ(ZYLFE.nTextY[k], 5 + 20 * k);

    // A model within the limits shows the counts alone.
    bCmdLineLoaded = 0;
    OpenFromCommandLine(kCube);
    ZYLFE.nTextCount = 0;
    RenderScene();
    EXPECT_EQ(ZYLFE.nTextCount, 1);
    remove(path.c_str());
}

TEST_F(Viewer, AFailedReadLeavesNothingOfTheOldModelOnShow) {
    const std::string bad = "not-a-model.3ds";
    FILE *f = fopen(bad.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("plain text, not a model", f);
    fclose(f);
    // The dialog only hands over files that exist; the command line takes anything.
    struct Case {
        bool dialog;
        std::string path, message;
    } cases[] = {
        {true, bad, "This is not a 3DStudio File"},
        {false, bad, "This is not a 3DStudio File"},
        {false, "missing.3ds", "Can't find missing.3ds"},
        // A name longer than the system takes: its own message, as for any path.
        {false, std::string(300, 'x') + ".3ds", "Can't open " + std::string(300, 'x') + ".3ds: File name too long"},
        {false, std::string(PATH_MAX, 'x'), "Can't open xxxx"},
        // A FIFO neither blocks the viewer nor counts as a model.
        {false, "pipe.3ds", "Can't open pipe.3ds: Is a FIFO (named pipe)"},
    };
    unlink("pipe.3ds");
    ASSERT_EQ(mkfifo("pipe.3ds", 0600), 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        OpenFromCommandLine(kCube);
        ASSERT_EQ(Model.nTotalFaces, 12);
        ASSERT_EQ(HarnessWindowTexts().back(), "ZYL Data Translation -  " + kCube);

        if (c.dialog) {
            HarnessQueueOpenFileAnswer(c.path.c_str());
            Command(IDM_LOAD_3DS);
        } else {
            // As at start the store is empty, but FreeModel keeps the counts.
            FreeModel();
            bCmdLineLoaded = 0;
            OpenFromCommandLine(c.path);
        }
        bCmdLineLoaded = 0;
        ASSERT_FALSE(HarnessMessageBoxes().empty());
        EXPECT_EQ(HarnessMessageBoxes().back().text.substr(0, c.message.size()), c.message);
        // The title of an empty viewer, and the counts of an empty store: no
        // count line, only the hint on how to open a model.
        EXPECT_EQ(HarnessWindowTexts().back(), "Kelmar v1.0");
        EXPECT_EQ(Model.nTotalVertices, 0);
        EXPECT_EQ(Model.nTotalFaces, 0);
        ZYLFE.nTextCount = 0;
        RenderScene();
        ASSERT_EQ(ZYLFE.nTextCount, 1);
        EXPECT_STREQ(ZYLFE.szText[0], VIEWER_NO_MODEL_HINT);
    }
    unlink(bad.c_str());
    unlink("pipe.3ds");
}

TEST_F(Viewer, HelpBox) {
    Command(IDM_HELP);
    ASSERT_EQ(HarnessMessageBoxes().size(), 1u);
    const HarnessMessageBox &box = HarnessMessageBoxes()[0];
    EXPECT_EQ(box.caption, "Help");
    EXPECT_EQ(box.type, MB_OK);
    EXPECT_EQ(box.owner, nullptr);
    const std::string head =
        "This is a little application for displaying 3DS models with Velkor technology.\n\n"
        "There are some limitations due to the fact that this visualiser is intended for fast\n"
        "checking of the models and it isn't a full 3D package.\n\n"
        "One of this limitations is that only BMP textures can be displayed.\n"
        "The visualiser automatically looks for the BMP textures in the same folder where the\n"
        "3DS file is stored, and squares it on the fly if necessary\n"
        "If these textures are not found, the model is displayed without textures.\n\n"
        "The second limitation is that with models that have been wrapped you can see a\n"
        "line in the boundary of the wrap. That is because the normals in this boundary\n"
        "are not shared. It takes a long time to calculate the correct shade, so I left it as it is.\n\n";
    const std::string tail =
        "\n\nKeyboard layout:\n  CURSOR for rotating the model.\n  F3 stops the rotation.\n  F1-F2 zoom in and out.";
    // The lengths are unsigned, so the subtractions below need a text longer than both parts
    // together.
    ASSERT_GT(box.text.size(), head.size() + tail.size());
    EXPECT_EQ(box.text.substr(0, head.size()), head);
    EXPECT_EQ(box.text.substr(box.text.size() - tail.size()), tail);
    std::string author = box.text.substr(head.size(), box.text.size() - head.size() - tail.size());
    // The part between head and tail is checked only for having no line break, not for its
    // wording.
    EXPECT_EQ(author.find('\n'), std::string::npos);  // one line
}

TEST_F(Viewer, QuitApplicationFreesTheModel) {
    OpenFromCommandLine(kCube);
    // Without a loaded model the check after QuitApplication would prove nothing.
    ASSERT_GT(Model.nObjects, 0);
    QuitApplication();
    EXPECT_EQ(Model.nObjects, 0);
    EXPECT_EQ(HarnessDebugLog().back(), "QuitApplication called\n");
}

// The whole start-up with the viewer: a quit posted before the start lets
// the first pass render one frame, then the program ends.
TEST_F(Viewer, StartsOnTheCommandLineFileAndRendersOneFrame) {
    PostQuitMessage(0);
    // WinMain takes a writable string, so the path is copied into a buffer.
    static char line[600];
    snprintf(line, sizeof line, "%s", kCube.c_str());
    EXPECT_EQ(WinMain(PlatformInstance(), nullptr, line, SW_SHOWNORMAL), 0);
    EXPECT_EQ(ZYLFE.nFrameCount, 1u);
    EXPECT_EQ(bCmdLineLoaded, 1);
    // The icon handed over in InitApplication is the window class's.
    EXPECT_NE(ZYLFE.wc.hIcon, nullptr);
    EXPECT_EQ(ZYLFE.wc.hIcon, ZYLFE.hAppIcon);
    ASSERT_FALSE(HarnessWindowTexts().empty());
    EXPECT_EQ(HarnessWindowTexts().back(), "ZYL Data Translation -  " + kCube);
    EXPECT_TRUE(HarnessMessageBoxes().empty());
    const auto &log = HarnessDebugLog();
    ASSERT_GE(log.size(), 2u);
    // The hook's entry comes just before the shell's closing one, so the model is freed while the
    // program is still running.
    EXPECT_EQ(log[log.size() - 2], "QuitApplication called\n");
    EXPECT_EQ(log.back(), "End of program\n");
    EXPECT_EQ(Model.nObjects, 0);  // freed at the end
}

TEST_F(Viewer, RefusedDesktopStillCallsQuitApplication) {
    HarnessSetScreen(1024, 768, 32);
    static char line[] = "";
    EXPECT_EQ(WinMain(PlatformInstance(), nullptr, line, SW_SHOWNORMAL), 0);
    // The desktop is refused before a window is made, yet the hook still runs and logs its line.
    EXPECT_EQ(ZYLFE.hWnd, nullptr);
    EXPECT_TRUE(HarnessLogHas("QuitApplication called\n"));
}

}  // namespace
