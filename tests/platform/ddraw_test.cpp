// The emulated display card behind DirectDraw, driven through the harness:
// real surface memory, real GDI drawing into it and the picture the window
// would show.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/ddraw/ddraw.h"
#include "platform/harness/ddraw.h"
#include "platform/harness/harness.h"
#include "platform/harness/picture.h"
#include "platform/win32/win32.h"

namespace {

LRESULT TestWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// Makes a visible window with a caption, so its client area does not start at the window's own
// corner. Tests that blit to the primary in window mode therefore go through ClientOrigin. Each
// test makes a new window, while the class may remain registered from an earlier test, which is
// why the result of RegisterClassA is ignored.
HWND MakeWindow() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = TestWindowProc;
    wc.lpszClassName = "KelmarDDrawTest";
    RegisterClassA(&wc);  // 0 when it exists already
    HWND hwnd = CreateWindowExA(0, "KelmarDDrawTest", "DirectDraw test", WS_POPUP | WS_CAPTION | WS_SYSMENU, 100, 80,
                                660, 520, nullptr, nullptr, nullptr, nullptr);
    ShowWindow(hwnd, SW_SHOW);
    return hwnd;
}

// Gives a zeroed description with dwSize already filled in. The calls under test check dwSize
// before they use the record, so a test that wants a refusal overwrites this one field afterwards.
DDSURFACEDESC Desc() {
    DDSURFACEDESC desc;
    std::memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof desc;
    return desc;
}

// Pixel layouts by name, with their masks and a red pixel's bytes.
struct Layout {
    const char *name;
    DWORD bits;
    DWORD r, g, b;
    // A 32-bit pixel has only three bytes here although it takes four in memory. The fourth
    // carries no colour, so tests cut what they read down to the length of this vector before they
    // compare.
    std::vector<BYTE> red;  // bytes of pure red in memory order
};
// The bytes are the red mask in little-endian order. 0x7C00 is stored as 00 7C, 0xF800 as 00 F8,
// and 0xFF0000 as 00 00 FF, so blue comes first in the 24-bit and 32-bit layouts.
const Layout k555{"5-5-5", 16, 0x7C00, 0x03E0, 0x001F, {0x00, 0x7C}};
const Layout k565{"5-6-5", 16, 0xF800, 0x07E0, 0x001F, {0x00, 0xF8}};
const Layout k24{"24-bit", 24, 0xFF0000, 0xFF00, 0xFF, {0x00, 0x00, 0xFF}};
const Layout k32{"32-bit", 32, 0xFF0000, 0xFF00, 0xFF, {0x00, 0x00, 0xFF}};

// Turns a Layout into the record that Offscreen passes to CreateSurface. It always sets DDPF_RGB,
// so an 8-bit palette format cannot be made with it and the tests build that one by hand.
DDPIXELFORMAT FormatOf(const Layout &layout) {
    DDPIXELFORMAT f;
    std::memset(&f, 0, sizeof f);
    f.dwSize = sizeof f;
    f.dwFlags = DDPF_RGB;
    f.dwRGBBitCount = layout.bits;
    f.dwRBitMask = layout.r;
    f.dwGBitMask = layout.g;
    f.dwBBitMask = layout.b;
    return f;
}

// Gives each test a fresh window and DirectDraw object, plus helpers to make, fill and read
// surfaces. No cooperative level is set yet, so a test calls WindowMode or FullScreen before it
// makes a surface. Tests release every surface they make. A test that gives up the last reference
// to dd must also set dd to null, or TearDown would release it a second time.
class DDrawTest : public ::testing::Test {
protected:
    // The object is obtained as a program would do it, by loading the library by name and looking
    // up the entry point, so that path is tested as well. The 1280x1024 desktop at 16 bits is the
    // one later tests expect to get back. If an ASSERT stops this method, googletest skips the
    // test body but still runs TearDown, hence the null checks there.
    void SetUp() override {
        HarnessEnable(true);
        HarnessSetScreen(1280, 1024, 16);
        PlatformRegisterDirectDraw();
        window = MakeWindow();
        ASSERT_TRUE(window);
        HMODULE lib = LoadLibraryA("DDraw.dll");
        ASSERT_TRUE(lib);
        auto create = reinterpret_cast<LPDIRECTDRAWCREATE>(GetProcAddress(lib, "DirectDrawCreate"));
        ASSERT_TRUE(create);
        ASSERT_EQ(DD_OK, create(nullptr, &dd, nullptr));
        ASSERT_TRUE(dd);
    }

    // The live surface and video memory counts are read after dd is released and before the
    // harness is reset, so a leak is reported by the test that caused it.
    void TearDown() override {
        if (dd) dd->Release();
        // Every test lets go of what it made: nothing may be left behind.
        EXPECT_EQ(0, HarnessLiveSurfaces());
        EXPECT_EQ(0u, HarnessVideoMemoryUsed());
        if (window && IsWindow(window)) DestroyWindow(window);
        HarnessReset();
    }

    void WindowMode() { ASSERT_EQ(DD_OK, dd->SetCooperativeLevel(window, DDSCL_NORMAL)); }

    // The order matters: without the exclusive level SetDisplayMode answers DDERR_NOEXCLUSIVEMODE.
    // The mode also has to be in the card's list, so tests with a list of their own set it before
    // they call this.
    void FullScreen(DWORD w, DWORD h, DWORD bpp) {
        ASSERT_EQ(DD_OK, dd->SetCooperativeLevel(window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN));
        ASSERT_EQ(DD_OK, dd->SetDisplayMode(w, h, bpp));
    }

    // Returns the raw result so that tests can check refusals as well as success. Without a format
    // the surface takes the layout of the desktop or of the current mode. On success the caller
    // owns one reference.
    HRESULT Offscreen(int w, int h, IDirectDrawSurface **s, DWORD caps = DDSCAPS_OFFSCREENPLAIN,
                      const DDPIXELFORMAT *format = nullptr) {
        DDSURFACEDESC desc = Desc();
        desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
        desc.dwWidth = DWORD(w);
        desc.dwHeight = DWORD(h);
        desc.ddsCaps.dwCaps = caps;
        if (format) {
            desc.dwFlags |= DDSD_PIXELFORMAT;
            desc.ddpfPixelFormat = *format;
        }
        return dd->CreateSurface(&desc, s, nullptr);
    }

    // Gives no width or height, because a primary takes its size from the desktop or the mode.
    // With zero back buffers it is a single surface. With n it is a flipping chain of n + 1
    // surfaces, which is refused outside full screen. Releasing the front releases the whole
    // chain.
    HRESULT Primary(IDirectDrawSurface **s, DWORD backBuffers = 0) {
        DDSURFACEDESC desc = Desc();
        desc.dwFlags = DDSD_CAPS;
        desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_VIDEOMEMORY;
        if (backBuffers) {
            desc.dwFlags |= DDSD_BACKBUFFERCOUNT;
            desc.dwBackBufferCount = backBuffers;
            desc.ddsCaps.dwCaps |= DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_3DDEVICE;
        }
        return dd->CreateSurface(&desc, s, nullptr);
    }

    // The surface comes back with a reference of its own, so the caller has to release it in
    // addition to the primary.
    IDirectDrawSurface *BackOf(IDirectDrawSurface *primary) {
        DDSCAPS caps{DDSCAPS_BACKBUFFER};
        IDirectDrawSurface *back = nullptr;
        EXPECT_EQ(DD_OK, primary->GetAttachedSurface(&caps, &back));
        return back;
    }

    // The value is a raw pixel in the surface's own layout, not a COLORREF: 0xF800 is red on a
    // 5-6-5 surface but means something else on a 24-bit one. A null rect fills the whole surface.
    static void Fill(IDirectDrawSurface *s, DWORD value, RECT *rect = nullptr) {
        DDBLTFX fx;
        std::memset(&fx, 0, sizeof fx);
        fx.dwSize = sizeof fx;
        fx.dwFillColor = value;
        ASSERT_EQ(DD_OK, s->Blt(rect, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx));
    }

    // The bytes of pixel (x, y), read under a lock.
    static std::vector<BYTE> PixelAt(IDirectDrawSurface *s, int x, int y) {
        // EXPECT is used in this helper because the ASSERT macros only compile in functions that
        // return void. The lock is refused while another lock or a device context is open on the
        // surface, so callers must have closed those first.
        DDSURFACEDESC desc = Desc();
        EXPECT_EQ(DD_OK, s->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr));
        // The bit count is rounded up to whole bytes, giving 1 for 8 bits, 2 for 16, 3 for 24 and
        // 4 for 32. Rows are then found by lPitch, since a row may be longer than its pixels.
        const int bytes = int(desc.ddpfPixelFormat.dwRGBBitCount + 7) / 8;
        const BYTE *p = static_cast<BYTE *>(desc.lpSurface) + y * desc.lPitch + x * bytes;
        std::vector<BYTE> out(p, p + bytes);
        EXPECT_EQ(DD_OK, s->Unlock(nullptr));
        return out;
    }

    // Takes a COLORREF, unlike Fill, so GDI has to convert it to the surface's layout. FillRect
    // leaves out the right and bottom edges. The device context must be given back before the
    // surface can be locked again, which is what PixelAt does next in most uses.
    static void GdiFill(IDirectDrawSurface *s, RECT rect, COLORREF colour) {
        HDC dc = nullptr;
        ASSERT_EQ(DD_OK, s->GetDC(&dc));
        HBRUSH brush = CreateSolidBrush(colour);
        FillRect(dc, &rect, brush);
        DeleteObject(brush);
        ASSERT_EQ(DD_OK, s->ReleaseDC(dc));
    }

    // Where the window's client area starts on the screen.
    POINT ClientOrigin() const {
        POINT p{0, 0};
        ClientToScreen(window, &p);
        return p;
    }

    HWND window = nullptr;
    IDirectDraw *dd = nullptr;
};

