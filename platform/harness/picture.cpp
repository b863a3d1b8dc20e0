// The parts of the harness that hand out Qt types: what a window shows, a
// view of an image's pixels, and the dialogs built but not run.
#include <QDialog>
#include <QPainter>
#include <QWidget>

#include "platform/harness/picture.h"
#include "platform/qt/state.h"

QImage HarnessWindowPicture(HWND hwnd) {
    plat::Window *w = plat::FindWindowRec(hwnd);
    if (!w) return QImage();
    QSize cs = plat::ClientSize(*w);
    QImage out(cs.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    QPainter p(&out);
    plat::Compose(p, *w, cs);
    p.end();
    return out;
}

QWidget *PlatformWindowWidget(HWND hwnd) { return plat::WindowWidget(hwnd); }

PlatformPixelView HarnessPixelsOf(QImage &image) {
    PlatformPixels kind = PlatformPixels::XRGB32;
    switch (image.format()) {
    case QImage::Format_Indexed8: kind = PlatformPixels::Indexed8; break;
    case QImage::Format_RGB555: kind = PlatformPixels::RGB555; break;
    case QImage::Format_RGB16: kind = PlatformPixels::RGB565; break;
    case QImage::Format_BGR888: kind = PlatformPixels::BGR24; break;
    default: break;
    }
    return PlatformPixelView{image.bits(), int(image.bytesPerLine()), image.width(), image.height(), kind};
}

std::unique_ptr<QWidget> HarnessMakeMessageBox(HWND owner, const char *text, const char *caption, UINT type) {
    return plat::BuildMessageBox(owner, text, caption, type);
}

std::unique_ptr<QDialog> HarnessMakeColourDialog(const CHOOSECOLORA *cc) { return plat::BuildColourDialog(cc); }
