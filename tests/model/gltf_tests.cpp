// The glTF reader: the sample tower as .gltf and .glb, the accessor forms
// and primitive modes, and hostile files.
#include <math.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>

#include <draco/compression/encode.h>
#include <draco/mesh/triangle_soup_mesh_builder.h>

#include "fixture.h"
#include "model/import.h"
#include "tools/samples/writergltf.h"

namespace {

// The fixture adds to ModelTest a way to read one document and keep its outcome. The tests write a
// file through the base class, call Read and then look at model_ and error_, which hold the result
// of the latest read.
class GltfTest : public ModelTest {
protected:
    // Saves the text under the given name and reads it from the path Write returns, so a case can
    // be given as a plain JSON string. A later call with the same name takes the place of the
    // earlier file.
    bool Read(const std::string &name, const std::string &text) {
        return Read(Write(name, std::vector<uint8_t>(text.begin(), text.end())));
    }
    // Both results are cleared first, so meshes, warnings or an error from an earlier read in the
    // same test cannot satisfy a later check. The fixture's own folder is passed as the place for
    // companion files.
    bool Read(const std::string &path) {
        model_ = ImportedModel();
        error_.clear();
        return ReadGLTF(path.c_str(), dir_.string().c_str(), model_, error_);
    }
    ImportedModel model_;
    std::string error_;
};

// The pointer goes into m.meshes, so it holds only until the model is read again or changed. With
// equal names the first mesh wins, and null means no match.
const ImportMesh *MeshNamed(const ImportedModel &m, const std::string &name) {
    for (const ImportMesh &mesh : m.meshes)
        if (mesh.name == name) return &mesh;
    return nullptr;
}

// This is the middle of the bounding box, not the mean of the points, so corners repeated for
// normals or uvs do not pull it to one side. For an empty mesh the two start values cancel and the
// result is the origin.
Vec3 Centre(const ImportMesh &m) {
    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    for (size_t i = 0; i < m.positions.size(); ++i) {
        // Positions lie flat as x, y, z, x, y, z, so i % 3 is the axis: float 7 is the y of the
        // third point.
        lo[i % 3] = std::min(lo[i % 3], m.positions[i]);
        hi[i % 3] = std::max(hi[i % 3], m.positions[i]);
    }
    return {(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2};
}

TEST_F(GltfTest, TheSampleTowerReadsAlikeAsGltfAndGlb) {
    for (const char *name : {"tower.gltf", "tower.glb"}) {
        SCOPED_TRACE(name);
        model_ = ImportedModel();
        // ReadGLTF is called directly because the samples lie in their own folder, which must also
        // be the one searched for companion files.
        ASSERT_TRUE(
            ReadGLTF((std::string(KELMAR_SAMPLES_DIR) + "/" + name).c_str(), KELMAR_SAMPLES_DIR, model_, error_))
            << error_;
        EXPECT_EQ(model_.up, UpAxis::Y);
        // Six nodes with meshes; the base's mesh is drawn three times and the roof's twice.
        ASSERT_EQ(model_.meshes.size(), 6u);
        ASSERT_EQ(model_.materials.size(), 3u);
        // These references point into model_, so they are good for this pass of the loop only; the
        // next pass replaces the model.
        const ImportMaterial &brick = model_.materials[0], &roof = model_.materials[1], &glass = model_.materials[2];
        EXPECT_EQ(brick.name, "Brick");
        ASSERT_EQ(brick.embeddedImage, 0);
        ASSERT_EQ(model_.images.size(), 1u);
        // The bytes of the embedded image are kept in their encoded form, so they start with the
        // PNG signature. The hex escape ends before P, which is no hex digit, so the literal is
        // four characters long.
        EXPECT_EQ(std::string(model_.images[0].begin(), model_.images[0].begin() + 4), "\x89PNG");
        EXPECT_FLOAT_EQ(brick.uScale, 2);
        EXPECT_FLOAT_EQ(brick.vScale, 2);
        EXPECT_FLOAT_EQ(brick.vOffset, -1);            // glTF's v runs down: 1 - scale - offset
        // The sRGB curve gives 1.055 * 0.6^(1/2.4) - 0.055, which is about 0.798 and within the
        // tolerance.
        EXPECT_NEAR(roof.diffuse[0], 0.797f, 0.002f);  // linear 0.6 as shown
        EXPECT_EQ(roof.alpha, AlphaMode::Opaque);
        EXPECT_EQ(glass.alpha, AlphaMode::Blend);
        EXPECT_TRUE(glass.twoSided);
        EXPECT_FLOAT_EQ(glass.diffuse[3], 0.35f);
        // MeshNamed may return null and these three meshes are dereferenced below, so a missing
        // one has to end the test here.
        for (const char *n : {"Base", "PillarL", "PillarR"}) ASSERT_NE(MeshNamed(model_, n), nullptr) << n;
        EXPECT_EQ(MeshNamed(model_, "PillarR")->material, 0);
        EXPECT_EQ(MeshNamed(model_, "Chimney")->material, 1);
        // The chimney's centre: the tower's turn of 30 degrees about y, of
        // (0.6, 1.75, 0) from the top's and its own translation.
        Vec3 c = Centre(*MeshNamed(model_, "Chimney"));
        // A turn of 30 degrees about y takes (0.6, 1.75, 0) to (0.5196, 1.75, -0.3): x shrinks by
        // the cosine, z gets minus the sine and y stays. A turn the wrong way would show as z =
        // +0.3.
        EXPECT_NEAR(c.x, 0.6 * cos(M_PI / 6), 1e-4);
        EXPECT_NEAR(c.y, 1.75, 1e-4);
        EXPECT_NEAR(c.z, -0.6 * sin(M_PI / 6), 1e-4);
        // The matrix of PillarR and the TRS of PillarL mirror each other in x.
        Vec3 l = Centre(*MeshNamed(model_, "PillarL")), r = Centre(*MeshNamed(model_, "PillarR"));
        // The pillars mirror each other only in the tower's own axes, so x cos - z sin first
        // undoes the turn. For the chimney the same sum gives 0.45 + 0.15 = 0.6, its x before
        // turning.
        EXPECT_NEAR(l.x * cos(M_PI / 6) - l.z * sin(M_PI / 6), -(r.x * cos(M_PI / 6) - r.z * sin(M_PI / 6)), 1e-4);
        // Normals come through the transforms as unit vectors, and uv has v flipped.
        const ImportMesh &base = *MeshNamed(model_, "Base");
        ASSERT_EQ(base.normals.size(), base.positions.size());
        EXPECT_NEAR(std::hypot(base.normals[0], base.normals[1], base.normals[2]), 1.0, 1e-5);
        // Each point has three position floats and two uv floats, so four points would give 12 and
        // 8.
        ASSERT_EQ(base.uvs.size(), base.positions.size() / 3 * 2);
        EXPECT_FLOAT_EQ(base.uvs[1], 0);  // the first corner: glTF v = 1 at the bottom
        EXPECT_TRUE(model_.warning.empty()) << model_.warning;
    }
}

// One primitive over the writer's buffer, inline as a data: URI.
std::string OnePrimitive(wgltf::Writer &w, const std::string &primitive, const std::string &more = std::string()) {
    // The first string lands inside the primitives array, so it may hold several primitives parted
    // by commas. The other is appended after the scenes array and must start with a comma. The
    // buffer is turned into a URI here, so callers must have added their views and accessors
    // before this point.
    return w.Json("\"meshes\":[{\"primitives\":[" + primitive +
                      "]}],\"nodes\":[{\"name\":\"N\",\"mesh\":0}],\"scenes\":[{\"nodes\":[0]}]" + more,
                  w.DataUri());
}

TEST_F(GltfTest, AccessorFormsAndModes) {
    struct Case {
        const char *what;
        // Builds the document with a fresh writer; the matching check then looks at the model read
        // from it.
        std::function<std::string(wgltf::Writer &)> file;
        std::function<void(const ImportedModel &)> check;
    };
    // Four corners of a unit square, in an order that makes a strip of two triangles.
    const std::vector<float> tri = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    const Case cases[] = {
        {"quantised positions, normals, uvs and colours",
         [&](wgltf::Writer &w) {
             const int16_t p[] = {0, 0, 0, 0, 100, 0, 0, 0, 0, 100, 0, 0};  // VEC3 padded to 4 by stride
             // Each normal takes four bytes, the last one padding. Normalised signed bytes divide
             // by 127, so 127 and -127 become exactly 1 and -1.
             const int8_t n[] = {0, 0, 127, 0, 0, 0, -127, 0, 0, 127, 0, 0};
             const uint8_t uv[] = {0, 255, 255, 255, 0, 0};
             const uint16_t col[] = {65535, 0, 0, 65535, 0, 65535, 0, 32768, 0, 0, 65535, 0};
             // The last argument is the stride: three 16-bit values take 6 bytes and are padded to
             // 8, and three 8-bit values are padded to 4. A reader that took the data as tightly
             // packed would pick up the padding as coordinates.
             int pv = w.View(p, sizeof p, 8), nv = w.View(n, sizeof n, 4);
             // Component type 5122 is a signed short. Without "normalized" the integers are used
             // as they are, so 100 must stay 100.
             int pa = w.Raw("{\"bufferView\":" + std::to_string(pv) +
                            ",\"componentType\":5122,\"count\":3,\"type\":\"VEC3\"}");
             int na = w.Raw("{\"bufferView\":" + std::to_string(nv) +
                            ",\"componentType\":5120,\"normalized\":true,\"count\":3,\"type\":\"VEC3\"}");
             int ta = w.Accessor(uv, 3, wgltf::UByte, "VEC2", true);
             int ca = w.Accessor(col, 3, wgltf::UShort, "VEC4", true);
             // KHR_mesh_quantization is the extension that allows positions in integers, so the
             // file lists it as required.
             return OnePrimitive(w,
                                 "{\"attributes\":{\"POSITION\":" + std::to_string(pa) +
                                     ",\"NORMAL\":" + std::to_string(na) + ",\"TEXCOORD_0\":" + std::to_string(ta) +
                                     ",\"COLOR_0\":" + std::to_string(ca) + "}}",
                                 ",\"extensionsRequired\":[\"KHR_mesh_quantization\"]");
         },
         [](const ImportedModel &m) {
             ASSERT_EQ(m.meshes.size(), 1u);
             const ImportMesh &x = m.meshes[0];
             EXPECT_EQ(x.positions, (std::vector<float>{0, 0, 0, 100, 0, 0, 0, 100, 0}));
             EXPECT_FLOAT_EQ(x.normals[2], 1);
             EXPECT_FLOAT_EQ(x.normals[5], -1);
             EXPECT_FLOAT_EQ(x.uvs[0], 0);
             EXPECT_FLOAT_EQ(x.uvs[1], 0);  // glTF v = 1 is the bottom
             EXPECT_FLOAT_EQ(x.uvs[5], 1);
             // Colours are packed with alpha in the top byte, then red, green and blue, so opaque
             // red is 0xFFFF0000.
             EXPECT_EQ(x.colours[0], 0xFFFF0000u);
             // 32768 / 65535 * 255 is about 127.5 and rounds to 128. Put through the sRGB curve it
             // would come out near 188.
             EXPECT_EQ(x.colours[1] >> 24, 128u);  // alpha is not gamma-encoded
             EXPECT_EQ(x.colours[1] & 0xFFFFFF, 0x00FF00u);
             // The primitive has no indices, so its points are numbered in order.
             EXPECT_EQ(x.indices, (std::vector<uint32_t>{0, 1, 2}));
         }},
        {"a sparse accessor moves one point of an accessor without a view",
         [&](wgltf::Writer &w) {
             const uint8_t at[] = {2};
             const float to[] = {5, 6, 7};
             int iv = w.View(at, 1), vv = w.View(to, sizeof to);
             // With no data given the accessor has no buffer view, and glTF then takes its values
             // as zeros. The sparse part replaces only point 2, so the first two points stay at
             // the origin.
             int pa =
                 w.Accessor(nullptr, 3, wgltf::Float, "VEC3", false,
                            ",\"sparse\":{\"count\":1,\"indices\":{\"bufferView\":" + std::to_string(iv) +
                                ",\"componentType\":5121},\"values\":{\"bufferView\":" + std::to_string(vv) + "}}");
             return OnePrimitive(w, "{\"attributes\":{\"POSITION\":" + std::to_string(pa) + "}}");
         },
         [](const ImportedModel &m) {
             ASSERT_EQ(m.meshes.size(), 1u);
             EXPECT_EQ(m.meshes[0].positions, (std::vector<float>{0, 0, 0, 0, 0, 0, 5, 6, 7}));
         }},
        {"strip, fan, points and lines",
         [&](wgltf::Writer &w) {
             int p = w.Floats(tri, "VEC3");
             std::string a = "{\"attributes\":{\"POSITION\":" + std::to_string(p) + "},\"mode\":";
             // Six primitives share the one accessor and differ in mode: strip, fan, points,
             // lines, line strip and line loop. Just the first two make triangles, hence two
             // meshes.
             return OnePrimitive(w, a + "5}," + a + "6}," + a + "0}," + a + "1}," + a + "3}," + a + "2}");
         },
         [](const ImportedModel &m) {
             ASSERT_EQ(m.meshes.size(), 2u);
             // The second triangle of a strip is points 1, 2, 3 with the opposite winding, so its
             // first two corners are swapped to 2, 1, 3.
             EXPECT_EQ(m.meshes[0].indices, (std::vector<uint32_t>{0, 1, 2, 2, 1, 3}));  // strip keeps the winding
             EXPECT_EQ(m.meshes[1].indices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
             EXPECT_EQ(m.pointsNotDrawn, 4);
             // Four points make two separate lines, three segments as a strip and four as a closed
             // loop, 9 in all.
             EXPECT_EQ(m.linesNotDrawn, 2 + 3 + 4);        // lines, strip, loop
             EXPECT_TRUE(m.warning.empty()) << m.warning;  // the counts say it
         }},
        {"a node tree with a cycle and a mirroring scale",
         [&](wgltf::Writer &w) {
             int p = w.Floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
             // Node 1 names both its parent and itself as children, so a walk that did not watch
             // for nodes already on its path would never end.
             return w.Json("\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(p) +
                               "}}]}],\"nodes\":[{\"mesh\":0,\"children\":[1]},{\"mesh\":0,\"scale\":[-1,1,1],"
                               "\"children\":[0,1]}],\"scenes\":[{\"nodes\":[0]}]",
                           w.DataUri());
         },
         [](const ImportedModel &m) {
             ASSERT_EQ(m.meshes.size(), 2u);  // each node once: the cycle is not followed
             EXPECT_EQ(m.meshes[0].indices, (std::vector<uint32_t>{0, 1, 2}));
             // A scale of -1 on one axis turns triangles inside out, so the reader swaps two
             // corners to make up for it.
             EXPECT_EQ(m.meshes[1].indices, (std::vector<uint32_t>{0, 2, 1}));  // still facing out
             EXPECT_FLOAT_EQ(m.meshes[1].positions[3], -1);
         }},
        {"no scene: the root nodes",
         [&](wgltf::Writer &w) {
             int p = w.Floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
             // Without a scene the walk starts from nodes that are nobody's child, here 0 and 2.
             // Node 1 is reached through node 0; starting from every node would draw it twice and
             // give three meshes.
             return w.Json("\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(p) +
                               "}}]}],\"nodes\":[{\"children\":[1]},{\"mesh\":0},{\"mesh\":0,\"translation\":[0,0,4]}]",
                           w.DataUri());
         },
         [](const ImportedModel &m) { ASSERT_EQ(m.meshes.size(), 2u); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own writer, so accessor and view numbers start from zero again.
        wgltf::Writer w;
        ASSERT_TRUE(Read("model.gltf", c.file(w))) << error_;
        // A fatal assertion inside the check leaves only that function, so the remaining cases
        // still run. A failed read above ends the whole test.
        c.check(model_);
    }
}

TEST_F(GltfTest, ImagesByFileAreLookedUpAndByUrlNeverFetched) {
    wgltf::Writer w;
    int p = w.Floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
    // The primitive uses material 0 only, yet both materials must come through. The image files
    // need not exist, as only the names the reader passes on are checked.
    std::string file =
        OnePrimitive(w, "{\"attributes\":{\"POSITION\":" + std::to_string(p) + "},\"material\":0}",
                     ",\"materials\":[{\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":0}}},"
                     "{\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":1}}}],"
                     "\"textures\":[{\"source\":0},{\"source\":1}],"
                     "\"images\":[{\"uri\":\"maps/My%20Wall.png\"},{\"uri\":\"https://example.com/x.png\"}]");
    ASSERT_TRUE(Read("model.gltf", file)) << error_;
    ASSERT_EQ(model_.materials.size(), 2u);
    // The %20 is decoded to a space, and the path stays relative as written.
    EXPECT_EQ(model_.materials[0].textureFile, "maps/My Wall.png");
    // -1 means no embedded image; the texture is named by file instead.
    EXPECT_EQ(model_.materials[0].embeddedImage, -1);
    EXPECT_EQ(model_.materials[1].textureFile, "");
    // An image that is not loaded is a warning and leaves the read successful.
    EXPECT_NE(model_.warning.find("not fetched"), std::string::npos) << model_.warning;
}

