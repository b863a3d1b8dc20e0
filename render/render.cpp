// The frame renderer. Every frame rewrites the vertex buffers in place and
// refills the one context; nothing is allocated here.
#include "render/render.h"

#include <math.h>

#include "model/model.h"

RenderOptions RenderOpts = {1, 1, 1, 0, {0.0f, 0.0f, 0.2f}};
TriContext TriCtx;

namespace {

// The hardware's fixed projection scale and nearest depth.
constexpr float ProjectionScale = 500.0f;
constexpr float NearestDepth = 0.1f;

// Keeps a colour multiplier from a damaged file within what a float to int
// conversion can hold; ordinary colours pass unchanged.
float SaneChannel(float value) {
    return (value >= -1.0e6f && value <= 1.0e6f) ? value : 0.0f;
}

}  // namespace

void ProjectObjectVertices(int object) {
    const MeshObject &obj = Model.Objects[object];
    const int count = obj.nVertices;
    TriVertex *__restrict out = DrawLists[object].pVertices;
    // An object whose buffers could not be built has no vertex buffer.
    if (count <= 0 || !out) return;
    const float *__restrict points = obj.pPoints;

    const float cp = cosf(View.fPitch), sp = sinf(View.fPitch);
    const float cy = cosf(View.fYaw), sy = sinf(View.fYaw);
    const float centreX = View.vModelCentre.x, centreY = View.vModelCentre.y, centreZ = View.vModelCentre.z;
    const float zoom = View.fZoomOffset, distance = View.fViewDistance;
    const float halfWidth = View.fViewWidth * 0.5f, halfHeight = View.fViewHeight * 0.5f;

    for (int k = 0; k < count; ++k) {
        const float dx = points[3 * k] - centreX;
        const float dy = points[3 * k + 1] - centreY;
        const float dz = points[3 * k + 2] - centreZ;
        const float X = cy * dx - sy * dz;
        const float T = sy * dx + cy * dz;
        const float Y = cp * dy - sp * T;
        float Z = sp * dy + cp * T + zoom + distance;
        // Written this way round so that a NaN depth is clamped as well.
        if (!(Z > NearestDepth)) Z = NearestDepth;
        const float w = 1.0f / Z;
        out[k].fScreenX = halfWidth + ProjectionScale * w * X;
        out[k].fScreenY = halfHeight - ProjectionScale * w * Y;
        out[k].fInvDepth = w;
    }
}

void ShadeObjectVertices(int object) {
    const MeshObject &obj = Model.Objects[object];
    const int count = obj.nVertices;
    TriVertex *__restrict out = DrawLists[object].pVertices;
    if (count <= 0 || !out) return;
    const float *__restrict normals = obj.pNormals;

    // The light is fixed to the viewer: turn it into model space by the
    // inverse of the view rotation.
    const float Lx = View.vLightDir.x, Ly = View.vLightDir.y, Lz = View.vLightDir.z;
    const float k = sqrtf(Lx * Lx + Ly * Ly + Lz * Lz);
    const float a = -Lx / k, b = Ly / k, c = Lz / k;
    const float cp = cosf(-View.fPitch), sp = sinf(-View.fPitch);
    const float cy = cosf(-View.fYaw), sy = sinf(-View.fYaw);
    const float q = b * cp + c * sp;
    const float ly = c * cp - b * sp;
    const float lx = a * cy - q * sy;
    const float lz = q * cy + a * sy;

    // The object's first DrawList decides the colour of all its vertices.
    const MaterialRecord &mat = Model.Materials[DrawLists[object].nMaterial];
    float red = 1.0f, green = 1.0f, blue = 1.0f;
    if (!(mat.wHasTexture == 1 && RenderOpts.bTextured)) {
        red = SaneChannel(mat.fDiffuse[0]);
        green = SaneChannel(mat.fDiffuse[1]);
        blue = SaneChannel(mat.fDiffuse[2]);
    }

    for (int v = 0; v < count; ++v) {
        const float nx = normals[3 * v], ny = normals[3 * v + 1], nz = normals[3 * v + 2];
        const float B = (nx * lx + ny * ly + nz * lz + 1.0f) * 127.0f;
        const uint32_t r = uint32_t(int(B * red)) & 0xFF;
        const uint32_t g = uint32_t(int(B * green)) & 0xFF;
        const uint32_t bl = uint32_t(int(B * blue)) & 0xFF;
        out[v].dwColour = r << 16 | g << 8 | bl;
        out[v].dwSpecular = 0;
    }
}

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
    for (int i = 0; i < Model.nObjects; ++i) {
        ProjectObjectVertices(i);
        ShadeObjectVertices(i);
    }
    zyltri_startofframe(&TriCtx);
    for (int d = 0; d < Model.nDrawLists; ++d) {
        const int m = DrawLists[d].nMaterial;
        const MaterialRecord &mat = Model.Materials[m];
        SetupTriContext();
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
        SubmitDrawList(d);
    }
    zyltri_render(&TriCtx);
}
