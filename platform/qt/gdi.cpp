// GDI device contexts over QPainter. A context draws into a QImage in the
// target's own pixel format (surface memory, or the window's GDI layer); a
// painter lives only for one call, so the pixels are in place when the call
// returns.
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QWidget>

#include <map>
#include <strings.h>

#include "platform/harness/harness.h"
#include "platform/backend.h"
#include "platform/qt/state.h"

namespace {

// Implements a small set of Win32 GDI calls by looking handles up in two shared maps, one for
// pens, brushes and fonts and one for device contexts. A drawing call finds its context, asks
// Target for the QImage behind it, resolves the selected objects, paints with a short-lived
// QPainter and then calls Drawn, which passes window changes on to the client area. Contexts with
// no image, such as the screen, accept drawing and report success without painting. Handles come
// from one counter, and ResetGdi drops the contexts and the non-stock objects together.
enum Kind { kPen, kBrush, kFont };

struct GdiObject {
    Kind kind;
    bool stock;
    // A null pen or brush is still a selectable object; the drawing code tests this flag and skips
    // the outline or the fill.
    bool null;          // NULL_PEN, NULL_BRUSH
    COLORREF colour;
    // Fonts: as asked for by CreateFontA.
    int height;
    int weight;
    bool italic, underline, strikeOut, noAntialias;
    std::string face;
};

enum DCKind { kImage, kWindow, kScreen };

struct DC {
    DCKind kind;
    // Points at this same struct's `memory`, so it has to be set after the DC is in its final
    // place in the map; copying a DC would leave the pointer aimed at the old one.
    QImage *image;  // kImage: `memory`
    HWND hwnd;
    HGDIOBJ pen, brush, font;
    COLORREF text = RGB(0, 0, 0);
    COLORREF bk = RGB(255, 255, 255);
    int bkMode = OPAQUE;
    QImage memory;  // kImage: wraps the caller's pixels
};

struct Gdi {
    std::map<HGDIOBJ, GdiObject> objects;
    std::map<HDC, DC> dcs;
    // Objects and contexts draw from the same counter, so their handles differ from one another.
    // Stock handles are built from 0x30000 instead, below this range for the indexes Stock
    // accepts.
    uintptr_t next = 0x40000;
};

Gdi &G() {
    static Gdi g;
    return g;
}

HGDIOBJ Add(const GdiObject &o) {
    // The counter is raised first, so the first handle is 0x40010 and zero, which means failure to
    // callers, is not handed out.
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
    // Remembers the handle for each index, so repeated requests return the same one. It stays
    // valid across ResetGdi because that keeps the stock entries in the object map.
    static std::map<int, HGDIOBJ> stock;
    auto it = stock.find(index);
    if (it != stock.end()) return it->second;
    GdiObject o{kBrush, true, false, 0, 0, 0, false, false, false, false, ""};
    switch (index) {
    case WHITE_BRUSH: o.colour = RGB(255, 255, 255); break;
    case LTGRAY_BRUSH: o.colour = RGB(192, 192, 192); break;
    case GRAY_BRUSH: o.colour = RGB(128, 128, 128); break;
    case DKGRAY_BRUSH: o.colour = RGB(64, 64, 64); break;
    case BLACK_BRUSH: o.colour = RGB(0, 0, 0); break;
    case NULL_BRUSH: o.null = true; break;
    case WHITE_PEN: o.kind = kPen; o.colour = RGB(255, 255, 255); break;
    case BLACK_PEN: o.kind = kPen; o.colour = RGB(0, 0, 0); break;
    case NULL_PEN: o.kind = kPen; o.null = true; break;
    case SYSTEM_FONT: o = MakeFont(16, FW_BOLD, "Arial"); break;
    case ANSI_VAR_FONT: o = MakeFont(13, FW_NORMAL, "Arial"); break;
    case DEFAULT_GUI_FONT: o = MakeFont(-11, FW_NORMAL, "Arial"); break;
    // An unknown index returns before anything is stored, so it leaves no entry behind.
    default: return NULL;
    }
    o.stock = true;
    // The handle follows from the index alone: index 7 gives 0x30000 + 0x70 = 0x30070.
    HGDIOBJ h = (HGDIOBJ)(uintptr_t)(0x30000 + index * 0x10);
    G().objects[h] = o;
    stock[index] = h;
    return h;
}

// Resolves a selected handle, falling back to a stock object when the handle is gone or is of
// another kind. This is what lets a context go on drawing after its selected pen, brush or font
// was deleted. The pointer stays good while other objects are added, since std::map does not move
// its nodes.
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

HDC NewDC(DCKind kind, QImage *image, HWND hwnd) {
    HDC h = (HDC)(G().next += 0x10);
    // A new context starts with black pen, white brush, system font, black text and an opaque
    // white background, so drawing works before anything is selected.
    DC dc{kind, image, hwnd, Stock(BLACK_PEN), Stock(WHITE_BRUSH), Stock(SYSTEM_FONT), RGB(0, 0, 0), RGB(255, 255, 255), OPAQUE, QImage()};
    G().dcs[h] = dc;
    return h;
}

// The image a context draws into, or null (the screen, a closed window).
QImage *Target(DC &dc) {
    // The window is looked up by handle at each call instead of being kept as a pointer, so a
    // context that outlives its window simply finds no target.
    if (dc.kind == kImage) return dc.image && !dc.image->isNull() ? dc.image : nullptr;
    if (dc.kind == kWindow) {
        plat::Window *w = plat::FindWindowRec(dc.hwnd);
        return w && !w->gdi.isNull() ? &w->gdi : nullptr;
    }
    return nullptr;
}

// Call this after the painter has ended, so that the window's client area is updated from finished
// pixels. Image contexts need no such step: their pixels are the caller's own memory.
void Drawn(DC &dc) {
    if (dc.kind != kWindow) return;
    plat::Window *w = plat::FindWindowRec(dc.hwnd);
    if (!w) return;
    w->gdiDrawn = true;
    plat::UpdateClient(*w);
}

QColor Colour(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

// Windows' face names mapped to the metric-compatible Liberation fonts.
QString Family(const std::string &face) {
    const char *f = face.c_str();
    if (!*f || !strcasecmp(f, "Arial") || !strcasecmp(f, "Helvetica") || !strcasecmp(f, "MS Sans Serif"))
        return "Liberation Sans";
    if (!strcasecmp(f, "Times New Roman")) return "Liberation Serif";
    if (!strcasecmp(f, "Courier New") || !strcasecmp(f, "Courier")) return "Liberation Mono";
    return QString::fromLatin1(f);
}

QFont FontOf(const GdiObject &o) {
    QFont font(Family(o.face));
    // Zero or a negative weight means normal, 400; others are clamped to 100 to 900, so 50 becomes
    // 100 and 950 becomes 900.
    font.setWeight(QFont::Weight(o.weight > 0 ? (o.weight < 100 ? 100 : o.weight > 900 ? 900 : o.weight) : 400));
    font.setItalic(o.italic);
    font.setUnderline(o.underline);
    font.setStrikeOut(o.strikeOut);
    font.setHintingPreference(QFont::PreferFullHinting);
    if (o.noAntialias) font.setStyleStrategy(QFont::NoAntialias);
    // A height of zero asks for a default, taken here as a 16-pixel cell.
    int height = o.height ? o.height : 16;
    if (height < 0) {
        font.setPixelSize(-height);  // character height = the em size
    } else {
        // A positive height is the cell (ascent + descent): find the em size
        // whose cell matches.
        QFont probe = font;
        // Measuring at 100 pixels gives the ratio of cell to em with little rounding error. If the
        // cell measures 115 there, a height of 16 gives 1600 / 115 + 0.5 = 14.4, so an em of 14.
        probe.setPixelSize(100);
        QFontMetricsF m(probe);
        double cell = m.ascent() + m.descent();
        int em = cell > 0 ? (int)(height * 100.0 / cell + 0.5) : height;
        font.setPixelSize(em > 0 ? em : 1);
    }
    return font;
}

QString Text(LPCSTR text, int count) {
    return count > 0 && text ? QString::fromLatin1(text, count) : QString();
}

// fillRect of an empty or negative rectangle must draw nothing.
void Fill(QPainter &p, int x, int y, int w, int h, const QColor &c) {
    if (w > 0 && h > 0) p.fillRect(QRect(x, y, w, h), c);
}

// Font metrics need a running QGuiApplication; this tries to start one and reports whether text
// can be measured and drawn.
bool HaveFonts() { return QGuiApplication::instance() != nullptr || plat::EnsureApp(); }

}  // namespace

namespace plat {
void ResetGdi() {
    auto &objs = G().objects;
    // Erasing returns the next iterator, so the loop stays valid while it removes entries. The
    // handle counter is left alone, so handles from before the reset are not given out again.
    for (auto it = objs.begin(); it != objs.end();) it = it->second.stock ? std::next(it) : objs.erase(it);
    G().dcs.clear();
}
}  // namespace plat

HDC PlatformCreateImageDC(const PlatformPixelView &pixels) {
    QImage image = plat::WrapPixels(pixels);
    // QPainter cannot draw on an indexed image, so 8-bit palette pixels are refused here and not
    // at the first drawing call.
    if (image.isNull() || image.format() == QImage::Format_Indexed8) return NULL;
    HDC h = NewDC(kImage, nullptr, nullptr);
    DC &dc = G().dcs[h];
    // The image is stored in the map's own copy of the DC first, and only then is the pointer
    // taken; the map keeps that node in place until it is erased.
    dc.memory = image;
    dc.image = &dc.memory;
    return h;
}

void PlatformDestroyImageDC(HDC dc) {
    DC *d = FindDC(dc);
    if (d && d->kind == kImage) G().dcs.erase(dc);
}

HDC GetDC(HWND hwnd) {
    if (HarnessShouldFail("GetDC", nullptr)) return NULL;
    if (!hwnd) return NewDC(kScreen, nullptr, nullptr);
    if (!plat::FindWindowRec(hwnd)) return NULL;
    return NewDC(kWindow, nullptr, hwnd);
}

int ReleaseDC(HWND, HDC dc) {
    DC *d = FindDC(dc);
    // Image contexts are refused, leaving PlatformDestroyImageDC as their way out.
    if (!d || d->kind == kImage) return 0;
    G().dcs.erase(dc);
    return 1;
}

HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT ps) {
    plat::Window *w = plat::FindWindowRec(hwnd);
    if (!w || !ps) return NULL;
    // Cleared at the start, so a repaint requested while the caller is painting stays pending for
    // a later round.
    w->paintPending = false;
    memset(ps, 0, sizeof(*ps));
    QSize cs = plat::ClientSize(*w);
    // The whole client area is reported as needing paint; no smaller update region is tracked.
    ps->rcPaint = RECT{0, 0, cs.width(), cs.height()};
    ps->hdc = NewDC(kWindow, nullptr, hwnd);
    return ps->hdc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT *ps) {
    if (!ps) return FALSE;
    // Releases the context BeginPaint made. Without this pairing it would stay in the map until
    // ResetGdi.
    ReleaseDC(hwnd, ps->hdc);
    return TRUE;
}

