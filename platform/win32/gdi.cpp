// GDI device contexts and objects: pens, brushes, fonts and stock objects,
// the colours and modes a context holds, and which pixels Rectangle,
// FillRect and TextOutA cover. The backend paints them (qt/painter.cpp) into
// the target's own pixel format, surface memory or the window's client area.
#include <string.h>

#include <map>
#include <string>
#include <utility>

#include "platform/backend.h"

namespace {

enum Kind { kPen, kBrush, kFont };

// One record serves all three kinds, and kind tells which fields count: pens and brushes use
// colour and null, fonts the fields from height on. The records are initialised by position, so a
// new or moved field also means changes in MakeFont, Stock, CreateSolidBrush and CreatePen.
struct GdiObject {
    Kind kind;
    bool stock;
    bool null;  // NULL_PEN, NULL_BRUSH
    COLORREF colour;
    // Fonts: as asked for by CreateFontA.
    int height;
    int weight;
    bool italic, underline, strikeOut, noAntialias;
    std::string face;
};

enum DCKind { kImage, kWindow, kScreen };

// The pixels count only for kImage and hwnd only for kWindow. Selected objects are held as handles
// and looked up again at each drawing call, so deleting a selected object leaves no dangling
// pointer here.
struct DC {
    DCKind kind;
    PlatformPixelView pixels;  // kImage: the caller's memory
    HWND hwnd;
    HGDIOBJ pen, brush, font;
    COLORREF text = RGB(0, 0, 0);
    COLORREF bk = RGB(255, 255, 255);
    int bkMode = OPAQUE;
};

struct Gdi {
    std::map<HGDIOBJ, GdiObject> objects;
    std::map<HDC, DC> dcs;
    // Contexts and created objects draw on this one counter, so their handles do not collide. The
    // first one given out is 0x40010, above the stock objects, whose handles start from 0x30000.
    uintptr_t next = 0x40000;
};

Gdi &G() {
    static Gdi g;
    return g;
}

HGDIOBJ Add(const GdiObject &o) {
    HGDIOBJ h = (HGDIOBJ)(G().next += 0x10);
    G().objects[h] = o;
    return h;
}

GdiObject MakeFont(int height, int weight, const char *face) {
    GdiObject o{kFont, false, false, 0, height, weight, false, false, false, false, face ? face : ""};
    return o;
}

// Stock objects are made once and never deleted; reset keeps them.
HGDIOBJ Stock(int index) {
    static std::map<int, HGDIOBJ> stock;
    auto it = stock.find(index);
    if (it != stock.end()) return it->second;
    // Starts as a black brush: the brush cases change only the colour or null, the pen cases also
    // the kind, and the font cases replace the whole record.
    GdiObject o{kBrush, true, false, 0, 0, 0, false, false, false, false, ""};
    switch (index) {
    case WHITE_BRUSH: o.colour = RGB(255, 255, 255); break;
    case LTGRAY_BRUSH: o.colour = RGB(192, 192, 192); break;
    case GRAY_BRUSH: o.colour = RGB(128, 128, 128); break;
    case DKGRAY_BRUSH: o.colour = RGB(64, 64, 64); break;
    case BLACK_BRUSH: o.colour = RGB(0, 0, 0); break;
    case NULL_BRUSH: o.null = true; break;
    case WHITE_PEN:
        o.kind = kPen;
        o.colour = RGB(255, 255, 255);
        break;
    case BLACK_PEN:
        o.kind = kPen;
        o.colour = RGB(0, 0, 0);
        break;
    case NULL_PEN:
        o.kind = kPen;
        o.null = true;
        break;
    case SYSTEM_FONT: o = MakeFont(16, FW_BOLD, "Arial"); break;
    case ANSI_VAR_FONT: o = MakeFont(13, FW_NORMAL, "Arial"); break;
    case DEFAULT_GUI_FONT: o = MakeFont(-11, FW_NORMAL, "Arial"); break;
    default: return NULL;
    }
    // Must follow the switch, because MakeFont returns a record with stock set to false.
    o.stock = true;
    // The handle is computed from the index and takes nothing from the counter: NULL_PEN, index 8,
    // becomes 0x30080.
    HGDIOBJ h = (HGDIOBJ)(uintptr_t)(0x30000 + index * 0x10);
    G().objects[h] = o;
    stock[index] = h;
    return h;
}

// Resolves a selected handle when it is needed. If its object was deleted or is of another kind,
// the stock object named by fallback stands in, so callers need no null check as long as Stock
// knows that index. The pointer holds until the object is erased from the map.
const GdiObject *Object(HGDIOBJ h, Kind kind, int fallback) {
    auto it = G().objects.find(h);
    if (it != G().objects.end() && it->second.kind == kind) return &it->second;
    Stock(fallback);
    return &G().objects[Stock(fallback)];
}

DC *FindDC(HDC h) {
    auto it = G().dcs.find(h);
    return it == G().dcs.end() ? nullptr : &it->second;
}

HDC NewDC(DCKind kind, const PlatformPixelView &pixels, HWND hwnd) {
    HDC h = (HDC)(G().next += 0x10);
    // Each context starts from these objects, with black text on an opaque white background.
    // Nothing carries over from an earlier context of the same window.
    DC dc{kind, pixels, hwnd, Stock(BLACK_PEN), Stock(WHITE_BRUSH), Stock(SYSTEM_FONT)};
    G().dcs[h] = dc;
    return h;
}

// One of a context's colours; the one before, all ones for no context.
COLORREF SetColour(HDC h, COLORREF DC::*which, COLORREF colour) {
    DC *d = FindDC(h);
    if (!d) return (COLORREF)0xFFFFFFFF;
    COLORREF before = d->*which;
    // Drops the top byte, so 0x02FF8040 is stored as 0xFF8040. A stored colour can therefore not
    // be mistaken for the all-ones failure value.
    d->*which = colour & 0xFFFFFF;
    return before;
}

constexpr PlatformPixelView kNoPixels{nullptr, 0, 0, 0, PlatformPixels::XRGB32};

// Where a context draws; the screen's draws nowhere.
PlatformCanvas CanvasOf(const DC &dc) {
    if (dc.kind == kImage) return PlatformCanvas{nullptr, dc.pixels};
    if (dc.kind == kWindow) return PlatformCanvas{dc.hwnd, kNoPixels};
    return PlatformCanvas{nullptr, kNoPixels};
}

PlatformFont FontOf(const GdiObject &o) {
    return PlatformFont{o.height, o.weight, o.italic, o.underline, o.strikeOut, o.noAntialias, o.face};
}

}  // namespace

