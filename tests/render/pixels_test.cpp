// The sample models drawn by the real library into a 640 x 480 32-bit
// memory surface: textures show, translucency blends, culling a closed model
// changes nothing.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "model/model.h"
#include "render/render.h"
#include "render/texture.h"
#include "tests/render/bmp_files.h"
#include "tools/samples/images.h"
#include "tools/samples/writer3ds.h"

#include <QBuffer>
#include <QImage>

namespace {

// Models are loaded into the global Model and DrawLists, drawn through the library into `surface`,
// and judged by the pixels found there. The suite registers GiveSurface, which hands that memory
// out, and FrameDone, which counts finished frames, and then creates a device shared by the
// suite's tests. A test calls Open, adjusts View or RenderOpts and gets a copy of the frame from
// Draw. ScreenBox reads the vertices which that draw projected, and so tells At where to pick
// pixels. The quad tests follow the same path with a generated model and texture files.
constexpr int Width = 640, Height = 480;
// Sized once, 307,200 pixels, and later refilled in place, so the address given to the library
// stays valid from frame to frame.
std::vector<uint32_t> surface(Width *Height);
int framesShown = 0;

int GiveSurface(RenderAddress *address) {
    address->pSurface = surface.data();
    // The pitch is in bytes: 640 * 4 = 2560 from one row to the next. There is no padding, which
    // is why At can step by Width pixels per row.
    address->wPitch = Width * 4;
    address->bBitsPerPixel = 32;
    return 0;
}
int FrameDone() {
    // Draw compares this count before and after DrawModel to see that exactly one frame was
    // finished.
    ++framesShown;
    return 1;
}

// Signed channels, so that Near can subtract them and At can return -1000 for a place off the
// surface.
struct Colour {
    int r, g, b;
};
// The shift binds tighter than the mask, so this is (p >> 16) & 0xFF and so on. The top byte is
// dropped: 0xDEADBEEF becomes 173, 190, 239.
Colour Unpack(uint32_t p) { return Colour{int(p >> 16 & 0xFF), int(p >> 8 & 0xFF), int(p & 0xFF)}; }

// The screen rectangle of one object's vertices after a frame.
struct Box {
    // The edges start inside out, so the first vertex sets all four. For an object without
    // vertices left stays greater than right, and the width checks in the tests then fail.
    float left = 1e30f, top = 1e30f, right = -1e30f, bottom = -1e30f;
    int CentreX() const { return int((left + right) / 2); }
    int CentreY() const { return int((top + bottom) / 2); }
};

class PixelTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // Static because the library is given a pointer to it, which must outlive this function.
        static RenderAddress address;
        zyl_use_address_mode(GiveSurface, &address);
        zyl_use_eor_callback(FrameDone);
        device = zyl_create_screen_device(0, Width, Height, 1, 0);
    }
    static void TearDownTestSuite() { zyl_delete_device(device); }

    void SetUp() override {
        // The device number starts at -1 and a negative one means there is no device. A fatal
        // failure in SetUp keeps the test body from running.
        ASSERT_GE(device, 0);
        // Model is global, so a test that stopped halfway could otherwise leave its objects to the
        // next one.
        FreeModel();
        // Tests change bTextured and bCullBackfaces, so the options are put back here. The last
        // three values are the clear colour: 0.2 * 255 = 51, the blue of Background.
        RenderOpts = RenderOptions{1, 1, 1, 0, {0.0f, 0.0f, 0.2f}};
    }
    void TearDown() override { FreeModel(); }

    // The viewer's opening sequence for one sample (or a file given by its whole path).
    void Open(const char *name) {
        // A leading slash marks a whole path, as used for generated files. Other names are looked
        // up in the samples folder.
        std::string path = name[0] == '/' ? std::string(name) : std::string(KELMAR_SAMPLES_DIR) + "/" + name;
        // The ASSERT macros return without a value, so Open has to stay a void method and cannot
        // hand back a result.
        ASSERT_EQ(SetModelPath(path.c_str()), 1);
        // The view gets the size of the surface, so that projected vertex positions can be read as
        // pixel positions in the frame.
        View.fViewWidth = Width;
        View.fViewHeight = Height;
        Load3DSFile();
        ComputeVertexNormals();
        ComputeModelBounds();
        BuildMeshBuffers();
        SplitMaterialGroups();
        // This step comes last because it binds draw lists to materials by name and applies tiling
        // to the lists' vertices. The lists must therefore be built and split by material before
        // it.
        LoadMaterialTextures();
        ASSERT_GT(Model.nObjects, 0) << path;
    }

    std::vector<uint32_t> Draw() {
        // A pixel the frame leaves untouched keeps this pattern, 173, 190, 239, which no check can
        // take for the background. A match with Background therefore proves that the frame was
        // cleared.
        std::fill(surface.begin(), surface.end(), 0xDEADBEEFu);
        int before = framesShown;
        DrawModel();
        // EXPECT rather than ASSERT, since a method that returns a value cannot use the fatal
        // form.
        EXPECT_EQ(framesShown, before + 1);
        // Returned by value, so a test can keep several frames while later draws overwrite the
        // surface.
        return surface;
    }

    static Colour At(const std::vector<uint32_t> &frame, int x, int y) {
        if (x < 0 || y < 0 || x >= Width || y >= Height) {
            // The failure is recorded and the test goes on without reading outside the vector. The
            // colour returned is so far out of range that Near rejects it against real pixels.
            ADD_FAILURE() << x << "," << y << " is off the surface";
            return Colour{-1000, -1000, -1000};
        }
        // Rows follow each other from the top: x = 10, y = 2 is element 2 * 640 + 10 = 1290.
        return Unpack(frame[size_t(y) * Width + x]);
    }

    Box ScreenBox(int object) {
        Box box;
        const TriVertex *v = DrawLists[object].pVertices;
        for (int k = 0; k < VertexCount(object); ++k) {
            box.left = std::min(box.left, v[k].fScreenX);
            box.right = std::max(box.right, v[k].fScreenX);
            box.top = std::min(box.top, v[k].fScreenY);
            box.bottom = std::max(box.bottom, v[k].fScreenY);
        }
        return box;
    }

    int MaterialNamed(const char *name) {
        for (int m = 0; m < Model.nMaterials; ++m)
            if (strcmp(Model.Materials[m].szName, name) == 0) return m;
        ADD_FAILURE() << "no material " << name;
        // NoMaterial is the slot of the default material, so a caller may still index
        // Model.Materials with the result after this failure.
        return NoMaterial;
    }

    static ScreenDevice device;
};
// Negative until the suite has created a device, which is what SetUp tests for.
ScreenDevice PixelTest::device = -1;

