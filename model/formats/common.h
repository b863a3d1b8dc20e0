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

// A number at `at` (after blanks), as from_chars reads it, also with a
// leading '+'; NaN and infinity become 0. Moves `at` past it; false when no
// number is there.
inline bool ParseFloat(const char *&at, const char *end, float &value) {
    at = SkipBlanks(at, end);
    if (at < end && *at == '+') ++at;
    auto r = std::from_chars(at, end, value);
    if (r.ec == std::errc::result_out_of_range) {
        // Too large or too small for a float: read it as a double, clamped.
        double d;
        r = std::from_chars(at, end, d);
        value = d > 3.0e38 ? 3.0e38f : d < -3.0e38 ? -3.0e38f : 0.0f;
    }
    if (r.ec != std::errc() && r.ec != std::errc::result_out_of_range) return false;
    if (r.ptr < end && !IsBlank((unsigned char)*r.ptr)) return false;
    at = r.ptr;
    if (!(value == value) || value > 3.4e38f || value < -3.4e38f) value = 0;
    return true;
}
inline bool ParseDouble(const char *&at, const char *end, double &value) {
    at = SkipBlanks(at, end);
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
