// Image files of any common format (everything QImageReader reads, plus SGI
// .rgb/.rgba/.sgi files, which Qt does not), read only from regular files and
// only as far as a size limit, turned into 8-bit pixels. Needs QtGui only: no
// display and no platform plugin.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "image/bitmap.h"
#include "image/file.h"

// Largest image decoded: each side at most MaxImageSide, and at most
// MaxImagePixels pixels.
constexpr int MaxImageSide = 8192;
constexpr int64_t MaxImagePixels = int64_t(1) << 26;

// Whether the file at `path` holds an image DecodeImageFile would take, by
// its header only (no pixels are decoded): a regular file within the size
// limit, of a format that can be read, whose size is within the limits.
bool ProbeImageFile(const char *path, std::string *why);

// Decodes an SGI image (8 bits per channel, verbatim or RLE, 1 to 4
// channels: grey, grey + alpha, RGB, RGBA) held in memory. Alpha is kept in
// out->alpha for 2 and 4 channels. Returns false (with *out emptied) for
// anything else or a file cut short.
bool DecodeSgi(const unsigned char *data, size_t size, DecodedBitmap *out);

// Decodes a TGA image held in memory: true colour (15, 16, 24, 32 bits),
// grey (8 bits, 16 with alpha) and colour-mapped, plain or RLE, any row
// order. Alpha of 32-bit images counts when the header declares alpha bits.
bool DecodeTga(const unsigned char *data, size_t size, DecodedBitmap *out);

// Decodes a PCX image held in memory: 8 bits per plane, one plane with its
// 256-colour palette, or three (RGB) or four (RGBA) planes.
bool DecodePcx(const unsigned char *data, size_t size, DecodedBitmap *out);

// Decodes the image file at `path`, whatever its format: BMP as
// DecodeBitmapFile does, SGI by DecodeSgi, a .tga file by DecodeTga, a .pcx
// file by DecodePcx, all else through QImageReader
// (the file's extension is a hint, its content decides). The image's size is
// read from its header first, and an image with a side above MaxImageSide or
// more than MaxImagePixels pixels is refused before any pixel memory is
// allocated. out->alpha is filled only when the image has an alpha channel
// that is not opaque everywhere (never for BMP). Returns false with the
// reason in *why (when given), *out emptied.
bool DecodeImageFile(const char *path, DecodedBitmap *out, std::string *why);

// Decodes an image held in memory (one carried inside a model file) as
// DecodeImageFile decodes a file; `name` stands in for the file name, whose
// extension is a hint only (may be empty).
bool DecodeImageData(const std::vector<unsigned char> &data, const char *name, DecodedBitmap *out, std::string *why);