const Colour Background{0, 0, 51};  // 0.2 of full blue

// The tolerance is per channel and inclusive, so 0 asks for exact equality. A negative answer
// means that at least one channel is further off.
bool Near(Colour a, Colour b, int tolerance) {
    return abs(a.r - b.r) <= tolerance && abs(a.g - b.g) <= tolerance && abs(a.b - b.b) <= tolerance;
}
// What a 127/255 opaque layer of `top` over `under` comes to.
Colour Blend(Colour top, Colour under) {
    // The weights 127 and 128 add up to 255, and the division truncates. A channel of 255 over the
    // background's blue 51 gives (255 * 127 + 51 * 128) / 255 = 152.
    auto mix = [](int t, int u) { return (t * 127 + u * 128) / 255; };
    return Colour{mix(top.r, under.r), mix(top.g, under.g), mix(top.b, under.b)};
}

TEST_F(PixelTest, TexturedCubeShowsItsTexture) {
    Open("cube.3ds");
    // Checked first, so that a texture which failed to load is reported as such and not as missing
    // squares.
    ASSERT_EQ(Model.Materials[MaterialNamed("CubeSkin")].wHasTexture, 1);
    View.fPitch = 0.5f;
    View.fYaw = 0.6f;

    // The texture: dark and light squares inside a red border.
    auto count = [](const std::vector<uint32_t> &frame) {
        int red = 0, light = 0, dark = 0;
        for (uint32_t p : frame) {
            Colour c = Unpack(p);
            bool neutral = abs(c.r - c.g) < 12 && abs(c.g - c.b) < 12;
            // Lighting darkens the border but keeps the proportions of its channels, so red is
            // judged by ratio: 120, 20, 20 counts because 20 is below 120 / 4 = 30.
            if (c.r > 80 && c.g < c.r / 4 && c.b < c.r / 4) ++red;
            // Greys from 60 to 120 count neither as light nor as dark, which leaves out texels
            // mixed where squares meet. The background is not neutral, as its blue is 51 above its
            // green.
            if (neutral && c.r > 120) ++light;
            if (neutral && c.r > 8 && c.r < 60) ++dark;
        }
        return std::vector<int>{red, light, dark};
    };
    std::vector<uint32_t> frame = Draw();
    // The cube does not reach this corner, so the pixel shows the plain clear colour.
    EXPECT_TRUE(Near(At(frame, 0, 0), Background, 0));
    std::vector<int> textured = count(frame);
    EXPECT_GT(textured[0], 500) << "red border";
    EXPECT_GT(textured[1], 2000) << "light squares";
    EXPECT_GT(textured[2], 2000) << "dark squares";

    // The option takes effect at the next draw without reloading the model. With the texture off
    // nothing else in the scene may look red.
    RenderOpts.bTextured = 0;
    EXPECT_EQ(count(Draw())[0], 0) << "no texture, no border";
}

TEST_F(PixelTest, EachMaterialOfOneObjectShowsItsColour) {
    Open("three.3ds");
    // One object with three materials: the colours can only appear if its faces were divided into
    // groups and each group was drawn with its own material.
    ASSERT_EQ(Model.nObjects, 1);
    View.fPitch = 0.5f;
    View.fYaw = 0.6f;
    int red = 0, green = 0, blue = 0;
    for (uint32_t p : Draw()) {
        Colour c = Unpack(p);
        red += c.r > 60 && c.g == 0 && c.b == 0;
        green += c.g > 60 && c.r == 0 && c.b == 0;
        // The limit of 60 keeps the background out of the count, since its blue is 51 and its
        // other channels are 0.
        blue += c.b > 60 && c.r == 0 && c.g == 0;
    }
    EXPECT_GT(red, 2000);
    EXPECT_GT(green, 2000);
    EXPECT_GT(blue, 2000);
}

