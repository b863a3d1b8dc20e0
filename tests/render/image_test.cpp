// Image files for textures: one small picture stored in every format and
// storage form decodes to the same pixels, and files that are no regular
// file or promise too large an image are refused at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include "image/image.h"
#include "tests/render/bmp_files.h"
#include "tools/samples/images.h"

namespace {

// 3 x 2, top row first, 0xAARRGGBB; an odd width so that rows need padding.
const uint32_t Picture[2][3] = {{0xFFFF0000, 0x8000FF00, 0x000000FF}, {0xFFFFFFFF, 0xFF000000, 0x40102030}};
// The indices are not checked, so this callback only fits pictures of at most 3 x 2; larger
// pictures use PictureAt2x2.
uint32_t PictureAt(int x, int y) { return Picture[y][x]; }
// Wraps both coordinates, so it fills a picture of any size, and sets alpha to 255. Pixel (4, 3)
// gives Picture[1][1], black.
uint32_t PictureAt2x2(int x, int y) { return Picture[y & 1][x % 3] | 0xFF000000u; }
// What a format without alpha must give back. The colour under a transparent pixel has to survive:
// 0x000000FF at (2, 0) is expected as 0xFF0000FF, not as black.
uint32_t OpaqueAt(int x, int y) { return Picture[y][x] | 0xFF000000u; }
// Multiplying by 0x010101 copies the grey value into red, green and blue: 90 is 0x5A and becomes
// 0x5A5A5A. With its alpha of 0, pixel (1, 0) is 0x005A5A5A, so a decoder that mixes up value and
// alpha is caught.
uint32_t GreyAt(int x, int y) {
    const uint8_t v[2][3] = {{0, 90, 255}, {17, 200, 64}};
    const uint8_t a[2][3] = {{255, 0, 128}, {255, 33, 255}};
    return uint32_t(a[y][x]) << 24 | uint32_t(v[y][x]) * 0x010101u;
}

// Lets Qt write the 3 x 2 picture into memory, as an encoder independent of the hand-made writers.
// A quality of -1 is Qt's default. The save is checked with EXPECT because a gtest ASSERT cannot
// leave a function that returns a value; after a failed save the decode of the case fails too.
std::vector<uint8_t> QtFile(const char *format, const std::function<uint32_t(int, int)> &pixel, bool alpha,
                            int quality = -1) {
    QImage image(3, 2, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) image.setPixel(x, y, pixel(x, y));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format, quality)) << format;
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// A TGA file built by hand: `type` 2/3/1 plain or 10/11/9 RLE, with the pixel
// bytes (and colour map) as given.
std::vector<uint8_t> Tga(int type, int bits, int descriptor, const std::vector<uint8_t> &pixels,
                         const std::vector<uint8_t> &map = {}, int mapBits = 0) {
    // The header is 18 bytes: five here and thirteen below. The size is fixed at 3 x 2,
    // little-endian in bytes 12 to 15, so intact pixel data must cover six pixels. Byte 16 holds
    // the depth and byte 17 the descriptor, where 0x20 means top row first and 0 bottom row first.
    std::vector<uint8_t> out = {0, uint8_t(map.empty() ? 0 : 1), uint8_t(type), 0, 0};
    // Entries are counted from the bytes given: a map of 18 bytes at 24 bits has 18 / 3 = 6.
    // Without a map mapBits is 0, and the test for it avoids a division by zero; otherwise it must
    // be at least 8.
    const int entries = mapBits ? int(map.size()) / (mapBits / 8) : 0;
    out.insert(out.end(), {uint8_t(entries), uint8_t(entries >> 8), uint8_t(mapBits), 0, 0, 0, 0, 3, 0, 2, 0,
                           uint8_t(bits), uint8_t(descriptor)});
    out.insert(out.end(), map.begin(), map.end());
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

// The file is built by a function and not stored as bytes, so it is made while its own case runs.
// A failed check inside QtFile then counts against that case instead of happening while the table
// is set up.
struct FormatCase {
    const char *name;
    const char *file;  // its name tells Qt the format
    std::function<std::vector<uint8_t>()> bytes;
    std::function<uint32_t(int, int)> expected;
    bool alpha;     // alpha kept
    int tolerance;  // per channel, for lossy formats
};

// gtest finds this by its name and argument type when it prints a parameter; otherwise it would
// dump the raw bytes of the struct.
void PrintTo(const FormatCase &c, std::ostream *os) { *os << c.name; }

class FormatTest : public testing::TestWithParam<FormatCase> {
protected:
    TempFolder folder;
};

TEST_P(FormatTest, DecodesThePicture) {
    const FormatCase &c = GetParam();
    const std::string path = (folder.path / c.file).string();
    WriteBytes(path, c.bytes());
    DecodedBitmap image;
    std::string why;
    ASSERT_TRUE(DecodeImageFile(path.c_str(), &image, &why)) << why;
    ASSERT_EQ(image.width, 3);
    ASSERT_EQ(image.height, 2);
    // Checked both ways: a format that keeps no alpha must leave the vector empty, not filled with
    // 255, and one that keeps it must fill it.
    ASSERT_EQ(image.alpha.empty(), !c.alpha);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            const uint32_t want = c.expected(x, y);
            // Decoded rows are expected top first, three bytes a pixel in the order red, green,
            // blue, without padding. Pixel (2, 1) starts at byte (1 * 3 + 2) * 3 = 15.
            const unsigned char *rgb = image.rgb.data() + (y * 3 + x) * 3;
            EXPECT_NEAR(rgb[0], int(want >> 16 & 255), c.tolerance) << x << "," << y;
            EXPECT_NEAR(rgb[1], int(want >> 8 & 255), c.tolerance) << x << "," << y;
            EXPECT_NEAR(rgb[2], int(want & 255), c.tolerance) << x << "," << y;
            if (c.alpha) {
                // Alpha has to match exactly, whatever tolerance the colours are given.
                EXPECT_EQ(image.alpha[size_t(y * 3 + x)], want >> 24) << x << "," << y;
            }
        }
    // The probe has to accept whatever the decoder accepts; RefusedTest checks that both refuse
    // together.
    EXPECT_TRUE(ProbeImageFile(path.c_str(), &why)) << why;
}

