// Double-precision (hi/lo) 32-bit arithmetic built on the basic operations.
// A 32-bit value is split as L = hi<<16 + lo<<1, with 0 <= lo < 2^15.
#pragma once

#include <cstdint>

#include "fixed_point/basic_op.h"

namespace fixed_point {

// Split L into hi and lo halves of the double-precision format.
inline void L_Extract(Word32 L, Word16* hi, Word16* lo) {
    *hi = extract_h(L);
    *lo = extract_l(L_msu(L_shr(L, 1), *hi, 16384));
}

// Rebuild a 32-bit value from its hi and lo halves.
inline Word32 L_Comp(Word16 hi, Word16 lo) { return L_mac(L_deposit_h(hi), lo, 1); }

// Product of two double-precision values.
inline Word32 Mpy_32(Word16 hi1, Word16 lo1, Word16 hi2, Word16 lo2) {
    Word32 L = L_mult(hi1, hi2);
    L = L_mac(L, mult(hi1, lo2), 1);
    return L_mac(L, mult(lo1, hi2), 1);
}

// Product of a double-precision value and a 16-bit value.
inline Word32 Mpy_32_16(Word16 hi, Word16 lo, Word16 n) {
    Word32 L = L_mult(hi, n);
    return L_mac(L, mult(lo, n), 1);
}

// Mpy_32_16 of L's double-precision halves, from L itself: hi*2^15 + lo is
// L >> 1, so the product is 2 * (((L >> 1) * n) >> 15), which cannot
// saturate unless hi and n are both -32768.
inline Word32 Mpy_32_16_of(Word32 L, Word16 n) {
    if (n == MIN_16 && extract_h(L) == MIN_16) {
        Word16 hi, lo;
        L_Extract(L, &hi, &lo);
        return Mpy_32_16(hi, lo, n);
    }
    return static_cast<Word32>(2 * ((static_cast<std::int64_t>(L >> 1) * n) >> 15));
}

// L_num / (denom_hi, denom_lo), for 0 < L_num < denom, 0.5 <= denom < 1.
inline Word32 Div_32(Word32 L_num, Word16 denom_hi, Word16 denom_lo) {
    Word16 approx = div_s(0x3fff, denom_hi);
    Word32 L_32 = Mpy_32_16(denom_hi, denom_lo, approx);
    L_32 = L_sub(MAX_32, L_32);
    Word16 hi, lo, n_hi, n_lo;
    L_Extract(L_32, &hi, &lo);
    L_32 = Mpy_32_16(hi, lo, approx);
    L_Extract(L_32, &hi, &lo);
    L_Extract(L_num, &n_hi, &n_lo);
    L_32 = Mpy_32(n_hi, n_lo, hi, lo);
    return L_shl(L_32, 2);
}

}  // namespace fixed_point