// --- the entry point and the card ------------------------------------------------

TEST_F(DDrawTest, CreateRefusesOtherDriversAndAggregationAndHonoursInjectedFailure) {
    // The pointer starts as a bogus value, so the checks for null prove that a refused call clears
    // it and does not merely leave it alone.
    IDirectDraw *other = reinterpret_cast<IDirectDraw *>(1);
    GUID driver{1, 2, 3, {4}};
    EXPECT_EQ(DDERR_INVALIDPARAMS, DirectDrawCreate(&driver, &other, nullptr));
    EXPECT_EQ(nullptr, other);
    EXPECT_EQ(DDERR_INVALIDPARAMS, DirectDrawCreate(nullptr, &other, this));

    // Arranges for the first use of the named call to fail with the given code, which is
    // DDERR_INVALIDOBJECT. The failure is spent on that one use, so the identical call after it
    // succeeds.
    HarnessFailCall("DirectDrawCreate", 1, long(0x88760082u));
    other = reinterpret_cast<IDirectDraw *>(1);
    EXPECT_EQ(DDERR_INVALIDOBJECT, DirectDrawCreate(nullptr, &other, nullptr));
    EXPECT_EQ(nullptr, other);
    ASSERT_EQ(DD_OK, DirectDrawCreate(nullptr, &other, nullptr));
    EXPECT_EQ(0u, other->Release());
}

// Collects the modes in the order they are reported. The callback is a plain function pointer and
// cannot capture, so the list and the limit travel through the context argument. With stopAfter at
// 2 the second mode is still stored and then the enumeration is cancelled, giving two entries.
// Cancelling is not an error: the call still has to return DD_OK.
std::vector<HarnessMode> Enumerate(IDirectDraw *dd, DDSURFACEDESC *filter = nullptr, size_t stopAfter = 1000) {
    struct Ctx {
        std::vector<HarnessMode> modes;
        size_t stopAfter;
    } ctx{{}, stopAfter};
    auto callback = [](DDSURFACEDESC *d, void *c) -> HRESULT {
        auto *ctx = static_cast<Ctx *>(c);
        ctx->modes.push_back({d->dwWidth, d->dwHeight, d->ddpfPixelFormat.dwRGBBitCount});
        return ctx->modes.size() >= ctx->stopAfter ? DDENUMRET_CANCEL : DDENUMRET_OK;
    };
    EXPECT_EQ(DD_OK, dd->EnumDisplayModes(0, filter, &ctx, callback));
    return ctx.modes;
}

// Turns a list into text such as "640x480x8 640x480x15 ", so that a failed comparison prints
// readable modes. Every entry ends in a space, which expected strings written by hand must
// include.
std::string Str(const std::vector<HarnessMode> &modes) {
    std::string s;
    for (const auto &m : modes)
        s += std::to_string(m.width) + "x" + std::to_string(m.height) + "x" + std::to_string(m.bpp) + " ";
    return s;
}

// Each size has to appear at 8, 16, 24 and 32 bits, so 11 sizes make 44 modes. The 1024x700 screen
// shows that both dimensions count: 1024x768 is wide enough but too high, so the list stops at
// 800x600 as it does on the smaller screen.
TEST_F(DDrawTest, DefaultModesAreTheUsualSizesThatFitTheScreenAtFourDepths) {
    struct Case {
        int w, h;
        const char *largest;
        size_t sizes;
    } cases[] = {{1280, 1024, "1280x1024", 11}, {800, 600, "800x600", 7}, {1024, 700, "800x600", 7}};
    for (const Case &c : cases) {
        HarnessSetScreen(c.w, c.h, 16);
        const auto modes = Enumerate(dd);
        ASSERT_EQ(c.sizes * 4, modes.size()) << Str(modes);
        EXPECT_EQ(Str({{320, 200, 8}, {320, 200, 16}, {320, 200, 24}, {320, 200, 32}}),
                  Str({modes.begin(), modes.begin() + 4}));
        EXPECT_EQ(std::string(c.largest) + "x32 ", Str({modes.back()}));
        // Each neighbouring pair must grow strictly, first by area and then by depth within one
        // size. That rules out duplicates as well as a wrong order.
        for (size_t i = 1; i < modes.size(); ++i) {
            const auto &a = modes[i - 1], &b = modes[i];
            EXPECT_TRUE(a.width * a.height < b.width * b.height ||
                        (a.width == b.width && a.height == b.height && a.bpp < b.bpp))
                << Str(modes);
            EXPECT_LE(int(b.width), c.w);
            EXPECT_LE(int(b.height), c.h);
        }
    }
}

// The list is deliberately unsorted, which shows that modes set by hand are reported in the order
// given.
TEST_F(DDrawTest, EnumerationFollowsTheHarnessListFiltersAndStopsOnCancel) {
    const std::vector<HarnessMode> card = {
        {640, 480, 8}, {640, 480, 15}, {800, 600, 16}, {640, 480, 16}, {1024, 768, 32}};
    HarnessSetDisplayModes(card);
    EXPECT_EQ(Str(card), Str(Enumerate(dd)));
    EXPECT_EQ(Str({card[0], card[1]}), Str(Enumerate(dd, nullptr, 2)));

    // Only the fields named in dwFlags take part, so height is ignored here. Three entries are 640
    // wide, with depths 8, 15 and 16, and only the last matches. A 15-bit mode does not count as
    // 16-bit, although its pixels also take two bytes.
    DDSURFACEDESC filter = Desc();
    filter.dwFlags = DDSD_WIDTH | DDSD_PIXELFORMAT;
    filter.dwWidth = 640;
    filter.ddpfPixelFormat.dwRGBBitCount = 16;
    EXPECT_EQ(Str({card[3]}), Str(Enumerate(dd, &filter)));

    filter.dwSize = 108;  // a 32-bit program's record size is not ours
    EXPECT_EQ(DDERR_INVALIDPARAMS,
              dd->EnumDisplayModes(0, &filter, nullptr, [](DDSURFACEDESC *, void *) -> HRESULT { return 1; }));
    EXPECT_EQ(DDERR_INVALIDPARAMS, dd->EnumDisplayModes(0, nullptr, nullptr, nullptr));
}

TEST_F(DDrawTest, CooperativeLevelsAndDisplayModes) {
    // Two combinations are accepted: the normal level alone, with or without a window, and
    // exclusive together with full screen, which needs a window. Either half of that pair alone, a
    // mix with the normal level, or no flag at all is refused.
    struct Case {
        DWORD flags;
        bool withWindow;
        HRESULT result;
    } cases[] = {
        {DDSCL_NORMAL, true, DD_OK},
        {DDSCL_NORMAL, false, DD_OK},
        {DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN, true, DD_OK},
        {DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN, false, DDERR_INVALIDPARAMS},
        {DDSCL_EXCLUSIVE, true, DDERR_INVALIDPARAMS},
        {DDSCL_FULLSCREEN, true, DDERR_INVALIDPARAMS},
        {DDSCL_NORMAL | DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN, true, DDERR_INVALIDPARAMS},
        {0, true, DDERR_INVALIDPARAMS},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.result, dd->SetCooperativeLevel(c.withWindow ? window : nullptr, c.flags)) << "flags " << c.flags;

    HarnessSetDisplayModes({{640, 480, 16}, {800, 600, 24}, {640, 480, 20}});
    // The loop has also set the full screen level successfully, so the normal level is set again
    // before the next check relies on it.
    ASSERT_EQ(DD_OK, dd->SetCooperativeLevel(window, DDSCL_NORMAL));
    EXPECT_EQ(DDERR_NOEXCLUSIVEMODE, dd->SetDisplayMode(640, 480, 16));
    EXPECT_EQ(DD_OK, dd->RestoreDisplayMode());  // harmless in window mode

    ASSERT_EQ(DD_OK, dd->SetCooperativeLevel(window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN));
    // The window is full screen as soon as the level is set, before a display mode has been
    // chosen.
    EXPECT_TRUE(PlatformIsFullScreen(window));
    EXPECT_EQ(DDERR_INVALIDMODE, dd->SetDisplayMode(1024, 768, 16));  // not on this card
    EXPECT_EQ(DDERR_INVALIDMODE, dd->SetDisplayMode(640, 480, 20));   // listed, no such layout
    EXPECT_EQ(DD_OK, dd->SetDisplayMode(800, 600, 24));
    DDSURFACEDESC mode = Desc();
    ASSERT_EQ(DD_OK, dd->GetDisplayMode(&mode));
    EXPECT_EQ(800u, mode.dwWidth);
    EXPECT_EQ(24u, mode.ddpfPixelFormat.dwRGBBitCount);
    // Restoring also takes the window out of full screen, and the mode reported next is the
    // desktop from SetUp again, 1280 wide at 16 bits. The exclusive level survives this, as
    // SetDisplayMode works again below without another SetCooperativeLevel.
    EXPECT_EQ(DD_OK, dd->RestoreDisplayMode());
    EXPECT_FALSE(PlatformIsFullScreen(window));
    ASSERT_EQ(DD_OK, dd->GetDisplayMode(&mode));
    EXPECT_EQ(1280u, mode.dwWidth);
    EXPECT_EQ(16u, mode.ddpfPixelFormat.dwRGBBitCount);

    // A program that ends in full screen without restoring gets its desktop
    // back with its last DirectDraw object.
    ASSERT_EQ(DD_OK, dd->SetDisplayMode(640, 480, 16));
    EXPECT_TRUE(PlatformIsFullScreen(window));
    EXPECT_EQ(0u, dd->Release());
    // The object is gone, and a null pointer keeps TearDown from releasing it again.
    dd = nullptr;
    EXPECT_FALSE(PlatformIsFullScreen(window));
}

