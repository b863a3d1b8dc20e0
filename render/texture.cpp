// The texture builder. Map names come from the model file, so only their
// file-name part is used, and only inside the few folders where models keep
// their textures; each folder is listed once per load and each file decoded
// once per load, however many materials name it.
#include "render/texture.h"

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "image/image.h"
#include "model/model.h"

namespace {

constexpr int TextureSize = 256;
// Maps at the image's own size are taken at most this large a side; the
// library holds them at powers of two up to 2048 with their smaller levels.
constexpr int LargestOwnSize = 4096;
constexpr uint16_t BitmapMagic = 19778;  // "BM"
constexpr size_t BitmapHeadersBytes = 14 + 40;

// Extensions tried after the map's own name, in this order.
const char *const Extensions[] = {".png",  ".jpg",  ".jpeg", ".tga",  ".bmp", ".gif", ".tif",
                                  ".tiff", ".webp", ".rgb",  ".rgba", ".sgi", ".pcx", ".ppm"};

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

std::string Folded(const std::string &name) {
    std::string out = name;
    for (char &c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

std::string Join(const std::string &folder, const std::string &name) {
    // The root folder already ends with its separator.
    return folder + (!folder.empty() && IsSeparator(folder.back()) ? "" : "/") + name;
}

void DebugLine(const std::string &line) { ModelLog(line.c_str()); }

// Names and paths as they go into debug lines: a name from a file must not
// send control sequences to the terminal the log is read on.
std::string Shown(const std::string &text) {
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x20 || c > 0x7E) {
            char esc[8];
            snprintf(esc, sizeof esc, "\\x%02x", c);
            out += esc;
        } else {
            out += char(c);
        }
    }
    return out;
}

// One folder's entries, listed once.
struct Listing {
    bool listed = false;
    std::unordered_set<std::string> names;
    std::unordered_map<std::string, std::string> firstByFolded;  // folded name -> first in sorted order
};

// What one load (or one look-up run) has learnt about the files.
struct Scope {
    std::map<std::string, std::unique_ptr<Listing>> listings;
    std::unordered_map<std::string, bool> usable;     // path -> its header reads as an image
    std::unordered_set<std::string> broken;           // paths whose pixels could not be decoded
    std::vector<std::string> folders;                 // where maps are looked for, in order
    std::vector<std::string> listedFolders;           // those that exist
    bool decodeToCheck = false;                       // a file counts only once its pixels decode, not its header alone
    DecodeBudget budget;                              // shared by all the model's textures
    int overBudget = 0;                               // materials left untextured because the budget was spent
    std::unordered_set<std::string> overBudgetFiles;  // files refused by the budget
    bool hitBudget = false;                           // the lookup under way met such a file

    const Listing &List(const std::string &folder) {
        std::unique_ptr<Listing> &slot = listings[folder];
        if (slot) return *slot;
        slot = std::make_unique<Listing>();
        if (DIR *dir = opendir(folder.c_str())) {
            slot->listed = true;
            while (struct dirent *entry = readdir(dir)) {
                std::string name = entry->d_name;
                if (name == "." || name == "..") continue;
                slot->names.insert(name);
                auto [it, added] = slot->firstByFolded.emplace(Folded(name), name);
                if (!added && name < it->second) it->second = name;
            }
            closedir(dir);
        }
        return *slot;
    }

    // The subfolder `name` of `folder`: as written, else the first in
    // sorted order that matches in any letter case; empty when there is none.
    std::string Subfolder(const std::string &folder, const std::string &name) {
        const Listing &list = List(folder);
        std::vector<std::string> matches;
        for (const std::string &entry : list.names)
            if (strcasecmp(entry.c_str(), name.c_str()) == 0) matches.push_back(entry);
        std::sort(matches.begin(), matches.end());
        auto exact = std::find(matches.begin(), matches.end(), name);
        if (exact != matches.end()) std::rotate(matches.begin(), exact, exact + 1);
        for (const std::string &entry : matches) {
            struct stat info;
            std::string path = Join(folder, entry);
            if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return path;
        }
        return std::string();
    }

