// The library's fixed-point orders and the ranges they allow. Every integer
// constant of the set-up and of the tile code that means a sub-pixel or a
// sub-texel amount is derived from the orders here. Plain constants only:
// this header is also compiled into the AVX2 unit.
#pragma once

#include <stdint.h>

namespace zyl {

// ---------------------------------------------------------------- positions

// Snapped vertex positions are integers in 1/kSubOne pixel.
constexpr int kSubBits = 8;
constexpr int64_t kSubOne = int64_t{1} << kSubBits;  // one pixel
constexpr int64_t kSubHalf = kSubOne / 2;            // a pixel centre, from the pixel's corner
constexpr int64_t kSubMask = kSubOne - 1;            // the fraction bits

// Vertices farther than this from the origin (in pixels) are clipped in
// double precision to a guard band around the device before snapping.
constexpr double kDirectLimit = 16000.0;
constexpr double kGuardBand = 2048.0;
constexpr int kMaxDeviceSize = 8192;  // larger devices are refused

// Ranges, in sub-pixel units:
// - A snapped coordinate lies within kDirectLimit, or within the guard band
//   around the largest device when clipped: |X| <= kPositionLimit < 2^22.
// - An edge's dx, dy (the A and B of its equation) differ by at most twice
//   that: |A|, |B| < 2^23, so they are int32.
// - Products of two of them (area, the edge constant C) stay below 2^46:
//   int64 with room to spare.
// - The tile code steps an edge by A per pixel; across a 64-pixel tile an
//   edge that crosses the tile takes values below 64 * (|A| + |B|) < 2^30,
//   so the per-row and per-lane values it keeps are int32.
constexpr int64_t kPositionLimit = (int64_t)kDirectLimit * kSubOne;
static_assert(kPositionLimit < (int64_t{1} << 22), "snapped positions fit 22 bits");
static_assert((kMaxDeviceSize + (int64_t)kGuardBand) * kSubOne <= kPositionLimit,
              "clipped positions stay within the direct range");
static_assert(2 * kPositionLimit < (int64_t{1} << 23), "edge steps fit int32 with a bit to spare");
static_assert(64 * 2 * (2 * kPositionLimit) < (int64_t{1} << 30), "edge values across a tile fit int32");

// Floor division by one pixel: an arithmetic shift (C++20 defines it for
// negative values).
constexpr int64_t FloorToPixel(int64_t v) { return v >> kSubBits; }

// ---------------------------------------------------------------- textures

// ConvertBMPtoZYL reads bitmaps of kTexSide x kTexSide texels.
constexpr int kTexBits = 8;
constexpr int kTexSide = 1 << kTexBits;

// Bilinear sample positions are integers in 1/kTexelSubOne texel; the low
// bits are the filter weights. Positions are clamped to +-2^30 before
// conversion, far beyond any texel and well inside int32. Two weights of
// 8 bits times an 8-bit channel stay within the 16-bit lanes that filter two
// channels at once: 255 * 256 + 128 < 65536.
constexpr int kTexelSubBits = 8;
constexpr int kTexelSubOne = 1 << kTexelSubBits;
constexpr int kTexelSubHalf = kTexelSubOne / 2;
constexpr int kTexelSubMask = kTexelSubOne - 1;
static_assert(255 * kTexelSubOne + kTexelSubHalf < 65536, "one filter step fits a 16-bit lane");

}  // namespace zyl
