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
    int bSpecular = 0;     // 1: materials' specular highlights (initial 0)
    int nSupersample = 1;  // n > 1: smooth edges, each pixel the mean of n x n samples (initial 1, off)
};

extern RenderOptions RenderOpts;
// The one drawing context of every library call; zero at start.
extern TriContext TriCtx;

// Called by RenderScene once per frame: projects and lights every object and
// submits every DrawList between zyltri_startofframe and zyltri_render.
void DrawModel(void);

// Called by DrawModel: screen position and inverse depth of every vertex of one object.
void ProjectObjectVertices(int object);

// The supersampled frames, in render/supersample.cpp: a frame with
// nSupersample n > 1 is drawn n times wider and higher, at n times the
// projection scale, into memory of its own, then each n x n block of it is
// averaged (a box filter, in the stored 8-bit values, not in linear light)
// into the surface the address callback below gives, and the end-of-render
// callback presents it. Up to 4, and no more than the library's largest
// device allows; when no larger device can be made the frame is drawn as
// without it.
#define RENDER_MAX_SUPERSAMPLE 4

// By the program before the first frame: the callbacks it registers with the
// library, which supersampled frames hand their picture on to.
void UseFrameCallbacks(ZylAddressCallback address, RenderAddress *record, ZylEndOfRenderCallback done);

// By the program when the library's devices change (InitView) and at the end:
// forgets the device and memory of supersampled frames.
void ReleaseSupersampling(void);

// Called by DrawModel before it projects: the samples per pixel side of this
// frame (1 without supersampling); for more, the library now draws into the
// frame's own memory at that size.
int BeginSupersampledFrame(void);
// Called by DrawModel after zyltri_render: the program's callbacks again.
void EndSupersampledFrame(void);

// Averages each n x n block of `samples` (32-bit pixels 0x00RRGGBB,
// width * n by height * n of them, row after row) into one pixel of
// `surface`: rows `pitch` bytes apart, 15, 16, 24 or 32 bits per pixel
// written as the library writes them.
void DownsampleFrame(const uint32_t *samples, int n, int width, int height, void *surface, int pitch, int bitsPerPixel);

// Called by DrawModel: colour of every vertex of one object, lit by the fixed light.
void ShadeObjectVertices(int object);

// Called by DrawModel before each DrawList and after the background colour
// changes: rewrites TriCtx from its fixed values and RenderOpts.
void SetupTriContext(void);

// Called by DrawModel: hands one DrawList to the library; returns its result.
int SubmitDrawList(int drawList);
