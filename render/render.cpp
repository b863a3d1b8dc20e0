// The frame renderer. Every frame rewrites the vertex buffers in place and
// refills the one context; nothing is allocated here.
#include "render/render.h"

#include <math.h>

#include "model/model.h"

RenderOptions RenderOpts = {1, 1, 1, 0, {0.0f, 0.0f, 0.2f}, 0, 1};
TriContext TriCtx;

namespace {

// The hardware's fixed projection scale and nearest depth.
constexpr float ProjectionScale = ViewScale;
constexpr float NearestDepth = ViewNearestDepth;

// Keeps a colour multiplier from a damaged file within what a float to int
// conversion can hold; ordinary colours pass unchanged.
float SaneChannel(float value) { return (value >= -1.0e6f && value <= 1.0e6f) ? value : 0.0f; }

}  // namespace

namespace {

// Four vertices at a time: the same single-precision operations in the same
// order as for one, so every lane gives exactly the one-vertex result.
typedef float Float4 __attribute__((vector_size(16)));
typedef int32_t Int4 __attribute__((vector_size(16)));

struct Projection {
    float cp, sp, cy, sy;
    float centreX, centreY, centreZ;
    float zoom, distance;
    float halfWidth, halfHeight;
    float panX, panY;
    float scale;  // ProjectionScale, times the samples per pixel side of a supersampled frame
};

// Depths at or below the nearest one (NaN too) become the nearest.
inline float ClampDepth(float Z) { return Z > NearestDepth ? Z : NearestDepth; }
inline Float4 ClampDepth(Float4 Z) {
    const Float4 nearest = {NearestDepth, NearestDepth, NearestDepth, NearestDepth};
    const Int4 keep = Z > nearest;
    return (Float4)((keep & (Int4)Z) | (~keep & (Int4)nearest));
}

template <typename F>
inline void Project(const Projection &p, F x, F y, F z, F *screenX, F *screenY, F *invDepth) {
    const F dx = x - p.centreX, dy = y - p.centreY, dz = z - p.centreZ;
    const F X = p.cy * dx - p.sy * dz + p.panX;
    const F T = p.sy * dx + p.cy * dz;
    const F Y = p.cp * dy - p.sp * T + p.panY;
    const F Z = ClampDepth(p.sp * dy + p.cp * T + p.zoom + p.distance);
    const F w = 1.0f / Z;
    *screenX = p.halfWidth + p.scale * w * X;
    *screenY = p.halfHeight - p.scale * w * Y;
    *invDepth = w;
}

struct Shading {
    float lx, ly, lz;
    float red, green, blue;
};

// Objects of several material groups share their vertex buffer between
// DrawLists of different colours.
inline bool HasBatchColours(int object) { return Model.Objects[object].nGroups >= 2; }

// A DrawList's material colour as the library's batch colour: white when its
// texture is drawn.
uint32_t BatchColour(const MaterialRecord &mat) {
    if (mat.wHasTexture == 1 && RenderOpts.bTextured) return 0xFFFFFF;
    uint32_t colour = 0;
    for (int c = 0; c < 3; ++c) {
        const float v = mat.fDiffuse[c];
        const uint32_t byte = v >= 1.0f ? 255u : v > 0.0f ? uint32_t(v * 255.0f + 0.5f) : 0u;
        colour |= byte << (16 - 8 * c);
    }
    return colour;
}

// Toward zero, as a cast does, for every value that fits an int; NaN and
// values past the int range (from normals no preparation step made) give 0
// instead of an undefined conversion.
inline uint32_t Truncate(float f) { return f > -2147483648.0f && f < 2147483648.0f ? uint32_t(int(f)) : 0u; }
inline Int4 Truncate(Float4 f) {
    const Int4 inside = (f > -2147483648.0f) & (f < 2147483648.0f);
    return __builtin_convertvector((Float4)((Int4)f & inside), Int4);
}

// The shading of a vertex of colour 0xAARRGGBB: the colour times the
// material's, as the light multiplies them both.
inline Shading Coloured(Shading s, uint32_t c) {
    s.red *= float((c >> 16) & 0xFF) * (1.0f / 255.0f);
    s.green *= float((c >> 8) & 0xFF) * (1.0f / 255.0f);
    s.blue *= float(c & 0xFF) * (1.0f / 255.0f);
    return s;
}

template <typename F, typename I>
inline I Shade(const Shading &s, F nx, F ny, F nz) {
    const F B = (nx * s.lx + ny * s.ly + nz * s.lz + 1.0f) * 127.0f;
    return (Truncate(B * s.red) & 0xFF) << 16 | (Truncate(B * s.green) & 0xFF) << 8 | (Truncate(B * s.blue) & 0xFF);
}

// A material's highlight: Blinn's half-way vector between the light and the
// eye (both fixed to the viewer, so one vector per frame and object), its
// colour in 0..255 per channel and its exponent.
struct Highlight {
    float hx, hy, hz;
    float red, green, blue;
    float exponent;
};

// The highlight of a material, from 3D Studio's values: the specular colour
// scaled by the shininess strength, and an exponent 2^(10 * shininess), at
// most 128, so shininess 0 gives a broad sheen and 0.7 and up a sharp spot.
// False when the material has none.
bool MaterialHighlight(const MaterialRecord &mat, Highlight *h) {
    float strength = SaneChannel(mat.fShinStrength);
    strength = strength > 1.0f ? 1.0f : strength;
    bool any = false;
    float *channel[3] = {&h->red, &h->green, &h->blue};
    for (int c = 0; c < 3; ++c) {
        float v = SaneChannel(mat.fSpecular[c]) * strength;
        v = v > 1.0f ? 1.0f : v > 0.0f ? v : 0.0f;
        *channel[c] = v * 255.0f;
        any = any || v > 0.0f;
    }
    float shininess = SaneChannel(mat.fShininess);
    shininess = shininess > 1.0f ? 1.0f : shininess > 0.0f ? shininess : 0.0f;
    h->exponent = fminf(exp2f(10.0f * shininess), 128.0f);
    return any;
}

// A highlight channel of `amount` (0..255) as a whole value, at most 255.
inline uint32_t HighlightChannel(float amount) {
    const uint32_t c = Truncate(amount);
    return c > 255 ? 255 : c;
}

}  // namespace

