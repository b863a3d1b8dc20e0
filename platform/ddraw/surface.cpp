// Surfaces of the emulated display card: memory in a real pixel layout,
// locks, blits with scaling and conversion, flipping chains, GDI device
// contexts over the memory, and loss and restoration. The pixel layouts
// and the copies between them are in pixelformat.cpp.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/ddraw/card.h"

namespace ddraw {

namespace {

// Creates display surfaces, lets a program draw on them, and passes what the screen should show to
// the platform layer. CreateSurface checks a request against the card's state, builds a Surface
// and charges its video memory; Surface then does the drawing through the views and copies of the
// pixel format code. A full-screen primary shows its own memory after each change, while a
// window-mode primary stands for the desktop and turns blits into pictures for a window. The
// surfaces share the Card from TheCard(), whose set of live surfaces lets the functions at the end
// mark them lost or cut them off. Drawing calls test for loss and for an open lock or device
// context before touching pixels.
int Width(const RECT &r) { return r.right - r.left; }
int Height(const RECT &r) { return r.bottom - r.top; }

// Right and bottom are exclusive, so they may equal the size. Empty and inverted rectangles are
// refused, which gives the copy routines spans above zero.
bool Inside(const RECT &r, int width, int height) {
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= width && r.bottom <= height;
}

}  // namespace

// --- surfaces ------------------------------------------------------------------

namespace {

enum class Role { Primary, BackBuffer, Offscreen };

const char *RoleName(Role role) {
    switch (role) {
    case Role::Primary: return "primary";
    case Role::BackBuffer: return "backbuffer";
    case Role::Offscreen: return "offscreen";
    }
    return "surface";
}

std::string Hex(DWORD value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", unsigned(value));
    return text;
}

// Largest surface side and size we hand out; beyond that a request is a
// fault of the caller, not a big picture.
constexpr int kMaxSide = 16384;
// 1 GiB, tested in 64 bits. A 16384 x 16384 surface at 4 bytes a pixel and without padding is
// 65536 * 16384, exactly this limit, and passes; any row padding pushes it over.
constexpr uint64_t kMaxBytes = uint64_t(1) << 30;

// Rounds the row up to 64 bytes, then adds the card's extra padding rounded up to 4. A 100-pixel
// BGR24 row is 300 bytes, aligned to 320; a padding setting of 5 adds 8, so the pitch is 328. Code
// walking rows has to use the pitch, not width times pixel size.
int RowPitch(int width, Pixels kind) {
    const int row = width * BytesPerPixel(kind);
    const int aligned = (row + 63) & ~63;
    const int padding = (std::max(0, TheCard().pitchPadding) + 3) & ~3;
    return aligned + padding;
}

// Restore uses this to decide whether a primary still matches the display it was made for.
bool SameDisplay(const Display &a, const Display &b) {
    return a.width == b.width && a.height == b.height && a.kind == b.kind && a.fullScreen == b.fullScreen;
}

void Note(const std::string &line) { Record(line); }

// "Call name" or "Call name<-from": built only when it is recorded, as these
// calls come every frame.
void Note(const char *call, const char *name, const char *from = nullptr) {
    if (!Recording()) return;
    std::string line = call;
    line += ' ';
    line += name;
    if (from) {
        line += "<-";
        line += from;
    }
    Record(line);
}

}  // namespace

// A reference-counted surface that deletes itself when its last reference goes. Loss is a flag:
// the pixel memory stays in place, so a restored surface still has its picture.
class Surface final : public IDirectDrawSurface {
public:
    Surface(Role role, DWORD caps, int width, int height, Pixels kind, const Display &display)
        : role_(role),
          caps_(caps),
          width_(width),
          height_(height),
          pitch_(RowPitch(width, kind)),
          kind_(kind),
          madeFor_(display) {
        // Joining the card's set is what makes the surface reachable for LoseAllSurfaces and
        // OrphanAllSurfaces; Destroy takes it out again.
        TheCard().surfaces.insert(this);
    }

