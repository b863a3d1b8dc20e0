// Bitmap decoding: a .bmp file of any depth and compression the format
// allows, turned into plain 8-bit red, green, blue pixels.
#pragma once

#include <vector>

struct DecodedBitmap {
    int width = 0;
    int height = 0;
    // width * height pixels of red, green, blue; row 0 is the top row as
    // the image is displayed, whatever the file's row order.
    std::vector<unsigned char> rgb;
    // width * height alpha values (255 opaque) in the same order, or empty
    // when the image has no transparency.
    std::vector<unsigned char> alpha;
};

// Decodes the BMP file at `path`: palettes, 1/4/8/16/24/32 bits per pixel,
// RLE4, RLE8, bit fields, top-down rows, OS/2 headers. Channels narrower
// than 8 bits are scaled to the full 0..255 range (5-bit white is 255).
// Returns true with *out filled, or false with *out emptied when the file
// cannot be read or is not a bitmap that can be decoded. Needs no display.
bool DecodeBitmapFile(const char *path, DecodedBitmap *out);

// The same for a BMP file already in memory.
bool DecodeBitmapBytes(const std::vector<unsigned char> &file, DecodedBitmap *out);
