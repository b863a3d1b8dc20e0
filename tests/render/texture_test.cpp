// The texture builder on small real bitmaps, with the recording stand-in of
// the library: which file is used for a map name, which way it is turned
// into a texture, and the texels of resampled textures.
#include <gtest/gtest.h>
#include <string.h>
#include <strings.h>

#include <sys/stat.h>
#include <unistd.h>
#include <functional>
#include <set>

#include "image/image.h"
#include "model/model.h"
#include "render/texture.h"
#include "tests/render/bmp_files.h"
#include "tests/support/model_log.h"
#include "tests/support/recording_zyl.h"
#include "tools/samples/images.h"

namespace {

// Small image files are turned into textures, and the outcome is read from Model, DrawLists, the
// recorded library calls and the harness log. TextureTest gives every test a fresh model folder,
// an empty Model and an empty recording; the test then writes files, adds materials by hand and
// calls LoadMaterialTextures, or BuildTextureMap for a single map. The parameterized fixtures
// cover the choice of file for a name and the meaning of the opacity map. Texels are read back
// through TexelAt, whose row 0 is the bottom row of the image.
struct Texel {
    uint8_t r, g, b, a;
};
Texel TexelAt(const unsigned char *texels, int row, int column) {
    // Four bytes to a texel and 256 texels to a row, so row 1, column 2 starts at byte 4 * 258 =
    // 1032.
    const unsigned char *p = texels + 4 * (256 * row + column);
    return Texel{p[0], p[1], p[2], p[3]};
}

class TextureTest : public testing::Test {
protected:
    TempFolder root;
    // The model's folder, inside root so that root can hold decoys.
    struct {
        std::filesystem::path path;
        // Lets tests write folder / "name" and get a string, just as with the TempFolder around
        // it.
        std::string operator/(const std::string &name) const { return (path / name).string(); }
    } folder;

    void SetUp() override {
        folder.path = root.path / "model";
        std::filesystem::create_directory(folder.path);
        FreeModel();
        ResetRecording();
        RecordModelLog();
        ASSERT_LT(folder.path.string().size(), sizeof Model.szModelFolder);
        strcpy(Model.szModelFolder, folder.path.c_str());
    }
    void TearDown() override {
        FreeModel();
        RecordModelLog(false);
    }

    // Appends a material and returns its number, which is also its index in
    // Model.hMaterialTexture. The names are copied unchecked and must fit the record's arrays. The
    // opacity flag is set whenever a map is named, whether or not such a file exists.
    int AddMaterial(const char *name, const char *textureMap, const char *opacityMap = nullptr) {
        int m = Model.nMaterials++;
        MaterialRecord &mat = Model.Materials[m];
        strcpy(mat.szName, name);
        strcpy(mat.szTextureMap, textureMap);
        if (opacityMap) {
            strcpy(mat.szOpacityMap, opacityMap);
            mat.bHasOpacityMap = 1;
        }
        return m;
    }
    void Write(const std::string &name, const std::vector<uint8_t> &bytes) { WriteBytes(folder / name, bytes); }
    // A bitmap of the size that the library converts itself.
    void WriteLibrarySized(const std::string &name) { Write(name, SolidBmp24(256, 256, Rgb{1, 2, 3})); }

