// Reads the 24-bit captures of the viewer for the whole-program tests.
//   bmpprobe size FILE                         -> "W H"
//   bmpprobe pixel FILE X Y                    -> "R G B"
//   bmpprobe hash FILE X Y W H                 -> hash of the region's pixels
//   bmpprobe count FILE X Y W H R0 R1 G0 G1 B0 B1
//                         -> pixels of the region within the channel ranges
//   bmpprobe extent FILE X Y W H R0 R1 G0 G1 B0 B1
//                         -> "LEFT TOP RIGHT BOTTOM" of the region's pixels
//                            outside the channel ranges (inclusive), or "none"
// Coordinates have their origin at the top-left corner of the picture.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

namespace {

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;  // top row first
};

uint32_t U32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

bool Load(const char *path, Picture *pic) {
    FILE *f = fopen(path, "rb");
    if (!f) return false;
    std::vector<uint8_t> data;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
    fclose(f);
    if (data.size() < 54 || data[0] != 'B' || data[1] != 'M') return false;
    uint32_t offset = U32(&data[10]);
    int32_t w = (int32_t)U32(&data[18]), h = (int32_t)U32(&data[22]);
    int bpp = data[28] | data[29] << 8;
    if (bpp != 24 || w <= 0 || h == 0) return false;
    bool bottomUp = h > 0;
    if (h < 0) h = -h;
    size_t stride = ((size_t)w * 3 + 3) & ~(size_t)3;
    if (offset + stride * h > data.size()) return false;
    pic->width = w;
    pic->height = h;
    pic->rgb.resize((size_t)w * h * 3);
    for (int y = 0; y < h; ++y) {
        const uint8_t *row = &data[offset + stride * (bottomUp ? h - 1 - y : y)];
        for (int x = 0; x < w; ++x) {
            uint8_t *out = &pic->rgb[((size_t)y * w + x) * 3];
            out[0] = row[x * 3 + 2];
            out[1] = row[x * 3 + 1];
            out[2] = row[x * 3];
        }
    }
    return true;
}

bool Region(const Picture &p, char **argv, int *x, int *y, int *w, int *h) {
    *x = atoi(argv[0]);
    *y = atoi(argv[1]);
    *w = atoi(argv[2]);
    *h = atoi(argv[3]);
    return *x >= 0 && *y >= 0 && *w > 0 && *h > 0 && *x + *w <= p.width && *y + *h <= p.height;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: bmpprobe size|pixel|hash|count FILE ...\n");
        return 2;
    }
    Picture pic;
    if (!Load(argv[2], &pic)) {
        fprintf(stderr, "bmpprobe: %s is no readable 24-bit BMP\n", argv[2]);
        return 1;
    }
    const char *what = argv[1];
    if (strcmp(what, "size") == 0) {
        printf("%d %d\n", pic.width, pic.height);
        return 0;
    }
    if (strcmp(what, "pixel") == 0 && argc == 5) {
        int x = atoi(argv[3]), y = atoi(argv[4]);
        if (x < 0 || y < 0 || x >= pic.width || y >= pic.height) return 2;
        const uint8_t *p = &pic.rgb[((size_t)y * pic.width + x) * 3];
        printf("%d %d %d\n", p[0], p[1], p[2]);
        return 0;
    }
    int x, y, w, h;
    if (strcmp(what, "hash") == 0 && argc == 7 && Region(pic, argv + 3, &x, &y, &w, &h)) {
        uint64_t hash = 1469598103934665603ull;
        for (int j = y; j < y + h; ++j)
            for (int i = x * 3; i < (x + w) * 3; ++i) {
                hash ^= pic.rgb[(size_t)j * pic.width * 3 + i];
                hash *= 1099511628211ull;
            }
        printf("%016llx\n", (unsigned long long)hash);
        return 0;
    }
    const bool count = strcmp(what, "count") == 0, extent = strcmp(what, "extent") == 0;
    if ((count || extent) && argc == 13 && Region(pic, argv + 3, &x, &y, &w, &h)) {
        int lo[3], hi[3];
        for (int c = 0; c < 3; ++c) {
            lo[c] = atoi(argv[7 + 2 * c]);
            hi[c] = atoi(argv[8 + 2 * c]);
        }
        long inside = 0;
        int left = w + x, top = h + y, right = -1, bottom = -1;
        for (int j = y; j < y + h; ++j)
            for (int i = x; i < x + w; ++i) {
                const uint8_t *p = &pic.rgb[((size_t)j * pic.width + i) * 3];
                bool in = true;
                for (int c = 0; c < 3; ++c) in = in && p[c] >= lo[c] && p[c] <= hi[c];
                inside += in;
                if (!in) {
                    left = i < left ? i : left;
                    right = i > right ? i : right;
                    top = j < top ? j : top;
                    bottom = j > bottom ? j : bottom;
                }
            }
        if (count)
            printf("%ld\n", inside);
        else if (right < 0)
            printf("none\n");
        else
            printf("%d %d %d %d\n", left, top, right, bottom);
        return 0;
    }
    fprintf(stderr, "bmpprobe: bad arguments\n");
    return 2;
}