    // Memory for the pixels; false when it cannot be had.
    bool Allocate() {
        // Repeated calls are harmless, so each drawing path calls this just before it needs
        // pixels. It matters for the window-mode primary, which is created without memory and gets
        // some only if it is locked or given a device context.
        if (bits_) return true;
        const uint64_t bytes = uint64_t(pitch_) * uint64_t(height_);
        if (bytes == 0 || bytes > kMaxBytes) return false;
        // aligned_alloc wants a size that is a multiple of the alignment, and card padding can
        // break that: 3 rows of 328 bytes are 984, rounded up to 1024.
        const size_t rounded = size_t((bytes + 63) & ~uint64_t(63));
        bits_ = static_cast<BYTE *>(std::aligned_alloc(64, rounded));
        if (!bits_) return false;
        std::memset(bits_, 0, rounded);
        return true;
    }

    uint64_t Bytes() const { return uint64_t(pitch_) * uint64_t(height_); }
    const char *Name() const { return RoleName(role_); }

    // --- IUnknown
    HRESULT QueryInterface(REFIID riid, void **object) override {
        return QueryOwnInterface<IDirectDrawSurface>(this, IID_IDirectDrawSurface, riid, object);
    }

    ULONG AddRef() override { return ++refs_; }

    ULONG Release() override {
        Note("Release", Name());
        if (refs_ == 0) return 0;
        // The chain holds the last reference of its back buffers: a program
        // releasing one more time than it took cannot free a buffer the
        // front still flips to.
        if (role_ == Role::BackBuffer && front_ && refs_ == 1) return 1;
        // Destroy deletes the object, so no member may be read after it returns.
        if (--refs_ > 0) return refs_;
        Destroy();
        return 0;
    }

    // --- IDirectDrawSurface

    HRESULT Blt(RECT *dstRect, IDirectDrawSurface *srcInterface, RECT *srcRect, DWORD flags, DDBLTFX *fx) override {
        // A source that is not one of our Surface objects becomes null here. A colour fill ignores
        // the source's pixels; any other blit then fails with DDERR_INVALIDPARAMS.
        Surface *src = srcInterface ? dynamic_cast<Surface *>(srcInterface) : nullptr;
        Note("Blt", Name(), src ? src->Name() : "fill");
        HRESULT hr;
        // Inject can end the call with a result of its own before any state is looked at or
        // changed. It comes after Note, so the call has already been passed to the record.
        if (Inject("Blt", &hr)) return hr;
        if (lost_ || (src && src->lost_)) return DDERR_SURFACELOST;
        if (Busy() || (src && src->Busy())) return DDERR_SURFACEBUSY;

        if (flags & DDBLT_COLORFILL) {
            if (!fx || fx->dwSize != sizeof(DDBLTFX)) return DDERR_INVALIDPARAMS;
            RECT d = dstRect ? *dstRect : Whole();
            if (!Inside(d, width_, height_)) return DDERR_INVALIDRECT;
            if (!Allocate()) return DDERR_OUTOFMEMORY;
            // The fill colour is a raw pixel in this surface's own layout, a palette index on an
            // 8-bit surface.
            FillPixels(View(), d, fx->dwFillColor);
            ShowIfVisible();
            return DD_OK;
        }
        if (!src) return DDERR_INVALIDPARAMS;
        const RECT s = srcRect ? *srcRect : src->Whole();
        if (!Inside(s, src->width_, src->height_)) return DDERR_INVALIDRECT;
        if (!src->Allocate()) return DDERR_OUTOFMEMORY;
        // Must come before the bounds check below: the desktop takes screen coordinates, and a
        // window partly off the screen gives rectangles that Inside would refuse.
        if (desktop_) return ShowInWindow(dstRect, *src, s);

        const RECT d = dstRect ? *dstRect : Whole();
        if (!Inside(d, width_, height_)) return DDERR_INVALIDRECT;
        if (!Allocate()) return DDERR_OUTOFMEMORY;
        if (src == this) {
            // Copy the source aside first so overlapping rectangles work.
            std::vector<BYTE> copy(size_t(pitch_) * size_t(height_));
            // The copy keeps the pitch, so the same source rectangle addresses the same pixels in
            // it.
            std::memcpy(copy.data(), bits_, copy.size());
            PixelView from{copy.data(), pitch_, width_, height_, kind_};
            CopyPixels(View(), d, from, s);
        } else {
            CopyPixels(View(), d, src->View(), s);
        }
        ShowIfVisible();
        return DD_OK;
    }