TEST_F(GltfTest, CompanionBuffersOnlyFromTheModelsFolder) {
    // The folder must exist before a file can be written into it below.
    std::filesystem::create_directories(dir_ / "sub");
    wgltf::Writer w;
    int p = w.Floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
    // This part stays the same for all cases; only the buffer's uri changes.
    const std::string rest = "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(p) +
                             "}}]}],\"nodes\":[{\"mesh\":0}]";
    // The buffer sits beside the model, one folder up and in a subfolder.
    Write("data.bin", w.bin);
    Write("sub/Data.BIN", w.bin);
    // This file really exists with valid contents, so a refusal comes from where it lies and not
    // from its absence.
    const std::string outside = (dir_.parent_path() / "kelmar-outside.bin").string();
    // The stream is a temporary, closed at the end of the statement, so the data is on disk before
    // the first read.
    std::ofstream(outside, std::ios::binary).write((const char *)w.bin.data(), (std::streamsize)w.bin.size());
    struct Case {
        const char *uri;
        bool ok;
    } cases[] = {
        {"data.bin", true},
        {"./data.bin", true},
        {"sub/data.bin", true},  // any letter case
        {"sub\\\\Data.BIN", true},
        {"../kelmar-outside.bin", false},
        {"sub/../../kelmar-outside.bin", false},
        {"%2e%2e/kelmar-outside.bin", false},
        {"file:data.bin", false},
        {"http://localhost/data.bin", false},
        {"missing.bin", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.uri);
        // The document is written anew for each uri while the buffers on disk stay as they are.
        // %2e%2e is ".." in percent-encoded form and must fare no better than the plain spelling.
        EXPECT_EQ(Read("model.gltf", w.Json(rest, c.uri)), c.ok) << error_;
        if (!c.ok) {
            // A missing file, a path that leaves the folder and a uri with a scheme all give the
            // same message.
            EXPECT_NE(error_.find("not in its folder"), std::string::npos) << error_;
        }
    }
    std::string absolute = outside;
    EXPECT_FALSE(Read("model.gltf", w.Json(rest, absolute)));
    // The file lies outside the test's folder and is removed by hand. The checks above use EXPECT,
    // so a failed one does not skip this.
    std::filesystem::remove(outside);
}

