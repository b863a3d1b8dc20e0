// The frame renderer against the recording stand-in of the library: the calls
// of a frame, the context of each DrawList, vertex colours and projection.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "model/model.h"
#include "render/render.h"
#include "render/texture.h"
#include "tests/support/recording_zyl.h"

namespace {

// Taken before any test changes the options.
const RenderOptions InitialOptions = RenderOpts;

template <typename T>
T *Block(size_t count) {
    return static_cast<T *>(calloc(count ? count : 1, sizeof(T)));
}

const float Root3 = sqrtf(3.0f);
const Vec3 TowardsLight{1 / Root3, -1 / Root3, 1 / Root3};  // faces the default light at angles 0

class FrameTest : public testing::Test {
protected:
    void SetUp() override {
        FreeModel();
        ResetRecording();
        RenderOpts = InitialOptions;
        memset(&TriCtx, 0, sizeof TriCtx);
        View.fViewWidth = 640;
        View.fViewHeight = 480;
        View.fViewDistance = 10;
        View.vModelCentre = Vec3{0, 0, 0};
    }
    void TearDown() override { FreeModel(); }

    // A material record; returns its number.
    int AddMaterial(const char *name, Vec3 diffuse, float transparency = 0, TextureHandle texture = 0) {
        int m = Model.nMaterials++;
        MaterialRecord &mat = Model.Materials[m];
        strcpy(mat.szName, name);
        mat.fDiffuse[0] = diffuse.x;
        mat.fDiffuse[1] = diffuse.y;
        mat.fDiffuse[2] = diffuse.z;
        mat.fTransparency = transparency;
        mat.wHasTexture = texture ? 1 : 0;
        Model.hMaterialTexture[m] = texture;
        return m;
    }

    // An object with its own DrawList of one triangle; every point gets `normal`.
    int AddObject(const std::vector<Vec3> &points, Vec3 normal, int material) {
        // Objects first: split-off DrawLists come after all of them.
        EXPECT_EQ(Model.nDrawLists, Model.nObjects);
        int i = Model.nObjects++;
        Model.nDrawLists = Model.nObjects;
        MeshObject &o = Model.Objects[i];
        o.nVertices = int(points.size());
        o.pPoints = Block<float>(points.size() * 3);
        o.pNormals = Block<float>(points.size() * 3);
        o.pMapping = Block<float>(points.size() * 2);
        for (size_t k = 0; k < points.size(); ++k) {
            memcpy(o.pPoints + 3 * k, &points[k], sizeof(Vec3));
            memcpy(o.pNormals + 3 * k, &normal, sizeof(Vec3));
        }
        DrawList &d = DrawLists[i];
        d.pVertices = Block<TriVertex>(points.size());
        d.pIndices = Block<uint32_t>(3);
        d.nTriangles = 1;
        d.nMaterial = material;
        return i;
    }

    // A DrawList appended by a material split of `object`.
    int AddSplitDrawList(int object, int material) {
        int d = Model.nDrawLists++;
        DrawLists[d].pVertices = DrawLists[object].pVertices;
        DrawLists[d].pIndices = Block<uint32_t>(6);
        DrawLists[d].nTriangles = 2;
        DrawLists[d].nMaterial = material;
        return d;
    }