    HRESULT BltFast(DWORD x, DWORD y, IDirectDrawSurface *src, RECT *srcRect, DWORD) override {
        Surface *from = src ? dynamic_cast<Surface *>(src) : nullptr;
        if (!from) return DDERR_INVALIDPARAMS;
        RECT s = srcRect ? *srcRect : from->Whole();
        // x and y are unsigned, so a negative position arrives as a huge number and is caught
        // here, before the additions below could overflow. Whether the rectangle fits the
        // destination is left to Blt.
        if (x > DWORD(kMaxSide) || y > DWORD(kMaxSide) || !Inside(s, from->width_, from->height_))
            return DDERR_INVALIDRECT;
        RECT d{LONG(x), LONG(y), LONG(x) + Width(s), LONG(y) + Height(s)};
        // Runs as an ordinary Blt, so it is recorded, and can be made to fail, under that name.
        return Blt(&d, src, &s, DDBLT_WAIT, nullptr);
    }

    HRESULT Flip(IDirectDrawSurface *target, DWORD) override {
        Note("Flip");
        HRESULT hr;
        if (Inject("Flip", &hr)) return hr;
        if (role_ != Role::Primary || chain_.size() < 2) return DDERR_NOTFLIPPABLE;
        // The whole chain is checked before any pointer moves, so a refused flip leaves every
        // buffer as it was. It also means no buffer is locked or has a device context while its
        // memory changes owner.
        for (Surface *s : chain_) {
            if (s->lost_) return DDERR_SURFACELOST;
            if (s->Busy()) return DDERR_SURFACEBUSY;
        }
        if (!target || target == chain_[1]) {
            // The next buffer's memory becomes the front; every buffer moves
            // one step, so the first back buffer is always the one to draw.
            BYTE *first = chain_[0]->bits_;
            // Memory moves and the Surface objects stay, so the program's interface pointers keep
            // their roles. With memory A in front and B, C behind, one flip gives B in front, then
            // C, A.
            for (size_t i = 0; i + 1 < chain_.size(); ++i) chain_[i]->bits_ = chain_[i + 1]->bits_;
            chain_.back()->bits_ = first;
        } else {
            // The search starts after the front, so naming the front itself as target is refused.
            auto it = std::find(chain_.begin() + 1, chain_.end(), target);
            if (it == chain_.end()) return DDERR_INVALIDPARAMS;
            // A named buffer trades places with the front alone; the others keep their memory.
            std::swap(chain_[0]->bits_, (*it)->bits_);
        }
        ShowIfVisible();
        return DD_OK;
    }

    HRESULT GetAttachedSurface(DDSCAPS *caps, IDirectDrawSurface **surface) override {
        Note("GetAttachedSurface caps=" + Hex(caps ? caps->dwCaps : 0));
        HRESULT hr;
        if (Inject("GetAttachedSurface", &hr)) return hr;
        if (!caps || !surface) return DDERR_INVALIDPARAMS;
        *surface = nullptr;
        Surface *next = nullptr;
        if (role_ == Role::Primary && chain_.size() > 1) {
            // The chain is walked as a ring: the front leads to the first back buffer, each back
            // buffer to the next, and the last one to the front again.
            next = chain_[1];
        } else if (role_ == Role::BackBuffer && front_) {
            const auto &chain = front_->chain_;
            auto it = std::find(chain.begin(), chain.end(), this);
            next = (it + 1 == chain.end()) ? chain.front() : *(it + 1);
        }
        // Every requested bit must be present. CreateSurface gives DDSCAPS_BACKBUFFER to the first
        // back buffer alone, so asking for it from that buffer in a longer chain finds nothing,
        // while DDSCAPS_FLIP matches at each step.
        if (!next || (next->caps_ & caps->dwCaps) != caps->dwCaps) return DDERR_NOTFOUND;
        // The reference belongs to the caller, who has to release it.
        next->AddRef();
        *surface = next;
        return DD_OK;
    }

    HRESULT GetBltStatus(DWORD) override { return DD_OK; }

    HRESULT GetCaps(DDSCAPS *caps) override {
        if (!caps) return DDERR_INVALIDPARAMS;
        caps->dwCaps = caps_;
        return DD_OK;
    }

    HRESULT GetClipper(IDirectDrawClipper **clipper) override {
        if (!clipper) return DDERR_INVALIDPARAMS;
        *clipper = clipper_;
        if (!clipper_) return DDERR_NOCLIPPERATTACHED;
        clipper_->AddRef();
        return DD_OK;
    }

