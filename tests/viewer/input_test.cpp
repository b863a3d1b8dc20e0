// The viewer's mouse, its file keys, dropped files and the Load dialog's
// folder, with the real model, renderer and library behind them and the
// platform harness in front.
#include <math.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/model.h"
#include "platform/ddraw/ddraw.h"
#include "platform/harness/harness.h"
#include "platform/platform.h"
#include "render/render.h"
#include "shell/zylfe.h"
#include "tests/viewer/viewer_state.h"
#include "viewer/viewer.h"

namespace fs = std::filesystem;

namespace {

const std::string kSamples = KELMAR_SAMPLES_DIR;

LRESULT PlainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

class Input : public ::testing::Test {
protected:
    void SetUp() override {
        ResetViewerState();
        bCmdLineLoaded = 1;
        InitApplication();
        // A bare window with a 640 x 480 client area: the mouse's reference.
        WNDCLASSA wc = {};
        wc.lpfnWndProc = PlainProc;
        wc.lpszClassName = "InputTestClass";
        RegisterClassA(&wc);
        window =
            CreateWindowExA(0, "InputTestClass", "input", WS_POPUP, 0, 0, 640, 480, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        hViewerWindow = window;
        InitView(640, 480);
    }
    void TearDown() override {
        ViewerMouse(window, WM_LBUTTONUP, 0, 0);
        ViewerMouse(window, WM_RBUTTONUP, 0, 0);
        ViewerMouse(window, WM_MBUTTONUP, 0, 0);
        FreeModel();
    }

    void Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
        ApplicationWndProc(window, message, wParam, lParam);
    }
    static LPARAM At(int x, int y) { return MAKELPARAM((short)x, (short)y); }
    void Open(const std::string &path) { ViewerOpenFile(path.c_str(), 0); }

    // Mean screen position of the first object's vertices as drawn now.
    static void Centre(float *x, float *y) {
        ProjectObjectVertices(0);
        double sx = 0, sy = 0;
        int n = Model.Objects[0].nVertices;
        for (int i = 0; i < n; ++i) {
            sx += DrawLists[0].pVertices[i].fScreenX;
            sy += DrawLists[0].pVertices[i].fScreenY;
        }
        *x = (float)(sx / n);
        *y = (float)(sy / n);
    }

    // A folder of copies of the cube under the given names.
    static std::string Folder(const std::string &name, const std::vector<std::string> &files) {
        fs::path folder = fs::current_path() / name;
        fs::remove_all(folder);
        fs::create_directories(folder);
        for (const auto &f : files) fs::copy_file(kSamples + "/cube.3ds", folder / f);
        return folder.string();
    }