TEST_F(PixelTest, ClosedCubeLooksTheSameCulledOrNot) {
    Open("cube.3ds");
    View.fPitch = 0.5f;
    View.fYaw = 0.6f;
    std::vector<uint32_t> both = Draw();
    // In a closed model the faces turned away lie behind the ones in front, so leaving them out
    // must not change a single pixel.
    RenderOpts.bCullBackfaces = 1;
    std::vector<uint32_t> culled = Draw();
    int covered = 0, differ = 0;
    for (size_t i = 0; i < both.size(); ++i) {
        // Guards against two empty frames, which would also be equal.
        covered += !Near(Unpack(both[i]), Background, 0);
        differ += both[i] != culled[i];
    }
    EXPECT_GT(covered, 10000);
    EXPECT_EQ(differ, 0);
}

TEST_F(PixelTest, GlassBlendsWithWhatIsBehindIt) {
    Open("glass.3ds");
    ASSERT_EQ(Model.nObjects, 2);
    const int glass = MaterialNamed("Glass");
    // The test counts on the order in the file: object 0 is the pane and object 1 the block behind
    // it.
    ASSERT_EQ(DrawLists[0].nMaterial, glass);
    ASSERT_NEAR(Model.Materials[glass].fTransparency, 0.5f, 1e-6);
    // The pane is a thin box: culled, one layer of glass lies over what is behind.
    RenderOpts.bCullBackfaces = 1;

    // Three frames follow from the same view: with the glass, with the pane made opaque, and
    // without the pane. The blend expected in the first is worked out from the other two.
    std::vector<uint32_t> seen = Draw();
    Box pane = ScreenBox(0), block = ScreenBox(1);
    // The pane must stick out more than 20 pixels to the right of the block, so that a point
    // halfway between the two right edges has nothing but background behind it. With edges at 400
    // and 440 that point is x = 420.
    ASSERT_GT(pane.right, block.right + 20);
    // A point of the pane in front of the background, and one in front of the block.
    const int overBackgroundX = int((block.right + pane.right) / 2), overBlockX = block.CentreX();
    const int y = pane.CentreY();

    // The transparency is read at drawing time, so the next frame shows the lit colour of the pane
    // itself.
    Model.Materials[glass].fTransparency = 0;
    std::vector<uint32_t> opaque = Draw();
    // With no triangles the pane is not drawn, while the rest of the model and the view stay as
    // they were.
    DrawLists[0].nTriangles = 0;
    std::vector<uint32_t> without = Draw();

    EXPECT_TRUE(Near(At(without, overBackgroundX, y), Background, 0));
    Colour paneColour = At(opaque, overBackgroundX, y), stone = At(without, overBlockX, y);
    // If the pane looked like what is behind it, a frame without blending would pass as well. At
    // least one channel has to differ by more than 30.
    ASSERT_FALSE(Near(paneColour, Background, 30));
    ASSERT_FALSE(Near(paneColour, stone, 30));
    Colour overBackground = At(seen, overBackgroundX, y), overBlock = At(seen, overBlockX, y);
    EXPECT_TRUE(Near(overBackground, Blend(paneColour, Background), 4))
        << overBackground.r << "," << overBackground.g << "," << overBackground.b << " pane " << paneColour.r << ","
        << paneColour.g << "," << paneColour.b << " at " << overBackgroundX << "," << y;
    // Taken at the same pixel as the blend it is compared with, because the light on the pane may
    // differ from one place to another.
    Colour paneOverBlock = At(opaque, overBlockX, y);
    EXPECT_TRUE(Near(overBlock, Blend(paneOverBlock, stone), 4))
        << overBlock.r << "," << overBlock.g << "," << overBlock.b;
}

TEST_F(PixelTest, OpacityMapCutsTheLeafOut) {
    Open("leaf.3ds");
    const int skin = MaterialNamed("LeafSkin");
    ASSERT_EQ(Model.Materials[skin].wHasTexture, 1);
    View.fZoomOffset = 150;  // the leaf fills far more than the screen otherwise
    std::vector<uint32_t> frame = Draw();
    Box leaf = ScreenBox(0);
    ASSERT_GT(leaf.right - leaf.left, 100);
    // The whole rectangle must be on the surface, as the points tested below are measured from its
    // edges.
    ASSERT_TRUE(leaf.left >= 0 && leaf.top >= 0 && leaf.right < Width && leaf.bottom < Height);
    // The mask is a white ellipse on black: the region like its corner
    // pixel is cut out, so the leaf (green) shows inside and the background
    // at the four corners of its rectangle.
    auto isLeaf = [](Colour c) { return c.g > c.r + 20 && c.g > c.b + 20; };
    Colour middle = At(frame, leaf.CentreX(), leaf.CentreY());
    EXPECT_TRUE(isLeaf(middle)) << middle.r << "," << middle.g << "," << middle.b;
    // An ellipse touching all four edges leaves this point outside: 8% in from two edges is 0.84
    // from the centre on both axes, and 0.84 * 0.84 * 2 = 1.41 is more than 1.
    const float inset = 0.08f;
    const float w = leaf.right - leaf.left, h = leaf.bottom - leaf.top;
    const int corners[4][2] = {{int(leaf.left + inset * w), int(leaf.top + inset * h)},
                               {int(leaf.right - inset * w), int(leaf.top + inset * h)},
                               {int(leaf.left + inset * w), int(leaf.bottom - inset * h)},
                               {int(leaf.right - inset * w), int(leaf.bottom - inset * h)}};
    for (const auto &corner : corners) {
        Colour c = At(frame, corner[0], corner[1]);
        EXPECT_TRUE(Near(c, Background, 2)) << corner[0] << "," << corner[1] << ": " << c.r << "," << c.g << "," << c.b;
    }
}

