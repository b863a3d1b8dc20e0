// kelmar-icon DIR: writes the program's icon for the desktop, drawn from
// one description as a vector picture (DIR/kelmar.svg) and as PNG files of
// 16 to 256 pixels (DIR/kelmar-N.png). The picture is the window icon's
// blue cube, seen from above a corner: three faces lit from the top left,
// a dark outline and a yellow highlight on the near corner.
#include <stdio.h>

#include <string>

#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace {

struct Point {
    double x, y;
};

// On a 32 x 32 grid, like the window icon.
struct Face {
    // The SVG uses this as the gradient's id and refers to it as url(#name), so each face needs
    // its own name, without spaces or characters that XML would have to escape.
    const char *name;
    // In order around the outline: both writers join neighbouring corners and close the shape from
    // the last to the first.
    Point corners[4];
    Point from, to;  // the shading runs from `from` (light) to `to` (dark)
    QColor light, dark;
};

// Drawn in this order. Neighbouring faces share an edge, so a later face's fill covers half of the
// earlier outline there, and its own outline then draws the edge again.
const Face kFaces[] = {
    {"top", {{16, 2}, {29, 9}, {16, 16}, {3, 9}}, {16, 2}, {16, 16}, QColor(110, 135, 250), QColor(78, 98, 196)},
    {"left", {{3, 9}, {16, 16}, {16, 30}, {3, 23}}, {16, 16}, {3, 16}, QColor(84, 104, 214), QColor(52, 70, 150)},
    {"right", {{16, 16}, {29, 9}, {29, 23}, {16, 30}}, {16, 16}, {29, 16}, QColor(62, 82, 168), QColor(30, 44, 100)},
};
const QColor kOutline(14, 20, 40);
const QColor kHighlight(255, 235, 40);
// In grid units, so it scales with the picture: 8 pixels at size 256, half a pixel at 16. Half of
// it lies outside the polygon, so the lowest corner at y = 30 reaches 30.5 and stays inside the
// grid.
constexpr double kOutlineWidth = 1.0;
constexpr Point kCorner = {16, 16};
constexpr double kHighlightRadius = 1.6;

// Seven characters and the terminating zero fill the buffer exactly. Alpha is dropped, so only
// opaque colours come out right.
std::string Hex(const QColor &c) {
    char s[8];
    snprintf(s, sizeof s, "#%02x%02x%02x", c.red(), c.green(), c.blue());
    return s;
}

bool WriteSvg(const std::string &path) {
    std::string svg =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\"0 0 32 32\">\n"
        "  <defs>\n";
    // Reused for each element. snprintf cuts a longer one short without an error here, so a longer
    // format may need more room.
    char line[400];
    for (const Face &f : kFaces) {
        // With userSpaceOnUse the gradient's ends are grid coordinates, as in Draw, and not
        // fractions of the face's bounding box.
        snprintf(line, sizeof line,
                 "    <linearGradient id=\"%s\" gradientUnits=\"userSpaceOnUse\" x1=\"%g\" y1=\"%g\" x2=\"%g\" "
                 "y2=\"%g\">\n      <stop offset=\"0\" stop-color=\"%s\"/>\n      <stop offset=\"1\" "
                 "stop-color=\"%s\"/>\n    </linearGradient>\n",
                 f.name, f.from.x, f.from.y, f.to.x, f.to.y, Hex(f.light).c_str(), Hex(f.dark).c_str());
        svg += line;
    }
    svg += "  </defs>\n";
    for (const Face &f : kFaces) {
        snprintf(line, sizeof line,
                 "  <polygon points=\"%g,%g %g,%g %g,%g %g,%g\" fill=\"url(#%s)\" stroke=\"%s\" "
                 "stroke-width=\"%g\" stroke-linejoin=\"round\"/>\n",
                 f.corners[0].x, f.corners[0].y, f.corners[1].x, f.corners[1].y, f.corners[2].x, f.corners[2].y,
                 f.corners[3].x, f.corners[3].y, f.name, Hex(kOutline).c_str(), kOutlineWidth);
        svg += line;
    }
    snprintf(line, sizeof line, "  <circle cx=\"%g\" cy=\"%g\" r=\"%g\" fill=\"%s\"/>\n</svg>\n", kCorner.x, kCorner.y,
             kHighlightRadius, Hex(kHighlight).c_str());
    svg += line;
    // The text is complete before the file is opened. The result of fclose counts too, since
    // buffered bytes may only reach the disk there.
    FILE *out = fopen(path.c_str(), "wb");
    if (!out) return false;
    const bool ok = fwrite(svg.data(), 1, svg.size(), out) == svg.size();
    return fclose(out) == 0 && ok;
}

// Paints the same shapes as WriteSvg; a change to one has to be made in the other as well.
QImage Draw(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, and the cube leaves the corners of the square unpainted.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // From here on coordinates are grid units: at size 48 the factor is 1.5 and the near corner
    // (16, 16) lands on pixel position (24, 24).
    p.scale(size / 32.0, size / 32.0);
    QPen outline(kOutline, kOutlineWidth);
    outline.setJoinStyle(Qt::RoundJoin);
    for (const Face &f : kFaces) {
        QLinearGradient shade(f.from.x, f.from.y, f.to.x, f.to.y);
        shade.setColorAt(0, f.light);
        shade.setColorAt(1, f.dark);
        QPolygonF polygon;
        for (const Point &c : f.corners) polygon << QPointF(c.x, c.y);
        p.setPen(outline);
        p.setBrush(shade);
        p.drawPolygon(polygon);
    }
    // Without this the circle would get the faces' outline, which the SVG circle does not have.
    p.setPen(Qt::NoPen);
    p.setBrush(kHighlight);
    p.drawEllipse(QPointF(kCorner.x, kCorner.y), kHighlightRadius, kHighlightRadius);
    p.end();
    return image;
}

}  // namespace

// DIR must already exist. The status is 2 for wrong usage and 1 at the first file that fails;
// files written before it stay. No QGuiApplication is needed to paint plain shapes on a QImage.
int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: kelmar-icon DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    if (!WriteSvg(dir + "/kelmar.svg")) {
        fprintf(stderr, "kelmar-icon: cannot write %s/kelmar.svg\n", dir.c_str());
        return 1;
    }
    // Each size is painted anew from the shapes, so small icons are not shrunken copies of a large
    // one.
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const std::string path = dir + "/kelmar-" + std::to_string(size) + ".png";
        if (!Draw(size).save(QString::fromStdString(path), "PNG")) {
            fprintf(stderr, "kelmar-icon: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
