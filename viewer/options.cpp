// The Options switches: the menu's check marks, the render switch behind
// each, and the settings file that keeps them from one run to the next
// (kelmar.ini in the settings folder, section [Options], one key per switch,
// 1 on and 0 off). A key is written only when its switch is changed, so a
// run that changes nothing writes nothing; a missing file, key or a value
// other than 0 or 1 leaves the switch at its start value.
#include "viewer/viewer.h"

#include "render/render.h"

namespace {

const char kOptionsFile[] = "kelmar.ini";
const char kOptionsSection[] = "Options";

// Samples per pixel side when "Smooth edges" is on.
constexpr int SmoothSamples = 2;

struct Switch {
    UINT command;
    const char *key;
    int *option;
};

const Switch kSwitches[] = {
    {IDM_BILINEAR, "Bilinear", &RenderOpts.bBilinear},
    {IDM_GOURAUD, "Gouraud", &RenderOpts.bGouraud},
    {IDM_TEXTURED, "Textured", &RenderOpts.bTextured},
    {IDM_CULL_BACKFACES, "CullBackfaces", &RenderOpts.bCullBackfaces},
    {IDM_SPECULAR, "Specular", &RenderOpts.bSpecular},
    {IDM_SMOOTH_EDGES, "SmoothEdges", nullptr},  // RenderOpts.nSupersample
    {IDM_EDGES, "Edges", &RenderOpts.bEdges},
    {IDM_WIREFRAME, "Wireframe", &RenderOpts.bWireframe},
    {IDM_BACK_FACES, "BackFaces", &RenderOpts.bBackFaces},
    {IDM_BOX, "Box", &RenderOpts.bBox},
    {IDM_AXES, "Axes", &RenderOpts.bAxes},
    {IDM_GRID, "Grid", &RenderOpts.bGrid},
};

int IsOn(const Switch &s) { return s.option ? *s.option == 1 : RenderOpts.nSupersample > 1; }

void Set(const Switch &s, int on) {
    if (s.option)
        *s.option = on;
    else
        RenderOpts.nSupersample = on ? SmoothSamples : 1;
    CheckMenuItem(hViewerMenu, s.command, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
}

}  // namespace

void ViewerLoadOptions(void) {
    // A file that cannot be parsed was ignored (and said so) at the start.
    if (ViewerSettingsIgnored()) return;
    for (const Switch &s : kSwitches) {
        // -1 stands for a key that is missing or not a number.
        const int value = (int)GetPrivateProfileIntA(kOptionsSection, s.key, -1, kOptionsFile);
        if (value == 0 || value == 1) Set(s, value);
    }
}

int ViewerToggleOption(UINT command) {
    for (const Switch &s : kSwitches) {
        if (s.command != command) continue;
        const int on = IsOn(s) ? 0 : 1;
        Set(s, on);
        if (!ViewerSettingsIgnored()) WritePrivateProfileStringA(kOptionsSection, s.key, on ? "1" : "0", kOptionsFile);
        return 1;
    }
    return 0;
}
