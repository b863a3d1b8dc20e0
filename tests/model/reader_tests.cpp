// The 3DS reader: the walk, names, values, limits and broken files.
#include <sys/stat.h>

#include <cmath>
#include <functional>

#include "fixture.h"

namespace {

using ReaderTest = ModelTest;

// A failed read is checked in two places: the message must match to the last character, and the
// status must be 0. The message is turned into a string first so that its text is compared, not an
// address.
void ExpectIoError(const std::string &text) {
    EXPECT_EQ(std::string(Model.szLoadError), text);
    EXPECT_EQ(Model.nLoadStatus, 0);
}

// The whole file is checked through each stage it reaches: the log, the counters, the object, its
// group and the draw list. SimpleMesh's face j uses points j, j + 1 and j + 2, counted round the
// number of points, so face 1 of 4 points is (1, 2, 3).
TEST_F(ReaderTest, ReadsAWholeFile) {
    w3ds::Mesh mesh = SimpleMesh("Box", 4, 2);
    mesh.matrix = true;
    mesh.groups = {{"Wood", {0, 1}}};
    w3ds::Writer w = w3ds::BuildFile({mesh}, {});
    std::string path = Write("box.3ds", w);
    Load(path);
    EXPECT_STREQ(Model.szLoadError, "");
    // The mesh matrix is logged as four rows of three numbers with six decimals: an identity for
    // the axes, then the origin.
    EXPECT_TRUE(
        ModelLogHas("\n1.000000,0.000000,0.000000\n0.000000,1.000000,0.000000\n"
                    "0.000000,0.000000,1.000000\n0.000000,0.000000,0.000000\n"));
    EXPECT_EQ(Model.nLoadStatus, 1);
    EXPECT_EQ(Model.nObjects, 1);
    EXPECT_EQ(Model.nDrawLists, 1);
    EXPECT_EQ(Model.nTotalVertices, 4);
    EXPECT_EQ(Model.nTotalFaces, 2);
    const MeshObject &o = Model.Objects[0];
    EXPECT_STREQ(o.szName, "Box");
    // The mesh has no mapping chunk, so the flag is 0, yet the mapping block must exist all the
    // same, as the last check says. Code that wants to know whether coordinates were read has to
    // look at the flag, not at the pointer.
    EXPECT_EQ(o.bHasMapping, 0);
    ASSERT_EQ(o.nGroups, 1);
    EXPECT_STREQ(o.Groups[0].szMaterialName, "Wood");
    EXPECT_STREQ(DrawLists[0].szMaterialName, "Wood");
    EXPECT_EQ(DrawLists[0].nTriangles, 2);
    EXPECT_EQ(o.pFaces[1].wA, 1);
    EXPECT_EQ(o.pFaces[1].wC, 3);
    // The file's (x, y, z) is kept as (x, z, y): point 1 is (1, 2, 3) in the file.
    EXPECT_EQ(o.pPoints[3], 1.0f);
    EXPECT_EQ(o.pPoints[4], 3.0f);
    EXPECT_EQ(o.pPoints[5], 2.0f);
    EXPECT_NE(o.pNormals, nullptr);
    EXPECT_NE(o.pMapping, nullptr);
}

TEST_F(ReaderTest, MeshMatrixOfExtremeValuesIsLoggedWhole) {
    const float big = -3.40282347e38f;  // the longest %f text
    w3ds::Writer w = FileWith([&](w3ds::Writer &w) {
        w.Begin(0x4000).Str("Far").Begin(0x4100);
        // The matrix chunk holds twelve floats, and giving them all the same extreme value makes
        // each of the four logged rows as long as it can get.
        w.Begin(0x4160);
        for (int k = 0; k < 12; ++k) w.F32(big);
        w.End().End().End();
    });
    Load(w);
    // The number takes 47 characters: a sign, 39 digits, the point and six decimals. A row of
    // three with two commas and its newline is 144 characters, and the four rows together are 576,
    // so a log buffer sized for ordinary numbers would cut or overrun here.
    std::string value = "-340282346638528859811704183484516925440.000000";
    std::string row = value + "," + value + "," + value + "\n";
    EXPECT_TRUE(ModelLogHas("\n" + row + row + row + row));
}

TEST_F(ReaderTest, OpenFailuresAreReported) {
    // Nothing is written under this name, so the open itself fails. The message carries the full
    // path as it was given.
    std::string missing = (dir_ / "missing.3ds").string();
    Load(missing);
    ExpectIoError("Can't find " + missing);
    ResetModelLog();

    // An empty file opens without trouble but has no chunk header to read, so it gets the message
    // for a wrong format and not the one for a missing file.
    Load(Write("empty.3ds", std::vector<uint8_t>{}));
    ExpectIoError("This is not a 3DStudio File");
    ResetModelLog();

    w3ds::Writer bmp;
    // These 14 bytes are more than the six a chunk header needs, so it is the id that gives the
    // file away: 'B', 'M' reads as 0x4D42 in little-endian order, where a 3DS file starts with
    // 0x4D4D.
    bmp.U8('B').U8('M').U32(100).U32(0).U32(54);
    Load(Write("picture.3ds", bmp));
    ExpectIoError("This is not a 3DStudio File");
    EXPECT_EQ(Model.nObjects, 0);
}

TEST_F(ReaderTest, ReadOnlyModelOpens) {
    w3ds::Writer w = w3ds::BuildFile({SimpleMesh("Box", 3, 1)}, {});
    std::string path = Write("locked.3ds", w);
    // The mode is changed after the file is written, since 0444 leaves no permission to write. An
    // open that asks for write access would then fail for an ordinary user, while one that asks
    // for reading alone succeeds.
    chmod(path.c_str(), 0444);
    Load(path);
    EXPECT_STREQ(Model.szLoadError, "");
    EXPECT_EQ(Model.nObjects, 1);
}

TEST_F(ReaderTest, FindsMdataAfterAnyNumberOfTopLevelChunks) {
    struct Case {
        int before;  // top-level chunks ahead of MDATA
        // The counts 199 and 200 stand side by side to show that nothing changes between them, and
        // 5000 shows that the search for MDATA does not stop at the limit of 3000 that applies to
        // the chunks examined for objects.
        bool found;
    } cases[] = {{0, true}, {1, true}, {199, true}, {200, true}, {5000, true}};
    for (const Case &c : cases) {
        ResetModelLog();
        w3ds::Writer w;
        w.Begin(0x4D4D);
        // A filler chunk is ten bytes: two of id, four of length and four of data. With 5000 of
        // them MDATA starts some 50,000 bytes into the file, and it is reached by stepping over
        // their lengths.
        for (int k = 0; k < c.before; ++k) w.Begin(0x0002).U32(3).End();
        w.Begin(0x3D3D);
        w3ds::WriteMesh(w, SimpleMesh("Box", 3, 1));
        w.End().End();
        Load(w);
        if (c.found) {
            EXPECT_STREQ(Model.szLoadError, "") << c.before;
            EXPECT_EQ(Model.nObjects, 1) << c.before;
        } else {
            ExpectIoError("3DS MDATA not found");
            EXPECT_EQ(Model.nObjects, 0);
        }
    }
    ResetModelLog();
    // This main chunk is well formed and simply ends without MDATA. That has its own message,
    // apart from the one for a file that is no 3DS file.
    w3ds::Writer none;
    none.Begin(0x4D4D).Begin(0x0002).U32(3).End().End();
    Load(none);
    ExpectIoError("3DS MDATA not found");
}

// MDATA's master scale chunk: kept when it holds a positive number.
TEST_F(ReaderTest, MasterScale) {
    struct Case {
        int bytes;  // of the chunk's data; -1: no chunk
        // A kept value of 0 means that the file gave no usable scale. Zero, negative and NaN
        // values all end there, as does a chunk too short for a float. These cases follow the one
        // that stores 0.001, so they also show that a load does not keep the scale of the file
        // before.
        float value, kept;
    } cases[] = {{-1, 0, 0},   {4, 1.0f, 1.0f}, {4, 2.54f, 2.54f}, {8, 0.001f, 0.001f},
                 {4, 0.0f, 0}, {4, -3.0f, 0},   {4, NAN, 0},       {2, 5.0f, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        w3ds::Writer w;
        w.Begin(0x4D4D).Begin(0x3D3D);
        if (c.bytes >= 0) {
            w.Begin(0x0100);
            if (c.bytes >= 4) w.F32(c.value);
            // The filler makes the chunk's length differ from the float's four bytes. With 8
            // bytes, four fillers follow the float and must be ignored; with 2 bytes no float is
            // written, and the two fillers must not be taken for part of one.
            for (int k = c.bytes >= 4 ? 4 : 0; k < c.bytes; ++k) w.U8(0x41);
            w.End();
        }
        w3ds::WriteMesh(w, SimpleMesh("Box", 3, 1));
        w.End().End();
        Load(w);
        EXPECT_STREQ(Model.szLoadError, "");
        // The comparison is exact, so the scale has to be kept as the float the file holds, with
        // no conversion on the way.
        EXPECT_EQ(Model.fMasterScale, c.kept);
    }
}

TEST_F(ReaderTest, NamesAreSanitised) {
    // A leading digit becomes N, so "3Box" gives "NBox", while the digit at the end of "Wood #1"
    // stays. The space and the # each turn into an underscore, which leaves the length unchanged.
    w3ds::Mesh mesh = SimpleMesh("3Box", 3, 1);
    mesh.groups = {{"Wood #1", {0}}};
    // The byte 0xE9 lies outside ASCII and is negative where char is signed, so a range check on
    // plain char could let it through. The brace comes just after 'z' and tests the upper edge of
    // the letters.
    w3ds::Mesh high = SimpleMesh("a\xE9z{", 3, 1);
    w3ds::Material wood;
    wood.name = "Wood #1";
    wood.textureMap = "my.bmp";
    wood.opacityMap = "My Mask~1.BMP";
    w3ds::Writer w = w3ds::BuildFile({mesh, high}, {wood});
    Load(w);
    EXPECT_STREQ(Model.Objects[0].szName, "NBox");
    EXPECT_STREQ(Model.Objects[1].szName, "a_z_");
    // The group and the material must be changed by the same rule. A group refers to its material
    // by name, and the two would no longer match if one kept "Wood #1" and the other became
    // "Wood__1".
    EXPECT_STREQ(Model.Objects[0].Groups[0].szMaterialName, "Wood__1");
    EXPECT_STREQ(Model.Materials[0].szName, "Wood__1");
    EXPECT_STREQ(Model.Materials[0].szTextureMap, "my.bmp");
    // Map names are file names and keep their spaces, tildes and capitals; a changed character
    // would name another file.
    EXPECT_STREQ(Model.Materials[0].szOpacityMap, "My Mask~1.BMP");
    EXPECT_EQ(Model.Materials[0].bHasOpacityMap, 1);
}

TEST_F(ReaderTest, NameLimits) {
    w3ds::Writer w = FileWith([](w3ds::Writer &w) {
        // Names of any length make objects; the store keeps 19 characters.
        w3ds::WriteMesh(w, SimpleMesh(std::string(19, 'L'), 3, 1));
        w3ds::WriteMesh(w, SimpleMesh(std::string(20, 'X'), 3, 1));
        w3ds::WriteMesh(w, SimpleMesh(std::string(300, 'Y'), 3, 1));
        // This object is written by hand because its group name needs a form the helper does not
        // write: sixteen characters with no NUL behind them.
        w.Begin(0x4000).Str("G").Begin(0x4100);
        w.Begin(0x4110).U16(3).F32(0).F32(0).F32(0).F32(1).F32(0).F32(0).F32(0).F32(1).F32(0).End();
        w.Begin(0x4120).U16(1).U16(0).U16(1).U16(2).U16(0);
        // If the reader looked for a NUL here, it would take the low byte of the count 1 for a
        // seventeenth character and its high byte for the end, and then read the face number 0 as
        // the count.
        w.Begin(0x4130).Raw(std::string(16, 'g')).U16(1).U16(0).End();
        w.End().End().End();
        // Eighteen characters are two more than a material name keeps. Group names stop at the
        // same sixteen, so a name cut on one side still equals the name cut on the other.
        w.Begin(0xAFFF).Begin(0xA000).Str(std::string(18, 'n')).End();
        w3ds::WriteMap(w, 0xA200, std::string(25, 't'));
        w.End();
    });
    Load(w);
    ASSERT_EQ(Model.nObjects, 4);
    EXPECT_EQ(std::string(Model.Objects[0].szName), std::string(19, 'L'));
    EXPECT_EQ(std::string(Model.Objects[1].szName), std::string(19, 'X'));
    EXPECT_EQ(std::string(Model.Objects[2].szName), std::string(19, 'Y'));
    // The faces come after the name in the file, so finding them shows that the walk went on
    // behind the whole name and not behind the nineteenth character. For the name of 300
    // characters that is a difference of 281 bytes.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Model.Objects[i].nFaces, 1) << i;
    EXPECT_STREQ(Model.Objects[3].szName, "G");
    // 16 characters without their NUL: the count follows them directly.
    EXPECT_EQ(std::string(Model.Objects[3].Groups[0].szMaterialName), std::string(16, 'g'));
    EXPECT_EQ(Model.Objects[3].Groups[0].nFaces, 1);
    EXPECT_EQ(std::string(Model.Materials[0].szName), std::string(16, 'n'));
    // Texture names have a limit of their own: 20 of the 25 characters stay, against 16 for
    // materials and 19 for objects.
    EXPECT_EQ(std::string(Model.Materials[0].szTextureMap), std::string(20, 't'));
}

TEST_F(ReaderTest, LightsAndCamerasTakeNoSlot) {
    w3ds::Writer w = FileWith([](w3ds::Writer &w) {
        // The lamp and the camera come before the mesh, so a slot taken by either would push the
        // box out of place 0. Both use the same 0x4000 object chunk as a mesh, and what tells them
        // apart is the sub-chunk after the name.
        w.Begin(0x4000).Str("Lamp").Begin(0x4600).F32(0).F32(0).F32(0).End().End();
        w.Begin(0x4000).Str("Eye").Begin(0x4700).F32(0).End().End();
        w3ds::WriteMesh(w, SimpleMesh("Box", 3, 1));
    });
    Load(w);
    ASSERT_EQ(Model.nObjects, 1);
    EXPECT_STREQ(Model.Objects[0].szName, "Box");
    // The slot behind the last object must still be blank, so a skipped object may not leave its
    // name there.
    EXPECT_STREQ(Model.Objects[1].szName, "");
}

TEST_F(ReaderTest, ColoursAndPercentagesKeepTheirExactFloats) {
    w3ds::Writer w = FileWith([](w3ds::Writer &w) {
        // Each call wraps one body in its own material chunk. The records then appear in the order
        // of the calls, which is what the indices 0 to 2 in the checks rely on.
        auto material = [&](auto body) {
            w.Begin(0xAFFF);
            body();
            w.End();
        };
        material([&] {
            const uint8_t orange[3] = {255, 128, 0};
            w3ds::WriteColourBytes(w, 0xA020, orange);
            w3ds::WritePercent(w, 0xA050, 50);
            w3ds::WritePercent(w, 0xA040, 33);
            w3ds::WritePercent(w, 0xA041, 80);
            w.Begin(0xA100).U16(3).End();
        });
        material([&] {
            // Here the colour is given as floats in a 0x0010 sub-chunk, which are kept as they
            // are, while the bytes of the first material are divided by 255.
            w.Begin(0xA010).Begin(0x0010).F32(0.25f).F32(0.5f).F32(0.75f).End().End();
            w3ds::WritePercent(w, 0xA050, 33);
            // A percentage in a 0x0031 float sub-chunk is not divided by 100: 12.5 stays 12.5, and
            // the transparency of 50.0 in the third material stays 50.0. The integer form of 50
            // gives 0.5.
            w.Begin(0xA040).Begin(0x0031).F32(12.5f).End().End();
        });
        material([&] {
            w.Begin(0xA050).Begin(0x0031).F32(50.0f).End().End();
            // Only a colour's first sub-chunk counts; an unknown one changes nothing.
            w.Begin(0xA030).Begin(0x0012).U8(9).End().Begin(0x0011).U8(1).U8(2).U8(3).End().End();
            // The result is -0.2, so the integer percentage is read as a signed number and is not
            // raised to 0. Taken as an unsigned 16-bit value, -20 would be 65516 and give 655.16.
            w3ds::WritePercent(w, 0xA040, -20);
        });
    });
    Load(w);
    ASSERT_EQ(Model.nMaterials, 3);
    const MaterialRecord *m = Model.Materials;
    EXPECT_EQ(m[0].fDiffuse[0], 1.0f);
    // The middle byte gives 128 / 255, about 0.50196. The expected values are written with nine
    // digits because that many identify one float exactly.
    EXPECT_EQ(m[0].fDiffuse[1], 0.501960814f);
    EXPECT_EQ(m[0].fDiffuse[2], 0.0f);
    EXPECT_EQ(m[0].fTransparency, 0.5f);
    EXPECT_EQ(m[0].fShininess, 0.330000013f);
    EXPECT_EQ(m[0].fShinStrength, 0.800000012f);
    EXPECT_EQ(m[1].fShinStrength, 0.0f);  // no strength chunk: no highlight
    EXPECT_EQ(m[0].wShading, 3);
    EXPECT_EQ(m[1].fAmbient[0], 0.25f);
    EXPECT_EQ(m[1].fAmbient[2], 0.75f);
    // The same 33 percent is 0.330000013 as a shininess and 0.329999983 as a transparency, one
    // float step lower. The two are therefore not worked out by the same arithmetic, and merging
    // them into one helper would break one of these exact checks.
    EXPECT_EQ(m[1].fTransparency, 0.329999983f);
    EXPECT_EQ(m[1].fShininess, 12.5f);
    EXPECT_EQ(m[2].fTransparency, 50.0f);
    // The known colour bytes 1, 2, 3 stand second in their chunk, behind a sub-chunk of unknown
    // type, so they are passed over and the specular colour remains 0.
    EXPECT_EQ(m[2].fSpecular[0], 0.0f);
    EXPECT_EQ(m[2].fShininess, -0.2f);
}

TEST_F(ReaderTest, ValuesThatAreNotNumbersBecomeZero) {
    const float nan = std::nanf(""), inf = INFINITY;
    w3ds::Writer w = FileWith([&](w3ds::Writer &w) {
        w.Begin(0x4000).Str("Odd").Begin(0x4100);
        // Bad numbers are replaced one by one, and their neighbours stay. The first point (nan, 1,
        // -inf) is stored as (0, 0, 1): y and z change places, and the two bad values become 0.
        // The second, (4, 5, 6), becomes (4, 6, 5).
        w.Begin(0x4110).U16(2).F32(nan).F32(1).F32(-inf).F32(4).F32(5).F32(6).End();
        w.Begin(0x4140).U16(2).F32(inf).F32(0.5f).F32(0.25f).F32(nan).End();
        w.End().End();
        w.Begin(0xAFFF);
        w.Begin(0xA020).Begin(0x0010).F32(0.5f).F32(nan).F32(inf).End().End();
        w.Begin(0xA050).Begin(0x0031).F32(nan).End().End();
        w.End();
    });
    Load(w);
    const MeshObject &o = Model.Objects[0];
    // NaN is not equal to itself, so one left in the store would make this comparison fail even if
    // the same NaN were expected.
    EXPECT_EQ(std::vector<float>(o.pPoints, o.pPoints + 6), (std::vector<float>{0, 0, 1, 4, 6, 5}));
    EXPECT_EQ(std::vector<float>(o.pMapping, o.pMapping + 4), (std::vector<float>{0, 0.5f, 0.25f, 0}));
    const MaterialRecord &m = Model.Materials[0];
    EXPECT_EQ(std::vector<float>(m.fDiffuse, m.fDiffuse + 3), (std::vector<float>{0.5f, 0, 0}));
    EXPECT_EQ(m.fTransparency, 0);
    // The change to the points is reported in the log, with the object named by its index and not
    // by its name.
    EXPECT_TRUE(ModelLogHas("Load3DSFile: object 0: points that are not numbers set to 0\n"));
}

TEST_F(ReaderTest, ElevenGroupsKeepTen) {
    w3ds::Mesh mesh = SimpleMesh("Many", 3, 11);
    // Group g holds just face g and is called M followed by g. A group that ends up in the wrong
    // slot therefore shows by its name and by its face.
    for (int g = 0; g < 11; ++g) mesh.groups.push_back({"M" + std::to_string(g), {(uint16_t)g}});
    w3ds::Writer w = FileWith([&](w3ds::Writer &w) {
        w.Begin(0x4000).Str("Many").Begin(0x4100);
        w.Begin(0x4110).U16(3);
        for (float f : mesh.points) w.F32(f);
        w.End();
        w.Begin(0x4120).U16(11);
        // The eleven faces are the same triangle, (0, 1, 2). They differ only by number, and that
        // is enough for the groups to refer to.
        for (int j = 0; j < 11; ++j) w.U16(0).U16(1).U16(2).U16(0);
        for (const w3ds::Group &g : mesh.groups) w.Begin(0x4130).Str(g.material).U16(1).U16(g.faces[0]).End();
        w.End();
        // Read after the eleventh group: the walk went on past it.
        w.Begin(0x4140).U16(3).F32(0.1f).F32(0.2f).F32(0.3f).F32(0.4f).F32(0.5f).F32(0.6f).End();
        w.End().End();
    });
    Load(w);
    const MeshObject &o = Model.Objects[0];
    ASSERT_EQ(o.nGroups, 10);
    EXPECT_STREQ(o.Groups[9].szMaterialName, "M9");
    // The tenth group still holds face 9, so the surplus group was dropped and did not overwrite
    // the last slot.
    EXPECT_EQ(o.Groups[9].pFaceList[0], 9);
    EXPECT_EQ(o.bHasMapping, 1);
    EXPECT_EQ(o.pMapping[5], 0.6f);
}

TEST_F(ReaderTest, MappingCountSetsThePointCount) {
    struct Case {
        // More coordinates than points raise the vertex count: 9 for 4 points give 9. The growth
        // has a bound: 600 for 2 points give 502, which is 500 more than the points. Fewer
        // coordinates than points do not lower the count.
        int points, mapping, expected;
    } cases[] = {{4, 4, 4}, {4, 2, 4}, {4, 9, 9}, {2, 600, 502}};
    for (const Case &c : cases) {
        w3ds::Writer w = FileWith([&](w3ds::Writer &w) {
            w.Begin(0x4000).Str("Map").Begin(0x4100);
            w.Begin(0x4110).U16((uint16_t)c.points);
            // The file's points are all ones, so they can be told from the ones added later, which
            // are at the origin.
            for (int k = 0; k < 3 * c.points; ++k) w.F32(1.0f);
            w.End();
            w.Begin(0x4140).U16((uint16_t)c.mapping);
            // Pair k is (k, -k). The first number of a stored pair is then its own index, and the
            // check on the last vertex can work out what to expect.
            for (int k = 0; k < c.mapping; ++k) w.F32((float)k).F32(-(float)k);
            w.End().End().End();
        });
        Load(w);
        const MeshObject &o = Model.Objects[0];
        EXPECT_EQ(o.nVertices, c.expected) << c.mapping;
        EXPECT_EQ(o.bHasMapping, 1);
        // Coordinates the chunk lacks are 0.
        EXPECT_EQ(o.pMapping[2 * (c.expected - 1)], c.mapping < c.points ? 0.0f : (float)(c.expected - 1));
        // The file's points are kept; those the mapping adds are at the origin.
        EXPECT_EQ(o.pPoints[3 * (c.points - 1)], 1.0f) << c.mapping;
        for (int k = 3 * c.points; k < 3 * c.expected; ++k) ASSERT_EQ(o.pPoints[k], 0.0f) << c.mapping;
        Prepare();  // the later steps stay inside the blocks
        EXPECT_EQ(Model.nTotalVertices, c.expected);
    }
}

TEST_F(ReaderTest, OnlyTheFirst3000ChunksAreExamined) {
    // The filler chunks come first; the mesh is the 3000th or the 3001st.
    for (int filler : {2999, 3000}) {
        w3ds::Writer w = FileWith([&](w3ds::Writer &w) {
            // The fillers are bare headers with no data. They still count toward the limit, which
            // is on the number of chunks and not on their size.
            for (int k = 0; k < filler; ++k) w.Begin(0x0100).End();
            w3ds::WriteMesh(w, SimpleMesh("Late", 3, 1));
            // The material follows the mesh, so it is chunk 3001 or 3002 and past the limit both
            // times. It adds to the dropped chunks but not to the dropped objects.
            w.Begin(0xAFFF).Begin(0xA000).Str("Later").End().End();
        });
        Load(w);
        EXPECT_EQ(Model.nObjects, filler == 2999 ? 1 : 0) << filler;
        EXPECT_EQ(Model.nMaterials, 0) << filler;
        // What was left out is counted for the viewer to show.
        EXPECT_EQ(Model.nDroppedObjects, filler == 2999 ? 0 : 1) << filler;
        // With 2999 fillers the mesh is the last chunk read and the material alone is dropped.
        // With 3000 both are dropped, which makes two chunks, one of them an object.
        EXPECT_EQ(Model.nDroppedChunks, filler == 2999 ? 1 : 2) << filler;
        EXPECT_STREQ(Model.szLoadError, "");
    }
}

TEST_F(ReaderTest, ObjectsPastTheTableAreCounted) {
    // 3,100 objects in 3,100 chunks: 3,000 are read, 100 are past the chunk limit.
    std::vector<w3ds::Mesh> meshes;
    // Each object is one chunk in MDATA, so the limits on chunks and on objects meet at the same
    // place here. The 100 left over appear in both counters, once as objects and once as chunks.
    for (int i = 0; i < 3100; ++i) meshes.push_back(SimpleMesh("M" + std::to_string(i), 3, 1));
    w3ds::Writer w = FileWith([&](w3ds::Writer &w) {
        for (const w3ds::Mesh &m : meshes) w3ds::WriteMesh(w, m);
    });
    Load(w);
    EXPECT_EQ(Model.nObjects, MaxObjects);
    EXPECT_EQ(Model.nDroppedObjects, 100);
    EXPECT_EQ(Model.nDroppedChunks, 100);
    FreeModel();
    // Freeing the model also clears the count, so a file loaded next does not start with the
    // objects dropped from this one.
    EXPECT_EQ(Model.nDroppedObjects, 0);
}

TEST_F(ReaderTest, WalkGoesOnAfterMdataToTheEndOfTheMainChunk) {
    w3ds::Writer w;
    w.Begin(0x4D4D).Begin(0x3D3D);
    w3ds::WriteMesh(w, SimpleMesh("Inside", 3, 1));
    w.End();
    w.Begin(0xB000).End();
    // This object is a direct child of the main chunk, behind MDATA and an empty chunk. It counts
    // as much as one inside MDATA, and the end of the main chunk is what ends the walk.
    w3ds::WriteMesh(w, SimpleMesh("After", 3, 1));
    w.End();
    w3ds::WriteMesh(w, SimpleMesh("Outside", 3, 1));  // beyond the main chunk
    Load(w);
    ASSERT_EQ(Model.nObjects, 2);
    EXPECT_STREQ(Model.Objects[1].szName, "After");
}

TEST_F(ReaderTest, FileEndingAfterTheLastFaceListReadsItOnce) {
    w3ds::Mesh mesh = SimpleMesh("Last", 4, 3);
    mesh.groups = {{"Only", {0, 1, 2}}};
    w3ds::Writer w;
    w.Begin(0x4D4D).Begin(0x3D3D);
    // The group's face numbers are the last bytes of the file. A loop that learns of the end only
    // after a failed read would handle the final list a second time, which would show in the
    // counts below.
    w3ds::WriteMesh(w, mesh);
    w.End().End();
    Load(w);
    const MeshObject &o = Model.Objects[0];
    EXPECT_EQ(o.nFaces, 3);
    EXPECT_EQ(o.nGroups, 1);
    EXPECT_EQ(o.Groups[0].nFaces, 3);
    EXPECT_EQ(Model.nTotalFaces, 3);
    // The third face of four points wraps round: points 2, 3 and then 4 modulo 4, which is 0.
    EXPECT_EQ(o.pFaces[2].wA, 2);
    EXPECT_EQ(o.pFaces[2].wB, 3);
    EXPECT_EQ(o.pFaces[2].wC, 0);
}

TEST_F(ReaderTest, MaterialsWithoutMeshes) {
    w3ds::Material a, b;
    a.name = "Alpha";
    b.name = "Beta";
    b.textureMap = "beta.bmp";
    // A file with materials and no mesh is a success with no objects. An object count of 0 is
    // therefore no sign of failure; the status and the message are.
    w3ds::Writer w = w3ds::BuildFile({}, {a, b});
    Load(w);
    EXPECT_STREQ(Model.szLoadError, "");
    EXPECT_EQ(Model.nObjects, 0);
    ASSERT_EQ(Model.nMaterials, 2);
    EXPECT_STREQ(Model.Materials[1].szTextureMap, "beta.bmp");
    EXPECT_EQ(Model.nLoadStatus, 1);
}

TEST_F(ReaderTest, NoMemoryLeavesAStoreTheLaterStepsCanUse) {
    // Allocations: points, normals and mapping of each object, then its faces
    // and group. Fail the second object's normals.
    w3ds::Mesh a = SimpleMesh("First", 3, 1), b = SimpleMesh("Second", 3, 1);
    a.groups = b.groups = {{"Wood", {0}}};
    w3ds::Material wood;
    wood.name = "Wood";
    w3ds::Writer w = w3ds::BuildFile({a, b, a}, {wood});
    std::string path = Write("big.3ds", w);
    // The steps are done one at a time so that the failure can be set up directly before the read
    // and does not hit an earlier allocation.
    FreeModel();
    ASSERT_EQ(SetModelPath(path.c_str()), 1);
    // Each object here makes five allocations. The first object uses numbers 1 to 5, the second
    // takes 6 for its points, and 7 is its normals.
    FailModelAllocation(7);
    Load3DSFile();
    // The failure is switched off before the later steps, which have to work on what the failed
    // read left behind.
    FailModelAllocation(-1);
    ExpectIoError("No Memory");
    // The count covers all three objects although the read stopped in the second. Code that goes
    // through the objects must cope with ones that have no points and no faces.
    EXPECT_EQ(Model.nObjects, 3);
    EXPECT_EQ(Model.nMaterials, 1);
    EXPECT_STREQ(Model.Materials[0].szName, "");  // materials are never reached
    EXPECT_EQ(Model.Objects[0].nFaces, 1);
    // The second object's points had their memory before the normals failed, but it still reports
    // no vertices. A count above 0 would promise normals and mapping that are not there.
    EXPECT_EQ(Model.Objects[1].nVertices, 0);
    EXPECT_EQ(Model.Objects[1].nFaces, 0);
    EXPECT_EQ(Model.Objects[2].nVertices, 0);
    EXPECT_EQ(Model.nDrawLists, 0);
    EXPECT_EQ(Model.nTotalFaces, 0);
    Prepare();
    EXPECT_EQ(DrawLists[0].nTriangles, 1);
    EXPECT_EQ(DrawLists[1].nTriangles, 0);
    // Before preparation there are no draw lists at all; afterwards each of the three objects has
    // one, and those of the unread objects are empty. A failed load therefore still shows the
    // first box.
    EXPECT_EQ(Model.nDrawLists, 3);  // what was read is drawn
}

TEST_F(ReaderTest, NoMemoryForAMappingLongerThanThePointsKeepsThePoints) {
    // Allocations: points, normals, mapping, faces, then the longer points block.
    w3ds::Writer w = FileWith([](w3ds::Writer &w) {
        w.Begin(0x4000).Str("Map").Begin(0x4100);
        w.Begin(0x4110).U16(3);
        for (int k = 0; k < 9; ++k) w.F32((float)k);
        w.End();
        // The faces are written before the mapping, so their block is allocation 4 and the longer
        // points block is number 5.
        w.Begin(0x4120).U16(1).U16(0).U16(1).U16(2).U16(0).End();
        // The 300 coordinates for three points call for a larger points block. If the old block
        // were let go before the new one is there, the failure would cost the object its points as
        // well.
        w.Begin(0x4140).U16(300);
        for (int k = 0; k < 600; ++k) w.F32(0.5f);
        w.End().End().End();
    });
    std::string path = Write("map.3ds", w);
    FreeModel();
    ASSERT_EQ(SetModelPath(path.c_str()), 1);
    FailModelAllocation(5);
    Load3DSFile();
    FailModelAllocation(-1);
    ExpectIoError("No Memory");
    ASSERT_EQ(Model.nObjects, 1);
    EXPECT_EQ(Model.Objects[0].nVertices, 3);
    // Point 2 is (6, 7, 8) in the file and is stored as (6, 8, 7), so its last number is 7.
    EXPECT_EQ(Model.Objects[0].pPoints[8], 7.0f);  // the file's y and z exchanged
    Prepare();
    EXPECT_EQ(DrawLists[0].nTriangles, 1);
}

TEST_F(ReaderTest, GroupListWithoutMemoryLeavesOneGroup) {
    w3ds::Mesh mesh = SimpleMesh("Split", 3, 2);
    mesh.groups = {{"Wood", {0}}, {"Iron", {1}}};
    w3ds::Writer w = w3ds::BuildFile({mesh}, {});
    std::string path = Write("split.3ds", w);
    FreeModel();
    ASSERT_EQ(SetModelPath(path.c_str()), 1);
    // Losing the list of a later group does not fail the load, unlike the loss of points or
    // normals. The message stays empty, the status is 1, and the object carries on with the groups
    // it has.
    FailModelAllocation(6);  // points, normals, mapping, faces, group 0, group 1
    Load3DSFile();
    FailModelAllocation(-1);
    EXPECT_STREQ(Model.szLoadError, "");
    EXPECT_EQ(Model.nLoadStatus, 1);
    EXPECT_EQ(Model.Objects[0].nGroups, 1);
    Prepare();
    EXPECT_EQ(Model.nDrawLists, 1);
    // The one group left lists a single face, yet both triangles are drawn. An object with one
    // group gives one list of all its faces, so the face of the lost group remains visible.
    EXPECT_EQ(DrawLists[0].nTriangles, 2);
}

// Point k is (k, 1, 2), which the reader stores as (k, 2, 1). The chunk is opened and closed here,
// so a case can go on with the next sub-chunk straight away.
void pts(w3ds::Writer &w, int n) {
    w.Begin(0x4110).U16((uint16_t)n);
    for (int k = 0; k < n; ++k) w.F32((float)k).F32(1).F32(2);
    w.End();
}

// A mesh whose sub-chunks break the format, and what the reader keeps of it.
struct MeshCase {
    const char *what;
    void (*write)(w3ds::Writer &w);  // the mesh's sub-chunks; the mesh is left open
    int vertices, faces, group0;     // group0: faces in the first group, -1 for no group
};

// With no group expected, the object must have none. Otherwise the first group's face count is
// compared, which is the count left after the reader's cuts and not the one the file declares.
void ExpectKept(const MeshObject &o, const MeshCase &c) {
    EXPECT_EQ(o.nVertices, c.vertices);
    EXPECT_EQ(o.nFaces, c.faces);
    if (c.group0 < 0)
        EXPECT_EQ(o.nGroups, 0);
    else
        EXPECT_EQ(o.Groups[0].nFaces, c.group0);
}

// Files that break the format's rules: the reader keeps what is valid, and
// nothing reads or writes outside a block (the sanitizer build checks).
TEST_F(ReaderTest, BrokenFilesKeepWhatIsValid) {
    using Case = MeshCase;
    // The three numbers after each body are what has to survive. An array cut in the middle of an
    // entry keeps its whole entries: five declared points with seven floats behind them give 7 / 3
    // = 2 points, and the odd float is dropped.
    const Case cases[] = {
        {"faces name missing points",
         [](w3ds::Writer &w) {
             pts(w, 3);
             // The second of the three faces names point 7 where there are just 0 to 2, so it is
             // dropped and two faces remain. The group lists all three and also comes down to two.
             w.Begin(0x4120).U16(3).U16(0).U16(1).U16(2).U16(0).U16(0).U16(7).U16(1).U16(0);
             w.U16(2).U16(1).U16(0).U16(0);
             w.Begin(0x4130).Str("M").U16(3).U16(2).U16(1).U16(0).End().End();
         },
         3, 2, 2},
        {"group names faces the object lacks",
         [](w3ds::Writer &w) {
             pts(w, 3);
             w.Begin(0x4120).U16(1).U16(0).U16(1).U16(2).U16(0);
             // Of the faces 0, 1 and 900 the object has just face 0, so the group's declared three
             // become one.
             w.Begin(0x4130).Str("M").U16(3).U16(0).U16(1).U16(900).End().End();
         },
         3, 1, 1},
        {"mapping before the points",
         [](w3ds::Writer &w) {
             // The coordinates arrive while the object has no points. The points that follow must
             // still set the count to 3, and the two coordinates may not hold it at 2.
             w.Begin(0x4140).U16(2).F32(0).F32(0).F32(1).F32(1).End();
             pts(w, 3);
             w.Begin(0x4120).U16(1).U16(0).U16(1).U16(2).U16(0).End();
         },
         3, 1, -1},
        {"faces without points",
         [](w3ds::Writer &w) { w.Begin(0x4120).U16(2).U16(0).U16(1).U16(2).U16(0).U16(0).U16(0).U16(0).U16(0).End(); },
         0, 0, -1},
        {"points cut short by the end of the file",
         [](w3ds::Writer &w) { w.Begin(0x4110).U16(5).F32(1).F32(2).F32(3).F32(4).F32(5).F32(6).F32(7); }, 2, 0, -1},
        {"faces cut short",
         [](w3ds::Writer &w) {
             pts(w, 3);
             // Four faces are declared, but one whole face and two words of the next are there. A
             // face is four words, so the half-read one is not kept.
             w.Begin(0x4120).U16(4).U16(0).U16(1).U16(2).U16(0).U16(2).U16(1);
         },
         3, 1, -1},
        {"group list cut short",
         [](w3ds::Writer &w) {
             pts(w, 3);
             w.Begin(0x4120).U16(2).U16(0).U16(1).U16(2).U16(0).U16(2).U16(1).U16(0).U16(0);
             w.Begin(0x4130).Str("M").U16(2).U16(1);
         },
         3, 2, 1},
        {"mapping cut short",
         [](w3ds::Writer &w) {
             pts(w, 3);
             w.Begin(0x4140).U16(3).F32(0).F32(0).F32(1).F32(1).F32(0.5f);
         },
         3, 0, -1},  // the third point keeps its place, mapped at (0, 0)
        {"a sub-chunk shorter than its header",
         [](w3ds::Writer &w) {
             pts(w, 3);
             // A length includes the six bytes of the header, so 2 cannot be right and gives no
             // place for the next chunk. The walk of this mesh ends here: the points before it
             // stay, and the valid faces behind it are not read.
             w.Header(0x4150, 2);
             w.Begin(0x4120).U16(1).U16(0).U16(1).U16(2).U16(0).End();
         },
         3, 0, -1},
        {"a zero-length sub-chunk",
         [](w3ds::Writer &w) {
             pts(w, 3);
             // Stepping on by a length of 0 would come back to this same header without end, so
             // the walk stops. The face data behind it is not read, though it would make a valid
             // face.
             w.Header(0x4120, 0).U16(1).U16(0).U16(1).U16(2).U16(0);
         },
         3, 0, -1},
        {"lengths far past the end of the file",
         [](w3ds::Writer &w) {
             pts(w, 3);
             // Adding this length to a position of 16 or more passes 32 bits and would wrap to a
             // small number, so the end has to be limited without that sum. The one face lies
             // inside the file and is kept.
             w.Header(0x4120, 0xFFFFFFF0u).U16(1).U16(0).U16(1).U16(2).U16(0);
         },
         3, 1, -1},
        {"a mesh matrix cut short",
         [](w3ds::Writer &w) {
             pts(w, 3);
             w.Begin(0x4160).F32(1).F32(2);
         },
         3, 0, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ResetModelLog();
        w3ds::Writer w;
        w.Begin(0x4D4D).Begin(0x3D3D).Begin(0x4000).Str("Broken").Begin(0x4100);
        c.write(w);
        w.CloseAll();  // what a case leaves open ends with the file
        Load(w);
        ASSERT_EQ(Model.nObjects, 1);
        const MeshObject &o = Model.Objects[0];
        ExpectKept(o, c);
        // The later steps use these numbers as indices into the points, so each kept face must
        // stay below the vertex count.
        for (int j = 0; j < o.nFaces; ++j) {
            EXPECT_LT(o.pFaces[j].wA, o.nVertices);
            EXPECT_LT(o.pFaces[j].wB, o.nVertices);
            EXPECT_LT(o.pFaces[j].wC, o.nVertices);
        }
        Prepare();
        // The number of triangles follows the object's faces and not its group. In the case of the
        // group list cut short, the group has one face and both are still drawn.
        EXPECT_EQ(DrawLists[0].nTriangles, o.nFaces);
    }
}

TEST_F(ReaderTest, BrokenTopLevelsEndTheirWalks) {
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        const char *message;  // null: read without a box
        int objects;
        bool damaged = false;
    };
    // The body runs at once, and its bytes are returned as a copy, so they outlive the writer. The
    // cases can then hold plain data, including files that break off within a header.
    auto build = [](auto body) {
        w3ds::Writer w;
        body(w);
        return w.Bytes();
    };
    const Case cases[] = {
        {"main chunk only", build([](w3ds::Writer &w) { w.Header(0x4D4D, 6); }), "3DS MDATA not found", 0},
        {"header cut short", build([](w3ds::Writer &w) { w.U16(0x4D4D).U16(100); }), "This is not a 3DStudio File", 0},
        {"top-level chunk of length 0",
         build([](w3ds::Writer &w) { w.Header(0x4D4D, 1000).Header(0x0002, 0).Header(0x3D3D, 6); }),
         "This 3DStudio File is damaged before its mesh data", 0},
        // Damage before any object is a failure, not an empty model.
        {"MDATA child of length 3", build([](w3ds::Writer &w) {
             // A length of 3 is less than the header itself, so the walk has no way to the valid
             // mesh behind it. With no object read so far, the load fails instead of showing an
             // empty scene.
             w.Begin(0x4D4D).Begin(0x3D3D).Header(0x4000, 3);
             w3ds::WriteMesh(w, SimpleMesh("Hidden", 3, 1));
             w.End().End();
         }),
         "This 3DStudio File is damaged before its first object", 0},
        {"material of length 2", build([](w3ds::Writer &w) {
             w.Begin(0x4D4D).Begin(0x3D3D).Header(0xAFFF, 2);
             w3ds::WriteMesh(w, SimpleMesh("Hidden", 3, 1));
             w.End().End();
         }),
         "This 3DStudio File is damaged before its first object", 0},
        // Damage after an object: the object is shown, the damage said.
        {"object, then a chunk of length 0", build([](w3ds::Writer &w) {
             w.Begin(0x4D4D).Begin(0x3D3D);
             w3ds::WriteMesh(w, SimpleMesh("Shown", 3, 1));
             // The zero length stops the walk as before, but one object has already been read. The
             // load succeeds with the damaged flag set, and the object behind the break is not
             // found.
             w.Header(0x4000, 0);
             w3ds::WriteMesh(w, SimpleMesh("Lost", 3, 1));
             w.End().End();
         }),
         nullptr, 1, true},
        {"object name without its end",
         build([](w3ds::Writer &w) { w.Begin(0x4D4D).Begin(0x3D3D).Begin(0x4000).Raw("NoEnd").CloseAll(); }), nullptr,
         0},
        {"material cut short", build([](w3ds::Writer &w) {
             // The colour's length of 9 is right, six bytes of header and three of colour, but the
             // file ends after the first of them. Running out of data like this sets neither the
             // message nor the damaged flag, unlike an impossible length.
             w.Begin(0x4D4D).Begin(0x3D3D).Begin(0xAFFF).Begin(0xA020).Header(0x0011, 9).U8(255).CloseAll();
         }),
         nullptr, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ResetModelLog();
        Load(Write("broken.3ds", c.bytes));
        if (c.message)
            ExpectIoError(c.message);
        else
            EXPECT_STREQ(Model.szLoadError, "");
        EXPECT_EQ(Model.nObjects, c.objects);
        // Files refused with a message have the flag at 0 as well. It marks a model that is shown
        // but incomplete, so it does not replace the check of the message.
        EXPECT_EQ(Model.bDamaged, c.damaged ? 1 : 0);
        Prepare();
    }
}

TEST_F(ReaderTest, EveryPrefixOfASampleIsReadSafely) {
    w3ds::Mesh mesh = SimpleMesh("Cut", 5, 4);
    mesh.mapping = {0, 0, 1, 0, 1, 1, 0, 1, 0.5f, 0.5f};
    mesh.matrix = true;
    mesh.groups = {{"A", {0, 1}}, {"B", {2, 3}}};
    w3ds::Material a;
    a.name = "A";
    a.textureMap = "a.bmp";
    a.opacityMap = "a.bmp";
    w3ds::Writer whole = w3ds::BuildFile({mesh, mesh}, {a, a});
    // Cutting at each length from 0 to the full size places the end inside every header, name,
    // count and array of the file in turn. Both ends are included: an empty file and the untouched
    // one.
    for (size_t n = 0; n <= whole.Size(); ++n) {
        std::vector<uint8_t> prefix(whole.Bytes().begin(), whole.Bytes().begin() + (long)n);
        Load(Write("prefix.3ds", prefix));
        // Preparation runs on each partial model too, since a wrong count left by the reader may
        // do its harm only when the draw lists are built.
        Prepare();
        ASSERT_LE(Model.nObjects, 2) << n;
        for (int i = 0; i < Model.nObjects; ++i)
            for (int j = 0; j < Model.Objects[i].nFaces; ++j)
                ASSERT_LT(Model.Objects[i].pFaces[j].wC, Model.Objects[i].nVertices);
    }
    // The last round used the complete file, so the model left over must be whole: two objects
    // with two groups each make four draw lists.
    EXPECT_EQ(Model.nObjects, 2);
    EXPECT_EQ(Model.nDrawLists, 4);
}

// Counts and lengths that claim more than their chunk holds: each array is cut
// to what its chunk can hold, and no walk leaves the chunk that holds it.
TEST_F(ReaderTest, CountsAndLengthsAreCutToTheChunkThatHoldsThem) {
    using Case = MeshCase;
    const Case cases[] = {
        {"points declaring 10, holding 2",
         [](w3ds::Writer &w) {
             // Ten points are declared, but the chunk has room for six floats, which is two
             // points. Unlike a file cut short, there is more data behind this chunk, and reading
             // on would turn it into points.
             w.Begin(0x4110).U16(10).F32(1).F32(2).F32(3).F32(4).F32(5).F32(6).End();
             // The face repeats point 1 because just points 0 and 1 exist; a face naming point 2
             // would be dropped. It has no area and is kept nevertheless.
             w.Begin(0x4120).U16(1).U16(0).U16(1).U16(1).U16(0).End();
         },
         2, 1, -1},
        {"mapping declaring 65,535, holding 2",
         [](w3ds::Writer &w) {
             pts(w, 3);
             // The vertex count stays at 3. If the declared 65,535 were believed, it would grow as
             // in the test of the mapping count.
             w.Begin(0x4140).U16(0xFFFF).F32(0).F32(0).F32(1).F32(1).End();
             w.Begin(0x4120).U16(1).U16(0).U16(1).U16(1).U16(0).End();
         },
         3, 1, -1},
        {"faces declaring 50, holding 1",
         [](w3ds::Writer &w) {
             pts(w, 3);
             w.Begin(0x4120).U16(50).U16(0).U16(1).U16(2).U16(0).End();
             // The matrix stands behind the faces so that a reader trusting the count of 50 would
             // take its bytes for more faces.
             w.Begin(0x4160);
             for (int k = 0; k < 12; ++k) w.F32(1);
             w.End();
         },
         3, 1, -1},
        {"group declaring 40 faces, holding 1",
         [](w3ds::Writer &w) {
             pts(w, 3);
             w.Begin(0x4120).U16(2).U16(0).U16(1).U16(2).U16(0).U16(2).U16(1).U16(0).U16(0);
             // The group declares 40 faces and holds the number of one, face 1. The mapping chunk
             // behind it must not be used up as face numbers.
             w.Begin(0x4130).Str("M").U16(40).U16(1).End().End();
             w.Begin(0x4140).U16(3).F32(0).F32(0).F32(1).F32(1).F32(0).F32(1).End();
         },
         3, 2, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ResetModelLog();
        w3ds::Writer w;
        w.Begin(0x4D4D).Begin(0x3D3D).Begin(0x4000).Str("Claims").Begin(0x4100);
        c.write(w);
        // A sound object behind it, whose chunks an overlong walk would reach.
        w.End().End();
        // Seven points and five faces differ from the counts expected in any of the cases, so data
        // that moved from one object to the other would show.
        w3ds::WriteMesh(w, SimpleMesh("Next", 7, 5));
        w.CloseAll();
        Load(w);
        ASSERT_EQ(Model.nObjects, 2);
        ExpectKept(Model.Objects[0], c);
        EXPECT_EQ(Model.Objects[1].nVertices, 7);
        EXPECT_EQ(Model.Objects[1].nFaces, 5);
        Prepare();
    }
}

TEST_F(ReaderTest, AMeshLongerThanItsObjectEndsWithTheObject) {
    // The mesh claims 0xFFFFFFFF bytes; a stray points chunk after its object
    // is no part of it.
    w3ds::Writer w = FileWith([](w3ds::Writer &w) {
        // Header writes a length as given and leaves nothing open to be closed, so the single End
        // further down closes the object and not the mesh.
        w.Begin(0x4000).Str("Long").Header(0x4100, 0xFFFFFFFFu);
        pts(w, 3);
        w.Begin(0x4120).U16(1).U16(0).U16(1).U16(2).U16(0).End();
        w.End();
        // These five points would replace the three of the object if the mesh's claimed length
        // were followed beyond it. A vertex count of 5 would mean just that.
        pts(w, 5);
    });
    Load(w);
    ASSERT_EQ(Model.nObjects, 1);
    EXPECT_EQ(Model.Objects[0].nVertices, 3);
    EXPECT_EQ(Model.Objects[0].nFaces, 1);
}

TEST_F(ReaderTest, EmptyArraysDeclaringTheMostTakeOnlyTheirRoom) {
    // Each object's points and mapping declare 65,535 entries and hold none:
    // its blocks take a few bytes, and no room for points it does not have.
    const int objects = 200;
    w3ds::Writer w = w3ds::EmptyArrays(objects);
    Load(w);
    ASSERT_EQ(Model.nObjects, objects);
    EXPECT_EQ(Model.nTotalVertices, 0);
    for (int i = 0; i < objects; ++i) ASSERT_EQ(Model.Objects[i].nVertices, 0) << i;
    const size_t room = 64;
    // The bound is 64 bytes for each object plus twice the file's size. Believing the counts would
    // take 65,535 points of 12 bytes, about 786 KB for one object and some 157 MB for the 200.
    EXPECT_LE(Model.nHeapBytes, objects * room + 2 * w.Size());
    Prepare();
}

TEST_F(ReaderTest, PointsNoFaceUsesKeepTheirCountAndThoseUsedTheirValues) {
    // 30,000 points of which the faces use the first 40: the rest of the
    // blocks goes back to the kernel, the points the faces use stay.
    w3ds::Writer w = FileWith([](w3ds::Writer &w) {
        w.Begin(0x4000).Str("Wide").Begin(0x4100);
        w.Begin(0x4110).U16(30000);
        for (int k = 0; k < 30000; ++k) w.F32((float)k).F32(1).F32(2);
        w.End();
        w.Begin(0x4140).U16(30000);
        for (int k = 0; k < 30000; ++k) w.F32(0.25f).F32((float)k);
        w.End();
        // The second face is (3, 39, 1), so 39 is the highest point in use and the first 40 must
        // stay. Those between that no face names stay too, as the cut is made by position.
        w.Begin(0x4120).U16(2).U16(0).U16(1).U16(2).U16(0).U16(3).U16(39).U16(1).U16(0).End();
        w.End().End();
    });
    Load(w);
    ASSERT_EQ(Model.nObjects, 1);
    const MeshObject &o = Model.Objects[0];
    EXPECT_EQ(o.nVertices, 30000);
    for (int k = 0; k < 40; ++k) {
        ASSERT_EQ(o.pPoints[3 * k], (float)k) << k;
        ASSERT_EQ(o.pPoints[3 * k + 1], 2.0f) << k;  // y and z exchanged
        ASSERT_EQ(o.pMapping[2 * k + 1], (float)k) << k;
    }
    Prepare();
    // The total still counts the points no face uses, while the vertex count of the list below
    // covers the 40 in use. The two numbers answer different questions and may differ.
    EXPECT_EQ(Model.nTotalVertices, 30000);
    EXPECT_EQ(DrawLists[0].nTriangles, 2);
    EXPECT_EQ(VertexCount(0), 40);
}

// A model of many objects takes its blocks from one area; a points chunk that
// replaces another takes the same room again, which must then read as the
// fresh blocks the reader promises: zero normals, points at the origin.
TEST_F(ReaderTest, ReplacedPointsLeaveNoOldValuesBehind) {
    w3ds::Writer w = FileWith([](w3ds::Writer &w) {
        w.Begin(0x4000).Str("Again").Begin(0x4100);
        w.Begin(0x4110).U16(600);
        // The sevens are the trace to look for: if the block is used again without being cleared,
        // they turn up in the points or normals read afterwards.
        for (int k = 0; k < 600 * 3; ++k) w.F32(7);
        w.End();
        // An empty points chunk replaces the 600 points and leaves none. The ten coordinates that
        // follow then raise the count from 0 to 10, so these ten points come from no file data and
        // must be at the origin.
        w.Begin(0x4110).U16(0).End();
        w.Begin(0x4140).U16(10);
        for (int k = 0; k < 20; ++k) w.F32(0.5f);
        w.End();
        w.End().End();
        // The many small objects give the model the size at which its blocks come from one shared
        // area, where a released place can be handed out again with its old contents.
        for (int i = 0; i < 1100; ++i) w3ds::WriteMesh(w, SimpleMesh("Pad" + std::to_string(i), 3, 1));
    });
    Load(w);
    ASSERT_EQ(Model.nObjects, 1101);
    const MeshObject &o = Model.Objects[0];
    ASSERT_EQ(o.nVertices, 10);
    EXPECT_EQ(o.bHasMapping, 1);
    for (int k = 0; k < 30; ++k) {
        EXPECT_EQ(o.pPoints[k], 0.0f) << k;
        EXPECT_EQ(o.pNormals[k], 0.0f) << k;
    }
    Prepare();
    for (int k = 0; k < 30; ++k) EXPECT_EQ(o.pNormals[k], 0.0f) << k;  // no faces: left as read
    EXPECT_EQ(Model.Objects[1100].nVertices, 3);
    EXPECT_EQ(Model.Objects[1100].pPoints[4], 3.0f);  // the file's z of point 1
}

// Map chunks as different programs write them: the file name is found by its
// header wherever it stands.
struct MapCase {
    const char *name;
    // One body fills both the texture map and the opacity map, so the two must be read alike.
    std::function<void(w3ds::Writer &)> body;  // the map chunk's contents
    const char *expected;
};

TEST_F(ReaderTest, MapFileNameIsFoundByItsHeader) {
    const MapCase cases[] = {
        {"IntegerAmount",
         [](w3ds::Writer &w) { w.Begin(0x0030).U16(100).End().Begin(0xA300).Str("brickwall.bmp").End(); },
         "brickwall.bmp"},
        {"FloatAmount",
         [](w3ds::Writer &w) { w.Begin(0x0031).F32(1.0f).End().Begin(0xA300).Str("brickwall.bmp").End(); },
         "brickwall.bmp"},
        {"NameFirst", [](w3ds::Writer &w) { w.Begin(0xA300).Str("first.tga").End().Begin(0x0030).U16(5).End(); },
         "first.tga"},
        {"OtherChunksBefore",
         [](w3ds::Writer &w) {
             // Three chunks of different lengths stand before the name. A reader that skipped a
             // fixed number of bytes would land in the middle of one of them.
             w.Begin(0x0030).U16(100).End().Begin(0xA351).U16(0x10).End().Begin(0xA353).F32(0.07f).End();
             w.Begin(0xA300).Str("BASE1_NO.RGB").End();
         },
         "BASE1_NO.RGB"},
        {"NoName", [](w3ds::Writer &w) { w.Begin(0x0030).U16(100).End(); }, ""},
    };
    for (const MapCase &c : cases) {
        w3ds::Writer w = FileWith([&](w3ds::Writer &w) {
            w.Begin(0xAFFF).Begin(0xA000).Str("M").End();
            w.Begin(0xA200);
            c.body(w);
            w.End();
            w.Begin(0xA210);
            c.body(w);
            w.End();
            w.Begin(0xA020).Begin(0x0011).U8(10).U8(20).U8(30).End().End();  // after the maps: still read
            w.End();
        });
        Load(w);
        ASSERT_EQ(Model.nMaterials, 1) << c.name;
        // Without a name chunk the field stays empty. The amount chunk alone must not be taken for
        // a name.
        EXPECT_STREQ(Model.Materials[0].szTextureMap, c.expected) << c.name;
        EXPECT_STREQ(Model.Materials[0].szOpacityMap, c.expected) << c.name;
        EXPECT_FLOAT_EQ(Model.Materials[0].fDiffuse[2], 30.0f / 255.0f) << c.name;
    }
}

TEST_F(ReaderTest, TwoSidedAndTiling) {
    w3ds::Material plain, tiled;
    plain.name = "Plain";
    plain.textureMap = "a.png";
    tiled.name = "Tiled";
    tiled.textureMap = "b.png";
    tiled.opacityMap = "c.png";
    tiled.twoSided = true;
    // The map amounts are written in the float form this time, so the tiling values must also be
    // found behind a sub-chunk of another size.
    tiled.floatAmount = true;
    tiled.uScale = 4;
    tiled.vScale = 0.5f;
    tiled.uOffset = 0.25f;
    tiled.vOffset = -1;
    w3ds::Writer w = w3ds::BuildFile({}, {plain, tiled});
    Load(w);
    ASSERT_EQ(Model.nMaterials, 2);
    // Both references point into the table of materials, which the second load below fills anew,
    // so they are used just for the checks before it.
    const MaterialRecord &p = Model.Materials[0], &t = Model.Materials[1];
    EXPECT_EQ(p.bTwoSided, 0);
    // The plain material has no tiling chunks, and its scales are 1 and not 0: a scale of 0 would
    // squeeze the texture's coordinates into one point.
    EXPECT_EQ(p.fUScale, 1.0f);
    EXPECT_EQ(p.fVScale, 1.0f);
    EXPECT_EQ(p.fUOffset, 0.0f);
    EXPECT_EQ(p.fVOffset, 0.0f);
    EXPECT_EQ(t.bTwoSided, 1);
    EXPECT_EQ(t.fUScale, 4.0f);
    EXPECT_EQ(t.fVScale, 0.5f);
    // Values such as 0.25 and 0.5 have an exact binary form, which lets the floats be compared
    // without a tolerance.
    EXPECT_EQ(t.fUOffset, 0.25f);
    EXPECT_EQ(t.fVOffset, -1.0f);
    EXPECT_STREQ(t.szTextureMap, "b.png");
    EXPECT_STREQ(t.szOpacityMap, "c.png");

    // A zero or non-finite scale keeps the texture whole; a broken offset is 0.
    w3ds::Writer broken = FileWith([](w3ds::Writer &w) {
        w.Begin(0xAFFF).Begin(0xA200).Begin(0xA300).Str("x.png").End();
        w.Begin(0xA354).F32(0.0f).End().Begin(0xA356).F32(NAN).End().Begin(0xA358).F32(INFINITY).End();
        // Two bytes are half of the float expected here. Reading four would take in bytes behind
        // the chunk, so the offset keeps its default of 0.
        w.Begin(0xA35A).U16(1).End();  // too short for its float
        w.End().End();
    });
    Load(broken);
    ASSERT_EQ(Model.nMaterials, 1);
    EXPECT_EQ(Model.Materials[0].fUScale, 1.0f);
    EXPECT_EQ(Model.Materials[0].fVScale, 1.0f);
    EXPECT_EQ(Model.Materials[0].fUOffset, 0.0f);
    EXPECT_EQ(Model.Materials[0].fVOffset, 0.0f);
}

}  // namespace
