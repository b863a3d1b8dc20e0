// kelmar-samples OUTDIR: writes the sample models and their bitmaps.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <cstdlib>

#include <string>

#include "tools/samples/images.h"
#include "tools/samples/interchange.h"
#include "tools/samples/writer3ds.h"

using w3ds::Material;
using w3ds::Mesh;

namespace {

// Adds an axis-aligned box as 6 faces of 4 points each, so that every face
// carries its own texture corners; outward faces wind counter-clockwise.
void AddBox(Mesh &m, float cx, float cy, float cz, float hx, float hy, float hz) {
    // Each side: the corner at (u, v) = (0, 0), and the directions of u and v.
    struct Side {
        float o[3], u[3], v[3];
    };
    const Side sides[6] = {
        {{-1, -1, -1}, {2, 0, 0}, {0, 0, 2}},  // front (y = -1)
        {{1, 1, -1}, {-2, 0, 0}, {0, 0, 2}},   // back
        {{1, -1, -1}, {0, 2, 0}, {0, 0, 2}},   // right
        {{-1, 1, -1}, {0, -2, 0}, {0, 0, 2}},  // left
        {{-1, -1, 1}, {2, 0, 0}, {0, 2, 0}},   // top
        {{-1, 1, -1}, {2, 0, 0}, {0, -2, 0}},  // bottom
    };
    for (const Side &s : sides) {
        int first = (int)(m.points.size() / 3);
        for (int k = 0; k < 4; ++k) {
            float a = (k == 1 || k == 2) ? 1.0f : 0.0f, b = (k >= 2) ? 1.0f : 0.0f;
            float p[3];
            for (int c = 0; c < 3; ++c) p[c] = s.o[c] + a * s.u[c] + b * s.v[c];
            m.AddPoint(cx + hx * p[0], cy + hy * p[1], cz + hz * p[2], a, 1.0f - b);
        }
        m.AddFace(first, first + 1, first + 2);
        m.AddFace(first, first + 2, first + 3);
    }
}

// A latitude-longitude sphere: (slices + 1) x (stacks + 1) points.
void AddSphere(Mesh &m, float cx, float cy, float cz, float r, int slices, int stacks) {
    int first = (int)(m.points.size() / 3);
    for (int t = 0; t <= stacks; ++t) {
        double phi = M_PI * t / stacks;
        for (int s = 0; s <= slices; ++s) {
            double theta = 2 * M_PI * s / slices;
            m.AddPoint(cx + (float)(r * sin(phi) * cos(theta)), cy + (float)(r * sin(phi) * sin(theta)),
                       cz + (float)(r * cos(phi)), (float)s / slices, (float)t / stacks);
        }
    }
    for (int t = 0; t < stacks; ++t) {
        for (int s = 0; s < slices; ++s) {
            int a = first + t * (slices + 1) + s, b = a + slices + 1;
            m.AddFace(a, b, b + 1);
            m.AddFace(a, b + 1, a + 1);
        }
    }
}

std::vector<uint16_t> Range(int from, int to) {
    std::vector<uint16_t> v;
    for (int k = from; k < to; ++k) v.push_back((uint16_t)k);
    return v;
}

bool Save(const std::string &dir, const char *name, const std::vector<Mesh> &meshes,
          const std::vector<Material> &materials) {
    std::string path = dir + "/" + name;
    if (w3ds::BuildFile(meshes, materials).Save(path)) return true;
    fprintf(stderr, "kelmar-samples: cannot write %s\n", path.c_str());
    return false;
}

bool Cube(const std::string &dir) {
    Mesh cube;
    cube.name = "Cube";
    cube.matrix = true;
    AddBox(cube, 0, 0, 0, 50, 50, 50);
    cube.groups = {{"CubeSkin", Range(0, 12)}};
    Material skin;
    skin.name = "CubeSkin";
    skin.textureMap = "cube.bmp";
    skin.shininess = 20;
    if (!Save(dir, "cube.3ds", {cube}, {skin})) return false;
    // A checker of 8 x 8 squares inside a red border, with one blue corner so
    // that orientation shows.
    return w3ds::SaveBmp24(dir + "/cube.bmp", 256, 256, [](int x, int y) -> uint32_t {
        if (x < 16 || y < 16 || x >= 240 || y >= 240) return (x < 16 && y < 16) ? 0x0000FF : 0xFF0000;
        return (((x - 16) / 28 + (y - 16) / 28) & 1) ? 0xF0F0F0 : 0x202020;
    });
}

// A crate textured with a PNG that the model names as an 8.3 upper-case
// name while the file, in lower case, sits in a textures folder beside it.
bool Crate(const std::string &dir) {
    Mesh crate;
    crate.name = "Crate";
    AddBox(crate, 0, 0, 0, 40, 40, 40);
    crate.groups = {{"Planks", Range(0, 12)}};
    Material planks;
    planks.name = "Planks";
    planks.textureMap = "CRATE.PNG";
    if (!Save(dir, "crate.3ds", {crate}, {planks})) return false;
    mkdir((dir + "/textures").c_str(), 0777);
    // Boards with dark seams and a diagonal brace, 128 x 128.
    return wimg::SaveBytes(dir + "/textures/crate.png", wimg::Png(128, 128, false, [](int x, int y) -> uint32_t {
                               bool frame = x < 10 || y < 10 || x >= 118 || y >= 118;
                               bool brace = abs(x - y) < 8;
                               bool seam = (y % 27) == 0;
                               if (frame || brace) return 0xFF8A5A2B;
                               if (seam) return 0xFF3A2510;
                               return 0xFFC8964E;
                           }));
}

// A two-sided fence panel whose 32-bit TGA texture cuts out its gaps with
// its own alpha channel.
bool Fence(const std::string &dir) {
    Mesh fence;
    fence.name = "Fence";
    // v = 0 is the bottom row of a texture.
    int a = fence.AddPoint(-50, 0, -30, 0, 0), b = fence.AddPoint(50, 0, -30, 1, 0);
    int c = fence.AddPoint(50, 0, 30, 1, 1), d = fence.AddPoint(-50, 0, 30, 0, 1);
    fence.AddFace(a, b, c);
    fence.AddFace(a, c, d);
    fence.groups = {{"Pickets", Range(0, 2)}};
    Material pickets;
    pickets.name = "Pickets";
    pickets.textureMap = "FENCE.TGA";
    pickets.twoSided = true;
    if (!Save(dir, "fence.3ds", {fence}, {pickets})) return false;
    // Five pickets with pointed tops and two rails; clear between them.
    return wimg::SaveBytes(dir + "/fence.tga", wimg::Tga32(160, 96, [](int x, int y) -> uint32_t {
                               int px = x % 32;
                               // Clear top and bottom rows, so that filtering across the wrap adds nothing.
                               bool picket = px >= 6 && px < 26 && y >= std::max(2, std::abs(px - 16) - 2) && y < 93;
                               bool rail = (y >= 30 && y < 38) || (y >= 70 && y < 78);
                               if (picket) return 0xFFE8E8E0;
                               if (rail) return 0xFFB0B0A8;
                               return 0x00000000;
                           }));
}

bool Three(const std::string &dir) {
    Mesh box;
    box.name = "Three";
    AddBox(box, 0, 0, 0, 60, 40, 30);
    box.mapping.clear();
    // Front and back red, right and left green, top and bottom blue.
    box.groups = {{"Red", Range(0, 4)}, {"Green", Range(4, 8)}, {"Blue", Range(8, 12)}};
    Material red, green, blue;
    red.name = "Red";
    red.diffuse[1] = red.diffuse[2] = 0;
    green.name = "Green";
    green.diffuse[0] = green.diffuse[2] = 0;
    blue.name = "Blue";
    blue.diffuse[0] = blue.diffuse[1] = 0;
    return Save(dir, "three.3ds", {box}, {red, green, blue});
}

bool Glass(const std::string &dir) {
    // The pane is nearer to the eye (smaller file y) than the opaque block.
    Mesh pane, block;
    pane.name = "Pane";
    AddBox(pane, 0, -60, 0, 70, 2, 70);
    pane.mapping.clear();
    pane.groups = {{"Glass", Range(0, 12)}};
    block.name = "Block";
    AddBox(block, 0, 20, 0, 40, 40, 40);
    block.mapping.clear();
    block.groups = {{"Stone", Range(0, 12)}};
    Material glass, stone;
    glass.name = "Glass";
    glass.diffuse[0] = 64;
    glass.diffuse[1] = 160;
    glass.transparency = 50;
    stone.name = "Stone";
    stone.diffuse[0] = 200;
    stone.diffuse[1] = 120;
    stone.diffuse[2] = 40;
    return Save(dir, "glass.3ds", {pane, block}, {glass, stone});
}

bool Leaf(const std::string &dir) {
    Mesh leaf;
    leaf.name = "Leaf";
    int a = leaf.AddPoint(-50, 0, -30, 0, 1), b = leaf.AddPoint(50, 0, -30, 1, 1);
    int c = leaf.AddPoint(50, 0, 30, 1, 0), d = leaf.AddPoint(-50, 0, 30, 0, 0);
    leaf.AddFace(a, b, c);
    leaf.AddFace(a, c, d);
    leaf.groups = {{"LeafSkin", Range(0, 2)}};
    Material skin;
    skin.name = "LeafSkin";
    skin.textureMap = "leaf.bmp";
    skin.opacityMap = "leafmask.bmp";
    if (!Save(dir, "leaf.3ds", {leaf}, {skin})) return false;
    // 200 x 120, so the texture builder has to resample it; the mask is an
    // ellipse, white (opaque) inside.
    auto inside = [](int x, int y) {
        double dx = (x - 99.5) / 100.0, dy = (y - 59.5) / 60.0;
        return dx * dx + dy * dy <= 1.0;
    };
    return w3ds::SaveBmp24(dir + "/leaf.bmp", 200, 120,
                           [](int x, int y) -> uint32_t {
                               int vein = (y == 60 || (x % 40) == 0) ? 60 : 0;
                               return (uint32_t)(40 + vein) << 16 | (uint32_t)(150 + vein) << 8 | 40u;
                           }) &&
           w3ds::SaveBmp24(dir + "/leafmask.bmp", 200, 120,
                           [&](int x, int y) -> uint32_t { return inside(x, y) ? 0xFFFFFF : 0x000000; });
}

bool Large(const std::string &dir) {
    // 16 spheres of 64,800 faces each, in a 4 x 4 grid; each has two material
    // groups (upper and lower half), so the split has work to do.
    std::vector<Mesh> spheres;
    for (int k = 0; k < 16; ++k) {
        Mesh m;
        m.name = "Sphere" + std::to_string(k);
        AddSphere(m, (float)(k % 4) * 250 - 375, 0, (float)(k / 4) * 250 - 375, 100, 180, 180);
        int faces = (int)(m.faces.size() / 3);
        m.groups = {{"Warm" + std::to_string(k % 4), Range(0, faces / 2)},
                    {"Cool" + std::to_string(k % 4), Range(faces / 2, faces)}};
        spheres.push_back(std::move(m));
    }
    std::vector<Material> materials;
    for (int k = 0; k < 4; ++k) {
        Material warm, cool;
        warm.name = "Warm" + std::to_string(k);
        warm.diffuse[1] = (uint8_t)(60 * k);
        warm.diffuse[2] = 40;
        cool.name = "Cool" + std::to_string(k);
        cool.diffuse[0] = 40;
        cool.diffuse[1] = (uint8_t)(60 * k);
        materials.push_back(warm);
        materials.push_back(cool);
    }
    return Save(dir, "large.3ds", spheres, materials);
}

bool Tiny(const std::string &dir) {
    // A 4 x 3 x 2 mm block away from the origin with a mast at one corner, so
    // the mean of its points is not the middle of its box: the viewer
    // enlarges it and turns it about the middle of its box.
    Mesh tiny;
    tiny.name = "Tiny";
    AddBox(tiny, 0.012f, 0.005f, 0.002f, 0.002f, 0.0015f, 0.001f);
    AddBox(tiny, 0.0135f, 0.005f, 0.0035f, 0.0003f, 0.0003f, 0.0005f);
    tiny.mapping.clear();
    tiny.groups = {{"Brass", Range(0, 24)}};
    Material brass;
    brass.name = "Brass";
    brass.diffuse[0] = 230;
    brass.diffuse[1] = 170;
    brass.diffuse[2] = 40;
    return Save(dir, "tiny.3ds", {tiny}, {brass});
}

}  // namespace

bool WriteStlPlySamples(const std::string &dir);

int main(int argc, char **argv) {
    // An option is no folder: `--help` asks for this line, anything else is wrong.
    if (argc == 2 && (!strcmp(argv[1], "--help") || !strcmp(argv[1], "-h"))) {
        printf("usage: kelmar-samples OUTDIR\n");
        return 0;
    }
    if (argc != 2 || argv[1][0] == '-') {
        fprintf(stderr, "usage: kelmar-samples OUTDIR\n");
        return 2;
    }
    std::string dir = argv[1];
    mkdir(dir.c_str(), 0777);
    bool ok = Cube(dir) && Crate(dir) && Fence(dir) && Three(dir) && Glass(dir) && Leaf(dir) && Large(dir) &&
              Tiny(dir) && WriteStlPlySamples(dir);
    ok = ok && InterchangeSamples(dir);
    return ok ? 0 : 1;
}
