// Eight-lane vector types and the few operations on them that the
// compiler would not pick well by itself, for the units compiled twice
// (baseline SSE2 and AVX2). Everything is local to the including unit, so
// no code compiled for AVX2 is shared with the baseline build.
#pragma once

#include <stdint.h>

namespace {

typedef int32_t v8i __attribute__((vector_size(32)));
typedef uint32_t v8u __attribute__((vector_size(32)));
typedef float v8f __attribute__((vector_size(32)));

typedef float v4f __attribute__((vector_size(16)));
typedef int32_t v4i __attribute__((vector_size(16)));

inline v8i Splat(int32_t v) { return v8i{v, v, v, v, v, v, v, v}; }
inline v8f SplatF(float v) { return v8f{v, v, v, v, v, v, v, v}; }
const v8i kLane = {0, 1, 2, 3, 4, 5, 6, 7};
const v8f kLaneF = {0.f, 1.f, 2.f, 3.f, 4.f, 5.f, 6.f, 7.f};

// True when any lane of a comparison result is set.
inline bool Any(v8i m) {
#if defined(__AVX__)
    return __builtin_ia32_movmskps256((v8f)m) != 0;
#else
    v4i lo = __builtin_shufflevector(m, m, 0, 1, 2, 3), hi = __builtin_shufflevector(m, m, 4, 5, 6, 7);
    return __builtin_ia32_movmskps((v4f)(lo | hi)) != 0;
#endif
}

// One bit per lane of a comparison result, lane 0 in bit 0.
inline int MaskBits(v8i m) {
#if defined(__AVX__)
    return __builtin_ia32_movmskps256((v8f)m);
#else
    v4i lo = __builtin_shufflevector(m, m, 0, 1, 2, 3), hi = __builtin_shufflevector(m, m, 4, 5, 6, 7);
    return __builtin_ia32_movmskps((v4f)lo) | __builtin_ia32_movmskps((v4f)hi) << 4;
#endif
}

// a > b per lane as a mask (false for NaN). Written out for SSE2, where the
// compiler would otherwise compare 8 floats one by one.
inline v8i Greater(v8f a, v8f b) {
#if defined(__AVX__)
    return (v8i)(a > b);
#else
    v4f al = __builtin_shufflevector(a, a, 0, 1, 2, 3), ah = __builtin_shufflevector(a, a, 4, 5, 6, 7);
    v4f bl = __builtin_shufflevector(b, b, 0, 1, 2, 3), bh = __builtin_shufflevector(b, b, 4, 5, 6, 7);
    v4i l = (v4i)__builtin_ia32_cmpltps(bl, al), h = (v4i)__builtin_ia32_cmpltps(bh, ah);
    return __builtin_shufflevector(l, h, 0, 1, 2, 3, 4, 5, 6, 7);
#endif
}

// The processor's min and max: the second operand when either is NaN.
inline v8f MinF(v8f a, v8f b) {
#if defined(__AVX__)
    return __builtin_ia32_minps256(a, b);
#else
    v4f al = __builtin_shufflevector(a, a, 0, 1, 2, 3), ah = __builtin_shufflevector(a, a, 4, 5, 6, 7);
    v4f bl = __builtin_shufflevector(b, b, 0, 1, 2, 3), bh = __builtin_shufflevector(b, b, 4, 5, 6, 7);
    v4f l = __builtin_ia32_minps(al, bl), h = __builtin_ia32_minps(ah, bh);
    return __builtin_shufflevector(l, h, 0, 1, 2, 3, 4, 5, 6, 7);
#endif
}
inline v8f MaxF(v8f a, v8f b) {
#if defined(__AVX__)
    return __builtin_ia32_maxps256(a, b);
#else
    v4f al = __builtin_shufflevector(a, a, 0, 1, 2, 3), ah = __builtin_shufflevector(a, a, 4, 5, 6, 7);
    v4f bl = __builtin_shufflevector(b, b, 0, 1, 2, 3), bh = __builtin_shufflevector(b, b, 4, 5, 6, 7);
    v4f l = __builtin_ia32_maxps(al, bl), h = __builtin_ia32_maxps(ah, bh);
    return __builtin_shufflevector(l, h, 0, 1, 2, 3, 4, 5, 6, 7);
#endif
}

// floor() of values already inside +-2^30.
inline v8i FloorI(v8f x) {
#if defined(__AVX__)
    return __builtin_convertvector(__builtin_ia32_roundps256(x, 0x9), v8i);  // toward -inf, quiet
#endif
    v8i i = __builtin_convertvector(x, v8i);
    v8f f = __builtin_convertvector(i, v8f);
    return i + Greater(f, x);  // true lanes are -1
}

}  // namespace
