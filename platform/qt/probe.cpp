// Which of Qt's platform plugins can run here, found out before the
// application object exists: Qt ends the program (abort) when the plugin
// it picks is missing or cannot reach its display, so the start-up asks
// first and, when none will do, says why in one line.
#include "platform/qt/probe.h"

#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <QLibraryInfo>
#include <QString>

namespace {

std::vector<std::string> PluginFolders() {
    std::vector<std::string> folders;
    // QT_PLUGIN_PATH adds folders before the installed one.
    if (const char *extra = getenv("QT_PLUGIN_PATH")) {
        std::string list = extra;
        size_t start = 0;
        while (start <= list.size()) {
            const size_t end = list.find(':', start);
            const std::string part = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (!part.empty()) folders.push_back(part);
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
    folders.push_back(QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString());
    return folders;
}

bool FileExists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

namespace plat {

bool PlatformPluginInstalled(const std::string &name) {
    // Qt's file names: libqxcb.so for "xcb", libqwayland-generic.so (and
    // -egl) for "wayland", libq<name>.so for the others.
    std::vector<std::string> files;
    if (name == "wayland")
        files = {"libqwayland-generic.so", "libqwayland-egl.so"};
    else
        files = {"libq" + name + ".so"};
    for (const std::string &folder : PluginFolders())
        for (const std::string &file : files)
            if (FileExists(folder + "/platforms/" + file)) return true;
    return false;
}

bool XDisplayOpens() {
    void *lib = dlopen("libxcb.so.1", RTLD_LAZY | RTLD_LOCAL);
    if (!lib) return true;  // let Qt try and report
    using Connect = void *(*)(const char *, int *);
    using HasError = int (*)(void *);
    using Disconnect = void (*)(void *);
    auto connect = (Connect)dlsym(lib, "xcb_connect");
    auto hasError = (HasError)dlsym(lib, "xcb_connection_has_error");
    auto disconnect = (Disconnect)dlsym(lib, "xcb_disconnect");
    bool ok = true;
    if (connect && hasError && disconnect) {
        void *c = connect(nullptr, nullptr);
        ok = c && hasError(c) == 0;
        if (c) disconnect(c);
    }
    dlclose(lib);
    return ok;
}

bool WaylandDisplayOpens() {
    const char *name = getenv("WAYLAND_DISPLAY");
    if (!name || !*name) name = "wayland-0";
    // A name is a socket in the run-time folder, a path is the socket itself.
    std::string path = name;
    if (name[0] != '/') {
        const char *runtime = getenv("XDG_RUNTIME_DIR");
        if (!runtime || !*runtime) return false;
        path = std::string(runtime) + "/" + name;
    }
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool ok = connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

}  // namespace plat
