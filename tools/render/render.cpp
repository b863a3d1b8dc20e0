// kelmar-render [options] MODEL OUTPUT.png: draws a model into a PNG file
// without a display. The model is read, prepared and drawn by the viewer's
// own steps (reader, normals, bounds, buffers, split, textures, DrawModel)
// and the 3D library draws into memory handed over by the address callback;
// QtGui decodes the textures and encodes the PNG, which needs no application
// object, so no platform plugin is ever loaded (image format plugins are,
// when a texture needs one).
//
// Transparent output (--background none) draws the frame twice, on black
// and on white. A pixel that comes out the same on both is opaque; where no
// triangle was drawn the two differ by 255 in every channel (alpha 0); a
// translucent pixel differs by 255 - its opacity, and its colour is the
// black-backed one divided by that opacity.
#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QString>

#include "model/model.h"
#include "model/open.h"
#include "render/render.h"
#include "render/texture.h"

#ifndef KELMAR_VERSION
#define KELMAR_VERSION "0"
#endif

namespace {

const char kUsage[] =
    "Usage: kelmar-render [OPTIONS] MODEL OUTPUT.png\n"
    "Draws a 3D Studio model into a PNG picture, without a display.\n"
    "\n"
    "  -s, --size N        longest side N pixels, the model filling it, the other side cut to it\n"
    "      --size WxH      picture of W x H pixels (default 640x480; 1 to 8192 each)\n"
    "      --yaw DEG       turn about the vertical axis (default 35)\n"
    "      --pitch DEG     look down on the model from DEG above (default 25)\n"
    "      --zoom F        magnify by F (default 1; 2 draws the model about twice as large),\n"
    "                      at most until the eye would enter the model\n"
    "      --background RRGGBB\n"
    "                      background colour in hexadecimal (default 000033, the viewer's)\n"
    "      --background none\n"
    "                      transparent background: alpha 0 where nothing is drawn\n"
    "      --no-textures   draw materials in their diffuse colour only\n"
    "      --flat          one colour per triangle instead of Gouraud shading\n"
    "      --no-bilinear   point-sampled textures\n"
    "      --cull          leave out back faces\n"
    "      --specular      add the materials' specular highlights\n"
    "      --supersample N smooth edges: each pixel the mean of N x N samples, 1 to 4 (default 2\n"
    "                      for pictures of at most 512 pixels on the longer side, else 1)\n"
    "      --up y|z        the model's up axis (default: its format's own: y for glTF and OBJ,\n"
    "                      z for 3DS and STL, PLY as its header says)\n"
    "      --edges         draw the polygons' edges over the shaded model\n"
    "      --wireframe     draw the edges only\n"
    "      --back-faces    draw back faces in red\n"
    "      --box           draw the model's box\n"
    "      --axes          draw an axis triad in the lower left corner\n"
    "      --grid          draw a ground grid under the model\n"
    "      --turntable N   write N pictures turning once around the up axis from --yaw, all of\n"
    "                      one size, as NAME-000.png, NAME-001.png ... for OUTPUT NAME.png, or\n"
    "                      to OUTPUT as a pattern when it holds %03d (1 to 3600)\n"
    "  -v, --verbose       show what the reader reads and repairs, on standard error\n"
    "                      (also KELMAR_DEBUG=1)\n"
    "  -h, --help          show this text and exit\n"
    "      --version       show the version and exit\n"
    "\n"
    "The whole model is framed as the viewer frames it; with -s N it is framed by what\n"
    "is drawn and fills the picture. A new OUTPUT.png is written to a temporary file\n"
    "beside it and renamed; an existing one is written in place; OUTPUT - is standard\n"
    "output. Exit status: 0 on success, 1 on any error (one line on standard error),\n"
    "2 on a bad command line (what is wrong and the usage line).\n"
    "\n"
    "Textures are found as the viewer finds them: in the model's folder, then in its\n"
    "textures/, maps/ and images/ folders, then in ../textures/ and ../maps/ beside it\n"
    "(the map's name in any letter case, or with another image extension; see kelmar(1)).\n";

constexpr int MaxSide = 8192;  // the library's largest device
constexpr int MaxAspect = 8;   // -s never makes a picture thinner than 1:8
constexpr int MaxTurntable = 3600;

struct Options {
    int width = 640, height = 480;
    int longest = 0;  // -s N
    double yaw = 35, pitch = 25, zoom = 1;
    bool transparent = false;
    UpAxis up = UpAxis::FromFile;
    bool background = false;
    float colour[3] = {0, 0, 0};
    bool textures = true, gouraud = true, bilinear = true, cull = false;
    bool specular = false;
    bool edges = false, wireframe = false, backFaces = false, box = false, axes = false, grid = false;
    int turntable = 0;    // pictures of a turntable, 0 for one picture
    int supersample = 0;  // 0: by the picture's size
    bool verbose = false;
    const char *model = nullptr;
    const char *output = nullptr;
};

[[noreturn]] void Fail(const std::string &text) {
    fprintf(stderr, "kelmar-render: %s\n", text.c_str());
    exit(1);
}

// A command line that cannot be used: what is wrong, the usage line, status 2.
[[noreturn]] void Usage(const std::string &text) {
    fprintf(stderr, "kelmar-render: %s\nUsage: kelmar-render [OPTIONS] MODEL OUTPUT.png (see kelmar-render --help)\n",
            text.c_str());
    exit(2);
}

// The text of the reader's message boxes, as one line.
bool ParseInt(const char *s, int *out) {
    char *end = nullptr;
    errno = 0;
    long v = strtol(s, &end, 10);
    if (end == s || *end || errno || v < 1 || v > MaxSide || s[0] == '+' || s[0] == '-' || s[0] == ' ') return false;
    *out = int(v);
    return true;
}

bool ParseDouble(const char *s, double *out) {
    char *end = nullptr;
    errno = 0;
    double v = strtod(s, &end);
    if (end == s || *end || errno || !isfinite(v)) return false;
    *out = v;
    return true;
}

bool ParseSize(const char *s, Options *o) {
    const char *x = strchr(s, 'x');
    if (!x) x = strchr(s, 'X');
    if (!x) {
        // A single number is a longest side, as with -s.
        return ParseInt(s, &o->longest);
    }
    std::string w(s, x - s);
    if (!ParseInt(w.c_str(), &o->width) || !ParseInt(x + 1, &o->height)) return false;
    o->longest = 0;
    return true;
}

bool ParseColour(const char *s, Options *o) {
    if (strcmp(s, "none") == 0) {
        o->transparent = true;
        o->background = false;
        return true;
    }
    if (s[0] == '#') ++s;
    if (strlen(s) != 6 || strspn(s, "0123456789abcdefABCDEF") != 6) return false;
    const unsigned long v = strtoul(s, nullptr, 16);
    o->colour[0] = float((v >> 16) & 0xFF) / 255.0f;
    o->colour[1] = float((v >> 8) & 0xFF) / 255.0f;
    o->colour[2] = float(v & 0xFF) / 255.0f;
    o->background = true;
    o->transparent = false;
    return true;
}

Options ParseArguments(int argc, char **argv) {
    Options o;
    std::vector<const char *> files;
    bool optionsDone = false;
    for (int a = 1; a < argc; ++a) {
        std::string arg = argv[a];
        if (optionsDone || arg.size() < 2 || arg[0] != '-') {
            files.push_back(argv[a]);
            continue;
        }
        if (arg == "--") {
            optionsDone = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            fputs(kUsage, stdout);
            exit(0);
        }
        if (arg == "--version") {
            printf("kelmar-render %s\n", KELMAR_VERSION);
            exit(0);
        }
        if (arg == "--no-textures") {
            o.textures = false;
            continue;
        }
        if (arg == "--flat") {
            o.gouraud = false;
            continue;
        }
        if (arg == "--no-bilinear") {
            o.bilinear = false;
            continue;
        }
        if (arg == "--cull") {
            o.cull = true;
            continue;
        }
        if (arg == "--specular") {
            o.specular = true;
            continue;
        }
        {
            struct {
                const char *name;
                bool Options::*flag;
            } const switches[] = {{"--edges", &Options::edges},
                                  {"--wireframe", &Options::wireframe},
                                  {"--back-faces", &Options::backFaces},
                                  {"--box", &Options::box},
                                  {"--axes", &Options::axes},
                                  {"--grid", &Options::grid}};
            bool found = false;
            for (const auto &w : switches)
                if (arg == w.name) o.*(w.flag) = found = true;
            if (found) continue;
        }
        if (arg == "--verbose" || arg == "-v") {
            o.verbose = true;
            continue;
        }

        // Options with a value: "--name VALUE" or "--name=VALUE".
        std::string name = arg, value;
        bool inlineValue = false;
        if (size_t eq = arg.find('='); eq != std::string::npos && arg.compare(0, 2, "--") == 0) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            inlineValue = true;
        }
        static const char *const withValue[] = {"-s",           "--size",        "--yaw", "--pitch",    "--zoom",
                                                "--background", "--supersample", "--up",  "--turntable"};
        bool known = false;
        for (const char *w : withValue) known = known || name == w;
        if (!known) Usage("unknown option " + arg);
        if (!inlineValue) {
            if (a + 1 >= argc) Usage("option " + name + " needs a value");
            value = argv[++a];
        }
        bool ok = false;
        if (name == "-s") {
            ok = ParseInt(value.c_str(), &o.longest);
        } else if (name == "--size") {
            ok = ParseSize(value.c_str(), &o);
        } else if (name == "--yaw") {
            ok = ParseDouble(value.c_str(), &o.yaw);
        } else if (name == "--pitch") {
            ok = ParseDouble(value.c_str(), &o.pitch);
        } else if (name == "--zoom") {
            ok = ParseDouble(value.c_str(), &o.zoom) && o.zoom > 0;
        } else if (name == "--background") {
            ok = ParseColour(value.c_str(), &o);
        } else if (name == "--turntable") {
            ok = ParseInt(value.c_str(), &o.turntable) && o.turntable <= MaxTurntable;
        } else if (name == "--supersample") {
            ok = ParseInt(value.c_str(), &o.supersample) && o.supersample <= RENDER_MAX_SUPERSAMPLE;
        } else if (name == "--up") {
            ok = ParseUpAxis(value.c_str(), &o.up);
        }
        if (!ok) {
            const char *what = name == "-s" || name == "--size" ? " (sizes are 1 to 8192, as N or WxH)"
                               : name == "--zoom"               ? " (a number above 0)"
                               : name == "--background"         ? " (RRGGBB or none)"
                               : name == "--supersample"        ? " (1 to 4)"
                               : name == "--up"                 ? " (y or z)"
                               : name == "--turntable"          ? " (1 to 3600)"
                                                                : " (a number)";
            Usage("bad value '" + value + "' for " + name + what);
        }
    }
    if (files.size() != 2) Usage("expected MODEL and OUTPUT.png");
    o.model = files[0];
    o.output = files[1];
    return o;
}