TEST_F(DDrawTest, SurfacesNeedACooperativeLevelAndAFullSizedDescription) {
    IDirectDrawSurface *s = nullptr;
    // This has to come before WindowMode, as it checks the answer while no cooperative level has
    // been set.
    EXPECT_EQ(DDERR_NOCOOPERATIVELEVELSET, Primary(&s));
    WindowMode();
    DDSURFACEDESC small = Desc();
    small.dwSize = 108;
    small.dwFlags = DDSD_CAPS;
    small.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    EXPECT_EQ(DDERR_INVALIDPARAMS, dd->CreateSurface(&small, &s, nullptr));
    EXPECT_EQ(DDERR_INVALIDPARAMS, dd->CreateSurface(nullptr, &s, nullptr));
    // An offscreen surface has nothing to take its size from, unlike a primary, so leaving out
    // width and height is refused.
    DDSURFACEDESC noSize = Desc();
    noSize.dwFlags = DDSD_CAPS;
    noSize.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
    EXPECT_EQ(DDERR_INVALIDPARAMS, dd->CreateSurface(&noSize, &s, nullptr));
    EXPECT_EQ(DDERR_NOEXCLUSIVEMODE, Primary(&s, 1));  // flipping needs full screen
    // The masks are four bits per colour in a 16-bit pixel. The bit count alone would pass, so
    // this shows that the masks are compared too.
    DDPIXELFORMAT odd = FormatOf({"odd", 16, 0xF000, 0x0F00, 0x00F0, {}});
    EXPECT_EQ(DDERR_INVALIDPIXELFORMAT, Offscreen(4, 4, &s, DDSCAPS_OFFSCREENPLAIN, &odd));
    // One pointer went through all the refusals above, so this covers them together: none of them
    // may leave a surface behind.
    EXPECT_EQ(nullptr, s);

    IDirectDrawSurface *primary = nullptr, *second = nullptr;
    ASSERT_EQ(DD_OK, Primary(&primary));
    // Only one primary may exist at a time, and the refusal lasts as long as the first one is
    // alive.
    EXPECT_EQ(DDERR_PRIMARYSURFACEALREADYEXISTS, Primary(&second));
    primary->Release();
}

// --- pixel formats ------------------------------------------------------------------

TEST_F(DDrawTest, SurfaceLayoutFollowsTheDesktopInAWindowAndTheModeInFullScreen) {
    // The columns from flags on are the layout expected of the surfaces. In window mode the
    // desktop decides, and a 32-bit desktop is reported with 24-bit pixels. In full screen the
    // mode decides and the desktop settings must have no effect. A 15-bit mode reports 16 bits
    // with the 5-5-5 masks, and an 8-bit mode reports a palette flag with empty masks.
    struct Case {
        const char *what;
        int desktopBpp;
        bool desktop555;
        DWORD modeBpp;  // 0: window mode
        DWORD flags;    // DDPIXELFORMAT flags
        DWORD bits, r, g, b;
    } cases[] = {
        {"16-bit desktop", 16, false, 0, DDPF_RGB, 16, 0xF800, 0x07E0, 0x001F},
        {"5-5-5 desktop", 16, true, 0, DDPF_RGB, 16, 0x7C00, 0x03E0, 0x001F},
        {"24-bit desktop", 24, false, 0, DDPF_RGB, 24, 0xFF0000, 0xFF00, 0xFF},
        {"32-bit visual", 32, false, 0, DDPF_RGB, 24, 0xFF0000, 0xFF00, 0xFF},
        {"16-bit mode", 24, false, 16, DDPF_RGB, 16, 0xF800, 0x07E0, 0x001F},
        {"15-bit mode", 24, false, 15, DDPF_RGB, 16, 0x7C00, 0x03E0, 0x001F},
        {"24-bit mode", 16, false, 24, DDPF_RGB, 24, 0xFF0000, 0xFF00, 0xFF},
        {"32-bit mode", 16, false, 32, DDPF_RGB, 32, 0xFF0000, 0xFF00, 0xFF},
        {"8-bit mode", 16, true, 8, DDPF_PALETTEINDEXED8, 8, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        HarnessSetScreen(1280, 1024, c.desktopBpp);
        HarnessSetDesktop555(c.desktop555);
        // The list holds just the mode the case needs. Window mode cases have a modeBpp of 0,
        // which is not a depth, so 16 stands in for it there.
        HarnessSetDisplayModes({{640, 480, c.modeBpp ? c.modeBpp : 16}});
        if (c.modeBpp)
            FullScreen(640, 480, c.modeBpp);
        else
            WindowMode();
        IDirectDrawSurface *primary = nullptr, *plain = nullptr;
        ASSERT_EQ(DD_OK, Primary(&primary));
        ASSERT_EQ(DD_OK, Offscreen(32, 8, &plain));
        // The offscreen surface was made without a format, so it has to agree with the primary in
        // every field.
        for (IDirectDrawSurface *s : {primary, plain}) {
            DDPIXELFORMAT f;
            std::memset(&f, 0, sizeof f);
            f.dwSize = sizeof f;
            ASSERT_EQ(DD_OK, s->GetPixelFormat(&f));
            EXPECT_EQ(c.flags, f.dwFlags);
            EXPECT_EQ(c.bits, f.dwRGBBitCount);
            EXPECT_EQ(c.r, f.dwRBitMask);
            EXPECT_EQ(c.g, f.dwGBitMask);
            EXPECT_EQ(c.b, f.dwBBitMask);
        }
        DDSURFACEDESC desc = Desc();
        ASSERT_EQ(DD_OK, primary->GetSurfaceDesc(&desc));
        // The primary covers the 640x480 mode in full screen and the whole 1280x1024 desktop in a
        // window. It does not take the size of the window.
        EXPECT_EQ(c.modeBpp ? 640u : 1280u, desc.dwWidth);
        EXPECT_EQ(c.modeBpp ? 480u : 1024u, desc.dwHeight);
        plain->Release();
        primary->Release();
        // Puts the desktop back before the next case changes the screen settings, once both
        // surfaces have been released.
        ASSERT_EQ(DD_OK, dd->RestoreDisplayMode());
    }
}

TEST_F(DDrawTest, GetPixelFormatChecksTheRecordSize) {
    WindowMode();
    IDirectDrawSurface *s = nullptr;
    ASSERT_EQ(DD_OK, Offscreen(4, 4, &s));
    DDPIXELFORMAT f;
    std::memset(&f, 0, sizeof f);
    // dwSize is still zero here. The record has to state its own size, even though the call only
    // writes to it.
    EXPECT_EQ(DDERR_INVALIDPARAMS, s->GetPixelFormat(&f));
    DDSURFACEDESC desc = Desc();
    desc.dwSize = 108;
    EXPECT_EQ(DDERR_INVALIDPARAMS, s->GetSurfaceDesc(&desc));
    s->Release();
}

TEST_F(DDrawTest, GdiRedLandsAsEachLayoutsRedBytes) {
    WindowMode();
    struct Case {
        const char *what;
        DDPIXELFORMAT format;
        std::vector<BYTE> red;
    } cases[] = {
        {"5-5-5", FormatOf(k555), k555.red},
        {"5-6-5", FormatOf(k565), k565.red},
        {"24-bit", FormatOf(k24), k24.red},
        {"32-bit", FormatOf(k32), k32.red},
    };
    // Made by hand because FormatOf would mark it as RGB. A palette format has a bit count but no
    // colour masks.
    DDPIXELFORMAT indexed;
    std::memset(&indexed, 0, sizeof indexed);
    indexed.dwSize = sizeof indexed;
    indexed.dwFlags = DDPF_PALETTEINDEXED8;
    indexed.dwRGBBitCount = 8;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        IDirectDrawSurface *s = nullptr;
        ASSERT_EQ(DD_OK, Offscreen(8, 4, &s, DDSCAPS_OFFSCREENPLAIN, &c.format));
        // The rectangle covers columns 2 to 4 and rows 1 to 2. Pixel (4, 2) is thus the last one
        // inside and (5, 2) the first one outside, which catches a fill that is off by one at the
        // right edge or that writes too many bytes per pixel.
        GdiFill(s, RECT{2, 1, 5, 3}, RGB(255, 0, 0));
        std::vector<BYTE> red = PixelAt(s, 4, 2);
        red.resize(c.red.size());  // the X byte of 32-bit pixels is free
        EXPECT_EQ(c.red, red);
        std::vector<BYTE> outside = PixelAt(s, 5, 2);
        outside.resize(c.red.size());
        EXPECT_EQ(std::vector<BYTE>(c.red.size(), 0), outside);
        s->Release();
    }
    // 8-bit surfaces use a fixed 3-3-2 palette; red is index 0xE0.
    IDirectDrawSurface *s = nullptr;
    ASSERT_EQ(DD_OK, Offscreen(8, 4, &s, DDSCAPS_OFFSCREENPLAIN, &indexed));
    // In 3-3-2 the top three bits are red, so full red is 11100000 in binary. PixelAt returns a
    // single byte for this layout.
    GdiFill(s, RECT{0, 0, 8, 4}, RGB(255, 0, 0));
    EXPECT_EQ(std::vector<BYTE>{0xE0}, PixelAt(s, 7, 3));
    s->Release();
}

