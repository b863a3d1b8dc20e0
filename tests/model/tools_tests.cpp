// The sample models other parts rely on, and kelmar-info's output.
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>

#include "fixture.h"
#include "tools/samples/writergltf.h"

namespace {

using SamplesTest = ModelTest;

// The result is also compared letter for letter with the paths kelmar-info prints, so `name` may
// hold a subfolder, as in "textures/crate.png", but must be spelled as the program reports it.
std::string Sample(const char *name) { return std::string(KELMAR_SAMPLES_DIR) + "/" + name; }

// Width, height and bits per pixel of an uncompressed BMP, or zeros.
struct BmpShape {
    // `compression` starts at -1 because 0 is the BMP value for uncompressed data: a failed read
    // must not look like a good one.
    int width = 0, height = 0, bits = 0, compression = -1;
};
// Reads the 14-byte file header and the 40-byte info header in one go. The fields are filled in
// after both checks pass, so a caller sees either a full shape or the starting values.
BmpShape ReadBmpShape(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    unsigned char h[54] = {};
    in.read((char *)h, sizeof h);
    BmpShape s;
    // A file shorter than 54 bytes sets the stream's fail bit, so a cut header ends here as well
    // as a wrong signature.
    if (!in || h[0] != 'B' || h[1] != 'M') return s;
    // Little-endian: the bytes 00 01 00 00 give 256. The top byte is widened to uint32_t first,
    // since shifting it by 24 as an int could run into the sign bit.
    auto u32 = [&](int at) { return (int)(h[at] | h[at + 1] << 8 | h[at + 2] << 16 | (uint32_t)h[at + 3] << 24); };
    s.width = u32(18);
    s.height = u32(22);
    s.bits = h[28] | h[29] << 8;
    s.compression = u32(30);
    return s;
}

// Lowest z of object `i` in the store's current points, so the answer depends on whether Prepare
// has run. An object with no vertices gives the start value 1e30.
float MinZ(int i) {
    float z = 1e30f;
    for (int k = 0; k < Model.Objects[i].nVertices; ++k) z = std::min(z, Model.Objects[i].pPoints[3 * k + 2]);
    return z;
}
// Counterpart of MinZ: highest z of object `i`, or -1e30 when it has no vertices.
float MaxZ(int i) {
    float z = -1e30f;
    for (int k = 0; k < Model.Objects[i].nVertices; ++k) z = std::max(z, Model.Objects[i].pPoints[3 * k + 2]);
    return z;
}

TEST_F(SamplesTest, CubeIsClosedAndTextured) {
    Load(Sample("cube.3ds"));
    Prepare();
    ASSERT_EQ(Model.nObjects, 1);
    const MeshObject &o = Model.Objects[0];
    // Four vertices for each of the six sides: the sides share corner positions but not vertices,
    // so the edge check below cannot go by vertex number.
    EXPECT_EQ(o.nVertices, 24);
    EXPECT_EQ(o.nFaces, 12);
    EXPECT_EQ(o.bHasMapping, 1);
    EXPECT_STREQ(Model.Materials[0].szTextureMap, "cube.bmp");
    EXPECT_EQ(DrawLists[0].nMaterial, 0);
    // Closed: every edge is shared by exactly two faces, once in each direction.
    std::map<std::pair<int, int>, int> edges;
    // Names a corner by its rounded position, so that vertices lying on the same point get the
    // same key: (1, 2, 3) gives 10203. The keys are distinct as long as the rounded coordinates
    // stay well below 100 in size.
    auto key = [&](int k) {
        const float *p = o.pPoints + 3 * k;
        return (int)lroundf(p[0]) * 10000 + (int)lroundf(p[1]) * 100 + (int)lroundf(p[2]);
    };
    for (int j = 0; j < o.nFaces; ++j) {
        int c[3] = {key(o.pFaces[j].wA), key(o.pFaces[j].wB), key(o.pFaces[j].wC)};
        // The remainder closes the triangle: e = 2 pairs corner 2 with corner 0. The pair keeps
        // its direction, so a->b and b->a are counted apart.
        for (int e = 0; e < 3; ++e) ++edges[{c[e], c[(e + 1) % 3]}];
    }
    // 12 faces with 3 directed edges each. A closed box has 12 outer edges and 6 side diagonals,
    // 18 in all, each run through once in both directions.
    EXPECT_EQ(edges.size(), 36u);
    for (const auto &[edge, uses] : edges) {
        EXPECT_EQ(uses, 1);
        // The neighbour must run along the edge the other way. A missing face or one with reversed
        // winding leaves an edge without its opposite.
        EXPECT_EQ(edges.count({edge.second, edge.first}), 1u);
    }
    BmpShape bmp = ReadBmpShape(Sample("cube.bmp"));
    EXPECT_EQ(bmp.width, 256);
    EXPECT_EQ(bmp.height, 256);
    EXPECT_EQ(bmp.bits, 24);
    EXPECT_EQ(bmp.compression, 0);
}

TEST_F(SamplesTest, ThreeGlassAndLeaf) {
    Load(Sample("three.3ds"));
    Prepare();
    EXPECT_EQ(Model.nObjects, 1);
    // One object in three materials: each material group becomes a draw list of its own, here in
    // the order of the materials.
    EXPECT_EQ(Model.nDrawLists, 3);
    for (int d = 0; d < 3; ++d) EXPECT_EQ(DrawLists[d].nMaterial, d);

    Load(Sample("glass.3ds"));
    Prepare();
    ASSERT_EQ(Model.nMaterials, 2);
    // An exact comparison is fine here, as 0.5 has an exact float value.
    EXPECT_EQ(Model.Materials[0].fTransparency, 0.5f);
    EXPECT_EQ(Model.Materials[1].fTransparency, 0.0f);
    EXPECT_EQ(DrawLists[0].nMaterial, 0);
    EXPECT_LT(MaxZ(0), MinZ(1));  // the pane is nearer to the eye than the block

    Load(Sample("leaf.3ds"));
    Prepare();
    EXPECT_STREQ(Model.Materials[0].szTextureMap, "leaf.bmp");
    EXPECT_EQ(Model.Materials[0].bHasOpacityMap, 1);
    BmpShape leaf = ReadBmpShape(Sample("leaf.bmp")), mask = ReadBmpShape(Sample(Model.Materials[0].szOpacityMap));
    EXPECT_TRUE(leaf.width != 256 || leaf.height != 256);
    // A BMP that could not be read has width 0, which would satisfy the check above and also match
    // a mask that failed the same way. This line rules that out.
    EXPECT_GT(leaf.width, 0);
    EXPECT_EQ(mask.width, leaf.width);
}

TEST_F(SamplesTest, TinyIsEnlargedAndCentredOnItsBox) {
    Load(Sample("tiny.3ds"));
    Prepare();
    EXPECT_EQ(Model.bScaled, 1);
    const float spanX = Model.vBoxMax.x - Model.vBoxMin.x;
    EXPECT_GT(spanX, 0.3f);
    EXPECT_LT(spanX, 1.0f);
    // The view must turn about the middle of the box as it is after enlarging, so both sides of
    // the comparison are taken after Prepare.
    EXPECT_FLOAT_EQ(View.vModelCentre.x, 0.5f * (Model.vBoxMin.x + Model.vBoxMax.x));
    EXPECT_FLOAT_EQ(View.vModelCentre.z, 0.5f * (Model.vBoxMin.z + Model.vBoxMax.z));
}

TEST_F(SamplesTest, LargeHasAMillionFaces) {
    // Prepare is not called: the counts and the empty error text are those the reader leaves
    // behind.
    Load(Sample("large.3ds"));
    EXPECT_GE(Model.nObjects, 16);
    EXPECT_GE(Model.nTotalFaces, 1000000);
    EXPECT_STREQ(Model.szLoadError, "");
}

// Runs kelmar-info; returns its exit status and standard output (with
// standard error after it when `errors` is set).
int RunInfo(const std::string &arguments, std::string *out, bool errors = true) {
    // A program that blocks is ended instead of the test waiting on it.
    std::string command =
        "timeout 10 " + std::string(KELMAR_INFO) + " " + arguments + (errors ? " 2>&1" : " 2>/dev/null");
    // The command goes through the shell, so callers put paths in single quotes, and a path must
    // not contain one itself.
    FILE *p = popen(command.c_str(), "r");
    if (!p) return -1;
    char buffer[4096];
    size_t n;
    // Callers use one string for several runs; without this, text from an earlier run could
    // satisfy a later search.
    out->clear();
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out->append(buffer, n);
    // Waits for the command to end and gives a wait status, not the exit code: an exit with 1 is
    // 256 here on Linux and has to be unpacked below. An end by signal gives -1.
    int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Compares the whole JSON line, so field order, number format and the final newline are fixed too.
// A field added to the output has to be added here.
TEST_F(SamplesTest, InfoPrintsJson) {
    w3ds::Mesh mesh;
    mesh.name = "Box";
    mesh.AddPoint(0, 0, 0, 0, 1);
    mesh.AddPoint(2, 0, 0, 1, 1);
    // The file's z is up and the store's y is up: the height 2 given here as z comes out as the y
    // of "boxMax":[2,2,0].
    mesh.AddPoint(0, 0, 2, 0, 0);
    mesh.AddPoint(2, 0, 2, 1, 0);
    mesh.AddFace(0, 1, 2);
    mesh.AddFace(1, 3, 2);
    // "Gold" has no material in the file, so the second draw list is expected to carry NoMaterial
    // while the group keeps its name.
    mesh.groups = {{"Wood", {0}}, {"Gold", {1}}};
    w3ds::Material wood;
    wood.name = "Wood";
    wood.diffuse[1] = 0;
    // A percentage in the file writer, a fraction in the output: 50 becomes 0.5.
    wood.transparency = 50;
    // A quote and a backslash, the two printable characters JSON requires to be escaped. No such
    // texture exists beside the model, hence "textureFile":null.
    wood.textureMap = "a\"b\\c.bmp";
    w3ds::Writer w = w3ds::BuildFile({mesh}, {wood});
    std::string path = Write("box.3ds", w);
    std::string out;
    // Standard error is dropped so that a stray message cannot break the exact comparison.
    ASSERT_EQ(RunInfo("--json '" + path + "'", &out, false), 0) << out;
    EXPECT_EQ(out, "{\"file\":\"" + path +
                       "\",\"format\":\"3ds\",\"objects\":[{\"name\":\"Box\",\"vertices\":4,\"faces\":2,\"mapping\":"
                       "true,\"smoothingGroups\":false,"
                       "\"groups\":[{\"material\":\"Wood\",\"faces\":1},{\"material\":\"Gold\",\"faces\":1}]}],"
                       "\"materials\":[{\"name\":\"Wood\",\"diffuse\":[1,0,1],\"transparency\":0.5,"
                       "\"texture\":\"a\\\"b\\\\c.bmp\",\"opacity\":\"\",\"textureFile\":null,"
                       "\"opacityFile\":null,\"twoSided\":false,\"uvScale\":[1,1],\"uvOffset\":[0,0]}],"
                       "\"totalVertices\":4,\"totalFaces\":2,\"boxMin\":[0,0,0],\"boxMax\":[2,2,0],"
                       "\"centre\":[1,1,0],\"viewDistance\":3.56605363,\"zoomStep\":0.0713210702,"
                       "\"drawLists\":[{\"triangles\":1,\"material\":0},{\"triangles\":1,\"material\":" +
                       std::to_string(NoMaterial) +
                       "}],\"dropped\":{\"objects\":0,\"faces\":0,\"chunks\":0,\"texturesOverBudget\":0},"
                       "\"notDrawn\":{\"points\":0,\"lines\":0,\"note\":\"\"},\"damaged\":false}\n");
}

// The formats beside 3DS: their name, and what a file holds that is counted
// but not drawn (a glTF's points and lines), in the text and the JSON.
TEST_F(SamplesTest, InfoNamesTheFormatAndWhatIsNotDrawn) {
    wgltf::Writer w;
    // `p` goes into the JSON as the POSITION accessor; the three primitives below share these
    // three vertices.
    const int p = w.Floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
    // The common start of each primitive, cut off just before the mode number that the next
    // statement appends.
    const std::string a = "{\"attributes\":{\"POSITION\":" + std::to_string(p) + "},\"mode\":";
    // glTF modes: 4 is triangles, 0 points, 1 separate lines. Three vertices give 3 points but 1
    // line, because lines take vertices in pairs and the third is left over. The triangle keeps
    // the model drawable, so the status is 0.
    const std::string json = w.Json("\"meshes\":[{\"primitives\":[" + a + "4}," + a + "0}," + a +
                                        "1}]}],"
                                        "\"nodes\":[{\"mesh\":0}]",
                                    w.DataUri());
    const std::string path = Write("lines.gltf", std::vector<uint8_t>(json.begin(), json.end()));
    std::string out;
    ASSERT_EQ(RunInfo("'" + path + "'", &out), 0) << out;
    EXPECT_NE(out.find("  format gltf\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  not drawn: 3 points, 1 lines\n"), std::string::npos) << out;
    ASSERT_EQ(RunInfo("--json '" + path + "'", &out, false), 0) << out;
    EXPECT_NE(out.find("\"format\":\"gltf\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"notDrawn\":{\"points\":3,\"lines\":1,"), std::string::npos) << out;
    ASSERT_EQ(RunInfo("--json '" + Sample("tower.glb") + "'", &out, false), 0) << out;
    EXPECT_NE(out.find("\"format\":\"glb\""), std::string::npos) << out;
}

TEST_F(SamplesTest, InfoReportsReaderFailures) {
    w3ds::Writer w = w3ds::BuildFile({SimpleMesh("A", 3, 1)}, {});
    std::string good = Write("good.3ds", w);
    // Starts like a BMP instead of with the 3DS main chunk id, whose two bytes are both 'M'.
    std::string bad = Write("bad.3ds", std::vector<uint8_t>{'B', 'M', 0, 0, 0, 0, 0, 0});
    std::string out;
    // The bad file comes first on purpose: the run has to go on to the good one, and the status is
    // 1 although one file of the three was read.
    EXPECT_EQ(RunInfo("'" + bad + "' '" + good + "' '" + (dir_ / "none.3ds").string() + "'", &out), 1);
    EXPECT_NE(out.find("I/O Error: This is not a 3DStudio File"), std::string::npos) << out;
    EXPECT_NE(out.find("I/O Error: Can't find " + (dir_ / "none.3ds").string()), std::string::npos) << out;
    EXPECT_NE(out.find("1 objects"), std::string::npos) << out;  // the good file is still shown
}

// Special files given as the model: refused at once, each with its own
// message and status 1, never read and never waited on. The guard ends a
// program that blocks (status 124).
struct SpecialFileCase {
    const char *name;
    // Called from the test body rather than when the suite is set up, because the folder it fills
    // belongs to the running test.
    std::function<std::string(const std::filesystem::path &dir)> make;  // gives the path
    const char *reason;
};
// GoogleTest finds this overload by the argument's type and prints the case name; otherwise it
// would dump the struct's bytes.
void PrintTo(const SpecialFileCase &c, std::ostream *os) { *os << c.name; }

class SpecialFileTest : public ModelTest, public testing::WithParamInterface<SpecialFileCase> {};

TEST_P(SpecialFileTest, RefusedAtOnceWithItsOwnMessage) {
    const SpecialFileCase &c = GetParam();
    const std::string path = c.make(dir_);
    std::string out;
    EXPECT_EQ(RunInfo("--json '" + path + "'", &out, true), 1) << out;
    EXPECT_NE(out.find("I/O Error: Can't open " + path + ": " + c.reason), std::string::npos) << out;
    // In this process too, through the one open step of every program.
    alarm(20);
    // A blocked open would hang this process, where no `timeout` guards it: the alarm's signal
    // ends the process after 20 seconds. The alarm is cancelled right after the call, or it would
    // hit a later test.
    const OpenResult result = OpenModel(path.c_str(), GeometryOnly());
    alarm(0);
    EXPECT_FALSE(result.ok);
    // The bare text, compared in full; the "I/O Error: " in front of it is what kelmar-info's
    // output adds.
    EXPECT_EQ(result.text, "Can't open " + path + ": " + c.reason);
}

// Opening a FIFO for reading normally waits until something opens it for writing, which is the
// hang these cases look for. EXPECT is used since ASSERT cannot stand in a function that returns a
// value.
std::string MakeFifo(const std::filesystem::path &dir) {
    const std::string path = (dir / "pipe.3ds").string();
    EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
    return path;
}

INSTANTIATE_TEST_SUITE_P(
    Files, SpecialFileTest,
    testing::Values(SpecialFileCase{"Fifo", MakeFifo, "Is a FIFO (named pipe)"},
                    SpecialFileCase{"LinkToAFifo",
                                    [](const std::filesystem::path &dir) {
                                        // The message must be that of the link's target, so the
                                        // check has to follow links.
                                        std::filesystem::create_symlink(MakeFifo(dir), dir / "link.3ds");
                                        return (dir / "link.3ds").string();
                                    },
                                    "Is a FIFO (named pipe)"},
                    SpecialFileCase{"Folder",
                                    [](const std::filesystem::path &dir) {
                                        std::filesystem::create_directory(dir / "folder.3ds");
                                        return (dir / "folder.3ds").string();
                                    },
                                    "Is a directory"},
                    SpecialFileCase{"Device",
                                    [](const std::filesystem::path &dir) {
                                        // Reading /dev/zero has no end, so a reader that waits for
                                        // the end of the file would not return.
                                        std::filesystem::create_symlink("/dev/zero", dir / "zero.3ds");
                                        return (dir / "zero.3ds").string();
                                    },
                                    "Is a device"},
                    SpecialFileCase{"LinkLoop",
                                    [](const std::filesystem::path &dir) {
                                        // A link may be made before its target exists, so the
                                        // first one points at nothing until the second closes the
                                        // loop.
                                        std::filesystem::create_symlink(dir / "b.3ds", dir / "a.3ds");
                                        std::filesystem::create_symlink(dir / "a.3ds", dir / "b.3ds");
                                        return (dir / "a.3ds").string();
                                    },
                                    "Too many levels of symbolic links"}),
    [](const testing::TestParamInfo<SpecialFileCase> &info) { return std::string(info.param.name); });

// Well-formed models that must keep all their geometry, whatever their
// names, their mapping or the length of their path: read by kelmar-info,
// every object and face is there.
struct WholeModelCase {
    const char *name;
    // Writes the model, returns its path and sets the two counts that the output must show. Both
    // pointers must be valid.
    std::function<std::string(const std::filesystem::path &dir, int *objects, int *faces)> make;
};
void PrintTo(const WholeModelCase &c, std::ostream *os) { *os << c.name; }

class WholeModelTest : public ModelTest, public testing::WithParamInterface<WholeModelCase> {};

TEST_P(WholeModelTest, KeepsEveryObjectAndFace) {
    int objects = 0, faces = 0;
    const std::string path = GetParam().make(dir_, &objects, &faces);
    std::string out;
    ASSERT_EQ(RunInfo("'" + path + "'", &out), 0) << out;
    // The two leading spaces belong to the search: without them "3 objects" would also be found in
    // "13 objects".
    EXPECT_NE(out.find("  " + std::to_string(objects) + " objects, 0 materials"), std::string::npos) << out;
    EXPECT_NE(out.find(std::to_string(faces) + " faces\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("damaged"), std::string::npos) << out;
}

// Saves and hands back the path in one expression for the case lambdas. The folder must exist
// already, and a failed save is reported here but the path is still returned.
std::string Saved(const std::filesystem::path &path, w3ds::Writer w) {
    EXPECT_TRUE(w.Save(path.string()));
    return path.string();
}

INSTANTIATE_TEST_SUITE_P(
    Files, WholeModelTest,
    testing::Values(WholeModelCase{"LongObjectNames",
                                   [](const std::filesystem::path &dir, int *objects, int *faces) {
                                       *objects = 3, *faces = 6;
                                       return Saved(dir / "names.3ds",
                                                    w3ds::BuildFile({SimpleMesh(std::string(20, 'a'), 3, 2),
                                                                     SimpleMesh(std::string(64, 'b'), 3, 2),
                                                                     SimpleMesh(std::string(1000, 'c'), 3, 2)},
                                                                    {}));
                                   }},
                    WholeModelCase{"MappingShorterThanThePoints",
                                   [](const std::filesystem::path &dir, int *objects, int *faces) {
                                       *objects = 1, *faces = 3;
                                       w3ds::Mesh mesh = SimpleMesh("Short", 5, 3);
                                       // Two u,v pairs, so three of the five points have no
                                       // mapping of their own; the faces using them must still be
                                       // kept.
                                       mesh.mapping = {0, 0, 1, 0};  // two of five points
                                       return Saved(dir / "mapping.3ds", w3ds::BuildFile({mesh}, {}));
                                   }},
                    WholeModelCase{"PathOf1000Characters",
                                   [](const std::filesystem::path &dir, int *objects, int *faces) {
                                       *objects = 1, *faces = 2;
                                       // Each step adds 101 characters, a slash and 100 letters,
                                       // as one folder name that long would exceed the usual
                                       // 255-byte limit. From a folder of 30 characters, ten steps
                                       // lead to 1040.
                                       std::filesystem::path folder = dir;
                                       while (folder.string().size() < 1000) folder /= std::string(100, 'd');
                                       std::filesystem::create_directories(folder);
                                       return Saved(folder / "deep.3ds", w3ds::BuildFile({SimpleMesh("D", 3, 2)}, {}));
                                   }}),
    [](const testing::TestParamInfo<WholeModelCase> &info) { return std::string(info.param.name); });

TEST_F(SamplesTest, InfoJsonKeepsUtf8AndEscapesOtherBytes) {
    w3ds::Material m;
    m.name = "Wood";
    m.textureMap = "mod\xc3\xa8le.bmp";  // UTF-8
    m.opacityMap = "mod\xe8le.bmp";      // Latin-1: no UTF-8
    w3ds::Writer w = w3ds::BuildFile({SimpleMesh("A", 3, 1)}, {m});
    const std::string path = Write("mod\xc3\xa8le.3ds", w);
    std::string out;
    ASSERT_EQ(RunInfo("--json '" + path + "'", &out, false), 0) << out;
    EXPECT_NE(out.find("\"file\":\"" + path + "\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"texture\":\"mod\xc3\xa8le.bmp\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"opacity\":\"mod\\u00e8le.bmp\""), std::string::npos) << out;
}

TEST_F(SamplesTest, InfoTextShowsNamesEscaped) {
    // Map names are kept as the file has them: a terminal must see none of their bytes raw.
    w3ds::Material m;
    m.name = "Wood";
    // Escape and bell around "]0;t" would set a terminal's title; 7f is the delete character and
    // e9 lies outside ASCII.
    m.textureMap = "\x1b]0;t\x07\x7f\xe9.bmp";
    // The real backslash must be doubled in the output, or a name holding the four characters \x1b
    // could not be told from an escape byte.
    m.opacityMap = "a\\b\x1b[2J";
    w3ds::Writer w = w3ds::BuildFile({SimpleMesh("A", 3, 1)}, {m});
    std::string path = Write("names.3ds", w);
    std::string out;
    ASSERT_EQ(RunInfo("'" + path + "'", &out), 0) << out;
    EXPECT_NE(out.find(R"(texture "\x1b]0;t\x07\x7f\xe9.bmp", opacity "a\\b\x1b[2J")"), std::string::npos) << out;
    // `unsigned char` matters: as a signed char a byte of 0x80 or more would be negative and be
    // reported with a misleading number.
    for (unsigned char c : out) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c <= 0x7E)) << (int)c;
}

// Texture lookup seen from outside: every file kelmar-info opens, traced by
// strace, lies in the folders where textures are looked for, whatever the
// map names say, and the model's folder is listed once however many maps
// are missing.
TEST_F(SamplesTest, TextureLookupOpensNothingOutsideItsFolders) {
    if (system("command -v strace >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
    namespace fs = std::filesystem;
    // The model lies three folders deep so that names with ".." still land inside the test's
    // folder, where the trace check can see them.
    const fs::path parent = dir_ / "a" / "b", model = parent / "model";
    fs::create_directories(model / "Textures");
    fs::create_directories(parent / "textures");
    fs::create_directories(parent / "other");
    const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};  // a start, no image
    // Files placed where the ".." names below would lead, so that following such a name would find
    // something to open.
    for (const fs::path &decoy : {dir_ / "secret.png", dir_ / "a" / "secret.png", parent / "secret.png",
                                  parent / "other" / "wood.png", dir_ / "a" / "textures" / "wood.png"})
        Write(fs::relative(decoy, dir_).string(), png);
    ASSERT_TRUE(
        w3ds::SaveBmp24((parent / "textures" / "found.bmp").string(), 4, 4, [](int, int) { return 0x808080u; }));
    Write("a/b/model/header.png", png);  // a PNG's header and nothing after it: does not decode

    std::vector<w3ds::Material> materials;
    // Upward steps with both kinds of slash, bare dots, absolute paths, a step hidden behind
    // "textures/", and two names that match real files apart from case or extension.
    for (const char *name :
         {"..\\..\\secret.png", "../../secret.png", "../other/wood.png", "..", "...", "/etc/hostname", "C:\\..\\secret",
          "textures/../../secret.png", "FOUND.TGA", "HEADER.PNG"}) {
        w3ds::Material m;
        m.name = "M" + std::to_string(materials.size());
        m.textureMap = name;
        m.opacityMap = name;
        materials.push_back(m);
    }
    // With 30 missing maps, a lookup that listed the folder for each map would show up clearly in
    // the count below.
    for (int k = 0; k < 30; ++k) {
        w3ds::Material m;
        m.name = "Missing" + std::to_string(k);
        m.textureMap = "miss" + std::to_string(k) + ".tga";
        materials.push_back(m);
    }
    w3ds::Writer w = w3ds::BuildFile({SimpleMesh("A", 3, 1)}, materials);
    const std::string path = Write("a/b/model/x.3ds", w);
    const std::string trace = (dir_ / "trace.txt").string();
    std::string out;
    ASSERT_EQ(RunInfo("--textures '" + path + "'", &out), 0);  // warm up: the same output without the tracer
    // The leak checker of a sanitizer build cannot run under a tracer.
    const std::string command = "ASAN_OPTIONS=detect_leaks=0 strace -f -qq -e trace=open,openat,openat2 -o '" + trace +
                                "' " + std::string(KELMAR_INFO) + " --textures '" + path + "' >/dev/null 2>&1";
    // strace passes on the status of the program it runs, so 0 stands for both having succeeded.
    ASSERT_EQ(system(command.c_str()), 0);

    std::ifstream in(trace);
    std::string line;
    int opened = 0, modelListings = 0;
    // The test folder may be reached through a symbolic link, so traced paths are compared with
    // its resolved and its plain form.
    const std::string root = fs::weakly_canonical(dir_).string();
    while (std::getline(in, line)) {
        size_t q = line.find('"');
        if (q == std::string::npos) continue;
        size_t e = line.find('"', q + 1);
        // The text between the first two quotes is the path of the open call. It is normalised as
        // text alone, so "model/../textures" becomes "textures" without touching the disk.
        fs::path p = fs::path(line.substr(q + 1, e - q - 1)).lexically_normal();
        if (!p.has_filename()) p = p.parent_path();  // "model/.." is "b/": the folder b
        if (p.string().rfind(root, 0) != 0 && p.string().rfind(dir_.string(), 0) != 0) continue;  // libraries, Qt
        ++opened;
        auto inside = [&](const fs::path &folder) {
            const std::string f = folder.lexically_normal().string();
            // The added slash keeps a sibling such as "model2" from counting as inside "model".
            return p.string() == f || p.string().rfind(f + "/", 0) == 0;
        };
        // The parent folder may be opened itself, but not the files in it: "secret.png" there
        // fails the check.
        const bool allowed = p == (dir_ / "trace.txt").lexically_normal() || inside(model) ||
                             inside(parent / "textures") || p == parent.lexically_normal();
        EXPECT_TRUE(allowed) << line;
        // Listing a folder opens it with O_DIRECTORY, which tells a listing from other opens.
        if (p == model.lexically_normal() && line.find("O_DIRECTORY") != std::string::npos) ++modelListings;
    }
    // Guards the loop above: with an empty trace it would have checked nothing.
    EXPECT_GT(opened, 2);
    EXPECT_EQ(modelListings, 1);
    ASSERT_EQ(RunInfo("--textures '" + path + "'", &out, false), 0);
    // FOUND.TGA is met by found.bmp, with another case and extension. The reported path keeps its
    // "..", so it must not be normalised here.
    EXPECT_NE(out.find("texture \"FOUND.TGA\" from " + (parent / "model" / ".." / "textures" / "found.bmp").string()),
              std::string::npos)
        << out;
    // The file exists and has the right signature, but a texture that does not decode is reported
    // like a missing one.
    EXPECT_NE(out.find("texture \"HEADER.PNG\" not found"), std::string::npos) << out;
}

TEST_F(SamplesTest, InfoNamesTheTextureFileOfEverySample) {
    const struct {
        const char *model;
        std::vector<std::string> files;  // "textureFile" and "opacityFile" values, in order
    } samples[] = {
        {"cube.3ds", {"cube.bmp"}},
        {"crate.3ds", {"textures/crate.png"}},
        {"fence.3ds", {"fence.tga"}},
        {"leaf.3ds", {"leaf.bmp", "leafmask.bmp"}},
    };
    for (const auto &sample : samples) {
        std::string out;
        ASSERT_EQ(RunInfo("--json '" + Sample(sample.model) + "'", &out, false), 0) << sample.model;
        std::vector<std::string> named;
        // The opening quote is part of the key, so a null value is passed over. All texture files
        // are collected before the opacity files, hence leaf.bmp before leafmask.bmp.
        for (const char *key : {"\"textureFile\":\"", "\"opacityFile\":\""})
            for (size_t at = out.find(key); at != std::string::npos; at = out.find(key, at + 1)) {
                size_t start = at + strlen(key);
                named.push_back(out.substr(start, out.find('"', start) - start));
            }
        // Must stop the test on a mismatch, as the loop below indexes both lists with one counter.
        ASSERT_EQ(named.size(), sample.files.size()) << out;
        for (size_t k = 0; k < named.size(); ++k) EXPECT_EQ(named[k], Sample(sample.files[k].c_str())) << out;
    }
}

}  // namespace
