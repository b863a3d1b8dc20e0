// The frame renderer: projects, lights and submits the loaded model to the 3D
// library once per frame, and the render switches the viewer sets.
#pragma once

#include "zyl/zyl.h"

// The render switches; owned and written by the viewer, kept for the run.
struct RenderOptions {
    int bTextured;         // 1: draw textures (initial 1)
    int bGouraud;          // 1: interpolate vertex colours (initial 1)
    int bBilinear;         // 1: bilinear texture filtering (initial 1)
    int bCullBackfaces;    // 1: cull back faces (initial 0)
    float fBackground[3];  // red, green, blue in 0..1 (initial 0, 0, 0.2)
};

extern RenderOptions RenderOpts;
// The one drawing context of every library call; zero at start.
extern TriContext TriCtx;

// Called by RenderScene once per frame: projects and lights every object and
// submits every DrawList between zyltri_startofframe and zyltri_render.
void DrawModel(void);

// Called by DrawModel: screen position and inverse depth of every vertex of one object.
void ProjectObjectVertices(int object);

// Called by DrawModel: colour of every vertex of one object, lit by the fixed light.
void ShadeObjectVertices(int object);

// Called by DrawModel before each DrawList and after the background colour
// changes: rewrites TriCtx from its fixed values and RenderOpts.
void SetupTriContext(void);

// Called by DrawModel: hands one DrawList to the library; returns its result.
int SubmitDrawList(int drawList);