TEST_F(DDrawTest, GdiTextLandsInEveryLayoutInsideItsBox) {
    WindowMode();
    // Yellow is the red and green masks together, stored low byte first. For 5-5-5 that is 0x7C00
    // + 0x03E0 = 0x7FE0, so E0 7F, and for 5-6-5 it is 0xFFE0, so E0 FF. The larger layouts hold
    // blue, green, red, so 00 FF FF.
    struct Case {
        const char *what;
        Layout layout;
        std::vector<BYTE> yellow;
    } cases[] = {
        {"5-5-5", k555, {0xE0, 0x7F}},
        {"5-6-5", k565, {0xE0, 0xFF}},
        {"24-bit", k24, {0x00, 0xFF, 0xFF}},
        {"32-bit", k32, {0x00, 0xFF, 0xFF}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const DDPIXELFORMAT format = FormatOf(c.layout);
        IDirectDrawSurface *s = nullptr;
        ASSERT_EQ(DD_OK, Offscreen(200, 60, &s, DDSCAPS_OFFSCREENPLAIN, &format));
        HDC dc = nullptr;
        ASSERT_EQ(DD_OK, s->GetDC(&dc));
        SetBkMode(dc, TRANSPARENT);
        HFONT font = CreateFontA(20, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
        SelectObject(dc, font);
        SetTextColor(dc, RGB(255, 255, 0));
        ASSERT_TRUE(TextOutA(dc, 10, 20, "Kelmar 60 fps", 13));
        // The device context is given back before the font is deleted, because GDI does not delete
        // a font that is still selected. It also has to be closed for the Lock below to be
        // accepted.
        ASSERT_EQ(DD_OK, s->ReleaseDC(dc));
        DeleteObject(font);

        DDSURFACEDESC desc = Desc();
        ASSERT_EQ(DD_OK, s->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr));
        // The compared length and the step are different things: a 32-bit pixel is 4 bytes apart
        // from the next, but only its 3 colour bytes are looked at.
        const size_t bytes = c.yellow.size();
        const int step = int(c.layout.bits / 8);
        int yellow = 0, stray = 0;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 200; ++x) {
                const BYTE *p = static_cast<BYTE *>(desc.lpSurface) + y * desc.lPitch + x * step;
                const bool blank = std::all_of(p, p + bytes, [](BYTE v) { return v == 0; });
                // Pixels of full text colour are counted. Blended ones at the edges of letters
                // have other values and are accepted inside the box, which runs from row 20 to row
                // 39 and starts at column 10. Above, below or to the left of it they count as
                // stray.
                if (std::equal(p, p + bytes, c.yellow.begin()))
                    ++yellow;
                else if (!blank && (y < 20 || y >= 40 || x < 10))
                    ++stray;
            }
        EXPECT_EQ(DD_OK, s->Unlock(nullptr));
        EXPECT_GT(yellow, 40);
        EXPECT_EQ(0, stray);
        s->Release();
    }
}

TEST_F(DDrawTest, BltConvertsBetweenLayouts) {
    WindowMode();
    // Every layout is copied to every layout, itself included, which makes 16 pairs.
    const Layout *layouts[] = {&k555, &k565, &k24, &k32};
    for (const Layout *from : layouts)
        for (const Layout *to : layouts) {
            SCOPED_TRACE(std::string(from->name) + " to " + to->name);
            const DDPIXELFORMAT f = FormatOf(*from), t = FormatOf(*to);
            IDirectDrawSurface *src = nullptr, *dst = nullptr;
            ASSERT_EQ(DD_OK, Offscreen(3, 2, &src, DDSCAPS_OFFSCREENPLAIN, &f));
            ASSERT_EQ(DD_OK, Offscreen(3, 2, &dst, DDSCAPS_OFFSCREENPLAIN, &t));
            // Direct write of red into the source, then white in another pixel.
            DDSURFACEDESC desc = Desc();
            ASSERT_EQ(DD_OK, src->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr));
            // The second row is found by the pitch, so a mistake in stepping rows shows up. Pixel
            // 0 of that row is left as created, pixel 1 becomes red and pixel 2 white. The test
            // relies on new surfaces starting out as zeros.
            BYTE *row1 = static_cast<BYTE *>(desc.lpSurface) + desc.lPitch;
            const int step = int(from->bits / 8);
            std::memcpy(row1 + step, from->red.data(), from->red.size());
            // White is every mask bit set, 0x7FFF for 5-5-5 and 0xFFFF for 5-6-5. Only the low 2
            // or 3 bytes are copied, so the spare byte of a 32-bit pixel is not touched.
            const DWORD white = from->r | from->g | from->b;
            std::memcpy(row1 + 2 * step, &white, size_t(from->bits >= 24 ? 3 : 2));
            ASSERT_EQ(DD_OK, src->Unlock(nullptr));
            // Null rectangles mean the whole of both surfaces, and since the sizes are equal
            // nothing is scaled.
            ASSERT_EQ(DD_OK, dst->Blt(nullptr, src, nullptr, DDBLT_WAIT, nullptr));
            std::vector<BYTE> red = PixelAt(dst, 1, 1), white2 = PixelAt(dst, 2, 1), black = PixelAt(dst, 0, 1);
            red.resize(to->red.size());
            EXPECT_EQ(to->red, red);
            const DWORD toWhite = to->r | to->g | to->b;
            // Starts at zero because only the 2 or 3 colour bytes are copied in. White checks that
            // full intensity stays full when the number of bits changes: the 31 of a 5-bit green
            // has to become 63 in 5-6-5, so 0x7FFF turns into 0xFFFF.
            DWORD got = 0;
            std::memcpy(&got, white2.data(), std::min<size_t>(white2.size(), to->bits >= 24 ? 3 : 2));
            EXPECT_EQ(toWhite, got);
            black.resize(to->red.size());
            EXPECT_EQ(std::vector<BYTE>(to->red.size(), 0), black);
            dst->Release();
            src->Release();
        }
}

// --- locks and pitch -----------------------------------------------------------------

TEST_F(DDrawTest, LockReportsAPitchThatIsNotTheRowWidthAndGdiUsesIt) {
    WindowMode();
    // The row is rounded up to 64 bytes, the padding is added and the sum is rounded up to 4. For
    // the last case 10 pixels take 40 bytes, which become 64, then 70 with the padding, then 72.
    struct Case {
        int width;
        Layout layout;
        int padding;
        LONG pitch;
    } cases[] = {
        {640, k565, 0, 1280},   // rows aligned to 64 bytes already
        {100, k24, 0, 320},     // 300 bytes rounded up to 64
        {640, k565, 36, 1316},  // padding on top of the alignment
        {10, k32, 6, 72},       // padding rounded up to 4
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        // Set before the surface is created, since the surface gets its pitch at that point.
        HarnessSetPitchPadding(c.padding);
        const DDPIXELFORMAT format = FormatOf(c.layout);
        IDirectDrawSurface *s = nullptr;
        ASSERT_EQ(DD_OK, Offscreen(c.width, 3, &s, DDSCAPS_OFFSCREENPLAIN, &format));
        // Paints the single pixel (2, 1). Finding it below at one pitch plus two pixels proves
        // that GDI steps rows by the same pitch that Lock reports.
        GdiFill(s, RECT{2, 1, 3, 2}, RGB(255, 0, 0));
        DDSURFACEDESC desc = Desc();
        ASSERT_EQ(DD_OK, s->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr));
        EXPECT_EQ(c.pitch, desc.lPitch);
        EXPECT_EQ(0, desc.lPitch % 4);
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(desc.lpSurface) % 4);
        EXPECT_EQ(DWORD(c.width), desc.dwWidth);
        EXPECT_TRUE(desc.dwFlags & DDSD_LPSURFACE);
        const int step = int(c.layout.bits / 8);
        const BYTE *base = static_cast<BYTE *>(desc.lpSurface);
        EXPECT_EQ(0, std::memcmp(base + desc.lPitch + 2 * step, c.layout.red.data(), c.layout.red.size()));
        ASSERT_EQ(DD_OK, s->Unlock(nullptr));

        RECT part{2, 1, 3, 2};
        ASSERT_EQ(DD_OK, s->Lock(&part, &desc, DDLOCK_WAIT, nullptr));
        // A lock on a rectangle gives the address of the rectangle's top left pixel, not of the
        // surface. The comparison uses base from the earlier lock, so it also requires the pixels
        // to stay at the same address between locks.
        EXPECT_EQ(base + desc.lPitch + 2 * step, desc.lpSurface);
        // Unlock gets the address that this Lock handed out. An address the lock did not give is
        // refused, while null is accepted as well.
        ASSERT_EQ(DD_OK, s->Unlock(desc.lpSurface));
        s->Release();
    }
}