TEST_F(GltfTest, HostileFilesFailOrLeaveOutWhatDoesNotFit) {
    struct Case {
        const char *what;
        std::function<std::string(wgltf::Writer &)> file;
        const char *error;  // substring of the failure, or null when the file reads
        // The number of meshes left in the model after the read, checked for failed reads too.
        size_t meshes;
    };
    const std::vector<float> tri = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    // Makes the smallest primitive: positions from one accessor and no indices.
    auto positions = [](int accessor) { return "{\"attributes\":{\"POSITION\":" + std::to_string(accessor) + "}}"; };
    const Case cases[] = {
        {"an accessor past its view",
         [&](wgltf::Writer &w) {
             // The view holds 36 bytes, just three points. Starting 4 bytes in, the third point
             // would end at byte 40. The primitive is dropped, and with nothing else to draw the
             // read fails.
             int v = w.View(tri.data(), 36);
             return OnePrimitive(w, positions(w.Raw("{\"bufferView\":" + std::to_string(v) +
                                                    ",\"byteOffset\":4,\"componentType\":5126,\"count\":3,"
                                                    "\"type\":\"VEC3\"}")));
         },
         "no triangles", 0},
        {"a stride that runs past the view",
         [&](wgltf::Writer &w) {
             // With a stride of 16 the third point starts at byte 32 and ends at 44, past the 36
             // bytes of data.
             int v = w.View(tri.data(), 36, 16);
             return OnePrimitive(w, positions(w.Raw("{\"bufferView\":" + std::to_string(v) +
                                                    ",\"componentType\":5126,\"count\":3,\"type\":\"VEC3\"}")));
         },
         "outside its buffer", 0},
        {"a huge count without data",
         [&](wgltf::Writer &w) {
             w.View(tri.data(), 36);
             // Filled with zeros as glTF asks, this accessor would need 24 GB, so the count must
             // be refused before memory is taken for it.
             return OnePrimitive(w,
                                 positions(w.Raw("{\"componentType\":5126,\"count\":2000000000,\"type\":\"VEC3\"}")));
         },
         "no triangles", 0},
        {"an index past the points",
         [&](wgltf::Writer &w) {
             // Three points allow indices 0 to 2, so 3 is the first one out of range.
             int p = w.Floats(tri, "VEC3"), i = w.Indices({0, 1, 3});
             return OnePrimitive(
                 w, "{\"attributes\":{\"POSITION\":" + std::to_string(p) + "},\"indices\":" + std::to_string(i) + "}");
         },
         "index past", 0},
        {"a sparse index past the end",
         [&](wgltf::Writer &w) {
             // The sparse part wants to replace point 9 of an accessor that has three.
             const uint8_t at[] = {9};
             int iv = w.View(at, 1), vv = w.View(tri.data(), 12);
             return OnePrimitive(
                 w, positions(w.Accessor(
                        nullptr, 3, wgltf::Float, "VEC3", false,
                        ",\"sparse\":{\"count\":1,\"indices\":{\"bufferView\":" + std::to_string(iv) +
                            ",\"componentType\":5121},\"values\":{\"bufferView\":" + std::to_string(vv) + "}}")));
         },
         "past its end", 0},
        {"an image view outside its buffer",
         [&](wgltf::Writer &w) {
             int p = w.Floats(tri, "VEC3");
             // Floats has made view 0, so this entry is view 1, the one the image names. The mesh
             // itself is sound, but the bad image view still fails the whole read.
             w.views.push_back("{\"buffer\":0,\"byteOffset\":30,\"byteLength\":4000}");
             return OnePrimitive(w, positions(p), ",\"images\":[{\"bufferView\":1,\"mimeType\":\"image/png\"}]");
         },
         "outside its buffer", 0},
        {"JSON nested a thousand deep",
         [&](wgltf::Writer &) { return std::string(1000, '[') + std::string(1000, ']'); }, "nested too deeply", 0},
        {"not JSON", [&](wgltf::Writer &) { return std::string("{\"asset\": [1, 2"); }, "cannot be read", 0},
        {"a compressed mesh",
         [&](wgltf::Writer &w) {
             // View 0 holds plain floats, not Draco data, so the first primitive cannot be
             // decoded. It is left out with a warning, and the plain second one still gives a
             // mesh.
             int p = w.Floats(tri, "VEC3");
             return OnePrimitive(w, "{\"attributes\":{\"POSITION\":" + std::to_string(p) +
                                        "},\"extensions\":{\"KHR_draco_mesh_compression\":{\"bufferView\":0,"
                                        "\"attributes\":{\"POSITION\":0}}}}," +
                                        positions(p));
         },
         nullptr, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        wgltf::Writer w;
        bool ok = Read("model.gltf", c.file(w));
        EXPECT_EQ(ok, c.error == nullptr) << error_;
        if (c.error) {
            EXPECT_NE(error_.find(c.error), std::string::npos) << error_;
        }
        EXPECT_EQ(model_.meshes.size(), c.meshes);
    }
    // This looks at the model of the last case in the table, the compressed mesh, so that case has
    // to stay last.
    EXPECT_NE(model_.warning.find("a compressed primitive that does not decode"), std::string::npos) << model_.warning;

    // A required extension the reader does not know is named.
    {
        wgltf::Writer w;
        int p = w.Floats(tri, "VEC3");
        // The primitive itself uses no extension, so the read succeeds and the unknown name
        // appears only in the warning.
        ASSERT_TRUE(
            Read("model.gltf", OnePrimitive(w, positions(p), ",\"extensionsRequired\":[\"EXT_meshopt_compression\"]")));
        EXPECT_NE(model_.warning.find("needs EXT_meshopt_compression, which is not supported"), std::string::npos)
            << model_.warning;
    }

    // A GLB cut short, and one whose JSON chunk claims more than the file.
    wgltf::Writer w;
    int p = w.Floats(tri, "VEC3");
    std::vector<uint8_t> glb = w.Glb("\"meshes\":[{\"primitives\":[" + positions(p) + "]}],\"nodes\":[{\"mesh\":0}]");
    // The whole file is read first, so the failures that follow can only come from the damage done
    // to it.
    ASSERT_TRUE(Read(Write("model.glb", glb))) << error_;
    EXPECT_FALSE(Read(Write("cut.glb", std::vector<uint8_t>(glb.begin(), glb.end() - 20))));
    // A GLB has a 12-byte header, and the JSON chunk's length follows as a little-endian number.
    // Setting its two low bytes to 0xFF makes it at least 65535, more than this small file holds.
    glb[12] = 0xFF;
    glb[13] = 0xFF;
    EXPECT_FALSE(Read(Write("long.glb", glb)));
}

// A mesh compressed with Draco (KHR_draco_mesh_compression) is decoded:
// its triangles have the corners they were written with.
TEST_F(GltfTest, DracoCompressedMeshesAreDecoded) {
    // The two triangles share the edge from (2, 0, 0) to (0, 3, 0) with equal uvs there, so six
    // corners come down to four distinct points. The accessors below declare those counts.
    const float corners[2][3][3] = {{{0, 0, 0}, {2, 0, 0}, {0, 3, 0}}, {{2, 0, 0}, {2, 3, 1}, {0, 3, 0}}};
    const float uvs[2][3][2] = {{{0, 0}, {1, 0}, {0, 1}}, {{1, 0}, {1, 1}, {0, 1}}};
    draco::TriangleSoupMeshBuilder builder;
    builder.Start(2);
    const int pos = builder.AddAttribute(draco::GeometryAttribute::POSITION, 3, draco::DT_FLOAT32);
    const int tex = builder.AddAttribute(draco::GeometryAttribute::TEX_COORD, 2, draco::DT_FLOAT32);
    for (int f = 0; f < 2; ++f) {
        builder.SetAttributeValuesForFace(pos, draco::FaceIndex(f), corners[f][0], corners[f][1], corners[f][2]);
        builder.SetAttributeValuesForFace(tex, draco::FaceIndex(f), uvs[f][0], uvs[f][1], uvs[f][2]);
    }
    std::unique_ptr<draco::Mesh> mesh = builder.Finalize();
    ASSERT_TRUE(mesh);
    draco::Encoder encoder;
    draco::EncoderBuffer encoded;
    // No quantisation is set on the encoder, so the floats survive exactly; the comparison below
    // relies on that.
    ASSERT_TRUE(encoder.EncodeMeshToBuffer(*mesh, &encoded).ok());
    wgltf::Writer w;
    const int view = w.View(encoded.data(), encoded.size());
    // These accessors have no buffer view because their values come from the compressed data; they
    // only declare type and count.
    const int p = w.Raw("{\"componentType\":5126,\"count\":4,\"type\":\"VEC3\"}");
    const int t = w.Raw("{\"componentType\":5126,\"count\":4,\"type\":\"VEC2\"}");
    const int i = w.Raw("{\"componentType\":5125,\"count\":6,\"type\":\"SCALAR\"}");
    // The extension refers to attributes by their Draco unique id, so the ids are asked of the
    // finished mesh and not taken from the numbers AddAttribute returned.
    const std::string ids = "{\"POSITION\":" + std::to_string(mesh->attribute(pos)->unique_id()) +
                            ",\"TEXCOORD_0\":" + std::to_string(mesh->attribute(tex)->unique_id()) + "}";
    const std::string rest = "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(p) +
                             ",\"TEXCOORD_0\":" + std::to_string(t) + "},\"indices\":" + std::to_string(i) +
                             ",\"extensions\":{\"KHR_draco_mesh_compression\":{\"bufferView\":" + std::to_string(view) +
                             ",\"attributes\":" + ids +
                             "}}}]}],\"nodes\":[{\"mesh\":0}],\"extensionsRequired\":[\"KHR_draco_mesh_compression\"]";
    for (bool glb : {false, true}) {
        SCOPED_TRACE(glb ? "glb" : "gltf");
        if (glb) {
            ASSERT_TRUE(Read(Write("model.glb", w.Glb(rest)))) << error_;
        } else {
            ASSERT_TRUE(Read("model.gltf", w.Json(rest, w.DataUri()))) << error_;
        }
        ASSERT_EQ(model_.meshes.size(), 1u);
        const ImportMesh &m = model_.meshes[0];
        ASSERT_EQ(m.indices.size(), 6u);
        // The loop below reads uvs by point number, so it needs a pair for each point.
        ASSERT_EQ(m.uvs.size(), m.positions.size() / 3 * 2);
        // Each decoded triangle is one of the two written, with its uvs (v flipped).
        for (size_t f = 0; f < 2; ++f) {
            std::vector<std::vector<float>> got;
            for (int k = 0; k < 3; ++k) {
                const uint32_t c = m.indices[f * 3 + k];
                // A corner is gathered as x, y, z, u, v, with v turned back to the file's
                // direction to compare with the source arrays.
                got.push_back({m.positions[c * 3], m.positions[c * 3 + 1], m.positions[c * 3 + 2], m.uvs[c * 2],
                               1 - m.uvs[c * 2 + 1]});
            }
            bool found = false;
            for (int g = 0; g < 2 && !found; ++g)
                for (int r = 0; r < 3 && !found; ++r) {  // the same winding, from any corner
                    bool same = true;
                    for (int k = 0; k < 3; ++k) {
                        // r is the corner to start from: with r = 1 the decoded corners are
                        // compared with source corners 1, 2, 0. The cyclic order is kept, so a
                        // triangle with reversed winding never matches.
                        const int j = (k + r) % 3;
                        same =
                            same && got[(size_t)k] == std::vector<float>{corners[g][j][0], corners[g][j][1],
                                                                         corners[g][j][2], uvs[g][j][0], uvs[g][j][1]};
                    }
                    found = same;
                }
            EXPECT_TRUE(found) << "triangle " << f;
        }
        EXPECT_TRUE(model_.warning.empty()) << model_.warning;
    }
}

// Instances that multiply past the reader's bound are left out and counted,
// in bounded time.
TEST_F(GltfTest, InstancesMultiplyingPastTheBoundAreCounted) {
    wgltf::Writer w;
    std::vector<float> grid;
    // Each step adds one triangle of three points, so the mesh has 300 points in 900 floats.
    for (int k = 0; k < 100; ++k) grid.insert(grid.end(), {(float)k, 0, 0, (float)k, 1, 0, (float)k + 1, 0, 0});
    int p = w.Floats(grid, "VEC3");
    // 24 levels, each node using the next twice: 2^24 instances of 300 points.
    std::string nodes;
    // Node k lists node k + 1 twice. This is sharing and not a cycle, so the repeats are followed.
    // No scene is given, and node 0 is the only one that is nobody's child.
    for (int k = 0; k < 24; ++k)
        nodes += (k ? "," : "") + std::string("{\"mesh\":0,\"children\":[") + std::to_string(k + 1) + "," +
                 std::to_string(k + 1) + "]}";
    // Node 24 ends the chain: a mesh without children.
    nodes += ",{\"mesh\":0}";
    ASSERT_TRUE(Read("model.gltf", w.Json("\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":" +
                                              std::to_string(p) + "}}]}],\"nodes\":[" + nodes + "]",
                                          w.DataUri())))
        << error_;
    size_t points = 0;
    for (const ImportMesh &m : model_.meshes) points += m.positions.size() / 3;
    // The total must stay within 1,048,576 points, which 3495 whole instances of 300 would nearly
    // fill.
    EXPECT_LE(points, 1u << 20);
    // The lower limit shows that the reader fills a good part of its room and does not give up
    // early: at least 1748 instances have to come through.
    EXPECT_GT(points, 1u << 19);
    EXPECT_NE(model_.warning.find("instances past the size limit left out"), std::string::npos) << model_.warning;
}

}  // namespace
