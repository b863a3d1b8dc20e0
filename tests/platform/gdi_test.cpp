// GDI drawing straight into images in each surface pixel format, and on a
// window's client area.
#include <QImage>

#include "platform/backend.h"
#include "platform/harness/picture.h"
#include "support.h"

namespace {

using GdiTest = PlatformTest;

struct Format {
    QImage::Format format;
    const char *name;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Format. Without it a failing case would be printed as raw bytes.
void PrintTo(const Format &f, std::ostream *os) { *os << f.name; }

class GdiFormatTest : public PlatformTest, public ::testing::WithParamInterface<Format> {};

// Yellow as each format stores it, read back through QImage.
bool IsYellow(QRgb c) { return qRed(c) >= 0xF0 && qGreen(c) >= 0xF0 && qBlue(c) <= 0x10; }

TEST_P(GdiFormatTest, TextLandsInTheSurfaceFormatInsideItsExtent) {
    QImage image(200, 60, GetParam().format);
    image.fill(Qt::black);
    HDC dc = PlatformCreateImageDC(HarnessPixelsOf(image));
    ASSERT_NE(dc, nullptr);
    // A positive height asks for the cell height and a negative one for the character height, so
    // 20 here is what the extent's cy must equal.
    HFONT font = CreateFontA(20, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                             DEFAULT_QUALITY, VARIABLE_PITCH, "Arial");
    SelectObject(dc, font);
    // In opaque mode the text's background box would be painted as well. Here only the glyphs may
    // change pixels.
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 0));
    ASSERT_TRUE(TextOutA(dc, 10, 5, "Paused 60 fps", 13));
    SIZE extent;
    // Measured while the font is still selected, since the extent belongs to the context's current
    // font.
    ASSERT_TRUE(GetTextExtentPoint32A(dc, "Paused 60 fps", 13, &extent));
    PlatformDestroyImageDC(dc);

    int yellow = 0, outside = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            QRgb c = image.pixel(x, y);
            // The box is half open: its first column is 10 and its last is 10 + cx - 1. A single
            // changed pixel beyond it fails the test, which catches a wrong stride or pixel size
            // as well as glyphs that overhang.
            bool inside = x >= 10 && x < 10 + extent.cx && y >= 5 && y < 5 + extent.cy;
            if (IsYellow(c)) ++yellow;
            if (!inside && c != qRgb(0, 0, 0)) ++outside;
        }
    EXPECT_GT(yellow, 40) << GetParam().name;
    EXPECT_EQ(outside, 0) << GetParam().name;
    // The cell height of a 20-pixel Arial is 20, as on Windows.
    EXPECT_EQ(extent.cy, 20);
    EXPECT_GT(extent.cx, 80);
    EXPECT_LT(extent.cx, 140);
}

TEST_P(GdiFormatTest, RectangleWithTheNullPenFillsOnePixelLessRightAndBelow) {
    QImage image(20, 20, GetParam().format);
    image.fill(Qt::white);
    HDC dc = PlatformCreateImageDC(HarnessPixelsOf(image));
    SelectObject(dc, GetStockObject(NULL_PEN));
    SelectObject(dc, GetStockObject(BLACK_BRUSH));
    // Rectangle leaves out the right and bottom edges, and the null pen loses one more pixel on
    // each. So 2, 3, 12, 9 fills columns 2 to 10 and rows 3 to 7, which is 45 of the 400 pixels
    // checked below.
    ASSERT_TRUE(Rectangle(dc, 2, 3, 12, 9));
    PlatformDestroyImageDC(dc);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            bool filled = x >= 2 && x < 11 && y >= 3 && y < 8;
            EXPECT_EQ(image.pixel(x, y) == qRgb(0, 0, 0), filled) << x << "," << y;
        }
}