namespace {

// The view's projection for a frame of `samples` samples per pixel side.
Projection FrameProjection(int samples) {
    // A supersampled frame is the same view, n times larger.
    const float n = float(samples);
    return Projection{cosf(View.fPitch),
                      sinf(View.fPitch),
                      cosf(View.fYaw),
                      sinf(View.fYaw),
                      View.vModelCentre.x,
                      View.vModelCentre.y,
                      View.vModelCentre.z,
                      View.fZoomOffset,
                      View.fViewDistance,
                      View.fViewWidth * n * 0.5f,
                      View.fViewHeight * n * 0.5f,
                      View.fPanX,
                      View.fPanY,
                      ProjectionScale * n};
}

// Screen position and inverse depth of vertices first .. last - 1 of one
// object, for a frame of `samples` samples per pixel side.
void ProjectVertices(int object, int first, int last, int samples) {
    const MeshObject &obj = Model.Objects[object];
    TriVertex *__restrict out = DrawLists[object].pVertices;
    // An object whose buffers could not be built has no vertex buffer; the
    // buffer ends with the last point a face uses.
    if (last > VertexCount(object)) last = VertexCount(object);
    if (first >= last || !out) return;
    const float *__restrict points = obj.pPoints;

    const Projection p = FrameProjection(samples);

    if (const uint32_t *pointOf = DrawLists[object].pPointOf) {
        // A packed buffer: vertex k is point pointOf[k].
        for (int k = first; k < last; ++k) {
            const float *q = points + 3 * size_t(pointOf[k]);
            Project(p, q[0], q[1], q[2], &out[k].fScreenX, &out[k].fScreenY, &out[k].fInvDepth);
        }
        return;
    }

    int k = first;
    for (; k + 4 <= last; k += 4) {
        const float *q = points + 3 * k;
        Float4 x = {q[0], q[3], q[6], q[9]}, y = {q[1], q[4], q[7], q[10]}, z = {q[2], q[5], q[8], q[11]};
        Float4 sx, sy, w;
        Project(p, x, y, z, &sx, &sy, &w);
        for (int i = 0; i < 4; ++i) {
            out[k + i].fScreenX = sx[i];
            out[k + i].fScreenY = sy[i];
            out[k + i].fInvDepth = w[i];
        }
    }
    for (; k < last; ++k) {
        const float *q = points + 3 * k;
        Project(p, q[0], q[1], q[2], &out[k].fScreenX, &out[k].fScreenY, &out[k].fInvDepth);
    }
}

// Colour of vertices first .. last - 1 of one object.
void ShadeVertices(int object, int first, int last) {
    const MeshObject &obj = Model.Objects[object];
    TriVertex *__restrict out = DrawLists[object].pVertices;
    if (last > VertexCount(object)) last = VertexCount(object);
    if (first >= last || !out) return;
    const float *__restrict normals = obj.pNormals;
    // A packed buffer: vertex v is point pointOf[v].
    const uint32_t *pointOf = DrawLists[object].pPointOf;

    // The light is fixed to the viewer: turn it into model space by the
    // inverse of the view rotation.
    const float Lx = View.vLightDir.x, Ly = View.vLightDir.y, Lz = View.vLightDir.z;
    const float k = sqrtf(Lx * Lx + Ly * Ly + Lz * Lz);
    const float a = -Lx / k, b = Ly / k, c = Lz / k;
    const float cp = cosf(-View.fPitch), sp = sinf(-View.fPitch);
    const float cy = cosf(-View.fYaw), sy = sinf(-View.fYaw);
    const float q = b * cp + c * sp;
    Shading s;
    s.ly = c * cp - b * sp;
    s.lx = a * cy - q * sy;
    s.lz = q * cy + a * sy;

    // An object of one material carries its colour in the vertices; one of
    // several carries only the light, and each DrawList its own colour.
    const MaterialRecord &mat = Model.Materials[DrawLists[object].nMaterial];
    s.red = s.green = s.blue = 1.0f;
    if (!HasBatchColours(object) && !(mat.wHasTexture == 1 && RenderOpts.bTextured)) {
        s.red = SaneChannel(mat.fDiffuse[0]);
        s.green = SaneChannel(mat.fDiffuse[1]);
        s.blue = SaneChannel(mat.fDiffuse[2]);
    }

    Highlight h;
    if (RenderOpts.bSpecular && MaterialHighlight(mat, &h)) {
        // The store's normals point into the model (the light vector s.l
        // with them), so the half-way vector is taken the same way round:
        // between s.l and the view's +Z (away from the eye), turned into
        // model space by the inverse of the rotation that projects.
        const float pc = cosf(View.fPitch), ps = sinf(View.fPitch);
        const float yc = cosf(View.fYaw), ys = sinf(View.fYaw);
        const float ex = pc * ys, ey = ps, ez = pc * yc;
        const float hx = s.lx + ex, hy = s.ly + ey, hz = s.lz + ez;
        const float hl = sqrtf(hx * hx + hy * hy + hz * hz);
        // Light and eye opposite each other: no side can show a highlight
        // (a zero half-way vector faces nothing).
        const float k = hl > 1e-6f ? 1.0f / hl : 0.0f;
        h.hx = hx * k;
        h.hy = hy * k;
        h.hz = hz * k;
        for (int v = first; v < last; ++v) {
            const int pt = pointOf ? int(pointOf[v]) : v;
            const float *n = normals + 3 * pt;
            const uint32_t diffuse =
                Shade<float, uint32_t>(obj.pColours ? Coloured(s, obj.pColours[pt]) : s, n[0], n[1], n[2]);
            const float lit = n[0] * s.lx + n[1] * s.ly + n[2] * s.lz;
            const float facing = n[0] * h.hx + n[1] * h.hy + n[2] * h.hz;
            // Only the lit side shines, fading out over the last stretch
            // before the shadow side so that a broad highlight has no hard
            // edge there; NaN normals fail both tests.
            float f = 0.0f;
            if (lit > 0.0f && facing > 0.0f)
                f = exp2f(h.exponent * log2f(facing > 1.0f ? 1.0f : facing)) * fminf(1.0f, 4.0f * lit);
            // The highlight goes to the library's specular channel, which
            // adds it after texturing: on a textured surface it then shows
            // above the texel's colour instead of only scaling it.
            out[v].dwColour = diffuse;
            out[v].dwSpecular =
                HighlightChannel(f * h.red) << 16 | HighlightChannel(f * h.green) << 8 | HighlightChannel(f * h.blue);
        }
        return;
    }

    int v = first;
    if (pointOf) {
        for (; v < last; ++v) {
            const size_t pt = pointOf[v];
            const float *n = normals + 3 * pt;
            out[v].dwColour =
                Shade<float, uint32_t>(obj.pColours ? Coloured(s, obj.pColours[pt]) : s, n[0], n[1], n[2]);
            out[v].dwSpecular = 0;
        }
        return;
    }
    if (obj.pColours) {
        // Vertex colours are lit as material colours are: the colour times
        // the light, times the material's colour where the vertices carry it.
        for (; v < last; ++v) {
            const float *n = normals + 3 * v;
            out[v].dwColour = Shade<float, uint32_t>(Coloured(s, obj.pColours[v]), n[0], n[1], n[2]);
            out[v].dwSpecular = 0;
        }
        return;
    }
    for (; v + 4 <= last; v += 4) {
        const float *n = normals + 3 * v;
        Float4 nx = {n[0], n[3], n[6], n[9]}, ny = {n[1], n[4], n[7], n[10]}, nz = {n[2], n[5], n[8], n[11]};
        const Int4 colour = Shade<Float4, Int4>(s, nx, ny, nz);
        for (int i = 0; i < 4; ++i) {
            out[v + i].dwColour = uint32_t(colour[i]);
            out[v + i].dwSpecular = 0;
        }
    }
    for (; v < last; ++v) {
        const float *n = normals + 3 * v;
        out[v].dwColour = Shade<float, uint32_t>(s, n[0], n[1], n[2]);
        out[v].dwSpecular = 0;
    }
}

// Projection and lighting of a frame go to the library's drawing threads in
// ranges of this many vertices of one object. A multiple of 4, so that the
// ranges keep an object's groups of four; and each vertex gets the same
// operations wherever its range starts, so the result is the same bit for
// bit as one pass over each object.
constexpr int VertexRange = 16384;
static_assert(VertexRange % 4 == 0, "ranges keep the groups of four");

// First range of each object, and one past the last range of the model.
int FirstRange[MaxObjects + 1];
// Samples per pixel side of the frame being drawn.
int FrameSamples = 1;

void ProjectAndShadeRange(void *, int range) {
    // The object whose ranges hold this one.
    int object = 0;
    for (int hi = Model.nObjects; object < hi;) {
        const int mid = (object + hi) / 2;
        if (FirstRange[mid + 1] <= range)
            object = mid + 1;
        else
            hi = mid;
    }
    const int first = (range - FirstRange[object]) * VertexRange;
    ProjectVertices(object, first, first + VertexRange, FrameSamples);
    ShadeVertices(object, first, first + VertexRange);
}

void ProjectAndShadeModel() {
    FirstRange[0] = 0;
    for (int i = 0; i < Model.nObjects; ++i) {
        const int n = VertexCount(i) > 0 ? VertexCount(i) : 0;
        FirstRange[i + 1] = FirstRange[i] + (n + VertexRange - 1) / VertexRange;
    }
    zyl_run_tasks(FirstRange[Model.nObjects], ProjectAndShadeRange, nullptr);
}

}  // namespace