TEST_F(DDrawTest, LocksAndDeviceContextsExcludeEachOther) {
    WindowMode();
    IDirectDrawSurface *s = nullptr, *t = nullptr;
    ASSERT_EQ(DD_OK, Offscreen(16, 16, &s));
    ASSERT_EQ(DD_OK, Offscreen(16, 16, &t));
    DDSURFACEDESC desc = Desc();
    HDC dc = nullptr;
    EXPECT_EQ(DDERR_NOTLOCKED, s->Unlock(nullptr));
    // The right edge of 17 is one past the 16 pixel surface. The refused call must not leave a
    // lock behind, or the next Lock would fail.
    RECT outside{8, 8, 17, 9};
    EXPECT_EQ(DDERR_INVALIDRECT, s->Lock(&outside, &desc, DDLOCK_WAIT, nullptr));
    ASSERT_EQ(DD_OK, s->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr));
    EXPECT_EQ(DDERR_SURFACEBUSY, s->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr));
    EXPECT_EQ(DDERR_SURFACEBUSY, s->GetDC(&dc));
    // The lock is on the source only, which is enough to refuse the blit although the target is
    // free.
    EXPECT_EQ(DDERR_SURFACEBUSY, t->Blt(nullptr, s, nullptr, DDBLT_WAIT, nullptr));
    // A wrong address is refused and leaves the lock in place, so the proper Unlock that follows
    // still succeeds.
    EXPECT_EQ(DDERR_INVALIDPARAMS, s->Unlock(reinterpret_cast<void *>(16)));
    ASSERT_EQ(DD_OK, s->Unlock(nullptr));

    ASSERT_EQ(DD_OK, s->GetDC(&dc));
    HDC again = nullptr;
    // A second device context has its own error code, while a lock during an open context gets the
    // same busy answer as a second lock.
    EXPECT_EQ(DDERR_DCALREADYCREATED, s->GetDC(&again));
    EXPECT_EQ(DDERR_SURFACEBUSY, s->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr));
    // As with Unlock, a wrong handle changes nothing and the right one still works afterwards.
    // Once the context is closed, giving it back again is refused.
    EXPECT_EQ(DDERR_INVALIDPARAMS, s->ReleaseDC(reinterpret_cast<HDC>(16)));
    ASSERT_EQ(DD_OK, s->ReleaseDC(dc));
    EXPECT_EQ(DDERR_NODC, s->ReleaseDC(dc));
    t->Release();
    s->Release();
}

// --- blits -----------------------------------------------------------------------------

TEST_F(DDrawTest, BltScalesByNearestPixelAndChecksRectangles) {
    WindowMode();
    const DDPIXELFORMAT f = FormatOf(k32);
    IDirectDrawSurface *src = nullptr, *dst = nullptr;
    ASSERT_EQ(DD_OK, Offscreen(2, 2, &src, DDSCAPS_OFFSCREENPLAIN, &f));
    ASSERT_EQ(DD_OK, Offscreen(8, 8, &dst, DDSCAPS_OFFSCREENPLAIN, &f));
    // A 2x2 checker of four values, doubled into the middle of dst.
    const DWORD values[4] = {0x110000, 0x002200, 0x000033, 0x444444};
    // Value i goes to column i % 2 and row i / 2, so the top row holds values 0 and 1 and the
    // bottom row 2 and 3.
    for (int i = 0; i < 4; ++i) {
        RECT one{i % 2, i / 2, i % 2 + 1, i / 2 + 1};
        Fill(src, values[i], &one);
    }
    RECT into{2, 2, 6, 6};
    ASSERT_EQ(DD_OK, dst->Blt(&into, src, nullptr, DDBLT_WAIT, nullptr));
    // Puts the three colour bytes together and drops the fourth, so the results can be compared
    // with values directly.
    auto value = [&](int x, int y) {
        std::vector<BYTE> p = PixelAt(dst, x, y);
        return DWORD(p[0] | (p[1] << 8) | (p[2] << 16));
    };
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            DWORD expected = 0;
            // Each source pixel covers a 2x2 block starting at (2, 2). For (4, 3) the column is (4
            // - 2) / 2 = 1 and the row (3 - 2) / 2 = 0, so values[1] is expected. Outside the
            // block the target must still be zero.
            if (x >= 2 && x < 6 && y >= 2 && y < 6) expected = values[(x - 2) / 2 + 2 * ((y - 2) / 2)];
            EXPECT_EQ(expected, value(x, y)) << x << "," << y;
        }
    // Shrinking takes the source pixel nearest each destination centre;
    // source and destination may be the same surface.
    RECT oneRow{0, 0, 2, 1};
    // The 4x4 block shrinks to 2x1. The centres of the two target columns fall at 1 and 3 in the
    // block, which belong to its left and right halves. The centre of the only row falls at 2, the
    // start of the lower half, so the result is values[2] and values[3].
    ASSERT_EQ(DD_OK, dst->Blt(&oneRow, dst, &into, DDBLT_WAIT, nullptr));
    EXPECT_EQ(values[2], value(0, 0));
    EXPECT_EQ(values[3], value(1, 0));

    // In turn these reach past the right edge, start at a negative column, have no width, and have
    // their edges swapped. Each is tried as target and as source and must be refused, not clipped.
    RECT bad[] = {{0, 0, 9, 1}, {-1, 0, 1, 1}, {3, 3, 3, 4}, {4, 4, 2, 2}};
    for (RECT &r : bad) {
        EXPECT_EQ(DDERR_INVALIDRECT, dst->Blt(&r, src, nullptr, DDBLT_WAIT, nullptr));
        EXPECT_EQ(DDERR_INVALIDRECT, dst->Blt(nullptr, src, &r, DDBLT_WAIT, nullptr));
    }
    // A blit without a source only makes sense as a colour fill, and that flag is missing here.
    EXPECT_EQ(DDERR_INVALIDPARAMS, dst->Blt(&oneRow, nullptr, nullptr, DDBLT_WAIT, nullptr));
    dst->Release();
    src->Release();
}

TEST_F(DDrawTest, WindowBltShowsTheFrameAtTheClientPositionInTheDesktopLayout) {
    // The desktop has 24 bits while the frame is 5-6-5, so the blit to the window has to convert
    // as well as copy. The screen is set before the primary is made, because the primary takes its
    // layout from it.
    HarnessSetScreen(1280, 1024, 24);
    WindowMode();
    IDirectDrawSurface *primary = nullptr, *back = nullptr;
    IDirectDrawClipper *clipper = nullptr;
    ASSERT_EQ(DD_OK, Primary(&primary));
    // The clipper ties the primary to the window. The target rectangles below are in screen
    // coordinates, and the blit has to map them to the window's client area.
    ASSERT_EQ(DD_OK, dd->CreateClipper(0, &clipper, nullptr));
    ASSERT_EQ(DD_OK, clipper->SetHWnd(0, window));
    ASSERT_EQ(DD_OK, primary->SetClipper(clipper));
    const DDPIXELFORMAT f565 = FormatOf(k565);
    ASSERT_EQ(DD_OK, Offscreen(64, 32, &back, DDSCAPS_OFFSCREENPLAIN, &f565));
    Fill(back, 0xF800);  // red
    RECT blue{0, 0, 8, 8};
    // The blue corner marks the frame's top left. With one colour only, a shifted or flipped
    // picture would pass unnoticed.
    Fill(back, 0x001F, &blue);

    const POINT o = ClientOrigin();
    RECT src{0, 0, 64, 32};
    // Target and source are both 64x32, so nothing is scaled. In client coordinates the frame
    // covers columns 10 to 73 and rows 20 to 51. The four checks look at its first and last pixel
    // and at one just outside on either side.
    RECT dst{o.x + 10, o.y + 20, o.x + 74, o.y + 52};
    ASSERT_EQ(DD_OK, primary->Blt(&dst, back, &src, 0, nullptr));
    QImage shown = HarnessWindowPicture(window).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(qRgb(0, 0, 255), shown.pixel(10, 20));
    EXPECT_EQ(qRgb(255, 0, 0), shown.pixel(73, 51));
    EXPECT_EQ(qRgb(0, 0, 0), shown.pixel(9, 20));
    EXPECT_EQ(qRgb(0, 0, 0), shown.pixel(74, 52));

    // Partly outside the client area: only the visible part lands, unshifted.
    RECT client{};
    GetClientRect(window, &client);
    // Only the 4x4 pixels at the bottom right of the client area are visible, and they must show
    // the frame's top left, which is blue. If the whole frame were moved or squeezed to fit, red
    // would show up near that place.
    RECT corner{o.x + client.right - 4, o.y + client.bottom - 4, o.x + client.right + 60, o.y + client.bottom + 28};
    ASSERT_EQ(DD_OK, primary->Blt(&corner, back, &src, 0, nullptr));
    shown = HarnessWindowPicture(window).convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(qRgb(0, 0, 255), shown.pixel(client.right - 4, client.bottom - 4));

    // The smallest int is written as a subtraction because 2147483648 does not fit in an int. With
    // that left edge the width is larger than an int can hold, so it must be refused without being
    // computed carelessly. The other rectangle has no width.
    RECT far{-2147483647 - 1, 0, 10, 10}, empty{o.x + 5, o.y, o.x + 5, o.y + 10};
    EXPECT_EQ(DDERR_INVALIDRECT, primary->Blt(&far, back, &src, 0, nullptr));
    EXPECT_EQ(DDERR_INVALIDRECT, primary->Blt(&empty, back, &src, 0, nullptr));

    back->Release();
    // SetClipper took a reference of its own, so one is left after the test lets go, and the
    // release of the primary gives that up too.
    EXPECT_EQ(1u, clipper->Release());  // the primary still holds it
    primary->Release();
}