    HWND window = nullptr;
};

TEST_F(Input, LeftDragTurnsByHalfATurnPerWindowWidthAndLeavesNoSpin) {
    View.fYawRate = 0.3f;
    View.fPitchRate = -0.2f;
    Send(WM_LBUTTONDOWN, MK_LBUTTON, At(100, 100));
    EXPECT_EQ(View.fYawRate, 0.0f) << "the press stops the arrow keys' spin";
    EXPECT_EQ(View.fPitchRate, 0.0f);
    // Right by a whole width: half a turn of yaw; down by 64 pixels: the
    // front tips down (pitch falls).
    Send(WM_MOUSEMOVE, MK_LBUTTON, At(420, 100));
    Send(WM_MOUSEMOVE, MK_LBUTTON, At(740, 164));
    EXPECT_NEAR(View.fYaw, 3.14159265f, 1e-5f);
    EXPECT_NEAR(View.fPitch, -64.0f * 3.14159265f / 640.0f, 1e-5f);
    // Arrow keys while dragging give no spin either.
    ViewerKey(VK_LEFT);
    Send(WM_MOUSEMOVE, MK_LBUTTON, At(741, 164));
    Send(WM_LBUTTONUP, 0, At(741, 164));
    float yaw = View.fYaw, pitch = View.fPitch;
    RenderScene();
    RenderScene();
    EXPECT_EQ(View.fYaw, yaw);
    EXPECT_EQ(View.fPitch, pitch);
    // After the release the mouse only moves.
    Send(WM_MOUSEMOVE, 0, At(10, 10));
    EXPECT_EQ(View.fYaw, yaw);
}

TEST_F(Input, AReleaseLostOutsideTheWindowEndsTheDrag) {
    Send(WM_LBUTTONDOWN, MK_LBUTTON, At(100, 100));
    Send(WM_MOUSEMOVE, 0, At(300, 100));  // the button is up already
    EXPECT_EQ(View.fYaw, 0.0f);
    Send(WM_MOUSEMOVE, MK_LBUTTON, At(400, 100));
    EXPECT_EQ(View.fYaw, 0.0f);
}

TEST_F(Input, RightAndMiddleDragsMoveTheModelWithTheCursor) {
    Open(kSamples + "/cube.3ds");
    ASSERT_GT(Model.nObjects, 0);
    // Far away, so the mean of the corners is where the centre is drawn.
    View.fZoomOffset = 500 * View.fZoomStep;
    for (UINT button : {0u, 1u}) {
        UINT down = button ? WM_MBUTTONDOWN : WM_RBUTTONDOWN, up = button ? WM_MBUTTONUP : WM_RBUTTONUP;
        WPARAM flag = button ? MK_MBUTTON : MK_RBUTTON;
        float x0, y0, x1, y1;
        Centre(&x0, &y0);
        float yaw = View.fYaw;
        Send(down, flag, At(300, 200));
        Send(WM_MOUSEMOVE, flag, At(350, 170));
        Send(up, 0, At(350, 170));
        Centre(&x1, &y1);
        EXPECT_NEAR(x1 - x0, 50.0f, 0.5f) << button;
        EXPECT_NEAR(y1 - y0, -30.0f, 0.5f) << button;
        EXPECT_EQ(View.fYaw, yaw) << "a pan does not turn";
    }
}

TEST_F(Input, WheelNotchesAreZoomStepsWithF2sBound) {
    View.fZoomStep = 10.0f;
    View.fViewDistance = 25.0f;
    View.fModelRadius = 0.0f;
    View.fZoomOffset = 0.0f;
    struct Case {
        int delta;
        float offset;  // after the message
    } cases[] = {
        {-WHEEL_DELTA, 10.0f},      // towards the user: away, as F1
        {-2 * WHEEL_DELTA, 30.0f},  // two notches at once
        {WHEEL_DELTA, 20.0f},       // away from the user: nearer, as F2
        {60, 20.0f},                // half a notch waits for the other half
        {60, 10.0f},
        {5 * WHEEL_DELTA, -20.0f},  // 0, -10, -20; one more would put the eye past the model
    };
    for (const Case &c : cases) {
        Send(WM_MOUSEWHEEL, MAKEWPARAM(0, (WORD)(short)c.delta), At(500, 400));
        EXPECT_EQ(View.fZoomOffset, c.offset) << c.delta;
    }
}

TEST_F(Input, HomeResetsTheViewAndF3OnlyStopsTheSpin) {
    View.fPitch = 1.0f;
    View.fYaw = 2.0f;
    View.fPitchRate = 0.1f;
    View.fYawRate = 0.2f;
    View.fZoomOffset = 30.0f;
    View.fPanX = 4.0f;
    View.fPanY = -5.0f;
    Send(WM_KEYDOWN, VK_F3);
    EXPECT_EQ(View.fPitchRate, 0.0f);
    EXPECT_EQ(View.fYaw, 2.0f);
    EXPECT_EQ(View.fZoomOffset, 30.0f);
    EXPECT_EQ(View.fPanX, 4.0f);
    View.fYawRate = 0.2f;
    Send(WM_KEYDOWN, VK_HOME);
    for (float v : {View.fPitch, View.fYaw, View.fPitchRate, View.fYawRate, View.fZoomOffset, View.fPanX, View.fPanY})
        EXPECT_EQ(v, 0.0f);
}

TEST_F(Input, DoubleClickAsksForTheFullScreenToggle) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    Send(WM_LBUTTONDOWN, MK_LBUTTON, At(5, 5));
    Send(WM_LBUTTONUP, 0, At(5, 5));
    Send(WM_LBUTTONDBLCLK, MK_LBUTTON, At(5, 5));
    Send(WM_LBUTTONUP, 0, At(5, 5));
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_COMMAND, WM_COMMAND, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, window);
    EXPECT_EQ(LOWORD(msg.wParam), (WORD)ZYLFE_CMD_FULLSCREEN);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_COMMAND, WM_COMMAND, PM_REMOVE)) << "one toggle per double click";
}