void ProjectPoint(Vec3 point, int samples, TriVertex *out) {
    *out = TriVertex{};
    Project(FrameProjection(samples), point.x, point.y, point.z, &out->fScreenX, &out->fScreenY, &out->fInvDepth);
}

void ProjectObjectVertices(int object) { ProjectVertices(object, 0, Model.Objects[object].nVertices, 1); }

void ShadeObjectVertices(int object) { ShadeVertices(object, 0, Model.Objects[object].nVertices); }

void SetupTriContext(void) {
    TriCtx.nParam00 = 0;
    TriCtx.fParam04 = 0.3f;
    TriCtx.fParam08 = 0.7f;
    TriCtx.fParam0C = 0.7f;
    TriCtx.nParam10 = 5;
    TriCtx.nCullMode = RenderOpts.bCullBackfaces;
    TriCtx.dwFlags = (RenderOpts.bTextured ? uint32_t(TF_TEXTURED) : 0u) |
                     (RenderOpts.bGouraud ? uint32_t(TF_GOURAUD) : 0u) |
                     (RenderOpts.bBilinear ? uint32_t(TF_BILINEAR) : 0u);
    TriCtx.hTexture = 0;
    TriCtx.nParam24 = 1;
    TriCtx.fBackRed = RenderOpts.fBackground[0];
    TriCtx.fBackGreen = RenderOpts.fBackground[1];
    TriCtx.fBackBlue = RenderOpts.fBackground[2];
    TriCtx.nParam34 = 0;
    TriCtx.nParam3C = 0;
    TriCtx.nParam40 = 0;
    TriCtx.nParam44 = 1;
    TriCtx.nOpacity = 255;
    TriCtx.nParam64 = 0;
    TriCtx.nParam68 = 0;
    TriCtx.nFilterMode = RenderOpts.bBilinear ? 2 : 0;
}

