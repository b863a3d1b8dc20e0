// Textures: the handle table, and the reader of 256 x 256 uncompressed BMP
// files into texel blocks that the library owns.

#include <stdio.h>
#include <string.h>

#include <memory>
#include <unordered_map>
#include <vector>

#include "zyl/internal.h"
#include "zyl/library.h"
#include "zyl/zyl.h"

namespace {

constexpr int kSide = zyl::kTexSide;
constexpr int kStride = zyl::kTexStride;
// The texels of a texture as the tiles read them: kStride x kStride (the
// last column and row repeat the first), and sixteen more so that row loads
// at the last row stay inside.
constexpr size_t kPaddedTexels = (size_t)kStride * kStride + 16;
// A converted map's RGBA texels sit this many texels into their block until
// the first texture is made from them, which turns the block into padded
// texels in place: each write then lands before every texel not yet read.
constexpr size_t kMapOffset = kSide;
static_assert(kMapOffset >= kSide && kMapOffset + (size_t)kSide * kSide <= kPaddedTexels,
              "a converted map fits its block and can be padded in place");

// A block made by ConvertBMPtoZYL, shared by every texture made from it.
struct Block {
    std::unique_ptr<uint32_t[]> texels;  // kPaddedTexels
    bool padded = false;                 // false: still the map's RGBA texels
    int users = 0;                       // live textures made from it
    unsigned char *Map() const { return (unsigned char *)(texels.get() + kMapOffset); }
};

struct Texture {
    int kind = 0;
    std::vector<uint32_t> own;         // copied from a caller's map
    Block *shared = nullptr;           // or the block of a converted map
    const uint32_t *texels = nullptr;  // B | G << 8 | R << 16 | A << 24, padded
};

struct TextureStore {
    std::vector<std::unique_ptr<Texture>> textures;  // handle h is slot h - 1
    // Blocks made by ConvertBMPtoZYL, by the texels pointer of their map. A
    // block goes when its last texture is deleted; blocks never used go when
    // the library is unloaded.
    std::unordered_map<const unsigned char *, std::unique_ptr<Block>> blocks;
    size_t texelBytes = 0;  // in blocks and copies
};

TextureStore &Store() {
    static TextureStore store;
    return store;
}

// Writes the padded texels of a 256 x 256 RGBA map (alpha a transparency)
// into `out`, in increasing order of address; `map` may lie kMapOffset
// texels into `out` itself.
void Pad(const unsigned char *map, uint32_t *out) {
    // The map's alpha is a transparency (0 opaque, 255 clear), the reading
    // that makes the texture builder's opacity maps cut the region like their
    // corner pixel out; the tiles blend with an opacity, so it is turned here.
    for (int r = 0; r < kSide; r++) {
        uint32_t *row = out + (size_t)r * kStride;
        const unsigned char *s = map + (size_t)r * kSide * 4;
        for (int c = 0; c < kSide; c++, s += 4)
            row[c] = (uint32_t)s[2] | (uint32_t)s[1] << 8 | (uint32_t)s[0] << 16 | (uint32_t)(255 - s[3]) << 24;
        row[kSide] = row[0];
    }
    memcpy(out + (size_t)kSide * kStride, out, sizeof(uint32_t) * kStride);
    memset(out + (size_t)kStride * kStride, 0, sizeof(uint32_t) * (kPaddedTexels - (size_t)kStride * kStride));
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
    return t[handle - 1]->texels;
}

size_t TexelBytesHeld() { return Store().texelBytes; }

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
    auto block = std::make_unique<Block>();
    block->texels.reset(new (std::nothrow) uint32_t[kPaddedTexels]);
    if (!block->texels || !DecodeBmp(data, block->Map())) return map;
    map.nWidth = kSide;
    map.nHeight = kSide;
    map.pTexels = block->Map();
    auto &store = Store();
    store.texelBytes += kPaddedTexels * sizeof(uint32_t);
    store.blocks[map.pTexels] = std::move(block);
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
    auto block = store.blocks.find(map->pTexels);
    if (block != store.blocks.end()) {
        // One block for all textures made from a converted map.
        Block &b = *block->second;
        if (!b.padded) Pad(b.Map(), b.texels.get());
        b.padded = true;
        b.users++;
        tex->shared = &b;
        tex->texels = b.texels.get();
    } else {
        tex->own.resize(kPaddedTexels);
        Pad(map->pTexels, tex->own.data());
        tex->texels = tex->own.data();
        store.texelBytes += kPaddedTexels * sizeof(uint32_t);
    }
    store.textures.push_back(std::move(tex));
    return (TextureHandle)store.textures.size();
}

extern "C" int zyl_delete_texture(TextureHandle texture) {
    auto &store = Store();
    if (texture <= 0 || (size_t)texture > store.textures.size() || !store.textures[texture - 1]) return 0;
    std::unique_ptr<Texture> tex = std::move(store.textures[texture - 1]);
    if (!tex->shared) {
        store.texelBytes -= kPaddedTexels * sizeof(uint32_t);
    } else if (--tex->shared->users <= 0) {
        store.texelBytes -= kPaddedTexels * sizeof(uint32_t);
        store.blocks.erase(tex->shared->Map());
    }
    return 0;
}