// DrawModel projects and lights the vertices in ranges on the library's
// drawing threads: every vertex comes out bit for bit as one pass over its
// object gives it (16 objects of 32,761 points: ranges that end inside
// objects and groups of four cut short).
TEST_F(PixelTest, GeometryOnEveryThreadMatchesOnePassPerObject) {
    Open("large.3ds");
    View.fPitch = 0.3f;
    View.fYaw = -1.1f;
    // Fills the vertices by way of the drawing threads; the loop then keeps a copy of them before
    // they are calculated again.
    Draw();
    for (int i = 0; i < Model.nObjects; ++i) {
        const int n = Model.Objects[i].nVertices;
        // Without this, an object that lost its vertices would pass, since comparing zero bytes
        // finds no difference.
        ASSERT_GT(n, 0);
        std::vector<TriVertex> drawn(DrawLists[i].pVertices, DrawLists[i].pVertices + n);
        for (int k = 0; k < n; ++k) {  // what every frame writes
            TriVertex &v = DrawLists[i].pVertices[k];
            // Spoiling the fields first shows that both calls below really write them: a value
            // left over would differ from the drawn copy. The texture coordinates are not spoiled
            // because a frame does not rewrite them.
            v.fScreenX = v.fScreenY = v.fInvDepth = NAN;
            v.dwColour = v.dwSpecular = 0xDEADBEEF;
        }
        ProjectObjectVertices(i);
        ShadeObjectVertices(i);
        // Compares whole vertices as bytes, so even a difference in the last bit counts. 32,761 is
        // 4 * 8190 + 1, so the last group of four in an object holds a single vertex.
        EXPECT_EQ(memcmp(drawn.data(), DrawLists[i].pVertices, sizeof(TriVertex) * n), 0) << "object " << i;
    }
}

// Points 1e20 apart: the model is framed and drawn, its normals are numbers
// and every conversion on the way to the pixels is defined (the sanitizer
// build checks the conversions).
TEST_F(PixelTest, PointsFarApartAreDrawn) {
    TempFolder folder;
    const std::string path = folder / "far.3ds";
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // A main chunk, MDATA, one object: four points, two faces.
    const float points[] = {0, 0, 0, 1e20f, 0, 0, 0, 0, 1e20f, -1e20f, 1e20f, 3};
    // Four numbers to a face: three point indices and a flags word.
    const uint16_t faces[] = {0, 1, 2, 0, 0, 3, 1, 0};
    std::vector<uint8_t> b;
    // Numbers are written low byte first, as the format wants: 0x4D4D goes out as two bytes, and
    // u32 sends its low half before its high half.
    auto u16 = [&](unsigned v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); };
    auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    // A chunk's length includes its 6-byte header and whatever is nested in it. The points take 6
    // + 2 + 48 = 56 bytes, the faces 6 + 2 + 16 = 24 and the mesh 86. The sizes must be known
    // before the first header is written.
    const uint32_t pointBytes = 8 + sizeof points, faceBytes = 8 + sizeof faces, mesh = 6 + pointBytes + faceBytes;
    // The 4 is the name "Far" with its closing zero. That makes 96 bytes for the object, 102 for
    // MDATA and 108 for the whole file.
    const uint32_t object = 6 + 4 + mesh, mdata = 6 + object, main = 6 + mdata;
    u16(0x4D4D), u32(main), u16(0x3D3D), u32(mdata), u16(0x4000), u32(object);
    for (char c : std::string("Far")) b.push_back(uint8_t(c));
    b.push_back(0);
    u16(0x4100), u32(mesh), u16(0x4110), u32(pointBytes), u16(4);
    b.insert(b.end(), (const uint8_t *)points, (const uint8_t *)points + sizeof points);
    u16(0x4120), u32(faceBytes), u16(2);
    b.insert(b.end(), (const uint8_t *)faces, (const uint8_t *)faces + sizeof faces);
    ASSERT_EQ(fwrite(b.data(), 1, b.size(), f), b.size());
    // Closed before Open reads the file, so that the buffered bytes have reached it.
    fclose(f);

    for (int cull = 0; cull < 2; ++cull) {
        RenderOpts.bCullBackfaces = cull;
        Open(path.c_str());
        const MeshObject &o = Model.Objects[0];
        ASSERT_EQ(o.nFaces, 2);
        // Three floats per vertex. The square of 1e20 is 1e40, beyond the largest float of about
        // 3.4e38, so a length worked out in plain floats would overflow on these points.
        for (int k = 0; k < 3 * o.nVertices; ++k) EXPECT_TRUE(std::isfinite(o.pNormals[k])) << k;
        Draw();
        EXPECT_TRUE(std::isfinite(View.fViewDistance));
        FreeModel();
    }
}

