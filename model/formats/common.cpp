// What the STL and PLY readers share.
#include "model/formats/common.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>

#include "model/weld.h"

namespace formats {

// Only a mapping has to be released by hand; bytes that were read live in copy_, which frees
// itself. size_ must still be the length given to mmap, since munmap uses it.
FileBytes::~FileBytes() {
    if (mapped_) munmap((void *)data_, size_);
}

bool FileBytes::Open(const char *path, const char *kind, std::string &error) {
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
    size_ = (size_t)st.st_size;
    if (size_ == 0) {
        // mmap refuses a length of zero, so an empty file succeeds here with data() null and
        // size() 0. Callers have to look at the size before they touch the data.
        close(fd);
        return true;
    }
    void *p = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (p != MAP_FAILED) {
        // A mapping stays valid after its descriptor is closed, so nothing but the address and
        // length needs keeping.
        close(fd);
        data_ = (const unsigned char *)p;
        mapped_ = true;
        return true;
    }
    // Not mappable (a file on some special file systems): read it.
    try {
        copy_.resize(size_);
    } catch (const std::bad_alloc &) {
        close(fd);
        error = "No Memory";
        return false;
    }
    size_t got = 0;
    while (got < copy_.size()) {
        const ssize_t n = read(fd, copy_.data() + got, copy_.size() - got);
        if (n <= 0) break;
        got += (size_t)n;
    }
    close(fd);
    // A file that shrank while it was read is taken as far as it went.
    copy_.resize(got);
    // Taken only after the last resize, because data_ must point at the vector's final storage.
    // mapped_ stays false, so the destructor does not unmap it.
    data_ = copy_.data();
    size_ = got;
    return true;
}

namespace {

inline size_t Hash(uint32_t x, uint32_t y, uint32_t z, uint32_t c) { return (size_t)WeldHash64(x, y, z, c); }

}  // namespace

Welder::Welder(size_t corners) {
    // A closed mesh has about one point for every six corners: room for
    // twice that, grown as needed.
    size_t size = 1024;
    while (size < corners / 3) size <<= 1;
    // The size stays a power of two, so that `& mask_` can stand in for a modulo. For 6000
    // corners, 6000 / 3 = 2000 gives 2048 slots, and the expected 1000 points fill less than half
    // of them.
    slots_.assign(size, Slot{0, 0});
    recent_.assign(RecentSize, Recent{0, 0, 0, 0, 0});
    mask_ = size - 1;
    positions.reserve(corners / 6 * 3 + 16);
    colours.reserve(corners / 6 + 16);
    hashes_.reserve(corners / 6 + 16);
}

bool Welder::Same(uint32_t point, uint32_t x, uint32_t y, uint32_t z, uint32_t colour) const {
    const float *p = &positions[3 * (size_t)point];
    return WeldBits(p[0]) == x && WeldBits(p[1]) == y && WeldBits(p[2]) == z && colours[point] == colour;
}

// Doubles the table and places each point again from its kept hash. The points are already
// distinct, so a free slot is enough and no positions are compared. recent_ holds point numbers,
// not slot positions, and stays valid.
void Welder::Grow() {
    slots_.assign(slots_.size() * 2, Slot{0, 0});
    mask_ = slots_.size() - 1;
    for (size_t p = 0; p < hashes_.size(); ++p) {
        size_t at = hashes_[p] & mask_;
        while (slots_[at].point) at = (at + 1) & mask_;
        slots_[at] = Slot{(uint32_t)(hashes_[p] >> 32), (uint32_t)p + 1};
    }
}

uint32_t Welder::Add(const float *xyz, uint32_t colour) {
    const uint32_t x = WeldBits(xyz[0]), y = WeldBits(xyz[1]), z = WeldBits(xyz[2]);
    const size_t hash = Hash(x, y, z, colour);
    Recent &seen = recent_[(hash >> 20) & (RecentSize - 1)];
    // Slots and recent entries store the point number plus one, so that 0 can mean empty; hence
    // the - 1 on the way out.
    if (seen.point && seen.x == x && seen.y == y && seen.z == z && seen.colour == colour) return seen.point - 1;
    const uint32_t tag = (uint32_t)(hash >> 32);
    size_t at = hash & mask_;
    // Linear probing ends at a match or an empty slot. An empty one always exists, because the
    // table grows as soon as more than half is used.
    for (;;) {
        const Slot s = slots_[at];
        if (!s.point) break;
        if (s.tag == tag && Same(s.point - 1, x, y, z, colour)) {
            seen = Recent{x, y, z, colour, s.point};
            return s.point - 1;
        }
        at = (at + 1) & mask_;
    }
    const uint32_t point = (uint32_t)colours.size();
    float p[3];
    // The point is stored from the same bits that were hashed, so that Same finds them equal when
    // the corner comes again.
    memcpy(&p[0], &x, 4);
    memcpy(&p[1], &y, 4);
    memcpy(&p[2], &z, 4);
    positions.insert(positions.end(), p, p + 3);
    colours.push_back(colour);
    hashes_.push_back(hash);
    slots_[at] = Slot{tag, point + 1};
    seen = Recent{x, y, z, colour, point + 1};
    // With 1024 slots, the 513th point doubles the table. This has to follow the push to hashes_,
    // from which Grow rebuilds every slot, the new point's included.
    if (++used_ * 2 > slots_.size()) Grow();
    return point;
}

}  // namespace formats
