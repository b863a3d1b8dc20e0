// Image files for textures: a safe read of the file, then BMP, SGI or any
// format QImageReader knows, with the image's size checked from its header
// before its pixels are decoded.
#include "image/image.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

namespace {

void Say(std::string *why, const std::string &text) {
    if (why) *why = text;
}

uint32_t Be16(const unsigned char *p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t Be32(const unsigned char *p) { return Be16(p) << 16 | Be16(p + 2); }

constexpr uint32_t SgiMagic = 474;
constexpr size_t SgiHeaderBytes = 512;

bool IsSgi(const unsigned char *data, size_t size) { return size >= 2 && Be16(data) == SgiMagic; }

// Size of an SGI image from its header; false when the header is not one we decode.
bool SgiSize(const unsigned char *data, size_t size, int *width, int *height, int *channels, bool *rle) {
    if (size < SgiHeaderBytes || Be16(data) != SgiMagic) return false;
    const int storage = data[2], bytesPerChannel = data[3];
    const uint32_t dimension = Be16(data + 4);
    int w = int(Be16(data + 6)), h = int(Be16(data + 8)), z = int(Be16(data + 10));
    const uint32_t colourMap = Be32(data + 104);
    if (storage > 1 || bytesPerChannel != 1 || colourMap != 0) return false;
    if (dimension == 1)
        h = z = 1;
    else if (dimension == 2)
        z = 1;
    else if (dimension != 3)
        return false;
    if (w <= 0 || h <= 0 || z < 1 || z > 4) return false;
    *width = w;
    *height = h;
    *channels = z;
    *rle = storage == 1;
    return true;
}

// One RLE row of an SGI file into `row` (exactly `width` bytes).
bool ExpandSgiRow(const unsigned char *data, size_t size, uint32_t start, uint32_t length, unsigned char *row,
                  int width) {
    if (start > size || length > size - start) return false;
    const unsigned char *p = data + start, *end = p + length;
    int x = 0;
    while (p < end) {
        const int count = *p & 0x7F;
        const bool literal = *p & 0x80;
        ++p;
        if (count == 0) break;
        if (count > width - x) return false;
        if (literal) {
            if (end - p < count) return false;
            memcpy(row + x, p, size_t(count));
            p += count;
        } else {
            if (p >= end) return false;
            memset(row + x, *p++, size_t(count));
        }
        x += count;
    }
    return x == width;
}

uint32_t Le16At(const unsigned char *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

// PCX files of 8 bits per plane: one plane with a 256-colour palette, or
// three (RGB) or four (RGBA) planes; always RLE.
bool PcxSize(const unsigned char *data, size_t size, int *width, int *height, int *planes, int *lineBytes) {
    if (size < 128 || data[0] != 10 || data[2] != 1 || data[3] != 8) return false;
    const int w = int(Le16At(data + 8)) - int(Le16At(data + 4)) + 1,
              h = int(Le16At(data + 10)) - int(Le16At(data + 6)) + 1;
    const int p = data[65], l = int(Le16At(data + 66));
    if (w <= 0 || h <= 0 || (p != 1 && p != 3 && p != 4) || l < w) return false;
    *width = w;
    *height = h;
    *planes = p;
    *lineBytes = l;
    return true;
}

// TGA files: Qt's reader takes only uncompressed true-colour files with the
// version 2 footer, and most textures in the wild are older or compressed,
// so they are read here: true colour, grey and colour-mapped, plain and RLE.
struct TgaHeader {
    int idLength, mapType, type, mapFirst, mapLength, mapBits, width, height, bits, descriptor;
};

bool ReadTgaHeader(const unsigned char *data, size_t size, TgaHeader *h) {
    if (size < 18) return false;
    *h = TgaHeader{data[0],
                   data[1],
                   data[2],
                   int(Le16At(data + 3)),
                   int(Le16At(data + 5)),
                   data[7],
                   int(Le16At(data + 12)),
                   int(Le16At(data + 14)),
                   data[16],
                   data[17]};
    const int base = h->type & ~8;
    if (base < 1 || base > 3 || h->width <= 0 || h->height <= 0) return false;
    if (base == 1) {
        if (h->mapType != 1 || (h->bits != 8 && h->bits != 16) || h->mapLength <= 0) return false;
        if (h->mapBits != 15 && h->mapBits != 16 && h->mapBits != 24 && h->mapBits != 32) return false;
    } else if (base == 2) {
        if (h->bits != 15 && h->bits != 16 && h->bits != 24 && h->bits != 32) return false;
    } else if (h->bits != 8 && h->bits != 16) {
        return false;
    }
    return true;
}

// One stored colour (15/16/24/32 bits) as 0xAARRGGBB.
uint32_t TgaColour(const unsigned char *p, int bits, bool useAlpha) {
    if (bits == 15 || bits == 16) {
        const uint32_t v = Le16At(p);
        auto widen = [](uint32_t c) { return (c << 3) | (c >> 2); };
        return 0xFF000000u | widen(v >> 10 & 31) << 16 | widen(v >> 5 & 31) << 8 | widen(v & 31);
    }
    const uint32_t a = bits == 32 && useAlpha ? p[3] : 255;
    return a << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

}  // namespace

bool DecodePcx(const unsigned char *data, size_t size, DecodedBitmap *out) {
    *out = DecodedBitmap();
    int w, h, planes, lineBytes;
    if (!PcxSize(data, size, &w, &h, &planes, &lineBytes)) return false;
    if (int64_t(w) * h > MaxImagePixels) return false;
    const size_t W = size_t(w), H = size_t(h), P = size_t(planes), L = size_t(lineBytes);
    // One palette of 256 colours after the pixels, marked by 12.
    const unsigned char *palette = nullptr;
    if (planes == 1) {
        if (size < 128 + 769 || data[size - 769] != 12) return false;
        palette = data + size - 768;
    }
    const size_t end = planes == 1 ? size - 769 : size;
    std::vector<unsigned char> line(P * L);
    out->width = w;
    out->height = h;
    out->rgb.resize(W * H * 3);
    if (planes == 4) out->alpha.resize(W * H);
    size_t at = 128;
    bool translucent = false;
    for (size_t y = 0; y < H; ++y) {
        // Runs may cross the planes of a line, never the line itself.
        for (size_t n = 0; n < line.size();) {
            if (at >= end) return false;
            unsigned char c = data[at++];
            size_t count = 1;
            if ((c & 0xC0) == 0xC0) {
                count = c & 0x3F;
                if (at >= end) return false;
                c = data[at++];
            }
            count = std::min(count, line.size() - n);
            memset(line.data() + n, c, count);
            n += count;
        }
        unsigned char *rgb = out->rgb.data() + y * W * 3;
        for (size_t x = 0; x < W; ++x) {
            if (palette) {
                memcpy(rgb + 3 * x, palette + 3 * size_t(line[x]), 3);
            } else {
                rgb[3 * x] = line[x];
                rgb[3 * x + 1] = line[L + x];
                rgb[3 * x + 2] = line[2 * L + x];
                if (planes == 4) {
                    out->alpha[y * W + x] = line[3 * L + x];
                    translucent |= line[3 * L + x] != 255;
                }
            }
        }
    }
    if (!translucent) out->alpha.clear();
    return true;
}

bool DecodeTga(const unsigned char *data, size_t size, DecodedBitmap *out) {
    *out = DecodedBitmap();
    TgaHeader h;
    if (!ReadTgaHeader(data, size, &h)) return false;
    if (int64_t(h.width) * h.height > MaxImagePixels) return false;
    const int base = h.type & ~8;
    const bool rle = h.type & 8;
    const int pixelBytes = (h.bits + 7) / 8;
    const bool useAlpha = (h.descriptor & 15) != 0;
    size_t at = 18 + size_t(h.idLength);
    std::vector<uint32_t> palette;
    if (h.mapType == 1) {
        const size_t entryBytes = size_t((h.mapBits + 7) / 8), bytes = entryBytes * size_t(h.mapLength);
        if (at > size || size - at < bytes) return false;
        if (base == 1)
            for (int k = 0; k < h.mapLength; ++k)
                palette.push_back(TgaColour(data + at + entryBytes * size_t(k), h.mapBits, useAlpha));
        at += bytes;
    }
    auto colour = [&](const unsigned char *p, uint32_t *c) {
        if (base == 2) {
            *c = TgaColour(p, h.bits, useAlpha);
        } else if (base == 3) {
            const uint32_t a = h.bits == 16 ? p[1] : 255;
            *c = a << 24 | uint32_t(p[0]) * 0x010101u;
        } else {
            const int index = int(h.bits == 16 ? Le16At(p) : p[0]) - h.mapFirst;
            if (index < 0 || size_t(index) >= palette.size()) return false;
            *c = palette[size_t(index)];
        }
        return true;
    };
    const size_t count = size_t(h.width) * size_t(h.height);
    std::vector<uint32_t> pixels(count);
    size_t n = 0;
    while (n < count) {
        size_t run = 1;
        bool repeat = false;
        if (rle) {
            if (at >= size) return false;
            run = size_t(data[at] & 0x7F) + 1;
            repeat = data[at] & 0x80;
            ++at;
        } else {
            run = count;
        }
        run = std::min(run, count - n);
        const size_t stored = repeat ? 1 : run;
        if (at > size || (size - at) / size_t(pixelBytes) < stored) return false;
        for (size_t k = 0; k < run; ++k)
            if (!colour(data + at + (repeat ? 0 : k * size_t(pixelBytes)), &pixels[n + k])) return false;
        at += stored * size_t(pixelBytes);
        n += run;
    }
    const bool topDown = h.descriptor & 0x20, rightToLeft = h.descriptor & 0x10;
    const size_t W = size_t(h.width), H = size_t(h.height);
    out->width = h.width;
    out->height = h.height;
    out->rgb.resize(count * 3);
    out->alpha.resize(count);
    bool translucent = false;
    for (size_t y = 0; y < H; ++y)
        for (size_t x = 0; x < W; ++x) {
            const uint32_t p = pixels[(topDown ? y : H - 1 - y) * W + (rightToLeft ? W - 1 - x : x)];
            unsigned char *rgb = out->rgb.data() + (y * W + x) * 3;
            rgb[0] = uint8_t(p >> 16);
            rgb[1] = uint8_t(p >> 8);
            rgb[2] = uint8_t(p);
            out->alpha[y * W + x] = uint8_t(p >> 24);
            translucent |= (p >> 24) != 255;
        }
    if (!translucent) out->alpha.clear();
    return true;
}

namespace {

// Pixels of a QImage into out; alpha only when some pixel is not opaque.
bool FromQImage(QImage image, DecodedBitmap *out) {
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) return false;
    const bool hasAlpha = image.hasAlphaChannel();
    image = image.convertToFormat(hasAlpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    if (image.isNull()) return false;
    const size_t w = size_t(image.width()), h = size_t(image.height());
    out->width = int(w);
    out->height = int(h);
    out->rgb.resize(w * h * 3);
    if (!hasAlpha) {
        for (size_t y = 0; y < h; ++y) memcpy(out->rgb.data() + w * 3 * y, image.constScanLine(int(y)), w * 3);
        return true;
    }
    out->alpha.resize(w * h);
    bool translucent = false;
    for (size_t y = 0; y < h; ++y) {
        const unsigned char *src = image.constScanLine(int(y));
        unsigned char *rgb = out->rgb.data() + w * 3 * y;
        unsigned char *alpha = out->alpha.data() + w * y;
        for (size_t x = 0; x < w; ++x, src += 4) {
            rgb[3 * x] = src[0];
            rgb[3 * x + 1] = src[1];
            rgb[3 * x + 2] = src[2];
            alpha[x] = src[3];
            translucent |= src[3] != 255;
        }
    }
    if (!translucent) out->alpha.clear();
    return true;
}

std::string SizeText(int64_t w, int64_t h) { return std::to_string(w) + "x" + std::to_string(h); }

bool SizeAllowed(int64_t w, int64_t h, std::string *why) {
    if (w > MaxImageSide || h > MaxImageSide || w * h > MaxImagePixels) {
        Say(why, "is too large (" + SizeText(w, h) + " pixels, at most " + SizeText(MaxImageSide, MaxImageSide) + ")");
        return false;
    }
    return true;
}

// The lower-case extension of a path, as a format hint for Qt.
QByteArray Extension(const char *path) {
    const char *slash = strrchr(path, '/');
    const char *dot = strrchr(slash ? slash + 1 : path, '.');
    if (!dot || !dot[1]) return QByteArray();
    QByteArray ext(dot + 1);
    ext = ext.toLower();
    if (ext == "jpg") ext = "jpeg";
    if (ext == "tif") ext = "tiff";
    return ext;
}

}  // namespace

bool DecodeSgi(const unsigned char *data, size_t size, DecodedBitmap *out) {
    *out = DecodedBitmap();
    int w, h, z;
    bool rle;
    if (!SgiSize(data, size, &w, &h, &z, &rle)) return false;
    if (int64_t(w) * h > MaxImagePixels) return false;
    const size_t W = size_t(w), H = size_t(h), Z = size_t(z);
    // Channel planes, rows bottom first as the file keeps them.
    std::vector<unsigned char> planes(W * H * Z);
    if (!rle) {
        if (size - SgiHeaderBytes < planes.size()) return false;
        memcpy(planes.data(), data + SgiHeaderBytes, planes.size());
    } else {
        const size_t rows = H * Z;
        if ((size - SgiHeaderBytes) / 8 < rows) return false;
        const unsigned char *starts = data + SgiHeaderBytes, *lengths = starts + 4 * rows;
        for (size_t k = 0; k < rows; ++k)
            if (!ExpandSgiRow(data, size, Be32(starts + 4 * k), Be32(lengths + 4 * k), planes.data() + W * k, w))
                return false;
    }
    out->width = w;
    out->height = h;
    out->rgb.resize(W * H * 3);
    if (z == 2 || z == 4) out->alpha.resize(W * H);
    bool translucent = false;
    for (size_t y = 0; y < H; ++y) {
        const size_t fileRow = H - 1 - y;
        for (size_t x = 0; x < W; ++x) {
            auto channel = [&](size_t c) { return planes[(c * H + fileRow) * W + x]; };
            unsigned char *rgb = out->rgb.data() + (y * W + x) * 3;
            if (z <= 2) {
                rgb[0] = rgb[1] = rgb[2] = channel(0);
            } else {
                rgb[0] = channel(0);
                rgb[1] = channel(1);
                rgb[2] = channel(2);
            }
            if (!out->alpha.empty()) {
                const unsigned char a = channel(z == 2 ? 1 : 3);
                out->alpha[y * W + x] = a;
                translucent |= a != 255;
            }
        }
    }
    if (!translucent) out->alpha.clear();
    return true;
}

namespace {

// What a file's header says: its kind and, when known, its size; false when
// the file is no image we read or is too large.
enum class Kind { Sgi, Bmp, Tga, Pcx, Qt };

bool Inspect(const std::vector<unsigned char> &file, const char *path, Kind *kind, QByteArray *format,
             std::string *why) {
    if (IsSgi(file.data(), file.size())) {
        int w, h, z;
        bool rle;
        if (!SgiSize(file.data(), file.size(), &w, &h, &z, &rle)) {
            Say(why, "is an SGI image of a kind that cannot be decoded");
            return false;
        }
        *kind = Kind::Sgi;
        return SizeAllowed(w, h, why);
    }
    const bool bmp = file.size() >= 2 && file[0] == 'B' && file[1] == 'M';
    TgaHeader tga;
    // TGA has no signature: a .tga name and a sound header decide.
    if (!bmp && Extension(path) == "tga" && ReadTgaHeader(file.data(), file.size(), &tga)) {
        *kind = Kind::Tga;
        return SizeAllowed(tga.width, tga.height, why);
    }
    int pw, ph, planes, lineBytes;
    if (!bmp && Extension(path) == "pcx" && PcxSize(file.data(), file.size(), &pw, &ph, &planes, &lineBytes)) {
        *kind = Kind::Pcx;
        return SizeAllowed(pw, ph, why);
    }
    *kind = bmp ? Kind::Bmp : Kind::Qt;
    if (bmp && file.size() >= 26) {
        // The bitmap's own header, as the decoders read it.
        const unsigned char *info = file.data() + 14;
        const uint32_t headerSize =
            uint32_t(info[0]) | uint32_t(info[1]) << 8 | uint32_t(info[2]) << 16 | uint32_t(info[3]) << 24;
        int64_t w, h;
        if (headerSize == 12) {
            w = Le16At(info + 4);
            h = Le16At(info + 6);
        } else {
            w = int32_t(Le16At(info + 4) | Le16At(info + 6) << 16);
            h = int32_t(Le16At(info + 8) | Le16At(info + 10) << 16);
        }
        if (!SizeAllowed(w < 0 ? -w : w, h < 0 ? -h : h, why)) return false;
    }
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(file.data()), qsizetype(file.size()));
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly)) return false;
    // The name's extension first; a file named for another format than it
    // holds (a PNG called .jpg) is then known by its content.
    *format = bmp ? QByteArray("bmp") : Extension(path);
    QSize size;
    auto readable = [&]() {
        buffer.seek(0);
        QImageReader reader(&buffer, *format);
        if (!reader.canRead()) return false;
        size = reader.size();
        return true;
    };
    if (!readable()) {
        buffer.seek(0);
        *format = QImageReader::imageFormat(&buffer);
        if (format->isEmpty() || !readable()) {
            Say(why, "cannot be decoded");
            return false;
        }
    }
    return !size.isValid() || SizeAllowed(size.width(), size.height(), why);
}

}  // namespace