// The picture's pixels as TGA stores them: blue, green, red.
std::vector<uint8_t> RgbPixels(bool bottomUp) {
    std::vector<uint8_t> out;
    for (int r = 0; r < 2; ++r)
        for (int x = 0; x < 3; ++x) {
            // Bottom-up order starts with picture row 1, then row 0. Alpha is dropped and no
            // padding is added, so the result is 18 bytes, which also serve as a colour map of six
            // entries.
            const uint32_t p = OpaqueAt(x, bottomUp ? 1 - r : r);
            out.insert(out.end(), {uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16)});
        }
    return out;
}

// Each row pairs a way of storing the picture with the pixels it must give. All tolerances here
// are 0, so the formats must be lossless; for WebP that takes quality 100. Some names are in upper
// case, so the case of the extension must not matter. The first field becomes part of the test
// name and must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Formats, FormatTest,
    testing::Values(
        FormatCase{"PngRgb", "a.png", [] { return wimg::Png(3, 2, false, PictureAt); }, OpaqueAt, false, 0},
        FormatCase{"PngRgba", "a.png", [] { return wimg::Png(3, 2, true, PictureAt); }, PictureAt, true, 0},
        FormatCase{"PngFromQt", "a.png", [] { return QtFile("png", PictureAt, true); }, PictureAt, true, 0},
        FormatCase{"Tiff", "a.tif", [] { return QtFile("tiff", OpaqueAt, false); }, OpaqueAt, false, 0},
        FormatCase{"WebpLossless", "a.webp", [] { return QtFile("webp", OpaqueAt, false, 100); }, OpaqueAt, false, 0},
        FormatCase{"Ppm", "a.ppm", [] { return QtFile("ppm", OpaqueAt, false); }, OpaqueAt, false, 0},
        // A file named for another format than it holds is known by its content.
        FormatCase{"PngNamedGif", "a.gif", [] { return wimg::Png(3, 2, false, PictureAt); }, OpaqueAt, false, 0},
        FormatCase{"PpmNamedJpg", "a.jpg", [] { return QtFile("ppm", OpaqueAt, false); }, OpaqueAt, false, 0},
        FormatCase{"Tga32TopDown", "a.tga", [] { return wimg::Tga32(3, 2, PictureAt); }, PictureAt, true, 0},
        FormatCase{"Tga24BottomUp", "a.TGA", [] { return Tga(2, 24, 0, RgbPixels(true)); }, OpaqueAt, false, 0},
        FormatCase{"Tga32WithoutAlphaBits", "a.tga",
                   [] {
                       // The pixel bytes stay those of Tga32TopDown, with fourth bytes such as
                       // 0x80 and 0. Only the header changes, and with it the expectation: same
                       // colours, no alpha.
                       std::vector<uint8_t> p = wimg::Tga32(3, 2, PictureAt);
                       p[17] = 0x20;  // top-down, no alpha bits: the fourth byte is not alpha
                       return p;
                   },
                   OpaqueAt, false, 0},
        FormatCase{"TgaRle", "a.tga",
                   [] {
                       // No two pixels of the picture are equal: a repeat packet of one
                       // pixel, then literal packets of two and three.
                       std::vector<uint8_t> px = RgbPixels(false), out;
                       // In a packet's first byte the high bit marks a run and the low seven bits
                       // hold the count less one. So 0x80 is a run of one, 1 means two literal
                       // pixels and 2 means three; together they cover the six pixels, or 18
                       // bytes.
                       out.push_back(0x80);  // a "run" of one pixel
                       out.insert(out.end(), px.begin(), px.begin() + 3);
                       out.push_back(1);  // two literal pixels
                       out.insert(out.end(), px.begin() + 3, px.begin() + 9);
                       out.push_back(2);  // three literal pixels, across no row end
                       out.insert(out.end(), px.begin() + 9, px.end());
                       return Tga(10, 24, 0x20, out);
                   },
                   OpaqueAt, false, 0},
        FormatCase{"TgaRleRunsAcrossRows", "a.tga",
                   [] {
                       // 0x85 is a run of 5 + 1 = 6 pixels, so one packet fills both rows. The
                       // bytes are blue 10, green 20, red 30, which is 0x1E140A as red, green,
                       // blue.
                       return Tga(10, 24, 0, {0x85, 10, 20, 30});
                   },
                   [](int, int) { return 0xFF1E140Au; }, false, 0},
        FormatCase{"TgaColourMapped", "a.tga",
                   [] {
                       // The map holds the picture's own pixels in reading order, so the indices 0
                       // to 5 draw the picture again.
                       std::vector<uint8_t> map = RgbPixels(false);
                       return Tga(1, 8, 0x20, {0, 1, 2, 3, 4, 5}, map, 24);
                   },
                   OpaqueAt, false, 0},
        FormatCase{"TgaGrey", "a.tga",
                   [] {
                       // These are the grey values of GreyAt row by row. Its alpha is not stored,
                       // so the expected pixels are made opaque.
                       return Tga(3, 8, 0x20, {0, 90, 255, 17, 200, 64});
                   },
                   [](int x, int y) { return GreyAt(x, y) | 0xFF000000u; }, false, 0},
        FormatCase{"SgiRgbVerbatim", "a.rgb", [] { return wimg::Sgi(3, 2, 3, false, PictureAt); }, OpaqueAt, false, 0},
        FormatCase{"SgiRgbaRle", "a.rgba", [] { return wimg::Sgi(3, 2, 4, true, PictureAt); }, PictureAt, true, 0},
        FormatCase{"SgiRgbaVerbatim", "a.sgi", [] { return wimg::Sgi(3, 2, 4, false, PictureAt); }, PictureAt, true, 0},
        FormatCase{"SgiRgbRle", "A.RGB", [] { return wimg::Sgi(3, 2, 3, true, PictureAt); }, OpaqueAt, false, 0},
        FormatCase{"SgiGreyRle", "a.bw", [] { return wimg::Sgi(3, 2, 1, true, GreyAt); },
                   [](int x, int y) { return GreyAt(x, y) | 0xFF000000u; }, false, 0},
        FormatCase{"SgiGreyAlphaVerbatim", "a.rgb", [] { return wimg::Sgi(3, 2, 2, false, GreyAt); }, GreyAt, true, 0},
        FormatCase{"SgiGreyAlphaRle", "a.rgb", [] { return wimg::Sgi(3, 2, 2, true, GreyAt); }, GreyAt, true, 0},
        FormatCase{"PcxPalette", "a.pcx", [] { return wimg::Pcx(3, 2, 1, PictureAt); }, OpaqueAt, false, 0},
        FormatCase{"PcxRgb", "A.PCX", [] { return wimg::Pcx(3, 2, 3, PictureAt); }, OpaqueAt, false, 0},
        FormatCase{"PcxRgba", "a.pcx", [] { return wimg::Pcx(3, 2, 4, PictureAt); }, PictureAt, true, 0},
        // Alpha of a bitmap is never used: 32-bit BMPs often hold 0 there.
        FormatCase{"Bmp24", "a.bmp",
                   [] {
                       return Bmp24(3, 2, [](int x, int y) {
                           uint32_t p = OpaqueAt(x, y);
                           return Rgb{uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)};
                       });
                   },
                   OpaqueAt, false, 0}),
    [](const testing::TestParamInfo<FormatCase> &info) { return std::string(info.param.name); });

