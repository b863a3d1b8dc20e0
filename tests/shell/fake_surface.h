// A surface stand-in for what the emulated card never produces: an odd
// address, a pitch beyond 16 bits, a 32-bit render surface. Memory and
// format are the test's; every call it does not model is refused.
#pragma once

#include <string.h>

#include <vector>

#include "platform/ddraw/ddraw.h"

// Describes caller-owned pixels through the DirectDraw surface interface, so drawing code can run
// against any layout. The constructor fixes size and colour masks but leaves the pixel pointer
// null and the pitch 0, so both must be set before anything draws through Lock. Lock and
// GetSurfaceDesc fill their answer from the same fields, so a change to a field shows in the next
// call. Only Lock and Unlock change state, by counting calls; equal counts mean each lock was
// paired.
struct FakeSurface final : IDirectDrawSurface {
    unsigned char *bits = nullptr;  // what Lock reports
    // Bytes per row, not derived from width: 640 pixels at 32 bits need at least 2560. A pitch of
    // 70000 cut to 16 bits would become 4464.
    LONG pitch = 0;
    DWORD width = 0, height = 0;
    DDPIXELFORMAT format = {};
    int locks = 0, unlocks = 0;

    FakeSurface(DWORD w, DWORD h, DWORD bpp, DWORD r, DWORD g, DWORD b) {
        width = w;
        height = h;
        format.dwSize = sizeof format;
        format.dwFlags = DDPF_RGB;
        format.dwRGBBitCount = bpp;
        format.dwRBitMask = r;
        format.dwGBitMask = g;
        format.dwBBitMask = b;
    }
    void Describe(DDSURFACEDESC *desc) {
        // Only the fields flagged here are written; dwSize and the rest keep the caller's values.
        desc->dwFlags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT | DDSD_LPSURFACE;
        desc->dwWidth = width;
        desc->dwHeight = height;
        desc->lPitch = pitch;
        desc->lpSurface = bits;
        desc->ddpfPixelFormat = format;
    }

    HRESULT QueryInterface(REFIID, void **) override { return E_NOINTERFACE; }
    // The count is constant, so Release never destroys the object; its creator controls its
    // lifetime.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT Blt(RECT *, IDirectDrawSurface *, RECT *, DWORD, DDBLTFX *) override { return DDERR_UNSUPPORTED; }
    HRESULT BltFast(DWORD, DWORD, IDirectDrawSurface *, RECT *, DWORD) override { return DDERR_UNSUPPORTED; }
    HRESULT Flip(IDirectDrawSurface *, DWORD) override { return DDERR_UNSUPPORTED; }
    HRESULT GetAttachedSurface(DDSCAPS *, IDirectDrawSurface **) override { return DDERR_UNSUPPORTED; }
    HRESULT GetBltStatus(DWORD) override { return DDERR_UNSUPPORTED; }
    HRESULT GetCaps(DDSCAPS *) override { return DDERR_UNSUPPORTED; }
    HRESULT GetClipper(IDirectDrawClipper **) override { return DDERR_UNSUPPORTED; }
    HRESULT GetDC(HDC *) override { return DDERR_UNSUPPORTED; }
    HRESULT GetFlipStatus(DWORD) override { return DDERR_UNSUPPORTED; }
    HRESULT GetPixelFormat(DDPIXELFORMAT *f) override {
        *f = format;
        return DD_OK;
    }
    HRESULT GetSurfaceDesc(DDSURFACEDESC *desc) override {
        Describe(desc);
        return DD_OK;
    }
    HRESULT IsLost() override { return DD_OK; }
    // The rectangle is ignored: the pointer is to the start of the whole surface, even for a
    // partial lock. A second lock without an unlock also succeeds.
    HRESULT Lock(RECT *, DDSURFACEDESC *desc, DWORD, HANDLE) override {
        ++locks;
        Describe(desc);
        return DD_OK;
    }
    HRESULT ReleaseDC(HDC) override { return DDERR_UNSUPPORTED; }
    HRESULT Restore() override { return DD_OK; }
    HRESULT SetClipper(IDirectDrawClipper *) override { return DDERR_UNSUPPORTED; }
    HRESULT Unlock(void *) override {
        ++unlocks;
        return DD_OK;
    }
};
