// The pixel layouts of surface memory: what DirectDraw's DDPIXELFORMAT says
// of each, and copies (scaled by nearest pixel, converted between layouts)
// and fills of rectangles.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/ddraw/pixelformat.h"

namespace ddraw {

// --- pixel layouts -------------------------------------------------------------

int BytesPerPixel(Pixels kind) {
    // A value outside the listed layouts falls out of the switch and counts as four bytes, the
    // same default that RowCopyFor and RowCopyTo use, so offsets and row copiers still agree.
    switch (kind) {
    case Pixels::Indexed8: return 1;
    case Pixels::RGB555:
    case Pixels::RGB565: return 2;
    case Pixels::BGR24: return 3;
    case Pixels::XRGB32: return 4;
    }
    return 4;
}

// The flag matters at depth 16 alone; depth 15 gives RGB555 whatever it says. On false, *kind is
// left as the caller set it.
bool PixelsForDepth(DWORD bpp, bool rgb16As555, Pixels *kind) {
    switch (bpp) {
    case 8: *kind = Pixels::Indexed8; return true;
    case 15: *kind = Pixels::RGB555; return true;
    case 16: *kind = rgb16As555 ? Pixels::RGB555 : Pixels::RGB565; return true;
    case 24: *kind = Pixels::BGR24; return true;
    case 32: *kind = Pixels::XRGB32; return true;
    default: return false;
    }
}

// Clears the whole structure first, so any check of the caller's dwSize has to come before this
// call. The masks written here are the very ones PixelsFromFormat accepts, so a description handed
// back by a program finds the same layout again.
void DescribePixels(Pixels kind, DDPIXELFORMAT *format) {
    std::memset(format, 0, sizeof *format);
    format->dwSize = sizeof(DDPIXELFORMAT);
    switch (kind) {
    case Pixels::Indexed8:
        format->dwFlags = DDPF_PALETTEINDEXED8;
        format->dwRGBBitCount = 8;
        break;
    case Pixels::RGB555:
        format->dwFlags = DDPF_RGB;
        // RGB555 reports 16 bits, its storage size, not 15; the masks are what tell it from
        // RGB565.
        format->dwRGBBitCount = 16;
        format->dwRBitMask = 0x7C00;
        format->dwGBitMask = 0x03E0;
        format->dwBBitMask = 0x001F;
        break;
    case Pixels::RGB565:
        format->dwFlags = DDPF_RGB;
        format->dwRGBBitCount = 16;
        format->dwRBitMask = 0xF800;
        format->dwGBitMask = 0x07E0;
        format->dwBBitMask = 0x001F;
        break;
    case Pixels::BGR24:
    case Pixels::XRGB32:
        format->dwFlags = DDPF_RGB;
        format->dwRGBBitCount = kind == Pixels::BGR24 ? 24 : 32;
        format->dwRBitMask = 0xFF0000;
        format->dwGBitMask = 0x00FF00;
        format->dwBBitMask = 0x0000FF;
        break;
    }
}

// Writes *kind only when it returns true. The palette flag is tested before DDPF_RGB, so an 8-bit
// format carrying both flags counts as indexed.
bool PixelsFromFormat(const DDPIXELFORMAT &format, Pixels *kind) {
    if ((format.dwFlags & DDPF_PALETTEINDEXED8) && format.dwRGBBitCount == 8) {
        *kind = Pixels::Indexed8;
        return true;
    }
    if (!(format.dwFlags & DDPF_RGB)) return false;
    const DWORD r = format.dwRBitMask, g = format.dwGBitMask, b = format.dwBBitMask;
    switch (format.dwRGBBitCount) {
    case 16:
        if (r == 0x7C00 && g == 0x03E0 && b == 0x001F) {
            *kind = Pixels::RGB555;
            return true;
        }
        if (r == 0xF800 && g == 0x07E0 && b == 0x001F) {
            *kind = Pixels::RGB565;
            return true;
        }
        return false;
    case 24:
    case 32:
        // Both depths need red in the third byte and blue in the first, the order ReadPixel and
        // WritePixel use; any other channel order is refused.
        if (r != 0xFF0000 || g != 0xFF00 || b != 0xFF) return false;
        *kind = format.dwRGBBitCount == 24 ? Pixels::BGR24 : Pixels::XRGB32;
        return true;
    default: return false;
    }
}

}  // namespace ddraw

// Expands an index of 3 red, 3 green and 2 blue bits to 0xRRGGBB. For 0x92 the fields are 4, 4 and
// 2: 4 * 255 / 7 = 145 and 2 * 85 = 170, giving 0x9191AA. ReadPixel must keep the same arithmetic,
// or converted 8-bit pixels would differ in colour from this palette.
DWORD PlatformPalette332(int i) {
    return DWORD(((i >> 5) & 7) * 255 / 7) << 16 | DWORD(((i >> 2) & 7) * 255 / 7) << 8 | DWORD((i & 3) * 85);
}