TEST(Jpeg, KeepsItsColours) {
    // Lossy and subsampled: blocks of 16 x 16 keep their colour inside.
    const uint32_t colours[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFF0F0F0};
    QImage image(32, 32, QImage::Format_RGB32);
    // Four solid quarters: (20, 5) falls in quarter 0 * 2 + 1 = 1, which is green.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) image.setPixel(x, y, colours[(y / 16) * 2 + x / 16]);
    TempFolder folder;
    const std::string path = (folder.path / "a.JPG").string();
    ASSERT_TRUE(image.save(QString::fromStdString(path), "jpeg", 95));
    DecodedBitmap decoded;
    std::string why;
    ASSERT_TRUE(DecodeImageFile(path.c_str(), &decoded, &why)) << why;
    ASSERT_EQ(decoded.width, 32);
    EXPECT_TRUE(decoded.alpha.empty());
    for (int q = 0; q < 4; ++q) {
        // Samples the middle of each quarter, (8, 8), (24, 8), (8, 24) and (24, 24), away from the
        // edges where subsampled colours bleed into each other.
        const int x = (q % 2) * 16 + 8, y = (q / 2) * 16 + 8;
        const unsigned char *rgb = decoded.rgb.data() + size_t(y * 32 + x) * 3;
        EXPECT_NEAR(rgb[0], int(colours[q] >> 16 & 255), 12) << q;
        EXPECT_NEAR(rgb[1], int(colours[q] >> 8 & 255), 12) << q;
        EXPECT_NEAR(rgb[2], int(colours[q] & 255), 12) << q;
    }
}

