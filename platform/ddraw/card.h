// Inside the emulated display card: what the DirectDraw object
// (ddraw.cpp) and the surfaces (surface.cpp) share.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/ddraw/ddraw.h"
#include "platform/ddraw/pixelformat.h"

namespace ddraw {

class Surface;

// One display mode of the card's list.
struct DisplayMode {
    DWORD width;
    DWORD height;
    DWORD bpp;  // 8, 15, 16, 24, 32 make surfaces; other depths are only listed
};

// The one display card of the machine.
struct Card {
    // what tests may set (platform/harness/ddraw.h)
    std::vector<DisplayMode> modes;  // empty: the default list
    bool customVideoMemory = false;
    DWORD videoTotal = 0;
    DWORD videoFree = 0;
    int pitchPadding = 0;
    bool desktop555 = false;

    // the cooperating program
    int objects = 0;  // live DirectDraw objects
    bool levelSet = false;
    DWORD levelFlags = 0;
    HWND levelWindow = nullptr;
    bool modeSet = false;
    DisplayMode mode{};

    // surfaces
    Surface *primary = nullptr;    // the one primary (front of a chain)
    std::set<Surface *> surfaces;  // every live surface
    DWORD videoUsed = 0;

    int quiet = 0;  // > 0: calls are not recorded
};
Card &TheCard();

// Whether a call made now goes into the call record: only tests read it,
// so nothing is kept (or built) unless the backend keeps one
// (noteDirectDrawCall).
bool Recording();
// One line in the call record.
void Record(const std::string &line);
// Releases the card makes on its own (a chain letting go of its buffers, a
// surface of its clipper) are not calls of the program: keep them out.
struct QuietRecord {
    QuietRecord() { ++TheCard().quiet; }
    ~QuietRecord() { --TheCard().quiet; }
};
// The failure injection for a DirectDraw call (PlatformCallFails).
bool Inject(const char *name, HRESULT *result);

// A getter's answer: value into *out, or DDERR_INVALIDPARAMS for no out.
template <class T>
HRESULT Tell(T *out, T value) {
    if (!out) return DDERR_INVALIDPARAMS;
    *out = value;
    return DD_OK;
}

// QueryInterface of an object that answers to one interface and IUnknown.
template <class Interface>
HRESULT QueryOwnInterface(Interface *self, REFIID own, REFIID riid, void **object) {
    HRESULT hr;
    if (Inject("QueryInterface", &hr)) return hr;
    if (!object) return DDERR_INVALIDPARAMS;
    if (IsEqualGUID(riid, own) || IsEqualGUID(riid, IID_IUnknown)) {
        self->AddRef();
        *object = self;
        return DD_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

std::vector<DisplayMode> CurrentModes();
// The card's own list for the current screen: 320x200 up to the screen's
// size, each size at 8, 16, 24 and 32 bits; sizes ascending, then depths.
std::vector<DisplayMode> DefaultDisplayModes();
// Back to the card as it came: the default modes and memory, no level, no
// mode; live surfaces stay valid objects but leave the card.
DWORD ReportedTotalMemory();
DWORD ReportedFreeMemory();

// What a primary surface created now would be.
struct Display {
    int width;
    int height;
    Pixels kind;
    bool fullScreen;  // exclusive level with a display mode set
};
Display CurrentDisplay();

// Surfaces (surface.cpp).
HRESULT CreateSurface(const DDSURFACEDESC &desc, IDirectDrawSurface **out);
void LoseAllSurfaces();
// Shows a single-buffered full-screen primary again (the message pump).
void RefreshPrimary();
void ResetCard();
// Live surfaces stay valid objects but leave the card (lost, no memory
// accounted, no primary).
void OrphanAllSurfaces();

}  // namespace ddraw
