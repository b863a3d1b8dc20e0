// The OBJ reader: the sample house, the statements and their forms, the
// material libraries and hostile files.
#include <fstream>

#include "fixture.h"
#include "model/import.h"

namespace {

// Runs the OBJ reader on text held in the tests and compares the meshes, materials, warnings and
// errors it yields. Read writes its text to model.obj in dir_ and hands over to ReadPath, which
// resets model_ and error_ and calls ReadOBJ; the tests then look only at those two members. A
// library has to be written with Text before the Read whose text names it. Each read replaces
// model_, so references into its meshes or materials last only until the next one.
class ObjTest : public ModelTest {
protected:
    void Text(const std::string &name, const std::string &text) {
        // Names such as sub/c.mtl need their folder first; for a plain name the parent is dir_
        // itself.
        std::filesystem::create_directories((dir_ / name).parent_path());
        Write(name, std::vector<uint8_t>(text.begin(), text.end()));
    }
    bool Read(const std::string &text) {
        Text("model.obj", text);
        return ReadPath((dir_ / "model.obj").string(), dir_.string());
    }
    // Takes path and folder apart, so that a test can name a missing file or pass a folder as the
    // model.
    bool ReadPath(const std::string &path, const std::string &folder) {
        // Table tests read many times in one fixture; without the reset, a mesh or warning from
        // the case before could satisfy a check.
        model_ = ImportedModel();
        error_.clear();
        return ReadOBJ(path.c_str(), folder.c_str(), model_, error_);
    }
    // A negative index means the mesh has no material and gives null. Other indices are used
    // without a range check.
    const ImportMaterial *Material(const ImportMesh &m) const {
        return m.material >= 0 ? &model_.materials[(size_t)m.material] : nullptr;
    }
    ImportedModel model_;
    std::string error_;
};

TEST_F(ObjTest, TheSampleHouse) {
    const std::string folder = std::string(KELMAR_SAMPLES_DIR) + "/house";
    ASSERT_TRUE(ReadPath(folder + "/house.obj", folder)) << error_;
    EXPECT_EQ(model_.up, UpAxis::Y);
    EXPECT_TRUE(model_.warning.empty()) << model_.warning;
    // Walls: the textured sides and, after usemtl in the same object, the
    // floor from the second library; the roof; the window group.
    ASSERT_EQ(model_.meshes.size(), 4u);
    // In the order of the meshes. Walls stands twice because a change of material within an object
    // starts another mesh.
    struct Expect {
        const char *name, *material;
        size_t triangles;
        bool normals, uvs;
    } expect[] = {
        {"Walls", "Wall", 8, true, true},
        {"Walls", "Floor", 2, true, false},
        {"Roof", "Roof", 4, false, false},
        {"Window", "Glass", 3, false, false},
    };
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(expect[i].material);
        const ImportMesh &m = model_.meshes[i];
        EXPECT_EQ(m.name, expect[i].name);
        ASSERT_NE(Material(m), nullptr);
        EXPECT_EQ(Material(m)->name, expect[i].material);
        EXPECT_EQ(m.indices.size(), expect[i].triangles * 3);
        EXPECT_EQ(m.normals.size(), expect[i].normals ? m.positions.size() : 0u);
        // Positions take three floats a point and uvs two, so 12 position floats are 4 points and
        // call for 8 uv floats.
        EXPECT_EQ(m.uvs.size(), expect[i].uvs ? m.positions.size() / 3 * 2 : 0u);
    }
    const ImportMaterial &wall = *Material(model_.meshes[0]);
    EXPECT_EQ(wall.textureFile, "textures/Wall.PNG");
    EXPECT_FLOAT_EQ(wall.uScale, 2);
    EXPECT_FLOAT_EQ(wall.vScale, 1);
    const ImportMaterial &glass = *Material(model_.meshes[3]);
    EXPECT_EQ(glass.alpha, AlphaMode::Blend);
    EXPECT_FLOAT_EQ(glass.diffuse[3], 0.4f);
    // The roof's negative indices: every triangle ends at the apex.
    const ImportMesh &roof = model_.meshes[2];
    // Corner t + 2 is the triangle's third, and + 1 picks its y, the height in a Y-up model.
    for (size_t t = 0; t < roof.indices.size(); t += 3)
        EXPECT_FLOAT_EQ(roof.positions[roof.indices[t + 2] * 3 + 1], 2.6f);
}