    const TriVertex &Vertex(int object, int k) { return DrawLists[object].pVertices[k]; }
};

TEST_F(FrameTest, WithoutAModelAFrameIsStartThenRender) {
    EXPECT_EQ(InitialOptions.bTextured, 1);
    EXPECT_EQ(InitialOptions.bGouraud, 1);
    EXPECT_EQ(InitialOptions.bBilinear, 1);
    EXPECT_EQ(InitialOptions.bCullBackfaces, 0);
    EXPECT_EQ(InitialOptions.fBackground[0], 0.0f);
    EXPECT_EQ(InitialOptions.fBackground[1], 0.0f);
    EXPECT_EQ(InitialOptions.fBackground[2], 0.2f);

    DrawModel();
    ASSERT_EQ(CallNames(), (std::vector<std::string>{"zyltri_startofframe", "zyltri_render"}));
    // Nothing has filled the context yet: the library sees it all zero.
    const TriContext zero{};
    for (const RecordedCall &call : Rec().calls) {
        EXPECT_EQ(call.contextPointer, &TriCtx);
        EXPECT_EQ(memcmp(&call.context, &zero, sizeof zero), 0);
    }
}

TEST_F(FrameTest, EveryDrawListIsSubmittedBetweenStartAndRender) {
    int plain = AddMaterial("plain", {1, 1, 1});
    int glass = AddMaterial("glass", {1, 1, 1}, 0.5f, 42);
    int a = AddObject({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, TowardsLight, glass);
    int b = AddObject({{0, 0, 1}, {1, 0, 1}, {0, 1, 1}}, TowardsLight, plain);
    int split = AddSplitDrawList(a, plain);

    DrawModel();
    ASSERT_EQ(CallNames(), (std::vector<std::string>{"zyltri_startofframe", "zyltri_triangles", "zyltri_triangles",
                                                     "zyltri_triangles", "zyltri_render"}));
    const int order[] = {a, b, split};
    for (int n = 0; n < 3; ++n) {
        const RecordedCall &call = Rec().calls[size_t(n) + 1];
        EXPECT_EQ(call.contextPointer, &TriCtx);
        EXPECT_EQ(call.count, DrawLists[order[n]].nTriangles);
        EXPECT_EQ(call.indices, DrawLists[order[n]].pIndices);
        EXPECT_EQ(call.vertices, DrawLists[order[n]].pVertices);
    }
    // The context is refilled for each DrawList: the translucent, textured
    // first one leaves nothing behind for the others.
    EXPECT_EQ(Rec().calls[1].context.dwFlags & TF_TRANSLUCENT, uint32_t(TF_TRANSLUCENT));
    EXPECT_EQ(Rec().calls[1].context.hTexture, 42);
    EXPECT_EQ(Rec().calls[2].context.dwFlags & TF_TRANSLUCENT, 0u);
    EXPECT_EQ(Rec().calls[2].context.hTexture, 0);
    EXPECT_EQ(Rec().calls[2].context.nOpacity, 255);
    // Render sees the context as the last DrawList left it, and so does the
    // next frame's start.
    EXPECT_EQ(memcmp(&Rec().calls[4].context, &Rec().calls[3].context, sizeof(TriContext)), 0);
    ResetRecording();
    DrawModel();
    EXPECT_EQ(memcmp(&Rec().calls[0].context, &TriCtx, sizeof(TriContext)), 0);
}

struct ContextCase {
    const char *name;
    RenderOptions options;
    float transparency;
    TextureHandle texture;  // 0: the material has none
    uint32_t flags;
    int opacity;
};

void PrintTo(const ContextCase &c, std::ostream *os) { *os << c.name; }

class ContextTest : public FrameTest, public testing::WithParamInterface<ContextCase> {};

TEST_P(ContextTest, HoldsTheOptionsAndTheMaterial) {
    const ContextCase &c = GetParam();
    RenderOpts = c.options;
    int m = AddMaterial("m", {1, 1, 1}, c.transparency, c.texture);
    AddObject({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, TowardsLight, m);
    // Fields outside the table must keep whatever they held.
    memset(&TriCtx, 0xAB, sizeof TriCtx);
    TriContext untouched = TriCtx;

    DrawModel();
    ASSERT_EQ(Rec().calls.size(), 3u);
    const TriContext &got = Rec().calls[1].context;
    TriContext want = untouched;
    want.nParam00 = 0;
    want.fParam04 = 0.3f;
    want.fParam08 = 0.7f;
    want.fParam0C = 0.7f;
    want.nParam10 = 5;
    want.nCullMode = c.options.bCullBackfaces;
    want.dwFlags = c.flags;
    want.hTexture = c.texture;
    want.nParam24 = 1;
    want.fBackRed = c.options.fBackground[0];
    want.fBackGreen = c.options.fBackground[1];
    want.fBackBlue = c.options.fBackground[2];
    want.nParam34 = want.nParam3C = want.nParam40 = 0;
    want.nParam44 = 1;
    want.nOpacity = c.opacity;
    want.nParam64 = want.nParam68 = 0;
    want.nFilterMode = c.options.bBilinear ? 2 : 0;
    EXPECT_EQ(got.dwFlags, want.dwFlags);
    EXPECT_EQ(got.nOpacity, want.nOpacity);
    EXPECT_EQ(got.hTexture, want.hTexture);
    EXPECT_EQ(memcmp(&got, &want, sizeof want), 0) << "some other field differs";
}

const RenderOptions Defaults = {1, 1, 1, 0, {0, 0, 0.2f}};
const RenderOptions AllOff = {0, 0, 0, 1, {0.25f, 0.5f, 0.75f}};
const RenderOptions FlatTextured = {1, 0, 0, 0, {0, 0, 0.2f}};

INSTANTIATE_TEST_SUITE_P(
    Cases, ContextTest,
    testing::Values(
        // Without a texture the textured flag is cleared and hTexture stays 0.
        ContextCase{"PlainMaterial", Defaults, 0, 0, TF_GOURAUD | TF_BILINEAR, 255},
        ContextCase{"TexturedMaterial", Defaults, 0, 42, TF_TEXTURED | TF_GOURAUD | TF_BILINEAR, 255},
        ContextCase{"TexturedPointSampled", FlatTextured, 0, 42, TF_TEXTURED, 255},
        // With texturing off the handle still goes in, the flag does not.
        ContextCase{"TexturingOff", AllOff, 0, 42, 0, 255},
        ContextCase{"HalfTransparent", Defaults, 0.5f, 0, TF_GOURAUD | TF_BILINEAR | TF_TRANSLUCENT, 127},
        ContextCase{"FullyTransparent", AllOff, 1.0f, 0, TF_TRANSLUCENT, 0},
        ContextCase{"NearlyOpaque", Defaults, 0.01f, 0, TF_GOURAUD | TF_BILINEAR | TF_TRANSLUCENT, 252}),
    [](const testing::TestParamInfo<ContextCase> &info) { return std::string(info.param.name); });

TEST_F(FrameTest, TwoSidedMaterialsAreNeverCulled) {
    int one = AddMaterial("one", {1, 1, 1});
    int two = AddMaterial("two", {1, 1, 1});
    Model.Materials[two].bTwoSided = 1;
    int a = AddObject({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, TowardsLight, one);
    AddObject({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, TowardsLight, two);
    AddSplitDrawList(a, two);
    for (int cull : {1, 0}) {
        ResetRecording();
        RenderOpts.bCullBackfaces = cull;
        DrawModel();
        ASSERT_EQ(Rec().calls.size(), 5u);
        EXPECT_EQ(Rec().calls[1].context.nCullMode, cull);
        EXPECT_EQ(Rec().calls[2].context.nCullMode, 0);
        EXPECT_EQ(Rec().calls[3].context.nCullMode, 0);
    }
}

TEST_F(FrameTest, BackgroundCommandRefillsTheContextAlone) {
    RenderOpts.fBackground[0] = 0.5f;
    RenderOpts.bCullBackfaces = 1;
    SetupTriContext();
    EXPECT_EQ(TriCtx.fBackRed, 0.5f);
    EXPECT_EQ(TriCtx.nCullMode, 1);
    EXPECT_EQ(TriCtx.dwFlags, uint32_t(TF_TEXTURED | TF_GOURAUD | TF_BILINEAR));
    EXPECT_TRUE(Rec().calls.empty());
}

TEST_F(FrameTest, VertexColoursCarryTheMaterialOrOnlyTheLight) {
    LoadMaterialTextures();  // with no materials yet: makes NoMaterial the white default
    // B = 254 for a normal facing the light, so a channel c gives trunc(254 c).
    int textured = AddMaterial("wood", {0.5f, 0.25f, 1.0f}, 0, 42);
    int green = AddMaterial("green", {0, 1, 0});
    int a = AddObject({{0, 0, 0}, {1, 0, 0}}, TowardsLight, textured);
    int b = AddObject({{0, 0, 0}}, TowardsLight, green);
    int white = AddObject({{0, 0, 0}}, TowardsLight, NoMaterial);
    Model.Objects[a].nGroups = 2;  // two materials: its DrawLists share its vertices
    int split = AddSplitDrawList(a, green);
    auto context = [&](int drawList) -> const TriContext & {
        const int order[] = {a, b, white, split};
        for (int n = 0; n < 4; ++n)
            if (order[n] == drawList) return Rec().calls[size_t(n) + 1].context;
        return Rec().calls[0].context;
    };

    DrawModel();
    // Objects of one material: the colour is in the vertices, no batch colour.
    EXPECT_EQ(Vertex(b, 0).dwColour, 0x00FE00u);
    EXPECT_EQ(Vertex(white, 0).dwColour, 0xFEFEFEu);
    EXPECT_EQ(context(b).dwFlags & TF_BATCH_COLOUR, 0u);
    EXPECT_EQ(context(white).dwFlags & TF_BATCH_COLOUR, 0u);
    // Several materials: the vertices carry the light, each DrawList its colour;
    // white while its texture is drawn.
    EXPECT_EQ(Vertex(a, 0).dwColour, 0xFEFEFEu);
    EXPECT_EQ(Vertex(a, 1).dwColour, 0xFEFEFEu);
    EXPECT_EQ(Vertex(a, 0).dwSpecular, 0u);
    EXPECT_EQ(context(a).dwFlags & (TF_BATCH_COLOUR | TF_TEXTURED), uint32_t(TF_BATCH_COLOUR | TF_TEXTURED));
    EXPECT_EQ(context(a).dwBatchColour, 0xFFFFFFu);
    EXPECT_EQ(context(split).dwFlags & (TF_BATCH_COLOUR | TF_TEXTURED), uint32_t(TF_BATCH_COLOUR));
    EXPECT_EQ(context(split).dwBatchColour, 0x00FF00u);

    RenderOpts.bTextured = 0;
    ResetRecording();
    DrawModel();
    // Texturing off: the diffuse colours.
    EXPECT_EQ(Vertex(a, 0).dwColour, 0xFEFEFEu);
    EXPECT_EQ(context(a).dwBatchColour, 0x8040FFu);
    EXPECT_EQ(context(split).dwBatchColour, 0x00FF00u);
    EXPECT_EQ(Vertex(b, 0).dwColour, 0x00FE00u);
    EXPECT_EQ(Vertex(white, 0).dwColour, 0xFEFEFEu);
}

// The view rotation of the projection, in double precision: model -> view.
Vec3 ViewRotate(Vec3 n, double pitch, double yaw) {
    double X = cos(yaw) * n.x - sin(yaw) * n.z, T = sin(yaw) * n.x + cos(yaw) * n.z;
    double Y = cos(pitch) * n.y - sin(pitch) * T, Z = sin(pitch) * n.y + cos(pitch) * T;
    return Vec3{float(X), float(Y), float(Z)};
}
// Its inverse: view -> model.
Vec3 ModelRotate(Vec3 v, double pitch, double yaw) {
    double dy = cos(pitch) * v.y + sin(pitch) * v.z, T = -sin(pitch) * v.y + cos(pitch) * v.z;
    double dx = cos(yaw) * v.x + sin(yaw) * T, dz = -sin(yaw) * v.x + cos(yaw) * T;
    return Vec3{float(dx), float(dy), float(dz)};
}

TEST_F(FrameTest, LightIsFixedToTheViewer) {
    int m = AddMaterial("white", {1, 1, 1});
    // At angles 0 the figures are exact.
    int facing = AddObject({{0, 0, 0}}, TowardsLight, m);
    int away = AddObject({{0, 0, 0}}, Vec3{-TowardsLight.x, -TowardsLight.y, -TowardsLight.z}, m);
    int side = AddObject({{0, 0, 0}}, Vec3{1 / sqrtf(2.0f), 1 / sqrtf(2.0f), 0}, m);  // n.l = 0: B = 127
    DrawModel();
    EXPECT_EQ(Vertex(facing, 0).dwColour, 0xFEFEFEu);
    EXPECT_EQ(Vertex(away, 0).dwColour, 0x000000u);
    EXPECT_EQ(Vertex(side, 0).dwColour, 0x7F7F7Fu);

    // Turned: the normal that the view rotation takes onto the view-space
    // light (1, -1, 1)/sqrt(3) is the lit one, whatever the angles.
    const double angles[][2] = {{0.7, 0}, {0, 0.7}, {-1.2, 2.5}, {3.0, -0.4}};
    for (const auto &pitchYaw : angles) {
        View.fPitch = float(pitchYaw[0]);
        View.fYaw = float(pitchYaw[1]);
        Vec3 n = ModelRotate(TowardsLight, pitchYaw[0], pitchYaw[1]);
        Vec3 check = ViewRotate(n, pitchYaw[0], pitchYaw[1]);
        ASSERT_NEAR(check.x, TowardsLight.x, 1e-5);
        memcpy(Model.Objects[facing].pNormals, &n, sizeof n);
        DrawModel();
        uint32_t lit = Vertex(facing, 0).dwColour & 0xFF;
        EXPECT_GE(lit, 253u) << pitchYaw[0] << " " << pitchYaw[1];
        Vec3 opposite{-n.x, -n.y, -n.z};
        memcpy(Model.Objects[facing].pNormals, &opposite, sizeof n);
        DrawModel();
        EXPECT_LE(Vertex(facing, 0).dwColour & 0xFF, 1u) << pitchYaw[0] << " " << pitchYaw[1];
    }
}

// Highlights: with the switch on, a vertex's specular channel gets the
// material's specular colour (scaled by the shininess strength) times (n.h)^e, h half-way between
// the light and the eye, e = 2^(10 shininess) up to 128; the lit side only.
TEST_F(FrameTest, SpecularHighlightsWhereTheNormalMeetsTheHalfWayVector) {
    // View space (the normals point into the model, as the store's do): the
    // light (1, -1, 1)/sqrt(3) and the eye's direction of view (0, 0, 1).
    const Vec3 half = [] {
        const double x = 1 / sqrt(3.0), y = -1 / sqrt(3.0), z = 1 / sqrt(3.0) + 1;
        const double l = sqrt(x * x + y * y + z * z);
        return Vec3{float(x / l), float(y / l), float(z / l)};
    }();
    const Vec3 away{-TowardsLight.x, -TowardsLight.y, -TowardsLight.z};
    // n.h for the normal facing the light: cos of half the angle between
    // the light and the eye.
    const double lightHalf = (1 / sqrt(3.0)) * half.x - (1 / sqrt(3.0)) * half.y + (1 / sqrt(3.0)) * half.z;
    struct Case {
        const char *name;
        Vec3 normal;  // in view space
        float specular[3], strength, shininess, pitch, yaw;
        double gain;  // expected (n.h)^e: the share of the specular colour added
    } cases[] = {
        {"on the half-way vector", half, {1, 1, 1}, 1, 0.7f, 0, 0, 1},
        {"turned view, on the half-way vector", half, {1, 0.5f, 0}, 1, 0.7f, -0.6f, 2.1f, 1},
        {"facing the light, sharp", TowardsLight, {1, 1, 1}, 1, 0.7f, 0, 0, pow(lightHalf, 128)},
        {"facing the light, broad", TowardsLight, {1, 0, 0}, 1, 0, 0, 0, lightHalf},
        {"half strength", half, {1, 1, 1}, 0.5f, 0.7f, 0, 0, 1},
        {"no strength", half, {1, 1, 1}, 0, 0.7f, 0, 0, 0},
        {"lit from behind", away, {1, 1, 1}, 1, 0, 0, 0, 0},
    };
    int m = AddMaterial("grey", {0.25f, 0.25f, 0.25f});
    int i = AddObject({{0, 0, 0}}, TowardsLight, m);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MaterialRecord &mat = Model.Materials[m];
        memcpy(mat.fSpecular, c.specular, sizeof mat.fSpecular);
        mat.fShinStrength = c.strength;
        mat.fShininess = c.shininess;
        View.fPitch = c.pitch;
        View.fYaw = c.yaw;
        const Vec3 n = ModelRotate(c.normal, c.pitch, c.yaw);
        memcpy(Model.Objects[i].pNormals, &n, sizeof n);
        RenderOpts.bSpecular = 0;
        DrawModel();
        const uint32_t plain = Vertex(i, 0).dwColour;
        RenderOpts.bSpecular = 1;
        DrawModel();
        // The diffuse colour stays; the highlight goes to the specular
        // channel, which the library adds after texturing.
        EXPECT_EQ(Vertex(i, 0).dwColour, plain);
        const uint32_t highlight = Vertex(i, 0).dwSpecular;
        EXPECT_EQ(highlight >> 24, 0u);
        for (int k = 0; k < 3; ++k) {
            const double added = 255.0 * c.specular[k] * c.strength * c.gain;
            EXPECT_NEAR(int(highlight >> (16 - 8 * k) & 0xFF), fmin(added, 255.0), 1.0) << "channel " << k;
        }
    }
}

struct ProjectionCase {
    const char *name;
    float pitch, yaw, zoom, distance;
    Vec3 centre, point;
    float screenX, screenY, invDepth;
};

void PrintTo(const ProjectionCase &c, std::ostream *os) { *os << c.name; }

class ProjectionTest : public FrameTest, public testing::WithParamInterface<ProjectionCase> {};

TEST_P(ProjectionTest, PlacesThePoint) {
    const ProjectionCase &c = GetParam();
    View.fPitch = c.pitch;
    View.fYaw = c.yaw;
    View.fZoomOffset = c.zoom;
    View.fViewDistance = c.distance;
    View.vModelCentre = c.centre;
    int i = AddObject({c.point}, TowardsLight, NoMaterial);
    ProjectObjectVertices(i);
    EXPECT_NEAR(Vertex(i, 0).fScreenX, c.screenX, 1e-3);
    EXPECT_NEAR(Vertex(i, 0).fScreenY, c.screenY, 1e-3);
    EXPECT_FLOAT_EQ(Vertex(i, 0).fInvDepth, c.invDepth);
    EXPECT_TRUE(Rec().calls.empty());
}

const float HalfPi = 1.5707963f;

INSTANTIATE_TEST_SUITE_P(
    Cases, ProjectionTest,
    testing::Values(
        // 640 x 480: the centre is (320, 240); 500 / depth pixels per unit.
        ProjectionCase{"Centre", 0, 0, 0, 10, {0, 0, 0}, {0, 0, 0}, 320, 240, 0.1f},
        ProjectionCase{"RightAndUp", 0, 0, 0, 10, {0, 0, 0}, {1, 2, 0}, 370, 140, 0.1f},
        ProjectionCase{"CentreSubtracted", 0, 0, 0, 10, {5, 5, 5}, {6, 5, 5}, 370, 240, 0.1f},
        ProjectionCase{"ZoomAddsDepth", 0, 0, 10, 10, {0, 0, 0}, {1, 0, 0}, 345, 240, 0.05f},
        ProjectionCase{"FartherIsSmaller", 0, 0, 0, 10, {0, 0, 0}, {1, 0, 10}, 345, 240, 0.05f},
        // Yaw a quarter turn: +z comes to the left, +x goes away.
        ProjectionCase{"YawTurnsZToTheLeft", 0, HalfPi, 0, 10, {0, 0, 0}, {0, 0, 1}, 270, 240, 0.1f},
        ProjectionCase{"YawTurnsXAway", 0, HalfPi, 0, 10, {0, 0, 0}, {10, 0, 0}, 320, 240, 0.05f},
        // Pitch a quarter turn: +y goes away, +z comes down.
        ProjectionCase{"PitchTurnsYAway", HalfPi, 0, 0, 10, {0, 0, 0}, {0, 10, 0}, 320, 240, 0.05f},
        ProjectionCase{"PitchTurnsZDown", HalfPi, 0, 0, 10, {0, 0, 0}, {0, 0, 1}, 320, 290, 0.1f},
        // Depths at or below 0.1 are clamped to 0.1.
        ProjectionCase{"AtTheClamp", 0, 0, 0, 0.1f, {0, 0, 0}, {0, 0, 0}, 320, 240, 10},
        ProjectionCase{"BehindTheEye", 0, 0, 0, 10, {0, 0, 0}, {1, 0, -15}, 5320, 240, 10},
        ProjectionCase{"NoDepthAtAll", 0, 0, 0, 0, {0, 0, 0}, {0, -1, 0}, 320, 5240, 10}),
    [](const testing::TestParamInfo<ProjectionCase> &info) { return std::string(info.param.name); });

TEST_F(FrameTest, LongObjectsGiveTheSameFiguresAsSinglePoints) {
    // Objects are worked through several vertices at a time; every vertex
    // must come out bit for bit as when its point is an object of its own.
    View.fPitch = 0.37f;
    View.fYaw = -2.1f;
    View.fZoomOffset = 3.5f;
    View.vModelCentre = Vec3{0.5f, -1.25f, 2};
    std::vector<Vec3> points, normals;
    for (int k = 0; k < 11; ++k) {
        points.push_back(Vec3{k * 1.7f - 8, 5 - k * 0.9f, k % 3 == 0 ? 60.0f : k * 0.33f});
        float x = sinf(k * 0.7f), y = cosf(k * 1.3f), z = sinf(k * 2.9f) * 0.5f;
        float n = sqrtf(x * x + y * y + z * z);
        normals.push_back(Vec3{x / n, y / n, z / n});
    }
    int m = AddMaterial("m", {0.9f, 0.6f, 0.3f});
    int whole = AddObject(points, normals[0], m);
    memcpy(Model.Objects[whole].pNormals, normals.data(), normals.size() * sizeof(Vec3));
    std::vector<int> single;
    for (size_t k = 0; k < points.size(); ++k) single.push_back(AddObject({points[k]}, normals[k], m));
    DrawModel();
    for (size_t k = 0; k < points.size(); ++k) {
        const TriVertex &a = Vertex(whole, int(k)), &b = Vertex(single[k], 0);
        EXPECT_EQ(memcmp(&a, &b, sizeof a), 0) << "vertex " << k;
    }
    // With these angles the points at z = 60 lie behind the eye.
    EXPECT_FLOAT_EQ(Vertex(whole, 0).fInvDepth, 10.0f);
    EXPECT_FLOAT_EQ(Vertex(whole, 9).fInvDepth, 10.0f);
    EXPECT_LT(Vertex(whole, 1).fInvDepth, 1.0f);
}

TEST_F(FrameTest, ObjectWithoutAVertexBufferIsSkipped) {
    int i = AddObject({{0, 0, 0}}, TowardsLight, NoMaterial);
    free(DrawLists[i].pVertices);
    DrawLists[i].pVertices = nullptr;
    DrawLists[i].nTriangles = 0;
    DrawModel();
    EXPECT_EQ(CallNames().size(), 3u);
}

}  // namespace
