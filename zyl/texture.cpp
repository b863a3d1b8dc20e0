// Textures: the handle table, and the reader of 256 x 256 uncompressed BMP
// files into texel blocks that the library owns.

#include <stdio.h>
#include <string.h>

#include <memory>
#include <unordered_map>
#include <vector>

#include "render/zyl.h"
#include "zyl/internal.h"
#include "zyl/library.h"

namespace {

constexpr int kSide = zyl::kTexSide;
constexpr size_t kTexelBytes = (size_t)kSide * kSide * 4;

struct Texture {
    int kind = 0;
    std::vector<uint32_t> texels;          // 257 x 257 padded, B | G << 8 | R << 16 | A << 24
    unsigned char *sourceBlock = nullptr;  // block from ConvertBMPtoZYL, if any
};

struct TextureStore {
    std::vector<std::unique_ptr<Texture>> textures;  // handle h is slot h - 1
    // Blocks made by ConvertBMPtoZYL, with the number of live textures made
    // from each. A block goes when its last texture is deleted; blocks never
    // used go when the library is unloaded.
    std::unordered_map<unsigned char *, int> blocks;

    ~TextureStore() {
        for (auto &b : blocks) delete[] b.first;
    }
};

TextureStore &Store() {
    static TextureStore store;
    return store;
}

uint32_t Read16(const unsigned char *p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8; }
uint32_t Read32(const unsigned char *p) { return Read16(p) | Read16(p + 2) << 16; }

// Scales an n-bit channel to 8 bits by repeating its bits (5 bits: c << 3 | c >> 2).
uint32_t Scale(uint32_t v, int n) {
    if (n <= 0) return 0;
    if (n >= 8) return (v >> (n - 8)) & 255;
    uint32_t r = 0;
    for (int s = 8 - n; s > -n; s -= n) r |= s >= 0 ? v << s : v >> -s;
    return r & 255;
}

struct Field {
    uint32_t mask = 0;
    int shift = 0, bits = 0;
    explicit Field(uint32_t m) : mask(m) {
        if (!m) return;
        while (!((m >> shift) & 1)) shift++;
        while (shift + bits < 32 && ((m >> (shift + bits)) & 1)) bits++;
    }
    uint32_t Get(uint32_t p) const { return Scale((p & mask) >> shift, bits); }
};

bool ReadFile(const char *path, std::vector<unsigned char> *data) {
    FILE *f = fopen(path, "rb");
    if (!f) return false;
    unsigned char buf[65536];
    size_t n;
    // A 256 x 256 bitmap needs well under 1 MB; refuse anything absurd.
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
        data->insert(data->end(), buf, buf + n);
        if (data->size() > (64u << 20)) break;
    }
    bool ok = !ferror(f) && data->size() <= (64u << 20);
    fclose(f);
    return ok;
}

