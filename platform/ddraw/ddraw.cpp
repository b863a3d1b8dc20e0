// The emulated display card behind DirectDraw: its mode list, video memory,
// cooperative levels and display modes, the DirectDraw object and clippers.
// Surfaces live in surface.cpp.
#include <cstdio>
#include <cstring>

#include "platform/ddraw/card.h"
#include "platform/platform.h"

namespace ddraw {

namespace {

// Used only while customVideoMemory is off, and the desktop's own bytes come out of it. A
// 1920x1080 desktop at 32 bits takes 8294400 bytes, so 67108864 - 8294400 = 58814464 is reported
// as the total.
constexpr DWORD kCardMemory = 64u << 20;

std::string Hex(DWORD value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", unsigned(value));
    return text;
}

// The product is in bits and needs 64-bit arithmetic until it is divided by 8: 16384x8192 at 32
// bits is exactly 2^32 bits, which would wrap to 0 in a DWORD.
DWORD DesktopBytes() {
    const SIZE size = PlatformScreenSize();
    return DWORD(uint64_t(size.cx) * uint64_t(size.cy) * uint64_t(PlatformScreenBitsPerPixel()) / 8);
}

// The free memory before the surfaces' use is taken off. A custom card gives its free figure
// separately from its total; otherwise everything left beside the desktop counts as free.
DWORD BaselineFree() {
    const Card &card = TheCard();
    return card.customVideoMemory ? card.videoFree : ReportedTotalMemory();
}

// The desktop leaves full screen: the window gets its frame back.
void LeaveFullScreen(HWND window) {
    // The window was stored by an earlier SetCooperativeLevel and may have been destroyed since,
    // hence the IsWindow test before it is touched.
    if (window && IsWindow(window) && PlatformIsFullScreen(window)) PlatformSetFullScreen(window, false, 0, 0);
}

// Undoes the display mode but not the cooperative level: levelFlags and levelWindow stay, so
// SetDisplayMode still works after RestoreDisplayMode. Surfaces are lost only if a mode was set,
// while the window gets its frame back in either case.
void BackToDesktop() {
    Card &card = TheCard();
    if (card.modeSet) {
        card.modeSet = false;
        LoseAllSurfaces();  // every surface was made for the old mode
    }
    LeaveFullScreen(card.levelWindow);
}

}  // namespace

// Clears settings, level and mode, but not the count of objects: DirectDraw objects that are still
// alive lower it themselves in ReleaseAs.
void ResetCard() {
    OrphanAllSurfaces();
    Card &card = TheCard();
    card.modes.clear();
    card.customVideoMemory = false;
    card.videoTotal = card.videoFree = 0;
    card.pitchPadding = 0;
    card.desktop555 = false;
    card.levelSet = false;
    card.levelFlags = 0;
    card.levelWindow = nullptr;
    card.modeSet = false;
    card.mode = DisplayMode{};
}

namespace {

bool SameMode(const DisplayMode &a, DWORD width, DWORD height, DWORD bpp) {
    return a.width == width && a.height == height && a.bpp == bpp;
}

// Carries a window handle and no clip list, which is why IsClipListChanged can answer FALSE
// without looking. The count starts at 1 for the caller of CreateClipper, and the private
// destructor leaves Release as the way to destroy it.
class Clipper final : public IDirectDrawClipper {
public:
    HRESULT QueryInterface(REFIID riid, void **object) override {
        return QueryOwnInterface<IDirectDrawClipper>(this, IID_IDirectDrawClipper, riid, object);
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        Record("Release clipper");
        if (refs_ == 0) return 0;
        if (--refs_ > 0) return refs_;
        delete this;
        return 0;
    }
    HRESULT GetHWnd(HWND *window) override { return Tell(window, window_); }
    HRESULT IsClipListChanged(BOOL *changed) override { return Tell(changed, BOOL(FALSE)); }
    HRESULT SetHWnd(DWORD flags, HWND window) override {
        Record("SetHWnd");
        HRESULT hr;
        if (Inject("SetHWnd", &hr)) return hr;
        // A null window is accepted and detaches the clipper; any other handle must name an
        // existing window. On failure the previous window stays.
        if (flags != 0 || (window && !IsWindow(window))) return DDERR_INVALIDPARAMS;
        window_ = window;
        return DD_OK;
    }

private:
    ~Clipper() = default;
    ULONG refs_ = 1;
    HWND window_ = nullptr;
};

class DirectDraw2;

// One DirectDraw object; every one of them drives the same card.
class DirectDraw final : public IDirectDraw {
public:
    DirectDraw() { ++TheCard().objects; }

