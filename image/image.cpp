// Image files for textures: a safe read of the file, then BMP, SGI or any
// format QImageReader knows, with the image's size checked from its header
// before its pixels are decoded.
#include "image/image.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>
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

// Whether an SGI file can hold the pixels its header declares: all of them
// for a verbatim file; for RLE, a row table whose every row lies inside the
// file and is long enough for a row's runs (127 pixels at most per run of
// two bytes). Checked before any pixel memory is taken.
bool SgiDataFits(const unsigned char *data, size_t size, int w, int h, int z, bool rle) {
    const size_t W = size_t(w), rows = size_t(h) * size_t(z);
    if (!rle) return (size - SgiHeaderBytes) / W / size_t(z) >= size_t(h);
    if ((size - SgiHeaderBytes) / 8 < rows) return false;
    const unsigned char *starts = data + SgiHeaderBytes, *lengths = starts + 4 * rows;
    const uint32_t shortest = uint32_t((W + 126) / 127 * 2);
    for (size_t k = 0; k < rows; ++k) {
        const uint32_t start = Be32(starts + 4 * k), length = Be32(lengths + 4 * k);
        if (length < shortest || start > size || length > size - start) return false;
    }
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

// Whether the pixel data of a PCX file, which ends at `end`, can hold its
// lines: one byte gives at most 63 bytes of a line.
bool PcxDataFits(size_t end, int h, int planes, int lineBytes) {
    const size_t least = (size_t(planes) * size_t(lineBytes) + 62) / 63;
    return end >= 128 && (end - 128) / least >= size_t(h);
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

// Whether `bytes` bytes of pixel data can hold a TGA image's pixels: all of
// them stored, or for RLE one packet of at most 128 pixels per header byte
// and stored colour.
bool TgaDataFits(const TgaHeader &h, size_t bytes) {
    const size_t count = size_t(h.width) * size_t(h.height), pixelBytes = size_t((h.bits + 7) / 8);
    if (!(h.type & 8)) return bytes / pixelBytes >= count;
    return bytes / (1 + pixelBytes) >= (count + 127) / 128;
}

// The bytes before a TGA image's pixels: header, id field and colour map.
size_t TgaDataStart(const TgaHeader &h) {
    return 18 + size_t(h.idLength) + (h.mapType == 1 ? size_t((h.mapBits + 7) / 8) * size_t(h.mapLength) : 0);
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
    if (!PcxDataFits(end, h, planes, lineBytes)) return false;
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
    if (at > size || !TgaDataFits(h, size - at)) return false;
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
    if (image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32) {
        // The formats most readers give, taken row by row: no converted
        // copy of a large image is made.
        const size_t w = size_t(image.width()), h = size_t(image.height());
        out->width = int(w);
        out->height = int(h);
        out->rgb.resize(w * h * 3);
        if (hasAlpha) out->alpha.resize(w * h);
        bool translucent = false;
        for (size_t y = 0; y < h; ++y) {
            const QRgb *src = reinterpret_cast<const QRgb *>(image.constScanLine(int(y)));
            unsigned char *rgb = out->rgb.data() + w * 3 * y;
            for (size_t x = 0; x < w; ++x) {
                rgb[3 * x] = uint8_t(qRed(src[x]));
                rgb[3 * x + 1] = uint8_t(qGreen(src[x]));
                rgb[3 * x + 2] = uint8_t(qBlue(src[x]));
            }
            if (!hasAlpha) continue;
            unsigned char *alpha = out->alpha.data() + w * y;
            for (size_t x = 0; x < w; ++x) {
                alpha[x] = uint8_t(qAlpha(src[x]));
                translucent |= alpha[x] != 255;
            }
        }
        if (!translucent) out->alpha.clear();
        return true;
    }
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
    if (!SgiDataFits(data, size, w, h, z, rle)) return false;
    // Channel planes, rows bottom first as the file keeps them.
    std::vector<unsigned char> planes(W * H * Z);
    if (!rle) {
        memcpy(planes.data(), data + SgiHeaderBytes, planes.size());
    } else {
        const size_t rows = H * Z;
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
// the file is no image we read, is too large, or is cut short before the
// pixels it declares.
enum class Kind { Sgi, Bmp, Tga, Pcx, Qt };

struct Header {
    Kind kind = Kind::Qt;
    QByteArray format;              // for Qt's reader
    int64_t width = 0, height = 0;  // 0 when the header does not tell
};

constexpr const char *CutShortText = "is cut short (less data than its pixels need)";

// The scans of a JPEG (its SOS markers) and whether its frame is
// arithmetic-coded: the marker segments are walked, entropy-coded data
// skipped byte by byte. Counting stops one past `most`.
int JpegScans(const unsigned char *d, size_t n, int most, bool *arithmetic) {
    *arithmetic = false;
    int scans = 0;
    size_t at = 2;
    while (at + 1 < n && scans <= most) {
        if (d[at] != 0xFF) {
            ++at;
            continue;
        }
        const unsigned m = d[at + 1];
        if (m == 0xFF) {
            ++at;
            continue;
        }
        if (m == 0x00 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
            at += 2;
            continue;
        }
        if (m == 0xD9 || at + 3 >= n) break;
        if (m >= 0xC9 && m <= 0xCF && m != 0xCC) *arithmetic = true;
        if (m == 0xDA) ++scans;
        at += 2 + Be16(d + at + 2);
    }
    return scans;
}

// The least a Huffman-coded JPEG of this size holds: every 8 x 8 block of
// each component has its DC coefficient coded in at least one bit, and no
// component has fewer blocks than one per 32 x 32 pixels.
size_t JpegLeastBytes(int64_t w, int64_t h) { return size_t((w + 31) / 32) * size_t((h + 31) / 32) / 8; }

// The least IDAT bytes a PNG of this header holds: deflate packs at most
// 1032 bytes into one, and every row is one filter byte and its pixels.
bool PngCutShort(const std::vector<unsigned char> &file) {
    if (file.size() < 33 || memcmp(file.data(), "\x89PNG\r\n\x1a\n", 8) != 0) return false;
    const unsigned char *ihdr = file.data() + 16;
    const uint64_t w = Be32(ihdr), h = Be32(ihdr + 4), depth = ihdr[8], type = ihdr[9];
    const uint64_t channels = type == 0 ? 1 : type == 2 ? 3 : type == 3 ? 1 : type == 4 ? 2 : type == 6 ? 4 : 0;
    if (!channels || !depth || w > uint64_t(MaxImageSide) || h > uint64_t(MaxImageSide)) return false;
    const uint64_t raw = h * (1 + (w * channels * depth + 7) / 8);
    uint64_t idat = 0;
    for (size_t at = 8; at + 12 <= file.size();) {
        const uint64_t length = Be32(file.data() + at);
        if (memcmp(file.data() + at + 4, "IDAT", 4) == 0) idat += length;
        if (memcmp(file.data() + at + 4, "IEND", 4) == 0 || length > file.size() - at - 12) break;
        at += 12 + size_t(length);
    }
    return idat * 1032 < raw;
}

bool Inspect(const std::vector<unsigned char> &file, const char *path, Header *header, std::string *why) {
    const unsigned char *data = file.data();
    const size_t size = file.size();
    if (IsSgi(data, size)) {
        int w, h, z;
        bool rle;
        if (!SgiSize(data, size, &w, &h, &z, &rle)) {
            Say(why, "is an SGI image of a kind that cannot be decoded");
            return false;
        }
        header->kind = Kind::Sgi;
        header->width = w;
        header->height = h;
        if (!SizeAllowed(w, h, why)) return false;
        if (!SgiDataFits(data, size, w, h, z, rle)) {
            Say(why, CutShortText);
            return false;
        }
        return true;
    }
    const bool bmp = size >= 2 && data[0] == 'B' && data[1] == 'M';
    TgaHeader tga;
    // TGA has no signature: a .tga name and a sound header decide.
    if (!bmp && Extension(path) == "tga" && ReadTgaHeader(data, size, &tga)) {
        header->kind = Kind::Tga;
        header->width = tga.width;
        header->height = tga.height;
        if (!SizeAllowed(tga.width, tga.height, why)) return false;
        const size_t start = TgaDataStart(tga);
        if (start > size || !TgaDataFits(tga, size - start)) {
            Say(why, CutShortText);
            return false;
        }
        return true;
    }
    int pw, ph, planes, lineBytes;
    if (!bmp && Extension(path) == "pcx" && PcxSize(data, size, &pw, &ph, &planes, &lineBytes)) {
        header->kind = Kind::Pcx;
        header->width = pw;
        header->height = ph;
        if (!SizeAllowed(pw, ph, why)) return false;
        if (!PcxDataFits(planes == 1 ? (size >= 769 ? size - 769 : 0) : size, ph, planes, lineBytes)) {
            Say(why, CutShortText);
            return false;
        }
        return true;
    }
    header->kind = bmp ? Kind::Bmp : Kind::Qt;
    if (bmp && size >= 26) {
        // The bitmap's own header, as the decoders read it.
        const unsigned char *info = data + 14;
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
        header->width = w < 0 ? -w : w;
        header->height = h < 0 ? -h : h;
        if (!SizeAllowed(header->width, header->height, why)) return false;
    }
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly)) return false;
    // The name's extension first; a file named for another format than it
    // holds (a PNG called .jpg) is then known by its content.
    QByteArray &format = header->format;
    format = bmp ? QByteArray("bmp") : Extension(path);
    QSize qsize;
    // The reader asks only the handler of that format: left to detect,
    // Qt loads every image format plugin it has to ask each of them.
    auto readable = [&]() {
        buffer.seek(0);
        QImageReader reader(&buffer, format);
        reader.setAutoDetectImageFormat(false);
        if (!reader.canRead()) return false;
        qsize = reader.size();
        return true;
    };
    if (!readable()) {
        buffer.seek(0);
        format = QImageReader::imageFormat(&buffer);
        if (format.isEmpty() || !readable()) {
            Say(why, "cannot be decoded");
            return false;
        }
    }
    if (!qsize.isValid()) return true;
    header->width = qsize.width();
    header->height = qsize.height();
    if (!SizeAllowed(qsize.width(), qsize.height(), why)) return false;
    if (format == "jpeg" && size >= 2 && data[0] == 0xFF && data[1] == 0xD8) {
        bool arithmetic;
        const int scans = JpegScans(data, size, MaxJpegScans, &arithmetic);
        if (scans > MaxJpegScans) {
            Say(why, "is a JPEG of more than " + std::to_string(MaxJpegScans) + " scans, not decoded");
            return false;
        }
        if (!arithmetic && size < JpegLeastBytes(qsize.width(), qsize.height())) {
            Say(why, CutShortText);
            return false;
        }
    }
    if (format == "png" && PngCutShort(file)) {
        Say(why, CutShortText);
        return false;
    }
    return true;
}

// The size a large image is decoded at, where its format reduces while
// decoding: halved up to three times while the longer side stays at least
// ReducedSide. Others are decoded whole.
QSize DecodedSize(const Header &header) {
    QSize size(int(header.width), int(header.height));
    if (header.kind != Kind::Qt || header.format != "jpeg") return size;
    if (std::max(header.width, header.height) <= LargeImageSide) return size;
    int factor = 1;
    while (factor < 8 && std::max(header.width, header.height) / (2 * factor) >= ReducedSide) factor *= 2;
    return QSize(int((header.width + factor - 1) / factor), int((header.height + factor - 1) / factor));
}

double Now() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

}  // namespace

bool ProbeImageFile(const char *path, std::string *why) {
    std::vector<unsigned char> file;
    Header header;
    return path && ReadRegularFile(path, MaxImageFileBytes, &file, why) && Inspect(file, path, &header, why);
}

bool DecodeImageFile(const char *path, DecodedBitmap *out, std::string *why, DecodeBudget *budget) {
    *out = DecodedBitmap();
    std::vector<unsigned char> file;
    if (!path || !ReadRegularFile(path, MaxImageFileBytes, &file, why)) return false;
    return DecodeImageData(file, path, out, why, budget);
}

bool DecodeImageData(const std::vector<unsigned char> &file, const char *name, DecodedBitmap *out, std::string *why,
                     DecodeBudget *budget) {
    *out = DecodedBitmap();
    if (file.size() > MaxImageFileBytes) {
        Say(why, "is too large");
        return false;
    }
    Header header;
    if (!Inspect(file, name ? name : "", &header, why)) return false;
    const QSize decodedSize = DecodedSize(header);
    // A size the header does not tell is charged once the pixels are there.
    const bool sizeKnown = decodedSize.isValid() && !decodedSize.isEmpty();
    const int64_t cost = sizeKnown ? int64_t(decodedSize.width()) * decodedSize.height() : 0;
    if (budget && (budget->seconds <= 0 || budget->pixels <= 0 || cost > budget->pixels)) {
        ++budget->refused;
        Say(why, "is over the decoding budget of the model's textures, not decoded");
        return false;
    }
    const double start = budget ? Now() : 0;
    bool ok = true, tooLarge = false;
    if (header.kind == Kind::Sgi) {
        ok = DecodeSgi(file.data(), file.size(), out);
    } else if (header.kind == Kind::Bmp) {
        ok = DecodeBitmapBytes(file, out);
    } else if (header.kind == Kind::Tga) {
        ok = DecodeTga(file.data(), file.size(), out);
    } else if (header.kind == Kind::Pcx) {
        ok = DecodePcx(file.data(), file.size(), out);
    } else {
        QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(file.data()), qsizetype(file.size()));
        QBuffer buffer(&bytes);
        QImage image;
        ok = buffer.open(QIODevice::ReadOnly);
        if (ok) {
            QImageReader reader(&buffer, header.format);
            reader.setAutoDetectImageFormat(false);  // the format Inspect found
            // Qt's own guard, for formats whose header does not tell the size.
            QImageReader::setAllocationLimit(int((MaxImagePixels * 4) >> 20));
            if (decodedSize.isValid() && decodedSize != QSize(int(header.width), int(header.height)))
                reader.setScaledSize(decodedSize);
            ok = reader.read(&image);
        }
        if (ok && !SizeAllowed(image.width(), image.height(), why)) {
            ok = false;
            tooLarge = true;
        }
        ok = ok && FromQImage(image, out);
    }
    if (budget) {
        budget->pixels -= sizeKnown ? cost : int64_t(out->width) * out->height;
        budget->seconds -= Now() - start;
    }
    if (!ok) {
        *out = DecodedBitmap();
        if (!tooLarge) Say(why, "cannot be decoded");
    }
    return ok;
}