// Decodes into `out` (texture row 0 = bottom image row); false on any fault.
bool DecodeBmp(const std::vector<unsigned char> &d, unsigned char *out) {
    const size_t size = d.size();
    if (size < 54 || d[0] != 'B' || d[1] != 'M') return false;
    const unsigned char *p = d.data();
    uint32_t offBits = Read32(p + 10);
    uint32_t infoSize = Read32(p + 14);
    int32_t width = (int32_t)Read32(p + 18);
    int32_t height = (int32_t)Read32(p + 22);
    uint32_t bpp = Read16(p + 28);
    uint32_t compression = Read32(p + 30);
    uint32_t clrUsed = Read32(p + 46);
    if (infoSize < 40 || width != kSide || (height != kSide && height != -kSide)) return false;
    bool bitFields = compression == 3 && (bpp == 16 || bpp == 32);
    if (compression != 0 && !bitFields) return false;

    uint32_t palette[256] = {};
    uint32_t paletteSize = 0;
    if (bpp == 1 || bpp == 4 || bpp == 8) {
        paletteSize = clrUsed ? clrUsed : (1u << bpp);
        if (paletteSize > 256) paletteSize = 256;
        size_t at = 14 + (size_t)infoSize;
        if (at + (size_t)paletteSize * 4 > size) return false;
        for (uint32_t i = 0; i < paletteSize; i++) {
            const unsigned char *e = p + at + 4 * i;
            palette[i] = (uint32_t)e[2] | (uint32_t)e[1] << 8 | (uint32_t)e[0] << 16 | 0xFF000000u;
        }
    } else if (bpp != 16 && bpp != 24 && bpp != 32) {
        return false;
    }

    Field red(0x7C00), green(0x03E0), blue(0x001F);
    if (bpp == 32) red = Field(0xFF0000), green = Field(0xFF00), blue = Field(0xFF);
    if (bitFields) {
        if (size < 66) return false;
        red = Field(Read32(p + 54));
        green = Field(Read32(p + 58));
        blue = Field(Read32(p + 62));
    }

    size_t stride = (((size_t)kSide * bpp + 31) / 32) * 4;
    if (offBits > size || size - offBits < stride * kSide) return false;
    for (int fileRow = 0; fileRow < kSide; fileRow++) {
        const unsigned char *src = p + offBits + stride * (size_t)fileRow;
        int texRow = height > 0 ? fileRow : kSide - 1 - fileRow;
        unsigned char *dst = out + (size_t)texRow * kSide * 4;
        for (int x = 0; x < kSide; x++) {
            uint32_t c;  // R | G << 8 | B << 16 | A << 24
            switch (bpp) {
                case 1:
                case 4:
                case 8: {
                    uint32_t bit = (uint32_t)x * bpp;
                    uint32_t index = (src[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
                    c = index < paletteSize ? palette[index] : 0xFF000000u;
                    break;
                }
                case 16: {
                    uint32_t v = Read16(src + 2 * x);
                    c = red.Get(v) | green.Get(v) << 8 | blue.Get(v) << 16 | 0xFF000000u;
                    break;
                }
                case 24:
                    c = (uint32_t)src[3 * x + 2] | (uint32_t)src[3 * x + 1] << 8 | (uint32_t)src[3 * x] << 16 | 0xFF000000u;
                    break;
                default: {
                    uint32_t v = Read32(src + 4 * x);
                    c = red.Get(v) | green.Get(v) << 8 | blue.Get(v) << 16 | 0xFF000000u;
                    break;
                }
            }
            dst[4 * x] = (unsigned char)c;
            dst[4 * x + 1] = (unsigned char)(c >> 8);
            dst[4 * x + 2] = (unsigned char)(c >> 16);
            dst[4 * x + 3] = 0;  // opaque
        }
    }
    return true;
}

}  // namespace

namespace zyl {

const uint32_t *LookupTexture(int32_t handle, int *kind) {
    auto &t = Store().textures;
    if (handle <= 0 || (size_t)handle > t.size() || !t[handle - 1]) return nullptr;
    *kind = t[handle - 1]->kind;
    return t[handle - 1]->texels.data();
}

}  // namespace zyl

extern "C" TextureMap ConvertBMPtoZYL(const char *path, int flags) {
    (void)flags;
    TextureMap map;
    memcpy(map.szTag, "IMAP", 4);
    map.nWidth = 0;
    map.nHeight = 0;
    map.pTexels = nullptr;
    if (!path) return map;
    std::vector<unsigned char> data;
    if (!ReadFile(path, &data)) return map;
    unsigned char *block = new (std::nothrow) unsigned char[kTexelBytes];
    if (!block) return map;
    if (!DecodeBmp(data, block)) {
        delete[] block;
        return map;
    }
    Store().blocks[block] = 0;
    map.nWidth = kSide;
    map.nHeight = kSide;
    map.pTexels = block;
    return map;
}

extern "C" TextureHandle zyl_create_texture(int kind, int format, int levels, int flags, const TextureMap *map,
                                            void *reserved) {
    (void)format;
    (void)levels;
    (void)flags;
    (void)reserved;
    if (!map || !map->pTexels || map->nWidth != kSide || map->nHeight != kSide) return 0;
    auto &store = Store();
    if (store.textures.size() >= 0x7FFFFFF0u) return 0;
    auto tex = std::make_unique<Texture>();
    tex->kind = kind;
    const int stride = zyl::kTexStride;
    // Sixteen more texels so that row loads at the last row stay inside.
    tex->texels.resize((size_t)stride * stride + 16);
    // The map's alpha is a transparency (0 opaque, 255 clear), the reading
    // that makes the texture builder's opacity maps cut the region like their
    // corner pixel out; the tiles blend with an opacity, so it is turned here.
    for (int r = 0; r <= kSide; r++)
        for (int c = 0; c <= kSide; c++) {
            const unsigned char *s = map->pTexels + 4 * ((size_t)(r % kSide) * kSide + (size_t)(c % kSide));
            tex->texels[(size_t)r * stride + c] =
                (uint32_t)s[2] | (uint32_t)s[1] << 8 | (uint32_t)s[0] << 16 | (uint32_t)(255 - s[3]) << 24;
        }
    auto block = store.blocks.find(map->pTexels);
    if (block != store.blocks.end()) {
        block->second++;
        tex->sourceBlock = map->pTexels;
    }
    store.textures.push_back(std::move(tex));
    return (TextureHandle)store.textures.size();
}

extern "C" int zyl_delete_texture(TextureHandle texture) {
    auto &store = Store();
    if (texture <= 0 || (size_t)texture > store.textures.size() || !store.textures[texture - 1]) return 0;
    unsigned char *source = store.textures[texture - 1]->sourceBlock;
    store.textures[texture - 1].reset();
    if (source) {
        auto block = store.blocks.find(source);
        if (block != store.blocks.end() && --block->second <= 0) {
            delete[] block->first;
            store.blocks.erase(block);
        }
    }
    return 0;
}