    HRESULT QueryInterface(REFIID riid, void **object) override;
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override { return ReleaseAs("Release ddraw"); }

    // Drops one reference, and the object deletes itself at zero. The card is shared, so its level
    // and mode are torn down only when the last DirectDraw object goes; until then another object
    // keeps them in force. BackToDesktop must run before levelWindow is cleared, because it needs
    // that window to give the frame back.
    ULONG ReleaseAs(const char *line) {
        Record(line);
        if (refs_ == 0) return 0;
        if (--refs_ > 0) return refs_;
        Card &card = TheCard();
        if (--card.objects == 0) {
            // The last object gone: the desktop comes back and nothing made
            // through it can be drawn any more.
            BackToDesktop();
            // BackToDesktop loses surfaces only when a display mode was set, so in windowed use
            // this call is the one that does it.
            LoseAllSurfaces();
            card.levelSet = false;
            card.levelFlags = 0;
            card.levelWindow = nullptr;
        }
        delete this;
        return 0;
    }

    HRESULT Compact() override { return DD_OK; }

    HRESULT CreateClipper(DWORD flags, IDirectDrawClipper **clipper, void *outer) override {
        Record("CreateClipper");
        HRESULT hr;
        if (Inject("CreateClipper", &hr)) return hr;
        if (!clipper) return DDERR_INVALIDPARAMS;
        *clipper = nullptr;
        // The out pointer is already null here, so a caller with bad arguments gets no stale
        // pointer. A non-null outer asks for COM aggregation, which is refused.
        if (flags != 0 || outer) return DDERR_INVALIDPARAMS;
        *clipper = new Clipper;
        return DD_OK;
    }

    HRESULT CreateSurface(DDSURFACEDESC *desc, IDirectDrawSurface **surface, void *outer) override {
        // The line is built before any argument is checked, so a rejected call is recorded too and
        // desc may still be null. Fields count only when their DDSD flag is set: a plain 640x480
        // off-screen request reads "CreateSurface caps=0x40 640x480".
        std::string line = "CreateSurface caps=" + Hex(desc && (desc->dwFlags & DDSD_CAPS) ? desc->ddsCaps.dwCaps : 0);
        if (desc && (desc->dwFlags & DDSD_WIDTH) && (desc->dwFlags & DDSD_HEIGHT))
            line += " " + std::to_string(desc->dwWidth) + "x" + std::to_string(desc->dwHeight);
        if (desc && (desc->dwFlags & DDSD_BACKBUFFERCOUNT))
            line += " backbuffers=" + std::to_string(desc->dwBackBufferCount);
        Record(line);
        HRESULT hr;
        if (Inject("CreateSurface", &hr)) return hr;
        if (!surface) return DDERR_INVALIDPARAMS;
        *surface = nullptr;
        if (!desc || desc->dwSize != sizeof(DDSURFACEDESC) || outer) return DDERR_INVALIDPARAMS;
        // The namespace qualifier is needed: inside this class the bare name finds this method,
        // not the free function.
        return ddraw::CreateSurface(*desc, surface);
    }

