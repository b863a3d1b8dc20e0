// ConvertBMPtoZYL on files written here, one per bit depth and row order,
// and the files it must refuse.
#include "harness.h"
#include "zyl/library.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

namespace fs = std::filesystem;

namespace {

using zyltest::TempDir;

// Emits the low byte first and drops everything above bit 15, so a wider value is silently cut.
void put16(std::vector<uint8_t> &b, uint32_t v) {
    b.push_back((uint8_t)v);
    b.push_back((uint8_t)(v >> 8));
}
// Built from two put16 calls, low half first, which gives four little-endian bytes. A negative
// number cast to uint32_t therefore comes out in two's complement, which the top-down height
// relies on.
void put32(std::vector<uint8_t> &b, uint32_t v) {
    put16(b, v & 0xffff);
    put16(b, v >> 16);
}

struct Rgb {
    uint8_t r, g, b;
};

// A BMP file: `index(x, y)` gives a palette index (1/4/8 bits) or a packed
// pixel value (16: x-5-5-5, 24 and 32: 0xRRGGBB); y = 0 is the top row as
// displayed.
std::vector<uint8_t> bmp(int bits, int width, int height, bool topDown, const std::vector<Rgb> &palette,
                         uint32_t (*index)(int, int), uint32_t compression = 0, std::vector<uint32_t> masks = {}) {
    // Rows are padded to a multiple of four bytes. Three pixels of 24 bits are 72 bits, so (72 +
    // 31) / 32 = 3 words, or 12 bytes: 9 of colour and 3 of zero padding.
    int rowBytes = ((width * bits + 31) / 32) * 4;
    std::vector<uint8_t> pixels((size_t)rowBytes * height, 0);
    for (int y = 0; y < height; ++y) {
        // A bottom-up file stores the last displayed row first: with 256 rows, y = 0 lands in file
        // row 255.
        int fileRow = topDown ? y : height - 1 - y;
        uint8_t *row = &pixels[(size_t)fileRow * rowBytes];
        for (int x = 0; x < width; ++x) {
            uint32_t v = index(x, y);
            switch (bits) {
            // The leftmost pixel takes the highest bit: x = 9 goes to byte 1, bit 6. Since pixels
            // are merged with OR, this and the 4-bit case depend on the buffer starting as zeros.
            case 1: row[x / 8] |= (uint8_t)((v & 1) << (7 - x % 8)); break;
            // Even columns fill the high nibble, odd ones the low. Only the low four bits of the
            // index survive, and the tests have to mask their expected index in the same way.
            case 4: row[x / 2] |= (uint8_t)((v & 15) << (x % 2 ? 0 : 4)); break;
            case 8: row[x] = (uint8_t)v; break;
            case 16:
                row[2 * x] = (uint8_t)v;
                row[2 * x + 1] = (uint8_t)(v >> 8);
                break;
            case 24:
                // The low byte of 0xRRGGBB is blue, so the bytes of a pixel lie in the order blue,
                // green, red.
                row[3 * x] = (uint8_t)v;
                row[3 * x + 1] = (uint8_t)(v >> 8);
                row[3 * x + 2] = (uint8_t)(v >> 16);
                break;
            case 32:
                row[4 * x] = (uint8_t)v;
                row[4 * x + 1] = (uint8_t)(v >> 8);
                row[4 * x + 2] = (uint8_t)(v >> 16);
                row[4 * x + 3] = 0x3c;  // not an alpha: textures from BMPs are opaque
                break;
            }
        }
    }
    std::vector<uint8_t> f;
    // Pixels start after the 14-byte file header, the 40-byte info header and four bytes for each
    // mask or palette entry: 54 for plain 24 bits, 66 with three masks, 1078 with 256 colours.
    uint32_t offset = 14 + 40 + 4 * (uint32_t)(palette.size() + masks.size());
    // 19778 is 0x4D42, which put16 writes as the letters B and M.
    put16(f, 19778);
    put32(f, offset + (uint32_t)pixels.size());
    put32(f, 0);
    put32(f, offset);
    put32(f, 40);
    put32(f, (uint32_t)width);
    // A negative height is how a BMP declares that its rows run from the top down.
    put32(f, (uint32_t)(topDown ? -height : height));
    put16(f, 1);
    put16(f, (uint32_t)bits);
    put32(f, compression);
    put32(f, (uint32_t)pixels.size());
    put32(f, 2835);
    put32(f, 2835);
    // This field lands at byte 46 of the file (14 + 32), the place the refusal test overwrites to
    // claim too many colours.
    put32(f, (uint32_t)palette.size());
    put32(f, 0);
    // The masks must follow the 40-byte header directly, ahead of the pixels, and the offset above
    // already counts them.
    for (uint32_t m : masks) put32(f, m);
    for (const Rgb &c : palette) {
        f.push_back(c.b);
        f.push_back(c.g);
        f.push_back(c.r);
        f.push_back(0);
    }
    f.insert(f.end(), pixels.begin(), pixels.end());
    return f;
}

std::string write(const fs::path &p, const std::vector<uint8_t> &data) {
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // its path is returned. Opening it truncates, which lets the tests reuse one name for several
    // files.
    std::ofstream(p, std::ios::binary).write((const char *)data.data(), (std::streamsize)data.size());
    return p.string();
}

// Red steps by 37, which is odd, so it takes a different value for each of up to 256 entries and a
// wrong index shows up as a wrong colour. Entry 10 is 119, 145, 100 after the casts to a byte.
std::vector<Rgb> palette(int n) {
    std::vector<Rgb> p;
    for (int i = 0; i < n; ++i) p.push_back({(uint8_t)(i * 37 + 5), (uint8_t)(255 - i * 11), (uint8_t)(i * i)});
    return p;
}

// x and y carry different weights, so a transposed or mirrored image does not match: (1, 0) gives
// 7 and (0, 1) gives 13.
uint32_t pattern(int x, int y) { return (uint32_t)(x * 7 + y * 13 + (x * y >> 3)); }
uint32_t pattern1(int x, int y) { return (uint32_t)((x + (y >> 1)) % 3 == 0); }
uint32_t pattern20(int x, int y) { return pattern(x, y) % 20; }
// The unsigned product wraps modulo 2^32 and the shift picks out well-mixed bits. The mask keeps
// 15 of them, leaving the unused top bit of x-5-5-5 clear.
uint32_t pixel16(int x, int y) { return (pattern(x, y) * 2654435761u >> 9) & 0x7fff; }
uint32_t pixel565(int x, int y) { return (pattern(x, y) * 2654435761u >> 7) & 0xffff; }
uint32_t pixel24(int x, int y) { return (pattern(x, y) * 2654435761u) & 0xffffff; }

// Expanding 5 bits: plain shift, bit replication and rounding are all fine.
bool fromFive(int got, int v) { return got == v << 3 || got == ((v << 3) | (v >> 2)) || got == (v * 255 + 15) / 31; }
// For v = 33 the plain shift gives 132, while replication and rounding both give 134.
bool fromSix(int got, int v) { return got == v << 2 || got == ((v << 2) | (v >> 4)) || got == (v * 255 + 31) / 63; }

TEST(ConvertBMP, EveryDepthBothRowOrders) {
    TempDir dir;
    struct Case {
        int bits;
        int colours;
        uint32_t (*fn)(int, int);
    };
    // The 20-colour case has a palette shorter than its depth allows, so its pixels begin at byte
    // 134 rather than 1078. Depths above 8 bits carry no palette.
    const Case cases[] = {
        {1, 2, pattern1}, {4, 16, pattern}, {8, 256, pattern}, {8, 20, pattern20},
        {16, 0, pixel16}, {24, 0, pixel24}, {32, 0, pixel24},
    };
    for (const Case &cs : cases)
        for (bool topDown : {false, true}) {
            SCOPED_TRACE(::testing::Message() << cs.bits << " bits, " << cs.colours << " colours"
                                              << (topDown ? ", top-down" : ", bottom-up"));
            std::vector<Rgb> pal = palette(cs.colours);
            std::string path =
                write(dir.path / ("t" + std::to_string(cs.bits) + ".bmp"), bmp(cs.bits, 256, 256, topDown, pal, cs.fn));
            TextureMap m = ConvertBMPtoZYL(path.c_str(), 0);
            ASSERT_NE(m.pTexels, nullptr);
            EXPECT_EQ(std::string(m.szTag, 4), "IMAP");
            EXPECT_EQ(m.nWidth, 256);
            EXPECT_EQ(m.nHeight, 256);
            int bad = 0;
            for (int r = 0; r < 256; ++r)
                for (int c = 0; c < 256; ++c) {
                    const unsigned char *t = m.pTexels + 4 * (256 * r + c);
                    int y = 255 - r;  // texture row 0 is the bottom row of the image
                    uint32_t v = cs.fn(c, y);
                    bool ok;
                    if (cs.bits <= 8) {
                        // The mask repeats the cut that bmp() made when storing the index, as
                        // pattern runs well past 15 and 255. The remainder changes nothing for
                        // these cases and only keeps the lookup inside the palette.
                        const Rgb &p = pal[(v & ((1u << cs.bits) - 1)) % pal.size()];
                        ok = t[0] == p.r && t[1] == p.g && t[2] == p.b;
                    } else if (cs.bits == 16) {
                        ok = fromFive(t[0], v >> 10 & 31) && fromFive(t[1], v >> 5 & 31) && fromFive(t[2], v & 31);
                    } else {
                        ok = t[0] == (v >> 16 & 255) && t[1] == (v >> 8 & 255) && t[2] == (v & 255);
                    }
                    ok = ok && t[3] == 0;  // opaque
                    // Every wrong texel is counted, but only the first four are printed, so a
                    // wholly wrong image does not flood the log.
                    if (!ok && bad++ < 4)
                        ADD_FAILURE() << "texel row " << r << " column " << c << " = " << (int)t[0] << "," << (int)t[1]
                                      << "," << (int)t[2] << "," << (int)t[3];
                }
            EXPECT_EQ(bad, 0);
            // What it returns goes straight into a texture.
            TextureHandle h = zyl_create_texture(0, 3, 1, 0, &m, nullptr);
            EXPECT_NE(h, 0);
            zyl_delete_texture(h);
        }
}

// 16 bits as 5-6-5 by bit-field masks, as many programs write them.
TEST(ConvertBMP, SixteenBitsWithBitFieldMasks) {
    TempDir dir;
    // Compression 3 declares bit-field masks, given here in the order red, green, blue.
    std::string path = write(dir.path / "565.bmp", bmp(16, 256, 256, false, {}, pixel565, 3, {0xf800, 0x07e0, 0x001f}));
    TextureMap m = ConvertBMPtoZYL(path.c_str(), 0);
    ASSERT_NE(m.pTexels, nullptr);
    int bad = 0;
    for (int r = 0; r < 256; ++r)
        for (int c = 0; c < 256; ++c) {
            const unsigned char *t = m.pTexels + 4 * (256 * r + c);
            uint32_t v = pixel565(c, 255 - r);
            if (!(fromFive(t[0], v >> 11) && fromSix(t[1], v >> 5 & 63) && fromFive(t[2], v & 31) && t[3] == 0) &&
                bad++ < 4)
                ADD_FAILURE() << "texel row " << r << " column " << c << " = " << (int)t[0] << "," << (int)t[1] << ","
                              << (int)t[2];
        }
    EXPECT_EQ(bad, 0);
}

TEST(ConvertBMP, RefusesWhatItCannotRead) {
    TempDir dir;
    std::vector<uint8_t> good = bmp(24, 256, 256, false, {}, pixel24);
    std::vector<uint8_t> notBM = good;
    notBM[0] = 'X';
    // Both headers stay whole and still announce the full size, but only 98331 of the 196662 bytes
    // are there.
    std::vector<uint8_t> truncated(good.begin(), good.begin() + (long)good.size() / 2);
    // Thirty bytes end just after the bit count, 16 bytes into the 40-byte info header.
    std::vector<uint8_t> headerOnly(good.begin(), good.begin() + 30);
    std::vector<uint8_t> badPalette = bmp(8, 256, 256, false, palette(256), pattern);
    badPalette[46] = 0x00, badPalette[47] = 0x10;  // biClrUsed 4096 > 256
    struct Case {
        const char *name;
        std::vector<uint8_t> data;
    };
    // The first three are well-formed files whose dimensions alone are at fault. The RLE8 one
    // differs from a readable 8-bit file only in its compression field.
    const Case cases[] = {
        {"128 x 128", bmp(24, 128, 128, false, {}, pixel24)},
        {"256 x 255", bmp(24, 256, 255, false, {}, pixel24)},
        {"512 x 256", bmp(24, 512, 256, false, {}, pixel24)},
        {"RLE8", bmp(8, 256, 256, false, palette(256), pattern, 1)},
        {"not BM", notBM},
        {"truncated pixels", truncated},
        {"header only", headerOnly},
        {"empty", {}},
    };
    for (const Case &cs : cases) {
        std::string path = write(dir.path / "bad.bmp", cs.data);
        TextureMap m = ConvertBMPtoZYL(path.c_str(), 0);
        EXPECT_EQ(m.pTexels, nullptr) << cs.name;
    }
    // A palette count beyond the depth must not be read past the file;
    // whether the file is then refused is the library's choice.
    std::string path = write(dir.path / "pal.bmp", badPalette);
    TextureMap m = ConvertBMPtoZYL(path.c_str(), 0);
    if (m.pTexels) {
        // If the file is accepted after all, its first texel must still be opaque.
        EXPECT_EQ(m.pTexels[3], 0);
    }
    EXPECT_EQ(ConvertBMPtoZYL((dir.path / "missing.bmp").string().c_str(), 0).pTexels, nullptr);
    EXPECT_EQ(ConvertBMPtoZYL(dir.path.string().c_str(), 0).pTexels, nullptr) << "a folder";
}

// Textures made from one converted map share its block rather than each
// holding a copy; the block goes with the last of them, and the ones left
// draw exactly what a copy of the map draws.
class ConvertedTextures : public zyltest::ZylTest {};

TEST_F(ConvertedTextures, ShareOneBlockAndGiveItBack) {
    using namespace zyltest;
    TempDir dir;
    // All byte counts below are differences from this value, so texels held before the test do not
    // disturb them.
    const size_t base = zyl::TexelBytesHeld();
    std::string path = write(dir.path / "t.bmp", bmp(24, 256, 256, false, {}, pixel24));
    TextureMap m = ConvertBMPtoZYL(path.c_str(), 0);
    ASSERT_NE(m.pTexels, nullptr);
    const size_t block = zyl::TexelBytesHeld() - base;
    EXPECT_GE(block, 256u * 256 * 4);
    // A caller's copy of the map, made into textures that copy it, all
    // their levels as the block holds them.
    std::vector<uint8_t> copy(m.pTexels, m.pTexels + 256 * 256 * 4);
    // This map points at the test's own vector instead of the converter's block, so the library
    // has to copy the texels. The two textures made from it add a block each, giving three with
    // the converted one.
    TextureMap own{{'I', 'M', 'A', 'P'}, 256, 256, copy.data()};
    const TextureHandle copied0 = zyl_create_texture(0, 3, 0, 0, &own, nullptr);
    const TextureHandle copied3 = zyl_create_texture(3, 3, 0, 0, &own, nullptr);
    EXPECT_EQ(zyl::TexelBytesHeld() - base, 3 * block) << "textures of a caller's map copy it";

    std::vector<TextureHandle> shared;
    // Even entries are made with 0 as first argument and odd ones with 3, so shared[4] pairs with
    // copied0 and shared[5] with copied3 in the comparisons below.
    for (int k = 0; k < 6; ++k) shared.push_back(zyl_create_texture(k % 2 ? 3 : 0, 3, 0, 0, &m, nullptr));
    for (TextureHandle h : shared) ASSERT_NE(h, 0);
    EXPECT_EQ(zyl::TexelBytesHeld() - base, 3 * block) << "six textures of a converted map, one block";

    // The first, and all but the last two, deleted: those left still draw,
    // point-sampled and bilinear across the wrap, as a copy of the map does.
    for (size_t k = 0; k + 2 < shared.size(); ++k) zyl_delete_texture(shared[k]);
    const int W = 48, H = 40;
    Device d(W, H, 32);
    // Each call draws on a fresh surface and returns its memory, so two results can be compared
    // byte for byte.
    auto draw = [&](TextureHandle h, int filter) {
        Surface s(W, H, 32);
        // Texture coordinates run from below 0 to above 1 so that the drawing crosses the wrap on
        // both axes, and the inverse depth changes from left to right.
        std::vector<TriVertex> v = {vtx(0, 0, 1.0f, 0xffffff, -0.7f, -0.3f), vtx(W, 0, 0.5f, 0xffffff, 1.4f, -0.3f),
                                    vtx(W, H, 0.5f, 0xffffff, 1.4f, 1.6f), vtx(0, H, 1.0f, 0xffffff, -0.7f, 1.6f)};
        std::vector<Submission> subs = {{context(TF_TEXTURED | TF_GOURAUD, 255, 0, filter, h), {0, 1, 2, 0, 2, 3}, &v}};
        const float back[3] = {0.1f, 0.2f, 0.3f};
        EXPECT_EQ(drawFrame(s, subs, back), 0);
        return s.mem;
    };
    for (int filter : {0, 2}) {
        SCOPED_TRACE(filter ? "bilinear" : "point sampled");
        EXPECT_EQ(draw(shared[4], filter), draw(copied0, filter));
        EXPECT_EQ(draw(shared[5], filter), draw(copied3, filter));
        // Drawing with handle 0 must look different; otherwise the two equalities above would also
        // hold if no texture were applied at all.
        EXPECT_NE(draw(shared[4], filter), draw(0, filter)) << "drawn textured";
    }

    zyl_delete_texture(shared[4]);
    // Nothing is released yet, because shared[5] still uses the converted block.
    EXPECT_EQ(zyl::TexelBytesHeld() - base, 3 * block);
    zyl_delete_texture(shared[5]);
    EXPECT_EQ(zyl::TexelBytesHeld() - base, 2 * block) << "the last texture gives the block back";
    zyl_delete_texture(copied0);
    zyl_delete_texture(copied3);
    EXPECT_EQ(zyl::TexelBytesHeld(), base);
}

}  // namespace