    bool LogMentions(const std::string &text) {
        for (const std::string &line : ModelLogLines())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
};

// A map name as a model file gives it, the files on disk and the bitmap that must be picked. A
// null `used` means that the material has to stay untextured.
struct NameCase {
    const char *name;
    const char *mapName;
    std::vector<const char *> files;  // present in the model folder
    const char *used;                 // the file converted, or null for none
    const char *cutName;              // szTextureMap after the run
};

void PrintTo(const NameCase &c, std::ostream *os) { *os << c.name; }

class MapNameTest : public TextureTest, public testing::WithParamInterface<NameCase> {};

TEST_P(MapNameTest, FindsTheBitmap) {
    const NameCase &c = GetParam();
    // Files are created under their exact spelling, since several cases depend on upper and lower
    // case. They are of the size the library converts itself, so the file chosen shows up in the
    // list of conversions.
    for (const char *file : c.files) WriteLibrarySized(file);
    // A decoy beside the model folder: names must not reach outside it.
    WriteLibrarySized("../x.bmp");
    int m = AddMaterial("m", c.mapName);

    LoadMaterialTextures();
    // Loading cuts the stored name at its last dot but keeps its folder part; the folder is
    // ignored when the file is looked up.
    EXPECT_STREQ(Model.Materials[m].szTextureMap, c.cutName);
    if (!c.used) {
        EXPECT_EQ(Model.Materials[m].wHasTexture, 0);
        // No conversion may even be tried, so the decoy outside the model folder was not touched.
        EXPECT_TRUE(Rec().converted.empty());
        return;
    }
    EXPECT_EQ(Model.Materials[m].wHasTexture, 1);
    ASSERT_EQ(Rec().converted.size(), 1u);
    // Compares the full path as spelled on disk, so a wrong choice between two spellings is
    // noticed.
    EXPECT_EQ(Rec().converted[0], folder / c.used);
}

// An exact spelling wins over other letter cases. Without one, the first name in byte order is
// taken: "Wood.bmp" comes before "wood.BMP" because a capital W sorts before a small one. A dot
// counts as the start of an extension only in the last part of the path, so "..\\tex\\x" stays
// whole.
INSTANTIATE_TEST_SUITE_P(
    Cases, MapNameTest,
    testing::Values(NameCase{"ExtensionReplaced", "WOOD.GIF", {"WOOD.bmp"}, "WOOD.bmp", "WOOD"},
                    NameCase{"LastDotOnly", "a.b.c", {"a.b.bmp", "a.bmp"}, "a.b.bmp", "a.b"},
                    NameCase{"NoExtension", "brick", {"brick.bmp"}, "brick.bmp", "brick"},
                    NameCase{"OtherLetterCase", "WOOD.GIF", {"wood.bmp"}, "wood.bmp", "WOOD"},
                    NameCase{"FirstOfSeveralCases", "wood.gif", {"wood.BMP", "Wood.bmp"}, "Wood.bmp", "wood"},
                    NameCase{"ExactNameWins", "Wood.gif", {"wood.bmp", "Wood.bmp"}, "Wood.bmp", "Wood"},
                    NameCase{"WindowsFolderDropped", "..\\..\\x.gif", {"x.bmp"}, "x.bmp", "..\\..\\x"},
                    NameCase{"AbsoluteFolderDropped", "/etc/x.gif", {"x.bmp"}, "x.bmp", "/etc/x"},
                    NameCase{"DotInFolderOnly", "..\\tex\\x", {"x.bmp"}, "x.bmp", "..\\tex\\x"},
                    NameCase{"OutsideOnly", "..\\x.gif", {}, nullptr, "..\\x"},
                    NameCase{"Missing", "stone.tga", {"stones.bmp"}, nullptr, "stone"}),
    [](const testing::TestParamInfo<NameCase> &info) { return std::string(info.param.name); });

TEST_F(TextureTest, EmptyFolderIsTheCurrentFolder) {
    WriteLibrarySized("brick.bmp");
    // Overwrites the folder set by SetUp; the bitmap is then found only if the search goes to the
    // process's current folder.
    Model.szModelFolder[0] = 0;
    AddMaterial("m", "brick.gif");
    char previous[4096];
    ASSERT_TRUE(getcwd(previous, sizeof previous));
    ASSERT_EQ(chdir(folder.path.c_str()), 0);
    LoadMaterialTextures();
    // The previous folder is restored before the results are checked, so a failed check cannot
    // leave later tests in a folder that gets deleted.
    ASSERT_EQ(chdir(previous), 0);
    EXPECT_EQ(Model.Materials[0].wHasTexture, 1);
    ASSERT_EQ(Rec().converted.size(), 1u);
    EXPECT_EQ(Rec().converted[0], "./brick.bmp");
}

TEST_F(TextureTest, ResetsTheDefaultMaterialAndBindsLast) {
    // The default material is spoiled on purpose, to show that loading resets it: white,
    // untextured and opaque.
    MaterialRecord &fallback = Model.Materials[NoMaterial];
    fallback.fDiffuse[0] = fallback.fDiffuse[1] = fallback.fDiffuse[2] = 0.25f;
    fallback.wHasTexture = 1;
    fallback.fTransparency = 0.5f;
    WriteLibrarySized("wood.bmp");
    AddMaterial("plain", "");
    int wood = AddMaterial("wood", "wood.gif");
    Model.Materials[0].wHasTexture = 1;  // left over: an empty map name clears it
    // The draw lists are set up by hand with nothing but a name, which is all that binding to a
    // material needs.
    Model.nObjects = Model.nDrawLists = 2;
    strcpy(DrawLists[0].szMaterialName, "wood");
    strcpy(DrawLists[1].szMaterialName, "glass");

    LoadMaterialTextures();
    EXPECT_EQ(fallback.fDiffuse[0], 1.0f);
    EXPECT_EQ(fallback.fDiffuse[1], 1.0f);
    EXPECT_EQ(fallback.fDiffuse[2], 1.0f);
    EXPECT_EQ(fallback.wHasTexture, 0);
    EXPECT_EQ(fallback.fTransparency, 0.0f);
    EXPECT_EQ(Model.Materials[0].wHasTexture, 0);
    EXPECT_EQ(DrawLists[0].nMaterial, wood);
    // No material is called "glass", so this list falls back to the default material.
    EXPECT_EQ(DrawLists[1].nMaterial, NoMaterial);
}

TEST_F(TextureTest, MaterialNumber666KeepsItsOwnValues) {
    // The default material has a slot of its own, after every file material.
    for (int m = 0; m <= 666; ++m) AddMaterial(m == 666 ? "late" : "early", "");
    // Materials 0 to 665 are called "early" and number 666 "late", so the list below can only be
    // bound to this record by its name.
    MaterialRecord &late = Model.Materials[666];
    late.fDiffuse[0] = 0.5f;
    late.fDiffuse[1] = late.fDiffuse[2] = 0.0f;
    late.fTransparency = 0.5f;
    Model.nObjects = Model.nDrawLists = 2;
    strcpy(DrawLists[0].szMaterialName, "late");
    strcpy(DrawLists[1].szMaterialName, "nowhere");

    LoadMaterialTextures();
    EXPECT_EQ(DrawLists[0].nMaterial, 666);
    EXPECT_EQ(late.fDiffuse[0], 0.5f);
    EXPECT_EQ(late.fDiffuse[1], 0.0f);
    EXPECT_EQ(late.fTransparency, 0.5f);
    // The default slot lies past the highest number a file's material can get, so resetting it
    // cannot overwrite a material of the model.
    EXPECT_GE(NoMaterial, MaxMaterials);
    EXPECT_EQ(DrawLists[1].nMaterial, NoMaterial);
    EXPECT_EQ(Model.Materials[NoMaterial].fDiffuse[1], 1.0f);
}

TEST_F(TextureTest, LibraryConvertsOnlyPlain256By256) {
    WriteLibrarySized("plain.bmp");
    // The same size compressed, and other sizes, are resampled here.
    BmpLayout rle;
    rle.width = 256;
    rle.height = 256;
    rle.bits = 8;
    rle.compression = 1;
    rle.palette = {Rgb{9, 8, 7}};
    for (int row = 0; row < 256; ++row) rle.pixels.insert(rle.pixels.end(), {128, 0, 128, 0, 0, 0});
    rle.pixels.insert(rle.pixels.end(), {0, 1});
    Write("rle.bmp", BuildBmp(rle));
    Write("wide.bmp", SolidBmp24(300, 256, Rgb{4, 5, 6}));
    Write("topdown.bmp", [] {
        BmpLayout l;
        l.width = 256;
        l.height = -256;
        l.pixels.assign(256 * 256 * 3, 0x40);
        return BuildBmp(l);
    }());
    int plain = AddMaterial("plain", "plain.gif");
    int seen = AddMaterial("seen", "plain", "nothing.gif");  // a missing opacity map leaves it opaque
    int compressed = AddMaterial("compressed", "rle.gif");
    int wide = AddMaterial("wide", "wide.gif");
    int topDown = AddMaterial("topdown", "topdown.gif");

    LoadMaterialTextures();
    // One conversion for the two materials that use the file, each its own texture.
    EXPECT_EQ(Rec().converted, (std::vector<std::string>{folder / "plain.bmp"}));
    EXPECT_NE(Model.hMaterialTexture[plain], Model.hMaterialTexture[seen]);
    ASSERT_EQ(Rec().created.size(), 5u);
    const int expectedKind[] = {0, 3, 0, 0, 0};
    for (int m : {plain, seen, compressed, wide, topDown}) {
        const RecordedTexture &t = Rec().created[size_t(m)];
        EXPECT_EQ(Model.Materials[m].wHasTexture, 1) << m;
        EXPECT_EQ(Model.hMaterialTexture[m], t.handle) << m;
        EXPECT_EQ(t.kind, expectedKind[m]) << m;
        EXPECT_EQ(t.format, 3);
        EXPECT_EQ(t.levels, 0) << "all levels";
        EXPECT_EQ(t.flags, 0);
        EXPECT_TRUE(t.reservedNull);
        EXPECT_EQ(memcmp(t.map.szTag, "IMAP", 4), 0);
        EXPECT_EQ(t.map.nWidth, m == wide ? 300 : 256) << "larger images keep their own size";
        EXPECT_EQ(t.map.nHeight, 256);
    }
    // The library has its copies: the resampled blocks are given back.
    EXPECT_EQ(Model.nTextureBuffers, 0);
    Texel t = TexelAt(Rec().created[size_t(compressed)].texels.data(), 17, 33);
    EXPECT_EQ(t.r, 9);
    EXPECT_EQ(t.b, 7);
    EXPECT_EQ(TexelAt(Rec().created[size_t(wide)].texels.data(), 255, 255).g, 5);
    EXPECT_EQ(TexelAt(Rec().created[size_t(topDown)].texels.data(), 0, 0).g, 0x40);
}

TEST_F(TextureTest, WhatTheLibraryCannotConvertIsResampled) {
    Write("plain.bmp", Bmp24(256, 256, [](int x, int y) { return Rgb{uint8_t(x), uint8_t(y), 9}; }));
    Write("mask.bmp", SolidBmp24(4, 4, Rgb{200, 200, 200}));
    AddMaterial("m", "plain.gif");
    // A library-sized texture with an opacity map is resampled to apply it.
    AddMaterial("masked", "plain.gif", "mask.gif");
    Rec().convertFails = true;
    LoadMaterialTextures();
    EXPECT_EQ(Rec().converted.size(), 1u);
    ASSERT_EQ(Rec().created.size(), 2u);
    EXPECT_EQ(Model.Materials[0].wHasTexture, 1);
    EXPECT_EQ(Model.nTextureBuffers, 0);
    EXPECT_EQ(Rec().created[1].kind, 3);
    EXPECT_EQ(Rec().created[1].texels[3], 200);
    EXPECT_TRUE(ModelLogHas("\n OpaqMap = 1\n"));
    // One to one, rows from the bottom.
    const unsigned char *texels = Rec().created[0].texels.data();
    for (int i : {0, 1, 128, 254, 255}) {
        EXPECT_EQ(TexelAt(texels, i, i).r, i);
        EXPECT_EQ(TexelAt(texels, i, i).g, 255 - i);
    }
}

TEST_F(TextureTest, MaterialsNamingOnePictureShareOneTexture) {
    Write("stone.bmp", SolidBmp24(8, 8, Rgb{50, 60, 70}));
    Write("glass.bmp", SolidBmp24(8, 8, Rgb{1, 2, 3}));
    AddMaterial("a", "stone.gif");
    AddMaterial("b", "STONE.GIF");
    AddMaterial("c", "glass.gif");
    // The same picture with an opacity map's kind is a texture of its own.
    int masked = AddMaterial("d", "stone.gif", "nothing.bmp");
    LoadMaterialTextures();
    ASSERT_EQ(Rec().created.size(), 3u);
    EXPECT_EQ(Model.hMaterialTexture[0], Model.hMaterialTexture[1]);
    EXPECT_NE(Model.hMaterialTexture[0], Model.hMaterialTexture[2]);
    EXPECT_NE(Model.hMaterialTexture[0], Model.hMaterialTexture[masked]);
    for (int m = 0; m < 4; ++m) EXPECT_EQ(Model.Materials[m].wHasTexture, 1) << m;
    EXPECT_EQ(Model.nTextureBuffers, 0);
    // Each texture goes once when the model goes.
    FreeModel();
    std::multiset<TextureHandle> deleted(Rec().deleted.begin(), Rec().deleted.end());
    EXPECT_EQ(deleted.size(), 3u);
    for (const RecordedTexture &t : Rec().created) EXPECT_EQ(deleted.count(t.handle), 1u);
}

TEST_F(TextureTest, UnusableFilesLeaveTheMaterialUntextured) {
    std::vector<uint8_t> undecodable = SolidBmp24(8, 8, Rgb{1, 1, 1});
    // The file header takes 14 bytes, and the bit count lies 14 bytes into the header that follows
    // it.
    undecodable[14 + 14] = 7;  // 7 bits per pixel
    Write("odd.bmp", undecodable);
    // Starts like a bitmap but ends within its first header.
    Write("short.bmp", {'B', 'M', 1, 2, 3, 4, 5, 6, 7, 8});
    Write("text.bmp", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'});
    std::vector<uint8_t> cutLibrarySized = SolidBmp24(256, 256, Rgb{1, 1, 1});
    // The headers still promise 256 x 256 pixels in 24 bits, so the file looks fit for the
    // library, but 46 bytes of pixels are all that follow the 54 bytes of headers.
    cutLibrarySized.resize(100);
    Write("cut.bmp", cutLibrarySized);
    int odd = AddMaterial("odd", "odd.gif");
    int shortFile = AddMaterial("short", "short.gif");
    int text = AddMaterial("text", "text.gif");
    int cut = AddMaterial("cut", "cut.gif");
    // This sends cut.bmp on to the viewer's own decoder, which has to reject it too.
    Rec().convertFails = true;  // as the library does for a file cut short

    LoadMaterialTextures();
    for (int m : {odd, shortFile, text, cut}) EXPECT_EQ(Model.Materials[m].wHasTexture, 0) << m;
    EXPECT_TRUE(Rec().created.empty());
    // A failed decode must not leave its block behind in the model's list.
    EXPECT_EQ(Model.nTextureBuffers, 0);
    EXPECT_TRUE(LogMentions("odd.bmp"));
    EXPECT_TRUE(LogMentions("short.bmp"));
    EXPECT_TRUE(LogMentions("cut.bmp"));
    // A file that is no bitmap at all is passed over silently.
    EXPECT_FALSE(LogMentions("text.bmp"));
}

// A 512 x 512 bitmap whose pixels tell where they are: red and green the
// column and row modulo 256, blue their high bits.
Rgb WhereAmI(int x, int y) { return Rgb{uint8_t(x), uint8_t(y), uint8_t((x >> 8) | (y >> 8) << 4)}; }
// The reverse of WhereAmI for columns: red has the low 8 bits and the low half of blue the rest.
// Column 510 is stored as red 254 and blue 1, and 254 + 256 gives 510 again.
int ColumnOf(Texel t) { return t.r | (t.b & 0xF) << 8; }
// As for columns, with green for the low bits and the upper half of blue for the high ones.
int RowOf(Texel t) { return t.g | (t.b >> 4) << 8; }

TEST_F(TextureTest, ResamplesFromTheBottomRowUp) {
    Write("big.bmp", Bmp24(512, 512, WhereAmI));
    TextureMap map = BuildTextureMap((folder / "big.bmp").c_str(), nullptr);
    ASSERT_NE(map.pTexels, nullptr);
    EXPECT_EQ(memcmp(map.szTag, "IMAP", 4), 0);
    EXPECT_EQ(map.nWidth, 256);
    EXPECT_EQ(map.nHeight, 256);
    // BuildTextureMap leaves its block in the model's list. When it is called directly, without
    // the loader, the block stays there until the model is freed.
    ASSERT_EQ(Model.nTextureBuffers, 1);
    EXPECT_EQ(Model.TextureBuffers[0], map.pTexels);

    // A column c samples (c + 1) * 512 / 257, cut to a whole number: 1.99 gives 1 for the first
    // column and 510.01 gives 510 for the last. The outermost columns of the picture are not
    // reached.
    EXPECT_EQ(ColumnOf(TexelAt(map.pTexels, 0, 0)), 1);
    EXPECT_EQ(ColumnOf(TexelAt(map.pTexels, 0, 255)), 510);
    EXPECT_EQ(RowOf(TexelAt(map.pTexels, 0, 0)), 511);
    // For row 255 the position is 511 - 508.02 = 2.98, cut to 2. The loop below divides before it
    // subtracts and gets 3, which is why it allows a difference of 1.
    EXPECT_EQ(RowOf(TexelAt(map.pTexels, 255, 0)), 2);
    for (int i = 0; i < 256; ++i) {
        // Everywhere close to the closed form; alpha 0 without an opacity map.
        Texel t = TexelAt(map.pTexels, i, i);
        EXPECT_NEAR(ColumnOf(t), (i + 1) * 512 / 257, 1) << i;
        EXPECT_NEAR(RowOf(t), 511 - i * 512 / 257, 1) << i;
        EXPECT_EQ(t.a, 0) << i;
    }
}

TEST_F(TextureTest, OnePixelFillsTheTexture) {
    Write("dot.bmp", SolidBmp24(1, 1, Rgb{200, 100, 50}));
    TextureMap map = BuildTextureMap((folder / "dot.bmp").c_str(), (folder / "dot.bmp").c_str());
    ASSERT_NE(map.pTexels, nullptr);
    for (int i = 0; i < 256 * 256; ++i) {
        Texel t = TexelAt(map.pTexels, i / 256, i % 256);
        // A 1 x 1 opacity map has no pixel (1, 1): its one pixel decides.
        ASSERT_TRUE(t.r == 200 && t.g == 100 && t.b == 50 && t.a == 200) << i;
    }
    EXPECT_TRUE(ModelLogHas("\n OpaqMap = 1\n"));
}

// The red of one pixel of the opacity map sets how the whole map is read. From 128 up the polarity
// is 1 and alpha is the red itself; below that the polarity is 0 and alpha is 255 minus the red.
struct PolarityCase {
    const char *name;
    uint8_t marker;  // red of the opacity pixel (1, 1)
    int polarity;
    uint8_t alpha;  // of a texel that samples red 100
    uint8_t markerAlpha;
};

void PrintTo(const PolarityCase &c, std::ostream *os) { *os << c.name; }

class PolarityTest : public TextureTest, public testing::WithParamInterface<PolarityCase> {};

TEST_P(PolarityTest, PixelOneOneDecides) {
    const PolarityCase &c = GetParam();
    Write("tex.bmp", SolidBmp24(300, 300, Rgb{10, 20, 30}));
    Write("mask.bmp", Bmp24(3, 3, [&](int x, int y) {
              return x == 1 && y == 1 ? Rgb{c.marker, 0, 0} : Rgb{100, 7, 7};
          }));
    TextureMap map = BuildTextureMap((folder / "tex.bmp").c_str(), (folder / "mask.bmp").c_str());
    ASSERT_NE(map.pTexels, nullptr);
    EXPECT_EQ(TexelAt(map.pTexels, 0, 0).a, c.alpha);
    EXPECT_EQ(TexelAt(map.pTexels, 255, 255).a, c.alpha);
    // Rows 1..85 and columns 85..170 sample the opacity pixel (1, 1).
    EXPECT_EQ(TexelAt(map.pTexels, 40, 128).a, c.markerAlpha);
    EXPECT_EQ(TexelAt(map.pTexels, 40, 128).r, 10);
    char line[32];
    snprintf(line, sizeof line, "\n OpaqMap = %d\n", c.polarity);
    EXPECT_TRUE(ModelLogHas(line));
}

// 128 and 127 sit on either side of the limit. Both give the marker pixel an alpha of 128, once
// directly and once as 255 - 127, so the two are told apart by the other pixels: 100 against 155.
INSTANTIATE_TEST_SUITE_P(Cases, PolarityTest,
                         testing::Values(PolarityCase{"WhiteKeepsRed", 255, 1, 100, 255},
                                         PolarityCase{"JustBright", 128, 1, 100, 128},
                                         PolarityCase{"JustDark", 127, 0, 155, 128},
                                         PolarityCase{"BlackInverts", 0, 0, 155, 255}),
                         [](const testing::TestParamInfo<PolarityCase> &info) { return std::string(info.param.name); });

TEST_F(TextureTest, UnreadableOpacityMapMeansOpaque) {
    Write("tex.bmp", SolidBmp24(16, 16, Rgb{10, 20, 30}));
    Write("broken.bmp", {'B', 'M', 0, 0});
    for (const char *opacity : {"missing.bmp", "broken.bmp"}) {
        ResetModelLog();
        TextureMap map = BuildTextureMap((folder / "tex.bmp").c_str(), (folder / opacity).c_str());
        ASSERT_NE(map.pTexels, nullptr) << opacity;
        // Alpha is a transparency to the library: 0 everywhere is opaque.
        for (int i = 0; i < 256 * 256; ++i) ASSERT_EQ(map.pTexels[4 * i + 3], 0) << opacity;
        EXPECT_TRUE(LogMentions(opacity));
    }
    // The same through the loader, where the material asks for blending.
    AddMaterial("m", "tex", "missing.gif");
    LoadMaterialTextures();
    ASSERT_EQ(Rec().created.size(), 1u);
    EXPECT_EQ(Rec().created[0].kind, 3);
    EXPECT_EQ(Rec().created[0].texels[3], 0);
}

TEST_F(TextureTest, UndecodableTextureGivesNoMap) {
    Write("broken.bmp", {'B', 'M', 0, 0, 0, 0});
    TextureMap map = BuildTextureMap((folder / "broken.bmp").c_str(), nullptr);
    // A null texel pointer is how the caller learns of the failure; the log line names the file.
    EXPECT_EQ(map.pTexels, nullptr);
    EXPECT_EQ(Model.nTextureBuffers, 0);
    EXPECT_TRUE(LogMentions("broken.bmp"));
}

// The lookup of map files in the folders near the model. Files are named
// relative to the model's folder; their content is a kind of file.
enum class Content { Png, Tga, Sgi, Bmp, Garbage, HeaderOnly, Folder, Fifo };

// `files` lists names relative to the model's folder, with what to put under each name. The
// content need not match the extension, so a name ending in .GIF or .jpg may hold a PNG.
struct LookupCase {
    const char *name;
    const char *mapName;
    std::vector<std::pair<const char *, Content>> files;
    const char *used;  // relative to the model folder, or null for none
};

void PrintTo(const LookupCase &c, std::ostream *os) { *os << c.name; }

class LookupTest : public TextureTest, public testing::WithParamInterface<LookupCase> {
protected:
    void Make(const std::string &relative, Content content) {
        const std::string path = folder / relative;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // Fully opaque pixels whose red and blue grow with position. The images are 5 x 4, so the
        // values reach at most 160 and stay within a byte.
        auto pixel = [](int x, int y) -> uint32_t { return 0xFF000000u | uint32_t(x * 40) << 16 | uint32_t(y * 40); };
        switch (content) {
        case Content::Png: WriteBytes(path, wimg::Png(5, 4, false, pixel)); break;
        case Content::Tga: WriteBytes(path, wimg::Tga32(5, 4, pixel)); break;
        case Content::Sgi: WriteBytes(path, wimg::Sgi(5, 4, 3, true, pixel)); break;
        case Content::Bmp: WriteBytes(path, SolidBmp24(5, 4, Rgb{1, 2, 3})); break;
        case Content::Garbage: WriteBytes(path, {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}); break;
        case Content::HeaderOnly: {
            // A PNG's signature and header chunk, no pixels: looks fine until decoded.
            std::vector<uint8_t> png = wimg::Png(5, 4, false, pixel);
            // The signature takes 8 bytes and the header chunk 25: length 4, type 4, data 13 and
            // checksum 4. The image's size can still be read from this, but it has no pixels.
            png.resize(8 + 25);
            WriteBytes(path, png);
            break;
        }
        case Content::Folder: std::filesystem::create_directories(path); break;
        // Opening a FIFO for reading normally waits until something writes to it, so the lookup
        // has to notice that this is no ordinary file before it reads.
        case Content::Fifo: ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); break;
        }
    }
};

TEST_P(LookupTest, FindsTheFile) {
    const LookupCase &c = GetParam();
    for (const auto &[file, content] : c.files) Make(file, content);
    // Decoys outside the folders that may be searched.
    Make("../secret.png", Content::Png);
    Make("../../secret.png", Content::Png);
    Make("../other/wood.png", Content::Png);
    int m = AddMaterial("wood", c.mapName);

    alarm(20);  // a FIFO that blocked would end the test here
    LoadMaterialTextures();
    alarm(0);
    const char *used = MaterialMapFile(m, 0);
    if (!c.used) {
        EXPECT_EQ(used, nullptr) << used;
        EXPECT_EQ(Model.Materials[m].wHasTexture, 0);
        EXPECT_TRUE(LogMentions(std::string(" of material wood not found in ") + folder.path.string()))
            << testing::PrintToString(ModelLogLines());
        return;
    }
    ASSERT_NE(used, nullptr);
    EXPECT_EQ(std::filesystem::path(used).lexically_normal(),
              std::filesystem::path(folder / c.used).lexically_normal());
    EXPECT_EQ(Model.Materials[m].wHasTexture, 1);
    ASSERT_EQ(Rec().created.size(), 1u);
    // The one line that says where a texture was found, unless it is where
    // the viewer has always looked (the bitmap of the cut name, any case).
    const std::string cut = std::string(c.mapName).substr(0, std::string(c.mapName).rfind('.'));
    const bool direct = strcasecmp(c.used, (cut + ".bmp").c_str()) == 0;
    EXPECT_EQ(LogMentions(std::string("of material wood: using ") + used), !direct)
        << testing::PrintToString(ModelLogLines());
}

// Together the cases fix the order of the search. In the model's folder comes the bitmap of the
// cut name, then the name itself, then other extensions, with .png before .jpg. The textures, maps
// and images folders inside the model's folder follow, and after them those beside it. A candidate
// that cannot be decoded or is no ordinary file is passed over, and the search goes on.
INSTANTIATE_TEST_SUITE_P(
    Cases, LookupTest,
    testing::Values(
        LookupCase{
            "ModelsOwnBitmapFirst", "WOOD.GIF", {{"WOOD.bmp", Content::Bmp}, {"WOOD.GIF", Content::Png}}, "WOOD.bmp"},
        LookupCase{"BitmapInAnyCase", "WOOD.GIF", {{"wood.bmp", Content::Bmp}, {"WOOD.GIF", Content::Png}}, "wood.bmp"},
        LookupCase{"OwnName", "WOOD.GIF", {{"WOOD.GIF", Content::Png}, {"WOOD.png", Content::Png}}, "WOOD.GIF"},
        LookupCase{
            "OwnNameInAnyCase", "WOOD.PNG", {{"wood.png", Content::Png}, {"wood.tga", Content::Tga}}, "wood.png"},
        LookupCase{
            "FirstOfSeveralCases", "WOOD.PNG", {{"wood.png", Content::Png}, {"Wood.png", Content::Png}}, "Wood.png"},
        LookupCase{"AnotherExtension", "BASE1_NO.RGB", {{"base1_no.tga", Content::Tga}}, "base1_no.tga"},
        LookupCase{
            "ExtensionsInOrder", "stone.xyz", {{"stone.jpg", Content::Png}, {"stone.png", Content::Png}}, "stone.png"},
        LookupCase{"SgiByItsName", "SKY.RGB", {{"sky.rgb", Content::Sgi}}, "sky.rgb"},
        LookupCase{"TexturesInside", "WOOD.GIF", {{"textures/wood.png", Content::Png}}, "textures/wood.png"},
        LookupCase{"MapsInAnyCase", "WOOD.GIF", {{"Maps/WOOD.TGA", Content::Tga}}, "Maps/WOOD.TGA"},
        LookupCase{"ImagesInside", "wood", {{"images/wood.png", Content::Png}}, "images/wood.png"},
        LookupCase{"TexturesBeside", "WOOD.GIF", {{"../textures/wood.png", Content::Png}}, "../textures/wood.png"},
        LookupCase{"MapsBeside", "WOOD.GIF", {{"../MAPS/Wood.Png", Content::Png}}, "../MAPS/Wood.Png"},
        LookupCase{"ModelFolderBeforeTextures",
                   "wood.png",
                   {{"wood.tga", Content::Tga}, {"textures/wood.png", Content::Png}},
                   "wood.tga"},
        LookupCase{"InsideBeforeBeside",
                   "wood.png",
                   {{"../textures/wood.png", Content::Png}, {"maps/wood.png", Content::Png}},
                   "maps/wood.png"},
        LookupCase{"UndecodableIsPassedOver",
                   "wood.png",
                   {{"wood.png", Content::Garbage}, {"wood.jpg", Content::Png}},
                   "wood.jpg"},
        LookupCase{"PixelsThatDoNotDecodeArePassedOver",
                   "wood.png",
                   {{"wood.png", Content::HeaderOnly}, {"textures/wood.png", Content::Png}},
                   "textures/wood.png"},
        LookupCase{
            "FolderNamedLikeIt", "wood.png", {{"wood.png", Content::Folder}, {"wood.tga", Content::Tga}}, "wood.tga"},
        LookupCase{
            "FifoNamedLikeIt", "wood.png", {{"wood.png", Content::Fifo}, {"WOOD.PNG", Content::Png}}, "WOOD.PNG"},
        LookupCase{"FifoAlone", "wood.png", {{"wood.png", Content::Fifo}}, nullptr},
        LookupCase{"FolderPartsDropped", "C:\\3DS\\MAPS\\WOOD.GIF", {{"wood.png", Content::Png}}, "wood.png"},
        LookupCase{"DotsStayInside", "..\\..\\secret.png", {}, nullptr},
        LookupCase{"SlashesStayInside", "../other/wood.png", {}, nullptr}, LookupCase{"OnlyDots", "..", {}, nullptr},
        LookupCase{
            "NothingUsable", "wood.gif", {{"wood.gif", Content::Garbage}, {"textures", Content::Garbage}}, nullptr}),
    [](const testing::TestParamInfo<LookupCase> &info) { return std::string(info.param.name); });

TEST_F(TextureTest, OpacityMapsAreLookedUpTheSameWay) {
    Write("leaf.bmp", SolidBmp24(8, 8, Rgb{10, 200, 10}));
    std::filesystem::create_directory(folder.path / "Textures");
    WriteBytes(folder / "Textures/leafmask.png",
               wimg::Png(8, 8, false, [](int x, int) { return x < 4 ? 0xFF000000u : 0xFFFFFFFFu; }));
    // Neither the letter case nor the extension agrees with the mask on disk, and the mask lies in
    // a subfolder. It must be found by the same rules as a texture.
    int m = AddMaterial("leaf", "LEAF.BMP", "LEAFMASK.TGA");
    LoadMaterialTextures();
    ASSERT_NE(MaterialMapFile(m, 1), nullptr);
    EXPECT_EQ(std::string(MaterialMapFile(m, 1)), (folder.path / "Textures/leafmask.png").string());
    ASSERT_EQ(Rec().created.size(), 1u);
    EXPECT_EQ(Rec().created[0].kind, 3);
    // Pixel (1, 1) is black: the black half is cut out (alpha 255 = clear).
    EXPECT_EQ(TexelAt(Rec().created[0].texels.data(), 100, 10).a, 255);
    // Column 200 samples 201 * 8 / 257 = 6, in the white half, which the inverted reading turns
    // into alpha 0. Column 10 samples pixel 0 in the black half.
    EXPECT_EQ(TexelAt(Rec().created[0].texels.data(), 100, 200).a, 0);
    EXPECT_TRUE(LogMentions("Opacity map LEAFMASK.TGA of material leaf: using "));

    // A missing one is reported with the folders searched.
    FreeModel();
    ResetRecording();
    // The folder is set again after FreeModel, since the search starts from it.
    strcpy(Model.szModelFolder, folder.path.c_str());
    AddMaterial("leaf", "LEAF.BMP", "NOMASK.TGA");
    LoadMaterialTextures();
    EXPECT_EQ(MaterialMapFile(0, 1), nullptr);
    // The message lists the folders that exist and were searched, spelled as on disk: "Textures"
    // and not "textures".
    EXPECT_TRUE(LogMentions("Opacity map NOMASK.TGA of material leaf not found in " + folder.path.string() + ", " +
                            (folder.path / "Textures").string()));
    // The texture is still created; the missing mask only means that nothing is cut out.
    EXPECT_EQ(Rec().created.size(), 1u);
}

TEST_F(TextureTest, ImageAlphaActsAsTheOpacityMap) {
    // Left half clear, right half opaque, a translucent column between.
    auto pixel = [](int x, int) -> uint32_t {
        // The alpha is in the top byte: 0 for columns 0 to 3, 128 for column 4 and 255 for the
        // rest. The colour is the same throughout.
        return (x < 4 ? 0x00000000u : x == 4 ? 0x80000000u : 0xFF000000u) | 0x00336699u;
    };
    WriteBytes(folder / "glass.png", wimg::Png(10, 10, true, pixel));
    // This file has an alpha channel too, but one that is 255 everywhere, so it must not make the
    // material a blended one.
    WriteBytes(folder / "solid.png", wimg::Png(10, 10, true, [](int, int) { return 0xFF336699u; }));
    WriteBytes(folder / "mask.png", wimg::Png(10, 10, false, [](int, int) { return 0xFFFFFFFFu; }));
    int own = AddMaterial("own", "glass.png");
    int solid = AddMaterial("solid", "solid.png");
    int masked = AddMaterial("masked", "glass.png", "mask.png");
    LoadMaterialTextures();
    ASSERT_EQ(Rec().created.size(), 3u);
    const unsigned char *texels = Rec().created[size_t(own)].texels.data();
    EXPECT_EQ(Rec().created[size_t(own)].kind, 3);
    EXPECT_EQ(TexelAt(texels, 50, 10).a, 255);   // source column 0..3: clear
    EXPECT_EQ(TexelAt(texels, 50, 250).a, 0);    // opaque
    // An image's alpha is an opacity and the library's a transparency, so it is turned round: 255
    // - 128 = 127. Column 120 samples 121 * 10 / 257 = 4, the translucent column.
    EXPECT_EQ(TexelAt(texels, 50, 120).a, 127);  // source column 4: alpha 128
    EXPECT_EQ(TexelAt(texels, 50, 250).r, 0x33);
    // Opaque everywhere: an ordinary texture.
    EXPECT_EQ(Rec().created[size_t(solid)].kind, 0);
    // A material's own opacity map wins over the image's alpha.
    EXPECT_EQ(Rec().created[size_t(masked)].kind, 3);
    EXPECT_EQ(TexelAt(Rec().created[size_t(masked)].texels.data(), 50, 10).a, 255);
}

TEST_F(TextureTest, OneFileForManyMaterialsIsDecodedOnce) {
    WriteBytes(folder / "shared.png",
               wimg::Png(40, 30, false, [](int x, int y) { return 0xFF000000u | uint32_t(x + y); }));
    for (int m = 0; m < 50; ++m) AddMaterial("m", m % 2 ? "SHARED.PNG" : "shared.jpg");
    LoadMaterialTextures();
    ASSERT_EQ(Rec().created.size(), 1u);
    for (int m = 0; m < 50; ++m) EXPECT_EQ(Model.hMaterialTexture[m], Rec().created[0].handle) << m;
    EXPECT_EQ(Model.nTextureBuffers, 0);
}

// Files whose header reads well and whose pixels are missing or damaged,
// each named by many materials: decoded (and reported) once per load, the
// materials left untextured, the next file the lookup offers taken instead.
struct FailingPixelsCase {
    const char *name;
    const char *file;
    std::function<std::vector<uint8_t>()> bytes;
};
void PrintTo(const FailingPixelsCase &c, std::ostream *os) { *os << c.name; }

std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t size) {
    bytes.resize(size);
    return bytes;
}
uint32_t Grey(int x, int y) { return 0xFF000000u | uint32_t((x * 7 + y * 3) & 0xFF) * 0x010101u; }
// A TGA header alone, of the given type (2 verbatim, 10 RLE) and size.
std::vector<uint8_t> TgaHeaderOnly(int type, int w, int h) {
    std::vector<uint8_t> t(18, 0);
    t[2] = uint8_t(type);
    t[12] = uint8_t(w), t[13] = uint8_t(w >> 8), t[14] = uint8_t(h), t[15] = uint8_t(h >> 8);
    t[16] = 24;
    return t;
}

class FailingPixelsTest : public TextureTest, public testing::WithParamInterface<FailingPixelsCase> {};

TEST_P(FailingPixelsTest, DecodedOnceForAllItsMaterials) {
    const FailingPixelsCase &c = GetParam();
    Write(c.file, c.bytes());
    std::string cut = c.file;
    cut.resize(cut.rfind('.'));
    constexpr int Materials = 40;
    for (int m = 0; m < Materials; ++m) AddMaterial("m", c.file);
    // Named by one more material under another extension: found, still
    // decoded only once.
    AddMaterial("other", (cut + ".gif").c_str());
    LoadMaterialTextures();
    for (int m = 0; m <= Materials; ++m) EXPECT_EQ(Model.Materials[m].wHasTexture, 0) << m;
    EXPECT_TRUE(Rec().created.empty());
    int reports = 0;
    for (const std::string &line : ModelLogLines())
        if (line.rfind("Texture " + (folder / c.file) + " ", 0) == 0) ++reports;
    EXPECT_EQ(reports, 1);
}

// A grey baseline JPEG of w x h (multiples of 8) whose every block is coded
// in two bits: the least a JPEG of that size can hold.
std::vector<uint8_t> ZeroJpeg(int w, int h) {
    std::vector<uint8_t> j = {0xFF, 0xD8, 0xFF, 0xDB, 0, 67, 0};
    j.insert(j.end(), 64, 1);
    j.insert(j.end(), {0xFF, 0xC0, 0, 11, 8, uint8_t(h >> 8), uint8_t(h), uint8_t(w >> 8), uint8_t(w), 1, 1, 0x11, 0});
    for (uint8_t table : {0x00, 0x10}) {  // one code of one bit: DC difference 0, end of block
        j.insert(j.end(), {0xFF, 0xC4, 0, 20, table, 1});
        j.insert(j.end(), 15, 0);
        j.push_back(0);
    }
    j.insert(j.end(), {0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 63, 0});
    j.insert(j.end(), size_t(w / 8) * size_t(h / 8) * 2 / 8, 0);
    j.insert(j.end(), {0xFF, 0xD9});
    return j;
}

// Many distinct large pictures: the first decode while the model's budget
// lasts, the rest stay untextured and are counted.
TEST_F(TextureTest, PicturesPastTheModelsBudgetAreCountedAndLeftUntextured) {
    Write("big.jpg", ZeroJpeg(8192, 8192));
    // Each decoded at 1/8 (1024 x 1024): the budget holds 128 of them.
    constexpr int Pictures = 130, Fit = int((DecodeBudget().pixels) / (1024 * 1024));
    for (int k = 0; k < Pictures; ++k) {
        const std::string name = "j" + std::to_string(k) + ".jpg";
        std::filesystem::create_symlink(folder / "big.jpg", folder / name);
        AddMaterial("m", name.c_str());
    }
    LoadMaterialTextures();
    // At most that many (fewer on a machine slow enough to spend the
    // seconds first), the first ones in order; the others counted.
    int textured = 0;
    while (textured < Pictures && Model.Materials[textured].wHasTexture) ++textured;
    EXPECT_LE(textured, Fit);
    EXPECT_GT(textured, 0);
    for (int m = textured; m < Pictures; ++m) EXPECT_EQ(Model.Materials[m].wHasTexture, 0) << m;
    EXPECT_EQ(TexturesOverBudget(), Pictures - textured);
    EXPECT_TRUE(LogMentions("over the decoding budget"));
    // The count belongs to the load that made it.
    FreeModel();
    Model.nMaterials = 0;
    LoadMaterialTextures();
    EXPECT_EQ(TexturesOverBudget(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Files, FailingPixelsTest,
    testing::Values(FailingPixelsCase{"TgaHeaderOnly", "h.tga", [] { return TgaHeaderOnly(2, 8192, 8192); }},
                    FailingPixelsCase{"TgaRleCut", "r.tga",
                                      [] {
                                          std::vector<uint8_t> t = TgaHeaderOnly(10, 64, 64);
                                          for (int k = 0; k < 40; ++k) t.insert(t.end(), {0x80, 1, 2, 3});
                                          return t;
                                      }},
                    FailingPixelsCase{"SgiCut", "s.rgb", [] { return Cut(wimg::Sgi(64, 64, 3, false, Grey), 900); }},
                    FailingPixelsCase{"SgiRleCut", "l.sgi", [] { return Cut(wimg::Sgi(64, 64, 3, true, Grey), 1600); }},
                    FailingPixelsCase{"PcxHeaderOnly", "p.pcx", [] { return Cut(wimg::Pcx(64, 64, 3, Grey), 128); }},
                    FailingPixelsCase{"PngIdatCut", "i.png",
                                      [] {
                                          std::vector<uint8_t> png = wimg::Png(64, 64, false, Grey);
                                          return Cut(png, png.size() * 2 / 3);
                                      }}),
    [](const testing::TestParamInfo<FailingPixelsCase> &info) { return std::string(info.param.name); });

TEST_F(TextureTest, TilingMovesTheTextureCoordinates) {
    int plain = AddMaterial("plain", "");
    int tiled = AddMaterial("tiled", "");
    Model.Materials[tiled].fUScale = 2;
    // A negative scale mirrors the texture in that direction.
    Model.Materials[tiled].fVScale = -1;
    Model.Materials[tiled].fUOffset = 0.5f;
    Model.Materials[tiled].fVOffset = 0.25f;
    // One object of four points: triangle (0, 1, 2) plain, (1, 2, 3) tiled
    // through a split-off DrawList; the shared points take the first tiling met.
    Model.nObjects = 1;
    Model.Objects[0].nVertices = 4;
    DrawList &first = DrawLists[0];
    // Taken from the heap, as these buffers become part of the global Model that TearDown empties.
    first.pVertices = static_cast<TriVertex *>(calloc(4, sizeof(TriVertex)));
    first.pIndices = static_cast<uint32_t *>(calloc(3, sizeof(uint32_t)));
    for (int k = 0; k < 4; ++k) {
        first.pVertices[k].fU = 0.1f * float(k);
        first.pVertices[k].fV = 0.2f;
    }
    // Points 1 and 2 belong to both triangles. Point 0 is used by the first list alone and point 3
    // by the second alone.
    const uint32_t a[3] = {0, 1, 2}, b[3] = {3, 2, 1};
    memcpy(first.pIndices, a, sizeof a);
    first.nTriangles = 1;
    strcpy(first.szMaterialName, "tiled");
    DrawList &second = DrawLists[1];
    // Both lists work on the same vertices, as lists split from one object do, so moving a point
    // for one list moves it for the other.
    second.pVertices = first.pVertices;
    second.pIndices = static_cast<uint32_t *>(calloc(3, sizeof(uint32_t)));
    memcpy(second.pIndices, b, sizeof b);
    second.nTriangles = 1;
    strcpy(second.szMaterialName, "plain");
    Model.nDrawLists = 2;

    LoadMaterialTextures();
    EXPECT_EQ(DrawLists[0].nMaterial, tiled);
    EXPECT_EQ(DrawLists[1].nMaterial, plain);
    for (int k = 0; k < 3; ++k) {
        // A coordinate is scaled first and then shifted: point 1 goes from 0.1 to 0.1 * 2 + 0.5 =
        // 0.7, and V from 0.2 to -0.2 + 0.25 = 0.05. Points 1 and 2 must be moved once, although
        // two lists use them.
        EXPECT_FLOAT_EQ(first.pVertices[k].fU, 0.1f * float(k) * 2 + 0.5f) << k;
        EXPECT_FLOAT_EQ(first.pVertices[k].fV, -0.2f + 0.25f) << k;
    }
    // Only the plain material's triangle uses point 3: left as it was.
    EXPECT_FLOAT_EQ(first.pVertices[3].fU, 0.3f);
    EXPECT_FLOAT_EQ(first.pVertices[3].fV, 0.2f);
}

}  // namespace

namespace {

// Images inside the model and the alpha rules of the other formats: the
// image's alpha ignored for opaque materials, kept for blended ones, and
// cut at the threshold for cut-out ones.
TEST_F(TextureTest, EmbeddedImagesAndAlphaRules) {
    auto pixel = [](int x, int) -> uint32_t {
        return (x < 4 ? 0x20000000u : x == 4 ? 0x80000000u : 0xFF000000u) | 0x00336699u;
    };
    const std::vector<uint8_t> png = wimg::Png(10, 10, true, pixel);
    Model.pEmbeddedImages = (EmbeddedImage *)calloc(2, sizeof(EmbeddedImage));
    Model.nEmbeddedImages = 2;
    Model.pEmbeddedImages[0].pBytes = (unsigned char *)malloc(png.size());
    memcpy(Model.pEmbeddedImages[0].pBytes, png.data(), png.size());
    Model.pEmbeddedImages[0].nBytes = png.size();
    Model.pEmbeddedImages[1].pBytes = (unsigned char *)malloc(3);
    memcpy(Model.pEmbeddedImages[1].pBytes, "abc", 3);  // no image
    Model.pEmbeddedImages[1].nBytes = 3;
    WriteBytes(folder / "glass.png", png);
    struct Case {
        const char *name;
        int image;  // 1 + index, 0 for the file
        AlphaRule rule;
        float cutoff;
        int kind;
        int clearAlpha, halfAlpha, opaqueAlpha;  // texel transparency at columns 10, 120, 250
    } cases[] = {
        {"opaque", 1, AlphaIgnored, 0.5f, 0, -1, -1, -1},   {"blend", 1, AlphaBlended, 0.5f, 3, 255 - 0x20, 127, 0},
        {"cut", 1, AlphaCutOut, 0.4f, 3, 255, 0, 0},        {"cut higher", 1, AlphaCutOut, 0.6f, 3, 255, 255, 0},
        {"cut file", 0, AlphaCutOut, 0.6f, 3, 255, 255, 0},
    };
    for (const Case &c : cases) {
        int m = AddMaterial(c.name, c.image ? "" : "glass.png");
        Model.Materials[m].nEmbeddedImage = c.image;
        Model.Materials[m].nAlphaRule = c.rule;
        Model.Materials[m].fAlphaCutoff = c.cutoff;
    }
    int broken = AddMaterial("broken", "");
    Model.Materials[broken].nEmbeddedImage = 2;
    LoadMaterialTextures();
    ASSERT_EQ(Rec().created.size(), std::size(cases));
    for (size_t k = 0; k < std::size(cases); ++k) {
        const Case &c = cases[k];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Model.Materials[k].wHasTexture, 1);
        EXPECT_EQ(Rec().created[k].kind, c.kind);
        const unsigned char *texels = Rec().created[k].texels.data();
        EXPECT_EQ(TexelAt(texels, 50, 250).r, 0x33);
        if (c.clearAlpha < 0) continue;
        EXPECT_EQ(TexelAt(texels, 50, 10).a, c.clearAlpha);
        EXPECT_EQ(TexelAt(texels, 50, 120).a, c.halfAlpha);
        EXPECT_EQ(TexelAt(texels, 50, 250).a, c.opaqueAlpha);
    }
    EXPECT_EQ(Model.Materials[broken].wHasTexture, 0);
    EXPECT_TRUE(LogMentions("image 1 of the model cannot be decoded"));
}

}  // namespace