int GetDeviceCaps(HDC dc, int index) {
    DC *d = FindDC(dc);
    if (!d) return 0;
    const SIZE screen = PlatformScreenSize();
    QSize size(screen.cx, screen.cy);
    int bits = PlatformScreenBitsPerPixel();
    if (d->kind == kImage && d->image) {
        size = d->image->size();
        bits = d->image->depth() == 16 ? 16 : d->image->depth();
    }
    switch (index) {
    case BITSPIXEL: return bits;
    case PLANES: return 1;
    case HORZRES: return size.width();
    case VERTRES: return size.height();
    case VREFRESH: {
        if (plat::Harness() || !QGuiApplication::primaryScreen()) return 60;
        const double rate = QGuiApplication::primaryScreen()->refreshRate();
        // Rounds to the nearest whole rate, so 59.94 gives 60; a rate outside the plausible range
        // gives 0.
        return rate >= 1.0 && rate < 10000.0 ? (int)(rate + 0.5) : 0;
    }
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

COLORREF SetBkColor(HDC dc, COLORREF colour) {
    DC *d = FindDC(dc);
    if (!d) return (COLORREF)0xFFFFFFFF;
    COLORREF before = d->bk;
    // The top byte is masked off, so a stored colour cannot be mistaken for the 0xFFFFFFFF that
    // signals failure.
    d->bk = colour & 0xFFFFFF;
    return before;
}

COLORREF SetTextColor(HDC dc, COLORREF colour) {
    DC *d = FindDC(dc);
    if (!d) return (COLORREF)0xFFFFFFFF;
    COLORREF before = d->text;
    d->text = colour & 0xFFFFFF;
    return before;
}

HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, LPCSTR faceName) {
    (void)width, (void)escapement, (void)orientation, (void)charSet, (void)outPrecision, (void)clipPrecision,
        (void)pitchAndFamily;
    if (HarnessShouldFail("CreateFontA", nullptr)) return NULL;
    GdiObject o = MakeFont(height, weight, faceName);
    o.italic = italic != 0;
    o.underline = underline != 0;
    o.strikeOut = strikeOut != 0;
    o.noAntialias = quality == NONANTIALIASED_QUALITY;
    return Add(o);
}

HBRUSH CreateSolidBrush(COLORREF colour) {
    GdiObject o{kBrush, false, false, colour & 0xFFFFFF, 0, 0, false, false, false, false, ""};
    return Add(o);
}

HPEN CreatePen(int style, int width, COLORREF colour) {
    (void)width;
    GdiObject o{kPen, false, style == PS_NULL, colour & 0xFFFFFF, 0, 0, false, false, false, false, ""};
    return Add(o);
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    DC *d = FindDC(dc);
    auto it = G().objects.find(object);
    if (!d || it == G().objects.end()) return NULL;
    // The object's own kind picks the slot, so selecting a brush leaves the pen and font as they
    // were. The previous handle is returned for the caller to restore later.
    HGDIOBJ *slot = it->second.kind == kPen ? &d->pen : it->second.kind == kBrush ? &d->brush : &d->font;
    HGDIOBJ before = *slot;
    *slot = object;
    return before;
}

BOOL DeleteObject(HGDIOBJ object) {
    auto it = G().objects.find(object);
    if (it == G().objects.end()) return FALSE;
    // Stock objects report success but stay. Contexts that still hold a deleted handle are not
    // touched; Object supplies the fallback.
    if (!it->second.stock) G().objects.erase(it);
    return TRUE;
}

BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int count) {
    DC *d = FindDC(dc);
    if (!d || count < 0 || (count > 0 && !text)) return FALSE;
    QImage *img = Target(*d);
    // Having nowhere to draw, or nothing to draw, counts as success.
    if (!img || count == 0) return TRUE;
    if (!HaveFonts()) return TRUE;
    QFont font = FontOf(*Object(d->font, kFont, SYSTEM_FONT));
    QString s = Text(text, count);
    QPainter p(img);
    p.setFont(font);
    QFontMetrics m(p.font());
    if (d->bkMode == OPAQUE) Fill(p, x, y, m.horizontalAdvance(s), m.height(), Colour(d->bk));
    p.setPen(Colour(d->text));
    // The caller's y is the top of the text cell while drawText wants the baseline, hence the
    // added ascent.
    p.drawText(QPoint(x, y + m.ascent()), s);
    p.end();
    Drawn(*d);
    return TRUE;
}

BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int count, LPSIZE size) {
    DC *d = FindDC(dc);
    if (!d || !size || count < 0 || (count > 0 && !text)) return FALSE;
    const GdiObject *f = Object(d->font, kFont, SYSTEM_FONT);
    if (!HaveFonts()) {
        // Estimate used without fonts: a height of -16 gives a cell of 16 * 9 / 8 = 18, and ten
        // characters are then 10 * 18 / 2 = 90 wide.
        int cell = f->height > 0 ? f->height : f->height < 0 ? -f->height * 9 / 8 : 16;
        size->cx = count * cell / 2;
        size->cy = cell;
        return TRUE;
    }
    QFontMetrics m(FontOf(*f));
    size->cx = m.horizontalAdvance(Text(text, count));
    size->cy = m.height();
    return TRUE;
}

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
    DC *d = FindDC(dc);
    if (!d) return FALSE;
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    QImage *img = Target(*d);
    if (!img) return TRUE;
    const GdiObject *pen = Object(d->pen, kPen, BLACK_PEN);
    const GdiObject *brush = Object(d->brush, kBrush, WHITE_BRUSH);
    QPainter p(img);
    if (pen->null) {
        // Without an outline Windows fills one pixel less to the right and
        // below: the area the outline's right and bottom edges would take.
        if (!brush->null) Fill(p, left, top, right - left - 1, bottom - top - 1, Colour(brush->colour));
    } else {
        // Right and bottom are exclusive. From 10 to 20 the outline takes columns 10 and 19 and
        // the fill the 8 between them; with a null pen the fill is 9 wide, 10 to 18.
        if (!brush->null) Fill(p, left + 1, top + 1, right - left - 2, bottom - top - 2, Colour(brush->colour));
        QColor c = Colour(pen->colour);
        Fill(p, left, top, right - left, 1, c);
        Fill(p, left, bottom - 1, right - left, 1, c);
        Fill(p, left, top, 1, bottom - top, c);
        Fill(p, right - 1, top, 1, bottom - top, c);
    }
    p.end();
    Drawn(*d);
    return TRUE;
}

int FillRect(HDC dc, const RECT *rect, HBRUSH brush) {
    DC *d = FindDC(dc);
    if (!d || !rect) return 0;
    auto it = G().objects.find(brush);
    // Unlike Object, this does not fall back to a stock brush: an unknown handle or another kind
    // of object fails the call.
    if (it == G().objects.end() || it->second.kind != kBrush) return 0;
    QImage *img = Target(*d);
    if (!img || it->second.null) return 1;
    QPainter p(img);
    Fill(p, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, Colour(it->second.colour));
    p.end();
    Drawn(*d);
    return 1;
}
