// A stand-in for the desktop's screen-saver service on a private session
// bus, for the whole-program tests: answers Inhibit with a cookie and prints
// every call it gets, one line each.
#include <stdio.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QObject>
#include <QString>

class FakeSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

public slots:
    uint Inhibit(const QString &application, const QString &reason) {
        ++cookie;
        printf("Inhibit %s (%s) -> %u\n", qPrintable(application), qPrintable(reason), cookie);
        fflush(stdout);
        return cookie;
    }
    void UnInhibit(uint which) {
        printf("UnInhibit %u\n", which);
        fflush(stdout);
    }

private:
    uint cookie = 41;
};

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    FakeSaver saver;
    if (!bus.isConnected() ||
        !bus.registerObject("/org/freedesktop/ScreenSaver", &saver, QDBusConnection::ExportAllSlots) ||
        !bus.registerService("org.freedesktop.ScreenSaver")) {
        fprintf(stderr, "fakesaver: cannot offer the service on the session bus\n");
        return 2;
    }
    printf("READY\n");
    fflush(stdout);
    return app.exec();
}

#include "fakesaver.moc"
