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

static void Put16(unsigned char *p, uint32_t v) {
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
}

static void Put32(unsigned char *p, uint32_t v) {
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
    p[2] = (unsigned char)(v >> 16);
    p[3] = (unsigned char)(v >> 24);
}

static int CountBits(uint32_t v) {
    int n = 0;
    for (; v; v &= v - 1) ++n;
    return n;
}

// Shifts left by `bits`, or right when it is negative (masks wider than 8 bits).
static uint32_t ShiftBy(uint32_t v, int bits) {
    if (bits >= 32 || bits <= -32) return 0;
    return bits >= 0 ? v << bits : v >> -bits;
}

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

int ZYLFEScreenCapture(void) {
    IDirectDrawSurface *surface =
        (ZYLFE.bFullScreen == 1 && ZYLFE.nBuffering == 1) ? ZYLFE.lpDDSPrimary : ZYLFE.lpDDSBack;
    char line[ZYLFE_MESSAGE_SIZE];

    DDSURFACEDESC desc;
    memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof desc;
    if (!surface || surface->GetSurfaceDesc(&desc) != DD_OK) {
        return CaptureFailed("GetSurfaceDesc() failed in ZYLFEScreenCapture()\n",
                             "Unable to capture the screen: no drawing surface");
    }
    uint32_t w = desc.dwWidth;
    uint32_t h = desc.dwHeight;
    uint32_t depth = desc.ddpfPixelFormat.dwRGBBitCount;
    snprintf(line, sizeof line, "Width=%u  Height=%u  bpp=%u\n", w, h, depth);
    OutputDebugStringA(line);
    if (depth != 16 && depth != 24) {
        return CaptureFailed("Don't support screen capture for 8 or 32-bit surfaces\n",
                             "Unable to capture the screen: only 16- and 24-bit modes can be saved");
    }

    if (surface->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr) != DD_OK) {
        return CaptureFailed("Lock() failed in ZYLFEScreenCapture()\n",
                             "Unable to capture the screen: the surface is busy");
    }
    const unsigned char *address = (const unsigned char *)desc.lpSurface;
    uint32_t pitch = (uint16_t)desc.lPitch;
    const DDPIXELFORMAT format = desc.ddpfPixelFormat;
    if (surface->Unlock(nullptr) != DD_OK) {
        return CaptureFailed("Unlock() failed in ZYLFEScreenCapture\n",
                             "Unable to capture the screen: the surface is busy");
    }
    snprintf(line, sizeof line, "Surface pointer=%X\nPitch=%u\n", (unsigned)(uintptr_t)address, pitch);
    OutputDebugStringA(line);

    // The row buffer holds one surface row; never less than the pixels read
    // from it, whatever the reported pitch.
    uint32_t pixelBytes = w * (depth / 8);
    uint32_t bufferSize = pitch > pixelBytes ? pitch : pixelBytes;
    uint32_t S = (w * 3 + 3) & ~3u;
    unsigned char *row = new (std::nothrow) unsigned char[bufferSize ? bufferSize : 1];
    unsigned char *out = row ? new (std::nothrow) unsigned char[S ? S : 1] : nullptr;
    if (!out) {
        delete[] row;
        return CaptureFailed("Unable to allocate row buffer in ZYLFEScreenCapture()\n",
                             "Unable to capture the screen: out of memory");
    }

    unsigned char fileHeader[14] = {'B', 'M'};
    Put32(fileHeader + 2, 54 + S * h);
    Put32(fileHeader + 10, 54);
    unsigned char infoHeader[40] = {};
    Put32(infoHeader + 0, 40);
    Put32(infoHeader + 4, w);
    Put32(infoHeader + 8, h);
    Put16(infoHeader + 12, 1);
    Put16(infoHeader + 14, 24);
    Put32(infoHeader + 20, S * h);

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
        delete[] out;
        delete[] row;
        return CaptureFailed(line, notice);
    }
    // Any error from here on is the file system's (a full disk, a quota).
    auto writeFailed = [&](const char *format) {
        int error = errno ? errno : EIO;
        snprintf(line, sizeof line, format, name);
        snprintf(notice, sizeof notice, "Unable to write %s: %s", name, strerror(error));
        delete[] out;
        delete[] row;
        AbandonFile(file, name);
        return CaptureFailed(line, notice);
    };
    errno = 0;
    if (fwrite(fileHeader, 1, sizeof fileHeader, file) != sizeof fileHeader)
        return writeFailed("Error in writing BITMAPFILEHEADER in %s\n");
    if (fwrite(infoHeader, 1, sizeof infoHeader, file) != sizeof infoHeader)
        return writeFailed("Error in writing BITMAPINFOHEADER in %s\n");

    uint32_t rMask = format.dwRBitMask, gMask = format.dwGBitMask, bMask = format.dwBBitMask;
    int rBits = CountBits(rMask), gBits = CountBits(gMask), bBits = CountBits(bMask);
    snprintf(line, sizeof line, "Surface format : %d %d %d\nBit mask : %02X %02X %02X\n", rBits, gBits, bBits, rMask,
             gMask, bMask);
    OutputDebugStringA(line);

    bool failed = false;
    errno = 0;
    for (uint32_t n = 0; n < h && !failed; ++n) {
        uint32_t y = h - 1 - n;
        const unsigned char *src = address + (size_t)y * pitch;
        memcpy(row, src, pixelBytes);
        if (depth == 16) {
            for (uint32_t x = 0; x < w; ++x) {
                uint32_t p = (uint32_t)row[2 * x] | ((uint32_t)row[2 * x + 1] << 8);
                out[3 * x + 0] = (unsigned char)ShiftBy((p & bMask) & 0xFF, 8 - bBits);
                out[3 * x + 1] = (unsigned char)ShiftBy(ShiftBy(p & gMask, -bBits), 8 - gBits);
                out[3 * x + 2] = (unsigned char)ShiftBy(ShiftBy(p & rMask, -(bBits + gBits)), 8 - rBits);
            }
        } else {
            memcpy(out, row, pixelBytes);
        }
        memset(out + w * 3, 0, S - w * 3);
        failed = fwrite(out, 1, S, file) != S;
    }
    // Buffered rows reach the disk here; a full disk must not leave a
    // truncated picture that looks like a capture.
    if (failed || fflush(file) != 0) return writeFailed("Error in writing %s\n");
    delete[] out;
    delete[] row;
    if (fclose(file) != 0) {
        snprintf(line, sizeof line, "Error in closing %s\n", name);
        OutputDebugStringA(line);
    }

    // The next capture starts after this one: a new run starts at 0 again and
    // skips what is already there.
    ZYLFE.nCaptureIndex = number + 1;
    MessageBeep(MB_OK);
    OutputDebugStringA("Screen capture successful\n");
    snprintf(notice, sizeof notice, "Saved %s", name);
    ZYLFENotice(notice);
    return 1;
}