TEST_F(ObjTest, FacesAndTheirCorners) {
    // Points are numbered by first use, and a corner with a new uv becomes a new point: 1/2 after
    // 1/1 gets index 3. The quad's diagonal from corner 1 to 3 has squared length 17 against 26
    // for the other, hence the cut there. A face with one bad corner is dropped whole; with three
    // points, -7 reaches before the first just as 9 lies past the last.
    struct Case {
        const char *what, *text;
        std::vector<uint32_t> indices;  // of the first mesh
        size_t points;
        const char *warning;  // substring, or empty for none
        // A polyline counts by its segments, so "l 1 2 3" gives 2 lines, and "p 1 2" gives 2
        // points.
        long long pointsNotDrawn = 0, linesNotDrawn = 0;
        // Bit 4 is the side from the first corner to the second, 2 second to third, 1 third to
        // first; cuts inside the polygon stay clear. The quad's triangle 0 1 3 has the cut 1-3 as
        // its second side, so 4 + 1 = 5; triangle 1 2 3 has it as its third, so 4 + 2 = 6.
        std::vector<uint8_t> edges = {};  // the polygons' own sides per triangle, when checked
    } cases[] = {
        {"a triangle", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", {0, 1, 2}, 3, "", 0, 0, {7}},
        {"negative indices", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf -3 -2 -1\n", {0, 1, 2}, 3, ""},
        {"a quad cut along its shorter diagonal",
         "v 0 0 0\nv 4 0 0\nv 5 1 0\nv 0 1 0\nf 1 2 3 4\n",
         {0, 1, 3, 1, 2, 3},
         4,
         "",
         0,
         0,
         {5, 6}},
        {"a hexagon as a fan",
         "v 0 0 0\nv 1 0 0\nv 2 1 0\nv 1 2 0\nv 0 2 0\nv -1 1 0\nf 1 2 3 4 5 6\n",
         {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 5},
         6,
         "",
         0,
         0,
         {6, 2, 2, 3}},
        {"shared corners are one point",
         "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf 1 2 3\nf 3 2 4\n",
         {0, 1, 2, 2, 1, 3},
         4,
         ""},
        {"the same point with two uvs is two",
         "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 1\nf 1/1 2/1 3/1\nf 1/2 3/1 2/1\n",
         {0, 1, 2, 3, 2, 1},
         4,
         ""},
        {"an index past the points",
         "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nf 1 2 9\nf 1 2 -7\n",
         {0, 1, 2},
         3,
         "2 faces with missing corners"},
        {"a uv index past the uvs",
         "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nf 1/1 2/1 3/1\nf 1/4 2/1 3/1\n",
         {0, 1, 2},
         3,
         "1 faces with missing corners"},
        // tinyobjloader's own parser meets undefined behaviour on the first line.
        {"other statements skipped, however hostile",
         "vw 1p 22222222222222222221\nvp 1 2\ncstype bezier\nv 1e39 0 0\nv 0 1 0\nv 0 0 1\nf 1 2 3\n",
         {0, 1, 2},
         3,
         ""},
        {"lines and points counted", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nl 1 2 3\np 1 2\n", {0, 1, 2}, 3, "", 2, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(Read(c.text)) << error_;
        // Must stop the test here, since the checks below index meshes[0].
        ASSERT_FALSE(model_.meshes.empty());
        EXPECT_EQ(model_.meshes[0].indices, c.indices);
        EXPECT_EQ(model_.meshes[0].positions.size(), c.points * 3);
        EXPECT_EQ(model_.pointsNotDrawn, c.pointsNotDrawn);
        EXPECT_EQ(model_.linesNotDrawn, c.linesNotDrawn);
        if (!c.edges.empty()) {
            EXPECT_EQ(model_.meshes[0].edges, c.edges);
        }
        if (!*c.warning) {
            EXPECT_TRUE(model_.warning.empty()) << model_.warning;
        } else {
            EXPECT_NE(model_.warning.find(c.warning), std::string::npos) << model_.warning;
        }
    }
}

TEST_F(ObjTest, VertexColoursNormalsAndGroups) {
    ASSERT_TRUE(
        Read("v 0 0 0 1 0 0\nv 1 0 0 0 1 0\nv 0 1 0 0 0 1\nvn 0 0 1\n"
             "g A\nf 1//1 2//1 3//1\ng B\nf 3 2 1\n"))
        << error_;
    ASSERT_EQ(model_.meshes.size(), 2u);
    EXPECT_EQ(model_.meshes[0].name, "A");
    EXPECT_EQ(model_.meshes[1].name, "B");
    // Packed as alpha, red, green, blue from the top byte, with alpha full: the colour 1 0 0
    // becomes 0xFFFF0000.
    EXPECT_EQ(model_.meshes[0].colours, (std::vector<uint32_t>{0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu}));
    EXPECT_EQ(model_.meshes[0].normals, (std::vector<float>{0, 0, 1, 0, 0, 1, 0, 0, 1}));
    // Normals are decided per mesh: B's corners name none, although the file has a vn.
    EXPECT_TRUE(model_.meshes[1].normals.empty());
    EXPECT_EQ(model_.meshes[0].material, -1);
}

TEST_F(ObjTest, MaterialLibraries) {
    Text("a.mtl", "newmtl Red\nKd 1 0 0\nTr 0.25\n");
    // Stored as Mats/B.MTL but asked for as mats/b.mtl, so the lookup has to ignore case.
    Text("Mats/B.MTL", "newmtl Blue\nKd 0 0 1\nd 0.5\nmap_Kd -o 0.5 0.25 -s 3 4 C:\\maps\\Blue.TGA\nmap_d mask.png\n");
    Text("sub/c.mtl", "newmtl Green\nKd 0 1 0\n");
    const std::string faces =
        "v 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl Red\nf 1 2 3\nusemtl Blue\nf 1 3 2\nusemtl Green\nf 2 1 3\n";
    // Covers two libraries in one statement as well as a second statement, which adds to the
    // first.
    ASSERT_TRUE(Read("mtllib a.mtl mats/b.mtl\nmtllib sub/c.mtl\n" + faces)) << error_;
    ASSERT_EQ(model_.meshes.size(), 3u);
    for (const ImportMesh &m : model_.meshes) ASSERT_NE(Material(m), nullptr);
    const ImportMaterial &red = *Material(model_.meshes[0]), &blue = *Material(model_.meshes[1]);
    EXPECT_EQ(red.name, "Red");
    EXPECT_FLOAT_EQ(red.diffuse[3], 0.75f);  // Tr is the transparency
    EXPECT_EQ(red.alpha, AlphaMode::Blend);
    EXPECT_EQ(blue.name, "Blue");
    EXPECT_FLOAT_EQ(blue.diffuse[2], 1);
    EXPECT_EQ(blue.textureFile, "C:\\maps\\Blue.TGA");  // looked up by its last part, as 3DS maps are
    EXPECT_EQ(blue.opacityFile, "mask.png");
    // The numbers after -o and -s belong to the options and must not end up in the file name.
    EXPECT_FLOAT_EQ(blue.uOffset, 0.5f);
    EXPECT_FLOAT_EQ(blue.vOffset, 0.25f);
    EXPECT_FLOAT_EQ(blue.uScale, 3);
    EXPECT_FLOAT_EQ(blue.vScale, 4);
    EXPECT_EQ(Material(model_.meshes[2])->name, "Green");
    EXPECT_TRUE(model_.warning.empty()) << model_.warning;

    // Libraries outside the model's folder are not read; the faces keep the
    // default material.
    const std::string outside = (dir_.parent_path() / "kelmar-outside.mtl").string();
    // The file exists and defines Red, so an empty material list shows a refusal and not a failed
    // search. The temporary stream closes at the end of the statement, before any read.
    std::ofstream(outside) << "newmtl Red\nKd 1 0 0\n";
    for (std::string name : {std::string("../kelmar-outside.mtl"), outside, std::string("file:a.mtl"),
                             std::string("http://localhost/a.mtl")}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(Read("mtllib " + name + "\n" + faces)) << error_;
        EXPECT_TRUE(model_.materials.empty());
        EXPECT_NE(model_.warning.find("outside the model's folder"), std::string::npos) << model_.warning;
    }
    // A missing library inside the folder gets a different warning, and the model still loads.
    ASSERT_TRUE(Read("mtllib none.mtl\n" + faces)) << error_;
    EXPECT_NE(model_.warning.find("none.mtl not found"), std::string::npos) << model_.warning;
    // It lies beside dir_, not in it, so it is removed here by name.
    std::filesystem::remove(outside);
}

TEST_F(ObjTest, FilesWithoutFacesFail) {
    // OBJ indices start at 1, so the zeros of the last text name no point.
    for (const char *text : {"", "v 0 0 0\nv 1 0 0\n", "v 0 0 0\nf 1 2 3\n", "f 0 0 0\n"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(Read(text));
        EXPECT_FALSE(error_.empty());
    }
    EXPECT_FALSE(ReadPath((dir_ / "missing.obj").string(), dir_.string()));
    EXPECT_NE(error_.find("cannot be opened"), std::string::npos) << error_;
    EXPECT_FALSE(ReadPath(dir_.string(), dir_.string()));
    EXPECT_NE(error_.find("not a regular file"), std::string::npos) << error_;
}

}  // namespace