    HRESULT GetDC(HDC *dc) override {
        Note("GetDC", Name());
        HRESULT hr;
        if (Inject("GetDC", &hr)) return hr;
        if (!dc) return DDERR_INVALIDPARAMS;
        *dc = nullptr;
        if (lost_) return DDERR_SURFACELOST;
        // One device context at a time, and not during a lock; Lock makes the matching test, so
        // the two exclude each other.
        if (dc_) return DDERR_DCALREADYCREATED;
        if (locked_) return DDERR_SURFACEBUSY;
        if (!Allocate()) return DDERR_OUTOFMEMORY;
        if (kind_ == Pixels::Indexed8) {
            // GDI does not draw into palette pixels: draw on a true-colour
            // copy and bring the result back at ReleaseDC.
            dcShadow_.assign(size_t(width_) * size_t(height_) * 4, 0);
            CopyPixels(ShadowView(), Whole(), View(), Whole());
            dc_ = PlatformCreateImageDC(ShadowView());
        } else {
            dc_ = PlatformCreateImageDC(View());
        }
        if (!dc_) {
            // An empty shadow tells ReleaseDC that there is nothing to convert back, so a failed
            // attempt must not leave one behind.
            dcShadow_ = {};
            return DDERR_CANTCREATEDC;
        }
        *dc = dc_;
        return DD_OK;
    }

    HRESULT GetFlipStatus(DWORD) override { return DD_OK; }

    HRESULT GetPixelFormat(DDPIXELFORMAT *format) override {
        Note("GetPixelFormat", Name());
        HRESULT hr;
        if (Inject("GetPixelFormat", &hr)) return hr;
        if (!format || format->dwSize != sizeof(DDPIXELFORMAT)) return DDERR_INVALIDPARAMS;
        DescribePixels(kind_, format);
        return DD_OK;
    }

    HRESULT GetSurfaceDesc(DDSURFACEDESC *desc) override {
        Note("GetSurfaceDesc", Name());
        HRESULT hr;
        if (Inject("GetSurfaceDesc", &hr)) return hr;
        if (!desc || desc->dwSize != sizeof(DDSURFACEDESC)) return DDERR_INVALIDPARAMS;
        // No address is passed, so lpSurface stays null and its flag unset; Lock is the call that
        // hands out the memory.
        Describe(desc, nullptr);
        return DD_OK;
    }

    HRESULT IsLost() override {
        Note("IsLost", Name());
        HRESULT hr;
        if (Inject("IsLost", &hr)) return hr;
        return lost_ ? DDERR_SURFACELOST : DD_OK;
    }

    HRESULT Lock(RECT *rect, DDSURFACEDESC *desc, DWORD, HANDLE) override {
        Note("Lock", Name());
        HRESULT hr;
        if (Inject("Lock", &hr)) return hr;
        if (!desc || desc->dwSize != sizeof(DDSURFACEDESC)) return DDERR_INVALIDPARAMS;
        if (lost_) return DDERR_SURFACELOST;
        // Any lock holds the whole surface, even one that asked for a small rectangle.
        if (locked_ || dc_) return DDERR_SURFACEBUSY;
        const RECT r = rect ? *rect : Whole();
        if (!Inside(r, width_, height_)) return DDERR_INVALIDRECT;
        if (!Allocate()) return DDERR_OUTOFMEMORY;
        // The address is that of the rectangle's first pixel, while the pitch stays the full
        // row's. On RGB565 with a pitch of 1280, left 10 and top 2 give an offset of 2 * 1280 + 10
        // * 2 = 2580.
        lockedAt_ = bits_ + ptrdiff_t(r.top) * pitch_ + ptrdiff_t(r.left) * BytesPerPixel(kind_);
        locked_ = true;
        Describe(desc, lockedAt_);
        return DD_OK;
    }

    HRESULT ReleaseDC(HDC dc) override {
        Note("ReleaseDC", Name());
        HRESULT hr;
        if (Inject("ReleaseDC", &hr)) return hr;
        if (!dc_) return DDERR_NODC;
        if (dc != dc_) return DDERR_INVALIDPARAMS;
        PlatformDestroyImageDC(dc_);
        dc_ = nullptr;
        // A shadow exists only for 8-bit surfaces. Its colours are cut back to 3-3-2 indices;
        // other layouts were drawn on directly and need no copy.
        if (!dcShadow_.empty()) CopyPixels(View(), Whole(), ShadowView(), Whole());
        dcShadow_ = {};
        ShowIfVisible();
        return DD_OK;
    }