TEST_F(Input, NeighbourModelsAreTheFoldersModelsInNameOrderWrapping) {
    // Every format by its name; the others are passed over.
    std::string folder = Folder("models", {"b.3ds", "A.3DS", "c.3Ds", "d.3dsx", "e.txt", "cc.GLB", "cd.obj", "ce.ply",
                                           "cf.Stl", "cg.gltf", "ch.objx", "ci.stl.txt"});
    fs::create_directory(fs::path(folder) / "f.3ds");  // a folder, not a model
    struct Case {
        const char *current;
        int step;
        const char *expected;  // null: none
    } cases[] = {
        {"b.3ds", 1, "c.3Ds"},
        {"c.3Ds", 1, "cc.GLB"},
        {"cc.GLB", 1, "cd.obj"},
        {"cd.obj", 1, "ce.ply"},
        {"ce.ply", 1, "cf.Stl"},
        {"cf.Stl", 1, "cg.gltf"},
        {"cg.gltf", 1, "A.3DS"},
        {"A.3DS", -1, "cg.gltf"},
        {"b.3ds", -1, "A.3DS"},
        // A file that has gone: from where it would sort.
        {"bb.3ds", 1, "c.3Ds"},
        {"bb.3ds", -1, "b.3ds"},
        {"z.3ds", 1, "A.3DS"},
    };
    for (const Case &c : cases) {
        std::string current = folder + "/" + c.current;
        ASSERT_EQ(SetModelPath(current.c_str()), 1);
        char path[200];
        ASSERT_EQ(ViewerNeighbourModel(c.step, path, sizeof path), 1) << c.current;
        EXPECT_EQ(std::string(path), folder + "/" + c.expected) << c.current << " " << c.step;
    }
    // The only model of its folder has no neighbour; no model, no folder.
    std::string alone = Folder("alone", {"only.3ds"});
    SetModelPath((alone + "/only.3ds").c_str());
    char path[200];
    EXPECT_EQ(ViewerNeighbourModel(1, path, sizeof path), 0);
    strcpy(Model.szModelPath, "No Loaded File");
    EXPECT_EQ(ViewerNeighbourModel(1, path, sizeof path), 0);
}

TEST_F(Input, PageDownOpensTheNextModelFromTheStartView) {
    std::string folder = Folder("pages", {"one.3ds"});
    fs::copy_file(kSamples + "/glass.3ds", folder + "/two.3ds");
    Open(folder + "/one.3ds");
    int cubeFaces = Model.nTotalFaces;
    View.fYaw = 1.0f;
    Send(WM_KEYDOWN, VK_NEXT);
    EXPECT_EQ(std::string(Model.szModelPath), folder + "/two.3ds");
    EXPECT_GT(Model.nObjects, 0);
    EXPECT_NE(Model.nTotalFaces, cubeFaces);
    EXPECT_EQ(View.fYaw, 0.0f);
    Send(WM_KEYDOWN, VK_NEXT);  // wraps
    EXPECT_EQ(std::string(Model.szModelPath), folder + "/one.3ds");
    Send(WM_KEYDOWN, VK_PRIOR);
    EXPECT_EQ(std::string(Model.szModelPath), folder + "/two.3ds");
    EXPECT_EQ(HarnessCurrentCursor(), LoadCursorA(nullptr, IDC_ARROW));
}

