// What GDI draws, painted with QPainter into the target's own pixel format
// (surface memory, or the window's GDI layer). A painter lives only for one
// call, so the pixels are in place when the call returns.
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>

#include <strings.h>

#include "platform/backend.h"
#include "platform/qt/state.h"

namespace {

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

QFont FontOf(const PlatformFont &o) {
    QFont font(Family(o.face));
    font.setWeight(QFont::Weight(o.weight > 0 ? (o.weight < 100 ? 100 : o.weight > 900 ? 900 : o.weight) : 400));
    font.setItalic(o.italic);
    font.setUnderline(o.underline);
    font.setStrikeOut(o.strikeOut);
    font.setHintingPreference(QFont::PreferFullHinting);
    if (o.noAntialias) font.setStyleStrategy(QFont::NoAntialias);
    int height = o.height ? o.height : 16;
    if (height < 0) {
        font.setPixelSize(-height);  // character height = the em size
    } else {
        // A positive height is the cell (ascent + descent): find the em size
        // whose cell matches.
        QFont probe = font;
        probe.setPixelSize(100);
        QFontMetricsF m(probe);
        double cell = m.ascent() + m.descent();
        int em = cell > 0 ? (int)(height * 100.0 / cell + 0.5) : height;
        font.setPixelSize(em > 0 ? em : 1);
    }
    return font;
}

QString Text(LPCSTR text, int count) { return count > 0 && text ? QString::fromLatin1(text, count) : QString(); }

bool HaveFonts() { return QGuiApplication::instance() != nullptr || plat::EnsureApp(); }

// The image a canvas paints into: surface memory, or the window's GDI layer
// (null for a closed window). After painting, Painted() shows the window's.
struct Target {
    explicit Target(const PlatformCanvas &canvas) : canvas_(canvas) {
        if (!canvas.window) {
            memory_ = plat::WrapPixels(canvas.pixels);
            if (memory_.format() != QImage::Format_Indexed8) image_ = memory_.isNull() ? nullptr : &memory_;
        } else {
            window_ = plat::FindWindowRec(canvas.window);
        }
    }
    // True when there is something to draw on, without making a window's
    // layer.
    bool usable() const { return image_ || window_; }
    QImage *image() {
        if (!image_ && window_) image_ = plat::GdiLayer(*window_);
        return image_;
    }
    void Painted() const {
        if (!canvas_.window) return;
        plat::Window *w = plat::FindWindowRec(canvas_.window);
        if (!w) return;
        w->gdiDrawn = true;
        plat::UpdateClient(*w);
    }

private:
    PlatformCanvas canvas_;
    QImage memory_;
    QImage *image_ = nullptr;
    plat::Window *window_ = nullptr;
};

}  // namespace

void PlatformFillRects(const PlatformCanvas &canvas, const PlatformFill *fills, int count) {
    Target target(canvas);
    if (!target.image()) return;
    QPainter p(target.image());
    for (int i = 0; i < count; ++i) {
        const RECT &r = fills[i].rect;
        // fillRect of an empty or negative rectangle must draw nothing.
        if (r.right > r.left && r.bottom > r.top)
            p.fillRect(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top), Colour(fills[i].colour));
    }
    p.end();
    target.Painted();
}

void PlatformDrawText(const PlatformCanvas &canvas, const PlatformFont &font, int x, int y, LPCSTR text, int count,
                      COLORREF colour) {
    Target target(canvas);
    if (count <= 0 || !HaveFonts() || !target.image()) return;
    QPainter p(target.image());
    p.setFont(FontOf(font));
    QFontMetrics m(p.font());
    p.setPen(Colour(colour));
    p.drawText(QPoint(x, y + m.ascent()), Text(text, count));
    p.end();
    target.Painted();
}

bool PlatformTextExtent(const PlatformFont &font, LPCSTR text, int count, SIZE *size) {
    if (!HaveFonts()) return false;
    QFontMetrics m(FontOf(font));
    size->cx = m.horizontalAdvance(Text(text, count));
    size->cy = m.height();
    return true;
}

bool PlatformCanDraw(const PlatformCanvas &canvas) { return Target(canvas).usable(); }

RECT PlatformBeginPaint(HWND hwnd) {
    plat::Window *w = plat::FindWindowRec(hwnd);
    if (!w) return RECT{0, 0, 0, 0};
    w->paintPending = false;
    QSize cs = plat::ClientSize(*w);
    return RECT{0, 0, cs.width(), cs.height()};
}
