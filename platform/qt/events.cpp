// The Qt side of the message queue: Qt runs when PeekMessageA lets it, and
// GetMessageA sleeps in Qt's event loop.
#include <QCoreApplication>
#include <QCursor>
#include <QEventLoop>
#include <QTimer>

#include "platform/backend.h"
#include "platform/qt/state.h"

POINT plat::QtCursorPos() {
    POINT pt = {0, 0};
    if (plat::OnScreen()) {
        QPoint p = plat::ToModel(QCursor::pos());
        pt.x = p.x();
        pt.y = p.y();
    }
    return pt;
}

void PlatformProcessEvents() {
    if (!QCoreApplication::instance()) return;
    // Windows closed meanwhile are deleted here, outside any Qt handler.
    if (plat::ModalDepth() == 0) QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    plat::UpdateScreenSaver();
}

bool plat::QtWaitForEvents(DWORD milliseconds) {
    if (!plat::OnScreen()) return false;
    QTimer::singleShot((int)milliseconds, Qt::PreciseTimer, [] {});
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return true;
}
