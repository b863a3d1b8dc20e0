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

// What the textures of one model may cost to decode, all of them together:
// decoded pixels and seconds spent decoding. DecodeImageFile takes its share
// from it and refuses a file once either is spent (or when the file alone
// would take more pixels than are left), so that no model, however many
// large images it names, keeps a program decoding for long.
struct DecodeBudget {
    int64_t pixels = int64_t(1) << 27;
    double seconds = 5.0;
    int refused = 0;  // files refused because the budget was spent
};

// Images with a side above this are decoded at a reduced size where the
// format can do it while decoding (JPEG: 1/2, 1/4 or 1/8), never below
// ReducedSide on the longer side: textures are drawn far smaller.
constexpr int LargeImageSide = 2048;
constexpr int ReducedSide = 1024;

// Progressive JPEGs of more scans than this are refused before decoding:
// no encoder writes that many, and each scan is a pass over the image.
constexpr int MaxJpegScans = 100;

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
// that is not opaque everywhere (never for BMP). A file whose header
// declares more pixels than its data can hold is refused before any pixel
// memory is taken. With a budget, the decode is charged to it (see
// DecodeBudget). Returns false with the reason in *why (when given), *out
// emptied.
bool DecodeImageFile(const char *path, DecodedBitmap *out, std::string *why, DecodeBudget *budget = nullptr);

// Decodes an image held in memory (one carried inside a model file) as
// DecodeImageFile decodes a file; `name` stands in for the file name, whose
// extension is a hint only (may be empty).
bool DecodeImageData(const std::vector<unsigned char> &data, const char *name, DecodedBitmap *out, std::string *why,
                     DecodeBudget *budget = nullptr);