TEST(SgiRle, LongRunsAndStretchesRoundTrip) {
    // 300 pixels a row: runs longer than one packet, literal stretches, a
    // run at the row's end.
    auto pixel = [](int x, int y) -> uint32_t {
        // The first 140 pixels are equal, more than the 127 a seven-bit count can hold, so the run
        // must be split. In the next 150 neighbours always differ, which gives literals. Values
        // above 255 spill over there, but the 0xFF on top hides what reaches the alpha byte. The
        // last ten pixels end the row with a run and also change alpha.
        if (x < 140) return 0xFF102030u + uint32_t(y);
        if (x < 290) return 0xFF000000u | uint32_t(x * 7 + y) * 0x010101u;
        return 0x80FFFFFFu;
    };
    std::vector<uint8_t> file = wimg::Sgi(300, 3, 4, true, pixel);
    DecodedBitmap image;
    ASSERT_TRUE(DecodeSgi(file.data(), file.size(), &image));
    ASSERT_EQ(image.width, 300);
    ASSERT_EQ(image.alpha.size(), 900u);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 300; ++x) {
            const uint32_t p = pixel(x, y);
            ASSERT_EQ(image.rgb[size_t(y * 300 + x) * 3 + 1], uint8_t(p >> 8)) << x << "," << y;
            ASSERT_EQ(image.alpha[size_t(y * 300 + x)], uint8_t(p >> 24)) << x << "," << y;
        }
}

