// Bitmap decoding over QImageReader, which knows every BMP variant (palettes,
// RLE4/RLE8, OS/2 headers, top-down rows) and needs no display. Direct-colour
// bitmaps of 16 and 32 bits are decoded here instead: Qt widens a 5-bit
// channel by shifting alone, so 16-bit white would come out as 248, and it
// drops channels wider than 8 bits.
#include "image/bitmap.h"

#include "image/file.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

namespace {

// Bitmaps larger than this are refused rather than allocated (the texture
// builder samples them down to 256 x 256 anyway).
constexpr int64_t MaxPixels = int64_t(1) << 26;

uint32_t U16(const unsigned char *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t U32(const unsigned char *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// One channel of a bit-field pixel: where it sits and how to widen it.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    uint64_t max = 0;  // largest value of the channel once shifted down

    explicit Channel(uint32_t m) : mask(m) {
        if (!m) return;
        while (!((m >> shift) & 1)) ++shift;
        max = m >> shift;
    }
    unsigned char Scale(uint32_t pixel) const {
        if (!max) return 0;
        uint64_t v = (pixel & mask) >> shift;
        return (unsigned char)((v * 255 + max / 2) / max);
    }
};

enum DirectResult { NotDirect, DirectDone, DirectFailed };

// Uncompressed or bit-field bitmaps of 16 and 32 bits per pixel.
DirectResult DecodeDirectColour(const std::vector<unsigned char> &file, DecodedBitmap *out) {
    if (file.size() < 14 + 40 || file[0] != 'B' || file[1] != 'M') return NotDirect;
    const unsigned char *info = file.data() + 14;
    uint32_t headerSize = U32(info);
    // OS/2 1.x headers have no such depths; in OS/2 2.x headers (64 bytes)
    // compression 3 means Huffman coding, not bit fields: leave both to Qt.
    if (headerSize < 40 || headerSize == 64) return NotDirect;
    int bits = int(U16(info + 14));
    uint32_t compression = U32(info + 16);
    if (bits != 16 && bits != 32) return NotDirect;
    if (compression != 0 && compression != 3 && compression != 6) return NotDirect;

    int64_t width = int32_t(U32(info + 4));
    int64_t height = int32_t(U32(info + 8));
    bool topDown = height < 0;
    if (topDown) height = -height;
    if (width <= 0 || height <= 0 || width * height > MaxPixels) return DirectFailed;

    uint32_t red, green, blue;
    if (compression == 0) {
        red = bits == 16 ? 0x7C00 : 0xFF0000;
        green = bits == 16 ? 0x03E0 : 0x00FF00;
        blue = bits == 16 ? 0x001F : 0x0000FF;
    } else {
        // The masks follow a 40-byte header and sit at the same place inside
        // the longer headers.
        if (file.size() < 14 + 40 + 12) return DirectFailed;
        red = U32(info + 40);
        green = U32(info + 44);
        blue = U32(info + 48);
    }
    if (bits == 16) {
        red &= 0xFFFF;
        green &= 0xFFFF;
        blue &= 0xFFFF;
    }
    const Channel r(red), g(green), b(blue);

    uint64_t offset = U32(file.data() + 10);
    uint64_t stride = (uint64_t(width) * bits + 31) / 32 * 4;
    if (offset + stride * uint64_t(height) > file.size()) return DirectFailed;

    out->width = int(width);
    out->height = int(height);
    out->rgb.assign(size_t(width * height * 3), 0);
    for (int64_t row = 0; row < height; ++row) {
        const unsigned char *src = file.data() + offset + stride * uint64_t(topDown ? row : height - 1 - row);
        unsigned char *dst = out->rgb.data() + row * width * 3;
        for (int64_t x = 0; x < width; ++x, dst += 3) {
            uint32_t pixel = bits == 16 ? U16(src + x * 2) : U32(src + x * 4);
            dst[0] = r.Scale(pixel);
            dst[1] = g.Scale(pixel);
            dst[2] = b.Scale(pixel);
        }
    }
    return DirectDone;
}

// Qt fills in the rows missing from a file cut short; such a file is
// refused instead, as far as its header says how long it must be (the rows of
// uncompressed bitmaps; the last row may lack its padding).
bool CutShort(const std::vector<unsigned char> &file) {
    if (file.size() < 14 + 12 || file[0] != 'B' || file[1] != 'M') return false;
    const unsigned char *info = file.data() + 14;
    uint32_t headerSize = U32(info);
    int64_t width, height;
    uint32_t bits, compression = 0;
    if (headerSize == 12) {
        width = U16(info + 4);
        height = U16(info + 6);
        bits = U16(info + 10);
    } else {
        if (headerSize < 40 || file.size() < 14 + 40) return false;
        width = int32_t(U32(info + 4));
        height = int32_t(U32(info + 8));
        bits = U16(info + 14);
        compression = U32(info + 16);
    }
    if (height < 0) height = -height;
    if (compression != 0 || width <= 0 || height <= 0 || bits == 0 || bits > 32) return false;
    uint64_t stride = (uint64_t(width) * bits + 31) / 32 * 4;
    uint64_t lastRow = (uint64_t(width) * bits + 7) / 8;
    uint64_t needed = uint64_t(U32(file.data() + 10)) + stride * uint64_t(height - 1) + lastRow;
    return needed > file.size();
}

bool DecodeWithQt(const std::vector<unsigned char> &file, DecodedBitmap *out) {
    if (CutShort(file)) return false;
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(file.data()), qsizetype(file.size()));
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly)) return false;
    QImageReader reader(&buffer, "bmp");
    QSize size = reader.size();
    if (size.isValid() && int64_t(size.width()) * size.height() > MaxPixels) return false;
    QImage image = reader.read();
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) return false;
    image = image.convertToFormat(QImage::Format_RGB888);
    if (image.isNull()) return false;
    out->width = image.width();
    out->height = image.height();
    size_t rowBytes = size_t(out->width) * 3;
    out->rgb.resize(rowBytes * size_t(out->height));
    for (int y = 0; y < out->height; ++y)
        memcpy(out->rgb.data() + rowBytes * size_t(y), image.constScanLine(y), rowBytes);
    return true;
}

}  // namespace

bool DecodeBitmapBytes(const std::vector<unsigned char> &file, DecodedBitmap *out) {
    *out = DecodedBitmap();
    bool ok;
    switch (DecodeDirectColour(file, out)) {
    case DirectDone: ok = true; break;
    case DirectFailed: ok = false; break;
    default: ok = DecodeWithQt(file, out); break;
    }
    if (!ok) *out = DecodedBitmap();
    return ok;
}

bool DecodeBitmapFile(const char *path, DecodedBitmap *out) {
    *out = DecodedBitmap();
    std::vector<unsigned char> file;
    if (!path || !ReadRegularFile(path, MaxImageFileBytes, &file, nullptr)) return false;
    return DecodeBitmapBytes(file, out);
}
