// The viewer's hooks, commands, keys and dialogs. Everything runs on the
// window thread, inside calls from the shell.
#include "viewer/viewer.h"
#include "viewer/startup.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "model/model.h"
#include "model/open.h"
#include "platform/platform.h"
#include "render/render.h"
#include "render/texture.h"
#include "shell/zylfe.h"

char *pCmdLine = nullptr;
int bCmdLineLoaded = 0;
UpAxis eViewerUp = UpAxis::FromFile;
int64_t nLastFrameTick = -1;
HMENU hViewerMenu = nullptr;
HWND hViewerWindow = nullptr;
HINSTANCE hViewerInstance = nullptr;

namespace {

const char kHelpText[] =
    "This is a little application for displaying 3DS models with Velkor technology.\n\n"
    "There are some limitations due to the fact that this visualiser is intended for fast\n"
    "checking of the models and it isn't a full 3D package.\n\n"
    "One of this limitations is that only BMP textures can be displayed.\n"
    "The visualiser automatically looks for the BMP textures in the same folder where the\n"
    "3DS file is stored, and squares it on the fly if necessary\n"
    "If these textures are not found, the model is displayed without textures.\n\n"
    "The second limitation is that with models that have been wrapped you can see a\n"
    "line in the boundary of the wrap. That is because the normals in this boundary\n"
    "are not shared. It takes a long time to calculate the correct shade, so I left it as it is.\n\n"
    "Kelmar for Linux by the Kelmar developers."
    "\n\nKeyboard layout:\n"
    "  CURSOR for rotating the model.\n"
    "  F3 stops the rotation.\n"
    "  F1-F2 zoom in and out.";

// A colour channel of 0.0 to 1.0 as the dialog's byte, rounded.
int ColourByte(float value) {
    if (!(value > 0.0f)) return 0;
    if (value >= 1.0f) return 255;
    return (int)(value * 255.0f + 0.5f);
}

// The check marks of the up-axis items: at most one, none for the file's own.
void MarkUpAxis(void) {
    CheckMenuItem(hViewerMenu, IDM_UP_Y, MF_BYCOMMAND | (eViewerUp == UpAxis::Y ? MF_CHECKED : MF_UNCHECKED));
    CheckMenuItem(hViewerMenu, IDM_UP_Z, MF_BYCOMMAND | (eViewerUp == UpAxis::Z ? MF_CHECKED : MF_UNCHECKED));
}

// "Y Up" or "Z Up": that axis, or the file's own again when it was already
// chosen; the model is read again in the new way, the view kept.
void ChooseUpAxis(UpAxis up) {
    eViewerUp = eViewerUp == up ? UpAxis::FromFile : up;
    MarkUpAxis();
    ViewerFileKey(VK_F5);
}

void OnCommand(UINT command) {
    switch (command) {
    case IDM_LOAD_3DS:
        if (OpenModelFileDialog() == 1) {
            SetCursor(LoadCursorA(nullptr, IDC_ARROW));
        }
        break;
    case IDM_BILINEAR:
    case IDM_GOURAUD:
    case IDM_TEXTURED:
    case IDM_CULL_BACKFACES:
    case IDM_SMOOTH_EDGES:
    case IDM_SPECULAR:
    case IDM_EDGES:
    case IDM_WIREFRAME:
    case IDM_BACK_FACES:
    case IDM_BOX:
    case IDM_AXES:
    case IDM_GRID: ViewerToggleOption(command); break;
    case IDM_UP_Y: ChooseUpAxis(UpAxis::Y); break;
    case IDM_UP_Z: ChooseUpAxis(UpAxis::Z); break;
    case IDM_BACKGROUND:
        if (ChooseBackgroundColor() == 1) ViewerKeepBackground();
        // The library's context takes the colour now, chosen or not.
        SetupTriContext();
        break;
    case IDM_HELP: MessageBoxA(nullptr, kHelpText, "Help", MB_OK); break;
    default: ViewerOpenRecent(command); break;
    }
}

}  // namespace

