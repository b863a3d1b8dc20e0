// What the STL and PLY readers share: the whole file in memory, fast number
// parsing of text, and the welding of repeated corners into shared points.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <charconv>
#include <string>
#include <vector>

namespace formats {

// The whole regular file at `path`, mapped read-only (or read, where it
// cannot be mapped); false with the message in `error`.
class FileBytes {
public:
    FileBytes() = default;
    FileBytes(const FileBytes &) = delete;
    FileBytes &operator=(const FileBytes &) = delete;
    ~FileBytes();
    bool Open(const char *path, const char *kind, std::string &error);
    const unsigned char *data() const { return data_; }
    size_t size() const { return size_; }

private:
    const unsigned char *data_ = nullptr;
    size_t size_ = 0;
    bool mapped_ = false;
    std::vector<unsigned char> copy_;
};

// Text scanning over [at, end): blanks are spaces, tabs, CR and LF.
inline bool IsBlank(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}
inline const char *SkipBlanks(const char *at, const char *end) {
    while (at < end && IsBlank((unsigned char)*at)) ++at;
    return at;
}
inline const char *WordEnd(const char *at, const char *end) {
    while (at < end && !IsBlank((unsigned char)*at)) ++at;
    return at;
}

// The usual decimal numbers of model files (at most 15 significant digits,
// a small exponent) read directly: the digits as an integer, scaled by an
// exact power of ten in double precision, then rounded to float. False for
// anything else, which from_chars then reads.
template <class Number>
inline bool ParseShortDecimal(const char *&at, const char *end, Number &value) {
    static const double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const char *p = at;
    bool negative = false;
    if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
    uint64_t digits = 0;
    int count = 0, scale = 0;
    const char *start = p;
    while (p < end && (unsigned)(*p - '0') < 10) {
        digits = digits * 10 + (uint64_t)(*p++ - '0');
        if (digits) ++count;
    }
    const bool whole = p > start;
    if (p < end && *p == '.') {
        ++p;
        const char *fraction = p;
        while (p < end && (unsigned)(*p - '0') < 10) {
            digits = digits * 10 + (uint64_t)(*p++ - '0');
            if (digits) ++count;
            --scale;
        }
        if (!whole && p == fraction) return false;
    } else if (!whole) {
        return false;
    }
    if (count > 15) return false;
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool down = false;
        if (p < end && (*p == '-' || *p == '+')) down = *p++ == '-';
        if (p >= end || (unsigned)(*p - '0') >= 10) return false;
        int e = 0;
        while (p < end && (unsigned)(*p - '0') < 10 && e < 1000) e = e * 10 + (*p++ - '0');
        scale += down ? -e : e;
    }
    if (p < end && !IsBlank((unsigned char)*p)) return false;
    if (scale < -22 || scale > 22) return false;
    double v = (double)digits;
    v = scale < 0 ? v / powers[-scale] : v * powers[scale];
    value = (Number)(negative ? -v : v);
    at = p;
    return true;
}

// A number at `at` (after blanks), as from_chars reads it, also with a
// leading '+'; NaN and infinity become 0. Moves `at` past it; false when no
// number is there.
inline bool ParseFloat(const char *&at, const char *end, float &value) {
    at = SkipBlanks(at, end);
    if (ParseShortDecimal(at, end, value)) return true;
    if (at < end && *at == '+') ++at;
    auto r = std::from_chars(at, end, value);
    if (r.ec == std::errc::result_out_of_range) {
        // Too large for a float: clamped; too small: 0.
        bool tiny = false;
        for (const char *p = at; p + 1 < r.ptr; ++p)
            if ((*p == 'e' || *p == 'E') && p[1] == '-') tiny = true;
        value = tiny ? 0.0f : *at == '-' ? -3.0e38f : 3.0e38f;
    }
    if (r.ec != std::errc() && r.ec != std::errc::result_out_of_range) return false;
    if (r.ptr < end && !IsBlank((unsigned char)*r.ptr)) return false;
    at = r.ptr;
    if (!(value == value) || value > 3.4e38f || value < -3.4e38f) value = 0;
    return true;
}
inline bool ParseDouble(const char *&at, const char *end, double &value) {
    at = SkipBlanks(at, end);
    if (ParseShortDecimal(at, end, value)) return true;
    if (at < end && *at == '+') ++at;
    auto r = std::from_chars(at, end, value);
    if (r.ec != std::errc() && r.ec != std::errc::result_out_of_range) return false;
    if (r.ptr < end && !IsBlank((unsigned char)*r.ptr)) return false;
    if (r.ec == std::errc::result_out_of_range || !(value == value)) value = 0;
    at = r.ptr;
    return true;
}

// Corners with the same position (and colour) become one point. Positions
// are compared by their bits, with -0 taken as 0.
class Welder {
public:
    // `corners`: about how many corners will be added (sizes the table).
    explicit Welder(size_t corners);
    // The point of a corner, new or already known.
    uint32_t Add(const float *xyz, uint32_t colour);
    std::vector<float> positions;   // x, y, z per point
    std::vector<uint32_t> colours;  // per point

private:
    // The table holds a point's hash bits beside its number, so that a
    // probe reads the positions only when the bits agree.
    struct Slot {
        uint32_t tag, point;  // point + 1, or 0 for an empty slot
    };
    bool Same(uint32_t point, uint32_t x, uint32_t y, uint32_t z, uint32_t colour) const;
    void Grow();
    std::vector<Slot> slots_;
    size_t mask_ = 0, used_ = 0;
    std::vector<size_t> hashes_;  // per point, for growing
    // The points met lately, by hash: a mesh's neighbouring triangles share
    // their corners, and this small table answers most repeats before the
    // large one is touched.
    struct Recent {
        uint32_t x, y, z, colour, point;
    };
    static constexpr size_t RecentSize = 8192;
    std::vector<Recent> recent_;
};

}  // namespace formats
