// The frame renderer: projects, lights and submits the loaded model to the 3D
// library once per frame, and the render switches the viewer sets.
#pragma once

#include <stddef.h>

#include "model/model.h"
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
    int bEdges = 0;        // 1: the polygons' edges over the shaded model (initial 0)
    int bWireframe = 0;    // 1: the edges only, no faces (initial 0)
    int bBackFaces = 0;    // 1: back faces in red instead of culled or lit as front faces (initial 0)
    int bBox = 0;          // 1: the model's box (initial 0)
    int bAxes = 0;         // 1: an axis triad in the lower left corner, turning with the model (initial 0)
    int bGrid = 0;         // 1: a ground grid at the model's lowest point (initial 0)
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

// Called by DrawModel: screen position and inverse depth of one model-space
// point, as the model's points are projected, for a frame of `samples`
// samples per pixel side (fReserved, colour and texture fields are 0).
void ProjectPoint(Vec3 point, int samples, TriVertex *out);

// The checking overlay, in render/overlay3d.cpp: edges, back faces, box,
// grid and axis triad, drawn by the library in the model's frame.

// Called by DrawModel after the model is projected and lit: fills this
// frame's edge and back-face vertices (on the drawing threads).
void PrepareOverlayFrame(int samples);
// Called by DrawModel after submitting DrawList `drawList` with back faces
// shown: its back faces, turned over, in red (TriCtx as the list had it).
void DrawBackFaces(int drawList);
// Called by DrawModel among the model's DrawLists: part `part` of `parts` of
// the edges and the pixels under dense points. They are drawn nearer than
// the faces they lie on, so their place in the frame does not change the
// picture; spread over it, the library sets them up on all of its threads
// beside the model's many hidden triangles, instead of in one last stretch
// of the frame that a single thread would take.
void SubmitEdges(int part, int parts);
// Called by DrawModel after the model's DrawLists: box, grid, triad (the
// grid lies in the model's lowest plane, so the model must come first).
void SubmitOverlay(int samples);

// The ground grid: `cells` x `cells` squares of `spacing` store units about
// (centreX, centreZ) in the plane at the box's lowest y (the model's up);
// `fileSpacing` is the spacing in the file's units, a round number. No cells
// without a model of some width.
struct GridLayout {
    float centreX, centreZ, spacing;
    double fileSpacing;
    int cells;
};
GridLayout ModelGrid(void);

// The triad's centre: this many pixels from the view's left and bottom sides.
#define RENDER_TRIAD_MARGIN 44.0f

// The axis triad's tips in window pixels (the file's x, y, z, as the store
// says it keeps them: Model.bYUp) and each axis' depth
// toward the eye (-1 .. 1, larger is farther), for the view as it is now.
void AxisTriad(float tips[3][2], float depth[3]);

// "Size 120.0 x 45.2 x 30.0" along the file's x, y and z in the file's
// units (" m" after it for formats in metres); 0 and "" without a model.
int ModelSizeText(char *out, size_t size);