void OpenAndShowModel(const char *path) {
    OpenOptions options;
    options.materials = LoadMaterialTextures;
    // The library makes the first frame's memory ready while the model is
    // prepared.
    options.read = [] {
        CountModelTotals();
        zyl_expect_triangles(Model.nTotalFaces);
    };
    options.up = eViewerUp;
    const OpenResult result = OpenModel(path, options);
    if (result.ok) {
        char title[sizeof Model.szModelPath + 32];
        snprintf(title, sizeof title, "ZYL Data Translation -  %s", Model.szModelPath);
        SetWindowTextA(hViewerWindow, title);
        ViewerKeepFile(path);
        return;
    }
    // Nothing of the old model stays on show: the title goes back to the
    // caption of an empty viewer.
    MessageBoxA(nullptr, result.text.c_str(), result.caption.c_str(), MB_SYSTEMMODAL | MB_ICONERROR);
    SetWindowTextA(hViewerWindow, ZYLFE.szCaption);
}

void ReplaceModel(const char *path) {
    UpdateWindow(hViewerWindow);
    SetCursor(LoadCursorA(nullptr, IDC_WAIT));
    OpenAndShowModel(path);
}

void ViewerKey(WPARAM key) {
    switch (key) {
    case VK_UP: View.fPitchRate += VIEWER_RATE_STEP; break;
    case VK_DOWN: View.fPitchRate -= VIEWER_RATE_STEP; break;
    case VK_LEFT: View.fYawRate += VIEWER_RATE_STEP; break;
    case VK_RIGHT: View.fYawRate -= VIEWER_RATE_STEP; break;
    case VK_F1: View.fZoomOffset += View.fZoomStep; break;
    case VK_F2:
        // A step is taken only when the model's sphere stays in front of the
        // nearest depth after it, so the eye never enters the model.
        if ((double)View.fViewDistance + View.fZoomOffset - View.fZoomStep >
            (double)View.fModelRadius + ViewNearestDepth)
            View.fZoomOffset -= View.fZoomStep;
        break;
    case VK_F3:
        View.fPitchRate = 0.0f;
        View.fYawRate = 0.0f;
        break;
    // The checking switches, as their Options items.
    case 'E': ViewerToggleOption(IDM_EDGES); break;
    case 'W': ViewerToggleOption(IDM_WIREFRAME); break;
    case 'B': ViewerToggleOption(IDM_BACK_FACES); break;
    case 'X': ViewerToggleOption(IDM_BOX); break;
    case 'A': ViewerToggleOption(IDM_AXES); break;
    case 'G': ViewerToggleOption(IDM_GRID); break;
    default: ViewerFileKey(key); break;
    }
}

