// The pixel layouts surface memory can have: their sizes, what DirectDraw's
// DDPIXELFORMAT says of them, and copies and fills of rectangles.
#pragma once

#include "platform/backend.h"
#include "platform/ddraw/ddraw.h"

namespace ddraw {

// The pixel layouts a surface can have.
using Pixels = PlatformPixels;

int BytesPerPixel(Pixels kind);
// The layout for a display depth (8, 15, 16, 24, 32); false for others.
bool PixelsForDepth(DWORD bpp, bool rgb16As555, Pixels *kind);
void DescribePixels(Pixels kind, DDPIXELFORMAT *format);
// The layout a caller's DDPIXELFORMAT asks for; false when we have none.
bool PixelsFromFormat(const DDPIXELFORMAT &format, Pixels *kind);

// A rectangle of pixels somewhere in memory.
using PixelView = PlatformPixelView;
// Copies src (x0, y0, x1, y1 exclusive) into dst's rectangle, scaling by
// nearest pixel and converting the layout. Views may not overlap.
void CopyPixels(const PixelView &dst, const RECT &dstRect, const PixelView &src, const RECT &srcRect);
// The same, writing only the part of dstRect inside `clip`.
void CopyPixelsClipped(const PixelView &dst, const RECT &dstRect, const RECT &clip, const PixelView &src,
                       const RECT &srcRect);
// Every pixel of the rectangle set to `value` (its low bytes, in memory order).
void FillPixels(const PixelView &dst, const RECT &dstRect, DWORD value);

}  // namespace ddraw