// Sends standard error to /dev/null until Restore (or the end of scope).
class QuietErrors {
public:
    explicit QuietErrors(bool on) {
        if (!on) return;
        fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
        if (null >= 0) close(null);
    }
    ~QuietErrors() { Restore(); }
    void Restore() {
        if (saved_ < 0) return;
        fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
    }

private:
    int saved_ = -1;
};

// --- drawing into memory --------------------------------------------------------

std::vector<uint32_t> gFrame;  // bytes B, G, R, 0 per pixel
int gWidth = 0, gHeight = 0;
RenderAddress gAddress;

int FrameAddress(RenderAddress *address) {
    address->pSurface = gFrame.data();
    address->wPitch = uint16_t(gWidth * 4);
    address->bBitsPerPixel = 32;
    return 0;
}

int FrameDone(void) { return 0; }

// The least distance of the model's centre that --zoom may bring it to.
double gNearest = 0;

void SetView(const Options &o, double yaw, int width, int height) {
    View.fViewWidth = float(width);
    View.fViewHeight = float(height);
    ReframeModel();  // as the viewer does at every view size
    View.fYaw = float(yaw * M_PI / 180.0);
    // A positive pitch looks down on the model from above; the viewer's own
    // pitch turns the other way.
    View.fPitch = float(-o.pitch * M_PI / 180.0);
    View.fZoomOffset = 0;
    View.fPanX = View.fPanY = 0;
    gNearest = double(View.fModelRadius) + ViewNearestDepth;
}