namespace {

// 3100 as "3,100".
void Grouped(long long value, char *out, size_t size) {
    char digits[32];
    snprintf(digits, sizeof digits, "%lld", value < 0 ? 0 : value);
    size_t n = strlen(digits), o = 0;
    for (size_t k = 0; k < n && o + 2 < size; ++k) {
        if (k > 0 && (n - k) % 3 == 0) out[o++] = ',';
        out[o++] = digits[k];
    }
    out[o] = 0;
}

// The overlay lines that say what the limits left out, if anything, one
// under the other below the counts: "3,100 objects: 103 not shown", and the
// same for faces and chunks; then textures the decoding budget left out,
// and a file whose rest is damaged. Returns the place of the next line.
int AddDroppedText(void) {
    struct Part {
        long long all, dropped;
        const char *what, *verb;
    } parts[] = {
        {(long long)Model.nObjects + Model.nDroppedObjects, Model.nDroppedObjects, "objects", "not shown"},
        {Model.nTotalFaces, Model.nDroppedFaces, "faces", "not shown"},
        {(long long)MaxChunks + Model.nDroppedChunks, Model.nDroppedChunks, "chunks", "not read"},
    };
    int y = 25;
    for (const Part &p : parts) {
        if (p.dropped <= 0) continue;
        char all[32], dropped[32], text[120];
        Grouped(p.all, all, sizeof all);
        Grouped(p.dropped, dropped, sizeof dropped);
        snprintf(text, sizeof text, "%s %s: %s %s", all, p.what, dropped, p.verb);
        ZYLFEAddText(text, 5, y);
        y += 20;
    }
    if (TexturesOverBudget() > 0) {
        char text[120];
        snprintf(text, sizeof text, "%d textures over the decoding budget: drawn untextured", TexturesOverBudget());
        ZYLFEAddText(text, 5, y);
        y += 20;
    }
    if (Model.bDamaged) {
        ZYLFEAddText("The rest of the file is damaged and was not read", 5, y);
        y += 20;
    }
    return y;
}

// The model's size under the counts with the box, and the letters of the
// triad's axes beyond their tips.
void AddCheckingText(int y) {
    char text[120];
    if (RenderOpts.bBox && Model.nTotalFaces > 0 && ModelSizeText(text, sizeof text)) {
        ZYLFEAddText(text, 5, y);
        y += 20;
    }
    const GridLayout grid = ModelGrid();
    if (RenderOpts.bGrid && Model.nTotalFaces > 0 && grid.cells > 0) {
        snprintf(text, sizeof text, "Grid squares %g", grid.fileSpacing);
        ZYLFEAddText(text, 5, y);
    }
    if (!RenderOpts.bAxes) return;
    float tips[3][2], depth[3];
    AxisTriad(tips, depth);
    const float cx = RENDER_TRIAD_MARGIN, cy = View.fViewHeight - RENDER_TRIAD_MARGIN;
    const char *names[3] = {"X", "Y", "Z"};
    for (int a = 0; a < 3; ++a) {
        // An axis pointing at the eye or away has no room for its letter.
        if (hypotf(tips[a][0] - cx, tips[a][1] - cy) < 8.0f) continue;
        // Text is placed by its top left corner, about 8 x 14 pixels.
        const float x = tips[a][0] + 0.3f * (tips[a][0] - cx) - 4.0f;
        const float ty = tips[a][1] + 0.3f * (tips[a][1] - cy) - 7.0f;
        ZYLFEAddText(names[a], (int)x, (int)ty);
    }
}

}  // namespace

void InitApplication(void) {
    // The model's trace lines are debug output, as the viewer's own are.
    SetModelLogSink(OutputDebugStringA);
    ViewerRegisterResources();
    HINSTANCE instance = PlatformInstance();
    hViewerMenu = LoadMenuA(instance, MAKEINTRESOURCEA(IDR_APPMENU));
    MarkUpAxis();  // as --up set it
    HICON icon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_APPICON));
    ZYLFESetup("Kelmar v1.0", hViewerMenu, nullptr, icon, ZYLFE_OPT_MAX_WIDTH_1024);
    ViewerLoadSettings();
    ViewerLoadOptions();
    // Smoothed frames hand their picture on to the shell's callbacks.
    UseFrameCallbacks(ZYLFERenderCallback, &ZYLFE.RenderAddressBlock, ZYLFEEndOfRenderCallback);
    ViewerApplyStartOptions();
}

void ApplicationWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    hViewerWindow = window;
    hViewerInstance = ZYLFE.wc.hInstance;
    switch (message) {
    case WM_COMMAND: OnCommand(LOWORD(wParam)); break;
    case WM_KEYDOWN: ViewerKey(wParam); break;
    case WM_DESTROY:
        ViewerKeepWindow();
        PostQuitMessage(0);
        break;
    case WM_MOVE:
    case WM_SIZE: ViewerWindowMessage(window, message, wParam); break;
    case WM_CREATE: ViewerAcceptDrops(window); break;
    case WM_DROPFILES: ViewerDropFiles((HDROP)wParam); break;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        BeginPaint(window, &ps);
        EndPaint(window, &ps);
        break;
    }
    default: ViewerMouse(window, message, wParam, lParam); break;
    }
}

int InitView(uint32_t width, uint32_t height) {
    View.fViewWidth = (float)width;
    View.fViewHeight = (float)height;
    ReframeModel();  // the points are those the box was taken of
    static bool shown = false;
    if (!shown) {
        shown = true;
        ViewerWindowShown();
    }
    if (pCmdLine != nullptr && strlen(pCmdLine) > 4 && bCmdLineLoaded == 0) {
        // Marked before the read, so a file that fails is not tried again.
        bCmdLineLoaded = 1;
        OpenAndShowModel(pCmdLine);
        SetCursor(LoadCursorA(nullptr, IDC_ARROW));
    }
    return 1;
}

