// kelmar-startup-probe [--runs N] [--timeout SECONDS] [--save FILE.ppm]
//                      PROGRAM [ARGS...]:
// starts PROGRAM on the X display of $DISPLAY, RUNS times, and prints for
// each run how long after exec its window was first mapped and first showed
// a model, and the program's peak resident memory at that moment (VmHWM),
// then the medians and the fastest run (the one least disturbed on a
// loaded machine).
//
// "Shows a model" is read from the X server, as a user would see it: the
// window's picture is fetched with XGetImage every half millisecond, and
// the model is there when at least 2 % of the pixels of the middle quarter
// of the window differ from the pixel at the middle of its right edge
// (the background). Before the first frame the window is one colour, so
// nothing differs. The program is ended with SIGTERM after each run.
// --save writes the window's picture at that moment (of the last run), to
// look at what was counted as the model.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace {

double Now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

int IgnoreErrors(Display *, XErrorEvent *) { return 0; }

// The _NET_WM_PID of `w`, or 0.
long WindowPid(Display *dpy, Window w, Atom pidAtom) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = nullptr;
    long pid = 0;
    if (XGetWindowProperty(dpy, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
            Success &&
        data && type == XA_CARDINAL && format == 32 && count == 1)
        pid = (long)*reinterpret_cast<unsigned long *>(data);
    if (data) XFree(data);
    return pid;
}

// A viewable window of process `pid` at most two levels below the root
// (a window manager may have put it in a frame), or None.
Window FindWindow(Display *dpy, Window parent, long pid, Atom pidAtom, int depth) {
    Window root, up, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(dpy, parent, &root, &up, &children, &n)) return None;
    Window found = None;
    for (unsigned int i = 0; i < n && found == None; i++) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(dpy, children[i], &a) || a.map_state != IsViewable) continue;
        if (WindowPid(dpy, children[i], pidAtom) == pid && a.width >= 64 && a.height >= 64)
            found = children[i];
        else if (depth > 0)
            found = FindWindow(dpy, children[i], pid, pidAtom, depth - 1);
    }
    if (children) XFree(children);
    return found;
}

// True when the window's middle differs enough from its background.
bool ShowsModel(Display *dpy, Window w) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, w, &a) || a.map_state != IsViewable) return false;
    const int width = a.width, height = a.height;
    XImage *edge = XGetImage(dpy, w, width - 2, height / 2, 1, 1, AllPlanes, ZPixmap);
    if (!edge) return false;
    const unsigned long background = XGetPixel(edge, 0, 0);
    XDestroyImage(edge);
    XImage *image = XGetImage(dpy, w, width / 4, height / 4, width / 2, height / 2, AllPlanes, ZPixmap);
    if (!image) return false;
    int differ = 0, total = 0;
    for (int y = 0; y < height / 2; y++)
        for (int x = 0; x < width / 2; x++, total++)
            if (XGetPixel(image, x, y) != background) differ++;
    XDestroyImage(image);
    return total > 0 && differ * 50 >= total;
}

// The whole window as a binary PPM file.
bool SavePicture(Display *dpy, Window w, const char *path) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, w, &a)) return false;
    XImage *image = XGetImage(dpy, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!image) return false;
    FILE *f = fopen(path, "wb");
    if (f) {
        fprintf(f, "P6\n%d %d\n255\n", a.width, a.height);
        for (int y = 0; y < a.height; y++)
            for (int x = 0; x < a.width; x++) {
                unsigned long p = XGetPixel(image, x, y);
                unsigned char rgb[3] = {(unsigned char)((p & image->red_mask) >> __builtin_ctzl(image->red_mask)),
                                        (unsigned char)((p & image->green_mask) >> __builtin_ctzl(image->green_mask)),
                                        (unsigned char)((p & image->blue_mask) >> __builtin_ctzl(image->blue_mask))};
                fwrite(rgb, 1, 3, f);
            }
    }
    XDestroyImage(image);
    return f && fclose(f) == 0;
}