// A folder of several formats: each opens as what it is.
TEST_F(Input, PageDownStepsThroughAFolderOfMixedFormats) {
    std::string folder = Folder("mixed", {});
    fs::copy_file(kSamples + "/cube.3ds", folder + "/a.3ds");
    fs::copy_file(kSamples + "/tower.glb", folder + "/b.glb");
    fs::copy_file(kSamples + "/house/house.obj", folder + "/c.obj");
    fs::copy_file(kSamples + "/bracket.stl", folder + "/d.stl");
    Open(folder + "/a.3ds");
    struct Step {
        const char *file;
        ModelFormat format;
        int objects;
    } steps[] = {{"b.glb", ModelFormat::GLB, 6},
                 {"c.obj", ModelFormat::OBJ, 3},
                 {"d.stl", ModelFormat::STLBinary, 1},
                 {"a.3ds", ModelFormat::Max3DS, 1}};
    for (const Step &step : steps) {
        Send(WM_KEYDOWN, VK_NEXT);
        EXPECT_EQ(std::string(Model.szModelPath), folder + "/" + step.file);
        EXPECT_EQ(Model.eFormat, step.format) << step.file;
        EXPECT_EQ(Model.nObjects, step.objects) << step.file;
    }
    EXPECT_TRUE(HarnessMessageBoxes().empty());
}

TEST_F(Input, F5ReadsTheFileAgainAndKeepsTheView) {
    std::string folder = Folder("reload", {"m.3ds"});
    Open(folder + "/m.3ds");
    int cubeFaces = Model.nTotalFaces;
    View.fPitch = 0.5f;
    View.fYaw = -0.25f;
    View.fYawRate = 0.01f;
    View.fZoomOffset = 2 * View.fZoomStep;
    View.fPanX = 3.0f;
    ViewState before = View;
    // The file changed on disk meanwhile.
    fs::copy_file(kSamples + "/glass.3ds", folder + "/m.3ds", fs::copy_options::overwrite_existing);
    Send(WM_KEYDOWN, VK_F5);
    EXPECT_NE(Model.nTotalFaces, cubeFaces);
    EXPECT_EQ(std::string(Model.szModelPath), folder + "/m.3ds");
    EXPECT_EQ(View.fPitch, before.fPitch);
    EXPECT_EQ(View.fYaw, before.fYaw);
    EXPECT_EQ(View.fYawRate, before.fYawRate);
    EXPECT_EQ(View.fZoomOffset, before.fZoomOffset);
    EXPECT_EQ(View.fPanX, before.fPanX);
    // Without a model F5 reads nothing.
    FreeModel();
    strcpy(Model.szModelPath, "No Loaded File");
    Send(WM_KEYDOWN, VK_F5);
    EXPECT_EQ(Model.nObjects, 0);
    EXPECT_TRUE(HarnessMessageBoxes().empty());
}

// The up-axis items read the model again turned, keeping the view; choosing
// the checked one again goes back to the file's own axis.
TEST_F(Input, TheUpAxisItemsReadTheModelAgainTurned) {
    Open(kSamples + "/three.3ds");  // a box 120 x 80 x 60 in the file's x, y, z
    auto spans = [] {
        return std::vector<float>{Model.vBoxMax.x - Model.vBoxMin.x, Model.vBoxMax.y - Model.vBoxMin.y,
                                  Model.vBoxMax.z - Model.vBoxMin.z};
    };
    const std::vector<float> own = spans();
    View.fYaw = 0.5f;
    auto checked = [](UINT id) { return (GetMenuState(hViewerMenu, id, MF_BYCOMMAND) & MF_CHECKED) != 0; };
    Send(WM_COMMAND, IDM_UP_Y);
    EXPECT_EQ(eViewerUp, UpAxis::Y);
    EXPECT_TRUE(checked(IDM_UP_Y));
    EXPECT_FALSE(checked(IDM_UP_Z));
    const std::vector<float> turned = spans();
    EXPECT_FLOAT_EQ(turned[0], own[0]);
    EXPECT_FLOAT_EQ(turned[1], own[2]);  // the file's z now runs along the store's y
    EXPECT_FLOAT_EQ(turned[2], own[1]);
    EXPECT_EQ(View.fYaw, 0.5f);
    Send(WM_COMMAND, IDM_UP_Z);  // 3DS's own axis, chosen
    EXPECT_TRUE(checked(IDM_UP_Z));
    EXPECT_FALSE(checked(IDM_UP_Y));
    EXPECT_EQ(spans(), own);
    Send(WM_COMMAND, IDM_UP_Z);  // and back to the file's
    EXPECT_EQ(eViewerUp, UpAxis::FromFile);
    EXPECT_FALSE(checked(IDM_UP_Z));
    EXPECT_EQ(spans(), own);
}

