// The viewer's resources: menu 103 and icon 101.
#include <string.h>

#include "platform/win32/resources.h"
#include "viewer/viewer.h"

namespace {

// Initial check marks equal the initial render switches.
const MenuTemplateItem kAppMenu[] = {
    {0, "&Files", 0, MENU_TEMPLATE_POPUP},
    {1, "&Load 3DS File", IDM_LOAD_3DS, 0},
    {0, "&Options", 0, MENU_TEMPLATE_POPUP},
    {1, "Bilinear", IDM_BILINEAR, MENU_TEMPLATE_CHECKED},
    {1, "Gouraud", IDM_GOURAUD, MENU_TEMPLATE_CHECKED},
    {1, "Textured", IDM_TEXTURED, MENU_TEMPLATE_CHECKED},
    {1, "Culling Backfaces", IDM_CULL_BACKFACES, 0},
    {1, "Smooth edges", IDM_SMOOTH_EDGES, 0},
    {1, "Specular highlights", IDM_SPECULAR, 0},
    {1, nullptr, 0, MENU_TEMPLATE_SEPARATOR},
    {1, "Edges\tE", IDM_EDGES, 0},
    {1, "Wireframe\tW", IDM_WIREFRAME, 0},
    {1, "Back faces in red\tB", IDM_BACK_FACES, 0},
    {1, "Box and size\tX", IDM_BOX, 0},
    {1, "Axes\tA", IDM_AXES, 0},
    {1, "Ground grid\tG", IDM_GRID, 0},
    {1, nullptr, 0, MENU_TEMPLATE_SEPARATOR},
    {1, "Background Color", IDM_BACKGROUND, 0},
    {1, nullptr, 0, MENU_TEMPLATE_SEPARATOR},
    {1, "Y Up", IDM_UP_Y, 0},
    {1, "Z Up", IDM_UP_Z, 0},
    {0, "Help", 0, MENU_TEMPLATE_POPUP},
    {1, "Help", IDM_HELP, 0},
};

// The icon: a cube seen from above a corner, its three faces lit
// differently, on a transparent ground.
enum Face { kNone, kTop, kLeft, kRight, kEdge };

// Signed area test: p lies left of (or on) the edge a -> b in screen space.
float Side(float ax, float ay, float bx, float by, float px, float py) {
    // The z part of the cross product of a -> b and a -> p: its sign tells the side of the edge,
    // and 0 means p is on the edge's line. Inside uses only the sign.
    return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
}

// Works for convex quads of either winding: a point is outside only when it lies to different
// sides of two edges. A point on an edge gives 0, which sets neither flag, so it counts as inside.
bool Inside(const float (*quad)[2], float x, float y) {
    bool pos = false, neg = false;
    for (int i = 0; i < 4; ++i) {
        // The mask wraps corner 3 back to corner 0, closing the outline.
        const float *a = quad[i], *b = quad[(i + 1) & 3];
        float s = Side(a[0], a[1], b[0], b[1], x, y);
        if (s > 0) pos = true;
        if (s < 0) neg = true;
    }
    return !(pos && neg);
}

Face FaceAt(int px, int py) {
    // Neighbouring quads repeat the same corner values, and all three meet at (16, 16). Move a
    // shared corner in every quad that has it, or gaps open between the faces.
    static const float top[4][2] = {{16, 2}, {29, 9}, {16, 16}, {3, 9}};
    static const float left[4][2] = {{3, 9}, {16, 16}, {16, 30}, {3, 23}};
    static const float right[4][2] = {{16, 16}, {29, 9}, {29, 23}, {16, 30}};
    // Pixels are tested at their centres. A centre on a shared edge goes to the first face tested:
    // top, then left, then right.
    float x = px + 0.5f, y = py + 0.5f;
    Face f = kNone;
    if (Inside(top, x, y))
        f = kTop;
    else if (Inside(left, x, y))
        f = kLeft;
    else if (Inside(right, x, y))
        f = kRight;
    // Background leaves before the outline test, so the outline darkens the cube's own rim and
    // never widens its shape.
    if (f == kNone) return f;
    // A dark outline around the cube and along its inner edges.
    bool edge = false;
    for (int dy = -1; dy <= 1 && !edge; ++dy)
        for (int dx = -1; dx <= 1 && !edge; ++dx) {
            if (dx == 0 && dy == 0) continue;
            // Each probe lands in the adjoining pixel. For pixel (15, 20), x + 0.75 is 16.25,
            // which is on the right face while the pixel is on the left, so it becomes edge. Pixel
            // (16, 20) finds the left face in the same way, so inner lines are two pixels wide.
            float qx = x + dx * 0.75f, qy = y + dy * 0.75f;
            Face g = Inside(top, qx, qy) ? kTop : Inside(left, qx, qy) ? kLeft : Inside(right, qx, qy) ? kRight : kNone;
            if (g != f) edge = true;
        }
    return edge ? kEdge : f;
}

// Both colour depths share gMask, where 1 marks a transparent pixel.
unsigned char gPixels16[32 * 32], gPixels256[32 * 32], gMask[32 * 32];
unsigned int gPalette16[16], gPalette256[256];

void BuildIcon() {
    // The 16-colour image uses the classic palette: black, dark blue, blue,
    // light cyan and yellow for the corner highlight.
    static const unsigned int vga[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                         0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                         0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    memcpy(gPalette16, vga, sizeof vga);
    // 256 colours: 0 black, then for each face a ramp of 64 shades of blue-grey.
    for (int i = 0; i < 256; ++i) gPalette256[i] = 0;
    for (int f = 0; f < 3; ++f)
        for (int s = 0; s < 64; ++s) {
            // Levels run 150 to 213, 100 to 163 and 55 to 118. The brightest top shade, 213, gives
            // r 106, g 126, b 253.
            int level = (f == 0 ? 150 : f == 1 ? 100 : 55) + s;  // top lightest, right darkest
            unsigned r = level / 2, g = level / 2 + 20, b = level + 40;
            // A channel above 255 would spill into the next one when packed.
            if (b > 255) b = 255;
            gPalette256[1 + f * 64 + s] = (r << 16) | (g << 8) | b;
        }
    // The ramps end at 1 + 2 * 64 + 63 = 192, so entry 200 is free.
    gPalette256[200] = 0xFFFF00;  // yellow corner highlight

    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            int i = y * 32 + x;
            Face f = FaceAt(x, y);
            // Outline and background both use colour 0; only the mask tells them apart.
            gMask[i] = f == kNone ? 1 : 0;
            // The 3 x 3 pixels around (16, 16), where the three faces meet.
            bool highlight = (x - 16) * (x - 16) + (y - 16) * (y - 16) <= 2;
            unsigned char c16 = 0, c256 = 0;
            switch (f) {
            case kNone:
                c16 = 0;
                c256 = 0;
                break;
            case kEdge:
                c16 = 0;
                c256 = 0;
                break;
            case kTop:
                // With red in the high byte, entry 14 is light cyan, 12 blue and 4 dark blue.
                c16 = 14;
                // Darkens downwards: row 5 gives shade 43, entry 44. The clamps here and below
                // keep each face within its own ramp.
                c256 = (unsigned char)(1 + 0 * 64 + (63 - y * 4 > 0 ? 63 - y * 4 : 0));
                break;
            case kLeft:
                c16 = 12;
                // Brightens towards the middle edge: column 10 gives shade 30, entry 95.
                c256 = (unsigned char)(1 + 1 * 64 + (x * 3 < 63 ? x * 3 : 63));
                break;
            case kRight:
                c16 = 4;
                // Mirrors the left face: column 20 gives shade 33, entry 162.
                c256 = (unsigned char)(1 + 2 * 64 + ((31 - x) * 3 < 63 ? (31 - x) * 3 : 63));
                break;
            }
            // Comes after the switch so that it also covers the outline pixels at the corner.
            if (highlight && f != kNone) {
                c16 = 11;
                c256 = 200;
            }
            gPixels16[i] = c16;
            gPixels256[i] = c256;
        }
}

}  // namespace

// InitApplication calls this before it loads the menu and icon by these ids. The drawing is done
// once; a repeated call only registers again.
void ViewerRegisterResources(void) {
    static bool built = false;
    if (!built) {
        BuildIcon();
        built = true;
    }
    PlatformRegisterMenuResource(IDR_APPMENU, kAppMenu, (int)(sizeof kAppMenu / sizeof kAppMenu[0]));
    const PlatformIconImage images[2] = {
        {32, 32, gPixels16, gPalette16, 16, gMask},
        {32, 32, gPixels256, gPalette256, 256, gMask},
    };
    PlatformRegisterIconResource(IDI_APPICON, images, 2);
}