    HRESULT Restore() override {
        Note("Restore", Name());
        HRESULT hr;
        if (Inject("Restore", &hr)) return hr;
        // Orphaning is final: no code clears the flag, so the program has to create a new surface.
        if (orphan_) return DDERR_WRONGMODE;
        // A flipping chain comes back as a whole.
        Surface *head = (role_ == Role::BackBuffer && front_) ? front_ : this;
        if (!head->lost_ && (head->chain_.empty() || !AnyLost(head->chain_))) return DD_OK;
        // Only a primary, and with it its chain, is tied to the display mode. An off-screen
        // surface can be restored in whatever mode is current.
        if (head->role_ == Role::Primary && !SameDisplay(head->madeFor_, CurrentDisplay())) return DDERR_WRONGMODE;
        head->lost_ = false;
        // An unchained surface has an empty chain, so its own flag is cleared separately above.
        for (Surface *s : head->chain_) s->lost_ = false;
        return DD_OK;  // contents are kept
    }

    HRESULT SetClipper(IDirectDrawClipper *clipper) override {
        Note("SetClipper", Name());
        // Taking the new reference before dropping the old one keeps the clipper alive when the
        // same one is set again.
        if (clipper) clipper->AddRef();
        if (clipper_) {
            QuietRecord quiet;
            clipper_->Release();
        }
        clipper_ = clipper;
        return DD_OK;
    }

    HRESULT Unlock(void *bits) override {
        Note("Unlock", Name());
        HRESULT hr;
        if (Inject("Unlock", &hr)) return hr;
        if (!locked_) return DDERR_NOTLOCKED;
        // Null is accepted; otherwise it must be the address Lock returned, which for a partial
        // lock is not the start of the surface.
        if (bits && bits != lockedAt_) return DDERR_INVALIDPARAMS;
        locked_ = false;
        lockedAt_ = nullptr;
        ShowIfVisible();
        return DD_OK;
    }

    // --- the card's side
    void MarkLost() { lost_ = true; }
    // A single full-screen buffer is drawn through its address between
    // locks; show what it holds now.
    void Refresh() {
        // With a chain, Flip decides when a picture is ready, so only a lone buffer is shown here.
        // An open lock or device context means drawing is under way, and the picture is shown when
        // that ends.
        if (role_ == Role::Primary && chain_.empty() && !locked_ && !dc_) ShowIfVisible();
    }
    void Orphan() {
        lost_ = true;
        orphan_ = true;
    }

    Role role_;
    DWORD caps_;
    int width_, height_, pitch_;
    Pixels kind_;
    Display madeFor_;
    bool desktop_ = false;          // the window-mode primary: the desktop itself
    bool visible_ = false;          // a full-screen primary: its front is on the screen
    // Stays zero for surfaces in system memory and for the desktop primary, so Destroy gives
    // nothing back for them.
    uint64_t accounted_ = 0;        // bytes of video memory taken
    // Entry 0 is the front itself; Flip, GetAttachedSurface and Destroy rely on that order. The
    // front holds the first reference of each back buffer. Empty on a primary that does not flip.
    std::vector<Surface *> chain_;  // on a flipping front: front, back buffers
    Surface *front_ = nullptr;      // on a back buffer: its chain's front

private:
    // Private, so the object can go only through Release. Flip may have moved the blocks around,
    // but each surface still holds exactly one, so each is freed once.
    ~Surface() { std::free(bits_); }

    static bool AnyLost(const std::vector<Surface *> &chain) {
        for (Surface *s : chain)
            if (s->lost_) return true;
        return false;
    }

    bool Busy() const { return locked_ || dc_ != nullptr; }
    RECT Whole() const { return RECT{0, 0, width_, height_}; }
    PixelView View() const { return PixelView{bits_, pitch_, width_, height_, kind_}; }
    PixelView ShadowView() { return PixelView{dcShadow_.data(), width_ * 4, width_, height_, Pixels::XRGB32}; }

