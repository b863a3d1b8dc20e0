// What the STL and PLY readers share.
#include "model/formats/common.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>

namespace formats {

bool ReadWholeFile(const char *path, const char *kind, std::vector<unsigned char> &bytes, std::string &error) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::string("Can't find ") + path;
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        error = std::string("This ") + kind + " file is not a regular file";
        return false;
    }
    try {
        bytes.resize((size_t)st.st_size);
    } catch (const std::bad_alloc &) {
        close(fd);
        error = "No Memory";
        return false;
    }
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
        if (n <= 0) break;
        got += (size_t)n;
    }
    close(fd);
    // A file that shrank while it was read is taken as far as it went.
    bytes.resize(got);
    return true;
}

namespace {

// The bits a position is welded by: -0 is 0, and NaN and infinity are 0.
inline uint32_t Bits(float f) {
    uint32_t u;
    memcpy(&u, &f, 4);
    return u == 0x80000000u || (u & 0x7F800000u) == 0x7F800000u ? 0 : u;
}

inline size_t Hash(uint32_t x, uint32_t y, uint32_t z, uint32_t c) {
    uint64_t h = (uint64_t)x * 0x9E3779B97F4A7C15ull;
    h ^= (uint64_t)y * 0xC2B2AE3D27D4EB4Full + (h >> 29);
    h ^= (uint64_t)z * 0x165667B19E3779F9ull + (h >> 31);
    h ^= (uint64_t)c * 0x27D4EB2F165667C5ull;
    return (size_t)(h ^ (h >> 32));
}

}  // namespace

Welder::Welder(size_t corners) {
    size_t size = 1024;
    // Far fewer points than corners in a closed mesh: room for half of them.
    while (size < corners) size <<= 1;
    slots_.assign(size, 0);
    mask_ = size - 1;
    positions.reserve(corners / 2 * 3);
    colours.reserve(corners / 2);
}

void Welder::Grow() {
    std::vector<uint32_t> old;
    old.swap(slots_);
    slots_.assign(old.size() * 2, 0);
    mask_ = slots_.size() - 1;
    for (uint32_t s : old) {
        if (!s) continue;
        const float *p = &positions[3 * (size_t)(s - 1)];
        size_t at = Hash(Bits(p[0]), Bits(p[1]), Bits(p[2]), colours[s - 1]) & mask_;
        while (slots_[at]) at = (at + 1) & mask_;
        slots_[at] = s;
    }
}

uint32_t Welder::Add(const float *xyz, uint32_t colour) {
    const uint32_t x = Bits(xyz[0]), y = Bits(xyz[1]), z = Bits(xyz[2]);
    size_t at = Hash(x, y, z, colour) & mask_;
    for (;;) {
        const uint32_t s = slots_[at];
        if (!s) break;
        const float *p = &positions[3 * (size_t)(s - 1)];
        if (Bits(p[0]) == x && Bits(p[1]) == y && Bits(p[2]) == z && colours[s - 1] == colour) return s - 1;
        at = (at + 1) & mask_;
    }
    const uint32_t point = (uint32_t)colours.size();
    float p[3];
    memcpy(&p[0], &x, 4);
    memcpy(&p[1], &y, 4);
    memcpy(&p[2], &z, 4);
    positions.insert(positions.end(), p, p + 3);
    colours.push_back(colour);
    slots_[at] = point + 1;
    if ((size_t)point * 2 > slots_.size()) Grow();
    return point;
}

}  // namespace formats
