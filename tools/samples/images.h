// Small writers of PNG, TGA and SGI image files, for the sample models and
// the tests' fixtures. Pixels come from a function of (x, y), y = 0 the top
// row, returning 0xAARRGGBB.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <functional>
#include <string>
#include <vector>

namespace wimg {

using PixelFn = std::function<uint32_t(int x, int y)>;

inline bool SaveBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

inline void Be32(std::vector<uint8_t> &out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}
inline void Be16(std::vector<uint8_t> &out, uint32_t v) {
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}
inline void Le16(std::vector<uint8_t> &out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

inline uint32_t Crc32(const uint8_t *p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return c ^ 0xFFFFFFFFu;
}

// A PNG of 8-bit RGB, or RGBA when `alpha`; the pixel data is kept in
// stored (uncompressed) deflate blocks, which every reader takes.
inline std::vector<uint8_t> Png(int w, int h, bool alpha, const PixelFn &pixel) {
    std::vector<uint8_t> raw;
    for (int y = 0; y < h; ++y) {
        raw.push_back(0);  // filter: none
        for (int x = 0; x < w; ++x) {
            uint32_t p = pixel(x, y);
            raw.insert(raw.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
            if (alpha) raw.push_back(uint8_t(p >> 24));
        }
    }
    std::vector<uint8_t> z = {0x78, 0x01};
    size_t at = 0;
    do {
        size_t n = std::min<size_t>(65535, raw.size() - at);
        z.push_back(at + n == raw.size() ? 1 : 0);
        Le16(z, uint32_t(n));
        Le16(z, uint32_t(~n & 0xFFFF));
        z.insert(z.end(), raw.begin() + long(at), raw.begin() + long(at + n));
        at += n;
    } while (at < raw.size());
    uint32_t a = 1, b = 0;
    for (uint8_t c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    Be32(z, b << 16 | a);

    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    auto chunk = [&](const char *type, const std::vector<uint8_t> &data) {
        Be32(out, uint32_t(data.size()));
        size_t start = out.size();
        out.insert(out.end(), type, type + 4);
        out.insert(out.end(), data.begin(), data.end());
        Be32(out, Crc32(out.data() + start, out.size() - start));
    };
    std::vector<uint8_t> ihdr;
    Be32(ihdr, uint32_t(w));
    Be32(ihdr, uint32_t(h));
    ihdr.insert(ihdr.end(), {8, uint8_t(alpha ? 6 : 2), 0, 0, 0});
    chunk("IHDR", ihdr);
    chunk("IDAT", z);
    chunk("IEND", {});
    return out;
}

// An uncompressed 32-bit TGA (BGRA, top row first).
inline std::vector<uint8_t> Tga32(int w, int h, const PixelFn &pixel) {
    std::vector<uint8_t> out = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Le16(out, uint32_t(w));
    Le16(out, uint32_t(h));
    out.push_back(32);
    out.push_back(0x28);  // 8 alpha bits, top-left origin
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t p = pixel(x, y);
            out.insert(out.end(), {uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16), uint8_t(p >> 24)});
        }
    return out;
}

// An SGI image of `channels` 8-bit channels (1 grey, 2 grey + alpha, 3 RGB,
// 4 RGBA), verbatim or RLE; grey is taken from the red channel.
inline std::vector<uint8_t> Sgi(int w, int h, int channels, bool rle, const PixelFn &pixel) {
    std::vector<uint8_t> out;
    Be16(out, 474);
    out.push_back(rle ? 1 : 0);
    out.push_back(1);
    Be16(out, channels == 1 ? 2 : 3);
    Be16(out, uint32_t(w));
    Be16(out, uint32_t(h));
    Be16(out, uint32_t(channels));
    Be32(out, 0);
    Be32(out, 255);
    out.resize(512, 0);  // name, colour map 0 (normal), padding
    auto value = [&](int x, int fileRow, int c) -> uint8_t {
        uint32_t p = pixel(x, h - 1 - fileRow);  // the file keeps the bottom row first
        const int shift[4][4] = {{16}, {16, 24}, {16, 8, 0}, {16, 8, 0, 24}};
        return uint8_t(p >> shift[channels - 1][c]);
    };
    if (!rle) {
        for (int c = 0; c < channels; ++c)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) out.push_back(value(x, y, c));
        return out;
    }
    const size_t rows = size_t(h) * size_t(channels);
    const size_t tables = out.size();
    out.resize(tables + 8 * rows, 0);
    for (int c = 0; c < channels; ++c)
        for (int y = 0; y < h; ++y) {
            const size_t start = out.size();
            int x = 0;
            while (x < w) {
                // A run of equal bytes, else a literal stretch up to the next run.
                int run = 1;
                while (x + run < w && run < 127 && value(x + run, y, c) == value(x, y, c)) ++run;
                if (run >= 3 || x + run == w) {
                    out.push_back(uint8_t(run));
                    out.push_back(value(x, y, c));
                    x += run;
                    continue;
                }
                int n = 0;
                while (x + n < w && n < 127 &&
                       !(x + n + 2 < w && value(x + n, y, c) == value(x + n + 1, y, c) &&
                         value(x + n, y, c) == value(x + n + 2, y, c)))
                    ++n;
                if (n == 0) n = 1;
                out.push_back(uint8_t(0x80 | n));
                for (int k = 0; k < n; ++k) out.push_back(value(x + k, y, c));
                x += n;
            }
            out.push_back(0);
            const size_t k = size_t(c) * size_t(h) + size_t(y);
            const uint32_t length = uint32_t(out.size() - start);
            for (int b = 0; b < 4; ++b) {
                out[tables + 4 * k + size_t(b)] = uint8_t(start >> (24 - 8 * b));
                out[tables + 4 * rows + 4 * k + size_t(b)] = uint8_t(length >> (24 - 8 * b));
            }
        }
    return out;
}

// An RLE PCX of 8 bits per plane: `planes` 3 (RGB) or 4 (RGBA), or 1 with a
// palette of the first 256 colours met (grey levels of red when more).
inline std::vector<uint8_t> Pcx(int w, int h, int planes, const PixelFn &pixel) {
    const int lineBytes = (w + 1) & ~1;  // even, as the format wants
    std::vector<uint8_t> out(128, 0);
    out[0] = 10;
    out[1] = 5;
    out[2] = 1;
    out[3] = 8;
    auto put16 = [&](size_t at, int v) {
        out[at] = uint8_t(v);
        out[at + 1] = uint8_t(v >> 8);
    };
    put16(8, w - 1);
    put16(10, h - 1);
    put16(12, 72);
    put16(14, 72);
    out[65] = uint8_t(planes);
    put16(66, lineBytes);
    put16(68, 1);
    std::vector<uint32_t> palette;
    auto index = [&](uint32_t p) {
        p &= 0xFFFFFF;
        for (size_t k = 0; k < palette.size(); ++k)
            if (palette[k] == p) return uint8_t(k);
        if (palette.size() < 256) {
            palette.push_back(p);
            return uint8_t(palette.size() - 1);
        }
        return uint8_t(p >> 16);
    };
    for (int y = 0; y < h; ++y) {
        std::vector<uint8_t> line;
        for (int c = 0; c < planes; ++c)
            for (int x = 0; x < lineBytes; ++x) {
                const uint32_t p = pixel(std::min(x, w - 1), y);
                const int shift[4] = {16, 8, 0, 24};
                line.push_back(planes == 1 ? index(p) : uint8_t(p >> shift[c]));
            }
        for (size_t x = 0; x < line.size();) {
            size_t run = 1;
            while (x + run < line.size() && run < 63 && line[x + run] == line[x]) ++run;
            if (run > 1 || (line[x] & 0xC0) == 0xC0) out.push_back(uint8_t(0xC0 | run));
            out.push_back(line[x]);
            x += run;
        }
    }
    if (planes == 1) {
        out.push_back(12);
        for (int k = 0; k < 256; ++k) {
            const uint32_t p = size_t(k) < palette.size() ? palette[size_t(k)] : uint32_t(k) * 0x010101u;
            out.insert(out.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
        }
    }
    return out;
}

}  // namespace wimg