    HRESULT EnumDisplayModes(DWORD flags, DDSURFACEDESC *filter, void *context,
                             LPDDENUMMODESCALLBACK callback) override {
        Record("EnumDisplayModes");
        HRESULT hr;
        if (Inject("EnumDisplayModes", &hr)) return hr;
        if (!callback || (filter && filter->dwSize != sizeof(DDSURFACEDESC))) return DDERR_INVALIDPARAMS;
        // CurrentModes returns its own copy of the list, so a callback that changes the card does
        // not disturb the loop.
        for (const DisplayMode &mode : CurrentModes()) {
            if (filter) {
                if ((filter->dwFlags & DDSD_WIDTH) && filter->dwWidth != mode.width) continue;
                if ((filter->dwFlags & DDSD_HEIGHT) && filter->dwHeight != mode.height) continue;
                // Only the bit count of the filter's pixel format is compared; its masks are
                // ignored.
                if ((filter->dwFlags & DDSD_PIXELFORMAT) && filter->ddpfPixelFormat.dwRGBBitCount != mode.bpp) continue;
            }
            // Built afresh for each mode, so what a callback writes into it does not reach the
            // next one. The pointer is good only during the callback.
            DDSURFACEDESC desc;
            std::memset(&desc, 0, sizeof desc);
            desc.dwSize = sizeof desc;
            desc.dwFlags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT | DDSD_REFRESHRATE;
            desc.dwWidth = mode.width;
            desc.dwHeight = mode.height;
            // Zero stands for a rate not told apart. The DDSD_REFRESHRATE flag is set in both
            // cases, so callers must look at the value.
            desc.dwRefreshRate = (flags & DDEDM_REFRESHRATES) ? 60 : 0;
            Pixels kind;
            // A depth without a known pixel kind is still listed, as plain RGB with zero masks,
            // although SetDisplayMode will refuse it.
            if (PixelsForDepth(mode.bpp, false, &kind))
                DescribePixels(kind, &desc.ddpfPixelFormat);
            else
                desc.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT), desc.ddpfPixelFormat.dwFlags = DDPF_RGB;
            // The depth as the card names it (a 5-5-5 mode says 15).
            desc.ddpfPixelFormat.dwRGBBitCount = mode.bpp;
            // Whole bytes per pixel, then the row rounded up to a multiple of 4. Depth 15 gives
            // (15 + 7) / 8 = 2 bytes; a width of 401 at 24 bits gives 1203, rounded to 1204.
            desc.lPitch = LONG(((uint64_t(mode.width) * ((mode.bpp + 7) / 8)) + 3) & ~uint64_t(3));
            // Cancelling ends the walk early but is not an error: the result is still DD_OK.
            if (callback(&desc, context) == DDENUMRET_CANCEL) break;
        }
        return DD_OK;
    }

    HRESULT FlipToGDISurface() override { return DD_OK; }

    HRESULT GetDisplayMode(DDSURFACEDESC *desc) override {
        // The size is checked before the record is wiped, then written back, so the caller can
        // pass the same record again.
        if (!desc || desc->dwSize != sizeof(DDSURFACEDESC)) return DDERR_INVALIDPARAMS;
        const Display display = CurrentDisplay();
        std::memset(desc, 0, sizeof *desc);
        desc->dwSize = sizeof *desc;
        desc->dwFlags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        desc->dwWidth = DWORD(display.width);
        desc->dwHeight = DWORD(display.height);
        DescribePixels(display.kind, &desc->ddpfPixelFormat);
        return DD_OK;
    }

    HRESULT GetFourCCCodes(DWORD *count, DWORD *) override { return Tell(count, DWORD(0)); }
    HRESULT GetMonitorFrequency(DWORD *hertz) override { return Tell(hertz, DWORD(60)); }

    HRESULT RestoreDisplayMode() override {
        Record("RestoreDisplayMode");
        HRESULT hr;
        if (Inject("RestoreDisplayMode", &hr)) return hr;
        BackToDesktop();
        return DD_OK;
    }

    HRESULT SetCooperativeLevel(HWND window, DWORD flags) override {
        Record("SetCooperativeLevel flags=" + Hex(flags));
        HRESULT hr;
        if (Inject("SetCooperativeLevel", &hr)) return hr;
        const bool normal = flags & DDSCL_NORMAL;
        const bool exclusive = flags & DDSCL_EXCLUSIVE;
        const bool fullScreen = flags & DDSCL_FULLSCREEN;
        // Exactly one of normal and exclusive must be given, and exclusive and full screen only
        // together. So 0x8 and 0x11 pass, while 0x10, 0x9 and 0 fail. Other bits are not checked
        // but are kept in levelFlags.
        if (normal == exclusive || exclusive != fullScreen) return DDERR_INVALIDPARAMS;
        if ((exclusive && !window) || (window && !IsWindow(window))) return DDERR_INVALIDPARAMS;
        Card &card = TheCard();
        const bool wasExclusive = card.levelSet && (card.levelFlags & DDSCL_EXCLUSIVE);
        // Must come before levelWindow is replaced, since it is the old window that has to leave
        // full screen. Going from exclusive to exclusive skips this and keeps the mode and the
        // surfaces.
        if (wasExclusive && !exclusive) BackToDesktop();
        card.levelSet = true;
        card.levelFlags = flags;
        card.levelWindow = window;
        if (exclusive && !PlatformIsFullScreen(window)) {
            // Asked after the new level is stored, so a mode that is still set counts: with
            // 640x480 in force, a new exclusive window gets 640x480, otherwise the desktop's size.
            const Display display = CurrentDisplay();
            PlatformSetFullScreen(window, true, display.width, display.height);
        }
        return DD_OK;
    }

