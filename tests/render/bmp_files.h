// Small BMP files written by the tests, and a temporary folder to hold them.
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb &o) const { return r == o.r && g == o.g && b == o.b; }
};

// What goes into a file: the header fields and the pixel bytes as stored.
struct BmpLayout {
    int headerSize = 40;  // 12 = OS/2 1.x, 40 = Windows, 108 / 124 = V4 / V5
    int width = 0;
    int height = 0;  // negative: rows stored top row first
    int bits = 24;
    int compression = 0;  // 0 none, 1 RLE8, 2 RLE4, 3 bit fields
    std::vector<Rgb> palette;
    std::vector<uint32_t> masks;  // red, green, blue for bit fields
    std::vector<uint8_t> pixels;  // as stored in the file
};

inline void PutU16(std::vector<uint8_t> &out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
inline void PutU32(std::vector<uint8_t> &out, uint32_t v) {
    PutU16(out, v & 0xFFFF);
    PutU16(out, v >> 16);
}

inline std::vector<uint8_t> BuildBmp(const BmpLayout &l) {
    std::vector<uint8_t> info;
    if (l.headerSize == 12) {
        PutU32(info, 12);
        PutU16(info, uint32_t(l.width));
        PutU16(info, uint32_t(l.height));
        PutU16(info, 1);
        PutU16(info, uint32_t(l.bits));
    } else {
        PutU32(info, uint32_t(l.headerSize));
        PutU32(info, uint32_t(l.width));
        PutU32(info, uint32_t(l.height));
        PutU16(info, 1);
        PutU16(info, uint32_t(l.bits));
        PutU32(info, uint32_t(l.compression));
        PutU32(info, uint32_t(l.pixels.size()));
        PutU32(info, 2835);
        PutU32(info, 2835);
        PutU32(info, uint32_t(l.palette.size()));
        PutU32(info, 0);
        for (uint32_t m : l.masks) PutU32(info, m);
        while (int(info.size()) < l.headerSize) info.push_back(0);
    }
    for (const Rgb &c : l.palette) {
        info.push_back(c.b);
        info.push_back(c.g);
        info.push_back(c.r);
        if (l.headerSize != 12) info.push_back(0);
    }
    std::vector<uint8_t> file;
    uint32_t offset = 14 + uint32_t(info.size());
    file.push_back('B');
    file.push_back('M');
    PutU32(file, offset + uint32_t(l.pixels.size()));
    PutU32(file, 0);
    PutU32(file, offset);
    file.insert(file.end(), info.begin(), info.end());
    file.insert(file.end(), l.pixels.begin(), l.pixels.end());
    return file;
}

inline void WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) abort();
    if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

// A 24-bit bottom-up bitmap; pixel(x, y) gives the colour, y = 0 the top row.
inline std::vector<uint8_t> Bmp24(int width, int height, const std::function<Rgb(int, int)> &pixel) {
    BmpLayout l;
    l.width = width;
    l.height = height;
    size_t stride = (size_t(width) * 3 + 3) / 4 * 4;
    l.pixels.assign(stride * size_t(height), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            Rgb c = pixel(x, y);
            uint8_t *p = l.pixels.data() + stride * size_t(height - 1 - y) + size_t(x) * 3;
            p[0] = c.b;
            p[1] = c.g;
            p[2] = c.r;
        }
    return BuildBmp(l);
}

inline std::vector<uint8_t> SolidBmp24(int width, int height, Rgb colour) {
    return Bmp24(width, height, [colour](int, int) { return colour; });
}

// A fresh folder under the system's temporary folder, removed afterwards.
struct TempFolder {
    std::filesystem::path path;
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kelmar-render-XXXXXX").string();
        if (!mkdtemp(pattern.data())) abort();
        path = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string operator/(const std::string &name) const { return (path / name).string(); }
};