// The model's centre lies fViewDistance + fZoomOffset away; --zoom F brings
// it F times nearer, but, as with the viewer's F2, never so near that the
// model's sphere (or, framed tight, its nearest point) reaches the nearest
// depth.
void Zoom(const Options &o) {
    double distance = double(View.fViewDistance) / o.zoom;
    const double nearest = gNearest;
    if (distance <= nearest) distance = nearest * (1.0 + 1e-6) + 1e-6;
    View.fZoomOffset = float(distance - double(View.fViewDistance));
}

// --- tight framing (-s N) -----------------------------------------------------------
//
// A thumbnail is framed by what is drawn, not by the bounding sphere: every
// point a face uses (and the model's box's corners, when it is drawn) is
// turned by the final view, and the distance and the
// sideways shift are chosen so that the points' screen extent fills
// TightFill of the longer side, centred. The shorter side of the picture is
// then cut to the extent along it, with the same margin.

constexpr double TightFill = 0.94;

// A used point turned by the view, relative to the model's centre: X right,
// Y up, Z away from the eye (the distance not yet added).
struct Turned {
    float x, y, z;
};

std::vector<Turned> TurnUsedPoints() {
    const double cp = cos(double(View.fPitch)), sp = sin(double(View.fPitch));
    const double cy = cos(double(View.fYaw)), sy = sin(double(View.fYaw));
    const Vec3 c = View.vModelCentre;
    // Which points the faces use, object by object, then those turned: one
    // block of the exact size, written once.
    std::vector<std::vector<uint8_t>> used(size_t(Model.nObjects));
    size_t count = 0;
    for (int i = 0; i < Model.nObjects; ++i) {
        const MeshObject &obj = Model.Objects[i];
        if (obj.nVertices <= 0 || obj.nFaces <= 0 || !obj.pPoints || !obj.pFaces) continue;
        std::vector<uint8_t> &seen = used[size_t(i)];
        // Up to the last point a face uses: a file may declare many more.
        seen.assign(size_t(UsedPointCount(obj)), 0);
        for (int f = 0; f < obj.nFaces; ++f) {
            const MeshFace &face = obj.pFaces[f];
            if (face.wA >= obj.nVertices || face.wB >= obj.nVertices || face.wC >= obj.nVertices) continue;
            seen[face.wA] = seen[face.wB] = seen[face.wC] = 1;
        }
        for (uint8_t u : seen) count += u;
    }
    std::vector<Turned> out;
    out.reserve(count + 8);
    // The renderer's turn: yaw first, then pitch.
    auto turn = [&](const float *q) {
        if (!isfinite(q[0]) || !isfinite(q[1]) || !isfinite(q[2])) return;
        const double dx = double(q[0]) - c.x, dy = double(q[1]) - c.y, dz = double(q[2]) - c.z;
        const double t = sy * dx + cy * dz;
        out.push_back({float(cy * dx - sy * dz), float(cp * dy - sp * t), float(sp * dy + cp * t)});
    };
    for (int i = 0; i < Model.nObjects; ++i) {
        const std::vector<uint8_t> &seen = used[size_t(i)];
        const float *points = Model.Objects[i].pPoints;
        for (size_t k = 0; k < seen.size(); ++k)
            if (seen[k]) turn(points + 3 * k);
    }
    // The model's box is drawn too: its corners.
    if (RenderOpts.bBox && !out.empty()) {
        const Vec3 lo = Model.vBoxMin, hi = Model.vBoxMax;
        for (int k = 0; k < 8; ++k) {
            const float q[3] = {(k & 1) ? hi.x : lo.x, (k & 2) ? hi.y : lo.y, (k & 4) ? hi.z : lo.z};
            turn(q);
        }
    }
    return out;
}