int RenderScene(void) {
    // The rates are radians per 1/60 s, applied by the time since the
    // previous frame, so the model turns at the same speed at any frame rate.
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    double seconds = 0;
    if (nLastFrameTick >= 0 && frequency.QuadPart > 0)
        seconds = (double)(now.QuadPart - nLastFrameTick) / (double)frequency.QuadPart;
    if (!(seconds > 0)) seconds = 0;  // the first frame, or a clock set back
    if (seconds > VIEWER_MAX_FRAME_TIME) seconds = VIEWER_MAX_FRAME_TIME;
    nLastFrameTick = now.QuadPart;
    View.fPitch += (float)((double)View.fPitchRate * seconds * 60.0);
    View.fYaw += (float)((double)View.fYawRate * seconds * 60.0);
    // A still model is drawn again only when something happens.
    ZYLFEMoving(View.fPitchRate != 0.0f || View.fYawRate != 0.0f);
    char text[1000];
    snprintf(text, sizeof text, "Vertices = %d     Faces = %d", Model.nTotalVertices, Model.nTotalFaces);
    if (Model.nTotalFaces > 0 && Model.nTotalVertices > 0) ZYLFEAddText(text, 5, 5);
    ViewerAddHint();
    AddCheckingText(AddDroppedText());
    DrawModel();
    return 1;
}

// The shell deletes its device next; the smoothed frames' larger one goes
// first and is made again at the new size.
void ReleaseView(void) { ReleaseSupersampling(); }

void QuitApplication(void) {
    ReleaseSupersampling();
    FreeModel();
    OutputDebugStringA("QuitApplication called\n");
}

int OpenModelFileDialog(void) {
    static char file[PATH_MAX];
    file[0] = 0;
    OPENFILENAMEA ofn;
    memset(&ofn, 0, sizeof ofn);
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = hViewerWindow;
    ofn.hInstance = hViewerInstance;
    ofn.lpstrFilter =
        "3D models (*.3ds *.gltf *.glb *.obj *.stl *.ply)\0*.3ds;*.gltf;*.glb;*.obj;*.stl;*.ply\0All files\0*\0";
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.lpstrInitialDir = ViewerDialogFolder();
    ofn.lpstrTitle = "Open a 3DStudio File";
    ofn.Flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
    ofn.lpstrDefExt = "3ds";
    if (GetOpenFileNameA(&ofn) == 0) return 0;
    if (char *full = realpath(file, nullptr)) {
        std::string folder = full;
        free(full);
        folder.resize(folder.find_last_of('/') == 0 ? 1 : folder.find_last_of('/'));
        ViewerKeepFolder(folder.c_str());
    }

    // A path that does not fit the store is refused (with a box) and not read;
    // the old model still goes, as for any confirmed choice.
    ReplaceModel(file);
    return 1;
}

int ChooseBackgroundColor(void) {
    static COLORREF custom[16];
    for (int i = 0; i < 16; ++i) custom[i] = RGB(8 * i, 8 * i, 16 * i);
    CHOOSECOLORA cc;
    memset(&cc, 0, sizeof cc);
    cc.lStructSize = sizeof cc;
    cc.hwndOwner = hViewerWindow;
    cc.hInstance = (HWND)hViewerInstance;
    // The dialog opens at the colour in use; 0 to 255 per channel maps onto
    // 0.0 to 1.0, so white stays white.
    cc.rgbResult = RGB(ColourByte(RenderOpts.fBackground[0]), ColourByte(RenderOpts.fBackground[1]),
                       ColourByte(RenderOpts.fBackground[2]));
    cc.lpCustColors = custom;
    cc.Flags = CC_RGBINIT | CC_PREVENTFULLOPEN;
    if (ChooseColorA(&cc) == 0) return 0;
    RenderOpts.fBackground[0] = (float)GetRValue(cc.rgbResult) / 255.0f;
    RenderOpts.fBackground[1] = (float)GetGValue(cc.rgbResult) / 255.0f;
    RenderOpts.fBackground[2] = (float)GetBValue(cc.rgbResult) / 255.0f;
    return 1;
}
