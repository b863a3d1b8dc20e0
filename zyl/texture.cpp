// Textures: the handle table, their levels (resampled to powers of two,
// scaled to the texture budget, box-filtered down to 1 x 1), and the reader
// of 256 x 256 uncompressed BMP files into texel blocks that the library
// owns.

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <vector>

#include "zyl/internal.h"
#include "zyl/library.h"
#include "zyl/zyl.h"

namespace {

using zyl::TexInfo;
using zyl::TexLevel;

constexpr int kSide = zyl::kTexSide;

// Texels of one level of w x h as stored (see TexLevel).
size_t LevelTexels(int w, int h) { return (size_t)(w + 1) * (size_t)(h + 1) + zyl::kTexSpare; }

int Bits(int n) {
    int b = 0;
    while ((1 << b) < n) b++;
    return b;
}

// Levels of a chain from w x h down to 1 x 1, at most `most` (0: all).
int ChainLevels(int w, int h, int most) {
    int n = std::max(Bits(w), Bits(h)) + 1;
    return most > 0 && most < n ? most : n;
}

size_t ChainTexels(int w, int h, int levels) {
    size_t n = 0;
    for (int l = 0; l < levels; l++) n += LevelTexels(std::max(w >> l, 1), std::max(h >> l, 1));
    return n;
}

// A converted map's RGBA texels sit this many texels into their block until
// the first texture is made from them, which turns the block into padded
// texels in place: each write then lands before every texel not yet read.
// The smaller levels follow the first.
constexpr size_t kMapOffset = kSide;
static_assert(kMapOffset >= kSide && kMapOffset + (size_t)kSide * kSide <= (size_t)(kSide + 1) * (kSide + 1),
              "a converted map fits its first level and can be padded in place");

// A block made by ConvertBMPtoZYL, shared by every texture made from it.
struct Block {
    std::unique_ptr<uint32_t[]> texels;  // a whole chain of 256 x 256
    size_t count = 0;
    bool padded = false;  // false: still the map's RGBA texels
    int users = 0;        // live textures made from it
    unsigned char *Map() const { return (unsigned char *)(texels.get() + kMapOffset); }
};

struct Texture {
    int kind = 0;
    std::unique_ptr<uint32_t[]> own;  // the levels made from a caller's map
    size_t ownCount = 0;
    Block *shared = nullptr;  // or the block of a converted map
    bool scaledDown = false;  // held smaller than its own size for the budget
    TexInfo info{};
};

struct TextureStore {
    std::vector<std::unique_ptr<Texture>> textures;  // handle h is slot h - 1
    // Blocks made by ConvertBMPtoZYL, by the texels pointer of their map. A
    // block goes when its last texture is deleted; blocks never used go when
    // the library is unloaded.
    std::unordered_map<const unsigned char *, std::unique_ptr<Block>> blocks;
    size_t texelBytes = 0;  // in blocks and copies
    size_t budget = 0;      // bytes; 0 until read
    int scaledDown = 0;     // live textures held smaller for the budget
};

TextureStore &Store() {
    static TextureStore store;
    return store;
}

// Writes the padded first level of a w x h RGBA map (alpha a transparency)
// into `out`, in increasing order of address; `map` may lie kMapOffset
// texels into `out` itself when w = h = 256.
void Pad(const unsigned char *map, int w, int h, uint32_t *out) {
    // The map's alpha is a transparency (0 opaque, 255 clear), the reading
    // that makes the texture builder's opacity maps cut the region like their
    // corner pixel out; the tiles blend with an opacity, so it is turned here.
    const size_t stride = (size_t)w + 1;
    for (int r = 0; r < h; r++) {
        uint32_t *row = out + (size_t)r * stride;
        const unsigned char *s = map + (size_t)r * w * 4;
        for (int c = 0; c < w; c++, s += 4)
            row[c] = (uint32_t)s[2] | (uint32_t)s[1] << 8 | (uint32_t)s[0] << 16 | (uint32_t)(255 - s[3]) << 24;
        row[w] = row[0];
    }
    memcpy(out + (size_t)h * stride, out, sizeof(uint32_t) * stride);
    memset(out + (size_t)(h + 1) * stride, 0, sizeof(uint32_t) * zyl::kTexSpare);
}

// Level w x h (padded, at `src`) box-filtered to the next level at `dst`:
// each texel the mean of the 2 x 2 (or 2 x 1 once a side is 1) it covers,
// per channel in the stored values, rounded to nearest.
void HalveLevel(const uint32_t *src, int w, int h, uint32_t *dst) {
    const int nw = std::max(w >> 1, 1), nh = std::max(h >> 1, 1);
    const int sx = w > 1 ? 2 : 1, sy = h > 1 ? 2 : 1, n = sx * sy;
    const size_t ss = (size_t)w + 1, ds = (size_t)nw + 1;
    for (int r = 0; r < nh; r++) {
        uint32_t *row = dst + (size_t)r * ds;
        for (int c = 0; c < nw; c++) {
            uint32_t v = 0;
            for (int k = 0; k < 32; k += 8) {
                uint32_t sum = 0;
                for (int y = 0; y < sy; y++)
                    for (int x = 0; x < sx; x++)
                        sum += src[(size_t)(r * sy + y) * ss + (size_t)(c * sx + x)] >> k & 255;
                v |= ((sum + (uint32_t)n / 2) / (uint32_t)n) << k;
            }
            row[c] = v;
        }
        row[nw] = row[0];
    }
    memcpy(dst + (size_t)nh * ds, dst, sizeof(uint32_t) * ds);
    memset(dst + (size_t)(nh + 1) * ds, 0, sizeof(uint32_t) * zyl::kTexSpare);
}

// Fills the smaller levels of a chain whose first level (w x h) is padded
// at `texels`, and describes them in `info`.
void BuildChain(uint32_t *texels, int w, int h, int levels, TexInfo *info) {
    info->levels = levels;
    uint32_t *at = texels;
    for (int l = 0; l < levels; l++) {
        const int lw = std::max(w >> l, 1), lh = std::max(h >> l, 1);
        TexLevel &lv = info->level[l];
        lv.texels = at;
        lv.bitsW = Bits(lw);
        lv.bitsH = Bits(lh);
        lv.w = (float)lw;
        lv.h = (float)lh;
        uint32_t *next = at + LevelTexels(lw, lh);
        if (l + 1 < levels) HalveLevel(at, lw, lh, next);
        at = next;
    }
}

// The power of two nearest to n (halves up), at most kTexMaxSide.
int NearestPowerOfTwo(int n) {
    int p = 1;
    while (p * 2 <= n && p < zyl::kTexMaxSide) p *= 2;
    if (p < zyl::kTexMaxSide && n - p >= 2 * p - n) p *= 2;
    return p;
}

// Resamples `count` lines of `from` RGBA pixels (`step` bytes apart within a
// line, `lineStep` from one line to the next) to `to` pixels each,
// repeating at the ends as textures do: the mean over each new pixel's
// footprint when shrinking, linear between the nearest two when growing.
void ResampleLines(const float *src, int from, size_t step, size_t lineStep, int count, int to, float *dst,
                   size_t dstStep, size_t dstLineStep) {
    const double scale = (double)from / to;
    for (int i = 0; i < count; i++) {
        const float *line = src + (size_t)i * lineStep;
        float *out = dst + (size_t)i * dstLineStep;
        for (int x = 0; x < to; x++) {
            double sum[4] = {0, 0, 0, 0}, weight = 0;
            auto add = [&](long p, double wgt) {
                p %= from;
                if (p < 0) p += from;
                for (int k = 0; k < 4; k++) sum[k] += wgt * line[(size_t)p * step + (size_t)k];
                weight += wgt;
            };
            if (to < from) {
                double a = x * scale, b = (x + 1) * scale;
                for (long p = (long)floor(a); (double)p < b; p++) {
                    double lo = std::max(a, (double)p), hi = std::min(b, (double)p + 1);
                    if (hi > lo) add(p, hi - lo);
                }
            } else {
                double c = (x + 0.5) * scale - 0.5, f = floor(c);
                add((long)f, 1 - (c - f));
                add((long)f + 1, c - f);
            }
            for (int k = 0; k < 4; k++) out[(size_t)x * dstStep + (size_t)k] = (float)(sum[k] / weight);
        }
    }
}

// A w x h RGBA map resampled to nw x nh RGBA bytes.
std::vector<unsigned char> Resample(const unsigned char *map, int w, int h, int nw, int nh) {
    std::vector<float> in((size_t)w * h * 4), mid((size_t)nw * h * 4), out((size_t)nw * nh * 4);
    for (size_t i = 0; i < in.size(); i++) in[i] = map[i];
    ResampleLines(in.data(), w, 4, (size_t)w * 4, h, nw, mid.data(), 4, (size_t)nw * 4);
    ResampleLines(mid.data(), h, (size_t)nw * 4, 4, nw, nh, out.data(), (size_t)nw * 4, 4);
    std::vector<unsigned char> bytes(out.size());
    for (size_t i = 0; i < out.size(); i++) bytes[i] = (unsigned char)std::clamp((int)lround(out[i]), 0, 255);
    return bytes;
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

const TexInfo *LookupTexture(int32_t handle, int *kind) {
    auto &t = Store().textures;
    if (handle <= 0 || (size_t)handle > t.size() || !t[handle - 1]) return nullptr;
    *kind = t[handle - 1]->kind;
    return &t[handle - 1]->info;
}

size_t TexelBytesHeld() { return Store().texelBytes; }

void ReadTextureBudget() {
    int mb = 1024;
    zyl_get_ini_int(&mb, 1024, "Default", "TextureBudgetMB");
    if (mb <= 0) mb = 1024;
    Store().budget = (size_t)mb << 20;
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
    auto block = std::make_unique<Block>();
    block->count = ChainTexels(kSide, kSide, ChainLevels(kSide, kSide, 0));
    block->texels.reset(new (std::nothrow) uint32_t[block->count]);
    if (!block->texels || !DecodeBmp(data, block->Map())) return map;
    map.nWidth = kSide;
    map.nHeight = kSide;
    map.pTexels = block->Map();
    auto &store = Store();
    store.texelBytes += block->count * sizeof(uint32_t);
    store.blocks[map.pTexels] = std::move(block);
    return map;
}

extern "C" TextureHandle zyl_create_texture(int kind, int format, int levels, int flags, const TextureMap *map,
                                            void *reserved) {
    (void)format;
    (void)flags;
    (void)reserved;
    constexpr int kLargestMap = 1 << 15;
    if (!map || !map->pTexels || map->nWidth <= 0 || map->nHeight <= 0 || map->nWidth > kLargestMap ||
        map->nHeight > kLargestMap)
        return 0;
    auto &store = Store();
    if (store.textures.size() >= 0x7FFFFFF0u) return 0;
    if (!store.budget) zyl::ReadTextureBudget();
    auto tex = std::make_unique<Texture>();
    tex->kind = kind;
    auto block = store.blocks.find(map->pTexels);
    try {
        if (block != store.blocks.end()) {
            // One block for all textures made from a converted map.
            Block &b = *block->second;
            if (!b.padded) {
                Pad(b.Map(), kSide, kSide, b.texels.get());
                BuildChain(b.texels.get(), kSide, kSide, ChainLevels(kSide, kSide, 0), &tex->info);
            }
            b.padded = true;
            b.users++;
            tex->shared = &b;
            // The levels lie where BuildChain put them in the block.
            uint32_t *at = b.texels.get();
            const int n = ChainLevels(kSide, kSide, levels);
            for (int l = 0; l < n; l++) {
                const int side = std::max(kSide >> l, 1);
                TexLevel &lv = tex->info.level[l];
                lv.texels = at;
                lv.bitsW = lv.bitsH = Bits(side);
                lv.w = lv.h = (float)side;
                at += LevelTexels(side, side);
            }
            tex->info.levels = n;
        } else {
            // Powers of two, then halved while the budget is exceeded.
            int w = NearestPowerOfTwo(map->nWidth), h = NearestPowerOfTwo(map->nHeight);
            auto bytes = [&](int cw, int ch) {
                return ChainTexels(cw, ch, ChainLevels(cw, ch, levels)) * sizeof(uint32_t);
            };
            while (store.texelBytes + bytes(w, h) > store.budget && (w > 16 || h > 16)) {
                w = std::max(w / 2, 1);
                h = std::max(h / 2, 1);
                tex->scaledDown = true;
            }
            const int n = ChainLevels(w, h, levels);
            tex->ownCount = ChainTexels(w, h, n);
            tex->own.reset(new uint32_t[tex->ownCount]);
            if (w == map->nWidth && h == map->nHeight) {
                Pad(map->pTexels, w, h, tex->own.get());
            } else {
                std::vector<unsigned char> sized = Resample(map->pTexels, map->nWidth, map->nHeight, w, h);
                Pad(sized.data(), w, h, tex->own.get());
            }
            BuildChain(tex->own.get(), w, h, n, &tex->info);
            store.texelBytes += tex->ownCount * sizeof(uint32_t);
            if (tex->scaledDown) store.scaledDown++;
        }
        store.textures.push_back(std::move(tex));
    } catch (...) {
        return 0;
    }
    return (TextureHandle)store.textures.size();
}

extern "C" int zyl_delete_texture(TextureHandle texture) {
    auto &store = Store();
    if (texture <= 0 || (size_t)texture > store.textures.size() || !store.textures[texture - 1]) return 0;
    std::unique_ptr<Texture> tex = std::move(store.textures[texture - 1]);
    if (!tex->shared) {
        store.texelBytes -= tex->ownCount * sizeof(uint32_t);
        if (tex->scaledDown) store.scaledDown--;
    } else if (--tex->shared->users <= 0) {
        store.texelBytes -= tex->shared->count * sizeof(uint32_t);
        store.blocks.erase(tex->shared->Map());
    }
    return 0;
}

extern "C" int zyl_textures_scaled_down(void) { return Store().scaledDown; }
