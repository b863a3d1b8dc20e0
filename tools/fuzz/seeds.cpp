// kelmar-fuzz-seeds OUTDIR: small hand-made .3ds files that start the fuzz
// corpus near the reader's corners: groups, mapping, materials with every
// value form, lights, and files cut short.
#include <sys/stat.h>

#include <string>

#include "tools/samples/writer3ds.h"

int main(int argc, char **argv) {
    if (argc != 2) return 2;
    std::string dir = argv[1];
    mkdir(dir.c_str(), 0777);
    int n = 0;
    auto save = [&](w3ds::Writer &w) { return w.Save(dir + "/seed" + std::to_string(n++) + ".3ds"); };

    w3ds::Mesh tri;
    tri.name = "3Tri";
    tri.AddPoint(0, 0, 0, 0, 0);
    tri.AddPoint(1, 0, 0, 1, 0);
    tri.AddPoint(0, 1, 0, 0, 1);
    tri.AddFace(0, 1, 2);
    tri.AddFace(2, 1, 0);
    tri.matrix = true;
    tri.groups = {{"Wood #1", {0}}, {"Iron", {1}}, {"Iron", {0, 1}}};
    w3ds::Material wood;
    wood.name = "Wood #1";
    wood.transparency = 33;
    wood.textureMap = "wood.bmp";
    wood.opacityMap = "mask.bmp";
    w3ds::Writer whole = w3ds::BuildFile({tri, tri}, {wood});
    bool ok = save(whole);

    w3ds::Writer values;
    values.Begin(0x4D4D).Begin(0x3D3D).Begin(0xAFFF);
    values.Begin(0xA000).Str("Float").End();
    values.Begin(0xA020).Begin(0x0010).F32(0.5f).F32(0.25f).F32(1).End().End();
    values.Begin(0xA050).Begin(0x0031).F32(50).End().End();
    values.Begin(0xA200).Begin(0x0031).F32(1).End().Begin(0xA300).Str("f.bmp").End().End();
    values.End();
    values.Begin(0x4000).Str("Lamp").Begin(0x4600).F32(0).F32(0).F32(0).End().End();
    values.End().End();
    ok = save(values) && ok;

    // The whole file cut at a few places.
    for (size_t cut : {whole.Size() / 3, whole.Size() / 2, whole.Size() - 7}) {
        w3ds::Writer part;
        part.Bytes().assign(whole.Bytes().begin(), whole.Bytes().begin() + (long)cut);
        ok = save(part) && ok;
    }
    return ok ? 0 : 1;
}
