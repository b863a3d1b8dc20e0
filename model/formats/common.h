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

// The whole regular file at `path`; false with the message in `error`.
bool ReadWholeFile(const char *path, const char *kind, std::vector<unsigned char> &bytes, std::string &error);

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
    void Grow();
    std::vector<uint32_t> slots_;  // point + 1, or 0 for empty
    size_t mask_ = 0;
};

}  // namespace formats
