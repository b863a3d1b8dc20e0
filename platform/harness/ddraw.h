// Test controls of the emulated display card (platform/ddraw/). Nothing in
// the program calls these; only tests do. HarnessReset puts all of them
// back to their defaults.
#pragma once

#include <string>
#include <vector>

#include "platform/ddraw/card.h"
#include "platform/ddraw/ddraw.h"
#include "platform/harness/harness.h"

// One mode of the list: width, height, bpp (8, 15, 16, 24, 32 make
// surfaces; other depths are only listed).
using HarnessMode = ddraw::DisplayMode;

// The modes EnumDisplayModes reports, in this order. An empty list means
// the card's own list (HarnessDefaultDisplayModes).
void HarnessSetDisplayModes(const std::vector<HarnessMode> &modes);
// The card's own list for the current screen: 320x200 up to the screen's
// size, each size at 8, 16, 24 and 32 bits; sizes ascending, then depths.
std::vector<HarnessMode> HarnessDefaultDisplayModes();

// What GetAvailableVidMem reports before any surface exists: `total`, and
// `free`, from which every video-memory surface then takes its pitch x
// height. Default: a 64 MiB card less the desktop (both values).
void HarnessSetVideoMemory(DWORD total, DWORD free);
// Bytes of video memory the live surfaces take now.
DWORD HarnessVideoMemoryUsed();

// Extra bytes at the end of every row of surfaces created from now on
// (rounded up to a multiple of 4), on top of the 64-byte row alignment, so
// that code mixing up pitch and width shows.
void HarnessSetPitchPadding(int bytes);
// A 16-bit desktop in 5-5-5 instead of 5-6-5 (window-mode surfaces).
void HarnessSetDesktop555(bool on);

// Every surface alive becomes lost, as after another program took the
// screen: calls answer DDERR_SURFACELOST until Restore.
void HarnessLoseSurfaces();
// Surfaces not yet destroyed (a leak shows as a count above zero).
int HarnessLiveSurfaces();

// The DirectDraw calls made since the last reset, one line each, in call
// order. Lines are the method's name and, where it tells something, a
// detail: "DirectDrawCreate", "QueryInterface IDirectDraw2",
// "SetCooperativeLevel flags=0x11", "SetDisplayMode 640x480x16",
// "RestoreDisplayMode", "EnumDisplayModes", "GetAvailableVidMem caps=0x200",
// "CreateSurface caps=0x4040 640x480" (the size when the description has
// one), "CreateSurface caps=0x6218 backbuffers=2", "CreateClipper",
// "SetHWnd", "SetClipper primary", "GetAttachedSurface caps=0x4",
// "Lock backbuffer", "Unlock backbuffer", "GetDC offscreen",
// "ReleaseDC offscreen", "Blt primary<-offscreen", "Flip", "IsLost primary",
// "Restore primary", "GetPixelFormat offscreen", "GetSurfaceDesc backbuffer",
// "Release clipper" / "Release backbuffer" / "Release primary" /
// "Release offscreen" / "Release ddraw" / "Release ddraw2".
// Calls are recorded, while the harness is on, whether or not they succeed;
// releases the card makes on its own (a chain's buffers, a surface's
// clipper) are not.
const std::vector<std::string> &HarnessDirectDrawCalls();
void HarnessClearDirectDrawCalls();