bool ProbeImageFile(const char *path, std::string *why) {
    std::vector<unsigned char> file;
    Kind kind;
    QByteArray format;
    return path && ReadRegularFile(path, MaxImageFileBytes, &file, why) && Inspect(file, path, &kind, &format, why);
}

bool DecodeImageFile(const char *path, DecodedBitmap *out, std::string *why) {
    *out = DecodedBitmap();
    std::vector<unsigned char> file;
    if (!path || !ReadRegularFile(path, MaxImageFileBytes, &file, why)) return false;
    return DecodeImageData(file, path, out, why);
}

bool DecodeImageData(const std::vector<unsigned char> &file, const char *name, DecodedBitmap *out, std::string *why) {
    *out = DecodedBitmap();
    Kind kind;
    QByteArray format;
    if (file.size() > MaxImageFileBytes) {
        Say(why, "is too large");
        return false;
    }
    if (!Inspect(file, name ? name : "", &kind, &format, why)) return false;
    bool ok = true;
    if (kind == Kind::Sgi) {
        ok = DecodeSgi(file.data(), file.size(), out);
    } else if (kind == Kind::Bmp) {
        ok = DecodeBitmapBytes(file, out);
    } else if (kind == Kind::Tga) {
        ok = DecodeTga(file.data(), file.size(), out);
    } else if (kind == Kind::Pcx) {
        ok = DecodePcx(file.data(), file.size(), out);
    } else {
        QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(file.data()), qsizetype(file.size()));
        QBuffer buffer(&bytes);
        QImage image;
        ok = buffer.open(QIODevice::ReadOnly);
        if (ok) {
            QImageReader reader(&buffer, format);
            // Qt's own guard, for formats whose header does not tell the size.
            QImageReader::setAllocationLimit(int((MaxImagePixels * 4) >> 20));
            ok = reader.read(&image);
        }
        if (ok && !SizeAllowed(image.width(), image.height(), why)) return false;
        ok = ok && FromQImage(image, out);
    }
    if (!ok) {
        *out = DecodedBitmap();
        Say(why, "cannot be decoded");
    }
    return ok;
}
