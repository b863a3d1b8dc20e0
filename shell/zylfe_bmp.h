// The 24-bit BMP a screen capture writes: its headers and the encoding of
// one surface row as one file row. Pure functions over memory.
#pragma once

#include <stdint.h>

// A surface row's layout: 16 bits per pixel with the three channel masks
// (little-endian pixels), or 24 bits as blue, green, red bytes.
struct ZYLFEBmpRowFormat {
    uint32_t depth;  // 16 or 24
    uint32_t rMask, gMask, bMask;
};

// Bytes of one file row of a `width`-pixel picture: 3 per pixel, padded
// to a multiple of 4.
uint32_t ZYLFEBmpRowBytes(uint32_t width);

// The 14-byte file header and the 40-byte info header of a bottom-up
// 24-bit picture of width x height, one after the other.
enum { ZYLFE_BMP_HEADER_BYTES = 54 };
void ZYLFEBmpHeaders(uint32_t width, uint32_t height, unsigned char headers[ZYLFE_BMP_HEADER_BYTES]);

// One surface row as one file row: blue, green, red per pixel, then zeros
// up to ZYLFEBmpRowBytes(width). 16-bit channels are taken to lie, from the
// lowest bit up, as blue, green, red, each widened to 8 bits with its low
// bits 0 (5-6-5 white becomes 248, 252, 248).
void ZYLFEEncodeBmpRow(const ZYLFEBmpRowFormat &format, const unsigned char *surfaceRow, uint32_t width,
                       unsigned char *fileRow);