// The peak resident memory of process `pid` so far, in megabytes; -1 when
// unknown.
double PeakMegabytes(pid_t pid) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
    FILE *f = fopen(path, "r");
    if (!f) return -1;
    char line[256];
    double mb = -1;
    long kb;
    while (fgets(line, sizeof line, f))
        if (sscanf(line, "VmHWM: %ld kB", &kb) == 1) mb = kb / 1024.0;
    fclose(f);
    return mb;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One run; fills the milliseconds from exec to the mapped window and to the
// model shown, and the peak memory then. Returns false on a time-out or an
// early exit.
bool Run(Display *dpy, char **argv, double timeout, const char *save, double *mappedMs, double *shownMs,
         double *peakMb) {
    const Atom pidAtom = XInternAtom(dpy, "_NET_WM_PID", False);
    const double start = Now();
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        execvp(argv[0], argv);
        _exit(127);
    }
    bool ok = false;
    Window w = None;
    *mappedMs = *shownMs = *peakMb = -1;
    while (Now() - start < timeout) {
        int status;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            fprintf(stderr, "kelmar-startup-probe: %s ended before showing a model\n", argv[0]);
            return false;
        }
        if (w == None) {
            w = FindWindow(dpy, DefaultRootWindow(dpy), pid, pidAtom, 2);
            if (w != None) *mappedMs = (Now() - start) * 1e3;
        }
        if (w != None && ShowsModel(dpy, w)) {
            *shownMs = (Now() - start) * 1e3;
            *peakMb = PeakMegabytes(pid);
            ok = true;
            if (save && !SavePicture(dpy, w, save)) fprintf(stderr, "kelmar-startup-probe: cannot write %s\n", save);
            break;
        }
        usleep(500);
    }
    if (!ok) fprintf(stderr, "kelmar-startup-probe: no model shown within %.0f s\n", timeout);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return ok;
}

}  // namespace

int main(int argc, char **argv) {
    int runs = 5;
    double timeout = 30;
    const char *save = nullptr;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; i++) {
        if (!strcmp(argv[i], "--runs") && i + 1 < argc)
            runs = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--timeout") && i + 1 < argc)
            timeout = atof(argv[++i]);
        else if (!strcmp(argv[i], "--save") && i + 1 < argc)
            save = argv[++i];
        else
            break;
    }
    if (i >= argc || runs < 1 || !(timeout > 0)) {
        fprintf(stderr,
                "usage: kelmar-startup-probe [--runs N] [--timeout SECONDS] [--save FILE.ppm] PROGRAM [ARGS...]\n");
        return 2;
    }
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        fprintf(stderr, "kelmar-startup-probe: cannot open the display\n");
        return 1;
    }
    // Windows may vanish between listing and asking.
    XSetErrorHandler(IgnoreErrors);
    std::vector<double> mapped, shown, peak;
    size_t fastest = 0;
    for (int r = 0; r < runs; r++) {
        double m, s, mb;
        if (!Run(dpy, argv + i, timeout, r == runs - 1 ? save : nullptr, &m, &s, &mb)) return 1;
        printf("run %d: window mapped %7.1f ms, model shown %7.1f ms, peak memory %6.1f MB\n", r + 1, m, s, mb);
        fflush(stdout);
        mapped.push_back(m);
        shown.push_back(s);
        peak.push_back(mb);
        if (s < shown[fastest]) fastest = shown.size() - 1;
        usleep(200000);  // let the X server drop the old window
    }
    printf(
        "median of %d runs: window mapped %.1f ms, model shown %.1f ms (exec to first picture of the model), "
        "peak memory %.1f MB\n",
        runs, Median(mapped), Median(shown), Median(peak));
    printf("fastest run:     window mapped %.1f ms, model shown %.1f ms\n", mapped[fastest], shown[fastest]);
    XCloseDisplay(dpy);
    return 0;
}
