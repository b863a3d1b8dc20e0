// libFuzzer target: any bytes as bitmap files, through bitmap decoding, the
// library's converter and texture creation, and the texture builder over a
// small folder holding them as texture and opacity map.
//
// Input: a flags byte (bit 0: the first material has an opacity map; bits
// 1-3: the texture file's extension, .bmp .tga .rgb .pcx .png .jpg .tif
// .webp; bits 4-7: the pixels left in a decoding budget, 2^(8 + n)), the length of the texture file (16 bits,
// little-endian), then the texture file and o.bmp. The texture bytes also go straight to the TGA, SGI and PCX decoders.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "image/bitmap.h"
#include "image/image.h"
#include "model/model.h"
#include "platform/harness/harness.h"
#include "render/texture.h"

namespace {

std::string folder;

bool Save(const std::string &path, const uint8_t *data, size_t size) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(data, 1, size, f) == size;
    return fclose(f) == 0 && ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (folder.empty()) {
        char name[] = "/tmp/kelmar-fuzz-texture-XXXXXX";
        if (!mkdtemp(name)) abort();
        folder = name;
        HarnessEnable(true);
    }
    if (size < 3) return 0;
    const int flags = data[0];
    const uint8_t *bytes = data + 3;
    size_t split = (size_t)(data[1] | data[2] << 8);
    if (split > size - 3) split = size - 3;
    static const char *const extensions[8] = {".bmp", ".tga", ".rgb", ".pcx", ".png", ".jpg", ".tif", ".webp"};
    const std::string texture = folder + "/t" + extensions[(flags >> 1) & 7], opacity = folder + "/o.bmp";
    for (const char *ext : extensions) unlink((folder + "/t" + ext).c_str());
    if (!Save(texture, bytes, split) || !Save(opacity, bytes + split, size - 3 - split)) return 0;

    HarnessReset();
    DecodedBitmap decoded;
    if (DecodeBitmapFile(texture.c_str(), &decoded) && decoded.rgb.size() != (size_t)decoded.width * decoded.height * 3)
        abort();
    // Every decoder: pixels and alpha always match the size they report.
    auto check = [](bool ok, const DecodedBitmap &d) {
        if (ok && (d.rgb.size() != (size_t)d.width * d.height * 3 ||
                   (!d.alpha.empty() && d.alpha.size() != (size_t)d.width * d.height)))
            abort();
    };
    check(DecodeTga(bytes, split, &decoded), decoded);
    check(DecodeSgi(bytes, split, &decoded), decoded);
    check(DecodePcx(bytes, split, &decoded), decoded);
    check(DecodeImageFile(texture.c_str(), &decoded, nullptr), decoded);
    // With a small budget: what it refuses gives no pixels, what it takes is
    // charged (the flags byte picks how much is left).
    DecodeBudget budget;
    budget.pixels = int64_t(1) << (8 + (flags >> 4));
    const bool budgeted = DecodeImageFile(texture.c_str(), &decoded, nullptr, &budget);
    check(budgeted, decoded);
    if ((budget.refused && (budgeted || !decoded.rgb.empty())) ||
        (budgeted && budget.pixels > (int64_t(1) << (8 + (flags >> 4))) - int64_t(decoded.width) * decoded.height))
        abort();
    TextureMap map = ConvertBMPtoZYL(texture.c_str(), 0);
    if (map.pTexels) zyl_delete_texture(zyl_create_texture(3, 3, 1, 0, &map, nullptr));

    // Two materials of a model in the folder: "T.GIF" is found as the texture file only
    // by the lookup in any letter case.
    FreeModel();
    SetModelPath((folder + "/model.3ds").c_str());
    Model.nMaterials = 2;
    strcpy(Model.Materials[0].szName, "A");
    strcpy(Model.Materials[0].szTextureMap, "T.GIF");
    strcpy(Model.Materials[0].szOpacityMap, "o.gif");
    Model.Materials[0].bHasOpacityMap = flags & 1;
    strcpy(Model.Materials[1].szName, "B");
    strcpy(Model.Materials[1].szTextureMap, "sub/o.bmp");
    LoadMaterialTextures();
    FreeModel();
    return 0;
}
