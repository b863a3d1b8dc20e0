// A 64 x 48 frame of 32-bit pixels drawn by the real library through the
// viewer's own drawing step, for the picture tests of render/: one model
// unit is one pixel at depth z = 0 (no turn, the centre at the origin,
// depth ViewScale there), the light from the upper left, a dark blue
// background, every switch as the viewer starts.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "model/model.h"
#include "render/render.h"

namespace smallframe {

constexpr int Width = 64, Height = 48;
constexpr uint32_t BackColour = 0x102040;
inline std::vector<uint32_t> surface(Width *Height);
inline RenderAddress address;
inline int framesShown = 0;

inline int GiveSurface(RenderAddress *a) {
    a->pSurface = surface.data();
    a->wPitch = Width * 4;
    a->bBitsPerPixel = 32;
    return 0;
}
inline int FrameDone() {
    ++framesShown;
    return 0;
}

// Zeroed room for `count` items, freed with the model.
template <typename T>
T *Block(size_t count) {
    return static_cast<T *>(calloc(count, sizeof(T)));
}

class SmallFrameTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        zyl_use_address_mode(GiveSurface, &address);
        zyl_use_eor_callback(FrameDone);
        UseFrameCallbacks(GiveSurface, &address, FrameDone);
        device = zyl_create_screen_device(0, Width, Height, 1, 0);
    }
    static void TearDownTestSuite() {
        ReleaseSupersampling();
        zyl_delete_device(device);
    }

    void SetUp() override {
        ASSERT_GE(device, 0);
        FreeModel();
        RenderOpts = RenderOptions{1, 0, 1, 0, {0x10 / 255.0f, 0x20 / 255.0f, 0x40 / 255.0f}};
        memset(&View, 0, sizeof View);
        View.fViewWidth = Width;
        View.fViewHeight = Height;
        View.fViewDistance = ViewScale;
        View.vLightDir = Vec3{-1, 1, -1};
    }
    void TearDown() override { FreeModel(); }

    // A new object of `points` points and `triangles` triangles in a new
    // material of diffuse colour `colour` (0xRRGGBB), with its DrawList: all
    // of its room made, zeroed, for the caller to fill; its index.
    static int AddObject(uint32_t colour, int points, int triangles) {
        const int m = Model.nMaterials++;
        MaterialRecord &mat = Model.Materials[m];
        for (int c = 0; c < 3; ++c) mat.fDiffuse[c] = float(colour >> (16 - 8 * c) & 0xFF) / 255.0f;
        const int i = Model.nObjects++;
        Model.nDrawLists = Model.nObjects;
        MeshObject &o = Model.Objects[i];
        o.nVertices = points;
        o.pPoints = Block<float>(3 * size_t(points));
        o.pNormals = Block<float>(3 * size_t(points));
        o.pMapping = Block<float>(2 * size_t(points));
        DrawList &d = DrawLists[i];
        d.pVertices = Block<TriVertex>(size_t(points));
        d.pIndices = Block<uint32_t>(3 * size_t(triangles));
        d.nTriangles = triangles;
        d.nMaterial = m;
        return i;
    }

    static inline ScreenDevice device = -1;
};

}  // namespace smallframe