    explicit Scope(const char *modelFolder) {
        const std::string model = modelFolder && modelFolder[0] ? modelFolder : ".";
        folders.push_back(model);
        for (const char *name : {"textures", "maps", "images"}) {
            std::string sub = Subfolder(model, name);
            if (!sub.empty()) folders.push_back(sub);
        }
        const std::string parent = Join(model, "..");
        for (const char *name : {"textures", "maps"}) {
            std::string sub = Subfolder(parent, name);
            if (!sub.empty()) folders.push_back(sub);
        }
        for (const std::string &folder : folders)
            if (List(folder).listed) listedFolders.push_back(folder);
    }

    bool Usable(const std::string &path, const char *what) {
        if (overBudgetFiles.count(path)) hitBudget = true;
        if (broken.count(path)) return false;
        auto known = usable.find(path);
        if (known != usable.end()) return known->second;
        std::string why;
        DecodedBitmap pixels;
        const int refused = budget.refused;
        bool ok =
            decodeToCheck ? DecodeImageFile(path.c_str(), &pixels, &why, &budget) : ProbeImageFile(path.c_str(), &why);
        // Over the budget: not tried again, not reported once more per material.
        if (budget.refused != refused) {
            broken.insert(path);
            overBudgetFiles.insert(path);
            hitBudget = true;
            DebugLine("Texture " + Shown(path) + " " + why + "\n");
            return false;
        }
        // A file that is merely no image is passed over quietly; one that is
        // refused for what it is (a FIFO, a device, too large) is reported.
        if (!ok && why != "cannot be decoded")
            DebugLine(std::string(what) + " " + Shown(path) + " " + why + ", not used\n");
        usable[path] = ok;
        return ok;
    }

    // The file for name `name` in `folder`: as written, then in any letter
    // case. Empty when neither is there and usable.
    std::string Try(const std::string &folder, const std::string &name, const char *what) {
        const Listing &list = List(folder);
        if (!list.listed) {
            // A folder that cannot be listed can still hold the exact name.
            std::string path = Join(folder, name);
            struct stat info;
            return stat(path.c_str(), &info) == 0 && Usable(path, what) ? path : std::string();
        }
        if (list.names.count(name)) {
            std::string path = Join(folder, name);
            if (Usable(path, what)) return path;
        }
        auto other = list.firstByFolded.find(Folded(name));
        if (other != list.firstByFolded.end() && other->second != name) {
            std::string path = Join(folder, other->second);
            if (Usable(path, what)) return path;
        }
        return std::string();
    }

    // The lookup of one map name. *partPath tells whether the file is the
    // one the model names directly (the .bmp of the cut name in its folder).
    std::string Find(const char *mapName, const char *what, bool *partPath) {
        *partPath = false;
        const std::string own = FileNamePart(mapName);
        if (own.empty()) return std::string();
        std::string cut = own;
        size_t dot = cut.rfind('.');
        if (dot != std::string::npos) cut.resize(dot);
        std::vector<std::string> names;
        names.push_back(own);
        for (const char *ext : Extensions)
            if (cut + ext != own) names.push_back(cut + ext);

        std::string found = Try(folders[0], cut + ".bmp", what);
        if (!found.empty()) {
            *partPath = true;
            return found;
        }
        for (const std::string &folder : folders)
            for (const std::string &name : names) {
                if (&folder == &folders[0] && name == cut + ".bmp") continue;  // tried first
                found = Try(folder, name, what);
                if (!found.empty()) return found;
            }
        return std::string();
    }