namespace plat {
void ResetGdi() {
    auto &objs = G().objects;
    // Stock remembers its handles in a map of its own, so erasing stock objects here would leave
    // it returning handles with nothing behind them. The counter is not rewound either, so a
    // handle from before the reset does not come to name a new object.
    for (auto it = objs.begin(); it != objs.end();) it = it->second.stock ? std::next(it) : objs.erase(it);
    G().dcs.clear();
}
}  // namespace plat

HDC PlatformCreateImageDC(const PlatformPixelView &pixels) {
    if (!pixels.bits || pixels.width <= 0 || pixels.height <= 0 || pixels.kind == PlatformPixels::Indexed8) return NULL;
    return NewDC(kImage, pixels, nullptr);
}

void PlatformDestroyImageDC(HDC dc) {
    DC *d = FindDC(dc);
    // Image contexts end only here or in a reset, since ReleaseDC refuses them. Just the record
    // goes; the pixel memory remains the caller's.
    if (d && d->kind == kImage) G().dcs.erase(dc);
}

HDC GetDC(HWND hwnd) {
    if (PlatformCallFails("GetDC", nullptr)) return NULL;
    // No window means the screen: such a context answers GetDeviceCaps and holds colours and
    // objects, but has no canvas to paint on.
    if (!hwnd) return NewDC(kScreen, kNoPixels, nullptr);
    if (!IsWindow(hwnd)) return NULL;
    return NewDC(kWindow, kNoPixels, hwnd);
}

int ReleaseDC(HWND, HDC dc) {
    DC *d = FindDC(dc);
    if (!d || d->kind == kImage) return 0;
    G().dcs.erase(dc);
    return 1;
}

HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT ps) {
    if (!IsWindow(hwnd) || !ps) return NULL;
    memset(ps, 0, sizeof(*ps));
    ps->rcPaint = PlatformBeginPaint(hwnd);
    // EndPaint finds this context through ps->hdc, so the caller has to hand back the structure
    // with that field unchanged, or the context stays in the map.
    ps->hdc = NewDC(kWindow, kNoPixels, hwnd);
    return ps->hdc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT *ps) {
    if (!ps) return FALSE;
    ReleaseDC(hwnd, ps->hdc);
    return TRUE;
}

int GetDeviceCaps(HDC dc, int index) {
    DC *d = FindDC(dc);
    if (!d) return 0;
    SIZE size = PlatformScreenSize();
    int bits = PlatformScreenBitsPerPixel();
    if (d->kind == kImage) {
        size = SIZE{d->pixels.width, d->pixels.height};
        // PlatformCreateImageDC turns Indexed8 away, so the 16 at the end stands only for the
        // other formats an image context can have.
        bits = d->pixels.kind == PlatformPixels::BGR24 ? 24 : d->pixels.kind == PlatformPixels::XRGB32 ? 32 : 16;
    }
    switch (index) {
    case BITSPIXEL: return bits;
    case PLANES: return 1;
    case HORZRES: return size.cx;
    case VERTRES: return size.cy;
    case VREFRESH: return PlatformScreenRefreshRate();
    case LOGPIXELSX:
    case LOGPIXELSY: return PlatformScreenDpi();
    default: return 0;
    }
}

HGDIOBJ GetStockObject(int index) { return Stock(index); }

int SetBkMode(HDC dc, int mode) {
    DC *d = FindDC(dc);
    if (!d || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
    int before = d->bkMode;
    d->bkMode = mode;
    return before;
}

COLORREF SetBkColor(HDC dc, COLORREF colour) { return SetColour(dc, &DC::bk, colour); }

COLORREF SetTextColor(HDC dc, COLORREF colour) { return SetColour(dc, &DC::text, colour); }

HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, LPCSTR faceName) {
    (void)width, (void)escapement, (void)orientation, (void)charSet, (void)outPrecision, (void)clipPrecision,
        (void)pitchAndFamily;
    if (PlatformCallFails("CreateFontA", nullptr)) return NULL;
    GdiObject o = MakeFont(height, weight, faceName);
    o.italic = italic != 0;
    o.underline = underline != 0;
    o.strikeOut = strikeOut != 0;
    // Only this exact quality value switches smoothing off; the others leave it to the backend's
    // default.
    o.noAntialias = quality == NONANTIALIASED_QUALITY;
    return Add(o);
}

HBRUSH CreateSolidBrush(COLORREF colour) {
    GdiObject o{kBrush, false, false, colour & 0xFFFFFF, 0, 0, false, false, false, false, ""};
    return Add(o);
}

// Only PS_NULL makes a difference among the styles. The width is ignored because Rectangle draws
// its outline one pixel wide.
HPEN CreatePen(int style, int width, COLORREF colour) {
    (void)width;
    GdiObject o{kPen, false, style == PS_NULL, colour & 0xFFFFFF, 0, 0, false, false, false, false, ""};
    return Add(o);
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    DC *d = FindDC(dc);
    auto it = G().objects.find(object);
    if (!d || it == G().objects.end()) return NULL;
    // The object's kind picks the slot, so selecting a pen leaves brush and font alone. The handle
    // that was in the slot goes back to the caller, who can select it again later.
    HGDIOBJ *slot = it->second.kind == kPen ? &d->pen : it->second.kind == kBrush ? &d->brush : &d->font;
    HGDIOBJ before = *slot;
    *slot = object;
    return before;
}

BOOL DeleteObject(HGDIOBJ object) {
    auto it = G().objects.find(object);
    if (it == G().objects.end()) return FALSE;
    // Deleting a stock object reports success but keeps it. Other objects go even while selected
    // in a context; Object then supplies the stock replacement when that context draws.
    if (!it->second.stock) G().objects.erase(it);
    return TRUE;
}

BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int count) {
    DC *d = FindDC(dc);
    if (!d || count < 0 || (count > 0 && !text)) return FALSE;
    const PlatformCanvas canvas = CanvasOf(*d);
    if (count == 0 || !PlatformCanDraw(canvas)) return TRUE;
    const PlatformFont font = FontOf(*Object(d->font, kFont, SYSTEM_FONT));
    // OPAQUE paints the text's whole cell box in the background colour first.
    if (d->bkMode == OPAQUE) {
        SIZE extent;
        if (!PlatformTextExtent(font, text, count, &extent)) return TRUE;  // no fonts: nothing drawn
        // The box grows right and down from x, y: an extent of 50 by 16 at 10, 20 fills 10, 20 to
        // 60, 36. It must be painted before the text, which it would otherwise cover.
        const PlatformFill box{RECT{x, y, x + extent.cx, y + extent.cy}, d->bk};
        PlatformFillRects(canvas, &box, 1);
    }
    PlatformDrawText(canvas, font, x, y, text, count, d->text);
    return TRUE;
}

BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int count, LPSIZE size) {
    DC *d = FindDC(dc);
    if (!d || !size || count < 0 || (count > 0 && !text)) return FALSE;
    const GdiObject *f = Object(d->font, kFont, SYSTEM_FONT);
    if (PlatformTextExtent(FontOf(*f), text, count, size)) return TRUE;
    // Without fonts: a cell of the font's height, characters half as wide.
    int cell = f->height > 0 ? f->height : f->height < 0 ? -f->height * 9 / 8 : 16;
    // DEFAULT_GUI_FONT has height -11, so the cell is 11 * 9 / 8 = 12 and five characters measure
    // 5 * 12 / 2 = 30. Multiplying first keeps the half pixel of odd cells: three characters in a
    // cell of 13 give 19, not 18.
    size->cx = count * cell / 2;
    size->cy = cell;
    return TRUE;
}

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
    DC *d = FindDC(dc);
    if (!d) return FALSE;
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    const PlatformCanvas canvas = CanvasOf(*d);
    if (!PlatformCanDraw(canvas)) return TRUE;
    const GdiObject *pen = Object(d->pen, kPen, BLACK_PEN);
    const GdiObject *brush = Object(d->brush, kBrush, WHITE_BRUSH);
    // Five are enough: at most one fill for the inside and four for the outline's edges.
    PlatformFill fills[5];
    int n = 0;
    if (pen->null) {
        // Without an outline Windows fills one pixel less to the right and
        // below: the area the outline's right and bottom edges would take.
        if (!brush->null) fills[n++] = {RECT{left, top, right - 1, bottom - 1}, brush->colour};
    } else {
        // Right and bottom are exclusive. For 10, 10 to 20, 15 the inside is 11, 11 to 19, 14, and
        // the edges below take row 10, row 14, column 10 and column 19. A null brush leaves the
        // inside as it was.
        if (!brush->null) fills[n++] = {RECT{left + 1, top + 1, right - 1, bottom - 1}, brush->colour};
        // The outline: one pixel wide, inside the rectangle.
        fills[n++] = {RECT{left, top, right, top + 1}, pen->colour};
        fills[n++] = {RECT{left, bottom - 1, right, bottom}, pen->colour};
        fills[n++] = {RECT{left, top, left + 1, bottom}, pen->colour};
        fills[n++] = {RECT{right - 1, top, right, bottom}, pen->colour};
    }
    PlatformFillRects(canvas, fills, n);
    return TRUE;
}

int FillRect(HDC dc, const RECT *rect, HBRUSH brush) {
    DC *d = FindDC(dc);
    if (!d || !rect) return 0;
    auto it = G().objects.find(brush);
    // Unlike the selected brush in Rectangle, an unknown handle or one of another kind gets no
    // stock replacement; the call fails. A null brush on the next check counts as success without
    // painting.
    if (it == G().objects.end() || it->second.kind != kBrush) return 0;
    const PlatformCanvas canvas = CanvasOf(*d);
    if (!PlatformCanDraw(canvas) || it->second.null) return 1;
    const PlatformFill fill{*rect, it->second.colour};
    PlatformFillRects(canvas, &fill, 1);
    return 1;
}