// Along one screen axis (lateral = x or y of the turned points): the least
// distance at which every point lies within `half` (a tangent: screen
// pixels over ViewScale) of the centre, and the shift that centres them
// there. A point at lateral L and depth Z + d with shift s is inside when
// -half (Z + d) <= L + s <= half (Z + d); both bounds meet the points at
// d = -(A + B) / (2 half), s = (A - B) / 2 with A = min(half Z - L) and
// B = min(half Z + L).
void FitAxis(const std::vector<Turned> &points, float Turned::*lateral, double half, double *distance, double *shift) {
    double a = INFINITY, b = INFINITY;
    for (const Turned &p : points) {
        a = fmin(a, half * p.z - p.*lateral);
        b = fmin(b, half * p.z + p.*lateral);
    }
    *distance = -(a + b) / (2 * half);
    *shift = (a - b) / 2;
}

// Lowest and highest tangent of the points along one axis at distance d and shift s.
void Extent(const std::vector<Turned> &points, float Turned::*lateral, double d, double s, double *lo, double *hi) {
    *lo = INFINITY;
    *hi = -INFINITY;
    for (const Turned &p : points) {
        const double t = (double(p.*lateral) + s) / (double(p.z) + d);
        *lo = fmin(*lo, t);
        *hi = fmax(*hi, t);
    }
}