    std::string FolderList() const {
        std::string out;
        for (const std::string &folder : listedFolders) out += (out.empty() ? "" : ", ") + folder;
        return out.empty() ? folders[0] : out;
    }
};

// Files found by the last load or look-up, per material.
std::vector<std::string> gTextureFiles, gOpacityFiles;

// The lookup of one map of a material, with the report of a map that is not
// found and of one found elsewhere than the model names it.
std::string FindReported(Scope &scope, const MaterialRecord &mat, const char *mapName, bool opacity) {
    const char *what = opacity ? "Opacity map" : "Texture map";
    bool partPath;
    std::string path = scope.Find(mapName, opacity ? "Opacity map" : "Texture", &partPath);
    if (path.empty())
        DebugLine(std::string(what) + " " + Shown(mapName) + " of material " + Shown(mat.szName) + " not found in " +
                  Shown(scope.FolderList()) + "\n");
    else if (!partPath)
        DebugLine(std::string(what) + " " + Shown(mapName) + " of material " + Shown(mat.szName) + ": using " +
                  Shown(path) + "\n");
    return path;
}

// The lookup of material m's maps.
void FindMaps(Scope &scope, int m, std::string *texture, std::string *opacity) {
    const MaterialRecord &mat = Model.Materials[m];
    texture->clear();
    opacity->clear();
    scope.hitBudget = false;
    if (mat.szTextureMap[0]) *texture = FindReported(scope, mat, mat.szTextureMap, false);
    if (mat.szTextureMap[0] && mat.bHasOpacityMap == 1 && mat.szOpacityMap[0])
        *opacity = FindReported(scope, mat, mat.szOpacityMap, true);
    if (scope.hitBudget && texture->empty()) ++scope.overBudget;
}

int gOverBudget = 0;  // Scope::overBudget of the last load or look-up

void ResetFileTables() {
    gTextureFiles.assign(size_t(Model.nMaterials), std::string());
    gOpacityFiles.assign(size_t(Model.nMaterials), std::string());
}

int32_t ReadInt32(const unsigned char *p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

// Gives a block of Model.TextureBuffers back once the library has its copy.
void ReleaseTextureBuffer(unsigned char *block) {
    for (int k = Model.nTextureBuffers - 1; k >= 0; --k) {
        if (Model.TextureBuffers[k] != block) continue;
        free(block);
        Model.TextureBuffers[k] = Model.TextureBuffers[Model.nTextureBuffers - 1];
        Model.TextureBuffers[--Model.nTextureBuffers] = nullptr;
        return;
    }
}

// Nearest pixel index for an accumulated position; positions a rounding step
// outside the image are kept inside it.
int PixelIndex(float position, int size) {
    int i = int(position);
    return i < 0 ? 0 : (i >= size ? size - 1 : i);
}

// Resamples decoded pixels into a new block of Model.TextureBuffers: 256 x
// 256, or with `ownSize` the image's own size (at most LargestOwnSize a side).
TextureMap Resample(const DecodedBitmap &texture, const DecodedBitmap *opacity, const char *texturePath,
                    bool ownSize = false) {
    const int outW = ownSize ? std::min(texture.width, LargestOwnSize) : TextureSize;
    const int outH = ownSize ? std::min(texture.height, LargestOwnSize) : TextureSize;
    TextureMap map = {{'I', 'M', 'A', 'P'}, outW, outH, nullptr};
    if (Model.nTextureBuffers >= MaxTextureBuffers) {
        DebugLine("Too many textures, " + Shown(texturePath) + " left out\n");
        return map;
    }
    unsigned char *texels = static_cast<unsigned char *>(malloc(size_t(outW) * size_t(outH) * 4));
    if (!texels) {
        DebugLine("Out of memory for texture " + Shown(texturePath) + "\n");
        return map;
    }
    Model.TextureBuffers[Model.nTextureBuffers++] = texels;

    const int W = texture.width, H = texture.height;
    const int W2 = opacity ? opacity->width : 0, H2 = opacity ? opacity->height : 0;
    // The 256 x 256 map steps by 1/257 of the image from its second column;
    // a map of its own size takes every pixel from the first.
    const float K = 1.0f / 257.0f;
    const float sx = ownSize ? float(W) / float(outW) : float(W) * K,
                sy = ownSize ? float(H) / float(outH) : float(H) * K;
    const float sx2 = ownSize ? float(W2) / float(outW) : float(W2) * K;
    const float sy2 = ownSize ? float(H2) / float(outH) : float(H2) * K;
    float y = float(H - 1), y2 = float(H2 - 1);
    // The image's own alpha stands in for a missing opacity map.
    const unsigned char *ownAlpha = !opacity && !texture.alpha.empty() ? texture.alpha.data() : nullptr;

    int polarity = 0;
    if (opacity) {
        const int px = std::min(1, W2 - 1), py = std::min(1, H2 - 1);
        polarity = opacity->rgb[(size_t(py) * W2 + px) * 3] >= 128 ? 1 : 0;
        char line[32];
        snprintf(line, sizeof line, "\n OpaqMap = %d\n", polarity);
        ModelLog(line);
    }

    unsigned char *texel = texels;
    for (int r = 0; r < outH; ++r) {
        float x = ownSize ? -sx : 0.0f, x2 = ownSize ? -sx2 : 0.0f;
        const size_t rowIndex = size_t(PixelIndex(y, H)) * W;
        const unsigned char *row = texture.rgb.data() + rowIndex * 3;
        const unsigned char *opacityRow = opacity ? opacity->rgb.data() + size_t(PixelIndex(y2, H2)) * W2 * 3 : nullptr;
        for (int c = 0; c < outW; ++c, texel += 4) {
            x = x + sx;
            const int column = PixelIndex(x, W);
            const unsigned char *pixel = row + size_t(column) * 3;
            // Alpha is a transparency to the library: 0 is opaque.
            unsigned char alpha = 0;
            if (opacityRow) {
                x2 = x2 + sx2;
                const unsigned char p = opacityRow[size_t(PixelIndex(x2, W2)) * 3];
                alpha = polarity ? p : (unsigned char)(255 - p);
            } else if (ownAlpha) {
                alpha = (unsigned char)(255 - ownAlpha[rowIndex + size_t(column)]);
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

// A finished map, shared by every material that uses the same files, and
// its library textures (one per kind), shared by every such material of
// that kind.
struct Built {
    TextureMap map{};
    bool ownBlock = false;  // the block is in Model.TextureBuffers
    bool alpha = false;     // the image's own alpha is in the texels
    int usesLeft = 0;
    bool made[2] = {false, false};
    TextureHandle handle[2] = {};
};

// The library's converter takes plain 256 x 256 bitmaps without an opacity map.
bool LibrarySized(const std::string &path) {
    std::vector<unsigned char> headers;
    if (!ReadRegularFileStart(path.c_str(), MaxImageFileBytes, BitmapHeadersBytes, &headers, nullptr)) return false;
    if (headers.size() < BitmapHeadersBytes || (headers[0] | headers[1] << 8) != BitmapMagic) return false;
    const unsigned char *info = headers.data() + 14;
    return ReadInt32(info + 4) == TextureSize && ReadInt32(info + 8) == TextureSize && ReadInt32(info + 16) == 0;
}

// What a material's texture is built from: its files (or its image inside
// the model) and, for a cut-out, its threshold.
std::string MapKey(int m) {
    const MaterialRecord &mat = Model.Materials[m];
    std::string key = mat.nEmbeddedImage > 0 ? "\x01image " + std::to_string(mat.nEmbeddedImage)
                                             : gTextureFiles[size_t(m)] + '\n' + gOpacityFiles[size_t(m)];
    if (mat.nAlphaRule == AlphaCutOut) key += "\ncut " + std::to_string(mat.fAlphaCutoff);
    return key;
}

// A cut-out material's texels are either opaque or clear: those whose
// opacity is below the threshold are cut out.
void CutOut(const MaterialRecord &mat, TextureMap &map) {
    if (mat.nAlphaRule != AlphaCutOut || !map.pTexels) return;
    const float limit = mat.fAlphaCutoff * 255.0f;
    unsigned char *t = map.pTexels;
    for (int k = 0; k < map.nWidth * map.nHeight; ++k, t += 4) t[3] = float(255 - t[3]) < limit ? 255 : 0;
}

// The library texture kind for a material: 3 blends by the texels' alpha.
int TextureKind(const MaterialRecord &mat, bool imageAlpha) {
    if (mat.bHasOpacityMap != 0 || mat.nAlphaRule == AlphaCutOut) return 3;
    return imageAlpha && mat.nAlphaRule != AlphaIgnored ? 3 : 0;
}

// Material m shows built picture b: the library texture of its kind, made
// on first use (with all levels: the library filters minified textures from
// smaller ones). The library keeps its own copy, so ours goes once the last
// material that uses it has its texture. 1 when the material has a texture.
int UseBuiltTexture(Built &b, int m) {
    const int kind = TextureKind(Model.Materials[m], b.alpha), slot = kind ? 1 : 0;
    if (!b.made[slot]) {
        b.handle[slot] = zyl_create_texture(kind, 3, 0, 0, &b.map, nullptr);
        b.made[slot] = true;
    }
    Model.hMaterialTexture[m] = b.handle[slot];
    if (--b.usesLeft <= 0 && b.ownBlock && b.map.pTexels) {
        ReleaseTextureBuffer(b.map.pTexels);
        b.map.pTexels = nullptr;
    }
    return Model.hMaterialTexture[m] != 0;
}

// Material m's texture from the image the model carries; 1 when a texture
// was created. Decoded once, from the model's budget, also when it fails;
// one texture of each kind for every material that shows it.
int CreateEmbeddedTexture(Scope &scope, std::map<std::string, Built> &built, std::unordered_map<std::string, int> &uses,
                          int m) {
    MaterialRecord &mat = Model.Materials[m];
    const int index = mat.nEmbeddedImage - 1;
    if (index < 0 || index >= Model.nEmbeddedImages) return 0;
    const std::string key = MapKey(m);
    if (scope.broken.count(key)) {
        if (scope.overBudgetFiles.count(key)) ++scope.overBudget;
        return 0;
    }
    auto it = built.find(key);
    if (it != built.end() && !it->second.map.pTexels && !it->second.made[TextureKind(mat, it->second.alpha) ? 1 : 0]) {
        built.erase(it);  // its texels went with the materials counted for it: made again
        it = built.end();
    }
    if (it == built.end()) {
        const EmbeddedImage &image = Model.pEmbeddedImages[index];
        const std::vector<unsigned char> bytes(image.pBytes, image.pBytes + image.nBytes);
        const std::string name = "image " + std::to_string(index) + " of the model";
        DecodedBitmap texture;
        std::string why;
        const int refused = scope.budget.refused;
        if (!DecodeImageData(bytes, "", &texture, &why, &scope.budget)) {
            DebugLine("Texture " + name + " " + why + "\n");
            scope.broken.insert(key);
            if (scope.budget.refused != refused) {
                scope.overBudgetFiles.insert(key);
                ++scope.overBudget;
            }
            return 0;
        }
        Built b;
        const bool large = texture.width > TextureSize || texture.height > TextureSize;
        b.map = Resample(texture, nullptr, name.c_str(), large);
        if (!b.map.pTexels) return 0;
        b.ownBlock = true;
        b.alpha = !texture.alpha.empty();
        CutOut(mat, b.map);
        b.usesLeft = uses[key];
        it = built.emplace(key, b).first;
    }
    return UseBuiltTexture(it->second, m);
}

// The texture of material m from its files; 1 when a texture was created.
int CreateMaterialTexture(Scope &scope, std::map<std::string, Built> &built, std::unordered_map<std::string, int> &uses,
                          int m, std::string &texturePath, std::string &opacityPath) {
    MaterialRecord &mat = Model.Materials[m];
    for (;;) {
        // A file that failed for an earlier material is not decoded again:
        // the lookup offers the next one.
        if (!texturePath.empty() && scope.broken.count(texturePath)) {
            scope.hitBudget = scope.overBudgetFiles.count(texturePath) > 0;
            texturePath = FindReported(scope, mat, mat.szTextureMap, false);
            if (texturePath.empty() && scope.hitBudget) ++scope.overBudget;
        }
        if (!opacityPath.empty() && scope.broken.count(opacityPath))
            opacityPath = FindReported(scope, mat, mat.szOpacityMap, true);
        if (texturePath.empty()) return 0;
        const std::string key = MapKey(m);
        auto it = built.find(key);
        if (it == built.end()) {
            Built b;
            if (opacityPath.empty() && LibrarySized(texturePath)) b.map = ConvertBMPtoZYL(texturePath.c_str(), 0);
            if (!b.map.pTexels) {
                DecodedBitmap texture, opacity;
                std::string why;
                const int refused = scope.budget.refused;
                if (!DecodeImageFile(texturePath.c_str(), &texture, &why, &scope.budget)) {
                    DebugLine("Texture " + Shown(texturePath) + " " + why + "\n");
                    scope.broken.insert(texturePath);
                    if (scope.budget.refused != refused) {
                        scope.overBudgetFiles.insert(texturePath);
                        ++scope.overBudget;
                        return 0;
                    }
                    continue;  // the next file the lookup offers is tried instead
                }
                if (!opacityPath.empty() && !DecodeImageFile(opacityPath.c_str(), &opacity, &why, &scope.budget)) {
                    DebugLine("Opacity map " + Shown(opacityPath) + " " + why + "\n");
                    scope.broken.insert(opacityPath);
                    continue;
                }
                // Images larger than 256 on a side keep their own size;
                // smaller ones are widened to 256 x 256 as before.
                const bool large = texture.width > TextureSize || texture.height > TextureSize;
                b.map = Resample(texture, opacityPath.empty() ? nullptr : &opacity, texturePath.c_str(), large);
                if (!b.map.pTexels) return 0;
                b.ownBlock = true;
                b.alpha = opacityPath.empty() && !texture.alpha.empty();
                CutOut(mat, b.map);
            }
            b.usesLeft = uses[key];
            it = built.emplace(key, b).first;
        }
        Built &b = it->second;
        const int kind = TextureKind(mat, b.alpha);
        const int slot = kind ? 1 : 0;
        if (!b.made[slot] && !b.map.pTexels) {
            // Its texels went with the materials counted for it: made again.
            built.erase(it);
            continue;
        }
        UseBuiltTexture(b, m);
        return 1;
    }
}

// Texture tiling: u' = u * scale + offset for the vertices of every DrawList
// whose material tiles its texture. A vertex shared by two differently tiled
// materials takes the first one's.
void ApplyTiling() {
    std::unordered_map<const TriVertex *, std::vector<unsigned char>> done;
    // Vertex count of each object's block, looked up once rather than per DrawList.
    std::unordered_map<const TriVertex *, int> blockVertices;
    for (int i = 0; i < Model.nObjects; ++i)
        if (DrawLists[i].pVertices) blockVertices[DrawLists[i].pVertices] = Model.Objects[i].nVertices;
    for (int d = 0; d < Model.nDrawLists; ++d) {
        DrawList &list = DrawLists[d];
        const MaterialRecord &mat = Model.Materials[list.nMaterial];
        const float su = mat.fUScale != 0.0f ? mat.fUScale : 1.0f, sv = mat.fVScale != 0.0f ? mat.fVScale : 1.0f;
        if (su == 1.0f && sv == 1.0f && mat.fUOffset == 0.0f && mat.fVOffset == 0.0f) continue;
        if (!list.pVertices || !list.pIndices) continue;
        const auto found = blockVertices.find(list.pVertices);
        const int count = found != blockVertices.end() ? found->second : 0;
        std::vector<unsigned char> &seen = done[list.pVertices];
        seen.resize(size_t(count > 0 ? count : 0));
        for (int t = 0; t < 3 * list.nTriangles; ++t) {
            const uint32_t v = list.pIndices[t];
            if (v >= seen.size() || seen[v]) continue;
            seen[v] = 1;
            list.pVertices[v].fU = list.pVertices[v].fU * su + mat.fUOffset;
            list.pVertices[v].fV = list.pVertices[v].fV * sv + mat.fVOffset;
        }
    }
}

}  // namespace

const char *MaterialMapFile(int m, int opacity) {
    const std::vector<std::string> &files = opacity ? gOpacityFiles : gTextureFiles;
    if (m < 0 || size_t(m) >= files.size() || files[size_t(m)].empty()) return nullptr;
    return files[size_t(m)].c_str();
}

void LookUpMaterialMaps(void) {
    ResetFileTables();
    Scope scope(Model.szModelFolder);
    // Without a load to fall back on the next file, a file whose header reads
    // well but whose pixels do not must not count.
    scope.decodeToCheck = true;
    for (int m = 0; m < Model.nMaterials; ++m) FindMaps(scope, m, &gTextureFiles[size_t(m)], &gOpacityFiles[size_t(m)]);
    gOverBudget = scope.overBudget;
}

int TexturesOverBudget(void) { return gOverBudget; }

void LoadMaterialTextures(void) {
    MaterialRecord &fallback = Model.Materials[NoMaterial];
    fallback.fDiffuse[0] = fallback.fDiffuse[1] = fallback.fDiffuse[2] = 1.0f;
    fallback.wHasTexture = 0;
    fallback.fTransparency = 0.0f;

    ResetFileTables();
    Scope scope(Model.szModelFolder);
    for (int m = 0; m < Model.nMaterials; ++m) FindMaps(scope, m, &gTextureFiles[size_t(m)], &gOpacityFiles[size_t(m)]);

    // How many materials use each pair of files, so that a map shared by
    // several goes as soon as the last of them has its texture.
    std::unordered_map<std::string, int> uses;
    for (int m = 0; m < Model.nMaterials; ++m)
        if (Model.Materials[m].szTextureMap[0] || Model.Materials[m].nEmbeddedImage > 0) ++uses[MapKey(m)];
    std::map<std::string, Built> built;
    for (int m = 0; m < Model.nMaterials; ++m) {
        MaterialRecord &mat = Model.Materials[m];
        if (mat.nEmbeddedImage > 0) {
            mat.wHasTexture = uint16_t(CreateEmbeddedTexture(scope, built, uses, m));
            continue;
        }
        if (!mat.szTextureMap[0]) {
            mat.wHasTexture = 0;
            continue;
        }
        mat.wHasTexture =
            uint16_t(CreateMaterialTexture(scope, built, uses, m, gTextureFiles[size_t(m)], gOpacityFiles[size_t(m)]));
        // The names keep their cut form, as before the lookup existed.
        CutExtension(mat.szTextureMap);
        if (mat.bHasOpacityMap == 1) CutExtension(mat.szOpacityMap);
    }
    for (auto &entry : built)
        if (entry.second.ownBlock && entry.second.map.pTexels) ReleaseTextureBuffer(entry.second.map.pTexels);
    gOverBudget = scope.overBudget;
    BindDrawListMaterials();
    ApplyTiling();
}

TextureMap BuildTextureMap(const char *texturePath, const char *opacityPath) {
    TextureMap map = {{'I', 'M', 'A', 'P'}, TextureSize, TextureSize, nullptr};
    DecodedBitmap texture;
    std::string why;
    if (!DecodeImageFile(texturePath, &texture, &why)) {
        DebugLine("Texture " + Shown(texturePath) + " " + why + "\n");
        return map;
    }
    // A missing or unreadable opacity map leaves the texture fully opaque
    // rather than invisible.
    DecodedBitmap opacity;
    const bool haveOpacity = opacityPath && DecodeImageFile(opacityPath, &opacity, &why);
    if (opacityPath && !haveOpacity) DebugLine("Opacity map " + Shown(opacityPath) + " " + why + "\n");
    return Resample(texture, haveOpacity ? &opacity : nullptr, texturePath);
}