    void Describe(DDSURFACEDESC *desc, void *bits) const {
        // Saved because the memset wipes it, and the caller expects its structure size back.
        const DWORD size = desc->dwSize;
        std::memset(desc, 0, sizeof *desc);
        desc->dwSize = size;
        desc->dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT;
        desc->dwWidth = DWORD(width_);
        desc->dwHeight = DWORD(height_);
        desc->lPitch = pitch_;
        desc->ddsCaps.dwCaps = caps_;
        DescribePixels(kind_, &desc->ddpfPixelFormat);
        if (role_ == Role::Primary && chain_.size() > 1) {
            desc->dwFlags |= DDSD_BACKBUFFERCOUNT;
            // The front is in the chain but is not a back buffer, hence the minus one.
            desc->dwBackBufferCount = DWORD(chain_.size() - 1);
        }
        if (bits) {
            desc->dwFlags |= DDSD_LPSURFACE;
            desc->lpSurface = bits;
        }
    }

    // What a full-screen primary holds is what the screen shows.
    void ShowIfVisible() {
        // Drawing on a back buffer shows nothing until a flip. Off-screen surfaces stop at
        // visible_, which CreateSurface sets on a full-screen primary alone.
        Surface *head = (role_ == Role::BackBuffer) ? nullptr : this;
        if (!head || !head->visible_ || head->lost_ || !head->bits_) return;
        HWND window = TheCard().levelWindow;
        if (!window || !IsWindow(window)) return;
        PlatformShowFrame(window, View(), Whole(), true);
    }

    // A blit to the desktop: the part inside the clipper's window client
    // area is shown there, in the desktop's pixel layout.
    HRESULT ShowInWindow(RECT *dstRect, Surface &src, const RECT &srcRect) {
        const Display screen = CurrentDisplay();
        const RECT d = dstRect ? *dstRect : RECT{0, 0, screen.width, screen.height};
        // Screen coordinates far beyond any screen are a caller's fault (and
        // would overflow the arithmetic below).
        constexpr LONG kFar = 1 << 24;
        if (d.left >= d.right || d.top >= d.bottom || d.left < -kFar || d.top < -kFar || d.right > kFar ||
            d.bottom > kFar)
            return DDERR_INVALIDRECT;
        HWND window = nullptr;
        // The clipper's window takes precedence; without one the picture goes to the window of the
        // cooperative level.
        if (clipper_) clipper_->GetHWnd(&window);
        if (!window) window = TheCard().levelWindow;
        if (!window || !IsWindow(window)) return DD_OK;  // lands on a desktop nobody looks at
        POINT origin{0, 0};
        ClientToScreen(window, &origin);
        RECT client{};
        GetClientRect(window, &client);
        // From screen to client coordinates. With the client area at (100, 50) on the screen,
        // {110, 70, 430, 310} becomes {10, 20, 330, 260}.
        const RECT target{d.left - origin.x, d.top - origin.y, d.right - origin.x, d.bottom - origin.y};
        const RECT shown{std::max(target.left, client.left), std::max(target.top, client.top),
                         std::min(target.right, client.right), std::min(target.bottom, client.bottom)};
        if (shown.left >= shown.right || shown.top >= shown.bottom) return DD_OK;
        // The desktop's part of the picture, in this surface's layout.
        const int pitch = Width(shown) * BytesPerPixel(kind_);
        std::vector<BYTE> &picture = desktopPicture_;
        // Old pixels may remain in the reused buffer, but the shown part lies wholly inside the
        // target, so the copy below overwrites every one of them.
        picture.resize(size_t(pitch) * size_t(Height(shown)));
        PixelView into{picture.data(), pitch, Width(shown), Height(shown), kind_};
        // The full target, seen from the shown part's corner, so left or top can be negative. If
        // the target spans -30 to 290 and the client area 0 to 200, the picture is 200 wide and
        // its first column takes the source column meant for pixel 30. Passing the cut rectangle
        // instead would squeeze the whole source into it.
        const RECT placed{target.left - shown.left, target.top - shown.top, target.right - shown.left,
                          target.bottom - shown.top};
        CopyPixelsClipped(into, placed, RECT{0, 0, into.width, into.height}, src.View(), srcRect);
        PlatformShowFrame(window, into, shown, false);
        return DD_OK;
    }

