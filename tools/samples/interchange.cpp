// The samples in the interchange formats: a glTF tower (as .gltf with its
// .bin and as one .glb) and an OBJ house with two material libraries.
#include "tools/samples/interchange.h"

#include <math.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tools/samples/images.h"
#include "tools/samples/writergltf.h"

namespace {

// A box centred on the origin, 4 points a side with their own normal and
// texture corners (glTF's: v down from the image's top), wound
// counter-clockwise seen from outside.
struct Box {
    std::vector<float> positions, normals, uvs;
    std::vector<uint32_t> indices;
};

Box MakeBox(float hx, float hy, float hz) {
    Box b;
    const float axes[6][3][3] = {
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
        {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
    };
    const float h[3] = {hx, hy, hz};
    for (const auto &a : axes) {
        uint32_t first = (uint32_t)(b.positions.size() / 3);
        for (int k = 0; k < 4; ++k) {
            float s = (k == 1 || k == 2) ? 1.0f : -1.0f, t = k >= 2 ? 1.0f : -1.0f;
            for (int c = 0; c < 3; ++c) {
                b.positions.push_back((a[0][c] + s * a[1][c] + t * a[2][c]) * h[c]);
                b.normals.push_back(a[0][c]);
            }
            b.uvs.push_back((s + 1) / 2);
            b.uvs.push_back(1 - (t + 1) / 2);
        }
        b.indices.insert(b.indices.end(), {first, first + 1, first + 2, first, first + 2, first + 3});
    }
    return b;
}

std::string MeshJson(wgltf::Writer &w, const Box &b, int material) {
    int p = w.Floats(b.positions, "VEC3"), n = w.Floats(b.normals, "VEC3"), t = w.Floats(b.uvs, "VEC2");
    int i = w.Indices(b.indices);
    return "{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(p) + ",\"NORMAL\":" + std::to_string(n) +
           ",\"TEXCOORD_0\":" + std::to_string(t) + "},\"indices\":" + std::to_string(i) +
           ",\"material\":" + std::to_string(material) + "}]}";
}

// Bricks: rows of 16 x 8 texels in brick red with grey joints, and a white
// mark in the top left corner so the picture shows which way up it lies.
std::vector<uint8_t> BrickImage() {
    return wimg::Png(64, 64, false, [](int x, int y) -> uint32_t {
        if (x < 12 && y < 12) return 0xFFFFFF;
        int shift = (y / 8) % 2 ? 8 : 0;
        bool joint = y % 8 == 0 || (x + shift) % 16 == 0;
        return joint ? 0xB0B0A8u : 0xA0402Cu;
    });
}

bool Tower(const std::string &dir) {
    wgltf::Writer w;
    std::string meshes = "\"meshes\":[" + MeshJson(w, MakeBox(1, 1, 1), 0) + ",";
    meshes += "{\"name\":\"Roof\"," + MeshJson(w, MakeBox(1.2f, 0.25f, 1.2f), 1).substr(1) + ",";
    // The pane: one double-sided quad.
    Box pane;
    pane.positions = {-1, -0.6f, 0, 1, -0.6f, 0, 1, 0.6f, 0, -1, 0.6f, 0};
    pane.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    pane.uvs = {0, 1, 1, 1, 1, 0, 0, 0};
    pane.indices = {0, 1, 2, 0, 2, 3};
    meshes += MeshJson(w, pane, 2) + "]";
    const std::vector<uint8_t> png = BrickImage();
    const int imageView = w.View(png.data(), png.size());
    const std::string materials =
        "\"materials\":[{\"name\":\"Brick\",\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":0,"
        "\"extensions\":{\"KHR_texture_transform\":{\"scale\":[2,2]}}}}},"
        "{\"name\":\"Roof\",\"pbrMetallicRoughness\":{\"baseColorFactor\":[0.6,0.04,0.02,1]}},"
        "{\"name\":\"Glass\",\"alphaMode\":\"BLEND\",\"doubleSided\":true,"
        "\"pbrMetallicRoughness\":{\"baseColorFactor\":[0.1,0.3,0.9,0.35]}}],"
        "\"textures\":[{\"source\":0}],\"extensionsUsed\":[\"KHR_texture_transform\"]";
    // Tower (turned about y) > Base, Top > Chimney, two pillars sharing the
    // base's mesh, and the pane in front.
    const std::string nodes =
        "\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":["
        "{\"name\":\"Tower\",\"rotation\":[0,0.2588190,0,0.9659258],\"children\":[1,2,3,4,5]},"
        "{\"name\":\"Base\",\"mesh\":0,\"scale\":[1.5,1,1.5]},"
        "{\"name\":\"Top\",\"mesh\":1,\"translation\":[0,1.25,0],\"children\":[6]},"
        "{\"name\":\"PillarL\",\"mesh\":0,\"translation\":[-1.9,-0.5,1.9],\"scale\":[0.25,0.5,0.25]},"
        "{\"name\":\"PillarR\",\"mesh\":0,\"matrix\":[0.25,0,0,0, 0,0.5,0,0, 0,0,0.25,0, 1.9,-0.5,1.9,1]},"
        "{\"name\":\"Pane\",\"mesh\":2,\"translation\":[0,0,2.2]},"
        "{\"name\":\"Chimney\",\"mesh\":1,\"translation\":[0.6,0.5,0],\"scale\":[0.15,1.5,0.15]}]";
    const std::string rest = meshes + "," + materials + "," + nodes;
    // The .gltf carries its image as a data: URI, the .glb in its buffer.
    const std::string gltf =
        w.Json(rest + ",\"images\":[{\"uri\":\"data:image/png;base64," + wgltf::Base64(png) + "\"}]", "tower.bin");
    const std::string glbImages =
        ",\"images\":[{\"bufferView\":" + std::to_string(imageView) + ",\"mimeType\":\"image/png\"}]";
    return wimg::SaveBytes(dir + "/tower.gltf", std::vector<uint8_t>(gltf.begin(), gltf.end())) &&
           wimg::SaveBytes(dir + "/tower.bin", w.bin) && wimg::SaveBytes(dir + "/tower.glb", w.Glb(rest + glbImages));
}

bool SaveText(const std::string &path, const std::string &text) {
    return wimg::SaveBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// A house: walls with a texture in a "Textures" folder that the library names
// as "textures/Wall.PNG", a floor from the second library, a pyramid roof
// written with negative indices and no normals, and a five-cornered
// translucent window in a group of its own.
bool House(const std::string &dir) {
    const std::string folder = dir + "/house";
    mkdir(folder.c_str(), 0777);
    mkdir((folder + "/Textures").c_str(), 0777);
    const std::string obj =
        "# Kelmar sample house\n"
        "mtllib house.mtl trim.mtl\n"
        "o Walls\n"
        "v -1 0 1\nv 1 0 1\nv 1 1.5 1\nv -1 1.5 1\n"
        "v -1 0 -1\nv 1 0 -1\nv 1 1.5 -1\nv -1 1.5 -1\n"
        "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
        "vn 0 0 1\nvn 0 0 -1\nvn 1 0 0\nvn -1 0 0\nvn 0 -1 0\n"
        "usemtl Wall\n"
        "f 1/1/1 2/2/1 3/3/1 4/4/1\n"
        "f 6/1/2 5/2/2 8/3/2 7/4/2\n"
        "f 2/1/3 6/2/3 7/3/3 3/4/3\n"
        "f 5/1/4 1/2/4 4/3/4 8/4/4\n"
        "usemtl Floor\n"
        "f 5//5 6//5 2//5 1//5\n"
        "o Roof\n"
        "v -1.2 1.5 1.2\nv 1.2 1.5 1.2\nv 1.2 1.5 -1.2\nv -1.2 1.5 -1.2\nv 0 2.6 0\n"
        "usemtl Roof\n"
        "f -5 -4 -1\nf -4 -3 -1\nf -3 -2 -1\nf -2 -5 -1\n"
        "g Window\n"
        "v -0.4 0.7 1.01\nv 0.4 0.7 1.01\nv 0.4 1.1 1.01\nv 0 1.35 1.01\nv -0.4 1.1 1.01\n"
        "usemtl Glass\n"
        "f -5 -4 -3 -2 -1\n";
    const std::string mtl =
        "newmtl Wall\nKd 1 1 1\nmap_Kd -s 2 1 1 textures/Wall.PNG\n"
        "newmtl Roof\nKd 0.55 0.12 0.08\n"
        "newmtl Glass\nKd 0.3 0.6 0.9\nd 0.4\n";
    const std::string trim = "newmtl Floor\nKd 0.35 0.3 0.25\n";
    // Planks across, with a dark mark in the bottom left corner (u = v = 0).
    const std::vector<uint8_t> png = wimg::Png(64, 32, false, [](int x, int y) -> uint32_t {
        if (x < 8 && y >= 24) return 0x202020;
        return y % 8 == 0 ? 0x705030u : 0xD8B070u + (uint32_t)((x * 7 + y * 3) % 16);
    });
    return SaveText(folder + "/house.obj", obj) && SaveText(folder + "/house.mtl", mtl) &&
           SaveText(folder + "/trim.mtl", trim) && wimg::SaveBytes(folder + "/Textures/wall.png", png);
}

}  // namespace

bool InterchangeSamples(const std::string &dir) { return Tower(dir) && House(dir); }