// A box whose faces use eight points spread over a list of 60,000 (the
// rest far off, as if from another object) draws exactly what the same
// faces on a list of those eight points draw, in every way of drawing,
// while its vertex buffer holds only the eight.
TEST_F(PixelTest, FacesOnPointsFarApartInAListDrawAsOnACompactList) {
    const float corner[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
    const int box[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                            {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
    const int spread[8] = {0, 7001, 7002, 15000, 31000, 45000, 52000, 59999};
    w3ds::Material red, shiny;
    red.name = "RED";
    shiny.name = "SHINY";
    red.diffuse[1] = red.diffuse[2] = 0;
    shiny.diffuse[0] = 0;
    shiny.shininess = 40;
    shiny.shinStrength = 100;
    auto Build = [&](bool sparse, bool groups) {
        w3ds::Mesh m;
        m.name = "Box";
        for (int k = 0, c = 0; k < (sparse ? 60000 : 8); ++k) {
            const bool used = !sparse || (c < 8 && spread[c] == k);
            const float *p = corner[used ? c : 0];
            if (used)
                m.AddPoint(p[0], p[1], p[2], 0.1f * float(c), 0.2f * float(c % 3)), ++c;
            else
                m.AddPoint(1e4f + float(k), -3e4f, 7.0f);
        }
        for (const auto &f : box)
            m.AddFace(sparse ? spread[f[0]] : f[0], sparse ? spread[f[1]] : f[1], sparse ? spread[f[2]] : f[2]);
        if (groups)
            m.groups = {{"RED", {0, 1, 2, 3, 4, 5}}, {"SHINY", {6, 7, 8, 9, 10, 11}}};
        else
            m.groups = {{"SHINY", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}}};
        return w3ds::BuildFile({m}, {red, shiny});
    };
    struct Way {
        const char *name;
        bool groups;
        void (*set)(RenderOptions &);
    };
    const Way ways[] = {
        {"one material", false, [](RenderOptions &) {}},
        {"two groups, highlights", true, [](RenderOptions &o) { o.bSpecular = 1; }},
        {"edges and back faces", true, [](RenderOptions &o) { o.bEdges = 1, o.bBackFaces = 1; }},
        {"wireframe", false, [](RenderOptions &o) { o.bWireframe = 1; }},
    };
    TempFolder folder;
    for (const Way &way : ways) {
        SCOPED_TRACE(way.name);
        std::vector<uint32_t> frames[2];
        for (int sparse = 0; sparse < 2; ++sparse) {
            const std::string path = folder / (sparse ? "sparse.3ds" : "compact.3ds");
            ASSERT_TRUE(Build(sparse, way.groups).Save(path));
            RenderOpts = RenderOptions{1, 1, 1, 0, {0.0f, 0.0f, 0.2f}};
            way.set(RenderOpts);
            Open(path.c_str());
            ASSERT_EQ(VertexCount(0), 8);
            for (int d = 0; d < Model.nDrawLists; ++d)
                for (int t = 0; t < 3 * DrawLists[d].nTriangles; ++t) ASSERT_LT(DrawLists[d].pIndices[t], 8u);
            View.fPitch = 0.5f;
            View.fYaw = 0.7f;
            frames[sparse] = Draw();
            FreeModel();
        }
        EXPECT_TRUE(frames[0] == frames[1]);
        // Something was drawn.
        EXPECT_GT(std::count_if(frames[0].begin(), frames[0].end(), [&](uint32_t p) { return p != frames[0][0]; }),
                  1000);
    }
}

// Textures of every kind on a square facing the viewer: each shows its
// texels where they belong, and transparent parts show the background.
// The picture: red top left, green top right, blue bottom left, white
// bottom right, as the image is displayed.
uint32_t Quadrants(int x, int y, int w, int h) {
    // The halves split at w / 2 and h / 2: with a width of 50, columns 0 to 24 are left and 25 to
    // 49 right. Row 0 is the top of the image.
    const bool right = x >= w / 2, bottom = y >= h / 2;
    return bottom ? (right ? 0xFFFFFFFFu : 0xFF0000FFu) : (right ? 0xFF00FF00u : 0xFFFF0000u);
}

enum class Seen { Red, Green, Blue, White, Background };

// One texture format or lookup for the quad. `files` runs with the model's folder before the model
// is opened, and `material` must be named "Skin" to match the quad's face group.
struct QuadCase {
    const char *name;
    std::function<void(const std::string &folder)> files;  // writes the texture files
    w3ds::Material material;
    Seen expected[4];  // top left, top right, bottom left, bottom right
};

// GoogleTest finds this by its argument type and prints the case's name in messages instead of the
// raw bytes of the struct.
void PrintTo(const QuadCase &c, std::ostream *os) { *os << c.name; }

w3ds::Material Skin(const char *texture, const char *opacity = "", bool floatAmount = false) {
    w3ds::Material m;
    m.name = "Skin";
    m.textureMap = texture;
    m.opacityMap = opacity;
    m.floatAmount = floatAmount;
    return m;
}

// Encodes the quadrant picture in memory with Qt. The 95 is the quality; JPEG is still lossy, so
// the test sorts colours by broad limits and not by exact values.
std::vector<uint8_t> QtImage(const char *format, int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.setPixel(x, y, Quadrants(x, y, w, h));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 95);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

class QuadTest : public PixelTest, public testing::WithParamInterface<QuadCase> {
protected:
    TempFolder folder;
};

TEST_P(QuadTest, ShowsTheTexels) {
    const QuadCase &c = GetParam();
    // The model sits in a subfolder so that a case can put a folder such as ../textures beside it
    // and still stay within the temporary folder.
    const std::string dir = (folder.path / "model").string();
    std::filesystem::create_directories(dir);
    c.files(dir);
    w3ds::Mesh quad;
    quad.name = "Quad";
    // Upright, facing the viewer; v = 0 is the bottom of the image.
    int a = quad.AddPoint(-50, 0, -50, 0, 0), b = quad.AddPoint(50, 0, -50, 1, 0);
    int d = quad.AddPoint(50, 0, 50, 1, 1), e = quad.AddPoint(-50, 0, 50, 0, 1);
    // Points a and b are the bottom corners, d and e the top ones. Both triangles share the
    // diagonal from a to d and run round in the same direction, so they face the same way.
    quad.AddFace(a, b, d);
    quad.AddFace(a, d, e);
    quad.groups = {{"Skin", {0, 1}}};
    ASSERT_TRUE(w3ds::BuildFile({quad}, {c.material}).Save(dir + "/quad.3ds"));
    Open((dir + "/quad.3ds").c_str());
    ASSERT_EQ(Model.Materials[0].wHasTexture, 1);
    View.fZoomOffset = 100;
    std::vector<uint32_t> frame = Draw();
    Box box = ScreenBox(0);
    ASSERT_GT(box.right - box.left, 60);
    auto seen = [](Colour c) {
        // Tested first because the background would also pass as blue: 51 is more than 2 * 0 + 30.
        if (Near(c, Background, 2)) return Seen::Background;
        if (c.r > 100 && c.g > 100 && c.b > 100) return Seen::White;
        // The main channel must exceed twice the sum of the others by 30, which allows for
        // lighting and JPEG noise: 200, 40, 30 is red, since 200 is more than 170.
        if (c.r > 2 * (c.g + c.b) + 30) return Seen::Red;
        if (c.g > 2 * (c.r + c.b) + 30) return Seen::Green;
        if (c.b > 2 * (c.r + c.g) + 30) return Seen::Blue;
        // Matches none of the expected values, so an unclear colour fails the quadrant.
        return Seen(-1);
    };
    const float w = box.right - box.left, h = box.bottom - box.top;
    // The centres of the quadrants, a quarter of the size in from the edges, well away from the
    // seams where neighbouring colours may mix. The order is that of QuadCase::expected.
    const int spots[4][2] = {{int(box.left + w / 4), int(box.top + h / 4)},
                             {int(box.right - w / 4), int(box.top + h / 4)},
                             {int(box.left + w / 4), int(box.bottom - h / 4)},
                             {int(box.right - w / 4), int(box.bottom - h / 4)}};
    for (int q = 0; q < 4; ++q) {
        Colour got = At(frame, spots[q][0], spots[q][1]);
        EXPECT_EQ(int(seen(got)), int(c.expected[q]))
            << "quadrant " << q << ": " << got.r << "," << got.g << "," << got.b;
    }
}

// The picture's size, file type and place change from case to case, but the quadrants must come
// out the same. Sizes such as 50 x 30 also show that the picture is stretched to the texture
// without shifting the seams.
INSTANTIATE_TEST_SUITE_P(
    Formats, QuadTest,
    testing::Values(QuadCase{"Png",
                             [](const std::string &d) {
                                 WriteBytes(d + "/skin.png", wimg::Png(64, 64, false, [](int x, int y) {
                                                return Quadrants(x, y, 64, 64);
                                            }));
                             },
                             Skin("SKIN.PNG"),
                             {Seen::Red, Seen::Green, Seen::Blue, Seen::White}},
                    QuadCase{"Jpeg",
                             [](const std::string &d) { WriteBytes(d + "/skin.jpg", QtImage("jpeg", 64, 48)); },
                             Skin("SKIN.JPG"),
                             {Seen::Red, Seen::Green, Seen::Blue, Seen::White}},
                    // The alpha of the right half is 0: cut out.
                    QuadCase{"TgaWithAlpha",
                             [](const std::string &d) {
                                 // The texture goes beside the model's folder, so this case also
                                 // covers the search outside it.
                                 std::filesystem::create_directories(d + "/../textures");
                                 WriteBytes(d + "/../textures/skin.tga", wimg::Tga32(60, 40, [](int x, int y) {
                                                uint32_t p = Quadrants(x, y, 60, 40);
                                                return x >= 30 ? p & 0x00FFFFFFu : p;
                                            }));
                             },
                             Skin("SKIN.TGA"),
                             {Seen::Red, Seen::Background, Seen::Blue, Seen::Background}},
                    QuadCase{"SgiRle",
                             [](const std::string &d) {
                                 WriteBytes(d + "/skin.rgb", wimg::Sgi(50, 30, 3, true, [](int x, int y) {
                                                return Quadrants(x, y, 50, 30);
                                            }));
                             },
                             Skin("SKIN.RGB"),
                             {Seen::Red, Seen::Green, Seen::Blue, Seen::White}},
                    // A library-sized bitmap with an opacity map that is black on the
                    // left: the left half, like the map's pixel (1, 1), is cut out.
                    QuadCase{"LibrarySizedWithOpacityMap",
                             [](const std::string &d) {
                                 WriteBytes(d + "/skin.bmp", Bmp24(256, 256, [](int x, int y) {
                                                uint32_t p = Quadrants(x, y, 256, 256);
                                                return Rgb{uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)};
                                            }));
                                 WriteBytes(d + "/mask.bmp", Bmp24(256, 256, [](int x, int) {
                                                return x < 128 ? Rgb{0, 0, 0} : Rgb{255, 255, 255};
                                            }));
                             },
                             Skin("skin.gif", "mask.gif"),
                             {Seen::Background, Seen::Green, Seen::Background, Seen::White}},
                    // The amount given as a float: the name after it is read whole.
                    QuadCase{"FloatAmount",
                             [](const std::string &d) {
                                 WriteBytes(d + "/brickwall.png",
                                            wimg::Png(8, 8, false, [](int x, int y) { return Quadrants(x, y, 8, 8); }));
                             },
                             Skin("brickwall.png", "", true),
                             {Seen::Red, Seen::Green, Seen::Blue, Seen::White}}),
    [](const testing::TestParamInfo<QuadCase> &info) { return std::string(info.param.name); });

TEST_F(PixelTest, FenceIsCutOutAndSeenFromBothSides) {
    Open("fence.3ds");
    ASSERT_EQ(Model.Materials[0].wHasTexture, 1);
    RenderOpts.bCullBackfaces = 1;
    View.fZoomOffset = 60;
    // The second angle looks at the fence from behind, half a turn round less 0.3. Culling is on,
    // so the fence would vanish from one side if its faces were drawn from the front alone.
    for (float yaw : {0.3f, 3.14159265f - 0.3f}) {
        View.fYaw = yaw;
        std::vector<uint32_t> frame = Draw();
        Box box = ScreenBox(0);
        int covered = 0, clear = 0;
        // Between the rails at the fence's middle height: pickets and gaps.
        const int y = int(box.top + (box.bottom - box.top) * 0.5f);
        // The scan stays 2 pixels clear of the ends, and each column adds to one of the two
        // counts. A solid panel would leave `clear` too low, a missing fence `covered`.
        for (int x = int(box.left) + 2; x < int(box.right) - 2; ++x)
            (Near(At(frame, x, y), Background, 2) ? clear : covered) += 1;
        EXPECT_GT(covered, 20) << yaw;
        EXPECT_GT(clear, 20) << yaw;
    }
}

}  // namespace