    void Destroy() {
        Card &card = TheCard();
        QuietRecord quiet;
        if (dc_) {
            PlatformDestroyImageDC(dc_);
            dc_ = nullptr;
        }
        if (clipper_) {
            clipper_->Release();
            clipper_ = nullptr;
        }
        // The chain's buffers go with their front, unless the program still
        // holds one; then that one lives on, lost, until it lets go.
        for (size_t i = 1; i < chain_.size(); ++i) {
            Surface *back = chain_[i];
            // Must be cleared before the Release below: a back buffer with a front refuses to give
            // up its last reference and would leak.
            back->front_ = nullptr;
            back->lost_ = true;
            back->Release();
        }
        chain_.clear();
        // After OrphanAllSurfaces the set is empty and videoUsed has been reset, so an old surface
        // must not subtract its bytes from the new total. The minimum keeps the unsigned counter
        // from wrapping below zero.
        if (card.surfaces.erase(this) && !orphan_)
            card.videoUsed -= DWORD(std::min<uint64_t>(accounted_, card.videoUsed));
        if (card.primary == this) card.primary = nullptr;
        delete this;
    }

    // Starts at one for whoever asked for the surface; on a back buffer that first reference is
    // the chain's.
    ULONG refs_ = 1;
    BYTE *bits_ = nullptr;
    bool lost_ = false;
    bool orphan_ = false;
    bool locked_ = false;
    BYTE *lockedAt_ = nullptr;
    HDC dc_ = nullptr;
    std::vector<BYTE> dcShadow_;        // GetDC on 8-bit pixels: 32-bit copy drawn on
    std::vector<BYTE> desktopPicture_;  // kept from blit to blit
    IDirectDrawClipper *clipper_ = nullptr;
};

namespace {

// Video memory for `bytes` more, or false.
bool VideoMemoryFits(uint64_t bytes) { return bytes <= ReportedFreeMemory(); }

// Called once the surface has its memory, so a creation that fails earlier has nothing to give
// back.
void Account(Surface *s, uint64_t bytes) {
    s->accounted_ = bytes;
    TheCard().videoUsed += DWORD(bytes);
}

}  // namespace

// Handles the primary with its chain first, then off-screen surfaces. *out is written only on
// success, and the card's primary and memory count change only once nothing can fail any more.
HRESULT CreateSurface(const DDSURFACEDESC &desc, IDirectDrawSurface **out) {
    Card &card = TheCard();
    if (!card.levelSet) return DDERR_NOCOOPERATIVELEVELSET;
    const bool exclusive = (card.levelFlags & DDSCL_EXCLUSIVE) != 0;
    DWORD caps = (desc.dwFlags & DDSD_CAPS) ? desc.ddsCaps.dwCaps : 0;
    const Display display = CurrentDisplay();

    if (caps & DDSCAPS_PRIMARYSURFACE) {
        // The primary takes its size and layout from the display, so a request that names its own
        // is refused.
        if (desc.dwFlags & (DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT)) return DDERR_INVALIDPARAMS;
        if (card.primary) return DDERR_PRIMARYSURFACEALREADYEXISTS;
        const bool flip = (caps & DDSCAPS_FLIP) != 0;
        const DWORD backs = (desc.dwFlags & DDSD_BACKBUFFERCOUNT) ? desc.dwBackBufferCount : 0;
        if (flip) {
            if (!exclusive) return DDERR_NOEXCLUSIVEMODE;
            if (!(caps & DDSCAPS_COMPLEX) || backs == 0) return DDERR_INVALIDCAPS;
            // Also bounds the chain's total size and the loop below.
            if (backs > 8) return DDERR_INVALIDPARAMS;
        } else if (backs != 0 || (caps & (DDSCAPS_COMPLEX | DDSCAPS_BACKBUFFER))) {
            return DDERR_INVALIDCAPS;
        }

        if (!exclusive) {
            // Window mode: the primary is the desktop, which exists already.
            auto *primary = new Surface(Role::Primary, caps | DDSCAPS_VISIBLE | DDSCAPS_VIDEOMEMORY, display.width,
                                        display.height, display.kind, display);
            // Sends blits through ShowInWindow. The surface gets no memory and is charged no video
            // memory here.
            primary->desktop_ = true;
            card.primary = primary;
            *out = primary;
            return DD_OK;
        }

        const int pitch = RowPitch(display.width, display.kind);
        const uint64_t each = uint64_t(pitch) * uint64_t(display.height);
        // The whole chain has to fit before anything is built. At 640 x 480 in RGB565 without
        // padding a buffer is 1280 * 480 = 614400 bytes, so two back buffers need 1843200.
        if (!VideoMemoryFits(each * (backs + 1))) return DDERR_OUTOFVIDEOMEMORY;
        const DWORD common =
            (caps & (DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_3DDEVICE)) | DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM;
        auto *front = new Surface(Role::Primary, caps | common | DDSCAPS_FRONTBUFFER | DDSCAPS_VISIBLE, display.width,
                                  display.height, display.kind, display);
        front->visible_ = true;
        bool ok = front->Allocate();
        if (flip) {
            front->chain_.push_back(front);
            for (DWORD i = 0; i < backs; ++i) {
                const DWORD backCaps = common | (i == 0 ? DDSCAPS_BACKBUFFER : 0);
                auto *back =
                    new Surface(Role::BackBuffer, backCaps, display.width, display.height, display.kind, display);
                back->front_ = front;
                front->chain_.push_back(back);
                // After one failure the remaining buffers are still created and linked but not
                // allocated, so the single Release of the front below cleans up all of them.
                ok = ok && back->Allocate();
            }
        }
        if (!ok) {
            QuietRecord quiet;
            front->Release();
            return DDERR_OUTOFMEMORY;
        }
        // The chain includes the front, so this covers a flipping primary completely; without
        // flipping the chain is empty and the next line charges the lone buffer.
        for (Surface *s : front->chain_) Account(s, each);
        if (!flip) Account(front, each);
        card.primary = front;
        *out = front;
        return DD_OK;
    }

    // Off-screen surfaces.
    if (!(desc.dwFlags & DDSD_WIDTH) || !(desc.dwFlags & DDSD_HEIGHT)) return DDERR_INVALIDPARAMS;
    if (desc.dwWidth == 0 || desc.dwHeight == 0 || desc.dwWidth > DWORD(kMaxSide) || desc.dwHeight > DWORD(kMaxSide))
        return DDERR_INVALIDPARAMS;
    if (caps & (DDSCAPS_FLIP | DDSCAPS_BACKBUFFER | DDSCAPS_COMPLEX | DDSCAPS_FRONTBUFFER)) return DDERR_INVALIDCAPS;
    if ((caps & DDSCAPS_VIDEOMEMORY) && (caps & DDSCAPS_SYSTEMMEMORY)) return DDERR_INVALIDCAPS;
    // The display's layout is the default, replaced only when the request describes one we know.
    Pixels kind = display.kind;
    if ((desc.dwFlags & DDSD_PIXELFORMAT) && !PixelsFromFormat(desc.ddpfPixelFormat, &kind))
        return DDERR_INVALIDPIXELFORMAT;
    const int width = int(desc.dwWidth), height = int(desc.dwHeight);
    const uint64_t bytes = uint64_t(RowPitch(width, kind)) * uint64_t(height);
    if (bytes > kMaxBytes) return DDERR_OUTOFMEMORY;
    // Video memory when asked for or when it fits; else system memory.
    bool inVideo = false;
    if (!(caps & DDSCAPS_SYSTEMMEMORY)) {
        inVideo = VideoMemoryFits(bytes);
        // Only an explicit wish for video memory fails when it is full; a request that names
        // neither kind falls back to system memory, and the caps returned say which it got.
        if (!inVideo && (caps & DDSCAPS_VIDEOMEMORY)) return DDERR_OUTOFVIDEOMEMORY;
    }
    if (!(caps & (DDSCAPS_OFFSCREENPLAIN | DDSCAPS_TEXTURE | DDSCAPS_3DDEVICE))) caps |= DDSCAPS_OFFSCREENPLAIN;
    caps |= inVideo ? (DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM) : DDSCAPS_SYSTEMMEMORY;
    auto *surface = new Surface(Role::Offscreen, caps, width, height, kind, display);
    if (!surface->Allocate()) {
        {
            QuietRecord quiet;
            surface->Release();
        }
        return DDERR_OUTOFMEMORY;
    }
    if (inVideo) Account(surface, bytes);
    *out = surface;
    return DD_OK;
}

void RefreshPrimary() {
    // Does nothing when no primary exists.
    if (Surface *primary = TheCard().primary) primary->Refresh();
}

void LoseAllSurfaces() {
    for (Surface *s : TheCard().surfaces) s->MarkLost();
}

// Cuts the surfaces off from the card while the program may still hold them. They stay allocated
// until released, but no longer count as video memory or block a new primary.
void OrphanAllSurfaces() {
    Card &card = TheCard();
    for (Surface *s : card.surfaces) s->Orphan();
    card.surfaces.clear();
    card.videoUsed = 0;
    card.primary = nullptr;
}

}  // namespace ddraw