TEST_F(Input, TheLoadDialogOpensInTheModelsFolder) {
    HarnessQueueOpenFileAnswer(nullptr);
    Send(WM_COMMAND, IDM_LOAD_3DS);
    std::string folder = Folder("dialog", {"m.3ds"});
    Open(folder + "/m.3ds");
    HarnessQueueOpenFileAnswer(nullptr);
    Send(WM_COMMAND, IDM_LOAD_3DS);
    ASSERT_EQ(HarnessOpenFileCalls().size(), 2u);
    EXPECT_EQ(HarnessOpenFileCalls()[0].initialDir, ".");
    EXPECT_EQ(HarnessOpenFileCalls()[1].initialDir, folder);
}

TEST_F(Input, ADroppedModelOpensAndOtherDropsAreRefused) {
    Send(WM_CREATE);  // the viewer takes drops from here on
    std::string folder = Folder("drops", {"m.3ds"});
    fs::copy_file(kSamples + "/cube.bmp", folder + "/m.bmp");
    std::string model = folder + "/m.3ds";
    EXPECT_FALSE(HarnessDropFiles(window, {folder + "/m.bmp"}));
    EXPECT_FALSE(HarnessDropFiles(window, {model, model}));
    View.fYaw = 1.0f;
    ASSERT_TRUE(HarnessDropFiles(window, {model}));
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_DROPFILES, WM_DROPFILES, PM_REMOVE));
    Send(msg.message, msg.wParam, msg.lParam);
    EXPECT_EQ(std::string(Model.szModelPath), model);
    EXPECT_GT(Model.nObjects, 0);
    EXPECT_EQ(View.fYaw, 0.0f) << "opened as from the dialog";
    // The drop was freed: reading it again finds nothing.
    EXPECT_EQ(DragQueryFileA((HDROP)msg.wParam, 0xFFFFFFFFu, nullptr, 0), 0u);
    // The other formats are taken by their names too.
    for (const char *name : {"m.glb", "m.GLTF", "m.obj", "m.stl", "m.ply"}) {
        EXPECT_TRUE(HarnessDropFiles(window, {folder + "/" + name})) << name;
        ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_DROPFILES, WM_DROPFILES, PM_REMOVE));
        DragFinish((HDROP)msg.wParam);
    }
    EXPECT_FALSE(HarnessDropFiles(window, {folder + "/m.objx"}));
}

TEST_F(Input, TheHintStaysUntilAModelIsLoaded) {
    // The one line of text a frame writes; empty when it writes another count.
    auto line = [] {
        ZYLFE.nTextCount = 0;
        RenderScene();
        EXPECT_EQ(ZYLFE.nTextCount, 1);
        return ZYLFE.nTextCount == 1 ? std::string(ZYLFE.szText[0]) : std::string();
    };
    EXPECT_EQ(line(), VIEWER_NO_MODEL_HINT);
    EXPECT_GT(ZYLFE.nTextY[0], 100) << "in the middle of the picture";
    // A file that is no model leaves the store empty: the hint comes back.
    std::string folder = Folder("hint", {});
    FILE *f = fopen((folder + "/letter.3ds").c_str(), "w");
    fputs("Dear reader, this is not a model.\n", f);
    fclose(f);
    Open(kSamples + "/cube.3ds");
    std::string counts = line();
    EXPECT_FALSE(counts.empty());
    EXPECT_NE(counts, VIEWER_NO_MODEL_HINT);
    HarnessQueueMessageBoxAnswer(IDOK);
    Open(folder + "/letter.3ds");
    EXPECT_EQ(line(), VIEWER_NO_MODEL_HINT);
}

}  // namespace