TEST_F(DDrawTest, FullScreenFlipShowsTheBackBufferScaledAndKeepsDrawingIntoTheBackBuffer) {
    HarnessSetDisplayModes({{320, 200, 16}, {640, 480, 16}});
    FullScreen(320, 200, 16);
    // Runs with one and with two back buffers, because the chain's length decides which old frame
    // comes round to the back.
    for (DWORD backs : {1u, 2u}) {
        SCOPED_TRACE(backs);
        IDirectDrawSurface *primary = nullptr;
        ASSERT_EQ(DD_OK, Primary(&primary, backs));
        IDirectDrawSurface *back = BackOf(primary);
        ASSERT_TRUE(back);
        DDSCAPS caps{};
        back->GetCaps(&caps);
        EXPECT_TRUE(caps.dwCaps & DDSCAPS_BACKBUFFER);
        // Only the front surface can start a flip. A back buffer refuses although it belongs to a
        // flipping chain.
        EXPECT_EQ(DDERR_NOTFLIPPABLE, back->Flip(nullptr, DDFLIP_WAIT));

        const DWORD colours[] = {0xF800, 0x07E0, 0x001F};  // red, green, blue
        const QRgb shownAs[] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)};
        for (int frame = 0; frame < 3; ++frame) {
            Fill(back, colours[frame]);
            ASSERT_EQ(DD_OK, primary->Flip(nullptr, DDFLIP_WAIT));
            QImage shown = HarnessWindowPicture(window).convertToFormat(QImage::Format_RGB32);
            ASSERT_FALSE(shown.isNull());
            // The middle is sampled because the 320x200 frame is scaled, and the position of the
            // centre does not depend on the scale.
            EXPECT_EQ(shownAs[frame], shown.pixel(shown.width() / 2, shown.height() / 2)) << frame;
            // The back buffer now holds the frame shown `backs + 1` flips ago.
            std::vector<BYTE> p = PixelAt(back, 5, 5);
            // The same back pointer is used throughout while the pixels behind it rotate. With one
            // back buffer, after frame 1 it holds frame 0, which is red. With two, that happens
            // only after frame 2. A negative result means that the buffer has not been drawn to
            // yet and still holds zeros.
            const int old = frame - int(backs);
            const DWORD expected = old >= 0 ? colours[old] : 0;
            EXPECT_EQ(expected, DWORD(p[0] | (p[1] << 8))) << frame;
        }
        back->Release();
        primary->Release();
    }
}

TEST_F(DDrawTest, SingleFullScreenBufferShowsAfterUnlockAndReleaseDC) {
    HarnessSetDisplayModes({{640, 480, 24}});
    FullScreen(640, 480, 24);
    IDirectDrawSurface *primary = nullptr;
    ASSERT_EQ(DD_OK, Primary(&primary));
    // A primary made without back buffers has nothing attached, so both the lookup and the flip
    // must be refused.
    DDSCAPS back{DDSCAPS_BACKBUFFER};
    IDirectDrawSurface *none = nullptr;
    EXPECT_EQ(DDERR_NOTFOUND, primary->GetAttachedSurface(&back, &none));
    EXPECT_EQ(DDERR_NOTFLIPPABLE, primary->Flip(nullptr, DDFLIP_WAIT));

    DDSURFACEDESC desc = Desc();
    ASSERT_EQ(DD_OK, primary->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr));
    // The block is 32x32 around the centre (320, 240). Only the first of a pixel's three bytes is
    // set, which is blue in the 24-bit layout.
    for (int y = 224; y < 256; ++y)  // a blue block in the middle
        for (int x = 304; x < 336; ++x) static_cast<BYTE *>(desc.lpSurface)[y * desc.lPitch + x * 3] = 0xFF;
    QImage shown = HarnessWindowPicture(window).convertToFormat(QImage::Format_RGB32);
    // While the lock is held the window must not show the drawing yet. It appears with Unlock.
    EXPECT_NE(qRgb(0, 0, 255), shown.pixel(shown.width() / 2, shown.height() / 2));
    ASSERT_EQ(DD_OK, primary->Unlock(nullptr));
    shown = HarnessWindowPicture(window).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(qRgb(0, 0, 255), shown.pixel(shown.width() / 2, shown.height() / 2));
    EXPECT_EQ(qRgb(0, 0, 0), shown.pixel(shown.width() / 4, shown.height() / 4));

    GdiFill(primary, RECT{0, 0, 640, 480}, RGB(0, 255, 0));
    shown = HarnessWindowPicture(window).convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(qRgb(0, 255, 0), shown.pixel(shown.width() / 2, shown.height() / 2));

    // The library draws through the address after Unlock; the next message
    // pump shows it.
    BYTE *bits = static_cast<BYTE *>(desc.lpSurface);
    // Covers all 480 rows with their padding. It writes through the address from the earlier Lock,
    // so the surface's memory has to stay where it was after Unlock.
    std::memset(bits, 0xFF, size_t(desc.lPitch) * 480);
    // No DirectDraw call announced this drawing, so the pump has to put the primary on the window
    // by itself. Programs that never lock again depend on it.
    PlatformDirectDrawPump();
    shown = HarnessWindowPicture(window).convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(qRgb(255, 255, 255), shown.pixel(shown.width() / 2, shown.height() / 2));
    primary->Release();
}

// --- loss and restoration -------------------------------------------------------------

TEST_F(DDrawTest, LostSurfacesRefuseWorkUntilRestoredAndKeepTheirPixels) {
    HarnessSetDisplayModes({{640, 480, 16}});
    FullScreen(640, 480, 16);
    IDirectDrawSurface *primary = nullptr, *plain = nullptr;
    ASSERT_EQ(DD_OK, Primary(&primary, 1));
    IDirectDrawSurface *back = BackOf(primary);
    ASSERT_EQ(DD_OK, Offscreen(16, 16, &plain));
    // The two bytes of the value differ, so the later check would notice lost pixels as well as
    // swapped bytes.
    Fill(plain, 0x1234);
    HarnessLoseSurfaces();

    DDSURFACEDESC desc = Desc();
    HDC dc = nullptr;
    // The loss hits all surfaces at once, the flipping chain as well as the plain one. After it,
    // locking, device contexts, blits and flips are all refused.
    for (IDirectDrawSurface *s : {primary, back, plain}) EXPECT_EQ(DDERR_SURFACELOST, s->IsLost());
    EXPECT_EQ(DDERR_SURFACELOST, plain->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr));
    EXPECT_EQ(DDERR_SURFACELOST, plain->GetDC(&dc));
    EXPECT_EQ(DDERR_SURFACELOST, back->Blt(nullptr, plain, nullptr, 0, nullptr));
    EXPECT_EQ(DDERR_SURFACELOST, primary->Flip(nullptr, DDFLIP_WAIT));

    // Restores the plain surface alone. The chain stays lost until its front is restored further
    // down.
    EXPECT_EQ(DD_OK, plain->Restore());
    EXPECT_EQ(DD_OK, plain->IsLost());
    std::vector<BYTE> kept = PixelAt(plain, 15, 15);
    EXPECT_EQ((std::vector<BYTE>{0x34, 0x12}), kept);
    EXPECT_EQ(DD_OK, primary->Restore());  // the chain comes back as a whole
    EXPECT_EQ(DD_OK, back->IsLost());
    EXPECT_EQ(DD_OK, primary->Flip(nullptr, DDFLIP_WAIT));

    back->Release();
    plain->Release();
    primary->Release();
}

TEST_F(DDrawTest, ChangingTheDisplayModeLosesSurfacesAndOnlyTheirModeRestoresThem) {
    HarnessSetDisplayModes({{640, 480, 16}, {800, 600, 16}});
    FullScreen(640, 480, 16);
    IDirectDrawSurface *primary = nullptr;
    ASSERT_EQ(DD_OK, Primary(&primary));
    ASSERT_EQ(DD_OK, dd->SetDisplayMode(640, 480, 16));  // same mode: nothing lost
    EXPECT_EQ(DD_OK, primary->IsLost());
    ASSERT_EQ(DD_OK, dd->SetDisplayMode(800, 600, 16));
    EXPECT_EQ(DDERR_SURFACELOST, primary->IsLost());
    // A surface comes back only in the mode it was made for. This one belongs to 640x480, so it
    // can be restored only after that mode has been set again.
    EXPECT_EQ(DDERR_WRONGMODE, primary->Restore());
    ASSERT_EQ(DD_OK, dd->SetDisplayMode(640, 480, 16));
    EXPECT_EQ(DD_OK, primary->Restore());
    ASSERT_EQ(DD_OK, dd->RestoreDisplayMode());
    // Going back to the desktop is a mode change too, so it loses the surface like any other. A
    // lost surface can still be released normally.
    EXPECT_EQ(DDERR_SURFACELOST, primary->IsLost());
    primary->Release();
}

