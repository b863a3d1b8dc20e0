// The subset of DirectDraw that Kelmar calls, with DirectDraw's names and
// values. Our own declarations: the interfaces are implemented by an emulated
// display card over memory surfaces (platform/ddraw/), shown through Qt.
//
// The interfaces are C++ structs with pure virtual methods in the COM vtable
// order, so code written against DirectDraw calls them as it always did
// (lpDD->CreateSurface(&desc, &surface, NULL)). Methods the program does not
// need exist in their place and answer DDERR_UNSUPPORTED (DDRAW_UNSUPPORTED).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/win32/win32.h"

// --- COM basics ------------------------------------------------------------
typedef uint32_t ULONG;
typedef void *HANDLE;

#ifndef GUID_DEFINED
#define GUID_DEFINED
struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
#endif
typedef const GUID &REFIID;

inline bool IsEqualGUID(const GUID &a, const GUID &b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i]) return false;
    return true;
}

struct IUnknown {
    virtual HRESULT QueryInterface(REFIID riid, void **object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;  // objects die through Release, never delete
};

inline constexpr GUID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr GUID IID_IDirectDraw = {0x6C14DB80, 0xA733, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
inline constexpr GUID IID_IDirectDraw2 = {0xB3A6F3E0, 0x2B43, 0x11CF, {0xA2, 0xDE, 0x00, 0xAA, 0x00, 0xB9, 0x33, 0x56}};
inline constexpr GUID IID_IDirectDrawSurface = {
    0x6C14DB81, 0xA733, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
inline constexpr GUID IID_IDirectDrawClipper = {
    0x6C14DB85, 0xA733, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};

// --- result codes ------------------------------------------------------------
#define MAKE_DDHRESULT(code) ((HRESULT)(0x88760000u | (code)))

#define DD_OK ((HRESULT)0)
#define S_OK ((HRESULT)0)
#define E_NOTIMPL ((HRESULT)0x80004001u)
#define E_NOINTERFACE ((HRESULT)0x80004002u)
#define E_POINTER ((HRESULT)0x80004003u)
#define E_FAIL ((HRESULT)0x80004005u)
#define E_OUTOFMEMORY ((HRESULT)0x8007000Eu)
#define E_INVALIDARG ((HRESULT)0x80070057u)

#define DDERR_GENERIC E_FAIL
#define DDERR_UNSUPPORTED E_NOTIMPL
#define DDERR_INVALIDPARAMS E_INVALIDARG
#define DDERR_OUTOFMEMORY E_OUTOFMEMORY
#define DDERR_NOINTERFACE E_NOINTERFACE
#define DDERR_INCOMPATIBLEPRIMARY MAKE_DDHRESULT(95)
#define DDERR_INVALIDCAPS MAKE_DDHRESULT(100)
#define DDERR_INVALIDMODE MAKE_DDHRESULT(120)
#define DDERR_INVALIDOBJECT MAKE_DDHRESULT(130)
#define DDERR_INVALIDPIXELFORMAT MAKE_DDHRESULT(145)
#define DDERR_INVALIDRECT MAKE_DDHRESULT(150)
#define DDERR_NOCLIPPERATTACHED MAKE_DDHRESULT(205)
#define DDERR_NOCOOPERATIVELEVELSET MAKE_DDHRESULT(212)
#define DDERR_NOEXCLUSIVEMODE MAKE_DDHRESULT(225)
#define DDERR_NOTFOUND MAKE_DDHRESULT(255)
#define DDERR_OUTOFVIDEOMEMORY MAKE_DDHRESULT(380)
#define DDERR_SURFACEBUSY MAKE_DDHRESULT(430)
#define DDERR_SURFACELOST MAKE_DDHRESULT(450)
#define DDERR_WASSTILLDRAWING MAKE_DDHRESULT(540)
#define DDERR_PRIMARYSURFACEALREADYEXISTS MAKE_DDHRESULT(564)
#define DDERR_NOHWND MAKE_DDHRESULT(569)
#define DDERR_HWNDALREADYSET MAKE_DDHRESULT(571)
#define DDERR_CANTCREATEDC MAKE_DDHRESULT(577)
#define DDERR_NOTFLIPPABLE MAKE_DDHRESULT(582)
#define DDERR_NOTLOCKED MAKE_DDHRESULT(584)
#define DDERR_NODC MAKE_DDHRESULT(586)
#define DDERR_WRONGMODE MAKE_DDHRESULT(587)
#define DDERR_DCALREADYCREATED MAKE_DDHRESULT(620)

#define FAILED(hr) (((HRESULT)(hr)) < 0)
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)

// --- records -----------------------------------------------------------------
struct DDCOLORKEY {
    DWORD dwColorSpaceLowValue;
    DWORD dwColorSpaceHighValue;
};

struct DDSCAPS {
    DWORD dwCaps;
};

struct DDPIXELFORMAT {
    DWORD dwSize;   // sizeof(DDPIXELFORMAT), 32
    DWORD dwFlags;  // DDPF_*
    DWORD dwFourCC;
    union {
        DWORD dwRGBBitCount;
        DWORD dwYUVBitCount;
        DWORD dwZBufferBitDepth;
        DWORD dwAlphaBitDepth;
    };
    union {
        DWORD dwRBitMask;
        DWORD dwYBitMask;
    };
    union {
        DWORD dwGBitMask;
        DWORD dwUBitMask;
    };
    union {
        DWORD dwBBitMask;
        DWORD dwVBitMask;
    };
    union {
        DWORD dwRGBAlphaBitMask;
        DWORD dwYUVAlphaBitMask;
    };
};
static_assert(sizeof(DDPIXELFORMAT) == 32, "DDPIXELFORMAT is 32 bytes");

// 108 bytes with 32-bit pointers; here lpSurface is 8 bytes and aligned, so
// the record is larger. Callers set dwSize = sizeof(DDSURFACEDESC), which
// every call that takes one checks.
struct DDSURFACEDESC {
    DWORD dwSize;
    DWORD dwFlags;  // DDSD_*: which fields are valid
    DWORD dwHeight;
    DWORD dwWidth;
    union {
        LONG lPitch;  // bytes from one row to the next
        DWORD dwLinearSize;
    };
    DWORD dwBackBufferCount;
    union {
        DWORD dwMipMapCount;
        DWORD dwZBufferBitDepth;
        DWORD dwRefreshRate;
    };
    DWORD dwAlphaBitDepth;
    DWORD dwReserved;
    LPVOID lpSurface;
    DDCOLORKEY ddckCKDestOverlay;
    DDCOLORKEY ddckCKDestBlt;
    DDCOLORKEY ddckCKSrcOverlay;
    DDCOLORKEY ddckCKSrcBlt;
    DDPIXELFORMAT ddpfPixelFormat;
    DDSCAPS ddsCaps;
};
static_assert(offsetof(DDSURFACEDESC, lpSurface) % sizeof(void *) == 0, "lpSurface aligned");

struct IDirectDrawSurface;

struct DDBLTFX {
    DWORD dwSize;  // sizeof(DDBLTFX)
    DWORD dwDDFX;
    DWORD dwROP;
    DWORD dwDDROP;
    DWORD dwRotationAngle;
    DWORD dwZBufferOpCode;
    DWORD dwZBufferLow;
    DWORD dwZBufferHigh;
    DWORD dwZBufferBaseDest;
    DWORD dwZDestConstBitDepth;
    union {
        DWORD dwZDestConst;
        IDirectDrawSurface *lpDDSZBufferDest;
    };
    DWORD dwZSrcConstBitDepth;
    union {
        DWORD dwZSrcConst;
        IDirectDrawSurface *lpDDSZBufferSrc;
    };
    DWORD dwAlphaEdgeBlendBitDepth;
    DWORD dwAlphaEdgeBlend;
    DWORD dwReserved;
    DWORD dwAlphaDestConstBitDepth;
    union {
        DWORD dwAlphaDestConst;
        IDirectDrawSurface *lpDDSAlphaDest;
    };
    DWORD dwAlphaSrcConstBitDepth;
    union {
        DWORD dwAlphaSrcConst;
        IDirectDrawSurface *lpDDSAlphaSrc;
    };
    union {
        DWORD dwFillColor;  // DDBLT_COLORFILL: a pixel value in the destination's format
        DWORD dwFillDepth;
        DWORD dwFillPixel;
        IDirectDrawSurface *lpDDSPattern;
    };
    DDCOLORKEY ddckDestColorkey;
    DDCOLORKEY ddckSrcColorkey;
};

struct PALETTEENTRY {
    BYTE peRed;
    BYTE peGreen;
    BYTE peBlue;
    BYTE peFlags;
};

// Records of calls we do not implement; only pointers to them are passed.
struct DDCAPS;
struct DDBLTBATCH;
struct DDOVERLAYFX;
struct RGNDATA;
struct IDirectDrawPalette;

// --- flags -----------------------------------------------------------------
// DDSURFACEDESC.dwFlags
#define DDSD_CAPS 0x00000001u
#define DDSD_HEIGHT 0x00000002u
#define DDSD_WIDTH 0x00000004u
#define DDSD_PITCH 0x00000008u
#define DDSD_BACKBUFFERCOUNT 0x00000020u
#define DDSD_ZBUFFERBITDEPTH 0x00000040u
#define DDSD_ALPHABITDEPTH 0x00000080u
#define DDSD_LPSURFACE 0x00000800u
#define DDSD_PIXELFORMAT 0x00001000u
#define DDSD_CKDESTOVERLAY 0x00002000u
#define DDSD_CKDESTBLT 0x00004000u
#define DDSD_CKSRCOVERLAY 0x00008000u
#define DDSD_CKSRCBLT 0x00010000u
#define DDSD_MIPMAPCOUNT 0x00020000u
#define DDSD_REFRESHRATE 0x00040000u

// DDSCAPS.dwCaps
#define DDSCAPS_ALPHA 0x00000002u
#define DDSCAPS_BACKBUFFER 0x00000004u
#define DDSCAPS_COMPLEX 0x00000008u
#define DDSCAPS_FLIP 0x00000010u
#define DDSCAPS_FRONTBUFFER 0x00000020u
#define DDSCAPS_OFFSCREENPLAIN 0x00000040u
#define DDSCAPS_OVERLAY 0x00000080u
#define DDSCAPS_PALETTE 0x00000100u
#define DDSCAPS_PRIMARYSURFACE 0x00000200u
#define DDSCAPS_SYSTEMMEMORY 0x00000800u
#define DDSCAPS_TEXTURE 0x00001000u
#define DDSCAPS_3DDEVICE 0x00002000u
#define DDSCAPS_VIDEOMEMORY 0x00004000u
#define DDSCAPS_VISIBLE 0x00008000u
#define DDSCAPS_ZBUFFER 0x00020000u
#define DDSCAPS_OWNDC 0x00040000u
#define DDSCAPS_LOCALVIDMEM 0x10000000u

// DDPIXELFORMAT.dwFlags
#define DDPF_ALPHAPIXELS 0x00000001u
#define DDPF_FOURCC 0x00000004u
#define DDPF_PALETTEINDEXED8 0x00000020u
#define DDPF_RGB 0x00000040u

// SetCooperativeLevel
#define DDSCL_FULLSCREEN 0x00000001u
#define DDSCL_ALLOWREBOOT 0x00000002u
#define DDSCL_NOWINDOWCHANGES 0x00000004u
#define DDSCL_NORMAL 0x00000008u
#define DDSCL_EXCLUSIVE 0x00000010u
#define DDSCL_ALLOWMODEX 0x00000040u

// Lock
#define DDLOCK_SURFACEMEMORYPTR 0x00000000u
#define DDLOCK_WAIT 0x00000001u
#define DDLOCK_READONLY 0x00000010u
#define DDLOCK_WRITEONLY 0x00000020u

// Blt / BltFast
#define DDBLT_ASYNC 0x00000200u
#define DDBLT_COLORFILL 0x00000400u
#define DDBLT_WAIT 0x01000000u
#define DDBLTFAST_NOCOLORKEY 0x00000000u
#define DDBLTFAST_WAIT 0x00000010u

// Flip
#define DDFLIP_WAIT 0x00000001u

// EnumDisplayModes
#define DDEDM_REFRESHRATES 0x00000001u
#define DDENUMRET_CANCEL 0
#define DDENUMRET_OK 1

// --- interfaces --------------------------------------------------------------
// Methods the program never calls keep their place in the vtable and answer
// DDERR_UNSUPPORTED in every implementation; this is their one body.
#define DDRAW_UNSUPPORTED \
    { return DDERR_UNSUPPORTED; }
struct IDirectDraw;
struct IDirectDrawClipper;
typedef HRESULT (*LPDDENUMMODESCALLBACK)(DDSURFACEDESC *desc, void *context);
typedef HRESULT (*LPDDENUMSURFACESCALLBACK)(IDirectDrawSurface *surface, DDSURFACEDESC *desc, void *context);

struct IDirectDrawClipper : IUnknown {
    virtual HRESULT GetClipList(RECT *, RGNDATA *, DWORD *) DDRAW_UNSUPPORTED;
    virtual HRESULT GetHWnd(HWND *window) = 0;
    virtual HRESULT Initialize(IDirectDraw *, DWORD) DDRAW_UNSUPPORTED;
    virtual HRESULT IsClipListChanged(BOOL *changed) = 0;
    virtual HRESULT SetClipList(RGNDATA *, DWORD) DDRAW_UNSUPPORTED;
    // Blts to a surface carrying this clipper land in `window`.
    virtual HRESULT SetHWnd(DWORD flags, HWND window) = 0;

protected:
    ~IDirectDrawClipper() = default;
};

struct IDirectDrawSurface : IUnknown {
    virtual HRESULT AddAttachedSurface(IDirectDrawSurface *) DDRAW_UNSUPPORTED;
    virtual HRESULT AddOverlayDirtyRect(RECT *) DDRAW_UNSUPPORTED;
    // Copies (scaling and converting formats) srcRect of src into dst of
    // this surface; null rectangles mean whole surfaces.
    virtual HRESULT Blt(RECT *dst, IDirectDrawSurface *src, RECT *srcRect, DWORD flags, DDBLTFX *fx) = 0;
    virtual HRESULT BltBatch(DDBLTBATCH *, DWORD, DWORD) DDRAW_UNSUPPORTED;
    virtual HRESULT BltFast(DWORD x, DWORD y, IDirectDrawSurface *src, RECT *srcRect, DWORD flags) = 0;
    virtual HRESULT DeleteAttachedSurface(DWORD, IDirectDrawSurface *) DDRAW_UNSUPPORTED;
    virtual HRESULT EnumAttachedSurfaces(void *, LPDDENUMSURFACESCALLBACK) DDRAW_UNSUPPORTED;
    virtual HRESULT EnumOverlayZOrders(DWORD, void *, LPDDENUMSURFACESCALLBACK) DDRAW_UNSUPPORTED;
    // On the front of a flipping chain: the next buffer becomes visible.
    virtual HRESULT Flip(IDirectDrawSurface *target, DWORD flags) = 0;
    // DDSCAPS_BACKBUFFER on a flipping primary gives its back buffer (AddRef'd).
    virtual HRESULT GetAttachedSurface(DDSCAPS *caps, IDirectDrawSurface **surface) = 0;
    virtual HRESULT GetBltStatus(DWORD flags) = 0;
    virtual HRESULT GetCaps(DDSCAPS *caps) = 0;
    virtual HRESULT GetClipper(IDirectDrawClipper **clipper) = 0;
    virtual HRESULT GetColorKey(DWORD, DDCOLORKEY *) DDRAW_UNSUPPORTED;
    // A GDI device context over the surface memory, until ReleaseDC.
    virtual HRESULT GetDC(HDC *dc) = 0;
    virtual HRESULT GetFlipStatus(DWORD flags) = 0;
    virtual HRESULT GetOverlayPosition(LONG *, LONG *) DDRAW_UNSUPPORTED;
    virtual HRESULT GetPalette(IDirectDrawPalette **) DDRAW_UNSUPPORTED;
    virtual HRESULT GetPixelFormat(DDPIXELFORMAT *format) = 0;
    virtual HRESULT GetSurfaceDesc(DDSURFACEDESC *desc) = 0;
    virtual HRESULT Initialize(IDirectDraw *, DDSURFACEDESC *) DDRAW_UNSUPPORTED;
    // DD_OK, or DDERR_SURFACELOST until Restore.
    virtual HRESULT IsLost() = 0;
    // Fills desc with size, pitch, format and lpSurface (the whole surface,
    // or the first pixel of rect).
    virtual HRESULT Lock(RECT *rect, DDSURFACEDESC *desc, DWORD flags, HANDLE event) = 0;
    virtual HRESULT ReleaseDC(HDC dc) = 0;
    virtual HRESULT Restore() = 0;
    virtual HRESULT SetClipper(IDirectDrawClipper *clipper) = 0;
    virtual HRESULT SetColorKey(DWORD, DDCOLORKEY *) DDRAW_UNSUPPORTED;
    virtual HRESULT SetOverlayPosition(LONG, LONG) DDRAW_UNSUPPORTED;
    virtual HRESULT SetPalette(IDirectDrawPalette *) DDRAW_UNSUPPORTED;
    virtual HRESULT Unlock(void *bits) = 0;
    virtual HRESULT UpdateOverlay(RECT *, IDirectDrawSurface *, RECT *, DWORD, DDOVERLAYFX *) DDRAW_UNSUPPORTED;
    virtual HRESULT UpdateOverlayDisplay(DWORD) DDRAW_UNSUPPORTED;
    virtual HRESULT UpdateOverlayZOrder(DWORD, IDirectDrawSurface *) DDRAW_UNSUPPORTED;

protected:
    ~IDirectDrawSurface() = default;
};

struct IDirectDraw : IUnknown {
    virtual HRESULT Compact() = 0;
    virtual HRESULT CreateClipper(DWORD flags, IDirectDrawClipper **clipper, void *outer) = 0;
    virtual HRESULT CreatePalette(DWORD, PALETTEENTRY *, IDirectDrawPalette **, void *) DDRAW_UNSUPPORTED;
    virtual HRESULT CreateSurface(DDSURFACEDESC *desc, IDirectDrawSurface **surface, void *outer) = 0;
    virtual HRESULT DuplicateSurface(IDirectDrawSurface *, IDirectDrawSurface **) DDRAW_UNSUPPORTED;
    // Calls back once per mode (flags 0: refresh rates not told apart); desc,
    // when given, filters by its DDSD_WIDTH/HEIGHT/PIXELFORMAT fields.
    virtual HRESULT EnumDisplayModes(DWORD flags, DDSURFACEDESC *desc, void *context,
                                     LPDDENUMMODESCALLBACK callback) = 0;
    virtual HRESULT EnumSurfaces(DWORD, DDSURFACEDESC *, void *, LPDDENUMSURFACESCALLBACK) DDRAW_UNSUPPORTED;
    virtual HRESULT FlipToGDISurface() = 0;
    virtual HRESULT GetCaps(DDCAPS *, DDCAPS *) DDRAW_UNSUPPORTED;
    virtual HRESULT GetDisplayMode(DDSURFACEDESC *desc) = 0;
    virtual HRESULT GetFourCCCodes(DWORD *count, DWORD *codes) = 0;
    virtual HRESULT GetGDISurface(IDirectDrawSurface **) DDRAW_UNSUPPORTED;
    virtual HRESULT GetMonitorFrequency(DWORD *hertz) = 0;
    virtual HRESULT GetScanLine(DWORD *) DDRAW_UNSUPPORTED;
    virtual HRESULT GetVerticalBlankStatus(BOOL *) DDRAW_UNSUPPORTED;
    virtual HRESULT Initialize(GUID *) DDRAW_UNSUPPORTED;
    // Back to the desktop; harmless when no mode was set.
    virtual HRESULT RestoreDisplayMode() = 0;
    // DDSCL_NORMAL (window) or DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN.
    virtual HRESULT SetCooperativeLevel(HWND window, DWORD flags) = 0;
    // Needs the exclusive level; the window then covers the screen.
    virtual HRESULT SetDisplayMode(DWORD width, DWORD height, DWORD bpp) = 0;
    virtual HRESULT WaitForVerticalBlank(DWORD flags, HANDLE event) = 0;

protected:
    ~IDirectDraw() = default;
};

struct IDirectDraw2 : IUnknown {
    virtual HRESULT Compact() = 0;
    virtual HRESULT CreateClipper(DWORD flags, IDirectDrawClipper **clipper, void *outer) = 0;
    virtual HRESULT CreatePalette(DWORD, PALETTEENTRY *, IDirectDrawPalette **, void *) DDRAW_UNSUPPORTED;
    virtual HRESULT CreateSurface(DDSURFACEDESC *desc, IDirectDrawSurface **surface, void *outer) = 0;
    virtual HRESULT DuplicateSurface(IDirectDrawSurface *, IDirectDrawSurface **) DDRAW_UNSUPPORTED;
    virtual HRESULT EnumDisplayModes(DWORD flags, DDSURFACEDESC *desc, void *context,
                                     LPDDENUMMODESCALLBACK callback) = 0;
    virtual HRESULT EnumSurfaces(DWORD, DDSURFACEDESC *, void *, LPDDENUMSURFACESCALLBACK) DDRAW_UNSUPPORTED;
    virtual HRESULT FlipToGDISurface() = 0;
    virtual HRESULT GetCaps(DDCAPS *, DDCAPS *) DDRAW_UNSUPPORTED;
    virtual HRESULT GetDisplayMode(DDSURFACEDESC *desc) = 0;
    virtual HRESULT GetFourCCCodes(DWORD *count, DWORD *codes) = 0;
    virtual HRESULT GetGDISurface(IDirectDrawSurface **) DDRAW_UNSUPPORTED;
    virtual HRESULT GetMonitorFrequency(DWORD *hertz) = 0;
    virtual HRESULT GetScanLine(DWORD *) DDRAW_UNSUPPORTED;
    virtual HRESULT GetVerticalBlankStatus(BOOL *) DDRAW_UNSUPPORTED;
    virtual HRESULT Initialize(GUID *) DDRAW_UNSUPPORTED;
    virtual HRESULT RestoreDisplayMode() = 0;
    virtual HRESULT SetCooperativeLevel(HWND window, DWORD flags) = 0;
    virtual HRESULT SetDisplayMode(DWORD width, DWORD height, DWORD bpp, DWORD refreshRate, DWORD flags) = 0;
    virtual HRESULT WaitForVerticalBlank(DWORD flags, HANDLE event) = 0;
    // Bytes of emulated video memory for surfaces of these caps.
    virtual HRESULT GetAvailableVidMem(DDSCAPS *caps, DWORD *total, DWORD *free) = 0;

protected:
    ~IDirectDraw2() = default;
};

typedef IDirectDraw *LPDIRECTDRAW;
typedef IDirectDraw2 *LPDIRECTDRAW2;
typedef IDirectDrawSurface *LPDIRECTDRAWSURFACE;
typedef IDirectDrawClipper *LPDIRECTDRAWCLIPPER;

// The entry point of "DDraw.dll". Programs reach it through
// LoadLibraryA("DDraw.dll") and GetProcAddress(h, "DirectDrawCreate").
// driver must be null (the default display); outer must be null.
extern "C" HRESULT DirectDrawCreate(GUID *driver, IDirectDraw **dd, void *outer);
typedef HRESULT (*LPDIRECTDRAWCREATE)(GUID *driver, IDirectDraw **dd, void *outer);

// Puts DirectDrawCreate into the platform's table of built-in procedures
// (module "DDraw.dll"). Called by the platform's start-up and by tests.
void PlatformRegisterDirectDraw();
// For the platform's message pump, before it paints: shows a single-buffered
// full-screen primary again, so that what was drawn through its address
// after the last Unlock reaches the screen.
void PlatformDirectDrawPump();