namespace {

// A box from a modelling program, each side its own smoothing group, shows
// three flat sides with hard edges; the same box without the chunk shows
// today's rounded shading. Colours counted over the box's pixels (no edge
// blending: each pixel is one triangle's).
TEST_F(PixelTest, SmoothingGroupsGiveFlatSidesAndHardEdges) {
    TempFolder folder;
    struct Case {
        bool groups;
        int gouraud;
        bool flat;  // at most three colours, one a side
    } cases[] = {{true, 1, true}, {false, 1, false}, {true, 0, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.groups ? "groups" : "no groups");
        const std::string path = (folder.path / (c.groups ? "grouped.3ds" : "plain.3ds")).string();
        ASSERT_TRUE(w3ds::BuildFile({w3ds::Box("Box", 10, c.groups)}, {}).Save(path));
        Open(path.c_str());
        EXPECT_EQ(Model.Objects[0].bHasSmoothing, c.groups ? 1 : 0);
        RenderOpts.bGouraud = c.gouraud;
        View.fPitch = 0.5f;
        View.fYaw = 0.6f;
        const std::vector<uint32_t> frame = Draw();
        std::map<uint32_t, int> colours;
        for (uint32_t p : frame)
            if (!Near(Unpack(p), Background, 0)) ++colours[p & 0xFFFFFF];
        if (c.flat) {
            EXPECT_EQ(colours.size(), 3u);
            for (auto &entry : colours) EXPECT_GT(entry.second, 5000);  // three whole sides
        } else {
            EXPECT_GT(colours.size(), 30u);  // a gradient across each side
        }
    }
}

}  // namespace

