// Tells the X screen saver's state for the whole-program tests:
//   saverprobe  -> "on", "off", "cycle" or "disabled"
#include <stdio.h>

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

// Each failure exits with 2 and gives its reason on stderr, so stdout carries a word only when the
// server answered the query.
int main() {
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        fprintf(stderr, "saverprobe: no display\n");
        return 2;
    }
    int eventBase = 0, errorBase = 0;
    if (!XScreenSaverQueryExtension(display, &eventBase, &errorBase)) {
        fprintf(stderr, "saverprobe: no screen-saver extension\n");
        return 2;
    }
    XScreenSaverInfo *info = XScreenSaverAllocInfo();
    if (!info || !XScreenSaverQueryInfo(display, DefaultRootWindow(display), info)) {
        fprintf(stderr, "saverprobe: no answer\n");
        return 2;
    }
    const char *names[] = {"off", "on", "cycle", "disabled"};
    // The state indexes names, so that array must keep the extension's order: off 0, on 1, cycle
    // 2, disabled 3. The range test stops an unexpected state from reading past it.
    printf("%s\n", info->state >= 0 && info->state <= 3 ? names[info->state] : "unknown");
    XFree(info);
    XCloseDisplay(display);
    return 0;
}