namespace ddraw {

namespace {

struct Rgb {
    int r, g, b;
};

// Widens every channel to 0..255. Five- and six-bit fields repeat their top bits in the low ones,
// so full intensity stays full: 31 becomes 248 | 7 = 255, and 16 becomes 128 | 4 = 132. A plain
// shift would leave white at 248.
inline Rgb ReadPixel(Pixels kind, const BYTE *p) {
    switch (kind) {
    case Pixels::Indexed8: {
        const int i = p[0];
        return {((i >> 5) & 7) * 255 / 7, ((i >> 2) & 7) * 255 / 7, (i & 3) * 85};
    }
    case Pixels::RGB555: {
        const int v = p[0] | (p[1] << 8);
        const int r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
        return {(r << 3) | (r >> 2), (g << 3) | (g >> 2), (b << 3) | (b >> 2)};
    }
    case Pixels::RGB565: {
        const int v = p[0] | (p[1] << 8);
        const int r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
        return {(r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2)};
    }
    case Pixels::BGR24:
    case Pixels::XRGB32: return {p[2], p[1], p[0]};
    }
    return {0, 0, 0};
}

// Keeps the top bits of each channel without rounding or dithering. That undoes ReadPixel exactly:
// 16 was widened to 132, and 132 >> 3 is 16 again. GetDC and ReleaseDC depend on this for 8-bit
// surfaces, where pixels nobody drew on must return to their old index.
inline void WritePixel(Pixels kind, BYTE *p, Rgb c) {
    switch (kind) {
    // Red goes to bits 5-7, green to 2-4, blue to 0-1. The colour 145, 145, 170 gives 0x80 | 0x10
    // | 0x02 = 0x92.
    case Pixels::Indexed8: p[0] = BYTE((c.r & 0xE0) | ((c.g >> 3) & 0x1C) | (c.b >> 6)); break;
    case Pixels::RGB555: {
        const int v = ((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3);
        p[0] = BYTE(v);
        p[1] = BYTE(v >> 8);
        break;
    }
    case Pixels::RGB565: {
        const int v = ((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3);
        p[0] = BYTE(v);
        p[1] = BYTE(v >> 8);
        break;
    }
    case Pixels::BGR24:
        p[0] = BYTE(c.b);
        p[1] = BYTE(c.g);
        p[2] = BYTE(c.r);
        break;
    case Pixels::XRGB32:
        p[0] = BYTE(c.b);
        p[1] = BYTE(c.g);
        p[2] = BYTE(c.r);
        // The fourth byte is set to 0xFF on conversion; a copy from XRGB32 to XRGB32 carries the
        // source's byte over instead.
        p[3] = 0xFF;
        break;
    }
}

int Width(const RECT &r) { return r.right - r.left; }
int Height(const RECT &r) { return r.bottom - r.top; }

// Source coordinate of destination pixel i of n, over a source span of m
// starting at s: nearest pixel to the centre.
inline int MapCoord(int i, int n, int m, int s) { return s + int((int64_t(2 * i + 1) * m) / (int64_t(2) * n)); }

// One destination row: pixel i comes from source pixel xs[i]. Instantiated
// per pair of layouts so the per-pixel work has no branches.
using RowCopy = void (*)(BYTE *dst, const BYTE *srcRow, const int *xs, int count);

template <Pixels From, Pixels To>
void CopyRow(BYTE *dst, const BYTE *srcRow, const int *xs, int count) {
    constexpr int sb = From == Pixels::Indexed8                             ? 1
                       : (From == Pixels::RGB555 || From == Pixels::RGB565) ? 2
                       : From == Pixels::BGR24                              ? 3
                                                                            : 4;
    constexpr int db = To == Pixels::Indexed8                           ? 1
                       : (To == Pixels::RGB555 || To == Pixels::RGB565) ? 2
                       : To == Pixels::BGR24                            ? 3
                                                                        : 4;
    for (int i = 0; i < count; ++i, dst += db) {
        const BYTE *p = srcRow + ptrdiff_t(xs[i]) * sb;
        // Equal layouts move the raw bytes, with no trip through Rgb.
        if constexpr (From == To)
            std::memcpy(dst, p, size_t(db));
        else
            WritePixel(To, dst, ReadPixel(From, p));
    }
}

template <Pixels From>
RowCopy RowCopyTo(Pixels to) {
    switch (to) {
    case Pixels::Indexed8: return &CopyRow<From, Pixels::Indexed8>;
    case Pixels::RGB555: return &CopyRow<From, Pixels::RGB555>;
    case Pixels::RGB565: return &CopyRow<From, Pixels::RGB565>;
    case Pixels::BGR24: return &CopyRow<From, Pixels::BGR24>;
    case Pixels::XRGB32: return &CopyRow<From, Pixels::XRGB32>;
    }
    return &CopyRow<From, Pixels::XRGB32>;
}

// Picks the source layout here and the destination layout in RowCopyTo, so the choice is made once
// per blit and not per pixel.
RowCopy RowCopyFor(Pixels from, Pixels to) {
    switch (from) {
    case Pixels::Indexed8: return RowCopyTo<Pixels::Indexed8>(to);
    case Pixels::RGB555: return RowCopyTo<Pixels::RGB555>(to);
    case Pixels::RGB565: return RowCopyTo<Pixels::RGB565>(to);
    case Pixels::BGR24: return RowCopyTo<Pixels::BGR24>(to);
    case Pixels::XRGB32: return RowCopyTo<Pixels::XRGB32>(to);
    }
    return RowCopyTo<Pixels::XRGB32>(to);
}

}  // namespace

// CopyPixels writing only the part of dstRect inside clip.
void CopyPixelsClipped(const PixelView &dst, const RECT &dstRect, const RECT &clip, const PixelView &src,
                       const RECT &srcRect) {
    const int dw = Width(dstRect), dh = Height(dstRect);
    const int sw = Width(srcRect), sh = Height(srcRect);
    const int x0 = std::max(clip.left, dstRect.left), x1 = std::min(clip.right, dstRect.right);
    const int y0 = std::max(clip.top, dstRect.top), y1 = std::min(clip.bottom, dstRect.bottom);
    // Beyond skipping empty work, this guards what follows: x0 < x1 and y0 < y1 imply dw and dh
    // above zero, so MapCoord does not divide by zero, and xs has at least one entry for xs[0].
    if (x0 >= x1 || y0 >= y1 || sw <= 0 || sh <= 0) return;
    const int db = BytesPerPixel(dst.kind), sb = BytesPerPixel(src.kind);
    std::vector<int> xs(size_t(x1 - x0));
    // Columns are measured from dstRect.left, not from the clipped x0, so clipping cuts the
    // picture without shifting or rescaling it. With 10 source pixels over 20 and the left half
    // clipped away, the first column is i = 10: 21 * 10 / 40 = 5.
    for (int x = x0; x < x1; ++x) xs[size_t(x - x0)] = MapCoord(x - dstRect.left, dw, sw, srcRect.left);
    // With equal widths MapCoord reduces to s + i, so a row is one contiguous run starting at
    // xs[0]. Heights may still differ, because sy is worked out for each row.
    const bool plainCopy = dst.kind == src.kind && dw == sw;
    const RowCopy copyRow = RowCopyFor(src.kind, dst.kind);
    for (int y = y0; y < y1; ++y) {
        const int sy = MapCoord(y - dstRect.top, dh, sh, srcRect.top);
        // Nothing here checks against the views' sizes: the clipped rectangle must lie inside dst
        // and srcRect inside src.
        BYTE *d = dst.bits + ptrdiff_t(y) * dst.pitch + ptrdiff_t(x0) * db;
        const BYTE *srow = src.bits + ptrdiff_t(sy) * src.pitch;
        if (plainCopy)
            std::memcpy(d, srow + ptrdiff_t(xs[0]) * sb, size_t(x1 - x0) * size_t(db));
        else
            copyRow(d, srow, xs.data(), x1 - x0);
    }
}

void CopyPixels(const PixelView &dst, const RECT &dstRect, const PixelView &src, const RECT &srcRect) {
    CopyPixelsClipped(dst, dstRect, dstRect, src, srcRect);
}

void FillPixels(const PixelView &dst, const RECT &rect, DWORD value) {
    const int bytes = BytesPerPixel(dst.kind);
    // Low byte first, cut to the layout's size: 0xF800 on RGB565 writes 00 F8, pure red. The value
    // is not converted from any other layout.
    BYTE pixel[4] = {BYTE(value), BYTE(value >> 8), BYTE(value >> 16), BYTE(value >> 24)};
    for (int y = rect.top; y < rect.bottom; ++y) {
        BYTE *d = dst.bits + ptrdiff_t(y) * dst.pitch + ptrdiff_t(rect.left) * bytes;
        for (int x = rect.left; x < rect.right; ++x, d += bytes) std::memcpy(d, pixel, size_t(bytes));
    }
}

}  // namespace ddraw