// Sets the view's distance and shift for a picture whose longer side is
// `longest` pixels, and the picture's size; false when nothing is drawn,
// and the sphere's framing stays.
bool FrameTight(int longest, int *width, int *height) {
    const std::vector<Turned> points = TurnUsedPoints();
    if (points.empty()) return false;
    double nearestZ = INFINITY;
    for (const Turned &p : points) nearestZ = fmin(nearestZ, double(p.z));
    const double half = TightFill * longest / (2.0 * ViewScale);
    double dx, sx, dy, sy;
    FitAxis(points, &Turned::x, half, &dx, &sx);
    FitAxis(points, &Turned::y, half, &dy, &sy);
    const bool wide = dx >= dy;
    double d = wide ? dx : dy;
    // Never so near that a point reaches the nearest depth (a flat model
    // seen edge on has no extent across).
    const double nearest = -nearestZ + 2.0 * ViewNearestDepth;
    if (!(d >= nearest)) d = nearest;
    if (!isfinite(d)) return false;
    // Along the shorter side the fitted shift belongs to a nearer distance:
    // centre the extent again at d (a few steps, each moves it by the
    // remaining offset).
    double &otherShift = wide ? sy : sx;
    float Turned::*other = wide ? &Turned::y : &Turned::x;
    double lo = 0, hi = 0;
    for (int step = 0; step < 4; ++step) {
        Extent(points, other, d, otherShift, &lo, &hi);
        const double off = (lo + hi) / 2;
        if (fabs(off) * ViewScale < 0.05) break;
        otherShift -= off * d;
    }
    // The longer axis after the near limit too.
    double llo, lhi;
    Extent(points, wide ? &Turned::x : &Turned::y, d, wide ? sx : sy, &llo, &lhi);
    const double along = fmax(fmax(fabs(llo), fabs(lhi)), 1e-9);
    const double across = fmax(fabs(lo), fabs(hi));
    int shorter = int(lround(longest * across / along));
    shorter = shorter < (longest + MaxAspect - 1) / MaxAspect ? (longest + MaxAspect - 1) / MaxAspect : shorter;
    shorter = shorter > longest ? longest : shorter < 1 ? 1 : shorter;
    *width = wide ? longest : shorter;
    *height = wide ? shorter : longest;
    View.fViewWidth = float(*width);
    View.fViewHeight = float(*height);
    View.fViewDistance = float(d);
    View.fZoomOffset = 0;
    View.fPanX = float(sx);
    View.fPanY = float(sy);
    gNearest = -nearestZ + ViewNearestDepth;
    return true;
}

