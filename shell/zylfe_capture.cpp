// Screen capture: the render surface as a 24-bit BMP file, the first free
// name of Screen00.bmp, Screen01.bmp, ... Screen99.bmp, Screen100.bmp, ... in
// the current folder. A capture never replaces or writes through anything.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>
#include <new>

#include "shell/zylfe.h"
#include "shell/zylfe_bmp.h"

namespace {

void Put16(unsigned char *p, uint32_t v) {
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
}

void Put32(unsigned char *p, uint32_t v) {
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
    p[2] = (unsigned char)(v >> 16);
    p[3] = (unsigned char)(v >> 24);
}

int CountBits(uint32_t v) {
    int n = 0;
    for (; v; v &= v - 1) ++n;
    return n;
}

// Shifts left by `bits`, or right when it is negative (masks wider than 8 bits).
uint32_t ShiftBy(uint32_t v, int bits) {
    if (bits >= 32 || bits <= -32) return 0;
    return bits >= 0 ? v << bits : v >> -bits;
}

}  // namespace

// --- the file's bytes ---------------------------------------------------------------

uint32_t ZYLFEBmpRowBytes(uint32_t width) { return (width * 3 + 3) & ~3u; }

void ZYLFEBmpHeaders(uint32_t width, uint32_t height, unsigned char headers[ZYLFE_BMP_HEADER_BYTES]) {
    const uint32_t pixels = ZYLFEBmpRowBytes(width) * height;
    memset(headers, 0, ZYLFE_BMP_HEADER_BYTES);
    unsigned char *file = headers, *info = headers + 14;
    file[0] = 'B';
    file[1] = 'M';
    Put32(file + 2, ZYLFE_BMP_HEADER_BYTES + pixels);
    Put32(file + 10, ZYLFE_BMP_HEADER_BYTES);
    Put32(info + 0, 40);
    Put32(info + 4, width);
    Put32(info + 8, height);
    Put16(info + 12, 1);
    Put16(info + 14, 24);
    Put32(info + 20, pixels);
}

void ZYLFEEncodeBmpRow(const ZYLFEBmpRowFormat &format, const unsigned char *row, uint32_t width, unsigned char *out) {
    if (format.depth == 16) {
        const int rBits = CountBits(format.rMask), gBits = CountBits(format.gMask), bBits = CountBits(format.bMask);
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t p = (uint32_t)row[2 * x] | ((uint32_t)row[2 * x + 1] << 8);
            out[3 * x + 0] = (unsigned char)ShiftBy((p & format.bMask) & 0xFF, 8 - bBits);
            out[3 * x + 1] = (unsigned char)ShiftBy(ShiftBy(p & format.gMask, -bBits), 8 - gBits);
            out[3 * x + 2] = (unsigned char)ShiftBy(ShiftBy(p & format.rMask, -(bBits + gBits)), 8 - rBits);
        }
    } else {
        memcpy(out, row, (size_t)width * 3);
    }
    memset(out + width * 3, 0, ZYLFEBmpRowBytes(width) - width * 3);
}

// --- reading the surface and writing the file ----------------------------------------

// Closes and deletes a file whose writing failed, so no partial file stays.
static int AbandonFile(FILE *file, const char *name) {
    fclose(file);
    DeleteFileA(name);
    return 0;
}

// Names tried past the first before a capture gives up.
static const int kMaxCaptureTries = 100000;

