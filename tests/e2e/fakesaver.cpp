// A stand-in for the desktop's screen-saver service on a private session
// bus, for the whole-program tests: answers Inhibit with a cookie and prints
// every call it gets, one line each. With --portal it is the desktop
// portal's idle inhibition too: Inhibit answers a request handle, whose
// Close ends it.
#include <stdio.h>
#include <string.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QVariantMap>

// Offers objects on the session bus whose slots Qt calls from the event loop, and prints a line
// per call, flushed at once so that a reader on a pipe need not wait. main registers the saver,
// and the portal if asked, then prints READY. Each portal inhibition gets its own request object,
// which lives until its Close.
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
    // Raised before use, so the first cookie handed out is 42.
    uint cookie = 41;
};

class FakeRequest : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")

public:
    explicit FakeRequest(const QString &path) : path_(path) {}

public slots:
    void Close() {
        printf("Close %s\n", qPrintable(path_));
        fflush(stdout);
        // Off the bus first, so no further call reaches this path; deletion waits for the event
        // loop because this slot is still running.
        QDBusConnection::sessionBus().unregisterObject(path_);
        deleteLater();
    }

private:
    QString path_;
};

class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Inhibit")

public slots:
    QDBusObjectPath Inhibit(const QString &window, uint flags, const QVariantMap &options) {
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/1_1/t%1").arg(++requests);
        // Registered before the path is returned, so the caller can Close it straight away. The
        // bus does not own the object; Close frees it.
        QDBusConnection::sessionBus().registerObject(path, new FakeRequest(path), QDBusConnection::ExportAllSlots);
        printf("PortalInhibit '%s' %u (%s) -> %s\n", qPrintable(window), flags,
               qPrintable(options.value(QStringLiteral("reason")).toString()), qPrintable(path));
        fflush(stdout);
        return QDBusObjectPath(path);
    }

private:
    int requests = 0;
};

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    FakeSaver saver;
    // The object goes up before the name is claimed, so whoever sees the name finds the object.
    if (!bus.isConnected() ||
        !bus.registerObject("/org/freedesktop/ScreenSaver", &saver, QDBusConnection::ExportAllSlots) ||
        !bus.registerService("org.freedesktop.ScreenSaver")) {
        fprintf(stderr, "fakesaver: cannot offer the service on the session bus\n");
        return 2;
    }
    FakePortal portal;
    // Without --portal the portal object exists but is never put on the bus.
    if (argc > 1 && strcmp(argv[1], "--portal") == 0 &&
        (!bus.registerObject("/org/freedesktop/portal/desktop", &portal, QDBusConnection::ExportAllSlots) ||
         !bus.registerService("org.freedesktop.portal.Desktop"))) {
        fprintf(stderr, "fakesaver: cannot offer the portal on the session bus\n");
        return 2;
    }
    printf("READY\n");
    fflush(stdout);
    return app.exec();
}

#include "fakesaver.moc"