void Draw(const float background[3]) {
    for (int c = 0; c < 3; ++c) RenderOpts.fBackground[c] = background[c];
    // The clear takes the context's colour, also when there is nothing to draw.
    SetupTriContext();
    DrawModel();
}

// --- writing ----------------------------------------------------------------------

std::string FolderOf(const std::string &path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool WriteAll(int fd, const QByteArray &bytes) {
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        left -= n;
    }
    return true;
}

// "-" is standard output. An output that exists is written in place,
// through the file itself: thumbnail services that create the file, hold
// it open and read the picture back through their own descriptor see it
// (a rename would leave them the old, empty file). A new output is written
// to a temporary file beside it and renamed, so it never exists half written.
void WritePng(const QImage &image, const std::string &output) {
    QByteArray png;
    {
        QBuffer buffer(&png);
        if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
            Fail("cannot write " + output + ": the PNG could not be made");
    }
    if (output == "-") {
        if (!WriteAll(STDOUT_FILENO, png))
            Fail(std::string("cannot write the PNG to standard output: ") + strerror(errno));
        return;
    }
    struct stat info;
    if (stat(output.c_str(), &info) == 0) {
        const int fd = open(output.c_str(), O_WRONLY | O_CLOEXEC | (S_ISREG(info.st_mode) ? O_TRUNC : 0));
        if (fd < 0) Fail("cannot write " + output + ": " + strerror(errno));
        bool written = WriteAll(fd, png);
        const int e = errno;
        written = close(fd) == 0 && written;
        if (!written) Fail("cannot write " + output + ": " + strerror(e ? e : errno));
        return;
    }
    // A short hidden name beside the output, so that any name that fits
    // the folder fits here too, and the rename stays within one file system.
    std::string temp = FolderOf(output) + "/.kelmar-render.XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) Fail("cannot write " + output + ": " + strerror(errno));
    // mkstemp makes the file private; give it the permissions of a new file.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    // Written through the descriptor: the name's bytes never pass through
    // a text encoding.
    bool written = WriteAll(fd, png);
    const int e = errno;
    written = close(fd) == 0 && written;
    if (!written) {
        unlink(temp.c_str());
        Fail("cannot write " + output + ": " + strerror(e ? e : errno));
    }
    if (rename(temp.c_str(), output.c_str()) != 0) {
        const int e = errno;
        unlink(temp.c_str());
        Fail("cannot write " + output + ": " + strerror(e));
    }
}