TEST(SgiRle, DamagedFilesAreRefused) {
    // The same arguments as the SgiRgbRle case, which decodes, so each refusal below comes from
    // the damage alone.
    const std::vector<uint8_t> good = wimg::Sgi(3, 2, 3, true, PictureAt);
    struct Damage {
        const char *name;
        std::function<void(std::vector<uint8_t> &)> apply;
    };
    // The offsets follow the layout: a 512-byte header, then a table of row starts and one of row
    // lengths, big-endian with four bytes an entry. Two rows of three channels make 6 * 4 * 2 = 48
    // bytes, so the first packet is at 560. There 0x7F is a run of 127 in a row of 3, and 0 ends
    // the row before any pixel. Length 520 cuts into the first table.
    const Damage damages[] = {
        {"CutInTheTables", [](std::vector<uint8_t> &f) { f.resize(520); }},
        {"CutInTheRows", [](std::vector<uint8_t> &f) { f.resize(f.size() - 3); }},
        {"RowStartPastTheEnd", [](std::vector<uint8_t> &f) { f[512] = 0x7F; }},
        {"RunLongerThanTheRow", [](std::vector<uint8_t> &f) { f[512 + 48 + 0] = 0x7F; }},
        {"RowTooShort", [](std::vector<uint8_t> &f) { f[512 + 48] = 0; }},
        {"SixteenBitChannels", [](std::vector<uint8_t> &f) { f[3] = 2; }},
        {"FiveChannels", [](std::vector<uint8_t> &f) { f[11] = 5; }},
        {"ColourMapped", [](std::vector<uint8_t> &f) { f[107] = 1; }},
    };
    for (const Damage &d : damages) {
        std::vector<uint8_t> file = good;
        d.apply(file);
        DecodedBitmap image;
        EXPECT_FALSE(DecodeSgi(file.data(), file.size(), &image)) << d.name;
        // A refused file must not leave half a picture behind, even when the damage shows only
        // after some rows.
        EXPECT_TRUE(image.rgb.empty()) << d.name;
    }
}

TEST(Pcx, RunsAndDamage) {
    // Long runs and bytes that look like run markers round-trip.
    auto pixel = [](int x, int y) -> uint32_t { return 0xFF000000u | (x < 100 ? 0xC1C2C3u : uint32_t(x * 3 + y)); };
    // PCX marks a run by the two top bits of a byte, so values from 0xC0 up, such as 0xC3, need a
    // run packet even when they stand alone. Six bits of count reach 63, so the 100 equal pixels
    // take more than one packet. Further on, blue at (150, 0) is the low byte of 450, 0xC2, a lone
    // value of that kind.
    std::vector<uint8_t> file = wimg::Pcx(201, 3, 3, pixel);
    DecodedBitmap image;
    ASSERT_TRUE(DecodePcx(file.data(), file.size(), &image));
    ASSERT_EQ(image.width, 201);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 201; ++x)
            ASSERT_EQ(image.rgb[size_t(y * 201 + x) * 3 + 2], uint8_t(pixel(x, y))) << x << "," << y;
    std::vector<uint8_t> cut = file;
    cut.resize(cut.size() - 10);
    EXPECT_FALSE(DecodePcx(cut.data(), cut.size(), &image));
    std::vector<uint8_t> paletted = wimg::Pcx(3, 2, 1, PictureAt);
    // The palette of 256 * 3 = 768 bytes ends the file and its marker byte stands just before it,
    // 769 bytes from the end.
    paletted[paletted.size() - 769] = 0;  // no palette marker
    EXPECT_FALSE(DecodePcx(paletted.data(), paletted.size(), &image));
    std::vector<uint8_t> fourBits = wimg::Pcx(3, 2, 3, PictureAt);
    // Byte 3 holds the bits per pixel of one plane.
    fourBits[3] = 4;
    EXPECT_FALSE(DecodePcx(fourBits.data(), fourBits.size(), &image));
}

