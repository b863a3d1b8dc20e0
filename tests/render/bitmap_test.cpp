// Bitmap decoding: every storage form of one small picture decodes to the
// same pixels, top row first, channels at full range.
#include <gtest/gtest.h>

#include "image/bitmap.h"
#include "tests/render/bmp_files.h"

namespace {

// Checks DecodeBitmapFile against BMP files built in memory. Each builder fills a BmpLayout, or
// goes through Bmp24, and BuildBmp turns it into bytes; a test writes those to a temporary folder,
// decodes them and looks at the resulting size and RGB values. The parameterised test runs the
// same comparison over every listed storage form, while the failure test feeds in damaged files
// and expects a cleared result. Builders state pixels in stored order, expectations in top-first
// order, so a mix-up of rows or channels shows as wrong colours.
const Rgb Red{255, 0, 0}, Green{0, 255, 0}, Blue{0, 0, 255}, White{255, 255, 255}, Black{0, 0, 0}, Dull{10, 20, 30};

// The picture most cases store: 3 x 2, an odd width so rows need padding.
//   top:    red   green blue
//   bottom: white black dull
const std::vector<Rgb> Picture = {Red, Green, Blue, White, Black, Dull};
// Same colours in the same order as Picture, so palette index i is also the picture's pixel i,
// counted from the top left.
const std::vector<Rgb> Palette = {Red, Green, Blue, White, Black, Dull};
// Palette indices of the picture's rows, bottom row first as files store them.
const uint8_t BottomRow[3] = {3, 4, 5}, TopRow[3] = {0, 1, 2};

// The file is held as a function, so its bytes are built when the test body runs and not when the
// cases are registered. The expected list must hold width x height colours, because the comparison
// loop follows its length.
struct DecodeCase {
    const char *name;
    std::function<std::vector<uint8_t>()> file;
    int width, height;
    std::vector<Rgb> expected;  // top row first
};

// Handles 8 and 4 bits only; another depth would add no pixel bytes at all.
std::vector<uint8_t> Paletted(int bits, int headerSize = 40) {
    BmpLayout l;
    l.headerSize = headerSize;
    l.width = 3;
    l.height = 2;
    l.bits = bits;
    l.palette = Palette;
    // OS/2 1.x headers have no colour count: the palette always has 2^bits entries.
    if (headerSize == 12) l.palette.resize(size_t(1) << bits, Black);
    // The height is positive, so the bottom row has to go in first.
    for (const uint8_t *row : {BottomRow, TopRow}) {
        if (bits == 8) l.pixels.insert(l.pixels.end(), {row[0], row[1], row[2], 0});
        // Two indices share a byte, the left pixel in the high nibble: the bottom row 3, 4, 5
        // becomes 0x34 0x50, then two zero bytes fill the row to four.
        if (bits == 4) l.pixels.insert(l.pixels.end(), {uint8_t(row[0] << 4 | row[1]), uint8_t(row[2] << 4), 0, 0});
    }
    return BuildBmp(l);
}

std::vector<uint8_t> Rle8() {
    BmpLayout l;
    l.width = 3;
    l.height = 2;
    l.bits = 8;
    l.compression = 1;
    // Read in pairs: 1,3 1,4 1,5 are runs of one pixel each, 0,0 ends the row, 0,3 announces three
    // literal indices 0 1 2 plus a pad byte, 0,0 ends that row and 0,1 ends the bitmap.
    l.palette = Palette;
    // Bottom row as runs, top row in absolute mode (3 bytes, padded to a word).
    l.pixels = {1, 3, 1, 4, 1, 5, 0, 0, 0, 3, 0, 1, 2, 0, 0, 0, 0, 1};
    return BuildBmp(l);
}

std::vector<uint8_t> Rle4() {
    BmpLayout l;
    l.width = 3;
    l.height = 2;
    l.bits = 4;
    l.compression = 2;
    // Two colours are enough here, since a 4-bit run can alternate between just two indices. The
    // picture therefore differs from the shared one and the case lists its own expected pixels.
    l.palette = {Red, Green};
    // Bottom row: one run of 3 alternating nibbles (red green red); top row
    // in absolute mode: green green red.
    l.pixels = {3, 0x01, 0, 0, 0, 3, 0x11, 0x00, 0, 1};
    return BuildBmp(l);
}

std::vector<uint8_t> Direct24(bool topDown) {
    if (!topDown) return Bmp24(3, 2, [](int x, int y) { return Picture[size_t(y * 3 + x)]; });
    BmpLayout l;
    l.width = 3;
    // A negative height marks rows stored top first, so the loop below writes them in the
    // picture's own order.
    l.height = -2;
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            const Rgb &c = Picture[size_t(y * 3 + x)];
            l.pixels.insert(l.pixels.end(), {c.b, c.g, c.r});
        }
        // Three pixels take 9 bytes; three more bring the row to 12, a multiple of four.
        l.pixels.insert(l.pixels.end(), {0, 0, 0});
    }
    return BuildBmp(l);
}