    HRESULT SetDisplayMode(DWORD width, DWORD height, DWORD bpp) override {
        Record("SetDisplayMode " + std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(bpp));
        HRESULT hr;
        if (Inject("SetDisplayMode", &hr)) return hr;
        Card &card = TheCard();
        if (!card.levelSet || !(card.levelFlags & DDSCL_EXCLUSIVE)) return DDERR_NOEXCLUSIVEMODE;
        bool listed = false;
        // Width, height and depth must all match a listed mode exactly; there is no rounding to a
        // near one.
        for (const DisplayMode &mode : CurrentModes()) listed = listed || SameMode(mode, width, height, bpp);
        Pixels kind;
        if (!listed || !PixelsForDepth(bpp, false, &kind)) return DDERR_INVALIDMODE;
        // Setting the mode already in force keeps the surfaces. The first mode set after the
        // desktop loses them, even if its size equals the desktop's.
        if (!card.modeSet || !SameMode(card.mode, width, height, bpp)) LoseAllSurfaces();
        card.modeSet = true;
        card.mode = DisplayMode{width, height, bpp};
        PlatformSetFullScreen(card.levelWindow, true, int(width), int(height));
        return DD_OK;
    }

    HRESULT WaitForVerticalBlank(DWORD, HANDLE) override { return DD_OK; }

    // Not part of IDirectDraw, so it overrides nothing and programs reach it through DirectDraw2.
    // The caps are required and recorded but do not alter the figures: there is one pool for all
    // kinds of surface. Either out pointer may be null.
    HRESULT GetAvailableVidMem(DDSCAPS *caps, DWORD *total, DWORD *free) {
        Record("GetAvailableVidMem caps=" + Hex(caps ? caps->dwCaps : 0));
        HRESULT hr;
        if (Inject("GetAvailableVidMem", &hr)) return hr;
        if (!caps) return DDERR_INVALIDPARAMS;
        if (total) *total = ReportedTotalMemory();
        if (free) *free = ReportedFreeMemory();
        return DD_OK;
    }

private:
    ~DirectDraw() = default;
    ULONG refs_ = 1;
};

// The IDirectDraw2 face of a DirectDraw object: holds a reference on it and
// forwards every call.
class DirectDraw2 final : public IDirectDraw2 {
public:
    explicit DirectDraw2(DirectDraw *dd) : dd_(dd) { dd_->AddRef(); }

    // Answers only for its own interface and passes the rest to the object behind it. IID_IUnknown
    // therefore gives the same pointer from both faces, as COM requires for telling whether two
    // interfaces belong to one object.
    HRESULT QueryInterface(REFIID riid, void **object) override {
        if (IsEqualGUID(riid, IID_IDirectDraw2)) {
            HRESULT hr;
            Record("QueryInterface IDirectDraw2");
            if (Inject("QueryInterface", &hr)) return hr;
            if (!object) return DDERR_INVALIDPARAMS;
            AddRef();
            *object = static_cast<IDirectDraw2 *>(this);
            return DD_OK;
        }
        return dd_->QueryInterface(riid, object);
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        Record("Release ddraw2");
        if (refs_ == 0) return 0;
        if (--refs_ > 0) return refs_;
        {
            // The program made one Release call, so the inner one must not show up as a second
            // line in the record. If it drops the last reference, the card's teardown runs inside
            // this block.
            QuietRecord quiet;
            dd_->Release();
        }
        delete this;
        return 0;
    }