TEST(Tga, DamagedFilesAreRefused) {
    // Each entry is wrong in one respect. The 20 pixel bytes given for the bad depth and the bad
    // type are enough for six pixels, so these must be refused for the header and not for missing
    // data. In the colour-mapped entry six map bytes make two colours, so only indices 0 and 1
    // exist.
    const std::vector<std::vector<uint8_t>> files = {
        Tga(2, 24, 0, {1, 2, 3}),                                  // pixels cut short
        Tga(10, 24, 0, {0x81, 1, 2, 3}),                           // RLE cut short
        Tga(1, 8, 0, {0, 1, 9, 3, 4, 5}, {1, 2, 3, 4, 5, 6}, 24),  // index past the colour map
        Tga(2, 12, 0, std::vector<uint8_t>(20)),                   // no such depth
        Tga(4, 24, 0, std::vector<uint8_t>(20)),                   // no such type
        {0, 0, 2, 0},                                              // header cut short
    };
    for (size_t k = 0; k < files.size(); ++k) {
        DecodedBitmap image;
        EXPECT_FALSE(DecodeTga(files[k].data(), files[k].size(), &image)) << k;
    }
}

// Files that must be refused before anything large is read or allocated.
class RefusedTest : public testing::Test {
protected:
    TempFolder folder;
    std::string Path(const char *name) { return (folder.path / name).string(); }

    // `file`: refused for what the file is, before its bytes are read.
    void ExpectRefused(const std::string &path, const std::string &reason, bool file = false) {
        // Runs the probe and the decoder on the same path; both must refuse and name the reason
        // somewhere in their message.
        DecodedBitmap image;
        std::string why;
        // A FIFO that blocked would stop the test here: the alarm ends it.
        alarm(20);
        EXPECT_FALSE(ProbeImageFile(path.c_str(), &why)) << path;
        EXPECT_NE(why.find(reason), std::string::npos) << path << ": " << why;
        // Without this the text left by the probe could satisfy the search after the decode.
        why.clear();
        EXPECT_FALSE(DecodeImageFile(path.c_str(), &image, &why)) << path;
        EXPECT_NE(why.find(reason), std::string::npos) << path << ": " << why;
        std::vector<unsigned char> bytes;
        // Only for files refused for their kind or size. A small file whose header promises a huge
        // image is a regular file, and its bytes may be read.
        if (file) {
            EXPECT_FALSE(ReadRegularFile(path.c_str(), MaxImageFileBytes, &bytes, nullptr)) << path;
        }
        // The checks above are EXPECTs, so this line is reached after a failure too. An early
        // return would leave the alarm running and end a later test.
        alarm(0);
        EXPECT_TRUE(image.rgb.empty());
    }
};

TEST_F(RefusedTest, FifoDeviceAndDirectory) {
    // Nobody opens the writing end, so a plain blocking open for reading would wait for ever.
    ASSERT_EQ(mkfifo(Path("fifo.png").c_str(), 0600), 0);
    ExpectRefused(Path("fifo.png"), "not a regular file", true);
    // Reading to the end of this device would never finish. It is reached through a link, so the
    // kind of the target has to count, not that of the link.
    std::filesystem::create_symlink("/dev/zero", Path("zero.png"));
    ExpectRefused(Path("zero.png"), "not a regular file", true);
    std::filesystem::create_directory(Path("folder.png"));
    ExpectRefused(Path("folder.png"), "not a regular file", true);
    ExpectRefused(Path("missing.png"), "cannot be opened", true);
}

