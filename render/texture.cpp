// The texture builder. Map names come from the model file, so they are used
// as bare file names inside the model's folder and never as paths.
#include "render/texture.h"

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "model/model.h"
#include "platform/qt/bitmap.h"

namespace {

constexpr int TextureSize = 256;
constexpr int TexelBlockBytes = TextureSize * TextureSize * 4;
constexpr uint16_t BitmapMagic = 19778;  // "BM"
constexpr size_t BitmapHeadersBytes = 14 + 40;

// Room for the longest folder, a separator, the longest map name and ".bmp".
constexpr size_t MaxPath = sizeof(((ModelStore *)nullptr)->szModelFolder) +
                           sizeof(((MaterialRecord *)nullptr)->szTextureMap) + 8;

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The file-name part of a map name, after any folder part.
const char *FileNamePart(const char *name) {
    const char *base = name;
    for (const char *p = name; *p; ++p)
        if (IsSeparator(*p)) base = p + 1;
    return base;
}

// Drops the extension in place: cut at the last '.' of the file-name part.
void CutExtension(char *name) {
    char *dot = strrchr(const_cast<char *>(FileNamePart(name)), '.');
    if (dot) *dot = 0;
}

bool FileExists(const char *path) {
    struct stat info;
    return stat(path, &info) == 0;
}

// The bitmap for a (cut) map name: "<folder>/<file name>.bmp". When that
// file is missing, a file of the same name in another letter case is taken
// (the first in sorted order), as models made elsewhere expect.
bool MakeBitmapPath(const char *mapName, char *path, size_t size) {
    const char *folder = Model.szModelFolder[0] ? Model.szModelFolder : ".";
    // The root folder already ends with its separator.
    const char *separator = IsSeparator(folder[strlen(folder) - 1]) ? "" : "/";
    const char *fileName = FileNamePart(mapName);
    int n = snprintf(path, size, "%s%s%s.bmp", folder, separator, fileName);
    if (n < 0 || size_t(n) >= size) return false;
    if (FileExists(path)) return true;

    std::string wanted = std::string(fileName) + ".bmp";
    std::vector<std::string> matches;
    if (DIR *dir = opendir(folder)) {
        while (struct dirent *entry = readdir(dir))
            if (strcasecmp(entry->d_name, wanted.c_str()) == 0) matches.push_back(entry->d_name);
        closedir(dir);
    }
    if (matches.empty()) return true;  // the exact path, which then fails to open
    std::sort(matches.begin(), matches.end());
    snprintf(path, size, "%s%s%s", folder, separator, matches.front().c_str());
    return true;
}

int32_t ReadInt32(const unsigned char *p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

void DebugLine(const char *format, const char *text) {
    char line[MaxPath + 100];
    snprintf(line, sizeof line, format, text);
    OutputDebugStringA(line);
}

// Texture of material m; returns 1 when one was created.
int LoadMaterialTexture(int m) {
    MaterialRecord &mat = Model.Materials[m];
    char texturePath[MaxPath];
    char opacityPath[MaxPath];

    const bool useOpacity = mat.bHasOpacityMap == 1;
    CutExtension(mat.szTextureMap);
    if (useOpacity) CutExtension(mat.szOpacityMap);
    if (!MakeBitmapPath(mat.szTextureMap, texturePath, sizeof texturePath)) return 0;
    if (useOpacity && !MakeBitmapPath(mat.szOpacityMap, opacityPath, sizeof opacityPath)) opacityPath[0] = 0;

    FILE *file = fopen(texturePath, "rb");
    if (!file) return 0;
    unsigned char headers[BitmapHeadersBytes];
    size_t got = fread(headers, 1, sizeof headers, file);
    fclose(file);
    if (got < 2 || (headers[0] | headers[1] << 8) != BitmapMagic) return 0;
    if (got < sizeof headers) {
        DebugLine("Texture %s is too short\n", texturePath);
        return 0;
    }

    const unsigned char *info = headers + 14;
    TextureMap map;
    map.pTexels = nullptr;
    const bool librarySized =
        ReadInt32(info + 4) == TextureSize && ReadInt32(info + 8) == TextureSize && ReadInt32(info + 16) == 0;
    if (librarySized) map = ConvertBMPtoZYL(texturePath, 0);
    // Also for a file the library's converter refuses: decoded here, such a
    // bitmap maps one to one, and its opacity map stays unused as it would
    // with the library's conversion.
    if (!map.pTexels) map = BuildTextureMap(texturePath, useOpacity && !librarySized ? opacityPath : nullptr);
    if (!map.pTexels) return 0;  // BuildTextureMap has said why
    Model.hMaterialTexture[m] = zyl_create_texture(mat.bHasOpacityMap != 0 ? 3 : 0, 3, 1, 0, &map, nullptr);
    return 1;
}

// Nearest pixel index for an accumulated position; positions a rounding step
// outside the image are kept inside it.
int PixelIndex(float position, int size) {
    int i = int(position);
    return i < 0 ? 0 : (i >= size ? size - 1 : i);
}

}  // namespace

void LoadMaterialTextures(void) {
    MaterialRecord &fallback = Model.Materials[NoMaterial];
    fallback.fDiffuse[0] = fallback.fDiffuse[1] = fallback.fDiffuse[2] = 1.0f;
    fallback.wHasTexture = 0;
    fallback.fTransparency = 0.0f;

    for (int m = 0; m < Model.nMaterials; ++m) {
        MaterialRecord &mat = Model.Materials[m];
        if (!mat.szTextureMap[0]) {
            mat.wHasTexture = 0;
            continue;
        }
        mat.wHasTexture = uint16_t(LoadMaterialTexture(m));
    }
    BindDrawListMaterials();
}

TextureMap BuildTextureMap(const char *texturePath, const char *opacityPath) {
    TextureMap map = {{'I', 'M', 'A', 'P'}, TextureSize, TextureSize, nullptr};

    DecodedBitmap texture;
    if (!DecodeBitmapFile(texturePath, &texture)) {
        DebugLine("Texture %s cannot be decoded\n", texturePath);
        return map;
    }
    // A missing or unreadable opacity map leaves the texture fully opaque
    // rather than invisible.
    DecodedBitmap opacity;
    const bool haveOpacity = opacityPath && DecodeBitmapFile(opacityPath, &opacity);
    if (opacityPath && !haveOpacity) DebugLine("Opacity map %s cannot be decoded\n", opacityPath);

    if (Model.nTextureBuffers >= MaxTextureBuffers) {
        DebugLine("Too many textures, %s left out\n", texturePath);
        return map;
    }
    unsigned char *texels = static_cast<unsigned char *>(malloc(TexelBlockBytes));
    if (!texels) {
        DebugLine("Out of memory for texture %s\n", texturePath);
        return map;
    }
    Model.TextureBuffers[Model.nTextureBuffers++] = texels;

    const int W = texture.width, H = texture.height;
    const int W2 = opacity.width, H2 = opacity.height;
    const float K = 1.0f / 257.0f;
    const float sx = float(W) * K, sy = float(H) * K;
    const float sx2 = float(W2) * K, sy2 = float(H2) * K;
    float y = float(H - 1), y2 = float(H2 - 1);

    int polarity = 0;
    if (haveOpacity) {
        const int px = std::min(1, W2 - 1), py = std::min(1, H2 - 1);
        polarity = opacity.rgb[(size_t(py) * W2 + px) * 3] >= 128 ? 1 : 0;
        char line[32];
        snprintf(line, sizeof line, "\n OpaqMap = %d\n", polarity);
        OutputDebugStringA(line);
    }

    unsigned char *texel = texels;
    for (int r = 0; r < TextureSize; ++r) {
        float x = 0.0f, x2 = 0.0f;
        const unsigned char *row = texture.rgb.data() + size_t(PixelIndex(y, H)) * W * 3;
        const unsigned char *opacityRow =
            haveOpacity ? opacity.rgb.data() + size_t(PixelIndex(y2, H2)) * W2 * 3 : nullptr;
        for (int c = 0; c < TextureSize; ++c, texel += 4) {
            x = x + sx;
            const unsigned char *pixel = row + size_t(PixelIndex(x, W)) * 3;
            // Alpha 0 without an opacity map, and when the named one cannot be
            // read: the library reads alpha as a transparency, so 0 is opaque.
            unsigned char alpha = 0;
            if (opacityRow) {
                x2 = x2 + sx2;
                const unsigned char p = opacityRow[size_t(PixelIndex(x2, W2)) * 3];
                alpha = polarity ? p : (unsigned char)(255 - p);
            }
            texel[0] = pixel[0];
            texel[1] = pixel[1];
            texel[2] = pixel[2];
            texel[3] = alpha;
        }
        y = y - sy;
        y2 = y2 - sy2;
    }
    map.pTexels = texels;
    return map;
}