// The picture of the model in the view as it is set, drawn into gFrame.
QImage DrawPicture(const Options &o) {
    QImage image;
    if (!o.transparent) {
        Draw(o.background ? o.colour : RenderOpts.fBackground);
        image = QImage(gWidth, gHeight, QImage::Format_RGB32);
        for (int y = 0; y < gHeight; ++y) {
            uint32_t *row = reinterpret_cast<uint32_t *>(image.scanLine(y));
            const uint32_t *src = gFrame.data() + size_t(y) * gWidth;
            for (int x = 0; x < gWidth; ++x) row[x] = 0xFF000000u | (src[x] & 0xFFFFFFu);
        }
        return image;
    }
    const float black[3] = {0, 0, 0}, white[3] = {1, 1, 1};
    Draw(black);
    std::vector<uint32_t> onBlack = gFrame;
    Draw(white);
    image = QImage(gWidth, gHeight, QImage::Format_ARGB32);
    for (int y = 0; y < gHeight; ++y) {
        uint32_t *row = reinterpret_cast<uint32_t *>(image.scanLine(y));
        const uint32_t *b = onBlack.data() + size_t(y) * gWidth;
        const uint32_t *w = gFrame.data() + size_t(y) * gWidth;
        for (int x = 0; x < gWidth; ++x) {
            int spread = 0;
            for (int shift = 0; shift < 24; shift += 8) {
                const int d = int((w[x] >> shift) & 0xFF) - int((b[x] >> shift) & 0xFF);
                spread = d > spread ? d : spread;
            }
            const int alpha = 255 - spread;
            uint32_t out = 0;
            if (alpha > 0) {
                out = uint32_t(alpha) << 24;
                for (int shift = 0; shift < 24; shift += 8) {
                    int c = (int((b[x] >> shift) & 0xFF) * 255 + alpha / 2) / alpha;
                    out |= uint32_t(c > 255 ? 255 : c) << shift;
                }
            }
            row[x] = out;
        }
    }
    return image;
}

// The yaw of turntable picture k of n, from --yaw once around.
double TurntableYaw(const Options &o, int k) { return o.turntable > 0 ? o.yaw + 360.0 * k / o.turntable : o.yaw; }

// Where turntable picture k goes: OUTPUT as a pattern when it holds one
// "%0Nd" (or "%d"), else NAME-000.png beside NAME.png. Empty when the
// pattern is not one of those.
std::string TurntableName(const std::string &output, int k) {
    const size_t percent = output.find('%');
    if (percent != std::string::npos) {
        size_t end = percent + 1;
        while (end < output.size() && isdigit((unsigned char)output[end])) ++end;
        if (end >= output.size() || output[end] != 'd' || end - percent > 4 ||
            output.find('%', end) != std::string::npos || (end > percent + 1 && output[percent + 1] != '0'))
            return "";
        const int digits = end > percent + 1 ? atoi(output.c_str() + percent + 1) : 0;
        char number[32];
        snprintf(number, sizeof number, "%0*d", digits, k);
        return output.substr(0, percent) + number + output.substr(end + 1);
    }
    std::string stem = output;
    std::string ext = ".png";
    const size_t slash = output.rfind('/');
    const size_t dot = output.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) {
        stem = output.substr(0, dot);
        ext = output.substr(dot);
    }
    char number[16];
    snprintf(number, sizeof number, "-%03d", k);
    return stem + number + ext;
}

}  // namespace

