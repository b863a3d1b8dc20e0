// The store: paths, release, and the fixture shared by the model tests.
#include <errno.h>
#include <limits.h>
#include <string.h>
#include <unistd.h>

#include <fstream>

#include "fixture.h"

// The store, the view and the recorders are global, so each test starts by emptying them and then
// gets a temporary folder of its own. TearDown empties the store again and removes the folder.
void ModelTest::SetUp() {
    RecordModelLog();
    FailModelAllocation(-1);
    FreeModel();
    View = ViewState{0, 0, 0, 0, 0, 10.0f, 0, 0, {0, 0, 0}, {-1, 1, -1}, 0, 0, 0, 0};
    ResetRecording();
    char pattern[] = "kelmar-model-XXXXXX";
    std::filesystem::path base = std::filesystem::temp_directory_path() / pattern;
    // mkdtemp writes the folder's real name over the six X's, so it needs a writable buffer. dir_
    // is taken only after the call has succeeded, because a failed ASSERT leaves SetUp here.
    std::string s = base.string();
    ASSERT_NE(mkdtemp(s.data()), nullptr);
    dir_ = s;
}

void ModelTest::TearDown() {
    FreeModel();
    FailModelAllocation(-1);
    RecordModelLog(false);
    // With an error code passed in, a folder that can't be removed raises no filesystem exception
    // and doesn't fail the test.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

std::string ModelTest::Write(const std::string &name, const std::vector<uint8_t> &bytes) {
    std::string path = (dir_ / name).string();
    // The stream is a temporary: it is flushed and closed at the end of this statement, so a
    // reader can open the path as soon as it is returned. Binary mode keeps the bytes as given.
    std::ofstream(path, std::ios::binary).write((const char *)bytes.data(), (std::streamsize)bytes.size());
    return path;
}

// Empties the store, sets the path, then reads. A failed ASSERT here returns from Load only, not
// from the calling test. The outcome of the read isn't checked, so tests of failing reads can use
// Load too and look at nLoadStatus themselves.
void ModelTest::Load(const std::string &path) {
    FreeModel();
    ASSERT_EQ(SetModelPath(path.c_str()), 1);
    Load3DSFile();
}

void ModelTest::Prepare(float width, float height) {
    View.fViewWidth = width;
    View.fViewHeight = height;
    PrepareGeometry();
    BindDrawListMaterials();
}

namespace {

using StoreTest = ModelTest;

TEST_F(StoreTest, PathSetsTheFolder) {
    // The folder ends before the last separator of either kind, so "a/b\\c.3ds" gives "a/b".
    // Without a separator it is ".", and a file in the root keeps the "/" rather than an empty
    // folder.
    struct Case {
        const char *path, *folder;
    } cases[] = {
        {"models/ship/ship.3ds", "models/ship"},
        {"ship.3ds", "."},
        {"models\\ship.3ds", "models"},
        {"a/b\\c.3ds", "a/b"},
        {"/ship.3ds", "/"},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(SetModelPath(c.path), 1) << c.path;
        EXPECT_STREQ(Model.szModelPath, c.path);
        EXPECT_STREQ(Model.szModelFolder, c.folder) << c.path;
    }
    EXPECT_STREQ(Model.szLoadError, "");
}

TEST_F(StoreTest, PathLongerThanTheSystemTakesIsRefusedNotShortened) {
    // A model sits at the path cut to PATH_MAX - 1 characters; it must not be opened instead.
    std::string longName = "/" + std::string(PATH_MAX + 20, 'm');
    // PATH_MAX counts the terminating null, so PATH_MAX - 1 characters is the longest path that
    // fits. Accepting it first also leaves a path in the store, which the refusal below has to
    // clear.
    std::string fits = longName.substr(0, PATH_MAX - 1);
    EXPECT_EQ(SetModelPath(fits.c_str()), 1);

    EXPECT_EQ(SetModelPath(longName.c_str()), 0);
    EXPECT_NE(std::string(Model.szLoadError).find(strerror(ENAMETOOLONG)), std::string::npos);
    EXPECT_STREQ(Model.szModelPath, "");
    EXPECT_STREQ(Model.szModelFolder, "");

    // The reader then has nothing to open and keeps the message.
    Load3DSFile();
    EXPECT_NE(std::string(Model.szLoadError).find(strerror(ENAMETOOLONG)), std::string::npos);
    EXPECT_EQ(Model.nObjects, 0);
    EXPECT_EQ(Model.nLoadStatus, 0);
}

TEST_F(StoreTest, FreeModelReleasesOnceAndResetsTheView) {
    w3ds::Mesh mesh = SimpleMesh("Box", 4, 2);
    // One face per material gives the model a second draw list, so the checks on DrawLists[1]
    // after the release have something to show.
    mesh.groups = {{"Wood", {0}}, {"Iron", {1}}};
    w3ds::Material wood, iron;
    wood.name = "Wood";
    iron.name = "Iron";
    w3ds::Writer w = w3ds::BuildFile({mesh}, {wood, iron});
    Load(w);
    Prepare();
    // The texture is entered by hand. Only material 1 gets a handle, so the recorder must list
    // exactly one delete, 42. The malloc'd buffer is handed to the store and not freed by the
    // test.
    Model.Materials[1].wHasTexture = 1;
    Model.hMaterialTexture[1] = 42;
    Model.TextureBuffers[0] = (unsigned char *)malloc(16);
    Model.nTextureBuffers = 1;
    View.fPitch = View.fYaw = View.fPitchRate = View.fYawRate = View.fZoomOffset = 1.5f;
    const float distance = View.fViewDistance, step = View.fZoomStep;
    const Vec3 centre = View.vModelCentre;

    FreeModel();
    EXPECT_EQ(Rec().deleted, std::vector<TextureHandle>{42});
    FreeModel();  // nothing left to release: no second delete, no double free
    EXPECT_EQ(Rec().deleted, std::vector<TextureHandle>{42});

    EXPECT_EQ(Model.nObjects, 0);
    EXPECT_EQ(Model.nMaterials, 0);
    EXPECT_EQ(Model.nDrawLists, 0);
    EXPECT_EQ(Model.nTextureBuffers, 0);
    EXPECT_EQ(Model.vBoxMin.x, 0);
    EXPECT_EQ(Model.vBoxMax.z, 0);
    EXPECT_EQ(Model.Objects[0].pPoints, nullptr);
    EXPECT_EQ(DrawLists[1].pIndices, nullptr);
    EXPECT_STREQ(DrawLists[1].szMaterialName, "");
    EXPECT_EQ(Model.Materials[1].wHasTexture, 0);
    // Each of the five was set to 1.5 and none is negative, so a single one left over would make
    // the sum non-zero.
    EXPECT_EQ(View.fPitch + View.fYaw + View.fPitchRate + View.fYawRate + View.fZoomOffset, 0);
    // Kept for the status line and the next view.
    EXPECT_EQ(Model.nTotalVertices, 4);
    EXPECT_EQ(Model.nTotalFaces, 2);
    EXPECT_EQ(View.fViewDistance, distance);
    EXPECT_EQ(View.fZoomStep, step);
    EXPECT_EQ(View.vModelCentre.x, centre.x);
    EXPECT_STREQ(Model.szModelFolder, dir_.string().c_str());
}

TEST_F(StoreTest, SecondModelShowsNoTraceOfTheFirst) {
    // Two meshes and two materials fill slots 0 and 1. The second model has one of each, so slot 0
    // shows whether old fields survive being reused and slot 1 whether unused entries were
    // emptied.
    w3ds::Mesh a = SimpleMesh("First", 3, 1);
    a.groups = {{"Painted", {0}}};
    w3ds::Material painted;
    painted.name = "Painted";
    painted.textureMap = "paint.bmp";
    painted.opacityMap = "mask.bmp";
    w3ds::Writer fa = w3ds::BuildFile({a, a}, {painted, painted});
    Load(Write("a.3ds", fa));
    Prepare();

    // The material has a name chunk and nothing else, so any map name or diffuse colour found in
    // slot 0 afterwards would come from the first model.
    w3ds::Writer fb = FileWith([](w3ds::Writer &w) {
        w3ds::WriteMesh(w, SimpleMesh("Second", 3, 1));         // no groups
        w.Begin(0xAFFF).Begin(0xA000).Str("Bare").End().End();  // no maps, no colours
    });
    Load(Write("b.3ds", fb));
    Prepare();
    EXPECT_EQ(Model.nObjects, 1);
    EXPECT_EQ(Model.Objects[0].nGroups, 0);
    EXPECT_STREQ(DrawLists[0].szMaterialName, "");
    EXPECT_STREQ(Model.Objects[1].szName, "");
    EXPECT_EQ(Model.Materials[0].szTextureMap[0], 0);
    EXPECT_EQ(Model.Materials[0].szOpacityMap[0], 0);
    EXPECT_EQ(Model.Materials[0].bHasOpacityMap, 0);
    EXPECT_EQ(Model.Materials[0].fDiffuse[0], 0);
    EXPECT_STREQ(Model.Materials[1].szName, "");
    EXPECT_EQ(DrawLists[1].pIndices, nullptr);
    EXPECT_EQ(Model.nDrawLists, 1);
}

TEST_F(StoreTest, FailedReadKeepsTheLastTotals) {
    w3ds::Writer w = w3ds::BuildFile({SimpleMesh("Box", 5, 3)}, {});
    Load(Write("good.3ds", w));
    EXPECT_EQ(Model.nLoadStatus, 1);
    // SetModelPath accepts a path with no file behind it, so it is the read that fails. The totals
    // of 5 and 3 survive both that and the FreeModel call inside Load.
    Load((dir_ / "missing.3ds").string());
    EXPECT_EQ(Model.nLoadStatus, 0);
    EXPECT_EQ(Model.nTotalVertices, 5);
    EXPECT_EQ(Model.nTotalFaces, 3);
}

}  // namespace

namespace {

using OpenTest = ModelTest;

// The open step replaces the model whatever happens, and says what happened.
TEST_F(OpenTest, ReplacesTheModelAndReportsTheOutcome) {
    w3ds::Writer good = w3ds::BuildFile({SimpleMesh("Box", 4, 2)}, {});
    const std::string goodPath = Write("box.3ds", good);
    // Forty 'x' bytes under an .stl name: the case expects the 3DS message in spite of the
    // extension.
    const std::string garbage = Write("box.stl", std::vector<uint8_t>(40, 'x'));
    struct Case {
        std::string path;
        bool ok;
        std::string text;
    } cases[] = {
        {goodPath, true, ""},
        {(dir_ / "missing.3ds").string(), false, "Can't find " + (dir_ / "missing.3ds").string()},
        {garbage, false, "This is not a 3DStudio File"},
        {"", false, "No file name given"},
    };
    for (const Case &c : cases) {
        // A model is in the store before every open, and goes either way.
        ASSERT_TRUE(OpenModel(goodPath.c_str(), GeometryOnly()).ok);
        ASSERT_EQ(Model.nObjects, 1);
        const OpenResult r = OpenModel(c.path.c_str(), GeometryOnly());
        EXPECT_EQ(r.ok, c.ok) << c.path;
        EXPECT_EQ(r.text, c.text) << c.path;
        EXPECT_EQ(r.caption, c.ok ? "" : "I/O Error") << c.path;
        EXPECT_EQ(Model.nObjects, c.ok ? 1 : 0) << c.path;
        // A failed open also clears the face total, from 2 to 0, whereas a failed Load keeps it.
        EXPECT_EQ(Model.nTotalFaces, c.ok ? 2 : 0) << c.path;
        EXPECT_EQ(Model.nDrawLists, c.ok ? 1 : 0) << c.path;
        if (c.ok) {
            EXPECT_EQ(r.format, ModelFormat::Max3DS);
            EXPECT_EQ(DrawLists[0].nTriangles, 2);  // prepared
        }
    }
}

}  // namespace