namespace {

// Vertex colours are lit as material colours are: a mesh of red vertices
// on a white material draws as the same mesh in a red material, and each
// part of a mesh of several colours shows its own.
TEST_F(PixelTest, VertexColoursAreLitLikeMaterialColours) {
    auto draw = [&](float r, float g, float b, std::vector<uint32_t> colours) {
        FreeModel();
        ImportedModel model;
        ImportMaterial m;
        m.name = "Paint";
        m.diffuse[0] = r, m.diffuse[1] = g, m.diffuse[2] = b;
        model.materials.push_back(m);
        ImportMesh mesh;
        mesh.material = 0;
        // A bumpy strip facing the viewer, so that the light varies over it.
        for (int k = 0; k <= 8; ++k)
            for (int y = 0; y < 2; ++y)
                mesh.positions.insert(mesh.positions.end(), {(float)k * 10, (float)(k % 2) * 4, (float)y * 20});
        for (uint32_t k = 0; k < 8; ++k) {
            const uint32_t a = 2 * k, b2 = a + 1, c = a + 2, d = a + 3;
            mesh.indices.insert(mesh.indices.end(), {a, c, d, a, d, b2});
        }
        mesh.colours = colours;
        model.meshes.push_back(mesh);
        EXPECT_EQ(StoreImportedModel(model, UpAxis::Z), 1);
        View.fViewWidth = Width;
        View.fViewHeight = Height;
        PrepareGeometry();
        LoadMaterialTextures();
        View.fPitch = 0.3f;
        return Draw();
    };
    const std::vector<uint32_t> red(18, 0xFFFF0000u), none;
    const std::vector<uint32_t> byColour = draw(1, 1, 1, red), byMaterial = draw(1, 0, 0, none);
    EXPECT_TRUE(byColour == byMaterial);
    int lit = 0;
    for (uint32_t p : byColour) lit += (p & 0xFF0000) && !(p & 0x00FF00);
    EXPECT_GT(lit, 10000);
    // Left half blue, right half yellow: both show, each lit.
    std::vector<uint32_t> halves(18);
    for (int k = 0; k < 18; ++k) halves[(size_t)k] = k < 9 ? 0xFF0000FFu : 0xFFFFFF00u;
    const std::vector<uint32_t> frame = draw(1, 1, 1, halves);
    const Box box = ScreenBox(0);
    const Colour left = At(frame, int(box.left) + 10, box.CentreY()),
                 right = At(frame, int(box.right) - 10, box.CentreY());
    EXPECT_TRUE(left.b > 60 && left.r == 0 && left.g == 0) << left.r << "," << left.g << "," << left.b;
    EXPECT_TRUE(right.r > 60 && right.g > 60 && right.b == 0) << right.r << "," << right.g << "," << right.b;
}

}  // namespace