    HRESULT Compact() override { return dd_->Compact(); }
    HRESULT CreateClipper(DWORD f, IDirectDrawClipper **c, void *o) override { return dd_->CreateClipper(f, c, o); }
    HRESULT CreateSurface(DDSURFACEDESC *d, IDirectDrawSurface **s, void *o) override {
        return dd_->CreateSurface(d, s, o);
    }
    HRESULT EnumDisplayModes(DWORD f, DDSURFACEDESC *d, void *c, LPDDENUMMODESCALLBACK cb) override {
        return dd_->EnumDisplayModes(f, d, c, cb);
    }
    HRESULT FlipToGDISurface() override { return dd_->FlipToGDISurface(); }
    HRESULT GetDisplayMode(DDSURFACEDESC *d) override { return dd_->GetDisplayMode(d); }
    HRESULT GetFourCCCodes(DWORD *n, DWORD *c) override { return dd_->GetFourCCCodes(n, c); }
    HRESULT GetMonitorFrequency(DWORD *h) override { return dd_->GetMonitorFrequency(h); }
    HRESULT RestoreDisplayMode() override { return dd_->RestoreDisplayMode(); }
    HRESULT SetCooperativeLevel(HWND w, DWORD f) override { return dd_->SetCooperativeLevel(w, f); }
    // One refresh rate per mode: any rate is the mode's.
    HRESULT SetDisplayMode(DWORD w, DWORD h, DWORD bpp, DWORD, DWORD) override {
        return dd_->SetDisplayMode(w, h, bpp);
    }
    HRESULT WaitForVerticalBlank(DWORD f, HANDLE e) override { return dd_->WaitForVerticalBlank(f, e); }
    HRESULT GetAvailableVidMem(DDSCAPS *caps, DWORD *total, DWORD *free) override {
        return dd_->GetAvailableVidMem(caps, total, free);
    }

private:
    ~DirectDraw2() = default;
    DirectDraw *dd_;
    ULONG refs_ = 1;
};

// Defined outside the class because it creates a DirectDraw2, which must be complete by then.
// IID_IUnknown is answered with the IDirectDraw face.
HRESULT DirectDraw::QueryInterface(REFIID riid, void **object) {
    const bool two = IsEqualGUID(riid, IID_IDirectDraw2);
    const bool one = IsEqualGUID(riid, IID_IDirectDraw) || IsEqualGUID(riid, IID_IUnknown);
    Record(two ? "QueryInterface IDirectDraw2" : one ? "QueryInterface IDirectDraw" : "QueryInterface other");
    HRESULT hr;
    if (Inject("QueryInterface", &hr)) {
        if (object) *object = nullptr;
        return hr;
    }
    if (!object) return DDERR_INVALIDPARAMS;
    *object = nullptr;
    // The new face starts with the caller's reference and takes another on this object, so a count
    // of 1 becomes 2 and the object outlives the caller's own Release. Each such query makes a
    // separate face.
    if (two) {
        *object = static_cast<IDirectDraw2 *>(new DirectDraw2(this));
        return DD_OK;
    }
    if (one) {
        AddRef();
        *object = static_cast<IDirectDraw *>(this);
        return DD_OK;
    }
    return E_NOINTERFACE;
}

}  // namespace

// Built on first use, so it can be called from static initialisers in other files whatever their
// order.
Card &TheCard() {
    static Card card;
    return card;
}

// Silent while the quiet count is above zero, or when the backend has no callback for the calls.
bool Recording() { return TheCard().quiet == 0 && PlatformCurrentBackend().noteDirectDrawCall != nullptr; }

void Record(const std::string &line) {
    if (Recording()) PlatformCurrentBackend().noteDirectDrawCall(line);
}

// Lets the platform make a named call fail. The result is written only when this returns true, so
// callers may leave theirs uninitialised but must return at once on true. The cast through 32 bits
// matters where long has 64: 0x887601C2 is positive there, yet must become a negative HRESULT for
// FAILED to see it.
bool Inject(const char *name, HRESULT *result) {
    long value = 0;
    if (!PlatformCallFails(name, &value)) return false;
    // Results are given as HRESULT bit patterns (0x887601C2 and the like).
    *result = HRESULT(uint32_t(value));
    return true;
}

// An empty list means the defaults, so a card cannot be set up to have no modes by clearing it.
std::vector<DisplayMode> CurrentModes() {
    const Card &card = TheCard();
    return card.modes.empty() ? DefaultDisplayModes() : card.modes;
}