int SubmitDrawList(int drawList) {
    const DrawList &list = DrawLists[drawList];
    return zyltri_triangles(&TriCtx, list.nTriangles, list.pIndices, list.pVertices);
}

void DrawModel(void) {
    FrameSamples = BeginSupersampledFrame();
    ProjectAndShadeModel();
    PrepareOverlayFrame(FrameSamples);
    zyltri_startofframe(&TriCtx);
    // A wireframe is the edges alone.
    const int lists = RenderOpts.bWireframe ? 0 : Model.nDrawLists;
    if (lists == 0) SubmitEdges(0, 1);
    for (int d = 0; d < lists; ++d) {
        SubmitEdges(d, lists);
        const int m = DrawLists[d].nMaterial;
        const MaterialRecord &mat = Model.Materials[m];
        SetupTriContext();
        if (d >= Model.nObjects || HasBatchColours(d)) {
            TriCtx.dwFlags |= TF_BATCH_COLOUR;
            TriCtx.dwBatchColour = BatchColour(mat);
        }
        // Two-sided materials face the viewer from both sides.
        if (mat.bTwoSided == 1) TriCtx.nCullMode = 0;
        if (mat.wHasTexture == 1)
            TriCtx.hTexture = Model.hMaterialTexture[m];
        else
            TriCtx.dwFlags &= ~uint32_t(TF_TEXTURED);
        if (mat.fTransparency != 0.0f) {
            TriCtx.dwFlags |= TF_TRANSLUCENT;
            double opacity = 255.0 - double(mat.fTransparency) * 255.0;
            // A damaged file may hold any float; keep the conversion defined.
            if (!(opacity >= -1.0e9 && opacity <= 1.0e9)) opacity = 0.0;
            TriCtx.nOpacity = int(opacity);
        }
        // Shown back faces: the front faces as before, the back ones turned
        // over and red, each face drawn once.
        if (RenderOpts.bBackFaces) TriCtx.nCullMode = 1;
        SubmitDrawList(d);
        if (RenderOpts.bBackFaces) DrawBackFaces(d);
    }
    SubmitOverlay(FrameSamples);
    zyltri_render(&TriCtx);
    EndSupersampledFrame();
}