// Highlights on a textured surface: a shiny ball of one dark red texel
// colour gains a highlight above the texture's colour (toward white, with
// green and blue the texture does not have), and nowhere gets darker.
TEST_F(PixelTest, SpecularHighlightShowsAboveTheTexture) {
    TempFolder folder;
    const std::string dir = folder.path.string();
    w3ds::Mesh ball;
    ball.name = "Ball";
    const int nu = 32, nv = 16;
    for (int j = 0; j <= nv; ++j)
        for (int i = 0; i <= nu; ++i) {
            const double th = M_PI * j / nv, ph = 2 * M_PI * i / nu;
            ball.AddPoint(float(40 * sin(th) * cos(ph)), float(40 * sin(th) * sin(ph)), float(40 * cos(th)),
                          float(i) / nu, float(j) / nv);
        }
    ball.groups = {{"Shiny", {}}};
    for (int j = 0; j < nv; ++j)
        for (int i = 0; i < nu; ++i) {
            const int a = j * (nu + 1) + i, b = a + 1, c = a + nu + 1, d = c + 1;
            ball.AddFace(a, c, b);
            ball.AddFace(b, c, d);
        }
    for (size_t f = 0; f < ball.faces.size() / 3; ++f) {
        ball.groups[0].faces.push_back(uint16_t(f));
        ball.smoothing.push_back(1);
    }
    w3ds::Material shiny = Skin("BALL.BMP");
    shiny.name = "Shiny";
    shiny.shininess = 60;
    shiny.shinStrength = 100;
    ASSERT_TRUE(w3ds::SaveBmp24(dir + "/ball.bmp", 64, 64, [](int, int) -> uint32_t { return 0x902010; }));
    ASSERT_TRUE(w3ds::BuildFile({ball}, {shiny}).Save(dir + "/ball.3ds"));
    Open((dir + "/ball.3ds").c_str());
    ASSERT_EQ(Model.Materials[0].wHasTexture, 1);

    RenderOpts.bSpecular = 0;
    const std::vector<uint32_t> plain = Draw();
    RenderOpts.bSpecular = 1;
    const std::vector<uint32_t> lit = Draw();
    int whitish = 0, plainWhitish = 0, darker = 0;
    for (size_t k = 0; k < lit.size(); ++k) {
        const Colour p = Unpack(plain[k]), s = Unpack(lit[k]);
        plainWhitish += p.g > 150 && p.b > 150;
        whitish += s.r > 200 && s.g > 150 && s.b > 150;
        darker += s.r < p.r || s.g < p.g || s.b < p.b;
    }
    EXPECT_EQ(plainWhitish, 0);
    EXPECT_GT(whitish, 20) << "the highlight";
    EXPECT_EQ(darker, 0);
}