// Creates the first free ScreenNN.bmp from number `first` on. The name must
// not exist in any form: a file, a link (even a dangling one), a FIFO or a
// folder of that name is taken and skipped, so nothing is replaced, followed
// or waited on. Returns the descriptor and its number, or -1 with errno set.
static int CreateCaptureFile(int first, char *name, size_t size, int *number) {
    if (first < 0) first = 0;
    for (int n = first; n - first < kMaxCaptureTries && n >= 0; ++n) {
        snprintf(name, size, "Screen%02d.bmp", n);
        int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
        if (fd >= 0) {
            *number = n;
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

// The debug line and the overlay line of a capture that failed.
static int CaptureFailed(const char *logLine, const char *notice) {
    OutputDebugStringA(logLine);
    ZYLFENotice(notice);
    return 0;
}

// What a capture reads of the render surface: its size and layout, and the
// address and pitch noted under the lock.
struct CaptureSource {
    uint32_t width, height;
    ZYLFEBmpRowFormat format;
    const unsigned char *address;
    uint32_t pitch;
};

// Describes, locks and unlocks the surface, noting where its rows are; the
// rows are read afterwards, as the renderer's are. False (logged, with the
// notice) when the surface cannot be captured.
static bool ReadCaptureSurface(IDirectDrawSurface *surface, CaptureSource *source) {
    char line[ZYLFE_MESSAGE_SIZE];
    DDSURFACEDESC desc;
    memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof desc;
    if (!surface || surface->GetSurfaceDesc(&desc) != DD_OK) {
        return CaptureFailed("GetSurfaceDesc() failed in ZYLFEScreenCapture()\n",
                             "Unable to capture the screen: no drawing surface");
    }
    source->width = desc.dwWidth;
    source->height = desc.dwHeight;
    const uint32_t depth = desc.ddpfPixelFormat.dwRGBBitCount;
    snprintf(line, sizeof line, "Width=%u  Height=%u  bpp=%u\n", source->width, source->height, depth);
    OutputDebugStringA(line);
    if (depth != 16 && depth != 24) {
        return CaptureFailed("Don't support screen capture for 8 or 32-bit surfaces\n",
                             "Unable to capture the screen: only 16- and 24-bit modes can be saved");
    }

    if (surface->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr) != DD_OK) {
        return CaptureFailed("Lock() failed in ZYLFEScreenCapture()\n",
                             "Unable to capture the screen: the surface is busy");
    }
    source->address = (const unsigned char *)desc.lpSurface;
    source->pitch = (uint16_t)desc.lPitch;
    const DDPIXELFORMAT &format = desc.ddpfPixelFormat;
    source->format = ZYLFEBmpRowFormat{depth, format.dwRBitMask, format.dwGBitMask, format.dwBBitMask};
    if (surface->Unlock(nullptr) != DD_OK) {
        return CaptureFailed("Unlock() failed in ZYLFEScreenCapture\n",
                             "Unable to capture the screen: the surface is busy");
    }
    snprintf(line, sizeof line, "Surface pointer=%X\nPitch=%u\n", (unsigned)(uintptr_t)source->address, source->pitch);
    OutputDebugStringA(line);
    return true;
}

// Writes the picture to the first free ScreenNN.bmp from nCaptureIndex on,
// through the row buffer `row` (one surface row) and `out` (one file row).
// The number written, or -1 (logged, with the notice; no file is left).
static int WriteCaptureFile(const CaptureSource &source, unsigned char *row, unsigned char *out) {
    char line[ZYLFE_MESSAGE_SIZE];
    char name[32];
    char notice[ZYLFE_TEXT_SIZE];
    int number = 0;
    int fd = CreateCaptureFile(ZYLFE.nCaptureIndex, name, sizeof name, &number);
    FILE *file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (!file) {
        int error = errno;
        if (fd >= 0) {
            close(fd);
            DeleteFileA(name);
        }
        snprintf(line, sizeof line, "Unable to write %s\n", name);
        snprintf(notice, sizeof notice, "Unable to write %s: %s", name, strerror(error));
        CaptureFailed(line, notice);
        return -1;
    }
    // Any error from here on is the file system's (a full disk, a quota).
    auto writeFailed = [&](const char *format) {
        int error = errno ? errno : EIO;
        snprintf(line, sizeof line, format, name);
        snprintf(notice, sizeof notice, "Unable to write %s: %s", name, strerror(error));
        AbandonFile(file, name);
        CaptureFailed(line, notice);
        return -1;
    };
    unsigned char headers[ZYLFE_BMP_HEADER_BYTES];
    ZYLFEBmpHeaders(source.width, source.height, headers);
    errno = 0;
    if (fwrite(headers, 1, 14, file) != 14) return writeFailed("Error in writing BITMAPFILEHEADER in %s\n");
    if (fwrite(headers + 14, 1, 40, file) != 40) return writeFailed("Error in writing BITMAPINFOHEADER in %s\n");

    const ZYLFEBmpRowFormat &format = source.format;
    snprintf(line, sizeof line, "Surface format : %d %d %d\nBit mask : %02X %02X %02X\n", CountBits(format.rMask),
             CountBits(format.gMask), CountBits(format.bMask), format.rMask, format.gMask, format.bMask);
    OutputDebugStringA(line);

    const uint32_t pixelBytes = source.width * (format.depth / 8);
    const uint32_t fileRow = ZYLFEBmpRowBytes(source.width);
    bool failed = false;
    errno = 0;
    for (uint32_t n = 0; n < source.height && !failed; ++n) {
        const uint32_t y = source.height - 1 - n;
        memcpy(row, source.address + (size_t)y * source.pitch, pixelBytes);
        ZYLFEEncodeBmpRow(format, row, source.width, out);
        failed = fwrite(out, 1, fileRow, file) != fileRow;
    }
    // Buffered rows reach the disk here; a full disk must not leave a
    // truncated picture that looks like a capture.
    if (failed || fflush(file) != 0) return writeFailed("Error in writing %s\n");
    if (fclose(file) != 0) {
        snprintf(line, sizeof line, "Error in closing %s\n", name);
        OutputDebugStringA(line);
    }
    return number;
}

int ZYLFEScreenCapture(void) {
    IDirectDrawSurface *surface =
        (ZYLFE.bFullScreen == 1 && ZYLFE.nBuffering == 1) ? ZYLFE.lpDDSPrimary : ZYLFE.lpDDSBack;
    CaptureSource source;
    if (!ReadCaptureSurface(surface, &source)) return 0;

    // The row buffer holds one surface row; never less than the pixels read
    // from it, whatever the reported pitch.
    const uint32_t pixelBytes = source.width * (source.format.depth / 8);
    const uint32_t bufferSize = source.pitch > pixelBytes ? source.pitch : pixelBytes;
    const uint32_t fileRow = ZYLFEBmpRowBytes(source.width);
    unsigned char *row = new (std::nothrow) unsigned char[bufferSize ? bufferSize : 1];
    unsigned char *out = row ? new (std::nothrow) unsigned char[fileRow ? fileRow : 1] : nullptr;
    if (!out) {
        delete[] row;
        return CaptureFailed("Unable to allocate row buffer in ZYLFEScreenCapture()\n",
                             "Unable to capture the screen: out of memory");
    }
    const int number = WriteCaptureFile(source, row, out);
    delete[] out;
    delete[] row;
    if (number < 0) return 0;

    // The next capture starts after this one: a new run starts at 0 again and
    // skips what is already there.
    ZYLFE.nCaptureIndex = number + 1;
    MessageBeep(MB_OK);
    OutputDebugStringA("Screen capture successful\n");
    char notice[ZYLFE_TEXT_SIZE];
    snprintf(notice, sizeof notice, "Saved Screen%02d.bmp", number);
    ZYLFENotice(notice);
    return 1;
}
