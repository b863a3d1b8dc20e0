// Screen capture to ScreenNN.bmp: the file byte for byte, the channel
// expansion, the numbering, and no file left behind by a failure.
#include "fake_surface.h"
#include "shell/zylfe_bmp.h"
#include "shell_test_support.h"

#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <new>

namespace fs = std::filesystem;

// Lets a test make the next nothrow array allocations fail.
static bool gFailArrayNew = false;

// This overload alone looks at gFailArrayNew, so a test can starve nothrow array requests while
// the plain new[] below keeps serving. A size of 0 asks malloc for 1 byte, because a null result
// here has to mean failure.
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept {
    if (gFailArrayNew) return nullptr;
    return malloc(size ? size : 1);
}

// Array memory now comes from malloc in both operator new[] forms above and below, so it must go
// back through free; leaving the default delete[] in place would mix two allocators.
void operator delete[](void *p) noexcept { free(p); }

// The compiler may pick this sized form when it knows the size of the array, so it is replaced
// together with the unsized one.
void operator delete[](void *p, std::size_t) noexcept { free(p); }

// Same allocation as the nothrow form but with the standard's contract for plain new[]: throw
// instead of returning null.
void *operator new[](std::size_t size) {
    void *p = malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    return p;
}

namespace {

// A file that is missing or can't be opened gives an empty vector, so the callers' size checks
// also catch "not written". Binary mode keeps the bytes unchanged.
std::vector<unsigned char> ReadFile(const std::string &name) {
    std::ifstream in(name, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reads four bytes, lowest first: 36 10 0E 00 (hex) gives 0x0E1036 = 921,654. The top byte is
// widened to unsigned before the shift, since 0x80 or more moved up by 24 doesn't fit a signed
// int. The caller must make sure that at + 3 lies inside the vector.
uint32_t Get32(const std::vector<unsigned char> &b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | ((uint32_t)b[at + 3] << 24);
}

// Runs a callback on the locked render surface's memory.
template <typename F>
void WithSurface(IDirectDrawSurface *surface, F f) {
    // DirectDraw expects dwSize to be filled in before the description is passed to Lock.
    DDSURFACEDESC desc = {};
    desc.dwSize = sizeof desc;
    // A failed lock records the failure and leaves this helper alone, so f is not run and the
    // calling test goes on. The assertion needs a void function, which is why results come back
    // through the lambda's captures.
    ASSERT_EQ(surface->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);
    f((unsigned char *)desc.lpSurface, (uint32_t)desc.lPitch, desc.dwWidth, desc.dwHeight);
    // The lock has to be given back here, before the shell locks the same surface or asks it for a
    // device context.
    surface->Unlock(nullptr);
}

// For 16-bit surfaces. The row step is the pitch in bytes, not width * 2, because tests pad the
// pitch. With a pitch of 1280, pixel (639, 479) lies at 479 * 1280 + 1278 = 614,398.
void Put16(IDirectDrawSurface *surface, uint32_t x, uint32_t y, uint16_t value) {
    WithSurface(surface, [&](unsigned char *bits, uint32_t pitch, DWORD, DWORD) {
        memcpy(bits + y * pitch + x * 2, &value, 2);
    });
}

// Captures go to the current folder, so each test gets a private one. The old folder is remembered
// at construction, before a SetUp can change it, and the process id in the name keeps test
// processes running side by side apart.
class CaptureTest : public ShellTest {
protected:
    CaptureTest()
        : saved(fs::current_path()),
          folder(fs::temp_directory_path() / ("kelmar-capture-" + std::to_string(getpid()))) {}
    // Every set-up starts in an empty current folder; tests with a table of
    // cases run it once per case.
    void SetUp() override {
        ShellTest::SetUp();
        // Step out first: on a repeated SetUp the process still stands in the folder that is about
        // to be deleted. remove_all accepts a folder that doesn't exist yet.
        fs::current_path(saved);
        fs::remove_all(folder);
        fs::create_directories(folder);
        fs::current_path(folder);
    }
    // Table tests call this at the end of each case and the framework calls it once more after the
    // body, so both folder steps must work when the folder is already gone.
    void TearDown() override {
        fs::current_path(saved);
        fs::remove_all(folder);
        ShellTest::TearDown();
    }
    // Window mode with a drawing surface of w x h.
    void StartWindow(uint32_t w, uint32_t h) {
        // The size must be in the record before START creates the surfaces from it. A failure in
        // START returns from this function alone, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
        ZYLFE.nWindowWidth = w;
        ZYLFE.nWindowHeight = h;
        START();
    }
    fs::path saved, folder;
};

}  // namespace

// One surface row as one file row, for the layouts a surface can have: the
// channels widened from their masks, 24-bit bytes as they are, zeros up to
// the row's four-byte end and nothing written past it.
TEST(BmpRows, EncodeEachLayoutAndPadTheRow) {
    struct Case {
        const char *name;
        ZYLFEBmpRowFormat format;
        std::vector<unsigned char> surface;
        uint32_t width;
        std::vector<unsigned char> file;
    };
    // Surface pixels are stored low byte first and file pixels as blue, green, red. In the first
    // case 00 F8 is 0xF800, giving 0, 0, 248, and E0 07 is 0x07E0, giving 0, 252, 0; two zeros
    // bring the 6 bytes to 8. Channels are shifted up, not stretched, so full 5-bit white is 31 *
    // 8 = 248 and full 6-bit green 63 * 4 = 252, not 255.
    const Case cases[] = {
        {"5-6-5", {16, 0xF800, 0x07E0, 0x001F}, {0x00, 0xF8, 0xE0, 0x07}, 2, {0, 0, 248, 0, 252, 0, 0, 0}},
        {"5-6-5 white", {16, 0xF800, 0x07E0, 0x001F}, {0xFF, 0xFF}, 1, {248, 252, 248, 0}},
        {"5-5-5", {16, 0x7C00, 0x03E0, 0x001F}, {0xFF, 0x7F, 0x1F, 0x00}, 2, {248, 248, 248, 248, 0, 0, 0, 0}},
        {"4-4-4", {16, 0x0F00, 0x00F0, 0x000F}, {0x0F, 0x0F, 0xF0, 0x00}, 2, {240, 0, 240, 0, 240, 0, 0, 0}},
        {"24-bit",
         {24, 0xFF0000, 0xFF00, 0xFF},
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
         4,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {"24-bit padded", {24, 0xFF0000, 0xFF00, 0xFF}, {9, 8, 7, 0xEE, 0xEE}, 1, {9, 8, 7, 0}},
    };
    for (const Case &c : cases) {
        // This must stop the test on a mismatch: the output buffer below is sized from the
        // expected file row, and a longer row would run past it.
        ASSERT_EQ(ZYLFEBmpRowBytes(c.width), c.file.size()) << c.name;
        // Four spare bytes follow the row. Filling with 0xAA shows both a write past the end and
        // padding that was left unset instead of zeroed.
        std::vector<unsigned char> out(c.file.size() + 4, 0xAA);
        ZYLFEEncodeBmpRow(c.format, c.surface.data(), c.width, out.data());
        EXPECT_EQ(std::vector<unsigned char>(out.begin(), out.begin() + c.file.size()), c.file) << c.name;
        EXPECT_EQ(std::vector<unsigned char>(out.begin() + c.file.size(), out.end()),
                  std::vector<unsigned char>(4, 0xAA))
            << c.name;
    }
}

TEST_F(CaptureTest, FullSizeCaptureIsA24BitFileBottomRowFirst) {
    ASSERT_NO_FATAL_FAILURE(StartWindow(640, 480));
    // Two opposite corners in two different colours tell apart a flipped image, a mirrored one and
    // swapped channels.
    Put16(ZYLFE.lpDDSBack, 0, 0, 0xF800);      // top-left red
    Put16(ZYLFE.lpDDSBack, 639, 479, 0x001F);  // bottom-right blue
    ASSERT_EQ(ZYLFEScreenCapture(), 1);

    std::vector<unsigned char> file = ReadFile("Screen00.bmp");
    // 640 * 3 = 1920 bytes is already a multiple of four, so the file is 54 + 1920 * 480 = 921,654
    // bytes. The checks below index into it, hence the assertion.
    ASSERT_EQ(file.size(), 921654u);
    const unsigned char header[54] = {
        'B', 'M',  0x36, 0x10, 0x0E, 0, 0, 0, 0,    0, 54, 0, 0, 0,  // 921,654 bytes, pixels at 54
        40,  0,    0,    0,    0x80, 2, 0, 0, 0xE0, 1, 0,  0, 1, 0, 24, 0, 0, 0, 0, 0,
        0,   0x10, 0x0E, 0,    0,    0, 0, 0, 0,    0, 0,  0, 0, 0, 0,  0, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<unsigned char>(file.begin(), file.begin() + 54),
              std::vector<unsigned char>(header, header + 54));
    // File row 0 is the bottom row of the screen, the last file row its top.
    size_t bottomRight = 54 + 639 * 3;
    // Byte 0 of a pixel is blue and byte 2 is red, so the blue corner reads 248 first and 0 last.
    EXPECT_EQ(file[bottomRight], 248);
    EXPECT_EQ(file[bottomRight + 2], 0);
    // The top row comes last: 54 + 479 * 1920 = 919,734.
    size_t topLeft = 54 + 479 * 640 * 3;
    EXPECT_EQ(file[topLeft], 0);
    EXPECT_EQ(file[topLeft + 1], 0);
    EXPECT_EQ(file[topLeft + 2], 248);

    EXPECT_EQ(LogCount("Width=640  Height=480  bpp=16\n"), 1);
    EXPECT_EQ(LogCount("Surface format : 5 6 5\nBit mask : F800 7E0 1F\n"), 1);
    EXPECT_EQ(LogCount("Screen capture successful\n"), 1);
    EXPECT_EQ(HarnessBeepCount(), 1);
    // The index now holds the number that the next capture tries first.
    EXPECT_EQ(ZYLFE.nCaptureIndex, 1);
    EXPECT_TRUE(HarnessMessageBoxes().empty());
}

TEST_F(CaptureTest, SixteenBitChannelsExpandFromTheSurfaceMasks) {
    struct Case {
        bool is555;
        uint16_t pixel;
        unsigned char blue, green, red;
    };
    // 0x0821 has the lowest bit of each 5-6-5 channel set, so it shows one step per channel: 8 for
    // blue and red, 4 for green. The 5-5-5 cases expect 248 for green, because that channel then
    // has five bits.
    const Case cases[] = {
        {false, 0xF800, 0, 0, 248},     {false, 0x07E0, 0, 252, 0}, {false, 0x001F, 248, 0, 0},
        {false, 0xFFFF, 248, 252, 248}, {false, 0x0821, 8, 4, 8},   {true, 0x7FFF, 248, 248, 248},
        {true, 0x7C00, 0, 0, 248},      {true, 0x03E0, 0, 248, 0},  {true, 0x001F, 248, 0, 0},
    };
    for (const Case &c : cases) {
        // The framework has already run SetUp once; running it again gives this case a fresh
        // record and an empty folder, so the file is Screen00.bmp each time.
        SetUp();
        // This comes after SetUp and before the surfaces exist, since they take their masks from
        // the desktop.
        HarnessSetDesktop555(c.is555);
        ASSERT_NO_FATAL_FAILURE(StartWindow(320, 200));
        ZYLFE.nCaptureIndex = 0;
        Put16(ZYLFE.lpDDSBack, 0, 199, c.pixel);  // bottom-left: first pixel of the file
        ASSERT_EQ(ZYLFEScreenCapture(), 1);
        std::vector<unsigned char> file = ReadFile("Screen00.bmp");
        ASSERT_EQ(file.size(), 54u + 320 * 200 * 3);
        EXPECT_EQ(file[54], c.blue) << std::hex << c.pixel;
        EXPECT_EQ(file[55], c.green) << std::hex << c.pixel;
        EXPECT_EQ(file[56], c.red) << std::hex << c.pixel;
        TearDown();
    }
}

TEST_F(CaptureTest, RowsArePaddedToFourBytesAndIgnoreThePitch) {
    // The padding has to be set before the surfaces are created, because it becomes part of their
    // pitch.
    HarnessSetPitchPadding(12);
    ASSERT_NO_FATAL_FAILURE(StartWindow(322, 200));  // 966 pixel bytes per row, padded to 968
    WithSurface(ZYLFE.lpDDSBack, [](unsigned char *bits, uint32_t pitch, DWORD, DWORD h) {
        // With the tail white too, a capture that copied surface bytes into the file's padding
        // would leave non-zero bytes there.
        for (DWORD y = 0; y < h; ++y) memset(bits + y * pitch, 0xFF, pitch);  // white, and the pitch's tail too
    });
    ASSERT_EQ(ZYLFEScreenCapture(), 1);
    std::vector<unsigned char> file = ReadFile("Screen00.bmp");
    ASSERT_EQ(file.size(), 54u + 968 * 200);
    // Offset 2 of a BMP file holds the file size and offset 34 the size of the pixel data: 193,654
    // and 193,600 here, both counting the padding.
    EXPECT_EQ(Get32(file, 2), 54u + 968 * 200);
    EXPECT_EQ(Get32(file, 34), 968u * 200);
    for (size_t row = 0; row < 200; ++row) {
        size_t at = 54 + row * 968;
        // Byte 965 is the red of the last pixel (321 * 3 + 2); the two after it are padding.
        ASSERT_EQ(file[at + 965], 248) << row;
        ASSERT_EQ(file[at + 966], 0) << row;
        ASSERT_EQ(file[at + 967], 0) << row;
    }
}

TEST_F(CaptureTest, TwentyFourBitRowsAreCopiedAsTheyAre) {
    // In window mode the surfaces follow the desktop's depth, so this gives a 24-bit drawing
    // surface. It must come before the window is opened.
    Screen(1280, 1024, 24);
    HarnessSetPitchPadding(20);
    ASSERT_NO_FATAL_FAILURE(StartWindow(320, 200));
    WithSurface(ZYLFE.lpDDSBack, [](unsigned char *bits, uint32_t pitch, DWORD w, DWORD h) {
        // Without spare bytes at the row ends the test would prove nothing about the pitch, and
        // the fill below relies on their count being positive.
        ASSERT_GT(pitch, w * 3);
        for (DWORD y = 0; y < h; ++y) {
            // Each row starts one higher than the row above, so with 200 rows no two are alike and
            // a row in the wrong place shows. The 0xEE tail must not turn up in the file.
            for (DWORD i = 0; i < w * 3; ++i) bits[y * pitch + i] = (unsigned char)(i + y);
            memset(bits + y * pitch + w * 3, 0xEE, pitch - w * 3);
        }
    });
    ASSERT_EQ(ZYLFEScreenCapture(), 1);
    std::vector<unsigned char> file = ReadFile("Screen00.bmp");
    ASSERT_EQ(file.size(), 54u + 960 * 200);
    for (size_t n = 0; n < 200; ++n) {
        // File row n is surface row 199 - n, so the first pixel byte in the file is 199.
        size_t y = 199 - n;
        for (size_t i = 0; i < 960; ++i) ASSERT_EQ(file[54 + n * 960 + i], (unsigned char)(i + y)) << n << " " << i;
    }
}

TEST_F(CaptureTest, NumbersTakeTheFirstFreeNameAndGoPastNinetyNine) {
    ASSERT_NO_FATAL_FAILURE(StartWindow(320, 200));
    std::ofstream("Screen00.bmp") << "yesterday's picture";  // from an earlier run
    ASSERT_EQ(ZYLFEScreenCapture(), 1);
    // Still the 19 characters written above, so the older file was neither replaced nor appended
    // to.
    EXPECT_EQ(fs::file_size("Screen00.bmp"), 19u);
    EXPECT_EQ(fs::file_size("Screen01.bmp"), 54u + 320 * 200 * 3);
    EXPECT_STREQ(ZYLFE.szNotice, "Saved Screen01.bmp");
    // The index moves to one past the number used, not one past where the search began: 0 was
    // taken, 1 was used, 2 comes next.
    EXPECT_EQ(ZYLFE.nCaptureIndex, 2);

    // After 99 the numbers go on with three digits, same file layout.
    ZYLFE.nCaptureIndex = 99;
    ASSERT_EQ(ZYLFEScreenCapture(), 1);
    ASSERT_EQ(ZYLFEScreenCapture(), 1);
    // Nothing is drawn between the captures, so the files must match byte for byte whatever the
    // number of digits in their names.
    EXPECT_EQ(ReadFile("Screen99.bmp"), ReadFile("Screen01.bmp"));
    EXPECT_EQ(ReadFile("Screen100.bmp"), ReadFile("Screen01.bmp"));
    EXPECT_EQ(ZYLFE.nCaptureIndex, 101);
    EXPECT_EQ(fs::file_size("Screen00.bmp"), 19u);
}

TEST_F(CaptureTest, NamesHeldByAnythingAreSkippedAndLeftAlone) {
    // Each of these holds Screen00.bmp; the capture must go to Screen01.bmp
    // without writing through, waiting on or replacing it.
    struct Case {
        const char *what;
        void (*make)();
    };
    const Case cases[] = {
        {"file", [] { std::ofstream("Screen00.bmp") << "keep"; }},
        {"link to a file",
         [] {
             std::ofstream("target") << "keep";
             fs::create_symlink("target", "Screen00.bmp");
         }},
        {"dangling link", [] { fs::create_symlink("target", "Screen00.bmp"); }},
        {"FIFO", [] { ASSERT_EQ(mkfifo("Screen00.bmp", 0644), 0); }},
        {"folder", [] { fs::create_directory("Screen00.bmp"); }},
    };
    for (const Case &c : cases) {
        SetUp();
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(StartWindow(320, 200));
        c.make();
        // symlink_status looks at the link itself; a status that follows links would report a
        // dangling one as not found.
        auto before = fs::symlink_status("Screen00.bmp").type();
        bool hadTarget = fs::exists("target");
        ASSERT_EQ(ZYLFEScreenCapture(), 1);
        EXPECT_EQ(fs::file_size("Screen01.bmp"), 54u + 320 * 200 * 3);
        EXPECT_EQ(fs::symlink_status("Screen00.bmp").type(), before);
        EXPECT_EQ(fs::exists("target"), hadTarget);  // a dangling link creates nothing
        for (const char *kept : {"target", "Screen00.bmp"}) {
            // Links, the FIFO and the folder are passed over because they aren't regular files
            // themselves; reading the FIFO would wait for a writer. A link's content is still
            // checked through "target".
            if (fs::is_regular_file(fs::symlink_status(kept))) {
                EXPECT_EQ(ReadFile(kept), std::vector<unsigned char>({'k', 'e', 'e', 'p'})) << kept;
            }
        }
        EXPECT_EQ(ZYLFE.nCaptureIndex, 2);
        TearDown();
    }
}

TEST_F(CaptureTest, FullScreenSingleBufferCapturesTheVisibleSurface) {
    // The options and nBuffering must be in the record before START, which builds the surfaces
    // from them. With one buffer the scene is drawn on the primary, so that is the surface to
    // capture.
    ZYLFESetup(nullptr, nullptr, nullptr, nullptr, ZYLFE_OPT_START_FULLSCREEN);
    ZYLFE.nBuffering = 1;
    START();
    // Bottom-left is the first pixel of the file, so its green, 252, is at 54 + 1.
    Put16(ZYLFE.lpDDSPrimary, 0, 479, 0x07E0);
    ASSERT_EQ(ZYLFEScreenCapture(), 1);
    std::vector<unsigned char> file = ReadFile("Screen00.bmp");
    ASSERT_EQ(file.size(), 921654u);
    EXPECT_EQ(file[55], 252);
}

TEST_F(CaptureTest, FailuresWriteNoFileAndKeepTheNumber) {
    struct Case {
        const char *call;
        const char *line;
    };
    const Case cases[] = {
        {"GetSurfaceDesc", "GetSurfaceDesc() failed in ZYLFEScreenCapture()\n"},
        {"Lock", "Lock() failed in ZYLFEScreenCapture()\n"},
        {"Unlock", "Unlock() failed in ZYLFEScreenCapture\n"},
    };
    for (const Case &c : cases) {
        SetUp();
        ASSERT_NO_FATAL_FAILURE(StartWindow(320, 200));
        ZYLFE.nCaptureIndex = 7;
        // Armed after the start-up, so the first matching call from here on is the one made by the
        // capture.
        HarnessFailCall(c.call, 1, DDERR_GENERIC);
        EXPECT_EQ(ZYLFEScreenCapture(), 0) << c.call;
        EXPECT_EQ(LogCount(c.line), 1) << c.line;
        // rfind with position 0 tests for a prefix; the reason after the colon isn't pinned down.
        EXPECT_EQ(std::string(ZYLFE.szNotice).rfind("Unable to capture the screen: ", 0), 0u) << ZYLFE.szNotice;
        EXPECT_FALSE(fs::exists("Screen07.bmp"));
        EXPECT_EQ(ZYLFE.nCaptureIndex, 7);
        EXPECT_EQ(HarnessBeepCount(), 0);
        TearDown();
    }
}

TEST_F(CaptureTest, AFolderThatCannotTakeTheFileIsReportedOnTheOverlay) {
    ASSERT_NO_FATAL_FAILURE(StartWindow(320, 200));
    // fs::remove deletes a folder only when it is empty, which it is here. The process keeps the
    // deleted folder as its current one, so creating a file fails with the "No such file" error.
    fs::remove(folder);  // the current folder is gone: nothing can be created in it
    EXPECT_EQ(ZYLFEScreenCapture(), 0);
    EXPECT_EQ(LogCount("Unable to write Screen00.bmp\n"), 1);
    EXPECT_STREQ(ZYLFE.szNotice, "Unable to write Screen00.bmp: No such file or directory");
    EXPECT_EQ(ZYLFE.nCaptureIndex, 0);
    EXPECT_EQ(HarnessBeepCount(), 0);
}

TEST_F(CaptureTest, TheNoticeIsDrawnForTwoSeconds) {
    ASSERT_NO_FATAL_FAILURE(StartWindow(320, 200));
    // With the status line off, the notice is the one yellow text on the surface.
    ZYLFE.bDisplayInfo = 0;
    ASSERT_EQ(ZYLFEScreenCapture(), 1);
    EXPECT_STREQ(ZYLFE.szNotice, "Saved Screen00.bmp");
    // Returns the first and last rows holding pure yellow, 0xFFE0 (red 31, green 63, blue 0), or
    // -1 for both when there is none.
    auto yellowRows = [] {
        int top = -1, bottom = -1;
        WithSurface(ZYLFE.lpDDSBack, [&](unsigned char *bits, uint32_t pitch, DWORD w, DWORD h) {
            for (DWORD y = 0; y < h; ++y)
                for (DWORD x = 0; x < w; ++x)
                    if (((uint16_t *)(bits + y * pitch))[x] == 0xFFE0) {
                        if (top < 0) top = (int)y;
                        bottom = (int)y;
                    }
        });
        return std::make_pair(top, bottom);
    };
    ASSERT_EQ(ZYLFERender(), 1);
    auto rows = yellowRows();
    EXPECT_GE(rows.first, 200 - 22);  // where the status line would be
    EXPECT_LE(rows.second, 199);

    HarnessAdvanceClock(1990);
    // Wiping the surface makes sure that yellow found afterwards was drawn by the next frame and
    // isn't left from the last one.
    WithSurface(ZYLFE.lpDDSBack,
                [](unsigned char *bits, uint32_t pitch, DWORD, DWORD h) { memset(bits, 0, (size_t)pitch * h); });
    ASSERT_EQ(ZYLFERender(), 1);
    EXPECT_GE(yellowRows().first, 0);
    // While the status line shows, the notice sits just above it.
    ZYLFE.bDisplayInfo = 1;
    ASSERT_EQ(ZYLFERender(), 1);
    // The notice moves up to rows 156 to 177. No wipe is needed first, because the scan reports
    // the topmost yellow row and older text lies lower, from 178 on.
    EXPECT_GE(yellowRows().first, 200 - 44);
    EXPECT_LT(yellowRows().first, 200 - 22);

    // 1990 + 20 = 2010 ms since the capture, just past the two seconds.
    HarnessAdvanceClock(20);
    ZYLFE.bDisplayInfo = 0;
    WithSurface(ZYLFE.lpDDSBack,
                [](unsigned char *bits, uint32_t pitch, DWORD, DWORD h) { memset(bits, 0, (size_t)pitch * h); });
    ASSERT_EQ(ZYLFERender(), 1);
    EXPECT_EQ(yellowRows().first, -1);
}

TEST_F(CaptureTest, OnlySixteenAndTwentyFourBitSurfacesAreCaptured) {
    static unsigned char memory[16 * 4 * 4];
    // The fake is put straight into the record, so no window or DirectDraw is needed. 16 pixels of
    // 4 bytes give the pitch of 64, and 4 rows fill the 256 bytes.
    FakeSurface surface(16, 4, 32, 0xFF0000, 0xFF00, 0xFF);
    surface.bits = memory;
    surface.pitch = 64;
    ZYLFE.lpDDSBack = &surface;
    EXPECT_EQ(ZYLFEScreenCapture(), 0);
    EXPECT_EQ(LogCount("Width=16  Height=4  bpp=32\n"), 1);
    EXPECT_EQ(LogCount("Don't support screen capture for 8 or 32-bit surfaces\n"), 1);
    // The depth is refused from the surface description, before a lock is taken.
    EXPECT_EQ(surface.locks, 0);
    EXPECT_FALSE(fs::exists("Screen00.bmp"));
    // The surface is a local, so the record must let go of it before TearDown runs.
    ZYLFE.lpDDSBack = nullptr;
}

TEST_F(CaptureTest, FullDiskLeavesNoPartialFile) {
    // The disk fills a tenth of the way through the rows, or on the very
    // last byte, which only reaches the disk when the buffered tail does.
    for (rlim_t room : {(rlim_t)100000, (rlim_t)(921654 - 1)}) {
        SetUp();
        ASSERT_NO_FATAL_FAILURE(StartWindow(640, 480));
        struct sigaction ignore = {}, old = {};
        // Writing past the file size limit raises SIGXFSZ, which ends the process by default.
        // While it is ignored the write fails with "File too large" instead, much like a full
        // disk.
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ignore, &old);
        struct rlimit limit, saved;
        // This local hides the fixture's saved folder inside the loop. Only the soft limit is
        // lowered, so the process may raise it again.
        getrlimit(RLIMIT_FSIZE, &saved);
        limit = saved;
        limit.rlim_cur = room;
        setrlimit(RLIMIT_FSIZE, &limit);
        int result = ZYLFEScreenCapture();
        // The limit applies to the whole process, so it is lifted before the checks, which may
        // write output of their own.
        setrlimit(RLIMIT_FSIZE, &saved);
        sigaction(SIGXFSZ, &old, nullptr);

        EXPECT_EQ(result, 0) << room;
        EXPECT_EQ(LogCount("Error in writing Screen00.bmp\n"), 1) << room;
        EXPECT_STREQ(ZYLFE.szNotice, "Unable to write Screen00.bmp: File too large") << room;
        EXPECT_FALSE(fs::exists("Screen00.bmp")) << room;
        EXPECT_EQ(ZYLFE.nCaptureIndex, 0);
        EXPECT_EQ(HarnessBeepCount(), 0);
        TearDown();
    }
}

TEST_F(CaptureTest, NoRowBufferMeansNoFile) {
    ASSERT_NO_FATAL_FAILURE(StartWindow(320, 200));
    gFailArrayNew = true;
    int result = ZYLFEScreenCapture();
    // Cleared before the checks so that nothing but the capture runs with failing allocations.
    gFailArrayNew = false;
    EXPECT_EQ(result, 0);
    EXPECT_EQ(LogCount("Unable to allocate row buffer in ZYLFEScreenCapture()\n"), 1);
    EXPECT_FALSE(fs::exists("Screen00.bmp"));
    EXPECT_EQ(ZYLFE.nCaptureIndex, 0);
}