int main(int argc, char **argv) {
    Options o = ParseArguments(argc, argv);
    const char *debug = getenv("KELMAR_DEBUG");
    if (debug && *debug && strcmp(debug, "0") != 0) o.verbose = true;
    const bool toStdout = strcmp(o.output, "-") == 0;
    if (o.turntable > 0 && toStdout) Usage("--turntable writes files: give OUTPUT as a name, not -");
    if (o.turntable > 0 && TurntableName(o.output, 0).empty())
        Usage(std::string("bad pattern '") + o.output + "' for --turntable (one %03d, or a name without %)");

    // A folder or an output that cannot be created is found before the work.
    struct stat info;
    if (stat(o.model, &info) == 0 && S_ISDIR(info.st_mode)) Fail(std::string(o.model) + ": is a folder");
    if (o.turntable > 0) {
        // Each picture of a turntable is a file of its own beside OUTPUT.
        if (access(FolderOf(o.output).c_str(), W_OK) != 0)
            Fail("cannot write " + std::string(o.output) + ": " + strerror(errno));
    } else if (!toStdout) {
        // An existing output is written in place: it must be writable; a
        // new one needs its folder writable.
        const bool exists = stat(o.output, &info) == 0;
        if (exists && S_ISDIR(info.st_mode)) Fail(std::string(o.output) + ": is a folder");
        if (access(exists ? o.output : FolderOf(o.output).c_str(), W_OK) != 0)
            Fail("cannot write " + std::string(o.output) + ": " + strerror(errno));
    }

    RenderOpts.bTextured = o.textures;
    RenderOpts.bGouraud = o.gouraud;
    RenderOpts.bBilinear = o.bilinear;
    RenderOpts.bCullBackfaces = o.cull;
    RenderOpts.bSpecular = o.specular;
    RenderOpts.bEdges = o.edges;
    RenderOpts.bWireframe = o.wireframe;
    RenderOpts.bBackFaces = o.backFaces;
    RenderOpts.bBox = o.box;
    RenderOpts.bAxes = o.axes;
    RenderOpts.bGrid = o.grid;

    // The viewer's order: view size, read, then the preparation steps.
    int width = o.longest ? o.longest : o.width;
    int height = o.longest ? o.longest : o.height;
    View.fViewWidth = float(width);
    View.fViewHeight = float(height);
    // The reader and the texture builder trace their work and their repairs
    // on standard error; only --verbose shows that.
    QuietErrors quiet(!o.verbose);
    OpenOptions open;
    open.materials = LoadMaterialTextures;
    open.up = o.up;
    const OpenResult opened = OpenModel(o.model, open);
    quiet.Restore();
    if (!opened.ok) Fail(std::string(o.model) + ": " + OneLine(opened.text));

    if (o.turntable == 0) {
        SetView(o, o.yaw, width, height);
        if (o.longest && !FrameTight(o.longest, &width, &height)) {
            // Nothing drawn to frame by: the sphere's framing, square.
            SetView(o, o.yaw, width, height);
        }
        Zoom(o);
    } else if (o.longest) {
        // A turntable's pictures are all of one size: that of its widest
        // view framed tight. Each is then framed by the model's sphere, so
        // that the model keeps its size from one picture to the next and
        // fits every one.
        for (int k = 0; k < o.turntable; ++k) {
            int w = o.longest, h = o.longest;
            SetView(o, TurntableYaw(o, k), w, h);
            if (!FrameTight(o.longest, &w, &h)) w = h = o.longest;
            if (k == 0 || double(w) / h > double(width) / height) {
                width = w;
                height = h;
            }
        }
    }

    gWidth = width;
    gHeight = height;
    gFrame.assign(size_t(width) * height, 0);
    zyl_use_address_mode(FrameAddress, &gAddress);
    zyl_use_eor_callback(FrameDone);
    // Thumbnails are smooth by default; large pictures need it less and
    // would cost four times the drawing.
    RenderOpts.nSupersample = o.supersample ? o.supersample : (width > height ? width : height) <= 512 ? 2 : 1;
    UseFrameCallbacks(FrameAddress, &gAddress, FrameDone);
    const ScreenDevice device = zyl_create_screen_device(0, width, height, 1, 0);
    if (device < 0) Fail("the 3D library cannot draw " + std::to_string(width) + "x" + std::to_string(height));

    if (o.turntable == 0) {
        const QImage image = DrawPicture(o);
        ReleaseSupersampling();
        zyl_delete_device(device);
        FreeModel();
        WritePng(image, o.output);
        return 0;
    }
    for (int k = 0; k < o.turntable; ++k) {
        SetView(o, TurntableYaw(o, k), width, height);
        Zoom(o);
        WritePng(DrawPicture(o), TurntableName(o.output, k));
    }
    ReleaseSupersampling();
    zyl_delete_device(device);
    FreeModel();
    return 0;
}
