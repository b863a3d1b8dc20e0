// What welds two corners into one point: the same position to the bit
// (-0 taken as 0, NaN and infinity as 0) and the same colour; and the hash
// both welders key their tables on.
#pragma once

#include <stdint.h>
#include <string.h>

inline uint32_t WeldBits(float f) {
    uint32_t u;
    memcpy(&u, &f, 4);
    return u == 0x80000000u || (u & 0x7F800000u) == 0x7F800000u ? 0 : u;
}

inline uint64_t WeldHash64(uint32_t x, uint32_t y, uint32_t z, uint32_t colour) {
    uint64_t h = (uint64_t)x * 0x9E3779B97F4A7C15ull;
    h ^= (uint64_t)y * 0xC2B2AE3D27D4EB4Full + (h >> 29);
    h ^= (uint64_t)z * 0x165667B19E3779F9ull + (h >> 31);
    h ^= (uint64_t)colour * 0x27D4EB2F165667C5ull;
    return h ^ (h >> 32);
}