// 16 or 32 bits per pixel, one row of the given pixel words.
std::vector<uint8_t> Words(int bits, std::vector<uint32_t> words, std::vector<uint32_t> masks, int headerSize = 40) {
    BmpLayout l;
    l.headerSize = headerSize;
    l.width = int(words.size());
    l.height = 1;
    l.bits = bits;
    l.compression = masks.empty() ? 0 : 3;
    // BuildBmp puts the masks right after the first 40 header bytes. With a 40-byte header they
    // follow it; with 124 they lie inside it and zeros fill the rest.
    l.masks = masks;
    for (uint32_t w : words) {
        // Low half first gives little-endian words: 0x000A141E is stored as 1E 14 0A 00, which is
        // blue 30, green 20, red 10.
        PutU16(l.pixels, w & 0xFFFF);
        if (bits == 32) PutU16(l.pixels, w >> 16);
    }
    while (l.pixels.size() % 4) l.pixels.push_back(0);
    return BuildBmp(l);
}

std::vector<uint8_t> OneBit() {
    BmpLayout l;
    l.width = 10;  // more than one byte per row
    l.height = 1;
    l.bits = 1;
    l.palette = {Dull, White};
    // The leftmost pixel is the highest bit. Pixels 8 and 9 come from the second byte, 01, giving
    // dull then white; the last two bytes are padding.
    l.pixels = {0b10100000, 0b01000000, 0, 0};
    return BuildBmp(l);
}

// GoogleTest finds this by argument type and so must see it in the same namespace as DecodeCase;
// failures then show the case's name.
void PrintTo(const DecodeCase &c, std::ostream *os) { *os << c.name; }

class DecodeTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, GivesThePictureTopRowFirst) {
    const DecodeCase &c = GetParam();
    TempFolder folder;
    std::string path = folder / "picture.bmp";
    WriteBytes(path, c.file());
    DecodedBitmap bitmap;
    ASSERT_TRUE(DecodeBitmapFile(path.c_str(), &bitmap));
    ASSERT_EQ(bitmap.width, c.width);
    ASSERT_EQ(bitmap.height, c.height);
    // Three bytes per pixel with no row padding. These checks stop the test on failure, which
    // keeps the indexing below within the buffer.
    ASSERT_EQ(bitmap.rgb.size(), size_t(c.width * c.height * 3));
    for (size_t i = 0; i < c.expected.size(); ++i) {
        Rgb got{bitmap.rgb[i * 3], bitmap.rgb[i * 3 + 1], bitmap.rgb[i * 3 + 2]};
        EXPECT_TRUE(got == c.expected[i])
            << "pixel " << i << ": " << int(got.r) << "," << int(got.g) << "," << int(got.b);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, DecodeTest,
    testing::Values(DecodeCase{"Rgb24BottomUp", [] { return Direct24(false); }, 3, 2, Picture},
                    DecodeCase{"Rgb24TopDown", [] { return Direct24(true); }, 3, 2, Picture},
                    DecodeCase{"Palette8", [] { return Paletted(8); }, 3, 2, Picture},
                    DecodeCase{"Palette4", [] { return Paletted(4); }, 3, 2, Picture},
                    DecodeCase{"Os2Palette8", [] { return Paletted(8, 12); }, 3, 2, Picture},
                    DecodeCase{"Os2v2Palette8", [] { return Paletted(8, 64); }, 3, 2, Picture},
                    DecodeCase{"Rle8", Rle8, 3, 2, Picture},
                    DecodeCase{"Rle4", Rle4, 3, 2, {Green, Green, Red, Red, Green, Red}},
                    DecodeCase{
                        "Palette1", OneBit, 10, 1, {White, Dull, White, Dull, Dull, Dull, Dull, Dull, Dull, White}},
                    // 5-bit channels widen to the full range: 31 -> 255, 16 -> 132, 1 -> 8, 30 -> 247.
                    DecodeCase{"Rgb555",
                               [] {
                                   return Words(16, {0x7FFF, 16u << 10 | 1u << 5 | 30u}, {});
                               },
                               2,
                               1,
                               {White, {132, 8, 247}}},
                    DecodeCase{"BitFields565",
                               [] {
                                   // The middle pixel sets only the lowest of green's six bits: 1
                                   // * 255 / 63 is about 4, where a five-bit reading would give 8.
                                   return Words(16, {0xFFFF, 1u << 5, 0x001F}, {0xF800, 0x07E0, 0x001F});
                               },
                               3,
                               1,
                               {White, {0, 4, 0}, Blue}},
                    DecodeCase{"BitFields565V5Header",
                               [] {
                                   return Words(16, {0xFFFF, 0xF800}, {0xF800, 0x07E0, 0x001F}, 124);
                               },
                               2,
                               1,
                               {White, Red}},
                    // The unused top byte of a 32-bit pixel is not alpha.
                    DecodeCase{"Rgb32",
                               [] {
                                   return Words(32, {0x00FFFFFF, 0x000A141E}, {});
                               },
                               2,
                               1,
                               {White, Dull}},
                    DecodeCase{"BitFields101010",
                               [] {
                                   // Red is 512 of 1023, and 512 * 255 / 1023 = 127.6, expected as
                                   // 128.
                                   return Words(32, {0x3FFFFFFF, 512u << 20}, {0x3FF00000, 0x000FFC00, 0x000003FF});
                               },
                               2,
                               1,
                               {White, {128, 0, 0}}}),
    [](const testing::TestParamInfo<DecodeCase> &info) { return std::string(info.param.name); });

TEST(DecodeFailure, RefusesWhatIsNoBitmap) {
    TempFolder folder;
    struct Bad {
        const char *name;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> truncated16 = Words(16, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, {});
    // Drops two of the four pixels while the header still claims a width of 4.
    truncated16.resize(truncated16.size() - 4);
    std::vector<uint8_t> truncated24 = SolidBmp24(16, 16, White);
    // A row is 48 bytes without padding, so this removes one whole row and one byte of the next.
    truncated24.resize(truncated24.size() - 16 * 3 - 1);
    std::vector<uint8_t> truncated8 = Paletted(8);
    // Leaves just the first stored row of 4 bytes.
    truncated8.resize(truncated8.size() - 4);
    BmpLayout huge;
    // At 24 bits this would need about 30 billion bytes, more than 32-bit arithmetic can hold, yet
    // the file carries four.
    huge.width = 100000;
    huge.height = 100000;
    huge.pixels = {1, 2, 3, 4};
    BmpLayout noWidth;
    noWidth.width = 0;
    noWidth.height = 4;
    const Bad cases[] = {
        {"empty", {}},
        {"text", {'h', 'e', 'l', 'l', 'o'}},
        {"only the magic", {'B', 'M'}},
        {"16-bit pixels cut short", truncated16},
        {"24-bit rows cut short", truncated24},
        {"8-bit rows cut short", truncated8},
        {"absurd size", BuildBmp(huge)},
        {"no width", BuildBmp(noWidth)},
    };
    for (const Bad &c : cases) {
        std::string path = folder / "bad.bmp";
        WriteBytes(path, c.bytes);
        DecodedBitmap bitmap;
        // A non-zero start value proves that a failed decode resets the width instead of leaving
        // the caller's old one.
        bitmap.width = 7;
        EXPECT_FALSE(DecodeBitmapFile(path.c_str(), &bitmap)) << c.name;
        EXPECT_EQ(bitmap.width, 0) << c.name;
        EXPECT_TRUE(bitmap.rgb.empty()) << c.name;
    }
    DecodedBitmap bitmap;
    EXPECT_FALSE(DecodeBitmapFile((folder / "missing.bmp").c_str(), &bitmap));

    // Without the padding of its last row a file is still whole.
    std::vector<uint8_t> unpadded = Direct24(false);
    // The 24 pixel bytes shrink to 21, so the last stored row keeps its 9 colour bytes and loses
    // only its padding.
    unpadded.resize(unpadded.size() - 3);
    WriteBytes(folder / "unpadded.bmp", unpadded);
    EXPECT_TRUE(DecodeBitmapFile((folder / "unpadded.bmp").c_str(), &bitmap));
}

}  // namespace