// --- video memory -----------------------------------------------------------------------

TEST_F(DDrawTest, VideoMemoryIsTakenBySurfacesAndGivenBack) {
    // GetAvailableVidMem exists on IDirectDraw2 only, so the test needs this second interface and
    // has to release it at the end.
    IDirectDraw2 *dd2 = nullptr;
    ASSERT_EQ(DD_OK, dd->QueryInterface(IID_IDirectDraw2, reinterpret_cast<void **>(&dd2)));
    DDSCAPS caps{DDSCAPS_PRIMARYSURFACE};
    DWORD total = 0, free = 0;
    ASSERT_EQ(DD_OK, dd2->GetAvailableVidMem(&caps, &total, &free));
    // A 64 MiB card with a 1280x1024x16 desktop on it.
    EXPECT_EQ((64u << 20) - 1280u * 1024u * 2u, total);
    EXPECT_EQ(total, free);
    EXPECT_EQ(DDERR_INVALIDPARAMS, dd2->GetAvailableVidMem(nullptr, &total, &free));

    // The arguments are the total and the free amount. The free part is kept small so that a few
    // surfaces use it up.
    HarnessSetVideoMemory(4u << 20, 2u << 20);
    WindowMode();
    IDirectDrawSurface *primary = nullptr;
    ASSERT_EQ(DD_OK, Primary(&primary));  // the desktop costs nothing more
    std::vector<IDirectDrawSurface *> made;
    // Each surface takes 640 x 480 x 2 = 614400 bytes. Three of them leave 253952 of the 2097152
    // free bytes, which is too little for a fourth.
    for (int i = 0; i < 3; ++i) {
        IDirectDrawSurface *s = nullptr;
        ASSERT_EQ(DD_OK, Offscreen(640, 480, &s, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY));
        made.push_back(s);
    }
    ASSERT_EQ(DD_OK, dd2->GetAvailableVidMem(&caps, &total, &free));
    EXPECT_EQ(4u << 20, total);
    EXPECT_EQ((2u << 20) - 3u * 640u * 480u * 2u, free);
    IDirectDrawSurface *more = nullptr;
    EXPECT_EQ(DDERR_OUTOFVIDEOMEMORY, Offscreen(640, 480, &more, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY));
    EXPECT_EQ(nullptr, more);
    // Without the video-memory cap it goes to system memory.
    ASSERT_EQ(DD_OK, Offscreen(640, 480, &more, DDSCAPS_OFFSCREENPLAIN));
    DDSCAPS got{};
    more->GetCaps(&got);
    EXPECT_TRUE(got.dwCaps & DDSCAPS_SYSTEMMEMORY);
    more->Release();
    for (auto *s : made) s->Release();
    primary->Release();
    // The total may be left out by passing null, unlike the caps, which are required. The free
    // amount is back at its starting value, so releasing the surfaces returned all they had taken.
    ASSERT_EQ(DD_OK, dd2->GetAvailableVidMem(&caps, nullptr, &free));
    EXPECT_EQ(2u << 20, free);
    dd2->Release();
}

TEST_F(DDrawTest, AFlippingChainNeedsVideoMemoryForEveryBuffer) {
    HarnessSetDisplayModes({{640, 480, 16}});
    const DWORD buffer = 640u * 480u * 2u;
    // The free amount is one byte short of three buffers, so a chain with two back buffers just
    // fails to fit and one with a single back buffer does fit.
    HarnessSetVideoMemory(8u << 20, 3 * buffer - 1);
    FullScreen(640, 480, 16);
    IDirectDrawSurface *primary = nullptr;
    EXPECT_EQ(DDERR_OUTOFVIDEOMEMORY, Primary(&primary, 2));
    // The refusal must not leave part of the chain behind, even though the first two buffers would
    // have fitted.
    EXPECT_EQ(0, HarnessLiveSurfaces());
    ASSERT_EQ(DD_OK, Primary(&primary, 1));
    // In full screen the front buffer is charged as well, so two buffers are in use. A primary in
    // window mode costs nothing.
    EXPECT_EQ(2 * buffer, HarnessVideoMemoryUsed());
    primary->Release();
}

// --- references -------------------------------------------------------------------------

TEST_F(DDrawTest, ReleasingTheFrontReleasesTheChainAndHeldBuffersOutliveItLost) {
    HarnessSetDisplayModes({{640, 480, 16}});
    FullScreen(640, 480, 16);
    IDirectDrawSurface *primary = nullptr;
    ASSERT_EQ(DD_OK, Primary(&primary, 2));
    // The three are the front and its two back buffers.
    EXPECT_EQ(3, HarnessLiveSurfaces());
    IDirectDrawSurface *back = BackOf(primary);
    EXPECT_EQ(1u, back->Release());  // the chain keeps it
    EXPECT_EQ(1u, back->Release());  // one release too many does not free it
    EXPECT_EQ(0u, primary->Release());
    EXPECT_EQ(0, HarnessLiveSurfaces());

    ASSERT_EQ(DD_OK, Primary(&primary, 1));
    back = BackOf(primary);
    // The test still holds the back buffer this time. Releasing the front frees the front alone,
    // and the held buffer lives on but is marked lost, so it has to be released separately.
    EXPECT_EQ(0u, primary->Release());
    EXPECT_EQ(1, HarnessLiveSurfaces());
    EXPECT_EQ(DDERR_SURFACELOST, back->IsLost());
    EXPECT_EQ(0u, back->Release());
}

TEST_F(DDrawTest, QueryInterfaceGivesIDirectDraw2SharingTheObject) {
    IDirectDraw2 *dd2 = nullptr;
    void *other = this;
    // An identifier that matches no interface. The answer pointer starts out non-null to show that
    // the refusal clears it.
    GUID unknown{9, 9, 9, {9}};
    EXPECT_EQ(E_NOINTERFACE, dd->QueryInterface(unknown, &other));
    EXPECT_EQ(nullptr, other);
    ASSERT_EQ(DD_OK, dd->QueryInterface(IID_IDirectDraw2, reinterpret_cast<void **>(&dd2)));
    EXPECT_EQ(3u, dd->AddRef());  // the program's, the IDirectDraw2 face's, this one
    EXPECT_EQ(2u, dd->Release());
    // A call through the second interface works on the same object, so no separate set-up is
    // needed for it.
    EXPECT_EQ(DD_OK, dd2->SetCooperativeLevel(window, DDSCL_NORMAL));
    // Cleared here so that the record compared at the end holds the two final releases only.
    HarnessClearDirectDrawCalls();
    // This returns 0 although dd is still alive: the number is for the IDirectDraw2 side alone,
    // while AddRef on dd above counted that side as one of its three references.
    EXPECT_EQ(0u, dd2->Release());
    EXPECT_EQ(0u, dd->Release());  // the last reference frees the object
    dd = nullptr;
    EXPECT_EQ((std::vector<std::string>{"Release ddraw2", "Release ddraw"}), HarnessDirectDrawCalls());
}

// Surfaces and clippers answer to their own interface and IUnknown only;
// their getters refuse a missing answer field.
TEST_F(DDrawTest, SurfacesAndClippersAnswerToTheirInterfaceAndGettersNeedAField) {
    WindowMode();
    IDirectDrawSurface *surface = nullptr;
    IDirectDrawClipper *clipper = nullptr;
    ASSERT_EQ(DD_OK, Offscreen(8, 8, &surface));
    ASSERT_EQ(DD_OK, dd->CreateClipper(0, &clipper, nullptr));
    GUID unknown{9, 9, 9, {9}};
    // The interface identifier is held by reference, so it must outlive the case. The ones used
    // here are the named constants.
    struct Case {
        IUnknown *object;
        REFIID own;
    };
    for (const Case &c : {Case{surface, IID_IDirectDrawSurface}, Case{clipper, IID_IDirectDrawClipper}}) {
        for (REFIID riid : {c.own, IID_IUnknown}) {
            void *face = nullptr;
            // A successful query returns the same address and adds a reference. The release below
            // gives it back and leaves the test's own one.
            ASSERT_EQ(DD_OK, c.object->QueryInterface(riid, &face));
            EXPECT_EQ(static_cast<void *>(c.object), face);
            EXPECT_EQ(1u, c.object->Release());
        }
        void *other = this;
        EXPECT_EQ(E_NOINTERFACE, c.object->QueryInterface(unknown, &other));
        EXPECT_EQ(nullptr, other);
        EXPECT_EQ(DDERR_INVALIDPARAMS, c.object->QueryInterface(c.own, nullptr));
    }

    // No window has been set on this clipper. Starting from a bogus handle shows that the call
    // writes null instead of leaving the field alone.
    HWND attached = reinterpret_cast<HWND>(1);
    EXPECT_EQ(DD_OK, clipper->GetHWnd(&attached));
    EXPECT_EQ(nullptr, attached);
    EXPECT_EQ(DDERR_INVALIDPARAMS, clipper->GetHWnd(nullptr));
    BOOL changed = TRUE;
    EXPECT_EQ(DD_OK, clipper->IsClipListChanged(&changed));
    EXPECT_EQ(FALSE, changed);
    EXPECT_EQ(DDERR_INVALIDPARAMS, clipper->IsClipListChanged(nullptr));
    // The count starts at 7 to show that it is overwritten with 0. The array of codes may be null,
    // but the count may not.
    DWORD hertz = 0, codes = 7;
    EXPECT_EQ(DD_OK, dd->GetMonitorFrequency(&hertz));
    EXPECT_EQ(60u, hertz);
    EXPECT_EQ(DDERR_INVALIDPARAMS, dd->GetMonitorFrequency(nullptr));
    EXPECT_EQ(DD_OK, dd->GetFourCCCodes(&codes, nullptr));
    EXPECT_EQ(0u, codes);
    EXPECT_EQ(DDERR_INVALIDPARAMS, dd->GetFourCCCodes(nullptr, nullptr));
    EXPECT_EQ(0u, clipper->Release());
    EXPECT_EQ(0u, surface->Release());
}