// The names become part of the test names, so they must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Formats, GdiFormatTest,
                         ::testing::Values(Format{QImage::Format_RGB16, "RGB565"},
                                           Format{QImage::Format_RGB555, "RGB555"},
                                           Format{QImage::Format_BGR888, "BGR24"},
                                           Format{QImage::Format_RGB32, "XRGB32"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(GdiTest, RectangleWithAPenOutlinesInsideAndTheOpaqueModePaintsTheTextBackground) {
    QImage image(20, 20, QImage::Format_RGB32);
    image.fill(Qt::black);
    HDC dc = PlatformCreateImageDC(HarnessPixelsOf(image));
    // The default pen is black and the default brush white.
    SelectObject(dc, GetStockObject(WHITE_PEN));
    SelectObject(dc, GetStockObject(GRAY_BRUSH));
    // The outline lies on rows and columns 0 and 4, the brush fills 1 to 3, and 5 is already
    // outside.
    Rectangle(dc, 0, 0, 5, 5);
    EXPECT_EQ(image.pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(4, 4), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(2, 2), qRgb(128, 128, 128));
    EXPECT_EQ(image.pixel(5, 5), qRgb(0, 0, 0));

    SetBkColor(dc, RGB(0, 0, 255));
    // SetBkMode returns the mode it replaces. Nothing has set one on this context yet, so the
    // result shows the default.
    EXPECT_EQ(SetBkMode(dc, OPAQUE), OPAQUE);  // the default
    TextOutA(dc, 0, 8, "i", 1);
    // The corner of the text cell, which the stroke of the "i" does not reach, so it shows the
    // background colour.
    EXPECT_EQ(image.pixel(0, 8), qRgb(0, 0, 255));
    PlatformDestroyImageDC(dc);
}

TEST_F(GdiTest, BadHandlesAndArgumentsFailWithoutDrawing) {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::black);
    HDC dc = PlatformCreateImageDC(HarnessPixelsOf(image));
    EXPECT_FALSE(TextOutA(dc, 0, 0, NULL, 3));
    EXPECT_FALSE(TextOutA(dc, 0, 0, "abc", -1));
    EXPECT_FALSE(TextOutA((HDC)0x1234, 0, 0, "abc", 3));
    EXPECT_EQ(SelectObject(dc, (HGDIOBJ)0x1234), nullptr);
    // A deleted font leaves the context drawing with its default font.
    HFONT font = CreateFontA(30, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
    SelectObject(dc, font);
    // The font is deleted while still selected. The first call succeeds and the second fails
    // because the handle is gone.
    EXPECT_TRUE(DeleteObject(font));
    EXPECT_FALSE(DeleteObject(font));
    EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_BRUSH)));  // stock objects stay
    EXPECT_NE(GetStockObject(BLACK_BRUSH), nullptr);
    SIZE s;
    EXPECT_TRUE(GetTextExtentPoint32A(dc, "x", 1, &s));
    // 16 is the default font's cell height. A context still using the deleted font would give 30.
    EXPECT_EQ(s.cy, 16);
    PlatformDestroyImageDC(dc);
    // The context is gone but the image lives on, so the last check can still look for stray
    // drawing. Pixel (1, 1) lies inside this rectangle.
    EXPECT_FALSE(Rectangle(dc, 0, 0, 4, 4));
    EXPECT_EQ(image.pixel(1, 1), qRgb(0, 0, 0));
}

TEST_F(GdiTest, WindowDrawingShowsOverTheLastFrameUntilTheNextFrameCoversIt) {
    // A border of 3 on each side and a caption of 19 leave 206 - 6 = 200 by 125 - 6 - 19 = 100.
    HWND h = MakeWindow(100, 50, 206, 125);  // client 200 x 100
    QImage frame(200, 100, QImage::Format_RGB16);
    frame.fill(QColor(255, 0, 0));
    PlatformShowFrame(h, HarnessPixelsOf(frame), RECT{0, 0, 200, 100}, false);
    HDC dc = GetDC(h);
    ASSERT_NE(dc, nullptr);
    SelectObject(dc, GetStockObject(NULL_PEN));
    SelectObject(dc, GetStockObject(BLACK_BRUSH));
    RECT r;
    GetClientRect(h, &r);
    // The added 1 makes up for the pixel the null pen loses: a right edge of 51 fills columns 0 to
    // 49, and a bottom of 101 reaches row 99.
    Rectangle(dc, r.left, r.top, 50 + 1, r.bottom + 1);
    ReleaseDC(h, dc);
    QImage shown = HarnessWindowPicture(h);
    ASSERT_EQ(shown.size(), QSize(200, 100));

    EXPECT_EQ(shown.pixel(10, 10), qRgb(0, 0, 0));
    EXPECT_EQ(shown.pixel(49, 99), qRgb(0, 0, 0));
    EXPECT_EQ(shown.pixel(50, 10), qRgb(255, 0, 0));

    frame.fill(QColor(0, 255, 0));
    PlatformShowFrame(h, HarnessPixelsOf(frame), RECT{0, 0, 200, 100}, false);
    EXPECT_EQ(HarnessWindowPicture(h).pixel(10, 10), qRgb(0, 255, 0));

    // Screen context: the desktop's depth and size.
    HarnessSetScreen(800, 600, 24);
    HDC screen = GetDC(NULL);
    EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 24);
    EXPECT_EQ(GetDeviceCaps(screen, HORZRES), 800);
    EXPECT_EQ(ReleaseDC(NULL, screen), 1);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 800);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 600);
}

TEST_F(GdiTest, AFullScreenPictureIsScaledWithItsAspectKeptBetweenBlackBars) {
    HarnessSetScreen(1280, 1024, 16);
    HWND h = MakeWindow();
    PlatformSetFullScreen(h, true, 640, 480);
    RECT client;
    GetClientRect(h, &client);
    // The client area takes the screen's size, not the 640 x 480 mode that was asked for.
    EXPECT_EQ(client.right, 1280);
    EXPECT_EQ(client.bottom, 1024);
    QImage mode(640, 480, QImage::Format_RGB16);
    mode.fill(QColor(255, 255, 255));
    // The rectangle is empty, yet the whole picture is expected on screen. The scale is the
    // smaller of 1280 / 640 = 2 and 1024 / 480 = 2.13, so the width is filled and the height is
    // not.
    PlatformShowFrame(h, HarnessPixelsOf(mode), RECT{0, 0, 0, 0}, true);
    QImage shown = HarnessWindowPicture(h);
    // 640 x 480 fits as 1280 x 960: bars of 32 rows above and below.
    EXPECT_EQ(shown.pixel(640, 31), qRgb(0, 0, 0));
    EXPECT_EQ(shown.pixel(640, 32), qRgb(255, 255, 255));
    EXPECT_EQ(shown.pixel(640, 991), qRgb(255, 255, 255));
    EXPECT_EQ(shown.pixel(640, 992), qRgb(0, 0, 0));
}

}  // namespace