// Lists each size that fits the screen at all four depths, sizes in table order. A 1024x768 screen
// keeps the first eight sizes and so gets 32 modes.
std::vector<DisplayMode> DefaultDisplayModes() {
    static const struct {
        DWORD width, height;
    } sizes[] = {{320, 200},   {320, 240},   {400, 300},   {512, 384},   {640, 400},
                 {640, 480},   {800, 600},   {1024, 768},  {1152, 864},  {1280, 960},
                 {1280, 1024}, {1600, 1200}, {1920, 1080}, {1920, 1200}, {2560, 1440}};
    static const DWORD depths[] = {8, 16, 24, 32};
    const SIZE screen = PlatformScreenSize();
    std::vector<DisplayMode> modes;
    for (const auto &size : sizes) {
        // Skips rather than stops, because heights do not rise steadily: on a 1920x1080 screen
        // 1600x1200 is too tall, but 1920x1080 further on fits.
        if (size.width > DWORD(screen.cx) || size.height > DWORD(screen.cy)) continue;
        for (DWORD bpp : depths) modes.push_back(DisplayMode{size.width, size.height, bpp});
    }
    return modes;
}

DWORD ReportedTotalMemory() {
    const Card &card = TheCard();
    if (card.customVideoMemory) return card.videoTotal;
    const DWORD desktop = DesktopBytes();
    // A desktop larger than the card's memory gives 0 instead of wrapping round to a huge unsigned
    // number.
    return desktop < kCardMemory ? kCardMemory - desktop : 0;
}

DWORD ReportedFreeMemory() {
    const DWORD baseline = BaselineFree();
    const DWORD used = TheCard().videoUsed;
    // Use can exceed the baseline, for example when a custom free figure is set low; that reads as
    // 0 rather than wrapping.
    return baseline > used ? baseline - used : 0;
}

// Gives the set mode only while the level is exclusive and the mode's depth is known. An exclusive
// level with no mode set still reports the desktop, with fullScreen false.
Display CurrentDisplay() {
    const Card &card = TheCard();
    Display display{};
    Pixels kind;
    if (card.levelSet && (card.levelFlags & DDSCL_EXCLUSIVE) && card.modeSet &&
        PixelsForDepth(card.mode.bpp, false, &kind)) {
        display.width = int(card.mode.width);
        display.height = int(card.mode.height);
        display.kind = kind;
        display.fullScreen = true;
        return display;
    }
    const SIZE size = PlatformScreenSize();
    display.width = size.cx;
    display.height = size.cy;
    display.fullScreen = false;
    // The desktop's depth as GDI reports it; a 32-bit X visual counts as 24.
    const int bpp = PlatformScreenBitsPerPixel();
    // Any depth without a known kind also falls back to BGR24, so kind is always set here. The
    // desktop555 setting takes part only for the desktop; lookups for modes pass false.
    if (bpp == 32 || !PixelsForDepth(DWORD(bpp), card.desktop555, &kind)) kind = Pixels::BGR24;
    display.kind = kind;
    return display;
}

}  // namespace ddraw

using namespace ddraw;

extern "C" HRESULT DirectDrawCreate(GUID *driver, IDirectDraw **dd, void *outer) {
    PlatformAddResetHook(&ResetCard);
    Record("DirectDrawCreate");
    HRESULT hr;
    // Cleared before the injected failure is looked up, so a failed call leaves null and not an
    // old pointer.
    if (dd) *dd = nullptr;
    if (Inject("DirectDrawCreate", &hr)) return hr;
    // Only the default display exists, and objects cannot be aggregated.
    if (!dd || driver || outer) return DDERR_INVALIDPARAMS;
    *dd = new DirectDraw;
    return DD_OK;
}

void PlatformRegisterDirectDraw() {
    PlatformAddResetHook(&ResetCard);
    // The table holds a generic procedure pointer; callers must cast it back to LPDIRECTDRAWCREATE
    // before calling it.
    PlatformRegisterBuiltinProc("DDraw.dll", "DirectDrawCreate", reinterpret_cast<FARPROC>(&DirectDrawCreate));
}

void PlatformDirectDrawPump() { RefreshPrimary(); }

namespace {
// Also registered as soon as this file is part of the program, so that
// LoadLibraryA("DDraw.dll") works even before the platform's start-up ran.
// (The table of built-in procedures is a function-local static: safe here.)
[[maybe_unused]] const bool kRegistered = (PlatformRegisterDirectDraw(), true);
}  // namespace