TEST_F(RefusedTest, FilesAndImagesTooLarge) {
    // A sparse file just over the limit: refused by its size, not read.
    {
        int fd = open(Path("huge.png").c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        // Sets the length without writing data, so the test needs hardly any disk space. One byte
        // over the limit is the smallest size that must be refused.
        ASSERT_EQ(ftruncate(fd, off_t(MaxImageFileBytes) + 1), 0);
        close(fd);
    }
    ExpectRefused(Path("huge.png"), "too large", true);

    // Headers promising more pixels than allowed, in a few bytes.
    std::vector<uint8_t> png = wimg::Png(1, 1, false, PictureAt);
    // Rewrites the size in a valid PNG. After 8 bytes of signature, 4 of length and 4 of chunk
    // type, the width is at 16 and the height at 20, both big-endian: 8193 is stored as 00 00 20
    // 01.
    auto setSize = [&](uint32_t w, uint32_t h) {
        std::vector<uint8_t> f = png;
        for (int k = 0; k < 4; ++k) {
            f[16 + size_t(k)] = uint8_t(w >> (24 - 8 * k));
            f[20 + size_t(k)] = uint8_t(h >> (24 - 8 * k));
        }
        // The header's checksum, so that the reader believes it.
        uint32_t crc = wimg::Crc32(f.data() + 12, 17);
        for (int k = 0; k < 4; ++k) f[29 + size_t(k)] = uint8_t(crc >> (24 - 8 * k));
        return f;
    };
    WriteBytes(Path("wide.png"), setSize(8193, 1));
    ExpectRefused(Path("wide.png"), "too large");
    WriteBytes(Path("square.png"), setSize(9000, 9000));
    ExpectRefused(Path("square.png"), "too large");
    std::vector<uint8_t> sgi = wimg::Sgi(1, 1, 3, false, PictureAt);
    sgi[6] = sgi[7] = sgi[8] = sgi[9] = 0xFF;  // 65535 x 65535
    WriteBytes(Path("big.rgb"), sgi);
    ExpectRefused(Path("big.rgb"), "too large");
    std::vector<uint8_t> tga = Tga(2, 24, 0, std::vector<uint8_t>(30));
    // Width and height, two bytes each, become 65535.
    tga[12] = tga[13] = tga[14] = tga[15] = 0xFF;
    WriteBytes(Path("big.tga"), tga);
    ExpectRefused(Path("big.tga"), "too large");
    std::vector<uint8_t> bmp = SolidBmp24(1, 1, Rgb{1, 2, 3});
    // Width and height are four-byte little-endian fields at 18 and 22. Only the low halves are
    // set; with all four bytes at 0xFF they would read as -1.
    bmp[18] = bmp[19] = 0xFF;
    bmp[22] = bmp[23] = 0xFF;  // 65535 x 65535
    WriteBytes(Path("big.bmp"), bmp);
    ExpectRefused(Path("big.bmp"), "too large");

    // The largest allowed side still decodes.
    WriteBytes(Path("strip.png"), wimg::Png(8192, 1, false, [](int x, int) { return uint32_t(x) | 0xFF000000u; }));
    DecodedBitmap image;
    std::string why;
    EXPECT_TRUE(DecodeImageFile(Path("strip.png").c_str(), &image, &why)) << why;
    // Together with wide.png this pins the limit from both sides: 8192 decodes and 8193 is
    // refused.
    EXPECT_EQ(image.width, 8192);
}

// A JPEG of w x h from Qt's writer, progressive when asked.
std::vector<uint8_t> QtJpeg(int w, int h, bool progressive) {
    QImage image(w, h, QImage::Format_RGB32);
    // Red grows along the picture and green down it while blue stays at 128, so a decoded pixel
    // tells where it came from; the test of the reduced size relies on this.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.setPixel(x, y, qRgb(x * 255 / w, y * 255 / h, 128));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(progressive);
    EXPECT_TRUE(writer.write(image));
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Searches for the byte pair without walking the segments, and returns npos when there is none.
// Within scan data JPEG writes 00 after a data byte of FF, so compressed pixels do not look like
// the markers sought here.
size_t FindMarker(const std::vector<uint8_t> &f, uint8_t marker, bool last = false) {
    size_t found = std::string::npos;
    for (size_t k = 0; k + 1 < f.size(); ++k)
        if (f[k] == 0xFF && f[k + 1] == marker) {
            found = k;
            if (!last) break;
        }
    return found;
}

TEST_F(RefusedTest, JpegsOfEndlessScansOrMissingData) {
    // A progressive JPEG whose last scan comes again and again.
    std::vector<uint8_t> many = QtJpeg(64, 64, true);
    const size_t lastScan = FindMarker(many, 0xDA, true), end = FindMarker(many, 0xD9, true);
    // npos is the largest size_t, so this also fails when no scan was found.
    ASSERT_LT(lastScan, end);
    // A copy of its own, because inserting into many may move its storage. It runs from the last
    // scan's marker up to the end marker, which is left out.
    const std::vector<uint8_t> scan(many.begin() + long(lastScan), many.begin() + long(end));
    // The copies go in before the end marker. With the scans already there the count is sure to
    // pass MaxJpegScans.
    for (int k = 0; k < MaxJpegScans; ++k) many.insert(many.begin() + long(end), scan.begin(), scan.end());
    WriteBytes(Path("scans.jpg"), many);
    ExpectRefused(Path("scans.jpg"), "scans");

    // A small JPEG whose frame says 8192 x 8192: far less data than so many blocks need.
    std::vector<uint8_t> big = QtJpeg(16, 16, false);
    const size_t frame = FindMarker(big, 0xC0);
    ASSERT_NE(frame, std::string::npos);
    // Behind the two marker bytes come two of length and one of precision, then height at 5 and
    // width at 7, high byte first. 0x2000 is 8192, an allowed side, so the refusal has to come
    // from the missing data and not from the size.
    big[frame + 5] = big[frame + 7] = 0x20;
    big[frame + 6] = big[frame + 8] = 0;
    WriteBytes(Path("big.jpg"), big);
    ExpectRefused(Path("big.jpg"), "cut short");

    // What real encoders write still decodes.
    for (bool progressive : {false, true}) {
        WriteBytes(Path("real.jpg"), QtJpeg(64, 48, progressive));
        DecodedBitmap image;
        std::string why;
        EXPECT_TRUE(DecodeImageFile(Path("real.jpg").c_str(), &image, &why)) << why;
        EXPECT_EQ(image.width, 64);
    }
}

TEST_F(RefusedTest, TheBudgetIsChargedByEveryDecodeAndRefusesOnceSpent) {
    WriteBytes(Path("a.png"), wimg::Png(64, 64, false, PictureAt2x2));
    DecodeBudget budget;
    // One decode costs 64 * 64 = 4096 pixels. Two leave 100 of the 8292, too few for a third.
    budget.pixels = 2 * 64 * 64 + 100;
    DecodedBitmap image;
    std::string why;
    EXPECT_TRUE(DecodeImageFile(Path("a.png").c_str(), &image, &why, &budget)) << why;
    EXPECT_TRUE(DecodeImageFile(Path("a.png").c_str(), &image, &why, &budget)) << why;
    EXPECT_FALSE(DecodeImageFile(Path("a.png").c_str(), &image, &why, &budget));
    EXPECT_NE(why.find("budget"), std::string::npos) << why;
    EXPECT_EQ(budget.refused, 1);
    // The image still held the second decode, so a refusal has to empty it.
    EXPECT_TRUE(image.rgb.empty());
    // Out of time: nothing more is decoded.
    DecodeBudget late;
    late.seconds = 0;
    EXPECT_FALSE(DecodeImageFile(Path("a.png").c_str(), &image, &why, &late));
    EXPECT_EQ(late.refused, 1);

    // A large JPEG is decoded reduced, and charged at that size.
    WriteBytes(Path("wide.jpg"), QtJpeg(4096, 64, false));
    DecodeBudget wide;
    ASSERT_TRUE(DecodeImageFile(Path("wide.jpg").c_str(), &image, &why, &wide)) << why;
    EXPECT_EQ(image.width, ReducedSide);
    EXPECT_EQ(image.height, 16);
    // A fresh budget gives the starting amount. The sides shrink by 4096 / 1024 = 4, so 1024 * 16
    // = 16384 pixels are charged and not the 262144 of the file.
    EXPECT_EQ(DecodeBudget().pixels - wide.pixels, ReducedSide * 16);
    // The picture is the same: red grows along it, green down it.
    const unsigned char *left = &image.rgb[3 * (8 * 1024 + 10)], *right = &image.rgb[3 * (8 * 1024 + 1010)];
    EXPECT_LT(left[0], 20);
    EXPECT_GT(right[0], 230);
}

TEST_F(RefusedTest, NoImageAtAll) {
    WriteBytes(Path("text.png"), {'h', 'e', 'l', 'l', 'o'});
    ExpectRefused(Path("text.png"), "cannot be decoded");
    // An empty file is still a regular file, so the reason must be its content and not its kind.
    WriteBytes(Path("empty.jpg"), {});
    ExpectRefused(Path("empty.jpg"), "cannot be decoded");
}

}  // namespace