TEST_F(DDrawTest, CallRecordShowsTheWindowModeSequence) {
    WindowMode();
    IDirectDrawSurface *primary = nullptr, *back = nullptr;
    IDirectDrawClipper *clipper = nullptr;
    // The record starts after the cooperative level was set, so that call is not part of the
    // expected list.
    HarnessClearDirectDrawCalls();
    ASSERT_EQ(DD_OK, Primary(&primary));
    ASSERT_EQ(DD_OK, Offscreen(640, 480, &back, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY));
    ASSERT_EQ(DD_OK, dd->CreateClipper(0, &clipper, nullptr));
    ASSERT_EQ(DD_OK, clipper->SetHWnd(0, window));
    ASSERT_EQ(DD_OK, primary->SetClipper(clipper));
    const POINT o = ClientOrigin();
    // Source and target have the same size, as in a program that copies its finished frame to the
    // window once per frame.
    RECT src{0, 0, 640, 480}, dst{o.x, o.y, o.x + 640, o.y + 480};
    ASSERT_EQ(DD_OK, primary->Blt(&dst, back, &src, 0, nullptr));
    clipper->Release();
    back->Release();
    primary->Release();
    // The caps are added up from their flags: 0x4200 is video memory 0x4000 with primary 0x0200,
    // and 0x4040 is video memory with offscreen 0x0040. The releases appear in the order the test
    // makes them, and the clipper's is recorded although the primary still holds it.
    const std::vector<std::string> expected = {
        "CreateSurface caps=0x4200",
        "CreateSurface caps=0x4040 640x480",
        "CreateClipper",
        "SetHWnd",
        "SetClipper primary",
        "Blt primary<-offscreen",
        "Release clipper",
        "Release offscreen",
        "Release primary",
    };
    EXPECT_EQ(expected, HarnessDirectDrawCalls());
}

// --- failure injection ------------------------------------------------------------------

struct Env {
    // What the table of calls works on. The lambdas do not capture the fixture, so everything they
    // need is handed over in this record. It takes no references of its own, and the test releases
    // the surfaces at the end.
    IDirectDraw *dd;
    HWND window;
    IDirectDrawSurface *primary;
    IDirectDrawSurface *back;
    IDirectDrawSurface *plain;
};

TEST_F(DDrawTest, EveryCallCanBeMadeToFailOnItsNthUse) {
    HarnessSetDisplayModes({{640, 480, 16}});
    FullScreen(640, 480, 16);
    Env e{dd, window, nullptr, nullptr, nullptr};
    ASSERT_EQ(DD_OK, Primary(&e.primary, 1));
    e.back = BackOf(e.primary);
    ASSERT_EQ(DD_OK, Offscreen(8, 8, &e.plain));

    // Each entry pairs the name the harness knows a call by with a function that makes that call
    // once. It is run three times, so it must leave the surfaces and the mode as it found them and
    // must clean up on success and on failure.
    struct Case {
        const char *name;
        std::function<HRESULT(Env &)> call;
    } cases[] = {
        {"EnumDisplayModes",
         [](Env &e) {
             // The callback returns 1 to go on with the next mode.
             return e.dd->EnumDisplayModes(0, nullptr, nullptr, [](DDSURFACEDESC *, void *) -> HRESULT { return 1; });
         }},
        {"SetCooperativeLevel",
         [](Env &e) { return e.dd->SetCooperativeLevel(e.window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN); }},
        {"SetDisplayMode", [](Env &e) { return e.dd->SetDisplayMode(640, 480, 16); }},
        {"CreateSurface",
         [](Env &e) {
             DDSURFACEDESC d = Desc();
             d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
             d.dwWidth = d.dwHeight = 4;
             d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
             IDirectDrawSurface *s = nullptr;
             HRESULT hr = e.dd->CreateSurface(&d, &s, nullptr);
             // After an injected failure there is no surface to release, so the pointer is
             // checked. The same holds for the clipper and the interfaces in the entries below.
             if (s) s->Release();
             return hr;
         }},
        {"CreateClipper",
         [](Env &e) {
             IDirectDrawClipper *c = nullptr;
             HRESULT hr = e.dd->CreateClipper(0, &c, nullptr);
             if (c) c->Release();
             return hr;
         }},
        {"SetHWnd",
         [](Env &e) {
             IDirectDrawClipper *c = nullptr;
             // Failures are counted by call name, so this CreateClipper is not affected while
             // SetHWnd is the one being made to fail.
             e.dd->CreateClipper(0, &c, nullptr);
             HRESULT hr = c->SetHWnd(0, e.window);
             c->Release();
             return hr;
         }},
        {"QueryInterface",
         [](Env &e) {
             IDirectDraw2 *two = nullptr;
             HRESULT hr = e.dd->QueryInterface(IID_IDirectDraw2, reinterpret_cast<void **>(&two));
             if (two) two->Release();
             return hr;
         }},
        {"GetAvailableVidMem",
         [](Env &e) {
             IDirectDraw2 *two = nullptr;
             e.dd->QueryInterface(IID_IDirectDraw2, reinterpret_cast<void **>(&two));
             DDSCAPS caps{DDSCAPS_PRIMARYSURFACE};
             DWORD total = 0, free = 0;
             HRESULT hr = two->GetAvailableVidMem(&caps, &total, &free);
             two->Release();
             return hr;
         }},
        {"GetAttachedSurface",
         [](Env &e) {
             DDSCAPS caps{DDSCAPS_BACKBUFFER};
             IDirectDrawSurface *s = nullptr;
             HRESULT hr = e.primary->GetAttachedSurface(&caps, &s);
             if (s) s->Release();
             return hr;
         }},
        {"Lock",
         [](Env &e) {
             DDSURFACEDESC d = Desc();
             HRESULT hr = e.back->Lock(nullptr, &d, DDLOCK_WAIT, nullptr);
             // Unlocks only after a successful Lock. A lock left open here would make the next use
             // fail with a busy answer.
             if (hr == DD_OK) e.back->Unlock(nullptr);
             return hr;
         }},
        {"Unlock",
         [](Env &e) {
             DDSURFACEDESC d = Desc();
             e.back->Lock(nullptr, &d, DDLOCK_WAIT, nullptr);
             HRESULT hr = e.back->Unlock(nullptr);
             // An injected failure leaves the surface locked, so it has to be unlocked again.
             // Without that, the third round would start on a surface that is already locked. The
             // extra call succeeds because the failure has been spent.
             if (hr != DD_OK) {
                 EXPECT_EQ(DD_OK, e.back->Unlock(nullptr));  // still locked
             }
             return hr;
         }},
        {"Blt", [](Env &e) { return e.back->Blt(nullptr, e.plain, nullptr, DDBLT_WAIT, nullptr); }},
        {"Flip", [](Env &e) { return e.primary->Flip(nullptr, DDFLIP_WAIT); }},
        {"GetDC",
         [](Env &e) {
             HDC dc = nullptr;
             HRESULT hr = e.back->GetDC(&dc);
             if (hr == DD_OK) e.back->ReleaseDC(dc);
             return hr;
         }},
        {"GetPixelFormat",
         [](Env &e) {
             DDPIXELFORMAT f;
             std::memset(&f, 0, sizeof f);
             f.dwSize = sizeof f;
             return e.back->GetPixelFormat(&f);
         }},
        {"GetSurfaceDesc",
         [](Env &e) {
             DDSURFACEDESC d = Desc();
             return e.primary->GetSurfaceDesc(&d);
         }},
        {"IsLost", [](Env &e) { return e.primary->IsLost(); }},
        {"Restore", [](Env &e) { return e.plain->Restore(); }},
        {"RestoreDisplayMode", [](Env &e) { return e.dd->RestoreDisplayMode(); }},
    };
    // RestoreDisplayMode comes last in the table for a reason: it changes the mode and so loses
    // the surfaces, which would break any entry that used them after it.
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The failure is set for the second use, with the code of DDERR_SURFACELOST. The first
        // call must succeed, the second return that code and the third succeed again, which shows
        // that the failure hits one use and leaves no damage.
        HarnessFailCall(c.name, 2, long(0x887601C2u));
        EXPECT_EQ(DD_OK, c.call(e));
        EXPECT_EQ(DDERR_SURFACELOST, c.call(e));
        EXPECT_EQ(DD_OK, c.call(e));
    }
    // Front, back and plain surface are the three made at the start. A higher number would mean
    // that one of the failed or repeated calls had left a surface behind.
    EXPECT_EQ(3, HarnessLiveSurfaces());
    e.plain->Release();
    e.back->Release();
    e.primary->Release();
}

}  // namespace
